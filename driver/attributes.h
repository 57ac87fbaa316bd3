/*
  attributes.h - the connection attribute workers and the statement
  options that a connection and a statement share (options.cc).

  Included by options.cc: the SQLGetConnectAttr and SQLSetConnectAttr
  forms that the exports call (SQLGetConnectAttrImpl ...), and the
  environment and statement attribute workers, are in driver.h.
*/
#ifndef NV_DRIVER_ATTRIBUTES_H
#define NV_DRIVER_ATTRIBUTES_H

#include <sql.h>
#include <sqlext.h>

#include "driver/handle.h"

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
   the entry point to convert and copy.  That text is the connection's
   own, which another thread's SQLSetConnectAttr or a re-read of the
   name frees and replaces under the connection's lock: the caller asks
   for the current catalog in a hold of it and copies the text out
   before the hold ends. */
SQLRETURN NorvikGetConnectAttr(Dbc *dbc, SQLINTEGER attribute, const char **text,
                               SQLPOINTER value);
/* The statement options that both a connection (its defaults, type
   SQL_HANDLE_DBC) and a statement (SQL_HANDLE_STMT) take; refusals and
   the "01S02" of a changed value are recorded on that handle.  The cursor
   type follows the data source of the connection (before a connect its
   options count as unset). */
SQLRETURN set_constmt_attr(SQLSMALLINT type, SQLHANDLE handle, StmtOptions *options,
                           SQLINTEGER attribute, SQLPOINTER value);

#endif /* NV_DRIVER_ATTRIBUTES_H */
