/*
  ctype-ucs2.cc - the ucs2 character set and its general and binary
  collations, and what the 2- and 4-byte Unicode sets share.

  ucs2 is one big-endian 16-bit unit per character, U+0000-U+FFFF;
  surrogate values are ordinary characters here.  The shared part is
  what works on whole units without decoding: trailing-space length,
  fill, the space scan, the small wide formatter (both unit widths), the
  do-nothing NUL-terminated operations, and the LIKE key range over
  2-byte units that ucs2 and utf16 use.  utf16 and utf32 have units of
  their own; their Unicode Collation Algorithm collations are elsewhere.
*/
#include <cstdarg>

#include "charsets/ctype-internal.h"
#include "charsets/ctype-units.h"

namespace {

unsigned unit16(const uint8_t *p) { return static_cast<unsigned>(nv_units::unit<2>(p)); }

void put16(char *p, unsigned v) { nv_units::put_unit<2>(reinterpret_cast<uint8_t *>(p), v); }

}  // namespace

/* ------------------------------------------------------ ucs2 set ops */

int nv_ucs2_uni(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  *wc = unit16(s);
  return 2;
}

int nv_uni_ucs2(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  s[0] = static_cast<uint8_t>(wc >> 8);
  s[1] = static_cast<uint8_t>(wc & 0xFF);
  return 2;
}

unsigned nv_ismbchar_ucs2(const charset_info *, const char *b, const char *e) {
  /* Escaping copies what this reports as one character; a trailing half
     unit must not make it copy past the text. */
  return e - b >= 2 ? 2 : 0;
}

unsigned nv_mbcharlen_ucs2(const charset_info *, unsigned) { return 2; }

size_t nv_numchars_ucs2(const charset_info *, const char *b, const char *e) {
  return static_cast<size_t>(e - b) / 2;
}

size_t nv_charpos_ucs2(const charset_info *, const char *b, const char *e, size_t n) {
  size_t length = static_cast<size_t>(e - b);
  return n > length ? length + 2 : 2 * n;
}

size_t nv_well_formed_len_ucs2(const charset_info *, const char *b, const char *e, size_t n,
                               int *error) {
  *error = 0;
  size_t whole = static_cast<size_t>(e - b) & ~static_cast<size_t>(1);
  return n < whole / 2 ? 2 * n : whole;
}

size_t nv_caseup_ucs2(const charset_info *cs, char *src, size_t srclen, char *dst,
                      size_t dstlen) {
  return nv_units::case_map<2, true>(cs, src, srclen, dst, dstlen);
}

size_t nv_casedn_ucs2(const charset_info *cs, char *src, size_t srclen, char *dst,
                      size_t dstlen) {
  return nv_units::case_map<2, false>(cs, src, srclen, dst, dstlen);
}

/* ------------------------------------------- shared by the 2-/4-byte sets */

size_t nv_lengthsp_mb2(const charset_info *, const char *text, size_t length) {
  const char *end = text + length;
  while (end - text >= 2 && end[-2] == 0 && end[-1] == 0x20) end -= 2;
  return static_cast<size_t>(end - text);
}

void nv_fill_mb2(const charset_info *, char *to, size_t length, int fill) {
  for (; length >= 2; length -= 2) {
    *to++ = 0;
    *to++ = static_cast<char>(fill & 0xFF);
  }
}

size_t nv_scan_mb2(const charset_info *, const char *b, const char *e, int kind) {
  if (kind != NV_SEQ_SPACES) return 0;
  const char *p = b;
  while (e - p >= 2 && p[0] == 0 && p[1] == 0x20) p += 2;
  return static_cast<size_t>(p - b);
}

size_t nv_caseup_str_mb2_or_mb4(const charset_info *, char *) { return 0; }
size_t nv_casedn_str_mb2_or_mb4(const charset_info *, char *) { return 0; }
int nv_strcasecmp_mb2_or_mb4(const charset_info *, const char *, const char *) { return 0; }

