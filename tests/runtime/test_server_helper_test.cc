// The test-server helper: a started server answers with a greeting on both
// its TCP port and its UNIX socket, and is gone once the helper is stopped;
// its options reach the server and its statement log reads back.
#include "tests/common/test_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Connects and returns the first payload byte (the protocol version), or -1.
int greeting_protocol(const sockaddr* addr, socklen_t len) {
  int fd = socket(addr->sa_family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int result = -1;
  unsigned char head[5];
  if (connect(fd, addr, len) == 0 && recv(fd, head, sizeof head, MSG_WAITALL) == 5 && head[3] == 0) {
    result = head[4];
  }
  close(fd);
  return result;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int tcp_greeting(int port) {
  sockaddr_in a = loopback(port);
  return greeting_protocol(reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// A minimal client of its own: logs in as root without a password, sends
// each text as a query and reads the first packet of each answer.  Returns
// the greeting's payload, or an empty text when anything failed.
std::string login_and_query(int port, const std::vector<std::string>& queries) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto read_packet = [fd](std::string& out) {
    unsigned char head[4];
    if (recv(fd, head, 4, MSG_WAITALL) != 4) return false;
    size_t n = head[0] | head[1] << 8 | head[2] << 16;
    out.assign(n, '\0');
    return n == 0 || recv(fd, out.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n);
  };
  auto write_packet = [fd](unsigned char seq, const std::string& payload) {
    std::string p = {static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8 & 0xFF),
                     static_cast<char>(payload.size() >> 16 & 0xFF), static_cast<char>(seq)};
    p += payload;
    return send(fd, p.data(), p.size(), 0) == static_cast<ssize_t>(p.size());
  };
  sockaddr_in a = loopback(port);
  std::string greeting, reply;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && read_packet(greeting);
  // Flags: protocol 4.1, secure connection; packet size, character set 33.
  std::string login("\x00\x82\x00\x00\x00\x00\x00\x01\x21", 9);
  login += std::string(23, '\0') + "root" + std::string(2, '\0');
  ok = ok && write_packet(1, login) && read_packet(reply) && !reply.empty() && reply[0] == 0;
  for (const auto& q : queries) {
    ok = ok && write_packet(0, "\x03" + q) && read_packet(reply) && !reply.empty() &&
         static_cast<unsigned char>(reply[0]) != 0xFF;
    // Drain the rest of a result set: column packets, EOF, rows, EOF.
    for (int eofs = reply[0] == 0 ? 2 : 0; ok && eofs < 2;) {
      ok = read_packet(reply);
      if (ok && !reply.empty() && static_cast<unsigned char>(reply[0]) == 0xFE && reply.size() < 9) ++eofs;
    }
  }
  close(fd);
  return ok ? greeting : std::string();
}

TEST(TestServerHelper, ServesTcpAndUnixSocketUntilStopped) {
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(tcp_greeting(server.port()), 10);

  sockaddr_un u{};
  u.sun_family = AF_UNIX;
  std::strncpy(u.sun_path, server.socket_path().c_str(), sizeof u.sun_path - 1);
  EXPECT_EQ(greeting_protocol(reinterpret_cast<sockaddr*>(&u), sizeof u), 10);

  server.stop();
  EXPECT_EQ(tcp_greeting(server.port()), -1);
}

TEST(TestServerHelper, StatementLogReadsBackEveryTextByteForByte) {
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::vector<std::string> queries = {"SET NAMES utf8", "SELECT 'a\\\\b\nc'",
                                            std::string("SELECT 1 LIMIT 0,1\0", 19)};
  std::string greeting = login_and_query(server.port(), queries);
  ASSERT_FALSE(greeting.empty());
  // The connection id follows the protocol byte and the version text.
  size_t id_at = greeting.find('\0', 1) + 1;
  int id = static_cast<unsigned char>(greeting[id_at]) | static_cast<unsigned char>(greeting[id_at + 1]) << 8;
  std::vector<nvtest::LoggedStatement> logged = server.statements(id);
  ASSERT_EQ(logged.size(), queries.size()) << server.statement_log();
  for (size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(logged[i].connection, id);
    EXPECT_EQ(logged[i].kind, "query");
    EXPECT_EQ(logged[i].text, queries[i]);
  }
  EXPECT_TRUE(server.statements(id + 1).empty());
}

TEST(TestServerHelper, StartsConnectionsWithAutocommitOffWhenAsked) {
  for (bool autocommit : {true, false}) {
    nvtest::TestServerOptions options;
    options.autocommit = autocommit;
    nvtest::TestServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string greeting = login_and_query(server.port(), {});
    ASSERT_FALSE(greeting.empty());
    // Status: two bytes after the capabilities and the character set.
    size_t status_at = greeting.find('\0', 1) + 1 + 4 + 8 + 1 + 2 + 1;
    EXPECT_EQ((static_cast<unsigned char>(greeting[status_at]) & 2) != 0, autocommit);
  }
}

TEST(TestServerHelper, ReportsAServerThatCannotStart) {
  nvtest::TestServerOptions options;
  options.script_file = "/nonexistent/script.json";
  options.ready_timeout_ms = 10000;
  nvtest::TestServer server(options);
  EXPECT_FALSE(server.ok());
  EXPECT_FALSE(server.error().empty());
}

TEST(TestServerHelper, UserLineHoldsHashesNotThePassword) {
  std::string line = nvtest::TestServer::user_line("alice", "s3cret");
  EXPECT_EQ(line.rfind("alice native=*", 0), 0u) << line;
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

}  // namespace
