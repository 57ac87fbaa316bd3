/*
  dtoa - correctly rounded conversion between doubles and decimal text.

  Holds the digit generator (dtoa, dtoa_free), the two formatting front
  ends used by the formatter and the client library (nv_fcvt for fixed
  notation, nv_gcvt for the narrowest of fixed and exponential within a
  width), and the parser (nv_strtod, nv_atof).

  The exact arithmetic comes from the standard library's to_chars and
  from_chars, which are correctly rounded (ties to even on the exact
  binary value), independent of the locale and free of heap traffic.
  This unit adds what they lack: the digit-string interface with its
  point position, the "shortest string when that is shorter" rule of
  both digit modes, the text grammar of the parser and its overflow
  reporting.
*/
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "runtime/nvsys.h"

namespace {

/* Position reported for infinity and NaN. */
constexpr int kNotFinite = 9999;

/* A double never needs more than 17 significant digits to be told apart
   from its neighbours, and every rounding this unit asks for stays below
   that, so digit strings are short. */
constexpr int kMaxDigits = 17;

/* Significant digits of a finite non-zero magnitude, without trailing
   zeros, and the number of digits before the decimal point. */
struct decimal {
  char digits[kMaxDigits + 1];
  int count;
  int point;
};

/* Splits to_chars scientific output "d[.ddd]e[+-]xx" into digits and
   point position. */
void take_scientific(const char *first, const char *last, decimal *out) {
  out->count = 0;
  const char *p = first;
  for (; p < last && *p != 'e'; ++p)
    if (*p != '.' && out->count < kMaxDigits) out->digits[out->count++] = *p;
  int exponent = 0;
  bool negative = false;
  if (p < last) ++p; /* 'e' */
  if (p < last && (*p == '-' || *p == '+')) negative = *p++ == '-';
  for (; p < last; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
  while (out->count > 1 && out->digits[out->count - 1] == '0') --out->count;
  out->point = exponent + 1;
}

/* The shortest digits that read back as v. */
void shortest(double v, decimal *out) {
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  take_scientific(text, r.ptr, out);
}

/* v rounded to `significant` digits (1 to 16). */
void rounded(double v, int significant, decimal *out) {
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific,
                         significant - 1);
  take_scientific(text, r.ptr, out);
}

/* Room for the complete decimal expansion of any double in scientific
   form: no double has more than 767 significant digits, so a precision of
   780 never rounds. */
constexpr int kExactPrecision = 780;
constexpr size_t kExactRoom = kExactPrecision + 16;

/* 17 digits of v in scientific form; when those are `probe` exactly the
   rounding hides which side of probe * 10^x the value lies on, and the
   exact expansion is written instead.  Returns the end of the text. */
char *seventeen_or_exact(double v, const char *probe, char *text) {
  auto r = std::to_chars(text, text + kExactRoom, v, std::chars_format::scientific, 16);
  if (std::strncmp(text, probe, 18) == 0)
    r = std::to_chars(text, text + kExactRoom, v, std::chars_format::scientific,
                      kExactPrecision);
  return r.ptr;
}

int exponent_of(const char *text, const char *end) {
  const char *e = static_cast<const char *>(std::memchr(text, 'e', end - text));
  int value = 0;
  bool negative = e[1] == '-';
  for (const char *p = e + 2; p < end; ++p) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

/* floor(log10(v)) of the exact value.  The 17-digit rounding gives it
   unless it carried up into the next power of ten. */
int floor_log10(double v) {
  char text[kExactRoom];
  char *end = seventeen_or_exact(v, "1.0000000000000000", text);
  return exponent_of(text, end);
}

/* Whether v, with floor(log10(v)) == k, exceeds 5 * 10^k. */
bool above_half(double v, int k) {
  char text[kExactRoom];
  char *end = seventeen_or_exact(v, "5.0000000000000000", text);
  if (exponent_of(text, end) > k) return true; /* rounded up to 10^(k+1) */
  if (text[0] != '5') return text[0] > '5';
  for (const char *p = text + 2; p < end && *p != 'e'; ++p)
    if (*p != '0') return true;
  return false;
}

/* At most `ndigits` significant digits (at least one). */
void significant_digits(double v, int ndigits, decimal *out) {
  shortest(v, out);
  if (ndigits < 1) ndigits = 1;
  if (out->count > ndigits) rounded(v, ndigits, out);
}

/* At most `ndigits` digits after the point (before it when negative).
   The result may be empty: the value rounds to zero at that place. */
void decimal_places(double v, int ndigits, decimal *out) {
  const int64_t places = ndigits;
  shortest(v, out);
  if (out->point - out->count >= -places) return; /* the shortest ends in time */
  /* Significant digits that reach down to 10^-places: fewer than the
     shortest string has, so at most 16. */
  const int k = floor_log10(v);
  const int64_t wanted = places + k + 1;
  if (wanted > 0) {
    rounded(v, static_cast<int>(wanted), out);
  } else if (wanted == 0 && above_half(v, k)) {
    out->digits[0] = '1';
    out->count = 1;
    out->point = static_cast<int>(1 - places);
  } else {
    out->count = 0;
    out->point = static_cast<int>(std::min<int64_t>(-places, INT32_MAX));
  }
}

char *place_result(const char *digits, size_t length, char **rve, char *buf,
                   size_t buf_size) {
  char *result = buf;
  if (buf == nullptr || length + 1 > buf_size) {
    result = static_cast<char *>(std::malloc(length + 1));
    if (result == nullptr) {
      if (rve) *rve = nullptr;
      return nullptr;
    }
  }
  std::memcpy(result, digits, length);
  result[length] = '\0';
  if (rve) *rve = result + length;
  return result;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int kExponentCap = 19999;

/* Number of decimal digits of an exponent's magnitude (at most 3 for a
   double). */
int exponent_width(int x) {
  x = std::abs(x);
  return x < 10 ? 1 : x < 100 ? 2 : 3;
}

/* Writes into [to, end), dropping what does not fit. */
struct bounded_writer {
  char *pos;
  char *end;
  void put(char c) {
    if (pos < end) *pos++ = c;
  }
};

} // namespace

char *dtoa(double d, int mode, int ndigits, int *decpt, int *sign, char **rve,
           char *buf, size_t buf_size) {
  *sign = std::signbit(d) ? 1 : 0;
  if (!std::isfinite(d)) {
    *decpt = kNotFinite;
    const char *text = std::isinf(d) ? "Infinity" : "NaN";
    return place_result(text, std::strlen(text), rve, buf, buf_size);
  }
  if (d == 0) {
    *decpt = 1;
    return place_result("0", 1, rve, buf, buf_size);
  }
  decimal digits;
  if (mode == 5)
    decimal_places(std::fabs(d), ndigits, &digits);
  else
    significant_digits(std::fabs(d), ndigits, &digits);
  *decpt = digits.point;
  return place_result(digits.digits, digits.count, rve, buf, buf_size);
}

void dtoa_free(char *gonna_die, char *buf, size_t buf_size) {
  if (gonna_die == nullptr) return;
  if (buf != nullptr && gonna_die >= buf && gonna_die < buf + buf_size) return;
  std::free(gonna_die);
}

size_t nv_fcvt(double x, int precision, char *to, bool *error) {
  /* A negative count of decimals has no fixed form; rounding to tens or
     hundreds would also leave a result longer than the room callers
     reserve with NV_FCVT_MAX_LEN. */
  if (precision < 0) precision = 0;
  char pool[DTOA_BUFF_SIZE];
  int decpt, sign;
  char *end;
  char *res = dtoa(x, 5, precision, &decpt, &sign, &end, pool, sizeof pool);
  if (res == nullptr || decpt == kNotFinite) {
    dtoa_free(res, pool, sizeof pool);
    to[0] = '0';
    to[1] = '\0';
    if (error) *error = true;
    return 1;
  }

  char *dst = to;
  if (sign) *dst++ = '-';
  int decimals = 0; /* digits written after the point */
  bool point = false;
  if (decpt <= 0) {
    *dst++ = '0';
    if (precision > 0) {
      *dst++ = '.';
      point = true;
      for (int i = 0; i < -decpt; ++i) *dst++ = '0';
      decimals = -decpt;
    }
  }
  int i = 1;
  for (const char *src = res; src < end; ++i) {
    *dst++ = *src++;
    if (point) ++decimals;
    if (i == decpt && src < end) {
      *dst++ = '.';
      point = true;
    }
  }
  for (; i <= decpt; ++i) *dst++ = '0';
  if (precision > 0) {
    if (!point) *dst++ = '.';
    for (; decimals < precision; ++decimals) *dst++ = '0';
  }
  *dst = '\0';
  dtoa_free(res, pool, sizeof pool);
  if (error) *error = false;
  return static_cast<size_t>(dst - to);
}

size_t nv_gcvt(double x, nv_gcvt_arg_type type, int width, char *to, bool *error) {
  char pool[DTOA_BUFF_SIZE];
  bool failed = false;
  if (width < 1) {
    /* No room for even one character: the caller gets an empty text. */
    to[0] = '\0';
    if (error) *error = true;
    return 0;
  }
  const int c = std::signbit(x) ? width - 1 : width; /* room for the number */
  int k, sign;
  char *end;
  int want = type == NV_GCVT_ARG_FLOAT ? std::min(c, 6) : c;
  char *res = dtoa(x, 4, want, &k, &sign, &end, pool, sizeof pool);
  if (res == nullptr || k == kNotFinite) {
    dtoa_free(res, pool, sizeof pool);
    to[0] = '0';
    to[1] = '\0';
    if (error) *error = true;
    return 1;
  }
  int n = static_cast<int>(end - res);

  const int e = exponent_width(k - 1);
  int f = c - 1 - e - (n > 1 ? 1 : 0); /* significant digits the exponential form holds */

  const int fixed_len = k <= 0 ? n - k + 2 : k < n ? n + 1 : k;
  bool exponential;
  if (fixed_len <= c)
    exponential = k < -14 || (k >= 16 && k >= n);
  else if (c < k || k < -2)
    exponential = true;
  else
    exponential = k <= 0 && e + 2 < c && 2 - k >= c; /* fixed would be only zeros */

  bounded_writer out{to, to + width};
  if (!exponential) {
    int fits = c;
    if (k < n) fits -= 1;
    if (k <= 0) fits -= 1 - k;
    if (fits < n) {
      if (fits < k) {
        failed = true;
        fits = k;
      }
      dtoa_free(res, pool, sizeof pool);
      res = dtoa(x, 5, fits - k, &k, &sign, &end, pool, sizeof pool);
      if (res == nullptr) {
        to[0] = '\0';
        if (error) *error = true;
        return 0;
      }
      n = static_cast<int>(end - res);
    }
    if (n == 0) {
      out.put('0');
    } else {
      if (sign) out.put('-');
      if (k <= 0) {
        out.put('0');
        out.put('.');
        for (int i = 0; i < -k; ++i) out.put('0');
      }
      int i = 1;
      for (const char *src = res; src < end; ++i) {
        out.put(*src++);
        if (i == k && src < end) out.put('.');
      }
      for (; i <= k; ++i) out.put('0');
    }
  } else {
    int exponent = k - 1;
    if (exponent >= 0 && f <= 0) {
      failed = true;
      f = 0;
    }
    if (exponent < 0) {
      if (f >= 2) {
        --f;
      } else {
        failed = true;
        f = 0;
      }
    }
    if (f < n) {
      dtoa_free(res, pool, sizeof pool);
      res = dtoa(x, 4, f, &k, &sign, &end, pool, sizeof pool);
      if (res == nullptr) {
        to[0] = '\0';
        if (error) *error = true;
        return 0;
      }
      n = static_cast<int>(end - res);
      exponent = k - 1;
    }
    if (sign) out.put('-');
    const char *src = res;
    out.put(*src++);
    if (src < end) {
      out.put('.');
      while (src < end) out.put(*src++);
    }
    out.put('e');
    if (exponent < 0) out.put('-');
    char digits[4];
    auto r = std::to_chars(digits, digits + sizeof digits, std::abs(exponent));
    for (const char *p = digits; p < r.ptr; ++p) out.put(*p);
  }
  *out.pos = '\0';
  dtoa_free(res, pool, sizeof pool);
  if (error) *error = failed;
  return static_cast<size_t>(out.pos - to);
}

double nv_strtod(const char *str, char **end, int *error) {
  const char *s = str;
  const char *last = *end;
  *error = 0;

  while (s < last && is_space(*s)) ++s;
  bool negative = false;
  if (s < last && (*s == '-' || *s == '+')) negative = *s++ == '-';

  const char *mantissa = s;
  /* Where the first non-zero digit stands relative to the point: the
     value lies in [10^(lead-1), 10^lead) before the exponent. */
  int64_t lead = 0;
  bool nonzero = false;
  for (; s < last && is_digit(*s); ++s) {
    if (*s != '0') nonzero = true;
    if (nonzero) ++lead;
  }
  bool any_digit = s > mantissa;
  if (s < last && *s == '.') {
    const char *f = s + 1;
    for (; f < last && is_digit(*f); ++f) {
      if (nonzero) continue;
      if (*f == '0')
        --lead;
      else
        nonzero = true;
    }
    if (any_digit || f > s + 1) {
      any_digit = true;
      s = f;
    }
  }
  if (!any_digit) {
    *end = const_cast<char *>(str);
    return 0.0;
  }
  const char *mantissa_end = s;

  int exponent = 0;
  bool capped = false;
  if (s < last && (*s == 'e' || *s == 'E')) {
    const char *p = s + 1;
    bool exp_negative = false;
    if (p < last && (*p == '-' || *p == '+')) exp_negative = *p++ == '-';
    if (p < last && is_digit(*p)) {
      for (; p < last && is_digit(*p); ++p) {
        exponent = exponent * 10 + (*p - '0');
        if (exponent > kExponentCap) {
          exponent = kExponentCap;
          capped = true;
        }
      }
      if (exp_negative) exponent = -exponent;
      s = p;
    }
  }
  *end = const_cast<char *>(s);

  double value = 0.0;
  std::from_chars_result r;
  if (!capped) {
    r = std::from_chars(mantissa, s, value, std::chars_format::general);
  } else {
    /* from_chars would take the written exponent at face value; hand it
       the capped one, behind the mantissa on the stack (on the heap for
       a very long mantissa). */
    const size_t digits = static_cast<size_t>(mantissa_end - mantissa);
    char stack[256];
    constexpr size_t exponent_room = 8; /* "e", a sign, five digits, NUL */
    char *text = digits + exponent_room <= sizeof stack
                     ? stack
                     : static_cast<char *>(nv_malloc(digits + exponent_room, 0));
    if (text == nullptr) {
      *error = ENOMEM;
      return 0.0;
    }
    std::memcpy(text, mantissa, digits);
    text[digits] = 'e';
    char *text_end = int10_to_str(exponent, text + digits + 1, -10);
    r = std::from_chars(text, text_end, value, std::chars_format::general);
    if (text != stack) nv_no_flags_free(text);
  }
  if (r.ec == std::errc::result_out_of_range) {
    if (nonzero && lead + exponent > 0) {
      *error = EOVERFLOW;
      value = std::numeric_limits<double>::max();
    } else {
      value = 0.0;
    }
  } else if (r.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double nv_atof(const char *src) {
  int error;
  char *end = const_cast<char *>(src) + strnlen(src, 65535);
  return nv_strtod(src, &end, &error);
}
