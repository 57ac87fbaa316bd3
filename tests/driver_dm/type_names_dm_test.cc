// What applications do with the answer of SQLGetTypeInfo, through unixODBC
// against the test server in the 8-bit and the wide form: a column made
// from each type name it returns (with the parameters its CREATE_PARAMS
// name) is created, and its description read back names the SQL type that
// SQLGetTypeInfo lists for that name, with the size it was given.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class TypeNames : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server({{"nvtypenames", {}}}); }

  struct TypeRow {
    std::string name, create_params;
    SQLSMALLINT data_type;
  };

  // Every row of SQLGetTypeInfo(SQL_ALL_TYPES) in the test's form.
  std::vector<TypeRow> type_rows() {
    std::vector<TypeRow> rows;
    const SQLRETURN rc = form() == Form::ansi ? SQLGetTypeInfo(stmt, SQL_ALL_TYPES)
                                              : SQLGetTypeInfoW(stmt, SQL_ALL_TYPES);
    EXPECT_EQ(rc, SQL_SUCCESS) << diag().message;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLCHAR name[128] = {0}, params[128] = {0};
      SQLLEN name_length = 0, params_length = 0, type_length = 0;
      SQLSMALLINT type = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &name_length), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SSHORT, &type, 0, &type_length), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, params, sizeof params, &params_length), SQL_SUCCESS);
      rows.push_back({reinterpret_cast<char *>(name),
                      params_length == SQL_NULL_DATA ? "" : reinterpret_cast<char *>(params), type});
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }

  // Text columns of a Unicode connection describe as the wide types.
  static SQLSMALLINT narrow_type(SQLSMALLINT type) {
    switch (type) {
      case SQL_WCHAR: return SQL_CHAR;
      case SQL_WVARCHAR: return SQL_VARCHAR;
      case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
      default: return type;
    }
  }
};

TEST_P(TypeNames, ColumnsMadeFromEachTypeNameDescribeAsThatType) {
  open("nvtypenames");
  const std::vector<TypeRow> rows = type_rows();
  ASSERT_FALSE(rows.empty());
  // A name may stand for several SQL types ("double" is SQL_FLOAT and
  // SQL_DOUBLE); the server keeps a NUMERIC column as DECIMAL.
  std::map<std::string, std::set<SQLSMALLINT>> listed;
  for (const TypeRow &row : rows) listed[row.name].insert(row.data_type);
  listed["numeric"].insert(SQL_DECIMAL);

  const std::string prefix = form() == Form::ansi ? "nvtn_a" : "nvtn_w";
  int k = 0;
  for (const TypeRow &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string table = prefix + std::to_string(++k);
    const bool sized = row.create_params == "length";
    const bool scaled = row.create_params == "precision,scale";
    std::string definition = row.name + (sized ? "(10)" : scaled ? "(10,2)" : "");
    if (row.name.find("auto_increment") != std::string::npos) definition += " PRIMARY KEY";
    const std::string create = "CREATE TABLE " + table + " (c " + definition + ")";
    ASSERT_TRUE(SQL_SUCCEEDED(exec(create)))
        << create << ": " << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);

    ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT c FROM " + table)));
    SQLCHAR name[32];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(listed[row.name].count(narrow_type(type)), 1u) << "described as " << type;
    if (sized) {  // a wide column's size counts twice its characters
      EXPECT_EQ(size, narrow_type(type) != type ? 20u : 10u);
    }
    if (scaled) {
      EXPECT_EQ(size, 10u);
      EXPECT_EQ(digits, 2);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, TypeNames, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
