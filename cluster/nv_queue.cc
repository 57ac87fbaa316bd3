/*
  nv_queue.cc - the node queues and the per-cluster node lists: the
  queue operations, splitting a server list into nodes, making, finding
  and freeing the lists of the chain, the round-robin pick, the probe of
  one node, and moving a node between the good and the bad queue, with
  the immediate probe of every bad node when the good queue runs empty.

  The health-check thread that probes bad nodes at a period, and the
  balancer's start and end, are in balance.cc; the connects that use the
  lists are in connect_cluster.cc.

  A node's item is freed only with its list, so an address handed out by
  nv_get_nice_ip stays valid for as long as the list lives, whichever
  queue the item is in by then.
*/
#include <cstring>
#include <new>
#include <thread>

#include "cluster/balance.h"
#include "driver/connect.h"
#include "driver/driver.h"
#include "driver/process.h"

/* ------------------------------------------------------------------------
   Queues
   ------------------------------------------------------------------------ */

int mq_init(NodeQueue **queue) {
  if (*queue == nullptr) {
    *queue = static_cast<NodeQueue *>(nv_malloc(sizeof(NodeQueue), 0));
    if (*queue == nullptr) return 1;
  }
  (*queue)->head = (*queue)->tail = nullptr;
  (*queue)->count = 0;
  return 0;
}

int mq_create_TM(NodeQueueItem **item, const char *address) {
  *item = static_cast<NodeQueueItem *>(nv_malloc(sizeof(NodeQueueItem), 0));
  if (*item == nullptr) return 1;
  (*item)->prev = (*item)->next = nullptr;
  (*item)->address = nv_strdup(address, 0);
  if ((*item)->address == nullptr) {
    nv_no_flags_free(*item);
    *item = nullptr;
    return 1;
  }
  return 0;
}

void mq_free_TM(NodeQueueItem *item) {
  if (item == nullptr) return;
  nv_no_flags_free(item->address);
  nv_no_flags_free(item);
}

namespace {

/* Takes a linked item out of its queue and clears its links. */
NodeQueueItem *unlink_item(NodeQueue *queue, NodeQueueItem *item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    queue->head = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    queue->tail = item->prev;
  item->prev = item->next = nullptr;
  queue->count--;
  return item;
}

/* Puts an unlinked item at the front, where the next pop finds it. */
void push_front(NodeQueue *queue, NodeQueueItem *item) {
  item->prev = nullptr;
  item->next = queue->head;
  if (queue->head)
    queue->head->prev = item;
  else
    queue->tail = item;
  queue->head = item;
  queue->count++;
}

}  // namespace

NodeQueueItem *mq_pop(NodeQueue *queue) {
  return queue->head ? unlink_item(queue, queue->head) : nullptr;
}

void mq_push(NodeQueue *queue, NodeQueueItem *item) {
  if (item == nullptr) return;
  item->next = nullptr;
  item->prev = queue->tail;
  if (queue->tail)
    queue->tail->next = item;
  else
    queue->head = item;
  queue->tail = item;
  queue->count++;
}

NodeQueueItem *mq_delete(NodeQueue *queue, const char *address) {
  for (NodeQueueItem *item = queue->head; item; item = item->next)
    if (std::strcmp(item->address, address) == 0) return unlink_item(queue, item);
  return nullptr;
}

void mq_free(NodeQueue **queue) {
  if (queue == nullptr || *queue == nullptr) return;
  for (NodeQueueItem *item = (*queue)->head; item;) {
    NodeQueueItem *next = item->next;
    mq_free_TM(item);
    item = next;
  }
  nv_no_flags_free(*queue);
  *queue = nullptr;
}

/* Nodes keep the order of the server list. */
void mq_sort(NodeQueue *) {}
void nv_sort_nq(NodeQueue *) {}

/* ------------------------------------------------------------------------
   Server lists and snapshots
   ------------------------------------------------------------------------ */

