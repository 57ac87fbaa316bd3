// libFuzzer target: the parameter-marker scan of prepared statements over
// arbitrary text.
//
// The first input byte chooses the connection's character set (single
// byte, utf8 and the East Asian sets whose trail bytes may look like a
// backslash; its low three bits) and the session's modes (bit 3: no
// backslash escapes; bit 4: ANSI_QUOTES); the rest is the statement text,
// copied into a buffer that ends with its NUL so that the sanitizer
// reports any read past it.  Each run checks that
// - every marker is a question mark, in increasing order, inside the text;
// - the scan changes nothing but the blanking of braces (at most two);
// - the markers are those of a plain tokenizer written here from the
//   statement grammar (quoted literals with doubled quotes and, in the
//   escape mode, backslash escapes, except in names; comments, of which
//   the executable ones are read as text; multibyte characters whole; a
//   leading brace), so that a marker is never found inside a literal or
//   comment nor missed outside one;
// - unless the scan reports a quoted part whose end depends on it, the
//   tokenizer finds the same markers whether it takes one byte or one
//   whole character after a backslash;
// - writing a closed literal '?' in place of each marker leaves a text in
//   which the scan finds no marker at all.
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/prepare.h"

namespace {

const charset_info *charset_of(uint8_t choice) {
  static const char *const kNames[] = {"latin1_swedish_ci", "utf8_general_ci",
                                       "utf8mb4_general_ci", "gbk_chinese_ci",
                                       "sjis_japanese_ci",  "big5_chinese_ci",
                                       "cp932_japanese_ci", "gb18030_chinese_ci"};
  static const charset_info *sets[std::size(kNames)];
  const size_t i = choice % std::size(kNames);
  if (!sets[i]) sets[i] = get_charset_by_name(kNames[i], 0);
  return sets[i];
}

std::vector<uint64_t> scan(const ReadRules &rules, std::vector<char> &text,
                           MarkerScan *found = nullptr) {
  dynamic_array positions;
  if (init_dynamic_array(&positions, sizeof(uint64_t), 0, 0)) std::abort();
  char *begin = text.data();
  if (!nvodbc_scan_markers(rules, begin, begin + text.size() - 1, &positions, found))
    std::abort();
  const auto *p = reinterpret_cast<const uint64_t *>(positions.buffer);
  std::vector<uint64_t> markers(p, p + positions.count);
  delete_dynamic(&positions);
  return markers;
}

/* The question marks outside literals and comments, token by token,
   taking one byte or the whole character after a backslash. */
std::vector<uint64_t> reference_markers(const ReadRules &rules, const std::vector<char> &text,
                                        bool one_byte_escapes = false) {
  const charset_info *cs = rules.cs;
  const char *t = text.data();
  const size_t n = text.size() - 1;
  auto width = [&](size_t i) -> size_t {
    if (i >= n || !cs->cset->ismbchar) return 1;
    const unsigned l = cs->cset->ismbchar(cs, t + i, t + n);
    return l > 1 ? l : 1;
  };
  auto at = [&](size_t i, char c) { return i < n && t[i] == c; };
  auto byte_class = [&](size_t i) {
    const auto byte = static_cast<unsigned char>(t[i]);
    return cs->ctype ? cs->ctype[byte + 1] : ctype_latin1[byte + 1];
  };
  auto space = [&](size_t i) { return width(i) == 1 && (byte_class(i) & CTYPE_SPACE) != 0; };
  auto after_literal = [&](size_t i) {
    const char quote = t[i++];
    const bool name = quote == '`' || (quote == '"' && rules.ansi_quotes);
    while (i < n) {
      if (width(i) > 1) {
        i += width(i);
      } else if (t[i] == '\\' && !name && rules.backslash_escapes) {
        i = i + 1 < n ? i + 1 + (one_byte_escapes ? 1 : width(i + 1)) : i + 1;
      } else if (t[i] == quote) {
        if (at(i + 1, quote))
          i += 2;
        else
          return i + 1;
      } else {
        ++i;
      }
    }
    return n;
  };
  bool running = false; /* inside an executable comment */
  /* Past the comment at i, or i when none starts there. */
  auto after_comment = [&](size_t i) {
    const auto line_end = [&] {
      while (i < n && t[i] != '\n') ++i;
      return i;
    };
    if (at(i, '#')) return line_end();
    if (at(i, '-') && at(i + 1, '-') &&
        (i + 2 == n || (byte_class(i + 2) & (CTYPE_SPACE | CTYPE_CONTROL)) != 0))
      return line_end();
    if (at(i, '/') && at(i + 1, '*') && at(i + 2, '!')) {
      i += 3;
      while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
      running = true;
      return i;
    }
    if (at(i, '/') && at(i + 1, '*')) {
      for (size_t j = i + 2; j + 1 < n; ++j)
        if (t[j] == '*' && t[j + 1] == '/') return j + 2;
      return n;
    }
    if (running && at(i, '*') && at(i + 1, '/')) {
      running = false;
      return i + 2;
    }
    return i;
  };
  std::vector<uint64_t> found;
  size_t i = 0;
  for (;;) {
    if (i < n && space(i)) {
      ++i;
    } else if (const size_t past = after_comment(i); past != i) {
      i = past;
    } else {
      break;
    }
  }
  if (at(i, '{')) ++i;
  while (i < n) {
    const char c = t[i];
    if (const size_t past = after_comment(i); past != i)
      i = past;
    else if (width(i) > 1)
      i += width(i);
    else if (c == '\'' || c == '"' || c == '`')
      i = after_literal(i);
    else if (c == '?')
      found.push_back(i++);
    else
      ++i;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  ReadRules rules;
  rules.cs = charset_of(data[0] & 7);
  rules.backslash_escapes = (data[0] & 8) == 0;
  rules.ansi_quotes = (data[0] & 16) != 0;
  if (!rules.cs) std::abort();
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  const std::vector<char> original = text;
  MarkerScan found;
  const std::vector<uint64_t> markers = scan(rules, text, &found);
  if (!found.ambiguous && markers != reference_markers(rules, original, true)) std::abort();

  const size_t n = text.size() - 1;
  for (size_t i = 0; i < markers.size(); ++i)
    if (markers[i] >= n || text[markers[i]] != '?' || (i > 0 && markers[i] <= markers[i - 1]))
      std::abort();
  if (markers != reference_markers(rules, original)) std::abort();
  int blanked = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (text[i] == original[i]) continue;
    if (text[i] != ' ' || (original[i] != '{' && original[i] != '}') || ++blanked > 2)
      std::abort();
  }

  std::vector<char> substituted;
  size_t from = 0;
  for (uint64_t at : markers) {
    substituted.insert(substituted.end(), text.begin() + from, text.begin() + at);
    for (char c : std::string("'?'")) substituted.push_back(c);
    from = at + 1;
  }
  substituted.insert(substituted.end(), text.begin() + from, text.end());
  if (!scan(rules, substituted).empty()) std::abort();
  return 0;
}
