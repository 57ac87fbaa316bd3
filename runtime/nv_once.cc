/*
  nv_once - one-time memory: process-lifetime pieces for loaded character
  set descriptors and tables.

  Small pieces are packed into shared blocks of nv_once_extra bytes; a piece
  that does not fit such a block gets one of its own.  Nothing is given back
  before nv_once_free at library end.  No lock is taken: callers hold the
  character-set lock.
*/
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/nvsys.h"

root_block *nv_once_root_block = nullptr;

namespace {

constexpr uint64_t ALIGN = 8;

void *once_failed(uint64_t size, nv_flags flags, int error_number) {
  nv_set_errno(error_number);
  if (flags & (NV_FLAG_REPORT | NV_FLAG_FATAL))
    nv_error(EE_OUTOFMEMORY, NV_MSG_ERROR, static_cast<unsigned int>(size));
  return nullptr;
}

void *hand_out(root_block *block, uint64_t length, nv_flags flags) {
  char *piece = reinterpret_cast<char *>(block) + block->size - block->left;
  block->left -= length;
  if (flags & NV_FLAG_ZEROFILL) std::memset(piece, 0, length);
  return piece;
}

}  // namespace

void *nv_once_alloc(size_t length, nv_flags flags) {
  if (length > UINT64_MAX - (ALIGN - 1) - ROOT_BLOCK_HEADER)
    return once_failed(length, flags, ENOMEM);
  const uint64_t wanted = (length + ALIGN - 1) & ~(ALIGN - 1);

  root_block **link = &nv_once_root_block;
  uint64_t largest_left = 0;
  for (; *link; link = &(*link)->next) {
    if ((*link)->left >= wanted) return hand_out(*link, wanted, flags);
    largest_left = std::max(largest_left, (*link)->left);
  }

  /* Comparing with nv_once_extra itself keeps the block large enough even
     when the setting was lowered. */
  const uint64_t own = wanted + ROOT_BLOCK_HEADER;
  const uint64_t size =
      own < nv_once_extra && largest_left * 4 < nv_once_extra ? nv_once_extra : own;
  auto *block = static_cast<root_block *>(std::malloc(size));
  if (!block) return once_failed(size, flags, errno);
  *block = root_block{nullptr, size - ROOT_BLOCK_HEADER, size};
  *link = block;
  return hand_out(block, wanted, flags);
}

void *nv_once_memdup(const void *from, size_t length, nv_flags flags) {
  void *copy = nv_once_alloc(length, flags);
  if (copy && length) std::memcpy(copy, from, length);
  return copy;
}

char *nv_once_strdup(const char *from, nv_flags flags) {
  return static_cast<char *>(nv_once_memdup(from, std::strlen(from) + 1, flags));
}

void nv_once_free(void) {
  for (root_block *block = nv_once_root_block; block;) {
    root_block *next = block->next;
    std::free(block);
    block = next;
  }
  nv_once_root_block = nullptr;
}
