/*
  ctype-utf16.cc - the utf16 character set and its general and binary
  collations.

  Big-endian 16-bit units; U+10000-U+10FFFF take a high surrogate
  (first byte 0xD8-0xDB) followed by a low one (0xDC-0xDF).  A lone or
  reversed surrogate is an illegal sequence, and the surrogate code
  points themselves cannot be encoded.  The operations that work on
  whole 2-byte units without decoding (trailing spaces, fill, scan, the
  formatter, the LIKE key range) are ucs2's, in ctype-ucs2.cc.
*/
#include "charsets/ctype-internal.h"
#include "charsets/ctype-units.h"

namespace {

bool is_high(uint8_t b) { return (b & 0xFC) == 0xD8; }
bool is_low(uint8_t b) { return (b & 0xFC) == 0xDC; }

using nv_units::clamp_diff;
using nv_units::compare_rest;
using nv_units::weight;

/* Walks both strings a character at a time until one ends, a character
   does not decode (*result is then the byte comparison of the rests) or
   the weights differ.  Returns true when *result is final. */
template <bool Binary>
bool walk(const charset_info *cs, const uint8_t *&s, const uint8_t *se, const uint8_t *&t,
          const uint8_t *te, int *result) {
  while (s < se && t < te) {
    nv_wc_t ws, wt;
    // Each side decodes its own character, so a surrogate pair on one side meets a single unit on
    // the other by code point, not by byte count; the pointers advance by each side's own length.
    int sn = nv_utf16_uni(cs, &ws, s, se);
    int tn = nv_utf16_uni(cs, &wt, t, te);
    // A truncated or illegal sequence on either side ends the character walk, and from that point
    // on both rests are compared as raw bytes.
    if (sn <= 0 || tn <= 0) {
      *result = compare_rest(s, se, t, te);
      return true;
    }
    // In the general collation both code points become sort weights, so anything above U+FFFF
    // weighs U+FFFD and all supplementary characters compare equal to each other.
    if (!Binary) {
      ws = weight(cs, ws);
      wt = weight(cs, wt);
    }
    if (ws != wt) {
      *result = ws > wt ? 1 : -1;
      return true;
    }
    s += sn;
    t += tn;
  }
  return false;
}

template <bool Binary>
int strnncoll_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                    size_t bl, bool b_is_prefix) {
  const uint8_t *s = a, *se = a + al, *t = b, *te = b + bl;
  int result;
  if (walk<Binary>(cs, s, se, t, te, &result)) return result;
  // A true return from walk means one side has run out; with b_is_prefix, a fully consumed b
  // counts as equal however much of a is left.
  if (b_is_prefix && t == te) return 0;
  // Otherwise the longer remaining byte count sorts after the shorter one, and clamp_diff keeps
  // the sign of that difference within int.
  return clamp_diff((se - s) - (te - t));
}

template <bool Binary>
int strnncollsp_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl) {
  const uint8_t *s = a, *se = a + al, *t = b, *te = b + bl;
  int result;
  if (walk<Binary>(cs, s, se, t, te, &result)) return result;
  int longer = 1;
  // Exactly one of the two sides can still have characters here, or neither; when a has ended, the
  // rest of b is the one checked against spaces, so the sign flips.
  if (s == se) {
    longer = -1;
    s = t;
    se = te;
  }
  for (int n; s < se; s += n) {
    nv_wc_t wc;
    n = nv_utf16_uni(cs, &wc, s, se);
    // A character in the rest that does not decode ends the space check as equal; compared_end
    // stops the hash at the same kind of break.
    if (n <= 0) return 0;
    // The first non-space decides: for example, a rest holding a tab (0x09) puts the longer side
    // first, and a rest holding 'a' puts it last.
    if (wc != 0x20) return wc < 0x20 ? -longer : longer;
  }
  return 0;
}

template <bool Upper>
size_t case_utf16(const charset_info *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(src);
  const uint8_t *const se = s + srclen;
  uint8_t *d = reinterpret_cast<uint8_t *>(dst);
  uint8_t *const de = d + dstlen;
  while (s < se) {
    nv_wc_t wc;
    int n = nv_utf16_uni(cs, &wc, s, se);
    // Case mapping stops at the first character that does not decode, and the bytes from there on
    // are not written.
    if (n <= 0) break;
    const nv_unicase_char *page =
        wc <= 0xFFFF && cs->caseinfo ? cs->caseinfo[wc >> 8] : nullptr;
    // Only code points up to U+FFFF can have a case page; supplementary characters pass through
    // unchanged.
    if (page) wc = Upper ? page[wc & 0xFF].toupper : page[wc & 0xFF].tolower;
    /* In place: a mapping that would change the length stops here. */
    uint8_t out[4];
    // The mapped character is re-encoded and must take the same number of bytes as the source (2
    // or 4) and must still fit in dst; otherwise mapping stops. A mapping that cannot be encoded
    // also stops it, because its negative result never equals n.
    if (nv_uni_utf16(cs, wc, out, out + 4) != n || de - d < n) break;
    for (int i = 0; i < n; i++) d[i] = out[i];
    s += n;
    d += n;
  }
  // srclen is returned even when mapping stopped early, so the caller cannot tell from the result
  // how far dst was written.
  return srclen;
}

}  // namespace