void generate_queue_from_string(NodeQueue *queue, const char *text) {
  if (queue == nullptr || text == nullptr) return;
  /* A piece is kept whole, however long: a host name cut short would be
     another host. */
  nv_for_each_server(text, [queue](const char *piece, size_t length) {
    char *address = nv_strndup(piece, length, 0);
    NodeQueueItem *item = nullptr;
    const bool made = address != nullptr && mq_create_TM(&item, address) == 0;
    nv_no_flags_free(address);
    if (!made) return false;
    mq_push(queue, item);
    return true;
  });
}

char **generate_string_from_queue(CorvixNodeList *list, int which, int64_t *count) {
  *count = 0;
  std::lock_guard<std::mutex> guard(list->mutex);
  const NodeQueue *queue = which == NV_QUEUE_BAD ? list->bad : list->good;
  if (queue->count == 0) return nullptr;
  auto *copies =
      static_cast<char **>(nv_malloc(sizeof(char *) * static_cast<size_t>(queue->count), 0));
  if (copies == nullptr) return nullptr;
  int64_t n = 0;
  for (const NodeQueueItem *item = queue->head; item; item = item->next, ++n) {
    copies[n] = nv_strdup(item->address, 0);
    if (copies[n] == nullptr) {
      free_string(copies, n);
      return nullptr;
    }
  }
  *count = n;
  return copies;
}

void free_string(char **addresses, int64_t count) {
  if (addresses == nullptr) return;
  for (int64_t i = 0; i < count; ++i) nv_no_flags_free(addresses[i]);
  nv_no_flags_free(addresses);
}

/* ------------------------------------------------------------------------
   Node lists and the chain
   ------------------------------------------------------------------------ */

CorvixNodeList *nv_init_corvix(Dbc *dbc, DataSource *ds, const char *servers) {
  /* A rendering of its own: the data source's (ds->corvix_id8) may be the
     caller's text, which a new rendering there would free. */
  char *id = nullptr;
  ds_get_utf8attr(ds->corvix_id, &id);
  if (id == nullptr || std::strlen(id) >= CORVIX_NAME_SIZE) {
    nv_no_flags_free(id);
    return nullptr;
  }
  auto *list = new (std::nothrow) CorvixNodeList();
  if (list) std::memcpy(list->name, id, std::strlen(id) + 1);
  nv_no_flags_free(id);
  if (list == nullptr) return nullptr;
  if (mq_init(&list->good) || mq_init(&list->bad)) {
    nv_free_corvix(list);
    return nullptr;
  }
  generate_queue_from_string(list->good, servers);
  list->node_count = list->good->count + list->bad->count;

  /* The list's own environment counts as a live one of the driver, so the
     driver's teardown never runs under a list that is still in use. */
  if (nv_SQLAllocEnv(&list->env) != SQL_SUCCESS) {
    list->env = nullptr;
    nv_free_corvix(list);
    return nullptr;
  }
  list->env->odbc_version = SQL_OV_ODBC3;
  nvodbc_ov_init(SQL_OV_ODBC3);
  /* The template is never connected and lives as long as the list: made
     as a connection of the calling thread it would keep that thread's
     client state (and its connection count) alive after the thread ends,
     so it is a bare record of the list's environment. */
  list->template_dbc = new (std::nothrow) Dbc();
  if (list->template_dbc == nullptr) {
    nv_free_corvix(list);
    return nullptr;
  }
  list->template_dbc->env = list->env;
  list->ds = ds_copy(ds);
  if (list->ds == nullptr) {
    nv_free_corvix(list);
    return nullptr;
  }
  list->template_dbc->login_timeout = dbc->login_timeout;
  return list;
}

CorvixNodeList *nv_free_corvix(CorvixNodeList *list) {
  CorvixNodeList *next = list->next;
  mq_free(&list->good);
  mq_free(&list->bad);
  if (list->template_dbc) {
    list->template_dbc->kind = HandleKind::none;
    delete list->template_dbc;
  }
  if (list->env) nv_SQLFreeEnv(list->env);
  if (list->ds) ds_delete(list->ds);
  delete list;
  return next;
}

