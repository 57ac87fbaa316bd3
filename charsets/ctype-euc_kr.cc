/*
  ctype-euc_kr.cc - the euckr character set and euckr_korean_ci.

  KS X 1001 in EUC-KR, extended by the Unified Hangul Code so that every
  Hangul syllable converts.  The extension's codes (leads 81-C6 with trail
  bytes below 0xA1) decode and encode, but the byte structure counts only
  the EUC-KR leads A1-FE as double-byte, so text operations see an
  extension code as two single bytes.  The collation compares bytes through
  the sort map; euckr_bin is the generic multibyte binary collation.
*/
#include "charsets/nv_ctype.h"

extern const uint16_t tab_ksc5601_uni0[0xC8FE - 0x8141 + 1];
extern const uint16_t tab_ksc5601_uni1[0xFDFE - 0xCAA1 + 1];
extern const uint16_t tab_uni_ksc56010[0x0167 - 0x00A1 + 1];
extern const uint16_t tab_uni_ksc56011[0x0451 - 0x02C7 + 1];
extern const uint16_t tab_uni_ksc56012[0x2312 - 0x2015 + 1];
extern const uint16_t tab_uni_ksc56013[0x266D - 0x2460 + 1];
extern const uint16_t tab_uni_ksc56014[0x327F - 0x3000 + 1];
extern const uint16_t tab_uni_ksc56015[0x33DD - 0x3380 + 1];
extern const uint16_t tab_uni_ksc56016[0x947F - 0x4E00 + 1];
extern const uint16_t tab_uni_ksc56017[0x9F9C - 0x9577 + 1];
extern const uint16_t tab_uni_ksc56018[0xD7A3 - 0xAC00 + 1];
extern const uint16_t tab_uni_ksc56019[0xFA0B - 0xF900 + 1];
extern const uint16_t tab_uni_ksc560110[0xFFE6 - 0xFF01 + 1];

namespace {

struct code_range {
  unsigned from;
  unsigned to;
  const uint16_t *tab;
};

/* The table value of key in the range that holds it; 0 outside all. */
template <size_t N>
unsigned lookup(const code_range (&ranges)[N], unsigned key) {
  for (const code_range &r : ranges)
    if (key >= r.from && key <= r.to) return r.tab[key - r.from];
  return 0;
}

constexpr code_range kDecode[] = {
    {0x8141, 0xC8FE, tab_ksc5601_uni0},
    {0xCAA1, 0xFDFE, tab_ksc5601_uni1},
};

constexpr code_range kEncode[] = {
    {0x00A1, 0x0167, tab_uni_ksc56010},  {0x02C7, 0x0451, tab_uni_ksc56011},
    {0x2015, 0x2312, tab_uni_ksc56012},  {0x2460, 0x266D, tab_uni_ksc56013},
    {0x3000, 0x327F, tab_uni_ksc56014},  {0x3380, 0x33DD, tab_uni_ksc56015},
    {0x4E00, 0x947F, tab_uni_ksc56016},  {0x9577, 0x9F9C, tab_uni_ksc56017},
    {0xAC00, 0xD7A3, tab_uni_ksc56018},  {0xF900, 0xFA0B, tab_uni_ksc56019},
    {0xFF01, 0xFFE6, tab_uni_ksc560110},
};

constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
constexpr bool is_trail(unsigned c) {
  return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
}
constexpr bool is_code(unsigned c, unsigned d) { return is_lead(c) && is_trail(d); }

unsigned ismbchar_euc_kr(const charset_info *, const char *p, const char *e) {
  return e - p > 1 && is_code(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1])) ? 2 : 0;
}

unsigned mbcharlen_euc_kr(const charset_info *, unsigned c) { return is_lead(c & 0xFF) ? 2 : 1; }

size_t nv_well_formed_len_euckr(const charset_info *, const char *b, const char *e, size_t n,
                                int *error) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(e);
  *error = 0;
  for (; n > 0 && p < end; n--) {
    if (*p < 0x80) {
      p++;
    } else if (end - p > 1 && is_code(p[0], p[1])) {
      p += 2;
    } else {
      *error = 1;
      break;
    }
  }
  return static_cast<size_t>(p - reinterpret_cast<const uint8_t *>(b));
}

int nv_mb_wc_euc_kr(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (s[0] < 0x80) {
    *wc = s[0];
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  /* An ASCII byte that cannot be a trail byte is never taken into a
     character: a quote or a backslash after a stray lead byte stays itself
     when the text is converted. */
  if (s[1] < 0x80 && !is_trail(s[1])) return CS_ILLEGAL_SEQUENCE;
  *wc = lookup(kDecode, (unsigned{s[0]} << 8) | s[1]);
  return *wc ? 2 : -2;
}

int nv_wc_mb_euc_kr(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    *s = static_cast<uint8_t>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  unsigned code = lookup(kEncode, static_cast<unsigned>(wc));
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  s[0] = static_cast<uint8_t>(code >> 8);
  s[1] = static_cast<uint8_t>(code);
  return 2;
}

}  // namespace

const charset_handler nv_charset_euckr_handler = {
    nullptr, /* init */
    ismbchar_euc_kr,
    mbcharlen_euc_kr,
    nv_numchars_mb,
    nv_charpos_mb,
    nv_well_formed_len_euckr,
    nv_lengthsp_8bit,
    nv_numcells_8bit,
    nv_mb_wc_euc_kr,
    nv_wc_mb_euc_kr,
    nv_mb_ctype_mb,
    nv_caseup_str_mb,
    nv_casedn_str_mb,
    nv_caseup_mb,
    nv_casedn_mb,
    nv_snprintf_8bit,
    nv_long10_to_str_8bit,
    nv_longlong10_to_str_8bit,
    nv_fill_8bit,
    nv_strntol_8bit,
    nv_strntoul_8bit,
    nv_strntoll_8bit,
    nv_strntoull_8bit,
    nv_strntod_8bit,
    nv_strtoll10_8bit,
    nv_strntoull10rnd_8bit,
    nv_scan_8bit,
};

const collation_handler nv_collation_euckr_ci_handler = {
    nullptr, /* init */
    nv_strnncoll_simple,
    nv_strnncollsp_simple,
    nv_strnxfrm_mb,
    nv_strnxfrmlen_simple,
    nv_like_range_mb,
    nv_wildcmp_mb,
    nv_strcasecmp_mb,
    nv_instr_mb,
    nv_hash_sort_simple,
    nv_propagate_simple,
};
