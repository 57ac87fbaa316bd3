// The utf8, utf8mb4 and filename sets: decoding and encoding, case mapping,
// the general and binary collations, sort keys, LIKE, hashing, and the
// generated Unicode tables they read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::u;
using charset_test::sign;
using charset_test::named;



// Pins down exact return values of the UTF-8 and filename character set functions. Each test
// builds a table of cases, loops over it under SCOPED_TRACE, and checks the function result and,
// on success only, the decoded or encoded value. The two descriptor pointers here and the
// filename() helper are shared by all tests; other collations are looked up by name through
// named(). The rows show a shared result convention: a positive count of bytes consumed or
// written; 0 for illegal input or an unencodable code point; and -100 minus the needed length when
// input or room is too short. For example, a lone "\xC3" gives -102.
const charset_info *utf8 = &nv_charset_utf8mb3_general_ci;
const charset_info *utf8mb4 = &nv_charset_utf8mb4_general_ci;

// One decoding row. bytes comes with an explicit len so the empty row and rows containing bytes
// above 0x7F are both exact; wc is compared only for a positive result.
struct DecodeCase {
  const char *bytes;
  size_t len;
  int mb3;  // result in utf8
  int mb4;  // result in utf8mb4
  nv_wc_t wc;
};

// The utf8 decoder rejects every four-byte lead with 0 before it looks at the length, so
// "\xF0\x9F\x98" gives 0 there but -104 in utf8mb4. Three-byte leads check the length before the
// continuation bytes, so "\xE2\x28" reports -103 rather than 0.
TEST(Utf8Decode, ExactResultsForLegalIllegalAndTruncatedSequences) {
  const DecodeCase cases[] = {
      {"", 0, -101, -101, 0},
      {"A", 1, 1, 1, 0x41},
      {"\x80", 1, 0, 0, 0},
      {"\xC1\xBF", 2, 0, 0, 0},
      {"\xC0\x80", 2, 0, 0, 0},                // overlong NUL
      {"\xC3\xA9", 2, 2, 2, 0xE9},
      {"\xC3", 1, -102, -102, 0},
      {"\xC3\x28", 2, 0, 0, 0},
      {"\xE0\x9F\xBF", 3, 0, 0, 0},            // overlong three-byte form
      {"\xE0\xA0\x80", 3, 3, 3, 0x800},
      {"\xED\xA0\x80", 3, 3, 3, 0xD800},       // surrogates are accepted
      {"\xEF\xBF\xBF", 3, 3, 3, 0xFFFF},
      {"\xE2", 1, -103, -103, 0},
      {"\xE2\x28", 2, -103, -103, 0},          // length checked first
      {"\xE2\x28\xA1", 3, 0, 0, 0},
      {"\xF0\x9F\x98\x80", 4, 0, 4, 0x1F600},
      {"\xF0\x8F\xBF\xBF", 4, 0, 0, 0},        // overlong four-byte form
      {"\xF4\x8F\xBF\xBF", 4, 0, 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 4, 0, 0, 0},        // above U+10FFFF
      {"\xF0\x9F\x98", 3, 0, -104, 0},
      {"\xF5\x80\x80\x80", 4, 0, 0, 0},
      {"\xFF", 1, 0, 0, 0},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes, c.len)));
    const uint8_t *s = reinterpret_cast<const uint8_t *>(c.bytes);
    nv_wc_t wc = 0;
    EXPECT_EQ(nv_mb_wc_utf8mb3(utf8, &wc, s, s + c.len), c.mb3);
    // A failed decode is not required to leave wc alone, so its value is checked only when the row
    // succeeds.
    if (c.mb3 > 0) {
      EXPECT_EQ(wc, c.wc);
    }
    wc = 0;
    EXPECT_EQ(nv_mb_wc_utf8mb4(utf8mb4, &wc, s, s + c.len), c.mb4);
    if (c.mb4 > 0) {
      EXPECT_EQ(wc, c.wc);
    }
    // ismbchar agrees with the decoder for characters of two bytes or more.
    EXPECT_EQ(nv_ismbchar_utf8mb4(utf8mb4, c.bytes, c.bytes + c.len),
              c.mb4 > 1 ? unsigned(c.mb4) : 0u);
    // So does the form for NUL-terminated text, which refuses what is cut
    // short at the terminator.
    if (c.len > 0) {
      // text holds exactly c.len bytes and has a terminator after them; the empty row is skipped
      // because this form has no end pointer to express zero length.
      std::string text(c.bytes, c.len);
      wc = 0;
      // This form has no shortfall results, so the row's expectation is mapped: any negative value
      // becomes 0. For example, "\xF0\x9F\x98" expects 0 here where the ranged decoder gave -104.
      EXPECT_EQ(nv_mb_wc_utf8mb4_no_range(utf8mb4, &wc, u(text)), c.mb4 > 0 ? c.mb4 : 0);
      if (c.mb4 > 0) {
        EXPECT_EQ(wc, c.wc);
      }
    }
  }
}

