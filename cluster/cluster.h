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
   driver's first and last environment; the start does nothing by design
   (cluster/README.md, "Functions that do nothing by design"). */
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

/* The connection pool, for data sources that name a cluster (CORVIX_ID)
   and set POOL_MAX_ACTIVE_SIZE.  The registry of pools is started by
   npool_manager_begin, or by the first pooled connect; npool_manager_end
   ends it once no pool is left. */
void npool_manager_begin(void);
void npool_manager_end(void);

/* Pooled counterparts of NorvikConnect and NorvikDriverConnect: with
   POOL_MAX_ACTIVE_SIZE set, the connection takes over a connection of the
   pool of its CORVIX_ID (made by the first such connect), set up as its
   own connection string and attributes ask; otherwise the plain connect
   runs.  SQL_SUCCESS, SQL_SUCCESS_WITH_INFO when an autocommit or
   isolation wish could not be kept (as a plain connect warns), or
   SQL_ERROR; every answer but SQL_SUCCESS with the connection's record
   set. */
SQLRETURN NorvikConnectPool(Dbc *dbc, const SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                            const SQLWCHAR *uid, SQLSMALLINT uid_length, const SQLWCHAR *pwd,
                            SQLSMALLINT pwd_length);
SQLRETURN NorvikDriverConnectPool(Dbc *dbc, SQLHWND window, const SQLWCHAR *in,
                                  SQLSMALLINT in_length, SQLWCHAR *out, SQLSMALLINT out_max,
                                  SQLSMALLINT *out_length, SQLUSMALLINT completion);
/* Finds or makes the pool of that name and lends one of its connections
   into the connection; 0, 1 for the warning above, or -1. */
int connect_pool(Dbc *dbc, const SQLWCHAR *connection_string, const char *name);
/* Gives a pooled connection back to its pool, which keeps it only once
   the session is reset as a new connect would give it (a connection that
   holds none is disconnected as usual). */
SQLRETURN NorvikDisconnectPool(Dbc *dbc);
/* The pooled disconnect when the connection holds a pooled one, then the
   connection is freed. */
SQLRETURN NorvikFreeConnectPool(Dbc *dbc);

/* Pool statistics through a connection that holds a pooled connection. */
constexpr SQLINTEGER NVPOOL_ATTR_INIT_SIZE = -400;
constexpr SQLINTEGER NVPOOL_ATTR_MAX_ACTIVE = -401;
constexpr SQLINTEGER NVPOOL_ATTR_ACTIVE = -402;
constexpr SQLINTEGER NVPOOL_ATTR_MAX_IDLE = -403;
constexpr SQLINTEGER NVPOOL_ATTR_MIN_IDLE = -404;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_COUNT = -405;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_INIT_QUOTA = -406;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_MAX_IDLE = -407;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_MIN_IDLE = -408;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_TOTAL = -409;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_IDLE = -410;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_LENT = -411;
constexpr SQLINTEGER NVPOOL_ATTR_NODE_STATUS = -412;
/* The delete flag: set, the next pooled disconnect of a connection of the
   pool deletes the pool. */
constexpr SQLINTEGER NVPOOL_ATTR_DELETE = -413;

/* 0 with the value written as 32 bits; 1 with "Unable to find pool." for
   a connection without a pooled connection; -1 with "HY092" for an
   unknown attribute.  The length argument is not read. */
SQLRETURN NorvikGetPooltAttr(Dbc *dbc, SQLINTEGER attribute, SQLINTEGER length,
                             SQLINTEGER *value);
/* Sets the delete flag (attribute NVPOOL_ATTR_DELETE, the value's low
   byte); the same results. */
SQLRETURN NorvikSetPoolAttr(Dbc *dbc, SQLINTEGER attribute, SQLLEN value);

#endif /* NV_CLUSTER_CLUSTER_H */
