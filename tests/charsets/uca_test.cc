// The Unicode Collation Algorithm collations: the default weight table,
// comparisons, sort keys, hashing and LIKE matching in all five Unicode
// sets, the ucs2 scanner's odd lengths, the rule texts and what they build
// (failures included), and LIKE key ranges across a contraction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::sign;
using charset_test::u;
using bytes = std::string;

const char *const kSets[] = {"utf16", "ucs2", "utf32", "utf8", "utf8mb4"};

const charset_info *uca(const std::string &set, const std::string &lang) {
  const charset_info *cs = get_charset_by_name((set + "_" + lang + "_ci").c_str(), 0);
  EXPECT_NE(cs, nullptr) << set << " " << lang;
  return cs;
}

// Code points in a set's encoding; nothing when the set cannot hold one.
std::optional<bytes> enc(const charset_info *cs, std::u32string_view text) {
  bytes out;
  for (char32_t c : text) {
    uint8_t buf[8];
    int n = cs->cset->wc_mb(cs, c, buf, buf + sizeof buf);
    if (n <= 0) return std::nullopt;
    out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

// A heap copy of exactly the given bytes, so the sanitizer build catches a
// read past them.
struct exact {
  std::unique_ptr<uint8_t[]> p;
  size_t n;
  explicit exact(const bytes &s) : p(new uint8_t[s.size() ? s.size() : 1]), n(s.size()) {
    std::memcpy(p.get(), s.data(), s.size());
  }
  const uint8_t *b() const { return p.get(); }
  const char *c() const { return reinterpret_cast<const char *>(p.get()); }
};

// The weights of a text, read back from its sort key.
std::vector<uint16_t> weights(const charset_info *cs, const bytes &text) {
  exact in(text);
  uint8_t key[256];
  size_t n = cs->coll->strnxfrm(cs, key, sizeof key, 128, in.b(), in.n, 0);
  std::vector<uint16_t> w;
  for (size_t i = 0; i + 1 < n; i += 2)
    w.push_back(static_cast<uint16_t>(key[i] << 8 | key[i + 1]));
  return w;
}

std::vector<uint16_t> weights(const charset_info *cs, std::u32string_view text) {
  auto t = enc(cs, text);
  EXPECT_TRUE(t.has_value());
  return t ? weights(cs, *t) : std::vector<uint16_t>{};
}

// ------------------------------------------------------- the default table

TEST(UcaTable, TellingValuesAndPageLengths) {
  const struct {
    unsigned cp;
    std::vector<uint16_t> row;
  } telling[] = {
      {0x0009, {0x0201}}, {0x000A, {0x0202}}, {0x0020, {0x0209}}, {'-', {0x0221}},
      {'0', {0x0E29}},    {'9', {0x0E32}},    {'a', {0x0E33}},    {'A', {0x0E33}},
      {0x00E1, {0x0E33}}, {0x00C1, {0x0E33}}, {'b', {0x0E4A}},    {'B', {0x0E4A}},
      {0x00F1, {0x0F64}}, {0x00D1, {0x0F64}}, {0x00DF, {0x0FEA, 0x0FEA}},
      {0xFFFD, {0x0DC6}}, {0x0000, {}},
  };
  for (const auto &t : telling) {
    SCOPED_TRACE(testing::Message() << std::hex << t.cp);
    const unsigned length = uca_length[t.cp >> 8];
    const uint16_t *row = uca_weight[t.cp >> 8] + (t.cp & 0xFF) * length;
    std::vector<uint16_t> got;
    for (unsigned i = 0; i < length && row[i]; i++) got.push_back(row[i]);
    EXPECT_EQ(got, t.row);
  }

  std::vector<unsigned> want(256, 3);
  auto set = [&](std::initializer_list<unsigned> pages, unsigned n) {
    for (unsigned p : pages) want[p] = n;
  };
  set({0x00, 0x03, 0x22, 0xFB}, 4);
  set({0x20, 0x21, 0x24, 0x2A}, 5);
  set({0x32}, 8);
  set({0x33, 0xFD}, 9);
  set({0x15, 0x25, 0x28, 0x29, 0xA0, 0xA1, 0xA2, 0xA3}, 2);
  set({0x08, 0x1A, 0x1B, 0x1C, 0x2C, 0x2D}, 0);
  for (unsigned p = 0x34; p <= 0x4C; p++) want[p] = 0;
  for (unsigned p = 0x4E; p <= 0x9F; p++) want[p] = 0;
  for (unsigned p = 0xA5; p <= 0xF8; p++) want[p] = 0;
  for (unsigned p = 0; p < 256; p++) {
    SCOPED_TRACE(testing::Message() << "page " << std::hex << p);
    EXPECT_EQ(uca_length[p], want[p]);
    EXPECT_EQ(uca_weight[p] == nullptr, want[p] == 0);
    if (!uca_weight[p]) continue;
    // Every row ends within its page, except the one row that was cut.
    for (unsigned c = 0; c < 256; c++) {
      const uint16_t *row = uca_weight[p] + c * want[p];
      EXPECT_EQ(row[want[p] - 1] != 0, (p << 8 | c) == 0xFDFA) << std::hex << (p << 8 | c);
    }
  }
}

// ------------------------------------------------ comparisons in every set

enum Op { COLL, COLLSP, PREFIX };

TEST(UcaCollations, CompareInEverySet) {
  const struct {
    const char *lang;
    std::u32string a, b;
    Op op;
    int want;
  } cases[] = {
      {"unicode", U"a", U"A", COLL, 0},
      {"unicode", U"a", U"\u00E1", COLL, 0},
      {"unicode", U"\u00C1", U"a", COLL, 0},
      {"unicode", U"\u00DF", U"ss", COLL, 0},
      {"unicode", U"\u00DF", U"s", COLL, 1},
      {"unicode", std::u32string(U"a\0b", 3), U"ab", COLL, 0},  // U+0000 is ignorable
      {"unicode", U"ab", U"abc", COLL, -1},
      {"unicode", U"ab", U"ab  ", COLL, -1},
      {"unicode", U"ab", U"ab  ", COLLSP, 0},
      {"unicode", U"ab  ", U"ab", COLLSP, 0},
      {"unicode", U"ab\t", U"ab ", COLLSP, -1},  // 0x0201 < 0x0209
      {"unicode", U"ab ", U"ab\t", COLLSP, 1},
      {"unicode", U"ab", U"ab\t", COLLSP, 1},
      {"unicode", U"ab x", U"ab", COLLSP, 1},
      {"unicode", U"abc", U"ab", PREFIX, 0},
      {"unicode", U"ab", U"abc", PREFIX, -1},
      {"unicode", U"abd", U"abc", PREFIX, 1},
      {"unicode", U"ch", U"h", COLL, -1},
      {"czech", U"ch", U"h", COLL, 1},
      {"czech", U"ch", U"i", COLL, -1},
      {"czech", U"CH", U"ch", COLL, 0},
      {"czech", U"Ch", U"cH", COLL, 1},  // "cH" is no contraction: c, then h
      {"czech", U"c", U"ch", COLL, -1},
      {"czech", U"\u010D", U"c", COLL, 1},
      {"turkish", U"I", U"\u0131", COLL, 0},
      {"turkish", U"I", U"h", COLL, 1},
      {"turkish", U"I", U"i", COLL, -1},
      {"turkish", U"i", U"\u00ED", COLL, 0},  // i keeps its default weight
      {"unicode", U"I", U"i", COLL, 0},
      {"spanish", U"\u00F1", U"n", COLL, 1},
      {"spanish", U"\u00F1", U"o", COLL, -1},
      {"spanish", U"\u00D1", U"\u00F1", COLL, 0},
      {"unicode", U"\u00F1", U"n", COLL, 0},
      {"danish", U"aa", U"z", COLL, 1},
      {"danish", U"\u00E5", U"aa", COLL, 0},
      {"unicode", U"\u4E00", U"\u4E01", COLL, -1},
      {"unicode", U"\u9FA5", U"\u3400", COLL, -1},  // CJK before extension A
      {"unicode", U"\U0001F600", U"\U0001F601", COLL, 0},
  };
  for (const char *set : kSets) {
    for (const auto &c : cases) {
      const charset_info *cs = uca(set, c.lang);
      ASSERT_NE(cs, nullptr);
      auto a = enc(cs, c.a), b = enc(cs, c.b);
      if (!a || !b) continue;  // ucs2 and utf8 hold no character above U+FFFF
      SCOPED_TRACE(testing::Message() << cs->name << " case " << (&c - cases));
      exact ea(*a), eb(*b);
      int got = c.op == COLLSP
                    ? cs->coll->strnncollsp(cs, ea.b(), ea.n, eb.b(), eb.n)
                    : cs->coll->strnncoll(cs, ea.b(), ea.n, eb.b(), eb.n, c.op == PREFIX);
      EXPECT_EQ(sign(got), c.want);
    }
  }
}

TEST(UcaCollations, SortKeysInEverySet) {
  const struct {
    const char *lang;
    std::u32string text;
    unsigned nweights;
    size_t room;
    unsigned flags;
    bytes want;
  } cases[] = {
      {"unicode", U"a", 3, 6, NV_STRXFRM_PAD_WITH_SPACE, bytes("\x0E\x33\x02\x09\x02\x09", 6)},
      {"unicode", U"a", 3, 6, 0, bytes("\x0E\x33", 2)},
      {"unicode", U"a", 3, 5, NV_STRXFRM_PAD_WITH_SPACE, bytes("\x0E\x33\x02\x09", 4)},
      {"unicode", U"a", 1, 5, NV_STRXFRM_PAD_TO_MAXLEN, bytes("\x0E\x33\x02\x09\x02", 5)},
      {"unicode", U"ab", 2, 3, 0, bytes("\x0E\x33\x0E", 3)},
      {"unicode", U"abc", 2, 8, 0, bytes("\x0E\x33\x0E\x4A", 4)},
      {"unicode", U"a", 1, 2, NV_STRXFRM_DESC_LEVEL1 | 1, bytes("\xF1\xCC", 2)},
      {"unicode", U"\u00DF", 8, 16, 0, bytes("\x0F\xEA\x0F\xEA", 4)},
      {"unicode", U"\u4E00", 8, 16, 0, bytes("\xFB\x40\xCE\x00", 4)},
      {"unicode", U"\u3400", 8, 16, 0, bytes("\xFB\x80\xB4\x00", 4)},
      {"unicode", U"\u4D00", 8, 16, 0, bytes("\xFB\x80\xCD\x00", 4)},
      {"unicode", U"\uAC00", 8, 16, 0, bytes("\xFB\xC1\xAC\x00", 4)},
      {"unicode", U"\U0001F600", 8, 16, 0, bytes("\xFF\xFD", 2)},
      {"czech", U"ch", 8, 16, 0, bytes("\x0E\xE2", 2)},
      {"spanish", U"\u00F1", 8, 16, 0, bytes("\x0F\x65", 2)},
  };
  for (const char *set : kSets) {
    for (const auto &c : cases) {
      const charset_info *cs = uca(set, c.lang);
      ASSERT_NE(cs, nullptr);
      auto text = enc(cs, c.text);
      if (!text) continue;
      SCOPED_TRACE(testing::Message() << cs->name << " case " << (&c - cases));
      exact in(*text);
      uint8_t key[32];
      std::memset(key, 0xAA, sizeof key);
      size_t n = cs->coll->strnxfrm(cs, key, c.room, c.nweights, in.b(), in.n, c.flags);
      EXPECT_EQ(bytes(reinterpret_cast<char *>(key), n), c.want);
      EXPECT_EQ(key[c.room], 0xAA);  // nothing written past the room
    }
  }
}

TEST(UcaCollations, HashEqualKeysAlike) {
  auto hash = [](const charset_info *cs, const bytes &key) {
    uint64_t nr1 = 1, nr2 = 4;
    exact k(key);
    cs->coll->hash_sort(cs, k.b(), k.n, &nr1, &nr2);
    return nr1;
  };
  const struct {
    const char *lang;
    std::u32string a, b;
    bool same;
  } cases[] = {
      {"unicode", U"a", U"A  ", true},   {"unicode", U"a", U"\u00E1", true},
      {"unicode", U"\u00DF", U"ss", true}, {"unicode", U"a", U"b", false},
      {"unicode", U"a", U"a\t", false},  {"czech", U"ch", U"CH", true},
      {"czech", U"ch", U"c", false},
      // A space followed by ignorable characters compares equal to the
      // text without it, though lengthsp cannot strip it.
      {"unicode", std::u32string(U" \0", 2), U"", true},
      {"unicode", std::u32string(U"a \0\x01", 4), U"a", true},
      {"unicode", std::u32string(U"a \0b", 4), U"a b", true},
      {"unicode", std::u32string(U"a \0b", 4), U"ab", false},
  };
  for (const char *set : kSets) {
    for (const auto &c : cases) {
      const charset_info *cs = uca(set, c.lang);
      ASSERT_NE(cs, nullptr);
      SCOPED_TRACE(testing::Message() << cs->name << " case " << (&c - cases));
      const bytes a = *enc(cs, c.a), b = *enc(cs, c.b);
      EXPECT_EQ(hash(cs, a) == hash(cs, b), c.same);
      exact ea(a), eb(b);
      EXPECT_EQ(cs->coll->strnncollsp(cs, ea.b(), ea.n, eb.b(), eb.n) == 0, c.same);
    }
  }
  // Text that ends the scan early (a malformed sequence, an odd last
  // byte) after a space compares equal to the text before the space.
  const struct {
    const char *collation;
    bytes a, b;
  } ended[] = {
      {"utf8_unicode_ci", "a \xFF", "a"},
      {"utf8mb4_unicode_ci", "a \xE4", "a"},
      {"utf8_unicode_ci", " \xC3", ""},
      {"ucs2_unicode_ci", bytes("\0a\0 \0", 5), bytes("\0a", 2)},
      {"ucs2_unicode_ci", bytes("\0 \0\0", 4), ""},
      // The bytes of a space at the end that are no whole unit of their
      // own: the unit before them (no character, above U+10FFFF, or any
      // other) still counts, as the comparison counts it.
      {"utf32_danish_ci", bytes("\0\0\0a\x91\xCB\x0B\0\0\0 ", 11),
       bytes("\0\0\0a\x91\xCB\x0B ", 8)},
      {"ucs2_unicode_ci", bytes("\0a\x01\0 ", 5), bytes("\0a\x01\0", 4)},
      {"utf16_swedish_ci", bytes("\0a\x01\0 ", 5), bytes("\0a\x01\0", 4)},
  };
  for (const auto &c : ended) {
    SCOPED_TRACE(c.collation);
    const charset_info *cs = get_charset_by_name(c.collation, 0);
    ASSERT_NE(cs, nullptr);
    exact ea(c.a), eb(c.b);
    EXPECT_EQ(cs->coll->strnncollsp(cs, ea.b(), ea.n, eb.b(), eb.n), 0);
    EXPECT_EQ(hash(cs, c.a), hash(cs, c.b));
  }
}

TEST(UcaCollations, WildcmpInEverySet) {
  const struct {
    std::u32string subject, pattern;
    int want;
  } cases[] = {
      {U"abc", U"a%c", 0},
      {U"abc", U"a_", 1},
      {U"abc", U"%x", -1},
      {U"abc", U"_b_", 0},
      {U"ABC", U"a%", 0},
      {U"\u00E1bc", U"a_C", 0},
      {U"\u00DF", U"s", 1},  // characters compare whole: sharp s is not "s"
      {U"", U"", 0},
      {U"a", U"", 1},
      {U"", U"%", 0},
      {U"", U"_", 1},
      {U"a", U"a%_", 1},
      {U"a%", U"a\\%", 0},
      {U"ab", U"a\\%", 1},
      {U"a", U"a\\", 1},  // an escape with nothing after it
      // After a many wildcard an escaped wildcard is looked for as itself
      // and then matches as a wildcard again.
      {U"a%b", U"%\\%", 0},
      {U"ab", U"%\\%", -1},
      {U"\u4E00", U"\u4E00", 0},
      {U"\u4E00", U"\u4E01", 1},
      {U"x\U0001F600", U"_\U0001F600", 0},
      {U"\U0001F600", U"\U0001F601", 1},  // equal only to itself here
  };
  for (const char *set : kSets) {
    const charset_info *cs = uca(set, "unicode");
    ASSERT_NE(cs, nullptr);
    for (const auto &c : cases) {
      auto s = enc(cs, c.subject), p = enc(cs, c.pattern);
      if (!s || !p) continue;
      SCOPED_TRACE(testing::Message() << cs->name << " case " << (&c - cases));
      exact es(*s), ep(*p);
      EXPECT_EQ(cs->coll->wildcmp(cs, es.c(), es.c() + es.n, ep.c(), ep.c() + ep.n, '\\', '_', '%'),
                c.want);
    }
  }
  // An undecodable subject never matches.
  const charset_info *utf8 = uca("utf8", "unicode");
  const char bad[] = "\xFF";
  EXPECT_EQ(utf8->coll->wildcmp(utf8, bad, bad + 1, "_", "_" + 1, '\\', '_', '%'), 1);
}

// -------------------------------------------------------- the ucs2 scanner

// Only whole units are read: a trailing odd byte, and strings of 0 or 1
// bytes, weigh nothing, and a contraction needs its whole second unit.
TEST(UcaCollations, Ucs2ReadsWholeUnitsOnly) {
  const charset_info *unicode = uca("ucs2", "unicode");
  const charset_info *czech = uca("ucs2", "czech");
  ASSERT_TRUE(unicode && czech);
  const struct {
    const charset_info *cs;
    bytes a, b;
    int want;
  } cases[] = {
      {unicode, bytes(), bytes("\x00", 1), 0},
      {unicode, bytes("\x00", 1), bytes("\x00\x61", 2), -1},
      {unicode, bytes("\x00\x61\x00", 3), bytes("\x00\x61", 2), 0},
      {czech, bytes("\x00\x63\x00", 3), bytes("\x00\x63", 2), 0},
      {czech, bytes("\x00\x63\x00\x68", 4), bytes("\x00\x68", 2), 1},
      {czech, bytes("\x00\x63\x00\x68\x00", 5), bytes("\x00\x69", 2), -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    exact a(c.a), b(c.b);
    EXPECT_EQ(sign(c.cs->coll->strnncoll(c.cs, a.b(), a.n, b.b(), b.n, false)), c.want);
    EXPECT_EQ(sign(c.cs->coll->strnncollsp(c.cs, a.b(), a.n, b.b(), b.n)), c.want);
  }
  EXPECT_TRUE(weights(unicode, bytes("\x00", 1)).empty());
  EXPECT_EQ(weights(czech, bytes("\x00\x63\x00", 3)), std::vector<uint16_t>{0x0E60});
}

// ---------------------------------------------------------------- tailoring

std::vector<std::unique_ptr<char[]>> g_blocks;
long g_allocs_left = -1;  // -1: no limit

void *test_alloc(size_t n) {
  if (g_allocs_left == 0) return nullptr;
  if (g_allocs_left > 0) g_allocs_left--;
  g_blocks.emplace_back(new char[n]);
  return g_blocks.back().get();
}

// A copy of a built-in collation with other rules, initialised.
struct Tailored {
  charset_info cs;
  bool failed;
  Tailored(const char *base, const char *rules) : cs(*charset_test::named(base)) {
    cs.tailoring = rules;
    cs.sort_order = nullptr;
    cs.sort_order_big = nullptr;
    cs.contractions = nullptr;
    failed = nv_coll_init_uca(&cs, test_alloc);
  }
};

using W = std::vector<uint16_t>;

TEST(UcaTailoring, RulesAndTheWeightsTheyGive) {
  const struct {
    const char *rules;
    std::vector<std::pair<std::u32string, W>> want;
  } cases[] = {
      {"", {{U"a", {0x0E33}}}},
      {"& a < b = c", {{U"b", {0x0E34}}, {U"c", {0x0E35}}, {U"a", {0x0E33}}}},
      {"& a = b", {{U"b", {0x0E33}}}},
      {"& a < b <<< c << d < e", {{U"b", {0x0E34}}, {U"c", {0x0E34}}, {U"d", {0x0E34}},
                                  {U"e", {0x0E35}}}},
      {" &a<\\u00E9\t&\r\nb <\\u0130 ", {{U"\u00E9", {0x0E34}}, {U"\u0130", {0x0E4B}}}},
      {"& a < b &", {{U"b", {0x0E34}}}},  // the end stops parsing in any state
      {"& H < ch <<< Ch <<< CH",
       {{U"ch", {0x0EE2}}, {U"CH", {0x0EE2}}, {U"cH", {0x0E60, 0x0EE1}}, {U"c", {0x0E60}}}},
      // A row wider than its page: page 01 takes the four weights of page 00.
      {"& \\u00DF < \\u0101", {{U"\u0101", {0x0FEB, 0x0FEA}}, {U"\u0100", {0x0E33}}}},
      // Bases weigh as in the default table, even when tailored themselves.
      {"& a < b & b < c", {{U"b", {0x0E34}}, {U"c", {0x0E4B}}}},
      // A contraction letter 0x40 is stored but never looked up.
      {"& a < \\u0040 b", {{U"@b", {0x02C7, 0x0E4A}}}},
      // Tailoring on a page without stored weights: the page's other
      // characters keep their implicit weights ...
      {"& a < \\u4E01", {{U"\u4E01", {0x0E34}}, {U"\u4E00", {0xFB40, 0xCE00}}}},
      // ... and a base there counts as its two implicit weights.
      {"& \\u4E00 < \\u4E02", {{U"\u4E02", {0xFB41, 0xCE00}}, {U"\u4E01", {0xFB40, 0xCE01}}}},
      {"& \\u00000041 < \\u4E00", {{U"\u4E00", {0x0E34}}}},
  };
  for (const char *base : {"utf8_unicode_ci", "ucs2_unicode_ci"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << base << " " << c.rules);
      Tailored t(base, c.rules);
      ASSERT_FALSE(t.failed);
      EXPECT_EQ(t.cs.pad_char, 0x20);
      for (const auto &[text, w] : c.want) EXPECT_EQ(weights(&t.cs, text), w);
    }
  }
}

TEST(UcaTailoring, RefusedRulesInstallNothing) {
  std::string many = "& a";
  for (int i = 0; i < 128; i++) many += " < b";
  const std::string too_many = many + " < b";
  const char *const cases[] = {
      nullptr,
      "a < b",            // no reset first
      "& a b",            // a reset takes one character
      "& ch < x",
      "& a < bcd",
      "& a < < b",
      "& a < #",
      "& a < \\u",        // an escape needs its digits
      "& a < \\u10000",   // beyond the Basic Multilingual Plane
      "& a < \\uFFFFF",
      too_many.c_str(),    // the 129th rule
      "& a < b\\u00E9",   // a contraction letter outside 0x40-0x7F
      "& a < \\u0100 b",
      "& \\u00DF < ab",   // a contraction base of two weights
      "& \\u4E00 < ab",   // ... or of implicit ones
  };
  for (const char *rules : cases) {
    SCOPED_TRACE(rules ? rules : "(null)");
    Tailored t("utf8_unicode_ci", rules);
    EXPECT_TRUE(t.failed);
    EXPECT_EQ(t.cs.sort_order, nullptr);
    EXPECT_EQ(t.cs.sort_order_big, nullptr);
    EXPECT_EQ(t.cs.contractions, nullptr);
  }
  Tailored fits("utf8_unicode_ci", many.c_str());
  EXPECT_FALSE(fits.failed);
}

// Every allocation of the tables can fail, and none leaves half a table.
TEST(UcaTailoring, AllocationFailuresInstallNothing) {
  const char *rules = "& H < ch & a < \\u0101";
  for (long n = 0;; n++) {
    SCOPED_TRACE(n);
    g_allocs_left = n;
    Tailored t("utf8_unicode_ci", rules);
    g_allocs_left = -1;
    if (!t.failed) {
      EXPECT_EQ(n, 4);  // lengths, pages, page 01, contractions
      EXPECT_NE(t.cs.contractions, nullptr);
      break;
    }
    EXPECT_EQ(t.cs.sort_order, nullptr);
    EXPECT_EQ(t.cs.contractions, nullptr);
    ASSERT_LT(n, 4);
  }
}

// The built-in rule texts all build, Persian's and Sinhala's long chains
// included: b weighs a's weight plus delta.
TEST(UcaTailoring, BuiltInLanguages) {
  const struct {
    const char *lang;
    std::u32string a, b;
    int delta;
  } cases[] = {
      {"persian", U"\u066D", U"\u064E", 1},  {"persian", U"\uFEFB", U"\uFEFC", 1},
      {"persian", U"\uFEEE", U"\uFEE9", 1},  {"sinhala", U"\u0D96", U"\u0D82", 1},
      {"sinhala", U"\u0DDE", U"\u0DCA", 1},  {"icelandic", U"z", U"\u00FE", 1},
      {"swedish", U"z", U"\u00E5", 1},       {"danish", U"\u00F8", U"\u00E5", 1},
      {"lithuanian", U"c", U"\u010D", 1},    {"lithuanian", U"c", U"ch", 0},
      {"spanish2", U"l", U"ll", 1},           {"roman", U"i", U"j", 0},
      {"roman", U"V", U"u", 0},               {"estonian", U"\u0161", U"z", 1},
      {"hungarian", U"o", U"\u00F6", 1},      {"latvian", U"i", U"y", 1},
      {"esperanto", U"s", U"\u015D", 1},      {"romanian", U"\u0103", U"\u00E2", 1},
      {"polish", U"\u017A", U"\u017C", 1},   {"slovenian", U"c", U"\u010D", 1},
      {"slovak", U"h", U"ch", 1},             {"turkish", U"g", U"\u011F", 1},
  };
  for (const auto &c : cases) {
    const charset_info *cs = uca("utf8", c.lang);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(testing::Message() << cs->name << " case " << (&c - cases));
    W a = weights(cs, c.a), b = weights(cs, c.b);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0] - a[0], c.delta);
  }
}

