// A client plugin library for the registry and login tests, built once per
// variant (see tests/CMakeLists.txt): "nvtest_plugin" is a well-formed
// authentication plugin whose answer is the password in the clear (read
// the challenge, send the password and a NUL); the variants change one
// thing each: the declared name (NVTEST_NAME), the type (NVTEST_TYPE), the
// interface version (NVTEST_INTERFACE), an init that fails
// (NVTEST_FAILING_INIT), or no declaration at all (NVTEST_NO_DECLARATION).
// Its options call reports what its init saw: "init-calls" and
// "init-argc".
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/norvik.h"

#ifndef NVTEST_NO_DECLARATION

#ifndef NVTEST_NAME
#define NVTEST_NAME "nvtest_plugin"
#endif
#ifndef NVTEST_TYPE
#define NVTEST_TYPE NORVIK_CLIENT_AUTHENTICATION_PLUGIN
#endif
#ifndef NVTEST_INTERFACE
#define NVTEST_INTERFACE NORVIK_AUTHENTICATION_INTERFACE_VERSION
#endif

namespace {

int init_calls = 0;
int init_argc = -1;

int test_init(char *error, size_t size, int argc, va_list) {
#ifdef NVTEST_FAILING_INIT
  std::snprintf(error, size, "nvtest init refused");
  (void)argc;
  return 1;
#else
  (void)error;
  (void)size;
  init_calls++;
  init_argc = argc;
  return 0;
#endif
}

void test_deinit() {}

int test_options(const char *option, const void *) {
  if (std::strcmp(option, "init-calls") == 0) return init_calls;
  if (std::strcmp(option, "init-argc") == 0) return init_argc;
  return -1;
}

int clear_text_answer(PluginVio *vio, NorvikHandle *handle) {
  unsigned char *challenge;
  if (vio->read_packet(vio, &challenge) < 0) return NORVIK_AUTH_ERROR;
  const char *password = handle->passwd != nullptr ? handle->passwd : "";
  const auto *answer = reinterpret_cast<const unsigned char *>(password);
  if (vio->write_packet(vio, answer, static_cast<int>(std::strlen(password) + 1)))
    return NORVIK_AUTH_ERROR;
  return NORVIK_AUTH_OK;
}

}  // namespace

extern "C" {
ClientPlugin _norvik_client_plugin_declaration_ = {
    NVTEST_TYPE,
    NVTEST_INTERFACE,
    NVTEST_NAME,
    "nvodbc tests",
    "A plugin that the registry and login tests load",
    {1, 0, 0},
    "GPL",
    nullptr,
    test_init,
    test_deinit,
    test_options,
    clear_text_answer,
};
}
#else
extern "C" {
int nvtest_empty_marker = 1;
}
#endif
