// A client handle for the connect tests: made by norvik_init with read and
// write limits (so that a peer that stops answering fails the test instead
// of holding it), closed with the object.
#ifndef NV_TESTS_CLIENT_CONNECT_CLIENT_H
#define NV_TESTS_CLIENT_CONNECT_CLIENT_H

#include <cstdint>

#include "client/norvik.h"

struct Client {
  NorvikHandle handle{};
  Client() {
    norvik_init(&handle);
    const uint32_t seconds = 10;
    norvik_options(&handle, NORVIK_OPT_READ_TIMEOUT, &seconds);
    norvik_options(&handle, NORVIK_OPT_WRITE_TIMEOUT, &seconds);
  }
  ~Client() { norvik_close(&handle); }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  void allow_old_scheme() {
    const uint8_t off = 0;
    norvik_options(&handle, NORVIK_SECURE_AUTH, &off);
  }
  bool connect(const char *host, unsigned int port, const char *socket, const char *user,
               const char *password, const char *db = nullptr, uint64_t flags = 0) {
    return norvik_real_connect(&handle, host, user, password, db, port, socket, flags) ==
           &handle;
  }
  unsigned int error() { return norvik_errno(&handle); }
  const char *message() { return norvik_error(&handle); }
};

#endif
