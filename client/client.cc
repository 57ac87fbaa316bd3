/*
  client.cc - the client handle: making and clearing it, its options (set
  one by one or read from option files) and freeing them, reading a server
  reply with its error packet, the error setters, and ending a
  connection's transport; the command layer with its readers of OK,
  EOF and result-set replies, and the LOCAL INFILE exchange; connecting
  (transport, greeting, TLS, login, database, init statements) with the
  multi-host loop, the connection's character set, reconnecting in place,
  closing and changing the user.

  Library start-up is in libnorvik.cc, the plugin registry and the login
  exchange in client_plugin.cc, the password answers in password.cc, the
  memory of stored rows in row_blocks.cc.
*/
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
   The command layer and the text result protocol: sending a command,
   reading OK, EOF and result-set replies, column descriptions and stored
   rows, flushing an unread result, the LOCAL INFILE exchange and the
   operation table.  The result calls built on these are in libnorvik.cc.

   Every length read from a reply is held against the end of its packet
   before anything is copied, so a malformed reply is an error and never a
   read past the packet.
   ------------------------------------------------------------------------ */

namespace {

constexpr unsigned char OK_PACKET = 0;
constexpr unsigned char LOCAL_INFILE_REQUEST = 251;
constexpr uint64_t UNKNOWN_ROWS = ~uint64_t{0};

/* Column descriptions and rows of one result: block size and the smallest
   remainder a block keeps in service. */
constexpr size_t ROWS_BLOCK_SIZE = 8192;
constexpr uint64_t ROWS_MIN_REMAINDER = 24;
constexpr size_t FIELDS_BLOCK_SIZE = 8192;

/* Values of a description row: 7 (8 with the default value) with the 4.1
   protocol, 5 (6) before it. */
constexpr unsigned int FIELD_VALUES_41 = 7;
constexpr unsigned int FIELD_VALUES_OLD = 5;
/* The fixed part of a 4.1 description: character set (2), display length
   (4), type (1), flags (2), decimals (1). */
constexpr size_t FIELD_FIXED_41 = 10;

/* The largest file name a LOCAL INFILE request may carry. */
constexpr size_t INFILE_NAME_SIZE = 4096;

bool protocol_41(const NorvikHandle *handle) {
  return (handle->server_capabilities & CLIENT_PROTOCOL_41) != 0;
}

void free_infile_names(NorvikHandle *handle) {
  nv_no_flags_free(handle->local_infile_names);
  handle->local_infile_names = nullptr;
}

/* The counters and status of an OK packet from `pos` (just after its first
   byte); missing trailing fields keep their values.  False when the packet
   ends before its status. */
bool read_ok_packet(NorvikHandle *handle, const unsigned char *pos, const unsigned char *end,
                    bool counters) {
  uint64_t affected, insert_id;
  if (!net_field_length_safe(&pos, end, &affected) ||
      !net_field_length_safe(&pos, end, &insert_id))
    return false;
  if (counters) {
    handle->affected_rows = affected;
    handle->insert_id = insert_id;
  }
  if (protocol_41(handle)) {
    if (end - pos < 4) return false;
    handle->server_status = uint2korr(pos);
    handle->warning_count = uint2korr(pos + 2);
    pos += 4;
  } else if ((handle->server_capabilities & CLIENT_TRANSACTIONS) != 0) {
    if (end - pos < 2) return false;
    handle->server_status = uint2korr(pos);
    handle->warning_count = 0;
    pos += 2;
  }
  if (!counters || pos >= end) return true;
  uint64_t length;
  if (!net_field_length_safe(&pos, end, &length) || length == NULL_LENGTH) return true;
  length = std::min<uint64_t>(length, static_cast<uint64_t>(end - pos));
  /* The info text is read in place; the packet buffer has room for its
     terminator. */
  auto *info = const_cast<unsigned char *>(pos);
  info[length] = 0;
  handle->info = reinterpret_cast<char *>(info);
  return true;
}

/* One value of a row: its length read at *pos and held against `end`.
   False for a row that ends before the value or a length that passes the
   end of the packet. */
inline bool next_value(const unsigned char **pos, const unsigned char *end, uint64_t *length) {
  const unsigned char *p = *pos;
  if (p >= end) return false;
  if (*p < 251) {
    *length = *p;
    *pos = p + 1;
  } else if (!net_field_length_safe(pos, end, length)) {
    return false;
  }
  return *length == NULL_LENGTH || *length <= static_cast<uint64_t>(end - *pos);
}

/* Reads packets until the EOF packet that ends a list of rows; false when
   the connection failed first. */
bool skip_rows(NorvikHandle *handle) {
  for (;;) {
    const size_t len = cli_safe_read(handle);
    if (len == packet_error) return false;
    if (is_eof_packet(handle->net.read_pos, len, EOF_LIMIT_USE)) {
      if (protocol_41(handle)) read_eof_status(handle, handle->net.read_pos, len);
      return true;
    }
  }
}

/* The stored form of one row: the record, its column pointers and the
   values, each followed by a NUL, in one piece of the row list's root. */
NorvikRowData *store_row(NorvikHandle *handle, NorvikRowList *list, NorvikField *fields,
                         unsigned int field_count, size_t len) {
  const unsigned char *pos = handle->net.read_pos;
  const unsigned char *end = pos + len;
  const size_t pointers = (static_cast<size_t>(field_count) + 1) * sizeof(char *);
  auto *row = static_cast<NorvikRowData *>(alloc_root(&list->alloc, sizeof(NorvikRowData) +
                                                                       pointers + len));
  if (row == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  row->next = nullptr;
  row->length = 0;
  row->data = reinterpret_cast<char **>(row + 1);
  /* Each value gives up at least its length byte, which becomes its NUL,
     so the values fit in the packet's length. */
  char *to = reinterpret_cast<char *>(row->data) + pointers;
  for (unsigned int i = 0; i < field_count; i++) {
    uint64_t length;
    if (!next_value(&pos, end, &length)) {
      set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return nullptr;
    }
    if (length == NULL_LENGTH) {
      row->data[i] = nullptr;
      continue;
    }
    row->data[i] = to;
    std::memcpy(to, pos, length);
    to[length] = 0;
    to += length + 1;
    pos += length;
    if (fields != nullptr && length > fields[i].max_length) fields[i].max_length = length;
  }
  /* A data row ends with its last value, as a row read row by row must:
     bytes after it mean the row is not the one the server meant. */
  if (fields != nullptr && pos != end) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return nullptr;
  }
  row->data[field_count] = to;
  return row;
}

/* Copies a description text into the root; NULL is the empty text. */
bool field_text(mem_root *alloc, const char *value, uint64_t length, char **text,
                uint32_t *text_length) {
  if (value == nullptr) length = 0;
  *text = strmake_root(alloc, value != nullptr ? value : "", length);
  if (text_length != nullptr) *text_length = static_cast<uint32_t>(length);
  return *text != nullptr;
}

/* Fills one description from its row; false for a row too short for its
   fixed part (the error is set by the caller) or out of memory. */
enum class FieldResult { ok, malformed, no_memory };

FieldResult unpack_field(const NorvikHandle *handle, NorvikField *field, NorvikRow row,
                         const uint64_t *lengths, mem_root *alloc, bool default_value) {
  bool ok = true;
  unsigned int def_column;
  if (protocol_41(handle)) {
    ok &= field_text(alloc, row[0], lengths[0], &field->catalog, &field->catalog_length);
    ok &= field_text(alloc, row[1], lengths[1], &field->db, &field->db_length);
    ok &= field_text(alloc, row[2], lengths[2], &field->table, &field->table_length);
    ok &= field_text(alloc, row[3], lengths[3], &field->org_table, &field->org_table_length);
    ok &= field_text(alloc, row[4], lengths[4], &field->name, &field->name_length);
    ok &= field_text(alloc, row[5], lengths[5], &field->org_name, &field->org_name_length);
    if (row[6] == nullptr || lengths[6] < FIELD_FIXED_41) return FieldResult::malformed;
    const auto *fixed = reinterpret_cast<const unsigned char *>(row[6]);
    field->charsetnr = uint2korr(fixed);
    field->length = uint4korr(fixed + 2);
    field->type = static_cast<enum_field_types>(fixed[6]);
    field->flags = uint2korr(fixed + 7);
    field->decimals = fixed[9];
    def_column = FIELD_VALUES_41;
  } else {
    ok &= field_text(alloc, row[0], lengths[0], &field->table, &field->table_length);
    ok &= field_text(alloc, row[1], lengths[1], &field->name, &field->name_length);
    const bool long_flag = (handle->server_capabilities & CLIENT_LONG_FLAG) != 0;
    if (row[2] == nullptr || lengths[2] < 3 || row[3] == nullptr || lengths[3] < 1 ||
        row[4] == nullptr || lengths[4] < (long_flag ? 3u : 2u))
      return FieldResult::malformed;
    const auto *flags = reinterpret_cast<const unsigned char *>(row[4]);
    field->length = uint3korr(reinterpret_cast<const unsigned char *>(row[2]));
    field->type = static_cast<enum_field_types>(static_cast<unsigned char>(row[3][0]));
    field->flags = long_flag ? uint2korr(flags) : flags[0];
    field->decimals = long_flag ? flags[2] : flags[1];
    /* Without the 4.1 protocol there is no catalog, database or original
       name. */
    ok &= field_text(alloc, field->table, field->table_length, &field->org_table,
                     &field->org_table_length);
    ok &= field_text(alloc, nullptr, 0, &field->catalog, &field->catalog_length);
    ok &= field_text(alloc, nullptr, 0, &field->db, &field->db_length);
    ok &= field_text(alloc, nullptr, 0, &field->org_name, &field->org_name_length);
    def_column = FIELD_VALUES_OLD;
  }
  const uint32_t type = field->type;
  if ((type <= NORVIK_TYPE_INT24 &&
       (type != NORVIK_TYPE_TIMESTAMP || field->length == 14 || field->length == 8)) ||
      type == NORVIK_TYPE_YEAR)
    field->flags |= NORVIK_FLAG_NUMERIC;
  if (default_value && row[def_column] != nullptr)
    ok &= field_text(alloc, row[def_column], lengths[def_column], &field->def,
                     &field->def_length);
  return ok ? FieldResult::ok : FieldResult::no_memory;
}

/* The rest of a reply to QUERY (or PROCESS_INFO) whose first packet is at
   read_pos: OK, a LOCAL INFILE request, or a result-set header with its
   descriptions.  False on success. */
bool read_reply(NorvikHandle *handle, size_t len);

/* Answers a LOCAL INFILE request that is not served with an empty file,
   so that the server finishes the statement and the connection stays in
   step.  False when the empty packet could not be sent. */
bool send_empty_file(Net *net) {
  static const unsigned char nothing[1] = {0};
  return !nv_net_write(net, nothing, 0) && !net_flush(net);
}

/* A LOCAL INFILE request: the file is sent (or refused), then the
   server's answer to the statement is read. */
bool local_infile_request(NorvikHandle *handle, const unsigned char *name, size_t length) {
  bool failed;
  if ((handle->options.client_flag & CLIENT_LOCAL_FILES) == 0) {
    /* The application did not allow it: the server gets an empty file
       so that it does not take the next command for the file's data. */
    failed = true;
    if (!send_empty_file(&handle->net)) {
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
      return true;
    }
    set_norvik_extended_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate,
                              "The server asked for a local file, but LOCAL INFILE is disabled "
                              "on this connection");
  } else if (length >= INFILE_NAME_SIZE || std::memchr(name, 0, length) != nullptr) {
    failed = true;
    if (!send_empty_file(&handle->net)) {
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
      return true;
    }
    set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                              "The server asked for a file that no statement named");
  } else {
    /* The name lies in the packet buffer, which sending the file reuses. */
    char copy[INFILE_NAME_SIZE];
    std::memcpy(copy, name, length);
    copy[length] = 0;
    failed = handle_local_infile(handle, copy) != 0;
  }
  const size_t len = cli_safe_read(handle);
  if (len == packet_error) return true;
  if (!failed) return read_reply(handle, len);
  /* The statement failed here, but the server's status still counts: a
     batch goes on after it. */
  if (handle->net.read_pos[0] == OK_PACKET)
    read_ok_packet(handle, handle->net.read_pos + 1, handle->net.read_pos + len, false);
  return true;
}

