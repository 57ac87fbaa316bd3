/*
  catalog_rows.cc - the rows of SQLTables, SQLColumns, SQLStatistics,
  SQLPrimaryKeys and SQLSpecialColumns, built in memory on both roads from
  the table list (read from the information schema where the server has
  one), SHOW statements and the client's field list; and the SHOW
  statements themselves: the SHOW form of the table list, and a table's
  keys and columns.

  The rows point into the server result that the statement keeps as its
  result, or into that result's memory root; nothing is copied that the
  result already holds.  The information-schema queries are in
  catalog_i_s.cc, the answers read from system tables and table comments
  in catalog_system.cc.
*/
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/catalog.h"
#include "driver/column_types.h"
#include "driver/diag.h"
#include "driver/internal_statements.h"

namespace {

bool begins_with_zero(const char *value) { return value && value[0] == '0'; }

/* SHOW KEYS of the table, kept as the statement's result; null with the
   client error set. */
NorvikResult *keys_as_result(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                             const char *table, SQLSMALLINT table_length) {
  assert_catalog_lock(stmt->dbc);
  NorvikResult *keys = norvik_list_dbkeys(stmt->dbc, catalog, catalog_length, table, table_length);
  if (keys) stmt->result = keys;
  return keys;
}

/* SHOW COLUMNS: the column of each row that holds the column's default. */
constexpr unsigned SHOW_COLUMNS_DEFAULT = 4;

/* A select of a table's columns describes them without their defaults:
   each field takes the default of its row of SHOW COLUMNS (the same
   columns in the same order).  False when memory runs out. */
bool take_show_defaults(NorvikResult *described, NorvikResult *show) {
  if (show->field_count <= SHOW_COLUMNS_DEFAULT) return true;
  norvik_data_seek(show, 0);
  for (unsigned i = 0; i < described->field_count; ++i) {
    NorvikRow row = norvik_fetch_row(show);
    if (!row) break;
    NorvikField *field = &described->fields[i];
    const char *def = row[SHOW_COLUMNS_DEFAULT];
    field->def = def ? strdup_root(&described->field_alloc, def) : nullptr;
    field->def_length = field->def ? static_cast<uint32_t>(std::strlen(field->def)) : 0;
    if (def && !field->def) return false;
  }
  return true;
}

/* Whether a name would be cut in the field-list command, which carries
   the table and the column pattern as NUL-terminated texts: a table name
   cut at a NUL would list another table's columns. */
bool holds_nul(const char *name, SQLSMALLINT length) {
  return name && length > 0 && std::memchr(name, 0, static_cast<size_t>(length));
}

SQLRETURN field_list_refused(Stmt *stmt) {
  return set_error(stmt, NVERR_HY090,
                   "A name with a NUL character cannot be listed without a catalog", 0);
}

}  // namespace

/* ------------------------------------------------------------------------
   Table list, keys and columns
   ------------------------------------------------------------------------ */

NorvikResult *norvik_table_status_show(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                       const char *table, SQLSMALLINT table_length, bool wildcard) {
  if (table && wildcard && table_length == 0) return nullptr;
  SqlText sql(&stmt->dbc->handle);
  sql.add("SHOW TABLE STATUS ");
  if (catalog && catalog_length > 0)
    sql.add("FROM ").name(catalog, name_size(catalog_length)).add(" ");
  if (table && wildcard)
    sql.add("LIKE '").add_escaped(table, name_size(table_length)).add("'");
  else if (table && table_length > 0)
    sql.add("LIKE '").add_literal_pattern(table, name_size(table_length)).add("'");
  return catalog_query(stmt->dbc, sql);
}

NorvikResult *norvik_list_dbkeys(Dbc *dbc, const char *catalog, SQLSMALLINT catalog_length,
                                 const char *table, SQLSMALLINT table_length) {
  SqlText sql(&dbc->handle);
  sql.add("SHOW KEYS FROM ");
  if (catalog_length) sql.name(catalog, name_size(catalog_length)).add(".");
  sql.name(table, name_size(table_length));
  return catalog_query(dbc, sql);
}

