/*
  internal_statements.h - the driver's own statements on a connection
  (internal_statements.cc): statements that return no rows, the
  server-alive check and its clock, the re-reading of the current
  database and of the session's sql_mode, and the statement-text tests of
  the connect.
*/
#ifndef NV_DRIVER_INTERNAL_STATEMENTS_H
#define NV_DRIVER_INTERNAL_STATEMENTS_H

#include <cstddef>
#include <ctime>

#include "driver/handle.h"
#include "driver/statement_reader.h"

/* The clock of the server-alive check, the query log and "today" for a
   TIME read as a timestamp; tests may put their own in its place. */
extern time_t (*nvodbc_clock)(void);
/* A server silent for this long is pinged before the next request. */
constexpr time_t NVODBC_ALIVE_CHECK_SECONDS = 1800;
/* True only when the server is known to be gone: a server silent for
   NVODBC_ALIVE_CHECK_SECONDS is pinged, and a ping that lost the
   connection (client error 2013) tells.  Every call counts as contact. */
bool check_if_server_is_alive(Dbc *dbc);
/* A streamed result (a forward-only cursor of a NO_CACHE data source) is
   being read off the connection: until it is read to its end or its
   cursor is closed, the connection can carry nothing else, and its
   current row lies in the connection's buffer.  Asked under the
   connection's lock, in the hold that would write and send the request:
   asked before it, another statement's stream could open in between. */
bool streamed_result_open(const Dbc *dbc);
/* "HY000" on the handle (a statement or the connection): a request
   refused, nothing written or sent, because a streamed result is still
   open; the streamed cursor stays as it was. */
SQLRETURN refuse_while_streaming(SQLSMALLINT type, SQLHANDLE handle);
/* Whether the statement's own request left further results that wait on
   the connection (Dbc::results_owner).  Under the connection's lock. */
bool further_results_of(const Stmt *stmt);
/* Whether the connection can carry nothing for the statement now:
   another statement's stream is open, or further results of another
   statement's request wait to be read.  Asked in the hold that would
   send the request. */
bool connection_busy_for(const Stmt *stmt);
/* The driver's refusal of a request of the statement while
   connection_busy_for says so: "HY000", native 2014 as the client's own
   refusal, with the reason; nothing written or sent, and the connection
   left as it was.  SQL_SUCCESS when the connection is free for it. */
SQLRETURN refuse_if_busy(Stmt *stmt);
/* Runs a statement of the driver's own that returns no rows, under the
   connection's lock (taken unless the caller holds it); a gone server or
   a failure records "HY000" with the client's message on the
   connection. */
SQLRETURN odbc_stmt(Dbc *dbc, const char *text);
/* The same with the failure recorded in `record` instead: a caller that
   reads the failure back takes it from a record of its own, which no
   other thread's call on the connection clears or writes over. */
SQLRETURN odbc_stmt(Dbc *dbc, const char *text, ErrorRecord *record);
/* True when the text (in the character set cs), in any of its
   statements, changes the character set of the bytes the client sends or
   reads: SET NAMES, SET CHARACTER SET, SET CHARSET, or an assignment to
   character_set_client or character_set_results.  White space and
   comments are looked past, and the contents of the comments that the
   server runs (those opened with an exclamation mark) are read as
   statements.  The text is read with and without backslash escapes and
   ANSI_QUOTES, since it may change the session's mode itself. */
bool is_set_names_statement(const charset_info *cs, const char *text);
/* Read from just after the word SET that begins a statement: whether an
   item of the SET may change the session's sql_mode, so that the mode
   must be read again after it runs.  An item names the mode as sql_mode
   in any case, bare, in backquotes, in double quotes under ANSI_QUOTES,
   after "@@", "@@session." or a scope word; an item whose target the
   reader cannot tell for a name (a quoted part that is no name, a
   character that starts none, the end of the text) counts too. */
bool set_names_sql_mode(TextReader reader);
/* True when the server's version text is at least `version`, compared
   as numbers part by part over the parts `version` has; `count` is
   ignored. */
bool is_minimum_version(const char *server_version, const char *version, size_t count);
/* Replaces the connection's current database name by the server's answer
   to "select database()" (a NULL answer becomes the text "null"); 1 when
   the statement fails or memory runs out, else 0.  Under the connection's
   lock (taken unless the caller holds it). */
int reget_current_catalog(Dbc *dbc);
/* The session's sql_mode, read with "SELECT @@sql_mode" on `handle`: a
   new copy the caller frees, or null with the error on the handle (a
   session that answers no row fails too). */
char *read_sql_mode(NorvikHandle *handle);
/* Reads the session's sql_mode into the connection (Dbc::sql_mode,
   ansi_quotes, sql_mode_stale cleared); 1 with the error on the
   connection when it cannot (a streamed result still open, the mode
   left stale), else 0.  Under the connection's lock (taken
   unless the caller holds it). */
int reget_sql_mode(Dbc *dbc);
/* Forgets the connection's sql_mode (the session ended). */
void forget_sql_mode(Dbc *dbc);
/* Whether the comma-separated mode list holds the mode, in any case. */
bool sql_mode_has(const char *modes, const char *mode);

#endif /* NV_DRIVER_INTERNAL_STATEMENTS_H */
