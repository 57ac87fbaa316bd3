/*
  ctype-eucjpms.cc - the eucjpms character set (eucJP-ms) and
  eucjpms_japanese_ci.

  The byte structure, conversions and collation of ujis (ctype-ujis.cc)
  over the maps of eucJP-ms: the NEC special characters in row 13, the
  IBM extensions at the end of the JIS X 0212 rows, and the code points
  Microsoft's code page 932 uses for the JIS symbols.
*/
#include "charsets/ctype-internal.h"

namespace {

const nv_eucjp_maps_jp eucjpms_maps = {
    nv_eucjpms::tab_jisx0201_uni, nv_eucjpms::tab_jisx0208_uni0, nv_eucjpms::tab_jisx0212_uni0,
    nv_eucjpms::from_uni_jisx0208, nv_eucjpms::from_uni_jisx0212};

}  // namespace

unsigned ismbchar_eucjpms(const charset_info *cs, const char *b, const char *e) {
  return ismbchar_ujis(cs, b, e);
}

unsigned mbcharlen_eucjpms(const charset_info *cs, unsigned c) { return mbcharlen_ujis(cs, c); }

size_t nv_well_formed_len_eucjpms(const charset_info *cs, const char *b, const char *e,
                                  size_t n, int *error) {
  return nv_well_formed_len_ujis(cs, b, e, n, error);
}

int nv_mb_wc_eucjpms(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return nv_mb_wc_eucjp_jp(eucjpms_maps, wc, s, e);
}

int nv_wc_mb_eucjpms(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return nv_wc_mb_eucjp_jp(eucjpms_maps, wc, s, e);
}

const charset_handler nv_charset_eucjpms_handler = {
    .init = nullptr, /* the maps are fixed */
    .ismbchar = ismbchar_eucjpms,
    .mbcharlen = mbcharlen_eucjpms,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_eucjpms,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_eucjp,
    .mb_wc = nv_mb_wc_eucjpms,
    .wc_mb = nv_wc_mb_eucjpms,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_eucjpms_ci_handler = {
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
