/*
  str2int - the bounded integer parser (str2int): any radix from 2 to 36,
  a value that must lie within the caller's bounds, and the outcome in
  errno (0, EDOM for no digits, ERANGE for out of range).

  The value is built in negative numbers, where the most negative 64-bit
  value has room, and every step is checked against the larger of the two
  bounds' magnitudes, so no intermediate result can overflow.
*/
#include <algorithm>
#include <cerrno>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"

namespace {

/* Digit value of a character; anything that is no digit in any radix
   gets a value no radix reaches. */
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 127;
}

int64_t negated_magnitude(int64_t bound) { return bound > 0 ? -bound : bound; }

}  // namespace

const char *str2int(const char *src, int radix, int64_t lower, int64_t upper, int64_t *val) {
  *val = 0;
  if (radix < 2 || radix > 36) {
    errno = EDOM;
    return nullptr;
  }
  const int64_t limit = std::min(negated_magnitude(lower), negated_magnitude(upper));

  const char *s = src;
  while (nv_latin1_isspace(static_cast<unsigned char>(*s))) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';

  const char *digits_start = s;
  while (*s == '0') s++;

  /* Every digit of the run is used: a run too long for the bounds ends in
     ERANGE rather than in a value made from part of it. */
  int64_t n = 0;
  const int64_t step_limit = limit / radix;
  for (int d; (d = digit_value(static_cast<unsigned char>(*s))) < radix; s++) {
    if (n < step_limit) {
      errno = ERANGE;
      return nullptr;
    }
    n *= radix;
    if (n < limit + d) {
      errno = ERANGE;
      return nullptr;
    }
    n -= d;
  }
  if (s == digits_start) {
    errno = EDOM;
    return nullptr;
  }

  int64_t value;
  if (negative) {
    if (n < lower) {
      errno = ERANGE;
      return nullptr;
    }
    value = n;
  } else {
    if (n == INT64_MIN || -n > upper) {
      errno = ERANGE;
      return nullptr;
    }
    value = -n;
  }
  *val = value;
  errno = 0;
  return s;
}
