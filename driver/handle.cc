/*
  handle.cc - driver start-up and the handles: the process state made by
  the first environment (what stays the same while the process runs is
  read once and kept for the next start-up), the per-thread count of
  connections that starts and ends the client library's thread state,
  the switch between the ODBC 2 and ODBC 3 forms of the shared tables,
  and the allocation, reset and release of environments, connections,
  statements and explicit descriptors.

  Environment attributes are in options.cc, diagnostics in error.cc and
  the descriptor records themselves in desc.cc.
*/
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "cluster/cluster.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/internal_statements.h"
#include "driver/process.h"
#include "driver/scroller.h"

/* ------------------------------------------------------------------------
   Process state
   ------------------------------------------------------------------------ */

unsigned int nvodbc_inited = 0;
std::mutex nvodbc_init_lock;
pthread_once_t nvodbc_thread_key_inited = PTHREAD_ONCE_INIT;
pthread_key_t nvodbc_thread_counter_key;
char *default_locale = nullptr;
char *decimal_point = nullptr;
uint32_t decimal_point_length = 0;
char *thousands_sep = nullptr;
uint32_t thousands_sep_length = 0;
const charset_info *utf8_charset_info = nullptr;
std::atomic<bool> nvodbc_ov2_inited{false};

namespace {

TypeNumberTexts type_numbers3;
TypeNumberTexts type_numbers2;
std::once_flag type_numbers_filled;

void fill_type_numbers(TypeNumberTexts &t, bool odbc2) {
  struct Entry {
    char *text;
    int number;
  };
  const Entry entries[] = {
      {t.sql_searchable, SQL_SEARCHABLE},     {t.sql_unsearchable, SQL_UNSEARCHABLE},
      {t.sql_nullable, SQL_NULLABLE},         {t.sql_no_nulls, SQL_NO_NULLS},
      {t.sql_bit, SQL_BIT},                   {t.sql_tinyint, SQL_TINYINT},
      {t.sql_smallint, SQL_SMALLINT},         {t.sql_integer, SQL_INTEGER},
      {t.sql_bigint, SQL_BIGINT},             {t.sql_decimal, SQL_DECIMAL},
      {t.sql_numeric, SQL_NUMERIC},           {t.sql_real, SQL_REAL},
      {t.sql_float, SQL_FLOAT},               {t.sql_double, SQL_DOUBLE},
      {t.sql_char, SQL_CHAR},                 {t.sql_varchar, SQL_VARCHAR},
      {t.sql_longvarchar, SQL_LONGVARCHAR},   {t.sql_longvarbinary, SQL_LONGVARBINARY},
      {t.sql_varbinary, SQL_VARBINARY},       {t.sql_binary, SQL_BINARY},
      {t.sql_datetime, SQL_DATETIME},
      {t.sql_timestamp, odbc2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP},
      {t.sql_date, odbc2 ? SQL_DATE : SQL_TYPE_DATE},
      {t.sql_time, odbc2 ? SQL_TIME : SQL_TYPE_TIME},
  };
  for (const Entry &e : entries) std::snprintf(e.text, 6, "%d", e.number);
}

/* What newlocale reads to find the environment's numeric locale. */
constexpr const char *LOCALE_VARIABLES[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};

/* The values of LOCALE_VARIABLES when the conventions were read, each as
   a byte saying whether it was set, the value and a NUL; null until the
   first reading. */
char *conventions_source = nullptr;

bool same_locale_environment() {
  const char *kept = conventions_source;
  if (kept == nullptr) return false;
  for (const char *name : LOCALE_VARIABLES) {
    const char *value = std::getenv(name);
    if ((*kept++ == 1) != (value != nullptr)) return false;
    const size_t length = std::strlen(kept);
    if (value != nullptr && std::strcmp(kept, value) != 0) return false;
    kept += length + 1;
  }
  return true;
}

/* Copies of LOCALE_VARIABLES' values for same_locale_environment. */
char *locale_environment() {
  size_t size = 0;
  for (const char *name : LOCALE_VARIABLES) {
    const char *value = std::getenv(name);
    size += 2 + (value ? std::strlen(value) : 0);
  }
  char *copy = static_cast<char *>(nv_malloc(size, 0));
  if (copy == nullptr) return nullptr;
  char *to = copy;
  for (const char *name : LOCALE_VARIABLES) {
    const char *value = std::getenv(name);
    *to++ = value ? 1 : 0;
    const size_t length = value ? std::strlen(value) : 0;
    if (length) std::memcpy(to, value, length);
    to[length] = 0;
    to += length + 1;
  }
  return copy;
}

void release_numeric_locale() {
  nv_no_flags_free(decimal_point);
  nv_no_flags_free(thousands_sep);
  nv_no_flags_free(conventions_source);
  decimal_point = thousands_sep = conventions_source = nullptr;
  decimal_point_length = thousands_sep_length = 0;
}

/* Copies of the environment's numeric conventions, read through a locale
   object of their own: switching the process's LC_NUMERIC would change
   number formatting under the application's other threads.

   Loading a locale is most of what a start-up costs, and a driver manager
   frees its last environment at every disconnect and makes a new one at
   the next connect, so the start-up runs once per connect.  The copies
   therefore stay for the process and are read again only when the
   variables that name the locale have changed (or the last reading ran
   out of memory). */
void read_numeric_locale() {
  const char *current = setlocale(LC_NUMERIC, nullptr);
  if (current == nullptr) current = "C";
  if (default_locale == nullptr || std::strcmp(default_locale, current) != 0) {
    nv_no_flags_free(default_locale);
    default_locale = nv_strdup(current, 0);
  }
  if (decimal_point && thousands_sep && same_locale_environment()) return;
  release_numeric_locale();
  locale_t env_locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  const char *point = env_locale ? nl_langinfo_l(RADIXCHAR, env_locale) : nl_langinfo(RADIXCHAR);
  const char *sep = env_locale ? nl_langinfo_l(THOUSEP, env_locale) : nl_langinfo(THOUSEP);
  decimal_point = nv_strdup(point ? point : ".", 0);
  thousands_sep = nv_strdup(sep ? sep : "", 0);
  decimal_point_length = decimal_point ? static_cast<uint32_t>(std::strlen(decimal_point)) : 0;
  thousands_sep_length = thousands_sep ? static_cast<uint32_t>(std::strlen(thousands_sep)) : 0;
  if (env_locale) freelocale(env_locale);
  conventions_source = locale_environment();
}

}  // namespace

