// Catalog functions without a server: the table-type lists, the answers
// built wholly in memory (and what running out of memory leaves), the
// catalog-name input rule of both interfaces when the application's and
// the connection's character sets differ, and refused name lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/catalog.h"
#include "tests/common/alloc_fault.h"
#include "tests/driver/statement_fixture.h"

namespace {

SQLCHAR *text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// Column 3 (TABLE_TYPE) or 1 (TABLE_SCHEM) of an in-memory SQLTables
// answer, fetched to its end.
std::vector<std::string> column_of(Stmt *s, unsigned column) {
  std::vector<std::string> out;
  SQLRETURN rc;
  while ((rc = SQLFetch(s)) == SQL_SUCCESS) {
    char value[64] = {0};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(s, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, value,
                         sizeof value, &length),
              SQL_SUCCESS);
    out.push_back(length == SQL_NULL_DATA ? "(null)" : value);
  }
  EXPECT_EQ(rc, SQL_NO_DATA);
  return out;
}

TEST(CatalogTypes, ListsNameTheirTypes) {
  struct {
    const char *list;
    bool table, view;
  } cases[] = {
      {"TABLE", true, false},         {"'TABLE','VIEW'", true, true},
      {"  `view`", false, true},      {"table, 'view'", true, true},
      {"TABLES", true, false},  // an item that begins with the name
      {"SYSTEM TABLE", false, false}, {"'SYSTEM TABLE'", false, false},
      {"'TABLE", false, false},  // an unclosed quote is no quoted name
      {"VIEW,,", false, true},        {"", false, false},
      {"'VIEW`", false, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.list);
    const size_t n = std::strlen(k.list);
    EXPECT_EQ(check_table_type(k.list, n, "TABLE", 5), k.table);
    EXPECT_EQ(check_table_type(k.list, n, "VIEW", 4), k.view);
  }
  // The list ends at its length, not at a NUL.
  EXPECT_EQ(check_table_type("TAB,VIEW", 3, "VIEW", 4), 0);
}

TEST(CatalogInMemory, TypesAndSchemasNeedNoServer) {
  nvtest::TestStatement t;
  ASSERT_EQ(SQLTables(t.handle(), text(""), 0, text(""), 0, text(""), 0, text("%"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(column_of(t.stmt(), 3), (std::vector<std::string>{"TABLE", "SYSTEM TABLE", "VIEW"}));
  EXPECT_EQ(t.stmt()->ird->count, SQLTABLES_FIELDS);
  ASSERT_EQ(SQLTables(t.handle(), text(""), 0, text("%"), 1, text(""), 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(column_of(t.stmt(), 1), std::vector<std::string>{""});
  // An empty catalog with anything else: nothing.
  ASSERT_EQ(SQLTables(t.handle(), text(""), 0, nullptr, 0, text("t"), 1, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->result->row_count, 0u);
  // A schema that is not ours, and types naming neither tables nor views.
  ASSERT_EQ(SQLTables(t.handle(), nullptr, 0, text("dbo"), SQL_NTS, nullptr, 0, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->result->row_count, 0u);
  ASSERT_EQ(SQLTables(t.handle(), nullptr, 0, nullptr, 0, nullptr, 0, text("ALIAS"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->result->row_count, 0u);
}

TEST(CatalogInMemory, OutOfMemoryIsReportedAndLeavesNoResult) {
  nvtest::TestStatement t;
  nvtest::allocation_countdown([&] {
    SQLRETURN rc = SQLTables(t.handle(), text(""), 0, text(""), 0, text(""), 0, text("%"), SQL_NTS);
    if (nvtest::allocation_failed()) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(t.diag().state, "HY001");
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(t.stmt()->result->row_count, 3u);
    }
  });
}

// The application writes latin1, the connection reads utf8: names are
// converted, and a given empty name stays an empty name (a null one would
// ask the server for every table).
TEST(CatalogNames, AnEmptyNameStaysGivenInBothForms) {
  nvtest::TestStatement t("latin1_swedish_ci", "utf8_general_ci");
  ASSERT_EQ(SQLTables(t.handle(), text(""), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS,
                      text("%"), SQL_NTS),
            SQL_SUCCESS)
      << t.diag().message;
  EXPECT_EQ(t.stmt()->result->row_count, 3u);
  SQLWCHAR empty[] = {0}, percent[] = {'%', 0};
  ASSERT_EQ(SQLTablesW(t.handle(), empty, SQL_NTS, empty, 0, empty, SQL_NTS, percent, 1),
            SQL_SUCCESS)
      << t.diag().message;
  EXPECT_EQ(t.stmt()->result->row_count, 3u);
  ASSERT_EQ(SQLTablesW(t.handle(), empty, 0, percent, SQL_NTS, empty, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(column_of(t.stmt(), 1), std::vector<std::string>{""});
}

TEST(CatalogNames, LengthsThatNameNoTextAreRefused) {
  nvtest::TestStatement t;
  EXPECT_EQ(SQLTables(t.handle(), text("x"), -7, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(t.diag().state, "HY090");
  std::string long_name(40000, 'a');
  EXPECT_EQ(
      SQLColumns(t.handle(), nullptr, 0, nullptr, 0, text(long_name.c_str()), SQL_NTS, nullptr, 0),
      SQL_ERROR);
  EXPECT_EQ(t.diag().state, "HY090");
  // A null name's length is not read.
  ASSERT_EQ(SQLTables(t.handle(), text(""), 0, nullptr, -7, text("t"), 1, nullptr, -1),
            SQL_SUCCESS);
}

}  // namespace
