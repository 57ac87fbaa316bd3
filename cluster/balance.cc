/*
  balance.cc - the cluster node lists' driver-wide start and end.

  There are no node lists yet: nothing is made at start and nothing is
  left to free at the end.
*/
#include "cluster/cluster.h"

void nv_balance_init(void) {}

void nv_balance_end(void) {}
