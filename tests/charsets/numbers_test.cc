// Parsing and printing numbers in a text's own encoding: the byte forms
// of the ASCII-compatible sets and the forms of ucs2, utf16 and utf32, run
// over the same tables of bounds, signs, bases, rounding and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::wide;

using bytes = std::string;

// Looks a collation up by id with no flags; a missing id is recorded as a test failure and the
// null is still handed back to the caller.
const charset_info *cs_of(unsigned id) {
  const charset_info *cs = get_charset(id, 0);
  EXPECT_NE(cs, nullptr) << id;
  return cs;
}

// Every table runs through latin1, utf8 (byte forms) and the three wide
// sets; unit is the bytes per ASCII character.
struct Set {
  unsigned id;
  // Bytes per ASCII character: positions in a case are counted in characters and multiplied by
  // this to get byte offsets, so an end of 3 in a set with unit 4 is 12 bytes.
  size_t unit;
};
// Ids 8 and 33 are byte forms; 35 and 54 take two bytes per ASCII character and 60 takes four.
const Set kSets[] = {{8, 1}, {33, 1}, {35, 2}, {54, 2}, {60, 4}};


// A heap copy of exactly the text, so that the sanitizer build sees any
// read past it.
std::vector<char> exact(const bytes &s) { return std::vector<char>(s.begin(), s.end()); }

// A negative sentinel, since every real end is zero or more; it is only read for sets whose unit
// is above one.
constexpr int SAME = -1;  // the wide forms end where the byte forms do

// Chooses which of the four integer parsers a case runs, so all four share one table, one loop and
// the same checks.
enum Op { STRNTOL, STRNTOUL, STRNTOLL, STRNTOULL };

struct IntCase {
  Op op;
  int base;
  const char *text;
  // Signed results are kept as their two's-complement bit pattern, so INT32_MIN is stored as its
  // sign-extended 64-bit value and compared after the same cast.
  uint64_t value;
  // 0 when the text parsed, CS_ERANGE when the value was clamped to a bound, CS_EDOM when no digit
  // was found or the base lies outside 2 to 36.
  int error;
  size_t end;     // in characters
  int wide_end;   // SAME, or where the wide forms end
};

// Values past a bound are clamped: strntol gives 2147483647 with CS_ERANGE for "2147483648". The
// byte forms report an end of 0 when no number is found, while the wide forms end past a lone sign
// or blanks, so "+" ends at character 1 there and "   " at 3.
TEST(NumberParsing, IntegersBoundsSignsBasesAndErrors) {
  const IntCase cases[] = {
      {STRNTOL, 10, "  -2147483648", static_cast<uint64_t>(INT32_MIN), 0, 13, SAME},
      {STRNTOL, 10, "2147483647", 2147483647, 0, 10, SAME},
      {STRNTOL, 10, "2147483648", 2147483647, CS_ERANGE, 10, SAME},
      {STRNTOL, 10, "-2147483649", static_cast<uint64_t>(INT32_MIN), CS_ERANGE, 11, SAME},
      {STRNTOL, 10, "99999999999", 2147483647, CS_ERANGE, 11, SAME},
      {STRNTOL, 10, "+", 0, CS_EDOM, 0, 1},
      {STRNTOL, 10, "", 0, CS_EDOM, 0, SAME},
      {STRNTOL, 10, "   ", 0, CS_EDOM, 0, 3},
      // the end is the first character that is not a digit
      {STRNTOL, 10, "12x", 12, 0, 2, SAME},
      {STRNTOL, 10, "x", 0, CS_EDOM, 0, SAME},
      {STRNTOL, 16, "fF", 255, 0, 2, SAME},
      {STRNTOL, 36, "Zz", 1295, 0, 2, SAME},
      {STRNTOL, 2, "102", 2, 0, 2, SAME},
      {STRNTOL, 1, "1", 0, CS_EDOM, 0, SAME},
      {STRNTOL, 37, "1", 0, CS_EDOM, 0, SAME},
      {STRNTOUL, 10, "-1", UINT64_MAX, 0, 2, SAME},
      {STRNTOUL, 10, "4294967295", 4294967295u, 0, 10, SAME},
      {STRNTOUL, 10, "4294967296", 4294967295u, CS_ERANGE, 10, SAME},
      {STRNTOLL, 16, "7fffffffffffffffz", INT64_MAX, 0, 16, SAME},
      {STRNTOLL, 10, "-9223372036854775808", static_cast<uint64_t>(INT64_MIN), 0, 20, SAME},
      {STRNTOLL, 10, "9223372036854775808", INT64_MAX, CS_ERANGE, 19, SAME},
      {STRNTOLL, 10, "-9223372036854775809", static_cast<uint64_t>(INT64_MIN), CS_ERANGE, 20,
       SAME},
      {STRNTOULL, 10, "18446744073709551615", UINT64_MAX, 0, 20, SAME},
      {STRNTOULL, 10, "18446744073709551616", UINT64_MAX, CS_ERANGE, 20, SAME},
      {STRNTOULL, 10, "-1", UINT64_MAX, 0, 2, SAME},
      {STRNTOULL, 8, "0777", 511, 0, 4, SAME},
  };
  for (const Set &set : kSets) {
    const charset_info *cs = cs_of(set.id);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << cs->name << " op " << c.op << " base " << c.base
                                      << " '" << c.text << "'");
      // Converts the ASCII case text to the set's own encoding, then copies it to a heap block of
      // exactly that size so any read beyond the text shows up under the sanitizer.
      auto text = exact(wide(cs, c.text));
      char *end = nullptr;
      // No parser returns -5, so a call that never writes the error is caught by the check below.
      int err = -5;
      uint64_t v = 0;
      switch (c.op) {
        case STRNTOL:
          // The signed result is widened with sign extension, giving the same bit pattern the case
          // stores for negative values.
          v = static_cast<uint64_t>(
              cs->cset->strntol(cs, text.data(), text.size(), c.base, &end, &err));
          break;
        case STRNTOUL:
          v = cs->cset->strntoul(cs, text.data(), text.size(), c.base, &end, &err);
          break;
        case STRNTOLL:
          v = static_cast<uint64_t>(
              cs->cset->strntoll(cs, text.data(), text.size(), c.base, &end, &err));
          break;
        case STRNTOULL:
          v = cs->cset->strntoull(cs, text.data(), text.size(), c.base, &end, &err);
          break;
      }
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(err, c.error);
      // Byte forms always use end; a wide form uses wide_end unless it is SAME. For "+" in a set
      // with unit 2, want is 1 and the parser must stop 2 bytes in.
      size_t want = set.unit > 1 && c.wide_end != SAME ? static_cast<size_t>(c.wide_end) : c.end;
      // The pointer difference is in bytes, so the expected end in characters is scaled by the
      // unit.
      EXPECT_EQ(static_cast<size_t>(end - text.data()), want * set.unit);
    }
  }
}

