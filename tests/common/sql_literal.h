// Reading SQL literals and statements back the way a server does, for the
// tests of what the escaping and the rendering write: the statement is
// scanned in a character set (a valid multibyte character is one unit,
// any other byte one), and after a backslash a server takes either one
// byte or one whole character.  Both readings must give back what was
// written.
#ifndef NV_TESTS_COMMON_SQL_LITERAL_H
#define NV_TESTS_COMMON_SQL_LITERAL_H

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charsets/nv_ctype.h"

namespace nvtest {

enum class SqlEscapes { backslash, quotes };
enum class AfterBackslash { byte, character };

// The length of the character at p as the scanner takes it.
inline size_t sql_char_length(const charset_info *cs, std::string_view s, size_t p) {
  if (cs->cset->ismbchar) {
    unsigned l = cs->cset->ismbchar(cs, s.data() + p, s.data() + s.size());
    if (l > 1) return l;
  }
  return 1;
}

// Reads the body of a string literal that ends at a single quote: the
// bytes it stands for and the offset of the closing quote, or nothing
// when it does not end.  "\%" and "\_" stay two bytes, as a server keeps
// them for LIKE.
inline std::optional<std::pair<std::string, size_t>> read_sql_string(const charset_info *cs,
                                                                     std::string_view s,
                                                                     SqlEscapes escapes,
                                                                     AfterBackslash after) {
  std::string value;
  for (size_t p = 0; p < s.size();) {
    const size_t l = sql_char_length(cs, s, p);
    if (l > 1) {
      value.append(s.substr(p, l));
      p += l;
    } else if (s[p] == '\\' && escapes == SqlEscapes::backslash && p + 1 < s.size()) {
      const size_t e = after == AfterBackslash::byte ? 1 : sql_char_length(cs, s, p + 1);
      const std::string escaped(s.substr(p + 1, e));
      if (escaped == "0") value += '\0';
      else if (escaped == "n") value += '\n';
      else if (escaped == "r") value += '\r';
      else if (escaped == "Z") value += '\032';
      else if (escaped == "%" || escaped == "_") value += "\\" + escaped;
      else value += escaped;
      p += 1 + e;
    } else if (s[p] == '\'') {
      if (p + 1 < s.size() && s[p + 1] == '\'') {
        value += '\'';
        p += 2;
      } else {
        return std::make_pair(value, p);
      }
    } else {
      value += s[p++];
    }
  }
  return std::nullopt;
}

// A whole value literal: an optional introducer ("_name", maybe followed
// by a blank), then a quoted string or a hexadecimal string (X'...').
// The bytes it stands for and the offset after it.
struct SqlLiteral {
  std::string introducer;
  bool hex = false;
  std::string bytes;
  size_t end = 0;
};

inline std::optional<SqlLiteral> read_sql_literal(const charset_info *cs, std::string_view s,
                                                  SqlEscapes escapes, AfterBackslash after) {
  SqlLiteral literal;
  size_t p = 0;
  if (p < s.size() && s[p] == '_') {
    while (p < s.size() && s[p] != '\'' && s[p] != ' ') literal.introducer += s[p++];
  }
  while (p < s.size() && s[p] == ' ') ++p;
  if (s.substr(p, 2) == "X'") {
    literal.hex = true;
    p += 2;
    auto digit = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    while (p + 1 < s.size() && digit(s[p]) >= 0 && digit(s[p + 1]) >= 0) {
      literal.bytes += static_cast<char>(digit(s[p]) * 16 + digit(s[p + 1]));
      p += 2;
    }
    if (p >= s.size() || s[p] != '\'') return std::nullopt;
    literal.end = p + 1;
    return literal;
  }
  if (p >= s.size() || s[p] != '\'') return std::nullopt;
  auto body = read_sql_string(cs, s.substr(p + 1), escapes, after);
  if (!body) return std::nullopt;
  literal.bytes = body->first;
  literal.end = p + 1 + body->second + 1;
  return literal;
}

// A whole statement as a server reads it, token by token: white space
// and comments dropped (a comment runs from "#", or from "--" followed by
// the end or a byte the set calls blank or control, to the line's end;
// the contents of "/*!" comments are read as statement text), a literal
// ('...', X'...', "..." where it is no name) as "<literal>", a quoted part
// the text cuts short as "<open>", and every other token as its text: a
// word, a name in its quotes, or one character.  Two statements whose
// tokens are equal do the same whatever values their literals hold.
inline std::vector<std::string> read_sql_tokens(const charset_info *cs, std::string_view s,
                                                SqlEscapes escapes, AfterBackslash after,
                                                bool ansi_quotes) {
  std::vector<std::string> tokens;
  bool running = false;  // inside a "/*!" comment
  auto byte_class = [&](size_t p) { return cs->ctype[static_cast<unsigned char>(s[p]) + 1]; };
  auto word_byte = [&](size_t p) {
    const auto c = static_cast<unsigned char>(s[p]);
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
  };
  auto line_end = [&](size_t p) {
    const size_t nl = s.find('\n', p);
    return nl == std::string_view::npos ? s.size() : nl;
  };
  for (size_t p = 0; p < s.size();) {
    const char c = s[p];
    const size_t l = sql_char_length(cs, s, p);
    if (l == 1 && (byte_class(p) & CTYPE_SPACE)) {
      ++p;
    } else if (c == '#') {
      p = line_end(p);
    } else if (c == '-' && s.substr(p, 2) == "--" &&
               (p + 2 == s.size() || (byte_class(p + 2) & (CTYPE_SPACE | CTYPE_CONTROL)))) {
      p = line_end(p);
    } else if (s.substr(p, 3) == "/*!") {
      p += 3;
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
      running = true;
    } else if (s.substr(p, 2) == "/*") {
      const size_t close = s.find("*/", p + 2);
      p = close == std::string_view::npos ? s.size() : close + 2;
    } else if (running && s.substr(p, 2) == "*/") {
      p += 2;
      running = false;
    } else if (c == '\'' || c == '"' || c == '`') {
      const bool name = c == '`' || (c == '"' && ansi_quotes);
      const bool escaping = !name && escapes == SqlEscapes::backslash;
      size_t q = p + 1;
      bool closed = false;
      while (q < s.size()) {
        const size_t ql = sql_char_length(cs, s, q);
        if (ql > 1) {
          q += ql;
        } else if (s[q] == '\\' && escaping && q + 1 < s.size()) {
          q += 1 + (after == AfterBackslash::byte ? 1 : sql_char_length(cs, s, q + 1));
        } else if (s[q] == c && q + 1 < s.size() && s[q + 1] == c) {
          q += 2;
        } else if (s[q] == c) {
          closed = true;
          ++q;
          break;
        } else {
          ++q;
        }
      }
      /* X'...' is one literal with its X. */
      const bool hex = !tokens.empty() && (tokens.back() == "X" || tokens.back() == "x") &&
                       p > 0 && (s[p - 1] == 'X' || s[p - 1] == 'x');
      if (hex && c == '\'') tokens.pop_back();
      tokens.push_back(!closed ? "<open>" : name ? std::string(s.substr(p, q - p)) : "<literal>");
      p = q;
    } else if (l > 1 || word_byte(p)) {
      size_t q = p;
      while (q < s.size()) {
        const size_t ql = sql_char_length(cs, s, q);
        if (ql == 1 && !word_byte(q)) break;
        q += ql;
      }
      tokens.emplace_back(s.substr(p, q - p));
      p = q;
    } else {
      tokens.emplace_back(1, c);
      ++p;
    }
  }
  return tokens;
}

inline std::string sql_hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

}  // namespace nvtest

#endif
