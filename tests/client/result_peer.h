// A scripted server for the command-layer and result tests: a client handle over one
// end of a socketpair, and a peer thread that reads the client's packets
// and answers each exchange with prepared replies, with or without the
// compressed framing.  Builders make the replies (OK, EOF, error, column
// descriptions, rows).
#ifndef NV_TESTS_CLIENT_RESULT_PEER_H
#define NV_TESTS_CLIENT_RESULT_PEER_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

namespace peer {

using Value = std::optional<std::string>;  // nullopt: NULL
using Row = std::vector<Value>;

inline std::string lenenc(uint64_t n) {
  unsigned char buf[9];
  // Returns the bytes net_store_length wrote, from the buffer start up to the end pointer it
  // returns.
  const unsigned char *end = net_store_length(buf, n);
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(end - buf));
}
inline std::string lstr(const std::string &s) { return lenenc(s.size()) + s; }
// The low bytes of v, least significant first; higher bits are dropped: le(0x8003, 2) gives 03 80.
inline std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

inline std::string ok(uint64_t affected = 0, uint64_t insert_id = 0, uint32_t status = 2,
                      uint32_t warnings = 0, const std::string &info = "") {
  // A zero byte, affected rows and insert id as length-encoded integers, then status and warnings
  // in two bytes each; info is appended only when non-empty.
  std::string p = std::string(1, '\0') + lenenc(affected) + lenenc(insert_id) + le(status, 2) +
                  le(warnings, 2);
  if (!info.empty()) p += lstr(info);
  return p;
}
inline std::string eof(uint32_t status = 2, uint32_t warnings = 0) {
  // Warnings come before status, both two bytes after the 0xfe byte.
  return "\xfe" + le(warnings, 2) + le(status, 2);
}
inline std::string err(unsigned code, const std::string &state, const std::string &message) {
  // The code, a '#', then state and message as given, with no check on the state's length.
  return "\xff" + le(code, 2) + "#" + state + message;
}

struct Column {
  std::string name;
  unsigned type = NORVIK_TYPE_VAR_STRING;
  uint32_t length = 80;
  unsigned flags = 0;
  std::string table = "t";
};

inline std::string field41(const Column &c, std::optional<Value> def = std::nullopt) {
  // Catalog, schema, table twice and name twice as length-prefixed strings, then 0x0c, the length
  // of the fixed part that follows: charset 2, length 4, type 1, flags 2, decimals 1, filler 2, 12
  // bytes in all.
  std::string p = lstr("def") + lstr("test") + lstr(c.table) + lstr(c.table) + lstr(c.name) +
                  lstr(c.name) + "\x0c" + le(33, 2) + le(c.length, 4) +
                  static_cast<char>(c.type) + le(c.flags, 2) + std::string(1, '\0') +
                  std::string(2, '\0');
  // An outer nullopt adds nothing; an inner nullopt adds the NULL marker 0xfb, otherwise the
  // default as a length-prefixed string.
  if (def) p += *def ? lstr(**def) : std::string("\xfb");
  return p;
}

inline std::string row(const Row &values) {
  std::string p;
  // A text row: each value length-prefixed, NULL as the single byte 0xfb.
  for (const Value &v : values) p += v ? lstr(*v) : std::string("\xfb");
  return p;
}

/* A whole result set: header, descriptions, EOF, rows, EOF. */
inline std::vector<std::string> result(const std::vector<Column> &columns,
                                       const std::vector<Row> &rows, uint32_t status = 2) {
  // The same status goes on both EOFs.
  std::vector<std::string> out{lenenc(columns.size())};
  for (const Column &c : columns) out.push_back(field41(c));
  out.push_back(eof(status));
  for (const Row &r : rows) out.push_back(row(r));
  out.push_back(eof(status));
  return out;
}

/* Replies of several statements sent as one answer. */
inline std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/* One exchange: read `packets_in` packets of the client (-1: up to and
   including an empty one), then send the replies; optionally close. */
struct Step {
  // A negative count reads until an empty packet, which is read and recorded too.
  int packets_in = 1;
  std::vector<std::string> replies;
  // After replying, both directions of the peer's socket are shut down and the script ends.
  bool close_after = false;
};

