/*
  nv_lib - file status and directory listings.

  A listing keeps its entry records in a dynamic array and the names and
  status records in a memory root of its own, so that nv_dirend frees the
  whole listing in two steps.
*/
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "runtime/nvsys.h"

namespace {

// This comparator is for nv_qsort and orders entries by the bytes of their names.
int compare_entry_names(const void *a, const void *b) {
  return std::strcmp(static_cast<const dir_entry *>(a)->name,
                     static_cast<const dir_entry *>(b)->name);
}

}  // namespace

// The directory is copied with exactly one trailing slash, and the pointer to the terminator is
// returned so the caller can append a name: "tmp" gives "tmp/" and returns to + 4, and "" becomes
// "./". The result is null when the slash and terminator do not fit in NV_PATH_SIZE. memmove lets
// to and dir overlap.
char *directory_file_name(char *to, const char *dir) {
  if (!dir[0]) dir = ".";
  size_t length = std::strlen(dir);
  const bool slash = dir[length - 1] == '/';
  if (length + (slash ? 0 : 1) >= NV_PATH_SIZE) return nullptr;
  std::memmove(to, dir, length);
  if (!slash) to[length++] = '/';
  to[length] = '\0';
  return to + length;
}

// When area is null, a block is allocated and returned, and the caller then owns it; on failure
// that block is freed. A given area is filled and returned as it is.
struct stat *nv_stat(const char *path, struct stat *area, nv_flags flags) {
  struct stat *own = nullptr;
  if (!area) {
    own = static_cast<struct stat *>(nv_malloc(sizeof(struct stat), flags));
    if (!own) return nullptr;
    area = own;
  }
  if (::stat(path, area) == 0) return area;
  int error = errno;
  nv_set_errno(error);
  nv_no_flags_free(own);
  if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT)) nv_error(EE_STAT, NV_MSG_ERROR, path, error);
  return nullptr;
}

int nv_fstat(int fd, struct stat *area) { return ::fstat(fd, area); }

dir_listing *nv_dir(const char *path, nv_flags flags) {
  char dir_path[NV_PATH_SIZE];
  char *dir_end = directory_file_name(dir_path, path);
  DIR *dirp = nullptr;
  dir_listing *listing = nullptr;
  bool array_ready = false;
  // The error starts as ENAMETOOLONG for a path too long to name, then becomes errno or ENOMEM as
  // later steps fail, so the fail label reports the cause.
  int error = ENAMETOOLONG;
  if (!dir_end) goto fail;

  dirp = ::opendir(dir_path);
  if (!dirp) {
    error = errno;
    goto fail;
  }
  error = ENOMEM;
  listing = static_cast<dir_listing *>(nv_malloc(sizeof(dir_listing), flags));
  if (!listing) goto fail;
  if (init_dynamic_array(&listing->array, sizeof(dir_entry), 512, 4096)) goto fail;
  // The memory root is set up right after the array succeeds, so array_ready means both exist and
  // cleanup frees both together.
  array_ready = true;
  init_alloc_root(&listing->root, 32768, 32768);

  for (;;) {
    /* End of directory and a read error both end the listing. */
    struct dirent *dp = ::readdir(dirp);
    if (!dp) break;
    // The entry is zero-initialised so status stays null when entries are not statted.
    dir_entry entry{};
    entry.name = strdup_root(&listing->root, dp->d_name);
    if (!entry.name) goto fail;
    if (flags & NV_FLAG_STAT_ENTRIES) {
      entry.status = static_cast<struct stat *>(alloc_root(&listing->root, sizeof(struct stat)));
      if (!entry.status) goto fail;
      // Zeroing means a failed stat leaves st_mode at 0, and the S_IRUSR test then drops that
      // entry.
      std::memset(entry.status, 0, sizeof(struct stat));
      size_t name_length = std::strlen(dp->d_name);
      // The name is appended after the slash in dir_path and cut off again once nv_stat returns,
      // so the directory prefix can be reused.
      if (static_cast<size_t>(dir_end - dir_path) + name_length < NV_PATH_SIZE) {
        std::memcpy(dir_end, dp->d_name, name_length + 1);
        nv_stat(dir_path, entry.status, flags);
        *dir_end = '\0';
      } else {
        /* Too long to name: treated like an entry whose status failed. */
        nv_set_errno(ENAMETOOLONG);
        if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT))
          nv_error(EE_STAT, NV_MSG_ERROR, dp->d_name, ENAMETOOLONG);
      }
      // Entries whose owner-read bit is clear are left out, and so are entries whose status could
      // not be read.
      if (!(entry.status->st_mode & S_IRUSR)) continue;
    }
    if (insert_dynamic(&listing->array, &entry)) goto fail;
  }
  ::closedir(dirp);
  // The entries point into the array's buffer and the names point into the root, so both stay
  // valid only until nv_dirend.
  listing->entries = reinterpret_cast<dir_entry *>(listing->array.buffer);
  listing->count = listing->array.count;
  // NV_FLAG_READ_FULL keeps readdir order; otherwise the entries are sorted by name.
  if (!(flags & NV_FLAG_READ_FULL))
    nv_qsort(listing->entries, listing->count, sizeof(dir_entry), compare_entry_names);
  return listing;

fail:
  if (dirp) ::closedir(dirp);
  if (listing) {
    if (array_ready) {
      delete_dynamic(&listing->array);
      free_root(&listing->root, 0);
    }
    nv_no_flags_free(listing);
  }
  nv_set_errno(error);
  if (flags & (NV_FLAG_FATAL | NV_FLAG_REPORT)) nv_error(EE_DIR, NV_MSG_ERROR, path, error);
  return nullptr;
}

// A null listing is accepted and ignored.
void nv_dirend(dir_listing *listing) {
  if (!listing) return;
  delete_dynamic(&listing->array);
  free_root(&listing->root, 0);
  nv_no_flags_free(listing);
}
