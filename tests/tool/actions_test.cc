/*
  actions_test.cc - the installer's actions against a private
  configuration: add, list and remove round trips of data sources in the
  user and the system scope and of drivers, the detail listings (the
  password always masked), the owner-only mode of a configuration file the
  tool creates, non-ASCII names, and cross-checks with unixODBC's own
  odbcinst that what the tool wrote is what unixODBC reads.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/tool/run_tool.h"

namespace {

using nvtest::odbc_test_config;
using nvtest::read_file;
using nvtest::run_installer;
using nvtest::run_program;
using nvtest::ToolResult;

// Every test begins from a freshly reset private configuration.
class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    nvtest::reset_odbc_config();
    /* A permissive mask, so that only the tool's own mask can make a new
       file private. */
    umask(022);
  }
};

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A successful run must print exactly out, write nothing to standard error and exit with 0.
void expect_ok(const ToolResult &r, const std::string &out) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, out);
}

// Names shorter than 20 are padded with spaces to 20 and longer ones kept whole, then " - " and
// the driver follow: "rt_dsn" gets 14 spaces.
std::string listed(const std::string &name, const std::string &driver) {
  std::string line = name;
  if (line.size() < 20) line.resize(20, ' ');
  return line + " - " + driver + "\n";
}

// flag selects a scope; other_flag is the opposite one, used to check the entry did not land
// there.
struct ScopeCase {
  const char *flag;
  const char *other_flag;
  bool user; /* which file the scope writes */
};

// -c1 writes the user file and -c2 the system file; listings with -c0, as below, cover both.
const ScopeCase kScopes[] = {
    {"-c1", "-c2", true},
    {"-c2", "-c1", false},
};

