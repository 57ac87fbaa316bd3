// Results that end early through the driver manager, each body in the 8-bit
// and the wide form: a connection lost while a result is stored or while
// the prefetch scroller reads a block, a row over the client's packet
// limit (each an error, never success without a result), and SQLCancel
// from a second thread while another one's fetch of a streamed result or
// of a result read in blocks waits for the server.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"
#include "tests/common/thread_state.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using Clock = std::chrono::steady_clock;

class LostAndCancel : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({});
  }

  std::string name(const char *base) const {
    return std::string(base) + "_" + nvtest::form_name(form());
  }

  // A server of its own that runs the fault script, and a data source of
  // it (a name per form: the installer library may keep a file it read
  // within the same second).
  std::unique_ptr<nvtest::TestServer> scripted(const char *dsn, const std::string &script,
                                               const std::vector<std::string> &lines = {}) {
    nvtest::TestServerOptions options;
    options.script_file =
        nvtest::TestServer::write_file(server->temp_dir(), name(dsn) + ".json", script);
    auto faulty = std::make_unique<nvtest::TestServer>(options);
    EXPECT_TRUE(faulty->ok()) << faulty->error();
    nvtest::write_server_data_source(name(dsn), *faulty, lines);
    open(name(dsn).c_str());
    return faulty;
  }

  void cancel_a_waiting_fetch(const char *dsn, const std::string &hold, const std::string &line,
                              int rows, long before);

  // A table of `rows` integers 1..rows.
  void fill(const std::string &t, int rows) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE IF EXISTS " + t)));
    ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + t + " (id INT)")));
    std::string values;
    for (int i = 1; i <= rows; ++i) values += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
    ASSERT_EQ(exec("INSERT INTO " + t + " VALUES " + values), SQL_SUCCESS) << diag().message;
  }
};

// The server closes the connection after the descriptions and a few rows
// of a result the client stores: the execution fails with 08S01, it does
// not pass for a statement without a result.
TEST_P(LostAndCancel, AConnectionLostWhileAResultIsStoredIsAnError) {
  auto faulty = scripted("nvlost_stored",
                         R"([{"fault": "close_after", "packets": 20, "match": "nvbench_narrow"}])");
  EXPECT_EQ(exec("SELECT * FROM nvbench_narrow LIMIT 1000"), SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_EQ(d.state, "08S01") << d.message;
  EXPECT_EQ(d.native, 2013) << d.message;
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
}

// The second block of a result read by the prefetch scroller is cut off:
// the fetch that needs it fails with 08S01, like every other lost
// connection, after the rows of the first block.
TEST_P(LostAndCancel, AConnectionLostInsideABlockOfTheScrollerIs08S01) {
  const std::string t = name("lost_blocks");
  auto faulty = scripted(
      "nvlost_block",
      R"([{"fault": "close_after", "packets": 8, "count": 2, "match": "^SELECT id FROM )" + t +
          R"("}])",
      {"FETCH_SIZE=100"});
  fill(t, 250);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec("SELECT id FROM " + t), SQL_SUCCESS) << diag().message;
  SQLRETURN rc;
  int rows = 0;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 100);
  ASSERT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(diag().state, "08S01") << diag().message;
}

// A row larger than the client's packet limit (set in an option file the
// data source reads) ends the execution with the client's error.
TEST_P(LostAndCancel, ARowOverThePacketLimitIsAnError) {
  const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
  const std::string defaults = config.root + "/";
  std::ofstream(defaults + "nv.cnf") << "[odbc]\nmax-allowed-packet=4096\n";
  setenv("DEFAULT_HOME_ENV", defaults.c_str(), 1);
  const std::string dsn = name("nvlost_small_packets");
  nvtest::write_server_data_source(dsn, *server, {"USE_DVCNF=1"});
  open(dsn.c_str());
  unsetenv("DEFAULT_HOME_ENV");
  std::remove((defaults + "nv.cnf").c_str());
  const SQLRETURN rc = exec("SELECT hex(zeroblob(6000))");
  EXPECT_EQ(rc, SQL_ERROR);
  const nvtest::Diag d = diag();
  EXPECT_FALSE(d.state.empty());
  EXPECT_NE(d.native, 0) << d.state << " " << d.message;
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
}

