/*
  log.h - the driver's two logs (debug.cc).  The query log is one
  private file per process in /tmp, its lines filtered by the data
  source's LOG_LEVEL; the debug log appends entries to a file the caller
  names.

  Included by the units that write the query log (connect, execution,
  catalog, transactions, positioned operations, procedure parameters)
  and by the connection pool, which starts and ends the debug log.
*/
#ifndef NV_DRIVER_LOG_H
#define NV_DRIVER_LOG_H

#include <cstdio>

#include "driver/handle.h"

/* ------------------------------------------------------------------------
   The query log
   ------------------------------------------------------------------------ */

enum nvodbc_log_level : int { NVLOG_ERROR = 0, NVLOG_WARN = 1, NVLOG_INFO = 2 };
extern const char *const SLogLevelStr[3];
/* Opens the process's query log in /tmp for appending and writes its
   header; null when it cannot be opened, or when the file there is not a
   private regular file of this user. */
FILE *init_query_log(void);
/* One line at a level: nothing without a log or above the data source's
   LOG_LEVEL.  Under the connection's log_lock. */
void query_print(Dbc *dbc, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void end_query_log(FILE *log);

/* ------------------------------------------------------------------------
   The debug log
   ------------------------------------------------------------------------ */

/* The debug log: entries appended to a file the caller names, each behind
   a header with the writing thread and the time ("threadId:%lu, " and the
   ctime text, which ends in a line feed); nothing follows the text.  One
   process-wide lock (llock) covers the opening, writing and closing of an
   entry, so entries of different threads never interleave.  debug_init
   runs before the first entry, debug_free after the last (the connection
   pool's registry does both).  A file that cannot be opened drops the
   entry.  Entries come only from the writers below, which no road of
   the driver calls. */
void debug_init(void);
void debug_free(void);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* The debug log's writers; a null text writes the header alone. */
void dlog(const char *path, const char *text);
void dlogs(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif /* NV_DRIVER_LOG_H */
