/*
  connect.cc - connecting and disconnecting.

  A data source name or a connection string becomes a DataSource record,
  completed from the ODBC system information; with a completion mode that
  asks for it, the driver's setup library prompts the user for the
  settings.  A data source that names several servers goes to the cluster
  connect; one server is connected here (nvodbc_do_connect), which also
  prepares the session: character sets, session variables, the query log,
  reconnecting, and the autocommit and isolation wishes made before the
  connect.  The same set-up is made again on a session that the
  connection pool keeps open for its next user, after the server reset
  it.  Also here: the 8-bit forms of the connect functions, whose text is
  UTF-8, and disconnecting.

  Ownership of the DataSource: the connect function makes it; the
  connection takes it once nvodbc_do_connect has prepared the session
  (Dbc::ds), and the connect function frees it on every way out where the
  connection did not take it.
*/
#include <ltdl.h>
#include <odbcinst.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cluster/cluster.h"
#include "driver/connect.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/execute.h"
#include "driver/internal_statements.h"
#include "driver/log.h"
#include "driver/process.h"
#include "driver/sql_text.h"

namespace {

/* Room of the buffer the setup library writes its connection string
   into, in characters, when the application's is smaller. */
constexpr SQLSMALLINT kPromptRoom = 4096;

bool has_transport(const Dbc *dbc) { return dbc->handle.net.vio != nullptr; }

/* The UTF-8 form of a text for a message ("" when there is none). */
const char *utf8_of(SQLWCHAR *value, char **shadow) {
  const char *text = ds_get_utf8attr(value, shadow);
  return text ? text : "";
}

bool set(const SQLWCHAR *value) { return value != nullptr && value[0] != 0; }

/* Opening and closing the query log, under the lock its lines are
   written under. */
void open_query_log(Dbc *dbc) {
  std::lock_guard<std::mutex> guard(dbc->log_lock);
  if (!dbc->query_log) dbc->query_log = init_query_log();
}
void close_query_log(Dbc *dbc) {
  std::lock_guard<std::mutex> guard(dbc->log_lock);
  end_query_log(dbc->query_log);
  dbc->query_log = nullptr;
}

/* A message built from a format into the connection's record. */
__attribute__((format(printf, 4, 5))) SQLRETURN set_dbc_errorf(Dbc *dbc, const char *state,
                                                               SQLINTEGER native,
                                                               const char *format, ...) {
  char text[NVODBC_MESSAGE_MAX];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return set_dbc_error(dbc, state, text, native);
}

/* The client's last error as the connection's record, "HY000". */
SQLRETURN client_error(Dbc *dbc) {
  NorvikHandle *handle = &dbc->handle;
  return set_conn_error(dbc, NVERR_HY000, norvik_error(handle),
                        static_cast<SQLINTEGER>(norvik_errno(handle)));
}

/* Parses an attribute string into the record.  SQL_SUCCESS; SQL_ERROR with
   the given message for text that is no attribute string, or "HY001"
   when a value could not be stored (the connect would go on without
   it: another server, no password). */
/* A data source that could not be read: the installer's own error when the
   lookup posted one (a value of the section that is not UTF-8), else it
   ran out of memory. */
SQLRETURN lookup_failed(Dbc *dbc) {
  char text[SQL_MAX_MESSAGE_LENGTH] = "";
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char message[SQL_MAX_MESSAGE_LENGTH] = "";
    WORD length = 0;
    if (SQLInstallerError(i, &code, message, sizeof message, &length) != SQL_SUCCESS) break;
    if (code == ODBC_ERROR_INVALID_KEYWORD_VALUE) std::memcpy(text, message, sizeof text);
  }
  if (text[0]) return set_conn_error(dbc, NVERR_HY000, text, 0);
  return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
}

SQLRETURN parse_attributes(Dbc *dbc, DataSource *ds, const SQLWCHAR *text, const char *message) {
  bool out_of_memory = false;
  if (ds_from_kvpair(ds, text, ';', &out_of_memory) != 0)
    return set_dbc_error(dbc, "HY000", message, 0);
  return out_of_memory ? set_conn_error(dbc, NVERR_HY001, nullptr, 0) : SQL_SUCCESS;
}

/* The UTF-8 forms of the record's texts that a connect reads; false when
   one could not be made. */
bool make_utf8_forms(DataSource *ds) {
  struct Text {
    SQLWCHAR *value;
    char **utf8;
  } texts[] = {{ds->dsn, &ds->dsn8},
               {ds->server, &ds->server8},
               {ds->uid, &ds->uid8},
               {ds->pwd, &ds->pwd8},
               {ds->database, &ds->database8},
               {ds->socket, &ds->socket8},
               {ds->initstmt, &ds->initstmt8},
               {ds->charset, &ds->charset8},
               {ds->sslkey, &ds->sslkey8},
               {ds->sslcert, &ds->sslcert8},
               {ds->sslca, &ds->sslca8},
               {ds->sslcapath, &ds->sslcapath8},
               {ds->sslcipher, &ds->sslcipher8}};
  for (const Text &t : texts)
    if (ds_get_utf8attr(t.value, t.utf8) == nullptr && set(t.value)) return false;
  return true;
}