TEST_F(Actions, DataSourceRoundTripInEachScope) {
  for (const ScopeCase &s : kScopes) {
    SCOPED_TRACE(s.flag);
    // Reset again inside the loop so the second scope starts without the first scope's entry.
    nvtest::reset_odbc_config();
    const std::string file =
        s.user ? odbc_test_config().user_odbc_ini : odbc_test_config().sys_odbc_ini;
    const std::string entry = listed("rt_dsn", nvtest::kTestDriverLib);

    // The attribute string names the driver, but the listing entry shows kTestDriverLib, the
    // library, and not the name given.
    expect_ok(run_installer({"-s", "-a", s.flag, "-n", "rt_dsn", "-t",
                             std::string("DRIVER=") + nvtest::kTestDriver + ";SERVER=h1"}),
              "Success\n");
    EXPECT_TRUE(contains(read_file(file), "[rt_dsn]"));
    expect_ok(run_installer({"-s", "-l", s.flag}), entry);
    expect_ok(run_installer({"-s", "-l", s.other_flag}), "");
    expect_ok(run_installer({"-s", "-l", "-c0"}), entry);
    // unixODBC's odbcinst must see the section too, so the file is in a form it reads.
    EXPECT_TRUE(contains(run_program("odbcinst", {"-q", "-s"}).out, "[rt_dsn]"));
    EXPECT_TRUE(contains(run_installer({"-s", "-l", s.flag, "-n", "rt_dsn"}).out,
                         "Server:              h1\n"));
    // Details from the other scope fail with status 1.
    EXPECT_EQ(run_installer({"-s", "-l", s.other_flag, "-n", "rt_dsn"}).status, 1);

    /* Adding again replaces the entry. */
    expect_ok(run_installer({"-s", "a", s.flag, "n", "rt_dsn", "t",
                             std::string("DRIVER=") + nvtest::kTestDriver + ";SERVER=h2"}),
              "Success\n");
    // The add with SERVER=h2 must replace the entry, not append one: h1 is gone and the listing
    // still has a single line.
    std::string details = run_installer({"-s", "-l", s.flag, "-n", "rt_dsn"}).out;
    EXPECT_TRUE(contains(details, "Server:              h2\n"));
    EXPECT_FALSE(contains(details, "h1"));
    expect_ok(run_installer({"-s", "-l", s.flag}), entry);

    expect_ok(run_installer({"-s", "-r", s.flag, "-n", "rt_dsn"}), "Success\n");
    expect_ok(run_installer({"-s", "-l", s.flag}), "");
    EXPECT_FALSE(contains(run_program("odbcinst", {"-q", "-s"}).out, "[rt_dsn]"));
    // A second removal fails with status 1 and the error on standard error.
    ToolResult again = run_installer({"-s", "-r", s.flag, "-n", "rt_dsn"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "[ERROR] Data source doesn't exist\n");
  }
}

// The same name is added in both scopes, and removing it from the user scope must leave the system
// one.
TEST_F(Actions, RemovingInOneScopeLeavesTheOther) {
  const std::string add = std::string("DRIVER=") + nvtest::kTestDriver;
  ASSERT_EQ(run_installer({"-s", "-a", "-c1", "-n", "both", "-t", add}).status, 0);
  ASSERT_EQ(run_installer({"-s", "-a", "-c2", "-n", "both", "-t", add}).status, 0);
  expect_ok(run_installer({"-s", "-r", "-c1", "-n", "both"}), "Success\n");
  expect_ok(run_installer({"-s", "-l", "-c2"}), listed("both", nvtest::kTestDriverLib));
  expect_ok(run_installer({"-s", "-l", "-c1"}), "");
}

// The umask of 022 from SetUp would leave a new file at 0644, so 0600 shows the tool narrows the
// mode itself for a file holding a password.
TEST_F(Actions, NewConfigurationFileIsForItsOwnerOnly) {
  ASSERT_EQ(run_installer({"-s", "-a", "-c1", "-n", "private", "-t",
                           std::string("DRIVER=") + nvtest::kTestDriver + ";PWD=secret"})
                .status,
            0);
  struct stat st {};
  ASSERT_EQ(stat(odbc_test_config().user_odbc_ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Details follow a fixed order and cover only the attributes shown: NO_I_S, FETCH_SIZE, LOG_LEVEL,
// READTIMEOUT, INTERACTIVE and POOL_DEBUG are set but not listed, and Options names four flags.
// Braces keep a value with ";" or "=" whole and are not shown; the 11-character password prints as
// six asterisks; SSLVERIFY=1 prints as "yes".
TEST_F(Actions, DataSourceDetailsShowSetAttributesAndMaskThePassword) {
  ASSERT_EQ(run_installer(
                {"-s", "-a", "-n", "full", "-t",
                 std::string("DRIVER=") + nvtest::kTestDriver +
                     ";DESCRIPTION=desc;SERVER=h;UID=u;PWD={s3cr3t;long};DATABASE=db;"
                     "SOCKET=/tmp/s;INITSTMT={SET x=1};CHARSET=utf8;SSLKEY=k;SSLCERT=c;SSLCA=ca;"
                     "SSLCAPATH=cp;SSLCIPHER=ci;SSLVERIFY=1;PORT=6000;CORVIX_ID=cx;"
                     "CHECK_INTERVAL=7;FOUND_ROWS=1;NO_PROMPT=1;DFLT_BIGINT_BIND_STR=1;"
                     "CONNECTION_BALANCE=1;NO_I_S=1;FETCH_SIZE=10;LOG_LEVEL=2;READTIMEOUT=5;"
                     "INTERACTIVE=1;POOL_DEBUG=3"})
                .status,
            0);
  expect_ok(run_installer({"-s", "-l", "-n", "full"}),
            std::string("Name:                full\n") +
                "Driver:              " + nvtest::kTestDriverLib + "\n"
                "Description:         desc\n"
                "Server:              h\n"
                "Uid:                 u\n"
                "Pwd:                 ******\n"
                "Database:            db\n"
                "Socket:              /tmp/s\n"
                "Initial statement:   SET x=1\n"
                "Character set:       utf8\n"
                "SSL key:             k\n"
                "SSL cert:            c\n"
                "SSL CA:              ca\n"
                "SSL CA path:         cp\n"
                "SSL cipher:          ci\n"
                "Verify SSL cert      yes\n"
                "Port:                6000\n"
                "corvix id:\t\t\tcx\n"
                "check_interval:\t\t7\n"
                "Options:\n"
                "\tFOUND_ROWS\n"
                "\tNO_PROMPT\n"
                "\tDFLT_BIGINT_BIND_STR\n"
                "\tCONNECTION_BALANCE\n");

  /* The bare minimum: name, driver, the default port (a stored 0 is not
     written, so reading it back gives the default), no options. */
  ASSERT_EQ(run_installer({"-s", "-a", "-c1", "-n", "min", "-t",
                           std::string("DRIVER=") + nvtest::kTestDriver + ";PORT=0"})
                .status,
            0);
  // The listing for "min" has only name, driver, the default port of 5258 and an empty Options
  // heading.
  expect_ok(run_installer({"-s", "-l", "-c1", "-n", "min"}),
            std::string("Name:                min\n") + "Driver:              " +
                nvtest::kTestDriverLib + "\nPort:                5258\nOptions:\n");
}

/* A latin1 description (another tool wrote the file) made the details of
   the source unreadable; it is shown as none, the rest as written. */
TEST_F(Actions, DetailsOfASourceWithALatin1Description) {
  // The file is written directly, not through the tool. "B\xFC" "cher" is split so that the c
  // after the escape is not read as a further hex digit.
  nvtest::write_text(odbc_test_config().sys_odbc_ini,
                     std::string("[old]\nDriver=") + nvtest::kTestDriverLib +
                         "\nDescription=B\xFC" "cher\nSERVER=h\n");
  // The Description line is absent while Server and the default port remain.
  expect_ok(run_installer({"-s", "-l", "-n", "old"}),
            std::string("Name:                old\n") + "Driver:              " +
                nvtest::kTestDriverLib +
                "\nServer:              h\nPort:                5258\nOptions:\n");
  // The plain list still shows the source with its driver library.
  expect_ok(run_installer({"-s", "-l"}), listed("old", nvtest::kTestDriverLib));
}

// Each add of an existing driver raises its usage count and each removal lowers it; the driver
// stays listed until the count reaches 0, and only then do both the tool and odbcinst lose it.
TEST_F(Actions, DriverRoundTripCountsUsage) {
  const std::string name = "Round Trip Driver";
  const std::string attrs = "DRIVER=/opt/rt/librt.so;SETUP=/opt/rt/librts.so";
  // Two drivers come with the reset configuration, and the new one is listed after them.
  const std::string drivers = "Norvik Test Driver\nNorvik Empty Setup\n";

  expect_ok(run_installer({"-d", "-a", "-n", name, "-t", attrs}), "Success: Usage count is 1\n");
  expect_ok(run_installer({"-d", "-l"}), drivers + name + "\n");
  // Driver details use fixed labels padded to the same width.
  expect_ok(run_installer({"-d", "-l", "-n", name}),
            "FriendlyName: Round Trip Driver\n"
            "DRIVER      : /opt/rt/librt.so\n"
            "SETUP       : /opt/rt/librts.so\n");
  EXPECT_TRUE(contains(run_program("odbcinst", {"-q", "-d"}).out, "[" + name + "]"));
  // odbcinst reads the library under the key "Driver", from the DRIVER attribute given.
  EXPECT_TRUE(contains(run_program("odbcinst", {"-q", "-d", "-n", name}).out,
                       "Driver=/opt/rt/librt.so"));

  expect_ok(run_installer({"-d", "-a", "-n", name, "-t", attrs}), "Success: Usage count is 2\n");
  expect_ok(run_installer({"-d", "-r", "-n", name}), "Success: Usage count is 1\n");
  expect_ok(run_installer({"-d", "-l"}), drivers + name + "\n");
  expect_ok(run_installer({"-d", "-r", "-n", name}), "Success: Usage count is 0\n");
  expect_ok(run_installer({"-d", "-l"}), drivers);
  EXPECT_FALSE(contains(run_program("odbcinst", {"-q", "-d"}).out, "[" + name + "]"));
  // After the last removal the details fail with status 1 and an error naming the driver.
  ToolResult gone = run_installer({"-d", "-l", "-n", name});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "[ERROR] Driver not found 'Round Trip Driver'\n");
}

// Without a SETUP attribute the SETUP line is still printed, empty; the key spelled "Driver" is
// accepted like "DRIVER".
TEST_F(Actions, DriverWithoutSetupLibraryShowsAnEmptySetup) {
  expect_ok(run_installer({"-d", "-a", "-n", "No Setup", "-t", "Driver=/opt/ns/lib.so"}),
            "Success: Usage count is 1\n");
  expect_ok(run_installer({"-d", "-l", "-n", "No Setup"}),
            "FriendlyName: No Setup\nDRIVER      : /opt/ns/lib.so\nSETUP       : \n");
}

/* unixODBC's wide installer calls keep only the low byte of each unit;
   a registered name or path must reach the file as the UTF-8 typed. */
TEST_F(Actions, NonAsciiDriverNameAndPathSurviveRegistration) {
  const std::string name = "Pilote \xc3\xa9\xe2\x98\xba";
  const std::string lib = "/opt/\xc3\xa9t\xc3\xa9/lib.so";
  expect_ok(run_installer({"-d", "-a", "-n", name, "-t", "Driver=" + lib}),
            "Success: Usage count is 1\n");
  // The raw file must hold the same bytes as typed, for the section name and for the Driver path.
  std::string file = read_file(odbc_test_config().odbcinst_ini);
  EXPECT_TRUE(contains(file, "[" + name + "]"));
  EXPECT_TRUE(contains(file, "Driver=" + lib));
  expect_ok(run_installer({"-d", "-l", "-n", name}),
            "FriendlyName: " + name + "\nDRIVER      : " + lib + "\nSETUP       : \n");

  // "donn\xc3\xa9" "es" is split so that the e is not read as part of the escape. The source names
  // the driver by its non-ASCII name, and the listing must show that driver's path.
  expect_ok(run_installer({"-s", "-a", "-c1", "-n", "donn\xc3\xa9" "es", "-t", "DRIVER=" + name}),
            "Success\n");
  expect_ok(run_installer({"-s", "-l", "-c1"}), listed("donn\xc3\xa9" "es", lib));
  // Removal at usage count 1 deletes the section, so the name no longer appears anywhere in the
  // file.
  expect_ok(run_installer({"-d", "-r", "-n", name}), "Success: Usage count is 0\n");
  EXPECT_FALSE(contains(read_file(odbc_test_config().odbcinst_ini), name));
}

// A name containing "[" and an unknown driver are both refused with status 1.
TEST_F(Actions, RefusedOrMissingDriverWritesNothing) {
  EXPECT_EQ(run_installer({"-s", "-a", "-c1", "-n", "bad[name", "-t",
                           std::string("DRIVER=") + nvtest::kTestDriver})
                .status,
            1);
  EXPECT_EQ(run_installer({"-s", "-a", "-c1", "-n", "x", "-t", "DRIVER=nosuch"}).status, 1);
  // No section header in odbcinst's view and an empty listing of both scopes show that neither
  // refused add wrote anything.
  EXPECT_FALSE(contains(run_program("odbcinst", {"-q", "-s"}).out, "["));
  expect_ok(run_installer({"-s", "-l", "-c0"}), "");
}

/* A listing that the driver manager cannot complete (here a name too long
   for the 256-byte buffer) fails with the manager's diagnostic, all of it
   on standard error. */
TEST_F(Actions, FailedListingReportsTheOdbcError) {
  // 300 bytes, longer than the 256-byte buffer named above.
  const std::string long_name(300, 'L');
  nvtest::write_text(odbc_test_config().sys_odbc_ini,
                      "[" + long_name + "]\nDriver=" + nvtest::kTestDriverLib + "\n");
  // The system file holds only this entry.
  ToolResult r = run_installer({"-s", "-l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind from position 0 tests that err starts with the prefix; 01004 is the ODBC state for
  // string data truncated on the right.
  EXPECT_EQ(r.err.rfind("[ERROR] ODBC error: [01004] ", 0), 0u) << r.err;
  // The diagnostic ends with an empty line.
  EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
  /* The details of that one entry are still readable. */
  EXPECT_EQ(run_installer({"-s", "-l", "-n", long_name}).status, 0);
}

}  // namespace
