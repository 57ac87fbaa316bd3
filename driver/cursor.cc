/*
  cursor.cc - cursors over server results: the prefetch scroller.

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

  The word routines read the text backwards and forwards by the space
  class of the connection's application character set; bytes inside
  multibyte characters never count as spaces.
*/
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "driver/driver.h"

/* ------------------------------------------------------------------------
   Words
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
  const char *const from = *position;
  const char *p = from;
  while (p > start && nvodbc_isspace(cs, p - 1, from)) --p;
  if (p == start) {
    *position = start;
    return nullptr;
  }
  const char *const word_end = p;
  while (p > start && !nvodbc_isspace(cs, p - 1, word_end)) --p;
  *position = p;
  return p;
}

const char *nvstr_get_next_token(const charset_info *cs, const char **position,
                                 const char *end) {
  const char *p = *position;
  while (p < end && nvodbc_isspace(cs, p, end)) ++p;
  if (p == end) {
    *position = end;
    return nullptr;
  }
  const char *const word = p;
  while (p < end && !nvodbc_isspace(cs, p, end)) ++p;
  *position = p;
  return word;
}

namespace {

/* Whether the word at `word` begins with the keyword, in any case.  A
   shorter word fails at the space or the end that follows it. */
bool word_is(const char *word, const char *end, const char *keyword) {
  const size_t n = std::strlen(keyword);
  return word && static_cast<size_t>(end - word) >= n && nvodbc_casecmp(word, keyword, n) == 0;
}

/* The character set whose space class splits the words of a statement. */
const charset_info *word_charset(const Stmt *stmt) {
  const Dbc *dbc = stmt->dbc;
  return dbc->ansi_charset ? dbc->ansi_charset : dbc->cxn_charset;
}

/* A comment that runs to the end of the text would swallow an appended
   LIMIT clause: the server would answer every block with the whole
   result. */
bool ends_in_comment(const char *text, const char *end) {
  const std::string_view all(text, static_cast<size_t>(end - text));
  const size_t line = all.rfind('\n');
  const std::string_view last = line == std::string_view::npos ? all : all.substr(line + 1);
  if (last.find('#') != std::string_view::npos || last.find("--") != std::string_view::npos)
    return true;
  const size_t open = all.rfind("/*");
  return open != std::string_view::npos && all.find("*/", open + 2) == std::string_view::npos;
}

}  // namespace

const char *find_token(const charset_info *cs, const char *start, const char *position,
                       const char *keyword) {
  const char *const end = position;
  while (const char *word = nvstr_get_prev_token(cs, &position, start)) {
    if (word_is(word, end, keyword)) return word;
  }
  return nullptr;
}

const char *find_position4limit(const charset_info *cs, const char *text, const char *end) {
  const char *p = end;
  while (p > text && (p[-1] == '\0' || nvodbc_isspace(cs, p - 1, end))) --p;
  return p > text && p[-1] == ';' ? p - 1 : end;
}

