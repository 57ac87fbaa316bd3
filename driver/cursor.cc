/*
  cursor.cc - cursor names and the positioned operations (SQLSetPos,
  SQLBulkOperations' add, and UPDATE or DELETE ... WHERE CURRENT OF).

  The server knows no cursors: a positioned operation becomes an ordinary
  statement on the result's one base table.  A row is identified by the
  result's unique key when the result holds all of its columns (read once
  per result from SHOW KEYS), else by every column of the table, which
  must then be in the result and none an inexact number.  Names in the
  statements built here are backquoted with their backquotes doubled and
  qualified with the result's database; values are written as literals by
  the driver's one escaper (sql_escape.cc), in the connection's character
  set and escape mode.
*/
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/execute.h"
#include "driver/internal_statements.h"
#include "driver/log.h"
#include "driver/positioned.h"
#include "driver/prepare.h"
#include "driver/render.h"
#include "driver/results.h"
#include "driver/scroller.h"
#include "driver/sql_escape.h"
#include "driver/sql_text.h"
#include "driver/statement_reader.h"

/* ========================================================================
   Cursor names
   ======================================================================== */

namespace {

/* The native number of the driver's out-of-memory records. */
constexpr SQLINTEGER kMemoryNative = 4001;
/* Longest cursor name an application may give. */
constexpr SQLINTEGER kCursorNameMax = 18;
/* The native number of a WHERE CURRENT OF that names no open cursor. */
constexpr SQLINTEGER kNoSuchCursor = 514;

/* Whether the text of `length` bytes begins with the prefix, in any case. */
bool begins_with(const char *text, size_t length, std::string_view prefix) {
  return length >= prefix.size() && nvodbc_casecmp(text, prefix.data(), prefix.size()) == 0;
}

}  // namespace

SQLRETURN NorvikSetCursorName(Stmt *stmt, const SQLCHAR *name, SQLINTEGER length) {
  if (!name || (length < 0 && length != SQL_NTS)) return set_error(stmt, NVERR_HY009, nullptr, 0);
  const char *text = reinterpret_cast<const char *>(name);
  const size_t n = length == SQL_NTS ? std::strlen(text) : static_cast<size_t>(length);
  /* The driver's own names are generated; an application's may not pass
     for one. */
  if (n == 0 || n > static_cast<size_t>(kCursorNameMax) || begins_with(text, n, "SQLCUR") ||
      begins_with(text, n, "SQL_CUR"))
    return set_error(stmt, NVERR_34000, nullptr, 0);
  char *copy = dupp_str(text, static_cast<SQLINTEGER>(n));
  if (!copy) return out_of_memory(stmt);
  nv_no_flags_free(stmt->cursor_name);
  stmt->cursor_name = copy;
  return SQL_SUCCESS;
}

const char *NorvikGetCursorName(Stmt *stmt) {
  if (stmt->cursor_name) return stmt->cursor_name;
  constexpr size_t kGeneratedSize = 18;
  auto *name = static_cast<char *>(nv_malloc(kGeneratedSize, 0));
  if (!name) return nullptr;
  std::snprintf(name, kGeneratedSize, "SQL_CUR%d", stmt->dbc->cursor_counter++);
  stmt->cursor_name = name;
  return name;
}

/* ========================================================================
   Positioned operations
   ======================================================================== */

namespace {

/* The client's last error as the statement's "HY000" record. */
SQLRETURN client_failure(Stmt *stmt) {
  NorvikHandle *handle = &stmt->dbc->handle;
  return set_error(stmt, NVERR_HY000, norvik_error(handle),
                   static_cast<SQLINTEGER>(norvik_errno(handle)));
}

/* Renders one value as a parameter of the C type, SQL type, precision and
   scale into the connection's network buffer and appends its literal to
   the text.  The descriptor and record give where the value, its length
   and indicator are, at row `row` of their arrays; `column` (when given)
   is the result's column the value is written back to, whose text the
   value may be as the application read it.  In the hold that sends the
   text (positioned_hold). */
SQLRETURN append_rendered(Stmt *stmt, SqlText &text, Desc *desc, DescRec *aprec,
                          SQLSMALLINT sql_type, SQLSMALLINT precision, SQLSMALLINT scale,
                          SQLULEN row, const NorvikField *column = nullptr) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  Net *net = &dbc->handle.net;
  DescRec iprec{};
  iprec.concise_type = sql_type;
  iprec.type = sql_type;
  iprec.precision = precision;
  iprec.scale = scale;
  iprec.parameter_type = SQL_PARAM_INPUT;
  char *pos = net->buff ? reinterpret_cast<char *>(net->buff) : nullptr;
  if (!pos) return out_of_memory(stmt);
  const SQLRETURN rc = insert_param(stmt, &pos, desc, aprec, &iprec, row, column);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  const char *start = reinterpret_cast<char *>(net->buff);
  size_t n = static_cast<size_t>(pos - start);
  while (n > 0 && start[n - 1] == '\0') --n;
  text.add({start, n});
  return text.ok() ? rc : out_of_memory(stmt);
}

/* insert_field: "=" and a value of the row, or IS NULL in place of the
   "=" for a NULL, then " AND ".  The value is written as the quoted text
   the server sent, escaped for the connection (add_literal); a text in a
   character set other than the connection's (the server sends every
   column in its own) carries that set's introducer, so that the value
   compares as the stored one.  In the hold that sends the text. */
