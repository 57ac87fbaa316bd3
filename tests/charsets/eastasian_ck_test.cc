// big5, euckr, gb2312 and gbk: byte structure, decoding and encoding with
// exact results at the edges, escaping of 0x5C trail bytes, comparisons,
// sort keys and LIKE ranges of the _ci collations.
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

// Looks up a collation by name with flags 0. A failed lookup is recorded but the null pointer is
// still returned, so a caller that must not dereference it checks it itself, as the descriptor
// test does.
const charset_info *cs_named(const char *name) {
  const charset_info *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}



// Texts under test are heap copies of exactly their bytes, so that reading
// past them is caught by the address sanitizer.
using nvtest::ExactBuffer;
using nvtest::hex;

// In each set the _ci collation has its own collation handler and sort table. The _bin collation
// shares nv_collation_mb_bin_handler and has no sort table. All eight allow at most two bytes per
// character.
TEST(ChineseKoreanSets, DescriptorsUseTheirOwnTables) {
  struct {
    const char *name;
    const charset_handler *cset;
    const collation_handler *coll;
    const uint8_t *ctype, *sort;
  } cases[] = {
      {"big5_chinese_ci", &nv_charset_big5_handler, &nv_collation_big5_chinese_ci_handler,
       ctype_big5, sort_order_big5},
      {"big5_bin", &nv_charset_big5_handler, &nv_collation_mb_bin_handler, ctype_big5, nullptr},
      {"euckr_korean_ci", &nv_charset_euckr_handler, &nv_collation_euckr_ci_handler,
       ctype_euc_kr, sort_order_euc_kr},
      {"euckr_bin", &nv_charset_euckr_handler, &nv_collation_mb_bin_handler, ctype_euc_kr,
       nullptr},
      {"gb2312_chinese_ci", &nv_charset_gb2312_handler, &nv_collation_gb2312_ci_handler,
       ctype_gb2312, sort_order_gb2312},
      {"gb2312_bin", &nv_charset_gb2312_handler, &nv_collation_mb_bin_handler, ctype_gb2312,
       nullptr},
      {"gbk_chinese_ci", &nv_charset_gbk_handler, &nv_collation_gbk_ci_handler, ctype_gbk,
       sort_order_gbk},
      {"gbk_bin", &nv_charset_gbk_handler, &nv_collation_mb_bin_handler, ctype_gbk, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const charset_info *cs = cs_named(c.name);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->cset, c.cset);
    EXPECT_EQ(cs->coll, c.coll);
    EXPECT_EQ(cs->ctype, c.ctype);
    EXPECT_EQ(cs->sort_order, c.sort);
    EXPECT_EQ(cs->mbmaxlen, 2u);
  }
}

// The ctype tables are read at b + 1. Bytes below 0x80 must match latin1, while a high byte gets
// the row's class only inside lo..hi and 0 elsewhere.
TEST(ChineseKoreanSets, ByteTablesFollowTheSetRules) {
  struct {
    const uint8_t *ctype, *sort;
    unsigned lo, hi;  // high bytes with class letter (or punctuation for euckr)
    uint8_t high_class;
    bool brackets;
  } cases[] = {
      {ctype_big5, sort_order_big5, 0xA1, 0xF9, CTYPE_UPPER | CTYPE_LOWER, true},
      {ctype_gb2312, sort_order_gb2312, 0xA1, 0xFE, CTYPE_UPPER | CTYPE_LOWER, true},
      {ctype_gbk, sort_order_gbk, 0xA1, 0xFE, CTYPE_UPPER | CTYPE_LOWER, true},
      {ctype_euc_kr, sort_order_euc_kr, 0x80, 0xFE, CTYPE_PUNCT, false},
  };
  for (const auto &c : cases) {
    for (unsigned b = 0; b < 256; b++) {
      SCOPED_TRACE(b);
      if (b < 0x80)
        EXPECT_EQ(c.ctype[b + 1], ctype_latin1[b + 1]);
      else
        EXPECT_EQ(c.ctype[b + 1], b >= c.lo && b <= c.hi ? c.high_class : 0);
      // In the sort tables lowercase ASCII maps to uppercase, so 'a' (0x61) becomes 0x41.
      unsigned want = b >= 'a' && b <= 'z' ? b - 0x20 : b;
      // The three bracket bytes rotate: 0x5B becomes 0x5C, 0x5C becomes 0x5D and 0x5D becomes
      // 0x5B. That makes ']' sort before '[', which sorts before '\', as the comparison test
      // expects. The euckr table keeps these bytes unchanged.
      if (c.brackets && b >= 0x5B && b <= 0x5D) want = b == 0x5D ? 0x5B : b + 1;
      EXPECT_EQ(c.sort[b], want);
    }
  }
}

