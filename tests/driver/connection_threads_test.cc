// Threads sharing one connection, the driver called directly as a driver
// manager calls it: workers execute and fetch on statements of their own
// (the prefetch scroller reading blocks of ten rows), other threads cancel
// any of those statements and read the connection's record; a statement
// that reconnects on its own thread while another thread cancels it; a
// cancel that fails while the statement runs; an explicit descriptor freed
// while two statements fetch through it; a statement's columns unbound
// while it fetches; and an environment's transaction end beside failing
// calls on its connection.  The sanitizer build runs them: no call may
// touch memory that another one freed.  What they assert holds whatever the
// interleaving: every call answers one of the outcomes a cancel allows, a
// cancel's failure is the cancel's alone, a result read to its end is
// whole and in order, and the connection serves a statement after.  Then
// the bodies of tests/common/connection_threads.h, called directly: a
// statement's maximum rows beside another's, the current catalog read
// beside descriptions and beside its changes, a parameter and a positioned
// change beside changes of the escape mode, and a stream beside the
// requests of another statement.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

// The current catalog's text was copied out to the application after the
// hold it was read in (with no hold at all before a connect), by when
// another thread's SQLSetConnectAttr could have freed it: the copy read
// freed memory.  Before a connect nothing goes to a server between the
// two, and the threads meet often.
TEST(ConnectionThreads, TheCurrentCatalogReadBesideItsChanges) {
  const std::vector<std::string> catalogs = {"test", "catalog_threads"};
  {
    nvtest::DriverHandles unconnected(SQL_OV_ODBC3, false);
    for (const std::string &f :
         nvtest::threads::catalog_beside_catalog_changes(unconnected.dbc, catalogs, 20000))
      ADD_FAILURE() << "before a connect: " << f;
  }
  nvtest::TestConnection connection;
  ASSERT_TRUE(connection.ok());
  connection.run("CREATE DATABASE IF NOT EXISTS catalog_threads");
  for (const std::string &f :
       nvtest::threads::catalog_beside_catalog_changes(connection.h.dbc, catalogs, 1000))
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

// A positioned operation wrote each value and each part of its WHERE
// clause for the session's escape mode in a hold of its own and sent the
// statement in a later one, between which another thread's statement
// could switch NO_BACKSLASH_ESCAPES: the server read the literals
// otherwise, and the change failed, changed no row or stored another
// value.
TEST(ConnectionThreads, APositionedChangeIsSentUnderTheModeItWasWrittenFor) {
  using nvtest::threads::Positioned;
  for (const Positioned how :
       {Positioned::update, Positioned::update_where_current_of, Positioned::add}) {
    SCOPED_TRACE(static_cast<int>(how));
    nvtest::TestConnection connection;
    ASSERT_TRUE(connection.ok());
    for (const std::string &f : nvtest::threads::positioned_beside_mode_changes(
             connection.h.dbc, "positioned_threads", how, 300))
      ADD_FAILURE() << f;
  }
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
                                Request::call_with_output, Request::positioned_update,
                                Request::more_results_of_a_call}) {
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

// An explicit descriptor is the ARD of two statements that fetch on two
// threads, and the main thread frees it while they read, round after
// round.  The free put each statement back on its own ARD and freed the
// records while a fetch of the other thread read the bound columns it had
// planned from them: the fetch read freed memory.  Every fetch reads the
// rows whole, from the freed descriptor's bindings or from none.
TEST(ConnectionThreads, AnExplicitRowDescriptorFreedWhileTwoStatementsFetch) {
  for (const char *keys : {"", ";FETCH_SIZE=4"}) {
    SCOPED_TRACE(keys);
    nvtest::TestConnection connection(keys);
    ASSERT_TRUE(connection.ok());
    for (const std::string &sql : nvtest::threads::table_statements("desc_threads"))
      connection.run(sql);
    constexpr int kWorkers = 2, kRounds = 200;
    SQLHSTMT stmts[kWorkers] = {};
    for (SQLHSTMT &s : stmts)
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection.h.dbc, &s), SQL_SUCCESS);
    Failures failures;
    // The descriptor of the round, the round that may attach it, the last
    // one freed, the rounds each worker attached it for, and the rowsets
    // each has fetched.
    std::atomic<SQLHDESC> shared{nullptr};
    std::atomic<int> round_of_desc{-1}, freed_round{-1};
    std::atomic<int> attached[kWorkers] = {}, fetched[kWorkers] = {};
    std::atomic<bool> done{false};
    // The bound column's cells, a rowset of them, which both fetches
    // write; as numbers whose conversion reads the ARD record.
    SQL_NUMERIC_STRUCT bound_id[nvtest::threads::kRows];
    SQLLEN bound_length[nvtest::threads::kRows];
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w, stmt = stmts[w]] {
        int round = 0;
        while (!done.load()) {
          if (round_of_desc.load() != round) {
            std::this_thread::yield();
            continue;
          }
          if (SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, shared.load(), 0) != SQL_SUCCESS)
            failures.add(describe("attach", stmt));
          attached[w].store(round + 1);
          // Reads until the descriptor of the round is freed, and once
          // more after.
          bool last = false;
          while (!last) {
            last = freed_round.load() >= round;
            SQLULEN in_rowset = 0;
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &in_rowset, 0);
            SQLRETURN rc = nvtest::exec_direct(stmt, "SELECT id, label FROM desc_threads");
            if (rc != SQL_SUCCESS) failures.add(describe("execute", stmt));
            SQLULEN rows = 0;
            while (rc == SQL_SUCCESS && (rc = SQLFetch(stmt)) == SQL_SUCCESS) {
              rows += in_rowset;
              fetched[w].fetch_add(1);
            }
            if (rc != SQL_NO_DATA) failures.add(describe("fetch", stmt));
            else if (rows != nvtest::threads::kRows)
              failures.add("round " + std::to_string(round) + " read " + std::to_string(rows));
            SQLFreeStmt(stmt, SQL_CLOSE);
          }
          ++round;
        }
      });
    }
    for (int round = 0; round < kRounds && failures.texts.empty(); ++round) {
      SQLHDESC desc = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, connection.h.dbc, &desc), SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescField(desc, 0, SQL_DESC_ARRAY_SIZE,
                                reinterpret_cast<SQLPOINTER>(SQLULEN{nvtest::threads::kRows}), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescRec(desc, 1, SQL_C_NUMERIC, 0, sizeof bound_id[0], 10, 0, bound_id,
                              bound_length, bound_length),
                SQL_SUCCESS);
      shared.store(desc);
      round_of_desc.store(round);
      // Both statements use it and read through it before it goes.
      int seen[kWorkers];
      for (int w = 0; w < kWorkers; ++w) {
        while (attached[w].load() <= round) std::this_thread::yield();
        seen[w] = fetched[w].load();
      }
      for (int w = 0; w < kWorkers; ++w)
        while (fetched[w].load() <= seen[w]) std::this_thread::yield();
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
      freed_round.store(round);
    }
    done.store(true);
    round_of_desc.store(-2);
    for (std::thread &t : workers) t.join();
    for (const std::string &f : failures.texts) ADD_FAILURE() << f;
    for (SQLHSTMT s : stmts) {
      // Back on its own ARD.
      SQLHDESC ard = nullptr;
      EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(static_cast<Desc *>(ard), static_cast<Stmt *>(s)->imp_ard);
      SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
  }
}

