/*
  catalog_i_s.cc - the catalog queries on the information schema: the
  table list (with its SHOW form on the other road), table and column
  privileges, foreign keys with their update and delete rules, and the
  list of procedures and functions.  Except for the table list, which
  the row builders read under the connection's lock, each query runs
  through the statement as a statement of the application's would, and
  the server's result is the answer.
*/
#include "driver/catalog.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/internal_statements.h"

#include <string_view>

/* ------------------------------------------------------------------------
   The information schema
   ------------------------------------------------------------------------ */

NorvikResult *norvik_table_status(Stmt *stmt, const char *catalog, SQLSMALLINT catalog_length,
                                  const char *table, SQLSMALLINT table_length, bool wildcard,
                                  bool want_tables, bool want_views) {
  if (!use_i_s(stmt->dbc))
    return norvik_table_status_show(stmt, catalog, catalog_length, table, table_length, wildcard);
  if (table && wildcard && table_length == 0) return nullptr;
  SqlText sql(&stmt->dbc->handle);
  sql.add("SELECT TABLE_NAME, TABLE_COMMENT, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE ");
  if (catalog && catalog_length > 0)
    sql.add("TABLE_SCHEMA LIKE '")
        .add_escaped(catalog, name_size(catalog_length))
        .add("'")
        .like_escape()
        .add(" ");
  else
    sql.add("TABLE_SCHEMA = DATABASE()");
  if (want_tables) {
    sql.add("AND ");
    if (want_views)
      sql.add("( TABLE_TYPE='BASE TABLE' OR TABLE_TYPE='VIEW' ) ");
    else
      sql.add("TABLE_TYPE='BASE TABLE' ");
  } else if (want_views) {
    sql.add("AND TABLE_TYPE='VIEW' ");
  }
  if (table && table_length > 0) {
    sql.add("AND TABLE_NAME LIKE '");
    if (wildcard)
      sql.add_escaped(table, name_size(table_length));
    else
      sql.add_literal_pattern(table, name_size(table_length));
    sql.add("'").like_escape();
  }
  return catalog_query(stmt->dbc, sql);
}

namespace {

/* Runs a catalog query through the statement as a statement of the
   application's would run: the server's result is the answer. */
SQLRETURN prepare_and_execute(Stmt *stmt, const SqlText &sql) {
  if (sql.refused()) return set_error(stmt, NVERR_HY090, nullptr, 0);
  if (!sql.ok()) return catalog_out_of_memory(stmt);
  SQLRETURN rc = NorvikPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.text())),
                               static_cast<SQLINTEGER>(sql.length()), false);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  /* The execution takes the connection's lock as an application's
     statement does; the worker has it back afterwards. */
  assert_catalog_lock(stmt->dbc);
  struct Released {
    DbcMutex &lock;
    explicit Released(DbcMutex &held) : lock(held) { lock.unlock(); }
    ~Released() { lock.lock(); }
  } released(stmt->dbc->lock);
  return nv_SQLExecute(stmt);
}

SQLRETURN null_name(Stmt *stmt) {
  return nvodbc_set_stmt_error(stmt, "HY009",
                               "Invalid use of NULL pointer(table is required parameter)", 0);
}

}  // namespace

SQLRETURN i_s_list_table_priv(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length;
  SqlText sql(&stmt->dbc->handle);
  sql.add(
      "SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, NULL as "
      "GRANTOR, GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM "
      "INFORMATION_SCHEMA.TABLE_PRIVILEGES WHERE TABLE_NAME");
  /* A null name without a default leaves no comparison to write: the
     statement would not parse, so it is refused as ODBC refuses a null
     name that must be an identifier. */
  if (add_name_condition_pv_id(stmt, sql, table, table_length, " LIKE '%'")) return null_name(stmt);
  sql.add(" AND TABLE_SCHEMA");
  if (add_name_condition_oa_id(stmt, sql, catalog, catalog_length, "=DATABASE()"))
    return null_name(stmt);
  sql.add(" ORDER BY /*TABLE_CAT,*/ TABLE_SCHEM, TABLE_NAME, PRIVILEGE, GRANTEE");
  return prepare_and_execute(stmt, sql);
}

