/*
  catalog.h - the catalog functions: the ten workers that the exports
  call, and what the units of the catalog share: the column sets and
  fixed rows of their results, results built in memory and the helpers of
  the row builders, sending the SQL they write, the table list, the
  name conditions, and the workers of each road that the dispatch
  (catalog.cc) calls.
*/
#ifndef NV_DRIVER_CATALOG_H
#define NV_DRIVER_CATALOG_H

#include <cassert>

#include "driver/handle.h"
#include "driver/prepare.h"
#include "driver/sql_text.h"

/* ------------------------------------------------------------------------
   The workers of the catalog functions (catalog.cc)
   ------------------------------------------------------------------------ */

/* A name argument of a catalog function, in the connection's character
   set: the text, null when the caller gave none (a null name asks for
   something else than an empty one), and its length in bytes.  The
   exports hand a worker its names in the order of the function's
   arguments, a length possibly SQL_NTS; from the dispatch on, every
   length is explicit: 0 for a null name, never negative. */
struct CatalogName {
  SQLCHAR *text;
  SQLSMALLINT length;

  const char *chars() const { return reinterpret_cast<const char *>(text); }
};

/* A name's length as the SQL text and the escaper take it, from the
   dispatch on: by then every length is explicit and never negative. */
inline size_t name_size(SQLSMALLINT length) {
  assert(length >= 0);
  return static_cast<size_t>(length);
}

/* The workers of the ten catalog functions, each given the array of its
   names in argument order: catalog, schema and table (the procedure for
   the procedure functions), then the column pattern (the table types
   for SQLTables); SQLForeignKeys has the primary-key table's three names
   and then the foreign-key table's.  Each takes the connection's lock for
   the whole of its run, clears the statement's record and closes what
   the statement held, then leaves the answer as the statement's result:
   the server's result of a catalog query, or rows built in memory with a
   fixed column set. */
