// A pyodbc program run on the built driver: the script is written to a
// file, run by the system's python3 (Debian's python3-pyodbc) with the
// data source name as its argument and no input, and inherits the test's
// private ODBC configuration from the test process.  PyodbcSuite is the
// fixture of a test that runs one: the driver registered, a test server
// of its own, and each script opened by the same prologue.
#ifndef NV_TESTS_DRIVER_DM_PYODBC_RUNNER_H
#define NV_TESTS_DRIVER_DM_PYODBC_RUNNER_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"

namespace nvtest {

// Why pyodbc cannot run on this build, or null when it can.
inline const char *pyodbc_unavailable() {
#if defined(__SANITIZE_ADDRESS__)
  return "python3 cannot load a library built with the address sanitizer";
#else
  return access("/usr/bin/python3", X_OK) == 0 ? nullptr : "python3 is not installed";
#endif
}

struct PyodbcRun {
  int status;
  std::string output;  // standard output and standard error
};

// Writes the script as dir/name.py and runs it on the data source.
inline PyodbcRun run_pyodbc(const std::string &dir, const std::string &name,
                            const std::string &dsn, const std::string &script) {
  const std::string file = TestServer::write_file(dir, name + ".py", script);
  const std::string output = dir + "/" + name + ".out";
  const std::string command =
      "/usr/bin/python3 " + file + " " + dsn + " </dev/null >" + output + " 2>&1";
  PyodbcRun run{std::system(command.c_str()), {}};
  std::stringstream out;
  out << std::ifstream(output).rdbuf();
  run.output = out.str();
  return run;
}

// The opening of a script: pyodbc imported, `c` connected to the data
// source the script is given, with autocommit as asked, and `cur` a
// cursor on it.
inline std::string pyodbc_prologue(bool autocommit = true) {
  return std::string("import sys\n"
                     "import pyodbc\n"
                     "c = pyodbc.connect('DSN=' + sys.argv[1], autocommit=") +
         (autocommit ? "True" : "False") + ")\ncur = c.cursor()\n";
}

// A test that runs pyodbc scripts against a test server of its own;
// skipped where pyodbc cannot run on the build.
class PyodbcSuite : public testing::Test {
 protected:
  void SetUp() override {
    if (const char *why = pyodbc_unavailable()) GTEST_SKIP() << why;
    register_test_driver(NV_DRIVER_LIBRARY);
    server_.emplace();
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  TestServer &server() { return *server_; }

  // Writes the data source `dsn` of the server (with the extra keys) and
  // runs the prologue and then `body` on it, as the script `name`.
  PyodbcRun script(const std::string &name, const std::string &dsn, const std::string &body,
                   const std::vector<std::string> &keys = {}, bool autocommit = true) {
    write_server_data_source(dsn, *server_, keys);
    return run_pyodbc(server_->temp_dir(), name, dsn, pyodbc_prologue(autocommit) + body);
  }

 private:
  std::optional<TestServer> server_;
};

}  // namespace nvtest

#endif