void init_getfunctions(void) {
  std::call_once(type_numbers_filled, [] {
    fill_type_numbers(type_numbers3, false);
    fill_type_numbers(type_numbers2, true);
  });
}

const TypeNumberTexts &nvodbc_type_numbers_for(bool odbc2) {
  return odbc2 ? type_numbers2 : type_numbers3;
}

constinit thread_local int8_t nvodbc_call_form = -1;

bool nvodbc_odbc2_in_force(void) {
  const int8_t form = nvodbc_call_form;
  return form < 0 ? nvodbc_ov2_inited.load(std::memory_order_acquire) : form == 1;
}

const Env *nvodbc_env_of(SQLSMALLINT type, const void *handle) {
  if (!handle) return nullptr;
  switch (type) {
    case SQL_HANDLE_ENV: return handle_env(static_cast<const Env *>(handle));
    case SQL_HANDLE_DBC: return handle_env(static_cast<const Dbc *>(handle));
    case SQL_HANDLE_STMT: return handle_env(static_cast<const Stmt *>(handle));
    case SQL_HANDLE_DESC: return handle_env(static_cast<const Desc *>(handle));
    default: return nullptr;
  }
}

void nvodbc_thread_key_create(void) {
  /* No destructor: the count is released by the thread's last
     connection. */
  pthread_key_create(&nvodbc_thread_counter_key, nullptr);
}

void nvodbc_init(void) {
  std::lock_guard<std::mutex> guard(nvodbc_init_lock);
  if (nvodbc_inited++ != 0) return;
  nv_init();
  init_getfunctions();
  read_numeric_locale();
  /* A compiled-in collation: looked up once for the process. */
  if (utf8_charset_info == nullptr)
    utf8_charset_info = get_charset_by_csname("utf8", CS_PRIMARY, 0);
  nv_balance_init();
}

void nvodbc_end(void) {
  std::lock_guard<std::mutex> guard(nvodbc_init_lock);
  if (nvodbc_inited == 0 || --nvodbc_inited != 0) return;
  nv_balance_end();
}

