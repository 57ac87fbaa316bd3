// The client handle: what norvik_init sets, every norvik_options id with
// its value and effect, the TLS texts, freeing the options, the packet
// sizes and the library's self-description.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"
#include "tests/client/handle_fields.h"

namespace {

TEST(NorvikInit, ClearsTheHandleAndSetsTheDefaults) {
  NorvikHandle h;
  // Fills every byte with a non-zero pattern first, so each field checked below shows that
  // norvik_init wrote it rather than that the memory happened to be zero.
  std::memset(&h, 0xA5, sizeof h);
  ASSERT_EQ(norvik_init(&h), &h);
  EXPECT_EQ(h.free_me, 0);
  EXPECT_EQ(h.charset, &nv_charset_utf8mb3_general_ci);
  EXPECT_STREQ(h.net.sqlstate, "00000");
  EXPECT_EQ(h.net.last_errno, 0u);
  EXPECT_EQ(h.host, nullptr);
  EXPECT_EQ(h.net.vio, nullptr);
  EXPECT_EQ(h.status, NORVIK_STATUS_READY);
  // Expected defaults in handle_field's format: numbers in decimal, client_flag in hex, and a null
  // text as "(null)".
  const std::pair<const char *, const char *> defaults[] = {
      {"connect_timeout", "0"}, {"keepalive_idle", "5"},  {"keepalive_interval", "5"},
      {"keepalive_count", "5"}, {"methods_to_use", "16"}, {"report_data_truncation", "1"},
      {"reconnect", "0"},       {"keepalive", "1"},       {"protocol", "0"},
      {"client_flag", "0x0"},   {"user", "(null)"},       {"max_allowed_packet", "0"},
  };
  for (const auto &[field, value] : defaults) EXPECT_EQ(handle_field(h, field), value) << field;
  norvik_close_free_options(&h);

  // Given null, norvik_init allocates the handle itself and marks it with free_me = 1. Freeing the
  // options does not release that handle, so the test releases it afterwards with
  // nv_no_flags_free.
  NorvikHandle *own = norvik_init(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->free_me, 1);
  EXPECT_EQ(handle_field(*own, "keepalive_count"), "5");
  norvik_close_free_options(own);
  nv_no_flags_free(own);
}

// One argument of a norvik_options call.
struct Arg {
  // kind decides what pointer() hands to norvik_options; u32 and byte both keep their value in
  // number.
  enum Kind { null, u32, byte, text } kind = null;
  uint32_t number = 0;
  std::string str;
  // For null it returns nullptr, which lets a case pass a missing value to options that read one.
  const void *pointer() const {
    switch (kind) {
      case u32:
        return &number;
      case byte:
        return &number;  // little-endian: the low byte first
      case text:
        return str.c_str();
      default:
        return nullptr;
    }
  }
};
Arg none() { return {}; }
Arg u32(uint32_t v) { return {Arg::u32, v, {}}; }
// byte(7) stores 7 in the 32-bit number, so an option that reads a single byte through the pointer
// sees 7.
Arg byte(uint8_t v) { return {Arg::byte, v, {}}; }
Arg text(std::string s) { return {Arg::text, 0, std::move(s)}; }

struct Call {
  int option;
  Arg value;
};

// Runs calls in order on one fresh handle, reads field back and compares it with expected. result
// is compared with the return value of only the last call.
struct OptionCase {
  std::vector<Call> calls;  // on one fresh handle, in order
  const char *field;
  std::string expected;
  int result;  // of the last call
};

TEST(NorvikOptions, EveryIdReadsItsValueAndSetsItsField) {
  // dir_510 and dir_511 are 510 and 511 characters long and straddle the limit for charset_dir:
  // the shorter one is stored whole, while the longer one is refused and leaves the field null.
  const std::string long_path(600, 'p');
  const std::string dir_510 = "/" + std::string(509, 'd');
  const std::string dir_511 = "/" + std::string(510, 'd');
  // The cases show several behaviours. A later value replaces an earlier one (cnf_file,
  // charset_name, client_ip), while init statements accumulate. A null value returns 1 where an
  // option needs one. Ids 27, -1 and USE_RESULT return 1 and leave methods_to_use at 16.
  // EXTRA_FLAG 0 keeps an earlier 7. KEEPALIVE_IDLE 0 keeps the default 5.
  const OptionCase cases[] = {
      {{{NORVIK_OPT_CONNECT_TIMEOUT, u32(7)}}, "connect_timeout", "7", 0},
      {{{NORVIK_OPT_CONNECT_TIMEOUT, none()}}, "connect_timeout", "0", 1},  // null value
      {{{NORVIK_OPT_COMPRESS, none()}}, "compress", "1", 0},
      {{{NORVIK_OPT_COMPRESS, none()}}, "client_flag", "0x20", 0},
      {{{NORVIK_OPT_NAMED_PIPE, none()}}, "protocol", "3", 0},
      {{{NORVIK_INIT_COMMAND, text("SET a=1")}, {NORVIK_INIT_COMMAND, text("SET b=2")}},
       "init_commands",
       "SET a=1|SET b=2",
       0},
      {{{NORVIK_INIT_COMMAND, none()}}, "init_commands", "(null)", 1},
      {{{NORVIK_READ_DEFAULT_FILE, text("a.cnf")}, {NORVIK_READ_DEFAULT_FILE, text("/b.cnf")}},
       "cnf_file",
       "/b.cnf",
       0},
      // A name the option-file search would skip is refused, the old one kept.
      {{{NORVIK_READ_DEFAULT_FILE, text("a.cnf")}, {NORVIK_READ_DEFAULT_FILE, text(long_path)}},
       "cnf_file",
       "a.cnf",
       1},
      {{{NORVIK_READ_DEFAULT_GROUP, text("odbc")}}, "cnf_group", "odbc", 0},
      {{{NORVIK_SET_CHARSET_DIR, text(dir_510)}}, "charset_dir", dir_510, 0},
      {{{NORVIK_SET_CHARSET_DIR, text(dir_511)}}, "charset_dir", "(null)", 1},  // never cut
      {{{NORVIK_SET_CHARSET_NAME, text("latin1")}, {NORVIK_SET_CHARSET_NAME, text("utf8")}},
       "charset_name",
       "utf8",
       0},
      {{{NORVIK_SET_CHARSET_NAME, none()}}, "charset_name", "(null)", 1},
      {{{NORVIK_OPT_LOCAL_INFILE, none()}}, "client_flag", "0x80", 0},
      {{{NORVIK_OPT_LOCAL_INFILE, u32(1)}, {NORVIK_OPT_LOCAL_INFILE, u32(0)}},
       "client_flag",
       "0x0",
       0},
      {{{NORVIK_OPT_PROTOCOL, u32(2)}}, "protocol", "2", 0},
      {{{NORVIK_SHARED_MEMORY_BASE_NAME, text("x")}}, "protocol", "0", 0},
      {{{NORVIK_OPT_READ_TIMEOUT, u32(30)}}, "read_timeout", "30", 0},
      {{{NORVIK_OPT_WRITE_TIMEOUT, u32(40)}}, "write_timeout", "40", 0},
      {{{NORVIK_OPT_USE_RESULT, none()}}, "methods_to_use", "16", 1},
      {{{27, u32(1)}}, "methods_to_use", "16", 1},
      {{{-1, u32(1)}}, "methods_to_use", "16", 1},
      {{{NORVIK_OPT_USE_REMOTE_CONNECTION, none()}}, "methods_to_use", "14", 0},
      {{{NORVIK_OPT_USE_EMBEDDED_CONNECTION, none()}}, "methods_to_use", "15", 0},
      {{{NORVIK_OPT_GUESS_CONNECTION, none()}}, "methods_to_use", "16", 0},
      {{{NORVIK_SET_CLIENT_IP, text("10.0.0.1")}, {NORVIK_SET_CLIENT_IP, text("10.0.0.2")}},
       "client_ip",
       "10.0.0.2",
       0},
      {{{NORVIK_SECURE_AUTH, byte(1)}}, "secure_auth", "1", 0},
      {{{NORVIK_REPORT_DATA_TRUNCATION, byte(0)}}, "report_data_truncation", "0", 0},
      {{{NORVIK_OPT_RECONNECT, byte(1)}}, "reconnect", "1", 0},
      {{{NORVIK_OPT_SSL_VERIFY_SERVER_CERT, byte(1)}}, "client_flag", "0x40000000", 0},
      {{{NORVIK_OPT_SSL_VERIFY_SERVER_CERT, byte(1)}, {NORVIK_OPT_SSL_VERIFY_SERVER_CERT, byte(0)}},
       "client_flag",
       "0x0",
       0},
      {{{NORVIK_OPT_EXTRA_FLAG, byte(7)}, {NORVIK_OPT_EXTRA_FLAG, byte(0)}}, "extra_flag", "7", 0},
      {{{NORVIK_OPT_KEEPALIVE, byte(0)}}, "keepalive", "0", 0},
      {{{NORVIK_OPT_KEEPALIVE, byte(0)}, {NORVIK_OPT_KEEPALIVE, none()}}, "keepalive", "0", 0},
      {{{NORVIK_OPT_KEEPALIVE_IDLE, u32(0)}}, "keepalive_idle", "5", 0},
      {{{NORVIK_OPT_KEEPALIVE_IDLE, u32(9)}}, "keepalive_idle", "9", 0},
      {{{NORVIK_OPT_KEEPALIVE_INTERVAL, u32(11)}}, "keepalive_interval", "11", 0},
      {{{NORVIK_OPT_KEEPALIVE_COUNT, u32(3)}}, "keepalive_count", "3", 0},
      {{{NORVIK_OPT_KEEPALIVE_COUNT, none()}}, "keepalive_count", "5", 1},
  };
  // Each case gets its own InitHandle, so settings never carry from one case to the next, and the
  // options are freed at the end of each iteration.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " after option " + std::to_string(c.calls.back().option));
    InitHandle h;
    ASSERT_TRUE(h.ok);
    // -1 would mean no call was made, but every case in the table has at least one call, so it is
    // always overwritten.
    int result = -1;
    for (const Call &call : c.calls)
      result =
          norvik_options(&h.handle, static_cast<norvik_option>(call.option), call.value.pointer());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(handle_field(h.handle, c.field), c.expected);
  }
}

