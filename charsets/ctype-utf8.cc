/*
  ctype-utf8.cc - the utf8 (at most three bytes), utf8mb4 and filename
  character sets.

  Decoding and encoding, case mapping through the descriptor's Unicode case
  table, the general (case- and accent-folding) and binary collations, sort
  keys shared with the other Unicode sets, LIKE over code points, hashing,
  and the filename set that spells any text in file-name-safe ASCII.  The
  counting, class and cell operations are the generic multibyte ones
  (ctype-mb.cc); the Unicode tables and the byte tables of the descriptors
  are generated (data/uni_*.cc).
*/
#include <cstring>

#include "charsets/ctype-internal.h"

namespace {

using u8 = uint8_t;

// A continuation byte has the form 10xxxxxx.
constexpr bool is_cont(u8 c) { return (c & 0xC0) == 0x80; }

/* One decoder for both sets: max_len 3 for utf8, 4 for utf8mb4.  The
   length check comes before the continuation checks, so a truncated
   sequence always asks for more input. */
template <unsigned max_len>
inline int utf8_decode(nv_wc_t *wc, const u8 *s, const u8 *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  u8 c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  // Bytes 0x80–0xBF are stray continuations, and 0xC0 and 0xC1 could only start overlong two-byte
  // forms.
  if (c < 0xC2) return CS_ILLEGAL_SEQUENCE;
  if (c < 0xE0) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    if (!is_cont(s[1])) return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x1Fu} << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (e - s < 3) return CS_NEED_MORE_INPUT3;
    // E0 followed by a byte below A0 would encode a value that fits in two bytes, so it is refused
    // as overlong.
    if (!is_cont(s[1]) || !is_cont(s[2]) || (c == 0xE0 && s[1] < 0xA0))
      return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x0Fu} << 12) | (nv_wc_t{s[1] & 0x3Fu} << 6) | (s[2] & 0x3F);
    return 3;
  }
  // With max_len 3, every lead byte from F0 up is refused. For utf8mb4, F0 needs a second byte of
  // at least 90, since anything lower is overlong. F4 needs one below 90, which keeps the value at
  // or below U+10FFFF.
  if (max_len == 4 && c <= 0xF4) {
    if (e - s < 4) return CS_NEED_MORE_INPUT4;
    if (!is_cont(s[1]) || !is_cont(s[2]) || !is_cont(s[3]) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] >= 0x90))
      return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x07u} << 18) | (nv_wc_t{s[1] & 0x3Fu} << 12) |
          (nv_wc_t{s[2] & 0x3Fu} << 6) | (s[3] & 0x3F);
    return 4;
  }
  return CS_ILLEGAL_SEQUENCE;
}

/* The same rules over NUL-terminated text: each byte is looked at only
   after the one before it passed, and the NUL fails the continuation
   test, so nothing past the terminator is read. */
template <unsigned max_len>
inline int utf8_decode_str(nv_wc_t *wc, const u8 *s) {
  u8 c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (c < 0xC2) return CS_ILLEGAL_SEQUENCE;
  if (c < 0xE0) {
    if (!is_cont(s[1])) return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x1Fu} << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (!is_cont(s[1]) || (c == 0xE0 && s[1] < 0xA0) || !is_cont(s[2]))
      return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x0Fu} << 12) | (nv_wc_t{s[1] & 0x3Fu} << 6) | (s[2] & 0x3F);
    return 3;
  }
  if (max_len == 4 && c <= 0xF4) {
    if (!is_cont(s[1]) || (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90) ||
        !is_cont(s[2]) || !is_cont(s[3]))
      return CS_ILLEGAL_SEQUENCE;
    *wc = (nv_wc_t{c & 0x07u} << 18) | (nv_wc_t{s[1] & 0x3Fu} << 12) |
          (nv_wc_t{s[2] & 0x3Fu} << 6) | (s[3] & 0x3F);
    return 4;
  }
  return CS_ILLEGAL_SEQUENCE;
}

constexpr int utf8_encoded_length(nv_wc_t wc) {
  // The boundaries follow the UTF-8 byte forms: 0x7F takes 1 byte, 0x7FF takes 2, 0x800 takes 3
  // and 0x10000 takes 4.
  return wc < 0x80 ? 1 : wc < 0x800 ? 2 : wc <= 0xFFFF ? 3 : 4;
}

