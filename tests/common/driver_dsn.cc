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

void append(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::app);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

/* The file's text without the section `name` (header up to the next
   header). */
std::string without_section(const std::string &text, const std::string &name) {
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

const char *register_test_driver(const std::string &library) {
  static std::once_flag once;
  std::call_once(once, [&] {
    const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
    append(config.odbcinst_ini, std::string("\n[") + kNorvikDriver + "]\nDriver=" + library +
                                    "\nThreading=0\n");
  });
  return kNorvikDriver;
}

void write_data_source(const std::string &name, const std::vector<std::string> &lines) {
  const nvtest::OdbcConfig &config = nvtest::odbc_test_config();
  std::string text = without_section(nvtest::read_file(config.user_odbc_ini), name);
  text += "[" + name + "]\nDriver=" + kNorvikDriver + "\n";
  for (const std::string &line : lines) text += line + "\n";
  std::ofstream out(config.user_odbc_ini, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + config.user_odbc_ini);
}

void write_server_data_source(const std::string &name, const TestServer &server,
                              const std::vector<std::string> &extra) {
  std::vector<std::string> lines = {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port()),
                                    "UID=root", "DATABASE=test"};
  if (!server.socket_path().empty()) lines.push_back("SOCKET=" + server.socket_path());
  lines.insert(lines.end(), extra.begin(), extra.end());
  write_data_source(name, lines);
}

}  // namespace nvtest
