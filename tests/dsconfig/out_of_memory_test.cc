// Reading data sources with the 1st, 2nd, ... allocation failing: the
// record, the attribute-string reader, the copy, the section reader and
// the text conversions under them fail with their error result, and none
// reports success with a value missing.
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <iterator>
#include <string>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/common/alloc_fault.h"
#include "tests/common/odbc_config.h"
#include "tests/dsconfig/keys.h"
#include "tests/dsconfig/wide.h"

using namespace nvtest;

namespace {

/* Every key of b holds what it holds in a; Driver only when asked. */
void expect_same(DataSource *a, DataSource *b, bool with_driver) {
  for (const KeyInfo &k : kAllKeys) {
    if (with_driver || std::string_view(k.key) != "Driver") {
      // The key's text from a is the expected value and b's is the one under test.
      EXPECT_EQ(field_text(b, k.key), field_text(a, k.key)) << k.key;
    }
  }
}

TEST(DataSourceOutOfMemory, ReaderLosesOnlyTheValueThatCouldNotBeStored) {
  DataSourcePtr full = sample_record();
  std::vector<SQLWCHAR> text(ds_to_kvpair_len(full.get()) + 1);
  // The string is written before the countdown so only the reader's and the record's allocations
  // can fail.
  ASSERT_GT(ds_to_kvpair(full.get(), text.data(), text.size(), ';'), 0);
  allocation_countdown([&] {
    DataSourcePtr ds(ds_new());
    // The record itself may be what failed, and then nothing else is tested.
    if (!ds) {
      EXPECT_TRUE(allocation_failed());
      return;
    }
    /* Out of memory is no syntax error: reading goes on, and the reader
       tells that a value was lost. */
    bool out_of_memory = false;
    EXPECT_EQ(ds_from_kvpair(ds.get(), text.data(), ';', &out_of_memory), 0);
    EXPECT_EQ(out_of_memory, allocation_failed());
    int lost = 0;
    for (const KeyInfo &k : kAllKeys) {
      if (std::string_view(k.key) == "Driver") continue;
      std::u16string got = field_text(ds.get(), k.key);
      // Only text values take an allocation, and a lost one reads as "<null>"; any other
      // difference counts as an error.
      if (got == u"<null>" && k.kind == KeyKind::text) {
        lost++;
        continue;
      }
      EXPECT_EQ(got, field_text(full.get(), k.key)) << k.key;
    }
    // Exactly one value is lost when an allocation failed, and none otherwise.
    EXPECT_EQ(lost, allocation_failed() ? 1 : 0);
  });
}

TEST(DataSourceOutOfMemory, CopyIsWholeOrNone) {
  DataSourcePtr full = sample_record();
  allocation_countdown([&] {
    DataSourcePtr copy(ds_copy(full.get()));
    // The copy is null exactly when an allocation failed; otherwise every key but Driver matches.
    EXPECT_EQ(copy == nullptr, allocation_failed());
    if (copy) {
      expect_same(full.get(), copy.get(), false);
    }
  });
}

TEST(DataSourceOutOfMemory, SectionReaderFailsInsteadOfLosingValues) {
  odbc_test_config();
  config_set(ODBC_BOTH_DSN);
  DataSourcePtr full = sample_record();
  ds_set_strattr(&full->dsn, W(u"OutOfMemoryRead").c_str());
  ds_set_strattr(&full->driver, W(kTestDriver).c_str());
  ASSERT_EQ(ds_add(full.get()), 0);
  // ds_add stores the driver name, but the section keeps the library path, so the expected record
  // is changed to match.
  ds_set_strattr(&full->driver, W(kTestDriverLib).c_str()); /* what the section holds */
  allocation_countdown([&] {
    DataSourcePtr ds(ds_new());
    if (!ds || !ds_set_strattr(&ds->dsn, W(u"OutOfMemoryRead").c_str())) {
      EXPECT_TRUE(allocation_failed());
      return;
    }
    int rc = ds_lookup(ds.get());
    // The configuration mode must be back to ODBC_BOTH_DSN whether or not the lookup failed.
    EXPECT_EQ(config_get(), static_cast<unsigned>(ODBC_BOTH_DSN));
    if (allocation_failed()) {
      EXPECT_EQ(rc, 1);
    } else {
      ASSERT_EQ(rc, 0);
      expect_same(full.get(), ds.get(), true);
    }
  });
  /* The driver's registration, read the same way. */
  allocation_countdown([&] {
    DriverPtr driver(driver_new());
    if (!driver) {
      EXPECT_TRUE(allocation_failed());
      return;
    }
    // The lookup starts from the library path and must fill in the name and the setup library.
    sqlwcharncpy(driver->lib, W(kTestDriverLib).c_str(), DRIVER_FIELD_UNITS);
    int rc = driver_lookup(driver.get());
    if (allocation_failed()) {
      EXPECT_NE(rc, 0);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(S(driver->name), S(W(kTestDriver)));
      EXPECT_EQ(S(driver->setup_lib), S(W(kTestDriverSetup)));
    }
  });
}

TEST(DataSourceOutOfMemory, ConversionsReportMinusOne) {
  const charset_info *latin1 = get_charset_by_csname("latin1", CS_PRIMARY, 0);
  ASSERT_NE(latin1, nullptr);
  const auto wide = W(u"caf\u00e9 \U0001F600");
  allocation_countdown([&] {
    // SQL_NTS asks for the length to be found from the terminator; on failure len becomes -1.
    SQLINTEGER len = SQL_NTS;
    SQLCHAR *utf8 = sqlwchar_as_utf8(wide.c_str(), &len);
    EXPECT_EQ(utf8 == nullptr, allocation_failed());
    EXPECT_EQ(len == -1, allocation_failed());
    nv_no_flags_free(utf8);
  });
  allocation_countdown([&] {
    // The input "caf\xe9!" is 5 latin1 bytes, so success gives 5 wide units.
    SQLINTEGER len = 5;
    uint32_t errors = 0;
    SQLWCHAR *back = sqlchar_as_sqlwchar(latin1, reinterpret_cast<const SQLCHAR *>("caf\xe9!"),
                                         &len, &errors);
    EXPECT_EQ(back == nullptr, allocation_failed());
    EXPECT_EQ(len, allocation_failed() ? -1 : 5);
    nv_no_flags_free(back);
  });
  allocation_countdown([&] {
    SQLINTEGER len = SQL_NTS;
    uint32_t errors = 0;
    SQLCHAR *narrow = sqlwchar_as_sqlchar(latin1, wide.c_str(), &len, &errors);
    EXPECT_EQ(narrow == nullptr, allocation_failed());
    EXPECT_EQ(len == -1, allocation_failed());
    nv_no_flags_free(narrow);
  });
  allocation_countdown([&] {
    SQLWCHAR *attr = nullptr;
    int rc = ds_setattr_from_utf8(&attr, reinterpret_cast<const SQLCHAR *>("v\xC3\xA9"));
    EXPECT_EQ(rc, allocation_failed() ? -1 : 0);
    EXPECT_EQ(attr == nullptr, allocation_failed());
    nv_no_flags_free(attr);
  });
}

}  // namespace
