/*
  ctype-utf32.cc - the utf32 character set and its general and binary
  collations.

  One big-endian 32-bit unit per character.  Decoding and encoding take
  the unit as it is; only well_formed_len refuses values beyond
  U+10FFFF.  The formatter for 4-byte units is shared with the 2-byte
  sets in ctype-ucs2.cc.
*/
#include "charsets/ctype-internal.h"
#include "charsets/ctype-units.h"

namespace {

// Reads the four bytes at p as one code unit through the shared nv_units helper; the caller must
// have checked that four bytes are there.
nv_wc_t unit32(const uint8_t *p) { return nv_units::unit<4>(p); }

void put32(uint8_t *p, nv_wc_t v) { nv_units::put_unit<4>(p, v); }

// Gives the byte count of the whole 4-byte units in length, so a trailing partial unit drops out;
// well_formed_len and hash_sort rely on this.
size_t whole_units(size_t length) { return nv_units::whole_units<4>(length); }

/* Fills [p, end) with the unit v; a partial last unit gets v's leading
   bytes. */
void fill_units32(char *p, char *end, nv_wc_t v) {
  // The unit is encoded once and its bytes are then copied round and round.
  uint8_t unit[4];
  put32(unit, v);
  // The index wraps with & 3, so the bytes repeat every four and the range need not be a multiple
  // of 4: six bytes of v = 0x20 become 00 00 00 20 00 00.
  for (size_t i = 0; p < end; p++, i = (i + 1) & 3) *p = static_cast<char>(unit[i]);
}

}  // namespace

/* ------------------------------------------------------ utf32 set ops */

int nv_utf32_uni(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  // Fewer than four bytes left asks for a whole unit more, so a truncated tail is never decoded.
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  *wc = unit32(s);
  // On success the result is always the byte length used, 4, whatever value the unit holds.
  return 4;
}

int nv_uni_utf32(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  // The same room rule as decoding: with less than one unit of room nothing is written.
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  put32(s, wc);
  return 4;
}

unsigned nv_ismbchar_utf32(const charset_info *, const char *b, const char *e) {
  /* Escaping copies what this reports as one character; a trailing
     partial unit must not make it copy past the text. */
  return e - b >= 4 ? 4 : 0;
}

// Every lead byte reports length 4, since no byte of a unit tells its length.
unsigned nv_mbcharlen_utf32(const charset_info *, unsigned) { return 4; }

size_t nv_numchars_utf32(const charset_info *, const char *b, const char *e) {
  // A trailing partial unit is not counted: 10 bytes give 2 characters.
  return static_cast<size_t>(e - b) / 4;
}

size_t nv_charpos_utf32(const charset_info *, const char *b, const char *e, size_t n) {
  size_t length = static_cast<size_t>(e - b);
  // This is the byte offset of character n. When n lies beyond the whole units, the result is
  // length + 4, past the end of the text. For example, with length 10 and n = 3, 10 / 4 is 2, so
  // the result is 14; with n = 2 it is 8.
  return n > length / 4 ? length + 4 : 4 * n;
}

size_t nv_well_formed_len_utf32(const charset_info *, const char *b, const char *e, size_t n,
                                int *error) {
  *error = 0;
  /* Whole units only: a partial last unit is not a character. */
  size_t whole = whole_units(static_cast<size_t>(e - b));
  // Checks at most n characters or all the whole units, whichever is fewer. With 11 bytes and n =
  // 5, whole is 8 and 5 > 8 / 4, so limit is 8.
  size_t limit = n < whole / 4 ? 4 * n : whole;
  const uint8_t *s = reinterpret_cast<const uint8_t *>(b);
  size_t i = 0;
  for (; i < limit; i += 4) {
    // A unit is accepted only when its top byte is 0 and its second byte is at most 0x10, which
    // means a value up to 0x10FFFF. For example, 00 11 00 00 is refused.
    if (s[i] || s[i + 1] > 0x10) {
      *error = 1;
      break;
    }
  }
  // On error this is the offset of the first refused unit. Otherwise it is limit, and a dropped
  // partial unit sets no error.
  return i;
}

