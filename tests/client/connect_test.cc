// Connecting to the test server: logins over TCP, the UNIX socket and TLS,
// the choice of transport, database selection, init statements, the
// character set, reconnecting in place, changing the user, the switch to
// a plugin library, the multi-host loop, every address of a host name and
// the server's scripted faults.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"
#include "tests/client/connect_client.h"
#include "tests/client/net_fixture.h"
#include "tests/common/test_server.h"

/* Host names this program resolves itself, each to its numeric addresses in
   order; every other name is resolved by the C library.  The client library
   is linked into the program, so its connects ask this getaddrinfo. */
static std::map<std::string, std::vector<std::string>> test_names;

// Replaces the C library's getaddrinfo for the whole program. Names listed in test_names resolve
// to their addresses in order. Any other name, a null node included, goes to the next definition,
// which dlsym(RTLD_NEXT) finds.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result) {
  using resolver = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
  // Looked up once, on first use, as the next getaddrinfo after this one in the search order.
  static const auto real = reinterpret_cast<resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const auto found = node != nullptr ? test_names.find(node) : test_names.end();
  if (found == test_names.end()) return real(node, service, hints, result);
  // Each listed address is resolved as a numeric host with the caller's other hints, so a test
  // name never leads to a real lookup.
  addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  // The C library frees a list node by node, so lists may be chained.
  addrinfo *head = nullptr;
  addrinfo **tail = &head;
  for (const std::string &address : found->second) {
    const int r = real(address.c_str(), service, &numeric, tail);
    // A failing address ends the call. What was built so far is freed and that lookup's error is
    // returned, so the caller never sees a partial list.
    if (r != 0) {
      if (head != nullptr) freeaddrinfo(head);
      return r;
    }
    while (*tail != nullptr) tail = &(*tail)->ai_next;
  }
  *result = head;
  return 0;
}

namespace {

using nvtest::TestServer;
using nvtest::TestServerOptions;

// Set by SetUpTestSuite to a fresh directory under /tmp, and removed with all its files by
// TearDownTestSuite.
std::string scratch;  // users files, scripts, certificates

// Writes a file in the scratch directory and returns what TestServer::write_file returns, which
// the callers use as the file's path.
std::string file(const std::string &name, const std::string &content) {
  return TestServer::write_file(scratch, name, content);
}

// Runs a shell command with all its output discarded. It returns true only when the shell reports
// exit status 0.
bool run(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string path(const std::string &name) { return scratch + "/" + name; }

/* A key and a certificate for `names` (subjectAltName), signed by `ca`. */
bool make_certificate(const std::string &name, const char *names, const std::string &ca) {
  // Three openssl steps: an EC key, a request with the name as subject, and a certificate signed
  // with the authority's key carrying the subjectAltName from the .ext file. The && chain stops at
  // the first step that fails.
  const std::string key = path(name + ".key");
  const std::string ext = file(name + ".ext", std::string("subjectAltName=") + names + "\n");
  return run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + key) &&
         run("openssl req -new -key " + key + " -subj /CN=" + name + " -out " +
             path(name + ".csr")) &&
         run("openssl x509 -req -in " + path(name + ".csr") + " -CA " + path(ca + ".pem") +
             " -CAkey " + path(ca + ".key") + " -CAcreateserial -days 2 -extfile " + ext +
             " -out " + path(name + ".pem"));
}

// Makes a self-signed authority whose key and certificate, named after ca, are the files that
// make_certificate signs with.
bool make_authority(const std::string &ca) {
  return run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " +
             path(ca + ".key")) &&
         run("openssl req -x509 -key " + path(ca + ".key") + " -subj /CN=" + ca +
             " -days 2 -out " + path(ca + ".pem"));
}

/* Users: root without a password, alice with both hashes, olduser with the
   old hash only (the server switches it to the old answer), and one user
   per test plugin library that the server switches to that plugin. */
const char *const kPluginUsers[][2] = {
    {"clear", "nvtest_plugin"},     {"misnamed", "nvtest_misnamed"},
    {"wrongtype", "nvtest_wrongtype"}, {"badinit", "nvtest_badinit"},
    {"newiface", "nvtest_newiface"}, {"empty", "nvtest_empty"},
    {"absent", "nvtest_absent"},
};

// Builds the users file in the order root, alice, olduser, then one line per plugin user. Each
// plugin user has the password "example" and a plugin= field naming its library.
std::string users_file() {
  std::string users = "root\n" + TestServer::user_line("alice", "example") + "\n";
  std::string old = TestServer::user_line("olduser", "example");
  // The old-hash-only user is an ordinary line with its " native=" field cut out. The erase runs
  // from that field's leading space up to, but not including, the next space, or to the end of the
  // line when no space follows.
  const size_t native = old.find(" native=");
  old.erase(native, old.find(' ', native + 1) - native);
  users += old + "\n";
  for (const auto &u : kPluginUsers)
    users += TestServer::user_line(u[0], "example") + " plugin=" + u[1] + "\n";
  return file("users", users);
}

// Builds options for a server that reads the shared users file; extra arguments such as a fault
// script are passed on as given.
TestServerOptions with_users(std::vector<std::string> extra = {}) {
  TestServerOptions o;
  o.users_file = path("users");
  o.extra_args = std::move(extra);
  return o;
}

std::string script(const std::string &name, const std::string &rules) {
  return file(name, rules);
}

class ConnectToServer : public testing::Test {
 protected:
  // The users file must exist before the shared server starts, since the server is given its path.
  // A server that fails to start ends the suite setup with its error.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/nv_connect_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
    users_file();
    server_ = new TestServer(with_users());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }
  // Also called in the plugin child below. It deletes the server before removing the directory
  // that holds the server's files.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    run("rm -rf " + scratch);
  }
  static const TestServer &server() { return *server_; }
  static bool tcp(Client &c, const char *user, const char *password, const char *db = nullptr,
                  uint64_t flags = 0) {
    return c.connect("127.0.0.1", static_cast<unsigned>(server().port()), nullptr, user,
                     password, db, flags);
  }
  static bool local(Client &c, const char *user, const char *password, const char *db = nullptr) {
    return c.connect(nullptr, 0, server().socket_path().c_str(), user, password, db);
  }
  static TestServer *server_;
};

TestServer *ConnectToServer::server_ = nullptr;

