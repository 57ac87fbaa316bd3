// Helpers of the prepared-statement tests: a statement closed with its
// owner, a result bind over a buffer with guard bytes behind it, and the
// value it received written out as text, whatever its buffer type, so
// that tables of cases can state the expected value as a string.
#ifndef NV_TESTS_CLIENT_STMT_CHECK_H
#define NV_TESTS_CLIENT_STMT_CHECK_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/norvik.h"

namespace stmtcheck {

/* A statement closed at the end unless the test closed it (and set s to
   null). */
struct Stmt {
  explicit Stmt(NorvikHandle *h) : s(norvik_stmt_init(h)) {}
  ~Stmt() {
    if (s != nullptr) norvik_stmt_close(s);
  }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  int prepare(const std::string &text) { return norvik_stmt_prepare(s, text.data(), text.size()); }
  const char *error() const { return norvik_stmt_error(s); }
  NorvikStmt *s;
};

/* Bytes a fixed-size buffer type takes; 0 for the variable-length ones. */
inline size_t fixed_buffer_size(uint32_t type) {
  switch (type) {
    case NORVIK_TYPE_TINY: return 1;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: return 2;
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_INT24:
    case NORVIK_TYPE_FLOAT: return 4;
    case NORVIK_TYPE_LONGLONG:
    case NORVIK_TYPE_DOUBLE: return 8;
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_TIME:
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: return sizeof(NorvikTime);
    default: return 0;
  }
}

constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;

/* One result column's buffer: the bytes the conversion may write, then
   guard bytes that must stay untouched. */
struct Target {
  Target(uint32_t type, bool is_unsigned, uint64_t buffer_length)
      : bytes(std::max<size_t>(fixed_buffer_size(type), buffer_length) + kGuard, kGuardByte) {
    bind.buffer_type = static_cast<enum_field_types>(type);
    bind.is_unsigned = is_unsigned;
    bind.buffer = bytes.data();
    bind.buffer_length = buffer_length;
    bind.length = &length;
    bind.is_null = &is_null;
    bind.error = &error;
  }
  Target(const Target &) = delete;
  Target &operator=(const Target &) = delete;

  /* Nothing was written past the room the buffer type or length allows. */
  bool guard_intact() const {
    const size_t room = bytes.size() - kGuard;
    for (size_t i = room; i < bytes.size(); i++)
      if (bytes[i] != kGuardByte) return false;
    return true;
  }

  std::vector<unsigned char> bytes;
  NorvikBind bind{};
  uint64_t length = 0;
  uint8_t is_null = 0;
  uint8_t error = 0;
};

/* The value in a bind's buffer as text: integers in decimal by the bind's
   signedness, floating point with enough digits to read back, a
   NorvikTime as "YYYY-MM-DD hh:mm:ss.ffffff/type" (hours unfolded, "-" in
   front of a negative time), anything else as the bytes received. */
inline std::string render(const NorvikBind &b) {
  const void *p = b.buffer;
  char text[96];
  auto integer = [&](auto signed_value, auto unsigned_value) {
    std::memcpy(&signed_value, p, sizeof signed_value);
    std::memcpy(&unsigned_value, p, sizeof unsigned_value);
    return b.is_unsigned ? std::to_string(unsigned_value) : std::to_string(signed_value);
  };
  switch (b.buffer_type) {
    case NORVIK_TYPE_TINY: return integer(int8_t{}, uint8_t{});
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: return integer(int16_t{}, uint16_t{});
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_INT24: return integer(int32_t{}, uint32_t{});
    case NORVIK_TYPE_LONGLONG: return integer(int64_t{}, uint64_t{});
    case NORVIK_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p, sizeof f);
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      return text;
    }
    case NORVIK_TYPE_DOUBLE: {
      double d;
      std::memcpy(&d, p, sizeof d);
      std::snprintf(text, sizeof text, "%.17g", d);
      return text;
    }
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_TIME:
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: {
      NorvikTime t;
      std::memcpy(&t, p, sizeof t);
      std::snprintf(text, sizeof text, "%s%04u-%02u-%02u %02u:%02u:%02u.%06llu/%d",
                    t.neg ? "-" : "", t.year, t.month, t.day, t.hour, t.minute, t.second,
                    static_cast<unsigned long long>(t.second_part), static_cast<int>(t.time_type));
      return text;
    }
    case NORVIK_TYPE_NULL: return "";
    default: {
      const uint64_t n = std::min<uint64_t>(*b.length, b.buffer_length);
      return std::string(static_cast<const char *>(p), static_cast<size_t>(n));
    }
  }
}

}  // namespace stmtcheck

#endif
