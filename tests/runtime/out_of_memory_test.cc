// The runtime's main paths with their 1st, 2nd, ... allocation failing:
// each run reports the failure through its own result and the thread's
// error number, keeps what it held before, and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"
#include "tests/common/alloc_fault.h"
#include "tests/runtime/message_capture.h"

namespace {

using nvtest::allocation_countdown;
using nvtest::allocation_failed;

// Each test gets its own MessageCapture, so failure reports from every run of a countdown are held
// there.
class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nv_init(), 0); }  // the error number lives in the thread record
  MessageCapture reports;  // reports of the failures stay out of the test's output
};

// One call into the heap wrappers, run by name under the allocation countdown.
struct HeapCase {
  const char *name;
  std::function<void *()> allocate;
};

// allocation_countdown runs its body again and again with the 1st, 2nd, ... allocation failing,
// and allocation_failed tells whether this run hit the failure; a null block must occur exactly
// then, with ENOMEM as the error number.
TEST_F(OutOfMemory, HeapWrappersReturnNullAndSetTheErrorNumber) {
  char *kept = nv_strdup("kept block", 0);
  ASSERT_NE(kept, nullptr);
  const HeapCase cases[] = {
      {"nv_malloc", [] { return nv_malloc(64, NV_FLAG_ZEROFILL); }},
      {"nv_memdup", [] { return nv_memdup("abc", 3, 0); }},
      {"nv_strdup", [] { return nv_strdup("abc", NV_FLAG_REPORT); }},
      {"nv_strndup", [] { return nv_strndup("abcdef", 3, 0); }},
      {"nv_multi_malloc", [] {
         void *a, *b;
         // The pointer and length pairs end with a null pointer; the cast makes the terminator a
         // pointer in the variable argument list.
         return nv_multi_malloc(0, &a, 10u, &b, 20u, static_cast<void *>(nullptr));
       }},
      {"nv_realloc of null", [] { return nv_realloc(nullptr, 32, NV_FLAG_ALLOW_NULL); }},
  };
  for (const HeapCase &c : cases) {
    SCOPED_TRACE(c.name);
    allocation_countdown([&] {
      void *block = c.allocate();
      EXPECT_EQ(block == nullptr, allocation_failed());
      if (block == nullptr) {
        EXPECT_EQ(nv_errno(), ENOMEM);
      }
      nv_no_flags_free(block);
    });
  }
  /* A failed growth follows the caller's rule for the old block. */
  const struct {
    nv_flags flags;
    bool old_block_back;
  } rules[] = {{0, false}, {NV_FLAG_KEEP_ON_ERROR, true}, {NV_FLAG_FREE_ON_ERROR, false}};
  for (const auto &rule : rules) {
    SCOPED_TRACE(rule.flags);
    char *block = nv_strdup("grow me", 0);
    ASSERT_NE(block, nullptr);
    // Makes the next allocation fail, so growing to 1 MiB fails; 0 turns the failure off again
    // before the checks.
    nvtest::fail_allocation(1);
    void *grown = nv_realloc(block, 1 << 20, rule.flags);
    nvtest::fail_allocation(0);
    EXPECT_EQ(grown, rule.old_block_back ? block : nullptr);
    if (rule.flags == 0) nv_no_flags_free(block);  // still the caller's
    nv_no_flags_free(grown);
  }
  EXPECT_STREQ(kept, "kept block");
  nv_no_flags_free(kept);
}

// Counts calls of the root's error callback within one run; reset at the start of each run.
int root_errors = 0;
void count_root_error() { ++root_errors; }

TEST_F(OutOfMemory, MemoryRootHandsOutNullAndCallsItsErrorCallback) {
  allocation_countdown([&] {
    root_errors = 0;
    mem_root root;
    init_alloc_root(&root, 256, 128);
    root.error_callback = count_root_error;
    int nulls = 0;
    for (int i = 0; i < 40; i++) {
      // Pieces grow by 9 bytes, from 24 up to 24 + 9 * 39 = 375 bytes, so later pieces are larger
      // than a 256-byte block.
      auto *piece = static_cast<char *>(alloc_root(&root, 24 + 9 * static_cast<size_t>(i)));
      if (piece == nullptr) {
        nulls++;
        continue;
      }
      std::memset(piece, 'p', 24);
    }
    char *copy = strdup_root(&root, "a text kept in the root");
    if (copy == nullptr) nulls++;
    const char *names[] = {"one", "two", nullptr};
    uint32_t lengths[] = {3, 3, 0};
    typelib lib{2, "numbers", names, lengths};
    typelib *lib_copy = copy_typelib(&root, &lib);
    // A failure inside init_alloc_root leaves no preallocated block, which explains a failed run
    // where every piece and the typelib copy still succeeded.
    if (allocation_failed()) {
      EXPECT_TRUE(nulls > 0 || lib_copy == nullptr || root.prealloc_block == nullptr);
    } else {
      EXPECT_EQ(nulls, 0);
      ASSERT_NE(lib_copy, nullptr);
      EXPECT_STREQ(lib_copy->names[1], "two");
      EXPECT_STREQ(copy, "a text kept in the root");
    }
    /* Only the one failed block is reported (a failed first block of
       init_alloc_root comes before the callback is set). */
    EXPECT_EQ(root_errors, nulls > 0 || lib_copy == nullptr ? 1 : 0);
    free_root(&root, 0);
  });
}