void nvodbc_ov_init(SQLINTEGER odbc_version) {
  if (odbc_version == SQL_OV_ODBC2)
    nvodbc_sqlstate2_init();
  else if (nvodbc_ov2_inited.load(std::memory_order_acquire))
    nvodbc_sqlstate3_init();
}

/* ------------------------------------------------------------------------
   Per-thread connection count
   ------------------------------------------------------------------------ */

namespace {

/* One more connection on the calling thread; the first starts the client
   library's thread state.  False when the counter cell cannot be made. */
bool count_connection() {
  auto *cell = static_cast<uint64_t *>(pthread_getspecific(nvodbc_thread_counter_key));
  if (cell) {
    ++*cell;
    return true;
  }
  cell = static_cast<uint64_t *>(nv_malloc(sizeof *cell, 0));
  if (!cell) return false;
  *cell = 1;
  if (pthread_setspecific(nvodbc_thread_counter_key, cell) != 0) {
    nv_no_flags_free(cell);
    return false;
  }
  norvik_thread_init();
  return true;
}

/* One connection less on the calling thread; the last ends the client
   library's thread state. */
void uncount_connection() {
  auto *cell = static_cast<uint64_t *>(pthread_getspecific(nvodbc_thread_counter_key));
  if (!cell) return;
  uint64_t was = *cell;
  if (was != 0) --*cell;
  if (was > 1) return;
  pthread_setspecific(nvodbc_thread_counter_key, nullptr);
  nv_no_flags_free(cell);
  norvik_thread_end();
}

template <class H>
void release_handle(H *h) {
  h->kind = HandleKind::none;
  delete h;
}

}  // namespace

/* ------------------------------------------------------------------------
   Environments
   ------------------------------------------------------------------------ */

SQLRETURN nv_SQLAllocEnv(Env **out) {
  pthread_once(&nvodbc_thread_key_inited, nvodbc_thread_key_create);
  nvodbc_init();
  Env *env = new (std::nothrow) Env();
  if (!env) {
    nvodbc_end();
    return SQL_ERROR;
  }
  *out = env;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLFreeEnv(Env *env) {
  release_handle(env);
  nvodbc_end();
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Connections
   ------------------------------------------------------------------------ */

SQLRETURN nv_SQLAllocConnect(Env *env, Dbc **out) {
  if (!count_connection()) return set_env_error(env, NVERR_HY001, nullptr, 0);
  /* A refused allocation is no connection of this thread. */
  auto refuse = [](SQLRETURN rc) {
    uncount_connection();
    return rc;
  };
  constexpr unsigned long kMinClientVersion = 40100;
  unsigned long client_version = norvik_get_client_version();
  if (client_version < kMinClientVersion) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Wrong libnorvikclient library version: %ld.  NvODBC needs at least "
                  "version: %ld",
                  static_cast<long>(client_version), static_cast<long>(kMinClientVersion));
    return refuse(set_env_error(env, NVERR_HY000, text, 0));
  }
  if (env->odbc_version == 0)
    return refuse(set_env_error(
        env, NVERR_HY010, "Can't allocate connection until ODBC version specified.", 0));
  Dbc *dbc = new (std::nothrow) Dbc();
  if (!dbc) return refuse(set_env_error(env, NVERR_HY001, nullptr, 0));

  dbc->last_alive_check = nvodbc_clock();
  dbc->env = env;
  dbc->env_link.data = dbc;
  {
    std::lock_guard<std::mutex> guard(env->lock);
    env->connections = list_add(env->connections, &dbc->env_link);
  }
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    nvodbc_ov_init(env->odbc_version);
  }
  *out = dbc;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLFreeConnect(Dbc *dbc) {
  /* Statements belong to the connection's session and are dropped by the
     disconnect; any that remain (the connection was never connected)
     would keep a pointer to this record, so they go with it. */
  while (dbc->statements) nv_SQLFreeStmt(static_cast<Stmt *>(dbc->statements->data), SQL_DROP);
  {
    std::lock_guard<std::mutex> guard(dbc->env->lock);
    dbc->env->connections = list_delete(dbc->env->connections, &dbc->env_link);
  }
  nv_no_flags_free(dbc->database);
  forget_sql_mode(dbc);
  if (dbc->ds) ds_delete(dbc->ds);
  for (list_node *node = dbc->descriptors; node;) {
    list_node *next = node->next;
    desc_free(static_cast<Desc *>(node->data));
    nv_no_flags_free(node);
    node = next;
  }
  release_handle(dbc);
  uncount_connection();
  return SQL_SUCCESS;
}

