// gb18030: decoding and encoding of its one-, two- and four-byte forms,
// character recognition, case mapping, and the gb18030_chinese_ci
// collation (pinyin weights, case folding beyond ASCII, LIKE, hashing).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"
#include "tests/common/test_util.h"

namespace {

using charset_test::u;
using charset_test::sign;

const charset_info *ci() { return &nv_charset_gb18030_chinese_ci; }
const charset_info *bin() { return &nv_charset_gb18030_bin; }


using nvtest::hex;

// Decodes from a heap buffer of exactly the text's size, so that a read
// past the end is caught by the address sanitizer.
int decode(const std::string &bytes, nv_wc_t *wc) {
  nvtest::ExactBuffer buf(bytes);
  return ci()->cset->mb_wc(ci(), wc, buf.begin(), buf.end());
}

// Encodes into a heap buffer of exactly room bytes.
int encode(nv_wc_t wc, size_t room, std::string *out) {
  nvtest::ExactBuffer buf = nvtest::ExactBuffer::room(room);
  int r = ci()->cset->wc_mb(ci(), wc, buf.begin(), buf.end());
  *out = buf.str(r > 0 ? static_cast<size_t>(r) : 0);
  return r;
}

// Code points and their gb18030 bytes, from Python's codec with the one
// change of the 2005 edition (A8 BC is U+1E3F there): one point of every
// table and linear range of the encoder and decoder.
struct Pair {
  nv_wc_t wc;
  const char *bytes;
};
const Pair kPairs[] = {
    {0x41, "A"},
    {0x80, "\x81\x30\x81\x30"},
    {0xA4, "\xA1\xE8"},
    {0xE0, "\xA8\xA4"},
    {0x1E3F, "\xA8\xBC"},
    {0xE7C7, "\x81\x35\xF4\x37"},
    {0x452, "\x81\x30\xD3\x30"},
    {0x2010, "\xA9\x5C"},
    {0x20AC, "\xA2\xE3"},
    {0x3000, "\xA1\xA1"},
    {0x3400, "\x81\x39\xEE\x39"},
    {0x4DB5, "\x82\x35\x87\x38"},
    {0x4E00, "\xD2\xBB"},
    {0x554A, "\xB0\xA1"},
    {0x9FA5, "\xFD\x9B"},
    {0x9FA6, "\x82\x35\x8F\x33"},
    {0xD7FF, "\x83\x36\xC7\x38"},
    {0xE000, "\xAA\xA1"},
    {0xE5E5, "\xA3\xA0"},
    {0xE864, "\xFE\xA0"},
    {0xE865, "\x83\x36\xD0\x30"},
    {0xF92B, "\x84\x30\x85\x34"},
    {0xF92C, "\xFD\x9C"},
    {0xFE10, "\x84\x31\x82\x36"},
    {0xFFFD, "\x84\x31\xA4\x37"},
    {0xFFFF, "\x84\x31\xA4\x39"},
    {0x10000, "\x90\x30\x81\x30"},
    {0x20000, "\x95\x32\x82\x36"},
    {0x2A6D6, "\x98\x35\xF3\x36"},
    {0x10FFFF, "\xE3\x32\x9A\x35"},
};

TEST(Gb18030Codec, KnownPairsDecodeAndEncode) {
  for (const Pair &p : kPairs) {
    std::string bytes = p.bytes;
    SCOPED_TRACE(hex(bytes));
    nv_wc_t wc = 0;
    EXPECT_EQ(decode(bytes, &wc), static_cast<int>(bytes.size()));
    EXPECT_EQ(wc, p.wc);
    std::string out;
    EXPECT_EQ(encode(p.wc, 4, &out), static_cast<int>(bytes.size()));
    EXPECT_EQ(hex(out), hex(bytes));
  }
}

TEST(Gb18030Codec, IllegalUnassignedAndTruncatedSequences) {
  struct Case {
    std::string bytes;
    int result;
    nv_wc_t wc;  // checked when the result is positive
  } cases[] = {
      {"", CS_NEED_MORE_INPUT, 0},
      {std::string("\0", 1), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\x80", CS_ILLEGAL_SEQUENCE, 0},
      {"\xFF", CS_ILLEGAL_SEQUENCE, 0},
      {"\x80\x40", CS_ILLEGAL_SEQUENCE, 0},
      {"\xFF\x40", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81", CS_NEED_MORE_INPUT2, 0},
      {"\x81\x7F", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\xFF", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\x20", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\x30", CS_NEED_MORE_INPUT4, 0},
      {"\x81\x30\x81", CS_NEED_MORE_INPUT4, 0},
      {"\x81\x30\x80\x30", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\x30\xFF\x30", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\x30\x81\x3A", CS_ILLEGAL_SEQUENCE, 0},
      {"\x81\x30\x81\x30", 4, 0x80},
      {"\x84\x31\xA4\x39", 4, 0xFFFF},
      {"\x84\x31\xA5\x30", 4, 0x3F},  // past the plane: nothing assigned
      {"\x8F\x39\xFE\x39", 4, 0x3F},
      {"\x90\x30\x81\x30", 4, 0x10000},
      {"\xE3\x32\x9A\x35", 4, 0x10FFFF},
      {"\xE3\x32\x9A\x36", 4, 0x3F},
      {"\xFE\x39\xFE\x39", 4, 0x3F},
      {"\x82\x35\x8F\x33", 4, 0x9FA6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    nv_wc_t wc = 0;
    EXPECT_EQ(decode(c.bytes, &wc), c.result);
    if (c.result > 0) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

TEST(Gb18030Codec, EncodeRefusalsAndLackOfRoom) {
  struct Case {
    nv_wc_t wc;
    size_t room;
    int result;
  } cases[] = {
      {0x41, 0, CS_NEED_MORE_INPUT},      {0x20AC, 0, CS_NEED_MORE_INPUT},
      {0x20AC, 1, CS_NEED_MORE_INPUT2},   {0x80, 3, CS_NEED_MORE_INPUT4},
      {0x10000, 2, CS_NEED_MORE_INPUT4},  {0xD800, 4, CS_ILLEGAL_SEQUENCE},
      {0xDFFF, 4, CS_ILLEGAL_SEQUENCE},   {0x110000, 4, CS_ILLEGAL_SEQUENCE},
      {0xFFFFFFFFull, 4, CS_ILLEGAL_SEQUENCE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wc);
    std::string out;
    EXPECT_EQ(encode(c.wc, c.room, &out), c.result);
  }
}

// Every code point outside the surrogates encodes, and decodes back to
// itself; every assigned two-byte sequence decodes and encodes back to the
// same bytes, so the generated tables agree with each other.
TEST(Gb18030Codec, EveryCodePointAndTwoByteSequenceRoundTrips) {
  uint8_t buf[4];
  for (nv_wc_t wc = 0; wc <= 0x10FFFF; wc++) {
    if (wc >= 0xD800 && wc <= 0xDFFF) continue;
    int n = ci()->cset->wc_mb(ci(), wc, buf, buf + 4);
    ASSERT_GT(n, 0) << wc;
    nv_wc_t back = 0;
    ASSERT_EQ(ci()->cset->mb_wc(ci(), &back, buf, buf + n), n) << wc;
    ASSERT_EQ(back, wc);
  }
  size_t assigned = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; lead++) {
    for (unsigned trail = 0x40; trail <= 0xFE; trail++) {
      if (trail == 0x7F) continue;
      const uint8_t in[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      nv_wc_t wc = 0;
      int r = ci()->cset->mb_wc(ci(), &wc, in, in + 2);
      if (r == 0) continue;
      ASSERT_EQ(r, 2);
      assigned++;
      ASSERT_EQ(ci()->cset->wc_mb(ci(), wc, buf, buf + 4), 2) << lead << " " << trail;
      ASSERT_EQ(buf[0], in[0]);
      ASSERT_EQ(buf[1], in[1]);
    }
  }
  EXPECT_GT(assigned, 23000u);
}

TEST(Gb18030Shape, IsmbcharMbcharlenAndWellFormedLength) {
  const charset_handler *h = ci()->cset;
  struct Ismb {
    std::string bytes;
    unsigned len;
  } ismb[] = {
      {"A", 0},          {"\x81", 0},      {"\x81\x40", 2},        {"\xFE\xFE", 2},
      {"\x81\x7F", 0},   {"\x80\x40", 0},  {"\x81\x30\x81", 0},    {"\x81\x30\x81\x30", 4},
      {"\x81\x30\x7F\x30", 0},
  };
  for (const Ismb &c : ismb) {
    SCOPED_TRACE(hex(c.bytes));
    std::unique_ptr<char[]> buf(new char[c.bytes.size()]);
    std::memcpy(buf.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(h->ismbchar(ci(), buf.get(), buf.get() + c.bytes.size()), c.len);
  }
  struct Len {
    unsigned c, len;
  } lens[] = {{0x81, 0}, {0x41, 1}, {0x80, 1}, {0x8140, 2}, {0x8130, 4},
              {0x81FF, 0}, {0x4140, 0}, {0x8120, 0}, {0x81308130, 0}};
  for (const Len &c : lens) EXPECT_EQ(h->mbcharlen(ci(), c.c), c.len) << std::hex << c.c;

  struct Wf {
    std::string text;
    size_t n, len;
    int error;
  } wf[] = {
      {"a\xB0\xA1\x81\x30\x81\x30z", 10, 8, 0},
      {"a\xB0\xA1\x81\x30\x81\x30z", 2, 3, 0},
      {"a\xB0", 10, 1, 1},              // cut inside a character
      {"a\x81\x30\x81", 10, 1, 1},
      {"a\x80" "b", 10, 1, 1},
      {"", 5, 0, 0},
  };
  for (const Wf &c : wf) {
    SCOPED_TRACE(hex(c.text));
    int error = -1;
    EXPECT_EQ(h->well_formed_len(ci(), c.text.data(), c.text.data() + c.text.size(), c.n, &error),
              c.len);
    EXPECT_EQ(error, c.error);
  }
  std::string s = "a\xB0\xA1\x81\x30\x81\x30z";
  EXPECT_EQ(h->numchars(ci(), s.data(), s.data() + s.size()), 4u);
  EXPECT_EQ(h->charpos(ci(), s.data(), s.data() + s.size(), 3), 7u);
}

// Upper- and lower-casing beyond ASCII, including characters whose partner
// has the other length, into destinations of twice the source length.
TEST(Gb18030Case, CaseupAndCasedn) {
  struct Case {
    std::string text, upper, lower;
  } cases[] = {
      {"aZ", "AZ", "az"},
      {"\xA3\xE1", "\xA3\xC1", "\xA3\xE1"},                    // fullwidth a
      {"\xA3\xC1", "\xA3\xC1", "\xA3\xE1"},
      {"\xA6\xC1", "\xA6\xA1", "\xA6\xC1"},                    // Greek alpha
      {"\xA7\xD1", "\xA7\xA1", "\xA7\xD1"},                    // Cyrillic a
      {"\xA8\xA4", "\x81\x30\x86\x38", "\xA8\xA4"},            // a-grave: upper is 4 bytes
      {"\x81\x30\x86\x38", "\x81\x30\x86\x38", "\xA8\xA4"},
      {"\xA8\xA1", "\x81\x30\x8B\x38", "\xA8\xA1"},            // a-macron
      {"\x81\x30\x90\x33", "I", "\x81\x30\x90\x33"},           // dotless i: upper is "I"
      {"\x90\x30\xEB\x34", "\x90\x30\xE7\x34", "\x90\x30\xEB\x34"},  // Deseret
      {"\xD2\xBB", "\xD2\xBB", "\xD2\xBB"},                    // ideograph: no case
      {"\x80\xFF", "\x80\xFF", "\x80\xFF"},                    // stray bytes copied
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hex(c.text));
    for (int up = 0; up < 2; up++) {
      std::string src = c.text;
      size_t room = 2 * src.size();
      std::unique_ptr<char[]> dst(new char[room]);
      size_t n = up ? ci()->cset->caseup(ci(), src.data(), src.size(), dst.get(), room)
                    : ci()->cset->casedn(ci(), src.data(), src.size(), dst.get(), room);
      EXPECT_EQ(hex(std::string(dst.get(), n)), hex(up ? c.upper : c.lower));
    }
  }
}

// A destination shorter than twice the source ends the result at the last
// whole character that fits rather than writing past it.
TEST(Gb18030Case, ShortDestinationIsNotOverrun) {
  std::string src = "a\xA8\xA4\xA8\xA4";  // upper: A + two four-byte characters
  for (size_t room : {0u, 1u, 4u, 5u, 8u, 9u}) {
    std::unique_ptr<char[]> dst(new char[room ? room : 1]);
    size_t n = ci()->cset->caseup(ci(), src.data(), src.size(), dst.get(), room);
    size_t expect = room >= 9 ? 9 : room >= 5 ? 5 : room >= 1 ? 1 : 0;
    EXPECT_EQ(n, expect) << room;
  }
}

TEST(Gb18030Collation, PinyinCaseAndByteOrder) {
  const collation_handler *c = ci()->coll;
  struct Case {
    std::string a, b;
    int cmp;
  } cases[] = {
      {"\xB0\xA1", "\xD2\xBB", -1},          // a (pinyin a) before yi
      {"\xD2\xBB", "\x81\x40", 1},           // yi after kao
      {"\xB0\xA1", "\xA3\xC1", 1},           // ideograph after a letter without pinyin
      {"\xD2\xBB", "\x81\x39\xEE\x39", 1},   // yi after qiu, a four-byte ideograph
      {"\xFE\x39\xFE\x39", "\xD2\xBB", 1},   // FE 39 FE 39 is the largest
      {"\xFE\x39\xFE\x39", "\x95\x32\x83\x37", 1},
      {"\xA3\xE1", "\xA3\xC1", 0},           // fullwidth a equals fullwidth A
      {"\xA8\xA1", "\x81\x30\x8B\x38", 0},   // a-macron equals A-macron across lengths
      {"abc", "ABC", 0},
      {"~", "Y", 0},
      {"a", "\xA3\xC1", -1},                 // a single byte sorts before a multibyte one
      {"a", "b", -1},
      {"a", "ab", -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(hex(k.a) + "| " + hex(k.b));
    EXPECT_EQ(sign(c->strnncoll(ci(), u(k.a), k.a.size(), u(k.b), k.b.size(), false)), k.cmp);
    EXPECT_EQ(sign(c->strnncoll(ci(), u(k.b), k.b.size(), u(k.a), k.a.size(), false)), -k.cmp);
    EXPECT_EQ(sign(c->strnncollsp(ci(), u(k.a), k.a.size(), u(k.b), k.b.size())), k.cmp);
    EXPECT_EQ(sign(c->strcasecmp(ci(), k.a.c_str(), k.b.c_str())), k.cmp);
    // Sort keys order as the comparison does.
    uint8_t ka[32], kb[32];
    size_t la = c->strnxfrm(ci(), ka, sizeof ka, 32, u(k.a), k.a.size(), 0);
    size_t lb = c->strnxfrm(ci(), kb, sizeof kb, 32, u(k.b), k.b.size(), 0);
    ASSERT_EQ(la, sizeof ka);
    ASSERT_EQ(lb, sizeof kb);
    EXPECT_EQ(sign(std::memcmp(ka, kb, sizeof ka)), k.cmp);
    if (k.cmp == 0) {
      uint64_t a1 = 1, a2 = 4, b1 = 1, b2 = 4;
      c->hash_sort(ci(), u(k.a), k.a.size(), &a1, &a2);
      c->hash_sort(ci(), u(k.b), k.b.size(), &b1, &b2);
      EXPECT_EQ(a1, b1);
      EXPECT_EQ(a2, b2);
    }
  }
}

TEST(Gb18030Collation, TrailingSpacesPrefixAndLengths) {
  const collation_handler *c = ci()->coll;
  struct Case {
    std::string a, b;
    int sp;  // strnncollsp
  } cases[] = {
      {"ab", "ab  ", 0},
      {"ab  ", "ab", 0},
      {"a", "a\t", 1},
      {"a\t", "a", -1},
      {"a", "ab", -1},
      {"\xA8\xA1 ", "\x81\x30\x8B\x38", 0},
      {"\xA8\xA1x", "\x81\x30\x8B\x38", 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(hex(k.a) + "| " + hex(k.b));
    EXPECT_EQ(sign(c->strnncollsp(ci(), u(k.a), k.a.size(), u(k.b), k.b.size())), k.sp);
  }
  std::string a = "abc", b = "ab";
  EXPECT_GT(c->strnncoll(ci(), u(a), 3, u(b), 2, false), 0);
  EXPECT_EQ(c->strnncoll(ci(), u(a), 3, u(b), 2, true), 0);
  EXPECT_LT(c->strnncoll(ci(), u(b), 2, u(a), 3, true), 0);
  EXPECT_EQ(c->strcasecmp(ci(), "", ""), 0);

  // Trailing spaces do not change the hash; other characters do.
  auto hash = [&](const std::string &s) {
    uint64_t n1 = 1, n2 = 4;
    c->hash_sort(ci(), u(s), s.size(), &n1, &n2);
    return n1;
  };
  EXPECT_EQ(hash("ab"), hash("ab   "));
  EXPECT_NE(hash("ab"), hash("ac"));
  EXPECT_EQ(hash("\xD2\xBB"), hash("\xD2\xBB "));
}

TEST(Gb18030Collation, SortKeyBytesAndRoom) {
  const collation_handler *c = ci()->coll;
  // "a" -> A; fullwidth a -> its upper case's code A3 C1; then spaces to
  // the end of the room.
  std::string s = "a\xA3\xE1";
  uint8_t key[8];
  EXPECT_EQ(c->strnxfrm(ci(), key, sizeof key, 8, u(s), s.size(), 0), 8u);
  const uint8_t want[8] = {'A', 0xA3, 0xC1, ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(std::memcmp(key, want, 8), 0);
  // A pinyin weight of four bytes cut at the end of the room, which is
  // never overrun (exact-size heap buffer).
  std::string yi = "\xD2\xBB";
  std::unique_ptr<uint8_t[]> small(new uint8_t[3]);
  EXPECT_EQ(c->strnxfrm(ci(), small.get(), 3, 3, u(yi), yi.size(), 0), 3u);
  EXPECT_EQ(small[0], 0xFF);
  EXPECT_EQ(small[1], 0xA0);
  EXPECT_EQ(c->strnxfrmlen(ci(), 10), 20u);
}

TEST(Gb18030Like, WildcardMatching) {
  const collation_handler *c = ci()->coll;
  struct Case {
    std::string str, pattern;
    int result;
  } cases[] = {
      {"ABC", "a%", 0},
      {"abc", "%x", -1},
      {"", "%_", 1},
      {"", "_", 1},
      {"", "", 0},
      {"a", "", 1},
      {"abc", "a_c", 0},
      {"abc", "%c", 0},
      {"abc", "%b%", 0},
      {"a%", "a\\%", 0},
      {"ab", "a\\%", 1},
      {"\xA3\xE1\xD2\xBB", "\xA3\xC1_", 0},          // fullwidth letters fold
      {"\xD2\xBB\xB0\xA1", "%\xB0\xA1", 0},
      {"\x81\x30\x81\x30x", "_x", 0},                 // one matches a four-byte character
      {"\x80x", "%x", 1},                              // a stray byte ends the match
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(hex(k.str) + "| " + hex(k.pattern));
    EXPECT_EQ(c->wildcmp(ci(), k.str.data(), k.str.data() + k.str.size(), k.pattern.data(),
                         k.pattern.data() + k.pattern.size(), '\\', '_', '%'),
              k.result);
  }
  // The wildcards are code points: a fullwidth percent sign as "many".
  std::string pat = "a\xA3\xA5";
  std::string str = "abc";
  EXPECT_EQ(c->wildcmp(ci(), str.data(), str.data() + 3, pat.data(), pat.data() + pat.size(),
                       '\\', '_', 0xFF05),
            0);
}

// A lead byte that starts no character must not swallow the backslash
// that escapes a following quote: 81 5C is a character, so "81 \ '" would
// end the literal at the quote.  The quote is doubled instead.
TEST(Gb18030Escape, StrayLeadByteCannotHideAQuote) {
  struct Case {
    std::string from, to;
  } cases[] = {
      {"\x81'", "\x81''"},
      {"\x81\x30'", "\x81" "0\\'"},
      {"\xA9\x5C'", "\xA9\x5C\\'"},  // a whole character keeps its 5C trail byte
      {"\x80'", "\x80\\'"},            // 80 starts nothing and joins nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hex(c.from));
    char out[32];
    size_t n = escape_string_for_norvik(ci(), out, sizeof out, c.from.data(), c.from.size());
    ASSERT_NE(n, static_cast<size_t>(-1));
    EXPECT_EQ(hex(std::string(out, n)), hex(c.to));
  }
}

TEST(Gb18030Descriptors, TablesAndOperationTables) {
  for (const charset_info *cs : {ci(), bin()}) {
    SCOPED_TRACE(cs->name);
    EXPECT_EQ(cs->cset, &dv_charset_gb18030_handler);
    EXPECT_EQ(cs->ctype, ctype_gb18030);
    EXPECT_EQ(cs->caseinfo, dv_caseinfo_gb18030);
  }
  EXPECT_EQ(ci()->coll, &dv_collation_ci_handler);
  EXPECT_EQ(ci()->sort_order, sort_order_gb18030);
  EXPECT_EQ(bin()->coll, &nv_collation_mb_bin_handler);
  EXPECT_EQ(bin()->sort_order, nullptr);
  for (unsigned b = 0; b < 0x80; b++) EXPECT_EQ(ctype_gb18030[b + 1], ctype_latin1[b + 1]) << b;
  for (unsigned b = 0x80; b < 0xFF; b++) EXPECT_EQ(ctype_gb18030[b + 1], 3) << b;
  EXPECT_EQ(ctype_gb18030[0x100], 0);
  for (unsigned b = 0; b < 256; b++) {
    bool lower = b >= 'a' && b <= 'z';
    bool upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(to_upper_gb18030[b], lower ? b - 0x20 : b);
    EXPECT_EQ(to_lower_gb18030[b], upper ? b + 0x20 : b);
    EXPECT_EQ(sort_order_gb18030[b], b == 0x7E ? 0x59 : lower ? b - 0x20 : b);
  }
  // Only the pages that hold case pairs are present.
  std::vector<unsigned> present;
  for (unsigned p = 0; p < 256; p++)
    if (dv_caseinfo_gb18030[p]) present.push_back(p);
  EXPECT_EQ(present, (std::vector<unsigned>{0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x1D, 0x1E,
                                            0x1F, 0x20, 0x23, 0x2A, 0x2B, 0x51, 0x52, 0xA2,
                                            0xA3, 0xA6, 0xA7, 0xA8, 0xE6}));
  // gb18030_chinese_ci is handed out by the registry now.
  const charset_info *cs = get_charset_by_name("gb18030_chinese_ci", 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->number, 248u);
  EXPECT_EQ(get_charset_by_csname("gb18030", CS_BINARY, 0), bin());
}

}  // namespace
