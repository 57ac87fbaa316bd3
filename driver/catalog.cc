/*
  catalog.cc - the catalog functions: the dispatch that every one of the
  ten workers goes through (the record cleared, the statement closed, the
  names checked, the road chosen), the choice between the information
  schema and the SHOW road, the fixed column sets of catalog results,
  results built in memory and the helpers of the units that build rows,
  sending catalog queries, and the name conditions of information-schema
  queries.

  The queries on the information schema are in catalog_i_s.cc, the rows
  built from SHOW statements and the field list in catalog_rows.cc, and
  the answers read from system tables and table comments in
  catalog_system.cc.
*/
#include "driver/catalog.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "driver/column_types.h"
#include "driver/diag.h"
#include "driver/internal_statements.h"
#include "driver/driver.h"
#include "driver/execute.h"
#include "driver/log.h"
#include "driver/sql_escape.h"

/* ------------------------------------------------------------------------
   Column sets and fixed rows
   ------------------------------------------------------------------------ */

namespace {

/* s<n>, i16, i32 and i64 columns; the last argument is NOT NULL. */
constexpr NorvikField s(const char *name, uint64_t length, bool not_null = false) {
  return nvodbc_memory_field(name, NORVIK_TYPE_VAR_STRING, length, not_null);
}
constexpr NorvikField i16(const char *name, bool not_null = false) {
  return nvodbc_memory_field(name, NORVIK_TYPE_SHORT, 5, not_null);
}
constexpr NorvikField i32(const char *name, bool not_null = false) {
  return nvodbc_memory_field(name, NORVIK_TYPE_LONG, 11, not_null);
}
constexpr NorvikField i64(const char *name) {
  return nvodbc_memory_field(name, NORVIK_TYPE_LONGLONG, 20, false);
}

constexpr bool NN = true;

}  // namespace

/* REMARKS holds a table's comment, up to 2048 characters, and on the road
   without the information schema the table's foreign-key clauses after
   it, which have no bound of their own: described as long as a text
   column, as COLUMN_DEF is. */
constexpr uint64_t kTableRemarksLength = 65535;

NorvikField SQLTABLES_fields[SQLTABLES_FIELDS] = {
    s("TABLE_CAT", 192),  s("TABLE_SCHEM", 192), s("TABLE_NAME", 192),
    s("TABLE_TYPE", 192), s("REMARKS", kTableRemarksLength),
};

/* A column's default is as long as a value of the column may be: up to
   65535 bytes. */
constexpr uint64_t kColumnDefaultLength = 65535;

NorvikField SQLCOLUMNS_fields[SQLCOLUMNS_FIELDS] = {
    s("TABLE_CAT", 192),       s("TABLE_SCHEM", 192),       s("TABLE_NAME", 192, NN),
    s("COLUMN_NAME", 192, NN), i16("DATA_TYPE", NN),        s("TYPE_NAME", 60, NN),
    i32("COLUMN_SIZE"),        i32("BUFFER_LENGTH"),        i16("DECIMAL_DIGITS"),
    i16("NUM_PREC_RADIX"),     i16("NULLABLE", NN),         s("REMARKS", 192),
    s("COLUMN_DEF", kColumnDefaultLength), i16("SQL_DATA_TYPE", NN), i16("SQL_DATETIME_SUB"),
    i32("CHAR_OCTET_LENGTH"),  i32("ORDINAL_POSITION", NN), s("IS_NULLABLE", 9),
};

NorvikField SQLSTAT_fields[SQLSTAT_FIELDS] = {
    s("TABLE_CAT", 192),       s("TABLE_SCHEM", 192),     s("TABLE_NAME", 192, NN),
    i16("NON_UNIQUE"),         s("INDEX_QUALIFIER", 192), s("INDEX_NAME", 192),
    i16("TYPE", NN),           i16("ORDINAL_POSITION"),   s("COLUMN_NAME", 192),
    s("ASC_OR_DESC", 3),       i32("CARDINALITY"),        i16("PAGES"),
    s("FILTER_CONDITION", 30),
};

