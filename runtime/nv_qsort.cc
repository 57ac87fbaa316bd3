/*
  nv_qsort - the library's quicksort.

  Non-recursive: an explicit stack of ranges, the larger part pushed and
  the smaller sorted first, so 64 entries cover any array.  Small ranges
  (at most 9 elements) are insertion-sorted; the pivot is a median of three
  up to 40 elements and a ninther above.  Positions are kept as element
  indices so that no pointer ever steps outside the array.
*/
#include <cstddef>
#include <cstring>

#include "runtime/nvsys.h"

namespace {

constexpr ptrdiff_t insertion_limit = 9;
constexpr ptrdiff_t median_of_three_limit = 40;
constexpr int stack_depth = 64;

class sorter {
 public:
  sorter(void *base, size_t size, qsort_cmp compare, void *pivot)
      : base_(static_cast<char *>(base)),
        size_(size),
        compare_(compare),
        pivot_(pivot),
        by_pointer_(size == 8 && reinterpret_cast<uintptr_t>(base) % 8 == 0) {}

  void sort(ptrdiff_t count) {
    struct range {
      ptrdiff_t low, high;
    } stack[stack_depth];
    int depth = 0;
    ptrdiff_t low = 0, high = count - 1;
    for (;;) {
      ptrdiff_t c = high - low + 1;
      if (c <= insertion_limit) {
        insertion_sort(low, high);
        if (!depth) return;
        --depth;
        low = stack[depth].low;
        high = stack[depth].high;
        continue;
      }

      ptrdiff_t mid = low + c / 2;
      ptrdiff_t lo, hi;
      if (c <= median_of_three_limit) {
        median_of_three(low, mid, high);
        lo = low + 1;
        hi = high - 1;
      } else {
        ptrdiff_t step = c / 8;
        median_of_three(low, low + step, low + 2 * step);
        median_of_three(mid - step, mid, mid + step);
        median_of_three(high - 2 * step, high - step, high);
        median_of_three(low + step, mid, high - step);
        lo = low;
        hi = high;
      }
      std::memcpy(pivot_, at(mid), size_);

      do {
        while (compare_(at(lo), pivot_) < 0) lo++;
        while (compare_(pivot_, at(hi)) < 0) hi--;
        if (lo < hi) {
          swap(lo, hi);
          lo++;
          hi--;
        } else {
          if (lo == hi) {
            lo++;
            hi--;
          }
          break;
        }
      } while (lo <= hi);

      /* Left part low..hi, right part lo..high. */
      bool left = hi - low >= 1, right = high - lo >= 1;
      if (left && right) {
        if (hi - low > high - lo) {
          stack[depth++] = {low, hi};
          low = lo;
        } else {
          stack[depth++] = {lo, high};
          high = hi;
        }
      } else if (left) {
        high = hi;
      } else if (right) {
        low = lo;
      } else {
        if (!depth) return;
        --depth;
        low = stack[depth].low;
        high = stack[depth].high;
      }
    }
  }

 private:
  char *at(ptrdiff_t i) const { return base_ + i * static_cast<ptrdiff_t>(size_); }

  void swap(ptrdiff_t i, ptrdiff_t j) {
    char *a = at(i), *b = at(j);
    if (by_pointer_) {
      void *t;
      std::memcpy(&t, a, 8);
      std::memcpy(a, b, 8);
      std::memcpy(b, &t, 8);
      return;
    }
    for (size_t n = 0; n < size_; n++) {
      char t = a[n];
      a[n] = b[n];
      b[n] = t;
    }
  }

  /* Leaves the median of the three in the middle position. */
  void median_of_three(ptrdiff_t low, ptrdiff_t mid, ptrdiff_t high) {
    if (compare_(at(high), at(low)) < 0) swap(high, low);
    if (compare_(at(mid), at(low)) < 0)
      swap(mid, low);
    else if (compare_(at(high), at(mid)) < 0)
      swap(mid, high);
  }

  void insertion_sort(ptrdiff_t low, ptrdiff_t high) {
    for (ptrdiff_t i = low + 1; i <= high; i++)
      for (ptrdiff_t j = i; j > low && compare_(at(j - 1), at(j)) > 0; j--)
        swap(j - 1, j);
  }

  char *base_;
  size_t size_;
  qsort_cmp compare_;
  void *pivot_;
  bool by_pointer_;
};

}  // namespace

void nv_qsort(void *base, size_t count, size_t size, qsort_cmp compare) {
  if (count < 2) return;
  /* The pivot copy of an element of ordinary size lives on the stack, so
     that sorting needs no memory; a larger one comes from the heap, and
     without it the array is left unsorted. */
  alignas(std::max_align_t) unsigned char stack[64];
  void *pivot = size <= sizeof stack ? stack : nv_malloc(size, 0);
  if (!pivot) return;
  sorter(base, size, compare, pivot).sort(static_cast<ptrdiff_t>(count));
  if (pivot != stack) nv_no_flags_free(pivot);
}
