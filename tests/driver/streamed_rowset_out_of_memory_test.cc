// Out of memory while a streamed result (NO_CACHE) is fetched in a rowset
// that the end of the result cuts short, with each allocation from the
// execution on failing in turn: the fetch delivers its rows with the
// current row's values intact, or stops early with "HY001" after the
// row it could not keep a copy of, or fails; never a crash or a leak.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/common/alloc_fault.h"
#include "tests/driver/test_connection.h"

namespace {

TEST(StreamedRowsetOutOfMemory, AShortRowsetKeepsItsRowOrReportsTheFailure) {
  nvtest::TestConnection c(";NO_CACHE=1");
  ASSERT_TRUE(c.ok());
  c.run("DROP TABLE IF EXISTS oom_stream_rows");
  c.run("CREATE TABLE oom_stream_rows (id INT, name VARCHAR(20))");
  c.run("INSERT INTO oom_stream_rows VALUES (1, 'one'), (2, 'second')");

  nvtest::allocation_countdown([&] {
    // A statement of its own each time: what it keeps grows only once.
    SQLHSTMT stmt = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c.h.dbc, &stmt);
    if (rc != SQL_SUCCESS) {
      EXPECT_TRUE(nvtest::allocation_failed());
      return;
    }
    SQLINTEGER ids[3] = {};
    SQLULEN fetched = 0;
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    if (rc == SQL_SUCCESS) rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (rc == SQL_SUCCESS) rc = SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, nullptr);
    if (rc == SQL_SUCCESS)
      rc = SQLExecDirect(stmt, (SQLCHAR *)"SELECT id, name FROM oom_stream_rows ORDER BY id",
                         SQL_NTS);
    if (rc == SQL_SUCCESS) rc = SQLFetch(stmt);
    nvtest::AllocationFaultPause pause;
    const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      // Stopped early, the rowset holds the rows read before the failure:
      // the first, or both when the copy of the second failed.
      const SQLULEN want = rc == SQL_SUCCESS ? 2 : fetched;
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(d.state, "HY001");
        EXPECT_TRUE(fetched == 1 || fetched == 2) << fetched;
      }
      EXPECT_EQ(fetched, want);
      char name[21] = {};
      SQLLEN length = 0;
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
      // The current row is the rowset's first.
      EXPECT_STREQ(name, "one");
      EXPECT_EQ(ids[want - 1], static_cast<SQLINTEGER>(want));
    } else {
      EXPECT_TRUE(nvtest::allocation_failed());
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_TRUE(d.state == "HY001" || (d.state == "HY000" && d.native == 2008))
          << d.state << " " << d.native << " " << d.message;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  });
  c.run("DROP TABLE oom_stream_rows");
}

}  // namespace
