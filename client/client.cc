/*
  client.cc - the client handle: making and clearing it, its options (set
  one by one or read from option files) and freeing them, reading a server
  reply with its error packet, the error setters, and ending a
  connection's transport; the command layer with its readers of OK,
  EOF and result-set replies, and the LOCAL INFILE exchange.

  Library start-up is in libnorvik.cc, the plugin registry in
  client_plugin.cc.
*/
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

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
  nv_no_flags_free(handle->local_infile_names);
  handle->local_infile_names = nullptr;
  if (handle->net.vio != nullptr) {
    handle->net.vio->viodelete(handle->net.vio);
    handle->net.vio = nullptr;
  }
  net_end(&handle->net);
  free_old_query(handle);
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
   byte); missing trailing fields keep their values. */
void read_ok_packet(NorvikHandle *handle, const unsigned char *pos, const unsigned char *end,
                    bool counters) {
  uint64_t affected, insert_id;
  if (!net_field_length_safe(&pos, end, &affected) ||
      !net_field_length_safe(&pos, end, &insert_id))
    return;
  if (counters) {
    handle->affected_rows = affected;
    handle->insert_id = insert_id;
  }
  if (protocol_41(handle)) {
    if (end - pos < 4) return;
    handle->server_status = uint2korr(pos);
    handle->warning_count = uint2korr(pos + 2);
    pos += 4;
  } else if ((handle->server_capabilities & CLIENT_TRANSACTIONS) != 0) {
    if (end - pos < 2) return;
    handle->server_status = uint2korr(pos);
    handle->warning_count = 0;
    pos += 2;
  }
  if (!counters || pos >= end) return;
  uint64_t length;
  if (!net_field_length_safe(&pos, end, &length) || length == NULL_LENGTH) return;
  length = std::min<uint64_t>(length, static_cast<uint64_t>(end - pos));
  /* The info text is read in place; the packet buffer has room for its
     terminator. */
  auto *info = const_cast<unsigned char *>(pos);
  info[length] = 0;
  handle->info = reinterpret_cast<char *>(info);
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
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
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
  free_root(&rows->alloc, 0);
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
  uint64_t *previous = nullptr;
  const char *start = nullptr;
  for (unsigned int i = 0; i < field_count; i++) {
    if (column[i] == nullptr) {
      to[i] = 0;
      continue;
    }
    if (previous != nullptr) *previous = static_cast<uint64_t>(column[i] - start - 1);
    start = column[i];
    previous = &to[i];
  }
  if (previous != nullptr) *previous = static_cast<uint64_t>(column[field_count] - start - 1);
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

/* The prepared-statement and change-user slots are filled by their own
   layers. */
const ClientMethods client_methods = {
    cli_read_query_result,
    cli_advanced_command,
    cli_read_rows,
    cli_use_result,
    cli_fetch_lengths,
    cli_flush_use_result,
    cli_list_fields,
    nullptr, /* read_prepare_result */
    nullptr, /* stmt_execute */
    nullptr, /* read_binary_rows */
    nullptr, /* unbuffered_fetch */
    nullptr, /* free_context: no handle has one */
    cli_read_statistics,
    cli_read_query_result, /* next_result */
    nullptr, /* read_change_user_result */
    nullptr, /* read_rows_from_cursor */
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
