/*
  bchange - replacing the head of a buffer by a text of another length,
  and the backward copy it needs when the rest moves up.
*/
#include <cstring>

#include "runtime/nvsys.h"

void bmove_upp(uint8_t *dst_end, const uint8_t *src_end, size_t count) {
  while (count--) *--dst_end = *--src_end;
}

void bchange(uint8_t *dst, size_t old_length, const uint8_t *src, size_t new_length,
             size_t total_length) {
  size_t rest = total_length - old_length;
  if (old_length < new_length)
    bmove_upp(dst + new_length + rest, dst + total_length, rest);
  else
    std::memmove(dst + new_length, dst + old_length, rest);
  std::memcpy(dst, src, new_length);
}
