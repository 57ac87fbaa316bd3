/*
  scroller.cc - the prefetch scroller: a forward-only SELECT read in
  blocks of rows through a LIMIT clause that the driver appends, and, at
  the end, word routines over the statement reader that no road calls.

  With FETCH_SIZE set, a forward-only SELECT is sent with a LIMIT clause
  appended and read in blocks of rows: when the rows of one block run out,
  the fetch (results.cc) asks for the next by sending the same text again
  with the next offset written into it.  The client library then never
  holds more than one block, however large the result.

  The rewritten text keeps two fixed-width fields, the offset (20
  characters, right-aligned) and the row count (10 characters), so that
  moving to the next block rewrites a few characters in place and the
  text never grows.  The statement's own text stays as it was; a text
  that is not plainly one SELECT ending in its FROM part (a LIMIT of its
  own, FOR UPDATE, LOCK IN SHARE MODE, a trailing comment) is sent as
  written.

  Words are read with the statement reader (statement_reader.h) in the
  connection's character set: white space and comments separate them,
  and a quoted part belongs to the word it stands in, so a LIMIT, a FROM
  or a "#" inside a literal is no keyword and no comment.
*/
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <string_view>

#include "driver/column_types.h"
#include "driver/diag.h"
#include "driver/execute.h"
#include "driver/log.h"
#include "driver/prepare.h"
#include "driver/scroller.h"
#include "driver/statement_reader.h"

/* ------------------------------------------------------------------------
   Words
   ------------------------------------------------------------------------ */

namespace {

/* Whether the word begins with the keyword, in any case. */
bool word_is(std::string_view word, std::string_view keyword) {
  return word.size() >= keyword.size() &&
         nvodbc_casecmp(word.data(), keyword.data(), keyword.size()) == 0;
}

/* Where the LIMIT clause goes: at a final ";" outside quoted parts and
   comments (trailing NULs looked past), else at the end. */
const char *limit_position(const ReadRules &rules, const char *text, const char *end) {
  TextReader reader(rules, text, end);
  const char *at = end;
  for (TextPiece piece; (piece = reader.next()).piece != Piece::end;) {
    if (piece.is_space() || piece.is('\0')) continue;
    at = piece.is(';') ? piece.begin : end;
  }
  return at;
}

}  // namespace

const char *skip_leading_spaces(const char *text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

/* ------------------------------------------------------------------------
   The scroller
   ------------------------------------------------------------------------ */

bool scrollable(Stmt *stmt, const char *text, const char *end) {
  if (!stmt->stmt_text || !stmt->text_kind.select) return false;
  const ReadRules rules = read_rules_of(stmt->dbc);
  /* A comment or quoted part that runs to the end of the text would
     swallow the appended LIMIT clause: the server would answer every
     block with the whole result. */
  if (ends_open(rules, text, end)) return false;
  /* Every word but the last decides on LIMIT and FROM. */
  bool limit = false, from = false;
  std::string_view before_last;
  bool any = false;
  std::string_view last[4];
  last_spaced_words(rules, text, end, last, 4, [&](std::string_view word) {
    if (any) {
      limit = limit || word_is(before_last, "LIMIT");
      from = from || word_is(before_last, "FROM");
    }
    before_last = word;
    any = true;
  });
  if (last[1].empty()) return false;
  if (word_is(last[1], "FOR") && word_is(last[0], "UPDATE")) return false;
  if (word_is(last[3], "LOCK") && word_is(last[2], "IN") && word_is(last[1], "SHARE") &&
      word_is(last[0], "MODE"))
    return false;
  return from && !limit;
}

uint32_t calc_prefetch_number(uint32_t size, SQLULEN rowset, SQLULEN cap) {
  if (size == 0) return 0;
  uint64_t block = size;
  if (rowset > 1) block = std::max<uint64_t>((block + rowset - 1) / rowset * rowset, rowset);
  if (cap && cap < block) block = cap;
  /* The row count field holds ten digits. */
  return static_cast<uint32_t>(std::min<uint64_t>(block, UINT32_MAX));
}

namespace {

constexpr char kLimit[] = " LIMIT ";
constexpr size_t kLimitLength = sizeof kLimit - 1;
constexpr size_t kOffsetWidth = 20;
constexpr size_t kCountWidth = 10;
/* " LIMIT ", the offset, "," and the count. */
constexpr size_t kClauseLength = kLimitLength + kOffsetWidth + 1 + kCountWidth;

/* A number right-aligned in a field of `width` characters. */
void write_field(char *field, size_t width, uint64_t value) {
  std::memset(field, ' ', width);
  char *p = field + width;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && p > field);
}

char *count_field(Scroller &scroller) { return scroller.offset_field + kOffsetWidth + 1; }

}  // namespace

SQLRETURN scroller_create(Stmt *stmt, const char *text, size_t length) {
  Scroller &scroller = stmt->scroller;
  scroller.row_cap = stmt->options.max_rows;
  scroller.next_offset = 0;
  /* The text, the clause, and the NUL that is sent with it. */
  char *rewritten = static_cast<char *>(nv_malloc(length + kClauseLength + 2, NV_FLAG_ZEROFILL));
  if (!rewritten) return set_error(stmt, NVERR_HY001, nullptr, 0);
  const char *at = limit_position(read_rules_of(stmt->dbc), text, text + length);
  const size_t head = static_cast<size_t>(at - text);
  std::memcpy(rewritten, text, head);
  char *clause = rewritten + head;
  std::memcpy(clause, kLimit, kLimitLength);
  nv_no_flags_free(scroller.text);
  scroller.text = rewritten;
  scroller.offset_field = clause + kLimitLength;
  write_field(scroller.offset_field, kOffsetWidth, 0);
  scroller.offset_field[kOffsetWidth] = ',';
  write_field(count_field(scroller), kCountWidth, scroller.block);
  std::memcpy(clause + kClauseLength, at, length - head);
  scroller.text_length = length + kClauseLength + 1;
  scroller.requested = scroller.block;
  return SQL_SUCCESS;
}

