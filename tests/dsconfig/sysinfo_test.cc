// A data source's system information through the installer library, in the
// test's private ODBC configuration: every key round-tripped through a
// section, the keys a write leaves, a named data source's precedence, the
// order of a section's options, empty and missing sections, scopes that
// write their own files, a missing driver, refused control characters, long
// values, text that is not UTF-8, the driver lookups and the driver strings.
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/common/odbc_config.h"
#include "tests/dsconfig/keys.h"
#include "tests/dsconfig/wide.h"

using namespace nvtest;

namespace {


/* The installer library caches single values per process, so every test
   uses data source names of its own. */
class SysInfo : public testing::Test {
 protected:
  static void SetUpTestSuite() { odbc_test_config(); }
  void SetUp() override { config_set(ODBC_BOTH_DSN); }
  void TearDown() override { config_set(ODBC_BOTH_DSN); }

  static DataSourcePtr parse(std::u16string text) {
    DataSourcePtr ds(ds_new());
    EXPECT_EQ(ds_from_kvpair(ds.get(), W(text).c_str(), ';'), 0);
    return ds;
  }
  static DataSourcePtr lookup(const char *dsn, int expected = 0) {
    DataSourcePtr ds(ds_new());
    ds_set_strattr(&ds->dsn, W(dsn).c_str());
    EXPECT_EQ(ds_lookup(ds.get()), expected) << dsn;
    return ds;
  }
  /* Writes a data source section key by key, in this order, as another
     tool may have left it. */
  static void write_section(const char *dsn,
                            std::vector<std::pair<const char *, const char *>> keys) {
    ASSERT_TRUE(SQLWriteDSNToIni(dsn, kTestDriver));
    for (auto &[key, value] : keys)
      ASSERT_TRUE(SQLWritePrivateProfileString(dsn, key, value, "ODBC.INI")) << key;
  }
  static std::vector<std::pair<DWORD, std::string>> installer_errors() {
    std::vector<std::pair<DWORD, std::string>> errors;
    for (WORD i = 1; i <= 8; ++i) {
      DWORD code = 0;
      char msg[256] = "";
      WORD len = 0;
      if (SQLInstallerError(i, &code, msg, sizeof msg, &len) != SQL_SUCCESS) break;
      errors.emplace_back(code, msg);
    }
    return errors;
  }
  static const std::string &user_file() { return odbc_test_config().user_odbc_ini; }
  static const std::string &system_file() { return odbc_test_config().sys_odbc_ini; }
};

TEST_F(SysInfo, EveryKeyRoundTripsThroughASection) {
  DataSourcePtr ds = sample_record();
  ds_set_strattr(&ds->dsn, W(u"RoundTrip").c_str());
  ds_set_strattr(&ds->driver, W(kTestDriver).c_str());
  ASSERT_EQ(ds_add(ds.get()), 0);

  /* The lines of the section, in their fixed order. */
  std::string file = read_file(user_file());
  std::vector<std::string> lines, order = {"Driver"};
  order.insert(order.end(), std::begin(kSectionOrder), std::end(kSectionOrder));
  for (size_t at = file.find("\n", file.find("[RoundTrip]")); at + 1 < file.size() && file[at + 1] != '[';
       at = file.find('\n', at + 1)) {
    size_t eq = file.find('=', at + 1);
    if (eq != std::string::npos && eq < file.find('\n', at + 1))
      lines.push_back(file.substr(at + 1, file.find_last_not_of(' ', eq - 1) - at));
  }
  EXPECT_EQ(lines, order);

  DataSourcePtr back = lookup("RoundTrip");
  for (const KeyInfo &k : kAllKeys) {
    std::string_view key = k.key;
    if (key == "Driver")
      EXPECT_EQ(S(back->driver), S(W(kTestDriverLib))) << "the library path is stored";
    else
      EXPECT_EQ(field_text(back.get(), k.key), field_text(ds.get(), k.key)) << k.key;
  }
  /* Non-ASCII text is stored as UTF-8, not narrowed unit by unit. */
  EXPECT_NE(read_file(user_file()).find("SERVER v\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            std::string::npos);
  EXPECT_EQ(ds_exists(W(u"RoundTrip").c_str()), 0);
}

TEST_F(SysInfo, WrittenKeysFollowValuesNotDefaults) {
  DataSourcePtr ds = parse(u"DSN=Written;Driver=" + std::u16string(u"Norvik Test Driver") +
                   u";OPTION=2;PORT=0;LOG_LEVEL=2");
  ASSERT_EQ(ds_add(ds.get()), 0);
  std::string file = read_file(user_file());
  size_t at = file.find("[Written]");
  ASSERT_NE(at, std::string::npos);
  std::string section = file.substr(at, file.find("\n[", at + 1) - at);
  /* PORT=0 and the BATCH_INSERT_SIZE of 0 that OPTION=2 gives are not
     written, so the data source reads back with the defaults. */
  EXPECT_EQ(section.find("PORT"), std::string::npos) << section;
  EXPECT_EQ(section.find("BATCH_INSERT_SIZE"), std::string::npos) << section;
  EXPECT_EQ(section.find("OPTION"), std::string::npos) << section;
  EXPECT_NE(section.find("LOG_LEVEL"), std::string::npos) << section;
  EXPECT_NE(section.find("FOUND_ROWS"), std::string::npos) << section;
  EXPECT_NE(section.find(kTestDriverLib), std::string::npos) << section;
  DataSourcePtr back = lookup("Written");
  EXPECT_EQ(back->port, 5258u);
  EXPECT_EQ(back->batch_insert_size, 8u);
}

TEST_F(SysInfo, NamedDataSourcePrecedence) {
  write_section("Prec", {{"PORT", "6000"}, {"SERVER", "s1"}, {"UID", "section"},
                         {"FOUND_ROWS", "0"}, {"OPTION", "8"}, {"UNKNOWN_KEY", "x"}});
  DataSourcePtr ds = parse(u"DSN=Prec;PORT=7000;SERVER=s2;FOUND_ROWS=1;NO_PROMPT=1");
  ASSERT_EQ(ds_lookup(ds.get()), 0);
  EXPECT_EQ(ds->port, 6000u);          /* numbers: the section wins */
  EXPECT_EQ(S(ds->server), u"s2");     /* text: the string wins */
  EXPECT_EQ(S(ds->uid), u"section");   /* unset text comes from the section */
  EXPECT_EQ(ds->found_rows, 0);        /* booleans: the section wins */
  EXPECT_EQ(ds->big_packets, 1);       /* OPTION bit 3 added */
  EXPECT_EQ(ds->no_prompt, 1);         /* bits already set stay */
}

TEST_F(SysInfo, SectionOptionOrder) {
  write_section("OptFirst", {{"OPTION", "2"}, {"BATCH_INSERT_SIZE", "8"}});
  write_section("OptLast", {{"BATCH_INSERT_SIZE", "8"}, {"OPTION", "2"}});
  DataSourcePtr first = lookup("OptFirst");
  EXPECT_EQ(first->found_rows, 1);
  EXPECT_EQ(first->batch_insert_size, 8u);
  DataSourcePtr last = lookup("OptLast");
  EXPECT_EQ(last->found_rows, 1);
  EXPECT_EQ(last->batch_insert_size, 1u); /* OPTION makes every option field 0 or 1 */
}

TEST_F(SysInfo, EmptyAndMissingSections) {
  write_section("AllEmpty", {{"SERVER", ""}, {"PORT", ""}});
  /* unixODBC drops a key written with an empty value; store the empty
     values as another tool may have left them. */
  DataSourcePtr empty = lookup("AllEmpty");
  EXPECT_EQ(empty->server, nullptr);
  EXPECT_EQ(empty->port, 5258u);
  lookup("NoSuchSource", -1);
  EXPECT_EQ(ds_exists(W(u"NoSuchSource").c_str()), 1);
  EXPECT_EQ(ds_exists(W(u"").c_str()), 1);
  DataSourcePtr unnamed(ds_new());
  EXPECT_EQ(ds_lookup(unnamed.get()), -1);
}

TEST_F(SysInfo, ScopesWriteTheirOwnFiles) {
  config_set(ODBC_USER_DSN);
  ASSERT_EQ(ds_add(parse(u"DSN=UserOnly;Driver=Norvik Test Driver;SERVER=u").get()), 0);
  config_set(ODBC_SYSTEM_DSN);
  ASSERT_EQ(ds_add(parse(u"DSN=SystemOnly;Driver=Norvik Test Driver;SERVER=s").get()), 0);
  EXPECT_EQ(ds_exists(W(u"UserOnly").c_str()), 1);
  EXPECT_EQ(ds_exists(W(u"SystemOnly").c_str()), 0);
  config_set(ODBC_USER_DSN);
  EXPECT_EQ(ds_exists(W(u"UserOnly").c_str()), 0);
  EXPECT_EQ(ds_exists(W(u"SystemOnly").c_str()), 1);
  config_set(ODBC_BOTH_DSN);
  EXPECT_EQ(ds_exists(W(u"UserOnly").c_str()), 0);
  EXPECT_EQ(ds_exists(W(u"SystemOnly").c_str()), 0);

  EXPECT_NE(read_file(user_file()).find("[UserOnly]"), std::string::npos);
  EXPECT_EQ(read_file(user_file()).find("[SystemOnly]"), std::string::npos);
  EXPECT_NE(read_file(system_file()).find("[SystemOnly]"), std::string::npos);

  config_set(ODBC_SYSTEM_DSN);
  DataSourcePtr sys = lookup("SystemOnly");
  EXPECT_EQ(config_get(), static_cast<unsigned>(ODBC_SYSTEM_DSN)) << "mode restored";
  EXPECT_EQ(S(sys->server), u"s");
}

TEST_F(SysInfo, MissingDriverLosesNothing) {
  ASSERT_EQ(ds_add(parse(u"DSN=Keep;Driver=Norvik Test Driver;SERVER=original").get()), 0);
  std::string before = read_file(user_file());
  EXPECT_EQ(ds_add(parse(u"DSN=Keep;Driver=No Such Driver;SERVER=replacement").get()), 1);
  auto errors = installer_errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], std::make_pair(DWORD{ODBC_ERROR_INVALID_NAME}, std::string("Cannot find driver")));
  EXPECT_EQ(errors[1], std::make_pair(DWORD{ODBC_ERROR_INVALID_KEYWORD_VALUE}, std::string("Cannot find driver")));
  EXPECT_EQ(read_file(user_file()), before);
  EXPECT_EQ(S(lookup("Keep")->server), u"original");

  EXPECT_EQ(ds_add(parse(u"DSN=NoDriverGiven;SERVER=x").get()), 1);
  EXPECT_EQ(ds_exists(W(u"NoDriverGiven").c_str()), 1);
}

TEST_F(SysInfo, ControlCharactersAreRefused) {
  ASSERT_EQ(ds_add(parse(u"DSN=Guarded;Driver=Norvik Test Driver;SERVER=original").get()), 0);
  std::string before = read_file(user_file());
  const struct {
    const char *key;
    std::u16string value;
  } cases[] = {
      {"SERVER", u"x\n[Injected]\nDriver=/tmp/evil.so"},
      {"PWD", u"a\rb"},
      {"DESCRIPTION", u"tab\there"},
      {"DSN", u"Guarded\nX"},
      {"Driver", u"Norvik Test Driver\n"},
  };
  for (const auto &c : cases) {
    DataSourcePtr ds = parse(u"DSN=Guarded;Driver=Norvik Test Driver");
    SQLWCHAR **text;
    uint32_t *number;
    int32_t *boolean;
    ds_map_param(ds.get(), W(c.key).c_str(), &text, &number, &boolean);
    ds_set_strattr(text, W(c.value).c_str());
    EXPECT_EQ(ds_add(ds.get()), 1) << c.key;
    auto errors = installer_errors();
    ASSERT_EQ(errors.size(), 1u) << c.key;
    EXPECT_NE(errors[0].second.find(c.key), std::string::npos) << errors[0].second;
  }
  EXPECT_EQ(read_file(user_file()), before);
  EXPECT_EQ(ds_exists(W(u"Injected").c_str()), 1);
}

TEST_F(SysInfo, LongValuesAreNotCut) {
  /* Far beyond 255 units, within what the installer library keeps. */
  std::u16string description;
  for (int i = 0; i < 700; ++i) description += u'a' + i % 26;
  description += u"\u00e9\u00e9\u00e9";
  DataSourcePtr ds = parse(u"DSN=LongValue;Driver=Norvik Test Driver");
  ds_set_strattr(&ds->description, W(description).c_str());
  ASSERT_EQ(ds_add(ds.get()), 0);
  EXPECT_EQ(S(lookup("LongValue")->description), description);

  /* Longer than the library can store whole: refused, not stored cut. */
  std::string before = read_file(user_file());
  ds_set_strattr(&ds->description, W(std::u16string(1200, u'x')).c_str());
  EXPECT_EQ(ds_add(ds.get()), 1);
  auto errors = installer_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, DWORD{ODBC_ERROR_INVALID_KEYWORD_VALUE});
  EXPECT_EQ(read_file(user_file()), before);
}

