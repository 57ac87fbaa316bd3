// latin2_czech_cs, cp1250_czech_cs, tis620_thai_ci and the tis620 set:
// comparisons, sort keys, LIKE ranges, decoding and encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::u;
using charset_test::sign;



// Reports a missing collation by name; callers still assert that the pointer is not null.
const charset_info *cs_named(const char *name) {
  const charset_info *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

// Returns only the sign; strnncoll runs without its prefix flag.
int coll(const charset_info *cs, const std::string &a, const std::string &b, bool sp) {
  return sign(sp ? cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size())
                 : cs->coll->strnncoll(cs, u(a), a.size(), u(b), b.size(), false));
}

std::string key(const charset_info *cs, const std::string &s, unsigned nweights, unsigned flags,
                size_t room) {
  // Filled with 0x55 so bytes past what strnxfrm reports are cut off by the resize and never
  // compared.
  std::string out(room, '\x55');
  size_t n = cs->coll->strnxfrm(cs, reinterpret_cast<uint8_t *>(out.data()), room, nweights,
                                u(s), s.size(), flags);
  EXPECT_LE(n, room);
  out.resize(n);
  return out;
}

// A key built for the whole string with the room its strnxfrmlen promises.
std::string full_key(const charset_info *cs, const std::string &s) {
  // Uses as many weights as the text has bytes and no flags.
  return key(cs, s, static_cast<unsigned>(s.size()), 0, cs->coll->strnxfrmlen(cs, s.size()));
}

uint64_t hash(const charset_info *cs, const std::string &s) {
  // Fixed seeds so equal inputs give equal results; only nr1 is compared.
  uint64_t nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, u(s), s.size(), &nr1, &nr2);
  return nr1;
}

TEST(CzechThaiCollations, AreRegisteredAndReady) {
  struct {
    const char *name;
    unsigned id;
    const charset_handler *cset;
    const collation_handler *coll;
  } cases[] = {
      {"latin2_czech_cs", 2, &nv_charset_8bit_handler, &nv_collation_latin2_czech_ci_handler},
      {"cp1250_czech_cs", 34, &nv_charset_8bit_handler, &nv_collation_czech_ci_handler},
      {"tis620_thai_ci", 18, &nv_charset_tis620_handler, &nv_collation_tis620_ci_handler},
      {"tis620_bin", 89, &nv_charset_tis620_handler, &nv_collation_8bit_bin_handler},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const charset_info *cs = cs_named(c.name);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->number, c.id);
    EXPECT_TRUE(nv_cs_state(cs) & CS_READY);
    EXPECT_EQ(cs->cset, c.cset);
    EXPECT_EQ(cs->coll, c.coll);
    if (cs->coll->hash_sort == nv_hash_sort_simple) {
      EXPECT_NE(cs->sort_order, nullptr);  // hashing and substring search read it
    }
  }
  // tis620 has 18 as its primary collation and 89 as its binary one.
  EXPECT_EQ(get_charset_by_csname("tis620", CS_PRIMARY, 0)->number, 18u);
  EXPECT_EQ(get_charset_by_csname("tis620", CS_BINARY, 0)->number, 89u);
}

struct CollCase {
  const char *collation;
  std::string a, b;
  // Expected signs for strnncoll and for strnncollsp, with the first string on the left.
  int strnncoll, strnncollsp;
};

