/*
  statement_reader.h - the one reader of statement text in the driver.

  Every question the driver asks of a statement text (where its markers
  are, its first word, whether it ends inside a comment, whether it
  changes the client's character set, the cursor it names, the VALUES
  group of an INSERT, the items of a procedure's parameter list) reads
  the text through TextReader, so that they all agree with each other and
  with the server on where quoted parts and comments begin and end.

  The reader cuts a text into pieces: white space, comments, quoted
  parts, words and single other characters.  What it needs to know of
  the session comes in ReadRules: the character set the text is in
  (a multibyte character is read whole, so a trail byte that looks like
  a quote, a backslash or a question mark is never one), whether a
  backslash escapes inside quoted parts (not under NO_BACKSLASH_ESCAPES),
  whether "..." is a name (under ANSI_QUOTES) and whether comments are
  read at all.

  The questions themselves live with the code that asks them; this unit
  holds only the reading, and the word routines that several of them use.
*/
#ifndef NV_DRIVER_STATEMENT_READER_H
#define NV_DRIVER_STATEMENT_READER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

struct charset_info;
struct Dbc;

struct ReadRules {
  /* The set the text is in; null reads single bytes with latin1's space
     class. */
  const charset_info *cs = nullptr;
  /* Inside '...' and "..." a backslash takes the next character with it
     (never inside `...`). */
  bool backslash_escapes = true;
  /* "--" followed by a blank or a control character, and "#", to the end
     of the line, and slash-star comments are passed as comments; a
     comment opened with "/" "*!" (and an optional version number) runs,
     so its contents are read as text and only its opening and closing
     marks are comments.  Off: those characters are ordinary ones. */
  bool comments = true;
  /* "..." is a name, read as `...` is (ANSI_QUOTES). */
  bool ansi_quotes = false;
};

/* The rules of a statement text on a connection: its character set, the
   escape mode the server last reported for the session and the quote
   mode of the session's sql_mode, read under the connection's lock
   (taken unless the caller holds it). */
ReadRules read_rules_of(const Dbc *dbc);

enum class Piece : unsigned char {
  end,     /* no more text */
  blank,   /* a run of white space */
  comment, /* one comment, or a mark that opens or closes a running one */
  quoted,  /* a quoted part, from its opening quote past its closing one */
  word,    /* letters, digits, "_", "$" and characters beyond ASCII */
  mark,    /* any other single character */
};

/* Whether the word equals the keyword, in any case (ASCII letters). */
bool is_keyword(std::string_view word, std::string_view keyword);
/* Whether a byte can stand in a word: a letter, a digit, "_", "$" or any
   byte beyond ASCII. */
bool is_word_byte(unsigned char c);

struct TextPiece {
  Piece piece = Piece::end;
  const char *begin = nullptr, *end = nullptr;
  /* A quoted part or comment that the end of the text cuts short. */
  bool open = false;
  /* A quoted part that ends elsewhere for a server that takes one byte
     after a backslash than for one that takes the whole character (a
     backslash before a multibyte character whose trail byte is a
     backslash): where its values would land depends on the server. */
  bool ambiguous = false;

  std::string_view text() const { return {begin, static_cast<size_t>(end - begin)}; }
  bool is(char c) const { return piece == Piece::mark && *begin == c; }
  /* White space and comments: what separates words. */
  bool is_space() const { return piece == Piece::blank || piece == Piece::comment; }
  /* A word equal to the keyword, in any case. */
  bool is_word(std::string_view keyword) const {
    return piece == Piece::word && is_keyword(text(), keyword);
  }
  /* A quoted part's quote character; 0 for other pieces. */
  char quote() const { return piece == Piece::quoted ? *begin : 0; }
};

/* Reads [text, end) piece by piece.  A reader is a small value: a copy
   reads on from where the original stands, which is how callers look
   ahead. */
class TextReader {
 public:
  TextReader(const ReadRules &rules, const char *text, const char *end)
      : rules_(rules), p_(text), end_(end) {}

  TextPiece next();
  /* The next piece that is not white space or a comment. */
  TextPiece next_significant();
  const char *position() const { return p_; }
  /* Inside a comment the server runs, whose closing mark is still to come. */
  bool in_running_comment() const { return in_running_comment_; }
  const ReadRules &rules() const { return rules_; }

 private:
  /* The length of the character at p: a multibyte character whole. */
  size_t char_length(const char *p) const;
  /* The class (CTYPE_*) the text's set gives the byte at p. */
  uint8_t byte_class(const char *p) const;
  bool is_blank(const char *p) const;
  /* Past the comment that starts at p_, or null when none does. */
  const char *comment_end(bool *open);
  /* Past the quoted part that starts at p_, taking one byte or the whole
     character after a backslash; *escaped_multibyte tells whether a
     backslash stood before a multibyte character. */
  const char *quoted_end(bool one_byte_escapes, bool *open, bool *escaped_multibyte) const;

  ReadRules rules_;
  const char *p_;
  const char *end_;
  bool in_running_comment_ = false;
};

/* The first word of a text, after white space, comments and the brace
   that opens an ODBC escape around the whole statement (which the server
   gets as a blank); empty when the text does not begin with a word. */
std::string_view first_word(const ReadRules &rules, const char *text, const char *end);
/* The same for a NUL-terminated text, of which only as much is measured
   as the first word needs. */
std::string_view first_word(const ReadRules &rules, const char *text);

/* Whether the text ends inside a comment or a quoted part, where anything
   appended to it would be swallowed. */
bool ends_open(const ReadRules &rules, const char *text, const char *end);

/* Words separated by white space and comments: a quoted part is part of
   the word it stands in, so `a = 'x y'` has the three words a, = and
   'x y'.  next_spaced_word gives the next one (empty at the end). */
std::string_view next_spaced_word(TextReader &reader);

/* The last `count` words of the text last first:
   words[0] is the last word, words[1] the one before it; the array is
   filled with empty views where the text has fewer.  `each` (when
   given) sees every word in text order. */
template <class Each>
void last_spaced_words(const ReadRules &rules, const char *text, const char *end,
                       std::string_view *words, size_t count, Each &&each) {
  for (size_t i = 0; i < count; ++i) words[i] = {};
  TextReader reader(rules, text, end);
  for (std::string_view w; !(w = next_spaced_word(reader)).empty();) {
    each(w);
    for (size_t i = count; i-- > 1;) words[i] = words[i - 1];
    if (count) words[0] = w;
  }
}

template <size_t N>
void last_spaced_words(const ReadRules &rules, const char *text, const char *end,
                       std::string_view (&words)[N]) {
  last_spaced_words(rules, text, end, words, N, [](std::string_view) {});
}

/* The word that ends at or before `position`, read from the start of the
   text (so quoted parts and multibyte characters are known); empty when
   none does.  Only nvstr_get_prev_token (scroller.cc), which no road of
   the driver calls, reads words this way. */
std::string_view spaced_word_before(const ReadRules &rules, const char *text,
                                    const char *position);

#endif
