/*
  error.cc - diagnostics: the driver's error table in its ODBC 3 and ODBC 2
  forms, the setters that fill a handle's diagnostic records, the mapping
  of server and client error numbers to SQLSTATEs, and the readers behind
  SQLGetDiagRec, SQLGetDiagField and SQLError.

  The two forms of the table are constant.  Which one is in force is one
  atomic flag (nvodbc_ov2_inited), switched by each connection
  allocation; a setter reads the flag once, so every record takes one
  whole form even while another thread switches it.  A handle's records
  are written whole under its record lock, and the readers hold that lock
  while a record is copied out, so that a record written on one thread (a
  connection's, by any of its statements) is never read half written on
  another.  A driver's error is one record, which replaces any the handle
  held; only the warnings the server gives for a statement make more (the
  further ones in an array the handle keeps).  The character conversion
  and copying of what the readers hand out are the text rules'
  (text_rules.cc).
*/
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/process.h"
#include "driver/text_rules.h"

const char nvodbc_error_prefix[] = "[Norvik][ODBC 8.3 Driver]";

namespace {

struct RowText {
  const char *state;  /* ODBC 3 form */
  const char *state2; /* ODBC 2 form, null when the same */
  const char *message;
};

constexpr RowText kRows[NVODBC_ERROR_ROWS] = {
    {"01000", nullptr, "General warning"},
    {"01004", nullptr, "String data, right truncated"},
    {"01S02", nullptr, "Option value changed"},
    {"01S03", nullptr, "No rows updated/deleted"},
    {"01S04", nullptr, "More than one row updated/deleted"},
    {"01S06", nullptr, "Attempt to fetch before the result set returned the first rowset"},
    {"07001", nullptr, "SQLBindParameter not used for all parameters"},
    {"07005", "24000", "Prepared statement not a cursor-specification"},
    {"07006", nullptr, "Restricted data type attribute violation"},
    {"07009", nullptr, "Invalid descriptor index"},
    {"08002", nullptr, "Connection name in use"},
    {"08003", nullptr, "Connection does not exist"},
    {"24000", nullptr, "Invalid cursor state"},
    {"25000", nullptr, "Invalid transaction state"},
    {"25S01", nullptr, "Transaction state unknown"},
    {"34000", nullptr, "Invalid cursor name"},
    {"HYT00", nullptr, "Timeout expired"},
    {"HY000", "S1000", "General driver defined error"},
    {"HY001", "S1001", "Memory allocation error"},
    {"HY002", "S1002", "Invalid column number"},
    {"HY003", "S1003", "Invalid application buffer type"},
    {"HY004", "S1004", "Invalid SQL data type"},
    {"HY007", "S1007", "Associated statement is not prepared"},
    {"HY009", "S1009", "Invalid use of null pointer"},
    {"HY010", "S1010", "Function sequence error"},
    {"HY011", "S1011", "Attribute can not be set now"},
    {"HY012", "S1012", "Invalid transaction operation code"},
    {"HY013", "S1013", "Memory management error"},
    {"HY015", "S1015", "No cursor name available"},
    {"HY016", "S1016", "Cannot modify an implementation row descriptor"},
    {"HY017", "S1017", "Invalid use of an automatically allocated descriptor handle"},
    {"HY024", "S1024", "Invalid attribute value"},
    {"HY090", "S1090", "Invalid string or buffer length"},
    {"HY091", "S1091", "Invalid descriptor field identifier"},
    {"HY092", "S1092", "Invalid attribute/option identifier"},
    {"HY093", "S1093", "Invalid parameter number"},
    {"HY095", "S1095", "Function type out of range"},
    {"HY106", "S1106", "Fetch type out of range"},
    {"HY107", "S1107", "Row value out of range"},
    {"HY109", "S1109", "Invalid cursor position"},
    {"HYC00", "S1C00", "Optional feature not implemented"},
    {"21S01", nullptr, "Column count does not match value count"},
    {"23000", nullptr, "Integrity constraint violation"},
    {"42000", "37000", "Syntax error or access violation"},
    {"42S01", "S0001", "Base table or view already exists "},
    {"42S02", "S0002", "Base table or view not found"},
    {"42S12", "S0012", "Index not found"},
    {"42S21", "S0021", "Column already exists"},
    {"42S22", "S0022", "Column not found"},
    {"08S01", nullptr, "Communication link failure"},
};

constexpr void copy_text(char *to, const char *from) {
  while ((*to++ = *from++) != 0) {
  }
}

constexpr std::array<ErrorRow, NVODBC_ERROR_ROWS> make_table(bool odbc2) {
  std::array<ErrorRow, NVODBC_ERROR_ROWS> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const RowText &row = kRows[i];
    copy_text(table[i].sqlstate, odbc2 && row.state2 ? row.state2 : row.state);
    copy_text(table[i].message, row.message);
    table[i].retcode = i <= size_t{NVERR_01S06} ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  }
  return table;
}

}  // namespace

