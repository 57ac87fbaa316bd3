/*
  libnorvik.cc - starting and ending the client library, the per-thread
  calls, the process-wide packet sizes, the library's description of
  itself and the error accessors of a handle.

  The library starts inside the first norvik_init of the process, which
  may come from several threads at once: the start runs once, under a
  lock, and is published only once it is complete, so that a start that
  failed is tried again by the next caller instead of passing for done.
  The handle itself and its options are in client.cc.
*/
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

unsigned int norvik_port = 0;
const char *norvik_unix_port = nullptr;
const charset_info *default_client_charset_info = &nv_charset_utf8mb3_general_ci;

std::atomic<uint64_t> NK_max_allowed_packet{1073741824};
std::atomic<uint64_t> NK_net_buffer_length{8192};

namespace {

constexpr unsigned int DEFAULT_TCP_PORT = 5258;
constexpr char DEFAULT_UNIX_SOCKET[] = "/tmp/norvik.sock";
constexpr char CLIENT_INFO[] = "8.3.81.51";
constexpr unsigned long CLIENT_VERSION = 80381;

/* A plain mutex: taking it cannot throw into a C caller. */
pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> client_started{false};
/* Under start_lock: the runtime was started by this library, so the
   library's end ends it too. */
bool runtime_ours = false;

const NorvikParameters parameters = {&NK_max_allowed_packet, &NK_net_buffer_length};

class StartLock {
 public:
  StartLock() { pthread_mutex_lock(&start_lock); }
  ~StartLock() { pthread_mutex_unlock(&start_lock); }
  StartLock(const StartLock &) = delete;
  StartLock &operator=(const StartLock &) = delete;
};

/* A TCP port written in decimal, or 0 when the text is not one: a value
   that is cut or wrapped would name another port. */
unsigned int parse_port(const char *text) {
  const char *end = text + std::strlen(text);
  unsigned int port = 0;
  const auto [stop, error] = std::from_chars(text, end, port);
  if (error != std::errc() || stop != end || stop == text || port == 0 || port > 65535) return 0;
  return port;
}

/* The default port: 5258, the services entry "norvik"/"tcp" when there is
   one, NORVIK_TCP_PORT when it names a port; the last one found wins.
   Read once: a later start keeps what the first found. */
void set_default_port() {
  if (norvik_port != 0) return;
  norvik_port = DEFAULT_TCP_PORT;
  servent entry;
  servent *found = nullptr;
  char buffer[1024];
  if (getservbyname_r("norvik", "tcp", &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr)
    norvik_port = ntohs(static_cast<uint16_t>(found->s_port));
  if (const char *env = std::getenv("NORVIK_TCP_PORT")) {
    if (unsigned int port = parse_port(env)) norvik_port = port;
  }
}

void set_default_socket() {
  if (norvik_unix_port != nullptr) return;
  norvik_unix_port = DEFAULT_UNIX_SOCKET;
  const char *env = std::getenv("NORVIK_UNIX_PORT");
  if (env == nullptr || *env == 0) return;
  /* Kept for the life of the process, as the environment may change. */
  if (char *copy = nv_strdup(env, 0)) norvik_unix_port = copy;
}

}  // namespace

int norvik_server_init(void) {
  if (client_started.load(std::memory_order_acquire)) return nv_thread_init();
  StartLock lock;
  if (client_started.load(std::memory_order_relaxed)) return nv_thread_init();
  if (!nv_init_done) {
    if (nv_init()) return 1;
    runtime_ours = true;
  }
  /* A runtime that someone else started has not met this thread. */
  if (nv_thread_init()) return 1;
  init_client_errs();
  if (norvik_client_plugin_init()) {
    finish_client_errs();
    return 1;
  }
  set_default_port();
  set_default_socket();
  signal(SIGPIPE, SIG_IGN);
  client_started.store(true, std::memory_order_release);
  return 0;
}

void norvik_server_end(void) {
  StartLock lock;
  if (!client_started.load(std::memory_order_relaxed)) return;
  norvik_client_plugin_deinit();
  finish_client_errs();
  vio_end();
  if (runtime_ours) {
    nv_end(0);
  } else {
    /* The runtime belongs to whoever started it: only let the character
       sets be registered again and end this thread's record. */
    free_charsets();
    nv_thread_end();
  }
  runtime_ours = false;
  client_started.store(false, std::memory_order_release);
}

int norvik_thread_init(void) { return nv_thread_init(); }

void norvik_thread_end(void) { nv_thread_end(); }

const NorvikParameters *norvik_get_parameters(void) { return &parameters; }

int norvik_set_max_allowed_packet(uint64_t bytes) {
  if (bytes < NORVIK_MIN_PACKET_SIZE) return 1;
  NK_max_allowed_packet.store(bytes, std::memory_order_relaxed);
  return 0;
}

int norvik_set_net_buffer_length(uint64_t bytes) {
  if (bytes < NORVIK_MIN_PACKET_SIZE || bytes > NORVIK_MAX_NET_BUFFER_LENGTH) return 1;
  NK_net_buffer_length.store(bytes, std::memory_order_relaxed);
  return 0;
}

const char *norvik_get_client_info(void) { return CLIENT_INFO; }

unsigned long norvik_get_client_version(void) { return CLIENT_VERSION; }

unsigned int norvik_thread_safe(void) { return 1; }

int norvik_embedded(void) { return 0; }

void norvik_debug(const char *) {}

void nv_pipe_sig_handler(int) { signal(SIGPIPE, nv_pipe_sig_handler); }

unsigned int norvik_errno(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.last_errno : norvik_server_last_errno;
}

const char *norvik_error(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.last_error : norvik_server_last_error;
}

const char *norvik_sqlstate(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.sqlstate : "08001";
}

/* ------------------------------------------------------------------------
   Queries and their results: the calls over the command layer of
   text_protocol.cc.  Stored rows live in the result's row list; a row read row
   by row is split in place in the connection's packet buffer, so reading
   a result allocates nothing per row or value beyond the root's blocks.
   ------------------------------------------------------------------------ */

namespace {

constexpr uint64_t UNKNOWN_ROWS = ~uint64_t{0};

/* A result record with its lengths array (and, for a result read row by
   row, its row array) behind it. */
NorvikResult *new_result(NorvikHandle *handle, bool row_array) {
  const size_t n = handle->field_count;
  size_t size = sizeof(NorvikResult) + n * sizeof(uint64_t);
  if (row_array) size += (n + 1) * sizeof(char *);
  auto *result = static_cast<NorvikResult *>(nv_malloc(size, NV_FLAG_ZEROFILL | NV_FLAG_REPORT));
  if (result == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  result->lengths = reinterpret_cast<uint64_t *>(result + 1);
  if (row_array) result->row = reinterpret_cast<char **>(result->lengths + n);
  result->methods = handle->methods;
  return result;
}

/* The pending descriptions move from the handle to the result. */
void take_fields(NorvikHandle *handle, NorvikResult *result) {
  result->fields = handle->fields;
  result->field_alloc = handle->field_alloc;
  result->field_count = handle->field_count;
  handle->fields = nullptr;
  init_alloc_root(&handle->field_alloc, 8192, 0);
}

/* Splits the row at read_pos in place: each value is terminated by
   overwriting the length byte that follows it, the last one at the end of
   the packet (the packet layer keeps a byte of room there).  False, with
   2027, for a row that has fewer values than columns, a length that
   passes the end of the packet, or bytes after the last value: those
   would sit where the last value's terminator goes, and a row that does
   not end with its last value is not one the server meant. */
inline bool split_row(NorvikResult *result, unsigned char *pos, size_t len) {
  const unsigned char *end = pos + len;
  NorvikRow row = result->row;
  uint64_t *lengths = result->lengths;
  const unsigned int n = result->field_count;
  for (unsigned int i = 0; i < n; i++) {
    unsigned char *here = pos;
    if (pos >= end) return false;
    uint64_t length = *pos;
    if (length < 251) {
      pos++;
    } else {
      const unsigned char *p = pos;
      if (!net_field_length_safe(&p, end, &length)) return false;
      pos = const_cast<unsigned char *>(p);
      if (length == NULL_LENGTH) {
        *here = 0;
        row[i] = nullptr;
        lengths[i] = 0;
        continue;
      }
    }
    if (length > static_cast<uint64_t>(end - pos)) return false;
    *here = 0; /* ends the previous value */
    row[i] = reinterpret_cast<char *>(pos);
    lengths[i] = length;
    pos += length;
  }
  if (pos != end) return false;
  *pos = 0;
  row[n] = reinterpret_cast<char *>(pos) + 1;
  return true;
}

/* Ends a row-by-row result (at its end, on an error or a cancel): eof,
   the connection ready again. */
void end_unbuffered_rows(NorvikResult *result) {
  NorvikHandle *handle = result->handle;
  result->eof = 1;
  result->current_row = nullptr;
  if (handle == nullptr) return;
  handle->status = NORVIK_STATUS_READY;
  if (handle->unbuffered_fetch_owner == &result->unbuffered_fetch_cancelled)
    handle->unbuffered_fetch_owner = nullptr;
  result->handle = nullptr;
}

}  // namespace

int norvik_real_query(NorvikHandle *handle, const char *query, size_t length) {
  if (norvik_send_query(handle, query, length)) return 1;
  return handle->methods->read_query_result(handle) ? 1 : 0;
}

int norvik_query(NorvikHandle *handle, const char *query) {
  return norvik_real_query(handle, query, std::strlen(query));
}

int norvik_read_query_result(NorvikHandle *handle) {
  return handle->methods->read_query_result(handle) ? 1 : 0;
}

NorvikResult *norvik_store_result(NorvikHandle *handle) {
  if (handle->fields == nullptr) return nullptr;
  if (handle->status != NORVIK_STATUS_GET_RESULT) {
    set_norvik_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return nullptr;
  }
  handle->status = NORVIK_STATUS_READY;
  NorvikResult *result = new_result(handle, false);
  if (result == nullptr) return nullptr;
  result->eof = 1;
  result->data = handle->methods->read_rows(handle, handle->fields, handle->field_count);
  if (result->data == nullptr) {
    nv_no_flags_free(result);
    return nullptr;
  }
  handle->affected_rows = result->row_count = result->data->rows;
  result->data_cursor = result->data->data;
  take_fields(handle, result);
  handle->unbuffered_fetch_owner = nullptr;
  return result;
}

NorvikResult *cli_use_result(NorvikHandle *handle) {
  if (handle->fields == nullptr) return nullptr;
  if (handle->status != NORVIK_STATUS_GET_RESULT) {
    set_norvik_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return nullptr;
  }
  /* Out of memory is reported: a null result without an error would pass
     for a statement without columns.  The rows that no result will read
     are skipped, or the connection's next command would meet them. */
  NorvikResult *result = new_result(handle, true);
  if (result == nullptr) {
    handle->methods->flush_use_result(handle, false);
    handle->status = NORVIK_STATUS_READY;
    if (handle->net.last_errno == 0) set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  take_fields(handle, result);
  result->handle = handle;
  handle->unbuffered_fetch_owner = &result->unbuffered_fetch_cancelled;
  handle->status = NORVIK_STATUS_USE_RESULT;
  return result;
}

NorvikResult *norvik_use_result(NorvikHandle *handle) {
  return handle->methods->use_result(handle);
}

NorvikRow norvik_fetch_row(NorvikResult *result) {
  if (result->data != nullptr) {
    NorvikRowData *row = result->data_cursor;
    if (row == nullptr) {
      result->current_row = nullptr;
      return nullptr;
    }
    result->data_cursor = row->next;
    return result->current_row = row->data;
  }
  if (result->eof) return nullptr;
  NorvikHandle *handle = result->handle;
  if (handle->status != NORVIK_STATUS_USE_RESULT) {
    set_norvik_error(handle,
                     result->unbuffered_fetch_cancelled ? CR_FETCH_CANCELLED
                                                        : CR_COMMANDS_OUT_OF_SYNC,
                     unknown_sqlstate);
  } else {
    const size_t len = cli_safe_read(handle);
    if (len != packet_error) {
      unsigned char *pos = handle->net.read_pos;
      if (is_eof_packet(pos, len, EOF_LIMIT_USE)) {
        read_eof_status(handle, pos, len);
      } else if (split_row(result, pos, len)) {
        result->row_count++;
        return result->current_row = result->row;
      } else {
        set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      }
    }
  }
  end_unbuffered_rows(result);
  return nullptr;
}

uint64_t *norvik_fetch_lengths(NorvikResult *result) {
  if (result->current_row == nullptr) return nullptr;
  if (result->data != nullptr) {
    const auto fetch_lengths =
        result->methods != nullptr ? result->methods->fetch_lengths : cli_fetch_lengths;
    fetch_lengths(result->lengths, result->current_row, result->field_count);
  }
  return result->lengths;
}

void norvik_free_result(NorvikResult *result) {
  if (result == nullptr) return;
  if (NorvikHandle *handle = result->handle) {
    if (handle->unbuffered_fetch_owner == &result->unbuffered_fetch_cancelled)
      handle->unbuffered_fetch_owner = nullptr;
    if (handle->status == NORVIK_STATUS_USE_RESULT) {
      handle->methods->flush_use_result(handle, false);
      handle->status = NORVIK_STATUS_READY;
      if (handle->unbuffered_fetch_owner != nullptr) *handle->unbuffered_fetch_owner = 1;
    }
  }
  free_rows(result->data);
  if (result->fields != nullptr) free_root(&result->field_alloc, 0);
  nv_no_flags_free(result);
}

void norvik_data_seek(NorvikResult *result, uint64_t row) {
  NorvikRowData *data = result->data != nullptr ? result->data->data : nullptr;
  for (; data != nullptr && row > 0; row--) data = data->next;
  result->current_row = nullptr;
  result->data_cursor = data;
}

NorvikRowOffset norvik_row_seek(NorvikResult *result, NorvikRowOffset row) {
  NorvikRowOffset previous = result->data_cursor;
  result->current_row = nullptr;
  result->data_cursor = row;
  return previous;
}

NorvikRowOffset norvik_row_tell(NorvikResult *result) { return result->data_cursor; }

NorvikFieldOffset norvik_field_seek(NorvikResult *result, NorvikFieldOffset field) {
  const NorvikFieldOffset previous = result->current_field;
  result->current_field = field;
  return previous;
}

NorvikFieldOffset norvik_field_tell(NorvikResult *result) { return result->current_field; }

NorvikField *norvik_fetch_field(NorvikResult *result) {
  if (result->current_field >= result->field_count) return nullptr;
  return &result->fields[result->current_field++];
}

NorvikField *norvik_fetch_field_direct(NorvikResult *result, unsigned int field) {
  return field < result->field_count ? &result->fields[field] : nullptr;
}

NorvikField *norvik_fetch_fields(NorvikResult *result) { return result->fields; }

uint64_t norvik_num_rows(NorvikResult *result) { return result->row_count; }

unsigned int norvik_num_fields(NorvikResult *result) { return result->field_count; }

int norvik_eof(NorvikResult *result) { return result->eof; }

/* ------------------------------------------------------------------------
   The handle's counters and texts
   ------------------------------------------------------------------------ */

unsigned int norvik_field_count(NorvikHandle *handle) { return handle->field_count; }

uint64_t norvik_affected_rows(NorvikHandle *handle) { return handle->affected_rows; }

uint64_t norvik_insert_id(NorvikHandle *handle) { return handle->insert_id; }

unsigned int norvik_warning_count(NorvikHandle *handle) { return handle->warning_count; }

const char *norvik_info(NorvikHandle *handle) { return handle->info; }

uint64_t norvik_thread_id(NorvikHandle *handle) { return handle->thread_id; }

const char *norvik_get_server_info(NorvikHandle *handle) { return handle->server_version; }

const char *norvik_get_host_info(NorvikHandle *handle) { return handle->host_info; }

unsigned int norvik_get_proto_info(NorvikHandle *handle) { return handle->protocol_version; }

const char *norvik_character_set_name(NorvikHandle *handle) { return handle->charset->csname; }

void norvik_get_character_set_info(NorvikHandle *handle, NorvikCharsetInfo *info) {
  const charset_info *cs = handle->charset;
  info->number = cs->number;
  info->state = cs->state;
  info->csname = cs->csname;
  info->name = cs->name;
  info->comment = cs->comment;
  info->dir = handle->options.charset_dir != nullptr ? handle->options.charset_dir : charsets_dir;
  info->mbminlen = cs->mbminlen;
  info->mbmaxlen = cs->mbmaxlen;
}

/* ------------------------------------------------------------------------
   Commands
   ------------------------------------------------------------------------ */

namespace {

bool simple_command(NorvikHandle *handle, enum_server_command command, const unsigned char *arg,
                    size_t length) {
  return handle->methods->advanced_command(handle, command, nullptr, 0, arg, length, false,
                                           nullptr);
}

/* The longest table name and wildcard of a field list, in characters. */
constexpr size_t FIELD_LIST_NAME_CHARS = 128;
/* The longest statement text of the SHOW listings: a longer wildcard is
   cut and ends with "%". */
constexpr size_t LIST_QUERY_LIMIT = 250;

/* "show databases" or "show tables", with the wildcard (escaped as the
   session reads strings) as a like pattern; a wildcard too long for the
   text is cut at a character and matches as a prefix. */
NorvikResult *list_query(NorvikHandle *handle, const char *show, const char *wild) {
  char query[LIST_QUERY_LIMIT + 16];
  char *to = strmake(query, show, LIST_QUERY_LIMIT);
  if (wild != nullptr && *wild != 0) {
    to = strmake(to, " like '", 7);
    const char *limit = query + LIST_QUERY_LIMIT - 3; /* room for "%'" */
    const charset_info *cs = handle->charset;
    const bool quotes = (handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
    /* The whole wildcard in one call: how a byte is written can depend on
       the one before it.  Cut short, the output ends before the first
       character or escape that did not fit (the wildcard has no NUL, and
       none is written for it). */
    const size_t room = static_cast<size_t>(limit - to) + 1;
    const size_t n = quotes ? escape_quotes_for_norvik(cs, to, room, wild, std::strlen(wild))
                            : escape_string_for_norvik(cs, to, room, wild, std::strlen(wild));
    const bool cut = n == ~size_t{0};
    to += cut ? std::strlen(to) : n;
    if (cut) *to++ = '%';
    *to++ = '\'';
    *to = 0;
  }
  if (norvik_query(handle, query)) return nullptr;
  return norvik_store_result(handle);
}

/* The first column of the rows of a cluster SHOW; `pick` chooses a row. */
constexpr size_t HOST_NAME_MAX_LENGTH = NORVIK_HOST_ENTRY_SIZE - 1;

bool fits_host_entry(const char *name) {
  return name != nullptr && std::strlen(name) <= HOST_NAME_MAX_LENGTH;
}

}  // namespace

int norvik_select_db(NorvikHandle *handle, const char *db) {
  if (simple_command(handle, NORVIK_COM_INIT_DB, reinterpret_cast<const unsigned char *>(db),
                     std::strlen(db)))
    return 1;
  nv_no_flags_free(handle->db);
  handle->db = nv_strdup(db, 0);
  return 0;
}

int norvik_ping(NorvikHandle *handle) {
  return simple_command(handle, NORVIK_COM_PING, nullptr, 0) ? 1 : 0;
}

int norvik_autocommit(NorvikHandle *handle, bool on) {
  return norvik_query(handle, on ? "set autocommit=1" : "set autocommit=0");
}

int norvik_commit(NorvikHandle *handle) { return norvik_query(handle, "commit"); }

int norvik_rollback(NorvikHandle *handle) { return norvik_query(handle, "rollback"); }

int norvik_more_results(NorvikHandle *handle) {
  return (handle->server_status & SERVER_MORE_RESULTS_EXISTS) != 0 ? 1 : 0;
}

int norvik_next_result(NorvikHandle *handle) {
  if (handle->status != NORVIK_STATUS_READY) {
    set_norvik_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  net_clear_error(&handle->net);
  handle->affected_rows = UNKNOWN_ROWS;
  if ((handle->server_status & SERVER_MORE_RESULTS_EXISTS) == 0) return -1;
  return handle->methods->next_result(handle) ? 1 : 0;
}

NorvikResult *norvik_list_fields(NorvikHandle *handle, const char *table, const char *wild) {
  if (wild == nullptr) wild = "";
  const charset_info *cs = handle->charset;
  const size_t table_length = std::strlen(table);
  const size_t wild_length = std::strlen(wild);
  /* A name cut to fit would describe another table (or other columns). */
  if (cs->cset->numchars(cs, table, table + table_length) > FIELD_LIST_NAME_CHARS ||
      cs->cset->numchars(cs, wild, wild + wild_length) > FIELD_LIST_NAME_CHARS) {
    set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                              "Table name or wildcard longer than %u characters",
                              static_cast<unsigned int>(FIELD_LIST_NAME_CHARS));
    return nullptr;
  }
  if (handle->status == NORVIK_STATUS_READY) free_old_query(handle);
  auto *arg = static_cast<unsigned char *>(nv_malloc(table_length + wild_length + 1, 0));
  if (arg == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  std::memcpy(arg, table, table_length + 1);
  std::memcpy(arg + table_length + 1, wild, wild_length);
  const bool failed = handle->methods->advanced_command(
      handle, NORVIK_COM_FIELD_LIST, nullptr, 0, arg, table_length + 1 + wild_length, true,
      nullptr);
  nv_no_flags_free(arg);
  if (failed || handle->methods->list_fields(handle) == nullptr) return nullptr;
  auto *result = static_cast<NorvikResult *>(
      nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL | NV_FLAG_REPORT));
  if (result == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  result->methods = handle->methods;
  take_fields(handle, result);
  result->eof = 1;
  return result;
}

NorvikResult *norvik_list_dbs(NorvikHandle *handle, const char *wild) {
  return list_query(handle, "show databases", wild);
}

NorvikResult *norvik_list_tables(NorvikHandle *handle, const char *wild) {
  return list_query(handle, "show tables", wild);
}

NorvikResult *norvik_list_processes(NorvikHandle *handle) {
  if (simple_command(handle, NORVIK_COM_PROCESS_INFO, nullptr, 0)) return nullptr;
  free_old_query(handle);
  /* The reply is read as the answer to a query whose first packet is in. */
  if (read_query_reply(handle, handle->packet_length)) return nullptr;
  return norvik_store_result(handle);
}

int norvik_kill(NorvikHandle *handle, uint64_t thread_id) {
  /* An id cut to four bytes would name another connection. */
  if (thread_id > UINT32_MAX) {
    set_norvik_extended_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate,
                              "Connection id %llu is out of range",
                              static_cast<unsigned long long>(thread_id));
    return 1;
  }
  unsigned char id[4];
  int4store(id, static_cast<uint32_t>(thread_id));
  return simple_command(handle, NORVIK_COM_KILL, id, sizeof id) ? 1 : 0;
}

int norvik_refresh(NorvikHandle *handle, unsigned int options) {
  const unsigned char bits = static_cast<unsigned char>(options);
  return simple_command(handle, NORVIK_COM_REFRESH, &bits, 1) ? 1 : 0;
}

int norvik_shutdown(NorvikHandle *handle, unsigned int level) {
  const unsigned char byte = static_cast<unsigned char>(level);
  return simple_command(handle, NORVIK_COM_SHUTDOWN, &byte, 1) ? 1 : 0;
}

int norvik_set_server_option(NorvikHandle *handle, unsigned int option) {
  unsigned char value[2];
  int2store(value, option);
  return simple_command(handle, NORVIK_COM_SET_OPTION, value, sizeof value) ? 1 : 0;
}

int norvik_dump_debug_info(NorvikHandle *handle) {
  return simple_command(handle, NORVIK_COM_DEBUG, nullptr, 0) ? 1 : 0;
}

const char *norvik_stat(NorvikHandle *handle) {
  if (simple_command(handle, NORVIK_COM_STATISTICS, nullptr, 0)) return nullptr;
  return handle->methods->read_statistics(handle);
}

/* ------------------------------------------------------------------------
   Escaping
   ------------------------------------------------------------------------ */

size_t norvik_real_escape_string(NorvikHandle *handle, char *to, const char *from,
                                 size_t length) {
  if ((handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0)
    return escape_quotes_for_norvik(handle->charset, to, 0, from, length);
  return escape_string_for_norvik(handle->charset, to, 0, from, length);
}

size_t norvik_escape_string(char *to, const char *from, size_t length) {
  return escape_string_for_norvik(default_charset_info, to, 0, from, length);
}

size_t norvik_hex_string(char *to, const char *from, size_t length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; i++) {
    const auto byte = static_cast<unsigned char>(from[i]);
    *to++ = digits[byte >> 4];
    *to++ = digits[byte & 15];
  }
  *to = 0;
  return 2 * length;
}

void nvodbc_remove_escape(NorvikHandle *handle, char *name) {
  const charset_info *cs = handle->charset;
  const bool multibyte = cs->mbmaxlen > 1 && cs->cset->ismbchar != nullptr;
  char *to = name;
  const char *end = name + std::strlen(name);
  for (const char *p = name; p < end; p++) {
    if (multibyte) {
      if (const unsigned l = cs->cset->ismbchar(cs, p, end)) {
        std::memmove(to, p, l);
        to += l;
        p += l - 1;
        continue;
      }
    }
    if (*p == '\\' && p + 1 < end) p++;
    *to++ = *p;
  }
  *to = 0;
}

/* ------------------------------------------------------------------------
   Cluster nodes
   ------------------------------------------------------------------------ */

/* A name longer than a host entry is never cut: it would name another
   node. */
int get_corvix_entry(NorvikHandle *handle, char *out) {
  if (norvik_query(handle, "show corvix entry")) return -1;
  NorvikResult *result = norvik_store_result(handle);
  if (result == nullptr) return -1;
  NorvikRow row = result->field_count > 0 ? norvik_fetch_row(result) : nullptr;
  int found = -1;
  if (row != nullptr && fits_host_entry(row[0])) {
    strmake(out, row[0], HOST_NAME_MAX_LENGTH);
    found = 0;
  }
  norvik_free_result(result);
  return found;
}

int get_corvix_online_node(NorvikHandle *handle, char *out) {
  if (norvik_query(handle, "show corvix nodes")) return -1;
  NorvikResult *result = norvik_store_result(handle);
  if (result == nullptr) return -1;
  const auto online = [](NorvikRow row) {
    return row[1] != nullptr && std::strcmp(row[1], "online") == 0 && fits_host_entry(row[0]);
  };
  int found = -1;
  if (result->field_count >= 2) {
    uint64_t count = 0;
    while (NorvikRow row = norvik_fetch_row(result)) count += online(row) ? 1 : 0;
    if (count > 0) {
      uint64_t pick = static_cast<uint64_t>(std::rand()) % count;
      norvik_data_seek(result, 0);
      while (NorvikRow row = norvik_fetch_row(result)) {
        if (!online(row)) continue;
        if (pick-- == 0) {
          strmake(out, row[0], HOST_NAME_MAX_LENGTH);
          found = 0;
          break;
        }
      }
    }
  }
  norvik_free_result(result);
  return found;
}
