/*
  nv_ctype.h - the public interface of the character-set library.

  Character-set descriptors (charset_info) with their operation tables,
  the registry and its lookups, SQL string escaping, and the tables the
  runtime borrows from latin1 for its own name matching and character
  classes.
*/
#ifndef NV_CHARSETS_NV_CTYPE_H
#define NV_CHARSETS_NV_CTYPE_H

#include <cstddef>
#include <cstdint>

#include "runtime/nvsys.h"

/* ------------------------------------------------------------------------
   Character classes (the ctype table of a descriptor, indexed by byte + 1)
   ------------------------------------------------------------------------ */

constexpr uint8_t CTYPE_UPPER = 0x01;
constexpr uint8_t CTYPE_LOWER = 0x02;
constexpr uint8_t CTYPE_DIGIT = 0x04;
constexpr uint8_t CTYPE_SPACE = 0x08; /* space, \t \n \v \f \r */
constexpr uint8_t CTYPE_PUNCT = 0x10;
constexpr uint8_t CTYPE_CONTROL = 0x20;
constexpr uint8_t CTYPE_BLANK = 0x40; /* the space character */
constexpr uint8_t CTYPE_XDIGIT = 0x80;

/* ------------------------------------------------------------------------
   latin1 tables (latin1_swedish_ci), shared with the runtime
   ------------------------------------------------------------------------ */

extern const uint8_t ctype_latin1[257];
extern const uint8_t to_lower_latin1[256];
extern const uint8_t to_upper_latin1[256];
extern const uint8_t sort_order_latin1[256];

inline bool nv_latin1_isspace(unsigned char c) {
  return (ctype_latin1[c + 1] & CTYPE_SPACE) != 0;
}

/* ------------------------------------------------------------------------
   Descriptors and operation tables
   ------------------------------------------------------------------------ */

/* state bits of a descriptor */
constexpr uint32_t CS_COMPILED = 0x1;
constexpr uint32_t CS_LOADED = 0x8;
constexpr uint32_t CS_BINARY = 0x10;
constexpr uint32_t CS_PRIMARY = 0x20;
constexpr uint32_t CS_STRNXFRM = 0x40;
constexpr uint32_t CS_UNICODE = 0x80;
constexpr uint32_t CS_READY = 0x100;
constexpr uint32_t CS_AVAILABLE = 0x200;
constexpr uint32_t CS_CASE_SENSITIVE = 0x400;
constexpr uint32_t CS_HIDDEN = 0x800;
constexpr uint32_t CS_PURE_ASCII = 0x1000;
constexpr uint32_t CS_NOT_ASCII_COMPATIBLE = 0x2000;

/* Results of mb_wc and wc_mb besides a positive byte count.  A table
   decoder also returns -1 for a byte without a Unicode mapping. */
constexpr int CS_ILLEGAL_SEQUENCE = 0;
constexpr int CS_NEED_MORE_INPUT = -101; /* -100 - n: n bytes needed */
constexpr int CS_NEED_MORE_INPUT2 = -102;
constexpr int CS_NEED_MORE_INPUT3 = -103;
constexpr int CS_NEED_MORE_INPUT4 = -104;
constexpr int CS_NEED_MORE_INPUT5 = -105;

/* Error numbers of the number parsers. */
constexpr int CS_EDOM = 33;
constexpr int CS_ERANGE = 34;
constexpr int CS_EILSEQ = 84;

/* strnxfrm flags: levels 1-6, padding, and per level (level - 1 shifted)
   descending and reverse bits. */
constexpr unsigned NV_STRXFRM_LEVEL_ALL = 0x3F;
constexpr unsigned NV_STRXFRM_PAD_WITH_SPACE = 0x40;
constexpr unsigned NV_STRXFRM_PAD_TO_MAXLEN = 0x80;
constexpr unsigned NV_STRXFRM_DESC_LEVEL1 = 0x100;
constexpr unsigned NV_STRXFRM_REVERSE_LEVEL1 = 0x10000;

/* scan kinds */
constexpr int NV_SEQ_INTTAIL = 1; /* "." followed by zeros */
constexpr int NV_SEQ_SPACES = 2;

/* A code point. */
typedef uint64_t nv_wc_t;

struct charset_info;

