/*
  numeric.h - numbers as text, written, read and checked without the
  process's locale.

  The driver writes numbers into SQL text and reads them from result text
  in the C form ("." as the decimal point, no grouping).  Switching the
  process's LC_NUMERIC to get that form would flip the numeric locale
  under every other thread of the application, so these routines never
  touch it: they format with std::to_chars, read with std::from_chars and
  take the decimal point as an argument.

  Numbers that go into a statement text are always written with "." as
  the point, whatever locale the application runs in: the server reads no
  other form, and a "," would split one value into two.

  Used by parameter rendering (render.cc), by the conversion of result
  values (convert.cc), and meant for every unit that converts numbers to
  or from text.
*/
#ifndef NV_DRIVER_NUMERIC_H
#define NV_DRIVER_NUMERIC_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>

/* Room that nvodbc_double_text needs for a precision up to 17. */
constexpr size_t NVODBC_DOUBLE_TEXT_SIZE = 48;

/* The value as printf's "%.<precision>e" writes it in the C locale, with
   the given point in place of "."; NUL-terminated.  Returns the length,
   or 0 when the value is not finite (infinity and NaN have no SQL
   literal) or the room is too small. */
size_t nvodbc_double_text(char *to, size_t room, double value, int precision,
                          std::string_view point);

/* A whole number in decimal; NUL-terminated.  Returns the length (room
   for 21 bytes is always enough). */
template <class Int>
size_t nvodbc_integer_text(char *to, size_t room, Int value) {
  if (room == 0) return 0;
  auto [end, error] = std::to_chars(to, to + room - 1, value);
  if (error != std::errc()) {
    *to = 0;
    return 0;
  }
  *end = 0;
  return static_cast<size_t>(end - to);
}

/* Rewrites a number written in the application's conventions into the C
   form: the text up to its length or its first NUL, with every occurrence
   of the thousands separator dropped and every decimal point replaced by
   ".".  `to` has room for `length` bytes (the result is never longer) and
   may be `text` itself.  Returns the length written; no NUL is added. */
size_t nvodbc_normalize_number(const char *text, size_t length, char *to,
                               std::string_view decimal_point, std::string_view separator);

/* True for a decimal number in the C form and nothing else: an optional
   sign, digits with at most one "." among them (at least one digit), and
   an optional exponent ("e" or "E", an optional sign, digits). */
bool nvodbc_is_decimal_number(std::string_view text);

/* isspace in the "C" locale. */
constexpr bool nvodbc_is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The text without the white space around it. */
constexpr std::string_view nvodbc_trim_c_space(std::string_view text) {
  while (!text.empty() && nvodbc_is_c_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && nvodbc_is_c_space(text.back())) text.remove_suffix(1);
  return text;
}

/* True for a decimal number in the C form with nothing around it but
   white space: what character data must hold to be read or sent as a
   number ("12abc", "n/a" and the empty text are none). */
bool nvodbc_is_number_text(const char *text, size_t length);


/* ------------------------------------------------------------------------
   Reading numbers
   ------------------------------------------------------------------------ */

/* A decimal integer as strtol and strtoul read it with base 10 in the
   "C" locale: white space, one sign, digits; what follows is ignored and
   no digits read as 0.  The magnitude is kept whole, so that each target
   type can tell whether the number fits it. */
struct CInteger {
  uint64_t magnitude;
  bool negative;
  bool overflow; /* more than 64 bits */
};

inline CInteger parse_c_integer(const char *p, const char *end) {
  CInteger n{};
  while (p < end && nvodbc_is_c_space(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) n.negative = *p++ == '-';
  const auto result = std::from_chars(p, end, n.magnitude);
  if (result.ec == std::errc::result_out_of_range) n.overflow = true;
  return n;
}

/* A decimal number in the C form as it stands in a text: white space,
   one sign, digits with at most one "." among them, and an exponent ("e"
   or "E", an optional sign, digits, read only after at least one digit;
   an "e" or a sign without digits adds nothing).  Nothing is converted:
   the readers walk the digits in [first, last), skipping the point, each
   with its power of ten.  What follows the number is not read, and a text
   without digits has count 0. */
struct CDecimal {
  const char *first; /* the first digit or the point */
  const char *last;  /* just after the last digit */
  int64_t count;     /* digits in [first, last) */
  int64_t low;       /* the power of ten of the last digit */
  bool negative;
};
CDecimal scan_c_decimal(const char *p, const char *end);

/* A decimal number read whole for an integer target, as scan_c_decimal
   reads it.  The whole part is kept in `magnitude` (overflow beyond 64 bits);
   `fraction` tells that non-zero digits after the point were dropped.
   What follows the number is ignored, and no digits read as 0, as
   parse_c_integer reads them. */
struct CNumber {
  CInteger whole;
  bool fraction;
};
CNumber parse_c_number(const char *p, const char *end);

/* The number as a T, or false when it does not fit (a negative number
   never fits an unsigned type, "-0" aside). */
template <class T>
bool fit_integer(const CInteger &n, T *out) {
  if (n.overflow) return false;
  if constexpr (std::is_signed_v<T>) {
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (n.magnitude > (n.negative ? max + 1 : max)) return false;
    /* Modular conversion: -(max + 1) lands on the minimum. */
    *out = static_cast<T>(n.negative ? 0 - n.magnitude : n.magnitude);
  } else {
    if ((n.negative && n.magnitude) || n.magnitude > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(n.magnitude);
  }
  return true;
}

/* A number as strtod reads it in the "C" locale: white space, one sign,
   a decimal or "0x" hexadecimal number, "inf" or "nan"; what follows is
   ignored, no number reads as 0, and a number out of range as infinity or
   0. */
double parse_c_double(const char *p, const char *end);
/* parse_c_double for a float: the text rounded to a float once (not to a
   double and then again), out of range as infinity or 0. */
float parse_c_float(const char *p, const char *end);

#endif /* NV_DRIVER_NUMERIC_H */
