// Operations of the binary, latin1, latin1_german2_ci and table-driven
// single-byte collations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::u;
using charset_test::sign;

// A block list that lives to the end of the program, so tables that init builds through test_alloc
// stay valid for every copy that ready returns.
std::vector<std::unique_ptr<char[]>> &arena() {
  static std::vector<std::unique_ptr<char[]>> blocks;
  return blocks;
}
// The allocation hook handed to init: each block is owned by the arena and never freed during the
// run.
void *test_alloc(size_t n) {
  arena().emplace_back(new char[n]);
  return arena().back().get();
}



// Searches nv_compiled_named, ended by a null pointer, then compiled_charsets, ended by an entry
// with a null name, and returns the first descriptor with exactly that name. The result is the
// built-in itself, so a caller that changes it must copy it first.
charset_info *find(const char *name) {
  for (charset_info *const *cs = nv_compiled_named; *cs; cs++)
    if (!strcmp((*cs)->name, name)) return *cs;
  for (charset_info *cs = compiled_charsets; cs->name; cs++)
    if (!strcmp(cs->name, name)) return cs;
  return nullptr;
}

// A ready private copy of a built-in descriptor, as the registry would
// make it.
charset_info ready(const char *name) {
  charset_info *found = find(name);
  EXPECT_NE(found, nullptr) << name;
  // Copied by value, so the init calls below write their tables into this copy and leave the
  // built-in untouched.
  charset_info cs = *found;
  if (cs.cset->init) {
    // The init hooks return false on success; the character-set init runs before the collation
    // init.
    EXPECT_FALSE(cs.cset->init(&cs, test_alloc)) << name;
  }
  if (cs.coll->init) {
    EXPECT_FALSE(cs.coll->init(&cs, test_alloc)) << name;
  }
  return cs;
}

// Compares a with b under either strnncollsp, which compares as if the shorter text were padded
// with spaces, or strnncoll without the prefix flag, and reduces the result to -1, 0 or 1 through
// sign.
int coll(const charset_info &cs, const std::string &a, const std::string &b, bool sp) {
  return sign(sp ? cs.coll->strnncollsp(&cs, u(a), a.size(), u(b), b.size())
                 : cs.coll->strnncoll(&cs, u(a), a.size(), u(b), b.size(), false));
}

struct CollCase {
  const char *collation;
  std::string a, b;
  // Expected signs of a against b for strnncoll and for strnncollsp.
  int strnncoll, strnncollsp;
};