SQLRETURN insert_field(Stmt *stmt, SqlText &text, const SourceRow &row, unsigned column) {
  const char *value = row.values[column];
  if (!value) {
    text.drop(1);
    text.add(" IS NULL AND ");
    return text.ok() ? SQL_SUCCESS : out_of_memory(stmt);
  }
  Dbc *dbc = stmt->dbc;
  const NorvikField &field = stmt->result->fields[column];
  constexpr unsigned kBinary = 63;
  char introducer[40] = "";
  if (field.charsetnr != kBinary && dbc->cxn_charset && field.charsetnr != dbc->cxn_charset->number)
    if (const charset_info *cs = get_charset(field.charsetnr, 0);
        cs && cs->csname && std::strcmp(cs->csname, dbc->cxn_charset->csname) != 0)
      std::snprintf(introducer, sizeof introducer, "_%s", cs->csname);
  const size_t length = static_cast<size_t>(row.length(column));
  {
    /* The value's bytes are in the column's set and the server reads the
       statement in the connection's: bytes that are not well formed there
       go in hexadecimal. */
    const ValueLiteral literal{introducer};
    assert(dbc->lock.held_by_caller());
    Net *net = &dbc->handle.net;
    const char *end = add_literal(dbc, reinterpret_cast<char *>(net->buff), literal, value, length);
    if (!end) return out_of_memory(stmt);
    /* Written at the start of the buffer, wherever growing it moved it. */
    const char *start = reinterpret_cast<char *>(net->buff);
    text.add({start, static_cast<size_t>(end - start)});
  }
  text.add(" AND ");
  return text.ok() ? SQL_SUCCESS : out_of_memory(stmt);
}

bool has_text(const char *s) { return s && *s; }

/* The table of a result's field: its original name when the server gave
   one. */
const char *field_table(const NorvikField &field) {
  return has_text(field.org_table) ? field.org_table : field.table;
}

/* find_used_table: the one base table of the result, kept once found;
   null with "HY000" when its columns come from several tables (or from
   none).  *db receives the table's database (null when the server named
   none). */
const char *find_used_table(Stmt *stmt, const char **db) {
  NorvikResult *result = stmt->result;
  const char *database = nullptr;
  const char *table = nullptr;
  for (unsigned i = 0; result && i < result->field_count; ++i) {
    const NorvikField &field = result->fields[i];
    if (!has_text(field.org_table)) continue;
    if (!table) {
      table = field.org_table;
      database = has_text(field.db) ? field.db : nullptr;
    } else if (std::strcmp(table, field.org_table) != 0 ||
               std::strcmp(database ? database : "", field.db ? field.db : "") != 0) {
      table = nullptr;
      break;
    }
  }
  if (!table && !stmt->table_name) {
    set_error(stmt, NVERR_HY000, "Can't modify a row from a statement that uses more than one table",
              0);
    return nullptr;
  }
  if (!stmt->table_name) {
    stmt->table_name = dupp_str(table, SQL_NTS);
    if (!stmt->table_name) {
      out_of_memory(stmt);
      return nullptr;
    }
  }
  *db = database;
  return stmt->table_name;
}

/* The table a built statement names: its database first when the result
   named one, so that the statement reaches the table the rows came from
   whatever the connection's current database is. */
void append_table(SqlText &text, const char *db, const char *table) {
  if (db) text.name(db).add(".");
  text.name(table);
}

/* Runs a query of the driver's own that returns rows, in the hold of the
   positioned operation; the stored result, or null with the client's
   error on the statement. */
NorvikResult *query_rows(Stmt *stmt, const SqlText &text) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  query_print(dbc, NVLOG_INFO, "%s", text.text());
  if (check_if_server_is_alive(dbc) ||
      norvik_real_query(&dbc->handle, text.text(), text.length()) != 0) {
    client_failure(stmt);
    return nullptr;
  }
  NorvikResult *result = norvik_store_result(&dbc->handle);
  if (!result) client_failure(stmt);
  return result;
}

struct ResultCloser {
  NorvikResult *result;
  ~ResultCloser() {
    if (result) norvik_free_result(result);
  }
};

/* check_if_usable_unique_key_exists: the result's unique key whose every
   column the result holds, read once per result from SHOW KEYS. */
bool check_if_usable_unique_key_exists(Stmt *stmt) {
  UniqueKey &key = stmt->unique_key;
  if (key.validated) return key.count > 0;
  NorvikResult *result = stmt->result;
  if (!result || result->field_count == 0) return false;
  const NorvikField &first = result->fields[0];
  SqlText text(stmt);
  text.add("SHOW KEYS FROM ");
  append_table(text, has_text(first.db) ? first.db : nullptr, field_table(first));
  if (!text.ok()) {
    out_of_memory(stmt);
    return false;
  }
  ResultCloser keys{query_rows(stmt, text)};
  if (!keys.result) return false;
  auto in_result = [result](const char *name) {
    for (unsigned i = 0; i < result->field_count; ++i)
      if (result->fields[i].org_name && nvodbc_strcasecmp(result->fields[i].org_name, name) == 0)
        return true;
    return false;
  };
  uint32_t count = 0;
  while (count < NVODBC_MAX_KEY_PARTS) {
    NorvikRow row = norvik_fetch_row(keys.result);
    if (!row || keys.result->field_count < 5) break;
    const uint64_t sequence = row[3] ? std::strtoull(row[3], nullptr, 10) : 0;
    /* A new key begins after the columns collected so far. */
    if (sequence <= count) break;
    if ((row[1] && std::strcmp(row[1], "1") == 0) || sequence != count + 1 || !row[4]) continue;
    if (!in_result(row[4])) {
      count = 0;
      continue;
    }
    UniqueKey::Part &part = key.parts[count++];
    std::snprintf(part.name, sizeof part.name, "%s", row[4]);
    part.bound = 0;
  }
  key.count = count;
  key.validated = 1;
  return count > 0;
}

constexpr const char kWhereFailed[] = "Build WHERE -> insert_fields() failed.";

/* The WHERE clause over every column of the table, for a result without a
   usable key. */
