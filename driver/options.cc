/*
  options.cc - attributes of the three handle kinds: the environment's
  (the ODBC version, connection pooling and the NUL-termination of output
  text), the connection's with the session settings they send to the
  server, the statement options that a connection keeps as defaults for
  its new statements, and the statement's, most of which live in its
  descriptors.  Also the connection attribute functions' text rules for
  the current catalog, the one attribute that is text.

  Committing and rolling back are in transact.cc.
*/
#include <cstdio>
#include <cstring>
#include <mutex>

#include "driver/attributes.h"
#include "driver/connect.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/handle.h"
#include "driver/internal_statements.h"
#include "driver/prepare.h"
#include "driver/text_rules.h"

SQLRETURN NorvikSetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value) {
  const auto number = reinterpret_cast<SQLLEN>(value);
  {
    std::lock_guard<std::mutex> guard(env->lock);
    if (env->connections) return set_env_error(env, NVERR_HY010, nullptr, 0);
    if (attribute == SQL_ATTR_ODBC_VERSION) {
      env->odbc_version = static_cast<SQLINTEGER>(number);
      return SQL_SUCCESS;
    }
  }
  if (attribute == SQL_ATTR_OUTPUT_NTS && number == SQL_TRUE) return SQL_SUCCESS;
  return set_env_error(env, NVERR_HYC00, nullptr, 0);
}

SQLRETURN NorvikGetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value) {
  SQLINTEGER answer;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION: answer = env->odbc_version; break;
    case SQL_ATTR_CONNECTION_POOLING: answer = SQL_CP_OFF; break;
    case SQL_ATTR_OUTPUT_NTS: answer = SQL_TRUE; break;
    default: return set_env_error(env, NVERR_HYC00, nullptr, 0);
  }
  if (value) std::memcpy(value, &answer, sizeof answer);
  return SQL_SUCCESS;
}

