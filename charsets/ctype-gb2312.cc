/*
  ctype-gb2312.cc - the gb2312 character set and gb2312_chinese_ci.

  GB2312 in EUC-CN.  The mapping tables hold the 7-bit (row, cell) codes;
  decoding looks them up with the high bits of both bytes cleared.  The
  collation compares bytes through the sort map; gb2312_bin is the
  generic multibyte binary collation.
*/
#include "charsets/ctype-dbcs.h"
#include "charsets/ctype-internal.h"

// Declares the GB2312 conversion tables, collects them into range lists and builds the gb2312
// character-set and collation operation tables from nv_dbcs templates instantiated over the gb2312
// traits. Decoding clears the high bit of both bytes, then looks the code up in kDecode. Encoding
// looks the code point up in kEncode and sets both high bits on the result. The collation takes
// only generic simple and multibyte functions.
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

using nv_dbcs::code_range;

// Each entry is {first code, last code, table}, and its table holds last - first + 1 values, as
// the extern bounds above declare; keys here are 7-bit codes, so 0xB0A1 is looked up as 0x3021,
// the first cell of the third range.
constexpr code_range kDecode[] = {
    {0x2121, 0x2658, tab_gb2312_uni0},
    {0x2721, 0x296F, tab_gb2312_uni1},
    {0x3021, 0x777E, tab_gb2312_uni2},
};

// Code-point ranges in ascending order; a code point outside all ten has no GB2312 form.
constexpr code_range kEncode[] = {
    {0x00A4, 0x01DC, tab_uni_gb23120}, {0x02C7, 0x0451, tab_uni_gb23121},
    {0x2015, 0x2312, tab_uni_gb23122}, {0x2460, 0x2642, tab_uni_gb23123},
    {0x3000, 0x3129, tab_uni_gb23124}, {0x3220, 0x3229, tab_uni_gb23125},
    {0x4E00, 0x9B54, tab_uni_gb23126}, {0x9C7C, 0x9CE2, tab_uni_gb23127},
    {0x9E1F, 0x9FA0, tab_uni_gb23128}, {0xFF01, 0xFFE5, tab_uni_gb23129},
};

struct gb2312 {
  // Both bytes of a character carry the high bit; lead rows stop at 0xF7 while trails reach 0xFE.
  static constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xF7; }
  static constexpr bool is_trail(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
  /* The tables are keyed and valued by the 7-bit (row, cell) codes. */
  static unsigned decode(unsigned code) { return nv_dbcs::lookup(kDecode, code & 0x7F7F); }
  // A zero from the lookup means no mapping and stays 0, so a real result is never confused with a
  // missing one; a found 0x3021 becomes 0xB0A1.
  static unsigned encode(unsigned wc) {
    unsigned code = nv_dbcs::lookup(kEncode, wc);
    return code ? code | 0x8080 : 0;
  }
  static constexpr int kEncodeNoRoom = CS_NEED_MORE_INPUT2;
};

// Each template is bound to the gb2312 traits and handed to the tables below.
constexpr auto ismbchar_gb2312 = nv_dbcs::ismbchar<gb2312>;
constexpr auto mbcharlen_gb2312 = nv_dbcs::mbcharlen<gb2312>;
constexpr auto nv_well_formed_len_gb2312 = nv_dbcs::well_formed_len<gb2312>;
constexpr auto nv_mb_wc_gb2312 = nv_dbcs::mb_wc<gb2312>;
constexpr auto nv_wc_mb_gb2312 = nv_dbcs::wc_mb<gb2312>;

}  // namespace

// Character counts, positions and case mapping use the generic multibyte functions, while
// trailing-space length, display cells and the number slots use the single-byte forms.
const charset_handler nv_charset_gb2312_handler = {
    .init = nullptr,
    .ismbchar = ismbchar_gb2312,
    .mbcharlen = mbcharlen_gb2312,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_gb2312,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_gb2312,
    .wc_mb = nv_wc_mb_gb2312,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_gb2312_ci_handler = {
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
