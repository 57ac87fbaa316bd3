/*
  ctype-cp932.cc - the cp932 character set and cp932_japanese_ci.

  Microsoft's Shift_JIS: the byte structure, comparison walk and LIKE
  ranges of sjis (ctype-sjis.cc), with the maps of code page 932, which add
  the NEC and IBM extensions and the user-defined area, and write the
  backslash as a single byte.
*/
#include "charsets/ctype-internal.h"

unsigned ismbchar_cp932(const charset_info *cs, const char *b, const char *e) {
  return ismbchar_sjis(cs, b, e);
}

unsigned mbcharlen_cp932(const charset_info *cs, unsigned c) { return mbcharlen_sjis(cs, c); }

size_t nv_well_formed_len_cp932(const charset_info *cs, const char *b, const char *e, size_t n,
                                int *error) {
  return nv_well_formed_len_sjis(cs, b, e, n, error);
}

size_t nv_numcells_cp932(const charset_info *cs, const char *b, const char *e) {
  return nv_numcells_sjis(cs, b, e);
}

int nv_mb_wc_cp932(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  unsigned c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (c >= 0xA1 && c <= 0xDF) {
    *wc = 0xFF61 + c - 0xA1;
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  *wc = nv_jp_range_lookup(nv_cp932::to_uni, (c << 8) | s[1]);
  return *wc ? 2 : -2;
}

int nv_wc_mb_cp932(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    s[0] = static_cast<uint8_t>(wc);
    return 1;
  }
  unsigned code =
      wc <= 0xFFFF ? nv_jp_range_lookup(nv_cp932::from_uni, static_cast<unsigned>(wc)) : 0;
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (code < 0x100) {
    s[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  s[0] = static_cast<uint8_t>(code >> 8);
  s[1] = static_cast<uint8_t>(code);
  return 2;
}

int nv_strnncoll_cp932(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix) {
  return nv_strnncoll_sjis(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncollsp_cp932(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl) {
  return nv_strnncollsp_sjis(cs, a, al, b, bl);
}

bool nv_like_range_cp932(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length) {
  return nv_like_range_sjis(cs, ptr, ptr_length, escape, w_one, w_many, room, min_str, max_str,
                            min_length, max_length);
}

const charset_handler nv_charset_cp932_handler = {
    .init = nullptr, /* the maps are fixed */
    .ismbchar = ismbchar_cp932,
    .mbcharlen = mbcharlen_cp932,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_cp932,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_cp932,
    .mb_wc = nv_mb_wc_cp932,
    .wc_mb = nv_wc_mb_cp932,
    .ctype = nv_mb_ctype_mb,
    /* the multibyte forms: a trail byte can be a letter (83 41 is a
       katakana), and folding it would make another character */
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_cp932_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_cp932,
    .strnncollsp = nv_strnncollsp_cp932,
    .strnxfrm = nv_strnxfrm_mb,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_cp932,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb, /* likewise keeps trail bytes apart */
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