namespace {

/* What an application's value means when the attribute is a number. */
SQLULEN number_of(SQLPOINTER value) { return reinterpret_cast<SQLULEN>(value); }

bool has_transactions(const Dbc *dbc) {
  return (dbc->handle.server_capabilities & CLIENT_TRANSACTIONS) != 0;
}
bool autocommit_on(const Dbc *dbc) {
  return (dbc->handle.server_status & SERVER_STATUS_AUTOCOMMIT) != 0;
}

/* A warning of a row other than its own kind's: the record takes the
   code it answers with, so that SQL_DIAG_RETURNCODE agrees. */
SQLRETURN warn_with(ErrorRecord *record, SQLRETURN rc) {
  record->retcode = rc;
  return rc;
}

/* "01S02" on the handle of either kind with the given text. */
SQLRETURN value_changed(SQLSMALLINT type, SQLHANDLE handle, const char *text) {
  return set_handle_error(type, handle, NVERR_01S02, text, 0);
}

/* ------------------------------------------------------------------------
   Connection attributes, setting
   ------------------------------------------------------------------------ */

/* The session's status is read and the SET sent in one hold: another
   thread's request in between (a reconnect among them) would change the
   status the SET was decided on. */
SQLRETURN set_autocommit(Dbc *dbc, SQLULEN value) {
  LockUnlessHeld guard(dbc->lock);
  const bool connected = nvodbc_is_connected(dbc);
  if (value == SQL_AUTOCOMMIT_ON) {
    if (!connected) {
      dbc->autocommit_wish = 1;
      return SQL_SUCCESS;
    }
    if (!has_transactions(dbc) || autocommit_on(dbc)) return SQL_SUCCESS;
    dbc->autocommit_wish = 1;
    return odbc_stmt(dbc, "SET AUTOCOMMIT=1");
  }
  if (!connected) {
    dbc->autocommit_wish = 2;
    return SQL_SUCCESS;
  }
  if (has_transactions(dbc) && !dbc->ds->no_transactions) {
    if (!autocommit_on(dbc)) return SQL_SUCCESS;
    dbc->autocommit_wish = 2;
    return odbc_stmt(dbc, "SET AUTOCOMMIT=0");
  }
  /* Autocommit stays on; the application is told and goes on. */
  set_conn_error(dbc, NVERR_HYC00, "Transactions are not enabled", 4000);
  return warn_with(&dbc->error, SQL_SUCCESS_WITH_INFO);
}

/* The level is sent and kept in one hold: a reconnect in between would
   give the new session the level kept before. */
SQLRETURN set_isolation(Dbc *dbc, SQLULEN value) {
  LockUnlessHeld guard(dbc->lock);
  if (!nvodbc_is_connected(dbc)) {
    dbc->txn_isolation = static_cast<uint32_t>(value);
    return SQL_SUCCESS;
  }
  if (!has_transactions(dbc)) return SQL_SUCCESS;
  const char *level;
  switch (value) {
    case SQL_TXN_SERIALIZABLE: level = "SERIALIZABLE"; break;
    case SQL_TXN_REPEATABLE_READ: level = "REPEATABLE READ"; break;
    case SQL_TXN_READ_COMMITTED: level = "READ COMMITTED"; break;
    case SQL_TXN_READ_UNCOMMITTED: level = "READ UNCOMMITTED"; break;
    default: return set_dbc_error(dbc, "HY024", "Invalid attribute value", 0);
  }
  char statement[64];
  std::snprintf(statement, sizeof statement, "SET SESSION TRANSACTION ISOLATION LEVEL %s", level);
  SQLRETURN rc = odbc_stmt(dbc, statement);
  if (SQL_SUCCEEDED(rc)) dbc->txn_isolation = static_cast<uint32_t>(value);
  return rc;
}

/* Room for the names of the server's databases (64 characters of up to
   three bytes); a longer name is copied to the heap instead. */
constexpr size_t kCatalogRoom = 200;

/* Selects the database on the server when connected, then keeps its name.
   The name is used whole: one cut to some length could name another
   database. */
SQLRETURN set_current_catalog(Dbc *dbc, const char *text, SQLINTEGER length) {
  if (length < 0 && length != SQL_NTS) return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
  char buffer[kCatalogRoom];
  const char *name = fix_str(buffer, sizeof buffer, text, length);
  /* The copy is made before the server is asked, so that running out of
     memory changes nothing. */
  char *copy = name ? nv_strdup(name, 0) : dupp_str(text, length);
  if (!copy) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  std::lock_guard<DbcMutex> guard(dbc->lock);
  NorvikHandle *handle = &dbc->handle;
  if (nvodbc_is_connected(dbc) && streamed_result_open(dbc)) {
    nv_no_flags_free(copy);
    return refuse_while_streaming(SQL_HANDLE_DBC, dbc);
  }
  if (nvodbc_is_connected(dbc) && norvik_select_db(handle, copy) != 0) {
    nv_no_flags_free(copy);
    return set_conn_error(dbc, NVERR_HY000, norvik_error(handle),
                          static_cast<SQLINTEGER>(norvik_errno(handle)));
  }
  nv_no_flags_free(dbc->database);
  dbc->database = copy;
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Connection attributes, reading
   ------------------------------------------------------------------------ */

/* The server's isolation level from "SELECT @@tx_isolation"; 0 when its
   text names none of the four. */
SQLRETURN read_isolation(Dbc *dbc, uint32_t *level) {
  static constexpr struct {
    const char *name;
    uint32_t level;
  } kLevels[] = {{"READ-UNCOMMITTED", SQL_TXN_READ_UNCOMMITTED},
                 {"READ-COMMITTED", SQL_TXN_READ_COMMITTED},
                 {"REPEATABLE-READ", SQL_TXN_REPEATABLE_READ},
                 {"SERIALIZABLE", SQL_TXN_SERIALIZABLE}};
  /* The result is taken under the same hold as the statement. */
  LockUnlessHeld guard(dbc->lock);
  if (streamed_result_open(dbc)) return refuse_while_streaming(SQL_HANDLE_DBC, dbc);
  NorvikResult *result = nullptr;
  if (odbc_stmt(dbc, "SELECT @@tx_isolation") != SQL_SUCCESS ||
      (result = norvik_store_result(&dbc->handle)) == nullptr)
    return set_conn_error(dbc, NVERR_HY000, "Failed to get isolation level", 0);
  *level = 0;
  NorvikRow row = norvik_fetch_row(result);
  if (row && row[0])
    for (const auto &l : kLevels)
      if (std::strncmp(row[0], l.name, std::strlen(l.name)) == 0) *level = l.level;
  norvik_free_result(result);
  return SQL_SUCCESS;
}

/* 1 when the server cannot be reached any more. */
uint32_t connection_dead(Dbc *dbc) {
  std::lock_guard<DbcMutex> guard(dbc->lock);
  /* A connection that streams a result is alive; a ping now would be out
     of turn. */
  if (streamed_result_open(dbc) || norvik_ping(&dbc->handle) == 0) return 0;
  return is_connection_lost(norvik_errno(&dbc->handle)) ? 1 : 0;
}

bool forward_cursor(const Dbc *dbc) { return dbc->ds && dbc->ds->forward_cursor; }

}  // namespace

SQLRETURN NorvikSetConnectAttr(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                               SQLINTEGER length) {
  const SQLULEN number = number_of(value);
  switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
      return SQL_SUCCESS;
    case SQL_ATTR_AUTOCOMMIT:
      return set_autocommit(dbc, number);
    case SQL_ATTR_LOGIN_TIMEOUT:
      if (nvodbc_is_connected(dbc)) return set_conn_error(dbc, NVERR_HY011, nullptr, 0);
      dbc->login_timeout = static_cast<uint32_t>(number);
      return SQL_SUCCESS;
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_QUIET_MODE: {
      char text[96];
      std::snprintf(text, sizeof text,
                    "Suppose to set this attribute '%d' through driver manager, not by the driver",
                    static_cast<int>(attribute));
      return value_changed(SQL_HANDLE_DBC, dbc, text);
    }
    case SQL_ATTR_TXN_ISOLATION:
      return set_isolation(dbc, number);
    case SQL_ATTR_CURRENT_CATALOG:
      return set_current_catalog(dbc, static_cast<const char *>(value), length);
    case SQL_ATTR_ODBC_CURSORS:
      if (forward_cursor(dbc) && number != SQL_CUR_USE_ODBC)
        return value_changed(SQL_HANDLE_DBC, dbc,
                             "Forcing the Driver Manager to use ODBC cursor library");
      return SQL_SUCCESS;
    case SQL_ATTR_ENLIST_IN_DTC:
      return set_dbc_error(dbc, "HYC00", "Optional feature not supported", 0);
    default:
      return set_constmt_attr(SQL_HANDLE_DBC, dbc, &dbc->stmt_options, attribute, value);
  }
}

