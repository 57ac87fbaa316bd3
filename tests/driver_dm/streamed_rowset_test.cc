// SQLGetData after each fetch of a rowset through unixODBC, on a stored
// result (whole or in blocks of the prefetch scroller) and on one
// streamed from the connection (NO_CACHE, whole or in blocks): it reads
// the current row, the first row of the rowset, with that row's values
// and lengths, also when the rowset's later rows, the end of the result
// or the next block have been read after it, over a connection of either
// form.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

// The table's rows in id order, as the query's columns give them (null:
// NULL): texts of differing lengths, and a last row whose first value is
// NULL and whose last one is longer than a one-byte length can tell.
const std::string kLong(300, 'x');
struct Row {
  const char *name, *id, *amount, *note;
};
const Row kRows[] = {{"one", "1", "1.5", "a"},
                     {"second", "2", "2.25", "bb"},
                     {"three", "3", "3.125", nullptr},
                     {"fourth row", "4", "4.5", "dddd"},
                     {nullptr, "5", "5.75", kLong.c_str()}};
constexpr SQLUSMALLINT kColumns = 4;
constexpr SQLULEN kMaxRowset = 3;

std::string literal(const char *text) {
  return text ? "'" + std::string(text) + "'" : "NULL";
}

class StreamedRowset : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvsr_stored", {}},
                  {"nvsr_stream", {"NO_CACHE=1"}},
                  {"nvsr_stream_blocks", {"FETCH_SIZE=2", "NO_CACHE=1"}},
                  {"nvsr_blocks", {"FETCH_SIZE=2"}}});
    std::string insert = "INSERT INTO sr_rows VALUES ";
    for (const Row &r : kRows)
      insert += std::string(&r == kRows ? "" : ", ") + "(" + r.id + ", " + literal(r.name) +
                ", " + r.amount + ", " + literal(r.note) + ")";
    prepare_server("nvsr_stored",
                   {"DROP TABLE IF EXISTS sr_rows",
                    "CREATE TABLE sr_rows (id INT, name VARCHAR(20), amount DOUBLE, "
                    "note VARCHAR(400))",
                    insert.c_str()});
  }
};

struct Case {
  const char *dsn;
  SQLULEN rowset;
  std::vector<SQLULEN> rowsets;  // the rows of each fetch
  // Set after the execution: the scroller's blocks were sized for a
  // rowset of 1, so a rowset runs across two of them.
  bool rowset_after = false;
};

TEST_P(StreamedRowset, SQLGetDataReadsTheCurrentRowAfterEachFetch) {
  const Case cases[] = {
      {"nvsr_stored", 3, {3, 2}},
      {"nvsr_stream", 3, {3, 2}},
      {"nvsr_stream", 2, {2, 2, 1}},
      {"nvsr_stream_blocks", 3, {3, 2}},
      {"nvsr_blocks", 3, {3, 2}},
      {"nvsr_blocks", 3, {3, 2}, true},
      {"nvsr_stream_blocks", 3, {3, 2}, true},
      {"nvsr_stored", 1, {1, 1, 1, 1, 1}},
      {"nvsr_stream", 1, {1, 1, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dsn) + ", rowset " + std::to_string(c.rowset) +
                 (c.rowset_after ? " set after the execution" : ""));
    open(c.dsn);
    const auto set_rowset = [&] {
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                               reinterpret_cast<SQLPOINTER>(c.rowset), 0),
                SQL_SUCCESS);
    };
    if (!c.rowset_after) set_rowset();
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_TRUE(
        SQL_SUCCEEDED(exec("SELECT name, id, amount, note FROM sr_rows ORDER BY id")))
        << diag().message;
    if (c.rowset_after) set_rowset();
    SQLINTEGER id[kMaxRowset] = {};
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, id, 0, nullptr), SQL_SUCCESS);

    size_t first = 0;  // the row of the table that begins the rowset
    for (SQLULEN expected : c.rowsets) {
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
      ASSERT_EQ(fetched, expected);
      const size_t current = first;
      const Row &want = kRows[current];
      EXPECT_EQ(id[0], std::stoi(want.id));
      EXPECT_EQ(id[fetched - 1], std::stoi(kRows[first + fetched - 1].id));
      const char *texts[kColumns] = {want.name, want.id, want.amount, want.note};
      for (SQLUSMALLINT column = 1; column <= kColumns; ++column) {
        SCOPED_TRACE("row " + std::to_string(current + 1) + ", column " + std::to_string(column));
        // In pieces of at most 99 bytes, so that a long value is read from
        // where the last piece ended.
        std::string got;
        char piece[100];
        SQLLEN length = 0;
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, column, SQL_C_CHAR, piece, sizeof piece, &length)) ==
               SQL_SUCCESS_WITH_INFO)
          got += piece;
        ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
        if (!texts[column - 1]) {
          EXPECT_EQ(length, SQL_NULL_DATA);
          continue;
        }
        got += piece;
        EXPECT_EQ(got, texts[column - 1]);
      }
      // The same value again as a number, converted from the same bytes.
      SQLINTEGER number = 0;
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(number, id[0]);
      first += fetched;
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_SLONG, id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(diag().state, "24000");
  }
}

// A streamed rowset whose first row holds only NULL values: the copy of
// that row, kept for SQLGetData while the rowset's next row is read over
// it, has nothing to copy (an empty copy once did arithmetic on a null
// pointer, which the sanitizer build reports).
TEST_P(StreamedRowset, AFirstRowOfNullValuesIsKeptAsNulls) {
  prepare_server("nvsr_stored", {"DROP TABLE IF EXISTS sr_nulls",
                                 "CREATE TABLE sr_nulls (k INT, a INT, b VARCHAR(10))",
                                 "INSERT INTO sr_nulls VALUES (1, NULL, NULL), (2, 7, 'x')"});
  for (const char *dsn : {"nvsr_stream", "nvsr_stream_blocks"}) {
    SCOPED_TRACE(dsn);
    open(dsn);
    ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT a, b FROM sr_nulls ORDER BY k"))) << diag().message;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
              SQL_SUCCESS);
    SQLINTEGER a[2] = {-1, -1};
    SQLLEN a_length[2] = {0, 0};
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, a, 0, a_length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(a_length[0], SQL_NULL_DATA);
    EXPECT_EQ(a[1], 7);
    for (SQLUSMALLINT column : {1, 2}) {
      char text[8] = "?";
      SQLLEN length = 0;
      EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
          << diag().message;
      EXPECT_EQ(length, SQL_NULL_DATA) << column;
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, StreamedRowset, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