TEST(NorvikOptions, SslTextsReplaceTheEarlierOnes) {
  InitHandle h;
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(norvik_ssl_set(&h.handle, "k1", "c1", "a1", "p1", "x1"), 0);
  // Null cert and capath in the second call clear those fields rather than keeping c1 and p1, as
  // the expectations below require.
  EXPECT_EQ(norvik_ssl_set(&h.handle, "k2", nullptr, "a2", nullptr, "x2"), 0);
  const std::pair<const char *, const char *> expected[] = {{"ssl_key", "k2"},
                                                            {"ssl_cert", "(null)"},
                                                            {"ssl_ca", "a2"},
                                                            {"ssl_capath", "(null)"},
                                                            {"ssl_cipher", "x2"}};
  for (const auto &[field, value] : expected) EXPECT_EQ(handle_field(h.handle, field), value);
  EXPECT_EQ(norvik_get_ssl_cipher(&h.handle), nullptr);  // no transport
}

TEST(NorvikOptions, FreeingClearsEverySettingDefaultsIncluded) {
  InitHandle h;
  ASSERT_TRUE(h.ok);
  const char *command = "SET x=1";
  norvik_options(&h.handle, NORVIK_INIT_COMMAND, command);
  norvik_options(&h.handle, NORVIK_READ_DEFAULT_GROUP, "odbc");
  norvik_ssl_set(&h.handle, "k", "c", "a", "p", "x");
  // The password is set directly, so the check that follows covers a field filled outside
  // norvik_options as well.
  h.handle.options.password = nv_strdup("secret", 0);
  norvik_close_free_options(&h.handle);
  // After freeing, every byte of the options must match a value-initialized NorvikOptions. That
  // includes the defaults from norvik_init, so keepalive_idle drops from 5 to 0.
  const NorvikOptions zero{};
  EXPECT_EQ(std::memcmp(&h.handle.options, &zero, sizeof zero), 0);
  EXPECT_EQ(handle_field(h.handle, "keepalive_idle"), "0");
}

