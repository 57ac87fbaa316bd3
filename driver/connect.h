/*
  connect.h - connecting and disconnecting (connect.cc): the connect to
  one server with the session set-up after it, the data source from the
  connect arguments, the setup library's prompt, the disconnect that
  the cluster's pool and health check call, and the reset of a session
  that the pool keeps open for its next user.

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
/* What a disconnect lets go of besides the client connection: the query
   log, the current database's name, the sql_mode and the data source. */
void nvodbc_forget_session(Dbc *dbc);

/* A session kept open for another user of it (the connection pool's).

   nvodbc_reset_session makes the connection's session into the one a new
   connect of `ds` would give, without a new connection: the server resets
   it with a change of user to the data source's login (what was open
   rolled back, the user variables dropped, the session variables back at
   the server's values, the current database the data source's), which
   the server checks as it checks a login, then the set-up that
   follows a connect's login runs again (INITSTMT, the character sets,
   SQL_AUTO_IS_NULL, the sql_mode read).  The connection takes `ds` when
   it holds none.  False with the connection's record set when that could
   not be done: the session is then fit only to be closed.

   nvodbc_take_session hands such a session, set up for the data source
   `current`, to a connection that connects with `ds`: the connection
   takes `ds`, the session is reset for it when `ds` asks for another
   login or set-up than `current` (UID, PWD, database, INITSTMT, CHARSET,
   AUTO_IS_NULL), and
   the connection's own autocommit and isolation wishes are applied as a
   connect applies them.  SQL_ERROR with the connection's record set when
   the session is not as asked; whether the connection took `ds` shows in
   Dbc::ds either way. */
bool nvodbc_reset_session(Dbc *dbc, DataSource *ds);
SQLRETURN nvodbc_take_session(Dbc *dbc, DataSource *ds, const DataSource *current);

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
