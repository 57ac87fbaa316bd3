/*
  text_protocol.cc - the command layer and the text result protocol:
  sending a command, reading OK, EOF and result-set replies, column
  descriptions and stored rows, flushing an unread result, the LOCAL
  INFILE exchange and the operation table.  The result calls built on
  these are in libnorvik.cc, the binary protocol of prepared statements in
  prepared.cc, the commands the connect sends itself in client.cc.

  Every length read from a reply is held against the end of its packet
  before anything is copied, so a malformed reply is an error and never a
  read past the packet.
*/
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/client.h"

using namespace client_internal;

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

}  // namespace

namespace client_internal {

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

}  // namespace client_internal

namespace {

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
