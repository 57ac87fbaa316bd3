/*
  stringutil.cc - SQLWCHAR string routines and the text conversions between
  UTF-16, UTF-8 and the character sets of the character-set library.

  Length, copy, append, search, the key comparison and number reading and
  writing on NUL-terminated UTF-16 text, as the configuration code and the
  driver use them; and the string conversions of every wide and 8-bit
  entry point.  Text in a UTF-8 collation is transcoded here directly;
  any other character set is read and written one code point at a time
  through its descriptor's mb_wc and wc_mb.
*/
#include <cctype>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"

namespace {

/* The utf8 and utf8mb4 collations, whose text needs no descriptor. */
bool is_utf8_collation(const charset_info *cs) {
  unsigned n = cs->number;
  return n == 33 || n == 45 || n == 46 || n == 83 || (n >= 192 && n <= 211) ||
         (n >= 224 && n <= 243) || n == 253;
}

/* Reads one character of [s, e) with the set's decoder.  A sequence that is
   illegal, or well formed without a Unicode mapping, is counted and read
   as "?".  Returns the bytes consumed, 0 when the text ends (also inside
   a character). */
size_t decode_char(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e,
                   uint32_t &errors) {
  if (s >= e) return 0;
  int r = cs->cset->mb_wc(cs, wc, s, e);
  if (r > 0) return static_cast<size_t>(r);
  if (r < CS_ILLEGAL_SEQUENCE - 100) return 0;
  ++errors;
  *wc = '?';
  size_t skip = r == CS_ILLEGAL_SEQUENCE ? 1 : static_cast<size_t>(-r);
  return skip < static_cast<size_t>(e - s) ? skip : static_cast<size_t>(e - s);
}

/* Writes one code point into [d, e) with the set's encoder; one the set
   cannot hold is counted and written as "?".  Returns the bytes written,
   0 when it does not fit. */
size_t encode_char(const charset_info *cs, nv_wc_t wc, uint8_t *d, uint8_t *e,
                   uint32_t &errors) {
  int r = cs->cset->wc_mb(cs, wc, d, e);
  if (r == CS_ILLEGAL_SEQUENCE && wc != '?') {
    ++errors;
    r = cs->cset->wc_mb(cs, '?', d, e);
  }
  return r > 0 ? static_cast<size_t>(r) : 0;
}

/* The loop under both wide-to-8-bit conversions: one code point at a time
   into [out, out + room).  Stops at broken UTF-16 (counted) or at the
   first character that does not fit, and tells the latter in *cut.  *last
   receives the offset where the last character written begins. */
size_t wide_to_charset(const charset_info *cs, uint8_t *out, size_t room, const SQLWCHAR *str,
                       size_t units, uint32_t &errors, bool *cut, size_t *last) {
  size_t n = 0;
  *cut = false;
  *last = 0;
  for (size_t i = 0; i < units;) {
    UTF32 c;
    int used = utf16toutf32(str + i, &c, units - i);
    if (used == 0) {
      ++errors;
      break;
    }
    size_t written = encode_char(cs, c, out + n, out + room, errors);
    if (written == 0) {
      *cut = true;
      break;
    }
    *last = n;
    n += written;
    i += static_cast<size_t>(used);
  }
  return n;
}

void add_errors(uint32_t *counter, uint32_t errors) {
  if (counter != nullptr) *counter += errors;
}

}  // namespace

uint32_t copy_and_convert(char *to, uint32_t to_length, const charset_info *to_cs,
                          const char *from, uint32_t from_length, const charset_info *from_cs,
                          uint32_t *errors) {
  auto *d = reinterpret_cast<uint8_t *>(to);
  uint8_t *d_end = d + to_length;
  auto *s = reinterpret_cast<const uint8_t *>(from);
  const uint8_t *s_end = s + from_length;
  uint32_t errs = 0;
  for (;;) {
    nv_wc_t wc;
    size_t used = decode_char(from_cs, &wc, s, s_end, errs);
    if (used == 0) break;
    size_t written = encode_char(to_cs, wc, d, d_end, errs);
    if (written == 0) break;
    s += used;
    d += written;
  }
  add_errors(errors, errs);
  return static_cast<uint32_t>(d - reinterpret_cast<uint8_t *>(to));
}

