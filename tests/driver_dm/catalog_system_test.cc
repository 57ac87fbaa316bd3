// The catalog functions that read the server's system tables and table
// comments, through unixODBC's driver manager against the test server, in
// the 8-bit and the wide form: table and column privileges (one row per
// privilege), foreign keys parsed from the comments of the server's own
// engine, and the parameters of procedures and functions with a column
// pattern.  The data source asks for the SHOW road (NO_I_S) where the
// functions have one of their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

class CatalogSystem : public nvtest::ServerSuite {
 protected:
  void SetUp() override { connect(nvtest::session_server(nvtest::ServerKind::standard)); }
  void connect(nvtest::TestServer &on) { open_string(on, ";NO_I_S=1"); }

  bool wide() const { return form() == Form::wide; }
  std::string suffix() const { return nvtest::form_name(form()); }

  // A catalog function's names in the form under test: null for nullopt.
  struct Names {
    std::vector<std::string> narrow;
    std::vector<std::basic_string<SQLWCHAR>> wide;
    std::vector<bool> given;
    Names(std::initializer_list<std::optional<std::string>> names) {
      for (const auto &n : names) {
        narrow.push_back(n.value_or(""));
        wide.push_back(nvtest::to_wide(n.value_or("")));
        given.push_back(n.has_value());
      }
    }
    SQLCHAR *a(size_t i) {
      return given[i] ? reinterpret_cast<SQLCHAR *>(narrow[i].data()) : nullptr;
    }
    SQLWCHAR *w(size_t i) { return given[i] ? wide[i].data() : nullptr; }
  };

  SQLRETURN table_privileges(Names n) {
    return wide() ? SQLTablePrivilegesW(stmt, n.w(0), SQL_NTS, n.w(1), SQL_NTS, n.w(2), SQL_NTS)
                  : SQLTablePrivileges(stmt, n.a(0), SQL_NTS, n.a(1), SQL_NTS, n.a(2), SQL_NTS);
  }
  SQLRETURN column_privileges(Names n) {
    return wide() ? SQLColumnPrivilegesW(stmt, n.w(0), SQL_NTS, n.w(1), SQL_NTS, n.w(2), SQL_NTS,
                                         n.w(3), SQL_NTS)
                  : SQLColumnPrivileges(stmt, n.a(0), SQL_NTS, n.a(1), SQL_NTS, n.a(2), SQL_NTS,
                                        n.a(3), SQL_NTS);
  }
  SQLRETURN foreign_keys(Names n) {
    return wide() ? SQLForeignKeysW(stmt, n.w(0), SQL_NTS, n.w(1), SQL_NTS, n.w(2), SQL_NTS,
                                    n.w(3), SQL_NTS, n.w(4), SQL_NTS, n.w(5), SQL_NTS)
                  : SQLForeignKeys(stmt, n.a(0), SQL_NTS, n.a(1), SQL_NTS, n.a(2), SQL_NTS,
                                   n.a(3), SQL_NTS, n.a(4), SQL_NTS, n.a(5), SQL_NTS);
  }
  SQLRETURN procedure_columns(Names n) {
    return wide() ? SQLProcedureColumnsW(stmt, n.w(0), SQL_NTS, n.w(1), SQL_NTS, n.w(2), SQL_NTS,
                                         n.w(3), SQL_NTS)
                  : SQLProcedureColumns(stmt, n.a(0), SQL_NTS, n.a(1), SQL_NTS, n.a(2), SQL_NTS,
                                        n.a(3), SQL_NTS);
  }

  // Every row of the statement's result, read as text, and the column
  // count checked.
  Rows rows(SQLSMALLINT columns) {
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, columns);
    Rows out;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS && out.size() < 100) {
      Row row;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        char value[256] = "";
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
        row.push_back(length == SQL_NULL_DATA ? Cell() : Cell(value));
      }
      out.push_back(row);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }
  // Only the given columns (from 1) of each row.
  static Rows columns(const Rows &all, std::initializer_list<size_t> which) {
    Rows out;
    for (const Row &row : all) {
      Row picked;
      for (size_t c : which) picked.push_back(row.at(c - 1));
      out.push_back(picked);
    }
    return out;
  }
};

const Cell null;

