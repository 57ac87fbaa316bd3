/*
  driver.h - the workers that the exported ODBC functions call.

  An exported function never calls another exported one: the driver
  manager wraps the handles it gives an application, so an export called
  from inside the driver would receive the driver's own handle where the
  driver manager expects its wrapper, and the driver manager's bookkeeping
  would be skipped.  Shared work lives in these workers instead.

  Workers return ODBC codes (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
  SQL_ERROR, SQL_INVALID_HANDLE, SQL_NO_DATA) and take handles that the
  entry layer has already checked.
*/
#ifndef NV_DRIVER_DRIVER_H
#define NV_DRIVER_DRIVER_H

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/handle.h"
#include "driver/statement_reader.h"

/* ------------------------------------------------------------------------
   Process state and start-up (handle.cc)
   ------------------------------------------------------------------------ */

/* Live environments, under nvodbc_init_lock: the step from 0 to 1 starts
   the driver, the step from 1 to 0 ends it. */
extern unsigned int nvodbc_inited;
extern std::mutex nvodbc_init_lock;
extern pthread_once_t nvodbc_thread_key_inited;
/* Per thread: an nv_malloc'd uint64_t counting the connections allocated
   on that thread. */
extern pthread_key_t nvodbc_thread_counter_key;
/* Set while the driver is started; owned copies. */
extern char *default_locale;
extern char *decimal_point;
extern uint32_t decimal_point_length;
extern char *thousands_sep;
extern uint32_t thousands_sep_length;
extern const charset_info *utf8_charset_info;
/* Which form the process-wide SQLSTATE table and type numbers show:
   true for ODBC 2.  Readers load it once per use through
   nvodbc_error_table() and nvodbc_type_numbers(). */
extern std::atomic<bool> nvodbc_ov2_inited;

void nvodbc_thread_key_create(void);
void nvodbc_init(void);
void nvodbc_end(void);
/* Selects the ODBC 2 form for version 2, the ODBC 3 form for any other. */
void nvodbc_ov_init(SQLINTEGER odbc_version);

/* The form of the call running on this thread: while an entry point runs
   on a handle, the version of that handle's environment decides, so that
   an ODBC 2 environment and an ODBC 3 one in the same process each get
   their own SQLSTATEs and date and time type numbers.  Outside a call
   (driver code run directly) the process-wide form applies. */
bool nvodbc_odbc2_in_force(void);
class NvodbcFormScope {
 public:
  NvodbcFormScope(SQLSMALLINT type, const void *handle);
  ~NvodbcFormScope();
  NvodbcFormScope(const NvodbcFormScope &) = delete;
  NvodbcFormScope &operator=(const NvodbcFormScope &) = delete;

 private:
  int8_t saved_;
};

/* Decimal texts of the SQL type and attribute numbers that the type
   information and catalog rows point to.  There is one set per ODBC form;
   the sets differ only in the date, time and timestamp numbers. */
struct TypeNumberTexts {
  char sql_searchable[6], sql_unsearchable[6], sql_nullable[6], sql_no_nulls[6],
      sql_bit[6], sql_tinyint[6], sql_smallint[6], sql_integer[6], sql_bigint[6],
      sql_decimal[6], sql_numeric[6], sql_real[6], sql_float[6], sql_double[6],
      sql_char[6], sql_varchar[6], sql_longvarchar[6], sql_longvarbinary[6],
      sql_varbinary[6], sql_binary[6], sql_datetime[6], sql_timestamp[6],
      sql_date[6], sql_time[6];
};
/* Fills both sets; the texts never change afterwards. */
void init_getfunctions(void);
/* The set in force.  A caller that builds rows takes the reference once,
   so that every cell of its rows comes from one form. */
const TypeNumberTexts &nvodbc_type_numbers(void);
/* The set of one form. */
const TypeNumberTexts &nvodbc_type_numbers_for(bool odbc2);

/* ------------------------------------------------------------------------
   Handles (handle.cc)
   ------------------------------------------------------------------------ */

/* Holds a connection's lock for a scope, unless the calling thread holds
   it already (then the outer holder releases it). */
class LockUnlessHeld {
 public:
  explicit LockUnlessHeld(DbcMutex &mutex) : mutex_(mutex), taken_(!mutex.held_by_caller()) {
    if (taken_) mutex_.lock();
  }
  ~LockUnlessHeld() {
    if (taken_) mutex_.unlock();
  }
  LockUnlessHeld(const LockUnlessHeld &) = delete;
  LockUnlessHeld &operator=(const LockUnlessHeld &) = delete;

