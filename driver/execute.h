/*
  execute.h - the execution's helpers (execute.cc): the server session's
  select limit, kept and put back after a reconnect, the execution of a
  statement the driver built in its caller's hold, the numbers of a
  server's information text, what SQLCancel connects with, recorded for
  each session, and a sender of statement texts that nothing calls.

  Included by the prefetch scroller, whose blocks run under their
  statement's select limit, by the catalog functions, which lift it, by
  the connect, which puts it back after a reconnect and records each
  session for SQLCancel, and by the positioned operations, whose UPDATE
  runs in their own hold.
  SQLExecute, SQLParamData, SQLPutData, SQLCancel, SQLRowCount and
  SQLMoreResults, which the exports call, are in driver.h.
*/
#ifndef NV_DRIVER_EXECUTE_H
#define NV_DRIVER_EXECUTE_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/handle.h"

/* Keeps the server session's select limit equal to a statement's maximum
   rows (0 and all ones: none), sending "set @@sql_select_limit=..." only
   when it changes (a statement that runs for its metadata alone has the
   limit 0, which its execution sets and takes back itself).
   Dbc::last_select_limit remembers what was sent: all ones unknown, 0
   DEFAULT, all ones - 1 the pre-execute's 0.  A failure is recorded on
   the connection.  Under the connection's lock, in the hold of the
   request the limit is for: the session keeps the limit of whichever
   statement set it last. */
SQLRETURN set_sql_select_limit(Dbc *dbc, uint64_t limit);
/* After a reconnect: the new session `fresh` starts without a select
   limit, so the remembered one is forgotten and, when there was one, sent
   again on it (and remembered once more).  0, or 1 with the error on
   `fresh`.  Inside the request that reconnects, under its lock. */
int reapply_select_limit(Dbc *dbc, NorvikHandle *fresh);
/* Executes a prepared statement of one parameter row in the caller's
   hold of the connection's lock: a statement the driver built with
   values written into its text already (a positioned UPDATE's WHERE
   clause), which must reach the server under the session's modes they
   were written for.  SQL_NEED_DATA, with nothing sent, when a
   parameter's value comes at execution (next_dae_param names it). */
SQLRETURN execute_in_hold(Stmt *stmt);
/* Each maximal run of decimal digits of the text is a number: the first
   three into `numbers`; how many were found. */
unsigned int extract_nums_from_str(const char *text, uint64_t numbers[3]);
/* Records the session just made on `session` (the connection's handle
   after a connect, the new handle of a reconnect, before it takes the
   old one's place) as the one SQLCancel reaches: its address, login and
   server thread id, with the data source's TLS settings.  False, and
   nothing recorded, when memory runs out. */
bool remember_cancel_target(Dbc *dbc, const NorvikHandle *session, const DataSource *ds);
/* The connection has no session for SQLCancel to reach any more. */
void forget_cancel_target(Dbc *dbc);
/* The session of one connection record becomes another's (the pool
   lends its sessions that way): so does what SQLCancel reaches it
   with. */
void move_cancel_target(Dbc *to, Dbc *from);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Sends a statement text and takes its result (the statement keeps it and
   its IRD is filled) or the count of the rows it changed; a length of 0
   means the text's own.  Consumes the text: frees it unless it is the
   statement's stmt_text.  Every execution sends through run_query
   (execute.cc), which leaves the text to its caller; this is a thin
   wrapper over it that neither the driver nor the tests call. */
SQLRETURN do_query(Stmt *stmt, char *text, SQLULEN length);

#endif /* NV_DRIVER_EXECUTE_H */
