// The heap wrappers: a block of zero bytes, zero fill, failures with their
// errno and report (the fatal one through its hook), realloc's rules, copies
// with their terminator, and the parts of a multi-part allocation.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "runtime/nvsys.h"
#include "tests/runtime/message_capture.h"

/* The failure paths need allocations that fail; under AddressSanitizer an
   impossible size must come back as null instead of stopping the test. */
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

/* Larger than any object can be, with 1234 in the low 32 bits that the
   message prints. */
constexpr size_t IMPOSSIBLE = (size_t{1} << 62) + 1234;

TEST(Heap, MallocOfZeroGivesUsableByte) {
  auto *block = static_cast<char *>(nv_malloc(0, 0));
  ASSERT_NE(block, nullptr);
  block[0] = 'x';
  nv_no_flags_free(block);
}

TEST(Heap, ZeroFillClearsRecycledMemory) {
  void *dirty = nv_malloc(256, 0);
  std::memset(dirty, 0xab, 256);
  nv_no_flags_free(dirty);
  auto *block = static_cast<unsigned char *>(nv_malloc(256, NV_FLAG_ZEROFILL));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
  nv_no_flags_free(block);
}

TEST(Heap, FailedMallocSetsErrnoAndReportsOnlyWhenAsked) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  struct Case {
    nv_flags flags;
    bool reported;
  } cases[] = {{0, false}, {NV_FLAG_ZEROFILL, false}, {NV_FLAG_REPORT, true}};
  for (const Case &c : cases) {
    MessageCapture capture;
    nv_set_errno(0);
    EXPECT_EQ(nv_malloc(IMPOSSIBLE, c.flags), nullptr);
    EXPECT_EQ(nv_errno(), ENOMEM);
    ASSERT_EQ(capture.messages().size(), c.reported ? 1u : 0u) << c.flags;
    if (c.reported) {
      EXPECT_EQ(capture.messages()[0].code, unsigned{EE_OUTOFMEMORY});
      EXPECT_EQ(capture.messages()[0].text, "Out of memory (Needed 1234 bytes)");
      EXPECT_EQ(capture.messages()[0].flags, 100u);
    }
  }
}

TEST(HeapDeathTest, FatalMallocReportsThroughFatalHookAndExitsWithOne) {
  /* The silenced normal hook proves the fatal hook replaced it. */
  EXPECT_EXIT(
      {
        error_handler_hook = [](unsigned int, const char *, uint32_t) {};
        nv_malloc(IMPOSSIBLE, NV_FLAG_FATAL);
      },
      testing::ExitedWithCode(1), "Out of memory \\(Needed 1234 bytes\\)");
}

TEST(Heap, FailedReallocFollowsItsErrorRule) {
  struct Case {
    nv_flags flags;
    bool returns_old;
    bool reported;
  } cases[] = {
      {0, false, false},
      {NV_FLAG_REPORT, false, true},
      {NV_FLAG_FATAL, false, true}, /* reports but does not end the process */
      {NV_FLAG_KEEP_ON_ERROR | NV_FLAG_REPORT, true, false},
      {NV_FLAG_FREE_ON_ERROR | NV_FLAG_REPORT, false, true},
  };
  for (const Case &c : cases) {
    MessageCapture capture;
    char *old = nv_strdup("contents", 0);
    char *result = static_cast<char *>(nv_realloc(old, IMPOSSIBLE, c.flags));
    if (c.returns_old) {
      EXPECT_EQ(result, old);
      EXPECT_STREQ(result, "contents");
      nv_no_flags_free(result);
    } else {
      EXPECT_EQ(result, nullptr) << c.flags;
      if (!(c.flags & NV_FLAG_FREE_ON_ERROR)) nv_no_flags_free(old);
    }
    ASSERT_EQ(capture.messages().size(), c.reported ? 1u : 0u) << c.flags;
    if (c.reported) {
      EXPECT_EQ(capture.messages()[0].flags, 36u);
    }
  }
}

TEST(Heap, ReallocOfNullAllocates) {
  for (nv_flags flags : {nv_flags{0}, NV_FLAG_ALLOW_NULL}) {
    auto *block = static_cast<char *>(nv_realloc(nullptr, 0, flags));
    ASSERT_NE(block, nullptr) << flags;
    block[0] = 'x';
    nv_no_flags_free(block);
  }
}

/* realloc to 0 bytes may free the block and return null; read as a failure
   that would free it twice (free on error) or return a dead block. */
TEST(Heap, ReallocToZeroKeepsALiveBlock) {
  for (nv_flags flags : {NV_FLAG_FREE_ON_ERROR, NV_FLAG_KEEP_ON_ERROR, NV_FLAG_REPORT}) {
    MessageCapture capture;
    void *old = nv_malloc(64, 0);
    auto *block = static_cast<char *>(nv_realloc(old, 0, flags));
    ASSERT_NE(block, nullptr) << flags;
    block[0] = 'x';
    nv_no_flags_free(block);
    EXPECT_TRUE(capture.messages().empty());
  }
}

TEST(Heap, ReallocKeepsContents) {
  char *block = nv_strdup("abc", 0);
  block = static_cast<char *>(nv_realloc(block, 4096, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  nv_no_flags_free(block);
}

TEST(Heap, CopiesHaveTheirLengthAndTerminator) {
  char *dup = nv_strdup("hello", 0);
  EXPECT_STREQ(dup, "hello");
  char *ndup = nv_strndup("hello", 3, 0);
  EXPECT_STREQ(ndup, "hel");
  const char bytes[] = {'a', '\0', 'b'};
  auto *mdup = static_cast<char *>(nv_memdup(bytes, sizeof bytes, 0));
  EXPECT_EQ(std::memcmp(mdup, bytes, sizeof bytes), 0);
  for (void *p : {static_cast<void *>(dup), static_cast<void *>(ndup), static_cast<void *>(mdup)})
    nv_no_flags_free(p);
}

TEST(Heap, MultiMallocPlacesPartsOnRoundedOffsets) {
  char *a, *b, *c;
  auto *start = static_cast<char *>(nv_multi_malloc(
      NV_FLAG_ZEROFILL, &a, uint32_t{3}, &b, uint32_t{16}, &c, uint32_t{9}, nullptr));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(a, start);
  EXPECT_EQ(b - start, 8);
  EXPECT_EQ(c - start, 24);
  /* the block covers the last rounded part */
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], 0);
  nv_no_flags_free(start);
}

}  // namespace
