/*
  ctype-bin.cc - the binary collation.

  Bytes stand for themselves: decoding and encoding copy a byte, case
  mapping changes nothing, comparison is by unsigned byte with trailing
  spaces significant, and hashing folds in every byte.  The 8bit
  operations it shares with the single-byte sets are in ctype-simple.cc.
*/
#include <algorithm>
#include <cstring>

#include "charsets/ctype-internal.h"

size_t nv_lengthsp_binary(const charset_info *, const char *, size_t length) { return length; }

int nv_mb_wc_bin(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  *wc = s[0];
  return 1;
}

int nv_wc_mb_bin(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc > 0xFF) return CS_ILLEGAL_SEQUENCE;
  s[0] = static_cast<uint8_t>(wc);
  return 1;
}

namespace {

size_t nv_case_str_bin(const charset_info *, char *) { return 0; }

size_t nv_case_bin(const charset_info *, char *, size_t srclen, char *, size_t) {
  return srclen;
}

int nv_strnncoll_binary(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix) {
  size_t len = std::min(al, bl);
  int cmp = len ? memcmp(a, b, len) : 0;
  if (cmp) return cmp;
  if (b_is_prefix && al > bl) return 0;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

/* Trailing spaces count: "a" and "a " are different values. */
int nv_strnncollsp_binary(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl) {
  return nv_strnncoll_binary(cs, a, al, b, bl, false);
}

}  // namespace

void nv_hash_sort_bin(const charset_info *, const uint8_t *key, size_t length, uint64_t *nr1,
                      uint64_t *nr2) {
  uint64_t a = *nr1, b = *nr2;
  for (const uint8_t *end = key + length; key < end; key++) nv_hash_add(a, b, *key);
  *nr1 = a;
  *nr2 = b;
}

const charset_handler nv_charset_binary_handler = {
    .init = nullptr,
    .ismbchar = nullptr,
    .mbcharlen = nv_mbcharlen_8bit,
    .numchars = nv_numchars_8bit,
    .charpos = nv_charpos_8bit,
    .well_formed_len = nv_well_formed_len_8bit,
    .lengthsp = nv_lengthsp_binary,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_bin,
    .wc_mb = nv_wc_mb_bin,
    .ctype = nv_mb_ctype_8bit,
    .caseup_str = nv_case_str_bin,
    .casedn_str = nv_case_str_bin,
    .caseup = nv_case_bin,
    .casedn = nv_case_bin,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_binary_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_binary,
    .strnncollsp = nv_strnncollsp_binary,
    .strnxfrm = nv_strnxfrm_8bit_bin,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_simple,
    .wildcmp = nv_wildcmp_bin,
    .strcasecmp = nv_strcasecmp_bin,
    .instr = nv_instr_bin,
    .hash_sort = nv_hash_sort_bin,
    .propagate = nv_propagate_simple,
};
