/*
  nvpool.cc - the connection pool: the registry of pools, the making of a
  pool with its node caches and idle quotas, the initial connections,
  opening, lending, taking back, testing and closing pooled connections,
  the node choice, the overdue sweep, the retest of invalid nodes, the
  idle-count adjustment and the manager thread that runs the last three,
  and the pooled connect and disconnect with the pool attributes.

  A pooled connect lends the application's connection the client state of
  a connection kept in the pool; the pooled disconnect moves that state
  back and returns the connection.  The state has one owner at a time:
  while it is lent, the pooled record holds nothing of it.  Each record
  keeps its own data source: the application's connection reads its flags
  from its own connection string.  A connection comes back into the pool
  only once its session is reset to what a new connect gives (see
  nvodbc_reset_session); one that cannot be reset is closed.

  No exported ODBC function calls into this unit: only the pool's own
  entry points in cluster.h reach it, and only the tests call those (see
  cluster/README.md).

  Records and lock order: nvpool.h.
*/
#include "cluster/cluster.h"
#include "cluster/nvpool.h"
#include "driver/internal_statements.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/connect.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/execute.h"
#include "driver/log.h"
#include "driver/process.h"

/* ------------------------------------------------------------------------
   Clocks
   ------------------------------------------------------------------------ */

namespace {

uint64_t ticks_per_second() {
  static const uint64_t hz = [] {
    long value = sysconf(_SC_CLK_TCK);
    return value > 0 ? static_cast<uint64_t>(value) : uint64_t{100};
  }();
  return hz;
}

}  // namespace

uint64_t npool_monotonic_ticks(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t hz = ticks_per_second();
  return static_cast<uint64_t>(now.tv_sec) * hz +
         static_cast<uint64_t>(now.tv_nsec) * hz / 1000000000u;
}

time_t npool_monotonic_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

uint64_t (*npool_ticks)(void) = npool_monotonic_ticks;
time_t (*npool_seconds)(void) = npool_monotonic_seconds;