SQLRETURN NorvikGetConnectAttr(Dbc *dbc, SQLINTEGER attribute, const char **text,
                               SQLPOINTER value) {
  *text = nullptr;
  uint32_t answer = 0;
  switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_AUTO_IPD:
      break;
    case SQL_ATTR_AUTOCOMMIT: {
      /* The session's status, which every request changes. */
      LockUnlessHeld guard(dbc->lock);
      answer = autocommit_on(dbc) || !has_transactions(dbc) ? SQL_AUTOCOMMIT_ON
                                                            : SQL_AUTOCOMMIT_OFF;
      break;
    }
    case SQL_ATTR_LOGIN_TIMEOUT:
      answer = dbc->login_timeout;
      break;
    case SQL_ATTR_TXN_ISOLATION: {
      /* Kept and read under the lock that a reconnect applies it under. */
      LockUnlessHeld guard(dbc->lock);
      if (dbc->txn_isolation) {
        answer = dbc->txn_isolation;
      } else if (nvodbc_is_connected(dbc)) {
        if (read_isolation(dbc, &answer) != SQL_SUCCESS) return SQL_ERROR;
        dbc->txn_isolation = answer;
      } else {
        answer = SQL_TXN_REPEATABLE_READ; /* the server's default */
      }
      break;
    }
    case SQL_ATTR_CURRENT_CATALOG:
      if (nvodbc_is_connected(dbc)) {
        LockUnlessHeld guard(dbc->lock);
        if (streamed_result_open(dbc)) return refuse_while_streaming(SQL_HANDLE_DBC, dbc);
        if (reget_current_catalog(dbc) != 0)
          return set_dbc_error(dbc, "HY000", "Unable to get current catalog", 0);
      }
      *text = dbc->database ? dbc->database : "";
      return SQL_SUCCESS;
    case SQL_ATTR_ODBC_CURSORS:
      answer = forward_cursor(dbc) ? SQL_CUR_USE_ODBC : SQL_CUR_USE_IF_NEEDED;
      break;
    case SQL_ATTR_PACKET_SIZE:
      answer = static_cast<uint32_t>(dbc->handle.net.max_packet);
      break;
    case SQL_ATTR_CONNECTION_DEAD:
      answer = connection_dead(dbc);
      break;
    default:
      return set_conn_error(dbc, NVERR_HY092, nullptr, 0);
  }
  if (value) std::memcpy(value, &answer, sizeof answer);
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Statement options of both levels
   ------------------------------------------------------------------------ */