// Drives only the set with id 54 on hand-written bytes, each character high byte first, to cover
// what the ASCII tables cannot: repeated signs, blanks between signs, surrogates and a text of odd
// length.
TEST(NumberParsing, WideFormsSignMixesAndIllegalSequences) {
  const charset_info *utf16 = cs_of(54);
  struct Case {
    bytes text;
    int64_t value;
    int error;
    size_t end;  // bytes
  };
  // A lone low surrogate stops the parse with CS_EILSEQ and value 0 even after a digit, while a
  // full surrogate pair that is no digit just ends the number, so the last case yields 1 with no
  // error and an end of 2.
  const Case cases[] = {
      {bytes("\x00\x2D\x00\x2D\x00\x35", 6), 5, 0, 6},           // two signs cancel
      {bytes("\x00\x2D\x00\x20\x00\x2B\x00\x35", 8), -5, 0, 8},  // signs and blanks mix
      {bytes("\x00\x31\xDC\x00", 4), 0, CS_EILSEQ, 2},           // lone low surrogate
      {bytes("\xDC\x00\x00\x31", 4), 0, CS_EILSEQ, 0},
      {bytes("\x00\x31\x00\x32\x00", 5), 12, 0, 4},  // a trailing half unit ends the text
      {bytes("\x00\x31\xD8\x3D\xDE\x00", 6), 1, 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << c.text.size() << " bytes");
    auto text = exact(c.text);
    char *end = nullptr;
    int err = -5;
    EXPECT_EQ(utf16->cset->strntoll(utf16, text.data(), text.size(), 10, &end, &err), c.value);
    EXPECT_EQ(err, c.error);
    // Here end is checked in bytes, not characters.
    EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end);
  }
}

// One case of rounding decimal text to a 64-bit integer; is_unsigned picks the unsigned range, and
// value holds signed results as their bit pattern.
struct RoundCase {
  const char *text;
  bool is_unsigned;
  uint64_t value;
  int error;
  size_t end;
};

// Numbers of 73 characters (292 bytes in utf32) and of 255 characters, the
// most the wide forms read: every form reads them whole.
const std::string kLongFraction = "0." + std::string(70, '0') + "1";
// 70 zeros then "1.5": 73 characters whose value rounds to 2.
const std::string kLongInteger = std::string(70, '0') + "1.5";
// A 1 and 254 zeros: 255 characters whose value is 1e254.
const std::string kLongestNumber = "1" + std::string(254, '0');