// Each case also runs with a and b swapped, which must negate both results. The two functions part
// on trailing blanks: "abc" against "abc   " is -1 for strnncoll but 0 for strnncollsp, and "a\t"
// against "a" is 1 and -1, since padding puts a space against the tab, which sorts below it. In
// latin1_german2_ci ß weighs as "ss", so against "s" it wins by its pending second letter.
TEST(SingleByteCollations, CompareCases) {
  const CollCase cases[] = {
      {"latin1_swedish_ci", "a", "A", 0, 0},
      {"latin1_swedish_ci", "\xC5", "Z", 1, 1},        // Å after Z
      {"latin1_swedish_ci", "\xC5", "\xC4", -1, -1},   // ... and before Ä
      {"latin1_swedish_ci", "\xC4", "\xE6", 0, 0},     // Ä and æ alike
      {"latin1_swedish_ci", "abc", "abc   ", -1, 0},   // trailing spaces
      {"latin1_swedish_ci", "a\t", "a", 1, -1},        // tab below space
      {"latin1_swedish_ci", "ab", "a", 1, 1},
      {"latin1_swedish_ci", "\xE9", "E", 0, 0},        // é sorts as E
      {"latin1_german2_ci", "\xC4rger", "Aerger", 0, 0},
      {"latin1_german2_ci", "\xDF", "ss", 0, 0},
      {"latin1_german2_ci", "\xDF", "s", 1, 1},        // pending second letter
      {"latin1_german2_ci", "s", "\xDF", -1, -1},
      {"latin1_german2_ci", "\xFC", "ue  ", -1, 0},
      {"latin1_german2_ci", "M\xFCller", "Mueller", 0, 0},
      {"latin1_german2_ci", "Mud", "M\xFCller", -1, -1},
      {"latin1_german2_ci", "a\t", "a", 1, -1},
      {"latin1_bin", "a", "A", 1, 1},
      {"latin1_bin", "a", "a  ", -1, 0},
      {"latin1_bin", "a\t", "a", 1, -1},
      {"binary", "a", "a ", -1, -1},                   // trailing space counts
      {"binary", "\xFF", "a", 1, 1},
      {"binary", "", "", 0, 0},
      {"latin1_danish_ci", "\xC6", "Z", 1, 1},         // Æ Ø Å follow Z
      {"latin1_danish_ci", "\xD8", "\xC6", 1, 1},
      {"latin1_danish_ci", "\xC5", "\xD8", 1, 1},
      {"latin1_danish_ci", "\xFE", "t", 0, 0},          // þ sorts as t
      {"cp1256_general_ci", "\x81", "\xC8", 1, 1},     // پ after ب ...
      {"cp1256_general_ci", "\x81", "\xC9", -1, -1},   // ... before ة
      {"latin1_german1_ci", "\xE4", "a", 0, 0},        // ä sorts as a
      {"latin1_spanish_ci", "\xF1", "n", 1, 1},        // ñ after n
      {"latin1_spanish_ci", "\xF1", "o", -1, -1},
      {"latin1_general_ci", "\xE9", "e", 0, 0},
      {"latin1_general_cs", "a", "A", -1, -1},        // lower before upper
      {"latin1_general_cs", "A", "b", -1, -1},        // ... within a letter
      {"latin1_general_cs", "\xE9", "e", 1, 1},
      {"latin1_general_cs", "\xE9", "f", -1, -1},
      {"cp1250_polish_ci", "\xB3", "l", 1, 1},         // ł after l
      {"cp1250_polish_ci", "\xB3", "m", -1, -1},
      {"cp1250_polish_ci", "\xB9", "\xA5", 0, 0},      // ą and Ą alike
      {"latin2_hungarian_ci", "\xF6", "o", 1, 1},      // ö after o
      {"latin2_hungarian_ci", "\xF5", "\xF6", 0, 0},   // ő with ö
      {"latin2_hungarian_ci", "\xE1", "a", 0, 0},      // á with a
      {"latin5_turkish_ci", "I", "\xFD", 0, 0},        // I pairs with dotless ı
      {"latin5_turkish_ci", "i", "\xDD", 0, 0},        // i pairs with İ
      {"latin5_turkish_ci", "I", "i", -1, -1},
      {"latin5_turkish_ci", "\xE7", "d", -1, -1},      // ç between c and d
      {"latin5_turkish_ci", "\xE7", "c", 1, 1},
      {"latin7_estonian_cs", "\xD0", "s", 1, 1},       // Š after s ...
      {"latin7_estonian_cs", "\xD0", "z", -1, -1},     // ... before z
      {"latin7_estonian_cs", "z", "t", -1, -1},        // z before t
      {"latin7_estonian_cs", "a", "A", -1, -1},
      {"cp1257_lithuanian_ci", "y", "i", 0, 0},
      {"cp1251_general_ci", "\xE0", "\xC0", 0, 0},     // а and А
      {"cp1251_general_ci", "\xB8", "\xE5", 0, 0},     // ё with е
      {"cp1251_general_ci", "\xFF", "\xE0", 1, 1},     // я after а
      {"cp1251_ukrainian_ci", "\xBF", "\xB3", 1, 1},   // ї after і
      {"cp1251_general_cs", "\xE0", "\xC0", -1, -1},
      {"koi8r_general_ci", "\xC1", "\xE1", 0, 0},      // а and А in KOI8-R
      {"koi8r_general_ci", "\xD1", "\xC1", 1, 1},      // я after а
      {"greek_general_ci", "\xDC", "\xE1", 0, 0},      // ά with α
      {"greek_general_ci", "\xF2", "\xF3", 0, 0},      // final sigma with sigma
      {"hebrew_general_ci", "\xEA", "\xEB", 0, 0},     // final kaf with kaf
      {"latin2_croatian_ci", "\xE8", "c", 1, 1},       // č after c
      {"latin2_croatian_ci", "\xE8", "\xE6", -1, -1},  // č before ć
      {"ascii_general_ci", "abc", "ABC", 0, 0},
      {"swe7_swedish_ci", "]", "[", -1, -1},           // Å before Ä in swe7
      {"swe7_swedish_ci", "\\", "[", 1, 1},          // Ö after Ä
      {"dec8_swedish_ci", "\xC5", "Z", 1, 1},
  };
  for (const CollCase &c : cases) {
    // A fresh ready copy for every case, so no case depends on the copy of another.
    charset_info cs = ready(c.collation);
    SCOPED_TRACE(std::string(c.collation) + " " + testing::PrintToString(c.a) + " vs " +
                 testing::PrintToString(c.b));
    EXPECT_EQ(coll(cs, c.a, c.b, false), c.strnncoll);
    EXPECT_EQ(coll(cs, c.a, c.b, true), c.strnncollsp);
    EXPECT_EQ(coll(cs, c.b, c.a, false), -c.strnncoll);
    EXPECT_EQ(coll(cs, c.b, c.a, true), -c.strnncollsp);
  }
}

// With the prefix flag strnncoll cuts the first text to the second's length: "abcd" against "ab"
// is 0, while "ab" against "abcd" stays less.
TEST(SingleByteCollations, PrefixFlagMakesALongerTextEqual) {
  for (const char *name : {"latin1_swedish_ci", "latin1_bin", "binary", "latin1_german2_ci"}) {
    charset_info cs = ready(name);
    std::string a = "abcd", b = "ab";
    EXPECT_EQ(cs.coll->strnncoll(&cs, u(a), 4, u(b), 2, true), 0) << name;
    EXPECT_LT(cs.coll->strnncoll(&cs, u(b), 2, u(a), 4, true), 0) << name;
  }
}

