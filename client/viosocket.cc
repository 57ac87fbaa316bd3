/*
  viosocket.cc - the socket operations of a Vio and the time-limited
  connect.

  Everything here acts on the descriptor only; TLS sessions reuse the
  blocking, keepalive, time-limit and address operations from this unit.
  The blocking state is kept in the object (fcntl_mode) rather than asked
  of the kernel, so that a request for the mode already set costs nothing.
*/
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "client/norvik.h"

int vio_errno(Vio *) { return errno; }

ssize_t vio_read(Vio *vio, unsigned char *buf, size_t size) {
  errno = 0;
  return ::read(vio->sd, buf, size);
}

ssize_t vio_write(Vio *vio, const unsigned char *buf, size_t size) {
  errno = 0;
  // A peer that has gone away must give EPIPE here, not a SIGPIPE that ends
  // the application the driver is loaded into.
  ssize_t r = ::send(vio->sd, buf, size, MSG_NOSIGNAL);
  if (r < 0 && errno == ENOTSOCK) r = ::write(vio->sd, buf, size);
  return r;
}

int vio_blocking(Vio *vio, bool set_blocking, bool *old_mode) {
  *old_mode = (vio->fcntl_mode & O_NONBLOCK) == 0;
  if (vio->sd < 0) return 0;
  const int old_fcntl = vio->fcntl_mode;
  vio->fcntl_mode = set_blocking ? (old_fcntl & ~O_NONBLOCK) : (old_fcntl | O_NONBLOCK);
  if (vio->fcntl_mode == old_fcntl) return 0;
  if (fcntl(vio->sd, F_SETFL, vio->fcntl_mode) == -1) {
    vio->fcntl_mode = old_fcntl;
    return -1;
  }
  return 0;
}

bool vio_is_blocking(Vio *vio) { return (vio->fcntl_mode & O_NONBLOCK) == 0; }

