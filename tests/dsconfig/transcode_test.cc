// The UTF-8 and UTF-16 transcoders of the data source layer (decoders that
// stop at bad or cut sequences and agree with the character set, the
// encoders' layout and capacity, NUL-separated lists) and the wide string
// routines: key comparison folding, copies, appends and room, numbers,
// searches and lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/dsconfig/wide.h"

using nvtest::S;
using nvtest::W;

namespace {

struct Utf8Case {
  std::vector<UTF8> bytes;
  size_t avail;
  int result;
  UTF32 code_point;
};

TEST(Transcode, Utf8DecoderStopsAtBadOrCutSequences) {
  const Utf8Case cases[] = {
      {{0x41}, 1, 1, 0x41},
      {{0xE2, 0x82, 0xAC}, 3, 3, 0x20AC},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 4, 4, 0x10FFFF},
      {{0xC3, 0x28}, 2, 0, 0},             /* second byte not 10xxxxxx */
      {{0xE2, 0x00, 0xAC}, 3, 0, 0},       /* a NUL inside ends it */
      {{0xE2, 0x82, 0xAC}, 2, 0, 0},       /* cut by the end of the input */
      {{0xF0, 0x9F, 0x98, 0x80}, 3, 0, 0}, /* cut by the end of the input */
      {{0x41}, 0, 0, 0},
      /* Overlong forms would smuggle "/", NUL or quotes past checks made
         on the bytes. */
      {{0xC0, 0x80}, 2, 0, 0},
      {{0xC1, 0xAF}, 2, 0, 0},
      {{0xE0, 0x80, 0xAF}, 3, 0, 0},
      {{0xE0, 0x9F, 0xBF}, 3, 0, 0},
      {{0xE0, 0xA0, 0x80}, 3, 3, 0x800},
      {{0xF0, 0x82, 0x82, 0xAC}, 4, 0, 0},
      {{0xF0, 0x90, 0x80, 0x80}, 4, 4, 0x10000},
      /* A continuation byte cannot start a character. */
      {{0x80, 0x80}, 2, 0, 0},
      {{0xBF, 0xBF}, 2, 0, 0},
      /* Surrogates are read as the character sets read them; nothing
         lies above U+10FFFF. */
      {{0xED, 0xA0, 0x80}, 3, 3, 0xD800},
      {{0xF4, 0x90, 0x80, 0x80}, 4, 0, 0},
      {{0xF5, 0x80, 0x80, 0x80}, 4, 0, 0},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0, 0},
      {{0xFF, 0xBF, 0xBF, 0xBF}, 4, 0, 0},
  };
  for (const Utf8Case &c : cases) {
    UTF32 out = 0;
    EXPECT_EQ(utf8toutf32(c.bytes.data(), &out, c.avail), c.result) << c.bytes.size();
    if (c.result > 0) {
      EXPECT_EQ(out, c.code_point);
    }
  }
}

/* The converter under the wide text and the character set's decoder take
   the same sequences as characters, with the same code points, so that a
   text checked through one is the text the other converts. */
TEST(Transcode, Utf8DecoderAgreesWithTheCharacterSet) {
  const charset_info *mb4 = get_charset_by_csname("utf8mb4", CS_PRIMARY, 0);
  ASSERT_NE(mb4, nullptr);
  const UTF8 tails[] = {0x80, 0xBF, 0x41};
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    for (unsigned second = 0; second < 0x100; ++second) {
      for (UTF8 third : tails) {
        for (UTF8 fourth : tails) {
          const UTF8 bytes[4] = {static_cast<UTF8>(lead), static_cast<UTF8>(second), third,
                                 fourth};
          UTF32 c = 0;
          const int ours = utf8toutf32(bytes, &c, sizeof bytes);
          nv_wc_t wc = 0;
          const int theirs = mb4->cset->mb_wc(mb4, &wc, bytes, bytes + sizeof bytes);
          ASSERT_EQ(ours, theirs > 0 ? theirs : 0)
              << std::hex << lead << " " << second << " " << int{third} << " " << int{fourth};
          if (ours > 0) {
            ASSERT_EQ(c, wc) << std::hex << lead << " " << second;
          }
        }
      }
    }
  }
}

