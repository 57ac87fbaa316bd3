/*
  hash - nv_hash, the linear hash table of record pointers.

  The table grows and shrinks one bucket at a time: an insert splits the
  one bucket whose turn it is, a delete merges one back, so no call ever
  rehashes the whole table and a caller can walk every record by slot
  index.  Keys are hashed and compared through the table's collation.
  Callers hold their own locks; the table has none.
*/
#include <type_traits>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"

static_assert(std::is_standard_layout_v<nv_hash>);
static_assert(std::is_standard_layout_v<nv_hash_slot>);

namespace {

constexpr uint32_t NO_SLOT = NV_HASH_NO_SLOT;

/* Relinking state of a bucket split: which halves have been seen and
   whether their tail slot already links correctly. */
constexpr unsigned LOW_FOUND = 1;
constexpr unsigned LOW_IN_PLACE = 2;
constexpr unsigned HIGH_FOUND = 4;
constexpr unsigned HIGH_IN_PLACE = 8;

nv_hash_slot *slot_at(const nv_hash *hash, uint32_t index) {
  return reinterpret_cast<nv_hash_slot *>(hash->slots.buffer) + index;
}

uint32_t index_of(const nv_hash *hash, const nv_hash_slot *slot) {
  return static_cast<uint32_t>(slot - slot_at(hash, 0));
}

const uint8_t *record_key(const nv_hash *hash, const void *record, size_t *length,
                          bool first) {
  if (hash->get_key) return hash->get_key(record, length, first);
  *length = hash->key_length;
  return static_cast<const uint8_t *>(record) + hash->key_offset;
}

uint32_t hash_of(const nv_hash *hash, const uint8_t *key, size_t length) {
  uint64_t nr1 = 1, nr2 = 4;
  hash->charset->coll->hash_sort(hash->charset, key, length, &nr1, &nr2);
  return static_cast<uint32_t>(nr1);
}

uint32_t record_hash(const nv_hash *hash, const void *record) {
  size_t length;
  const uint8_t *key = record_key(hash, record, &length, false);
  return hash_of(hash, key, length);
}

/* Buckets at or past the record count have not been split off yet; their
   records still live in the lower half. */
uint32_t bucket_of(uint32_t hash_value, uint64_t mask_size, uint64_t records) {
  uint64_t bucket = hash_value & (mask_size - 1);
  if (bucket < records) return static_cast<uint32_t>(bucket);
  return static_cast<uint32_t>(hash_value & ((mask_size >> 1) - 1));
}

uint32_t record_bucket(const nv_hash *hash, const void *record, uint64_t mask_size,
                       uint64_t records) {
  return bucket_of(record_hash(hash, record), mask_size, records);
}

/* In the chain from start, the link that points to from now points to to. */
void relink(const nv_hash *hash, uint32_t start, uint32_t from, uint32_t to) {
  nv_hash_slot *slot = slot_at(hash, start);
  while (slot->next != from) slot = slot_at(hash, slot->next);
  slot->next = to;
}

size_t search_length(const nv_hash *hash, size_t length) {
  return length ? length : hash->key_length;
}

/* A stored key matches only a search key of its own length, so the
   comparison never reads more of the caller's key than was hashed. */
bool key_matches(const nv_hash *hash, const void *record, const uint8_t *key,
                 size_t length) {
  size_t stored_length;
  const uint8_t *stored = record_key(hash, record, &stored_length, false);
  return stored_length == length &&
         hash->charset->coll->strnncoll(hash->charset, stored, stored_length, key,
                                         stored_length, false) == 0;
}

/* Walks on from slot index (inclusive); the head check belongs to the
   caller. */
void *walk_chain(const nv_hash *hash, uint32_t index, const uint8_t *key, size_t length,
                 uint32_t *state) {
  while (index != NO_SLOT) {
    const nv_hash_slot *slot = slot_at(hash, index);
    if (key_matches(hash, slot->record, key, length)) {
      *state = index;
      return slot->record;
    }
    index = slot->next;
  }
  *state = NO_SLOT;
  return nullptr;
}

/* Takes the slot that holds record out of its chain.  The result is the
   slot left free: the record's own, or its successor's when the successor
   moved up to keep the chain head in its bucket slot.  NO_SLOT when the
   record is not in the chain of bucket. */
uint32_t unlink_record(nv_hash *hash, uint32_t bucket, const void *record) {
  nv_hash_slot *previous = nullptr;
  uint32_t index = bucket;
  nv_hash_slot *slot = slot_at(hash, index);
  while (slot->record != record) {
    if (slot->next == NO_SLOT) return NO_SLOT;
    previous = slot;
    index = slot->next;
    slot = slot_at(hash, index);
  }
  if (previous) {
    previous->next = slot->next;
    return index;
  }
  if (slot->next == NO_SLOT) return index;
  uint32_t successor = slot->next;
  *slot = *slot_at(hash, successor);
  return successor;
}

/* Sorts the chain of bucket `first` into the records that stay (hash bit
   `half` clear) and those that move to bucket first + half, using the
   new slot *empty and leaving *empty at the one slot still free. */
void split_bucket(nv_hash *hash, uint32_t first, uint64_t half, nv_hash_slot **empty) {
  const uint64_t mask_size = hash->mask_size;
  const uint64_t records = hash->record_count;
  nv_hash_slot *low_tail = nullptr, *high_tail = nullptr;
  void *low_pending = nullptr, *high_pending = nullptr;
  unsigned state = 0;

  uint32_t index = first;
  nv_hash_slot *slot = slot_at(hash, index);
  /* A head slot lent to another chain means the bucket is empty. */
  if (record_bucket(hash, slot->record, mask_size, records) != first) return;
  for (;;) {
    uint32_t hash_value = record_hash(hash, slot->record);
    if (!(hash_value & half)) {
      if (!(state & LOW_FOUND)) {
        if (state & HIGH_FOUND) {
          low_tail = *empty;
          low_pending = slot->record;
          *empty = slot;
          state = LOW_FOUND | HIGH_FOUND;
        } else {
          low_tail = slot;
          low_pending = slot->record;
          state = LOW_FOUND | LOW_IN_PLACE;
        }
      } else {
        if (!(state & LOW_IN_PLACE)) {
          low_tail->record = low_pending;
          low_tail->next = index;
          state = (state & HIGH_FOUND) | LOW_FOUND | LOW_IN_PLACE;
        }
        low_tail = slot;
        low_pending = slot->record;
      }
    } else {
      if (!(state & HIGH_FOUND)) {
        high_tail = *empty;
        high_pending = slot->record;
        *empty = slot;
        state = (state & LOW_FOUND) | HIGH_FOUND;
      } else {
        if (!(state & HIGH_IN_PLACE)) {
          high_tail->record = high_pending;
          high_tail->next = index;
          state = (state & LOW_FOUND) | HIGH_FOUND | HIGH_IN_PLACE;
        }
        high_tail = slot;
        high_pending = slot->record;
      }
    }
    index = slot->next;
    if (index == NO_SLOT) break;
    slot = slot_at(hash, index);
  }
  if ((state & (LOW_FOUND | LOW_IN_PLACE)) == LOW_FOUND) {
    low_tail->record = low_pending;
    low_tail->next = NO_SLOT;
  }
  if ((state & (HIGH_FOUND | HIGH_IN_PLACE)) == HIGH_FOUND) {
    high_tail->record = high_pending;
    high_tail->next = NO_SLOT;
  }
}

}  // namespace