namespace {

/* The wide formatter: W-byte units, the last byte of the room kept for
   the terminator. */
template <size_t W>
size_t wide_vsnprintf(char *to, size_t room, const char *format, va_list args) {
  if (room == 0) return 0;
  const size_t limit = room - 1;
  size_t pos = 0;
  auto put = [&](char c) {
    if (pos + W > limit) return false;
    for (size_t i = 0; i + 1 < W; i++) to[pos++] = 0;
    to[pos++] = c;
    return true;
  };
  /* Numbers are only written with this much room left, so that they are
     never cut. */
  constexpr size_t number_room = W == 2 ? 32 : 64;

  for (const char *f = format; *f; f++) {
    if (*f != '%') {
      if (!put(*f)) break;
      continue;
    }
    f++;
    while ((*f >= '0' && *f <= '9') || *f == '.' || *f == '-') f++;
    bool is_long = false;
    if (*f == 'l') {
      is_long = true;
      f++;
    }
    if (*f == 's') {
      const char *arg = va_arg(args, const char *);
      if (!arg) arg = "(null)";
      while (*arg && put(*arg)) arg++;
      continue;
    }
    if (*f == 'd' || *f == 'u') {
      if (room - pos < number_room) break;
      /* An "l" argument is read as what it is, a long. */
      int64_t value;
      if (*f == 'd')
        value = is_long ? va_arg(args, long) : va_arg(args, int);
      else
        value = is_long ? static_cast<int64_t>(va_arg(args, unsigned long))
                        : static_cast<int64_t>(va_arg(args, unsigned));
      char digits[24];
      size_t n = 0;
      uint64_t magnitude = static_cast<uint64_t>(value);
      if (*f == 'd' && value < 0) {
        put('-');
        magnitude = 0 - magnitude;
      }
      do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude);
      while (n && put(digits[n - 1])) n--;
      continue;
    }
    put('%');
    /* A "%" at the very end must not step over the terminator. */
    if (!*f) break;
  }
  for (size_t i = pos; i < room && i < pos + W; i++) to[i] = 0;
  return pos;
}

}  // namespace

size_t nv_snprintf_mb2(const charset_info *, char *to, size_t room, const char *format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = wide_vsnprintf<2>(to, room, format, args);
  va_end(args);
  return n;
}

size_t nv_snprintf_utf32(const charset_info *, char *to, size_t room, const char *format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = wide_vsnprintf<4>(to, room, format, args);
  va_end(args);
  return n;
}

namespace {

/* Fills [p, end) with the 2-byte unit v; an odd last byte gets v's first
   byte. */
void fill_units16(char *p, char *end, unsigned v) {
  for (; end - p >= 2; p += 2) put16(p, v);
  if (p < end) *p = static_cast<char>(v >> 8);
}

}  // namespace

/* The Unicode Collation Algorithm collations of ucs2 share this range;
   their contractions are not looked at here, so a pattern that ends in
   the first letter of a contraction gives the key range of the letter
   alone. */
