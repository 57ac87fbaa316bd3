/*
  charset-file.h - the loader of character-set description files, as the
  registry, the tests and the fuzz target see it.

  Not part of the library's public interface: the registry calls the
  loader under its lock, and the record below exists only while one file
  is parsed.
*/
#ifndef NV_CHARSETS_CHARSET_FILE_H
#define NV_CHARSETS_CHARSET_FILE_H

#include <cstddef>
#include <cstdint>

#include "charsets/ctype-internal.h"

/* Largest description file the loader reads. */
constexpr size_t NV_CHARSET_FILE_MAX = 1048576;

/* Called at the end of each collation element with the descriptor under
   construction; a non-zero result stops the parse. */
typedef int (*nv_collation_callback)(charset_info *cs);

/* What the callbacks collect while one file is parsed.  The descriptor's
   pointers refer to the buffers here once the matching element was seen;
   whoever keeps a collation copies what it needs. */
struct charset_file_state {
  char csname[32];
  char name[32];
  uint8_t ctype[257];
  uint8_t to_lower[256];
  uint8_t to_upper[256];
  uint8_t sort_order[256];
  uint16_t tab_to_uni[256];
  char comment[64];
  char tailoring[1024];
  size_t tailoring_length;
  charset_info cs;
  nv_collation_callback add_collation;
};

/* Reads the file at path whole and registers or completes the collations
   it describes.  flags go to the file calls (NV_FLAG_REPORT reports a
   missing file).  True when the file could not be examined, was larger
   than NV_CHARSET_FILE_MAX, or could not be allocated, opened or read in
   full; what the parse made of the text does not count.  The caller holds
   the registry lock. */
bool nv_read_charset_file(const char *path, nv_flags flags);

/* Parses a description held in memory, calling callback at the end of
   each collation element; false when the XML reader accepted the whole
   text. */
bool nv_parse_charset_xml(const char *text, size_t length, nv_collation_callback callback);

/* The registering callback: makes a new descriptor for the collation or
   completes the registered one.  0, or 1 when one-time memory ran out.
   The caller holds the registry lock. */
int add_collation(charset_info *cs);

/* True for a descriptor registered from a file whose operations have
   every table they read.  The registry hands out such a collation only
   when this holds (built-in ones carry their tables). */
bool nv_charset_file_tables_complete(const charset_info *cs);

#endif /* NV_CHARSETS_CHARSET_FILE_H */
