// Threads sharing one connection, the driver called directly as a driver
// manager calls it: workers execute and fetch on statements of their own
// (the prefetch scroller reading blocks of ten rows), other threads cancel
// any of those statements and read the connection's record.  The
// sanitizer build runs it: no call may touch memory that another one
// freed.  What it asserts holds whatever the interleaving: every call
// answers one of the outcomes a cancel allows, a result read to its end
// is whole and in order, and the connection serves a statement after.
// Then the bodies of tests/common/connection_threads.h, called directly:
// a statement's maximum rows beside another's, the current catalog read
// beside descriptions, a parameter beside changes of the escape mode, and
// a stream beside the requests of another statement.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/connection_threads.h"
#include "tests/driver/test_connection.h"

namespace {

constexpr int kRows = 35;

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The failures the threads saw, reported by the main thread.
using Failures = nvtest::threads::Faults;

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

// The session's select limit was set for one statement in a hold of the
// lock of its own, and another thread's statement could run under it: a
// statement without a limit read the other's 3 rows; a block of the
// prefetch scroller went under whatever limit the session had last; and
// one prepared and described made every other statement read none while
// it ran.
TEST(ConnectionThreads, AStatementsMaxRowsNeverLimitsAnothers) {
  using nvtest::threads::Road;
  const struct {
    const char *keys;
    Road road;
  } cases[] = {{"", Road::direct}, {";FETCH_SIZE=4", Road::direct}, {"", Road::described_first}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.road == Road::direct ? " direct" : " described"));
    nvtest::TestConnection connection(c.keys);
    ASSERT_TRUE(connection.ok());
    for (const std::string &sql : nvtest::threads::table_statements("limit_threads"))
      connection.run(sql);
    for (const std::string &f : nvtest::threads::counts_beside_a_limited_statement(
             connection.h.dbc, "limit_threads", c.road, 500))
      ADD_FAILURE() << f;
  }
}

// A statement described before its execution ran under the select limit
// 0, which stayed on the session until a later hold of the lock put its
// own back: the driver's query of the current database, run in between,
// found no row, and the current catalog read as "null".
TEST(ConnectionThreads, TheCurrentCatalogReadBesideDescriptions) {
  nvtest::TestConnection connection;
  ASSERT_TRUE(connection.ok());
  for (const std::string &sql : nvtest::threads::table_statements("describe_threads"))
    connection.run(sql);
  for (const std::string &f : nvtest::threads::catalog_beside_descriptions(
           connection.h.dbc, "describe_threads", "test", 1000))
    ADD_FAILURE() << f;
}

// A parameter's value was written for the session's escape mode in one
// hold of the lock and sent in another, between which another thread's
// statement could switch NO_BACKSLASH_ESCAPES: the server read the
// literal otherwise, and the value came back changed or the statement
// failed.
TEST(ConnectionThreads, AParameterIsSentUnderTheModeItWasWrittenFor) {
  nvtest::TestConnection connection;
  ASSERT_TRUE(connection.ok());
  for (const std::string &f :
       nvtest::threads::parameters_beside_mode_changes(connection.h.dbc, 1000))
    ADD_FAILURE() << f;
}

// Another statement's request was refused only when the stream was found
// open before the lock was taken: one sent anyway left the client's
// refusal on the connection, which the streamed cursor took for its own
// at its end, one rendered its values over the streamed row, and a CALL's
// output parameters were read back in a later hold, by when the stream
// could be open.
TEST(ConnectionThreads, AStreamEndsWholeBesideAnotherStatementsRequests) {
  using nvtest::threads::Request;
  for (const Request request : {Request::execute, Request::execute_with_parameter,
                                Request::call_with_output, Request::positioned_update}) {
    SCOPED_TRACE(static_cast<int>(request));
    nvtest::TestConnection connection(";NO_CACHE=1");
    ASSERT_TRUE(connection.ok());
    for (const std::string &sql : nvtest::threads::table_statements("stream_threads"))
      connection.run(sql);
    for (const std::string &f :
         nvtest::threads::stream_beside_requests(connection.h.dbc, "stream_threads", request, 300))
      ADD_FAILURE() << f;
  }
}

}  // namespace
