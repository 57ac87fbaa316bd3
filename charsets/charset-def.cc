/*
  charset-def.cc - registering the built-in collations.

  The descriptors themselves are generated (data/compiled_charsets.cc);
  this unit puts them into the registry's slots in their fixed order: the
  named descriptors first, then the table-driven array up to its unnamed
  end marker.
*/
#include "charsets/ctype-internal.h"

charset_info *all_charsets[NV_ALL_CHARSETS_SIZE];

void add_compiled_collation(charset_info *cs) {
  if (!cs || cs->number == 0 || cs->number >= NV_ALL_CHARSETS_SIZE) return;
  all_charsets[cs->number] = cs;
  /* The default collation may already be in use (get_charset hands it out
     before the registry is built), so its state word is updated atomically. */
  __atomic_fetch_or(&cs->state, CS_AVAILABLE, __ATOMIC_RELAXED);
}

int init_compiled_charsets(nv_flags) {
  for (charset_info *const *cs = nv_compiled_named; *cs; cs++) add_compiled_collation(*cs);
  for (charset_info *cs = compiled_charsets; cs->name; cs++) add_compiled_collation(cs);
  return 0;
}