// ismbchar gives 2 only for a complete, valid pair at the start of the text. It gives 0 for a
// truncated lead byte, a bad second byte, or text that starts with a single-byte character.
// mbcharlen, by contrast, judges the lead byte alone, for every byte value.
TEST(ChineseKoreanSets, MultibyteCharacterLengths) {
  struct {
    const char *name;
    std::string text;
    unsigned ismbchar;
  } cases[] = {
      {"big5_chinese_ci", "\xA4\x40", 2},   {"big5_chinese_ci", "\xA4\x7F", 0},
      {"big5_chinese_ci", "\xF9\xFE", 2},   {"big5_chinese_ci", "\xFA\x40", 0},
      {"big5_chinese_ci", "\xA4", 0},       {"big5_chinese_ci", "a\xA4", 0},
      {"gbk_chinese_ci", "\x81\x40", 2},    {"gbk_chinese_ci", "\x81\x7F", 0},
      {"gbk_chinese_ci", "\xFE\x80", 2},    {"gbk_chinese_ci", "\x80\x40", 0},
      {"gb2312_chinese_ci", "\xA1\xA1", 2}, {"gb2312_chinese_ci", "\xF8\xA1", 0},
      {"gb2312_chinese_ci", "\xA1\x21", 0}, {"euckr_korean_ci", "\xB0\xA1", 2},
      {"euckr_korean_ci", "\xA1\x41", 2},   {"euckr_korean_ci", "\xA1\x5B", 0},
      {"euckr_korean_ci", "\x81\x41", 0},   {"euckr_korean_ci", "\xFE\x7A", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.text));
    const charset_info *cs = cs_named(c.name);
    ExactBuffer p(c.text);
    const char *b = reinterpret_cast<const char *>(p.data());
    EXPECT_EQ(cs->cset->ismbchar(cs, b, b + c.text.size()), c.ismbchar);
  }
  struct {
    const char *name;
    unsigned lead_lo, lead_hi;
  } leads[] = {{"big5_chinese_ci", 0xA1, 0xF9},
               {"gbk_chinese_ci", 0x81, 0xFE},
               {"gb2312_chinese_ci", 0xA1, 0xF7},
               {"euckr_korean_ci", 0xA1, 0xFE}};
  // The lead ranges differ from the ctype ranges checked earlier: gb2312 leads stop at 0xF7, and
  // euckr leads start at 0xA1.
  for (const auto &l : leads) {
    const charset_info *cs = cs_named(l.name);
    for (unsigned b = 0; b < 256; b++)
      EXPECT_EQ(cs->cset->mbcharlen(cs, b), b >= l.lead_lo && b <= l.lead_hi ? 2u : 1u)
          << l.name << " " << b;
  }
}

// n caps the number of characters, and the result is the byte length of the well-formed prefix.
// For "a\xA4\x40z" with n = 2, 'a' takes 1 byte and the pair 2, giving 3.
TEST(ChineseKoreanSets, WellFormedLengthStopsAtTheFirstBadCharacter) {
  struct {
    const char *name;
    std::string text;
    size_t n, length;
    int error;
  } cases[] = {
      {"big5_chinese_ci", "a\xA4\x40z", 10, 4, 0},
      {"big5_chinese_ci", "a\xA4\x40z", 2, 3, 0},
      {"big5_chinese_ci", "a\xA4", 10, 1, 1},       // lead byte at the end
      {"big5_chinese_ci", "a\x80\x40", 10, 1, 1},   // not a lead byte
      {"big5_chinese_ci", "a\xA4\x7F", 10, 1, 1},   // not a trail byte
      {"gbk_chinese_ci", "\x81\x40\x81", 10, 2, 1},
      {"gbk_chinese_ci", "\x81\x40\xFE\xFE", 10, 4, 0},
      {"gb2312_chinese_ci", "\xB0\xA1\xB0\x41", 10, 2, 1},
      {"euckr_korean_ci", "\xB0\xA1\x81\x41", 10, 2, 1},
      {"euckr_korean_ci", "", 10, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.text));
    const charset_info *cs = cs_named(c.name);
    ExactBuffer p(c.text);
    const char *b = reinterpret_cast<const char *>(p.data());
    // Preset to -1 so that the test proves error is written on success as well, as 0.
    int error = -1;
    EXPECT_EQ(cs->cset->well_formed_len(cs, b, b + c.text.size(), c.n, &error), c.length);
    EXPECT_EQ(error, c.error);
  }
}

