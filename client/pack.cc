/*
  pack.cc - length-encoded integers: the readers every message parser of
  the client uses and the writer for outgoing messages.

  The plain readers trust their caller to know the bytes are there; replies
  of the server go through net_field_length_safe, which is told where the
  data ends.
*/
#include "client/norvik.h"

namespace {

/* Bytes that follow the first byte, for a first byte that starts a
   multi-byte form. */
unsigned int tail_size(unsigned char first) {
  switch (first) {
    case 252: return 2;
    case 253: return 3;
    case 254: return 8;
    default: return 0;
  }
}

}  // namespace

unsigned long net_field_length(unsigned char **packet) {
  // The short reader keeps the low 32 bits of the 8-byte form.
  const bool eight_bytes = **packet > 253;
  const uint64_t value = net_field_length_ll(packet);
  return eight_bytes ? static_cast<uint32_t>(value) : value;
}

uint64_t net_field_length_ll(unsigned char **packet) {
  unsigned char *pos = *packet;
  if (*pos < 251) {
    (*packet)++;
    return *pos;
  }
  if (*pos == 251) {
    (*packet)++;
    return NULL_LENGTH;
  }
  if (*pos == 252) {
    (*packet) += 3;
    return uint2korr(pos + 1);
  }
  if (*pos == 253) {
    (*packet) += 4;
    return uint3korr(pos + 1);
  }
  (*packet) += 9;
  return uint8korr(pos + 1);
}

bool net_field_length_safe(const unsigned char **packet, const unsigned char *end,
                           uint64_t *value) {
  const unsigned char *pos = *packet;
  if (pos >= end) return false;
  const unsigned int tail = tail_size(*pos);
  if (*pos == 255 || static_cast<size_t>(end - pos) < 1 + tail) return false;
  unsigned char *p = const_cast<unsigned char *>(pos);
  *value = net_field_length_ll(&p);
  *packet = p;
  return true;
}

unsigned char *net_store_length(unsigned char *packet, uint64_t length) {
  if (length < 251) {
    *packet = static_cast<unsigned char>(length);
    return packet + 1;
  }
  if (length < 65536) {
    *packet++ = 252;
    int2store(packet, static_cast<uint32_t>(length));
    return packet + 2;
  }
  if (length < 16777216) {
    *packet++ = 253;
    int3store(packet, static_cast<uint32_t>(length));
    return packet + 3;
  }
  *packet++ = 254;
  int8store(packet, length);
  return packet + 8;
}

unsigned int net_length_size(uint64_t length) {
  if (length < 251) return 1;
  if (length < 65536) return 3;
  if (length < 16777216) return 4;
  return 9;
}
