// libFuzzer target: the parameter-marker scan of prepared statements over
// arbitrary text.
//
// The first input byte chooses the connection's character set (single
// byte, utf8 and the East Asian sets whose trail bytes may look like a
// backslash); the rest is the statement text, copied into a buffer that
// ends with its NUL so that the sanitizer reports any read past it.  Each
// run checks that
// - every marker is a question mark, in increasing order, inside the text;
// - the scan changes nothing but the blanking of braces (at most two);
// - the markers are those of a plain tokenizer written here from the
//   statement grammar (quoted literals with doubled quotes and backslash
//   escapes, multibyte characters whole, a leading brace), so that a
//   marker is never found inside a literal nor missed outside one;
// - writing a closed literal '?' in place of each marker leaves a text in
//   which the scan finds no marker at all.
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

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

std::vector<uint64_t> scan(const charset_info *cs, std::vector<char> &text) {
  dynamic_array positions;
  if (init_dynamic_array(&positions, sizeof(uint64_t), 0, 0)) std::abort();
  char *begin = text.data();
  if (!nvodbc_scan_markers(cs, begin, begin + text.size() - 1, &positions)) std::abort();
  const auto *p = reinterpret_cast<const uint64_t *>(positions.buffer);
  std::vector<uint64_t> markers(p, p + positions.count);
  delete_dynamic(&positions);
  return markers;
}

/* The question marks outside literals, token by token. */
std::vector<uint64_t> reference_markers(const charset_info *cs, const std::vector<char> &text) {
  const char *t = text.data();
  const size_t n = text.size() - 1;
  auto width = [&](size_t i) -> size_t {
    if (i >= n || !cs->cset->ismbchar) return 1;
    const unsigned l = cs->cset->ismbchar(cs, t + i, t + n);
    return l > 1 ? l : 1;
  };
  auto after_escape = [&](size_t i) { return i + 1 < n ? i + 1 + width(i + 1) : i + 1; };
  auto after_literal = [&](size_t i) {
    const char quote = t[i++];
    while (i < n) {
      if (width(i) > 1) {
        i += width(i);
      } else if (t[i] == '\\') {
        i = after_escape(i);
      } else if (t[i] == quote) {
        if (i + 1 < n && t[i + 1] == quote)
          i += 2;
        else
          return i + 1;
      } else {
        ++i;
      }
    }
    return n;
  };
  std::vector<uint64_t> found;
  size_t i = 0;
  while (i < n && width(i) == 1 && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  if (i < n && width(i) == 1 && t[i] == '{') ++i;
  while (i < n) {
    const char c = t[i];
    if (width(i) > 1)
      i += width(i);
    else if (c == '\\')
      i = after_escape(i);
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
  const charset_info *cs = charset_of(data[0]);
  if (!cs) std::abort();
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  const std::vector<char> original = text;
  const std::vector<uint64_t> markers = scan(cs, text);

  const size_t n = text.size() - 1;
  for (size_t i = 0; i < markers.size(); ++i)
    if (markers[i] >= n || text[markers[i]] != '?' || (i > 0 && markers[i] <= markers[i - 1]))
      std::abort();
  if (markers != reference_markers(cs, original)) std::abort();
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
  if (!scan(cs, substituted).empty()) std::abort();
  return 0;
}
