/*
  nv_read - reading from a descriptor under the flag word's rules for short
  reads: return what came, treat it as an error, or keep reading until the
  buffer is full or the file ends.
*/
#include <cerrno>
#include <unistd.h>

#include "runtime/nvsys.h"

namespace {
/* Error number recorded for a read that ended early without a system error. */
constexpr int FILE_TOO_SHORT = 176;
}  // namespace

size_t nv_read(int fd, void *buffer, size_t count, nv_flags flags) {
  const bool all_or = flags & (NV_FLAG_ALL_OR_ERROR | NV_FLAG_ALL_OR_REPORT);
  const bool full = flags & NV_FLAG_READ_FULL;
  auto *pos = static_cast<uint8_t *>(buffer);
  size_t done = 0; /* bytes already read by earlier rounds of a full read */
  for (;;) {
    errno = 0;
    ssize_t got = ::read(fd, pos, count);
    if (got >= 0 && static_cast<size_t>(got) == count) {
      if (all_or) return 0;
      if (full) return done + count;
      return count;
    }
    const int sys_error = errno;
    int error = sys_error;
    if (error == 0 || (got != -1 && all_or)) error = FILE_TOO_SHORT;
    nv_set_errno(error);
    if ((got == 0 || got == -1) && sys_error == EINTR) continue;

    /* A full read that got some bytes goes on, so only a read that really
       ends here is reported as cut short. */
    const bool ends = got <= 0 || !full;
    if (flags & (NV_FLAG_ALL_OR_REPORT | NV_FLAG_FATAL | NV_FLAG_REPORT)) {
      if (got == -1)
        nv_error(EE_READ, NV_MSG_ERROR, nv_filename(fd), error);
      else if (all_or && ends)
        nv_error(EE_EOFERR, NV_MSG_ERROR, nv_filename(fd), error);
    }
    if (got == -1) return NV_FILE_ERROR;
    if (!full) return all_or ? NV_FILE_ERROR : static_cast<size_t>(got);
    if (got == 0) return all_or ? NV_FILE_ERROR : done;
    pos += got;
    count -= static_cast<size_t>(got);
    done += static_cast<size_t>(got);
  }
}
