/*
  ctype-gbk.cc - the gbk character set and gbk_chinese_ci.

  GBK as in code page 936 without the euro sign.  The collation orders
  double-byte characters by their place in the GBK order table and single
  bytes through the sort map; gbk_bin is the generic multibyte binary
  collation.
*/
#include "charsets/ctype-dbcs.h"
#include "charsets/ctype-internal.h"

// Declares the GBK conversion and order tables and builds the gbk character-set and gbk_chinese_ci
// operation tables from nv_dbcs templates instantiated over the gbk traits struct. Codes decode
// through one range covering every lead and trail pair, and code points encode through nine
// ranges. Comparison, sort keys and LIKE ranges use the gbk templates, which draw on sort_order
// for single bytes and on weight for double-byte characters.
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
// One entry per valid lead-and-trail pair: 126 lead bytes times 190 trail bytes gives 23940.
extern const uint16_t gbk_order[23940];

namespace {

using nv_dbcs::code_range;

// The whole double-byte code is the key, with no bits cleared.
constexpr code_range kDecode[] = {
    {0x8140, 0xFE4F, tab_gbk_uni0},
};

constexpr code_range kEncode[] = {
    {0x00A4, 0x0451, tab_uni_gbk0}, {0x2010, 0x2312, tab_uni_gbk1}, {0x2460, 0x2642, tab_uni_gbk2},
    {0x3000, 0x3129, tab_uni_gbk3}, {0x3220, 0x32A3, tab_uni_gbk4}, {0x338E, 0x33D5, tab_uni_gbk5},
    {0x4E00, 0x9FA5, tab_uni_gbk6}, {0xF92C, 0xFA29, tab_uni_gbk7}, {0xFE30, 0xFFE5, tab_uni_gbk8},
};

struct gbk {
  static constexpr bool is_lead(unsigned c) { return c >= 0x81 && c <= 0xFE; }
  // Trails skip 0x7F, giving 63 low and 127 high values, 190 per lead.
  static constexpr bool is_trail(unsigned c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
  }
  static unsigned decode(unsigned code) { return nv_dbcs::lookup(kDecode, code); }
  static unsigned encode(unsigned wc) { return nv_dbcs::lookup(kEncode, wc); }
  static constexpr int kEncodeNoRoom = CS_NEED_MORE_INPUT2;
  static const uint8_t *sort_order() { return sort_order_gbk; }
  /* Sort weight of a GBK code (lead and trail valid). */
  static int weight(unsigned lead, unsigned trail) {
    // Subtracting 1 above 0x7F closes the gap left by 0x7F: lead 0x81 with trail 0x80 gives 0x40 -
    // 1 = 63, right after trail 0x7E at 62, and lead 0xFE with trail 0xFE gives 125 * 190 + 190 -
    // 1 = 23939, the last entry of gbk_order. An invalid pair would index outside the table.
    unsigned index = (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
    // The order value is offset by 0x8100 and the sum kept to 16 bits.
    return static_cast<int>((0x8100 + gbk_order[index]) & 0xFFFF);
  }
  // The sort-key value of a pair is the same number as its comparison weight.
  static unsigned xfrm_key(unsigned lead, unsigned trail) {
    return static_cast<unsigned>(weight(lead, trail));
  }
};

constexpr auto ismbchar_gbk = nv_dbcs::ismbchar<gbk>;
constexpr auto mbcharlen_gbk = nv_dbcs::mbcharlen<gbk>;
constexpr auto nv_well_formed_len_gbk = nv_dbcs::well_formed_len<gbk>;
constexpr auto nv_mb_wc_gbk = nv_dbcs::mb_wc<gbk>;
constexpr auto nv_wc_mb_gbk = nv_dbcs::wc_mb<gbk>;
// These four give the collation its order-table behaviour, and the remaining collation slots use
// the generic functions.
constexpr auto nv_strnncoll_gbk = nv_dbcs::strnncoll<gbk>;
constexpr auto nv_strnncollsp_gbk = nv_dbcs::strnncollsp<gbk>;
constexpr auto nv_strnxfrm_gbk = nv_dbcs::strnxfrm<gbk>;
constexpr auto nv_like_range_gbk = nv_dbcs::like_range<gbk>;

}  // namespace

const charset_handler nv_charset_gbk_handler = {
    .init = nullptr,
    .ismbchar = ismbchar_gbk,
    .mbcharlen = mbcharlen_gbk,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_gbk,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_gbk,
    .wc_mb = nv_wc_mb_gbk,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

// Wildcard matching, case-insensitive comparison, substring search and hashing do not consult
// gbk_order.
const collation_handler nv_collation_gbk_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_gbk,
    .strnncollsp = nv_strnncollsp_gbk,
    .strnxfrm = nv_strnxfrm_gbk,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_gbk,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
