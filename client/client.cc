/*
  client.cc - reading a server reply with its error packet, the error
  setters of a handle, and ending a connection's transport.

  Connecting, commands and results build on these; they live in their own
  units.
*/
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/norvik.h"

unsigned int norvik_server_last_errno = 0;
char norvik_server_last_error[NET_ERRMSG_SIZE] = "";

namespace {

constexpr unsigned char ERROR_PACKET = 255;

void copy_sqlstate(Net *net, const char *sqlstate) {
  strmake(net->sqlstate, sqlstate != nullptr ? sqlstate : unknown_sqlstate, SQLSTATE_LENGTH);
}

/* An error packet: 255, a 2-byte code, with the 4.1 protocol optionally
   "#" and a 5-character SQLSTATE, then the message up to the end. */
void read_error_packet(NorvikHandle *handle, size_t len) {
  Net *net = &handle->net;
  const unsigned char *pos = net->read_pos + 1;
  const unsigned char *end = net->read_pos + len;
  if (len < 4) {
    set_norvik_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
    return;
  }
  const unsigned int code = uint2korr(pos);
  pos += 2;
  const char *sqlstate = unknown_sqlstate;
  char state[SQLSTATE_LENGTH + 1];
  if ((handle->server_capabilities & CLIENT_PROTOCOL_41) != 0 && *pos == '#') {
    if (static_cast<size_t>(end - pos) < 1 + SQLSTATE_LENGTH) {
      set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return;
    }
    std::memcpy(state, pos + 1, SQLSTATE_LENGTH);
    state[SQLSTATE_LENGTH] = 0;
    sqlstate = state;
    pos += 1 + SQLSTATE_LENGTH;
  }
  net->last_errno = code;
  copy_sqlstate(net, sqlstate);
  const size_t message = std::min(static_cast<size_t>(end - pos), NET_ERRMSG_SIZE - 1);
  strmake(net->last_error, reinterpret_cast<const char *>(pos), message);
}

}  // namespace

size_t cli_safe_read(NorvikHandle *handle) {
  Net *net = &handle->net;
  size_t len = 0;
  if (net->vio != nullptr) len = nv_net_read(net);
  if (len == packet_error || len == 0) {
    end_server(handle);
    set_norvik_error(handle,
                     net->last_errno == ER_NET_PACKET_TOO_LARGE ? CR_NET_PACKET_TOO_LARGE : CR_SERVER_LOST,
                     unknown_sqlstate);
    return packet_error;
  }
  if (net->read_pos[0] == ERROR_PACKET) {
    read_error_packet(handle, len);
    handle->server_status &= ~SERVER_MORE_RESULTS_EXISTS;
    return packet_error;
  }
  return len;
}

void set_norvik_error(NorvikHandle *handle, unsigned int code, const char *sqlstate) {
  if (handle == nullptr) {
    norvik_server_last_errno = code;
    strmake(norvik_server_last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
    return;
  }
  Net *net = &handle->net;
  net->last_errno = code;
  strmake(net->last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
  copy_sqlstate(net, sqlstate);
}

void set_norvik_extended_error(NorvikHandle *handle, unsigned int code, const char *sqlstate,
                               const char *format, ...) {
  Net *net = &handle->net;
  net->last_errno = code;
  va_list args;
  va_start(args, format);
  nv_vsnprintf(net->last_error, NET_ERRMSG_SIZE, format, args);
  va_end(args);
  copy_sqlstate(net, sqlstate);
}

void free_old_query(NorvikHandle *handle) {
  if (handle->fields != nullptr) free_root(&handle->field_alloc, 0);
  init_alloc_root(&handle->field_alloc, 8192, 0);
  handle->fields = nullptr;
  handle->field_count = 0;
  handle->warning_count = 0;
  handle->info = nullptr;
}

void end_server(NorvikHandle *handle) {
  const int saved_errno = errno;
  if (handle->net.vio != nullptr) {
    handle->net.vio->viodelete(handle->net.vio);
    handle->net.vio = nullptr;
  }
  net_end(&handle->net);
  free_old_query(handle);
  errno = saved_errno;
}