TEST_F(ConnectToServer, LoginsOverTcpAndTheUnixSocket) {
  const struct {
    const char *user;
    const char *password;
    bool allow_old;
    unsigned int error;
    const char *sqlstate;
  } cases[] = {
      {"root", "", false, 0, "00000"},
      {"alice", "example", false, 0, "00000"},
      {"alice", "wrong", false, 1045, "28000"},
      {"nobody", "example", false, 1045, "28000"},
      // The server asks for the old answer: given only when allowed.
      {"olduser", "example", true, 0, "00000"},
      {"olduser", "example", false, CR_SECURE_AUTH, "HY000"},
      {"olduser", "wrong", true, 1045, "28000"},
  };
  // Every login case runs twice, over TCP and over the socket, each time with a fresh Client. The
  // outcome, error number and SQLSTATE must agree for both transports.
  for (bool over_tcp : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(over_tcp ? "tcp " : "socket ") + c.user + "/" + c.password);
      Client client;
      if (c.allow_old) client.allow_old_scheme();
      const bool ok = over_tcp ? tcp(client, c.user, c.password) : local(client, c.user, c.password);
      EXPECT_EQ(client.error(), c.error) << client.message();
      EXPECT_STREQ(norvik_sqlstate(&client.handle), c.sqlstate);
      EXPECT_EQ(ok, c.error == 0);
      // The remaining checks only mean something on a connected handle.
      if (!ok) continue;
      EXPECT_STREQ(client.handle.host_info,
                   over_tcp ? "127.0.0.1 via TCP/IP" : "Localhost via UNIX socket");
      EXPECT_STREQ(client.handle.user, c.user);
      EXPECT_GT(client.handle.thread_id, 0u);
      EXPECT_GE(norvik_get_server_version(&client.handle), 80000u);
    }
  }
}

TEST_F(ConnectToServer, TransportFollowsHostAndProtocol) {
  // An option file naming a protocol the library does not know. The last case reads it and must
  // fail with CR_WRONG_PROTOCOL.
  const std::string options = file("protocol.cnf", "[client]\nprotocol=carrier-pigeon\n");
  const struct {
    const char *name;
    const char *host;
    uint32_t protocol;
    bool named_pipe;
    const char *option_file;
    unsigned int error;
    const char *host_info;
  } cases[] = {
      {"no host", nullptr, NORVIK_PROTOCOL_DEFAULT, false, nullptr, 0,
       "Localhost via UNIX socket"},
      {"localhost", "localhost", NORVIK_PROTOCOL_DEFAULT, false, nullptr, 0,
       "Localhost via UNIX socket"},
      {"an address", "127.0.0.1", NORVIK_PROTOCOL_DEFAULT, false, nullptr, 0,
       "127.0.0.1 via TCP/IP"},
      {"localhost over TCP", "localhost", NORVIK_PROTOCOL_TCP, false, nullptr, 0,
       "localhost via TCP/IP"},
      {"the socket for an address", "127.0.0.1", NORVIK_PROTOCOL_SOCKET, false, nullptr,
       CR_WRONG_PROTOCOL, nullptr},
      {"named pipe", "localhost", NORVIK_PROTOCOL_DEFAULT, true, nullptr, CR_WRONG_PROTOCOL,
       nullptr},
      {"unknown protocol in an option file", "127.0.0.1", NORVIK_PROTOCOL_DEFAULT, false,
       options.c_str(), CR_WRONG_PROTOCOL, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    // Each case sets the protocol, the default included, before connect. Both the TCP port and the
    // socket path are given, so the host and protocol alone pick the transport, and host_info
    // shows which one was used.
    norvik_options(&client.handle, NORVIK_OPT_PROTOCOL, &c.protocol);
    if (c.named_pipe) norvik_options(&client.handle, NORVIK_OPT_NAMED_PIPE, nullptr);
    if (c.option_file) norvik_options(&client.handle, NORVIK_READ_DEFAULT_FILE, c.option_file);
    const bool ok = client.connect(c.host, static_cast<unsigned>(server().port()),
                                   server().socket_path().c_str(), "root", "");
    EXPECT_EQ(client.error(), c.error) << client.message();
    if (ok) {
      EXPECT_STREQ(client.handle.host_info, c.host_info);
    }
  }
}

TEST_F(ConnectToServer, PasswordFromTheEnvironmentOnlyWhenNoneIsGiven) {
  // NORVIK_PWD supplies alice's password only to the connect given a null password; an empty
  // string counts as a password and is refused. The variable is removed afterwards so later tests
  // do not see it.
  setenv("NORVIK_PWD", "example", 1);
  Client taken, empty;
  EXPECT_TRUE(tcp(taken, "alice", nullptr)) << taken.message();
  EXPECT_FALSE(tcp(empty, "alice", ""));
  EXPECT_EQ(empty.error(), 1045u);
  unsetenv("NORVIK_PWD");
}

TEST_F(ConnectToServer, AlreadyConnectedHandleIsRefused) {
  Client client;
  ASSERT_TRUE(tcp(client, "root", ""));
  const uint64_t thread = client.handle.thread_id;
  // A second connect on a live handle fails with CR_ALREADY_CONNECTED. The next checks show the
  // first connection kept its thread id and still takes commands.
  EXPECT_FALSE(tcp(client, "root", ""));
  EXPECT_EQ(client.error(), CR_ALREADY_CONNECTED);
  // The connection in use is left alone.
  EXPECT_EQ(client.handle.thread_id, thread);
  EXPECT_EQ(norvik_set_character_set(&client.handle, "utf8"), 0);
}

TEST_F(ConnectToServer, DatabaseChosenAtLogin) {
  Client known, unknown;
  ASSERT_TRUE(tcp(known, "root", "", "test")) << known.message();
  EXPECT_STREQ(known.handle.db, "test");
  // An unknown database fails the whole login with the server's error and SQLSTATE 42000, instead
  // of leaving a connection without a database.
  EXPECT_FALSE(tcp(unknown, "root", "", "nosuch"));
  EXPECT_EQ(unknown.error(), 1049u);
  EXPECT_STREQ(norvik_sqlstate(&unknown.handle), "42000");
}

TEST_F(ConnectToServer, InitStatementsRunInOrder) {
  Client client;
  // Each NORVIK_INIT_COMMAND adds one statement. They run after login in the order given, which
  // the server's statement log for this thread id confirms.
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SET @a = 1");
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SELECT @a, 2");
  ASSERT_TRUE(tcp(client, "root", "")) << client.message();
  std::vector<std::string> texts;
  for (const auto &s : server().statements(static_cast<int>(client.handle.thread_id)))
    texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"SET @a = 1", "SELECT @a, 2"}));
  // Both answers were read whole: the connection takes the next command.
  EXPECT_EQ(norvik_set_character_set(&client.handle, "latin1"), 0);

  Client failing;
  norvik_options(&failing.handle, NORVIK_INIT_COMMAND, "SELEKT 1");
  // A failing init statement fails the connect, and the handle is left without a transport
  // (net.vio is null).
  EXPECT_FALSE(tcp(failing, "root", ""));
  EXPECT_NE(failing.error(), 0u);
  EXPECT_EQ(failing.handle.net.vio, nullptr);
}

