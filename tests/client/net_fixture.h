// Shared set-up of the client transport tests: a Net over one end of a
// socketpair, the other end driven by the test, and frame builders for
// what a server would send.
#ifndef NV_TESTS_CLIENT_NET_FIXTURE_H
#define NV_TESTS_CLIENT_NET_FIXTURE_H

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/norvik.h"

/* A socket that listens for one connection on a free port of 127.0.0.1,
   with the port; -1 (and the port 0) when none could be made. */
inline int loopback_listener(int *port) {
  *port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

inline std::string packet(const std::string &payload, unsigned seq) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(payload.size() & 0xFF);
  out[1] = static_cast<char>((payload.size() >> 8) & 0xFF);
  out[2] = static_cast<char>((payload.size() >> 16) & 0xFF);
  out[3] = static_cast<char>(seq);
  return out + payload;
}

/* One compressed frame carrying `content`; stored as it is unless `zip`. */
inline std::string frame(const std::string &content, unsigned seq, bool zip) {
  std::string body = content;
  size_t complen = 0;
  if (zip) {
    uLongf n = compressBound(content.size());
    body.assign(n, '\0');
    compress(reinterpret_cast<Bytef *>(body.data()), &n,
             reinterpret_cast<const Bytef *>(content.data()), content.size());
    body.resize(n);
    complen = content.size();
  }
  std::string out(7, '\0');
  for (int i = 0; i < 3; i++) {
    out[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((complen >> (8 * i)) & 0xFF);
  }
  out[3] = static_cast<char>(seq);
  return out + body;
}

/* The frames of a compressed stream, decoded. */
struct Frames {
  std::string stream;               // the packet stream the frames carry
  std::vector<size_t> complens;     // uncompressed length of each frame
  bool numbered = true;             // frame numbers 0, 1, 2, ...
};

inline Frames decode_frames(const std::string &wire) {
  Frames out;
  size_t pos = 0;
  unsigned expect = 0;
  while (pos + 7 <= wire.size()) {
    const auto *p = reinterpret_cast<const unsigned char *>(wire.data()) + pos;
    const size_t len = uint3korr(p);
    const size_t complen = uint3korr(p + 4);
    if (p[3] != (expect++ & 0xFF)) out.numbered = false;
    std::string body = wire.substr(pos + 7, len);
    if (complen != 0) {
      std::string plain(complen, '\0');
      uLongf n = complen;
      uncompress(reinterpret_cast<Bytef *>(plain.data()), &n,
                 reinterpret_cast<const Bytef *>(body.data()), body.size());
      plain.resize(n);
      body = plain;
    }
    out.stream += body;
    out.complens.push_back(complen);
    pos += 7 + len;
  }
  return out;
}

inline void write_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

inline std::string read_to_eof(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

/* A Net over one end of a socketpair; the test drives the other end.  Its
   transport reads through a read buffer, as the client's do, unless the
   test asks for other flags. */
struct NetPair {
  explicit NetPair(uint32_t vio_flags = VIO_LOCALHOST | VIO_BUFFERED_READ) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    peer = fds[1];
    std::memset(&handle, 0, sizeof(handle));
    Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, vio_flags);
    if (vio == nullptr || nv_net_init(&handle.net, vio)) std::abort();
  }
  ~NetPair() {
    if (feeder.joinable()) feeder.join();
    end_server(&handle);
    ::close(peer);
  }
  NetPair(const NetPair &) = delete;
  NetPair &operator=(const NetPair &) = delete;

  Net *net() { return &handle.net; }
  Vio *vio() { return handle.net.vio; }

  /* Sends `data` from the peer (in a thread: it may exceed the socket
     buffer), then closes the peer's writing side. */
  void feed(std::string data) {
    feeder = std::thread([this, d = std::move(data)] {
      write_all(peer, d);
      shutdown(peer, SHUT_WR);
    });
  }

  /* Runs `send` on the client side while the peer collects everything it
     gets; the client's writing side is closed afterwards. */
  template <class F>
  std::string capture(F send) {
    std::string got;
    std::thread reader([&] { got = read_to_eof(peer); });
    send();
    shutdown(handle.net.vio->sd, SHUT_WR);
    reader.join();
    return got;
  }

  std::string message(size_t len) const {
    return std::string(reinterpret_cast<const char *>(handle.net.read_pos), len);
  }

  NorvikHandle handle;
  int peer = -1;
  std::thread feeder;
};

#endif
