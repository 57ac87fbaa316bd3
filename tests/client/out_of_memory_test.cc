// The packet layer with its 1st, 2nd, ... allocation failing, from making
// the transport on: each run fails with the layer's error number (or, for
// compression, falls back to stored frames) and frees what it made.
#include <functional>

#include "tests/client/net_fixture.h"
#include "tests/common/alloc_fault.h"

namespace {

using nvtest::allocation_countdown;
using nvtest::allocation_failed;

/* A Net over one end of a socketpair, made inside the countdown; ready()
   is false when the transport or the buffer could not be had (and then
   nothing is left open but the peer's end). */
struct Connection {
  Connection() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    peer = fds[1];
    std::memset(&handle, 0, sizeof handle);
    Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
    if (vio == nullptr) {
      ::close(fds[0]);
      return;
    }
    if (nv_net_init(&handle.net, vio)) {
      vio->viodelete(vio);
      handle.net.vio = nullptr;
      return;
    }
    made = true;
  }
  ~Connection() {
    if (feeder.joinable()) feeder.join();
    if (made) end_server(&handle);
    ::close(peer);
  }
  bool ready() const { return made; }
  void feed(std::string data) {
    feeder = std::thread([this, d = std::move(data)] {
      write_all(peer, d);
      shutdown(peer, SHUT_WR);
    });
  }

  NorvikHandle handle;
  int peer = -1;
  bool made = false;
  std::thread feeder;
};

struct Case {
  const char *name;
  bool compress;
  std::string wire;  // what the peer sends
  /* Runs the step on a ready connection; checks its own outcome. */
  std::function<void(Connection &)> step;
};

TEST(PacketLayerOutOfMemory, EveryStepFailsWithItsError) {
  const std::string large(20000, 'r');
  const Case cases[] = {
      {"read that grows the buffer", false, packet(large, 0),
       [&](Connection &c) {
         size_t len = nv_net_read(&c.handle.net);
         if (allocation_failed()) {
           EXPECT_EQ(len, packet_error);
           EXPECT_EQ(c.handle.net.last_errno, static_cast<unsigned>(ER_OUT_OF_RESOURCES));
         } else {
           ASSERT_EQ(len, large.size());
         }
       }},
      {"reply that grows the buffer", false, packet(large, 0),
       [&](Connection &c) {
         size_t len = cli_safe_read(&c.handle);
         if (allocation_failed()) {
           EXPECT_EQ(len, packet_error);
           EXPECT_EQ(c.handle.net.last_errno, static_cast<unsigned>(CR_SERVER_LOST));
           EXPECT_EQ(c.handle.net.vio, nullptr);  // the connection is ended
         } else {
           ASSERT_EQ(len, large.size());
         }
       }},
      {"compressed read of a zlib frame", true, frame(packet(std::string(5000, 'q'), 0), 0, true),
       [&](Connection &c) {
         size_t len = nv_net_read(&c.handle.net);
         if (allocation_failed()) {
           EXPECT_EQ(len, packet_error);
           const unsigned code = c.handle.net.last_errno;
           EXPECT_TRUE(code == ER_OUT_OF_RESOURCES || code == ER_NET_UNCOMPRESS_ERROR) << code;
         } else {
           ASSERT_EQ(len, 5000u);
         }
       }},
      {"compressed write", true, "",
       [&](Connection &c) {
         const std::string message(1000, 'w');
         std::string wire;
         std::thread reader([&] { wire = read_to_eof(c.peer); });
         const auto *data = reinterpret_cast<const unsigned char *>(message.data());
         bool failed = nv_net_write(&c.handle.net, data, message.size()) ||
                       net_flush(&c.handle.net);
         shutdown(c.handle.net.vio->sd, SHUT_WR);
         reader.join();
         if (failed) {
           /* Only the frame itself is needed: a failed compression sends
              the data stored. */
           EXPECT_TRUE(allocation_failed());
           EXPECT_EQ(c.handle.net.last_errno, static_cast<unsigned>(ER_OUT_OF_RESOURCES));
           EXPECT_EQ(c.handle.net.error, NET_ERROR_UNUSABLE);
         } else {
           EXPECT_TRUE(decode_frames(wire).stream == packet(message, 0));
         }
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    allocation_countdown([&] {
      Connection connection;
      if (!connection.ready()) {
        EXPECT_TRUE(allocation_failed());
        return;
      }
      connection.handle.net.compress = c.compress;
      if (!c.wire.empty()) connection.feed(c.wire);
      c.step(connection);
    });
  }
}

}  // namespace