namespace {

/* The cursor type a data source leaves of the one asked for, with the
   warning text when it differs (null when it does not). */
uint32_t coerce_cursor_type(const DataSource *ds, SQLULEN asked, const char **warning) {
  constexpr const char *kStatic = "Option value changed to default static cursor";
  *warning = nullptr;
  if (ds && ds->forward_cursor) {
    if (asked != SQL_CURSOR_FORWARD_ONLY) *warning = "Forcing the use of forward-only cursor)";
    return SQL_CURSOR_FORWARD_ONLY;
  }
  if (ds && ds->dynamic_cursor) {
    if (asked != SQL_CURSOR_KEYSET_DRIVEN) return static_cast<uint32_t>(asked);
    *warning = kStatic;
    return SQL_CURSOR_STATIC;
  }
  if (asked == SQL_CURSOR_FORWARD_ONLY || asked == SQL_CURSOR_STATIC)
    return static_cast<uint32_t>(asked);
  *warning = kStatic;
  return SQL_CURSOR_STATIC;
}

}  // namespace

SQLRETURN set_constmt_attr(SQLSMALLINT type, SQLHANDLE handle, StmtOptions *options,
                           SQLINTEGER attribute, SQLPOINTER value) {
  const SQLULEN number = number_of(value);
  switch (attribute) {
    case SQL_ATTR_MAX_ROWS:
      options->max_rows = number;
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
      options->max_length = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
      if (number == SQL_ASYNC_ENABLE_ON)
        return value_changed(type, handle, "Doesn't support asynchronous, changed to default");
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE: {
      const Dbc *dbc = nvodbc_handle_dbc(type, handle);
      const char *warning;
      options->cursor_type = coerce_cursor_type(dbc->ds, number, &warning);
      return warning ? value_changed(type, handle, warning) : SQL_SUCCESS;
    }
    case SQL_ATTR_SIMULATE_CURSOR:
      if (number == SQL_SC_TRY_UNIQUE) return SQL_SUCCESS;
      return value_changed(type, handle, "Option value changed to default cursor simulation");
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return set_handle_error(type, handle, NVERR_HYC00, nullptr, 0);
    case SQL_ATTR_METADATA_ID:
      if (number == SQL_TRUE)
        return value_changed(type, handle,
                             "Doesn't support SQL_ATTR_METADATA_ID to true, changed to default");
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      if (number != SQL_UNSPECIFIED)
        return value_changed(type, handle,
                             "Option value changed to default cursor sensitivity(unspecified)");
      return SQL_SUCCESS;
    default:
      return SQL_SUCCESS;
  }
}

/* ------------------------------------------------------------------------
   Statement attributes
   ------------------------------------------------------------------------ */