TEST(Utf8Decode, NulTerminatedFormNeverReadsPastTheTerminator) {
  // Each text ends right after its NUL: a decoder that looked at the byte
  // after a failed continuation would run off the allocation under ASan.
  const char *texts[] = {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0"};
  for (const char *t : texts) {
    std::string copy(t);
    // The heap buffer is exactly the text plus its NUL. Any read past the terminator lands outside
    // the allocation, where a sanitizer catches it.
    auto *heap = new uint8_t[copy.size() + 1];
    memcpy(heap, copy.c_str(), copy.size() + 1);
    nv_wc_t wc;
    // Each text is a lead byte with too few continuation bytes before the NUL, so the decoder must
    // stop at the terminator and return 0.
    EXPECT_EQ(nv_mb_wc_utf8mb4_no_range(utf8mb4, &wc, heap), 0);
    delete[] heap;
  }
  nv_wc_t wc;
  EXPECT_EQ(nv_mb_wc_utf8mb4_no_range(utf8mb4, &wc, u("\xF0\x9F\x98\x80")), 4);
  EXPECT_EQ(wc, 0x1F600u);
}

TEST(Utf8Encode, LengthsRoomAndRange) {
  struct Case {
    nv_wc_t wc;
    size_t room;
    int mb3, mb4;
    const char *bytes;
  } cases[] = {
      {0x41, 0, -101, -101, ""},
      {0x41, 1, 1, 1, "A"},
      {0xE9, 1, -102, -102, ""},
      {0xE9, 2, 2, 2, "\xC3\xA9"},
      {0x20AC, 2, -103, -103, ""},
      {0x20AC, 3, 3, 3, "\xE2\x82\xAC"},
      {0xD800, 3, 3, 3, "\xED\xA0\x80"},
      {0x1F600, 3, 0, -104, ""},
      {0x1F600, 4, 0, 4, "\xF0\x9F\x98\x80"},
      {0x200000, 4, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wc);
    // Four bytes is the largest room any row asks for; the end pointer out + c.room is what limits
    // the writes.
    uint8_t out[4];
    // The utf8 encoder returns 0 for any code point above U+FFFF, whatever the room. That is why
    // U+1F600 with room 3 gives 0 here but -104 in utf8mb4.
    EXPECT_EQ(nv_wc_mb_utf8mb3(utf8, c.wc, out, out + c.room), c.mb3);
    if (c.mb3 > 0) {
      EXPECT_EQ(std::string((char *)out, c.mb3), c.bytes);
    }
    EXPECT_EQ(nv_wc_mb_utf8mb4(utf8mb4, c.wc, out, out + c.room), c.mb4);
    if (c.mb4 > 0) {
      EXPECT_EQ(std::string((char *)out, c.mb4), c.bytes);
    }
  }
}

TEST(Utf8Lengths, FirstByteLengths) {
  for (unsigned b = 0; b < 256; b++) {
    // Expected lead lengths for the utf8 table. 0x00-0x7F gives 1. 0x80-0xC1 gives 0, covering
    // continuation bytes and the overlong leads C0 and C1. 0xC2-0xDF gives 2 and 0xE0-0xEF gives
    // 3. The rest gives 0.
    unsigned mb3 = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 0;
    // utf8mb4 differs only in reporting 4 for 0xF0-0xF7.
    unsigned mb4 = b >= 0xF0 && b < 0xF8 ? 4 : mb3;
    EXPECT_EQ(nv_mbcharlen_utf8mb3(utf8, b), mb3) << b;
    EXPECT_EQ(nv_mbcharlen_utf8mb4(utf8mb4, b), mb4) << b;
  }
}

TEST(Utf8Case, MapsThroughTheCaseTableAndStopsAtInvalidBytes) {
  struct Case {
    const charset_info *cs;
    bool up;
    std::string in, out;
  } cases[] = {
      {utf8, true, "abc\xC3\xA9z", "ABC\xC3\x89Z"},
      {utf8, false, "ABC\xC3\x89\xD0\x96", "abc\xC3\xA9\xD0\xB6"},  // É, Ж
      {utf8, true, "ab\xFF" "cd", "AB"},                            // cut at the bad byte
      {utf8mb4, true, "a\xF0\x9F\x98\x80" "b", "A\xF0\x9F\x98\x80" "B"},
      {utf8, true, "\xC4\xB1", "I"},  // dotless i shrinks to one byte
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    // The in-place forms read up to the NUL and return the new length. The bad-byte row shows
    // conversion stops at the first undecodable byte: "ab\xFFcd" yields "AB" and a length of 2.
    size_t n = c.up ? c.cs->cset->caseup_str(c.cs, s.data()) : c.cs->cset->casedn_str(c.cs, s.data());
    // c_str() reads only up to the first NUL. The dotless-i row therefore requires the in-place
    // form to write a terminator after the single "I" byte it leaves behind.
    EXPECT_EQ(std::string(s.c_str()), c.out);
    EXPECT_EQ(n, c.out.size());
    char dst[32];
    std::string src = c.in;
    // The copying forms take the source length and the destination capacity instead, and must
    // produce the same text as the in-place forms.
    n = c.up ? c.cs->cset->caseup(c.cs, src.data(), src.size(), dst, sizeof dst)
             : c.cs->cset->casedn(c.cs, src.data(), src.size(), dst, sizeof dst);
    EXPECT_EQ(std::string(dst, n), c.out);
  }
}

// The Turkish i and dotless i change length under their mapping: in place
// the text may not grow, so the character is kept; with room it is mapped.
TEST(Utf8Case, InPlaceMappingNeverGrowsTheText) {
  // The named descriptor is copied so the test works on its own instance; the assertion below pins
  // the Turkish case table.
  charset_info turkish = *named("utf8_turkish_ci");
  ASSERT_EQ(turkish.caseinfo, nv_unicase_turkish);
  std::string s = "istanbul";
  // Upper-case i is the two-byte U+0130, which would grow the text in place. So "istanbul" keeps
  // its i, the remaining letters are mapped, and the length stays 8.
  size_t n = turkish.cset->caseup_str(&turkish, s.data());
  EXPECT_EQ(std::string(s.c_str()), "iSTANBUL");
  EXPECT_EQ(n, 8u);
  std::string t = "Iii";
  // Source and destination are the same buffer with capacity equal to the length. No extra room is
  // available, so each i stays as it is.
  n = turkish.cset->caseup(&turkish, t.data(), t.size(), t.data(), t.size());
  EXPECT_EQ(std::string(t.data(), n), "Iii");

  char dst[16];
  std::string src = "istanbul";
  // With 16 bytes of room the i does map, to C4 B0, making the result 9 bytes.
  n = turkish.cset->caseup(&turkish, src.data(), src.size(), dst, sizeof dst);
  EXPECT_EQ(std::string(dst, n), "\xC4\xB0STANBUL");
  src = "I";
  n = turkish.cset->casedn(&turkish, src.data(), src.size(), dst, sizeof dst);
  EXPECT_EQ(std::string(dst, n), "\xC4\xB1");
  // The next character does not fit: stop before it.
  src = "ai";
  // Room 2 takes "A" (1 byte), then U+0130 needs 2 bytes with only 1 left, so the call stops and
  // returns 1.
  n = turkish.cset->caseup(&turkish, src.data(), src.size(), dst, 2);
  EXPECT_EQ(std::string(dst, n), "A");
}

TEST(Utf8GeneralCi, Comparisons) {
  struct Case {
    const charset_info *cs;
    std::string a, b;
    int coll;  // sign of strnncoll
    int sp;    // sign of strnncollsp
  } cases[] = {
      {utf8, "a", "A", 0, 0},
      {utf8, "a", "\xC3\xA1", 0, 0},           // a with acute
      {utf8, "s", "\xC3\x9F", 0, 0},           // sharp s sorts as s
      {utf8, "\xC3\x86", "Z", 1, 1},           // AE ligature after Z
      {utf8, "abc", "abc   ", -1, 0},
      {utf8, "abc", "abc\t", -1, 1},
      {utf8, "abd", "abc", 1, 1},
      {utf8, "ab\xFF" "a", "ab\xFE" "z", 1, 1},  // bytewise from the bad byte on
      {utf8, "ab\xC3", "ab\xC3\xA9", -1, -1},
      {utf8mb4, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0, 0},
      {named("utf8mb4_bin"), "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1, -1},
      {named("utf8_bin"), "a", "A", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    // With the last argument false, trailing spaces count. "abc" is therefore less than "abc   ",
    // while strnncollsp below treats them as equal.
    EXPECT_EQ(sign(c.cs->coll->strnncoll(c.cs, u(c.a), c.a.size(), u(c.b), c.b.size(), false)),
              c.coll);
    // strnncollsp pads the shorter side with spaces. Against "abc\t" the pad space (0x20) meets
    // the tab (0x09), so "abc" compares greater and gives 1.
    EXPECT_EQ(sign(c.cs->coll->strnncollsp(c.cs, u(c.a), c.a.size(), u(c.b), c.b.size())), c.sp);
    // Swapping the arguments must flip the sign; this checks that padding is applied
    // symmetrically.
    EXPECT_EQ(sign(c.cs->coll->strnncollsp(c.cs, u(c.b), c.b.size(), u(c.a), c.a.size())), -c.sp);
  }
  // With the flag true, "abcd" equals "ABC" because the second string matches its start. The
  // shorter "ab" still sorts below "ABC".
  EXPECT_EQ(utf8->coll->strnncoll(utf8, u("abcd"), 4, u("ABC"), 3, true), 0);
  EXPECT_LT(utf8->coll->strnncoll(utf8, u("ab"), 2, u("ABC"), 3, true), 0);
}

TEST(Utf8GeneralCi, CaseInsensitiveStringCompare) {
  EXPECT_EQ(utf8->coll->strcasecmp(utf8, "Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"), 0);
  EXPECT_EQ(utf8->coll->strcasecmp(utf8, "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
  EXPECT_LT(utf8->coll->strcasecmp(utf8, "abc", "abd"), 0);
  EXPECT_GT(utf8->coll->strcasecmp(utf8, "abc", "ab"), 0);
  // The bytes 0xFF and 0xFE cannot be decoded, yet the strings still compare unequal.
  EXPECT_NE(utf8->coll->strcasecmp(utf8, "a\xFF", "a\xFE"), 0);
  EXPECT_EQ(utf8mb4->coll->strcasecmp(utf8mb4, "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"), 0);
}

TEST(Utf8GeneralCi, KeysEqualUnderTheCollationHashAlike) {
  auto hash = [](const charset_info *cs, const std::string &s) {
    // Both hash accumulators start from fixed seeds, and only the first one is compared.
    uint64_t n1 = 1, n2 = 4;
    cs->coll->hash_sort(cs, u(s), s.size(), &n1, &n2);
    return n1;
  };
  EXPECT_EQ(hash(utf8, "Stra\xC3\x9F" "e"), hash(utf8, "strase"));
  // Trailing spaces are dropped and é weighs as E, so "café  " hashes like "CAFE". The bin rows
  // show that case matters there but trailing spaces are still ignored.
  EXPECT_EQ(hash(utf8, "caf\xC3\xA9  "), hash(utf8, "CAFE"));
  EXPECT_NE(hash(utf8, "cafe"), hash(utf8, "cafF"));
  EXPECT_EQ(hash(utf8mb4, "\xF0\x9F\x98\x80"), hash(utf8mb4, "\xF0\x9F\x98\x81"));
  const charset_info *bin = named("utf8mb4_bin");
  EXPECT_NE(hash(bin, "a"), hash(bin, "A"));
  EXPECT_EQ(hash(bin, "a  "), hash(bin, "a"));
}

TEST(Utf8SortKeys, WeightsPaddingAndBinaryCodePoints) {
  uint8_t key[16];
  // Each weight takes two big-endian bytes. Here a becomes 00 41 and é becomes 00 45, giving 4
  // bytes for two characters.
  size_t n = utf8->coll->strnxfrm(utf8, key, sizeof key, 8, u("a\xC3\xA9"), 3, 0);
  EXPECT_EQ(std::string((char *)key, n), std::string("\x00" "A" "\x00" "E", 4));
  // Room 8 and 4 weights: one character plus three space weights (00 20) fill all 8 bytes.
  n = utf8->coll->strnxfrm(utf8, key, 8, 4, u("a"), 1, NV_STRXFRM_PAD_WITH_SPACE);
  EXPECT_EQ(std::string((char *)key, n), std::string("\x00" "A" "\x00 \x00 \x00 ", 8));
  // Only 1 weight is requested, but padding to the full length of 7 adds space weights; the last
  // one is cut to its first byte.
  n = utf8->coll->strnxfrm(utf8, key, 7, 1, u("a"), 1, NV_STRXFRM_PAD_TO_MAXLEN);
  EXPECT_EQ(std::string((char *)key, n), std::string("\x00" "A" "\x00 \x00 \x00", 7));
  const charset_info *bin = named("utf8_bin");
  // The bin collation weighs by code point, so é gives 00 E9 instead of the weight of E.
  n = bin->coll->strnxfrm(bin, key, sizeof key, 8, u("a\xC3\xA9"), 3, 0);
  EXPECT_EQ(std::string((char *)key, n), std::string("\x00" "a" "\x00\xE9", 4));
  // Room 3 holds the FF FD weight of the supplementary character and only the high byte of b's
  // weight 00 42.
  n = utf8mb4->coll->strnxfrm(utf8mb4, key, 3, 8, u("\xF0\x9F\x98\x80" "b"), 5, 0);
  EXPECT_EQ(std::string((char *)key, n), std::string("\xFF\xFD\x00", 3));
  // A binary key holds a code point's low 16 bits: U+1F600 and U+F600 share one.
  const charset_info *mb4_bin = named("utf8mb4_bin");
  for (const char *text : {"\xF0\x9F\x98\x80", "\xEF\x98\x80"}) {
    n = mb4_bin->coll->strnxfrm(mb4_bin, key, sizeof key, 8, u(text), strlen(text), 0);
    // 0x1F600 & 0xFFFF is 0xF600, the same as U+F600, so both texts give the key F6 00.
    EXPECT_EQ(std::string((char *)key, n), std::string("\xF6\x00", 2));
  }
  // A 3-byte utf8 character or a 4-byte utf8mb4 character each needs one 2-byte weight.
  EXPECT_EQ(utf8->coll->strnxfrmlen(utf8, 3), 2u);
  EXPECT_EQ(utf8mb4->coll->strnxfrmlen(utf8mb4, 4), 2u);
}

TEST(Utf8Like, WildcardsEscapesAndCaseFolding) {
  struct Case {
    const charset_info *cs;
    std::string str, pattern;
    int result;
  } cases[] = {
      {utf8, "", "", 0},
      {utf8, "a", "", 1},
      {utf8, "abc", "a_c", 0},
      {utf8, "ABC", "a%", 0},
      {utf8, "\xC3\xA9t\xC3\xA9", "E_E", 0},   // accents fold
      {utf8, "a\xC3\xA9", "a_", 0},            // _ is one character, not one byte
      {utf8, "abcb", "%b", 0},
      {utf8, "abc", "%x", -1},
      {utf8, "", "_", 1},
      {utf8, "a", "a%_", -1},
      {utf8, "a%", "a\\%", 0},
      {utf8, "ab", "a\\%", 1},
      {utf8, "abc", "ab", 1},
      {utf8, "a\xFF", "a_", 1},               // undecodable text
      {named("utf8_bin"), "ABC", "a%", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.str + " LIKE " + c.pattern);
    // Results in the table: 0 is a match and 1 is a mismatch. -1 appears only in the rows where
    // text is still required after a % that the rest of the string cannot supply.
    EXPECT_EQ(c.cs->coll->wildcmp(c.cs, c.str.data(), c.str.data() + c.str.size(),
                                  c.pattern.data(), c.pattern.data() + c.pattern.size(), '\\',
                                  '_', '%'),
              c.result);
  }
  // Without a case table the code points themselves compare.
  std::string s = "ABC", p = "a%";
  // With the case table argument null, 'A' (0x41) and 'a' (0x61) differ, so the text does not
  // match and the result is 1.
  EXPECT_EQ(nv_wildcmp_unicode(utf8, s.data(), s.data() + 3, p.data(), p.data() + 2, '\\', '_',
                               '%', nullptr),
            1);
}

TEST(UnicodeTables, CaseClassAndWidthLayout) {
  // Case entries are indexed by the high byte of the code point (page) and then the low byte; ж
  // (U+0436) is therefore at [0x04][0x36].
  EXPECT_EQ(nv_unicase_default[0][0x49].tolower, 0x69u);
  EXPECT_EQ(nv_unicase_default[0][0x69].toupper, 0x49u);
  EXPECT_EQ(nv_unicase_turkish[0][0x49].tolower, 0x131u);
  EXPECT_EQ(nv_unicase_turkish[0][0x69].toupper, 0x130u);
  EXPECT_EQ(nv_unicase_default[0][0xE9].sort, uint32_t('E'));
  EXPECT_EQ(nv_unicase_default[0][0xDF].sort, uint32_t('S'));
  EXPECT_EQ(nv_unicase_default[0][0xC6].sort, 0xC6u);
  EXPECT_EQ(nv_unicase_default[0x04][0x36].toupper, 0x416u);  // ж
  // Pages with no case entries are null pointers, so lookups must check the page before indexing
  // it.
  for (unsigned p : {0x06u, 0x20u, 0x4Eu, 0xFEu}) EXPECT_EQ(nv_unicase_default[p], nullptr) << p;

  unsigned arrays = 0;
  // A page either has its own ctype array or relies on a single pctype value for the whole page;
  // exactly 60 pages have arrays.
  for (const nv_uni_ctype_page &p : nv_uni_ctype) arrays += p.ctype != nullptr;
  EXPECT_EQ(arrays, 60u);
  const uint8_t *p0 = nv_uni_ctype[0].ctype;
  EXPECT_EQ(p0[uint8_t{'\t'}], 0x20);
  EXPECT_EQ(p0[uint8_t{' '}], 0x08);
  EXPECT_EQ(p0[uint8_t{'7'}], 0x04);
  EXPECT_EQ(p0[uint8_t{'!'}], 0x10);
  EXPECT_EQ(p0[uint8_t{'Q'}], 0x81);
  EXPECT_EQ(p0[uint8_t{'q'}], 0x82);
  EXPECT_EQ(nv_uni_ctype[0x4E].pctype, 3);
  EXPECT_EQ(nv_uni_ctype[0xA0].pctype, 2);
  EXPECT_EQ(nv_uni_ctype[0x22].pctype, 16);
  EXPECT_EQ(nv_uni_ctype[0x08].pctype, 0);

  EXPECT_EQ(utr11_data[0x4E].p, 1);
  EXPECT_EQ(utr11_data[0x4E].page, nullptr);
  // Page 0x11 has per-character entries that differ (1 at 0x00, 0 at 0x60). Page 0x4E instead has
  // a null page and a uniform p.
  ASSERT_NE(utr11_data[0x11].page, nullptr);
  EXPECT_EQ(utr11_data[0x11].page[0x00], 1);
  EXPECT_EQ(utr11_data[0x11].page[0x60], 0);
  EXPECT_EQ(utr11_data[0xFF].page[0x01], 1);
  EXPECT_EQ(utr11_data[0xFF].page[0x61], 0);
  EXPECT_EQ(utr11_data[0x00].p, 0);
}

TEST(Utf8ByteTables, DescriptorsCarryTheUtf8ByteTables) {
  for (const char *name : {"utf8_general_ci", "utf8_bin", "utf8mb4_general_ci", "filename",
                           "utf8_unicode_ci"}) {
    const charset_info *cs = named(name);
    ASSERT_NE(cs, nullptr) << name;
    // All five descriptors, including filename and utf8_unicode_ci, point at the same byte tables.
    EXPECT_EQ(cs->ctype, ctype_utf8) << name;
    EXPECT_EQ(cs->to_upper, to_upper_utf8) << name;
  }
  EXPECT_EQ(utf8->sort_order, to_upper_utf8);
  EXPECT_EQ(named("utf8_bin")->sort_order, nullptr);
  // ctype_utf8 is read at 1 plus the byte value.
  EXPECT_EQ(ctype_utf8[1 + '\t'], 0x28);
  EXPECT_EQ(ctype_utf8[1 + ' '], 0x48);
  EXPECT_EQ(ctype_utf8[1 + 'B'], 0x81);
  EXPECT_EQ(ctype_utf8[1 + 'g'], 0x02);
  EXPECT_EQ(ctype_utf8[1 + 0x80], 0x03);
  EXPECT_EQ(ctype_utf8[1 + 0xFF], 0x00);
  // A lead byte such as 0xC9 is left unchanged by the byte-wise lower-case table.
  EXPECT_EQ(to_lower_utf8[0xC9], 0xC9);
}

// ------------------------------------------------------------- filename

const charset_info *filename() { return named("filename"); }

TEST(Filename, EncodesCodePointsAsTheirEscapes) {
  struct Case {
    nv_wc_t wc;
    const char *out;
  } cases[] = {
      {'a', "a"},          {'_', "_"},           {0x20, "@0020"},     {0x2F, "@002f"},
      {0x00C0, "@0G"},     {0x00C1, "@0H"},      {0x00E0, "@0g"},     {0x0100, "@1S"},
      {0x0101, "@1s"},     {0x0391, "@6L"},      {0x03B1, "@6l"},     {0x0410, "@G0"},
      {0x0430, "@g0"},     {0x1E00, "@Gl"},      {0x1E01, "@gl"},     {0x2160, "@G9"},
      {0x2170, "@g9"},     {0x24B6, "@@A"},      {0x24D0, "@@a"},     {0xFF21, "@A@"},
      {0xFF41, "@A`"},     {0x4E00, "@4e00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wc);
    uint8_t out[8];
    // Listed characters become "@" plus two characters, each 0x30 plus a digit in base 80 of the
    // table code. U+00C0 ("@0G") therefore has code 0*80 + (0x47-0x30) = 23. Unlisted ones become
    // "@" plus four lowercase hex digits.
    int n = nv_wc_mb_filename(filename(), c.wc, out, out + sizeof out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string((char *)out, n), c.out);
    nv_wc_t back = 0;
    // The escape must decode back to the same code point with all of its bytes consumed.
    EXPECT_EQ(nv_mb_wc_filename(filename(), &back, out, out + n), n);
    EXPECT_EQ(back, c.wc);
  }
  uint8_t out[8];
  // Beyond 16 bits an escape would name another character: not encodable.
  EXPECT_EQ(nv_wc_mb_filename(filename(), 0x1F600, out, out + sizeof out), 0);
  EXPECT_EQ(nv_wc_mb_filename(filename(), 'a', out, out), -101);
  // "@0G" needs 3 bytes and room is 2, giving -103; the next line needs 5 bytes for "@0020" with
  // room 4, giving -105.
  EXPECT_EQ(nv_wc_mb_filename(filename(), 0xC0, out, out + 2), -103);
  EXPECT_EQ(nv_wc_mb_filename(filename(), 0x20, out, out + 4), -105);
}

TEST(Filename, DecoderResults) {
  struct Case {
    std::string in;
    int result;
    nv_wc_t wc;
  } cases[] = {
      {"", -101, 0},       {"a", 1, 'a'},        {"\x80", 0, 0},       {"-", 0, 0},
      {"@", -103, 0},      {"@0", -103, 0},      {"@0G", 3, 0xC0},     {"@@@", 3, 0},
      {"@00", -105, 0},    {"@002", -105, 0},    {"@0020", 5, 0x20},   {"@00e9", 5, 0xE9},
      {"@00E9", 0, 0},     {"@zz12", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    nv_wc_t wc = 0;
    EXPECT_EQ(nv_mb_wc_filename(filename(), &wc, u(c.in), u(c.in) + c.in.size()), c.result);
    if (c.result > 0) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

// Every code of the tables decodes to its code point and back, the counts
// per range are the fixed ones, and no code shadows a hexadecimal escape.
TEST(Filename, CodeTablesAreConsistent) {
  struct Range {
    const uint16_t *codes;
    // size is how many code points each table spans from first; used is how many of them carry a
    // nonzero code.
    unsigned first, size, used;
  } ranges[] = {
      {filename_uni2code_00C0, 0x00C0, 0x0600 - 0x00C0, 912},
      {filename_uni2code_1E00, 0x1E00, 0x200, 462},
      {filename_uni2code_2160, 0x2160, 0x20, 32},
      {filename_uni2code_24B0, 0x24B0, 0x40, 52},
      {filename_uni2code_FF20, 0xFF20, 0x40, 52},
  };
  unsigned total = 0;
  for (const Range &r : ranges) {
    unsigned used = 0;
    for (unsigned i = 0; i < r.size; i++) {
      unsigned k = r.codes[i];
      if (!k) continue;
      used++;
      ASSERT_LT(k, NV_FILENAME_CODES);
      // Each code must map back to exactly the code point that produced it, so codes are distinct
      // across all ranges.
      EXPECT_EQ(filename_touni[k], r.first + i);
    }
    EXPECT_EQ(used, r.used) << std::hex << r.first;
    total += used;
  }
  unsigned filled = 0;
  auto hexdigit = [](unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (unsigned k = 0; k < NV_FILENAME_CODES; k++) {
    if (!filename_touni[k]) continue;
    filled++;
    // A code whose two characters were both lowercase hex digits would read as the start of a hex
    // escape, so no filled code may look like one.
    EXPECT_FALSE(hexdigit(0x30 + k / 80) && hexdigit(0x30 + k % 80)) << k;
  }
  // Codes are distinct, so this equality means every filled entry of filename_touni is reached
  // from some range.
  EXPECT_EQ(filled, total);
  EXPECT_EQ(filename_touni[16 * 80 + 16], 0);
}

TEST(Filename, RoundTripsTextThroughTheSet) {
  const charset_info *cs = filename();
  std::string text = "a b\xC3\x80\xD0\x96z";  // "a b", U+00C0, U+0416, "z"
  const uint8_t *p = u(text), *e = p + text.size();
  std::string encoded;
  while (p < e) {
    nv_wc_t wc;
    // The text is decoded from utf8 one character at a time, and each code point is re-encoded in
    // the filename set. Space becomes @0020, U+00C0 becomes @0G and U+0416 becomes @M0.
    int n = nv_mb_wc_utf8mb3(utf8, &wc, p, e);
    ASSERT_GT(n, 0);
    p += n;
    uint8_t out[5];
    int w = cs->cset->wc_mb(cs, wc, out, out + 5);
    ASSERT_GT(w, 0);
    encoded.append((char *)out, w);
  }
  EXPECT_EQ(encoded, "a@0020b@0G@M0z");
  std::string decoded;
  p = u(encoded);
  e = p + encoded.size();
  while (p < e) {
    nv_wc_t wc;
    int n = cs->cset->mb_wc(cs, &wc, p, e);
    ASSERT_GT(n, 0);
    p += n;
    uint8_t out[3];
    // Every character here is within U+FFFF, so 3 bytes of room always suffice for the utf8
    // encoding back.
    decoded.append((char *)out, nv_wc_mb_utf8mb3(utf8, wc, out, out + 3));
  }
  EXPECT_EQ(decoded, text);
}

}  // namespace