 private:
  DbcMutex &mutex_;
  bool taken_;
};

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
constexpr SQLUSMALLINT FREE_STMT_CANCEL_CLOSE = 1002; /* SQL_CLOSE that keeps the cancel mark */

/* DescRec::row.current_length of a value whose row gives no lengths (a
   row the driver made): its text is measured. */
constexpr uint64_t NVODBC_LENGTH_UNKNOWN = ~uint64_t{0};
/* Resets or releases a statement; a non-zero drain reads and discards the
   connection's pending further results.  An unknown option records
   "HY092" and changes nothing. */
SQLRETURN nv_SQLFreeStmtExtended(Stmt *stmt, SQLUSMALLINT option, int drain);
SQLRETURN nv_SQLFreeStmt(Stmt *stmt, SQLUSMALLINT option);

/* The connection a handle's diagnostics and text conversions belong to:
   the connection itself, a statement's, a descriptor's (its statement's
   for an implicit one); null for an environment. */
Dbc *nvodbc_handle_dbc(SQLSMALLINT type, void *handle);
/* Ends the calling thread's connection count and the client library's
   state for it.  Threads of the driver's own that allocate connections
   call it as they end: the connections may live on, and are freed later
   on another thread. */
void nvodbc_thread_end(void);

/* ------------------------------------------------------------------------
   Connecting and disconnecting (connect.cc)
   ------------------------------------------------------------------------ */

/* The client capability flags a connect asks for. */
uint64_t get_client_flags(const DataSource *ds);
/* Configures the embedded client handle from the data source, connects
   to its one server and prepares the session.  From the point the session
   is prepared (character sets and session variables in force) the
   connection owns the data source, also when a later step fails; a
   record of an earlier failed attempt that the connection still held is
   freed then. */
SQLRETURN nvodbc_do_connect(Dbc *dbc, DataSource *ds);
/* The connection's character sets from CHARSET (null or empty: utf8). */
SQLRETURN nvodbc_set_initial_character_set(Dbc *dbc, const char *name);
/* The workers of SQLConnect and SQLDriverConnect in their wide form
   (lengths in characters, SQL_NTS allowed).  NorvikDriverConnect also
   returns SQL_NO_DATA when the user cancelled the prompt. */
SQLRETURN NorvikConnect(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                        const SQLWCHAR *uid, SQLSMALLINT uid_length, const SQLWCHAR *pwd,
                        SQLSMALLINT pwd_length);
SQLRETURN NorvikDriverConnect(Dbc *dbc, SQLHWND window, const SQLWCHAR *in,
                              SQLSMALLINT in_length, SQLWCHAR *out, SQLSMALLINT out_max,
                              SQLSMALLINT *out_length, SQLUSMALLINT completion);
/* The data source of NorvikConnect's arguments (DSN, UID and PWD with
   their lengths), completed from the ODBC system information: SQL_SUCCESS
   with *out set, else the connection's record says why. */
SQLRETURN nvodbc_connect_arguments(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                                   const SQLWCHAR *uid, SQLSMALLINT uid_length,
                                   const SQLWCHAR *pwd, SQLSMALLINT pwd_length,
                                   DataSourcePtr *out);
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
/* Drops the statements, closes the client connection and the query log
   and frees the data source. */
SQLRETURN NorvikDisconnect(Dbc *dbc);
/* SQLDisconnect: also releases the cluster health-check user that this
   connection holds; a connection that never connected is left alone. */
SQLRETURN nvodbc_disconnect(Dbc *dbc);

/* The entry of the setup library that asks the user for connection
   settings: window, the data source as an attribute string, completion
   mode, output buffer, its length and the output length cell, all in
   characters.  False when the user cancelled. */
typedef int (*nvodbc_driver_prompt)(SQLHWND window, SQLWCHAR *in, SQLUSMALLINT completion,
                                    SQLWCHAR *out, SQLSMALLINT out_max,
                                    SQLSMALLINT *out_length);

/* ------------------------------------------------------------------------
   Query log (debug.cc)
   ------------------------------------------------------------------------ */

enum nvodbc_log_level : int { NVLOG_ERROR = 0, NVLOG_WARN = 1, NVLOG_INFO = 2 };
extern const char *const SLogLevelStr[3];
/* Opens the process's query log in /tmp for appending and writes its
   header; null when it cannot be opened, or when the file there is not a
   private regular file of this user. */
