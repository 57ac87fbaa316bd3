// lock_bench - how long a caller waits for the handles' lock when many
// threads want it at once, and how often it is taken meanwhile.
//
// Two kinds of workload, each run with 8 and with 64 threads (--threads,
// a list), one count after the other:
// - handle-lock, std-mutex: the lock alone.  Every thread takes it, holds
//   it for about a microsecond of work, lets it go and works about three
//   microseconds outside it, again and again for two seconds (--seconds);
//   std-mutex is the same over std::mutex, as the yardstick.
// - connection: one connection of the driver (linked directly, as the
//   driver manager would call it) to a test server this program starts,
//   each thread running SELECT 1 on a statement of its own, executing,
//   fetching and closing it 100 times (--calls); the connection's lock
//   takes every request in turn.
// Each line gives the takes (or executions) per second, the median, the
// 99th percentile and the worst wait (for the connection: the longest
// single SQLExecDirect), and the fewest and most takes a thread got: a
// lock that lets some threads starve shows a worst wait far above the
// others and a wide spread between the threads.
//
//   lock_bench [--threads N[,N...]] [--seconds S] [--calls N] [--only WORKLOAD]
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/handle.h"
#include "tests/common/odbc_config.h"
#include "tests/common/session_servers.h"
#include "tests/common/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

struct Options {
  std::vector<int> thread_counts{8, 64};
  int threads = 0; /* the count being run */
  double seconds = 2.0;
  int calls = 100;
  std::string only;
};

/* What one thread saw: its waits in nanoseconds. */
struct ThreadWaits {
  std::vector<int64_t> waits;
};

/* Work of about the given length that the compiler cannot drop. */
void busy_for(Nanos length) {
  const Clock::time_point end = Clock::now() + length;
  while (Clock::now() < end) {
  }
}

void report(const char *workload, int threads, const std::vector<ThreadWaits> &per_thread,
            double elapsed, const char *unit) {
  std::vector<int64_t> all;
  size_t fewest = SIZE_MAX, most = 0;
  for (const ThreadWaits &t : per_thread) {
    all.insert(all.end(), t.waits.begin(), t.waits.end());
    fewest = std::min(fewest, t.waits.size());
    most = std::max(most, t.waits.size());
  }
  if (all.empty()) {
    std::printf("%-12s nothing measured\n", workload);
    return;
  }
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) {
    return static_cast<double>(all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]);
  };
  std::printf("%-12s %3d threads %10.0f %s/s  median %9.1f us  p99 %10.1f us  worst %12.1f us"
              "  per thread %zu..%zu\n",
              workload, threads, static_cast<double>(all.size()) / elapsed, unit, at(0.5) / 1e3,
              at(0.99) / 1e3, static_cast<double>(all.back()) / 1e3, fewest, most);
}

/* The lock alone: every thread takes it over and over until time is up. */
template <class Lock>
void run_lock(const char *workload, const Options &options) {
  Lock lock;
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<ThreadWaits> per_thread(static_cast<size_t>(options.threads));
  std::vector<std::thread> threads;
  long shared = 0;  // written under the lock only
  for (int i = 0; i < options.threads; ++i) {
    threads.emplace_back([&, i] {
      ThreadWaits &mine = per_thread[static_cast<size_t>(i)];
      mine.waits.reserve(1 << 16);
      ready.fetch_add(1);
      while (ready.load() < options.threads) std::this_thread::yield();
      while (!stop.load(std::memory_order_relaxed)) {
        const Clock::time_point asked = Clock::now();
        lock.lock();
        const Clock::time_point got = Clock::now();
        ++shared;
        busy_for(Nanos(1000));
        lock.unlock();
        mine.waits.push_back(std::chrono::duration_cast<Nanos>(got - asked).count());
        busy_for(Nanos(3000));
      }
    });
  }
  while (ready.load() < options.threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  stop = true;
  for (std::thread &t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  report(workload, options.threads, per_thread, elapsed, "takes");
  if (shared == 0) std::printf("%s: the lock was never taken\n", workload);
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

/* One connection of the driver, a statement per thread. */
bool run_connection(const Options &options) {
  nvtest::odbc_test_config();
  nvtest::TestServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "test server: %s\n", server.error().c_str());
    return false;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string keys =
      nvtest::server_keys(server, nvtest::Transport::tcp) + ";UID=root;DATABASE=test";
  if (!ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(keys.data()), SQL_NTS,
                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    std::fprintf(stderr, "connect failed\n");
    return false;
  }
  std::vector<SQLHSTMT> stmts(static_cast<size_t>(options.threads));
  for (SQLHSTMT &s : stmts) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  std::vector<ThreadWaits> per_thread(static_cast<size_t>(options.threads));
  std::atomic<int> ready{0}, failed{0};
  std::vector<std::thread> threads;
  Clock::time_point start;
  for (int i = 0; i < options.threads; ++i) {
    threads.emplace_back([&, i] {
      SQLHSTMT stmt = stmts[static_cast<size_t>(i)];
      ThreadWaits &mine = per_thread[static_cast<size_t>(i)];
      mine.waits.reserve(static_cast<size_t>(options.calls));
      SQLCHAR text[] = "SELECT 1";
      ready.fetch_add(1);
      while (ready.load() < options.threads) std::this_thread::yield();
      for (int call = 0; call < options.calls; ++call) {
        const Clock::time_point asked = Clock::now();
        const SQLRETURN rc = SQLExecDirect(stmt, text, SQL_NTS);
        mine.waits.push_back(std::chrono::duration_cast<Nanos>(Clock::now() - asked).count());
        if (!ok(rc) || !ok(SQLFetch(stmt))) failed.fetch_add(1);
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
    });
  }
  while (ready.load() < options.threads) std::this_thread::yield();
  start = Clock::now();
  for (std::thread &t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  report("connection", options.threads, per_thread, elapsed, "execs");
  if (failed.load() > 0) std::printf("connection: %d calls failed\n", failed.load());
  for (SQLHSTMT s : stmts) SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed.load() == 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--threads" && has_value) {
      options.thread_counts.clear();
      const std::string list = argv[++i];
      for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        options.thread_counts.push_back(std::max(1, std::atoi(list.substr(at, comma - at).c_str())));
        at = comma + 1;
      }
    } else if (arg == "--seconds" && has_value) {
      options.seconds = std::max(0.1, std::atof(argv[++i]));
    } else if (arg == "--calls" && has_value) {
      options.calls = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && has_value) {
      options.only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--threads N[,N...]] [--seconds S] [--calls N] [--only WORKLOAD]\n",
                   argv[0]);
      return 2;
    }
  }
  const auto wanted = [&](const char *name) {
    return options.only.empty() || options.only == name;
  };
  for (int threads : options.thread_counts) {
    options.threads = threads;
    if (wanted("handle-lock")) run_lock<HandleLock>("handle-lock", options);
    if (wanted("std-mutex")) run_lock<std::mutex>("std-mutex", options);
    if (wanted("connection") && !run_connection(options)) return 1;
  }
  return 0;
}
