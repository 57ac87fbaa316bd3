// The data source record: a new record's defaults, each key mapped to a
// field of its kind, the option mask setting each field from its bit, the
// string setters, and the copy of a record.
#include <gtest/gtest.h>

#include <memory>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/dsconfig/keys.h"
#include "tests/dsconfig/wide.h"

using namespace nvtest;

namespace {


// On a new record, text keys read as "<null>" and all other keys as "0", except PORT at 5258 and
// BATCH_INSERT_SIZE at 8.
TEST(DataSourceRecord, NewRecordDefaults) {
  DataSourcePtr ds(ds_new());
  ASSERT_TRUE(ds);
  for (const KeyInfo &k : kAllKeys) {
    std::u16string expected = k.kind == KeyKind::text ? u"<null>" : u"0";
    if (std::string_view(k.key) == "PORT") expected = u"5258";
    if (std::string_view(k.key) == "BATCH_INSERT_SIZE") expected = u"8";
    EXPECT_EQ(field_text(ds.get(), k.key), expected) << k.key;
  }
  // A new record's option mask has bit 53 set and no other bit.
  EXPECT_EQ(ds_get_options(ds.get()), uint64_t{1} << 53);
}

TEST(DataSourceRecord, KeysMapToFieldsOfTheirKind) {
  DataSourcePtr ds(ds_new());
  SQLWCHAR **text;
  uint32_t *number;
  int32_t *boolean;
  for (const KeyInfo &k : kAllKeys) {
    // Each known key returns 0 and fills exactly the one out-pointer that matches its kind,
    // nulling the other two.
    ASSERT_EQ(ds_map_param(ds.get(), W(k.key).c_str(), &text, &number, &boolean), 0) << k.key;
    EXPECT_EQ(text != nullptr, k.kind == KeyKind::text) << k.key;
    EXPECT_EQ(number != nullptr, k.kind == KeyKind::number) << k.key;
    EXPECT_EQ(boolean != nullptr, k.kind == KeyKind::boolean) << k.key;
  }
  const struct {
    const char *a, *b;
  } synonyms[] = {{"db", "DATABASE"}, {"Db", "DATABASE"}, {"user", "UID"},
                  {"Password", "PWD"}, {"driver", "Driver"}, {"server", "SERVER"}};
  // Synonyms and names that differ only in case resolve to the same field pointer; for example,
  // "db" and "Db" both resolve to DATABASE.
  for (const auto &s : synonyms) {
    SQLWCHAR **ta, **tb;
    ds_map_param(ds.get(), W(s.a).c_str(), &ta, &number, &boolean);
    ds_map_param(ds.get(), W(s.b).c_str(), &tb, &number, &boolean);
    EXPECT_EQ(ta, tb) << s.a;
    EXPECT_NE(ta, nullptr);
  }
  // An unknown name returns nonzero and nulls all three pointers. OPTION has no field of its own
  // here, and the empty name is refused too.
  for (const char *unknown : {"OPTION", "XYZ", ""}) {
    EXPECT_NE(ds_map_param(ds.get(), W(unknown).c_str(), &text, &number, &boolean), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(number, nullptr);
    EXPECT_EQ(boolean, nullptr);
  }
}

TEST(DataSourceRecord, OptionMaskSetsEachFieldFromItsBit) {
  for (const KeyInfo &k : kAllKeys) {
    if (k.bit < 0) continue;
    DataSourcePtr ds(ds_new());
    // A single bit must set its own field to 1, leave every other bit-backed field at 0, and read
    // back as that bit alone.
    ds_set_options(ds.get(), uint64_t{1} << k.bit);
    for (const KeyInfo &other : kAllKeys) {
      if (other.bit < 0) continue;
      EXPECT_EQ(field_text(ds.get(), other.key), other.bit == k.bit ? u"1" : u"0")
          << "bit " << k.bit << " field " << other.key;
    }
    EXPECT_EQ(ds_get_options(ds.get()), uint64_t{1} << k.bit);
  }
  DataSourcePtr ds(ds_new());
  // All ones sets BATCH_INSERT_SIZE to 1 rather than to its default of 8, and the mask read back
  // is 0x00FFFFFFFFFFFFFA.
  ds_set_options(ds.get(), ~uint64_t{0});
  EXPECT_EQ(field_text(ds.get(), "PORT"), u"5258"); /* no bit: untouched */
  EXPECT_EQ(field_text(ds.get(), "BATCH_INSERT_SIZE"), u"1");
  /* Bits 0, 2 and 56-63 belong to no field. */
  EXPECT_EQ(ds_get_options(ds.get()), ((uint64_t{1} << 56) - 1) & ~uint64_t{5});
  // Clearing the mask zeroes the bit-backed fields, BATCH_INSERT_SIZE included.
  ds_set_options(ds.get(), 0);
  EXPECT_EQ(field_text(ds.get(), "BATCH_INSERT_SIZE"), u"0");

  /* Either of the two fields that share bit 48 sets it. */
  DataSourcePtr shared(ds_new());
  // With these two fields changed, the expected mask is bit 48 alone, so the bit 53 of a new
  // record no longer shows.
  shared->batch_insert_size = 0;
  shared->pool_clear_overdue = 7;
  EXPECT_EQ(ds_get_options(shared.get()), uint64_t{1} << 48);
}

TEST(DataSourceRecord, StringSetters) {
  SQLWCHAR *attr = nullptr;
  // ds_set_strattr returns 1 after storing a copy. An empty value returns 0 and leaves the
  // attribute null.
  EXPECT_EQ(ds_set_strattr(&attr, W(u"abc").c_str()), 1);
  EXPECT_EQ(S(attr), u"abc");
  EXPECT_EQ(ds_set_strattr(&attr, W(u"").c_str()), 0);
  EXPECT_EQ(attr, nullptr);

  const struct {
    const char16_t *value;
    SQLINTEGER n;
    int result;
    std::u16string stored;
  } cases[] = {
      {u"abcdef", 3, 1, u"abc"}, {u"abcdef", SQL_NTS, 1, u"abcdef"}, {u"abc", 0, 1, u"<null>"},
      {u"", SQL_NTS, 1, u"<null>"}, {nullptr, 4, 0, u"<null>"},
  };
  // Each case starts from "old" to show that every outcome replaces it. A length of 0 or an empty
  // value stores null yet returns 1, and a null value returns 0 but still clears.
  for (const auto &c : cases) {
    ds_set_strattr(&attr, W(u"old").c_str());
    auto value = c.value ? W(c.value) : wstring16();
    EXPECT_EQ(ds_set_strnattr(&attr, c.value ? value.c_str() : nullptr, c.n), c.result);
    EXPECT_EQ(S(attr), c.stored);
  }

  // The UTF-8 setter returns 0 on success, unlike the other setters' 1, and stores U+1F600 as a
  // surrogate pair.
  EXPECT_EQ(ds_setattr_from_utf8(&attr, reinterpret_cast<const SQLCHAR *>("z\xC3\xA9\xF0\x9F\x98\x80")), 0);
  EXPECT_EQ(S(attr), u"z\u00e9\U0001F600");
  char *shadow = nullptr;
  // The UTF-8 form is built in shadow, which the caller frees. A null attribute gives null.
  EXPECT_STREQ(ds_get_utf8attr(attr, &shadow), "z\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(ds_get_utf8attr(nullptr, &shadow), nullptr);
  nv_no_flags_free(shadow);
  nv_no_flags_free(attr);
}

TEST(DataSourceRecord, CopyCarriesWhatAnAttributeStringCarries) {
  DataSourcePtr ds(ds_new());
  // The pairs are separated by ';'. PWD keeps its lone '}' and SERVER holds a non-ASCII character,
  // so the copy must carry both unchanged.
  ASSERT_EQ(ds_from_kvpair(ds.get(), W(u"DSN=a;Driver=b;PORT=0;LOG_LEVEL=2;CACHE_INSERT_VALUES=1;"
                                       u"PWD=p}q;SERVER=\u00e9;FOUND_ROWS=1;BATCH_INSERT_SIZE=0")
                                         .c_str(), ';'), 0);
  // server8 is filled here only to show that ds_copy does not carry it.
  ds_get_utf8attr(ds->server, &ds->server8);
  DataSourcePtr copy(ds_copy(ds.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(S(copy->dsn), u"a");
  EXPECT_EQ(copy->driver, nullptr); /* left out when DSN is set */
  /* A number of 0 is not written, so the copy has the defaults: a port of
     0 is the default port anyway, and a batch size of 0 becomes 8. */
  EXPECT_EQ(copy->port, 5258u);
  EXPECT_EQ(copy->batch_insert_size, 8u);
  EXPECT_EQ(copy->log_level, 2u);
  EXPECT_EQ(copy->cache_insert_values, 1u);
  EXPECT_EQ(copy->found_rows, 1);
  EXPECT_EQ(S(copy->pwd), u"p}q");
  EXPECT_EQ(S(copy->server), u"\u00e9");
  EXPECT_EQ(copy->server8, nullptr);
  // The copy holds its own string, not the source's pointer.
  EXPECT_NE(copy->server, ds->server);
}

TEST(DataSourceRecord, CopyOfEveryKey) {
  DataSourcePtr ds = sample_record();
  // Without this, the field-by-field comparison below would fail on DRIVER.
  ds_set_strattr(&ds->driver, nullptr); /* not carried with a DSN */
  DataSourcePtr copy(ds_copy(ds.get()));
  ASSERT_TRUE(copy);
  for (const KeyInfo &k : kAllKeys)
    EXPECT_EQ(field_text(copy.get(), k.key), field_text(ds.get(), k.key)) << k.key;
}

}  // namespace
