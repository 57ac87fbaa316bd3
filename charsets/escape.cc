/*
  escape.cc - writing arbitrary bytes as the body of an SQL string literal.

  Two forms: backslash escapes, and doubled single quotes for a server
  session that does not treat the backslash as an escape character.  Both
  keep every valid multibyte character of the set whole, so that no escape
  byte lands inside a character and no trail byte that happens to equal a
  quote or a backslash is escaped.
*/
#include <cstring>

#include "charsets/nv_ctype.h"

namespace {

constexpr size_t kOverflow = ~size_t{0};

template <bool backslash>
size_t escape(const charset_info *cs, char *to, size_t to_length, const char *from,
              size_t length) {
  const char *to_start = to;
  const char *end = from + length;
  /* One byte stays for the NUL; a length of 0 is the caller's promise of
     2 * length + 1 bytes. */
  const char *to_end = to + (to_length ? to_length - 1 : 2 * length);
  bool multibyte = cs->cset->ismbchar != nullptr;
  for (; from < end; from++) {
    if (multibyte) {
      if (unsigned l = cs->cset->ismbchar(cs, from, end)) {
        if (to + l > to_end) goto overflow;
        std::memcpy(to, from, l);
        to += l;
        from += l - 1;
        continue;
      }
    }
    char escaped = 0;
    if (backslash) {
      /* A lead byte that starts no valid character here is escaped, so it
         cannot join a following quote or backslash into a character.
         gb18030 cannot size a character from its lead byte alone and
         answers 0 for one; that byte is just as dangerous. */
      unsigned lead = multibyte ? cs->cset->mbcharlen(cs, static_cast<uint8_t>(*from)) : 1;
      if (lead > 1 || (lead == 0 && cs->escape_with_backslash_is_dangerous)) {
        escaped = *from;
      } else {
        switch (*from) {
          case 0: escaped = '0'; break;
          case '\n': escaped = 'n'; break;
          case '\r': escaped = 'r'; break;
          case '\032': escaped = 'Z'; break;
          case '\'': escaped = '\''; break;
          case '"': escaped = '"'; break;
          case '\\': escaped = '\\'; break;
          default: break;
        }
      }
      if (escaped) {
        if (to + 2 > to_end) goto overflow;
        *to++ = '\\';
        *to++ = escaped;
        continue;
      }
    } else if (*from == '\'') {
      if (to + 2 > to_end) goto overflow;
      *to++ = '\'';
      *to++ = '\'';
      continue;
    }
    if (to + 1 > to_end) goto overflow;
    *to++ = *from;
  }
  *to = 0;
  return static_cast<size_t>(to - to_start);
overflow:
  *to = 0;
  return kOverflow;
}

}  // namespace

size_t escape_string_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape<true>(cs, to, to_length, from, length);
}

size_t escape_quotes_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape<false>(cs, to, to_length, from, length);
}
