/*
  ctype-gb2312.cc - the gb2312 character set and gb2312_chinese_ci.

  GB2312 in EUC-CN.  The mapping tables hold the 7-bit (row, cell) codes;
  decoding looks them up with the high bits of both bytes cleared.  The
  collation compares bytes through the sort map; gb2312_bin is the
  generic multibyte binary collation.
*/
#include "charsets/nv_ctype.h"

extern const uint16_t tab_gb2312_uni0[0x2658 - 0x2121 + 1];
extern const uint16_t tab_gb2312_uni1[0x296F - 0x2721 + 1];
extern const uint16_t tab_gb2312_uni2[0x777E - 0x3021 + 1];
extern const uint16_t tab_uni_gb23120[0x01DC - 0x00A4 + 1];
extern const uint16_t tab_uni_gb23121[0x0451 - 0x02C7 + 1];
extern const uint16_t tab_uni_gb23122[0x2312 - 0x2015 + 1];
extern const uint16_t tab_uni_gb23123[0x2642 - 0x2460 + 1];
extern const uint16_t tab_uni_gb23124[0x3129 - 0x3000 + 1];
extern const uint16_t tab_uni_gb23125[0x3229 - 0x3220 + 1];
extern const uint16_t tab_uni_gb23126[0x9B54 - 0x4E00 + 1];
extern const uint16_t tab_uni_gb23127[0x9CE2 - 0x9C7C + 1];
extern const uint16_t tab_uni_gb23128[0x9FA0 - 0x9E1F + 1];
extern const uint16_t tab_uni_gb23129[0xFFE5 - 0xFF01 + 1];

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
    {0x2121, 0x2658, tab_gb2312_uni0},
    {0x2721, 0x296F, tab_gb2312_uni1},
    {0x3021, 0x777E, tab_gb2312_uni2},
};

constexpr code_range kEncode[] = {
    {0x00A4, 0x01DC, tab_uni_gb23120}, {0x02C7, 0x0451, tab_uni_gb23121},
    {0x2015, 0x2312, tab_uni_gb23122}, {0x2460, 0x2642, tab_uni_gb23123},
    {0x3000, 0x3129, tab_uni_gb23124}, {0x3220, 0x3229, tab_uni_gb23125},
    {0x4E00, 0x9B54, tab_uni_gb23126}, {0x9C7C, 0x9CE2, tab_uni_gb23127},
    {0x9E1F, 0x9FA0, tab_uni_gb23128}, {0xFF01, 0xFFE5, tab_uni_gb23129},
};

constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xF7; }
constexpr bool is_trail(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
constexpr bool is_code(unsigned c, unsigned d) { return is_lead(c) && is_trail(d); }

unsigned ismbchar_gb2312(const charset_info *, const char *p, const char *e) {
  return e - p > 1 && is_code(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1])) ? 2 : 0;
}

unsigned mbcharlen_gb2312(const charset_info *, unsigned c) { return is_lead(c & 0xFF) ? 2 : 1; }

size_t nv_well_formed_len_gb2312(const charset_info *, const char *b, const char *e, size_t n,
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

int nv_mb_wc_gb2312(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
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
  *wc = lookup(kDecode, ((unsigned{s[0]} << 8) | s[1]) & 0x7F7F);
  return *wc ? 2 : -2;
}

int nv_wc_mb_gb2312(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    *s = static_cast<uint8_t>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  unsigned code = lookup(kEncode, static_cast<unsigned>(wc));
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  code |= 0x8080;
  s[0] = static_cast<uint8_t>(code >> 8);
  s[1] = static_cast<uint8_t>(code);
  return 2;
}

}  // namespace

const charset_handler nv_charset_gb2312_handler = {
    nullptr, /* init */
    ismbchar_gb2312,
    mbcharlen_gb2312,
    nv_numchars_mb,
    nv_charpos_mb,
    nv_well_formed_len_gb2312,
    nv_lengthsp_8bit,
    nv_numcells_8bit,
    nv_mb_wc_gb2312,
    nv_wc_mb_gb2312,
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

const collation_handler nv_collation_gb2312_ci_handler = {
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
