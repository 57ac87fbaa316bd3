/*
  results.cc - moving through results for the application: the column
  count and descriptions (with the pre-execute of a statement only
  prepared), column binding, the row source, the fetch of a rowset, the
  current row with SQLSetPos's refresh, and SQLGetData.

  The rows come from three places: a result the client library stored,
  one it streams from the connection (a forward-only cursor with
  NO_CACHE), or rows the driver built in memory (type information,
  catalog results).  With a prefetch scroller (scroller.cc) the stored or
  streamed result holds one block of the rows, and the next block is
  asked for when its rows run out.  One row source (RowSource) reads
  them all, for the fetch and for the positioned operations alike, and
  keeps a copy of the rows of the rowset that its result cannot give
  again, so that row n of the rowset is found after later reads.

  The current row, the one SQLGetData reads, is row 1 of the rowset
  after a fetch and the row SQLSetPos names after it; WHERE CURRENT OF
  and SQL_ATTR_ROW_NUMBER read the same one (Rowset, handle.h).

  A rowset is converted in one loop: the bound columns are resolved once
  into the statement's BoundColumn array, then every row's values go
  through them column by column.  Nothing is allocated per row or per
  value, and the process locale is never switched: the conversions read
  numbers in the "C" form by themselves.

  Each value goes into the application's C type through the conversions
  of convert.cc (sql_get_data).
*/
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "driver/convert.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/internal_statements.h"
#include "driver/results.h"
#include "driver/scroller.h"

namespace {

/* The connection's data source options, when it has a data source. */
bool ds_option(const Stmt *stmt, int32_t DataSource::*option) {
  const DataSource *ds = stmt->dbc->ds;
  return ds && ds->*option;
}

/* The rows of the result live in memory that the driver built. */
bool in_memory(const Stmt *stmt) { return stmt->built.owned || stmt->built.rows; }

/* The client library reads the rows from the connection while they are
   fetched. */
bool streamed(const Stmt *stmt) {
  return !in_memory(stmt) && stmt->result && stmt->result->data == nullptr;
}

/* The length of a value: the one the row gives, or its text's when the
   row gives none (NVODBC_LENGTH_UNKNOWN: a row made by the driver).  A
   length of 0 is an empty value, whatever bytes follow it. */
SQLULEN value_length(const char *value, uint64_t given) {
  if (given != NVODBC_LENGTH_UNKNOWN || !value) return given == NVODBC_LENGTH_UNKNOWN ? 0 : given;
  return std::strlen(value);
}

/* The dummy binds and the pre-execute that the metadata calls need. */
SQLRETURN prepare_metadata(Stmt *stmt) {
  /* Only a statement about to be pre-executed needs values for its
     unbound markers; binding them at any other time would let the next
     execution send 'NULL' for a marker the application never bound. */
  if (stmt->marker_count && stmt->dummy_bind_state == DUMMY_BIND_NONE &&
      stmt->state == ST_PREPARED && stmt->text_kind.read) {
    const SQLRETURN rc = do_dumnv_parambind(stmt);
    if (!SQL_SUCCEEDED(rc)) return rc;
  }
  return check_result(stmt);
}

}  // namespace

SQLRETURN check_result(Stmt *stmt) {
  switch (stmt->state) {
    case ST_UNKNOWN:
      return set_error(stmt, NVERR_24000, "Invalid cursor state", 0);
    case ST_PREPARED:
      break;
    default:
      return SQL_SUCCESS;
  }
  if (!stmt->text_kind.read) return SQL_SUCCESS;
  /* The execution sends the select limit 0 in the hold of the request,
     and puts the statement's own back before it lets the connection go:
     another thread's request never runs under the 0. */
  stmt->pre_execute = 1;
  const SQLRETURN rc = nv_SQLExecute(stmt);
  stmt->pre_execute = 0;
  if (SQL_SUCCEEDED(rc)) stmt->state = ST_PRE_EXECUTED;
  return rc;
}

SQLRETURN do_dumnv_parambind(Stmt *stmt) {
  static char kNull[] = "NULL";
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    DescRec *aprec = desc_get_rec(stmt->apd, static_cast<int>(i), false);
    if (aprec && aprec->par.bound) continue;
    const SQLRETURN rc = nv_SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1),
                                             SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, kNull,
                                             SQL_NTS, nullptr);
    if (!SQL_SUCCEEDED(rc)) return rc;
    desc_get_rec(stmt->apd, static_cast<int>(i), false)->par.bound = 0;
  }
  stmt->dummy_bind_state = DUMMY_BIND_BOUND;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLNumResultCols(Stmt *stmt, SQLSMALLINT *count) {
  const SQLRETURN rc = prepare_metadata(stmt);
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (count) *count = static_cast<SQLSMALLINT>(stmt->result ? stmt->result->field_count : 0);
  return rc;
}

namespace {

/* The IRD record of a described column, or null with the error set. */
DescRec *described_column(Stmt *stmt, SQLUSMALLINT column) {
  if (!stmt->result) {
    set_error(stmt, NVERR_07005, "No result set", 0);
    return nullptr;
  }
  if (column == 0 || column > stmt->ird->count) {
    set_error(stmt, NVERR_07009, "Invalid descriptor index", 0);
    return nullptr;
  }
  return desc_get_rec(stmt->ird, column - 1, false);
}

const char *text_or_empty(const char *text) { return text ? text : ""; }

}  // namespace

SQLRETURN NorvikDescribeCol(Stmt *stmt, SQLUSMALLINT column, char **name, int *name_allocated,
                            SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *digits,
                            SQLSMALLINT *nullable) {
  *name = nullptr;
  *name_allocated = 0;
  const SQLRETURN rc = prepare_metadata(stmt);
  if (!SQL_SUCCEEDED(rc)) return rc;
  const DescRec *rec = described_column(stmt, column);
  if (!rec) return SQL_ERROR;
  if (type) *type = rec->concise_type;
  if (size) *size = rec->length;
  if (digits) *digits = rec->scale;
  if (nullable) *nullable = rec->nullable;
  const char *column_name = text_or_empty(rec->name);
  if (ds_option(stmt, &DataSource::full_column_names) && rec->table_name && *rec->table_name) {
    const size_t table = std::strlen(rec->table_name), own = std::strlen(column_name);
    char *full = static_cast<char *>(nv_malloc(table + own + 2, 0));
    if (!full) {
      *name_allocated = -1;
      return rc;
    }
    std::memcpy(full, rec->table_name, table);
    full[table] = '.';
    std::memcpy(full + table + 1, column_name, own + 1);
    *name = full;
    *name_allocated = 1;
    return rc;
  }
  *name = const_cast<char *>(column_name);
  return rc;
}

