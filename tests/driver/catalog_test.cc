// Catalog functions from the driver's side, against the test server: the
// rows each function answers with on both roads (the information schema
// and SHOW), the statements it sends, and names that must not change what
// those statements do.
#include "driver/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/test_connection.h"

namespace {

using nvtest::ServerKind;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

constexpr const char *kNull = "(null)";

// The rows of the statement's result as an application reads them:
// fetched to the end with SQLFetch, each value read with SQLGetData as
// text, so that rows built in memory and server rows read through the
// statement's row hook both pass the driver's fetch.
Rows result_rows(Stmt *s) {
  Rows rows;
  // A statement without a result gives no rows, and no ODBC call is made on it.
  if (!s->result) return rows;
  // The driver's statement handle is the Stmt pointer itself, so the same object serves the ODBC
  // calls below and the direct reads in the tests.
  SQLHSTMT h = s;
  SQLSMALLINT n = 0;
  // The column count is read once and used for every row. Each value is then read by its 1-based
  // column number.
  EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
  SQLRETURN rc;
  // Only SQL_SUCCESS keeps fetching. SQL_SUCCESS_WITH_INFO or an error also ends the loop, and
  // then the check on rc after it fails.
  while ((rc = SQLFetch(h)) == SQL_SUCCESS) {
    Row out;
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
      // A value longer than 511 bytes comes back cut with SQL_SUCCESS_WITH_INFO, which
      // SQL_SUCCEEDED accepts, so the row would hold only its first 511 bytes.
      char buffer[512] = {0};
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(h, i, SQL_C_CHAR, buffer, sizeof buffer, &length)));
      // kNull keeps a NULL apart from empty text. For example, TABLE_SCHEM reads "" on the table
      // rows but kNull on the rows that list databases.
      out.push_back(length == SQL_NULL_DATA ? kNull : buffer);
    }
    rows.push_back(out);
  }
  // After the loop, SQL_NO_DATA is the only end that passes; any other return means the fetch
  // stopped early.
  EXPECT_EQ(rc, SQL_NO_DATA);
  return rows;
}

// Some columns of each row.
Rows columns(const Rows &rows, std::initializer_list<unsigned> which) {
  // The columns are picked by index, in the order given. For example, rows {{"a","b","c"}} picked
  // by {2, 0} give {{"c","a"}}.
  Rows out;
  for (const Row &row : rows) {
    Row picked;
    // at() throws std::out_of_range for an index past the row instead of reading beyond it.
    for (unsigned i : which) picked.push_back(row.at(i));
    out.push_back(picked);
  }
  return out;
}

// The const is cast away because the ODBC calls take non-const SQLCHAR pointers. A null s stays
// null, and the cases use that for a name that is not given.
SQLCHAR *text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// A connection of the unit-test build to a server of the given version,
// in a database of its own made afresh with a few tables.
struct Catalog : nvtest::TestConnection {
  // extra is appended to the connection keys (for example ";NO_I_S=1"), and version is the
  // greeting version the test server announces.
  explicit Catalog(const std::string &version = {}, const std::string &extra = {})
      : TestConnection(extra, ServerKind::standard, version) {
    // The order matters. Both databases are dropped first so that CREATE cannot fail on what an
    // earlier run left behind. USE comes before the tables, and parent comes before child, whose
    // foreign key names it. `odd``name` creates the table odd`name.
    for (const char *sql : {
             "DROP DATABASE IF EXISTS nvcat",
             "DROP DATABASE IF EXISTS nvcat2",
             "CREATE DATABASE nvcat",
             "CREATE DATABASE nvcat2",
             "USE nvcat",
             "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, code VARCHAR(10) NOT NULL, "
             "note VARCHAR(30) DEFAULT 'none', UNIQUE KEY code_key (code), KEY note_idx (note)) "
             "COMMENT 'the parents'",
             "CREATE TABLE child (id INT NOT NULL, parent_id INT, amount DECIMAL(8,2) DEFAULT 0, "
             "changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
             "PRIMARY KEY (id), FOREIGN KEY (parent_id) REFERENCES parent(id))",
             "CREATE TABLE nokey (a INT, b_c VARCHAR(5))",
             "CREATE TABLE bxc (x INT)",
             "CREATE VIEW parent_view AS SELECT id, code FROM parent",
             "CREATE TABLE `odd``name` (`we``ird` INT PRIMARY KEY)",
             "CREATE TABLE nvcat2.other (z INT)",
         })
      EXPECT_EQ(exec(sql), SQL_SUCCESS) << sql << ": " << diag().message;
    // The server's statement count after the setup is stored here, so that the statements read
    // back later are the test's own.
    mark = server.statements().size();
  }
  // These are the rows of whatever result the connection's statement holds at the moment of the
  // call.
  Rows rows() const { return result_rows(s()); }
};

// The three ways to the SHOW road and the one to the information schema.
enum class Road { information_schema, no_i_s_option, old_server };

// The text becomes the suffix of each parameterised test name, for example
// Both/Roads.SQLTablesAnswers/OldServer. The final return is reached only by a value outside the
// enum.
std::string road_name(Road road) {
  switch (road) {
    case Road::information_schema: return "InformationSchema";
    case Road::no_i_s_option: return "NoIsOption";
    case Road::old_server: return "OldServer";
  }
  return "";
}

