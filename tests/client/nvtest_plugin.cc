// A client plugin library for the registry tests.  Built three times:
// as "nvtest_plugin" (a well-formed authentication plugin), as
// "nvtest_misnamed" (its declaration names another plugin) and as
// "nvtest_empty" (no declaration at all).  Its options call reports what
// its init saw: "init-calls" and "init-argc".
#include <cstdarg>
#include <cstring>

#include "client/norvik.h"

#ifndef NVTEST_NO_DECLARATION
namespace {

int init_calls = 0;
int init_argc = -1;

int test_init(char *, size_t, int argc, va_list) {
  init_calls++;
  init_argc = argc;
  return 0;
}

void test_deinit() {}

int test_options(const char *option, const void *) {
  if (std::strcmp(option, "init-calls") == 0) return init_calls;
  if (std::strcmp(option, "init-argc") == 0) return init_argc;
  return -1;
}

}  // namespace

extern "C" {
ClientPlugin _norvik_client_plugin_declaration_ = {
    NORVIK_CLIENT_AUTHENTICATION_PLUGIN,
    NORVIK_AUTHENTICATION_INTERFACE_VERSION,
    "nvtest_plugin",
    "nvodbc tests",
    "A plugin that the registry tests load",
    {1, 0, 0},
    "GPL",
    nullptr,
    test_init,
    test_deinit,
    test_options,
    nullptr,
};
}
#else
extern "C" {
int nvtest_empty_marker = 1;
}
#endif
