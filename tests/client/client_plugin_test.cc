// The plugin registry: registering declarations, loading plugin libraries
// by name, and the reason each refusal gives.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/norvik.h"
#include "tests/client/handle_fields.h"

namespace {

constexpr int AUTH = NORVIK_CLIENT_AUTHENTICATION_PLUGIN;

int failing_init(char *error, size_t size, int, va_list) {
  std::snprintf(error, size, "no luck today");
  return 1;
}

ClientPlugin declaration(const char *name, int type, int version,
                         int (*init)(char *, size_t, int, va_list) = nullptr) {
  ClientPlugin plugin{};
  plugin.type = type;
  plugin.interface_version = version;
  plugin.name = name;
  plugin.init = init;
  return plugin;
}

// The message, cut like every message of a handle.
std::string refusal(const char *name, const char *reason) {
  return (std::string("Authentication plugin '") + name + "' cannot be loaded: " + reason)
      .substr(0, NET_ERRMSG_SIZE - 1);
}

class PluginRegistry : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h_.ok); }
  NorvikHandle *handle() { return &h_.handle; }
  void expect_refused(const char *name, const char *reason) {
    EXPECT_EQ(norvik_errno(handle()), CR_PLUGIN_ERROR);
    EXPECT_EQ(norvik_error(handle()), refusal(name, reason));
    EXPECT_STREQ(norvik_sqlstate(handle()), "HY000");
  }
  void load_libraries();
  InitHandle h_;
};

TEST_F(PluginRegistry, RegisteredDeclarationsAreFoundByTypeAndName) {
  static ClientPlugin plugin = declaration("nvtest_inproc", AUTH, 0x0100);
  ASSERT_EQ(norvik_client_register_plugin(handle(), &plugin), &plugin);
  EXPECT_EQ(norvik_errno(handle()), 0u);
  EXPECT_EQ(norvik_client_find_plugin(handle(), "nvtest_inproc", AUTH), &plugin);
  EXPECT_EQ(norvik_client_register_plugin(handle(), &plugin), nullptr);
  expect_refused("nvtest_inproc", "it is already loaded");
  EXPECT_EQ(norvik_plugin_options(&plugin, "any", nullptr), 1);  // no options call
}

TEST_F(PluginRegistry, DeclarationsThatDoNotFitAreRefused) {
  static ClientPlugin cases[] = {
      declaration("nvtest_type3", 3, 0x0100),
      declaration("nvtest_negative", -1, 0x0100),
      declaration("nvtest_newer", AUTH, 0x0200),
      declaration("nvtest_older", AUTH, 0x00FF),
      declaration("nvtest_init", AUTH, 0x0100, failing_init),
  };
  const char *reasons[] = {"Unknown client plugin type", "Unknown client plugin type",
                           "Incompatible client plugin interface",
                           "Incompatible client plugin interface", "no luck today"};
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(norvik_client_register_plugin(handle(), &cases[i]), nullptr);
    expect_refused(cases[i].name, reasons[i]);
  }
  // A later version of the same interface is accepted.
  static ClientPlugin minor = declaration("nvtest_minor", AUTH, 0x0101);
  EXPECT_EQ(norvik_client_register_plugin(handle(), &minor), &minor);
}

// Loads the test libraries and checks each refusal; run in the child below.
void PluginRegistry::load_libraries() {
  ClientPlugin *plugin = norvik_load_plugin(handle(), "nvtest_plugin", AUTH, 2, "a", "b");
  if (!plugin) {
    ADD_FAILURE() << norvik_error(handle());
    return;
  }
  EXPECT_STREQ(plugin->name, "nvtest_plugin");
  EXPECT_EQ(norvik_plugin_options(plugin, "init-argc", nullptr), 2);
  // Found from now on, not loaded again.
  EXPECT_EQ(norvik_client_find_plugin(handle(), "nvtest_plugin", AUTH), plugin);
  EXPECT_EQ(norvik_plugin_options(plugin, "init-calls", nullptr), 1);

  const std::string long_name(600, 'n');
  const struct {
    const char *name;
    int type;
    const char *reason;
  } cases[] = {
      {"nvtest_plugin", AUTH, "it is already loaded"},
      {"nvtest_plugin", 0, "type mismatch"},
      {"nvtest_misnamed", NORVIK_ANY_PLUGIN, "name mismatch"},
      {"nvtest_empty", NORVIK_ANY_PLUGIN, "not a plugin"},
      {"nvtest_absent", NORVIK_ANY_PLUGIN, ""},
      {long_name.c_str(), NORVIK_ANY_PLUGIN, ""},
      // A name that would make the loader open a path is not loaded.
      {"../tests/nvtest_plugin", NORVIK_ANY_PLUGIN, "invalid name"},
      {"", NORVIK_ANY_PLUGIN, "invalid name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(norvik_load_plugin(handle(), c.name, c.type, 0), nullptr);
    expect_refused(c.name, c.reason);
  }
  EXPECT_EQ(norvik_plugin_options(plugin, "init-calls", nullptr), 1);
}

// The libraries are found through the loader's search path, which a
// process takes from its environment when it starts: the cases run in a
// child started with the test libraries' directory in it.
TEST_F(PluginRegistry, LibrariesAreLoadedByNameOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LD_LIBRARY_PATH", NV_TEST_PLUGIN_DIR, 1);
  EXPECT_EXIT(
      {
        load_libraries();
        std::exit(HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PluginRegistry, FindingWithATypeOutsideTheListsIsAnError) {
  EXPECT_EQ(norvik_client_find_plugin(handle(), "nvtest_absent", 5), nullptr);
  EXPECT_EQ(norvik_errno(handle()), CR_PLUGIN_ERROR);
  // A missing plugin of a valid type is looked for on disk.
  EXPECT_EQ(norvik_client_find_plugin(handle(), "nvtest_absent", AUTH), nullptr);
  expect_refused("nvtest_absent", "");
}

}  // namespace
