// Starts the project's stand-in Norvik server (tests/server/nvserver.py) for
// the length of a test: an ephemeral port on 127.0.0.1, a UNIX socket and a
// data directory in a fresh temporary directory, all removed again when the
// object goes away.  POSIX and the standard library only, since every test
// program compiles it.
#ifndef NV_TESTS_COMMON_TEST_SERVER_H
#define NV_TESTS_COMMON_TEST_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace nvtest {

struct TestServerOptions {
  bool tcp = true;                 // listen on an ephemeral port of 127.0.0.1
  bool unix_socket = true;         // and on a socket in the temporary directory
  std::string tls_cert, tls_key;   // both or neither
  std::string users_file;          // lines from TestServer::user_line; empty: root, no password
  std::string version;             // greeting version text; empty: the server's default
  std::string script_file;         // scripted faults (JSON), see tests/server/nvsrv/faults.py
  bool autocommit = true;          // autocommit status of a new connection
  std::vector<std::string> extra_args;
  int ready_timeout_ms = 15000;
  // Where the TCP port listens: another loopback address (several servers
  // on one port, as the nodes of a cluster share a data source's PORT)
  // and a given port (0: any free one).
  std::string tcp_host = "127.0.0.1";
  int tcp_port = 0;
};

// One line of the statement log: a statement text as the server received it.
struct LoggedStatement {
  int connection = 0;  // the server's connection id (the greeting's thread id)
  std::string kind;    // "query", "prepare" or "ping" (no text)
  std::string text;    // byte for byte, NUL bytes included
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // False when the server could not be started; error() says why.
  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }

  int port() const { return port_; }
  const std::string& socket_path() const { return socket_path_; }
  const std::string& data_dir() const { return data_dir_; }
  // The temporary directory; files a test writes there go away with it.
  const std::string& temp_dir() const { return temp_dir_; }

  // What crossed the wire so far.  With CI=true or NV_SERVER_LOG set in the
  // environment the log goes to standard error instead (CTest shows it for a
  // failing test) and this returns an empty text.
  std::string packet_log() const;

  // Every statement text the server received so far, in the order received
  // (one line each, see tests/server/nvsrv/logs.py); kept in a file in CI
  // too.  statements() reads the log back; connection 0 means all of them.
  std::string statement_log() const;
  std::vector<LoggedStatement> statements(int connection = 0) const;

  // Stops the server (SIGTERM, then SIGKILL after a few seconds); safe to
  // call twice.
  void stop();

  // A users-file line for a name and a password; only the password hashes
  // are written.  Empty on failure.
  static std::string user_line(const std::string& name, const std::string& password);
  // Writes a file into dir and returns its path.
  static std::string write_file(const std::string& dir, const std::string& name,
                                const std::string& content);
  static std::string script_path();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_, temp_dir_, socket_path_, data_dir_, log_path_, statement_log_path_;
};

}  // namespace nvtest

#endif