// Each case runs both ways round; equal strings must hash alike, and the
// sort keys must order the strings as strnncoll does.
TEST(CzechThaiCollations, CompareCases) {
  const CollCase cases[] = {
      // latin2_czech_cs: "ch" is a letter between "h" and "i"
      {"latin2_czech_cs", "hz", "ch", -1, -1},
      {"latin2_czech_cs", "ch", "ia", -1, -1},
      {"latin2_czech_cs", "cz", "ch", -1, -1},
      {"latin2_czech_cs", "cH", "ch", -1, -1},       // "cH" is no unit: c then H
      {"latin2_czech_cs", "cz", "\xE8""a", -1, -1},  // č after every c
      {"latin2_czech_cs", "ch", "Ch", -1, -1},       // case of a unit
      {"latin2_czech_cs", "Ch", "CH", -1, -1},
      {"latin2_czech_cs", "a", "A", -1, -1},         // case only in the third pass
      {"latin2_czech_cs", "A", "\xE1", -1, -1},      // accent before case
      {"latin2_czech_cs", "\xE1""a", "ab", -1, -1},  // accent after letters
      {"latin2_czech_cs", "ab", "ab ", -1, 0},       // trailing space
      {"latin2_czech_cs", "a\t", "a", 1, -1},        // tab weighs less than space
      {"latin2_czech_cs", "a\x01""b", "ab", -1, -1}, // ignored but by the last pass
      {"latin2_czech_cs", "", "", 0, 0},
      {"latin2_czech_cs", "", " ", -1, 0},
      // cp1250_czech_cs
      {"cp1250_czech_cs", "hz", "ch", -1, -1},
      {"cp1250_czech_cs", "ch", "ia", -1, -1},
      {"cp1250_czech_cs", "cz", "\xE8""a", -1, -1},  // č after every c
      {"cp1250_czech_cs", "CH", "ch", -1, -1},       // equal letters, case decides
      {"cp1250_czech_cs", "CH", "Ch", -1, -1},
      {"cp1250_czech_cs", "A", "a", -1, -1},         // upper before lower
      {"cp1250_czech_cs", "a", "\xE1", -1, -1},
      {"cp1250_czech_cs", "\xE1""a", "ab", -1, -1},
      {"cp1250_czech_cs", "ab", "ab ", -1, 0},
      {"cp1250_czech_cs", "a\xA0", "a", 1, 1},       // no-break space is no space
      {"cp1250_czech_cs", "a\x01", "a", 1, -1},
      {"cp1250_czech_cs", "", "", 0, 0},
      // tis620_thai_ci
      {"tis620_thai_ci", "ABC", "abc", 0, 0},
      {"tis620_thai_ci", "\xE0\xA1", "\xA2", -1, -1},          // เก sorts by ก
      {"tis620_thai_ci", "\xA1\xE8\xA1", "\xA1\xA2", -1, -1},  // tone mark after letters
      {"tis620_thai_ci", "\xA1\xE8", "\xA1", 1, 1},
      {"tis620_thai_ci", "\xA1\xE8\xA1\xE9", "\xA1\xE9\xA1\xE9", -1, -1},  // every mark counts
      {"tis620_thai_ci", "\xA1\xE9\xA1\xE8", "\xA1\xE8\xA1\xE9", 1, 1},
      {"tis620_thai_ci", "abc", "abc  ", -1, 0},
      {"tis620_thai_ci", "ab\t", "ab", 1, -1},
      {"tis620_thai_ci", std::string("a\0bx", 4), std::string("a\0cx", 4), 0, -1},  // NUL ends
      {"tis620_bin", "a", "A", 1, 1},
  };
  for (const CollCase &c : cases) {
    const charset_info *cs = cs_named(c.collation);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(std::string(c.collation) + " " + testing::PrintToString(c.a) + " vs " +
                 testing::PrintToString(c.b));
    EXPECT_EQ(coll(cs, c.a, c.b, false), c.strnncoll);
    EXPECT_EQ(coll(cs, c.a, c.b, true), c.strnncollsp);
    // Swapping the arguments must flip each sign.
    EXPECT_EQ(coll(cs, c.b, c.a, false), -c.strnncoll);
    EXPECT_EQ(coll(cs, c.b, c.a, true), -c.strnncollsp);
    if (!c.strnncollsp) {
      // Only pairs that strnncollsp finds equal must hash alike; "ab" and "ab " are such a pair.
      EXPECT_EQ(hash(cs, c.a), hash(cs, c.b));
    }
    if (c.a.find('\0') == std::string::npos) {
      // Keys keep trailing spaces, so their order is checked against strnncoll and not
      // strnncollsp: "ab" against "ab " gives -1.
      EXPECT_EQ(sign(full_key(cs, c.a).compare(full_key(cs, c.b))), c.strnncoll);
    }
  }
}

