/*
  array - dynamic_array, the growable array of fixed-size elements.

  Elements are stored by value and move when the array grows.  A first
  buffer supplied by the caller is recognised by its position alone (right
  behind the record) and is never freed or reallocated: the first growth
  copies it into a heap buffer.
*/
#include <cstring>
#include <type_traits>

#include "runtime/nvsys.h"

/* The caller-buffer test below relies on the record's documented layout. */
static_assert(std::is_standard_layout_v<dynamic_array>);

namespace {

bool has_caller_buffer(const dynamic_array *array) {
  return array->buffer ==
         reinterpret_cast<const uint8_t *>(array) + sizeof(dynamic_array);
}

size_t byte_size(const dynamic_array *array, uint64_t elements) {
  return static_cast<size_t>(elements) * array->element_size;
}

/* Moves the array to room for new_capacity elements; on failure the array
   is untouched. */
bool grow_to(dynamic_array *array, uint64_t new_capacity) {
  // The capacity field holds 32 bits, so larger requests fail here (true means failure, as
  // everywhere in this file), and the cast below stays exact.
  if (new_capacity > UINT32_MAX) return true;
  uint8_t *fresh;
  if (has_caller_buffer(array)) {
    fresh = static_cast<uint8_t *>(
        nv_malloc(byte_size(array, new_capacity), NV_FLAG_REPORT));
    if (!fresh) return true;
    // Only the live elements are copied; the caller's buffer stays where it was and is never
    // freed.
    std::memcpy(fresh, array->buffer, byte_size(array, array->count));
  } else {
    // An array made with neither a buffer nor a capacity reaches this call with a null buffer.
    fresh = static_cast<uint8_t *>(
        nv_realloc(array->buffer, byte_size(array, new_capacity),
                   NV_FLAG_REPORT | NV_FLAG_ALLOW_NULL));
    if (!fresh) return true;
  }
  array->buffer = fresh;
  array->capacity = static_cast<uint32_t>(new_capacity);
  return false;
}

}  // namespace

bool init_dynamic_array2(dynamic_array *array, uint32_t element_size,
                         void *init_buffer, uint32_t init_capacity,
                         uint32_t growth_step) {
  // Default step is about 8184 bytes of elements, at least 16, and at most twice a first capacity
  // above 8: element size 8 gives 1023, cut to 200 for a first capacity of 100; element size 1000
  // gives 8, raised to 16.
  if (!growth_step) {
    growth_step = element_size ? 8184 / element_size : 16;
    if (growth_step < 16) growth_step = 16;
    if (init_capacity > 8 && growth_step > init_capacity * 2ull)
      growth_step = init_capacity * 2;
  }
  array->count = 0;
  array->capacity = init_capacity;
  array->growth_step = growth_step;
  array->element_size = element_size;
  array->buffer = static_cast<uint8_t *>(init_buffer);
  // With a caller buffer or a zero capacity nothing is allocated; with neither, the buffer stays
  // null until the first growth.
  if (init_buffer || !init_capacity) return false;
  array->buffer = static_cast<uint8_t *>(
      nv_malloc(byte_size(array, init_capacity), NV_FLAG_REPORT));
  if (!array->buffer) {
    // A zero capacity makes the next alloc_dynamic see a full array and try to grow, instead of
    // writing through the null buffer.
    array->capacity = 0;
    return true;
  }
  return false;
}

bool init_dynamic_array(dynamic_array *array, uint32_t element_size,
                        uint32_t init_capacity, uint32_t growth_step) {
  return init_dynamic_array2(array, element_size, nullptr, init_capacity,
                             growth_step);
}

void *alloc_dynamic(dynamic_array *array) {
  // The 64-bit sum lets a capacity near UINT32_MAX reach the limit check in grow_to instead of
  // wrapping.
  if (array->count == array->capacity &&
      grow_to(array, uint64_t{array->capacity} + array->growth_step))
    return nullptr;
  // The slot is not initialised, and like every element pointer it stays valid only until the next
  // growth moves the buffer.
  return array->buffer + byte_size(array, array->count++);
}

bool insert_dynamic(dynamic_array *array, const void *element) {
  void *slot = alloc_dynamic(array);
  if (!slot) return true;
  std::memcpy(slot, element, array->element_size);
  return false;
}

void *pop_dynamic(dynamic_array *array) {
  if (!array->count) return nullptr;
  // The returned element still lies in the buffer and is overwritten by the next insert.
  return array->buffer + byte_size(array, --array->count);
}

bool allocate_dynamic(dynamic_array *array, uint32_t index) {
  if (index < array->capacity) return false;
  uint64_t step = array->growth_step ? array->growth_step : 1;
  // Rounds up to the next multiple of the step above index: step 16 and index 20 give 32, index 32
  // gives 48.
  return grow_to(array, (index + step) / step * step);
}

bool set_dynamic(dynamic_array *array, const void *element, uint32_t index) {
  if (index >= array->count) {
    if (index >= array->capacity && allocate_dynamic(array, index)) return true;
    // Slots between the old count and index are zeroed: count 2 and index 5 zero slots 2 to 4,
    // then count becomes 6.
    std::memset(array->buffer + byte_size(array, array->count), 0,
                byte_size(array, index - array->count));
    array->count = index + 1;
  }
  std::memcpy(array->buffer + byte_size(array, index), element,
              array->element_size);
  return false;
}

void get_dynamic(const dynamic_array *array, void *element, uint32_t index) {
  // Reading past the live elements gives a zeroed element, not an error.
  if (index >= array->count) {
    std::memset(element, 0, array->element_size);
    return;
  }
  std::memcpy(element, array->buffer + byte_size(array, index),
              array->element_size);
}

void delete_dynamic(dynamic_array *array) {
  // A caller buffer keeps its capacity, so the array can be filled again without allocating.
  if (has_caller_buffer(array)) {
    array->count = 0;
  } else if (array->buffer) {
    nv_no_flags_free(array->buffer);
    array->buffer = nullptr;
    array->capacity = array->count = 0;
  }
}

void delete_dynamic_element(dynamic_array *array, uint32_t index) {
  if (index >= array->count) return;
  uint8_t *slot = array->buffer + byte_size(array, index);
  array->count--;
  // The ranges overlap, hence memmove: with count 5 and index 1, count becomes 4 and three
  // elements move down one slot.
  std::memmove(slot, slot + array->element_size,
               byte_size(array, array->count - index));
}

void freeze_size(dynamic_array *array) {
  // An empty array keeps room for one element.
  uint32_t elements = array->count ? array->count : 1;
  if (!array->buffer || has_caller_buffer(array) || array->capacity == elements)
    return;
  auto *shrunk = static_cast<uint8_t *>(
      nv_realloc(array->buffer, byte_size(array, elements), NV_FLAG_REPORT));
  if (!shrunk) return;
  array->buffer = shrunk;
  array->capacity = elements;
}

int get_index_dynamic(const dynamic_array *array, const void *element) {
  auto address = reinterpret_cast<uintptr_t>(element);
  auto start = reinterpret_cast<uintptr_t>(array->buffer);
  // The zero element size check guards the division; a pointer inside an element maps to that
  // element by truncation.
  if (!array->buffer || address < start || !array->element_size) return -1;
  uintptr_t index = (address - start) / array->element_size;
  /* Only live elements have an index; the room behind them is no element. */
  if (index >= array->count) return -1;
  return static_cast<int>(index);
}