// One thread fetches rowsets of the table into a bound column, while the
// main thread unbinds the columns and then marks the column's cells, round
// after round.  The unbind changed the ARD while the other thread's fetch
// read it and wrote the rows: a fetch under way wrote the cells after the
// unbind had returned, when the application may already reuse them.  No
// cell changes once the unbind has returned.
TEST(ConnectionThreads, NoFetchWritesAColumnAfterItsUnbindReturns) {
  nvtest::TestConnection connection;
  ASSERT_TRUE(connection.ok());
  for (const std::string &sql : nvtest::threads::table_statements("unbind_threads"))
    connection.run(sql);
  constexpr int kRounds = 300;
  // The table joined with itself: rowsets long enough to be read while
  // the unbind runs.
  constexpr int kRowset = nvtest::threads::kRows * nvtest::threads::kRows;
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection.h.dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(SQLULEN{kRowset}), 0),
            SQL_SUCCESS);
  // The cells, and the mark the main thread leaves in them.
  SQL_NUMERIC_STRUCT cells[kRowset];
  SQLLEN lengths[kRowset];
  constexpr SQLLEN kMark = -7;
  Failures failures;
  std::atomic<int> round_started{-1}, unbound_round{-1}, bound{0}, finished{0};
  // The fetching thread is inside SQLFetch, or about to enter it.
  std::atomic<bool> fetching{false};
  std::thread fetcher([&] {
    for (int round = 0; round < kRounds; ++round) {
      while (round_started.load() < round) std::this_thread::yield();
      if (SQLBindCol(stmt, 1, SQL_C_NUMERIC, cells, sizeof cells[0], lengths) != SQL_SUCCESS)
        failures.add(describe("bind", stmt));
      bound.store(round + 1);
      // Reads until the column is unbound, and once more after.
      for (bool last = false; !last;) {
        last = unbound_round.load() >= round;
        SQLRETURN rc =
            nvtest::exec_direct(stmt, "SELECT a.id FROM unbind_threads a, unbind_threads b");
        while (rc == SQL_SUCCESS) {
          fetching.store(true);
          rc = SQLFetch(stmt);
          fetching.store(false);
          if (rc != SQL_SUCCESS) break;
        }
        if (rc != SQL_NO_DATA) failures.add(describe("fetch", stmt));
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
      finished.store(round + 1);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    round_started.store(round);
    while (bound.load() <= round) std::this_thread::yield();
    while (!fetching.load()) std::this_thread::yield();
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    for (SQLLEN &length : lengths) length = kMark;
    unbound_round.store(round);
    while (finished.load() <= round) std::this_thread::yield();
    for (int row = 0; row < kRowset; ++row)
      if (lengths[row] != kMark) {
        failures.add("round " + std::to_string(round) + ": row " + std::to_string(row + 1) +
                     " written after the unbind");
        break;
      }
  }
  fetcher.join();
  for (const std::string &f : failures.texts) ADD_FAILURE() << f;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Whether the statement's call holds its connection's lock, as SQLCancel
// looks at it: a request of the statement's runs.
bool request_running(SQLHSTMT handle) {
  const Stmt *stmt = static_cast<Stmt *>(handle);
  return stmt->dbc->lock.held_by(stmt->call_thread.load());
}

// A server of its own with a fault script, and a connection to it.
struct ScriptedConnection {
  nvtest::TestServer server;
  nvtest::DriverHandles h{SQL_OV_ODBC3, false};
  static nvtest::TestServerOptions with_script(const char *file, const std::string &script) {
    nvtest::TestServerOptions options;
    options.script_file =
        nvtest::TestServer::write_file(nvtest::odbc_test_config().root, file, script);
    return options;
  }
  ScriptedConnection(const char *file, const std::string &script, const std::string &extra)
      : server(with_script(file, script)) {
    EXPECT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(nvtest::driver_connect(h.dbc, nvtest::connection_keys(server, extra)), SQL_SUCCESS)
        << nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).message;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.stmt), SQL_SUCCESS);
  }
  ~ScriptedConnection() {
    if (h.stmt) SQLFreeHandle(SQL_HANDLE_STMT, h.stmt);
    h.stmt = nullptr;
    SQLDisconnect(h.dbc);
  }
  ScriptedConnection(const ScriptedConnection &) = delete;
  ScriptedConnection &operator=(const ScriptedConnection &) = delete;
  bool ok() const { return server.ok() && h.stmt != nullptr; }
};

