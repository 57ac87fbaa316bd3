/*
  client_plugin.cc - the registry of client plugins: the built-in ones,
  those named by LIBNORVIK_PLUGINS at start-up, and those loaded on demand
  from "lib<name>.so" through the dynamic loader's search path.

  Entries are only ever added at the head of their type's list, so a
  lookup reads the lists without the lock; loading and registering are
  serialised by LOCK_load_client_plugin.  The answer plugins themselves
  and the exchange that runs them live with the login.
*/
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/norvik.h"

ClientPlugin *norvik_client_builtins[] = {nullptr};
bool norvik_cleartext_plugin_enabled = false;

namespace {

struct PluginEntry {
  PluginEntry *next;
  void *library; /* null for a built-in */
  ClientPlugin *plugin;
};

std::atomic<bool> initialized{false};
pthread_mutex_t LOCK_load_client_plugin = PTHREAD_MUTEX_INITIALIZER;
mem_root plugin_memory;
std::atomic<PluginEntry *> plugin_lists[NORVIK_CLIENT_PLUGIN_TYPES];
/* Errors of the start-up loads land here and are dropped. */
NorvikHandle scratch_handle;

constexpr int expected_interface_version[NORVIK_CLIENT_PLUGIN_TYPES] = {
    0, 0, NORVIK_AUTHENTICATION_INTERFACE_VERSION};

/* Room for "lib", the name and ".so". */
constexpr size_t LIBRARY_NAME_SIZE = 513;

class RegistryLock {
 public:
  RegistryLock() { pthread_mutex_lock(&LOCK_load_client_plugin); }
  ~RegistryLock() { pthread_mutex_unlock(&LOCK_load_client_plugin); }
  RegistryLock(const RegistryLock &) = delete;
  RegistryLock &operator=(const RegistryLock &) = delete;
};

bool valid_type(int type) { return type >= 0 && type < NORVIK_CLIENT_PLUGIN_TYPES; }

void plugin_error(NorvikHandle *handle, const char *name, const char *reason) {
  set_norvik_extended_error(handle, CR_PLUGIN_ERROR, unknown_sqlstate,
                            client_error_text(CR_PLUGIN_ERROR), name != nullptr ? name : "",
                            reason);
}

ClientPlugin *find_registered(const char *name, int type) {
  for (PluginEntry *entry = plugin_lists[type].load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next)
    if (entry->plugin->name != nullptr && std::strcmp(entry->plugin->name, name) == 0)
      return entry->plugin;
  return nullptr;
}

/* A declaration's interface version suits its type when it is not older
   than the expected one and not of a newer major version. */
bool compatible(const ClientPlugin *plugin) {
  const int expected = expected_interface_version[plugin->type];
  return plugin->interface_version >= expected &&
         (plugin->interface_version >> 8) <= (expected >> 8);
}

/* Under the lock: runs the plugin's init and puts it at the head of its
   list.  Any failure closes the library and sets the handle's error. */
ClientPlugin *add_plugin(NorvikHandle *handle, ClientPlugin *plugin, void *library, int argc,
                         va_list args) {
  char init_error[1024] = "";
  const char *reason = nullptr;
  PluginEntry *entry = nullptr;
  if (!valid_type(plugin->type)) {
    reason = "Unknown client plugin type";
  } else if (!compatible(plugin)) {
    reason = "Incompatible client plugin interface";
  } else if (plugin->init != nullptr && plugin->init(init_error, sizeof init_error, argc, args)) {
    init_error[sizeof init_error - 1] = 0;
    reason = init_error;
  } else if ((entry = static_cast<PluginEntry *>(alloc_root(&plugin_memory, sizeof *entry))) ==
             nullptr) {
    if (plugin->deinit != nullptr) plugin->deinit();
    reason = "Out of memory";
  }
  if (reason != nullptr) {
    if (library != nullptr) dlclose(library);
    plugin_error(handle, plugin->name, reason);
    return nullptr;
  }
  entry->library = library;
  entry->plugin = plugin;
  entry->next = plugin_lists[plugin->type].load(std::memory_order_relaxed);
  plugin_lists[plugin->type].store(entry, std::memory_order_release);
  if (handle != nullptr) net_clear_error(&handle->net);
  return plugin;
}

ClientPlugin *add_plugin_with(NorvikHandle *handle, ClientPlugin *plugin, void *library, int argc,
                              ...) {
  va_list args;
  va_start(args, argc);
  ClientPlugin *added = add_plugin(handle, plugin, library, argc, args);
  va_end(args);
  return added;
}

/* A plugin name is a file name part: a "/" would make the loader open a
   path of the caller's (or the server's) choosing. */
bool valid_name(const char *name) {
  return name != nullptr && *name != 0 && std::strchr(name, '/') == nullptr;
}

/* Under the lock.  The library stays loaded when its declaration does not
   fit, as its code may already have run. */
ClientPlugin *load_locked(NorvikHandle *handle, const char *name, int type, int argc,
                          va_list args) {
  if (valid_type(type) && find_registered(name, type) != nullptr) {
    plugin_error(handle, name, "it is already loaded");
    return nullptr;
  }
  char file[LIBRARY_NAME_SIZE];
  const int length = std::snprintf(file, sizeof file, "lib%s.so", name);
  void *library = nullptr;
  if (length > 0 && static_cast<size_t>(length) < sizeof file) library = dlopen(file, RTLD_LAZY);
  if (library == nullptr) {
    plugin_error(handle, name, "");
    return nullptr;
  }
  auto *plugin = static_cast<ClientPlugin *>(dlsym(library, NORVIK_PLUGIN_DECLARATION_SYMBOL));
  if (plugin == nullptr) {
    dlclose(library);
    plugin_error(handle, name, "not a plugin");
    return nullptr;
  }
  if (valid_type(type) && plugin->type != type) {
    plugin_error(handle, name, "type mismatch");
    return nullptr;
  }
  if (plugin->name == nullptr || std::strcmp(plugin->name, name) != 0) {
    plugin_error(handle, name, "name mismatch");
    return nullptr;
  }
  if (!valid_type(type)) {
    if (valid_type(plugin->type) && find_registered(name, plugin->type) != nullptr) {
      plugin_error(handle, name, "it is already loaded");
      return nullptr;
    }
    if (!valid_type(plugin->type)) {
      plugin_error(handle, name, "Unknown client plugin type");
      return nullptr;
    }
  }
  return add_plugin(handle, plugin, library, argc, args);
}

void load_env_plugins() {
  const char *env = std::getenv("LIBNORVIK_PLUGINS");
  if (env == nullptr) return;
  char *names = nv_strdup(env, 0);
  if (names == nullptr) return;
  char *save = nullptr;
  for (char *name = strtok_r(names, ";", &save); name != nullptr;
       name = strtok_r(nullptr, ";", &save))
    norvik_load_plugin(&scratch_handle, name, NORVIK_ANY_PLUGIN, 0);
  nv_no_flags_free(names);
}

}  // namespace

