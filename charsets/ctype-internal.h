/*
  ctype-internal.h - what the character-set units share among themselves.

  The operations of every family (single-byte, Unicode, multibyte, East
  Asian, gb18030, Czech and Thai, numbers), their operation tables and byte
  tables, the descriptors that only the library names, and the registry's
  own helpers.  Other subsystems reach all of this through the descriptors
  and lookups of nv_ctype.h; only the units of this directory, the
  generated tables under data/ and the character-set tests include this
  header.
*/
#ifndef NV_CHARSETS_CTYPE_INTERNAL_H
#define NV_CHARSETS_CTYPE_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "charsets/nv_ctype.h"

/* A case table: 256 page pointers for U+0000-U+FFFF; a null page maps
   its code points to themselves. */
typedef const nv_unicase_char *const nv_unicase_pages[256];
extern nv_unicase_pages nv_unicase_default;
extern nv_unicase_pages nv_unicase_turkish;

/* The initialiser of a 256-byte table whose entry for byte b is f(b),
   for tables built at compile time from a rule (constexpr f). */
#define NV_BYTE_ROW16(f, b)                                                       \
  f(b + 0), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), f(b + 7),      \
      f(b + 8), f(b + 9), f(b + 10), f(b + 11), f(b + 12), f(b + 13), f(b + 14),       \
      f(b + 15)
#define NV_BYTE_TABLE256(f)                                                       \
  NV_BYTE_ROW16(f, 0x00), NV_BYTE_ROW16(f, 0x10), NV_BYTE_ROW16(f, 0x20),              \
      NV_BYTE_ROW16(f, 0x30), NV_BYTE_ROW16(f, 0x40), NV_BYTE_ROW16(f, 0x50),          \
      NV_BYTE_ROW16(f, 0x60), NV_BYTE_ROW16(f, 0x70), NV_BYTE_ROW16(f, 0x80),          \
      NV_BYTE_ROW16(f, 0x90), NV_BYTE_ROW16(f, 0xA0), NV_BYTE_ROW16(f, 0xB0),          \
      NV_BYTE_ROW16(f, 0xC0), NV_BYTE_ROW16(f, 0xD0), NV_BYTE_ROW16(f, 0xE0),          \
      NV_BYTE_ROW16(f, 0xF0)

/* The hash step that every hash_sort folds a byte in with. */
inline void nv_hash_add(uint64_t &nr1, uint64_t &nr2, uint8_t b) {
  nr1 ^= (((nr1 & 63) + nr2) * b) + (nr1 << 8);
  nr2 += 3;
}

/* Operation tables of the single-byte and binary families.  Every family
   declares its tables in a header of this directory: the descriptor
   generator (tools/gen_charsets.py) reads the handler declarations of
   every header beside the units and refuses a descriptor whose tables
   none declares. */
extern const charset_handler nv_charset_binary_handler;
extern const charset_handler nv_charset_latin1_handler;
extern const charset_handler nv_charset_8bit_handler;
extern const collation_handler nv_collation_binary_handler;
extern const collation_handler nv_collation_8bit_bin_handler;
extern const collation_handler nv_collation_8bit_simple_ci_handler;
extern const collation_handler nv_collation_german2_ci_handler;

/* Built-in descriptors that only the library uses by name. */
extern charset_info nv_charset_latin1_bin;         /* 47 */
extern charset_info nv_charset_latin1_german2_ci;  /* 31 */

/* The 137 named built-in descriptors in registration order, null-ended. */
extern charset_info *const nv_compiled_named[];
/* The table-driven single-byte collations; a descriptor without a name
   ends the array. */
extern charset_info compiled_charsets[];

/* Builds the lexer maps of a descriptor that has a ctype table; true when
   memory ran out. */
bool init_state_maps(charset_info *cs);
/* The registry's permanent allocator (one-time memory, 16-byte aligned);
   callers hold the registry lock. */
void *nv_charset_once_alloc(size_t size);

/* Sort-key helpers shared by every family. */
size_t nv_strxfrm_pad_desc_and_reverse(const charset_info *cs, uint8_t *str, uint8_t *frm_end,
                                       uint8_t *str_end, unsigned nweights, unsigned flags,
                                       unsigned level);
void nv_strxfrm_desc_and_reverse(uint8_t *str, uint8_t *str_end, unsigned flags,
                                 unsigned level);
unsigned nv_strxfrm_flag_normalize(unsigned flags, unsigned max_level);

/* End of the text without its trailing 0x20 bytes. */
const uint8_t *nv_skip_trailing_space(const uint8_t *ptr, size_t len);

/* Single-byte and binary operations, for the tables of other families and
   for description-file collations. */
bool nv_cset_init_8bit(charset_info *cs, nv_charset_alloc alloc);
unsigned nv_mbcharlen_8bit(const charset_info *cs, unsigned c);
size_t nv_numchars_8bit(const charset_info *cs, const char *b, const char *e);
size_t nv_numcells_8bit(const charset_info *cs, const char *b, const char *e);
size_t nv_charpos_8bit(const charset_info *cs, const char *b, const char *e, size_t n);
size_t nv_well_formed_len_8bit(const charset_info *cs, const char *b, const char *e,
                               size_t n, int *error);
