/*
  nv_fopen - opening and closing streams, by name or over a descriptor,
  registered in the open-file registry like descriptors are.
*/
#include <cerrno>
#include <fcntl.h>

#include "runtime/nvsys.h"

namespace {

/* The stdio mode that matches a set of open(2) flags. */
const char *stream_mode(int open_flags) {
  switch (open_flags & O_ACCMODE) {
    case O_WRONLY:
      return (open_flags & O_APPEND) ? "a" : "w";
    case O_RDWR:
      if (open_flags & (O_TRUNC | O_CREAT)) return "w+";
      return (open_flags & O_APPEND) ? "a+" : "r+";
    default:
      return "r";
  }
}

}  // namespace

// Only the access bits and O_APPEND, O_TRUNC and O_CREAT pick the mode: O_WRONLY|O_APPEND gives
// "a", O_RDWR|O_CREAT gives "w+" whatever O_APPEND says, and O_RDONLY falls to "r".
FILE *nv_fopen(const char *path, int open_flags, nv_flags flags) {
  FILE *stream = ::fopen(path, stream_mode(open_flags));
  int error;
  if (stream) {
    int fd = ::fileno(stream);
    pthread_mutex_lock(&THR_LOCK_open);
    // When nv_file_slot turns the descriptor down, the stream is still counted as open but gets no
    // name in the registry.
    if (!nv_file_slot(fd)) {
      nv_stream_opened++;
      pthread_mutex_unlock(&THR_LOCK_open);
      return stream;
    }
    // The name copy belongs to the slot; nv_fclose takes it back through nv_file_forget and frees
    // it. If the copy fails, the stream is closed and the call fails with ENOMEM.
    if (char *copy = nv_strdup(path, flags)) {
      nv_file_info[fd].name = copy;
      nv_file_info[fd].type = NV_STREAM_BY_FOPEN;
      nv_stream_opened++;
      nv_file_total_opened++;
      pthread_mutex_unlock(&THR_LOCK_open);
      return stream;
    }
    pthread_mutex_unlock(&THR_LOCK_open);
    ::fclose(stream);
    error = ENOMEM;
  } else {
    error = errno;
  }
  nv_set_errno(error);
  // Read-only flags (zero) report the file as not found, while any other flags report it as not
  // creatable.
  if (flags & (NV_FLAG_REPORT_NOT_FOUND | NV_FLAG_FATAL | NV_FLAG_REPORT))
    nv_error(open_flags ? EE_CANTCREATEFILE : EE_FILENOTFOUND, NV_MSG_ERROR, path, error);
  return nullptr;
}

int nv_fclose(FILE *stream, nv_flags flags) {
  // The lock is held across fclose so the slot is cleared before another thread's open can get the
  // same descriptor number back.
  pthread_mutex_lock(&THR_LOCK_open);
  int fd = ::fileno(stream);
  int result = ::fclose(stream);
  // The error number is kept before the registry calls, which could change errno.
  int error = result ? errno : 0;
  char *name = nv_file_forget(fd);
  nv_stream_opened--;
  pthread_mutex_unlock(&THR_LOCK_open);
  if (result) {
    nv_set_errno(error);
    if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT))
      nv_error(EE_BADCLOSE, NV_MSG_ERROR, name ? name : nv_filename(fd), error);
  }
  nv_no_flags_free(name);
  return result;
}

FILE *nv_fdopen(int fd, const char *name, int open_flags, nv_flags flags) {
  FILE *stream = ::fdopen(fd, stream_mode(open_flags));
  if (!stream) {
    int error = errno;
    nv_set_errno(error);
    if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT)) nv_error(EE_CANT_OPEN_STREAM, NV_MSG_ERROR, error);
    return nullptr;
  }
  pthread_mutex_lock(&THR_LOCK_open);
  nv_stream_opened++;
  // A descriptor already registered as open is counted as a stream from now on, not as a
  // descriptor, so it is counted once. An unopened slot takes the given name, and stays unopened
  // when no name is given or the copy fails.
  if (nv_file_slot(fd)) {
    file_info_entry &slot = nv_file_info[fd];
    if (slot.type != NV_FILE_UNOPEN) {
      /* The descriptor now lives on as the stream. */
      nv_file_opened--;
      slot.type = NV_STREAM_BY_FDOPEN;
    } else if (name && (slot.name = nv_strdup(name, flags))) {
      slot.type = NV_STREAM_BY_FDOPEN;
    }
  }
  pthread_mutex_unlock(&THR_LOCK_open);
  return stream;
}