template <unsigned max_len>
inline int utf8_encode(nv_wc_t wc, u8 *s, u8 *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  // utf8 refuses anything above U+FFFF. utf8mb4 takes any value that fits the 21 bits of a
  // four-byte form.
  if (wc > (max_len == 4 ? 0x1FFFFF : 0xFFFF)) return CS_ILLEGAL_SEQUENCE;
  int n = utf8_encoded_length(wc);
  // Too little room returns -100 minus the length needed; a three-byte character with two bytes
  // left returns -103.
  if (e - s < n) return -100 - n;
  switch (n) {
    case 1:
      s[0] = static_cast<u8>(wc);
      break;
    case 2:
      s[0] = static_cast<u8>(0xC0 | (wc >> 6));
      s[1] = static_cast<u8>(0x80 | (wc & 0x3F));
      break;
    case 3:
      s[0] = static_cast<u8>(0xE0 | (wc >> 12));
      s[1] = static_cast<u8>(0x80 | ((wc >> 6) & 0x3F));
      s[2] = static_cast<u8>(0x80 | (wc & 0x3F));
      break;
    default:
      s[0] = static_cast<u8>(0xF0 | (wc >> 18));
      s[1] = static_cast<u8>(0x80 | ((wc >> 12) & 0x3F));
      s[2] = static_cast<u8>(0x80 | ((wc >> 6) & 0x3F));
      s[3] = static_cast<u8>(0x80 | (wc & 0x3F));
  }
  return n;
}

/* ------------------------------------------------------ case and weights */

inline const nv_unicase_char *case_entry(const nv_unicase_char *const *table, nv_wc_t wc) {
  // The table has pages of 256 entries chosen by the high byte. A missing table, a missing page or
  // a code point above U+FFFF all give no entry, and callers then keep the code point.
  if (!table || wc > 0xFFFF) return nullptr;
  const nv_unicase_char *page = table[wc >> 8];
  return page ? &page[wc & 0xFF] : nullptr;
}

inline nv_wc_t to_upper(const charset_info *cs, nv_wc_t wc) {
  const nv_unicase_char *c = case_entry(cs->caseinfo, wc);
  return c ? c->toupper : wc;
}

inline nv_wc_t to_lower(const charset_info *cs, nv_wc_t wc) {
  const nv_unicase_char *c = case_entry(cs->caseinfo, wc);
  return c ? c->tolower : wc;
}

/* Weight of the general collations: the sort column, the code point where
   the table has no page, and one weight for everything above U+FFFF. */
inline nv_wc_t general_weight(const nv_unicase_char *const *table, nv_wc_t wc) {
  // Every supplementary character weighs 0xFFFD. U+10000 and U+1F600 therefore compare equal in
  // the general collations.
  if (wc > 0xFFFF) return 0xFFFD;
  const nv_unicase_char *c = case_entry(table, wc);
  return c ? c->sort : wc;
}

/* LIKE compares code points up to U+FFFF by their sort weight. */
inline nv_wc_t like_weight(const nv_unicase_char *const *table, nv_wc_t wc) {
  // Unlike general_weight there is no cap: above U+FFFF, case_entry finds nothing and the code
  // point itself is compared.
  const nv_unicase_char *c = case_entry(table, wc);
  return c ? c->sort : wc;
}

using mapper = nv_wc_t (*)(const charset_info *, nv_wc_t);

/* In place over NUL-terminated text.  A character whose mapping would
   encode longer is kept as it is: the text may not grow under its
   caller, which gave no room for that. */
template <unsigned max_len>
size_t case_str(const charset_info *cs, char *str, mapper map) {
  u8 *src = reinterpret_cast<u8 *>(str);
  u8 *dst = src;
  while (*src) {
    nv_wc_t wc;
    int n = utf8_decode_str<max_len>(&wc, src);
    // A sequence that fails to decode ends the walk; the terminator is written at dst, so the text
    // is cut there.
    if (n <= 0) break;
    nv_wc_t mapped = map(cs, wc);
    // The mapping is also kept out when it leaves the set's range, since the encoder would refuse
    // it.
    if (utf8_encoded_length(mapped) > n || mapped > (max_len == 4 ? 0x10FFFF : 0xFFFF))
      mapped = wc;
    src += n;
    // The mapped form is never longer than the n bytes just read, so dst stays at or behind src
    // and dst + 4 is always enough room.
    dst += utf8_encode<max_len>(mapped, dst, dst + 4);
  }
  *dst = 0;
  // This is the new length in bytes, not counting the terminator.
  return static_cast<size_t>(dst - reinterpret_cast<u8 *>(str));
}