SQLWCHAR *sqlchar_as_sqlwchar(const charset_info *cs, const SQLCHAR *str, SQLINTEGER *len,
                              uint32_t *errors) {
  if (str != nullptr && *len == SQL_NTS)
    *len = static_cast<SQLINTEGER>(strlen(reinterpret_cast<const char *>(str)));
  if (str == nullptr || *len <= 0) {
    *len = 0;
    return nullptr;
  }
  /* No character takes more UTF-16 units than it takes bytes, so the byte
     count bounds the units. */
  size_t capacity = static_cast<size_t>(*len);
  auto *out = static_cast<SQLWCHAR *>(nv_malloc((capacity + 1) * sizeof(SQLWCHAR), 0));
  if (out == nullptr) {
    *len = -1;
    return nullptr;
  }
  const uint8_t *s = str;
  const uint8_t *s_end = str + *len;
  const bool utf8 = is_utf8_collation(cs);
  uint32_t errs = 0;
  size_t n = 0;
  while (s < s_end) {
    UTF32 c;
    size_t used;
    if (utf8) {
      used = static_cast<size_t>(utf8toutf32(s, &c, static_cast<size_t>(s_end - s)));
      if (used == 0) {
        ++errs; /* broken UTF-8 ends the text */
        break;
      }
    } else {
      nv_wc_t wc;
      used = decode_char(cs, &wc, s, s_end, errs);
      if (used == 0) break;
      c = wc > 0x10FFFF ? 0x110000 : static_cast<UTF32>(wc);
    }
    if (c == 0) break;
    UTF16 units[2];
    int k = utf32toutf16(c, units);
    if (k == 0) {
      /* Beyond Unicode: broken UTF-8 ends the text, another set's code
         point is replaced like any it cannot convert. */
      ++errs;
      if (utf8) break;
      units[0] = '?';
      k = 1;
    }
    if (n + static_cast<size_t>(k) > capacity) break;
    for (int i = 0; i < k; ++i) out[n++] = units[i];
    s += used;
  }
  out[n] = 0;
  *len = static_cast<SQLINTEGER>(n);
  add_errors(errors, errs);
  return out;
}

SQLCHAR *sqlchar_as_sqlchar(const charset_info *from_cs, const charset_info *to_cs,
                            const SQLCHAR *str, SQLINTEGER *len, uint32_t *errors) {
  if (str == nullptr || (*len < 0 && *len != SQL_NTS))
    *len = 0;
  else if (*len == SQL_NTS)
    *len = static_cast<SQLINTEGER>(strlen(reinterpret_cast<const char *>(str)));
  size_t room = static_cast<size_t>(*len) / from_cs->mbminlen * to_cs->mbmaxlen;
  auto *out = static_cast<SQLCHAR *>(nv_malloc(room + 1, 0));
  if (out == nullptr) {
    *len = -1;
    return nullptr;
  }
  uint32_t n = *len == 0 ? 0
                         : copy_and_convert(reinterpret_cast<char *>(out),
                                            static_cast<uint32_t>(room), to_cs,
                                            reinterpret_cast<const char *>(str),
                                            static_cast<uint32_t>(*len), from_cs, errors);
  out[n] = 0;
  *len = static_cast<SQLINTEGER>(n);
  return out;
}