/* Permanent allocator handed to the init operations (one-time memory). */
typedef void *(*nv_charset_alloc)(size_t size);

/* One range of the reverse map of a single-byte set; tab[cp - from] is
   the byte of code point cp, 0 when it has none.  A null tab ends the
   list. */
struct nv_uni_idx {
  uint16_t from;
  uint16_t to;
  const uint8_t *tab;
};

/* One code point of a Unicode case table. */
struct nv_unicase_char {
  uint32_t toupper;
  uint32_t tolower;
  uint32_t sort;
};
/* A case table: 256 page pointers for U+0000-U+FFFF; a null page maps
   its code points to themselves. */
typedef const nv_unicase_char *const nv_unicase_pages[256];
extern nv_unicase_pages nv_unicase_default;
extern nv_unicase_pages nv_unicase_turkish;

/* Contraction table of a Unicode Collation Algorithm collation (defined
   with that family below). */
struct nv_contractions;

/* One match of instr: record 0 spans from the text's start to the
   match, record 1 the match itself. */
struct nv_match {
  uint32_t beg;
  uint32_t end;
  uint32_t mb_len;
};

struct charset_handler {
  bool (*init)(charset_info *cs, nv_charset_alloc alloc);
  unsigned (*ismbchar)(const charset_info *cs, const char *start, const char *end);
  unsigned (*mbcharlen)(const charset_info *cs, unsigned first_byte);
  size_t (*numchars)(const charset_info *cs, const char *start, const char *end);
  size_t (*charpos)(const charset_info *cs, const char *start, const char *end, size_t n);
  size_t (*well_formed_len)(const charset_info *cs, const char *start, const char *end,
                            size_t n, int *error);
  size_t (*lengthsp)(const charset_info *cs, const char *text, size_t length);
  size_t (*numcells)(const charset_info *cs, const char *start, const char *end);
  int (*mb_wc)(const charset_info *cs, nv_wc_t *wc, const uint8_t *start, const uint8_t *end);
  int (*wc_mb)(const charset_info *cs, nv_wc_t wc, uint8_t *start, uint8_t *end);
  int (*ctype)(const charset_info *cs, int *ctype, const uint8_t *start, const uint8_t *end);
  size_t (*caseup_str)(const charset_info *cs, char *text);
  size_t (*casedn_str)(const charset_info *cs, char *text);
  size_t (*caseup)(const charset_info *cs, char *text, size_t length, char *dst, size_t room);
  size_t (*casedn)(const charset_info *cs, char *text, size_t length, char *dst, size_t room);
  size_t (*snprintf)(const charset_info *cs, char *to, size_t room, const char *format, ...);
  size_t (*long10_to_str)(const charset_info *cs, char *to, size_t room, int radix, long value);
  size_t (*longlong10_to_str)(const charset_info *cs, char *to, size_t room, int radix,
                              long long value);
  void (*fill)(const charset_info *cs, char *to, size_t length, int fill);
  int64_t (*strntol)(const charset_info *cs, const char *text, size_t length, int base,
                     char **end, int *error);
  uint64_t (*strntoul)(const charset_info *cs, const char *text, size_t length, int base,
                       char **end, int *error);
  int64_t (*strntoll)(const charset_info *cs, const char *text, size_t length, int base,
                      char **end, int *error);
  uint64_t (*strntoull)(const charset_info *cs, const char *text, size_t length, int base,
                        char **end, int *error);
  double (*strntod)(const charset_info *cs, const char *text, size_t length, char **end,
                    int *error);
  int64_t (*strtoll10)(const charset_info *cs, const char *text, char **end, int *error);
  uint64_t (*strntoull10rnd)(const charset_info *cs, const char *text, size_t length,
                             int unsigned_flag, char **end, int *error);
  size_t (*scan)(const charset_info *cs, const char *start, const char *end, int kind);
};