bool read_reply(NorvikHandle *handle, size_t len) {
  const unsigned char *pos = handle->net.read_pos;
  const unsigned char *end = pos + len;
  uint64_t field_count;
  if (!net_field_length_safe(&pos, end, &field_count)) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return true;
  }
  if (field_count == 0) {
    read_ok_packet(handle, pos, end, true);
    return false;
  }
  if (field_count == NULL_LENGTH) return local_infile_request(handle, pos, end - pos);
  if (field_count > UINT32_MAX) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return true;
  }
  if ((handle->server_status & SERVER_STATUS_AUTOCOMMIT) == 0)
    handle->server_status |= SERVER_STATUS_IN_TRANS;
  NorvikRowList *rows = handle->methods->read_rows(
      handle, nullptr, protocol_41(handle) ? FIELD_VALUES_41 : FIELD_VALUES_OLD);
  if (rows == nullptr) return true;
  NorvikField *fields = unpack_fields(handle, rows, &handle->field_alloc,
                                      static_cast<unsigned int>(field_count), false);
  free_rows(rows);
  if (fields == nullptr) return true;
  handle->fields = fields;
  handle->field_count = static_cast<uint32_t>(field_count);
  handle->status = NORVIK_STATUS_GET_RESULT;
  return false;
}

/* LOAD DATA [LOW_PRIORITY | CONCURRENT] LOCAL INFILE 'name' anywhere in a
   statement text: the names, unescaped as the server reads them, are the
   files the server may ask for.  Strings, quoted names and comments are
   skipped whole, so a name inside them counts for nothing; the contents
   of a versioned comment are read as statement text, as the server reads
   them. */