SQLRETURN where_over_all_columns(Stmt *stmt, SqlText &text, const SourceRow &row) {
  const char *db = nullptr;
  const char *table = find_used_table(stmt, &db);
  const auto failed = [stmt]() -> SQLRETURN {
    return set_error(stmt, NVERR_HY000, kWhereFailed, 0);
  };
  if (!table) return failed();
  SqlText query(stmt);
  query.add("SELECT * FROM ");
  append_table(query, db, table);
  query.add(" LIMIT 0");
  if (!query.ok()) return out_of_memory(stmt);
  ResultCloser columns{query_rows(stmt, query)};
  NorvikResult *result = stmt->result;
  if (!columns.result || columns.result->field_count != result->field_count) return failed();
  for (unsigned i = 0; i < columns.result->field_count; ++i) {
    const NorvikField &column = columns.result->fields[i];
    /* Inexact numbers cannot be compared for equality. */
    if (column.type == NORVIK_TYPE_DECIMAL || column.type == NORVIK_TYPE_FLOAT ||
        column.type == NORVIK_TYPE_DOUBLE)
      return failed();
    unsigned j = 0;
    while (j < result->field_count &&
           !(result->fields[j].org_name && std::strcmp(result->fields[j].org_name, column.name) == 0))
      ++j;
    if (j == result->field_count) return failed();
    text.name(column.name).add("=");
    if (!SQL_SUCCEEDED(insert_field(stmt, text, row, j))) return failed();
  }
  return SQL_SUCCESS;
}

/* build_where_clause: " WHERE " and the comparisons that identify rowset
   row n (from 1) of the statement's result, then the LIMIT of
   UPDATE_DELETE_LIMIT or a blank. */
SQLRETURN build_where_clause(Stmt *stmt, SqlText &text, SQLULEN row_number) {
  SourceRow row{};
  if (!RowSource(stmt).row(row_number, &row))
    return set_error(stmt, NVERR_HY000, kWhereFailed, 0);
  text.add(" WHERE ");
  NorvikResult *result = stmt->result;
  if (check_if_usable_unique_key_exists(stmt)) {
    UniqueKey &key = stmt->unique_key;
    for (uint32_t k = 0; k < key.count; ++k) key.parts[k].bound = 0;
    uint32_t used = 0;
    for (unsigned i = 0; i < result->field_count; ++i) {
      const char *name = result->fields[i].org_name;
      if (!has_text(name)) continue;
      for (uint32_t k = 0; k < key.count; ++k) {
        UniqueKey::Part &part = key.parts[k];
        if (part.bound || nvodbc_strcasecmp(part.name, name) != 0) continue;
        part.bound = 1;
        ++used;
        text.name(name).add("=");
        if (SQLRETURN rc = insert_field(stmt, text, row, i); !SQL_SUCCEEDED(rc)) return rc;
        break;
      }
    }
    if (used != key.count)
      return set_error(stmt, NVERR_HY000,
                       "Not all components of primary key are available, so row to modify "
                       "cannot be identified",
                       0);
  } else {
    /* A failed SHOW KEYS leaves its record; the clause is still built
       from every column. */
    if (SQLRETURN rc = where_over_all_columns(stmt, text, row); rc != SQL_SUCCESS) return rc;
  }
  if (text.ends_with(" AND ")) text.drop(5);
  /* The clause identifies one row. */
  const DataSource *ds = stmt->dbc->ds;
  text.add(ds && ds->update_delete_limit ? " LIMIT 1" : " ");
  return text.ok() ? SQL_SUCCESS : out_of_memory(stmt);
}

/* The hold of the connection's lock that a positioned operation writes
   its values and its WHERE clause in and sends its statements in: they
   are written for the session's escape mode, which another thread's
   request in a hold between could change, so that the server would read
   a literal otherwise.  Taken (`hold` locks) once nothing before it needs
   the lock; SQL_SUCCESS, or the refusal on the statement while the
   connection can carry nothing else. */
SQLRETURN positioned_hold(Stmt *stmt, std::unique_lock<DbcMutex> &hold) {
  hold = std::unique_lock<DbcMutex>(stmt->dbc->lock);
  return refuse_if_busy(stmt);
}

/* exec_stmt_query: sends a statement the driver built, in the hold that
   wrote its values; a gone server or a failure is the client's error on
   the statement.  *affected receives the rows it changed. */
SQLRETURN exec_stmt_query(Stmt *stmt, const char *text, size_t length, uint64_t *affected) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  query_print(dbc, NVLOG_INFO, "%s", text);
  if (check_if_server_is_alive(dbc) || norvik_real_query(&dbc->handle, text, length) != 0)
    return client_failure(stmt);
  /* A statement that answers with rows (none of those built here should)
     leaves nothing pending on the connection. */
  if (NorvikResult *rows = norvik_store_result(&dbc->handle)) norvik_free_result(rows);
  const uint64_t count = norvik_affected_rows(&dbc->handle);
  *affected = count == ~uint64_t{0} ? 0 : count;
  return SQL_SUCCESS;
}

/* The connection's count of changed rows, as the client reports it to
   SQLRowCount's readers. */
void set_affected(Stmt *stmt, uint64_t count) {
  stmt->affected_rows = count;
  stmt->dbc->handle.affected_rows = count;
}

/* update_status after a positioned statement on the cursor's current row:
   warnings for no row or several rows changed, else the cursor's status
   cell of that row. */
SQLRETURN update_status(Stmt *stmt, Stmt *cursor, SQLUSMALLINT status) {
  if (stmt->affected_rows == 0) return set_error(stmt, NVERR_01S03, nullptr, 0);
  if (stmt->affected_rows > 1) return set_error(stmt, NVERR_01S04, nullptr, 0);
  set_row_status(cursor, cursor->rowset.current - 1, status);
  return SQL_SUCCESS;
}

/* The ARD records the bound values are read from: the SetPos descriptor
   that holds the values supplied at execution while they are used, else
   the ARD. */