struct collation_handler {
  bool (*init)(charset_info *cs, nv_charset_alloc alloc);
  int (*strnncoll)(const charset_info *cs, const uint8_t *a, size_t a_length,
                   const uint8_t *b, size_t b_length, bool b_is_prefix);
  int (*strnncollsp)(const charset_info *cs, const uint8_t *a, size_t a_length,
                     const uint8_t *b, size_t b_length);
  size_t (*strnxfrm)(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                     const uint8_t *src, size_t src_length, unsigned flags);
  size_t (*strnxfrmlen)(const charset_info *cs, size_t length);
  bool (*like_range)(const charset_info *cs, const char *pattern, size_t pattern_length,
                     char escape, char w_one, char w_many, size_t room, char *min_str,
                     char *max_str, size_t *min_length, size_t *max_length);
  int (*wildcmp)(const charset_info *cs, const char *str, const char *str_end,
                 const char *wild, const char *wild_end, int escape, int w_one, int w_many);
  int (*strcasecmp)(const charset_info *cs, const char *a, const char *b);
  unsigned (*instr)(const charset_info *cs, const char *b, size_t b_length, const char *s,
                    size_t s_length, nv_match *match, unsigned nmatch);
  void (*hash_sort)(const charset_info *cs, const uint8_t *key, size_t length,
                    uint64_t *nr1, uint64_t *nr2);
  bool (*propagate)(const charset_info *cs, const uint8_t *text, size_t length);
};

/* A collation.  Built-in descriptors are static data; loaded ones live in
   one-time memory.  Only the registry writes a descriptor (state bits,
   lexer maps, and what the init operations derive), under its lock and
   before the descriptor is marked ready. */
struct charset_info {
  uint32_t number;
  uint32_t primary_number;
  uint32_t binary_number;
  uint32_t state;
  const char *csname;
  const char *name;
  const char *comment;
  const char *tailoring;
  const uint8_t *ctype;
  const uint8_t *to_lower;
  const uint8_t *to_upper;
  const uint8_t *sort_order;
  const nv_contractions *contractions;
  const uint16_t *const *sort_order_big;
  const uint16_t *tab_to_uni;
  const nv_uni_idx *tab_from_uni;
  const nv_unicase_char *const *caseinfo;
  const uint8_t *state_map;
  const uint8_t *ident_map;
  uint32_t strxfrm_multiply;
  uint8_t caseup_multiply;
  uint8_t casedn_multiply;
  uint32_t mbminlen;
  uint32_t mbmaxlen;
  uint16_t min_sort_char;
  uint16_t max_sort_char;
  uint8_t pad_char;
  uint8_t escape_with_backslash_is_dangerous;
  uint8_t levels_for_compare;
  uint8_t levels_for_order;
  const charset_handler *cset;
  const collation_handler *coll;
};

/* The hash step that every hash_sort folds a byte in with. */
inline void nv_hash_add(uint64_t &nr1, uint64_t &nr2, uint8_t b) {
  nr1 ^= (((nr1 & 63) + nr2) * b) + (nr1 << 8);
  nr2 += 3;
}

/* Operation tables.  The descriptor generator (tools/gen_charsets.py)
   reads the declarations of the tables (here and in the other headers of
   the library) and refuses a descriptor whose tables are not declared. */
extern const charset_handler nv_charset_binary_handler;
extern const charset_handler nv_charset_latin1_handler;
extern const charset_handler nv_charset_8bit_handler;
extern const collation_handler nv_collation_binary_handler;
extern const collation_handler nv_collation_8bit_bin_handler;
extern const collation_handler nv_collation_8bit_simple_ci_handler;
extern const collation_handler nv_collation_german2_ci_handler;

/* Built-in descriptors used by name. */
extern charset_info nv_charset_bin;                /* binary, 63 */
extern charset_info nv_charset_latin1;             /* latin1_swedish_ci, 8 */
extern charset_info nv_charset_latin1_bin;         /* 47 */
extern charset_info nv_charset_latin1_german2_ci;  /* 31 */
extern charset_info nv_charset_utf8mb3_general_ci; /* utf8_general_ci, 33 */
extern charset_info nv_charset_utf8mb4_general_ci; /* 45 */

/* The 137 named built-in descriptors in registration order, null-ended. */
extern charset_info *const nv_compiled_named[];
/* The table-driven single-byte collations; a descriptor without a name
   ends the array. */
extern charset_info compiled_charsets[];

/* The registry's slots, indexed by collation id (slot 0 unused). */
constexpr size_t NV_ALL_CHARSETS_SIZE = 2048;
extern charset_info *all_charsets[NV_ALL_CHARSETS_SIZE];

int init_compiled_charsets(nv_flags flags);
void add_compiled_collation(charset_info *cs);