TEST(ClientLibrary, DescribesItself) {
  EXPECT_STREQ(norvik_get_client_info(), "8.3.81.51");
  // The number is the info string's first three parts packed as 8*10000 + 3*100 + 81 = 80381.
  EXPECT_EQ(norvik_get_client_version(), 80381u);
  EXPECT_EQ(norvik_thread_safe(), 1u);
  EXPECT_EQ(norvik_embedded(), 0);
  // Only checks that the call returns; it makes no expectation about its effect.
  norvik_debug("d:t:O");
  EXPECT_EQ(default_client_charset_info, &nv_charset_utf8mb3_general_ci);
}

TEST(ClientLibrary, ErrorAccessorsOfAHandleAndOfNone) {
  InitHandle h;
  ASSERT_TRUE(h.ok);
  // With a handle, the number, message and state are stored on that handle and read back through
  // it.
  set_norvik_error(&h.handle, CR_WRONG_PROTOCOL, unknown_sqlstate);
  EXPECT_EQ(norvik_errno(&h.handle), 2047u);
  EXPECT_STREQ(norvik_error(&h.handle), "Wrong or unknown protocol");
  EXPECT_STREQ(norvik_sqlstate(&h.handle), "HY000");

  // With no handle, the error is kept per thread and read back by the accessors when they are
  // given null. The state reported here is 08001, while the same unknown_sqlstate on a handle gave
  // HY000.
  set_norvik_error(nullptr, CR_OUT_OF_MEMORY, unknown_sqlstate);
  EXPECT_EQ(norvik_errno(nullptr), 2008u);
  EXPECT_STREQ(norvik_error(nullptr), "Norvik client ran out of memory");
  EXPECT_STREQ(norvik_sqlstate(nullptr), "08001");
  // Errors without a handle belong to the thread that raised them.
  std::thread([] {
    EXPECT_EQ(norvik_errno(nullptr), 0u);
    EXPECT_STREQ(norvik_error(nullptr), "");
  }).join();
}