Desc *value_descriptor(Stmt *stmt) {
  return stmt->dae_type == DAE_SETPOS_COMPLETING && stmt->setpos_apd ? stmt->setpos_apd : stmt->ard;
}

/* A bound column record (a data or a length pointer), or null. */
DescRec *bound_record(Desc *desc, unsigned column) {
  if (static_cast<SQLLEN>(column) >= desc->count) return nullptr;
  DescRec *rec = desc_get_rec(desc, static_cast<int>(column), false);
  return rec && (rec->data_ptr || rec->octet_length_ptr) ? rec : nullptr;
}

/* The length cell of a record at array row `row`; null when none is
   bound. */
const SQLLEN *length_cell(Desc *desc, const DescRec *rec, SQLULEN row) {
  return static_cast<const SQLLEN *>(ptr_offset_adjust(rec->octet_length_ptr, desc->bind_offset_ptr,
                                                       desc->bind_type, sizeof(SQLLEN), row));
}

}  // namespace

unsigned setpos_record_base(const Stmt *stmt, SQLULEN row) {
  const Desc *values = stmt->setpos_apd;
  const SQLLEN columns = stmt->ard->count;
  if (!values || columns <= 0 || values->count <= columns) return 0;
  const SQLULEN first = stmt->setpos_row ? stmt->setpos_row - 1 : 0;
  return row < first ? 0 : static_cast<unsigned>((row - first) * static_cast<SQLULEN>(columns));
}