// A positive result is the number of bytes consumed. Empty input gives CS_NEED_MORE_INPUT and a
// lone lead byte gives CS_NEED_MORE_INPUT2. An accepted pair the tables do not map gives -2, as
// does "\x80\x41". CS_ILLEGAL_SEQUENCE is for a lead byte followed by a byte that cannot follow
// it, such as a quote.
TEST(ChineseKoreanSets, DecodingGivesExactResultsForEveryKindOfInput) {
  struct {
    const char *name;
    std::string bytes;
    int result;
    nv_wc_t wc;
  } cases[] = {
      {"big5_chinese_ci", "", CS_NEED_MORE_INPUT, 0},
      {"big5_chinese_ci", "A", 1, 'A'},
      {"big5_chinese_ci", "\xA4", CS_NEED_MORE_INPUT2, 0},
      {"big5_chinese_ci", "\xA4\x40", 2, 0x4E00},
      {"big5_chinese_ci", "\xA1\x45", 2, 0x2022},
      {"big5_chinese_ci", "\xA1\xC3", 2, 0xFFFD},
      {"big5_chinese_ci", "\xA2\xCC", 2, 0xFFFD},
      {"big5_chinese_ci", "\xA1\xC0", 2, 0x32A3},
      {"big5_chinese_ci", "\xC6\xA1", 2, 0x30FE},
      {"big5_chinese_ci", "\xF9\xD6", 2, 0x7881},
      {"big5_chinese_ci", "\xF9\xDC", 2, 0x5AFA},
      {"big5_chinese_ci", "\x80\x41", -2, 0},
      {"big5_chinese_ci", "\xC8\x40", -2, 0},   // between the two ranges
      {"big5_chinese_ci", "\xA1\xA0", -2, 0},   // inside a range, unmapped
      {"big5_chinese_ci", "\xA1\x7F", CS_ILLEGAL_SEQUENCE, 0},
      {"big5_chinese_ci", "\xF9\xDD", -2, 0},
      {"gbk_chinese_ci", "\xA1\xA4", 2, 0x00B7},
      {"gbk_chinese_ci", "\xA1\xAA", 2, 0x2014},
      {"gbk_chinese_ci", "\xFE\x4F", 2, 0xFA29},
      {"gbk_chinese_ci", "\x81\x40", 2, 0x4E02},
      {"gbk_chinese_ci", "\xA2\xE3", -2, 0},
      {"gbk_chinese_ci", "\xA6\xD9", -2, 0},
      {"gbk_chinese_ci", "\xA8\xBF", -2, 0},
      {"gbk_chinese_ci", "\x80\x41", -2, 0},
      {"gbk_chinese_ci", "\xFE\x50", -2, 0},
      {"gbk_chinese_ci", "\x81", CS_NEED_MORE_INPUT2, 0},
      {"gb2312_chinese_ci", "\xA1\xA4", 2, 0x30FB},
      {"gb2312_chinese_ci", "\xA1\xAA", 2, 0x2015},
      // An ASCII byte after a lead byte is never swallowed.
      {"gb2312_chinese_ci", "\xA1\x21", CS_ILLEGAL_SEQUENCE, 0},
      {"gb2312_chinese_ci", "\xB0'", CS_ILLEGAL_SEQUENCE, 0},
      {"big5_chinese_ci", "\xB0'", CS_ILLEGAL_SEQUENCE, 0},
      {"big5_chinese_ci", "\xB0\x5C", 2, 0x8C79},
      {"gbk_chinese_ci", "\x81\x22", CS_ILLEGAL_SEQUENCE, 0},
      {"euckr_korean_ci", "\xB0\x5C", CS_ILLEGAL_SEQUENCE, 0},
      {"euckr_korean_ci", "\xB0\x27", CS_ILLEGAL_SEQUENCE, 0},
      {"gb2312_chinese_ci", "\xD2\xBB", 2, 0x4E00},
      {"gb2312_chinese_ci", "\xA2\xA1", -2, 0},
      {"gb2312_chinese_ci", "\xF8\xA1", -2, 0},
      {"gb2312_chinese_ci", "\xB0", CS_NEED_MORE_INPUT2, 0},
      {"euckr_korean_ci", "\x81\x41", 2, 0xAC02},
      {"euckr_korean_ci", "\xC6\x52", 2, 0xD7A3},
      {"euckr_korean_ci", "\xB0\xA1", 2, 0xAC00},
      {"euckr_korean_ci", "\xA2\xE6", -2, 0},   // no euro sign
      {"euckr_korean_ci", "\xC9\xA1", -2, 0},
      {"euckr_korean_ci", "\xFE\xA1", -2, 0},
      {"euckr_korean_ci", "\x80\x41", -2, 0},
      {"euckr_korean_ci", "\xB0", CS_NEED_MORE_INPUT2, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.bytes));
    const charset_info *cs = cs_named(c.name);
    ExactBuffer p(c.bytes);
    // A sentinel value, so the check below shows that wc is overwritten, including with 0 on a -2
    // result.
    nv_wc_t wc = 0x12345;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, p.data(), p.data() + c.bytes.size()), c.result);
    if (c.result > 0 || c.result == -2) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

