// Packet framing, split messages, compressed frames, reply decoding and
// time limits of the packet layer, over socketpairs.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "tests/client/net_fixture.h"

namespace {

// Builds the 0xFFFFFF-byte string once and shares it across cases; 0xFFFFFF is the largest length
// the three length bytes written by packet() and frame() can carry, so it sits exactly on the
// split boundary.
const std::string &big() {
  static const std::string s(0xFFFFFF, 'x');
  return s;
}

// Views the string's own bytes without copying. When called on a literal, as in bytes("abc"), the
// temporary string lives only until the end of the full expression, so the pointer is used inside
// that same call.
const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// True means failure. The flush runs only when the write returned false, so a failed write is
// reported without flushing.
bool write_message(Net *net, const std::string &m) { return nv_net_write(net, bytes(m), m.size()) || net_flush(net); }

// Each case pairs a sender with the packet stream it should produce; both are lambdas so the 16
// MiB strings are built only when a case runs.
struct WriteCase {
  const char *name;
  bool compress;
  std::function<bool(Net *)> send;
  std::function<std::string()> stream;
  int stored;  // 1: every frame stored as it is, 0: some frame compressed, -1: no frames
};

TEST(PacketWrite, FramesAreByteExact) {
  // Split arithmetic for the header case: 1 command byte + 2 header bytes + 0xFFFFFF data bytes is
  // 0x1000002 bytes. The first packet holds 0xFFFFFF of them (3 prefix bytes + 0xFFFFFC data) and
  // the second holds the remaining 3 bytes, "xxx". For the other command cases, 1 + 0xFFFFFD gives
  // 0xFFFFFE, one packet, and 1 + 0xFFFFFE reaches 0xFFFFFF, so an empty packet follows.
  const WriteCase cases[] = {
      {"small message", false, [](Net *n) { return write_message(n, "abc"); },
       [] { return packet("abc", 0); }, -1},
      {"empty message", false, [](Net *n) { return write_message(n, ""); },
       [] { return packet("", 0); }, -1},
      {"messages numbered in order", false,
       [](Net *n) { return nv_net_write(n, bytes("a"), 1) || nv_net_write(n, bytes("bc"), 2) || net_flush(n); },
       [] { return packet("a", 0) + packet("bc", 1); }, -1},
      {"command without header", false,
       [](Net *n) { return net_write_command(n, 3, nullptr, 0, bytes("SELECT 1"), 8); },
       [] { return packet("\x03SELECT 1", 0); }, -1},
      {"command with header", false,
       [](Net *n) { return net_write_command(n, 0x16, bytes("\x01\x02"), 2, bytes("ab"), 2); },
       [] { return packet("\x16\x01\x02" "ab", 0); }, -1},
      {"message of 0xFFFFFF bytes ends with an empty packet", false,
       [](Net *n) { return write_message(n, big()); },
       [] { return packet(big(), 0) + packet("", 1); }, -1},
      {"message above 0xFFFFFF is split", false,
       [](Net *n) { return write_message(n, big() + "yz"); },
       [] { return packet(big(), 0) + packet("yz", 1); }, -1},
      {"command totalling 0xFFFFFE is one packet", false,
       [](Net *n) { return net_write_command(n, 3, nullptr, 0, bytes(big()), 0xFFFFFD); },
       [] { return packet("\x03" + big().substr(0, 0xFFFFFD), 0); }, -1},
      {"command totalling 0xFFFFFF ends with an empty packet", false,
       [](Net *n) { return net_write_command(n, 3, nullptr, 0, bytes(big()), 0xFFFFFE); },
       [] { return packet("\x03" + big().substr(0, 0xFFFFFE), 0) + packet("", 1); }, -1},
      {"command with header split at 0xFFFFFF", false,
       [](Net *n) { return net_write_command(n, 3, bytes("hh"), 2, bytes(big()), 0xFFFFFF); },
       [] { return packet("\x03hh" + big().substr(0, 0xFFFFFC), 0) + packet("xxx", 1); }, -1},
      {"compressed: short packet is stored", true, [](Net *n) { return write_message(n, "abc"); },
       [] { return packet("abc", 0); }, 1},
      {"compressed: repetitive packet is compressed", true,
       [](Net *n) { return write_message(n, std::string(1000, 'a')); },
       [] { return packet(std::string(1000, 'a'), 0); }, 0},
      {"compressed: message above 0xFFFFFF", true,
       [](Net *n) { return write_message(n, big() + "yz"); },
       [] { return packet(big(), 0) + packet("yz", 1); }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    pair.net()->compress = c.compress;
    // Starts as failure so that a sender that never ran cannot pass.
    bool failed = true;
    // capture() runs the sender on this thread while a reader thread drains the peer until the
    // client's writing side is shut.
    const std::string wire = pair.capture([&] { failed = c.send(pair.net()); });
    EXPECT_FALSE(failed);
    // Writes go straight from the caller's memory; they never grow the buffer.
    EXPECT_EQ(pair.net()->max_packet, 8192u);
    // Uncompressed output must match the expected packets byte for byte.
    if (!c.compress) {
      // EXPECT_TRUE with == keeps a mismatch from printing strings of up to 16 MiB; only the size
      // is reported.
      EXPECT_TRUE(wire == c.stream()) << "wire of " << wire.size() << " bytes";
      continue;
    }
    // Compressed output is checked after decoding the frames, so the test does not depend on the
    // exact bytes zlib emits.
    const Frames f = decode_frames(wire);
    EXPECT_TRUE(f.stream == c.stream()) << "stream of " << f.stream.size() << " bytes";
    EXPECT_TRUE(f.numbered);
    // Stops an empty frame list, which would make all_stored true without checking anything.
    ASSERT_FALSE(f.complens.empty());
    // all_stored is true when every frame announces an uncompressed length of 0. Example: the
    // 3-byte "abc" case expects this (stored 1), while 1000 'a' expects at least one compressed
    // frame (stored 0).
    bool all_stored = true;
    for (size_t l : f.complens) all_stored = all_stored && l == 0;
    EXPECT_EQ(all_stored, c.stored == 1);
    // After a flush the packet counter follows the frame counter.
    EXPECT_EQ(pair.net()->pkt_nr, pair.net()->compress_pkt_nr);
  }
}

struct ReadCase {
  const char *name;
  bool compress;
  // Copied into pkt_nr before reading, so the wrap case starts the counter at 255 and expects the
  // next packet to be 0.
  unsigned first_seq;
  std::function<std::string()> wire;
  std::vector<std::optional<std::string>> messages;  // nullopt: the read fails
  unsigned last_errno;                               // checked when not 0
  int next_frame = -1;  // checked when not -1: the frame counter after the reads
};

// Builds a genuine zlib frame, then overwrites the announced uncompressed length in header bytes 4
// to 6 (low byte first).
std::string zipped_more_than_claimed() {
  std::string f = frame(packet(std::string(100, 'z'), 0), 0, true);
  f[4] = 5;  // claims 5 bytes; the data inflates to 104
  f[5] = f[6] = 0;
  return f;
}

TEST(PacketRead, MessagesAreReassembled) {
  using M = std::vector<std::optional<std::string>>;
  // 4 header bytes + 11 payload bytes. Cutting at 6 puts the header and 2 payload bytes in the
  // first frame; cutting at 2 splits the header itself.
  const std::string hello = packet("hello world", 0);
  // For next_frame, one frame read leaves the frame counter at 1 and two frames leave it at 2. In
  // the corrupt case the header announces a 4-byte body, frame number 0 and an uncompressed length
  // of 100, but the body "junk" is not zlib data.
  const ReadCase cases[] = {
      {"one packet", false, 0, [] { return packet("abc", 0); }, M{"abc"}, 0},
      {"packets one by one", false, 0, [] { return packet("a", 0) + packet("bc", 1); }, M{"a", "bc"}, 0},
      {"sequence wraps at 256", false, 255, [] { return packet("a", 255) + packet("b", 0); }, M{"a", "b"}, 0},
      {"split at 0xFFFFFF with empty tail", false, 0,
       [] { return packet(big(), 0) + packet("", 1); }, M{big()}, 0},
      {"split at 0xFFFFFF with tail", false, 0,
       [] { return packet(big(), 0) + packet("yz", 1); }, M{big() + "yz"}, 0},
      {"sequence off by one", false, 0, [] { return packet("abc", 1); }, M{std::nullopt}, 0},
      {"end of stream", false, 0, [] { return std::string(); }, M{std::nullopt}, ER_NET_READ_ERROR},
      {"truncated header", false, 0, [] { return std::string("\x05\x00", 2); }, M{std::nullopt}, ER_NET_READ_ERROR},
      {"truncated payload", false, 0, [] { return std::string("\x05\x00\x00\x00" "ab", 6); },
       M{std::nullopt}, ER_NET_READ_ERROR},
      {"compressed: several packets in one frame", true, 0,
       [] { return frame(packet("a", 0) + packet("bc", 1) + packet("", 2) + packet("def", 3), 0, false); },
       M{"a", "bc", "", "def"}, 0, 1},
      {"compressed: zlib frame", true, 0, [] { return frame(packet(std::string(1000, 'q'), 0), 0, true); },
       M{std::string(1000, 'q')}, 0},
      {"compressed: packet split across frames", true, 0,
       [hello] { return frame(hello.substr(0, 6), 0, false) + frame(hello.substr(6), 1, true); },
       M{"hello world"}, 0, 2},
      {"compressed: header split across frames", true, 0,
       [hello] { return frame(hello.substr(0, 2), 0, true) + frame(hello.substr(2), 1, false); },
       M{"hello world"}, 0},
      {"compressed: split message across frames", true, 0,
       [] {
         // The first frame takes exactly 0xFFFFFF bytes of s: the first packet's header plus all
         // but 4 of its payload bytes. The second frame starts mid-payload and also carries the
         // "yz" and "next" packets.
         const std::string s = packet(big(), 0) + packet("yz", 1) + packet("next", 2);
         return frame(s.substr(0, 0xFFFFFF), 0, true) + frame(s.substr(0xFFFFFF), 1, true);
       },
       M{big() + "yz", "next"}, 0, 2},
      {"compressed: frame sequence off", true, 0, [] { return frame(packet("a", 0), 1, false); },
       M{std::nullopt}, 0},
      {"compressed: corrupt zlib data", true, 0,
       [] { return std::string("\x04\x00\x00\x00\x64\x00\x00" "junk", 11); }, M{std::nullopt},
       ER_NET_UNCOMPRESS_ERROR},
      {"compressed: inflates past its announced length", true, 0, zipped_more_than_claimed,
       M{std::nullopt}, ER_NET_UNCOMPRESS_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    pair.net()->compress = c.compress;
    pair.net()->pkt_nr = c.first_seq;
    // The peer closes after its data: a read that went back to the socket
    // for a message already in the buffer would fail.
    pair.feed(c.wire());
    // Failed reads continue rather than stop, so the remaining expected messages are still read.
    for (const auto &expected : c.messages) {
      const size_t len = nv_net_read(pair.net());
      if (!expected) {
        EXPECT_EQ(len, packet_error);
        continue;
      }
      // An ASSERT failure here returns from the whole test, skipping any later cases.
      ASSERT_NE(len, packet_error);
      EXPECT_TRUE(pair.message(len) == *expected) << "message of " << len << " bytes";
      // The test expects a zero byte right after each message in the read buffer.
      EXPECT_EQ(pair.net()->read_pos[len], 0);
    }
    if (c.last_errno != 0) {
      EXPECT_EQ(pair.net()->last_errno, c.last_errno);
    }
    if (c.next_frame >= 0) {
      EXPECT_EQ(pair.net()->compress_pkt_nr, static_cast<unsigned>(c.next_frame));
    }
  }
}

// The test expects the buffer to start at 8192 bytes. A 10000-byte packet raises it to 12288, the
// multiple of 4096 just above 10000, and a later 1-byte packet leaves it unchanged.
TEST(PacketRead, BufferGrowsInStepsOnlyForLargerPackets) {
  NetPair pair;
  pair.feed(packet(std::string(100, 'a'), 0) + packet(std::string(10000, 'b'), 1) + packet("c", 2));
  EXPECT_EQ(nv_net_read(pair.net()), 100u);
  EXPECT_EQ(pair.net()->max_packet, 8192u);
  EXPECT_EQ(nv_net_read(pair.net()), 10000u);
  EXPECT_EQ(pair.net()->max_packet, 12288u);
  EXPECT_EQ(nv_net_read(pair.net()), 1u);
  EXPECT_EQ(pair.net()->max_packet, 12288u);
}

// The peer stays open, so the stale bytes are still pending when the buffer is drained. Had they
// survived, the next read would take "stal" as a packet header instead of reading "fresh".
TEST(PacketRead, DrainDiscardsPendingDataAndRestartsNumbering) {
  NetPair pair;
  pair.net()->pkt_nr = 7;
  write_all(pair.peer, "stale bytes");
  net_clear(pair.net(), true);
  EXPECT_EQ(pair.net()->pkt_nr, 0u);
  EXPECT_EQ(pair.net()->error, NET_ERROR_NONE);
  pair.feed(packet("fresh", 0));
  const size_t len = nv_net_read(pair.net());
  ASSERT_EQ(len, 5u);
  EXPECT_EQ(pair.message(len), "fresh");
}

// One uncompressed frame carries two packets. After "reply" is returned, "leftover" remains
// buffered, and the drain must drop it for the next frame to read as "next".
TEST(PacketRead, DrainDropsWhatAnEarlierFrameLeftBehind) {
  NetPair pair;
  pair.net()->compress = 1;
  write_all(pair.peer, frame(packet("reply", 0) + packet("leftover", 1), 0, false));
  ASSERT_EQ(nv_net_read(pair.net()), 5u);
  net_clear(pair.net(), true);
  pair.feed(frame(packet("next", 0), 0, false));
  const size_t len = nv_net_read(pair.net());
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(pair.message(len), "next");
}

// With the connection marked unusable, write_message must report failure and the peer must receive
// nothing. capture() still shuts the client's side, so the reader reaches end of stream.
TEST(PacketWrite, UnusableConnectionIsNotWritten) {
  NetPair pair;
  pair.net()->error = NET_ERROR_UNUSABLE;
  const std::string wire = pair.capture([&] { EXPECT_TRUE(write_message(pair.net(), "abc")); });
  EXPECT_TRUE(wire.empty());
}

// A Net with no transport initialises (false means success) and accepts a write without error.
TEST(PacketWrite, WriteWithoutTransportDoesNothing) {
  Net net{};
  ASSERT_FALSE(nv_net_init(&net, nullptr));
  EXPECT_FALSE(nv_net_write(&net, bytes("abc"), 3));
  net_end(&net);
}

struct ErrorCase {
  const char *name;
  std::string payload;
  bool protocol_41;
  unsigned code;
  const char *sqlstate;
  std::string message;
};

// Each payload is 0xff followed by the code, low byte first: 0x15 + 0x04 * 256 = 1045. Only with
// the protocol-41 capability is a '#' read as the start of a 5-character SQLSTATE. Otherwise it is
// message text.
TEST(ReplyReader, ErrorPacketsAreDecodedWithinTheirLength) {
  const ErrorCase cases[] = {
      {"code, SQLSTATE and message", "\xff\x15\x04#28000Access denied", true, 1045, "28000", "Access denied"},
      {"no # keeps HY000", "\xff\x15\x04Oops", true, 1045, "HY000", "Oops"},
      {"# is message text before 4.1", "\xff\x15\x04#28000Access", false, 1045, "HY000", "#28000Access"},
      {"SQLSTATE without message", "\xff\x15\x04#28000", true, 1045, "28000", ""},
      {"three bytes", "\xff\x15\x04", true, 2000, "HY000", "Unknown Norvik error"},
      {"SQLSTATE cut short", "\xff\x15\x04#28", true, 2027, "HY000", "Malformed packet"},
      {"# as the last byte", "\xff\x15\x04#", true, 2027, "HY000", "Malformed packet"},
      {"SQLSTATE one character short", "\xff\x15\x04#2800", true, 2027, "HY000", "Malformed packet"},
      {"long message is cut at 511", "\xff\x15\x04" + std::string(600, 'm'), true, 1045, "HY000",
       std::string(511, 'm')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    // The capability decides whether '#' introduces a SQLSTATE.
    pair.handle.server_capabilities = c.protocol_41 ? CLIENT_PROTOCOL_41 : 0;
    pair.handle.server_status = SERVER_MORE_RESULTS_EXISTS | 2;
    pair.feed(packet(c.payload, 0));
    EXPECT_EQ(cli_safe_read(&pair.handle), packet_error);
    EXPECT_EQ(pair.handle.net.last_errno, c.code);
    EXPECT_STREQ(pair.handle.net.sqlstate, c.sqlstate);
    EXPECT_EQ(std::string(pair.handle.net.last_error), c.message);
    EXPECT_EQ(pair.handle.server_status, 2u);
    EXPECT_NE(pair.handle.net.vio, nullptr);  // a server error keeps the connection
  }
}

struct LostCase {
  const char *name;
  std::string wire;
  uint64_t max_packet_size;  // 0: default
  unsigned code;
};

// Every case here is expected to drop the connection, leaving both the transport and the buffer
// null, and to set the fixed error text with SQLSTATE HY000. A reply exactly at max_packet_size
// already counts as too large, while 9999 bytes passes in the next test.
TEST(ReplyReader, LostConnectionEndsIt) {
  const LostCase cases[] = {
      {"sequence off by one", packet("abc", 1), 0, CR_SERVER_LOST},
      {"end of stream", "", 0, CR_SERVER_LOST},
      {"empty reply", packet("", 0), 0, CR_SERVER_LOST},
      {"reply above the packet limit", packet(std::string(20000, 'r'), 0), 10000, CR_NET_PACKET_TOO_LARGE},
      {"reply of exactly the packet limit", packet(std::string(10000, 'r'), 0), 10000,
       CR_NET_PACKET_TOO_LARGE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    // 0 leaves the Net's default limit in place.
    if (c.max_packet_size != 0) pair.handle.net.max_packet_size = c.max_packet_size;
    pair.feed(c.wire);
    EXPECT_EQ(cli_safe_read(&pair.handle), packet_error);
    EXPECT_EQ(pair.handle.net.last_errno, c.code);
    EXPECT_STREQ(pair.handle.net.last_error, client_error_text(c.code));
    EXPECT_STREQ(pair.handle.net.sqlstate, "HY000");
    EXPECT_EQ(pair.handle.net.vio, nullptr);
    EXPECT_EQ(pair.handle.net.buff, nullptr);
  }
}

TEST(ReplyReader, OrdinaryReplyIsReturnedAsItIs) {
  // A local anonymous struct, since the cases are used only here.
  const struct {
    const char *name;
    std::string payload;
    uint64_t max_packet_size;  // 0: default
  } cases[] = {
      {"short binary reply", std::string("\x00\x01\x02", 3), 0},
      {"reply one byte below the packet limit", std::string(9999, 'r'), 10000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    if (c.max_packet_size != 0) pair.handle.net.max_packet_size = c.max_packet_size;
    pair.feed(packet(c.payload, 0));
    const size_t len = cli_safe_read(&pair.handle);
    ASSERT_EQ(len, c.payload.size());
    EXPECT_TRUE(pair.message(len) == c.payload);
  }
}

using Clock = std::chrono::steady_clock;
// Uses the steady clock so that changes to the wall clock cannot distort the measured durations.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A read gives up after three expiries of its limit: the first try, the
// retry after switching to blocking, and one counted retry.  The packet
// layer calls that an interrupted read; the reply reader reports it as a
// lost connection.
TEST(TimeLimits, SilentServerFailsTheReadAfterThreeLimits) {
  // The peer is never fed or closed, so no end of stream arrives and the read can end only by
  // timing out. With a 1-second limit, three expiries take about 3 seconds. The bounds of 2.5 and
  // 8 seconds allow for timer slack.
  const struct {
    const char *name;
    std::function<size_t(NetPair &)> read;
    unsigned code;
  } cases[] = {
      {"packet layer", [](NetPair &p) { return nv_net_read(p.net()); }, ER_NET_READ_INTERRUPTED},
      {"reply reader", [](NetPair &p) { return cli_safe_read(&p.handle); }, CR_SERVER_LOST},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NetPair pair;
    nv_net_set_read_timeout(pair.net(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(c.read(pair), packet_error);
    const double took = seconds_since(start);
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 8.0);
    EXPECT_EQ(pair.handle.net.last_errno, c.code);
  }
}

TEST(TimeLimits, PeerThatDoesNotReadFailsTheWrite) {
  NetPair pair;
  nv_net_set_write_timeout(pair.net(), 1);
  // 32 MiB is written while the peer never reads. Once the socket buffer is full, the write can
  // only time out, and the connection is then expected to be marked unusable.
  const std::string data(32 << 20, 'w');
  const auto start = Clock::now();
  EXPECT_TRUE(write_message(pair.net(), data));
  const double took = seconds_since(start);
  EXPECT_GE(took, 2.5);
  EXPECT_LT(took, 8.0);
  EXPECT_EQ(pair.net()->last_errno, ER_NET_WRITE_INTERRUPTED);
  EXPECT_EQ(pair.net()->error, NET_ERROR_UNUSABLE);
}

TEST(ClientErrors, SettersFillTheHandleOrTheLibraryWideError) {
  // Without a handle the error goes to the library-wide number and text.
  set_norvik_error(nullptr, CR_SERVER_LOST, unknown_sqlstate);
  // With a null handle, the number and text go to the library-wide variables.
  EXPECT_EQ(norvik_server_last_errno, static_cast<unsigned>(CR_SERVER_LOST));
  EXPECT_STREQ(norvik_server_last_error, client_error_text(CR_SERVER_LOST));
  norvik_server_last_errno = 0;
  norvik_server_last_error[0] = 0;

  NetPair pair;
  Net *net = pair.net();
  set_norvik_error(&pair.handle, CR_MALFORMED_PACKET, "08S01");
  EXPECT_EQ(net->last_errno, static_cast<unsigned>(CR_MALFORMED_PACKET));
  EXPECT_STREQ(net->last_error, "Malformed packet");
  EXPECT_STREQ(net->sqlstate, "08S01");
  EXPECT_EQ(norvik_server_last_errno, 0u);  // a handle keeps its errors to itself

  // The extended setter formats its text printf-style.
  set_norvik_extended_error(&pair.handle, CR_UNKNOWN_ERROR, "42000", "%s at %d", "stop", 7);
  EXPECT_EQ(net->last_errno, static_cast<unsigned>(CR_UNKNOWN_ERROR));
  EXPECT_STREQ(net->last_error, "stop at 7");
  EXPECT_STREQ(net->sqlstate, "42000");
  const std::string long_text(700, 'e');
  // A 700-character text is expected to be cut to NET_ERRMSG_SIZE - 1 characters.
  set_norvik_extended_error(&pair.handle, CR_UNKNOWN_ERROR, "HY000", "%s", long_text.c_str());
  EXPECT_EQ(std::string(net->last_error), long_text.substr(0, NET_ERRMSG_SIZE - 1));

  // Clearing is expected to reset the SQLSTATE to "00000", not to empty.
  net_clear_error(net);
  EXPECT_EQ(net->last_errno, 0u);
  EXPECT_STREQ(net->last_error, "");
  EXPECT_STREQ(net->sqlstate, "00000");
}

// Spot-checks codes across the table, including both ends. The neighbouring codes 1999 and 2060
// are expected to fall back to the unknown-error text.
TEST(ClientErrors, TableIsAlignedWithTheCodes) {
  EXPECT_STREQ(client_error_text(2000), "Unknown Norvik error");
  EXPECT_STREQ(client_error_text(2013), "Lost connection to Norvik server during query");
  EXPECT_STREQ(client_error_text(2026), "SSL connection error");
  EXPECT_STREQ(client_error_text(2027), "Malformed packet");
  EXPECT_STREQ(client_error_text(2047), "Wrong or unknown protocol");
  EXPECT_STREQ(client_error_text(2058), "This handle is already connected. Use a separate handle for each connection.");
  EXPECT_STREQ(client_error_text(1999), "Unknown Norvik error");
  EXPECT_STREQ(client_error_text(2060), "Unknown Norvik error");
}

}  // namespace
