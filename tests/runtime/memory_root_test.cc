// Memory roots: an initialised root's defaults, preallocation, alignment and
// rounding, oversized requests, the growth of block sizes, when the head
// block is retired, what freeing and resetting a root keep, a block source
// that supplies and takes back every block, impossible lengths, tiny block
// sizes, and copies in the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/nvsys.h"
#include "tests/runtime/message_capture.h"

namespace {

bool holds(const root_block *block, const void *piece) {
  auto start = reinterpret_cast<uintptr_t>(block);
  auto address = reinterpret_cast<uintptr_t>(piece);
  return address >= start && address - start < block->size;
}

const root_block *block_of(const mem_root &root, const void *piece) {
  for (const root_block *list : {root.free_blocks, root.used_blocks})
    for (; list; list = list->next)
      if (holds(list, piece)) return list;
  return nullptr;
}

bool in_list(const root_block *list, const root_block *block) {
  for (; list; list = list->next)
    if (list == block) return true;
  return false;
}

std::vector<const root_block *> all_blocks(const mem_root &root) {
  std::vector<const root_block *> blocks;
  for (const root_block *list : {root.free_blocks, root.used_blocks})
    for (; list; list = list->next) blocks.push_back(list);
  return blocks;
}

class MemoryRoot : public testing::Test {
 protected:
  void TearDown() override { free_root(&root, 0); }
  mem_root root;
};

TEST_F(MemoryRoot, InitialisedRootHasDocumentedDefaults) {
  init_alloc_root(&root, 1064, 0);
  EXPECT_EQ(root.free_blocks, nullptr);
  EXPECT_EQ(root.used_blocks, nullptr);
  EXPECT_EQ(root.prealloc_block, nullptr);
  EXPECT_EQ(root.min_remainder, 32u);
  EXPECT_EQ(root.block_size, 1024u);
  EXPECT_EQ(root.block_count, 4u);
  EXPECT_EQ(root.first_block_misses, 0u);
  EXPECT_EQ(root.error_callback, nullptr);
}

TEST_F(MemoryRoot, PreallocationIsTheOnlyFreeBlock) {
  init_alloc_root(&root, 1064, 512);
  ASSERT_NE(root.prealloc_block, nullptr);
  EXPECT_EQ(root.free_blocks, root.prealloc_block);
  EXPECT_EQ(root.prealloc_block->next, nullptr);
  EXPECT_EQ(root.prealloc_block->size, 536u);
  EXPECT_EQ(root.prealloc_block->left, 512u);
}

TEST_F(MemoryRoot, PiecesAreAlignedAndRoundedToEight) {
  init_alloc_root(&root, 1064, 0);
  const size_t lengths[] = {1, 7, 8, 9, 15, 17, 0, 3};
  char *previous = nullptr;
  size_t previous_rounded = 0;
  for (size_t length : lengths) {
    auto *piece = static_cast<char *>(alloc_root(&root, length));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u) << length;
    if (previous) {
      EXPECT_EQ(static_cast<size_t>(piece - previous), previous_rounded) << length;
    }
    std::memset(piece, 'x', length);
    previous = piece;
    previous_rounded = (length + 7) / 8 * 8;
  }
}

TEST_F(MemoryRoot, ZeroLengthConsumesNothing) {
  init_alloc_root(&root, 1064, 0);
  void *first = alloc_root(&root, 0);
  ASSERT_NE(first, nullptr);
  const uint64_t left = root.free_blocks->left;
  EXPECT_EQ(alloc_root(&root, 0), first);
  EXPECT_EQ(root.free_blocks->left, left);
}

TEST_F(MemoryRoot, OversizedRequestGetsExactBlockStraightToUsed) {
  init_alloc_root(&root, 1064, 0);
  ASSERT_NE(alloc_root(&root, 5000), nullptr);
  EXPECT_EQ(root.free_blocks, nullptr);
  ASSERT_NE(root.used_blocks, nullptr);
  EXPECT_EQ(root.used_blocks->size, 5024u);
  EXPECT_EQ(root.used_blocks->left, 0u);
}

TEST_F(MemoryRoot, BlockSizeGrowsWithEveryFourthNewBlock) {
  init_alloc_root(&root, 1064, 0);
  const uint64_t expected[] = {1024, 1024, 1024, 1024, 2048, 2048, 2048, 2048, 3072};
  std::vector<uint64_t> sizes;
  while (sizes.size() < std::size(expected)) {
    const uint32_t count = root.block_count;
    void *piece = alloc_root(&root, 1000);
    ASSERT_NE(piece, nullptr);
    if (root.block_count != count) sizes.push_back(block_of(root, piece)->size);
  }
  EXPECT_EQ(sizes, std::vector<uint64_t>(std::begin(expected), std::end(expected)));
}

/* A head block that keeps missing must leave the free list on the eleventh
   miss when it is nearly full, and stay when 4096 bytes or more are left. */
