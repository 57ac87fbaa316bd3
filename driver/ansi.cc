/*
  ansi.cc - the exported functions of the 8-bit interface, and the
  exports that have no wide twin.

  Exports only: each checks its handle through the prologue of entry.h,
  converts its text by the text rules and calls a worker of driver.h.
  The exports are grouped by API family in the same order as their wide
  twins in unicode.cc.
*/
#include "driver/entry.h"

/* ------------------------------------------------------------------------
   Handles
   ------------------------------------------------------------------------ */

namespace {

/* The shared bodies of the allocation and release exports (an export
   never calls another). */
SQLRETURN alloc_env(SQLHANDLE *out, SQLINTEGER version) {
  // No handle exists yet, so the body runs through nvodbc_guarded with null handles instead of
  // through nvodbc_entry, which needs a handle to check.
  return nvodbc_guarded(SQL_HANDLE_ENV, nullptr, nullptr, [&] {
    // A null output pointer returns SQL_ERROR without a diagnostic record, because there is no
    // handle to hold one.
    if (!out) return SQLRETURN{SQL_ERROR};
    Env *env = nullptr;
    // The version is stored only when the worker returns exactly SQL_SUCCESS. SQLAllocEnv passes
    // SQL_OV_ODBC2 and SQLAllocHandle passes 0, so which export made the environment decides its
    // starting version.
    SQLRETURN rc = nv_SQLAllocEnv(&env);
    if (rc == SQL_SUCCESS) env->odbc_version = version;
    *out = env;
    // The output was written before this return, even on failure, so the caller gets whatever the
    // worker left in env.
    return rc;
  });
}

/* A connection on an environment, a statement or descriptor on a
   connection. */
template <class Parent, class H>
SQLRETURN alloc_child(SQLHANDLE input, SQLHANDLE *out, SQLRETURN (*worker)(Parent *, H **)) {
  // Parent and H are deduced from the worker's signature, because input is an untyped SQLHANDLE.
  // For example, nv_SQLAllocStmt gives Parent = Dbc and H = Stmt, so the input is checked as a
  // connection before anything is allocated.
  return nvodbc_entry<Parent>(input, Diag::keep, [&](Parent *parent) {
    // A null output pointer records HY009 on the checked parent, and the record's handle type
    // comes from the parent's traits. No worker runs in that case.
    if (!out) return set_handle_error(HandleTraits<Parent>::type, parent, NVERR_HY009, nullptr, 0);
    H *h = nullptr;
    // The worker fills h, and rc is returned unchanged to the caller.
    SQLRETURN rc = worker(parent, &h);
    *out = h; /* null when the allocation failed */
    return rc;
  });
}

// Every release path funnels through here, so the entry used depends only on H, which is deduced
// from the worker.
template <class H>
SQLRETURN free_handle(SQLHANDLE handle, SQLRETURN (*worker)(H *)) {
  // Statements are released through the unrecorded entry, the same one SQLFreeStmt uses for
  // SQL_DROP and SQLCancel uses. Every other handle type goes through the ordinary prologue with
  // Diag::keep.
  if constexpr (std::is_same_v<H, Stmt>)
    return nvodbc_unrecorded_entry(handle, worker);
  else
    return nvodbc_entry<H>(handle, Diag::keep, [&](H *h) { return worker(h); });
}

// Shared by SQLFreeEnv and SQLFreeHandle, so both refuse in the same way while connections remain.
SQLRETURN free_env(Env *env) {
  /* Its connections point at it. */
  if (env->connections) return set_env_error(env, NVERR_HY010, nullptr, 0);
  // This is reached only when env->connections is zero.
  return nv_SQLFreeEnv(env);
}

// Fixes the option at SQL_DROP so that nv_SQLFreeStmt fits the one-argument worker shape
// free_handle takes. This makes SQLFreeHandle on a statement always drop it.
SQLRETURN drop_stmt(Stmt *stmt) { return nv_SQLFreeStmt(stmt, SQL_DROP); }

}  // namespace

// The ODBC 2 allocator presets SQL_OV_ODBC2, unlike SQLAllocHandle, which leaves the version at 0.
NVODBC_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV *out) { return alloc_env(out, SQL_OV_ODBC2); }

