// TLS: contexts, the handshake and the server-certificate check against a
// peer run by Python's ssl module, with certificates made for the run.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/norvik.h"
#include "tests/client/net_fixture.h"
#include "tests/common/test_util.h"

namespace {

std::string dir;

std::string path(const char *name) { return dir + "/" + name; }

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string new_key(const char *name) {
  return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + path(name);
}

/* A certificate for `cn` with the names `san`, signed by `ca`. */
bool issue(const char *name, const char *key, const char *cn, const char *san, const char *ca) {
  const std::string ext = path(name) + ".ext";
  FILE *f = std::fopen(ext.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "basicConstraints=CA:FALSE\n");
  if (san != nullptr) std::fprintf(f, "subjectAltName=%s\n", san);
  std::fclose(f);
  const std::string csr = path(name) + ".csr";
  return run("openssl req -new -key " + path(key) + " -subj /CN=" + cn + " -out " + csr) &&
         run("openssl x509 -req -in " + csr + " -CA " + path(ca) + ".pem -CAkey " + path(ca) +
             ".key -CAcreateserial -days 2 -extfile " + ext + " -out " + path(name));
}

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/nv_tls_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char *ca : {"ca", "other_ca"}) {
      ASSERT_TRUE(run(new_key((std::string(ca) + ".key").c_str())));
      ASSERT_TRUE(run("openssl req -x509 -key " + path(ca) + ".key -subj /CN=" + ca +
                      " -days 2 -out " + path(ca) + ".pem"));
    }
    for (const char *key : {"server.key", "client.key", "stray.key"}) ASSERT_TRUE(run(new_key(key)));
    ASSERT_TRUE(issue("server.pem", "server.key", "localhost", "DNS:localhost,IP:127.0.0.1", "ca"));
    ASSERT_TRUE(issue("rogue.pem", "server.key", "localhost", "DNS:localhost", "other_ca"));
    ASSERT_TRUE(issue("client.pem", "client.key", "client", nullptr, "ca"));
    ASSERT_EQ(std::system(("cat " + path("client.pem") + " " + path("client.key") + " > " +
                           path("combined.pem")).c_str()), 0);
  }
  static void TearDownTestSuite() { run("rm -rf " + dir); }
};

/* A Python TLS peer on a loopback port.  It writes its port, and later
   "closed" once it has closed the connection, to a pipe. */