// Every generated sort order keeps the control bytes and space in place,
// and a case-insensitive one gives a letter and its case partner one weight.
TEST(SingleByteCollations, GeneratedSortOrdersAreSound) {
  // Only descriptors with a sort_order are checked; the list ends at the entry with a null name.
  for (const charset_info *cs = compiled_charsets; cs->name; cs++) {
    if (!cs->sort_order) continue;
    SCOPED_TRACE(cs->name);
    // Bytes 0 through 0x20 weigh themselves, and every byte above weighs more than space.
    for (unsigned b = 0; b <= 0x20; b++) EXPECT_EQ(cs->sort_order[b], b);
    for (unsigned b = 0x21; b < 256; b++) EXPECT_GT(cs->sort_order[b], 0x20);
    // A set without CS_CASE_SENSITIVE is taken as case-insensitive.
    bool ci = !(cs->state & CS_CASE_SENSITIVE);
    for (unsigned b = 0; b < 256; b++) {
      unsigned up = cs->to_upper[b];
      // Only true pairs count: a byte with no upper form, or whose upper form lowers to another
      // byte, is skipped.
      if (up == b || cs->to_lower[up] != b) continue;
      // Turkish pairs I with dotless i and dotted I with i
      if (!strcmp(cs->name, "latin5_turkish_ci") && (b == 'i' || b == 'I')) continue;
      if (ci)
        EXPECT_EQ(cs->sort_order[b], cs->sort_order[up]) << std::hex << b;
      else
        EXPECT_NE(cs->sort_order[b], cs->sort_order[up]) << std::hex << b;
    }
    // '9' sorts below 'A' and 'A' below 'B' in every order checked.
    EXPECT_LT(cs->sort_order[uint8_t{'A'}], cs->sort_order[uint8_t{'B'}]);
    EXPECT_LT(cs->sort_order[uint8_t{'9'}], cs->sort_order[uint8_t{'A'}]);
  }
}

// Several bytes may share the top weight, so max_sort_char is checked by its weight, not its
// value; for cp1251_bin the top byte is 255.
TEST(SingleByteCollations, InitFindsTheHeaviestByte) {
  charset_info cs = ready("latin1_danish_ci");
  unsigned heaviest = 0;
  for (unsigned b = 0; b < 256; b++)
    if (cs.sort_order[b] > cs.sort_order[heaviest]) heaviest = b;
  EXPECT_EQ(cs.sort_order[cs.max_sort_char], cs.sort_order[heaviest]);
  charset_info bin = ready("cp1251_bin");
  EXPECT_EQ(bin.max_sort_char, 255);
}

// Every byte with a code point decodes to it, and that code point encodes
// back to a byte of the same code point through the reverse map.
TEST(SingleByteSets, ToUnicodeRoundTripsThroughTheReverseMap) {
  // Each compiled_charsets entry is readied and its 256 bytes decoded. A zero in tab_to_uni means
  // unmapped for every byte but 0, which stands for U+0000.
  for (const charset_info *found = compiled_charsets; found->name; found++) {
    charset_info cs = ready(found->name);
    SCOPED_TRACE(cs.name);
    ASSERT_NE(cs.tab_from_uni, nullptr);
    for (unsigned b = 0; b < 256; b++) {
      uint8_t in = static_cast<uint8_t>(b), out = 0xAA;
      nv_wc_t wc = 0xFFFF;
      int r = cs.cset->mb_wc(&cs, &wc, &in, &in + 1);
      if (cs.tab_to_uni[b] == 0 && b != 0) {
        EXPECT_EQ(r, -1) << std::hex << b;
        continue;
      }
      ASSERT_EQ(r, 1) << std::hex << b;
      EXPECT_EQ(wc, cs.tab_to_uni[b]);
      // Encoding may pick another byte when two bytes share a code point, so the check is that the
      // chosen byte decodes to the same code point.
      ASSERT_EQ(cs.cset->wc_mb(&cs, wc, &out, &out + 1), 1) << std::hex << b;
      EXPECT_EQ(cs.tab_to_uni[out], wc) << std::hex << b;
    }
    uint8_t out;
    // No set here maps 0x10041, giving CS_ILLEGAL_SEQUENCE; an empty output or input range gives
    // CS_NEED_MORE_INPUT.
    EXPECT_EQ(cs.cset->wc_mb(&cs, 0x10041, &out, &out + 1), CS_ILLEGAL_SEQUENCE);
    EXPECT_EQ(cs.cset->wc_mb(&cs, 'A', &out, &out), CS_NEED_MORE_INPUT);
    nv_wc_t wc;
    EXPECT_EQ(cs.cset->mb_wc(&cs, &wc, &out, &out), CS_NEED_MORE_INPUT);
  }
}

