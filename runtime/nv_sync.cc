/*
  nv_sync - flushing a file's data to disk.  Directories need no sync of
  their own here, so the directory forms do nothing.
*/
#include <cerrno>
#include <unistd.h>

#include "runtime/nvsys.h"

int nv_sync(int fd, nv_flags flags) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result == -1 && errno == EINTR);
  if (result == 0) return 0;
  int error = errno;
  nv_set_errno(error);
  /* Some callers sync whatever they have, including pipes and read-only
     mounts; for them these three are not failures. */
  if ((flags & NV_FLAG_ZEROFILL) && (error == EINVAL || error == EROFS || error == EBADF))
    return 0;
  if (flags & NV_FLAG_REPORT) nv_error(EE_SYNC, NV_MSG_ERROR, nv_filename(fd), error);
  return -1;
}

int nv_sync_dir(const char *, nv_flags) { return 0; }

int nv_sync_dir_by_file(const char *, nv_flags) { return 0; }