namespace {

constexpr uint64_t kWaitStepMicroseconds = 100;
constexpr uint64_t kManagerCycleMicroseconds = 1000;
constexpr uint32_t kDefaultCheckoutTimeout = 500;
constexpr uint32_t kDefaultTestPeriod = 20;
constexpr uint32_t kDefaultKeepIdlePeriod = 60;
constexpr uint32_t kDefaultOverduePeriod = 60;
constexpr uint32_t kRegistrySize = 100;

constexpr char kTimedOut[] = "Get connection time out.";

/* A new UTF-8 copy of a wide text; null for none or when memory runs
   out (*failed tells the two apart). */
char *utf8_copy(const SQLWCHAR *text, bool *failed) {
  *failed = false;
  if (text == nullptr) return nullptr;
  SQLINTEGER length = SQL_NTS;
  SQLCHAR *utf8 = sqlwchar_as_utf8(text, &length);
  if (length < 0) {
    *failed = true;
    return nullptr;
  }
  /* An empty text comes back as null: keep it as an empty copy. */
  if (utf8 == nullptr) {
    utf8 = reinterpret_cast<SQLCHAR *>(nv_strdup("", 0));
    *failed = utf8 == nullptr;
  }
  return reinterpret_cast<char *>(utf8);
}

/* A new wide copy of a UTF-8 text; null when memory runs out. */
SQLWCHAR *wide_copy(const char *text) {
  SQLINTEGER length = SQL_NTS;
  SQLWCHAR *wide =
      sqlchar_as_sqlwchar(utf8_charset_info, reinterpret_cast<const SQLCHAR *>(text), &length,
                          nullptr);
  if (wide == nullptr && length == 0) {
    wide = static_cast<SQLWCHAR *>(nv_malloc(sizeof(SQLWCHAR), NV_FLAG_ZEROFILL));
  }
  return wide;
}

/* The data source of a connection string, completed from the system
   information when it names a DSN; null when it cannot be read. */
DataSourcePtr data_source_of(const SQLWCHAR *text) {
  DataSourcePtr ds(ds_new());
  if (!ds || ds_from_kvpair(ds.get(), text, ';') != 0) return nullptr;
  if (ds->dsn && ds->dsn[0] && ds_lookup(ds.get()) == 1) return nullptr;
  return ds;
}

/* The data source as a connection string (";" between pairs), in wide
   form; null when it cannot be written. */
SQLWCHAR *connection_string_of(const DataSource *ds) {
  const size_t room = ds_to_kvpair_len(ds) + 1;
  auto *text = static_cast<SQLWCHAR *>(nv_malloc(room * sizeof(SQLWCHAR), 0));
  if (text == nullptr) return nullptr;
  if (ds_to_kvpair(ds, text, room, ';') < 0) {
    nv_no_flags_free(text);
    return nullptr;
  }
  return text;
}

using WidePtr = nv_heap_ptr<SQLWCHAR>;

bool set(const char *text) { return text != nullptr && *text != 0; }

/* Tries a lock until it is had or `expired` says the wait is over. */
template <class Lockable, class Expired>
bool lock_within(Lockable &lock, Expired expired) {
  while (!lock.try_lock()) {
    if (expired()) return false;
    nv_sleep(kWaitStepMicroseconds);
  }
  return true;
}

uint64_t expiry_after(uint32_t life) { return life ? npool_ticks() + life : 0; }

bool overdue(const PooledConnection *conn, uint64_t now) {
  return conn->expiry != 0 && conn->expiry < now;
}

/* Node caches in table order. */
template <class Visit>
void for_each_node(Pool *pool, Visit visit) {
  if (!pool->nodes_made) return;
  for (uint64_t i = 0; i < pool->nodes.record_count; ++i)
    visit(static_cast<NodeCache *>(nv_hash_element(&pool->nodes, i)));
}

/* Takes a connection out of its node's list, moving the list head when it
   was the head.  Under the node's lock. */
void unlink_conn(NodeCache *node, PooledConnection *conn) {
  PooledConnection *next = npool_remove_conn(conn);
  if (node->connections == conn) node->connections = next;
}

/* Closes a connection of the node and lowers the pool's total; the
   caller adjusts the node's counts.  Under the node's lock. */
void close_conn(NodeCache *node, PooledConnection *conn) {
  unlink_conn(node, conn);
  npool_disconnect(conn);
  npool_free_conn(&conn);
  npool_total_conn_num_minus(node->pool);
}

/* The same for an available connection, whose node counts it as idle. */
void close_idle_conn(NodeCache *node, PooledConnection *conn) {
  close_conn(node, conn);
  --node->idle;
  --node->total;
}

/* Whether the server ended an idle connection's session: an idle session
   has nothing to read, so a socket that hung up, or that holds the end of
   the stream or (without TLS, whose own records may wait there) a packet
   nobody asked for, holds a session that is gone.  No round trip. */
bool session_gone(const PooledConnection *conn) {
  Vio *vio = conn->dbc->handle.net.vio;
  if (vio == nullptr) return true;
  const int events = vio_io_wait(vio, POLLIN, 0);
  if (events == 0) return false;
  if (events < 0 || (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  if (vio->ssl_arg == nullptr) return true;
  char byte;
  return recv(vio_fd(vio), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

/* Closes an available connection; a lent one is flagged, so that it is
   closed when it comes back.  Under the node's lock. */
void close_or_discard(NodeCache *node, PooledConnection *conn) {
  if (conn->available)
    close_idle_conn(node, conn);
  else
    conn->discard = 1;
}

}  // namespace

/* ------------------------------------------------------------------------
   Registry
   ------------------------------------------------------------------------ */

namespace {

struct Registry {
  std::mutex lock;
  nv_hash pools;
  bool inited = false;
};

Registry registry;

/* Starts the registry unless it runs; under its lock. */
bool registry_start() {
  if (registry.inited) return true;
  if (_nv_hash_init(&registry.pools, 0, &nv_charset_bin, kRegistrySize, 0, 0,
                    npool_manager_get_key, npool_manager_free, 0))
    return false;
  debug_init();
  registry.inited = true;
  return true;
}

/* Whether a pool out of the registry has nothing left that refers to it;
   under the registry lock. */
bool unused(Pool *pool) {
  if (pool->registered || pool->borrowers != 0) return false;
  std::lock_guard<std::mutex> guard(pool->active_lock);
  return pool->active == 0;
}

/* Takes the pool out of the registry when the registry holds it; under
   the registry lock. */
void unregister(Pool *pool) {
  if (!pool->registered) return;
  if (registry.inited && npool_get(pool->name) == pool) nv_hash_delete(&registry.pools, pool);
  pool->registered = false;
}

}  // namespace

void npool_manager_begin(void) {
  std::lock_guard<std::mutex> guard(registry.lock);
  registry_start();
}

void npool_manager_end(void) {
  std::lock_guard<std::mutex> guard(registry.lock);
  if (!registry.inited || registry.pools.record_count != 0) return;
  nv_hash_free(&registry.pools);
  debug_free();
  registry.inited = false;
}

void npool_manager_lock(void) { registry.lock.lock(); }
void npool_manager_unlock(void) { registry.lock.unlock(); }

Pool *npool_get(const char *name) {
  if (name == nullptr || !registry.inited) return nullptr;
  return static_cast<Pool *>(nv_hash_search(
      &registry.pools, reinterpret_cast<const uint8_t *>(name), std::strlen(name)));
}

int npool_put(Pool *pool) {
  if (pool == nullptr || !registry_start()) return -1;
  if (nv_hash_insert(&registry.pools, pool)) return -1;
  pool->registered = true;
  return 0;
}

Pool *npool_add_pool(Dbc *dbc, const SQLWCHAR *connection_string) {
  Pool *pool = npool_init(dbc, connection_string);
  if (pool == nullptr) return nullptr;
  if (npool_put(pool) != 0) {
    npool_free(pool);
    set_conn_error(dbc, NVERR_HY001, nullptr, 0);
    return nullptr;
  }
  return pool;
}

void npool_delete_pool(const char *name) {
  Pool *gone = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    Pool *pool = npool_get(name);
    if (pool == nullptr) return;
    unregister(pool);
    if (unused(pool)) gone = pool;
  }
  npool_free(gone);
}

void npool_free(Pool *pool) {
  if (pool == nullptr) return;
  npool_stop_pool_manager(pool);
  pool->init_stop = true;
  if (pool->init_thread.joinable()) pool->init_thread.join();
  if (pool->node_status_made) {
    npool_stop_node_monitor(pool);
    nv_hash_free(&pool->node_status);
  }
  npool_ncs_free(pool);
  if (pool->env) nv_SQLFreeEnv(pool->env);
  for (char *text : {pool->name, pool->uid, pool->database}) nv_no_flags_free(text);
  /* The connection string holds the password too. */
  free_secret(pool->pwd);
  free_secret(pool->connection_string);
  npool_conf_free(pool->config);
  delete pool;
}

const uint8_t *npool_manager_get_key(const void *record, size_t *length, bool) {
  const char *name = static_cast<const Pool *>(record)->name;
  *length = std::strlen(name);
  return reinterpret_cast<const uint8_t *>(name);
}

/* The registry does not own its pools. */
void npool_manager_free(void *) {}

/* ------------------------------------------------------------------------
   Configuration and parameters
   ------------------------------------------------------------------------ */

PoolConfig *npool_conf_init_ds(const DataSource *ds) {
  auto *config = new (std::nothrow) PoolConfig();
  if (config == nullptr) return nullptr;
  *config = PoolConfig{ds->pool_init_size,
                       ds->pool_max_active_size,
                       ds->pool_max_idle,
                       ds->pool_min_idle,
                       ds->pool_idle_life,
                       ds->pool_checkout_timeout,
                       ds->pool_used_life,
                       ds->pool_test_invalid_conn,
                       ds->pool_test_invalid_conn_period,
                       ds->pool_keep_idle_period,
                       ds->pool_clean_overdue_period,
                       ds->pool_test_borrow,
                       ds->pool_test_return,
                       ds->pool_lbs,
                       ds->pool_server_balance,
                       ds->pool_manager,
                       ds->pool_keep_idle,
                       ds->pool_clear_overdue};
  return config;
}

void npool_conf_free(PoolConfig *config) { delete config; }

int check_pool_param(const DataSource *ds) {
  if (ds == nullptr) return -1;
  if (ds->pool_min_idle > ds->pool_max_idle || ds->pool_max_idle > ds->pool_max_active_size ||
      ds->pool_init_size > ds->pool_max_idle)
    return -1;
  return 0;
}

uint32_t ip_counter(const char *text) {
  if (text == nullptr || *text == 0) return 0;
  uint32_t count = 1;
  for (const char *p = text; *p; ++p)
    if (*p == ';' && p[1] != 0) ++count;
  return count;
}

char *first_ip(const char *text, const char **rest) {
  const char *end = std::strchr(text, ';');
  const size_t length = end ? static_cast<size_t>(end - text) : std::strlen(text);
  if (rest) *rest = end ? end + 1 : text + length;
  return nv_strndup(text, length, 0);
}

int npool_conf_init_str(PoolConfig *, const char *) { return 0; }
int npool_get_used_num(Pool *) { return 0; }
int npool_get_idle_num(Pool *) { return 0; }
int npool_start_node_monitor(Pool *) { return 0; }
int npool_stop_node_monitor(Pool *) { return 0; }

/* ------------------------------------------------------------------------
   Making a pool
   ------------------------------------------------------------------------ */

Pool *npool_init(Dbc *dbc, const SQLWCHAR *connection_string) {
  if (connection_string == nullptr) {
    set_conn_error(dbc, NVERR_HY009, nullptr, 0);
    return nullptr;
  }
  /* The settings must give a working connection before a pool is made of
     them; the connection's record keeps the reason when they do not. */
  if (!SQL_SUCCEEDED(NorvikDriverConnect(dbc, nullptr, connection_string, SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT)))
    return nullptr;
  nvodbc_disconnect(dbc);

  Pool *pool = new (std::nothrow) Pool();
  /* Every way out without a pool says why on the connection. */
  auto fail = [dbc, &pool](int row, const char *message = nullptr) {
    npool_free(pool);
    set_conn_error(dbc, row, message, 0);
    return static_cast<Pool *>(nullptr);
  };
  if (pool == nullptr) return fail(NVERR_HY001);
  DataSourcePtr ds = data_source_of(connection_string);
  if (!ds) return fail(NVERR_HY000, "Failed to parse the incoming connect string.");
  bool failed = false;
  char *servers = utf8_copy(ds->server, &failed);
  nv_heap_ptr<char> servers_holder(servers);
  if (failed) return fail(NVERR_HY001);
  pool->node_count = ip_counter(servers);
  if (pool->node_count == 0) return fail(NVERR_HY000, "Norvik ODBC Pool's SERVER list is empty!");
  pool->cursor = -1;
  pool->unicode = dbc->unicode;

  pool->database = utf8_copy(ds->database, &failed);
  if (failed) return fail(NVERR_HY001);
  /* A password may be empty, as an account's is (a data source keeps no
     empty text: PWD= reads as no password at all); the pool's name and
     its user may not. */
  struct Copy {
    char **field;
    const SQLWCHAR *value;
    const char *missing;
  } copies[] = {{&pool->name, ds->corvix_id, "Corvix ID is Null!"},
                {&pool->uid, ds->uid, "Norvik ODBC Pool needs a user name (UID)!"},
                {&pool->pwd, ds->pwd, nullptr}};
  for (const Copy &c : copies) {
    *c.field = utf8_copy(c.value, &failed);
    if (failed) return fail(NVERR_HY001);
    if (c.missing && !set(*c.field)) return fail(NVERR_HY000, c.missing);
  }
  pool->config = npool_conf_init_ds(ds.get());
  pool->connection_string = utf8_copy(connection_string, &failed);
  if (pool->config == nullptr || pool->connection_string == nullptr) return fail(NVERR_HY001);
  if (nv_SQLAllocEnv(&pool->env) != SQL_SUCCESS) {
    pool->env = nullptr;
    return fail(NVERR_HY001);
  }
  pool->env->odbc_version = SQL_OV_ODBC3;

  if (npool_ncs_init(pool, servers) != 0) return fail(NVERR_HY001);
  if (pool->config->server_balance) {
    if (_nv_hash_init(&pool->node_status, 0, &nv_charset_bin, pool->node_count, 0, 0,
                      node_status_get_key, node_status_free, 0))
      return fail(NVERR_HY001);
    pool->node_status_made = true;
    npool_start_node_monitor(pool);
  }
  if (npool_start_pool_manager(pool) != 0)
    return fail(NVERR_HY000, "Norvik ODBC Pool's manager thread could not be started!");
  return pool;
}

int npool_ncs_init(Pool *pool, const char *servers) {
  if (_nv_hash_init(&pool->nodes, 0, &nv_charset_bin, pool->node_count, 0, 0,
                    node_cache_get_key, node_cache_free, 0))
    return -1;
  pool->nodes_made = true;
  const uint32_t n = pool->node_count;
  const uint32_t init = pool->config->init_size;
  const char *rest = servers;
  for (uint32_t i = 0; i < n; ++i) {
    char *address = first_ip(rest, &rest);
    if (address == nullptr) return -1;
    const uint32_t quota = init / n + (i < init % n ? 1 : 0);
    NodeCache *node = npool_nc_init(pool, address, quota, 0, 0);
    nv_no_flags_free(address);
    if (node == nullptr) return -1;
    if (put_nc_to_pool(pool, node) != 0) {
      npool_nc_free(node);
      return -1;
    }
  }
  npool_reset_ncs_idle_num(pool);
  npool_init_conn_num(pool);
  return 0;
}

NodeCache *npool_nc_init(Pool *pool, const char *address, uint32_t init_quota, uint32_t max_idle,
                         uint32_t min_idle) {
  WidePtr pool_string(wide_copy(pool->connection_string));
  if (!pool_string) return nullptr;
  DataSourcePtr ds = data_source_of(pool_string.get());
  if (!ds ||
      ds_setattr_from_utf8(&ds->server, reinterpret_cast<const SQLCHAR *>(address)) != 0)
    return nullptr;
  WidePtr node_string(connection_string_of(ds.get()));
  if (!node_string) return nullptr;
  auto *node = new (std::nothrow) NodeCache();
  if (node == nullptr) return nullptr;
  bool failed = false;
  node->address = nv_strdup(address, 0);
  node->connection_string = utf8_copy(node_string.get(), &failed);
  if (node->address == nullptr || node->connection_string == nullptr) {
    npool_nc_free(node);
    return nullptr;
  }
  node->status = NODE_VALID;
  node->init_quota = init_quota;
  node->max_idle_quota = max_idle;
  node->min_idle_quota = min_idle;
  node->pool = pool;
  return node;
}

int put_nc_to_pool(Pool *pool, NodeCache *node) {
  return nv_hash_insert(&pool->nodes, node) ? -1 : 0;
}

NodeCache *get_nc_from_pool(Pool *pool, const char *address) {
  if (address == nullptr || !pool->nodes_made) return nullptr;
  return static_cast<NodeCache *>(nv_hash_search(
      &pool->nodes, reinterpret_cast<const uint8_t *>(address), std::strlen(address)));
}

NodeCache *get_nc_by_idx(Pool *pool, uint32_t index) {
  if (index >= pool->node_count || !pool->nodes_made) return nullptr;
  return static_cast<NodeCache *>(nv_hash_element(&pool->nodes, index));
}

void npool_reset_ncs_idle_num(Pool *pool) {
  const uint32_t valid = npool_get_valid_nc_num(pool);
  if (valid == 0) return;
  struct Share {
    uint32_t value;
    void (*store)(NodeCache *, uint32_t);
  } shares[] = {{pool->config->max_idle, npool_set_nc_max_idle_num},
                {pool->config->min_idle, npool_set_nc_min_idle_num}};
  for (const Share &share : shares) {
    const uint32_t base = share.value / valid;
    uint32_t threshold = share.value % valid;
    uint32_t position = 0;
    for_each_node(pool, [&](NodeCache *node) {
      if (node->status != NODE_VALID) {
        share.store(node, 0);
        ++threshold;
      } else {
        share.store(node, base + (position < threshold ? 1 : 0));
      }
      ++position;
    });
  }
}

uint32_t npool_get_valid_nc_num(Pool *pool) {
  uint32_t valid = 0;
  for_each_node(pool, [&valid](NodeCache *node) { valid += node->status == NODE_VALID; });
  return valid;
}

void npool_set_nc_status(NodeCache *node, int32_t status) { node->status = status; }
int32_t npool_get_nc_status(NodeCache *node) { return node->status; }
uint32_t npool_get_nc_max_idle_num(NodeCache *node) { return node->max_idle_quota; }
void npool_set_nc_max_idle_num(NodeCache *node, uint32_t value) { node->max_idle_quota = value; }
uint32_t npool_get_nc_min_idle_num(NodeCache *node) { return node->min_idle_quota; }
void npool_set_nc_min_idle_num(NodeCache *node, uint32_t value) { node->min_idle_quota = value; }

namespace {

int64_t count_plus(std::mutex &lock, uint32_t &count, uint32_t limit) {
  std::lock_guard<std::mutex> guard(lock);
  if (count >= limit) return -1;
  return ++count;
}

int64_t count_minus(std::mutex &lock, uint32_t &count) {
  std::lock_guard<std::mutex> guard(lock);
  if (count > 0) --count;
  return count;
}

}  // namespace

int64_t npool_active_num_plus(Pool *pool) {
  return count_plus(pool->active_lock, pool->active, pool->config->max_active);
}
int64_t npool_active_num_minus(Pool *pool) { return count_minus(pool->active_lock, pool->active); }
int64_t npool_total_conn_num_plus(Pool *pool) {
  return count_plus(pool->total_lock, pool->total, pool->config->max_active);
}
int64_t npool_total_conn_num_minus(Pool *pool) {
  return count_minus(pool->total_lock, pool->total);
}

void npool_init_conn_num(Pool *pool) {
  if (pool->config->init_size == 0) return;
  try {
    pool->init_thread = std::thread([pool] {
      for_each_node(pool, [pool](NodeCache *node) {
        if (!pool->init_stop) npool_nc_init_conn_num(node);
      });
      nvodbc_thread_end();
    });
  } catch (...) {
    /* No thread: the pool starts empty and fills on demand. */
  }
}

uint32_t npool_nc_init_conn_num(NodeCache *node) {
  std::lock_guard<std::mutex> guard(node->lock);
  while (node->idle < node->init_quota && !node->pool->init_stop) {
    bool limit = false;
    if (npool_add_conn_nc(node, &limit) != nullptr) continue;
    if (!limit) node->status = NODE_INVALID;
    break;
  }
  return node->total;
}

NodeStatus *node_status_new(const char *address) {
  auto *status = new (std::nothrow) NodeStatus();
  if (status == nullptr) return nullptr;
  status->address = nv_strdup(address, 0);
  if (status->address == nullptr) {
    delete status;
    return nullptr;
  }
  return status;
}

void node_status_free(void *record) {
  auto *status = static_cast<NodeStatus *>(record);
  if (status == nullptr) return;
  nv_no_flags_free(status->address);
  delete status;
}

const uint8_t *node_status_get_key(const void *record, size_t *length, bool) {
  const char *address = static_cast<const NodeStatus *>(record)->address;
  *length = std::strlen(address);
  return reinterpret_cast<const uint8_t *>(address);
}

const uint8_t *node_cache_get_key(const void *record, size_t *length, bool) {
  const char *address = static_cast<const NodeCache *>(record)->address;
  *length = std::strlen(address);
  return reinterpret_cast<const uint8_t *>(address);
}

void node_cache_free(void *record) { npool_nc_free(static_cast<NodeCache *>(record)); }

/* ------------------------------------------------------------------------
   Pooled connections
   ------------------------------------------------------------------------ */

PooledConnection *npool_new_conn(NodeCache *node) {
  Pool *pool = node->pool;
  WidePtr text(wide_copy(node->connection_string));
  if (!text) return nullptr;
  auto *conn = new (std::nothrow) PooledConnection();
  if (conn == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(pool->env_lock);
    if (nv_SQLAllocConnect(pool->env, &conn->dbc) != SQL_SUCCESS) {
      delete conn;
      return nullptr;
    }
  }
  conn->dbc->pool_link = conn;
  conn->available = 1;
  conn->expiry = expiry_after(pool->config->idle_life);
  conn->node = node;
  if (!SQL_SUCCEEDED(NorvikDriverConnect(conn->dbc, nullptr, text.get(), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT))) {
    npool_free_conn(&conn);
    return nullptr;
  }
  conn->dbc->unicode = pool->unicode;
  return conn;
}

void npool_free_conn(PooledConnection **conn) {
  if (conn == nullptr || *conn == nullptr) return;
  Pool *pool = (*conn)->node->pool;
  {
    std::lock_guard<std::mutex> guard(pool->env_lock);
    nv_SQLFreeConnect((*conn)->dbc);
  }
  delete *conn;
  *conn = nullptr;
}

void npool_disconnect(PooledConnection *conn) { nvodbc_disconnect(conn->dbc); }

int npool_test_conn(PooledConnection *conn) {
  Dbc *dbc = conn->dbc;
  Stmt *stmt = nullptr;
  if (nv_SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) return 255;
  bool passed = false;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    NorvikHandle *handle = &dbc->handle;
    static constexpr char kTest[] = "select 1";
    if (!check_if_server_is_alive(dbc) &&
        norvik_real_query(handle, kTest, sizeof kTest - 1) == 0) {
      NorvikResult *result = norvik_store_result(handle);
      passed = result != nullptr;
      norvik_free_result(result);
    }
  }
  nv_SQLFreeStmt(stmt, SQL_DROP);
  return passed ? 0 : 255;
}

PooledConnection *npool_conn_insert(PooledConnection *head, PooledConnection *conn) {
  conn->prev = nullptr;
  conn->next = head;
  if (head) head->prev = conn;
  return conn;
}

PooledConnection *npool_remove_conn(PooledConnection *conn) {
  PooledConnection *next = conn->next;
  if (conn->prev) conn->prev->next = next;
  if (next) next->prev = conn->prev;
  if (conn->node && conn->node->cursor == conn) conn->node->cursor = next;
  conn->next = conn->prev = nullptr;
  return next;
}

PooledConnection *npool_next_conn(PooledConnection *conn) { return conn ? conn->next : nullptr; }
PooledConnection *npool_prev_conn(PooledConnection *conn) { return conn ? conn->prev : nullptr; }
uint64_t npool_conn_expiry(PooledConnection *conn) { return conn ? conn->expiry : 0; }
uint8_t npool_conn_is_used(PooledConnection *conn) { return conn ? conn->available : 0; }
Dbc *npool_get_dbc(PooledConnection *conn) { return conn ? conn->dbc : nullptr; }

PooledConnection *npool_add_conn_nc(NodeCache *node, bool *limit) {
  Pool *pool = node->pool;
  if (npool_total_conn_num_plus(pool) < 0) {
    *limit = true;
    return nullptr;
  }
  *limit = false;
  PooledConnection *conn = npool_new_conn(node);
  if (conn == nullptr) {
    npool_total_conn_num_minus(pool);
    return nullptr;
  }
  node->connections = npool_conn_insert(node->connections, conn);
  ++node->idle;
  ++node->total;
  return conn;
}

PooledConnection *npool_get_idle_conn(PooledConnection *head, PooledConnection *cursor) {
  if (head == nullptr) return nullptr;
  const uint32_t steps = head->node ? head->node->total.load() : 0;
  PooledConnection *conn = cursor && cursor->next ? cursor->next : head;
  for (uint32_t i = 0; i < steps && conn; ++i) {
    if (conn->available) {
      conn->available = 0;
      return conn;
    }
    conn = conn->next ? conn->next : head;
  }
  return nullptr;
}

PooledConnection *npool_nc_borrow(NodeCache *node, uint64_t *remaining, bool *limit) {
  *limit = false;
  const uint64_t start = npool_ticks();
  const uint64_t wait = *remaining;
  if (!lock_within(node->lock, [&] {
        return wait != UINT64_MAX && npool_ticks() - start >= wait;
      })) {
    *remaining = 0;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(node->lock, std::adopt_lock);
  const PoolConfig *config = node->pool->config;
  /* An idle count without an available connection in the list would be
     a count gone wrong; the node then opens a new connection instead. */
  PooledConnection *conn = nullptr;
  while (node->idle != 0 &&
         (conn = npool_get_idle_conn(node->connections, node->cursor)) != nullptr &&
         session_gone(conn)) {
    /* Ended by the server while it was idle: closed, never lent. */
    close_idle_conn(node, conn);
    conn = nullptr;
  }
  if (conn != nullptr) {
    node->cursor = conn;
    if (config->test_borrow && npool_test_conn(conn) != 0) {
      close_idle_conn(node, conn);
      return nullptr;
    }
  } else {
    conn = npool_add_conn_nc(node, limit);
    if (conn == nullptr) return nullptr;
  }
  conn->available = 0;
  conn->expiry = expiry_after(config->used_life);
  --node->idle;
  ++node->lent;
  return conn;
}

const char *np_lbs_poll(Pool *pool) {
  const uint32_t n = pool->node_count;
  const uint64_t first = pool->cursor < 0 ? 1 : static_cast<uint64_t>(pool->cursor) + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t index = static_cast<uint32_t>((first + i) % n);
    NodeCache *node = get_nc_by_idx(pool, index);
    if (node && node->status == NODE_VALID) {
      pool->cursor = index;
      return node->address;
    }
  }
  return nullptr;
}

const char *np_lbs_mncp(Pool *pool) {
  NodeCache *chosen = nullptr;
  for_each_node(pool, [&chosen](NodeCache *node) {
    if (node->status == NODE_VALID && (chosen == nullptr || node->lent < chosen->lent))
      chosen = node;
  });
  return chosen ? chosen->address : nullptr;
}

const char *npool_get_nc_name_by_lbs(Pool *pool) {
  switch (pool->config->lbs) {
    case 0: return np_lbs_poll(pool);
    case 1: return np_lbs_mncp(pool);
    default: return nullptr;
  }
}

Dbc *npool_borrow_conn(Pool *pool, Dbc *diagnostics) {
  const uint64_t timeout =
      pool->config->checkout_timeout ? pool->config->checkout_timeout : kDefaultCheckoutTimeout;
  const uint64_t start = npool_ticks();
  auto expired = [&] { return npool_ticks() - start >= timeout; };
  auto report = [diagnostics](const char *message) {
    if (diagnostics) set_conn_error(diagnostics, NVERR_HY000, message, 0);
  };
  /* Every failure once the active slot is had gives it back. */
  auto give_up = [&](const char *message) {
    report(message);
    npool_active_num_minus(pool);
    return static_cast<Dbc *>(nullptr);
  };

  /* An active slot first, then the node choice under the pool's lock,
     which is let go before the node's lock is waited for.  Waiting for a
     slot with the pool's lock held would shut out the borrowers that
     hold slots and come back for another node: neither side could go on
     until one timed out. */
  while (npool_active_num_plus(pool) < 0) {
    if (expired()) {
      report(kTimedOut);
      return nullptr;
    }
    nv_sleep(kWaitStepMicroseconds);
  }
  std::unique_lock<std::mutex> choosing(pool->lock, std::defer_lock);
  if (!lock_within(choosing, expired)) return give_up(kTimedOut);
  for (;;) {
    const char *address = npool_get_nc_name_by_lbs(pool);
    if (address == nullptr) {
      choosing.unlock();
      return give_up("All Corvix nodes are invalid");
    }
    NodeCache *node = get_nc_from_pool(pool, address);
    if (node == nullptr) {
      char message[NVODBC_MESSAGE_MAX];
      std::snprintf(message, sizeof message, "%s is a invalid node.", address);
      choosing.unlock();
      return give_up(message);
    }
    choosing.unlock();

    const uint64_t elapsed = npool_ticks() - start;
    uint64_t remaining = elapsed >= timeout ? 0 : timeout - elapsed;
    bool limit = false;
    PooledConnection *conn = npool_nc_borrow(node, &remaining, &limit);
    if (conn != nullptr) return conn->dbc;
    if (remaining == 0) return give_up(kTimedOut);
    if (!limit) node->status = NODE_INVALID;
    if (expired() || !lock_within(choosing, expired)) return give_up(kTimedOut);
  }
}

void npool_nc_return(PooledConnection *conn) {
  NodeCache *node = conn->node;
  const PoolConfig *config = node->pool->config;
  /* The next borrower gets the session as a new connect gives it, or not
     at all: one that cannot be reset is closed.  The reset takes round
     trips, so it runs before the node's lock is taken; the connection
     still counts as lent, so nothing else uses it meanwhile. */
  Dbc *dbc = conn->dbc;
  const bool clean = dbc->ds != nullptr && nvodbc_reset_session(dbc, dbc->ds);
  std::lock_guard<std::mutex> guard(node->lock);
  /* A connection kept out beyond its used life goes, like one that the
     overdue sweep flagged while it was out. */
  const bool keep = clean && !conn->discard && !overdue(conn, npool_ticks()) &&
                    node->idle < node->max_idle_quota &&
                    !(config->test_return && npool_test_conn(conn) != 0);
  if (keep) {
    ++node->idle;
    --node->lent;
    conn->available = 1;
    conn->expiry = expiry_after(config->idle_life);
    /* An idle connection holds no memory of the results it read. */
    norvik_release_row_blocks(&conn->dbc->handle);
    return;
  }
  --node->total;
  --node->lent;
  close_conn(node, conn);
}

void npool_return_conn(PooledConnection *conn) {
  npool_active_num_minus(conn->node->pool);
  npool_nc_return(conn);
}

/* ------------------------------------------------------------------------
   Housekeeping
   ------------------------------------------------------------------------ */

void npool_clear_nc_overdue_conns(NodeCache *node) {
  std::lock_guard<std::mutex> guard(node->lock);
  const uint64_t now = npool_ticks();
  for (PooledConnection *conn = node->connections; conn;) {
    PooledConnection *next = conn->next;
    if (overdue(conn, now)) close_or_discard(node, conn);
    conn = next;
  }
}

void npool_clear_overdue_conns(Pool *pool) { for_each_node(pool, npool_clear_nc_overdue_conns); }

void npool_test_nc(NodeCache *node) {
  if (node->pool->config->server_balance) return;
  uint64_t remaining = UINT64_MAX;
  bool limit = false;
  if (PooledConnection *conn = npool_nc_borrow(node, &remaining, &limit)) {
    const bool passed = npool_test_conn(conn) == 0;
    npool_nc_return(conn);
    node->status = passed ? NODE_VALID : NODE_INVALID;
  } else if (limit) {
    PooledConnection *probe = npool_new_conn(node);
    node->status = probe ? NODE_VALID : NODE_INVALID;
    if (probe) {
      npool_disconnect(probe);
      npool_free_conn(&probe);
    }
  } else {
    node->status = NODE_INVALID;
  }
}

uint32_t npool_clear_nc_invalid_conns(NodeCache *node) {
  uint32_t closed = 0;
  if (node->status != NODE_VALID) {
    std::lock_guard<std::mutex> guard(node->lock);
    node->cursor = nullptr;
    while (node->idle != 0) {
      PooledConnection *available = nullptr;
      for (PooledConnection *conn = node->connections; conn; conn = conn->next) {
        if (conn->available) {
          available = conn;
          break;
        }
        conn->discard = 1;
      }
      /* An idle count without an available connection: nothing to close. */
      if (available == nullptr) break;
      close_idle_conn(node, available);
      ++closed;
    }
  }
  npool_test_nc(node);
  return closed;
}

void npool_clear_invalid_conns(Pool *pool) {
  for_each_node(pool, [](NodeCache *node) { npool_clear_nc_invalid_conns(node); });
}

void npool_test_ncs(Pool *pool) {
  npool_clear_invalid_conns(pool);
  for_each_node(pool, npool_test_nc);
}

bool npool_remove_idle_nc(NodeCache *node) {
  for (PooledConnection *conn = node->connections; conn; conn = conn->next) {
    if (!conn->available) continue;
    close_idle_conn(node, conn);
    return true;
  }
  return false;
}

int64_t npool_keep_nc_idle_num(NodeCache *node, uint32_t allowance) {
  std::lock_guard<std::mutex> guard(node->lock);
  int64_t added = 0, removed = 0;
  /* The smaller of the two is at most the quota: it fits 32 bits. */
  const uint32_t target = static_cast<uint32_t>(
      std::min<uint64_t>(node->min_idle_quota, uint64_t{node->idle} + allowance));
  while (node->idle < target) {
    bool limit = false;
    if (npool_add_conn_nc(node, &limit) == nullptr) break;
    ++added;
  }
  while (node->idle > node->max_idle_quota && npool_remove_idle_nc(node)) ++removed;
  return added - removed;
}

void npool_keep_idle_num(Pool *pool) {
  bool reshare = false;
  for_each_node(pool, [&reshare](NodeCache *node) {
    if ((node->status != NODE_VALID && node->max_idle_quota != 0) ||
        (node->status == NODE_VALID && node->max_idle_quota == 0))
      reshare = true;
  });
  if (reshare) npool_reset_ncs_idle_num(pool);

  const uint64_t count = pool->nodes_made ? pool->nodes.record_count : 0;
  std::unique_ptr<uint64_t[]> need(new (std::nothrow) uint64_t[count]());
  std::unique_ptr<uint64_t[]> allowance(new (std::nothrow) uint64_t[count]());
  if (count == 0 || !need || !allowance) return;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    auto *node = static_cast<NodeCache *>(nv_hash_element(&pool->nodes, i));
    const uint32_t idle = node->idle;
    need[i] = node->min_idle_quota > idle ? node->min_idle_quota - idle : 0;
    sum += need[i];
  }
  uint64_t free_slots;
  {
    std::lock_guard<std::mutex> guard(pool->total_lock);
    free_slots = pool->total < pool->config->max_active ? pool->config->max_active - pool->total : 0;
  }
  if (free_slots < sum) {
    uint64_t handed = 0;
    for (uint64_t i = 0; i < count; ++i) handed += allowance[i] = need[i] * free_slots / sum;
    for (uint64_t i = 0; i < count && handed < free_slots; ++i) {
      if (need[i] == 0) continue;
      ++allowance[i];
      ++handed;
    }
  } else {
    for (uint64_t i = 0; i < count; ++i) allowance[i] = need[i];
  }
  for (uint64_t i = 0; i < count; ++i) {
    auto *node = static_cast<NodeCache *>(nv_hash_element(&pool->nodes, i));
    if (node->status == NODE_VALID)
      npool_keep_nc_idle_num(node, static_cast<uint32_t>(std::min<uint64_t>(allowance[i], UINT32_MAX)));
  }
}

void npool_free_conn_queue(PooledConnection *head) {
  for (PooledConnection *conn = head; conn;) {
    PooledConnection *next = conn->next;
    close_or_discard(conn->node, conn);
    conn = next;
  }
}

void npool_nc_free(NodeCache *node) {
  if (node == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(node->lock);
    npool_free_conn_queue(node->connections);
    nv_no_flags_free(node->address);
    /* The pool's string, password included. */
    free_secret(node->connection_string);
    node->address = node->connection_string = nullptr;
  }
  delete node;
}

void npool_ncs_free(Pool *pool) {
  if (!pool->nodes_made) return;
  nv_hash_free(&pool->nodes);
  pool->nodes_made = false;
}

/* ------------------------------------------------------------------------
   The manager thread
   ------------------------------------------------------------------------ */

int npool_start_pool_manager(Pool *pool) {
  if (pool == nullptr) return 255;
  if (!pool->config->manager) return 0;
  try {
    pool->manager = std::thread(start_pool_manager, pool);
  } catch (...) {
    return 255;
  }
  return 0;
}

void npool_stop_pool_manager(Pool *pool) {
  if (pool->config == nullptr || !pool->config->manager || !pool->manager.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(pool->manager_lock);
    pool->manager_exit = 1;
  }
  pool->manager.join();
}

bool is_pm_exit(Pool *pool) {
  std::lock_guard<std::mutex> guard(pool->manager_lock);
  return pool->manager_exit != 0;
}

void start_pool_manager(Pool *pool) {
  const PoolConfig *config = pool->config;
  const time_t test = config->test_invalid_period ? config->test_invalid_period : kDefaultTestPeriod;
  const time_t keep = config->keep_idle_period ? config->keep_idle_period : kDefaultKeepIdlePeriod;
  const time_t sweep =
      config->clean_overdue_period ? config->clean_overdue_period : kDefaultOverduePeriod;
  time_t now = npool_seconds();
  time_t last_test = now - test - 1, last_keep = now - keep - 1, last_sweep = now - sweep - 1;
  auto due = [&now](time_t last, time_t period) { return std::labs(now - last) >= period; };
  do {
    if (due(last_test, test)) {
      npool_clear_invalid_conns(pool);
      last_test = now;
    }
    if (config->keep_idle && due(last_keep, keep)) {
      npool_keep_idle_num(pool);
      last_keep = now;
    }
    if (config->clear_overdue && due(last_sweep, sweep)) {
      npool_clear_overdue_conns(pool);
      last_sweep = now;
    }
    now = npool_seconds();
    nv_sleep(kManagerCycleMicroseconds);
  } while (!is_pm_exit(pool));
  nvodbc_thread_end();
}

/* ------------------------------------------------------------------------
   Entry points
   ------------------------------------------------------------------------ */

namespace {

/* The pool's connection and the pool of a connection that holds one. */
PooledConnection *pooled_of(Dbc *dbc) { return static_cast<PooledConnection *>(dbc->pool_link); }

/* Moves the client state and what the driver knows of the session's
   mode from one connection record to the other.  Each record keeps its
   own data source and database name: the pooled one those it was
   connected with, the application's those of its own connection string. */
void move_session(Dbc *to, Dbc *from) {
  std::memcpy(&to->handle, &from->handle, sizeof to->handle);
  if (to->handle.reconnect_arg == from) to->handle.reconnect_arg = to;
  move_cancel_target(to, from);
  /* The record moved from is left as a closed handle leaves it, with the
     client's operation table in place, so that a later call on it fails
     as on any connection without a session. */
  norvik_init(&from->handle);
  forget_sql_mode(to);
  to->sql_mode = from->sql_mode;
  to->ansi_quotes = from->ansi_quotes;
  to->sql_mode_stale = from->sql_mode_stale;
  from->sql_mode = nullptr;
  forget_sql_mode(from);
  to->last_alive_check = from->last_alive_check;
}

/* Gives the session lent to the application's connection back to its
   pooled connection, and that to the pool, which resets the session or
   closes it; a pool deleted meanwhile goes with its last connection. */
void return_session(Dbc *dbc, PooledConnection *conn) {
  while (dbc->statements) nv_SQLFreeStmt(static_cast<Stmt *>(dbc->statements->data), SQL_DROP);
  move_session(conn->dbc, dbc);
  dbc->pool_link = nullptr;
  nvodbc_forget_session(dbc);
  Pool *pool = conn->node->pool;
  /* The give-back counts as a user of the pool until it has ended: the
     active count falls before the session is reset and the node takes
     it back, and another return meanwhile must not free the pool under
     this one. */
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    ++pool->borrowers;
  }
  npool_return_conn(conn);
  /* The last connection of a pool deleted while it was out frees it. */
  Pool *gone = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    --pool->borrowers;
    if (pool->delete_flag) unregister(pool);
    if (unused(pool)) gone = pool;
  }
  npool_free(gone);
}