TEST_F(MemoryRoot, MissingHeadBlockIsRetiredOnlyWhenNearlyFull) {
  struct Case {
    uint64_t head_left;
    size_t request;
    bool retired;
  } cases[] = {{1000, 1008, true}, {4088, 4096, true}, {4096, 4104, false}, {5000, 5008, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.head_left);
    init_alloc_root(&root, 65536 + 40, 0);
    ASSERT_NE(alloc_root(&root, 65536 - 24 - c.head_left), nullptr);
    const root_block *head = root.free_blocks;
    ASSERT_EQ(head->left, c.head_left);
    for (int request = 1; request <= 20; ++request) {
      ASSERT_NE(alloc_root(&root, c.request), nullptr);
      const bool gone = !in_list(root.free_blocks, head);
      EXPECT_EQ(gone, c.retired && request >= 11) << "request " << request;
      if (gone) {
        EXPECT_TRUE(in_list(root.used_blocks, head));
      }
    }
    free_root(&root, 0);
  }
}

TEST_F(MemoryRoot, FreeRootFlagsDecideWhatStays) {
  struct Case {
    nv_flags flags;
    size_t free_blocks; /* 0: count every block the root had */
    bool keeps_prealloc;
  } cases[] = {{0, 0, false}, {NV_FLAG_KEEP_PREALLOC, 1, true}, {NV_FLAG_MARK_BLOCKS_FREE, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    init_alloc_root(&root, 1064, 512);
    root_block *prealloc = root.prealloc_block;
    for (int i = 0; i < 12; ++i) ASSERT_NE(alloc_root(&root, 600), nullptr);
    const size_t total = all_blocks(root).size();
    const uint32_t count = root.block_count;
    ASSERT_GT(total, 4u);

    free_root(&root, c.flags);
    EXPECT_EQ(root.used_blocks, nullptr);
    EXPECT_EQ(root.first_block_misses, 0u);
    EXPECT_EQ(root.prealloc_block, c.keeps_prealloc ? prealloc : nullptr);
    const auto blocks = all_blocks(root);
    if (c.flags == 0) {
      EXPECT_TRUE(blocks.empty());
    } else {
      EXPECT_EQ(blocks.size(), c.free_blocks ? c.free_blocks : total);
      for (const root_block *block : blocks) EXPECT_EQ(block->left, block->size - 24);
    }
    EXPECT_EQ(root.block_count, c.flags & NV_FLAG_MARK_BLOCKS_FREE ? count : 4u);
    /* the root stays usable and the kept blocks are reused first */
    void *piece = alloc_root(&root, 8);
    if (c.keeps_prealloc) {
      EXPECT_TRUE(holds(root.free_blocks, piece));
    }
    free_root(&root, 0);
  }
}

TEST_F(MemoryRoot, ResetDefaultsPicksKeepsOrDropsBlocks) {
  struct Case {
    bool empty_first;  /* mark blocks free before the reset */
    size_t prealloc;
    bool reuses_block; /* the existing block becomes the preallocation */
    size_t blocks_after;
  } cases[] = {
      {false, 1000, true, 1},  /* same size as the existing block */
      {false, 500, false, 2},  /* touched block stays, new one appended */
      {true, 500, false, 1},   /* untouched block is given back */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prealloc);
    init_alloc_root(&root, 1064, 0);
    ASSERT_NE(alloc_root(&root, 8), nullptr);
    root_block *existing = root.free_blocks;
    if (c.empty_first) free_root(&root, NV_FLAG_MARK_BLOCKS_FREE);

    reset_root_defaults(&root, 2088, c.prealloc);
    EXPECT_EQ(root.block_size, 2048u);
    ASSERT_NE(root.prealloc_block, nullptr);
    EXPECT_EQ(root.prealloc_block->size, c.prealloc + 24);
    /* a block given back may come back from the heap at the same address */
    if (!c.empty_first) {
      EXPECT_EQ(root.prealloc_block == existing, c.reuses_block);
    }
    EXPECT_EQ(all_blocks(root).size(), c.blocks_after);
    if (!c.reuses_block) {
      EXPECT_EQ(root.prealloc_block->left, c.prealloc);
    }

    /* asking again for the same size changes nothing */
    root_block *prealloc = root.prealloc_block;
    reset_root_defaults(&root, 2088, c.prealloc);
    EXPECT_EQ(root.prealloc_block, prealloc);
    EXPECT_EQ(all_blocks(root).size(), c.blocks_after);

    reset_root_defaults(&root, 2088, 0);
    EXPECT_EQ(root.prealloc_block, nullptr);
    free_root(&root, 0);
  }
}

/* A block source that hands out heap blocks of at least 4096 bytes (none
   when told to fail) and records what it was asked and given. */
struct RecordingSource : root_block_source {
  std::vector<uint64_t> asked;        /* the minimum of each take */
  std::vector<root_block *> given;    /* every block given back */
  size_t gives = 0;                   /* calls of give */
  bool fail = false;
  RecordingSource() {
    take = [](root_block_source *self, const mem_root *, uint64_t minimum) -> root_block * {
      auto *me = static_cast<RecordingSource *>(self);
      me->asked.push_back(minimum);
      if (me->fail) return nullptr;
      const uint64_t size = std::max<uint64_t>(minimum, 4096);
      auto *block = static_cast<root_block *>(nv_malloc(size, 0));
      block->size = size;
      return block;
    };
    give = [](root_block_source *self, root_block *chain) {
      auto *me = static_cast<RecordingSource *>(self);
      me->gives++;
      for (; chain; chain = chain->next) me->given.push_back(chain);
    };
  }
  ~RecordingSource() {
    for (root_block *block : given) nv_no_flags_free(block);
  }
};