/* Into a destination with room; when the destination is the source, a
   mapping that would encode longer keeps the character, as above. */
template <unsigned max_len>
size_t case_buf(const charset_info *cs, char *src_, size_t srclen, char *dst_, size_t dstlen,
                mapper map) {
  const u8 *src = reinterpret_cast<const u8 *>(src_);
  const u8 *se = src + srclen;
  u8 *dst = reinterpret_cast<u8 *>(dst_);
  u8 *d0 = dst;
  u8 *de = dst + dstlen;
  // Only an exact match of the two pointers counts as in place.
  bool in_place = src_ == dst_;
  while (src < se) {
    nv_wc_t wc;
    int n = utf8_decode<max_len>(&wc, src, se);
    if (n <= 0) break;
    nv_wc_t mapped = map(cs, wc);
    if (in_place && utf8_encoded_length(mapped) > n) mapped = wc;
    int w = utf8_encode<max_len>(mapped, dst, de);
    // A bad source sequence or a full destination stops the mapping; the bytes written so far are
    // returned.
    if (w <= 0) break;
    src += n;
    dst += w;
  }
  return static_cast<size_t>(dst - d0);
}

/* ------------------------------------------------------------ collations */

int bytes_cmp(const u8 *a, size_t al, const u8 *b, size_t bl) {
  size_t n = al < bl ? al : bl;
  // The memcmp result is brought to -1, 0 or 1, and with an equal common part the shorter string
  // sorts first.
  int r = n ? std::memcmp(a, b, n) : 0;
  if (r) return r < 0 ? -1 : 1;
  return al == bl ? 0 : (al < bl ? -1 : 1);
}

int length_sign(size_t al, size_t bl) { return al == bl ? 0 : (al < bl ? -1 : 1); }

/* The remainder of the longer string after an equal part: the first byte
   that is not a space decides. */
int compare_tail(const u8 *t, size_t len, bool a_is_longer) {
  for (const u8 *e = t + len; t < e; t++) {
    if (*t != 0x20) {
      // A byte below a space sorts before the padding. For "a" against "a\t", b is longer and its
      // tab gives -1, negated to 1, so "a" sorts after "a\t".
      int r = *t < 0x20 ? -1 : 1;
      return a_is_longer ? r : -r;
    }
  }
  return 0;
}

template <unsigned max_len>
int general_coll(const charset_info *cs, const u8 *a, size_t al, const u8 *b, size_t bl,
                 bool b_is_prefix, bool pad_space) {
  const u8 *ae = a + al;
  const u8 *be = b + bl;
  while (a < ae && b < be) {
    nv_wc_t wa, wb;
    int na = utf8_decode<max_len>(&wa, a, ae);
    int nb = utf8_decode<max_len>(&wb, b, be);
    // Once either side fails to decode, the remainders of both are compared as plain bytes.
    if (na <= 0 || nb <= 0)
      return bytes_cmp(a, static_cast<size_t>(ae - a), b, static_cast<size_t>(be - b));
    wa = general_weight(cs->caseinfo, wa);
    wb = general_weight(cs->caseinfo, wb);
    // Weights are compared unsigned, and the result is always -1 or 1.
    if (wa != wb) return wa > wb ? 1 : -1;
    a += na;
    b += nb;
  }
  size_t a_left = static_cast<size_t>(ae - a);
  size_t b_left = static_cast<size_t>(be - b);
  if (!pad_space) {
    // With b_is_prefix, a b that is used up counts as equal whatever a has left: "abc" against
    // "ab" gives 0.
    if (b_is_prefix && b_left == 0) return 0;
    return length_sign(a_left, b_left);
  }
  // The loop ends when either side is used up, so equal remainders mean both are empty.
  if (a_left == b_left) return 0;
  return a_left > b_left ? compare_tail(a, a_left, true) : compare_tail(b, b_left, false);
}