bool _nv_hash_init(nv_hash *hash, uint32_t growth_step, const charset_info *charset,
                   uint32_t initial_size, size_t key_offset, size_t key_length,
                   nv_hash_get_key get_key, nv_hash_free_record free_record,
                   uint32_t flags) {
  hash->record_count = 0;
  /* Left null on failure, so that nv_hash_free of a failed table is safe. */
  hash->free_record = nullptr;
  if (init_dynamic_array(&hash->slots, sizeof(nv_hash_slot), initial_size, growth_step)) {
    hash->mask_size = 1;
    return true;
  }
  hash->key_offset = key_offset;
  hash->key_length = key_length;
  hash->mask_size = 1;
  hash->get_key = get_key;
  hash->free_record = free_record;
  hash->flags = flags;
  hash->charset = charset;
  return false;
}

void *nv_hash_first(const nv_hash *hash, const uint8_t *key, size_t length,
                    uint32_t *state) {
  *state = NO_SLOT;
  if (!hash->record_count) return nullptr;
  length = search_length(hash, length);
  uint32_t bucket = bucket_of(hash_of(hash, key, length), hash->mask_size,
                              hash->record_count);
  const nv_hash_slot *head = slot_at(hash, bucket);
  if (record_bucket(hash, head->record, hash->mask_size, hash->record_count) != bucket)
    return nullptr;
  return walk_chain(hash, bucket, key, length, state);
}