/* The application's connection takes over the session of a pooled one:
   the client state, with the data source of its own connection string
   (SERVER set to the node's address), on which the session is set up as
   that string and the connection's own attributes ask. */
SQLRETURN lend_session(Dbc *dbc, Dbc *pooled, DataSourcePtr ds) {
  auto *conn = static_cast<PooledConnection *>(pooled->pool_link);
  dbc->pool_link = conn;
  move_session(dbc, pooled);
  std::memcpy(dbc->error_prefix, pooled->error_prefix, sizeof dbc->error_prefix);
  dbc->ansi_charset = pooled->ansi_charset;
  dbc->cxn_charset = pooled->cxn_charset;
  SQLRETURN rc;
  if (ds_setattr_from_utf8(&ds->server, reinterpret_cast<const SQLCHAR *>(conn->node->address)) !=
      0)
    rc = set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  else
    rc = nvodbc_take_session(dbc, ds.get(), pooled->ds);
  if (dbc->ds == ds.get()) ds.release();
  /* The pool decides whether a session that is not as asked can be reset
     for another borrower; this one fails with its own record. */
  if (rc == SQL_ERROR) return_session(dbc, conn);
  return rc;
}

SQLRETURN no_pool(Dbc *dbc) {
  set_handle_error(SQL_HANDLE_DBC, dbc, NVERR_HY000, "Unable to find pool.", 0);
  return SQL_SUCCESS_WITH_INFO;
}