TEST_F(ConnectToServer, CharacterSetByName) {
  Client client;
  ASSERT_TRUE(tcp(client, "root", ""));
  EXPECT_STREQ(client.handle.charset->name, "utf8_general_ci");
  EXPECT_EQ(norvik_set_character_set(&client.handle, "latin1"), 0);
  EXPECT_STREQ(client.handle.charset->csname, "latin1");
  const auto statements = server().statements(static_cast<int>(client.handle.thread_id));
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back().text, "SET NAMES latin1");
  // The second name is 32 characters long. Both names fail with CR_CANT_READ_CHARSET and a message
  // that starts with the fixed text and the name, and the handle keeps latin1.
  for (const char *bad : {"nosuch", "a_name_of_thirty_two_characters_"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(norvik_set_character_set(&client.handle, bad), static_cast<int>(CR_CANT_READ_CHARSET));
    EXPECT_EQ(std::string(client.message()).rfind(std::string("Can't initialize character set ") + bad, 0), 0u)
        << client.message();
    EXPECT_STREQ(client.handle.charset->csname, "latin1");
  }
}

// The names with further assignments in one SET: the handle takes the
// character set only when the server took the whole statement.
TEST_F(ConnectToServer, CharacterSetWithFurtherAssignments) {
  Client client;
  ASSERT_TRUE(tcp(client, "root", ""));
  struct Case {
    const char *name, *assignments;
    unsigned int error;
    const char *sent, *charset;  // the statement, the handle's character set after it
  } cases[] = {
      {"latin1", "character_set_results = NULL, SQL_AUTO_IS_NULL = 0", 0,
       "SET NAMES latin1, character_set_results = NULL, SQL_AUTO_IS_NULL = 0", "latin1"},
      {"utf8mb4", "character_set_results = NULL, nosuch = 0", 1193,
       "SET NAMES utf8mb4, character_set_results = NULL, nosuch = 0", "latin1"},
      {"utf8", "", 0, "SET NAMES utf8", "utf8"},
      {"latin1", nullptr, 0, "SET NAMES latin1", "latin1"},
  };
  // The rows run in order on one connection, so a failed row must leave the latin1 set by the row
  // before it. A null assignments text and an empty one both send a plain SET NAMES.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(norvik_set_character_set_with(&client.handle, c.name, c.assignments),
              static_cast<int>(c.error));
    if (c.error) {
      EXPECT_NE(std::string(client.message()).find("'nosuch'"), std::string::npos);
    }
    const auto statements = server().statements(static_cast<int>(client.handle.thread_id));
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.back().text, c.sent);
    EXPECT_STREQ(client.handle.charset->csname, c.charset);
  }
}

TEST_F(ConnectToServer, ChangeOfUser) {
  Client client;
  ASSERT_TRUE(tcp(client, "root", ""));
  // A successful change of user switches user and database on the same connection, which still
  // takes commands afterwards. A refused change returns 1 with the refusal error and leaves the
  // user as it was.
  EXPECT_EQ(norvik_change_user(&client.handle, "alice", "example", "test"), 0)
      << client.message();
  EXPECT_STREQ(client.handle.user, "alice");
  EXPECT_STREQ(client.handle.db, "test");
  EXPECT_EQ(norvik_set_character_set(&client.handle, "latin1"), 0);
  EXPECT_EQ(norvik_change_user(&client.handle, "alice", "wrong", nullptr), 1);
  EXPECT_EQ(client.error(), 1045u);
  EXPECT_STREQ(client.handle.user, "alice");
}

TEST_F(ConnectToServer, ReconnectReplacesTheConnectionInPlace) {
  Client client;
  // Reconnect is turned on so that norvik_reconnect may replace the connection at all; the next
  // test shows it refusing when off.
  const uint8_t on = 1;
  norvik_options(&client.handle, NORVIK_OPT_RECONNECT, &on);
  ASSERT_TRUE(tcp(client, "alice", "example", "test"));
  NorvikHandle *const address = &client.handle;
  const uint64_t first = client.handle.thread_id;
  ASSERT_EQ(norvik_set_character_set(&client.handle, "latin1"), 0);

  // Two statements are linked into the handle's list by hand, one only initialised and one
  // prepared, each with list.data pointing back at itself. They stand for statements that belonged
  // to the lost connection.
  NorvikStmt waiting{}, prepared{};
  waiting.state = NORVIK_STMT_INIT_DONE;
  prepared.state = NORVIK_STMT_PREPARE_DONE;
  for (NorvikStmt *stmt : {&waiting, &prepared}) {
    stmt->handle = address;
    stmt->list.data = stmt;
    client.handle.stmts = list_add(client.handle.stmts, &stmt->list);
  }
  // Shutting the socket down both ways makes the old connection unusable while the handle still
  // holds it, which is the state norvik_reconnect must recover from.
  shutdown(client.handle.net.vio->sd, SHUT_RDWR);  // the connection is lost

  // After the reconnect the handle is the same object with a new thread id and the old user,
  // database and character set. The character set is sent again with SET NAMES, and affected_rows
  // is reset to all ones.
  ASSERT_EQ(norvik_reconnect(&client.handle), 0) << client.message();
  EXPECT_NE(client.handle.thread_id, first);
  EXPECT_STREQ(client.handle.db, "test");
  EXPECT_STREQ(client.handle.user, "alice");
  EXPECT_STREQ(client.handle.charset->csname, "latin1");
  EXPECT_EQ(client.handle.reconnect, 1);
  EXPECT_EQ(client.handle.affected_rows, ~uint64_t{0});
  const auto statements = server().statements(static_cast<int>(client.handle.thread_id));
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back().text, "SET NAMES latin1");
  // The statement not yet prepared moved with the connection; the other
  // one died with the old connection.
  EXPECT_EQ(client.handle.stmts, &waiting.list);
  EXPECT_EQ(waiting.handle, address);
  EXPECT_EQ(prepared.handle, nullptr);
  EXPECT_EQ(prepared.last_errno, CR_SERVER_LOST);
  EXPECT_EQ(norvik_set_character_set(&client.handle, "utf8"), 0);

  // Closing the handle detaches the statement still on its list and gives it CR_STMT_CLOSED with
  // that text, so the statement no longer points at the closed handle.
  norvik_close(&client.handle);
  EXPECT_EQ(waiting.handle, nullptr);
  EXPECT_EQ(waiting.last_errno, CR_STMT_CLOSED);
  EXPECT_STREQ(waiting.last_error,
               "Statement closed indirectly because of a preceeding norvik_close() call");
}

