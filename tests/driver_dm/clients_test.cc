// Real applications on the built driver, through the test's private ODBC
// configuration and a test server: isql (the 8-bit functions) and iusql
// (the wide ones) in batch mode reading a scripted input, and a pyodbc
// program (tests/driver_dm/pyodbc_run.py) run with the system's python3.
// Their output is compared with what they must print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/pyodbc_runner.h"

namespace {

struct Ran {
  int status;
  std::string out, err;
};

class RealClients : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an uninstrumented program cannot load a library built with the address "
                    "sanitizer";
#endif
    nvtest::register_test_driver(NV_DRIVER_LIBRARY);
    server_ = std::make_unique<nvtest::TestServer>();
    ASSERT_TRUE(server_->ok()) << server_->error();
    static int made = 0;
    dsn_ = "nvodbc_client_" + std::to_string(++made);
    // pyodbc reads and writes 8-bit text as UTF-8.
    nvtest::write_server_data_source(dsn_, *server_, {"CHARSET=utf8"});
  }

  // Runs a command with a file of the given text as its standard input;
  // standard output and standard error are kept apart (isql buffers one
  // and not the other, so their interleaving is not fixed).
  Ran run(const std::string &command, const std::string &input) {
    const std::string dir = server_->temp_dir();
    const std::string in = nvtest::TestServer::write_file(dir, "input", input);
    const std::string err = dir + "/stderr";
    FILE *p = popen((command + " <" + in + " 2>" + err).c_str(), "r");
    if (!p) return {-1, "", "popen failed"};
    std::string out;
    std::array<char, 256> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int status = pclose(p);
    return {status, out, nvtest::read_file(err)};
  }

  // The statements the server received from clients, without the session
  // set-up every connect sends.
  std::vector<std::string> sent() const {
    std::vector<std::string> texts;
    for (const nvtest::LoggedStatement &s : server_->statements())
      if (s.kind == "query" && s.text.rfind("SET ", 0) != 0 && s.text.rfind("set ", 0) != 0 &&
          s.text != "SELECT @@sql_mode")
        texts.push_back(s.text);
    return texts;
  }

  static bool have(const char *program) { return access(program, X_OK) == 0; }

  std::unique_ptr<nvtest::TestServer> server_;
  std::string dsn_;
};

constexpr const char *kMissing =
    "[Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]Table 'test.missing_table' doesn't exist";

// isql on the 8-bit functions: a table made and filled, non-ASCII text
// read back as UTF-8, a NULL, and the message of a failing statement.
// Then iusql on the wide functions reads the same rows: it prints each
// UTF-16 unit it receives as one byte, so the text arrives as the
// characters' code points, ü as 0xFC.
TEST_F(RealClients, IsqlAndIusqlInBatchMode) {
  if (!have("/usr/bin/isql") || !have("/usr/bin/iusql")) GTEST_SKIP() << "unixodbc is not installed";
  Ran isql = run("/usr/bin/isql -b -v " + dsn_,
                 "CREATE TABLE t (id INT, name VARCHAR(20))\n"
                 "INSERT INTO t VALUES (1, 'Grüße'), (2, NULL)\n"
                 "SELECT id, name FROM t\n"
                 "SELECT * FROM missing_table\n");
  EXPECT_EQ(isql.status, 0) << isql.err;
  EXPECT_EQ(isql.out,
            "SQLRowCount returns 0\n"
            "SQLRowCount returns 2\n"
            "+------------+---------------------+\n"
            "| id         | name                |\n"
            "+------------+---------------------+\n"
            "| 1          | Grüße             |\n"
            "| 2          |                     |\n"
            "+------------+---------------------+\n"
            "SQLRowCount returns 2\n"
            "2 rows fetched\n"
            "[S0002]" + std::string(kMissing) + "\n");
  EXPECT_EQ(isql.err, "[ISQL]ERROR: Could not SQLExecute\n");

  Ran iusql = run("/usr/bin/iusql -b -v " + dsn_,
                  "INSERT INTO t VALUES (3, 'plain')\n"
                  "SELECT id, name FROM t\n"
                  "SELECT * FROM missing_table\n");
  EXPECT_EQ(iusql.status, 0) << iusql.err;
  EXPECT_EQ(iusql.out,
            "\nSQLRowCount returns 1\n"
            "+------------+---------------------+\n\n"
            "| id         | name                |\n\n"
            "+------------+---------------------+\n\n"
            "| 1          | Gr\xFC\xDF" "e               |\n"
            "| 2          |                     |\n"
            "| 3          | plain               |\n"
            "+------------+---------------------+\n\n"
            "SQLRowCount returns 3\n"
            "3 rows fetched\n" +
                std::string(kMissing) + "\n");
  EXPECT_EQ(iusql.err, "[ISQL]ERROR: Could not SQLExecute\n");

  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "CREATE TABLE t (id INT, name VARCHAR(20))",
                        "INSERT INTO t VALUES (1, 'Grüße'), (2, NULL)",
                        "SELECT id, name FROM t",
                        "SELECT * FROM missing_table",
                        "INSERT INTO t VALUES (3, 'plain')",
                        "SELECT id, name FROM t",
                        "SELECT * FROM missing_table",
                    }));
}

