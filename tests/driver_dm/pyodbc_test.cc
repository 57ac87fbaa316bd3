// A real application's first run over the built driver: pyodbc (Debian's
// python3-pyodbc, run with /usr/bin/python3) connects through the test's
// private ODBC configuration with autocommit off, commits, rolls back,
// turns autocommit on and closes; the server's statement log shows what
// reached it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"

namespace {

TEST(Pyodbc, FirstRunCommitsAndRollsBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "python3 cannot load a library built with the address sanitizer";
#endif
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string dsn = "nvpyodbc_first_run";
  nvtest::write_server_data_source(dsn, server);
  const std::string script = nvtest::TestServer::write_file(
      server.temp_dir(), "first_run.py",
      "import sys\n"
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=' + sys.argv[1], autocommit=False)\n"
      "c.commit()\n"
      "c.rollback()\n"
      "c.autocommit = True\n"
      "c.close()\n"
      "print('done')\n");
  const std::string output = server.temp_dir() + "/first_run.out";
  const std::string command =
      "/usr/bin/python3 " + script + " " + dsn + " </dev/null >" + output + " 2>&1";
  const int status = std::system(command.c_str());
  std::stringstream out;
  out << std::ifstream(output).rdbuf();
  ASSERT_EQ(status, 0) << out.str();
  EXPECT_EQ(out.str(), "done\n");
  std::vector<std::string> sent;
  for (const nvtest::LoggedStatement &s : server.statements())
    if (s.kind == "query") sent.push_back(s.text);
  EXPECT_EQ(sent, (std::vector<std::string>{"SET NAMES utf8", "SET character_set_results = NULL",
                                            "SET SQL_AUTO_IS_NULL = 0", "SET AUTOCOMMIT=0",
                                            "COMMIT", "ROLLBACK", "SET AUTOCOMMIT=1"}));
}

}  // namespace
