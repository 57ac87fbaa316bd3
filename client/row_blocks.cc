/*
  row_blocks.cc - the memory of stored results: the blocks their rows are
  carved from, kept on the connection when a result is freed and handed
  to the connection's next result.

  Storing a result writes every row once.  Memory fresh from the system
  costs a page fault and a cleared page for every 4 KiB written, which is
  most of what reading a stored result costs; handing the blocks back
  after each result would make the next one pay for its pages again.  So
  a connection keeps the blocks of the results it freed, up to what its
  largest result took and never more than KEEP_LIMIT, and lets them go
  when its transport ends (a close, a lost connection) and when its owner
  asks (norvik_release_row_blocks, the pool taking a connection back).  New
  blocks start at the row list's 8 KiB and double up to 1 MiB, so that a
  small result takes little and a large one few blocks; the pages of a
  large new block are made in one request instead of one fault at a time.
  Nothing here touches the process's allocator settings: the blocks are
  ordinary heap blocks.

  A result can outlive the keep's handle (a reconnect ends the transport
  its results came from, and a caller may free a result after
  norvik_close): the keep is shared by the handle and every row list that
  draws on it and goes with the last of them; blocks given back after the
  handle let go return to the heap.  Results are freed on any thread, so
  the keep has a lock of its own, taken once per block and once per
  result.

  The rows themselves are read in text_protocol.cc (cli_read_rows).
*/
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "client/norvik.h"

namespace {

constexpr uint64_t FIRST_BLOCK = 8192;  /* the row list's block size */
constexpr unsigned DOUBLINGS = 7;        /* 8 KiB doubled seven times is 1 MiB */
/* A block and the heap's own header fill 1 MiB exactly. */
constexpr uint64_t LARGEST_BLOCK = (FIRST_BLOCK << DOUBLINGS) - 64;
constexpr uint64_t KEEP_LIMIT = uint64_t{64} << 20;
/* Below this a block's pages are left to come one fault at a time: a
   small result should not make pages it will not write. */
constexpr uint64_t MAKE_PAGES_FROM = uint64_t{256} << 10;

}  // namespace

struct RowBlocks final : root_block_source {
  pthread_mutex_t lock;
  root_block *kept;    /* the blocks kept for the next result */
  uint64_t kept_bytes; /* their sizes, headers included */
  uint64_t limit;      /* what the largest result took, at most KEEP_LIMIT */
  uint32_t users;      /* the handle, and each row list drawing on the keep */
  bool closed;         /* the handle let go: nothing more is kept */
};

namespace {

void free_chain(root_block *chain) {
  while (chain != nullptr) {
    root_block *next = chain->next;
    nv_no_flags_free(chain);
    chain = next;
  }
}

/* Makes the pages of a new block at once.  A kernel without the request
   refuses it, and the pages come with the first writes as before. */
void make_pages(root_block *block) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + block->size) & ~(page - 1);
  if (end > first)
    madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)block;
#endif
}

/* A block of the keep that holds `minimum` bytes, else a new one: the
   root's first new block is 8 KiB, each further one twice the one before
   up to LARGEST_BLOCK, and never less than `minimum`. */
root_block *take_block(root_block_source *source, const mem_root *root, uint64_t minimum) {
  auto *keep = static_cast<RowBlocks *>(source);
  pthread_mutex_lock(&keep->lock);
  for (root_block **link = &keep->kept; *link != nullptr; link = &(*link)->next) {
    root_block *block = *link;
    if (block->size < minimum) continue;
    *link = block->next;
    keep->kept_bytes -= block->size;
    pthread_mutex_unlock(&keep->lock);
    return block;
  }
  pthread_mutex_unlock(&keep->lock);

  const uint32_t taken = root->block_count - 4; /* new blocks since the root was emptied */
  const uint64_t grown = taken >= DOUBLINGS ? LARGEST_BLOCK : FIRST_BLOCK << taken;
  const uint64_t size = std::max(minimum, grown);
  auto *block = static_cast<root_block *>(nv_malloc(size, NV_FLAG_REPORT));
  if (block == nullptr) return nullptr;
  block->size = size;
  if (size >= MAKE_PAGES_FROM) make_pages(block);
  return block;
}

/* The blocks of a freed result: kept while they fit the limit, which
   grows to the largest result given back so far. */
void give_blocks(root_block_source *source, root_block *chain) {
  auto *keep = static_cast<RowBlocks *>(source);
  uint64_t total = 0;
  for (const root_block *block = chain; block != nullptr; block = block->next)
    total += block->size;
  root_block *surplus = nullptr;
  pthread_mutex_lock(&keep->lock);
  keep->limit = std::max(keep->limit, std::min(total, KEEP_LIMIT));
  while (chain != nullptr) {
    root_block *next = chain->next;
    if (!keep->closed && keep->kept_bytes + chain->size <= keep->limit) {
      chain->next = keep->kept;
      keep->kept = chain;
      keep->kept_bytes += chain->size;
    } else {
      chain->next = surplus;
      surplus = chain;
    }
    chain = next;
  }
  pthread_mutex_unlock(&keep->lock);
  free_chain(surplus);
}

/* Empties the keep; with `close` the handle lets go of it as well. */
void empty_keep(RowBlocks *keep, bool close) {
  pthread_mutex_lock(&keep->lock);
  root_block *kept = keep->kept;
  keep->kept = nullptr;
  keep->kept_bytes = keep->limit = 0;
  if (close) keep->closed = true;
  pthread_mutex_unlock(&keep->lock);
  free_chain(kept);
}

}  // namespace

root_block_source *row_block_source(NorvikHandle *handle) {
  RowBlocks *keep = handle->row_blocks;
  if (keep == nullptr) {
    keep = static_cast<RowBlocks *>(nv_malloc(sizeof(RowBlocks), 0));
    if (keep == nullptr) return nullptr;
    if (pthread_mutex_init(&keep->lock, nullptr) != 0) {
      nv_no_flags_free(keep);
      return nullptr;
    }
    keep->take = take_block;
    keep->give = give_blocks;
    keep->kept = nullptr;
    keep->kept_bytes = keep->limit = 0;
    keep->users = 1;
    keep->closed = false;
    handle->row_blocks = keep;
  }
  pthread_mutex_lock(&keep->lock);
  keep->users++;
  pthread_mutex_unlock(&keep->lock);
  return keep;
}

void row_blocks_leave(root_block_source *source) {
  if (source == nullptr) return;
  auto *keep = static_cast<RowBlocks *>(source);
  pthread_mutex_lock(&keep->lock);
  const bool last = --keep->users == 0;
  pthread_mutex_unlock(&keep->lock);
  if (!last) return;
  free_chain(keep->kept);
  pthread_mutex_destroy(&keep->lock);
  nv_no_flags_free(keep);
}

void row_blocks_close(NorvikHandle *handle) {
  RowBlocks *keep = handle->row_blocks;
  if (keep == nullptr) return;
  handle->row_blocks = nullptr;
  empty_keep(keep, true);
  row_blocks_leave(keep);
}

void norvik_release_row_blocks(NorvikHandle *handle) {
  if (handle->row_blocks != nullptr) empty_keep(handle->row_blocks, false);
}

uint64_t norvik_row_blocks_kept(const NorvikHandle *handle) {
  RowBlocks *keep = handle->row_blocks;
  if (keep == nullptr) return 0;
  pthread_mutex_lock(&keep->lock);
  const uint64_t bytes = keep->kept_bytes;
  pthread_mutex_unlock(&keep->lock);
  return bytes;
}