/* The pooling checks of a data source that asks for the pool; false with
   the connection's record set. */
bool pooling_allowed(Dbc *dbc, const DataSource *ds) {
  if (ds->corvix_id == nullptr || ds->corvix_id[0] == 0) {
    set_conn_error(dbc, NVERR_HY000, "Corvix ID is Null!", 0);
    return false;
  }
  if (check_pool_param(ds) != 0) {
    set_conn_error(dbc, NVERR_HY000, "Norvik ODBC Pool's parameters are invalid!", 0);
    return false;
  }
  return true;
}

/* connect_pool with the data source already read from the string. */
int connect_pool_with(Dbc *dbc, const SQLWCHAR *connection_string, const char *name,
                      DataSourcePtr ds) {
  if (dbc->pool_link != nullptr || dbc->handle.net.vio != nullptr) {
    set_conn_error(dbc, NVERR_08002, nullptr, 0);
    return -1;
  }
  Pool *pool = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    if (!registry_start()) {
      set_conn_error(dbc, NVERR_HY001, nullptr, 0);
      return -1;
    }
    pool = npool_get(name);
    if (pool == nullptr) pool = npool_add_pool(dbc, connection_string);
    if (pool == nullptr) return -1;
    ++pool->borrowers;
  }
  Dbc *pooled = npool_borrow_conn(pool, dbc);
  Pool *gone = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    --pool->borrowers;
    if (pooled == nullptr && unused(pool)) gone = pool;
  }
  npool_free(gone);
  if (pooled == nullptr) return -1;
  switch (lend_session(dbc, pooled, std::move(ds))) {
    case SQL_SUCCESS: return 0;
    case SQL_SUCCESS_WITH_INFO: return 1;
    default: return -1;
  }
}