TEST(CzechThaiCollations, PrefixFlagMakesALongerTextEqual) {
  for (const char *name : {"latin2_czech_cs", "cp1250_czech_cs", "tis620_thai_ci"}) {
    const charset_info *cs = cs_named(name);
    std::string a = "abcd", b = "ab";
    // With the prefix flag, "abcd" equals "ab" because "ab" is a prefix of it; the other way round
    // stays below.
    EXPECT_EQ(cs->coll->strnncoll(cs, u(a), 4, u(b), 2, true), 0) << name;
    EXPECT_LT(cs->coll->strnncoll(cs, u(b), 2, u(a), 4, true), 0) << name;
  }
}

struct KeyCase {
  const char *collation;
  std::string source;
  unsigned nweights, flags;
  size_t room;
  std::string key;
};

TEST(CzechThaiCollations, SortKeys) {
  const KeyCase cases[] = {
      // latin2_czech_cs: the four passes, each ended by a separator
      {"latin2_czech_cs", "a", 1, 0, 8, std::string("\x82\x01\x20\x01\x03\x01\x61\x00", 8)},
      {"latin2_czech_cs", "ch", 2, 0, 12, std::string("\x8B\x01\x20\x01\x03\x01\x63\x00", 8)},
      {"latin2_czech_cs", "a", 1, 0x01, 8, "\x82\x01"},  // first level only
      {"latin2_czech_cs", "a\x01", 2, 0x01, 12, "\x82\x01"},
      {"latin2_czech_cs", "ab", 2, 0, 3, "\x82\x83\x01"},  // room runs out
      {"latin2_czech_cs", "", 0, 0, 4, std::string("\x01\x01\x01\x00", 4)},
      {"latin2_czech_cs", "a", 3, 0x40, 16,
       std::string("\x82\x47\x47\x01\x20\x20\x20\x01\x03\x03\x03\x01\x61\x20\x20\x00", 16)},
      {"latin2_czech_cs", "a", 1, 0x80, 10, std::string("\x82\x01\x20\x01\x03\x01\x61\x00\0\0", 10)},
      {"latin2_czech_cs", "a", 1, 0x01 | 0x100, 8, "\x7D\x01"},  // descending
      // cp1250_czech_cs: two passes, no separator
      {"cp1250_czech_cs", "a", 1, 0, 2, "\xA4\x02"},
      {"cp1250_czech_cs", "Ch", 2, 0, 4, "\xAD\x02"},
      {"cp1250_czech_cs", "a", 3, 0x40, 6, "\xA4\x82\x82\x02\x01\x01"},
      {"cp1250_czech_cs", "ab", 2, 0x02, 4, "\x02\x02"},
      {"cp1250_czech_cs", "a", 1, 0x80, 4, std::string("\xA4\x02\0\0", 4)},
      // tis620_thai_ci: the sortable form, the same length as the text
      {"tis620_thai_ci", "\xE0\xA1", 2, 0, 2, "\xA1\xE0"},  // leading vowel behind
      {"tis620_thai_ci", "\xA1\xE8", 2, 0, 2, "\xA1\xF3"},  // tone mark to the end
      {"tis620_thai_ci", "\xA1\xE8\xA1\xE9", 4, 0, 4, "\xA1\xA1\xF3\xEC"},
      {"tis620_thai_ci", "AbC", 3, 0, 3, "abc"},
      {"tis620_thai_ci", std::string("a\0b", 3), 3, 0, 3, "a"},  // a NUL ends the text,
      {"tis620_thai_ci", std::string("a\0c", 3), 3, 0, 3, "a"},  // so both share one key
      {"tis620_thai_ci", "ab", 4, 0x40, 8, "ab  "},
      {"tis620_thai_ci", "ab", 2, 0x80, 5, "ab   "},
      {"tis620_thai_ci", "abc", 2, 0, 8, "ab"},
      {"tis620_thai_ci", "", 2, 0x40, 2, "  "},
  };
  for (const KeyCase &c : cases) {
    const charset_info *cs = cs_named(c.collation);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(std::string(c.collation) + " " + testing::PrintToString(c.source) + " flags " +
                 std::to_string(c.flags));
    EXPECT_EQ(key(cs, c.source, c.nweights, c.flags, c.room), c.key);
  }
  const charset_info *czech = cs_named("latin2_czech_cs");
  EXPECT_EQ(czech->coll->strnxfrmlen(czech, 1), 8u);
  // Four bytes per character plus the four separators: 4 × 10 + 4 = 44, and 4 × 1 + 4 = 8.
  EXPECT_EQ(czech->coll->strnxfrmlen(czech, 10), 44u);
  const charset_info *cp = cs_named("cp1250_czech_cs");
  // cp1250 needs two bytes per character and tis620 four.
  EXPECT_EQ(cp->coll->strnxfrmlen(cp, 10), 20u);
  const charset_info *thai = cs_named("tis620_thai_ci");
  EXPECT_EQ(thai->coll->strnxfrmlen(thai, 10), 40u);
}