// wc_mb returns the number of bytes written, 0 for a code point the set cannot encode, and a
// need-more code when the room is too small. With room for one byte, big5 answers
// CS_NEED_MORE_INPUT for a double-byte character, while the other three sets answer
// CS_NEED_MORE_INPUT2.
TEST(ChineseKoreanSets, EncodingNeverWritesPastTheRoom) {
  struct {
    const char *name;
    nv_wc_t wc;
    size_t room;
    int result;
    std::string bytes;
  } cases[] = {
      {"big5_chinese_ci", 'a', 0, CS_NEED_MORE_INPUT, ""},
      {"big5_chinese_ci", 'a', 1, 1, "a"},
      {"big5_chinese_ci", 0x4E00, 2, 2, "\xA4\x40"},
      {"big5_chinese_ci", 0x4E00, 1, CS_NEED_MORE_INPUT, ""},
      {"big5_chinese_ci", 0x32A3, 2, 2, "\xA1\xC0"},
      {"big5_chinese_ci", 0x2022, 2, 2, "\xA1\x45"},
      {"big5_chinese_ci", 0x2027, 2, 0, ""},
      {"big5_chinese_ci", 0xFFFD, 2, 2, "\xA1\xC3"},
      {"big5_chinese_ci", 0x5341, 2, 2, "\xA4\x51"},
      {"big5_chinese_ci", 0x0080, 2, 0, ""},
      {"big5_chinese_ci", 0x1F600, 2, 0, ""},
      {"gbk_chinese_ci", 0x00B7, 2, 2, "\xA1\xA4"},
      {"gbk_chinese_ci", 0x20AC, 2, 0, ""},
      {"gbk_chinese_ci", 0x4E02, 2, 2, "\x81\x40"},
      {"gbk_chinese_ci", 0x4E02, 1, CS_NEED_MORE_INPUT2, ""},
      {"gbk_chinese_ci", 0x9FA6, 2, 0, ""},
      {"gb2312_chinese_ci", 0x4E00, 2, 2, "\xD2\xBB"},
      {"gb2312_chinese_ci", 0x4E00, 1, CS_NEED_MORE_INPUT2, ""},
      {"gb2312_chinese_ci", 0x00B7, 2, 0, ""},
      {"gb2312_chinese_ci", 0x3000, 2, 2, "\xA1\xA1"},
      {"euckr_korean_ci", 0xD7A3, 2, 2, "\xC6\x52"},
      {"euckr_korean_ci", 0xAC02, 2, 2, "\x81\x41"},
      {"euckr_korean_ci", 0xAC00, 1, CS_NEED_MORE_INPUT2, ""},
      {"euckr_korean_ci", 0x20AC, 2, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.wc));
    const charset_info *cs = cs_named(c.name);
    // The heap buffer is exactly room bytes, so any write past it is caught. Room 0 still
    // allocates one byte, but the end pointer passed in equals the start.
    std::unique_ptr<uint8_t[]> out(new uint8_t[c.room ? c.room : 1]);
    EXPECT_EQ(cs->cset->wc_mb(cs, c.wc, out.get(), out.get() + c.room), c.result);
    if (c.result > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(out.get()), c.result), c.bytes);
    }
  }
}

// Sample texts with their encodings by the published code pages.
struct sample {
  // The collation name, the encoded bytes, and the code points those bytes must decode to, in
  // order.
  const char *name;
  std::string bytes;
  std::vector<nv_wc_t> code_points;
};
// The samples mix ASCII, double-byte characters (some with a 0x5C second byte) and a lone
// backslash. They check that the decoder keeps the pair together and still reads the lone byte as
// its own character.
const sample kSamples[] = {
    {"big5_chinese_ci", "\x61\xA4\xA4\xA4\xE5\xA6\x72\xA5\x5C\xAF\xE0\x5C\xB3\x5C\xBB\x5C\x7A",
     {0x61, 0x4e2d, 0x6587, 0x5b57, 0x529f, 0x80fd, 0x5c, 0x8a31, 0x84cb, 0x7a}},
    {"gbk_chinese_ci", "\x61\xD6\xD0\xCE\xC4\xD7\xD6\x81\x40\x81\x5C\x5C\x7A",
     {0x61, 0x4e2d, 0x6587, 0x5b57, 0x4e02, 0x4e57, 0x5c, 0x7a}},
    {"gb2312_chinese_ci", "\x61\xD6\xD0\xCE\xC4\xB0\xA1\xF7\xFE\x7A",
     {0x61, 0x4e2d, 0x6587, 0x554a, 0x9f44, 0x7a}},
    {"euckr_korean_ci", "\x61\xC7\xD1\xB1\xB9\xBE\xEE\x8C\x63\xC6\x52\x7A",
     {0x61, 0xd55c, 0xad6d, 0xc5b4, 0xb620, 0xd7a3, 0x7a}},
};