/* connect_pool with the pool name taken from the data source. */
SQLRETURN connect_pooled(Dbc *dbc, DataSourcePtr ds, const SQLWCHAR *text) {
  bool failed = false;
  nv_heap_ptr<char> name(utf8_copy(ds->corvix_id, &failed));
  if (failed) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  const int rc = connect_pool_with(dbc, text, name.get(), std::move(ds));
  return rc == 0 ? SQL_SUCCESS : rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

}  // namespace

int connect_pool(Dbc *dbc, const SQLWCHAR *connection_string, const char *name) {
  DataSourcePtr ds = data_source_of(connection_string);
  if (!ds) {
    set_dbc_error(dbc, "HY000", "Failed to parse the incoming connect string.", 0);
    return -1;
  }
  return connect_pool_with(dbc, connection_string, name, std::move(ds));
}

SQLRETURN NorvikConnectPool(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                            const SQLWCHAR *uid, SQLSMALLINT uid_length, const SQLWCHAR *pwd,
                            SQLSMALLINT pwd_length) {
  DataSourcePtr ds;
  if (SQLRETURN rc = nvodbc_connect_arguments(dbc, dsn, dsn_length, uid, uid_length, pwd,
                                              pwd_length, false, &ds);
      rc != SQL_SUCCESS)
    return rc;
  if (ds->pool_max_active_size == 0)
    return NorvikConnect(dbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length);
  if (!pooling_allowed(dbc, ds.get())) return SQL_ERROR;
  WidePtr text(connection_string_of(ds.get()));
  if (!text) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  return connect_pooled(dbc, std::move(ds), text.get());
}

