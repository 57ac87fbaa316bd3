/*
  stringutil.cc - SQLWCHAR string routines and the UTF-16 <-> UTF-8 string
  conversions.

  Length, copy, append, search, the key comparison and number reading and
  writing on NUL-terminated UTF-16 text, as the configuration code and the
  driver use them.  Conversions through other character sets belong with
  the character-set library's descriptors and are not here.
*/
#include <cctype>
#include <cstring>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"

SQLCHAR *sqlwchar_as_utf8(const SQLWCHAR *str, SQLINTEGER *len) {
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
    if (used == 0) break; /* unpaired high surrogate */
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
