/*
  client.cc - the client handle: making and clearing it, its options (set
  one by one) and freeing them, reading a server reply with its error
  packet, the error setters, and ending a connection's transport; the
  commands the connect sends itself; connecting (transport, greeting,
  TLS, login, database, init statements) with the multi-host loop.

  The command layer and the text result protocol with LOCAL INFILE are in
  text_protocol.cc, the options read from option files in option_files.cc,
  the connection's character set, reconnecting, closing and changing the
  user in session.cc; what these units share beyond norvik.h is declared
  in client.h.  Library start-up is in libnorvik.cc, the plugin registry
  and the login exchange in client_plugin.cc, the password answers in
  password.cc, the memory of stored rows in row_blocks.cc.
*/
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "charsets/nv_ctype.h"
#include "client/client.h"

using namespace client_internal;

thread_local unsigned int norvik_server_last_errno = 0;
thread_local char norvik_server_last_error[NET_ERRMSG_SIZE] = "";

namespace client_internal {

void copy_sqlstate(Net *net, const char *sqlstate) {
  strmake(net->sqlstate, sqlstate != nullptr ? sqlstate : unknown_sqlstate, SQLSTATE_LENGTH);
}

}  // namespace client_internal

namespace {

constexpr unsigned char ERROR_PACKET = 255;

/* An error packet: 255, a 2-byte code, with the 4.1 protocol optionally
   "#" and a 5-character SQLSTATE, then the message up to the end. */
void read_error_packet(NorvikHandle *handle, size_t len) {
  Net *net = &handle->net;
  const unsigned char *pos = net->read_pos + 1;
  const unsigned char *end = net->read_pos + len;
  if (len < 4) {
    set_norvik_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
    return;
  }
  const unsigned int code = uint2korr(pos);
  pos += 2;
  const char *sqlstate = unknown_sqlstate;
  char state[SQLSTATE_LENGTH + 1];
  if ((handle->server_capabilities & CLIENT_PROTOCOL_41) != 0 && *pos == '#') {
    if (static_cast<size_t>(end - pos) < 1 + SQLSTATE_LENGTH) {
      set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return;
    }
    std::memcpy(state, pos + 1, SQLSTATE_LENGTH);
    state[SQLSTATE_LENGTH] = 0;
    sqlstate = state;
    pos += 1 + SQLSTATE_LENGTH;
  }
  const size_t message = std::min(static_cast<size_t>(end - pos), NET_ERRMSG_SIZE - 1);
  if (code == 0) {
    /* Callers take error number 0 for success ("no result", "end of
       rows"): a failure without a number is a packet we cannot trust,
       and the server's text is kept in the message. */
    set_norvik_extended_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate,
                              "Malformed packet: the server reported an error without an error "
                              "number (%.*s)",
                              static_cast<int>(std::min<size_t>(message, 400)),
                              reinterpret_cast<const char *>(pos));
    return;
  }
  net->last_errno = code;
  copy_sqlstate(net, sqlstate);
  strmake(net->last_error, reinterpret_cast<const char *>(pos), message);
}

}  // namespace

size_t cli_safe_read(NorvikHandle *handle) {
  Net *net = &handle->net;
  size_t len = 0;
  if (net->vio != nullptr) len = nv_net_read(net);
  if (len == packet_error || len == 0) {
    end_server(handle);
    set_norvik_error(handle,
                     net->last_errno == ER_NET_PACKET_TOO_LARGE ? CR_NET_PACKET_TOO_LARGE : CR_SERVER_LOST,
                     unknown_sqlstate);
    return packet_error;
  }
  if (net->read_pos[0] == ERROR_PACKET) {
    read_error_packet(handle, len);
    handle->server_status &= ~SERVER_MORE_RESULTS_EXISTS;
    return packet_error;
  }
  return len;
}