bool nv_like_range_ucs2(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                        char w_one, char w_many, size_t room, char *min_str, char *max_str,
                        size_t *min_length, size_t *max_length) {
  const char *const end = ptr + ptr_length;
  char *const min_org = min_str;
  char *const min_end = min_str + room;
  char *const max_end = max_str + room;
  size_t budget = room / (cs->mbmaxlen ? cs->mbmaxlen : 1);
  const nv_contractions *contractions = cs->contractions;
  auto is = [](const char *p, char c) { return p[0] == 0 && p[1] == c; };
  auto byte = [](char c) { return static_cast<uint8_t>(c); };
  /* From here on anything matches: the widest range over the rest. */
  auto open_end = [&] {
    *min_length = (cs->state & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
    *max_length = room;
    fill_units16(min_str, min_end, 0);
    fill_units16(max_str, max_end, cs->max_sort_char);
    return false;
  };

  for (; end - ptr >= 2 && min_end - min_str >= 2 && budget; ptr += 2, budget--) {
    if (is(ptr, escape) && end - ptr >= 4) {
      ptr += 2;
    } else if (is(ptr, w_one)) {
      put16(min_str, cs->min_sort_char);
      put16(max_str, cs->max_sort_char);
      min_str += 2;
      max_str += 2;
      continue;
    } else if (is(ptr, w_many)) {
      return open_end();
    }
    /* A letter that may begin a contraction sorts elsewhere when the
       contraction is formed, so a range may not end between its two
       letters: a wildcard after it, or a contraction that does not fit
       whole, leaves the rest open. */
    if (contractions && ptr[0] == 0 && nv_contraction_letter(contractions, byte(ptr[1])) &&
        end - ptr >= 4) {
      if (is(ptr + 2, w_one) || is(ptr + 2, w_many)) return open_end();
      if (ptr[2] == 0 && nv_contraction_weight(contractions, byte(ptr[1]), byte(ptr[3]))) {
        if (budget == 1 || min_end - min_str < 4) return open_end();
        min_str[0] = max_str[0] = ptr[0];
        min_str[1] = max_str[1] = ptr[1];
        min_str += 2;
        max_str += 2;
        ptr += 2;
        budget--;
      }
    }
    min_str[0] = max_str[0] = ptr[0];
    min_str[1] = max_str[1] = ptr[1];
    min_str += 2;
    max_str += 2;
  }

  /* Without a wildcard the range is the text itself; a smallest
     character at its end sorts as the space it pads to. */
  for (char *p = min_str; p - min_org >= 2 && p[-2] == 0 && p[-1] == 0; p -= 2) p[-1] = 0x20;
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  fill_units16(min_str, min_end, 0x20);
  fill_units16(max_str, max_end, 0x20);
  return false;
}

/* utf16 reads its pattern unit by unit too; a surrogate pair is two
   ordinary units to a key range. */
bool nv_like_range_utf16(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length) {
  return nv_like_range_ucs2(cs, ptr, ptr_length, escape, w_one, w_many, room, min_str, max_str,
                            min_length, max_length);
}

/* ------------------------------------------------------ ucs2 collations */

int nv_strnncoll_ucs2(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl, bool b_is_prefix) {
  return nv_units::strnncoll<2, false>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncoll_ucs2_bin(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                          size_t bl, bool b_is_prefix) {
  return nv_units::strnncoll<2, true>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncollsp_ucs2(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl) {
  return nv_units::strnncollsp<2, false>(cs, a, al, b, bl);
}

int nv_strnncollsp_ucs2_bin(const charset_info *cs, const uint8_t *a, size_t al,
                            const uint8_t *b, size_t bl) {
  return nv_units::strnncollsp<2, true>(cs, a, al, b, bl);
}

namespace {

/* End of what the space-padded comparisons look at: whole units only (an
   odd last byte is never compared), without the trailing 2-byte spaces.
   A hash that took in more would tell apart texts that compare equal. */
const uint8_t *compared_end(const charset_info *cs, const uint8_t *key, size_t length) {
  return key + nv_lengthsp_mb2(cs, reinterpret_cast<const char *>(key), length & ~size_t{1});
}

}  // namespace

void nv_hash_sort_ucs2(const charset_info *cs, const uint8_t *key, size_t length, uint64_t *nr1,
                       uint64_t *nr2) {
  const uint8_t *e = compared_end(cs, key, length);
  uint64_t m1 = *nr1, m2 = *nr2;
  for (; e - key >= 2; key += 2) {
    const nv_wc_t w = nv_units::weight(cs, unit16(key));
    nv_hash_add(m1, m2, static_cast<uint8_t>(w & 0xFF));
    nv_hash_add(m1, m2, static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  *nr1 = m1;
  *nr2 = m2;
}

void nv_hash_sort_ucs2_bin(const charset_info *cs, const uint8_t *key, size_t length,
                           uint64_t *nr1, uint64_t *nr2) {
  const uint8_t *e = compared_end(cs, key, length);
  uint64_t m1 = *nr1, m2 = *nr2;
  for (; key < e; key++) nv_hash_add(m1, m2, *key);
  *nr1 = m1;
  *nr2 = m2;
}

int nv_wildcmp_ucs2_ci(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many) {
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many,
                            cs->caseinfo);
}

int nv_wildcmp_ucs2_bin(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many) {
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many, nullptr);
}

/* ----------------------------------------------------------------- tables */

const charset_handler nv_charset_ucs2_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_ucs2,
    .mbcharlen = nv_mbcharlen_ucs2,
    .numchars = nv_numchars_ucs2,
    .charpos = nv_charpos_ucs2,
    .well_formed_len = nv_well_formed_len_ucs2,
    .lengthsp = nv_lengthsp_mb2,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_ucs2_uni,
    .wc_mb = nv_uni_ucs2,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb2_or_mb4,
    .casedn_str = nv_casedn_str_mb2_or_mb4,
    .caseup = nv_caseup_ucs2,
    .casedn = nv_casedn_ucs2,
    .snprintf = nv_snprintf_mb2,
    .long10_to_str = nv_l10tostr_mb2_or_mb4,
    .longlong10_to_str = nv_ll10tostr_mb2_or_mb4,
    .fill = nv_fill_mb2,
    .strntol = nv_strntol_mb2_or_mb4,
    .strntoul = nv_strntoul_mb2_or_mb4,
    .strntoll = nv_strntoll_mb2_or_mb4,
    .strntoull = nv_strntoull_mb2_or_mb4,
    .strntod = nv_strntod_mb2_or_mb4,
    .strtoll10 = nv_strtoll10_mb2,
    .strntoull10rnd = nv_strntoull10rnd_mb2_or_mb4,
    .scan = nv_scan_mb2,
};

const collation_handler nv_collation_ucs2_general_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_ucs2,
    .strnncollsp = nv_strnncollsp_ucs2,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_ucs2,
    .wildcmp = nv_wildcmp_ucs2_ci,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_ucs2,
    .propagate = nv_propagate_simple,
};

const collation_handler nv_collation_ucs2_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_ucs2_bin,
    .strnncollsp = nv_strnncollsp_ucs2_bin,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_ucs2,
    .wildcmp = nv_wildcmp_ucs2_bin,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_ucs2_bin,
    .propagate = nv_propagate_simple,
};