TEST(ChineseKoreanSets, SampleTextsRoundTrip) {
  for (const sample &s : kSamples) {
    SCOPED_TRACE(s.name);
    const charset_info *cs = cs_named(s.name);
    ExactBuffer p(s.bytes);
    const uint8_t *at = p.data(), *end = at + s.bytes.size();
    std::vector<nv_wc_t> got;
    // Decodes the whole text one character at a time, advancing by each result.
    while (at < end) {
      nv_wc_t wc;
      int n = cs->cset->mb_wc(cs, &wc, at, end);
      // A result of zero or less would not advance the cursor, so the assertion ends the loop
      // instead of spinning forever.
      ASSERT_GT(n, 0);
      got.push_back(wc);
      at += n;
    }
    EXPECT_EQ(got, s.code_points);
    std::string back;
    // Encodes the code points back into a two-byte buffer and requires the exact original bytes.
    // The comparison is in hex, so a mismatch prints readably.
    for (nv_wc_t wc : s.code_points) {
      uint8_t buf[2];
      int n = cs->cset->wc_mb(cs, wc, buf, buf + 2);
      ASSERT_GT(n, 0);
      back.append(reinterpret_cast<char *>(buf), n);
    }
    EXPECT_EQ(hex(back), hex(s.bytes));
  }
}

// Every mapped code decodes to a code point that encodes back to it,
// unless another code holds that code point first.
TEST(ChineseKoreanSets, EveryMappedCodeEncodesToACodeOfTheSameCharacter) {
  for (const char *name : {"big5_chinese_ci", "gbk_chinese_ci", "gb2312_chinese_ci",
                           "euckr_korean_ci"}) {
    SCOPED_TRACE(name);
    const charset_info *cs = cs_named(name);
    size_t mapped = 0;
    // Tries every two-byte value from 0x8100 to 0xFEFE, including those whose second byte is below
    // 0x80. Only values that decode to exactly two bytes are checked.
    for (unsigned code = 0x8100; code <= 0xFEFE; code++) {
      uint8_t in[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
      nv_wc_t wc;
      if (cs->cset->mb_wc(cs, &wc, in, in + 2) != 2) continue;
      // For gb2312, pairs whose second byte is below 0x80 are left out of both the check and the
      // count.
      if (strcmp(name, "gb2312_chinese_ci") == 0 && in[1] < 0x80) continue;
      mapped++;
      uint8_t out[2];
      // The re-encoded bytes may differ from the input. Only the code point must survive a second
      // decode, which allows two codes that map to one character.
      ASSERT_EQ(cs->cset->wc_mb(cs, wc, out, out + 2), 2) << code;
      nv_wc_t again;
      ASSERT_EQ(cs->cset->mb_wc(cs, &again, out, out + 2), 2) << code;
      EXPECT_EQ(again, wc) << code;
    }
    if (strcmp(name, "big5_chinese_ci") == 0) {
      EXPECT_EQ(mapped, 13717u);
    }
    // For euckr, every code point from 0xAC00 to 0xD7A3 (11172 values) must encode to two bytes.
    if (strcmp(name, "euckr_korean_ci") == 0) {
      for (nv_wc_t wc = 0xAC00; wc <= 0xD7A3; wc++) {
        uint8_t out[2];
        ASSERT_EQ(cs->cset->wc_mb(cs, wc, out, out + 2), 2) << wc;
      }
    }
  }
}

// A trail byte 0x5C inside a character is part of it, not a backslash to
// escape; a real backslash after the character still is.
TEST(ChineseKoreanSets, EscapingLeavesBackslashTrailBytesAlone) {
  struct {
    const char *name;
    std::string from, to;
  } cases[] = {
      {"big5_chinese_ci", "\xA5\x5C'", "\xA5\x5C\\'"},
      {"big5_chinese_ci", "\xA5\x5C\x5C", "\xA5\x5C\\\\"},
      {"gbk_chinese_ci", "\x81\x5C'", "\x81\x5C\\'"},
      {"gbk_chinese_ci", "a\x81\x5C\x5C", "a\x81\x5C\\\\"},
      {"gb2312_chinese_ci", "\xB0\xA1\\", "\xB0\xA1\\\\"},
      {"euckr_korean_ci", "\xB0\xA1'", "\xB0\xA1\\'"},
  };
  // The output buffer holds 2n + 1 bytes, room for every input byte to be doubled. The assertion
  // rejects a (size_t)-1 result before n is used as a length.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.from));
    const charset_info *cs = cs_named(c.name);
    std::vector<char> to(2 * c.from.size() + 1);
    size_t n = escape_string_for_norvik(cs, to.data(), to.size(), c.from.data(), c.from.size());
    ASSERT_NE(n, static_cast<size_t>(-1));
    EXPECT_EQ(hex(std::string(to.data(), n)), hex(c.to));
  }
  // big5 and gbk carry the flag, and their decoders accept a 0x5C second byte as part of a
  // character. gb2312 and euckr do not, and euckr rejects "\xB0\x5C" as illegal.
  EXPECT_EQ(cs_named("big5_chinese_ci")->escape_with_backslash_is_dangerous, 1);
  EXPECT_EQ(cs_named("gbk_chinese_ci")->escape_with_backslash_is_dangerous, 1);
  EXPECT_EQ(cs_named("gb2312_chinese_ci")->escape_with_backslash_is_dangerous, 0);
  EXPECT_EQ(cs_named("euckr_korean_ci")->escape_with_backslash_is_dangerous, 0);
}

