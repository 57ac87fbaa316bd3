/*
  balance.h - the records of the cluster balancer, shared by its units
  (nv_queue.cc, balance.cc, connect_cluster.cc) and their tests: the node
  queues, the per-cluster node lists with their process-wide chain, the
  health-check thread's state, and the operations on them.  The driver
  reaches the balancer only through cluster/cluster.h.

  Locks: each node list's `mutex` guards its two queues; the chain's head
  and links are guarded by g_corvix_head_lock; the health-check thread's
  user count and identity by check_thread_flag_lock.  No two of them are
  ever held at once, and none is held while a node is connected, probed
  or a list's handles are allocated or freed.
*/
#ifndef NV_CLUSTER_BALANCE_H
#define NV_CLUSTER_BALANCE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

struct Env;
struct Dbc;
struct DataSource;

/* ------------------------------------------------------------------------
   Node queues
   ------------------------------------------------------------------------ */

struct NodeQueueItem {
  NodeQueueItem *prev, *next; /* null at the ends, and while unlinked */
  char *address;              /* owned, NUL-terminated */
};

/* A first-in first-out queue of node addresses.  No operation takes a
   lock: callers hold the owning list's mutex where the queue is shared. */
struct NodeQueue {
  NodeQueueItem *head, *tail; /* null when empty */
  int64_t count;
};

/* Allocates the queue when *queue is null, then empties it; 0, or 1 when
   memory runs out. */
int mq_init(NodeQueue **queue);
/* A new unlinked item with its own copy of the address; 0, or 1 when
   memory runs out. */
int mq_create_TM(NodeQueueItem **item, const char *address);
void mq_free_TM(NodeQueueItem *item);
/* Unlinks and returns the head, null when empty. */
NodeQueueItem *mq_pop(NodeQueue *queue);
/* Appends an unlinked item at the tail; a null item changes nothing. */
void mq_push(NodeQueue *queue, NodeQueueItem *item);
/* Unlinks and returns the first item from the head with this address
   (byte comparison), null when none has it. */
NodeQueueItem *mq_delete(NodeQueue *queue, const char *address);
/* Frees every item and the queue and sets *queue to null. */
void mq_free(NodeQueue **queue);
/* Does nothing by design: queues keep their order (cluster/README.md,
   "Functions that do nothing by design"). */
void mq_sort(NodeQueue *queue);

/* ------------------------------------------------------------------------
   Node lists
   ------------------------------------------------------------------------ */

constexpr size_t CORVIX_NAME_SIZE = 1024; /* a CORVIX_ID of up to 1023 bytes */

struct CorvixNodeList {
  char name[CORVIX_NAME_SIZE];
  NodeQueue *good; /* nodes connects take, in round-robin order */
  NodeQueue *bad;  /* nodes that failed, waiting for a probe */
  int64_t node_count; /* nodes when the list was made */
  Env *env;           /* private, ODBC 3 */
  Dbc *template_dbc;  /* a bare record, never connected: the probes' login timeout */
  DataSource *ds;     /* copy of the creating connect's data source */
  CorvixNodeList *next;
  std::mutex mutex;   /* both queues and their items' links */
};

/* Which queue of a list: the good or the bad one. */
constexpr int NV_QUEUE_GOOD = 0;
constexpr int NV_QUEUE_BAD = 1;
/* Directions of nv_move_ip. */
constexpr int NV_MOVE_TO_BAD = 0;
constexpr int NV_MOVE_TO_GOOD = 1;

extern CorvixNodeList *g_corvix_head;
extern std::mutex g_corvix_head_lock;

/* Calls piece(start, length) for each ";"-separated piece of a server
   list, from the first, until it returns false: two ";" in a row give an
   empty piece, a ";" at the very end and an empty text give none.  True
   when every piece was taken. */
template <class Piece>
bool nv_for_each_server(const char *text, Piece &&piece) {
  while (*text) {
    const char *end = text;
    while (*end && *end != ';') ++end;
    if (!piece(text, static_cast<size_t>(end - text))) return false;
    text = *end ? end + 1 : end;
  }
  return true;
}

/* Appends one item per ";"-separated piece of the text, in order (an
   empty piece is an empty address; a ";" at the end adds nothing); stops
   at the first item that cannot be made. */
void generate_queue_from_string(NodeQueue *queue, const char *text);
/* Under the list's mutex, copies of the addresses of one queue (good or
   bad) in queue order; *count receives their number.  Null and 0 for an
   empty queue or when memory runs out.  Freed with free_string. */
char **generate_string_from_queue(CorvixNodeList *list, int which, int64_t *count);
void free_string(char **addresses, int64_t count);

/* A new list named after the data source's CORVIX_ID, its good queue made
   from `servers`, not yet in the chain.  Null when memory or a handle
   cannot be had.  Never called under g_corvix_head_lock (see
   connect_cluster.cc). */
CorvixNodeList *nv_init_corvix(Dbc *dbc, DataSource *ds, const char *servers);
/* Frees the list and what it owns; returns its `next`. */
CorvixNodeList *nv_free_corvix(CorvixNodeList *list);
int nv_corvix_exist(CorvixNodeList *first, const char *name);
CorvixNodeList *nv_get_corvix(CorvixNodeList *first, const char *name);
/* Appends the list to the chain: 0, or 1 (nothing added) when a list of
   that name is already there. */
int nv_add_corvix_to_list(CorvixNodeList **head, CorvixNodeList *list);
void nv_free_corvix_lists(CorvixNodeList **head);

/* The next good node in round-robin order (the item's own text, valid
   while the list lives), or null when no node is good. */
const char *nv_get_nice_ip(CorvixNodeList *list);
/* 1 when the node accepts a connection with the list's data source. */
int check_ip(const char *address, CorvixNodeList *list);
/* Moves a node to the tail of the bad queue (NV_MOVE_TO_BAD) or to the
   front of the good one (NV_MOVE_TO_GOOD); 1 when the address is not in
   the source queue.  The move that empties the good queue returns only
   after every bad node was probed once and the live ones are back. */
int nv_move_ip(CorvixNodeList *list, const char *address, int direction);
/* Probes every bad node and moves the live ones back; 0. */
int check_bad_queue(CorvixNodeList *list);
/* These do nothing by design: good nodes are not probed (0), and queues
   keep their order (cluster/README.md, "Functions that do nothing by
   design"). */
int check_nice_queue(void);
void nv_sort_nq(NodeQueue *queue);

/* ------------------------------------------------------------------------
   The health-check thread
   ------------------------------------------------------------------------ */

/* Seconds between passes; 60 until a balanced connect brings another
   value, which then stays. */
extern std::atomic<int32_t> CHECK_INTERVAL;
/* 0: no thread; n > 0: running with n users; -1: asked to stop. */
extern std::atomic<int32_t> check_thread_flag;
extern std::mutex check_thread_flag_lock;
/* The running thread (a plain thread identifier: a connection still open
   when the process ends leaves it running, and must not end the process
   the way a joinable std::thread's destructor would). */
extern pthread_t check_corvixs_thread;

/* One more user; the first starts the thread. */
void nv_start_daemo_thread(void);
/* The thread's body. */
void check_corvix(void);

#endif /* NV_CLUSTER_BALANCE_H */
