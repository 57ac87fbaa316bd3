// The once-only allocator: the shared block its first small piece opens, the
// size of new blocks, later pieces in the first block with room, zero fill
// and copies, and failures that report when asked and never exit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/nvsys.h"
#include "tests/runtime/message_capture.h"

namespace {

std::vector<const root_block *> chain() {
  std::vector<const root_block *> blocks;
  for (const root_block *block = nv_once_root_block; block; block = block->next)
    blocks.push_back(block);
  return blocks;
}

class OnceAlloc : public testing::Test {
 protected:
  void SetUp() override { nv_once_free(); }
  void TearDown() override { nv_once_free(); }
};

TEST_F(OnceAlloc, FirstSmallPieceOpensSharedBlock) {
  char *piece = static_cast<char *>(nv_once_alloc(8, 0));
  ASSERT_EQ(chain().size(), 1u);
  EXPECT_EQ(nv_once_root_block->size, 4088u);
  EXPECT_EQ(nv_once_root_block->left, 4056u);
  EXPECT_EQ(piece, reinterpret_cast<char *>(nv_once_root_block) + 24);
  /* later small pieces pack behind it, rounded to 8 */
  EXPECT_EQ(static_cast<char *>(nv_once_alloc(5, 0)), piece + 8);
  EXPECT_EQ(static_cast<char *>(nv_once_alloc(1, 0)), piece + 16);
  EXPECT_EQ(nv_once_root_block->left, 4040u);
}

/* When a piece does not fit, the new block is a shared one only when both
   the piece is small and the chain has no block at least a quarter empty. */
TEST_F(OnceAlloc, NewBlockSizeFollowsPackingRule) {
  struct Case {
    size_t first;
    size_t second;
    uint64_t second_block_size;
    uint64_t second_block_left;
  } cases[] = {
      {8, 5000, 5024, 0},       /* too large for a shared block */
      {8, 4064, 4088, 0},       /* length + 24 is not below 4088: own block */
      {3000, 1496, 1520, 0},    /* 1064 left, four times that is 4088 or more */
      {3104, 1496, 4088, 2568}, /* 960 left: a fresh shared block */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.second);
    nv_once_free();
    ASSERT_NE(nv_once_alloc(c.first, 0), nullptr);
    char *piece = static_cast<char *>(nv_once_alloc(c.second, 0));
    const auto blocks = chain();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1]->size, c.second_block_size);
    EXPECT_EQ(blocks[1]->left, c.second_block_left);
    EXPECT_EQ(piece, reinterpret_cast<const char *>(blocks[1]) + 24);
    std::memset(piece, 'x', c.second);
  }
}

TEST_F(OnceAlloc, LaterPiecesUseFirstBlockWithRoom) {
  ASSERT_NE(nv_once_alloc(3104, 0), nullptr); /* 960 left in block 1 */
  ASSERT_NE(nv_once_alloc(1496, 0), nullptr); /* block 2 */
  char *small = static_cast<char *>(nv_once_alloc(900, 0));
  const auto blocks = chain();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(small, reinterpret_cast<const char *>(blocks[0]) + 24 + 3104);
  EXPECT_EQ(blocks[0]->left, 56u);
}

TEST_F(OnceAlloc, ZeroFillAndCopies) {
  auto *zeroed = static_cast<unsigned char *>(nv_once_alloc(64, NV_FLAG_ZEROFILL));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0);
  EXPECT_STREQ(nv_once_strdup("latin1", 0), "latin1");
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(std::memcmp(nv_once_memdup(bytes, 3, 0), bytes, 3), 0);
  EXPECT_EQ(chain().size(), 1u);
}

TEST_F(OnceAlloc, FailureReportsWhenAskedAndNeverExits) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  struct Case {
    nv_flags flags;
    bool reported;
  } cases[] = {{0, false}, {NV_FLAG_REPORT, true}, {NV_FLAG_FATAL, true}};
  for (const Case &c : cases) {
    for (size_t length : {SIZE_MAX, size_t{1} << 62}) {
      MessageCapture capture;
      nv_set_errno(0);
      EXPECT_EQ(nv_once_alloc(length, c.flags), nullptr);
      EXPECT_EQ(nv_errno(), ENOMEM);
      ASSERT_EQ(capture.messages().size(), c.reported ? 1u : 0u);
      if (c.reported) {
        EXPECT_EQ(capture.messages()[0].code, unsigned{EE_OUTOFMEMORY});
        EXPECT_EQ(capture.messages()[0].flags, 36u);
      }
    }
  }
  EXPECT_EQ(nv_once_root_block, nullptr);
}

}  // namespace