/* The client options that take a text; a copy that could not be made
   would drop the setting, so it fails the connect. */
bool text_option(Dbc *dbc, norvik_option option, const char *value) {
  if (norvik_options(&dbc->handle, option, value) == 0) return true;
  set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  return false;
}

/* The session set-up after the transport is up, one exchange each: the
   character sets with the session variable in one SET (whose failure the
   server's message names), then the sql_mode the session starts with
   (the server's, or what the initial statement made it).  The server
   has just answered the login, which counts as the alive check. */
bool prepare_session(Dbc *dbc, DataSource *ds) {
  LockUnlessHeld guard(dbc->lock);
  dbc->last_alive_check = nvodbc_clock();
  /* The new session has no select limit, whatever the handle sent to an
     earlier one; what it has is not known until the first is sent. */
  dbc->last_select_limit = ~uint64_t{0};
  return nvodbc_set_initial_character_set(dbc, ds->charset8, ds->auto_is_null) == SQL_SUCCESS &&
         reget_sql_mode(dbc) == 0;
}

/* The connection takes the data source (whose UTF-8 forms are those of
   this connect); one it still held from an earlier attempt that failed
   goes.  False when memory runs out for the database name. */
bool take_data_source(Dbc *dbc, DataSource *ds) {
  if (dbc->ds != ds) {
    if (dbc->ds) ds_delete(dbc->ds);
    dbc->ds = ds;
  }
  nv_no_flags_free(dbc->database);
  dbc->database = nullptr;
  if (ds->database8 && *ds->database8) {
    dbc->database = nv_strdup(ds->database8, 0);
    if (dbc->database == nullptr) {
      set_conn_error(dbc, NVERR_HY001, nullptr, 0);
      return false;
    }
  }
  return true;
}

/* The autocommit wish made before the connect; SQL_SUCCESS_WITH_INFO when
   it could not be kept. */
SQLRETURN apply_autocommit_wish(Dbc *dbc, const DataSource *ds, SQLRETURN result) {
  NorvikHandle *handle = &dbc->handle;
  const bool transactions = (handle->server_capabilities & CLIENT_TRANSACTIONS) != 0;
  const bool autocommit = (handle->server_status & SERVER_STATUS_AUTOCOMMIT) != 0;
  if (dbc->autocommit_wish == 2) {
    if (!transactions || ds->no_transactions) {
      dbc->autocommit_wish = 1;
      set_conn_error(dbc, NVERR_01S02,
                     "Transactions are not enabled, option value SQL_AUTOCOMMIT_OFF changed to "
                     "SQL_AUTOCOMMIT_ON",
                     0);
      return SQL_SUCCESS_WITH_INFO;
    }
    if (autocommit && norvik_autocommit(handle, false) != 0) return client_error(dbc);
  } else if (dbc->autocommit_wish == 1 && transactions && !autocommit) {
    if (norvik_autocommit(handle, true) != 0) return client_error(dbc);
  }
  return result;
}

/* What the connection record knows of a session, as a new session has it:
   no transaction lost, no select limit known to have been sent. */
void begin_session_record(Dbc *dbc) {
  LockUnlessHeld guard(dbc->lock);
  dbc->transaction_lost = 0;
  dbc->last_select_limit = ~uint64_t{0};
}

/* The name of an isolation level in SET SESSION TRANSACTION. */
const char *isolation_name(uint32_t level) {
  return level & SQL_TXN_SERIALIZABLE      ? "SERIALIZABLE"
         : level & SQL_TXN_REPEATABLE_READ ? "REPEATABLE READ"
         : level & SQL_TXN_READ_COMMITTED  ? "READ COMMITTED"
                                           : "READ UNCOMMITTED";
}

SQLRETURN apply_isolation_wish(Dbc *dbc, SQLRETURN result) {
  if (dbc->txn_isolation == 0) return result;
  const char *text = isolation_name(dbc->txn_isolation);
  if ((dbc->handle.server_capabilities & CLIENT_TRANSACTIONS) == 0) {
    dbc->txn_isolation = SQL_TXN_READ_UNCOMMITTED;
    set_conn_error(dbc, NVERR_01S02,
                   "Transactions are not enabled, so transaction isolation was ignored.", 0);
    return SQL_SUCCESS_WITH_INFO;
  }
  char statement[80];
  std::snprintf(statement, sizeof statement, "SET SESSION TRANSACTION ISOLATION LEVEL %s", text);
  return odbc_stmt(dbc, statement) == SQL_SUCCESS ? result : SQL_ERROR;
}

/* The autocommit and isolation wishes made before the connect. */
SQLRETURN apply_connect_wishes(Dbc *dbc, const DataSource *ds) {
  const SQLRETURN result = apply_autocommit_wish(dbc, ds, SQL_SUCCESS);
  return result == SQL_ERROR ? result : apply_isolation_wish(dbc, result);
}

/* The keys of a data source that its session keeps from the login on:
   two data sources that agree on them give alike sessions.  The login is
   one of them, so that a connection never takes over a session that its
   own user name and password did not open. */