class InfileNames {
 public:
  InfileNames(const char *text, size_t length, bool backslash)
      : pos_(text), end_(text + length), backslash_(backslash) {}

  /* The names, each NUL-terminated, the list ended by one more NUL; null
     when there are none or memory ran out. */
  char *collect() {
    dynamic_string names;
    if (init_dynamic_string(&names, "", 256, 256)) return nullptr;
    bool ok = true;
    int step = 0; /* LOAD, DATA, [LOW_PRIORITY|CONCURRENT], LOCAL, INFILE */
    bool any = false;
    while (ok && skip_space()) {
      const char c = *pos_;
      if (c == '\'' || c == '"') {
        const char *start = pos_;
        if (!skip_quoted(c)) break;
        if (step == 4) {
          const size_t from = names.length;
          ok = unescape(&names, start + 1, pos_ - 1, c);
          /* An empty name names no file, and one with a NUL in it none
             that the list could hold. */
          const size_t length = names.length - from;
          if (ok && (length == 0 || std::memchr(names.text + from, 0, length) != nullptr)) {
            dynstr_trunc(&names, length);
          } else if (ok) {
            ok = !dynstr_append_mem(&names, "", 1);
            any = true;
          }
        }
        step = 0;
      } else if (c == '`') {
        if (!skip_quoted(c)) break;
        step = 0;
      } else if (is_word(c)) {
        const char *start = pos_;
        while (pos_ < end_ && is_word(*pos_)) pos_++;
        step = next_step(step, start, static_cast<size_t>(pos_ - start));
      } else {
        pos_++;
        step = 0;
      }
    }
    if (!ok || !any) {
      dynstr_free(&names);
      return nullptr;
    }
    if (dynstr_append_mem(&names, "", 1)) {
      dynstr_free(&names);
      return nullptr;
    }
    return names.text;
  }

 private:
  static bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || (static_cast<unsigned char>(c) & 0x80) != 0;
  }

  static bool word_is(const char *word, size_t length, const char *keyword) {
    return std::strlen(keyword) == length && strncasecmp(word, keyword, length) == 0;
  }

  static int next_step(int step, const char *word, size_t length) {
    if (word_is(word, length, "LOAD")) return 1;
    if (step == 1 && word_is(word, length, "DATA")) return 2;
    if (step == 2 && (word_is(word, length, "LOW_PRIORITY") ||
                      word_is(word, length, "CONCURRENT")))
      return 2;
    if (step == 2 && word_is(word, length, "LOCAL")) return 3;
    if (step == 3 && word_is(word, length, "INFILE")) return 4;
    return 0;
  }

  /* Skips white space and comments; false at the end of the text. */
  bool skip_space() {
    while (pos_ < end_) {
      const char c = *pos_;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        pos_++;
      } else if (c == '#' || (c == '-' && end_ - pos_ >= 3 && pos_[1] == '-' &&
                              (pos_[2] == ' ' || pos_[2] == '\t' || pos_[2] == '\n'))) {
        while (pos_ < end_ && *pos_ != '\n') pos_++;
      } else if (c == '/' && end_ - pos_ >= 2 && pos_[1] == '*') {
        if (end_ - pos_ >= 3 && pos_[2] == '!') {
          /* Versioned comment: its text counts, its version number and end
             mark do not. */
          pos_ += 3;
          while (pos_ < end_ && *pos_ >= '0' && *pos_ <= '9') pos_++;
          continue;
        }
        const char *close = nullptr;
        for (const char *p = pos_ + 2; p + 1 < end_; p++) {
          if (p[0] == '*' && p[1] == '/') {
            close = p;
            break;
          }
        }
        pos_ = close != nullptr ? close + 2 : end_;
      } else if (c == '*' && end_ - pos_ >= 2 && pos_[1] == '/') {
        pos_ += 2; /* the end of a versioned comment */
      } else {
        return true;
      }
    }
    return false;
  }

  /* Skips a quoted string or name from its opening quote; false when it
     is not closed. */
  bool skip_quoted(char quote) {
    pos_++;
    while (pos_ < end_) {
      const char c = *pos_++;
      if (c == '\\' && backslash_ && quote != '`') {
        if (pos_ < end_) pos_++;
      } else if (c == quote) {
        if (pos_ < end_ && *pos_ == quote) {
          pos_++;
          continue;
        }
        return true;
      }
    }
    return false;
  }

  bool unescape(dynamic_string *out, const char *from, const char *end, char quote) const {
    for (const char *p = from; p < end; p++) {
      char c = *p;
      if (c == '\\' && backslash_ && p + 1 < end) {
        switch (*++p) {
          case '0': c = 0; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'Z': c = '\032'; break;
          case '%':
          case '_':
            /* kept with their backslash, as in a pattern */
            if (dynstr_append_mem(out, "\\", 1)) return false;
            c = *p;
            break;
          default: c = *p; break;
        }
      } else if (c == quote) {
        p++; /* a doubled quote */
      }
      if (dynstr_append_mem(out, &c, 1)) return false;
    }
    return true;
  }

  const char *pos_;
  const char *end_;
  bool backslash_;
};

