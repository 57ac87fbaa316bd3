// The ODBC 2 and ODBC 3 forms of the SQLSTATEs and of the date and time
// type numbers: a call on a handle takes the form of that handle's own
// environment, whatever other environments of the process chose; driver
// code run outside a call sees the process-wide form, always one whole
// form; and a record keeps the form it was made in.  Each case is its own
// CTest entry, so its own process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/diag.h"
#include "driver/process.h"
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

// What an application sees through the entry points: an execution with
// nothing prepared records row 24 of the table, and the type information
// of the date type carries the environment's date type number.
void expect_calls_in_form(const Form &f, const DriverHandles &h) {
  EXPECT_EQ(SQLExecute(h.stmt), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, std::string(f.general).substr(0, 2) + "010");
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, f.date[1] ? SQL_TYPE_DATE : SQL_DATE), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
  char type[8] = {0};
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(h.stmt, 2, SQL_C_CHAR, type, sizeof type, &length), SQL_SUCCESS);
  EXPECT_STREQ(type, f.date);
  SQLFreeStmt(h.stmt, SQL_CLOSE);
}

TEST(Odbc2, EachEnvironmentKeepsItsOwnFormInItsCalls) {
  DriverHandles h3(SQL_OV_ODBC3);
  DriverHandles h2(SQL_OV_ODBC2);
  // The ODBC 2 connection, allocated last, set the process-wide form...
  expect_form(kOdbc2, h2);
  // ... but the calls on each environment's handles take its own.
  expect_calls_in_form(kOdbc3, h3);
  expect_calls_in_form(kOdbc2, h2);
  expect_calls_in_form(kOdbc3, h3);
  EXPECT_EQ(SQLExecute(h2.stmt), SQL_ERROR);

  DriverHandles again(SQL_OV_ODBC3);
  expect_form(kOdbc3, again);
  // A record keeps the form it was made in.
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h2.stmt).state, "S1010");
  expect_calls_in_form(kOdbc2, h2);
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
