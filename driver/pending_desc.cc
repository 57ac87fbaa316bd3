/*
  pending_desc.cc - STAND-IN, to be deleted when connecting lands: the
  server version test, which the connect unit owns.
*/
#include <cstring>

#include "driver/driver.h"

bool is_minimum_version(const char *server_version, const char *version, size_t count) {
  return server_version && std::strncmp(server_version, version, count) >= 0;
}