size_t nv_lengthsp_8bit(const charset_info *cs, const char *text, size_t length);
size_t nv_lengthsp_binary(const charset_info *cs, const char *text, size_t length);
int nv_mb_wc_8bit(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_8bit(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_wc_latin1(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_latin1(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
/* The conversions of a single-byte set by its maps: to_uni gives each
   byte's code point (0 for none, which is -1 for any byte but 0); pages
   give the byte of each code point up to U+FFFF by its high byte (a null
   page, or byte 0 for a code point other than 0, is none). */
inline int nv_mb_wc_by_map(const uint16_t *to_uni, nv_wc_t *wc, const uint8_t *s,
                           const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  *wc = to_uni[*s];
  return (!*wc && *s) ? -1 : 1;
}
inline int nv_wc_mb_by_pages(const uint8_t *const *pages, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  const uint8_t *page = pages[wc >> 8];
  const uint8_t b = page ? page[wc & 0xFF] : 0;
  if (!b && wc) return CS_ILLEGAL_SEQUENCE;
  *s = b;
  return 1;
}
int nv_mb_wc_bin(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_bin(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_ctype_8bit(const charset_info *cs, int *ctype, const uint8_t *s, const uint8_t *e);
size_t nv_caseup_8bit(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t nv_casedn_8bit(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t nv_caseup_str_8bit(const charset_info *cs, char *str);
size_t nv_casedn_str_8bit(const charset_info *cs, char *str);
void nv_fill_8bit(const charset_info *cs, char *to, size_t length, int fill);
size_t nv_scan_8bit(const charset_info *cs, const char *b, const char *e, int kind);

bool nv_coll_init_simple(charset_info *cs, nv_charset_alloc alloc);
bool nv_coll_init_8bit_bin(charset_info *cs, nv_charset_alloc alloc);
int nv_strnncoll_simple(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix);
int nv_strnncollsp_simple(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl);
int nv_strnncoll_8bit_bin(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl, bool b_is_prefix);
int nv_strnncollsp_8bit_bin(const charset_info *cs, const uint8_t *a, size_t al,
                            const uint8_t *b, size_t bl);
size_t nv_strnxfrm_simple(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                          const uint8_t *src, size_t srclen, unsigned flags);
size_t nv_strnxfrm_8bit_bin(const charset_info *cs, uint8_t *dst, size_t room,
                            unsigned nweights, const uint8_t *src, size_t srclen,
                            unsigned flags);
size_t nv_strnxfrmlen_simple(const charset_info *cs, size_t length);
bool nv_like_range_simple(const charset_info *cs, const char *ptr, size_t ptr_length,
                          char escape, char w_one, char w_many, size_t room, char *min_str,
                          char *max_str, size_t *min_length, size_t *max_length);
int nv_wildcmp_8bit(const charset_info *cs, const char *str, const char *str_end,
                    const char *wild, const char *wild_end, int escape, int w_one, int w_many);
int nv_wildcmp_bin(const charset_info *cs, const char *str, const char *str_end,
                   const char *wild, const char *wild_end, int escape, int w_one, int w_many);
int nv_strcasecmp_8bit(const charset_info *cs, const char *a, const char *b);
int nv_strcasecmp_bin(const charset_info *cs, const char *a, const char *b);
unsigned nv_instr_simple(const charset_info *cs, const char *b, size_t b_length, const char *s,
                         size_t s_length, nv_match *match, unsigned nmatch);
unsigned nv_instr_bin(const charset_info *cs, const char *b, size_t b_length, const char *s,
                      size_t s_length, nv_match *match, unsigned nmatch);
void nv_hash_sort_simple(const charset_info *cs, const uint8_t *key, size_t length,
                         uint64_t *nr1, uint64_t *nr2);
void nv_hash_sort_8bit_bin(const charset_info *cs, const uint8_t *key, size_t length,
                           uint64_t *nr1, uint64_t *nr2);
void nv_hash_sort_bin(const charset_info *cs, const uint8_t *key, size_t length,
                      uint64_t *nr1, uint64_t *nr2);
bool nv_propagate_simple(const charset_info *cs, const uint8_t *text, size_t length);
bool nv_propagate_complex(const charset_info *cs, const uint8_t *text, size_t length);

/* ------------------------------------------------------------------------
   Unicode sets (utf8, utf8mb4, filename)
   ------------------------------------------------------------------------ */

/* Byte tables of the utf8, utf8mb4 and filename descriptors: ASCII as in
   latin1, bytes 0x80-0xFE letters, 0xFF nothing; case maps change ASCII
   letters only (to_upper is also the general collations' sort order). */
extern const uint8_t ctype_utf8[257];
extern const uint8_t to_lower_utf8[256];
extern const uint8_t to_upper_utf8[256];

/* Character classes of U+0000-U+FFFF: per page one class, or 256. */
struct nv_uni_ctype_page {
  uint8_t pctype;
  const uint8_t *ctype;
};
extern const nv_uni_ctype_page nv_uni_ctype[256];

/* Code tables of the filename set: escape codes 1-5993 of the code points
   of five ranges (0 = none) and the code points of the codes. */
constexpr unsigned NV_FILENAME_CODES = 5994;
extern const uint8_t filename_safe_char[128];
extern const uint16_t filename_uni2code_00C0[0x0600 - 0x00C0];
extern const uint16_t filename_uni2code_1E00[0x2000 - 0x1E00];
extern const uint16_t filename_uni2code_2160[0x2180 - 0x2160];
extern const uint16_t filename_uni2code_24B0[0x24F0 - 0x24B0];
extern const uint16_t filename_uni2code_FF20[0xFF60 - 0xFF20];
extern const uint16_t filename_touni[NV_FILENAME_CODES];

extern const charset_handler nv_charset_utf8mb3_handler;
extern const charset_handler nv_charset_utf8mb4_handler;
extern const charset_handler nv_charset_filename_handler;
extern const collation_handler nv_collation_utf8mb3_general_ci_handler;
extern const collation_handler nv_collation_utf8mb3_bin_handler;
extern const collation_handler nv_collation_utf8mb4_general_ci_handler;
extern const collation_handler nv_collation_utf8mb4_bin_handler;
extern const collation_handler nv_collation_filename_handler;

unsigned nv_ismbchar_utf8mb3(const charset_info *cs, const char *b, const char *e);
unsigned nv_ismbchar_utf8mb4(const charset_info *cs, const char *b, const char *e);
unsigned nv_mbcharlen_utf8mb3(const charset_info *cs, unsigned c);
unsigned nv_mbcharlen_utf8mb4(const charset_info *cs, unsigned c);
int nv_mb_wc_utf8mb3(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_utf8mb3(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_wc_utf8mb4(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_utf8mb4(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
/* Decodes from NUL-terminated text: the NUL fails every continuation
   test, so nothing past it is read. */
int nv_mb_wc_utf8mb4_no_range(const charset_info *cs, nv_wc_t *wc, const uint8_t *s);
int nv_mb_wc_filename(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_filename(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);

size_t nv_caseup_str_utf8mb3(const charset_info *cs, char *str);
size_t nv_casedn_str_utf8mb3(const charset_info *cs, char *str);
size_t nv_caseup_str_utf8mb4(const charset_info *cs, char *str);
size_t nv_casedn_str_utf8mb4(const charset_info *cs, char *str);
size_t nv_caseup_utf8mb3(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t nv_casedn_utf8mb3(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t nv_caseup_utf8mb4(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t nv_casedn_utf8mb4(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);

int nv_strnncoll_utf8mb3(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix);
int nv_strnncollsp_utf8mb3(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl);
int nv_strnncoll_utf8mb4(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix);
int nv_strnncollsp_utf8mb4(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl);
int nv_strcasecmp_utf8mb3(const charset_info *cs, const char *a, const char *b);
int nv_strcasecmp_utf8mb4(const charset_info *cs, const char *a, const char *b);
void nv_hash_sort_utf8mb3(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2);
void nv_hash_sort_utf8mb4(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2);
size_t nv_strnxfrm_unicode(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                           const uint8_t *src, size_t srclen, unsigned flags);
size_t nv_strnxfrmlen_utf8mb3(const charset_info *cs, size_t length);
size_t nv_strnxfrmlen_utf8mb4(const charset_info *cs, size_t length);
/* LIKE over decoded code points; with a case table, code points up to
   U+FFFF compare by their sort weight. */
int nv_wildcmp_unicode(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many, const nv_unicase_char *const *weights);
int nv_wildcmp_utf8mb3(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many);
int nv_wildcmp_utf8mb4(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many);

/* ------------------------------------------------------------------------
   Generic multibyte operations
   ------------------------------------------------------------------------ */

/* Display width flags of U+0000-U+FFFF (1 = a wide character, two cells):
   per page one flag, or 256. */
struct nv_uni_width_page {
  uint8_t p;
  const uint8_t *page;
};
extern const nv_uni_width_page utr11_data[256];

extern const collation_handler nv_collation_mb_bin_handler;

size_t nv_numchars_mb(const charset_info *cs, const char *b, const char *e);
size_t nv_charpos_mb(const charset_info *cs, const char *b, const char *e, size_t n);
size_t nv_well_formed_len_mb(const charset_info *cs, const char *b, const char *e, size_t n,
                             int *error);
size_t nv_numcells_mb(const charset_info *cs, const char *b, const char *e);
int nv_mb_ctype_mb(const charset_info *cs, int *ctype, const uint8_t *s, const uint8_t *e);
size_t nv_caseup_str_mb(const charset_info *cs, char *str);
size_t nv_casedn_str_mb(const charset_info *cs, char *str);
size_t nv_caseup_mb(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t nv_casedn_mb(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);

int nv_strnncoll_mb_bin(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix);
int nv_strnncollsp_mb_bin(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl);
void nv_hash_sort_mb_bin(const charset_info *cs, const uint8_t *key, size_t length,
                         uint64_t *nr1, uint64_t *nr2);
int nv_strcasecmp_mb_bin(const charset_info *cs, const char *a, const char *b);
int nv_strcasecmp_mb(const charset_info *cs, const char *a, const char *b);
int nv_wildcmp_mb_bin(const charset_info *cs, const char *str, const char *str_end,
                      const char *wild, const char *wild_end, int escape, int w_one,
                      int w_many);
int nv_wildcmp_mb(const charset_info *cs, const char *str, const char *str_end,
                  const char *wild, const char *wild_end, int escape, int w_one, int w_many);
size_t nv_strnxfrm_mb(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                      const uint8_t *src, size_t srclen, unsigned flags);
bool nv_like_range_mb(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                      char w_one, char w_many, size_t room, char *min_str, char *max_str,
                      size_t *min_length, size_t *max_length);
unsigned nv_instr_mb(const charset_info *cs, const char *b, size_t b_length, const char *s,
                     size_t s_length, nv_match *match, unsigned nmatch);

/* ------------------------------------------------------------------------
   Unicode 2- and 4-byte sets (ucs2, utf16, utf32)
   ------------------------------------------------------------------------ */

/* Big-endian units; none of these sets can be a connection's character
   set, since bytes 0x00-0x7F are not ASCII characters in them. */
extern const charset_handler nv_charset_ucs2_handler;
extern const charset_handler nv_charset_utf16_handler;
extern const charset_handler nv_charset_utf32_handler;
extern const collation_handler nv_collation_ucs2_general_ci_handler;
extern const collation_handler nv_collation_ucs2_bin_handler;
extern const collation_handler nv_collation_utf16_general_ci_handler;
extern const collation_handler nv_collation_utf16_bin_handler;
extern const collation_handler nv_collation_utf32_general_ci_handler;
extern const collation_handler nv_collation_utf32_bin_handler;

int nv_ucs2_uni(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_uni_ucs2(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_utf16_uni(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_uni_utf16(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_utf32_uni(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_uni_utf32(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
/* A whole unit (ucs2 2 bytes, utf32 4) only when that many bytes remain. */
unsigned nv_ismbchar_ucs2(const charset_info *cs, const char *b, const char *e);
unsigned nv_ismbchar_utf16(const charset_info *cs, const char *b, const char *e);
unsigned nv_ismbchar_utf32(const charset_info *cs, const char *b, const char *e);
unsigned nv_mbcharlen_ucs2(const charset_info *cs, unsigned c);
unsigned nv_mbcharlen_utf16(const charset_info *cs, unsigned c);
unsigned nv_mbcharlen_utf32(const charset_info *cs, unsigned c);
size_t nv_numchars_ucs2(const charset_info *cs, const char *b, const char *e);
size_t nv_numchars_utf16(const charset_info *cs, const char *b, const char *e);
size_t nv_numchars_utf32(const charset_info *cs, const char *b, const char *e);
size_t nv_charpos_ucs2(const charset_info *cs, const char *b, const char *e, size_t n);
size_t nv_charpos_utf16(const charset_info *cs, const char *b, const char *e, size_t n);
size_t nv_charpos_utf32(const charset_info *cs, const char *b, const char *e, size_t n);
size_t nv_well_formed_len_ucs2(const charset_info *cs, const char *b, const char *e, size_t n,
                               int *error);
size_t nv_well_formed_len_utf16(const charset_info *cs, const char *b, const char *e, size_t n,
                                int *error);
size_t nv_well_formed_len_utf32(const charset_info *cs, const char *b, const char *e, size_t n,
                                int *error);
size_t nv_lengthsp_mb2(const charset_info *cs, const char *text, size_t length);
size_t nv_lengthsp_utf32(const charset_info *cs, const char *text, size_t length);
size_t nv_caseup_ucs2(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t nv_casedn_ucs2(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t nv_caseup_utf16(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen);
size_t nv_casedn_utf16(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen);
size_t nv_caseup_utf32(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen);
size_t nv_casedn_utf32(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen);
/* NUL-terminated text means nothing in these sets: both do nothing. */
size_t nv_caseup_str_mb2_or_mb4(const charset_info *cs, char *str);
size_t nv_casedn_str_mb2_or_mb4(const charset_info *cs, char *str);
void nv_fill_mb2(const charset_info *cs, char *to, size_t length, int fill);
void nv_fill_utf32(const charset_info *cs, char *to, size_t length, int fill);
size_t nv_scan_mb2(const charset_info *cs, const char *b, const char *e, int kind);
size_t nv_scan_utf32(const charset_info *cs, const char *b, const char *e, int kind);
/* A small format language (%s, %d, %u; flags and widths skipped), each
   ASCII character widened to one unit. */
size_t nv_snprintf_mb2(const charset_info *cs, char *to, size_t room, const char *format, ...);
size_t nv_snprintf_utf32(const charset_info *cs, char *to, size_t room, const char *format,
                         ...);

int nv_strnncoll_ucs2(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl, bool b_is_prefix);
int nv_strnncoll_ucs2_bin(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                          size_t bl, bool b_is_prefix);
int nv_strnncoll_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix);
int nv_strnncoll_utf16_bin(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl, bool b_is_prefix);
int nv_strnncoll_utf32(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix);
int nv_strnncoll_utf32_bin(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl, bool b_is_prefix);
int nv_strnncollsp_ucs2(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl);
int nv_strnncollsp_ucs2_bin(const charset_info *cs, const uint8_t *a, size_t al,
                            const uint8_t *b, size_t bl);
int nv_strnncollsp_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl);
int nv_strnncollsp_utf16_bin(const charset_info *cs, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl);
int nv_strnncollsp_utf32(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl);
int nv_strnncollsp_utf32_bin(const charset_info *cs, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl);
void nv_hash_sort_ucs2(const charset_info *cs, const uint8_t *key, size_t length, uint64_t *nr1,
                       uint64_t *nr2);
void nv_hash_sort_ucs2_bin(const charset_info *cs, const uint8_t *key, size_t length,
                           uint64_t *nr1, uint64_t *nr2);
void nv_hash_sort_utf16(const charset_info *cs, const uint8_t *key, size_t length,
                        uint64_t *nr1, uint64_t *nr2);
void nv_hash_sort_utf16_bin(const charset_info *cs, const uint8_t *key, size_t length,
                            uint64_t *nr1, uint64_t *nr2);
/* Both utf32 collations: keys equal but for case hash alike in utf32_bin. */
void nv_hash_sort_utf32(const charset_info *cs, const uint8_t *key, size_t length,
                        uint64_t *nr1, uint64_t *nr2);
int nv_wildcmp_ucs2_ci(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many);
int nv_wildcmp_ucs2_bin(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many);
int nv_wildcmp_utf16_ci(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many);
int nv_wildcmp_utf16_bin(const charset_info *cs, const char *str, const char *str_end,
                         const char *wild, const char *wild_end, int escape, int w_one,
                         int w_many);
int nv_wildcmp_utf32_ci(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many);
int nv_wildcmp_utf32_bin(const charset_info *cs, const char *str, const char *str_end,
                         const char *wild, const char *wild_end, int escape, int w_one,
                         int w_many);
/* The 2-byte ranges serve ucs2 and utf16; the utf32 one writes 4-byte
   units and sets both lengths on every path. */
bool nv_like_range_ucs2(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                        char w_one, char w_many, size_t room, char *min_str, char *max_str,
                        size_t *min_length, size_t *max_length);
bool nv_like_range_utf16(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length);
bool nv_like_range_utf32(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length);
size_t nv_strnxfrmlen_utf32(const charset_info *cs, size_t length);
int nv_strcasecmp_mb2_or_mb4(const charset_info *cs, const char *a, const char *b);
size_t nv_strxfrm_pad_desc_and_reverse_utf32(const charset_info *cs, uint8_t *str,
                                             uint8_t *frm_end, uint8_t *str_end,
                                             unsigned nweights, unsigned flags, unsigned level);

/* ------------------------------------------------------------------------
   Numbers in character sets
   ------------------------------------------------------------------------ */

/* Byte forms, for every set whose bytes 0x00-0x7F are ASCII.  Errors: 0,
   CS_EDOM (no number), CS_ERANGE (out of range; the value is the nearest
   limit). */
int64_t nv_strntol_8bit(const charset_info *cs, const char *text, size_t length, int base,
                        char **end, int *error);
uint64_t nv_strntoul_8bit(const charset_info *cs, const char *text, size_t length, int base,
                          char **end, int *error);
int64_t nv_strntoll_8bit(const charset_info *cs, const char *text, size_t length, int base,
                         char **end, int *error);
uint64_t nv_strntoull_8bit(const charset_info *cs, const char *text, size_t length, int base,
                           char **end, int *error);
double nv_strntod_8bit(const charset_info *cs, const char *text, size_t length, char **end,
                       int *error);
int64_t nv_strtoll10_8bit(const charset_info *cs, const char *text, char **end, int *error);
/* Decimal text with fraction and exponent, rounded half up to an integer. */
uint64_t nv_strntoull10rnd_8bit(const charset_info *cs, const char *text, size_t length,
                                int unsigned_flag, char **end, int *error);
/* Signed when radix < 0; no NUL is written. */
size_t nv_long10_to_str_8bit(const charset_info *cs, char *to, size_t room, int radix,
                             long value);
size_t nv_longlong10_to_str_8bit(const charset_info *cs, char *to, size_t room, int radix,
                                 long long value);
size_t nv_snprintf_8bit(const charset_info *cs, char *to, size_t room, const char *format, ...);

/* The forms of ucs2, utf16 and utf32, which also report CS_EILSEQ. */
int64_t nv_strntol_mb2_or_mb4(const charset_info *cs, const char *text, size_t length, int base,
                              char **end, int *error);
uint64_t nv_strntoul_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                int base, char **end, int *error);
int64_t nv_strntoll_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                               int base, char **end, int *error);
uint64_t nv_strntoull_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                 int base, char **end, int *error);
double nv_strntod_mb2_or_mb4(const charset_info *cs, const char *text, size_t length, char **end,
                             int *error);
uint64_t nv_strntoull10rnd_mb2_or_mb4(const charset_info *cs, const char *text, size_t length,
                                      int unsigned_flag, char **end, int *error);
/* Without an end the text ends at a zero unit. */
int64_t nv_strtoll10_mb2(const charset_info *cs, const char *text, char **end, int *error);
int64_t nv_strtoll10_utf32(const charset_info *cs, const char *text, char **end, int *error);
size_t nv_l10tostr_mb2_or_mb4(const charset_info *cs, char *to, size_t room, int radix,
                              long value);
size_t nv_ll10tostr_mb2_or_mb4(const charset_info *cs, char *to, size_t room, int radix,
                               long long value);

/* The twelve slots from snprintf to scan of every set whose bytes
   0x00-0x7F are ASCII: numbers are parsed and printed, text filled and
   scanned, with the byte forms.  Such a table ends with these; being
   designated, they cannot land in another slot. */
#define NV_8BIT_NUMBER_SLOTS                      \
  .snprintf = nv_snprintf_8bit,                   \
  .long10_to_str = nv_long10_to_str_8bit,         \
  .longlong10_to_str = nv_longlong10_to_str_8bit, \
  .fill = nv_fill_8bit,                           \
  .strntol = nv_strntol_8bit,                     \
  .strntoul = nv_strntoul_8bit,                   \
  .strntoll = nv_strntoll_8bit,                   \
  .strntoull = nv_strntoull_8bit,                 \
  .strntod = nv_strntod_8bit,                     \
  .strtoll10 = nv_strtoll10_8bit,                 \
  .strntoull10rnd = nv_strntoull10rnd_8bit,       \
  .scan = nv_scan_8bit

/* ------------------------------------------------------------------------
   Czech and Thai collations
   ------------------------------------------------------------------------ */

/* latin2_czech_cs sorts in four levels (letters, accents, case, bytes) and
   cp1250_czech_cs in two; both treat "ch" as one letter between "h" and
   "i".  tis620_thai_ci moves leading vowels behind their consonant and
   tone marks to the end before it compares. */
extern const charset_handler nv_charset_tis620_handler;
extern const collation_handler nv_collation_latin2_czech_ci_handler;
extern const collation_handler nv_collation_czech_ci_handler;
extern const collation_handler nv_collation_tis620_ci_handler;

int nv_strnncoll_czech(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix);
int nv_strnncollsp_czech(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl);
size_t nv_strnxfrm_czech(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                         const uint8_t *src, size_t srclen, unsigned flags);
size_t nv_strnxfrmlen_czech(const charset_info *cs, size_t length);
bool nv_like_range_czech(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length);

int nv_strnncoll_win1250ch(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl, bool b_is_prefix);
int nv_strnncollsp_win1250ch(const charset_info *cs, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl);
size_t nv_strnxfrm_win1250ch(const charset_info *cs, uint8_t *dst, size_t room,
                             unsigned nweights, const uint8_t *src, size_t srclen,
                             unsigned flags);
/* True when the minimum key is nothing but spaces. */
bool nv_like_range_win1250ch(const charset_info *cs, const char *ptr, size_t ptr_length,
                             char escape, char w_one, char w_many, size_t room, char *min_str,
                             char *max_str, size_t *min_length, size_t *max_length);

int nv_mb_wc_tis620(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_tis620(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_strnncoll_tis620(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix);
int nv_strnncollsp_tis620(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl);
size_t nv_strnxfrm_tis620(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                          const uint8_t *src, size_t srclen, unsigned flags);

/* ------------------------------------------------------------------------
   gb18030
   ------------------------------------------------------------------------ */

/* Byte tables of both gb18030 collations: ASCII classes as latin1, lead
   bytes 0x80-0xFE letters, 0xFF nothing; case maps change ASCII letters
   only; the sort order folds a-z to A-Z and "~" to "Y" (the binary
   collation has none). */
extern const uint8_t ctype_gb18030[257];
extern const uint8_t to_lower_gb18030[256];
extern const uint8_t to_upper_gb18030[256];
extern const uint8_t sort_order_gb18030[256];
/* Case table of both collations, paged by gb18030 character rather than
   by code point: entries are {upper, lower, Unicode code point} (the sort
   field holds the code point); ctype-gb18030.cc describes the paging. */
extern const nv_unicase_char *const dv_caseinfo_gb18030[256];

extern const charset_handler dv_charset_gb18030_handler;
extern const collation_handler dv_collation_ci_handler;

extern charset_info nv_charset_gb18030_chinese_ci; /* 248 */
extern charset_info nv_charset_gb18030_bin;        /* 249 */

unsigned dv_ismbchar_gb18030(const charset_info *cs, const char *p, const char *e);
/* A lead byte alone gives 0; (first << 8 | second) gives 2 or 4. */
unsigned dv_mbcharlen_gb18030(const charset_info *cs, unsigned c);
size_t dv_well_formed_len_gb18030(const charset_info *cs, const char *b, const char *e,
                                  size_t n, int *error);
/* Unassigned four-byte sequences decode to U+003F; unassigned two-byte
   ones are illegal. */
int dv_mb_wc_gb18030(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int dv_wc_mb_gb18030_chs(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
/* Case mapping may turn a two-byte character into a four-byte one: the
   destination needs twice the source length; a shorter one ends the
   result at the last whole character that fits. */
size_t dv_caseup_gb18030(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t dv_casedn_gb18030(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
int dv_strnncoll_gb18030(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix);
int dv_strnncollsp_gb18030(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl);
int dv_strcasecmp_gb18030(const charset_info *cs, const char *a, const char *b);
/* Always fills the whole room; levels and flags are not used. */
size_t dv_strnxfrm_gb18030(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                           const uint8_t *src, size_t srclen, unsigned flags);
void dv_hash_sort_gb18030(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2);
/* The wildcards arrive as code points. */
int dv_wildcmp_gb18030(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many);

/* ------------------------------------------------------------------------
   East Asian sets: Japanese
   ------------------------------------------------------------------------ */

/* sjis and cp932 are Shift_JIS (lead 81-9F or E0-FC, trail 40-7E or
   80-FC, single-byte katakana A1-DF); sjis_japanese_ci and
   cp932_japanese_ci compare double-byte characters by code.  ujis and
   eucjpms are EUC-JP (JIS X 0208 in two bytes, katakana after 8E, JIS X
   0212 after 8F) and compare bytewise through their sort order. */
extern const charset_handler nv_charset_sjis_handler;
extern const charset_handler nv_charset_cp932_handler;
extern const charset_handler nv_charset_ujis_handler;
extern const charset_handler nv_charset_eucjpms_handler;
extern const collation_handler nv_collation_sjis_ci_handler;
extern const collation_handler nv_collation_cp932_ci_handler;
extern const collation_handler nv_collation_ujis_ci_handler;
extern const collation_handler nv_collation_eucjpms_ci_handler;

extern const uint8_t ctype_sjis[257];
extern const uint8_t to_lower_sjis[256];
extern const uint8_t to_upper_sjis[256];
extern const uint8_t sort_order_sjis[256];
extern const uint8_t ctype_cp932[257];
extern const uint8_t to_lower_cp932[256];
extern const uint8_t to_upper_cp932[256];
extern const uint8_t sort_order_cp932[256];
extern const uint8_t ctype_ujis[257];
extern const uint8_t to_lower_ujis[256];
extern const uint8_t to_upper_ujis[256];
extern const uint8_t sort_order_ujis[256];
extern const uint8_t ctype_eucjpms[257];
extern const uint8_t to_lower_eucjpms[256];
extern const uint8_t to_upper_eucjpms[256];
extern const uint8_t sort_order_eucjpms[256];

/* A range of codes (or code points) with one 16-bit value each, 0 for
   none; a null tab ends a list. */
struct nv_jp_range {
  uint16_t from;
  uint16_t to;
  const uint16_t *tab;
};
/* The generated maps (charsets/data/ea_jp_*.cc).  The EUC tables are
   indexed by (first - 0xA1) * 94 + (second - 0xA1), first bytes A1-F4. */
constexpr size_t NV_EUCJP_CELLS = 84 * 94;
namespace nv_sjis {
extern const nv_jp_range to_uni[];
extern const nv_jp_range from_uni[];
}  // namespace nv_sjis
namespace nv_cp932 {
extern const nv_jp_range to_uni[];
extern const nv_jp_range from_uni[];
}  // namespace nv_cp932
namespace nv_ujis {
extern const uint16_t tab_jisx0201_uni[256];
extern const uint16_t tab_jisx0208_uni0[NV_EUCJP_CELLS];
extern const uint16_t tab_jisx0212_uni0[NV_EUCJP_CELLS];
extern const nv_jp_range from_uni_jisx0208[];
extern const nv_jp_range from_uni_jisx0212[];
}  // namespace nv_ujis
namespace nv_eucjpms {
extern const uint16_t tab_jisx0201_uni[256];
extern const uint16_t tab_jisx0208_uni0[NV_EUCJP_CELLS];
extern const uint16_t tab_jisx0212_uni0[NV_EUCJP_CELLS];
extern const nv_jp_range from_uni_jisx0208[];
extern const nv_jp_range from_uni_jisx0212[];
}  // namespace nv_eucjpms

unsigned ismbchar_sjis(const charset_info *cs, const char *b, const char *e);
unsigned ismbchar_cp932(const charset_info *cs, const char *b, const char *e);
unsigned ismbchar_ujis(const charset_info *cs, const char *b, const char *e);
unsigned ismbchar_eucjpms(const charset_info *cs, const char *b, const char *e);
unsigned mbcharlen_sjis(const charset_info *cs, unsigned c);
unsigned mbcharlen_cp932(const charset_info *cs, unsigned c);
unsigned mbcharlen_ujis(const charset_info *cs, unsigned c);
unsigned mbcharlen_eucjpms(const charset_info *cs, unsigned c);
size_t nv_well_formed_len_sjis(const charset_info *cs, const char *b, const char *e, size_t n,
                               int *error);
size_t nv_well_formed_len_cp932(const charset_info *cs, const char *b, const char *e, size_t n,
                                int *error);
size_t nv_well_formed_len_ujis(const charset_info *cs, const char *b, const char *e, size_t n,
                               int *error);
size_t nv_well_formed_len_eucjpms(const charset_info *cs, const char *b, const char *e,
                                  size_t n, int *error);
size_t nv_numcells_sjis(const charset_info *cs, const char *b, const char *e);
size_t nv_numcells_cp932(const charset_info *cs, const char *b, const char *e);
size_t nv_numcells_eucjp(const charset_info *cs, const char *b, const char *e);
int nv_mb_wc_sjis(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_sjis(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_wc_cp932(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_cp932(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_wc_euc_jp(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_euc_jp(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);
int nv_mb_wc_eucjpms(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e);
int nv_wc_mb_eucjpms(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e);

int nv_strnncoll_sjis(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl, bool b_is_prefix);
int nv_strnncollsp_sjis(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl);
int nv_strnncoll_cp932(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix);
int nv_strnncollsp_cp932(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl);
bool nv_like_range_sjis(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                        char w_one, char w_many, size_t room, char *min_str, char *max_str,
                        size_t *min_length, size_t *max_length);
bool nv_like_range_cp932(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length);

/* Shared by the two EUC-JP sets: their maps, and the conversions over
   them (the code points of the user-defined rows need no table). */
struct nv_eucjp_maps_jp {
  const uint16_t *jisx0201;
  const uint16_t *jisx0208;
  const uint16_t *jisx0212;
  const nv_jp_range *from_jisx0208;
  const nv_jp_range *from_jisx0212;
};
int nv_mb_wc_eucjp_jp(const nv_eucjp_maps_jp &maps, nv_wc_t *wc, const uint8_t *s,
                      const uint8_t *e);
int nv_wc_mb_eucjp_jp(const nv_eucjp_maps_jp &maps, nv_wc_t wc, uint8_t *s, uint8_t *e);
/* A value of a range list, 0 when no range holds the key. */
uint16_t nv_jp_range_lookup(const nv_jp_range *ranges, unsigned key);

/* ------------------------------------------------------------------------
   East Asian sets: Chinese and Korean
   ------------------------------------------------------------------------ */

/* big5, euckr, gb2312 and gbk: ASCII plus double-byte characters of a lead
   and a trail byte.  In big5 and gbk a trail byte can be 0x5C, so escaping
   must step over whole characters there.  big5_chinese_ci orders
   ideographs by stroke count in its sort keys and gbk_chinese_ci by its
   order table; euckr and gb2312 compare bytes through their sort maps. */
extern const uint8_t ctype_big5[257];
extern const uint8_t to_lower_big5[256];
extern const uint8_t to_upper_big5[256];
extern const uint8_t sort_order_big5[256];
extern const uint8_t ctype_euc_kr[257];
extern const uint8_t to_lower_euc_kr[256];
extern const uint8_t to_upper_euc_kr[256];
extern const uint8_t sort_order_euc_kr[256];
extern const uint8_t ctype_gb2312[257];
extern const uint8_t to_lower_gb2312[256];
extern const uint8_t to_upper_gb2312[256];
extern const uint8_t sort_order_gb2312[256];
extern const uint8_t ctype_gbk[257];
extern const uint8_t to_lower_gbk[256];
extern const uint8_t to_upper_gbk[256];
extern const uint8_t sort_order_gbk[256];

extern const charset_handler nv_charset_big5_handler;
extern const collation_handler nv_collation_big5_chinese_ci_handler;
extern const charset_handler nv_charset_euckr_handler;
extern const collation_handler nv_collation_euckr_ci_handler;
extern const charset_handler nv_charset_gb2312_handler;
extern const collation_handler nv_collation_gb2312_ci_handler;
extern const charset_handler nv_charset_gbk_handler;
extern const collation_handler nv_collation_gbk_ci_handler;

/* ------------------------------------------------------------------------
   Unicode Collation Algorithm collations
   ------------------------------------------------------------------------ */

/* Primary weights of the default collation element table (UCA 4.0.0),
   generated into charsets/data/uca_weights.cc: per 256-code-point page of
   the Basic Multilingual Plane the number of weights stored for each
   character, and the page (256 rows of that many weights, padded with 0;
   a row starting with 0 is an ignorable character), null for a page
   without weights, whose characters weigh implicitly. */
extern const uint8_t uca_length[256];
extern const uint16_t *const uca_weight[256];

/* Two-letter contractions of a tailored collation: the weight of each
   pair of letters 0x40-0x7F (0: none), then a flag per byte value, 1 for
   a letter that is the first or second of some contraction.  One block of
   8448 bytes. */
struct nv_contractions {
  uint16_t weight[64 * 64];
  uint8_t flags[256];
};
static_assert(sizeof(nv_contractions) == 8448);

/* Whether a character takes part in some contraction. */
inline bool nv_contraction_letter(const nv_contractions *c, nv_wc_t wc) {
  return wc < 256 && c->flags[wc];
}
/* The weight of the pair (first, second), 0 when they form none. */
inline uint16_t nv_contraction_weight(const nv_contractions *c, nv_wc_t first,
                                      nv_wc_t second) {
  if (first < 0x40 || first > 0x7F || second < 0x40 || second > 0x7F) return 0;
  return c->weight[(first - 0x40) * 64 + (second - 0x40)];
}

extern const collation_handler nv_collation_ucs2_uca_handler;
extern const collation_handler nv_collation_utf16_uca_handler;
extern const collation_handler nv_collation_utf32_uca_handler;
extern const collation_handler nv_collation_any_uca_handler;

/* Rule texts of the built-in collations, one per language (the unicode
   one is empty); each serves the collation of that language in all five
   Unicode character sets. */
extern const char nv_uca_tailoring_unicode[];
extern const char nv_uca_tailoring_icelandic[];
extern const char nv_uca_tailoring_latvian[];
extern const char nv_uca_tailoring_romanian[];
extern const char nv_uca_tailoring_slovenian[];
extern const char nv_uca_tailoring_polish[];
extern const char nv_uca_tailoring_estonian[];
extern const char nv_uca_tailoring_spanish[];
extern const char nv_uca_tailoring_swedish[];
extern const char nv_uca_tailoring_turkish[];
extern const char nv_uca_tailoring_czech[];
extern const char nv_uca_tailoring_danish[];
extern const char nv_uca_tailoring_lithuanian[];
extern const char nv_uca_tailoring_slovak[];
extern const char nv_uca_tailoring_spanish2[];
extern const char nv_uca_tailoring_roman[];
extern const char nv_uca_tailoring_persian[];
extern const char nv_uca_tailoring_esperanto[];
extern const char nv_uca_tailoring_hungarian[];
extern const char nv_uca_tailoring_sinhala[];

/* Parses the descriptor's rule text (tailoring; null fails) and installs
   the collation's own weight tables: sort_order the page lengths,
   sort_order_big the pages, contractions null or its table.  Also what a
   loaded collation with rules goes through.  False on success; on a
   failure nothing is installed. */
bool nv_coll_init_uca(charset_info *cs, nv_charset_alloc alloc);

/* The wildcards and the escape arrive as code points. */
int nv_wildcmp_uca(const charset_info *cs, const char *str, const char *str_end,
                   const char *wild, const char *wild_end, int escape, int w_one, int w_many);

#endif /* NV_CHARSETS_CTYPE_INTERNAL_H */
