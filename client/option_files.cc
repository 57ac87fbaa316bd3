/*
  option_files.cc - connection settings read from option files: the
  option names a file may use (a unique prefix of a name is accepted),
  each "--name[=value]" line of the groups read applied to an options
  record, and the first refusal reported with its client error.

  The files are found and read by the runtime's option-file reader; the
  options record, its setters and the connect that reads the files a
  handle names are in client.cc.
*/
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "client/client.h"

using namespace client_internal;

namespace {

/* The smallest packet limit an option file may ask for (0 means the
   process-wide one). */
constexpr int64_t MIN_OPTION_PACKET_LIMIT = static_cast<int64_t>(NORVIK_MIN_PACKET_SIZE);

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
