// SQLTables' REMARKS holds a table's comment, which may be as long as the
// server allows (2048 characters), and on the road without the
// information schema the table's foreign-key clauses after it: an
// application that binds a buffer as large as the described column size,
// as DBD::ODBC does, gets the remarks whole, on both catalog roads and in
// both forms.  The calls are the ones
// DBD::ODBC makes for table_info(undef, undef, pattern, type): null catalog
// and schema, every given name NUL-terminated.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

// The longest comment the server keeps for a table, no two neighbouring
// characters alike.
std::string long_comment() {
  std::string comment;
  for (int i = 0; i < 2048; ++i) comment += static_cast<char>('a' + i % 26);
  return comment;
}

class CatalogRemarks : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvremarks_is", {}}, {"nvremarks_show", {"NO_I_S=1"}}});
    if (HasFatalFailure()) return;
    const std::string create =
        "CREATE TABLE remarked (id INT PRIMARY KEY, up INT, FOREIGN KEY (up) REFERENCES "
        "remarked (id)) COMMENT='" + long_comment() + "'";
    prepare_server("nvremarks_is", {create.c_str()});
  }

  // SQLTables with a null catalog and schema; a null type list when
  // `types` is null.
  SQLRETURN tables(const char *table, const char *types) {
    if (form() == Form::ansi) {
      std::string t = table, y = types ? types : "";
      return SQLTables(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS,
                       reinterpret_cast<SQLCHAR *>(t.data()), SQL_NTS,
                       types ? reinterpret_cast<SQLCHAR *>(y.data()) : nullptr, SQL_NTS);
    }
    auto t = nvtest::to_wide(table), y = nvtest::to_wide(types ? types : "");
    return SQLTablesW(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, t.data(), SQL_NTS,
                      types ? y.data() : nullptr, SQL_NTS);
  }
};

TEST_P(CatalogRemarks, ALongTableCommentFitsTheDescribedColumn) {
  const bool wide = form() == Form::wide;
  const size_t unit = wide ? sizeof(SQLWCHAR) : 1;
  struct Call {
    const char *table, *types;
  };
  for (const char *dsn : {"nvremarks_is", "nvremarks_show"}) {
    /* SHOW TABLE STATUS gives the comment with the foreign keys after it,
       longer than any comment. */
    const std::string comment =
        long_comment() + (std::string(dsn) == "nvremarks_show"
                              ? "; (`up`) REFER `test/remarked`(`id`)"
                              : "");
    open(dsn);
    for (const Call &call :
         {Call{"remark%", nullptr}, Call{"%", "TABLE"}, Call{"remarked", nullptr}}) {
      SCOPED_TRACE(std::string(dsn) + " " + call.table + " " + (call.types ? call.types : "null"));
      ASSERT_EQ(tables(call.table, call.types), SQL_SUCCESS) << diag().message;
      SQLSMALLINT type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLCHAR column[32];
      SQLWCHAR wide_column[32];
      ASSERT_EQ(wide ? SQLDescribeColW(stmt, 5, wide_column, 32, nullptr, &type, &size, &digits,
                                       &nullable)
                     : SQLDescribeCol(stmt, 5, column, 32, nullptr, &type, &size, &digits,
                                      &nullable),
                SQL_SUCCESS);
      EXPECT_EQ(type, wide ? SQL_WVARCHAR : SQL_VARCHAR);
      EXPECT_GE(size, comment.size());

      std::vector<char> remarks((size + 1) * unit), name(65 * unit);
      SQLLEN remarks_length = 0, name_length = 0;
      const SQLSMALLINT c_type = wide ? SQL_C_WCHAR : SQL_C_CHAR;
      ASSERT_EQ(SQLBindCol(stmt, 3, c_type, name.data(), static_cast<SQLLEN>(name.size()),
                           &name_length),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(stmt, 5, c_type, remarks.data(), static_cast<SQLLEN>(remarks.size()),
                           &remarks_length),
                SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().state;
      auto text = [&](const std::vector<char> &buffer) {
        return wide ? nvtest::to_narrow(reinterpret_cast<const SQLWCHAR *>(buffer.data()))
                    : std::string(buffer.data());
      };
      EXPECT_EQ(text(name), "remarked");
      EXPECT_EQ(remarks_length, static_cast<SQLLEN>(comment.size() * unit));
      EXPECT_EQ(text(remarks), comment);
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CatalogRemarks, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
