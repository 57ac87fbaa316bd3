/*
  nvpool.h - the connection pool's records and its internal operations,
  for the pool unit and its tests.  What the rest of the driver calls is
  in cluster.h.

  A pool keeps ready connections to the nodes of one cluster (CORVIX_ID):
  one node cache per entry of the data source's SERVER list, each with a
  list of open connections, some idle and some lent out.  Pools live in a
  process-wide registry keyed by their name.

  Times in ticks are hundredths of a second (the C library's clock tick)
  on the pool's tick clock; the manager's periods are whole seconds on
  its seconds clock.  Both clocks are monotonic, so that a wait or an
  expiry runs on the time that passes, not on the processor time the
  process happens to use while it waits.

  Lock order: the registry lock, then a pool's lock, then a node's lock,
  then the count locks and the env lock (innermost, held for one update
  or one handle operation).  The pool lock is released before a node's
  lock is waited for.
*/
#ifndef NV_CLUSTER_NVPOOL_H
#define NV_CLUSTER_NVPOOL_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include "driver/handle.h"

/* ------------------------------------------------------------------------
   Records
   ------------------------------------------------------------------------ */

/* The pool settings of a data source, copied when the pool is made. */
struct PoolConfig {
  uint32_t init_size;            /* POOL_INIT_SIZE */
  uint32_t max_active;           /* POOL_MAX_ACTIVE_SIZE: lent at once, and open at most */
  uint32_t max_idle;             /* POOL_MAX_IDLE */
  uint32_t min_idle;             /* POOL_MIN_IDLE */
  uint32_t idle_life;            /* POOL_IDLE_LIFE, ticks; 0: no limit */
  uint32_t checkout_timeout;     /* POOL_CHECKOUT_TIMEOUT, ticks; 0: 500 */
  uint32_t used_life;            /* POOL_USED_LIFE, ticks; 0: no limit */
  uint32_t test_invalid;         /* POOL_TEST_INVALID_CONN (the manager tests regardless) */
  uint32_t test_invalid_period;  /* POOL_TEST_INVALID_CONN_PERIOD, seconds; 0: 20 */
  uint32_t keep_idle_period;     /* POOL_KEEP_IDLE_PERIOD, seconds; 0: 60 */
  uint32_t clean_overdue_period; /* POOL_CLEAN_OVERDUE_PERIOD, seconds; 0: 60 */
  uint32_t test_borrow;          /* POOL_TEST_BORROW */
  uint32_t test_return;          /* POOL_TEST_RETURN */
  uint32_t lbs;                  /* POOL_LBS: 0 round robin, 1 fewest lent */
  uint32_t server_balance;       /* POOL_SERVER_BALANCE */
  uint32_t manager;              /* POOL_MANAGER */
  uint32_t keep_idle;            /* POOL_KEEP_IDLE */
  uint32_t clear_overdue;        /* POOL_CLEAR_OVERDUE */
};

struct NodeCache;
struct Pool;

struct PooledConnection {
  Dbc *dbc;          /* on the pool's env; dbc->pool_link points back here */
  uint8_t available; /* 1 idle in the pool, 0 lent out */
  uint64_t expiry;   /* tick after which the connection is overdue; 0: never */
  PooledConnection *next, *prev;
  NodeCache *node;
  uint8_t discard;   /* closed instead of kept when it comes back */
};

constexpr int32_t NODE_VALID = 0;
constexpr int32_t NODE_INVALID = 1;

struct NodeCache {
  char *address;           /* owned; the node table's key */
  char *connection_string; /* the pool's, with SERVER set to the address (UTF-8, owned) */
  /* Changed under the node's lock (the status and quotas also by the
     manager's sharing out), read without it by the node choice, the
     manager and the attributes. */
  std::atomic<int32_t> status; /* NODE_VALID or NODE_INVALID */
  uint32_t init_quota;
  std::atomic<uint32_t> max_idle_quota, min_idle_quota;
  std::atomic<uint32_t> total, idle, lent;
  PooledConnection *connections; /* list head; new connections go first */
  PooledConnection *cursor;      /* lent last */
  std::mutex lock;               /* the counts, the list and its flags */
  Pool *pool;
};

