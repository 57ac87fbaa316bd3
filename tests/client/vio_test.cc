// The socket operations of a Vio, its read buffer and the time-limited
// connect, over socketpairs and loopback listeners.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "client/norvik.h"
#include "tests/client/net_fixture.h"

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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/* The sizes the transport asked of its read slot, one per system call. */
std::vector<size_t> slot_reads;
ssize_t (*plain_read)(Vio *, unsigned char *, size_t);
ssize_t counting_read(Vio *vio, unsigned char *buf, size_t size) {
  slot_reads.push_back(size);
  return plain_read(vio, buf, size);
}
void count_reads(Vio *vio) {
  slot_reads.clear();
  plain_read = vio->read;
  vio->read = counting_read;
}

TEST(BufferedRead, PacketsSplitAcrossRefillsArriveWhole) {
  const struct {
    const char *name;
    size_t left;  // bytes of the second packet in the first refill
  } cases[] = {{"refill inside a header", 2}, {"refill inside a payload", 7},
               {"refill between packets", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    // The first packet and `left` bytes of the next fill the first read of
    // VIO_READ_BUFFER_SIZE bytes exactly; the rest comes with the second.
    const std::string first(VIO_READ_BUFFER_SIZE - NET_HEADER_SIZE - c.left, 'f');
    const std::vector<std::string> messages = {first, "second packet", "", "last"};
    std::string wire;
    for (size_t i = 0; i < messages.size(); i++) wire += packet(messages[i], static_cast<unsigned>(i));
    write_all(pair.peer, wire);
    count_reads(pair.vio());
    for (const std::string &expected : messages) {
      const size_t len = nv_net_read(pair.net());
      ASSERT_EQ(len, expected.size());
      EXPECT_TRUE(pair.message(len) == expected);
    }
    EXPECT_EQ(slot_reads, (std::vector<size_t>{VIO_READ_BUFFER_SIZE, VIO_READ_BUFFER_SIZE}));
    EXPECT_EQ(vio_pending(pair.vio()), 0u);
  }
}

TEST(BufferedRead, RequestsOf2048BytesOrMoreBypassAnEmptyBuffer) {
  std::string data;
  for (int i = 0; i < 5000; i++) data += static_cast<char>('a' + i % 26);
  const struct {
    size_t size;
    size_t slot_size;  // asked of the system
    size_t pending;    // left in the buffer afterwards
  } cases[] = {{VIO_DIRECT_READ_SIZE - 1, VIO_READ_BUFFER_SIZE, 5000 - (VIO_DIRECT_READ_SIZE - 1)},
               {VIO_DIRECT_READ_SIZE, VIO_DIRECT_READ_SIZE, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    NetPair pair;
    write_all(pair.peer, data);
    count_reads(pair.vio());
    std::string got(c.size, '\0');
    ASSERT_EQ(vio_read_buff(pair.vio(), reinterpret_cast<unsigned char *>(got.data()), c.size),
              static_cast<ssize_t>(c.size));
    EXPECT_TRUE(got == data.substr(0, c.size));
    EXPECT_EQ(slot_reads, std::vector<size_t>{c.slot_size});
    EXPECT_EQ(vio_pending(pair.vio()), c.pending);
    if (c.pending == 0) continue;
    // While the buffer holds bytes, even a large request is served from it
    // alone, without a system call.
    std::string rest(VIO_DIRECT_READ_SIZE * 2, '\0');
    ASSERT_EQ(vio_read_buff(pair.vio(), reinterpret_cast<unsigned char *>(rest.data()), rest.size()),
              static_cast<ssize_t>(c.pending));
    EXPECT_TRUE(rest.substr(0, c.pending) == data.substr(c.size));
    EXPECT_EQ(slot_reads.size(), 1u);
  }
}

/* Bytes held in the buffer are data to read, even when the socket has
   none: waits and read limits must not hold them back. */
TEST(BufferedRead, HeldBytesAnswerWaitsAtOnce) {
  NetPair pair;
  nv_net_set_read_timeout(pair.net(), 1);
  write_all(pair.peer, packet("first", 0) + packet("second", 1));
  ASSERT_EQ(nv_net_read(pair.net()), 5u);
  EXPECT_EQ(vio_pending(pair.vio()), NET_HEADER_SIZE + 6);
  pollfd socket_side{vio_fd(pair.vio()), POLLIN, 0};
  ASSERT_EQ(poll(&socket_side, 1, 0), 0);  // nothing left on the socket

  const auto start = Clock::now();
  EXPECT_FALSE(vio_poll_read(pair.vio(), 1));
  EXPECT_EQ(vio_io_wait(pair.vio(), POLLIN, 1000), POLLIN);
  const size_t len = nv_net_read(pair.net());
  ASSERT_EQ(len, 6u);
  EXPECT_EQ(pair.message(len), "second");
  EXPECT_LT(seconds_since(start), 0.5);

  // Now the wait runs its limit.
  EXPECT_EQ(vio_io_wait(pair.vio(), POLLIN, 200), 0);
  EXPECT_TRUE(vio_poll_read(pair.vio(), 1));
  EXPECT_GE(seconds_since(start), 1.0);
}

/* The check for unread data before a command looks at the buffer first:
   a stale reply kept there would otherwise be taken for the answer to the
   next command. */
TEST(BufferedRead, DrainBeforeACommandDropsHeldBytes) {
  NetPair pair;
  write_all(pair.peer, packet("reply", 0) + packet("stale", 1));
  ASSERT_EQ(nv_net_read(pair.net()), 5u);
  ASSERT_GT(vio_pending(pair.vio()), 0u);
  net_clear(pair.net(), true);
  EXPECT_EQ(vio_pending(pair.vio()), 0u);
  EXPECT_EQ(pair.net()->error, NET_ERROR_NONE);
  pair.feed(packet("fresh", 0));
  const size_t len = nv_net_read(pair.net());
  ASSERT_EQ(len, 5u);
  EXPECT_EQ(pair.message(len), "fresh");
}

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