int setpos_next_dae(Stmt *stmt, uint32_t from, SQLULEN *row) {
  Desc *values = stmt->setpos_apd;
  const SQLLEN columns = stmt->ard->count;
  if (!values || columns <= 0) return -1;
  const SQLULEN first =
      stmt->dae_type == DAE_SETPOS_UPDATE && stmt->setpos_row ? stmt->setpos_row - 1 : 0;
  /* As setpos_dae_check_and_init. */
  const bool every_row = stmt->dae_type == DAE_SETPOS_UPDATE && stmt->setpos_row == 0;
  for (SQLLEN i = from; i < values->count; ++i) {
    const DescRec *rec = desc_get_rec(values, static_cast<int>(i), false);
    const SQLULEN r = first + static_cast<SQLULEN>(i / columns);
    if (every_row && setpos_skips(stmt, r + 1)) continue;
    const SQLLEN *cell = rec ? length_cell(values, rec, r) : nullptr;
    if (!cell) continue;
    SQLLEN length;
    std::memcpy(&length, cell, sizeof length);
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
      *row = r;
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

/* copy_rowdata: the value of column `column` of ARD array row `row`,
   rendered with the column's SQL type and the record's precision and
   scale, and a ",".  An unbound column takes its default. */
SQLRETURN copy_rowdata(Stmt *stmt, SqlText &text, unsigned column, SQLULEN row) {
  Desc *desc = value_descriptor(stmt);
  /* The SetPos descriptor holds the values of each row it asked for. */
  const unsigned index = desc == stmt->ard ? column : column + setpos_record_base(stmt, row);
  DescRec *rec = bound_record(desc, index);
  SQLRETURN rc = SQL_SUCCESS;
  if (!rec) {
    text.add("DEFAULT");
  } else {
    const NorvikField *field = &stmt->result->fields[column];
    rc = append_rendered(stmt, text, desc, rec, get_sql_data_type(stmt, field, nullptr),
                         rec->precision, rec->scale, row, field);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  }
  text.add(",");
  return text.ok() ? rc : out_of_memory(stmt);
}

/* setpos_dae_check_and_init: when a bound column asks for its value at
   execution, the ARD is copied into the SetPos descriptor that collects
   the values, and SQL_NEED_DATA answers; SQL_SUCCESS when nothing waits. */
SQLRETURN setpos_dae_check_and_init(Stmt *stmt, SQLULEN row_number, SQLUSMALLINT lock,
                                    nvodbc_dae_type dae_type) {
  if (stmt->dae_type == DAE_SETPOS_COMPLETING) return SQL_SUCCESS;
  /* An insert takes its values from the first row of the bound buffers;
     an update from the row it changes, or from each row of the rowset in
     turn for row 0. */
  const SQLULEN first = dae_type == DAE_SETPOS_UPDATE && row_number ? row_number - 1 : 0;
  const bool every_row = dae_type == DAE_SETPOS_UPDATE && row_number == 0;
  const SQLULEN rows = every_row ? stmt->rowset.rows : 1;
  const auto columns = static_cast<SQLULEN>(stmt->ard->count);
  int dae = -1;
  for (SQLULEN r = 0; r < rows && dae < 0; ++r) {
    /* An update of every row asks nothing for the rows it leaves alone. */
    if (every_row && setpos_skips(stmt, r + 1)) continue;
    if (const int d = desc_find_dae_rec(stmt->ard, first + r); d >= 0)
      dae = static_cast<int>(r * columns) + d;
  }
  if (dae < 0) return SQL_SUCCESS;
  if (dae_type == DAE_SETPOS_ADD && row_number == 0 && stmt->ard->array_size > 1)
    return set_error(stmt, NVERR_HYC00, "Multiple row insert with data at execution not supported",
                     0);
  const auto out_of_memory = [stmt] {
    return nvodbc_set_stmt_error(stmt, "S1001", "Not enough memory", kMemoryNative);
  };
  Desc *copy = desc_alloc(stmt, SQL_DESC_ALLOC_AUTO, DESC_APP, DESC_PARAM);
  if (!copy || NorvikCopyDesc(stmt->ard, copy) != SQL_SUCCESS) {
    if (copy) desc_free(copy);
    return out_of_memory();
  }
  /* One set of records per row: the values collected for row r are in
     records r * columns to r * columns + columns - 1. */
  for (SQLULEN r = 1; r < rows; ++r) {
    for (SQLULEN c = 0; c < columns; ++c) {
      DescRec *to = desc_get_rec(copy, static_cast<int>(r * columns + c), true);
      if (!to) {
        desc_free(copy);
        return out_of_memory();
      }
      std::memcpy(static_cast<void *>(to), desc_get_rec(stmt->ard, static_cast<int>(c), false),
                  sizeof *to);
      to->par = {};
      to->type_name = nullptr;
    }
  }
  for (SQLLEN i = 0; i < copy->count; ++i)
    if (DescRec *rec = desc_get_rec(copy, static_cast<int>(i), false))
      rec->par.at_exec = PAR_AT_EXEC_NONE;
  if (stmt->setpos_apd) desc_free(stmt->setpos_apd);
  stmt->setpos_apd = copy;
  stmt->next_dae_param = static_cast<uint32_t>(dae);
  stmt->setpos_row = row_number;
  stmt->setpos_lock = lock;
  stmt->dae_type = dae_type;
  return SQL_NEED_DATA;
}

/* A dynamic cursor's statement run again first (not while a SetPos that
   waited for its values completes); false with the error recorded when
   that fails. */
bool refresh_dynamic(Stmt *stmt) {
  if (stmt->options.cursor_type != SQL_CURSOR_DYNAMIC || stmt->dae_type == DAE_SETPOS_COMPLETING ||
      !set_dynamic_result(stmt))
    return true;
  set_error(stmt, NVERR_HY000, "Driver Failed to set the internal dynamic result", 0);
  return false;
}

/* The start of a change of the base table: the dynamic cursor refreshed
   and the table found; null with the error recorded. */
const char *table_to_change(Stmt *stmt, const char **db) {
  *db = nullptr;
  return refresh_dynamic(stmt) ? find_used_table(stmt, db) : nullptr;
}

/* SQL_ADD: the bound rows inserted into the result's table, in INSERT
   statements of at most BATCH_INSERT_SIZE kilobytes. */
SQLRETURN setpos_add(Stmt *stmt, SQLULEN row_number, SQLUSMALLINT lock) {
  const char *db;
  const char *table = table_to_change(stmt, &db);
  if (!table) return SQL_ERROR;
  if (SQLRETURN rc = setpos_dae_check_and_init(stmt, row_number, lock, DAE_SETPOS_ADD);
      rc != SQL_SUCCESS)
    return rc;

  NorvikResult *result = stmt->result;
  SqlText text(stmt);
  text.add("INSERT INTO ");
  append_table(text, db, table);
  text.add("(");
  for (unsigned i = 0; i < result->field_count; ++i) {
    if (i) text.add(",");
    text.name(result->fields[i].org_name);
  }
  text.add(") VALUES ");
  if (!text.ok()) return out_of_memory(stmt);
  const size_t head = text.length();

  std::unique_lock<DbcMutex> hold;
  if (SQLRETURN rc = positioned_hold(stmt, hold); rc != SQL_SUCCESS) return rc;
  const DataSource *ds = stmt->dbc->ds;
  const uint64_t limit = uint64_t{ds ? ds->batch_insert_size & 0x3fffffu : 0} * 1024;
  const SQLULEN rows = row_number == 0 ? std::max<SQLULEN>(stmt->ard->array_size, 1) : 1;
  SQLRETURN overall = SQL_SUCCESS;
  uint64_t inserted = 0, pending = 0;
  const auto send = [&]() -> SQLRETURN {
    text.drop(1); /* the comma after the last row */
    uint64_t affected = 0;
    const SQLRETURN rc = exec_stmt_query(stmt, text.text(), text.length(), &affected);
    if (rc != SQL_SUCCESS) return rc;
    inserted += pending;
    pending = 0;
    text.truncate(head);
    return SQL_SUCCESS;
  };
  for (SQLULEN r = 0; r < rows; ++r) {
    text.add("(");
    for (unsigned i = 0; i < result->field_count; ++i) {
      const SQLRETURN rc = copy_rowdata(stmt, text, i, r);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
      if (rc == SQL_SUCCESS_WITH_INFO) overall = rc;
    }
    text.drop(1);
    text.add("),");
    if (!text.ok()) return out_of_memory(stmt);
    ++pending;
    if (text.length() >= limit)
      if (SQLRETURN rc = send(); rc != SQL_SUCCESS) return rc;
  }
  if (pending > 0)
    if (SQLRETURN rc = send(); rc != SQL_SUCCESS) return rc;
  set_affected(stmt, inserted);
  for (SQLULEN r = 0; r < inserted; ++r) set_row_status(stmt, r, SQL_ROW_ADDED);
  return overall;
}

/* The rows an UPDATE or DELETE of SetPos touches: rowset row n, or every
   row of the rowset for 0. */
struct TargetRows {
  SQLULEN first, last;
};

TargetRows target_rows(const Stmt *stmt, SQLULEN row_number) {
  if (row_number) return {row_number, row_number};
  return {1, stmt->rowset.rows};
}

/* update_setpos_status: the rows changed and the statuses of the rows
   whose statement changed one. */
SQLRETURN update_setpos_status(Stmt *stmt, SQLULEN row_number, uint64_t count,
                               const std::vector<bool> &changed, SQLUSMALLINT status) {
  set_affected(stmt, count);
  if (row_number != 0 && count > 1) return set_error(stmt, NVERR_01S04, nullptr, 0);
  for (size_t i = 0; i < changed.size(); ++i)
    if (changed[i]) set_row_status(stmt, i, status);
  return SQL_SUCCESS;
}

/* The statement that changes rowset row n (array row n - 1): an UPDATE
   of its bound columns, or a DELETE, with the row's WHERE clause.
   SQL_NO_DATA for a row of an update of every row (row 0) with nothing
   to set, which is left alone. */
SQLRETURN change_statement(Stmt *stmt, SqlText &text, const char *db, const char *table,
                           SQLULEN row_number, SQLULEN n, bool update) {
  if (!update) {
    text.add("DELETE FROM ");
    append_table(text, db, table);
  } else {
    text.add("UPDATE ");
    append_table(text, db, table);
    text.add(" SET ");
    NorvikResult *result = stmt->result;
    Desc *desc = value_descriptor(stmt);
    bool any = false;
    for (unsigned i = 0; i < result->field_count; ++i) {
      const DescRec *rec = bound_record(desc, i);
      if (!rec) continue;
      if (const SQLLEN *cell = length_cell(desc, rec, n - 1)) {
        SQLLEN length;
        std::memcpy(&length, cell, sizeof length);
        if (length == SQL_COLUMN_IGNORE) continue;
      }
      text.name(result->fields[i].org_name).add("=");
      const SQLRETURN rc = copy_rowdata(stmt, text, i, n - 1);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
      any = true;
    }
    if (!any) {
      if (row_number == 0) return SQL_NO_DATA;
      return nvodbc_set_stmt_error(stmt, "21S02",
                                   "Degree of derived table does not match column list", 0);
    }
    text.drop(1);
  }
  if (!text.ok()) return out_of_memory(stmt);
  return build_where_clause(stmt, text, n);
}

/* What the rows of an update or delete came to: the rows tried and
   failed, and the record of the first that failed, which names its row. */
struct RowOutcomes {
  uint64_t tried = 0, failed = 0;
  ErrorRecord first_failure;

  void failure(Stmt *stmt, SQLULEN n) {
    set_row_status(stmt, n - 1, SQL_ROW_ERROR);
    if (failed++ == 0) {
      copy_error_record(&first_failure, &stmt->error);
      first_failure.row_number = static_cast<SQLLEN>(n);
    }
  }
  /* Some rows failed: the record of the first, SQL_ERROR when every row
     failed, else a warning, as the rows that changed did. */
  SQLRETURN answer(Stmt *stmt) {
    first_failure.reported = 0;
    first_failure.retcode = failed == tried ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    copy_error_record(&stmt->error, &first_failure);
    return first_failure.retcode;
  }
};

/* SQL_UPDATE and SQL_DELETE of rowset rows: a statement per row, built
   from the bound values (for an update) and the row's WHERE clause.  A
   row that fails gets SQL_ROW_ERROR and the rows after it are still
   changed; with row 0 the rows the application ignores, and those
   deleted before, are left alone. */
SQLRETURN setpos_change(Stmt *stmt, SQLULEN row_number, SQLUSMALLINT lock, bool update) {
  if (row_number > stmt->rowset.rows) return set_error(stmt, NVERR_HY107, nullptr, 0);
  const char *db;
  const char *table = table_to_change(stmt, &db);
  if (!table) return SQL_ERROR;
  if (row_number) {
    if (row_deleted(stmt, row_number)) return set_error(stmt, NVERR_HY109, nullptr, 0);
    /* The cursor goes to the row it changes. */
    std::lock_guard<HandleLock> guard(stmt->result_lock);
    if (SQLRETURN rc = set_current_row(stmt, row_number); rc != SQL_SUCCESS) return rc;
  }
  if (update)
    if (SQLRETURN rc = setpos_dae_check_and_init(stmt, row_number, lock, DAE_SETPOS_UPDATE);
        rc != SQL_SUCCESS)
      return rc;

  std::unique_lock<DbcMutex> hold;
  if (SQLRETURN rc = positioned_hold(stmt, hold); rc != SQL_SUCCESS) return rc;
  const TargetRows rows = target_rows(stmt, row_number);
  std::vector<bool> changed;
  try {
    changed.assign(stmt->rowset.rows, false);
  } catch (...) {
    return out_of_memory(stmt);
  }
  RowOutcomes outcomes;
  uint64_t total = 0;
  for (SQLULEN n = rows.first; n <= rows.last && n >= 1; ++n) {
    if (row_number == 0 && setpos_skips(stmt, n)) continue;
    SqlText text(stmt);
    SQLRETURN rc = change_statement(stmt, text, db, table, row_number, n, update);
    if (rc == SQL_NO_DATA) continue;
    ++outcomes.tried;
    uint64_t affected = 0;
    if (rc == SQL_SUCCESS) rc = exec_stmt_query(stmt, text.text(), text.length(), &affected);
    if (rc != SQL_SUCCESS) {
      outcomes.failure(stmt, n);
      continue;
    }
    total += affected;
    changed[n - 1] = affected > 0;
    if (!update && affected > 0) mark_row_deleted(stmt, n);
  }
  if (!update && stmt->options.cursor_type == SQL_CURSOR_DYNAMIC)
    stmt->rowset.rows = total >= stmt->rowset.rows
                            ? 0
                            : stmt->rowset.rows - static_cast<uint32_t>(total);
  const SQLRETURN rc = update_setpos_status(stmt, row_number, total, changed,
                                            update ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
  return outcomes.failed ? outcomes.answer(stmt) : rc;
}

/* The positioned statements of WHERE CURRENT OF: the statement's text
   before the clause, with the clause that identifies the cursor's
   current row (the row it positioned on, else row 1 of its rowset). */
SQLRETURN nv_pos_delete(Stmt *cursor, Stmt *stmt, SqlText &text) {
  std::unique_lock<DbcMutex> hold;
  if (SQLRETURN rc = positioned_hold(stmt, hold); rc != SQL_SUCCESS) return rc;
  if (build_where_clause(cursor, text, cursor->rowset.current) != SQL_SUCCESS) {
    copy_stmt_error(stmt, cursor);
    return SQL_ERROR;
  }
  uint64_t affected = 0;
  if (SQLRETURN rc = exec_stmt_query(stmt, text.text(), text.length(), &affected); rc != SQL_SUCCESS)
    return rc;
  set_affected(stmt, affected);
  const SQLRETURN rc = update_status(stmt, cursor, SQL_ROW_DELETED);
  if (rc == SQL_SUCCESS) mark_row_deleted(cursor, cursor->rowset.current);
  return rc;
}

SQLRETURN nv_pos_update(Stmt *cursor, Stmt *stmt, SqlText &text) {
  Dbc *dbc = stmt->dbc;
  Stmt *run = nullptr;
  if (nv_SQLAllocStmt(dbc, &run) != SQL_SUCCESS || !run)
    return set_error(stmt, NVERR_HY000, "nv_SQLAllocStmt() failed.", 0);
  struct Dropper {
    Stmt *stmt;
    ~Dropper() { nv_SQLFreeStmt(stmt, SQL_DROP); }
  } dropper{run};
  /* The WHERE clause, the values of the SET part and the sending in one
     hold, released before the statement that ran it is dropped. */
  std::unique_lock<DbcMutex> hold;
  if (SQLRETURN rc = positioned_hold(stmt, hold); rc != SQL_SUCCESS) return rc;
  /* How the session reads quotes decides where the markers are. */
  if (dbc->sql_mode_stale && reget_sql_mode(dbc) != 0) return client_failure(stmt);
  if (build_where_clause(cursor, text, cursor->rowset.current) != SQL_SUCCESS) {
    copy_stmt_error(stmt, cursor);
    return SQL_ERROR;
  }
  auto *built = reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.text()));
  const auto length = static_cast<SQLINTEGER>(text.length());
  if (nv_SQLPrepare(run, built, length, false) != SQL_SUCCESS)
    return set_error(stmt, NVERR_HY000, "nv_SQLPrepare() failed.", 0);
  /* The markers of the SET part take the statement's parameters. */
  if (run->marker_count > 0 && (NorvikCopyDesc(stmt->apd, run->apd) != SQL_SUCCESS ||
                                NorvikCopyDesc(stmt->ipd, run->ipd) != SQL_SUCCESS))
    return out_of_memory(stmt);
  /* An array of parameter rows goes through the execution's own holds. */
  SQLRETURN rc;
  if (run->apd->array_size > 1) {
    hold.unlock();
    rc = nv_SQLExecute(run);
    hold.lock();
  } else {
    rc = execute_in_hold(run);
  }
  if (rc == SQL_NEED_DATA) {
    /* The statement itself runs the built text once its values are
       supplied. */
    if (nv_SQLPrepare(stmt, built, length, false) != SQL_SUCCESS) return SQL_ERROR;
    stmt->dae_type = DAE_EXECUTE;
    stmt->next_dae_param = run->next_dae_param;
    return SQL_NEED_DATA;
  }
  /* A failure, or the server's warnings about the update, is the
     statement's. */
  if (rc != SQL_SUCCESS) copy_stmt_error(stmt, run);
  if (!SQL_SUCCEEDED(rc)) return rc;
  const uint64_t affected = norvik_affected_rows(&dbc->handle);
  set_affected(stmt, affected == ~uint64_t{0} ? 0 : affected);
  const SQLRETURN status = update_status(stmt, cursor, SQL_ROW_UPDATED);
  return status == SQL_SUCCESS ? rc : status;
}

/* SQL_REFRESH: rowset row n (every row for 0) read again into its
   buffers where the rowset stands, a dynamic cursor's statement run
   again first; the cursor is left on row n (row 1 for 0). */
SQLRETURN setpos_refresh(Stmt *stmt, SQLULEN row_number) {
  if (row_number > stmt->rowset.rows) return set_error(stmt, NVERR_HY107, nullptr, 0);
  if (!refresh_dynamic(stmt)) return SQL_ERROR;
  std::lock_guard<HandleLock> guard(stmt->result_lock);
  return refresh_rows(stmt, row_number);
}

/* SQL_POSITION: rowset row n becomes the current row that SQLGetData
   reads. */
SQLRETURN setpos_position(Stmt *stmt, SQLULEN row_number) {
  if (row_number == 0) return set_error(stmt, NVERR_HY109, nullptr, 0);
  if (row_number > stmt->rowset.rows) return set_error(stmt, NVERR_HY107, nullptr, 0);
  if (!refresh_dynamic(stmt)) return SQL_ERROR;
  std::lock_guard<DbcMutex> guard(stmt->dbc->lock);
  std::lock_guard<HandleLock> result_guard(stmt->result_lock);
  if (!stmt->result) return set_error(stmt, NVERR_HY107, nullptr, 0);
  return set_current_row(stmt, row_number);
}

}  // namespace