struct Pool {
  char *name;              /* CORVIX_ID (UTF-8, owned); the registry key */
  char *connection_string; /* what the pool was made from (UTF-8, owned) */
  Env *env;                /* private, ODBC 3 */
  std::mutex env_lock;     /* connection allocation and freeing on env */
  char *uid, *pwd, *database;
  int64_t cursor = -1;     /* round robin: index of the node chosen last */
  PoolConfig *config;
  nv_hash nodes;           /* of NodeCache by address, in table order */
  bool nodes_made;
  uint32_t node_count;
  uint32_t active;         /* lent out now */
  std::mutex active_lock;
  nv_hash node_status;     /* with server balance only; stays empty */
  bool node_status_made;
  std::mutex node_status_lock;
  std::thread manager;
  uint8_t manager_exit;
  std::mutex manager_lock;
  uint8_t unicode;         /* every pooled connection gets it */
  std::atomic<uint8_t> delete_flag{0};
  std::mutex lock;         /* node choice in borrowing */
  uint32_t total;          /* open in the pool */
  std::mutex total_lock;
  /* The thread that opens the initial connections; joined when the pool
     is freed, which first asks it to stop. */
  std::thread init_thread;
  std::atomic<bool> init_stop{false};
  /* Under the registry lock: connects between their lookup of this pool
     and the end of their borrow, and give-backs under way, and whether
     the registry still holds the pool.  A pool taken out of the registry
     is freed once neither a borrow, a give-back nor a lent connection
     refers to it any more. */
  uint32_t borrowers;
  bool registered;
};

/* Key and free callbacks of a node status record (nothing makes one). */
struct NodeStatus {
  char *address;
  uint64_t counters[2];
};

/* ------------------------------------------------------------------------
   Clocks (tests may put their own in place before a pool is made)
   ------------------------------------------------------------------------ */

extern uint64_t (*npool_ticks)(void);
extern time_t (*npool_seconds)(void);
uint64_t npool_monotonic_ticks(void);
time_t npool_monotonic_seconds(void);

/* ------------------------------------------------------------------------
   Registry and creation
   ------------------------------------------------------------------------ */

void npool_manager_lock(void);
void npool_manager_unlock(void);
/* Under the registry lock. */
Pool *npool_get(const char *name);
int npool_put(Pool *pool);
Pool *npool_add_pool(Dbc *dbc, const SQLWCHAR *connection_string);
/* Takes the pool of that name out of the registry and frees it (once no
   connection of it is lent out or being borrowed).  Takes and releases
   the registry lock itself. */
void npool_delete_pool(const char *name);
void npool_free(Pool *pool);

PoolConfig *npool_conf_init_ds(const DataSource *ds);
void npool_conf_free(PoolConfig *config);
int check_pool_param(const DataSource *ds);
uint32_t ip_counter(const char *text);
char *first_ip(const char *text, const char **rest);
Pool *npool_init(Dbc *dbc, const SQLWCHAR *connection_string);
int npool_ncs_init(Pool *pool, const char *servers);
NodeCache *npool_nc_init(Pool *pool, const char *address, uint32_t init_quota, uint32_t max_idle,
                         uint32_t min_idle);
int put_nc_to_pool(Pool *pool, NodeCache *node);
NodeCache *get_nc_from_pool(Pool *pool, const char *address);
NodeCache *get_nc_by_idx(Pool *pool, uint32_t index);
void npool_reset_ncs_idle_num(Pool *pool);
uint32_t npool_get_valid_nc_num(Pool *pool);
void npool_set_nc_status(NodeCache *node, int32_t status);
int32_t npool_get_nc_status(NodeCache *node);
uint32_t npool_get_nc_max_idle_num(NodeCache *node);
void npool_set_nc_max_idle_num(NodeCache *node, uint32_t value);
uint32_t npool_get_nc_min_idle_num(NodeCache *node);
void npool_set_nc_min_idle_num(NodeCache *node, uint32_t value);
int64_t npool_active_num_plus(Pool *pool);
int64_t npool_active_num_minus(Pool *pool);
int64_t npool_total_conn_num_plus(Pool *pool);
int64_t npool_total_conn_num_minus(Pool *pool);
void npool_init_conn_num(Pool *pool);
uint32_t npool_nc_init_conn_num(NodeCache *node);
/* These do nothing by design and stay so that the interface is whole
   (cluster/README.md, "Functions that do nothing by design"):
   no node monitor runs, the counts and the configuration text give 0,
   and nothing makes a node status record. */
