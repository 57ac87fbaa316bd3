/*
  catalog_system.cc - catalog functions answered from the server's system
  tables and table comments: table and column privileges from
  norvik.tables_priv and norvik.columns_priv (one row per privilege of a
  privilege list), foreign keys parsed from the comments of the tables of
  the server's own engine, and the parameters of procedures and functions
  from norvik.proc (on both roads), with a column pattern matched by the
  server.

  The rows point into the server result that the statement keeps as its
  result, or into that result's memory root.
*/
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/catalog.h"
#include "driver/column_types.h"
#include "driver/diag.h"
#include "driver/internal_statements.h"
#include "driver/proc_params.h"

/* ------------------------------------------------------------------------
   Privileges, foreign keys from table comments, procedure columns
   ------------------------------------------------------------------------ */

namespace {

char *constant(const char *text) { return const_cast<char *>(text); }

/* "'" the catalog "'" as a string literal when one is given, else the
   current database. */
SqlText &add_catalog(SqlText &sql, const char *catalog, SQLSMALLINT length) {
  if (catalog && length > 0) return sql.add("'").add_escaped(catalog, name_size(length)).add("'");
  return sql.add("DATABASE()");
}

/* Each non-empty piece of a comma-separated privilege list: an empty list
   (a table row that only carries column privileges) names none. */
template <class Each>
void for_each_privilege(const char *list, Each each) {
  if (!list) return;
  for (const char *p = list;;) {
    const char *comma = std::strchr(p, ',');
    const size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    if (length) each(p, length);
    if (!comma) return;
    p = comma + 1;
  }
}

/* Where each column of a privilege row comes from: a column of the
   source row, or one of these. */
constexpr int kEmptyText = -1, kPrivilege = -2, kGrantable = -3;
constexpr int kTablePrivileges[SQLTABLES_PRIV_FIELDS] = {0, kEmptyText, 2, 3, 1, kPrivilege,
                                                         kGrantable};
constexpr int kColumnPrivileges[SQLCOLUMNS_PRIV_FIELDS] = {0, kEmptyText, 2, 3, 4, 1, kPrivilege,
                                                           kGrantable};

/* The rows of a privilege result, one per privilege that the list in
   column `list` of a source row names, with the grant text that column
   `grants` gives; `map` places the values. */
SQLRETURN privilege_rows(Stmt *stmt, NorvikResult *result, unsigned list, unsigned grants,
                         NorvikField *fields, const int *map, unsigned width) {
  stmt->result = result;
  uint64_t total = 0;
  while (NorvikRow row = norvik_fetch_row(result))
    for_each_privilege(row[list], [&](const char *, size_t) { ++total; });
  char **rows = alloc_catalog_rows(total, width);
  if (!rows) return catalog_out_of_memory(stmt);
  norvik_data_seek(result, 0);
  uint64_t made = 0;
  bool failed = false;
  while (NorvikRow row = norvik_fetch_row(result)) {
    char *grantable = constant(is_grantable(row[grants]) ? "YES" : "NO");
    for_each_privilege(row[list], [&](const char *piece, size_t length) {
      char *privilege = catalog_strdup(stmt, piece, static_cast<SQLLEN>(length), &failed);
      char **out = rows + made++ * width;
      for (unsigned i = 0; i < width; ++i) {
        const int from = map[i];
        out[i] = from >= 0            ? row[from]
                 : from == kPrivilege ? privilege
                 : from == kGrantable ? grantable
                                      : constant("");
      }
    });
  }
  if (failed) {
    nv_no_flags_free(rows);
    return catalog_out_of_memory(stmt);
  }
  return install_built_rows(stmt, rows, made, fields, width);
}

}  // namespace

int is_grantable(const char *privileges) {
  int grantable = 0;
  for_each_privilege(privileges, [&](const char *piece, size_t length) {
    grantable = grantable || (length == 5 && std::memcmp(piece, "Grant", 5) == 0);
  });
  return grantable;
}

