// The login on the wire, against a scripted peer: the greeting's checks,
// the login packet byte for byte, the answer methods and the server's
// requests to switch them, the end of the exchange, and what the connect
// sends afterwards (database, init statements, QUIT, CHANGE_USER).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/norvik.h"
#include "tests/client/connect_client.h"
#include "tests/client/scripted_peer.h"

namespace {

using Step = ScriptedPeer::Step;

// Twenty bytes: greeting() sends the first 8 in the first part and the other 12 in the second
// part.
constexpr char kChallenge[] = "0123456789abcdefghij";
// SHA-1 answer of "example" to kChallenge, and to kSecondChallenge.
constexpr char kAnswer[] = "068D373B5655CE8E5BE2ADC1BA642D654BAA31C9";
constexpr char kSecondChallenge[] = "KLMNOPQRSTUVWXYZ0123";
constexpr char kSecondAnswer[] = "02578B13838B330DCD3A8A577014F09B650735AF";
// The old answer of "example" to the first 8 bytes of kChallenge.
constexpr char kOldAnswer[] = "PPW@\\BWU";

// Server capabilities: long password, long flag, connect with database,
// 4.1, transactions, secure connection.
constexpr uint16_t kFull = 0xA20D;
// Each variant clears one bit of kFull (0x8 and 0x8000); kPre41 is a separate value.
constexpr uint16_t kNoDatabase = kFull & ~0x8;
constexpr uint16_t kNoSecure = kFull & ~0x8000;
constexpr uint16_t kPre41 = 0x2005;
// What every connect asks for, plus the database bit.
constexpr uint32_t kFlags = 0x1EA205;
// kWithDb is used when the login carries a database. Logins to a pre-4.1 server use kFlags with
// 0x200 cleared.
constexpr uint32_t kWithDb = kFlags | 0x8;

// Encodes the low bytes least significant first, e.g. le(77, 4) gives 0x4D 0 0 0.
std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped.
std::string from_hex(const char *hex) {
  std::string out;
  for (; hex[0] && hex[1]; hex += 2) out += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  return out;
}

std::string with_nul(const std::string &text) { return text + std::string(1, '\0'); }

// Builds the greeting in this order: protocol byte, version text, thread id 77, first 8 challenge
// bytes, a nul filler, 2 capability bytes, a 0x21 byte, 2 status bytes, 2 zero bytes, one more
// byte and 10 zeros. When second_part is set, the remaining 12 challenge bytes follow with a nul.
std::string greeting(uint16_t caps, bool second_part = true, uint8_t protocol = 10) {
  std::string g(1, static_cast<char>(protocol));
  g += with_nul("8.3.81-peer") + le(77, 4) + std::string(kChallenge, 8) + std::string(1, '\0');
  g += le(caps, 2) + std::string(1, '\x21') + le(2, 2) + le(0, 2) + std::string(1, '\x15') +
       std::string(10, '\0');
  if (second_part) g += with_nul(std::string(kChallenge + 8, 12));
  return g;
}

// The 4.1 form is 7 bytes and the older form 5; both begin with 0.
std::string ok_packet(bool p41 = true) {
  return p41 ? std::string("\0\0\0\x02\0\0\0", 7) : std::string("\0\0\0\x02\0", 5);
}

// Layout: 0xff, a 2-byte code, '#', a 5-character state, then the message with no terminator.
std::string error_packet(unsigned code, const char *sqlstate, const char *message) {
  return "\xff" + le(code, 2) + "#" + sqlstate + message;
}

// The login advertises the larger of the two process-wide sizes. login41 caps it to 4 bytes and
// login_old to 3.
uint64_t max_packet() {
  return std::max(NK_net_buffer_length.load(), NK_max_allowed_packet.load());
}

// db is appended as given, so callers pass it already nul-terminated. The 23 zero bytes sit
// between the charset byte and the user.
std::string login41(uint32_t flags, const std::string &user, const std::string &answer,
                    const std::string &db = "", char charset = '\x21') {
  return le(flags, 4) + le(std::min<uint64_t>(max_packet(), 0xFFFFFFFF), 4) +
         std::string(1, charset) + std::string(23, '\0') + with_nul(user) + answer + db;
}

// Only the low 16 bits of flags fit in the older login.
std::string login_old(uint32_t flags, const std::string &user, const std::string &answer) {
  return le(flags & 0xFFFF, 2) + le(std::min<uint64_t>(max_packet(), 0xFFFFFF), 3) +
         with_nul(user) + answer;
}

// The 20-byte answer decoded from hex, preceded by its length 0x14 (20).
std::string native(const char *hex) { return std::string(1, '\x14') + from_hex(hex); }

// Empty when the effective user has no passwd entry.
std::string os_user() {
  const passwd *pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// An in-process plugin that a switch request can name: it keeps the data
// the request carried and what the channel told of the connection.
std::string info_challenge;
// Filled by info_authenticate and checked after all the exchange cases have run.
PluginVioInfo info_seen;

// Reads one packet (what followed the plugin name in the switch request), keeps it, asks the
// channel for its connection info, then answers "seen". A failed read or write gives
// NORVIK_AUTH_ERROR.
int info_authenticate(PluginVio *vio, NorvikHandle *) {
  unsigned char *data;
  const int length = vio->read_packet(vio, &data);
  if (length < 0) return NORVIK_AUTH_ERROR;
  info_challenge.assign(reinterpret_cast<char *>(data), static_cast<size_t>(length));
  vio->info(vio, &info_seen);
  return vio->write_packet(vio, reinterpret_cast<const unsigned char *>("seen"), 4)
             ? NORVIK_AUTH_ERROR
             : NORVIK_AUTH_OK;
}

// Built during static initialization with every other field zeroed; it is registered in
// SetUpTestSuite.
ClientPlugin info_plugin = [] {
  ClientPlugin plugin{};
  plugin.type = NORVIK_CLIENT_AUTHENTICATION_PLUGIN;
  plugin.interface_version = NORVIK_AUTHENTICATION_INTERFACE_VERSION;
  plugin.name = "nvtest_info";
  plugin.authenticate_user = info_authenticate;
  return plugin;
}();

bool connect(Client &client, const ScriptedPeer &peer, const char *user, const char *password,
             const char *db = nullptr) {
  return client.connect("127.0.0.1", peer.port(), nullptr, user, password, db);
}

struct ExchangeCase {
  const char *name;
  std::string greeting;
  std::vector<Step> after_login;  // the peer's turns once the login packet arrived
  const char *user;
  const char *password;
  const char *db;
  bool allow_old;
  unsigned int error;  // 0: connected
  std::vector<std::string> sent;  // every packet the client sent, login first
};

class LoginExchange : public testing::Test {
 protected:
  // Runs once for the suite: server init must succeed, and the registration lets a switch request
  // that names nvtest_info find it.
  static void SetUpTestSuite() {
    ASSERT_EQ(norvik_server_init(), 0);
    norvik_client_register_plugin(nullptr, &info_plugin);
  }
};

TEST_F(LoginExchange, PacketsOnTheWire) {
  // A 48-character user logs in, while a 49-character user and a 193-character database are
  // refused before any packet goes out.
  const std::string u48(48, 'u');
  const std::string u49(49, 'u');
  const std::string db193(193, 'd');
  const std::string refused = error_packet(1045, "28000", "Access denied for user 'alice'");
  // The cases cover the database sent in the login or selected afterwards, old answers gated by
  // allow_old, switch requests by byte or by name, malformed or unknown switch targets, refusals
  // with and without a number, and name length limits.
  const ExchangeCase cases[] = {
      {"native answer with the database in the login", greeting(kFull),
       {ScriptedPeer::send(ok_packet())}, "alice", "example", "test", false, 0,
       {login41(kWithDb, "alice", native(kAnswer), with_nul("test"))}},
      {"empty password sends an empty answer", greeting(kFull),
       {ScriptedPeer::send(ok_packet())}, "alice", "", nullptr, false, 0,
       {login41(kFlags, "alice", std::string(1, '\0'))}},
      {"database selected after the login when the server cannot take it there",
       greeting(kNoDatabase),
       {ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(), ScriptedPeer::send(ok_packet())},
       "alice", "example", "test", false, 0,
       {login41(kWithDb, "alice", native(kAnswer)), "\x02test"}},
      {"unknown database selected after the login", greeting(kNoDatabase),
       {ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(),
        ScriptedPeer::send(error_packet(1049, "42000", "Unknown database 'nosuch'"))},
       "alice", "example", "nosuch", false, 1049,
       {login41(kWithDb, "alice", native(kAnswer)), "\x02nosuch"}},
      {"server before 4.1 gets the old answer when the application allows it",
       greeting(kPre41, false), {ScriptedPeer::send(ok_packet(false))}, "alice", "example",
       nullptr, true, 0, {login_old(kFlags & ~0x200, "alice", with_nul(kOldAnswer))}},
      {"server before 4.1 is refused while secure_auth is on", greeting(kPre41, false), {},
       "alice", "example", nullptr, false, CR_SECURE_AUTH, {}},
      {"server before 4.1 with an empty password", greeting(kPre41, false),
       {ScriptedPeer::send(ok_packet(false))}, "alice", "", nullptr, false, 0,
       {login_old(kFlags & ~0x200, "alice", std::string(1, '\0'))}},
      {"4.1 server without the second challenge part sends the challenge later",
       greeting(kNoSecure, false),
       {ScriptedPeer::send("\x01" + with_nul(kSecondChallenge)), ScriptedPeer::receive(),
        ScriptedPeer::send(ok_packet())},
       "alice", "example", nullptr, true, 0,
       {login41(kFlags, "alice", std::string(1, '\0')), from_hex(kSecondAnswer)}},
      {"one-byte switch asks for the old answer to the greeting's challenge", greeting(kFull),
       {ScriptedPeer::send("\xfe"), ScriptedPeer::receive(), ScriptedPeer::send(ok_packet())},
       "alice", "example", nullptr, true, 0,
       {login41(kFlags, "alice", native(kAnswer)), with_nul(kOldAnswer)}},
      {"one-byte switch refused while secure_auth is on", greeting(kFull),
       {ScriptedPeer::send("\xfe")}, "alice", "example", nullptr, false, CR_SECURE_AUTH,
       {login41(kFlags, "alice", native(kAnswer))}},
      {"switch to the old method by name refused while secure_auth is on", greeting(kFull),
       {ScriptedPeer::send("\xfe" + with_nul(NORVIK_OLD_PLUGIN) + with_nul(kChallenge))},
       "alice", "example", nullptr, false, CR_SECURE_AUTH,
       {login41(kFlags, "alice", native(kAnswer))}},
      {"switch by name to the native method with a new challenge", greeting(kFull),
       {ScriptedPeer::send("\xfe" + with_nul(NORVIK_NATIVE_PLUGIN) + with_nul(kSecondChallenge)),
        ScriptedPeer::receive(), ScriptedPeer::send(ok_packet())},
       "alice", "example", nullptr, false, 0,
       {login41(kFlags, "alice", native(kAnswer)), from_hex(kSecondAnswer)}},
      {"switch to a registered plugin hands it the rest of the request", greeting(kFull),
       {ScriptedPeer::send("\xfe" + with_nul("nvtest_info") + "xyz"), ScriptedPeer::receive(),
        ScriptedPeer::send(ok_packet())},
       "alice", "example", nullptr, false, 0,
       {login41(kFlags, "alice", native(kAnswer)), "seen"}},
      {"switch request whose name does not end", greeting(kFull),
       {ScriptedPeer::send("\xfenorvik_nat")}, "alice", "example", nullptr, false,
       CR_MALFORMED_PACKET, {login41(kFlags, "alice", native(kAnswer))}},
      {"switch to a plugin that is not there", greeting(kFull),
       {ScriptedPeer::send("\xfe" + with_nul("nvtest_absent") + "xyz")}, "alice", "example",
       nullptr, false, CR_PLUGIN_ERROR, {login41(kFlags, "alice", native(kAnswer))}},
      {"switch to a name that is a path", greeting(kFull),
       {ScriptedPeer::send("\xfe" + with_nul("../lib/evil"))}, "alice", "example", nullptr,
       false, CR_PLUGIN_ERROR, {login41(kFlags, "alice", native(kAnswer))}},
      {"last answer neither OK nor an error", greeting(kFull),
       {ScriptedPeer::send("\x05hello")}, "alice", "example", nullptr, false,
       CR_SERVER_HANDSHAKE_ERR, {login41(kFlags, "alice", native(kAnswer))}},
      {"refused login", greeting(kFull), {ScriptedPeer::send(refused)}, "alice", "example",
       nullptr, false, 1045, {login41(kFlags, "alice", native(kAnswer))}},
      {"login refused without an error number", greeting(kFull),
       {ScriptedPeer::send(error_packet(0, "28000", "Access denied"))}, "alice", "example",
       nullptr, false, CR_MALFORMED_PACKET, {login41(kFlags, "alice", native(kAnswer))}},
      {"48-character user name", greeting(kFull), {ScriptedPeer::send(ok_packet())},
       u48.c_str(), "", nullptr, false, 0, {login41(kFlags, u48, std::string(1, '\0'))}},
      {"user name too long for the login", greeting(kFull), {}, u49.c_str(), "", nullptr, false,
       CR_MALFORMED_PACKET, {}},
      {"database name too long for the login", greeting(kFull), {}, "alice", "",
       db193.c_str(), false, CR_MALFORMED_PACKET, {}},
      {"no user: the operating-system user logs in", greeting(kFull),
       {ScriptedPeer::send(ok_packet())}, "", "", nullptr, false, 0,
       {login41(kFlags, os_user(), std::string(1, '\0'))}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with the greeting and the read of the login; the case's own turns follow.
    std::vector<Step> steps = {ScriptedPeer::send(c.greeting), ScriptedPeer::receive()};
    steps.insert(steps.end(), c.after_login.begin(), c.after_login.end());
    ScriptedPeer peer(steps);
    {
      Client client;
      if (c.allow_old) client.allow_old_scheme();
      const bool connected = connect(client, peer, c.user, c.password, c.db);
      EXPECT_EQ(norvik_errno(&client.handle), c.error) << norvik_error(&client.handle);
      EXPECT_EQ(connected, c.error == 0);
      if (connected) {
        // Both values come straight from greeting(): thread id 77 and "8.3.81-peer".
        EXPECT_EQ(client.handle.thread_id, 77u);
        EXPECT_STREQ(client.handle.server_version, "8.3.81-peer");
        EXPECT_EQ(client.handle.db != nullptr ? std::string(client.handle.db) : "",
                  c.db != nullptr ? c.db : "");
      } else {
        EXPECT_EQ(client.handle.net.vio, nullptr);  // no transport left behind
      }
    }
    std::vector<std::string> sent = peer.received();
    // On success the recorded packets may end with a QUIT; it is dropped so that c.sent lists only
    // the exchange itself.
    if (c.error == 0 && !sent.empty() && sent.back() == "\x01") sent.pop_back();  // QUIT
    EXPECT_EQ(sent, c.sent);
  }
  // Set by the one case that switched to nvtest_info: the plugin got "xyz", the bytes after the
  // name's nul, and saw a TCP channel with a positive socket.
  EXPECT_EQ(info_challenge, "xyz");
  EXPECT_EQ(info_seen.protocol, PLUGIN_VIO_PROTOCOL_TCP);
  EXPECT_GT(info_seen.socket, 0);
}

// A switch request names a method; only one the application loaded
// answers it.  Loading "lib<name>.so" on the server's word ran whatever
// library of that name the loader's search path held (glibc's
// libmemusage.so for "memusage") inside the application.  The test plugin
// library is on the search path of the child that runs the cases.
void switch_only_to_loaded_plugins() {
  // The same request is sent in both halves, first before the plugin is loaded and then after.
  const std::string request = "\xfe" + with_nul("nvtest_plugin") + with_nul(kChallenge);
  {
    ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                       ScriptedPeer::send(request)});
    Client client;
    EXPECT_FALSE(connect(client, peer, "alice", "example"));
    EXPECT_EQ(norvik_errno(&client.handle), CR_PLUGIN_ERROR);
    EXPECT_STREQ(norvik_error(&client.handle),
                 "Authentication plugin 'nvtest_plugin' cannot be loaded: the application has "
                 "not loaded it");
    EXPECT_EQ(peer.received().size(), 1u);  // the login packet only
  }
  // Not opened at all, so none of its code ran.
  EXPECT_EQ(dlopen("libnvtest_plugin.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);

  // Once the application loaded it, the same request is answered by it.
  Client loader;
  // Loading it explicitly is what lets the same switch request succeed below.
  ASSERT_NE(norvik_load_plugin(&loader.handle, "nvtest_plugin",
                               NORVIK_CLIENT_AUTHENTICATION_PLUGIN, 0),
            nullptr)
      << norvik_error(&loader.handle);
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                     ScriptedPeer::send(request), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet())});
  {
    Client client;
    EXPECT_TRUE(connect(client, peer, "alice", "example")) << norvik_error(&client.handle);
  }
  const std::vector<std::string> sent = peer.received();
  ASSERT_GE(sent.size(), 2u);
  // The login is sent[0]; the test plugin's answer to the switch is the password followed by a
  // nul.
  EXPECT_EQ(sent[1], with_nul("example"));
}