TEST_F(SysInfo, RewritingReplacesTheSection) {
  ASSERT_EQ(ds_add(parse(u"DSN=Rewrite;Driver=Norvik Test Driver;SERVER=a;PORT=6000;UID=u").get()), 0);
  EXPECT_EQ(lookup("Rewrite")->port, 6000u);
  ASSERT_EQ(ds_add(parse(u"DSN=Rewrite;Driver=Norvik Test Driver;SERVER=b").get()), 0);
  DataSourcePtr back = lookup("Rewrite");
  EXPECT_EQ(S(back->server), u"b");
  EXPECT_EQ(back->port, 5258u);
  EXPECT_EQ(back->uid, nullptr);
}

TEST_F(SysInfo, DriverLookups) {
  DriverPtr byname(driver_new());
  sqlwcharncpy(byname->name, W(kTestDriver).c_str(), DRIVER_FIELD_UNITS);
  EXPECT_EQ(driver_lookup(byname.get()), 0);
  EXPECT_EQ(S(byname->lib), S(W(kTestDriverLib)));
  EXPECT_EQ(S(byname->setup_lib), S(W(kTestDriverSetup)));

  DriverPtr bypath(driver_new());
  std::string upper = kTestDriverLib;
  for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  sqlwcharncpy(bypath->lib, W(upper).c_str(), DRIVER_FIELD_UNITS);
  EXPECT_EQ(driver_lookup(bypath.get()), 0);
  EXPECT_EQ(S(bypath->name), S(W(kTestDriver)));

  DriverPtr empty_setup(driver_new());
  sqlwcharncpy(empty_setup->name, W(kEmptySetupDriver).c_str(), DRIVER_FIELD_UNITS);
  EXPECT_EQ(driver_lookup(empty_setup.get()), 1);

  for (const char *name : {"No Such Driver", ""}) {
    DriverPtr missing(driver_new());
    sqlwcharncpy(missing->name, W(name).c_str(), DRIVER_FIELD_UNITS);
    EXPECT_EQ(driver_lookup(missing.get()), -1) << name;
    auto errors = installer_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().first, DWORD{ODBC_ERROR_INVALID_NAME});
  }
  DriverPtr unknown_path(driver_new());
  sqlwcharncpy(unknown_path->lib, W(u"/no/such.so").c_str(), DRIVER_FIELD_UNITS);
  EXPECT_EQ(driver_lookup(unknown_path.get()), -1);
}

