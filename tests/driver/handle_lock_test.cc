// The handles' lock under contention: every taker gets it alone, a
// sleeper is woken by the release, try_lock never takes a held lock, and
// a release hands the lock to the sleeper rather than to a newcomer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/handle.h"
#include "tests/common/thread_state.h"

namespace {

TEST(HandleLock, ThreadsTakeItOneAtATime) {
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
}

TEST(HandleLock, TryLockFailsWhileHeldAndTheReleaseWakesASleeper) {
  HandleLock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  std::atomic<bool> taken{false};
  std::thread sleeper([&] {
    lock.lock();
    taken = true;
    lock.unlock();
  });
  // The sleeper cannot have it while it is held here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  lock.unlock();
  sleeper.join();
  EXPECT_TRUE(taken.load());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// A lock that a release left free for anyone let newcomers take it past
// the sleepers again and again: at 64 threads single calls waited for
// tens of seconds.
TEST(HandleLock, AReleaseHandsTheLockToTheSleeperNotToANewcomer) {
  HandleLock lock;
  lock.lock();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> taken{false}, tried{false};
  std::thread sleeper([&] {
    tid = nvtest::this_thread_tid();
    lock.lock();
    taken = true;
    // Held until the newcomer has tried.
    while (!tried.load()) std::this_thread::yield();
    lock.unlock();
  });
  while (tid.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(nvtest::wait_until_sleeping_in(tid.load(), {SYS_futex}));
  lock.unlock();
  // Held by the sleeper from the release on.
  const bool newcomer = lock.try_lock();
  tried = true;
  if (newcomer) lock.unlock();
  sleeper.join();
  EXPECT_FALSE(newcomer);
  EXPECT_TRUE(taken.load());
}

}  // namespace
