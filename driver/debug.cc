/*
  debug.cc - the query log: a text file per process in /tmp to which each
  connection whose data source sets LOG_QUERY writes the statements it
  sends and their failures, one line each behind a time stamp and level,
  filtered by the data source's LOG_LEVEL.

  The file's name is predictable, so it is opened only as a private
  regular file of the effective user: never through a symbolic link, and
  never a file that someone else owns, that has other names, or that
  others can read.  Otherwise the connection has no log.

  Also here: the debug log, entries of trace text appended to a file that
  the caller names, each behind a header with the thread and the time.
*/
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <pthread.h>

#include "driver/internal_statements.h"
#include "driver/log.h"

const char *const SLogLevelStr[3] = {"ERROR", "WARN", "INFO"};

namespace {

constexpr char kDriverName[] = "Norvik ODBC 8.3 Driver";
constexpr char kDriverVersion[] = "08.4.0.0";

struct tm local_time() {
  time_t now = nvodbc_clock();
  struct tm tm {};
  localtime_r(&now, &tm);
  return tm;
}

bool private_regular_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

FILE *init_query_log(void) {
  char name[512];
  std::snprintf(name, sizeof name, "/tmp/nvodbc_%d.sql", static_cast<int>(getpid()));
  int fd = open(name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *log = private_regular_file(fd) ? fdopen(fd, "a+") : nullptr;
  if (log == nullptr) {
    close(fd);
    return nullptr;
  }
  const struct tm tm = local_time();
  std::fprintf(log,
               "-- Query logging\n"
               "--\n"
               "--  Driver name: %s  Version: %s\n"
               "-- Timestamp: %02d%02d%02d %2d:%02d:%02d\n"
               "\n",
               kDriverName, kDriverVersion, tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
               tm.tm_min, tm.tm_sec);
  return log;
}

void query_print(Dbc *dbc, int level, const char *format, ...) {
  if (dbc->query_log == nullptr || dbc->ds == nullptr || level < NVLOG_ERROR ||
      level > NVLOG_INFO || static_cast<uint32_t>(level) > dbc->ds->log_level)
    return;
  const struct tm tm = local_time();
  std::lock_guard<std::mutex> guard(dbc->log_lock);
  std::fprintf(dbc->query_log, "[%02d%02d%02d %2d:%02d:%02d][%s]", tm.tm_year % 100, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, SLogLevelStr[level]);
  va_list args;
  va_start(args, format);
  std::vfprintf(dbc->query_log, format, args);
  va_end(args);
  std::fputc('\n', dbc->query_log);
}

void end_query_log(FILE *log) {
  if (log != nullptr) std::fclose(log);
}

/* ------------------------------------------------------------------------
   Debug log
   ------------------------------------------------------------------------ */

/* Initialised statically as well, so that an entry written before the
   first debug_init still finds a usable lock. */
pthread_mutex_t llock = PTHREAD_MUTEX_INITIALIZER;
FILE *nklog = nullptr;

namespace {

constexpr size_t kDebugHeaderSize = 1024;

/* One entry under llock: the header, then whatever `write` puts after it.
   The file is opened for this entry only. */
template <class Write>
void debug_entry(const char *path, Write write) {
  if (path == nullptr) return;
  pthread_mutex_lock(&llock);
  const time_t now = time(nullptr);
  char when[64] = "";
  if (ctime_r(&now, when) == nullptr) when[0] = 0;
  char header[kDebugHeaderSize];
  std::snprintf(header, sizeof header, "threadId:%lu, %s",
                static_cast<unsigned long>(pthread_self()), when);
  nklog = std::fopen(path, "a+e");
  if (nklog != nullptr) {
    std::fputs(header, nklog);
    write(nklog);
    std::fclose(nklog);
    nklog = nullptr;
  }
  pthread_mutex_unlock(&llock);
}

}  // namespace

void debug_init(void) { pthread_mutex_init(&llock, nullptr); }

void debug_free(void) { pthread_mutex_destroy(&llock); }

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

void dlog(const char *path, const char *text) {
  debug_entry(path, [text](FILE *file) {
    if (text != nullptr) std::fputs(text, file);
  });
}

void dlogs(const char *path, const char *format, ...) {
  va_list args;
  va_start(args, format);
  debug_entry(path, [format, &args](FILE *file) { std::vfprintf(file, format, args); });
  va_end(args);
}
