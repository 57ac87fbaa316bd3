/*
  catalog_pending.cc - stand-ins for the catalog workers over the server's
  system tables and table comments (privileges and foreign keys on the
  SHOW road, procedure columns), until they are built in
  catalog_no_i_s.cc; this unit goes then.  Each answers "HYC00".
*/
#include "driver/catalog.h"

SQLRETURN norvik_list_table_priv(Stmt *stmt, const char *, SQLSMALLINT, const char *, SQLSMALLINT,
                                 const char *, SQLSMALLINT) {
  return set_error(stmt, NVERR_HYC00, nullptr, 0);
}

SQLRETURN norvik_list_column_priv(Stmt *stmt, const char *, SQLSMALLINT, const char *, SQLSMALLINT,
                                  const char *, SQLSMALLINT, const char *, SQLSMALLINT) {
  return set_error(stmt, NVERR_HYC00, nullptr, 0);
}

SQLRETURN norvik_foreign_keys(Stmt *stmt, const char *, SQLSMALLINT, const char *, SQLSMALLINT,
                              const char *, SQLSMALLINT, const char *, SQLSMALLINT, const char *,
                              SQLSMALLINT, const char *, SQLSMALLINT) {
  return set_error(stmt, NVERR_HYC00, nullptr, 0);
}

SQLRETURN norvik_procedure_columns(Stmt *stmt, const char *, SQLSMALLINT, const char *, SQLSMALLINT,
                                   const char *, SQLSMALLINT, const char *, SQLSMALLINT) {
  return set_error(stmt, NVERR_HYC00, nullptr, 0);
}
