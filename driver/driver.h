/*
  driver.h - the workers that the exported ODBC functions call.  What the
  process sets up once (start-up, locale texts, the call's ODBC form, the
  type-number texts) is in process.h.

  An exported function never calls another exported one: the driver
  manager wraps the handles it gives an application, so an export called
  from inside the driver would receive the driver's own handle where the
  driver manager expects its wrapper, and the driver manager's bookkeeping
  would be skipped.  Shared work lives in these workers instead.

  Workers return ODBC codes (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
  SQL_ERROR, SQL_INVALID_HANDLE, SQL_NO_DATA) and take handles that the
  entry layer has already checked.

  Naming key.  Norvik<Function>: the worker that the 8-bit and the wide
  form of an export share, taking and handing out text in the
  connection's character set (NorvikGetInfo).  nv_SQL<Function>: the
  worker of an export that has one form, which the driver's own code
  calls too (nv_SQLExecute).  SQL<Function>Impl and SQL<Function>WImpl:
  the 8-bit and the wide text step between an export and its worker.
  nvodbc_<what>: the driver's own routines of the process or of a
  connection that no one ODBC function owns (nvodbc_init,
  nvodbc_disconnect).  The interface fixes the names it lists, also the
  few Norvik workers of one-form exports (NorvikDisconnect,
  NorvikCopyDesc, the environment attributes, NorvikGetFunctions); a new
  worker takes Norvik or nv_SQL by its export's forms, and a helper that
  is no export's worker a plain lower-case name in its area's header.

  What the units share among themselves is in the header of its area:
  connect.h, attributes.h, diag.h, log.h, desc.h, prepare.h, execute.h,
  results.h, scroller.h, positioned.h, proc_params.h, statement_reader.h,
  sql_escape.h, convert.h, render.h, datetime_text.h, numeric.h,
  text_rules.h, column_types.h, internal_statements.h, sql_text.h and
  catalog.h.
*/
#ifndef NV_DRIVER_DRIVER_H
#define NV_DRIVER_DRIVER_H

#include "driver/handle.h"

/* ------------------------------------------------------------------------
   Handles (handle.cc)
   ------------------------------------------------------------------------ */

SQLRETURN nv_SQLAllocEnv(Env **out);
SQLRETURN nv_SQLFreeEnv(Env *env);
SQLRETURN nv_SQLAllocConnect(Env *env, Dbc **out);
SQLRETURN nv_SQLFreeConnect(Dbc *dbc);
SQLRETURN nv_SQLAllocStmt(Dbc *dbc, Stmt **out);
SQLRETURN nv_SQLAllocDesc(Dbc *dbc, Desc **out);
SQLRETURN nv_SQLFreeDesc(Desc *desc);

/* Options of nv_SQLFreeStmtExtended besides SQL_CLOSE (0), SQL_DROP (1),
   SQL_UNBIND (2) and SQL_RESET_PARAMS (3). */
constexpr SQLUSMALLINT FREE_STMT_CLOSE_RESULT = 1000; /* result only, keep the prepared text */
constexpr SQLUSMALLINT FREE_STMT_RESET = 1001;        /* close and forget the prepared text */

/* Resets or releases a statement; a non-zero drain reads and discards the
   connection's pending further results.  An unknown option records
   "HY092" and changes nothing. */
SQLRETURN nv_SQLFreeStmtExtended(Stmt *stmt, SQLUSMALLINT option, int drain);
SQLRETURN nv_SQLFreeStmt(Stmt *stmt, SQLUSMALLINT option);

/* Ends the calling thread's connection count and the client library's
   state for it.  Threads of the driver's own that allocate connections
   call it as they end: the connections may live on, and are freed later
   on another thread. */
void nvodbc_thread_end(void);

/* ------------------------------------------------------------------------
   Connecting and disconnecting (connect.cc)
   ------------------------------------------------------------------------ */

/* The workers of SQLConnect and SQLDriverConnect in their wide form
   (lengths in characters, SQL_NTS allowed).  NorvikDriverConnect also
   returns SQL_NO_DATA when the user cancelled the prompt. */
SQLRETURN NorvikConnect(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                        const SQLWCHAR *uid, SQLSMALLINT uid_length, const SQLWCHAR *pwd,
                        SQLSMALLINT pwd_length);
SQLRETURN NorvikDriverConnect(Dbc *dbc, SQLHWND window, const SQLWCHAR *in,
                              SQLSMALLINT in_length, SQLWCHAR *out, SQLSMALLINT out_max,
                              SQLSMALLINT *out_length, SQLUSMALLINT completion);