NorvikResult *norvik_list_dbcolumns(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                    const char *table, SQLSMALLINT table_length, const char *column,
                                    SQLSMALLINT column_length) {
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  if (catalog_length == 0) {
    if (holds_nul(table, table_length) || holds_nul(column, column_length)) {
      set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                                "A name with a NUL character cannot be listed");
      return nullptr;
    }
    const auto name = name_copy(table, table_length), wild = name_copy(column, column_length);
    if (!name || !wild) {
      set_mem_error(handle);
      return nullptr;
    }
    assert_catalog_lock(dbc);
    return norvik_list_fields(handle, name.get(), wild.get());
  }

  SqlText show(handle);
  show.add("SHOW COLUMNS FROM ")
      .name(catalog, name_size(catalog_length))
      .add(".")
      .name(table, name_size(table_length));
  if (column && column_length > 0)
    show.add(" LIKE '").add_escaped(column, name_size(column_length)).add("'");
  assert_catalog_lock(dbc);
  NorvikResult *columns = catalog_query(dbc, show);
  if (!columns) return nullptr;
  if (columns->row_count == 0) {
    /* No column matches: a result that describes none. */
    columns->field_count = 0;
    return columns;
  }

  /* The columns' descriptions come from a select of them that reads no
     row. */
  SqlText select(handle);
  select.add("SELECT ");
  while (NorvikRow row = norvik_fetch_row(columns)) {
    const char *name = row[0] ? row[0] : "";
    select.name(name, std::strlen(name)).add(",");
  }
  if (select.ok()) select.truncate(select.length() - 1);
  select.add(" FROM ")
      .name(catalog, name_size(catalog_length))
      .add(".")
      .name(table, name_size(table_length))
      .add(" LIMIT 0");
  assert_catalog_lock(dbc);
  NorvikResult *described = catalog_query(dbc, select);
  if (described && !take_show_defaults(described, columns)) {
    norvik_free_result(described);
    described = nullptr;
    set_mem_error(handle);
  }
  norvik_free_result(columns);
  return described;
}

int check_table_type(const char *list, size_t list_length, const char *name, size_t name_length) {
  const std::string_view types(list, list_length);
  size_t at = 0;
  while (at <= types.size()) {
    size_t end = types.find(',', at);
    if (end == std::string_view::npos) end = types.size();
    std::string_view item = types.substr(at, end - at);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
      item.remove_prefix(1);
    auto same = [&](std::string_view text, size_t offset) {
      if (text.size() < offset + name_length) return false;
      for (size_t i = 0; i < name_length; ++i)
        if (std::toupper(static_cast<unsigned char>(text[offset + i])) !=
            std::toupper(static_cast<unsigned char>(name[i])))
          return false;
      return true;
    };
    if (same(item, 0)) return 1;
    if (item.size() >= name_length + 2 && (item[0] == '\'' || item[0] == '`') &&
        item[name_length + 1] == item[0] && same(item, 1))
      return 1;
    at = end + 1;
  }
  return 0;
}

/* ------------------------------------------------------------------------
   SQLTables
   ------------------------------------------------------------------------ */

namespace {

SQLRETURN empty_tables(Stmt *stmt) {
  return create_empty_fake_resultset(stmt, SQLTABLES_fields, SQLTABLES_FIELDS);
}

/* The list of databases matching the catalog pattern. */
SQLRETURN list_catalogs(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length) {
  Dbc *dbc = stmt->dbc;
  SqlText sql(&dbc->handle);
  sql.add("SHOW DATABASES LIKE '").add_escaped(catalog, name_size(catalog_length)).add("'");
  assert_catalog_lock(dbc);
  NorvikResult *result = catalog_query(dbc, sql);
  if (!result) return handle_connection_error(stmt);
  stmt->result = result;
  /* Rows of the five columns, each the catalog row with the database's
     name in TABLE_CAT: the server's rows have one value only. */
  char **rows = alloc_catalog_rows(result->row_count, SQLTABLES_FIELDS);
  if (!rows) return catalog_out_of_memory(stmt);
  uint64_t count = 0;
  while (NorvikRow row = norvik_fetch_row(result)) {
    char **out = rows + count * SQLTABLES_FIELDS;
    for (unsigned i = 0; i < SQLTABLES_FIELDS; ++i)
      out[i] = const_cast<char *>(SQLTABLES_qualifier_values[i]);
    out[0] = row[0];
    ++count;
  }
  return install_built_rows(stmt, rows, count, SQLTABLES_fields, SQLTABLES_FIELDS);
}

/* The catalog column of table rows: the argument, or the current
   database when none is given. */
const char *table_catalog(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                          bool *failed) {
  Dbc *dbc = stmt->dbc;
  if (dbc->ds && dbc->ds->no_catalog) return "";
  if (catalog) return catalog_strdup(stmt, catalog, catalog_length, failed);
  if (reget_current_catalog(dbc) != 0) return nullptr;
  return catalog_strdup(stmt, dbc->database, SQL_NTS, failed);
}

}  // namespace

