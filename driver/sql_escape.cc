/*
  sql_escape.cc - names and values in the SQL the driver writes.

  Every name and value goes through the one escaper of the character-set
  library, in the connection's character set and by the session's escape
  mode: string literals, LIKE patterns that match only themselves, and
  backquoted names.  The escaper is handed only text that is well formed
  in the connection's set, the set the server reads the statement in: a
  name that is not is refused by its caller, and a value that is not (a
  wide value converted for another set, binary data, malformed input) is
  written in hexadecimal, so that no escape ever follows a lead byte that
  could join it into a character.  The hexadecimal form is the quoted
  X'...', which begins and ends with a quote as the literal it stands for
  does: nothing before or after it reads differently (a "--" before it
  stays two minus signs, a word after it stays a word).

  A value's body is written in one pass by the library's writer of value
  literals, from the escaping rules of the connection's set resolved once
  and kept on the connection (of utf8mb4 once for the process).  It
  refuses a value that is not text of the set, by the same check as the
  escaper's, and that value goes in hexadecimal instead, as above.
*/
#include <cstring>

#include "driver/sql_escape.h"

namespace {

const charset_info *text_charset(const NorvikHandle *handle) {
  return handle && handle->charset ? handle->charset : &nv_charset_bin;
}

/* X'...' after an introducer and the blank that keeps them two words. */
size_t hex_frame(const ValueLiteral &literal) {
  return literal.introducer.size() + (literal.introducer.empty() ? 0 : 1) + 3;
}

}  // namespace

bool nvodbc_backslash_escapes(const NorvikHandle *handle) {
  return !handle || (handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

bool nvodbc_well_formed(const NorvikHandle *handle, const char *text, size_t length) {
  return nv_well_formed(text_charset(handle), text, length);
}

int nvodbc_dynstr_escaped(dynamic_string *str, const NorvikHandle *handle, const char *text,
                          size_t length, NvEscapeMode mode) {
  const charset_info *cs = text_charset(handle);
  /* A name in backquotes reads the same under either reading of the
     backslash: the session's mode is read only for text that it changes,
     so that a name can be written outside the hold its statement is sent
     in. */
  const bool backslash = mode != NvEscapeMode::identifier && nvodbc_backslash_escapes(handle);
  const size_t needed = escape_for_norvik(cs, nullptr, 0, text, length, mode, backslash);
  if (needed == NV_ESCAPE_ILL_FORMED) return 2;
  if (dynstr_realloc(str, needed + 1)) return 1;
  const size_t n = escape_for_norvik(cs, str->text + str->length, needed + 1, text, length, mode,
                                     backslash);
  if (n > needed) return 1;
  str->length += n;
  return 0;
}

namespace {

/* The escaping rules of the connection's set, resolved again only when
   the connection's set is another than the one they were resolved for. */
const NvEscapeTable &connection_escapes(Dbc *dbc) {
  const charset_info *cs = text_charset(&dbc->handle);
  if (dbc->value_escapes.cs != cs) nv_escape_table_init(&dbc->value_escapes, cs);
  return dbc->value_escapes;
}

char *write_hex(char *to, const ValueLiteral &literal, const char *text, size_t length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::memcpy(to, literal.introducer.data(), literal.introducer.size());
  to += literal.introducer.size();
  if (!literal.introducer.empty()) *to++ = ' ';
  *to++ = 'X';
  *to++ = '\'';
  /* Each byte is read before its two digits are written: the text may
     end where the digits end. */
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    *to++ = digits[byte >> 4];
    *to++ = digits[byte & 15];
  }
  *to++ = '\'';
  return to;
}

/* Writes the literal at `to` (null: only counts) in the first of its
   forms that takes the value; its length, and in *form that form. */
size_t put_literal(Dbc *dbc, char *to, const ValueLiteral &literal, const char *text,
                   size_t length, ValueLiteral *form) {
  const bool backslash = nvodbc_backslash_escapes(&dbc->handle);
  for (const ValueLiteral *l = &literal;; l = l->otherwise) {
    if (!l->hex || length == 0) {
      const NvEscapeTable &set = l->set ? *l->set : connection_escapes(dbc);
      const size_t head = l->introducer.size() + 1;
      const size_t n = nv_escape_text(set, to ? to + head : nullptr, text, length, backslash);
      if (n != NV_ESCAPE_ILL_FORMED) {
        if (to) {
          std::memcpy(to, l->introducer.data(), l->introducer.size());
          to[head - 1] = '\'';
          to[head + n] = '\'';
        }
        *form = {l->introducer, false, l->set, nullptr};
        return head + n + 1;
      }
      if (l->otherwise) continue;
    }
    *form = {l->introducer, true, l->set, nullptr};
    if (to) write_hex(to, *l, text, length);
    return hex_frame(*l) + 2 * length;
  }
}

}  // namespace

size_t nvodbc_literal_room(const ValueLiteral &literal, size_t length) {
  size_t frame = 0;
  for (const ValueLiteral *l = &literal; l; l = l->otherwise)
    frame = frame > hex_frame(*l) ? frame : hex_frame(*l);
  return frame + 2 * length;
}

char *nvodbc_write_literal(Dbc *dbc, char *to, const ValueLiteral &literal, const char *text,
                           size_t length) {
  ValueLiteral form;
  return to + put_literal(dbc, to, literal, text, length, &form);
}

size_t nvodbc_literal_length(Dbc *dbc, const ValueLiteral &literal, const char *text,
                             size_t length, ValueLiteral *form) {
  return put_literal(dbc, nullptr, literal, text, length, form);
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

int dynstr_append_quoted_name(dynamic_string *str, const char *name, const charset_info *cs) {
  if (dynstr_append_mem(str, "`", 1)) return 1;
  const charset_info *set = cs ? cs : &nv_charset_bin;
  const size_t length = std::strlen(name);
  const size_t needed =
      escape_for_norvik(set, nullptr, 0, name, length, NvEscapeMode::identifier, false);
  if (needed == NV_ESCAPE_ILL_FORMED) return 2;
  if (dynstr_realloc(str, needed + 2)) return 1;
  const size_t n = escape_for_norvik(set, str->text + str->length, needed + 1, name, length,
                                     NvEscapeMode::identifier, false);
  if (n > needed) return 1;
  str->length += n;
  return dynstr_append_mem(str, "`", 1) ? 1 : 0;
}

SQLLEN nvodbc_escape_string(NorvikHandle *handle, char *to, size_t to_size, const char *from,
                            size_t length, bool identifier) {
  const size_t n = escape_for_norvik(text_charset(handle), to, to_size, from, length,
                                     identifier ? NvEscapeMode::identifier : NvEscapeMode::like,
                                     nvodbc_backslash_escapes(handle));
  if (n >= NV_ESCAPE_ILL_FORMED) return -1;
  return static_cast<SQLLEN>(n);
}
