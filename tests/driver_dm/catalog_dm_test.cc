// Catalog functions through unixODBC against the test server, each body in
// the 8-bit and the wide form: names (non-ASCII ones too) reach the driver
// through the input rule of the form, and the answers, built in memory or
// read through a row hook, are described and fetched as any result.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using Texts = std::vector<std::string>;

constexpr const char *kNull = "(null)";

// Runs catalog calls in the parameter's form against the nvcatdm tables, whose names include
// non-ASCII UTF-8 bytes.
class CatalogDm : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvcatalog_is", {}}, {"nvcatalog_show", {"NO_I_S=1"}}});
    if (HasFatalFailure()) return;
    // The UNIQUE KEY c gives the table a second index alongside PRIMARY for the statistics tests.
    // The table plain sorts before the non-ASCII table in SQLTables.
    prepare_server("nvcatalog_is", {
                       "CREATE DATABASE nvcatdm",
                       "CREATE TABLE nvcatdm.`t\xC3\xA4tig` (id INT NOT NULL PRIMARY KEY, "
                       "`gr\xC3\xB6\xC3\x9F"
                       "e` VARCHAR(12), code INT NOT NULL, UNIQUE KEY c (code))",
                       "CREATE TABLE nvcatdm.plain (n INT)",
                   });
  }

  // A name argument in the form's encoding; null stays null.
  struct Name {
    std::string narrow;
    std::basic_string<SQLWCHAR> wide;
    // When given is false, a null pointer is passed. An empty string still counts as given and is
    // passed as "".
    bool given;
  };
  // Both encodings are kept inside the Name, so the pointers from a and w stay valid as long as
  // the Name lives; each caller keeps its Names in locals across the call.
  static Name name(const char *utf8) {
    return utf8 ? Name{utf8, nvtest::to_wide(utf8), true} : Name{{}, {}, false};
  }
  SQLCHAR *a(Name &n) { return n.given ? reinterpret_cast<SQLCHAR *>(n.narrow.data()) : nullptr; }
  SQLWCHAR *w(Name &n) { return n.given ? n.wide.data() : nullptr; }

  // The schema argument is always null.
  SQLRETURN tables(const char *catalog, const char *table, const char *types) {
    Name c = name(catalog), s = name(nullptr), t = name(table), y = name(types);
    if (form() == Form::ansi)
      return SQLTables(stmt, a(c), SQL_NTS, a(s), SQL_NTS, a(t), SQL_NTS, a(y), SQL_NTS);
    return SQLTablesW(stmt, w(c), SQL_NTS, w(s), SQL_NTS, w(t), SQL_NTS, w(y), SQL_NTS);
  }
  SQLRETURN columns(const char *catalog, const char *table, const char *column) {
    Name c = name(catalog), s = name(nullptr), t = name(table), k = name(column);
    if (form() == Form::ansi)
      return SQLColumns(stmt, a(c), SQL_NTS, a(s), SQL_NTS, a(t), SQL_NTS, a(k), SQL_NTS);
    return SQLColumnsW(stmt, w(c), SQL_NTS, w(s), SQL_NTS, w(t), SQL_NTS, w(k), SQL_NTS);
  }
  // The last argument is passed as 0.
  SQLRETURN statistics(const char *catalog, const char *table, SQLUSMALLINT unique) {
    Name c = name(catalog), s = name(nullptr), t = name(table);
    if (form() == Form::ansi)
      return SQLStatistics(stmt, a(c), SQL_NTS, a(s), SQL_NTS, a(t), SQL_NTS, unique, 0);
    return SQLStatisticsW(stmt, w(c), SQL_NTS, w(s), SQL_NTS, w(t), SQL_NTS, unique, 0);
  }
  SQLRETURN primary_keys(const char *catalog, const char *table) {
    Name c = name(catalog), s = name(nullptr), t = name(table);
    if (form() == Form::ansi)
      return SQLPrimaryKeys(stmt, a(c), SQL_NTS, a(s), SQL_NTS, a(t), SQL_NTS);
    return SQLPrimaryKeysW(stmt, w(c), SQL_NTS, w(s), SQL_NTS, w(t), SQL_NTS);
  }

  // Every row, each value read with SQLGetData as text of the form.
  Rows fetch_all() {
    // Unlike the catalog_columns version, this one leaves the cursor open; callers that need a
    // fresh statement close it themselves with SQLFreeStmt.
    Rows rows;
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      Row row;
      for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLLEN length = 0;
        if (form() == Form::ansi) {
          SQLCHAR buffer[256] = {0};
          EXPECT_TRUE(
              SQL_SUCCEEDED(SQLGetData(stmt, i, SQL_C_CHAR, buffer, sizeof buffer, &length)));
          row.push_back(length == SQL_NULL_DATA ? kNull : reinterpret_cast<char *>(buffer));
        } else {
          SQLWCHAR buffer[256] = {0};
          EXPECT_TRUE(
              SQL_SUCCEEDED(SQLGetData(stmt, i, SQL_C_WCHAR, buffer, sizeof buffer, &length)));
          row.push_back(length == SQL_NULL_DATA ? kNull : nvtest::to_narrow(buffer));
        }
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag().message;
    return rows;
  }
  std::string column_name(SQLUSMALLINT column) {
    SQLSMALLINT length, type, digits, nullable;
    SQLULEN size;
    if (form() == Form::ansi) {
      SQLCHAR buffer[64] = {0};
      EXPECT_EQ(SQLDescribeCol(stmt, column, buffer, sizeof buffer, &length, &type, &size, &digits,
                               &nullable),
                SQL_SUCCESS);
      return reinterpret_cast<char *>(buffer);
    }
    SQLWCHAR buffer[64] = {0};
    // SQLDescribeColW takes its buffer length in characters, hence 64, whereas the 8-bit call gets
    // sizeof buffer in bytes, which here is also 64.
    EXPECT_EQ(SQLDescribeColW(stmt, column, buffer, 64, &length, &type, &size, &digits, &nullable),
              SQL_SUCCESS);
    return nvtest::to_narrow(buffer);
  }

};