SQLRETURN norvik_tables(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *schema = names[1].chars(), *table = names[2].chars(),
             *types = names[3].chars();
  const SQLSMALLINT catalog_length = names[0].length, schema_length = names[1].length,
                    table_length = names[2].length, types_length = names[3].length;
  if (catalog && catalog_length > 0 && schema && schema_length == 0 && table && table_length == 0)
    return list_catalogs(stmt, catalog, catalog_length);

  if (catalog && catalog_length == 0) {
    if (schema && schema_length > 0 && table && table_length == 0)
      return create_fake_resultset(stmt, SQLTABLES_owner_values, sizeof SQLTABLES_owner_values, 1,
                                   SQLTABLES_fields, SQLTABLES_FIELDS);
    if (schema && schema_length == 0 && table && table_length == 0 && types &&
        std::string_view(types, name_size(types_length)) == "%")
      return create_fake_resultset(stmt, &SQLTABLES_type_values[0][0], sizeof SQLTABLES_type_values,
                                   3, SQLTABLES_fields, SQLTABLES_FIELDS);
    return empty_tables(stmt);
  }

  bool want_tables = true, want_views = true;
  if (types && types_length > 0) {
    const size_t n = static_cast<size_t>(types_length);
    want_tables = check_table_type(types, n, "TABLE", 5);
    want_views = check_table_type(types, n, "VIEW", 4);
    if (!want_tables && !want_views) return empty_tables(stmt);
  }
  if (schema && schema_length > 0 && std::string_view(schema, name_size(schema_length)) != "%")
    return empty_tables(stmt);

  Dbc *dbc = stmt->dbc;
  const bool from_i_s = use_i_s(dbc);
  assert_catalog_lock(dbc);
  NorvikResult *result = norvik_table_status(stmt, catalog, catalog_length, table, table_length,
                                             true, want_tables, want_views);
  if (!result) {
    const unsigned error = norvik_errno(&dbc->handle);
    /* An unknown database has no tables. */
    if (error && error != 1049) return handle_connection_error(stmt);
    return empty_tables(stmt);
  }
  if (result->row_count == 0) {
    norvik_free_result(result);
    return empty_tables(stmt);
  }
  stmt->result = result;

  bool failed = false;
  const char *table_cat = table_catalog(stmt, catalog, catalog_length, &failed);
  char **rows = alloc_catalog_rows(result->row_count, SQLTABLES_FIELDS);
  if (failed || !rows) {
    nv_no_flags_free(rows);
    return catalog_out_of_memory(stmt);
  }
  const unsigned comment_column = result->field_count == 18 ? 17 : 15;
  uint64_t kept = 0;
  while (NorvikRow row = norvik_fetch_row(result)) {
    const char *type = from_i_s ? row[2] : row[comment_column];
    const char *remarks = from_i_s ? row[1] : row[comment_column];
    const bool view = type && nvodbc_casecmp(type, "VIEW", 4) == 0;
    if (view ? !want_views : !want_tables) continue;
    char **out = rows + kept * SQLTABLES_FIELDS;
    out[0] = const_cast<char *>(table_cat);
    out[1] = const_cast<char *>("");
    out[2] = row[0];
    out[3] = const_cast<char *>(view ? "VIEW" : "TABLE");
    out[4] = const_cast<char *>(remarks);
    ++kept;
  }
  return install_built_rows(stmt, rows, kept, SQLTABLES_fields, SQLTABLES_FIELDS);
}

