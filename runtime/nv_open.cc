/*
  nv_open - opening and closing descriptors, and the open-file registry.

  The registry remembers the name each descriptor was opened under, so that
  a later read or close error can name the file, and counts what is open so
  that library end can warn about leaks.  Streams register in the same
  array (nv_fopen.cc).
*/
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/nvsys.h"

file_info_entry nv_file_info[NV_FILE_INFO_SLOTS];
uint32_t nv_file_opened = 0;
uint32_t nv_stream_opened = 0;
uint32_t nv_file_total_opened = 0;

namespace {

/* Descriptors below this have a named slot; nv_file_limit can only make the
   registry smaller than its array. */
unsigned int registry_size() { return std::min(nv_file_limit, NV_FILE_INFO_SLOTS); }

}  // namespace

bool nv_file_slot(int fd) { return fd >= 0 && static_cast<unsigned int>(fd) < registry_size(); }

char *nv_file_forget(int fd) {
  if (!nv_file_slot(fd) || nv_file_info[fd].type == NV_FILE_UNOPEN) return nullptr;
  char *name = nv_file_info[fd].name;
  nv_file_info[fd] = file_info_entry{nullptr, NV_FILE_UNOPEN};
  return name;
}

int nv_open(const char *path, int open_flags, nv_flags flags) {
  int fd = ::open(path, open_flags, nv_umask);
  return nv_register_filename(fd, path, NV_FILE_BY_OPEN, EE_FILENOTFOUND, flags);
}

int nv_register_filename(int fd, const char *name, nv_file_type type, int error_code,
                         nv_flags flags) {
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else if (!nv_file_slot(fd)) {
    pthread_mutex_lock(&THR_LOCK_open);
    nv_file_opened++;
    pthread_mutex_unlock(&THR_LOCK_open);
    return fd;
  } else {
    pthread_mutex_lock(&THR_LOCK_open);
    char *copy = nv_strdup(name, flags);
    if (copy) {
      nv_file_info[fd].name = copy;
      nv_file_info[fd].type = type;
      nv_file_opened++;
      nv_file_total_opened++;
      pthread_mutex_unlock(&THR_LOCK_open);
      return fd;
    }
    pthread_mutex_unlock(&THR_LOCK_open);
    /* The descriptor was never counted, so it is closed behind the
       registry's back rather than through nv_close. */
    ::close(fd);
    error = ENOMEM;
  }
  nv_set_errno(error);
  if (flags & (NV_FLAG_REPORT_NOT_FOUND | NV_FLAG_FATAL | NV_FLAG_REPORT))
    nv_error(error == EMFILE ? EE_OUT_OF_FILERESOURCES : error_code, NV_MSG_ERROR, name, error);
  return -1;
}

int nv_close(int fd, nv_flags flags) {
  pthread_mutex_lock(&THR_LOCK_open);
  /* Once: on Linux a close interrupted by a signal has already released the
     descriptor, and a second close could hit a file another thread has just
     opened under the same number. */
  int result = ::close(fd);
  int error = result ? errno : 0;
  char *name = nv_file_forget(fd);
  nv_file_opened--;
  pthread_mutex_unlock(&THR_LOCK_open);
  if (result) {
    nv_set_errno(error);
    if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT))
      nv_error(EE_BADCLOSE, NV_MSG_ERROR, name ? name : nv_filename(fd), error);
  }
  nv_no_flags_free(name);
  return result;
}

const char *nv_filename(int fd) {
  if (fd >= 0 && static_cast<unsigned int>(fd) >= registry_size()) return "UNKNOWN";
  if (fd < 0 || nv_file_info[fd].type == NV_FILE_UNOPEN) return "UNOPENED";
  return nv_file_info[fd].name;
}
