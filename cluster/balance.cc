/*
  balance.cc - the cluster node lists' driver-wide start and end, and the
  users of the health-check thread.

  There are no node lists and no health-check thread yet: nothing is made
  at start, nothing is left to free at the end, and no connection holds a
  user of the thread, so releasing one has nothing to do.
*/
#include "cluster/cluster.h"

void nv_balance_init(void) {}

void nv_balance_end(void) {}

void nv_stop_daemo_thread(void) {}