TEST(Transcode, Utf8EncoderLayout) {
  const struct {
    UTF32 c;
    std::vector<UTF8> bytes;
  } cases[] = {
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x110000, {}},
  };
  for (const auto &c : cases) {
    UTF8 out[4] = {};
    int n = utf32toutf8(c.c, out);
    EXPECT_EQ(std::vector<UTF8>(out, out + n), c.bytes) << std::hex << c.c;
  }
}

TEST(Transcode, Utf16DecoderAndEncoder) {
  const struct {
    std::vector<UTF16> units;
    size_t avail;
    int result;
    UTF32 c;
  } decode[] = {
      {{0xD840, 0xDC00}, 2, 2, 0x20000},
      {{0xDBFF, 0xDFFF}, 2, 2, 0x10FFFF},
      {{0xD800, 0x0041}, 2, 0, 0},
      {{0xD800, 0xE000}, 2, 0, 0}, /* a unit above the low surrogates */
      {{0xD800, 0xDBFF}, 2, 0, 0}, /* a second high surrogate */
      {{0xD800, 0xDC00}, 1, 0, 0}, /* high surrogate as the last unit */
      {{0xDC00}, 1, 0, 0},         /* a lone low surrogate is no character */
      {{0xDFFF, 0x0041}, 2, 0, 0},
  };
  for (const auto &c : decode) {
    UTF32 out = 0;
    EXPECT_EQ(utf16toutf32(c.units.data(), &out, c.avail), c.result);
    if (c.result > 0) {
      EXPECT_EQ(out, c.c);
    }
  }
  const struct {
    UTF32 c;
    std::vector<UTF16> units;
  } encode[] = {{0xFFFF, {0xFFFF}}, {0x10000, {0xD800, 0xDC00}},
                {0x10FFFF, {0xDBFF, 0xDFFF}}, {0x110000, {}}};
  for (const auto &c : encode) {
    UTF16 out[2] = {};
    int n = utf32toutf16(c.c, out);
    EXPECT_EQ(std::vector<UTF16>(out, out + n), c.units);
  }
}

TEST(Transcode, WideToUtf8) {
  const struct {
    std::u16string in;
    SQLINTEGER len;
    const char *out;
  } cases[] = {
      {u"abc", SQL_NTS, "abc"},
      {u"a\u00e9\u20ac\U0001F600", SQL_NTS, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {u"abcdef", 2, "ab"},
      {u"a\xD83D", SQL_NTS, "a"},   /* unpaired high surrogate at the end stops */
      {u"a\xD83D" "b", SQL_NTS, "a"},
      {u"\U0001F600", 1, ""},       /* pair cut by the length */
  };
  for (const auto &c : cases) {
    auto in = W(c.in);
    SQLINTEGER len = c.len;
    SQLCHAR *out = sqlwchar_as_utf8(in.c_str(), &len);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(out), c.out);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen(c.out)));
    nv_no_flags_free(out);
  }
  SQLINTEGER len = SQL_NTS;
  EXPECT_EQ(sqlwchar_as_utf8(nullptr, &len), nullptr);
  EXPECT_EQ(len, 0);
  auto empty = W(u"");
  len = SQL_NTS;
  EXPECT_EQ(sqlwchar_as_utf8(empty.c_str(), &len), nullptr);
  EXPECT_EQ(len, 0);
}

TEST(Transcode, Utf8ToWideRespectsCapacityAndByteCount) {
  const struct {
    const char *in;
    SQLINTEGER in_len;
    SQLINTEGER capacity;
    std::u16string out;
  } cases[] = {
      {"abc", 3, 10, u"abc"},
      {"abc", 3, 2, u"ab"},
      {"a\xF0\x9F\x98\x80", 5, 2, u"a"}, /* the pair would pass the capacity */
      {"a\xF0\x9F\x98\x80", 5, 3, u"a\U0001F600"},
      {"a\xE2\x82\xAC", 3, 10, u"a"},    /* cut by the byte count: not read past */
      {"a\xC3", 2, 10, u"a"},
      {"ab", 0, 10, u""},
  };
  for (const auto &c : cases) {
    std::vector<SQLWCHAR> out(c.capacity + 1, 0x7777);
    SQLINTEGER n = utf8_as_sqlwchar(out.data(), c.capacity,
                                    reinterpret_cast<const SQLCHAR *>(c.in), c.in_len);
    EXPECT_EQ(S(out.data()), c.out) << c.in;
    EXPECT_EQ(n, static_cast<SQLINTEGER>(c.out.size()));
  }
}

