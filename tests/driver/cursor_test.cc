// Cursor names and the recognition of WHERE CURRENT OF, at the driver's
// workers: the names an application may give, the generated names, and
// which statement texts end in a positioned clause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/positioned.h"
#include "driver/prepare.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

// Each case calls the worker directly and reads a refusal from the statement's own error record. A
// null or negative length gives HY009. A zero length, a name starting with the generated prefix in
// either case, an empty name or a 19-letter name gives 34000. A null state means the name is kept
// and read back.
TEST(CursorName, WhatAnApplicationMayGive) {
  DriverHandles h;
  struct Case {
    const char *name;
    SQLINTEGER length;
    const char *state;  // null: accepted
    const char *kept;
  };
  // The length is applied before the checks. Nineteen letters cut to 18 are accepted, and
  // "SQL_CUR" cut to 4 becomes "SQL_", which no longer carries the refused prefix.
  const Case cases[] = {
      {nullptr, SQL_NTS, "HY009", nullptr},
      {"abc", -5, "HY009", nullptr},
      {"abc", 0, "34000", nullptr},
      {"SQL_CURx", SQL_NTS, "34000", nullptr},
      {"sqlcur9", SQL_NTS, "34000", nullptr},
      {"abcdefghijklmnopqrs", SQL_NTS, "34000", nullptr},
      {"SQL", SQL_NTS, nullptr, "SQL"},  // shorter than the generated prefix
      {"abcdefghijklmnopqrs", 18, nullptr, "abcdefghijklmnopqr"},
      {"SQL_CUR", 4, nullptr, "SQL_"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << " " << c.length);
    const SQLRETURN rc =
        NorvikSetCursorName(h.s(), reinterpret_cast<const SQLCHAR *>(c.name), c.length);
    if (c.state) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(h.s()->error.sqlstate, std::string(c.state));
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_STREQ(NorvikGetCursorName(h.s()), c.kept);
    }
  }
}

// A generated name comes from the connection's counter when a statement's name is first read, not
// when the statement is allocated. Read first, the later statement gets SQL_CUR0 and h's statement
// gets SQL_CUR1, which leaves the counter at 2.
TEST(CursorName, GeneratedNamesCountPerConnection) {
  DriverHandles h;
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &second), SQL_SUCCESS);
  auto *other = static_cast<Stmt *>(second);
  EXPECT_STREQ(NorvikGetCursorName(other), "SQL_CUR0");
  EXPECT_STREQ(NorvikGetCursorName(h.s()), "SQL_CUR1");
  EXPECT_STREQ(NorvikGetCursorName(other), "SQL_CUR0");  // kept once made
  EXPECT_EQ(h.d()->cursor_counter, 2);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

// The clause is found only as the text's last four words, WHERE CURRENT OF <name>, in any case and
// with any blanks between. A misspelled or missing word, a missing name, or the words inside a
// quoted literal all give null.
TEST(PositionedStatement, TheClauseIsTheTextsLastFourWords) {
  DriverHandles h;
  struct Case {
    const char *text;
    const char *from_where;  // the text from the WHERE found, or null
  };
  const Case cases[] = {
      {"UPDATE t SET a=1 WHERE CURRENT OF c1", "WHERE CURRENT OF c1"},
      {"delete from t\nwhere\tcurrent  of c1  ", "where\tcurrent  of c1  "},
      {"UPDATE t SET a=1 WHERE CURRENT OFF c1", nullptr},
      {"UPDATE t SET a=1 WHERE CURRENT c1", nullptr},
      {"DELETE FROM t WHERE b = 'CURRENT OF c1'", nullptr},
      {"WHERE CURRENT OF", nullptr},
      {"SELECT 1", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    ASSERT_EQ(NorvikPrepare(h.s(), reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, false),
              SQL_SUCCESS);
    // The out pointer starts non-null, so the null check below proves the function writes it
    // whether or not a clause is found.
    Stmt *cursor = reinterpret_cast<Stmt *>(1);
    const char *where = check_if_positioned_cursor_exists(h.s(), &cursor);
    EXPECT_EQ(cursor, nullptr);
    if (!c.from_where) {
      EXPECT_EQ(where, nullptr);
      continue;
    }
    // A found clause whose name matches no result set returns the text from WHERE onward and sets
    // 34000 with native 514.
    ASSERT_NE(where, nullptr);
    EXPECT_STREQ(where, c.from_where);
    // No statement of the connection has a result under that name.
    EXPECT_EQ(h.s()->error.sqlstate, std::string("34000"));
    EXPECT_EQ(h.s()->error.native, 514);
    EXPECT_NE(std::strstr(h.s()->error.message,
                          "Cursor 'c1' does not exist or does not have a result set."),
              nullptr)
        << h.s()->error.message;
  }
}

}  // namespace
