// Connecting through unixODBC's driver manager against the test server,
// over TCP and the UNIX socket, in the 8-bit and the wide form: the session
// statements a connect sends (read from the server's statement log), the
// connects the driver refuses, prompting through the test setup library in
// each completion mode, the output connection string around the buffer's
// length, disconnecting and connecting again on one handle, the query log,
// data sources of several servers (in order and balanced), and the
// functions the driver manager keeps after a connect.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"
#include "tests/driver_dm/exported_functions.h"

namespace {

using nvtest::DmConnection;
using nvtest::Form;
using nvtest::ServerKind;
using nvtest::Transport;

// Messages the driver raises itself begin with this text, so a refusal with native code 0 is
// compared in full as this prefix followed by the case's text.
constexpr const char *kPrefix = "[Norvik][ODBC 8.3 Driver]";

// The two statements a connect with default keys sends, in order; tests compare the server's whole
// statement list against this vector, so an extra or reordered statement fails them.
const std::vector<std::string> kSession = {
    "SET NAMES utf8, character_set_results = NULL, SQL_AUTO_IS_NULL = 0", "SELECT @@sql_mode"};

std::vector<std::string> session_with(const std::vector<std::string> &before,
                                      const std::vector<std::string> &session = kSession) {
  // The result is before followed by session, in that order; session_with({"SET @init = 'x'"})
  // gives three statements with the init statement first, which is where the INITSTMT case expects
  // it.
  std::vector<std::string> all = before;
  all.insert(all.end(), session.begin(), session.end());
  return all;
}

// The data source lines that reach a server.
std::vector<std::string> server_lines(const nvtest::TestServer &server, Transport transport,
                                      const std::string &uid = "root") {
  // UID defaults to root; the prompting and query-log tests pass "alice" to reach the password
  // server.
  std::vector<std::string> lines = {"UID=" + uid, "DATABASE=test"};
  // TCP reaches the server by numeric address and its port; the other transport names localhost
  // together with the server's socket path.
  if (transport == Transport::tcp) {
    lines.insert(lines.end(), {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port())});
  } else {
    lines.insert(lines.end(), {"SERVER=localhost", "SOCKET=" + server.socket_path()});
  }
  return lines;
}

// Each data source gets a name of its own: the installer library may keep
// a file it read within the same second.
std::string fresh_dsn() {
  // The counter is static and only grows, so names are unique within one process: the first call
  // gives "nvconnect_1", the next "nvconnect_2".
  static int n = 0;
  return "nvconnect_" + std::to_string(++n);
}

class Connecting : public testing::TestWithParam<std::tuple<Form, Transport>> {
 protected:
  // Runs once before the suite's first test, so each parameter combination finds the test driver
  // already registered.
  static void SetUpTestSuite() { nvtest::register_test_driver(NV_DRIVER_LIBRARY); }
  Form form() const { return std::get<0>(GetParam()); }
  Transport transport() const { return std::get<1>(GetParam()); }
};

// One connect setting; every case is tried both through the data source and through the connection
// string.
struct SessionCase {
  const char *what;
  ServerKind server;
  const char *version;
  // Each entry is a whole "KEY=value" line; it goes into the data source section or is appended to
  // the connection string after a ';'.
  std::vector<std::string> keys;  // KEY=value, in the data source or the connection string
  // The exact statements the server must see after the connect, in order.
  std::vector<std::string> statements;
};

