/*
  nv_malloc - heap wrappers driven by a flag word, the runtime's static
  settings and the one exit point of the runtime.

  Every heap allocation of the system comes through here so that a failure
  is handled one way: the error number goes into the thread record, the
  flag word decides whether it is reported (or ends the process), and the
  caller sees null.  Memory roots and one-time memory live in their own
  units.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/nvsys.h"

size_t nv_once_extra = 4088;
unsigned int nv_file_limit = 64;
int nv_umask = 0664;
int nv_umask_dir = 0777;
unsigned int nv_thread_end_wait_time = 5;

namespace {

constexpr size_t ALIGN = 8;

void report_out_of_memory(size_t size, nv_flags flags, uint32_t msg_flags) {
  if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT))
    /* The message format reads a 32-bit unsigned value. */
    nv_error(EE_OUTOFMEMORY, msg_flags, static_cast<unsigned int>(size));
}

/* The failure path of a heap allocation: the process ends here when the
   caller cannot go on without the memory. */
void *malloc_failed(size_t size, nv_flags flags, int error_number) {
  nv_set_errno(error_number);
  if (flags & NV_FLAG_FATAL) error_handler_hook = fatal_error_handler_hook;
  report_out_of_memory(size, flags, NV_MSG_OUT_OF_MEMORY);
  if (flags & NV_FLAG_FATAL) nv_exit(1);
  return nullptr;
}

}  // namespace

[[noreturn]] void nv_exit(int status) { std::exit(status); }

void *nv_malloc(size_t size, nv_flags flags) {
  if (size == 0) size = 1;
  /* Two calls, not malloc and a memset when asked: the compiler merges
     those into one calloc, which clears every block (a connect's 16 KiB
     network buffers included). */
  void *block = (flags & NV_FLAG_ZEROFILL) ? std::calloc(size, 1) : std::malloc(size);
  if (block) return block;
  return malloc_failed(size, flags, errno);
}

void *nv_realloc(void *block, size_t size, nv_flags flags) {
  if (!block && (flags & NV_FLAG_ALLOW_NULL)) return nv_malloc(size, flags);
  /* realloc to 0 bytes may free the block and return null, which would read
     as a failure here: the free-on-error path would free it a second time
     and keep-on-error would hand back a dead block.  A 1-byte block keeps
     every caller's rules intact. */
  if (size == 0) size = 1;
  if (void *resized = std::realloc(block, size)) return resized;
  int error_number = errno;
  if (flags & NV_FLAG_KEEP_ON_ERROR) return block;
  if (flags & NV_FLAG_FREE_ON_ERROR) std::free(block);
  nv_set_errno(error_number);
  report_out_of_memory(size, flags, NV_MSG_ERROR);
  return nullptr;
}

void nv_no_flags_free(void *block) { std::free(block); }

void *nv_memdup(const void *from, size_t length, nv_flags flags) {
  void *copy = nv_malloc(length, flags);
  if (copy && length) std::memcpy(copy, from, length);
  return copy;
}

char *nv_strdup(const char *from, nv_flags flags) {
  return static_cast<char *>(nv_memdup(from, std::strlen(from) + 1, flags));
}

char *nv_strndup(const char *from, size_t length, nv_flags flags) {
  if (length == SIZE_MAX) /* no room for the terminator */
    return static_cast<char *>(malloc_failed(length, flags, ENOMEM));
  char *copy = static_cast<char *>(nv_malloc(length + 1, flags));
  if (copy) {
    if (length) std::memcpy(copy, from, length);
    copy[length] = '\0';
  }
  return copy;
}

void *nv_multi_malloc(nv_flags flags, ...) {
  /* The parts are summed in 64 bits with each length rounded up; a sum that
     does not fit is a failed allocation, never a short block. */
  va_list args;
  va_start(args, flags);
  uint64_t total = 0;
  bool overflow = false;
  while (va_arg(args, void **)) {
    uint64_t length = va_arg(args, unsigned int);
    length = (length + ALIGN - 1) & ~uint64_t{ALIGN - 1};
    overflow |= __builtin_add_overflow(total, length, &total);
  }
  va_end(args);

  if (overflow) return malloc_failed(SIZE_MAX, flags, ENOMEM);
  char *start = static_cast<char *>(nv_malloc(total, flags));
  if (!start) return nullptr;

  va_start(args, flags);
  char *next = start;
  while (void **address = va_arg(args, void **)) {
    uint64_t length = va_arg(args, unsigned int);
    *address = next;
    next += (length + ALIGN - 1) & ~uint64_t{ALIGN - 1};
  }
  va_end(args);
  return start;
}