/* ------------------------------------------------------ utf16 set ops */

int nv_utf16_uni(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  if (is_high(s[0])) {
    // A high surrogate needs four bytes before its partner is even looked at, so a pair cut by the
    // end of the text reports more input rather than an illegal sequence.
    if (e - s < 4) return CS_NEED_MORE_INPUT4;
    if (!is_low(s[2])) return CS_ILLEGAL_SEQUENCE;
    *wc = ((static_cast<nv_wc_t>(s[0]) & 3) << 18) + (static_cast<nv_wc_t>(s[1]) << 10) +
          ((static_cast<nv_wc_t>(s[2]) & 3) << 8) + s[3] + 0x10000;
    return 4;
  }
  // A low surrogate with no high one before it is rejected here; a high one is already handled
  // above, so every other unit is a BMP character.
  if (is_low(s[0])) return CS_ILLEGAL_SEQUENCE;
  *wc = (static_cast<nv_wc_t>(s[0]) << 8) | s[1];
  return 2;
}

int nv_uni_utf16(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (wc <= 0xFFFF) {
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    // Surrogate code points are refused only when they are to be encoded; they can never come out
    // of decoding either.
    if (wc >= 0xD800 && wc <= 0xDFFF) return CS_ILLEGAL_SEQUENCE;
    s[0] = static_cast<uint8_t>(wc >> 8);
    s[1] = static_cast<uint8_t>(wc & 0xFF);
    return 2;
  }
  if (wc <= 0x10FFFF) {
    if (e - s < 4) return CS_NEED_MORE_INPUT4;
    // This reverses the decode, for example U+1F600 gives v = 0xF600, hi = 0xD800 + 0x3D = 0xD83D
    // and lo = 0xDC00 + 0x200 = 0xDE00.
    nv_wc_t v = wc - 0x10000;
    unsigned hi = 0xD800 + static_cast<unsigned>(v >> 10);
    unsigned lo = 0xDC00 + static_cast<unsigned>(v & 0x3FF);
    s[0] = static_cast<uint8_t>(hi >> 8);
    s[1] = static_cast<uint8_t>(hi & 0xFF);
    s[2] = static_cast<uint8_t>(lo >> 8);
    s[3] = static_cast<uint8_t>(lo & 0xFF);
    return 4;
  }
  return CS_ILLEGAL_SEQUENCE;
}

unsigned nv_ismbchar_utf16(const charset_info *, const char *b, const char *e) {
  if (e - b < 2) return 0;
  const uint8_t *s = reinterpret_cast<const uint8_t *>(b);
  // Zero means no whole, valid character starts here: a half unit, a high surrogate without a low
  // one after it, or a lone low surrogate.
  if (is_high(s[0])) return e - b >= 4 && is_low(s[2]) ? 4 : 0;
  return is_low(s[0]) ? 0 : 2;
}

// Only the first byte is seen here, so a high surrogate reports 4 without checking that a low one
// follows.
unsigned nv_mbcharlen_utf16(const charset_info *, unsigned c) { return is_high(c & 0xFF) ? 4 : 2; }

size_t nv_numchars_utf16(const charset_info *cs, const char *b, const char *e) {
  size_t n = 0;
  // Counting stops at the first character that nv_ismbchar_utf16 rejects, so anything after a
  // broken or truncated character is not counted.
  for (unsigned l; (l = nv_ismbchar_utf16(cs, b, e)) != 0; b += l) n++;
  return n;
}

size_t nv_charpos_utf16(const charset_info *cs, const char *b, const char *e, size_t n) {
  const char *p = b;
  for (; n; n--) {
    unsigned l = nv_ismbchar_utf16(cs, p, e);
    // When fewer than n characters can be walked, the result is the byte length plus 2, one unit
    // past the end, as in nv_charpos_ucs2.
    if (!l) return static_cast<size_t>(e - b) + 2;
    p += l;
  }
  return static_cast<size_t>(p - b);
}

size_t nv_well_formed_len_utf16(const charset_info *cs, const char *b, const char *e, size_t n,
                                int *error) {
  *error = 0;
  const char *p = b;
  for (; n; n--) {
    unsigned l = nv_ismbchar_utf16(cs, p, e);
    if (!l) {
      // Running out of n or reaching e exactly is not an error; only a broken or cut-off character
      // before e sets the flag.
      if (p < e) *error = 1;
      break;
    }
    p += l;
  }
  return static_cast<size_t>(p - b);
}

