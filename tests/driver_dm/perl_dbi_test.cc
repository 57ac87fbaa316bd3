// Perl DBI applications on the built driver through DBD::ODBC, in both of
// its forms: Debian's libdbd-odbc-perl, built on the 8-bit functions, and
// the same module built with odbc_has_unicode on (the wide functions),
// which scripts/clients makes in the build tree.  Each runs
// tests/driver_dm/perl_dbi_run.pl with /usr/bin/perl against a test server
// through the test's private ODBC configuration; its transcript and the
// statements that reached the server are compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace {

// One DBD::ODBC form: name becomes the test name's suffix and the data source suffix, and wide
// selects the module built in the tree and the wide type codes expected.
struct Form {
  const char *name;
  bool wide;
};
// Test names and their listing show the form's name, not its bytes.
void PrintTo(const Form &form, std::ostream *out) { *out << form.name; }

class PerlDbi : public testing::TestWithParam<Form> {
 protected:
  // Every skip check runs before the driver is registered and the server started, so a skipped
  // form starts nothing.
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "perl cannot load a library built with the address sanitizer";
#endif
    if (access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "perl is not installed";
    if (GetParam().wide) {
      const std::string blib = NV_TEST_BINARY_DIR "/wide-dbd-odbc/blib";
      if (access((blib + "/arch/auto/DBD/ODBC/ODBC.so").c_str(), R_OK) != 0)
        GTEST_SKIP() << "no wide DBD::ODBC in the build tree (scripts/clients makes it)";
      // The two -I paths put the tree's blib ahead of the system paths, so the wide build is found
      // before Debian's module.
      perl_ = "/usr/bin/perl -I" + blib + "/lib -I" + blib + "/arch";
    } else {
      perl_ = "/usr/bin/perl";
    }
    // The probe loads DBD::ODBC with the same perl_ command the script will use, output discarded;
    // any nonzero result skips the test.
    if (std::system((perl_ + " -MDBD::ODBC -e 1 >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "DBD::ODBC is not installed (Debian's libdbd-odbc-perl)";
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
    server_ = std::make_unique<nvtest::TestServer>();
    ASSERT_TRUE(server_->ok()) << server_->error();
    // The data source name is unique per form, for example "nvperl_wide", so the two forms'
    // entries do not overwrite each other.
    dsn_ = std::string("nvperl_") + GetParam().name;
    // 8-bit text is UTF-8 both ways.
    nvtest::write_server_data_source(dsn_, *server_, {"CHARSET=utf8"});
  }

  // Runs the script; standard error apart from the transcript.
  std::string run(const std::string &args, int *status) {
    // Standard error goes to a file in the server's temporary directory and is appended after
    // standard output, so any warning Perl prints also shows in the transcript and makes the
    // comparison fail.
    const std::string err = server_->temp_dir() + "/stderr";
    // NV_TEST_SOURCE_DIR is a string literal joined to the neighbouring literals at compile time;
    // standard input from /dev/null keeps the script from waiting on the terminal.
    const std::string command = perl_ + " " NV_TEST_SOURCE_DIR "/tests/driver_dm/perl_dbi_run.pl " +
                                args + " </dev/null 2>" + err;
    // If popen fails, status is not written and keeps the caller's -1, so the status assertion
    // fails with this text.
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    *status = pclose(p);
    return out + nvtest::read_file(err);
  }

  std::string perl_, dsn_;
  std::unique_ptr<nvtest::TestServer> server_;
};

TEST_P(PerlDbi, WhatPerlApplicationsDo) {
  const bool wide = GetParam().wide;
  // Single quotes keep the shell from splitting at the semicolons or expanding the braces; the
  // script gets the data source name and this string as its two arguments.
  const std::string connection_string = "'DRIVER={" + std::string(nvtest::kNorvikDriver) +
                                        "};SERVER=127.0.0.1;PORT=" +
                                        std::to_string(server_->port()) +
                                        ";UID=root;DATABASE=test;CHARSET=utf8'";
  int status = -1;
  const std::string out = run(dsn_ + " " + connection_string, &status);
  // A nonzero status prints the whole transcript, standard error included.
  ASSERT_EQ(status, 0) << out;
  // The wide form describes text columns with the wide types.
  const std::string types = wide ? "TYPE [4,8,-9,-3,-10]\n" : "TYPE [4,8,12,-3,-1]\n";
  // The info line embeds dsn_, so the expected transcript differs between forms there as well as
  // in the form and TYPE lines.
  EXPECT_EQ(out,
            std::string("form ") + (wide ? "wide" : "8-bit") + "\n"
            "ping 1\n"
            "do 0E0\n"
            "params 5\n"
            "insert 1\n"
            "insert 1\n"
            "insert 1\n"
            "insert 1\n"
            "fields 5\n"
            "NAME [id,score,name,photo,note]\n" +
                types +
                "PRECISION [10,15,40,16,196605]\n"
                "SCALE [0,0,0,0,0]\n"
                "NULLABLE [0,1,1,1,1]\n"
                "row 1 2.5 it's a \\ test 0001ff\n"
                "row 2 -0.001 Grüße € ☃ undef\n"
                "row 3 undef  \n"
                "row 4 1e300 a\"b`c?d 000102030405060708090a0b0c0d0e0f\n"
                "hash {id=2,name=Grüße € ☃}\n"
                "hash undef\n"
                "selectall [{id=3,name=},{id=4,name=a\"b`c?d}]\n"
                "selectcol [1,2]\n"
                "marks [?,x,it's]\n"
                "größe {größe=1,u=u}\n"
                "long 01004 refused\n"
                "long cut short\n"
                "long 5000 whole\n"
                "pieces 40003 same 40000 same\n"
                "rollback 4\n"
                "update 1\n"
                "update 0E0\n"
                "commit 0 1\n"
                "error 42S02 1 [Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]Table "
                "'test.missing_table' doesn't exist (SQL-42S02)\n"
                "raised yes\n"
                "error 23000 1 [Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]Duplicate entry "
                "for key 'id' (SQL-23000)\n"
                "raised yes\n"
                "error 42000 1 [Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]You have an "
                "error in your SQL syntax; check the manual that corresponds to your Norvik "
                "server version for the right syntax to use near 'SELEC 1' at line 1 "
                "(SQL-42000)\n"
                "raised yes\n"
                "too few refused\n"
                "last id undef 2\n"
                "array 3 [1,1,1] [a,b,c,undef,é]\n"
                "out 42 hé!\n"
                "result [a] [[1]]\n"
                "result [b,c] [[x,2]]\n"
                "tables [[test,,people,TABLE,]]\n"
                "tables [big,counted,people]\n"
                "remarks [remarked,300,whole]\n"
                "column 1 id 4 integer 10 0 NO\n"
                "column 2 score 8 double 15 1 YES\n"
                "column 3 name 12 varchar 40 1 YES\n"
                "column 4 photo -3 varbinary 16 1 YES\n"
                "column 5 note -1 text 196605 1 YES\n"
                "default 102\n"
                "key [[people,id,1,PRIMARY]]\n"
                "key [n]\n"
                "info " +
                dsn_ +
                " Dravon 8.3.0-nvserver ` . 03.51\n"
                // The longest type name arrives whole, without the
                // terminator inside it.
                "types 52 0 mediumint unsigned auto_increment\n"
                "varchar varchar\n"
                "quote `we``ird`\n"
                "string 4 \n"
                "login HY000 [Norvik][ODBC 8.3 Driver]Access denied for user 'nobody'@'localhost' "
                "(using password: YES) (SQL-HY000)\n"
                "done\n");

  // What DBD::ODBC's placeholders became on the wire: numbers and texts
  // bound as text, the described binary value in hex, an explicitly typed
  // one escaped, quotes and backslashes escaped, NULL and the empty text
  // apart.
  std::vector<std::string> inserts, lookups;
  // Only entries of kind "query" are checked: statements as the server received them after the
  // driver substituted the parameters.
  for (const nvtest::LoggedStatement &s : server_->statements()) {
    if (s.kind != "query") continue;
    // rfind with position 0 tests only for a prefix, so the INSERT statements are kept in the
    // order the server logged them.
    if (s.text.rfind("INSERT INTO people VALUES", 0) == 0) {
      std::string text = s.text;
      // Only the first run of 5000 'x' is replaced by "<5000 x>", which keeps the expected fourth
      // INSERT short.
      const std::string long_text(5000, 'x');
      if (const size_t at = text.find(long_text); at != std::string::npos)
        text.replace(at, long_text.size(), "<5000 x>");
      inserts.push_back(text);
    }
    if (s.text.rfind("SELECT id FROM people WHERE name", 0) == 0) lookups.push_back(s.text);
  }
  // The same wire text is expected from both forms.
  EXPECT_EQ(inserts,
            (std::vector<std::string>{
                "INSERT INTO people VALUES ('1', '2.5', 'it\\'s a \\\\ test', X'0001FF', 'short')",
                "INSERT INTO people VALUES ('2', '-0.001', 'Grüße € ☃', NULL, NULL)",
                "INSERT INTO people VALUES ('3', NULL, '', '', '')",
                "INSERT INTO people VALUES ('4', 1e+300, 'a\\\"b`c?d', "
                "'\\0\x01\x02\x03\x04\x05\x06\x07\x08\t\\n\x0b\x0c\\r\x0e\x0f', '<5000 x>')",
            }));
  EXPECT_EQ(lookups, (std::vector<std::string>{"SELECT id FROM people WHERE name = 'it\\'s a \\\\ "
                                               "test' OR name = 'Grüße € ☃'"}));
}

// The name generator returns Form::name, so the tests are named
// Forms/PerlDbi.WhatPerlApplicationsDo/eight_bit and .../wide.
INSTANTIATE_TEST_SUITE_P(Forms, PerlDbi,
                         testing::Values(Form{"eight_bit", false}, Form{"wide", true}),
                         [](const testing::TestParamInfo<Form> &p) {
                           return std::string(p.param.name);
                         });

}  // namespace
