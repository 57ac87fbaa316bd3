// SQL string escaping: backslash escapes and doubled quotes, multibyte
// characters kept whole, and the overflow result with terminated output.
#include <gtest/gtest.h>

#include <string>

#include "charsets/ctype-internal.h"

namespace {

constexpr size_t kOverflow = ~size_t{0};

struct Case {
  const char *what;
  const charset_info *cs;
  std::string in;
  std::string backslash;  // escape_string_for_norvik
  std::string quotes;     // escape_quotes_for_norvik
};

TEST(Escape, BothFormsOverTheSameInputs) {
  const charset_info *latin1 = &nv_charset_latin1;
  const charset_info *utf8 = &nv_charset_utf8mb3_general_ci;
  const Case cases[] = {
      {"empty", latin1, "", "", ""},
      {"quote", latin1, "a'bc", "a\\'bc", "a''bc"},
      {"specials", latin1, std::string("\0\n\r\x1A\"\\", 6), "\\0\\n\\r\\Z\\\"\\\\",
       std::string("\0\n\r\x1A\"\\", 6)},
      {"utf8 character kept whole", utf8, "\xC3\xA9'", "\xC3\xA9\\'", "\xC3\xA9''"},
      // A lead byte that starts no character here is escaped itself.
      {"lone lead byte", utf8, "\xE2'", "\\\xE2\\'", "\xE2''"},
      {"stray trail byte", utf8, "\x80" "a", "\x80" "a", "\x80" "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char out[64];
    size_t n = escape_string_for_norvik(c.cs, out, sizeof out, c.in.data(), c.in.size());
    EXPECT_EQ(std::string(out, n), c.backslash);
    EXPECT_EQ(out[n], 0);
    n = escape_quotes_for_norvik(c.cs, out, sizeof out, c.in.data(), c.in.size());
    EXPECT_EQ(std::string(out, n), c.quotes);
    EXPECT_EQ(out[n], 0);
  }
}

TEST(Escape, OverflowKeepsTheOutputTerminated) {
  const charset_info *latin1 = &nv_charset_latin1;
  const charset_info *utf8 = &nv_charset_utf8mb3_general_ci;
  char out[8];
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 4, "abcd", 4), kOverflow);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(escape_quotes_for_norvik(latin1, out, 4, "abcd", 4), kOverflow);
  EXPECT_STREQ(out, "abc");
  // An escape that does not fit is not split.
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 3, "a'", 2), kOverflow);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(escape_quotes_for_norvik(latin1, out, 3, "a'", 2), kOverflow);
  EXPECT_STREQ(out, "a");
  // Nor is a multibyte character.
  EXPECT_EQ(escape_string_for_norvik(utf8, out, 3, "a\xE2\x82\xAC", 4), kOverflow);
  EXPECT_STREQ(out, "a");
  // Exactly full is not an overflow.
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 5, "abcd", 4), 4u);
  EXPECT_STREQ(out, "abcd");
}

TEST(Escape, ZeroLengthDestinationPromisesTwiceTheSource) {
  std::string in(5, '\'');
  std::string out(2 * in.size() + 1, 'x');
  EXPECT_EQ(escape_string_for_norvik(&nv_charset_latin1, out.data(), 0, in.data(), in.size()),
            10u);
  EXPECT_EQ(out, std::string("\\'\\'\\'\\'\\'") + '\0');
  out.assign(2 * in.size() + 1, 'x');
  EXPECT_EQ(escape_quotes_for_norvik(&nv_charset_latin1, out.data(), 0, in.data(), in.size()),
            10u);
  EXPECT_EQ(out, std::string(10, '\'') + '\0');
}

}  // namespace
