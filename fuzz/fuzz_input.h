// The transport of the client fuzz targets: a Vio whose reads come from
// the fuzzer's input and whose writes go nowhere, so that every reader of
// server replies runs without a peer.
#ifndef NV_FUZZ_FUZZ_INPUT_H
#define NV_FUZZ_FUZZ_INPUT_H

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/norvik.h"

namespace fuzz_input {

inline const uint8_t *input;
inline size_t input_left;

inline ssize_t read_input(Vio *, unsigned char *buf, size_t size) {
  const size_t n = std::min(size, input_left);
  std::memcpy(buf, input, n);
  input += n;
  input_left -= n;
  errno = 0;
  return static_cast<ssize_t>(n);
}

inline ssize_t discard_write(Vio *, const unsigned char *, size_t size) {
  return static_cast<ssize_t>(size);
}

/* Gives the handle's packet layer a transport over `data`.  Declared
   lengths are kept from asking for more memory than a run should use. */
inline void attach(NorvikHandle *handle, const uint8_t *data, size_t size) {
  NK_max_allowed_packet = 1 << 20;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  ::close(fds[1]);
  Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
  if (vio == nullptr || nv_net_init(&handle->net, vio)) std::abort();
  vio->read = read_input;
  vio->write = discard_write;
  input = data;
  input_left = size;
}

}  // namespace fuzz_input

#endif
