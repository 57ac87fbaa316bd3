#include <gtest/gtest.h>

#include <thread>

#include "runtime/nvsys.h"

TEST(ThreadVar, ErrorNumberIsPerThread) {
  nv_set_errno(12);
  int other = -1;
  std::thread([&] {
    other = nv_errno();
    nv_set_errno(5);
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(nv_errno(), 12);
}