FILE *init_query_log(void);
/* One line at a level: nothing without a log or above the data source's
   LOG_LEVEL.  Under the connection's log_lock. */
void query_print(Dbc *dbc, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void end_query_log(FILE *log);

/* The debug log: entries appended to a file the caller names, each behind
   a header with the writing thread and the time ("threadId:%lu, " and the
   ctime text, which ends in a line feed); nothing follows the text.  One
   process-wide lock (llock) covers the opening, writing and closing of an
   entry, so entries of different threads never interleave.  debug_init
   runs before the first entry, debug_free after the last (the connection
   pool's registry does both).  A file that cannot be opened drops the
   entry. */
void debug_init(void);
void debug_free(void);
/* A null text writes the header alone. */
void dlog(const char *path, const char *text);
void dlogs(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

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

/* A connection counts as connected while its client handle has a
   transport. */
inline bool nvodbc_is_connected(const Dbc *dbc) { return dbc->handle.net.vio != nullptr; }

SQLRETURN NorvikSetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN NorvikGetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value);

/* SQLSetConnectAttr: the value itself, or for SQL_ATTR_CURRENT_CATALOG a
   text in the connection character set with its length in bytes
   (SQL_NTS: up to its NUL; a null text is an empty name).  Statement
   attributes set on a connection become the defaults of its new
   statements. */
SQLRETURN NorvikSetConnectAttr(Dbc *dbc, SQLINTEGER attribute, SQLPOINTER value,
                               SQLINTEGER length);
/* SQLGetConnectAttr: a number is written into value as 32 bits (a null
   value is replaced by a scratch cell) and *text stays null; the current
   catalog is handed out in *text, in the connection character set, for
   the entry point to convert and copy. */
SQLRETURN NorvikGetConnectAttr(Dbc *dbc, SQLINTEGER attribute, const char **text,
                               SQLPOINTER value);
/* The statement options that both a connection (its defaults, type
   SQL_HANDLE_DBC) and a statement (SQL_HANDLE_STMT) take; refusals and
   the "01S02" of a changed value are recorded on that handle.  The cursor
   type follows the data source of the connection (before a connect its
   options count as unset). */
SQLRETURN set_constmt_attr(SQLSMALLINT type, SQLHANDLE handle, StmtOptions *options,
                           SQLINTEGER attribute, SQLPOINTER value);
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

/* Value-type codes of the descriptor getter and setter: ODBC's
   SQL_IS_POINTER (-4), SQL_IS_UINTEGER (-5), SQL_IS_INTEGER (-6),
   SQL_IS_USMALLINT (-7), SQL_IS_SMALLINT (-8), and the driver's own two
   for 64-bit lengths.  Any other code names no width: a numeric field is
   then read or written in its own width (SQL_DESC_COUNT as the 16-bit
   value ODBC defines), a pointer field refuses it. */
constexpr SQLINTEGER NVODBC_IS_ULEN = -9;
constexpr SQLINTEGER NVODBC_IS_LEN = -10;

/* The descriptor field table: one entry per field identifier.  Where the
   field lives (header or record, at an offset into Desc or DescRec), its
   value type, and its permission bits: the low nibble for row descriptors
   and every header field, the high nibble for the record fields of
   parameter descriptors; within a nibble 1 read and 2 write an
   implementation descriptor, 4 read and 8 write an application one. */
enum class DescLocation : uint8_t { header, record };
enum class DescValue : uint8_t { s16, u16, s32, u32, s64, u64, pointer };

constexpr uint8_t DESC_PERM_IMP_READ = 0x1;
constexpr uint8_t DESC_PERM_IMP_WRITE = 0x2;
constexpr uint8_t DESC_PERM_APP_READ = 0x4;
constexpr uint8_t DESC_PERM_APP_WRITE = 0x8;
constexpr unsigned DESC_PERM_PARAM_SHIFT = 4;

struct DescField {
  SQLSMALLINT id;
  DescLocation location;
  uint16_t offset;
  DescValue value;
  uint8_t perms;
  /* The width a caller exchanges when its value-type code names none;
     the stored one unless ODBC defines another. */
  DescValue exchanged;
};

/* The entry of a field identifier; null for an unknown one. */
const DescField *getfield(SQLSMALLINT id);

/* A zeroed descriptor with no records and array size 1; null when memory
   runs out. */
Desc *desc_alloc(Stmt *stmt, SQLSMALLINT alloc_type, int32_t app_kind, int32_t ref_kind);
void desc_free(Desc *desc);
/* Frees the data-at-execution values the records own. */
void desc_free_paramdata(Desc *desc);
/* The record at the 0-based index, or null.  With extend, the records
   from count up to the index are (re)made with the defaults of the
   descriptor's kind and count follows; null then only when memory runs
   out.  Without it, an index at or beyond count gives null.  A record
   pointer stays valid until the descriptor's records grow again. */
DescRec *desc_get_rec(Desc *desc, int index, bool extend);
/* Reset a record to the defaults of its kind (nothing it owned is freed
   here). */
void desc_rec_init_apd(DescRec *rec);
void desc_rec_init_ipd(DescRec *rec);
void desc_rec_init_ard(DescRec *rec);
void desc_rec_init_ird(DescRec *rec);
/* Index of the first record whose length (at octet_length_ptr, row 0,
   bind offset applied) asks for data at execution; -1 when none. */
int desc_find_dae_rec(Desc *desc);
/* The same in array row `row` (the bind type's stride applied). */
int desc_find_dae_rec(Desc *desc, SQLULEN row);
/* Puts the statement at the front of an explicit descriptor's user list
   (false when memory runs out), or takes it off the list (nothing for an
   implicit descriptor).  Under the descriptor's connection's lock. */
bool desc_add_stmt(Desc *desc, Stmt *stmt);
void desc_remove_stmt(Desc *desc, Stmt *stmt);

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
/* The same for the statement code: any result other than SQL_SUCCESS
   copies the descriptor's record into the statement's. */
SQLRETURN stmt_SQLGetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type);
SQLRETURN stmt_SQLSetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type);
SQLRETURN stmt_SQLCopyDesc(Stmt *stmt, Desc *source, Desc *target);
/* A header field read for a statement attribute: as the getter, but an
   IRD answers also before its statement is prepared (the attributes it
   keeps belong to the statement at any time). */