NorvikField SQLSPECIALCOLUMNS_fields[SQLSPECIALCOLUMNS_FIELDS] = {
    i16("SCOPE"),       s("COLUMN_NAME", 192, NN), i16("DATA_TYPE", NN),  s("TYPE_NAME", 60, NN),
    i32("COLUMN_SIZE"), i32("BUFFER_LENGTH"),      i32("DECIMAL_DIGITS"), i16("PSEUDO_COLUMN"),
};

NorvikField SQLPRIM_KEYS_fields[SQLPRIM_KEYS_FIELDS] = {
    s("TABLE_CAT", 192),       s("TABLE_SCHEM", 192), s("TABLE_NAME", 192, NN),
    s("COLUMN_NAME", 192, NN), i16("KEY_SEQ", NN),    s("PK_NAME", 384),
};

NorvikField SQLFORE_KEYS_fields[SQLFORE_KEYS_FIELDS] = {
    s("PKTABLE_CAT", 192),       s("PKTABLE_SCHEM", 192),     s("PKTABLE_NAME", 192, NN),
    s("PKCOLUMN_NAME", 192, NN), s("FKTABLE_CAT", 192),       s("FKTABLE_SCHEM", 192),
    s("FKTABLE_NAME", 192, NN),  s("FKCOLUMN_NAME", 192, NN), i16("KEY_SEQ", NN),
    i16("UPDATE_RULE"),          i16("DELETE_RULE"),          s("FK_NAME", 192),
    s("PK_NAME", 192),           i16("DEFERRABILITY"),
};

NorvikField SQLTABLES_priv_fields[SQLTABLES_PRIV_FIELDS] = {
    s("TABLE_CAT", 192),   s("TABLE_SCHEM", 192),   s("TABLE_NAME", 192, NN), s("GRANTOR", 192),
    s("GRANTEE", 192, NN), s("PRIVILEGE", 192, NN), s("IS_GRANTABLE", 192),
};

NorvikField SQLCOLUMNS_priv_fields[SQLCOLUMNS_PRIV_FIELDS] = {
    s("TABLE_CAT", 192), s("TABLE_SCHEM", 192), s("TABLE_NAME", 192, NN), s("COLUMN_NAME", 192, NN),
    s("GRANTOR", 192),   s("GRANTEE", 192, NN), s("PRIVILEGE", 192, NN),  s("IS_GRANTABLE", 192),
};

NorvikField SQLPROCEDURECOLUMNS_fields[SQLPROCEDURECOLUMNS_FIELDS] = {
    s("PROCEDURE_CAT", 192),   s("PROCEDURE_SCHEM", 192), s("PROCEDURE_NAME", 192, NN),
    s("COLUMN_NAME", 192, NN), i16("COLUMN_TYPE", NN),    i16("DATA_TYPE", NN),
    s("TYPE_NAME", 60, NN),    i64("COLUMN_SIZE"),        i64("BUFFER_LENGTH"),
    i16("DECIMAL_DIGITS"),     i16("NUM_PREC_RADIX"),     i16("NULLABLE", NN),
    s("REMARKS", 192),         s("COLUMN_DEF", 192),      i16("SQL_DATA_TYPE", NN),
    i16("SQL_DATETIME_SUB"),   i64("CHAR_OCTET_LENGTH"),  i32("ORDINAL_POSITION", NN),
    s("IS_NULLABLE", 9),
};

const char *const SQLTABLES_qualifier_values[SQLTABLES_FIELDS] = {"", nullptr, nullptr, nullptr,
                                                                  nullptr};
const char *const SQLTABLES_owner_values[SQLTABLES_FIELDS] = {nullptr, "", nullptr, nullptr,
                                                              nullptr};
const char *const SQLTABLES_type_values[3][SQLTABLES_FIELDS] = {
    {nullptr, nullptr, nullptr, "TABLE", nullptr},
    {nullptr, nullptr, nullptr, "SYSTEM TABLE", nullptr},
    {nullptr, nullptr, nullptr, "VIEW", nullptr},
};

