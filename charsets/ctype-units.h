/*
  ctype-units.h - shared code of the 2- and 4-byte Unicode sets.

  ucs2 and utf32 are one big-endian unit per character (2 and 4 bytes),
  so their comparisons and case maps are the same walks over units of
  another width; they live here once, as templates over the width W.
  utf16 decodes surrogate pairs and walks its own way, but compares the
  rest of two texts and weighs code points as the other two do.

  Internal to the character-set units; not part of nv_ctype.h.
*/
#ifndef NV_CHARSETS_CTYPE_UNITS_H
#define NV_CHARSETS_CTYPE_UNITS_H

#include <cstddef>
#include <cstdint>

#include "charsets/ctype-internal.h"

namespace nv_units {

/* A length difference as a comparison result that keeps its sign. */
inline int clamp_diff(ptrdiff_t d) {
  if (d > INT32_MAX) return 1;
  if (d < -INT32_MAX) return -1;
  return static_cast<int>(d);
}

/* Where a string stops decoding, the rest of both compare as bytes: the
   first differing byte decides, then the length. */
inline int compare_rest(const uint8_t *s, const uint8_t *se, const uint8_t *t,
                        const uint8_t *te) {
  size_t sl = static_cast<size_t>(se - s), tl = static_cast<size_t>(te - t);
  for (size_t i = 0, n = sl < tl ? sl : tl; i < n; i++)
    if (s[i] != t[i]) return static_cast<int>(s[i]) - static_cast<int>(t[i]);
  return clamp_diff(static_cast<ptrdiff_t>(sl) - static_cast<ptrdiff_t>(tl));
}

/* Sort weight of a code point in the general collations: the sort column
   of its case page, the code point itself when the page (or the whole
   table) is missing, and U+FFFD beyond the case table's plane. */
inline nv_wc_t weight(const charset_info *cs, nv_wc_t wc) {
  if (wc > 0xFFFF) return 0xFFFD;
  const nv_unicase_char *page = cs->caseinfo ? cs->caseinfo[wc >> 8] : nullptr;
  return page ? page[wc & 0xFF].sort : wc;
}

/* The big-endian unit of W bytes at p. */
template <size_t W>
nv_wc_t unit(const uint8_t *p) {
  nv_wc_t v = 0;
  for (size_t i = 0; i < W; i++) v = v << 8 | p[i];
  return v;
}

template <size_t W>
void put_unit(uint8_t *p, nv_wc_t v) {
  for (size_t i = W; i-- > 0; v >>= 8) p[i] = static_cast<uint8_t>(v & 0xFF);
}

/* A length cut down to whole units. */
template <size_t W>
size_t whole_units(size_t length) {
  return length & ~(W - 1);
}

template <size_t W, bool Binary>
int strnncoll(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
              bool b_is_prefix) {
  const uint8_t *s = a, *const se = a + al, *t = b, *const te = b + bl;
  while (s < se && t < te) {
    /* A partial unit is the only thing these sets cannot decode.
       Comparing the rest as bytes keeps strings that differ after it
       apart. */
    if (static_cast<size_t>(se - s) < W || static_cast<size_t>(te - t) < W)
      return compare_rest(s, se, t, te);
    nv_wc_t ws = unit<W>(s), wt = unit<W>(t);
    if (!Binary) {
      ws = weight(cs, ws);
      wt = weight(cs, wt);
    }
    if (ws != wt) return ws > wt ? 1 : -1;
    s += W;
    t += W;
  }
  if (b_is_prefix && t == te) return 0;
  return clamp_diff((se - s) - (te - t));
}

template <size_t W, bool Binary>
int strnncollsp(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                size_t bl) {
  /* Only whole units take part; a partial last unit is never read. */
  al = whole_units<W>(al);
  bl = whole_units<W>(bl);
  const size_t n = al < bl ? al : bl;
  for (size_t i = 0; i < n; i += W) {
    nv_wc_t ws = unit<W>(a + i), wt = unit<W>(b + i);
    if (!Binary) {
      ws = weight(cs, ws);
      wt = weight(cs, wt);
    }
    if (ws != wt) return ws > wt ? 1 : -1;
  }
  /* The longer string's rest against spaces. */
  int longer = 1;
  const uint8_t *s = a + n, *e = a + al;
  if (bl > al) {
    longer = -1;
    s = b + n;
    e = b + bl;
  }
  for (; s < e; s += W) {
    const nv_wc_t wc = unit<W>(s);
    if (wc != 0x20) return wc < 0x20 ? -longer : longer;
  }
  return 0;
}

/* Case maps unit by unit in place of the length; a mapping that a unit
   cannot hold leaves the character as it is. */
template <size_t W, bool Upper>
size_t case_map(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  constexpr nv_wc_t kMax = W == 2 ? 0xFFFF : 0xFFFFFFFF;
  const size_t n = whole_units<W>(srclen < dstlen ? srclen : dstlen);
  const uint8_t *s = reinterpret_cast<const uint8_t *>(src);
  uint8_t *d = reinterpret_cast<uint8_t *>(dst);
  for (size_t i = 0; i < n; i += W) {
    nv_wc_t wc = unit<W>(s + i);
    const nv_unicase_char *page = wc <= 0xFFFF && cs->caseinfo ? cs->caseinfo[wc >> 8] : nullptr;
    if (page) {
      const nv_wc_t mapped = Upper ? page[wc & 0xFF].toupper : page[wc & 0xFF].tolower;
      if (mapped <= kMax) wc = mapped;
    }
    put_unit<W>(d + i, wc);
  }
  return srclen;
}

}  // namespace nv_units

#endif /* NV_CHARSETS_CTYPE_UNITS_H */
