// Formatted output: the conversions with their widths and precisions,
// truncation that never passes the destination, and a size of zero.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/nvsys.h"

namespace {

// size is the destination size passed to nv_snprintf, and the returned length must equal
// expected.size().
struct Case {
  const char *name;
  size_t size;
  std::function<size_t(char *, size_t)> format;
  std::string expected;
};

/* Each case formats into a buffer with guard bytes after the given size,
   so a write past the destination shows as a changed guard. */
void run(const Case &c) {
  char buf[512];
  // Every byte starts as '#', so any byte written at or past size shows as a changed guard.
  memset(buf, '#', sizeof buf);
  size_t len = c.format(buf, c.size);
  EXPECT_EQ(len, c.expected.size()) << c.name;
  EXPECT_EQ(std::string(buf, len), c.expected) << c.name;
  // A terminator follows the output even when it was cut.
  EXPECT_EQ(buf[len], '\0') << c.name;
  // The largest size is 64, so at least 448 guard bytes are checked after every call.
  for (size_t i = c.size; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << c.name << " wrote at " << i;
}

// Wraps a call to nv_snprintf in a lambda, so each case can pass its own arguments.
#define F(...) [](char *to, size_t n) { return nv_snprintf(to, n, __VA_ARGS__); }

TEST(Format, ConversionsWidthsAndPrecisions) {
  // These are nv_snprintf's own rules. Zero padding goes before the sign ("00-42"). '-' and a
  // width on %s are ignored. %c prints only the low byte of its argument (0x141 gives 'A'). An
  // unknown conversion such as %i prints '%' and takes no argument, so %d then takes 1. %b copies
  // exactly the precision's bytes, NULs included, and with no precision it copies nothing.
  const Case cases[] = {
      {"zero pad after sign", 64, F("%05d", -42), "00-42"},
      {"space pad", 64, F("%5d", 42), "   42"},
      {"minus ignored", 64, F("%-5d", 42), "   42"},
      {"width from argument", 64, F("%*d|", 4, 7), "   7|"},
      {"width ignored for s", 64, F("%5s", "ab"), "ab"},
      {"precision s", 64, F("%.3s", "abcdef"), "abc"},
      {"precision from argument", 64, F("%.*s", 2, "xyz"), "xy"},
      {"null string", 64, F("%s", static_cast<char *>(nullptr)), "(null)"},
      {"l before s", 64, F("%ls", "ab"), "ab"},
      {"hex of int", 64, F("%x", -1), "ffffffff"},
      {"hex of long", 64, F("%lx", -1L), "ffffffffffffffff"},
      {"upper hex", 64, F("%X", 255), "FF"},
      {"unsigned of int", 64, F("%u", -1), "4294967295"},
      {"ll unsigned", 64, F("%llu", 18446744073709551615ULL), "18446744073709551615"},
      {"z decimal", 64, F("%zd", static_cast<size_t>(1) << 40), "1099511627776"},
      {"long minimum", 64, F("%ld", INT64_MIN), "-9223372036854775808"},
      {"pointer", 64, F("%p", reinterpret_cast<void *>(255)), "0xff"},
      {"zero padded pointer", 64, F("%08p", reinterpret_cast<void *>(255)), "00000xff"},
      {"char", 64, F("[%c]", 0x141), "[A]"},
      {"percent", 64, F("100%%"), "100%"},
      {"unknown takes no argument", 64, F("%i %d", 1, 2), "% 1"},
      {"trailing percent", 64, F("ab%"), "ab%"},
      {"percent ends inside a conversion", 64, F("ab%5"), "ab%"},
      {"bytes with NUL", 64, F("%.3b|", "a\0bc"), std::string("a\0b|", 4)},
      {"bytes without precision copy nothing", 64, F("[%b]", "abc"), "[]"},
      {"empty format", 64, F(""), ""},
      {"fixed two decimals", 64, F("%.2f", 3.14159), "3.14"},
      {"fixed default precision", 64, F("%f", 1.5), "1.500000"},
      {"shortest", 64, F("%g", 0.5), "0.5"},
  };
  for (const auto &c : cases) run(c);
}

TEST(Format, TruncationNeverPassesTheDestination) {
  // For example, size 8 leaves room for 7 characters. A number or integer part that does not fit
  // ends all output, even the text after it, while plain text, strings and padding are cut to the
  // room. So "%20d" yields 5 spaces and "42", and "ab%.10b" yields 4 of the 5 bytes that would
  // fit.
  const Case cases[] = {
      {"number that does not fit ends output", 8, F("ab%dcd", 123456789), "ab"},
      {"plain text cut", 8, F("abcdefghij"), "abcdefg"},
      {"number just fits", 8, F("ab%d", 12345), "ab12345"},
      {"padding limited to room", 8, F("%20d", 42), "     42"},
      {"string cut", 8, F("%s!", "abcdefghij"), "abcdefg"},
      {"char without room ends", 4, F("abc%cd", 'x'), "abc"},
      {"bytes cut one short", 8, F("ab%.10b", "0123456789"), "ab0123"},
      {"bytes without room", 3, F("ab%.4b", "wxyz"), "ab"},
      {"unknown without room", 3, F("ab%i"), "ab"},
      {"fixed cut to room", 8, F("ab%f", 12345.5), "ab12345"},
      {"fixed decimals cut to room", 8, F("%f", 3.14159), "3.14159"},
      /* a cut inside the integer digits would print another number */
      {"fixed integer part that does not fit ends output", 4, F("%f|", 123456.0), ""},
      {"fixed large value ends output", 16, F("ab%.18f", 1e300), "ab"},
      {"size 1 text", 1, F("abc"), ""},
      {"size 1 number", 1, F("%d", 5), ""},
      {"size 1 float", 1, F("%f", 1.0), ""},
      {"size 1 shortest", 1, F("%g", 1.0), ""},
  };
  for (const auto &c : cases) run(c);
}

TEST(Format, ZeroSizeWritesNothing) {
  char c = '#';
  // With size 0 even the terminator is skipped, and the call returns 0.
  EXPECT_EQ(nv_snprintf(&c, 0, "abc"), 0u);
  EXPECT_EQ(c, '#');
}

}  // namespace
