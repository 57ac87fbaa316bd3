/*
  net_serv.cc - the packet layer: framing with the 4-byte header and
  sequence numbers, messages split at 0xFFFFFF, the compressed framing,
  read and write time limits with their retries, and the connection's one
  buffer.

  Packets are read through vio_read_buff, so that a buffered transport
  hands out a packet's header and the small packets behind it from memory.

  The buffer is allocated once per connection and grows, in 4096-byte
  steps, only when a larger packet arrives; writes never grow it (data that
  does not fit is written straight from the caller's memory), and the
  pieces of a split message are read behind one another so that a large
  message is assembled in place.  Every length taken from the wire is held
  against the buffer before anything is copied.
*/
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

#include "client/norvik.h"

namespace {

constexpr size_t COMP_FRAME_HEADER = NET_HEADER_SIZE + COMP_HEADER_SIZE;
constexpr size_t BUFFER_STEP = 4096;

/* Switches the socket to blocking after the first time-out; a switch that
   fails is retried while the transport calls it retryable, up to the retry
   count. */
bool switch_to_blocking(Net *net, bool *old_mode) {
  unsigned int retries = 0;
  while (net->vio->vioblocking(net->vio, true, old_mode) < 0) {
    if (!(net->vio->should_retry(net->vio) && retries++ < net->retry_count)) return false;
  }
  return true;
}

/* What to do after a read or write that returned `n` <= 0. */
enum class io_next { retry, fail_blocking, fail_interrupted, fail };

io_next after_failure(Net *net, ssize_t n, bool *alarmed, bool *old_mode, unsigned int *retries) {
  const bool interrupted = net->vio->should_retry(net->vio);
  if ((interrupted || n == 0) && !*alarmed) {
    *alarmed = true;
    if (!switch_to_blocking(net, old_mode)) return io_next::fail_blocking;
    *retries = 0;
    return io_next::retry;
  }
  if (interrupted && (*retries)++ < net->retry_count) return io_next::retry;
  if (net->vio->vioerrno(net->vio) == EINTR) return io_next::retry;
  return interrupted ? io_next::fail_interrupted : io_next::fail;
}

void restore_blocking(Net *net, bool alarmed, bool old_mode) {
  if (!alarmed) return;
  bool ignored;
  net->vio->vioblocking(net->vio, old_mode, &ignored);
}

/* Writes one block (a frame, with compression) to the socket. */
bool net_real_write(Net *net, const unsigned char *packet, size_t len) {
  if (net->error == NET_ERROR_UNUSABLE) return true;
  net->reading_or_writing = 2;

  unsigned char *frame = nullptr;
  if (net->compress) {
    frame = static_cast<unsigned char *>(nv_malloc(len + COMP_FRAME_HEADER, NV_FLAG_REPORT));
    if (frame == nullptr) {
      net->error = NET_ERROR_UNUSABLE;
      net->last_errno = ER_OUT_OF_RESOURCES;
      net->reading_or_writing = 0;
      return true;
    }
    std::memcpy(frame + COMP_FRAME_HEADER, packet, len);
    size_t complen = 0;
    /* A packet that is short or does not shrink goes out stored, with an
       uncompressed length of 0. */
    nv_compress(frame + COMP_FRAME_HEADER, &len, &complen);
    int3store(frame, static_cast<uint32_t>(len));
    frame[3] = static_cast<unsigned char>(net->compress_pkt_nr++);
    int3store(frame + NET_HEADER_SIZE, static_cast<uint32_t>(complen));
    packet = frame;
    len += COMP_FRAME_HEADER;
  }

  bool alarmed = false;
  bool old_mode = true;
  unsigned int retries = 0;
  const unsigned char *pos = packet;
  const unsigned char *end = packet + len;
  while (pos != end) {
    const ssize_t n = net->vio->write(net->vio, pos, static_cast<size_t>(end - pos));
    if (n > 0) {
      pos += n;
      continue;
    }
    const io_next next = after_failure(net, n, &alarmed, &old_mode, &retries);
    if (next == io_next::retry) continue;
    net->error = NET_ERROR_UNUSABLE;
    net->last_errno = next == io_next::fail_blocking      ? ER_NET_PACKET_TOO_LARGE
                      : next == io_next::fail_interrupted ? ER_NET_WRITE_INTERRUPTED
                                                          : ER_NET_ERROR_ON_WRITE;
    break;
  }
  nv_no_flags_free(frame);
  restore_blocking(net, alarmed, old_mode);
  net->reading_or_writing = 0;
  return pos != end;
}

/* Queues data in the buffer; what does not fit goes out directly. */
bool net_write_buff(Net *net, const unsigned char *packet, size_t len) {
  const size_t used = static_cast<size_t>(net->write_pos - net->buff);
  size_t left;
  if (net->compress && net->max_packet > MAX_PACKET_LENGTH)
    left = used < MAX_PACKET_LENGTH ? MAX_PACKET_LENGTH - used : 0;  // no frame above 0xFFFFFF
  else
    left = static_cast<size_t>(net->buff_end - net->write_pos);

  if (len > left) {
    if (net->write_pos != net->buff) {
      if (left != 0) std::memcpy(net->write_pos, packet, left);
      if (net_real_write(net, net->buff, used + left)) return true;
      net->write_pos = net->buff;
      packet += left;
      len -= left;
    }
    if (net->compress) {
      while (len > MAX_PACKET_LENGTH) {
        if (net_real_write(net, packet, MAX_PACKET_LENGTH)) return true;
        packet += MAX_PACKET_LENGTH;
        len -= MAX_PACKET_LENGTH;
      }
    }
    if (len > net->max_packet) return net_real_write(net, packet, len);
  }
  if (len != 0) std::memcpy(net->write_pos, packet, len);
  net->write_pos += len;
  return false;
}

/* Reads one packet (one frame, with compression) at buff + where_b.
   Returns its payload length, or packet_error; *complen gets a frame's
   uncompressed length. */
size_t nv_real_read(Net *net, size_t *complen) {
  *complen = 0;
  net->reading_or_writing = 1;
  bool alarmed = false;
  bool old_mode = true;
  unsigned int retries = 0;
  size_t len = packet_error;

  unsigned char *pos = net->buff + net->where_b;
  size_t remain = net->compress ? COMP_FRAME_HEADER : NET_HEADER_SIZE;
  for (int part = 0; part < 2; part++) {
    while (remain > 0) {
      const ssize_t n = vio_read_buff(net->vio, pos, remain);
      if (n > 0) {
        pos += n;
        remain -= static_cast<size_t>(n);
        continue;
      }
      const io_next next = after_failure(net, n, &alarmed, &old_mode, &retries);
      if (next == io_next::retry) continue;
      net->error = NET_ERROR_UNUSABLE;
      net->last_errno = next == io_next::fail_blocking      ? ER_NET_FCNTL_ERROR
                        : next == io_next::fail_interrupted ? ER_NET_READ_INTERRUPTED
                                                            : ER_NET_READ_ERROR;
      len = packet_error;
      goto end;
    }
    if (part == 1) break;

    {
      const unsigned char *header = net->buff + net->where_b;
      if (header[3] != static_cast<unsigned char>(net->pkt_nr)) goto end;  // out of order
      net->pkt_nr = static_cast<uint32_t>(header[3]) + 1;
      net->compress_pkt_nr = net->pkt_nr;
      if (net->compress) *complen = uint3korr(header + NET_HEADER_SIZE);
      const size_t payload = uint3korr(header);
      if (payload == 0) {
        len = 0;
        goto end;
      }
      const size_t needed = std::max(payload, *complen) + net->where_b;
      if (needed >= net->max_packet && net_realloc(net, needed)) goto end;
      len = payload;
      pos = net->buff + net->where_b;
      remain = payload;
    }
  }
end:
  restore_blocking(net, alarmed, old_mode);
  net->reading_or_writing = 0;
  return len;
}

size_t read_plain(Net *net) {
  size_t complen;
  size_t len = nv_real_read(net, &complen);
  if (len == MAX_PACKET_LENGTH) {
    const uint64_t save_pos = net->where_b;
    size_t total = 0;
    do {
      net->where_b += len;
      total += len;
      len = nv_real_read(net, &complen);
    } while (len == MAX_PACKET_LENGTH);
    if (len != packet_error) len += total;
    net->where_b = save_pos;
  }
  net->read_pos = net->buff + net->where_b;
  if (len != packet_error) net->read_pos[len] = 0;
  return len;
}

/* With compression the frames carry the ordinary packet stream.  The bytes
   of the message being assembled lie at [start, pos) of the buffer, headers
   of its later pieces removed; `valid` bytes of the buffer hold data. */
size_t read_compressed(Net *net) {
  unsigned char *buff = net->buff;
  size_t valid = 0;
  size_t start = 0;
  if (net->remain_in_buf != 0) {
    valid = net->buf_length;
    start = valid - net->remain_in_buf;
    buff[start] = net->save_char;
  }
  size_t pos = start;  // next packet header to look at
  bool continued = false;

  for (;;) {
    if (valid - pos >= NET_HEADER_SIZE) {
      const size_t length = uint3korr(buff + pos);
      if (valid - pos - NET_HEADER_SIZE >= length) {
        if (continued) {
          // Drop this piece's header so the message stays contiguous.
          std::memmove(buff + pos, buff + pos + NET_HEADER_SIZE, valid - pos - NET_HEADER_SIZE);
          valid -= NET_HEADER_SIZE;
          pos += length;
        } else {
          pos += NET_HEADER_SIZE + length;
        }
        if (length < MAX_PACKET_LENGTH) break;
        continued = true;
        continue;
      }
    }
    // The packet is incomplete: keep what we have at the start of the
    // buffer and read the next frame behind it.
    if (start != 0) {
      std::memmove(buff, buff + start, valid - start);
      valid -= start;
      pos -= start;
      start = 0;
    }
    net->where_b = valid;
    size_t complen;
    const size_t frame = nv_real_read(net, &complen);
    net->where_b = 0;
    buff = net->buff;  // the read may have grown the buffer
    if (frame == packet_error) {
      net->remain_in_buf = 0;
      return packet_error;
    }
    if (frame == 0) continue;
    /* The frame reader has made room for the announced length. */
    if (nv_uncompress(buff + valid, frame, &complen, complen)) {
      net->error = NET_ERROR_UNUSABLE;
      net->last_errno = ER_NET_UNCOMPRESS_ERROR;
      net->remain_in_buf = 0;
      return packet_error;
    }
    valid += complen;
  }

  net->read_pos = buff + start + NET_HEADER_SIZE;
  net->buf_length = valid;
  net->remain_in_buf = valid - pos;
  net->save_char = buff[pos];
  buff[pos] = 0;
  return pos - start - NET_HEADER_SIZE;
}

}  // namespace

