/*
  escape.cc - writing arbitrary bytes into SQL text: the body of a string
  literal, of a string literal that LIKE reads as the text itself, and of
  a backquoted name.

  Two forms of string literal: backslash escapes, and doubled single
  quotes for a server session that does not treat the backslash as an
  escape character.  Every valid multibyte character of the set is kept
  whole, so that no escape byte lands inside a character and no trail byte
  that happens to equal a quote, a backslash or a backquote is escaped.

  The output reads back as its input whether the server takes one byte or
  one whole character after a backslash: a backslash is only ever written
  before an ASCII byte.  A lead byte that starts no valid character is
  copied as it is, and when a backslash right after it would join it into
  a character (0x5C is a trail byte of big5, cp932, gbk, gb18030 and sjis),
  the byte that follows is written in the form without a backslash: a
  quote doubled, the other bytes as they are.  Names and LIKE patterns have
  no such second form, so they must be well formed in the set.
*/
#include <cstring>

#include "charsets/nv_ctype.h"

namespace {

/* The two bytes of the backslash escape of a byte of a string literal, or
   0 when the byte goes in as it is. */
char escape_letter(char c) {
  switch (c) {
    case 0: return '0';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\032': return 'Z';
    case '\'': return '\'';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

/* An output that only counts when it has no destination. */
class Out {
 public:
  Out(char *to, size_t to_length, size_t promised) : to_(to), start_(to) {
    /* One byte stays for the NUL; a length of 0 is the caller's promise
       of room for the longest output and the NUL. */
    if (to) end_ = to + (to_length ? to_length - 1 : promised);
  }
  /* False when the bytes do not fit; nothing is written then. */
  bool put(const char *bytes, size_t n) {
    if (!to_) {
      counted_ += n;
      return true;
    }
    if (n > static_cast<size_t>(end_ - to_)) return false;
    /* The source may lie in the destination, ahead of the output. */
    std::memmove(to_, bytes, n);
    to_ += n;
    return true;
  }
  size_t done() {
    if (!to_) return counted_;
    *to_ = 0;
    return static_cast<size_t>(to_ - start_);
  }
  size_t fail() {
    if (to_) *to_ = 0;
    return NV_ESCAPE_OVERFLOW;
  }

 private:
  char *to_;
  char *start_;
  char *end_ = nullptr;
  size_t counted_ = 0;
};

bool well_formed(const charset_info *cs, const char *from, size_t length) {
  int error = 0;
  return cs->cset->well_formed_len(cs, from, from + length, length, &error) == length && !error;
}

}  // namespace

bool nv_well_formed(const charset_info *cs, const char *from, size_t length) {
  return well_formed(cs, from, length);
}

size_t escape_for_norvik(const charset_info *cs, char *to, size_t to_length, const char *from,
                         size_t length, NvEscapeMode mode, bool backslash) {
  Out out(to, to_length, (mode == NvEscapeMode::like ? 4 : 2) * length);
  if (mode != NvEscapeMode::string && !well_formed(cs, from, length)) {
    out.done();
    return NV_ESCAPE_ILL_FORMED;
  }
  const char *end = from + length;
  const bool multibyte = cs->cset->ismbchar != nullptr;
  /* The byte copied last when it was a lead byte that starts no
     character, else 0. */
  unsigned char lone_lead = 0;
  for (; from < end; from++) {
    if (multibyte) {
      if (unsigned l = cs->cset->ismbchar(cs, from, end); l > 1) {
        if (!out.put(from, l)) return out.fail();
        from += l - 1;
        lone_lead = 0;
        continue;
      }
    }
    const char c = *from;
    /* What the byte becomes: at most four bytes, written whole or not at
       all. */
    char piece[4] = {c};
    size_t n = 1;
    if (mode == NvEscapeMode::identifier) {
      if (c == '`') piece[n++] = '`';
    } else if (mode == NvEscapeMode::like && (c == '%' || c == '_' || c == '\\')) {
      /* Escaped for LIKE, then that backslash escaped for the string. */
      if (!backslash) {
        piece[0] = '\\', piece[1] = c, n = 2;
      } else if (c == '\\') {
        std::memset(piece, '\\', 4), n = 4;
      } else {
        piece[0] = piece[1] = '\\', piece[2] = c, n = 3;
      }
    } else if (backslash && escape_letter(c)) {
      bool joins = false;
      if (lone_lead) {
        const char pair[2] = {static_cast<char>(lone_lead), '\\'};
        joins = cs->cset->ismbchar(cs, pair, pair + 2) > 1;
      }
      if (!joins)
        piece[0] = '\\', piece[1] = escape_letter(c), n = 2;
      else if (c == '\'')
        piece[1] = '\'', n = 2;
    } else if (!backslash && c == '\'') {
      piece[1] = '\'', n = 2;
    }
    const bool ok = out.put(piece, n);
    if (!ok) return out.fail();
    const auto byte = static_cast<unsigned char>(c);
    lone_lead = multibyte && cs->cset->mbcharlen(cs, byte) != 1 ? byte : 0;
  }
  return out.done();
}

size_t escape_string_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape_for_norvik(cs, to, to_length, from, length, NvEscapeMode::string, true);
}

size_t escape_quotes_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape_for_norvik(cs, to, to_length, from, length, NvEscapeMode::string, false);
}
