/* Reading a data source section: the keys come from one listing in the
   UTF-8 the installer library keeps them in, and only the present keys of
   ours are read.  These cases pin what that must not change: which file
   wins in each configuration mode, keys in any letter case, empty values,
   and names that are not UTF-8. */
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <fstream>
#include <string>

#include "dsconfig/dsconfig.h"
#include "tests/common/odbc_config.h"
#include "tests/dsconfig/wide.h"

using namespace nvtest;

namespace {

class SectionReading : public testing::Test {
 protected:
  static void SetUpTestSuite() { odbc_test_config(); }
  void TearDown() override { config_set(ODBC_BOTH_DSN); }

  static void append(const std::string &file, const std::string &text) {
    std::ofstream out(file, std::ios::app);
    out << text;
    ASSERT_TRUE(out) << file;
  }
  static DataSourcePtr read(const std::u16string &attributes, int expected = 0) {
    DataSourcePtr ds(ds_new());
    EXPECT_EQ(ds_from_kvpair(ds.get(), W(attributes).c_str(), ';'), 0);
    EXPECT_EQ(ds_lookup(ds.get()), expected);
    return ds;
  }
};

/* The same name in the user and the system file: each mode reads its own
   file; both reads the user's section, the system's only where the user
   has none. */
TEST_F(SectionReading, EachModeReadsItsOwnFile) {
  const std::string driver = std::string("Driver=") + kTestDriver + "\n";
  append(odbc_test_config().user_odbc_ini,
         "\n[InBoth]\n" + driver + "SERVER=user\nPORT=1111\n\n[UserSide]\n" + driver +
             "SERVER=u2\n");
  append(odbc_test_config().sys_odbc_ini,
         "\n[InBoth]\n" + driver + "SERVER=system\nDATABASE=sysdb\nPORT=2222\n\n[SystemSide]\n" +
             driver + "SERVER=s2\n");
  const struct {
    unsigned mode;
    const char16_t *dsn;
    int result;
    const char16_t *server, *database;
    uint32_t port;
  } cases[] = {
      {ODBC_BOTH_DSN, u"InBoth", 0, u"user", u"<null>", 1111},
      {ODBC_USER_DSN, u"InBoth", 0, u"user", u"<null>", 1111},
      {ODBC_SYSTEM_DSN, u"InBoth", 0, u"system", u"sysdb", 2222},
      {ODBC_BOTH_DSN, u"SystemSide", 0, u"s2", u"<null>", 5258},
      {ODBC_USER_DSN, u"SystemSide", -1, u"<null>", u"<null>", 5258},
      {ODBC_SYSTEM_DSN, u"UserSide", -1, u"<null>", u"<null>", 5258},
  };
  for (const auto &c : cases) {
    config_set(c.mode);
    DataSourcePtr ds = read(std::u16string(u"DSN=") + c.dsn, c.result);
    const std::string what = "mode " + std::to_string(c.mode) + ", case " +
                             std::to_string(&c - cases);
    EXPECT_EQ(S(ds->server), c.server) << what;
    EXPECT_EQ(S(ds->database), c.database) << what;
    EXPECT_EQ(ds->port, c.port) << what;
    EXPECT_EQ(config_get(), c.mode) << what << ": the mode is restored";
  }
}

/* Keys in any letter case; an empty value sets nothing, so the string's
   value stays, for text and for numbers alike. */
TEST_F(SectionReading, KeysInAnyCaseAndEmptyValues) {
  append(odbc_test_config().user_odbc_ini,
         std::string("\n[MixedCase]\nDriver=") + kTestDriver +
             "\nserver=lower\nPort=6001\nuId=me\noption=2\nDATABASE=\nREADTIMEOUT=\n");
  DataSourcePtr ds = read(u"DSN=MixedCase;DATABASE=given;READTIMEOUT=7");
  EXPECT_EQ(S(ds->server), u"lower");
  EXPECT_EQ(ds->port, 6001u);
  EXPECT_EQ(S(ds->uid), u"me");
  EXPECT_EQ(ds->found_rows, 1);
  EXPECT_EQ(S(ds->database), u"given");
  EXPECT_EQ(ds->readtimeout, 7u);
  EXPECT_EQ(S(ds->driver), S(W(kTestDriver)));
}

/* A connect that cannot prompt reads every key it uses and leaves the
   description and the driver, which only a prompt or a listing reads,
   unread; a description or driver given in the string stays as given. */
TEST_F(SectionReading, ConnectLeavesPromptOnlyKeysUnread) {
  append(odbc_test_config().user_odbc_ini,
         std::string("\n[ToConnect]\nDriver=") + kTestDriver +
             "\nDESCRIPTION=shown in lists\nSERVER=s\nPORT=6002\nUID=me\nOPTION=2\n");
  DataSourcePtr full = read(u"DSN=ToConnect");
  EXPECT_EQ(S(full->description), u"shown in lists");
  EXPECT_EQ(S(full->driver), S(W(kTestDriver)));

  const struct {
    const char16_t *attributes, *description, *driver;
  } cases[] = {
      {u"DSN=ToConnect", u"<null>", u"<null>"},
      {u"DSN=ToConnect;DESCRIPTION=mine;Driver=lib.so", u"mine", u"lib.so"},
  };
  for (const auto &c : cases) {
    DataSourcePtr ds(ds_new());
    ASSERT_EQ(ds_from_kvpair(ds.get(), W(c.attributes).c_str(), ';'), 0);
    ASSERT_EQ(ds_lookup_to_connect(ds.get()), 0) << "case " << &c - cases;
    EXPECT_EQ(S(ds->description), c.description);
    EXPECT_EQ(S(ds->driver), c.driver);
    EXPECT_EQ(S(ds->server), u"s");
    EXPECT_EQ(ds->port, 6002u);
    EXPECT_EQ(S(ds->uid), u"me");
    EXPECT_EQ(ds->found_rows, 1);
  }
  /* Which data sources exist is still the listing's answer. */
  DataSourcePtr none(ds_new());
  ASSERT_TRUE(ds_set_strattr(&none->dsn, W(u"NoSuchSource").c_str()));
  EXPECT_EQ(ds_lookup_to_connect(none.get()), -1);
}

/* A section whose names are none of them UTF-8 lists nothing, as one that
   does not exist; a name that converts to nothing (it starts with half a
   surrogate pair) names no section: passed on as null it would read the
   list of all sections as its keys. */
TEST_F(SectionReading, NamesThatAreNotText) {
  append(odbc_test_config().user_odbc_ini, "\n[Latin1Only]\nSch\xE4ssel=1\nGr\xF6\xDF" "e=2\n");
  read(u"DSN=Latin1Only", -1);

  /* A section named like a key of ours, so that reading the section list
     as keys would set it. */
  append(odbc_test_config().user_odbc_ini,
         std::string("\n[SERVER]\nDriver=") + kTestDriver + "\nSERVER=listed\n");
  DataSourcePtr ds(ds_new());
  const SQLWCHAR dsn[] = {0xD800, 'x', 0};
  ASSERT_TRUE(ds_set_strattr(&ds->dsn, dsn));
  EXPECT_EQ(ds_lookup(ds.get()), -1);
  EXPECT_EQ(ds->server, nullptr);
}

}  // namespace
