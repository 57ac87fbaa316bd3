// Driver start-up and teardown: once for the first of many concurrent
// environments, again after the last one went, and the numeric
// conventions read from the environment's locale without touching the
// process's own, once for the process unless the variables that name
// the locale change.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "driver/process.h"
#include "tests/driver/driver_handles.h"
#include "tests/driver/private_locale.h"

namespace {

TEST(Startup, OnceUnderManyThreadsAndAgainAfterTheLast) {
  ASSERT_EQ(nvodbc_inited, 0u);
  constexpr int kThreads = 16;
  std::vector<SQLHENV> envs(kThreads);
  std::vector<const char *> seen(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &envs[i]), SQL_SUCCESS);
      seen[i] = default_locale;
      // The thread that ran the start-up got the runtime's thread record;
      // a thread of an application that ends ends it too.
      nv_thread_end();
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(nvodbc_inited, unsigned{kThreads});
  // One start-up: every thread saw the same state, made once.
  ASSERT_NE(seen[0], nullptr);
  for (const char *s : seen) EXPECT_EQ(s, seen[0]);
  ASSERT_NE(utf8_charset_info, nullptr);
  EXPECT_STREQ(utf8_charset_info->csname, "utf8");
  EXPECT_STREQ(nvodbc_type_numbers().sql_varchar, "12");

  // Freeing all but one keeps the driver up; the last one ends it.
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, envs[i]), SQL_SUCCESS);
  ASSERT_NE(decimal_point, nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, envs[0]), SQL_SUCCESS);
  EXPECT_EQ(nvodbc_inited, 0u);

  // A new environment starts the driver again, without reading again
  // what stays the same for the process (a driver manager ends and
  // starts the driver at every connect): a mark left in the copy stays.
  char *point = decimal_point;
  const char kept = point[0];
  point[0] = '#';
  {
    nvtest::DriverHandles h;
    EXPECT_EQ(nvodbc_inited, 1u);
    EXPECT_EQ(decimal_point, point);
    EXPECT_EQ(decimal_point[0], '#');
    EXPECT_NE(thousands_sep, nullptr);
    EXPECT_NE(default_locale, nullptr);
  }
  point[0] = kept;
  EXPECT_EQ(nvodbc_inited, 0u);
}

TEST(Startup, NumericConventionsOfTheEnvironmentLocale) {
  nvtest::PrivateLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build " << locale.name() << " here";
  // In a process of its own, which ends without running exit handlers:
  // the C library keeps a little memory for the locale path that the leak
  // check would report.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        const auto environment = locale.environment();
        bool ok = std::strcmp(setlocale(LC_NUMERIC, nullptr), "C") == 0;
        nvtest::DriverHandles h;
        ok = ok && std::strcmp(decimal_point, ",") == 0 && decimal_point_length == 1 &&
             std::strcmp(thousands_sep, ".") == 0 && thousands_sep_length == 1 &&
             std::strcmp(default_locale, "C") == 0 &&
             // the process's own numeric locale is the one it had
             std::strcmp(setlocale(LC_NUMERIC, nullptr), "C") == 0;
        std::fprintf(stderr, "decimal point '%s', thousands separator '%s', locale '%s'\n",
                     decimal_point, thousands_sep, setlocale(LC_NUMERIC, nullptr));
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "decimal point ','");
}

TEST(Startup, NumericConventionsAreReadAgainWhenTheLocaleVariablesChange) {
  nvtest::PrivateLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build " << locale.name() << " here";
  GTEST_FLAG_SET(death_test_style, "fast");  // see above
  EXPECT_EXIT(
      {
        std::string before;
        {
          nvtest::DriverHandles h;
          before = decimal_point;
        }
        bool ok = before != ",";
        {
          const auto environment = locale.environment();
          nvtest::DriverHandles h;
          ok = ok && std::strcmp(decimal_point, ",") == 0;
        }
        {
          nvtest::DriverHandles h;
          ok = ok && decimal_point == before;
        }
        std::fprintf(stderr, "%s\n", ok ? "read again" : "kept the old conventions");
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "read again");
}

}  // namespace
