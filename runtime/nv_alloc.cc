/*
  nv_alloc - memory roots: pools that hand out many small 8-byte aligned
  pieces and are freed all at once.

  A root keeps two lists: blocks that still have room (tried first fit from
  the head) and blocks taken out of service.  A head block that keeps
  missing is retired after ten misses when it is nearly full, so the first
  fit search stays short; new blocks grow with every fourth one.  Blocks
  go back to the heap only in free_root (or when reset_root_defaults drops
  untouched ones).  A root with a block source takes its new blocks from
  it and gives them back to it instead, the source choosing their sizes.
*/
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/nvsys.h"

namespace {

constexpr uint64_t ALIGN = 8;
constexpr uint64_t BLOCK_SIZE_OVERHEAD = 40;  /* taken off the asked block size */
constexpr uint64_t MIN_REMAINDER = 32;
constexpr uint32_t INITIAL_BLOCK_COUNT = 4;
constexpr uint32_t MAX_FIRST_BLOCK_MISSES = 10;
constexpr uint64_t RETIRE_BELOW_LEFT = 4096;

/* Rounds up to the piece alignment; false when that does not fit 64 bits. */
bool round_up(uint64_t length, uint64_t *rounded) {
  if (length > UINT64_MAX - (ALIGN - 1)) return false;
  *rounded = (length + ALIGN - 1) & ~(ALIGN - 1);
  return true;
}

/* A block size below the overhead would wrap into an impossible size and
   make every new block fail; it stands for "no minimum" instead. */
uint64_t stored_block_size(size_t block_size) {
  return block_size > BLOCK_SIZE_OVERHEAD ? block_size - BLOCK_SIZE_OVERHEAD : 0;
}

char *block_start(root_block *block) { return reinterpret_cast<char *>(block); }

root_block *new_block(uint64_t size, nv_flags flags) {
  auto *block = static_cast<root_block *>(nv_malloc(size, flags));
  if (block) *block = root_block{nullptr, size - ROOT_BLOCK_HEADER, size};
  return block;
}

void *root_alloc_failed(mem_root *root, uint64_t length) {
  nv_set_errno(ENOMEM);
  nv_error(EE_OUTOFMEMORY, NV_MSG_OUT_OF_MEMORY, static_cast<unsigned int>(length));
  if (root->error_callback) root->error_callback();
  return nullptr;
}

/* A block the root no longer needs: back to its source, or to the heap. */
void release_block(mem_root *root, root_block *block) {
  if (root->block_source == nullptr) {
    nv_no_flags_free(block);
    return;
  }
  block->next = nullptr;
  root->block_source->give(root->block_source, block);
}

void move_to_used(mem_root *root, root_block **link) {
  root_block *block = *link;
  *link = block->next;
  block->next = root->used_blocks;
  root->used_blocks = block;
  root->first_block_misses = 0;
}

}  // namespace

void init_alloc_root(mem_root *root, size_t block_size, size_t pre_alloc_size) {
  *root = mem_root{nullptr, nullptr, nullptr, MIN_REMAINDER,
                   stored_block_size(block_size), INITIAL_BLOCK_COUNT, 0, nullptr, nullptr};
  if (pre_alloc_size && pre_alloc_size <= SIZE_MAX - ROOT_BLOCK_HEADER) {
    if (root_block *block = new_block(pre_alloc_size + ROOT_BLOCK_HEADER, 0))
      root->free_blocks = root->prealloc_block = block;
  }
}

void *alloc_root(mem_root *root, size_t length) {
  uint64_t wanted;
  if (!round_up(length, &wanted) || wanted > UINT64_MAX - ROOT_BLOCK_HEADER)
    return root_alloc_failed(root, length);

  if (root->free_blocks && root->free_blocks->left < wanted &&
      root->first_block_misses++ >= MAX_FIRST_BLOCK_MISSES &&
      root->free_blocks->left < RETIRE_BELOW_LEFT)
    move_to_used(root, &root->free_blocks);

  root_block **link = &root->free_blocks;
  while (*link && (*link)->left < wanted) link = &(*link)->next;

  if (!*link) {
    uint64_t grown;
    if (__builtin_mul_overflow(root->block_size, uint64_t{root->block_count / 4}, &grown))
      grown = UINT64_MAX;
    uint64_t size = std::max(wanted + ROOT_BLOCK_HEADER, grown);
    root_block *block = nullptr;
    if (root->block_source == nullptr) {
      block = new_block(size, NV_FLAG_REPORT);
    } else if ((block = root->block_source->take(root->block_source, root,
                                                 wanted + ROOT_BLOCK_HEADER))) {
      *block = root_block{nullptr, block->size - ROOT_BLOCK_HEADER, block->size};
    }
    if (!block) {
      if (root->error_callback) root->error_callback();
      return nullptr;
    }
    root->block_count++;
    *link = block; /* link is the end of the free list here */
  }

  root_block *block = *link;
  char *piece = block_start(block) + block->size - block->left;
  block->left -= wanted;
  if (block->left < root->min_remainder) move_to_used(root, link);
  return piece;
}