struct Peer {
  pid_t pid = -1;
  int port = 0;
  int lines = -1;  // the peer's standard output
  Peer(const std::string &cert, const std::string &key, bool plain = false) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      const std::string script = std::string(NV_TEST_SOURCE_DIR) + "/tests/client/tls_peer.py";
      execl(nvtest::kPython, nvtest::kPython, script.c_str(), cert.c_str(), key.c_str(),
            plain ? "plain" : nullptr, static_cast<char *>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    lines = out[0];
    port = std::atoi(read_line(15000).c_str());
  }
  /* The next line the peer writes, "" when none comes within the limit. */
  std::string read_line(int limit_ms) {
    std::string line;
    for (char c; line.size() < 64;) {
      pollfd p{lines, POLLIN, 0};
      if (poll(&p, 1, limit_ms) <= 0 || ::read(lines, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  ~Peer() {
    if (lines >= 0) ::close(lines);
    if (pid <= 0) return;
    for (int i = 0; i < 50; i++) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

Vio *connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (nv_connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr), 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  return vio_new(fd, VIO_TYPE_TCPIP, VIO_BUFFERED_READ);
}

struct TlsCase {
  const char *name;
  const char *server_cert;
  const char *ca;    // null: no CA given
  const char *host;  // null: no name check
  bool handshake;
  bool name_ok;
};

TEST_F(Tls, HandshakeAndServerCertificateCheck) {
  const TlsCase cases[] = {
      {"good chain", "server.pem", "ca.pem", "localhost", true, true},
      {"address named in the certificate", "server.pem", "ca.pem", "127.0.0.1", true, true},
      {"wrong host", "server.pem", "ca.pem", "otherhost", true, false},
      {"host in other letter case", "server.pem", "ca.pem", "LOCALHOST", true, true},
      {"host that only ends like the name", "server.pem", "ca.pem", "xlocalhost", true, false},
      {"no CA: connection without verification", "server.pem", nullptr, nullptr, true, false},
      {"no CA: a name check needs a verified chain", "server.pem", nullptr, "localhost", true, false},
      {"certificate from another CA", "rogue.pem", "ca.pem", nullptr, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(path(c.server_cert), path("server.key"));
    ASSERT_GT(peer.port, 0);
    const std::string ca = c.ca != nullptr ? path(c.ca) : "";
    VioSSLFd *ctx = new_VioSSLConnectorFd(nullptr, nullptr, c.ca != nullptr ? ca.c_str() : nullptr,
                                          nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    Vio *vio = connect_to(peer.port);
    ASSERT_NE(vio, nullptr);
    const int r = sslconnect(ctx, vio, 5);
    EXPECT_EQ(r == 0, c.handshake);
    if (r == 0) {
      EXPECT_EQ(vio_type(vio), VIO_TYPE_SSL);
      EXPECT_NE(vio_ssl_cipher_name(vio), nullptr);
      if (c.host != nullptr) {
        EXPECT_EQ(ssl_verify_server_cert(vio, c.host) == 0, c.name_ok);
      }
      // Packets travel through the session.
      Net net{};
      ASSERT_FALSE(nv_net_init(&net, vio));
      size_t len = nv_net_read(&net);
      ASSERT_EQ(len, 5u);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(net.read_pos), len), "hello");
      net.pkt_nr = 1;
      ASSERT_FALSE(nv_net_write(&net, reinterpret_cast<const unsigned char *>("abc"), 3) || net_flush(&net));
      len = nv_net_read(&net);
      ASSERT_EQ(len, 3u);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(net.read_pos), len), "cba");
      // The read buffer stays over the session: two packets in one record
      // are read from the socket once, and the second waits in the buffer,
      // where a wait for data sees it.
      ASSERT_NE(vio->read_buffer, nullptr);
      ASSERT_FALSE(nv_net_write(&net, reinterpret_cast<const unsigned char *>("twice"), 5) ||
                   net_flush(&net));
      ASSERT_EQ(nv_net_read(&net), 5u);
      EXPECT_EQ(vio_pending(vio), NET_HEADER_SIZE + 5);
      EXPECT_FALSE(vio_poll_read(vio, 0));
      len = nv_net_read(&net);
      ASSERT_EQ(len, 5u);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(net.read_pos), len), "eciwt");
      EXPECT_EQ(vio_pending(vio), 0u);
      net_end(&net);
    } else {
      EXPECT_EQ(vio_type(vio), VIO_TYPE_TCPIP);
      EXPECT_TRUE(vio_is_blocking(vio));
    }
    vio->viodelete(vio);
    free_vio_ssl_fd(ctx);
  }
}

/* Bytes read before the handshake came in the clear: the handshake is not
   started over them, and they are neither dropped nor taken for part of
   the session. */
TEST_F(Tls, BytesHeldAtTheSwitchRefuseTheHandshake) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Vio *vio = vio_new(fds[0], VIO_TYPE_TCPIP, VIO_BUFFERED_READ);
  ASSERT_NE(vio, nullptr);
  write_all(fds[1], "early");
  unsigned char first;
  ASSERT_EQ(vio_read_buff(vio, &first, 1), 1);
  ASSERT_EQ(vio_pending(vio), 4u);
  VioSSLFd *ctx = new_VioSSLConnectorFd(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(sslconnect(ctx, vio, 1), 1);
  EXPECT_EQ(vio_type(vio), VIO_TYPE_TCPIP);
  EXPECT_EQ(vio_pending(vio), 4u);
  pollfd peer_side{fds[1], POLLIN, 0};
  EXPECT_EQ(poll(&peer_side, 1, 0), 0);  // no handshake was sent
  vio->viodelete(vio);
  ::close(fds[1]);
  free_vio_ssl_fd(ctx);
}

TEST_F(Tls, HandshakeIsBoundedByTheConnectLimit) {
  Peer silent(path("server.pem"), path("server.key"), true);
  ASSERT_GT(silent.port, 0);
  VioSSLFd *ctx = new_VioSSLConnectorFd(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  Vio *vio = connect_to(silent.port);
  ASSERT_NE(vio, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sslconnect(ctx, vio, 1), 1);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4.0);
  vio->viodelete(vio);
  free_vio_ssl_fd(ctx);
}

TEST_F(Tls, WriteAfterThePeerLeftFailsWithoutSignal) {
  Peer peer(path("server.pem"), path("server.key"));
  ASSERT_GT(peer.port, 0);
  VioSSLFd *ctx = new_VioSSLConnectorFd(nullptr, nullptr, nullptr, nullptr, nullptr);
  Vio *vio = connect_to(peer.port);
  ASSERT_NE(vio, nullptr);
  ASSERT_EQ(sslconnect(ctx, vio, 5), 0);
  const std::string quit = packet("quit", 0);
  ASSERT_EQ(vio->write(vio, reinterpret_cast<const unsigned char *>(quit.data()), quit.size()),
            static_cast<ssize_t>(quit.size()));
  ASSERT_EQ(peer.read_line(10000), "closed");
  // Without MSG_NOSIGNAL under the session, one of these raises SIGPIPE and
  // ends the test program.  The first write reaches the closed peer, which
  // answers with a reset; the next one meets the reset.
  const std::string data(65536, 'd');
  ssize_t r = 1;
  for (int i = 0; i < 20 && r > 0; i++) {
    r = vio->write(vio, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    pollfd p{vio_fd(vio), 0, 0};  // no events asked: wakes on the reset only
    poll(&p, 1, 2000);
  }
  EXPECT_LE(r, 0);
  vio->viodelete(vio);
  free_vio_ssl_fd(ctx);
}

struct ContextCase {
  const char *name;
  const char *key;
  const char *cert;
  const char *cipher;
  bool made;
  const char *message;  // printed to standard error, "%s" taking the file
  const char *file;
};

TEST_F(Tls, ContextLoadsCertificateAndKey) {
  const ContextCase cases[] = {
      {"certificate and its key", "client.key", "client.pem", nullptr, true, "", ""},
      {"key taken from the certificate file", nullptr, "combined.pem", nullptr, true, "", ""},
      {"key without certificate is ignored", "stray.key", nullptr, nullptr, true, "", ""},
      // OpenSSL already refuses a key that does not match while loading it.
      {"key that does not match", "stray.key", "client.pem", nullptr, false,
       "SSL error: Unable to get private key from '%s'\n", "stray.key"},
      {"missing certificate", nullptr, "missing.pem", nullptr, false,
       "SSL error: Unable to get certificate from '%s'\n", "missing.pem"},
      {"certificate file without key", nullptr, "client.pem", nullptr, false,
       "SSL error: Unable to get private key from '%s'\n", "client.pem"},
      {"unknown cipher list", nullptr, nullptr, "NO-SUCH-CIPHER", false, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = c.key ? path(c.key) : "", cert = c.cert ? path(c.cert) : "";
    testing::internal::CaptureStderr();
    VioSSLFd *ctx = new_VioSSLConnectorFd(c.key ? key.c_str() : nullptr, c.cert ? cert.c_str() : nullptr,
                                          path("ca.pem").c_str(), nullptr, c.cipher);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx != nullptr, c.made);
    char expected[512];
    std::snprintf(expected, sizeof(expected), c.message, path(c.file).c_str());
    EXPECT_EQ(err, expected);
    free_vio_ssl_fd(ctx);
  }
}

TEST_F(Tls, ANamedCaThatCannotBeReadMakesNoContext) {
  // A CA file that is missing, or no certificate at all, once fell back to
  // the system store: a server certified by any public CA then passed
  // where the application had named its own.
  struct Case {
    const char *name;
    std::string ca_file;
    bool made;
  };
  const Case cases[] = {
      {"the CA file", path("ca.pem"), true},
      {"a CA file that does not exist", path("no-such-ca.pem"), false},
      {"a file that holds no certificate", path("stray.key"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    VioSSLFd *ctx = new_VioSSLConnectorFd(nullptr, nullptr, c.ca_file.c_str(), nullptr, nullptr);
    EXPECT_EQ(ctx != nullptr, c.made);
    free_vio_ssl_fd(ctx);
  }
}

}  // namespace