SQLRETURN norvik_list_table_priv(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length;
  Dbc *dbc = stmt->dbc;
  NorvikResult *result;
  assert_catalog_lock(dbc);
  SqlText sql(&dbc->handle);
  sql.add("SELECT Db,User,Table_name,Grantor,Table_priv ")
      .add("FROM norvik.tables_priv WHERE Table_name LIKE '")
      .add_escaped(table, name_size(table_length))
      .add("'")
      .like_escape()
      .add(" AND Db = ");
  add_catalog(sql, catalog, catalog_length).add(" ORDER BY Db, Table_name, Table_priv, User");
  result = catalog_query(dbc, sql);
  if (!result) return handle_connection_error(stmt);
  /* Db, User, Table_name, Grantor, Table_priv */
  return privilege_rows(stmt, result, 4, 4, SQLTABLES_priv_fields, kTablePrivileges,
                        SQLTABLES_PRIV_FIELDS);
}

SQLRETURN norvik_list_column_priv(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars(), *column = names[3].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length,
                    column_length = names[3].length;
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  NorvikResult *result;
  assert_catalog_lock(dbc);
  SqlText sql(handle);
  sql.add("SELECT c.Db, c.User, c.Table_name, c.Column_name,t.Grantor, c.Column_priv, "
          "t.Table_priv FROM norvik.columns_priv AS c, norvik.tables_priv AS t WHERE "
          "c.Table_name = '")
      .add_escaped(table, name_size(table_length))
      .add("' AND c.Db = ");
  add_catalog(sql, catalog, catalog_length)
      .add("AND c.Column_name LIKE '")
      .add_escaped(column, name_size(column_length))
      .add("'")
      .like_escape()
      .add(" AND c.Table_name = t.Table_name "
           "ORDER BY c.Db, c.Table_name, c.Column_name, c.Column_priv");
  /* This query is not written to the query log. */
  if (!sql.ok()) set_mem_error(handle);
  const bool sent = sql.ok() && catalog_select_limit(dbc) &&
                    norvik_real_query(handle, sql.text(), sql.length()) == 0;
  result = sent ? norvik_store_result(handle) : nullptr;
  if (!result) return handle_connection_error(stmt);
  /* c.Db, c.User, c.Table_name, c.Column_name, t.Grantor, c.Column_priv,
     t.Table_priv */
  return privilege_rows(stmt, result, 5, 6, SQLCOLUMNS_priv_fields, kColumnPrivileges,
                        SQLCOLUMNS_PRIV_FIELDS);
}

bool next_key_column(const char **position, const char *end, const char **name,
                     size_t *length) {
  const char *p = *position;
  while (p < end && *p == ' ') ++p;
  if (p >= end) return false;
  const char *stop;
  if (*p == '`') {
    ++p;
    stop = static_cast<const char *>(std::memchr(p, '`', static_cast<size_t>(end - p)));
    if (!stop) stop = end;
    *position = stop < end ? stop + 1 : end;
  } else {
    stop = static_cast<const char *>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
    if (!stop) stop = end;
    *position = stop;
  }
  *name = p;
  *length = static_cast<size_t>(stop - p);
  return true;
}

bool next_foreign_key_clause(const char **position, const char *pk_table, size_t pk_table_length,
                             ForeignKeyClause *clause) {
  for (const char *p = *position; (p = std::strchr(p, ';'));) {
    ++p;
    *position = p;
    const char *open = std::strchr(p, '(');
    if (!open) break;
    const char *fk_list = open + 1;
    const char *fk_end = std::strchr(fk_list, ')');
    if (!fk_end) continue;
    /* " REFER `" */
    if (strnlen(fk_end + 1, 8) < 8) continue;
    const char *db = fk_end + 9;
    const char *slash = std::strchr(db, '/');
    if (!slash) continue;
    const char *table = slash + 1;
    const char *pk_open = std::strchr(table, '(');
    if (!pk_open || pk_open == table) continue;
    /* The table name ends with its closing backtick. */
    const auto table_length = static_cast<size_t>(pk_open - table) - 1;
    if (pk_table_length && (table_length + 1 < pk_table_length ||
                            nvodbc_casecmp(table, pk_table, pk_table_length) != 0))
      continue;
    const char *pk_list = pk_open + 1;
    const char *pk_end = std::strchr(pk_list, ')');
    if (!pk_end) continue;
    *clause = {db, static_cast<size_t>(slash - db), table, table_length,
               fk_list, fk_end, pk_list, pk_end};
    *position = pk_end + 1;
    return true;
  }
  *position += std::strlen(*position);
  return false;
}

