// Temporary stand-ins for runtime calls that have not landed yet; removed
// once the runtime library implements them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/nvsys.h"

// Allocates at least one byte, so a zero size still gets its own pointer; zero-fill happens only
// with NV_FLAG_ZEROFILL and covers the requested size.
void *nv_malloc(size_t size, nv_flags flags) {
  void *p = std::malloc(size ? size : 1);
  if (p != nullptr && (flags & NV_FLAG_ZEROFILL)) std::memset(p, 0, size);
  return p;
}
void *nv_realloc(void *block, size_t size, nv_flags) { return std::realloc(block, size ? size : 1); }
void nv_no_flags_free(void *block) { std::free(block); }
// Copies at most `length` characters, stops after a copied terminator, always writes a zero and
// returns a pointer to it: "abc" with length 2 leaves "ab" and returns dst + 2.
char *strmake(char *dst, const char *src, size_t length) {
  while (length-- && (*dst = *src++) != 0) dst++;
  *dst = 0;
  return dst;
}
// Reports what was written, not what was wanted: a negative result gives 0, and with n = 4 and
// "hello" (r = 5) it gives 3.
size_t nv_vsnprintf(char *to, size_t n, const char *fmt, va_list ap) {
  const int r = std::vsnprintf(to, n, fmt, ap);
  return r < 0 ? 0 : (static_cast<size_t>(r) < n ? static_cast<size_t>(r) : n - 1);
}
// Only the block size is kept, and the third argument is ignored.
void init_alloc_root(mem_root *root, size_t block_size, size_t) {
  std::memset(root, 0, sizeof(*root));
  root->block_size = block_size;
}
void free_root(mem_root *, nv_flags) {}
int nv_error_register(const char **, int, int) { return 0; }
const char **nv_error_unregister(int, int) { return nullptr; }