void nvodbc_thread_end(void) {
  auto *cell = static_cast<uint64_t *>(pthread_getspecific(nvodbc_thread_counter_key));
  if (!cell) return;
  pthread_setspecific(nvodbc_thread_counter_key, nullptr);
  nv_no_flags_free(cell);
  norvik_thread_end();
}

Dbc *nvodbc_handle_dbc(SQLSMALLINT type, void *handle) {
  if (!handle) return nullptr;
  switch (type) {
    case SQL_HANDLE_DBC:
      return static_cast<Dbc *>(handle);
    case SQL_HANDLE_STMT:
      return static_cast<Stmt *>(handle)->dbc;
    case SQL_HANDLE_DESC: {
      auto *desc = static_cast<Desc *>(handle);
      if (desc->alloc_type == SQL_DESC_ALLOC_USER) return desc->dbc;
      return desc->stmt ? desc->stmt->dbc : nullptr;
    }
    default:
      return nullptr;
  }
}

/* ------------------------------------------------------------------------
   Statements
   ------------------------------------------------------------------------ */

namespace {

/* Frees what a statement allocation made so far. */
void discard_stmt(Stmt *stmt) {
  for (Desc *desc : {stmt->ard, stmt->ird, stmt->apd, stmt->ipd})
    if (desc) desc_free(desc);
  if (stmt->batch_text.text) dynstr_free(&stmt->batch_text);
  delete_dynamic(&stmt->marker_positions);
  release_handle(stmt);
}

}  // namespace

SQLRETURN nv_SQLAllocStmt(Dbc *dbc, Stmt **out) {
  auto out_of_memory = [dbc] {
    return set_dbc_error(dbc, "HY001", "Memory allocation error", NVERR_HY001);
  };
  Stmt *stmt = new (std::nothrow) Stmt();
  if (!stmt) {
    nv_error(EE_OUTOFMEMORY, 0, static_cast<unsigned int>(sizeof(Stmt)));
    return out_of_memory();
  }
  stmt->dbc = dbc;
  stmt->options = dbc->stmt_options;
  std::memcpy(stmt->error.sqlstate, "00000", NVODBC_SQLSTATE_SIZE);
  init_dynamic_array(&stmt->marker_positions, sizeof(uint64_t), 0, 0);
  /* Only a connected connection has a data source to ask. */
  if (dbc->ds && dbc->ds->cache_insert_values &&
      init_dynamic_string(&stmt->batch_text, "", 1024, 1024)) {
    discard_stmt(stmt);
    return out_of_memory();
  }
  stmt->ard = desc_alloc(stmt, SQL_DESC_ALLOC_AUTO, DESC_APP, DESC_ROW);
  stmt->ird = desc_alloc(stmt, SQL_DESC_ALLOC_AUTO, DESC_IMP, DESC_ROW);
  stmt->apd = desc_alloc(stmt, SQL_DESC_ALLOC_AUTO, DESC_APP, DESC_PARAM);
  stmt->ipd = desc_alloc(stmt, SQL_DESC_ALLOC_AUTO, DESC_IMP, DESC_PARAM);
  if (!stmt->ard || !stmt->ird || !stmt->apd || !stmt->ipd) {
    discard_stmt(stmt);
    return out_of_memory();
  }
  stmt->imp_ard = stmt->ard;
  stmt->imp_apd = stmt->apd;
  stmt->dbc_link.data = stmt;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    dbc->statements = list_add(dbc->statements, &stmt->dbc_link);
  }
  *out = stmt;
  return SQL_SUCCESS;
}

