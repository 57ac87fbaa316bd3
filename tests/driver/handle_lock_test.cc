// The handles' lock under contention: every taker gets it alone, a
// sleeper is woken by the release, and try_lock never takes a held lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/handle.h"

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

}  // namespace
