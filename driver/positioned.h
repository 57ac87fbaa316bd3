/*
  positioned.h - positioned operations (cursor.cc): UPDATE and DELETE
  ... WHERE CURRENT OF run against a cursor's current row, and the
  SQLSetPos update whose values come at execution.

  Included by the execution, which runs positioned statements and
  completes a SetPos that waited for data.  SQLSetPos itself and the
  cursor-name workers that the exports call are in driver.h.
*/
#ifndef NV_DRIVER_POSITIONED_H
#define NV_DRIVER_POSITIONED_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/handle.h"

/* Runs the statement's text (cut at its WHERE CURRENT OF) as a DELETE or
   UPDATE of the cursor's current row. */
SQLRETURN do_nv_pos_cursor(Stmt *stmt, Stmt *cursor);
/* Positioned statements: a text ending in WHERE CURRENT OF runs against
   the named cursor's current row; true (with *rc) when the statement was
   such a one.  The text is kept and put back afterwards, so that the
   statement runs the same way again. */
bool run_positioned_statement(Stmt *stmt, SQLRETURN *rc);
/* A WHERE CURRENT OF statement runs with its saved text in place. */
void restore_saved_text(Stmt *stmt);
/* The SetPos that waited for data at execution, run once every value is
   supplied. */
SQLRETURN complete_setpos_data_at_exec(Stmt *stmt);
/* The SetPos descriptor of an update that asked for values at execution
   holds a set of records per target row: the index of the first record
   of array row `row` (0 for a single row). */
unsigned setpos_record_base(const Stmt *stmt, SQLULEN row);
/* The next record of the SetPos descriptor from `from` whose length cell
   (in its own array row, which goes to *row) asks for data at execution;
   -1 when none does. */
int setpos_next_dae(Stmt *stmt, uint32_t from, SQLULEN *row);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* A text ending in WHERE CURRENT OF <name>: the position of its WHERE,
   and in *cursor the connection's statement with a result and that cursor
   name (null, with "34000" recorded, when there is none).  Null when the
   text has no such clause. */
const char *check_if_positioned_cursor_exists(Stmt *stmt, Stmt **cursor);

#endif /* NV_DRIVER_POSITIONED_H */
