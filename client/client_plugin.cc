/*
  client_plugin.cc - authentication plugins and the login exchange: the
  registry (the two built-in answer methods, those named by
  LIBNORVIK_PLUGINS at start-up, and those the application loads from
  "lib<name>.so" through the dynamic loader's search path), the channel a
  plugin talks through, the login packet that carries the first answer,
  and the exchange with the server's requests to switch methods, which
  only a registered method answers.

  Entries are only ever added at the head of their type's list, so a
  lookup reads the lists without the lock; loading and registering are
  serialised by LOCK_load_client_plugin.  The password answers themselves
  are computed in password.cc; the greeting that starts the exchange is
  read by the connect in client.cc.
*/
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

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
    /* The name lives in the library: report before unloading it. */
    plugin_error(handle, plugin->name, reason);
    if (library != nullptr) dlclose(library);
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

/* A plugin name becomes part of a file name, and the server may send one:
   only letters, digits, "_" and "-" are taken, so that no name can make
   the loader open a path of the caller's or the server's choosing. */
bool valid_name(const char *name) {
  if (name == nullptr || *name == 0) return false;
  for (const char *p = name; *p != 0; p++) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

/* Under the lock.  A library whose declaration does not fit is unloaded
   again: nothing of it is registered, so nothing may call into it. */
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
  const char *reason = nullptr;
  if (valid_type(type) && plugin->type != type)
    reason = "type mismatch";
  else if (plugin->name == nullptr || std::strcmp(plugin->name, name) != 0)
    reason = "name mismatch";
  else if (!valid_type(type) && valid_type(plugin->type) &&
           find_registered(name, plugin->type) != nullptr)
    reason = "it is already loaded";
  else if (!valid_type(plugin->type))
    reason = "Unknown client plugin type";
  if (reason != nullptr) {
    dlclose(library);
    plugin_error(handle, name, reason);
    return nullptr;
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

/* ------------------------------------------------------------------------
   The login exchange
   ------------------------------------------------------------------------ */

namespace {

constexpr unsigned char OK_PACKET = 0;
constexpr unsigned char ESCAPED_REPLY = 1;
constexpr unsigned char SWITCH_REQUEST = 254;

constexpr size_t LOGIN_FIXED_PART_41 = 32;
constexpr size_t LOGIN_FIXED_PART_OLD = 5;
constexpr size_t LONGEST_ANSWER_WITH_LENGTH = 255;

/* A packet assembled field by field into a buffer of the caller's; a
   field that does not fit whole refuses the packet with a message that
   names it, so that no name is ever sent cut to a prefix. */
class PacketBuilder {
 public:
  PacketBuilder(NorvikHandle *handle, unsigned char *buffer, size_t capacity)
      : handle_(handle), buffer_(buffer), capacity_(capacity) {}

  bool bytes(const void *data, size_t length) {
    if (length > capacity_ - length_) return refuse("The login packet", length, capacity_);
    if (length != 0) std::memcpy(buffer_ + length_, data, length);
    length_ += length;
    return true;
  }
  /* A text of at most `longest` bytes and its NUL. */
  bool text(const char *what, const char *value, size_t longest) {
    const size_t length = value != nullptr ? std::strlen(value) : 0;
    if (length > longest) return refuse(what, length, longest);
    return bytes(value != nullptr ? value : "", length) && bytes("", 1);
  }
  /* An answer behind its length byte, or as it is; an empty answer as it
     is is a single 0 byte. */
  bool answer(const unsigned char *data, size_t length, bool length_byte) {
    if (length_byte) {
      if (length > LONGEST_ANSWER_WITH_LENGTH)
        return refuse("The password answer", length, LONGEST_ANSWER_WITH_LENGTH);
      const auto size = static_cast<unsigned char>(length);
      return bytes(&size, 1) && bytes(data, length);
    }
    if (length == 0) return bytes("", 1);
    return bytes(data, length);
  }

  size_t length() const { return length_; }

 private:
  bool refuse(const char *what, size_t length, size_t longest) {
    set_norvik_extended_error(handle_, CR_MALFORMED_PACKET, unknown_sqlstate,
                              "%s is too long for the login (%u bytes, at most %u)", what,
                              static_cast<unsigned int>(length),
                              static_cast<unsigned int>(longest));
    return false;
  }

  NorvikHandle *handle_;
  unsigned char *buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

uint32_t clamp32(uint64_t value, uint32_t largest) {
  return value > largest ? largest : static_cast<uint32_t>(value);
}

bool has_password(const NorvikHandle *handle) {
  return handle->passwd != nullptr && *handle->passwd != 0;
}

/* The first packet of a connect: fixed part, user, the plugin's first
   answer, database and plugin name as the server's capabilities ask. */
int send_login_packet(PluginVio *vio, const unsigned char *answer, size_t answer_length) {
  NorvikHandle *handle = vio->handle;
  Net *net = &handle->net;
  const uint64_t flags = handle->client_flag;
  const uint64_t server = handle->server_capabilities;
  unsigned char buffer[NORVIK_LOGIN_PACKET_SIZE];
  PacketBuilder packet(handle, buffer, sizeof buffer);
  unsigned char fixed[LOGIN_FIXED_PART_41] = {};
  size_t fixed_length;
  if ((flags & CLIENT_PROTOCOL_41) != 0) {
    int4store(fixed, static_cast<uint32_t>(flags));
    int4store(fixed + 4, clamp32(net->max_packet_size, UINT32_MAX));
    fixed[8] = static_cast<unsigned char>(handle->charset->number);
    fixed_length = LOGIN_FIXED_PART_41;
  } else {
    int2store(fixed, static_cast<uint32_t>(flags));
    int3store(fixed + 2, clamp32(net->max_packet_size, MAX_PACKET_LENGTH));
    fixed_length = LOGIN_FIXED_PART_OLD;
  }
  char user[NORVIK_USERNAME_LENGTH + 2];
  const char *login = handle->user;
  if (login == nullptr || *login == 0) {
    read_user_name(user, sizeof user);
    login = user;
  }
  const bool db = vio->db != nullptr && *vio->db != 0 && (server & CLIENT_CONNECT_WITH_DB) != 0;
  if (!packet.bytes(fixed, fixed_length) ||
      !packet.text("The user name", login, NORVIK_USERNAME_LENGTH) ||
      !packet.answer(answer, answer_length, (server & CLIENT_SECURE_CONNECTION) != 0) ||
      (db && !packet.text("The database name", vio->db, NORVIK_NAME_LENGTH)) ||
      ((server & CLIENT_PLUGIN_AUTH) != 0 &&
       !packet.text("The plugin name", vio->plugin->name, NORVIK_NAME_LENGTH)))
    return 1;
  if (nv_net_write(net, buffer, packet.length()) || net_flush(net)) {
    set_server_lost(handle, "sending authentication information");
    return 1;
  }
  return 0;
}

/* The first packet when the user of a connection changes: sent as the
   CHANGE_USER command, whose answer the exchange then reads. */
int send_change_user_packet(PluginVio *vio, const unsigned char *answer, size_t answer_length) {
  NorvikHandle *handle = vio->handle;
  const uint64_t flags = handle->client_flag;
  const bool plugin_name = (handle->server_capabilities & CLIENT_PLUGIN_AUTH) != 0;
  unsigned char buffer[NORVIK_LOGIN_PACKET_SIZE];
  const size_t length = build_change_user_packet(
      handle, buffer, handle->user, answer, answer_length,
      (flags & CLIENT_SECURE_CONNECTION) != 0, vio->db,
      (flags & CLIENT_PROTOCOL_41) != 0 ? static_cast<int>(handle->charset->number) : -1,
      plugin_name ? vio->plugin->name : nullptr);
  if (length == 0) return 1;
  net_clear(&handle->net, true);
  if (net_write_command(&handle->net, NORVIK_COM_CHANGE_USER, nullptr, 0, buffer, length)) {
    set_server_lost(handle, "sending authentication information");
    return 1;
  }
  return 0;
}

/* The server's last reply asks for another method. */
bool switch_pending(const PluginVio *vio) {
  const NorvikHandle *handle = vio->handle;
  return vio->last_read_packet_len > 0 && handle->net.read_pos != nullptr &&
         handle->net.read_pos[0] == SWITCH_REQUEST;
}

/* A plugin result of 0 or above ends the exchange with an error. */
int plugin_failed(NorvikHandle *handle, int result) {
  if (result > 0)
    set_norvik_error(handle, static_cast<unsigned int>(result), unknown_sqlstate);
  else if (handle->net.last_errno == 0)
    set_norvik_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
  return 1;
}

/* Reads the server's answer after a plugin is done; the length, or
   packet_error with the error set. */
size_t read_answer(NorvikHandle *handle, const char *step) {
  const size_t length = cli_safe_read(handle);
  if (length == packet_error && handle->net.last_errno == CR_SERVER_LOST)
    set_server_lost(handle, step);
  return length;
}

/* The method a server's switch request names: one built in or one the
   application loaded itself (LIBNORVIK_PLUGINS, norvik_load_plugin,
   norvik_client_register_plugin), never one loaded on the server's word.
   Loading "lib<name>.so" for it would run the initialisers of whatever
   library of that name the loader's search path holds, inside the
   application, before anything could tell whether it is a plugin. */
ClientPlugin *switch_plugin(NorvikHandle *handle, const char *name) {
  ClientPlugin *plugin = initialized.load(std::memory_order_acquire)
                             ? find_registered(name, NORVIK_CLIENT_AUTHENTICATION_PLUGIN)
                             : nullptr;
  if (plugin == nullptr) plugin_error(handle, name, "the application has not loaded it");
  return plugin;
}

int native_password_auth_client(PluginVio *vio, NorvikHandle *handle) {
  if (!vio->change_user) {
    unsigned char *challenge;
    const int length = vio->read_packet(vio, &challenge);
    if (length < 0) return NORVIK_AUTH_ERROR;
    if (static_cast<size_t>(length) != SCRAMBLE_LENGTH + 1) return CR_SERVER_HANDSHAKE_ERR;
    std::memmove(handle->scramble, challenge, SCRAMBLE_LENGTH);
    handle->scramble[SCRAMBLE_LENGTH] = 0;
  }
  if (!has_password(handle))
    return vio->write_packet(vio, nullptr, 0) ? NORVIK_AUTH_ERROR : NORVIK_AUTH_OK;
  char answer[SCRAMBLE_LENGTH];
  ::scramble(answer, handle->scramble, handle->passwd);
  const int failed = vio->write_packet(vio, reinterpret_cast<unsigned char *>(answer),
                                       static_cast<int>(SCRAMBLE_LENGTH));
  return failed ? NORVIK_AUTH_ERROR : NORVIK_AUTH_OK;
}

/* The old answer is weak enough to be worth a downgrade attack: a server
   (or whoever sits in between) that asks for it gets it only when the
   application switched secure_auth off. */
int old_password_auth_client(PluginVio *vio, NorvikHandle *handle) {
  if (has_password(handle) && handle->options.secure_auth) return CR_SECURE_AUTH;
  if (!vio->change_user) {
    unsigned char *challenge;
    const int length = vio->read_packet(vio, &challenge);
    if (length < 0) return NORVIK_AUTH_ERROR;
    if (length != SCRAMBLE_LENGTH_323 + 1 && static_cast<size_t>(length) != SCRAMBLE_LENGTH + 1)
      return CR_SERVER_HANDSHAKE_ERR;
    const size_t kept = std::min(static_cast<size_t>(length), SCRAMBLE_LENGTH);
    std::memmove(handle->scramble, challenge, kept);
    handle->scramble[kept] = 0;
  }
  if (!has_password(handle))
    return vio->write_packet(vio, nullptr, 0) ? NORVIK_AUTH_ERROR : NORVIK_AUTH_OK;
  char answer[SCRAMBLE_LENGTH_323 + 1];
  scramble_323(answer, handle->scramble, handle->passwd);
  const int failed = vio->write_packet(vio, reinterpret_cast<unsigned char *>(answer),
                                       static_cast<int>(sizeof answer));
  return failed ? NORVIK_AUTH_ERROR : NORVIK_AUTH_OK;
}

constexpr ClientPlugin builtin(const char *name, const char *description,
                               int (*authenticate)(PluginVio *, NorvikHandle *)) {
  return {NORVIK_CLIENT_AUTHENTICATION_PLUGIN,
          NORVIK_AUTHENTICATION_INTERFACE_VERSION,
          name,
          "the Norvik client library authors",
          description,
          {1, 0, 0},
          "GPL",
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          authenticate};
}

ClientPlugin native_password_client_plugin =
    builtin(NORVIK_NATIVE_PLUGIN, "Native Dravon authentication", native_password_auth_client);
ClientPlugin old_password_client_plugin =
    builtin(NORVIK_OLD_PLUGIN, "Old Dravon-3.23 authentication", old_password_auth_client);

}  // namespace

ClientPlugin *norvik_client_builtins[] = {&native_password_client_plugin,
                                          &old_password_client_plugin, nullptr};

int client_mpvio_read_packet(PluginVio *vio, unsigned char **buf) {
  NorvikHandle *handle = vio->handle;
  if (vio->cached_server_reply.pkt != nullptr) {
    *buf = vio->cached_server_reply.pkt;
    const auto length = static_cast<int>(vio->cached_server_reply.pkt_len);
    vio->cached_server_reply.pkt = nullptr;
    vio->cached_server_reply.pkt_len = 0;
    vio->packets_read++;
    return length;
  }
  /* The server answers nothing before the login packet; a plugin that
     reads first sends it with an empty answer. */
  if (vio->packets_read == 0 && vio->write_packet(vio, nullptr, 0)) return -1;
  const size_t length = cli_safe_read(handle);
  if (length == packet_error || length > INT32_MAX) {
    vio->last_read_packet_len = -1;
    return -1;
  }
  vio->last_read_packet_len = static_cast<int>(length);
  unsigned char *pos = handle->net.read_pos;
  if (pos[0] == SWITCH_REQUEST) return -1;
  int payload = static_cast<int>(length);
  if (pos[0] == ESCAPED_REPLY) {
    pos++;
    payload--;
  }
  vio->packets_read++;
  *buf = pos;
  return payload;
}

int client_mpvio_write_packet(PluginVio *vio, const unsigned char *packet, int length) {
  NorvikHandle *handle = vio->handle;
  int result;
  if (length < 0) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    result = 1;
  } else if (vio->packets_written == 0) {
    result = vio->change_user ? send_change_user_packet(vio, packet, static_cast<size_t>(length))
                              : send_login_packet(vio, packet, static_cast<size_t>(length));
  } else if (nv_net_write(&handle->net, packet, static_cast<size_t>(length)) ||
             net_flush(&handle->net)) {
    set_server_lost(handle, "sending authentication information");
    result = 1;
  } else {
    result = 0;
  }
  vio->packets_written++;
  return result;
}

void client_mpvio_info(PluginVio *vio, PluginVioInfo *info) {
  *info = PluginVioInfo{};
  Vio *transport = vio->handle->net.vio;
  if (transport == nullptr) return;
  switch (transport->type) {
    case VIO_TYPE_TCPIP:
      info->protocol = PLUGIN_VIO_PROTOCOL_TCP;
      info->socket = transport->sd;
      break;
    case VIO_TYPE_SOCKET:
      info->protocol = PLUGIN_VIO_PROTOCOL_SOCKET;
      info->socket = transport->sd;
      break;
    case VIO_TYPE_SSL: {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      if (getsockname(transport->sd, reinterpret_cast<sockaddr *>(&address), &length) != 0) break;
      info->protocol = address.ss_family == AF_UNIX ? PLUGIN_VIO_PROTOCOL_SOCKET
                                                    : PLUGIN_VIO_PROTOCOL_TCP;
      info->socket = transport->sd;
      break;
    }
    default:
      break;
  }
}

int run_plugin_auth(NorvikHandle *handle, char *data, unsigned int data_len,
                    const char *data_plugin, const char *db) {
  ClientPlugin *plugin;
  if ((handle->server_capabilities & CLIENT_PLUGIN_AUTH) != 0) {
    plugin = norvik_client_find_plugin(handle, NORVIK_NATIVE_PLUGIN,
                                       NORVIK_CLIENT_AUTHENTICATION_PLUGIN);
    if (plugin == nullptr) return 1;
  } else {
    plugin = (handle->server_capabilities & CLIENT_PROTOCOL_41) != 0
                 ? &native_password_client_plugin
                 : &old_password_client_plugin;
  }
  handle->net.last_errno = 0;
  /* Challenge data made for another method means nothing to this one. */
  if (data_plugin != nullptr && std::strcmp(data_plugin, plugin->name) != 0) data_len = 0;

  PluginVio vio{};
  vio.read_packet = client_mpvio_read_packet;
  vio.write_packet = client_mpvio_write_packet;
  vio.info = client_mpvio_info;
  vio.handle = handle;
  vio.plugin = plugin;
  vio.db = db;
  vio.cached_server_reply.pkt = data_len != 0 ? reinterpret_cast<unsigned char *>(data) : nullptr;
  vio.cached_server_reply.pkt_len = data_len;
  vio.change_user = data_plugin == nullptr;

  int result = plugin->authenticate_user(&vio, handle);
  if (result >= 0 && !switch_pending(&vio)) return plugin_failed(handle, result);

  size_t length;
  if (result == NORVIK_AUTH_OK) {
    length = read_answer(handle, "reading authorization packet");
    if (length == packet_error) return 1;
  } else {
    length = vio.last_read_packet_len > 0 ? static_cast<size_t>(vio.last_read_packet_len) : 0;
  }

  nv_heap_ptr<unsigned char> request;
  if (length > 0 && handle->net.read_pos[0] == SWITCH_REQUEST) {
    /* The request is copied out of the connection's buffer, which the
       next plugin's first write reuses. */
    request.reset(static_cast<unsigned char *>(nv_memdup(handle->net.read_pos, length, 0)));
    if (!request) {
      set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return 1;
    }
    if (length == 1) {
      /* The short request asks for the old answer to the greeting's
         challenge. */
      plugin = &old_password_client_plugin;
      vio.cached_server_reply.pkt = reinterpret_cast<unsigned char *>(handle->scramble);
      vio.cached_server_reply.pkt_len = SCRAMBLE_LENGTH + 1;
    } else {
      const auto *name = reinterpret_cast<const char *>(request.get() + 1);
      const size_t name_length = strnlen(name, length - 1);
      if (name_length == length - 1) {
        set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
        return 1;
      }
      plugin = switch_plugin(handle, name);
      if (plugin == nullptr) return 1;
      const size_t rest = length - name_length - 2;
      vio.cached_server_reply.pkt = rest != 0 ? request.get() + name_length + 2 : nullptr;
      vio.cached_server_reply.pkt_len = static_cast<unsigned int>(rest);
    }
    vio.plugin = plugin;
    result = plugin->authenticate_user(&vio, handle);
    if (result >= 0) return plugin_failed(handle, result);
    if (result == NORVIK_AUTH_OK) {
      length = read_answer(handle, "reading final connect information");
      if (length == packet_error) return 1;
    } else {
      length = vio.last_read_packet_len > 0 ? static_cast<size_t>(vio.last_read_packet_len) : 0;
    }
  }
  /* Anything but an OK packet here is a server that does not follow the
     exchange, never a login. */
  if (length == 0 || handle->net.read_pos[0] != OK_PACKET) {
    set_norvik_error(handle, CR_SERVER_HANDSHAKE_ERR, unknown_sqlstate);
    return 1;
  }
  return 0;
}

size_t build_change_user_packet(NorvikHandle *handle, unsigned char *to, const char *user,
                                const unsigned char *answer, size_t answer_length,
                                bool length_byte, const char *db, int charset_number,
                                const char *plugin_name) {
  PacketBuilder packet(handle, to, NORVIK_LOGIN_PACKET_SIZE);
  unsigned char number[2];
  int2store(number, static_cast<uint32_t>(charset_number));
  const bool built =
      packet.text("The user name", user, NORVIK_USERNAME_LENGTH) &&
      packet.answer(answer, answer_length, length_byte) &&
      packet.text("The database name", db, NORVIK_NAME_LENGTH) &&
      (charset_number < 0 || packet.bytes(number, sizeof number)) &&
      (plugin_name == nullptr || packet.text("The plugin name", plugin_name, NORVIK_NAME_LENGTH));
  return built ? packet.length() : 0;
}