INSTANTIATE_TEST_SUITE_P(Forms, CatalogDm, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

const char *const kTable = "t\xC3\xA4tig";  // "tätig"

TEST_P(CatalogDm, TablesAndColumnsWithNonAsciiNames) {
  for (const char *dsn : {"nvcatalog_is", "nvcatalog_show"}) {
    SCOPED_TRACE(dsn);
    open(dsn);
    ASSERT_EQ(tables("nvcatdm", nullptr, "TABLE"), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(column_name(3), "TABLE_NAME");
    // Rows are ordered by table name. Schema and remarks come back as empty strings, not NULL.
    EXPECT_EQ(fetch_all(),
              (Rows{{"nvcatdm", "", "plain", "TABLE", ""}, {"nvcatdm", "", kTable, "TABLE", ""}}));
    ASSERT_EQ(columns("nvcatdm", kTable, "gr%"), SQL_SUCCESS) << diag().message;
    const Rows rows = fetch_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], kTable);
    EXPECT_EQ(rows[0][3],
              "gr\xC3\xB6\xC3\x9F"
              "e");
    // DATA_TYPE depends on the form: SQL_WVARCHAR through the wide call, SQL_VARCHAR through the
    // 8-bit one.
    EXPECT_EQ(rows[0][4], std::to_string(form() == Form::wide ? SQL_WVARCHAR : SQL_VARCHAR));
  }
}

