/*
  driver_dsn.cc - the built driver's registration and data sources in the
  per-process ODBC configuration of the tests.
*/
#include "tests/common/driver_dsn.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace nvtest {
namespace {

/* The file's text without the section `name` (header up to the next
   header). */
std::string without_section(const std::string &text, const std::string &name) {
  // Header lines, those starting with '[', turn skipping on for the named section and off for any
  // other, and lines before the first header are kept. Each kept line gets its own "\n". For
  // "[A]\nx=1\n[B]\ny=2" and name A the result is "[B]\ny=2\n", and every section of that name is
  // dropped, duplicates included.
  std::istringstream in(text);
  std::string line, kept;
  bool skipping = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') skipping = line == "[" + name + "]";
    if (!skipping) kept += line + "\n";
  }
  return kept;
}

}  // namespace

// Drops any earlier section of this name and appends a fresh one, so a second call replaces the
// registration instead of adding a second header. The Setup line is written only for a non-empty
// setup library.
void register_driver(const std::string &name, const std::string &library,
                     const std::string &setup_library) {
  const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
  std::string text = without_section(nvtest::read_file(config.odbcinst_ini), name);
  text += "\n[" + name + "]\nDriver=" + library + "\nThreading=0\n";
  if (!setup_library.empty()) text += "Setup=" + setup_library + "\n";
  std::ofstream out(config.odbcinst_ini, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + config.odbcinst_ini);
}

const char *register_test_driver_with_setup(const std::string &library,
                                            const std::string &setup_library) {
  // Later calls register nothing, whatever library they pass, and just return the name. If
  // register_driver throws, call_once leaves the flag unset and the next call tries again.
  static std::once_flag once;
  std::call_once(once, [&] { register_driver(kNorvikDriver, library, setup_library); });
  return kNorvikDriver;
}

void write_data_source(const std::string &name, const std::vector<std::string> &lines,
                       const std::string &driver) {
  const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
  std::string text = without_section(nvtest::read_file(config.user_odbc_ini), name);
  text += "[" + name + "]\nDriver=" + driver + "\n";
  for (const std::string &line : lines) text += line + "\n";
  std::ofstream out(config.user_odbc_ini, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + config.user_odbc_ini);
}

void write_server_data_source(const std::string &name, const TestServer &server,
                              const std::vector<std::string> &extra) {
  std::vector<std::string> lines = {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port()),
                                    "UID=root", "DATABASE=test"};
  // SOCKET is added only for a server that has a socket path, and the extra lines come after the
  // standard ones.
  if (!server.socket_path().empty()) lines.push_back("SOCKET=" + server.socket_path());
  lines.insert(lines.end(), extra.begin(), extra.end());
  write_data_source(name, lines);
}

}  // namespace nvtest