TEST(NumberParsing, DecimalTextRoundedToIntegers) {
  // A fraction of one half or more rounds up: "1.5" gives 2, "1.49" gives 1, ".5" gives 1.
  // Exponents move the point, so "0.5e1" gives 5 and "2.5e-1" gives 0. The parse stops at a second
  // point ("12.3.4" ends at 4) and an "e" without digits is still consumed ("1e" ends at 2).
  // Negative text read as unsigned gives 0 with CS_ERANGE unless it rounds to zero.
  const RoundCase cases[] = {
      {kLongInteger.c_str(), false, 2, 0, 73},
      {kLongFraction.c_str(), false, 0, 0, 73},
      {"1.5", false, 2, 0, 3},
      {"1.49", false, 1, 0, 4},
      {"2e3", false, 2000, 0, 3},
      {"2.5e-1", false, 0, 0, 6},
      {"0.5e1", false, 5, 0, 5},
      {".5", false, 1, 0, 2},
      {"  +7 ", false, 7, 0, 4},
      {"123456789", false, 123456789, 0, 9},
      {"-123456789", false, static_cast<uint64_t>(-123456789LL), 0, 10},
      {"12.3.4", false, 12, 0, 4},
      {"1e", false, 1, 0, 2},
      {"1e-25", false, 0, 0, 5},
      {"-1", true, 0, CS_ERANGE, 2},
      {"-0", true, 0, 0, 2},
      {"-0.4", true, 0, 0, 4},  // rounds to zero, which is no error
      {"-1e30", true, 0, CS_ERANGE, 5},  // too big and negative: 0, not the maximum
      {"-1e30", false, static_cast<uint64_t>(INT64_MIN), CS_ERANGE, 5},
      {"1e400", true, UINT64_MAX, CS_ERANGE, 5},
      {"1e99999999999999999999", false, INT64_MAX, CS_ERANGE, 22},
      {"18446744073709551615", true, UINT64_MAX, 0, 20},
      {"18446744073709551616", true, UINT64_MAX, CS_ERANGE, 20},
      {"18446744073709551614.5", true, UINT64_MAX, 0, 22},
      {"18446744073709551615.5", true, UINT64_MAX, CS_ERANGE, 22},
      {"1844674407370955161.6", true, 1844674407370955162ULL, 0, 21},
      {"18446744073709551616e-1", true, 1844674407370955162ULL, 0, 23},
      {"184467440737095516150e-1", true, UINT64_MAX, 0, 24},
      {"9223372036854775807", false, INT64_MAX, 0, 19},
      {"9223372036854775808", false, INT64_MAX, CS_ERANGE, 19},
      {"-9223372036854775808", false, static_cast<uint64_t>(INT64_MIN), 0, 20},
      {"-9223372036854775809", false, static_cast<uint64_t>(INT64_MIN), CS_ERANGE, 20},
      {"", false, 0, CS_EDOM, 0},
      {"-", false, 0, CS_EDOM, 1},
      {"abc", false, 0, CS_EDOM, 0},
      {" .", false, 0, CS_EDOM, 1},
  };
  for (const Set &set : kSets) {
    const charset_info *cs = cs_of(set.id);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << cs->name << " '" << c.text << "' unsigned "
                                      << c.is_unsigned);
      auto text = exact(wide(cs, c.text));
      char *end = nullptr;
      int err = -5;
      // Each set reads the same text in its own encoding; value and error must not depend on the
      // encoding, only the end scales with the unit.
      EXPECT_EQ(cs->cset->strntoull10rnd(cs, text.data(), text.size(), c.is_unsigned, &end, &err),
                c.value);
      EXPECT_EQ(err, c.error);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end * set.unit);
    }
  }
}

// strntod must read each text to the same character in every set, the 73- and 255-character texts
// included, and report no error.
TEST(NumberParsing, DoublesAndTheirEnds) {
  struct Case {
    const char *text;
    double value;
    size_t end;
  };
  const Case cases[] = {
      {"1.5", 1.5, 3},
      {"  -2.5e2xyz", -250.0, 8},
      {"7", 7.0, 1},
      {kLongFraction.c_str(), 1e-71, 73},
      {kLongestNumber.c_str(), 1e254, 255},
  };
  for (const Set &set : kSets) {
    const charset_info *cs = cs_of(set.id);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << cs->name << " '" << c.text << "'");
      auto text = exact(wide(cs, c.text));
      char *end = nullptr;
      int err = -5;
      EXPECT_EQ(cs->cset->strntod(cs, text.data(), text.size(), &end, &err), c.value);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end * set.unit);
    }
  }
}