// A code_point of 0 means the byte is expected to be unmapped.
TEST(SingleByteSets, CodePageExceptions) {
  struct cp {
    const char *collation;
    unsigned byte, code_point;
  };
  const cp cases[] = {
      {"latin1_general_ci", 0x80, 0x20AC}, {"latin1_general_ci", 0x81, 0x0081},
      {"latin1_general_ci", 0x9D, 0x009D}, {"greek_general_ci", 0xA1, 0x02BD},
      {"greek_general_ci", 0xA2, 0x02BC},  {"greek_general_ci", 0xA4, 0},
      {"greek_general_ci", 0xFF, 0},       {"hebrew_general_ci", 0xAF, 0x203E},
      {"hebrew_general_ci", 0xC0, 0},      {"hebrew_general_ci", 0xDF, 0x2017},
      {"cp1251_general_ci", 0x88, 0},      {"cp1256_general_ci", 0xC0, 0},
      {"cp1256_general_ci", 0xC1, 0x0621}, {"cp866_general_ci", 0xFC, 0x207F},
      {"cp866_general_ci", 0xFD, 0x00B2},  {"koi8u_general_ci", 0x95, 0x2022},
      {"hp8_english_ci", 0xFF, 0},         {"swe7_swedish_ci", 0x40, 0x00C9},
      {"swe7_swedish_ci", 0x60, 0x00E9},   {"swe7_swedish_ci", 0x5E, 0x00DC},
      {"swe7_swedish_ci", 0x80, 0},        {"ascii_general_ci", 0x80, 0},
      {"keybcs2_general_ci", 0x80, 0x010C}, {"keybcs2_general_ci", 0xE1, 0x00DF},
      {"dec8_swedish_ci", 0xC5, 0x00C5},   {"armscii8_general_ci", 0xB2, 0x0531},
      {"cp1250_general_ci", 0x81, 0},      {"cp1257_general_ci", 0xA1, 0},
      {"latin7_general_ci", 0xD0, 0x0160}, {"latin5_turkish_ci", 0xDD, 0x0130},
  };
  for (const cp &c : cases) {
    // The built-in's tab_to_uni is read directly, without running init.
    const charset_info *cs = find(c.collation);
    EXPECT_EQ(cs->tab_to_uni[c.byte], c.code_point) << c.collation << " " << std::hex << c.byte;
  }
}

// ctype is indexed by byte plus one, so the class of 0xC0 sits at ctype[0xC1]. The byte 0x88,
// unmapped in cp1251, has no class at all, while mapped bytes carry their letter, digit, space or
// punctuation classes.
TEST(SingleByteSets, ClassesAndCasesFollowUnicode) {
  const charset_info *cp1251 = find("cp1251_general_ci");
  EXPECT_EQ(cp1251->ctype[0xC0 + 1], CTYPE_UPPER);
  EXPECT_EQ(cp1251->ctype[0xE0 + 1], CTYPE_LOWER);
  EXPECT_EQ(cp1251->to_upper[0xE0], 0xC0);
  EXPECT_EQ(cp1251->to_lower[0xC0], 0xE0);
  EXPECT_EQ(cp1251->ctype[0x88 + 1], 0);  // unmapped
  EXPECT_EQ(cp1251->ctype['7' + 1], CTYPE_DIGIT | CTYPE_XDIGIT);
  EXPECT_EQ(cp1251->ctype[' ' + 1], CTYPE_SPACE | CTYPE_BLANK);
  EXPECT_EQ(cp1251->ctype['\n' + 1], CTYPE_SPACE | CTYPE_CONTROL);
  EXPECT_EQ(cp1251->ctype['b' + 1], CTYPE_LOWER | CTYPE_XDIGIT);
  EXPECT_EQ(cp1251->ctype['!' + 1], CTYPE_PUNCT);
  const charset_info *latin5 = find("latin5_turkish_ci");
  // İ lowers to plain i and dotless ı uppers to plain I.
  EXPECT_EQ(latin5->to_lower[0xDD], 'i');  // İ lower-cases to i
  EXPECT_EQ(latin5->to_upper[0xFD], 'I');  // ı upper-cases to I
  const charset_info *ascii = find("ascii_general_ci");
  // In ascii, bytes above 0x7F have no class and keep their case.
  EXPECT_EQ(ascii->ctype[0xC0 + 1], 0);
  EXPECT_EQ(ascii->to_upper[0xE0], 0xE0);
}

// wc_mb returns 1 with the byte written, or 0 for a code point latin1 cannot hold; 0x20AC goes to
// 0x80 and 0x2122 to 0x99, while 0x81 maps to itself.
TEST(Latin1, EncodeDecode) {
  const charset_info &cs = nv_charset_latin1;
  struct enc {
    nv_wc_t wc;
    int result;
    uint8_t byte;
  };
  const enc cases[] = {{0x20AC, 1, 0x80}, {0x100, 0, 0},    {0x10041, 0, 0}, {0, 1, 0},
                       {0x41, 1, 0x41},   {0xFF, 1, 0xFF},  {0x2122, 1, 0x99}, {0x81, 1, 0x81},
                       {0x2000, 0, 0},    {0x3000, 0, 0}};
  for (const enc &c : cases) {
    uint8_t out = 0xAA;
    EXPECT_EQ(cs.cset->wc_mb(&cs, c.wc, &out, &out + 1), c.result) << std::hex << c.wc;
    if (c.result == 1) {
      EXPECT_EQ(out, c.byte);
    }
  }
  uint8_t out;
  EXPECT_EQ(cs.cset->wc_mb(&cs, 'a', &out, &out), CS_NEED_MORE_INPUT);
  // Every byte decodes and re-encodes to itself, so no two latin1 bytes share a code point.
  for (unsigned b = 0; b < 256; b++) {
    uint8_t in = static_cast<uint8_t>(b);
    nv_wc_t wc;
    ASSERT_EQ(cs.cset->mb_wc(&cs, &wc, &in, &in + 1), 1);
    ASSERT_EQ(cs.cset->wc_mb(&cs, wc, &out, &out + 1), 1);
    EXPECT_EQ(out, b);
  }
}

