// A pyodbc program run on the built driver: the script is written to a
// file, run by the system's python3 (Debian's python3-pyodbc) with the
// data source name as its argument and no input, and inherits the test's
// private ODBC configuration from the test process.
#ifndef NV_TESTS_DRIVER_DM_PYODBC_RUNNER_H
#define NV_TESTS_DRIVER_DM_PYODBC_RUNNER_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace nvtest

#endif