constinit const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc3_errors = make_table(false);
constinit const std::array<ErrorRow, NVODBC_ERROR_ROWS> nvodbc2_errors = make_table(true);

const ErrorRow *nvodbc_error_table(void) {
  return nvodbc_odbc2_in_force() ? nvodbc2_errors.data() : nvodbc3_errors.data();
}

void nvodbc_sqlstate2_init(void) { nvodbc_ov2_inited.store(true, std::memory_order_release); }
void nvodbc_sqlstate3_init(void) { nvodbc_ov2_inited.store(false, std::memory_order_release); }

/* ------------------------------------------------------------------------
   Setters
   ------------------------------------------------------------------------ */

namespace {

/* Prefix and message, cut to the record's 512 characters. */
struct MessageText {
  char text[NVODBC_MESSAGE_MAX + 1];
  MessageText(const char *prefix, const char *message) {
    /* A longer text is cut on purpose. */
    if (std::snprintf(text, sizeof text, "%s%s", prefix ? prefix : "", message ? message : "") < 0)
      text[0] = 0;
  }
};

/* Writes a record, the code only when given.  It is the handle's only
   record from now on.  A new record is about no row until the setter's
   caller says so.  The record's lock is held. */
void write(ErrorRecord *record, const char *state, const MessageText &message,
           SQLINTEGER native, const SQLSMALLINT *retcode) {
  std::snprintf(record->sqlstate, sizeof record->sqlstate, "%s", state ? state : "");
  std::memcpy(record->message, message.text, std::strlen(message.text) + 1);
  record->native = native;
  record->row_number = 0;
  record->more.count = 0;
  if (retcode) record->retcode = *retcode;
}

/* Writes a record whole, so that a reader on another thread sees it all
   or none of it. */
void store(ErrorRecord *record, const char *state, const MessageText &message,
           SQLINTEGER native, const SQLSMALLINT *retcode) {
  std::lock_guard<HandleLock> guard(record->lock);
  write(record, state, message, native, retcode);
}

/* Room for `count` further records; false when there is none.  The
   record lock is held. */
bool more_room(MoreDiagRecords &more, uint32_t count) {
  if (count <= more.room) return true;
  const uint32_t room = std::max<uint32_t>({count, more.room * 2, 4});
  auto *grown = static_cast<DiagRecord *>(
      nv_realloc(more.records, sizeof(DiagRecord) * room, NV_FLAG_ALLOW_NULL));
  if (!grown) return false;
  more.records = grown;
  more.room = room;
  return true;
}

const char *dbc_prefix(const Dbc *dbc) { return dbc ? dbc->error_prefix : ""; }

SQLRETURN set_explicit(ErrorRecord *record, const char *state, const char *message,
                       SQLINTEGER native, const char *prefix) {
  store(record, state, MessageText(prefix, message), native, nullptr);
  return SQL_ERROR;
}

/* Row `row` of the table in force, under the given SQLSTATE (the row's
   own when null). */
SQLRETURN store_row(ErrorRecord *record, int row, const char *state, const char *message,
                    SQLINTEGER native, const char *prefix) {
  const ErrorRow &entry = nvodbc_error_table()[row];
  store(record, state ? state : entry.sqlstate,
        MessageText(prefix, message ? message : entry.message), native ? native : 500 + row,
        &entry.retcode);
  return entry.retcode;
}

/* Every record of one handle into another's, both record locks held
   (taken together, so that two copies the other way round cannot wait
   for each other). */
void copy_records(ErrorRecord *to, const ErrorRecord *from, bool with_reported) {
  if (to == from) return;
  std::scoped_lock guard(to->lock, from->lock);
  to->retcode = from->retcode;
  if (with_reported) to->reported = from->reported;
  std::memcpy(to->sqlstate, from->sqlstate, sizeof to->sqlstate);
  std::memcpy(to->message, from->message, sizeof to->message);
  to->native = from->native;
  to->row_number = from->row_number;
  const uint32_t further = from->more.count;
  to->more.count = further && more_room(to->more, further) ? further : 0;
  if (to->more.count)
    std::memcpy(to->more.records, from->more.records, sizeof(DiagRecord) * further);
}

}  // namespace

