/*
  cluster.h - the public interface of the connection pool and cluster
  balancing: what the driver calls when it starts and ends, when it
  connects a data source that names several servers, and when such a
  connection ends.
*/
#ifndef NV_CLUSTER_CLUSTER_H
#define NV_CLUSTER_CLUSTER_H

#include <sql.h>

struct Dbc;
struct DataSource;

/* Driver-wide start and end of the cluster node lists, run with the
   driver's first and last environment. */
void nv_balance_init(void);
void nv_balance_end(void);

/* Connects a data source with IP_ROUTE or CONNECTION_BALANCE over the
   servers of its SERVER value, each tried with nvodbc_do_connect on the
   caller's connection.  The result of that connect once one server
   accepted the connection (which then owns the data source, whose SERVER
   is that server), else SQL_ERROR with the connection's record set.  A
   balanced connect that succeeds leaves the connection holding a user of
   the health-check thread (Dbc::holds_check_user). */
SQLRETURN nv_connect_cluster(Dbc *dbc, DataSource *ds);

/* Releases one user of the cluster health-check thread; the last one
   stops the thread. */
void nv_stop_daemo_thread(void);

#endif /* NV_CLUSTER_CLUSTER_H */