SQLCHAR *sqlwchar_as_sqlchar(const charset_info *cs, const SQLWCHAR *str, SQLINTEGER *len,
                             uint32_t *errors) {
  if (errors != nullptr) *errors = 0;
  if (is_utf8_collation(cs)) return sqlwchar_as_utf8(str, len, errors);
  if (str != nullptr && *len == SQL_NTS) *len = static_cast<SQLINTEGER>(sqlwcharlen(str));
  if (str == nullptr || *len <= 0) {
    *len = 0;
    return nullptr;
  }
  size_t room = static_cast<size_t>(*len) * cs->mbmaxlen;
  auto *out = static_cast<SQLCHAR *>(nv_malloc(room + 1, 0));
  if (out == nullptr) {
    *len = -1;
    return nullptr;
  }
  uint32_t errs = 0;
  bool cut;
  size_t last;
  size_t n = wide_to_charset(cs, out, room, str, static_cast<size_t>(*len), errs, &cut, &last);
  out[n] = 0;
  *len = static_cast<SQLINTEGER>(n);
  add_errors(errors, errs);
  return out;
}

SQLINTEGER sqlwchar_as_sqlchar_buf(const charset_info *cs, SQLCHAR *out, SQLINTEGER out_bytes,
                                   const SQLWCHAR *str, SQLINTEGER len, uint32_t *errors) {
  if (errors != nullptr) *errors = 0;
  if (str != nullptr && len == SQL_NTS) len = static_cast<SQLINTEGER>(sqlwcharlen(str));
  if (str == nullptr || len <= 0 || out == nullptr || out_bytes <= 0) return 0;
  size_t size = static_cast<size_t>(out_bytes);
  uint32_t errs = 0;
  bool cut;
  size_t last;
  size_t n = wide_to_charset(cs, out, size, str, static_cast<size_t>(len), errs, &cut, &last);
  add_errors(errors, errs);
  /* A text that filled the buffer, or stopped at a character that no
     longer fit, is cut: the result is the buffer size, which callers read
     as truncation.  The NUL follows the text, or takes the place of the
     last character when the buffer is full, so that no part of a
     multibyte character is left before it. */
  if (n == size) {
    out[last] = 0;
    return out_bytes;
  }
  out[n] = 0;
  return cut ? out_bytes : static_cast<SQLINTEGER>(n);
}

bool sqlwchar_well_formed(const SQLWCHAR *str, SQLINTEGER len) {
  if (str == nullptr) return true;
  const size_t units = len == SQL_NTS ? sqlwcharlen(str) : len < 0 ? 0 : static_cast<size_t>(len);
  for (size_t i = 0; i < units;) {
    UTF32 c;
    const int used = utf16toutf32(str + i, &c, units - i);
    if (used == 0) return false;
    i += static_cast<size_t>(used);
  }
  return true;
}

SQLCHAR *sqlwchar_as_utf8(const SQLWCHAR *str, SQLINTEGER *len, uint32_t *errors) {
  SQLINTEGER units = *len == SQL_NTS ? static_cast<SQLINTEGER>(sqlwcharlen(str)) : *len;
  if (str == nullptr || units <= 0) {
    *len = 0;
    return nullptr;
  }
  auto *out = static_cast<SQLCHAR *>(nv_malloc(static_cast<size_t>(units) * 4 + 1, 0));
  if (out == nullptr) {
    *len = -1;
    return nullptr;
  }
  SQLCHAR *pos = out;
  for (SQLINTEGER i = 0; i < units;) {
    UTF32 c;
    int used = utf16toutf32(str + i, &c, static_cast<size_t>(units - i));
    if (used == 0) { /* an unpaired surrogate */
      add_errors(errors, 1);
      break;
    }
    i += used;
    pos += utf32toutf8(c, pos);
  }
  *pos = 0;
  *len = static_cast<SQLINTEGER>(pos - out);
  return out;
}

