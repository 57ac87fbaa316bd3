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

  The body of a value literal, written for every value of every row of an
  insert, has a writer of its own that gives what the escaper gives in the
  string mode and refuses what is not well formed in the set, in one pass
  and from a table of the set's answers about each byte resolved once for
  the set: a run of one-byte characters that need no escape is copied
  with one look-up per byte, and the set itself is asked only at a
  multibyte character and, once, whether the rest of the text from the
  first byte that is not such a character is well formed.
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
  bool put_byte(char c) { return put(&c, 1); }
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

/* The output of a value's body, whose room the caller made for the
   longest form (or which only counts, without a destination): no bound to
   check and no NUL. */
class RoomOut {
 public:
  explicit RoomOut(char *to) : to_(to) {}
  bool put(const char *bytes, size_t n) {
    /* The text may lie at the end of the room, ahead of the output. */
    if (to_) std::memmove(to_ + n_, bytes, n);
    n_ += n;
    return true;
  }
  bool put_byte(char c) {
    if (to_) to_[n_] = c;
    ++n_;
    return true;
  }
  size_t done() const { return n_; }
  size_t fail() const { return NV_ESCAPE_OVERFLOW; }

 private:
  char *to_;
  size_t n_ = 0;
};

bool well_formed(const charset_info *cs, const char *from, size_t length) {
  int error = 0;
  return cs->cset->well_formed_len(cs, from, from + length, length, &error) == length && !error;
}

/* What escaping asks of a set about a byte, asked of the set itself on
   every byte. */
class SetBytes {
 public:
  explicit SetBytes(const charset_info *cs) : cs_(cs), multibyte_(cs->cset->ismbchar != nullptr) {}
  /* A byte known to be one whole character that goes in as it is: none
     here, every byte takes the general step. */
  bool plain(unsigned char) const { return false; }
  /* A byte that may start a character of more than one byte. */
  bool may_start_more(unsigned char) const { return multibyte_; }
  /* The length of the multibyte character at p, 0 or 1 for none. */
  unsigned char_length(const char *p, const char *end) const {
    return cs_->cset->ismbchar(cs_, p, end);
  }
  /* A byte that the set takes for the first of several, alone. */
  bool lead(unsigned char byte) const { return multibyte_ && cs_->cset->mbcharlen(cs_, byte) != 1; }
  /* A lead byte that a backslash after it joins into a character. */
  bool joins_backslash(unsigned char byte) const {
    const char pair[2] = {static_cast<char>(byte), '\\'};
    return cs_->cset->ismbchar(cs_, pair, pair + 2) > 1;
  }
  /* Never asked: escape_for_norvik checks a whole text, where its mode
     asks for that, before it starts. */
  bool well_formed_rest(const char *, const char *) const { return true; }

 private:
  const charset_info *cs_;
  bool multibyte_;
};

/* The same questions answered from a table resolved once for the set,
   for a value's body in the string mode: a run of bytes that are whole
   characters with nothing to escape is copied without a call, and the
   set is asked only at the first byte that is not such a character (is
   the rest well formed?) and at each multibyte character. */
class TableBytes {
 public:
  TableBytes(const NvEscapeTable &table, bool backslash)
      : table_(table), plain_bit_(backslash ? kPlainBackslash : kPlainQuotes) {}
  bool plain(unsigned char byte) const { return (table_.bytes[byte] & plain_bit_) != 0; }
  bool may_start_more(unsigned char byte) const { return (table_.bytes[byte] & kSingle) == 0; }
  unsigned char_length(const char *p, const char *end) const {
    const auto ismbchar = table_.cs->cset->ismbchar;
    return ismbchar ? ismbchar(table_.cs, p, end) : 0;
  }
  bool lead(unsigned char byte) const { return (table_.bytes[byte] & kLead) != 0; }
  bool joins_backslash(unsigned char byte) const { return (table_.bytes[byte] & kJoins) != 0; }
  /* A text is well formed when its bytes up to the first that is not a
     whole character alone are such characters, and the set's own check
     passes the rest. */
  bool well_formed_rest(const char *from, const char *end) const {
    return well_formed(table_.cs, from, static_cast<size_t>(end - from));
  }