// The server refuses every COMMIT.  One thread ends the environment's
// transactions over and over while another makes calls on the connection
// that fail and write the connection's record.  The environment's answer
// was taken from the connection's record after the COMMIT had left it
// there, by when the other thread's call could have cleared it or written
// its own: the environment's failure read as another call's, or as no
// text at all.  Every answer is the COMMIT's refusal.
TEST(ConnectionThreads, AnEnvironmentsTransactionEndReportsItsOwnFailure) {
  constexpr int kRefused = 1180;
  ScriptedConnection c("refuse_commit.json",
                       R"([{"fault": "error", "match": "^COMMIT", "code": 1180,
                            "message": "Got error during COMMIT"}])",
                       "");
  ASSERT_TRUE(c.ok());
  constexpr int kRounds = 2000;
  Failures failures;
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load()) {
      SQLCHAR name[64];
      SQLSMALLINT length = 0;
      SQLGetInfo(c.h.dbc, 60000, name, sizeof name, &length);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_ENV, c.h.env, SQL_COMMIT);
    const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_ENV, c.h.env);
    if (rc != SQL_ERROR || d.native != kRefused ||
        d.message.find("Got error during COMMIT") == std::string::npos) {
      failures.add("round " + std::to_string(round) + ": " + std::to_string(rc) + " " + d.state +
                   " " + std::to_string(d.native) + " " + d.message);
      if (failures.texts.size() >= 5) break;
    }
  }
  done.store(true);
  other.join();
  for (const std::string &f : failures.texts) ADD_FAILURE() << f;
}