bool same_session_set_up(const DataSource *a, const DataSource *b) {
  const auto same = [](const char *x, const char *y) {
    return std::strcmp(x ? x : "", y ? y : "") == 0;
  };
  return same(a->uid8, b->uid8) && same(a->pwd8, b->pwd8) && same(a->database8, b->database8) &&
         same(a->initstmt8, b->initstmt8) && same(a->charset8, b->charset8) &&
         (a->auto_is_null != 0) == (b->auto_is_null != 0);
}

/* What the driver's set-up of a session assigns after the names, in the
   one SET with them: results in each column's own character set, and
   SQL_AUTO_IS_NULL off unless the data source keeps it. */
const char *session_assignments(bool keep_auto_is_null) {
  return keep_auto_is_null ? "character_set_results = NULL"
                           : "character_set_results = NULL, SQL_AUTO_IS_NULL = 0";
}

/* The client's reconnect hook (AUTO_RECONNECT).  Asked first (`fresh`
   null): a manual-commit transaction dies with its session, so no
   statement reconnects inside one; the statement fails as the session
   is gone and so does every later one until the application ends the
   transaction (nv_transact reports it lost).  Then, on the new session,
   which the client has given the connection's character set: the rest of
   the connect's set-up (session_assignments, in one statement), then
   autocommit, the isolation level, the sql_mode and the select limit as
   the old session had them, before the statement that reconnected runs.
   Without the set-up the server would convert results to the
   connection's set, which the driver reads by each column's own.
   That statement was written for the old session's reading of quotes and
   backslashes: read otherwise, a value in it could end its literal.  Once
   all of it holds, the new session is the one SQLCancel reaches. */