/* Another tool wrote latin1: a key name that is not UTF-8 dropped every
   key after it (the list was converted as one text and cut there), and a
   value with such a byte was used cut at it. */
TEST_F(SysInfo, TextThatIsNotUtf8) {
  {
    std::ofstream out(user_file(), std::ios::app);
    out << "\n[Latin1Key]\nDriver=" << kTestDriver
        << "\nSERVER=s1\nBeschreibung\xE4 = test\nDATABASE=db1\nPWD=secret\n"
        << "\n[Latin1Value]\nDriver=" << kTestDriver
        << "\nSERVER=s2\nDATABASE=caf\xE9\nPORT=6000\n"
        << "\n[Latin1Unknown]\nDriver=" << kTestDriver
        << "\nCOMMENT=caf\xE9\nSERVER=s3\n"
        << "\n[Latin1Description]\nDriver=" << kTestDriver
        << "\nDescription=B\xFC" "cher\nSERVER=s4\nPWD=secret\n";
  }
  SQLWCHAR buf[64];
  const int listed = NorvikGetPrivateProfileStringW(W(u"Latin1Key").c_str(), nullptr,
                                                    W(u"").c_str(), buf, 64,
                                                    W(u"ODBC.INI").c_str());
  EXPECT_EQ(listed, 7 + 7 + 9 + 4);
  EXPECT_EQ(S(buf), u"Driver");
  EXPECT_EQ(S(buf + 7), u"SERVER");
  EXPECT_EQ(S(buf + 14), u"DATABASE");
  EXPECT_EQ(S(buf + 23), u"PWD");
  EXPECT_EQ(buf[27], 0);

  DataSourcePtr keys = lookup("Latin1Key");
  EXPECT_EQ(S(keys->server), u"s1");
  EXPECT_EQ(S(keys->database), u"db1");
  EXPECT_EQ(S(keys->pwd), u"secret");

  /* A value of ours is refused whole, and says why. */
  DataSourcePtr value = lookup("Latin1Value", 1);
  EXPECT_EQ(value->database, nullptr);
  auto errors = installer_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().first, DWORD{ODBC_ERROR_INVALID_KEYWORD_VALUE});
  EXPECT_EQ(errors.back().second, "The value of DATABASE in section [Latin1Value] is not UTF-8");
  EXPECT_EQ(NorvikGetPrivateProfileStringW(W(u"Latin1Value").c_str(), W(u"DATABASE").c_str(),
                                           W(u"").c_str(), buf, 64, W(u"ODBC.INI").c_str()),
            NV_PROFILE_NOT_UTF8);
  EXPECT_EQ(buf[0], 0);
  /* Unless the connection string gives the value, so the section's is
     not used. */
  DataSourcePtr given = parse(u"DSN=Latin1Value;DATABASE=given");
  EXPECT_EQ(ds_lookup(given.get()), 0);
  EXPECT_EQ(S(given->database), u"given");
  EXPECT_EQ(given->port, 6000u);

  /* One of a key that is not ours is never read. */
  DataSourcePtr unknown = lookup("Latin1Unknown");
  EXPECT_EQ(S(unknown->server), u"s3");

  /* A description reaches no connect: it reads as none, the rest as
     written. */
  DataSourcePtr described = lookup("Latin1Description");
  EXPECT_EQ(described->description, nullptr);
  EXPECT_EQ(S(described->server), u"s4");
  EXPECT_EQ(S(described->pwd), u"secret");
}