/* ------------------------------------------------------------------------
   Results built in memory
   ------------------------------------------------------------------------ */

namespace {

void close_result(Stmt *stmt) {
  if (stmt->result || stmt->built.rows) nv_SQLFreeStmtExtended(stmt, FREE_STMT_CLOSE_RESULT, 0);
}

SQLRETURN link_fields(Stmt *stmt, NorvikField *fields, unsigned field_count) {
  return norvik_link_fields(stmt, fields, field_count) < 0 ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace

SQLRETURN catalog_out_of_memory(Stmt *stmt) {
  set_mem_error(&stmt->dbc->handle);
  return handle_connection_error(stmt);
}

char *catalog_number(Stmt *stmt, long long value, bool *failed) {
  char buffer[NVODBC_NUMBER_TEXT_SIZE];
  std::snprintf(buffer, sizeof buffer, "%lld", value);
  return catalog_strdup(stmt, buffer, SQL_NTS, failed);
}

char **alloc_catalog_rows(uint64_t rows, unsigned fields) {
  const uint64_t n = (rows ? rows : 1) * fields;
  return static_cast<char **>(nv_malloc(sizeof(char *) * n, NV_FLAG_ZEROFILL));
}

SQLRETURN create_fake_resultset(Stmt *stmt, const char *const *rows, size_t rows_size,
                                uint64_t row_count, NorvikField *fields, unsigned field_count) {
  close_result(stmt);
  auto *result = static_cast<NorvikResult *>(nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL));
  /* A row array even for no rows: the fetch reads a result with one as
     rows made in memory. */
  auto **copy =
      static_cast<char **>(nv_malloc(rows_size ? rows_size : sizeof(char *), NV_FLAG_ZEROFILL));
  if (!result || !copy) {
    nv_no_flags_free(result);
    nv_no_flags_free(copy);
    return catalog_out_of_memory(stmt);
  }
  if (rows_size) std::memcpy(copy, rows, rows_size);
  stmt->result = result;
  stmt->built.owned = 1;
  stmt->built.rows = copy;
  set_row_count(stmt, row_count);
  return link_fields(stmt, fields, field_count);
}

SQLRETURN create_empty_fake_resultset(Stmt *stmt, NorvikField *fields, unsigned field_count) {
  return create_fake_resultset(stmt, nullptr, 0, 0, fields, field_count);
}

SQLRETURN install_built_rows(Stmt *stmt, char **rows, uint64_t count, NorvikField *fields,
                             unsigned field_count) {
  nv_no_flags_free(stmt->built.rows);
  stmt->built.rows = rows;
  if (!rows) return catalog_out_of_memory(stmt);
  set_row_count(stmt, count);
  return link_fields(stmt, fields, field_count);
}

char *catalog_strdup(Stmt *stmt, const char *text, SQLLEN length, bool *failed) {
  if (!text) return nullptr;
  const size_t n = length == SQL_NTS ? std::strlen(text) : static_cast<size_t>(length);
  char *copy = strmake_root(&stmt->result->field_alloc, text, n);
  if (!copy) *failed = true;
  return copy;
}

NorvikRow fix_fields_copy(Stmt *stmt, NorvikRow row) {
  for (uint32_t i = 0; i < stmt->built.column_order_count; ++i)
    stmt->built.values[stmt->built.column_order[i]] = row[i];
  return stmt->built.values;
}

bool set_row_hook(Stmt *stmt, const uint32_t *order, unsigned order_count,
                  const char *const *values, unsigned count) {
  nv_no_flags_free(stmt->built.column_order);
  nv_no_flags_free(stmt->built.values);
  stmt->built.column_order = static_cast<uint32_t *>(nv_malloc(sizeof(uint32_t) * order_count, 0));
  /* One more value past the last, as every row has. */
  stmt->built.values =
      static_cast<NorvikRow>(nv_malloc(sizeof(char *) * (count + 1), NV_FLAG_ZEROFILL));
  stmt->built.column_order_count = 0;
  if (!stmt->built.column_order || !stmt->built.values) {
    catalog_out_of_memory(stmt);
    return false;
  }
  std::memcpy(stmt->built.column_order, order, sizeof(uint32_t) * order_count);
  std::memcpy(stmt->built.values, values, sizeof(char *) * count);
  stmt->built.column_order_count = order_count;
  stmt->built.transform = fix_fields_copy;
  return true;
}

/* ------------------------------------------------------------------------
   Sending catalog queries
   ------------------------------------------------------------------------ */

NorvikResult *catalog_query(Dbc *dbc, const SqlText &sql) {
  assert_catalog_lock(dbc);
  NorvikHandle *handle = &dbc->handle;
  if (sql.refused()) {
    set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                              "A name is not well formed in the connection character set");
    return nullptr;
  }
  if (!sql.ok()) {
    set_mem_error(handle);
    return nullptr;
  }
  if (!catalog_select_limit(dbc)) return nullptr;
  if (dbc->ds && dbc->ds->log_query) query_print(dbc, NVLOG_INFO, "%s", sql.text());
  if (norvik_real_query(handle, sql.text(), sql.length())) return nullptr;
  return norvik_store_result(handle);
}

