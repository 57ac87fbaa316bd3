// libFuzzer target: the reply reader over arbitrary server bytes.
//
// The first input byte chooses the mode (bit 0 compressed framing, bit 1
// the 4.1 error format); the rest is what the server sends.  The transport
// reads from the input instead of the socket, so every path of the packet
// layer and the error-packet decoding runs without a peer.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/norvik.h"

namespace {

const uint8_t *input;
size_t input_left;

ssize_t read_input(Vio *, unsigned char *buf, size_t size) {
  const size_t n = std::min(size, input_left);
  std::memcpy(buf, input, n);
  input += n;
  input_left -= n;
  errno = 0;
  return static_cast<ssize_t>(n);
}

ssize_t discard_write(Vio *, const unsigned char *, size_t size) { return static_cast<ssize_t>(size); }

void walk_lengths(const unsigned char *pos, const unsigned char *end) {
  uint64_t value;
  while (net_field_length_safe(&pos, end, &value)) {
    if (value != NULL_LENGTH) pos += std::min<uint64_t>(value, static_cast<uint64_t>(end - pos));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // Keep declared lengths from asking for more memory than a run should use.
  NK_max_allowed_packet = 1 << 20;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  ::close(fds[1]);

  NorvikHandle handle;
  std::memset(&handle, 0, sizeof(handle));
  Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
  if (vio == nullptr || nv_net_init(&handle.net, vio)) std::abort();
  vio->read = read_input;
  vio->write = discard_write;
  handle.net.compress = data[0] & 1;
  handle.server_capabilities = (data[0] & 2) ? CLIENT_PROTOCOL_41 : 0;
  input = data + 1;
  input_left = size - 1;

  for (int i = 0; i < 64 && handle.net.vio != nullptr; i++) {
    const size_t len = cli_safe_read(&handle);
    if (len == packet_error) continue;
    walk_lengths(handle.net.read_pos, handle.net.read_pos + len);
  }
  end_server(&handle);
  return 0;
}
