/*
  strings - bounded byte-string copies and scans that return the end of
  what they wrote, so that callers can chain them without measuring
  again (is_prefix, strend, strcend, strfill, strmake, strnmov, strxmov,
  strxnmov).

  The bounded forms differ in one point callers rely on: strmake and
  strxnmov always terminate and may write n + 1 bytes, strnmov writes at
  most n bytes and leaves the destination unterminated when the source
  is longer.
*/
#include "runtime/nvsys.h"

int is_prefix(const char *s, const char *t) {
  while (*t) {
    if (*s++ != *t++) return 0;
  }
  return 1;
}

char *strend(const char *s) {
  while (*s) s++;
  return const_cast<char *>(s);
}

char *strcend(const char *s, char c) {
  while (*s != c && *s) s++;
  return const_cast<char *>(s);
}

char *strfill(char *s, size_t n, char fill) {
  while (n--) *s++ = fill;
  *s = '\0';
  return s;
}

char *strmake(char *dst, const char *src, size_t length) {
  while (length--) {
    if ((*dst++ = *src++) == '\0') return dst - 1;
  }
  *dst = '\0';
  return dst;
}

char *strnmov(char *dst, const char *src, size_t n) {
  while (n--) {
    if ((*dst++ = *src++) == '\0') return dst - 1;
  }
  return dst;
}

char *strxmov(char *dst, const char *src, ...) {
  va_list ap;
  va_start(ap, src);
  while (src) {
    while ((*dst = *src++) != '\0') dst++;
    src = va_arg(ap, const char *);
  }
  va_end(ap);
  *dst = '\0';
  return dst;
}

char *strxnmov(char *dst, size_t len, const char *src, ...) {
  char *const limit = dst + len;
  va_list ap;
  va_start(ap, src);
  for (; src; src = va_arg(ap, const char *)) {
    while (dst < limit && *src) *dst++ = *src++;
    if (dst == limit) break;
  }
  va_end(ap);
  *dst = '\0';
  return dst;
}
