/*
  nv_vsnprintf - the runtime's own bounded formatter (nv_vsnprintf and
  its variadic front end nv_snprintf).

  The format language is deliberately small: s, b, d, u, x, X, p, c, f
  and g with an optional zero-padded width, a precision and a 64-bit
  length modifier.  Every message of the runtime, the client library and
  the character-set library goes through it, so it never depends on the
  C library's formatting or locale.  The result is always terminated and
  never longer than the destination; a number that does not fit ends the
  output instead of being cut in the middle (a fixed-point number may lose
  decimals, never integer digits).
*/
#include <algorithm>
#include <cstring>

#include "runtime/nvsys.h"

namespace {

/* Longest number text: 20 decimal digits and a sign, or "0x" and 16
   hexadecimal digits. */
constexpr size_t number_scratch = 24;

/* Largest precision f and g accept, and the room its longest result
   (the integer part of the largest double) needs. */
constexpr int max_float_precision = 18;
constexpr size_t float_scratch = NV_FCVT_MAX_LEN(max_float_precision);

const char *read_number(const char *p, int *out) {
  int v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (v < 100000000) v = v * 10 + (*p - '0'); /* anything larger is as good as infinite */
  }
  *out = v;
  return p;
}

}  // namespace

size_t nv_vsnprintf(char *to, size_t n, const char *fmt, va_list ap) {
  /* A zero size leaves no room even for the terminator. */
  if (n == 0) return 0;
  char *const start = to;
  char *const last = to + n - 1; /* reserved for the NUL */
  auto room = [&]() { return static_cast<size_t>(last - to); };

  for (; *fmt; fmt++) {
    if (*fmt != '%') {
      if (room() == 0) break;
      *to++ = *fmt;
      continue;
    }

    /* A conversion. */
    fmt++;
    if (*fmt == '-') fmt++;

    bool zero_pad = false;
    int width = 0;
    if (*fmt == '*') {
      width = va_arg(ap, int);
      fmt++;
    } else {
      zero_pad = *fmt == '0';
      fmt = read_number(fmt, &width);
    }
    if (width < 0) width = 0;

    bool has_precision = false;
    int precision = 0;
    if (*fmt == '.') {
      fmt++;
      if (*fmt == '*') {
        precision = va_arg(ap, int);
        fmt++;
      } else {
        fmt = read_number(fmt, &precision);
      }
      has_precision = precision >= 0;
    }

    bool wide = false;
    if (*fmt == 'l') {
      wide = true;
      fmt++;
      if (*fmt == 'l') fmt++;
    } else if (*fmt == 'z') {
      wide = true;
      fmt++;
    }

    switch (*fmt) {
      case 's': {
        const char *s = va_arg(ap, const char *);
        if (!s) s = "(null)";
        size_t len = has_precision ? strnlen(s, static_cast<size_t>(precision)) : strlen(s);
        if (len > room()) len = room();
        memcpy(to, s, len);
        to += len;
        continue;
      }
      case 'b': {
        const char *bytes = va_arg(ap, const char *);
        /* Without a precision the byte count is unknown: copy nothing
           rather than read past the caller's data. */
        size_t count = has_precision ? static_cast<size_t>(precision) : 0;
        if (count > room()) count = room() > 0 ? room() - 1 : 0;
        if (count) memcpy(to, bytes, count);
        to += count;
        continue;
      }
      case 'd':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        char text[number_scratch];
        char *end;
        char c = *fmt;
        if (c == 'p') {
          text[0] = '0';
          text[1] = 'x';
          auto address = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
          end = int2str(static_cast<int64_t>(address), text + 2, 16, 0);
        } else if (c == 'd') {
          int64_t v = wide ? va_arg(ap, int64_t) : va_arg(ap, int);
          end = int10_to_str(v, text, -10);
        } else {
          uint64_t v = wide ? va_arg(ap, uint64_t) : va_arg(ap, unsigned int);
          end = c == 'u' ? int10_to_str(static_cast<int64_t>(v), text, 10)
                         : int2str(static_cast<int64_t>(v), text, 16, c == 'X');
        }
        size_t len = static_cast<size_t>(end - text);
        if (len > room()) goto done;
        size_t field = std::min(static_cast<size_t>(width), room());
        if (field > len) {
          memset(to, zero_pad ? '0' : ' ', field - len);
          to += field - len;
        }
        memcpy(to, text, len);
        to += len;
        continue;
      }
      case 'c': {
        int c = va_arg(ap, int);
        if (room() == 0) goto done;
        *to++ = static_cast<char>(c);
        continue;
      }
      case 'f':
      case 'g': {
        double value = va_arg(ap, double);
        if (room() == 0) continue;
        int digits = has_precision ? precision : 6;
        digits = std::min(digits, max_float_precision);
        digits = std::min(digits, static_cast<int>(room()) - 1);
        if (digits < 0) digits = 0;
        /* A width of no characters holds no form of the value. */
        if (*fmt == 'g' && digits == 0) continue;
        /* nv_fcvt writes the whole integer part whatever the room, so the
           text is formed apart.  Cutting it inside the integer digits would
           print another number: like an integer that does not fit, such a
           value ends the output; only decimals are cut to the room. */
        char text[float_scratch];
        size_t len = *fmt == 'f' ? nv_fcvt(value, digits, text, nullptr)
                                 : nv_gcvt(value, NV_GCVT_ARG_DOUBLE, digits, text, nullptr);
        if (*fmt == 'f') {
          const auto *point = static_cast<const char *>(memchr(text, '.', len));
          size_t integer_part = point ? static_cast<size_t>(point - text) : len;
          if (integer_part > room()) goto done;
        }
        len = std::min(len, room());
        memcpy(to, text, len);
        to += len;
        continue;
      }
      case '\0':
        /* A '%' that ends the format. */
        if (room() > 0) *to++ = '%';
        goto done;
      default:
        if (room() == 0) goto done;
        *to++ = '%';
        continue;
    }
  }
done:
  *to = '\0';
  return static_cast<size_t>(to - start);
}

size_t nv_snprintf(char *to, size_t n, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  size_t len = nv_vsnprintf(to, n, fmt, ap);
  va_end(ap);
  return len;
}