void nv_net_local_init(Net *net) {
  const uint64_t buffer_length = NK_net_buffer_length.load(std::memory_order_relaxed);
  net->max_packet = static_cast<uint32_t>(buffer_length);
  net->read_timeout = NET_READ_TIMEOUT_DEFAULT;
  net->write_timeout = NET_WRITE_TIMEOUT_DEFAULT;
  if (net->vio != nullptr) {
    net->vio->timeout(net->vio, 0, net->read_timeout);
    net->vio->timeout(net->vio, 1, net->write_timeout);
  }
  net->retry_count = NET_RETRY_COUNT;
  net->max_packet_size =
      std::max(buffer_length, NK_max_allowed_packet.load(std::memory_order_relaxed));
}

bool nv_net_init(Net *net, Vio *vio) {
  net->vio = vio;
  nv_net_local_init(net);
  net->buff = static_cast<unsigned char *>(
      nv_malloc(static_cast<size_t>(net->max_packet) + COMP_FRAME_HEADER, NV_FLAG_REPORT));
  if (net->buff == nullptr) return true;
  net->buff_end = net->buff + net->max_packet;
  net->error = NET_ERROR_NONE;
  net->pkt_nr = net->compress_pkt_nr = 0;
  net->write_pos = net->read_pos = net->buff;
  net->last_error[0] = 0;
  net->compress = 0;
  net->reading_or_writing = 0;
  net->where_b = net->remain_in_buf = 0;
  net->buf_length = 0;
  net->last_errno = 0;
  std::memcpy(net->sqlstate, not_error_sqlstate, SQLSTATE_LENGTH + 1);
  if (vio != nullptr) {
    net->fd = vio_fd(vio);
    vio->fastsend(vio);
  }
  return false;
}

