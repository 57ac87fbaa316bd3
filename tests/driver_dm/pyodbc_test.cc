// A real application's first run over the built driver: pyodbc (Debian's
// python3-pyodbc, run with /usr/bin/python3) connects through the test's
// private ODBC configuration with autocommit off, commits, rolls back,
// turns autocommit on and closes; the server's statement log shows what
// reached it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_server.h"
#include "tests/driver_dm/pyodbc_runner.h"

namespace {

class Pyodbc : public nvtest::PyodbcSuite {};

TEST_F(Pyodbc, FirstRunCommitsAndRollsBack) {
  const nvtest::PyodbcRun run = script(
      "first_run", "nvpyodbc_first_run",
      "c.commit()\n"
      "c.rollback()\n"
      "c.autocommit = True\n"
      "c.close()\n"
      "print('done')\n",
      {}, false);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "done\n");
  std::vector<std::string> sent;
  for (const nvtest::LoggedStatement &s : server().statements())
    if (s.kind == "query") sent.push_back(s.text);
  EXPECT_EQ(sent, (std::vector<std::string>{"SET NAMES utf8, character_set_results = NULL, "
                                            "SQL_AUTO_IS_NULL = 0",
                                            "SELECT @@sql_mode",
                                            "SET AUTOCOMMIT=0",
                                            "COMMIT", "ROLLBACK", "SET AUTOCOMMIT=1"}));
}

}  // namespace