const char *check_if_positioned_cursor_exists(Stmt *stmt, Stmt **cursor) {
  *cursor = nullptr;
  const char *text = stmt->stmt_text;
  if (!text) return nullptr;
  /* The last four words: WHERE CURRENT OF and the cursor's name, before
     the closing brace of an ODBC escape around the statement. */
  const char *end = stmt->close_brace ? text + stmt->close_brace - 1 : stmt->stmt_text_end;
  std::string_view words[4];
  last_spaced_words(read_rules_of(stmt->dbc), text, end, words);
  if (words[0].empty() || !is_keyword(words[1], "OF") || !is_keyword(words[2], "CURRENT") ||
      !is_keyword(words[3], "WHERE"))
    return nullptr;
  const char *where = words[3].data();
  const std::string_view wanted = words[0];
  Dbc *dbc = stmt->dbc;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    for (list_node *node = dbc->statements; node; node = node->next) {
      auto *other = static_cast<Stmt *>(node->data);
      /* Another statement's result comes and goes under its own lock, on
         its own thread. */
      std::unique_lock<HandleLock> result(other->result_lock, std::defer_lock);
      if (other != stmt) result.lock();
      if (!other->result || !other->cursor_name) continue;
      if (std::strlen(other->cursor_name) == wanted.size() &&
          nvodbc_casecmp(other->cursor_name, wanted.data(), wanted.size()) == 0) {
        *cursor = other;
        return where;
      }
    }
  }
  char message[NVODBC_MESSAGE_SIZE];
  std::snprintf(message, sizeof message, "Cursor '%.*s' does not exist or does not have a result set.",
                static_cast<int>(std::min<size_t>(wanted.size(), 256)), wanted.data());
  nvodbc_set_stmt_error(stmt, "34000", message, kNoSuchCursor);
  return where;
}