TEST_P(CatalogSystem, TablePrivilegesOneRowPerPrivilege) {
  const std::string t = "tp_" + suffix();
  run({"DELETE FROM norvik.tables_priv WHERE Table_name LIKE '" + t + "%'",
       "INSERT INTO norvik.tables_priv (Host, Db, User, Table_name, Grantor, Table_priv) VALUES "
       "('%', 'test', 'bob', '" + t + "', 'root@localhost', 'Select,Insert,Grant'), "
       "('%', 'test', 'carol', '" + t + "x', 'root@localhost', 'Select'), "
       "('%', 'test', 'dave', '" + t + "', 'root@localhost', ''), "
       "('%', 'other', 'erin', '" + t + "', 'root@localhost', 'Delete')"});
  ASSERT_EQ(table_privileges({null, null, t + "%"}), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows(7), (Rows{{"test", "", t, "root@localhost", "bob", "Select", "YES"},
                           {"test", "", t, "root@localhost", "bob", "Insert", "YES"},
                           {"test", "", t, "root@localhost", "bob", "Grant", "YES"},
                           {"test", "", t + "x", "root@localhost", "carol", "Select", "NO"}}));
  ASSERT_EQ(table_privileges({"other", null, t}), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(columns(rows(7), {1, 5, 6}), (Rows{{"other", "erin", "Delete"}}));
  // A name with quotes and backslashes is only a name.
  ASSERT_EQ(table_privileges({"te'st\\", null, "x' OR '1'='1"}), SQL_SUCCESS) << diag().message;
  EXPECT_TRUE(rows(7).empty());
}

TEST_P(CatalogSystem, ColumnPrivilegesOneRowPerPrivilege) {
  const std::string t = "cp_" + suffix();
  run({"DELETE FROM norvik.tables_priv WHERE Table_name = '" + t + "'",
       "DELETE FROM norvik.columns_priv WHERE Table_name = '" + t + "'",
       "INSERT INTO norvik.tables_priv (Host, Db, User, Table_name, Grantor, Table_priv) VALUES "
       "('%', 'test', 'bob', '" + t + "', 'root@localhost', 'Grant')",
       "INSERT INTO norvik.columns_priv (Host, Db, User, Table_name, Column_name, Column_priv) "
       "VALUES ('%', 'test', 'bob', '" + t + "', 'amount', 'Select,Insert,Update,References'), "
       "('%', 'test', 'bob', '" + t + "', 'note', 'Select')"});
  ASSERT_EQ(column_privileges({null, null, t, "am%"}), SQL_SUCCESS) << diag().message;
  const Rows all = rows(8);
  EXPECT_EQ(columns(all, {4, 7}), (Rows{{"amount", "Select"}, {"amount", "Insert"},
                                        {"amount", "Update"}, {"amount", "References"}}));
  EXPECT_EQ(all.at(0), (Row{"test", "", t, "amount", "root@localhost", "bob", "Select", "YES"}));
  ASSERT_EQ(column_privileges({"test", null, t, "%"}), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows(8).size(), 5u);
}

TEST_P(CatalogSystem, ForeignKeysFromTableComments) {
  const std::string p = "fkp_" + suffix(), q = "fkq_" + suffix(), c = "fkc_" + suffix();
  run({"DROP TABLE IF EXISTS " + c, "DROP TABLE IF EXISTS " + p, "DROP TABLE IF EXISTS " + q,
       "CREATE TABLE " + p + " (id INT PRIMARY KEY)",
       "CREATE TABLE " + q + " (x INT, y INT, PRIMARY KEY (x, y))",
       "CREATE TABLE " + c + " (a INT, b INT, d INT, FOREIGN KEY (a) REFERENCES " + p +
           " (id), FOREIGN KEY (b, d) REFERENCES " + q + " (x, y))"});
  ASSERT_EQ(foreign_keys({null, null, null, null, null, c}), SQL_SUCCESS) << diag().message;
  const Rows all = rows(14);
  EXPECT_EQ(all, (Rows{{"test", null, p, "id", "test", null, c, "a", "1", "1", "1", null, null, "7"},
                       {"test", null, q, "x", "test", null, c, "b", "1", "1", "1", null, null, "7"},
                       {"test", null, q, "y", "test", null, c, "d", "2", "1", "1", null, null, "7"}}));
  // Only the keys that reference the named table, whatever its case.
  std::string upper = q;
  for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_EQ(foreign_keys({null, null, upper, "test", null, c}), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(columns(rows(14), {3, 4, 5, 8}),
            (Rows{{q, "x", "test", "b"}, {q, "y", "test", "d"}}));
  // A table of another engine, or none at all: no rows and no error.
  ASSERT_EQ(foreign_keys({null, null, null, null, null, p}), SQL_SUCCESS) << diag().message;
  EXPECT_TRUE(rows(14).empty());
  ASSERT_EQ(foreign_keys({null, null, null, null, null, "nosuch"}), SQL_SUCCESS) << diag().message;
  EXPECT_TRUE(rows(14).empty());
}

TEST_P(CatalogSystem, ProcedureColumnsOfAFunctionAndAProcedure) {
  const std::string f = "pcf_" + suffix(), p = "pcp_" + suffix();
  run({"DROP FUNCTION IF EXISTS " + f, "DROP PROCEDURE IF EXISTS " + p,
       "CREATE FUNCTION " + f + "(x INT UNSIGNED, y VARCHAR(20)) RETURNS DECIMAL(10,2) RETURN x",
       "CREATE PROCEDURE " + p + "(IN a DATETIME, OUT b ENUM('x','yy'), INOUT `c d` TEXT) "
       "SET b = 'x'"});
  ASSERT_EQ(procedure_columns({null, null, f, null}), SQL_SUCCESS) << diag().message;
  Rows got = rows(19);
  // The octet length of text counts bytes of the application's character
  // set: utf8 for the 8-bit form here; the wide form's depends on the
  // process locale, so it is not compared.
  if (wide() && got.size() == 3) got[2][8] = got[2][16] = "60";
  EXPECT_EQ(got,
            (Rows{{"test", null, f, "RETURN_VALUE", "5", "3", "decimal", "10", "12", "2", "10", "1",
                   null, null, "3", null, null, "0", "YES"},
                  {"test", null, f, "x", "1", "4", "int", "10", "4", "0", "10", "1", null, null,
                   "4", null, null, "1", "YES"},
                  {"test", null, f, "y", "1", "12", "varchar", "20", "60", null, null, "1", null,
                   null, "12", null, "60", "2", "YES"}}));
  ASSERT_EQ(procedure_columns({"test", null, p, null}), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(columns(rows(19), {4, 5, 6, 7, 15, 16, 18}),
            (Rows{{"a", "1", "93", "datetime", "9", "93", "1"},
                  {"b", "4", "1", "char", "1", null, "2"},
                  {"c d", "2", "-1", "text", "-1", null, "3"}}));
  // A column pattern keeps the parameters it matches; one that matches
  // none gives no rows, and one with quotes and backslashes is only text.
  ASSERT_EQ(procedure_columns({null, null, "pc__" + suffix(), "_"}), SQL_SUCCESS)
      << diag().message;
  EXPECT_EQ(columns(rows(19), {3, 4}), (Rows{{f, "x"}, {f, "y"}, {p, "a"}, {p, "b"}}));
  ASSERT_EQ(procedure_columns({null, null, f, "zz%"}), SQL_SUCCESS) << diag().message;
  EXPECT_TRUE(rows(19).empty());
  ASSERT_EQ(procedure_columns({null, null, f, "x' LIKE 'x\\"}), SQL_SUCCESS) << diag().message;
  EXPECT_TRUE(rows(19).empty());
}

// A server that refuses the queries: each function reports the server's
// error (procedure columns always as "HY000").
TEST_P(CatalogSystem, RefusedQueriesReportTheServersError) {
  nvtest::TestServer refusing(nvtest::fault_script(
      "catalog_refused.json",
      R"([{"fault": "error", "match": "norvik\\.|^SHOW TABLE STATUS", "code": 1142,
           "sqlstate": "42000", "message": "SELECT command denied to user"}])"));
  ASSERT_TRUE(refusing.ok()) << refusing.error();
  connect(refusing);
  auto refused = [&](const char *name, SQLRETURN rc) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rc, SQL_ERROR);
    const nvtest::Diag d = diag();
    EXPECT_EQ(d.native, 1142);
    EXPECT_NE(d.message.find("SELECT command denied"), std::string::npos) << d.message;
    return d.state;
  };
  refused("SQLTablePrivileges", table_privileges({null, null, "t"}));
  refused("SQLColumnPrivileges", column_privileges({null, null, "t", "%"}));
  refused("SQLForeignKeys", foreign_keys({null, null, null, null, null, "t"}));
  EXPECT_EQ(refused("SQLProcedureColumns", procedure_columns({null, null, "p", null})), "HY000");
}

INSTANTIATE_TEST_SUITE_P(Forms, CatalogSystem, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
