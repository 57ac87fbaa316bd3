/*
  wide.h - UTF-16 helpers shared by the configuration tests.
*/
#ifndef NV_TESTS_DSCONFIG_WIDE_H
#define NV_TESTS_DSCONFIG_WIDE_H

#include <string>
#include <string_view>

#include "dsconfig/dsconfig.h"

namespace nvtest {

using wstring16 = std::basic_string<SQLWCHAR>;

inline wstring16 W(std::u16string_view text) { return wstring16(text.begin(), text.end()); }

/* ASCII only: enough for keys and plain values. */
inline wstring16 W(std::string_view ascii) { return wstring16(ascii.begin(), ascii.end()); }

inline std::u16string S(const SQLWCHAR *text) {
  if (text == nullptr) return u"<null>";
  std::u16string out;
  for (; *text; ++text) out += static_cast<char16_t>(*text);
  return out;
}

inline std::u16string S(const wstring16 &text) { return S(text.c_str()); }

}  // namespace nvtest

#endif
