/*
  strtoll10 - the fast decimal parser for 64-bit integers (nv_strtoll10).

  The value comes back as an unsigned 64-bit number so that the whole
  range of both signed and unsigned columns fits one call; the error word
  tells the caller which reading applies (-1 negative, 0 non-negative) or
  why there is no value (33 no number, 34 overflow).  Digits are summed
  in groups of nine so that each group stays in 32-bit arithmetic and
  overflow can be decided by comparing groups instead of after the fact.
*/
#include <cerrno>

#include "runtime/nvsys.h"

namespace {

/* Without an end the text is NUL-terminated; a number is never read
   further than this past its leading blanks. */
constexpr size_t unbounded_input = 65535;

/* 18446744073709551615 split as 184467440 | 737095516 | 15. */
constexpr uint32_t max_high = 184467440;
constexpr uint32_t max_middle = 737095516;
constexpr uint32_t max_low = 15;

constexpr uint64_t int64_min_magnitude = 9223372036854775808ULL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint64_t nv_strtoll10(const char *nptr, char **endptr, int *error) {
  const char *s = nptr;
  const bool bounded = endptr != nullptr;
  const char *const end = bounded ? *endptr : nullptr;
  const char *base = nptr; /* where the unbounded count starts */
  auto at_end = [&](const char *p) {
    return bounded ? p >= end : static_cast<size_t>(p - base) >= unbounded_input;
  };

  auto no_number = [&]() -> uint64_t {
    *error = EDOM;
    if (endptr) *endptr = const_cast<char *>(nptr);
    return 0;
  };

  if (bounded) {
    while (s < end && (*s == ' ' || *s == '\t')) s++;
  } else {
    while (*s == ' ' || *s == '\t') s++;
    base = s;
  }
  if (at_end(s)) return no_number();

  bool negative = false;
  *error = 0;
  if (*s == '-') {
    negative = true;
    *error = -1;
    s++;
  } else if (*s == '+') {
    s++;
  }
  if (at_end(s) || !is_digit(*s)) return no_number();

  while (!at_end(s) && *s == '0') s++;

  /* Up to three groups: nine digits, nine digits, then the rest. */
  uint32_t group[3] = {0, 0, 0};
  unsigned count[3] = {0, 0, 0};
  unsigned g = 0;
  unsigned digits = 0;
  bool too_many = false;
  for (; !at_end(s) && is_digit(*s); s++) {
    if (digits == 20) {
      too_many = true;
      s++;
      break;
    }
    if (count[g] == 9) g++;
    group[g] = group[g] * 10 + static_cast<uint32_t>(*s - '0');
    count[g]++;
    digits++;
  }
  if (endptr) *endptr = const_cast<char *>(s);

  bool overflow = too_many;
  uint64_t value = 0;
  if (!overflow && digits == 20) {
    /* Twenty digits: only a positive value up to the unsigned maximum. */
    if (negative)
      overflow = true;
    else if (group[0] != max_high)
      overflow = group[0] > max_high;
    else if (group[1] != max_middle)
      overflow = group[1] > max_middle;
    else
      overflow = group[2] > max_low;
  }
  if (!overflow) {
    static constexpr uint64_t pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000, 1000000000};
    for (unsigned i = 0; i <= g && digits != 0; i++) value = value * pow10[count[i]] + group[i];
    if (negative && value > int64_min_magnitude) overflow = true;
  }
  if (overflow) {
    *error = ERANGE;
    return negative ? int64_min_magnitude : UINT64_MAX;
  }
  return negative ? 0 - value : value;
}