size_t nv_lengthsp_utf32(const charset_info *, const char *text, size_t length) {
  const char *end = text + length;
  // Only whole 00 00 00 20 units are stripped. A length that is not a multiple of 4 leaves a
  // partial unit at the end, and that stops the stripping at once.
  while (end - text >= 4 && end[-4] == 0 && end[-3] == 0 && end[-2] == 0 && end[-1] == 0x20)
    end -= 4;
  return static_cast<size_t>(end - text);
}

size_t nv_caseup_utf32(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen) {
  // Both case mappers go to the shared 4-byte mapper: caseup passes true and casedn passes false.
  return nv_units::case_map<4, true>(cs, src, srclen, dst, dstlen);
}

size_t nv_casedn_utf32(const charset_info *cs, char *src, size_t srclen, char *dst,
                       size_t dstlen) {
  return nv_units::case_map<4, false>(cs, src, srclen, dst, dstlen);
}

void nv_fill_utf32(const charset_info *, char *to, size_t length, int fill) {
  uint8_t unit[4];
  // fill is taken as a 32-bit code point through uint32_t, so a negative int becomes a large
  // unsigned value.
  put32(unit, static_cast<nv_wc_t>(static_cast<uint32_t>(fill)));
  // Only whole units are written; with length 10, eight bytes are filled and the last two are left
  // as they were.
  for (; length >= 4; length -= 4, to += 4)
    for (int i = 0; i < 4; i++) to[i] = static_cast<char>(unit[i]);
}

size_t nv_scan_utf32(const charset_info *, const char *b, const char *e, int kind) {
  // Only runs of spaces can be scanned; any other kind reports 0.
  if (kind != NV_SEQ_SPACES) return 0;
  const char *p = b;
  while (e - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0x20) p += 4;
  return static_cast<size_t>(p - b);
}

/* ----------------------------------------------------- utf32 collations */

int nv_strnncoll_utf32(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix) {
  // The general collation passes false and the binary one passes true to the same shared
  // comparison. The space-padded pair below does the same.
  return nv_units::strnncoll<4, false>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncoll_utf32_bin(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl, bool b_is_prefix) {
  return nv_units::strnncoll<4, true>(cs, a, al, b, bl, b_is_prefix);
}

int nv_strnncollsp_utf32(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl) {
  return nv_units::strnncollsp<4, false>(cs, a, al, b, bl);
}

int nv_strnncollsp_utf32_bin(const charset_info *cs, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl) {
  return nv_units::strnncollsp<4, true>(cs, a, al, b, bl);
}

/* Hashes what the space-padded comparisons look at: whole units only (a
   partial last unit is never compared), without the trailing spaces
   before it.  A hash that took in more, or stripped spaces out of step
   with the units, would tell apart texts that compare equal. */
void nv_hash_sort_utf32(const charset_info *cs, const uint8_t *key, size_t length,
                        uint64_t *nr1, uint64_t *nr2) {
  const uint8_t *e =
      key + nv_lengthsp_utf32(cs, reinterpret_cast<const char *>(key), whole_units(length));
  uint64_t m1 = *nr1, m2 = *nr2;
  for (; e - key >= 4; key += 4) {
    // Each unit's collation weight goes into the hash as four bytes, high byte first.
    nv_wc_t w = nv_units::weight(cs, unit32(key));
    nv_hash_add(m1, m2, static_cast<uint8_t>((w >> 24) & 0xFF));
    nv_hash_add(m1, m2, static_cast<uint8_t>((w >> 16) & 0xFF));
    nv_hash_add(m1, m2, static_cast<uint8_t>((w >> 8) & 0xFF));
    nv_hash_add(m1, m2, static_cast<uint8_t>(w & 0xFF));
  }
  *nr1 = m1;
  *nr2 = m2;
}

int nv_wildcmp_utf32_ci(const charset_info *cs, const char *str, const char *str_end,
                        const char *wild, const char *wild_end, int escape, int w_one,
                        int w_many) {
  // The case table serves as the LIKE weights, so characters that share a sort weight match each
  // other.
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many,
                            cs->caseinfo);
}

