/*
  errors.cc - the installer tool's error printers: the errors the ODBC
  installer library holds (its own and those the configuration functions
  post, such as "Cannot find driver"), and the first diagnostic record of
  a driver manager handle; and the small helpers both actions share.
*/
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tool/nvodbc_installer.h"

void print_installer_error(void) {
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char message[256] = "";
    WORD length = 0;
    if (SQLInstallerError(i, &code, message, sizeof message, &length) != SQL_SUCCESS) break;
    fprintf(stderr, "[ERROR] SQLInstaller error %d: %s\n", static_cast<int>(code), message);
  }
}

void print_odbc_error(SQLSMALLINT handle_type, SQLHANDLE handle) {
  /* The whole error goes to standard error: standard output carries the
     listing that failed, and a script reading it must not take the
     diagnostic for an entry. */
  fputs("[ERROR] ODBC error", stderr);
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLCHAR message[1000] = "";
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, state, &native, message,
                               sizeof message, &length);
  if (SQL_SUCCEEDED(rc)) {
    fprintf(stderr, ": [%s] %d -> %s\n", reinterpret_cast<const char *>(state),
            static_cast<int>(native), reinterpret_cast<const char *>(message));
  }
  fputc('\n', stderr);
}

ConfigModeScope::ConfigModeScope(unsigned int mode) : previous_(config_set(mode)) {}

ConfigModeScope::~ConfigModeScope() { config_set(previous_); }

std::string installer_utf8(const SQLWCHAR *text) {
  SQLINTEGER len = SQL_NTS;
  SQLCHAR *utf8 = sqlwchar_as_utf8(text, &len);
  std::string copy = utf8 != nullptr ? reinterpret_cast<const char *>(utf8) : "";
  nv_no_flags_free(utf8);
  return copy;
}