/* The 8-bit forms: text in and out is UTF-8, output lengths count bytes. */
SQLRETURN SQLConnectImpl(Dbc *dbc, const SQLCHAR *dsn, SQLSMALLINT dsn_length,
                         const SQLCHAR *uid, SQLSMALLINT uid_length, const SQLCHAR *pwd,
                         SQLSMALLINT pwd_length);
SQLRETURN SQLDriverConnectImpl(Dbc *dbc, SQLHWND window, const SQLCHAR *in,
                               SQLSMALLINT in_length, SQLCHAR *out, SQLSMALLINT out_max,
                               SQLSMALLINT *out_length, SQLUSMALLINT completion);
/* Marks the connection as opened through the wide or the 8-bit interface,
   unless it is open already. */
void nvodbc_set_unicode(Dbc *dbc, bool wide);

/* SQLDisconnect: also releases the cluster health-check user that this
   connection holds; a connection that never connected is left alone. */
SQLRETURN nvodbc_disconnect(Dbc *dbc);


/* ------------------------------------------------------------------------
   Driver and type information (info.cc)
   ------------------------------------------------------------------------ */

/* The ODBC functions the driver answers SQLGetFunctions with (one listed
   twice). */
constexpr size_t NVODBC3_FUNCTION_COUNT = 76;
extern const SQLUSMALLINT nvodbc3_functions[NVODBC3_FUNCTION_COUNT];
/* SQLGetFunctions: the ODBC 3 bitmap (SQL_API_ODBC3_ALL_FUNCTIONS), the
   ODBC 2 array (SQL_API_ALL_FUNCTIONS) or one flag. */
SQLRETURN NorvikGetFunctions(SQLUSMALLINT function, SQLUSMALLINT *supported);
/* SQLGetInfo: a text answer is handed out in *text (in the connection
   character set, never null; the entry point converts and copies it); a
   number is written into value, 16 bits with *length 2 or 32 bits with
   *length 4, and *text is null.  A null value or length is replaced by a
   scratch cell.  An unknown type records "HYC00" on the connection. */
SQLRETURN NorvikGetInfo(Dbc *dbc, SQLUSMALLINT type, const char **text, SQLPOINTER value,
                        SQLSMALLINT *length);
/* SQLGetTypeInfo: resets the statement and gives it the type-information
   rows of the SQL type (SQL_ALL_TYPES: every row) as a result built in
   memory, its columns in the IRD. */
SQLRETURN NorvikGetTypeInfo(Stmt *stmt, SQLSMALLINT type);

/* ------------------------------------------------------------------------
   Attributes (options.cc)
   ------------------------------------------------------------------------ */

SQLRETURN NorvikSetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN NorvikGetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value);

/* SQLSetStmtAttr and SQLGetStmtAttr.  Attributes kept in a descriptor go
   through the descriptor field table; every number is read back as a
   full SQLULEN, a descriptor handle as a pointer with *length 8.  Setting
   the application row or parameter descriptor attaches an explicit
   descriptor to the statement (the statement joins its user list) or
   returns the statement to its implicit one. */
SQLRETURN NorvikSetStmtAttr(Stmt *stmt, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER length);
/* The driver's own statement attributes, read-only: the first and the
   third number of the information text of the statement's last LOAD
   statement. */
constexpr SQLINTEGER NVODBC_ATTR_LOAD_TASK = -415;
constexpr SQLINTEGER NVODBC_ATTR_LOAD_SKIPPED = -416;
SQLRETURN NorvikGetStmtAttr(Stmt *stmt, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER buffer_length, SQLINTEGER *length);

/* The connection attribute functions after the handle check, 8-bit and
   wide: the current catalog's text converted between the caller and the
   connection character set (a wide length counts bytes, as ODBC defines
   it for attribute values), every other attribute passed on as it is. */
SQLRETURN SQLGetConnectAttrImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER buffer_length, SQLINTEGER *length);
SQLRETURN SQLGetConnectAttrWImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length, SQLINTEGER *length);
SQLRETURN SQLSetConnectAttrImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length);
SQLRETURN SQLSetConnectAttrWImpl(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length);

/* ------------------------------------------------------------------------
   Transactions (transact.cc)
   ------------------------------------------------------------------------ */

/* Commits (SQL_COMMIT) or rolls back (SQL_ROLLBACK) the connection's
   transaction: "COMMIT" or "ROLLBACK" sent under the connection's lock
   after the alive check.  Nothing is sent for a null connection or a data
   source with NO_TRANSACTIONS; a rollback on a server without
   transactions is refused ("HYC00"), a commit is sent all the same. */