// An empty text comes as a null pointer, as a caller's empty value may.
int coll(const char *name, const std::string &a, const std::string &b, bool sp) {
  // Both buffers stay alive for the call, though an empty side passes null with length 0. The
  // results are compared against -1, 0 and 1.
  const charset_info *cs = cs_named(name);
  ExactBuffer pa(a), pb(b);
  const uint8_t *ta = a.empty() ? nullptr : pa.data(), *tb = b.empty() ? nullptr : pb.data();
  return sign(sp ? cs->coll->strnncollsp(cs, ta, a.size(), tb, b.size())
                 : cs->coll->strnncoll(cs, ta, a.size(), tb, b.size(), false));
}

// Each case runs both ways, with the expected signs negated, so every ordering must be
// antisymmetric. strnncollsp treats trailing spaces as padding. That makes "ab" equal "ab  " but
// greater than "ab\t", since tab sorts below space. strnncoll instead orders a proper prefix
// first.
TEST(ChineseKoreanCollations, CompareInTheirOrder) {
  struct {
    const char *name;
    std::string a, b;
    int strnncoll, strnncollsp;
  } cases[] = {
      {"big5_chinese_ci", "ab", "ab  ", -1, 0},
      {"big5_chinese_ci", "ab", "ab\t", -1, 1},
      {"big5_chinese_ci", "ab", "ab\x7F", -1, -1},
      {"big5_chinese_ci", "abc", "ABC", 0, 0},
      {"big5_chinese_ci", "]", "[", -1, -1},
      {"big5_chinese_ci", "[", "\\", -1, -1},
      {"big5_chinese_ci", "\\", "^", -1, -1},
      {"big5_chinese_ci", "\xA4\x42", "\xC9\x40", -1, -1},  // by code
      {"big5_chinese_ci", "\xA4\x40", "\xA4\x40", 0, 0},
      {"big5_chinese_ci", "z", "\xA4\x40", -1, -1},
      {"big5_chinese_ci", "x", "", 1, 1},  // only the longer text's rest is walked
      {"big5_chinese_ci", " ", "", 1, 0},
      {"gbk_chinese_ci", "\xB0\xA1", "\x81\x40", -1, -1},  // by the order table
      {"gbk_chinese_ci", "\xA1\xA1", "\xB0\xA1", -1, -1},
      {"gbk_chinese_ci", "abc", "ABC", 0, 0},
      {"gbk_chinese_ci", "ab", "ab  ", -1, 0},
      {"gbk_chinese_ci", "ab", "ab\t", -1, 1},
      {"gbk_chinese_ci", "]", "[", -1, -1},
      {"gbk_chinese_ci", "x", "", 1, 1},
      {"gbk_chinese_ci", "\xB0\xA1", "", 1, 1},
      {"gb2312_chinese_ci", "abc", "ABC", 0, 0},
      {"gb2312_chinese_ci", "\xB0\xA1", "\xB0\xA2", -1, -1},
      {"gb2312_chinese_ci", "]", "[", -1, -1},
      {"gb2312_chinese_ci", "ab", "ab ", -1, 0},
      {"euckr_korean_ci", "abc", "ABC", 0, 0},
      {"euckr_korean_ci", "a\xB0\xA1", "A\xB0\xA1", 0, 0},
      {"euckr_korean_ci", "\xA1\x41", "\xA1\x61", -1, -1},  // letter trail bytes are not folded
      {"euckr_korean_ci", "\xA1\x41", "\xA1", 1, 1},
      {"euckr_korean_ci", "\xB0\xA1", "\xB0\xA2", -1, -1},
      {"euckr_korean_ci", "[", "]", -1, -1},
      {"big5_bin", "abc", "ABC", 1, 1},
      {"gbk_bin", "\xB0\xA1", "\x81\x40", 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.a) + "| " + hex(c.b));
    EXPECT_EQ(coll(c.name, c.a, c.b, false), c.strnncoll);
    EXPECT_EQ(coll(c.name, c.a, c.b, true), c.strnncollsp);
    EXPECT_EQ(coll(c.name, c.b, c.a, false), -c.strnncoll);
    EXPECT_EQ(coll(c.name, c.b, c.a, true), -c.strnncollsp);
  }
  // With the last argument true, "abc" against its prefix "ab" compares as 0. With false it
  // compares greater.
  const charset_info *big5 = cs_named("big5_chinese_ci");
  EXPECT_EQ(big5->coll->strnncoll(big5, u("abc"), 3, u("ab"), 2, true), 0);
  EXPECT_GT(big5->coll->strnncoll(big5, u("abc"), 3, u("ab"), 2, false), 0);
}

