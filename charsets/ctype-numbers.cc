/*
  ctype-numbers.cc - parsing and printing numbers in a text's own
  encoding.

  The integer parsers in any base, the decimal parser that rounds to an
  integer (for integer columns fed with decimal text), the double parser,
  the 64-bit decimal parser and the decimal printers, in two forms.  The
  byte forms (_8bit) serve every set whose bytes 0x00-0x7F are ASCII:
  digits, signs and points never occur inside a multibyte character of
  those sets, so the text is read as bytes.  The forms of the 2- and
  4-byte Unicode sets (ucs2, utf16, utf32) decode characters through the
  set's own mb_wc, or read the big-endian units directly; the double and
  rounding parsers copy the number into ASCII and reuse the byte forms.
  The formatted-output slots of those sets live with the sets.
*/
#include <cstdarg>
#include <limits>

#include "charsets/ctype-internal.h"

namespace {

/* Value of c as a digit in base 36, or 36 for any other byte. */
unsigned digit36(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

bool is_space_in(const charset_info *cs, unsigned char c) {
  /* Description files may leave the class table out; latin1's classes
     agree with every ASCII-compatible set on the spaces. */
  const uint8_t *ctype = cs && cs->ctype ? cs->ctype : ctype_latin1;
  return (ctype[c + 1] & CTYPE_SPACE) != 0;
}

/* The digit run of strnto{l,ul,ll,ull}.  Acc is the unsigned width the
   digits are gathered in; a digit that would exceed its maximum is not
   added but flags the overflow, and the run goes on so that the end
   still lands after the whole number. */
template <typename Acc>
struct parsed_int {
  Acc magnitude = 0;
  bool negative = false;
  bool overflow = false;
  bool ok = false;
};

template <typename Acc>
parsed_int<Acc> parse_int(const charset_info *cs, const char *text, size_t length, int base,
                          char **end) {
  parsed_int<Acc> r;
  const char *s = text;
  const char *e = text + length;
  *end = const_cast<char *>(text);
  /* A base outside 2-36 has no digits; refusing it also keeps the cut-off
     from dividing by zero. */
  if (base < 2 || base > 36) return r;
  while (s < e && is_space_in(cs, static_cast<unsigned char>(*s))) s++;
  if (s == e) return r;
  if (*s == '-') {
    r.negative = true;
    s++;
  } else if (*s == '+') {
    s++;
  }
  const Acc max = std::numeric_limits<Acc>::max();
  const Acc cutoff = max / static_cast<Acc>(base);
  const unsigned cutlim = static_cast<unsigned>(max % static_cast<Acc>(base));
  const char *digits = s;
  for (; s < e; s++) {
    unsigned d = digit36(static_cast<unsigned char>(*s));
    if (d >= static_cast<unsigned>(base)) break;
    if (r.magnitude > cutoff || (r.magnitude == cutoff && d > cutlim))
      r.overflow = true;
    else
      r.magnitude = r.magnitude * static_cast<Acc>(base) + d;
  }
  if (s == digits) return r;
  r.ok = true;
  *end = const_cast<char *>(s);
  return r;
}

/* The result rules shared by both forms once the digits are gathered. */
int64_t int_result_signed(uint64_t magnitude, bool negative, bool overflow, int64_t lo,
                             int64_t hi, int *error) {
  const uint64_t lo_magnitude = 0 - static_cast<uint64_t>(lo);
  if (overflow || (negative && magnitude > lo_magnitude) ||
      (!negative && magnitude > static_cast<uint64_t>(hi))) {
    *error = CS_ERANGE;
    return negative ? lo : hi;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

uint64_t int_result_unsigned(uint64_t magnitude, bool negative, bool overflow, uint64_t hi,
                                int *error) {
  if (overflow) {
    *error = CS_ERANGE;
    return hi;
  }
  return negative ? 0 - magnitude : magnitude;
}

}  // namespace

int64_t nv_strntol_8bit(const charset_info *cs, const char *text, size_t length, int base,
                        char **end, int *error) {
  auto r = parse_int<uint32_t>(cs, text, length, base, end);
  *error = r.ok ? 0 : CS_EDOM;
  if (!r.ok) return 0;
  return int_result_signed(r.magnitude, r.negative, r.overflow, INT32_MIN, INT32_MAX, error);
}

uint64_t nv_strntoul_8bit(const charset_info *cs, const char *text, size_t length, int base,
                          char **end, int *error) {
  auto r = parse_int<uint32_t>(cs, text, length, base, end);
  *error = r.ok ? 0 : CS_EDOM;
  if (!r.ok) return 0;
  return int_result_unsigned(r.magnitude, r.negative, r.overflow, UINT32_MAX, error);
}

int64_t nv_strntoll_8bit(const charset_info *cs, const char *text, size_t length, int base,
                         char **end, int *error) {
  auto r = parse_int<uint64_t>(cs, text, length, base, end);
  *error = r.ok ? 0 : CS_EDOM;
  if (!r.ok) return 0;
  return int_result_signed(r.magnitude, r.negative, r.overflow, INT64_MIN, INT64_MAX, error);
}

uint64_t nv_strntoull_8bit(const charset_info *cs, const char *text, size_t length, int base,
                           char **end, int *error) {
  auto r = parse_int<uint64_t>(cs, text, length, base, end);
  *error = r.ok ? 0 : CS_EDOM;
  if (!r.ok) return 0;
  return int_result_unsigned(r.magnitude, r.negative, r.overflow, UINT64_MAX, error);
}

double nv_strntod_8bit(const charset_info *, const char *text, size_t length, char **end,
                       int *error) {
  /* INT32_MAX is how callers say "up to the NUL"; a number is never
     longer than this. */
  if (length == 2147483647) length = 65535;
  *end = const_cast<char *>(text) + length;
  return nv_strtod(text, end, error);
}

int64_t nv_strtoll10_8bit(const charset_info *, const char *text, char **end, int *error) {
  return static_cast<int64_t>(nv_strtoll10(text, end, error));
}

namespace {

constexpr const auto &pow10_table = nv_pow10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* An exponent beyond this already pushes every value out of range or to
   zero; capping it keeps the sum from overflowing. */
constexpr int64_t exponent_cap = 100000;

}  // namespace

uint64_t nv_strntoull10rnd_8bit(const charset_info *, const char *text, size_t length,
                                int unsigned_flag, char **endptr, int *error) {
  const char *s = text;
  const char *const e = text + length;
  *error = 0;

  while (s < e && (*s == ' ' || *s == '\t')) s++;
  bool negative = false;
  if (s < e && (*s == '-' || *s == '+')) negative = *s++ == '-';
  if (s >= e) {
    *endptr = const_cast<char *>(s);
    *error = CS_EDOM;
    return 0;
  }
  const char *const digits = s;

  /* Up to nine digits fit 32 bits; a short integer ends here. */
  uint32_t small = 0;
  const char *const e9 = e - s > 9 ? s + 9 : e;
  for (; s < e9 && is_digit(*s); s++) small = small * 10 + static_cast<uint32_t>(*s - '0');
  if (s == e) {
    *endptr = const_cast<char *>(s);
    if (negative) {
      if (unsigned_flag) {
        if (small) *error = CS_ERANGE;
        return 0;
      }
      return 0 - static_cast<uint64_t>(small);
    }
    return small;
  }

  constexpr uint64_t cutoff = UINT64_MAX / 10; /* 1844674407370955161 */
  constexpr unsigned cutlim = UINT64_MAX % 10; /* 5 */
  uint64_t value = small;
  int64_t shift = 0;
  unsigned addon = 0; /* the rounding digit still to apply */
  bool dot = false;
  int64_t fraction_digits = 0;
  bool any_digit = s > digits;

  for (; s < e; s++) {
    if (*s == '.') {
      if (dot) break;
      dot = true;
      continue;
    }
    if (!is_digit(*s)) break;
    any_digit = true;
    unsigned d = static_cast<unsigned>(*s - '0');
    if (value < cutoff || (value == cutoff && d <= cutlim)) {
      value = value * 10 + d;
      if (dot) fraction_digits++;
      continue;
    }
    /* The next digit no longer fits.  Exactly at the cut-off the true
       value is just above the maximum: keep the maximum, which later
       division rounds correctly, and remember that at shift 0 it is too
       big.  Otherwise the digit only decides the rounding. */
    if (value == cutoff) {
      value = UINT64_MAX;
      addon = 1;
      if (dot) fraction_digits++;
      s++;
    } else {
      addon = d >= 5;
    }
    if (!dot) {
      for (; s < e && is_digit(*s); s++) shift++;
      if (s < e && *s == '.') {
        s++;
        while (s < e && is_digit(*s)) s++;
      }
    } else {
      while (s < e && is_digit(*s)) s++;
    }
    break;
  }
  if (!any_digit) {
    *endptr = const_cast<char *>(digits);
    *error = CS_EDOM;
    return 0;
  }
  shift -= fraction_digits;

  if (s < e && (*s == 'e' || *s == 'E')) {
    s++;
    bool negative_exp = false;
    if (s < e && (*s == '-' || *s == '+')) negative_exp = *s++ == '-';
    int64_t exponent = 0;
    for (; s < e && is_digit(*s); s++)
      if (exponent < exponent_cap) exponent = exponent * 10 + (*s - '0');
    shift += negative_exp ? -exponent : exponent;
  }
  *endptr = const_cast<char *>(s);

  bool too_big = false;
  if (shift == 0) {
    if (addon) {
      if (value == UINT64_MAX)
        too_big = true;
      else
        value++;
    }
  } else if (shift < 0) {
    if (shift <= -20) return 0;
    uint64_t p = pow10_table[-shift];
    uint64_t q = value / p;
    if (value % p >= p / 2) q++;
    value = q;
  } else if (value != 0) {
    if (shift > 20) {
      too_big = true;
    } else {
      for (; shift > 0; shift--) {
        if (value > cutoff) {
          too_big = true;
          break;
        }
        value *= 10;
      }
    }
  }

  if (unsigned_flag) {
    /* A negative number has no unsigned value; the nearest one is 0, also
       when it is too big in magnitude. */
    if (negative) {
      if (value || too_big) *error = CS_ERANGE;
      return 0;
    }
    if (too_big) {
      *error = CS_ERANGE;
      return UINT64_MAX;
    }
    return value;
  }
  if (too_big) {
    *error = CS_ERANGE;
    return negative ? static_cast<uint64_t>(INT64_MIN) : static_cast<uint64_t>(INT64_MAX);
  }
  if (negative) {
    if (value > static_cast<uint64_t>(INT64_MAX) + 1) {
      *error = CS_ERANGE;
      return static_cast<uint64_t>(INT64_MIN);
    }
    return 0 - value;
  }
  if (value > static_cast<uint64_t>(INT64_MAX)) {
    *error = CS_ERANGE;
    return static_cast<uint64_t>(INT64_MAX);
  }
  return value;
}

/* -------------------------------------------------------------- printing */

namespace {

/* Decimal text of value: signed when radix is negative, else unsigned.
   Writes at most room bytes, the sign first; returns the bytes written. */
size_t decimal_to_ascii(char *to, size_t room, int radix, int64_t value) {
  if (room == 0) return 0;
  uint64_t magnitude = static_cast<uint64_t>(value);
  size_t written = 0;
  if (radix < 0 && value < 0) {
    magnitude = 0 - magnitude;
    to[written++] = '-';
  }
  char scratch[20];
  char *p = scratch + sizeof scratch;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (p < scratch + sizeof scratch && written < room) to[written++] = *p++;
  return written;
}

}  // namespace

size_t nv_long10_to_str_8bit(const charset_info *, char *to, size_t room, int radix,
                             long value) {
  /* long is 64 bits on every platform this library is built for */
  static_assert(sizeof(long) == 8);
  return decimal_to_ascii(to, room, radix, value);
}

size_t nv_longlong10_to_str_8bit(const charset_info *, char *to, size_t room, int radix,
                                 long long value) {
  return decimal_to_ascii(to, room, radix, value);
}

size_t nv_snprintf_8bit(const charset_info *, char *to, size_t room, const char *format, ...) {
  if (room == 0) return 0;
  va_list args;
  va_start(args, format);
  size_t n = nv_vsnprintf(to, room, format, args);
  va_end(args);
  return n;
}

/* ------------------------------------------- 2- and 4-byte Unicode forms */

namespace {

template <typename Acc>
parsed_int<Acc> parse_int_wide(const charset_info *cs, const char *text, size_t length, int base,
                               char **end, int *error) {
  parsed_int<Acc> r;
  const auto mb_wc = cs->cset->mb_wc;
  const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *const e = s + length;
  auto stop = [&](const uint8_t *at, int err) {
    *end = reinterpret_cast<char *>(const_cast<uint8_t *>(at));
    *error = err;
    return r;
  };
  if (base < 2 || base > 36) return stop(s, CS_EDOM);

  nv_wc_t wc = 0;
  int n;
  /* Blanks and signs in any mix; every "-" turns the sign. */
  for (;; s += n) {
    n = mb_wc(cs, &wc, s, e);
    if (n <= 0) return stop(s, n == CS_ILLEGAL_SEQUENCE ? CS_EILSEQ : CS_EDOM);
    if (wc == '-')
      r.negative = !r.negative;
    else if (wc != ' ' && wc != '\t' && wc != '+')
      break;
  }

  const Acc max = std::numeric_limits<Acc>::max();
  const Acc cutoff = max / static_cast<Acc>(base);
  const unsigned cutlim = static_cast<unsigned>(max % static_cast<Acc>(base));
  const uint8_t *const digits = s;
  while (n > 0) {
    unsigned d = wc < 128 ? digit36(static_cast<unsigned char>(wc)) : 36;
    if (d >= static_cast<unsigned>(base)) break;
    if (r.magnitude > cutoff || (r.magnitude == cutoff && d > cutlim))
      r.overflow = true;
    else
      r.magnitude = r.magnitude * static_cast<Acc>(base) + d;
    s += n;
    n = mb_wc(cs, &wc, s, e);
  }
  if (n == CS_ILLEGAL_SEQUENCE) return stop(s, CS_EILSEQ);
  /* The number ends before the character that is not a digit, so that a
     caller can tell whether the whole text was a number. */
  if (s == digits) return stop(s, CS_EDOM);
  r.ok = true;
  return stop(s, 0);
}

}  // namespace

int64_t nv_strntol_mb2_or_mb4(const charset_info *cs, const char *text, size_t length, int base,
                              char **end, int *error) {
  auto r = parse_int_wide<uint32_t>(cs, text, length, base, end, error);
  if (!r.ok) return 0;
  return int_result_signed(r.magnitude, r.negative, r.overflow, INT32_MIN, INT32_MAX, error);
}

uint64_t nv_strntoul_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                int base, char **end, int *error) {
  auto r = parse_int_wide<uint32_t>(cs, text, length, base, end, error);
  if (!r.ok) return 0;
  return int_result_unsigned(r.magnitude, r.negative, r.overflow, UINT32_MAX, error);
}

int64_t nv_strntoll_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                               int base, char **end, int *error) {
  auto r = parse_int_wide<uint64_t>(cs, text, length, base, end, error);
  if (!r.ok) return 0;
  return int_result_signed(r.magnitude, r.negative, r.overflow, INT64_MIN, INT64_MAX, error);
}

uint64_t nv_strntoull_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                 int base, char **end, int *error) {
  auto r = parse_int_wide<uint64_t>(cs, text, length, base, end, error);
  if (!r.ok) return 0;
  return int_result_unsigned(r.magnitude, r.negative, r.overflow, UINT64_MAX, error);
}