TEST_F(OutOfMemory, OneTimeMemoryFailsThePieceOnly) {
  allocation_countdown([&] {
    void *small = nv_once_alloc(40, NV_FLAG_REPORT);
    void *large = nv_once_alloc(3 * nv_once_extra, NV_FLAG_ZEROFILL);
    char *text = nv_once_strdup("once", 0);
    EXPECT_EQ(small == nullptr || large == nullptr || text == nullptr, allocation_failed());
    if (text != nullptr) {
      EXPECT_STREQ(text, "once");
    }
    /* One-time memory stays until the library ends. */
  });
}

// Inserts until the first failed insert, then sets index 200 to force one large growth; every
// element inserted before a failure must still read back in order.
TEST_F(OutOfMemory, DynamicArrayKeepsItsElements) {
  allocation_countdown([&] {
    dynamic_array array;
    if (init_dynamic_array(&array, sizeof(uint32_t), 2, 3)) {
      EXPECT_TRUE(allocation_failed());
      delete_dynamic(&array);
      return;
    }
    uint32_t inserted = 0;
    bool failed = false;
    for (uint32_t i = 0; i < 50 && !failed; i++) {
      failed = insert_dynamic(&array, &i);
      if (!failed) inserted++;
    }
    const uint32_t far = 77;
    if (!failed) failed = set_dynamic(&array, &far, 200);
    EXPECT_EQ(failed, allocation_failed());
    // At least, because a successful set_dynamic at index 200 raises the count past the inserted
    // elements.
    EXPECT_GE(array.count, inserted);
    for (uint32_t i = 0; i < inserted; i++) {
      uint32_t value;
      get_dynamic(&array, &value, i);
      ASSERT_EQ(value, i);
    }
    delete_dynamic(&array);
  });
}

TEST_F(OutOfMemory, DynamicStringKeepsItsText) {
  allocation_countdown([&] {
    dynamic_string str;
    if (init_dynamic_string(&str, "start", 4, 8)) {
      EXPECT_TRUE(allocation_failed());
      dynstr_free(&str);
      return;
    }
    std::string expected = "start";
    bool failed = false;
    for (int i = 0; i < 30 && !failed; i++) {
      const std::string piece = "piece" + std::to_string(i) + ";";
      failed = dynstr_append(&str, piece.c_str());
      if (!failed) expected += piece;
      // Checked after every append, so a failed append must leave the text exactly as before.
      EXPECT_EQ(std::string(str.text, str.length), expected);
    }
    if (!failed) failed = dynstr_append_os_quoted(&str, "it's", " quoted", nullptr);
    EXPECT_EQ(failed, allocation_failed());
    dynstr_free(&str);
  });
}

struct Record {
  char key[16];
};
// The key is the text in the record up to its terminating zero; the third argument is not used.
const uint8_t *record_key(const void *record, size_t *length, bool) {
  auto *r = static_cast<const Record *>(record);
  *length = std::strlen(r->key);
  return reinterpret_cast<const uint8_t *>(r->key);
}

TEST_F(OutOfMemory, HashTableKeepsEveryRecordItHolds) {
  // Static, so the records keep their keys across every run of the countdown; "k0" to "k99" fit in
  // 16 bytes.
  static Record records[100];
  for (int i = 0; i < 100; i++) std::snprintf(records[i].key, sizeof records[i].key, "k%d", i);
  allocation_countdown([&] {
    nv_hash hash;
    if (_nv_hash_init(&hash, 4, &nv_charset_latin1, 4, 0, 0, record_key, nullptr,
                      NV_HASH_UNIQUE)) {
      EXPECT_TRUE(allocation_failed());
      nv_hash_free(&hash);
      return;
    }
    int held = 0;
    for (Record &r : records) {
      // A failed insert must leave the record out of the table, so searching its key finds
      // nothing.
      if (nv_hash_insert(&hash, &r)) {
        EXPECT_TRUE(allocation_failed());
        EXPECT_EQ(nv_hash_search(&hash, reinterpret_cast<const uint8_t *>(r.key),
                                 std::strlen(r.key)),
                  nullptr);
        continue;
      }
      held++;
    }
    EXPECT_EQ(hash.record_count, static_cast<uint64_t>(held));
    // Every record held is reachable both by position and by key.
    for (int i = 0; i < held; i++) {
      const Record *found = static_cast<const Record *>(
          nv_hash_element(&hash, static_cast<uint64_t>(i)));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(nv_hash_search(&hash, reinterpret_cast<const uint8_t *>(found->key),
                               std::strlen(found->key)),
                found);
    }
    nv_hash_free(&hash);
  });
}