SQLRETURN i_s_list_column_priv(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *table = names[2].chars(), *column = names[3].chars();
  const SQLSMALLINT catalog_length = names[0].length, table_length = names[2].length,
                    column_length = names[3].length;
  SqlText sql(&stmt->dbc->handle);
  sql.add(
      "SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, "
      "COLUMN_NAME, NULL as GRANTOR, GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM "
      "INFORMATION_SCHEMA.COLUMN_PRIVILEGES WHERE TABLE_NAME");
  if (add_name_condition_oa_id(stmt, sql, table, table_length, nullptr)) return null_name(stmt);
  sql.add(" AND TABLE_SCHEMA");
  if (add_name_condition_oa_id(stmt, sql, catalog, catalog_length, "=DATABASE()"))
    return null_name(stmt);
  sql.add(" AND COLUMN_NAME");
  if (add_name_condition_pv_id(stmt, sql, column, column_length, " LIKE '%'"))
    return null_name(stmt);
  sql.add(" ORDER BY /*TABLE_CAT,*/ TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, PRIVILEGE");
  return prepare_and_execute(stmt, sql);
}

namespace {

constexpr std::string_view kForeignKeySelect =
    "SELECT A.REFERENCED_TABLE_SCHEMA AS PKTABLE_CAT,NULL AS PKTABLE_SCHEM,"
    "A.REFERENCED_TABLE_NAME AS PKTABLE_NAME,A.REFERENCED_COLUMN_NAME AS PKCOLUMN_NAME,"
    "A.TABLE_SCHEMA AS FKTABLE_CAT, NULL AS FKTABLE_SCHEM,A.TABLE_NAME AS FKTABLE_NAME,"
    "A.COLUMN_NAME AS FKCOLUMN_NAME,A.ORDINAL_POSITION AS KEY_SEQ,";
constexpr std::string_view kForeignKeyFrom =
    " AS DELETE_RULE,A.CONSTRAINT_NAME AS FK_NAME,'PRIMARY' AS PK_NAME,7 AS DEFERRABILITY FROM "
    "INFORMATION_SCHEMA.KEY_COLUMN_USAGE A JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE D ON "
    "(D.TABLE_SCHEMA=A.REFERENCED_TABLE_SCHEMA AND D.TABLE_NAME=A.REFERENCED_TABLE_NAME AND "
    "D.COLUMN_NAME=A.REFERENCED_COLUMN_NAME)";
constexpr std::string_view kUpdateRule =
    "CASE WHEN R.UPDATE_RULE = 'CASCADE' THEN 0 WHEN R.UPDATE_RULE = 'SET NULL' THEN 2 WHEN "
    "R.UPDATE_RULE = 'SET DEFAULT' THEN 4 WHEN R.UPDATE_RULE = 'SET RESTRICT' THEN 1 WHEN "
    "R.UPDATE_RULE = 'SET NO ACTION' THEN 3 ELSE 3 END";
constexpr std::string_view kDeleteRule =
    "CASE WHEN R.DELETE_RULE = 'CASCADE' THEN 0 WHEN R.DELETE_RULE = 'SET NULL' THEN 2 WHEN "
    "R.DELETE_RULE = 'SET DEFAULT' THEN 4 WHEN R.DELETE_RULE = 'SET RESTRICT' THEN 1 WHEN "
    "R.DELETE_RULE = 'SET NO ACTION' THEN 3 ELSE 3 END";
constexpr std::string_view kRulesJoin =
    " JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON (R.CONSTRAINT_NAME = "
    "A.CONSTRAINT_NAME AND R.TABLE_NAME = A.TABLE_NAME AND R.CONSTRAINT_SCHEMA = "
    "A.TABLE_SCHEMA)";

/* "= 'catalog' " for a given catalog, else the current database. */
void add_schema(SqlText &sql, const char *catalog, SQLSMALLINT catalog_length) {
  if (catalog && catalog_length > 0)
    sql.add("'").add_escaped(catalog, name_size(catalog_length)).add("' ");
  else
    sql.add("DATABASE() ");
}

}  // namespace