// The server drops the session of every "SELECT 'drop me'"; the next
// statement reconnects (AUTO_RECONNECT) on the statement's thread while
// another thread cancels it, round after round.  The cancel reached the
// session through the client handle that the reconnect closes and
// replaces (its address and login freed, the server thread id another
// session's), and its KILL's "Unknown thread id" became the statement's
// record.  Now neither happens whichever way the threads meet: the
// statement answers from its own requests alone, and a cancel that fails
// reads its own record.
TEST(ConnectionThreads, CancelWhileTheStatementReconnects) {
  ScriptedConnection c("drop_me.json", R"([{"fault": "close", "match": "SELECT 'drop me'"}])",
                       ";AUTO_RECONNECT=1");
  ASSERT_TRUE(c.ok());
  SQLHSTMT stmt = c.h.stmt;
  constexpr int kRounds = 300;
  constexpr int kUnknownThread = 1094;
  Failures failures;
  // Even: the statement that loses the session; odd: the one that
  // reconnects, which the canceller cancels once it runs.
  std::atomic<int> call{-1};
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    int cancelled = -1;
    while (!done.load()) {
      const int now = call.load();
      if (now % 2 == 0 || now == cancelled || !request_running(stmt)) {
        std::this_thread::yield();
        continue;
      }
      cancelled = now;
      const SQLRETURN rc = SQLCancel(stmt);
      if (rc == SQL_SUCCESS) continue;
      const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
      if (rc != SQL_ERROR || d.rc != SQL_SUCCESS || d.native == 0)
        failures.add("cancel " + std::to_string(rc) + " with " + d.state + " " +
                     std::to_string(d.native) + " " + d.message);
    }
  });
  // What a call of the statement may answer: success, or a failure that
  // the lost session or the cancel explains; never the KILL's own error.
  const auto check = [&](const char *what, SQLRETURN rc) {
    const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
    const bool explained = cancel_explains(stmt) || d.state == "08S01";
    if ((d.rc == SQL_SUCCESS && d.native == kUnknownThread) ||
        (rc != SQL_SUCCESS && (rc != SQL_ERROR || !explained)))
      failures.add(describe(what, stmt));
    SQLFreeStmt(stmt, SQL_CLOSE);
  };
  for (int round = 0; round < kRounds; ++round) {
    call.store(2 * round);
    check("drop", nvtest::exec_direct(stmt, "SELECT 'drop me'"));
    call.store(2 * round + 1);
    check("reconnect", nvtest::exec_direct(stmt, "SELECT 1"));
  }
  done.store(true);
  canceller.join();
  for (const std::string &f : failures.texts) ADD_FAILURE() << f;
  EXPECT_EQ(nvtest::exec_direct(stmt, "SELECT 1"), SQL_SUCCESS)
      << nvtest::diag_of(SQL_HANDLE_STMT, stmt).message;
}

