// The socket operations of a Vio and the time-limited connect, over
// socketpairs and loopback listeners.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "client/norvik.h"

namespace {

Vio *pair_vio(int *peer) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  *peer = fds[1];
  return vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
}

/* A loopback listener that accepts nothing: connects complete through the
   backlog and then hear nothing.  Not listening, the socket only holds its
   port: connects to it are refused, and no other program can take the
   port while the test runs. */
struct Listener {
  int fd = -1;
  sockaddr_in addr{};
  explicit Listener(bool listening = true) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (listening) listen(fd, 4);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  const sockaddr *sa() const { return reinterpret_cast<const sockaddr *>(&addr); }
};

TEST(Vio, NewSetsDescriptionAndBlockingMode) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
  ASSERT_NE(vio, nullptr);
  EXPECT_EQ(std::string(vio_description(vio)), "socket (" + std::to_string(fds[0]) + ")");
  EXPECT_EQ(vio_type(vio), VIO_TYPE_SOCKET);
  EXPECT_EQ(vio_fd(vio), fds[0]);
  EXPECT_TRUE(vio_is_blocking(vio));
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  char host[64];
  uint16_t port = 1;
  EXPECT_EQ(vio->peer_addr(vio, host, &port, sizeof(host)), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(port, 0);
  vio->viodelete(vio);
  ::close(fds[1]);

  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  vio = vio_new(tcp, VIO_TYPE_TCPIP, VIO_BUFFERED_READ);
  EXPECT_EQ(std::string(vio_description(vio)), "TCP/IP (" + std::to_string(tcp) + ")");
  vio_delete(vio);
}

TEST(Vio, BlockingModeIsTrackedWithoutAskingTheKernel) {
  int peer;
  Vio *vio = pair_vio(&peer);
  bool old_mode = false;
  EXPECT_EQ(vio->vioblocking(vio, false, &old_mode), 0);
  EXPECT_TRUE(old_mode);
  EXPECT_FALSE(vio_is_blocking(vio));
  EXPECT_NE(fcntl(vio->sd, F_GETFL) & O_NONBLOCK, 0);

  // Asking for the mode already set makes no system call: with the
  // descriptor gone, a call would fail.
  const int sd = vio->sd;
  ::close(sd);
  EXPECT_EQ(vio->vioblocking(vio, false, &old_mode), 0);
  EXPECT_FALSE(old_mode);
  EXPECT_EQ(vio->vioblocking(vio, true, &old_mode), -1);
  EXPECT_FALSE(vio_is_blocking(vio));  // the failed switch is undone
  vio->type = VIO_CLOSED;
  vio_delete(vio);
  ::close(peer);
}

TEST(Vio, TlsObjectRefusesNonBlockingMode) {
  int peer;
  Vio *vio = pair_vio(&peer);
  vio_reset(vio, VIO_TYPE_SSL, vio->sd, 0);
  EXPECT_STREQ(vio_description(vio), "");
  bool old_mode = false;
  EXPECT_EQ(vio->vioblocking(vio, false, &old_mode), 1);
  EXPECT_TRUE(old_mode);
  EXPECT_EQ(vio->vioblocking(vio, true, &old_mode), 0);
  vio->viodelete(vio);
  ::close(peer);
}

TEST(Vio, SecondCloseDoesNothing) {
  int peer;
  Vio *vio = pair_vio(&peer);
  EXPECT_EQ(vio->vioclose(vio), 0);
  EXPECT_EQ(vio->sd, -1);
  EXPECT_EQ(vio->type, VIO_CLOSED);
  EXPECT_EQ(vio->vioclose(vio), 0);
  char c;
  EXPECT_EQ(::read(peer, &c, 1), 0);  // the peer saw the close
  vio_delete(vio);
  ::close(peer);
}

TEST(Vio, OnlyAgainAndInterruptAreRetryable) {
  int peer;
  Vio *vio = pair_vio(&peer);
  const struct {
    int error;
    bool retry;
  } cases[] = {{EAGAIN, true}, {EINTR, true}, {ETIMEDOUT, false}, {EPIPE, false}, {ECONNRESET, false}, {0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    errno = c.error;
    EXPECT_EQ(vio->should_retry(vio), c.retry);
    errno = c.error;
    EXPECT_EQ(vio->was_interrupted(vio), c.retry);
  }
  vio_delete(vio);
  ::close(peer);
}

TEST(Vio, WriteToAVanishedPeerFailsWithoutSignal) {
  int peer;
  Vio *vio = pair_vio(&peer);
  ::close(peer);
  // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test program.
  const unsigned char data[] = "x";
  EXPECT_EQ(vio->write(vio, data, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  vio_delete(vio);
}

TEST(Vio, KeepaliveAndTimeLimitsReachTheSocket) {
  Listener listener;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, listener.sa(), sizeof(listener.addr)), 0);
  Vio *vio = vio_new(fd, VIO_TYPE_TCPIP, 0);
  EXPECT_EQ(vio->viokeepalive(vio, true, 7, 8, 9), 0);
  int v = 0;
  socklen_t len = sizeof(v);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, &len);
  EXPECT_EQ(v, 1);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &v, &len);
  EXPECT_EQ(v, 7);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &v, &len);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(vio->fastsend(vio), 0);
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len);
  EXPECT_EQ(v, 1);
  vio->timeout(vio, 0, 3);
  vio->timeout(vio, 1, 4);
  timeval tv{};
  len = sizeof(tv);
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 3);
  getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 4);
  char host[64];
  uint16_t port = 0;
  EXPECT_EQ(vio->peer_addr(vio, host, &port, sizeof(host)), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(port, ntohs(listener.addr.sin_port));
  vio_delete(vio);
}

TEST(Vio, PollReadReportsTimeoutOrData) {
  int peer;
  Vio *vio = pair_vio(&peer);
  EXPECT_TRUE(vio_poll_read(vio, 0));
  ASSERT_EQ(::write(peer, "g", 1), 1);
  EXPECT_FALSE(vio_poll_read(vio, 1));
  vio_delete(vio);
  ::close(peer);
}

using Clock = std::chrono::steady_clock;

TEST(Connect, SilentServerMakesConnectWaitTheWholeLimit) {
  Listener listener;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const auto start = Clock::now();
  EXPECT_EQ(nv_connect(fd, listener.sa(), sizeof(listener.addr), 1), -1);
  EXPECT_EQ(errno, EINTR);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4.0);
  // The descriptor is back in its earlier (blocking) mode.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

TEST(Connect, NoLimitIsAPlainConnect) {
  Listener listener;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(nv_connect(fd, listener.sa(), sizeof(listener.addr), 0), 0);
  ::close(fd);
}

TEST(Connect, RefusedConnectionFails) {
  Listener closed(false);
  for (unsigned limit : {0u, 1u}) {
    SCOPED_TRACE(limit);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(nv_connect(fd, closed.sa(), sizeof(closed.addr), limit), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(fd);
  }
}

TEST(Connect, ServerThatSpeaksCompletesTheConnect) {
  Listener listener;
  std::thread greeter([&] {
    const int s = accept(listener.fd, nullptr, nullptr);
    if (s >= 0) {
      (void)!::write(s, "hi", 2);
      char c;
      while (::read(s, &c, 1) > 0) {
      }  // until the client closes
      ::close(s);
    }
  });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(nv_connect(fd, listener.sa(), sizeof(listener.addr), 2), 0);
  ::close(fd);
  greeter.join();
}

}  // namespace
