// Catalog answers as applications read them through unixODBC, on both
// roads (the information schema and SHOW) and in both forms: the list of
// catalogs fetched to its end, the sizes of long columns read as 32-bit
// integers, ORDINAL_POSITION under a column pattern, and COLUMN_DEF with
// and without a catalog name.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

constexpr const char *kNull = "(null)";
// The two data sources under test: nvcols_is answers catalog calls from the information schema,
// and nvcols_show is started with NO_I_S=1 so that its answers come through SHOW. Each test runs
// its whole body once per source.
constexpr const char *kRoads[] = {"nvcols_is", "nvcols_show"};

class CatalogColumns : public nvtest::ServerSuite {
 protected:
  // The tables are created once, through nvcols_is only, and every test reads them through both
  // sources. The HasFatalFailure check keeps prepare_server from running when the server did not
  // start.
  static void SetUpTestSuite() {
    start_server({{"nvcols_is", {}}, {"nvcols_show", {"NO_I_S=1"}}});
    if (HasFatalFailure()) return;
    prepare_server("nvcols_is", {
                       "CREATE DATABASE nvcolsdm",
                       "CREATE TABLE nvcolsdm.longs (id INT NOT NULL, m MEDIUMTEXT, l LONGTEXT, "
                       "b LONGBLOB, PRIMARY KEY (m, l, b))",
                       "CREATE TABLE nvcolsdm.defs (n INT DEFAULT 5, t VARCHAR(10) DEFAULT 'abc', "
                       "z VARCHAR(10) DEFAULT NULL, ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
                   });
  }