// The binary set maps byte values straight to code points 0 to 255 and rejects 256 as an illegal
// sequence. Case changes leave the text as it is, and lengthsp keeps trailing spaces, so "a  "
// stays 3 long.
TEST(Binary, EncodeDecode) {
  const charset_info &cs = nv_charset_bin;
  uint8_t out;
  EXPECT_EQ(cs.cset->wc_mb(&cs, 255, &out, &out + 1), 1);
  EXPECT_EQ(out, 255);
  EXPECT_EQ(cs.cset->wc_mb(&cs, 256, &out, &out + 1), CS_ILLEGAL_SEQUENCE);
  EXPECT_EQ(cs.cset->wc_mb(&cs, 1, &out, &out), CS_NEED_MORE_INPUT);
  nv_wc_t wc;
  uint8_t in = 0x9F;
  EXPECT_EQ(cs.cset->mb_wc(&cs, &wc, &in, &in + 1), 1);
  EXPECT_EQ(wc, 0x9Fu);
  char text[] = "aBc";
  EXPECT_EQ(cs.cset->caseup(&cs, text, 3, text, 3), 3u);
  EXPECT_STREQ(text, "aBc");
  EXPECT_EQ(cs.cset->lengthsp(&cs, "a  ", 3), 3u);
}

// In greek_general_ci 0xAE is unmapped and decodes to -1, while byte 0 and code point 0 still
// convert both ways.
TEST(EightBit, DecodeUnmappedAndZero) {
  charset_info cs = ready("greek_general_ci");
  uint8_t b = 0xAE;
  nv_wc_t wc;
  EXPECT_EQ(cs.cset->mb_wc(&cs, &wc, &b, &b + 1), -1);
  b = 0;
  EXPECT_EQ(cs.cset->mb_wc(&cs, &wc, &b, &b + 1), 1);
  EXPECT_EQ(wc, 0u);
  uint8_t out = 0xAA;
  EXPECT_EQ(cs.cset->wc_mb(&cs, 0, &out, &out + 1), 1);
  EXPECT_EQ(out, 0);
}

// nv_cset_init_8bit returns true on failure: once when the allocator gives null, once when there
// is no map to build from. The descriptor is a plain copy, so clearing tab_to_uni leaves the
// built-in untouched.
TEST(EightBit, InitFailsWithoutAMapOrMemory) {
  charset_info cs = *find("cp1251_general_ci");
  auto never = [](size_t) -> void * { return nullptr; };
  EXPECT_TRUE(nv_cset_init_8bit(&cs, never));
  cs.tab_to_uni = nullptr;
  EXPECT_TRUE(nv_cset_init_8bit(&cs, test_alloc));
}

