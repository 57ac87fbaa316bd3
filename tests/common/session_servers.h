// Test servers shared by the connect tests of one test program: one of each
// kind, started when first asked for and stopped when the program ends,
// and the way to read what the last connection sent.  The tests of a
// program run one after another, so the statements a server logged since
// a mark are those of the connections made since.
#ifndef NV_TESTS_COMMON_SESSION_SERVERS_H
#define NV_TESTS_COMMON_SESSION_SERVERS_H

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace nvtest {

enum class ServerKind {
  standard,         // root without a password
  no_transactions,  // a greeting without the transactions capability
  autocommit_off,   // sessions start with autocommit off
  password,         // only "alice" with the password kAlicePassword
};

inline constexpr const char *kAlicePassword = "s3cret-alice";

// The greeting's capabilities without CLIENT_TRANSACTIONS (0x2000).
inline constexpr int kCapabilitiesWithoutTransactions = 0x87FF;

// A server of the kind, or of the standard kind with the given greeting
// version text.
inline TestServer &session_server(ServerKind kind, const std::string &version = {}) {
  static std::map<std::string, std::unique_ptr<TestServer>> servers;
  const std::string key = std::to_string(static_cast<int>(kind)) + "/" + version;
  std::unique_ptr<TestServer> &server = servers[key];
  if (!server) {
    TestServerOptions options;
    options.version = version;
    const std::string dir = odbc_test_config().root;
    switch (kind) {
      case ServerKind::standard: break;
      case ServerKind::no_transactions:
        options.script_file = TestServer::write_file(
            dir, "no_transactions.json",
            "[{\"fault\": \"capabilities\", \"value\": " +
                std::to_string(kCapabilitiesWithoutTransactions) + "}]");
        break;
      case ServerKind::autocommit_off: options.autocommit = false; break;
      case ServerKind::password:
        options.users_file = TestServer::write_file(
            dir, "users", TestServer::user_line("alice", kAlicePassword) + "\n");
        break;
    }
    server = std::make_unique<TestServer>(options);
    if (!server->ok()) throw std::runtime_error("test server: " + server->error());
  }
  return *server;
}

// The texts of the statements the server received since *mark (a count of
// log lines), of the given kind ("" for all), and moves the mark to the
// end.
inline std::vector<std::string> statements_since(const TestServer &server, size_t *mark,
                                                 const std::string &kind = "query") {
  std::vector<LoggedStatement> all = server.statements();
  std::vector<std::string> texts;
  for (size_t i = *mark; i < all.size(); ++i)
    if (kind.empty() || all[i].kind == kind) texts.push_back(all[i].text);
  *mark = all.size();
  return texts;
}

// The part of a connection string that reaches the server over TCP on
// 127.0.0.1 or over its UNIX socket.
enum class Transport { tcp, unix_socket };
inline std::string server_keys(const TestServer &server, Transport transport) {
  return transport == Transport::tcp
             ? "SERVER=127.0.0.1;PORT=" + std::to_string(server.port())
             : "SERVER=localhost;SOCKET=" + server.socket_path();
}

}  // namespace nvtest

#endif
