/*
  statement_reader.cc - reading statement text piece by piece (see
  statement_reader.h), and the word routines built on it.

  The reader follows the server's reading of a statement: a comment is
  white space between words, the contents of a comment the server runs
  are statement text, a quoted part ends only at its own quote (doubled
  it stays inside; after a backslash only where backslashes escape), and
  a multibyte character is one character wherever it stands.  A backslash
  outside quoted parts is an ordinary character, as it is for the server.
  Whether a byte is a blank or a control character (where "--" opens a
  comment) is the class the text's character set gives that one byte, as
  the server reads it.

  Servers differ in one point only: after a backslash some take one byte,
  others the whole character.  The reader takes the character, and marks
  a quoted part whose end the other reading puts elsewhere.
*/
#include "driver/statement_reader.h"

#include <cstring>

#include "driver/handle.h"

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

namespace {

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

ReadRules read_rules_of(const Dbc *dbc) {
  ReadRules rules;
  rules.cs = dbc->cxn_charset;
  /* The status word is rewritten by every reply the connection reads, on
     whichever thread reads it, and the session's sql_mode is read again
     under the connection's lock: both are read under it. */
  LockUnlessHeld reading(dbc->lock);
  rules.backslash_escapes = (dbc->handle.server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
  rules.ansi_quotes = dbc->ansi_quotes != 0;
  return rules;
}

bool is_keyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (upper(static_cast<unsigned char>(word[i])) != upper(static_cast<unsigned char>(keyword[i])))
      return false;
  return true;
}

size_t TextReader::char_length(const char *p) const {
  const charset_info *cs = rules_.cs;
  if (cs && cs->cset->ismbchar) {
    const unsigned l = cs->cset->ismbchar(cs, p, end_);
    if (l > 1) return l < static_cast<size_t>(end_ - p) ? l : static_cast<size_t>(end_ - p);
  }
  return 1;
}

uint8_t TextReader::byte_class(const char *p) const {
  const auto byte = static_cast<unsigned char>(*p);
  const charset_info *cs = rules_.cs;
  return cs && cs->ctype ? cs->ctype[byte + 1] : ctype_latin1[byte + 1];
}

bool TextReader::is_blank(const char *p) const { return (byte_class(p) & CTYPE_SPACE) != 0; }

const char *TextReader::comment_end(bool *open) {
  const char *p = p_;
  const size_t left = static_cast<size_t>(end_ - p);
  *open = false;
  auto to_line_end = [&] {
    const void *nl = std::memchr(p, '\n', left);
    *open = nl == nullptr;
    return nl ? static_cast<const char *>(nl) : end_;
  };
  if (*p == '#') return to_line_end();
  if (*p == '-' && left >= 2 && p[1] == '-' &&
      (left == 2 || (byte_class(p + 2) & (CTYPE_SPACE | CTYPE_CONTROL)) != 0))
    return to_line_end();
  if (*p == '/' && left >= 2 && p[1] == '*') {
    if (left >= 3 && p[2] == '!') {
      /* The server runs what follows, up to the closing mark. */
      p += 3;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
      in_running_comment_ = true;
      return p;
    }
    for (const char *q = p + 2; q + 1 < end_; ++q)
      if (q[0] == '*' && q[1] == '/') return q + 2;
    *open = true;
    return end_;
  }
  if (in_running_comment_ && *p == '*' && left >= 2 && p[1] == '/') {
    in_running_comment_ = false;
    return p + 2;
  }
  return nullptr;
}

const char *TextReader::quoted_end(bool one_byte_escapes, bool *open,
                                   bool *escaped_multibyte) const {
  const char quote = *p_;
  /* A name escapes nothing: `...`, and "..." under ANSI_QUOTES. */
  const bool escapes =
      rules_.backslash_escapes && quote != '`' && !(quote == '"' && rules_.ansi_quotes);
  *escaped_multibyte = false;
  for (const char *p = p_ + 1; p < end_;) {
    const size_t l = char_length(p);
    if (l > 1) {
      p += l;
      continue;
    }
    if (*p == '\\' && escapes) {
      /* The escaped character goes with the backslash. */
      ++p;
      if (p < end_) {
        const size_t escaped = char_length(p);
        *escaped_multibyte |= escaped > 1;
        p += one_byte_escapes ? 1 : escaped;
      }
      continue;
    }
    if (*p == quote) {
      if (p + 1 < end_ && p[1] == quote) {
        p += 2; /* a doubled quote stays inside */
        continue;
      }
      *open = false;
      return p + 1;
    }
    ++p;
  }
  *open = true;
  return end_;
}

TextPiece TextReader::next() {
  TextPiece piece;
  if (p_ >= end_) {
    piece.begin = piece.end = end_;
    return piece;
  }
  piece.begin = p_;
  const char c = *p_;
  if (rules_.comments) {
    if (const char *e = comment_end(&piece.open)) {
      piece.piece = Piece::comment;
      piece.end = p_ = e;
      return piece;
    }
  }
  if (c == '\'' || c == '"' || c == '`') {
    piece.piece = Piece::quoted;
    bool escaped_multibyte;
    const char *end = quoted_end(false, &piece.open, &escaped_multibyte);
    if (escaped_multibyte) {
      bool open, again;
      piece.ambiguous = quoted_end(true, &open, &again) != end || open != piece.open;
    }
    piece.end = p_ = end;
    return piece;
  }
  size_t l = char_length(p_);
  if (l == 1 && is_blank(p_)) {
    piece.piece = Piece::blank;
    do ++p_;
    while (p_ < end_ && char_length(p_) == 1 && is_blank(p_));
  } else if (l > 1 || is_word_byte(static_cast<unsigned char>(c))) {
    piece.piece = Piece::word;
    p_ += l;
    while (p_ < end_ && ((l = char_length(p_)) > 1 || is_word_byte(static_cast<unsigned char>(*p_))))
      p_ += l;
  } else {
    piece.piece = Piece::mark;
    ++p_;
  }
  piece.end = p_;
  return piece;
}

TextPiece TextReader::next_significant() {
  TextPiece piece;
  do piece = next();
  while (piece.is_space());
  return piece;
}

namespace {

/* The first piece of a statement, past white space, comments and an
   opening brace. */
TextPiece first_piece(TextReader &reader) {
  TextPiece piece = reader.next_significant();
  if (piece.is('{')) piece = reader.next_significant();
  return piece;
}

}  // namespace

std::string_view first_word(const ReadRules &rules, const char *text, const char *end) {
  if (!text) return {};
  TextReader reader(rules, text, end);
  const TextPiece piece = first_piece(reader);
  return piece.piece == Piece::word ? piece.text() : std::string_view{};
}

std::string_view first_word(const ReadRules &rules, const char *text) {
  if (!text) return {};
  /* The kind tests run for every value a statement renders: a long text
     is measured only when the first word reaches the end of a short
     window. */
  size_t length = strnlen(text, 256);
  for (;;) {
    TextReader reader(rules, text, text + length);
    const TextPiece piece = first_piece(reader);
    if (text[length] == 0 || (piece.piece != Piece::end && piece.end < text + length))
      return piece.piece == Piece::word ? piece.text() : std::string_view{};
    length += std::strlen(text + length);
  }
}

bool ends_open(const ReadRules &rules, const char *text, const char *end) {
  TextReader reader(rules, text, end);
  bool open = false;
  for (TextPiece piece; (piece = reader.next()).piece != Piece::end;) open = piece.open;
  return open || reader.in_running_comment();
}

std::string_view next_spaced_word(TextReader &reader) {
  const TextPiece first = reader.next_significant();
  if (first.piece == Piece::end) return {};
  const char *end = first.end;
  for (;;) {
    TextReader ahead = reader;
    const TextPiece piece = ahead.next();
    if (piece.piece == Piece::end || piece.is_space()) break;
    reader = ahead;
    end = piece.end;
  }
  return {first.begin, static_cast<size_t>(end - first.begin)};
}

std::string_view spaced_word_before(const ReadRules &rules, const char *text,
                                    const char *position) {
  std::string_view last;
  TextReader reader(rules, text, position);
  for (std::string_view w; !(w = next_spaced_word(reader)).empty();) last = w;
  return last;
}