TEST_F(LoginExchange, SwitchRequestsAreAnsweredOnlyByLoadedPlugins) {
  // The threadsafe style starts the child as a fresh process, so the LD_LIBRARY_PATH set next is
  // seen by its loader.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LD_LIBRARY_PATH", NV_TEST_PLUGIN_DIR, 1);
  // Expectation failures inside the child do not reach the parent, so the child turns them into
  // its exit code, and only 0 passes.
  EXPECT_EXIT(
      {
        switch_only_to_loaded_plugins();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// The number, state and message of the server's error packet are reported unchanged.
TEST_F(LoginExchange, ErrorsCarryTheServersTextAndState) {
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                     ScriptedPeer::send(error_packet(1045, "28000", "Access denied"))});
  Client client;
  EXPECT_FALSE(connect(client, peer, "alice", "wrong"));
  EXPECT_EQ(norvik_errno(&client.handle), 1045u);
  EXPECT_STREQ(norvik_sqlstate(&client.handle), "28000");
  EXPECT_STREQ(norvik_error(&client.handle), "Access denied");
}

TEST_F(LoginExchange, GreetingsThatCannotBeRead) {
  const std::string whole = greeting(kFull);
  // Index of the nul that ends the version text; the truncated greetings below are cut relative to
  // it.
  const size_t version_end = whole.find('\0');
  const struct {
    const char *name;
    std::string greeting;
    unsigned int error;
    const char *message;
  } cases[] = {
      {"protocol 9", greeting(kFull, true, 9), CR_VERSION_ERROR,
       "Protocol mismatch; server version = 9, client version = 10"},
      {"version without its end", whole.substr(0, version_end), CR_MALFORMED_PACKET, nullptr},
      {"cut inside the first challenge part", whole.substr(0, version_end + 10),
       CR_MALFORMED_PACKET, nullptr},
      {"an error instead of a greeting", error_packet(1040, "08004", "Too many connections"),
       1040, nullptr},
      // Error number 0 would pass for a connect without an error.
      {"an error without a number instead of a greeting", std::string("\xff\0\0busy", 7),
       CR_MALFORMED_PACKET,
       "Malformed packet: the server reported an error without an error number (busy)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The peer only sends; each case also checks that the client wrote nothing and kept no
    // transport.
    ScriptedPeer peer({ScriptedPeer::send(c.greeting)});
    Client client;
    EXPECT_FALSE(connect(client, peer, "alice", ""));
    EXPECT_EQ(norvik_errno(&client.handle), c.error) << norvik_error(&client.handle);
    if (c.message != nullptr) {
      EXPECT_STREQ(norvik_error(&client.handle), c.message);
    }
    EXPECT_EQ(client.handle.net.vio, nullptr);
    EXPECT_TRUE(peer.received().empty());
  }
}

TEST_F(LoginExchange, GreetingWithoutCapabilitiesIsAnOldServer) {
  // Only up to the filler after the first challenge part.
  const std::string whole = greeting(kFull);
  // Version, its nul, the 4-byte thread id, 8 challenge bytes and the filler byte, stopping before
  // the capability bytes. The client takes the capabilities as 0 and uses the older login form.
  const std::string shortest = whole.substr(0, whole.find('\0') + 1 + 4 + 8 + 1);
  ScriptedPeer peer({ScriptedPeer::send(shortest), ScriptedPeer::receive(),
                     ScriptedPeer::send(std::string("\0\0\0", 3))});
  Client client;
  EXPECT_TRUE(connect(client, peer, "alice", "")) << norvik_error(&client.handle);
  EXPECT_EQ(client.handle.server_capabilities, 0u);
  norvik_close(&client.handle);
  EXPECT_EQ(peer.received(),
            std::vector<std::string>({login_old(kFlags & ~0x200, "alice", std::string(1, '\0')),
                                      "\x01"}));
}

TEST_F(LoginExchange, TlsAskedForButNotOfferedIsRefused) {
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull))});
  Client client;
  // Setting a CA asks for TLS. kFull lacks 0x800, the bit the next test adds for a server that
  // offers TLS.
  norvik_ssl_set(&client.handle, nullptr, nullptr, "/nonexistent/ca.pem", nullptr, nullptr);
  EXPECT_FALSE(connect(client, peer, "alice", "example"));
  EXPECT_EQ(norvik_errno(&client.handle), CR_SSL_CONNECTION_ERROR);
  EXPECT_TRUE(peer.received().empty());  // nothing went out in the clear
}