namespace {

void close_result(Stmt *stmt, int drain) {
  /* Only the statement's own calls change its result.  The rest of a
     result read row by row comes off the connection as it is freed, and
     the results after it are drained from it (a statement that executed
     may have them, result set or not): both under the connection's lock,
     which comes before the result's. */
  const bool server_result = stmt->result && !stmt->built.owned;
  const bool row_by_row = server_result && !stmt->result->data;
  drain = drain && (server_result || stmt->state == ST_EXECUTED);
  std::optional<LockUnlessHeld> connection;
  if (drain || row_by_row) connection.emplace(stmt->dbc->lock);
  {
    std::lock_guard<HandleLock> guard(stmt->result_lock);
    if (stmt->result && stmt->built.owned) {
      if (stmt->result->field_alloc.used_blocks || stmt->result->field_alloc.free_blocks)
        free_root(&stmt->result->field_alloc, 0);
      nv_no_flags_free(stmt->result);
    } else if (stmt->result) {
      norvik_free_result(stmt->result);
    }
    nv_no_flags_free(stmt->built.values);
    nv_no_flags_free(stmt->built.rows);
    nv_no_flags_free(stmt->built.lengths);
    stmt->built.values = nullptr;
    stmt->built.rows = nullptr;
    stmt->built.lengths = nullptr;
    stmt->result = nullptr;
    stmt->built.owned = 0;
    /* The IRD's records point into the result's column descriptions: with
       the result gone they describe nothing. */
    stmt->ird->count = 0;
    desc_changed(stmt->ird);
    stmt->built.transform = nullptr;
    stmt->affected_rows = 0;
    stmt->load_skipped = stmt->load_task = 0;
    /* Before the first rowset of no result; the kept rows' room stays. */
    Rowset &rowset = stmt->rowset;
    rowset.start = -1;
    rowset.rows = rowset.current = 0;
    rowset.values = nullptr;
    rowset.first = rowset.end = nullptr;
    rowset.kept.count = 0;
    rowset.kept.used = 0;
    if (rowset.deleted_rows) std::memset(rowset.deleted, 0, rowset.deleted_room);
    rowset.deleted_rows = 0;
  }
  if (drain) {
    NorvikHandle *handle = &stmt->dbc->handle;
    /* Only the statement's own: another statement's further results are
       that statement's to read.  A failed step ends the draining: the
       connection cannot say any more whether results wait. */
    while (further_results_of(stmt) && norvik_next_result(handle) == 0)
      norvik_free_result(norvik_store_result(handle));
  }
  stmt->dae_type = DAE_NONE;
}

void close_cursor(Stmt *stmt) {
  /* A fetch of another thread reads the scroller and the state. */
  std::lock_guard<HandleLock> guard(stmt->result_lock);
  stmt->state = ST_UNKNOWN;
  nv_no_flags_free(stmt->table_name);
  stmt->table_name = nullptr;
  stmt->dummy_bind_state = DUMMY_BIND_NONE;
  stmt->unique_key.validated = 0;
  for (auto &part : stmt->unique_key.parts) part.bound = 0;
  stmt->unique_key.count = 0;
  if (stmt->setpos_apd) desc_free(stmt->setpos_apd);
  stmt->setpos_apd = nullptr;
  /* The prefetch scroller lives until the cursor closes. */
  scroller_reset(stmt);
}

void reset_statement(Stmt *stmt) {
  nv_no_flags_free(stmt->stmt_text);
  nv_no_flags_free(stmt->saved_text);
  stmt->stmt_text = stmt->stmt_text_end = nullptr;
  stmt->saved_text = stmt->saved_text_end = nullptr;
  stmt->marker_count = 0;
  stmt->text_kind = {};
  /* The status and operation arrays are the application's attributes,
     which hold for the statement's next results too (the rows of a
     catalog function report into them as any rows do); the one that
     SQLExtendedFetch passed is its call's own. */
  stmt->options.rowset_status_ex = nullptr;
}

void drop(Stmt *stmt) {
  desc_remove_stmt(stmt->apd, stmt);
  desc_remove_stmt(stmt->ard, stmt);
  for (Desc *desc : {stmt->imp_apd, stmt->imp_ard, stmt->ipd, stmt->ird}) desc_free(desc);
  nv_no_flags_free(stmt->cursor_name);
  nv_no_flags_free(stmt->built.column_order);
  delete_dynamic(&stmt->marker_positions);
  if (stmt->batch_text.text) dynstr_free(&stmt->batch_text);
  if (stmt->row_text.text) dynstr_free(&stmt->row_text);
  nv_no_flags_free(stmt->plan.bound);
  nv_no_flags_free(stmt->plan.columns);
  KeptRows &kept = stmt->rowset.kept;
  nv_no_flags_free(kept.bytes);
  nv_no_flags_free(kept.places);
  nv_no_flags_free(kept.lengths);
  nv_no_flags_free(kept.values);
  nv_no_flags_free(stmt->rowset.deleted);
  Dbc *dbc = stmt->dbc;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    dbc->statements = list_delete(dbc->statements, &stmt->dbc_link);
    if (dbc->results_owner == stmt) dbc->results_owner = nullptr;
  }
  release_handle(stmt);
}

}  // namespace