/* ------------------------------------------------------------------------
   SQLColumns
   ------------------------------------------------------------------------ */

namespace {

bool is_datetime(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
}

bool is_character_or_binary(SQLSMALLINT type) {
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return true;
    default: return false;
  }
}

/* A default that the server computes: CURRENT_TIMESTAMP, with or without
   a precision in parentheses, on a TIMESTAMP or DATETIME column. */
bool is_function_default(const NorvikField *field) {
  if (field->type != NORVIK_TYPE_TIMESTAMP && field->type != NORVIK_TYPE_DATETIME) return false;
  constexpr std::string_view kNow = "CURRENT_TIMESTAMP";
  const char *def = field->def;
  if (std::strlen(def) < kNow.size() || nvodbc_casecmp(def, kNow.data(), kNow.size()) != 0)
    return false;
  const char *rest = def + kNow.size();
  if (*rest == '\0') return true;
  if (*rest++ != '(') return false;
  while (std::isdigit(static_cast<unsigned char>(*rest))) ++rest;
  return rest[0] == ')' && rest[1] == '\0';
}

/* The default as a literal of the column's type: numbers and the
   server's functions as they are, anything else in quotes; null for
   none. */
char *column_default(Stmt *stmt, const NorvikField *field, bool *failed) {
  if (!field->def) return nullptr;
  if (field->type == NORVIK_TYPE_TIMESTAMP && std::strcmp(field->def, "0000-00-00 00:00:00") == 0)
    return nullptr;
  const bool plain = field->type <= NORVIK_TYPE_DOUBLE || field->type == NORVIK_TYPE_LONGLONG ||
                     field->type == NORVIK_TYPE_INT24 || field->type == NORVIK_TYPE_NEWDECIMAL ||
                     (field->type == NORVIK_TYPE_BIT && field->length == 1) ||
                     is_function_default(field);
  if (plain) return catalog_strdup(stmt, field->def, SQL_NTS, failed);
  const size_t n = std::strlen(field->def);
  char *quoted = static_cast<char *>(alloc_root(&stmt->result->field_alloc, n + 3));
  if (!quoted) {
    *failed = true;
    return nullptr;
  }
  std::snprintf(quoted, n + 3, "'%s'", field->def);
  return quoted;
}

/* COLUMN_SIZE, BUFFER_LENGTH and CHAR_OCTET_LENGTH of catalog rows are
   32-bit columns: a larger size (LONGTEXT, LONGBLOB) is given as the
   largest they hold, whatever COLUMN_SIZE_S32 says. */
char *size_cell(Stmt *stmt, SQLLEN value, bool *failed) {
  return catalog_number(stmt, std::min<SQLLEN>(value, INT32_MAX), failed);
}

/* Grows a row array to `rows` rows of `fields` values; null when it
   cannot (the old array is still the caller's). */
char **grow_rows(char **rows, uint64_t rows_count, unsigned fields) {
  const size_t size = sizeof(char *) * (rows_count ? rows_count : 1) * fields;
  return static_cast<char **>(rows ? nv_realloc(rows, size, 0) : nv_malloc(size, 0));
}

