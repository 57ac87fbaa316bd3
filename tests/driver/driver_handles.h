// Handles for the driver's unit tests, made and freed through the driver's
// own exports (the tests link the driver library directly), and a reader
// of a handle's record.
#ifndef NV_TESTS_DRIVER_DRIVER_HANDLES_H
#define NV_TESTS_DRIVER_DRIVER_HANDLES_H

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "driver/entry.h"

namespace nvtest {

// An environment of the given ODBC version (0: none set) with a connection
// (when the version allows one) and a statement on it.
struct DriverHandles {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;

  explicit DriverHandles(SQLINTEGER version = SQL_OV_ODBC3, bool with_stmt = true) {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    if (version == 0) return;
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(version)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    if (with_stmt) {
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
  }
  ~DriverHandles() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  DriverHandles(const DriverHandles &) = delete;
  DriverHandles &operator=(const DriverHandles &) = delete;

  Env *e() const { return static_cast<Env *>(env); }
  Dbc *d() const { return static_cast<Dbc *>(dbc); }
  Stmt *s() const { return static_cast<Stmt *>(stmt); }
};

// The SQLSTATE and message of record 1 ("" when there is none).
struct Diag {
  SQLRETURN rc;
  std::string state;
  std::string message;
  SQLINTEGER native;
};

inline Diag diag_of(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR message[600] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  return {rc, reinterpret_cast<char *>(state), reinterpret_cast<char *>(message), native};
}

}  // namespace nvtest

#endif