SQLRETURN NorvikColAttribute(Stmt *stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                             const char **text, SQLLEN *number) {
  *text = nullptr;
  SQLLEN scratch = 0;
  if (!number) number = &scratch;
  if (!SQL_SUCCEEDED(prepare_metadata(stmt))) return SQL_ERROR;
  if (!stmt->result) return set_error(stmt, NVERR_07005, "No result set", 0);
  if (column == 0) {
    /* The bookmark column's type. */
    if (field != SQL_DESC_TYPE) return set_error(stmt, NVERR_07009, "Invalid descriptor index", 0);
    *number = SQL_INTEGER;
    return SQL_SUCCESS;
  }
  const DescRec *rec = described_column(stmt, column);
  if (!rec) return SQL_ERROR;
  switch (field) {
    case SQL_COLUMN_COUNT:
    case SQL_DESC_COUNT:
      *number = stmt->ird->count;
      return SQL_SUCCESS;
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_NAME:
      *text = text_or_empty(rec->name);
      return SQL_SUCCESS;
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_TYPE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
      return stmt_SQLGetDescField(stmt, stmt->ird, static_cast<SQLSMALLINT>(column),
                                  static_cast<SQLSMALLINT>(field), number, NVODBC_IS_LEN);
    case SQL_COLUMN_LENGTH:
      *number = rec->octet_length;
      return SQL_SUCCESS;
    case SQL_COLUMN_PRECISION:
      *number = rec->precision;
      return SQL_SUCCESS;
    case SQL_COLUMN_SCALE:
      *number = rec->scale;
      return SQL_SUCCESS;
    case SQL_COLUMN_NULLABLE:
      *number = rec->nullable;
      return SQL_SUCCESS;
    case SQL_DESC_TYPE_NAME:
      *text = text_or_empty(rec->type_name);
      return SQL_SUCCESS;
    case SQL_DESC_TABLE_NAME:
      *text = text_or_empty(rec->table_name);
      return SQL_SUCCESS;
    case SQL_DESC_SCHEMA_NAME:
      *text = text_or_empty(rec->schema_name);
      return SQL_SUCCESS;
    case SQL_DESC_CATALOG_NAME:
      *text = text_or_empty(rec->catalog_name);
      return SQL_SUCCESS;
    case SQL_DESC_BASE_COLUMN_NAME:
      *text = text_or_empty(rec->base_column_name);
      return SQL_SUCCESS;
    case SQL_DESC_BASE_TABLE_NAME:
      *text = text_or_empty(rec->base_table_name);
      return SQL_SUCCESS;
    case SQL_DESC_LITERAL_PREFIX:
      *text = text_or_empty(rec->literal_prefix);
      return SQL_SUCCESS;
    case SQL_DESC_LITERAL_SUFFIX:
      *text = text_or_empty(rec->literal_suffix);
      return SQL_SUCCESS;
    case NVODBC_COLUMN_PRIMARY_KEY:
      *number = rec->row.field && (rec->row.field->flags & NORVIK_FLAG_PRIMARY_KEY) ? 1 : 0;
      return SQL_SUCCESS;
    default:
      return set_error(stmt, NVERR_HY091, "Invalid descriptor field identifier", 0);
  }
}

SQLRETURN nv_SQLBindCol(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                        SQLLEN buffer_length, SQLLEN *length) {
  Desc *ard = stmt->ard;
  if (!data && !length) {
    /* Unbinding: the last record goes, and with it every record before it
       that is left with nothing bound; another keeps its place with
       nothing bound, its indicator neither (SQLBindCol binds the
       indicator to the length cell): the application may free or reuse
       every buffer it unbound. */
    if (column == 0 || column > ard->count) return SQL_SUCCESS;
    desc_changed(ard);
    if (column == ard->count) {
      --ard->count;
      while (ard->count > 0) {
        const DescRec *last = desc_get_rec(ard, static_cast<int>(ard->count - 1), false);
        if (last->data_ptr || last->octet_length_ptr || last->indicator_ptr) break;
        --ard->count;
      }
      return SQL_SUCCESS;
    }
    DescRec *rec = desc_get_rec(ard, column - 1, false);
    rec->data_ptr = nullptr;
    rec->octet_length_ptr = nullptr;
    rec->indicator_ptr = nullptr;
    return SQL_SUCCESS;
  }
  if (column == 0 || (stmt->state == ST_EXECUTED && column > stmt->ird->count))
    return set_error(stmt, NVERR_07009, "Invalid descriptor index", 9);
  if (!desc_get_rec(ard, column - 1, true)) return set_error(stmt, NVERR_HY001, nullptr, 0);
  const auto record = static_cast<SQLSMALLINT>(column);
  auto as_value = [](SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); };
  SQLRETURN rc = stmt_SQLSetDescField(stmt, ard, record, SQL_DESC_CONCISE_TYPE, as_value(c_type),
                                      SQL_IS_SMALLINT);
  if (rc == SQL_SUCCESS)
    rc = stmt_SQLSetDescField(stmt, ard, record, SQL_DESC_OCTET_LENGTH,
                              as_value(bind_length(c_type, buffer_length)), NVODBC_IS_LEN);
  if (rc == SQL_SUCCESS)
    rc = stmt_SQLSetDescField(stmt, ard, record, SQL_DESC_DATA_PTR, data, SQL_IS_POINTER);
  if (rc == SQL_SUCCESS)
    rc = stmt_SQLSetDescField(stmt, ard, record, SQL_DESC_INDICATOR_PTR, length, SQL_IS_POINTER);
  if (rc == SQL_SUCCESS)
    rc = stmt_SQLSetDescField(stmt, ard, record, SQL_DESC_OCTET_LENGTH_PTR, length,
                              SQL_IS_POINTER);
  return rc;
}

SQLUSMALLINT sqlreturn2row_status(SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS: return SQL_ROW_SUCCESS;
    case SQL_SUCCESS_WITH_INFO: return SQL_ROW_SUCCESS_WITH_INFO;
    default: return SQL_ROW_ERROR;
  }
}