bool catalog_select_limit(Dbc *dbc) {
  /* The session keeps the limit of the statement that ran last, on any
     statement of the connection. */
  return set_sql_select_limit(dbc, 0) == SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   The two roads and the name conditions
   ------------------------------------------------------------------------ */

bool server_has_i_s(const Dbc *dbc) {
  const char *version = dbc->handle.server_version;
  return version && is_minimum_version(version, "8.2.2", 5);
}

bool use_i_s(const Dbc *dbc) { return server_has_i_s(dbc) && !(dbc->ds && dbc->ds->no_i_s); }

bool metadata_id(const Stmt *) {
  /* The driver never keeps the attribute on: setting it is answered with
     a warning and the default, so names are always compared as the
     arguments of pattern and ordinary arguments. */
  return false;
}

namespace {

int add_name_condition(Stmt *stmt, SqlText &sql, const char *name, SQLSMALLINT length,
                       const char *default_text, std::string_view op, bool pattern) {
  const bool identifier = metadata_id(stmt);
  if (!name) {
    if (identifier || !default_text) return 1;
    sql.add(default_text);
    return 0;
  }
  sql.add(identifier ? "=" : op).add("'").add_escaped(name, name_size(length)).add("'");
  if (pattern && !identifier) sql.like_escape();
  sql.add(" ");
  return 0;
}

}  // namespace

int add_name_condition_oa_id(Stmt *stmt, SqlText &sql, const char *name, SQLSMALLINT length,
                             const char *default_text) {
  return add_name_condition(stmt, sql, name, length, default_text, "= BINARY ", false);
}

int add_name_condition_pv_id(Stmt *stmt, SqlText &sql, const char *name, SQLSMALLINT length,
                             const char *default_text) {
  return add_name_condition(stmt, sql, name, length, default_text, " LIKE BINARY ", true);
}

/* ------------------------------------------------------------------------
   The dispatch
   ------------------------------------------------------------------------ */

namespace {

/* The names of one worker, with their lengths made explicit. */
template <size_t N>
using Names = std::array<CatalogName, N>;

constexpr char kIllFormedName[] = "Name is not well formed in the connection character set";

/* The first steps of every worker, before it takes the connection's
   lock for the rest of its run (the reset drains an open result under
   the lock itself): the record cleared, the statement closed and its
   prepared text forgotten, and the given names copied into `names` with
   each length made explicit.  `unwritten` is the place
   of a name that is never written into SQL (the table types), N for
   none.  False when a length cannot be used, or a name is not well
   formed in the connection's character set (no form of it could be
   written into SQL that the server reads as the name): "HY090" recorded. */
template <size_t N>
bool catalog_start(Stmt *stmt, const CatalogName *given, Names<N> &names, size_t unwritten = N) {
  nvodbc_clear_error(&stmt->error);
  nv_SQLFreeStmt(stmt, FREE_STMT_RESET);
  for (size_t i = 0; i < N; ++i) {
    CatalogName &name = names[i] = given[i];
    SQLSMALLINT &length = name.length;
    if (!name.text) {
      length = 0;
    } else if (length == SQL_NTS) {
      const size_t n = std::strlen(name.chars());
      if (n > SHRT_MAX) return set_error(stmt, NVERR_HY090, nullptr, 0), false;
      length = static_cast<SQLSMALLINT>(n);
    } else if (length < 0) {
      return set_error(stmt, NVERR_HY090, nullptr, 0), false;
    }
    if (i != unwritten && name.text &&
        !nvodbc_well_formed(&stmt->dbc->handle, name.chars(), static_cast<size_t>(length)))
      return set_error(stmt, NVERR_HY090, kIllFormedName, 0), false;
  }
  return true;
}

/* A worker's run: catalog_start, then the worker on the names under the
   connection's lock, which it holds to the end. */
template <size_t N, class Worker>
SQLRETURN run_catalog(Stmt *stmt, const CatalogName *given, Worker &&worker,
                      size_t unwritten = N) {
  Names<N> n;
  if (!catalog_start(stmt, given, n, unwritten)) return SQL_ERROR;
  std::lock_guard<DbcMutex> lock(stmt->dbc->lock);
  if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return refused;
  return worker(n.data());
}

}  // namespace

SQLRETURN NorvikTables(Stmt *stmt, const CatalogName *given) {
  return run_catalog<4>(
      stmt, given, [&](const CatalogName *n) { return norvik_tables(stmt, n); }, 3);
}

SQLRETURN NorvikColumns(Stmt *stmt, const CatalogName *given) {
  return run_catalog<4>(stmt, given, [&](const CatalogName *n) { return norvik_columns(stmt, n); });
}

SQLRETURN NorvikStatistics(Stmt *stmt, const CatalogName *given, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved) {
  return run_catalog<3>(stmt, given, [&](const CatalogName *n) {
    return norvik_statistics(stmt, n, unique, reserved);
  });
}

SQLRETURN NorvikTablePrivileges(Stmt *stmt, const CatalogName *given) {
  return run_catalog<3>(stmt, given, [&](const CatalogName *n) {
    return use_i_s(stmt->dbc) ? i_s_list_table_priv(stmt, n) : norvik_list_table_priv(stmt, n);
  });
}

SQLRETURN NorvikColumnPrivileges(Stmt *stmt, const CatalogName *given) {
  return run_catalog<4>(stmt, given, [&](const CatalogName *n) {
    return use_i_s(stmt->dbc) ? i_s_list_column_priv(stmt, n) : norvik_list_column_priv(stmt, n);
  });
}

SQLRETURN NorvikSpecialColumns(Stmt *stmt, SQLUSMALLINT identifier_type, const CatalogName *given,
                               SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  return run_catalog<3>(stmt, given, [&](const CatalogName *n) {
    return norvik_special_columns(stmt, identifier_type, n, scope, nullable);
  });
}

SQLRETURN NorvikPrimaryKeys(Stmt *stmt, const CatalogName *given) {
  return run_catalog<3>(stmt, given,
                        [&](const CatalogName *n) { return norvik_primary_keys(stmt, n); });
}

SQLRETURN NorvikForeignKeys(Stmt *stmt, const CatalogName *given) {
  return run_catalog<6>(stmt, given, [&](const CatalogName *n) {
    return use_i_s(stmt->dbc) ? i_s_foreign_keys(stmt, n) : norvik_foreign_keys(stmt, n);
  });
}

SQLRETURN NorvikProcedures(Stmt *stmt, const CatalogName *given) {
  return run_catalog<3>(stmt, given, [&](const CatalogName *n) { return i_s_procedures(stmt, n); });
}

SQLRETURN NorvikProcedureColumns(Stmt *stmt, const CatalogName *given) {
  return run_catalog<4>(stmt, given,
                        [&](const CatalogName *n) { return norvik_procedure_columns(stmt, n); });
}