bool infile_name_allowed(const NorvikHandle *handle, const char *name) {
  const char *names = handle->local_infile_names;
  if (names == nullptr) return false;
  for (; *names != 0; names += std::strlen(names) + 1)
    if (std::strcmp(names, name) == 0) return true;
  return false;
}

/* The default LOCAL INFILE callbacks: a file opened read-only by its name
   (with "~" expanded) and read in chunks. */
struct DefaultInfile {
  int fd;
  int error_number;
  const char *name; /* as the statement gave it */
  char message[NV_ERRMSG_SIZE];
};

int default_infile_init(void **state, const char *file_name, void *) {
  auto *data = static_cast<DefaultInfile *>(nv_malloc(sizeof(DefaultInfile), NV_FLAG_ZEROFILL));
  *state = data;
  if (data == nullptr) return 1;
  data->fd = -1;
  data->name = file_name;
  char path[NV_PATH_SIZE];
  if (std::strlen(file_name) >= NV_PATH_SIZE) {
    /* A name cut to fit would open another file. */
    data->error_number = ENAMETOOLONG;
    nv_snprintf(data->message, sizeof data->message, globerrs[EE_FILENOTFOUND - 1],
                file_name, ENAMETOOLONG);
    return 1;
  }
  unpack_filename(path, file_name);
  data->fd = nv_open(path, O_RDONLY, 0);
  if (data->fd < 0) {
    data->error_number = errno;
    nv_snprintf(data->message, sizeof data->message, globerrs[EE_FILENOTFOUND - 1], path,
                data->error_number);
    return 1;
  }
  return 0;
}

int default_infile_read(void *state, char *buffer, unsigned int size) {
  auto *data = static_cast<DefaultInfile *>(state);
  ssize_t n;
  do {
    n = ::read(data->fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    data->error_number = EE_READ;
    nv_snprintf(data->message, sizeof data->message, globerrs[EE_READ - 1], data->name, errno);
  }
  return static_cast<int>(n);
}

void default_infile_end(void *state) {
  auto *data = static_cast<DefaultInfile *>(state);
  if (data == nullptr) return;
  if (data->fd >= 0) nv_close(data->fd, 0);
  nv_no_flags_free(data);
}

int default_infile_error(void *state, char *message, unsigned int size) {
  auto *data = static_cast<DefaultInfile *>(state);
  if (data == nullptr) {
    strmake(message, client_error_text(CR_OUT_OF_MEMORY), size);
    return static_cast<int>(CR_OUT_OF_MEMORY);
  }
  strmake(message, data->message, size);
  return data->error_number;
}

}  // namespace

bool read_query_reply(NorvikHandle *handle, size_t length) { return read_reply(handle, length); }

void read_eof_status(NorvikHandle *handle, const unsigned char *packet, size_t length) {
  if (length < 5) return;
  handle->warning_count = uint2korr(packet + 1);
  handle->server_status = uint2korr(packet + 3);
}

bool cli_advanced_command(NorvikHandle *handle, enum_server_command command,
                          const unsigned char *header, size_t header_length,
                          const unsigned char *arg, size_t arg_length, bool skip_reply,
                          NorvikStmt *stmt) {
  Net *net = &handle->net;
  const bool stmt_skip = stmt != nullptr && stmt->state != NORVIK_STMT_INIT_DONE;
  if (net->vio == nullptr) {
    if (norvik_reconnect(handle) || stmt_skip) return true;
  }
  if (handle->status != NORVIK_STATUS_READY ||
      (handle->server_status & SERVER_MORE_RESULTS_EXISTS) != 0) {
    set_norvik_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return true;
  }
  net_clear_error(net);
  handle->info = nullptr;
  handle->affected_rows = UNKNOWN_ROWS;
  free_infile_names(handle);
  net_clear(net, command != NORVIK_COM_QUIT);
  if (net_write_command(net, command, header, header_length, arg, arg_length)) {
    if (net->last_errno == ER_NET_PACKET_TOO_LARGE) {
      set_norvik_error(handle, CR_NET_PACKET_TOO_LARGE, unknown_sqlstate);
      return true;
    }
    end_server(handle);
    if (norvik_reconnect(handle) || stmt_skip) return true;
    if (net_write_command(&handle->net, command, header, header_length, arg, arg_length)) {
      set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
      return true;
    }
  }
  if (skip_reply) return false;
  handle->packet_length = cli_safe_read(handle);
  return handle->packet_length == packet_error;
}