/* Fills the 18 values of one column of a table. */
void column_row(Stmt *stmt, char **out, const NorvikField *field, const char *table_cat,
                const char *table_name, unsigned position, bool *failed) {
  char type_name[NVODBC_TYPE_NAME_SIZE] = "";
  const SQLSMALLINT type = get_sql_data_type(stmt, field, type_name);
  auto copy = [&](const char *text) { return catalog_strdup(stmt, text, SQL_NTS, failed); };
  out[0] = const_cast<char *>(table_cat);
  out[1] = nullptr;
  out[2] = field->table && field->table[0] ? field->table : const_cast<char *>(table_name);
  out[3] = field->name;
  out[4] = catalog_number(stmt, type, failed);
  out[5] = copy(type_name);
  if (is_datetime(type)) {
    out[13] = const_cast<char *>("9");
    out[14] = out[4];
  } else {
    out[13] = out[4];
    out[14] = nullptr;
  }
  out[6] = size_cell(stmt, get_column_size(stmt, field), failed);
  out[7] = size_cell(stmt, get_transfer_octet_length(stmt, field), failed);
  out[15] = is_character_or_binary(type) ? out[7] : nullptr;
  const SQLLEN digits = get_decimal_digits(stmt, field);
  if (digits != SQL_NO_TOTAL) {
    out[8] = catalog_number(stmt, digits, failed);
    out[9] = const_cast<char *>("10");
  } else {
    out[8] = out[9] = nullptr;
  }
  const bool not_null = (field->flags & (NORVIK_FLAG_NOT_NULL | NORVIK_FLAG_AUTO_INCREMENT |
                                         NORVIK_FLAG_TIMESTAMP)) == NORVIK_FLAG_NOT_NULL;
  out[10] = const_cast<char *>(not_null ? "0" : "1");
  out[17] = const_cast<char *>(not_null ? "NO" : "YES");
  out[11] = const_cast<char *>("");
  out[12] = column_default(stmt, field, failed);
  out[16] = catalog_number(stmt, position, failed);
}

/* The position from 1 of a column in its table: its place in the list
   of all the table's columns when there is one, else `index` + 1. */
unsigned position_in_table(const NorvikResult *all, const NorvikField *field, unsigned index) {
  if (all)
    for (unsigned i = 0; i < all->field_count; ++i)
      if (all->fields[i].name && field->name && std::strcmp(all->fields[i].name, field->name) == 0)
        return i + 1;
  return index + 1;
}

}  // namespace

SQLRETURN norvik_columns(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars(), *column = names[3].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length,
                    column_length = names[3].length;
  if (catalog_length == 0 && holds_nul(column, column_length)) return field_list_refused(stmt);
  Dbc *dbc = stmt->dbc;
  assert_catalog_lock(dbc);
  NorvikResult *tables =
      norvik_table_status(stmt, catalog, catalog_length, table, table_length, true, true, true);
  if (!tables) {
    if (norvik_errno(&dbc->handle)) return handle_connection_error(stmt);
    return create_empty_fake_resultset(stmt, SQLCOLUMNS_fields, SQLCOLUMNS_FIELDS);
  }
  stmt->result = tables;

  bool failed = false;
  const char *table_cat = dbc->ds && dbc->ds->no_catalog
                              ? nullptr
                              : catalog_strdup(stmt, catalog, catalog_length, &failed);
  char **rows = alloc_catalog_rows(0, SQLCOLUMNS_FIELDS);
  if (failed || !rows) {
    nv_no_flags_free(rows);
    return catalog_out_of_memory(stmt);
  }
  uint64_t count = 0;
  while (NorvikRow row = norvik_fetch_row(tables)) {
    const char *table_name = row[0] ? row[0] : "";
    NorvikResult *fields = norvik_list_dbcolumns(stmt, catalog, catalog_length, table_name,
                                                 static_cast<SQLSMALLINT>(std::strlen(table_name)),
                                                 column, column_length);
    if (!fields) {
      nv_no_flags_free(rows);
      return handle_connection_error(stmt);
    }
    const unsigned n = fields->field_count;
    /* With a pattern the matched columns are a part of the table's: their
       positions come from the list of all of them. */
    NorvikResult *all = nullptr;
    if (n && column && column_length > 0) {
      all = norvik_list_dbcolumns(stmt, catalog, catalog_length, table_name,
                                  static_cast<SQLSMALLINT>(std::strlen(table_name)), nullptr, 0);
      if (!all) {
        norvik_free_result(fields);
        nv_no_flags_free(rows);
        return handle_connection_error(stmt);
      }
    }
    char **grown = n ? grow_rows(rows, count + n, SQLCOLUMNS_FIELDS) : rows;
    if (!grown) {
      norvik_free_result(all);
      norvik_free_result(fields);
      nv_no_flags_free(rows);
      return catalog_out_of_memory(stmt);
    }
    rows = grown;
    for (unsigned i = 0; i < n; ++i) {
      const NorvikField *field = &fields->fields[i];
      char **out = rows + (count + i) * SQLCOLUMNS_FIELDS;
      column_row(stmt, out, field, table_cat, table_name, position_in_table(all, field, i),
                 &failed);
      /* The names live with the field list, which goes now. */
      out[2] = catalog_strdup(stmt, out[2], SQL_NTS, &failed);
      out[3] = catalog_strdup(stmt, out[3], SQL_NTS, &failed);
    }
    count += n;
    norvik_free_result(all);
    norvik_free_result(fields);
    if (failed) {
      nv_no_flags_free(rows);
      return catalog_out_of_memory(stmt);
    }
  }
  return install_built_rows(stmt, rows, count, SQLCOLUMNS_fields, SQLCOLUMNS_FIELDS);
}

