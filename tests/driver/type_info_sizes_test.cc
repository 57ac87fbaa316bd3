// The type-information result describes its text columns wide enough for
// every value it holds: applications size their buffers from the display
// size or the length of a column (DBD::ODBC binds the larger of the two
// plus the terminator), and a value longer than that arrives cut short
// with its terminator inside, as "mediumint unsigned auto_incremen\0" did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

TEST(TypeInfoSizes, EveryTextCellFitsItsColumn) {
  DriverHandles h(SQL_OV_ODBC3);
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(h.stmt, &columns), SQL_SUCCESS);
  ASSERT_EQ(columns, 19);
  const Stmt *stmt = h.s();
  int checked = 0;
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLLEN type = 0, display = 0, length = 0;
    ASSERT_EQ(SQLColAttribute(h.stmt, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type),
              SQL_SUCCESS);
    if (type != SQL_VARCHAR) continue;
    ASSERT_EQ(SQLColAttribute(h.stmt, c, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(h.stmt, c, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length),
              SQL_SUCCESS);
    const std::string name = stmt->result->fields[c - 1].name;
    for (uint64_t r = 0; r < stmt->result->row_count; ++r) {
      const char *cell = stmt->built.rows[r * columns + (c - 1)];
      if (!cell) continue;
      // Every text of the result is ASCII: its length in bytes is its
      // length in characters.
      const auto n = static_cast<SQLLEN>(std::strlen(cell));
      EXPECT_LE(n, display) << name << ": " << cell;
      EXPECT_LE(n, length) << name << ": " << cell;
      ++checked;
    }
  }
  EXPECT_GT(checked, 52 * 2);
}

}  // namespace
