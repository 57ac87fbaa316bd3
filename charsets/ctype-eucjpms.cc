/*
  ctype-eucjpms.cc - the eucjpms character set (eucJP-ms) and
  eucjpms_japanese_ci.

  The byte structure, conversions and collation of ujis (ctype-ujis.cc)
  over the maps of eucJP-ms: the NEC special characters in row 13, the
  IBM extensions at the end of the JIS X 0212 rows, and the code points
  Microsoft's code page 932 uses for the JIS symbols.
*/
#include "charsets/nv_ctype.h"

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
    nullptr, /* init: the maps are fixed */
    ismbchar_eucjpms,
    mbcharlen_eucjpms,
    nv_numchars_mb,
    nv_charpos_mb,
    nv_well_formed_len_eucjpms,
    nv_lengthsp_8bit,
    nv_numcells_eucjp,
    nv_mb_wc_eucjpms,
    nv_wc_mb_eucjpms,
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

const collation_handler nv_collation_eucjpms_ci_handler = {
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
