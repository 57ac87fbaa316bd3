// For tests of what a process does only once (start-up, settings read
// from the environment at start): each case runs in a freshly executed
// copy of the test program, which the thread-safe death-test style gives
// (it re-runs only the test at hand there), and reports on standard error.
#ifndef NV_TESTS_COMMON_FRESH_PROCESS_H
#define NV_TESTS_COMMON_FRESH_PROCESS_H

#include <gtest/gtest.h>

#include <cstdlib>

class FreshProcessDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

inline void set_or_unset(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

#endif
