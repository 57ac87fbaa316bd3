/*
  nv_thr_init - the global locks and the per-thread records.

  nv_thread_global_init creates the thread key and the global locks and
  registers the starting thread; every further thread that uses the
  runtime registers with nv_thread_init and leaves with nv_thread_end.  A
  thread that never registers has no record, so the runtime cannot store
  its error numbers.  Library start-up itself (nv_init) is in nv_init.cc.
*/
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/nvsys.h"

pthread_key_t THR_KEY_nksys;
/* Statically usable as well, so that a lock taken before start-up (or after
   the end) is a working mutex rather than undefined memory. */
pthread_mutex_t THR_LOCK_threads = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_malloc = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_open = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_lock = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_isam = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_nvsys = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_nvsys_log = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_nvmem = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_net = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_charset = PTHREAD_MUTEX_INITIALIZER,
                THR_LOCK_time = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t THR_COND_threads = PTHREAD_COND_INITIALIZER;
uint32_t THR_thread_count;

namespace {

/* Threads may ask for their record before start-up or after the key is
   gone; the key is only read while this says it exists. */
std::atomic<bool> key_ready{false};
uint64_t last_thread_id; /* under THR_LOCK_threads */

/* Created after the thread-count locks, destroyed by nv_thread_destroy_mutex. */
pthread_mutex_t *const other_mutexes[] = {
    &THR_LOCK_open,  &THR_LOCK_lock,       &THR_LOCK_isam,
    &THR_LOCK_nvsys, &THR_LOCK_nvsys_log,  &THR_LOCK_nvmem,
    &THR_LOCK_net,   &THR_LOCK_charset,    &THR_LOCK_time,
};

}  // namespace

nv_thread_var *_nv_thread_var(void) {
  if (!key_ready.load(std::memory_order_acquire)) return nullptr;
  return static_cast<nv_thread_var *>(pthread_getspecific(THR_KEY_nksys));
}

void nv_set_errno(int error_number) {
  if (nv_thread_var *tv = _nv_thread_var()) tv->error_number = error_number;
}

int nv_errno(void) {
  nv_thread_var *tv = _nv_thread_var();
  return tv ? tv->error_number : 0;
}

int nv_thread_global_init(void) {
  if (int error = pthread_key_create(&THR_KEY_nksys, nullptr)) {
    std::fprintf(stderr, "Can't initialize threads: error %d\n", error);
    return 1;
  }
  key_ready.store(true, std::memory_order_release);
  pthread_mutex_init(&THR_LOCK_threads, nullptr);
  pthread_mutex_init(&THR_LOCK_malloc, nullptr);
  if (nv_thread_init()) {
    /* Undo, so that a later start-up begins from nothing again. */
    pthread_mutex_destroy(&THR_LOCK_malloc);
    pthread_mutex_destroy(&THR_LOCK_threads);
    key_ready.store(false, std::memory_order_release);
    pthread_key_delete(THR_KEY_nksys);
    return 1;
  }
  for (pthread_mutex_t *mutex : other_mutexes) pthread_mutex_init(mutex, nullptr);
  pthread_cond_init(&THR_COND_threads, nullptr);
  return 0;
}

void nv_thread_destroy_mutex(void) {
  for (pthread_mutex_t *mutex : other_mutexes) pthread_mutex_destroy(mutex);
}

void nv_thread_global_end(void) {
  if (!nv_wait_for_other_threads_to_die(0)) {
    pthread_mutex_lock(&THR_LOCK_threads);
    uint32_t remaining = THR_thread_count;
    pthread_mutex_unlock(&THR_LOCK_threads);
    std::fprintf(stderr, "Error in nv_thread_global_end(): %u threads didn't exit\n",
                 remaining);
    return;
  }
  pthread_mutex_destroy(&THR_LOCK_threads);
  pthread_cond_destroy(&THR_COND_threads);
  pthread_mutex_destroy(&THR_LOCK_malloc);
}

int nv_thread_init(void) {
  if (!key_ready.load(std::memory_order_acquire)) return 1;
  if (_nv_thread_var()) return 0;
  auto *tv = static_cast<nv_thread_var *>(std::calloc(1, sizeof(nv_thread_var)));
  if (!tv) return 1;
  pthread_setspecific(THR_KEY_nksys, tv);
  tv->thread = pthread_self();
  pthread_mutex_init(&tv->mutex, nullptr);
  pthread_cond_init(&tv->condition, nullptr);
  pthread_mutex_lock(&THR_LOCK_threads);
  tv->id = ++last_thread_id;
  THR_thread_count++;
  pthread_mutex_unlock(&THR_LOCK_threads);
  tv->initialised = 1;
  return 0;
}

void nv_thread_end(void) {
  if (!key_ready.load(std::memory_order_acquire)) return;
  nv_thread_var *tv = _nv_thread_var();
  if (!tv || !tv->initialised) {
    pthread_setspecific(THR_KEY_nksys, nullptr);
    return;
  }
  pthread_cond_destroy(&tv->condition);
  pthread_mutex_destroy(&tv->mutex);
  std::free(tv);
  pthread_setspecific(THR_KEY_nksys, nullptr);
  pthread_mutex_lock(&THR_LOCK_threads);
  THR_thread_count--;
  /* Every waiter has its own target count, so each departure wakes all. */
  pthread_cond_broadcast(&THR_COND_threads);
  pthread_mutex_unlock(&THR_LOCK_threads);
}

int nv_wait_for_other_threads_to_die(uint32_t remaining) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline); /* the condition's clock */
  deadline.tv_sec += nv_thread_end_wait_time;
  int result = 1;
  pthread_mutex_lock(&THR_LOCK_threads);
  while (THR_thread_count > remaining) {
    if (pthread_cond_timedwait(&THR_COND_threads, &THR_LOCK_threads, &deadline) ==
        ETIMEDOUT) {
      result = THR_thread_count <= remaining;
      break;
    }
  }
  pthread_mutex_unlock(&THR_LOCK_threads);
  return result;
}

void **nv_thread_var_mutex_in_use(void) {
  nv_thread_var *tv = _nv_thread_var();
  return tv ? &tv->mutex_in_use : nullptr;
}

uint64_t nv_thread_dbug_id(void) {
  nv_thread_var *tv = _nv_thread_var();
  return tv ? tv->id : 0;
}

const char *nv_thread_name(void) { return "no_name"; }

void nv_threadattr_global_init(void) {}

int pthread_dummy(int value) { return value; }
