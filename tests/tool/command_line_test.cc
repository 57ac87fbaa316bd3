/*
  command_line_test.cc - every message of the installer's command line and
  of its actions' argument checks, as the program prints them: one table
  of command lines with their expected standard output, standard error
  and exit status, run against a fresh private configuration.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tool/run_tool.h"

namespace {

using nvtest::run_installer;

class CommandLine : public ::testing::Test {
 protected:
  // Each test starts from the same configuration: the two fixture drivers, an empty system data
  // source file and no user file. The listing rows in kMessages expect exactly that state.
  void SetUp() override { nvtest::reset_odbc_config(); }
};

// A single "-h" would give argc 2 and print "Not enough arguments" before the usage. With two,
// argc is 3, so the first "-h" reaches the parser's 'h' case, which prints only the usage and
// returns 1.
std::string usage_text() { return run_installer({"-h", "-h"}).err; }

/* The usage block: framed lines, padded to 71 columns, except the title
   (60) and the example lines that carry a driver name or an attribute
   string, which keep their own lengths. */
TEST_F(CommandLine, UsageTextIsOneFramedBlockOnStandardError) {
  nvtest::ToolResult r = run_installer({"-h", "-h"});
  // The 'h' case of the parser returns 1, so printing the usage is still a failed run.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // Every usage line ends in a newline, so the last character of the block must be one.
  ASSERT_EQ(r.err.back(), '\n');

  std::istringstream lines(r.err);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 3u);
  // The rule "+---" is padded to 71 columns: 4 characters plus 67 spaces.
  EXPECT_EQ(all[0], "+---" + std::string(67, ' '));
  // The title is 27 characters and padded to 60, so 33 spaces follow it.
  EXPECT_EQ(all[1], "| nvodbc-installer v8.4.0.0" + std::string(60 - 27, ' '));
  EXPECT_EQ(all.back(), "+---" + std::string(67, ' '));
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string &l = all[i];
    SCOPED_TRACE(l);
    // Each line is either a rule or a framed body line.
    EXPECT_TRUE(l.rfind("+---", 0) == 0 || l.rfind("|", 0) == 0);
    // These two substrings match exactly the example lines printed with pad 0. That is the
    // driver-name lines and every line carrying "-t \"", including the data source example.
    bool own_length = l.find("\"Norvik ODBC 8.3 Driver\"") != std::string::npos ||
                      l.find("-t \"") != std::string::npos;
    // The title has its own width of 60, already checked above.
    if (i == 1) continue;
    // A pad of 0 adds no spaces, so such a line ends in its own last character. Every other line
    // must come out at exactly 71 columns, which also fails if a text grows past 71, since the
    // padding never truncates.
    if (own_length)
      EXPECT_NE(l.back(), ' ');
    else
      EXPECT_EQ(l.size(), 71u);
  }
  // Each fragment must occur somewhere in the block; its position is not checked.
  for (const char *expected :
       {"nvodbc-installer <Object> <Action> [Options]", "-d driver", "-s datasource", "-l list",
        "-a add (add/update for data source)", "-r remove", "-n <name>",
        "-t <attribute string>", "-c0 both", "-c1 user data source",
        "-c2 system data source (default)", "nvodbc-installer -d -l",
        "-t \"DRIVER=/usr/lib/nvodbc8.so;SETUP=/usr/lib/nvodbc3S.so\"",
        "-t \"DRIVER=nvodbc8.dll;SETUP=nvodbc8S.dll\"",
        "nvodbc-installer -s -a -c2 -n \"test\"", "PWD=qelto", "nvodbc-installer -s -l -c2 -n \"test\""})
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected;
}

// One row of the table: the arguments passed after the program name and the exact output expected
// for them.
struct MessageCase {
  std::vector<std::string> args;
  // The whole expected standard output, compared exactly.
  const char *out;
  // The expected standard error up to any usage text; an empty string means nothing is printed
  // before it.
  const char *err;
  bool usage_follows; /* the usage text comes after err */
};

// These messages are shared by several rows below, so a change in wording is made once.
const char kNoArgs[] = "[ERROR] Not enough arguments given\n";
const char kOneAction[] = "[ERROR] One action must be specified\n";
const char kObject[] = "[ERROR] Object must be either driver (d) or data source (s)\n";
const char kParse[] = "[ERROR] Could not parse key-value pair attribute string\n";

