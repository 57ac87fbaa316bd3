/*
  nv_compress - in-place packet compression over zlib for the compressed
  protocol, and the self-describing blob form built on it.

  A packet that is short, does not shrink or cannot be compressed is sent
  as it is; the uncompressed length 0 says so to the peer.
*/
#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "runtime/nvsys.h"

namespace {

void store_le32(uint8_t *to, uint32_t value) {
  for (int i = 0; i < 4; i++) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t load_le32(const uint8_t *from) {
  return uint32_t{from[0]} | uint32_t{from[1]} << 8 | uint32_t{from[2]} << 16 |
         uint32_t{from[3]} << 24;
}

constexpr size_t BLOB_HEADER = 12;

}  // namespace

uint8_t *nv_compress_alloc(const uint8_t *packet, size_t *length, size_t *uncompressed_length) {
  uLongf compressed = static_cast<uLongf>(*length * 120 / 100 + 12);
  auto *buffer = static_cast<uint8_t *>(nv_malloc(compressed, NV_FLAG_REPORT));
  if (!buffer) {
    *uncompressed_length = 0;
    return nullptr;
  }
  if (::compress(buffer, &compressed, packet, static_cast<uLong>(*length)) != Z_OK ||
      compressed >= *length) {
    nv_no_flags_free(buffer);
    *uncompressed_length = 0;
    return nullptr;
  }
  *uncompressed_length = *length;
  *length = compressed;
  return buffer;
}

bool nv_compress(uint8_t *packet, size_t *length, size_t *uncompressed_length) {
  if (*length < NV_MIN_COMPRESS_LENGTH) {
    *uncompressed_length = 0;
    return false;
  }
  uint8_t *compressed = nv_compress_alloc(packet, length, uncompressed_length);
  if (!compressed) return true;
  std::memcpy(packet, compressed, *length);
  nv_no_flags_free(compressed);
  return false;
}

bool nv_uncompress(uint8_t *packet, size_t length, size_t *uncompressed_length,
                   size_t capacity) {
  if (*uncompressed_length == 0) {
    *uncompressed_length = length;
    return false;
  }
  /* The length comes from the peer: the packet buffer must be able to take
     it before anything is inflated into it. */
  if (*uncompressed_length > capacity) return true;
  auto *buffer = static_cast<uint8_t *>(nv_malloc(*uncompressed_length, NV_FLAG_REPORT));
  if (!buffer) return true;
  uLongf inflated = static_cast<uLongf>(*uncompressed_length);
  if (::uncompress(buffer, &inflated, packet, static_cast<uLong>(length)) != Z_OK) {
    nv_no_flags_free(buffer);
    return true;
  }
  *uncompressed_length = inflated;
  std::memcpy(packet, buffer, inflated);
  nv_no_flags_free(buffer);
  return false;
}

int packfrm(const uint8_t *data, size_t length, uint8_t **blob, size_t *blob_length) {
  /* Compressed in a copy: the caller's data stays as it was. */
  auto *out = static_cast<uint8_t *>(nv_malloc(BLOB_HEADER + length, NV_FLAG_REPORT));
  if (!out) return 2;
  std::memcpy(out + BLOB_HEADER, data, length);
  size_t stored = length;
  size_t original;
  if (nv_compress(out + BLOB_HEADER, &stored, &original)) {
    nv_no_flags_free(out);
    return 1;
  }
  store_le32(out, 1);
  store_le32(out + 4, static_cast<uint32_t>(original));
  store_le32(out + 8, static_cast<uint32_t>(stored));
  *blob = out;
  *blob_length = BLOB_HEADER + stored;
  return 0;
}

int unpackfrm(uint8_t **data, size_t *length, const uint8_t *blob) {
  if (load_le32(blob) != 1) return 1;
  size_t original = load_le32(blob + 4);
  size_t stored = load_le32(blob + 8);
  size_t room = std::max(original, stored);
  auto *out = static_cast<uint8_t *>(nv_malloc(room, NV_FLAG_REPORT));
  if (!out) return 2;
  std::memcpy(out, blob + BLOB_HEADER, stored);
  if (nv_uncompress(out, stored, &original, room)) {
    nv_no_flags_free(out);
    return 3;
  }
  *data = out;
  *length = original;
  return 0;
}