// caseup_str works in place and returns the length 5; casedn then lowers the same buffer back.
TEST(EightBit, CaseScanAndCounts) {
  charset_info cs = ready("cp1251_general_ci");
  char s[] = "ab\xE0\xC0z";
  EXPECT_EQ(cs.cset->caseup_str(&cs, s), 5u);
  EXPECT_STREQ(s, "AB\xC0\xC0Z");
  EXPECT_EQ(cs.cset->casedn(&cs, s, 5, s, 5), 5u);
  EXPECT_STREQ(s, "ab\xE0\xE0z");
  struct scan {
    const char *text;
    int kind;
    size_t result;
  };
  // NV_SEQ_INTTAIL counts a point followed by zeros, so ".000x" gives 4 and a text not starting
  // with a point gives 0; NV_SEQ_SPACES counts leading blanks, tab and newline included. With kind
  // 3 even a run of spaces gives 0.
  const scan scans[] = {{".000x", NV_SEQ_INTTAIL, 4}, {"x.00", NV_SEQ_INTTAIL, 0},
                        {".", NV_SEQ_INTTAIL, 1},      {" \t\nx ", NV_SEQ_SPACES, 3},
                        {"x ", NV_SEQ_SPACES, 0},      {"   ", 3, 0}};
  for (const scan &c : scans)
    EXPECT_EQ(cs.cset->scan(&cs, c.text, c.text + strlen(c.text), c.kind), c.result) << c.text;
  const char *t = "hello";
  int err = 7;
  // well_formed_len stops after the asked number of characters or at the end of the text,
  // whichever comes first, and sets the error to 0 here.
  EXPECT_EQ(cs.cset->well_formed_len(&cs, t, t + 5, 3, &err), 3u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(cs.cset->well_formed_len(&cs, t, t + 5, 9, &err), 5u);
  // Asked for 9 characters of a 5-byte text, charpos gives 9, a position past the end.
  EXPECT_EQ(cs.cset->charpos(&cs, t, t + 5, 9), 9u);
  EXPECT_EQ(cs.cset->numchars(&cs, t, t + 5), 5u);
  // nv_strcasecmp_8bit ignores case, 0xE0 and 0xC0 included as a cp1251 pair, and ranks a longer
  // text with the same start as greater.
  EXPECT_EQ(nv_strcasecmp_8bit(&cs, "Hello\xE0", "hELLO\xC0"), 0);
  EXPECT_LT(nv_strcasecmp_8bit(&cs, "abc", "abd"), 0);
  EXPECT_GT(nv_strcasecmp_8bit(&cs, "abc", "ab"), 0);
}

// Expected wildcmp results: 0 is a match and any other value a mismatch, kept as the collation
// returns it.
struct WildCase {
  const char *text, *pattern;
  int ci, bin;
};

// An escaped '%' matches only itself, '%' may match an empty run, and a pattern ending in a lone
// backslash matches a literal backslash. The two columns differ only where case or accents fold:
// "ABC" LIKE "a%" and 0xC5 LIKE 0xE5 followed by '_' match only in latin1_swedish_ci.
TEST(Like, WildcmpCases) {
  const WildCase cases[] = {
      {"abc", "a%c", 0, 0},  {"abc", "a_c", 0, 0},  {"abc", "%", 0, 0},   {"ab", "a_c", 1, 1},
      {"a%", "a\\%", 0, 0},  {"ab", "a\\%", 1, 1},  {"", "", 0, 0},      {"a", "", 1, 1},
      {"ABC", "a%", 0, 1},   {"a", "a%_", -1, -1}, {"", "_", -1, -1},    {"abc", "x_", 1, 1},
      {"abcabd", "%abd", 0, 0}, {"abcab", "%ab%d", -1, -1}, {"xyz", "%%%", 0, 0},
      {"a\\", "a\\", 0, 0},  {"aXbXc", "%X%X_", 0, 0}, {"abc", "%_%_%_%", 0, 0},
      {"ab", "%_%_%_%", -1, -1}, {"\xC5r", "\xE5_", 0, 1}, {"abc", "abc", 0, 0},
      {"abcd", "abc", 1, 1}, {"ab", "abc", 1, 1},
  };
  charset_info ci = ready("latin1_swedish_ci");
  charset_info bin = ready("latin1_bin");
  for (const WildCase &c : cases) {
    const char *t = c.text, *p = c.pattern;
    SCOPED_TRACE(std::string("'") + t + "' LIKE '" + p + "'");
    EXPECT_EQ(ci.coll->wildcmp(&ci, t, t + strlen(t), p, p + strlen(p), '\\', '_', '%'), c.ci);
    EXPECT_EQ(bin.coll->wildcmp(&bin, t, t + strlen(t), p, p + strlen(p), '\\', '_', '%'),
              c.bin);
    // The binary collation must agree with latin1_bin on every case.
    EXPECT_EQ(nv_charset_bin.coll->wildcmp(&nv_charset_bin, t, t + strlen(t), p, p + strlen(p),
                                           '\\', '_', '%'),
              c.bin);
  }
}

// One like_range case: room is the size of each output buffer, min and max the bytes expected, and
// the lengths those reported.
struct RangeCase {
  const char *collation, *pattern;
  size_t room;
  std::string min, max;
  size_t min_len, max_len;
};

// min pads with byte 0 and max with the collation's top byte, 0xFF here and 0xF7 for
// latin1_german2_ci, and '_' becomes one byte of each. latin1_bin and binary report the min length
// as the fixed prefix, 2 for "ab%", while latin1_swedish_ci reports the full room. A pattern with
// no wildcard pads both with spaces but reports its own length, and one longer than room is cut.
TEST(Like, RangeCases) {
  const RangeCase cases[] = {
      {"latin1_swedish_ci", "ab%", 5, std::string("ab\0\0\0", 5), "ab\xFF\xFF\xFF", 5, 5},
      {"latin1_bin", "ab%", 5, std::string("ab\0\0\0", 5), "ab\xFF\xFF\xFF", 2, 5},
      {"latin1_swedish_ci", "ab", 5, "ab   ", "ab   ", 2, 2},
      {"latin1_swedish_ci", "a_c", 4, std::string("a\0c ", 4), "a\xFF" "c ", 3, 3},
      {"latin1_swedish_ci", "a\\%b%", 5, std::string("a%b\0\0", 5), "a%b\xFF\xFF", 5, 5},
      {"latin1_swedish_ci", "abcdef", 3, "abc", "abc", 3, 3},
      {"latin1_german2_ci", "a%", 3, std::string("a\0\0", 3), "a\xF7\xF7", 3, 3},
      {"binary", "a%", 3, std::string("a\0\0", 3), "a\xFF\xFF", 1, 3},
  };
  for (const RangeCase &c : cases) {
    charset_info cs = ready(c.collation);
    SCOPED_TRACE(std::string(c.collation) + " " + c.pattern);
    // Pre-filled with '?' and the lengths with 99, so bytes or lengths left unwritten show.
    std::string mn(c.room, '?'), mx(c.room, '?');
    size_t mnl = 99, mxl = 99;
    // like_range returns false on each of these patterns.
    EXPECT_FALSE(cs.coll->like_range(&cs, c.pattern, strlen(c.pattern), '\\', '_', '%', c.room,
                                     mn.data(), mx.data(), &mnl, &mxl));
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(mnl, c.min_len);
    EXPECT_EQ(mxl, c.max_len);
  }
}

// instr returns how many match slots it filled, each with beg, end and mb_len: slot 0 runs from 0
// to the match's start and slot 1 covers the match. In latin1_swedish_ci "B" matches b at 1 to 2,
// while the binary collation compares bytes and finds nothing. An empty pattern fills one slot
// with end 0, and a pattern longer than the text finds nothing.
TEST(Instr, FindsByWeightOrByte) {
  charset_info ci = ready("latin1_swedish_ci");
  nv_match m[2] = {};
  EXPECT_EQ(ci.coll->instr(&ci, "abc", 3, "B", 1, m, 2), 2u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 1u);
  EXPECT_EQ(m[0].mb_len, 1u);
  EXPECT_EQ(m[1].beg, 1u);
  EXPECT_EQ(m[1].end, 2u);
  EXPECT_EQ(m[1].mb_len, 1u);
  EXPECT_EQ(nv_charset_bin.coll->instr(&nv_charset_bin, "abc", 3, "B", 1, m, 2), 0u);
  EXPECT_EQ(nv_charset_bin.coll->instr(&nv_charset_bin, "abcbc", 5, "bc", 2, m, 2), 2u);
  EXPECT_EQ(m[1].beg, 1u);
  EXPECT_EQ(m[1].end, 3u);
  EXPECT_EQ(ci.coll->instr(&ci, "abc", 3, "", 0, m, 1), 1u);
  EXPECT_EQ(m[0].end, 0u);
  EXPECT_EQ(ci.coll->instr(&ci, "ab", 2, "abc", 3, m, 2), 0u);
  EXPECT_EQ(ci.coll->instr(&ci, "abc", 3, "bd", 2, m, 2), 0u);
  EXPECT_EQ(ci.coll->instr(&ci, "abc", 3, "c", 1, nullptr, 0), 2u);
}

// latin1_german2_ci expands Ä to the two weights "AE"; latin1_swedish_ci uppercases, padding with
// spaces up to the weights asked for, or to the whole buffer with NV_STRXFRM_PAD_TO_MAXLEN. The
// binary collation pads with zero bytes.
TEST(SortKeys, SimpleGerman2AndBinary) {
  uint8_t key[16];
  charset_info de = ready("latin1_german2_ci");
  std::string a = "\xC4";
  size_t n = de.coll->strnxfrm(&de, key, sizeof key, 8, u(a), 1, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "AE");
  // a two-letter expansion is cut when only one weight is wanted
  n = de.coll->strnxfrm(&de, key, sizeof key, 1, u(a), 1, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "A");
  charset_info sw = ready("latin1_swedish_ci");
  std::string b = "ab";
  n = sw.coll->strnxfrm(&sw, key, sizeof key, 4, u(b), 2, NV_STRXFRM_PAD_WITH_SPACE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "AB  ");
  n = sw.coll->strnxfrm(&sw, key, 6, 4, u(b), 2, NV_STRXFRM_PAD_TO_MAXLEN);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "AB    ");
  n = nv_charset_bin.coll->strnxfrm(&nv_charset_bin, key, sizeof key, 4, u(b), 2,
                                    NV_STRXFRM_PAD_WITH_SPACE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), std::string("ab\0\0", 4));
  // An empty text may come as a null pointer: nothing is copied from it.
  n = nv_charset_bin.coll->strnxfrm(&nv_charset_bin, key, sizeof key, 2, nullptr, 0,
                                    NV_STRXFRM_PAD_WITH_SPACE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), std::string("\0\0", 2));
  // NV_STRXFRM_DESC_LEVEL1 inverts each weight byte: ~0x41 is 0xBE and ~0x42 is 0xBD.
  n = sw.coll->strnxfrm(&sw, key, sizeof key, 2, u(b), 2, NV_STRXFRM_DESC_LEVEL1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "\xBE\xBD");
  n = sw.coll->strnxfrm(&sw, key, sizeof key, 3, u(std::string("abc")), 3,
                        NV_STRXFRM_REVERSE_LEVEL1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "CBA");
  // Reversing and inverting "ABC" gives ~'C', ~'B', ~'A', that is 0xBC 0xBD 0xBE.
  n = sw.coll->strnxfrm(&sw, key, sizeof key, 3, u(std::string("abc")), 3,
                        NV_STRXFRM_REVERSE_LEVEL1 | NV_STRXFRM_DESC_LEVEL1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), n), "\xBC\xBD\xBE");
  // A character can take two weights in latin1_german2_ci, so 10 characters need up to 20 bytes;
  // latin1_swedish_ci needs one each.
  EXPECT_EQ(de.coll->strnxfrmlen(&de, 10), 20u);
  EXPECT_EQ(sw.coll->strnxfrmlen(&sw, 10), 10u);
}

