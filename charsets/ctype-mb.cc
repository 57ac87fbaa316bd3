/*
  ctype-mb.cc - operations shared by every multibyte character set.

  They learn the shape of the text only through the set's own ismbchar,
  mbcharlen and mb_wc and its byte tables, so the East Asian sets, gb18030
  and the Unicode sets all place them in their tables: counting and
  locating characters, display cells, classes, single-byte case mapping,
  the binary collation of a multibyte set, sort keys, LIKE matching, LIKE
  key ranges and substring search.  The Unicode class and width tables are
  generated (data/uni_ctype.cc, data/uni_width.cc).
*/
#include <algorithm>
#include <climits>
#include <cstring>

#include "charsets/ctype-internal.h"

namespace {

using u8 = uint8_t;

/* Length of the character at p: ismbchar's, else one byte. */
inline size_t char_len(const charset_info *cs, const char *p, const char *e) {
  unsigned l = cs->cset->ismbchar(cs, p, e);
  return l ? l : 1;
}

inline unsigned mb_len_at(const charset_info *cs, const char *p, const char *e) {
  return cs->cset->ismbchar(cs, p, e);
}

// Saturates a 64-bit value to the int range so a size difference can be returned as a comparison
// result.
inline int clamp_int(int64_t v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// The magnitude is capped at INT_MAX in each direction, so the result always fits an int. For
// example, a=10, b=3 gives 7 and a=3, b=10 gives -7.
inline int64_t length_diff(size_t a, size_t b) {
  return a >= b ? static_cast<int64_t>(std::min<size_t>(a - b, INT_MAX))
                : -static_cast<int64_t>(std::min<size_t>(b - a, INT_MAX));
}

// The table is paged by the high byte of the code point. A page without its own per-character
// table stores one value for all 256 code points. Callers pass only code points up to 0xFFFF, so
// the page index stays within 0..255.
int wide_flag(nv_wc_t wc) {
  const nv_uni_width_page &page = utr11_data[wc >> 8];
  return page.page ? page.page[wc & 0xFF] : page.p;
}

// Maps case in place and only on single bytes; multibyte characters are skipped unchanged. The
// length therefore never changes, and srclen is returned as is.
size_t case_mb(const charset_info *cs, char *src, size_t srclen, const uint8_t *map) {
  char *p = src;
  char *e = src + srclen;
  while (p < e) {
    if (unsigned l = mb_len_at(cs, p, e)) {
      p += l;
    } else {
      *p = static_cast<char>(map[static_cast<u8>(*p)]);
      p++;
    }
  }
  return srclen;
}

// The string is NUL-terminated with no known end, so each character is bounded by mbmaxlen past
// its start. The return value is the string's length in bytes.
size_t case_str_mb(const charset_info *cs, char *str, const uint8_t *map) {
  char *p = str;
  while (*p) {
    if (unsigned l = mb_len_at(cs, p, p + cs->mbmaxlen)) {
      p += l;
    } else {
      *p = static_cast<char>(map[static_cast<u8>(*p)]);
      p++;
    }
  }
  return static_cast<size_t>(p - str);
}

/* LIKE over the bytes of a multibyte set.  Multibyte characters compare by
   their bytes; single bytes through sort_order when fold is set. */
template <bool fold>
int wild_mb(const charset_info *cs, const char *str, const char *str_end, const char *wild,
            const char *wild_end, int escape, int w_one, int w_many) {
  // A null map makes same() compare raw bytes; this is the binary variant.
  const u8 *so = fold ? cs->sort_order : nullptr;
  auto same = [so](char a, char b) {
    return so ? so[static_cast<u8>(a)] == so[static_cast<u8>(b)] : a == b;
  };
  auto is = [](char c, int v) { return static_cast<u8>(c) == static_cast<u8>(v); };
  // Returns 0 on a match and 1 on a mismatch. -1 means the string ran out before any literal
  // matched, or, in the % branch, that no later start can succeed. The loop at 363 stops retrying
  // on any result of 0 or less.
  int result = -1;
  while (wild != wild_end) {
    while (!is(*wild, w_many) && !is(*wild, w_one)) {
      // An escape makes the next pattern byte literal, unless the escape is the last byte of the
      // pattern.
      if (is(*wild, escape) && wild + 1 != wild_end) wild++;
      // A multibyte pattern character must match the string byte for byte; sort_order folding
      // applies only to single bytes.
      if (unsigned l = mb_len_at(cs, wild, wild_end)) {
        if (static_cast<size_t>(str_end - str) < l || std::memcmp(str, wild, l) != 0) return 1;
        str += l;
        wild += l;
      } else {
        if (str == str_end || !same(*wild, *str)) return 1;
        str++;
        wild++;
      }
      // When the pattern is used up, the match succeeds only if the string is used up too.
      if (wild == wild_end) return str != str_end ? 1 : 0;
      result = 1;
    }
    if (is(*wild, w_one)) {
      // Each _ consumes one whole character, stepping over multibyte characters with char_len.
      do {
        if (str == str_end) return result;
        str += char_len(cs, str, str_end);
      } while (++wild < wild_end && is(*wild, w_one));
      if (wild == wild_end) break;
    }
    if (is(*wild, w_many)) {
      // A run of % and _ collapses: extra % are ignored, and each _ still consumes one character.
      for (wild++; wild != wild_end; wild++) {
        if (is(*wild, w_many)) continue;
        if (is(*wild, w_one)) {
          if (str == str_end) return -1;
          str += char_len(cs, str, str_end);
          continue;
        }
        break;
      }
      // A trailing % matches whatever remains of the string.
      if (wild == wild_end) return 0;
      if (str == str_end) return -1;
      if (is(*wild, escape) && wild + 1 != wild_end) wild++;
      // The first literal after the % run is the anchor. The string is scanned for it, and only
      // there is the rest of the pattern tried. For example, pattern "a%c" against "abcbc" first
      // tries after the first 'c'.
      const char *anchor = wild;
      unsigned anchor_len = mb_len_at(cs, wild, wild_end);
      wild += anchor_len ? anchor_len : 1;
      do {
        for (;;) {
          if (str >= str_end) return -1;
          if (anchor_len) {
            if (static_cast<size_t>(str_end - str) >= anchor_len &&
                std::memcmp(str, anchor, anchor_len) == 0) {
              str += anchor_len;
              break;
            }
          } else if (!mb_len_at(cs, str, str_end) && same(*str, *anchor)) {
            str++;
            break;
          }
          str += char_len(cs, str, str_end);
        }
        // Tries the rest of the pattern right after the anchor. On mismatch, the loop searches for
        // the next occurrence of the anchor.
        int r = wild_mb<fold>(cs, str, str_end, wild, wild_end, escape, w_one, w_many);
        if (r <= 0) return r;
      } while (str != str_end && (wild == wild_end || !is(*wild, w_many)));
      return -1;
    }
  }
  return str != str_end ? 1 : 0;
}

}  // namespace

/* --------------------------------------------------------------- counting */

size_t nv_numchars_mb(const charset_info *cs, const char *b, const char *e) {
  // Counts characters; each byte that ismbchar does not accept counts as one character.
  size_t n = 0;
  while (b < e) {
    b += char_len(cs, b, e);
    n++;
  }
  return n;
}

// Returns the byte offset of the n-th character. If the string runs out first, it returns the
// length plus 2, past any real offset. For example, "ab" with n=5 gives 4.
size_t nv_charpos_mb(const charset_info *cs, const char *b, const char *e, size_t n) {
  const char *start = b;
  while (n && b < e) {
    b += char_len(cs, b, e);
    n--;
  }
  return n ? static_cast<size_t>(e - start) + 2 : static_cast<size_t>(b - start);
}

// Takes at most n characters and stops at the first sequence mb_wc rejects. error is 1 only when
// bytes remain at that point, not when the input simply ended.
size_t nv_well_formed_len_mb(const charset_info *cs, const char *b, const char *e, size_t n,
                             int *error) {
  const u8 *p = reinterpret_cast<const u8 *>(b);
  const u8 *pe = reinterpret_cast<const u8 *>(e);
  *error = 0;
  for (; n; n--) {
    nv_wc_t wc;
    int r = cs->cset->mb_wc(cs, &wc, p, pe);
    if (r <= 0) {
      *error = p < pe ? 1 : 0;
      break;
    }
    p += r;
  }
  return static_cast<size_t>(p - reinterpret_cast<const u8 *>(b));
}

// Invalid bytes are skipped one at a time and add no cells. Code points above 0xFFFF also add
// none. All other characters take 1 cell, plus 1 when wide_flag marks them wide.
size_t nv_numcells_mb(const charset_info *cs, const char *b, const char *e) {
  const u8 *p = reinterpret_cast<const u8 *>(b);
  const u8 *pe = reinterpret_cast<const u8 *>(e);
  size_t cells = 0;
  while (p < pe) {
    nv_wc_t wc;
    int r = cs->cset->mb_wc(cs, &wc, p, pe);
    if (r <= 0) {
      p++;
      continue;
    }
    p += r;
    if (wc > 0xFFFF) continue;
    cells += 1 + static_cast<size_t>(wide_flag(wc));
  }
  return cells;
}

// Returns mb_wc's result so the caller can advance or detect an error. The class is 0 for invalid
// input and for code points above 0xFFFF.
int nv_mb_ctype_mb(const charset_info *cs, int *ctype, const uint8_t *s, const uint8_t *e) {
  nv_wc_t wc;
  int r = cs->cset->mb_wc(cs, &wc, s, e);
  if (r <= 0 || wc > 0xFFFF) {
    *ctype = 0;
    return r;
  }
  const nv_uni_ctype_page &page = nv_uni_ctype[wc >> 8];
  *ctype = page.ctype ? page.ctype[wc & 0xFF] : page.pctype;
  return r;
}

/* ----------------------------------------------------------- case mapping */

size_t nv_caseup_mb(const charset_info *cs, char *src, size_t srclen, char *, size_t) {
  // The destination arguments are unused; the text is converted in place, and its length is
  // returned.
  return case_mb(cs, src, srclen, cs->to_upper);
}
size_t nv_casedn_mb(const charset_info *cs, char *src, size_t srclen, char *, size_t) {
  return case_mb(cs, src, srclen, cs->to_lower);
}
size_t nv_caseup_str_mb(const charset_info *cs, char *str) {
  return case_str_mb(cs, str, cs->to_upper);
}
size_t nv_casedn_str_mb(const charset_info *cs, char *str) {
  return case_str_mb(cs, str, cs->to_lower);
}

// Reports only equal (0) or different (1), not an order. Multibyte characters must match byte for
// byte. A single byte in s facing a multibyte lead byte in t differs at once. Other single bytes
// compare after to_upper.
int nv_strcasecmp_mb(const charset_info *cs, const char *s, const char *t) {
  const u8 *map = cs->to_upper;
  while (*s && *t) {
    if (unsigned l = mb_len_at(cs, s, s + cs->mbmaxlen)) {
      while (l--)
        if (*s++ != *t++) return 1;
    } else if (cs->cset->mbcharlen(cs, static_cast<u8>(*t)) > 1) {
      return 1;
    } else if (map[static_cast<u8>(*s++)] != map[static_cast<u8>(*t++)]) {
      return 1;
    }
  }
  // Equal only if both strings end at the same point.
  return *s != *t ? 1 : 0;
}

int nv_strcasecmp_mb_bin(const charset_info *, const char *s, const char *t) {
  return std::strcmp(s, t);
}

/* ------------------------------------------------------- binary collation */

int nv_strnncoll_mb_bin(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl, bool b_is_prefix) {
  // Compares the common bytes first. With b_is_prefix set, a string a that starts with b counts as
  // equal. Otherwise the shorter string sorts first, by the length difference; "ab" against "abc"
  // gives -1.
  size_t n = std::min(al, bl);
  int r = n ? std::memcmp(a, b, n) : 0;
  if (r) return r;
  if (b_is_prefix && al >= bl) return 0;
  return clamp_int(length_diff(al, bl));
}

// Treats the shorter string as padded with spaces. For example, "ab" against "ab\t" compares the
// tab with a space. The tab is lower, so a is greater and the result is 1.
int nv_strnncollsp_mb_bin(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                          size_t bl) {
  size_t n = std::min(al, bl);
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  if (al == bl) return 0;
  int sign = 1;
  const uint8_t *rest = a + n;
  const uint8_t *end = a + al;
  if (bl > al) {
    sign = -1;
    rest = b + n;
    end = b + bl;
  }
  for (; rest < end; rest++)
    if (*rest != 0x20) return *rest < 0x20 ? -sign : sign;
  return 0;
}

void nv_hash_sort_mb_bin(const charset_info *, const uint8_t *key, size_t length, uint64_t *nr1,
                         uint64_t *nr2) {
  // Trailing spaces are dropped. Strings that differ only in trailing spaces, which strnncollsp
  // calls equal, therefore hash alike.
  const uint8_t *end = key + length;
  while (end > key && end[-1] == 0x20) end--;
  uint64_t m1 = *nr1, m2 = *nr2;
  for (; key < end; key++) nv_hash_add(m1, m2, *key);
  *nr1 = m1;
  *nr2 = m2;
}

// ASCII bytes go through sort_order when the set has one, and multibyte characters are copied raw.
// Each character uses one weight whatever its byte length.
size_t nv_strnxfrm_mb(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                      const uint8_t *src, size_t srclen, unsigned flags) {
  uint8_t *d0 = dst;
  uint8_t *de = dst + room;
  const uint8_t *se = src + srclen;
  const uint8_t *so = cs->sort_order;
  auto mb_len = [&](const uint8_t *p) {
    return cs->cset->ismbchar(cs, reinterpret_cast<const char *>(p),
                              reinterpret_cast<const char *>(se));
  };
  // Each source byte yields at most one output byte, so when room and nweights both cover srclen,
  // no bounds checks are needed.
  if (room >= srclen && nweights >= srclen) {
    while (src < se) {
      if (*src < 0x80) {
        *dst++ = so ? so[*src] : *src;
        src++;
      } else if (unsigned l = mb_len(src)) {
        std::memcpy(dst, src, l);
        dst += l;
        src += l;
      } else {
        *dst++ = *src++;
      }
      nweights--;
    }
  } else {
    while (src < se && nweights && dst < de) {
      // Only bytes of 0x80 and above are checked for a multibyte character; lower bytes are always
      // single.
      unsigned l = *src < 0x80 ? 0 : mb_len(src);
      if (!l) {
        *dst++ = so ? so[*src] : *src;
        src++;
      } else {
        // A multibyte character that does not fit whole is cut to the remaining room, but it still
        // consumes all of its source bytes and one weight.
        size_t k = std::min<size_t>(l, static_cast<size_t>(de - dst));
        std::memcpy(dst, src, k);
        dst += k;
        src += l;
      }
      nweights--;
    }
  }
  // Padding with the remaining weights and the flag handling are left to the shared helper.
  return nv_strxfrm_pad_desc_and_reverse(cs, d0, dst, de, nweights, flags, 0);
}

/* ------------------------------------------------------------------- LIKE */

int nv_wildcmp_mb(const charset_info *cs, const char *str, const char *str_end,
                  const char *wild, const char *wild_end, int escape, int w_one, int w_many) {
  return wild_mb<true>(cs, str, str_end, wild, wild_end, escape, w_one, w_many);
}

int nv_wildcmp_mb_bin(const charset_info *cs, const char *str, const char *str_end,
                      const char *wild, const char *wild_end, int escape, int w_one,
                      int w_many) {
  return wild_mb<false>(cs, str, str_end, wild, wild_end, escape, w_one, w_many);
}

/* With contractions (a tailored Unicode Collation Algorithm collation) a
   range may not end between the two letters of one, since together they
   sort elsewhere: a wildcard after a contraction letter, or a contraction
   that does not fit whole, leaves the rest of the range open. */
bool nv_like_range_mb(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                      char w_one, char w_many, size_t room, char *min_str, char *max_str,
                      size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *min_org = min_str;
  char *min_end = min_str + room;
  char *max_end = max_str + room;
  // budget is the number of characters certain to fit. For example, room 12 with mbmaxlen 3 gives
  // 4.
  size_t budget = cs->mbmaxlen ? room / cs->mbmaxlen : 0;
  // An empty pattern or no room gives empty bounds padded with spaces. Every path of this function
  // returns false.
  if (ptr_length == 0 || room == 0 || budget == 0) {
    *min_length = *max_length = 0;
    std::memset(min_str, ' ', room);
    std::memset(max_str, ' ', room);
    return false;
  }
  bool wildcard = false;
  // Copies the literal prefix, up to the first unescaped _ or %, into both bounds.
  while (ptr != end && min_str != min_end && budget > 0) {
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;
    } else if (*ptr == w_one || *ptr == w_many) {
      wildcard = true;
      break;
    }
    if (unsigned l = mb_len_at(cs, ptr, end)) {
      // A multibyte character cut short by the pattern's end or by the room ends the copy without
      // marking a wildcard.
      if (static_cast<size_t>(end - ptr) < l || static_cast<size_t>(min_end - min_str) < l) break;
      std::memcpy(min_str, ptr, l);
      std::memcpy(max_str, ptr, l);
      min_str += l;
      max_str += l;
      ptr += l;
    } else {
      const nv_contractions *c = cs->contractions;
      // Two letters that form a contraction sort together. A wildcard right after the first letter
      // leaves the range open, as does a contraction lacking the room or budget for both bytes.
      if (c && nv_contraction_letter(c, static_cast<u8>(*ptr)) && ptr + 1 != end) {
        if (ptr[1] == w_one || ptr[1] == w_many) {
          wildcard = true;
          break;
        }
        if (nv_contraction_letter(c, static_cast<u8>(ptr[1])) &&
            nv_contraction_weight(c, static_cast<u8>(ptr[0]), static_cast<u8>(ptr[1]))) {
          if (budget == 1 || min_end - min_str < 2) {
            wildcard = true;
            break;
          }
          *min_str++ = *max_str++ = *ptr++;
          budget--;
        }
      }
      *min_str++ = *max_str++ = *ptr++;
    }
    budget--;
  }
  // With no wildcard, both bounds are the prefix padded with spaces, and the lengths equal the
  // prefix length.
  if (!wildcard) {
    *min_length = *max_length = static_cast<size_t>(min_str - min_org);
    std::memset(min_str, ' ', static_cast<size_t>(min_end - min_str));
    std::memset(max_str, ' ', static_cast<size_t>(max_end - max_str));
    return false;
  }
  *min_length = (nv_cs_state(cs) & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
  *max_length = room;
  std::memset(min_str, static_cast<u8>(cs->min_sort_char & 0xFF),
              static_cast<size_t>(min_end - min_str));
  if (nv_cs_state(cs) & CS_UNICODE) {
    uint8_t buf[10];
    // The maximum bound repeats the encoded max_sort_char while more bytes are left than one copy
    // needs; the leftover becomes spaces. For example, 8 free bytes with a 3-byte encoding take
    // two copies and 2 spaces.
    int n = cs->cset->wc_mb(cs, cs->max_sort_char, buf, buf + sizeof buf);
    if (n > 0) {
      while (static_cast<size_t>(max_end - max_str) > static_cast<size_t>(n)) {
        std::memcpy(max_str, buf, static_cast<size_t>(n));
        max_str += n;
      }
    }
    std::memset(max_str, ' ', static_cast<size_t>(max_end - max_str));
  } else {
    std::memset(max_str, 0xFF, static_cast<size_t>(max_end - max_str));
  }
  return false;
}

/* --------------------------------------------------------- substring search */

unsigned nv_instr_mb(const charset_info *cs, const char *b, size_t b_length, const char *s,
                     size_t s_length, nv_match *match, unsigned nmatch) {
  // Returns 0 when there is no match and 1 for an empty needle. It returns 2 when found: match[0]
  // holds the byte offset and the number of characters skipped, and match[1] holds the matched
  // span.
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch) {
      match->beg = 0;
      match->end = 0;
      match->mb_len = 0;
    }
    return 1;
  }
  const char *p = b;
  const char *last = b + b_length - s_length + 1;
  const char *b_end = b + b_length;
  uint32_t skipped = 0;
  while (p < last) {
    // Compares s_length bytes at p through the collation, so a match must have the same byte
    // length as the needle.
    if (cs->coll->strnncoll(cs, reinterpret_cast<const u8 *>(p), s_length,
                            reinterpret_cast<const u8 *>(s), s_length, false) == 0) {
      if (nmatch) {
        match[0].beg = 0;
        match[0].end = static_cast<uint32_t>(p - b);
        match[0].mb_len = skipped;
        if (nmatch > 1) {
          match[1].beg = match[0].end;
          match[1].end = static_cast<uint32_t>(p - b + s_length);
          match[1].mb_len = 0;
        }
      }
      return 2;
    }
    // Advances one whole character, so a match always starts on a character boundary.
    p += char_len(cs, p, b_end);
    skipped++;
  }
  return 0;
}

// The binary collation of a multibyte set: byte comparisons, space-padded equality, and the shared
// sort-key, LIKE and search functions above.
const collation_handler nv_collation_mb_bin_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_mb_bin,
    .strnncollsp = nv_strnncollsp_mb_bin,
    .strnxfrm = nv_strnxfrm_mb,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_mb,
    .wildcmp = nv_wildcmp_mb_bin,
    .strcasecmp = nv_strcasecmp_mb_bin,
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_mb_bin,
    .propagate = nv_propagate_simple,
};
