/*
  odbc_config.h - a private ODBC configuration for one test process.

  odbc_test_config() makes, once per process, a temporary tree with the
  system odbc.ini, the driver file and a user odbc.ini, and points unixODBC
  at it (ODBCSYSINI, ODBCINSTINI, ODBCINI, HOME; ODBCSEARCH unset) before
  the test calls the installer library for the first time.  Tests thus
  never read or change the machine's own configuration.  The tree is
  removed when the process ends.

  The fixture writes plain files and never calls the installer library, so
  every test program can link it.
*/
#ifndef NV_TESTS_COMMON_ODBC_CONFIG_H
#define NV_TESTS_COMMON_ODBC_CONFIG_H

#include <string>

namespace nvtest {

struct OdbcConfig {
  std::string root;          /* the temporary tree */
  std::string sys_dir;       /* ODBCSYSINI: odbc.ini and odbcinst.ini */
  std::string sys_odbc_ini;  /* the system data source file */
  std::string odbcinst_ini;  /* the driver file */
  std::string user_odbc_ini; /* ODBCINI */
  std::string home;          /* HOME */
};

/* Registered in the driver file: a driver with a setup library, and one
   with an empty "SETUP=" line. */
inline constexpr const char *kTestDriver = "Norvik Test Driver";
inline constexpr const char *kTestDriverLib = "/opt/nvodbc/lib/libnvodbc8-8.4.so";
inline constexpr const char *kTestDriverSetup = "/opt/nvodbc/lib/libnvodbc8-8.4-setup.so";
inline constexpr const char *kEmptySetupDriver = "Norvik Empty Setup";
inline constexpr const char *kEmptySetupDriverLib = "/opt/nvodbc/lib/libempty.so";

const OdbcConfig &odbc_test_config();

/* Whole text of a file ("" when it cannot be read). */
std::string read_file(const std::string &path);

}  // namespace nvtest

#endif