  /* NvEscapeTable::bytes */
  static constexpr uint8_t kSingle = 1;         /* one character wherever it stands */
  static constexpr uint8_t kLead = 2;           /* the set's first of several bytes */
  static constexpr uint8_t kJoins = 4;          /* ... which a backslash completes */
  static constexpr uint8_t kPlainBackslash = 8; /* single, copied as it is with escapes */
  static constexpr uint8_t kPlainQuotes = 16;   /* single, copied as it is with doubled quotes */

 private:
  const NvEscapeTable &table_;
  uint8_t plain_bit_;
};

/* The escaping itself, one byte or character at a time, whatever answers
   the set's questions and wherever the output goes.  With
   `refuse_ill_formed`, a text that is not well formed in the set gives
   NV_ESCAPE_ILL_FORMED (what was written of it is of no use), found at
   its first byte that is not a character of one byte. */
template <class Bytes, class Output>
size_t escape_text(const Bytes &bytes, Output &out, const char *from, size_t length,
                   NvEscapeMode mode, bool backslash, bool refuse_ill_formed) {
  const char *end = from + length;
  /* The byte copied last when it was a lead byte that starts no
     character, else 0. */
  unsigned char lone_lead = 0;
  for (; from < end; from++) {
    const auto byte = static_cast<unsigned char>(*from);
    if (bytes.plain(byte)) {
      out.put_byte(*from);
      lone_lead = 0;
      continue;
    }
    if (bytes.may_start_more(byte)) {
      if (refuse_ill_formed) {
        /* Everything before is whole characters of one byte. */
        if (!bytes.well_formed_rest(from, end)) return NV_ESCAPE_ILL_FORMED;
        refuse_ill_formed = false;
      }
      if (unsigned l = bytes.char_length(from, end); l > 1) {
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
      const bool joins = lone_lead && bytes.joins_backslash(lone_lead);
      if (!joins)
        piece[0] = '\\', piece[1] = escape_letter(c), n = 2;
      else if (c == '\'')
        piece[1] = '\'', n = 2;
    } else if (!backslash && c == '\'') {
      piece[1] = '\'', n = 2;
    }
    const bool ok = out.put(piece, n);
    if (!ok) return out.fail();
    lone_lead = bytes.lead(byte) ? byte : 0;
  }
  return out.done();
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
  return escape_text(SetBytes(cs), out, from, length, mode, backslash, false);
}

void nv_escape_table_init(NvEscapeTable *table, const charset_info *cs) {
  using T = TableBytes;
  const SetBytes set(cs);
  table->cs = cs;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char c = static_cast<char>(b);
    uint8_t bits = 0;
    /* A byte the set reads as a character of its own (no lead of a longer
       one) and whose well-formedness does not depend on what follows. */
    const bool alone = !set.lead(byte) && well_formed(cs, &c, 1);
    if (alone) bits |= T::kSingle;
    if (set.lead(byte)) bits |= T::kLead;
    if (set.may_start_more(byte) && set.joins_backslash(byte)) bits |= T::kJoins;
    if (alone && !escape_letter(c)) bits |= T::kPlainBackslash;
    if (alone && c != '\'') bits |= T::kPlainQuotes;
    table->bytes[b] = bits;
  }
}

size_t nv_escape_text(const NvEscapeTable &table, char *to, const char *from, size_t length,
                      bool backslash) {
  RoomOut out(to);
  return escape_text(TableBytes(table, backslash), out, from, length, NvEscapeMode::string,
                     backslash, true);
}

size_t escape_string_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape_for_norvik(cs, to, to_length, from, length, NvEscapeMode::string, true);
}

size_t escape_quotes_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length) {
  return escape_for_norvik(cs, to, to_length, from, length, NvEscapeMode::string, false);
}