/* ------------------------------------------------------------------------
   SQLStatistics
   ------------------------------------------------------------------------ */

namespace {

/* SHOW KEYS columns Table, Non_unique, Key_name, Seq_in_index,
   Column_name, Collation and Cardinality, in the statistics row. */
constexpr uint32_t SQLSTAT_order[] = {2, 3, 5, 7, 8, 9, 10};

/* TYPE of every index: SQL_INDEX_OTHER. */
constexpr const char *SS_type = "3";

}  // namespace

SQLRETURN norvik_statistics(Stmt *stmt, const CatalogName *names, SQLUSMALLINT unique,
                            SQLUSMALLINT /* reserved */) {
  const char *catalog = names[0].chars(), *table = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length;
  if (table_length == 0) return create_empty_fake_resultset(stmt, SQLSTAT_fields, SQLSTAT_FIELDS);
  NorvikResult *keys = keys_as_result(stmt, catalog, catalog_length, table, table_length);
  if (!keys) return handle_connection_error(stmt);

  bool failed = false;
  const char *values[SQLSTAT_FIELDS] = {};
  const Dbc *dbc = stmt->dbc;
  values[0] =
      dbc->ds && dbc->ds->no_catalog ? "" : catalog_strdup(stmt, catalog, catalog_length, &failed);
  values[6] = SS_type;
  if (failed) return catalog_out_of_memory(stmt);
  if (!set_row_hook(stmt, SQLSTAT_order, std::size(SQLSTAT_order), values, SQLSTAT_FIELDS))
    return SQL_ERROR;

  if (unique == SQL_INDEX_UNIQUE && keys->data) {
    /* Only the unique indexes: the others leave the stored rows. */
    NorvikRowData **link = &keys->data->data;
    while (NorvikRowData *row = *link) {
      if (begins_with_zero(row->data[1])) {
        link = &row->next;
      } else {
        *link = row->next;
        --keys->row_count;
        --keys->data->rows;
      }
    }
    norvik_data_seek(keys, 0);
  }
  set_row_count(stmt, keys->row_count);
  return norvik_link_fields(stmt, SQLSTAT_fields, SQLSTAT_FIELDS) < 0 ? SQL_ERROR : SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   SQLPrimaryKeys
   ------------------------------------------------------------------------ */

namespace {

/* Value lengths of a key row: none for the catalog and schema, the
   lengths of SHOW KEYS columns 1, 5 and 4, and 7 for "PRIMARY". */
constexpr int SQLPRIM_LENGTHS[SQLPRIM_KEYS_FIELDS] = {0, 0, 1, 5, 4, -7};

}  // namespace

SQLRETURN norvik_primary_keys(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length;
  NorvikResult *keys = keys_as_result(stmt, catalog, catalog_length, table, table_length);
  if (!keys) return handle_connection_error(stmt);

  char **rows = alloc_catalog_rows(keys->row_count, SQLPRIM_KEYS_FIELDS);
  stmt->built.lengths = static_cast<uint64_t *>(
      nv_malloc(sizeof(uint64_t) * (keys->row_count ? keys->row_count : 1) * SQLPRIM_KEYS_FIELDS,
                NV_FLAG_ZEROFILL));
  if (!rows || !stmt->built.lengths) {
    nv_no_flags_free(rows);
    return catalog_out_of_memory(stmt);
  }
  uint64_t taken = 0;
  while (NorvikRow row = norvik_fetch_row(keys)) {
    if (!begins_with_zero(row[1])) continue;
    /* The first unique key only: a second one starts again at 1. */
    if (taken && row[3] && std::strcmp(row[3], "1") == 0) break;
    fix_row_lengths(stmt, SQLPRIM_LENGTHS, static_cast<unsigned>(taken), SQLPRIM_KEYS_FIELDS);
    char **out = rows + taken * SQLPRIM_KEYS_FIELDS;
    out[2] = row[0];
    out[3] = row[4];
    out[4] = row[3];
    out[5] = const_cast<char *>("PRIMARY");
    ++taken;
  }
  return install_built_rows(stmt, rows, taken, SQLPRIM_KEYS_fields, SQLPRIM_KEYS_FIELDS);
}

/* ------------------------------------------------------------------------
   SQLSpecialColumns
   ------------------------------------------------------------------------ */

namespace {

/* NorvikField.flags: the column is set to the current time on update. */
constexpr uint32_t ON_UPDATE_NOW_FLAG = 0x2000;

void special_row(Stmt *stmt, char **out, const NorvikField *field, const char *scope,
                 bool *failed) {
  char type_name[NVODBC_TYPE_NAME_SIZE] = "";
  out[0] = const_cast<char *>(scope);
  out[1] = field->name;
  out[2] = catalog_number(stmt, get_sql_data_type(stmt, field, type_name), failed);
  out[3] = catalog_strdup(stmt, type_name, SQL_NTS, failed);
  out[4] = size_cell(stmt, get_column_size(stmt, field), failed);
  out[5] = size_cell(stmt, get_transfer_octet_length(stmt, field), failed);
  const SQLLEN digits = get_decimal_digits(stmt, field);
  out[6] = digits != SQL_NO_TOTAL ? catalog_number(stmt, digits, failed) : nullptr;
  out[7] = const_cast<char *>("1");
}

}  // namespace

SQLRETURN norvik_special_columns(Stmt *stmt, SQLUSMALLINT identifier_type, const CatalogName *names,
                                 SQLUSMALLINT /* scope */, SQLUSMALLINT /* nullable */) {
  const char *catalog = names[0].chars(), *table = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length;
  if (catalog_length == 0 && holds_nul(table, table_length)) return field_list_refused(stmt);
  NorvikResult *columns =
      norvik_list_dbcolumns(stmt, catalog, catalog_length, table, table_length, nullptr, 0);
  if (!columns) return handle_connection_error(stmt);
  stmt->result = columns;
  if (identifier_type != SQL_ROWVER && identifier_type != SQL_BEST_ROWID)
    return nvodbc_set_stmt_error(stmt, "HY000", "Unsupported argument to SQLSpecialColumns", 4000);

  const unsigned n = columns->field_count;
  char **rows = alloc_catalog_rows(n, SQLSPECIALCOLUMNS_FIELDS);
  if (!rows) return catalog_out_of_memory(stmt);
  bool failed = false;
  uint64_t count = 0;
  for (unsigned i = 0; i < n; ++i) {
    const NorvikField *field = &columns->fields[i];
    const bool wanted =
        identifier_type == SQL_ROWVER
            ? field->type == NORVIK_TYPE_TIMESTAMP && (field->flags & ON_UPDATE_NOW_FLAG)
            : (field->flags & NORVIK_FLAG_PRIMARY_KEY) != 0;
    if (!wanted) continue;
    special_row(stmt, rows + count * SQLSPECIALCOLUMNS_FIELDS, field,
                identifier_type == SQL_ROWVER ? nullptr : "2", &failed);
    ++count;
  }
  if (failed) {
    nv_no_flags_free(rows);
    return catalog_out_of_memory(stmt);
  }
  return install_built_rows(stmt, rows, count, SQLSPECIALCOLUMNS_fields, SQLSPECIALCOLUMNS_FIELDS);
}