TEST_P(Connecting, SendsTheSessionStatementsOfTheDataSource) {
  // AUTO_IS_NULL=1 drops the SQL_AUTO_IS_NULL part of SET NAMES, CHARSET replaces utf8, and the
  // remaining cases expect the default pair unchanged.
  const SessionCase cases[] = {
      {"defaults", ServerKind::standard, "", {}, kSession},
      {"CHARSET", ServerKind::standard, "", {"CHARSET=latin1"},
       {"SET NAMES latin1, character_set_results = NULL, SQL_AUTO_IS_NULL = 0",
        "SELECT @@sql_mode"}},
      {"AUTO_IS_NULL", ServerKind::standard, "", {"AUTO_IS_NULL=1"},
       {"SET NAMES utf8, character_set_results = NULL", "SELECT @@sql_mode"}},
      {"INITSTMT", ServerKind::standard, "", {"INITSTMT=SET @init = 'x'"},
       session_with({"SET @init = 'x'"})},
      {"NO_TRANSACTIONS", ServerKind::standard, "", {"NO_TRANSACTIONS=1"}, kSession},
      {"a server without transactions", ServerKind::no_transactions, "", {}, kSession},
      {"a server starting with autocommit off", ServerKind::autocommit_off, "", {}, kSession},
      {"version 7.1.1", ServerKind::standard, "7.1.1", {}, kSession},
      {"version 8.3", ServerKind::standard, "8.3", {}, kSession},
  };
  for (const SessionCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Servers are shared across cases and tests, so statements from earlier connects are left out
    // by taking a mark just before each connect.
    nvtest::TestServer &server = nvtest::session_server(c.server, c.version);
    std::vector<std::string> lines = server_lines(server, transport());
    // Once with the keys in the data source and SQLConnect, once with
    // them in the connection string.
    for (bool in_string : {false, true}) {
      SCOPED_TRACE(in_string ? "SQLDriverConnect" : "SQLConnect");
      // A new name for each inner round, since the section written differs between the two rounds.
      const std::string dsn = fresh_dsn();
      std::vector<std::string> section = lines;
      std::string string = "DSN=" + dsn;
      // With CHARSET in the string this gives "DSN=nvconnect_N;CHARSET=latin1"; with it in the
      // section the string stays "DSN=nvconnect_N".
      for (const std::string &key : c.keys) {
        if (in_string)
          string += ";" + key;
        else
          section.push_back(key);
      }
      nvtest::write_data_source(dsn, section);
      // The count of statements already logged; statements_since compares only what arrives after
      // this point.
      size_t mark = server.statements().size();
      DmConnection h;
      // SQL_DRIVER_NOPROMPT keeps SQLDriverConnect from asking for anything, so both paths succeed
      // or fail on the keys alone.
      SQLRETURN rc = in_string
                         ? nvtest::driver_connect(form(), h.dbc, string, SQL_DRIVER_NOPROMPT).rc
                         : nvtest::connect_dsn(form(), h.dbc, dsn);
      // The diagnostic text is streamed only when the expectation fails, to show why the connect
      // was refused.
      EXPECT_EQ(rc, SQL_SUCCESS) << nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc).message;
      EXPECT_EQ(nvtest::statements_since(server, &mark), c.statements);
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    }
  }
}

// One refused connect and the diagnostic record it must leave.
struct RefusalCase {
  const char *what;
  ServerKind server;
  const char *version;
  std::vector<std::string> keys;
  const char *state;
  // Zero selects an exact comparison of the message with kPrefix plus message; any other value is
  // compared with the record's native code, and message need only occur in the record's text.
  SQLINTEGER native;
  const char *message;  // the driver's text after the prefix, or a part of the client's
};

TEST_P(Connecting, RefusesWhatItCannotConnect) {
  const char *kSetNames = "SET NAMES not allowed by driver";
  const char *kVersion = "Driver does not support server versions under 7.1.1";
  // The four INITSTMT cases vary the form (leading spaces, a leading comment, a second statement,
  // a session variable) and all expect the same text, so the check must see through each.
  const RefusalCase cases[] = {
      // Refused before any traffic: nothing listens on port 1.
      {"INITSTMT setting names", ServerKind::standard, "",
       {"INITSTMT=  set names gbk", "SERVER=127.0.0.1", "PORT=1"}, "HY000", 0, kSetNames},
      {"INITSTMT after a comment", ServerKind::standard, "",
       {"INITSTMT=/*x*/SET NAMES gbk", "SERVER=127.0.0.1", "PORT=1"}, "HY000", 0, kSetNames},
      {"INITSTMT with a second statement", ServerKind::standard, "",
       {"INITSTMT=SELECT 1; SET CHARACTER SET gbk", "SERVER=127.0.0.1", "PORT=1"}, "HY000", 0,
       kSetNames},
      {"INITSTMT setting the client character set", ServerKind::standard, "",
       {"INITSTMT=SET @@session.character_set_client = gbk", "SERVER=127.0.0.1", "PORT=1"},
       "HY000", 0, kSetNames},
      {"version 7.1.0", ServerKind::standard, "7.1.0", {}, "08001", 0, kVersion},
      {"version 7.0.99", ServerKind::standard, "7.0.99", {}, "08001", 0, kVersion},
      {"a named pipe", ServerKind::standard, "", {"NAMED_PIPE=1"}, "HY000", 2047, "protocol"},
      {"a wrong password", ServerKind::password, "", {"UID=alice", "PWD=wrong"}, "HY000", 1045,
       "alice"},
      // Nothing listens on 127.0.0.3 and 127.0.0.5.
      {"several servers in order, none answering", ServerKind::standard, "",
       {"IP_ROUTE=1", "SERVER=127.0.0.3;127.0.0.5"}, "HY000", 2003,
       ") 127.0.0.5(errno:2003,message:"},
      {"a balanced cluster without its id", ServerKind::standard, "", {"CONNECTION_BALANCE=1"},
       "HY000", 1, "Corvix ID is null"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TestServer &server = nvtest::session_server(c.server, c.version);
    std::vector<std::string> lines = server_lines(server, transport());
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());  // later lines win
    // The section is written empty at the next line, so every key of the case reaches the driver
    // only through the connection string.
    const std::string dsn = fresh_dsn();
    nvtest::write_data_source(dsn, {});
    // The keys go into the connection string, where they win over the
    // data source.
    std::string string = "DSN=" + dsn;
    for (const std::string &line : lines) {
      const bool braced = line.find(';') != std::string::npos;
      const size_t eq = line.find('=');
      // substr(0, eq + 1) keeps the '=' with the key, so only the value sits inside the braces.
      string += ";" + (braced ? line.substr(0, eq + 1) + "{" + line.substr(eq + 1) + "}" : line);
    }
    size_t mark = server.statements().size();
    DmConnection h;
    EXPECT_EQ(nvtest::driver_connect(form(), h.dbc, string, SQL_DRIVER_NOPROMPT).rc, SQL_ERROR);
    nvtest::Diag d = nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, c.state);
    // A non-zero native code marks a message that includes client text which the test does not
    // fix, so only a part of it is searched for.
    if (c.native) {
      EXPECT_EQ(d.native, c.native);
      EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    } else {
      EXPECT_EQ(d.message, std::string(kPrefix) + c.message);
    }
    // Every refusal, the version ones included, must leave the server without a single statement
    // from this connect.
    EXPECT_EQ(nvtest::statements_since(server, &mark), std::vector<std::string>{});
  }
}

