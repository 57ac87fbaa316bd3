/*
  ctype-simple.cc - the table-driven single-byte character sets.

  The 8bit character-set operations shared by every single-byte set, the
  simple (sort_order) and 8bit_bin collations, LIKE matching and key
  ranges, substring search, hashing, the sort-key padding helpers that
  every family uses, and the scratch-memory hooks.  Number parsing and
  printing operations are in ctype-numbers.cc; binary and latin1 have
  units of their own.
*/
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "charsets/ctype-internal.h"

/* Skipping trailing spaces four bytes at a time once the text is long
   enough that the word loop pays for its set-up; the result is the same
   as a byte-by-byte scan. */
const uint8_t *nv_skip_trailing_space(const uint8_t *ptr, size_t len) {
  // The scan moves end backwards from the last byte; whatever path is taken, the returned pointer
  // is just past the last byte that is not 0x20, or ptr when every byte is a space or len is 0.
  const uint8_t *end = ptr + len;
  if (len > 20) {
    // The low two bits of the address; zero means p sits on a four-byte boundary.
    auto misaligned = [](const uint8_t *p) { return reinterpret_cast<uintptr_t>(p) & 3; };
    while (misaligned(end) && end[-1] == 0x20) end--;
    // The word loop runs only from an aligned end, so each memcpy reads the four bytes just below
    // a boundary. It stops at the first word that is not all spaces and leaves that word to the
    // byte loop below.
    if (!misaligned(end)) {
      // At least four bytes must remain so that the word never reaches below ptr.
      for (uint32_t w; end - ptr >= 4; end -= 4) {
        memcpy(&w, end - 4, 4);
        // The constant holds four 0x20 bytes, so the comparison gives the same answer in either
        // byte order.
        if (w != 0x20202020u) break;
      }
    }
  }
  while (end > ptr && end[-1] == 0x20) end--;
  return end;
}

/* ---------------------------------------------------------------- scratch */

void *nv_str_malloc_default(size_t size) {
  // A request for zero bytes is raised to one, so that even an empty block gets its own
  // allocation.
  void *p = malloc(size ? size : 1);
  // A failed allocation is handed to nv_exit(1) instead of being reported as null.
  if (!p) nv_exit(1);
  return p;
}

void nv_str_free_default(void *block) { free(block); }

// The scratch hooks can be replaced by assigning new functions. A block taken through
// nv_str_malloc has to be released through nv_str_free, so the two should be replaced together.
void *(*nv_str_malloc)(size_t size) = nv_str_malloc_default;
void (*nv_str_free)(void *block) = nv_str_free_default;

/* ------------------------------------------------------ character set ops */