SQLRETURN stmt_get_desc_header(Stmt *stmt, Desc *desc, SQLSMALLINT field, SQLPOINTER value,
                               SQLINTEGER value_type);

/* ------------------------------------------------------------------------
   Statement text routines and preparation (prepare.cc)
   ------------------------------------------------------------------------ */

/* A new NUL-terminated copy of `length` bytes of the text (SQL_NTS: up to
   its NUL); a null text gives an empty string.  Null when memory runs
   out. */
char *dupp_str(const char *text, SQLINTEGER length);
/* A NUL-terminated form of a text given with a length, without copying
   where none is needed: "" for a null text, the text itself for SQL_NTS,
   else the first `length` bytes copied into the buffer and terminated.
   Null when they do not fit into buffer_size bytes with the NUL (or the
   length is negative and not SQL_NTS): nothing is cut or written past the
   buffer. */
const char *fix_str(char *buffer, size_t buffer_size, const char *text, SQLINTEGER length);
/* Both sides through toupper, at most `count` characters (a NUL ends the
   comparison); the difference of the first unequal pair, else 0. */
int nvodbc_casecmp(const char *a, const char *b, size_t count);
int nvodbc_strcasecmp(const char *a, const char *b);
/* Whether the first word of the text, after white space and comments,
   begins with the keyword (in any case); what follows the keyword is not
   examined. */
bool is_select_statement(const char *text);
bool is_insert_statment(const char *text);
bool is_load_statment(const char *text);
bool is_call_statement(const char *text);
/* Copies a text into driver-built SQL by the character set and escape
   mode of the connection (the escaping of charsets/escape.cc).  Without
   `identifier`, the body of a string literal that LIKE reads as the text
   itself; with it the body of a backquoted name.  `to_size` bounds the
   output with its NUL (0 promises 4 * length + 1 bytes).  The length
   written, or -1 when the output was cut or the text is not well formed
   in the connection's character set (the output is NUL-terminated). */
SQLLEN nvodbc_escape_string(NorvikHandle *handle, char *to, size_t to_size, const char *from,
                            size_t length, bool identifier);
/* Appends `name` in backquotes with each backquote inside it doubled,
   multibyte characters of `cs` (null: bytes) kept whole; 1 when memory
   runs out, 2 when the name is not well formed in the set, else 0. */
int dynstr_append_quoted_name(dynamic_string *str, const char *name,
                              const charset_info *cs = nullptr);