// strtoll10 takes the end of the text through the end pointer and stores where it stopped there.
// The error is -1 for any result with a minus sign, "-0" included, 0 for other results, CS_EDOM
// when no digit follows the blanks and sign, and CS_ERANGE with the value clamped when the number
// is out of range.
TEST(NumberParsing, DecimalIntegersOfSixtyFourBits) {
  struct Case {
    const char *text;
    uint64_t value;
    int error;
    size_t end;
  };
  const Case cases[] = {
      {" -12x", static_cast<uint64_t>(-12), -1, 4},
      {"+", 0, CS_EDOM, 0},
      {"", 0, CS_EDOM, 0},
      {"000", 0, 0, 3},
      {"-0", 0, -1, 2},
      {"18446744073709551615", UINT64_MAX, 0, 20},
      {"18446744073709551616", UINT64_MAX, CS_ERANGE, 20},
      {"18446744073709551700", UINT64_MAX, CS_ERANGE, 20},
      {"-9223372036854775808", static_cast<uint64_t>(INT64_MIN), -1, 20},
      {"-9223372036854775809", static_cast<uint64_t>(INT64_MIN), CS_ERANGE, 20},
      {"123456789012345678901", UINT64_MAX, CS_ERANGE, 21},
  };
  for (const Set &set : kSets) {
    const charset_info *cs = cs_of(set.id);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << cs->name << " '" << c.text << "'");
      auto text = exact(wide(cs, c.text));
      // On entry end marks the end of the text; strtoll10 reads no further and overwrites it with
      // where it stopped.
      char *end = text.data() + text.size();
      int err = -5;
      EXPECT_EQ(static_cast<uint64_t>(cs->cset->strtoll10(cs, text.data(), &end, &err)), c.value);
      EXPECT_EQ(err, c.error);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end * set.unit);
    }
  }
  // Wide units: only whole units count, and a unit with a non-zero upper
  // byte is no digit.
  const charset_info *ucs2 = cs_of(35);
  // Two units of "12" and one stray byte: five bytes, of which only the first four form whole
  // units.
  bytes t = wide(ucs2, "12") + bytes("\x00", 1);
  char *end = t.data() + t.size();
  int err = -5;
  EXPECT_EQ(ucs2->cset->strtoll10(ucs2, t.data(), &end, &err), 12);
  // The stray byte is left unread, so the end stops at byte 4.
  EXPECT_EQ(end, t.data() + 4);
  bytes nd = bytes("\x01\x31", 2);
  end = nd.data() + 2;
  EXPECT_EQ(ucs2->cset->strtoll10(ucs2, nd.data(), &end, &err), 0);
  EXPECT_EQ(err, CS_EDOM);
}

// Both printers write at most room characters and return the bytes written. A negative radix
// prints the value as signed and 10 as unsigned, so -1 with radix 10 becomes 18446744073709551615.
// Output past the room is cut: 12345 in room 3 gives "123", and -5 in room 1 keeps only the sign.
TEST(NumberPrinting, ExtremeValuesInEveryWidth) {
  struct Case {
    int radix;
    long long value;
    size_t room;  // in characters
    const char *text;
  };
  const Case cases[] = {
      {-10, INT64_MIN, 32, "-9223372036854775808"},
      {-10, INT64_MAX, 32, "9223372036854775807"},
      {10, -1, 32, "18446744073709551615"},
      {-10, -1, 32, "-1"},
      {10, 0, 32, "0"},
      {-10, 12345, 3, "123"},
      {-10, -5, 1, "-"},
  };
  for (const Set &set : kSets) {
    const charset_info *cs = cs_of(set.id);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << cs->name << " " << c.value << " radix " << c.radix
                                      << " room " << c.room);
      bytes want = wide(cs, c.text);
      for (int wide_call = 0; wide_call < 2; wide_call++) {
        // Sized in bytes for room characters and pre-filled with 'z'; only the n bytes returned
        // are compared with the expected text.
        std::vector<char> buf(c.room * set.unit, 'z');
        // The first pass runs long10_to_str with the value cast to long, the second
        // longlong10_to_str with the full value.
        size_t n = wide_call ? cs->cset->longlong10_to_str(cs, buf.data(), buf.size(), c.radix,
                                                            c.value)
                             : cs->cset->long10_to_str(cs, buf.data(), buf.size(), c.radix,
                                                       static_cast<long>(c.value));
        EXPECT_EQ(bytes(buf.data(), n), want);
      }
    }
  }
}

// The return counts the characters written without the terminator: with a size of 4, "abcdef" is
// cut to "abc" and 3 is returned.
TEST(NumberPrinting, ByteFormatterUsesTheRuntimeFormatter) {
  const charset_info *cs = cs_of(8);
  char buf[16];
  EXPECT_EQ(cs->cset->snprintf(cs, buf, sizeof buf, "%d-%s", 5, "x"), 3u);
  EXPECT_STREQ(buf, "5-x");
  EXPECT_EQ(cs->cset->snprintf(cs, buf, 4, "%s", "abcdef"), 3u);
  EXPECT_STREQ(buf, "abc");
}

}  // namespace