bool nv_cset_init_8bit(charset_info *cs, nv_charset_alloc alloc) {
  // The single-byte case functions map each byte to exactly one byte and return srclen, so case
  // conversion never changes the length.
  cs->caseup_multiply = 1;
  cs->casedn_multiply = 1;
  cs->pad_char = 0x20;
  // Without a byte-to-Unicode map, init returns true, as it does on the allocation failures below,
  // and tab_from_uni stays unset. False is returned only once the reverse index is installed.
  if (!cs->tab_to_uni) return true;

  // One entry for each high byte of a code point: how many bytes map into that 256-code-point
  // page, and the lowest and highest code points seen there.
  struct page_stat {
    int count = 0;
    uint16_t low = 0, high = 0;
    int page = 0;
  };
  page_stat pages[256];
  for (int i = 0; i < 256; i++) pages[i].page = i;
  for (int b = 0; b < 256; b++) {
    uint16_t wc = cs->tab_to_uni[b];
    // A byte other than 0 that maps to 0 has no code point and is left out. Byte 0 is counted even
    // when it maps to 0.
    if (!wc && b) continue;
    // The page is the high byte, so U+0E01 falls into pages[0x0E].
    page_stat &p = pages[wc >> 8];
    if (!p.count) {
      p.low = p.high = wc;
    } else {
      p.low = std::min(p.low, wc);
      p.high = std::max(p.high, wc);
    }
    p.count++;
  }
  // Sorting pages by falling count puts the busiest pages first, and nv_wc_mb_8bit's linear search
  // reaches them sooner. The stable sort keeps tied pages in ascending page order.
  std::stable_sort(pages, pages + 256,
                   [](const page_stat &a, const page_stat &b) { return a.count > b.count; });
  // After the sort every empty page comes after every used one, so used is the number of pages
  // with at least one code point.
  int used = 0;
  while (used < 256 && pages[used].count) used++;

  // One entry more than the pages holds the terminator written at the end, whose null tab stops
  // the search in nv_wc_mb_8bit.
  auto *idx = static_cast<nv_uni_idx *>(alloc(sizeof(nv_uni_idx) * (used + 1)));
  // On allocation failure init returns true and tab_from_uni stays unset, so nv_wc_mb_8bit rejects
  // every code point.
  if (!idx) return true;
  for (int i = 0; i < used; i++) {
    // Each table covers only the span between the page's lowest and highest code point. For
    // example, low U+0E01 and high U+0E5B give 0x5B - 0x01 + 1 = 91 entries.
    size_t n = size_t{pages[i].high} - pages[i].low + 1;
    auto *tab = static_cast<uint8_t *>(alloc(n));
    if (!tab) return true;
    // A zero entry marks a code point in the span that no byte maps to.
    memset(tab, 0, n);
    // The loop starts at byte 1, so the slot for U+0000 stays 0. nv_wc_mb_8bit then writes byte 0
    // for U+0000 and accepts it only because wc is 0.
    for (int b = 1; b < 256; b++) {
      uint16_t wc = cs->tab_to_uni[b];
      /* an unmapped byte must not become the encoding of U+0000 */
      if (wc && wc >= pages[i].low && wc <= pages[i].high)
        tab[wc - pages[i].low] = static_cast<uint8_t>(b);
    }
    idx[i] = {pages[i].low, pages[i].high, tab};
  }
  // The terminator is the only entry with a null tab.
  idx[used] = {0, 0, nullptr};
  cs->tab_from_uni = idx;
  return false;
}

// Every byte is one whole character, whatever its value.
unsigned nv_mbcharlen_8bit(const charset_info *, unsigned) { return 1; }