/* Every case exits with 1 except the listings, which exit with 0. */
const MessageCase kMessages[] = {
    {{}, "", kNoArgs, true},
    {{"-d"}, "", kNoArgs, true},
    {{"-h", "-d"}, "", "", true},
    {{"-d", "-h"}, "", "", true},
    {{"-d", "-l", "-l"}, "", kOneAction, false},
    {{"-d", "-l", "-a"}, "", kOneAction, false},
    {{"-d", "-s", "-l"}, "", kObject, false},
    {{"-s", "-s", "-l"}, "", kObject, false},
    {{"-c3", "-d", "-l"}, "", "[ERROR] Invalid scope: 3\n", false},
    {{"-d", "-l", "-c"}, "", "[ERROR] Invalid scope: \n", false},
    {{"-d", "-l", "-c10"}, "", "[ERROR] Invalid scope: 10\n", false},
    {{"-d", "-l", "cx"}, "", "[ERROR] Invalid scope: x\n", false},
    {{"-dl", "-x"}, "", "[ERROR] Invalid command line option: dl\n", false},
    {{"-d", "-x"}, "", "[ERROR] Invalid command line option: x\n", false},
    {{"--d", "-l"}, "", "[ERROR] Invalid command line option: -d\n", false},
    {{"-d", "-l", "-"}, "", "[ERROR] Invalid command line option: \n", false},
    {{"-x", "-h"}, "", "[ERROR] Invalid command line option: x\n", false},
    {{"-d", "-n"}, "", "[ERROR] Missing name\n", false},
    {{"-d", "-n", "-x"}, "", "[ERROR] Missing name\n", false},
    {{"-d", "-t"}, "", "[ERROR] Missing attribute string\n", false},
    {{"-d", "-t", "-x"}, "", "[ERROR] Missing attribute string\n", false},
    {{"-d", "-n", "x"}, "", kOneAction, false},
    {{"-l", "-n", "x"}, "", kObject, false},
    {{"-d", "-l", "-n", ""}, "", "[ERROR] Name is invalid\n", false},
    /* Not UTF-8: refused rather than cut at the bad byte. */
    {{"-s", "-r", "-n", "caf\xe9"}, "", "[ERROR] Name is invalid\n", false},
    {{"-d", "-a", "-n", "x", "-t", ""}, "", "[ERROR] Attribute string is invalid\n", false},
    {{"-d", "-a", "-n", "x", "-t", "Driver=\xff"}, "", "[ERROR] Attribute string is invalid\n", false},
    {{"-d", "-a"}, "", "[ERROR] Name missing to add/remove driver\n", false},
    {{"-d", "-r", "-t", "Driver=/x"}, "", "[ERROR] Name missing to add/remove driver\n", false},
    {{"-d", "-a", "-n", "x"}, "", "[ERROR] Attribute string missing to add driver\n", false},
    {{"-d", "-a", "-n", "x", "-t", "junk"}, "", kParse, false},
    {{"-d", "-l", "-n", "nosuch"}, "", "[ERROR] Driver not found 'nosuch'\n", false},
    {{"-s", "-a", "-t", "DRIVER=y"}, "", "[ERROR] Name missing to add/remove data source\n", false},
    {{"-s", "-r"}, "", "[ERROR] Name missing to add/remove data source\n", false},
    {{"-s", "-a", "-c0", "-n", "x", "-t", "DRIVER=y"}, "",
     "[ERROR] Adding data source must be either user or system scope (not both)\n", false},
    {{"-s", "-a", "-n", "x"}, "", "[ERROR] Attribute string missing to add data source\n", false},
    {{"-s", "-a", "-n", "x", "-t", "DRIVER=y;junk"}, "", kParse, false},
    {{"-s", "-a", "-n", "x", "-t", "SERVER=h"}, "",
     "[ERROR] Driver must be specified for a data source\n", false},
    {{"-s", "-a", "-n", "x", "-t", "DRIVER="}, "",
     "[ERROR] Driver must be specified for a data source\n", false},
    {{"-s", "-a", "-c1", "-n", "x", "-t", "DRIVER=nosuch"}, "",
     "[ERROR] SQLInstaller error 7: Cannot find driver\n"
     "[ERROR] SQLInstaller error 8: Cannot find driver\n"
     "[ERROR] Data source entry failed, remove or try again\n",
     false},
    /* A name the installer library refuses. */
    {{"-s", "-a", "-n", "bad[name", "-t", "DRIVER=Norvik Test Driver"}, "",
     "[ERROR] Data source entry failed, remove or try again\n", false},
    {{"-s", "-l", "-n", "nosuch"}, "", "[ERROR] Data source not found 'nosuch'\n", false},
    {{"-s", "-r", "-n", "nosuch"}, "", "[ERROR] Data source doesn't exist\n", false},
    {{"-s", "-r", "-c1", "-n", "nosuch"}, "", "[ERROR] Data source doesn't exist\n", false},
    /* Listings: dashes are optional, an empty store lists nothing. */
    {{"d", "l"}, "Norvik Test Driver\nNorvik Empty Setup\n", "", false},
    {{"-l", "-d", "-c1"}, "Norvik Test Driver\nNorvik Empty Setup\n", "", false},
    {{"-s", "-l"}, "", "", false},
    {{"-s", "-l", "-c0"}, "", "", false},
    {{"-s", "-l", "-c1"}, "", "", false},
};

TEST_F(CommandLine, EveryMessageWithItsStreamAndStatus) {
  // The usage is taken from the program itself, so rows with usage_follows compare against
  // whatever the program currently prints.
  const std::string usage = usage_text();
  ASSERT_FALSE(usage.empty());
  for (const MessageCase &c : kMessages) {
    std::string shown;
    // Each argument is quoted so that an empty argument still shows in a failure trace.
    for (const std::string &a : c.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    nvtest::ToolResult r = run_installer(c.args);
    // A row counts as a listing when its err is empty and no usage follows. For example,
    // {"-s","-l"} expects status 0, while {"-h","-d"} also has an empty err but expects 1 because
    // usage_follows is set. Every row with status 1 must therefore carry a message or the usage.
    bool listing = c.err[0] == '\0' && !c.usage_follows;
    EXPECT_EQ(r.status, listing ? 0 : 1);
    EXPECT_EQ(r.out, c.out);
    // Standard error must match in full: the message, then the usage if the row asks for it.
    EXPECT_EQ(r.err, std::string(c.err) + (c.usage_follows ? usage : ""));
  }
}

}  // namespace
