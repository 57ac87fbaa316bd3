/*
  connect.h - connecting and disconnecting (connect.cc): the connect to
  one server with the session set-up after it, the data source from the
  connect arguments, the setup library's prompt, and the disconnect that
  the cluster's pool and health check call.

  Included by the cluster's pool, health check and multi-server connect,
  which connect and disconnect on their own, and by the units that ask
  whether a connection is connected (attributes, transactions).  The
  workers of SQLConnect, SQLDriverConnect and SQLDisconnect that the
  exports call are in driver.h.
*/
#ifndef NV_DRIVER_CONNECT_H
#define NV_DRIVER_CONNECT_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/handle.h"

/* A connection counts as connected while its client handle has a
   transport. */
inline bool nvodbc_is_connected(const Dbc *dbc) { return dbc->handle.net.vio != nullptr; }

/* Configures the embedded client handle from the data source, connects
   to its one server and prepares the session.  From the point the session
   is prepared (character sets and session variables in force) the
   connection owns the data source, also when a later step fails; a
   record of an earlier failed attempt that the connection still held is
   freed then. */
SQLRETURN nvodbc_do_connect(Dbc *dbc, DataSource *ds);
/* The connection's character sets from CHARSET (null or empty: utf8),
   in one SET with SQL_AUTO_IS_NULL switched off unless the data source
   keeps it (AUTO_IS_NULL). */
SQLRETURN nvodbc_set_initial_character_set(Dbc *dbc, const char *name, bool keep_auto_is_null);

/* The data source of NorvikConnect's arguments (DSN, UID and PWD with
   their lengths), completed from the ODBC system information (without
   the keys only a prompt reads when to_connect: ds_lookup_to_connect):
   SQL_SUCCESS with *out set, else the connection's record says why. */
SQLRETURN nvodbc_connect_arguments(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                                   const SQLWCHAR *uid, SQLSMALLINT uid_length,
                                   const SQLWCHAR *pwd, SQLSMALLINT pwd_length, bool to_connect,
                                   DataSourcePtr *out);

/* Drops the statements, closes the client connection and the query log
   and frees the data source. */
SQLRETURN NorvikDisconnect(Dbc *dbc);

/* The entry of the setup library that asks the user for connection
   settings: window, the data source as an attribute string, completion
   mode, output buffer, its length and the output length cell, all in
   characters.  False when the user cancelled. */
typedef int (*nvodbc_driver_prompt)(SQLHWND window, SQLWCHAR *in, SQLUSMALLINT completion,
                                    SQLWCHAR *out, SQLSMALLINT out_max,
                                    SQLSMALLINT *out_length);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The client capability flags a connect asks for. */
uint64_t get_client_flags(const DataSource *ds);

#endif /* NV_DRIVER_CONNECT_H */