/* Copies a text into a caller's buffer of `target_size` bytes and reports
   the text's full length: SQL_NTS copies it whole, another negative size
   records "HY090" on the handle; otherwise at most target_size - 1 bytes
   and a NUL.  SQL_SUCCESS_WITH_INFO when the text was cut, else
   SQL_SUCCESS. */
SQLRETURN copy_str_data(SQLSMALLINT handle_type, SQLHANDLE handle, SQLCHAR *target,
                        SQLSMALLINT target_size, SQLSMALLINT *length_out, const char *source);

/* Finds the parameter markers of a statement text [text, end) (the text
   is NUL-terminated at end), read by the rules given, and stores their
   offsets from `text`, as uint64_t, in `positions`.  A question mark is
   a marker outside quoted parts and comments; multibyte characters are
   read whole.  An opening brace that comes first after white space is
   blanked, and so is the last closing brace outside quoted parts and
   comments after it, so that an ODBC escape such as {call p(?)} reaches
   the server without its braces.  False when a position cannot be
   stored. */
bool nvodbc_scan_markers(const TextRules &rules, char *text, char *end, dynamic_array *positions);
/* Finds, in an INSERT text read by the rules given, the first VALUES (or
   VALUE) outside parentheses, quoted parts and comments, and the one
   parenthesised group that follows it: true, with *begin the offset of
   its "(" and *group_end past its ")", when the group is the only one of
   the list and every marker (count offsets, in text order) lies inside
   it; false otherwise (no VALUES list, several groups, a marker
   outside). */
bool nvodbc_values_group(const TextRules &rules, const char *text, const char *end,
                         const uint64_t *markers, uint32_t count, uint64_t *begin,
                         uint64_t *group_end);

/* Prepares a statement: keeps the text (with hand_over, the caller's
   buffer itself, which the statement then frees; otherwise a copy), finds
   its markers, makes an APD and an IPD record for each, and decides
   whether INSERT parameter arrays are collected into one statement.
   Nothing is sent.  NorvikPrepare also forgets a saved positioned
   statement first. */
SQLRETURN NorvikPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over);
SQLRETURN nv_SQLPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over);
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

/* Keeps the server session's select limit equal to a statement's maximum
   rows (0 and all ones: none), sending "set @@sql_select_limit=..." only
   when it changes; while the connection runs a pre-execute for metadata
   the limit is 0.  Dbc::last_select_limit remembers what was sent: all
   ones unknown, 0 DEFAULT, all ones - 1 the pre-execute's 0.  A failure is
   recorded on the connection. */
SQLRETURN set_sql_select_limit(Dbc *dbc, uint64_t limit);
/* After a reconnect: the new session `fresh` starts without a select
   limit, so the remembered one is forgotten and, when there was one, sent
   again on it (and remembered once more).  0, or 1 with the error on
   `fresh`. */
int reapply_select_limit(Dbc *dbc, NorvikHandle *fresh);
/* Sends a statement text and takes its result (the statement keeps it and
   its IRD is filled) or the count of the rows it changed; a length of 0
   means the text's own.  Consumes the text: frees it unless it is the
   statement's stmt_text. */
SQLRETURN do_query(Stmt *stmt, char *text, SQLULEN length);
/* Each maximal run of decimal digits of the text is a number: the first
   three into `numbers`; how many were found. */
unsigned int extract_nums_from_str(const char *text, uint64_t numbers[3]);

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
/* SQLCancel: on an idle connection it closes the cursor; while another
   thread runs a statement on the connection, a second connection asks
   the server to end it. */
SQLRETURN nv_SQLCancel(Stmt *stmt);
/* SQLRowCount: the rows this statement's execution changed, or the rows
   of its result; "HY009" for a null count pointer. */
SQLRETURN nv_SQLRowCount(Stmt *stmt, SQLLEN *count);
/* SQLMoreResults: the next result of a text of several statements;
   SQL_NO_DATA after the last. */
SQLRETURN nv_SQLMoreResults(Stmt *stmt);

/* The output and input-output parameters of a CALL, read back into the
   application's buffers after its last result.  SQL_SUCCESS, a
   conversion's warning, or SQL_ERROR with the client's error recorded on
   the statement; nothing is written anywhere else. */
SQLRETURN save_proc_param(Stmt *stmt);

/* ------------------------------------------------------------------------
   Result retrieval (results.cc)
   ------------------------------------------------------------------------ */

/* The ODBC column attribute of whether a column belongs to the table's
   primary key. */
constexpr SQLUSMALLINT NVODBC_COLUMN_PRIMARY_KEY = 1212;