TEST_F(SysInfo, ProfileReaderListsWithDoubleNul) {
  write_section("ListMe", {{"SERVER", "x"}, {"DATABASE", "\xC3\xA9t\xC3\xA9"}});
  SQLWCHAR buf[64];
  int ret = NorvikGetPrivateProfileStringW(W(u"ListMe").c_str(), nullptr, W(u"").c_str(), buf,
                                           64, W(u"ODBC.INI").c_str());
  /* Driver, SERVER and DATABASE, each with its NUL. */
  EXPECT_EQ(ret, 7 + 7 + 9);
  EXPECT_EQ(S(buf), u"Driver");
  EXPECT_EQ(S(buf + 7), u"SERVER");
  EXPECT_EQ(S(buf + 14), u"DATABASE");
  EXPECT_EQ(buf[23], 0);
  ret = NorvikGetPrivateProfileStringW(W(u"ListMe").c_str(), W(u"DATABASE").c_str(),
                                       W(u"").c_str(), buf, 64, W(u"ODBC.INI").c_str());
  EXPECT_EQ(ret, 5); /* bytes of the UTF-8 form */
  EXPECT_EQ(S(buf), u"\u00e9t\u00e9");
  /* A list cut by a small buffer stays NUL-terminated inside it. */
  SQLWCHAR small[10];
  for (SQLWCHAR &u : small) u = 0x7777;
  ret = NorvikGetPrivateProfileStringW(W(u"ListMe").c_str(), nullptr, W(u"").c_str(), small, 9,
                                       W(u"ODBC.INI").c_str());
  EXPECT_GT(ret, 0);
  EXPECT_EQ(small[9], 0x7777);
  EXPECT_EQ(S(small), u"Driver");
}

