// The handles' lock under contention: every taker gets it alone and no
// sleeper is left behind, whether woken sleepers go back to the line or
// wait as the heir; try_lock never takes a held lock; a newcomer may take
// it past a sleeper, which keeps its turn in the line, and once the
// sleeper has waited long it is handed the lock before any newcomer.
// The lock's clock is replaced by one the tests move themselves, so that
// "waited long" is decided here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/handle.h"
#include "driver/handle_lock_clock.h"
#include "tests/common/thread_state.h"

namespace {

std::atomic<uint64_t> test_time{1};
std::atomic<long> clock_reads{0};

/* No sleeper ever waits long: a woken one that finds the lock taken
   always goes back to the line. */
uint64_t stopped_clock() {
  clock_reads.fetch_add(1);
  return test_time.load();
}
/* Every reading is a patience later: a woken sleeper that finds the lock
   taken always becomes the heir. */
uint64_t leaping_clock() { return test_time.fetch_add(kHandleLockPatienceNs); }

class HandleLockTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_lock_clock = stopped_clock; }
  void TearDown() override { handle_lock_clock = handle_lock_monotonic_ns; }
  static void everyone_has_waited_long() { test_time.fetch_add(kHandleLockPatienceNs); }
  /* Until the stopped clock is read again; false only when it never is. */
  static bool wait_for_a_reading_after(long reads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clock_reads.load() == reads) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

/* A thread that takes the lock once, and the state it is in. */
struct Taker {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> taken{false};
  std::thread thread;

  template <class Body>
  void start(HandleLock &lock, Body body) {
    thread = std::thread([this, &lock, body] {
      tid = nvtest::this_thread_tid();
      lock.lock();
      taken = true;
      body();
      lock.unlock();
    });
  }
  /* Until it sleeps in the lock's line. */
  bool wait_until_in_line() {
    while (tid.load() == 0) std::this_thread::yield();
    return nvtest::wait_until_sleeping_in(tid.load(), {SYS_futex});
  }
};

struct ClockCase {
  const char *name;
  uint64_t (*clock)();
};
std::ostream &operator<<(std::ostream &out, const ClockCase &c) { return out << c.name; }

class HandleLockClocks : public HandleLockTest,
                         public ::testing::WithParamInterface<ClockCase> {};

TEST_P(HandleLockClocks, ThreadsTakeItOneAtATimeAndAllFinish) {
  handle_lock_clock = GetParam().clock;
  HandleLock lock;
  constexpr int kThreads = 6, kRounds = 20000;
  long counter = 0;  // unguarded but by the lock
  int inside = 0;
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<HandleLock> guard(lock);
        if (++inside != 1) overlapped = true;
        ++counter;
        // Now and then hold it long enough for the others to sleep on it.
        if (i % 1000 == 0) std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

INSTANTIATE_TEST_SUITE_P(WokenSleepers, HandleLockClocks,
                         ::testing::Values(ClockCase{"BackToTheLine", stopped_clock},
                                           ClockCase{"Heirs", leaping_clock},
                                           ClockCase{"AsTheyCome", handle_lock_monotonic_ns}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(HandleLockTest, TryLockFailsWhileHeldAndTheReleaseWakesASleeper) {
  HandleLock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  Taker sleeper;
  sleeper.start(lock, [] {});
  ASSERT_TRUE(sleeper.wait_until_in_line());
  EXPECT_FALSE(sleeper.taken.load());
  lock.unlock();
  sleeper.thread.join();
  EXPECT_TRUE(sleeper.taken.load());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// A release that always handed the lock to the sleeper kept it held, and
// everyone waiting, until the sleeper had woken: under short holds the
// lock gave a quarter to a half of its takes away.
TEST_F(HandleLockTest, ANewcomerTakesTheLockPastASleeperThatHasNotWaitedLong) {
  HandleLock lock;
  bool newcomer = false;
  // The woken sleeper may win now and then; the newcomer, already
  // running, wins most rounds.
  for (int round = 0; round < 200 && !newcomer; ++round) {
    lock.lock();
    Taker sleeper;
    sleeper.start(lock, [] {});
    ASSERT_TRUE(sleeper.wait_until_in_line());
    lock.unlock();
    newcomer = lock.try_lock();
    if (newcomer) lock.unlock();
    sleeper.thread.join();
  }
  EXPECT_TRUE(newcomer);
}

// Two sleepers in line; the first is woken by each release, and the
// test, as a newcomer, takes the lock past it a few times.  Before the
// sleepers have waited long, the woken one goes back to the front each
// time and so still comes before the second; once they have, the woken
// one stays the heir, and the next release hands it the lock: it waits
// for at most one hold of the newcomer's, however often the newcomer
// tries.
struct LineCase {
  const char *name;
  bool waited_long;
};
std::ostream &operator<<(std::ostream &out, const LineCase &c) { return out << c.name; }

class HandleLockLine : public HandleLockTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(HandleLockLine, TheWokenSleeperKeepsItsTurn) {
  HandleLock lock;
  lock.lock();
  std::vector<int> order;  // under the lock
  Taker sleepers[2];
  for (int i = 0; i < 2; ++i) {
    sleepers[i].start(lock, [&order, i] { order.push_back(i); });
    ASSERT_TRUE(sleepers[i].wait_until_in_line());
  }
  if (GetParam().waited_long) everyone_has_waited_long();
  int newcomer_takes = 0;
  bool held = true;
  for (int round = 0; round < 3; ++round) {
    const long reads = clock_reads.load();
    lock.unlock();
    held = lock.try_lock();
    // Either the woken sleeper has it, or it has had it and let go.
    if (!held || sleepers[0].taken.load()) break;
    ++newcomer_takes;
    // The woken sleeper found the lock taken: it reads its age (the
    // only reading of the clock until it has the lock) and lies down
    // again, in the line or as the heir.
    ASSERT_TRUE(wait_for_a_reading_after(reads));
    ASSERT_TRUE(sleepers[0].wait_until_in_line());
  }
  if (held) lock.unlock();
  for (Taker &s : sleepers) s.thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  if (GetParam().waited_long) {
    EXPECT_LE(newcomer_takes, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sleepers, HandleLockLine,
                         ::testing::Values(LineCase{"NotLongYet", false},
                                           LineCase{"WaitedLong", true}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
