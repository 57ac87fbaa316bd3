// The 8-bit data source utilities: the connection string reader and writer,
// the record's strings in every separator style (writers that stay inside
// their buffer at every size), InsertStr, the data source string reader, the
// records' allocation and defaults, the odbc.ini file name, and the 8-bit
// system information calls in the test's private ODBC configuration
// (sections written and read back, name lists and scopes, driver sections).
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsconfig/dsconfig.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_util.h"

using namespace nvtest;

namespace {

using RecordPtr = nvtest::Owned<NVODBCUtilDataSource, NVODBCUtilFreeDataSource>;
using UtilDriverPtr = nvtest::Owned<NVODBCUtilDriver, NVODBCUtilFreeDriver>;

// Every record here is allocated with the value 7, which the Records test shows is stored in
// alloc_value.
RecordPtr new_record() { return RecordPtr(NVODBCUtilAllocDataSource(7)); }

/* Every text field of the record by its key, for comparisons. */
struct FieldName {
  const char *key;
  // A pointer to the char* member, so get and set can reach any field through this table by its
  // key.
  char *NVODBCUtilDataSource::*field;
};
// Lists each text field the helpers compare. DRIVER_LIB is among them, although the connection
// string writer does not emit it.
constexpr FieldName kFields[] = {
    {"DATABASE", &NVODBCUtilDataSource::database},
    {"DESCRIPTION", &NVODBCUtilDataSource::description},
    {"DRIVER", &NVODBCUtilDataSource::driver},
    {"DSN", &NVODBCUtilDataSource::dsn},
    {"OPTION", &NVODBCUtilDataSource::option},
    {"PWD", &NVODBCUtilDataSource::pwd},
    {"PORT", &NVODBCUtilDataSource::port},
    {"SERVER", &NVODBCUtilDataSource::server},
    {"SOCKET", &NVODBCUtilDataSource::socket},
    {"STMT", &NVODBCUtilDataSource::stmt},
    {"UID", &NVODBCUtilDataSource::uid},
    {"SSLCA", &NVODBCUtilDataSource::sslca},
    {"SSLCAPATH", &NVODBCUtilDataSource::sslcapath},
    {"SSLCERT", &NVODBCUtilDataSource::sslcert},
    {"SSLCIPHER", &NVODBCUtilDataSource::sslcipher},
    {"SSLKEY", &NVODBCUtilDataSource::sslkey},
    {"SSLVERIFY", &NVODBCUtilDataSource::sslverify},
    {"CHARSET", &NVODBCUtilDataSource::charset},
    {"READTIMEOUT", &NVODBCUtilDataSource::readtimeout},
    {"WRITETIMEOUT", &NVODBCUtilDataSource::writetimeout},
    {"DRIVER_LIB", &NVODBCUtilDataSource::driver_lib},
};

using Fields = std::vector<std::pair<const char *, const char *>>;

/* "<null>" for an unset field. */
std::string get(const NVODBCUtilDataSource *ds, const char *key) {
  // Keys are matched exactly and case-sensitively. An unknown key records a failure and returns an
  // empty string, which differs from "<null>", so the mismatch also shows.
  for (const FieldName &f : kFields)
    if (strcmp(f.key, key) == 0) return ds->*f.field ? ds->*f.field : "<null>";
  ADD_FAILURE() << "no field " << key;
  return {};
}

void set(NVODBCUtilDataSource *ds, const char *key, const char *value) {
  for (const FieldName &f : kFields)
    if (strcmp(f.key, key) == 0) {
      // The old value goes to free and the new one is a strdup copy, so every field must hold
      // malloc'd memory or null.
      free(ds->*f.field);
      ds->*f.field = value ? strdup(value) : nullptr;
      return;
    }
  ADD_FAILURE() << "no field " << key;
}

/* Fields not listed must be unset. */
void expect_fields(const NVODBCUtilDataSource *ds, const Fields &fields, const std::string &ctx) {
  // Every field is compared, listed or not. When a key appears more than once in fields, the last
  // entry wins, since the inner loop does not stop at a match.
  for (const FieldName &f : kFields) {
    std::string want = "<null>";
    for (auto &[key, value] : fields)
      if (strcmp(key, f.key) == 0) want = value;
    EXPECT_EQ(get(ds, f.key), want) << ctx << " field " << f.key;
  }
}

// Keeps embedded NULs, as the NUL-separated layouts need.
std::string text_of(const char *buf, size_t n) { return std::string(buf, n); }

/* ---- connection strings ---- */

struct ConnectCase {
  const char *text;
  int result;
  Fields fields;
  // The defaults describe a record that the reader left named by driver, with INTERACTIVE and
  // SAVEFILE off.
  uint32_t named_by = NVODBCUTIL_NAMED_BY_DRIVER;
  uint32_t interactive = 0;
  uint32_t save_file = 0;
};

TEST(ConnectStringReader, Cases) {
  // The cases show the reader's rules. The first naming key (DSN or DRIVER) keeps the other out,
  // and a repeated key keeps its first value. db, desc, user and password are synonyms. Braces
  // around a key are dropped, as are spaces around a key and before a value, but not spaces after
  // it. A braced value keeps ';' and turns "}}" into "}"; without a closing brace it is taken
  // literally. Pairs lacking '=', a key or a known name are skipped, and any nonzero INTERACTIVE
  // reads as 1.
  const ConnectCase cases[] = {
      /* A name given first keeps a later DRIVER out; the first UID wins. */
      {"DSN=a;DRIVER=b;UID=u;UID=v", 1, {{"DSN", "a"}, {"UID", "u"}}, NVODBCUTIL_NAMED_BY_DSN},
      {"DRIVER={Norvik Test Driver};DSN=x;SERVER=h", 1,
       {{"DRIVER", "Norvik Test Driver"}, {"SERVER", "h"}}},
      {"db=d;desc=x;user=me;password=p", 1,
       {{"DATABASE", "d"}, {"DESCRIPTION", "x"}, {"UID", "me"}, {"PWD", "p"}}},
      {"{UID}=me;  SERVER =  h ", 1, {{"UID", "me"}, {"SERVER", "h "}}},
      {"PWD={a;b}}c};UID=u", 1, {{"PWD", "a;b}c"}, {"UID", "u"}}},
      {"PWD={ x };UID=u", 1, {{"PWD", " x "}, {"UID", "u"}}},
      /* Without a closing brace the value is read as it stands. */
      {"PWD={open;UID=u", 1, {{"PWD", "{open"}, {"UID", "u"}}},
      {"UID=;PWD=p", 1, {{"UID", ""}, {"PWD", "p"}}},
      {"UID;PWD=p;NOSUCH=1;;=x", 1, {{"PWD", "p"}}},
      {"INTERACTIVE=5;SAVEFILE=f", 1, {}, NVODBCUTIL_NAMED_BY_DRIVER, 1, 1},
      {"INTERACTIVE=0", 1, {}},
      {"", 0, {}},
  };
  for (const ConnectCase &c : cases) {
    RecordPtr ds = new_record();
    // The result is 1 for a text that was read and 0 for an empty text; it is also 0 for null
    // below.
    EXPECT_EQ(NVODBCUtilReadConnectStr(ds.get(), c.text), c.result) << c.text;
    expect_fields(ds.get(), c.fields, c.text);
    EXPECT_EQ(ds->named_by, c.named_by) << c.text;
    EXPECT_EQ(ds->interactive, c.interactive) << c.text;
    EXPECT_EQ(ds->save_file, c.save_file) << c.text;
  }
  RecordPtr ds = new_record();
  EXPECT_EQ(NVODBCUtilReadConnectStr(ds.get(), nullptr), 0);
}

TEST(ConnectStringWriter, WritesTheNamingKeyOnlyAndEndsEveryPair) {
  RecordPtr ds = new_record();
  // Reading names the record by DSN, so the writer gives DSN and leaves DRIVER out. Each pair,
  // including the last, ends with ';'.
  ASSERT_EQ(NVODBCUtilReadConnectStr(ds.get(), "DSN=a;DRIVER=b;UID=u;UID=v"), 1);
  char buf[64];
  ASSERT_EQ(NVODBCUtilWriteConnectStr(ds.get(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "DSN=a;UID=u;");

  /* Named by driver, with every field: the fixed order, DSN left out. */
  RecordPtr all = new_record();
  // Each field holds its own key, so the output shows directly which keys are written and in what
  // order: DSN and DRIVER_LIB are absent, and INTERACTIVE=1 follows OPTION.
  for (const FieldName &f : kFields) set(all.get(), f.key, f.key);
  all->named_by = NVODBCUTIL_NAMED_BY_DRIVER;
  all->interactive = 1;
  char big[1024];
  ASSERT_EQ(NVODBCUtilWriteConnectStr(all.get(), big, sizeof big), 1);
  EXPECT_STREQ(big,
               "DATABASE=DATABASE;DESCRIPTION=DESCRIPTION;DRIVER=DRIVER;OPTION=OPTION;"
               "INTERACTIVE=1;PWD=PWD;PORT=PORT;SERVER=SERVER;SOCKET=SOCKET;STMT=STMT;"
               "UID=UID;SSLCA=SSLCA;SSLCAPATH=SSLCAPATH;SSLCERT=SSLCERT;SSLCIPHER=SSLCIPHER;"
               "SSLKEY=SSLKEY;SSLVERIFY=SSLVERIFY;CHARSET=CHARSET;READTIMEOUT=READTIMEOUT;"
               "WRITETIMEOUT=WRITETIMEOUT;");
}

/* Values that a plain writer would lose or cut. */
const Fields kTrickyFields = {
    {"DSN", "my dsn"},         {"DRIVER", "{Norvik} Driver"}, {"DATABASE", "a;b"},
    {"PWD", "p}w{d;}}"},       {"SERVER", " lead"},          {"UID", "trail "},
    {"DESCRIPTION", "x=y=z"},  {"STMT", "SET @a = '1;2'"},   {"PORT", "5258"},
    {"CHARSET", "utf8"},       {"OPTION", "3"},              {"SSLCA", "{"},
    {"READTIMEOUT", "}"},      {"WRITETIMEOUT", ""},
};

// The values hold separators, braces, '=' and spaces at either end, plus an empty WRITETIMEOUT.
// interactive is set so the round trip also carries it.
RecordPtr tricky_record() {
  RecordPtr ds = new_record();
  for (auto &[key, value] : kTrickyFields) set(ds.get(), key, value);
  ds->interactive = 1;
  return ds;
}

TEST(RecordStrings, RoundTripThroughEverySeparatorStyle) {
  struct Style {
    const char *name;
    int semicolon; /* -1: connection string */
    int read_style;
  };
  const Style styles[] = {
      {"connection string", -1, NVODBCUTIL_STYLE_SEMICOLON},
      {"semicolons read as style 1", 1, NVODBCUTIL_STYLE_SEMICOLON},
      {"NULs read as style 0", 0, NVODBCUTIL_STYLE_NUL},
      {"NULs read as style 2", 0, NVODBCUTIL_STYLE_MIXED},
  };
  for (const Style &s : styles) {
    RecordPtr ds = tricky_record();
    Fields want = kTrickyFields;
    if (s.semicolon < 0) {
      /* A connection string names the data source once, here by DSN. */
      ds->named_by = NVODBCUTIL_NAMED_BY_DSN;
      // DRIVER is then not written, so the record read back must not have it.
      std::erase_if(want, [](auto &f) { return strcmp(f.first, "DRIVER") == 0; });
    }
    // The 'X' fill leaves no stray NUL after the written text, so the reader can stop only at
    // terminators the writer placed.
    std::vector<char> buf(2048, 'X');
    int written = s.semicolon < 0
                      ? NVODBCUtilWriteConnectStr(ds.get(), buf.data(), 2048)
                      : NVODBCUtilWriteDataSourceStr(ds.get(), s.semicolon, buf.data(), 2048);
    ASSERT_EQ(written, 1) << s.name;
    RecordPtr back = new_record();
    int read = s.semicolon < 0 ? NVODBCUtilReadConnectStr(back.get(), buf.data())
                               : NVODBCUtilReadDataSourceStr(back.get(), s.read_style, buf.data());
    EXPECT_EQ(read, 1) << s.name;
    // Every tricky value must come back unchanged; the empty WRITETIMEOUT must come back as ""
    // rather than null.
    expect_fields(back.get(), want, s.name);
    EXPECT_EQ(back->interactive, 1u) << s.name;
  }
}

TEST(RecordStrings, DataSourceStringLayout) {
  RecordPtr ds = new_record();
  set(ds.get(), "DSN", "a");
  set(ds.get(), "DRIVER", "d");
  set(ds.get(), "UID", "u");
  char buf[32];
  memset(buf, 'X', sizeof buf);
  ASSERT_EQ(NVODBCUtilWriteDataSourceStr(ds.get(), 0, buf, sizeof buf), 1);
  // Style 0 writes DRIVER before DSN, each pair ending in a NUL. The first 20 bytes are compared,
  // through "UID=u".
  EXPECT_EQ(text_of(buf, 20), std::string("DRIVER=d\0DSN=a\0UID=u\0\0", 20));
  ASSERT_EQ(NVODBCUtilWriteDataSourceStr(ds.get(), 1, buf, sizeof buf), 1);
  // Style 1 joins pairs with ';' and puts none after the last.
  EXPECT_STREQ(buf, "DRIVER=d;DSN=a;UID=u");

  RecordPtr empty = new_record();
  // An empty record in style 0 still needs its two NULs, so 2 bytes succeed and 1 byte fails with
  // 0.
  EXPECT_EQ(NVODBCUtilWriteDataSourceStr(empty.get(), 0, buf, 2), 1);
  EXPECT_EQ(text_of(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(NVODBCUtilWriteDataSourceStr(empty.get(), 0, buf, 1), 0);
}

/* Every writer keeps inside the size it is given, and fails rather than
   hand back a cut list. */
TEST(RecordStrings, WritersStayInsideTheBufferAtEverySize) {
  RecordPtr ds = tricky_record();
  ds->named_by = NVODBCUTIL_NAMED_BY_DSN;
  // Writer 0 is the connection string writer; writers 1 and 2 are the data source string writer
  // with the separator argument 0 and 1.
  for (int writer = 0; writer < 3; ++writer) {
    std::vector<char> full(2048);
    auto write = [&](char *buf, uint16_t size) {
      return writer == 0 ? NVODBCUtilWriteConnectStr(ds.get(), buf, size)
                         : NVODBCUtilWriteDataSourceStr(ds.get(), writer - 1, buf, size);
    };
    ASSERT_EQ(write(full.data(), 2048), 1);
    // need stays 0 until the first size that succeeds, and 0 is read as "none found yet".
    size_t need = 0; /* the smallest size that succeeds */
    for (uint16_t size = 0; size < 400; ++size) {
      // Sixteen '#' guard bytes follow the given size. None of the bytes from size on may be
      // touched, whether the write succeeds or fails.
      std::vector<char> buf(size + 16, '#');
      int ok = write(buf.data(), size);
      for (size_t i = size; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], '#') << "writer " << writer << " size " << size;
      // At the smallest working size, the bytes must match the unbounded write, so the fit is not
      // reached by cutting the text.
      if (ok && need == 0) {
        need = size;
        EXPECT_EQ(text_of(buf.data(), size), text_of(full.data(), size)) << writer;
      }
      // Once a size works, every larger size must work too, so success cannot come from a lucky
      // cut at a single size.
      if (need != 0) {
        EXPECT_EQ(ok, 1) << "writer " << writer << " size " << size;
      }
    }
    // A value above 100 confirms that the loop met failures below the needed size rather than
    // succeeding on a near-empty output.
    EXPECT_GT(need, 100u) << writer;
  }
}

// A text of length L goes in at position only when position + L + 1 fits in size, counting the
// NUL. position then moves by L, so the next insert overwrites that NUL. For example, "abc" at 5
// in a size of 9 ends at 8, while at 6 it would need 10, so it fails and leaves position
// unchanged.
TEST(InsertStr, Cases) {
  struct Case {
    const char *text;
    uint16_t size, position;
    int result;
    uint16_t position_after;
  };
  const Case cases[] = {
      {"abc", 9, 5, 1, 8},
      {"abc", 9, 6, 0, 6},
      {"", 1, 0, 1, 0},
      {"", 1, 1, 0, 1},
      /* position + length past 65535 must not wrap below the size */
      {"0123456789", 65535, 65530, 0, 65530},
  };
  for (const Case &c : cases) {
    // Four guard bytes past size keep the untouched-byte check on failure in bounds.
    std::vector<char> buf(c.size + 4, '#');
    uint16_t pos = c.position;
    EXPECT_EQ(NVODBCUtilInsertStr(buf.data(), c.text, c.size, &pos), c.result) << c.text;
    EXPECT_EQ(pos, c.position_after) << c.text;
    if (c.result) {
      EXPECT_STREQ(buf.data() + c.position, c.text);
    } else {
      EXPECT_EQ(buf[c.position], '#');
    }
  }
}

// Style 0 ends a value only at a NUL and ends the string at a double NUL. Style 1 ends a value at
// ';' or a NUL and ends the string at one NUL. Style 2 ends values like style 1 but ends the
// string only at a double NUL. Other styles recognise no end.
TEST(DataSourceStringReader, TerminatorsByStyle) {
  struct Case {
    int style;
    char text[2]; /* the two bytes looked at */
    bool value_end, string_end;
  };
  const Case cases[] = {
      {0, {';', 'x'}, false, false}, {0, {0, 'x'}, true, false}, {0, {0, 0}, true, true},
      {1, {';', 'x'}, true, false},  {1, {0, 'x'}, true, true},  {2, {';', 'x'}, true, false},
      {2, {0, 'x'}, true, false},    {2, {0, 0}, true, true},    {7, {0, 0}, false, false},
      {-1, {0, 0}, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NVODBCUtilReadDataSourceStrValTerm(c.style, c.text[0]), c.value_end)
        << c.style << " " << int(c.text[0]);
    EXPECT_EQ(NVODBCUtilReadDataSourceStrTerm(c.style, c.text), c.string_end)
        << c.style << " " << int(c.text[0]) << int(c.text[1]);
  }
}

TEST(DataSourceStringReader, StylesAndUnknownKeys) {
  struct Case {
    int style;
    std::string text;
    int result;
    Fields fields;
    const char *message;
  };
  // In these cases a repeated key keeps its first value, and a ';' inside a style 0 value is kept.
  // Style 2 accepts both separators. An unknown key is reported on stderr and skipped without
  // failing the read, and an empty value is stored as "".
  const Case cases[] = {
      {0, std::string("DSN=a\0DRIVER=b\0DSN=c\0UID=u;v\0\0", 31), 1,
       {{"DSN", "a"}, {"DRIVER", "b"}, {"UID", "u;v"}}, ""},
      {1, "DSN=a;UID=u", 1, {{"DSN", "a"}, {"UID", "u"}}, ""},
      {2, std::string("DSN=a;UID=u\0PWD=p\0\0", 19), 1,
       {{"DSN", "a"}, {"UID", "u"}, {"PWD", "p"}}, ""},
      {1, "NOSUCH=1;UID=u", 1, {{"UID", "u"}},
       "[NVODBCUtilReadDataSourceStr][325][ERROR] Unhandled attribute (NOSUCH).\n"},
      {1, "UID=u;PWD=", 1, {{"UID", "u"}, {"PWD", ""}}, ""},
      {1, "", 1, {}, ""},
      /* No end could be found: nothing is read. */
      {5, std::string("UID=u", 5), 0, {}, ""},
  };
  for (const Case &c : cases) {
    RecordPtr ds = new_record();
    // stderr is captured so the exact error text can be compared; the other cases expect nothing
    // to be printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(NVODBCUtilReadDataSourceStr(ds.get(), c.style, c.text.c_str()), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    expect_fields(ds.get(), c.fields, c.text);
    // A DSN in a data source string does not change named_by, unlike in the connection string
    // reader.
    EXPECT_EQ(ds->named_by, NVODBCUTIL_NAMED_BY_DRIVER);
  }
  RecordPtr ds = new_record();
  // A null text counts as read and returns 1, unlike the connection string reader's 0.
  EXPECT_EQ(NVODBCUtilReadDataSourceStr(ds.get(), 1, nullptr), 1);
}

TEST(Records, AllocClearDefaultFree) {
  RecordPtr ds(NVODBCUtilAllocDataSource(42));
  ASSERT_TRUE(ds);
  // alloc_value holds the argument given, and alloc_mark is 3 on a fresh record.
  EXPECT_EQ(ds->alloc_value, 42u);
  EXPECT_EQ(ds->alloc_mark, 3u);
  expect_fields(ds.get(), {}, "fresh");

  for (const FieldName &f : kFields) set(ds.get(), f.key, "v");
  ds->interactive = 1;
  // Clearing frees every text field except DRIVER and DRIVER_LIB and resets interactive. A null
  // record is accepted.
  NVODBCUtilClearDataSource(ds.get());
  expect_fields(ds.get(), {{"DRIVER", "v"}, {"DRIVER_LIB", "v"}}, "cleared");
  EXPECT_EQ(ds->interactive, 0u);
  NVODBCUtilClearDataSource(nullptr);

  for (const char *key : {"SERVER", "UID", "PWD", "DATABASE", "SSLKEY", "SSLCERT", "SSLCA",
                          "SSLCAPATH", "SSLCIPHER", "SSLVERIFY", "CHARSET", "DESCRIPTION"})
    set(ds.get(), key, "");
  ds->interactive = 1;
  // Defaulting turns the empty strings into null, except DESCRIPTION. It sets PORT and OPTION to
  // "0" when they are unset, clears interactive and returns 1.
  EXPECT_EQ(NVODBCUtilDefaultDataSource(ds.get()), 1);
  expect_fields(ds.get(),
                {{"DRIVER", "v"}, {"DRIVER_LIB", "v"}, {"PORT", "0"}, {"OPTION", "0"},
                 {"DESCRIPTION", ""}},
                "defaulted");
  EXPECT_EQ(ds->interactive, 0u);
  set(ds.get(), "PORT", "6000");
  // A PORT that is already set is left as it is.
  EXPECT_EQ(NVODBCUtilDefaultDataSource(ds.get()), 1);
  EXPECT_EQ(get(ds.get(), "PORT"), "6000");

  UtilDriverPtr driver(NVODBCUtilAllocDriver());
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->name, nullptr);
  driver->name = strdup("n");
  driver->lib = strdup("l");
  // Clearing a driver sets name and lib back to null. Both clear and free accept null.
  NVODBCUtilClearDriver(driver.get());
  EXPECT_EQ(driver->name, nullptr);
  EXPECT_EQ(driver->lib, nullptr);
  NVODBCUtilClearDriver(nullptr);
  NVODBCUtilFreeDataSource(nullptr);
  NVODBCUtilFreeDriver(nullptr);
}

TEST(IniFileName, FollowsOdbciniOnlyWhenAsked) {
  const char *saved = getenv("ODBCINI");
  // getenv's pointer may be invalidated by setenv, so the value is copied before the variable
  // changes.
  std::string keep = saved ? saved : "";
  setenv("ODBCINI", "/somewhere/my.ini", 1);
  // With false, the plain "odbc.ini" is returned even while ODBCINI is set; with true, ODBCINI is
  // followed when it is set.
  EXPECT_STREQ(NVODBCUtilGetIniFileName(false), "odbc.ini");
  EXPECT_STREQ(NVODBCUtilGetIniFileName(true), "/somewhere/my.ini");
  unsetenv("ODBCINI");
  EXPECT_STREQ(NVODBCUtilGetIniFileName(true), "odbc.ini");
  // Restores the earlier value. If there was none, the variable stays unset because of the
  // unsetenv above.
  if (saved) setenv("ODBCINI", keep.c_str(), 1);
}

/* ---- the ODBC system information ---- */

/* The installer library caches single values per process, so every test
   uses data source names of its own. */
class Sysinfo8 : public testing::Test {
 protected:
  // The private configuration is built once for the suite, before any test writes to it.
  static void SetUpTestSuite() { odbc_test_config(); }
  // Each test starts and ends in ODBC_BOTH_DSN, because tests change the installer's config mode
  // and the next test must not inherit it.
  void SetUp() override { SQLSetConfigMode(ODBC_BOTH_DSN); }
  void TearDown() override { SQLSetConfigMode(ODBC_BOTH_DSN); }

  static RecordPtr record(const Fields &fields) {
    RecordPtr ds = new_record();
    for (auto &[key, value] : fields) set(ds.get(), key, value);
    return ds;
  }
  // A mismatch with expected is recorded, and the record is returned either way so callers can
  // check its fields.
  static RecordPtr read(const char *name, int expected = 1) {
    RecordPtr ds = new_record();
    EXPECT_EQ(NVODBCUtilReadDataSource(ds.get(), name), expected) << name;
    return ds;
  }
  // Walks a list of NUL-terminated names that ends at an empty name, i.e. at a double NUL.
  static std::vector<std::string> names(const char *buf) {
    std::vector<std::string> out;
    for (const char *s = buf; *s; s += strlen(s) + 1) out.emplace_back(s);
    return out;
  }
  static bool contains(const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  }
  // The user file of the private configuration, which NVODBCUtilGetIniFileName(true) is expected
  // to return.
  static const std::string &user_file() { return odbc_test_config().user_odbc_ini; }
};

TEST_F(Sysinfo8, WrittenSectionReadsBack) {
  RecordPtr ds = record({{"DSN", "rt8"},
                         {"DRIVER", kTestDriver},
                         {"DATABASE", "db"},
                         {"DESCRIPTION", "a;b {c}"},
                         {"PWD", "secret"},
                         {"PORT", "6000"},
                         {"SERVER", "h1"},
                         {"SOCKET", "/tmp/s"},
                         {"STMT", "SET a=1"},
                         {"UID", "me"},
                         {"OPTION", "3"},
                         {"SSLCA", "ca"},
                         {"SSLCAPATH", "cap"},
                         {"SSLCERT", "cert"},
                         {"SSLCIPHER", "ciph"},
                         {"SSLKEY", "key"},
                         {"SSLVERIFY", "1"},
                         {"CHARSET", "utf8"},
                         {"READTIMEOUT", "10"},
                         {"WRITETIMEOUT", "20"}});
  ds->interactive = 1;
  // In ODBC_BOTH_DSN mode the section lands in the user file, as the search for its header shows.
  ASSERT_EQ(NVODBCUtilWriteDataSource(ds.get()), 1);
  EXPECT_NE(read_file(user_file()).find("[rt8]"), std::string::npos);
  EXPECT_EQ(NVODBCUtilDSNExists("rt8"), 1);
  // The existence check ignores case.
  EXPECT_EQ(NVODBCUtilDSNExists("RT8"), 1);

  RecordPtr back = read("rt8");
  Fields want;
  for (const FieldName &f : kFields)
    if (ds.get()->*f.field) want.emplace_back(f.key, ds.get()->*f.field);
  expect_fields(back.get(), want, "read back");
  EXPECT_EQ(back->interactive, 1u);
}

TEST_F(Sysinfo8, ReaderCases) {
  auto write = [](const char *dsn, const Fields &keys) {
    // An ASSERT inside the lambda returns only from the lambda, so a failed write stops that
    // section's keys but not the test.
    ASSERT_TRUE(SQLWriteDSNToIni(dsn, kTestDriver));
    for (auto &[key, value] : keys)
      ASSERT_TRUE(SQLWritePrivateProfileString(dsn, key, value, "ODBC.INI")) << key;
  };
  /* A driver library path goes to its own field; the driver name then
     comes from the list of data sources. */
  write("rd8lib", {{"Driver", "/opt/lib/x.so"}, {"USER", "me"}});
  ASSERT_TRUE(SQLWritePrivateProfileString("ODBC Data Sources", "rd8lib", kTestDriver, "ODBC.INI"));
  RecordPtr lib = read("rd8lib");
  // USER is read as a synonym of UID, and DSN is set to the name that was asked for.
  expect_fields(lib.get(),
                {{"DSN", "rd8lib"}, {"DRIVER_LIB", "/opt/lib/x.so"}, {"DRIVER", kTestDriver},
                 {"UID", "me"}},
                "library");

  write("rd8unknown", {{"NOSUCH", "1"}, {"SERVER", "h"}});
  testing::internal::CaptureStderr();
  // An unknown key is reported on stderr with this exact text, and the known keys are still read.
  RecordPtr unknown = read("rd8unknown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[NVODBCUtilReadDataSource][249][ERROR] Unknown attribute (NOSUCH).\n");
  EXPECT_EQ(get(unknown.get(), "SERVER"), "h");
  EXPECT_EQ(get(unknown.get(), "DRIVER"), kTestDriver);

  /* A name set before the read is kept. */
  RecordPtr named = new_record();
  set(named.get(), "DSN", "other");
  EXPECT_EQ(NVODBCUtilReadDataSource(named.get(), "rd8lib"), 1);
  EXPECT_EQ(get(named.get(), "DSN"), "other");

  // A name with no section and an empty name both make the read return 0.
  read("rd8missing", 0);
  read("", 0);
}

TEST_F(Sysinfo8, ReadsTheUserFileNamedByOdbcini) {
  ASSERT_STREQ(NVODBCUtilGetIniFileName(true), user_file().c_str());
  {
    // The section is appended straight to the file, bypassing the installer. Closing the stream at
    // the end of the block flushes it before the read.
    std::ofstream out(user_file(), std::ios::app);
    out << "\n[ini8]\nDriver=" << kTestDriver << "\nSERVER=from-file\n";
  }
  RecordPtr ds = read("ini8");
  EXPECT_EQ(get(ds.get(), "SERVER"), "from-file");
  EXPECT_EQ(get(ds.get(), "DRIVER"), kTestDriver);
}

/* A refused write leaves the stored section as it was. */
TEST_F(Sysinfo8, RefusedWriteLosesNothing) {
  // The first write stores SERVER=old, the baseline that every refused write is compared against.
  ASSERT_EQ(NVODBCUtilWriteDataSource(
                record({{"DSN", "keep8"}, {"DRIVER", kTestDriver}, {"SERVER", "old"}}).get()),
            1);
  std::string before = read_file(user_file());
  static const std::string too_long(1200, 's');
  // The refused inputs are a value containing a newline, a CR or a tab; a 1200-character value; a
  // driver that is not installed or whose name holds a newline; no driver at all; and a DSN with
  // brackets or a newline.
  const Fields refused[] = {
      {{"DSN", "keep8"}, {"DRIVER", kTestDriver}, {"SERVER", "new\n[evil]\nDriver=/x.so"}},
      {{"DSN", "keep8"}, {"DRIVER", kTestDriver}, {"PWD", "a\rb"}},
      {{"DSN", "keep8"}, {"DRIVER", kTestDriver}, {"STMT", "\t"}},
      {{"DSN", "keep8"}, {"DRIVER", kTestDriver}, {"SERVER", too_long.c_str()}},
      {{"DSN", "keep8"}, {"DRIVER", "No Such Driver"}, {"SERVER", "new"}},
      {{"DSN", "keep8"}, {"DRIVER", "Norvik\nTest"}},
      {{"DSN", "keep8"}},
      {{"DSN", "bad[name]"}, {"DRIVER", kTestDriver}},
      {{"DSN", "bad\nname"}, {"DRIVER", kTestDriver}},
  };
  for (const Fields &f : refused) {
    RecordPtr ds = record(f);
    EXPECT_EQ(NVODBCUtilWriteDataSource(ds.get()), 0) << get(ds.get(), "SERVER");
    // The whole file must stay byte-identical, so a refused write may not even partly rewrite the
    // section.
    EXPECT_EQ(read_file(user_file()), before);
  }
  EXPECT_EQ(get(read("keep8").get(), "SERVER"), "old");
}

TEST_F(Sysinfo8, NameListsAndScopes) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  // One name is written in system mode and one in user mode, so the lists for each scope can be
  // told apart.
  ASSERT_EQ(NVODBCUtilWriteDataSource(record({{"DSN", "sys8"}, {"DRIVER", kTestDriver}}).get()),
            1);
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_EQ(NVODBCUtilWriteDataSource(record({{"DSN", "usr8"}, {"DRIVER", kTestDriver}}).get()),
            1);
  SQLSetConfigMode(ODBC_BOTH_DSN);

  std::vector<char> buf(4096);
  struct Case {
    int scope;
    bool sys, usr;
  };
  /* Scope 0 reads in the mode the caller has set (here: user). */
  for (Case c : {Case{0, false, true}, Case{1, false, true}, Case{2, true, false}}) {
    // The mode is set before each call so that scope 0 has a caller's mode to follow.
    SQLSetConfigMode(ODBC_USER_DSN);
    // Scope 1 lists only user names and scope 2 only system names, whatever mode the caller set.
    ASSERT_EQ(NVODBCUtilGetDataSourceNames(buf.data(), 4096, c.scope), 1) << c.scope;
    auto list = names(buf.data());
    EXPECT_EQ(contains(list, "sys8"), c.sys) << c.scope;
    EXPECT_EQ(contains(list, "usr8"), c.usr) << c.scope;
    // The preset of 99 makes a mode that was never filled in show up as a mismatch.
    UWORD mode = 99;
    SQLGetConfigMode(&mode);
    // Scope 0 leaves the caller's mode as it was, while scopes 1 and 2 leave ODBC_BOTH_DSN behind.
    EXPECT_EQ(mode, c.scope == 0 ? ODBC_USER_DSN : ODBC_BOTH_DSN) << c.scope;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  // Scope 3 is refused with 0.
  EXPECT_EQ(NVODBCUtilGetDataSourceNames(buf.data(), 4096, 3), 0);

  ASSERT_EQ(NVODBCUtilGetDriverNames(buf.data(), 4096), 1);
  auto drivers = names(buf.data());
  EXPECT_TRUE(contains(drivers, kTestDriver));
  EXPECT_TRUE(contains(drivers, kEmptySetupDriver));

  const char *small =
      "Insufficient buffer size. Please provide 1k or better yet - 32k.\n";
  struct Small {
    bool sources;
    char *buffer;
    int size;
    std::string message;
  };
  // A 1023-byte buffer is one byte short of the 1k the message asks for. A null buffer fails with
  // the same text whatever size is given.
  const Small smalls[] = {
      {true, buf.data(), 1023, std::string("[NVODBCUtilGetDataSourceNames][62][ERROR] ") + small},
      {true, nullptr, 4096, std::string("[NVODBCUtilGetDataSourceNames][62][ERROR] ") + small},
      {false, buf.data(), 1023, std::string("[NVODBCUtilGetDriverNames][50][ERROR] ") + small},
  };
  for (const Small &s : smalls) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.sources ? NVODBCUtilGetDataSourceNames(s.buffer, s.size, 0)
                        : NVODBCUtilGetDriverNames(s.buffer, s.size),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.message);
  }

  EXPECT_EQ(NVODBCUtilDSNExists("usr8"), 1);
  EXPECT_EQ(NVODBCUtilDSNExists("nosuch8"), 0);
  // An empty name and a null name both give 0.
  EXPECT_EQ(NVODBCUtilDSNExists(""), 0);
  EXPECT_EQ(NVODBCUtilDSNExists(nullptr), 0);
}

TEST_F(Sysinfo8, DriverSections) {
  /* Longer than any fixed cut of the name. */
  const std::string long_name = "Norvik Driver With A Rather Long Name 8";
  UtilDriverPtr written(NVODBCUtilAllocDriver());
  written->name = strdup(long_name.c_str());
  written->lib = strdup("/opt/long/lib.so");
  written->setup_lib = strdup("/opt/long/setup.so");
  ASSERT_EQ(NVODBCUtilWriteDriver(written.get()), 1);

  struct Case {
    const char *name, *library;
    int result;
    const char *want_name, *want_lib, *want_setup;
  };
  // Lookup by name (braced or not) or by library path alone fills name, lib and setup_lib, while
  // kEmptySetupDriver reads back a null setup_lib. An unknown name or library returns 0 with every
  // field left null.
  const Case cases[] = {
      {kTestDriver, nullptr, 1, kTestDriver, kTestDriverLib, kTestDriverSetup},
      {"{Norvik Test Driver}", nullptr, 1, kTestDriver, kTestDriverLib, kTestDriverSetup},
      {nullptr, kTestDriverLib, 1, kTestDriver, kTestDriverLib, kTestDriverSetup},
      {nullptr, kEmptySetupDriverLib, 1, kEmptySetupDriver, kEmptySetupDriverLib, nullptr},
      {long_name.c_str(), nullptr, 1, long_name.c_str(), "/opt/long/lib.so",
       "/opt/long/setup.so"},
      {nullptr, "/opt/nvodbc/lib/LIBNVODBC8-8.4.so", 0, nullptr, nullptr, nullptr},
      {"No Such Driver", nullptr, 0, nullptr, nullptr, nullptr},
  };
  auto str = [](const char *s) { return std::string(s ? s : "<null>"); };
  for (const Case &c : cases) {
    UtilDriverPtr d(NVODBCUtilAllocDriver());
    // Either the name or the library may be null, and the lookup uses the one given.
    EXPECT_EQ(NVODBCUtilReadDriver(d.get(), c.name, c.library), c.result) << str(c.name);
    EXPECT_EQ(str(d->name), str(c.want_name)) << str(c.name);
    EXPECT_EQ(str(d->lib), str(c.want_lib)) << str(c.name);
    EXPECT_EQ(str(d->setup_lib), str(c.want_setup)) << str(c.name);
  }

  /* Rewriting drops keys no longer set; a refused name changes nothing. */
  free(written->setup_lib);
  written->setup_lib = nullptr;
  ASSERT_EQ(NVODBCUtilWriteDriver(written.get()), 1);
  UtilDriverPtr again(NVODBCUtilAllocDriver());
  ASSERT_EQ(NVODBCUtilReadDriver(again.get(), long_name.c_str(), nullptr), 1);
  EXPECT_EQ(again->setup_lib, nullptr);

  // The driver file is saved first so the three refused writes can be shown to leave it
  // byte-identical.
  std::string before = read_file(odbc_test_config().odbcinst_ini);
  UtilDriverPtr bad(NVODBCUtilAllocDriver());
  bad->lib = strdup("/x.so");
  // A driver without a name is refused.
  EXPECT_EQ(NVODBCUtilWriteDriver(bad.get()), 0);
  bad->name = strdup("Bad\nName");
  EXPECT_EQ(NVODBCUtilWriteDriver(bad.get()), 0);
  free(bad->name);
  bad->name = strdup(long_name.c_str());
  free(bad->lib);
  bad->lib = strdup("/x.so\nSETUP=/evil.so");
  // A newline in the library value is refused as well, just as one in the name is.
  EXPECT_EQ(NVODBCUtilWriteDriver(bad.get()), 0);
  EXPECT_EQ(read_file(odbc_test_config().odbcinst_ini), before);
}

}  // namespace
