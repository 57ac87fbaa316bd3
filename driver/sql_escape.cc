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
*/
#include <cstring>

#include "driver/sql_escape.h"

namespace {

const charset_info *text_charset(const NorvikHandle *handle) {
  return handle && handle->charset ? handle->charset : &nv_charset_bin;
}

/* The set a literal's body is escaped in: its own, else the
   connection's. */
const charset_info *literal_charset(const NorvikHandle *handle, const ValueLiteral &literal) {
  return literal.cs ? literal.cs : text_charset(handle);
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
  const bool backslash = nvodbc_backslash_escapes(handle);
  const size_t needed = escape_for_norvik(cs, nullptr, 0, text, length, mode, backslash);
  if (needed == NV_ESCAPE_ILL_FORMED) return 2;
  if (dynstr_realloc(str, needed + 1)) return 1;
  const size_t n = escape_for_norvik(cs, str->text + str->length, needed + 1, text, length, mode,
                                     backslash);
  if (n > needed) return 1;
  str->length += n;
  return 0;
}

SQLLEN nvodbc_escape_string(NorvikHandle *handle, char *to, size_t to_size, const char *from,
                            size_t length, bool identifier) {
  const size_t n = escape_for_norvik(text_charset(handle), to, to_size, from, length,
                                     identifier ? NvEscapeMode::identifier : NvEscapeMode::like,
                                     nvodbc_backslash_escapes(handle));
  if (n >= NV_ESCAPE_ILL_FORMED) return -1;
  return static_cast<SQLLEN>(n);
}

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

ValueLiteral nvodbc_value_literal(const NorvikHandle *handle, std::string_view introducer,
                                  const char *text, size_t length, bool hex,
                                  const charset_info *cs) {
  /* An empty value is always quoted. */
  if (length == 0) return {introducer, false, cs};
  const bool well_formed = nv_well_formed(cs ? cs : text_charset(handle), text, length);
  return {introducer, hex || !well_formed, cs};
}

size_t nvodbc_literal_length(const NorvikHandle *handle, const ValueLiteral &literal,
                             const char *text, size_t length) {
  if (literal.hex) return hex_frame(literal) + 2 * length;
  return literal.introducer.size() + 2 +
         escape_for_norvik(literal_charset(handle, literal), nullptr, 0, text, length,
                           NvEscapeMode::string, nvodbc_backslash_escapes(handle));
}

char *nvodbc_write_literal(const NorvikHandle *handle, char *to, const ValueLiteral &literal,
                           const char *text, size_t length) {
  std::memcpy(to, literal.introducer.data(), literal.introducer.size());
  to += literal.introducer.size();
  if (literal.hex) {
    static constexpr char digits[] = "0123456789ABCDEF";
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
  *to++ = '\'';
  const charset_info *cs = literal_charset(handle, literal);
  const bool backslash = nvodbc_backslash_escapes(handle);
  const size_t body = escape_for_norvik(cs, nullptr, 0, text, length, NvEscapeMode::string,
                                        backslash);
  /* The body's room and the byte after it, where the NUL the escaping
     writes is replaced by the closing quote. */
  to += escape_for_norvik(cs, to, body + 1, text, length, NvEscapeMode::string, backslash);
  *to++ = '\'';
  return to;
}
