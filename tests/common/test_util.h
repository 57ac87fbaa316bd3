/*
  test_util.h - small helpers every test program may use: a heap buffer of
  exactly the bytes under test, hexadecimal formatting and parsing, and
  owning pointers for records released by a function of their own.

  Everything shared by the test programs lives in namespace nvtest (the
  ODBC configuration and the test server helpers too).
*/
#ifndef NV_TESTS_COMMON_TEST_UTIL_H
#define NV_TESTS_COMMON_TEST_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nvtest {

/* Debian's interpreter, named by its full path also as argv[0]: started
   under a bare "python3" it finds its standard library through PATH, and
   another python3 first there makes it load the wrong one. */
inline constexpr const char *kPython = "/usr/bin/python3";

/* A heap copy of exactly the given bytes, with nothing after them, so that
   the sanitizer build reports any read past the end (an empty text gets a
   block of no bytes). */
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view bytes) : ExactBuffer(bytes.size(), bytes.data()) {}
  explicit ExactBuffer(const std::vector<uint8_t> &bytes)
      : ExactBuffer(bytes.size(), reinterpret_cast<const char *>(bytes.data())) {}
  /* Room for exactly `size` bytes of output, filled with 0xA5. */
  static ExactBuffer room(size_t size) { return ExactBuffer(size, nullptr); }

  uint8_t *data() { return data_.get(); }
  const uint8_t *data() const { return data_.get(); }
  uint8_t *begin() { return data_.get(); }
  const uint8_t *begin() const { return data_.get(); }
  uint8_t *end() { return data_.get() + size_; }
  const uint8_t *end() const { return data_.get() + size_; }
  char *chars() { return reinterpret_cast<char *>(data_.get()); }
  const char *chars() const { return reinterpret_cast<const char *>(data_.get()); }
  const char *chars_end() const { return chars() + size_; }
  size_t size() const { return size_; }
  /* The first n bytes (all by default) as a string. */
  std::string str(size_t n = SIZE_MAX) const { return std::string(chars(), n < size_ ? n : size_); }

 private:
  ExactBuffer(size_t size, const char *from) : data_(new uint8_t[size]), size_(size) {
    if (size == 0) return;
    if (from != nullptr)
      std::memcpy(data_.get(), from, size);
    else
      std::memset(data_.get(), 0xA5, size);
  }
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

/* "E9 3F 00": two upper-case digits per byte, separated by spaces. */
inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string hex(const uint8_t *bytes, size_t length) {
  return hex(std::string_view(reinterpret_cast<const char *>(bytes), length));
}

/* The bytes of a text of hexadecimal digit pairs in either case; white
   space between the pairs is skipped. */
inline std::string unhex(std::string_view text) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  int high = -1;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

inline std::vector<uint8_t> unhex_bytes(std::string_view text) {
  std::string bytes = unhex(text);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/* unique_ptr for a record that a C-style function releases. */
template <typename T, void (*Release)(T *)>
struct ReleaseWith {
  void operator()(T *p) const { Release(p); }
};
template <typename T, void (*Release)(T *)>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

}  // namespace nvtest

#endif
