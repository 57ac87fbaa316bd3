/*
  driver_dsn.h - the built driver in a test's private ODBC configuration.

  register_test_driver() adds the driver library to the driver file of
  nvtest::odbc_test_config() (which it makes first), and the data source
  writers add sections to the user's odbc.ini, so that the driver manager,
  isql and iusql started from the test process (they inherit ODBCSYSINI,
  ODBCINSTINI, ODBCINI and HOME) load the built library.  Plain files, no
  installer calls: every test program can link it.
*/
#ifndef NV_TESTS_COMMON_DRIVER_DSN_H
#define NV_TESTS_COMMON_DRIVER_DSN_H

#include <string>
#include <vector>

namespace nvtest {

class TestServer;

/* The name the built driver is registered under. */
inline constexpr const char *kNorvikDriver = "Norvik ODBC 8.4 Test Driver";

/* Registers the library at `library` once per process, with Threading = 0
   so that the driver manager serialises no call (SQLCancel must reach a
   statement that another thread is running).  A program built with
   NV_TEST_SETUP_LIBRARY registers that library as the driver's setup
   library (the one that prompts for connection settings).  Returns
   kNorvikDriver. */
const char *register_test_driver_with_setup(const std::string &library,
                                            const std::string &setup_library);
inline const char *register_test_driver(const std::string &library) {
#ifdef NV_TEST_SETUP_LIBRARY
  return register_test_driver_with_setup(library, NV_TEST_SETUP_LIBRARY);
#else
  return register_test_driver_with_setup(library, "");
#endif
}

/* Registers (or replaces) a driver of another name for the same library,
   with the given setup library (none when empty). */
void register_driver(const std::string &name, const std::string &library,
                     const std::string &setup_library);

/* Writes (or replaces) the data source `name` of the registered driver
   (or of the driver the section names: a registration's name or a
   library's path) with the given KEY=value lines. */
void write_data_source(const std::string &name, const std::vector<std::string> &lines,
                       const std::string &driver = kNorvikDriver);

/* A data source for a running test server: its TCP port on 127.0.0.1 and
   its socket, user root, database test, plus the extra lines. */
void write_server_data_source(const std::string &name, const TestServer &server,
                              const std::vector<std::string> &extra = {});

}  // namespace nvtest

#endif
