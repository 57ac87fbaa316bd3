// The string routines: is_prefix, the scans that return the terminator,
// strfill, the bounded copies, and strxmov and strxnmov.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/nvsys.h"

namespace {

TEST(Strings, IsPrefix) {
  EXPECT_EQ(is_prefix("SELECT x", "SEL"), 1);
  EXPECT_EQ(is_prefix("SEL", "SELECT"), 0);
  EXPECT_EQ(is_prefix("abc", ""), 1);
  EXPECT_EQ(is_prefix("select", "SEL"), 0);
}

TEST(Strings, ScansReturnTerminatorWhenNotFound) {
  const char s[] = "a=b";
  EXPECT_EQ(strend(s), s + 3);
  EXPECT_EQ(strcend(s, '='), s + 1);
  EXPECT_EQ(strcend(s, ';'), s + 3);
  EXPECT_EQ(strcend(s, '\0'), s + 3);
}

TEST(Strings, StrfillTerminates) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(strfill(buf, 3, '-'), buf + 3);
  EXPECT_STREQ(buf, "---");
  EXPECT_EQ(strfill(buf, 0, '-'), buf);
  EXPECT_STREQ(buf, "");
}

/* The bounded copies differ in where the NUL goes; a guard byte after the
   n + 1 allowed bytes catches a copy that writes one byte too many. */
TEST(Strings, BoundedCopiesStayWithinTheirContract) {
  struct Case {
    const char *name;
    char *(*copy)(char *, const char *, size_t);
    const char *src;
    size_t n;
    const char *expected; /* the bytes written, NUL included when written */
    size_t written;
    size_t result; /* offset returned */
  } cases[] = {
      {"strmake long", strmake, "abcdef", 3, "abc", 4, 3},
      {"strmake short", strmake, "ab", 5, "ab", 3, 2},
      {"strmake zero", strmake, "ab", 0, "", 1, 0},
      {"strnmov long", strnmov, "abcdef", 3, "abc", 3, 3},
      {"strnmov short", strnmov, "ab", 5, "ab", 3, 2},
      {"strnmov exact", strnmov, "abc", 3, "abc", 3, 3},
  };
  for (const auto &c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    char *end = c.copy(buf, c.src, c.n);
    EXPECT_EQ(end - buf, static_cast<ptrdiff_t>(c.result)) << c.name;
    EXPECT_EQ(memcmp(buf, c.expected, c.written), 0) << c.name;
    EXPECT_EQ(buf[c.written], '#') << c.name;
  }
}

TEST(Strings, StrxmovConcatenates) {
  char buf[16];
  EXPECT_EQ(strxmov(buf, "ab", "", "cd", static_cast<char *>(nullptr)), buf + 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(strxmov(buf, static_cast<char *>(nullptr)), buf);
  EXPECT_STREQ(buf, "");
}

TEST(Strings, StrxnmovStopsAtTheLimitAndTerminates) {
  struct Case {
    size_t n;
    const char *expected;
  } cases[] = {{4, "abcd"}, {5, "abcde"}, {6, "abcdef"}, {10, "abcdef"}, {0, ""}};
  for (const auto &c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    char *end = strxnmov(buf, c.n, "ab", "cd", "ef", static_cast<char *>(nullptr));
    EXPECT_STREQ(buf, c.expected) << c.n;
    EXPECT_EQ(end, buf + strlen(c.expected));
    EXPECT_EQ(buf[strlen(c.expected) + 1], '#') << c.n;
  }
}

}  // namespace