TEST_P(Connecting, DisconnectsAndConnectsAgainOnOneHandle) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  // Two sections for the same server; the refused one differs only by an INITSTMT that sets names.
  const std::string good = fresh_dsn(), refused = fresh_dsn();
  nvtest::write_data_source(good, server_lines(server, transport()));
  std::vector<std::string> bad = server_lines(server, transport());
  bad.push_back("INITSTMT=SET NAMES gbk");
  nvtest::write_data_source(refused, bad);
  size_t mark = server.statements().size();
  DmConnection h;
  // Each round begins with a refused connect, showing that a failed attempt leaves the handle
  // usable for the next connect.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(nvtest::connect_dsn(form(), h.dbc, refused), SQL_ERROR);
    EXPECT_EQ(nvtest::connect_dsn(form(), h.dbc, good), SQL_SUCCESS);
    // Connected: a second connect is refused and changes nothing.
    EXPECT_EQ(nvtest::connect_dsn(form(), h.dbc, good), SQL_ERROR);
    // 08002 is the state for a connection handle already in use; the refused second connect must
    // add no statements to the server.
    EXPECT_EQ(nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc).state, "08002");
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(nvtest::driver_connect(form(), h.dbc, "DSN=" + good, SQL_DRIVER_NOPROMPT).rc,
              SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  }
  std::vector<std::string> expected;
  // Each of the three rounds connects twice successfully (SQLConnect, then SQLDriverConnect), so
  // six copies of the session pair are expected back to back.
  for (int i = 0; i < 6; ++i) expected.insert(expected.end(), kSession.begin(), kSession.end());
  EXPECT_EQ(nvtest::statements_since(server, &mark), expected);
}

// A server that asks for an authentication method by name gets no
// library of its choice loaded into the application ("memusage" used to
// load glibc's libmemusage.so and run its initialisers).
TEST_P(Connecting, ASwitchRequestLoadsNoLibraryOfTheServersChoice) {
  // The server runs the given fault script, which answers the handshake with a request to switch
  // authentication to the plugin named "memusage".
  nvtest::TestServer server(nvtest::fault_script(
      "switch_to_memusage.json",
      R"([{"fault": "auth_switch", "plugin": "memusage"}])"));
  // ASSERT ends the test here if the scripted server could not start, since the remaining checks
  // would only report connection errors.
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string dsn = fresh_dsn();
  nvtest::write_data_source(dsn, server_lines(server, transport()));
  DmConnection h;
  EXPECT_EQ(nvtest::connect_dsn(form(), h.dbc, dsn), SQL_ERROR);
  const nvtest::Diag d = nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.native, 2059);
  EXPECT_NE(d.message.find("'memusage' cannot be loaded: the application has not loaded it"),
            std::string::npos)
      << d.message;
  // With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process, so
  // nullptr shows the connect did not load it.
  EXPECT_EQ(dlopen("libmemusage.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

// A key line another tool wrote in latin1 ahead of the others used to drop
// every later key of the data source (here its server and port).
TEST_P(Connecting, AKeyNameThatIsNotUtf8LosesNoLaterKey) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  const std::string dsn = fresh_dsn();
  // The non-UTF-8 key line is placed first so that every line from server_lines follows it; a
  // success and the session statements show those later keys were read.
  std::vector<std::string> lines = {"Beschreibung\xE4=test"};
  const std::vector<std::string> reach = server_lines(server, transport());
  lines.insert(lines.end(), reach.begin(), reach.end());
  nvtest::write_data_source(dsn, lines);
  size_t mark = server.statements().size();
  DmConnection h;
  EXPECT_EQ(nvtest::connect_dsn(form(), h.dbc, dsn), SQL_SUCCESS)
      << nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc).message;
  EXPECT_EQ(nvtest::statements_since(server, &mark), kSession);
  // The return value is not checked; the disconnect only releases the connection before the handle
  // goes away.
  SQLDisconnect(h.dbc);
}