void net_end(Net *net) {
  nv_no_flags_free(net->buff);
  net->buff = net->buff_end = net->write_pos = net->read_pos = nullptr;
}

bool net_realloc(Net *net, size_t length) {
  // The cap also keeps the rounding below from overflowing.
  if (length >= net->max_packet_size || length > SIZE_MAX - BUFFER_STEP - COMP_FRAME_HEADER) {
    net->error = NET_ERROR_NO_BUFFER;
    net->last_errno = ER_NET_PACKET_TOO_LARGE;
    return true;
  }
  const size_t pkt_length = (length + BUFFER_STEP - 1) & ~(BUFFER_STEP - 1);
  const size_t queued = static_cast<size_t>(net->write_pos - net->buff);
  auto *buff = static_cast<unsigned char *>(
      nv_realloc(net->buff, pkt_length + COMP_FRAME_HEADER, NV_FLAG_REPORT));
  if (buff == nullptr) {
    net->error = NET_ERROR_NO_BUFFER;
    net->last_errno = ER_OUT_OF_RESOURCES;
    return true;
  }
  net->buff = buff;
  net->write_pos = buff + queued;
  net->buff_end = buff + pkt_length;
  net->max_packet = pkt_length;
  return false;
}

void net_clear(Net *net, bool drain) {
  if (drain && net->vio != nullptr) {
    for (;;) {
      // What the transport holds counts as unread data too, and goes first.
      const int events = vio_io_wait(net->vio, POLLIN | POLLPRI, 0);
      if (events <= 0 || (events & (POLLIN | POLLPRI)) == 0) break;
      const ssize_t n = vio_read_buff(net->vio, net->buff, static_cast<size_t>(net->max_packet));
      if (n <= 0) {
        net->error = NET_ERROR_UNUSABLE;
        break;
      }
    }
    // Whatever an earlier frame left in the buffer is discarded with the
    // rest: the drain may have overwritten it.
    net->remain_in_buf = 0;
    net->buf_length = 0;
  }
  net->pkt_nr = net->compress_pkt_nr = 0;
  net->write_pos = net->buff;
}