const char *skip_leading_spaces(const char *text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

/* ------------------------------------------------------------------------
   The scroller
   ------------------------------------------------------------------------ */

bool scrollable(Stmt *stmt, const char *text, const char *end) {
  if (!stmt->stmt_text || !is_select_statement(stmt->stmt_text)) return false;
  if (ends_in_comment(text, end)) return false;
  const charset_info *cs = word_charset(stmt);
  const char *pos = end;
  const char *last = nvstr_get_prev_token(cs, &pos, text);
  const char *second = nvstr_get_prev_token(cs, &pos, text);
  if (!second) return false;
  if (word_is(second, end, "FOR") && word_is(last, end, "UPDATE")) return false;
  const char *third = nvstr_get_prev_token(cs, &pos, text);
  const char *fourth = nvstr_get_prev_token(cs, &pos, text);
  if (word_is(fourth, end, "LOCK") && word_is(third, end, "IN") &&
      word_is(second, end, "SHARE") && word_is(last, end, "MODE"))
    return false;
  if (word_is(second, end, "LIMIT")) return false;
  bool from = word_is(second, end, "FROM");
  /* Every word before the second-to-last one, from the end back. */
  for (const char *word : {third, fourth}) {
    if (word_is(word, end, "LIMIT")) return false;
    from = from || word_is(word, end, "FROM");
  }
  while (const char *word = nvstr_get_prev_token(cs, &pos, text)) {
    if (word_is(word, end, "LIMIT")) return false;
    from = from || word_is(word, end, "FROM");
  }
  return from;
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
  const char *at = find_position4limit(word_charset(stmt), text, text + length);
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
  query_print(dbc, NVLOG_INFO, "%s", scroller.text);
  NorvikHandle *handle = &dbc->handle;
  LockUnlessHeld guard(dbc->lock);
  if (norvik_real_query(handle, scroller.text, scroller.text_length) != 0) return SQL_ERROR;
  const DataSource *ds = dbc->ds;
  const bool stream =
      stmt->options.cursor_type == SQL_CURSOR_FORWARD_ONLY && ds && ds->no_cache;
  /* The caller holds the statement's result lock. */
  norvik_free_result(stmt->result);
  stmt->result = stream ? norvik_use_result(handle) : norvik_store_result(handle);
  stmt->current_row_values = nullptr;
  stmt->end_of_rowset = nullptr;
  if (!stmt->result) return SQL_ERROR;
  return fix_result_types(stmt) < 0 ? SQL_ERROR : SQL_SUCCESS;
}

void scroller_reset(Stmt *stmt) {
  nv_no_flags_free(stmt->scroller.text);
  stmt->scroller = Scroller{};
}

bool scroller_exists(const Stmt *stmt) { return stmt->scroller.offset_field != nullptr; }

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
  if (!ds || !ds->fetch_size || ds->multi_statements || stmt->dbc->pre_execute ||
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
   Cursor names
   ------------------------------------------------------------------------ */

namespace {

constexpr SQLINTEGER kCursorNameMax = 18;

bool begins_with_nocase(const char *text, SQLINTEGER length, const char *prefix) {
  const SQLINTEGER n = static_cast<SQLINTEGER>(std::strlen(prefix));
  return length >= n && nvodbc_casecmp(text, prefix, static_cast<size_t>(n)) == 0;
}

}  // namespace

SQLRETURN NorvikSetCursorName(Stmt *stmt, const SQLCHAR *name, SQLINTEGER length) {
  if (!name || (length < 0 && length != SQL_NTS)) return set_error(stmt, NVERR_HY009, nullptr, 0);
  const char *text = reinterpret_cast<const char *>(name);
  if (length == SQL_NTS) length = static_cast<SQLINTEGER>(std::strlen(text));
  /* The names the driver gives out itself are reserved. */
  if (length == 0 || length > kCursorNameMax || begins_with_nocase(text, length, "SQLCUR") ||
      begins_with_nocase(text, length, "SQL_CUR"))
    return set_error(stmt, NVERR_34000, nullptr, 0);
  char *copy = dupp_str(text, length);
  if (!copy) return set_error(stmt, NVERR_HY001, nullptr, 0);
  nv_no_flags_free(stmt->cursor_name);
  stmt->cursor_name = copy;
  return SQL_SUCCESS;
}

const char *NorvikGetCursorName(Stmt *stmt) {
  if (stmt->cursor_name) return stmt->cursor_name;
  char name[kCursorNameMax] = {0};
  {
    /* The number is the connection's, shared by its statements. */
    LockUnlessHeld hold(stmt->dbc->lock);
    std::snprintf(name, sizeof name, "SQL_CUR%d", int{stmt->dbc->cursor_counter});
    ++stmt->dbc->cursor_counter;
  }
  stmt->cursor_name = dupp_str(name, SQL_NTS);
  return stmt->cursor_name;
}