// 8.2.1 is below 8.2.2, the first version with the information schema.
Catalog *open_catalog(Road road) {
  switch (road) {
    case Road::information_schema: return new Catalog();
    case Road::no_i_s_option: return new Catalog({}, ";NO_I_S=1");
    case Road::old_server: return new Catalog("8.2.1-nvserver");
  }
  return nullptr;
}

class Roads : public ::testing::TestWithParam<Road> {
 protected:
  // Each test and road gets a fresh connection, and its constructor remakes nvcat and nvcat2, so
  // nothing one test creates reaches the next.
  void SetUp() override { c.reset(open_catalog(GetParam())); }
  // Two of the three roads are SHOW roads.
  bool show_road() const { return GetParam() != Road::information_schema; }
  std::unique_ptr<Catalog> c;
};

// Each test of the suite runs once for each of the three roads.
INSTANTIATE_TEST_SUITE_P(
    Both, Roads, ::testing::Values(Road::information_schema, Road::no_i_s_option, Road::old_server),
    [](const ::testing::TestParamInfo<Road> &param_info) { return road_name(param_info.param); });

struct TablesCase {
  const char *what;
  // Null means not given, which differs from an empty string. Empty strings with a pattern select
  // the special listings among the cases below.
  const char *catalog, *schema, *table, *types;  // null: not given
  Rows rows;                                     // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE
};

TEST_P(Roads, SQLTablesAnswers) {
  // These are the six objects of nvcat sorted by name, with the view last. nvcat2's table belongs
  // to another database and is not listed.
  const Rows all = {{"nvcat", "", "bxc", "TABLE"},    {"nvcat", "", "child", "TABLE"},
                    {"nvcat", "", "nokey", "TABLE"},  {"nvcat", "", "odd`name", "TABLE"},
                    {"nvcat", "", "parent", "TABLE"}, {"nvcat", "", "parent_view", "VIEW"}};
  // all without its last element, the view, so only the base tables remain.
  Rows tables(all.begin(), all.end() - 1);
  // The cases "the databases", "the schemas" and "the table types" give empty names beside one
  // pattern. Their rows hold one listed value each and kNull in the other three columns.
  const TablesCase cases[] = {
      {"everything in the current database", nullptr, nullptr, nullptr, nullptr, all},
      {"schema %", nullptr, "%", nullptr, nullptr, all},
      {"a schema of its own lists nothing", nullptr, "dbo", nullptr, nullptr, {}},
      {"types TABLE", nullptr, nullptr, nullptr, "TABLE", tables},
      {"quoted VIEW", nullptr, nullptr, nullptr, "'VIEW'", {{"nvcat", "", "parent_view", "VIEW"}}},
      {"both in backquotes", nullptr, nullptr, nullptr, "`view`, `table`", all},
      {"SYSTEM TABLE names neither", nullptr, nullptr, nullptr, "SYSTEM TABLE", {}},
      {"a table pattern",
       nullptr,
       nullptr,
       "par%",
       nullptr,
       {{"nvcat", "", "parent", "TABLE"}, {"nvcat", "", "parent_view", "VIEW"}}},
      {"_ is a wildcard in a pattern",
       nullptr,
       nullptr,
       "b_c",
       nullptr,
       {{"nvcat", "", "bxc", "TABLE"}}},
      {"a backquote in a name",
       nullptr,
       nullptr,
       "odd`name",
       nullptr,
       {{"nvcat", "", "odd`name", "TABLE"}}},
      {"a quote in a pattern", nullptr, nullptr, "x' OR '1'='1", nullptr, {}},
      {"another database", "nvcat2", nullptr, nullptr, nullptr, {{"nvcat2", "", "other", "TABLE"}}},
      {"a database that does not exist", "nvnowhere", nullptr, nullptr, nullptr, {}},
      {"the databases",
       "nvcat%",
       "",
       "",
       nullptr,
       {{"nvcat", kNull, kNull, kNull}, {"nvcat2", kNull, kNull, kNull}}},
      {"the schemas", "", "%", "", nullptr, {{kNull, "", kNull, kNull}}},
      {"the table types",
       "",
       "",
       "",
       "%",
       {{kNull, kNull, kNull, "TABLE"},
        {kNull, kNull, kNull, "SYSTEM TABLE"},
        {kNull, kNull, kNull, "VIEW"}}},
      {"an empty catalog otherwise", "", nullptr, nullptr, nullptr, {}},
  };
  for (const TablesCase &k : cases) {
    SCOPED_TRACE(k.what);
    // ASSERT stops at the first failing case, printing the driver's message and the statements
    // sent for that case.
    ASSERT_EQ(SQLTables(c->stmt, text(k.catalog), SQL_NTS, text(k.schema), SQL_NTS, text(k.table),
                        SQL_NTS, text(k.types), SQL_NTS),
              SQL_SUCCESS)
        << c->diag().message << " after " << ::testing::PrintToString(c->sent());
    // The column count is checked on every road and also when the result is empty.
    EXPECT_EQ(c->s()->result->field_count, SQLTABLES_FIELDS);
    EXPECT_EQ(columns(c->rows(), {0, 1, 2, 3}), k.rows);
  }
}