// A reader thread fetches row by row until its fetch waits inside the
// driver for rows the server holds back (a scripted stall that only a
// KILL ends); SQLCancel from a thread of its own then lands inside that
// fetch, which ends with HY008.  The test looks for the reader sleeping
// on the network instead of guessing when it gets there, so the outcome
// does not depend on how busy the machine is.
struct Reader {
  std::atomic<long> rows{0};
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};
  SQLRETURN last = SQL_SUCCESS;
  std::thread thread;
  explicit Reader(SQLHSTMT stmt) {
    thread = std::thread([this, stmt] {
      tid = nvtest::this_thread_tid();
      while ((last = SQLFetch(stmt)) == SQL_SUCCESS) rows.fetch_add(1);
      done = true;
    });
  }
  ~Reader() {
    if (thread.joinable()) thread.join();
  }
};

// Cancels once the reader has fetched `before` rows and sleeps in its
// next fetch; true when the reader's fetch ended (bounds generous: only a
// cancel that does not reach the server leaves it waiting).
bool cancel_inside_a_fetch(SQLHSTMT stmt, Reader &reader, long before) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((reader.rows.load() < before || reader.tid.load() == 0) && !reader.done &&
         Clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(reader.rows.load(), before);
  EXPECT_FALSE(reader.done.load()) << "the reader finished before the cancel";
  EXPECT_TRUE(nvtest::wait_until_sleeping_in(reader.tid.load(), nvtest::network_waits()))
      << "the reader never waited for the server";
  SQLRETURN rc = SQL_ERROR;
  // A thread of its own, which has no connection of its own.
  std::thread canceller([&] { rc = SQLCancel(stmt); });
  canceller.join();
  EXPECT_EQ(rc, SQL_SUCCESS);
  const auto ended = Clock::now() + std::chrono::seconds(30);
  while (!reader.done && Clock::now() < ended) std::this_thread::yield();
  return reader.done.load();
}

// Reads a table of `rows` rows on a reader thread, from a server that
// holds the rest back after `before` of them (`hold`: where its stall
// comes, in the fault's words), and cancels inside the fetch that waits:
// that fetch ends with HY008, and the connection serves the next
// statement.
void LostAndCancel::cancel_a_waiting_fetch(const char *dsn, const std::string &hold,
                                           const std::string &line, int rows, long before) {
  const std::string t = name(dsn);
  auto faulty = scripted(dsn,
                         R"([{"fault": "stall", "seconds": 300, )" + hold +
                             R"(, "match": "^SELECT id FROM )" + t + R"("}])",
                         {line});
  fill(t, rows);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec("SELECT id FROM " + t), SQL_SUCCESS) << diag().message;
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  Reader reader(stmt);
  if (!cancel_inside_a_fetch(stmt, reader, before)) {
    ADD_FAILURE() << "the cancel did not end the fetch";
    faulty.reset();  // the reader's connection closes
  }
  reader.thread.join();
  EXPECT_EQ(reader.rows.load(), before);
  EXPECT_EQ(reader.last, SQL_ERROR);
  EXPECT_EQ(diag().state, "HY008") << diag().message;
  EXPECT_NE(diag().message.find("Operation canceled"), std::string::npos) << diag().message;
  if (!faulty) return;
  // Closing drops the rows left unread.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(exec("SELECT 1"), SQL_SUCCESS) << diag().message;
}

TEST_P(LostAndCancel, CancelStopsAStreamedFetch) {
  cancel_a_waiting_fetch("nvcancel_stream", R"("rows": 40)", "NO_CACHE=1", 100, 40);
}

// The server holds back the second block.
TEST_P(LostAndCancel, CancelStopsAFetchReadInBlocks) {
  cancel_a_waiting_fetch("nvcancel_blocks", R"("count": 2)", "FETCH_SIZE=100", 300, 100);
}

INSTANTIATE_TEST_SUITE_P(Forms, LostAndCancel, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
