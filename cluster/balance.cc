/*
  balance.cc - the balancer's process-wide state, its start and end with
  the driver's first and last environment, and the health-check thread:
  its users, started by the first balanced connect and stopped by the
  last, and its loop, which probes the bad nodes of every node list once
  per period and brings the live ones back.

  The queues, the lists and the probe itself are in nv_queue.cc.
*/
#include <cstdlib>

#include "cluster/balance.h"
#include "cluster/cluster.h"
#include "runtime/nvsys.h"

CorvixNodeList *g_corvix_head = nullptr;
std::mutex g_corvix_head_lock;

std::atomic<int32_t> CHECK_INTERVAL{60};
std::atomic<int32_t> check_thread_flag{0};
std::mutex check_thread_flag_lock;
pthread_t check_corvixs_thread;

namespace {

/* Whether check_corvixs_thread names a thread to join (under
   check_thread_flag_lock). */
bool check_thread_running = false;

/* One pass: the bad queue of every list, in chain order.  The chain's
   lock is held only to step along it; lists are freed only when the
   thread has no user, so each stays valid while it is probed. */
void check_every_list() {
  CorvixNodeList *list;
  {
    std::lock_guard<std::mutex> guard(g_corvix_head_lock);
    list = g_corvix_head;
  }
  while (list) {
    check_bad_queue(list);
    std::lock_guard<std::mutex> guard(g_corvix_head_lock);
    list = list->next;
  }
}

void *check_corvix_body(void *) {
  check_corvix();
  return nullptr;
}

}  // namespace

/* The locks are made statically; the chain is empty whenever no
   environment lives, since every list keeps one of its own. */
void nv_balance_init(void) {}

void nv_balance_end(void) {
  if (check_thread_flag.load() != 0) return;
  /* Runs for the last environment only, and a list's own environment
     keeps the count above zero, so the chain is empty here: nothing
     below reaches the environment count (which the caller holds the
     lock of) through nv_SQLFreeEnv. */
  std::lock_guard<std::mutex> guard(g_corvix_head_lock);
  nv_free_corvix_lists(&g_corvix_head);
}

void check_corvix(void) {
  /* The first pass runs at once. */
  time_t last_pass = nv_time(0) - CHECK_INTERVAL.load() - 1;
  for (;;) {
    /* In whole seconds and either way, so that a clock set back by more
       than the period starts a pass too. */
    const long elapsed = std::labs(static_cast<long>(difftime(nv_time(0), last_pass)));
    if (elapsed > CHECK_INTERVAL.load()) {
      check_every_list();
      last_pass = nv_time(0);
    }
    if (check_thread_flag.load() == -1) return;
    nv_sleep(200000);
  }
}

void nv_start_daemo_thread(void) {
  std::lock_guard<std::mutex> guard(check_thread_flag_lock);
  /* A thread that could not be started is tried again by the next user;
     the user counts either way. */
  if (!check_thread_running)
    check_thread_running =
        pthread_create(&check_corvixs_thread, nullptr, check_corvix_body, nullptr) == 0;
  check_thread_flag.fetch_add(1);
}

void nv_stop_daemo_thread(void) {
  std::lock_guard<std::mutex> guard(check_thread_flag_lock);
  const int32_t users = check_thread_flag.load();
  /* A release without a user would leave the count below zero, where no
     thread would ever be started again. */
  if (users <= 0) return;
  if (users == 1) {
    check_thread_flag.store(-1);
    if (check_thread_running) pthread_join(check_corvixs_thread, nullptr);
    check_thread_running = false;
  }
  check_thread_flag.store(users - 1);
}