namespace {

/* The statement attributes kept in a descriptor header: which of the
   statement's descriptors, which field, and the width the application's
   value is taken in (numbers are read back as full SQLULENs). */
struct DescAttribute {
  SQLINTEGER attribute;
  Desc *Stmt::*desc;
  SQLSMALLINT field;
  SQLINTEGER value_type;
};

constexpr DescAttribute kDescAttributes[] = {
    {SQL_ATTR_ROW_BIND_TYPE, &Stmt::ard, SQL_DESC_BIND_TYPE, SQL_IS_INTEGER},
    {SQL_ROWSET_SIZE, &Stmt::ard, SQL_DESC_ARRAY_SIZE, NVODBC_IS_ULEN},
    {SQL_ATTR_ROW_ARRAY_SIZE, &Stmt::ard, SQL_DESC_ARRAY_SIZE, NVODBC_IS_ULEN},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, &Stmt::apd, SQL_DESC_BIND_OFFSET_PTR, SQL_IS_POINTER},
    {SQL_ATTR_PARAM_BIND_TYPE, &Stmt::apd, SQL_DESC_BIND_TYPE, SQL_IS_INTEGER},
    {SQL_ATTR_PARAM_OPERATION_PTR, &Stmt::apd, SQL_DESC_ARRAY_STATUS_PTR, SQL_IS_POINTER},
    {SQL_ATTR_PARAM_STATUS_PTR, &Stmt::ipd, SQL_DESC_ARRAY_STATUS_PTR, SQL_IS_POINTER},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, &Stmt::ipd, SQL_DESC_ROWS_PROCESSED_PTR, SQL_IS_POINTER},
    {SQL_ATTR_PARAMSET_SIZE, &Stmt::apd, SQL_DESC_ARRAY_SIZE, NVODBC_IS_ULEN},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, &Stmt::ard, SQL_DESC_BIND_OFFSET_PTR, SQL_IS_POINTER},
    {SQL_ATTR_ROW_OPERATION_PTR, &Stmt::ard, SQL_DESC_ARRAY_STATUS_PTR, SQL_IS_POINTER},
    {SQL_ATTR_ROW_STATUS_PTR, &Stmt::ird, SQL_DESC_ARRAY_STATUS_PTR, SQL_IS_POINTER},
    {SQL_ATTR_ROWS_FETCHED_PTR, &Stmt::ird, SQL_DESC_ROWS_PROCESSED_PTR, SQL_IS_POINTER},
};

const DescAttribute *desc_attribute(SQLINTEGER attribute) {
  for (const DescAttribute &a : kDescAttributes)
    if (a.attribute == attribute) return &a;
  return nullptr;
}

/* Makes `desc` the statement's application row (row = true) or parameter
   descriptor; a null handle returns the statement to its implicit one. */