// The low bits pick levels, bits from 0x100 and from 0x10000 upward carry one flag per level, and
// 0x40 and 0x80 pass through. With no level given, every level up to max is set: max 4 gives 0x0F.
// A level above max clamps to max and its per-level bits move with it, so 0x04|0x400|0x40000 under
// max 1 becomes 0x01|0x100|0x10000.
TEST(SortKeys, FlagNormalize) {
  struct fc {
    unsigned flags, max, result;
  };
  const fc cases[] = {
      {0, 1, 0x01},
      {0, 4, 0x0F},
      {0x40, 2, 0x43},
      {0x04, 2, 0x02},                     // level 3 clamps to level 2
      {0x01 | 0x100, 1, 0x01 | 0x100},     // descending kept
      {0x04 | 0x400 | 0x40000, 1, 0x01 | 0x100 | 0x10000},
      {0x02 | 0x80, 3, 0x02 | 0x80},
  };
  for (const fc &c : cases)
    EXPECT_EQ(nv_strxfrm_flag_normalize(c.flags, c.max), c.result) << std::hex << c.flags;
}

// Hash values agree whenever the collation calls two keys equal.
TEST(Hash, EqualKeysHashAlike) {
  struct hc {
    const char *collation;
    std::string a, b;
    bool same;
  };
  const hc cases[] = {
      {"latin1_swedish_ci", "abc", "ABC  ", true},
      {"latin1_german2_ci", "\xC4rger", "AERGER", true},
      {"latin1_german2_ci", "stra\xDF" "e", "STRASSE   ", true},
      {"latin1_bin", "abc", "abc ", true},
      {"latin1_bin", "abc", "ABC", false},
      {"binary", "abc", "abc ", false},
  };
  for (const hc &c : cases) {
    charset_info cs = ready(c.collation);
    // Both texts start from seeds 1 and 4, so equal weights must give equal first hash values.
    uint64_t a1 = 1, a2 = 4, b1 = 1, b2 = 4;
    cs.coll->hash_sort(&cs, u(c.a), c.a.size(), &a1, &a2);
    cs.coll->hash_sort(&cs, u(c.b), c.b.size(), &b1, &b2);
    EXPECT_EQ(a1 == b1, c.same) << c.collation << " " << c.a;
  }
  uint64_t n1 = 1, n2 = 4;
  nv_charset_bin.coll->hash_sort(&nv_charset_bin, u(std::string("a")), 1, &n1, &n2);
  // one byte: 1 ^ (((1 & 63) + 4) * 'a' + (1 << 8))
  EXPECT_EQ(n1, uint64_t{1} ^ ((5 * 0x61u) + 256));
  // The second value grows by 3 per byte, from 4 to 7; the first works out to 1 ^ 741, which is
  // 740.
  EXPECT_EQ(n2, 7u);
}

