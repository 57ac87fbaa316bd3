// TEMPORARY stand-ins for runtime pieces that other branches deliver
// (memory, error registry, containers, start-up); this file goes away when
// they are on main.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/nvsys.h"

int nv_umask = 0664;
unsigned int nv_file_limit = 64;
const char *nv_progname = nullptr;
pthread_mutex_t THR_LOCK_open = PTHREAD_MUTEX_INITIALIZER;
char *home_dir = nullptr;

void *nv_malloc(size_t size, nv_flags) { return std::malloc(size ? size : 1); }
void nv_no_flags_free(void *block) { std::free(block); }
char *nv_strdup(const char *from, nv_flags) { return strdup(from); }

void nv_message_no_curses(unsigned int, const char *text, uint32_t) {
  std::fprintf(stderr, "%s\n", text);
}
nv_error_hook error_handler_hook = nv_message_no_curses;

void nv_error(int code, uint32_t msg_flags, ...) {
  static const char *const formats[] = {
      nullptr,
      "Can't create/write to file '%s' (Errcode: %d)",
      "Error reading file '%s' (Errcode: %d)",
      "Error writing file '%s' (Errcode: %d)",
      "Error on close of '%s' (Errcode: %d)",
      nullptr, nullptr, nullptr, nullptr,
      "Unexpected eof found when reading file '%s' (Errcode: %d)",
      nullptr, nullptr,
      "Can't read dir of '%s' (Errcode: %d)",
      "Can't get stat of '%s' (Errcode: %d)",
  };
  char text[512] = "";
  va_list args;
  va_start(args, msg_flags);
  if (code == EE_FILENOTFOUND)
    std::vsnprintf(text, sizeof text, "File '%s' not found (Errcode: %d)", args);
  else if (code > 0 && code < 14 && formats[code])
    std::vsnprintf(text, sizeof text, formats[code], args);
  va_end(args);
  error_handler_hook(static_cast<unsigned int>(code), text, msg_flags);
}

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

// A root here is a list of malloc'ed pieces kept behind free_blocks.
namespace {
std::vector<void *> *pieces(mem_root *root) {
  return reinterpret_cast<std::vector<void *> *>(root->free_blocks);
}
}  // namespace
void init_alloc_root(mem_root *root, size_t, size_t) {
  std::memset(root, 0, sizeof *root);
  root->free_blocks = reinterpret_cast<root_block *>(new std::vector<void *>);
}
void *alloc_root(mem_root *root, size_t length) {
  void *piece = std::malloc(length ? length : 1);
  pieces(root)->push_back(piece);
  return piece;
}
char *strdup_root(mem_root *root, const char *from) {
  size_t length = std::strlen(from) + 1;
  return static_cast<char *>(std::memcpy(alloc_root(root, length), from, length));
}
void free_root(mem_root *root, nv_flags) {
  if (!root->free_blocks) return;
  for (void *piece : *pieces(root)) std::free(piece);
  delete pieces(root);
  root->free_blocks = nullptr;
}