// The peer thread owns the peer socket, seq_, frame_seq_, stream_ and received while a script
// runs; the test should read received only after finish().
class Scripted {
 public:
  /* The client handle is the peer's own, or `use` (a handle that another
     record holds, such as a driver connection's). */
  explicit Scripted(bool compress = false, NorvikHandle *use = nullptr)
      : h(use ? *use : own_), compress_(compress) {
    int fds[2];
    // Without a socket pair or a handle no test can run, so construction aborts.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    peer_ = fds[1];
    if (norvik_init(&h) == nullptr) std::abort();
    // The client end is fds[0]; the peer reads and writes fds[1].
    Vio *vio = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_LOCALHOST);
    if (vio == nullptr || nv_net_init(&h.net, vio)) std::abort();
    // The handle is set up as a connected one would be, with capabilities and status in place,
    // without any handshake.
    init_alloc_root(&h.field_alloc, 8192, 0);
    h.methods = &client_methods;
    h.server_capabilities = CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS | CLIENT_LONG_FLAG;
    h.server_status = SERVER_STATUS_AUTOCOMMIT;
    h.net.compress = compress;
  }
  ~Scripted() {
    // The thread is joined before the client end is closed, then the peer's end is closed.
    finish();
    end_server(&h);
    nv_no_flags_free(h.db);
    norvik_close_free_options(&h);
    if (peer_ >= 0) ::close(peer_);
  }
  Scripted(const Scripted &) = delete;
  Scripted &operator=(const Scripted &) = delete;

  void serve(std::vector<Step> steps) {
    // A script already running must end first, since both would share the socket and counters.
    finish();
    thread_ = std::thread([this, s = std::move(steps)] {
      for (const Step &step : s) {
        // A failed read, such as the client closing its end, ends the script quietly.
        if (!take(step.packets_in)) return;
        send(step.replies);
        if (step.close_after) {
          ::shutdown(peer_, SHUT_RDWR);
          return;
        }
      }
    });
  }

  /* Waits for the script to end. */
  void finish() {
    // After the join, everything the thread wrote, received included, can be read by the test.
    if (thread_.joinable()) thread_.join();
  }

  /* Payloads of every packet the client sent, in order. */
  std::vector<std::string> received;

 private:
  NorvikHandle own_{};

 public:
  NorvikHandle &h;

 private:
  bool take(int count) {
    // With count < 0 the loop ends only at an empty packet or a failed read.
    for (int n = 0; count < 0 || n < count; n++) {
      std::string payload;
      if (!next_packet(&payload)) return false;
      received.push_back(payload);
      if (count < 0 && payload.empty()) break;
    }
    return true;
  }

  bool read_exact(std::string *out, size_t n) {
    out->resize(n);
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::read(peer_, out->data() + done, n - done);
      // End of stream or an error: the packet cannot be completed.
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

  /* The next client packet, joining frames when compressed (split
     messages are not needed by the tests). */
  bool next_packet(std::string *payload) {
    if (!compress_) {
      std::string header;
      if (!read_exact(&header, 4)) return false;
      const auto *p = reinterpret_cast<const unsigned char *>(header.data());
      // Replies carry on from the client's sequence number plus one.
      seq_ = p[3] + 1;
      return read_exact(payload, uint3korr(p));
    }
    // Compressed frames are unpacked into stream_ until it holds a whole packet, header and
    // payload.
    while (stream_.size() < 4 || stream_.size() < 4 + uint3korr(ubytes(stream_))) {
      std::string header, body;
      if (!read_exact(&header, 7)) return false;
      const auto *p = reinterpret_cast<const unsigned char *>(header.data());
      frame_seq_ = p[3] + 1;
      // A frame header is 7 bytes: compressed length, sequence, and the uncompressed length, which
      // is 0 when the body was sent as is.
      const size_t complen = uint3korr(p + 4);
      if (!read_exact(&body, uint3korr(p))) return false;
      if (complen != 0) {
        std::string plain(complen, '\0');
        uLongf n = complen;
        uncompress(reinterpret_cast<Bytef *>(plain.data()), &n, ubytes(body), body.size());
        body = plain;
      }
      stream_ += body;
    }
    const size_t len = uint3korr(ubytes(stream_));
    // The reply sequence follows the inner packet header, not the frame's.
    seq_ = static_cast<unsigned char>(stream_[3]) + 1;
    *payload = stream_.substr(4, len);
    // Bytes beyond this packet stay in stream_ for the next call.
    stream_.erase(0, 4 + len);
    return true;
  }

  static const unsigned char *ubytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
  }

  void send(const std::vector<std::string> &payloads) {
    std::string wire;
    for (const std::string &p : payloads) {
      size_t pos = 0;
      /* Split at 0xFFFFFF like the server. */
      for (;;) {
        // A payload is cut into packets of at most MAX_PACKET_LENGTH; one whose size is an exact
        // multiple gets a trailing empty packet, since the loop stops only on a shorter one, and
        // an empty payload still goes out as one empty packet.
        const size_t n = std::min(p.size() - pos, MAX_PACKET_LENGTH);
        wire += le(n, 3) + static_cast<char>(seq_++ & 0xFF) + p.substr(pos, n);
        pos += n;
        if (n < MAX_PACKET_LENGTH) break;
      }
    }
    if (compress_) {
      std::string framed;
      constexpr size_t piece = 1 << 20;
      // The whole reply is compressed in 1 MiB pieces, each its own frame with its own frame
      // sequence number.
      for (size_t pos = 0; pos < wire.size(); pos += piece) {
        const std::string content = wire.substr(pos, piece);
        uLongf n = compressBound(content.size());
        std::string body(n, '\0');
        compress(reinterpret_cast<Bytef *>(body.data()), &n, ubytes(content), content.size());
        body.resize(n);
        framed += le(body.size(), 3) + static_cast<char>(frame_seq_++ & 0xFF) +
                  le(content.size(), 3) + body;
      }
      wire = framed;
    }
    size_t done = 0;
    while (done < wire.size()) {
      const ssize_t n = ::write(peer_, wire.data() + done, wire.size() - done);
      // A failed write drops the rest of the reply without reporting it.
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  bool compress_;
  int peer_ = -1;
  // Shared by next_packet and send, so replies number on from the last packet read.
  unsigned seq_ = 0;
  unsigned frame_seq_ = 0;
  std::string stream_;
  std::thread thread_;
};

}  // namespace peer

#endif
