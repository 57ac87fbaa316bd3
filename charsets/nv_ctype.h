/*
  nv_ctype.h - the public interface of the character-set library.

  Character-set descriptors (charset_info) with the layout of their
  operation tables, the registry and its lookups, SQL string escaping, and
  the tables the runtime borrows from latin1 for its own name matching and
  character classes.  Callers reach every operation through a descriptor's
  cset and coll tables; the operations themselves and the tables of each
  family are internal to the library (charsets/ctype-internal.h).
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

/* Contraction table of a Unicode Collation Algorithm collation; its
   layout belongs to that family. */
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

/* Built-in descriptors that other subsystems use by name. */
extern charset_info nv_charset_bin;                /* binary, 63 */
extern charset_info nv_charset_latin1;             /* latin1_swedish_ci, 8 */
extern charset_info nv_charset_utf8mb3_general_ci; /* utf8_general_ci, 33 */
extern charset_info nv_charset_utf8mb4_general_ci; /* 45 */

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

/* ------------------------------------------------------------------------
   SQL string escaping
   ------------------------------------------------------------------------ */

/* What escape_for_norvik writes. */
enum class NvEscapeMode : uint8_t {
  string,     /* the body of a string literal */
  like,       /* the body of a string literal that LIKE reads as the text
                 itself: %, _ and \ escaped for LIKE, then for the string */
  identifier, /* the body of a backquoted name: backquotes doubled */
};

/* Results of escape_for_norvik besides a byte count. */
constexpr size_t NV_ESCAPE_OVERFLOW = ~size_t{0};
constexpr size_t NV_ESCAPE_ILL_FORMED = ~size_t{0} - 1;

/* Writes the text into SQL by the mode, with backslash escapes or (when
   `backslash` is false, for a session that reads no backslash escapes)
   with doubled quotes; a backquoted name has no escapes either way.  The
   result is the number of bytes before the terminating NUL, or
   NV_ESCAPE_OVERFLOW when the destination is too small (the output so far
   is terminated).  A destination length of 0 promises 2 * length + 1
   bytes (4 * length + 1 for a LIKE pattern).  Without a destination
   nothing is written and the result is the length the output takes.  A
   LIKE pattern or a name that is not well formed in the set is refused
   with NV_ESCAPE_ILL_FORMED: no form of it reads back as itself.  The
   source may lie inside the destination as long as it starts no earlier
   than the output, by at least the growth the escaping adds. */
size_t escape_for_norvik(const charset_info *cs, char *to, size_t to_length, const char *from,
                         size_t length, NvEscapeMode mode, bool backslash);
/* Whether the text is well formed in the set (every byte in a valid
   character). */
bool nv_well_formed(const charset_info *cs, const char *from, size_t length);

/* What escaping asks of a set about each of its bytes (a whole character
   alone or the first of several, whether a backslash after it completes
   a character, whether it goes in as it is), answered once for the set by
   nv_escape_table_init, so that nv_escape_text writes a text without
   asking the set about every byte. */
struct NvEscapeTable {
  const charset_info *cs = nullptr;
  uint8_t bytes[256];
};
void nv_escape_table_init(NvEscapeTable *table, const charset_info *cs);
/* The body of a string literal, as escape_for_norvik writes it in the
   string mode, of a text that is well formed in the table's set, in one
   pass: NV_ESCAPE_ILL_FORMED (nothing of use written) for a text that is
   not.  `to` has room for 2 * length bytes; the text lies outside it, or
   at the end of a room exactly as long as the output and what follows
   it, where each byte is read before the output reaches it.  No NUL is
   written.  Without a destination only the length is given. */
size_t nv_escape_text(const NvEscapeTable &table, char *to, const char *from, size_t length,
                      bool backslash);

/* The body of an SQL string literal in the two forms (escape_for_norvik
   in the string mode). */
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