/* Scratch memory for collations that copy long strings. */
extern void *(*nv_str_malloc)(size_t size);
extern void (*nv_str_free)(void *block);
void *nv_str_malloc_default(size_t size);
void nv_str_free_default(void *block);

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

/* ------------------------------------------------------------------------
   Registry and lookups
   ------------------------------------------------------------------------ */

/* 1 once the registry has been built.  Set only under the registry lock,
   after the slots are complete; read without it (acquire). */
extern uint32_t charset_initialized;
/* The character-set directory, or null for the installation's one. */
extern const char *charsets_dir;
/* The process default collation (utf8_general_ci); nothing changes it. */
extern const charset_info *default_charset_info;

/* A descriptor's state bits as operations read them.  get_charset hands
   out the default collation before it is ready, so the registry may still
   add CS_READY to a descriptor in use; the bits an operation reads never
   change, but the word is shared, so it is read atomically. */
inline uint32_t nv_cs_state(const charset_info *cs) {
  return __atomic_load_n(&cs->state, __ATOMIC_RELAXED);
}

/* Room get_charsets_dir needs. */
constexpr size_t NV_CHARSETS_DIR_SIZE = 512;

const charset_info *get_charset(unsigned id, nv_flags flags);
const charset_info *get_charset_by_name(const char *name, nv_flags flags);
const charset_info *get_charset_by_csname(const char *csname, uint32_t state, nv_flags flags);
unsigned get_collation_number(const char *name);
unsigned get_charset_number(const char *csname, uint32_t state);
const char *get_charset_name(unsigned id);
bool resolve_charset(const char *csname, const charset_info *fallback,
                     const charset_info **cs);
bool resolve_collation(const char *name, const charset_info *fallback,
                       const charset_info **cs);
bool nv_charset_same(const charset_info *a, const charset_info *b);
/* Writes the character-set directory, ending in "/", into buf (at least
   NV_CHARSETS_DIR_SIZE bytes); returns the end of the text. */
char *get_charsets_dir(char *buf);
/* Makes the calling thread's lookups read `dir` in place of charsets_dir
   (null: charsets_dir again); returns the directory it replaces. */
const char *nv_set_thread_charsets_dir(const char *dir);
/* Makes the next lookup register everything again; frees nothing. */
void free_charsets(void);
/* Builds the lexer maps of a descriptor that has a ctype table; true when
   memory ran out. */
bool init_state_maps(charset_info *cs);
/* The registry's permanent allocator (one-time memory, 16-byte aligned);
   callers hold the registry lock. */
void *nv_charset_once_alloc(size_t size);

/* ------------------------------------------------------------------------
   SQL string escaping
   ------------------------------------------------------------------------ */

/* Write the body of an SQL string literal; the result is the number of
   bytes before the terminating NUL, or all bits set when the destination
   is too small (the output so far is terminated).  A destination length of
   0 promises 2 * length + 1 bytes. */
size_t escape_string_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length);
size_t escape_quotes_for_norvik(const charset_info *cs, char *to, size_t to_length,
                                const char *from, size_t length);

/* ------------------------------------------------------------------------
   ASCII tests and repertoires
   ------------------------------------------------------------------------ */

/* The repertoire of a collation or a text: ASCII only, or all of Unicode. */
constexpr uint32_t NV_REPERTOIRE_ASCII = 1;
constexpr uint32_t NV_REPERTOIRE_UNICODE = 3;

/* A Unicode table whose 256 entries all lie below 128. */
bool nv_charset_is_8bit_pure_ascii(const charset_info *cs);
/* No Unicode table, or one that maps bytes 0-127 to themselves. */
bool nv_charset_is_ascii_compatible(const charset_info *cs);
/* A single-byte set that maps "{" to itself, or a multibyte set whose
   characters start at one byte. */
bool nv_charset_is_ascii_based(const charset_info *cs);
/* NV_REPERTOIRE_ASCII for a collation marked CS_PURE_ASCII. */
uint32_t nv_charset_repertoire(const charset_info *cs);
/* NV_REPERTOIRE_ASCII when the text holds no code point above 127; a
   multibyte text is decoded up to its end or its first undecodable
   sequence. */
uint32_t nv_string_repertoire(const charset_info *cs, const char *text, size_t length);

#endif /* NV_CHARSETS_NV_CTYPE_H */