TEST(DriverStrings, ListFormAndAttributeString) {
  DriverPtr d(driver_new());
  sqlwcharncpy(d->name, W(u"n").c_str(), DRIVER_FIELD_UNITS);
  sqlwcharncpy(d->lib, W(u"l").c_str(), DRIVER_FIELD_UNITS);
  SQLWCHAR buf[32];
  for (SQLWCHAR &u : buf) u = 0x7777;
  EXPECT_NE(driver_to_kvpair_null(d.get(), buf, 11), 0);
  EXPECT_EQ(driver_to_kvpair_null(d.get(), buf, 12), 0);
  const SQLWCHAR expected[] = {'n', 0, 'D', 'r', 'i', 'v', 'e', 'r', '=', 'l', 0, 0};
  EXPECT_TRUE(std::equal(expected, expected + 12, buf));
  EXPECT_EQ(buf[12], 0x7777);
  sqlwcharncpy(d->setup_lib, W(u"s").c_str(), DRIVER_FIELD_UNITS);
  EXPECT_NE(driver_to_kvpair_null(d.get(), buf, 19), 0);
  EXPECT_EQ(driver_to_kvpair_null(d.get(), buf, 20), 0);
  EXPECT_EQ(S(buf + 11), u"SETUP=s");

  const struct {
    std::u16string text;
    int result;
    std::u16string lib, setup;
  } cases[] = {
      {u"Driver=/a.so;SETUP=/b.so", 0, u"/a.so", u"/b.so"},
      {u"driver=/a.so;Other=1", 0, u"/a.so", u""},
      {u" Driver=/a.so", 0, u"", u""}, /* keys are not trimmed */
      {u"Driver=/a.so;junk", 1, u"/a.so", u""},
      {u"junk;Driver=/a.so", 0, u"/a.so", u""},
      {u"SETUP=" + std::u16string(300, u'x'), 0, u"", std::u16string(255, u'x')},
      {std::u16string(200, u'K') + u"=v;Driver=/c.so", 0, u"/c.so", u""},
  };
  for (const auto &c : cases) {
    DriverPtr p(driver_new());
    EXPECT_EQ(driver_from_kvpair_semicolon(p.get(), W(c.text).c_str()), c.result);
    EXPECT_EQ(S(p->lib), c.lib);
    EXPECT_EQ(S(p->setup_lib), c.setup);
  }
}

}  // namespace
