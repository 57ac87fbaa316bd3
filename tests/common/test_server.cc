// Starting and stopping the stand-in server for a test program: fork and exec
// of Debian's interpreter (the server needs its apsw module, whatever
// python3 comes first on PATH), the READY line read through a pipe with a
// time limit, SIGTERM at the end; reading its logs back.
#include "tests/common/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace nvtest {
namespace {

// A fixed path, because execv does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";

// CI must be exactly "true", while NV_SERVER_LOG counts whenever it is set, even to an empty
// value.
bool log_to_stderr() {
  const char* ci = std::getenv("CI");
  return (ci != nullptr && std::strcmp(ci, "true") == 0) || std::getenv("NV_SERVER_LOG") != nullptr;
}

// Polls every 10 ms without blocking and reaps the child once it has exited. ECHILD means it is
// already reaped or is no child, which also counts as gone. Returns false when timeout_ms passes
// first.
bool wait_exit(pid_t pid, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(10000);
  }
}

std::string read_whole(const std::string& path) {
  // An empty path, as log_path_ is when the server logs to standard error, gives "" without
  // opening anything.
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log writes backslash, line feed, carriage return and NUL as \\, \n,
// \r and \0; everything else as it came.
std::string unescape_logged(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash as the last byte is kept as is. Otherwise the next byte decides: n, r and 0 map
    // to their control bytes, and anything else, a second backslash included, stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      default: out.push_back(text[i]); break;
    }
  }
  return out;
}

}  // namespace

std::string TestServer::script_path() {
  return std::string(NV_TEST_SOURCE_DIR) + "/tests/server/nvserver.py";
}

TestServer::TestServer(TestServerOptions options) {
  char tmpl[] = "/tmp/nvserver-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  temp_dir_ = tmpl;
  data_dir_ = temp_dir_ + "/data";
  if (options.unix_socket) socket_path_ = temp_dir_ + "/norvik.sock";

  std::vector<std::string> args = {kPython, script_path(), "--datadir", data_dir_};
  if (options.tcp)
    args.insert(args.end(), {"--host", options.tcp_host, "--port", std::to_string(options.tcp_port)});
  if (options.unix_socket) args.insert(args.end(), {"--socket", socket_path_});
  if (!options.tls_cert.empty()) {
    args.insert(args.end(), {"--tls-cert", options.tls_cert, "--tls-key", options.tls_key});
  }
  if (!options.users_file.empty()) args.insert(args.end(), {"--users", options.users_file});
  if (!options.version.empty()) args.insert(args.end(), {"--version", options.version});
  if (!options.script_file.empty()) args.insert(args.end(), {"--script", options.script_file});
  if (!options.autocommit) args.insert(args.end(), {"--autocommit", "off"});
  statement_log_path_ = temp_dir_ + "/statements.log";
  args.insert(args.end(), {"--statement-log", statement_log_path_});
  if (log_to_stderr()) {
    args.insert(args.end(), {"--log", "-"});
  } else {
    log_path_ = temp_dir_ + "/packets.log";
    args.insert(args.end(), {"--log", log_path_});
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC on both ends means the child keeps only the copy dup2 makes as its standard output.
  // The parent closes its write end below, so a read returns 0 once the server exits.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(fds[1], STDOUT_FILENO);
    // Nothing else of the test program reaches the server: a descriptor it
    // kept open (a death test's pipe, say) would keep a waiting parent
    // blocked for as long as the server runs.
    close_range(3, ~0U, 0);
    // execv returns only on failure. _exit then ends the child without running the test program's
    // atexit handlers and static destructors, such as the removal of the temporary trees.
    execv(kPython, argv.data());
    _exit(127);
  }
  pid_ = pid;
  close(fds[1]);

  // Reads until the first line is complete, recomputing the time left before each poll. A poll
  // timeout or error just loops until left reaches 0, and end of file before a newline means the
  // server died first.
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.ready_timeout_ms);
  while (out.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error_ = "server not ready in time";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "server exited before it was ready";
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (error_.empty()) {
    // A prefix test. For "READY 40123\n", atoi reads from offset 6 and stops at the newline,
    // giving port 40123; non-numeric text there gives 0.
    if (out.rfind("READY ", 0) != 0) {
      error_ = "unexpected server output: " + out;
    } else {
      port_ = std::atoi(out.c_str() + 6);
    }
  }
  // On any failure the child is stopped here, so a server that is not ok leaves no process behind;
  // its directory goes in the destructor.
  if (!error_.empty()) stop();
}

