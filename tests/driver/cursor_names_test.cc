// Cursor names through the exports of both forms: the names the driver
// gives out, the names it refuses, and the length and truncation rules of
// the getters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/driver/driver_handles.h"

namespace {

using nvtest::diag_of;
using nvtest::DriverHandles;

TEST(CursorNames, GeneratedPerConnectionAndKept) {
  DriverHandles h;
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &second), SQL_SUCCESS);
  SQLCHAR name[32] = {0};
  SQLSMALLINT length = -1;
  EXPECT_EQ(SQLGetCursorName(h.stmt, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "SQL_CUR0");
  EXPECT_EQ(length, 8);
  SQLWCHAR wide[32] = {0};
  EXPECT_EQ(SQLGetCursorNameW(second, wide, 32, &length), SQL_SUCCESS);
  EXPECT_EQ(std::basic_string<SQLWCHAR>(wide), (std::basic_string<SQLWCHAR>{'S', 'Q', 'L', '_', 'C', 'U', 'R', '1'}));
  EXPECT_EQ(length, 8);
  // Asked again, the statement keeps its name.
  EXPECT_EQ(SQLGetCursorName(h.stmt, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "SQL_CUR0");
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

TEST(CursorNames, SetAndRefused) {
  DriverHandles h;
  struct Case {
    const char *name;
    SQLSMALLINT length;
    SQLRETURN rc;
    const char *state;
  } cases[] = {
      {"orders", SQL_NTS, SQL_SUCCESS, "00000"},
      {"orders_by_dayXYZ", 6, SQL_SUCCESS, "00000"},  // cut to the given length
      {"eighteen_chars_abc", SQL_NTS, SQL_SUCCESS, "00000"},
      {"nineteen_chars_abcd", SQL_NTS, SQL_ERROR, "34000"},
      {"SQL_CURX", SQL_NTS, SQL_ERROR, "34000"},
      {"sqlcur9", SQL_NTS, SQL_ERROR, "34000"},
      {"", SQL_NTS, SQL_ERROR, "34000"},
      {"abc", -7, SQL_ERROR, "HY009"},
      {nullptr, SQL_NTS, SQL_ERROR, "HY009"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    std::string text = c.name ? c.name : "";
    EXPECT_EQ(SQLSetCursorName(h.stmt, c.name ? reinterpret_cast<SQLCHAR *>(text.data()) : nullptr,
                               c.length),
              c.rc);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, c.state);
  }
  // The last name set stays; the getters cut it at the buffer.
  SQLCHAR name[8] = {0};
  SQLSMALLINT length = -1;
  EXPECT_EQ(SQLGetCursorName(h.stmt, name, 8, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "eightee");
  EXPECT_EQ(length, 18);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, "01004");
  SQLWCHAR wide[18] = {0};
  EXPECT_EQ(SQLGetCursorNameW(h.stmt, wide, 18, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(wide[16], 'b');
  EXPECT_EQ(wide[17], 0);
  EXPECT_EQ(SQLGetCursorName(h.stmt, name, -1, &length), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, "HY090");
}

}  // namespace