namespace {

/* A length or indicator cell: the application's buffers need not be
   aligned (row-wise binding with any bind offset). */
void put_cell(char *cell, SQLLEN value) { std::memcpy(cell, &value, sizeof value); }

/* Grows one of the plan's arrays to room for `count` entries; false when
   it cannot ("HY001" set). */
template <class T>
bool plan_room(Stmt *stmt, T **array, uint32_t *capacity, SQLLEN count) {
  if (static_cast<uint64_t>(count) <= *capacity) return true;
  auto *grown = static_cast<T *>(
      nv_realloc(*array, sizeof(T) * static_cast<size_t>(count), NV_FLAG_ALLOW_NULL));
  if (!grown) {
    set_error(stmt, NVERR_HY001, nullptr, 0);
    return false;
  }
  *array = grown;
  *capacity = static_cast<uint32_t>(count);
  return true;
}

/* Makes the statement's column plan (handle.h) for its descriptors as
   they are; false when its arrays cannot grow ("HY001" set). */
bool make_plan(Stmt *stmt) {
  ColumnPlan &plan = stmt->plan;
  Desc *ard = stmt->ard, *ird = stmt->ird;
  plan.ard = nullptr;
  const SQLLEN columns = std::max<SQLLEN>(ird->count, 0);
  const SQLLEN bindable = std::min<SQLLEN>(std::max<SQLLEN>(ard->count, 0), columns);
  if (!plan_room(stmt, &plan.columns, &plan.column_capacity, columns) ||
      !plan_room(stmt, &plan.bound, &plan.bound_capacity, bindable))
    return false;
  uint32_t bound = 0;
  for (SQLLEN i = 0; i < columns; ++i) {
    DescRec *irec = desc_get_rec(ird, static_cast<int>(i), false);
    const DescRec *rec = i < bindable ? desc_get_rec(ard, static_cast<int>(i), false) : nullptr;
    plan.columns[i] = PlannedColumn{irec, rec, 0, false, QuickConversion::none};
    if (!rec || (!rec->data_ptr && !rec->octet_length_ptr && !rec->indicator_ptr)) continue;
    BoundColumn &c = plan.bound[bound++];
    c.data = static_cast<char *>(rec->data_ptr);
    /* The length and the NULL indicator go to one cell unless the
       application gave them cells of their own. */
    c.length = reinterpret_cast<char *>(rec->octet_length_ptr);
    c.indicator = rec->indicator_ptr != rec->octet_length_ptr
                      ? reinterpret_cast<char *>(rec->indicator_ptr)
                      : nullptr;
    if (ard->bind_type) {
      c.data_stride = c.cell_stride = ard->bind_type;
    } else {
      c.data_stride = bind_length(rec->concise_type, rec->octet_length);
      c.cell_stride = sizeof(SQLLEN);
    }
    c.buffer_length = rec->octet_length;
    c.c_type = rec->concise_type;
    c.ard = rec;
    c.ird = irec;
    c.column = static_cast<uint32_t>(i);
    c.convertible = c.c_type != SQL_ARD_TYPE && described_conversion_possible(irec, c.c_type);
    c.quick = c.convertible ? quick_conversion(irec, c.c_type) : QuickConversion::none;
  }
  plan.bound_count = bound;
  plan.column_count = static_cast<uint32_t>(columns);
  plan.ard_version = ard->version;
  plan.ird_version = ird->version;
  plan.ard = ard;
  return true;
}

/* The statement's column plan made again unless it still holds; false
   when it cannot be made ("HY001" set). */
inline bool current_plan(Stmt *stmt) {
  const ColumnPlan &plan = stmt->plan;
  if (plan.ard == stmt->ard && plan.ard_version == stmt->ard->version &&
      plan.ird_version == stmt->ird->version)
    return true;
  return make_plan(stmt);
}

/* The current row's lengths, for SQLGetData: `lengths` (null when the row
   gives none) into the IRD records of the plan's columns. */
void keep_row_lengths(const ColumnPlan &plan, const uint64_t *lengths, unsigned fields) {
  const uint32_t n = std::min<uint32_t>(plan.column_count, fields);
  /* Read once: the stores below could otherwise alias the plan. */
  const PlannedColumn *const columns = plan.columns;
  if (lengths) {
    for (uint32_t i = 0; i < n; ++i) columns[i].ird->row.current_length = lengths[i];
  } else {
    for (uint32_t i = 0; i < n; ++i) columns[i].ird->row.current_length = NVODBC_LENGTH_UNKNOWN;
  }
}

/* Grows the kept rows to room for `entries` entries of each array and
   `bytes` more bytes (kept_room); false when they cannot grow ("HY001"
   set). */
bool kept_grow(Stmt *stmt, size_t entries, size_t bytes) {
  KeptRows &kept = stmt->rowset.kept;
  if (entries > kept.room) {
    const size_t room = std::max(entries, kept.room * 2);
    auto *places = static_cast<uint64_t *>(
        nv_realloc(kept.places, sizeof(uint64_t) * room, NV_FLAG_ALLOW_NULL));
    if (places) kept.places = places;
    auto *lengths = places ? static_cast<uint64_t *>(nv_realloc(
                                 kept.lengths, sizeof(uint64_t) * room, NV_FLAG_ALLOW_NULL))
                           : nullptr;
    if (lengths) kept.lengths = lengths;
    auto *values = lengths ? static_cast<NorvikRow>(
                                 nv_realloc(kept.values, sizeof(char *) * room, NV_FLAG_ALLOW_NULL))
                           : nullptr;
    if (!values) {
      set_error(stmt, NVERR_HY001, nullptr, 0);
      return false;
    }
    kept.values = values;
    kept.room = room;
  }
  if (kept.used + bytes > kept.capacity) {
    const size_t capacity = std::max({kept.used + bytes, kept.capacity * 2, size_t{256}});
    auto *grown = static_cast<char *>(nv_realloc(kept.bytes, capacity, NV_FLAG_ALLOW_NULL));
    if (!grown) {
      set_error(stmt, NVERR_HY001, nullptr, 0);
      return false;
    }
    kept.bytes = grown;
    kept.capacity = capacity;
  }
  return true;
}

/* Room in the kept rows for `rows` rows of `fields` values and `bytes`
   more bytes; false when there is none ("HY001" set).  The bytes may
   move: a kept row's values are made from their places when it is
   asked for.  Once the rows have grown to the rowset, a streamed rowset
   keeps every row it reads without growing them again. */
inline bool kept_room(Stmt *stmt, uint32_t rows, unsigned fields, size_t bytes) {
  const KeptRows &kept = stmt->rowset.kept;
  const size_t entries = size_t{rows} * (fields + 1);
  return (entries <= kept.room && kept.used + bytes <= kept.capacity) ||
         kept_grow(stmt, entries, bytes);
}

/* Copies a row of the rowset into the kept rows, as the next one kept:
   each value with the NUL after it, so that a row of NULL values copies
   nothing.  False when there is no room ("HY001" set). */
bool kept_append(Stmt *stmt, const SourceRow &row, unsigned fields) {
  KeptRows &kept = stmt->rowset.kept;
  if (!kept_room(stmt, kept.count + 1, fields, 0)) return false;
  const size_t first = size_t{kept.count} * (fields + 1);
  uint64_t *places = kept.places + first;
  uint64_t *lengths = kept.lengths + first;
  places[fields] = 0;
  lengths[fields] = 0;
  /* A row that the client library read or stored holds its values one
     after the other, each with its NUL, up to the end its last entry
     marks: one copy takes them all, which a streamed rowset makes of
     every row it reads. */
  if (const char *end = row.values[fields]; end && row.lengths) {
    const char *begin = nullptr, *next = nullptr;
    unsigned i = 0;
    for (; i < fields; ++i) {
      const char *value = row.values[i];
      const uint64_t size = row.lengths[i];
      lengths[i] = size;
      if (!value) {
        places[i] = 0;
        continue;
      }
      if (!begin) begin = next = value;
      if (value < next || size >= static_cast<uint64_t>(end - value) || value[size] != '\0') break;
      places[i] = kept.used + 1 + static_cast<size_t>(value - begin);
      next = value + size + 1;
    }
    if (i == fields) {
      const size_t bytes = begin ? static_cast<size_t>(end - begin) : 0;
      if (!kept_room(stmt, kept.count + 1, fields, bytes)) return false;
      if (bytes) std::memcpy(kept.bytes + kept.used, begin, bytes);
      kept.used += bytes;
      ++kept.count;
      return true;
    }
  }
  size_t bytes = 0;
  for (unsigned i = 0; i < fields; ++i)
    if (row.values[i]) bytes += row.length(i) + 1;
  if (!kept_room(stmt, kept.count + 1, fields, bytes)) return false;
  for (unsigned i = 0; i < fields; ++i) {
    const char *value = row.values[i];
    lengths[i] = row.lengths ? row.lengths[i] : NVODBC_LENGTH_UNKNOWN;
    if (!value) {
      places[i] = 0;
      continue;
    }
    const size_t size = row.length(i);
    std::memcpy(kept.bytes + kept.used, value, size);
    kept.bytes[kept.used + size] = '\0';
    places[i] = kept.used + 1;
    kept.used += size + 1;
  }
  ++kept.count;
  return true;
}

/* Kept row n (from 1), its values made from their places. */
SourceRow kept_row(Stmt *stmt, SQLULEN n, unsigned fields) {
  KeptRows &kept = stmt->rowset.kept;
  const size_t first = static_cast<size_t>(n - 1) * (fields + 1);
  NorvikRow values = kept.values + first;
  const uint64_t *places = kept.places + first;
  for (unsigned i = 0; i < fields; ++i)
    values[i] = places[i] ? kept.bytes + (places[i] - 1) : nullptr;
  values[fields] = nullptr;
  return {values, kept.lengths + first};
}

/* Converts the bound columns of one row (`row` of the rowset) into the
   application's buffers; the row's code: SQL_ERROR when a column failed,
   else SQL_SUCCESS_WITH_INFO when one had something to say, else
   SQL_SUCCESS. */
SQLRETURN fill_fetch_buffers(Stmt *stmt, const BoundColumn *columns, uint32_t count, SQLULEN row,
                             SQLLEN offset, NorvikRow values, const uint64_t *lengths) {
  SQLRETURN rc = SQL_SUCCESS;
  for (uint32_t i = 0; i < count; ++i) {
    const BoundColumn &c = columns[i];
    char *value = values[c.column];
    const SQLLEN at = offset + static_cast<SQLLEN>(row) * c.data_stride;
    const SQLLEN cell = offset + static_cast<SQLLEN>(row) * c.cell_stride;
    char *target = c.data ? c.data + at : nullptr;
    char *length_cell = c.length ? c.length + cell : nullptr;
    char *indicator_cell = c.indicator ? c.indicator + cell : nullptr;
    const SQLULEN size = value_length(value, lengths ? lengths[c.column] : NVODBC_LENGTH_UNKNOWN);
    if (c.quick > QuickConversion::none && c.quick < QuickConversion::text && value && target) {
      if (const size_t written = quick_convert(c.quick, value, size, target)) {
        if (length_cell) put_cell(length_cell, static_cast<SQLLEN>(written));
        if (indicator_cell) put_cell(indicator_cell, 0);
        continue;
      }
    }
    SQLLEN length = 0;
    SQLLEN *length_out = length_cell || indicator_cell ? &length : nullptr;
    reset_getdata_position(stmt);
    const SQLRETURN column_rc =
        c.quick == QuickConversion::text && value
            ? copy_ansi_result(stmt, reinterpret_cast<SQLCHAR *>(target), c.buffer_length,
                               length_out, c.ird->row.field, value, size)
        : c.quick == QuickConversion::wide && value
            ? copy_wchar_result(stmt, reinterpret_cast<SQLWCHAR *>(target), c.buffer_length / 2,
                                length_out, c.ird->row.field, value, size)
        : c.convertible ? sql_get_data_convertible(stmt, c.c_type, c.ird->row.field, target,
                                                   c.buffer_length, length_out, value, size, c.ard)
                        : sql_get_data(stmt, c.c_type, c.ird->row.field, target, c.buffer_length,
                                       length_out, value, size, c.ard);
    if (column_rc == SQL_ERROR) {
      rc = SQL_ERROR;
      continue;
    }
    if (column_rc == SQL_SUCCESS_WITH_INFO && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
    if (length == SQL_NULL_DATA) {
      put_cell(indicator_cell ? indicator_cell : length_cell, SQL_NULL_DATA);
    } else {
      if (length_cell) put_cell(length_cell, length);
      if (indicator_cell) put_cell(indicator_cell, 0);
    }
  }
  return rc;
}

/* a + b held to the 64-bit range. */
int64_t add_held(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

/* Where a fetch of the orientation begins, or -1 for before the first
   row; false (the error set) for an unknown orientation. */
bool first_row_of(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset, int64_t total,
                  int64_t rowset, int64_t *target, bool *before_first) {
  const int64_t start = stmt->rowset.start;
  /* A negative offset that would start before the first row: the first
     rowset when it reaches into it, else nothing. */
  const auto from_end = [rowset](SQLLEN n) -> int64_t {
    return static_cast<uint64_t>(0) - static_cast<uint64_t>(n) <= static_cast<uint64_t>(rowset)
               ? 0
               : -1;
  };
  switch (orientation) {
    case SQL_FETCH_NEXT:
      *target = start < 0 ? 0 : add_held(start, stmt->rowset.rows);
      return true;
    case SQL_FETCH_FIRST:
      *target = 0;
      return true;
    case SQL_FETCH_LAST:
      /* Fewer rows than a rowset: the rowset holds them all. */
      *target = std::max<int64_t>(total - rowset, 0);
      return true;
    case SQL_FETCH_PRIOR:
      if (start < 1) {
        *target = -1;
      } else if (start < rowset) {
        /* Less than a rowset from the start: the first rowset. */
        *target = 0;
        *before_first = true;
      } else {
        *target = start - rowset;
      }
      return true;
    case SQL_FETCH_ABSOLUTE:
      if (offset >= 0)
        *target = offset - 1;
      else if (add_held(total, offset) >= 0)
        *target = total + offset;
      else
        *target = from_end(offset);
      return true;
    case SQL_FETCH_RELATIVE:
      *target = add_held(start, offset);
      /* Back over the start from within a rowset of it: the first
         rowset, with 01S06 as for PRIOR. */
      if (start > 0 && *target < 0) {
        *target = from_end(offset);
        *before_first = *target == 0;
      }
      return true;
    default:
      set_error(stmt, NVERR_HY106, "Fetch type out of range", 0);
      return false;
  }
}

/* A block the scroller could not read: the cancel that stopped it, or the
   client's error, mapped as for any statement the driver sends (a lost
   connection is "08S01"). */
SQLRETURN prefetch_failed(Stmt *stmt) {
  if (cancel_marked(stmt)) return operation_canceled(stmt);
  NorvikHandle *handle = &stmt->dbc->handle;
  return set_mapped_error(stmt, NVERR_HY000, norvik_error(handle), norvik_errno(handle));
}

/* The rows of the current block are all there are: it brought fewer than
   it asked for. */
bool last_block(const Stmt *stmt) {
  return norvik_num_rows(stmt->result) < stmt->scroller.requested;
}

/* Asks for the scroller's next block (written last by scroller_move):
   SQL_SUCCESS, SQL_NO_DATA past the maximum rows, or SQL_ERROR with the
   error recorded (another statement's streamed result still open on the
   connection or its further results unread, the client's error, a
   cancel). */
SQLRETURN fetch_block(Stmt *stmt) {
  if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return refused;
  const SQLRETURN rc = scroller_prefetch(stmt);
  return rc == SQL_ERROR ? prefetch_failed(stmt) : rc;
}

/* The scroller's block is moved so that it holds the target row, for a
   fetch that jumps out of the block the result holds. */
SQLRETURN scroller_jump(Stmt *stmt, int64_t target) {
  Scroller &scroller = stmt->scroller;
  scroller.next_offset = static_cast<uint64_t>(target) / scroller.block * scroller.block;
  scroller_move(stmt);
  return fetch_block(stmt);
}

/* A new rowset has no rows deleted. */
void clear_deleted(Rowset &r) {
  if (!r.deleted_rows) return;
  std::memset(r.deleted, 0, r.deleted_room);
  r.deleted_rows = 0;
}

/* The code of a rowset with one more row's: the first row decides
   alone; any row that differs from the rows before it makes the rowset's
   code a warning. */
SQLRETURN with_row(SQLRETURN rowset, SQLRETURN row, bool first) {
  if (first) return row;
  return row == rowset ? rowset : SQL_SUCCESS_WITH_INFO;
}

/* The row's values as the current row, which SQLGetData reads, with
   their lengths. */
void make_current(Stmt *stmt, const ColumnPlan &plan, SQLULEN n, const SourceRow &row) {
  Rowset &rowset = stmt->rowset;
  rowset.current = static_cast<uint32_t>(n);
  rowset.values = row.values;
  keep_row_lengths(plan, row.lengths, stmt->result->field_count);
}

}  // namespace

/* ------------------------------------------------------------------------
   The row source
   ------------------------------------------------------------------------ */

uint64_t SourceRow::length(unsigned column) const {
  const char *value = values[column];
  return value ? value_length(value, lengths ? lengths[column] : NVODBC_LENGTH_UNKNOWN) : 0;
}

RowSource::RowSource(Stmt *stmt)
    : stmt_(stmt),
      kind_(in_memory(stmt)                         ? Kind::built
            : stmt->result && !stmt->result->data ? Kind::stream
                                                  : Kind::stored),
      blocks_(scroller_exists(stmt)) {}

int64_t RowSource::total() const {
  const uint64_t base = blocks_ ? scroller_block_start(stmt_) : 0;
  return static_cast<int64_t>(norvik_num_rows(stmt_->result) + base);
}

int64_t RowSource::place(int64_t *target, int64_t rowset) {
  Stmt *stmt = stmt_;
  Rowset &r = stmt->rowset;
  int64_t total = this->total();
  if (blocks_) {
    if (static_cast<uint64_t>(*target) < scroller_block_start(stmt) || *target > total) {
      const SQLRETURN rc = scroller_jump(stmt, *target);
      if (rc == SQL_ERROR) {
        failed_ = true;
        return -1;
      }
      if (rc == SQL_NO_DATA) return 0;
      total = this->total();
    }
  } else if (*target > total) {
    *target = total;
  }
  read_ = 0;
  r.kept.count = 0;
  r.kept.used = 0;
  if (kind_ == Kind::stored) {
    /* The next rowset continues where the last one ended, without
       walking the rows again. */
    NorvikResult *result = stmt->result;
    if (stmt->options.cursor_type != SQL_CURSOR_DYNAMIC && *target == add_held(r.start, r.rows) &&
        *target != 0 && r.end)
      norvik_row_seek(result, r.end);
    else
      norvik_data_seek(result, static_cast<uint64_t>(*target) - scroller_block_start(stmt));
    r.first = norvik_row_tell(result);
  }
  return blocks_ || kind_ == Kind::stream ? rowset : std::min(rowset, total - *target);
}

SourceRow RowSource::built_row(uint64_t at) const {
  const Stmt *stmt = stmt_;
  const uint64_t first = at * stmt->result->field_count;
  return {stmt->built.rows + first, stmt->built.lengths ? stmt->built.lengths + first : nullptr};
}

SourceRow RowSource::shaped(const SourceRow &row) const {
  if (!row.values || !stmt_->built.transform) return row;
  return {stmt_->built.transform(stmt_, row.values), nullptr};
}

bool RowSource::keep(const SourceRow &row) {
  if (kept_append(stmt_, row, stmt_->result->field_count)) return true;
  failed_ = true;
  return false;
}

bool RowSource::next_block() {
  Stmt *stmt = stmt_;
  Rowset &r = stmt->rowset;
  /* The rows of the rowset in the block go with it: they are kept. */
  if (kind_ == Kind::stored && read_ > r.kept.count) {
    NorvikResult *result = stmt->result;
    norvik_row_seek(result, r.first);
    for (uint32_t i = r.kept.count; i < read_; ++i) {
      NorvikRow row = norvik_fetch_row(result);
      if (!row || !keep({row, norvik_fetch_lengths(result)})) return false;
    }
  }
  scroller_move(stmt);
  const SQLRETURN rc = fetch_block(stmt);
  if (rc == SQL_ERROR) {
    failed_ = true;
    return false;
  }
  if (rc == SQL_NO_DATA) return false;
  if (kind_ == Kind::stored) r.first = norvik_row_tell(stmt->result);
  return true;
}

SourceRow RowSource::next() {
  Stmt *stmt = stmt_;
  NorvikResult *result = stmt->result;
  if (kind_ == Kind::built) {
    const uint64_t at = static_cast<uint64_t>(stmt->rowset.start) + read_;
    if (!stmt->built.rows || at >= result->row_count) return {};
    ++read_;
    return shaped(built_row(at));
  }
  /* A stream reads its next row over the last: the rows of the rowset
     read so far are copied before (SQLGetData reads the first afterwards,
     and SQLSetPos may make any of them the current row). */
  if (kind_ == Kind::stream && read_ > stmt->rowset.kept.count && !keep(last_)) return {};
  NorvikRow row = norvik_fetch_row(result);
  if (!row && blocks_ && !last_block(stmt) &&
      (kind_ == Kind::stored || norvik_errno(&stmt->dbc->handle) == 0)) {
    /* The block is used up: the next one. */
    if (!next_block()) return {};
    result = stmt->result;
    row = norvik_fetch_row(result);
  }
  if (!row) return {};
  ++read_;
  last_ = {row, norvik_fetch_lengths(result)};
  return shaped(last_);
}

bool RowSource::keep_rowset(int64_t rowset) {
  if (kind_ != Kind::stream || rowset < 2 || read_ <= stmt_->rowset.kept.count) return true;
  return keep(last_);
}

bool RowSource::first_replaced() const {
  return stmt_->rowset.kept.count > 0 || (stmt_->built.transform && read_ > 1);
}

bool RowSource::row(SQLULEN n, SourceRow *out) const {
  Stmt *stmt = stmt_;
  const Rowset &r = stmt->rowset;
  NorvikResult *result = stmt->result;
  if (!result || r.start < 0 || n == 0) return false;
  if (kind_ == Kind::built) {
    const uint64_t at = static_cast<uint64_t>(r.start) + (n - 1);
    if (!stmt->built.rows || at >= result->row_count) return false;
    *out = shaped(built_row(at));
    return true;
  }
  if (n <= r.kept.count) {
    *out = shaped(kept_row(stmt, n, result->field_count));
    return true;
  }
  if (kind_ == Kind::stream) {
    /* A rowset of one row keeps none: its row is the one the stream read
       last, which nothing has read over yet. */
    if (n != 1 || r.rows != 1 || r.kept.count != 0 || !result->current_row) return false;
    *out = shaped({result->current_row, norvik_fetch_lengths(result)});
    return true;
  }
  /* The rows after those kept, from the first that the result holds. */
  norvik_row_seek(result, r.first);
  NorvikRow row = nullptr;
  for (SQLULEN i = r.kept.count; i < n; ++i)
    if (!(row = norvik_fetch_row(result))) return false;
  *out = shaped({row, norvik_fetch_lengths(result)});
  return true;
}

SQLRETURN set_current_row(Stmt *stmt, SQLULEN n) {
  SourceRow row;
  if (!RowSource(stmt).row(n, &row)) return set_error(stmt, NVERR_HY107, nullptr, 0);
  if (!current_plan(stmt)) return SQL_ERROR;
  reset_getdata_position(stmt);
  make_current(stmt, stmt->plan, n, row);
  return SQL_SUCCESS;
}

void set_row_status(Stmt *stmt, SQLULEN index, SQLUSMALLINT status) {
  if (SQLUSMALLINT *cells = stmt->ird->array_status_ptr) cells[index] = status;
  if (SQLUSMALLINT *cells = stmt->options.rowset_status_ex) cells[index] = status;
}

void mark_row_deleted(Stmt *stmt, SQLULEN n) {
  Rowset &r = stmt->rowset;
  if (n == 0 || n > r.rows) return;
  if (r.rows > r.deleted_room) {
    auto *grown = static_cast<uint8_t *>(nv_realloc(r.deleted, r.rows, NV_FLAG_ALLOW_NULL));
    if (!grown) return;
    std::memset(grown + r.deleted_room, 0, r.rows - r.deleted_room);
    r.deleted = grown;
    r.deleted_room = r.rows;
  }
  if (!r.deleted[n - 1]) ++r.deleted_rows;
  r.deleted[n - 1] = 1;
}

bool row_deleted(const Stmt *stmt, SQLULEN n) {
  const Rowset &r = stmt->rowset;
  return r.deleted_rows && n >= 1 && n <= r.deleted_room && r.deleted[n - 1];
}

bool setpos_skips(const Stmt *stmt, SQLULEN n) {
  const SQLUSMALLINT *operations = stmt->ard->array_status_ptr;
  return (operations && operations[n - 1] == SQL_ROW_IGNORE) || row_deleted(stmt, n);
}

SQLRETURN refresh_rows(Stmt *stmt, SQLULEN row_number) {
  if (!stmt->result) return set_error(stmt, NVERR_HY010, nullptr, 0);
  const uint32_t rows = stmt->rowset.rows;
  if (rows == 0) return SQL_SUCCESS;
  if (!current_plan(stmt)) return SQL_ERROR;
  const ColumnPlan &plan = stmt->plan;
  const SQLLEN bind_offset = stmt->ard->bind_offset_ptr ? *stmt->ard->bind_offset_ptr : 0;
  const RowSource source(stmt);
  const SQLULEN first = row_number ? row_number : 1, last = row_number ? row_number : rows;
  SQLRETURN overall = SQL_SUCCESS;
  bool any = false;
  for (SQLULEN n = first; n <= last; ++n) {
    /* A deleted row, and one the application ignores, stay as they are. */
    if (row_number ? row_deleted(stmt, n) : setpos_skips(stmt, n)) continue;
    SourceRow row;
    if (!source.row(n, &row)) {
      /* A row of the rowset gone from a dynamic cursor's new result. */
      if (row_number) return set_error(stmt, NVERR_HY107, nullptr, 0);
      set_row_status(stmt, n - 1, SQL_ROW_NOROW);
      continue;
    }
    const SQLRETURN rc = fill_fetch_buffers(stmt, plan.bound, plan.bound_count, n - 1,
                                            bind_offset, row.values, row.lengths);
    overall = with_row(overall, rc, !any);
    any = true;
    set_row_status(stmt, n - 1, sqlreturn2row_status(rc));
  }
  const SQLRETURN made = set_current_row(stmt, first);
  return made == SQL_SUCCESS ? overall : made;
}

/* ------------------------------------------------------------------------
   The fetch: placing, reading and finishing a rowset
   ------------------------------------------------------------------------ */

namespace {

/* Where a fetch reports: the caller's rows-fetched cell and row status
   array, and the IRD's for SQLExtendedFetch (any may be null). */
struct RowsetOutput {
  SQLULEN *rows_fetched;
  SQLUSMALLINT *status;
  SQLUSMALLINT *ird_status;
  SQLULEN *ird_rows;

  void rows(Stmt *stmt, SQLULEN n) const {
    stmt->rowset.rows = static_cast<uint32_t>(n);
    if (rows_fetched) *rows_fetched = n;
    if (ird_rows) *ird_rows = n;
  }
  void row_status(int64_t row, SQLUSMALLINT value) const {
    if (status) status[row] = value;
    if (ird_status) ird_status[row] = value;
  }
};

/* The first row of the rowset by the orientation, and the source placed
   there: SQL_SUCCESS with the rows to read in *to_read, else what the
   fetch answers (no rows, or a failure). */
SQLRETURN place_rowset(Stmt *stmt, RowSource &source, SQLUSMALLINT orientation, SQLLEN offset,
                       int64_t rowset, const RowsetOutput &out, int64_t *to_read,
                       bool *before_first) {
  Rowset &r = stmt->rowset;
  reset_getdata_position(stmt);
  r.current = 0;
  r.values = nullptr;
  clear_deleted(r);
  int64_t target = 0;
  if (!first_row_of(stmt, orientation, offset, source.total(), rowset, &target, before_first))
    return SQL_ERROR;
  if (target < 0) {
    r.start = -1;
    out.rows(stmt, 0);
    if (!source.built() && !source.streamed() && !source.in_blocks())
      norvik_data_seek(stmt->result, 0);
    return SQL_NO_DATA;
  }
  const int64_t rows = source.place(&target, rowset);
  if (rows < 0) return SQL_ERROR;
  r.start = target;
  if (rows == 0) {
    out.rows(stmt, 0);
    return SQL_NO_DATA;
  }
  *to_read = rows;
  return SQL_SUCCESS;
}

/* What reading a rowset came to: the rows read, the rowset's code so far,
   and whether a cancel stopped it. */
struct RowsetRead {
  int64_t read = 0;
  SQLRETURN overall = SQL_SUCCESS;
  bool cancelled = false;
};

/* Reads the rowset's rows from the source and converts each into the
   bound buffers of its row, with its status; the first becomes the
   current row. */
RowsetRead read_rowset(Stmt *stmt, RowSource &source, int64_t to_read, const RowsetOutput &out) {
  const ColumnPlan &plan = stmt->plan;
  /* The offset is read once per rowset: the application may change it
     between fetches without telling. */
  const SQLLEN bind_offset = stmt->ard->bind_offset_ptr ? *stmt->ard->bind_offset_ptr : 0;
  RowsetRead done;
  for (; done.read < to_read; ++done.read) {
    if (cancel_marked(stmt)) {
      done.cancelled = true;
      break;
    }
    const SourceRow row = source.next();
    if (!row.values) break;
    /* The first row's lengths are taken before the next read replaces
       them. */
    if (done.read == 0) make_current(stmt, plan, 1, row);
    const SQLRETURN row_rc =
        fill_fetch_buffers(stmt, plan.bound, plan.bound_count, static_cast<SQLULEN>(done.read),
                           bind_offset, row.values, row.lengths);
    done.overall = with_row(done.overall, row_rc, done.read == 0);
    out.row_status(done.read, sqlreturn2row_status(row_rc));
  }
  return done;
}

/* After the rows: the counts and the statuses of the rows not read, the
   current row made again where later reads replaced it, where the next
   rowset continues, and the fetch's answer. */
SQLRETURN finish_rowset(Stmt *stmt, RowSource &source, int64_t rowset, int64_t to_read,
                        const RowsetRead &done, const RowsetOutput &out, bool before_first) {
  Rowset &r = stmt->rowset;
  out.rows(stmt, static_cast<SQLULEN>(done.read));
  /* A stream that ended early on an error (the connection lost, or
     anything else the client reports) loses the rest of the result: that
     is a failure, not the end of the rows. */
  const bool lost =
      source.streamed() && done.read < to_read && norvik_errno(&stmt->dbc->handle) != 0;
  if (lost) handle_connection_error(stmt);
  /* A block that failed to arrive leaves no result. */
  if (!source.built() && !source.streamed() && stmt->result)
    r.end = norvik_row_tell(stmt->result);
  /* A streamed rowset of several rows keeps its last row too, which the
     next fetch reads over: SQLSetPos may position on any of its rows.
     Without memory for it the rows are delivered all the same. */
  const bool last_kept = lost || done.read == 0 || source.keep_rowset(rowset);
  if (lost) {
    r.current = 0;
    r.values = nullptr;
  } else if (done.read > 0 && source.first_replaced()) {
    SourceRow first;
    if (source.row(1, &first)) make_current(stmt, stmt->plan, 1, first);
  }
  const SQLUSMALLINT rest =
      lost || source.failed() || done.cancelled ? SQL_ROW_ERROR : SQL_ROW_NOROW;
  for (int64_t i = done.read; i < rowset; ++i) out.row_status(i, rest);

  if (done.cancelled) return operation_canceled(stmt);
  if (done.overall == SQL_ERROR) return SQL_ERROR;
  if (done.read < rowset) {
    /* The server ends a statement that a cancel stopped with an error. */
    if (lost) return cancel_marked(stmt) ? operation_canceled(stmt) : SQL_ERROR;
    if (done.read == 0) return source.failed() ? SQL_ERROR : SQL_NO_DATA;
    /* The rows read before the next block failed are delivered. */
    if (source.failed()) return SQL_SUCCESS_WITH_INFO;
  }
  if (before_first && done.overall == SQL_SUCCESS) return set_error(stmt, NVERR_01S06, nullptr, 0);
  return last_kept ? done.overall : SQL_SUCCESS_WITH_INFO;
}

/* Reads and converts one rowset; the statement's result lock is held. */
SQLRETURN fetch_rowset(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                       SQLULEN *rows_fetched, SQLUSMALLINT *status, bool update_ird) {
  const RowsetOutput out{rows_fetched, status,
                         update_ird ? stmt->ird->array_status_ptr : nullptr,
                         update_ird ? stmt->ird->rows_processed_ptr : nullptr};
  const int64_t rowset =
      static_cast<int64_t>(std::min<SQLULEN>(stmt->ard->array_size, UINT32_MAX));
  RowSource source(stmt);
  int64_t to_read = 0;
  bool before_first = false;
  if (SQLRETURN rc = place_rowset(stmt, source, orientation, offset, rowset, out, &to_read,
                                  &before_first);
      rc != SQL_SUCCESS)
    return rc;
  if (!current_plan(stmt)) return SQL_ERROR;
  const RowsetRead done = read_rowset(stmt, source, to_read, out);
  return finish_rowset(stmt, source, rowset, to_read, done, out, before_first);
}

}  // namespace

bool set_dynamic_result(Stmt *stmt) {
  const int64_t start = stmt->rowset.start;
  const uint32_t rows = stmt->rowset.rows;
  if (!SQL_SUCCEEDED(nv_SQLExecute(stmt))) return true;
  Rowset &r = stmt->rowset;
  r.start = start;
  r.rows = rows;
  /* The new result's rows start again from its first one. */
  r.end = nullptr;
  if (stmt->result && !in_memory(stmt) && !streamed(stmt) && start >= 0) {
    norvik_data_seek(stmt->result, static_cast<uint64_t>(start));
    r.first = norvik_row_tell(stmt->result);
  }
  return false;
}

SQLRETURN nv_SQLExtendedFetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                              SQLULEN *rows_fetched, SQLUSMALLINT *status, bool update_ird) {
  /* A cancel on another thread may close the cursor at any time: the
     result is read under its lock only. */
  const auto no_result = [stmt] {
    if (cancel_marked(stmt)) return operation_canceled(stmt);
    return set_error(stmt, NVERR_24000, "Fetch without a SELECT", 0);
  };
  std::unique_lock<HandleLock> guard(stmt->result_lock);
  if (!stmt->result) return no_result();
  if (cancel_marked(stmt)) return operation_canceled(stmt);
  if (forward_only(stmt) && orientation != SQL_FETCH_NEXT && !ds_option(stmt, &DataSource::safe))
    return set_error(stmt, NVERR_HY106, "Wrong fetchtype with FORWARD ONLY cursor", 0);
  /* A dynamic cursor runs its statement again, which replaces the result
     under its lock; a scroller may send the statement for its next block,
     and a result read row by row reads its rows off the connection: these
     take the connection's lock first, then the result's, in the order
     that the execution takes them (and a cancel finds the request
     running).  They let the result go first; any other fetch keeps it
     from the first look on. */
  const bool dynamic = stmt->options.cursor_type == SQL_CURSOR_DYNAMIC;
  const bool connection_read = scroller_exists(stmt) || streamed(stmt);
  std::unique_lock<DbcMutex> connection(stmt->dbc->lock, std::defer_lock);
  if (dynamic || connection_read) {
    guard.unlock();
    if (dynamic && set_dynamic_result(stmt))
      return set_error(stmt, NVERR_HY000, "Driver Failed to set the internal dynamic result", 0);
    if (scroller_exists(stmt) || streamed(stmt)) connection.lock();
    guard.lock();
    if (!stmt->result) return no_result();
    if (cancel_marked(stmt)) return operation_canceled(stmt);
  }
  return fetch_rowset(stmt, orientation, offset, rows_fetched, status, update_ird);
}

SQLRETURN nv_SQLFetch(Stmt *stmt) {
  stmt->options.rowset_status_ex = nullptr;
  return nv_SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, stmt->ird->rows_processed_ptr,
                             stmt->ird->array_status_ptr, false);
}