SQLRETURN do_nv_pos_cursor(Stmt *stmt, Stmt *cursor) {
  if (!cursor || stmt->error.native == kNoSuchCursor)
    return set_error(stmt, NVERR_HY000, "ER_INVALID_CURSOR_NAME", 0);
  /* Before its first fetch, or past its last row, the cursor is on no
     row. */
  if (cursor->rowset.current == 0) return set_error(stmt, NVERR_24000, nullptr, 0);
  /* From past the opening brace of an ODBC escape around the statement,
     which the server is to get as a blank (the closing one stands after
     the WHERE CURRENT OF, which is cut off). */
  const char *text = skip_leading_spaces(stmt->stmt_text + stmt->open_brace);
  const size_t length = std::strlen(text);
  SqlText built(stmt);
  built.add({text, length});
  if (!built.ok()) return out_of_memory(stmt);
  SQLRETURN rc;
  const std::string_view verb = first_word(read_rules_of(stmt->dbc), text, text + length);
  if (begins_with(verb.data(), verb.size(), "delete"))
    rc = nv_pos_delete(cursor, stmt, built);
  else if (begins_with(verb.data(), verb.size(), "update"))
    rc = nv_pos_update(cursor, stmt, built);
  else
    rc = set_error(stmt, NVERR_HY000, "Specified SQL syntax is not supported", 0);
  if (SQL_SUCCEEDED(rc)) stmt->state = ST_EXECUTED;
  return rc;
}