SQLRETURN NorvikDriverConnectPool(Dbc *dbc, SQLHWND window, const SQLWCHAR *in,
                                  SQLSMALLINT in_length, SQLWCHAR *out, SQLSMALLINT out_max,
                                  SQLSMALLINT *out_length, SQLUSMALLINT completion) {
  if (in_length < 0 && in_length != SQL_NTS) return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
  static constexpr SQLWCHAR kEmpty[] = {0};
  const SQLWCHAR *from = in ? in : kEmpty;
  const size_t units = in_length == SQL_NTS ? sqlwcharlen(from) : static_cast<size_t>(in_length);
  WidePtr text(sqlwchardup(from, static_cast<SQLINTEGER>(units)));
  if (!text) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  DataSourcePtr ds = data_source_of(text.get());
  if (!ds) return set_dbc_error(dbc, "HY000", "Failed to parse the incoming connect string.", 0);
  if (ds->pool_max_active_size == 0)
    return NorvikDriverConnect(dbc, window, in, in_length, out, out_max, out_length, completion);
  if (!pooling_allowed(dbc, ds.get())) return SQL_ERROR;
  return connect_pooled(dbc, std::move(ds), text.get());
}

SQLRETURN NorvikDisconnectPool(Dbc *dbc) {
  PooledConnection *conn = pooled_of(dbc);
  if (conn == nullptr) return NorvikDisconnect(dbc);
  return_session(dbc, conn);
  return SQL_SUCCESS;
}