namespace {

/* The ASCII copy the double and rounding parsers work on: up to 255
   characters, however many bytes each takes (a limit in bytes would cut a
   utf32 number after 63 characters and parse a different value).  Only
   characters up to "e" can belong to a number, so the copy stops at the
   first other one (or at one that does not decode); every character
   copied is then mbminlen bytes long, which maps an end back. */
struct ascii_copy {
  static constexpr size_t kMaxChars = 255;
  char buf[kMaxChars + 1];
  size_t length = 0;

  ascii_copy(const charset_info *cs, const char *text, size_t text_length) {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *const e = s + text_length;
    nv_wc_t wc;
    for (int n; length < kMaxChars && (n = cs->cset->mb_wc(cs, &wc, s, e)) > 0 && wc != 0 &&
                wc <= 'e';
         s += n)
      buf[length++] = static_cast<char>(wc);
    buf[length] = '\0';
  }

  char *source_end(const charset_info *cs, const char *text, const char *end_in_buf) const {
    return const_cast<char *>(text) + static_cast<size_t>(end_in_buf - buf) * cs->mbminlen;
  }
};

}  // namespace

double nv_strntod_mb2_or_mb4(const charset_info *cs, const char *text, size_t length, char **end,
                             int *error) {
  ascii_copy copy(cs, text, length);
  char *copy_end = copy.buf + copy.length;
  double value = nv_strtod(copy.buf, &copy_end, error);
  *end = copy.source_end(cs, text, copy_end);
  return value;
}

