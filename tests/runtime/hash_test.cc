// The hash table: its mask following the record count, consistency through
// random changes, unique and duplicate keys, an empty table, a delete of a
// stranger, search lengths, keys hashed and compared through a collation, an
// update that moves a record to its new key, and walks, replacement and
// release.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"
#include "tests/common/test_util.h"

namespace {

/* Fixed-size keys at the start of the record. */
struct item {
  // The key sits at offset 0; the table finds it through offsetof(item, key).
  uint32_t key;
  int id;
};

const uint8_t *bytes(const void *p) { return static_cast<const uint8_t *>(p); }

// Copies at most 4 bytes into a zeroed value, so a shorter key is never read past its length.
uint32_t read_u32(const uint8_t *key, size_t length) {
  uint32_t v = 0;
  std::memcpy(&v, key, length < 4 ? length : 4);
  return v;
}

/* Collations with chosen hash functions, to steer records into buckets. */
void identity_hash(const charset_info *, const uint8_t *key, size_t length, uint64_t *nr1,
                   uint64_t *) {
  *nr1 = read_u32(key, length);
}
// Every key gets one of three hash values, from its first byte mod 3, so records pile into long
// shared chains; an empty key hashes to 0.
void three_hashes(const charset_info *, const uint8_t *key, size_t length, uint64_t *nr1,
                  uint64_t *) {
  *nr1 = length ? key[0] % 3 : 0;
}
// Any call into the trap collation records a test failure, which proves the code path never
// reached it.
void trap_hash(const charset_info *, const uint8_t *, size_t, uint64_t *, uint64_t *) {
  ADD_FAILURE() << "collation hashed a key";
}
int trap_strnncoll(const charset_info *, const uint8_t *, size_t, const uint8_t *, size_t,
                   bool) {
  ADD_FAILURE() << "collation compared a key";
  return 1;
}

struct test_collation {
  collation_handler coll;
  charset_info cs;
  explicit test_collation(decltype(collation_handler::hash_sort) hash_sort,
                          decltype(collation_handler::strnncoll) strnncoll = nullptr)
      : coll(*nv_charset_bin.coll), cs(nv_charset_bin) {
    coll.hash_sort = hash_sort;
    if (strnncoll) coll.strnncoll = strnncoll;
    cs.coll = &coll;
  }
};

test_collation identity_cs(identity_hash);
test_collation colliding_cs(three_hashes);

// The records handed to the table's free function, in order; each table's constructor empties it.
std::vector<void *> freed;
void note_free(void *record) { freed.push_back(record); }

struct table {
  nv_hash h;
  table(const charset_info *cs, uint32_t flags, nv_hash_get_key get_key = nullptr,
        size_t key_length = sizeof(uint32_t)) {
    freed.clear();
    // The table starts with no preset size, keys are found at offsetof(item, key) unless get_key
    // is given, note_free receives released records, and false means success.
    EXPECT_FALSE(_nv_hash_init(&h, 0, cs, 0, offsetof(item, key), key_length, get_key,
                               note_free, flags));
  }
  ~table() { nv_hash_free(&h); }
};

void *find(const nv_hash &h, uint32_t key) {
  return nv_hash_search(&h, bytes(&key), sizeof key);
}

/* Checks the table's shape against an independent reading of its rules and
   returns the records found through the slots. */
std::multiset<void *> check_table(const nv_hash &h) {
  std::multiset<void *> seen;
  // The table must keep exactly one slot per record.
  const uint64_t n = h.record_count;
  EXPECT_EQ(h.slots.count, n);
  if (n == 0) {
    EXPECT_EQ(h.mask_size, 1u);
    return seen;
  }
  // mask_size is a power of two, with n < mask_size <= 2n.
  EXPECT_EQ(h.mask_size & (h.mask_size - 1), 0u);
  EXPECT_LT(n, h.mask_size);
  EXPECT_GE(n, h.mask_size / 2);

  auto *slots = reinterpret_cast<const nv_hash_slot *>(h.slots.buffer);
  auto bucket = [&](void *record) {
    size_t length;
    const uint8_t *key;
    if (h.get_key) {
      key = h.get_key(record, &length, false);
    } else {
      key = bytes(record) + h.key_offset;
      length = h.key_length;
    }
    // The expected bucket is computed from these starting values, so the test expects the table to
    // seed its hash the same way.
    uint64_t nr1 = 1, nr2 = 4;
    h.charset->coll->hash_sort(h.charset, key, length, &nr1, &nr2);
    // For example, with n = 5 and mask_size 8, a hash of 6 gives 6 & 7 = 6, which is not below 5.
    // It therefore folds to 6 & 3 = 2, so every bucket index stays below n.
    uint64_t b = static_cast<uint32_t>(nr1) & (h.mask_size - 1);
    return b < n ? b : static_cast<uint32_t>(nr1) & (h.mask_size / 2 - 1);
  };
  uint64_t chained = 0;
  for (uint64_t i = 0; i < n; i++) {
    seen.insert(nv_hash_element(&h, i));
    // A slot counts as the head of chain i only when its own record hashes to i.
    if (bucket(slots[i].record) != i) continue;  // slot lent to another chain
    uint64_t steps = 0;
    for (uint32_t s = static_cast<uint32_t>(i); s != NV_HASH_NO_SLOT; s = slots[s].next) {
      EXPECT_LT(s, n);
      EXPECT_LE(++steps, n) << "chain " << i << " loops";
      // Stopping here keeps a bad index or a looping chain from walking outside the slots.
      if (s >= n || steps > n) return seen;
      EXPECT_EQ(bucket(slots[s].record), i) << "record in the wrong chain";
      chained++;
    }
  }
  EXPECT_EQ(chained, n) << "every slot lies in exactly one chain";
  EXPECT_EQ(nv_hash_element(&h, n), nullptr);
  return seen;
}

TEST(HashTable, MaskSizeDoublesAndHalvesWithTheRecordCount) {
  // With n records, mask_size is the smallest power of two above n: 1 record gives 2, 3 give 4, 4
  // give 8, 8 give 16. Deleting in reverse walks the same values back down to 1.
  const uint64_t after_insert[] = {2, 4, 4, 8, 8, 8, 8, 16, 16};
  item items[9];
  table t(&nv_charset_bin, 0);
  EXPECT_EQ(t.h.mask_size, 1u);
  for (int i = 0; i < 9; i++) {
    items[i] = {static_cast<uint32_t>(i * 7919), i};
    ASSERT_FALSE(nv_hash_insert(&t.h, &items[i]));
    EXPECT_EQ(t.h.mask_size, after_insert[i]) << "after insert " << i + 1;
  }
  for (int i = 8; i >= 0; i--) {
    ASSERT_FALSE(nv_hash_delete(&t.h, &items[i]));
    EXPECT_EQ(t.h.mask_size, i ? after_insert[i - 1] : 1u) << "after delete down to " << i;
  }
}

/* Random inserts, deletes and key updates against a model, checking the
   chains after every step, under hashes that spread, that collide in long
   chains, and that follow the key. */
TEST(HashTable, StaysConsistentThroughRandomChanges) {
  const struct {
    const char *name;
    const charset_info *cs;
    uint32_t flags;
  } cases[] = {
      {"binary", &nv_charset_bin, 0},
      {"binary unique", &nv_charset_bin, NV_HASH_UNIQUE},
      {"three hash values", &colliding_cs.cs, 0},
      {"key as hash", &identity_cs.cs, 0},
      {"key as hash unique", &identity_cs.cs, NV_HASH_UNIQUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool unique = c.flags & NV_HASH_UNIQUE;
    constexpr int pool = 48;
    item items[pool];
    for (int i = 0; i < pool; i++) items[i] = {0, i};
    std::set<item *> in_table;
    std::map<uint32_t, int> key_count;
    // A fixed linear congruential generator, so every run makes the same 1500 steps.
    uint32_t rnd = 12345;
    auto next = [&](uint32_t range) {
      rnd = rnd * 1103515245u + 12345u;
      return (rnd >> 8) % range;
    };
    table t(c.cs, c.flags);
    for (int step = 0; step < 1500 && !testing::Test::HasFailure(); step++) {
      item *r = &items[next(pool)];
      uint32_t op = next(10);
      if (!in_table.count(r)) {
        // In non-unique tables the narrow key range of 24 makes equal keys common.
        r->key = next(unique ? 200 : 24);
        bool duplicate = unique && key_count[r->key] > 0;
        // Insert returns true only for a duplicate key in a unique table, and it then leaves the
        // table unchanged.
        ASSERT_EQ(nv_hash_insert(&t.h, r), duplicate);
        if (!duplicate) {
          in_table.insert(r);
          key_count[r->key]++;
        }
      } else if (op < 5) {
        ASSERT_FALSE(nv_hash_delete(&t.h, r));
        in_table.erase(r);
        key_count[r->key]--;
        // A successful delete hands the record to the free function.
        ASSERT_EQ(freed.back(), r);
      } else {
        uint32_t old_key = r->key;
        r->key = next(unique ? 200 : 24);
        bool duplicate = unique && r->key != old_key && key_count[r->key] > 0;
        // Length 0 means the table's key_length. A refused update leaves the record under its old
        // key, so the test restores the field to match.
        ASSERT_EQ(nv_hash_update(&t.h, r, bytes(&old_key), 0), duplicate);
        if (duplicate) {
          r->key = old_key;
        } else {
          key_count[old_key]--;
          key_count[r->key]++;
        }
      }
      std::multiset<void *> seen = check_table(t.h);
      ASSERT_EQ(seen, std::multiset<void *>(in_table.begin(), in_table.end()));
      for (item *x : in_table) {
        uint32_t state;
        int found = 0;
        bool self = false;
        for (void *f = nv_hash_first(&t.h, bytes(&x->key), 0, &state); f;
             f = nv_hash_next(&t.h, bytes(&x->key), 0, &state)) {
          EXPECT_EQ(static_cast<item *>(f)->key, x->key);
          found++;
          self |= f == x;
        }
        // Once the walk over a key is done, the state holds NV_HASH_NO_SLOT.
        EXPECT_EQ(state, NV_HASH_NO_SLOT);
        ASSERT_TRUE(self) << "record " << x->id << " not found by its key";
        ASSERT_EQ(found, key_count[x->key]);
      }
    }
  }
}

TEST(HashTable, UniqueTablesRefuseDuplicatesOthersKeepBoth) {
  for (uint32_t flags : {0u, NV_HASH_UNIQUE}) {
    item a{42, 1}, b{42, 2};
    table t(&nv_charset_bin, flags);
    ASSERT_FALSE(nv_hash_insert(&t.h, &a));
    EXPECT_EQ(nv_hash_insert(&t.h, &b), flags == NV_HASH_UNIQUE);
    uint32_t key = 42, state;
    std::set<void *> found;
    for (void *f = nv_hash_first(&t.h, bytes(&key), 0, &state); f;
         f = nv_hash_next(&t.h, bytes(&key), 0, &state))
      found.insert(f);
    if (flags) {
      EXPECT_EQ(t.h.record_count, 1u);
      EXPECT_EQ(found, std::set<void *>({&a}));
    } else {
      EXPECT_EQ(t.h.record_count, 2u);
      EXPECT_EQ(found, std::set<void *>({&a, &b}));
    }
    // Calling next again after the walk has ended still returns nullptr.
    EXPECT_EQ(nv_hash_next(&t.h, bytes(&key), 0, &state), nullptr);
  }
}

TEST(HashTable, EmptyTableAnswersWithoutTheCollation) {
  test_collation trap(trap_hash, trap_strnncoll);
  item a{1, 1};
  table t(&trap.cs, 0);
  uint32_t key = 1, state = 0;
  // An empty table returns at once, so the trap collation is never called.
  EXPECT_EQ(nv_hash_search(&t.h, bytes(&key), 0), nullptr);
  EXPECT_EQ(nv_hash_first(&t.h, bytes(&key), 0, &state), nullptr);
  EXPECT_EQ(state, NV_HASH_NO_SLOT);
  // Deleting from an empty table returns true, which is failure, and frees nothing.
  EXPECT_TRUE(nv_hash_delete(&t.h, &a));
  EXPECT_TRUE(freed.empty());
}

TEST(HashTable, DeletingAStrangerFailsAndFreesNothing) {
  item in[5], stranger{2, 99};
  table t(&colliding_cs.cs, 0);
  for (int i = 0; i < 5; i++) {
    in[i] = {static_cast<uint32_t>(i), i};
    ASSERT_FALSE(nv_hash_insert(&t.h, &in[i]));
  }
  // The stranger has in[2]'s key and hash, so it lands in the same chain. The delete still fails,
  // because it matches the record itself, not its key.
  EXPECT_TRUE(nv_hash_delete(&t.h, &stranger));  // same key as in[2], other record
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(t.h.record_count, 5u);
  EXPECT_EQ(find(t.h, 2), &in[2]);
}

/* Variable-length keys through get_key: the search length picks the key. */
struct named {
  nvtest::ExactBuffer key;
  explicit named(const char *text) : key(text) {}
};
// The key's length comes from each record, which lets keys of different lengths share a table.
const uint8_t *named_key(const void *record, size_t *length, bool) {
  auto *n = static_cast<const named *>(record);
  *length = n->key.size();
  return n->key.data();
}

TEST(HashTable, SearchLengthMustEqualTheStoredKeyLength) {
  named ab("ab"), abc("abc"), abcd("abcd");
  // All three share one hash value, so they share a chain.
  table t(&colliding_cs.cs, 0, named_key, 2);
  for (named *n : {&abc, &abcd, &ab}) ASSERT_FALSE(nv_hash_insert(&t.h, n));
  const struct {
    const char *key;
    size_t length;
    const named *expected;
  } cases[] = {
      {"ab", 2, &ab},
      {"abc", 3, &abc},
      {"abcd", 4, &abcd},
      {"ab", 0, &ab},  // 0 is the table's key_length (2)
      {"ax", 0, nullptr},  // compared with every key in the chain, none longer than 2
      {"abcde", 5, nullptr},
      {"a", 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    // Exact-size copy: a compare past the search length would overrun it.
    size_t size = c.length ? c.length : t.h.key_length;
    nvtest::ExactBuffer key(std::string_view(c.key, size));
    EXPECT_EQ(nv_hash_search(&t.h, key.data(), c.length), c.expected);
  }
}

TEST(HashTable, KeysHashAndCompareThroughTheCollation) {
  named upper("Alpha"), lower("alpha");
  const struct {
    const charset_info *cs;
    bool case_insensitive;
  } cases[] = {{&nv_charset_latin1, true}, {&nv_charset_bin, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cs->name);
    // key_length 0 here, so every length comes from named_key. latin1 compares without case, so
    // "ALPHA" finds "Alpha" and the unique table refuses "alpha".
    table t(c.cs, NV_HASH_UNIQUE, named_key, 0);
    ASSERT_FALSE(nv_hash_insert(&t.h, &upper));
    EXPECT_EQ(nv_hash_search(&t.h, bytes("ALPHA"), 5), c.case_insensitive ? &upper : nullptr);
    EXPECT_EQ(nv_hash_insert(&t.h, &lower), c.case_insensitive);
    check_table(t.h);
  }
}

TEST(HashTable, UpdateMovesTheRecordToItsNewKey) {
  item items[6];
  // The identity hash puts keys 0..5 into buckets 0..5; with 6 records mask_size is 8.
  table t(&identity_cs.cs, NV_HASH_UNIQUE);
  for (int i = 0; i < 6; i++) {
    items[i] = {static_cast<uint32_t>(i), i};
    ASSERT_FALSE(nv_hash_insert(&t.h, &items[i]));
  }
  uint32_t old_key = 1;
  items[1].key = 12;
  // Key 12 gives 12 & 7 = 4, which is below 6, so the record moves from bucket 1 into bucket 4.
  ASSERT_FALSE(nv_hash_update(&t.h, &items[1], bytes(&old_key), sizeof old_key));
  EXPECT_EQ(find(t.h, 12), &items[1]);
  EXPECT_EQ(find(t.h, 1), nullptr);
  check_table(t.h);

  // A new key taken by another record is refused before anything moves.
  old_key = 12;
  items[1].key = 3;
  // Key 3 belongs to items[3], so the unique table refuses the update and the record stays under
  // 12.
  EXPECT_TRUE(nv_hash_update(&t.h, &items[1], bytes(&old_key), 0));
  items[1].key = 12;
  EXPECT_EQ(find(t.h, 12), &items[1]);

  // Claimed old key in another bucket than the record's: not found there.
  old_key = 2;
  items[1].key = 13;
  // Key 2 leads to bucket 2, but the record sits in bucket 4, so the old key is not found there
  // and the update returns true.
  EXPECT_TRUE(nv_hash_update(&t.h, &items[1], bytes(&old_key), 0));
  items[1].key = 12;
  check_table(t.h);
  EXPECT_TRUE(freed.empty());
}

// Returns nonzero on reaching the argument record; nv_hash_iterate returns true when its callback
// stops the walk.
int stop_at(void *record, void *argument) { return record == argument; }

TEST(HashTable, WalksReplacementAndRelease) {
  item items[5], replacement{3, 30};
  auto t = std::make_unique<table>(&nv_charset_bin, 0);
  nv_hash &h = t->h;
  for (int i = 0; i < 5; i++) {
    items[i] = {static_cast<uint32_t>(i), i};
    ASSERT_FALSE(nv_hash_insert(&h, &items[i]));
  }
  EXPECT_TRUE(nv_hash_iterate(&h, stop_at, &items[4]));
  EXPECT_FALSE(nv_hash_iterate(&h, stop_at, &replacement));

  uint32_t key = 3, state;
  ASSERT_EQ(nv_hash_first(&h, bytes(&key), 0, &state), &items[3]);
  // Puts the new record into the slot that nv_hash_first left in state; a state of NV_HASH_NO_SLOT
  // changes nothing.
  nv_hash_replace(&h, state, &replacement);
  EXPECT_EQ(find(h, 3), &replacement);
  nv_hash_replace(&h, NV_HASH_NO_SLOT, &items[3]);
  EXPECT_EQ(find(h, 3), &replacement);

  // Reset hands each of the 5 records to the free function, including the replacement rather than
  // items[3], and returns mask_size to 1. The table can then take inserts again.
  nv_hash_reset(&h);
  EXPECT_EQ(freed.size(), 5u);
  EXPECT_EQ(h.record_count, 0u);
  EXPECT_EQ(h.mask_size, 1u);
  EXPECT_EQ(find(h, 0), nullptr);
  ASSERT_FALSE(nv_hash_insert(&h, &items[0]));
  ASSERT_FALSE(nv_hash_insert(&h, &items[1]));
  check_table(h);

  freed.clear();
  // Freeing releases only the two records now stored and leaves free_record null. That is why the
  // destructor's second free adds nothing to freed.
  nv_hash_free(&h);
  EXPECT_EQ(std::multiset<void *>(freed.begin(), freed.end()),
            std::multiset<void *>({&items[0], &items[1]}));
  EXPECT_EQ(h.free_record, nullptr);
  t.reset();  // frees again: must be harmless
  EXPECT_EQ(freed.size(), 2u);
}

}  // namespace
