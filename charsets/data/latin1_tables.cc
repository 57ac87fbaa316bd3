/* latin1 (latin1_swedish_ci) class, case and sort tables.

   Built at compile time from the rules of each table, so the rule and
   the table cannot drift apart; every latin1 collation and the runtime's
   own name matching and character classes read them. */
#include "charsets/nv_ctype.h"

namespace {

constexpr bool in(unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

constexpr uint8_t ctype_of(unsigned c) {
  if (in(c, 0x09, 0x0D)) return CTYPE_CONTROL | CTYPE_SPACE;
  if (c <= 0x1F || c == 0x7F) return CTYPE_CONTROL;
  if (c == 0x20 || c == 0xA0) return CTYPE_SPACE | CTYPE_BLANK;
  if (in(c, '0', '9')) return CTYPE_DIGIT | CTYPE_XDIGIT;
  if (in(c, 'A', 'F')) return CTYPE_UPPER | CTYPE_XDIGIT;
  if (in(c, 'a', 'f')) return CTYPE_LOWER | CTYPE_XDIGIT;
  if (in(c, 'G', 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
      in(c, 0xC0, 0xD6) || in(c, 0xD8, 0xDE))
    return CTYPE_UPPER;
  if (in(c, 'g', 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E ||
      in(c, 0xDF, 0xF6) || in(c, 0xF8, 0xFF))
    return CTYPE_LOWER;
  /* Bytes the code page leaves undefined. */
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return 0;
  return CTYPE_PUNCT;
}

/* Only the ASCII letters and the accented letters of the 0xC0-0xFE block
   (not the multiplication and division signs) change case; 0xDF and 0xFF
   have no upper-case form in the set. */
constexpr uint8_t upper_of(unsigned c) {
  if (in(c, 'a', 'z') || (in(c, 0xE0, 0xFE) && c != 0xF7)) return static_cast<uint8_t>(c - 0x20);
  return static_cast<uint8_t>(c);
}

constexpr uint8_t lower_of(unsigned c) {
  if (in(c, 'A', 'Z') || (in(c, 0xC0, 0xDE) && c != 0xD7)) return static_cast<uint8_t>(c + 0x20);
  return static_cast<uint8_t>(c);
}

/* Swedish order: accented letters weigh as their base letter, except that
   Å, Ä/Æ and Ö follow Z (level with '[', '\' and ']').  A lower-case
   letter weighs as its upper-case form. */
constexpr uint8_t sort_of(unsigned c) {
  if (in(c, 'a', 'z')) return static_cast<uint8_t>(c - 0x20);
  if (in(c, 0xE0, 0xFE) && c != 0xF7) c -= 0x20;
  if (in(c, 0xC0, 0xC3)) return 'A';
  if (c == 0xC5) return 0x5B;
  if (c == 0xC4 || c == 0xC6) return 0x5C;
  if (c == 0xD6) return 0x5D;
  if (c == 0xC7) return 'C';
  if (in(c, 0xC8, 0xCB)) return 'E';
  if (in(c, 0xCC, 0xCF)) return 'I';
  if (c == 0xD0) return 'D';
  if (c == 0xD1) return 'N';
  if (in(c, 0xD2, 0xD5)) return 'O';
  if (in(c, 0xD9, 0xDB)) return 'U';
  if (c == 0xDC || c == 0xDD) return 'Y';
  return static_cast<uint8_t>(c);
}

}  // namespace

#define NV_ROW16(f, b)                                                                     \
  f(b + 0), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), f(b + 7), f(b + 8), \
      f(b + 9), f(b + 10), f(b + 11), f(b + 12), f(b + 13), f(b + 14), f(b + 15)
#define NV_TABLE256(f)                                                                   \
  NV_ROW16(f, 0x00), NV_ROW16(f, 0x10), NV_ROW16(f, 0x20), NV_ROW16(f, 0x30),            \
      NV_ROW16(f, 0x40), NV_ROW16(f, 0x50), NV_ROW16(f, 0x60), NV_ROW16(f, 0x70),        \
      NV_ROW16(f, 0x80), NV_ROW16(f, 0x90), NV_ROW16(f, 0xA0), NV_ROW16(f, 0xB0),        \
      NV_ROW16(f, 0xC0), NV_ROW16(f, 0xD0), NV_ROW16(f, 0xE0), NV_ROW16(f, 0xF0)

/* Entry 0 stands for end of input (byte value -1) and has no class. */
constinit const uint8_t ctype_latin1[257] = {0, NV_TABLE256(ctype_of)};
constinit const uint8_t to_lower_latin1[256] = {NV_TABLE256(lower_of)};
constinit const uint8_t to_upper_latin1[256] = {NV_TABLE256(upper_of)};
constinit const uint8_t sort_order_latin1[256] = {NV_TABLE256(sort_of)};

#undef NV_TABLE256
#undef NV_ROW16
