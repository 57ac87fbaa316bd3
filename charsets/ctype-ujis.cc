/*
  ctype-ujis.cc - the ujis character set (EUC-JP) and ujis_japanese_ci.

  JIS X 0208 as two bytes A1-FE, the half-width katakana of JIS X 0201 as
  8E and one byte, JIS X 0212 as 8F and two bytes; the rows above the
  standards' own (first or second byte F5-FE) carry the user-defined area
  U+E000-U+E757 by arithmetic.  No trail byte is below 0xA1, so escaping
  with a backslash is safe.  The byte structure and the conversions are
  shared with eucjpms, which only has other maps.  The collation compares
  bytewise through the sort order (ctype-simple.cc).
*/
#include <algorithm>
#include <cstddef>

#include "charsets/ctype-internal.h"

namespace {

constexpr bool is_euc(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
constexpr bool is_kana(unsigned c) { return c >= 0xA1 && c <= 0xDF; }
constexpr unsigned kUserRows = 0xF5;   /* first row of the user-defined area */
constexpr unsigned kPerRow = 94;
constexpr unsigned kUser1 = 0xE000;    /* two-byte user-defined characters */
constexpr unsigned kUser3 = 0xE3AC;    /* the three-byte ones */
constexpr unsigned kUserEnd = 0xE757;

const nv_eucjp_maps_jp ujis_maps = {nv_ujis::tab_jisx0201_uni, nv_ujis::tab_jisx0208_uni0,
                                    nv_ujis::tab_jisx0212_uni0, nv_ujis::from_uni_jisx0208,
                                    nv_ujis::from_uni_jisx0212};

}  // namespace

int nv_mb_wc_eucjp_jp(const nv_eucjp_maps_jp &maps, nv_wc_t *wc, const uint8_t *s,
                      const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  unsigned c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (is_euc(c)) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    unsigned c2 = s[1];
    if (!is_euc(c2)) return CS_ILLEGAL_SEQUENCE;
    if (c >= kUserRows) {
      *wc = kUser1 + (c - kUserRows) * kPerRow + (c2 - 0xA1);
      return 2;
    }
    *wc = maps.jisx0208[(c - 0xA1) * kPerRow + (c2 - 0xA1)];
    return *wc ? 2 : -2;
  }
  if (c == 0x8E) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    if (!is_kana(s[1])) return CS_ILLEGAL_SEQUENCE;
    *wc = maps.jisx0201[s[1]];
    return *wc ? 2 : -2;
  }
  if (c == 0x8F) {
    if (e - s >= 2 && !is_euc(s[1])) return CS_ILLEGAL_SEQUENCE;
    if (e - s < 3) return CS_NEED_MORE_INPUT3;
    unsigned c2 = s[1], c3 = s[2];
    if (!is_euc(c3)) return CS_ILLEGAL_SEQUENCE;
    if (c2 >= kUserRows) {
      *wc = kUser3 + (c2 - kUserRows) * kPerRow + (c3 - 0xA1);
      return 3;
    }
    *wc = maps.jisx0212[(c2 - 0xA1) * kPerRow + (c3 - 0xA1)];
    return *wc ? 3 : -3;
  }
  return CS_ILLEGAL_SEQUENCE;
}

int nv_wc_mb_eucjp_jp(const nv_eucjp_maps_jp &maps, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    s[0] = static_cast<uint8_t>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  unsigned cp = static_cast<unsigned>(wc);
  if (unsigned code = nv_jp_range_lookup(maps.from_jisx0208, cp)) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    s[0] = static_cast<uint8_t>(code >> 8);
    s[1] = static_cast<uint8_t>(code);
    return 2;
  }
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    s[0] = 0x8E;
    s[1] = static_cast<uint8_t>(cp - 0xFF61 + 0xA1);
    return 2;
  }
  if (cp >= kUser1 && cp < kUser3) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    s[0] = static_cast<uint8_t>((cp - kUser1) / kPerRow + kUserRows);
    s[1] = static_cast<uint8_t>((cp - kUser1) % kPerRow + 0xA1);
    return 2;
  }
  unsigned code = 0;
  if (cp >= kUser3 && cp <= kUserEnd)
    code = (((cp - kUser3) / kPerRow + kUserRows) << 8) | ((cp - kUser3) % kPerRow + 0xA1);
  else
    code = nv_jp_range_lookup(maps.from_jisx0212, cp);
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 3) return CS_NEED_MORE_INPUT3;
  s[0] = 0x8F;
  s[1] = static_cast<uint8_t>(code >> 8);
  s[2] = static_cast<uint8_t>(code);
  return 3;
}

unsigned ismbchar_ujis(const charset_info *, const char *b, const char *e) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b);
  ptrdiff_t left = e - b;
  if (left < 2 || p[0] < 0x80) return 0;
  if (is_euc(p[0])) return is_euc(p[1]) ? 2 : 0;
  if (p[0] == 0x8E) return is_kana(p[1]) ? 2 : 0;
  if (p[0] == 0x8F) return left >= 3 && is_euc(p[1]) && is_euc(p[2]) ? 3 : 0;
  return 0;
}

unsigned mbcharlen_ujis(const charset_info *, unsigned c) {
  c &= 0xFF;
  if (is_euc(c) || c == 0x8E) return 2;
  return c == 0x8F ? 3 : 1;
}

/* A character cut off by the end of the text counts as an error, so that
   a caller checking the flag never takes a truncated text for a whole
   one. */
size_t nv_well_formed_len_ujis(const charset_info *, const char *b, const char *e, size_t n,
                               int *error) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(e);
  *error = 0;
  for (; n > 0 && p < end; n--) {
    unsigned c = *p;
    size_t len = 0;
    if (c < 0x80)
      len = 1;
    else if (c == 0x8E)
      len = end - p >= 2 && p[1] >= 0xA0 && p[1] <= 0xDF ? 2 : 0;
    else if (c == 0x8F)
      len = end - p >= 3 && is_euc(p[1]) && is_euc(p[2]) ? 3 : 0;
    else if (is_euc(c))
      len = end - p >= 2 && is_euc(p[1]) ? 2 : 0;
    if (len == 0) {
      *error = 1;
      break;
    }
    p += len;
  }
  return static_cast<size_t>(p - reinterpret_cast<const uint8_t *>(b));
}

size_t nv_numcells_eucjp(const charset_info *, const char *b, const char *e) {
  size_t cells = 0;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(b),
                     *end = reinterpret_cast<const uint8_t *>(e);
       p < end;) {
    ptrdiff_t len = 1;
    if (*p == 0x8E) {
      cells++;
      len = 2;
    } else if (*p == 0x8F) {
      cells += 2;
      len = 3;
    } else if (*p >= 0x80) {
      cells += 2;
      len = 2;
    } else {
      cells++;
    }
    p += std::min(len, end - p);
  }
  return cells;
}

int nv_mb_wc_euc_jp(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return nv_mb_wc_eucjp_jp(ujis_maps, wc, s, e);
}

int nv_wc_mb_euc_jp(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return nv_wc_mb_eucjp_jp(ujis_maps, wc, s, e);
}

const charset_handler nv_charset_ujis_handler = {
    .init = nullptr, /* the maps are fixed */
    .ismbchar = ismbchar_ujis,
    .mbcharlen = mbcharlen_ujis,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_ujis,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_eucjp,
    .mb_wc = nv_mb_wc_euc_jp,
    .wc_mb = nv_wc_mb_euc_jp,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_ujis_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_simple,
    .strnncollsp = nv_strnncollsp_simple,
    .strnxfrm = nv_strnxfrm_mb,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