uint64_t scroller_move(Stmt *stmt) {
  Scroller &scroller = stmt->scroller;
  write_field(scroller.offset_field, kOffsetWidth, scroller.next_offset);
  scroller.offset_field[kOffsetWidth] = ',';
  scroller.next_offset += scroller.block;
  return scroller.next_offset;
}

SQLRETURN scroller_prefetch(Stmt *stmt) {
  Scroller &scroller = stmt->scroller;
  Dbc *dbc = stmt->dbc;
  /* A cancelled statement asks for no more blocks; the caller reports
     the cancel. */
  if (stmt->cancelled.load(std::memory_order_acquire)) return SQL_ERROR;
  if (scroller.row_cap && scroller.next_offset >= scroller.row_cap) {
    /* The rows still allowed under the cap, which the block just moved
       to may already have passed. */
    const int64_t allowed = static_cast<int64_t>(scroller.row_cap + scroller.block) -
                            static_cast<int64_t>(scroller.next_offset);
    if (allowed <= 0) return SQL_NO_DATA;
    write_field(count_field(scroller), kCountWidth, static_cast<uint64_t>(allowed));
    scroller.requested = static_cast<uint64_t>(allowed);
  } else {
    scroller.requested = scroller.block;
  }
  NorvikHandle *handle = &dbc->handle;
  /* The fetch holds the connection's lock for the scroller's blocks: the
     block goes under the select limit its statement was sent with, which
     another statement's request may have changed since. */
  assert(dbc->lock.held_by_caller());
  if (set_sql_select_limit(dbc, scroller.row_cap) != SQL_SUCCESS) return SQL_ERROR;
  query_print(dbc, NVLOG_INFO, "%s", scroller.text);
  if (norvik_real_query(handle, scroller.text, scroller.text_length) != 0) return SQL_ERROR;
  /* The caller holds the statement's result lock. */
  norvik_free_result(stmt->result);
  stmt->result = streams_result(stmt) ? norvik_use_result(handle) : norvik_store_result(handle);
  stmt->rowset.values = nullptr;
  stmt->rowset.end = nullptr;
  if (!stmt->result) return SQL_ERROR;
  return fix_result_types(stmt) < 0 ? SQL_ERROR : SQL_SUCCESS;
}

void scroller_reset(Stmt *stmt) {
  nv_no_flags_free(stmt->scroller.text);
  stmt->scroller = Scroller{};
}

uint64_t scroller_block_start(const Stmt *stmt) {
  const Scroller &scroller = stmt->scroller;
  return scroller.next_offset ? scroller.next_offset - scroller.block : 0;
}

bool scroller_query(Stmt *stmt, const char *text, size_t length, const char **send,
                    size_t *send_length) {
  /* A scroller lives until the statement's next request. */
  scroller_reset(stmt);
  const DataSource *ds = stmt->dbc->ds;
  /* A pre-execute asks for no rows at all: a LIMIT of the scroller's
     would override the select limit 0 and bring a whole block. */
  if (!ds || !ds->fetch_size || ds->multi_statements || stmt->pre_execute ||
      stmt->options.cursor_type != SQL_CURSOR_FORWARD_ONLY || !scrollable(stmt, text, text + length))
    return false;
  stmt->scroller.block =
      calc_prefetch_number(ds->fetch_size, stmt->ard->array_size, stmt->options.max_rows);
  /* Without memory for the rewritten text the statement goes as
     written: its whole result is read at once. */
  if (scroller_create(stmt, text, length) != SQL_SUCCESS) {
    nvodbc_clear_error(&stmt->error);
    scroller_reset(stmt);
    return false;
  }
  scroller_move(stmt);
  *send = stmt->scroller.text;
  *send_length = stmt->scroller.text_length;
  return true;
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

bool nvodbc_isspace(const charset_info *cs, const char *pos, const char *end) {
  if (pos >= end) return false;
  const auto byte = static_cast<unsigned char>(*pos);
  /* A multibyte character is never a space; the class table speaks for
     single bytes only. */
  if (cs && cs->cset->ismbchar && cs->cset->ismbchar(cs, pos, end) > 1) return false;
  if (cs && cs->ctype) return (cs->ctype[byte + 1] & CTYPE_SPACE) != 0;
  return nv_latin1_isspace(byte);
}

const char *nvstr_get_prev_token(const charset_info *cs, const char **position,
                                 const char *start) {
  ReadRules rules;
  rules.cs = cs;
  const std::string_view word = spaced_word_before(rules, start, *position);
  *position = word.empty() ? start : word.data();
  return word.empty() ? nullptr : word.data();
}

const char *nvstr_get_next_token(const charset_info *cs, const char **position,
                                 const char *end) {
  ReadRules rules;
  rules.cs = cs;
  TextReader reader(rules, *position, end);
  const std::string_view word = next_spaced_word(reader);
  *position = word.empty() ? end : word.data() + word.size();
  return word.empty() ? nullptr : word.data();
}

const char *find_token(const charset_info *cs, const char *start, const char *position,
                       const char *keyword) {
  ReadRules rules;
  rules.cs = cs;
  TextReader reader(rules, start, position);
  const char *found = nullptr;
  for (std::string_view w; !(w = next_spaced_word(reader)).empty();)
    if (word_is(w, keyword)) found = w.data();
  return found;
}

const char *find_position4limit(const charset_info *cs, const char *text, const char *end) {
  ReadRules rules;
  rules.cs = cs;
  return limit_position(rules, text, end);
}