TEST_F(ConnectToServer, ReconnectOnlyWhenAllowedAndOutsideATransaction) {
  // Two refusals: reconnect switched off, and reconnect on with SERVER_STATUS_IN_TRANS set on the
  // handle by hand. Both must return 1 with CR_SERVER_GONE_ERROR, clear the flag and keep the old
  // thread id.
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "reconnect off");
    Client client;
    const uint8_t on = in_transaction ? 1 : 0;
    norvik_options(&client.handle, NORVIK_OPT_RECONNECT, &on);
    ASSERT_TRUE(tcp(client, "root", ""));
    if (in_transaction) client.handle.server_status |= SERVER_STATUS_IN_TRANS;
    const uint64_t thread = client.handle.thread_id;
    EXPECT_EQ(norvik_reconnect(&client.handle), 1);
    EXPECT_EQ(client.error(), CR_SERVER_GONE_ERROR);
    EXPECT_EQ(client.handle.server_status & SERVER_STATUS_IN_TRANS, 0u);
    EXPECT_EQ(client.handle.thread_id, thread);
  }
}

TEST_F(ConnectToServer, ScriptedFaultsOfTheGreeting) {
  // One rule per connection, in the order the cases connect.
  TestServer faulty(with_users(
      {"--script", script("greeting.json",
                          R"([{"fault": "short_greeting", "length": 6, "connection": 1},
                              {"fault": "stall_greeting", "seconds": 3, "connection": 2},
                              {"fault": "close_after", "packets": 1, "connection": 3},
                              {"fault": "no_second_challenge", "connection": 4},
                              {"fault": "no_second_challenge", "connection": 5},
                              {"fault": "capabilities", "value": 41477, "connection": 6}])")}));
  // The faulty server numbers its connections. A row that made no connection, or two, would shift
  // every later row onto the wrong rule.
  ASSERT_TRUE(faulty.ok()) << faulty.error();
  const struct {
    const char *name;
    uint32_t connect_timeout;
    bool allow_old;
    const char *db;
    unsigned int error;
    const char *message;
  } cases[] = {
      {"greeting cut short", 0, false, nullptr, CR_MALFORMED_PACKET, "Malformed packet"},
      // The limited connect waits for the server's first bytes.
      {"greeting too late", 1, false, nullptr, CR_CONN_HOST_ERROR,
       "Can't connect to Norvik server on '127.0.0.1' (4)"},
      {"closed after the greeting", 0, false, nullptr, CR_SERVER_LOST, nullptr},
      {"no second challenge part, old scheme refused", 0, false, nullptr, CR_SECURE_AUTH,
       nullptr},
      {"no second challenge part, challenge sent later", 0, true, nullptr, 0, nullptr},
      {"database selected after the login", 0, false, "test", 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    if (c.allow_old) client.allow_old_scheme();
    // A limit of 0 leaves the connect unlimited. The row with a 1 second limit meets a greeting
    // stalled for 3 seconds.
    norvik_options(&client.handle, NORVIK_OPT_CONNECT_TIMEOUT, &c.connect_timeout);
    const bool ok = client.connect("127.0.0.1", static_cast<unsigned>(faulty.port()), nullptr,
                                   "alice", "example", c.db);
    EXPECT_EQ(client.error(), c.error) << client.message();
    if (c.message != nullptr) {
      EXPECT_STREQ(client.message(), c.message);
    }
    // The last row passes a database, and the handle must still name it once the connect succeeds.
    if (ok && c.db != nullptr) {
      EXPECT_STREQ(client.handle.db, c.db);
    }
    EXPECT_EQ(ok, c.error == 0);
  }
}

/* ------------------------------------------------------------------------
   TLS
   ------------------------------------------------------------------------ */

class TlsConnect : public ConnectToServer {
 protected:
  static void SetUpTestSuite() {
    ConnectToServer::SetUpTestSuite();
    ASSERT_TRUE(make_authority("ca") && make_authority("stranger"));
    ASSERT_TRUE(make_certificate("server", "DNS:localhost,IP:127.0.0.1", "ca"));
    ASSERT_TRUE(make_certificate("misnamed", "DNS:wrong.example", "ca"));
  }
  // Options for a server using the named certificate and key from the scratch directory, with the
  // shared users file.
  static TestServerOptions tls(const std::string &name) {
    TestServerOptions o = with_users();
    o.tls_cert = path(name + ".pem");
    o.tls_key = path(name + ".key");
    return o;
  }
};

TEST_F(TlsConnect, HandshakeAndTheServerCertificateCheck) {
  TestServer good(tls("server")), misnamed(tls("misnamed"));
  ASSERT_TRUE(good.ok() && misnamed.ok()) << good.error() << misnamed.error();
  const std::string ca = path("ca.pem"), stranger = path("stranger.pem");
  const struct {
    const char *name;
    const TestServer *server;
    bool over_tcp;
    const char *ca;
    bool verify;
    unsigned int error;
  } cases[] = {
      {"checked certificate over TCP", &good, true, ca.c_str(), true, 0},
      {"checked certificate over the socket", &good, false, ca.c_str(), true, 0},
      {"certificate for another name", &misnamed, true, ca.c_str(), true,
       CR_SSL_CONNECTION_ERROR},
      {"name not checked", &misnamed, true, ca.c_str(), false, 0},
      {"certificate of an unknown authority", &good, true, stranger.c_str(), false,
       CR_SSL_CONNECTION_ERROR},
      {"server without TLS", &server(), true, ca.c_str(), false, CR_SSL_CONNECTION_ERROR},
      {"check asked for, server without TLS", &server(), true, nullptr, true,
       CR_SSL_CONNECTION_ERROR},
  };
  // Asking for TLS from a server without it fails the connect with CR_SSL_CONNECTION_ERROR, with
  // or without a CA file. So the client does not go on without TLS.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    // The CA file is the only TLS file given. The verify option decides whether a certificate for
    // another name is accepted, as the two misnamed rows show.
    norvik_ssl_set(&client.handle, nullptr, nullptr, c.ca, nullptr, nullptr);
    const uint8_t verify = c.verify ? 1 : 0;
    norvik_options(&client.handle, NORVIK_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    const bool ok = c.over_tcp ? client.connect("127.0.0.1", static_cast<unsigned>(c.server->port()),
                                                nullptr, "alice", "example")
                               : client.connect(nullptr, 0, c.server->socket_path().c_str(),
                                                "alice", "example");
    EXPECT_EQ(client.error(), c.error) << client.message();
    EXPECT_EQ(ok, c.error == 0);
    if (!ok) continue;
    // A TLS connection reports a cipher and still takes commands afterwards.
    EXPECT_NE(norvik_get_ssl_cipher(&client.handle), nullptr);
    EXPECT_EQ(norvik_set_character_set(&client.handle, "latin1"), 0);
  }
}

/* Passes the bytes of one connection between the client and a server on
   127.0.0.1, but holds back what the server sends after its greeting (the
   answer to the client's TLS hello) until release(): the client then
   waits in its handshake for as long as a test needs. */
class HandshakeStall {
 public:
  // The listener is a loopback socket whose port loopback_listener fills in. The relay thread
  // starts only when the listener opened, and it serves a single connection.
  explicit HandshakeStall(int server_port) : server_port_(server_port) {
    listener_ = loopback_listener(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { run(); });
  }
  // Releasing first lets a relay still holding back server bytes forward them and end when a side
  // closes, so the join can return.
  ~HandshakeStall() {
    release();
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  HandshakeStall(const HandshakeStall &) = delete;
  HandshakeStall &operator=(const HandshakeStall &) = delete;

  unsigned port() const { return static_cast<unsigned>(port_); }
  /* Whether the client's TLS hello has reached the server. */
  bool wait_for_hello() {
    // Waits up to 60 seconds. It returns false when the relay ended, or the time ran out, before
    // any client bytes after the TLS request were passed on.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return hello_ || done_; }) &&
           hello_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }

 private:
  // One read and one send of whatever arrived, up to 16 KiB. It returns false on end of file, a
  // read error or a short send. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  static bool pass(int from, int to) {
    char buf[16384];
    const ssize_t n = ::read(from, buf, sizeof buf);
    return n > 0 && ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
  }
  /* Reads exactly `n` bytes and sends them on. */
  static bool pass_exactly(int from, int to, unsigned char *buf, size_t n) {
    // Loops because a read may return fewer bytes than asked. The bytes are forwarded only after
    // all n have arrived.
    for (size_t done = 0; done < n;) {
      const ssize_t r = ::read(from, buf + done, n - done);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return ::send(to, buf, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  }
  void run() {
    pollfd wait{listener_, POLLIN, 0};
    // The client must connect within 60 seconds. Otherwise client is -1 and the chain of checks
    // below fails at once.
    const int client = poll(&wait, 1, 60000) == 1 ? accept(listener_, nullptr, nullptr) : -1;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server_port_));
    unsigned char greeting[1 << 16];
    // The greeting is forwarded whole: a 4-byte header whose first three bytes, read with
    // uint3korr, give the length of the payload that follows.
    bool up = client >= 0 && server >= 0 &&
              connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              pass_exactly(server, client, greeting, 4) &&
              pass_exactly(server, client, greeting + 4, uint3korr(greeting));
    /* The client's first packet asks for TLS; what it sends after that is
       its hello. */
    unsigned char request[4 + 256];
    // The client's request may have at most 256 bytes of payload to fit the buffer; a longer one
    // stops the relay.
    up = up && pass_exactly(client, server, request, 4) && uint3korr(request) <= 256 &&
         pass_exactly(client, server, request + 4, uint3korr(request));
    while (up) {
      bool released;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        released = released_;
      }
      /* The server is not read from until the release, which the loop
         notices at its next turn. */
      pollfd p[2] = {{client, POLLIN, 0}, {server, static_cast<short>(released ? POLLIN : 0), 0}};
      if (poll(p, 2, 10) < 0) break;
      if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
        up = pass(client, server);
        std::lock_guard<std::mutex> lock(mutex_);
        // hello_ turns true with the first client bytes passed after the TLS request and then
        // stays true. Waiters are woken either way.
        hello_ = hello_ || up;
        changed_.notify_all();
      }
      if (up && released && (p[1].revents & (POLLIN | POLLHUP)) != 0) up = pass(server, client);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // done_ wakes wait_for_hello even when no hello came, so it returns false instead of waiting
      // out the full minute.
      done_ = true;
      changed_.notify_all();
    }
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }

  int server_port_;
  int listener_ = -1;
  // port_ is the relay's own port, which loopback_listener fills in; server_port_ is the server it
  // relays to.
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // All three flags are guarded by mutex_. changed_ announces changes to hello_ and done_.
  bool hello_ = false, released_ = false, done_ = false;
};

/* Whether the thread waits in a system call that reads or polls. */
bool waits_for_input(pid_t thread) {
  // The first field of a thread's syscall file is the number of the system call it is blocked in.
  // A running thread shows the word "running", which does not parse as a number.
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;  // "running"
  // SYS_poll is only listed where the platform defines it.
  for (long waiting : {long{SYS_read}, long{SYS_recvfrom}, long{SYS_ppoll},
#ifdef SYS_poll
                       long{SYS_poll},
#endif
       })
    if (number == waiting) return true;
  return false;
}

// The SIGUSR1 handler increments this counter, and the test thread watches it from outside the
// handler.
std::atomic<int> signals_caught{0};
void count_signal(int) { signals_caught.fetch_add(1); }

/* A signal handler installed without SA_RESTART (as many applications
   install theirs) cut the handshake's read short, and the connect failed
   with 2026 every time.  The peer answers the hello only once the signal
   has been handled, with the client waiting in the handshake. */
TEST_F(TlsConnect, ASignalDuringTheHandshakeIsNoFailure) {
  TestServer good(tls("server"));
  ASSERT_TRUE(good.ok()) << good.error();
  const std::string ca = path("ca.pem");
  struct sigaction handler {}, old {};
  handler.sa_handler = count_signal;
  sigemptyset(&handler.sa_mask);
  // Without SA_RESTART, a read interrupted by the handler returns with EINTR instead of being
  // resumed by the kernel. That is the situation this test puts the client in.
  handler.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &old), 0);
  // The handshake runs once with an unlimited connect (0) and once with a limit of 60 seconds.
  for (const uint32_t limit : {0u, 60u}) {
    SCOPED_TRACE(testing::Message() << "connect limit " << limit);
    HandshakeStall stall(good.port());
    std::atomic<pid_t> thread{0};
    bool ok = false;
    unsigned int error = 0;
    std::string message;
    std::thread connecting([&] {
      // The kernel thread id is needed to read this thread's /proc entry. pthread_kill below
      // reaches the same thread through its handle.
      thread = static_cast<pid_t>(syscall(SYS_gettid));
      {
        Client client;
        // The read limit is far above the time the answer is held back, so only the signal could
        // end the read early.
        const uint32_t seconds = 600;  // the peer holds its answer back on purpose
        norvik_options(&client.handle, NORVIK_OPT_READ_TIMEOUT, &seconds);
        norvik_options(&client.handle, NORVIK_OPT_CONNECT_TIMEOUT, &limit);
        norvik_ssl_set(&client.handle, nullptr, nullptr, ca.c_str(), nullptr, nullptr);
        ok = client.connect("127.0.0.1", stall.port(), nullptr, "alice", "example");
        error = client.error();
        message = client.message();
      }
      // norvik_thread_end is called after the Client has been destroyed, when the thread is done
      // with the library.
      norvik_thread_end();
    });
    const bool hello = stall.wait_for_hello();
    EXPECT_TRUE(hello);
    // Checks each millisecond for up to a minute until the connecting thread sits in a read or
    // poll call. This way the signal arrives while the handshake is waiting and not before.
    for (int i = 0; hello && i < 60000 && !waits_for_input(thread); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waits_for_input(thread));
    const int caught = signals_caught.load();
    // The signal goes to the connecting thread alone. The loop after it waits until the handler
    // has run, and only then is the server's answer let through.
    pthread_kill(connecting.native_handle(), SIGUSR1);
    for (int i = 0; i < 60000 && signals_caught.load() == caught; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(signals_caught.load(), caught);
    stall.release();
    connecting.join();
    EXPECT_TRUE(ok) << error << " " << message;
  }
  // The handler that was in place before the test is put back.
  sigaction(SIGUSR1, &old, nullptr);
}