void *multi_alloc_root(mem_root *root, ...) {
  va_list args;
  va_start(args, root);
  uint64_t total = 0;
  bool overflow = false;
  while (va_arg(args, void **)) {
    uint64_t length;
    round_up(va_arg(args, unsigned int), &length);
    overflow |= __builtin_add_overflow(total, length, &total);
  }
  va_end(args);

  char *start = static_cast<char *>(overflow ? root_alloc_failed(root, UINT64_MAX)
                                             : alloc_root(root, total));
  if (!start) return nullptr;

  va_start(args, root);
  char *next = start;
  while (void **address = va_arg(args, void **)) {
    uint64_t length;
    round_up(va_arg(args, unsigned int), &length);
    *address = next;
    next += length;
  }
  va_end(args);
  return start;
}

char *strmake_root(mem_root *root, const char *from, size_t length) {
  if (length == SIZE_MAX) /* no room for the terminator */
    return static_cast<char *>(root_alloc_failed(root, length));
  char *copy = static_cast<char *>(alloc_root(root, length + 1));
  if (copy) {
    if (length) std::memcpy(copy, from, length);
    copy[length] = '\0';
  }
  return copy;
}

char *strdup_root(mem_root *root, const char *from) {
  return strmake_root(root, from, std::strlen(from));
}

void *memdup_root(mem_root *root, const void *from, size_t length) {
  void *copy = alloc_root(root, length);
  if (copy && length) std::memcpy(copy, from, length);
  return copy;
}

void free_root(mem_root *root, nv_flags flags) {
  if (flags & NV_FLAG_MARK_BLOCKS_FREE) {
    root_block **link = &root->free_blocks;
    for (; *link; link = &(*link)->next) (*link)->left = (*link)->size - ROOT_BLOCK_HEADER;
    *link = root->used_blocks;
    for (; *link; link = &(*link)->next) (*link)->left = (*link)->size - ROOT_BLOCK_HEADER;
    root->used_blocks = nullptr;
    root->first_block_misses = 0;
    return;
  }

  if (!(flags & NV_FLAG_KEEP_PREALLOC)) root->prealloc_block = nullptr;
  root_block *given = nullptr; /* to the block source, in one chain */
  for (root_block *list : {root->free_blocks, root->used_blocks}) {
    while (list) {
      root_block *next = list->next;
      if (list != root->prealloc_block && root->block_source) {
        list->next = given;
        given = list;
      } else if (list != root->prealloc_block) {
        nv_no_flags_free(list);
      }
      list = next;
    }
  }
  if (given) root->block_source->give(root->block_source, given);
  root->free_blocks = root->used_blocks = nullptr;
  if (root_block *kept = root->prealloc_block) {
    kept->left = kept->size - ROOT_BLOCK_HEADER;
    kept->next = nullptr;
    root->free_blocks = kept;
  }
  root->block_count = INITIAL_BLOCK_COUNT;
  root->first_block_misses = 0;
}

void reset_root_defaults(mem_root *root, size_t block_size, size_t pre_alloc_size) {
  root->block_size = stored_block_size(block_size);
  if (!pre_alloc_size || pre_alloc_size > SIZE_MAX - ROOT_BLOCK_HEADER) {
    root->prealloc_block = nullptr;
    return;
  }
  const uint64_t size = pre_alloc_size + ROOT_BLOCK_HEADER;
  if (root->prealloc_block && root->prealloc_block->size == size) return;

  root_block **link = &root->free_blocks;
  while (root_block *block = *link) {
    if (block->size == size) {
      root->prealloc_block = block;
      return;
    }
    if (block->left + ROOT_BLOCK_HEADER == block->size) {
      /* untouched: nothing in it can be referenced */
      if (block == root->prealloc_block) root->prealloc_block = nullptr;
      *link = block->next;
      release_block(root, block);
    } else {
      link = &block->next;
    }
  }
  root_block *block = new_block(size, 0);
  if (block) *link = block;
  root->prealloc_block = block;
}

void set_prealloc_root(mem_root *root, char *ptr) {
  for (root_block *list : {root->used_blocks, root->free_blocks}) {
    for (; list; list = list->next) {
      auto start = reinterpret_cast<uintptr_t>(list);
      auto address = reinterpret_cast<uintptr_t>(ptr);
      if (address >= start && address - start < list->size) {
        root->prealloc_block = list;
        return;
      }
    }
  }
}
