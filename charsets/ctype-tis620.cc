/*
  ctype-tis620.cc - the tis620 character set and tis620_thai_ci.

  Decoding and encoding between TIS-620 and Unicode, and the Thai
  collation, which compares a sortable form of the text: ASCII lower-cased,
  a leading vowel moved behind the consonant it is pronounced after, and
  tone and other level marks taken out of their place and appended as
  level bytes that also record how far into the text the mark stood.  The
  other character-set operations are the single-byte ones of
  ctype-simple.cc; tis620_bin is the single-byte binary collation.

  The comparisons read the sortable form as they go instead of building it
  in a copy, so they need no memory at all, whatever the length.
*/
#include <algorithm>
#include <array>
#include <cstring>

#include "charsets/ctype-internal.h"

namespace {

/* ---------------------------------------------------------------- tables */

constexpr uint16_t kNoChar = 0xFFFD;

/* Byte to code point: ASCII and the C1 controls as themselves, the Thai
   letters, vowels, marks and digits at their place in U+0E00-U+0E7F, the
   bytes TIS-620 leaves empty as the replacement character. */
constexpr std::array<uint16_t, 256> cs_to_uni = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; b++) {
    if (b <= 0x9F)
      t[b] = static_cast<uint16_t>(b);
    else if ((b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB))
      t[b] = static_cast<uint16_t>(0x0E00 + b - 0xA0);
    else
      t[b] = kNoChar;
  }
  return t;
}();

using uni_page = std::array<uint8_t, 256>;

/* The reverse map, one page per 256 code points; 0 = not representable. */
constexpr uni_page page_for(unsigned high) {
  uni_page page{};
  for (unsigned b = 1; b < 256; b++) {
    unsigned cp = cs_to_uni[b];
    if (cp == kNoChar) continue;
    if ((cp >> 8) == high) page[cp & 0xFF] = static_cast<uint8_t>(b);
  }
  return page;
}
constexpr uni_page page00 = page_for(0x00);
constexpr uni_page page0E = page_for(0x0E);
constexpr uni_page pageFF = [] {
  uni_page page{};
  page[kNoChar & 0xFF] = 0xFF;
  return page;
}();

constexpr std::array<const uint8_t *, 256> uni_to_cs = [] {
  std::array<const uint8_t *, 256> t{};
  t[0x00] = page00.data();
  t[0x0E] = page0E.data();
  t[0xFF] = pageFF.data();
  return t;
}();

/* What the sortable form needs to know of a byte: its class flags and its
   level-2 class (a mark of class 9 or more is moved to the end). */
constexpr uint8_t kConsonant = 0x10;
constexpr uint8_t kLeadingVowel = 0x20;
constexpr unsigned kFirstMovedLevel = 9;

struct thai_class {
  uint8_t level2;
  uint8_t flags;
};

constexpr std::array<thai_class, 256> t_ctype = [] {
  std::array<thai_class, 256> t{};
  for (unsigned b = 0xA1; b <= 0xCE; b++) t[b].flags = kConsonant;
  for (unsigned b = 0xE0; b <= 0xE4; b++) t[b].flags = kLeadingVowel;
  t[0xE7].level2 = 10; /* maitaikhu */
  t[0xE8].level2 = 11; /* mai ek */
  t[0xE9].level2 = 12; /* mai tho */
  t[0xEA].level2 = 13; /* mai tri */
  t[0xEB].level2 = 14; /* mai chattawa */
  t[0xEC].level2 = 9;  /* thanthakhat */
  return t;
}();

bool is_consonant(uint8_t c) { return (t_ctype[c].flags & kConsonant) != 0; }
bool is_leading_vowel(uint8_t c) { return (t_ctype[c].flags & kLeadingVowel) != 0; }

/* Each letter moves the level bias down, so a mark's level byte tells
   where it stood. */
constexpr uint8_t kBiasStart = 0xF8;
constexpr uint8_t kBiasStep = 8;

uint8_t level_byte(uint8_t bias, unsigned level2) {
  return static_cast<uint8_t>(bias + level2 - 8);
}

/* ------------------------------------------------------- sortable form */

/* In place; the length does not change.  Level bytes are appended after
   every byte not yet examined and after the level bytes of earlier marks,
   so that a text with several marks keeps all of them, in order. */
void thai2sortable(const charset_info *cs, uint8_t *text, size_t length) {
  uint8_t bias = kBiasStart;
  uint8_t *p = text, *const end = text + length;
  size_t left = length; /* bytes from p on not yet examined */
  while (left > 0) {
    uint8_t c = *p;
    if (c < 0x80) {
      bias = static_cast<uint8_t>(bias - kBiasStep);
      *p++ = cs->to_lower[c];
      left--;
      continue;
    }
    if (is_consonant(c)) bias = static_cast<uint8_t>(bias - kBiasStep);
    if (is_leading_vowel(c) && left > 1 && is_consonant(p[1])) {
      std::swap(p[0], p[1]);
      p += 2;
      left -= 2;
      continue;
    }
    unsigned level2 = t_ctype[c].level2;
    if (level2 >= kFirstMovedLevel) {
      memmove(p, p + 1, static_cast<size_t>(end - p) - 1);
      end[-1] = level_byte(bias, level2);
      left--; /* the same place again, now holding the next byte */
      continue;
    }
    p++;
    left--;
  }
}