namespace {

/* Rows made one at a time, in a row array that grows. */
class GrowingRows {
 public:
  explicit GrowingRows(unsigned width) : width_(width) {}
  ~GrowingRows() { nv_no_flags_free(cells_); }
  GrowingRows(const GrowingRows &) = delete;
  GrowingRows &operator=(const GrowingRows &) = delete;

  /* A new row of null values; null when memory runs out. */
  char **add() {
    if (rows_ == capacity_) {
      const uint64_t capacity = capacity_ ? capacity_ * 2 : 16;
      void *grown = nv_realloc(cells_, sizeof(char *) * width_ * capacity, NV_FLAG_ALLOW_NULL);
      if (!grown) return nullptr;
      cells_ = static_cast<char **>(grown);
      capacity_ = capacity;
    }
    char **row = cells_ + rows_++ * width_;
    std::fill(row, row + width_, nullptr);
    return row;
  }
  char **row(uint64_t n) const { return cells_ + n * width_; }
  uint64_t rows() const { return rows_; }
  /* The row array for install_built_rows (one row of room at least);
     null when memory runs out. */
  char **release() {
    if (!cells_) cells_ = alloc_catalog_rows(0, width_);
    char **cells = cells_;
    cells_ = nullptr;
    return cells;
  }

 private:
  unsigned width_;
  char **cells_ = nullptr;
  uint64_t rows_ = 0, capacity_ = 0;
};

/* The rows of one foreign key: its columns in pairs, numbered from 1. */
bool foreign_key_rows(Stmt *stmt, GrowingRows &rows, const ForeignKeyClause &clause,
                      char *fk_catalog, char *fk_table) {
  bool failed = false;
  char *pk_catalog = catalog_strdup(stmt, clause.db, static_cast<SQLLEN>(clause.db_length), &failed);
  char *pk_table =
      catalog_strdup(stmt, clause.table, static_cast<SQLLEN>(clause.table_length), &failed);
  const char *f = clause.fk_list, *p = clause.pk_list;
  const char *fk_column, *pk_column;
  size_t fk_length, pk_length;
  for (long long seq = 1; !failed && next_key_column(&f, clause.fk_end, &fk_column, &fk_length) &&
                          next_key_column(&p, clause.pk_end, &pk_column, &pk_length);
       ++seq) {
    char **out = rows.add();
    if (!out) return false;
    out[0] = pk_catalog;
    out[2] = pk_table;
    out[3] = catalog_strdup(stmt, pk_column, static_cast<SQLLEN>(pk_length), &failed);
    out[4] = fk_catalog;
    out[6] = fk_table;
    out[7] = catalog_strdup(stmt, fk_column, static_cast<SQLLEN>(fk_length), &failed);
    out[8] = catalog_number(stmt, seq, &failed);
    out[9] = constant("1");
    out[10] = constant("1");
    out[13] = constant("7");
  }
  return !failed;
}

}  // namespace

SQLRETURN norvik_foreign_keys(Stmt *stmt, const CatalogName *names) {
  const char *pk_table = names[2].chars(), *fk_catalog = names[3].chars(),
             *fk_table = names[5].chars();
  const SQLSMALLINT pk_table_length = names[2].length, fk_catalog_length = names[3].length,
                    fk_table_length = names[5].length;
  Dbc *dbc = stmt->dbc;
  assert_catalog_lock(dbc);
  NorvikResult *tables = norvik_table_status_show(stmt, fk_catalog, fk_catalog_length, fk_table,
                                                  fk_table_length, false);
  if (!tables) {
    if (norvik_errno(&dbc->handle)) return handle_connection_error(stmt);
    return create_empty_fake_resultset(stmt, SQLFORE_KEYS_fields, SQLFORE_KEYS_FIELDS);
  }
  stmt->result = tables;
  bool failed = false;
  char *catalog;
  if (fk_catalog) {
    catalog = catalog_strdup(stmt, fk_catalog, fk_catalog_length, &failed);
  } else {
    if (!dbc->database) reget_current_catalog(dbc);
    catalog = catalog_strdup(stmt, dbc->database ? dbc->database : "", SQL_NTS, &failed);
  }
  GrowingRows rows(SQLFORE_KEYS_FIELDS);
  const unsigned fields = norvik_num_fields(tables);
  const unsigned comment = fields - 1;
  while (NorvikRow row = fields >= 2 ? norvik_fetch_row(tables) : nullptr) {
    if (failed) break;
    if (!row[1] || std::strcmp(row[1], "NvDB") != 0 || !row[comment]) continue;
    const char *pos = row[comment];
    ForeignKeyClause clause;
    while (!failed && next_foreign_key_clause(&pos, pk_table,
                                              name_size(pk_table_length), &clause))
      failed = !foreign_key_rows(stmt, rows, clause, catalog, row[0]);
  }
  if (failed) return catalog_out_of_memory(stmt);
  const uint64_t count = rows.rows();
  return install_built_rows(stmt, rows.release(), count, SQLFORE_KEYS_fields,
                            SQLFORE_KEYS_FIELDS);
}

