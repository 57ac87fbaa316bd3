/*
  odbc_config.cc - the per-process temporary ODBC configuration for tests.
*/
#include "tests/common/odbc_config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nvtest {

namespace {

void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  // Checking after the write catches both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct OwnedTree {
  OdbcConfig config;
  OwnedTree() {
    char pattern[] = "/tmp/nvodbc-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the created
    // directory's name.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    config.root = pattern;
    config.sys_dir = config.root + "/etc";
    config.home = config.root + "/home";
    config.sys_odbc_ini = config.sys_dir + "/odbc.ini";
    config.odbcinst_ini = config.sys_dir + "/odbcinst.ini";
    config.user_odbc_ini = config.home + "/odbc.ini";
    std::filesystem::create_directories(config.sys_dir);
    std::filesystem::create_directories(config.home);
    /* The system odbc.ini must exist before the first system-scope write. */
    write_file(config.sys_odbc_ini, "");
    write_file(config.user_odbc_ini, "");
    write_file(config.odbcinst_ini,
               std::string("[") + kTestDriver + "]\nDriver=" + kTestDriverLib +
                   "\nSETUP=" + kTestDriverSetup + "\n\n[" + kEmptySetupDriver +
                   "]\nDriver=" + kEmptySetupDriverLib + "\nSETUP=\n");
    // The environment is set only after every file exists. ODBCINSTINI is a bare file name, which
    // together with ODBCSYSINI names config.odbcinst_ini.
    setenv("ODBCSYSINI", config.sys_dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", config.user_odbc_ini.c_str(), 1);
    setenv("HOME", config.home.c_str(), 1);
    unsetenv("ODBCSEARCH");
  }
  ~OwnedTree() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during static destruction at
    // exit.
    std::filesystem::remove_all(config.root, ignored);
  }
};

}  // namespace

const OdbcConfig &odbc_test_config() {
  // Built on the first call (a function-local static, initialised thread-safely) and destroyed at
  // normal process exit; a constructor exception propagates and the next call tries again.
  static OwnedTree tree;
  return tree.config;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace nvtest
