/*
  alloc_fault.h - failing chosen heap allocations, for the out-of-memory
  tests; and watching what freed blocks still hold, for the tests of
  secrets wiped before their memory goes.

  Every test program is linked with malloc, calloc and realloc wrapped
  (the linker's --wrap), so that each call the program's own code makes
  (nv_malloc and its relatives, memory roots and one-time memory, and so
  everything built on them) passes here first.  Nothing of this reaches
  the libraries the project ships: they are built as always, with no hook
  and no counter, and the wrapping costs the test programs one test of a
  thread-local word per allocation.  Allocations made inside shared
  libraries (the C++ library's operator new, unixODBC, zlib, OpenSSL) are
  not seen.

  Use:

    nvtest::allocation_countdown([&] {
      Thing *t = make_thing();        // the path under test
      if (nvtest::allocation_failed()) {
        EXPECT_EQ(t, nullptr);        // the failure is reported ...
      } else {
        EXPECT_NE(t, nullptr);        // ... and without one the path works
      }
      free_thing(t);                  // whatever the path made is released
    });

  The countdown runs the path with its 1st allocation failing, then its
  2nd, and so on, until a run meets no failure; only the calling thread's
  allocations count.  Run such tests in the sanitizer build too, where a
  step that leaks or touches freed memory is reported.

  free is wrapped too, for FreedTextWatch below: a block that the
  calling thread frees while a watch lives is searched for the watch's
  text first.
*/
#ifndef NV_TESTS_COMMON_ALLOC_FAULT_H
#define NV_TESTS_COMMON_ALLOC_FAULT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nvtest {

/* Makes the calling thread's nth allocation from now fail (1: the next
   one) with ENOMEM; later ones succeed again.  0 cancels. */
void fail_allocation(uint64_t nth);

/* True once the chosen allocation has been failed (until the next
   fail_allocation call). */
bool allocation_failed();

/* Runs path with the 1st, 2nd, ... allocation failing until one run meets
   no failure; returns the number of runs.  A path that makes no
   allocation at all, or is still allocating after `limit` runs, fails the
   test. */
uint64_t allocation_countdown(const std::function<void()> &path, uint64_t limit = 20000);

/* Inside a countdown's path: no allocation fails while it lives, and none
   counts, so that a path can check its outcome (read the table back, say)
   without the check itself being the step that fails. */
class AllocationFaultPause {
 public:
  AllocationFaultPause();
  ~AllocationFaultPause();
  AllocationFaultPause(const AllocationFaultPause &) = delete;
  AllocationFaultPause &operator=(const AllocationFaultPause &) = delete;

 private:
  uint64_t countdown_;
  bool failed_;
};

/* While it lives, counts the blocks that the calling thread frees (with
   free, through the program's own code) whose bytes still hold `text`
   as they are freed: a secret that was not wiped first.  One watch at a
   time per thread. */
class FreedTextWatch {
 public:
  explicit FreedTextWatch(std::string_view text);
  ~FreedTextWatch();
  FreedTextWatch(const FreedTextWatch &) = delete;
  FreedTextWatch &operator=(const FreedTextWatch &) = delete;
  uint64_t blocks_holding_it() const { return blocks_; }
  /* Called by the wrapped free for a block about to be freed. */
  void look_at(const void *block);

 private:
  std::string text_;
  uint64_t blocks_ = 0;
};

}  // namespace nvtest

#endif