struct RangeCase {
  const char *collation;
  std::string pattern;
  size_t room;
  std::string min, max;
  size_t min_length;
  bool result;
};

TEST(CzechThaiCollations, LikeRanges) {
  const RangeCase cases[] = {
      {"latin2_czech_cs", "ab%", 5, std::string("ab\0\0\0", 5), "ab\xAE\xAE\xAE", 5, false},
      {"latin2_czech_cs", "c%", 3, std::string(3, '\0'), "\xAE\xAE\xAE", 3, false},  // may be "ch"
      {"latin2_czech_cs", "a\\%b_", 5, std::string("a%b\0\0", 5), "a%b\xAE\xAE", 5, false},
      {"latin2_czech_cs", "a\x01""b%", 4, std::string("ab\0\0", 4), "ab\xAE\xAE", 4, false},
      {"latin2_czech_cs", "abdefg", 3, "abd", "abd", 3, false},
      {"cp1250_czech_cs", "c%", 3, "c  ", "i\xFF\xFF", 3, false},
      {"cp1250_czech_cs", "ab%", 4, "ab  ", "ab\xFF\xFF", 4, false},
      {"cp1250_czech_cs", "a\\%%", 3, "a% ", "a%\xFF", 3, false},
      {"cp1250_czech_cs", "%", 2, "  ", "\xFF\xFF", 2, true},
      {"cp1250_czech_cs", " _", 2, "  ", " \xFF", 2, true},
  };
  for (const RangeCase &c : cases) {
    const charset_info *cs = cs_named(c.collation);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(std::string(c.collation) + " " + c.pattern);
    // Both buffers and both lengths are preset, so every byte and length must be written by
    // like_range.
    std::string min(c.room, '?'), max(c.room, '?');
    size_t min_length = 99, max_length = 99;
    bool r = cs->coll->like_range(cs, c.pattern.data(), c.pattern.size(), '\\', '_', '%', c.room,
                                  min.data(), max.data(), &min_length, &max_length);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(min_length, c.min_length);
    // max_length always equals the room.
    EXPECT_EQ(max_length, c.room);
  }
}