int npool_start_node_monitor(Pool *pool);
int npool_stop_node_monitor(Pool *pool);
int npool_get_used_num(Pool *pool);
int npool_get_idle_num(Pool *pool);
int npool_conf_init_str(PoolConfig *config, const char *text);
NodeStatus *node_status_new(const char *address);
void node_status_free(void *record);
const uint8_t *node_status_get_key(const void *record, size_t *length, bool first);
const uint8_t *npool_manager_get_key(const void *record, size_t *length, bool first);
const uint8_t *node_cache_get_key(const void *record, size_t *length, bool first);
/* Frees nothing: the registry owns none of its pools (cluster/README.md,
   "Functions that do nothing by design"). */
void npool_manager_free(void *record);
void node_cache_free(void *record);

/* ------------------------------------------------------------------------
   Borrowing, returning and housekeeping
   ------------------------------------------------------------------------ */

PooledConnection *npool_new_conn(NodeCache *node);
void npool_free_conn(PooledConnection **conn);
void npool_disconnect(PooledConnection *conn);
int npool_test_conn(PooledConnection *conn);
PooledConnection *npool_conn_insert(PooledConnection *head, PooledConnection *conn);
PooledConnection *npool_remove_conn(PooledConnection *conn);
PooledConnection *npool_next_conn(PooledConnection *conn);
PooledConnection *npool_prev_conn(PooledConnection *conn);
uint64_t npool_conn_expiry(PooledConnection *conn);
uint8_t npool_conn_is_used(PooledConnection *conn);
Dbc *npool_get_dbc(PooledConnection *conn);
/* Under the node's lock; *limit is set when the pool is full. */
PooledConnection *npool_add_conn_nc(NodeCache *node, bool *limit);
PooledConnection *npool_get_idle_conn(PooledConnection *head, PooledConnection *cursor);
/* *remaining: the ticks the borrow may wait for the node's lock (0 when
   that time ran out; UINT64_MAX waits without limit). */
PooledConnection *npool_nc_borrow(NodeCache *node, uint64_t *remaining, bool *limit);
Dbc *npool_borrow_conn(Pool *pool, Dbc *diagnostics);
const char *np_lbs_poll(Pool *pool);
const char *np_lbs_mncp(Pool *pool);
const char *npool_get_nc_name_by_lbs(Pool *pool);
void npool_nc_return(PooledConnection *conn);
void npool_return_conn(PooledConnection *conn);
void npool_clear_nc_overdue_conns(NodeCache *node);
void npool_clear_overdue_conns(Pool *pool);
void npool_test_nc(NodeCache *node);
uint32_t npool_clear_nc_invalid_conns(NodeCache *node);
void npool_clear_invalid_conns(Pool *pool);
void npool_test_ncs(Pool *pool);
bool npool_remove_idle_nc(NodeCache *node);
int64_t npool_keep_nc_idle_num(NodeCache *node, uint32_t allowance);
void npool_keep_idle_num(Pool *pool);
void npool_free_conn_queue(PooledConnection *head);
void npool_nc_free(NodeCache *node);
void npool_ncs_free(Pool *pool);
int npool_start_pool_manager(Pool *pool);
void npool_stop_pool_manager(Pool *pool);
bool is_pm_exit(Pool *pool);
void start_pool_manager(Pool *pool);

#endif /* NV_CLUSTER_NVPOOL_H */
