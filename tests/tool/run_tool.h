/*
  run_tool.h - runs the installer program, or unixODBC's odbcinst, as a
  child process in the test's private ODBC configuration and collects
  its standard output, standard error and exit status.
*/
#ifndef NV_TESTS_TOOL_RUN_TOOL_H
#define NV_TESTS_TOOL_RUN_TOOL_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/odbc_config.h"

extern char **environ;

namespace nvtest {

struct ToolResult {
  std::string out;
  std::string err;
  int status; /* exit status; -1 when the child did not exit normally */
};


inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

/* Runs program (looked up in PATH when it has no "/") with args.  The
   child inherits the environment that odbc_test_config() set up. */
inline ToolResult run_program(const std::string &program, const std::vector<std::string> &args) {
  const OdbcConfig &config = odbc_test_config();
  const std::string out_path = config.root + "/child.out";
  const std::string err_path = config.root + "/child.err";

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot run " + program);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return {read_file(out_path), read_file(err_path),
          WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

/* Puts the configuration back to its starting state: no data sources, no
   user file at all, and the fixture's two drivers. */
inline void reset_odbc_config() {
  const OdbcConfig &config = odbc_test_config();
  write_text(config.sys_odbc_ini, "");
  std::filesystem::remove(config.user_odbc_ini);
  write_text(config.odbcinst_ini, std::string("[") + kTestDriver + "]\nDriver=" + kTestDriverLib +
                                      "\nSETUP=" + kTestDriverSetup + "\n\n[" +
                                      kEmptySetupDriver + "]\nDriver=" + kEmptySetupDriverLib +
                                      "\nSETUP=\n");
}

inline ToolResult run_installer(const std::vector<std::string> &args) {
  return run_program(NV_INSTALLER_PROGRAM, args);
}


}  // namespace nvtest

#endif