SQLRETURN nv_SQLFreeStmtExtended(Stmt *stmt, SQLUSMALLINT option, int drain) {
  switch (option) {
    case SQL_CLOSE: case SQL_DROP:
      stmt->cancelled.store(false, std::memory_order_release);
      break;
    case SQL_UNBIND: case SQL_RESET_PARAMS:
      break;
    case FREE_STMT_CLOSE_RESULT: case FREE_STMT_RESET:
      stmt->cancelled.store(false, std::memory_order_release);
      break;
    default:
      return set_error(stmt, NVERR_HY092, nullptr, 0);
  }
  if (option == SQL_UNBIND) {
    /* A fetch of another thread reads the bindings and writes the rows
       under the result's lock: once the unbind returns, no fetch writes
       the buffers it unbound. */
    std::lock_guard<HandleLock> guard(stmt->result_lock);
    /* An explicit ARD may hold records copied from a parameter
       descriptor, with values they own. */
    desc_free_paramdata(stmt->ard);
    stmt->ard->count = 0;
    stmt->ard->records.count = 0;
    desc_changed(stmt->ard);
    return SQL_SUCCESS;
  }
  desc_free_paramdata(stmt->apd);
  stmt->dae_type = DAE_NONE;
  if (option == SQL_RESET_PARAMS) {
    stmt->apd->count = 0;
    return SQL_SUCCESS;
  }
  close_result(stmt, drain);
  if (option == FREE_STMT_CLOSE_RESULT) return SQL_SUCCESS;
  close_cursor(stmt);
  if (option == SQL_CLOSE) return SQL_SUCCESS;
  reset_statement(stmt);
  if (option == FREE_STMT_RESET) return SQL_SUCCESS;
  drop(stmt);
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLFreeStmt(Stmt *stmt, SQLUSMALLINT option) {
  return nv_SQLFreeStmtExtended(stmt, option, 1);
}

/* ------------------------------------------------------------------------
   Explicit descriptors
   ------------------------------------------------------------------------ */

SQLRETURN nv_SQLAllocDesc(Dbc *dbc, Desc **out) {
  Desc *desc = desc_alloc(nullptr, SQL_DESC_ALLOC_USER, DESC_APP, DESC_UNKNOWN);
  auto *node = static_cast<list_node *>(nv_malloc(sizeof(list_node), NV_FLAG_ZEROFILL));
  if (!desc || !node) {
    if (desc) desc_free(desc);
    nv_no_flags_free(node);
    return set_dbc_error(dbc, "HY001", "Memory allocation error", NVERR_HY001);
  }
  desc->dbc = dbc;
  node->data = desc;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    dbc->descriptors = list_add(dbc->descriptors, node);
  }
  *out = desc;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLFreeDesc(Desc *desc) {
  if (desc->alloc_type != SQL_DESC_ALLOC_USER)
    return set_desc_error(desc, "HY017",
                          "Invalid use of an automatically allocated descriptor handle.",
                          NVERR_HY017);
  Dbc *dbc = desc->dbc;
  {
    /* Statements of other threads may be executing or fetching through
       the descriptor: each goes back to its own under the locks that its
       requests and its fetches read it under, and the records are freed
       only once none can reach them. */
    std::lock_guard<DbcMutex> guard(dbc->lock);
    for (list_node *node = dbc->descriptors; node; node = node->next) {
      if (node->data == desc) {
        dbc->descriptors = list_delete(dbc->descriptors, node);
        nv_no_flags_free(node);
        break;
      }
    }
    for (list_node *node = desc->stmts; node;) {
      list_node *next = node->next;
      auto *stmt = static_cast<Stmt *>(node->data);
      {
        std::lock_guard<HandleLock> result(stmt->result_lock);
        if (stmt->apd == desc) stmt->apd = stmt->imp_apd;
        if (stmt->ard == desc) stmt->ard = stmt->imp_ard;
      }
      nv_no_flags_free(node);
      node = next;
    }
    desc->stmts = nullptr;
  }
  desc_free(desc);
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

const TypeNumberTexts &nvodbc_type_numbers(void) {
  return nvodbc_odbc2_in_force() ? type_numbers2 : type_numbers3;
}