/* Whether the prepared text's first word (after white space and
   comments, read by the statement reader) is SELECT or SHOW, in any
   case. */
bool isStatementForRead(const Stmt *stmt);
/* Makes the column descriptions of a statement that is only prepared
   known: a SELECT or SHOW runs once with the server's select limit 0 (the
   pre-execute) and the statement becomes pre-executed.  "24000" for a
   statement never prepared; "08S01" when the select limit cannot be put
   back. */
SQLRETURN check_result(Stmt *stmt);
/* Binds every unbound marker as the text 'NULL' for a pre-execute and
   leaves the records unbound again. */
SQLRETURN do_dumnv_parambind(Stmt *stmt);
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
/* The row status of a row's code: SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO
   or SQL_ROW_ERROR. */
SQLUSMALLINT sqlreturn2row_status(SQLRETURN rc);
/* A dynamic cursor's statement run again with the cursor position kept;
   true when the execution failed. */
bool set_dynamic_result(Stmt *stmt);
/* Moves the cursor by the orientation and offset and converts the
   rowset's bound columns: rows read into *rows_fetched, each row's status
   into `status` (both may be null); with update_ird, the IRD's status
   array and rows-processed cell as well.  Results stored, streamed,
   built in memory (row_array) and read in blocks by the scroller are all
   fetched here. */
SQLRETURN nv_SQLExtendedFetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                              SQLULEN *rows_fetched, SQLUSMALLINT *status, bool update_ird);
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
   The prefetch scroller (cursor.cc)
   ------------------------------------------------------------------------ */

/* Words of a statement text in a character set (latin1 when none is
   given), read by the statement reader with backslash escapes: white
   space and comments separate words, a quoted part belongs to the word it
   stands in, and a byte of a multibyte character is never a space.
   nvstr_get_prev_token: the start of the word that ends before *position
   (spaces before the position skipped; the text is read from `start`),
   *position moved to that start; null, with *position at `start`, when
   only spaces are left.  nvstr_get_next_token: the start of the next word
   from *position, *position moved past it; null at the end.
   nvodbc_isspace: the space class of one character. */
bool nvodbc_isspace(const charset_info *cs, const char *pos, const char *end);
const char *nvstr_get_prev_token(const charset_info *cs, const char **position,
                                 const char *start);
const char *nvstr_get_next_token(const charset_info *cs, const char **position,
                                 const char *end);
/* Walking back word by word from `position`, the first word that begins
   with the keyword (in any case, over the keyword's length); null when
   none does. */
const char *find_token(const charset_info *cs, const char *start, const char *position,
                       const char *keyword);
/* Where the LIMIT clause goes: at a final ";" outside quoted parts and
   comments (trailing spaces, comments and NULs looked past), else at the
   end. */
const char *find_position4limit(const charset_info *cs, const char *text, const char *end);
/* The first character that C isspace does not class as space. */
const char *skip_leading_spaces(const char *text);

/* Whether a SELECT can be read in blocks: its prepared text begins with
   SELECT, and the text to send [text, end), read by the connection's
   rules, has at least two words, does not end in FOR UPDATE, LOCK IN
   SHARE MODE or inside a comment or quoted part, has a FROM at or before
   its second-to-last word and no LIMIT there or before. */
bool scrollable(Stmt *stmt, const char *text, const char *end);
/* The rows of a block: FETCH_SIZE rounded up to whole rowsets, held to
   the statement's maximum rows (0: none); 0 without FETCH_SIZE. */
uint32_t calc_prefetch_number(uint32_t size, SQLULEN rowset, SQLULEN cap);
/* The rewritten text for the statement's block size, offset 0 ("HY001"
   when memory runs out). */
SQLRETURN scroller_create(Stmt *stmt, const char *text, size_t length);
/* Writes the next offset into the text and advances it by a block; the
   new next offset. */
uint64_t scroller_move(Stmt *stmt);
/* Sends the text for the block written last and makes its rows the
   statement's result (streamed or stored, as the execution took them).
   SQL_NO_DATA when the maximum rows leave none for the block; SQL_ERROR
   when the server refused it (the client's error is on the connection's
   handle).  Called with the statement's result lock held. */
SQLRETURN scroller_prefetch(Stmt *stmt);
void scroller_reset(Stmt *stmt);
bool scroller_exists(const Stmt *stmt);
/* The offset of the block the result holds (0 without a scroller). */
uint64_t scroller_block_start(const Stmt *stmt);
/* For a forward-only SELECT of a data source with FETCH_SIZE (and
   without MULTI_STATEMENTS): the statement's scroller made for the text,
   and the text to send in its place (*send, *send_length).  False when
   the statement is sent as written.  Called by the execution under the
   connection's lock. */
