// The length of a value in a fetch and in SQLGetData is the one its row
// gives: a row that says 0 holds an empty value, whatever bytes its text
// pointer is followed by (a length of 0 once read the text up to the next
// NUL); only a row that gives no lengths (one the driver made) is measured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/driver/driver_handles.h"

namespace {

TEST(ValueLengths, AZeroLengthIsAnEmptyValueAndOnlyRowsWithoutLengthsAreMeasured) {
  nvtest::DriverHandles h(SQL_OV_ODBC3);
  Stmt *stmt = h.s();
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  stmt->options.cursor_type = SQL_CURSOR_STATIC;
  const std::string name = stmt->built.rows[0];
  ASSERT_FALSE(name.empty());
  char bound[64];
  SQLLEN length = -1;
  ASSERT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, &length), SQL_SUCCESS);

  // Without lengths: the text is measured.
  ASSERT_EQ(nv_SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(std::string(bound), name);
  EXPECT_EQ(length, static_cast<SQLLEN>(name.size()));

  // With lengths that say 0: an empty value, in the fetch and in
  // SQLGetData.
  const unsigned fields = stmt->result->field_count;
  stmt->built.lengths = static_cast<uint64_t *>(
      nv_malloc(sizeof(uint64_t) * fields * stmt->result->row_count, NV_FLAG_ZEROFILL));
  ASSERT_NE(stmt->built.lengths, nullptr);
  ASSERT_EQ(nv_SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_STREQ(bound, "");
  EXPECT_EQ(length, 0);
  char got[64] = "x";
  SQLLEN got_length = -1;
  ASSERT_EQ(nv_SQLGetData(stmt, 1, SQL_C_CHAR, got, sizeof got, &got_length), SQL_SUCCESS);
  EXPECT_STREQ(got, "");
  EXPECT_EQ(got_length, 0);
}

}  // namespace