SQLRETURN NorvikTables(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikColumns(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikStatistics(Stmt *stmt, const CatalogName *names, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved);
SQLRETURN NorvikTablePrivileges(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikColumnPrivileges(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikSpecialColumns(Stmt *stmt, SQLUSMALLINT identifier_type, const CatalogName *names,
                               SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN NorvikPrimaryKeys(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikForeignKeys(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikProcedures(Stmt *stmt, const CatalogName *names);
SQLRETURN NorvikProcedureColumns(Stmt *stmt, const CatalogName *names);

/* The dispatch takes the connection's lock once for the whole of a
   catalog function: the queries it sends, the rows it builds from their
   results and the statement it leaves them in.  The helpers below it that
   talk to the server check that their caller holds it. */
inline void assert_catalog_lock([[maybe_unused]] const Dbc *dbc) {
  assert(dbc->lock.held_by_caller());
}

/* ------------------------------------------------------------------------
   Column sets and fixed rows (catalog.cc)
   ------------------------------------------------------------------------ */

/* The column descriptions of each catalog result, shared by every
   statement and never written.  String columns are variable strings in
   utf8, numeric ones 16-, 32- or 64-bit integers. */
constexpr unsigned SQLTABLES_FIELDS = 5;
constexpr unsigned SQLCOLUMNS_FIELDS = 18;
constexpr unsigned SQLSTAT_FIELDS = 13;
constexpr unsigned SQLSPECIALCOLUMNS_FIELDS = 8;
constexpr unsigned SQLPRIM_KEYS_FIELDS = 6;
constexpr unsigned SQLFORE_KEYS_FIELDS = 14;
constexpr unsigned SQLTABLES_PRIV_FIELDS = 7;
constexpr unsigned SQLCOLUMNS_PRIV_FIELDS = 8;
constexpr unsigned SQLPROCEDURECOLUMNS_FIELDS = 19;

extern NorvikField SQLTABLES_fields[SQLTABLES_FIELDS];
extern NorvikField SQLCOLUMNS_fields[SQLCOLUMNS_FIELDS];
extern NorvikField SQLSTAT_fields[SQLSTAT_FIELDS];
extern NorvikField SQLSPECIALCOLUMNS_fields[SQLSPECIALCOLUMNS_FIELDS];
extern NorvikField SQLPRIM_KEYS_fields[SQLPRIM_KEYS_FIELDS];
extern NorvikField SQLFORE_KEYS_fields[SQLFORE_KEYS_FIELDS];
extern NorvikField SQLTABLES_priv_fields[SQLTABLES_PRIV_FIELDS];
extern NorvikField SQLCOLUMNS_priv_fields[SQLCOLUMNS_PRIV_FIELDS];
extern NorvikField SQLPROCEDURECOLUMNS_fields[SQLPROCEDURECOLUMNS_FIELDS];

/* The fixed rows of SQLTables: the catalog row template (its first
   column takes each database name), the one schema row, and the three
   table-type rows TABLE, SYSTEM TABLE and VIEW. */
extern const char *const SQLTABLES_qualifier_values[SQLTABLES_FIELDS];
extern const char *const SQLTABLES_owner_values[SQLTABLES_FIELDS];
extern const char *const SQLTABLES_type_values[3][SQLTABLES_FIELDS];

/* ------------------------------------------------------------------------
   Results built in memory (catalog.cc)
   ------------------------------------------------------------------------ */

/* Installs a result made wholly in memory: a zero-filled result record
   with no connection behind it, a copy of the row pointers (`rows_size`
   bytes, row_count rows of field_count values each; the values are not
   copied and must outlive the result: constants), the row count, and
   the column set.  Any result the statement still had is closed first.
   SQL_SUCCESS, or "HY001" (client error 2008) when memory runs out. */
SQLRETURN create_fake_resultset(Stmt *stmt, const char *const *rows, size_t rows_size,
                                uint64_t row_count, NorvikField *fields, unsigned field_count);
SQLRETURN create_empty_fake_resultset(Stmt *stmt, NorvikField *fields, unsigned field_count);

/* The rows a worker builds from a server result: `count` rows of
   `fields` values (null for SQL NULL) become the statement's row array,
   the server result stays the statement's result (the values point into
   its memory root) with the row count, and the column set is installed.
   The row array must have been allocated with nv_malloc; the statement
   owns it from here on, also when this fails. */
SQLRETURN install_built_rows(Stmt *stmt, char **rows, uint64_t count, NorvikField *fields,
                             unsigned field_count);

/* A copy of `length` bytes of a text (SQL_NTS: up to its NUL) in the
   memory root of the statement's result; null for a null text, or when
   memory runs out (then *failed is set). */
char *catalog_strdup(Stmt *stmt, const char *text, SQLLEN length, bool *failed);
/* A number as decimal text in the memory root of the statement's result,
   as catalog_strdup. */
char *catalog_number(Stmt *stmt, long long value, bool *failed);
/* A zeroed row array of `rows` rows of `fields` values, with room for one
   row at least; null when memory runs out. */
char **alloc_catalog_rows(uint64_t rows, unsigned fields);
/* The client's out-of-memory error, recorded on the statement: SQL_ERROR. */
SQLRETURN catalog_out_of_memory(Stmt *stmt);

/* A NUL-terminated copy of a name given with a length ("" for null), for
   the client calls that take a name without one; null when memory runs
   out. */
inline nv_heap_ptr<char> name_copy(const char *name, SQLSMALLINT length) {
  return nv_heap_ptr<char>(dupp_str(name, length));
}

/* The row hook of results read from the server through a template row:
   each fetched row is returned as the statement's template row
   (built.values) with its column column_order[i] replaced by column i of
   the server row. */
NorvikRow fix_fields_copy(Stmt *stmt, NorvikRow row);
/* Sets the hook with a copy of the order table and of the template row
   (`count` values).  False, with "HY001" recorded, when memory runs out. */
bool set_row_hook(Stmt *stmt, const uint32_t *order, unsigned order_count,
                  const char *const *values, unsigned count);

/* ------------------------------------------------------------------------
   Sending catalog queries (catalog.cc)
   ------------------------------------------------------------------------ */

/* Writes the text to the query log at level INFO (data sources with
   LOG_QUERY), sends it with no select limit and stores its result.  Null
   when the server refused it or it has no result; the client error is
   then on the connection's handle.  The caller holds the connection's
   lock. */
NorvikResult *catalog_query(Dbc *dbc, const SqlText &sql);
/* Lifts the session's select limit, which a statement's maximum rows left
   in place, before a catalog query: false when that fails, with the
   client's error on the connection's handle. */
bool catalog_select_limit(Dbc *dbc);

/* ------------------------------------------------------------------------
   The two roads and the name conditions (catalog.cc)
   ------------------------------------------------------------------------ */

/* True when the server has the information schema: its version is at
   least 8.2.2. */
bool server_has_i_s(const Dbc *dbc);
/* Whether catalog queries read the information schema: the server has
   it and the data source does not ask for the SHOW road (NO_I_S). */
bool use_i_s(const Dbc *dbc);

/* Name conditions of the information-schema queries: for a given name
   the operator ("=" when the statement compares names as identifiers,
   else "= BINARY " for equality and " LIKE BINARY " for patterns) and
   the name as a string literal followed by a blank.  A null name writes
   the default text and returns 0; without a default, or when names are
   identifiers, it writes nothing and returns 1. */
int add_name_condition_oa_id(Stmt *stmt, SqlText &sql, const char *name, SQLSMALLINT length,
                             const char *default_text);
int add_name_condition_pv_id(Stmt *stmt, SqlText &sql, const char *name, SQLSMALLINT length,
                             const char *default_text);
/* SQL_ATTR_METADATA_ID as the statement has it. */
bool metadata_id(const Stmt *stmt);

/* ------------------------------------------------------------------------
   The information schema (catalog_i_s.cc)
   ------------------------------------------------------------------------ */

/* The table list: TABLE_NAME, TABLE_COMMENT and TABLE_TYPE from the
   information schema, or SHOW TABLE STATUS on the SHOW road (name first,
   comment last).  The catalog (empty: the current database) and the
   table (a pattern, or a name matched literally) restrict it; with a
   pattern an empty table name lists nothing (null, no client error).
   The caller holds the connection's lock. */
NorvikResult *norvik_table_status(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                  const char *table, SQLSMALLINT table_length, bool wildcard,
                                  bool want_tables, bool want_views);

/* The information-schema queries of privileges and foreign keys, given
   the names the dispatch checked (as the workers above). */
SQLRETURN i_s_list_table_priv(Stmt *stmt, const CatalogName *names);
SQLRETURN i_s_list_column_priv(Stmt *stmt, const CatalogName *names);
SQLRETURN i_s_foreign_keys(Stmt *stmt, const CatalogName *names);
/* The procedures and functions matching the name pattern, in the catalog
   (empty: the current database); without a name, the current database's.
   A server without the information schema lists none, in the same
   columns. */
SQLRETURN i_s_procedures(Stmt *stmt, const CatalogName *names);

/* ------------------------------------------------------------------------
   The SHOW statements and the rows built from them (catalog_rows.cc)
   ------------------------------------------------------------------------ */

/* SHOW TABLE STATUS [FROM `catalog`] [LIKE '...']: see norvik_table_status. */
NorvikResult *norvik_table_status_show(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                       const char *table, SQLSMALLINT table_length, bool wildcard);
/* SHOW KEYS FROM [`catalog`.]`table`; the caller holds the lock. */
NorvikResult *norvik_list_dbkeys(Dbc *dbc, const char *catalog, SQLSMALLINT catalog_length,
                                 const char *table, SQLSMALLINT table_length);
/* A result whose column descriptions are the table's columns (those
   matching the pattern); null with the client error set.  The caller
   holds the connection's lock. */
NorvikResult *norvik_list_dbcolumns(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                    const char *table, SQLSMALLINT table_length, const char *column,
                                    SQLSMALLINT column_length);
/* 1 when the comma-separated type list names the type (plain, in single
   quotes or in backquotes, in any case, as a prefix of an item). */
int check_table_type(const char *list, size_t list_length, const char *name, size_t name_length);

/* The SHOW-road workers, and those of both roads that build their rows
   in memory, given the names the dispatch checked. */
SQLRETURN norvik_tables(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_columns(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_statistics(Stmt *stmt, const CatalogName *names, SQLUSMALLINT unique,
                            SQLUSMALLINT reserved);
SQLRETURN norvik_primary_keys(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_special_columns(Stmt *stmt, SQLUSMALLINT identifier_type,
                                 const CatalogName *names, SQLUSMALLINT scope,
                                 SQLUSMALLINT nullable);

/* ------------------------------------------------------------------------
   System tables and table comments (catalog_system.cc)
   ------------------------------------------------------------------------ */

/* The SHOW-road workers over the system tables and table comments:
   privileges from norvik.tables_priv and norvik.columns_priv, foreign
   keys from the comments of the tables, and procedure columns (on both
   roads) from norvik.proc. */
SQLRETURN norvik_list_table_priv(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_list_column_priv(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_foreign_keys(Stmt *stmt, const CatalogName *names);
SQLRETURN norvik_procedure_columns(Stmt *stmt, const CatalogName *names);

/* 1 when the comma-separated privilege list has the item "Grant" (exact
   case). */
int is_grantable(const char *privileges);

/* A foreign key as the comment of a table of the server's own engine
   lists it: "; (`col` ...) REFER `db/table`(`col` ...)".  The texts point
   into the comment; the column lists are [fk_list, fk_end) and
   [pk_list, pk_end). */
struct ForeignKeyClause {
  const char *db;
  size_t db_length;
  const char *table;
  size_t table_length;
  const char *fk_list, *fk_end;
  const char *pk_list, *pk_end;
};
/* The next complete clause from *position (advanced past it) whose
   referenced table begins with pk_table (any case; every table when its
   length is 0); false at the end of the comment, with *position at its
   NUL.  A clause cut short is skipped without reading past the end. */
bool next_foreign_key_clause(const char **position, const char *pk_table, size_t pk_table_length,
                             ForeignKeyClause *clause);
/* The next column name of a list in [*position, end): between backticks,
   or up to a blank; false when none is left. */
bool next_key_column(const char **position, const char *end, const char **name, size_t *length);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Finds the separator from `position`: null when there is none; else,
   when `start` is given, copies the text from it up to the separator
   into `buffer` (room for it and a NUL), and returns the position past
   the separator. */
const char *nv_next_token(const char *start, const char *position, char *buffer,
                          char separator);

#endif /* NV_DRIVER_CATALOG_H */
