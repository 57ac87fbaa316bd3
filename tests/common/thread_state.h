/*
  thread_state.h - where another thread of the test process sleeps, read
  from /proc: so that a test acts only once that thread is known to wait
  inside a call (in the kernel, on a lock or on the network) instead of
  guessing how long it takes to get there.
*/
#ifndef NV_TESTS_COMMON_THREAD_STATE_H
#define NV_TESTS_COMMON_THREAD_STATE_H

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace nvtest {

/* The calling thread's id, as /proc/self/task names it. */
inline pid_t this_thread_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

/* The system call that thread `tid` of this process sleeps in; -1 while
   it runs or sleeps outside one. */
inline long sleeping_in(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(in >> first) || first.empty() || first == "running") return -1;
  char *end = nullptr;
  const long number = std::strtol(first.c_str(), &end, 10);
  return end && *end == 0 ? number : -1;
}

/* Waits until the thread sleeps in one of the calls; false after the
   timeout, which only a thread that never gets there reaches. */
inline bool wait_until_sleeping_in(pid_t tid, const std::vector<long> &calls,
                                   std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const long now = sleeping_in(tid);
    for (long call : calls)
      if (now == call) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

/* The calls a thread sleeps in while it waits for the network. */
inline std::vector<long> network_waits() {
  return {SYS_read, SYS_recvfrom, SYS_ppoll,
#ifdef SYS_poll
          SYS_poll,
#endif
  };
}

}  // namespace nvtest

#endif