// Trailing-space skipping takes words at a time on long texts; it must
// agree with a byte-by-byte scan at every length, alignment and run.
TEST(TrailingSpace, FastPathMatchesByteScan) {
  // 8-byte alignment plus offsets 0 to 3 sets each text's starting alignment, so the
  // word-at-a-time path meets every split of head and tail.
  alignas(8) char buf[80];
  charset_info ci = ready("latin1_swedish_ci");
  charset_info bin = ready("latin1_bin");
  for (size_t offset = 0; offset < 4; offset++) {
    for (size_t len = 0; len + offset <= 64; len++) {
      // Every run of up to 8 spaces, then every fifth length.
      for (size_t spaces = 0; spaces <= len; spaces += (spaces < 8 ? 1 : 5)) {
        char *t = buf + offset;
        for (size_t i = 0; i < len; i++) t[i] = static_cast<char>('a' + (i % 7));
        memset(t + len - spaces, ' ', spaces);
        // Sometimes puts a tab just before the spaces, so the scan must stop at it rather than
        // take it for a space.
        if (len > spaces && (len - spaces) % 3 == 0) t[len - spaces - 1] = '\t';
        // The reference length: drop trailing spaces one byte at a time.
        size_t slow = len;
        while (slow && t[slow - 1] == ' ') slow--;
        ASSERT_EQ(nv_lengthsp_8bit(&ci, t, len), slow) << offset << " " << len << " " << spaces;
        ASSERT_EQ(nv_skip_trailing_space(reinterpret_cast<uint8_t *>(t), len),
                  reinterpret_cast<uint8_t *>(t) + slow);
        uint64_t f1 = 1, f2 = 4, s1 = 1, s2 = 4;
        ci.coll->hash_sort(&ci, reinterpret_cast<uint8_t *>(t), len, &f1, &f2);
        // The reference hash adds the sort weight of each byte up to the trimmed length, so
        // trailing spaces add nothing.
        for (size_t i = 0; i < slow; i++) nv_hash_add(s1, s2, ci.sort_order[(uint8_t)t[i]]);
        ASSERT_EQ(f1, s1);
        ASSERT_EQ(f2, s2);
        f1 = 1, f2 = 4, s1 = 1, s2 = 4;
        bin.coll->hash_sort(&bin, reinterpret_cast<uint8_t *>(t), len, &f1, &f2);
        // latin1_bin hashes the raw bytes instead of sort weights.
        for (size_t i = 0; i < slow; i++) nv_hash_add(s1, s2, (uint8_t)t[i]);
        ASSERT_EQ(f1, s1);
      }
    }
  }
}

// The scratch hooks start as the defaults, and a block they give can be written in full and
// released.
TEST(ScratchHooks, DefaultsAllocateAndRelease) {
  EXPECT_EQ(nv_str_malloc, nv_str_malloc_default);
  EXPECT_EQ(nv_str_free, nv_str_free_default);
  void *p = nv_str_malloc(100);
  ASSERT_NE(p, nullptr);
  memset(p, 1, 100);
  nv_str_free(p);
}

}  // namespace