// Bytes behind the greeting, before the TLS request was even answered,
// would be read with the greeting and then taken for the start of the
// protected session.
TEST_F(LoginExchange, DataBeforeTheTlsSwitchIsAProtocolError) {
  constexpr uint16_t kWithTls = kFull | 0x800;
  // The greeting and a second packet with sequence 1 are written in one piece, so both arrive in
  // the same read.
  ScriptedPeer peer({ScriptedPeer::send_raw(packet(greeting(kWithTls), 0) + packet("early", 1))});
  Client client;
  EXPECT_FALSE(client.connect("127.0.0.1", peer.port(), nullptr, "alice", "example", nullptr,
                              CLIENT_SSL));
  EXPECT_EQ(norvik_errno(&client.handle), CR_MALFORMED_PACKET);
  EXPECT_NE(std::string(norvik_error(&client.handle)).find("before the TLS handshake"),
            std::string::npos);
  norvik_close(&client.handle);
  EXPECT_TRUE(peer.received().empty());  // not even the TLS request went out
}

TEST_F(LoginExchange, InitStatementsAreRunAndTheirResultsRead) {
  const std::string eof = std::string("\xfe\0\0\x02\0", 5);
  const std::string field = std::string("\x03" "def\0\0\0\x01" "1\0\x0c\x3f\0\x01\0\0\0\x08\x81\0\0\0\0", 23);
  // Login accepted, then "SET @a = 1" answered by OK, then "SELECT 1" answered by a complete
  // result set, which the client has to read to the end before it can send QUIT.
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(),
                     ScriptedPeer::send("\x01"), ScriptedPeer::send(field),
                     ScriptedPeer::send(eof), ScriptedPeer::send("\x01" "1"),
                     ScriptedPeer::send(eof)});
  Client client;
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SET @a = 1");
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SELECT 1");
  EXPECT_TRUE(connect(client, peer, "alice", "")) << norvik_error(&client.handle);
  norvik_close(&client.handle);
  const auto &sent = peer.received();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1], "\x03SET @a = 1");
  EXPECT_EQ(sent[2], "\x03SELECT 1");
  EXPECT_EQ(sent[3], "\x01");  // QUIT, nothing left unread before it
}

