/*
  unicode_transcode.cc - one-character converters between UTF-8, UTF-16
  and UTF-32.

  These sit under every string conversion of the configuration library and
  the driver.  They allocate nothing and keep no state.  The decoders are
  told how many units the caller still has and give up (result 0) instead
  of reading past them, so a sequence cut by the end of a length-bounded
  buffer is treated like a broken one.  The UTF-8 decoder takes what the
  character sets' utf8mb4 decoder takes, and nothing else.
*/
#include "dsconfig/dsconfig.h"

int utf8toutf32(const UTF8 *in, UTF32 *out, size_t avail) {
  if (avail == 0) return 0;
  const UTF8 lead = in[0];
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  /* Only the shortest form of a code point is a character: a longer
     spelling of "/" or NUL would pass every check made on the bytes and
     turn into that character here.  The leads that can start such a form,
     or a value above U+10FFFF, narrow the range of the second byte; a
     continuation byte, C0, C1 and F5 and above start nothing.  As in the
     character sets' decoder, the surrogates' three-byte forms are read. */
  int len;
  UTF32 c;
  UTF8 low = 0x80, high = 0xBF;
  if (lead < 0xC2) {
    return 0;
  } else if (lead < 0xE0) {
    len = 2;
    c = lead & 0x1F;
  } else if (lead < 0xF0) {
    len = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead < 0xF5) {
    len = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  /* A NUL is never a continuation byte, so a NUL-terminated input stops
     here without reading past its end. */
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= avail || in[i] < low || in[i] > high) return 0;
    c = (c << 6) | (in[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  *out = c;
  return len;
}

int utf32toutf8(UTF32 c, UTF8 *out) {
  if (c < 0x80) {
    out[0] = static_cast<UTF8>(c);
    return 1;
  }
  int len;
  if (c < 0x800) {
    len = 2;
    out[0] = static_cast<UTF8>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    len = 3;
    out[0] = static_cast<UTF8>(0xE0 | (c >> 12));
  } else if (c <= 0x10FFFF) {
    len = 4;
    out[0] = static_cast<UTF8>(0xF0 | (c >> 18));
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i)
    out[i] = static_cast<UTF8>(0x80 | ((c >> (6 * (len - 1 - i))) & 0x3F));
  return len;
}

int utf16toutf32(const UTF16 *in, UTF32 *out, size_t avail) {
  if (avail == 0) return 0;
  UTF32 high = in[0];
  if (high < 0xD800 || high > 0xDFFF) {
    *out = high;
    return 1;
  }
  /* A low surrogate without its high one is no character either. */
  if (high > 0xDBFF) return 0;
  if (avail < 2 || in[1] < 0xDC00 || in[1] > 0xDFFF) return 0;
  *out = 0x10000 + ((high - 0xD800) << 10) + (in[1] - 0xDC00u);
  return 2;
}

int utf32toutf16(UTF32 c, UTF16 *out) {
  if (c <= 0xFFFF) {
    out[0] = static_cast<UTF16>(c);
    return 1;
  }
  if (c > 0x10FFFF) return 0;
  c -= 0x10000;
  out[0] = static_cast<UTF16>(0xD800 + (c >> 10));
  out[1] = static_cast<UTF16>(0xDC00 + (c & 0x3FF));
  return 2;
}