bool scroller_query(Stmt *stmt, const char *text, size_t length, const char **send,
                    size_t *send_length);

/* ------------------------------------------------------------------------
   Stored-procedure parameters (stmt.cc)
   ------------------------------------------------------------------------ */

/* A row of the table from the type names of parameter declarations to
   SQL types: the SQL type, the server type whose rules give the size, the
   size when the declaration gives none (-1: the longest blobs), and
   whether the type holds binary data rather than text. */
struct SqlTypeMap {
  const char *name;
  unsigned name_length;
  SQLSMALLINT sql_type;
  enum_field_types server_type;
  long size;
  bool binary;
};
constexpr unsigned SQL_TYPE_MAP_SIZE = 32;
extern const SqlTypeMap SQL_TYPE_MAP_values[SQL_TYPE_MAP_SIZE];

/* Splits a NUL-terminated parameter list in place into NUL-separated
   declarations: commas outside quoted parts ('...', "...", `...`, read
   by the rules given; a list holds no comments) and outside parentheses
   end one.  Returns the first declaration (past leading white space);
   *count is 0 for a list that is blank or starts with ")".  The next
   declaration after `token`, or null at `end` (the list's original
   end). */
constexpr TextRules kParameterListRules{nullptr, true, false};
char *proc_param_tokenize(char *list, int *count, const TextRules &rules = kParameterListRules);
char *proc_param_next_token(char *token, char *end);
/* Each reads [text, text + length) and returns the position after what it
   consumed.  The direction keyword (INOUT, OUT, IN, or none for INPUT);
   the name, quoted with " or ` or up to white space, into a zeroed buffer
   of at least length + 1 bytes; the rest as the type text, lower-cased,
   cut at " charset " and without trailing white space, into a buffer of
   at least length + 1 bytes. */
char *proc_get_param_type(char *text, size_t length, SQLSMALLINT *direction);
char *proc_get_param_name(char *text, size_t length, char *name);
char *proc_get_param_dbtype(char *text, size_t length, char *type);
/* The first row whose name begins the type text (any case); the "char"
   row when none does. */
unsigned proc_get_param_sql_type_index(const char *type, size_t length);
const SqlTypeMap *proc_get_param_map_by_index(unsigned index);
/* The size a type text declares, by its row's server type, and its
   decimal digits (SQL_NO_TOTAL when it has none).  The helpers read from
   the "(": the first number (0 when none), the second into *decimals;
   the longest member of an enum, or what a set's members take together
   with their commas. */
long proc_get_param_size(const char *type, size_t length, unsigned index, SQLSMALLINT *digits);
long proc_parse_sizes(const char *text, size_t length, SQLSMALLINT *decimals);
long proc_parse_enum_set(const char *text, size_t length, bool is_enum);
/* The column size and transfer octet length of a parameter of row
   `index`, described as a result column would be (flags: the column
   flags, such as NORVIK_FLAG_UNSIGNED); also written as decimal text into
   buffer (NVODBC_NUMBER_TEXT_SIZE bytes) when one is given. */
SQLLEN proc_get_param_col_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                              unsigned flags, char *buffer);
SQLLEN proc_get_param_octet_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                                unsigned flags, char *buffer);
/* Unlinks a node from its list; the node that followed it, or the node
   itself when it was the last. */
list_node *list_delete_forward(list_node *node);
/* The type name and SQL type that stand for a C type when an output
   parameter is read back. */
SQLSMALLINT get_local_data_type(SQLSMALLINT c_type, const char **name);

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
/* A text ending in WHERE CURRENT OF <name>: the position of its WHERE,
   and in *cursor the connection's statement with a result and that cursor
   name (null, with "34000" recorded, when there is none).  Null when the
   text has no such clause. */
const char *check_if_positioned_cursor_exists(Stmt *stmt, Stmt **cursor);
/* Runs the statement's text (cut at its WHERE CURRENT OF) as a DELETE or
   UPDATE of the cursor's current row. */
SQLRETURN do_nv_pos_cursor(Stmt *stmt, Stmt *cursor);
/* Positioned statements: a text ending in WHERE CURRENT OF runs against
   the named cursor's current row; true (with *rc) when the statement was
   such a one.  The text is kept and put back afterwards, so that the
   statement runs the same way again. */
