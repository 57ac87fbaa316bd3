// Parameter-array attributes, autocommit and the end of a transaction, set
// by an application through unixODBC: what the execution tests and the
// insert benchmark share.
#ifndef NV_TESTS_COMMON_DM_ATTRIBUTES_H
#define NV_TESTS_COMMON_DM_ATTRIBUTES_H

#include <sql.h>
#include <sqlext.h>

#include <utility>

namespace nvtest {

// Array size, operations, statuses and the processed count of a statement's
// parameters.
inline SQLRETURN set_param_array(SQLHDBC, SQLHSTMT stmt, SQLULEN rows,
                                 SQLUSMALLINT *operations, SQLUSMALLINT *statuses,
                                 SQLULEN *processed) {
  SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(rows)), 0);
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
  return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_AUTOCOMMIT_OFF}), 0);
}

// Commits or rolls back the connection's transaction.
inline SQLRETURN end_transaction(SQLHDBC dbc, SQLSMALLINT completion) {
  return SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
}

}  // namespace nvtest

#endif
