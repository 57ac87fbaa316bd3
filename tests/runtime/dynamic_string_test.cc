// Dynamic strings: the initial capacity rounded up to the step, growth only
// when the terminator would not fit, set, realloc and trunc, and the quoted
// append that a POSIX shell reads back unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/nvsys.h"

namespace {

struct string_guard {
  dynamic_string s{};
  ~string_guard() { dynstr_free(&s); }
};

TEST(DynamicString, InitialCapacityRoundsTextUpToTheStep) {
  const std::string t127(127, 'x'), t128(128, 'x'), t1500(1500, 'x');
  struct {
    const char *text;
    size_t init_size, step;
    uint64_t capacity, step_kept;
  } cases[] = {
      {"abc", 1024, 1024, 1024, 1024},
      {t1500.c_str(), 1024, 1024, 2048, 1024},
      {t127.c_str(), 0, 0, 128, 128},  // text plus terminator fills one step
      {t128.c_str(), 0, 0, 256, 128},
      {"", 0, 0, 128, 128},
      {nullptr, 0, 0, 128, 128},       // no size: one step
      {nullptr, 50, 0, 50, 128},       // without text the size is taken as is
      {nullptr, 0, 16, 16, 16},
  };
  for (const auto &c : cases) {
    string_guard g;
    ASSERT_FALSE(init_dynamic_string(&g.s, c.text, c.init_size, c.step));
    EXPECT_EQ(g.s.capacity, c.capacity) << (c.text ? std::strlen(c.text) : 0);
    EXPECT_EQ(g.s.growth_step, c.step_kept);
    EXPECT_STREQ(g.s.text, c.text ? c.text : "");  // terminated even without text
    EXPECT_EQ(g.s.length, c.text ? std::strlen(c.text) : 0);
  }
}

TEST(DynamicString, AppendGrowsOnlyWhenTheTerminatorWouldNotFit) {
  string_guard g;
  ASSERT_FALSE(init_dynamic_string(&g.s, nullptr, 16, 16));
  ASSERT_FALSE(dynstr_append_mem(&g.s, "0123456789abcd", 14));
  ASSERT_FALSE(dynstr_append(&g.s, "e"));  // length 15 = capacity - 1
  EXPECT_EQ(g.s.capacity, 16u);
  ASSERT_FALSE(dynstr_append(&g.s, "f"));
  EXPECT_EQ(g.s.capacity, 32u);  // ((15 + 1 + 16) / 16) * 16
  EXPECT_STREQ(g.s.text, "0123456789abcdef");
  ASSERT_FALSE(dynstr_append_mem(&g.s, "", 0));
  EXPECT_EQ(g.s.length, 16u);
  const std::string big(40, 'y');
  ASSERT_FALSE(dynstr_append(&g.s, big.c_str()));
  EXPECT_EQ(g.s.capacity, 64u);  // ((16 + 40 + 16) / 16) * 16
  EXPECT_EQ(g.s.length, 56u);
  EXPECT_EQ(g.s.text[56], '\0');
}

TEST(DynamicString, SetReallocAndTrunc) {
  string_guard g;
  ASSERT_FALSE(init_dynamic_string(&g.s, "hello", 0, 8));
  EXPECT_EQ(g.s.capacity, 8u);
  ASSERT_FALSE(dynstr_set(&g.s, "a longer text"));  // 13 + 1 rounds to 16
  EXPECT_EQ(g.s.capacity, 16u);
  EXPECT_STREQ(g.s.text, "a longer text");
  ASSERT_FALSE(dynstr_set(&g.s, nullptr));  // empties and terminates
  EXPECT_EQ(g.s.length, 0u);
  EXPECT_STREQ(g.s.text, "");

  ASSERT_FALSE(dynstr_set(&g.s, "0123456789"));
  ASSERT_FALSE(dynstr_realloc(&g.s, 6));  // 16 fits
  EXPECT_EQ(g.s.capacity, 16u);
  ASSERT_FALSE(dynstr_realloc(&g.s, 7));  // 17 rounds to 24
  EXPECT_EQ(g.s.capacity, 24u);

  ASSERT_FALSE(dynstr_trunc(&g.s, 3));
  EXPECT_STREQ(g.s.text, "0123456");
  ASSERT_FALSE(dynstr_trunc(&g.s, 100));  // more than there is: empty, not wrapped
  EXPECT_EQ(g.s.length, 0u);
  EXPECT_STREQ(g.s.text, "");
}

// What a POSIX shell makes of the quoted word must be the original text.
std::string shell_echo(const std::string &word) {
  std::string command = "printf '%s' " + word;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "<popen failed>";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(DynamicString, OsQuotedSurvivesAPosixShellUnchanged) {
  struct {
    const char *pieces[3];
    const char *quoted;
  } cases[] = {
      {{"it's"}, "'it'\\''s'"},
      {{"ends in \\"}, "'ends in \\'"},
      {{"two ", "pieces"}, "'two pieces'"},
      {{"$(echo no) `echo no` $HOME"}, "'$(echo no) `echo no` $HOME'"},
      {{"'", "'"}, "''\\'''\\'''"},
      {{"\\'; echo injected; '"}, nullptr},
      {{""}, "''"},
  };
  for (const auto &c : cases) {
    string_guard g;
    ASSERT_FALSE(init_dynamic_string(&g.s, "", 0, 0));
    ASSERT_FALSE(dynstr_append_os_quoted(&g.s, c.pieces[0], c.pieces[1], c.pieces[2],
                                         static_cast<const char *>(nullptr)));
    std::string original;
    for (const char *p : c.pieces) {
      if (p) original += p;
    }
    if (c.quoted) {
      EXPECT_STREQ(g.s.text, c.quoted);
    }
    EXPECT_EQ(shell_echo(g.s.text), original) << g.s.text;
  }
}

}  // namespace
