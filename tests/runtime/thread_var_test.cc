// The runtime's error number is kept per registered thread: a thread without
// a record has nowhere to keep one.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/nvsys.h"

TEST(ThreadVar, ErrorNumberIsPerRegisteredThread) {
  ASSERT_EQ(nv_init(), 0);
  nv_set_errno(12);
  int unregistered = -1, registered = -1;
  std::thread([&] {
    nv_set_errno(5);  // no record: nowhere to keep it
    unregistered = nv_errno();
  }).join();
  std::thread([&] {
    ASSERT_EQ(nv_thread_init(), 0);
    registered = nv_errno();
    nv_set_errno(5);
    nv_thread_end();
  }).join();
  EXPECT_EQ(unregistered, 0);
  EXPECT_EQ(registered, 0);
  EXPECT_EQ(nv_errno(), 12);
}
