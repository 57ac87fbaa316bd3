/*
  handle_lock.cc - the waiting side of the handles' lock (HandleLock,
  handle.h): the short spin, the line of sleepers, the woken thread's try
  and its turn as the heir, and the release that wakes the first of the
  line or hands the lock to the heir.  The uncontended take and release
  are inline in handle.h; the clock and the patience are in
  handle_lock_clock.h.

  The line is a list of the sleepers, oldest first, that a thread reads
  or changes only while it holds the line_locked_ bit of the lock's word
  (a few pointer moves).  Each sleeper sleeps on a futex word of its own,
  so that a release wakes exactly the one it chose.  That word belongs to
  the thread (thread_local) rather than to the call, because a release
  wakes it just after it stores the word: by then the sleeper may have
  taken the lock and left, and the wake must not land on a stack frame
  that something else uses now.  At most a later wait of the same thread
  sees it, as a wake for nothing, and looks again.

  A few threads at a time are woken from the line (woken_ counts them,
  kMaxWoken at most): a release that finds as many on their way leaves
  the lock free and wakes nobody, as enough running takers are there
  already.  A woken thread tries as a newcomer would; failing, it goes
  back among the first of the line by its age or, once it has waited the
  patience, becomes the heir (heir_, one at a time), whom the next release
  hands the lock to, still held.  So the line is woken in order, and
  served in order but for the few woken at once.  Only the heir is handed
  the lock, and it is awake for a while by then: a handover to a thread
  that must first be woken keeps the lock idle through that wake-up,
  which is what the lock cost under short holds when every release
  handed it over.
*/
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "driver/handle.h"
#include "driver/handle_lock_clock.h"

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the atomic's own word");

/* Spins before a sleep: a hold shorter than this is waited out awake. */
constexpr int kSpins = 100;
/* Sleepers woken at a time: their wake-ups overlap, and on a busy
   machine one takes longer than many holds (with one, the line drained
   so slowly that the lock went idle for want of running takers). */
constexpr uint32_t kMaxWoken = 4;
/* Spins for the line's bit before giving the processor away: its holder
   moves a few pointers, unless it was preempted. */
constexpr int kLineSpins = 50;

/* A sleeper's word: asleep (or about to be), woken to try, awake as the
   heir, or handed the lock. */
constexpr uint32_t kAsleep = 0, kWoken = 1, kAwake = 2, kHandedOver = 3;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void pause_or_yield(int spins) {
  if (spins < kLineSpins)
    cpu_pause();
  else
    sched_yield();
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

uint64_t now() { return handle_lock_clock.load(std::memory_order_relaxed)(); }

}  // namespace

uint64_t handle_lock_monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::atomic<uint64_t (*)()> handle_lock_clock{handle_lock_monotonic_ns};

struct HandleLock::Sleeper {
  std::atomic<uint32_t> word{kAsleep};
  Sleeper *next = nullptr;
  uint64_t since = 0; /* when it first lay down in the line */

  /* Stores the word and wakes the thread if it sleeps on it. */
  void tell(uint32_t value) {
    if (word.exchange(value, std::memory_order_acq_rel) == kAsleep) futex_wake_one(&word);
  }
  /* Until the word is no longer `value`, asleep or not; the new value. */
  uint32_t wait_while(uint32_t value) {
    uint32_t seen;
    while ((seen = word.load(std::memory_order_acquire)) == value) futex_wait(&word, value);
    return seen;
  }
};

bool HandleLock::spin_for_it(uint32_t woken) noexcept {
  for (int i = 0; i < kSpins; ++i) {
    if (take_if_free(woken)) return true;
    cpu_pause();
  }
  return false;
}

void HandleLock::wait_for_it() noexcept {
  if (spin_for_it(0)) return;
  /* A thread waits for one lock at a time. */
  static thread_local Sleeper me;
  me.since = now();
  /* Whether a release woke this thread (one woken_ of the count is its
     own). */
  bool woken = false;
  for (;;) {
    if (join_line(me, woken)) return;
    me.wait_while(kAsleep);
    woken = true;
    if (spin_for_it(woken_)) return;
    if (now() - me.since >= kHandleLockPatienceNs && wait_as_heir(me)) return;
  }
}

