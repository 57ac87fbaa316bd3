/*
  typelib - name lists and their case-insensitive lookup.

  Names are matched through the latin1 upper-case table, whole names or
  unambiguous prefixes, optionally in the "#n#" position form; used for
  option-file group names, client option names and option values.
*/
#include <cstdio>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"

namespace {

// Both characters go through the latin1 upper-case table, so the comparison ignores case.
bool same_letter(char a, char b) {
  return to_upper_latin1[static_cast<unsigned char>(a)] ==
         to_upper_latin1[static_cast<unsigned char>(b)];
}

bool ends_name(const char *x, uint32_t flags) {
  return !*x || ((flags & FIND_TYPE_COMMA_TERM) && *x == ',');
}

/* "#n#" with 1 <= n <= count: n, else 0. */
int number_form(const char *x, const typelib *lib) {
  size_t length = std::strlen(x);
  // A lone "#" passes this test but has no digits, so n stays 0 and the result is 0.
  if (length < 1 || x[0] != '#' || x[length - 1] != '#') return 0;
  uint64_t n = 0;
  for (const char *p = x + 1; *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + (*p - '0');
    // Stopping as soon as n exceeds count keeps n from overflowing on a long digit run.
    if (n > lib->count) return 0;
  }
  return n >= 1 ? static_cast<int>(n) : 0;
}

/* The lookup without touching x: the result of find_type, and in *copy the
   position + 1 of a name that find_type would copy back over x (0: none). */
int lookup(const char *x, const typelib *lib, uint32_t flags, int *copy) {
  *copy = 0;
  if (!lib->count || !lib->names) return 0;
  int prefix_matches = 0, prefix_position = 0;
  // The scan ends at count or at the first null name, whichever comes first.
  for (uint32_t pos = 0; pos < lib->count && lib->names[pos]; pos++) {
    const char *i = x, *j = lib->names[pos];
    while (*i && !((flags & FIND_TYPE_COMMA_TERM) && *i == ',') && *j &&
           same_letter(*i, *j)) {
      i++;
      j++;
    }
    // A whole-name match, optionally followed by spaces, returns at once even after earlier prefix
    // hits: with names "ab" then "a", x "a" counts "ab" as a prefix but returns 2.
    if (!*j) {
      while (*i == ' ') i++;
      if (ends_name(i, flags)) return static_cast<int>(pos) + 1;
    } else if (!*i && !(flags & FIND_TYPE_NO_PREFIX)) {
      prefix_matches++;
      prefix_position = static_cast<int>(pos);
    }
  }
  if (!prefix_matches) {
    int n = (flags & FIND_TYPE_ALLOW_NUMBER) ? number_form(x, lib) : 0;
    if (n && !(flags & FIND_TYPE_NO_OVERWRITE)) *copy = n;
    return n;
  }
  // An empty x is a prefix of every non-empty name; it yields 0 instead of an ambiguity.
  if (!*x) return 0;
  // Two or more prefix hits and no whole name give -1.
  if (prefix_matches > 1) return -1;
  if (!(flags & FIND_TYPE_NO_OVERWRITE)) *copy = prefix_position + 1;
  return prefix_position + 1;
}

}  // namespace

int find_type(char *x, const typelib *lib, uint32_t flags) {
  int copy;
  int found = lookup(x, lib, flags, &copy);
  // The full name is copied over x, so x must have room for the longest name.
  if (copy) std::strcpy(x, lib->names[copy - 1]);
  return found;
}

int find_type_or_exit(const char *x, const typelib *lib, const char *option) {
  int copy;
  int found = lookup(x, lib, FIND_TYPE_NO_OVERWRITE, &copy);
  // Both 0 (no match) and -1 (ambiguous) end the program after listing the names.
  if (found > 0) return found;
  if (!*x)
    std::fprintf(stderr, "No option given to %s\n", option);
  else
    std::fprintf(stderr, "Unknown option to %s: %s\n", option, x);
  for (uint32_t pos = 0; pos < lib->count && lib->names && lib->names[pos]; pos++)
    std::fprintf(stderr, pos ? ",'%s'" : "Alternatives are: '%s'", lib->names[pos]);
  std::fputc('\n', stderr);
  nv_exit(1);
}

// The bit for a match is its position minus one: the third name sets bit 2, and positions past 64
// wrap onto low bits.
uint64_t find_typeset(const char *x, const typelib *lib, int *error_position) {
  if (!lib->count) return 0;
  *error_position = 0;
  if (!*x) return 0;
  uint64_t result = 0;
  int element = 0;
  const char *p = x;
  while (*p) {
    *error_position = ++element;
    int copy;
    int found = lookup(p, lib, FIND_TYPE_NO_OVERWRITE | FIND_TYPE_COMMA_TERM, &copy);
    // Failure returns 0 with error_position naming the 1-based element; empty input also returns 0
    // but leaves error_position at 0.
    if (found <= 0) return 0;
    result |= uint64_t{1} << ((found - 1) % 64);
    while (*p && *p != ',') p++;
    // Skips the comma so the next lookup starts at the next element.
    if (*p) p++;
  }
  *error_position = 0;
  return result;
}

const char *get_type(const typelib *lib, uint32_t index) {
  if (index < lib->count && lib->names) return lib->names[index];
  return "?";
}

// Position is 1-based, as find_type returns it; 0 yields an empty string.
void make_type(char *to, uint32_t position, const typelib *lib) {
  if (!position) {
    *to = '\0';
    return;
  }
  std::strcpy(to, get_type(lib, position - 1));
}

typelib *copy_typelib(mem_root *root, const typelib *from) {
  if (!from) return nullptr;
  auto *to = static_cast<typelib *>(alloc_root(root, sizeof(typelib)));
  if (!to) return nullptr;
  // One extra slot holds the terminating null name and zero length.
  size_t slots = size_t{from->count} + 1;
  auto *piece = static_cast<char *>(
      alloc_root(root, slots * (sizeof(const char *) + sizeof(uint32_t))));
  if (!piece) return nullptr;
  to->count = from->count;
  to->names = reinterpret_cast<const char **>(piece);
  // The length array follows the pointer array in the same allocation; its offset is a multiple of
  // the pointer size.
  to->name_lengths = reinterpret_cast<uint32_t *>(piece + slots * sizeof(const char *));
  to->name = nullptr;
  if (from->name && !(to->name = strdup_root(root, from->name))) return nullptr;
  for (uint32_t i = 0; i < from->count; i++) {
    /* Lists built by hand carry no lengths; measure their names. */
    uint32_t length = from->name_lengths
                          ? from->name_lengths[i]
                          : static_cast<uint32_t>(std::strlen(from->names[i]));
    // The name is copied with the known length, not searched for its end.
    char *name = strmake_root(root, from->names[i], length);
    if (!name) return nullptr;
    to->names[i] = name;
    to->name_lengths[i] = length;
  }
  to->names[from->count] = nullptr;
  to->name_lengths[from->count] = 0;
  return to;
}
