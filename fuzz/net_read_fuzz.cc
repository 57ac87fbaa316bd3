// libFuzzer target: the reply reader over arbitrary server bytes.
//
// The first input byte chooses the mode (bit 0 compressed framing, bit 1
// the 4.1 error format); the rest is what the server sends.  The transport
// reads from the input instead of the socket, so every path of the packet
// layer and the error-packet decoding runs without a peer.
#include <algorithm>

#include "fuzz/fuzz_input.h"

namespace {

void walk_lengths(const unsigned char *pos, const unsigned char *end) {
  uint64_t value;
  while (net_field_length_safe(&pos, end, &value)) {
    if (value != NULL_LENGTH) pos += std::min<uint64_t>(value, static_cast<uint64_t>(end - pos));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  NorvikHandle handle;
  std::memset(&handle, 0, sizeof(handle));
  fuzz_input::attach(&handle, data + 1, size - 1);
  handle.net.compress = data[0] & 1;
  handle.server_capabilities = (data[0] & 2) ? CLIENT_PROTOCOL_41 : 0;

  for (int i = 0; i < 64 && handle.net.vio != nullptr; i++) {
    const size_t len = cli_safe_read(&handle);
    if (len == packet_error) continue;
    walk_lengths(handle.net.read_pos, handle.net.read_pos + len);
  }
  end_server(&handle);
  return 0;
}