/* ------------------------------------------------------------------------
   Plugin libraries
   ------------------------------------------------------------------------ */

// Logs in as each plugin user; a mismatch is reported on standard error
// (the child's output is what the parent shows).  Returns the failures.
// The application loaded nvtest_plugin; every other library the server
// names is on the search path too, and none of them may be opened for it.
int plugin_logins(bool (*login)(Client &, const char *, const char *)) {
  // The reason the library gives when the server names a plugin the application has not loaded.
  const char *const not_loaded = "the application has not loaded it";
  const struct {
    const char *user;
    const char *password;
    unsigned int error;
    const char *reason;
  } cases[] = {
      {"clear", "example", 0, nullptr},
      {"clear", "wrong", 1045, nullptr},
      {"misnamed", "example", CR_PLUGIN_ERROR, not_loaded},
      {"wrongtype", "example", CR_PLUGIN_ERROR, not_loaded},
      {"badinit", "example", CR_PLUGIN_ERROR, not_loaded},
      {"newiface", "example", CR_PLUGIN_ERROR, not_loaded},
      {"empty", "example", CR_PLUGIN_ERROR, not_loaded},
      {"absent", "example", CR_PLUGIN_ERROR, not_loaded},
  };
  int failures = 0;
  {
    // nvtest_plugin is loaded through a handle of its own, closed at the end of the block. The
    // "clear" logins that follow still expect the switch to that plugin to work.
    Client loader;
    if (norvik_load_plugin(&loader.handle, "nvtest_plugin", NORVIK_CLIENT_AUTHENTICATION_PLUGIN,
                           0) == nullptr) {
      std::fprintf(stderr, "loading nvtest_plugin: %s\n", loader.message());
      return 1;
    }
  }
  for (const auto &c : cases) {
    Client client;
    login(client, c.user, c.password);
    std::string expected;
    if (c.reason != nullptr) {
      // For refusals, the expected message names the library that kPluginUsers pairs with the
      // user.
      const char *plugin = "";
      for (const auto &u : kPluginUsers)
        if (std::strcmp(u[0], c.user) == 0) plugin = u[1];
      expected = std::string("Authentication plugin '") + plugin + "' cannot be loaded: " + c.reason;
    }
    if (client.error() != c.error || (c.reason != nullptr && expected != client.message())) {
      std::fprintf(stderr, "%s/%s: %u %s\n", c.user, c.password, client.error(), client.message());
      failures++;
    }
  }
  // With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process and loads
  // nothing. So a non-null result means the library was opened during the logins.
  for (const auto &u : kPluginUsers) {
    const std::string library = std::string("lib") + u[1] + ".so";
    if (std::strcmp(u[1], "nvtest_plugin") != 0 &&
        dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr) {
      std::fprintf(stderr, "%s was opened for the server\n", library.c_str());
      failures++;
    }
  }
  return failures;
}

