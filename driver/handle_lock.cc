/*
  handle_lock.cc - the waiting side of the handles' lock (HandleLock,
  handle.h): the short spin, the sleep in the kernel and the handover in
  order.  The uncontended take and release are inline in handle.h.

  The sleepers sleep on a futex word of their own, the count of
  handovers not yet taken up: a release that finds sleepers leaves the
  lock held, counts a handover and wakes one sleeper, and the sleeper that
  takes the handover up owns the lock.  The kernel wakes the sleepers of
  one word in the order they went to sleep.
*/
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "driver/handle.h"

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the atomic's own word");

/* Spins before the sleep: a hold shorter than this is waited out awake. */
constexpr int kSpins = 100;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

uint32_t *futex_word(std::atomic<uint32_t> *word) { return reinterpret_cast<uint32_t *>(word); }

/* Sleeps while the word holds `value` (returns at once when it does not,
   and now and then for no reason: the caller looks again). */
void futex_wait(std::atomic<uint32_t> *word, uint32_t value) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futex_wake_one(std::atomic<uint32_t> *word) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

void HandleLock::wait_for_it() noexcept {
  /* While anyone sleeps the lock is never free (a release hands it
     over), so the spin takes it only from nobody. */
  for (int i = 0; i < kSpins; ++i) {
    cpu_pause();
    uint32_t state = state_.load(std::memory_order_relaxed);
    if (state == free_ && state_.compare_exchange_weak(state, held_, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
      return;
  }
  /* In line as a sleeper, unless it came free meanwhile. */
  uint32_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (state == free_) {
      if (state_.compare_exchange_weak(state, held_, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
    } else if (state_.compare_exchange_weak(state, state + sleeper_, std::memory_order_relaxed,
                                            std::memory_order_relaxed)) {
      break;
    }
  }
  for (;;) {
    uint32_t handed = handed_.load(std::memory_order_relaxed);
    while (handed > 0)
      if (handed_.compare_exchange_weak(handed, handed - 1, std::memory_order_acquire,
                                        std::memory_order_relaxed))
        return;
    futex_wait(&handed_, 0);
  }
}

void HandleLock::hand_over() noexcept {
  /* The lock stays held: one sleeper leaves the line and owns it. */
  state_.fetch_sub(sleeper_, std::memory_order_relaxed);
  handed_.fetch_add(1, std::memory_order_release);
  futex_wake_one(&handed_);
}