NVODBC_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV handle, SQLHDBC *out) {
  // The worker's signature makes alloc_child check handle as an environment.
  return alloc_child(handle, out, nv_SQLAllocConnect);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC handle, SQLHSTMT *out) {
  // The worker's signature makes alloc_child check handle as a connection.
  return alloc_child(handle, out, nv_SQLAllocStmt);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input,
                                               SQLHANDLE *output) {
  // Each known type picks the allocation worker, and through it the parent type that input must
  // be.
  switch (type) {
    case SQL_HANDLE_ENV:
      /* No ODBC version until SQL_ATTR_ODBC_VERSION is set. */
      return alloc_env(output, 0);
    case SQL_HANDLE_DBC:
      // The input must be an environment.
      return alloc_child(input, output, nv_SQLAllocConnect);
    case SQL_HANDLE_STMT:
      // The input must be a connection.
      return alloc_child(input, output, nv_SQLAllocStmt);
    case SQL_HANDLE_DESC:
      // Descriptors hang off a connection, like statements.
      return alloc_child(input, output, nv_SQLAllocDesc);
    default:
      /* Only a connection takes the record; any other handle is left
         alone. */
      if (Dbc *dbc = handle_as<Dbc>(input)) return set_conn_error(dbc, NVERR_HYC00, nullptr, 0);
      // An unknown type whose input is not a connection ends here with no diagnostic record
      // anywhere.
      return SQL_ERROR;
  }
}

// free_env runs its connection check before the environment worker.
NVODBC_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV handle) { return free_handle(handle, free_env); }

NVODBC_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC handle) {
  return free_handle(handle, nv_SQLFreeConnect);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  // Built once so that both routes below share the same worker and the caller's option.
  const auto worker = [&](Stmt *stmt) { return nv_SQLFreeStmt(stmt, option); };
  // Only SQL_DROP takes the unrecorded entry, matching the release path in free_handle. Other
  // options such as SQL_CLOSE or SQL_UNBIND get the ordinary prologue with Diag::keep.
  if (option == SQL_DROP) return nvodbc_unrecorded_entry(handle, worker);
  return nvodbc_entry<Stmt>(handle, Diag::keep, worker);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  // Unlike SQLAllocHandle, an unknown type here returns SQL_ERROR without recording anything, even
  // when the handle is a connection.
  switch (type) {
    case SQL_HANDLE_ENV: return free_handle(handle, free_env);
    case SQL_HANDLE_DBC: return free_handle(handle, nv_SQLFreeConnect);
    // Freeing a statement through this export always drops it, by way of drop_stmt.
    case SQL_HANDLE_STMT: return free_handle(handle, drop_stmt);
    case SQL_HANDLE_DESC: return free_handle(handle, nv_SQLFreeDesc);
    default: return SQL_ERROR;
  }
}

