// Out of memory on the statement paths: prepare, execute with a parameter
// array, a rowset fetch and SQLCopyDesc, each run with its 1st, 2nd, ...
// allocation failing.  Every failure must come back as an error on the
// handle (never a crash, a success or a leak: the sanitizer build reports
// the last), and the statement must stay usable afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "tests/common/alloc_fault.h"
#include "tests/driver/test_connection.h"

namespace {

// A connected statement on the shared standard server, with a table of
// three rows.
class StatementOutOfMemory : public testing::Test {
 protected:
  void SetUp() override {
    c_.emplace();
    ASSERT_TRUE(c_->ok());
    stmt_ = c_->stmt;
    run("DROP TABLE IF EXISTS oom_rows");
    run("CREATE TABLE oom_rows (id INT, name VARCHAR(20))");
    run("INSERT INTO oom_rows VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }
  void TearDown() override {
    if (c_ && c_->ok()) run("DROP TABLE IF EXISTS oom_rows");
    c_.reset();
  }

  void run(const char *sql) { c_->run(sql); }
  std::string state() const { return nvtest::diag_of(SQL_HANDLE_STMT, stmt_).state; }
  long count_rows() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"SELECT COUNT(*) FROM oom_rows", SQL_NTS),
              SQL_SUCCESS) << state() << " " << nvtest::diag_of(SQL_HANDLE_STMT, stmt_).message;
    SQLINTEGER n = -1;
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return n;
  }

  std::optional<nvtest::TestConnection> c_;
  SQLHSTMT stmt_ = nullptr;
};

TEST_F(StatementOutOfMemory, PrepareReportsTheFailureAndKeepsTheStatementUsable) {
  nvtest::allocation_countdown([&] {
    SQLRETURN rc = SQLPrepare(
        stmt_, (SQLCHAR *)"SELECT name FROM oom_rows WHERE id = ? AND name <> ?", SQL_NTS);
    nvtest::AllocationFaultPause pause;
    if (nvtest::allocation_failed()) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(state(), "HY001");
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      SQLSMALLINT params = -1;
      EXPECT_EQ(SQLNumParams(stmt_, &params), SQL_SUCCESS);
      EXPECT_EQ(params, 2);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  });
}

TEST_F(StatementOutOfMemory, ParameterArrayExecuteStoresAllOrReportsTheFailure) {
  SQLINTEGER ids[3] = {10, 11, 12};
  char names[3][8] = {"ten", "eleven", "twelve"};
  SQLLEN name_lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  SQLUSMALLINT status[3];
  nvtest::allocation_countdown([&] {
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    std::fill(std::begin(status), std::end(status), SQLUSMALLINT{SQL_PARAM_UNUSED});
    SQLRETURN rc = SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO oom_rows VALUES (?, ?)", SQL_NTS);
    if (rc == SQL_SUCCESS) rc = SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
    if (rc == SQL_SUCCESS) rc = SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    if (rc == SQL_SUCCESS)
      rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0,
                            nullptr);
    if (rc == SQL_SUCCESS)
      rc = SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names,
                            sizeof names[0], name_lengths);
    if (rc == SQL_SUCCESS) rc = SQLExecute(stmt_);
    nvtest::AllocationFaultPause pause;
    // A row that failed is marked in the status array; the rows stored are
    // exactly those marked as done.
    long done = 0;
    for (SQLUSMALLINT s : status) done += s == SQL_PARAM_SUCCESS || s == SQL_PARAM_SUCCESS_WITH_INFO;
    if (nvtest::allocation_failed()) {
      EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
      if (rc == SQL_ERROR && state() != "HY001") ADD_FAILURE() << state();
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(done, 3);
    }
    // Whatever the failure, the statement still works.
    const long n = count_rows();
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) EXPECT_EQ(n, 3 + done);
    else EXPECT_GE(n, 3);
    run("DELETE FROM oom_rows WHERE id >= 10");
  });
}

TEST_F(StatementOutOfMemory, RowsetFetchReportsTheFailure) {
  SQLINTEGER ids[3];
  SQLLEN id_lengths[3];
  char names[3][21];
  SQLLEN name_lengths[3];
  SQLULEN fetched = 0;
  nvtest::allocation_countdown([&] {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    std::memset(ids, 0, sizeof ids);
    SQLRETURN rc = SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    if (rc == SQL_SUCCESS) rc = SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (rc == SQL_SUCCESS) rc = SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, id_lengths);
    if (rc == SQL_SUCCESS)
      rc = SQLBindCol(stmt_, 2, SQL_C_CHAR, names, sizeof names[0], name_lengths);
    if (rc == SQL_SUCCESS)
      rc = SQLExecDirect(stmt_, (SQLCHAR *)"SELECT id, name FROM oom_rows ORDER BY id", SQL_NTS);
    if (rc == SQL_SUCCESS) rc = SQLFetch(stmt_);
    nvtest::AllocationFaultPause pause;
    // A failure the driver or the client could step around may end in
    // success, but then with every value right; otherwise an error with
    // its record (the client's own out-of-memory error keeps its number).
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(fetched, 3u);
      EXPECT_EQ(ids[2], 3);
      EXPECT_STREQ(names[2], "three");
    } else {
      EXPECT_TRUE(nvtest::allocation_failed());
      EXPECT_EQ(rc, SQL_ERROR);
      const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt_);
      EXPECT_TRUE(d.state == "HY001" || (d.state == "HY000" && d.native == 2008))
          << d.state << " " << d.native << " " << d.message;
    }
    // Rows the failed result did not take are not left for the
    // connection's next statement.
    EXPECT_EQ(count_rows(), 3);
  });
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

TEST_F(StatementOutOfMemory, CopyDescReportsTheFailureOnTheTarget) {
  SQLINTEGER ids[3];
  char names[3][21];
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, names, sizeof names[0], nullptr), SQL_SUCCESS);
  SQLHDESC ard = nullptr, target = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c_->h.dbc, &target), SQL_SUCCESS);
  nvtest::allocation_countdown([&] {
    SQLRETURN rc = SQLCopyDesc(ard, target);
    nvtest::AllocationFaultPause pause;
    if (nvtest::allocation_failed()) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DESC, target).state, "HY001");
    } else {
      ASSERT_EQ(rc, SQL_SUCCESS);
      SQLSMALLINT count = 0;
      EXPECT_EQ(SQLGetDescField(target, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(count, 2);
    }
  });
  SQLFreeHandle(SQL_HANDLE_DESC, target);
}

}  // namespace
