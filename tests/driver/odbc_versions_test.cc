// The process-wide ODBC 2 and ODBC 3 forms of the SQLSTATEs and of the date
// and time type numbers: the latest connection allocation decides, every
// reader sees one whole form, and a record keeps the form it was made in.
// Each case is its own CTest entry, so its own process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/driver_handles.h"

namespace {

using nvtest::diag_of;
using nvtest::DriverHandles;

struct Form {
  const char *general, *syntax, *timeout, *date, *time, *timestamp;
};
constexpr Form kOdbc3 = {"HY000", "42000", "HYT00", "91", "92", "93"};
constexpr Form kOdbc2 = {"S1000", "37000", "HYT00", "9", "10", "11"};

void expect_form(const Form &f, const DriverHandles &h) {
  set_error(h.s(), NVERR_HY000, nullptr, 0);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, f.general);
  char state[6];
  translate_error(state, NVERR_HY000, 1064);
  EXPECT_STREQ(state, f.syntax);
  translate_error(state, NVERR_HYT00, 0);
  EXPECT_STREQ(state, f.timeout);
  const TypeNumberTexts &t = nvodbc_type_numbers();
  EXPECT_STREQ(t.sql_date, f.date);
  EXPECT_STREQ(t.sql_time, f.time);
  EXPECT_STREQ(t.sql_timestamp, f.timestamp);
  EXPECT_STREQ(t.sql_datetime, "9");
  EXPECT_STREQ(t.sql_bit, "-7");
}

TEST(Odbc3, ConnectionsOfAnOdbc3EnvironmentUseTheOdbc3Form) {
  DriverHandles h(SQL_OV_ODBC3);
  expect_form(kOdbc3, h);
}

TEST(Odbc2, AnOdbc2ConnectionSwitchesEveryoneAndAnOdbc3OneSwitchesBack) {
  DriverHandles h3(SQL_OV_ODBC3);
  DriverHandles h2(SQL_OV_ODBC2);
  expect_form(kOdbc2, h2);
  expect_form(kOdbc2, h3);  // the tables are the process's, not the connection's
  const std::string kept = diag_of(SQL_HANDLE_STMT, h2.stmt).state;

  DriverHandles again(SQL_OV_ODBC3);
  expect_form(kOdbc3, again);
  // A record keeps the form it was made in.
  EXPECT_EQ(kept, "S1000");
  set_error(h2.s(), NVERR_HY010, nullptr, 0);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h2.stmt).state, "HY010");
}

TEST(Odbc2, ReadersNeverSeeAMixedForm) {
  DriverHandles env2(SQL_OV_ODBC2, false);
  DriverHandles env3(SQL_OV_ODBC3, false);
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<int> seen_forms[2] = {0, 0};

  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      SQLHENV env = i % 2 ? env2.env : env3.env;
      for (int n = 0; n < 300; ++n) {
        SQLHDBC dbc;
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS)
          SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      }
    });
  }
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      ErrorRecord record{};
      for (int n = 0; n < 2000 || !stop.load(); ++n) {
        const ErrorRow *table = nvodbc_error_table();
        const bool two = table[NVERR_HY000].sqlstate[0] == 'S';
        const auto &expected = two ? nvodbc2_errors : nvodbc3_errors;
        for (int r = 0; r < NVODBC_ERROR_ROWS; ++r)
          if (std::strcmp(table[r].sqlstate, expected[r].sqlstate) != 0) ++mixed;
        const TypeNumberTexts &t = nvodbc_type_numbers();
        const bool date2 = std::strcmp(t.sql_date, "9") == 0;
        if (date2 != (std::strcmp(t.sql_time, "10") == 0) ||
            date2 != (std::strcmp(t.sql_timestamp, "11") == 0))
          ++mixed;
        copy_error(&record, NVERR_HY000, nullptr, 0, "");
        if (std::strcmp(record.sqlstate, "HY000") != 0 &&
            std::strcmp(record.sqlstate, "S1000") != 0)
          ++mixed;
        ++seen_forms[two];
      }
    });
  }
  for (auto &t : writers) t.join();
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(seen_forms[0] + seen_forms[1], 0);
}

}  // namespace