TEST_F(OutOfMemory, ThreadRecordThatCannotBeMadeIsRetried) {
  // A new thread has no thread record yet, so the first nv_thread_init must allocate one; after it
  // fails, nothing is stored and the next call makes the record.
  std::thread([] {
    nvtest::fail_allocation(1);
    EXPECT_EQ(nv_thread_init(), 1);
    nvtest::fail_allocation(0);
    EXPECT_EQ(_nv_thread_var(), nullptr);
    EXPECT_EQ(nv_thread_init(), 0);
    EXPECT_NE(_nv_thread_var(), nullptr);
    nv_thread_end();
  }).join();
}

int compare_ints(const void *a, const void *b) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}
struct Wide {
  int key;
  char pad[96];
};
int compare_wide(const void *a, const void *b) {
  return static_cast<const Wide *>(a)->key - static_cast<const Wide *>(b)->key;
}

// Small elements are sorted with an allocation set to fail, and none is attempted.
TEST_F(OutOfMemory, SortingSmallElementsNeedsNoMemory) {
  int values[] = {5, 3, 9, 1, 7, 2, 8};
  nvtest::fail_allocation(1);
  nv_qsort(values, std::size(values), sizeof values[0], compare_ints);
  EXPECT_FALSE(allocation_failed());
  nvtest::fail_allocation(0);
  EXPECT_TRUE(std::is_sorted(std::begin(values), std::end(values)));

  /* A large element's pivot comes from the heap; without it nothing moves. */
  allocation_countdown([&] {
    Wide wide[5] = {{4, {}}, {2, {}}, {5, {}}, {1, {}}, {3, {}}};
    nv_qsort(wide, 5, sizeof(Wide), compare_wide);
    const int expected[][5] = {{1, 2, 3, 4, 5}, {4, 2, 5, 1, 3}};
    // Row 0 is the sorted order, row 1 the original order, chosen by whether the pivot allocation
    // failed.
    for (int i = 0; i < 5; i++) EXPECT_EQ(wide[i].key, expected[allocation_failed()][i]);
  });
}

TEST_F(OutOfMemory, NumberAndPathRoutinesFailCleanly) {
  /* A capped exponent behind a very long mantissa is parsed from a copy. */
  const std::string tiny = "0." + std::string(20000, '0') + "1e20005";
  allocation_countdown([&] {
    // The parser reads up to end, which here is the end of the whole text.
    char *end = const_cast<char *>(tiny.data()) + tiny.size();
    int error = 0;
    // The value expected on success is 0.01 with error 0; on failure the error is ENOMEM and the
    // value 0.
    double value = nv_strtod(tiny.data(), &end, &error);
    if (allocation_failed()) {
      EXPECT_EQ(error, ENOMEM);
      EXPECT_EQ(value, 0.0);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_DOUBLE_EQ(value, 0.01);
    }
  });
  /* "~user" needs the password database; without its buffer the name is
     left as it is. */
  allocation_countdown([&] {
    char path[NV_PATH_SIZE];
    unpack_dirname(path, "~root/sub/");
    EXPECT_STREQ(path, allocation_failed() ? "~root/sub/" : "/root/sub/");
  });
  /* Compression falls back to the stored form, decompression fails. */
  const std::string plain(4000, 'z');
  allocation_countdown([&] {
    std::string packet = plain;
    size_t length = packet.size(), original = 0;
    // Returns true on failure; the packet is then left in its stored form, so original stays 0 and
    // length is unchanged.
    bool failed = nv_compress(reinterpret_cast<uint8_t *>(packet.data()), &length, &original);
    EXPECT_EQ(failed, allocation_failed());
    if (failed) {
      EXPECT_EQ(original, 0u);
      EXPECT_EQ(length, plain.size());
      return;
    }
    nvtest::fail_allocation(1);
    // After a successful compression, a decompression whose allocation fails reports failure by
    // returning true.
    EXPECT_TRUE(nv_uncompress(reinterpret_cast<uint8_t *>(packet.data()), length, &original,
                              packet.size()));
    nvtest::fail_allocation(0);
  });
}

}  // namespace
