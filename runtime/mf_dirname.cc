/*
  mf_dirname - the directory part of a file name.
*/
#include <cstring>

#include "runtime/nvsys.h"

// Counts up to and including the last '/': "a/b/c" gives 4, and a name without a slash gives 0.
size_t dirname_length(const char *name) {
  const char *slash = std::strrchr(name, '/');
  return slash ? static_cast<size_t>(slash - name) + 1 : 0;
}

size_t dirname_part(char *to, const char *name, size_t *to_length) {
  // The written length can differ from the returned source length, because a '/' may be added or
  // the copy cut.
  size_t length = dirname_length(name);
  *to_length = static_cast<size_t>(convert_dirname(to, name, name + length) - to);
  return length;
}

char *convert_dirname(char *to, const char *from, const char *from_end) {
  /* Room for the "/" and the terminator. */
  constexpr size_t most = NV_PATH_SIZE - 2;
  size_t length = from_end ? static_cast<size_t>(from_end - from) : strnlen(from, most);
  if (length > most) length = most;
  std::memmove(to, from, length);
  // A '/' is added only to a non-empty copy that lacks one, so "usr/lib" becomes "usr/lib/".
  if (length && to[length - 1] != '/') to[length++] = '/';
  to[length] = '\0';
  return to + length;
}
