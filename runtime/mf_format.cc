/*
  mf_format - building a file name from a name, a default directory and an
  extension, and the trailing-space helpers it uses.
*/
#include <cstring>
#include <string_view>

#include "runtime/nvsys.h"

size_t strlength(const char *str) {
  size_t length = std::strlen(str);
  while (length && str[length - 1] == ' ') length--;
  return length;
}

size_t strip_sp(char *str) {
  size_t length = strlength(str);
  str[length] = '\0';
  return length;
}

char *fn_format(char *to, const char *name, const char *dir, const char *extension,
                uint32_t flags) {
  if (!dir) dir = "";
  if (!extension) extension = "";
  char dev[NV_PATH_SIZE];
  size_t dev_length;
  size_t length = dirname_part(dev, name, &dev_length);
  const char *file = name + length;

  /* A directory that cannot be joined in full makes the result too long,
     never a cut-down directory. */
  bool too_long = false;
  if (length == 0 || (flags & NV_FN_REPLACE_DIR)) {
    char part[NV_PATH_SIZE];
    const bool relative = (flags & NV_FN_RELATIVE_PATH) && length && !test_if_hard_path(dev);
    if (relative) std::memcpy(part, dev, dev_length + 1);
    too_long = std::strlen(dir) > NV_PATH_SIZE - 2;
    char *end = convert_dirname(dev, dir, nullptr);
    if (relative) {
      /* The name's own relative directory goes under the given one. */
      size_t used = static_cast<size_t>(end - dev);
      if (used + dev_length < NV_PATH_SIZE)
        std::memcpy(end, part, dev_length + 1);
      else
        too_long = true;
    }
  }
  if (flags & NV_FN_PACK_DIR)
    pack_dirname(dev, dev);
  else if (flags & NV_FN_UNPACK_DIR)
    unpack_dirname(dev, dev);

  size_t file_length = strlength(file);
  std::string_view ext;
  if (flags & NV_FN_APPEND_EXT) {
    ext = extension;
  } else if (const char *dot = std::strchr(file, '.'); !dot) {
    ext = extension;
  } else if (flags & NV_FN_REPLACE_EXT) {
    if (static_cast<size_t>(dot - file) < file_length) file_length = static_cast<size_t>(dot - file);
    ext = extension;
  }

  dev_length = std::strlen(dev);
  /* name may be the destination: the result is formed apart first. */
  char result[NV_PATH_SIZE];
  size_t length_out;
  if (!too_long && dev_length + file_length + ext.size() < NV_PATH_SIZE &&
      file_length < NV_NAME_SIZE) {
    std::memcpy(result, dev, dev_length);
    std::memcpy(result + dev_length, file, file_length);
    if (!ext.empty()) std::memcpy(result + dev_length + file_length, ext.data(), ext.size());
    length_out = dev_length + file_length + ext.size();
  } else {
    if (flags & NV_FN_SAFE_PATH) return nullptr;
    size_t whole = strlength(name);
    length_out = whole < NV_PATH_SIZE - 1 ? whole : NV_PATH_SIZE - 1;
    std::memcpy(result, name, length_out);
  }
  result[length_out] = '\0';
  std::memcpy(to, result, length_out + 1);

  if (flags & NV_FN_RETURN_REAL_PATH)
    nv_realpath(to, to, 0);
  else if (flags & NV_FN_RESOLVE_SYMLINKS)
    nv_readlink(to, to, 0);
  return to;
}