TEST(Transcode, NulSeparatedListsConvertWhole) {
  const char list[] = "a\0\xC3\xA9\0";
  SQLWCHAR out[8];
  EXPECT_EQ(utf8_as_sqlwchar(out, 7, reinterpret_cast<const SQLCHAR *>(list), 5), 4);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0xE9);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 0);
}

TEST(WideStrings, KeyComparisonFolding) {
  const struct {
    std::u16string a, b;
    int result;
  } cases[] = {
      {u"Driver", u"DRIVER", 0}, {u"DSN", u"DSNX", 1}, {u"DSNX", u"DSN", 1},
      {u"[", u"{", 0},           {u"_", u"\x7F", 0},  {u"\u00e9", u"\u00c9", 1},
      {u"", u"", 0},             {u"a", u"b", 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sqlwcharcasecmp(W(c.a).c_str(), W(c.b).c_str()), c.result)
        << std::string(c.a.begin(), c.a.end());
}

TEST(WideStrings, CopyAppendAndRoom) {
  SQLWCHAR buf[8];
  sqlwcharncpy(buf, W(u"abcdef").c_str(), 4);
  EXPECT_EQ(S(buf), u"abc");

  const struct {
    size_t room;
    std::u16string out;
    size_t room_after, result;
  } cases[] = {{2, u"abx", 0, 2}, {5, u"abxyz", 2, 3}, {3, u"abxy", 0, 3}, {0, u"ab", 0, 0}};
  for (const auto &c : cases) {
    SQLWCHAR dest[10] = {'a', 'b', 0};
    size_t room = c.room;
    EXPECT_EQ(sqlwcharncat2(dest, W(u"xyz").c_str(), &room), c.result);
    EXPECT_EQ(S(dest), c.out);
    EXPECT_EQ(room, c.room_after);
  }
  EXPECT_EQ(sqlwcharncat2(buf, W(u"x").c_str(), nullptr), 0u);
}

TEST(WideStrings, NumbersSearchAndLength) {
  SQLWCHAR buf[21];
  sqlwcharfromul(buf, 0);
  EXPECT_EQ(S(buf), u"");
  sqlwcharfromul(buf, UINT64_MAX);
  EXPECT_EQ(S(buf), u"18446744073709551615");

  const struct {
    std::u16string text;
    uint64_t value;
    size_t end;
  } numbers[] = {{u"12ab", 12, 2}, {u"yes", 0, 0}, {u"", 0, 0},
                 {u"18446744073709551616", 0, 20} /* wraps */};
  for (const auto &c : numbers) {
    auto text = W(c.text);
    const SQLWCHAR *end = nullptr;
    EXPECT_EQ(sqlwchartoul(text.c_str(), &end), c.value);
    EXPECT_EQ(static_cast<size_t>(end - text.c_str()), c.end);
  }
  EXPECT_EQ(sqlwchartoul(nullptr), 0u);

  auto text = W(u"a=b=c");
  EXPECT_EQ(sqlwcharchr(text.c_str(), '='), text.c_str() + 1);
  EXPECT_EQ(sqlwcharchr(text.c_str(), 0), nullptr);
  EXPECT_EQ(sqlwcharchr(text.c_str(), 'x'), nullptr);
  EXPECT_EQ(sqlwcharlen(text.c_str()), 5u);
  EXPECT_EQ(sqlwcharlen(nullptr), 0u);

  SQLWCHAR *dup = sqlwchardup(text.c_str(), 3);
  EXPECT_EQ(S(dup), u"a=b");
  nv_no_flags_free(dup);

  char lower[] = "VARCHAR(10) CHARSET X";
  EXPECT_STREQ(nvodbc_strlwr(lower, 0), "varchar(10) charset x");
  char part[] = "ABCD";
  EXPECT_STREQ(nvodbc_strlwr(part, 2), "abCD");
}

}  // namespace