bool run_positioned_statement(Stmt *stmt, SQLRETURN *rc);
/* A WHERE CURRENT OF statement runs with its saved text in place. */
void restore_saved_text(Stmt *stmt);
/* The SetPos that waited for data at execution, run once every value is
   supplied. */
SQLRETURN complete_setpos_data_at_exec(Stmt *stmt);
/* The SetPos descriptor of an update that asked for values at execution
   holds a set of records per target row: the index of the first record
   of array row `row` (0 for a single row). */
unsigned setpos_record_base(const Stmt *stmt, SQLULEN row);
/* The next record of the SetPos descriptor from `from` whose length cell
   (in its own array row, which goes to *row) asks for data at execution;
   -1 when none does. */
int setpos_next_dae(Stmt *stmt, uint32_t from, SQLULEN *row);

/* ------------------------------------------------------------------------
   Diagnostics (error.cc)
   ------------------------------------------------------------------------ */

/* "[Norvik][ODBC 8.3 Driver]": environments and connections. */
extern const char nvodbc_error_prefix[];

/* The driver's error table in its two forms: row i is error code i. */
extern const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc3_errors;
extern const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc2_errors;
/* The table in the form in force; see nvodbc_ov2_inited. */
const ErrorRow *nvodbc_error_table(void);
/* Switch the table (and with it the type numbers) to the ODBC 2 or the
   ODBC 3 form. */
void nvodbc_sqlstate2_init(void);
void nvodbc_sqlstate3_init(void);

/* Empties a record: no message, not reported. */
void nvodbc_clear_error(ErrorRecord *record);

SQLRETURN copy_error(ErrorRecord *record, int row, const char *message, SQLINTEGER native,
                     const char *prefix);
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
void set_mem_error(NorvikHandle *handle);
SQLRETURN handle_connection_error(Stmt *stmt);
bool is_connection_lost(unsigned int error_number);
void copy_stmt_error(Stmt *dst, const Stmt *src);
/* Writes into `state` (6 bytes) the SQLSTATE of a server or client error
   number, or that of the default row. */
void translate_error(char *state, int default_row, unsigned int error_number);
bool is_odbc3_subclass(const char *state);

/* The readers.  Text comes back as pointers into the record (or into
   constant text); the text rules (text_rules.h) convert and copy it. */
SQLRETURN NorvikGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                           char **state, SQLINTEGER *native, char **message);
SQLRETURN NorvikGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLSMALLINT field, char **text, SQLPOINTER value);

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

/* ------------------------------------------------------------------------
   Names and values in driver-built SQL (sql_escape.cc)
   ------------------------------------------------------------------------ */

/* Whether the server session reads backslash escapes in string literals
   (its status has no NO_BACKSLASH_ESCAPES). */
bool nvodbc_backslash_escapes(const NorvikHandle *handle);
/* Whether a text is well formed in the connection's character set: only
   such a text is escaped into SQL (a name that is not is refused, a value
   goes in hexadecimal). */
bool nvodbc_well_formed(const NorvikHandle *handle, const char *text, size_t length);
/* Appends the text to a dynamic string by the mode (charsets/nv_ctype.h),
   in the connection's character set and escape mode: 0, 1 when memory
   runs out, 2 when a name or pattern is not well formed. */
int nvodbc_dynstr_escaped(dynamic_string *str, const NorvikHandle *handle, const char *text,
                          size_t length, NvEscapeMode mode);

/* A value literal: its introducer ("" for none, else the name with its
   "_") and whether it is written in hexadecimal.  A value whose bytes are
   not well formed in the connection's character set is, so that it reads
   back as itself whichever way the server reads a backslash. */
struct ValueLiteral {
  std::string_view introducer;
  bool hex;
};
ValueLiteral nvodbc_value_literal(const NorvikHandle *handle, std::string_view introducer,
                                  const char *text, size_t length, bool hex);
/* The bytes the literal takes: introducer, quotes or "0x" and the body. */
size_t nvodbc_literal_length(const NorvikHandle *handle, const ValueLiteral &literal,
                             const char *text, size_t length);
/* Writes the literal at `to`, which has room for nvodbc_literal_length
   bytes (no NUL); returns the end.  The text may lie inside that room,
   at its end. */
char *nvodbc_write_literal(const NorvikHandle *handle, char *to, const ValueLiteral &literal,
                           const char *text, size_t length);

#endif /* NV_DRIVER_DRIVER_H */
