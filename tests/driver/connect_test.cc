// Connecting, from the driver's side: the statement-text tests the connect
// relies on, the client flags, the autocommit and isolation wishes made
// before a connect (read from the server's statement log), the alive check
// on an injected clock, the query log's lines, and a connect whose every
// allocation fails in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/connect.h"
#include "driver/execute.h"
#include "driver/internal_statements.h"
#include "driver/log.h"
#include "driver/process.h"
#include "tests/common/alloc_fault.h"
#include "tests/driver/test_connection.h"

#include <sqlucode.h>

namespace {

using nvtest::ServerKind;
using nvtest::Form;
using nvtest::Transport;
using nvtest::driver_connect;

TEST(SetNamesStatement, RefusesEveryWayOfChangingTheClientCharacterSet) {
  struct Case {
    const char *text;
    bool refused;
  } cases[] = {
      {"SET NAMES gbk", true},
      {"  \t\nset names gbk", true},
      {"SET  NAMES gbk", true},
      {"/*x*/SET NAMES gbk", true},
      {"-- a comment\nSET NAMES gbk", true},
      {"# a comment\nSET NAMES gbk", true},
      {"/*!40101 SET NAMES gbk */", true},
      {"SET CHARACTER SET gbk", true},
      {"SET CHARACTER /* */ SET gbk", true},
      {"SET CHARSET gbk", true},
      {"SET character_set_client = gbk", true},
      {"SET SESSION character_set_results=gbk", true},
      {"SET @@session.character_set_client = gbk", true},
      {"SET @@global.character_set_client = gbk", true},
      {"SET `character_set_client` = gbk", true},
      {"SET @a = 1, NAMES gbk", true},
      {"SET @a = 'x,y', @b = (1, 2), character_set_client = gbk", true},
      {"SELECT 1; SET NAMES gbk", true},
      {"SELECT ';'; SET NAMES gbk", true},
      // Without backslash escapes the quote ends at the backslash.
      {"SELECT '\\'; SET NAMES gbk; -- '", true},
      {"SELECT 1 /*!, NAMES gbk */", false},
      {"SET @a = 1 /*!, NAMES gbk */", true},
      // Not a change of the client character set.
      {"SET @names = 1", false},
      {"SET @character_set_client = 1", false},
      {"SET character_set_results = NULL", true},
      // What the server converts to is no matter of the bytes sent.
      {"SET collation_connection = gbk_bin", false},
      {"SET SESSION character_set_connection=gbk", false},
      {"SET @@character_set_connection = gbk", false},
      {"SET sql_mode = 'ANSI'", false},
      {"SELECT 'SET NAMES gbk'", false},
      {"/* SET NAMES gbk */ SELECT 1", false},
      {"-- SET NAMES gbk", false},
      {"SET NAMESPACE = 1", false},
      {"", false},
  };
  // The text is scanned as utf8, which is also the client set the statements try to change.
  for (const Case &c : cases)
    EXPECT_EQ(is_set_names_statement(utf8_charset_info, c.text), c.refused) << c.text;
  // Null text is treated as no statement, not refused.
  EXPECT_FALSE(is_set_names_statement(utf8_charset_info, nullptr));
}

// Parts are compared as numbers, so "7.1.10" passes "7.1.1" and "10.0.1" passes although "1" sorts
// below "7" as text. A suffix such as "-log" is ignored, a version missing a part ("7.1") fails,
// and empty or null fails.
TEST(MinimumVersion, ComparesVersionsAsNumbersPartByPart) {
  struct Case {
    const char *server;
    bool accepted;
  } cases[] = {
      {"7.1.0", false}, {"7.1.1", true},  {"7.1.1-log", true}, {"8.3.0-nvserver", true},
      {"10.0.1", true}, {"7.1.10", true}, {"7.1", false},      {"6.99.99", false},
      {"", false},      {nullptr, false},
  };
  // In every call here, the third argument equals the length of the required version string: 5 for
  // "7.1.1" and 3 for "8.2".
  for (const Case &c : cases)
    EXPECT_EQ(is_minimum_version(c.server, "7.1.1", 5), c.accepted)
        << (c.server ? c.server : "null");
  EXPECT_TRUE(is_minimum_version("8.3", "8.2", 3));
  EXPECT_TRUE(is_minimum_version("10.0", "9.0.4", 5));
  EXPECT_TRUE(is_minimum_version("8.2.10-nvserver", "8.2.2", 5));
  EXPECT_FALSE(is_minimum_version("8.2.1-nvserver", "8.2.2", 5));
  // Numeric comparison makes 30 greater than 3, while "8.2.99" stays below "8.3" because its
  // second part is already smaller.
  EXPECT_TRUE(is_minimum_version("8.30", "8.3", 3));
  EXPECT_FALSE(is_minimum_version("8.2.99", "8.3", 3));
}

// The empty keys give the base value, and each option adds its bit on top. FOUND_ROWS and SAFE add
// the same 0x2, and INTERACTIVE=2 counts as set. The last row is the OR of its separate rows:
// 0x1A0000 | 0x2 | 0x400 | 0x10000 = 0x1B0402.
TEST(ClientFlags, FollowTheDataSourceOptions) {
  struct Case {
    const char *keys;
    uint64_t flags;
  } cases[] = {
      {"", 0x1A0000},
      {"FOUND_ROWS=1", 0x1A0002},
      {"SAFE=1", 0x1A0002},
      {"NO_CATALOG=1", 0x1A0010},
      {"COMPRESSED_PROTO=1", 0x1A0020},
      {"IGNORE_SPACE=1", 0x1A0100},
      {"MULTI_STATEMENTS=1", 0x1B0000},
      {"INTERACTIVE=1", 0x1A0400},
      {"FOUND_ROWS=1;INTERACTIVE=2;MULTI_STATEMENTS=1", 0x1B0402},
  };
  for (const Case &c : cases) {
    // DataSourcePtr frees the data source at the end of each iteration.
    DataSourcePtr ds(ds_new());
    // Widens the ASCII keys one char at a time because ds_from_kvpair takes SQLWCHAR text, which
    // this cast treats as 16-bit. Pairs are split on ';'.
    std::u16string keys(c.keys, c.keys + std::strlen(c.keys));
    ASSERT_EQ(ds_from_kvpair(ds.get(), reinterpret_cast<const SQLWCHAR *>(keys.c_str()), ';'), 0);
    EXPECT_EQ(get_client_flags(ds.get()), c.flags) << c.keys;
  }
}

// Every case runs four times: ANSI or wide connect, over TCP or a Unix socket.
class Wishes : public testing::TestWithParam<std::tuple<Form, Transport>> {};

// Autocommit and isolation asked for before the connect (what
// SQLSetConnectAttr stores), applied once the session is up.
TEST_P(Wishes, AreAppliedAfterTheConnect) {
  const auto [form, transport] = GetParam();
  // The 01S02 warning texts, compared whole, including their prefix.
  const char *kAutocommitIgnored =
      "[Norvik][ODBC 8.3 Driver]Transactions are not enabled, option value SQL_AUTOCOMMIT_OFF "
      "changed to SQL_AUTOCOMMIT_ON";
  const char *kIsolationIgnored =
      "[Norvik][ODBC 8.3 Driver]Transactions are not enabled, so transaction isolation was "
      "ignored.";
  // In this table an autocommit of 2 is a wish for off, 1 for on and 0 for no wish; an isolation
  // of 0 means none was asked.
  struct Case {
    const char *what;
    ServerKind server;
    const char *keys;
    uint32_t autocommit, isolation;
    SQLRETURN rc;
    const char *message;  // of the 01S02 warning
    std::vector<std::string> after_session;  // statements after the two of every session
    uint32_t autocommit_after, isolation_after;
  } cases[] = {
      {"off on a server in autocommit", ServerKind::standard, "", 2, 0, SQL_SUCCESS, nullptr,
       {"set autocommit=0"}, 2, 0},
      {"off with NO_TRANSACTIONS", ServerKind::standard, ";NO_TRANSACTIONS=1", 2, 0,
       SQL_SUCCESS_WITH_INFO, kAutocommitIgnored, {}, 1, 0},
      {"off on a server without transactions", ServerKind::no_transactions, "", 2, 0,
       SQL_SUCCESS_WITH_INFO, kAutocommitIgnored, {}, 1, 0},
      {"on on a server starting with autocommit off", ServerKind::autocommit_off, "", 1, 0,
       SQL_SUCCESS, nullptr, {"set autocommit=1"}, 1, 0},
      {"off on a server starting with autocommit off", ServerKind::autocommit_off, "", 2, 0,
       SQL_SUCCESS, nullptr, {}, 2, 0},
      {"on on a server in autocommit", ServerKind::standard, "", 1, 0, SQL_SUCCESS, nullptr, {},
       1, 0},
      {"serializable", ServerKind::standard, "", 0, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, nullptr,
       {"SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, 0, SQL_TXN_SERIALIZABLE},
      {"repeatable read", ServerKind::standard, "", 0, SQL_TXN_REPEATABLE_READ, SQL_SUCCESS,
       nullptr, {"SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"}, 0,
       SQL_TXN_REPEATABLE_READ},
      {"read committed", ServerKind::standard, "", 0, SQL_TXN_READ_COMMITTED, SQL_SUCCESS,
       nullptr, {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"}, 0,
       SQL_TXN_READ_COMMITTED},
      {"read uncommitted", ServerKind::standard, "", 0, SQL_TXN_READ_UNCOMMITTED, SQL_SUCCESS,
       nullptr, {"SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"}, 0,
       SQL_TXN_READ_UNCOMMITTED},
      {"isolation on a server without transactions", ServerKind::no_transactions, "", 0,
       SQL_TXN_SERIALIZABLE, SQL_SUCCESS_WITH_INFO, kIsolationIgnored, {}, 0,
       SQL_TXN_READ_UNCOMMITTED},
      {"both, off and isolation, NO_TRANSACTIONS", ServerKind::standard, ";NO_TRANSACTIONS=1", 2,
       SQL_TXN_READ_COMMITTED, SQL_SUCCESS_WITH_INFO, kAutocommitIgnored,
       {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"}, 1, SQL_TXN_READ_COMMITTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Servers are shared by kind across cases, so mark counts the statements already logged and
    // only this connect's statements are compared.
    nvtest::TestServer &server = nvtest::session_server(c.server);
    size_t mark = server.statements().size();
    nvtest::DriverHandles h(SQL_OV_ODBC3, false);
    // Stored straight into the connection record, as a pre-connect attribute call would leave
    // them.
    h.d()->autocommit_wish = c.autocommit;
    h.d()->txn_isolation = c.isolation;
    EXPECT_EQ(driver_connect(h.dbc, nvtest::connection_keys(server, c.keys, transport), form), c.rc);
    nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_DBC, h.dbc);
    if (c.message) {
      EXPECT_EQ(d.state, "01S02");
      EXPECT_EQ(d.message, c.message);
    } else {
      // Without a warning, the connection has no diagnostic record at all.
      EXPECT_EQ(d.rc, SQL_NO_DATA) << d.message;
    }
    // Every session starts with these two; wishes are sent only after them. A wish is sent only
    // when it differs from the server's starting state, so "on" against a server in autocommit
    // sends nothing.
    std::vector<std::string> expected = {
        "SET NAMES utf8, character_set_results = NULL, SQL_AUTO_IS_NULL = 0", "SELECT @@sql_mode"};
    expected.insert(expected.end(), c.after_session.begin(), c.after_session.end());
    EXPECT_EQ(nvtest::statements_since(server, &mark), expected);
    // The fields end up describing what holds. A refused off becomes 1, and isolation on a server
    // without transactions becomes SQL_TXN_READ_UNCOMMITTED. NO_TRANSACTIONS refuses only
    // autocommit: the last case still sends its isolation.
    EXPECT_EQ(h.d()->autocommit_wish, c.autocommit_after);
    EXPECT_EQ(h.d()->txn_isolation, c.isolation_after);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormsAndTransports, Wishes,
    testing::Combine(testing::Values(Form::ansi, Form::wide),
                     testing::Values(Transport::tcp, Transport::unix_socket)),
    [](const auto &param_info) {
      // Names such as "AnsiTcp" and "WideSocket".
      return std::string(std::get<0>(param_info.param) == Form::ansi ? "Ansi" : "Wide") +
             (std::get<1>(param_info.param) == Transport::tcp ? "Tcp" : "Socket");
    });

// The session's set-up is one SET.  The connection's character sets are
// the ones the client's handle took from it; a set-up the server refuses
// fails the connect with the server's message, which names what failed,
// and leaves the handle closed.
TEST(SessionSetUp, TakesTheCharacterSetOrReportsWhatFailed) {
  // In the refused case, AUTO_IS_NULL=1 drops the SQL_AUTO_IS_NULL clause, and no SELECT
  // @@sql_mode follows the failed SET.
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  struct Case {
    const char *keys;
    std::vector<std::string> sent;
    const char *charset;  // of the connection, or null: refused
  } cases[] = {
      {";CHARSET=latin1",
       {"SET NAMES latin1, character_set_results = NULL, SQL_AUTO_IS_NULL = 0",
        "SELECT @@sql_mode"},
       "latin1"},
      {";CHARSET=ucs2;AUTO_IS_NULL=1", {"SET NAMES ucs2, character_set_results = NULL"}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    size_t mark = server.statements().size();
    nvtest::DriverHandles h(SQL_OV_ODBC3, false);
    // Called with no form argument.
    const SQLRETURN rc = driver_connect(h.dbc, nvtest::connection_keys(server, c.keys));
    EXPECT_EQ(nvtest::statements_since(server, &mark), c.sent);
    if (c.charset) {
      ASSERT_EQ(rc, SQL_SUCCESS);
      EXPECT_STREQ(h.d()->handle.charset->csname, c.charset);
      EXPECT_STREQ(h.d()->cxn_charset->csname, c.charset);
      // On success all three sets name the requested one, the application side included.
      EXPECT_STREQ(h.d()->ansi_charset->csname, c.charset);
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    // Read as an application reads it: the refused set is not the one the
    // record is written in (it was, and read as empty).
    SQLCHAR state[6] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Fetched through the application's call, with the message read as plain 8-bit text.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, &native, message, sizeof message,
                            &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "HY000");
    // The server's error number is passed through unchanged as the native error.
    EXPECT_EQ(native, 1231);
    EXPECT_NE(std::strstr(reinterpret_cast<char *>(message),
                          "Variable 'character_set_client' can't be set to the value of 'ucs2'"),
              nullptr)
        << message;
    // A refused set-up leaves no open connection and no data source on the handle.
    EXPECT_EQ(h.d()->handle.net.vio, nullptr);
    EXPECT_EQ(h.d()->ds, nullptr);
  }
}

// A clock the test sets.
time_t fake_now = 0;
// Returns whatever fake_now holds, so a test moves time by assigning to it.
time_t fake_clock() { return fake_now; }

// Swaps the driver's clock for fake_clock for the scope's lifetime and restores the previous one
// on exit. fake_now is shared, so only one scope's time holds at a time.
struct ClockScope {
  explicit ClockScope(time_t now) : saved(nvodbc_clock) {
    fake_now = now;
    nvodbc_clock = fake_clock;
  }
  ~ClockScope() { nvodbc_clock = saved; }
  time_t (*saved)(void);
};

// A ping, logged as an empty statement, comes first when a gap reaches NVODBC_ALIVE_CHECK_SECONDS.
// One second short does not ping, and since every request resets the contact, two such gaps in a
// row do not ping either, although together they exceed the limit.
TEST(AliveCheck, PingsAServerSilentForHalfAnHour) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  ASSERT_EQ(driver_connect(h.dbc, nvtest::connection_keys(server)), SQL_SUCCESS);
  size_t mark = server.statements().size();
  // Taken at the connect, so the first step's gap is measured from the login.
  const time_t last = h.d()->last_alive_check;
  struct Step {
    time_t after_last;  // seconds since the contact before
    bool ping;
  } steps[] = {{NVODBC_ALIVE_CHECK_SECONDS - 1, false},
               {NVODBC_ALIVE_CHECK_SECONDS - 1, false},  // every request counts as contact
               {NVODBC_ALIVE_CHECK_SECONDS, true},
               {0, false},
               {NVODBC_ALIVE_CHECK_SECONDS + 5000, true}};
  // now accumulates, so each step's seconds count from the request before.
  time_t now = last;
  for (const Step &step : steps) {
    now += step.after_last;
    ClockScope clock(now);
    ASSERT_EQ(odbc_stmt(h.d(), "SET @alive = 1"), SQL_SUCCESS);
    std::vector<std::string> sent = nvtest::statements_since(server, &mark, "");
    std::vector<std::string> expected = {"SET @alive = 1"};
    // The ping is sent before the statement it precedes.
    if (step.ping) expected.insert(expected.begin(), "");
    EXPECT_EQ(sent, expected) << "after " << step.after_last << " seconds";
    // Every request, with a ping or without, moves the last contact to the current time.
    EXPECT_EQ(h.d()->last_alive_check, now);
  }
  EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

// The login is the contact: a connection handle allocated long before
// its connect sends no ping ahead of the session's set-up.
TEST(AliveCheck, AConnectSendsNoPing) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  // Set past the limit relative to when the handle was allocated, yet the login counts as contact:
  // the connect records fake_now without pinging.
  ClockScope clock(h.d()->last_alive_check + NVODBC_ALIVE_CHECK_SECONDS + 60);
  size_t mark = server.statements().size();
  ASSERT_EQ(driver_connect(h.dbc, nvtest::connection_keys(server)), SQL_SUCCESS);
  EXPECT_EQ(nvtest::statements_since(server, &mark, ""),
            (std::vector<std::string>{
                "SET NAMES utf8, character_set_results = NULL, SQL_AUTO_IS_NULL = 0",
                "SELECT @@sql_mode"}));
  EXPECT_EQ(h.d()->last_alive_check, fake_now);
  EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

TEST(AliveCheck, AFailingInternalStatementRecordsTheServersMessage) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  ASSERT_EQ(driver_connect(h.dbc, nvtest::connection_keys(server)), SQL_SUCCESS);
  // Misspelled so the server rejects it. The diagnostic carries the server's own nonzero error
  // number with HY000.
  EXPECT_EQ(odbc_stmt(h.d(), "SELEC 1"), SQL_ERROR);
  nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, static_cast<SQLINTEGER>(norvik_errno(&h.d()->handle)));
  EXPECT_NE(d.native, 0);
  EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

// Connected again on the same handle, the new session starts without a
// select limit: the limit the old one had is sent again when a statement
// asks for it (it was taken to be in place, and every row came back).
TEST(SelectLimit, IsSentAgainToASessionOfTheSameHandle) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  size_t mark = server.statements().size();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(driver_connect(h.dbc, nvtest::connection_keys(server)),
              SQL_SUCCESS);
    // Discards the session's set-up statements so that only the limit statement is compared.
    nvtest::statements_since(server, &mark);
    {
      // The connection's lock is held across the call.
      std::lock_guard<DbcMutex> lock(h.d()->lock);
      ASSERT_EQ(set_sql_select_limit(h.d(), 1), SQL_SUCCESS);
    }
    // Sent again in the second round: a new session on the same handle does not inherit the limit.
    EXPECT_EQ(nvtest::statements_since(server, &mark),
              std::vector<std::string>{"set @@sql_select_limit=1"});
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  }
}

// A missing file reads as an empty string, so a log that was never written fails the comparison
// instead of the test.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Named after the process id; pid 1234 gives /tmp/nvodbc_1234.sql.
std::string query_log_path() { return "/tmp/nvodbc_" + std::to_string(getpid()) + ".sql"; }

TEST(QueryLog, HeaderAndLinesFilteredByTheLogLevel) {
  // Fixed to UTC so the header's time does not depend on the machine's zone; TZ is unset again at
  // the end.
  setenv("TZ", "UTC", 1);
  tzset();
  // 3 February 2021, 09:05:07 UTC.
  ClockScope clock(1612343107);
  struct Case {
    // Level 0 writes ERROR lines only, 1 adds WARN, and 2 adds INFO. Lines keep the order of the
    // calls.
    uint32_t log_level;
    const char *lines;
  } cases[] = {
      {0, "[210203  9:05:07][ERROR]failed 7, SELECT x\n"},
      {1, "[210203  9:05:07][ERROR]failed 7, SELECT x\n[210203  9:05:07][WARN]careful\n"},
      {2,
       "[210203  9:05:07][INFO]SELECT x\n[210203  9:05:07][ERROR]failed 7, SELECT x\n"
       "[210203  9:05:07][WARN]careful\n"},
  };
  // The timestamp is written with the hour padded by a space, not a zero.
  const std::string header =
      "-- Query logging\n--\n--  Driver name: Norvik ODBC 8.3 Driver  Version: 08.4.0.0\n"
      "-- Timestamp: 210203  9:05:07\n\n";
  for (const Case &c : cases) {
    // Removed first so the comparison sees only this case's lines.
    unlink(query_log_path().c_str());
    nvtest::DriverHandles h(SQL_OV_ODBC3, false);
    h.d()->ds = ds_new();
    h.d()->ds->log_query = 1;
    h.d()->ds->log_level = c.log_level;
    // The log is opened by init_query_log and closed by end_query_log; the handle's pointer is
    // cleared so nothing uses the closed log.
    h.d()->query_log = init_query_log();
    ASSERT_NE(h.d()->query_log, nullptr);
    query_print(h.d(), NVLOG_INFO, "%s", "SELECT x");
    query_print(h.d(), NVLOG_ERROR, "%s %d, %s", "failed", 7, "SELECT x");
    // A format without arguments, next to the formatted calls above.
    query_print(h.d(), NVLOG_WARN, "careful");
    end_query_log(h.d()->query_log);
    h.d()->query_log = nullptr;
    EXPECT_EQ(read_file(query_log_path()), header + c.lines) << "level " << c.log_level;
  }
  unlink(query_log_path().c_str());
  unsetenv("TZ");
  tzset();
}

TEST(ConnectOutOfMemory, EveryFailedAllocationIsReportedAndLeavesNothingBehind) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  // A longer connection string, so the connect has more to allocate.
  const std::string keys = nvtest::connection_keys(server) + ";DESCRIPTION=out of memory";
  nvtest::DriverHandles h(SQL_OV_ODBC3, false);
  // Once, so that what a process starts once is started.
  ASSERT_EQ(driver_connect(h.dbc, keys, Form::wide), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  // Both forms, since each allocates along its own path.
  for (Form form : {Form::ansi, Form::wide}) {
    // allocation_countdown repeats this connect with allocations failing in turn.
    nvtest::allocation_countdown([&] {
      SQLRETURN rc = driver_connect(h.dbc, keys, form);
      // A failed allocation must turn into SQL_ERROR with no open connection left; otherwise the
      // connect succeeds.
      if (nvtest::allocation_failed()) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(h.d()->handle.net.vio, nullptr);
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS);
      }
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
      // Whatever happened, the disconnect succeeds and releases the data source.
      EXPECT_EQ(h.d()->ds, nullptr);
    });
  }
}

}  // namespace