// Only the information-schema source is used here. Each result is read through bound buffers
// instead of SQLGetData.
TEST_P(CatalogDm, KeysFetchedThroughBoundColumns) {
  open("nvcatalog_is");
  // Primary keys come from rows built in memory; the statistics from the
  // server's rows through the row hook.
  ASSERT_EQ(primary_keys("nvcatdm", kTable), SQL_SUCCESS) << diag().message;
  SQLCHAR column[64] = {0};
  SQLSMALLINT seq = 0;
  SQLLEN column_length = 0, seq_length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, column, sizeof column, &column_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 5, SQL_C_SSHORT, &seq, 0, &seq_length), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(column), "id");
  EXPECT_EQ(column_length, 2);
  EXPECT_EQ(seq, 1);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Closing and then unbinding clears the key columns' buffers before the statistics result binds
  // its own.
  SQLFreeStmt(stmt, SQL_UNBIND);

  // With SQL_INDEX_UNIQUE both indexes appear, one row each since each covers a single column.
  // Their TYPE must be SQL_INDEX_OTHER, and SQLRowCount must agree with the two rows fetched.
  ASSERT_EQ(statistics("nvcatdm", kTable, SQL_INDEX_UNIQUE), SQL_SUCCESS) << diag().message;
  SQLCHAR index[64] = {0};
  SQLSMALLINT type = 0;
  SQLLEN index_length = 0, type_length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 6, SQL_C_CHAR, index, sizeof index, &index_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 7, SQL_C_SSHORT, &type, 0, &type_length), SQL_SUCCESS);
  std::vector<std::string> indexes;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    indexes.push_back(reinterpret_cast<char *>(index));
    EXPECT_EQ(index_length, static_cast<SQLLEN>(indexes.back().size()));
    EXPECT_EQ(type, SQL_INDEX_OTHER);
  }
  EXPECT_EQ(indexes, (std::vector<std::string>{"PRIMARY", "c"}));
  SQLLEN count = -1;
  EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
}

// CARDINALITY counts the distinct values of the index's columns up to the
// row's (a NULL counts once); it was NULL whatever the table held.
TEST_P(CatalogDm, StatisticsCountTheDistinctValuesOfEachIndex) {
  open("nvcatalog_show");
  // The table name carries the form, so the two instantiations never share a table; it is dropped
  // first so every run starts from the same five rows.
  const std::string t = std::string("card_") + nvtest::form_name(form());
  run({"CREATE DATABASE IF NOT EXISTS nvcarddm", "DROP TABLE IF EXISTS nvcarddm." + t,
       "CREATE TABLE nvcarddm." + t + " (id INT PRIMARY KEY, g INT, h INT, KEY gh (g, h))",
       "INSERT INTO nvcarddm." + t + " VALUES (1,1,1),(2,1,2),(3,2,1),(4,NULL,1),(5,NULL,1)"});
  ASSERT_EQ(statistics("nvcarddm", t.c_str(), SQL_INDEX_ALL), SQL_SUCCESS) << diag().message;
  Rows got;
  for (const Row &row : fetch_all()) got.push_back({row[5], row[7], row[8], row[10]});
  // INDEX_NAME, ORDINAL_POSITION, COLUMN_NAME, CARDINALITY
  EXPECT_EQ(got, (Rows{{"PRIMARY", "1", "id", "5"}, {"gh", "1", "g", "3"}, {"gh", "2", "h", "4"}}));
}