SQLRETURN copy_error(ErrorRecord *record, int row, const char *message, SQLINTEGER native,
                     const char *prefix) {
  return store_row(record, row, nullptr, message, native, prefix);
}

SQLRETURN set_env_error(Env *env, int row, const char *message, SQLINTEGER native) {
  return copy_error(&env->error, row, message, native, nvodbc_error_prefix);
}

SQLRETURN set_conn_error(Dbc *dbc, int row, const char *message, SQLINTEGER native) {
  return copy_error(&dbc->error, row, message, native, nvodbc_error_prefix);
}

SQLRETURN set_error(Stmt *stmt, int row, const char *message, SQLINTEGER native) {
  return copy_error(&stmt->error, row, message, native, dbc_prefix(stmt->dbc));
}

SQLRETURN set_handle_error(SQLSMALLINT type, SQLHANDLE handle, int row, const char *message,
                           SQLINTEGER native) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return set_env_error(static_cast<Env *>(handle), row, message, native);
    case SQL_HANDLE_DBC:
      return set_conn_error(static_cast<Dbc *>(handle), row, message, native);
    case SQL_HANDLE_STMT:
      return set_error(static_cast<Stmt *>(handle), row, message, native);
    case SQL_HANDLE_DESC: {
      auto *desc = static_cast<Desc *>(handle);
      return copy_error(&desc->error, row, message, native,
                        dbc_prefix(nvodbc_handle_dbc(type, desc)));
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

SQLRETURN set_dbc_error(Dbc *dbc, const char *state, const char *message, SQLINTEGER native) {
  return set_explicit(&dbc->error, state, message, native, nvodbc_error_prefix);
}

SQLRETURN nvodbc_set_stmt_error(Stmt *stmt, const char *state, const char *message,
                                SQLINTEGER native) {
  return set_explicit(&stmt->error, state, message, native, dbc_prefix(stmt->dbc));
}

SQLRETURN set_desc_error(Desc *desc, const char *state, const char *message,
                         SQLINTEGER native) {
  return set_explicit(&desc->error, state, message, native,
                      dbc_prefix(nvodbc_handle_dbc(SQL_HANDLE_DESC, desc)));
}

SQLRETURN out_of_memory(Stmt *stmt) {
  constexpr SQLINTEGER kMemoryNative = 4001;
  return set_error(stmt, NVERR_HY001, nullptr, kMemoryNative);
}

SQLRETURN set_cancel_error(Stmt *stmt, int row, const char *state, const char *message,
                           SQLINTEGER native) {
  const ErrorRow &entry = nvodbc_error_table()[row];
  const MessageText text(dbc_prefix(stmt->dbc), message ? message : entry.message);
  ErrorRecord *record = &stmt->cancel_error;
  /* The owner changes under the record's lock, which a reader that finds
     itself the owner holds while it reads. */
  std::lock_guard<HandleLock> guard(record->lock);
  write(record, state ? state : entry.sqlstate, text, native ? native : 500 + row,
        &entry.retcode);
  record->reported = 0;
  stmt->cancel_error_owner.store(std::this_thread::get_id(), std::memory_order_release);
  return entry.retcode;
}

SQLRETURN operation_canceled(Stmt *stmt) {
  const Env *env = stmt->dbc->env;
  const bool odbc2 = env && env->odbc_version == SQL_OV_ODBC2;
  return nvodbc_set_stmt_error(stmt, odbc2 ? "S1008" : "HY008", "Operation canceled", 0);
}

void set_mem_error(NorvikHandle *handle) {
  handle->net.last_errno = CR_OUT_OF_MEMORY;
  std::snprintf(handle->net.last_error, sizeof handle->net.last_error, "%s",
                "Memory allocation failed");
  std::snprintf(handle->net.sqlstate, sizeof handle->net.sqlstate, "%s", "HY001");
}

bool is_connection_lost(unsigned int error_number) {
  return error_number == CR_SERVER_GONE_ERROR || error_number == CR_SERVER_LOST;
}

SQLRETURN handle_connection_error(Stmt *stmt) {
  NorvikHandle *handle = &stmt->dbc->handle;
  unsigned int number = norvik_errno(handle);
  const char *state = is_connection_lost(number)      ? "08S01"
                      : number == CR_OUT_OF_MEMORY ? "HY001"
                                                      : "HY000";
  return nvodbc_set_stmt_error(stmt, state, norvik_error(handle),
                               static_cast<SQLINTEGER>(number));
}

void copy_stmt_error(Stmt *dst, const Stmt *src) { copy_records(&dst->error, &src->error, false); }

void copy_error_record(ErrorRecord *to, const ErrorRecord *from) {
  copy_records(to, from, true);
}

bool add_warning_record(Stmt *stmt, const char *state, const char *message, SQLINTEGER native,
                        SQLLEN row_number) {
  const MessageText text(dbc_prefix(stmt->dbc), message);
  ErrorRecord *record = &stmt->error;
  std::lock_guard<HandleLock> guard(record->lock);
  if (!record->message[0]) {
    std::snprintf(record->sqlstate, sizeof record->sqlstate, "%s", state);
    std::memcpy(record->message, text.text, std::strlen(text.text) + 1);
    record->native = native;
    record->row_number = row_number;
    record->retcode = SQL_SUCCESS_WITH_INFO;
    record->more.count = 0;
    return true;
  }
  /* Record numbers are 16-bit: a record past the last of them could not
     be read. */
  MoreDiagRecords &more = record->more;
  if (1 + more.count >= static_cast<uint32_t>(INT16_MAX) || !more_room(more, more.count + 1))
    return false;
  DiagRecord &added = more.records[more.count++];
  std::snprintf(added.sqlstate, sizeof added.sqlstate, "%s", state);
  std::memcpy(added.message, text.text, std::strlen(text.text) + 1);
  added.native = native;
  added.row_number = row_number;
  return true;
}

void translate_error(char *state, int default_row, unsigned int error_number) {
  const ErrorRow *table = nvodbc_error_table();
  const char *to;
  switch (error_number) {
    case 1016: case 1017: case 1051: case 1146: to = table[NVERR_42S02].sqlstate; break;
    case 1022: case 1062: to = "23000"; break;
    case 1046: to = "3D000"; break;
    case 1050: to = table[NVERR_42S01].sqlstate; break;
    case 1054: to = table[NVERR_42S22].sqlstate; break;
    case 1058: to = "21S01"; break;
    case 1060: to = table[NVERR_42S21].sqlstate; break;
    case 1064: case 1305: to = table[NVERR_42000].sqlstate; break;
    case 1082: case 1091: to = table[NVERR_42S12].sqlstate; break;
    case 2002: case 2006: case 2012: case 2013: to = "08S01"; break;
    default: to = table[default_row].sqlstate; break;
  }
  std::memcpy(state, to, NVODBC_SQLSTATE_SIZE);
}

SQLRETURN set_mapped_error(Stmt *stmt, int default_row, const char *message,
                           unsigned int error_number) {
  char state[NVODBC_SQLSTATE_SIZE];
  translate_error(state, default_row, error_number);
  return store_row(&stmt->error, default_row, state, message,
                   static_cast<SQLINTEGER>(error_number), dbc_prefix(stmt->dbc));
}

SQLRETURN set_mapped_conn_error(Dbc *dbc, int default_row, const char *message,
                                unsigned int error_number) {
  char state[NVODBC_SQLSTATE_SIZE];
  translate_error(state, default_row, error_number);
  return store_row(&dbc->error, default_row, state, message,
                   static_cast<SQLINTEGER>(error_number), nvodbc_error_prefix);
}

bool is_odbc3_subclass(const char *state) {
  static constexpr const char *kStates[] = {
      "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02",
      "25S01", "25S02", "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22",
      "HY095", "HY097", "HY098", "HY099", "HY100", "HY101", "HY105", "HY107", "HY109",
      "HY110", "HY111", "HYT00", "HYT01", "IM001", "IM002", "IM003", "IM004", "IM005",
      "IM006", "IM007", "IM008", "IM010", "IM011", "IM012"};
  if (!state) return false;
  for (const char *s : kStates)
    if (std::strncmp(state, s, 5) == 0) return true;
  return false;
}

/* ------------------------------------------------------------------------
   Readers
   ------------------------------------------------------------------------ */

namespace {

/* The record a handle's diagnostics are read from.  A statement's is its
   own, except for the thread whose SQLCancel of it failed: that one reads
   the cancel's record until it calls on the statement again. */
ErrorRecord *record_of(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: return &static_cast<Env *>(handle)->error;
    case SQL_HANDLE_DBC: return &static_cast<Dbc *>(handle)->error;
    case SQL_HANDLE_STMT: {
      auto *stmt = static_cast<Stmt *>(handle);
      return stmt->cancel_error_owner.load(std::memory_order_acquire) ==
                     std::this_thread::get_id()
                 ? &stmt->cancel_error
                 : &stmt->error;
    }
    case SQL_HANDLE_DESC: return &static_cast<Desc *>(handle)->error;
    default: return nullptr;
  }
}

/* The record's lock, held while a reader copies the record out: the
   readers hand out pointers into it.  A statement's record is chosen
   again once the lock is held: another thread's failed cancel may have
   taken the cancel's record over in between, which it does under that
   record's lock, so the choice made under the lock stands until it is
   released. */
class RecordRead {
 public:
  RecordRead(SQLSMALLINT type, SQLHANDLE handle)
      : record_(handle ? record_of(type, handle) : nullptr) {
    while (record_) {
      record_->lock.lock();
      ErrorRecord *now = record_of(type, handle);
      if (now == record_) break;
      record_->lock.unlock();
      record_ = now;
    }
  }
  ErrorRecord *record() const { return record_; }
  ~RecordRead() {
    if (record_) record_->lock.unlock();
  }
  RecordRead(const RecordRead &) = delete;
  RecordRead &operator=(const RecordRead &) = delete;

 private:
  ErrorRecord *record_;
};

char empty_text[] = "";
char no_error_state[] = "00000";
char origin_iso[] = "ISO 9075";
char origin_odbc[] = "ODBC 3.0";

template <class T>
void put(SQLPOINTER value, T v) {
  std::memcpy(value, &v, sizeof v);
}

/* The UTF-8 form of one text key of the handle's connection's data
   source: "" for an environment and for a connection without a data
   source.  The form made at connect is handed out as it is: statements
   of one connection may read it on several threads at once, so a reader
   never renders it again (which frees the text another reader holds). */
char *data_source_text(SQLSMALLINT type, SQLHANDLE handle, bool server) {
  if (type == SQL_HANDLE_ENV) return empty_text;
  Dbc *dbc = nvodbc_handle_dbc(type, handle);
  if (!dbc || !dbc->ds) return empty_text;
  const DataSource *ds = dbc->ds;
  char *text = server ? ds->server8 : ds->dsn8;
  return text ? text : empty_text;
}

}  // namespace

