// Execution from the driver's side, against the test server: the select
// limit kept equal to a statement's maximum rows (and 0 for a statement
// run for its metadata alone, until its answer), and the server pinged
// before a statement after half an hour of silence, both read from the
// server's statement log; a cancel between calls.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "driver/internal_statements.h"
#include "tests/driver/test_connection.h"

namespace {

TEST(SelectLimit, FollowsTheMaximumRowsAndThePreExecute) {
  nvtest::TestConnection c;
  constexpr uint64_t kNone = ~uint64_t{0};
  using Texts = std::vector<std::string>;
  const std::string ten = "set @@sql_select_limit=10", none = "set @@sql_select_limit=DEFAULT",
                    zero = "set @@sql_select_limit=0", select = "SELECT 1";
  struct Step {
    uint64_t max_rows;
    bool pre_execute;
    Texts sent;
  } steps[] = {
      {0, false, {none, select}},  // the session's limit is not known yet
      {0, false, {select}},
      {10, false, {ten, select}},
      {10, false, {select}},
      {0, false, {none, select}},
      {kNone, false, {select}},  // no limit either way
      // A pre-execute puts the statement's limit back in the same hold.
      {10, true, {zero, select, ten}},
      {0, true, {zero, select, none}},
      {0, false, {select}},
      {25, false, {"set @@sql_select_limit=25", select}},
      {kNone, false, {none, select}},
  };
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    c.s()->options.max_rows = step.max_rows;
    c.s()->pre_execute = step.pre_execute;
    ASSERT_EQ(c.exec(select), SQL_SUCCESS);
    EXPECT_EQ(c.sent(""), step.sent);
  }
  c.s()->pre_execute = 0;
}

// A clock the test sets.
time_t fake_now = 0;
time_t fake_clock() { return fake_now; }

TEST(AliveCheck, AStatementAfterHalfAnHourOfSilencePingsFirst) {
  nvtest::TestConnection c;
  ASSERT_EQ(c.exec("SELECT 1"), SQL_SUCCESS);  // the select limit is settled
  c.sent("");
  time_t (*saved)(void) = nvodbc_clock;
  nvodbc_clock = fake_clock;
  fake_now = c.h.d()->last_alive_check;
  struct Step {
    time_t silent;
    bool ping;
  } steps[] = {{NVODBC_ALIVE_CHECK_SECONDS - 1, false}, {NVODBC_ALIVE_CHECK_SECONDS, true}};
  for (const Step &step : steps) {
    fake_now += step.silent;
    EXPECT_EQ(c.exec("SELECT 2"), SQL_SUCCESS);
    std::vector<std::string> expected = {"SELECT 2"};
    if (step.ping) expected.insert(expected.begin(), "");  // a ping has no text
    EXPECT_EQ(c.sent(""), expected) << step.silent << " seconds";
  }
  nvodbc_clock = saved;
}

// SQLCancel between two calls on the statement marks it and closes
// nothing: the cursor and its current row stay (a cancel that closed the
// cursor of a statement it took for idle freed what the statement's own
// thread was sending or reading), and the next fetch reports the cancel.
TEST(Cancel, BetweenCallsClosesNothingAndTheNextFetchReportsIt) {
  nvtest::TestConnection c;
  ASSERT_EQ(c.exec("SELECT 42 AS answer UNION ALL SELECT 43"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
  c.sent("");
  EXPECT_EQ(SQLCancel(c.stmt), SQL_SUCCESS);
  SQLSMALLINT columns = 0;
  EXPECT_EQ(SQLNumResultCols(c.stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 1);
  SQLINTEGER value = 0;
  EXPECT_EQ(SQLGetData(c.stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(SQLFetch(c.stmt), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, c.stmt).state, "HY008");
  EXPECT_TRUE(c.sent("").empty());
  // Run again, the statement is no longer cancelled.
  EXPECT_EQ(SQLFreeStmt(c.stmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(c.exec("SELECT 7"), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
}

}  // namespace