/* ------------------------------------------------------------------------
   Attributes
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute,
                                              SQLPOINTER value, SQLINTEGER) {
  // The string-length argument is unnamed and never read. The worker gets only the attribute and
  // the value pointer.
  return nvodbc_entry<Env>(handle, Diag::keep, [&](Env *env) {
    return NorvikSetEnvAttr(env, attribute, value);
  });
}

// The buffer length and the output length pointer are both ignored, so this export never writes a
// length back to the caller.
NVODBC_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute,
                                              SQLPOINTER value, SQLINTEGER, SQLINTEGER *) {
  // The worker sees only the attribute and value, and writes its result through value.
  return nvodbc_entry<Env>(handle, Diag::keep, [&](Env *env) {
    return NorvikGetEnvAttr(env, attribute, value);
  });
}

// Connection attribute reads use Diag::clear, while the environment attribute exports use
// Diag::keep.
NVODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute,
                                                  SQLPOINTER value, SQLINTEGER buffer_length,
                                                  SQLINTEGER *length) {
  // All four arguments reach the shared worker unchanged.
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return SQLGetConnectAttrImpl(dbc, attribute, value, buffer_length, length);
  });
}

// The ODBC 2 form reads through the same SQLGetConnectAttrImpl worker as SQLGetConnectAttr, given
// to the entry as a template argument.
NVODBC_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC handle, SQLUSMALLINT option,
                                                    SQLPOINTER value) {
  // The 16-bit option and untyped value go to the option entry, which calls the worker.
  return get_connect_option_entry<SQLGetConnectAttrImpl>(handle, option, value);
}

// Connection attribute writes use Diag::clear, like the reads.
NVODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute,
                                                  SQLPOINTER value, SQLINTEGER length) {
  // The length goes through as given, so the worker decides how to read value.
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return SQLSetConnectAttrImpl(dbc, attribute, value, length);
  });
}

// The ODBC 2 form shares SQLSetConnectAttrImpl with SQLSetConnectAttr. Its value arrives as an
// integer, not a pointer.
NVODBC_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC handle, SQLUSMALLINT option,
                                                    SQLULEN value) {
  // The integer value is passed through to the option entry.
  return set_connect_option_entry<SQLSetConnectAttrImpl>(handle, option, value);
}

// Handle checking and the worker call both happen inside get_stmt_attr_entry.
NVODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute,
                                               SQLPOINTER value, SQLINTEGER buffer_length,
                                               SQLINTEGER *length) {
  // All arguments reach the shared statement-attribute entry unchanged.
  return get_stmt_attr_entry(handle, attribute, value, buffer_length, length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT handle, SQLUSMALLINT option,
                                                 SQLPOINTER value) {
  // SQL_NTS fills the buffer-length slot and a null pointer fills the length slot, so no length is
  // written back. The 16-bit option widens to SQLINTEGER.
  return get_stmt_attr_entry(handle, option, value, SQL_NTS, nullptr);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute,
                                               SQLPOINTER value, SQLINTEGER length) {
  // The length is passed through for the entry to interpret.
  return set_stmt_attr_entry(handle, attribute, value, length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT handle, SQLUSMALLINT option,
                                                 SQLULEN value) {
  // The ODBC 2 integer value is carried in the pointer argument by a cast, with length 0, so the
  // attribute path treats it as an integer value.
  return set_stmt_attr_entry(handle, option, reinterpret_cast<SQLPOINTER>(value), 0);
}

/* ------------------------------------------------------------------------
   Connecting and transactions
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR *dsn, SQLSMALLINT dsn_length,
                                           SQLCHAR *uid, SQLSMALLINT uid_length, SQLCHAR *pwd,
                                           SQLSMALLINT pwd_length) {
  // Text arrives as 8-bit bytes here, and the worker does the connect.
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    // The connection is marked as 8-bit before the worker runs, so everything the worker does
    // already sees that mode.
    nvodbc_set_unicode(dbc, false);
    return SQLConnectImpl(dbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND window, SQLCHAR *in,
                                                 SQLSMALLINT in_length, SQLCHAR *out,
                                                 SQLSMALLINT out_max, SQLSMALLINT *out_length,
                                                 SQLUSMALLINT completion) {
  // Same order as SQLConnect: mark the connection 8-bit, then run the worker.
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    // The mark is set even if the worker later fails.
    nvodbc_set_unicode(dbc, false);
    return SQLDriverConnectImpl(dbc, window, in, in_length, out, out_max, out_length,
                                completion);
  });
}

// Every text argument is unnamed, so nothing is read or written. The call only checks the handle
// and records an error.
NVODBC_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC handle, SQLCHAR *, SQLSMALLINT, SQLCHAR *,
                                                 SQLSMALLINT, SQLSMALLINT *) {
  return nvodbc_entry<Dbc>(handle, Diag::keep, [](Dbc *dbc) {
    // The return value is whatever set_conn_error returns for this HY000 record.
    return set_conn_error(dbc, NVERR_HY000, "Driver does not support this API", 0);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  // The disconnect worker already has the one-argument shape, so it is passed directly.
  return nvodbc_entry<Dbc>(handle, Diag::keep, nvodbc_disconnect);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle,
                                           SQLSMALLINT completion) {
  // The typed entry gets the caller's handle type to check the handle against. end_transaction
  // then receives the raw type and handle.
  return nvodbc_typed_entry(type, handle, Diag::clear,
                            [&] { return end_transaction(type, handle, completion); });
}

/* ODBC 2: the connection when one is given, else every connection of the
   environment. */