template <unsigned max_len>
int general_casecmp(const charset_info *cs, const char *sa, const char *sb) {
  const u8 *a = reinterpret_cast<const u8 *>(sa);
  const u8 *b = reinterpret_cast<const u8 *>(sb);
  while (*a && *b) {
    nv_wc_t wa, wb;
    int n = utf8_decode_str<max_len>(&wa, a);
    if (n <= 0) return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
    a += n;
    n = utf8_decode_str<max_len>(&wb, b);
    if (n <= 0) return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
    b += n;
    wa = to_lower(cs, wa);
    wb = to_lower(cs, wb);
    // The result is the difference of the lowered code points, so only its sign is meaningful.
    if (wa != wb) return static_cast<int>(wa) - static_cast<int>(wb);
  }
  // One string has ended, so its terminator is compared with the other's next byte.
  return static_cast<int>(*a) - static_cast<int>(*b);
}

template <unsigned max_len>
void general_hash(const charset_info *cs, const u8 *key, size_t len, uint64_t *nr1,
                  uint64_t *nr2) {
  const u8 *e = key + len;
  while (e > key && e[-1] == 0x20) e--;
  uint64_t m1 = *nr1, m2 = *nr2;
  while (key < e) {
    nv_wc_t wc;
    int n = utf8_decode<max_len>(&wc, key, e);
    // Hashing stops at the first sequence that does not decode.
    if (n <= 0) break;
    wc = general_weight(cs->caseinfo, wc);
    // The weight goes in low byte first.
    nv_hash_add(m1, m2, static_cast<u8>(wc & 0xFF));
    nv_hash_add(m1, m2, static_cast<u8>((wc >> 8) & 0xFF));
    if (wc > 0xFFFF) nv_hash_add(m1, m2, static_cast<u8>((wc >> 16) & 0xFF));
    key += n;
  }
  *nr1 = m1;
  *nr2 = m2;
}

/* LIKE over code points; decode is the set's decoder. */
using decoder = int (*)(const charset_info *, nv_wc_t *, const u8 *, const u8 *);

// Returns 0 for a match and 1 for no match. It returns -1 when the text ran out while the pattern
// still needed characters. A null weights table compares code points, and dec decides how both
// strings are read.
int wild_unicode(const charset_info *cs, decoder dec, const u8 *str, const u8 *str_end,
                 const u8 *wild, const u8 *wild_end, nv_wc_t escape, nv_wc_t w_one,
                 nv_wc_t w_many, const nv_unicase_char *const *weights) {
  if (wild == wild_end) return str == str_end ? 0 : 1;
  nv_wc_t w, s;
  int n;
  while (wild != wild_end) {
    // A pattern that does not decode never matches.
    if ((n = dec(cs, &w, wild, wild_end)) <= 0) return 1;
    if (w == w_many) break;
    wild += n;
    bool escaped = false;
    // An escape at the very end of the pattern is taken as a literal character.
    if (w == escape && wild < wild_end) {
      if ((n = dec(cs, &w, wild, wild_end)) <= 0) return 1;
      wild += n;
      escaped = true;
    }
    if ((n = dec(cs, &s, str, str_end)) <= 0) return 1;
    str += n;
    // An unescaped one-wildcard takes any single character, whatever its weight.
    if (!escaped && w == w_one) continue;
    if (like_weight(weights, w) != like_weight(weights, s)) return 1;
  }
  if (wild == wild_end) return str == str_end ? 0 : 1;

  /* A run of many-wildcards, with the one-wildcards in it. */
  while (wild != wild_end) {
    if ((n = dec(cs, &w, wild, wild_end)) <= 0) return 1;
    if (w == w_many) {
      wild += n;
    } else if (w == w_one) {
      wild += n;
      // A one-wildcard after a many-wildcard still needs one character.
      if (str == str_end) return -1;
      if ((n = dec(cs, &s, str, str_end)) <= 0) return 1;
      str += n;
    } else {
      break;
    }
  }
  // A pattern that ends in many-wildcards matches whatever text is left.
  if (wild == wild_end) return 0;
  if (str == str_end) return -1;
  nv_wc_t c;
  if ((n = dec(cs, &c, wild, wild_end)) <= 0) return 1;
  wild += n;
  // The literal after the wildcard run may itself be escaped.
  if (c == escape && wild < wild_end) {
    if ((n = dec(cs, &c, wild, wild_end)) <= 0) return 1;
    wild += n;
  }
  // Tries each place in the text where a character of the same weight as c appears, and matches
  // the rest of the pattern from just after it.
  nv_wc_t cw = like_weight(weights, c);
  for (;;) {
    for (;;) {
      if (str == str_end) return -1;
      if ((n = dec(cs, &s, str, str_end)) <= 0) return 1;
      str += n;
      if (like_weight(weights, s) == cw) break;
    }
    int r = wild_unicode(cs, dec, str, str_end, wild, wild_end, escape, w_one, w_many, weights);
    // A match is returned at once. A -1 also ends the search, since a later start leaves even less
    // text.
    if (r <= 0) return r;
  }
}

