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
#include <mutex>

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
SQLRETURN report_lost_transaction(Dbc *dbc, ErrorRecord *record) {
  dbc->transaction_lost = 0;
  dbc->handle.server_status &= ~SERVER_STATUS_IN_TRANS;
  return copy_error(record, NVERR_08S01,
                    "The connection to the server was lost; the transaction was not committed",
                    CR_SERVER_LOST, nvodbc_error_prefix);
}

/* nv_transact with its failure recorded in `record`. */
SQLRETURN transact_into(Dbc *dbc, SQLSMALLINT completion, ErrorRecord *record) {
  if (!dbc) return SQL_SUCCESS;
  if (dbc->ds && dbc->ds->no_transactions) return SQL_SUCCESS;
  const char *text;
  switch (completion) {
    case SQL_COMMIT:
      text = "COMMIT";
      break;
    case SQL_ROLLBACK:
      if ((dbc->handle.server_capabilities & CLIENT_TRANSACTIONS) == 0) {
        copy_error(record, NVERR_HYC00,
                   "Underlying server does not support transactions, upgrade to version >= "
                   "3.23.38",
                   0, nvodbc_error_prefix);
        std::lock_guard<HandleLock> guard(record->lock);
        record->native = 0;
        return SQL_ERROR;
      }
      text = "ROLLBACK";
      break;
    default:
      return copy_error(record, NVERR_HY012, nullptr, 0, nvodbc_error_prefix);
  }
  if (dbc->transaction_lost) return report_lost_transaction(dbc, record);
  query_print(dbc, NVLOG_INFO, "%s", text);
  const SQLRETURN rc = odbc_stmt(dbc, text, record);
  /* The end itself may be what finds the session gone. */
  if (rc != SQL_SUCCESS && dbc->transaction_lost) return report_lost_transaction(dbc, record);
  return rc;
}

}  // namespace

SQLRETURN nv_transact(Dbc *dbc, SQLSMALLINT completion) {
  return transact_into(dbc, completion, dbc ? &dbc->error : nullptr);
}

namespace {

/* Every connected connection of the environment, in list order; each is
   tried even after one failed, and the first failure is the environment's
   answer, so that an application learns that not all ended as asked. */
SQLRETURN end_environment(Env *env, SQLSMALLINT completion) {
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
    return set_env_error(env, NVERR_HY012, nullptr, 0);
  std::lock_guard<std::mutex> guard(env->lock);
  /* Each failure is read back from a record of the end's own, then left
     on its connection as well: the connection's record is written and
     cleared by every call on it, on any thread. */
  ErrorRecord first{}, own{};
  bool failed = false;
  for (list_node *node = env->connections; node; node = node->next) {
    auto *dbc = static_cast<Dbc *>(node->data);
    /* A connection without a session has no transaction to end, unless
       it lost the session and would reconnect: then its transaction's
       end says whether the transaction was lost with it. */
    if (!nvodbc_is_connected(dbc) && !(dbc->ds && dbc->ds->auto_reconnect)) continue;
    if (transact_into(dbc, completion, &own) == SQL_SUCCESS) continue;
    copy_error_record(&dbc->error, &own);
    if (!failed) copy_error_record(&first, &own);
    failed = true;
  }
  if (!failed) return SQL_SUCCESS;
  const char *message = first.message;
  const size_t prefix = std::strlen(nvodbc_error_prefix);
  if (std::strncmp(message, nvodbc_error_prefix, prefix) == 0) message += prefix;
  return set_env_error(env, NVERR_HY000, message, first.native);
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