size_t nv_numchars_8bit(const charset_info *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

size_t nv_numcells_8bit(const charset_info *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

// The byte offset of the n-th character is n itself, with no check against the end.
size_t nv_charpos_8bit(const charset_info *, const char *, const char *, size_t n) { return n; }

// Every byte sequence is well formed, so error is always cleared and the result is n bounded by
// the bytes available.
size_t nv_well_formed_len_8bit(const charset_info *, const char *b, const char *e, size_t n,
                               int *error) {
  *error = 0;
  return std::min(n, static_cast<size_t>(e - b));
}

// Only 0x20 bytes are stripped, whatever the descriptor's pad_char is.
size_t nv_lengthsp_8bit(const charset_info *, const char *text, size_t length) {
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  return static_cast<size_t>(nv_skip_trailing_space(p, length) - p);
}

int nv_mb_wc_8bit(const charset_info *cs, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return nv_mb_wc_by_map(cs->tab_to_uni, wc, s, e);
}

int nv_wc_mb_8bit(const charset_info *cs, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  // No room for even one byte.
  if (s >= e) return CS_NEED_MORE_INPUT;
  // With no reverse index, no code point can be encoded.
  if (!cs->tab_from_uni) return CS_ILLEGAL_SEQUENCE;
  // The entries are tried in the order nv_cset_init_8bit built them, until the terminator with a
  // null tab.
  for (const nv_uni_idx *idx = cs->tab_from_uni; idx->tab; idx++) {
    if (idx->from <= wc && idx->to >= wc) {
      s[0] = idx->tab[wc - idx->from];
      // A hit on a zero entry for a nonzero code point lies inside a page's span but has no byte.
      // For example, a gap inside U+0E01..U+0E5B makes the call fail even though the byte was
      // written. U+0000 writes byte 0 and succeeds.
      return (!s[0] && wc) ? CS_ILLEGAL_SEQUENCE : 1;
    }
  }
  return CS_ILLEGAL_SEQUENCE;
}

// The ctype table is read at byte + 1, so it needs at least 257 entries, with the entry for byte b
// stored at b + 1.
int nv_mb_ctype_8bit(const charset_info *cs, int *ctype, const uint8_t *s, const uint8_t *e) {
  if (s >= e) {
    *ctype = 0;
    return CS_NEED_MORE_INPUT;
  }
  *ctype = cs->ctype[*s + 1];
  return 1;
}

// The conversion happens in place in src. The destination arguments are ignored, and the result is
// srclen because each byte maps to one byte.
size_t nv_caseup_8bit(const charset_info *cs, char *src, size_t srclen, char *, size_t) {
  for (size_t i = 0; i < srclen; i++)
    src[i] = static_cast<char>(cs->to_upper[static_cast<uint8_t>(src[i])]);
  return srclen;
}

size_t nv_casedn_8bit(const charset_info *cs, char *src, size_t srclen, char *, size_t) {
  for (size_t i = 0; i < srclen; i++)
    src[i] = static_cast<char>(cs->to_lower[static_cast<uint8_t>(src[i])]);
  return srclen;
}

// Folds up to the terminating NUL and returns the number of bytes folded, which is the length of
// the string.
size_t nv_caseup_str_8bit(const charset_info *cs, char *str) {
  char *p = str;
  for (; *p; p++) *p = static_cast<char>(cs->to_upper[static_cast<uint8_t>(*p)]);
  return static_cast<size_t>(p - str);
}

size_t nv_casedn_str_8bit(const charset_info *cs, char *str) {
  char *p = str;
  for (; *p; p++) *p = static_cast<char>(cs->to_lower[static_cast<uint8_t>(*p)]);
  return static_cast<size_t>(p - str);
}

// The fill value is written byte by byte; every byte of the area gets it.
void nv_fill_8bit(const charset_info *, char *to, size_t length, int fill) {
  memset(to, fill, length);
}

// Returns how many bytes at b belong to the requested kind of sequence, or 0 for any other kind.
size_t nv_scan_8bit(const charset_info *cs, const char *b, const char *e, int kind) {
  const char *p = b;
  switch (kind) {
    // A dot followed by zeros: ".000x" gives 4, the dot and three zeros. Text that does not start
    // with a dot gives 0, and a lone "." gives 1.
    case NV_SEQ_INTTAIL:
      if (p < e && *p == '.') {
        for (p++; p < e && *p == '0'; p++) {
        }
        return static_cast<size_t>(p - b);
      }
      return 0;
    // Counts the leading bytes whose ctype entry carries CTYPE_SPACE, read at byte + 1 as in
    // nv_mb_ctype_8bit.
    case NV_SEQ_SPACES:
      for (; p < e && (cs->ctype[static_cast<uint8_t>(*p) + 1] & CTYPE_SPACE); p++) {
      }
      return static_cast<size_t>(p - b);
    default:
      return 0;
  }
}

/* -------------------------------------------------------- sort-key helpers */

void nv_strxfrm_desc_and_reverse(uint8_t *str, uint8_t *str_end, unsigned flags,
                                 unsigned level) {
  // The DESC and REVERSE flags each have one bit per level, found by shifting the level-1 bit by
  // level. DESC inverts every byte so that the order falls, and REVERSE puts the bytes in reverse
  // order.
  if (flags & (NV_STRXFRM_DESC_LEVEL1 << level)) {
    if (flags & (NV_STRXFRM_REVERSE_LEVEL1 << level)) {
      // With both flags set, one pass swaps from both ends and inverts each byte. The test "<="
      // also handles the middle byte of an odd length: it is written twice and ends inverted. For
      // example, {1,2,3} becomes {~3,~2,~1}.
      for (str_end--; str <= str_end;) {
        uint8_t tmp = *str;
        *str++ = static_cast<uint8_t>(~*str_end);
        *str_end-- = static_cast<uint8_t>(~tmp);
      }
    } else {
      for (; str < str_end; str++) *str = static_cast<uint8_t>(~*str);
    }
  } else if (flags & (NV_STRXFRM_REVERSE_LEVEL1 << level)) {
    // Reversal alone uses "<", because a middle byte keeps its place.
    for (str_end--; str < str_end;) {
      uint8_t tmp = *str;
      *str++ = *str_end;
      *str_end-- = tmp;
    }
  }
}

// Pads, flips and pads again in this order, and returns the bytes from str to the final end.
// Padding for the unfilled weights comes before the flip, so DESC inverts it too. PAD_TO_MAXLEN
// padding comes after the flip and stays unchanged.
size_t nv_strxfrm_pad_desc_and_reverse(const charset_info *cs, uint8_t *str, uint8_t *frm_end,
                                       uint8_t *str_end, unsigned nweights, unsigned flags,
                                       unsigned level) {
  if (nweights && frm_end < str_end && (flags & NV_STRXFRM_PAD_WITH_SPACE)) {
    // The padding covers nweights characters of mbminlen bytes each, bounded by the room left. For
    // example, with room ending at 10, weights ending at 3, 2 weights left and mbminlen 1, frm_end
    // moves to 5. PAD_TO_MAXLEN then fills up to 10, and 10 is returned.
    size_t fill = std::min(size_t{nweights} * cs->mbminlen, static_cast<size_t>(str_end - frm_end));
    cs->cset->fill(cs, reinterpret_cast<char *>(frm_end), fill, cs->pad_char);
    frm_end += fill;
  }
  nv_strxfrm_desc_and_reverse(str, frm_end, flags, level);
  if ((flags & NV_STRXFRM_PAD_TO_MAXLEN) && frm_end < str_end) {
    size_t fill = static_cast<size_t>(str_end - frm_end);
    cs->cset->fill(cs, reinterpret_cast<char *>(frm_end), fill, cs->pad_char);
    frm_end = str_end;
  }
  return static_cast<size_t>(frm_end - str);
}

// Maps the requested levels onto the levels a collation has, and keeps only the two padding flags
// from the rest of flags.
unsigned nv_strxfrm_flag_normalize(unsigned flags, unsigned max_level) {
  // Entry k has the low k bits set, one per level, so a request with no level bits gets every
  // level up to max_level.
  static const unsigned def_level_flags[] = {0, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F};
  unsigned keep = flags & (NV_STRXFRM_PAD_WITH_SPACE | NV_STRXFRM_PAD_TO_MAXLEN);
  // The table and the loop cover six levels, so anything deeper is treated as six.
  if (max_level > 6) max_level = 6;
  if (!(flags & NV_STRXFRM_LEVEL_ALL)) return def_level_flags[max_level] | keep;
  unsigned out = 0;
  unsigned top = max_level ? max_level - 1 : 0;
  for (unsigned i = 0; i < 6; i++) {
    if (!(flags & (1u << i))) continue;
    // A requested level beyond the collation's last one folds onto the last one and brings its
    // DESC and REVERSE bits along. For example, with max_level 2, level bits 0 and 3 with DESC on
    // 3 give level bits 0 and 1 with DESC on 1.
    unsigned dst = std::min(i, top);
    out |= 1u << dst;
    if (flags & (NV_STRXFRM_DESC_LEVEL1 << i)) out |= NV_STRXFRM_DESC_LEVEL1 << dst;
    if (flags & (NV_STRXFRM_REVERSE_LEVEL1 << i)) out |= NV_STRXFRM_REVERSE_LEVEL1 << dst;
  }
  return out | keep;
}

/* ------------------------------------------------------------- collations */

bool nv_coll_init_simple(charset_info *cs, nv_charset_alloc) {
  // Without a sort order, max_sort_char is left as it was.
  if (!cs->sort_order) return false;
  unsigned max_char = cs->max_sort_char;
  for (unsigned b = 0; b < 256; b++) {
    // The search starts from the preset max_sort_char, masked to a byte. Because the test is
    // strict, a tie keeps the earlier candidate, so the result is the first byte of highest weight
    // unless the preset already had that weight.
    if (cs->sort_order[b] > cs->sort_order[max_char & 0xFF]) max_char = b;
  }
  cs->max_sort_char = static_cast<uint16_t>(max_char);
  return false;
}

bool nv_coll_init_8bit_bin(charset_info *cs, nv_charset_alloc) {
  // In binary order byte 255 is the greatest.
  cs->max_sort_char = 255;
  return false;
}

namespace {

/* After equal common prefixes, the rest of the longer string counts as if
   compared with spaces: a weight below the space makes it smaller. */
template <typename Weight>
int rest_against_space(const uint8_t *rest, size_t len, int swap, Weight weight) {
  // swap is +1 when the rest belongs to the first string and -1 when it belongs to the second. The
  // first weight that is not 0x20 decides the result. For example, with raw bytes, "ab\t" against
  // "ab" meets weight 9 and returns -1.
  for (size_t i = 0; i < len; i++) {
    unsigned w = weight(rest[i]);
    if (w != 0x20) return w < 0x20 ? -swap : swap;
  }
  return 0;
}

// Returns the weight difference at the first differing position; otherwise the shorter string is
// the smaller. With b_is_prefix, a longer a whose start matches b counts as equal: "abc" against
// "ab" gives 0 instead of 1.
template <typename Weight>
int strnncoll_weights(const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
                      bool b_is_prefix, Weight weight) {
  size_t len = std::min(al, bl);
  for (size_t i = 0; i < len; i++) {
    int d = static_cast<int>(weight(a[i])) - static_cast<int>(weight(b[i]));
    if (d) return d;
  }
  if (b_is_prefix && al > bl) return 0;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

// Like strnncoll_weights, but a length difference alone never decides the result. Strings that
// differ only by trailing weights of 0x20 compare equal.
template <typename Weight>
int strnncollsp_weights(const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
                        Weight weight) {
  size_t len = std::min(al, bl);
  for (size_t i = 0; i < len; i++) {
    int d = static_cast<int>(weight(a[i])) - static_cast<int>(weight(b[i]));
    if (d) return d;
  }
  if (al == bl) return 0;
  if (al > bl) return rest_against_space(a + len, al - len, 1, weight);
  return rest_against_space(b + len, bl - len, -1, weight);
}

// Weights read from a collation's 256-entry sort order.
struct by_weight {
  const uint8_t *order;
  unsigned operator()(uint8_t c) const { return order[c]; }
};
// The byte's own value as its weight, for the binary collations.
struct by_byte {
  unsigned operator()(uint8_t c) const { return c; }
};

}  // namespace

int nv_strnncoll_simple(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix) {
  return strnncoll_weights(a, al, b, bl, b_is_prefix, by_weight{cs->sort_order});
}

int nv_strnncollsp_simple(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl) {
  return strnncollsp_weights(a, al, b, bl, by_weight{cs->sort_order});
}

int nv_strnncoll_8bit_bin(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                          size_t bl, bool b_is_prefix) {
  return strnncoll_weights(a, al, b, bl, b_is_prefix, by_byte{});
}

int nv_strnncollsp_8bit_bin(const charset_info *, const uint8_t *a, size_t al,
                            const uint8_t *b, size_t bl) {
  return strnncollsp_weights(a, al, b, bl, by_byte{});
}

size_t nv_strnxfrm_simple(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                          const uint8_t *src, size_t srclen, unsigned flags) {
  // The number of weights is bounded by the room, the requested weights and the source. For
  // example, room 8, nweights 5 and srclen 3 write 3 weights. With PAD_WITH_SPACE 2 padding bytes
  // follow and 5 is returned, or 8 with PAD_TO_MAXLEN.
  size_t n = std::min({room, size_t{nweights}, srclen});
  const uint8_t *map = cs->sort_order;
  for (size_t i = 0; i < n; i++) dst[i] = map[src[i]];
  return nv_strxfrm_pad_desc_and_reverse(cs, dst, dst + n, dst + room,
                                         nweights - static_cast<unsigned>(n), flags, 0);
}

size_t nv_strnxfrm_8bit_bin(const charset_info *cs, uint8_t *dst, size_t room,
                            unsigned nweights, const uint8_t *src, size_t srclen,
                            unsigned flags) {
  size_t n = std::min({room, size_t{nweights}, srclen});
  // The copy is skipped when dst and src are the same; memmove also allows other overlaps.
  if (n && dst != src) memmove(dst, src, n);
  return nv_strxfrm_pad_desc_and_reverse(cs, dst, dst + n, dst + room,
                                         nweights - static_cast<unsigned>(n), flags, 0);
}

size_t nv_strnxfrmlen_simple(const charset_info *cs, size_t length) {
  // A multiply of 0 is read as 1, so a key takes at least length bytes.
  return length * (cs->strxfrm_multiply ? cs->strxfrm_multiply : 1);
}

bool nv_like_range_simple(const charset_info *cs, const char *ptr, size_t ptr_length,
                          char escape, char w_one, char w_many, size_t room, char *min_str,
                          char *max_str, size_t *min_length, size_t *max_length) {
  // min_str and max_str advance together and only min_str is checked against its end, so both
  // buffers need room bytes.
  const char *end = ptr + ptr_length;
  char *min_org = min_str;
  char *min_end = min_str + room;
  // Limits how many pattern characters are used so that the keys fit room at the widest character
  // size. A zero mbmaxlen is read as 1.
  size_t charlen = cs->mbmaxlen ? room / cs->mbmaxlen : room;
  char max_char = static_cast<char>(cs->max_sort_char);

  for (; ptr != end && min_str != min_end && charlen > 0; ptr++, charlen--) {
    // An escape makes the next byte literal. An escape as the last pattern byte is copied as an
    // ordinary byte.
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;
      *min_str++ = *max_str++ = *ptr;
      continue;
    }
    // The single-character wildcard can be any byte, so it becomes 0 in the lower key and the
    // highest sorting byte in the upper key.
    if (*ptr == w_one) {
      *min_str++ = '\0';
      *max_str++ = max_char;
      continue;
    }
    // Everything after the first multi-character wildcard is open. Binary sets report the literal
    // prefix length as the lower key length, others report the full room. For example, "ab%" with
    // room 5 gives the lower key "ab" followed by three 0 bytes, and the upper key "ab" followed
    // by three max_char bytes.
    if (*ptr == w_many) {
      *min_length = (cs->state & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
      *max_length = room;
      while (min_str != min_end) {
        *min_str++ = '\0';
        *max_str++ = max_char;
      }
      return false;
    }
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  while (min_str != min_end) *min_str++ = *max_str++ = ' ';
  // A pattern with no multi-character wildcard gives keys of equal length, padded with spaces to
  // room.
  return false;
}

namespace {

/* LIKE matching over single bytes; eq decides whether a text byte matches
   a pattern byte. */
template <typename Eq>
int wildcmp_bytes(const uint8_t *str, const uint8_t *str_end, const uint8_t *wild,
                  const uint8_t *wild_end, int escape, int w_one, int w_many, Eq eq) {
  // Returns 0 on a match and nonzero otherwise. -1 means the text ran out while the pattern still
  // needed bytes, which tells a caller retrying later positions to stop. result becomes 1 once a
  // literal has matched, and '_' returns it at the end of the text.
  int result = -1;
  while (wild != wild_end) {
    while (*wild != w_many && *wild != w_one) {
      if (*wild == escape && wild + 1 != wild_end) wild++;
      if (str == str_end || !eq(*wild++, *str++)) return 1;
      // The pattern ended on a literal, so the text has to end here as well.
      if (wild == wild_end) return str != str_end;
      result = 1;
    }
    // Each '_' consumes exactly one text byte.
    if (*wild == w_one) {
      do {
        if (str == str_end) return result;
        str++;
      } while (++wild < wild_end && *wild == w_one);
      if (wild == wild_end) break;
    }
    if (*wild == w_many) {
      wild++;
      // A run of '%' and '_' after the first '%' is treated as one '%'; each '_' in the run still
      // consumes a byte.
      for (; wild != wild_end; wild++) {
        if (*wild == w_many) continue;
        if (*wild == w_one) {
          if (str == str_end) return -1;
          str++;
          continue;
        }
        break;
      }
      // A pattern ending in '%' matches whatever text remains.
      if (wild == wild_end) return 0;
      if (str == str_end) return -1;
      // cmp is the first literal after the wildcards, and the rest of the pattern is tried only
      // where the text holds that byte.
      uint8_t cmp = *wild;
      if (cmp == escape && wild + 1 != wild_end) cmp = *++wild;
      wild++;
      // For example, "abcab" LIKE "%ab": the try after the first 'a' returns 1 and the loop moves
      // on; the try after the second 'a' returns 0. When the rest of the pattern starts with '%',
      // one try covers every later start, so the loop stops.
      do {
        while (str != str_end && !eq(cmp, *str)) str++;
        if (str++ == str_end) return -1;
        int tmp = wildcmp_bytes(str, str_end, wild, wild_end, escape, w_one, w_many, eq);
        if (tmp <= 0) return tmp;
      } while (str != str_end && (wild == wild_end || *wild != w_many));
      return -1;
    }
  }
  return str != str_end ? 1 : 0;
}

const uint8_t *u8(const char *p) { return reinterpret_cast<const uint8_t *>(p); }

// A naive search. It returns 0 when s is absent, 1 for an empty s (one zeroed entry), and 2 on a
// hit. For example, "ll" in "hello" sets entry 0 to {0,2,2} and entry 1 to {2,4,2}.
template <typename Eq>
unsigned instr_bytes(const char *b, size_t b_length, const char *s, size_t s_length,
                     nv_match *match, unsigned nmatch, Eq eq) {
  // A needle longer than the text cannot occur, so this returns 0 and writes no match.
  if (s_length > b_length) return 0;
  if (!s_length) {
    if (nmatch) match[0] = {0, 0, 0};
    return 1;
  }
  for (size_t p = 0; p + s_length <= b_length; p++) {
    size_t i = 0;
    while (i < s_length && eq(u8(s)[i], u8(b)[p + i])) i++;
    if (i == s_length) {
      uint32_t pos = static_cast<uint32_t>(p);
      if (nmatch > 0) match[0] = {0, pos, pos};
      if (nmatch > 1) match[1] = {pos, pos + static_cast<uint32_t>(s_length),
                                  static_cast<uint32_t>(s_length)};
      return 2;
    }
  }
  return 0;
}

}  // namespace

int nv_wildcmp_8bit(const charset_info *cs, const char *str, const char *str_end,
                    const char *wild, const char *wild_end, int escape, int w_one, int w_many) {
  const uint8_t *order = cs->sort_order;
  // Two bytes match when the collation gives them the same weight.
  return wildcmp_bytes(u8(str), u8(str_end), u8(wild), u8(wild_end), escape, w_one, w_many,
                       [order](uint8_t a, uint8_t b) { return order[a] == order[b]; });
}

int nv_wildcmp_bin(const charset_info *, const char *str, const char *str_end,
                   const char *wild, const char *wild_end, int escape, int w_one, int w_many) {
  return wildcmp_bytes(u8(str), u8(str_end), u8(wild), u8(wild_end), escape, w_one, w_many,
                       [](uint8_t a, uint8_t b) { return a == b; });
}

int nv_strcasecmp_8bit(const charset_info *cs, const char *a, const char *b) {
  const uint8_t *map = cs->to_upper;
  // Both strings are folded through to_upper until they differ or reach the end. A NUL reached
  // while the bytes are still equal ends the comparison with 0.
  while (map[u8(a)[0]] == map[u8(b)[0]]) {
    if (!*a) return 0;
    a++;
    b++;
  }
  // The difference of the folded bytes where the strings parted.
  return static_cast<int>(map[u8(a)[0]]) - static_cast<int>(map[u8(b)[0]]);
}

int nv_strcasecmp_bin(const charset_info *, const char *a, const char *b) {
  return strcmp(a, b);
}

unsigned nv_instr_simple(const charset_info *cs, const char *b, size_t b_length, const char *s,
                         size_t s_length, nv_match *match, unsigned nmatch) {
  const uint8_t *order = cs->sort_order;
  return instr_bytes(b, b_length, s, s_length, match, nmatch,
                     [order](uint8_t x, uint8_t y) { return order[x] == order[y]; });
}

unsigned nv_instr_bin(const charset_info *, const char *b, size_t b_length, const char *s,
                      size_t s_length, nv_match *match, unsigned nmatch) {
  return instr_bytes(b, b_length, s, s_length, match, nmatch,
                     [](uint8_t x, uint8_t y) { return x == y; });
}

void nv_hash_sort_simple(const charset_info *cs, const uint8_t *key, size_t length,
                         uint64_t *nr1, uint64_t *nr2) {
  // Trailing spaces do not enter the hash, so strings that strnncollsp calls equal hash alike.
  // Hashing weights instead of bytes gives bytes of equal weight the same hash.
  const uint8_t *end = nv_skip_trailing_space(key, length);
  // nr1 and nr2 carry the state in and out, so several keys can be hashed into one value in turn.
  uint64_t a = *nr1, b = *nr2;
  for (; key < end; key++) nv_hash_add(a, b, cs->sort_order[*key]);
  *nr1 = a;
  *nr2 = b;
}

void nv_hash_sort_8bit_bin(const charset_info *, const uint8_t *key, size_t length,
                           uint64_t *nr1, uint64_t *nr2) {
  // Raw bytes are hashed, but trailing spaces are still left out, as in nv_strnncollsp_8bit_bin.
  const uint8_t *end = nv_skip_trailing_space(key, length);
  uint64_t a = *nr1, b = *nr2;
  for (; key < end; key++) nv_hash_add(a, b, *key);
  *nr1 = a;
  *nr2 = b;
}

// These ignore their arguments: the simple form answers true and the complex form false.
bool nv_propagate_simple(const charset_info *, const uint8_t *, size_t) { return true; }
bool nv_propagate_complex(const charset_info *, const uint8_t *, size_t) { return false; }

/* ----------------------------------------------------------------- tables */

const charset_handler nv_charset_8bit_handler = {
    .init = nv_cset_init_8bit,
    .ismbchar = nullptr,
    .mbcharlen = nv_mbcharlen_8bit,
    .numchars = nv_numchars_8bit,
    .charpos = nv_charpos_8bit,
    .well_formed_len = nv_well_formed_len_8bit,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_8bit,
    .wc_mb = nv_wc_mb_8bit,
    .ctype = nv_mb_ctype_8bit,
    .caseup_str = nv_caseup_str_8bit,
    .casedn_str = nv_casedn_str_8bit,
    .caseup = nv_caseup_8bit,
    .casedn = nv_casedn_8bit,
    NV_8BIT_NUMBER_SLOTS,
};

// The case-insensitive single-byte collation: every comparison, key, LIKE test, search and hash
// goes through sort_order.
const collation_handler nv_collation_8bit_simple_ci_handler = {
    .init = nv_coll_init_simple,
    .strnncoll = nv_strnncoll_simple,
    .strnncollsp = nv_strnncollsp_simple,
    .strnxfrm = nv_strnxfrm_simple,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_simple,
    .wildcmp = nv_wildcmp_8bit,
    .strcasecmp = nv_strcasecmp_8bit,
    .instr = nv_instr_simple,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};

// The binary counterpart, where byte values are the weights. It shares the key length and the LIKE
// ranges with the simple collation.
const collation_handler nv_collation_8bit_bin_handler = {
    .init = nv_coll_init_8bit_bin,
    .strnncoll = nv_strnncoll_8bit_bin,
    .strnncollsp = nv_strnncollsp_8bit_bin,
    .strnxfrm = nv_strnxfrm_8bit_bin,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_simple,
    .wildcmp = nv_wildcmp_bin,
    .strcasecmp = nv_strcasecmp_bin,
    .instr = nv_instr_bin,
    .hash_sort = nv_hash_sort_8bit_bin,
    .propagate = nv_propagate_simple,
};
