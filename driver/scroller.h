/*
  scroller.h - the prefetch scroller (scroller.cc): a forward-only SELECT
  read in blocks of rows through a LIMIT clause that the driver appends,
  so that the client holds one block of the result at a time.

  Included by the execution, which hands a statement to the scroller,
  by result retrieval, which fetches its blocks, by the handle code,
  which resets it, and by the cursor code for skip_leading_spaces.
*/
#ifndef NV_DRIVER_SCROLLER_H
#define NV_DRIVER_SCROLLER_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "driver/handle.h"

/* Writes the next offset into the text and advances it by a block; the
   new next offset. */
uint64_t scroller_move(Stmt *stmt);
/* Sends the text for the block written last and makes its rows the
   statement's result (streamed or stored, as the execution took them).
   SQL_NO_DATA when the maximum rows leave none for the block; SQL_ERROR
   when the server refused it (the client's error is on the connection's
   handle).  Sent under the select limit of the statement's execution, in
   the hold of the connection's lock that the fetch takes for it; called
   with the statement's result lock held too. */
SQLRETURN scroller_prefetch(Stmt *stmt);
void scroller_reset(Stmt *stmt);
inline bool scroller_exists(const Stmt *stmt) { return stmt->scroller.offset_field != nullptr; }
/* The offset of the block the result holds (0 without a scroller). */
uint64_t scroller_block_start(const Stmt *stmt);
/* For a forward-only SELECT of a data source with FETCH_SIZE (and
   without MULTI_STATEMENTS): the statement's scroller made for the text,
   and the text to send in its place (*send, *send_length).  False when
   the statement is sent as written.  Called by the execution under the
   connection's lock. */
bool scroller_query(Stmt *stmt, const char *text, size_t length, const char **send,
                    size_t *send_length);
/* The first character that C isspace does not class as space. */
const char *skip_leading_spaces(const char *text);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* Whether a SELECT can be read in blocks: its prepared text begins with
   SELECT, and the text to send [text, end), read by the connection's
   rules, has at least two words, does not end in FOR UPDATE, LOCK IN
   SHARE MODE or inside a comment or quoted part, has a FROM at or before
   its second-to-last word and no LIMIT there or before. */
bool scrollable(Stmt *stmt, const char *text, const char *end);
/* The rows of a block: FETCH_SIZE rounded up to whole rowsets, held to
   the statement's maximum rows (0: none); 0 without FETCH_SIZE. */
uint32_t calc_prefetch_number(uint32_t size, SQLULEN rowset, SQLULEN cap);
/* The rewritten text for the statement's block size, offset 0 ("HY001"
   when memory runs out). */
SQLRETURN scroller_create(Stmt *stmt, const char *text, size_t length);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Word routines over the statement reader; the scroller reads its text
   through TextReader itself.  Words of a statement text in a character
   set (latin1 when none is given), read with backslash escapes: white
   space and comments separate words, a quoted part belongs to the word it
   stands in, and a byte of a multibyte character is never a space.
   nvstr_get_prev_token: the start of the word that ends before *position
   (spaces before the position skipped; the text is read from `start`),
   *position moved to that start; null, with *position at `start`, when
   only spaces are left.  nvstr_get_next_token: the start of the next word
   from *position, *position moved past it; null at the end.
   nvodbc_isspace: the space class of one character. */
bool nvodbc_isspace(const charset_info *cs, const char *pos, const char *end);
const char *nvstr_get_prev_token(const charset_info *cs, const char **position,
                                 const char *start);
const char *nvstr_get_next_token(const charset_info *cs, const char **position,
                                 const char *end);
/* Walking back word by word from `position`, the first word that begins
   with the keyword (in any case, over the keyword's length); null when
   none does. */
const char *find_token(const charset_info *cs, const char *start, const char *position,
                       const char *keyword);
/* Where the LIMIT clause goes: at a final ";" outside quoted parts and
   comments (trailing spaces, comments and NULs looked past), else at the
   end. */
const char *find_position4limit(const charset_info *cs, const char *text, const char *end);

#endif /* NV_DRIVER_SCROLLER_H */
