/*
  nv_fstream - reading, writing and positioning streams under the flag
  word's rules for short transfers.
*/
#include <cerrno>

#include "runtime/nvsys.h"

namespace {
constexpr int FILE_TOO_SHORT = 176;
constexpr nv_flags ALL_OR = NV_FLAG_ALL_OR_ERROR | NV_FLAG_ALL_OR_REPORT;
constexpr nv_flags REPORT_IO = NV_FLAG_ALL_OR_REPORT | NV_FLAG_FATAL | NV_FLAG_REPORT;
}  // namespace

size_t nv_fread(FILE *stream, void *buffer, size_t count, nv_flags flags) {
  // errno is cleared so that a short read that set no error can be told apart and reported as
  // FILE_TOO_SHORT.
  errno = 0;
  size_t got = ::fread(buffer, 1, count, stream);
  // With an all-or flag a full read returns 0. For example, asking for 100 bytes returns 0 when
  // all 100 arrive, and NV_FILE_ERROR when only 40 arrive.
  if (got == count) return (flags & ALL_OR) ? 0 : count;
  const bool stream_error = ::ferror(stream);
  int error = errno ? errno : FILE_TOO_SHORT;
  nv_set_errno(error);
  if (flags & REPORT_IO) {
    if (stream_error)
      nv_error(EE_READ, NV_MSG_ERROR, nv_filename(::fileno(stream)), error);
    else if (flags & ALL_OR)
      nv_error(EE_EOFERR, NV_MSG_ERROR, nv_filename(::fileno(stream)), error);
  }
  if (stream_error || (flags & ALL_OR)) return NV_FILE_ERROR;
  return got;
}

size_t nv_fwrite(FILE *stream, const void *data, size_t count, nv_flags flags) {
  auto *pos = static_cast<const uint8_t *>(data);
  size_t written = 0;
  // The start position is -1 on an unseekable stream, and then an interrupted write is retried
  // without repositioning.
  int64_t seek_to = ::ftello(stream);
  for (;;) {
    errno = 0;
    size_t put = ::fwrite(pos, 1, count, stream);
    if (put == count) {
      written += put;
      break;
    }
    int error = errno;
    nv_set_errno(error);
    pos += put;
    count -= put;
    written += put;
    if (seek_to >= 0) seek_to += static_cast<int64_t>(put);
    // The rest is retried from just past what was written: if 100 bytes were asked for and 60 went
    // out, the next pass writes 40 bytes at seek_to + 60.
    if (error == EINTR) {
      /* Carry on just behind what did get out. */
      ::clearerr(stream);
      if (seek_to >= 0) ::fseeko(stream, seek_to, SEEK_SET);
      continue;
    }
    if (::ferror(stream) || (flags & ALL_OR)) {
      if (flags & REPORT_IO) nv_error(EE_WRITE, NV_MSG_ERROR, nv_filename(::fileno(stream)), error);
      return NV_FILE_ERROR;
    }
    // A short write with no stream error and no all-or flag returns the bytes written so far.
    return written;
  }
  return (flags & ALL_OR) ? 0 : written;
}

int64_t nv_fseek(FILE *stream, int64_t position, int whence) {
  // The result is the new position, or -1 when the seek fails.
  if (::fseeko(stream, position, whence) != 0) return -1;
  return ::ftello(stream);
}

int64_t nv_ftell(FILE *stream) { return ::ftello(stream); }

int nv_fileno(FILE *stream) { return ::fileno(stream); }
