/*
  braces.h - the braced form of a value in attribute and connection
  strings, shared by the wide readers and writers (installer.cc) and the
  8-bit ones (nvodbcutil.cc).  Internal to the configuration library.

  A braced value is "{", the value with every "}" written twice, and "}",
  so that a value may hold the delimiter, spaces at its ends and "}" and
  still read back whole.  The templates take the unit type of the text
  (SQLWCHAR or char); values are NUL-terminated.
*/
#ifndef NV_DSCONFIG_BRACES_H
#define NV_DSCONFIG_BRACES_H

#include <cstddef>

namespace nv_braces {

/* Units the braced form of a value takes, both braces included. */
template <typename Unit>
size_t braced_length(const Unit *value) {
  size_t n = 2;
  for (; *value; ++value) n += *value == '}' ? 2 : 1;
  return n;
}

/* Hands the braced form to put(unit) unit by unit; put returns false to
   stop, and then so does this. */
template <typename Unit, typename Put>
bool put_braced(const Unit *value, Put put) {
  if (!put(static_cast<Unit>('{'))) return false;
  for (; *value; ++value)
    if (!put(*value) || (*value == '}' && !put(static_cast<Unit>('}')))) return false;
  return put(static_cast<Unit>('}'));
}

/* The brace that closes a value opened at `open` (which holds "{"): the
   first "}" that is not one of a doubled pair, or the NUL when the value
   is never closed. */
template <typename Unit>
const Unit *closing_brace(const Unit *open) {
  const Unit *r = open + 1;
  while (*r && !(*r == '}' && r[1] != '}')) r += *r == '}' ? 2 : 1;
  return r;
}

/* Copies the text between `open` and its closing brace `close` to out,
   each doubled "}" as one; returns the units written (no NUL).  out needs
   room for close - open - 1 units. */
template <typename Unit>
size_t unbrace(const Unit *open, const Unit *close, Unit *out) {
  size_t n = 0;
  for (const Unit *s = open + 1; s < close; ++s) {
    out[n++] = *s;
    if (*s == '}') ++s;
  }
  return n;
}

}  // namespace nv_braces

#endif /* NV_DSCONFIG_BRACES_H */
