// Dynamic arrays: the growth step and its default, growth that keeps the
// elements (from a caller's buffer too, which is copied and never freed),
// setting past the count, an impossible capacity, pop, delete and freeze,
// and the index of a pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/nvsys.h"

namespace {

struct array_guard {
  dynamic_array a{};
  ~array_guard() { delete_dynamic(&a); }
};

TEST(DynamicArray, DefaultGrowthStepFollowsElementSizeAndInitialCapacity) {
  struct {
    uint32_t element_size, init_capacity, step, expected_step;
  } cases[] = {
      {8, 0, 0, 1023},     // 8184 / 8
      {16, 512, 0, 511},   // below the cap of twice the capacity
      {16, 100, 0, 200},   // capped at twice the initial capacity
      {16, 8, 0, 511},     // no cap at 8 or fewer
      {8184, 0, 0, 16},    // never below 16
      {1000, 10, 0, 16},   // the minimum wins over the cap
      {4, 0, 7, 7},        // a given step is kept
  };
  for (const auto &c : cases) {
    array_guard g;
    ASSERT_FALSE(init_dynamic_array(&g.a, c.element_size, c.init_capacity, c.step));
    EXPECT_EQ(g.a.growth_step, c.expected_step)
        << "element size " << c.element_size << ", capacity " << c.init_capacity;
    EXPECT_EQ(g.a.capacity, c.init_capacity);
    EXPECT_EQ(g.a.count, 0u);
    EXPECT_EQ(g.a.buffer == nullptr, c.init_capacity == 0);
  }
}

TEST(DynamicArray, GrowsByOneStepWhenFullAndKeepsElements) {
  array_guard g;
  ASSERT_FALSE(init_dynamic_array(&g.a, sizeof(uint32_t), 0, 4));
  for (uint32_t i = 0; i < 9; i++) {
    ASSERT_FALSE(insert_dynamic(&g.a, &i));
    // 0 -> 4 on the first insertion, then 8, then 12.
    EXPECT_EQ(g.a.capacity, (i / 4 + 1) * 4) << "after element " << i;
  }
  for (uint32_t i = 0; i < 9; i++) {
    uint32_t v;
    get_dynamic(&g.a, &v, i);
    EXPECT_EQ(v, i);
  }
  auto *slot = static_cast<uint32_t *>(alloc_dynamic(&g.a));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(g.a.count, 10u);
  EXPECT_EQ(get_index_dynamic(&g.a, slot), 9);
}

struct record_with_buffer {
  dynamic_array a;
  uint64_t storage[3];
};

TEST(DynamicArray, CallerBufferIsCopiedOnGrowthAndNeverFreed) {
  record_with_buffer r{};
  ASSERT_FALSE(init_dynamic_array2(&r.a, sizeof(uint64_t), r.storage, 3, 2));
  for (uint64_t v : {10, 11, 12}) ASSERT_FALSE(insert_dynamic(&r.a, &v));
  EXPECT_EQ(r.a.buffer, reinterpret_cast<uint8_t *>(r.storage));

  freeze_size(&r.a);  // must not try to shrink the caller's memory
  EXPECT_EQ(r.a.buffer, reinterpret_cast<uint8_t *>(r.storage));

  uint64_t v = 13;
  ASSERT_FALSE(insert_dynamic(&r.a, &v));
  ASSERT_NE(r.a.buffer, reinterpret_cast<uint8_t *>(r.storage));
  EXPECT_EQ(r.a.capacity, 5u);
  for (uint32_t i = 0; i < 4; i++) {
    get_dynamic(&r.a, &v, i);
    EXPECT_EQ(v, 10 + i);
  }
  EXPECT_EQ(r.storage[0], 10u);
  delete_dynamic(&r.a);  // frees the heap copy (the sanitizer build sees a bad free)
  EXPECT_EQ(r.a.buffer, nullptr);

  record_with_buffer s{};
  ASSERT_FALSE(init_dynamic_array2(&s.a, sizeof(uint64_t), s.storage, 3, 2));
  ASSERT_FALSE(insert_dynamic(&s.a, &v));
  delete_dynamic(&s.a);
  EXPECT_EQ(s.a.count, 0u);
  EXPECT_EQ(s.a.buffer, reinterpret_cast<uint8_t *>(s.storage));
}

TEST(DynamicArray, SetPastCountZeroFillsTheGapAndRoundsCapacityToSteps) {
  array_guard g;
  ASSERT_FALSE(init_dynamic_array(&g.a, sizeof(uint32_t), 0, 4));
  uint32_t v = 7;
  ASSERT_FALSE(set_dynamic(&g.a, &v, 5));
  EXPECT_EQ(g.a.count, 6u);
  EXPECT_EQ(g.a.capacity, 8u);  // ((5 + 4) / 4) * 4
  for (uint32_t i = 0; i < 6; i++) {
    uint32_t got = 99;
    get_dynamic(&g.a, &got, i);
    EXPECT_EQ(got, i == 5 ? 7u : 0u) << i;
  }
  ASSERT_FALSE(set_dynamic(&g.a, &v, 8));  // at capacity: ((8 + 4) / 4) * 4
  EXPECT_EQ(g.a.capacity, 12u);
  v = 3;
  ASSERT_FALSE(set_dynamic(&g.a, &v, 1));  // inside: no change of count
  EXPECT_EQ(g.a.count, 9u);

  uint32_t past = 99;
  get_dynamic(&g.a, &past, 9);
  EXPECT_EQ(past, 0u);
}

TEST(DynamicArray, ImpossibleCapacityFailsAndLeavesTheArray) {
  array_guard g;
  ASSERT_FALSE(init_dynamic_array(&g.a, sizeof(uint32_t), 4, 4));
  uint32_t v = 1;
  ASSERT_FALSE(insert_dynamic(&g.a, &v));
  uint8_t *before = g.a.buffer;
  EXPECT_TRUE(allocate_dynamic(&g.a, UINT32_MAX));
  EXPECT_TRUE(set_dynamic(&g.a, &v, UINT32_MAX));
  EXPECT_EQ(g.a.buffer, before);
  EXPECT_EQ(g.a.capacity, 4u);
  EXPECT_EQ(g.a.count, 1u);
}

TEST(DynamicArray, PopDeleteElementAndFreeze) {
  array_guard g;
  ASSERT_FALSE(init_dynamic_array(&g.a, sizeof(uint32_t), 16, 16));
  EXPECT_EQ(pop_dynamic(&g.a), nullptr);
  for (uint32_t i = 0; i < 5; i++) ASSERT_FALSE(insert_dynamic(&g.a, &i));
  EXPECT_EQ(*static_cast<uint32_t *>(pop_dynamic(&g.a)), 4u);
  delete_dynamic_element(&g.a, 1);
  delete_dynamic_element(&g.a, 3);  // at count: ignored
  delete_dynamic_element(&g.a, 7);  // past count: ignored
  ASSERT_EQ(g.a.count, 3u);
  const uint32_t *e = reinterpret_cast<uint32_t *>(g.a.buffer);
  EXPECT_EQ(e[0], 0u);
  EXPECT_EQ(e[1], 2u);
  EXPECT_EQ(e[2], 3u);
  freeze_size(&g.a);
  EXPECT_EQ(g.a.capacity, 3u);
  while (pop_dynamic(&g.a)) {
  }
  freeze_size(&g.a);
  EXPECT_EQ(g.a.capacity, 1u);  // never shrinks to nothing
}

TEST(DynamicArray, IndexOfAPointerOnlyForLiveElements) {
  array_guard g;
  ASSERT_FALSE(init_dynamic_array(&g.a, sizeof(uint32_t), 8, 8));
  for (uint32_t i = 0; i < 3; i++) ASSERT_FALSE(insert_dynamic(&g.a, &i));
  const uint8_t *b = g.a.buffer;
  struct {
    const void *p;
    int expected;
  } cases[] = {
      {b, 0},
      {b + 4, 1},
      {b + 9, 2},   // inside the last element
      {b + 12, -1}, // the slot right behind the last element
      {b + 28, -1}, // spare room
      {b - 4, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(get_index_dynamic(&g.a, c.p), c.expected)
        << "offset " << (static_cast<const uint8_t *>(c.p) - b);
}

}  // namespace
