// Parameter arrays run row by row through the driver manager, each body in
// the 8-bit and the wide form: an array in which every row fails is a
// failure (not a warning), and one in which some rows fail is a warning
// whose status array tells which; the table holds what the rows that ran
// wrote.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class ParamArrays : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server({{"nvarrays_plain", {}}}); }

  std::string table() const { return std::string("arr_") + nvtest::form_name(form()); }

  // The ids the table holds, in order.
  std::vector<int> ids() {
    SQLHSTMT other;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &other), SQL_SUCCESS);
    EXPECT_EQ(exec("SELECT id FROM " + table() + " ORDER BY id", other), SQL_SUCCESS);
    std::vector<int> out;
    SQLINTEGER id = 0;
    SQLBindCol(other, 1, SQL_C_SLONG, &id, 0, nullptr);
    while (SQLFetch(other) == SQL_SUCCESS) out.push_back(id);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
    return out;
  }

  struct Outcome {
    SQLRETURN rc;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed;
  };
  // INSERT INTO the table VALUES (?) with one row per id.
  Outcome insert(std::vector<SQLINTEGER> values) {
    Outcome out{SQL_ERROR, std::vector<SQLUSMALLINT>(values.size(), 99), 0};
    const std::string sql = "INSERT INTO " + table() + " (id) VALUES (?)";
    EXPECT_EQ(prepare(sql), SQL_SUCCESS);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(values.size())), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, out.status.data(), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &out.processed, 0);
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               values.data(), 0, nullptr),
              SQL_SUCCESS);
    out.rc = SQLExecute(stmt);
    return out;
  }
};

TEST_P(ParamArrays, EveryRowFailingIsAnErrorAndSomeFailingAWarning) {
  open("nvarrays_plain");
  ASSERT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE IF EXISTS " + table())));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + table() + " (id INT PRIMARY KEY)")));
  ASSERT_EQ(exec("INSERT INTO " + table() + " VALUES (1)"), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);

  // Two duplicate keys: nothing is written, and the execution says so.
  Outcome all = insert({1, 1});
  EXPECT_EQ(all.rc, SQL_ERROR);
  EXPECT_EQ(nvtest::diag(form(), SQL_HANDLE_STMT, stmt).state, "23000");
  EXPECT_EQ(all.processed, 2u);
  for (SQLUSMALLINT s : all.status)
    EXPECT_TRUE(s == SQL_PARAM_ERROR || s == SQL_PARAM_DIAG_UNAVAILABLE) << s;
  EXPECT_EQ(ids(), std::vector<int>{1});

  // The middle row fails: the others are written, and the statuses say
  // which row did not.
  Outcome some = insert({2, 1, 3});
  EXPECT_EQ(some.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(some.status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(some.status[1], SQL_PARAM_ERROR);
  EXPECT_EQ(some.status[2], SQL_PARAM_SUCCESS);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Forms, ParamArrays, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