// These adapters give the fixed UTF-8 decoders and the descriptor's own decoder one signature for
// wild_unicode.
int dec_utf8mb3(const charset_info *, nv_wc_t *wc, const u8 *s, const u8 *e) {
  return utf8_decode<3>(wc, s, e);
}
int dec_utf8mb4(const charset_info *, nv_wc_t *wc, const u8 *s, const u8 *e) {
  return utf8_decode<4>(wc, s, e);
}
int dec_set(const charset_info *cs, nv_wc_t *wc, const u8 *s, const u8 *e) {
  return cs->cset->mb_wc(cs, wc, s, e);
}

// The int is sign-extended through 64 bits before it becomes a code point, rather than being read
// as unsigned.
nv_wc_t wild_arg(int v) { return static_cast<nv_wc_t>(static_cast<int64_t>(v)); }

/* ------------------------------------------------------------ filename */

struct filename_range {
  // Each range covers the code points from first to last. codes is indexed by wc - first, and 0
  // there means no short code.
  uint16_t first;
  uint16_t last;
  const uint16_t *codes;
};
constexpr filename_range filename_ranges[] = {
    {0x00C0, 0x05FF, filename_uni2code_00C0}, {0x1E00, 0x1FFF, filename_uni2code_1E00},
    {0x2160, 0x217F, filename_uni2code_2160}, {0x24B0, 0x24EF, filename_uni2code_24B0},
    {0xFF20, 0xFF5F, filename_uni2code_FF20},
};

// A linear search over the few ranges. The result is 0 when no range holds wc or when its entry is
// 0.
unsigned filename_code(nv_wc_t wc) {
  for (const filename_range &r : filename_ranges)
    if (wc >= r.first && wc <= r.last) return r.codes[wc - r.first];
  return 0;
}