TEST_F(LoginExchange, FailingInitStatementEndsTheAttempt) {
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(),
                     ScriptedPeer::send(error_packet(1064, "42000", "You have an error"))});
  Client client;
  norvik_options(&client.handle, NORVIK_INIT_COMMAND, "SELEKT");
  EXPECT_FALSE(connect(client, peer, "alice", ""));
  EXPECT_EQ(norvik_errno(&client.handle), 1064u);
  EXPECT_EQ(client.handle.net.vio, nullptr);
  EXPECT_EQ(client.handle.options.init_commands, nullptr);  // options freed with the attempt
}

TEST_F(LoginExchange, ChangeOfUser) {
  const std::string accepted = ok_packet();
  struct {
    const char *name;
    std::vector<Step> turns;
    bool allow_old;
    unsigned int error;
    std::vector<std::string> sent;
  } cases[] = {
      {"native answer to the stored challenge", {ScriptedPeer::send(accepted)}, false, 0,
       {"\x11" + with_nul("bob") + native(kAnswer) + with_nul("test") + le(33, 2)}},
      {"old answer with the new password when asked for",
       {ScriptedPeer::send("\xfe"), ScriptedPeer::receive(), ScriptedPeer::send(accepted)}, true,
       0,
       {"\x11" + with_nul("bob") + native(kAnswer) + with_nul("test") + le(33, 2),
        with_nul(kOldAnswer)}},
      {"old answer refused while secure_auth is on", {ScriptedPeer::send("\xfe")}, false,
       CR_SECURE_AUTH,
       {"\x11" + with_nul("bob") + native(kAnswer) + with_nul("test") + le(33, 2)}},
      {"refused", {ScriptedPeer::send(error_packet(1045, "28000", "Access denied"))}, false,
       1045, {"\x11" + with_nul("bob") + native(kAnswer) + with_nul("test") + le(33, 2)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = {ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                               ScriptedPeer::send(ok_packet()), ScriptedPeer::receive()};
    steps.insert(steps.end(), c.turns.begin(), c.turns.end());
    ScriptedPeer peer(steps);
    {
      Client client;
      if (c.allow_old) client.allow_old_scheme();
      ASSERT_TRUE(connect(client, peer, "alice", "")) << norvik_error(&client.handle);
      // A stack statement is linked into the handle's list, so the test can see norvik_change_user
      // close it whether the change succeeds or fails.
      NorvikStmt stmt{};
      stmt.list.data = &stmt;
      client.handle.stmts = list_add(client.handle.stmts, &stmt.list);
      // The packet sent is 0x11, the user, the native answer, the database and a 2-byte 33. When
      // the change fails, user and db keep what the first login set.
      EXPECT_EQ(norvik_change_user(&client.handle, "bob", "example", "test"), c.error ? 1 : 0);
      EXPECT_EQ(norvik_errno(&client.handle), c.error) << norvik_error(&client.handle);
      EXPECT_STREQ(client.handle.user, c.error ? "alice" : "bob");
      EXPECT_STREQ(client.handle.db, c.error ? nullptr : "test");
      EXPECT_EQ(stmt.last_errno, CR_STMT_CLOSED);
      EXPECT_STREQ(stmt.last_error,
                   "Statement closed indirectly because of a preceeding norvik_change_user() call");
      // Unlinked before stmt goes out of scope, so the handle is not left holding a pointer to it.
      client.handle.stmts = list_delete(client.handle.stmts, &stmt.list);
    }
    std::vector<std::string> sent = peer.received();
    // Drops the first login so that only the change-of-user exchange is compared.
    sent.erase(sent.begin());  // the login
    if (!sent.empty() && sent.back() == "\x01") sent.pop_back();
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(LoginExchange, ExchangeWithoutAMethodNameAnswersTheStoredChallenge) {
  // No method named with the challenge: the user of a connection changes,
  // and the first answer goes out as CHANGE_USER.
  ScriptedPeer peer({ScriptedPeer::send(greeting(kFull)), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet()), ScriptedPeer::receive(),
                     ScriptedPeer::send(ok_packet())});
  Client client;
  ASSERT_TRUE(connect(client, peer, "alice", "example"));
  // No data and no method name, with database "test": the answer is computed from the challenge
  // stored from the greeting.
  EXPECT_EQ(run_plugin_auth(&client.handle, nullptr, 0, nullptr, "test"), 0)
      << norvik_error(&client.handle);
  norvik_close(&client.handle);
  const auto &sent = peer.received();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "\x11" + with_nul("alice") + native(kAnswer) + with_nul("test") + le(33, 2));
}

}  // namespace
