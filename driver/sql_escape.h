/*
  sql_escape.h - names and values in the SQL that the driver writes
  (sql_escape.cc), all through the one escaper of the character-set
  library in the connection's set and escape mode: string literals, LIKE
  patterns that match only themselves, backquoted names, and value
  literals, which go in hexadecimal (X'...') when their bytes are not
  text of the connection's set.

  Included by the units that build SQL: parameter rendering, the
  positioned operations and the catalog queries.
*/
#ifndef NV_DRIVER_SQL_ESCAPE_H
#define NV_DRIVER_SQL_ESCAPE_H

#include <cstddef>
#include <string_view>

#include "driver/handle.h"

/* Whether the server session reads backslash escapes in string literals
   (its status has no NO_BACKSLASH_ESCAPES). */
bool nvodbc_backslash_escapes(const NorvikHandle *handle);
/* Whether a text is well formed in the connection's character set: only
   such a text is escaped into SQL (a name that is not is refused, a value
   goes in hexadecimal). */
bool nvodbc_well_formed(const NorvikHandle *handle, const char *text, size_t length);
/* Appends the text to a dynamic string by the mode (charsets/nv_ctype.h),
   in the connection's character set and escape mode: 0, 1 when memory
   runs out, 2 when a name or pattern is not well formed. */
int nvodbc_dynstr_escaped(dynamic_string *str, const NorvikHandle *handle, const char *text,
                          size_t length, NvEscapeMode mode);

/* A value literal: quoted, its body escaped as text of a set, when the
   value's bytes are well formed in that set; otherwise in hexadecimal
   (X'...'), so that it reads back as itself whichever way the server
   reads a backslash.  `hex` asks for hexadecimal whatever the bytes (an
   empty value is quoted all the same).  The set is the connection's
   unless `set` names another, which must read every byte the
   connection's set gives a meaning in a quoted part (a quote, a
   backslash) as that byte, as utf8mb4 does for a utf8 connection.  A
   value that is not text of the set goes in the form `otherwise` names
   when there is one, in place of hexadecimal. */
struct ValueLiteral {
  std::string_view introducer; /* "" for none, else the name with its "_" */
  bool hex = false;
  const NvEscapeTable *set = nullptr;
  const ValueLiteral *otherwise = nullptr;
};
/* The most bytes the literal of a value of `length` bytes takes, in
   whichever of its forms: introducer and blank, X'' and two bytes for
   each byte of the value. */
size_t nvodbc_literal_room(const ValueLiteral &literal, size_t length);
/* Writes the literal at `to`, which has nvodbc_literal_room bytes of room
   (no NUL), in one pass over the value, which lies outside that room;
   returns the end. */
char *nvodbc_write_literal(Dbc *dbc, char *to, const ValueLiteral &literal, const char *text,
                           size_t length);
/* For a buffer that may not have the room of the longest form: the bytes
   the literal takes, and in *form the one form it takes them in.  Written
   by nvodbc_write_literal, that form fills exactly this room, and the
   value may then lie at its end (each byte is read before the output
   reaches it). */
size_t nvodbc_literal_length(Dbc *dbc, const ValueLiteral &literal, const char *text,
                             size_t length, ValueLiteral *form);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* The driver itself escapes through nvodbc_dynstr_escaped (by way of
   SqlText, sql_text.h) and the value literals above. */

/* Appends `name` in backquotes with each backquote inside it doubled,
   multibyte characters of `cs` (null: bytes) kept whole; 1 when memory
   runs out, 2 when the name is not well formed in the set, else 0. */
int dynstr_append_quoted_name(dynamic_string *str, const char *name,
                              const charset_info *cs = nullptr);
/* Copies a text into driver-built SQL by the character set and escape
   mode of the connection (the escaping of charsets/escape.cc).  Without
   `identifier`, the body of a string literal that LIKE reads as the text
   itself; with it the body of a backquoted name.  `to_size` bounds the
   output with its NUL (0 promises 4 * length + 1 bytes).  The length
   written, or -1 when the output was cut or the text is not well formed
   in the connection's character set (the output is NUL-terminated). */
SQLLEN nvodbc_escape_string(NorvikHandle *handle, char *to, size_t to_size, const char *from,
                            size_t length, bool identifier);

#endif /* NV_DRIVER_SQL_ESCAPE_H */
