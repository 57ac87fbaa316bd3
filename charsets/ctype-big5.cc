/*
  ctype-big5.cc - the big5 character set and big5_chinese_ci.

  Byte structure, conversion to and from Unicode through the generated
  tables of data/ea_ck_big5.cc, and the collation: comparisons order
  double-byte characters by code, while sort keys give every ideograph the
  key of its stroke-count group, so that the frequent and the less
  frequent ideographs of one stroke count sort together.  big5_bin is the
  generic multibyte binary collation.
*/
#include <algorithm>
#include <iterator>

#include "charsets/nv_ctype.h"

extern const uint16_t tab_big5_uni0[0xC7FC - 0xA140 + 1];
extern const uint16_t tab_big5_uni1[0xF9DC - 0xC940 + 1];
extern const uint16_t tab_uni_big50[0x00F7 - 0x00A2 + 1];
extern const uint16_t tab_uni_big51[0x0451 - 0x02C7 + 1];
extern const uint16_t tab_uni_big52[0x22BF - 0x2013 + 1];
extern const uint16_t tab_uni_big53[0x2642 - 0x2460 + 1];
extern const uint16_t tab_uni_big54[0x3129 - 0x3000 + 1];
extern const uint16_t tab_uni_big56[0x33D5 - 0x338E + 1];
extern const uint16_t tab_uni_big57[0x9483 - 0x4E00 + 1];
extern const uint16_t tab_uni_big58[0x9FA4 - 0x9577 + 1];
extern const uint16_t tab_uni_big59[0xFA0D - 0xFA0C + 1];
extern const uint16_t tab_uni_big510[0xFFFD - 0xFE30 + 1];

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
    {0xA140, 0xC7FC, tab_big5_uni0},
    {0xC940, 0xF9DC, tab_big5_uni1},
};

constexpr code_range kEncode[] = {
    {0x00A2, 0x00F7, tab_uni_big50}, {0x02C7, 0x0451, tab_uni_big51},
    {0x2013, 0x22BF, tab_uni_big52}, {0x2460, 0x2642, tab_uni_big53},
    {0x3000, 0x3129, tab_uni_big54}, {0x338E, 0x33D5, tab_uni_big56},
    {0x4E00, 0x9483, tab_uni_big57}, {0x9577, 0x9FA4, tab_uni_big58},
    {0xFA0C, 0xFA0D, tab_uni_big59}, {0xFE30, 0xFFFD, tab_uni_big510},
};

constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xF9; }
constexpr bool is_trail(unsigned c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE); }
constexpr bool is_code(unsigned c, unsigned d) { return is_lead(c) && is_trail(d); }

unsigned ismbchar_big5(const charset_info *, const char *p, const char *e) {
  return e - p > 1 && is_code(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1])) ? 2 : 0;
}

unsigned mbcharlen_big5(const charset_info *, unsigned c) { return is_lead(c & 0xFF) ? 2 : 1; }

