/*
  transact.cc - committing and rolling back: one connection's transaction,
  and those of every connection of an environment.

  A transaction ends with "COMMIT" or "ROLLBACK" sent as an internal
  statement, under the connection's lock after the alive check.  Whether
  autocommit is on is the server's business: the statement is sent all
  the same, and the server answers it when no transaction is open.
*/
#include <cstring>
#include <initializer_list>

#include "driver/connect.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/handle.h"
#include "driver/internal_statements.h"
#include "driver/log.h"

namespace {

/* The end of a transaction whose session was lost: nothing of it was
   committed, which the application learns here; the next statement may
   reconnect and starts a new transaction. */
SQLRETURN report_lost_transaction(Dbc *dbc) {
  dbc->transaction_lost = 0;
  dbc->handle.server_status &= ~SERVER_STATUS_IN_TRANS;
  return set_conn_error(dbc, NVERR_08S01,
                        "The connection to the server was lost; the transaction was not committed",
                        CR_SERVER_LOST);
}

}  // namespace

SQLRETURN nv_transact(Dbc *dbc, SQLSMALLINT completion) {
  if (!dbc) return SQL_SUCCESS;
  if (dbc->ds && dbc->ds->no_transactions) return SQL_SUCCESS;
  const char *text;
  switch (completion) {
    case SQL_COMMIT:
      text = "COMMIT";
      break;
    case SQL_ROLLBACK:
      if ((dbc->handle.server_capabilities & CLIENT_TRANSACTIONS) == 0) {
        set_conn_error(dbc, NVERR_HYC00,
                       "Underlying server does not support transactions, upgrade to version >= "
                       "3.23.38",
                       0);
        dbc->error.native = 0;
        return SQL_ERROR;
      }
      text = "ROLLBACK";
      break;
    default:
      return set_conn_error(dbc, NVERR_HY012, nullptr, 0);
  }
  if (dbc->transaction_lost) return report_lost_transaction(dbc);
  query_print(dbc, NVLOG_INFO, "%s", text);
  const SQLRETURN rc = odbc_stmt(dbc, text);
  /* The end itself may be what finds the session gone. */
  if (rc != SQL_SUCCESS && dbc->transaction_lost) return report_lost_transaction(dbc);
  return rc;
}

namespace {

/* Every connected connection of the environment, in list order; each is
   tried even after one failed, and the first failure is the environment's
   answer, so that an application learns that not all ended as asked. */
SQLRETURN end_environment(Env *env, SQLSMALLINT completion) {
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
    return set_env_error(env, NVERR_HY012, nullptr, 0);
  std::lock_guard<std::mutex> guard(env->lock);
  const Dbc *failed = nullptr;
  for (list_node *node = env->connections; node; node = node->next) {
    auto *dbc = static_cast<Dbc *>(node->data);
    /* A connection without a session has no transaction to end, unless
       it lost the session and would reconnect: then its transaction's
       end says whether the transaction was lost with it. */
    if (!nvodbc_is_connected(dbc) && !(dbc->ds && dbc->ds->auto_reconnect)) continue;
    if (nv_transact(dbc, completion) != SQL_SUCCESS && !failed) failed = dbc;
  }
  if (!failed) return SQL_SUCCESS;
  const char *message = failed->error.message;
  const size_t prefix = std::strlen(nvodbc_error_prefix);
  if (std::strncmp(message, nvodbc_error_prefix, prefix) == 0) message += prefix;
  return set_env_error(env, NVERR_HY000, message, failed->error.native);
}

}  // namespace

SQLRETURN end_transaction(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return end_environment(static_cast<Env *>(handle), completion);
    case SQL_HANDLE_DBC:
      return nv_transact(static_cast<Dbc *>(handle), completion);
    default:
      /* The record goes to the handle by what it is, whatever type the
         caller named. */
      for (const SQLSMALLINT kind : std::initializer_list<SQLSMALLINT>{
               SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_HANDLE_DESC})
        if (handle_is(kind, handle)) return set_handle_error(kind, handle, NVERR_HY092, nullptr, 0);
      return SQL_INVALID_HANDLE;
  }
}
