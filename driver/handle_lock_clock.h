/*
  handle_lock_clock.h - the clock by which the handles' lock (HandleLock,
  handle.h) tells how long the first of its line has waited, and how long
  that may be before a release hands the lock to it instead of leaving it
  free.  Only the lock's own unit and its tests include this: a test puts
  a clock of its own in place to decide for itself when a sleeper has
  waited long, instead of waiting for it.
*/
#ifndef NV_DRIVER_HANDLE_LOCK_CLOCK_H
#define NV_DRIVER_HANDLE_LOCK_CLOCK_H

#include <atomic>
#include <cstdint>

/* A sleeper that has waited this long (nanoseconds) is handed the lock by
   the next release: newcomers take a free lock past the line only while
   its first has waited less. */
constexpr uint64_t kHandleLockPatienceNs = 1000 * 1000;

/* Nanoseconds on the system's monotonic clock. */
uint64_t handle_lock_monotonic_ns();

/* The clock the lock reads, handle_lock_monotonic_ns unless a test put
   its own in place (while no thread waits for a lock). */
extern std::atomic<uint64_t (*)()> handle_lock_clock;

#endif
