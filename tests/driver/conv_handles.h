// A statement ready for conversion without a server: its connection has a
// data source record and an application character set, and column
// descriptions are made by name of their collation.
#ifndef NV_TESTS_DRIVER_CONV_HANDLES_H
#define NV_TESTS_DRIVER_CONV_HANDLES_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "charsets/nv_ctype.h"
#include "driver/convert.h"
#include "dsconfig/dsconfig.h"
#include "tests/driver/driver_handles.h"

namespace nvtest {

// A collation number that no character set of the client has.
constexpr unsigned kMissingCharset = 2000;

inline unsigned collation(const char *name) {
  if (!name) return kMissingCharset;
  const charset_info *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs ? cs->number : 0;
}

inline NorvikField column(enum_field_types type, const char *collation_name, uint32_t flags = 0,
                          uint64_t length = 0) {
  NorvikField field{};
  field.type = type;
  field.charsetnr = collation(collation_name);
  field.flags = flags;
  field.length = length;
  return field;
}

// A test name made of a case's description.
inline std::string case_name(const char *description) {
  std::string name;
  for (const char *p = description; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

struct ConvHandles : DriverHandles {
  explicit ConvHandles(const char *application = "utf8_general_ci") {
    d()->ds = ds_new();
    use_application_charset(application);
  }
  void use_application_charset(const char *name) {
    d()->ansi_charset = get_charset_by_name(name, 0);
    EXPECT_NE(d()->ansi_charset, nullptr) << name;
  }
};

}  // namespace nvtest

#endif