CorvixNodeList *nv_get_corvix(CorvixNodeList *first, const char *name) {
  for (CorvixNodeList *list = first; list; list = list->next)
    if (std::strcmp(list->name, name) == 0) return list;
  return nullptr;
}

int nv_corvix_exist(CorvixNodeList *first, const char *name) {
  return nv_get_corvix(first, name) != nullptr;
}

int nv_add_corvix_to_list(CorvixNodeList **head, CorvixNodeList *list) {
  if (list == nullptr) return 0;
  CorvixNodeList **link = head;
  for (; *link; link = &(*link)->next)
    if (std::strcmp((*link)->name, list->name) == 0) return 1;
  list->next = nullptr;
  *link = list;
  return 0;
}

void nv_free_corvix_lists(CorvixNodeList **head) {
  for (CorvixNodeList *list = *head; list;) list = nv_free_corvix(list);
  *head = nullptr;
}

/* ------------------------------------------------------------------------
   Picking, probing and moving nodes
   ------------------------------------------------------------------------ */

const char *nv_get_nice_ip(CorvixNodeList *list) {
  std::lock_guard<std::mutex> guard(list->mutex);
  NodeQueueItem *item = mq_pop(list->good);
  if (item == nullptr) return nullptr;
  mq_push(list->good, item);
  return item->address;
}

int check_ip(const char *address, CorvixNodeList *list) {
  Dbc *probe = nullptr;
  if (nv_SQLAllocConnect(list->env, &probe) != SQL_SUCCESS) return 0;
  probe->login_timeout = list->template_dbc->login_timeout;
  DataSource *copy = ds_copy(list->ds);
  if (copy == nullptr ||
      ds_setattr_from_utf8(&copy->server, reinterpret_cast<const SQLCHAR *>(address)) != 0) {
    if (copy) ds_delete(copy);
    nv_SQLFreeConnect(probe);
    return 0;
  }
  const SQLRETURN rc = nvodbc_do_connect(probe, copy);
  /* The copy belongs to the probe once the connect handed it over (also
     when a later step of that connect failed); else it is still ours. */
  const bool taken = probe->ds == copy;
  if (rc != SQL_ERROR) NorvikDisconnect(probe); /* open: closed, and the copy freed */
  if (!taken) ds_delete(copy);
  nv_SQLFreeConnect(probe); /* frees a copy the failed connect kept */
  return rc == SQL_SUCCESS;
}

int nv_move_ip(CorvixNodeList *list, const char *address, int direction) {
  if (direction == NV_MOVE_TO_GOOD) {
    std::lock_guard<std::mutex> guard(list->mutex);
    NodeQueueItem *item = mq_delete(list->bad, address);
    if (item == nullptr) return 1;
    push_front(list->good, item);
    return 0;
  }
  bool emptied;
  {
    std::lock_guard<std::mutex> guard(list->mutex);
    NodeQueueItem *item = mq_delete(list->good, address);
    if (item == nullptr) return 1;
    mq_push(list->bad, item);
    emptied = list->good->count == 0;
  }
  if (emptied) {
    /* Every node of the cluster has failed: the caller waits for one
       probe of each before it looks for a good node again.  When no
       thread can be started the probes run on the caller's own. */
    try {
      std::thread prober(check_bad_queue, list);
      prober.join();
    } catch (const std::system_error &) {
      check_bad_queue(list);
    }
  }
  return 0;
}

int check_bad_queue(CorvixNodeList *list) {
  int64_t count = 0;
  char **addresses = generate_string_from_queue(list, NV_QUEUE_BAD, &count);
  /* Unlocked while probing: a node another thread moved meanwhile is
     simply not found in the bad queue by the move. */
  for (int64_t i = 0; i < count; ++i)
    if (check_ip(addresses[i], list)) nv_move_ip(list, addresses[i], NV_MOVE_TO_GOOD);
  free_string(addresses, count);
  return 0;
}

int check_nice_queue(void) { return 0; }
