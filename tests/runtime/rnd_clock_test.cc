// The two-seed generator (whose constants are a wire contract), the
// clocks, sleeping and the byte-moving helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/nvsys.h"

namespace {

TEST(Rnd, ConstantsAndFirstValuesArePinned) {
  nv_rnd_state state;
  // The seeds are reduced modulo max_value: 0x3FFFFFFF + 5 leaves 5.
  nv_rnd_init(&state, 0x3FFFFFFF + 5, 7);
  EXPECT_EQ(state.max_value, 0x3FFFFFFFu);
  EXPECT_EQ(state.seed1, 5u);
  EXPECT_EQ(state.seed2, 7u);
  // seed1 = 5*3+7 = 22, seed2 = 22+7+33 = 62; then 22*3+62 = 128, 128+62+33 = 223
  EXPECT_DOUBLE_EQ(nv_rnd(&state), 22.0 / 0x3FFFFFFF);
  EXPECT_EQ(state.seed2, 62u);
  EXPECT_DOUBLE_EQ(nv_rnd(&state), 128.0 / 0x3FFFFFFF);
  EXPECT_EQ(state.seed2, 223u);
}

TEST(Rnd, SameSeedsSameSequenceAlwaysBelowOne) {
  nv_rnd_state a, b;
  nv_rnd_init(&a, 0xDEADBEEF, 0x12345678);
  nv_rnd_init(&b, 0xDEADBEEF, 0x12345678);
  nv_rnd_state near_top;
  // Seeds just below the modulus check that the result still stays under 1.
  nv_rnd_init(&near_top, 0x3FFFFFFE, 0x3FFFFFFE);
  for (int i = 0; i < 10000; i++) {
    double x = nv_rnd(&a);
    EXPECT_EQ(x, nv_rnd(&b));
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    ASSERT_LT(nv_rnd(&near_top), 1.0);
  }
}

TEST(Clocks, AgreeWithEachOther) {
  uint64_t sys = nv_getsystime();
  time_t seconds;
  uint64_t micro = nv_micro_time_and_time(&seconds);
  // 100-nanosecond units against microseconds, a moment apart.
  EXPECT_NEAR(static_cast<double>(sys / 10), static_cast<double>(micro), 2e6);
  EXPECT_EQ(nv_time_possible_from_micro(micro), seconds);
  EXPECT_NEAR(static_cast<double>(nv_time(0)), static_cast<double>(seconds), 2);
  EXPECT_GE(nv_micro_time(), micro);
}

TEST(Clocks, SleepWaitsAtLeastItsTime) {
  uint64_t start = nv_getsystime();
  // The argument is in microseconds: 30000 is 30 ms.
  EXPECT_EQ(nv_sleep(30000), 0);
  uint64_t waited = nv_getsystime() - start;
  EXPECT_GE(waited, 300000u);      // 30 ms in 100 ns units
  EXPECT_LT(waited, 10000000u);    // and well under a second
  // The volatile sum keeps the busy loop from being removed, so time passes between the two
  // readings of nv_clock.
  uint64_t ticks = nv_clock();
  volatile uint64_t spin = 0;
  for (int i = 0; i < 1000000; i++) spin = spin + static_cast<uint64_t>(i);
  EXPECT_GE(nv_clock(), ticks);
}

TEST(ByteMoves, ChangeHeadOfBuffer) {
  struct Case {
    const char *before;
    size_t old_length;
    const char *replacement;
    const char *after;
  } cases[] = {
      {"abcdef", 2, "XYZW", "XYZWcdef"},
      {"abcdef", 3, "Q", "Qdef"},
      {"abcdef", 2, "MN", "MNcdef"},
      {"abcdef", 0, "++", "++abcdef"},
  };
  for (const Case &c : cases) {
    uint8_t buffer[32] = {};
    std::memcpy(buffer, c.before, std::strlen(c.before));
    // The last argument is the whole original length. The bytes after old_length are moved up or
    // down to follow the replacement. For example, "abcdef" with 2 replaced by "XYZW" shifts
    // "cdef" up by two.
    bchange(buffer, c.old_length, reinterpret_cast<const uint8_t *>(c.replacement),
            std::strlen(c.replacement), std::strlen(c.before));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), std::strlen(c.after)), c.after)
        << c.before;
  }
  uint8_t overlap[] = "0123456789";
  // bmove_upp takes end pointers and copies backwards, so bytes 0..6 land on 3..9 even though the
  // regions overlap.
  bmove_upp(overlap + 10, overlap + 7, 7);  // shift "0123456" up by three
  EXPECT_EQ(std::string(reinterpret_cast<char *>(overlap), 10), "0120123456");
}

}  // namespace
