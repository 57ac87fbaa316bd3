// Threads sharing one connection, the driver called directly as a driver
// manager calls it: workers execute and fetch on statements of their own
// (the prefetch scroller reading blocks of ten rows), other threads cancel
// any of those statements and read the connection's record.  The
// sanitizer build runs it: no call may touch memory that another one
// freed.  What it asserts holds whatever the interleaving: every call
// answers one of the outcomes a cancel allows, a result read to its end
// is whole and in order, and the connection serves a statement after.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/test_connection.h"

namespace {

constexpr int kRows = 35;

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The failures the threads saw, reported by the main thread.
struct Failures {
  std::mutex lock;
  std::vector<std::string> texts;
  void add(const std::string &text) {
    std::lock_guard<std::mutex> guard(lock);
    if (texts.size() < 20) texts.push_back(text);
  }
};

// A failed execution or fetch is one that a cancel explains: "HY008", or
// the server's "Query execution was interrupted" (1317) when the KILL of
// one statement's cancel reached the connection as another's request ran.
bool cancel_explains(SQLHSTMT stmt) {
  const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
  return d.state == "HY008" || d.native == 1317;
}

std::string describe(const char *what, SQLHSTMT stmt) {
  const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
  return std::string(what) + ": " + d.state + " " + std::to_string(d.native) + " " + d.message;
}

TEST(ConnectionThreads, StatementsCancelsAndRecordsOnOneConnection) {
  nvtest::TestConnection connection(";FETCH_SIZE=10");
  ASSERT_TRUE(connection.ok());
  nvtest::DriverHandles &h = connection.h;
  std::string values;
  for (int i = 1; i <= kRows; ++i) values += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
  for (std::string sql : {std::string("DROP TABLE IF EXISTS conn_threads"),
                          std::string("CREATE TABLE conn_threads (id INT)"),
                          "INSERT INTO conn_threads VALUES " + values})
    connection.run(sql);

  constexpr int kWorkers = 8, kRounds = 15, kCancellers = 2, kCancels = 30;
  std::vector<SQLHSTMT> stmts(kWorkers);
  for (SQLHSTMT &s : stmts) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &s), SQL_SUCCESS);
  Failures failures;
  std::atomic<int> workers_left{kWorkers};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, stmt = stmts[static_cast<size_t>(w)]] {
      SQLCHAR text[] = "SELECT id FROM conn_threads ORDER BY id";
      for (int round = 0; round < kRounds; ++round) {
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        if (!ok(SQLExecDirect(stmt, text, SQL_NTS))) {
          if (!cancel_explains(stmt)) failures.add(describe("execute", stmt));
        } else if (SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &indicator) != SQL_SUCCESS) {
          failures.add(describe("bind", stmt));
        } else {
          int expected = 1;
          SQLRETURN rc;
          while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
            if (id != expected) failures.add("row " + std::to_string(expected) + " read as " +
                                              std::to_string(id));
            ++expected;
          }
          if (rc == SQL_NO_DATA && expected != kRows + 1)
            failures.add("the rows ended after " + std::to_string(expected - 1));
          else if (rc != SQL_NO_DATA && (rc != SQL_ERROR || !cancel_explains(stmt)))
            failures.add(describe("fetch", stmt));
        }
        if (SQLFreeStmt(stmt, SQL_CLOSE) != SQL_SUCCESS) failures.add(describe("close", stmt));
        SQLFreeStmt(stmt, SQL_UNBIND);
      }
      workers_left.fetch_sub(1);
    });
  }
  for (int c = 0; c < kCancellers; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < kCancels && workers_left.load() > 0; ++i) {
        SQLHSTMT stmt = stmts[static_cast<size_t>((i + c) % kWorkers)];
        if (SQLCancel(stmt) != SQL_SUCCESS) failures.add(describe("cancel", stmt));
        std::this_thread::yield();
      }
    });
  }
  // The connection's record, read while calls on the connection fail and
  // write it.
  threads.emplace_back([&] {
    while (workers_left.load() > 0) {
      SQLCHAR name[64];
      SQLSMALLINT length = 0;
      if (SQLGetInfo(h.dbc, 60000, name, sizeof name, &length) != SQL_ERROR)
        failures.add("an unknown information type answered");
      const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_DBC, h.dbc);
      const bool unsupported = d.message.find("Unsupported option: 60000") != std::string::npos;
      if (d.rc == SQL_SUCCESS && (d.state == "HYC00") != unsupported)
        failures.add("connection record " + d.state + " " + d.message);
    }
  });
  for (std::thread &t : threads) t.join();
  for (const std::string &f : failures.texts) ADD_FAILURE() << f;

  for (SQLHSTMT s : stmts) SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLHSTMT after = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &after), SQL_SUCCESS);
  SQLCHAR one[] = "SELECT 1";
  EXPECT_EQ(SQLExecDirect(after, one, SQL_NTS), SQL_SUCCESS)
      << nvtest::diag_of(SQL_HANDLE_STMT, after).message;
  SQLFreeHandle(SQL_HANDLE_STMT, after);
}

}  // namespace