void set_norvik_error(NorvikHandle *handle, unsigned int code, const char *sqlstate) {
  if (handle == nullptr) {
    norvik_server_last_errno = code;
    strmake(norvik_server_last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
    return;
  }
  Net *net = &handle->net;
  net->last_errno = code;
  strmake(net->last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
  copy_sqlstate(net, sqlstate);
}

void set_norvik_extended_error(NorvikHandle *handle, unsigned int code, const char *sqlstate,
                               const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (handle == nullptr) {
    norvik_server_last_errno = code;
    nv_vsnprintf(norvik_server_last_error, NET_ERRMSG_SIZE, format, args);
  } else {
    Net *net = &handle->net;
    net->last_errno = code;
    nv_vsnprintf(net->last_error, NET_ERRMSG_SIZE, format, args);
    copy_sqlstate(net, sqlstate);
  }
  va_end(args);
}

void free_old_query(NorvikHandle *handle) {
  if (handle->fields != nullptr) free_root(&handle->field_alloc, 0);
  init_alloc_root(&handle->field_alloc, 8192, 0);
  handle->fields = nullptr;
  handle->field_count = 0;
  handle->warning_count = 0;
  handle->info = nullptr;
}

void end_server(NorvikHandle *handle) {
  const int saved_errno = errno;
  nv_no_flags_free(handle->local_infile_names);
  handle->local_infile_names = nullptr;
  if (handle->net.vio != nullptr) {
    handle->net.vio->viodelete(handle->net.vio);
    handle->net.vio = nullptr;
  }
  net_end(&handle->net);
  free_old_query(handle);
  /* Results already stored keep their rows; what the connection kept for
     its next result goes with the transport. */
  row_blocks_close(handle);
  errno = saved_errno;
}


/* ------------------------------------------------------------------------
   The handle and its options
   ------------------------------------------------------------------------ */

namespace {

/* The longest option file name the option-file search reads (it skips
   longer ones, and reading nothing must not pass for reading the file). */
constexpr size_t OPTION_FILE_NAME_MAX = NV_PATH_SIZE - 4;

constexpr uint32_t DEFAULT_KEEPALIVE = 5;

}  // namespace

namespace client_internal {

bool set_text(char **slot, const char *text, bool secret) {
  if (secret)
    free_secret(*slot);
  else
    nv_no_flags_free(*slot);
  *slot = nullptr;
  if (text == nullptr) return true;
  *slot = nv_strdup(text, 0);
  return *slot != nullptr;
}

bool add_init_command(NorvikOptions *options, const char *text) {
  if (options->init_commands == nullptr) {
    auto *array = static_cast<dynamic_array *>(nv_malloc(sizeof(dynamic_array), 0));
    if (array == nullptr) return false;
    if (init_dynamic_array(array, sizeof(char *), 5, 5)) {
      nv_no_flags_free(array);
      return false;
    }
    options->init_commands = array;
  }
  char *copy = nv_strdup(text, 0);
  if (copy == nullptr) return false;
  if (insert_dynamic(options->init_commands, &copy)) {
    nv_no_flags_free(copy);
    return false;
  }
  return true;
}

void set_flag(uint64_t *flags, uint64_t bit, bool on) {
  if (on)
    *flags |= bit;
  else
    *flags &= ~bit;
}

}  // namespace client_internal

namespace {

void free_init_commands(NorvikOptions *options) {
  dynamic_array *array = options->init_commands;
  if (array == nullptr) return;
  auto **commands = reinterpret_cast<char **>(array->buffer);
  for (uint32_t i = 0; i < array->count; i++) nv_no_flags_free(commands[i]);
  delete_dynamic(array);
  nv_no_flags_free(array);
  options->init_commands = nullptr;
}

/* The ids whose value pointer norvik_options reads. */
bool reads_value(norvik_option option) {
  switch (option) {
    case NORVIK_OPT_COMPRESS:
    case NORVIK_OPT_NAMED_PIPE:
    case NORVIK_OPT_LOCAL_INFILE:
    case NORVIK_SHARED_MEMORY_BASE_NAME:
    case NORVIK_OPT_USE_RESULT:
    case NORVIK_OPT_USE_REMOTE_CONNECTION:
    case NORVIK_OPT_USE_EMBEDDED_CONNECTION:
    case NORVIK_OPT_GUESS_CONNECTION:
    case NORVIK_OPT_KEEPALIVE:
      return false;
    default:
      return true;
  }
}

}  // namespace

void free_secret(char *text) {
  if (text == nullptr) return;
  explicit_bzero(text, std::strlen(text));
  nv_no_flags_free(text);
}

NorvikHandle *norvik_init(NorvikHandle *handle) {
  if (norvik_server_init()) return nullptr;
  if (handle != nullptr) {
    std::memset(handle, 0, sizeof *handle);
  } else {
    handle = static_cast<NorvikHandle *>(
        nv_malloc(sizeof(NorvikHandle), NV_FLAG_ZEROFILL | NV_FLAG_REPORT));
    if (handle == nullptr) {
      set_norvik_error(nullptr, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return nullptr;
    }
    handle->free_me = 1;
  }
  handle->options.connect_timeout = 0;
  handle->charset = default_client_charset_info;
  /* A command on a handle that never connected fails instead of
     reaching for an operation table that is not there. */
  handle->methods = &client_methods;
  std::memcpy(handle->net.sqlstate, not_error_sqlstate, SQLSTATE_LENGTH + 1);
  handle->options.keepalive_idle = DEFAULT_KEEPALIVE;
  handle->options.keepalive_interval = DEFAULT_KEEPALIVE;
  handle->options.keepalive_count = DEFAULT_KEEPALIVE;
  handle->options.methods_to_use = NORVIK_OPT_GUESS_CONNECTION;
  handle->options.report_data_truncation = 1;
  /* The old password scheme is weak: a handle uses it only when the
     application switches secure_auth off. */
  handle->options.secure_auth = 1;
  handle->reconnect = 0;
  handle->options.keepalive = 1;
  return handle;
}

int norvik_options(NorvikHandle *handle, norvik_option option, const void *value) {
  if (handle == nullptr || (value == nullptr && reads_value(option))) return 1;
  NorvikOptions *o = &handle->options;
  const auto *text = static_cast<const char *>(value);
  const auto number = [value] { return *static_cast<const uint32_t *>(value); };
  const auto byte = [value] { return *static_cast<const uint8_t *>(value); };
  bool ok = true;
  switch (option) {
    case NORVIK_OPT_CONNECT_TIMEOUT:
      o->connect_timeout = number();
      break;
    case NORVIK_OPT_COMPRESS:
      o->compress = 1;
      o->client_flag |= CLIENT_COMPRESS;
      break;
    case NORVIK_OPT_NAMED_PIPE:
      o->protocol = NORVIK_PROTOCOL_PIPE;
      break;
    case NORVIK_INIT_COMMAND:
      ok = add_init_command(o, text);
      break;
    case NORVIK_READ_DEFAULT_FILE:
      if (std::strlen(text) > OPTION_FILE_NAME_MAX) return 1;
      ok = set_text(&o->cnf_file, text);
      break;
    case NORVIK_READ_DEFAULT_GROUP:
      ok = set_text(&o->cnf_group, text);
      break;
    case NORVIK_SET_CHARSET_DIR:
      if (std::strlen(text) > CHARSET_DIR_MAX) return 1;
      ok = set_text(&o->charset_dir, text);
      break;
    case NORVIK_SET_CHARSET_NAME:
      ok = set_text(&o->charset_name, text);
      break;
    case NORVIK_OPT_LOCAL_INFILE:
      set_flag(&o->client_flag, CLIENT_LOCAL_FILES, value == nullptr || number() != 0);
      break;
    case NORVIK_OPT_PROTOCOL:
      o->protocol = number();
      break;
    case NORVIK_SHARED_MEMORY_BASE_NAME:
      break;
    case NORVIK_OPT_READ_TIMEOUT:
      o->read_timeout = number();
      break;
    case NORVIK_OPT_WRITE_TIMEOUT:
      o->write_timeout = number();
      break;
    case NORVIK_OPT_USE_REMOTE_CONNECTION:
    case NORVIK_OPT_USE_EMBEDDED_CONNECTION:
    case NORVIK_OPT_GUESS_CONNECTION:
      o->methods_to_use = option;
      break;
    case NORVIK_SET_CLIENT_IP:
      ok = set_text(&o->client_ip, text);
      break;
    case NORVIK_SECURE_AUTH:
      o->secure_auth = byte() != 0;
      break;
    case NORVIK_REPORT_DATA_TRUNCATION:
      o->report_data_truncation = byte() != 0;
      break;
    case NORVIK_OPT_RECONNECT:
      handle->reconnect = byte() != 0;
      break;
    case NORVIK_OPT_SSL_VERIFY_SERVER_CERT:
      set_flag(&o->client_flag, CLIENT_SSL_VERIFY_SERVER_CERT, byte() != 0);
      break;
    case NORVIK_OPT_EXTRA_FLAG:
      if (byte() != 0) o->extra_flag = byte();
      break;
    case NORVIK_OPT_KEEPALIVE:
      if (value != nullptr) o->keepalive = byte() != 0;
      break;
    case NORVIK_OPT_KEEPALIVE_IDLE:
      if (number() != 0) o->keepalive_idle = number();
      break;
    case NORVIK_OPT_KEEPALIVE_INTERVAL:
      if (number() != 0) o->keepalive_interval = number();
      break;
    case NORVIK_OPT_KEEPALIVE_COUNT:
      if (number() != 0) o->keepalive_count = number();
      break;
    default: /* NORVIK_OPT_USE_RESULT and ids outside the table */
      return 1;
  }
  return ok ? 0 : 1;
}

int norvik_ssl_set(NorvikHandle *handle, const char *key, const char *cert, const char *ca,
                   const char *capath, const char *cipher) {
  NorvikOptions *o = &handle->options;
  bool ok = set_text(&o->ssl_key, key);
  ok &= set_text(&o->ssl_cert, cert);
  ok &= set_text(&o->ssl_ca, ca);
  ok &= set_text(&o->ssl_capath, capath);
  ok &= set_text(&o->ssl_cipher, cipher);
  return ok ? 0 : 1;
}

const char *norvik_get_ssl_cipher(NorvikHandle *handle) {
  return handle->net.vio != nullptr ? vio_ssl_cipher_name(handle->net.vio) : nullptr;
}

namespace {

/* The texts an options record owns; the password comes first. */
std::array<char **, 15> option_texts(NorvikOptions *o) {
  return {&o->password,  &o->user,         &o->host,      &o->unix_socket, &o->db,
          &o->cnf_file,  &o->cnf_group,    &o->charset_dir, &o->charset_name,
          &o->client_ip, &o->ssl_key,      &o->ssl_cert,  &o->ssl_ca,
          &o->ssl_capath, &o->ssl_cipher};
}

void free_options(NorvikOptions *o) {
  const auto texts = option_texts(o);
  free_secret(*texts[0]);
  for (size_t i = 1; i < texts.size(); i++) nv_no_flags_free(*texts[i]);
  free_init_commands(o);
  std::memset(o, 0, sizeof *o);
}

}  // namespace

namespace client_internal {

bool copy_options(NorvikOptions *to, const NorvikOptions *from) {
  *to = *from;
  const auto texts = option_texts(to);
  for (char **text : texts) *text = nullptr;
  to->init_commands = nullptr;
  bool ok = true;
  const auto sources = option_texts(const_cast<NorvikOptions *>(from));
  for (size_t i = 0; i < texts.size() && ok; i++)
    if (*sources[i] != nullptr) ok = (*texts[i] = nv_strdup(*sources[i], 0)) != nullptr;
  if (ok && from->init_commands != nullptr) {
    auto **commands = reinterpret_cast<char **>(from->init_commands->buffer);
    for (uint32_t i = 0; i < from->init_commands->count && ok; i++)
      ok = add_init_command(to, commands[i]);
  }
  if (!ok) free_options(to);
  return ok;
}

}  // namespace client_internal

void norvik_close_free_options(NorvikHandle *handle) {
  if (handle->connector_fd != nullptr) {
    free_vio_ssl_fd(handle->connector_fd);
    handle->connector_fd = nullptr;
  }
  handle->options.use_ssl = 0;
  free_options(&handle->options);
}

/* ------------------------------------------------------------------------
   Commands the connect sends itself
   ------------------------------------------------------------------------ */

/* Selecting the database, the init statements, SET NAMES, QUIT and
   CHANGE_USER go out before (or after) the command layer has a
   connection to work with: these send one command without reconnecting
   and read its whole answer, throwing result rows away. */
namespace client_internal {

bool connect_command(NorvikHandle *handle, enum_server_command command, const void *arg,
                     size_t length, bool skip_reply, std::string_view head) {
  Net *net = &handle->net;
  if (net->vio == nullptr) {
    set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return true;
  }
  net_clear_error(net);
  handle->info = nullptr;
  handle->affected_rows = ~uint64_t{0};
  net_clear(net, command != NORVIK_COM_QUIT);
  if (net_write_command(net, command, reinterpret_cast<const unsigned char *>(head.data()),
                        head.size(), static_cast<const unsigned char *>(arg), length)) {
    if (net->last_errno == ER_NET_PACKET_TOO_LARGE) {
      set_norvik_error(handle, CR_NET_PACKET_TOO_LARGE, unknown_sqlstate);
    } else {
      end_server(handle);
      set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    }
    return true;
  }
  if (skip_reply) return false;
  handle->packet_length = cli_safe_read(handle);
  return handle->packet_length == packet_error;
}

}  // namespace client_internal

namespace {

bool malformed(NorvikHandle *handle) {
  set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
  return false;
}

/* The OK packet of `length` bytes at the read position: counters, status
   and warnings.  False (2027) when it is cut short. */
bool read_ok_reply(NorvikHandle *handle, size_t length) {
  const unsigned char *packet = handle->net.read_pos;
  return read_ok_packet(handle, packet + 1, packet + length, true) || malformed(handle);
}

/* Reads packets up to and including an EOF packet, taking its warning
   count and status. */
bool skip_to_eof(NorvikHandle *handle) {
  for (;;) {
    const size_t length = cli_safe_read(handle);
    if (length == packet_error) return false;
    if (!is_eof_packet(handle->net.read_pos, length, EOF_LIMIT_USE)) continue;
    read_eof_status(handle, handle->net.read_pos, length);
    return true;
  }
}

/* Reads every result of the reply that the last command's first packet
   began. */
bool drain_results(NorvikHandle *handle) {
  for (;;) {
    const size_t length = handle->packet_length;
    const unsigned char *pos = handle->net.read_pos;
    uint64_t field_count;
    if (!net_field_length_safe(&pos, pos + length, &field_count)) return malformed(handle);
    if (field_count == 0) {
      if (!read_ok_reply(handle, length)) return false;
    } else if (field_count == NULL_LENGTH) {
      /* A file request: the connect's own statements read no files. */
      return malformed(handle);
    } else if (!skip_to_eof(handle) || !skip_to_eof(handle)) {
      return false;
    }
    if ((handle->server_status & SERVER_MORE_RESULTS_EXISTS) == 0) return true;
    handle->packet_length = cli_safe_read(handle);
    if (handle->packet_length == packet_error) return false;
  }
}

/* INIT_DB; true on success. */
bool connect_select_db(NorvikHandle *handle, const char *db) {
  if (connect_command(handle, NORVIK_COM_INIT_DB, db, std::strlen(db), false)) return false;
  if (handle->net.read_pos[0] != 0) return malformed(handle);
  return read_ok_reply(handle, handle->packet_length);
}

}  // namespace

namespace client_internal {

bool connect_query(NorvikHandle *handle, const char *text, std::string_view head) {
  return !connect_command(handle, NORVIK_COM_QUERY, text, std::strlen(text), false, head) &&
         drain_results(handle);
}

}  // namespace client_internal

/* ------------------------------------------------------------------------
   Connecting
   ------------------------------------------------------------------------ */

namespace {

constexpr unsigned int PROTOCOL_VERSION = 10;
/* Capability flags every connect asks for: long password, long flag, the
   4.1 protocol, transactions, secure connection, multi results of
   statements and of prepared statements. */
constexpr uint64_t CLIENT_DEFAULT_FLAGS = 0x6A205;
/* Flags that only count when the server offers them too. */
constexpr uint64_t CLIENT_NEGOTIATED_FLAGS = CLIENT_COMPRESS | CLIENT_PROTOCOL_41 | CLIENT_SSL;
constexpr unsigned int UTF8MB4_NUMBER = 45;
constexpr unsigned int UTF8_NUMBER = 33;
constexpr size_t UNIX_SOCKET_PATH_MAX = sizeof(sockaddr_un::sun_path) - 1;
constexpr size_t TLS_REQUEST_SIZE = 32;

/* Offsets in the greeting behind the server version (V bytes and its
   NUL, so relative to V + 2). */
constexpr size_t GREETING_THREAD_ID = 0;
constexpr size_t GREETING_CHALLENGE = 4;
constexpr size_t GREETING_CAPABILITIES = 13;
constexpr size_t GREETING_CHARSET = 15;
constexpr size_t GREETING_STATUS = 16;
constexpr size_t GREETING_CHALLENGE_2 = 31;
constexpr size_t GREETING_CHALLENGE_2_END = 44; /* its 12 bytes and a NUL */

}  // namespace

namespace client_internal {

unsigned int charset_number_for_server(NorvikHandle *handle) {
  const unsigned int number = handle->charset->number;
  /* The major version as a number: 10 is of a newer line than 8. */
  if (number == UTF8MB4_NUMBER && handle->server_version != nullptr &&
      norvik_get_server_version(handle) < 90000)
    return UTF8_NUMBER;
  return number;
}

void out_of_memory(NorvikHandle *handle) {
  set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
}

}  // namespace client_internal

namespace {

void set_errno_error(NorvikHandle *handle, unsigned int code, int error) {
  set_norvik_extended_error(handle, code, unknown_sqlstate, client_error_text(code), error);
}

void set_host_error(NorvikHandle *handle, unsigned int code, const char *host, int error) {
  set_norvik_extended_error(handle, code, unknown_sqlstate, client_error_text(code), host, error);
}

/* Challenge data copied out of the greeting, which the first write
   overwrites in the connection's buffer. */
struct ChallengeData {
  nv_heap_ptr<char> bytes;
  unsigned int length = 0;
  const char *plugin = nullptr;
};

/* Everything the greeting tells, each field read only where the packet
   holds it.  False (2027) for a greeting that ends before its first
   challenge part. */
bool parse_greeting(NorvikHandle *handle, size_t length, ChallengeData *data,
                    const char **version) {
  const unsigned char *packet = handle->net.read_pos;
  const auto *text = reinterpret_cast<const char *>(packet + 1);
  const size_t version_length = strnlen(text, length - 1);
  if (version_length == length - 1) return malformed(handle);
  const size_t base = 1 + version_length + 1;
  const size_t have = length - base;
  if (have < GREETING_CHALLENGE + SCRAMBLE_LENGTH_323 + 1) return malformed(handle);
  const unsigned char *fields = packet + base;
  *version = text;
  handle->thread_id = uint4korr(fields + GREETING_THREAD_ID);
  handle->server_capabilities = 0;
  if (have >= GREETING_CAPABILITIES + 2)
    handle->server_capabilities = uint2korr(fields + GREETING_CAPABILITIES);
  if (have >= GREETING_CHALLENGE_2) {
    handle->server_language = fields[GREETING_CHARSET];
    handle->server_status = uint2korr(fields + GREETING_STATUS);
  }
  const unsigned char *first = fields + GREETING_CHALLENGE;
  if (have >= GREETING_CHALLENGE_2_END) {
    /* The 20-byte challenge is both parts joined; the data for the
       method runs on to the end of the packet (21 bytes, the NUL
       included, for a greeting of this form). */
    const size_t rest = have - GREETING_CHALLENGE_2;
    data->length = static_cast<unsigned int>(SCRAMBLE_LENGTH_323 + rest);
    data->bytes.reset(static_cast<char *>(nv_malloc(data->length, 0)));
    if (!data->bytes) {
      out_of_memory(handle);
      return false;
    }
    std::memcpy(data->bytes.get(), first, SCRAMBLE_LENGTH_323);
    std::memcpy(data->bytes.get() + SCRAMBLE_LENGTH_323, fields + GREETING_CHALLENGE_2, rest);
    std::memcpy(handle->scramble, data->bytes.get(), SCRAMBLE_LENGTH);
    handle->scramble[SCRAMBLE_LENGTH] = 0;
    data->plugin = NORVIK_NATIVE_PLUGIN;
  } else {
    handle->server_capabilities &= ~CLIENT_SECURE_CONNECTION;
    data->length = SCRAMBLE_LENGTH_323 + 1;
    data->bytes.reset(static_cast<char *>(nv_memdup(first, data->length, 0)));
    if (!data->bytes) {
      out_of_memory(handle);
      return false;
    }
    data->plugin = NORVIK_OLD_PLUGIN;
  }
  return true;
}

/* The UNIX socket at `path`; the transport becomes the handle's. */
bool open_unix_socket(NorvikHandle *handle, const char *path) {
  if (std::strlen(path) > UNIX_SOCKET_PATH_MAX) {
    set_host_error(handle, CR_CONNECTION_ERROR, path, ENAMETOOLONG);
    return false;
  }
  const int sd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (sd < 0) {
    set_errno_error(handle, CR_SOCKET_CREATE_ERROR, errno);
    return false;
  }
  Vio *vio = vio_new(sd, VIO_TYPE_SOCKET, VIO_LOCALHOST | VIO_BUFFERED_READ);
  if (vio == nullptr) {
    ::close(sd);
    out_of_memory(handle);
    return false;
  }
  handle->net.vio = vio;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path, std::strlen(path));
  if (nv_connect(sd, reinterpret_cast<sockaddr *>(&address), sizeof address,
                 handle->options.connect_timeout) != 0) {
    set_host_error(handle, CR_CONNECTION_ERROR, path, errno);
    return false;
  }
  return true;
}

/* TCP to `host`: each address it resolves to is tried in order, each with
   the whole connect limit, until one connects; the transport becomes the
   handle's.  When none does, the last failure is the one reported. */
bool open_tcp(NorvikHandle *handle, const char *host, unsigned int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  char service[16];
  nv_snprintf(service, sizeof service, "%u", port);
  addrinfo *addresses = nullptr;
  const int resolved = getaddrinfo(host, service, &hints, &addresses);
  if (resolved != 0 || addresses == nullptr) {
    set_host_error(handle, CR_UNKNOWN_HOST, host, resolved == EAI_SYSTEM ? errno : resolved);
    return false;
  }
  struct AddressList {
    addrinfo *list;
    ~AddressList() { freeaddrinfo(list); }
  } owner{addresses};
  bool socket_failed = false;
  int error = 0;
  for (const addrinfo *address = addresses; address != nullptr; address = address->ai_next) {
    const int sd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (sd < 0) {
      socket_failed = true;
      error = errno;
      continue;
    }
    if (nv_connect(sd, address->ai_addr, address->ai_addrlen,
                   handle->options.connect_timeout) != 0) {
      socket_failed = false;
      error = errno;
      ::close(sd);
      continue;
    }
    Vio *vio = vio_new(sd, VIO_TYPE_TCPIP, VIO_BUFFERED_READ);
    if (vio == nullptr) {
      ::close(sd);
      out_of_memory(handle);
      return false;
    }
    handle->net.vio = vio;
    return true;
  }
  if (socket_failed)
    set_errno_error(handle, CR_IPSOCK_ERROR, error);
  else
    set_host_error(handle, CR_CONN_HOST_ERROR, host, error);
  return false;
}

/* Host info, host, socket path and server version in one block that the
   host info owns. */
bool keep_host_block(NorvikHandle *handle, const char *host_info, const char *host,
                     const char *unix_socket, const char *version) {
  const size_t sizes[] = {std::strlen(host_info) + 1, std::strlen(host) + 1,
                          unix_socket != nullptr ? std::strlen(unix_socket) + 1 : 0,
                          std::strlen(version) + 1};
  auto *block = static_cast<char *>(nv_malloc(sizes[0] + sizes[1] + sizes[2] + sizes[3], 0));
  if (block == nullptr) return false;
  char *pos = block;
  const auto place = [&pos](const char *text, size_t size) {
    std::memcpy(pos, text, size);
    char *placed = pos;
    pos += size;
    return placed;
  };
  handle->host_info = place(host_info, sizes[0]);
  handle->host = place(host, sizes[1]);
  handle->unix_socket = unix_socket != nullptr ? place(unix_socket, sizes[2]) : nullptr;
  handle->server_version = place(version, sizes[3]);
  return true;
}

}  // namespace

namespace client_internal {

void free_connection_texts(NorvikHandle *handle) {
  nv_no_flags_free(handle->host_info);
  handle->host_info = handle->host = handle->unix_socket = handle->server_version = nullptr;
  nv_no_flags_free(handle->user);
  free_secret(handle->passwd);
  nv_no_flags_free(handle->db);
  nv_no_flags_free(handle->info_buffer);
  handle->user = handle->passwd = handle->db = handle->info_buffer = nullptr;
}

}  // namespace client_internal

namespace {

bool any_tls_option(const NorvikOptions &o, uint64_t flags) {
  return o.ssl_key != nullptr || o.ssl_cert != nullptr || o.ssl_ca != nullptr ||
         o.ssl_capath != nullptr || o.ssl_cipher != nullptr || o.use_ssl != 0 ||
         (flags & CLIENT_SSL_VERIFY_SERVER_CERT) != 0;
}

/* The TLS request, the handshake and, when asked for, the check of the
   server's certificate against the host name. */
bool start_tls(NorvikHandle *handle, const char *host) {
  Net *net = &handle->net;
  /* Nothing may follow the greeting before the handshake: bytes already
     read would otherwise be taken for part of the protected session. */
  if (vio_pending(net->vio) != 0) {
    set_norvik_extended_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate,
                              "%s: the server sent data before the TLS handshake",
                              client_error_text(CR_MALFORMED_PACKET));
    return false;
  }
  const uint64_t flags = handle->client_flag;
  unsigned char request[TLS_REQUEST_SIZE] = {};
  size_t length;
  if ((flags & CLIENT_PROTOCOL_41) != 0) {
    int4store(request, static_cast<uint32_t>(flags));
    int4store(request + 4, static_cast<uint32_t>(std::min<uint64_t>(net->max_packet_size,
                                                                       UINT32_MAX)));
    request[8] = static_cast<unsigned char>(charset_number_for_server(handle));
    length = TLS_REQUEST_SIZE;
  } else {
    int2store(request, static_cast<uint32_t>(flags));
    int3store(request + 2, static_cast<uint32_t>(std::min<uint64_t>(net->max_packet_size,
                                                                       MAX_PACKET_LENGTH)));
    length = 5;
  }
  if (nv_net_write(net, request, length) || net_flush(net)) {
    set_server_lost(handle, "sending connection information to server");
    return false;
  }
  const NorvikOptions &o = handle->options;
  free_vio_ssl_fd(handle->connector_fd);
  handle->connector_fd =
      new_VioSSLConnectorFd(o.ssl_key, o.ssl_cert, o.ssl_ca, o.ssl_capath, o.ssl_cipher);
  if (handle->connector_fd == nullptr ||
      sslconnect(handle->connector_fd, net->vio, static_cast<long>(o.connect_timeout)) != 0 ||
      ((flags & CLIENT_SSL_VERIFY_SERVER_CERT) != 0 &&
       ssl_verify_server_cert(net->vio, host) != 0)) {
    set_norvik_error(handle, CR_SSL_CONNECTION_ERROR, unknown_sqlstate);
    return false;
  }
  return true;
}

/* The steps of one attempt up to a working session; false with the
   handle's error set. */
bool attempt(NorvikHandle *handle, const char *host, const char *user, const char *passwd,
             const char *db, unsigned int port, const char *unix_socket, uint64_t client_flag) {
  NorvikOptions &o = handle->options;
  if (o.cnf_file != nullptr || o.cnf_group != nullptr) {
    char message[NET_ERRMSG_SIZE] = "";
    const int refused = norvik_read_default_options(
        &o, o.cnf_file != nullptr ? o.cnf_file : "nv", o.cnf_group, message, sizeof message);
    nv_no_flags_free(o.cnf_file);
    nv_no_flags_free(o.cnf_group);
    o.cnf_file = o.cnf_group = nullptr;
    if (refused != 0) {
      set_norvik_extended_error(handle, static_cast<unsigned int>(refused), unknown_sqlstate,
                                "%s", message);
      return false;
    }
  }

  if (host == nullptr || *host == 0) host = o.host;
  if (user == nullptr || *user == 0) user = o.user != nullptr ? o.user : "";
  if (passwd == nullptr) {
    passwd = o.password != nullptr ? o.password : std::getenv("NORVIK_PWD");
    if (passwd == nullptr) passwd = "";
  }
  if (db == nullptr || *db == 0) db = o.db;
  if (db != nullptr && *db == 0) db = nullptr;
  if (port == 0) port = o.port;
  if (unix_socket == nullptr || *unix_socket == 0) unix_socket = o.unix_socket;
  handle->server_status = SERVER_STATUS_AUTOCOMMIT;
  client_flag |= CLIENT_PLUGIN_AUTH;

  const char *socket_path = unix_socket != nullptr ? unix_socket : norvik_unix_port;
  const bool local = host == nullptr || std::strcmp(host, "localhost") == 0;
  char host_info[NET_ERRMSG_SIZE];
  if ((o.protocol == NORVIK_PROTOCOL_DEFAULT || o.protocol == NORVIK_PROTOCOL_SOCKET) &&
      socket_path != nullptr && local) {
    if (!open_unix_socket(handle, socket_path)) return false;
    host = "localhost";
    unix_socket = socket_path;
    strmake(host_info, client_error_text(CR_LOCALHOST_CONNECTION), sizeof host_info - 1);
  } else if (o.protocol == NORVIK_PROTOCOL_DEFAULT || o.protocol == NORVIK_PROTOCOL_TCP) {
    if (port == 0) port = norvik_port;
    if (host == nullptr) host = "localhost";
    unix_socket = nullptr;
    nv_snprintf(host_info, sizeof host_info, client_error_text(CR_TCP_CONNECTION), host);
    if (!open_tcp(handle, host, port)) return false;
  } else {
    set_norvik_error(handle, CR_WRONG_PROTOCOL, unknown_sqlstate);
    return false;
  }

  Net *net = &handle->net;
  Vio *vio = net->vio;
  if (nv_net_init(net, vio)) {
    out_of_memory(handle);
    return false;
  }
  vio->viokeepalive(vio, o.keepalive != 0, static_cast<int>(o.keepalive_idle),
                    static_cast<int>(o.keepalive_interval), static_cast<int>(o.keepalive_count));
  if (o.read_timeout != 0) nv_net_set_read_timeout(net, o.read_timeout);
  if (o.write_timeout != 0) nv_net_set_write_timeout(net, o.write_timeout);
  if (o.max_allowed_packet != 0) net->max_packet_size = o.max_allowed_packet;
  handle->protocol_version = PROTOCOL_VERSION;

  if (o.connect_timeout != 0 && vio_poll_read(vio, o.connect_timeout)) {
    set_server_lost(handle, "waiting for initial communication packet");
    return false;
  }
  const size_t length = cli_safe_read(handle);
  if (length == packet_error) {
    if (net->last_errno == CR_SERVER_LOST)
      set_server_lost(handle, "reading initial communication packet");
    return false;
  }
  if (net->read_pos[0] != PROTOCOL_VERSION) {
    set_norvik_extended_error(handle, CR_VERSION_ERROR, unknown_sqlstate,
                              client_error_text(CR_VERSION_ERROR), net->read_pos[0],
                              PROTOCOL_VERSION);
    return false;
  }
  ChallengeData challenge;
  const char *version = nullptr;
  if (!parse_greeting(handle, length, &challenge, &version)) return false;
  if (o.secure_auth && *passwd != 0 &&
      (handle->server_capabilities & CLIENT_SECURE_CONNECTION) == 0) {
    set_norvik_error(handle, CR_SECURE_AUTH, unknown_sqlstate);
    return false;
  }
  if (norvik_init_character_set(handle)) return false;
  if (!keep_host_block(handle, host_info, host, unix_socket, version) ||
      (handle->user = nv_strdup(user, 0)) == nullptr ||
      (handle->passwd = nv_strdup(passwd, 0)) == nullptr) {
    out_of_memory(handle);
    return false;
  }
  handle->port = port;

  uint64_t flags = o.client_flag | client_flag | CLIENT_DEFAULT_FLAGS;
  const uint64_t server = handle->server_capabilities;
  if (any_tls_option(o, flags)) {
    o.use_ssl = 1;
    flags |= CLIENT_SSL;
  }
  if (db != nullptr) flags |= CLIENT_CONNECT_WITH_DB;
  /* A connection asked to be private does not go on in the clear. */
  if ((flags & CLIENT_SSL) != 0 && (server & CLIENT_SSL) == 0) {
    set_norvik_extended_error(handle, CR_SSL_CONNECTION_ERROR, unknown_sqlstate,
                              "%s: the server does not offer TLS",
                              client_error_text(CR_SSL_CONNECTION_ERROR));
    return false;
  }
  flags &= ~(CLIENT_NEGOTIATED_FLAGS & ~server);
  handle->client_flag = flags;

  if ((flags & CLIENT_SSL) != 0 && !start_tls(handle, handle->host)) return false;
  if (run_plugin_auth(handle, challenge.bytes.get(), challenge.length, challenge.plugin, db))
    return false;

  if ((flags & CLIENT_COMPRESS) != 0) net->compress = 1;
  if (db != nullptr) {
    if ((server & CLIENT_CONNECT_WITH_DB) == 0 && !connect_select_db(handle, db)) {
      if (net->last_errno == CR_SERVER_LOST) set_server_lost(handle, "Setting intital database");
      return false;
    }
    if ((handle->db = nv_strdup(db, 0)) == nullptr) {
      out_of_memory(handle);
      return false;
    }
  }

  if (o.init_commands != nullptr) {
    auto **commands = reinterpret_cast<char **>(o.init_commands->buffer);
    for (uint32_t i = 0; i < o.init_commands->count; i++)
      if (norvik_run_init_command(handle, commands[i]) != 0) return false;
  }
  return true;
}

}  // namespace

int norvik_run_init_command(NorvikHandle *handle, const char *text) {
  const uint8_t reconnect = handle->reconnect;
  handle->reconnect = 0;
  const bool done = connect_query(handle, text);
  handle->reconnect = reconnect;
  return done ? 0 : 1;
}

namespace client_internal {

NorvikHandle *connect_once(NorvikHandle *handle, const char *host, const char *user,
                           const char *passwd, const char *db, unsigned int port,
                           const char *unix_socket, uint64_t client_flag, bool keep_options) {
  if (handle->net.vio != nullptr) {
    set_norvik_error(handle, CR_ALREADY_CONNECTED, unknown_sqlstate);
    return nullptr;
  }
  handle->methods = &client_methods;
  handle->client_flag = 0;
  keep_options |= ((client_flag | handle->options.client_flag) & CLIENT_REMEMBER_OPTIONS) != 0;
  if (attempt(handle, host, user, passwd, db, port, unix_socket, client_flag)) return handle;
  end_server(handle);
  free_connection_texts(handle);
  free_vio_ssl_fd(handle->connector_fd);
  handle->connector_fd = nullptr;
  if (!keep_options) norvik_close_free_options(handle);
  return nullptr;
}

}  // namespace client_internal

namespace {

/* The entries of a host list: at most 46 characters each, an empty one
   meaning the default host. */
class HostList {
 public:

  /* False with the handle's error set (2009, 2008). */
  bool split(NorvikHandle *handle, const char *text) {
    const char separator = std::strchr(text, ';') != nullptr ? ';' : ',';
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') length--;
    count_ = static_cast<unsigned int>(std::count(text, text + length, separator));
    if (length > 0 && text[length - 1] != separator) count_++;
    hosts_.reset(static_cast<Entry *>(nv_malloc(sizeof(Entry) * std::max(count_, 1u), 0)));
    if (!hosts_) {
      out_of_memory(handle);
      return false;
    }
    const char *start = text;
    const char *end = text + length;
    for (unsigned int i = 0; i < count_; i++) {
      const char *stop = std::find(start, end, separator);
      const auto entry = static_cast<size_t>(stop - start);
      if (entry >= NORVIK_HOST_ENTRY_SIZE) {
        set_norvik_error(handle, CR_WRONG_HOST_INFO, unknown_sqlstate);
        return false;
      }
      std::memcpy(hosts_[i], start, entry);
      hosts_[i][entry] = 0;
      start = stop + 1;
    }
    return true;
  }

  unsigned int count() const { return count_; }
  char (*entries())[NORVIK_HOST_ENTRY_SIZE] { return hosts_.get(); }

 private:
  using Entry = char[NORVIK_HOST_ENTRY_SIZE];
  nv_heap_ptr<Entry[]> hosts_;
  unsigned int count_ = 0;
};

/* Spreads nearby inputs (clock readings a few nanoseconds apart) over the
   whole range, so that the generator's first values differ as much. */
uint64_t mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

/* A generator of its own picks the order of the hosts: the C library's
   one belongs to the application. */
void seed_host_order(nv_rnd_state *order, const void *handle) {
  static std::atomic<uint64_t> connects{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t seed = mix(static_cast<uint64_t>(now.tv_sec) << 30 ^
                            static_cast<uint64_t>(now.tv_nsec)) ^
                        mix(reinterpret_cast<uintptr_t>(handle) ^
                            connects.fetch_add(1, std::memory_order_relaxed) << 48);
  nv_rnd_init(order, seed, mix(seed));
}

}  // namespace

NorvikHandle *nv_real_connect(NorvikHandle *handle, const char *host, const char *user,
                              const char *passwd, const char *db, unsigned int port,
                              const char *unix_socket, uint64_t client_flag) {
  return connect_once(handle, host, user, passwd, db, port, unix_socket, client_flag, false);
}

int nv_server_is_ok(unsigned int error_number) {
  return error_number == 1044 || error_number == 1045 || error_number == 1049;
}

void recede_ip(char (*hosts)[NORVIK_HOST_ENTRY_SIZE], unsigned int last, unsigned int index) {
  if (index >= last) return;
  char picked[NORVIK_HOST_ENTRY_SIZE];
  std::memcpy(picked, hosts[index], sizeof picked);
  std::memmove(hosts[index], hosts[index + 1], sizeof picked * (last - index));
  std::memcpy(hosts[last], picked, sizeof picked);
}

NorvikHandle *norvik_real_connect(NorvikHandle *handle, const char *host, const char *user,
                                  const char *passwd, const char *db, unsigned int port,
                                  const char *unix_socket, uint64_t client_flag) {
  client_flag |= CLIENT_MULTI_HOST;
  if (host == nullptr || (std::strchr(host, ';') == nullptr && std::strchr(host, ',') == nullptr))
    return nv_real_connect(handle, host, user, passwd, db, port, unix_socket, client_flag);

  const bool remember = ((client_flag | handle->options.client_flag) &
                         CLIENT_REMEMBER_OPTIONS) != 0;
  /* Each attempt starts from its own copy of the options as they are
     now, whatever the one before it read, set or freed. */
  NorvikOptions saved = handle->options;
  handle->options = NorvikOptions{};
  const auto give_back = [&](NorvikHandle *result) {
    if (result == nullptr) norvik_close_free_options(handle);
    if (result == nullptr && remember)
      handle->options = saved;
    else
      free_options(&saved);
    return result;
  };

  HostList list;
  if (!list.split(handle, host)) return give_back(nullptr);
  auto *hosts = list.entries();
  nv_rnd_state order;
  seed_host_order(&order, handle);
  for (unsigned int left = list.count(); left > 0; left--) {
    const auto pick = std::min(static_cast<unsigned int>(nv_rnd(&order) * left), left - 1);
    norvik_close_free_options(handle);
    if (!copy_options(&handle->options, &saved)) {
      out_of_memory(handle);
      return give_back(nullptr);
    }
    if (connect_once(handle, hosts[pick], user, passwd, db, port, unix_socket, client_flag, true))
      return give_back(handle);
    char text[NET_ERRMSG_SIZE];
    nv_snprintf(text, sizeof text, "%s(errno:%u,message:%s) ", hosts[pick],
                handle->net.last_errno, handle->net.last_error);
    strmake(handle->net.last_error, text, NET_ERRMSG_SIZE - 1);
    if (nv_server_is_ok(handle->net.last_errno)) break;
    recede_ip(hosts, left - 1, pick);
  }
  return give_back(nullptr);
}

/* ------------------------------------------------------------------------
   Small pieces of the login
   ------------------------------------------------------------------------ */

void set_server_lost(NorvikHandle *handle, const char *step) {
  const int error = errno;
  set_norvik_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                            client_error_text(CR_SERVER_LOST_EXTENDED), step, error);
}

void read_user_name(char *name, size_t size) {
  passwd entry;
  passwd *found = nullptr;
  char buffer[1024];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != 0) {
    strmake(name, found->pw_name, size - 1);
    return;
  }
  for (const char *variable : {"USER", "LOGNAME", "LOGIN"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && *value != 0) {
      strmake(name, value, size - 1);
      return;
    }
  }
  strmake(name, "UNKNOWN_USER", size - 1);
}