SQLRETURN nv_SQLFetchScroll(Stmt *stmt, SQLSMALLINT orientation, SQLLEN offset) {
  stmt->options.rowset_status_ex = nullptr;
  return nv_SQLExtendedFetch(stmt, static_cast<SQLUSMALLINT>(orientation), offset,
                             stmt->ird->rows_processed_ptr, stmt->ird->array_status_ptr, false);
}

SQLRETURN nvodbc_extended_fetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                SQLULEN *count, SQLUSMALLINT *status) {
  stmt->options.rowset_status_ex = status;
  SQLULEN rows = 0;
  const SQLRETURN rc = nv_SQLExtendedFetch(stmt, orientation, offset, &rows, status, true);
  if (count) *count = rows;
  return rc;
}

SQLRETURN nv_SQLGetData(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                        SQLLEN buffer_length, SQLLEN *length) {
  std::lock_guard<HandleLock> guard(stmt->result_lock);
  if (!stmt->result || !stmt->rowset.values)
    return set_error(stmt, NVERR_24000, "SQLGetData without a preceding SELECT", 0);
  if (column == 0 || column > stmt->ird->count)
    return set_error(stmt, NVERR_07009, "Invalid descriptor index", 9);
  const uint32_t index = column - 1u;
  if (stmt->getdata.column != index) {
    reset_getdata_position(stmt);
    stmt->getdata.column = index;
  }
  if (!current_plan(stmt)) return SQL_ERROR;
  PlannedColumn &planned = stmt->plan.columns[index];
  const DescRec *rec = planned.ird;
  const DescRec *ard = planned.ard;
  char *value = stmt->rowset.values[index];
  /* A conversion that is not possible takes the full path, which tells
     so in its place (a NULL value first).  The answer for the type asked
     last is kept: a loop over the rows asks the same one every time. */
  const SQLSMALLINT wanted = c_type == SQL_ARD_TYPE && ard ? ard->concise_type : c_type;
  if (wanted != planned.asked_type) {
    planned.asked_type = wanted;
    planned.asked_convertible =
        wanted != SQL_ARD_TYPE && described_conversion_possible(rec, wanted);
    planned.asked_quick =
        planned.asked_convertible ? quick_conversion(rec, wanted) : QuickConversion::none;
  }
  const SQLULEN size = value_length(value, rec->row.current_length);
  /* A value not read yet, of the usual form, converts the quick way; it is
     then read whole, as the general path leaves it. */
  GetDataState &gd = stmt->getdata;
  if (planned.asked_quick == QuickConversion::text && value && !gd.fixed_read)
    return copy_ansi_result(stmt, static_cast<SQLCHAR *>(target), buffer_length, length,
                            rec->row.field, value, size);
  if (planned.asked_quick == QuickConversion::wide && value && !gd.fixed_read)
    return copy_wchar_result(stmt, static_cast<SQLWCHAR *>(target), buffer_length / 2, length,
                             rec->row.field, value, size);
  if (planned.asked_quick != QuickConversion::none && value && target && !gd.fixed_read &&
      !gd.source) {
    if (const size_t written = quick_convert(planned.asked_quick, value, size, target)) {
      if (length) *length = static_cast<SQLLEN>(written);
      gd.fixed_read = true;
      return SQL_SUCCESS;
    }
  }
  return (planned.asked_convertible ? sql_get_data_convertible : sql_get_data)(
      stmt, c_type, rec->row.field, target, buffer_length, length, value, size, ard);
}
