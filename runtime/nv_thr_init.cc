/*
  nv_thr_init - the per-thread record of the runtime.

  Interim form: every thread gets its record on first use, so that the
  error number of a failed runtime call has a home.  Library start-up,
  registration and the global locks replace this unit.
*/
#include "runtime/nvsys.h"

namespace {
thread_local nv_thread_var thread_record{};
}

nv_thread_var *_nv_thread_var(void) { return &thread_record; }

void nv_set_errno(int error_number) {
  if (nv_thread_var *tv = _nv_thread_var()) tv->error_number = error_number;
}

int nv_errno(void) {
  nv_thread_var *tv = _nv_thread_var();
  return tv ? tv->error_number : 0;
}