// After a statement ran with SQL_ATTR_MAX_ROWS 1, the session's select
// limit stayed 1 for the catalog queries of every statement: SQLTables and
// SQLColumns answered one row each, with SQL_SUCCESS.
TEST_P(CatalogDm, TheSelectLimitOfAStatementLeavesCatalogQueriesAlone) {
  for (const char *dsn : {"nvcatalog_is", "nvcatalog_show"}) {
    SCOPED_TRACE(dsn);
    open(dsn);
    // The limit is set on a second statement; stmt itself has no limit, so its catalog calls must
    // still return every row: 2 tables and 3 columns.
    SQLHSTMT limited = statement();
    ASSERT_EQ(SQLSetStmtAttr(limited, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT 1 UNION ALL SELECT 2", limited), SQL_SUCCESS) << diag(limited).message;
    SQLFreeStmt(limited, SQL_CLOSE);
    ASSERT_EQ(tables("nvcatdm", "%", nullptr), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all().size(), 2u);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(columns("nvcatdm", kTable, nullptr), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all().size(), 3u);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The limited statement still has its limit.
    ASSERT_EQ(exec("SELECT 1 UNION ALL SELECT 2", limited), SQL_SUCCESS) << diag(limited).message;
    int rows = 0;
    while (SQLFetch(limited) == SQL_SUCCESS) ++rows;
    // Of the two rows in the UNION, only one comes back through the limited statement.
    EXPECT_EQ(rows, 1);
  }
}

// Under NO_BACKSLASH_ESCAPES a LIKE has no escape character unless told:
// the table pattern pq\_a (the backslash is SQL_SEARCH_PATTERN_ESCAPE)
// went to the information schema as LIKE 'pq\_a', and SQLTables and
// SQLColumns answered no row for pq_a.  The LIKE names its escape there;
// the SHOW road's patterns take the backslash in both modes.
TEST_P(CatalogDm, EscapedPatternsMatchUnderBothEscapeModes) {
  // The pattern pq\_a, taken literally, would also match pqxa, and c\_1 would also match cx1;
  // those decoys make a lost escape visible as an extra row.
  const std::string list =
      "SELECT TABLE_NAME, TABLE_COMMENT, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE "
      "TABLE_SCHEMA LIKE 'nvpatdm' ";
  const std::string types = "AND ( TABLE_TYPE='BASE TABLE' OR TABLE_TYPE='VIEW' ) ";
  const struct {
    const char *dsn, *mode;
    std::string table_list;  // what SQLTables and SQLColumns send first
    const char *column_pattern;
  } cases[] = {
      {"nvcatalog_is", "", list + types + "AND TABLE_NAME LIKE 'pq\\\\_a'", "'c\\\\_1'"},
      {"nvcatalog_is", "NO_BACKSLASH_ESCAPES",
       list + "ESCAPE '\\' " + types + "AND TABLE_NAME LIKE 'pq\\_a' ESCAPE '\\'",
       "'c\\_1'"},
      {"nvcatalog_show", "", "SHOW TABLE STATUS FROM `nvpatdm` LIKE 'pq\\\\_a'", "'c\\\\_1'"},
      {"nvcatalog_show", "NO_BACKSLASH_ESCAPES",
       "SHOW TABLE STATUS FROM `nvpatdm` LIKE 'pq\\_a'", "'c\\_1'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.dsn) + " under '" + c.mode + "'");
    open(c.dsn);
    run({"CREATE DATABASE IF NOT EXISTS nvpatdm",
         "CREATE TABLE IF NOT EXISTS nvpatdm.pq_a (c_1 INT, cx1 INT)",
         "CREATE TABLE IF NOT EXISTS nvpatdm.pqxa (c_1 INT)",
         std::string("SET sql_mode = '") + c.mode + "'"});
    // The result is discarded so that the next sent() call covers only what SQLTables sends.
    sent();
    ASSERT_EQ(tables("nvpatdm", "pq\\_a", nullptr), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(fetch_all(), (Rows{{"nvpatdm", "", "pq_a", "TABLE", ""}}));
    EXPECT_EQ(sent(), Texts{c.table_list});
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(columns("nvpatdm", "pq\\_a", "c\\_1"), SQL_SUCCESS) << diag().message;
    Rows found;
    for (const Row &row : fetch_all()) found.push_back({row[2], row[3]});
    EXPECT_EQ(found, (Rows{{"pq_a", "c_1"}}));
    // SQLColumns first sends the same table list, then a SHOW COLUMNS for the table it found; only
    // those first two statements are checked.
    const Texts texts = sent();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.table_list);
    EXPECT_EQ(texts[1], std::string("SHOW COLUMNS FROM `nvpatdm`.`pq_a` LIKE ") + c.column_pattern);
  }
}

TEST_P(CatalogDm, AFailingCatalogQueryReportsTheServersError) {
  open("nvcatalog_show");
  // The server's native error number and a message naming the missing table reach the
  // application's diagnostics.
  EXPECT_EQ(primary_keys("nvcatdm", "nosuch"), SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_EQ(d.native, 1146);
  EXPECT_NE(d.message.find("nosuch"), std::string::npos);
  // The statement is usable again.
  ASSERT_EQ(tables("nvcatdm", "plain", nullptr), SQL_SUCCESS);
  EXPECT_EQ(fetch_all().size(), 1u);
}

}  // namespace
