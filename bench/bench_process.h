// bench_process.h - what the benchmark programs share: each measurement
// runs in a child process of its own (the program started again), whose
// standard output the parent reads, and under callgrind when valgrind is
// installed, to count the instructions the client spends.
#ifndef NV_BENCH_BENCH_PROCESS_H
#define NV_BENCH_BENCH_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/test_server.h"

namespace nvbench {

inline std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

/* Runs a command and returns its standard output; true when it exited
   with status 0.  `env` holds NAME=VALUE settings for the command alone. */
inline bool capture(const std::vector<std::string> &args, std::string *out,
                    const std::vector<std::string> &env = {}) {
  // Both lists are made before the fork: the child only execs.
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const std::string &setting : env) envp.push_back(const_cast<char *>(setting.c_str()));
  for (char **e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool have_valgrind() {
  std::string out;
  return capture({"valgrind", "--version"}, &out);
}

/* The instruction total of a callgrind profile ("summary:"), 0 without
   one. */
inline uint64_t callgrind_total(const std::string &file) {
  std::ifstream in(file);
  std::string line;
  uint64_t total = 0;
  while (std::getline(in, line))
    if (line.rfind("summary:", 0) == 0) total = std::strtoull(line.c_str() + 8, nullptr, 10);
  return total;
}

/* The instructions a command executes under callgrind (its own process,
   libraries included), or 0 when it failed.  The profile goes to `file`,
   which is removed. */
inline uint64_t instructions(const std::vector<std::string> &command, const std::string &file) {
  std::vector<std::string> args = {"valgrind", "-q", "--tool=callgrind",
                                   "--callgrind-out-file=" + file};
  args.insert(args.end(), command.begin(), command.end());
  std::string out;
  const uint64_t total = capture(args, &out) ? callgrind_total(file) : 0;
  std::remove(file.c_str());
  return total;
}

/* The test server on its socket alone; null, with the reason printed, when
   it did not start. */
inline std::unique_ptr<nvtest::TestServer> socket_server() {
  nvtest::TestServerOptions options;
  options.tcp = false;
  auto server = std::make_unique<nvtest::TestServer>(options);
  if (server->ok()) return server;
  std::fprintf(stderr, "test server: %s\n", server->error().c_str());
  return nullptr;
}

}  // namespace nvbench

/* The C library's own heap functions, for a benchmark that puts its own
   malloc, calloc, realloc or free in front of them. */
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

#endif
