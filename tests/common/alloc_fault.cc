/*
  alloc_fault.cc - the wrapped heap calls of the test programs, the
  allocation countdown and the watch of freed blocks (see alloc_fault.h).
*/
#include "tests/common/alloc_fault.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
}

namespace {

/* Constant-initialised, so that reading them never allocates. */
thread_local uint64_t countdown = 0;
thread_local bool failed = false;
thread_local nvtest::FreedTextWatch *freed_watch = nullptr;

/* True when this allocation is the one to fail. */
bool fails_now() {
  if (countdown == 0 || --countdown != 0) return false;
  failed = true;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size) { return fails_now() ? nullptr : __real_malloc(size); }

void *__wrap_calloc(size_t count, size_t size) {
  return fails_now() ? nullptr : __real_calloc(count, size);
}

void *__wrap_realloc(void *block, size_t size) {
  return fails_now() ? nullptr : __real_realloc(block, size);
}

void __wrap_free(void *block) {
  if (freed_watch && block) freed_watch->look_at(block);
  __real_free(block);
}

}  // extern "C"

namespace nvtest {

void fail_allocation(uint64_t nth) {
  countdown = nth;
  failed = false;
}

bool allocation_failed() { return failed; }

AllocationFaultPause::AllocationFaultPause() : countdown_(countdown), failed_(failed) {
  countdown = 0;
}

AllocationFaultPause::~AllocationFaultPause() {
  countdown = countdown_;
  failed = failed_;
}

uint64_t allocation_countdown(const std::function<void()> &path, uint64_t limit) {
  for (uint64_t n = 1; n <= limit; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    fail_allocation(n);
    path();
    const bool hit = allocation_failed();
    fail_allocation(0);
    if (!hit) {
      /* A path that never allocates tests nothing here. */
      EXPECT_GT(n, 1u) << "the path made no allocation the hook can fail";
      return n;
    }
  }
  ADD_FAILURE() << "the path still allocates after " << limit << " runs";
  return limit;
}

FreedTextWatch::FreedTextWatch(std::string_view text) : text_(text) {
  EXPECT_EQ(freed_watch, nullptr) << "one watch of freed blocks at a time";
  freed_watch = this;
}

FreedTextWatch::~FreedTextWatch() { freed_watch = nullptr; }

void FreedTextWatch::look_at(const void *block) {
  /* The block's usable size: at least what was asked for, all of it
     written by its owner or never read. */
  const size_t size = malloc_usable_size(const_cast<void *>(block));
  if (memmem(block, size, text_.data(), text_.size())) ++blocks_;
}

}  // namespace nvtest