namespace {

/* SQL types whose values have an octet length of their own. */
bool has_char_octets(SQLSMALLINT type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
    case SQL_LONGVARBINARY: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

/* A parameter declaration read in place into its row (a row of
   SQLPROCEDURECOLUMNS_fields): everything but the procedure's own
   columns.  Empty texts become NULL. */
void parameter_row(Stmt *stmt, char *declaration, long long ordinal, char **out, bool *failed) {
  const size_t length = std::strlen(declaration);
  char *const end = declaration + length;
  char *name = static_cast<char *>(nv_malloc(2 * (length + 1), NV_FLAG_ZEROFILL));
  if (!name) {
    *failed = true;
    return;
  }
  char *type = name + length + 1;
  SQLSMALLINT direction;
  char *p = proc_get_param_type(declaration, length, &direction);
  p = proc_get_param_name(p, static_cast<size_t>(end - p), name);
  proc_get_param_dbtype(p, static_cast<size_t>(end - p), type);
  const size_t type_length = std::strlen(type);
  const unsigned flags = std::strstr(type, "unsigned") ? NORVIK_FLAG_UNSIGNED : 0;
  const unsigned index = proc_get_param_sql_type_index(type, type_length);
  const SqlTypeMap *row = proc_get_param_map_by_index(index);
  SQLSMALLINT digits;
  const long size = proc_get_param_size(type, type_length, index, &digits);
  char number[NVODBC_NUMBER_TEXT_SIZE];
  auto text = [&](const char *value) {
    return value && *value ? catalog_strdup(stmt, value, SQL_NTS, failed) : nullptr;
  };

  out[3] = text(name);
  out[4] = catalog_number(stmt, ordinal == 0 ? SQL_RETURN_VALUE : direction, failed);
  out[5] = catalog_number(stmt, row->sql_type, failed);
  const bool listed = nvodbc_strcasecmp(row->name, "set") == 0 ||
                      nvodbc_strcasecmp(row->name, "enum") == 0;
  out[6] = constant(listed ? "char" : row->name);
  proc_get_param_col_len(stmt, index, size, digits, flags, number);
  out[7] = text(number);
  proc_get_param_octet_len(stmt, index, size, digits, flags, number);
  out[8] = text(number);
  if (digits != SQL_NO_TOTAL) {
    out[9] = catalog_number(stmt, digits, failed);
    out[10] = constant("10");
  }
  out[11] = constant("1");
  const bool datetime = row->sql_type >= SQL_TYPE_DATE && row->sql_type <= SQL_TYPE_TIMESTAMP;
  out[14] = datetime ? constant("9") : out[5];
  out[15] = datetime ? out[5] : nullptr;
  out[16] = has_char_octets(row->sql_type) ? out[8] : nullptr;
  out[17] = catalog_number(stmt, ordinal, failed);
  out[18] = constant("YES");
  nv_no_flags_free(name);
}

/* A value as a quoted literal of the probe, escaped for the connection. */
SqlText &add_probe_literal(SqlText &sql, const char *value) {
  return sql.add("'").add_escaped(value, std::strlen(value)).add("'");
}

}  // namespace

SQLRETURN norvik_procedure_columns(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *procedure = names[2].chars(), *column = names[3].chars();
  const SQLSMALLINT catalog_length = names[0].length, procedure_length = names[2].length,
                    column_length = names[3].length;
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  SqlText probe(handle);
  probe.add("SELECT 1");
  if (!probe.ok()) return nvodbc_set_stmt_error(stmt, "HY001", "Not enough memory", 4001);
  NorvikResult *procedures;
  assert_catalog_lock(dbc);
  SqlText sql(handle);
  sql.add("SELECT trim(name) as name, CONCAT(IF(length(returns)>0, CONCAT('RETURN_VALUE ', "
          "returns, if(length(param_list)>0, ',', '')),''), param_list),trim(db) as db, type "
          "FROM norvik.proc WHERE Db=");
  add_catalog(sql, catalog, catalog_length);
  if (procedure && procedure_length > 0)
    sql.add(" AND trim(name) LIKE '")
        .add_escaped(procedure, name_size(procedure_length))
        .add("'")
        .like_escape();
  sql.add(" ORDER BY Db, name");
  procedures = catalog_query(dbc, sql);
  if (!procedures)
    return nvodbc_set_stmt_error(stmt, "HY000", norvik_error(handle),
                                 static_cast<SQLINTEGER>(norvik_errno(handle)));
  stmt->result = procedures;

  const bool pattern = column && column_length > 0;
  const auto like = name_copy(column, column_length);
  if (pattern && !like) return catalog_out_of_memory(stmt);
  GrowingRows rows(SQLPROCEDURECOLUMNS_FIELDS);
  bool failed = false;
  /* The lists come as the server stores them (results are not converted
     to the connection's set), in a set whose trail bytes are never ASCII:
     they are read byte by byte, with the session's escape mode. */
  ReadRules list_rules = kParameterListRules;
  list_rules.backslash_escapes = read_rules_of(dbc).backslash_escapes;
  while (NorvikRow row = norvik_fetch_row(procedures)) {
    if (failed) break;
    char *params = row[1];
    if (!params || !*params) continue;
    long long ordinal = row[3] && nvodbc_strcasecmp(row[3], "FUNCTION") == 0 ? 0 : 1;
    char *const end = params + std::strlen(params);
    int count = 0;
    /* A list of blanks declares no parameter. */
    char *token = proc_param_tokenize(params, &count, list_rules);
    for (int i = 0; i < count && token && !failed;
         ++i, token = proc_param_next_token(token, end)) {
      char **out = rows.add();
      if (!out) {
        failed = true;
        break;
      }
      out[0] = row[2];
      out[2] = row[0];
      parameter_row(stmt, token, ordinal++, out, &failed);
      if (pattern) {
        probe.add(",");
        add_probe_literal(probe, out[3] ? out[3] : "").add(" LIKE ");
        add_probe_literal(probe, like.get()).like_escape();
      }
    }
  }
  if (failed) return catalog_out_of_memory(stmt);

  uint64_t kept = rows.rows();
  if (pattern && kept) {
    assert_catalog_lock(dbc);
    NorvikResult *matches = catalog_query(dbc, probe);
    if (!matches)
      return nvodbc_set_stmt_error(stmt, "HY000", norvik_error(handle),
                                 static_cast<SQLINTEGER>(norvik_errno(handle)));
    /* After the leading 1, one value a parameter: "1" when its name
       matches. */
    const NorvikRow match = norvik_fetch_row(matches);
    const unsigned values = norvik_num_fields(matches);
    uint64_t n = 0;
    for (uint64_t i = 0; i < kept; ++i) {
      const char *value = match && i + 1 < values ? match[i + 1] : nullptr;
      if (!value || std::strcmp(value, "1") != 0) continue;
      if (n != i) std::copy(rows.row(i), rows.row(i) + SQLPROCEDURECOLUMNS_FIELDS, rows.row(n));
      ++n;
    }
    norvik_free_result(matches);
    kept = n;
  }
  return install_built_rows(stmt, rows.release(), kept, SQLPROCEDURECOLUMNS_fields,
                            SQLPROCEDURECOLUMNS_FIELDS);
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

const char *nv_next_token(const char *start, const char *position, char *buffer,
                          char separator) {
  const char *found = std::strchr(position, separator);
  if (!found) return nullptr;
  if (start) {
    const auto length = static_cast<size_t>(found - start);
    std::memcpy(buffer, start, length);
    buffer[length] = '\0';
  }
  return found + 1;
}