// Only lowercase digits are read, matching what nv_wc_mb_filename writes.
int hex_value(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

/* --------------------------------------------------------------- decoding */

int nv_mb_wc_utf8mb3(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return utf8_decode<3>(wc, s, e);
}

int nv_mb_wc_utf8mb4(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return utf8_decode<4>(wc, s, e);
}

// There is no end pointer: the text must be NUL-terminated, and the decoder stops at the
// terminator.
int nv_mb_wc_utf8mb4_no_range(const charset_info *, nv_wc_t *wc, const uint8_t *s) {
  return utf8_decode_str<4>(wc, s);
}

int nv_wc_mb_utf8mb3(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return utf8_encode<3>(wc, s, e);
}

int nv_wc_mb_utf8mb4(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return utf8_encode<4>(wc, s, e);
}

unsigned nv_ismbchar_utf8mb3(const charset_info *, const char *b, const char *e) {
  nv_wc_t wc;
  int n = utf8_decode<3>(&wc, reinterpret_cast<const u8 *>(b), reinterpret_cast<const u8 *>(e));
  // Only a well-formed multibyte character reports its length. ASCII, bad sequences and truncated
  // sequences all report 0.
  return n > 1 ? static_cast<unsigned>(n) : 0;
}

unsigned nv_ismbchar_utf8mb4(const charset_info *, const char *b, const char *e) {
  nv_wc_t wc;
  int n = utf8_decode<4>(&wc, reinterpret_cast<const u8 *>(b), reinterpret_cast<const u8 *>(e));
  return n > 1 ? static_cast<unsigned>(n) : 0;
}

// The length comes from the lead byte alone, and the bytes after it are not checked. Continuation
// bytes, C0, C1 and F0 up give 0.
unsigned nv_mbcharlen_utf8mb3(const charset_info *, unsigned c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 0;
}

unsigned nv_mbcharlen_utf8mb4(const charset_info *, unsigned c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  // utf8mb4 adds four-byte characters for lead bytes F0 to F7.
  if (c < 0xF8) return 4;
  return 0;
}

/* ----------------------------------------------------------- case mapping */

size_t nv_caseup_str_utf8mb3(const charset_info *cs, char *str) {
  // The _str forms map NUL-terminated text in place; the forms with lengths below go through
  // case_buf.
  return case_str<3>(cs, str, to_upper);
}
size_t nv_casedn_str_utf8mb3(const charset_info *cs, char *str) {
  return case_str<3>(cs, str, to_lower);
}
size_t nv_caseup_str_utf8mb4(const charset_info *cs, char *str) {
  return case_str<4>(cs, str, to_upper);
}
size_t nv_casedn_str_utf8mb4(const charset_info *cs, char *str) {
  return case_str<4>(cs, str, to_lower);
}
size_t nv_caseup_utf8mb3(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buf<3>(cs, src, srclen, dst, dstlen, to_upper);
}
size_t nv_casedn_utf8mb3(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buf<3>(cs, src, srclen, dst, dstlen, to_lower);
}
size_t nv_caseup_utf8mb4(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buf<4>(cs, src, srclen, dst, dstlen, to_upper);
}
size_t nv_casedn_utf8mb4(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buf<4>(cs, src, srclen, dst, dstlen, to_lower);
}

/* ------------------------------------------------------------- collations */

int nv_strnncoll_utf8mb3(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix) {
  // strnncoll compares with no padding. strnncollsp treats trailing spaces as padding and ignores
  // b_is_prefix.
  return general_coll<3>(cs, a, al, b, bl, b_is_prefix, false);
}
int nv_strnncollsp_utf8mb3(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl) {
  return general_coll<3>(cs, a, al, b, bl, false, true);
}
int nv_strnncoll_utf8mb4(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix) {
  return general_coll<4>(cs, a, al, b, bl, b_is_prefix, false);
}
int nv_strnncollsp_utf8mb4(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl) {
  return general_coll<4>(cs, a, al, b, bl, false, true);
}

// Case-insensitive comparison of NUL-terminated strings through the lowercase mapping.
int nv_strcasecmp_utf8mb3(const charset_info *cs, const char *a, const char *b) {
  return general_casecmp<3>(cs, a, b);
}
int nv_strcasecmp_utf8mb4(const charset_info *cs, const char *a, const char *b) {
  return general_casecmp<4>(cs, a, b);
}

void nv_hash_sort_utf8mb3(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2) {
  general_hash<3>(cs, key, length, nr1, nr2);
}
void nv_hash_sort_utf8mb4(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2) {
  general_hash<4>(cs, key, length, nr1, nr2);
}

size_t nv_strnxfrm_unicode(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                           const uint8_t *src, size_t srclen, unsigned flags) {
  uint8_t *d0 = dst;
  uint8_t *de = dst + room;
  const uint8_t *se = src + srclen;
  // Binary descriptors weigh by code point and the others by general_weight.
  bool binary = (nv_cs_state(cs) & CS_BINARY) != 0;
  while (dst < de && nweights) {
    nv_wc_t wc;
    int n = cs->cset->mb_wc(cs, &wc, src, se);
    if (n <= 0) break;
    src += n;
    // A binary weight keeps only the low 16 bits, so U+1F600 weighs F600. Under the general rule
    // every supplementary character weighs FFFD.
    nv_wc_t w = binary ? (wc & 0xFFFF) : general_weight(cs->caseinfo, wc);
    *dst++ = static_cast<uint8_t>(w >> 8);
    // With an odd room the last weight gets only its high byte.
    if (dst < de) *dst++ = static_cast<uint8_t>(w & 0xFF);
    nweights--;
  }
  // Each weight still owed is padded with 00 20, the binary weight of a space.
  if (dst < de && nweights && (flags & NV_STRXFRM_PAD_WITH_SPACE)) {
    for (; dst < de && nweights; nweights--) {
      *dst++ = 0x00;
      if (dst < de) *dst++ = 0x20;
    }
  }
  // Level 0 is passed, and only the bytes written so far are inverted or reversed.
  nv_strxfrm_desc_and_reverse(d0, dst, flags, 0);
  // Padding to full length comes after the reverse step, so it stays unreversed.
  if ((flags & NV_STRXFRM_PAD_TO_MAXLEN) && dst < de) {
    while (dst < de) {
      *dst++ = 0x00;
      if (dst < de) *dst++ = 0x20;
    }
  }
  return static_cast<size_t>(dst - d0);
}

// A utf8 character of up to three bytes gives a two-byte weight, rounding up: 30 bytes give 20,
// and 31 give 21.
size_t nv_strnxfrmlen_utf8mb3(const charset_info *, size_t length) { return (length * 2 + 2) / 3; }
// A utf8mb4 character of up to four bytes gives a two-byte weight: 40 bytes give 20.
size_t nv_strnxfrmlen_utf8mb4(const charset_info *, size_t length) { return (length + 1) / 2; }

int nv_wildcmp_unicode(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many, const nv_unicase_char *const *weights) {
  // Reads both strings with the descriptor's own decoder, for sets other than UTF-8 such as utf32.
  return wild_unicode(cs, dec_set, reinterpret_cast<const u8 *>(str),
                      reinterpret_cast<const u8 *>(str_end), reinterpret_cast<const u8 *>(wild),
                      reinterpret_cast<const u8 *>(wild_end), wild_arg(escape), wild_arg(w_one),
                      wild_arg(w_many), weights);
}

/* These read UTF-8 whatever the descriptor's own decoder: the filename
   collation matches its encoded bytes as UTF-8. */
int nv_wildcmp_utf8mb3(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many) {
  return wild_unicode(cs, dec_utf8mb3, reinterpret_cast<const u8 *>(str),
                      reinterpret_cast<const u8 *>(str_end), reinterpret_cast<const u8 *>(wild),
                      reinterpret_cast<const u8 *>(wild_end), wild_arg(escape), wild_arg(w_one),
                      wild_arg(w_many), cs->caseinfo);
}

int nv_wildcmp_utf8mb4(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many) {
  return wild_unicode(cs, dec_utf8mb4, reinterpret_cast<const u8 *>(str),
                      reinterpret_cast<const u8 *>(str_end), reinterpret_cast<const u8 *>(wild),
                      reinterpret_cast<const u8 *>(wild_end), wild_arg(escape), wild_arg(w_one),
                      wild_arg(w_many), cs->caseinfo);
}

/* --------------------------------------------------------------- filename */

int nv_wc_mb_filename(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  // Lowercase hex digits, the only ones hex_value reads back.
  static const char hex[] = "0123456789abcdef";
  if (s >= e) return CS_NEED_MORE_INPUT;
  // A byte marked safe in filename_safe_char stands for itself.
  if (wc < 128 && filename_safe_char[wc]) {
    *s = static_cast<uint8_t>(wc);
    return 1;
  }
  /* The escapes spell 16 bits: a code point beyond them would come back as
     another character, so the set cannot hold it. */
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  // The short form needs three bytes of room.
  if (e - s < 3) return CS_NEED_MORE_INPUT3;
  *s = '@';
  // The two bytes after '@' carry code / 80 and code % 80 above 0x30. For code 100, that gives
  // 0x31 and 0x44, so the result is "@1D".
  if (unsigned code = filename_code(wc)) {
    s[1] = static_cast<uint8_t>(0x30 + code / 80);
    s[2] = static_cast<uint8_t>(0x30 + code % 80);
    return 3;
  }
  // Without a short code the character is written as '@' and four hex digits; 0x4E2D becomes
  // "@4e2d".
  if (e - s < 5) return CS_NEED_MORE_INPUT5;
  s[1] = hex[(wc >> 12) & 0xF];
  s[2] = hex[(wc >> 8) & 0xF];
  s[3] = hex[(wc >> 4) & 0xF];
  s[4] = hex[wc & 0xF];
  return 5;
}

int nv_mb_wc_filename(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  uint8_t b = *s;
  // Encoded text is pure ASCII, so any high byte is refused.
  if (b >= 0x80) return CS_ILLEGAL_SEQUENCE;
  if (filename_safe_char[b]) {
    *wc = b;
    return 1;
  }
  // Any other byte that is not safe must start an escape.
  if (b != '@') return CS_ILLEGAL_SEQUENCE;
  if (e - s < 3) return CS_NEED_MORE_INPUT3;
  uint8_t b1 = s[1], b2 = s[2];
  // Undoes the short form: for "@1D", (0x31 - 0x30) * 80 + (0x44 - 0x30) is 100.
  if (b1 >= 0x30 && b1 <= 0x7F && b2 >= 0x30 && b2 <= 0x7F) {
    unsigned code = (b1 - 0x30u) * 80 + (b2 - 0x30u);
    // A short code decodes only when the table has a nonzero entry for it.
    if (code < NV_FILENAME_CODES && filename_touni[code]) {
      *wc = filename_touni[code];
      return 3;
    }
    // With no table entry, "@@@" stands for U+0000.
    if (b1 == '@' && b2 == '@') {
      *wc = 0;
      return 3;
    }
  }
  // Otherwise the two bytes already read are taken as the first two of four hex digits.
  if (e - s < 5) return CS_NEED_MORE_INPUT5;
  int h1 = hex_value(b1), h2 = hex_value(b2), h3 = hex_value(s[3]), h4 = hex_value(s[4]);
  if (h1 < 0 || h2 < 0 || h3 < 0 || h4 < 0) return CS_ILLEGAL_SEQUENCE;
  *wc = static_cast<nv_wc_t>((h1 << 12) | (h2 << 8) | (h3 << 4) | h4);
  return 5;
}

/* ----------------------------------------------------------------- tables */

const charset_handler nv_charset_utf8mb3_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_utf8mb3,
    .mbcharlen = nv_mbcharlen_utf8mb3,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_mb,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_mb_wc_utf8mb3,
    .wc_mb = nv_wc_mb_utf8mb3,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_utf8mb3,
    .casedn_str = nv_casedn_str_utf8mb3,
    .caseup = nv_caseup_utf8mb3,
    .casedn = nv_casedn_utf8mb3,
    NV_8BIT_NUMBER_SLOTS,
};