// The libraries are on the loader's search path, which a process takes
// from its environment when it starts: the cases run in a child started
// with the test libraries' directory in it.
TEST_F(ConnectToServer, SwitchOnlyToAPluginTheApplicationLoaded) {
  // The threadsafe style re-executes the test program for the child. The child therefore starts
  // with LD_LIBRARY_PATH as set on the next line, and its loader searches the test library
  // directory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LD_LIBRARY_PATH", NV_TEST_PLUGIN_DIR, 1);
  EXPECT_EXIT(
      {
        const int failures = plugin_logins([](Client &c, const char *user, const char *password) {
          return tcp(c, user, password);
        });
        // The child's server would keep the parent waiting on the output
        // it inherited: stop it before leaving.
        TearDownTestSuite();
        std::exit(failures == 0 ? 0 : 1);
      },
              testing::ExitedWithCode(0), "");
}

/* ------------------------------------------------------------------------
   Several hosts
   ------------------------------------------------------------------------ */

/* Loopback addresses on one port that accept each connection and close it
   at once, noting which address was reached, in order. */
class ClosingListeners {
 public:
  // Binds each address on one port. With port 0 the first bind gets a port from the kernel, read
  // back with getsockname, and each later address binds to that same port. An address that fails
  // to bind or listen is skipped, which leaves ready() false.
  ClosingListeners(const std::vector<std::string> &addresses, unsigned int port = 0) {
    // Without the stop pipe the constructor returns before starting the thread, and ready() stays
    // false.
    if (pipe(stop_) != 0) return;
    for (const auto &a : addresses) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, a.c_str(), &address.sin_addr);
      socklen_t length = sizeof address;
      if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 8) != 0) {
        ::close(fd);
        continue;
      }
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
      port = ntohs(address.sin_port);
      fds_.push_back(fd);
    }
    port_ = port;
    ready_ = fds_.size() == addresses.size();
    thread_ = std::thread([this] { serve(); });
  }
  // reached() stops and joins the thread before the sockets it polls are closed.
  ~ClosingListeners() {
    reached();
    for (int fd : fds_) ::close(fd);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  bool ready() const { return ready_; }
  unsigned int port() const { return port_; }
  // On the first call, writes one byte to the stop pipe and joins the thread. reached_ is only
  // read after that join, and later calls return the same list.
  const std::vector<std::string> &reached() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    return reached_;
  }

 private:
  void serve() {
    std::vector<pollfd> polled;
    for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
    polled.push_back({stop_[0], POLLIN, 0});
    for (;;) {
      // Ends after 30 seconds without activity, on a poll error, or on anything from the stop
      // pipe, which is the last entry of polled.
      if (poll(polled.data(), polled.size(), 30000) <= 0 || polled.back().revents != 0) return;
      for (size_t i = 0; i + 1 < polled.size(); i++) {
        if (polled[i].revents == 0) continue;
        const int fd = accept(polled[i].fd, nullptr, nullptr);
        if (fd < 0) continue;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The local address of the accepted socket tells which loopback address the client
        // reached, since all listeners share the port.
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        reached_.push_back(text);
        ::close(fd);
      }
    }
  }

  std::vector<int> fds_;
  int stop_[2] = {-1, -1};
  unsigned int port_ = 0;
  bool ready_ = false;
  std::vector<std::string> reached_;
  std::thread thread_;
};