TEST(Tis620Set, DecodesAndEncodes) {
  const charset_info *cs = cs_named("tis620_thai_ci");
  ASSERT_NE(cs, nullptr);
  struct {
    uint8_t byte;
    nv_wc_t wc;
  } decoded[] = {{0x00, 0},       {0x41, 0x41},     {0x9F, 0x9F},     {0xA0, 0xFFFD},
                 {0xA1, 0x0E01},  {0xDA, 0x0E3A},   {0xDB, 0xFFFD},   {0xDE, 0xFFFD},
                 {0xDF, 0x0E3F},  {0xFB, 0x0E5B},   {0xFC, 0xFFFD},   {0xFF, 0xFFFD}};
  for (const auto &d : decoded) {
    nv_wc_t wc = 0x1234;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &d.byte, &d.byte + 1), 1) << int(d.byte);
    EXPECT_EQ(wc, d.wc) << int(d.byte);
  }
  nv_wc_t wc;
  const uint8_t none = 0;
  // An empty input returns CS_NEED_MORE_INPUT.
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &none, &none), CS_NEED_MORE_INPUT);

  struct {
    nv_wc_t wc;
    int result;
    uint8_t byte;
  } encoded[] = {{0x0000, 1, 0x00}, {0x0041, 1, 0x41}, {0x0E01, 1, 0xA1}, {0x0E5B, 1, 0xFB},
                 {0xFFFD, 1, 0xFF}, {0x0E3B, 0, 0},    {0x00A0, 0, 0},    {0x10E01, 0, 0},
                 {0x20AC, 0, 0}};
  for (const auto &e : encoded) {
    uint8_t out = 0x55;
    EXPECT_EQ(cs->cset->wc_mb(cs, e.wc, &out, &out + 1), e.result) << e.wc;
    if (e.result == 1) {
      EXPECT_EQ(out, e.byte) << e.wc;
    }
  }
  uint8_t out;
  // Zero room returns CS_NEED_MORE_INPUT even for an ASCII character.
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x41, &out, &out), CS_NEED_MORE_INPUT);

  // every byte with a character of its own comes back from its code point
  for (unsigned b = 0; b < 256; b++) {
    uint8_t in = static_cast<uint8_t>(b), back = 0;
    ASSERT_EQ(cs->cset->mb_wc(cs, &wc, &in, &in + 1), 1);
    // Bytes decoding to U+FFFD are skipped, since they share one code point.
    if (wc == 0xFFFD) continue;
    EXPECT_EQ(cs->cset->wc_mb(cs, wc, &back, &back + 1), 1) << b;
    EXPECT_EQ(back, b);
  }
}

// Long texts with many marks: the comparisons need no scratch memory, so
// an allocator that fails cannot end the process or change a result, and
// they agree with the sort keys built in place.
TEST(Tis620Collation, LongTextsCompareWithoutScratchMemory) {
  const charset_info *cs = cs_named("tis620_thai_ci");
  ASSERT_NE(cs, nullptr);
  // Static because a lambda converts to a plain function pointer only without captures.
  static bool called;
  called = false;
  void *(*saved)(size_t) = nv_str_malloc;
  nv_str_malloc = [](size_t) -> void * {
    called = true;
    return nullptr;
  };
  std::string syllable = "\xE0\xA1\xE8\xA2";  // เก่ข
  std::vector<std::string> texts;
  for (size_t n : {20u, 40u, 41u, 100u}) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += syllable;
    texts.push_back(s);
    std::string t = s;
    // Offset 4 × (n / 2) + 2 is the tone mark of syllable n / 2: for n = 41, offset 82 gets 0xE9
    // instead of 0xE8.
    t[4 * (n / 2) + 2] = '\xE9';  // one tone mark differs
    texts.push_back(t);
    texts.push_back(s + "A");
    texts.push_back(s + "a  ");
  }
  for (const std::string &a : texts) {
    for (const std::string &b : texts) {
      int expect = sign(full_key(cs, a).compare(full_key(cs, b)));
      EXPECT_EQ(coll(cs, a, b, false), expect) << a.size() << " " << b.size();
      // Only equal lengths are checked with strnncollsp, since trailing spaces that count in keys
      // are ignored there.
      if (a.size() == b.size()) {
        EXPECT_EQ(coll(cs, a, b, true), expect);
      }
    }
  }
  // A trailing "a" and "A" compare equal in this case-insensitive collation.
  EXPECT_EQ(coll(cs, texts[0] + "a", texts[0] + "A", false), 0);
  // Restored before called is checked, so later tests get the real allocator.
  nv_str_malloc = saved;
  EXPECT_FALSE(called);
}

}  // namespace