SQLINTEGER utf8_as_sqlwchar(SQLWCHAR *out, SQLINTEGER capacity, const SQLCHAR *in,
                            SQLINTEGER in_len) {
  if (in_len == SQL_NTS) in_len = in ? static_cast<SQLINTEGER>(strlen(reinterpret_cast<const char *>(in))) : 0;
  SQLINTEGER written = 0;
  for (SQLINTEGER i = 0; in != nullptr && i < in_len;) {
    UTF32 c;
    int used = utf8toutf32(in + i, &c, static_cast<size_t>(in_len - i));
    if (used == 0) break;
    UTF16 units[2];
    int n = utf32toutf16(c, units);
    if (n == 0 || written + n > capacity) break;
    for (int k = 0; k < n; ++k) out[written++] = units[k];
    i += used;
  }
  out[written] = 0;
  return written;
}

size_t sqlwcharlen(const SQLWCHAR *str) {
  size_t n = 0;
  if (str != nullptr)
    while (str[n]) ++n;
  return n;
}

SQLWCHAR *sqlwchardup(const SQLWCHAR *str, SQLINTEGER n) {
  if (str == nullptr) return nullptr;
  size_t units = n == SQL_NTS ? sqlwcharlen(str) : static_cast<size_t>(n < 0 ? 0 : n);
  auto *out = static_cast<SQLWCHAR *>(nv_malloc((units + 1) * sizeof(SQLWCHAR), 0));
  if (out == nullptr) return nullptr;
  memcpy(out, str, units * sizeof(SQLWCHAR));
  out[units] = 0;
  return out;
}

const SQLWCHAR *sqlwcharchr(const SQLWCHAR *str, SQLWCHAR c) {
  if (str == nullptr || c == 0) return nullptr;
  for (; *str; ++str)
    if (*str == c) return str;
  return nullptr;
}

/* Keys are compared with this folding: every unit above 0x60 loses 0x20.
   ASCII letters therefore match in any case; a few punctuation pairs
   ("{" and "[" ...) match as a side effect that stored files may rely on,
   and non-ASCII units are never folded. */
static inline SQLWCHAR fold_key_unit(SQLWCHAR c) {
  return c > 0x60 ? static_cast<SQLWCHAR>(c - 0x20) : c;
}

int sqlwcharcasecmp(const SQLWCHAR *a, const SQLWCHAR *b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  for (; *a && *b; ++a, ++b)
    if (fold_key_unit(*a) != fold_key_unit(*b)) return 1;
  return *a == *b ? 0 : 1;
}

void sqlwcharncpy(SQLWCHAR *dest, const SQLWCHAR *src, size_t n) {
  if (dest == nullptr || src == nullptr || n == 0) return;
  size_t i = 0;
  for (; i + 1 < n && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

size_t sqlwcharncat2(SQLWCHAR *dest, const SQLWCHAR *src, size_t *room) {
  if (room == nullptr || *room == 0) return 0;
  SQLWCHAR *end = dest + sqlwcharlen(dest);
  size_t copied = 0;
  while (src[copied] && *room > 0) {
    end[copied] = src[copied];
    ++copied;
    --*room;
  }
  if (*room > 0)
    end[copied] = 0;
  else if (copied > 0)
    end[copied - 1] = 0; /* keep the text within the room */
  return copied;
}

uint64_t sqlwchartoul(const SQLWCHAR *str, const SQLWCHAR **end) {
  uint64_t value = 0;
  if (str != nullptr)
    for (; *str >= '0' && *str <= '9'; ++str) value = value * 10 + (*str - '0');
  if (end != nullptr) *end = str;
  return value;
}

void sqlwcharfromul(SQLWCHAR *buf, uint64_t value) {
  SQLWCHAR digits[21];
  size_t n = 0;
  for (; value != 0; value /= 10) digits[n++] = static_cast<SQLWCHAR>('0' + value % 10);
  for (size_t i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  buf[n] = 0;
}

char *nvodbc_strlwr(char *str, size_t len) {
  if (len == 0) len = strlen(str);
  for (size_t i = 0; i < len; ++i)
    str[i] = static_cast<char>(tolower(static_cast<unsigned char>(str[i])));
  return str;
}
