/*
  ctype-dbcs.h - shared code of the double-byte character sets.

  The Chinese and Korean sets share one byte structure: ASCII bytes stand
  alone and every other character is a lead byte followed by a trail byte.
  They differ only in which bytes may lead and trail, in their mapping
  tables and in a few exceptions, so the walks over that structure live
  here once, as templates over a traits struct that each unit defines:

    static constexpr bool is_lead(unsigned c);
    static constexpr bool is_trail(unsigned c);
    static unsigned decode(unsigned code);  // Unicode of a two-byte code, 0 if none
    static unsigned encode(unsigned wc);    // two-byte code of wc (<= 0xFFFF), 0 if none
    static constexpr int kEncodeNoRoom;     // wc_mb's result when only one byte is left

  and, for the units whose collation orders double-byte characters
  themselves (the comparisons need the first two, the sort key the third):

    static const uint8_t *sort_order();      // weights of single bytes
    static int weight(unsigned lead, unsigned trail);  // comparison weight
    static unsigned xfrm_key(unsigned lead, unsigned trail);  // 16-bit sort key

  Internal to the character-set units; not part of nv_ctype.h.
*/
#ifndef NV_CHARSETS_CTYPE_DBCS_H
#define NV_CHARSETS_CTYPE_DBCS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "charsets/ctype-internal.h"

namespace nv_dbcs {

struct code_range {
  unsigned from;
  unsigned to;
  const uint16_t *tab;
};

/* The table value of key in the range that holds it; 0 outside all. */
template <size_t N>
unsigned lookup(const code_range (&ranges)[N], unsigned key) {
  for (const code_range &r : ranges)
    if (key >= r.from && key <= r.to) return r.tab[key - r.from];
  return 0;
}

template <class T>
constexpr bool is_code(unsigned c, unsigned d) {
  return T::is_lead(c) && T::is_trail(d);
}

/* ------------------------------------------------------- byte structure */

template <class T>
unsigned ismbchar(const charset_info *, const char *p, const char *e) {
  return e - p > 1 && is_code<T>(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1])) ? 2 : 0;
}

template <class T>
unsigned mbcharlen(const charset_info *, unsigned c) {
  return T::is_lead(c & 0xFF) ? 2 : 1;
}

template <class T>
size_t well_formed_len(const charset_info *, const char *b, const char *e, size_t n, int *error) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(e);
  *error = 0;
  for (; n > 0 && p < end; n--) {
    if (*p < 0x80) {
      p++;
    } else if (end - p > 1 && is_code<T>(p[0], p[1])) {
      p += 2;
    } else {
      *error = 1;
      break;
    }
  }
  return static_cast<size_t>(p - reinterpret_cast<const uint8_t *>(b));
}

/* ----------------------------------------------------------- conversion */

template <class T>
int mb_wc(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (s[0] < 0x80) {
    *wc = s[0];
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  /* An ASCII byte that cannot be a trail byte is never taken into a
     character: a quote or a backslash after a stray lead byte stays itself
     when the text is converted. */
  if (s[1] < 0x80 && !T::is_trail(s[1])) return CS_ILLEGAL_SEQUENCE;
  *wc = T::decode((unsigned{s[0]} << 8) | s[1]);
  return *wc ? 2 : -2;
}

template <class T>
int wc_mb(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    *s = static_cast<uint8_t>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return CS_ILLEGAL_SEQUENCE;
  unsigned code = T::encode(static_cast<unsigned>(wc));
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 2) return T::kEncodeNoRoom;
  s[0] = static_cast<uint8_t>(code >> 8);
  s[1] = static_cast<uint8_t>(code);
  return 2;
}

/* ------------------------------------------------------------ collation */

/* a_len - b_len, kept within int. */
inline int length_difference(size_t al, size_t bl) {
  constexpr size_t kMax = 0x7FFFFFFF;
  return al >= bl ? static_cast<int>(std::min(al - bl, kMax))
                  : -static_cast<int>(std::min(bl - al, kMax));
}

