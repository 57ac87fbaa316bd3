/*
  string - dynamic_string, the growable NUL-terminated text.

  Capacities are always multiples of the string's growth step.  A failed
  growth leaves the old text and capacity in place, so a caller may keep
  using the string after an out-of-memory result.
*/
#include <cstdarg>
#include <cstring>

#include "runtime/nvsys.h"

namespace {

uint64_t round_up(uint64_t size, uint64_t step) {
  return (size + step - 1) / step * step;
}

bool resize(dynamic_string *str, uint64_t capacity) {
  auto *text = static_cast<char *>(nv_realloc(str->text, capacity, NV_FLAG_REPORT));
  if (!text) return true;
  str->text = text;
  str->capacity = capacity;
  return false;
}

}  // namespace

bool init_dynamic_string(dynamic_string *str, const char *init_text,
                         size_t init_size, size_t growth_step) {
  if (!growth_step) growth_step = 128;
  size_t length = init_text ? std::strlen(init_text) : 0;
  size_t capacity;
  if (init_text)
    capacity = round_up(length + 1, growth_step);
  else
    capacity = init_size ? init_size : growth_step;
  str->text = nullptr;
  str->length = 0;
  str->capacity = 0;
  str->growth_step = growth_step;
  auto *text = static_cast<char *>(nv_malloc(capacity, NV_FLAG_REPORT));
  if (!text) return true;
  str->text = text;
  str->capacity = capacity;
  str->length = length;
  /* Start terminated even without a text: a reader must never find stale
     heap bytes. */
  if (init_text)
    std::memcpy(text, init_text, length + 1);
  else
    text[0] = '\0';
  return false;
}

bool dynstr_set(dynamic_string *str, const char *text) {
  if (!text) {
    str->length = 0;
    if (str->text && str->capacity) str->text[0] = '\0';
    return false;
  }
  size_t length = std::strlen(text);
  if (length + 1 > str->capacity &&
      resize(str, round_up(length + 1, str->growth_step)))
    return true;
  str->length = length;
  std::memcpy(str->text, text, length + 1);
  return false;
}

bool dynstr_realloc(dynamic_string *str, size_t extra) {
  if (!extra) return false;
  if (str->length + extra <= str->capacity) return false;
  return resize(str, round_up(str->length + extra, str->growth_step));
}

bool dynstr_append_mem(dynamic_string *str, const char *bytes, size_t count) {
  if (str->length + count >= str->capacity) {
    uint64_t step = str->growth_step;
    if (resize(str, (str->length + count + step) / step * step)) return true;
  }
  if (count) std::memcpy(str->text + str->length, bytes, count);
  str->length += count;
  str->text[str->length] = '\0';
  return false;
}

bool dynstr_append(dynamic_string *str, const char *text) {
  return dynstr_append_mem(str, text, std::strlen(text));
}

bool dynstr_trunc(dynamic_string *str, size_t count) {
  str->length = count < str->length ? str->length - count : 0;
  if (str->text) str->text[str->length] = '\0';
  return false;
}

bool dynstr_append_os_quoted(dynamic_string *str, const char *text, ...) {
  /* Inside single quotes a POSIX shell takes every byte literally, the
     backslash included; only a quote must leave the quoted word: it becomes
     '\'' (close, escaped quote, reopen). */
  static constexpr char quote_escape[] = "'\\''";
  bool failed = dynstr_append_mem(str, "'", 1);
  va_list args;
  va_start(args, text);
  for (const char *piece = text; piece; piece = va_arg(args, const char *)) {
    const char *run = piece;
    for (const char *p = piece; *p; p++) {
      if (*p != '\'') continue;
      failed |= dynstr_append_mem(str, run, p - run);
      failed |= dynstr_append_mem(str, quote_escape, sizeof quote_escape - 1);
      run = p + 1;
    }
    failed |= dynstr_append(str, run);
  }
  va_end(args);
  failed |= dynstr_append_mem(str, "'", 1);
  return failed;
}

void dynstr_free(dynamic_string *str) {
  nv_no_flags_free(str->text);
  str->text = nullptr;
}
