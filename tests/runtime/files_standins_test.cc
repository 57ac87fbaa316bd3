// TEMPORARY stand-ins for runtime pieces that another branch delivers
// (containers, sorting, start-up); this file goes away when they are on main.
#include <cstdlib>
#include <cstring>

#include "runtime/nvsys.h"

bool init_dynamic_array(dynamic_array *array, uint32_t element_size, uint32_t, uint32_t) {
  *array = dynamic_array{nullptr, 0, 0, 16, element_size};
  return false;
}
bool insert_dynamic(dynamic_array *array, const void *element) {
  if (array->count == array->capacity) {
    array->capacity += array->growth_step;
    array->buffer = static_cast<uint8_t *>(
        std::realloc(array->buffer, size_t{array->capacity} * array->element_size));
  }
  std::memcpy(array->buffer + size_t{array->count++} * array->element_size, element,
              array->element_size);
  return false;
}
void delete_dynamic(dynamic_array *array) {
  std::free(array->buffer);
  array->buffer = nullptr;
  array->count = array->capacity = 0;
}
void nv_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
  std::qsort(base, count, size, compare);
}