// A value of ours that the connect uses and that is not UTF-8 is no
// connect, and the error says which value it is (not that memory ran
// out); a description, which no connect uses, may hold such text (a
// latin1 file of an older tool) and the source connects.
TEST_P(Connecting, AValueThatIsNotUtf8IsReportedAsSuch) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  const struct {
    const char *line;
    // The key expected in the error text; the cases with nullptr must connect.
    const char *refused_key;  // null: the source connects
  } cases[] = {
      {"PWD=caf\xE9", "PWD"},
      {"Description=B\xFC" "cher", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string dsn = fresh_dsn();
    std::vector<std::string> lines = server_lines(server, transport());
    lines.push_back(c.line);
    nvtest::write_data_source(dsn, lines);
    DmConnection h;
    const SQLRETURN rc = nvtest::connect_dsn(form(), h.dbc, dsn);
    const nvtest::Diag d = nvtest::diag(form(), SQL_HANDLE_DBC, h.dbc);
    // The description case only needs the connect to succeed; its disconnect result is not
    // checked.
    if (c.refused_key == nullptr) {
      EXPECT_EQ(rc, SQL_SUCCESS) << d.message;
      SQLDisconnect(h.dbc);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(d.state, "HY000");
    // For the PWD case the text must contain "The value of PWD in section [nvconnect_N] is not
    // UTF-8", with the generated name.
    EXPECT_NE(d.message.find(std::string("The value of ") + c.refused_key + " in section [" +
                             dsn + "] is not UTF-8"),
              std::string::npos)
        << d.message;
  }
}

// Four instantiations, ANSI and wide each over TCP and the socket; a test name is the form's name
// followed by "Tcp" or "Socket".
INSTANTIATE_TEST_SUITE_P(
    FormsAndTransports, Connecting,
    testing::Combine(testing::Values(Form::ansi, Form::wide),
                     testing::Values(Transport::tcp, Transport::unix_socket)),
    [](const auto &param_info) {
      return std::string(nvtest::form_name(std::get<0>(param_info.param))) +
             (std::get<1>(param_info.param) == Transport::tcp ? "Tcp" : "Socket");
    });

// ---------------------------------------------------------------------------
// Prompting

constexpr const char *kNoSetupDriver = "Norvik ODBC 8.4 Test Driver without setup";
// Three more registrations of the same driver library: one with an empty setup library, one naming
// a path that does not exist, and one naming the broken setup library.
constexpr const char *kMissingSetupDriver = "Norvik ODBC 8.4 Test Driver, missing setup";
constexpr const char *kBrokenSetupDriver = "Norvik ODBC 8.4 Test Driver, broken setup";
constexpr const char *kMissingSetup = "/nonexistent/libnvtest_setup.so";

// The answer of the test setup library and a record of its calls.
class PromptScope {
 public:
  // A log left from an earlier case is removed first, so calls() sees only the calls made while
  // this scope lives.
  PromptScope(const std::string &dir, const std::string &answer) : log_(dir + "/prompts.log") {
    std::remove(log_.c_str());
    // The variables are process-wide, so only one scope may be live at a time; each loop iteration
    // creates and destroys its own.
    setenv("NVTEST_PROMPT_LOG", log_.c_str(), 1);
    // An empty answer unsets the variable instead of setting it to an empty value.
    if (answer.empty())
      unsetenv("NVTEST_PROMPT_ANSWER");
    else
      setenv("NVTEST_PROMPT_ANSWER", answer.c_str(), 1);
  }
  // Clears both variables and the log, so a later connect outside any scope runs without a
  // configured answer.
  ~PromptScope() {
    unsetenv("NVTEST_PROMPT_LOG");
    unsetenv("NVTEST_PROMPT_ANSWER");
    std::remove(log_.c_str());
  }
  // One line per call: completion mode, tab, input string.
  std::vector<std::string> calls() const {
    // If no prompt ran, the log does not exist, the stream fails at once and the result is empty,
    // which counts as zero prompts.
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string log_;
};

class Prompting : public testing::TestWithParam<Form> {
 protected:
  // Registers all four drivers once for the suite, before any case names one of them.
  static void SetUpTestSuite() {
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
    nvtest::register_driver(kNoSetupDriver, NV_DRIVER_LIBRARY, "");
    nvtest::register_driver(kMissingSetupDriver, NV_DRIVER_LIBRARY, kMissingSetup);
    nvtest::register_driver(kBrokenSetupDriver, NV_DRIVER_LIBRARY, NV_TEST_BROKEN_SETUP_LIBRARY);
  }
};

struct PromptCase {
  const char *what;
  // With a null driver the connection string starts from a data source, and which one is chosen
  // from the case's what text.
  const char *driver;  // null: a data source of the test driver
  const char *password;
  const char *extra;   // more keys of the connection string
  SQLUSMALLINT completion;
  const char *answer;  // of the setup library: "cancel", "good", "wrong", or text
  SQLRETURN rc;
  const char *state;   // null: no record
  const char *message; // part of the record's text
  // The number of lines the setup library must have logged, one per prompt.
  int prompts;
};

TEST_P(Prompting, FollowsTheCompletionMode) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::password);
  // The server is always reached over TCP, whatever the form; good and wrong differ only in the
  // password they end with.
  const std::string keys = nvtest::server_keys(server, Transport::tcp) + ";UID=alice;DATABASE=test";
  const std::string good = std::string("DRIVER={") + nvtest::kNorvikDriver + "};" + keys +
                           ";PWD=" + nvtest::kAlicePassword;
  const std::string wrong =
      std::string("DRIVER={") + nvtest::kNorvikDriver + "};" + keys + ";PWD=wrong";
  // Data sources naming the driver by its registration, by its library,
  // and by another path to the library, which no registration names.
  const std::string dsn = fresh_dsn(), dsn_by_library = fresh_dsn(), dsn_unregistered = fresh_dsn();
  const std::string library = NV_DRIVER_LIBRARY;
  // A "/." is inserted before the library's file name, so "/usr/lib/libx.so" becomes
  // "/usr/lib/./libx.so": the same file, but a string that no registration holds.
  const std::string other_path =
      library.substr(0, library.rfind('/')) + "/." + library.substr(library.rfind('/'));
  nvtest::write_data_source(dsn, server_lines(server, Transport::tcp, "alice"));
  nvtest::write_data_source(dsn_by_library, server_lines(server, Transport::tcp, "alice"), library);
  nvtest::write_data_source(dsn_unregistered, server_lines(server, Transport::tcp, "alice"),
                            other_path);
  const std::string unregistered_message =
      "Could not find driver '" + other_path + "' in system information.";
  const std::string missing_message =
      std::string("Could not load the setup library '") + kMissingSetup + "'.";
  // Where no prompt is expected the answer is still set (often "wrong"), so a prompt taken by
  // mistake would show up as a failed connect or an unexpected log line.
  const PromptCase cases[] = {
      {"NO_PROMPT wins over the prompt mode", nvtest::kNorvikDriver, nvtest::kAlicePassword,
       ";NO_PROMPT=1", SQL_DRIVER_PROMPT, "wrong", SQL_SUCCESS, nullptr, nullptr, 0},
      {"complete, connects", nvtest::kNorvikDriver, nvtest::kAlicePassword, "",
       SQL_DRIVER_COMPLETE, "wrong", SQL_SUCCESS, nullptr, nullptr, 0},
      {"complete, a wrong password prompts", nvtest::kNorvikDriver, "wrong", "",
       SQL_DRIVER_COMPLETE, "good", SQL_SUCCESS, nullptr, nullptr, 1},
      {"complete required, a wrong password prompts", nvtest::kNorvikDriver, "wrong", "",
       SQL_DRIVER_COMPLETE_REQUIRED, "good", SQL_SUCCESS, nullptr, nullptr, 1},
      {"complete, a data source naming its driver", nullptr, "wrong", "", SQL_DRIVER_COMPLETE,
       "good", SQL_SUCCESS, nullptr, nullptr, 1},
      {"complete, the user cancels", nvtest::kNorvikDriver, "wrong", "", SQL_DRIVER_COMPLETE,
       "cancel", SQL_NO_DATA, "HY000", "User cancelled.", 1},
      {"complete, the answer is wrong again", nvtest::kNorvikDriver, "wrong", "",
       SQL_DRIVER_COMPLETE, "wrong", SQL_ERROR, "HY000", "alice", 1},
      {"prompt asks at once", nvtest::kNorvikDriver, nvtest::kAlicePassword, "", SQL_DRIVER_PROMPT,
       "good", SQL_SUCCESS, nullptr, nullptr, 1},
      {"prompt, an answer that is no connection string", nvtest::kNorvikDriver,
       nvtest::kAlicePassword, "", SQL_DRIVER_PROMPT, "no pairs here", SQL_ERROR, "HY000",
       "Failed to parse the prompt output string.", 1},
      {"no prompt, a wrong password fails", nvtest::kNorvikDriver, "wrong", "",
       SQL_DRIVER_NOPROMPT, "good", SQL_ERROR, "HY000", "alice", 0},
      {"a driver without setup library", kNoSetupDriver, nvtest::kAlicePassword, "",
       SQL_DRIVER_PROMPT, "good", SQL_ERROR, "HY000",
       "Could not determine the file name of setup library.", 0},
      {"a missing setup library", kMissingSetupDriver, nvtest::kAlicePassword, "",
       SQL_DRIVER_PROMPT, "good", SQL_ERROR, "HY000", missing_message.c_str(), 0},
      {"a setup library without Driver_Prompt", kBrokenSetupDriver, nvtest::kAlicePassword, "",
       SQL_DRIVER_PROMPT, "good", SQL_ERROR, "HY000", "undefined symbol: Driver_Prompt", 0},
      {"a data source naming its driver by the library", nullptr, "wrong", "",
       SQL_DRIVER_COMPLETE, "good", SQL_SUCCESS, nullptr, nullptr, 1},
      {"a data source naming a library no driver registers", nullptr, nvtest::kAlicePassword, "",
       SQL_DRIVER_PROMPT, "good", SQL_ERROR, "IM003", unregistered_message.c_str(), 0},
  };
  // The driver gets a non-null window handle, the address of this int, because ODBC rules out
  // prompting when the handle is null.
  int window = 0;
  for (const PromptCase &c : cases) {
    SCOPED_TRACE(c.what);
    // "good" and "wrong" become whole connection strings for the answer; any other text, such as
    // "cancel" or "no pairs here", is passed unchanged.
    std::string answer = c.answer;
    if (answer == "good") answer = good;
    if (answer == "wrong") answer = wrong;
    PromptScope prompt(server.temp_dir(), answer);
    // The data source is chosen by matching the case's what text, so renaming those two cases
    // changes which source they connect through.
    const bool by_library = std::strstr(c.what, "by the library") != nullptr;
    std::string string = c.driver     ? std::string("DRIVER={") + c.driver + "};" + keys
                         : by_library ? "DSN=" + dsn_by_library
                         : std::strstr(c.what, "no driver registers") ? "DSN=" + dsn_unregistered
                                                                     : "DSN=" + dsn;
    // The password always comes after the driver keys or the DSN, followed by any extra keys, for
    // example "DSN=nvconnect_N;PWD=wrong".
    string += std::string(";PWD=") + c.password + c.extra;
    DmConnection h;
    nvtest::DriverConnectResult r = nvtest::driver_connect(
        GetParam(), h.dbc, string, c.completion, reinterpret_cast<SQLHWND>(&window), 1024);
    EXPECT_EQ(r.rc, c.rc);
    nvtest::Diag d = nvtest::diag(GetParam(), SQL_HANDLE_DBC, h.dbc);
    if (c.state) {
      EXPECT_EQ(d.state, c.state);
      EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    } else {
      // With no expected state the connect must have left no diagnostic record at all, not even a
      // warning.
      EXPECT_EQ(d.rc, SQL_NO_DATA) << d.message;
    }
    std::vector<std::string> calls = prompt.calls();
    // ASSERT ends the whole test at the first wrong count, so the cases after it are not run.
    ASSERT_EQ(static_cast<int>(calls.size()), c.prompts);
    if (c.prompts) {
      // The data source as an attribute string, then the driver.
      EXPECT_EQ(calls[0].substr(0, calls[0].find('\t')), std::to_string(c.completion));
      EXPECT_NE(calls[0].find(";PWD="), std::string::npos) << calls[0];
      EXPECT_NE(calls[0].find(c.password), std::string::npos) << calls[0];
      // The attribute string ends with the driver: its registered name, or the library path for
      // the data source that names its driver by library.
      const std::string tail =
          std::string(";DRIVER=") + (by_library ? NV_DRIVER_LIBRARY : nvtest::kNorvikDriver);
      EXPECT_EQ(calls[0].substr(calls[0].size() - tail.size()), tail) << calls[0];
    }
    if (r.rc == SQL_SUCCESS) {
      // The output string: what the user answered, else what the
      // application gave.
      EXPECT_EQ(r.out, c.prompts ? answer : string);
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    }
  }
}