SQLRETURN NorvikGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                           char **state, SQLINTEGER *native, char **message) {
  SQLINTEGER scratch;
  if (!native) native = &scratch;
  if (!handle || record <= 0) return SQL_ERROR;
  ErrorRecord *rec = record_of(type, handle);
  if (!rec) return record == 1 ? SQL_INVALID_HANDLE : SQL_NO_DATA;
  if (record > 1) {
    if (static_cast<uint32_t>(record) > diag_record_count(*rec)) return SQL_NO_DATA;
    DiagRecord &further = rec->more.records[record - 2];
    *state = further.sqlstate;
    *message = further.message;
    *native = further.native;
    return SQL_SUCCESS;
  }
  if (rec->message[0] == 0) {
    *state = no_error_state;
    *message = empty_text;
    *native = 0;
    return SQL_NO_DATA;
  }
  *state = rec->sqlstate;
  *message = rec->message;
  *native = rec->native;
  return SQL_SUCCESS;
}

SQLRETURN NorvikGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLSMALLINT field, char **text, SQLPOINTER value) {
  SQLLEN scratch;
  if (!value) value = &scratch;
  if (!handle) return SQL_ERROR;
  ErrorRecord *rec = record_of(type, handle);
  if (!rec) return SQL_ERROR;
  /* Record 1 answers whatever the record holds, also when it is empty. */
  const uint32_t count = diag_record_count(*rec);
  if (record > 1 && static_cast<uint32_t>(record) > count) return SQL_NO_DATA;
  const bool is_stmt = type == SQL_HANDLE_STMT;
  const bool header = record <= 0;
  auto *stmt = static_cast<Stmt *>(handle);
  /* The fields of the record asked for: the first, or one of those after
     it. */
  DiagRecord *further = record > 1 ? &rec->more.records[record - 2] : nullptr;
  char *sqlstate = further ? further->sqlstate : rec->sqlstate;
  switch (field) {
    case SQL_DIAG_RETURNCODE:
      put<SQLSMALLINT>(value, rec->retcode);
      return SQL_SUCCESS;
    case SQL_DIAG_NUMBER:
      put<SQLINTEGER>(value, static_cast<SQLINTEGER>(count));
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
      /* The rows the statement affected, as SQLRowCount says. */
      if (!is_stmt) return SQL_ERROR;
      put<SQLLEN>(value, static_cast<SQLLEN>(stmt->affected_rows));
      return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      put<SQLINTEGER>(value, further ? further->native : rec->native);
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
      if (!is_stmt) return SQL_ERROR;
      *text = empty_text;
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      if (!is_stmt) return SQL_ERROR;
      put<SQLINTEGER>(value, 0);
      return SQL_SUCCESS;
    case SQL_DIAG_CURSOR_ROW_COUNT:
      if (!is_stmt) return SQL_ERROR;
      put<SQLLEN>(value, stmt->result ? static_cast<SQLLEN>(norvik_num_rows(stmt->result)) : 0);
      return SQL_SUCCESS;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
      if (header) return SQL_ERROR;
      break;
    default:
      return SQL_ERROR;
  }
  switch (field) {
    case SQL_DIAG_SQLSTATE: *text = sqlstate; break;
    case SQL_DIAG_MESSAGE_TEXT: *text = further ? further->message : rec->message; break;
    case SQL_DIAG_CLASS_ORIGIN:
      *text = std::strncmp(sqlstate, "IM", 2) == 0 ? origin_odbc : origin_iso;
      break;
    case SQL_DIAG_SUBCLASS_ORIGIN:
      *text = is_odbc3_subclass(sqlstate) ? origin_odbc : origin_iso;
      break;
    case SQL_DIAG_CONNECTION_NAME: *text = data_source_text(type, handle, false); break;
    case SQL_DIAG_SERVER_NAME: *text = data_source_text(type, handle, true); break;
    case SQL_DIAG_ROW_NUMBER: {
      const SQLLEN row = further ? further->row_number : rec->row_number;
      put<SQLLEN>(value, row > 0 ? row : SQL_ROW_NUMBER_UNKNOWN);
      break;
    }
    case SQL_DIAG_COLUMN_NUMBER: put<SQLINTEGER>(value, SQL_COLUMN_NUMBER_UNKNOWN); break;
  }
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   The diagnostic entry points' shared bodies
   ------------------------------------------------------------------------ */

bool nvodbc_error_handle(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLSMALLINT *type,
                         SQLHANDLE *handle) {
  if (stmt) {
    *type = SQL_HANDLE_STMT;
    *handle = stmt;
  } else if (dbc) {
    *type = SQL_HANDLE_DBC;
    *handle = dbc;
  } else if (env) {
    *type = SQL_HANDLE_ENV;
    *handle = env;
  } else {
    return false;
  }
  return true;
}

SQLSMALLINT nvodbc_error_record(SQLSMALLINT type, SQLHANDLE handle) {
  const RecordRead reading(type, handle);
  ErrorRecord *rec = reading.record();
  /* The next record not handed out yet; past the last, one that is not
     there.  Record 1 is asked for once even when the handle holds none. */
  const uint32_t last = std::max<uint32_t>(diag_record_count(*rec), 1);
  if (rec->reported >= last) return static_cast<SQLSMALLINT>(last + 1);
  return static_cast<SQLSMALLINT>(++rec->reported);
}

SQLRETURN SQLGetDiagRecImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                            SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                            SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
  if (buffer_length < 0) return SQL_ERROR;
  const RecordRead reading(type, handle);
  char *state_text = nullptr, *message_text = nullptr;
  SQLRETURN rc = NorvikGetDiagRec(type, handle, record, &state_text, native, &message_text);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) return rc;
  const Dbc *dbc = nvodbc_handle_dbc(type, handle);
  TextOut out = ansi_text_out(dbc, message_text, message, buffer_length);
  if (text_length) *text_length = static_cast<SQLSMALLINT>(out.length);
  if (state) ansi_sqlstate_out(dbc, state_text, state);
  return rc == SQL_SUCCESS && out.cut ? SQL_SUCCESS_WITH_INFO : rc;
}