void *nv_hash_next(const nv_hash *hash, const uint8_t *key, size_t length,
                   uint32_t *state) {
  if (*state == NO_SLOT || *state >= hash->record_count) {
    *state = NO_SLOT;
    return nullptr;
  }
  return walk_chain(hash, slot_at(hash, *state)->next, key, search_length(hash, length),
                    state);
}

void *nv_hash_search(const nv_hash *hash, const uint8_t *key, size_t length) {
  uint32_t state;
  return nv_hash_first(hash, key, length, &state);
}

bool nv_hash_insert(nv_hash *hash, void *record) {
  if (hash->flags & NV_HASH_UNIQUE) {
    size_t length;
    const uint8_t *key = record_key(hash, record, &length, true);
    if (nv_hash_search(hash, key, length)) return true;
  }
  if (!alloc_dynamic(&hash->slots)) return true;
  /* The array may have moved: take slot pointers only from here on. */
  nv_hash_slot *empty = slot_at(hash, static_cast<uint32_t>(hash->record_count));

  uint64_t half = hash->mask_size >> 1;
  if (half) {
    split_bucket(hash, static_cast<uint32_t>(hash->record_count - half), half, &empty);
  }

  const uint64_t records = hash->record_count + 1;
  uint32_t bucket = bucket_of(record_hash(hash, record), hash->mask_size, records);
  nv_hash_slot *home = slot_at(hash, bucket);
  if (home == empty) {
    home->record = record;
    home->next = NO_SLOT;
  } else {
    /* The bucket slot is taken: its occupant moves to the free slot. */
    *empty = *home;
    uint32_t occupant_bucket = record_bucket(hash, empty->record, hash->mask_size, records);
    home->record = record;
    if (occupant_bucket == bucket) {
      home->next = index_of(hash, empty);
    } else {
      home->next = NO_SLOT;
      relink(hash, occupant_bucket, bucket, index_of(hash, empty));
    }
  }
  if (++hash->record_count == hash->mask_size) hash->mask_size <<= 1;
  return false;
}

bool nv_hash_delete(nv_hash *hash, void *record) {
  if (!hash->record_count) return true;
  const uint64_t old_mask = hash->mask_size;
  uint32_t bucket = record_bucket(hash, record, old_mask, hash->record_count);
  uint32_t hole = unlink_record(hash, bucket, record);
  if (hole == NO_SLOT) return true;

  const uint64_t records = --hash->record_count;
  if (records < hash->mask_size >> 1) hash->mask_size >>= 1;
  const uint64_t mask_size = hash->mask_size;
  const uint32_t last = static_cast<uint32_t>(records);

  /* The last slot goes away: move its record into the hole, keeping every
     chain head in its bucket slot. */
  if (hole != last) {
    nv_hash_slot *last_slot = slot_at(hash, last);
    nv_hash_slot *hole_slot = slot_at(hash, hole);
    uint32_t home = record_bucket(hash, last_slot->record, mask_size, records);
    if (home == hole) {
      *hole_slot = *last_slot;
    } else {
      nv_hash_slot *home_slot = slot_at(hash, home);
      uint32_t occupant = record_bucket(hash, home_slot->record, mask_size, records);
      if (occupant != home) {
        /* The home slot was lent to another chain: give it back. */
        *hole_slot = *home_slot;
        *home_slot = *last_slot;
        relink(hash, occupant, home, hole);
      } else {
        uint32_t last_old = record_bucket(hash, last_slot->record, old_mask, records + 1);
        uint32_t home_old = record_bucket(hash, home_slot->record, old_mask, records + 1);
        *hole_slot = *last_slot;
        if (last_old == home_old) {
          if (last_old != last) {
            relink(hash, home, last, hole);
          } else {
            /* Both came from the bucket that is merged away: the record in
               the home slot becomes the head of the merged chain. */
            relink(hash, hole, home, home_slot->next);
            home_slot->next = hole;
          }
        } else {
          /* The merged bucket's chain, now starting at the hole, goes
             behind the home slot. */
          relink(hash, hole, NO_SLOT, home_slot->next);
          home_slot->next = hole;
        }
      }
    }
  }
  pop_dynamic(&hash->slots);
  if (hash->free_record) hash->free_record(record);
  return false;
}

