/*
  nv_getwd - the current directory, cached after the first look-up, and
  the tests for absolute ("hard") paths.
*/
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/nvsys.h"

char curr_dir[NV_PATH_SIZE];

int nv_getwd(char *buffer, size_t size, nv_flags flags) {
  if (size < 1) return -1;
  if (curr_dir[0]) {
    size_t length = strnlen(curr_dir, size - 1);
    std::memcpy(buffer, curr_dir, length);
    buffer[length] = '\0';
    return 0;
  }
  /* Room is kept for the "/" that directory names end with here. */
  if (size < 3 || !::getcwd(buffer, size - 2)) {
    int error = size < 3 ? ERANGE : errno;
    nv_set_errno(error);
    if (flags & NV_FLAG_REPORT) nv_error(EE_GETWD, NV_MSG_ERROR, error);
    return -1;
  }
  size_t length = std::strlen(buffer);
  if (length == 0 || buffer[length - 1] != '/') {
    buffer[length++] = '/';
    buffer[length] = '\0';
  }
  /* A directory too long for the cache stays unknown rather than cut. */
  if (length < NV_PATH_SIZE) std::memcpy(curr_dir, buffer, length + 1);
  return 0;
}

int nv_setwd(const char *dir, nv_flags flags) {
  const char *target = (!dir[0] || (dir[0] == '/' && !dir[1])) ? "/" : dir;
  if (::chdir(target) != 0) {
    int error = errno;
    nv_set_errno(error);
    if (flags & NV_FLAG_REPORT) nv_error(EE_SETWD, NV_MSG_ERROR, dir, error);
    return -1;
  }
  curr_dir[0] = '\0';
  if (test_if_hard_path(target)) {
    size_t length = std::strlen(target);
    const bool slash = target[length - 1] == '/';
    if (length + (slash ? 0 : 1) < NV_PATH_SIZE) {
      std::memcpy(curr_dir, target, length);
      if (!slash) curr_dir[length++] = '/';
      curr_dir[length] = '\0';
    }
  }
  return 0;
}

bool test_if_hard_path(const char *path) {
  if (path[0] == '/') return true;
  /* "~/" counts when it stands for an absolute home directory. */
  return path[0] == '~' && path[1] == '/' && home_dir && home_dir[0] == '/';
}

bool has_path(const char *name) { return std::strchr(name, '/') != nullptr; }