SQLRETURN SQLGetDiagRecWImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                             SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *message,
                             SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
  if (buffer_length < 0) return SQL_ERROR;
  const RecordRead reading(type, handle);
  char *state_text = nullptr, *message_text = nullptr;
  SQLINTEGER native_value = 0;
  SQLRETURN rc =
      NorvikGetDiagRec(type, handle, record, &state_text, &native_value, &message_text);
  if (rc != SQL_SUCCESS) return rc;
  if (native) *native = native_value;
  const Dbc *dbc = nvodbc_handle_dbc(type, handle);
  TextOut out = wide_text_out(dbc, message_text, message, buffer_length);
  if (text_length) *text_length = static_cast<SQLSMALLINT>(out.length);
  if (state) wide_sqlstate_out(dbc, state_text, state);
  return out.cut && message && buffer_length > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

namespace {

template <class Out>
SQLRETURN diag_field(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                     SQLPOINTER info, SQLSMALLINT *text_length, Out &&out) {
  const RecordRead reading(type, handle);
  char *text = nullptr;
  SQLRETURN rc = NorvikGetDiagField(type, handle, record, field, &text, info);
  if (rc != SQL_SUCCESS || !text) return rc;
  TextOut copied = out(nvodbc_handle_dbc(type, handle), text);
  if (text_length) *text_length = static_cast<SQLSMALLINT>(copied.length);
  return copied.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQLGetDiagFieldImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                              SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT buffer_length,
                              SQLSMALLINT *text_length) {
  return diag_field(type, handle, record, field, info, text_length,
                    [&](const Dbc *dbc, const char *text) {
                      return ansi_text_out(dbc, text, static_cast<SQLCHAR *>(info),
                                           buffer_length);
                    });
}

SQLRETURN SQLGetDiagFieldWImpl(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                               SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT buffer_length,
                               SQLSMALLINT *text_length) {
  return diag_field(type, handle, record, field, info, text_length,
                    [&](const Dbc *dbc, const char *text) {
                      return wide_text_out_bytes(dbc, text, static_cast<SQLWCHAR *>(info),
                                                 buffer_length);
                    });
}
