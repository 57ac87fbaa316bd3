/*
  vio.cc - making, resetting and deleting a transport object.

  A Vio carries its operations in slots so that the packet layer works the
  same over a plain socket and over TLS; this unit fills the slots for a
  type and owns the object's lifetime.  The socket operations themselves
  are in viosocket.cc, the TLS ones in viossl.cc.

  An object made with VIO_BUFFERED_READ owns a read buffer of
  VIO_READ_BUFFER_SIZE bytes for its whole life: the packet layer reads
  through vio_read_buff, so that a packet's header and a run of small
  packets cost one system call instead of two per packet.  The buffer
  survives the switch to TLS (which happens with it empty) and then holds
  decrypted data.
*/
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>

#include "client/norvik.h"

namespace {

void vio_init(Vio *vio, int type, int sd, uint32_t flags) {
  std::memset(vio, 0, sizeof(*vio));
  vio->type = type;
  vio->sd = sd;
  vio->localhost = (flags & VIO_LOCALHOST) != 0;
  const bool tls = type == VIO_TYPE_SSL;
  vio->viodelete = tls ? vio_ssl_delete : vio_delete;
  vio->vioerrno = vio_errno;
  vio->read = tls ? vio_ssl_read : vio_read;
  vio->write = tls ? vio_ssl_write : vio_write;
  vio->vioblocking = tls ? vio_ssl_blocking : vio_blocking;
  vio->is_blocking = vio_is_blocking;
  vio->viokeepalive = vio_keepalive;
  vio->fastsend = vio_fastsend;
  vio->peer_addr = vio_peer_addr;
  vio->should_retry = vio_should_retry;
  vio->was_interrupted = vio_was_interrupted;
  vio->vioclose = tls ? vio_ssl_close : vio_close;
  vio->timeout = vio_timeout;
}

void use_read_buffer(Vio *vio, char *buffer) {
  vio->read_buffer = buffer;
  vio->read_pos = vio->read_end = buffer;
}

}  // namespace

Vio *vio_new(int sd, int type, uint32_t flags) {
  auto *vio = static_cast<Vio *>(nv_malloc(sizeof(Vio), NV_FLAG_REPORT));
  if (vio == nullptr) return nullptr;
  vio_init(vio, type, sd, flags);
  if ((flags & VIO_BUFFERED_READ) != 0) {
    auto *buffer = static_cast<char *>(nv_malloc(VIO_READ_BUFFER_SIZE, NV_FLAG_REPORT));
    if (buffer == nullptr) {
      nv_no_flags_free(vio);
      return nullptr;
    }
    use_read_buffer(vio, buffer);
  }
  std::snprintf(vio->desc, sizeof(vio->desc),
                type == VIO_TYPE_SOCKET ? "socket (%d)" : "TCP/IP (%d)", sd);
  // The client works with blocking sockets; only the time-limited connect
  // switches to non-blocking, and it restores the flags itself.
  fcntl(sd, F_SETFL, 0);
  vio->fcntl_mode = fcntl(sd, F_GETFL);
  return vio;
}

void vio_reset(Vio *vio, int type, int sd, uint32_t flags) {
  /* A buffered object keeps its buffer (emptied); a reset cannot fail, so
     when a buffer is asked for and none can be had the object reads
     directly. */
  char *buffer = vio->read_buffer;
  if ((flags & VIO_BUFFERED_READ) == 0) {
    nv_no_flags_free(buffer);
    buffer = nullptr;
  } else if (buffer == nullptr) {
    buffer = static_cast<char *>(nv_malloc(VIO_READ_BUFFER_SIZE, 0));
  }
  vio_init(vio, type, sd, flags);
  use_read_buffer(vio, buffer);
}

const char *vio_description(Vio *vio) { return vio->desc; }
int vio_type(Vio *vio) { return vio->type; }
int vio_fd(Vio *vio) { return vio->sd; }

void vio_delete(Vio *vio) {
  if (vio == nullptr) return;
  if (vio->type != VIO_CLOSED) vio->vioclose(vio);
  nv_no_flags_free(vio->read_buffer);
  nv_no_flags_free(vio);
}

void vio_end(void) {
  // OpenSSL releases its global state by itself at process exit; tearing it
  // down earlier would break every other user of OpenSSL in the process
  // (the driver lives inside an application), and it cannot be restarted.
  ERR_clear_error();
}
