// The memory of stored results against a scripted peer: a connection keeps
// the blocks of a freed result for its next one, never more than its
// largest result took nor more than 64 MiB, lets them go when asked and
// when its transport ends, and a result that outlives the keep still reads
// and frees its rows.
#include <optional>
#include <set>

#include "tests/client/result_peer.h"
#include "tests/common/alloc_fault.h"

namespace {

using peer::Column;
using peer::Row;
using peer::Scripted;

const std::vector<Column> one = {{"value"}};

/* A scripted connection whose transport ends before its script is waited
   for, so that a test that stops early leaves no peer waiting for its
   next query. */
struct Connection : Scripted {
  ~Connection() { end_server(&h); }
};

/* `count` rows of one text of `width` bytes, each row its own. */
std::vector<Row> rows_of(size_t count, size_t width) {
  std::vector<Row> rows;
  for (size_t i = 0; i < count; i++) {
    std::string value = std::to_string(i) + ":";
    value.resize(width, static_cast<char>('a' + i % 26));
    rows.push_back({value});
  }
  return rows;
}

std::vector<Row> read_all(NorvikResult *r) {
  std::vector<Row> out;
  while (NorvikRow row = norvik_fetch_row(r)) {
    const uint64_t *length = norvik_fetch_lengths(r);
    out.push_back({std::string(row[0], length[0])});
  }
  return out;
}

std::set<const root_block *> blocks_of(const NorvikResult *r) {
  std::set<const root_block *> blocks;
  for (const root_block *list : {r->data->alloc.free_blocks, r->data->alloc.used_blocks})
    for (; list != nullptr; list = list->next) blocks.insert(list);
  return blocks;
}

uint64_t bytes_of(const std::set<const root_block *> &blocks) {
  uint64_t bytes = 0;
  for (const root_block *block : blocks) bytes += block->size;
  return bytes;
}

NorvikResult *store(Connection &s) {
  if (norvik_query(&s.h, "select value") != 0) return nullptr;
  return norvik_store_result(&s.h);
}

TEST(StoredRowBlocks, TheNextResultIsWrittenIntoTheBlocksOfTheLast) {
  Connection s;
  const auto large = rows_of(400, 1000), small = rows_of(150, 1000);
  s.serve({{1, peer::result(one, large)}, {1, peer::result(one, small)}});
  NorvikResult *r = store(s);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  const auto first = blocks_of(r);
  EXPECT_GT(first.size(), 3u);  // the blocks grow as the result does
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), 0u);
  EXPECT_EQ(read_all(r), large);
  norvik_free_result(r);
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), bytes_of(first));

  r = store(s);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  const auto second = blocks_of(r);
  for (const root_block *block : second) EXPECT_EQ(first.count(block), 1u);
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), bytes_of(first) - bytes_of(second));
  EXPECT_EQ(read_all(r), small);
  norvik_free_result(r);
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), bytes_of(first));
}

TEST(StoredRowBlocks, KeepsNoMoreThanTheLargestResultTook) {
  Connection s;
  const auto rows = rows_of(400, 1000);
  s.serve({{1, peer::result(one, rows)}, {1, peer::result(one, rows)}, {1, peer::result(one, rows)}});
  NorvikResult *a = store(s);
  ASSERT_NE(a, nullptr) << norvik_error(&s.h);
  uint64_t largest = bytes_of(blocks_of(a));
  norvik_free_result(a);
  // Two results held at once take the keep and more; freed, they leave
  // no more than one result's worth.
  NorvikResult *b = store(s);
  NorvikResult *c = store(s);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr) << norvik_error(&s.h);
  largest = std::max({largest, bytes_of(blocks_of(b)), bytes_of(blocks_of(c))});
  norvik_free_result(b);
  norvik_free_result(c);
  EXPECT_GT(norvik_row_blocks_kept(&s.h), 0u);
  EXPECT_LE(norvik_row_blocks_kept(&s.h), largest);
}

TEST(StoredRowBlocks, KeepsAtMost64MiB) {
  Connection s;
  const auto rows = rows_of(1100, 64 * 1024);  // 68.75 MiB of values
  s.serve({{1, peer::result(one, rows)}});
  NorvikResult *r = store(s);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  EXPECT_GT(bytes_of(blocks_of(r)), uint64_t{64} << 20);
  norvik_free_result(r);
  EXPECT_GT(norvik_row_blocks_kept(&s.h), uint64_t{60} << 20);
  EXPECT_LE(norvik_row_blocks_kept(&s.h), uint64_t{64} << 20);
}

TEST(StoredRowBlocks, TheKeepGoesWhenAskedAndWithTheTransportWhileResultsLive) {
  Connection s;
  const auto rows = rows_of(200, 1000);
  s.serve({{1, peer::result(one, rows)}, {1, peer::result(one, rows)}});
  NorvikResult *r = store(s);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  norvik_free_result(r);
  ASSERT_GT(norvik_row_blocks_kept(&s.h), 0u);
  norvik_release_row_blocks(&s.h);
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), 0u);

  // The next result keeps its blocks again, and outlives the keep when
  // the transport ends: its rows stay readable and go to the heap.
  r = store(s);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  end_server(&s.h);
  EXPECT_EQ(s.h.row_blocks, nullptr);
  EXPECT_EQ(read_all(r), rows);
  norvik_free_result(r);
  EXPECT_EQ(norvik_row_blocks_kept(&s.h), 0u);
}

TEST(StoredRowBlocks, OutOfMemoryFailsTheResultAndLosesNoBlock) {
  const auto rows = rows_of(120, 1000);
  nvtest::allocation_countdown([&] {
    std::optional<Connection> s;
    {
      nvtest::AllocationFaultPause pause;
      s.emplace();
      s->serve({{1, peer::result(one, rows)}, {1, peer::result(one, rows)}});
    }
    for (int i = 0; i < 2; i++) {
      NorvikResult *r = store(*s);
      nvtest::AllocationFaultPause pause;
      if (r == nullptr) {
        EXPECT_TRUE(nvtest::allocation_failed());
        EXPECT_NE(norvik_errno(&s->h), 0u);
        return;
      }
      EXPECT_EQ(read_all(r), rows);
      norvik_free_result(r);
    }
  });
}

}  // namespace
