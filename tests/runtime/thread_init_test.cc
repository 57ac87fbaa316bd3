// Library and thread start-up: in fresh processes the creation modes from
// the environment, a bounded home directory, a failed start that is tried
// again, registration numbers and the warning about files left open at the
// end; in the test's own process a second start, threads that register once
// with distinct ids, and the wait for threads.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/nvsys.h"
#include "tests/common/fresh_process.h"

namespace {

// nv_init works once per process, so its first run is observed in a fresh
// process.
class NvInitFreshProcessDeathTest : public FreshProcessDeathTest {};

// Each case runs in a child process, since only the first nv_init reads the variables. The
// expectations show the parsed value ORed with minimum bits, 0600 for files and 0700 for
// directories: "18" is decimal 18, which is octal 022, so the file mode is 0622. With a variable
// unset the defaults 0660 and 0700 stay, but a value that does not parse adds nothing beyond the
// minimum.
TEST_F(NvInitFreshProcessDeathTest, CreationModesFromTheEnvironment) {
  struct {
    const char *umask, *umask_dir, *expected;
  } cases[] = {
      {nullptr, nullptr, "modes 660 700"},
      {"022", nullptr, "modes 622 700"},   // octal with a leading zero
      {"18", nullptr, "modes 622 700"},    // decimal otherwise
      {" \t0640", nullptr, "modes 640 700"},
      {"0", "0", "modes 600 700"},
      {"077", "022", "modes 677 722"},
      {"abc", "x", "modes 600 700"},       // no number: only the minimum bits
      {"-1", "99999999999", "modes 600 700"},  // out of range
      {nullptr, "0755", "modes 660 755"},
  };
  for (const auto &c : cases) {
    // The child prints its results to standard error and exits with 0; the parent matches that
    // output against the expected line, and the streamed pair names the case in a failure message.
    EXPECT_EXIT(
        {
          set_or_unset("UMASK", c.umask);
          set_or_unset("UMASK_DIR", c.umask_dir);
          int result = nv_init();
          std::fprintf(stderr, "result %d modes %o %o\n", result, unsigned(nv_umask),
                       unsigned(nv_umask_dir));
          std::exit(0);
        },
        testing::ExitedWithCode(0), std::string("result 0 ") + c.expected + "\n")
        << (c.umask ? c.umask : "-") << " / " << (c.umask_dir ? c.umask_dir : "-");
  }
}

TEST_F(NvInitFreshProcessDeathTest, HomeDirectoryIsKeptBounded) {
  // 701 bytes with the leading slash, and the expectation is that nv_init drops a HOME this long
  // rather than keeping part of it.
  const std::string long_home = "/" + std::string(700, 'h');
  struct {
    const char *home;
    const char *expected;
  } cases[] = {
      {nullptr, "home none\n"},
      {"/tmp/nv-home", "home /tmp/nv-home\n"},
      {long_home.c_str(), "home none\n"},  // cut short it would name another place
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          set_or_unset("HOME", c.home);
          nv_init();
          if (!home_dir)
            std::fprintf(stderr, "home none\n");
          else
            std::fprintf(stderr, "home %s\n", home_dir);
          std::exit(0);
        },
        testing::ExitedWithCode(0), c.expected);
  }
}