/* Compares length bytes of both strings; on a tie leaves *a_res and *b_res
   past them. */
template <class T>
int strnncoll_internal(const uint8_t **a_res, const uint8_t **b_res, size_t length) {
  const uint8_t *a = *a_res, *b = *b_res;
  const uint8_t *order = T::sort_order();
  while (length > 0) {
    if (length > 1 && is_code<T>(a[0], a[1]) && is_code<T>(b[0], b[1])) {
      if (a[0] != b[0] || a[1] != b[1]) return T::weight(a[0], a[1]) - T::weight(b[0], b[1]);
      a += 2;
      b += 2;
      length -= 2;
    } else {
      if (order[*a] != order[*b]) return int{order[*a]} - int{order[*b]};
      a++;
      b++;
      length--;
    }
  }
  *a_res = a;
  *b_res = b;
  return 0;
}

template <class T>
int strnncoll(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b, size_t bl,
              bool b_is_prefix) {
  int res = strnncoll_internal<T>(&a, &b, std::min(al, bl));
  if (res) return res;
  if (b_is_prefix && al > bl) al = bl;
  return length_difference(al, bl);
}

template <class T>
int strnncollsp(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b, size_t bl) {
  int res = strnncoll_internal<T>(&a, &b, std::min(al, bl));
  if (res || al == bl) return res;
  /* Only the longer text's rest is formed: a + (al - bl) with al < bl
     would point far outside a. */
  const bool a_longer = al > bl;
  const int swap = a_longer ? 1 : -1;
  const uint8_t *rest = a_longer ? a : b;
  const uint8_t *end = a_longer ? a + (al - bl) : b + (bl - al);
  for (; rest < end; rest++)
    if (*rest != ' ') return *rest < ' ' ? -swap : swap;
  return 0;
}

template <class T>
size_t strnxfrm(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                const uint8_t *src, size_t srclen, unsigned flags) {
  uint8_t *d0 = dst, *de = dst + room;
  const uint8_t *se = src + srclen;
  const uint8_t *map = cs->sort_order;
  for (; dst < de && src < se && nweights > 0; nweights--) {
    if (se - src > 1 && is_code<T>(src[0], src[1])) {
      unsigned key = T::xfrm_key(src[0], src[1]);
      *dst++ = static_cast<uint8_t>(key >> 8);
      if (dst < de) *dst++ = static_cast<uint8_t>(key);
      src += 2;
    } else {
      *dst++ = map ? map[*src] : *src;
      src++;
    }
  }
  return nv_strxfrm_pad_desc_and_reverse(cs, d0, dst, de, nweights, flags, 0);
}

template <class T>
bool like_range(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                char w_one, char w_many, size_t room, char *min_str, char *max_str,
                size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *min_org = min_str, *min_end = min_str + room;
  /* Every step writes at most two bytes, so the budget keeps both keys
     within room. */
  size_t budget = room / cs->mbmaxlen;
  auto code_at = [end](const char *p) {
    return end - p > 1 && is_code<T>(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]));
  };
  for (; ptr != end && min_str != min_end && budget > 0; ptr++, budget--) {
    if (code_at(ptr)) {
      *min_str++ = *max_str++ = *ptr++;
      *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;
      if (code_at(ptr)) *min_str++ = *max_str++ = *ptr++;
      if (min_str < min_end) *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == w_one) {
      *min_str++ = '\0';
      *max_str++ = '\xFF';
      continue;
    }
    if (*ptr == w_many) {
      *min_length = (nv_cs_state(cs) & CS_BINARY) ? static_cast<size_t>(min_str - min_org) : room;
      *max_length = room;
      while (min_str != min_end) {
        *min_str++ = '\0';
        *max_str++ = '\xFF';
      }
      return false;
    }
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  while (min_str != min_end) *min_str++ = *max_str++ = ' ';
  return false;
}

}  // namespace nv_dbcs

#endif