bool net_flush(Net *net) {
  bool error = false;
  if (net->buff != net->write_pos) {
    error = net_real_write(net, net->buff, static_cast<size_t>(net->write_pos - net->buff));
    net->write_pos = net->buff;
  }
  if (net->compress) net->pkt_nr = net->compress_pkt_nr;
  return error;
}

bool nv_net_write(Net *net, const unsigned char *packet, size_t len) {
  if (net->vio == nullptr) return false;
  unsigned char header[NET_HEADER_SIZE];
  while (len >= MAX_PACKET_LENGTH) {
    int3store(header, MAX_PACKET_LENGTH);
    header[3] = static_cast<unsigned char>(net->pkt_nr++);
    if (net_write_buff(net, header, NET_HEADER_SIZE) ||
        net_write_buff(net, packet, MAX_PACKET_LENGTH))
      return true;
    packet += MAX_PACKET_LENGTH;
    len -= MAX_PACKET_LENGTH;
  }
  int3store(header, static_cast<uint32_t>(len));
  header[3] = static_cast<unsigned char>(net->pkt_nr++);
  return net_write_buff(net, header, NET_HEADER_SIZE) || net_write_buff(net, packet, len);
}

bool net_write_command(Net *net, unsigned char command, const unsigned char *header,
                       size_t head_len, const unsigned char *packet, size_t len) {
  if (head_len >= MAX_PACKET_LENGTH - 1) return true;  // headers are a few bytes
  size_t length = 1 + head_len + len;
  unsigned char buff[NET_HEADER_SIZE + 1];
  buff[4] = command;
  size_t header_size = NET_HEADER_SIZE + 1;
  if (length >= MAX_PACKET_LENGTH) {
    size_t piece = MAX_PACKET_LENGTH - 1 - head_len;
    do {
      int3store(buff, MAX_PACKET_LENGTH);
      buff[3] = static_cast<unsigned char>(net->pkt_nr++);
      if (net_write_buff(net, buff, header_size) ||
          (head_len != 0 && net_write_buff(net, header, head_len)) ||
          net_write_buff(net, packet, piece))
        return true;
      packet += piece;
      length -= MAX_PACKET_LENGTH;
      piece = MAX_PACKET_LENGTH;
      head_len = 0;
      header_size = NET_HEADER_SIZE;
    } while (length >= MAX_PACKET_LENGTH);
    len = length;
  }
  int3store(buff, static_cast<uint32_t>(length));
  buff[3] = static_cast<unsigned char>(net->pkt_nr++);
  return net_write_buff(net, buff, header_size) ||
         (head_len != 0 && net_write_buff(net, header, head_len)) ||
         net_write_buff(net, packet, len) || net_flush(net);
}

size_t nv_net_read(Net *net) {
  if (net->vio == nullptr || net->buff == nullptr) return packet_error;
  return net->compress ? read_compressed(net) : read_plain(net);
}

void nv_net_set_read_timeout(Net *net, unsigned int seconds) {
  net->read_timeout = seconds;
  if (net->vio != nullptr) net->vio->timeout(net->vio, 0, seconds);
}

void nv_net_set_write_timeout(Net *net, unsigned int seconds) {
  net->write_timeout = seconds;
  if (net->vio != nullptr) net->vio->timeout(net->vio, 1, seconds);
}

void net_clear_error(Net *net) {
  net->last_errno = 0;
  net->last_error[0] = 0;
  std::memcpy(net->sqlstate, not_error_sqlstate, SQLSTATE_LENGTH + 1);
}