size_t nv_well_formed_len_big5(const charset_info *, const char *b, const char *e, size_t n,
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

int nv_mb_wc_big5(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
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

int nv_wc_mb_big5(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    *s = static_cast<uint8_t>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  unsigned code = wc == 0x32A3 ? 0xA1C0 : lookup(kEncode, static_cast<unsigned>(wc));
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 2) return CS_NEED_MORE_INPUT;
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

int nv_strnncoll_big5_internal(const uint8_t **a_res, const uint8_t **b_res, size_t length) {
  const uint8_t *a = *a_res, *b = *b_res;
  while (length > 0) {
    if (length > 1 && is_code(a[0], a[1]) && is_code(b[0], b[1])) {
      int ca = (a[0] << 8) | a[1], cb = (b[0] << 8) | b[1];
      if (ca != cb) return ca - cb;
      a += 2;
      b += 2;
      length -= 2;
    } else {
      if (sort_order_big5[*a] != sort_order_big5[*b])
        return int{sort_order_big5[*a]} - int{sort_order_big5[*b]};
      a++;
      b++;
      length--;
    }
  }
  *a_res = a;
  *b_res = b;
  return 0;
}

int nv_strnncoll_big5(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl, bool b_is_prefix) {
  int res = nv_strnncoll_big5_internal(&a, &b, std::min(al, bl));
  if (res) return res;
  if (b_is_prefix && al > bl) al = bl;
  return length_difference(al, bl);
}

int nv_strnncollsp_big5(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl) {
  int res = nv_strnncoll_big5_internal(&a, &b, std::min(al, bl));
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

/* Stroke-count groups: every big5 code from..to sorts under key. */
struct stroke_group {
  uint16_t from;
  uint16_t to;
  uint16_t key;
};

constexpr stroke_group kStrokes[] = {
    {0xA259, 0xA259, 0xAB45}, {0xA25A, 0xA25A, 0xADBC}, {0xA25B, 0xA25C, 0xB0AE},
    {0xA25D, 0xA25D, 0xB6C3}, {0xA25E, 0xA25E, 0xBEA7}, {0xA25F, 0xA25F, 0xB6C3},
    {0xA260, 0xA260, 0xA8C3}, {0xA261, 0xA261, 0xBBF5}, {0xA440, 0xA441, 0xA440},
    {0xA442, 0xA453, 0xA442}, {0xA454, 0xA47E, 0xA454}, {0xA4A1, 0xA4FD, 0xA4A1},
    {0xA4FE, 0xA5DF, 0xA4FE}, {0xA5E0, 0xA6E9, 0xA5E0}, {0xA6EA, 0xA8C2, 0xA6EA},
    {0xA8C3, 0xAB44, 0xA8C3}, {0xAB45, 0xADBB, 0xAB45}, {0xADBC, 0xB0AD, 0xADBC},
    {0xB0AE, 0xB3C2, 0xB0AE}, {0xB3C3, 0xB6C2, 0xB3C3}, {0xB6C3, 0xB9AB, 0xB6C3},
    {0xB9AC, 0xBBF4, 0xB9AC}, {0xBBF5, 0xBEA6, 0xBBF5}, {0xBEA7, 0xC074, 0xBEA7},
    {0xC075, 0xC24E, 0xC075}, {0xC24F, 0xC35E, 0xC24F}, {0xC35F, 0xC454, 0xC35F},
    {0xC455, 0xC4D6, 0xC455}, {0xC4D7, 0xC56A, 0xC4D7}, {0xC56B, 0xC5C7, 0xC56B},
    {0xC5C8, 0xC5F0, 0xC5C8}, {0xC5F1, 0xC654, 0xC5F1}, {0xC655, 0xC664, 0xC655},
    {0xC665, 0xC66B, 0xC665}, {0xC66C, 0xC675, 0xC66C}, {0xC676, 0xC678, 0xC676},
    {0xC679, 0xC67C, 0xC679}, {0xC67D, 0xC67D, 0xC67D}, {0xC67E, 0xC67E, 0xC67E},
    {0xC6A1, 0xC6A1, 0xB6C3}, {0xC940, 0xC944, 0xA442}, {0xC945, 0xC94C, 0xA454},
    {0xC94D, 0xC962, 0xA4A1}, {0xC963, 0xC9AA, 0xA4FE}, {0xC9AB, 0xCA59, 0xA5E0},
    {0xCA5A, 0xCBB0, 0xA6EA}, {0xCBB1, 0xCDDC, 0xA8C3}, {0xCDDD, 0xD0C7, 0xAB45},
    {0xD0C8, 0xD44A, 0xADBC}, {0xD44B, 0xD850, 0xB0AE}, {0xD851, 0xDCB0, 0xB3C3},
    {0xDCB1, 0xE0EF, 0xB6C3}, {0xE0F0, 0xE4E5, 0xB9AC}, {0xE4E6, 0xE8F3, 0xBBF5},
    {0xE8F4, 0xECB8, 0xBEA7}, {0xECB9, 0xEFB6, 0xC075}, {0xEFB7, 0xF1EA, 0xC24F},
    {0xF1EB, 0xF3FC, 0xC35F}, {0xF3FD, 0xF5BF, 0xC455}, {0xF5C0, 0xF6D5, 0xC4D7},
    {0xF6D6, 0xF7CF, 0xC56B}, {0xF7D0, 0xF8A4, 0xC5C8}, {0xF8A5, 0xF8ED, 0xC5F1},
    {0xF8EE, 0xF96A, 0xC655}, {0xF96B, 0xF9A1, 0xC665}, {0xF9A2, 0xF9B9, 0xC66C},
    {0xF9BA, 0xF9C5, 0xC676}, {0xF9C6, 0xF9C6, 0xF9C6}, {0xF9C7, 0xF9CB, 0xC679},
    {0xF9CC, 0xF9CF, 0xC67D}, {0xF9D0, 0xF9D0, 0xF9D0}, {0xF9D1, 0xF9D1, 0xC67E},
    {0xF9D2, 0xF9D2, 0xF9C6}, {0xF9D3, 0xF9D3, 0xF9D3}, {0xF9D4, 0xF9D4, 0xF9D4},
    {0xF9D5, 0xF9D5, 0xF9D5}, {0xF9D6, 0xF9D6, 0xB6C3}, {0xF9D7, 0xF9D7, 0xBEA7},
    {0xF9D8, 0xF9D8, 0xB6C3}, {0xF9D9, 0xF9D9, 0xBEA7}, {0xF9DA, 0xF9DA, 0xAB45},
    {0xF9DB, 0xF9DB, 0xB3C3}, {0xF9DC, 0xF9DC, 0xB9AC},
};

constexpr bool strokes_sorted() {
  for (size_t i = 1; i < std::size(kStrokes); i++)
    if (kStrokes[i].from <= kStrokes[i - 1].to) return false;
  return true;
}
static_assert(strokes_sorted(), "stroke groups must be sorted and disjoint");

uint16_t stroke_key(unsigned code) {
  const stroke_group *g =
      std::upper_bound(std::begin(kStrokes), std::end(kStrokes), code,
                       [](unsigned c, const stroke_group &s) { return c < s.from; });
  if (g != std::begin(kStrokes) && code <= g[-1].to) return g[-1].key;
  return 0xA140;
}

size_t nv_strnxfrm_big5(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                        const uint8_t *src, size_t srclen, unsigned flags) {
  uint8_t *d0 = dst, *de = dst + room;
  const uint8_t *se = src + srclen;
  const uint8_t *map = cs->sort_order;
  for (; dst < de && src < se && nweights > 0; nweights--) {
    if (se - src > 1 && is_code(src[0], src[1])) {
      uint16_t key = stroke_key((unsigned{src[0]} << 8) | src[1]);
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

bool nv_like_range_big5(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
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

const charset_handler nv_charset_big5_handler = {
    nullptr, /* init */
    ismbchar_big5,
    mbcharlen_big5,
    nv_numchars_mb,
    nv_charpos_mb,
    nv_well_formed_len_big5,
    nv_lengthsp_8bit,
    nv_numcells_8bit,
    nv_mb_wc_big5,
    nv_wc_mb_big5,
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

const collation_handler nv_collation_big5_chinese_ci_handler = {
    nullptr, /* init */
    nv_strnncoll_big5,
    nv_strnncollsp_big5,
    nv_strnxfrm_big5,
    nv_strnxfrmlen_simple,
    nv_like_range_big5,
    nv_wildcmp_mb,
    nv_strcasecmp_mb,
    nv_instr_mb,
    nv_hash_sort_simple,
    nv_propagate_simple,
};