/* Lies down in the line (at its end, or among the first for a woken
   thread), or takes the lock if it came free meanwhile: true then. */
bool HandleLock::join_line(Sleeper &me, bool woken) noexcept {
  uint32_t state;
  for (int spins = 0;; ++spins) {
    state = state_.load(std::memory_order_relaxed);
    if (!(state & line_locked_) &&
        state_.compare_exchange_weak(state, state | line_locked_, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      break;
    pause_or_yield(spins);
  }
  state |= line_locked_;
  const uint32_t mine = woken ? woken_ : 0;
  while (!(state & held_))
    if (state_.compare_exchange_weak(state, ((state | held_) & ~line_locked_) - mine,
                                     std::memory_order_acq_rel, std::memory_order_relaxed))
      return true;
  /* Held, and it stays held until this thread lets go of the line: the
     release waits for the line's bit. */
  me.word.store(kAsleep, std::memory_order_relaxed);
  if (woken) {
    /* Back among the first, by its age: others woken beside it may have
       come back before it. */
    Sleeper **at = &first_;
    while (*at && (*at)->since < me.since) at = &(*at)->next;
    me.next = *at;
    *at = &me;
    if (!me.next) last_ = &me;
  } else {
    me.next = nullptr;
    if (last_)
      last_->next = &me;
    else
      first_ = &me;
    last_ = &me;
  }
  while (!state_.compare_exchange_weak(state, ((state | line_) & ~line_locked_) - mine,
                                       std::memory_order_release, std::memory_order_relaxed)) {
  }
  return false;
}

/* The woken thread that has waited long: true when it holds the lock,
   taken free or handed over by the next release; false when another is
   the heir already. */
bool HandleLock::wait_as_heir(Sleeper &me) noexcept {
  Sleeper *none = nullptr;
  if (!heir_sleeper_.compare_exchange_strong(none, &me, std::memory_order_relaxed)) return false;
  me.word.store(kAwake, std::memory_order_relaxed);
  uint32_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (!(state & held_)) {
      if (state_.compare_exchange_weak(state, (state | held_) - woken_, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        heir_sleeper_.store(nullptr, std::memory_order_relaxed);
        return true;
      }
    } else if (state_.compare_exchange_weak(state, (state | heir_) - woken_,
                                            std::memory_order_release,
                                            std::memory_order_relaxed)) {
      break;
    }
  }
  /* Awake through a short hold; asleep through a long one. */
  for (int i = 0; i < kSpins && me.word.load(std::memory_order_acquire) == kAwake; ++i) cpu_pause();
  uint32_t awake = kAwake;
  if (me.word.compare_exchange_strong(awake, kAsleep, std::memory_order_acquire,
                                      std::memory_order_acquire))
    me.wait_while(kAsleep);
  return true;
}

void HandleLock::let_go() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  for (int spins = 0;; ++spins) {
    if (state & heir_) {
      /* The lock stays held: from here on it is the heir's. */
      if (state_.compare_exchange_weak(state, state & ~heir_, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
        Sleeper *heir = heir_sleeper_.exchange(nullptr, std::memory_order_relaxed);
        heir->tell(kHandedOver);
        return;
      }
    } else if (state & line_locked_) {
      /* A sleeper lying down decided so seeing the lock held. */
      pause_or_yield(spins);
      state = state_.load(std::memory_order_acquire);
    } else if (state / woken_ >= kMaxWoken || !(state & line_)) {
      /* Nobody to wake, or enough woken on their way: free it. */
      if (state_.compare_exchange_weak(state, state & ~held_, std::memory_order_release,
                                       std::memory_order_acquire))
        return;
    } else if (state_.compare_exchange_weak(state, state | line_locked_,
                                            std::memory_order_acquire,
                                            std::memory_order_acquire)) {
      break;
    }
  }
  /* The line is this thread's, and not empty. */
  Sleeper *first = first_;
  first_ = first->next;
  if (!first_) last_ = nullptr;
  state |= line_locked_;
  const uint32_t emptied = first_ ? 0 : line_;
  while (!state_.compare_exchange_weak(state, (state & ~(line_locked_ | held_ | emptied)) + woken_,
                                       std::memory_order_release, std::memory_order_relaxed)) {
  }
  first->tell(kWoken);
}