// The part of the multi-host message for a host that closed the connection right after accepting
// it. The trailing space separates entries.
std::string lost_after(const std::string &host) {
  return host + "(errno:2013,message:Lost connection to Norvik server at 'reading initial "
                "communication packet', system error: 0) ";
}

TEST_F(ConnectToServer, EveryHostTriedOnceAndTheLastOneReported) {
  const struct {
    const char *list;
    std::set<std::string> tried;
  } cases[] = {
      {"127.0.0.2;127.0.0.3;127.0.0.4", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}},
      {"127.0.0.2,127.0.0.3", {"127.0.0.2", "127.0.0.3"}},
      {"127.0.0.2;127.0.0.3;  ", {"127.0.0.2", "127.0.0.3"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    // Each row gets three fresh listeners, and its list names only some of them or adds empty
    // entries. Only the listed addresses may be reached, each exactly once, in whatever order they
    // are tried.
    ClosingListeners down({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    ASSERT_TRUE(down.ready());
    Client client;
    // The application's random sequence is neither reseeded nor drawn from.
    std::srand(42);
    // first is what rand() gives after srand(42). After connect, rand() must give the same value,
    // so connect must not have reseeded the sequence or drawn from it.
    const int first = std::rand();
    std::srand(42);
    EXPECT_FALSE(client.connect(c.list, down.port(), nullptr, "root", ""));
    EXPECT_EQ(std::rand(), first);
    const std::vector<std::string> reached = down.reached();
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()), c.tried);
    EXPECT_EQ(reached.size(), c.tried.size());  // each once
    const std::string message = client.message();
    // When the failure reported is a lost connection, the message must be the entry for the host
    // tried last.
    if (!reached.empty() && client.error() == CR_SERVER_LOST) {
      EXPECT_EQ(message, lost_after(reached.back()));
    }
    // After the failed loop the handle holds no transport.
    EXPECT_EQ(client.handle.net.vio, nullptr);
  }
}

TEST_F(ConnectToServer, HostEntriesOfAtMost46Characters) {
  // The loopback address written out, with a numeric zone to reach the
  // length: 46 characters, then 47.
  const std::string ipv6 = "0000:0000:0000:0000:0000:0000:0000:0001%";
  // Worked numbers: ipv6 is eight groups of four digits and seven colons, 39 characters, and the
  // "%" makes 40. Six zone digits make 46 and seven make 47.
  const std::string longest = ipv6 + "000001", too_long = ipv6 + "0000001";
  // With ";" in the text, a "," stays inside an entry: here one of 47.
  const std::string both = std::string(30, 'h') + "," + std::string(16, 'h');
  // both is 30 + 1 + 16 = 47 characters and is refused as one entry, because ";" in the text makes
  // it the separator.
  const struct {
    std::string entry;
    bool refused_at_once;
  } cases[] = {{longest, false}, {too_long, true}, {both, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    ClosingListeners down({"127.0.0.2"});
    Client client;
    EXPECT_FALSE(
        client.connect(("127.0.0.2;" + c.entry).c_str(), down.port(), nullptr, "root", ""));
    EXPECT_EQ(client.error() == CR_WRONG_HOST_INFO, c.refused_at_once) << client.message();
    EXPECT_EQ(down.reached().size(), c.refused_at_once ? 0u : 1u);
  }
}

TEST_F(ConnectToServer, EmptyEntryIsTheDefaultHost) {
  ClosingListeners down({"127.0.0.2", "127.0.0.3"});
  Client client;
  // The empty entry between the two listeners stands for the default host, reached over the socket
  // path given. The listeners close every connection, so only that entry can succeed.
  ASSERT_TRUE(client.connect("127.0.0.2;;127.0.0.3", down.port(), server().socket_path().c_str(),
                             "root", ""))
      << client.message();
  EXPECT_STREQ(client.handle.host_info, "Localhost via UNIX socket");
}

TEST_F(ConnectToServer, RefusedLoginStopsTheLoop) {
  TestServer refusing(with_users({"--script", script("refuse.json",
                                                     R"([{"fault": "refuse_login"}])")}));
  ASSERT_TRUE(refusing.ok()) << refusing.error();
  const auto port = static_cast<unsigned>(refusing.port());
  {
    // Whichever comes first, the refusal ends it and is what is reported.
    ClosingListeners down({"127.0.0.2"}, port);
    ASSERT_TRUE(down.ready());
    Client client;
    EXPECT_FALSE(client.connect("127.0.0.2;127.0.0.1", port, nullptr, "root", ""));
    EXPECT_EQ(client.error(), 1045u);
    EXPECT_STREQ(norvik_sqlstate(&client.handle), "28000");
    EXPECT_EQ(std::string(client.message()).rfind("127.0.0.1(errno:1045,message:Access denied", 0),
              0u)
        << client.message();
  }
  // With a working host next to it, the outcome depends on the order: the
  // refusal when it comes first, the other host otherwise.
  bool refused = false, connected = false;
  // Up to 64 attempts, stopping once both outcomes have been seen. The final check needs the order
  // of the hosts to differ between attempts.
  for (int i = 0; i < 64 && !(refused && connected); i++) {
    Client client;
    if (client.connect("127.0.0.1;localhost", port, server().socket_path().c_str(), "root", "")) {
      connected = true;
      EXPECT_STREQ(client.handle.host_info, "Localhost via UNIX socket");
    } else {
      refused = true;
      EXPECT_EQ(client.error(), 1045u) << client.message();
    }
  }
  EXPECT_TRUE(refused && connected);
}

TEST_F(ConnectToServer, HostThatClosesAfterTheGreetingIsPassedOver) {
  TestServer closing(with_users({"--script", script("close.json",
                                                    R"([{"fault": "close_after", "packets": 1}])")}));
  ASSERT_TRUE(closing.ok()) << closing.error();
  // Four attempts, each expected to pass over the closing host and end on the socket.
  for (int i = 0; i < 4; i++) {
    Client client;
    ASSERT_TRUE(client.connect("127.0.0.1;localhost", static_cast<unsigned>(closing.port()),
                               server().socket_path().c_str(), "root", ""))
        << client.message();
    EXPECT_STREQ(client.handle.host_info, "Localhost via UNIX socket");
  }
}

TEST_F(ConnectToServer, EachHostStartsFromTheOptionsAsGiven) {
  // The option file is read (and its name dropped) by each attempt; the
  // one that succeeds still runs its init statement once.
  const std::string options = file("init.cnf", "[client]\ninit-command=SET @from_file = 1\n");
  // The two closing listeners sit before and after localhost in the list. The statements logged
  // for the successful connection must be exactly the two init statements, the given one first.
  ClosingListeners down({"127.0.0.2", "127.0.0.3"});
  Client client;
  norvik_options(&client.handle, NORVIK_READ_DEFAULT_FILE, options.c_str());
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SET @given = 1");
  ASSERT_TRUE(client.connect("127.0.0.2;localhost;127.0.0.3", down.port(),
                             server().socket_path().c_str(), "root", ""))
      << client.message();
  std::vector<std::string> texts;
  for (const auto &s : server().statements(static_cast<int>(client.handle.thread_id)))
    texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"SET @given = 1", "SET @from_file = 1"}));
}

