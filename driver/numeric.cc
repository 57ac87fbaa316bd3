/*
  numeric.cc - numbers as text without the process's locale: doubles in
  printf's exponent form, the rewriting of numbers written in the
  application's conventions, the check that a text is a plain decimal
  number (with or without white space around it), doubles read as strtod reads them in the "C" locale, and
  decimal numbers read whole for integer targets.
*/
#include "driver/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

bool nvodbc_is_number_text(const char *text, size_t length) {
  return nvodbc_is_decimal_number(nvodbc_trim_c_space({text, length}));
}

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* Whether a number that cannot be represented is too large (rather than
   too small): the place of its first significant digit plus its
   exponent.  Hexadecimal digits weigh 4 binary places and take a binary
   exponent after "p". */
bool magnitude_above_one(const char *p, const char *end, bool hex) {
  const int64_t weight = hex ? 4 : 1;
  const auto digit = [hex](char c) {
    return is_digit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  int64_t whole = 0, leading_zeros = 0;
  bool point = false, seen = false;
  for (; p < end; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (!digit(*p)) break;
    if (!seen && *p == '0') {
      if (point) ++leading_zeros;
      continue;
    }
    seen = true;
    if (!point) ++whole;
  }
  int64_t place = whole > 0 ? (whole - 1) * weight : -(leading_zeros + 1) * weight;
  if (p < end && (*p | 0x20) == (hex ? 'p' : 'e')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t exponent = 0;
    for (; p < end && is_digit(*p); ++p)
      exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1 << 30);
    place += negative ? -exponent : exponent;
  }
  return place > 0;
}

}  // namespace

namespace {

/* parse_c_double and parse_c_float: the text read straight into the
   type, so that it is rounded once, to the type's own precision. */
template <class Real>
Real parse_c_real(const char *p, const char *end) {
  while (p < end && nvodbc_is_c_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const bool hex = end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x';
  const char *digits = hex ? p + 2 : p;
  Real value = 0;
  const auto result = std::from_chars(digits, end, value,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude_above_one(digits, end, hex) ? std::numeric_limits<Real>::infinity() : Real{0};
  } else if (result.ec != std::errc{}) {
    value = 0;
  }
  return negative ? -value : value;
}

}  // namespace

double parse_c_double(const char *p, const char *end) { return parse_c_real<double>(p, end); }

float parse_c_float(const char *p, const char *end) { return parse_c_real<float>(p, end); }

CDecimal scan_c_decimal(const char *p, const char *end) {
  CDecimal d{};
  while (p < end && nvodbc_is_c_space(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) d.negative = *p++ == '-';
  d.first = p;
  int64_t after_point = 0;
  bool point = false;
  for (; p < end; ++p) {
    if (is_digit(*p)) {
      ++d.count;
      if (point) ++after_point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  d.last = p;
  /* An exponent means nothing without digits before it, so it is not read
     there; it is capped far beyond every power that a reader keeps. */
  int64_t exponent = 0;
  if (d.count && end - p >= 2 && (*p | 0x20) == 'e') {
    const char *e = p + 1;
    bool negative = false;
    if (e < end && (*e == '+' || *e == '-')) negative = *e++ == '-';
    for (; e < end && is_digit(*e); ++e)
      exponent = std::min<int64_t>(exponent * 10 + (*e - '0'), 1 << 20);
    if (negative) exponent = -exponent;
  }
  d.low = exponent - after_point;
  return d;
}

CNumber parse_c_number(const char *p, const char *end) {
  CNumber n{};
  const CDecimal d = scan_c_decimal(p, end);
  n.whole.negative = d.negative;
  /* The last digit stands for 10 to the power `low`, each one before it
     for the next power up: the digits at powers from 0 up are the whole
     part, those below it the fraction that an integer drops. */
  const int64_t low = d.low;
  int64_t power = low + d.count - 1;
  uint64_t whole = 0;
  bool overflow = false;
  for (const char *q = d.first; q < d.last; ++q) {
    if (!is_digit(*q)) continue;
    const auto digit = static_cast<uint64_t>(*q - '0');
    if (power >= 0) {
      overflow = overflow || __builtin_mul_overflow(whole, 10, &whole) ||
                 __builtin_add_overflow(whole, digit, &whole);
    } else if (digit) {
      n.fraction = true;
    }
    --power;
  }
  /* Zeros that an exponent adds after the last digit. */
  for (int64_t i = 0; i < low && whole && !overflow; ++i)
    overflow = __builtin_mul_overflow(whole, 10, &whole);
  n.whole.magnitude = whole;
  n.whole.overflow = overflow;
  return n;
}
