// What the benchmark programs share: running a program (this one again, or
// valgrind around it) as a child and reading what it printed, so that each
// measurement has a process of its own.
#ifndef NV_BENCH_CHILD_PROCESS_H
#define NV_BENCH_CHILD_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace nvbench {

inline std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

/* Runs a command and returns its standard output; true when it exited
   with status 0. */
inline bool capture(const std::vector<std::string> &args, std::string *out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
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

}  // namespace nvbench

#endif