int source_failures = 0;

TEST_F(MemoryRoot, BlockSourceSuppliesAndTakesBackEveryBlock) {
  RecordingSource source;
  init_alloc_root(&root, 1064, 512);
  root_block *prealloc = root.prealloc_block;
  root.block_source = &source;
  root.error_callback = [] { source_failures++; };

  /* The preallocated block serves first; new blocks come from the source,
     asked for at least the piece and a header, in the size it chose. */
  ASSERT_NE(alloc_root(&root, 500), nullptr);
  EXPECT_TRUE(source.asked.empty());
  void *small = alloc_root(&root, 100);
  void *large = alloc_root(&root, 5000);
  EXPECT_EQ(source.asked, (std::vector<uint64_t>{104 + 24, 5000 + 24}));
  const root_block *small_block = block_of(root, small);
  ASSERT_NE(small_block, nullptr);
  EXPECT_EQ(small_block->size, 4096u);
  EXPECT_EQ(small_block->left, 4096u - 24 - 104);
  EXPECT_NE(block_of(root, large), nullptr);

  /* A source with nothing to give fails the piece like the heap would. */
  source.fail = true;
  const size_t blocks = all_blocks(root).size();
  EXPECT_EQ(alloc_root(&root, 8000), nullptr);
  EXPECT_EQ(source_failures, 1);
  EXPECT_EQ(all_blocks(root).size(), blocks);

  /* free_root gives back every block but the kept preallocation, at once. */
  free_root(&root, NV_FLAG_KEEP_PREALLOC);
  EXPECT_EQ(source.gives, 1u);
  EXPECT_EQ(source.given.size(), 2u);
  for (const root_block *block : source.given) EXPECT_NE(block, prealloc);
  EXPECT_EQ(all_blocks(root), (std::vector<const root_block *>{prealloc}));
  root.block_source = nullptr;
}

TEST_F(MemoryRoot, SetPreallocPicksTheBlockHoldingThePointer) {
  init_alloc_root(&root, 1064, 0);
  auto *in_used = static_cast<char *>(alloc_root(&root, 1000));
  auto *in_free = static_cast<char *>(alloc_root(&root, 8));
  set_prealloc_root(&root, in_used + 999);
  EXPECT_EQ(root.prealloc_block, root.used_blocks);
  set_prealloc_root(&root, in_free);
  EXPECT_EQ(root.prealloc_block, root.free_blocks);
  char outside;
  set_prealloc_root(&root, &outside);
  EXPECT_EQ(root.prealloc_block, root.free_blocks);

  free_root(&root, NV_FLAG_KEEP_PREALLOC);
  EXPECT_EQ(all_blocks(root).size(), 1u);
}

/* Rounding a huge length up must not wrap into a small piece. */
TEST_F(MemoryRoot, ImpossibleLengthFailsAndCallsBack) {
  static int callbacks;
  for (size_t length : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX - 30, size_t{1} << 62}) {
    SCOPED_TRACE(length);
    MessageCapture capture;
    init_alloc_root(&root, 1064, 0);
    ASSERT_NE(alloc_root(&root, 8), nullptr);
    root.error_callback = [] { ++callbacks; };
    callbacks = 0;
    const uint64_t left = root.free_blocks->left;
    EXPECT_EQ(alloc_root(&root, length), nullptr);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(root.block_count, 5u);
    EXPECT_EQ(root.free_blocks->left, left);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].code, unsigned{EE_OUTOFMEMORY});
    free_root(&root, 0);
  }
}

/* A block size below the header overhead used to wrap into a size no block
   could have. */
TEST_F(MemoryRoot, TinyBlockSizeStillAllocates) {
  for (size_t block_size : {0, 16, 40}) {
    init_alloc_root(&root, block_size, 0);
    EXPECT_EQ(root.block_size, 0u);
    auto *piece = static_cast<char *>(alloc_root(&root, 100));
    ASSERT_NE(piece, nullptr) << block_size;
    std::memset(piece, 'x', 100);
    free_root(&root, 0);
  }
}

TEST_F(MemoryRoot, CopiesAndMultiPartsLiveInTheRoot) {
  init_alloc_root(&root, 1064, 0);
  char *made = strmake_root(&root, "abcdef", 3);
  EXPECT_STREQ(made, "abc");
  EXPECT_STREQ(strdup_root(&root, "xyz"), "xyz");
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(std::memcmp(memdup_root(&root, bytes, 3), bytes, 3), 0);

  char *a, *b;
  auto *start = static_cast<char *>(
      multi_alloc_root(&root, &a, uint32_t{5}, &b, uint32_t{12}, nullptr));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(a, start);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(block_of(root, b + 11), block_of(root, a));
}

}  // namespace
