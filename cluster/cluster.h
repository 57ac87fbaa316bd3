/*
  cluster.h - the public interface of the connection pool and cluster
  balancing: what the driver calls when it starts and ends.
*/
#ifndef NV_CLUSTER_CLUSTER_H
#define NV_CLUSTER_CLUSTER_H

/* Driver-wide start and end of the cluster node lists, run with the
   driver's first and last environment. */
void nv_balance_init(void);
void nv_balance_end(void);

#endif /* NV_CLUSTER_CLUSTER_H */
