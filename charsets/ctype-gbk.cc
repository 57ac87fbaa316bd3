/*
  ctype-gbk.cc - the gbk character set and gbk_chinese_ci.

  GBK as in code page 936 without the euro sign.  The collation orders
  double-byte characters by their place in the GBK order table and single
  bytes through the sort map; gbk_bin is the generic multibyte binary
  collation.
*/
#include <algorithm>

#include "charsets/nv_ctype.h"

extern const uint16_t tab_gbk_uni0[0xFE4F - 0x8140 + 1];
extern const uint16_t tab_uni_gbk0[0x0451 - 0x00A4 + 1];
extern const uint16_t tab_uni_gbk1[0x2312 - 0x2010 + 1];
extern const uint16_t tab_uni_gbk2[0x2642 - 0x2460 + 1];
extern const uint16_t tab_uni_gbk3[0x3129 - 0x3000 + 1];
extern const uint16_t tab_uni_gbk4[0x32A3 - 0x3220 + 1];
extern const uint16_t tab_uni_gbk5[0x33D5 - 0x338E + 1];
extern const uint16_t tab_uni_gbk6[0x9FA5 - 0x4E00 + 1];
extern const uint16_t tab_uni_gbk7[0xFA29 - 0xF92C + 1];
extern const uint16_t tab_uni_gbk8[0xFFE5 - 0xFE30 + 1];
extern const uint16_t gbk_order[23940];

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
    {0x8140, 0xFE4F, tab_gbk_uni0},
};

constexpr code_range kEncode[] = {
    {0x00A4, 0x0451, tab_uni_gbk0}, {0x2010, 0x2312, tab_uni_gbk1}, {0x2460, 0x2642, tab_uni_gbk2},
    {0x3000, 0x3129, tab_uni_gbk3}, {0x3220, 0x32A3, tab_uni_gbk4}, {0x338E, 0x33D5, tab_uni_gbk5},
    {0x4E00, 0x9FA5, tab_uni_gbk6}, {0xF92C, 0xFA29, tab_uni_gbk7}, {0xFE30, 0xFFE5, tab_uni_gbk8},
};

constexpr bool is_lead(unsigned c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool is_trail(unsigned c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
constexpr bool is_code(unsigned c, unsigned d) { return is_lead(c) && is_trail(d); }

/* Sort weight of a GBK code (lead and trail valid). */
int weight(unsigned lead, unsigned trail) {
  unsigned index = (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
  return static_cast<int>((0x8100 + gbk_order[index]) & 0xFFFF);
}

unsigned ismbchar_gbk(const charset_info *, const char *p, const char *e) {
  return e - p > 1 && is_code(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1])) ? 2 : 0;
}

unsigned mbcharlen_gbk(const charset_info *, unsigned c) { return is_lead(c & 0xFF) ? 2 : 1; }

size_t nv_well_formed_len_gbk(const charset_info *, const char *b, const char *e, size_t n,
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

int nv_mb_wc_gbk(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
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

int nv_wc_mb_gbk(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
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

/* ------------------------------------------------------------- collation */

/* a_len - b_len, kept within int. */
int length_difference(size_t al, size_t bl) {
  constexpr size_t kMax = 0x7FFFFFFF;
  return al >= bl ? static_cast<int>(std::min(al - bl, kMax))
                  : -static_cast<int>(std::min(bl - al, kMax));
}

int nv_strnncoll_gbk_internal(const uint8_t **a_res, const uint8_t **b_res, size_t length) {
  const uint8_t *a = *a_res, *b = *b_res;
  while (length > 0) {
    if (length > 1 && is_code(a[0], a[1]) && is_code(b[0], b[1])) {
      if (a[0] != b[0] || a[1] != b[1]) return weight(a[0], a[1]) - weight(b[0], b[1]);
      a += 2;
      b += 2;
      length -= 2;
    } else {
      if (sort_order_gbk[*a] != sort_order_gbk[*b])
        return int{sort_order_gbk[*a]} - int{sort_order_gbk[*b]};
      a++;
      b++;
      length--;
    }
  }
  *a_res = a;
  *b_res = b;
  return 0;
}

int nv_strnncoll_gbk(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
                     bool b_is_prefix) {
  int res = nv_strnncoll_gbk_internal(&a, &b, std::min(al, bl));
  if (res) return res;
  if (b_is_prefix && al > bl) al = bl;
  return length_difference(al, bl);
}

int nv_strnncollsp_gbk(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl) {
  int res = nv_strnncoll_gbk_internal(&a, &b, std::min(al, bl));
  if (res || al == bl) return res;
  int swap = 1;
  const uint8_t *rest = a, *end = a + (al - bl);
  if (al < bl) {
    swap = -1;
    rest = b;
    end = b + (bl - al);
  }
  for (; rest < end; rest++)
    if (*rest != ' ') return *rest < ' ' ? -swap : swap;
  return 0;
}

size_t nv_strnxfrm_gbk(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                       const uint8_t *src, size_t srclen, unsigned flags) {
  uint8_t *d0 = dst, *de = dst + room;
  const uint8_t *se = src + srclen;
  const uint8_t *map = cs->sort_order;
  for (; dst < de && src < se && nweights > 0; nweights--) {
    if (se - src > 1 && is_code(src[0], src[1])) {
      int key = weight(src[0], src[1]);
      *dst++ = static_cast<uint8_t>(key >> 8);
      if (dst < de) *dst++ = static_cast<uint8_t>(key);
      src += 2;
    } else {
      *dst++ = map ? map[*src] : *src;
      src++;
    }
  }
  return nv_strxfrm_pad_desc_and_reverse(cs, d0, dst, de, nweights, flags, 0);
}

bool nv_like_range_gbk(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                       char w_one, char w_many, size_t room, char *min_str, char *max_str,
                       size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *min_org = min_str, *min_end = min_str + room;
  /* Every step writes at most two bytes, so the budget keeps both keys
     within room. */
  size_t budget = room / cs->mbmaxlen;
  auto code_at = [end](const char *p) {
    return end - p > 1 && is_code(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]));
  };
  for (; ptr != end && min_str != min_end && budget > 0; ptr++, budget--) {
    if (code_at(ptr)) {
      *min_str++ = *max_str++ = *ptr++;
      *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;
      if (code_at(ptr)) *min_str++ = *max_str++ = *ptr++;
      if (min_str < min_end) *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == w_one) {
      *min_str++ = '\0';
      *max_str++ = '\xFF';
      continue;
    }
    if (*ptr == w_many) {
      *min_length = (nv_cs_state(cs) & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
      *max_length = room;
      while (min_str != min_end) {
        *min_str++ = '\0';
        *max_str++ = '\xFF';
      }
      return false;
    }
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  while (min_str != min_end) *min_str++ = *max_str++ = ' ';
  return false;
}

}  // namespace

const charset_handler nv_charset_gbk_handler = {
    nullptr, /* init */
    ismbchar_gbk,
    mbcharlen_gbk,
    nv_numchars_mb,
    nv_charpos_mb,
    nv_well_formed_len_gbk,
    nv_lengthsp_8bit,
    nv_numcells_8bit,
    nv_mb_wc_gbk,
    nv_wc_mb_gbk,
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

const collation_handler nv_collation_gbk_ci_handler = {
    nullptr, /* init */
    nv_strnncoll_gbk,
    nv_strnncollsp_gbk,
    nv_strnxfrm_gbk,
    nv_strnxfrmlen_simple,
    nv_like_range_gbk,
    nv_wildcmp_mb,
    nv_strcasecmp_mb,
    nv_instr_mb,
    nv_hash_sort_simple,
    nv_propagate_simple,
};