bool nv_hash_update(nv_hash *hash, void *record, const uint8_t *old_key,
                    size_t old_key_length) {
  size_t new_length;
  const uint8_t *new_key = record_key(hash, record, &new_length, false);
  if (hash->flags & NV_HASH_UNIQUE) {
    uint32_t state;
    for (void *found = nv_hash_first(hash, new_key, new_length, &state); found;
         found = nv_hash_next(hash, new_key, new_length, &state)) {
      if (found != record) return true;
    }
  }
  if (!hash->record_count) return true;
  const uint64_t mask_size = hash->mask_size;
  const uint64_t records = hash->record_count;
  uint32_t old_bucket = bucket_of(hash_of(hash, old_key, search_length(hash, old_key_length)),
                                  mask_size, records);
  uint32_t new_bucket = bucket_of(hash_of(hash, new_key, new_length), mask_size, records);
  if (old_bucket == new_bucket) return false;

  uint32_t freed = unlink_record(hash, old_bucket, record);
  if (freed == NO_SLOT) return true;
  nv_hash_slot *freed_slot = slot_at(hash, freed);
  if (freed == new_bucket) {
    freed_slot->record = record;
    freed_slot->next = NO_SLOT;
    return false;
  }
  nv_hash_slot *head = slot_at(hash, new_bucket);
  uint32_t occupant = record_bucket(hash, head->record, mask_size, records);
  if (occupant != new_bucket) {
    *freed_slot = *head;
    relink(hash, occupant, new_bucket, freed);
    head->record = record;
    head->next = NO_SLOT;
  } else {
    freed_slot->record = record;
    freed_slot->next = head->next;
    head->next = freed;
  }
  return false;
}

void *nv_hash_element(const nv_hash *hash, uint64_t index) {
  if (index >= hash->record_count) return nullptr;
  return slot_at(hash, static_cast<uint32_t>(index))->record;
}

void nv_hash_replace(nv_hash *hash, uint32_t state, void *new_record) {
  if (state == NO_SLOT || state >= hash->record_count) return;
  slot_at(hash, state)->record = new_record;
}

bool nv_hash_iterate(const nv_hash *hash, nv_hash_walk_action action, void *argument) {
  for (uint64_t i = 0; i < hash->record_count; i++) {
    if (action(slot_at(hash, static_cast<uint32_t>(i))->record, argument)) return true;
  }
  return false;
}

namespace {

void free_records(nv_hash *hash) {
  if (!hash->free_record) return;
  for (uint64_t i = 0; i < hash->record_count; i++)
    hash->free_record(slot_at(hash, static_cast<uint32_t>(i))->record);
}

}  // namespace

void nv_hash_reset(nv_hash *hash) {
  free_records(hash);
  hash->record_count = 0;
  hash->mask_size = 1;
  hash->slots.count = 0;
}

void nv_hash_free(nv_hash *hash) {
  free_records(hash);
  hash->record_count = 0;
  hash->free_record = nullptr;
  delete_dynamic(&hash->slots);
}