uint64_t nv_strntoull10rnd_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                      int unsigned_flag, char **end, int *error) {
  ascii_copy copy(cs, text, length);
  char *copy_end;
  uint64_t value =
      nv_strntoull10rnd_8bit(cs, copy.buf, copy.length, unsigned_flag, &copy_end, error);
  *end = copy.source_end(cs, text, copy_end);
  return value;
}

namespace {

/* nv_strtoll10 over big-endian units of W bytes whose upper bytes are 0. */
template <size_t W>
int64_t strtoll10_units(const char *text, char **endptr, int *error) {
  const uint8_t *const start = reinterpret_cast<const uint8_t *>(text);
  /* Only whole units are read; without an end the text ends at a zero
     unit, which nothing below accepts. */
  size_t usable = 65535;
  if (endptr) usable = *endptr > text ? static_cast<size_t>(*endptr - text) : 0;
  const uint8_t *const e = start + usable / W * W;
  auto ascii = [](const uint8_t *p) -> int {
    for (size_t i = 0; i + 1 < W; i++)
      if (p[i]) return -1;
    return p[W - 1];
  };
  auto digit = [&](const uint8_t *p) { return p < e && ascii(p) >= '0' && ascii(p) <= '9'; };
  auto no_number = [&]() -> int64_t {
    *error = CS_EDOM;
    if (endptr) *endptr = const_cast<char *>(text);
    return 0;
  };

  const uint8_t *s = start;
  while (s < e && (ascii(s) == ' ' || ascii(s) == '\t')) s += W;
  if (s >= e) return no_number();
  bool negative = false;
  *error = 0;
  if (ascii(s) == '-') {
    negative = true;
    *error = -1;
    s += W;
  } else if (ascii(s) == '+') {
    s += W;
  }
  if (!digit(s)) return no_number();
  while (s < e && ascii(s) == '0') s += W;

  /* At most 20 significant digits fit; a 21st always overflows. */
  uint64_t value = 0;
  unsigned count = 0;
  bool overflow = false;
  for (; digit(s); s += W) {
    if (count == 20) {
      overflow = true;
      s += W;
      break;
    }
    unsigned d = static_cast<unsigned>(ascii(s) - '0');
    if (value > UINT64_MAX / 10 || (value == UINT64_MAX / 10 && d > UINT64_MAX % 10))
      overflow = true;
    else
      value = value * 10 + d;
    count++;
  }
  if (endptr) *endptr = reinterpret_cast<char *>(const_cast<uint8_t *>(s));
  if (!overflow && negative && value > static_cast<uint64_t>(INT64_MAX) + 1) overflow = true;
  if (overflow) {
    *error = CS_ERANGE;
    return negative ? INT64_MIN : static_cast<int64_t>(UINT64_MAX);
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

size_t decimal_to_units(const charset_info *cs, char *to, size_t room, int radix,
                        int64_t value) {
  char ascii[24];
  size_t n = decimal_to_ascii(ascii, sizeof ascii, radix, value);
  uint8_t *d = reinterpret_cast<uint8_t *>(to);
  uint8_t *const de = d + room;
  for (size_t i = 0; i < n; i++) {
    int written = cs->cset->wc_mb(cs, static_cast<nv_wc_t>(ascii[i]), d, de);
    if (written <= 0) break;
    d += written;
  }
  return static_cast<size_t>(d - reinterpret_cast<uint8_t *>(to));
}

}  // namespace

int64_t nv_strtoll10_mb2(const charset_info *, const char *text, char **end, int *error) {
  return strtoll10_units<2>(text, end, error);
}

int64_t nv_strtoll10_utf32(const charset_info *, const char *text, char **end, int *error) {
  return strtoll10_units<4>(text, end, error);
}

size_t nv_l10tostr_mb2_or_mb4(const charset_info *cs, char *to, size_t room, int radix,
                              long value) {
  return decimal_to_units(cs, to, room, radix, value);
}

size_t nv_ll10tostr_mb2_or_mb4(const charset_info *cs, char *to, size_t room, int radix,
                               long long value) {
  return decimal_to_units(cs, to, room, radix, value);
}
