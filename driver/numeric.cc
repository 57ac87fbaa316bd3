/*
  numeric.cc - numbers as text without the process's locale: the decimal
  point in force, doubles in printf's exponent form, the rewriting of
  numbers written in the application's conventions, and the check that a
  text is a plain decimal number.
*/
#include "driver/numeric.h"

#include <langinfo.h>

#include <cmath>
#include <cstring>

NumericPoint nvodbc_numeric_point(bool no_locale) {
  NumericPoint point{{'.'}, 1};
  if (!no_locale) return point;
  /* nl_langinfo answers for the calling thread's locale (its own, or the
     process's when it has none) and changes nothing. */
  const char *radix = nl_langinfo(RADIXCHAR);
  size_t length = radix ? std::strlen(radix) : 0;
  if (length == 0 || length >= sizeof point.text) return point;
  std::memcpy(point.text, radix, length);
  point.length = static_cast<unsigned char>(length);
  return point;
}

size_t nvodbc_double_text(char *to, size_t room, double value, int precision,
                          std::string_view point) {
  if (room == 0) return 0;
  *to = 0;
  if (!std::isfinite(value)) return 0;
  char digits[NVODBC_DOUBLE_TEXT_SIZE];
  /* to_chars with a precision writes exactly what printf's %e does in the
     C locale: one digit, the point, `precision` digits, and an exponent
     of at least two digits with its sign. */
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value,
                                    std::chars_format::scientific, precision);
  if (error != std::errc()) return 0;
  size_t n = 0;
  for (const char *p = digits; p < end; ++p) {
    std::string_view piece = *p == '.' ? point : std::string_view(p, 1);
    if (n + piece.size() >= room) {
      *to = 0;
      return 0;
    }
    std::memcpy(to + n, piece.data(), piece.size());
    n += piece.size();
  }
  to[n] = 0;
  return n;
}

size_t nvodbc_normalize_number(const char *text, size_t length, char *to,
                               std::string_view decimal_point, std::string_view separator) {
  const char *end = static_cast<const char *>(std::memchr(text, 0, length));
  std::string_view rest(text, end ? static_cast<size_t>(end - text) : length);
  size_t n = 0;
  while (!rest.empty()) {
    if (!separator.empty() && rest.starts_with(separator)) {
      rest.remove_prefix(separator.size());
    } else if (!decimal_point.empty() && rest.starts_with(decimal_point)) {
      rest.remove_prefix(decimal_point.size());
      to[n++] = '.';
    } else {
      /* Writing never overtakes reading: each step writes at most the
         bytes it consumed. */
      to[n++] = rest.front();
      rest.remove_prefix(1);
    }
  }
  return n;
}

bool nvodbc_is_decimal_number(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}
