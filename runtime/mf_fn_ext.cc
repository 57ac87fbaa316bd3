/*
  mf_fn_ext - where the extension of a file name starts.
*/
#include <cstring>

#include "runtime/nvsys.h"

const char *fn_ext(const char *name) {
  const char *file = name + dirname_length(name);
  const char *dot = std::strchr(file, '.');
  return dot ? dot : file + std::strlen(file);
}
