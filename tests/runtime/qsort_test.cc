// nv_qsort around every boundary of its strategies: insertion sort up to
// nine elements, partitioning above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/nvsys.h"

namespace {

// Elements of several sizes, keyed by their first four bytes, so that both
// the pointer-sized and the byte-wise swap are exercised.
template <size_t N>
struct element {
  uint32_t key;
  char tail[N - 4];
};

template <size_t N>
int by_key(const void *a, const void *b) {
  uint32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y;
}

enum class pattern { random, sorted, reversed, equal, few_keys, organ_pipe };

std::vector<uint32_t> keys(pattern p, size_t n, std::mt19937 &rng) {
  std::vector<uint32_t> k(n);
  for (size_t i = 0; i < n; i++) {
    switch (p) {
      case pattern::random: k[i] = rng(); break;
      case pattern::sorted: k[i] = i; break;
      case pattern::reversed: k[i] = n - i; break;
      case pattern::equal: k[i] = 5; break;
      case pattern::few_keys: k[i] = rng() % 3; break;
      case pattern::organ_pipe: k[i] = i < n / 2 ? i : n - i; break;
    }
  }
  return k;
}

// Sorts keys laid out with the given element size starting `offset` bytes
// into a buffer, and checks order and that every element kept its tail.
template <size_t N>
void check(const std::vector<uint32_t> &k, size_t offset) {
  std::vector<char> buf(offset + k.size() * N);
  char *base = buf.data() + offset;
  for (size_t i = 0; i < k.size(); i++) {
    std::memcpy(base + i * N, &k[i], 4);
    for (size_t t = 4; t < N; t++) base[i * N + t] = static_cast<char>(k[i] + t);
  }
  nv_qsort(base, k.size(), N, by_key<N>);
  std::vector<uint32_t> expected = k;
  std::sort(expected.begin(), expected.end());
  for (size_t i = 0; i < k.size(); i++) {
    uint32_t key;
    std::memcpy(&key, base + i * N, 4);
    ASSERT_EQ(key, expected[i]) << "n " << k.size() << " size " << N << " at " << i;
    for (size_t t = 4; t < N; t++)
      ASSERT_EQ(base[i * N + t], static_cast<char>(key + t)) << "torn element";
  }
}

TEST(NvQsort, SortsAroundEveryStrategyBoundary) {
  std::mt19937 rng(42);
  const size_t sizes[] = {0, 1, 2, 3, 8, 9, 10, 11, 39, 40, 41, 42, 100, 1000};
  const pattern patterns[] = {pattern::random, pattern::sorted,   pattern::reversed,
                              pattern::equal,  pattern::few_keys, pattern::organ_pipe};
  for (size_t n : sizes)
    for (pattern p : patterns) {
      auto k = keys(p, n, rng);
      check<4>(k, 0);
      check<8>(k, 0);  // aligned: swapped as one word
      check<8>(k, 1);  // unaligned: swapped byte by byte
      check<12>(k, 0);
    }
}

// Only partitioning compares against the separate pivot copy, so whether a
// comparison ever sees a pointer outside the array tells the strategies apart.
const char *range_start, *range_end;
bool saw_pivot_copy;

int watching(const void *a, const void *b) {
  for (const void *p : {a, b}) {
    auto *c = static_cast<const char *>(p);
    if (c < range_start || c >= range_end) saw_pivot_copy = true;
  }
  return by_key<4>(a, b);
}

TEST(NvQsort, InsertionSortUpToNineElementsPartitionsAbove) {
  for (size_t n : {2, 5, 9, 10, 41}) {
    std::vector<uint32_t> k(n);
    for (size_t i = 0; i < n; i++) k[i] = (i * 7919) % 31;
    range_start = reinterpret_cast<const char *>(k.data());
    range_end = range_start + n * 4;
    saw_pivot_copy = false;
    nv_qsort(k.data(), n, 4, watching);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end())) << n;
    EXPECT_EQ(saw_pivot_copy, n > 9) << n;
  }
}

}  // namespace
