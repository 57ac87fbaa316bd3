/*
  nv_symlink - symbolic links and resolved paths.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime/nvsys.h"

namespace {

/* Copies a path into a path buffer, cut to fit; the two may overlap. */
void copy_path(char *to, const char *from) {
  // The cap of NV_PATH_SIZE - 1 bytes always leaves room for the terminator, and memmove copes
  // with `to` and `from` being the same buffer.
  size_t length = strnlen(from, NV_PATH_SIZE - 1);
  std::memmove(to, from, length);
  to[length] = '\0';
}

}  // namespace

int nv_readlink(char *to, const char *path, nv_flags flags) {
  char target[NV_PATH_SIZE];
  // readlink writes no terminator, and a result equal to the buffer size may be a cut-off target.
  ssize_t length = ::readlink(path, target, sizeof target);
  if (length < 0) {
    int error = errno;
    // EINVAL means the path is not a link: the path itself becomes the answer and 1 tells it apart
    // from a link (0) or an error (-1).
    if (error == EINVAL) {
      copy_path(to, path);
      return 1;
    }
    nv_set_errno(error);
    if (flags & NV_FLAG_REPORT) nv_error(EE_CANT_READLINK, 0, path, error);
    return -1;
  }
  if (static_cast<size_t>(length) >= sizeof target) {
    /* A target that fills the buffer may have been cut: not a usable name. */
    nv_set_errno(ENAMETOOLONG);
    if (flags & NV_FLAG_REPORT) nv_error(EE_CANT_READLINK, 0, path, ENAMETOOLONG);
    return -1;
  }
  std::memcpy(to, target, static_cast<size_t>(length));
  to[length] = '\0';
  return 0;
}

int nv_symlink(const char *target, const char *link_name, nv_flags flags) {
  if (::symlink(target, link_name) != 0) {
    int error = errno;
    nv_set_errno(error);
    if (flags & NV_FLAG_REPORT) nv_error(EE_CANT_SYMLINK, 0, link_name, target, error);
    return -1;
  }
  // nv_sync_dir_by_file currently does nothing and returns 0.
  if (flags & NV_FLAG_STAT_ENTRIES) return nv_sync_dir_by_file(link_name, flags);
  return 0;
}

bool nv_is_symlink(const char *path) {
  struct stat status;
  return ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

int nv_realpath(char *to, const char *path, nv_flags flags) {
  int error;
  // With a null buffer realpath allocates with malloc, so both branches release it with std::free.
  if (char *resolved = ::realpath(path, nullptr)) {
    size_t length = std::strlen(resolved);
    // The terminator needs one byte: 511 characters fit, 512 fail with ENAMETOOLONG.
    if (length < NV_PATH_SIZE) {
      std::memcpy(to, resolved, length + 1);
      std::free(resolved);
      return 0;
    }
    std::free(resolved);
    error = ENAMETOOLONG;
  } else {
    error = errno;
  }
  nv_set_errno(error);
  if (flags & NV_FLAG_REPORT) nv_error(EE_REALPATH, 0, path, error);
  // Even on failure the caller gets a usable path in `to`.
  nv_load_path(to, path, nullptr);
  return -1;
}