TestServer::~TestServer() {
  stop();
  if (!temp_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
  }
}

void TestServer::stop() {
  // A pid_ of 0 means not started or already stopped, so stop() may be called repeatedly. SIGTERM
  // gets 5 s, then SIGKILL another 5 s, and pid_ is cleared even if no exit was seen.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(pid_, 5000)) {
    kill(pid_, SIGKILL);
    wait_exit(pid_, 5000);
  }
  pid_ = 0;
}

std::string TestServer::packet_log() const { return read_whole(log_path_); }

std::string TestServer::statement_log() const { return read_whole(statement_log_path_); }

std::vector<LoggedStatement> TestServer::statements(int connection) const {
  std::vector<LoggedStatement> out;
  std::string log = statement_log();
  std::string_view rest(log);
  // Each line reads "c<id> <kind> <text>", with the text escaped so that one statement fits on one
  // line, and lines without the leading c or two spaces are skipped. "c3 query SELECT 1" gives
  // connection 3, kind query, text SELECT 1; connection 0 keeps every line.
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // "c<id> <kind> <text>"
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (line.size() < 2 || line[0] != 'c' || sp2 == std::string_view::npos) continue;
    LoggedStatement s;
    s.connection = std::atoi(std::string(line.substr(1, sp1 - 1)).c_str());
    if (connection != 0 && s.connection != connection) continue;
    s.kind = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    s.text = unescape_logged(line.substr(sp2 + 1));
    out.push_back(std::move(s));
  }
  return out;
}

std::string TestServer::user_line(const std::string& name, const std::string& password) {
  // The password goes through a pipe, not the command line, so that other
  // processes on the machine do not see it in the process list.
  int in_fds[2], out_fds[2];
  // Every failure returns "". Otherwise the result is the name, a space and the script's output
  // with trailing line ends removed.
  if (pipe2(in_fds, O_CLOEXEC) != 0) return {};
  if (pipe2(out_fds, O_CLOEXEC) != 0) {
    close(in_fds[0]);
    close(in_fds[1]);
    return {};
  }
  std::string script = script_path();
  std::vector<char*> argv = {const_cast<char*>(kPython), script.data(),
                             const_cast<char*>("--hash-password-stdin"), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fds[0], STDIN_FILENO);
    dup2(out_fds[1], STDOUT_FILENO);
    close_range(3, ~0U, 0);
    execv(kPython, argv.data());
    _exit(127);
  }
  // The parent closes the child's ends whether or not fork worked. Closing the write end after the
  // single write gives the script end of file on its input.
  close(in_fds[0]);
  close(out_fds[1]);
  if (pid < 0) {
    close(in_fds[1]);
    close(out_fds[0]);
    return {};
  }
  std::string input = password + "\n";
  ssize_t w = write(in_fds[1], input.data(), input.size());
  close(in_fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(out_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(out_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (w != static_cast<ssize_t>(input.size()) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return name + " " + out;
}

std::string TestServer::write_file(const std::string& dir, const std::string& name,
                                   const std::string& content) {
  // Truncates any file of that name and returns dir/name.
  std::string path = dir + "/" + name;
  std::ofstream f(path, std::ios::binary);
  f << content;
  return path;
}

}  // namespace nvtest
