/*
  render.h - parameters rendered into the statement text: the scratch
  text in the connection's network buffer, the statement text of a
  parameter row, and SQL_NUMERIC_STRUCT as text.

  Included by the units that render parameters alone; the addressing of
  bound buffers is in desc.h, the date and time readers in
  datetime_text.h.
*/
#ifndef NV_DRIVER_RENDER_H
#define NV_DRIVER_RENDER_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/handle.h"

struct ValueLiteral;

/* The scratch text is built in the connection's network buffer.  Keeps
   room for `needed` more bytes at `pos`, growing the buffer (never to the
   maximum packet size or beyond); the same position in the buffer as it
   is afterwards, or null when it cannot grow.  A null position stays
   null, so a failure anywhere reaches the end of a rendering. */
char *extend_buffer(Net *net, char *pos, size_t needed);
/* Extends and copies; the position after the copy, or null. */
char *add_to_buffer(Net *net, char *pos, const char *bytes, size_t count);
/* Appends the literal of a value at `pos` (see sql_escape.h), making the
   room it takes; the position after it, or null when the buffer cannot
   grow.  The value may lie in the buffer past `pos`. */
char *add_literal(Dbc *dbc, char *pos, const ValueLiteral &literal, const char *text,
                  size_t length);
/* A time of day packed as hhmmss from up to three runs of digits ("12:34:56"
   gives 123456); a single run is taken as already packed; 0 without
   digits. */
uint64_t str_to_time_as_long(const char *text, size_t length);
/* The first three maximal runs of decimal digits in [text, end) as
   numbers (a run too long for 64 bits is held at the largest value); how
   many runs there were, at most three. */
unsigned int digit_runs(const char *text, const char *end, uint64_t runs[3]);
/* The length of a text given as NUL-terminated: wide text in bytes. With
   a positive cap (the octet length, when no length cell is bound) the
   buffer is never read past it. */
size_t terminated_length(SQLSMALLINT c_type, const char *data, SQLLEN cap);
/* A value of type T read from an application's buffer, which need not be
   aligned for T. */
template <class T>
T read_cell(const void *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

/* The scratch text could not grow: a statement that would reach the
   client's packet limit (the client refuses a buffer that large) says so;
   anything else is out of memory. */
SQLRETURN buffer_failure(Stmt *stmt);

/* Over a copy at `copy` of the statement's text from offset `begin` up
   to `end`, writes a blank in place of each brace of an ODBC escape
   around the statement that falls inside, as the server is to get the
   text. */
void blank_braces(const Stmt *stmt, char *copy, size_t begin, size_t end);

/* Writes the statement text of parameter row `row` with every marker
   replaced by its value as an SQL literal into the connection's network
   buffer, after the first *length bytes already there when length is
   given.  Then *length (when given) is the length of the whole buffer
   text, and *final_text (when given) a new copy of it with its NUL, which
   the caller frees.  Runs under the connection's lock (taken unless the
   calling thread holds it). */
SQLRETURN insert_params(Stmt *stmt, SQLULEN row, char **final_text, SQLULEN *length);
/* Appends the literal of one parameter of row `row` at *pos and advances
   it.  An INPUT_OUTPUT or OUTPUT parameter of a CALL is written as the
   session variable that carries it ("@_" and the buffer's address). */
SQLRETURN insert_param(Stmt *stmt, char **pos, Desc *apd, DescRec *aprec, DescRec *iprec,
                       SQLULEN row);
/* The statement text from offset `begin` up to `end` with each marker in
   it replaced by the value of row `row`, at *pos (which it advances): a
   blank before a value that would run into the word or quote before its
   marker and after one that a quote follows, and a blank for each brace
   of an ODBC escape around the statement. */
SQLRETURN render_span(Stmt *stmt, SQLULEN row, size_t begin, size_t end, char **pos);
/* The statement that gives the session variable of INPUT_OUTPUT
   parameter `index` of a CALL its value of row `row` before the CALL
   runs: "set @_<address>=" and the value rendered as for any parameter.
   A new text the caller frees; under the connection's lock (taken
   unless the caller holds it). */
SQLRETURN render_inout_assignment(Stmt *stmt, uint32_t index, SQLULEN row, char **text);

/* The text of an SQL_NUMERIC_STRUCT, written backwards so that it ends
   just before `end` (a NUL is put at end[-1]); *text receives its start.
   `scale` digits after the point; the structure's own scale is not read.
   *truncated: 0, or 2 when the whole part has more digits than the
   precision less the scale (precision 0: no limit); no digit is ever
   dropped.  The structure's precision becomes the digit
   count and its scale the given scale.  The buffer before end needs
   NVODBC_SQLNUM_TEXT_SIZE bytes. */
constexpr size_t NVODBC_SQLNUM_TEXT_SIZE = 176;
void sqlnum_to_str(SQL_NUMERIC_STRUCT *sqlnum, SQLCHAR *end, SQLCHAR **text,
                   SQLCHAR precision, SQLSCHAR scale, int *truncated);
/* Divides the eight 16-bit words (least significant first, each held in
   an unsigned int) by 10 in place; the remainder. */
unsigned int sqlnum_unscale_le(unsigned int *words);

#endif /* NV_DRIVER_RENDER_H */