// Puts the process-wide packet sizes back after a test.
class PacketSizes : public testing::Test {
 protected:
  // Restores both process-wide sizes, so a test that changes them leaves no trace for later tests.
  void TearDown() override {
    NK_max_allowed_packet.store(saved_max_);
    NK_net_buffer_length.store(saved_buffer_);
  }
  // Captured when the fixture is constructed, which is before the test body runs.
  uint64_t saved_max_ = NK_max_allowed_packet.load();
  uint64_t saved_buffer_ = NK_net_buffer_length.load();
};

TEST_F(PacketSizes, SettersRefuseAbsurdValues) {
  const NorvikParameters *p = norvik_get_parameters();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->p_max_allowed_packet, &NK_max_allowed_packet);
  EXPECT_EQ(p->p_net_buffer_length, &NK_net_buffer_length);
  // Each row gives the setter, the atomic it writes, the input and the expected return value: 0
  // for accepted, 1 for refused.
  struct {
    int (*set)(uint64_t);
    const std::atomic<uint64_t> *value;
    uint64_t bytes;
    int result;
  } cases[] = {
      {norvik_set_max_allowed_packet, p->p_max_allowed_packet, 0, 1},
      {norvik_set_max_allowed_packet, p->p_max_allowed_packet, 1023, 1},
      {norvik_set_max_allowed_packet, p->p_max_allowed_packet, 1024, 0},
      {norvik_set_max_allowed_packet, p->p_max_allowed_packet, NORVIK_MAX_ALLOWED_PACKET_LARGEST,
       0},
      {norvik_set_net_buffer_length, p->p_net_buffer_length, 0, 1},
      {norvik_set_net_buffer_length, p->p_net_buffer_length, 1024, 0},
      {norvik_set_net_buffer_length, p->p_net_buffer_length, 0xFFFFFF, 0},
      {norvik_set_net_buffer_length, p->p_net_buffer_length, 0x1000000, 1},
      {norvik_set_net_buffer_length, p->p_net_buffer_length, uint64_t{1} << 32, 1},  // would wrap
  };
  // On 0 the value must become bytes; on 1 it must still equal what it was before the call. The
  // boundaries: max_allowed_packet refuses 1023 and takes 1024; net_buffer_length takes 0xFFFFFF
  // and refuses 0x1000000.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    const uint64_t before = c.value->load();
    EXPECT_EQ(c.set(c.bytes), c.result);
    EXPECT_EQ(c.value->load(), c.result == 0 ? c.bytes : before);
  }
}

TEST_F(PacketSizes, NewConnectionsReadThemWhileAnotherThreadChangesThem) {
  constexpr uint64_t limits[] = {4096, 1 << 20};
  constexpr uint64_t buffers[] = {2048, 16384};
  std::atomic<bool> stop{false};
  // The writer flips both sizes between the two pairs until told to stop, so each nv_net_init
  // below races with the writes.
  std::thread writer([&] {
    for (unsigned i = 0; !stop.load(); i++) {
      norvik_set_max_allowed_packet(limits[i % 2]);
      norvik_set_net_buffer_length(buffers[i % 2]);
    }
  });
  // Sets the first pair before the loop so the values start inside the expected sets, independent
  // of what earlier tests left.
  norvik_set_max_allowed_packet(limits[0]);
  norvik_set_net_buffer_length(buffers[0]);
  for (int i = 0; i < 500; i++) {
    Net net{};
    ASSERT_FALSE(nv_net_init(&net, nullptr));
    // max_packet follows net_buffer_length, so it must be one of the two buffer sizes and never a
    // torn or stale value.
    EXPECT_TRUE(net.max_packet == buffers[0] || net.max_packet == buffers[1]) << net.max_packet;
    // buffers[1] is also accepted: with a limit of 4096 and a buffer of 16384 read together, the
    // size taken is 16384, the larger of the two.
    EXPECT_TRUE(net.max_packet_size == limits[0] || net.max_packet_size == limits[1] ||
                net.max_packet_size == buffers[1])
        << net.max_packet_size;
    // Releases what nv_net_init set up before the next of the 500 iterations.
    net_end(&net);
  }
  // The writer is stopped and joined before TearDown restores the sizes, so it cannot overwrite
  // the restored values.
  stop.store(true);
  writer.join();
}

}  // namespace