// Two failed starts must each print the error and return 1; once a key is free again a third call
// must start fully, returning 0 and registering the main thread, so a failure is not remembered as
// success.
TEST_F(NvInitFreshProcessDeathTest, FailedStartIsNotReportedAsDoneLater) {
  // The loop stops at the system's key limit or at 4096 keys, and deleting only the last key
  // leaves exactly one free key for the third call.
  EXPECT_EXIT(
      {
        // Use up the thread keys so that start-up cannot make its own.
        std::vector<pthread_key_t> keys;
        pthread_key_t key;
        while (keys.size() < 4096 && pthread_key_create(&key, nullptr) == 0)
          keys.push_back(key);
        int first = nv_init();
        int second = nv_init();
        pthread_key_delete(keys.back());
        int third = nv_init();
        std::fprintf(stderr, "results %d %d %d record %d\n", first, second, third,
                     _nv_thread_var() != nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "Can't initialize threads: error [0-9]+\n"
      "Can't initialize threads: error [0-9]+\n"
      "results 1 1 0 record 1\n");
}

// The main thread registers in nv_init as number 1, and the second thread gets 2 even though it
// calls nv_thread_init twice. nv_end(0) clears the done flag, the main record and the count, and a
// later nv_init starts over and registers the main thread again.
TEST_F(NvInitFreshProcessDeathTest, RegistrationNumbersStartAtOneAndEndRestarts) {
  EXPECT_EXIT(
      {
        nv_init();
        uint64_t main_id = nv_thread_dbug_id();
        uint64_t other_id = 0;
        std::thread([&] {
          nv_thread_init();
          nv_thread_init();  // once only
          other_id = nv_thread_dbug_id();
          // Ending unregisters the thread, which is why the count printed after the join is 1, the
          // main thread alone.
          nv_thread_end();
        }).join();
        std::fprintf(stderr, "ids %llu %llu count %u\n", (unsigned long long)main_id,
                     (unsigned long long)other_id, THR_thread_count);
        nv_end(0);
        std::fprintf(stderr, "ended %d record %d count %u\n", nv_init_done,
                     _nv_thread_var() != nullptr, THR_thread_count);
        int again = nv_init();
        std::fprintf(stderr, "again %d done %d record %d\n", again, nv_init_done,
                     _nv_thread_var() != nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "ids 1 2 count 1\nended 0 record 0 count 0\nagain 0 done 1 record 1\n");
}

TEST_F(NvInitFreshProcessDeathTest, EndWarnsAboutFilesLeftOpen) {
  // The descriptor from nv_open is never closed, so the check in nv_end counts exactly one file;
  // the warning starts with a bell character and ends with a blank line, and "fd 1" confirms the
  // open succeeded.
  EXPECT_EXIT(
      {
        nv_init();
        int fd = nv_open("/dev/null", O_RDONLY, 0);
        nv_end(NV_END_CHECK_OPEN_FILES);
        std::fprintf(stderr, "fd %d\n", fd >= 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\aWarning: 1 files and 0 streams is left open\n\nfd 1\n");
}

// Unlike the tests above, this fixture shares the test's own process, so nv_init runs once for the
// whole suite and every test starts with the main thread registered.
class ThreadInit : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(nv_init(), 0); }

  // The count is read under the same lock that registering and ending threads take, so the read is
  // ordered with their changes to it.
  static uint32_t count() {
    pthread_mutex_lock(&THR_LOCK_threads);
    uint32_t n = THR_thread_count;
    pthread_mutex_unlock(&THR_LOCK_threads);
    return n;
  }
};

// A second nv_init must return 0 without reading the environment again: the 0123 planted in
// nv_umask survives it, and the saved value is put back for the other tests.
TEST_F(ThreadInit, SecondStartLeavesTheModesAlone) {
  int saved = nv_umask;
  nv_umask = 0123;
  EXPECT_EQ(nv_init(), 0);
  EXPECT_EQ(nv_umask, 0123);
  nv_umask = saved;
}

TEST_F(ThreadInit, ThreadsRegisterOnceWithDistinctIdsAndAreCounted) {
  constexpr int n = 4;
  const uint32_t before = count();
  const uint64_t main_id = nv_thread_dbug_id();
  std::vector<uint64_t> ids(n);
  // registered lets the main thread wait until all four workers have registered; release keeps
  // them registered while the count is checked, so it must read before + 4.
  std::latch registered(n), release(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++)
    threads.emplace_back([&, i] {
      nv_thread_init();
      // The repeat must not register the thread a second time, or the count would exceed before +
      // n.
      nv_thread_init();
      ids[i] = nv_thread_dbug_id();
      registered.count_down();
      release.wait();
      nv_thread_end();
    });
  registered.wait();
  EXPECT_EQ(count(), before + n);
  release.count_down();
  for (auto &t : threads) t.join();
  // After every worker has ended and been joined, the count returns to its starting value.
  EXPECT_EQ(count(), before);

  std::set<uint64_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), size_t{n});
  // Every worker's number must be above the main thread's, which registered earlier in the suite's
  // set-up.
  for (uint64_t id : ids) EXPECT_GT(id, main_id);
}

TEST_F(ThreadInit, UnregisteredThreadHasNoRecord) {
  const uint32_t before = count();
  // A thread that never called nv_thread_init has no record, no mutex-in-use pointer and an id of
  // 0.
  std::thread([&] {
    EXPECT_EQ(_nv_thread_var(), nullptr);
    EXPECT_EQ(nv_thread_var_mutex_in_use(), nullptr);
    EXPECT_EQ(nv_thread_dbug_id(), 0u);
    nv_thread_end();  // only clears the key
    EXPECT_EQ(_nv_thread_var(), nullptr);
  }).join();
  // Nothing was registered, so ending that thread leaves the count as it was.
  EXPECT_EQ(count(), before);
  ASSERT_NE(_nv_thread_var(), nullptr);
  // For a registered thread the mutex-in-use pointer is the address of that field in its own
  // record, and the main thread's name is "no_name".
  EXPECT_EQ(nv_thread_var_mutex_in_use(), &_nv_thread_var()->mutex_in_use);
  EXPECT_STREQ(nv_thread_name(), "no_name");
}

TEST_F(ThreadInit, WaitForThreadsWakesAtItsTargetOrTimesOut) {
  const uint32_t before = count();
  std::latch registered(1), release(1);
  // After release the worker sleeps 50 ms before ending, so the second wait below is already
  // blocked when the count drops.
  std::thread t([&] {
    nv_thread_init();
    registered.count_down();
    release.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    nv_thread_end();
  });
  registered.wait();

  const unsigned saved = nv_thread_end_wait_time;
  nv_thread_end_wait_time = 1;
  // The worker is held at release, so the count stays above before and a wait time of 1 runs out,
  // giving 0.
  EXPECT_EQ(nv_wait_for_other_threads_to_die(before), 0);  // still registered
  nv_thread_end_wait_time = 5;

  release.count_down();
  // From here a return of 1 means the count reached the target before the wait time of 5 ran out.
  auto start = std::chrono::steady_clock::now();
  // The target is not 0: the departure alone must wake the waiter.
  EXPECT_EQ(nv_wait_for_other_threads_to_die(before), 1);
  // The elapsed-time bound shows the call returned on the departure and did not run out its wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The saved wait time is restored for later tests.
  nv_thread_end_wait_time = saved;
  t.join();
}

}  // namespace
