/*
  mf_loadpath - making a path absolute against the current directory or a
  caller's prefix.
*/
#include <cstring>

#include "runtime/nvsys.h"

namespace {

/* Joins two texts into a path buffer; false when they do not fit. */
bool join(char *to, const char *head, const char *tail) {
  size_t head_length = std::strlen(head);
  size_t tail_length = std::strlen(tail);
  if (head_length + tail_length >= NV_PATH_SIZE) return false;
  std::memcpy(to, head, head_length);
  std::memcpy(to + head_length, tail, tail_length + 1);
  return true;
}

}  // namespace

char *nv_load_path(char *to, const char *path, const char *prefix) {
  char buff[NV_PATH_SIZE];
  const bool from_cwd = path[0] == '.' && path[1] == '/';
  bool built = false;
  if ((path[0] == '~' && path[1] == '/') || test_if_hard_path(path)) {
    /* kept as it is */
  } else if (from_cwd || (path[0] == '.' && path[1] == '.') || !prefix) {
    char cwd[NV_PATH_SIZE];
    /* A join that does not fit leaves the path as it was, like an
       unreadable current directory does. */
    built = nv_getwd(cwd, sizeof cwd, 0) == 0 && join(buff, cwd, path + (from_cwd ? 2 : 0));
  } else {
    built = join(buff, prefix, path);
  }
  const char *result = built ? buff : path;
  size_t length = strnlen(result, NV_PATH_SIZE - 1);
  std::memmove(to, result, length);
  to[length] = '\0';
  return to;
}
