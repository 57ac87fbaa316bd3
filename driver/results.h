/*
  results.h - what the other units need of result retrieval
  (results.cc): the pre-execute that makes a prepared statement's
  columns known, the fetch with its status arrays, and the dynamic
  cursor's re-run.

  Included by the units that fetch for themselves (the positioned
  operations).  The column, binding, fetch and SQLGetData workers that
  the exports call are in driver.h.
*/
#ifndef NV_DRIVER_RESULTS_H
#define NV_DRIVER_RESULTS_H

#include <sql.h>
#include <sqlext.h>

#include "driver/handle.h"

/* Makes the column descriptions of a statement that is only prepared
   known: a SELECT or SHOW runs once with the server's select limit 0 (the
   pre-execute) and the statement becomes pre-executed.  "24000" for a
   statement never prepared; "08S01" when the select limit cannot be put
   back. */
SQLRETURN check_result(Stmt *stmt);
/* Binds every unbound marker as the text 'NULL' for a pre-execute and
   leaves the records unbound again. */
SQLRETURN do_dumnv_parambind(Stmt *stmt);
/* A dynamic cursor's statement run again with the cursor position kept;
   true when the execution failed. */
bool set_dynamic_result(Stmt *stmt);
/* Moves the cursor by the orientation and offset and converts the
   rowset's bound columns: rows read into *rows_fetched, each row's status
   into `status` (both may be null); with update_ird, the IRD's status
   array and rows-processed cell as well.  Results stored, streamed,
   built in memory (BuiltRows) and read in blocks by the scroller are all
   fetched here. */
SQLRETURN nv_SQLExtendedFetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN offset,
                              SQLULEN *rows_fetched, SQLUSMALLINT *status, bool update_ird);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* Whether the prepared text's first word (after white space and
   comments, read by the statement reader) is SELECT or SHOW, in any
   case. */
bool isStatementForRead(const Stmt *stmt);
/* The row status of a row's code: SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO
   or SQL_ROW_ERROR. */
SQLUSMALLINT sqlreturn2row_status(SQLRETURN rc);

#endif /* NV_DRIVER_RESULTS_H */