SQLRETURN nv_transact(Dbc *dbc, SQLSMALLINT completion);
/* SQLEndTran: on a connection, nv_transact; on an environment, every
   connected connection of it in turn, all of them even when one fails,
   and then SQL_ERROR with the first failure's message on the environment.
   Another handle type records "HY092" on the handle, by its own kind. */
SQLRETURN end_transaction(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);

/* ------------------------------------------------------------------------
   Descriptors (desc.cc)
   ------------------------------------------------------------------------ */

/* SQLGetDescField and SQLSetDescField: record number (1-based for record
   fields), field identifier, value (a buffer for the getter, the value
   itself or a pointer to it for the setter) and value-type code.  Both
   clear the descriptor's record first and report on it. */
SQLRETURN NorvikGetDescField(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLINTEGER value_type);
SQLRETURN NorvikSetDescField(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLINTEGER value_type);
/* True for the fields whose value is a text (names, labels, type names,
   literal quotes): SQLGetDescField copies them into the caller's
   buffer. */
bool desc_field_is_text(SQLSMALLINT field);
/* SQLGetDescRec over the getter: the record's name (a text of the
   record, "" where the descriptor has none), type, subtype, octet length,
   precision, scale and nullability; a field the descriptor's kind does not
   have answers 0.  Each output may be null.  SQL_NO_DATA past the last
   record. */
SQLRETURN NorvikGetDescRec(Desc *desc, SQLSMALLINT record, const char **name, SQLSMALLINT *type,
                           SQLSMALLINT *subtype, SQLLEN *length, SQLSMALLINT *precision,
                           SQLSMALLINT *scale, SQLSMALLINT *nullable);
/* SQLSetDescRec over the setter: type, then the subtype of a datetime or
   interval type, octet length, precision and scale, then (application
   descriptors) the data, length and indicator pointers. */
SQLRETURN NorvikSetDescRec(Desc *desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype,
                           SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale,
                           SQLPOINTER data, SQLLEN *length_ptr, SQLLEN *indicator_ptr);
/* SQLCopyDesc: the target's records and header become copies of the
   source's; kinds, allocation type and owners stay. */
SQLRETURN NorvikCopyDesc(Desc *source, Desc *target);

/* ------------------------------------------------------------------------
   Statement text routines and preparation (prepare.cc)
   ------------------------------------------------------------------------ */

/* SQLPrepare and SQLPrepareW after the handle check: the text converted
   to the connection's character set ("22018" when characters cannot be
   converted) and handed to NorvikPrepare. */
SQLRETURN SQLPrepareImpl(Stmt *stmt, SQLCHAR *text, SQLINTEGER length);
SQLRETURN SQLPrepareWImpl(Stmt *stmt, SQLWCHAR *text, SQLINTEGER length);

/* SQLBindParameter: fills the APD and IPD records of the parameter
   through the descriptor setter.  Values are read at execution. */
SQLRETURN nv_SQLBindParameter(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT io_type,
                              SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                              SQLSMALLINT decimal_digits, SQLPOINTER value,
                              SQLLEN buffer_length, SQLLEN *length_ptr);
SQLRETURN nv_SQLNumParams(Stmt *stmt, SQLSMALLINT *count);
/* SQLDescribeParam: every marker reads as VARCHAR; a number that names
   no marker of the statement is "07009". */
SQLRETURN nv_SQLDescribeParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT *type, SQLULEN *size,
                              SQLSMALLINT *nullable);
SQLRETURN nv_SQLParamOptions(Stmt *stmt, SQLULEN rows, SQLULEN *rows_processed);
SQLRETURN nv_SQLSetScrollOptions(Stmt *stmt, SQLUSMALLINT rowset_size);

/* ------------------------------------------------------------------------
   Execution (execute.cc)
   ------------------------------------------------------------------------ */

/* SQLExecute: every row of the parameter array rendered and sent (a
   SELECT's rows as one statement joined by UNION ALL, an INSERT's rows
   collected into one VALUES list where the statement was prepared for
   it), with the rows processed and each row's status in the IPD.
   SQL_NEED_DATA when a parameter is supplied at execution. */
SQLRETURN nv_SQLExecute(Stmt *stmt);
/* SQLParamData and SQLPutData: the next parameter whose value the
   application supplies, and a piece of it; the last SQLParamData runs the
   statement. */
SQLRETURN nv_SQLParamData(Stmt *stmt, SQLPOINTER *value);
SQLRETURN nv_SQLPutData(Stmt *stmt, SQLPOINTER data, SQLLEN length);
/* SQLCancel, on any thread: marks the statement cancelled, and while the
   statement's own call runs a request on the connection, a second
   connection asks the server to end it.  It never closes anything the
   statement's thread may be using, nor waits for the connection.  Its
   failure is its own: a record apart from the statement's, which the
   calling thread reads (set_cancel_error, diag.h). */
