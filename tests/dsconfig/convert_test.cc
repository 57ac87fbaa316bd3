// Text conversions of the data source layer: 8-bit text of a character set
// to wide text and back (allocating, or into a buffer that signals a cut),
// between two 8-bit sets, copies that stop at the destination's end, and
// sets that carry code points beyond the basic plane.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/dsconfig/wide.h"

using nvtest::S;
using nvtest::W;

namespace {

// Looks the set up by its name as a primary set. A failed lookup is recorded along with the name,
// but null is still returned, so the conversion called with it gets null as well.
const charset_info *cs(const char *csname) {
  const charset_info *found = get_charset_by_csname(csname, CS_PRIMARY, 0);
  EXPECT_NE(found, nullptr) << csname;
  return found;
}

/* A four-byte little-endian stand-in for a non-UTF-8 set that holds code
   points beyond U+FFFF; FF FF FF FF is a well-formed sequence without a
   mapping. */
int quad_mb_wc(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  // Fewer than four bytes left is reported as needing more input. The last test expects such a
  // tail (three bytes there) to be dropped without a "?" and without a count.
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  // Bytes are read low first. s[3] is widened to uint32_t before the shift by 24, since shifting
  // an int-promoted byte of 0x80 or more into bit 31 would overflow the int.
  uint32_t v = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
  // The negative return marks four bytes that form a sequence but have no mapping. The converters
  // are expected to turn it into one counted "?".
  if (v == 0xFFFFFFFF) return -4;
  *wc = v;
  return 4;
}
int quad_wc_mb(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  // Values past U+10FFFF are refused with CS_ILLEGAL_SEQUENCE; U+10FFFF itself is still written.
  if (wc > 0x10FFFF) return CS_ILLEGAL_SEQUENCE;
  // Bytes are written low first, the reverse of quad_mb_wc, so U+1F600 is written as 00 F6 01 00,
  // which are the bytes held in grin below.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<uint8_t>(wc >> (8 * i));
  return 4;
}
// The handler is value-initialized, so every callback other than the two set here is null.
const charset_handler quad_handler = [] {
  charset_handler h{};
  h.mb_wc = quad_mb_wc;
  h.wc_mb = quad_wc_mb;
  return h;
}();
// With both mbminlen and mbmaxlen at 4, each character takes exactly four bytes, which the buffer
// checks at the end of the last test rely on.
const charset_info quad_cs = [] {
  charset_info c{};
  c.number = 1000;
  c.csname = "quad";
  c.name = "quad_bin";
  c.mbminlen = 4;
  c.mbmaxlen = 4;
  c.cset = &quad_handler;
  return c;
}();

// Takes an explicit length, so embedded NULs and the bytes after them stay in the comparison.
std::string bytes(const SQLCHAR *p, size_t n) {
  return std::string(reinterpret_cast<const char *>(p), n);
}
// The pointer borrows the string's storage, so the string must outlive the call that reads it.
const SQLCHAR *u8(const std::string &s) { return reinterpret_cast<const SQLCHAR *>(s.data()); }

TEST(Convert, EightBitToWide) {
  const struct {
    const char *set;
    std::string in;
    SQLINTEGER len;
    std::u16string out;
    uint32_t errors;
  } cases[] = {
      {"utf8", "a\xC3\xA9\xE2\x82\xAC", SQL_NTS, u"a\u00e9\u20ac", 0},
      {"utf8", std::string("ab\0cd", 5), 5, u"ab", 0}, /* a NUL ends the text */
      {"utf8", "abcd", 2, u"ab", 0},
      {"utf8", "\xF0\x9F\x98\x80x", SQL_NTS, u"\U0001F600x", 0},
      {"utf8mb4", "\xF0\x9F\x98\x80", SQL_NTS, u"\U0001F600", 0},
      {"utf8", "a\xE2\x82\xAC", 3, u"a", 1}, /* cut by the length: not read past */
      {"utf8", "a\xC3\x28z", SQL_NTS, u"a", 1},
      {"utf8", "a\xF7\xBF\xBF\xBF", SQL_NTS, u"a", 1}, /* beyond Unicode */
      {"latin1", "\xE9\x80z", SQL_NTS, u"\u00e9\u20acz", 0},
      {"latin1", "abc", 2, u"ab", 0},
      {"cp1251", "\xC0\x98\xC1", SQL_NTS, u"\u0410?\u0411", 1}, /* byte without mapping */
      {"latin1", std::string("a\0b", 3), 3, u"a", 0},
  };
  for (const auto &c : cases) {
    SQLINTEGER len = c.len;
    // Starting the counter at 10 shows whether the call adds its count to the caller's value or
    // overwrites it.
    uint32_t errors = 10;
    SQLWCHAR *out = sqlchar_as_sqlwchar(cs(c.set), u8(c.in), &len, &errors);
    ASSERT_NE(out, nullptr) << c.set << " " << c.in;
    EXPECT_EQ(S(out), c.out) << c.set << " " << c.in;
    // len comes back in UTF-16 units, not characters: "\xF0\x9F\x98\x80x" gives a surrogate pair
    // plus "x", so 3.
    EXPECT_EQ(len, static_cast<SQLINTEGER>(c.out.size())) << c.in;
    EXPECT_EQ(errors, 10 + c.errors) << c.in; /* added to */
    nv_no_flags_free(out);
  }
  // A null pointer, an empty text and a length of 0 all give null rather than an empty wide
  // string, and each sets len to 0. A null error counter is accepted.
  for (const charset_info *set : {cs("utf8"), cs("latin1")}) {
    SQLINTEGER len = SQL_NTS;
    EXPECT_EQ(sqlchar_as_sqlwchar(set, nullptr, &len, nullptr), nullptr);
    EXPECT_EQ(len, 0);
    len = SQL_NTS;
    EXPECT_EQ(sqlchar_as_sqlwchar(set, u8(""), &len, nullptr), nullptr);
    EXPECT_EQ(len, 0);
    len = 0;
    EXPECT_EQ(sqlchar_as_sqlwchar(set, u8("abc"), &len, nullptr), nullptr);
    EXPECT_EQ(len, 0);
  }
}

// Here errors is overwritten with this call's count. A character that cannot be stored becomes one
// "?", but an unpaired high surrogate ends the text with one count, losing whatever follows it.
TEST(Convert, WideToEightBitAllocating) {
  const struct {
    const char *set;
    std::u16string in;
    SQLINTEGER len;
    std::string out;
    uint32_t errors;
  } cases[] = {
      {"utf8", u"a\u00e9\U0001F600", SQL_NTS, "a\xC3\xA9\xF0\x9F\x98\x80", 0},
      {"utf8mb4", u"abc", 2, "ab", 0},
      {"latin1", u"a\u00e9\u20ac", SQL_NTS, "a\xE9\x80", 0},
      {"latin1", u"a\u0100b", SQL_NTS, "a?b", 1},
      {"latin1", u"a\U0001F600b", SQL_NTS, "a?b", 1}, /* one character, one "?" */
      {"latin1", u"ab\xD800" "c", SQL_NTS, "ab", 1},  /* unpaired high surrogate */
      {"latin1", u"ab\xD800", SQL_NTS, "ab", 1},
      {"latin1", u"abcdef", 3, "abc", 0},
      {"cp1251", u"\u0410\u00e9", SQL_NTS, "\xC0?", 1},
  };
  for (const auto &c : cases) {
    auto in = W(c.in);
    SQLINTEGER len = c.len;
    uint32_t errors = 10;
    SQLCHAR *out = sqlwchar_as_sqlchar(cs(c.set), in.c_str(), &len, &errors);
    ASSERT_NE(out, nullptr) << c.set << " " << c.out;
    // The result is read up to its NUL terminator, so its length must agree with the len checked
    // next.
    EXPECT_EQ(bytes(out, strlen(reinterpret_cast<char *>(out))), c.out) << c.set;
    EXPECT_EQ(len, static_cast<SQLINTEGER>(c.out.size())) << c.out;
    EXPECT_EQ(errors, c.errors) << c.out; /* set, not added to */
    nv_no_flags_free(out);
  }
  auto empty = W(u"");
  for (const charset_info *set : {cs("utf8"), cs("latin1")}) {
    SQLINTEGER len = SQL_NTS;
    EXPECT_EQ(sqlwchar_as_sqlchar(set, nullptr, &len, nullptr), nullptr);
    EXPECT_EQ(len, 0);
    len = SQL_NTS;
    EXPECT_EQ(sqlwchar_as_sqlchar(set, empty.c_str(), &len, nullptr), nullptr);
    EXPECT_EQ(len, 0);
  }
}

// As in the 8-bit to wide conversion, errors is added to. A text that ends inside a character
// loses the tail without a count, while a bad byte in mid-text becomes a counted "?". A length of
// 0 gives an allocated empty string, not null.
TEST(Convert, BetweenEightBitSets) {
  const struct {
    const char *from, *to;
    std::string in;
    SQLINTEGER len;
    std::string out;
    uint32_t errors;
  } cases[] = {
      {"utf8", "latin1", "\xC3\xA9\xE2\x82\xAC\xC4\x80", SQL_NTS, "\xE9\x80?", 1},
      {"latin1", "utf8", "\xE9\x80", SQL_NTS, "\xC3\xA9\xE2\x82\xAC", 0},
      {"cp1251", "utf8", "\x98\xC0", SQL_NTS, "?\xD0\x90", 1},
      {"utf8", "latin1", "a\xC3", SQL_NTS, "a", 0}, /* ends inside a character */
      {"utf8", "latin1", "a\xFF" "b", SQL_NTS, "a?b", 1},
      {"latin1", "utf8", "abc", 2, "ab", 0},
      {"latin1", "utf8", "abc", 0, "", 0}, /* an empty string, not null */
  };
  for (const auto &c : cases) {
    SQLINTEGER len = c.len;
    uint32_t errors = 10;
    SQLCHAR *out = sqlchar_as_sqlchar(cs(c.from), cs(c.to), u8(c.in), &len, &errors);
    ASSERT_NE(out, nullptr) << c.in;
    EXPECT_EQ(bytes(out, strlen(reinterpret_cast<char *>(out))), c.out) << c.in;
    EXPECT_EQ(len, static_cast<SQLINTEGER>(c.out.size())) << c.in;
    EXPECT_EQ(errors, 10 + c.errors) << c.in;
    nv_no_flags_free(out);
  }
}

// room is counted in bytes, with no space kept for a NUL. The return is the number of bytes
// written, and a character that does not fit stops the copy rather than being split.
TEST(Convert, CopyStopsAtTheDestinationEnd) {
  const struct {
    const char *from, *to;
    std::string in;
    uint32_t room;
    std::string out;
    uint32_t errors;
  } cases[] = {
      {"utf8", "latin1", "\xC3\xA9z", 2, "\xE9z", 0},  /* exact fit */
      {"utf8", "latin1", "\xC3\xA9z", 1, "\xE9", 0},   /* one short */
      {"utf8", "utf8", "a\xC3\xA9", 3, "a\xC3\xA9", 0}, /* exact fit */
      {"utf8", "utf8", "a\xC3\xA9", 2, "a", 0},        /* a character is not split */
      {"latin1", "utf8", "\x80", 2, "", 0},            /* the euro sign needs 3 */
      {"utf8", "latin1", "\xC4\x80", 0, "", 0},
      {"utf8", "latin1", "a\xC4\x80" "b", 3, "a?b", 1},
      {"utf8", "latin1", "", 4, "", 0},
  };
  for (const auto &c : cases) {
    char out[8];
    // The '#' fill lets the check after the call catch a NUL or any byte written beyond the
    // returned count.
    memset(out, '#', sizeof out);
    uint32_t errors = 10;
    uint32_t n = copy_and_convert(out, c.room, cs(c.to), c.in.data(),
                                  static_cast<uint32_t>(c.in.size()), cs(c.from), &errors);
    EXPECT_EQ(std::string(out, n), c.out) << c.in << " room " << c.room;
    EXPECT_EQ(out[n], '#') << "no NUL, nothing past the text";
    EXPECT_EQ(errors, 10 + c.errors) << c.in;
  }
  char out[4];
  // A null error counter is accepted. U+0100 has no latin1 form and becomes the single byte "?".
  EXPECT_EQ(copy_and_convert(out, 4, cs("latin1"), "\xC4\x80", 2, cs("utf8"), nullptr), 1u);
}

// size counts the NUL. The result is the byte length written when the whole text fits, and it
// equals size when the text was cut: "abc" in 4 gives 3, while "abcd" in 4 gives 4 with "abc"
// stored.
TEST(Convert, WideIntoBufferSignalsCutText) {
  const struct {
    const char *set;
    std::u16string in;
    SQLINTEGER len, size;
    std::string out; /* the text before the NUL */
    SQLINTEGER result;
    uint32_t errors;
  } cases[] = {
      {"latin1", u"abcdef", SQL_NTS, 4, "abc", 4, 0},
      {"latin1", u"abcdef", SQL_NTS, 10, "abcdef", 6, 0},
      {"latin1", u"abc", SQL_NTS, 4, "abc", 3, 0},  /* exact fit with its NUL */
      {"latin1", u"abcd", SQL_NTS, 4, "abc", 4, 0}, /* one short */
      {"latin1", u"abcdef", 3, 10, "abc", 3, 0},
      {"utf8", u"a\u00e9", SQL_NTS, 2, "a", 2, 0},
      {"utf8", u"a\u00e9", SQL_NTS, 4, "a\xC3\xA9", 3, 0},
      {"utf8", u"a\u00e9", SQL_NTS, 3, "a", 3, 0}, /* no half character before the NUL */
      {"utf8mb4", u"a\U0001F600", SQL_NTS, 5, "a", 5, 0},
      {"utf8mb4", u"a\U0001F600", SQL_NTS, 6, "a\xF0\x9F\x98\x80", 5, 0},
      {"utf8", u"a\U0001F600", SQL_NTS, 6, "a?", 2, 1}, /* utf8 holds no 4-byte form */
      {"latin1", u"\u0100", SQL_NTS, 4, "?", 1, 1},
      {"latin1", u"a\xD800", SQL_NTS, 4, "a", 1, 1},
      {"latin1", u"a\xD800\xDC00", 1, 4, "a", 1, 0}, /* the pair is outside the length */
  };
  for (const auto &c : cases) {
    auto in = W(c.in);
    SQLCHAR out[12];
    memset(out, '#', sizeof out);
    // The preset of 10 must be overwritten, so the expected counts are absolute.
    uint32_t errors = 10;
    SQLINTEGER n = sqlwchar_as_sqlchar_buf(cs(c.set), out, c.size, in.c_str(), c.len, &errors);
    EXPECT_EQ(n, c.result) << c.set << " " << c.out << " size " << c.size;
    EXPECT_EQ(bytes(out, strlen(reinterpret_cast<char *>(out))), c.out) << c.size;
    // Every size in the table is below the 12-byte buffer, so the byte at index size is in bounds
    // and must still be '#'.
    EXPECT_EQ(out[c.size], '#') << "nothing past the buffer";
    EXPECT_EQ(errors, c.errors) << c.out;
  }
  // A null text, an empty text and a size of 0 each return 0 and write nothing, not even a NUL,
  // while errors ends at 0.
  SQLCHAR out[4] = {'#', '#', '#', '#'};
  auto empty = W(u"");
  uint32_t errors = 10;
  EXPECT_EQ(sqlwchar_as_sqlchar_buf(cs("latin1"), out, 4, nullptr, SQL_NTS, &errors), 0);
  EXPECT_EQ(sqlwchar_as_sqlchar_buf(cs("latin1"), out, 4, empty.c_str(), SQL_NTS, &errors), 0);
  EXPECT_EQ(sqlwchar_as_sqlchar_buf(cs("latin1"), out, 0, W(u"ab").c_str(), SQL_NTS, &errors), 0);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(bytes(out, 4), "####");
}

/* Code points beyond U+FFFF keep their identity through a non-UTF-8 set,
   and a sequence without a mapping or a value beyond Unicode becomes one
   counted "?". */
TEST(Convert, OtherSetsCarryCodePointsBeyondTheBasicPlane) {
  // U+1F600 in quad's little-endian four-byte form.
  const std::string grin("\x00\xF6\x01\x00", 4);
  // The text has five pieces: "A", the grin, the unmapped FF FF FF FF, 0x110000 (which lies beyond
  // Unicode), and three bytes that stop short of a character.
  const std::string text = std::string("A\0\0\0", 4) + grin + std::string("\xFF\xFF\xFF\xFF", 4) +
                           std::string("\x00\x00\x11\x00", 4) + std::string("B\0\0", 3);
  SQLINTEGER len = static_cast<SQLINTEGER>(text.size());
  uint32_t errors = 0;
  SQLWCHAR *wide = sqlchar_as_sqlwchar(&quad_cs, u8(text), &len, &errors);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(S(wide), u"A\U0001F600??"); /* the last 3 bytes end inside a character */
  // Five UTF-16 units: one for "A", two for the surrogate pair of U+1F600, and one for each "?".
  EXPECT_EQ(len, 5);
  EXPECT_EQ(errors, 2u);
  nv_no_flags_free(wide);

  auto in = W(u"A\U0001F600");
  len = SQL_NTS;
  // errors is reset by this call, so the 2 left from the previous conversion becomes 0.
  SQLCHAR *back = sqlwchar_as_sqlchar(&quad_cs, in.c_str(), &len, &errors);
  ASSERT_NE(back, nullptr);
  // len comes back as the byte count, 8 for two four-byte characters, and one NUL byte follows
  // them.
  EXPECT_EQ(bytes(back, static_cast<size_t>(len)), std::string("A\0\0\0", 4) + grin);
  EXPECT_EQ(back[len], 0);
  EXPECT_EQ(errors, 0u);
  nv_no_flags_free(back);

  SQLCHAR buf[9];
  // Nine bytes hold eight bytes of text plus the NUL, so the result 8 is below size and marks no
  // cut.
  EXPECT_EQ(sqlwchar_as_sqlchar_buf(&quad_cs, buf, 9, in.c_str(), SQL_NTS, &errors), 8);
  // In 8 bytes only "A" fits before a NUL, since U+1F600 would need four more bytes plus the NUL.
  // The result equals size, which signals the cut, and a single NUL byte follows "A".
  EXPECT_EQ(sqlwchar_as_sqlchar_buf(&quad_cs, buf, 8, in.c_str(), SQL_NTS, &errors), 8);
  EXPECT_EQ(bytes(buf, 5), std::string("A\0\0\0\0", 5)); /* the NUL replaces the whole last one */

  const std::string quad_text = std::string("A\0\0\0", 4) + grin;
  len = static_cast<SQLINTEGER>(quad_text.size());
  // Converts from the four-byte set straight to utf8mb4, which holds U+1F600 in its four-byte
  // UTF-8 form.
  SQLCHAR *utf8 = sqlchar_as_sqlchar(&quad_cs, cs("utf8mb4"), u8(quad_text), &len, &errors);
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(reinterpret_cast<char *>(utf8), "A\xF0\x9F\x98\x80");
  nv_no_flags_free(utf8);
}

}  // namespace
