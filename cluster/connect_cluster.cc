/*
  connect_cluster.cc - connecting a data source that names several
  servers, in order (IP_ROUTE) or balanced over a cluster's nodes
  (CONNECTION_BALANCE).

  Neither road is available yet: such a connect is refused with a
  diagnostic on the connection and touches nothing else.
*/
#include "cluster/cluster.h"
#include "driver/driver.h"

SQLRETURN nv_connect_cluster(Dbc *dbc, DataSource *) {
  return set_conn_error(dbc, NVERR_HY000,
                        "Connecting over several servers (IP_ROUTE or CONNECTION_BALANCE) is not "
                        "supported by this driver",
                        0);
}
