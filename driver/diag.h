/*
  diag.h - diagnostics as every unit records them (error.cc): the
  driver's error table in its ODBC 2 and ODBC 3 forms, the setters that
  fill a handle's diagnostic record, and the mapping of server and client
  error numbers to SQLSTATEs.

  Included by every unit that records or translates an error, and by the
  entry layer for the prologue.  SQLGetDiagRec, SQLGetDiagField and
  SQLError in their two forms, which the exports call, are in driver.h.
*/
#ifndef NV_DRIVER_DIAG_H
#define NV_DRIVER_DIAG_H

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <mutex>
#include <thread>

#include "driver/handle.h"

/* "[Norvik][ODBC 8.3 Driver]": environments and connections. */
extern const char nvodbc_error_prefix[];

/* Switch the error table (and with it the type numbers) to the ODBC 2 or
   the ODBC 3 form. */
void nvodbc_sqlstate2_init(void);
void nvodbc_sqlstate3_init(void);

/* Empties a handle's records: no message, none further, none reported. */
inline void nvodbc_clear_error(ErrorRecord *record) {
  std::lock_guard<HandleLock> guard(record->lock);
  record->message[0] = 0;
  record->reported = 0;
  record->more.count = 0;
}

/* The records a handle holds: 0 when it has none. */
inline uint32_t diag_record_count(const ErrorRecord &record) {
  return record.message[0] ? 1 + record.more.count : 0;
}

/* The setters of a handle's record, each of which replaces whatever
   records the handle held with its one: by a row of the error table
   (set_env_error ... set_handle_error) or by an SQLSTATE (set_dbc_error,
   nvodbc_set_stmt_error, set_desc_error). */
SQLRETURN set_env_error(Env *env, int row, const char *message, SQLINTEGER native);
SQLRETURN set_conn_error(Dbc *dbc, int row, const char *message, SQLINTEGER native);
SQLRETURN set_error(Stmt *stmt, int row, const char *message, SQLINTEGER native);
SQLRETURN set_handle_error(SQLSMALLINT type, SQLHANDLE handle, int row, const char *message,
                           SQLINTEGER native);
SQLRETURN set_dbc_error(Dbc *dbc, const char *state, const char *message, SQLINTEGER native);
SQLRETURN nvodbc_set_stmt_error(Stmt *stmt, const char *state, const char *message,
                                SQLINTEGER native);
SQLRETURN set_desc_error(Desc *desc, const char *state, const char *message,
                         SQLINTEGER native);
/* "HY001" on the statement, with the driver's native number for memory
   that ran out. */
SQLRETURN out_of_memory(Stmt *stmt);
/* "HY008" (ODBC 2: "S1008"): the statement was cancelled. */
SQLRETURN operation_canceled(Stmt *stmt);
/* SQLCancel's own failure: the record of the statement's cancel, never
   the statement's own record, shown by the diagnostic readers to the
   calling thread (forget_cancel_error ends that), by the row of the
   table (under the SQLSTATE given, the row's own when null) with the
   message (the row's own when null) and the native number (500 + row
   when 0); returns the row's code. */
SQLRETURN set_cancel_error(Stmt *stmt, int row, const char *state, const char *message,
                           SQLINTEGER native);
/* The calling thread's view of the statement's diagnostics is the
   statement's own record again, when a cancel of the thread's had
   failed: the thread calls on the statement anew. */
inline void forget_cancel_error(Stmt *stmt) {
  std::thread::id caller = std::this_thread::get_id();
  if (stmt->cancel_error_owner.load(std::memory_order_relaxed) == caller)
    stmt->cancel_error_owner.compare_exchange_strong(caller, std::thread::id(),
                                                     std::memory_order_acq_rel);
}
/* Whether SQLCancel marked the statement since it last closed or ran. */
inline bool cancel_marked(const Stmt *stmt) {
  return stmt->cancelled.load(std::memory_order_acquire);
}
void set_mem_error(NorvikHandle *handle);
SQLRETURN handle_connection_error(Stmt *stmt);
bool is_connection_lost(unsigned int error_number);
/* Every record of one statement into another's (how many of the
   destination's SQLError handed out stays).  Without memory for the
   further records only the first is copied. */
void copy_stmt_error(Stmt *dst, const Stmt *src);
/* Every record of one handle into another's, how many SQLError handed
   out included.  Without memory for the further records only the first
   is copied. */
void copy_error_record(ErrorRecord *to, const ErrorRecord *from);
/* A warning that the server gave for a statement, added after the
   statement's records (the first when it holds none) with the
   connection's prefix before the server's text; `row_number` is the
   parameter row it is about, from 1 (0: none).  False, and nothing
   added, when the handle holds as many records as an application can
   ask for, or when there is no memory for one more. */
bool add_warning_record(Stmt *stmt, const char *state, const char *message, SQLINTEGER native,
                        SQLLEN row_number);
/* Writes into `state` (6 bytes) the SQLSTATE of a server or client error
   number, or that of the default row. */
void translate_error(char *state, int default_row, unsigned int error_number);
/* The record of a server or client error number on a statement or a
   connection, as row `default_row` of the table with the SQLSTATE the
   number maps to (the row's own for a number without one): the message
   and the mapped SQLSTATE are written together. */
SQLRETURN set_mapped_error(Stmt *stmt, int default_row, const char *message,
                           unsigned int error_number);
SQLRETURN set_mapped_conn_error(Dbc *dbc, int default_row, const char *message,
                                unsigned int error_number);

/* The field reader behind SQLGetDiagFieldImpl.  Text comes back as
   pointers into the record (or into constant text); the text rules
   (text_rules.h) convert and copy it. */
SQLRETURN NorvikGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLSMALLINT field, char **text, SQLPOINTER value);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The driver's error table in its two forms: row i is error code i. */
extern const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc3_errors;
extern const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc2_errors;
/* The table in the form in force; see nvodbc_ov2_inited (process.h). */
const ErrorRow *nvodbc_error_table(void);
/* Fills a record from row `row` of the table in force: the message (the
   row's own when null) behind the prefix, the native error (500 + row
   when 0); returns the row's code. */
SQLRETURN copy_error(ErrorRecord *record, int row, const char *message, SQLINTEGER native,
                     const char *prefix);
/* Whether the SQLSTATE is one that ODBC 3 defines rather than ISO 9075
   (the class and subclass origin of a record). */
bool is_odbc3_subclass(const char *state);
/* The record reader behind SQLGetDiagRecImpl, text as the field reader
   gives it. */
SQLRETURN NorvikGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                           char **state, SQLINTEGER *native, char **message);

#endif /* NV_DRIVER_DIAG_H */