SQLRETURN attach_descriptor(Stmt *stmt, bool row, SQLPOINTER value) {
  Desc *&current = row ? stmt->ard : stmt->apd;
  Desc *implicit = row ? stmt->imp_ard : stmt->imp_apd;
  if (!value) value = implicit;
  if (!handle_is(SQL_HANDLE_DESC, value)) return set_error(stmt, NVERR_HY024, nullptr, 0);
  auto *desc = static_cast<Desc *>(value);
  if (desc->alloc_type == SQL_DESC_ALLOC_AUTO) {
    /* The statement's own implementation descriptors are implicit ones
       too: an IRD bound as the ARD would have the fetch write into the
       result's description. */
    if (desc->stmt != stmt || desc->app_kind != DESC_APP)
      return set_error(stmt, NVERR_HY017,
                       "Invalid use of an automatically allocated descriptor handle", 0);
  } else if (desc->dbc != stmt->dbc) {
    return set_error(stmt, NVERR_HY024, "Invalid attribute value", 0);
  }
  const int32_t kind = row ? DESC_ROW : DESC_PARAM;
  /* The descriptor's kind is decided and its list of statements changed
     in one hold of the connection's lock, which another statement taking
     the same descriptor on another thread waits for; the statement's
     descriptor changes under its result's lock too, which its fetch
     reads it under. */
  LockUnlessHeld guard(stmt->dbc->lock);
  if (desc->ref_kind != DESC_UNKNOWN && desc->ref_kind != kind)
    return set_error(stmt, NVERR_HY024, "Descriptor type mismatch", 0);
  if (desc != current) {
    if (desc->alloc_type == SQL_DESC_ALLOC_USER && !desc_add_stmt(desc, stmt))
      return set_error(stmt, NVERR_HY001, nullptr, 0);
    /* A statement stays on the list of an explicit descriptor only while
       it uses it: freeing the descriptor walks the list. */
    desc_remove_stmt(current, stmt);
  }
  desc->ref_kind = kind;
  std::lock_guard<HandleLock> result(stmt->result_lock);
  current = desc;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN NorvikSetStmtAttr(Stmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  nvodbc_clear_error(&stmt->error);
  if (const DescAttribute *a = desc_attribute(attribute))
    return stmt_SQLSetDescField(stmt, stmt->*a->desc, 0, a->field, value, a->value_type);
  const SQLULEN number = number_of(value);
  switch (attribute) {
    case SQL_ATTR_SIMULATE_CURSOR:
      stmt->options.simulate_cursor = static_cast<uint32_t>(number);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_NUMBER:
      return set_error(stmt, NVERR_HY000, "Trying to set read-only attribute", 0);
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_AUTO_IPD:
      if (number) return set_error(stmt, NVERR_HYC00, "Optional feature not implemented", 0);
      return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
      return attach_descriptor(stmt, true, value);
    case SQL_ATTR_APP_PARAM_DESC:
      return attach_descriptor(stmt, false, value);
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return set_error(stmt, NVERR_HY024, "Invalid attribute/option identifier", 0);
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (number == SQL_SCROLLABLE && stmt->options.cursor_type == SQL_CURSOR_FORWARD_ONLY)
        stmt->options.cursor_type = SQL_CURSOR_STATIC;
      else if (number == SQL_NONSCROLLABLE && stmt->options.cursor_type != SQL_CURSOR_FORWARD_ONLY)
        stmt->options.cursor_type = SQL_CURSOR_FORWARD_ONLY;
      return SQL_SUCCESS;
    default:
      return set_constmt_attr(SQL_HANDLE_STMT, stmt, &stmt->options, attribute, value);
  }
}

SQLRETURN NorvikGetStmtAttr(Stmt *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                            SQLINTEGER *length) {
  nvodbc_clear_error(&stmt->error);
  SQLULEN scratch;
  if (!value) value = &scratch;
  if (const DescAttribute *a = desc_attribute(attribute))
    return stmt_get_desc_header(stmt, stmt->*a->desc, a->field, value,
                                a->value_type == SQL_IS_POINTER ? SQL_IS_POINTER
                                                                : NVODBC_IS_ULEN);
  Desc *handle = nullptr;
  SQLULEN answer = 0;
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_AUTO_IPD:
      break;
    case SQL_ATTR_MAX_ROWS: answer = stmt->options.max_rows; break;
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_RETRIEVE_DATA:
      answer = 1;
      break;
    case SQL_ATTR_MAX_LENGTH: answer = stmt->options.max_length; break;
    case SQL_ATTR_CURSOR_TYPE: answer = stmt->options.cursor_type; break;
    case SQL_ATTR_SIMULATE_CURSOR: answer = stmt->options.simulate_cursor; break;
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return set_error(stmt, NVERR_HYC00, nullptr, 0);
    case SQL_ATTR_ROW_NUMBER:
      /* The current row's number in the result, 0 on no row. */
      answer = stmt->rowset.current
                   ? static_cast<SQLULEN>(stmt->rowset.start) + stmt->rowset.current
                   : 0;
      break;
    case SQL_ATTR_APP_ROW_DESC: handle = stmt->ard; break;
    case SQL_ATTR_APP_PARAM_DESC: handle = stmt->apd; break;
    case SQL_ATTR_IMP_ROW_DESC: handle = stmt->ird; break;
    case SQL_ATTR_IMP_PARAM_DESC: handle = stmt->ipd; break;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      answer = stmt->options.cursor_type != SQL_CURSOR_FORWARD_ONLY ? SQL_SCROLLABLE
                                                                    : SQL_NONSCROLLABLE;
      break;
    case NVODBC_ATTR_LOAD_TASK: answer = static_cast<SQLULEN>(stmt->load_task); break;
    case NVODBC_ATTR_LOAD_SKIPPED: answer = static_cast<SQLULEN>(stmt->load_skipped); break;
    default:
      return SQL_SUCCESS;
  }
  if (handle) {
    std::memcpy(value, &handle, sizeof handle);
    if (length) *length = sizeof handle;
    return SQL_SUCCESS;
  }
  std::memcpy(value, &answer, sizeof answer);
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   The connection attribute functions
   ------------------------------------------------------------------------ */

namespace {

/* The worker, then the text answer through the form's output rule,
   out(text). */
template <class Out>
SQLRETURN get_connect_attr(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value, Out &&out) {
  /* The current catalog is read again and copied out in one hold: the
     text handed out is the connection's, which another thread frees when
     it sets or reads the name again. */
  std::unique_lock<DbcMutex> hold(dbc->lock, std::defer_lock);
  if (attribute == SQL_ATTR_CURRENT_CATALOG) hold.lock();
  const char *text;
  SQLRETURN rc = NorvikGetConnectAttr(dbc, attribute, &text, value);
  if (!SQL_SUCCEEDED(rc) || !text) return rc;
  return out(text, rc);
}

/* The current catalog's text converted by the form's input holder. */
SQLRETURN set_catalog_from(Dbc *dbc, const TextCopy &in, SQLCHAR *text) {
  if (in.malformed())
    return set_dbc_error(dbc, "22018",
                         "The catalog name is not well-formed UTF-16 (an unpaired surrogate)", 0);
  if (in.out_of_memory()) {
    NorvikHandle *handle = &dbc->handle;
    set_mem_error(handle);
    return set_conn_error(dbc, NVERR_HY001, norvik_error(handle),
                          static_cast<SQLINTEGER>(norvik_errno(handle)));
  }
  return NorvikSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, text, in.length());
}

bool valid_text_length(SQLINTEGER length) { return length >= 0 || length == SQL_NTS; }

}  // namespace