/* The sortable form of a text, byte by byte, read from the text itself:
   first the letters, then in a second walk the level bytes of the marks.
   It yields exactly as many bytes as the text has. */
class thai_reader {
 public:
  thai_reader(const charset_info *cs, const uint8_t *text, size_t length)
      : to_lower_(cs->to_lower), begin_(text), p_(text), end_(text + length) {}

  /* False at the end. */
  bool next(uint8_t &out) {
    if (has_pending_) {
      has_pending_ = false;
      out = pending_;
      return true;
    }
    for (;;) {
      while (p_ < end_) {
        uint8_t c = *p_;
        if (c < 0x80) {
          bias_ = static_cast<uint8_t>(bias_ - kBiasStep);
          p_++;
          if (!levels_) {
            out = to_lower_[c];
            return true;
          }
          continue;
        }
        if (is_consonant(c)) bias_ = static_cast<uint8_t>(bias_ - kBiasStep);
        if (is_leading_vowel(c) && end_ - p_ > 1 && is_consonant(p_[1])) {
          uint8_t consonant = p_[1];
          p_ += 2;
          if (!levels_) {
            out = consonant;
            pending_ = c;
            has_pending_ = true;
            return true;
          }
          continue;
        }
        p_++;
        unsigned level2 = t_ctype[c].level2;
        if ((level2 >= kFirstMovedLevel) == levels_) {
          out = levels_ ? level_byte(bias_, level2) : c;
          return true;
        }
      }
      if (levels_) return false;
      levels_ = true;
      p_ = begin_;
      bias_ = kBiasStart;
    }
  }

 private:
  const uint8_t *to_lower_;
  const uint8_t *begin_, *p_, *end_;
  uint8_t bias_ = kBiasStart;
  bool levels_ = false; /* second walk: level bytes only */
  bool has_pending_ = false;
  uint8_t pending_ = 0;
};

}  // namespace

/* ------------------------------------------------------------ character set */

int nv_mb_wc_tis620(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return nv_mb_wc_by_map(cs_to_uni.data(), wc, s, e);
}

int nv_wc_mb_tis620(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return nv_wc_mb_by_pages(uni_to_cs.data(), wc, s, e);
}

/* ---------------------------------------------------------------- collation */

/* The sortable forms compared as NUL-terminated strings: a 0x00 byte ends
   the comparison, as it ends the text a sort key is built from. */
int nv_strnncoll_tis620(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix) {
  if (b_is_prefix && al > bl) al = bl;
  thai_reader ra(cs, a, al), rb(cs, b, bl);
  for (;;) {
    uint8_t x = 0, y = 0; /* the end reads as the terminating NUL */
    ra.next(x);
    rb.next(y);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (!x) return 0;
  }
}

int nv_strnncollsp_tis620(const charset_info *cs, const uint8_t *a, size_t al,
                          const uint8_t *b, size_t bl) {
  thai_reader ra(cs, a, al), rb(cs, b, bl);
  uint8_t x = 0, y = 0;
  for (size_t n = std::min(al, bl); n; n--) {
    ra.next(x);
    rb.next(y);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
  if (al == bl) return 0;
  /* The rest of the longer one counts as if compared with spaces. */
  thai_reader &rest = al > bl ? ra : rb;
  const int swap = al > bl ? 1 : -1;
  while (rest.next(x)) {
    if (x != ' ') return x < ' ' ? -swap : swap;
  }
  return 0;
}

size_t nv_strnxfrm_tis620(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                          const uint8_t *src, size_t srclen, unsigned flags) {
  size_t len = std::min(room, srclen);
  if (len) {
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(src, 0, len));
    if (nul) len = static_cast<size_t>(nul - src);
    if (dst != src) memmove(dst, src, len);
  }
  thai2sortable(cs, dst, len);
  size_t n = std::min(room, size_t{nweights});
  len = std::min(len, n);
  size_t out = nv_strxfrm_pad_desc_and_reverse(cs, dst, dst + len, dst + n,
                                               nweights - static_cast<unsigned>(len), flags, 0);
  if ((flags & NV_STRXFRM_PAD_TO_MAXLEN) && out < room) {
    cs->cset->fill(cs, reinterpret_cast<char *>(dst + out), room - out, cs->pad_char);
    out = room;
  }
  return out;
}

/* ------------------------------------------------------------------ tables */

const charset_handler nv_charset_tis620_handler = {
    .init = nullptr, /* the Unicode maps are fixed */
    .ismbchar = nullptr,
    .mbcharlen = nv_mbcharlen_8bit,
    .numchars = nv_numchars_8bit,
    .charpos = nv_charpos_8bit,
    .well_formed_len = nv_well_formed_len_8bit,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_tis620,
    .wc_mb = nv_wc_mb_tis620,
    .ctype = nv_mb_ctype_8bit,
    .caseup_str = nv_caseup_str_8bit,
    .casedn_str = nv_casedn_str_8bit,
    .caseup = nv_caseup_8bit,
    .casedn = nv_casedn_8bit,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_tis620_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_tis620,
    .strnncollsp = nv_strnncollsp_tis620,
    .strnxfrm = nv_strnxfrm_tis620,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_simple,
    .wildcmp = nv_wildcmp_8bit,
    .strcasecmp = nv_strcasecmp_8bit,
    .instr = nv_instr_simple,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