TEST_F(ConnectToServer, OptionsKeptAfterAFailureOnlyWhenAskedFor) {
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remembered" : "freed");
    ClosingListeners down({"127.0.0.2", "127.0.0.3"});
    Client client;
    norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SET @a = 1");
    // CLIENT_REMEMBER_OPTIONS keeps the handle's options after the connect fails. Without it
    // init_commands is freed along with the other options checked below.
    EXPECT_FALSE(client.connect("127.0.0.2;127.0.0.3", down.port(), nullptr, "root", "",
                                nullptr, remember ? CLIENT_REMEMBER_OPTIONS : 0));
    EXPECT_EQ(client.handle.options.init_commands != nullptr, remember);
    EXPECT_EQ(client.handle.options.keepalive_idle, remember ? 5u : 0u);
  }
}

// A name that resolves to ::1 first and then to 127.0.0.1 reaches a server
// that listens on 127.0.0.1 alone.
TEST_F(ConnectToServer, EveryAddressOfAHostNameIsTriedInOrder) {
  test_names["two.nvtest"] = {"::1", "127.0.0.1"};
  for (const uint32_t limit : {0u, 2u}) {
    SCOPED_TRACE(limit);
    Client client;
    norvik_options(&client.handle, NORVIK_OPT_CONNECT_TIMEOUT, &limit);
    EXPECT_TRUE(client.connect("two.nvtest", static_cast<unsigned>(server().port()), nullptr,
                               "root", ""))
        << client.message();
  }

  // The first address that takes the connection ends the search.
  ClosingListeners up({"127.0.0.2", "127.0.0.3"});
  ASSERT_TRUE(up.ready());
  test_names["three.nvtest"] = {"127.0.0.4", "127.0.0.3", "127.0.0.2"};
  Client reached;
  EXPECT_FALSE(reached.connect("three.nvtest", up.port(), nullptr, "root", ""));
  EXPECT_EQ(reached.error(), CR_SERVER_LOST) << reached.message();
  EXPECT_EQ(up.reached(), std::vector<std::string>{"127.0.0.3"});

  // When none does, the last failure is the one reported.
  test_names["none.nvtest"] = {"::1", "127.0.0.4"};
  Client refused;
  // Neither address accepts, and the error names the host as given rather than one of its
  // addresses.
  EXPECT_FALSE(refused.connect("none.nvtest", up.port(), nullptr, "root", ""));
  EXPECT_EQ(refused.error(), CR_CONN_HOST_ERROR);
  EXPECT_STREQ(refused.message(), "Can't connect to Norvik server on 'none.nvtest' (111)");
  EXPECT_EQ(refused.handle.net.vio, nullptr);
}

}  // namespace