SQLRETURN SQLGetConnectAttrImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER buffer_length, SQLINTEGER *length) {
  return get_connect_attr(dbc, attribute, value, [&](const char *text, SQLRETURN rc) {
    return ansi_output_rule(SQL_HANDLE_DBC, dbc, text, value, buffer_length, length, rc);
  });
}

SQLRETURN SQLGetConnectAttrWImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length, SQLINTEGER *length) {
  return get_connect_attr(dbc, attribute, value, [&](const char *text, SQLRETURN rc) {
    return wide_output_rule(SQL_HANDLE_DBC, dbc, text, value, buffer_length, WideUnits::bytes,
                            length, rc);
  });
}

SQLRETURN SQLSetConnectAttrImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length) {
  if (attribute != SQL_ATTR_CURRENT_CATALOG || !valid_text_length(length))
    return NorvikSetConnectAttr(dbc, attribute, value, length);
  AnsiTextIn in(dbc, static_cast<SQLCHAR *>(value), length);
  return set_catalog_from(dbc, in, in.text());
}

SQLRETURN SQLSetConnectAttrWImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length) {
  if (attribute != SQL_ATTR_CURRENT_CATALOG || !valid_text_length(length))
    return NorvikSetConnectAttr(dbc, attribute, value, length);
  /* The length of a wide attribute value counts bytes. */
  const SQLINTEGER characters = length == SQL_NTS ? SQL_NTS : length / 2;
  WideTextIn in(dbc, static_cast<const SQLWCHAR *>(value), characters);
  return set_catalog_from(dbc, in, in.text());
}