/* A WHERE CURRENT OF statement runs with its saved text in place. */
void restore_saved_text(Stmt *stmt) {
  if (!stmt->saved_text) return;
  nv_no_flags_free(stmt->stmt_text);
  stmt->stmt_text = stmt->saved_text;
  stmt->stmt_text_end = stmt->saved_text_end;
  stmt->saved_text = stmt->saved_text_end = nullptr;
}

bool run_positioned_statement(Stmt *stmt, SQLRETURN *rc) {
  Stmt *cursor = nullptr;
  char *where = const_cast<char *>(check_if_positioned_cursor_exists(stmt, &cursor));
  if (!where) return false;
  const size_t length = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text);
  char *saved = static_cast<char *>(nv_malloc(length + 1, 0));
  if (!saved) {
    *rc = out_of_memory(stmt);
    return true;
  }
  std::memcpy(saved, stmt->stmt_text, length);
  saved[length] = '\0';
  nv_no_flags_free(stmt->saved_text);
  stmt->saved_text = saved;
  stmt->saved_text_end = saved + length;
  if (cursor && streams_result(cursor)) {
    restore_saved_text(stmt);
    *rc = set_error(stmt, NVERR_HY010, nullptr, 0);
    return true;
  }
  *where = '\0';
  stmt->stmt_text_end = where;
  *rc = do_nv_pos_cursor(stmt, cursor);
  /* A statement waiting for its values keeps the built text until they
     are supplied; SQLParamData puts the saved one back. */
  if (*rc != SQL_NEED_DATA) restore_saved_text(stmt);
  return true;
}

SQLRETURN nv_SQLSetPos(Stmt *stmt, SQLULEN row_number, SQLUSMALLINT operation,
                       SQLUSMALLINT lock) {
  nvodbc_clear_error(&stmt->error);
  if (!stmt->result) return set_error(stmt, NVERR_HY010, nullptr, 0);
  /* A streamed result keeps the rows of its current rowset only, to be
     positioned on: none can be read again from the server or changed. */
  if (RowSource(stmt).streamed() && operation != SQL_ADD && operation != SQL_POSITION)
    return set_error(stmt, NVERR_HY010, nullptr, 0);
  if (operation == SQL_ADD) {
    if (lock != SQL_LOCK_NO_CHANGE) return set_error(stmt, NVERR_HYC00, nullptr, 0);
    return setpos_add(stmt, row_number, lock);
  }
  if (row_number > norvik_num_rows(stmt->result) + scroller_block_start(stmt))
    return set_error(stmt, NVERR_HY107, nullptr, 0);
  if (lock != SQL_LOCK_NO_CHANGE) return set_error(stmt, NVERR_HYC00, nullptr, 0);
  switch (operation) {
    case SQL_POSITION:
      return setpos_position(stmt, row_number);
    case SQL_REFRESH:
      return setpos_refresh(stmt, row_number);
    case SQL_UPDATE:
      return setpos_change(stmt, row_number, lock, true);
    case SQL_DELETE:
      return setpos_change(stmt, row_number, lock, false);
    default:
      return set_error(stmt, NVERR_HY009, nullptr, 0);
  }
}

SQLRETURN complete_setpos_data_at_exec(Stmt *stmt) {
  /* SQLParamData comes here only for a SetPos with its values pending;
     it answers a call out of sequence itself. */
  const uint8_t kind = stmt->dae_type;
  assert((kind == DAE_SETPOS_ADD || kind == DAE_SETPOS_UPDATE) && stmt->setpos_apd);
  stmt->dae_type = DAE_SETPOS_COMPLETING;
  const SQLRETURN rc =
      nv_SQLSetPos(stmt, stmt->setpos_row, kind == DAE_SETPOS_ADD ? SQL_ADD : SQL_UPDATE,
                   stmt->setpos_lock);
  desc_free(stmt->setpos_apd);
  stmt->setpos_apd = nullptr;
  return rc;
}
