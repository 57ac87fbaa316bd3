/*
  results.h - what the other units need of result retrieval
  (results.cc): the pre-execute that makes a prepared statement's
  columns known, the fetch with its status arrays, the dynamic cursor's
  re-run, and the row source that the fetch and the positioned
  operations read a result's rows through.

  Included by the units that fetch for themselves or read rows of the
  rowset (the positioned operations).  The column, binding, fetch and
  SQLGetData workers that the exports call are in driver.h.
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

/* One row of a result as its source gives it: the values (field count
   + 1 entries) and their lengths, null for a row the driver made, whose
   values are measured. */
struct SourceRow {
  NorvikRow values;
  const uint64_t *lengths;
  /* The length of a column's value; 0 for NULL. */
  uint64_t length(unsigned column) const;
};

/* Where the rows of a statement's result come from: rows the driver
   built, a result the client stored, or one that it streams from the
   connection; either of the last two may hold one block of the prefetch
   scroller's rows.  The fetch reads a rowset through it (place, then next
   for each row), SQLSetPos and WHERE CURRENT OF row n of the rowset read
   last (row).  A source is made over the statement's result for one
   call, under the statement's result lock (and the connection's lock, by
   which the fetch lets the scroller ask for the next block). */
class RowSource {
 public:
  explicit RowSource(Stmt *stmt);
  bool built() const { return kind_ == Kind::built; }
  bool streamed() const { return kind_ == Kind::stream; }
  bool in_blocks() const { return blocks_; }
  /* The rows up to the end of what the result holds: every row of a
     stored or built result, those read so far of a stream, and with the
     scroller the rows before its block too. */
  int64_t total() const;
  /* Makes result row *target the next one read, moving the scroller to
     the block that holds it, or holding it to the total without one; the
     rows that a rowset of `rowset` rows reads from there, 0 when there
     are none, -1 when the block could not be read (the error recorded).
     The caller then makes *target the rowset's start. */
  int64_t place(int64_t *target, int64_t rowset);
  /* The next row of the rowset, with null values when the rows end;
     failed() then tells whether that was a failure (a block that could
     not be read, no memory for a row to keep), with the error recorded. */
  SourceRow next();
  bool failed() const { return failed_; }
  /* After the rowset's rows: a stream's rowset of several rows copies the
     row read last too, so that row() gives each of them until the next
     fetch.  False when there is no memory for it (the error recorded). */
  bool keep_rowset(int64_t rowset);
  /* Whether the values that next() gave for the rowset's first row were
     replaced since (the row read over it, its block gone, another row
     transformed into the same place): row(1) gives them again. */
  bool first_replaced() const;
  /* Row n (from 1) of the rowset read last; false when the source keeps
     no such row (a stream keeps those of its rowset). */
  bool row(SQLULEN n, SourceRow *out) const;

 private:
  enum class Kind : uint8_t { built, stored, stream };
  SourceRow built_row(uint64_t at) const;
  /* The row through the statement's transform, when it has one. */
  SourceRow shaped(const SourceRow &row) const;
  bool keep(const SourceRow &row);
  bool next_block();
  Stmt *stmt_;
  Kind kind_;
  bool blocks_;
  bool failed_ = false;
  uint32_t read_ = 0;  /* rows next() gave */
  SourceRow last_{};   /* the row it gave last */
};

/* Makes row n of the rowset the current row, whose values SQLGetData
   reads from the start of each.  "HY107" when the row source cannot give
   the row, "HY001" when the column plan cannot be made.  The result lock
   is held. */
SQLRETURN set_current_row(Stmt *stmt, SQLULEN n);

/* SQLSetPos's refresh: rowset row n (every row for 0) read again from
   the row source into its bound buffers, with its status, and made the
   current row (row 1 for 0).  The rowset's code, as a fetch gives it.
   The result lock is held. */
SQLRETURN refresh_rows(Stmt *stmt, SQLULEN row_number);
/* The status of rowset row `index` (from 0) in the IRD's status array
   and in SQLExtendedFetch's, where they are set. */
void set_row_status(Stmt *stmt, SQLULEN index, SQLUSMALLINT status);
/* Rowset row n (from 1) as deleted through SQLSetPos or WHERE CURRENT OF
   until the next fetch: mark it, ask for the mark.  Without memory for
   the mark the row is merely not known as deleted. */
void mark_row_deleted(Stmt *stmt, SQLULEN n);
bool row_deleted(const Stmt *stmt, SQLULEN n);
/* Whether an operation of SQLSetPos on every row of the rowset (row 0)
   leaves row n alone: the row operation array (SQL_ATTR_ROW_OPERATION_PTR)
   says SQL_ROW_IGNORE for it, or it was deleted. */
bool setpos_skips(const Stmt *stmt, SQLULEN n);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The row status of a row's code: SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO
   or SQL_ROW_ERROR. */
SQLUSMALLINT sqlreturn2row_status(SQLRETURN rc);

#endif /* NV_DRIVER_RESULTS_H */