int norvik_client_plugin_init(void) {
  if (initialized.load(std::memory_order_acquire)) return 0;
  std::memset(&scratch_handle, 0, sizeof scratch_handle);
  init_alloc_root(&plugin_memory, 128, 128);
  for (auto &list : plugin_lists) list.store(nullptr, std::memory_order_relaxed);
  initialized.store(true, std::memory_order_release);
  {
    RegistryLock lock;
    for (ClientPlugin **builtin = norvik_client_builtins; *builtin != nullptr; builtin++)
      add_plugin_with(&scratch_handle, *builtin, nullptr, 0);
  }
  load_env_plugins();
  const char *cleartext = std::getenv("LIBNORVIK_ENABLE_CLEARTEXT_PLUGIN");
  norvik_cleartext_plugin_enabled =
      cleartext != nullptr && (*cleartext == '1' || *cleartext == 'Y' || *cleartext == 'y');
  return 0;
}

void norvik_client_plugin_deinit(void) {
  if (!initialized.load(std::memory_order_acquire)) return;
  RegistryLock lock;
  for (auto &list : plugin_lists) {
    for (PluginEntry *entry = list.load(std::memory_order_relaxed); entry != nullptr;
         entry = entry->next) {
      if (entry->plugin->deinit != nullptr) entry->plugin->deinit();
      if (entry->library != nullptr) dlclose(entry->library);
    }
    list.store(nullptr, std::memory_order_relaxed);
  }
  initialized.store(false, std::memory_order_release);
  free_root(&plugin_memory, 0);
}

ClientPlugin *norvik_client_register_plugin(NorvikHandle *handle, ClientPlugin *plugin) {
  if (!initialized.load(std::memory_order_acquire)) {
    plugin_error(handle, plugin->name, "not initialized");
    return nullptr;
  }
  RegistryLock lock;
  if (valid_type(plugin->type) && plugin->name != nullptr &&
      find_registered(plugin->name, plugin->type) != nullptr) {
    plugin_error(handle, plugin->name, "it is already loaded");
    return nullptr;
  }
  return add_plugin_with(handle, plugin, nullptr, 0);
}

ClientPlugin *norvik_load_plugin_v(NorvikHandle *handle, const char *name, int type, int argc,
                                   va_list args) {
  if (!initialized.load(std::memory_order_acquire)) {
    plugin_error(handle, name, "not initialized");
    return nullptr;
  }
  if (!valid_name(name)) {
    plugin_error(handle, name, "invalid name");
    return nullptr;
  }
  RegistryLock lock;
  return load_locked(handle, name, type, argc, args);
}

ClientPlugin *norvik_load_plugin(NorvikHandle *handle, const char *name, int type, int argc, ...) {
  va_list args;
  va_start(args, argc);
  ClientPlugin *plugin = norvik_load_plugin_v(handle, name, type, argc, args);
  va_end(args);
  return plugin;
}

ClientPlugin *norvik_client_find_plugin(NorvikHandle *handle, const char *name, int type) {
  if (!initialized.load(std::memory_order_acquire)) {
    plugin_error(handle, name, "not initialized");
    return nullptr;
  }
  if (!valid_type(type)) {
    plugin_error(handle, name, "invalid type");
  } else if (name != nullptr) {
    if (ClientPlugin *plugin = find_registered(name, type)) return plugin;
  }
  return norvik_load_plugin(handle, name, type, 0);
}

int norvik_plugin_options(ClientPlugin *plugin, const char *option, const void *value) {
  return plugin->options != nullptr ? plugin->options(option, value) : 1;
}