// The second connection of a cancel is refused while the statement runs
// (a SLEEP that only a KILL ends, from a third connection): SQLCancel
// answers SQL_ERROR, and the refusal is the cancel's record, which its
// thread reads until it calls on the statement again, whatever the
// statement's own call records meanwhile; the statement's thread never
// sees it.
TEST(ConnectionThreads, ACancelsFailureIsItsOwnRecord) {
  constexpr int kRefused = 1045;
  ScriptedConnection c("refuse_cancel.json",
                       R"([{"fault": "refuse_login", "code": 1045, "connection": 2}])", "");
  ASSERT_TRUE(c.ok());
  SQLHSTMT stmt = c.h.stmt;
  ASSERT_EQ(nvtest::exec_direct(stmt, "SELECT CONNECTION_ID()"), SQL_SUCCESS);
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

  constexpr const char *kSleep = "SELECT SLEEP(300)";
  SQLRETURN slept = SQL_SUCCESS;
  nvtest::Diag statement_diag{};
  std::thread runner([&] {
    slept = nvtest::exec_direct(stmt, kSleep);
    statement_diag = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
  });
  // The server runs the SLEEP: the statement's request holds the
  // connection until it is killed.
  const auto sleeping = [&] {
    for (const nvtest::LoggedStatement &logged : c.server.statements(id))
      if (logged.text == kSleep) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sleeping() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (!sleeping()) {
    ADD_FAILURE() << "the SLEEP never reached the server";
    c.server.stop();
    runner.join();
    return;
  }
  EXPECT_TRUE(request_running(stmt));

  EXPECT_EQ(SQLCancel(stmt), SQL_ERROR);
  const nvtest::Diag refused = nvtest::diag_of(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(refused.native, kRefused) << refused.state << " " << refused.message;

  // The statement's own request ends: the SLEEP answers once it is killed.
  {
    nvtest::DriverHandles killer(SQL_OV_ODBC3, false);
    SQLHSTMT kill = nullptr;
    if (nvtest::driver_connect(killer.dbc, nvtest::connection_keys(c.server)) != SQL_SUCCESS ||
        SQLAllocHandle(SQL_HANDLE_STMT, killer.dbc, &kill) != SQL_SUCCESS ||
        nvtest::exec_direct(kill, "KILL QUERY " + std::to_string(id)) != SQL_SUCCESS) {
      ADD_FAILURE() << "the SLEEP could not be killed";
      c.server.stop();
    }
    if (kill) SQLFreeHandle(SQL_HANDLE_STMT, kill);
    SQLDisconnect(killer.dbc);
  }
  runner.join();
  // Its answer and record are its own: the SLEEP's 1, or "HY008" for the
  // cancel's mark when the kill came before the SLEEP began.
  EXPECT_TRUE(slept == SQL_SUCCESS || statement_diag.state == "HY008")
      << slept << " " << statement_diag.state << " " << statement_diag.message;
  EXPECT_NE(statement_diag.native, kRefused) << statement_diag.message;
  // The cancelling thread still reads the cancel's record, until it calls
  // on the statement.
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, stmt).native, kRefused);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_NE(nvtest::diag_of(SQL_HANDLE_STMT, stmt).native, kRefused);
}

}  // namespace