// utf8mb4 shares the generic counting and number slots with utf8 and differs in decoding, encoding
// and case mapping.
const charset_handler nv_charset_utf8mb4_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_utf8mb4,
    .mbcharlen = nv_mbcharlen_utf8mb4,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_mb,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_mb_wc_utf8mb4,
    .wc_mb = nv_wc_mb_utf8mb4,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_utf8mb4,
    .casedn_str = nv_casedn_str_utf8mb4,
    .caseup = nv_caseup_utf8mb4,
    .casedn = nv_casedn_utf8mb4,
    NV_8BIT_NUMBER_SLOTS,
};

// The filename set reuses every utf8mb3 slot except decoding and encoding, which use the escape
// form.
const charset_handler nv_charset_filename_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_utf8mb3,
    .mbcharlen = nv_mbcharlen_utf8mb3,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_mb,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_mb_wc_filename,
    .wc_mb = nv_wc_mb_filename,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_utf8mb3,
    .casedn_str = nv_casedn_str_utf8mb3,
    .caseup = nv_caseup_utf8mb3,
    .casedn = nv_casedn_utf8mb3,
    NV_8BIT_NUMBER_SLOTS,
};

// The general collation folds case and accents through the case table and joins the complex
// propagation.
const collation_handler nv_collation_utf8mb3_general_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf8mb3,
    .strnncollsp = nv_strnncollsp_utf8mb3,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf8mb3,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_utf8mb3,
    .strcasecmp = nv_strcasecmp_utf8mb3,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf8mb3,
    .propagate = nv_propagate_complex,
};

