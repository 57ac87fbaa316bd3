/*
  numeric.h - numbers as text, written and checked without the process's
  locale.

  The driver writes numbers into SQL text and reads them from result text
  in the C form ("." as the decimal point, no grouping).  Switching the
  process's LC_NUMERIC to get that form would flip the numeric locale
  under every other thread of the application, so these routines never
  touch it: they format with std::to_chars and take the decimal point as
  an argument.

  The point is "." unless the data source sets NO_LOCALE; then the driver
  leaves the application's numeric conventions in force, and numbers take
  the decimal point of the calling thread's current numeric locale
  (nvodbc_numeric_point).

  Used by parameter rendering (execute.cc) and meant for every unit that
  converts numbers to or from text.
*/
#ifndef NV_DRIVER_NUMERIC_H
#define NV_DRIVER_NUMERIC_H

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

/* A decimal point: "." or a locale's, which may take several bytes. */
struct NumericPoint {
  char text[8];
  unsigned char length;
  std::string_view view() const { return {text, length}; }
};

/* "." without NO_LOCALE; with it the decimal point of the calling
   thread's current numeric locale (read, never set). */
NumericPoint nvodbc_numeric_point(bool no_locale);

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

#endif /* NV_DRIVER_NUMERIC_H */