SQLRETURN nv_SQLCancel(Stmt *stmt);
/* SQLRowCount: the rows this statement's execution changed, or the rows
   of its result; "HY009" for a null count pointer. */
SQLRETURN nv_SQLRowCount(Stmt *stmt, SQLLEN *count);
/* SQLMoreResults: the next result of a text of several statements;
   SQL_NO_DATA after the last. */
SQLRETURN nv_SQLMoreResults(Stmt *stmt);

/* ------------------------------------------------------------------------
   Result retrieval (results.cc)
   ------------------------------------------------------------------------ */

/* The ODBC column attribute of whether a column belongs to the table's
   primary key. */
constexpr SQLUSMALLINT NVODBC_COLUMN_PRIMARY_KEY = 1212;

SQLRETURN nv_SQLNumResultCols(Stmt *stmt, SQLSMALLINT *count);
/* The IRD's description of a column.  *name is the IRD's text
   (*name_allocated 0), or with FULL_COLUMN_NAMES a new "table.column"
   the caller frees (*name_allocated 1; -1 and no name when memory ran
   out). */
SQLRETURN NorvikDescribeCol(Stmt *stmt, SQLUSMALLINT column, char **name, int *name_allocated,
                            SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *digits,
                            SQLSMALLINT *nullable);
/* A column attribute: a text answer in *text (the IRD's, in the
   connection character set; null for a numeric answer), a numeric one in
   *number (which may be null). */
SQLRETURN NorvikColAttribute(Stmt *stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                             const char **text, SQLLEN *number);
/* SQLBindCol: binds the column's ARD record, or unbinds it when both the
   data and the length pointer are null. */
SQLRETURN nv_SQLBindCol(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                        SQLLEN buffer_length, SQLLEN *length);

SQLRETURN nv_SQLFetch(Stmt *stmt);
SQLRETURN nv_SQLFetchScroll(Stmt *stmt, SQLSMALLINT orientation, SQLLEN offset);
/* SQLExtendedFetch: its status array kept for SQLSetPos. */
SQLRETURN nvodbc_extended_fetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                SQLULEN *count, SQLUSMALLINT *status);
/* SQLGetData: one column of the current row, continuing where the last
   call on the same column stopped. */
SQLRETURN nv_SQLGetData(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                        SQLLEN buffer_length, SQLLEN *length);

/* ------------------------------------------------------------------------
   Cursor names and positioned operations (cursor.cc)
   ------------------------------------------------------------------------ */

/* SQLSetCursorName: "HY009" for a null name or a negative length other
   than SQL_NTS; "34000" for an empty name, one above 18 bytes, or one
   that begins as the generated names do ("SQLCUR", "SQL_CUR", in any
   case). */
SQLRETURN NorvikSetCursorName(Stmt *stmt, const SQLCHAR *name, SQLINTEGER length);
/* The statement's cursor name; without one, "SQL_CUR" and the
   connection's cursor counter, which then grows.  Null when memory runs
   out. */
const char *NorvikGetCursorName(Stmt *stmt);
/* SQLSetPos (and SQLBulkOperations' SQL_ADD with row 0): positions on,
   refreshes, updates or deletes rows of the rowset, or inserts the bound
   rows, through statements built from the result's columns and the ARD's
   buffers. */
SQLRETURN nv_SQLSetPos(Stmt *stmt, SQLULEN row_number, SQLUSMALLINT operation,
                       SQLUSMALLINT lock);

/* ------------------------------------------------------------------------
   Diagnostics (error.cc)
   ------------------------------------------------------------------------ */

/* SQLGetDiagRec and SQLError in their two forms, after the handle check. */
SQLRETURN SQLGetDiagRecImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                            SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                            SQLSMALLINT buffer_length, SQLSMALLINT *text_length);
SQLRETURN SQLGetDiagRecWImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *message,
                             SQLSMALLINT buffer_length, SQLSMALLINT *text_length);
/* SQLError's choice: the statement when one is given, else the
   connection, else the environment; false when none is given.  Then the
   record number to ask for: 1 the first time a record is asked for this
   way, 2 (which answers SQL_NO_DATA) once it was handed out. */
bool nvodbc_error_handle(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLSMALLINT *type,
                         SQLHANDLE *handle);
SQLSMALLINT nvodbc_error_record(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN SQLGetDiagFieldImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                              SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT buffer_length,
                              SQLSMALLINT *text_length);
SQLRETURN SQLGetDiagFieldWImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                               SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT buffer_length,
                               SQLSMALLINT *text_length);


#endif /* NV_DRIVER_DRIVER_H */
