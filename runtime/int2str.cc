/*
  int2str - integer to text in any radix (int2str) and in decimal
  (int10_to_str).

  Both build the digits backwards in a small scratch buffer and copy them
  forward, so the caller's destination only needs room for the result.
  The magnitude of a negative value is taken as an unsigned number, which
  keeps the most negative 64-bit value exact.
*/
#include "runtime/nvsys.h"

namespace {

constexpr char upper_digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char lower_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

/* 64 binary digits are the longest result. */
constexpr size_t scratch_size = 64;

/* Writes '-' when asked, then the digits of magnitude in base, then NUL. */
char *emit(uint64_t magnitude, bool negative, unsigned base, const char *digits, char *dst) {
  char scratch[scratch_size];
  char *p = scratch + scratch_size;
  do {
    *--p = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) *dst++ = '-';
  while (p < scratch + scratch_size) *dst++ = *p++;
  *dst = '\0';
  return dst;
}

/* The magnitude of a signed value without overflowing on the minimum. */
uint64_t magnitude_of(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

char *int2str(int64_t value, char *dst, int radix, int upcase) {
  const char *digits = upcase ? upper_digits : lower_digits;
  if (radix >= 2 && radix <= 36)
    return emit(static_cast<uint64_t>(value), false, static_cast<unsigned>(radix), digits, dst);
  if (radix >= -36 && radix <= -2)
    return emit(magnitude_of(value), value < 0, static_cast<unsigned>(-radix), digits, dst);
  return nullptr;
}

char *int10_to_str(int64_t value, char *dst, int radix) {
  if (radix < 0) return emit(magnitude_of(value), value < 0, 10, lower_digits, dst);
  return emit(static_cast<uint64_t>(value), false, 10, lower_digits, dst);
}