int norvik_send_query(NorvikHandle *handle, const char *query, size_t length) {
  if (handle->methods->advanced_command(handle, NORVIK_COM_QUERY, nullptr, 0,
                                        reinterpret_cast<const unsigned char *>(query), length,
                                        true, nullptr))
    return 1;
  /* Only a statement that names its file lets the server ask for one. */
  if ((handle->options.client_flag & CLIENT_LOCAL_FILES) != 0)
    handle->local_infile_names =
        InfileNames(query, length,
                    (handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0)
            .collect();
  return 0;
}

bool cli_read_query_result(NorvikHandle *handle) {
  const size_t len = cli_safe_read(handle);
  if (len == packet_error) return true;
  free_old_query(handle);
  return read_reply(handle, len);
}

NorvikRowList *cli_read_rows(NorvikHandle *handle, NorvikField *fields, unsigned int field_count) {
  size_t len = cli_safe_read(handle);
  if (len == packet_error) return nullptr;
  auto *list = static_cast<NorvikRowList *>(nv_malloc(sizeof(NorvikRowList), NV_FLAG_ZEROFILL));
  if (list == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  init_alloc_root(&list->alloc, ROWS_BLOCK_SIZE, 0);
  list->alloc.min_remainder = ROWS_MIN_REMAINDER;
  /* A result's rows (descriptions given) draw on the blocks the
     connection kept from its earlier results. */
  if (fields != nullptr && (list->alloc.block_source = row_block_source(handle)) == nullptr) {
    free_rows(list);
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  list->fields = field_count;
  NorvikRowData **link = &list->data;
  while (!is_eof_packet(handle->net.read_pos, len, EOF_LIMIT_STORE)) {
    NorvikRowData *row = store_row(handle, list, fields, field_count, len);
    if (row == nullptr) {
      free_rows(list);
      return nullptr;
    }
    list->rows++;
    *link = row;
    link = &row->next;
    len = cli_safe_read(handle);
    if (len == packet_error) {
      free_rows(list);
      return nullptr;
    }
  }
  read_eof_status(handle, handle->net.read_pos, len);
  return list;
}

void free_rows(NorvikRowList *rows) {
  if (rows == nullptr) return;
  root_block_source *source = rows->alloc.block_source;
  free_root(&rows->alloc, 0); /* the blocks go back to their source */
  row_blocks_leave(source);
  nv_no_flags_free(rows);
}

NorvikField *unpack_fields(NorvikHandle *handle, NorvikRowList *rows, mem_root *alloc,
                           unsigned int field_count, bool default_value) {
  /* As many descriptions as the header announced, or the reply is not
     one result. */
  if (rows->rows != field_count) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return nullptr;
  }
  auto *fields = static_cast<NorvikField *>(
      alloc_root(alloc, sizeof(NorvikField) * static_cast<size_t>(field_count)));
  if (fields == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  std::memset(fields, 0, sizeof(NorvikField) * static_cast<size_t>(field_count));
  uint64_t lengths[FIELD_VALUES_41 + 1];
  NorvikField *field = fields;
  for (NorvikRowData *row = rows->data; row != nullptr; row = row->next, field++) {
    cli_fetch_lengths(lengths, row->data, rows->fields);
    const FieldResult unpacked =
        unpack_field(handle, field, row->data, lengths, alloc, default_value);
    if (unpacked != FieldResult::ok) {
      /* Nothing refers to what was copied so far. */
      free_root(alloc, 0);
      set_norvik_error(handle,
                       unpacked == FieldResult::malformed ? CR_MALFORMED_PACKET : CR_OUT_OF_MEMORY,
                       unknown_sqlstate);
      return nullptr;
    }
  }
  return fields;
}

void cli_fetch_lengths(uint64_t *to, NorvikRow column, unsigned int field_count) {
  /* A value ends one byte (its terminating NUL) before the next value
     that is not NULL starts, the last before the row's end pointer. */
  const char *next = column[field_count];
  for (unsigned int i = field_count; i-- > 0;) {
    if (column[i] == nullptr) {
      to[i] = 0;
      continue;
    }
    to[i] = static_cast<uint64_t>(next - column[i] - 1);
    next = column[i];
  }
}

void cli_flush_use_result(NorvikHandle *handle, bool flush_all_results) {
  if (!skip_rows(handle) || !flush_all_results) return;
  while ((handle->server_status & SERVER_MORE_RESULTS_EXISTS) != 0) {
    const size_t len = cli_safe_read(handle);
    if (len == packet_error) return;
    const unsigned char *pos = handle->net.read_pos;
    const unsigned char *end = pos + len;
    if (pos[0] == OK_PACKET) {
      read_ok_packet(handle, pos + 1, end, false);
      continue;
    }
    uint64_t field_count;
    if (!net_field_length_safe(&pos, end, &field_count) || field_count == NULL_LENGTH) return;
    /* descriptions, then rows */
    if (!skip_rows(handle) || !skip_rows(handle)) return;
  }
}

NorvikField *cli_list_fields(NorvikHandle *handle) {
  NorvikRowList *rows = handle->methods->read_rows(
      handle, nullptr, protocol_41(handle) ? FIELD_VALUES_41 + 1 : FIELD_VALUES_OLD + 1);
  if (rows == nullptr) return nullptr;
  if (rows->rows > UINT32_MAX) {
    free_rows(rows);
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return nullptr;
  }
  const auto count = static_cast<unsigned int>(rows->rows);
  NorvikField *fields = unpack_fields(handle, rows, &handle->field_alloc, count, true);
  free_rows(rows);
  if (fields == nullptr) return nullptr;
  handle->fields = fields;
  handle->field_count = count;
  return fields;
}

const char *cli_read_statistics(NorvikHandle *handle) {
  auto *text = reinterpret_cast<char *>(handle->net.read_pos);
  text[handle->packet_length] = 0;
  if (text[0] == 0) {
    set_norvik_error(handle, CR_WRONG_HOST_INFO, unknown_sqlstate);
    return nullptr;
  }
  return text;
}

int handle_local_infile(NorvikHandle *handle, const char *file_name) {
  Net *net = &handle->net;
  NorvikOptions *o = &handle->options;
  if (!infile_name_allowed(handle, file_name)) {
    if (!send_empty_file(net)) {
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
      return 1;
    }
    set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                              "The server asked for file '%-.200s', which the statement did "
                              "not name",
                              file_name);
    return 1;
  }
  if (o->local_infile_init == nullptr || o->local_infile_read == nullptr ||
      o->local_infile_end == nullptr || o->local_infile_error == nullptr)
    norvik_set_local_infile_default(handle);

  const size_t room = net->max_packet > 16 ? static_cast<size_t>(net->max_packet) - 16 : 1;
  const size_t chunk_size = (room + 4095) / 4096 * 4096;
  auto *chunk = static_cast<char *>(nv_malloc(chunk_size, 0));
  if (chunk == nullptr) {
    send_empty_file(net);
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  int result = 1;
  void *state = nullptr;
  const auto callback_error = [&] {
    copy_sqlstate(net, unknown_sqlstate);
    net->last_errno = static_cast<uint32_t>(
        o->local_infile_error(state, net->last_error, NET_ERRMSG_SIZE - 1));
  };
  if (o->local_infile_init(&state, file_name, o->local_infile_userdata)) {
    if (!send_empty_file(net))
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
    else
      callback_error();
  } else {
    int count;
    bool sent = true;
    while ((count = o->local_infile_read(state, chunk, static_cast<unsigned int>(chunk_size))) >
           0) {
      if (nv_net_write(net, reinterpret_cast<unsigned char *>(chunk),
                       static_cast<size_t>(count))) {
        sent = false;
        break;
      }
    }
    if (!sent || !send_empty_file(net))
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
    else if (count < 0)
      callback_error();
    else
      result = 0;
  }
  o->local_infile_end(state);
  nv_no_flags_free(chunk);
  return result;
}

void norvik_set_local_infile_handler(NorvikHandle *handle, norvik_local_infile_init init,
                                     norvik_local_infile_read read,
                                     norvik_local_infile_end end,
                                     norvik_local_infile_error error, void *userdata) {
  NorvikOptions *o = &handle->options;
  o->local_infile_init = init;
  o->local_infile_read = read;
  o->local_infile_end = end;
  o->local_infile_error = error;
  o->local_infile_userdata = userdata;
}

void norvik_set_local_infile_default(NorvikHandle *handle) {
  norvik_set_local_infile_handler(handle, default_infile_init, default_infile_read,
                                  default_infile_end, default_infile_error, nullptr);
}

/* The prepared-statement methods are in prepared.cc; the change-user slot
   is filled by its own layer. */
const ClientMethods client_methods = {
    cli_read_query_result,
    cli_advanced_command,
    cli_read_rows,
    cli_use_result,
    cli_fetch_lengths,
    cli_flush_use_result,
    cli_list_fields,
    cli_read_prepare_result,
    cli_stmt_execute,
    cli_read_binary_rows,
    cli_unbuffered_fetch,
    nullptr, /* free_context: no handle has one */
    cli_read_statistics,
    cli_read_query_result, /* next_result */
    cli_read_change_user_result,
    cli_read_binary_rows, /* read_rows_from_cursor */
    nullptr, /* auth_read_change_user_result */
};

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

/* Makes `to` an options record of its own with the values of `from`
   (texts and init commands copied).  False when memory ran out: `to` is
   then cleared. */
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

}  // namespace

void norvik_close_free_options(NorvikHandle *handle) {
  if (handle->connector_fd != nullptr) {
    free_vio_ssl_fd(handle->connector_fd);
    handle->connector_fd = nullptr;
  }
  handle->options.use_ssl = 0;
  free_options(&handle->options);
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

/* ------------------------------------------------------------------------
   Commands the connect sends itself
   ------------------------------------------------------------------------ */

/* Selecting the database, the init statements, SET NAMES, QUIT and
   CHANGE_USER go out before (or after) the command layer has a
   connection to work with: these send one command without reconnecting
   and read its whole answer, throwing result rows away. */
namespace {

/* Sends a command, its argument after `head` when one is given; without
   skip_reply reads its first reply into the read position
   (packet_length).  True on failure, with the error set. */
bool connect_command(NorvikHandle *handle, enum_server_command command, const void *arg,
                     size_t length, bool skip_reply, std::string_view head = {}) {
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

/* A statement (`head` followed by `text`) and all its results; true on
   success. */
bool connect_query(NorvikHandle *handle, const char *text, std::string_view head = {}) {
  return !connect_command(handle, NORVIK_COM_QUERY, text, std::strlen(text), false, head) &&
         drain_results(handle);
}

/* INIT_DB; true on success. */
bool connect_select_db(NorvikHandle *handle, const char *db) {
  if (connect_command(handle, NORVIK_COM_INIT_DB, db, std::strlen(db), false)) return false;
  if (handle->net.read_pos[0] != 0) return malformed(handle);
  return read_ok_reply(handle, handle->packet_length);
}

}  // namespace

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

/* The number of the connection's character set as a server of an older
   line expects it: those know utf8mb4 (45) only by its three-byte
   sibling's number. */
unsigned int charset_number_for_server(NorvikHandle *handle) {
  const unsigned int number = handle->charset->number;
  /* The major version as a number: 10 is of a newer line than 8. */
  if (number == UTF8MB4_NUMBER && handle->server_version != nullptr &&
      norvik_get_server_version(handle) < 90000)
    return UTF8_NUMBER;
  return number;
}

void set_errno_error(NorvikHandle *handle, unsigned int code, int error) {
  set_norvik_extended_error(handle, code, unknown_sqlstate, client_error_text(code), error);
}

void set_host_error(NorvikHandle *handle, unsigned int code, const char *host, int error) {
  set_norvik_extended_error(handle, code, unknown_sqlstate, client_error_text(code), host, error);
}

void out_of_memory(NorvikHandle *handle) {
  set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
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

void free_connection_texts(NorvikHandle *handle) {
  nv_no_flags_free(handle->host_info);
  handle->host_info = handle->host = handle->unix_socket = handle->server_version = nullptr;
  nv_no_flags_free(handle->user);
  free_secret(handle->passwd);
  nv_no_flags_free(handle->db);
  nv_no_flags_free(handle->info_buffer);
  handle->user = handle->passwd = handle->db = handle->info_buffer = nullptr;
}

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
    const uint8_t reconnect = handle->reconnect;
    handle->reconnect = 0;
    auto **commands = reinterpret_cast<char **>(o.init_commands->buffer);
    for (uint32_t i = 0; i < o.init_commands->count; i++) {
      if (!connect_query(handle, commands[i])) {
        handle->reconnect = reconnect;
        return false;
      }
    }
    handle->reconnect = reconnect;
  }
  return true;
}

/* One attempt; with keep_options the options survive a failure. */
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
   Character sets of a connection
   ------------------------------------------------------------------------ */

namespace {

/* Lookups of this thread read the handle's character-set directory while
   the object lives; other threads keep theirs. */
class CharsetDirScope {
 public:
  explicit CharsetDirScope(const char *dir)
      : previous_(dir != nullptr ? nv_set_thread_charsets_dir(dir) : nullptr), set_(dir != nullptr) {}
  ~CharsetDirScope() {
    if (set_) nv_set_thread_charsets_dir(previous_);
  }
  CharsetDirScope(const CharsetDirScope &) = delete;
  CharsetDirScope &operator=(const CharsetDirScope &) = delete;

 private:
  const char *previous_;
  bool set_;
};

constexpr size_t CHARSET_NAME_LIMIT = 32;

void set_charset_error(NorvikHandle *handle, const char *name) {
  char dir[NV_CHARSETS_DIR_SIZE];
  const char *shown = handle->options.charset_dir;
  if (shown == nullptr) {
    get_charsets_dir(dir);
    shown = dir;
  }
  set_norvik_extended_error(handle, CR_CANT_READ_CHARSET, unknown_sqlstate,
                            client_error_text(CR_CANT_READ_CHARSET), name, shown);
}

}  // namespace

int norvik_init_character_set(NorvikHandle *handle) {
  NorvikOptions &o = handle->options;
  const char *collation = nullptr;
  if (o.charset_name == nullptr) {
    if ((o.charset_name = nv_strdup("utf8", 0)) == nullptr) {
      out_of_memory(handle);
      return 1;
    }
    collation = "utf8_general_ci";
  }
  const charset_info *cs;
  {
    CharsetDirScope scope(o.charset_dir);
    cs = get_charset_by_csname(o.charset_name, CS_PRIMARY, 0);
    if (cs != nullptr && collation != nullptr) {
      const charset_info *named = get_charset_by_name(collation, 0);
      if (named != nullptr && std::strcmp(named->csname, cs->csname) == 0) {
        cs = named;
      } else {
        nv_printf_error(1105, "COLLATION %s is not valid for CHARACTER SET %s", 0, collation,
                        o.charset_name);
        cs = nullptr;
      }
    }
  }
  if (cs == nullptr) {
    set_charset_error(handle, o.charset_name);
    return 1;
  }
  handle->charset = cs;
  return 0;
}

int norvik_set_character_set(NorvikHandle *handle, const char *name) {
  return norvik_set_character_set_with(handle, name, nullptr);
}

int norvik_set_character_set_with(NorvikHandle *handle, const char *name,
                                  const char *assignments) {
  const charset_info *cs = nullptr;
  if (std::strlen(name) < CHARSET_NAME_LIMIT) {
    CharsetDirScope scope(handle->options.charset_dir);
    cs = get_charset_by_csname(name, CS_PRIMARY, 0);
  }
  if (cs == nullptr) {
    set_charset_error(handle, name);
    return static_cast<int>(handle->net.last_errno);
  }
  const bool more = assignments != nullptr && *assignments != 0;
  /* A server without SET NAMES keeps its character set; the other
     assignments still go. */
  if (norvik_get_server_version(handle) <= 40099) {
    if (more) connect_query(handle, assignments, "SET ");
    return more ? static_cast<int>(handle->net.last_errno) : 0;
  }
  /* The name is one the registry knows, so it is safe in the text.  A
     SET that fails changes nothing, the character set included. */
  char head[CHARSET_NAME_LIMIT + 16];
  const size_t length =
      nv_snprintf(head, sizeof head, more ? "SET NAMES %s, " : "SET NAMES %s", name);
  if (connect_query(handle, more ? assignments : "", std::string_view(head, length)))
    handle->charset = cs;
  return static_cast<int>(handle->net.last_errno);
}

unsigned long norvik_get_server_version(NorvikHandle *handle) {
  const char *pos = handle->server_version;
  if (pos == nullptr) return 0;
  unsigned long parts[3] = {0, 0, 0};
  for (unsigned long &part : parts) {
    while (*pos >= '0' && *pos <= '9') {
      if (part < 100000) part = part * 10 + static_cast<unsigned long>(*pos - '0');
      pos++;
    }
    if (*pos != '.') break;
    pos++;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

/* ------------------------------------------------------------------------
   Reconnecting, closing and changing the user
   ------------------------------------------------------------------------ */

namespace {

/* The statement belongs to no usable connection any more. */
void statement_error(NorvikStmt *stmt, unsigned int code, const char *call) {
  stmt->last_errno = code;
  if (call != nullptr)
    nv_snprintf(stmt->last_error, NET_ERRMSG_SIZE, client_error_text(code), call);
  else
    strmake(stmt->last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
  strmake(stmt->sqlstate, unknown_sqlstate, SQLSTATE_LENGTH);
}

/* Each node's data is its statement. */
NorvikStmt *statement_of(list_node *node) { return static_cast<NorvikStmt *>(node->data); }

void copy_error(NorvikHandle *to, const NorvikHandle *from) {
  to->net.last_errno = from->net.last_errno;
  strmake(to->net.last_error, from->net.last_error, NET_ERRMSG_SIZE - 1);
  strmake(to->net.sqlstate, from->net.sqlstate, SQLSTATE_LENGTH);
}

/* The old answer after a change of user, for the password being changed
   to; sent only when the application allows the old scheme. */
int read_change_user_result(NorvikHandle *handle, const char *passwd) {
  size_t length = cli_safe_read(handle);
  if (length == packet_error) return 1;
  if (is_eof_packet(handle->net.read_pos, length, 2) &&
      (handle->server_capabilities & CLIENT_SECURE_CONNECTION) != 0) {
    const bool password = passwd != nullptr && *passwd != 0;
    if (password && handle->options.secure_auth) {
      set_norvik_error(handle, CR_SECURE_AUTH, unknown_sqlstate);
      return 1;
    }
    char answer[SCRAMBLE_LENGTH_323 + 1];
    scramble_323(answer, handle->scramble, passwd);
    const size_t answer_length = password ? sizeof answer : 0;
    if (nv_net_write(&handle->net, reinterpret_cast<unsigned char *>(answer), answer_length) ||
        net_flush(&handle->net)) {
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
      return 1;
    }
    length = cli_safe_read(handle);
    if (length == packet_error) return 1;
  }
  if (handle->net.read_pos[0] != 0) {
    set_norvik_error(handle, CR_SERVER_HANDSHAKE_ERR, unknown_sqlstate);
    return 1;
  }
  return 0;
}

}  // namespace

int norvik_reconnect(NorvikHandle *handle) {
  if (handle->reconnect && handle->reconnect_hook != nullptr &&
      handle->reconnect_hook(handle, nullptr, handle->reconnect_arg) != 0) {
    set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return 1;
  }
  if (!handle->reconnect || (handle->server_status & SERVER_STATUS_IN_TRANS) != 0 ||
      handle->host_info == nullptr) {
    handle->server_status &= ~SERVER_STATUS_IN_TRANS;
    set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return 1;
  }
  NorvikHandle fresh;
  if (norvik_init(&fresh) == nullptr) {
    out_of_memory(handle);
    return 1;
  }
  if (!copy_options(&fresh.options, &handle->options)) {
    out_of_memory(handle);
    return 1;
  }
  nv_no_flags_free(fresh.options.cnf_file);
  nv_no_flags_free(fresh.options.cnf_group);
  fresh.options.cnf_file = fresh.options.cnf_group = nullptr;
  if (connect_once(&fresh, handle->host, handle->user, handle->passwd, handle->db, handle->port,
                   handle->unix_socket, handle->client_flag | CLIENT_REMEMBER_OPTIONS,
                   true) == nullptr) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  if (norvik_set_character_set(&fresh, handle->charset->csname) != 0) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  fresh.reconnect_hook = handle->reconnect_hook;
  fresh.reconnect_arg = handle->reconnect_arg;
  if (fresh.reconnect_hook != nullptr && fresh.reconnect_hook(handle, &fresh, fresh.reconnect_arg)) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  fresh.reconnect = 1;
  fresh.free_me = handle->free_me;
  /* A statement not yet prepared on the server moves to the new
     connection; the others died with the old one. */
  for (list_node *node = handle->stmts, *next; node != nullptr; node = next) {
    next = node->next;
    NorvikStmt *stmt = statement_of(node);
    handle->stmts = list_delete(handle->stmts, node);
    if (stmt->state == NORVIK_STMT_INIT_DONE) {
      fresh.stmts = list_add(fresh.stmts, node);
    } else {
      stmt->handle = nullptr;
      statement_error(stmt, CR_SERVER_LOST, nullptr);
    }
  }
  handle->free_me = 0;
  norvik_close(handle);
  std::memcpy(static_cast<void *>(handle), &fresh, sizeof fresh);
  net_clear(&handle->net, true);
  handle->affected_rows = ~uint64_t{0};
  return 0;
}

void disconnect(NorvikHandle *handle) {
  connect_command(handle, NORVIK_COM_QUIT, nullptr, 0, true);
  end_server(handle);
}

void norvik_close(NorvikHandle *handle) {
  if (handle == nullptr) return;
  if (handle->net.vio != nullptr) {
    free_old_query(handle);
    handle->status = NORVIK_STATUS_READY;
    handle->reconnect = 0;
    disconnect(handle);
  }
  end_server(handle);
  free_root(&handle->field_alloc, 0);
  norvik_close_free_options(handle);
  free_connection_texts(handle);
  for (list_node *node = handle->stmts; node != nullptr; node = node->next) {
    NorvikStmt *stmt = statement_of(node);
    stmt->handle = nullptr;
    statement_error(stmt, CR_STMT_CLOSED, "norvik_close");
  }
  handle->stmts = nullptr;
  if (handle->free_me) nv_no_flags_free(handle);
}

int norvik_change_user(NorvikHandle *handle, const char *user, const char *passwd,
                       const char *db) {
  const charset_info *saved = handle->charset;
  if (norvik_init_character_set(handle)) {
    handle->charset = saved;
    return 1;
  }
  if (user == nullptr) user = "";
  if (passwd == nullptr) passwd = "";
  const bool secure = (handle->server_capabilities & CLIENT_SECURE_CONNECTION) != 0;
  bool sent = false;
  if (*passwd != 0 && !secure && handle->options.secure_auth) {
    set_norvik_error(handle, CR_SECURE_AUTH, unknown_sqlstate);
  } else {
    char answer[SCRAMBLE_LENGTH + 1];
    size_t answer_length = 0;
    if (*passwd != 0 && secure) {
      scramble(answer, handle->scramble, passwd);
      answer_length = SCRAMBLE_LENGTH;
    } else if (*passwd != 0) {
      scramble_323(answer, handle->scramble, passwd);
      answer_length = SCRAMBLE_LENGTH_323 + 1;
    }
    unsigned char packet[NORVIK_LOGIN_PACKET_SIZE];
    const int charset_number = secure ? static_cast<int>(charset_number_for_server(handle)) : -1;
    const size_t length =
        build_change_user_packet(handle, packet, user, reinterpret_cast<unsigned char *>(answer),
                                 answer_length, secure, db != nullptr ? db : "", charset_number,
                                 nullptr);
    sent = length != 0 &&
           !connect_command(handle, NORVIK_COM_CHANGE_USER, packet, length, true) &&
           read_change_user_result(handle, passwd) == 0;
  }
  for (list_node *node = handle->stmts; node != nullptr; node = node->next)
    statement_error(statement_of(node), CR_STMT_CLOSED, "norvik_change_user");
  if (!sent) {
    handle->charset = saved;
    return 1;
  }
  char *new_user = nv_strdup(user, 0);
  char *new_passwd = nv_strdup(passwd, 0);
  char *new_db = db != nullptr ? nv_strdup(db, 0) : nullptr;
  if (new_user == nullptr || new_passwd == nullptr || (db != nullptr && new_db == nullptr)) {
    nv_no_flags_free(new_user);
    free_secret(new_passwd);
    nv_no_flags_free(new_db);
    out_of_memory(handle);
    return 1;
  }
  nv_no_flags_free(handle->user);
  free_secret(handle->passwd);
  nv_no_flags_free(handle->db);
  handle->user = new_user;
  handle->passwd = new_passwd;
  handle->db = new_db;
  return 0;
}

int cli_read_change_user_result(NorvikHandle *handle) {
  return read_change_user_result(handle, handle->passwd);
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