// The binary collation uses the generic multibyte byte-wise operations; only key making is
// Unicode-specific.
const collation_handler nv_collation_utf8mb3_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_mb_bin,
    .strnncollsp = nv_strnncollsp_mb_bin,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf8mb3,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_mb_bin,
    .strcasecmp = nv_strcasecmp_mb_bin,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_mb_bin,
    .propagate = nv_propagate_simple,
};

const collation_handler nv_collation_utf8mb4_general_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf8mb4,
    .strnncollsp = nv_strnncollsp_utf8mb4,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf8mb4,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_utf8mb4,
    .strcasecmp = nv_strcasecmp_utf8mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf8mb4,
    .propagate = nv_propagate_complex,
};

// The same generic byte-wise operations as utf8 binary, with key length sized for four-byte
// characters.
const collation_handler nv_collation_utf8mb4_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_mb_bin,
    .strnncollsp = nv_strnncollsp_mb_bin,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf8mb4,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_mb_bin,
    .strcasecmp = nv_strcasecmp_mb_bin,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_mb_bin,
    .propagate = nv_propagate_simple,
};

// Every slot matches utf8mb3 general_ci, so filename text collates and matches LIKE as utf8mb3
// bytes.
const collation_handler nv_collation_filename_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf8mb3,
    .strnncollsp = nv_strnncollsp_utf8mb3,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf8mb3,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_utf8mb3,
    .strcasecmp = nv_strcasecmp_utf8mb3,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf8mb3,
    .propagate = nv_propagate_complex,
};