int vio_keepalive(Vio *vio, bool on, int idle, int interval, int count) {
  if (vio->type == VIO_TYPE_NAMEDPIPE) return 0;
  int opt = on ? 1 : 0;
  const int r = setsockopt(vio->sd, SOL_SOCKET, SO_KEEPALIVE, &opt, sizeof(opt));
  setsockopt(vio->sd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(vio->sd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(vio->sd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
  return r;
}

int vio_fastsend(Vio *vio) {
  int tos = IPTOS_THROUGHPUT;
  int r = setsockopt(vio->sd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  if (r == 0) {
    int nodelay = 1;
    r = setsockopt(vio->sd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof(nodelay));
  }
  return r == 0 ? 0 : -1;
}

int vio_peer_addr(Vio *vio, char *host, uint16_t *port, size_t host_size) {
  if (vio->localhost) {
    std::snprintf(host, host_size, "127.0.0.1");
    *port = 0;
    return 0;
  }
  socklen_t len = sizeof(vio->remote);
  if (getpeername(vio->sd, reinterpret_cast<sockaddr *>(&vio->remote), &len) != 0) return 1;
  vio->addr_len = static_cast<int>(len);
  char service[32];
  if (getnameinfo(reinterpret_cast<sockaddr *>(&vio->remote), len, host,
                  static_cast<socklen_t>(host_size), service, sizeof(service),
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return 1;
  *port = static_cast<uint16_t>(std::strtoul(service, nullptr, 10));
  if (std::strcmp(host, "::ffff:127.0.0.1") == 0) std::snprintf(host, host_size, "127.0.0.1");
  return 0;
}

bool vio_should_retry(Vio *) {
  const int e = errno;
  return e == EAGAIN || e == EINTR;
}

bool vio_was_interrupted(Vio *) {
  const int e = errno;
  return e == EAGAIN || e == EINTR;
}

int vio_close(Vio *vio) {
  int r = 0;
  if (vio->type != VIO_CLOSED) {
    if (shutdown(vio->sd, SHUT_RDWR) != 0) r = -1;
    if (::close(vio->sd) != 0) r = -1;
  }
  vio->type = VIO_CLOSED;
  vio->sd = -1;
  return r;
}

void vio_timeout(Vio *vio, unsigned int which, unsigned int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(vio->sd, SOL_SOCKET, which ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof(tv));
}

int vio_io_wait(Vio *vio, short events, int timeout_ms) {
  // Data the object already holds would never wake poll: the socket may
  // well be empty while a whole packet waits in the buffer.
  if ((events & POLLIN) != 0 && vio_pending(vio) > 0) return POLLIN;
  pollfd fds{};
  fds.fd = vio->sd;
  fds.events = events;
  const int r = poll(&fds, 1, timeout_ms);
  if (r <= 0) return r < 0 ? -1 : 0;
  return fds.revents;
}

bool vio_poll_read(Vio *vio, unsigned int seconds) {
  const long long ms = static_cast<long long>(seconds) * 1000;
  // 1 only when the time ran out with nothing to read
  return vio_io_wait(vio, POLLIN, ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms)) == 0;
}

bool vio_peek_read(Vio *vio, unsigned int *bytes) {
  char buf[1024];
  const ssize_t r = recv(vio->sd, buf, sizeof(buf), MSG_PEEK);
  if (r < 0) return true;
  *bytes = static_cast<unsigned int>(r);
  return false;
}

size_t vio_pending(Vio *vio) {
  if (vio->read_pos < vio->read_end) return static_cast<size_t>(vio->read_end - vio->read_pos);
  if (vio->ssl_arg != nullptr) return static_cast<size_t>(SSL_pending(static_cast<SSL *>(vio->ssl_arg)));
  return 0;
}

ssize_t vio_read_buff(Vio *vio, unsigned char *buf, size_t size) {
  if (vio->read_pos < vio->read_end) {
    const size_t n = std::min(size, static_cast<size_t>(vio->read_end - vio->read_pos));
    std::memcpy(buf, vio->read_pos, n);
    vio->read_pos += n;
    return static_cast<ssize_t>(n);
  }
  // A large read gains nothing from a copy through the buffer.
  if (size >= VIO_DIRECT_READ_SIZE || vio->read_buffer == nullptr)
    return vio->read(vio, buf, size);
  const ssize_t r = vio->read(vio, reinterpret_cast<unsigned char *>(vio->read_buffer),
                              VIO_READ_BUFFER_SIZE);
  if (r <= 0) return r;
  const size_t n = std::min(size, static_cast<size_t>(r));
  std::memcpy(buf, vio->read_buffer, n);
  vio->read_pos = vio->read_buffer + n;
  vio->read_end = vio->read_buffer + r;
  return static_cast<ssize_t>(n);
}

int nv_connect(int fd, const sockaddr *name, socklen_t namelen, unsigned int seconds) {
  if (seconds == 0) return connect(fd, name, namelen);

  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int res = connect(fd, name, namelen);
  const int saved = errno;
  fcntl(fd, F_SETFL, flags);
  if (res == 0) return 0;
  if (saved != EINPROGRESS) {
    errno = saved;
    return -1;
  }

  // The server speaks first, so a connection that has become readable is
  // one that will answer.
  pollfd fds{};
  fds.fd = fd;
  fds.events = POLLIN | POLLPRI;
  const long long ms = static_cast<long long>(seconds) * 1000;
  const int r = poll(&fds, 1, ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms));
  if (r == 0) {
    errno = EINTR;
    return -1;
  }
  if (r < 0) return -1;
  // A refused or reset connection also polls readable; only the socket's
  // pending error tells it from one that has data.
  int so_error = 0;
  socklen_t len = sizeof(so_error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error != 0) {
    errno = so_error;
    return -1;
  }
  if ((fds.revents & (POLLIN | POLLPRI)) == 0) return -1;
  return 0;
}
