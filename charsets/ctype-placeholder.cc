/*
  ctype-placeholder.cc - operation tables for families not built yet.

  The descriptor generator gives these tables to every built-in collation
  whose own operations are still missing (the Unicode Collation
  Algorithm).  Their init
  fails, so the registry never hands such a collation out; and code that
  reaches one directly gets errors, never a made-up result:
  decoders report an illegal sequence, encoders a character they cannot
  hold, parsers "no number", counts and case mappings 0 bytes, LIKE "no
  match", and comparisons fall back to exact byte order, so that no two
  different strings pass for equal.
*/
#include <cstring>

#include "charsets/ctype-internal.h"

namespace {

bool init_refused(charset_info *, nv_charset_alloc) { return true; }
unsigned no_mbchar(const charset_info *, const char *, const char *) { return 0; }
unsigned no_mbcharlen(const charset_info *, unsigned) { return 0; }
size_t no_count(const charset_info *, const char *, const char *) { return 0; }
size_t no_charpos(const charset_info *, const char *b, const char *e, size_t) {
  return static_cast<size_t>(e - b) + 1; /* beyond the text: not found */
}
size_t no_well_formed(const charset_info *, const char *b, const char *e, size_t, int *error) {
  *error = b < e;
  return 0;
}
size_t no_lengthsp(const charset_info *, const char *, size_t) { return 0; }
int no_mb_wc(const charset_info *, nv_wc_t *, const uint8_t *s, const uint8_t *e) {
  return s >= e ? CS_NEED_MORE_INPUT : CS_ILLEGAL_SEQUENCE;
}
int no_wc_mb(const charset_info *, nv_wc_t, uint8_t *s, uint8_t *e) {
  return s >= e ? CS_NEED_MORE_INPUT : CS_ILLEGAL_SEQUENCE;
}
int no_ctype(const charset_info *, int *ctype, const uint8_t *s, const uint8_t *e) {
  *ctype = 0;
  return s >= e ? CS_NEED_MORE_INPUT : CS_ILLEGAL_SEQUENCE;
}
size_t no_case_str(const charset_info *, char *) { return 0; }
size_t no_case(const charset_info *, char *, size_t, char *, size_t) { return 0; }
size_t no_snprintf(const charset_info *, char *to, size_t room, const char *, ...) {
  if (room) to[0] = '\0';
  return 0;
}
size_t no_l10(const charset_info *, char *, size_t, int, long) { return 0; }
size_t no_ll10(const charset_info *, char *, size_t, int, long long) { return 0; }
void no_fill(const charset_info *, char *, size_t, int) {}
template <typename T>
T no_number(const charset_info *, const char *text, size_t, int, char **end, int *error) {
  *end = const_cast<char *>(text);
  *error = CS_EDOM;
  return 0;
}
double no_double(const charset_info *, const char *text, size_t, char **end, int *error) {
  *end = const_cast<char *>(text);
  *error = CS_EDOM;
  return 0.0;
}
int64_t no_ll10_parse(const charset_info *, const char *text, char **end, int *error) {
  *end = const_cast<char *>(text);
  *error = CS_EDOM;
  return 0;
}
uint64_t no_rnd(const charset_info *, const char *text, size_t, int, char **end, int *error) {
  *end = const_cast<char *>(text);
  *error = CS_EDOM;
  return 0;
}
size_t no_scan(const charset_info *, const char *, const char *, int) { return 0; }

int bytes_coll(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
               bool b_is_prefix) {
  return nv_strnncoll_8bit_bin(cs, a, al, b, bl, b_is_prefix);
}
int bytes_collsp(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                 size_t bl) {
  return nv_strnncoll_8bit_bin(cs, a, al, b, bl, false);
}
size_t no_strnxfrm(const charset_info *, uint8_t *, size_t, unsigned, const uint8_t *, size_t,
                   unsigned) {
  return 0;
}
size_t no_strnxfrmlen(const charset_info *, size_t) { return 0; }
bool no_like_range(const charset_info *, const char *, size_t, char, char, char, size_t room,
                   char *min_str, char *max_str, size_t *min_length, size_t *max_length) {
  /* the widest range: no key narrows a search wrongly */
  memset(min_str, 0, room);
  memset(max_str, 0xFF, room);
  *min_length = 0;
  *max_length = room;
  return false;
}
int no_wildcmp(const charset_info *, const char *, const char *, const char *, const char *, int,
               int, int) {
  return 1;
}
int bytes_strcasecmp(const charset_info *, const char *a, const char *b) { return strcmp(a, b); }
unsigned no_instr(const charset_info *, const char *, size_t, const char *, size_t, nv_match *,
                  unsigned) {
  return 0;
}
bool no_propagate(const charset_info *, const uint8_t *, size_t) { return false; }

}  // namespace

const charset_handler nv_charset_placeholder_handler = {
    .init = init_refused,
    .ismbchar = no_mbchar,
    .mbcharlen = no_mbcharlen,
    .numchars = no_count,
    .charpos = no_charpos,
    .well_formed_len = no_well_formed,
    .lengthsp = no_lengthsp,
    .numcells = no_count,
    .mb_wc = no_mb_wc,
    .wc_mb = no_wc_mb,
    .ctype = no_ctype,
    .caseup_str = no_case_str,
    .casedn_str = no_case_str,
    .caseup = no_case,
    .casedn = no_case,
    .snprintf = no_snprintf,
    .long10_to_str = no_l10,
    .longlong10_to_str = no_ll10,
    .fill = no_fill,
    .strntol = no_number<int64_t>,
    .strntoul = no_number<uint64_t>,
    .strntoll = no_number<int64_t>,
    .strntoull = no_number<uint64_t>,
    .strntod = no_double,
    .strtoll10 = no_ll10_parse,
    .strntoull10rnd = no_rnd,
    .scan = no_scan,
};

const collation_handler nv_collation_placeholder_handler = {
    .init = init_refused,
    .strnncoll = bytes_coll,
    .strnncollsp = bytes_collsp,
    .strnxfrm = no_strnxfrm,
    .strnxfrmlen = no_strnxfrmlen,
    .like_range = no_like_range,
    .wildcmp = no_wildcmp,
    .strcasecmp = bytes_strcasecmp,
    .instr = no_instr,
    .hash_sort = nv_hash_sort_bin,
    .propagate = no_propagate,
};