SQLRETURN i_s_foreign_keys(Stmt *stmt, const CatalogName *names) {
  const char *pk_catalog = names[0].chars(), *pk_table = names[2].chars(),
             *fk_catalog = names[3].chars(), *fk_table = names[5].chars();
  const SQLSMALLINT pk_catalog_length = names[0].length, pk_table_length = names[2].length,
                    fk_catalog_length = names[3].length, fk_table_length = names[5].length;
  const char *version = stmt->dbc->handle.server_version;
  const bool rules = version && is_minimum_version(version, "8.3", 3);
  SqlText sql(&stmt->dbc->handle);
  sql.add(kForeignKeySelect)
      .add(rules ? kUpdateRule : "1")
      .add(" AS UPDATE_RULE,")
      .add(rules ? kDeleteRule : "1")
      .add(kForeignKeyFrom)
      .add(rules ? kRulesJoin : "")
      .add(" WHERE D.CONSTRAINT_NAME='PRIMARY' ");
  const size_t before_order = sql.length();
  if (pk_table && pk_table_length > 0) {
    sql.add("AND A.REFERENCED_TABLE_SCHEMA = ");
    add_schema(sql, pk_catalog, pk_catalog_length);
    sql.add("AND A.REFERENCED_TABLE_NAME = '")
        .add_escaped(pk_table, name_size(pk_table_length))
        .add("' ");
    sql.add("ORDER BY PKTABLE_CAT, PKTABLE_NAME, KEY_SEQ, FKTABLE_NAME");
  }
  if (fk_table && fk_table_length > 0) {
    /* Both tables given: the foreign-key order replaces the other. */
    if (pk_table && pk_table_length > 0 && sql.ok()) {
      const std::string_view text(sql.text(), sql.length());
      sql.truncate(before_order + text.substr(before_order).rfind("ORDER BY "));
    }
    sql.add("AND A.TABLE_SCHEMA = ");
    add_schema(sql, fk_catalog, fk_catalog_length);
    sql.add("AND A.TABLE_NAME = '").add_escaped(fk_table, name_size(fk_table_length)).add("' ");
    sql.add("ORDER BY FKTABLE_CAT, FKTABLE_NAME, KEY_SEQ, PKTABLE_NAME");
  }
  return prepare_and_execute(stmt, sql);
}

namespace {

constexpr std::string_view kRoutinesColumns =
    "SELECT ROUTINE_SCHEMA AS PROCEDURE_CAT,NULL AS PROCEDURE_SCHEM,ROUTINE_NAME AS "
    "PROCEDURE_NAME,NULL AS NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS "
    "NUM_RESULT_SETS,ROUTINE_COMMENT AS REMARKS,IF(ROUTINE_TYPE = 'FUNCTION', "
    "2,IF(ROUTINE_TYPE= 'PROCEDURE', 1, 0)) AS PROCEDURE_TYPE";
constexpr std::string_view kNoRoutines =
    "SELECT '' AS PROCEDURE_CAT,'' AS PROCEDURE_SCHEM,'' AS PROCEDURE_NAME,NULL AS "
    "NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS NUM_RESULT_SETS,'' AS REMARKS,0 AS "
    "PROCEDURE_TYPE FROM DUAL WHERE 1=0";

}  // namespace

SQLRETURN i_s_procedures(Stmt *stmt, const CatalogName *names) {
  const char *catalog = names[0].chars(), *procedure = names[2].chars();
  const SQLSMALLINT catalog_length = names[0].length, procedure_length = names[2].length;
  SqlText sql(&stmt->dbc->handle);
  if (!server_has_i_s(stmt->dbc)) {
    sql.add(kNoRoutines);
  } else if (procedure) {
    /* The names go into the text as string literals, as a bound
       parameter would be written, with the lengths the caller gave. */
    sql.add(kRoutinesColumns)
        .add("  FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_NAME LIKE '")
        .add_escaped(procedure, name_size(procedure_length))
        .add("'")
        .like_escape()
        .add(" AND ROUTINE_SCHEMA = ");
    if (catalog && catalog_length > 0)
      sql.add("'").add_escaped(catalog, name_size(catalog_length)).add("'");
    else
      sql.add("DATABASE()");
  } else {
    /* Without a procedure name the list is the current database's. */
    sql.add(kRoutinesColumns)
        .add(" FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()");
  }
  return prepare_and_execute(stmt, sql);
}