SQLRETURN NorvikFreeConnectPool(Dbc *dbc) {
  if (dbc->pool_link) NorvikDisconnectPool(dbc);
  return nv_SQLFreeConnect(dbc);
}

SQLRETURN NorvikGetPooltAttr(Dbc *dbc, SQLINTEGER attribute, SQLINTEGER, SQLINTEGER *value) {
  PooledConnection *conn = pooled_of(dbc);
  if (conn == nullptr) return no_pool(dbc);
  NodeCache *node = conn->node;
  Pool *pool = node->pool;
  const PoolConfig *config = pool->config;
  uint64_t answer;
  switch (attribute) {
    case NVPOOL_ATTR_INIT_SIZE: answer = config->init_size; break;
    case NVPOOL_ATTR_MAX_ACTIVE: answer = config->max_active; break;
    case NVPOOL_ATTR_ACTIVE: {
      std::lock_guard<std::mutex> guard(pool->active_lock);
      answer = pool->active;
      break;
    }
    case NVPOOL_ATTR_MAX_IDLE: answer = config->max_idle; break;
    case NVPOOL_ATTR_MIN_IDLE: answer = config->min_idle; break;
    case NVPOOL_ATTR_NODE_COUNT: answer = pool->node_count; break;
    case NVPOOL_ATTR_NODE_INIT_QUOTA: answer = node->init_quota; break;
    case NVPOOL_ATTR_NODE_MAX_IDLE: answer = node->max_idle_quota; break;
    case NVPOOL_ATTR_NODE_MIN_IDLE: answer = node->min_idle_quota; break;
    case NVPOOL_ATTR_NODE_TOTAL: answer = node->total; break;
    case NVPOOL_ATTR_NODE_IDLE: answer = node->idle; break;
    case NVPOOL_ATTR_NODE_LENT: answer = node->lent; break;
    case NVPOOL_ATTR_NODE_STATUS: answer = static_cast<uint32_t>(node->status.load()); break;
    default: return set_conn_error(dbc, NVERR_HY092, nullptr, 0);
  }
  if (value) *value = static_cast<SQLINTEGER>(answer);
  return SQL_SUCCESS;
}

SQLRETURN NorvikSetPoolAttr(Dbc *dbc, SQLINTEGER attribute, SQLLEN value) {
  if (attribute != NVPOOL_ATTR_DELETE) return set_conn_error(dbc, NVERR_HY092, nullptr, 0);
  PooledConnection *conn = pooled_of(dbc);
  if (conn == nullptr) return no_pool(dbc);
  conn->node->pool->delete_flag = static_cast<uint8_t>(value & 0xFF);
  return SQL_SUCCESS;
}
