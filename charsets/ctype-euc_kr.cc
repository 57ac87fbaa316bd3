/*
  ctype-euc_kr.cc - the euckr character set and euckr_korean_ci.

  KS X 1001 in EUC-KR, extended by the Unified Hangul Code so that every
  Hangul syllable converts.  The extension's codes (leads 81-C6 with trail
  bytes below 0xA1) decode and encode, but the byte structure counts only
  the EUC-KR leads A1-FE as double-byte, so text operations see an
  extension code as two single bytes.  The collation compares single bytes
  through the sort map and double-byte characters by their code: a trail
  byte can be an ASCII letter, and folding it as one would make two
  syllables (A1 41 and A1 61) equal, which neither the sort keys, LIKE nor
  the case-insensitive string comparison do.  euckr_bin is the generic
  multibyte binary collation.
*/
#include "charsets/ctype-dbcs.h"
#include "charsets/ctype-internal.h"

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

using nv_dbcs::code_range;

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

struct euckr {
  static constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
  static constexpr bool is_trail(unsigned c) {
    return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
  }
  static unsigned decode(unsigned code) { return nv_dbcs::lookup(kDecode, code); }
  static unsigned encode(unsigned wc) { return nv_dbcs::lookup(kEncode, wc); }
  static constexpr int kEncodeNoRoom = CS_NEED_MORE_INPUT2;
  static const uint8_t *sort_order() { return sort_order_euc_kr; }
  static int weight(unsigned lead, unsigned trail) { return static_cast<int>(lead << 8 | trail); }
};

constexpr auto ismbchar_euc_kr = nv_dbcs::ismbchar<euckr>;
constexpr auto mbcharlen_euc_kr = nv_dbcs::mbcharlen<euckr>;
constexpr auto nv_well_formed_len_euckr = nv_dbcs::well_formed_len<euckr>;
constexpr auto nv_mb_wc_euc_kr = nv_dbcs::mb_wc<euckr>;
constexpr auto nv_wc_mb_euc_kr = nv_dbcs::wc_mb<euckr>;
constexpr auto nv_strnncoll_euckr = nv_dbcs::strnncoll<euckr>;
constexpr auto nv_strnncollsp_euckr = nv_dbcs::strnncollsp<euckr>;

}  // namespace

const charset_handler nv_charset_euckr_handler = {
    .init = nullptr,
    .ismbchar = ismbchar_euc_kr,
    .mbcharlen = mbcharlen_euc_kr,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_euckr,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_euc_kr,
    .wc_mb = nv_wc_mb_euc_kr,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_euckr_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_euckr,
    .strnncollsp = nv_strnncollsp_euckr,
    .strnxfrm = nv_strnxfrm_mb,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
