/*
  nv_time - the clocks (process time, wall-clock time at several
  resolutions) and sleeping.  A failing system clock is asked again until
  it answers: callers have no use for a time that is not one.
*/
#include <cstdio>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/times.h>

#include "runtime/nvsys.h"

uint64_t nv_clock(void) {
  struct tms usage;
  ::times(&usage);
  return static_cast<uint64_t>(usage.tms_utime) + static_cast<uint64_t>(usage.tms_stime);
}

uint64_t nv_getsystime(void) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 10000000 + static_cast<uint64_t>(now.tv_nsec) / 100;
}

time_t nv_time(nv_flags flags) {
  time_t now;
  while ((now = ::time(nullptr)) == static_cast<time_t>(-1)) {
    if (flags & NV_FLAG_REPORT)
      std::fprintf(stderr, "%s: Warning: time() call failed\n", nv_progname ? nv_progname : "");
  }
  return now;
}

uint64_t nv_micro_time_and_time(time_t *seconds) {
  struct timeval now;
  while (::gettimeofday(&now, nullptr) != 0) {
  }
  if (seconds) *seconds = now.tv_sec;
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_usec);
}

uint64_t nv_micro_time(void) { return nv_micro_time_and_time(nullptr); }

time_t nv_time_possible_from_micro(uint64_t microseconds) {
  return static_cast<time_t>(microseconds / 1000000);
}

int nv_sleep(uint64_t microseconds) {
  struct timeval wait;
  wait.tv_sec = static_cast<time_t>(microseconds / 1000000);
  wait.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  return ::select(0, nullptr, nullptr, nullptr, &wait);
}