TEST_P(Roads, SQLTablesRemarksAndLengths) {
  // The SHOW road reads the comment column; a view's says VIEW.
  ASSERT_EQ(
      SQLTables(c->stmt, text("nvcat"), 5, nullptr, 0, text("parent_viewXYZ"), 11, nullptr, 0),
      SQL_SUCCESS);
  EXPECT_EQ(c->rows(), (Rows{{"nvcat", "", "parent_view", "VIEW", "VIEW"}}));
  // A length shorter than the text cuts the name.
  ASSERT_EQ(SQLTables(c->stmt, text("nvcat2xx"), 6, nullptr, 0, nullptr, 0, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(columns(c->rows(), {0, 2}), (Rows{{"nvcat2", "other"}}));
}

// Columns of parent: TABLE_CAT, TABLE_NAME, COLUMN_NAME, DATA_TYPE,
// TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
// NULLABLE, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
// CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE.
constexpr std::initializer_list<unsigned> kColumnsPicked = {0, 2,  3,  4,  5,  6,  7,  8,
                                                            9, 10, 12, 13, 14, 15, 16, 17};

TEST_P(Roads, SQLColumnsDescribesEachColumn) {
  ASSERT_EQ(SQLColumns(c->stmt, nullptr, 0, nullptr, 0, text("child"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << c->diag().message;
  const Rows rows = c->rows();
  // child has exactly four columns, and no catalog was given, so TABLE_CAT is kNull in each row.
  ASSERT_EQ(rows.size(), 4u);
  for (const Row &row : rows) EXPECT_EQ(row[11], "");  // REMARKS
  // For amount, DECIMAL(8,2) gives COLUMN_SIZE 8, BUFFER_LENGTH 10 and DECIMAL_DIGITS 2. For id,
  // NOT NULL gives NULLABLE 0 and IS_NULLABLE "NO".
  EXPECT_EQ(columns(rows, kColumnsPicked),
            (Rows{{kNull, "child", "id", "4", "integer", "10", "4", "0", "10", "0", kNull, "4",
                   kNull, kNull, "1", "NO"},
                  {kNull, "child", "parent_id", "4", "integer", "10", "4", "0", "10", "1", kNull,
                   "4", kNull, kNull, "2", "YES"},
                  {kNull, "child", "amount", "3", "decimal", "8", "10", "2", "10", "1", "0", "3",
                   kNull, kNull, "3", "YES"},
                  // Numbers and the server's functions keep their default
                  // unquoted.
                  {kNull, "child", "changed", "93", "timestamp", "19", "16", "0", "10", "1",
                   "CURRENT_TIMESTAMP", "9", "93", kNull, "4", "YES"}}));
}

TEST_P(Roads, SQLColumnsWithACatalogAndAColumnPattern) {
  // The pattern matches in child and nokey only; with a catalog the
  // columns come from SHOW COLUMNS, which gives the defaults, and a select
  // of them.  ORDINAL_POSITION is the place in the table.
  ASSERT_EQ(
      SQLColumns(c->stmt, text("nvcat"), SQL_NTS, nullptr, 0, nullptr, 0, text("%a%"), SQL_NTS),
      SQL_SUCCESS)
      << c->diag().message;
  // Because the catalog was given, TABLE_CAT reads "nvcat" here, where the previous test reads
  // kNull.
  EXPECT_EQ(columns(c->rows(), {0, 2, 3, 12, 16}),
            (Rows{{"nvcat", "child", "parent_id", kNull, "2"},
                  {"nvcat", "child", "amount", "0", "3"},
                  {"nvcat", "child", "changed", "CURRENT_TIMESTAMP", "4"},
                  {"nvcat", "nokey", "a", kNull, "1"}}));
  ASSERT_EQ(
      SQLColumns(c->stmt, nullptr, 0, nullptr, 0, text("parent"), SQL_NTS, text("note"), SQL_NTS),
      SQL_SUCCESS);
  // The columns are COLUMN_NAME, DATA_TYPE, COLUMN_DEF and CHAR_OCTET_LENGTH. A text default keeps
  // its quotes, and 90 is three bytes for each of the 30 characters of VARCHAR(30).
  EXPECT_EQ(columns(c->rows(), {3, 4, 12, 15}), (Rows{{"note", "12", "'none'", "90"}}));
  // An unknown table is not an error: the call succeeds with no rows.
  ASSERT_EQ(SQLColumns(c->stmt, nullptr, 0, nullptr, 0, text("nvnosuch"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(c->rows(), Rows{});
}

TEST_P(Roads, SQLStatisticsListsTheKeys) {
  // TABLE_CAT, TABLE_NAME, NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION,
  // COLUMN_NAME, ASC_OR_DESC.
  const Rows all = {{"nvcat", "parent", "0", "PRIMARY", "3", "1", "id", "A"},
                    {"nvcat", "parent", "0", "code_key", "3", "1", "code", "A"},
                    {"nvcat", "parent", "1", "note_idx", "3", "1", "note", "A"}};
  ASSERT_EQ(SQLStatistics(c->stmt, text("nvcat"), SQL_NTS, nullptr, 0, text("parent"), SQL_NTS,
                          SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS)
      << c->diag().message;
  // The picked indexes skip 1 (TABLE_SCHEM) and 4 (INDEX_QUALIFIER).
  EXPECT_EQ(columns(c->rows(), {0, 2, 3, 5, 6, 7, 8, 9}), all);
  EXPECT_EQ(c->s()->result->row_count, 3u);
  ASSERT_EQ(SQLStatistics(c->stmt, text("nvcat"), SQL_NTS, nullptr, 0, text("parent"), SQL_NTS,
                          SQL_INDEX_UNIQUE, SQL_QUICK),
            SQL_SUCCESS);
  // SQL_INDEX_UNIQUE drops note_idx, the only key with NON_UNIQUE 1, which is listed last.
  EXPECT_EQ(columns(c->rows(), {0, 2, 3, 5, 6, 7, 8, 9}), Rows(all.begin(), all.end() - 1));
  EXPECT_EQ(c->s()->result->row_count, 2u);
  // An empty table name of length 0 still gives a result with the full column count and no rows.
  ASSERT_EQ(SQLStatistics(c->stmt, nullptr, 0, nullptr, 0, text(""), 0, SQL_INDEX_ALL, 0),
            SQL_SUCCESS);
  EXPECT_EQ(c->rows(), Rows{});
  EXPECT_EQ(c->s()->result->field_count, SQLSTAT_FIELDS);
}

TEST_P(Roads, SQLPrimaryKeysTakesTheFirstUniqueKey) {
  struct {
    const char *catalog, *table;
    Rows rows;  // TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME
  } cases[] = {
      {nullptr, "parent", {{"parent", "id", "1", "PRIMARY"}}},
      {"nvcat", "child", {{"child", "id", "1", "PRIMARY"}}},
      {nullptr, "nokey", {}},
      {"nvcat", "odd`name", {{"odd`name", "we`ird", "1", "PRIMARY"}}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.table);
    // The catalog is given in half of the cases, which checks that it changes nothing in the rows.
    ASSERT_EQ(SQLPrimaryKeys(c->stmt, text(k.catalog), SQL_NTS, nullptr, 0, text(k.table), SQL_NTS),
              SQL_SUCCESS)
        << c->diag().message;
    const Rows rows = c->rows();
    EXPECT_EQ(columns(rows, {2, 3, 4, 5}), k.rows);
    // TABLE_CAT and TABLE_SCHEM are null on every road, even when the call names the catalog.
    for (const Row &row : rows) EXPECT_EQ(Row(row.begin(), row.begin() + 2), Row(2, kNull));
  }
  // A missing table here is an error, unlike in SQLColumns, and the server's native error number
  // is passed on.
  ASSERT_EQ(SQLPrimaryKeys(c->stmt, nullptr, 0, nullptr, 0, text("nvnosuch"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c->diag().native, 1146);
}

TEST_P(Roads, SQLSpecialColumns) {
  struct {
    SQLUSMALLINT type;
    const char *catalog, *table;
    Rows rows;  // SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, PSEUDO_COLUMN
  } cases[] = {
      {SQL_BEST_ROWID, nullptr, "parent", {{"2", "id", "4", "integer", "1"}}},
      {SQL_BEST_ROWID, "nvcat", "child", {{"2", "id", "4", "integer", "1"}}},
      {SQL_BEST_ROWID, nullptr, "nokey", {}},
      {SQL_ROWVER, nullptr, "child", {{kNull, "changed", "93", "timestamp", "1"}}},
      {SQL_ROWVER, nullptr, "parent", {}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.table);
    ASSERT_EQ(SQLSpecialColumns(c->stmt, k.type, text(k.catalog), SQL_NTS, nullptr, 0,
                                text(k.table), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << c->diag().message;
    // The columns are SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME and PSEUDO_COLUMN. A key column
    // gives SCOPE 2 (SQL_SCOPE_SESSION) and PSEUDO_COLUMN 1 (SQL_PC_NOT_PSEUDO).
    EXPECT_EQ(columns(c->rows(), {0, 1, 2, 3, 7}), k.rows);
  }
  // The identifier type 7 is neither SQL_BEST_ROWID nor SQL_ROWVER, so it is refused with a driver
  // error rather than a state for a bad argument.
  EXPECT_EQ(SQLSpecialColumns(c->stmt, 7, nullptr, 0, nullptr, 0, text("parent"), SQL_NTS, 0, 0),
            SQL_ERROR);
  const nvtest::Diag d = c->diag();
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 4000);
  EXPECT_NE(d.message.find("Unsupported argument to SQLSpecialColumns"), std::string::npos);
}

// What reaches the server for names that hold quotes, backslashes and
// backquotes: each stays inside its literal or quoted name.
TEST(CatalogStatements, NamesCannotChangeTheStatement) {
  struct {
    Road road;
    std::function<SQLRETURN(SQLHSTMT)> call;
    std::vector<std::string> sent;
  } cases[] = {
      {Road::information_schema,
       [](SQLHSTMT h) {
         // In a LIKE on the information schema, quote and backslash are escaped for the string,
         // while % and _ stay wildcards: a'b\c% becomes 'a\'b\\c%'.
         return SQLTables(h, text("a'b\\c%"), SQL_NTS, nullptr, 0, text("t'_x"), SQL_NTS, nullptr,
                          0);
       },
       {"SELECT TABLE_NAME, TABLE_COMMENT, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE "
        "TABLE_SCHEMA LIKE 'a\\'b\\\\c%' AND ( TABLE_TYPE='BASE TABLE' OR TABLE_TYPE='VIEW' ) "
        "AND TABLE_NAME LIKE 't\\'_x'"}},
      {Road::no_i_s_option,
       [](SQLHSTMT h) {
         // In a backquoted name, the backquote is doubled and the quote is left alone. In the LIKE
         // string, the quote is escaped instead.
         return SQLTables(h, text("a`b'"), SQL_NTS, nullptr, 0, text("t'%"), SQL_NTS, nullptr, 0);
       },
       {"SHOW TABLE STATUS FROM `a``b'` LIKE 't\\'%'"}},
      {Road::no_i_s_option,
       [](SQLHSTMT h) {
         return SQLPrimaryKeys(h, text("x`y"), SQL_NTS, nullptr, 0, text("t`u"), SQL_NTS);
       },
       {"SHOW KEYS FROM `x``y`.`t``u`"}},
      {Road::information_schema,
       [](SQLHSTMT h) {
         // Even on the information-schema road, SQLStatistics reads its keys with SHOW KEYS.
         return SQLStatistics(h, nullptr, 0, nullptr, 0, text("t`"), SQL_NTS, 0, 0);
       },
       {"SHOW KEYS FROM `t```"}},
      {Road::old_server,
       [](SQLHSTMT h) {
         // An old server with a catalog pattern and empty schema and table lists the databases
         // with SHOW DATABASES LIKE.
         return SQLTables(h, text("a'%"), SQL_NTS, text(""), 0, text(""), 0, nullptr, 0);
       },
       {"SHOW DATABASES LIKE 'a\\'%'"}},
  };
  for (const auto &k : cases) {
    std::unique_ptr<Catalog> c(open_catalog(k.road));
    SCOPED_TRACE(k.sent.front());
    // The return value is ignored; only the text that reached the server is compared.
    k.call(c->stmt);
    EXPECT_EQ(c->sent(), k.sent);
  }
}

TEST(CatalogStatements, ColumnsOfACatalogAreSelectedByQuotedName) {
  Catalog c({}, ";NO_I_S=1");
  ASSERT_EQ(
      SQLColumns(c.stmt, text("nvcat"), SQL_NTS, nullptr, 0, text("odd`name"), SQL_NTS, nullptr, 0),
      SQL_SUCCESS)
      << c.diag().message;
  // The table name stays undoubled inside the LIKE string, where a backquote is an ordinary
  // character. It is doubled in the two backquoted names. The LIMIT 0 select reads column data
  // without fetching any rows.
  EXPECT_EQ(c.sent(),
            (std::vector<std::string>{"SHOW TABLE STATUS FROM `nvcat` LIKE 'odd`name'",
                                      "SHOW COLUMNS FROM `nvcat`.`odd``name`",
                                      "SELECT `we``ird` FROM `nvcat`.`odd``name` LIMIT 0"}));
  EXPECT_EQ(columns(c.rows(), {0, 2, 3}), (Rows{{"nvcat", "odd`name", "we`ird"}}));
}

// A name matched literally (the table list asked for a name, as
// SQLForeignKeys on the SHOW road does) is escaped for LIKE and then for
// the string, by the session's escape mode, and a LIKE of the information
// schema, which has no escape character under NO_BACKSLASH_ESCAPES, is
// given the backslash: it matches itself alone on both roads.
TEST(CatalogStatements, LiteralNamesMatchOnlyThemselvesInBothEscapeModes) {
  const struct {
    const char *name;
    std::vector<std::string> tables;
    const char *pattern, *pattern_without_backslashes;  // as the information schema gets it
  } cases[] = {
      {"a\\b", {"a\\b"}, "'a\\\\\\\\b'", "'a\\\\b'"},
      {"ab", {"ab"}, "'ab'", "'ab'"},
      {"b_c", {}, "'b\\\\_c'", "'b\\_c'"},  // not bxc
      {"a%", {}, "'a\\\\%'", "'a\\%'"},
      {"x' OR 1=1 -- ", {}, "'x\\' OR 1=1 -- '", "'x'' OR 1=1 -- '"},
      {"a\\_b", {}, "'a\\\\\\\\\\\\_b'", "'a\\\\\\_b'"},
  };
  for (Road road : {Road::information_schema, Road::no_i_s_option}) {
    for (bool no_backslash : {false, true}) {
      SCOPED_TRACE(road_name(road) + (no_backslash ? " NO_BACKSLASH_ESCAPES" : ""));
      std::unique_ptr<Catalog> c(open_catalog(road));
      // a\xb exists so that the name a\_b, if it were read as a pattern, would find it.
      for (const char *sql : {"CREATE TABLE ab (x INT)", "CREATE TABLE `a\\b` (x INT)",
                              "CREATE TABLE `a\\xb` (x INT)"})
        ASSERT_EQ(c->exec(sql), SQL_SUCCESS) << sql << ": " << c->diag().message;
      if (no_backslash) {
        // The mode is set after the tables exist. From here on, strings of this session take a
        // quote as '' and a backslash as itself.
        ASSERT_EQ(c->exec("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"), SQL_SUCCESS);
      }
      // Any result the last exec left on the statement is closed before the direct calls.
      SQLFreeStmt(c->stmt, SQL_CLOSE);
      for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> found;
        // The return value is thrown away. The call passes over the statements sent so far, so the
        // later check sees only this case's query.
        c->sent();
        {
          // The connection's lock is held only for the direct calls on its handle, and is released
          // at the end of the block.
          LockUnlessHeld guard(c->s()->dbc->lock);
          NorvikResult *r = norvik_table_status(c->s(), nullptr, 0, k.name,
                                                static_cast<SQLSMALLINT>(std::strlen(k.name)),
                                                false, true, true);
          // If there is no result, the connection handle's error text tells why.
          ASSERT_NE(r, nullptr) << norvik_error(&c->s()->dbc->handle);
          while (NorvikRow row = norvik_fetch_row(r)) found.push_back(row[0]);
          norvik_free_result(r);
        }
        EXPECT_EQ(found, k.tables);
        if (road == Road::information_schema) {
          const std::vector<std::string> sent = c->sent();
          ASSERT_EQ(sent.size(), 1u);
          const std::string tail =
              std::string("AND TABLE_NAME LIKE ") +
              (no_backslash ? k.pattern_without_backslashes + std::string(" ESCAPE '\\'")
                            : k.pattern);
          // std::min keeps substr in range when the statement is shorter than the expected tail,
          // and the whole statement is then compared.
          EXPECT_EQ(sent[0].substr(sent[0].size() - std::min(sent[0].size(), tail.size())), tail);
        }
      }
      c->sent();
      // The return value is not checked. The call is made for the text it sends, which on the SHOW
      // road matches the foreign-key table name literally.
      SQLForeignKeys(c->stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                     text("x' OR 1=1 -- "), SQL_NTS);
      if (road == Road::no_i_s_option) {
        EXPECT_EQ(c->sent(), std::vector<std::string>{no_backslash
                                                          ? "SHOW TABLE STATUS LIKE 'x'' OR 1=1 -- '"
                                                          : "SHOW TABLE STATUS LIKE 'x\\' OR 1=1 -- '"});
      }
    }
  }
}

// A name that is not text of the connection's set has no form that the
// server reads as that name, and a NUL cannot be carried by the field-list
// command: both are refused with nothing sent.
TEST(CatalogStatements, NamesThatCannotBeWrittenAreRefused) {
  for (Road road : {Road::information_schema, Road::no_i_s_option}) {
    SCOPED_TRACE(road_name(road));
    Catalog c({}, std::string(road == Road::no_i_s_option ? ";NO_I_S=1" : "") + ";CHARSET=gbk");
    // Under gbk, 0xBF starts a two-byte character, and a quote cannot be its second byte, so this
    // name is not text of the set.
    const std::string lone = "\xBF' OR 1=1 -- ";
    // The name is 12 bytes with a NUL in the middle. The length is given so that the NUL counts as
    // part of it.
    const std::string nul("parent\0child", 12);
    const std::function<SQLRETURN()> calls[] = {
        [&] {
          return SQLForeignKeys(c.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                text(lone.c_str()), SQL_NTS);
        },
        [&] {
          return SQLTables(c.stmt, nullptr, 0, nullptr, 0, text(lone.c_str()), SQL_NTS, nullptr, 0);
        },
        [&] { return SQLPrimaryKeys(c.stmt, text("nv\xBF"), SQL_NTS, nullptr, 0, text("t"), SQL_NTS); },
        [&] {
          // The column pattern is counted as 3 bytes, so its NUL is inside the name.
          return SQLColumns(c.stmt, nullptr, 0, nullptr, 0, text("parent"), SQL_NTS,
                            text("a\0b"), 3);
        },
        [&] {
          return SQLSpecialColumns(c.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                   text(nul.c_str()), static_cast<SQLSMALLINT>(nul.size()), 0, 0);
        },
    };
    // Read and dropped, so that each check below sees only what its own call sent.
    c.sent();
    for (const auto &call : calls) {
      EXPECT_EQ(call(), SQL_ERROR);
      EXPECT_EQ(c.diag().state, "HY090");
      // Each refusal happens before any statement is sent, on both roads.
      EXPECT_EQ(c.sent(), std::vector<std::string>{});
    }
    // A gbk character whose trail byte is a backslash is a name like any.
    ASSERT_EQ(SQLTables(c.stmt, nullptr, 0, nullptr, 0, text("\xBF\x5C"), SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << c.diag().message;
  }
}

// The queries that read privileges, foreign keys and procedures from the
// information schema: their text, and the server's answer as the result.
TEST(CatalogInformationSchema, PrivilegesForeignKeysAndProcedures) {
  const std::string fk_select =
      "SELECT A.REFERENCED_TABLE_SCHEMA AS PKTABLE_CAT,NULL AS PKTABLE_SCHEM,"
      "A.REFERENCED_TABLE_NAME AS PKTABLE_NAME,A.REFERENCED_COLUMN_NAME AS PKCOLUMN_NAME,"
      "A.TABLE_SCHEMA AS FKTABLE_CAT, NULL AS FKTABLE_SCHEM,A.TABLE_NAME AS FKTABLE_NAME,"
      "A.COLUMN_NAME AS FKCOLUMN_NAME,A.ORDINAL_POSITION AS KEY_SEQ,";
  const std::string fk_rules =
      "CASE WHEN R.UPDATE_RULE = 'CASCADE' THEN 0 WHEN R.UPDATE_RULE = 'SET NULL' THEN 2 WHEN "
      "R.UPDATE_RULE = 'SET DEFAULT' THEN 4 WHEN R.UPDATE_RULE = 'SET RESTRICT' THEN 1 WHEN "
      "R.UPDATE_RULE = 'SET NO ACTION' THEN 3 ELSE 3 END AS UPDATE_RULE,"
      "CASE WHEN R.DELETE_RULE = 'CASCADE' THEN 0 WHEN R.DELETE_RULE = 'SET NULL' THEN 2 WHEN "
      "R.DELETE_RULE = 'SET DEFAULT' THEN 4 WHEN R.DELETE_RULE = 'SET RESTRICT' THEN 1 WHEN "
      "R.DELETE_RULE = 'SET NO ACTION' THEN 3 ELSE 3 END";
  const std::string fk_from =
      " AS DELETE_RULE,A.CONSTRAINT_NAME AS FK_NAME,'PRIMARY' AS PK_NAME,7 AS DEFERRABILITY FROM "
      "INFORMATION_SCHEMA.KEY_COLUMN_USAGE A JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE D ON "
      "(D.TABLE_SCHEMA=A.REFERENCED_TABLE_SCHEMA AND D.TABLE_NAME=A.REFERENCED_TABLE_NAME AND "
      "D.COLUMN_NAME=A.REFERENCED_COLUMN_NAME)";
  const std::string fk_join =
      " JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON (R.CONSTRAINT_NAME = "
      "A.CONSTRAINT_NAME AND R.TABLE_NAME = A.TABLE_NAME AND R.CONSTRAINT_SCHEMA = "
      "A.TABLE_SCHEMA) WHERE D.CONSTRAINT_NAME='PRIMARY' ";
  const std::string routines =
      "SELECT ROUTINE_SCHEMA AS PROCEDURE_CAT,NULL AS PROCEDURE_SCHEM,ROUTINE_NAME AS "
      "PROCEDURE_NAME,NULL AS NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS "
      "NUM_RESULT_SETS,ROUTINE_COMMENT AS REMARKS,IF(ROUTINE_TYPE = 'FUNCTION', "
      "2,IF(ROUTINE_TYPE= 'PROCEDURE', 1, 0)) AS PROCEDURE_TYPE";
  // PKTABLE_CAT, PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_CAT, FKTABLE_NAME,
  // FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME,
  // DEFERRABILITY.
  const Row fk_row = {"nvcat", "parent", "id", "nvcat",      "child",   "parent_id",
                      "1",     "3",      "3",  "child_fk_1", "PRIMARY", "7"};
  // sent is the single statement expected, and columns is the expected column count of the result.
  struct {
    const char *what;
    std::function<SQLRETURN(SQLHSTMT)> call;
    std::string sent;
    unsigned columns;
    Rows rows;  // of the foreign keys: the columns of fk_row
  } cases[] = {
      {"table privileges of a pattern",
       [](SQLHSTMT h) {
         return SQLTablePrivileges(h, nullptr, 0, nullptr, 0, text("p%"), SQL_NTS);
       },
       "SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, NULL as "
       "GRANTOR, GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM "
       "INFORMATION_SCHEMA.TABLE_PRIVILEGES WHERE TABLE_NAME LIKE BINARY 'p%'  AND "
       "TABLE_SCHEMA=DATABASE() ORDER BY /*TABLE_CAT,*/ TABLE_SCHEM, TABLE_NAME, PRIVILEGE, "
       "GRANTEE",
       SQLTABLES_PRIV_FIELDS,
       {}},
      {"table privileges of every table of a catalog",
       [](SQLHSTMT h) {
         return SQLTablePrivileges(h, text("nv'cat"), SQL_NTS, nullptr, 0, nullptr, 0);
       },
       "SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, NULL as "
       "GRANTOR, GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM "
       "INFORMATION_SCHEMA.TABLE_PRIVILEGES WHERE TABLE_NAME LIKE '%' AND TABLE_SCHEMA= BINARY "
       "'nv\\'cat'  ORDER BY /*TABLE_CAT,*/ TABLE_SCHEM, TABLE_NAME, PRIVILEGE, GRANTEE",
       SQLTABLES_PRIV_FIELDS,
       {}},
      {"column privileges",
       [](SQLHSTMT h) {
         return SQLColumnPrivileges(h, text("nvcat"), SQL_NTS, nullptr, 0, text("parent"), SQL_NTS,
                                    nullptr, 0);
       },
       "SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, COLUMN_NAME, "
       "NULL as GRANTOR, GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM "
       "INFORMATION_SCHEMA.COLUMN_PRIVILEGES WHERE TABLE_NAME= BINARY 'parent'  AND "
       "TABLE_SCHEMA= BINARY 'nvcat'  AND COLUMN_NAME LIKE '%' ORDER BY /*TABLE_CAT,*/ "
       "TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, PRIVILEGE",
       SQLCOLUMNS_PRIV_FIELDS,
       {}},
      {"foreign keys that reference a table",
       [](SQLHSTMT h) {
         return SQLForeignKeys(h, nullptr, 0, nullptr, 0, text("parent"), SQL_NTS, nullptr, 0,
                               nullptr, 0, nullptr, 0);
       },
       fk_select + fk_rules + fk_from + fk_join +
           "AND A.REFERENCED_TABLE_SCHEMA = DATABASE() AND A.REFERENCED_TABLE_NAME = 'parent' "
           "ORDER BY PKTABLE_CAT, PKTABLE_NAME, KEY_SEQ, FKTABLE_NAME",
       SQLFORE_KEYS_FIELDS,
       {fk_row}},
      {"foreign keys of a table",
       [](SQLHSTMT h) {
         return SQLForeignKeys(h, nullptr, 0, nullptr, 0, nullptr, 0, text("nvcat"), SQL_NTS,
                               nullptr, 0, text("child"), SQL_NTS);
       },
       fk_select + fk_rules + fk_from + fk_join +
           "AND A.TABLE_SCHEMA = 'nvcat' AND A.TABLE_NAME = 'child' "
           "ORDER BY FKTABLE_CAT, FKTABLE_NAME, KEY_SEQ, PKTABLE_NAME",
       SQLFORE_KEYS_FIELDS,
       {fk_row}},
      {"both tables: the foreign-key order",
       [](SQLHSTMT h) {
         return SQLForeignKeys(h, text("nvcat"), SQL_NTS, nullptr, 0, text("parent"), SQL_NTS,
                               nullptr, 0, nullptr, 0, text("nokey"), SQL_NTS);
       },
       fk_select + fk_rules + fk_from + fk_join +
           "AND A.REFERENCED_TABLE_SCHEMA = 'nvcat' AND A.REFERENCED_TABLE_NAME = 'parent' "
           "AND A.TABLE_SCHEMA = DATABASE() AND A.TABLE_NAME = 'nokey' "
           "ORDER BY FKTABLE_CAT, FKTABLE_NAME, KEY_SEQ, PKTABLE_NAME",
       SQLFORE_KEYS_FIELDS,
       {}},
      {"procedures of a pattern in a catalog",
       [](SQLHSTMT h) {
         return SQLProcedures(h, text("nv'cat"), SQL_NTS, nullptr, 0, text("p%"), SQL_NTS);
       },
       routines +
           "  FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_NAME LIKE 'p%' AND ROUTINE_SCHEMA = "
           "'nv\\'cat'",
       8,
       {}},
      {"procedures without a name: the current database's",
       [](SQLHSTMT h) { return SQLProcedures(h, text("nvcat2"), SQL_NTS, nullptr, 0, nullptr, 0); },
       routines + " FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()",
       8,
       {}},
  };
  // One connection serves all the cases, since none of them changes the database.
  Catalog c;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.call(c.stmt), SQL_SUCCESS) << c.diag().message;
    // Each call sends exactly one statement.
    EXPECT_EQ(c.sent(), std::vector<std::string>{k.sent});
    EXPECT_EQ(c.s()->result->field_count, k.columns);
    // Only the foreign-key cases expect rows. The picked columns skip 1 and 5, the two null schema
    // columns.
    if (k.columns == SQLFORE_KEYS_FIELDS)
      EXPECT_EQ(columns(c.rows(), {0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}), k.rows);
    else
      EXPECT_EQ(c.rows(), Rows{});
  }
}

TEST(CatalogInformationSchema, AColumnPrivilegesTableIsRequired) {
  // A default connection on the information-schema road is used here.
  Catalog c;
  EXPECT_EQ(SQLColumnPrivileges(c.stmt, text("nvcat"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
            SQL_ERROR);
  const nvtest::Diag d = c.diag();
  EXPECT_EQ(d.state, "HY009");
  EXPECT_NE(d.message.find("Invalid use of NULL pointer(table is required parameter)"),
            std::string::npos);
  // The missing table is refused before anything reaches the server.
  EXPECT_EQ(c.sent(), std::vector<std::string>{});
}

TEST(CatalogInformationSchema, RulesOfForeignKeysNeedAServerOf83) {
  Catalog c("8.2.5-nvserver");
  ASSERT_EQ(SQLForeignKeys(c.stmt, nullptr, 0, nullptr, 0, text("parent"), SQL_NTS, nullptr, 0,
                           nullptr, 0, nullptr, 0),
            SQL_SUCCESS)
      << c.diag().message;
  const std::vector<std::string> sent = c.sent();
  ASSERT_EQ(sent.size(), 1u);
  // A server below 8.3 gets fixed rules of 1 and no join with REFERENTIAL_CONSTRAINTS.
  EXPECT_NE(sent[0].find("KEY_SEQ,1 AS UPDATE_RULE,1 AS DELETE_RULE,"), std::string::npos);
  EXPECT_EQ(sent[0].find("REFERENTIAL_CONSTRAINTS"), std::string::npos);
  // The columns are PKTABLE_NAME, FKTABLE_NAME, UPDATE_RULE and DELETE_RULE.
  EXPECT_EQ(columns(c.rows(), {2, 6, 9, 10}), (Rows{{"parent", "child", "1", "1"}}));
}

TEST(CatalogInformationSchema, ProceduresFollowTheServerAlone) {
  // This is the statement sent when there are no routines to read: the same eight columns, and a
  // WHERE that no row passes.
  const std::string none =
      "SELECT '' AS PROCEDURE_CAT,'' AS PROCEDURE_SCHEM,'' AS PROCEDURE_NAME,NULL AS "
      "NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS NUM_RESULT_SETS,'' AS REMARKS,0 AS "
      "PROCEDURE_TYPE FROM DUAL WHERE 1=0";
  struct {
    const char *version, *extra;
    bool routines;
  } cases[] = {
      {"", ";NO_I_S=1", true},         // the option does not matter here
      {"8.2.1-nvserver", "", false},   // below 8.2.2
      {"8.2.10-nvserver", "", true},   // above it, part by part
      {"8.2.2-nvserver", ";NO_I_S=1", true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.version) + k.extra);
    // An empty version leaves the server's default greeting in place.
    Catalog c(k.version, k.extra);
    ASSERT_EQ(SQLProcedures(c.stmt, nullptr, 0, nullptr, 0, text("%"), SQL_NTS), SQL_SUCCESS)
        << c.diag().message;
    const std::vector<std::string> sent = c.sent();
    ASSERT_EQ(sent.size(), 1u);
    if (k.routines)
      EXPECT_NE(sent[0].find("FROM INFORMATION_SCHEMA.ROUTINES"), std::string::npos);
    else
      EXPECT_EQ(sent[0], none);
    // Both statements give eight columns, and neither gives rows, since the setup creates no
    // routines.
    EXPECT_EQ(c.s()->result->field_count, 8u);
    EXPECT_EQ(c.rows(), Rows{});
  }
}

}  // namespace