// ---------------------------------------------------------------- LIKE ranges

TEST(UcaLikeRange, KeysDoNotEndInsideAContraction) {
  const bytes u_max("\xEF\xBF\xBF", 3);  // U+FFFF in utf8
  auto mn = [](const bytes &s, size_t room, char fill) { return s + bytes(room - s.size(), fill); };
  const struct {
    const char *name;
    bytes pattern;
    size_t room;
    bytes min, max;
    size_t min_len, max_len;
  } cases[] = {
      {"utf8_czech_ci", "c%", 9, mn("", 9, 9), u_max + u_max + "   ", 9, 9},
      {"utf8_czech_ci", "ch%", 9, mn("ch", 9, 9), "ch" + u_max + u_max + " ", 9, 9},
      {"utf8_czech_ci", "ach", 6, mn("a", 6, 9), "a" + u_max + "  ", 6, 6},
      {"utf8_czech_ci", "ch", 6, mn("ch", 6, ' '), mn("ch", 6, ' '), 2, 2},
      {"utf8_czech_ci", "cx", 9, mn("cx", 9, ' '), mn("cx", 9, ' '), 2, 2},
      {"utf8_unicode_ci", "c%", 9, mn("c", 9, 9), "c" + u_max + u_max + "  ", 9, 9},
      {"ucs2_czech_ci", bytes("\0c\0%", 4), 8, bytes(8, 0), bytes(8, '\xFF'), 8, 8},
      {"ucs2_czech_ci", bytes("\0c\0h\0%", 6), 8, bytes("\0c\0h\0\0\0\0", 8),
       bytes("\0c\0h\xFF\xFF\xFF\xFF", 8), 8, 8},
      {"ucs2_czech_ci", bytes("\0a\0c\0h", 6), 4, bytes("\0a\0\0", 4), bytes("\0a\xFF\xFF", 4),
       4, 4},
      {"ucs2_czech_ci", bytes("\0c\0x", 4), 8, bytes("\0c\0x\0 \0 ", 8),
       bytes("\0c\0x\0 \0 ", 8), 4, 4},
      {"ucs2_unicode_ci", bytes("\0c\0%", 4), 8, bytes("\0c\0\0\0\0\0\0", 8),
       bytes("\0c\xFF\xFF\xFF\xFF\xFF\xFF", 8), 8, 8},
      {"utf16_czech_ci", bytes("\0c\0_", 4), 8, bytes(8, 0), bytes(8, '\xFF'), 8, 8},
  };
  for (const auto &c : cases) {
    const charset_info *cs = get_charset_by_name(c.name, 0);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(testing::Message() << c.name << " case " << (&c - cases));
    exact p(c.pattern);
    std::vector<char> min(c.room), max(c.room);
    size_t min_len = 0, max_len = 0;
    EXPECT_FALSE(cs->coll->like_range(cs, p.c(), p.n, '\\', '_', '%', c.room, min.data(),
                                      max.data(), &min_len, &max_len));
    EXPECT_EQ(bytes(min.data(), c.room), c.min);
    EXPECT_EQ(bytes(max.data(), c.room), c.max);
    EXPECT_EQ(min_len, c.min_len);
    EXPECT_EQ(max_len, c.max_len);
  }
}

}  // namespace
