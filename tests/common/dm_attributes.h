// Parameter-array attributes, autocommit and the end of a transaction, set
// by an application through unixODBC.  Where the driver does not answer
// these attribute calls yet ("HYC00"), the same fields are set on the
// driver's own handles, reached through SQL_DRIVER_HDBC and
// SQL_DRIVER_HSTMT, and the transaction statements are sent as SQL; once
// the attribute calls answer, only they are used.
#ifndef NV_TESTS_COMMON_DM_ATTRIBUTES_H
#define NV_TESTS_COMMON_DM_ATTRIBUTES_H

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "driver/handle.h"

namespace nvtest {

// True when the handle's latest diagnostic is "HYC00" (not built).
inline bool not_built(SQLSMALLINT kind, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH];
  if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, handle, 1, state, &native, message, sizeof message,
                                   &length)))
    return false;
  return std::string(reinterpret_cast<char *>(state)) == "HYC00";
}

// The driver's own handle behind a driver-manager handle.
template <class T>
T *driver_handle(SQLHDBC dbc, SQLUSMALLINT info, SQLHANDLE handle) {
  SQLHANDLE inner = handle;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, info, &inner, sizeof inner, nullptr))) return nullptr;
  return static_cast<T *>(inner);
}

// Sends a statement of its own on the connection.
inline SQLRETURN run_sql(SQLHDBC dbc, const char *text) {
  SQLHSTMT s = nullptr;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  if (!SQL_SUCCEEDED(rc)) return rc;
  std::string t = text;
  rc = SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(t.data()), SQL_NTS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return rc;
}

// Array size, operations, statuses and the processed count of a statement's
// parameters.
inline SQLRETURN set_param_array(SQLHDBC dbc, SQLHSTMT stmt, SQLULEN rows,
                                 SQLUSMALLINT *operations, SQLUSMALLINT *statuses,
                                 SQLULEN *processed) {
  SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(rows)), 0);
  if (rc == SQL_ERROR && not_built(SQL_HANDLE_STMT, stmt)) {
    Stmt *s = driver_handle<Stmt>(dbc, SQL_DRIVER_HSTMT, stmt);
    if (!s) return SQL_ERROR;
    s->apd->array_size = rows;
    s->apd->array_status_ptr = operations;
    s->ipd->array_status_ptr = statuses;
    s->ipd->rows_processed_ptr = processed;
    return SQL_SUCCESS;
  }
  for (const auto &[attribute, value] :
       {std::pair<SQLINTEGER, SQLPOINTER>{SQL_ATTR_PARAM_OPERATION_PTR, operations},
        {SQL_ATTR_PARAM_STATUS_PTR, statuses},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, processed}}) {
    if (rc != SQL_SUCCESS) break;
    rc = SQLSetStmtAttr(stmt, attribute, value, 0);
  }
  return rc;
}

// Autocommit off.
inline SQLRETURN set_autocommit_off(SQLHDBC dbc) {
  SQLRETURN rc = SQLSetConnectAttr(
      dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_AUTOCOMMIT_OFF}), 0);
  if (rc != SQL_ERROR || !not_built(SQL_HANDLE_DBC, dbc)) return rc;
  Dbc *d = driver_handle<Dbc>(dbc, SQL_DRIVER_HDBC, nullptr);
  if (!d) return SQL_ERROR;
  d->autocommit_wish = 2;
  return run_sql(dbc, "set autocommit=0");
}

// Commits or rolls back the connection's transaction.
inline SQLRETURN end_transaction(SQLHDBC dbc, SQLSMALLINT completion) {
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
  if (rc != SQL_ERROR || !not_built(SQL_HANDLE_DBC, dbc)) return rc;
  return run_sql(dbc, completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
}

}  // namespace nvtest

#endif
