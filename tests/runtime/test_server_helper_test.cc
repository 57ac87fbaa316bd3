// The test-server helper: a started server answers with a greeting on both
// its TCP port and its UNIX socket, and is gone once the helper is stopped.
#include "tests/common/test_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

// True when the connection ends (end of stream or reset) within five
// seconds, after whatever the server sent first.
bool connection_ends(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[256];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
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

  // The port may go to another program as soon as the server is gone, so
  // the stop is seen on a connection made before it.
  int held = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(server.port());
  ASSERT_EQ(connect(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  server.stop();
  EXPECT_TRUE(connection_ends(held));
  close(held);
  EXPECT_EQ(greeting_protocol(reinterpret_cast<sockaddr*>(&u), sizeof u), -1);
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