// Builds a sort key of at most room bytes and nweights weights into a buffer of exactly that size,
// and returns only the n bytes produced.
std::string key(const char *name, const std::string &s, size_t room, unsigned nweights) {
  const charset_info *cs = cs_named(name);
  ExactBuffer p(s);
  std::unique_ptr<uint8_t[]> out(new uint8_t[room ? room : 1]);
  size_t n = cs->coll->strnxfrm(cs, out.get(), room, nweights, p.data(), s.size(), 0);
  EXPECT_LE(n, room);
  return std::string(reinterpret_cast<char *>(out.get()), n);
}

// A key is cut to the room, so "\xA4\x40" with room 1 keeps just its first byte. In "ab[", 'a' and
// 'b' are uppercased and '[' maps to 0x5C through the sort table, giving "AB\". In euckr the
// second byte of a pair is never uppercased.
TEST(ChineseKoreanCollations, SortKeys) {
  struct {
    const char *name;
    std::string text;
    size_t room;
    unsigned nweights;
    std::string key;
  } cases[] = {
      // Two-stroke ideographs of both frequency levels share one key.
      {"big5_chinese_ci", "\xA4\x42", 2, 1, "\xA4\x42"},
      {"big5_chinese_ci", "\xC9\x40", 2, 1, "\xA4\x42"},
      {"big5_chinese_ci", "\xF9\xD6", 2, 1, "\xB6\xC3"},
      {"big5_chinese_ci", "\xA2\x60", 2, 1, "\xA8\xC3"},
      {"big5_chinese_ci", "\xA1\x40", 2, 1, "\xA1\x40"},  // not an ideograph
      {"big5_chinese_ci", "\xA4\x40", 1, 1, "\xA4"},      // cut to the room
      {"big5_chinese_ci", "ab[", 3, 3, "AB\\"},
      {"big5_bin", "ab", 2, 2, "ab"},
      {"gbk_chinese_ci", "ab", 2, 2, "AB"},
      {"euckr_korean_ci", "ab\xB0\xA1", 4, 3, "AB\xB0\xA1"},
      {"euckr_korean_ci", "a\xA1\x61", 3, 2, "A\xA1\x61"},  // the trail letter stays
      {"gb2312_chinese_ci", "ab\xB0\xA1", 4, 3, "AB\xB0\xA1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.text));
    EXPECT_EQ(hex(key(c.name, c.text, c.room, c.nweights)), hex(c.key));
  }
  // A gbk key cut to the room keeps its high byte; keys order like the
  // comparison.
  EXPECT_EQ(key("gbk_chinese_ci", "\x81\x40", 1, 1),
            key("gbk_chinese_ci", "\x81\x40", 2, 1).substr(0, 1));
  // std::string ordering compares bytes as unsigned char, so these keys must order the way
  // gbk_chinese_ci compares the same texts.
  EXPECT_LT(key("gbk_chinese_ci", "\xB0\xA1", 2, 1), key("gbk_chinese_ci", "\x81\x40", 2, 1));
  EXPECT_LT(key("gbk_chinese_ci", "\xA1\xA1", 2, 1), key("gbk_chinese_ci", "\xB0\xA1", 2, 1));
}

// like_range fills min and max, each exactly room bytes, and reports their lengths. An escaped
// character is copied into both, '_' becomes 0x00 in min and 0xFF in max, and the unused rest is
// padded with spaces. '%' instead fills the rest with 0x00 and 0xFF. After '%' both lengths become
// room for a _ci collation, but big5_bin keeps min_length at the two-byte literal prefix.
TEST(ChineseKoreanCollations, LikeRanges) {
  struct {
    const char *name;
    std::string pattern;
    size_t room;
    std::string min, max;
    size_t min_length, max_length;
  } cases[] = {
      {"big5_chinese_ci", "a\\\xB0\xA1" "b", 8, "a\xB0\xA1" "b    ", "a\xB0\xA1" "b    ", 4, 4},
      {"gbk_chinese_ci", "a\\\xB0\xA1" "b", 8, "a\xB0\xA1" "b    ", "a\xB0\xA1" "b    ", 4, 4},
      {"big5_chinese_ci", "a_b", 8, std::string("a\0b     ", 8), "a\xFF" "b     ", 3, 3},
      {"big5_chinese_ci", "ab%", 6, std::string("ab\0\0\0\0", 6), "ab\xFF\xFF\xFF\xFF", 6, 6},
      {"big5_bin", "ab%", 6, std::string("ab\0\0\0\0", 6), "ab\xFF\xFF\xFF\xFF", 2, 6},
      {"big5_chinese_ci", "\xA4\x40%", 4, std::string("\xA4\x40\0\0", 4), "\xA4\x40\xFF\xFF",
       4, 4},
      // The escaped character is a double-byte one whose trail is 0x5C.
      {"big5_chinese_ci", "\\\xA5\x5C", 4, "\xA5\x5C  ", "\xA5\x5C  ", 2, 2},
      // The budget of room / 2 characters ends the walk.
      {"gbk_chinese_ci", "abcdef", 4, "ab  ", "ab  ", 2, 2},
      {"gbk_chinese_ci", "\x81\x40\x81\x40\x81\x40", 3, "\x81\x40 ", "\x81\x40 ", 2, 2},
      {"euckr_korean_ci", "ab%", 6, std::string("ab\0\0\0\0", 6), "ab\xFF\xFF\xFF\xFF", 6, 6},
      {"gb2312_chinese_ci", "\xB0\xA1_", 4, std::string("\xB0\xA1\0\0", 4),
       "\xB0\xA1\xFF\xFF", 4, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.pattern));
    const charset_info *cs = cs_named(c.name);
    // The heap buffers are exactly room bytes, and the whole room is compared, so the padding is
    // checked byte by byte.
    std::unique_ptr<char[]> min(new char[c.room]), max(new char[c.room]);
    ExactBuffer p(c.pattern);
    // Preset to 99 so that both lengths are shown to be written.
    size_t min_length = 99, max_length = 99;
    cs->coll->like_range(cs, reinterpret_cast<const char *>(p.data()), c.pattern.size(), '\\',
                         '_', '%', c.room, min.get(), max.get(), &min_length, &max_length);
    EXPECT_EQ(hex(std::string(min.get(), c.room)), hex(c.min));
    EXPECT_EQ(hex(std::string(max.get(), c.room)), hex(c.max));
    EXPECT_EQ(min_length, c.min_length);
    EXPECT_EQ(max_length, c.max_length);
  }
}