// One instantiation per form; the test name is the form's name.
INSTANTIATE_TEST_SUITE_P(Forms, Prompting, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

// ---------------------------------------------------------------------------
// The output connection string

class OutputString : public testing::TestWithParam<Form> {
 protected:
  // Only the test driver is needed; the output string comes back from a plain SQLDriverConnect.
  static void SetUpTestSuite() { nvtest::register_test_driver(NV_DRIVER_LIBRARY); }
};

TEST_P(OutputString, IsCutExactlyWhenItDoesNotFit) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  const std::string dsn = fresh_dsn();
  nvtest::write_data_source(dsn, server_lines(server, Transport::tcp));
  // Ends in a character of two bytes in UTF-8.
  const std::string string = "DSN=" + dsn + ";DESCRIPTION=Zü";
  // The input minus its last character; in the ANSI form both bytes of the UTF-8 character go, so
  // no half of it may remain.
  const std::string cut = "DSN=" + dsn + ";DESCRIPTION=Z";
  // The string's length in the units of the form: bytes for ANSI, wide characters for the wide
  // form, where the final character is a single unit.
  const SQLSMALLINT length = static_cast<SQLSMALLINT>(
      GetParam() == Form::ansi ? string.size() : nvtest::to_wide(string).size());
  // room is the buffer size offered, terminator included; with_cell says whether a length cell is
  // passed at all.
  struct Case {
    SQLSMALLINT room;
    bool with_cell;
    SQLRETURN rc;
    std::string out;
  } cases[] = {
      {length, true, SQL_SUCCESS_WITH_INFO, cut},     {length, false, SQL_SUCCESS_WITH_INFO, cut},
      {static_cast<SQLSMALLINT>(length + 1), true, SQL_SUCCESS, string},
      {static_cast<SQLSMALLINT>(length + 1), false, SQL_SUCCESS, string},
      {static_cast<SQLSMALLINT>(length + 2), true, SQL_SUCCESS, string},
      {static_cast<SQLSMALLINT>(length + 2), false, SQL_SUCCESS, string},
      {1, true, SQL_SUCCESS_WITH_INFO, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.room << (c.with_cell ? " with" : " without")
                                    << " a length cell");
    DmConnection h;
    nvtest::DriverConnectResult r = nvtest::driver_connect(
        GetParam(), h.dbc, string, SQL_DRIVER_NOPROMPT, nullptr, c.room, c.with_cell);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
    // With a cell the full length is reported even when the text was cut; without one, r.length
    // must still hold -999, showing nothing was written there.
    EXPECT_EQ(r.length, c.with_cell ? length : -999);
    nvtest::Diag d = nvtest::diag(GetParam(), SQL_HANDLE_DBC, h.dbc);
    // 01004 is the state for string data truncated on the right.
    if (c.rc == SQL_SUCCESS_WITH_INFO)
      EXPECT_EQ(d.state, "01004");
    else
      EXPECT_EQ(d.rc, SQL_NO_DATA) << d.message;
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, OutputString, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

// ---------------------------------------------------------------------------
// The query log

std::string query_log_path() { return "/tmp/nvodbc_" + std::to_string(getpid()) + ".sql"; }

// A missing file yields an empty string, because the failed stream gives no characters to copy.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QueryLog : public testing::Test {
 protected:
  static void SetUpTestSuite() { nvtest::register_test_driver(NV_DRIVER_LIBRARY); }
  // The path depends only on the process id, so it is removed before and after each test; none
  // starts with a log or leaves one behind.
  void SetUp() override { unlink(query_log_path().c_str()); }
  void TearDown() override { unlink(query_log_path().c_str()); }
};

TEST_F(QueryLog, EachConnectionAppendsItsHeader) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::password);
  const std::string dsn = fresh_dsn();
  std::vector<std::string> lines = server_lines(server, Transport::tcp, "alice");
  lines.insert(lines.end(),
               {"LOG_QUERY=1", "LOG_LEVEL=2", std::string("PWD=") + nvtest::kAlicePassword});
  nvtest::write_data_source(dsn, lines);
  {
    // The two connections are open at the same time, one through each form, and the second adds a
    // description whose text must not reach the log.
    DmConnection first, second;
    ASSERT_EQ(nvtest::connect_dsn(Form::ansi, first.dbc, dsn), SQL_SUCCESS);
    ASSERT_EQ(nvtest::driver_connect(Form::wide, second.dbc, "DSN=" + dsn + ";DESCRIPTION=private",
                                     SQL_DRIVER_NOPROMPT)
                  .rc,
              SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(first.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(second.dbc), SQL_SUCCESS);
  }
  const std::string log = file_text(query_log_path());
  // One header: the driver's name and version, then a timestamp of six digits and a time whose
  // hour may be padded with a space.
  const std::regex header(
      "-- Query logging\n--\n--  Driver name: Norvik ODBC 8\\.3 Driver  Version: 08\\.4\\.0\\.0\n"
      "-- Timestamp: \\d{6} [ \\d]\\d:\\d\\d:\\d\\d\n\n");
  std::smatch m;
  // The first header may appear anywhere, but everything after it must be exactly one more header,
  // so the log holds precisely two, one per connection.
  ASSERT_TRUE(std::regex_search(log, m, header)) << log;
  const std::string rest = m.suffix();
  EXPECT_TRUE(std::regex_match(rest, header)) << log;
  // Nothing of the data source is written.
  for (const std::string &secret :
       {std::string(nvtest::kAlicePassword), dsn, std::string("private")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  struct stat st;
  ASSERT_EQ(stat(query_log_path().c_str(), &st), 0);
  // Only the owner may read or write the log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QueryLog, IsNotOpenedUnlessItIsAPrivateFileOfTheUser) {
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  const std::string dsn = fresh_dsn();
  std::vector<std::string> lines = server_lines(server, Transport::tcp);
  lines.push_back("LOG_QUERY=1");
  nvtest::write_data_source(dsn, lines);
  const std::string path = query_log_path();
  // A second file in the server's temporary directory; the cases point the log path at it or give
  // it a second name, and it must stay empty.
  const std::string target = server.temp_dir() + "/elsewhere.sql";
  struct Case {
    const char *what;
    void (*make)(const std::string &path, const std::string &target);
  } cases[] = {
      {"a symbolic link",
       [](const std::string &p, const std::string &t) {
         // An ASSERT inside these lambdas returns only from the lambda, so a failed setup is
         // reported but the case still runs.
         ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0);
       }},
      {"a file others may read",
       [](const std::string &p, const std::string &) {
         std::ofstream(p) << "";
         ASSERT_EQ(chmod(p.c_str(), 0644), 0);
       }},
      {"a file with a second name",
       [](const std::string &p, const std::string &t) {
         std::ofstream(p) << "";
         ASSERT_EQ(chmod(p.c_str(), 0600), 0);
         // link() fails when the new name already exists, so the target made at the top of the
         // loop is removed first.
         unlink(t.c_str());
         ASSERT_EQ(link(p.c_str(), t.c_str()), 0);
       }},
      {"a directory",
       [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Recreated empty for each case, so the symbolic link has a file to resolve to and the later
    // check starts from nothing.
    std::ofstream(target) << "";
    c.make(path, target);
    {
      DmConnection h;
      // Whatever the path holds, the connect must still succeed; refusing the log must not refuse
      // the connection.
      EXPECT_EQ(nvtest::connect_dsn(Form::ansi, h.dbc, dsn), SQL_SUCCESS);
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    }
    EXPECT_EQ(file_text(target), "");
    struct stat st;
    // Only a regular file is checked for size; a link, a directory or a missing path has nothing
    // the connect may have written to.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ(st.st_size, 0);
    }
    // Both removals are tried because the path may be a file, a link or a directory; the one that
    // does not fit fails with no effect.
    unlink(path.c_str());
    rmdir(path.c_str());
    unlink(target.c_str());
  }
}

// ---------------------------------------------------------------------------
// Data sources of several servers

// A data source of the system information naming a closed node before the
// server: in order, and balanced, where the second connect's node fails
// over to the server; each disconnect lets go of the cluster's thread.
TEST(SeveralServers, ConnectPastAClosedNodeInOrderAndBalanced) {
  // A plain TEST has no suite setup, so the driver is registered here.
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  size_t mark = server.statements().size();
  // The first setting connects through the servers in order; the second is balanced, with a
  // cluster id and a check interval of 1.
  const std::vector<std::string> extras[] = {
      {"IP_ROUTE=1"}, {"CONNECTION_BALANCE=1", "CORVIX_ID=dm_cluster", "CHECK_INTERVAL=1"}};
  for (const std::vector<std::string> &extra : extras) {
    SCOPED_TRACE(extra.front());
    std::vector<std::string> lines = server_lines(server, Transport::tcp);
    lines.push_back("SERVER=127.0.0.3;127.0.0.1");
    lines.insert(lines.end(), extra.begin(), extra.end());
    const std::string dsn = fresh_dsn();
    nvtest::write_data_source(dsn, lines);
    // The same mark is passed on every round and each round expects one session pair, so a
    // statement arriving twice or from the closed node would fail it.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      DmConnection h;
      ASSERT_EQ(nvtest::connect_dsn(Form::ansi, h.dbc, dsn), SQL_SUCCESS)
          << nvtest::diag(Form::ansi, SQL_HANDLE_DBC, h.dbc).message;
      EXPECT_EQ(nvtest::statements_since(server, &mark), kSession);
      EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    }
  }
}

// ---------------------------------------------------------------------------
// The functions the driver manager keeps

TEST(AfterAConnect, TheDriverManagerKeepsEveryFunctionTheDriverExports) {
  // A plain TEST, so the driver is registered before the data source that uses it is written.
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::TestServer &server = nvtest::session_server(ServerKind::standard);
  const std::string dsn = fresh_dsn();
  nvtest::write_data_source(dsn, server_lines(server, Transport::tcp));
  DmConnection h;
  ASSERT_EQ(nvtest::connect_dsn(Form::ansi, h.dbc, dsn), SQL_SUCCESS);
  // A bitmap with one bit per ODBC 3 function id; SQL_API_ODBC3_ALL_FUNCTIONS fills it in a single
  // call.
  SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_EQ(SQLGetFunctions(h.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
  // Each function the list names must have its bit set; a failing check prints that function's
  // name.
  for (const nvtest::ExportedFunction &f : nvtest::kExportedFunctions)
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, f.id)) << f.name;
  EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

}  // namespace