size_t nv_caseup_utf16(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen) {
  return case_utf16<true>(cs, src, srclen, dst, dstlen);
}

size_t nv_casedn_utf16(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen) {
  return case_utf16<false>(cs, src, srclen, dst, dstlen);
}

/* ----------------------------------------------------- utf16 collations */

int nv_strnncoll_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix) {
  return strnncoll_utf16<false>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncoll_utf16_bin(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl, bool b_is_prefix) {
  return strnncoll_utf16<true>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncollsp_utf16(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl) {
  return strnncollsp_utf16<false>(cs, a, al, b, bl);
}

int nv_strnncollsp_utf16_bin(const charset_info *cs, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl) {
  return strnncollsp_utf16<true>(cs, a, al, b, bl);
}

namespace {

/* End of what the space-padded comparisons look at: the characters before
   the first broken one (their scan ends there, and texts that differ from
   it on are compared bytewise, so they are equal only when identical),
   without the trailing 2-byte spaces.  A hash that took in more would tell
   apart texts that compare equal. */
const uint8_t *compared_end(const charset_info *cs, const uint8_t *key, size_t length) {
  const uint8_t *p = key, *e = key + length;
  // The walk stops at the first sequence that does not decode. Trailing 00 20 units are trimmed
  // after that, and they can never be half of a surrogate pair, so every unit left before the
  // returned end decodes.
  for (int n; p < e; p += n) {
    nv_wc_t wc;
    n = nv_utf16_uni(cs, &wc, p, e);
    if (n <= 0) break;
  }
  return key + nv_lengthsp_mb2(cs, reinterpret_cast<const char *>(key),
                               static_cast<size_t>(p - key));
}

}  // namespace

void nv_hash_sort_utf16(const charset_info *cs, const uint8_t *key, size_t length,
                        uint64_t *nr1, uint64_t *nr2) {
  const uint8_t *e = compared_end(cs, key, length);
  uint64_t m1 = *nr1, m2 = *nr2;
  // Because compared_end stops before any broken character, n is always positive in this loop.
  for (int n; key < e; key += n) {
    nv_wc_t wc;
    n = nv_utf16_uni(cs, &wc, key, e);
    // Hashing the general weight rather than the code point keeps texts that compare equal in the
    // same bucket, for example two supplementary characters that both weigh U+FFFD.
    nv_wc_t w = weight(cs, wc);
    nv_hash_add(m1, m2, static_cast<uint8_t>(w & 0xFF));
    nv_hash_add(m1, m2, static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  *nr1 = m1;
  *nr2 = m2;
}

/* Binary utf16 hashes the bytes of what its comparison looks at, as
   binary ucs2 hashes its whole units. */
void nv_hash_sort_utf16_bin(const charset_info *cs, const uint8_t *key, size_t length,
                            uint64_t *nr1, uint64_t *nr2) {
  // The trimmed length is always even, so the ucs2 binary hash takes in every byte of it.
  nv_hash_sort_ucs2_bin(cs, key, static_cast<size_t>(compared_end(cs, key, length) - key), nr1,
                        nr2);
}

int nv_wildcmp_utf16_ci(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many) {
  // The case table decides here which characters match case-insensitively; the binary variant
  // below passes nullptr and matches code points exactly.
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many,
                            cs->caseinfo);
}

int nv_wildcmp_utf16_bin(const charset_info *cs, const char *str, const char *str_end,
                         const char *wild, const char *wild_end, int escape, int w_one,
                         int w_many) {
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many, nullptr);
}

/* ----------------------------------------------------------------- tables */

const charset_handler nv_charset_utf16_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_utf16,
    .mbcharlen = nv_mbcharlen_utf16,
    .numchars = nv_numchars_utf16,
    .charpos = nv_charpos_utf16,
    .well_formed_len = nv_well_formed_len_utf16,
    .lengthsp = nv_lengthsp_mb2,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_utf16_uni,
    .wc_mb = nv_uni_utf16,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb2_or_mb4,
    .casedn_str = nv_casedn_str_mb2_or_mb4,
    .caseup = nv_caseup_utf16,
    .casedn = nv_casedn_utf16,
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

// The general and binary tables below differ only in strnncoll, strnncollsp, wildcmp and
// hash_sort; both use the same strnxfrm and the ucs2 LIKE key range.
const collation_handler nv_collation_utf16_general_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf16,
    .strnncollsp = nv_strnncollsp_utf16,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_utf16,
    .wildcmp = nv_wildcmp_utf16_ci,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf16,
    .propagate = nv_propagate_simple,
};

const collation_handler nv_collation_utf16_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf16_bin,
    .strnncollsp = nv_strnncollsp_utf16_bin,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_utf16,
    .wildcmp = nv_wildcmp_utf16_bin,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf16_bin,
    .propagate = nv_propagate_simple,
};