// In these cases wildcmp returns 0 for a match and 1 for a mismatch. "_x" matches "\xA5\x5C"
// followed by "x" because the pair counts as one character, so "__x" fails.
TEST(ChineseKoreanCollations, LikeMatchingAndCaseFolding) {
  struct {
    const char *name;
    std::string text, pattern;
    int result;
  } cases[] = {
      {"big5_chinese_ci", "ABC", "a%", 0},
      {"big5_chinese_ci", "\xA5\x5C" "x", "_x", 0},  // one character, not two
      {"big5_chinese_ci", "\xA5\x5C" "x", "__x", 1},
      {"gbk_chinese_ci", "\x81\x5C" "a", "%A", 0},
      {"euckr_korean_ci", "\xB0\xA1" "b", "\xB0\xA1%", 0},
      {"gb2312_chinese_ci", "\xB0\xA1", "\xB0\xA2", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + hex(c.text) + "| " + hex(c.pattern));
    const charset_info *cs = cs_named(c.name);
    const char *t = c.text.data(), *w = c.pattern.data();
    EXPECT_EQ(cs->coll->wildcmp(cs, t, t + c.text.size(), w, w + c.pattern.size(), '\\', '_',
                                '%'),
              c.result);
  }
  const charset_info *big5 = cs_named("big5_chinese_ci");
  char text[] = "ab\xA4\x61z";
  // Uppercases in place and returns the 5 bytes. The 0x61 after lead byte 0xA4 is part of a pair
  // and is left alone.
  EXPECT_EQ(big5->cset->caseup(big5, text, 5, text, 5), 5u);
  EXPECT_EQ(hex(text), hex("AB\xA4\x61Z"));  // the trail byte "a" stays
  // strcasecmp folds only single-byte letters. A second byte that differs in case, 0x61 against
  // 0x41, still makes the texts unequal.
  EXPECT_EQ(big5->coll->strcasecmp(big5, "ab\xA4\x61", "AB\xA4\x61"), 0);
  EXPECT_NE(big5->coll->strcasecmp(big5, "ab\xA4\x61", "AB\xA4\x41"), 0);
}

TEST(ChineseKoreanSets, CountCharactersAndCells) {
  const charset_info *big5 = cs_named("big5_chinese_ci");
  std::string s = "a\xA4\x40\xA5\x5C" "b";
  ExactBuffer p(s);
  const char *b = reinterpret_cast<const char *>(p.data()), *e = b + s.size();
  // The text is 'a', two pairs and 'b': four characters in six bytes.
  EXPECT_EQ(big5->cset->numchars(big5, b, e), 4u);
  // Two characters take 'a' (1 byte) plus one pair (2 bytes), so the position is 3.
  EXPECT_EQ(big5->cset->charpos(big5, b, e, 2), 3u);
  // Each double-byte character takes two cells and each single byte one, so 1 + 2 + 2 + 1 = 6.
  EXPECT_EQ(big5->cset->numcells(big5, b, e), 6u);
}

}  // namespace