int nv_wildcmp_utf32_bin(const charset_info *cs, const char *str, const char *str_end,
                         const char *wild, const char *wild_end, int escape, int w_one,
                         int w_many) {
  // With no weight table, wild_unicode's like_weight finds no entry, so pattern and text compare
  // by code point.
  return nv_wildcmp_unicode(cs, str, str_end, wild, wild_end, escape, w_one, w_many, nullptr);
}

// nv_strnxfrm_unicode writes two bytes per character, and a character here takes four bytes, so
// the key is half the length: 40 bytes give 20.
size_t nv_strnxfrmlen_utf32(const charset_info *, size_t length) { return length / 2; }

bool nv_like_range_utf32(const charset_info *cs, const char *ptr, size_t ptr_length,
                         char escape, char w_one, char w_many, size_t room, char *min_str,
                         char *max_str, size_t *min_length, size_t *max_length) {
  const char *const end = ptr + ptr_length;
  char *const min_org = min_str;
  char *const min_end = min_str + room;
  char *const max_end = max_str + room;
  // The pattern may fill at most room / mbmaxlen characters; an mbmaxlen of 0 is treated as 1 to
  // keep the division defined.
  size_t budget = room / (cs->mbmaxlen ? cs->mbmaxlen : 1);
  auto code = [](const char *p) { return unit32(reinterpret_cast<const uint8_t *>(p)); };
  // Copies one pattern unit literally into both bounds, so a fixed prefix is the same in min and
  // max.
  auto copy = [&](const char *p) {
    for (int i = 0; i < 4; i++) min_str[i] = max_str[i] = p[i];
    min_str += 4;
    max_str += 4;
  };
  /* Anything may follow: the smallest and largest characters to the end
     of the room. */
  auto open_end = [&]() {
    *min_length = (cs->state & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
    *max_length = room;
    // The rest of the room is filled with the smallest and largest sort characters, through
    // fill_units32, so a partial last unit gets leading bytes.
    fill_units32(min_str, min_end, cs->min_sort_char);
    fill_units32(max_str, max_end, cs->max_sort_char);
  };

  // Stops at the end of the pattern, when less than one unit of room is left, or when the
  // character budget is spent.
  for (; ptr < end && min_end - min_str >= 4 && budget; ptr += 4, budget--) {
    /* A partial unit cannot be matched by anything; the range is then
       everything from here on, and the caller learns it failed. */
    if (end - ptr < 4) {
      open_end();
      return true;
    }
    nv_wc_t wc = code(ptr);
    // Pattern characters are compared as unsigned char values, so a negative char still names a
    // code point from 0 to 255. The escape is tested first, so it wins if it equals a wildcard.
    if (wc == static_cast<unsigned char>(escape)) {
      // Skips the escape; the unit after it is copied literally, and the loop step then moves past
      // that unit too. An escape that ends the pattern opens the range and reports failure.
      ptr += 4;
      if (end - ptr < 4) {
        open_end();
        return true;
      }
      copy(ptr);
      continue;
    }
    if (wc == static_cast<unsigned char>(w_one)) {
      // One wildcard spans every character: the bounds get the smallest and largest sort
      // characters in this position.
      put32(reinterpret_cast<uint8_t *>(min_str), cs->min_sort_char);
      put32(reinterpret_cast<uint8_t *>(max_str), cs->max_sort_char);
      min_str += 4;
      max_str += 4;
      continue;
    }
    if (wc == static_cast<unsigned char>(w_many)) {
      // A many-wildcard ends the fixed prefix. Everything after it is open, and this is not a
      // failure.
      open_end();
      return false;
    }
    copy(ptr);
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  fill_units32(min_str, min_end, cs->min_sort_char);
  fill_units32(max_str, max_end, cs->max_sort_char);
  return false;
}

size_t nv_strxfrm_pad_desc_and_reverse_utf32(const charset_info *cs, uint8_t *str,
                                             uint8_t *frm_end, uint8_t *str_end,
                                             unsigned nweights, unsigned flags, unsigned level) {
  /* utf32 keys hold 2-byte weights, so padding is 00 and the pad byte. */
  auto pad = [&](uint8_t *p, uint8_t *e) {
    // Pad bytes alternate 00 and pad_char, starting with 00.
    for (size_t i = 0; p < e; p++, i ^= 1) *p = i ? cs->pad_char : 0;
  };
  if (nweights && frm_end < str_end && (flags & NV_STRXFRM_PAD_WITH_SPACE)) {
    size_t room = static_cast<size_t>(str_end - frm_end);
    // Pads two bytes for each weight still owed, capped by the room. With nweights 3 and room 5,
    // that is 00 p 00 p 00.
    size_t fill = size_t{nweights} * 2 < room ? size_t{nweights} * 2 : room;
    pad(frm_end, frm_end + fill);
    frm_end += fill;
  }
  // The descending and reverse step runs over the weights and their space padding only.
  nv_strxfrm_desc_and_reverse(str, frm_end, flags, level);
  if ((flags & NV_STRXFRM_PAD_TO_MAXLEN) && frm_end < str_end) {
    // Padding to the full length comes after the reverse step, so it is never reversed or
    // inverted.
    pad(frm_end, str_end);
    frm_end = str_end;
  }
  return static_cast<size_t>(frm_end - str);
}

/* ----------------------------------------------------------------- tables */

const charset_handler nv_charset_utf32_handler = {
    .init = nullptr,
    .ismbchar = nv_ismbchar_utf32,
    .mbcharlen = nv_mbcharlen_utf32,
    .numchars = nv_numchars_utf32,
    .charpos = nv_charpos_utf32,
    .well_formed_len = nv_well_formed_len_utf32,
    .lengthsp = nv_lengthsp_utf32,
    .numcells = nv_numcells_mb,
    .mb_wc = nv_utf32_uni,
    .wc_mb = nv_uni_utf32,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb2_or_mb4,
    .casedn_str = nv_casedn_str_mb2_or_mb4,
    .caseup = nv_caseup_utf32,
    .casedn = nv_casedn_utf32,
    .snprintf = nv_snprintf_utf32,
    .long10_to_str = nv_l10tostr_mb2_or_mb4,
    .longlong10_to_str = nv_ll10tostr_mb2_or_mb4,
    .fill = nv_fill_utf32,
    .strntol = nv_strntol_mb2_or_mb4,
    .strntoul = nv_strntoul_mb2_or_mb4,
    .strntoll = nv_strntoll_mb2_or_mb4,
    .strntoull = nv_strntoull_mb2_or_mb4,
    .strntod = nv_strntod_mb2_or_mb4,
    .strtoll10 = nv_strtoll10_utf32,
    .strntoull10rnd = nv_strntoull10rnd_mb2_or_mb4,
    .scan = nv_scan_utf32,
};

// The general and binary tables differ only in strnncoll, strnncollsp and wildcmp; key making,
// LIKE ranges and hashing are shared.
const collation_handler nv_collation_utf32_general_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf32,
    .strnncollsp = nv_strnncollsp_utf32,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf32,
    .like_range = nv_like_range_utf32,
    .wildcmp = nv_wildcmp_utf32_ci,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf32,
    .propagate = nv_propagate_simple,
};

const collation_handler nv_collation_utf32_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_utf32_bin,
    .strnncollsp = nv_strnncollsp_utf32_bin,
    .strnxfrm = nv_strnxfrm_unicode,
    .strnxfrmlen = nv_strnxfrmlen_utf32,
    .like_range = nv_like_range_utf32,
    .wildcmp = nv_wildcmp_utf32_bin,
    .strcasecmp = nv_strcasecmp_mb2_or_mb4,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_utf32,
    .propagate = nv_propagate_simple,
};
