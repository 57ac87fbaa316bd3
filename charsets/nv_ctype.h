/*
  nv_ctype.h - the public interface of the character-set library.

  Character-set descriptors (charset_info) with their operation tables,
  the registry and its lookups, SQL string escaping, and the tables the
  runtime borrows from latin1 for its own name matching and character
  classes.
*/
#ifndef NV_CHARSETS_NV_CTYPE_H
#define NV_CHARSETS_NV_CTYPE_H

#include <cstddef>
#include <cstdint>

#include "runtime/nvsys.h"

/* ------------------------------------------------------------------------
   Character classes (the ctype table of a descriptor, indexed by byte + 1)
   ------------------------------------------------------------------------ */

constexpr uint8_t CTYPE_UPPER = 0x01;
constexpr uint8_t CTYPE_LOWER = 0x02;
constexpr uint8_t CTYPE_DIGIT = 0x04;
constexpr uint8_t CTYPE_SPACE = 0x08; /* space, \t \n \v \f \r */
constexpr uint8_t CTYPE_PUNCT = 0x10;
constexpr uint8_t CTYPE_CONTROL = 0x20;
constexpr uint8_t CTYPE_BLANK = 0x40; /* the space character */
constexpr uint8_t CTYPE_XDIGIT = 0x80;

/* ------------------------------------------------------------------------
   latin1 tables (latin1_swedish_ci), shared with the runtime
   ------------------------------------------------------------------------ */

extern const uint8_t ctype_latin1[257];
extern const uint8_t to_lower_latin1[256];
extern const uint8_t to_upper_latin1[256];
extern const uint8_t sort_order_latin1[256];

inline bool nv_latin1_isspace(unsigned char c) {
  return (ctype_latin1[c + 1] & CTYPE_SPACE) != 0;
}

/* ------------------------------------------------------------------------
   Descriptors and operation tables
   ------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------
   Registry and lookups
   ------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------
   SQL string escaping
   ------------------------------------------------------------------------ */

#endif /* NV_CHARSETS_NV_CTYPE_H */
