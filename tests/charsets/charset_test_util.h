// Small helpers shared by the character-set tests.
#ifndef NV_TESTS_CHARSETS_CHARSET_TEST_UTIL_H
#define NV_TESTS_CHARSETS_CHARSET_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charsets/ctype-internal.h"

namespace charset_test {

inline const uint8_t *u(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

inline int sign(int v) { return (v > 0) - (v < 0); }

/* A named compiled descriptor, or null. */
inline charset_info *named(const char *name) {
  for (charset_info *const *cs = nv_compiled_named; *cs; cs++)
    if (!std::strcmp((*cs)->name, name)) return *cs;
  return nullptr;
}

/* ASCII text encoded in the units of a set. */
inline std::string wide(const charset_info *cs, const std::string &ascii) {
  std::string out;
  for (unsigned char c : ascii) {
    uint8_t buf[4];
    int n = cs->cset->wc_mb(cs, c, buf, buf + 4);
    EXPECT_GT(n, 0);
    out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace charset_test

#endif
