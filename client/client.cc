/*
  client.cc - the client handle: making and clearing it, its options (set
  one by one or read from option files) and freeing them, reading a server
  reply with its error packet, the error setters, and ending a
  connection's transport.

  Library start-up is in libnorvik.cc, the plugin registry in
  client_plugin.cc.
*/
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

thread_local unsigned int norvik_server_last_errno = 0;
thread_local char norvik_server_last_error[NET_ERRMSG_SIZE] = "";

namespace {

constexpr unsigned char ERROR_PACKET = 255;

void copy_sqlstate(Net *net, const char *sqlstate) {
  strmake(net->sqlstate, sqlstate != nullptr ? sqlstate : unknown_sqlstate, SQLSTATE_LENGTH);
}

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
  net->last_errno = code;
  copy_sqlstate(net, sqlstate);
  const size_t message = std::min(static_cast<size_t>(end - pos), NET_ERRMSG_SIZE - 1);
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
  if (handle->net.vio != nullptr) {
    handle->net.vio->viodelete(handle->net.vio);
    handle->net.vio = nullptr;
  }
  net_end(&handle->net);
  free_old_query(handle);
  errno = saved_errno;
}

/* ------------------------------------------------------------------------
   The handle and its options
   ------------------------------------------------------------------------ */

namespace {

/* The longest option file name the option-file search reads (it skips
   longer ones, and reading nothing must not pass for reading the file),
   and the longest character-set directory that fits the directory buffer
   with its final "/". */
constexpr size_t OPTION_FILE_NAME_MAX = NV_PATH_SIZE - 4;
constexpr size_t CHARSET_DIR_MAX = NV_CHARSETS_DIR_SIZE - 2;
/* The smallest packet limit an option file may ask for (0 means the
   process-wide one). */
constexpr int64_t MIN_OPTION_PACKET_LIMIT = static_cast<int64_t>(NORVIK_MIN_PACKET_SIZE);

constexpr uint32_t DEFAULT_KEEPALIVE = 5;

/* Replaces *slot by a copy of text (null clears it); the old text is
   freed, wiped first when it is a secret.  False when the copy could not
   be made: the slot is then null. */
bool set_text(char **slot, const char *text, bool secret = false) {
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

void free_init_commands(NorvikOptions *options) {
  dynamic_array *array = options->init_commands;
  if (array == nullptr) return;
  auto **commands = reinterpret_cast<char **>(array->buffer);
  for (uint32_t i = 0; i < array->count; i++) nv_no_flags_free(commands[i]);
  delete_dynamic(array);
  nv_no_flags_free(array);
  options->init_commands = nullptr;
}

void set_flag(uint64_t *flags, uint64_t bit, bool on) {
  if (on)
    *flags |= bit;
  else
    *flags &= ~bit;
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
  std::memcpy(handle->net.sqlstate, not_error_sqlstate, SQLSTATE_LENGTH + 1);
  handle->options.keepalive_idle = DEFAULT_KEEPALIVE;
  handle->options.keepalive_interval = DEFAULT_KEEPALIVE;
  handle->options.keepalive_count = DEFAULT_KEEPALIVE;
  handle->options.methods_to_use = NORVIK_OPT_GUESS_CONNECTION;
  handle->options.report_data_truncation = 1;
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

void norvik_close_free_options(NorvikHandle *handle) {
  NorvikOptions *o = &handle->options;
  char **texts[] = {&o->user,         &o->host,      &o->unix_socket, &o->db,
                    &o->cnf_file,     &o->cnf_group, &o->charset_dir, &o->charset_name,
                    &o->client_ip,    &o->ssl_key,   &o->ssl_cert,    &o->ssl_ca,
                    &o->ssl_capath,   &o->ssl_cipher};
  for (char **text : texts) nv_no_flags_free(*text);
  free_secret(o->password);
  free_init_commands(o);
  if (handle->connector_fd != nullptr) {
    free_vio_ssl_fd(handle->connector_fd);
    handle->connector_fd = nullptr;
  }
  o->use_ssl = 0;
  std::memset(o, 0, sizeof *o);
}

/* ------------------------------------------------------------------------
   Option files
   ------------------------------------------------------------------------ */

namespace {

/* The option names an option file may use, in the order of their codes
   below; a unique prefix of a name is accepted. */
const char *option_names[] = {
    "port", "socket", "compress", "password", "pipe", "timeout", "user", "init-command", "host",
    "database", "debug", "return-found-rows", "ssl-key", "ssl-cert", "ssl-ca", "ssl-capath",
    "character-sets-dir", "default-character-set", "interactive-timeout", "connect-timeout",
    "local-infile", "disable-local-infile", "ssl-cipher", "max-allowed-packet", "protocol",
    "shared-memory-base-name", "multi-results", "multi-statements", "multi-queries",
    "secure-auth", "report-data-truncation", nullptr};
const typelib option_typelib = {std::size(option_names) - 1, "options", option_names, nullptr};

enum class FileOption {
  port = 1, socket, compress, password, pipe, timeout, user, init_command, host, database,
  debug, return_found_rows, ssl_key, ssl_cert, ssl_ca, ssl_capath, charset_dir, charset_name,
  interactive_timeout, connect_timeout, local_infile, disable_local_infile, ssl_cipher,
  max_allowed_packet, protocol, shared_memory_base_name, multi_results, multi_statements,
  multi_queries, secure_auth, report_data_truncation
};
static_assert(static_cast<size_t>(FileOption::report_data_truncation) ==
              std::size(option_names) - 1);

const char *protocol_names[] = {"TCP", "SOCKET", "PIPE", "MEMORY", nullptr};
const typelib protocol_typelib = {std::size(protocol_names) - 1, "protocols", protocol_names,
                                  nullptr};

/* The longest option name, with room to spare: a longer text names
   nothing. */
constexpr size_t OPTION_NAME_SIZE = 64;

/* What applying one option line came to: nothing to report, or a client
   error with its message. */
struct Refusal {
  unsigned int code = 0;
  char message[NET_ERRMSG_SIZE] = "";

  void set(unsigned int error, const char *format, ...) {
    code = error;
    va_list args;
    va_start(args, format);
    nv_vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
};

/* A decimal number, the whole text, within [low, high]. */
bool parse_number(const char *text, int64_t low, int64_t high, int64_t *value) {
  const char *end = text + std::strlen(text);
  int64_t n = 0;
  const auto [stop, error] = std::from_chars(text, end, n);
  if (error != std::errc() || stop != end || stop == text || n < low || n > high) return false;
  *value = n;
  return true;
}

class OptionLine {
 public:
  OptionLine(NorvikOptions *options, Refusal *refusal) : o_(options), refusal_(refusal) {}

  /* One "--name[=value]" string without its "--".  The value of a
     password is wiped in place once it is copied. */
  void apply(char *line) {
    char *equal = std::strchr(line, '=');
    const size_t name_length = equal != nullptr ? static_cast<size_t>(equal - line)
                                                : std::strlen(line);
    if (name_length == 0 || name_length >= OPTION_NAME_SIZE) return;
    char name[OPTION_NAME_SIZE];
    std::memcpy(name, line, name_length);
    name[name_length] = 0;
    std::replace(name, name + name_length, '_', '-');
    const int found = find_type(name, &option_typelib, FIND_TYPE_NO_OVERWRITE);
    if (found <= 0) return; /* unknown or ambiguous */
    option_ = static_cast<FileOption>(found);
    value_ = equal != nullptr ? equal + 1 : nullptr;
    take();
    if (option_ == FileOption::password && value_ != nullptr)
      explicit_bzero(value_, std::strlen(value_));
  }

 private:
  const char *name() const { return option_names[static_cast<int>(option_) - 1]; }

  void refuse_value() {
    refusal_->set(CR_UNKNOWN_ERROR, "Invalid value '%-.100s' for option '%s' in option file",
                  value_, name());
  }

  void text(char **slot, bool secret = false) {
    if (value_ == nullptr) return;
    if (!set_text(slot, value_, secret)) out_of_memory();
  }

  void path(char **slot, size_t longest) {
    if (value_ != nullptr && std::strlen(value_) > longest) {
      refusal_->set(CR_UNKNOWN_ERROR, "The path of option '%s' in option file is too long",
                    name());
      return;
    }
    text(slot);
  }

  void out_of_memory() {
    refusal_->set(CR_OUT_OF_MEMORY, "%s", client_error_text(CR_OUT_OF_MEMORY));
  }

  /* A number option: false when there is no value or it was refused. */
  bool number(int64_t low, int64_t high, int64_t *n) {
    if (value_ == nullptr) return false;
    if (parse_number(value_, low, high, n)) return true;
    refuse_value();
    return false;
  }

  void seconds(uint32_t *slot) {
    int64_t n;
    if (number(0, UINT32_MAX, &n)) *slot = static_cast<uint32_t>(n);
  }

  void take() {
    int64_t n;
    switch (option_) {
      case FileOption::port:
        if (number(0, 65535, &n)) o_->port = static_cast<uint32_t>(n);
        break;
      case FileOption::socket: text(&o_->unix_socket); break;
      case FileOption::compress:
        o_->compress = 1;
        o_->client_flag |= CLIENT_COMPRESS;
        break;
      case FileOption::password: text(&o_->password, true); break;
      case FileOption::pipe:
        o_->protocol = NORVIK_PROTOCOL_PIPE;
        seconds(&o_->connect_timeout);
        break;
      case FileOption::timeout:
      case FileOption::connect_timeout: seconds(&o_->connect_timeout); break;
      case FileOption::user: text(&o_->user); break;
      case FileOption::init_command:
        if (value_ != nullptr && !add_init_command(o_, value_)) out_of_memory();
        break;
      case FileOption::host: text(&o_->host); break;
      case FileOption::database: text(&o_->db); break;
      case FileOption::debug:
      case FileOption::shared_memory_base_name: break;
      case FileOption::return_found_rows: o_->client_flag |= CLIENT_FOUND_ROWS; break;
      case FileOption::ssl_key: text(&o_->ssl_key); break;
      case FileOption::ssl_cert: text(&o_->ssl_cert); break;
      case FileOption::ssl_ca: text(&o_->ssl_ca); break;
      case FileOption::ssl_capath: text(&o_->ssl_capath); break;
      case FileOption::ssl_cipher: text(&o_->ssl_cipher); break;
      case FileOption::charset_dir: path(&o_->charset_dir, CHARSET_DIR_MAX); break;
      case FileOption::charset_name: text(&o_->charset_name); break;
      case FileOption::interactive_timeout: o_->client_flag |= CLIENT_INTERACTIVE; break;
      case FileOption::local_infile:
        if (value_ == nullptr)
          o_->client_flag |= CLIENT_LOCAL_FILES;
        else if (number(0, INT64_MAX, &n))
          set_flag(&o_->client_flag, CLIENT_LOCAL_FILES, n != 0);
        break;
      case FileOption::disable_local_infile: o_->client_flag &= ~CLIENT_LOCAL_FILES; break;
      case FileOption::max_allowed_packet:
        /* 0 asks for the process-wide limit; anything else must be a
           real limit, never a negative number read as "no limit". */
        if (number(0, INT32_MAX, &n)) {
          if (n != 0 && n < MIN_OPTION_PACKET_LIMIT)
            refuse_value();
          else
            o_->max_allowed_packet = static_cast<uint64_t>(n);
        }
        break;
      case FileOption::protocol: protocol(); break;
      case FileOption::multi_results: o_->client_flag |= CLIENT_MULTI_RESULTS; break;
      case FileOption::multi_statements:
      case FileOption::multi_queries:
        o_->client_flag |= CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;
        break;
      case FileOption::secure_auth: o_->secure_auth = 1; break;
      case FileOption::report_data_truncation:
        if (value_ == nullptr)
          o_->report_data_truncation = 1;
        else if (number(INT64_MIN, INT64_MAX, &n))
          o_->report_data_truncation = n != 0;
        break;
    }
  }

  /* An unknown protocol leaves one that no transport takes, so the
     connect fails instead of quietly choosing one. */
  void protocol() {
    const char *value = value_ != nullptr ? value_ : "";
    const int found = find_type(const_cast<char *>(value), &protocol_typelib,
                                FIND_TYPE_NO_OVERWRITE);
    if (found > 0) {
      o_->protocol = static_cast<uint32_t>(found);
      return;
    }
    o_->protocol = NORVIK_PROTOCOL_INVALID;
    refusal_->set(CR_WRONG_PROTOCOL, "Unknown option to protocol: %-.100s", value);
  }

  NorvikOptions *o_;
  Refusal *refusal_;
  FileOption option_ = FileOption::port;
  char *value_ = nullptr;
};

}  // namespace

int norvik_read_default_options(NorvikOptions *options, const char *file, const char *group,
                                char *message, size_t message_size) {
  char program[] = "norvik";
  char *arguments[] = {program, nullptr};
  int argc = 1;
  char **argv = arguments;
  const char *groups[] = {"client", group, nullptr};
  nv_load_defaults(file != nullptr ? file : "nv", groups, &argc, &argv, nullptr);

  Refusal first;
  for (int i = 1; i < argc; i++) {
    char *arg = argv[i];
    if (arg == args_separator || std::strncmp(arg, "--", 2) != 0) continue;
    Refusal refusal;
    OptionLine(options, &refusal).apply(arg + 2);
    if (refusal.code != 0 && first.code == 0) first = refusal;
  }
  free_defaults(argv);
  if (first.code != 0 && message != nullptr && message_size > 0)
    strmake(message, first.message, message_size - 1);
  return static_cast<int>(first.code);
}
