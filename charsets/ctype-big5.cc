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

#include "charsets/ctype-dbcs.h"
#include "charsets/ctype-internal.h"

// Fills the big5 traits struct with lead and trail byte ranges, range-list decoding and encoding
// over the extern tables, single-byte sort weights, a code-order comparison weight and a
// stroke-group sort key. It then instantiates the nv_dbcs templates with it and binds them into
// the charset and collation handlers, beside generic multibyte and 8bit functions. Each table's
// length is its range's last code minus first plus one, matching the from/to pairs in kDecode and
// kEncode.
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

using nv_dbcs::code_range;

// Searched in order by lookup; a code in neither range, such as 0xC800, decodes to 0, which mb_wc
// reports as -2.
constexpr code_range kDecode[] = {
    {0xA140, 0xC7FC, tab_big5_uni0},
    {0xC940, 0xF9DC, tab_big5_uni1},
};

// A code point outside all ten ranges encodes to 0, so wc_mb returns CS_ILLEGAL_SEQUENCE; 0x32A3
// is one such gap and gets its own case in encode.
constexpr code_range kEncode[] = {
    {0x00A2, 0x00F7, tab_uni_big50}, {0x02C7, 0x0451, tab_uni_big51},
    {0x2013, 0x22BF, tab_uni_big52}, {0x2460, 0x2642, tab_uni_big53},
    {0x3000, 0x3129, tab_uni_big54}, {0x338E, 0x33D5, tab_uni_big56},
    {0x4E00, 0x9483, tab_uni_big57}, {0x9577, 0x9FA4, tab_uni_big58},
    {0xFA0C, 0xFA0D, tab_uni_big59}, {0xFE30, 0xFFFD, tab_uni_big510},
};

/* Stroke-count groups: every big5 code from..to sorts under key. */
struct stroke_group {
  uint16_t from;
  uint16_t to;
  uint16_t key;
};

// Must stay sorted by from and non-overlapping, since stroke_key binary-searches it; the
// static_assert below enforces that at compile time.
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

// Checks each group starts after the previous one ends, which gives both order and disjointness in
// one pass.
constexpr bool strokes_sorted() {
  for (size_t i = 1; i < std::size(kStrokes); i++)
    if (kStrokes[i].from <= kStrokes[i - 1].to) return false;
  return true;
}
static_assert(strokes_sorted(), "stroke groups must be sorted and disjoint");

// upper_bound finds the first group whose from exceeds code, so g[-1] is the only group that can
// hold it. For example, 0xC945 stops at {0xC94D..}; g[-1] is {0xC945, 0xC94C, 0xA454}, so the key
// is 0xA454.
uint16_t stroke_key(unsigned code) {
  const stroke_group *g =
      std::upper_bound(std::begin(kStrokes), std::end(kStrokes), code,
                       [](unsigned c, const stroke_group &s) { return c < s.from; });
  // The bound must also be checked against to: 0xA262 lands after {0xA261, 0xA261} but is outside
  // it.
  if (g != std::begin(kStrokes) && code <= g[-1].to) return g[-1].key;
  // Every code outside the groups, and any code below 0xA259, shares this one key, so their sort
  // keys tie whatever their codes.
  return 0xA140;
}

struct big5 {
  // Matches the lead bytes of kDecode, 0xA1 through 0xF9.
  static constexpr bool is_lead(unsigned c) { return c >= 0xA1 && c <= 0xF9; }
  static constexpr bool is_trail(unsigned c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
  }
  static unsigned decode(unsigned code) { return nv_dbcs::lookup(kDecode, code); }
  static unsigned encode(unsigned wc) {
    // 0x32A3 falls between the 0x3000-0x3129 and 0x338E-0x33D5 ranges, so it is mapped directly
    // before the table lookup.
    return wc == 0x32A3 ? 0xA1C0 : nv_dbcs::lookup(kEncode, wc);
  }
  // What wc_mb returns when the code is known but only one output byte is left.
  static constexpr int kEncodeNoRoom = CS_NEED_MORE_INPUT;
  static const uint8_t *sort_order() { return sort_order_big5; }
  /* Comparisons order double-byte characters by code. */
  static int weight(unsigned lead, unsigned trail) { return static_cast<int>((lead << 8) | trail); }
  // Unlike weight, this groups codes, so strnxfrm keys can tie where strnncoll finds a difference.
  // For example, 0xC940 and 0xA442 both get key 0xA442.
  static unsigned xfrm_key(unsigned lead, unsigned trail) { return stroke_key((lead << 8) | trail); }
};

// Template instances bound as constants so their addresses can fill the handler fields below.
constexpr auto ismbchar_big5 = nv_dbcs::ismbchar<big5>;
constexpr auto mbcharlen_big5 = nv_dbcs::mbcharlen<big5>;
constexpr auto nv_well_formed_len_big5 = nv_dbcs::well_formed_len<big5>;
constexpr auto nv_mb_wc_big5 = nv_dbcs::mb_wc<big5>;
constexpr auto nv_wc_mb_big5 = nv_dbcs::wc_mb<big5>;
constexpr auto nv_strnncoll_big5 = nv_dbcs::strnncoll<big5>;
constexpr auto nv_strnncollsp_big5 = nv_dbcs::strnncollsp<big5>;
constexpr auto nv_strnxfrm_big5 = nv_dbcs::strnxfrm<big5>;
constexpr auto nv_like_range_big5 = nv_dbcs::like_range<big5>;

}  // namespace

// Character counting, positioning and case mapping use the generic multibyte functions, which rely
// on ismbchar and mbcharlen from the traits.
const charset_handler nv_charset_big5_handler = {
    .init = nullptr,
    .ismbchar = ismbchar_big5,
    .mbcharlen = mbcharlen_big5,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_big5,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_big5,
    .wc_mb = nv_wc_mb_big5,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

// strnxfrmlen, hash_sort and propagate are the simple ones shared with single-byte sets, while
// comparison, sort keys and LIKE ranges come from the big5 template instances.
const collation_handler nv_collation_big5_chinese_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_big5,
    .strnncollsp = nv_strnncollsp_big5,
    .strnxfrm = nv_strnxfrm_big5,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_big5,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