// pyodbc: a parameter array through executemany, fetchall and fetchmany,
// non-ASCII text both ways, NULL, dates, decimals, commit and rollback,
// and a failing statement whose exception carries the SQLSTATE.
TEST_F(RealClients, Pyodbc) {
  if (!have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  Ran r = run("/usr/bin/python3 " NV_TEST_SOURCE_DIR "/tests/driver_dm/pyodbc_run.py " + dsn_, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "[(1, 'Ann', datetime.date(1990, 1, 31), datetime.datetime(2024, 5, 6, 7, 8, 9), "
            "Decimal('12.50')), (2, 'Grüße €', datetime.date(2000, 2, 29), None, "
            "Decimal('-0.01')), (3, None, None, None, None)]\n"
            "[(2, )]\n"
            "[(1, 'Ann'), (2, 'Grüße €')]\n"
            "[(3, None)]\n"
            "[]\n"
            "3\n"
            "ProgrammingError 42S02\n"
            "done\n");
  EXPECT_EQ(r.err, "");
  // One execution of the array reaches the server as one INSERT per row;
  // the rolled-back DELETE was sent and undone.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "CREATE TABLE people (id INT, name VARCHAR(40), born DATE, seen DATETIME, "
                        "paid DECIMAL(10,2))",
                        "INSERT INTO people VALUES (1, 'Ann', '1990-01-31', '2024-05-06 07:08:09', "
                        "12.50)",
                        "INSERT INTO people VALUES (2, 'Grüße €', '2000-02-29', NULL, -0.01)",
                        "INSERT INTO people VALUES (3, NULL, NULL, NULL, NULL)",
                        "COMMIT",
                        "SELECT id, name, born, seen, paid FROM people ORDER BY id",
                        "SELECT id FROM people WHERE name = 'Grüße €'",
                        "SELECT id, name FROM people ORDER BY id",
                        "DELETE FROM people WHERE id = 1",
                        "ROLLBACK",
                        "SELECT COUNT(*) FROM people",
                        "SELECT * FROM no_such_table",
                        "ROLLBACK",  // pyodbc's close
                    }));
}

// A question mark in a comment of each kind is no marker: isql (which
// prepares and executes) and pyodbc (which executes directly when it has
// no parameters) used to fail these statements with 07001.
TEST_F(RealClients, QuestionMarksInCommentsAreNoMarkers) {
  const std::vector<std::string> statements = {"SELECT 1 -- why?", "SELECT 2 /* ok? */",
                                               "SELECT 3 # why?"};
  std::vector<std::string> expected;  // what reached the server so far
  if (have("/usr/bin/isql")) {
    std::string input;
    for (const std::string &s : statements) input += s + "\n";
    Ran isql = run("/usr/bin/isql -b -v " + dsn_, input);
    EXPECT_EQ(isql.status, 0) << isql.err;
    EXPECT_EQ(isql.err, "");
    EXPECT_EQ(isql.out.find("07001"), std::string::npos) << isql.out;
    for (const char *value : {"| 1 ", "| 2 ", "| 3 "})
      EXPECT_NE(isql.out.find(value), std::string::npos) << isql.out;
    expected = statements;
    EXPECT_EQ(sent(), expected);
  }
  if (have("/usr/bin/python3")) {
    const std::string script = nvtest::TestServer::write_file(
        server_->temp_dir(), "comments.py",
        nvtest::pyodbc_prologue() +
        "for sql in ('SELECT 1 -- why?', 'SELECT 2 /* ok? */', 'SELECT 3 # why?'):\n"
        "    print(cur.execute(sql).fetchone()[0])\n"
        "print(cur.execute('SELECT ? /* ? */ -- ?', 4).fetchone()[0])\n");
    Ran r = run("/usr/bin/python3 " + script + " " + dsn_, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1\n2\n3\n4\n");
    EXPECT_EQ(r.err, "");
    expected.insert(expected.end(), statements.begin(), statements.end());
    expected.push_back("SELECT 4 /* ? */ -- ?");
    EXPECT_EQ(sent(), expected);
  }
}

}  // namespace
