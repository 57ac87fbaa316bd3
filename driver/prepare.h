/*
  prepare.h - statement texts on the client (prepare.cc): copies and
  NUL-terminated forms of a caller's text, the case-blind comparisons,
  the first-word tests, the marker scan and the VALUES group of an
  INSERT, and the preparation itself.

  Included by the units that prepare statements or look at their text.
  SQLPrepare in its two forms and the parameter binding functions that
  the exports call are in driver.h.
*/
#ifndef NV_DRIVER_PREPARE_H
#define NV_DRIVER_PREPARE_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "driver/handle.h"
#include "driver/statement_reader.h"

/* A new NUL-terminated copy of `length` bytes of the text (SQL_NTS: up to
   its NUL); a null text gives an empty string.  Null when memory runs
   out. */
char *dupp_str(const char *text, SQLINTEGER length);
/* A NUL-terminated form of a text given with a length, without copying
   where none is needed: "" for a null text, the text itself for SQL_NTS,
   else the first `length` bytes copied into the buffer and terminated.
   Null when they do not fit into buffer_size bytes with the NUL (or the
   length is negative and not SQL_NTS): nothing is cut or written past the
   buffer. */
const char *fix_str(char *buffer, size_t buffer_size, const char *text, SQLINTEGER length);
/* Both sides through toupper, at most `count` characters (a NUL ends the
   comparison); the difference of the first unequal pair, else 0. */
int nvodbc_casecmp(const char *a, const char *b, size_t count);
int nvodbc_strcasecmp(const char *a, const char *b);
/* Whether the first word of the text, after white space and comments,
   begins with the keyword (in any case); what follows the keyword is not
   examined. */
bool is_select_statement(const char *text);
bool is_insert_statment(const char *text);
bool is_load_statment(const char *text);
bool is_call_statement(const char *text);

/* is_set_names_statement and is_minimum_version: with the internal
   statements, in internal_statements.h. */

/* Finds, in an INSERT text read by the rules given, the first VALUES (or
   VALUE) outside parentheses, quoted parts and comments, and the one
   parenthesised group that follows it: true, with *begin the offset of
   its "(" and *group_end past its ")", when the group is the only one of
   the list and every marker (count offsets, in text order) lies inside
   it; false otherwise (no VALUES list, several groups, a marker
   outside). */
bool nvodbc_values_group(const ReadRules &rules, const char *text, const char *end,
                         const uint64_t *markers, uint32_t count, uint64_t *begin,
                         uint64_t *group_end);

/* Before values are put into the statement's text: its markers found
   again when the session reads quoted parts otherwise than when they
   were found (a change of NO_BACKSLASH_ESCAPES or ANSI_QUOTES since), and
   "42000" for a text with markers in which a quoted part ends in one
   place for a server that takes one byte after a backslash and in
   another for one that takes the whole character.  SQL_SUCCESS, or the
   error on the statement. */
SQLRETURN nvodbc_markers_for_values(Stmt *stmt);

/* Prepares a statement: keeps the text (with hand_over, the caller's
   buffer itself, which the statement then frees; otherwise a copy), finds
   its markers, makes an APD and an IPD record for each, and decides
   whether INSERT parameter arrays are collected into one statement.
   Nothing is sent.  NorvikPrepare also forgets a saved positioned
   statement first. */
SQLRETURN NorvikPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over);
SQLRETURN nv_SQLPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The marker scan that the preparation runs (and the fuzz target too).
   Finds the parameter markers of a statement text [text, end) (the text
   is NUL-terminated at end), read by the rules given, and stores their
   offsets from `text`, as uint64_t, in `positions`.  A question mark is
   a marker outside quoted parts and comments; multibyte characters are
   read whole.  The text is not changed.  False when a position cannot be
   stored.  `found` (when given) receives what else the scan saw. */
struct MarkerScan {
  /* The first quoted part that servers reading a backslash differently
     end in different places (TextPiece::ambiguous); null when none. */
  const char *ambiguous = nullptr;
  size_t ambiguous_length = 0;
  /* A SET statement of the text may change sql_mode
     (set_names_sql_mode). */
  bool names_sql_mode = false;
  /* The braces of an ODBC escape such as {call p(?)} around the
     statement, which go to the server as blanks: an opening brace that
     comes first after white space and comments, and the last closing
     brace outside quoted parts and comments after it (unless "--" stands
     right before it); null when there is none. */
  const char *open_brace = nullptr;
  const char *close_brace = nullptr;
};
bool nvodbc_scan_markers(const ReadRules &rules, const char *text, const char *end,
                         dynamic_array *positions, MarkerScan *found = nullptr);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Copies a text into a caller's buffer of `target_size` bytes and reports
   the text's full length: SQL_NTS copies it whole, another negative size
   records "HY090" on the handle; otherwise at most target_size - 1 bytes
   and a NUL.  SQL_SUCCESS_WITH_INFO when the text was cut, else
   SQL_SUCCESS.  The exports copy their texts by the text rules
   (text_rules.h) instead. */
SQLRETURN copy_str_data(SQLSMALLINT handle_type, SQLHANDLE handle, SQLCHAR *target,
                        SQLSMALLINT target_size, SQLSMALLINT *length_out, const char *source);

#endif /* NV_DRIVER_PREPARE_H */