NVODBC_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  // The ODBC 2 completion is narrowed to the SQLSMALLINT that the workers take. The commit and
  // rollback codes fit without change.
  const auto type = static_cast<SQLSMALLINT>(completion);
  // When dbc is non-null, env is never looked at or checked.
  if (dbc)
    return nvodbc_entry<Dbc>(dbc, Diag::clear, [&](Dbc *d) { return nv_transact(d, type); });
  // With no connection, the environment is checked and the whole environment is ended through
  // end_transaction, like SQLEndTran on an environment handle.
  return nvodbc_entry<Env>(env, Diag::clear,
                           [&](Env *e) { return end_transaction(SQL_HANDLE_ENV, e, type); });
}

/* ------------------------------------------------------------------------
   Diagnostics
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt,
                                         SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                                         SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
  // nvodbc_error_entry works out which of the three handles to read and with what record number,
  // then calls the lambda. The lambda forwards to the same worker as SQLGetDiagRec, with the
  // caller's buffers.
  return nvodbc_error_entry(env, dbc, stmt, [&](SQLSMALLINT type, SQLHANDLE handle,
                                                SQLSMALLINT record) {
    return SQLGetDiagRecImpl(type, handle, record, state, native, message, buffer_length,
                             text_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle,
                                              SQLSMALLINT record, SQLCHAR *state,
                                              SQLINTEGER *native, SQLCHAR *message,
                                              SQLSMALLINT buffer_length,
                                              SQLSMALLINT *text_length) {
  // Reading diagnostics uses Diag::keep, so the read does not clear the records it is reading.
  return nvodbc_typed_entry(type, handle, Diag::keep, [&] {
    return SQLGetDiagRecImpl(type, handle, record, state, native, message, buffer_length,
                             text_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle,
                                                SQLSMALLINT record, SQLSMALLINT field,
                                                SQLPOINTER info, SQLSMALLINT buffer_length,
                                                SQLSMALLINT *text_length) {
  // Same prologue and typed check as SQLGetDiagRec, but for a single field.
  return nvodbc_typed_entry(type, handle, Diag::keep, [&] {
    return SQLGetDiagFieldImpl(type, handle, record, field, info, buffer_length, text_length);
  });
}

/* ------------------------------------------------------------------------
   Descriptors
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC handle, SQLSMALLINT record,
                                                SQLSMALLINT field, SQLPOINTER value,
                                                SQLINTEGER buffer_length,
                                                SQLINTEGER *string_length) {
  // The entry checks the descriptor and fills non-text results itself. The lambda is the 8-bit
  // output step: it writes text into the caller's value buffer through ansi_output_rule, starting
  // from SQL_SUCCESS.
  return get_desc_field_entry(handle, record, field, value, buffer_length,
                              [&](Desc *desc, const char *text) {
                                return ansi_output_rule(SQL_HANDLE_DESC, desc, text, value,
                                                        buffer_length, string_length,
                                                        SQL_SUCCESS);
                              });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC handle, SQLSMALLINT record,
                                                SQLSMALLINT field, SQLPOINTER value,
                                                SQLINTEGER buffer_length) {
  // The worker is passed in so that desc_field_entry can run it after checking the descriptor. No
  // text conversion happens in this export.
  return desc_field_entry(handle, NorvikSetDescField, record, field, value, buffer_length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  // Only the source's handle type is checked, and a bad source returns SQL_INVALID_HANDLE before
  // the target is looked at. That check is what makes the static_cast below rest on a descriptor.
  if (!handle_is(SQL_HANDLE_DESC, source)) return SQL_INVALID_HANDLE;
  // The target goes through the full prologue, so any diagnostics land on the target.
  return nvodbc_entry<Desc>(target, Diag::keep, [&](Desc *desc) {
    return NorvikCopyDesc(static_cast<Desc *>(source), desc);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC handle, SQLSMALLINT record, SQLCHAR *name,
                                              SQLSMALLINT buffer_length,
                                              SQLSMALLINT *string_length, SQLSMALLINT *type,
                                              SQLSMALLINT *subtype, SQLLEN *length,
                                              SQLSMALLINT *precision, SQLSMALLINT *scale,
                                              SQLSMALLINT *nullable) {
  // The numeric outputs go to the entry to fill. Only the name goes through the 8-bit output rule
  // in the lambda.
  return get_desc_rec_entry(handle, record, buffer_length, type, subtype, length, precision,
                            scale, nullable, [&](Desc *desc, const char *text) {
                              return ansi_output_rule(SQL_HANDLE_DESC, desc, text, name,
                                                      buffer_length, string_length, SQL_SUCCESS);
                            });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC handle, SQLSMALLINT record,
                                              SQLSMALLINT type, SQLSMALLINT subtype,
                                              SQLLEN length, SQLSMALLINT precision,
                                              SQLSMALLINT scale, SQLPOINTER data,
                                              SQLLEN *length_ptr, SQLLEN *indicator_ptr) {
  // No text argument, so everything is passed straight to the shared entry.
  return set_desc_rec_entry(handle, record, type, subtype, length, precision, scale, data,
                            length_ptr, indicator_ptr);
}

/* ------------------------------------------------------------------------
   Preparation and parameters
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR *text, SQLINTEGER length) {
  // The 8-bit statement text and its length go to the worker unchanged. Preparing uses
  // Diag::clear.
  return nvodbc_entry<Stmt>(handle, Diag::clear,
                            [&](Stmt *stmt) { return SQLPrepareImpl(stmt, text, length); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC handle, SQLCHAR *in, SQLINTEGER in_length,
                                             SQLCHAR *out, SQLINTEGER out_max,
                                             SQLINTEGER *out_length) {
  // Handle checking and the worker call both happen inside native_sql_entry.
  return native_sql_entry(handle, in, in_length, out, out_max, out_length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number,
                                                 SQLSMALLINT io_type, SQLSMALLINT c_type,
                                                 SQLSMALLINT sql_type, SQLULEN column_size,
                                                 SQLSMALLINT decimal_digits, SQLPOINTER value,
                                                 SQLLEN buffer_length, SQLLEN *length_ptr) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // Every binding argument goes through as given.
    return nv_SQLBindParameter(stmt, number, io_type, c_type, sql_type, column_size,
                               decimal_digits, value, buffer_length, length_ptr);
  });
}

/* ODBC 1: every parameter input and output, of the largest length. */
NVODBC_EXPORT SQLRETURN SQL_API SQLSetParam(SQLHSTMT handle, SQLUSMALLINT number,
                                            SQLSMALLINT c_type, SQLSMALLINT sql_type,
                                            SQLULEN column_size, SQLSMALLINT decimal_digits,
                                            SQLPOINTER value, SQLLEN *length_ptr) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // SQLSetParam has no buffer-length argument, so SQL_SETPARAM_VALUE_MAX fills that slot of
    // nv_SQLBindParameter.
    return nv_SQLBindParameter(stmt, number, SQL_PARAM_INPUT_OUTPUT, c_type, sql_type,
                               column_size, decimal_digits, value, SQL_SETPARAM_VALUE_MAX,
                               length_ptr);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT handle, SQLSMALLINT *count) {
  // Reading the parameter count uses Diag::keep.
  return nvodbc_entry<Stmt>(handle, Diag::keep,
                            [&](Stmt *stmt) { return nv_SQLNumParams(stmt, count); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT number,
                                                 SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *,
                                                 SQLSMALLINT *nullable) {
  // The decimal-digits pointer is unnamed and not passed on, so it is never written.
  return nvodbc_entry<Stmt>(handle, Diag::keep, [&](Stmt *stmt) {
    return nv_SQLDescribeParam(stmt, number, type, size, nullable);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT handle, SQLULEN rows,
                                                SQLULEN *rows_processed) {
  // The row count and the processed-rows pointer go to the worker unchanged.
  return nvodbc_entry<Stmt>(handle, Diag::keep, [&](Stmt *stmt) {
    return nv_SQLParamOptions(stmt, rows, rows_processed);
  });
}

/* ------------------------------------------------------------------------
   Execution
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
  // The worker already takes only the statement, so it is passed directly.
  return nvodbc_entry<Stmt>(handle, Diag::clear, nv_SQLExecute);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR *text, SQLINTEGER length) {
  // Prepare and execute share one prologue and so one Diag::clear.
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    SQLRETURN rc = SQLPrepareImpl(stmt, text, length);
    // Execution runs only when prepare returns exactly SQL_SUCCESS. For example,
    // SQL_SUCCESS_WITH_INFO from prepare is returned as it is, and the statement is not executed.
    return rc == SQL_SUCCESS ? nv_SQLExecute(stmt) : rc;
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT handle, SQLPOINTER *value) {
  // The data-at-execution exchange uses Diag::keep for each step.
  return nvodbc_entry<Stmt>(handle, Diag::keep,
                            [&](Stmt *stmt) { return nv_SQLParamData(stmt, value); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
  // The data pointer and length go to the worker unchanged.
  return nvodbc_entry<Stmt>(handle, Diag::keep,
                            [&](Stmt *stmt) { return nv_SQLPutData(stmt, data, length); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
  // Cancel uses the unrecorded entry, like dropping a statement.
  return nvodbc_unrecorded_entry(handle, nv_SQLCancel);
}

/* ------------------------------------------------------------------------
   Results
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT *count) {
  // Reading the column count uses Diag::clear.
  return nvodbc_entry<Stmt>(handle, Diag::clear,
                            [&](Stmt *stmt) { return nv_SQLNumResultCols(stmt, count); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column,
                                               SQLCHAR *name, SQLSMALLINT buffer_length,
                                               SQLSMALLINT *name_length, SQLSMALLINT *type,
                                               SQLULEN *size, SQLSMALLINT *digits,
                                               SQLSMALLINT *nullable) {
  // The worker's own rc reaches the lambda, so the name output starts from that code rather than
  // from SQL_SUCCESS.
  return describe_col_entry(handle, column, type, size, digits, nullable,
                            [&](Stmt *stmt, const char *text, SQLRETURN rc) {
                              return ansi_output_rule(SQL_HANDLE_STMT, stmt, text, name,
                                                      buffer_length, name_length, rc);
                            });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column,
                                               SQLUSMALLINT field, SQLPOINTER text,
                                               SQLSMALLINT buffer_length, SQLSMALLINT *length,
                                               SQLLEN *number) {
  // The raw handle goes straight to the worker, with no entry wrapper in this export.
  return SQLColAttributeImpl(handle, column, field, text, buffer_length, length, number);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT handle, SQLUSMALLINT column,
                                                SQLUSMALLINT field, SQLPOINTER text,
                                                SQLSMALLINT buffer_length, SQLSMALLINT *length,
                                                SQLLEN *number) {
  // The ODBC 2 name shares the worker and passes the field code unchanged.
  return SQLColAttributeImpl(handle, column, field, text, buffer_length, length, number);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column,
                                           SQLSMALLINT c_type, SQLPOINTER data,
                                           SQLLEN buffer_length, SQLLEN *length) {
  // Binding arguments go to the worker unchanged.
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    return nv_SQLBindCol(stmt, column, c_type, data, buffer_length, length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  // The worker takes only the statement, so it is passed directly.
  return nvodbc_entry<Stmt>(handle, Diag::clear, nv_SQLFetch);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation,
                                               SQLLEN offset) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // The orientation and offset go to the worker unchanged.
    return nv_SQLFetchScroll(stmt, orientation, offset);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation,
                                                 SQLLEN offset, SQLULEN *count,
                                                 SQLUSMALLINT *status) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // This uses nvodbc_extended_fetch, not an nv_ worker, and that call fills count and status.
    return nvodbc_extended_fetch(stmt, orientation, offset, count, status);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column,
                                           SQLSMALLINT c_type, SQLPOINTER target,
                                           SQLLEN buffer_length, SQLLEN *length) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // All retrieval arguments go to the worker unchanged, with Diag::clear.
    return nv_SQLGetData(stmt, column, c_type, target, buffer_length, length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN *count) {
  // Reading the row count uses Diag::keep, like the other plain reads of statement state.
  return nvodbc_entry<Stmt>(handle, Diag::keep,
                            [&](Stmt *stmt) { return nv_SQLRowCount(stmt, count); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
  // The worker is passed directly, with Diag::keep.
  return nvodbc_entry<Stmt>(handle, Diag::keep, nv_SQLMoreResults);
}

/* ------------------------------------------------------------------------
   Cursors
   ------------------------------------------------------------------------ */

/* ODBC 2: only the rowset size is kept. */
NVODBC_EXPORT SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT handle, SQLUSMALLINT, SQLLEN,
                                                    SQLUSMALLINT rowset_size) {
  return nvodbc_entry<Stmt>(handle, Diag::keep, [&](Stmt *stmt) {
    return nv_SQLSetScrollOptions(stmt, rowset_size);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT handle, SQLCHAR *name,
                                                 SQLSMALLINT buffer_length, SQLSMALLINT *length) {
  // The entry gets the buffer length to check before asking for text. The lambda writes the name
  // through the 8-bit output rule.
  return cursor_name_entry(handle, buffer_length, [&](Stmt *stmt, const char *text) {
    return ansi_output_rule(SQL_HANDLE_STMT, stmt, text, name, buffer_length, length,
                            SQL_SUCCESS);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT handle, SQLCHAR *name,
                                                 SQLSMALLINT length) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // The name is converted using the statement's connection. After this, in holds either a copy
    // or an error state.
    AnsiTextIn in(stmt->dbc, name, length);
    // Running out of memory is checked before conversion errors, so it takes priority when both
    // occur.
    if (in.out_of_memory()) return text_copy_out_of_memory(stmt);
    // Any unconvertible byte rejects the whole name, and NorvikSetCursorName is not called.
    if (in.errors() > 0) return unconvertible_cursor_name(stmt);
    // The converted length is used only when a conversion took place. Otherwise the caller's
    // length, such as SQL_NTS, goes through unchanged with in.text().
    return NorvikSetCursorName(stmt, in.text(), in.converted() ? in.length() : length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) {
  // This is the same worker call as SQLFreeStmt with SQL_CLOSE, but it uses Diag::clear instead of
  // Diag::keep.
  return nvodbc_entry<Stmt>(handle, Diag::clear,
                            [](Stmt *stmt) { return nv_SQLFreeStmt(stmt, SQL_CLOSE); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT handle, SQLSETPOSIROW row,
                                          SQLUSMALLINT operation, SQLUSMALLINT lock) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // Row, operation and lock go to the worker unchanged.
    return nv_SQLSetPos(stmt, row, operation, lock);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT handle, SQLSMALLINT operation) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // Any operation other than SQL_ADD records HYC00 on the statement.
    if (operation != SQL_ADD) return set_error(stmt, NVERR_HYC00, nullptr, 0);
    // SQL_ADD is carried out as a positioned add on row 0 with SQL_LOCK_NO_CHANGE.
    return nv_SQLSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
  });
}

/* ------------------------------------------------------------------------
   Catalog
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT handle, SQLCHAR *catalog,
                                                    SQLSMALLINT catalog_length, SQLCHAR *schema,
                                                    SQLSMALLINT schema_length, SQLCHAR *table,
                                                    SQLSMALLINT table_length, SQLCHAR *column,
                                                    SQLSMALLINT column_length) {
  // The template arguments name the 8-bit converter, the character type and the name count. Each
  // name is a pointer and length pair, in the order the worker receives them; the count of 4 must
  // match the pairs listed.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {column, column_length}}},
      NorvikColumnPrivileges);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT handle, SQLCHAR *catalog,
                                           SQLSMALLINT catalog_length, SQLCHAR *schema,
                                           SQLSMALLINT schema_length, SQLCHAR *table,
                                           SQLSMALLINT table_length, SQLCHAR *column,
                                           SQLSMALLINT column_length) {
  // Four names, with the column pattern last.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {column, column_length}}},
      NorvikColumns);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT handle, SQLCHAR *pk_catalog,
                                               SQLSMALLINT pk_catalog_length, SQLCHAR *pk_schema,
                                               SQLSMALLINT pk_schema_length, SQLCHAR *pk_table,
                                               SQLSMALLINT pk_table_length, SQLCHAR *fk_catalog,
                                               SQLSMALLINT fk_catalog_length, SQLCHAR *fk_schema,
                                               SQLSMALLINT fk_schema_length, SQLCHAR *fk_table,
                                               SQLSMALLINT fk_table_length) {
  // Six names: the three primary-key parts, then the three foreign-key parts, in the order the
  // worker expects.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 6>(
      handle,
      {{{pk_catalog, pk_catalog_length},
        {pk_schema, pk_schema_length},
        {pk_table, pk_table_length},
        {fk_catalog, fk_catalog_length},
        {fk_schema, fk_schema_length},
        {fk_table, fk_table_length}}},
      NorvikForeignKeys);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT handle, SQLCHAR *catalog,
                                               SQLSMALLINT catalog_length, SQLCHAR *schema,
                                               SQLSMALLINT schema_length, SQLCHAR *table,
                                               SQLSMALLINT table_length) {
  // Three names for catalog, schema and table.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      NorvikPrimaryKeys);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT handle, SQLCHAR *catalog,
                                                    SQLSMALLINT catalog_length, SQLCHAR *schema,
                                                    SQLSMALLINT schema_length, SQLCHAR *procedure,
                                                    SQLSMALLINT procedure_length, SQLCHAR *column,
                                                    SQLSMALLINT column_length) {
  // Four names, with the procedure before the column.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {procedure, procedure_length},
        {column, column_length}}},
      NorvikProcedureColumns);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT handle, SQLCHAR *catalog,
                                              SQLSMALLINT catalog_length, SQLCHAR *schema,
                                              SQLSMALLINT schema_length, SQLCHAR *procedure,
                                              SQLSMALLINT procedure_length) {
  // Three names, ending with the procedure.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {procedure, procedure_length}}},
      NorvikProcedures);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT handle, SQLUSMALLINT identifier_type,
                                                  SQLCHAR *catalog, SQLSMALLINT catalog_length,
                                                  SQLCHAR *schema, SQLSMALLINT schema_length,
                                                  SQLCHAR *table, SQLSMALLINT table_length,
                                                  SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // Only the three names are converted. The lambda adds the non-text arguments the worker needs.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      [&](Stmt *stmt, const CatalogName *n) {
        // identifier_type, scope and nullable are captured by reference and passed on unchanged.
        return NorvikSpecialColumns(stmt, identifier_type, n, scope, nullable);
      });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT handle, SQLCHAR *catalog,
                                              SQLSMALLINT catalog_length, SQLCHAR *schema,
                                              SQLSMALLINT schema_length, SQLCHAR *table,
                                              SQLSMALLINT table_length, SQLUSMALLINT unique,
                                              SQLUSMALLINT reserved) {
  // The unique and reserved flags travel through the lambda, not through the name array.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      [&](Stmt *stmt, const CatalogName *n) {
        return NorvikStatistics(stmt, n, unique, reserved);
      });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT handle, SQLCHAR *catalog,
                                                   SQLSMALLINT catalog_length, SQLCHAR *schema,
                                                   SQLSMALLINT schema_length, SQLCHAR *table,
                                                   SQLSMALLINT table_length) {
  // Three names, passed straight to the worker.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      NorvikTablePrivileges);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT handle, SQLCHAR *catalog,
                                          SQLSMALLINT catalog_length, SQLCHAR *schema,
                                          SQLSMALLINT schema_length, SQLCHAR *table,
                                          SQLSMALLINT table_length, SQLCHAR *types,
                                          SQLSMALLINT types_length) {
  // The table-type list is converted and passed like a fourth name.
  return nvodbc_catalog_entry<AnsiTextIn, SQLCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {types, types_length}}},
      NorvikTables);
}

/* ------------------------------------------------------------------------
   Information
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function,
                                                SQLUSMALLINT *supported) {
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    // A null result pointer records HY009 on the connection.
    if (!supported) return set_conn_error(dbc, NVERR_HY009, nullptr, 0);
    // The worker is given no connection, only the function code and the result pointer.
    return NorvikGetFunctions(function, supported);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value,
                                           SQLSMALLINT buffer_length, SQLSMALLINT *length) {
  // The entry gets value and length for non-text answers. The buffer length reaches only the
  // lambda, which writes text answers through the 8-bit output rule.
  return info_entry(handle, type, value, length, [&](Dbc *dbc, const char *text) {
    return ansi_output_rule(SQL_HANDLE_DBC, dbc, text, value, buffer_length, length, SQL_SUCCESS);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT handle, SQLSMALLINT type) {
  // There is no text argument, so the whole call is delegated.
  return type_info_entry(handle, type);
}