int session_on_reconnect(NorvikHandle *handle, NorvikHandle *fresh, void *arg) {
  Dbc *dbc = static_cast<Dbc *>(arg);
  const bool transactions = (handle->server_capabilities & CLIENT_TRANSACTIONS) != 0;
  const bool autocommit = (handle->server_status & SERVER_STATUS_AUTOCOMMIT) != 0;
  if (fresh == nullptr) {
    if (transactions && !autocommit &&
        (dbc->transaction_lost || (handle->server_status & SERVER_STATUS_IN_TRANS) != 0)) {
      dbc->transaction_lost = 1;
      return 1;
    }
    return 0;
  }
  char set_up[80];
  const int length = std::snprintf(set_up, sizeof set_up, "SET %s",
                                   session_assignments(dbc->ds && dbc->ds->auto_is_null));
  query_print(dbc, NVLOG_INFO, "%s", set_up);
  if (norvik_real_query(fresh, set_up, static_cast<size_t>(length)) != 0) return 1;
  if (transactions && ((fresh->server_status & SERVER_STATUS_AUTOCOMMIT) != 0) != autocommit) {
    query_print(dbc, NVLOG_INFO, "SET AUTOCOMMIT=%d", autocommit ? 1 : 0);
    if (norvik_autocommit(fresh, autocommit) != 0) return 1;
  }
  if (transactions && dbc->txn_isolation != 0) {
    char statement[80];
    std::snprintf(statement, sizeof statement, "SET SESSION TRANSACTION ISOLATION LEVEL %s",
                  isolation_name(dbc->txn_isolation));
    query_print(dbc, NVLOG_INFO, "%s", statement);
    if (norvik_real_query(fresh, statement, std::strlen(statement)) != 0) return 1;
  }
  if (dbc->sql_mode) {
    char *mode = read_sql_mode(fresh);
    if (!mode) return 1;
    const bool same = std::strcmp(mode, dbc->sql_mode) == 0;
    nv_no_flags_free(mode);
    if (!same) {
      SqlText text(fresh);
      text.add("SET SESSION sql_mode = '")
          .add_escaped(dbc->sql_mode, std::strlen(dbc->sql_mode))
          .add("'");
      if (!text.ok()) {
        set_norvik_error(fresh, CR_OUT_OF_MEMORY, unknown_sqlstate);
        return 1;
      }
      query_print(dbc, NVLOG_INFO, "%s", text.text());
      if (norvik_real_query(fresh, text.text(), text.length()) != 0) return 1;
    }
  }
  if (reapply_select_limit(dbc, fresh) != 0) return 1;
  /* From here the new session takes the old one's place. */
  if (!remember_cancel_target(dbc, fresh, dbc->ds)) {
    set_norvik_error(fresh, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  return 0;
}

/* One server, or the cluster connect for a data source naming several. */
SQLRETURN connect_data_source(Dbc *dbc, DataSource *ds) {
  if (ds->connection_balance || ds->ip_route) return nv_connect_cluster(dbc, ds);
  return nvodbc_do_connect(dbc, ds);
}

/* Gives up the connect function's hold on its record: the connection
   keeps one it took, anything else is freed. */
void let_go(Dbc *dbc, DataSourcePtr &ds) {
  if (ds && dbc->ds == ds.get())
    ds.release();
  else
    ds.reset();
}

/* A NUL-terminated wide string owned through the runtime's heap. */
using WideText = nv_heap_ptr<SQLWCHAR>;

/* Room for `units` characters, the first of them a NUL. */
bool wide_reserve(WideText &text, size_t units) {
  text.reset(static_cast<SQLWCHAR *>(nv_malloc(units * sizeof(SQLWCHAR), 0)));
  if (!text) return false;
  text.get()[0] = 0;
  return true;
}

bool wide_assign(WideText &text, const SQLWCHAR *from, size_t units) {
  if (!wide_reserve(text, units + 1)) return false;
  if (units) std::memcpy(text.get(), from, units * sizeof(SQLWCHAR));
  text.get()[units] = 0;
  return true;
}

/* The setup library while a prompt runs: closed on every way out. */
class SetupLibrary {
 public:
  SetupLibrary() : inited_(lt_dlinit() == 0) {}
  ~SetupLibrary() {
    if (module_) lt_dlclose(module_);
    if (inited_) lt_dlexit();
  }
  SetupLibrary(const SetupLibrary &) = delete;
  SetupLibrary &operator=(const SetupLibrary &) = delete;
  bool open(const char *path) {
    module_ = inited_ ? lt_dlopen(path) : nullptr;
    return module_ != nullptr;
  }
  nvodbc_driver_prompt prompt() const {
    return reinterpret_cast<nvodbc_driver_prompt>(lt_dlsym(module_, "Driver_Prompt"));
  }

 private:
  bool inited_;
  lt_dlhandle module_ = nullptr;
};

/* The setup library named by the driver of the data source: found in the
   system information, loaded, asked for Driver_Prompt. */
SQLRETURN find_setup_library(Dbc *dbc, DataSource *ds, SetupLibrary &library,
                             nvodbc_driver_prompt *prompt) {
  DriverPtr driver(driver_new());
  if (!driver) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  /* A data source's section names the driver by its library or, as
     unixODBC also allows, by the name of its registration. */
  const size_t units = std::min(sqlwcharlen(ds->driver), DRIVER_FIELD_UNITS - 1);
  const bool by_library = set(ds->dsn);
  sqlwcharncpy(by_library ? driver->lib : driver->name, ds->driver, units + 1);
  int found = driver_lookup(driver.get());
  if (found != 0 && by_library) {
    driver->lib[0] = 0;
    sqlwcharncpy(driver->name, ds->driver, units + 1);
    found = driver_lookup(driver.get());
  }
  if (found != 0)
    return set_dbc_errorf(dbc, "IM003", 0, "Could not find driver '%s' in system information.",
                          utf8_of(ds->driver, &ds->driver8));
  if (!set(driver->setup_lib))
    return set_dbc_error(dbc, "HY000", "Could not determine the file name of setup library.", 0);
  const char *path = ds_get_utf8attr(driver->setup_lib, &driver->setup_lib8);
  if (path == nullptr) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  if (!library.open(path))
    return set_dbc_errorf(dbc, "HY000", 0, "Could not load the setup library '%s'.", path);
  *prompt = library.prompt();
  if (*prompt == nullptr) {
    const char *reason = lt_dlerror();
    return set_dbc_error(dbc, "HY000", reason ? reason : "Driver_Prompt not found", 0);
  }
  return SQL_SUCCESS;
}

/* Asks the user through the setup library and connects with the data
   source of the answer.  The answer is written into a buffer of the
   driver's, so that a small or missing application buffer cuts only the
   copy the application gets, never the settings. */
SQLRETURN prompt_and_connect(Dbc *dbc, SQLHWND window, DataSourcePtr &ds, SQLUSMALLINT completion,
                             SQLSMALLINT caller_room, WideText *answer) {
  if (!set(ds->driver))
    return set_dbc_errorf(dbc, "HY000", 0,
                          "Could not determine the driver name; could not lookup setup "
                          "library. DSN=(%s)\n",
                          utf8_of(ds->dsn, &ds->dsn8));
  if (!window) return set_dbc_error(dbc, "IM008", "Invalid window handle", 0);
  SetupLibrary library;
  nvodbc_driver_prompt prompt = nullptr;
  if (SQLRETURN rc = find_setup_library(dbc, ds.get(), library, &prompt); rc != SQL_SUCCESS)
    return rc;

  const size_t driver_units = sqlwcharlen(ds->driver);
  static constexpr SQLWCHAR kDriverKey[] = {';', 'D', 'R', 'I', 'V', 'E', 'R', '=', 0};
  const size_t key_units = sizeof kDriverKey / sizeof kDriverKey[0] - 1;
  const size_t room = ds_to_kvpair_len(ds.get()) + key_units + driver_units + 1;
  WideText input;
  if (!wide_reserve(input, room)) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  int written = ds_to_kvpair(ds.get(), input.get(), room, ';');
  if (written < 0) return set_dbc_error(dbc, "HY000", "Failed to prepare prompt input.", 0);
  size_t length = sqlwcharlen(input.get());
  std::memcpy(input.get() + length, kDriverKey, key_units * sizeof(SQLWCHAR));
  std::memcpy(input.get() + length + key_units, ds->driver, driver_units * sizeof(SQLWCHAR));
  input.get()[length + key_units + driver_units] = 0;

  const SQLSMALLINT out_room = std::max(caller_room, kPromptRoom);
  if (!wide_reserve(*answer, static_cast<size_t>(out_room)))
    return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  SQLSMALLINT answer_length = 0;
  if (!prompt(window, input.get(), completion, answer->get(), out_room, &answer_length)) {
    set_dbc_error(dbc, "HY000", "User cancelled.", 0);
    return SQL_NO_DATA;
  }
  answer->get()[out_room - 1] = 0;

  DataSourcePtr chosen(ds_new());
  if (!chosen) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  if (SQLRETURN rc = parse_attributes(dbc, chosen.get(), answer->get(),
                                      "Failed to parse the prompt output string.");
      rc != SQL_SUCCESS)
    return rc;
  let_go(dbc, ds);
  ds = std::move(chosen);
  return connect_data_source(dbc, ds.get());
}

/* NorvikDriverConnect up to the output string, which *output receives
   in full after a connect: the application's string, or the setup
   library's answer after a prompt. */
SQLRETURN driver_connect(Dbc *dbc, SQLHWND window, const SQLWCHAR *in, SQLINTEGER in_length,
                         SQLUSMALLINT completion, SQLSMALLINT caller_room, WideText *output) {
  if (has_transport(dbc)) return set_conn_error(dbc, NVERR_08002, nullptr, 0);
  if ((in_length < 0 && in_length != SQL_NTS) || caller_room < 0)
    return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
  static constexpr SQLWCHAR kEmpty[] = {0};
  if (in == nullptr) in = kEmpty;
  const size_t units = in_length == SQL_NTS ? sqlwcharlen(in) : static_cast<size_t>(in_length);
  WideText string;
  DataSourcePtr ds(ds_new());
  if (!ds || !wide_assign(string, in, units)) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  if (SQLRETURN parsed = parse_attributes(dbc, ds.get(), string.get(),
                                          "Failed to parse the incoming connect string.");
      parsed != SQL_SUCCESS)
    return parsed;
  /* A value the section holds but memory did not would be missing from
     the connect (a password, a TLS setting), so that is no connect.
     Without a prompt the section's description and driver reach nothing,
     and stay unread. */
  const bool no_prompt = completion == SQL_DRIVER_NOPROMPT;
  if (set(ds->dsn) && (no_prompt ? ds_lookup_to_connect(ds.get()) : ds_lookup(ds.get())) == 1)
    return lookup_failed(dbc);

  SQLRETURN rc = SQL_ERROR;
  bool prompt = false;
  if (ds->no_prompt || no_prompt) {
    rc = connect_data_source(dbc, ds.get());
  } else if (completion > SQL_DRIVER_COMPLETE_REQUIRED) {
    return set_dbc_error(dbc, "HY110", "Invalid driver completion.", 0);
  } else if (completion == SQL_DRIVER_PROMPT) {
    prompt = true;
  } else {
    /* A connect that returned with information is open: asking the user
       again would connect twice. */
    rc = connect_data_source(dbc, ds.get());
    prompt = rc == SQL_ERROR;
  }
  WideText answer;
  if (prompt) rc = prompt_and_connect(dbc, window, ds, completion, caller_room, &answer);
  let_go(dbc, ds);
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (prompt) {
    *output = std::move(answer);
  } else {
    *output = std::move(string);
  }
  return rc;
}

/* The output rule of the connection string: the length cell receives the
   full length, a buffer with room receives as much as fits and a NUL, and
   "01004" says that it was cut (the full length is at least the buffer
   length). */
SQLRETURN connect_string_out(Dbc *dbc, SQLRETURN rc, bool cut, const char *message) {
  if (!cut) return rc;
  set_dbc_error(dbc, "01004", message, 0);
  return SQL_SUCCESS_WITH_INFO;
}

/* A UTF-8 text copied into a buffer of `room` bytes: as many whole
   characters as fit before the NUL. */
void copy_utf8(SQLCHAR *to, SQLSMALLINT room, const SQLCHAR *from, size_t length) {
  size_t n = std::min(length, static_cast<size_t>(room - 1));
  if (n < length)
    while (n > 0 && (from[n] & 0xC0) == 0x80) --n;
  std::memcpy(to, from, n);
  to[n] = 0;
}

/* A UTF-8 argument of the 8-bit connect functions in UTF-16.  A text that
   is given stays given when it is empty.  False when memory runs out. */
bool wide_argument(const SQLCHAR *text, SQLINTEGER length, WideText *out, SQLINTEGER *out_length) {
  *out_length = 0;
  if (text == nullptr) return true;
  if (length == SQL_NTS)
    length = static_cast<SQLINTEGER>(std::strlen(reinterpret_cast<const char *>(text)));
  if (length <= 0) {
    *out_length = length;
    return wide_assign(*out, nullptr, 0);
  }
  SQLINTEGER n = length;
  out->reset(sqlchar_as_sqlwchar(utf8_charset_info, text, &n, nullptr));
  if (n < 0 || !*out) return false;
  *out_length = n;
  return true;
}

}  // namespace

/* ------------------------------------------------------------------------
   One server
   ------------------------------------------------------------------------ */

uint64_t get_client_flags(const DataSource *ds) {
  uint64_t flags = 0x1A0000; /* multi results, plugin answers, several hosts */
  if (ds->found_rows || ds->safe) flags |= CLIENT_FOUND_ROWS;
  if (ds->no_catalog) flags |= 0x10; /* no database.table.column names */
  if (ds->compressed_proto) flags |= CLIENT_COMPRESS;
  if (ds->ignore_space) flags |= 0x100;
  if (ds->multi_statements) flags |= CLIENT_MULTI_STATEMENTS;
  if (ds->interactive) flags |= CLIENT_INTERACTIVE;
  return flags;
}

SQLRETURN nvodbc_set_initial_character_set(Dbc *dbc, const char *name, bool keep_auto_is_null) {
  NorvikHandle *handle = &dbc->handle;
  LockUnlessHeld guard(dbc->lock);
  /* The application's set changes only with the session's: a refused set
     leaves the diagnostics readable in the one before. */
  const charset_info *named = nullptr;
  if (name && *name)
    named = get_charset_by_csname(name, CS_PRIMARY, 0);
  else
    name = "utf8";
  if (norvik_set_character_set_with(handle, name, session_assignments(keep_auto_is_null)) != 0)
    return client_error(dbc);
  if (named) dbc->ansi_charset = named;
  NorvikCharsetInfo info{};
  norvik_get_character_set_info(handle, &info);
  dbc->cxn_charset = get_charset(info.number, 0);
  if (!dbc->unicode) dbc->ansi_charset = dbc->cxn_charset;
  return SQL_SUCCESS;
}

SQLRETURN nvodbc_do_connect(Dbc *dbc, DataSource *ds) {
  NorvikHandle *handle = &dbc->handle;
  if (norvik_init(handle) == nullptr)
    return set_conn_error(dbc, NVERR_HY000, norvik_server_last_error,
                          static_cast<SQLINTEGER>(norvik_server_last_errno));
  /* Every failure leaves the handle closed, also before the transport is
     up (the options hold copies), and the connection without a log. */
  auto fail = [dbc, handle] {
    forget_cancel_target(dbc);
    norvik_close(handle);
    close_query_log(dbc);
    return SQLRETURN{SQL_ERROR};
  };
  if (!make_utf8_forms(ds)) {
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return fail();
  }
  const uint64_t flags = get_client_flags(ds);
  if (ds->big_packets || ds->safe) norvik_set_max_allowed_packet(NORVIK_MAX_ALLOWED_PACKET_LARGEST);
  if (ds->named_pipe) norvik_options(handle, NORVIK_OPT_NAMED_PIPE, nullptr);
  if (ds->use_dvcnf && !text_option(dbc, NORVIK_READ_DEFAULT_GROUP, "odbc")) return fail();
  if (const char *initstmt = ds->initstmt8; initstmt && *initstmt) {
    /* The statement goes out in its UTF-8 form, before any SET NAMES. */
    if (is_set_names_statement(utf8_charset_info, initstmt)) {
      set_dbc_error(dbc, "HY000", "SET NAMES not allowed by driver", 0);
      return fail();
    }
    if (!text_option(dbc, NORVIK_INIT_COMMAND, initstmt)) return fail();
  }
  if (dbc->login_timeout) norvik_options(handle, NORVIK_OPT_CONNECT_TIMEOUT, &dbc->login_timeout);
  if (ds->readtimeout) norvik_options(handle, NORVIK_OPT_READ_TIMEOUT, &ds->readtimeout);
  if (ds->writetimeout) norvik_options(handle, NORVIK_OPT_WRITE_TIMEOUT, &ds->writetimeout);
  if (norvik_ssl_set(handle, ds->sslkey8, ds->sslcert8, ds->sslca8, ds->sslcapath8,
                     ds->sslcipher8) != 0) {
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return fail();
  }
  if (ds->sslverify) {
    const uint8_t on = 1;
    norvik_options(handle, NORVIK_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  dbc->ansi_charset = get_charset(8, 0); /* latin1 */
  if (!text_option(dbc, NORVIK_SET_CHARSET_NAME, "utf8")) return fail();
  dbc->cxn_charset = utf8_charset_info;

  if (norvik_real_connect(handle, ds->server8, ds->uid8, ds->pwd8, ds->database8, ds->port,
                          ds->socket8, flags) == nullptr) {
    set_mapped_conn_error(dbc, NVERR_HY000, norvik_error(handle), norvik_errno(handle));
    return fail();
  }
  if (!is_minimum_version(handle->server_version, "7.1.1", 5)) {
    set_dbc_error(dbc, "08001", "Driver does not support server versions under 7.1.1", 0);
    return fail();
  }
  if (!remember_cancel_target(dbc, handle, ds)) {
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return fail();
  }
  if (!prepare_session(dbc, ds)) return fail();

  if (!take_data_source(dbc, ds)) return fail();
  if (ds->log_query) open_query_log(dbc);
  std::snprintf(dbc->error_prefix, sizeof dbc->error_prefix - 1, "%s[norvikd-%s]",
                nvodbc_error_prefix, handle->server_version);
  begin_session_record(dbc);
  if (ds->auto_reconnect) {
    const uint8_t on = 1;
    norvik_options(handle, NORVIK_OPT_RECONNECT, &on);
    handle->reconnect_hook = session_on_reconnect;
    handle->reconnect_arg = dbc;
  }
  const SQLRETURN result = apply_connect_wishes(dbc, ds);
  return result == SQL_ERROR ? fail() : result;
}

/* ------------------------------------------------------------------------
   A session kept open for its next user
   ------------------------------------------------------------------------ */

bool nvodbc_reset_session(Dbc *dbc, DataSource *ds) {
  LockUnlessHeld guard(dbc->lock);
  NorvikHandle *handle = &dbc->handle;
  if (!make_utf8_forms(ds)) {
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return false;
  }
  const char *initstmt = ds->initstmt8;
  const bool has_initstmt = initstmt && *initstmt;
  if (has_initstmt && is_set_names_statement(utf8_charset_info, initstmt)) {
    set_dbc_error(dbc, "HY000", "SET NAMES not allowed by driver", 0);
    return false;
  }
  /* The session the last user left forgets it all in one exchange: the
     server logs the data source's user in on it again (what was open
     rolled back, the user variables gone, the session variables at the
     server's values) with the data source's database.  A session lost
     meanwhile is not replaced: the reset fails and the session is
     closed. */
  forget_sql_mode(dbc);
  const uint8_t reconnect = handle->reconnect;
  handle->reconnect = 0;
  const char *database = ds->database8 && *ds->database8 ? ds->database8 : nullptr;
  const bool reset = norvik_change_user(handle, ds->uid8, ds->pwd8, database) == 0 &&
                     (!has_initstmt || norvik_run_init_command(handle, initstmt) == 0);
  handle->reconnect = reconnect;
  if (!reset) {
    /* Told as a connect tells a refused login or initial statement. */
    set_mapped_conn_error(dbc, NVERR_HY000, norvik_error(handle), norvik_errno(handle));
    return false;
  }
  begin_session_record(dbc);
  /* SQLCancel logs in as the session's user, which the reset may have
     changed. */
  if (!remember_cancel_target(dbc, handle, ds)) {
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return false;
  }
  /* Then the set-up a connect makes after the login. */
  return prepare_session(dbc, ds) && take_data_source(dbc, ds);
}

SQLRETURN nvodbc_take_session(Dbc *dbc, DataSource *ds, const DataSource *current) {
  LockUnlessHeld guard(dbc->lock);
  if (!make_utf8_forms(ds)) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  if (!same_session_set_up(ds, current)) {
    if (!nvodbc_reset_session(dbc, ds)) return SQL_ERROR;
  } else {
    if (!take_data_source(dbc, ds)) return SQL_ERROR;
    begin_session_record(dbc);
  }
  if (ds->log_query) open_query_log(dbc);
  return apply_connect_wishes(dbc, ds);
}

/* ------------------------------------------------------------------------
   The connect functions
   ------------------------------------------------------------------------ */

SQLRETURN nvodbc_connect_arguments(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                                   const SQLWCHAR *uid, SQLSMALLINT uid_length,
                                   const SQLWCHAR *pwd, SQLSMALLINT pwd_length, bool to_connect,
                                   DataSourcePtr *out) {
  for (SQLSMALLINT length : {dsn_length, uid_length, pwd_length})
    if (length < 0 && length != SQL_NTS) return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
  if (dsn && (dsn_length == 0 || dsn[0] == 0))
    return set_conn_error(dbc, NVERR_HY000, "Invalid connection parameters", 0);
  DataSourcePtr ds(ds_new());
  if (!ds) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  struct Argument {
    SQLWCHAR **field;
    const SQLWCHAR *value;
    SQLSMALLINT length;
  } arguments[] = {
      {&ds->dsn, dsn, dsn_length}, {&ds->uid, uid, uid_length}, {&ds->pwd, pwd, pwd_length}};
  for (const Argument &a : arguments) {
    if (!a.value || !a.value[0] || a.length == 0) continue;
    if (ds_set_strnattr(a.field, a.value, a.length) == 0)
      return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  }
  if ((to_connect ? ds_lookup_to_connect(ds.get()) : ds_lookup(ds.get())) == 1)
    return lookup_failed(dbc);
  *out = std::move(ds);
  return SQL_SUCCESS;
}

SQLRETURN NorvikConnect(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length, const SQLWCHAR *uid,
                        SQLSMALLINT uid_length, const SQLWCHAR *pwd, SQLSMALLINT pwd_length) {
  if (has_transport(dbc)) return set_conn_error(dbc, NVERR_08002, nullptr, 0);
  nvodbc_clear_error(&dbc->error);
  DataSourcePtr ds;
  /* SQLConnect never prompts. */
  if (SQLRETURN rc = nvodbc_connect_arguments(dbc, dsn, dsn_length, uid, uid_length, pwd,
                                              pwd_length, true, &ds);
      rc != SQL_SUCCESS)
    return rc;
  SQLRETURN rc = connect_data_source(dbc, ds.get());
  let_go(dbc, ds);
  return rc;
}

SQLRETURN NorvikDriverConnect(Dbc *dbc, SQLHWND window, const SQLWCHAR *in, SQLSMALLINT in_length,
                              SQLWCHAR *out, SQLSMALLINT out_max, SQLSMALLINT *out_length,
                              SQLUSMALLINT completion) {
  WideText output;
  SQLRETURN rc = driver_connect(dbc, window, in, in_length, completion, out_max, &output);
  if (!SQL_SUCCEEDED(rc)) return rc;
  const size_t full = sqlwcharlen(output.get());
  const SQLSMALLINT room = out ? std::max<SQLSMALLINT>(out_max, 0) : 0;
  if (room > 0) {
    size_t n = std::min(full, static_cast<size_t>(room - 1));
    /* Never half of a surrogate pair. */
    if (n < full && n > 0 && (output.get()[n] & 0xFC00) == 0xDC00) --n;
    std::memcpy(out, output.get(), n * sizeof(SQLWCHAR));
    out[n] = 0;
  }
  if (out_length) *out_length = static_cast<SQLSMALLINT>(std::min<size_t>(full, 32767));
  return connect_string_out(dbc, rc, out && full >= static_cast<size_t>(room),
                            "String data, right truncated.");
}

SQLRETURN SQLConnectImpl(Dbc *dbc, const SQLCHAR *dsn, SQLSMALLINT dsn_length, const SQLCHAR *uid,
                         SQLSMALLINT uid_length, const SQLCHAR *pwd, SQLSMALLINT pwd_length) {
  WideText wide[3];
  SQLINTEGER lengths[3];
  const SQLCHAR *texts[3] = {dsn, uid, pwd};
  const SQLSMALLINT given[3] = {dsn_length, uid_length, pwd_length};
  for (int i = 0; i < 3; ++i)
    if (!wide_argument(texts[i], given[i], &wide[i], &lengths[i]))
      return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  return NorvikConnect(dbc, wide[0].get(), static_cast<SQLSMALLINT>(lengths[0]), wide[1].get(),
                       static_cast<SQLSMALLINT>(lengths[1]), wide[2].get(),
                       static_cast<SQLSMALLINT>(lengths[2]));
}

SQLRETURN SQLDriverConnectImpl(Dbc *dbc, SQLHWND window, const SQLCHAR *in, SQLSMALLINT in_length,
                               SQLCHAR *out, SQLSMALLINT out_max, SQLSMALLINT *out_length,
                               SQLUSMALLINT completion) {
  if (in_length < 0 && in_length != SQL_NTS) return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
  WideText wide_in;
  SQLINTEGER wide_length = 0;
  if (!wide_argument(in, in_length, &wide_in, &wide_length))
    return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  WideText output;
  SQLRETURN rc =
      driver_connect(dbc, window, wide_in.get(), wide_length, completion, out_max, &output);
  if (!SQL_SUCCEEDED(rc) || (!out && !out_length)) return rc;
  SQLINTEGER bytes = SQL_NTS;
  SQLCHAR *utf8 = sqlwchar_as_utf8(output.get(), &bytes);
  if (bytes < 0) {
    /* The application learns only that the connect failed. */
    nvodbc_disconnect(dbc);
    return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  }
  const size_t full = utf8 ? static_cast<size_t>(bytes) : 0;
  const SQLSMALLINT room = out ? std::max<SQLSMALLINT>(out_max, 0) : 0;
  if (room > 0) copy_utf8(out, room, utf8 ? utf8 : reinterpret_cast<const SQLCHAR *>(""), full);
  nv_no_flags_free(utf8);
  if (out_length) *out_length = static_cast<SQLSMALLINT>(std::min<size_t>(full, 32767));
  return connect_string_out(dbc, rc, out && full >= static_cast<size_t>(room), "");
}

void nvodbc_set_unicode(Dbc *dbc, bool wide) {
  if (!has_transport(dbc)) dbc->unicode = wide;
}

/* ------------------------------------------------------------------------
   Disconnecting
   ------------------------------------------------------------------------ */

SQLRETURN NorvikDisconnect(Dbc *dbc) {
  while (dbc->statements) nv_SQLFreeStmt(static_cast<Stmt *>(dbc->statements->data), SQL_DROP);
  forget_cancel_target(dbc);
  norvik_close(&dbc->handle);
  nvodbc_forget_session(dbc);
  return SQL_SUCCESS;
}

void nvodbc_forget_session(Dbc *dbc) {
  close_query_log(dbc);
  nv_no_flags_free(dbc->database);
  dbc->database = nullptr;
  forget_sql_mode(dbc);
  if (dbc->ds) ds_delete(dbc->ds);
  dbc->ds = nullptr;
}

SQLRETURN nvodbc_disconnect(Dbc *dbc) {
  if (!dbc->ds && !has_transport(dbc)) return SQL_SUCCESS;
  if (dbc->holds_check_user) {
    nv_stop_daemo_thread();
    dbc->holds_check_user = 0;
  }
  return NorvikDisconnect(dbc);
}