  // Connects to the data source with nvcolsdm as the current database.
  void open_in_nvcolsdm(const char *dsn) {
    // USE makes nvcolsdm the current database, so a null catalog in a later call resolves to it.
    // Closing the statement afterwards leaves it free for the catalog call that follows.
    open(dsn);
    ASSERT_EQ(exec("USE nvcolsdm"), SQL_SUCCESS) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  // A catalog function in the test's form; null names stay null.
  SQLRETURN columns(const char *catalog, const char *table, const char *column) {
    // The schema is always passed as null with length 0. In the wide branch, p hands out pointers
    // into c, t and k, which live until the call returns.
    if (form() == Form::ansi)
      return SQLColumns(stmt, a(catalog), SQL_NTS, nullptr, 0, a(table), SQL_NTS, a(column),
                        SQL_NTS);
    // A null name gets an empty wide string that p ignores and replaces with a null pointer, so
    // null and "" stay distinct.
    auto c = w(catalog), t = w(table), k = w(column);
    return SQLColumnsW(stmt, p(catalog, c), SQL_NTS, nullptr, 0, p(table, t), SQL_NTS,
                       p(column, k), SQL_NTS);
  }
  // The table-type list is always null here, so no type filter is applied.
  SQLRETURN tables(const char *catalog, const char *schema, const char *table) {
    if (form() == Form::ansi)
      return SQLTables(stmt, a(catalog), SQL_NTS, a(schema), SQL_NTS, a(table), SQL_NTS, nullptr,
                       0);
    auto c = w(catalog), s = w(schema), t = w(table);
    return SQLTablesW(stmt, p(catalog, c), SQL_NTS, p(schema, s), SQL_NTS, p(table, t), SQL_NTS,
                      nullptr, 0);
  }
  // This asks for the best row identifier in session scope and includes nullable columns; for
  // longs it yields the primary-key columns.
  SQLRETURN special_columns(const char *catalog, const char *table) {
    if (form() == Form::ansi)
      return SQLSpecialColumns(stmt, SQL_BEST_ROWID, a(catalog), SQL_NTS, nullptr, 0, a(table),
                               SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
    auto c = w(catalog), t = w(table);
    return SQLSpecialColumnsW(stmt, SQL_BEST_ROWID, p(catalog, c), SQL_NTS, nullptr, 0,
                              p(table, t), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
  }

  // Every row to the end, each value read as text of the form.
  Rows fetch_all() {
    // The column count is taken once for the result. The loop stops on the first return other than
    // SQL_SUCCESS, so a SQL_SUCCESS_WITH_INFO fetch ends it and fails the expectation below. The
    // cursor is closed at the end so the next catalog call can use stmt.
    Rows rows;
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      Row row;
      for (SQLUSMALLINT i = 1; i <= count; ++i) row.push_back(text_of(i));
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag().message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }
  std::string text_of(SQLUSMALLINT column) {
    SQLLEN length = 0;
    if (form() == Form::ansi) {
      // The 256-unit buffer cuts longer values short. The call then returns SQL_SUCCESS_WITH_INFO,
      // which SQL_SUCCEEDED accepts, so only a later comparison would notice the cut.
      SQLCHAR buffer[256] = {0};
      EXPECT_TRUE(
          SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length)))
          << diag().message;
      return length == SQL_NULL_DATA ? kNull : reinterpret_cast<char *>(buffer);
    }
    // In the wide branch sizeof buffer is 512 bytes, matching SQLGetData's buffer length, which is
    // given in bytes.
    SQLWCHAR buffer[256] = {0};
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &length)))
        << diag().message;
    return length == SQL_NULL_DATA ? kNull : nvtest::to_narrow(buffer);
  }
  // A numeric column as SQL_C_SLONG, as pyodbc and node read them.
  SQLINTEGER slong_of(SQLUSMALLINT column) {
    // The value starts at -1 so a value that was never written shows up. A buffer length of 0 is
    // fine for a fixed-size C type. Requiring exactly SQL_SUCCESS makes a narrowing warning a
    // failure.
    SQLINTEGER value = -1;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, column, SQL_C_SLONG, &value, 0, &length), SQL_SUCCESS)
        << "column " << column << ": " << diag().state << " " << diag().message;
    return value;
  }

 private:
  // The const_cast is only there because the ODBC prototypes take non-const pointers; a null
  // pointer passes through unchanged.
  static SQLCHAR *a(const char *s) {
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s));
  }
  static std::basic_string<SQLWCHAR> w(const char *s) {
    return s ? nvtest::to_wide(s) : std::basic_string<SQLWCHAR>();
  }
  static SQLWCHAR *p(const char *s, std::basic_string<SQLWCHAR> &wide) {
    return s ? wide.data() : nullptr;
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, CatalogColumns, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

// A catalog pattern with empty schema and table names asks for the list of catalogs. In each row
// the four columns after TABLE_CAT must be NULL.
TEST_P(CatalogColumns, TheListOfCatalogsIsFetchedToItsEnd) {
  for (const char *dsn : kRoads) {
    SCOPED_TRACE(dsn);
    open(dsn);
    // Every catalog, then one pattern; each row has the five columns.
    for (const char *pattern : {"%", "nvcols%"}) {
      ASSERT_EQ(tables(pattern, "", ""), SQL_SUCCESS) << diag().message;
      SQLSMALLINT count = 0;
      EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
      EXPECT_EQ(count, 5);
      const Rows rows = fetch_all();
      bool found = false;
      for (const Row &row : rows) {
        EXPECT_EQ(Row(row.begin() + 1, row.end()), Row(4, kNull)) << row[0];
        found = found || row[0] == "nvcolsdm";
      }
      EXPECT_TRUE(found) << pattern;
      // The test pattern[1] != '\0' holds for "nvcols%" but not for "%", so only the narrower
      // pattern must give exactly one catalog.
      if (pattern[1] != '\0') {
        EXPECT_EQ(rows.size(), 1u);
      }
    }
  }
}

TEST_P(CatalogColumns, LongColumnSizesReadAs32BitIntegers) {
  for (const char *dsn : kRoads) {
    SCOPED_TRACE(dsn);
    open(dsn);
    ASSERT_EQ(columns("nvcolsdm", "longs", nullptr), SQL_SUCCESS) << diag().message;
    // COLUMN_NAME, then COLUMN_SIZE, BUFFER_LENGTH and CHAR_OCTET_LENGTH
    // as 32-bit integers.
    std::vector<std::pair<std::string, std::vector<SQLINTEGER>>> sizes;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::vector<SQLINTEGER> values;
      // Columns 7, 8 and 16 are COLUMN_SIZE, BUFFER_LENGTH and CHAR_OCTET_LENGTH.
      for (SQLUSMALLINT column : {7, 8, 16}) values.push_back(slong_of(column));
      sizes.emplace_back(text_of(4), values);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The rows come in table order: id, m, l, b. MEDIUMTEXT's 16777215 fits in 32 bits, while the
    // LONGTEXT and LONGBLOB sizes must arrive clamped to INT_MAX in all three columns.
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0].first, "id");
    EXPECT_EQ(sizes[0].second[0], 10);
    EXPECT_EQ(sizes[1].first, "m");
    for (SQLINTEGER value : sizes[1].second) EXPECT_GE(value, 16777215);
    for (unsigned i : {2u, 3u}) {
      SCOPED_TRACE(sizes[i].first);
      EXPECT_EQ(sizes[i].second, std::vector<SQLINTEGER>(3, INT_MAX));
    }

    // The rows follow the primary key's order m, l, b, and each one must report a positive size
    // and buffer length.
    ASSERT_EQ(special_columns("nvcolsdm", "longs"), SQL_SUCCESS) << diag().message;
    Rows names;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      names.push_back({text_of(2)});
      EXPECT_GT(slong_of(5), 0);  // COLUMN_SIZE
      EXPECT_GT(slong_of(6), 0);  // BUFFER_LENGTH
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(names, (Rows{{"m"}, {"l"}, {"b"}}));

    // CARDINALITY is a 32-bit column.
    SQLCHAR catalog[] = "nvcolsdm", table[] = "longs";
    // This call is always the 8-bit one, whatever the form. Column 11 must be described as
    // SQL_INTEGER, and reading the first row's value must give exactly SQL_SUCCESS; the value
    // itself is not checked.
    ASSERT_EQ(SQLStatistics(stmt, catalog, SQL_NTS, nullptr, 0, table, SQL_NTS, SQL_INDEX_ALL, 0),
              SQL_SUCCESS)
        << diag().message;
    SQLSMALLINT type = 0, length, digits, nullable;
    SQLULEN size;
    SQLCHAR name[32] = {0};
    EXPECT_EQ(
        SQLDescribeCol(stmt, 11, name, sizeof name, &length, &type, &size, &digits, &nullable),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "CARDINALITY");
    EXPECT_EQ(type, SQL_INTEGER);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    slong_of(11);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

TEST_P(CatalogColumns, OrdinalPositionIsThePlaceInTheTable) {
  for (const char *dsn : kRoads) {
    SCOPED_TRACE(dsn);
    ASSERT_NO_FATAL_FAILURE(open_in_nvcolsdm(dsn));
    // The null catalog relies on the USE done in open_in_nvcolsdm.
    for (const char *catalog : {"nvcolsdm", static_cast<const char *>(nullptr)}) {
      SCOPED_TRACE(catalog ? catalog : "no catalog");
      // COLUMN_NAME and ORDINAL_POSITION.
      ASSERT_EQ(columns(catalog, "longs", "l"), SQL_SUCCESS) << diag().message;
      Rows rows = fetch_all();
      ASSERT_EQ(rows.size(), 1u);
      // Row indexes are zero-based, so 3 is COLUMN_NAME and 16 is ORDINAL_POSITION. Column l is
      // third in longs. The pattern "%s" matches only ts in defs, which is its fourth column.
      EXPECT_EQ(Row({rows[0][3], rows[0][16]}), Row({"l", "3"}));
      ASSERT_EQ(columns(catalog, "defs", "%s"), SQL_SUCCESS) << diag().message;
      rows = fetch_all();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(Row({rows[0][3], rows[0][16]}), Row({"ts", "4"}));
    }
  }
}

TEST_P(CatalogColumns, ColumnDefaultsWithAndWithoutACatalog) {
  // A number as it is, a text in quotes, no default as NULL, and the
  // server's function unquoted.
  const Rows expected = {{"n", "5"}, {"t", "'abc'"}, {"z", kNull}, {"ts", "CURRENT_TIMESTAMP"}};
  for (const char *dsn : kRoads) {
    SCOPED_TRACE(dsn);
    ASSERT_NO_FATAL_FAILURE(open_in_nvcolsdm(dsn));
    for (const char *catalog : {"nvcolsdm", static_cast<const char *>(nullptr)}) {
      SCOPED_TRACE(catalog ? catalog : "no catalog");
      ASSERT_EQ(columns(catalog, "defs", nullptr), SQL_SUCCESS) << diag().message;
      Rows picked;
      // Index 12 is COLUMN_DEF, the thirteenth column.
      for (const Row &row : fetch_all()) picked.push_back({row[3], row[12]});
      EXPECT_EQ(picked, expected);
    }
  }
}

}  // namespace
