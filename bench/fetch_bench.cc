// fetch_bench - how fast an application fetches rows through the driver.
//
// Registers the built driver in a private ODBC configuration, starts the
// test server and reads its bench tables through unixODBC's driver
// manager, each workload in a fresh process (this program started again
// with "--run"), so that its peak resident memory and its allocations are
// its own:
//
//   narrow (int, bigint, double, short text, date), 1,000,000 rows:
//     bound-1       SQLFetch, one row at a time, bound columns
//     bound-1000    rowsets of 1000 (column-wise), stored result
//     stream-1000   the same forward-only with NO_CACHE (streamed)
//     prefetch-1000 the same with FETCH_SIZE (read in blocks)
//     getdata       SQLFetch and SQLGetData per cell
//   wide (ten texts of 100-200 characters), 100,000 rows:
//     wide-1000     rowsets of 1000 through the 8-bit functions
//     wide-w-1000   the same through SQLDriverConnectW, SQLExecDirectW and
//                   SQL_C_WCHAR
//     wide-again    a fifth of the wide rows as wide-1000 reads them, twice
//                   on one connection and statement: only the second
//                   result is measured, which shows what a connection's
//                   second stored result costs once the first is gone
//
// Each run is measured from SQLExecDirect to the last row, so a stored
// result's reading counts with its fetching.  It reports rows per second,
// client CPU seconds and microseconds per row, read system calls per row
// (counted by the call_count library preloaded into the child), minor page
// faults per row, peak resident memory, heap allocations per row inside
// the fetch loop (this program's own malloc counts them), and, with
// valgrind on PATH, instructions per row under callgrind collected over
// the same span.
// Every value fetched is compared with what the server's generator makes,
// so a wrong fetch fails the run.
//
//   fetch_bench [--rows N] [--wide-rows N] [--no-callgrind] [--check]
//               [--only WORKLOAD] [--keep-callgrind]
//
// --keep-callgrind leaves each callgrind profile in the current directory
// (callgrind.WORKLOAD.out) for callgrind_annotate.
// --check runs every workload once without timing and fails only when a
// fetch loop allocates per row, when wide-again's second result faults in
// more than 0.02 pages per row (or when a value is wrong).
//
//   fetch_bench --peer NAME=CONNECTION [--peer ...] [--rounds N]
//               [--rows N] [--wide-rows N] [--only WORKLOAD]
//
// compares the stored workloads (bound-1000, wide-1000, wide-w-1000; or
// the one --only names) with other databases' ODBC drivers, each named by
// a connection string for SQLDriverConnect, reading tables of the same
// names, column types and rows (bench/peers.sh makes them).  Rounds
// interleave the drivers (ours, each peer, ours, ...; 5 rounds by default)
// so that the machine's load falls on all alike, every read in a fresh
// process with every value checked, and the report gives each driver's
// lowest and median client CPU per row and ours against the fastest peer.
// Ours reads from the test server over its UNIX socket here, as the
// peers' server does.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "bench/bench_process.h"
#include "tests/common/test_server.h"

/* ------------------------------------------------------------------------
   Counting allocations: this program's malloc, calloc and realloc stand in
   front of the C library's for every library of the process, the driver
   included.  Not under the address sanitizer, which has its own.
   ------------------------------------------------------------------------ */

namespace {
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *malloc(size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
}
constexpr bool kCountsAllocations = true;
#else
constexpr bool kCountsAllocations = false;
#endif

namespace {

/* ------------------------------------------------------------------------
   What the server's generator makes (tests/server/nvsrv/bench.py): row k
   of a table is row k % 256 of a block.
   ------------------------------------------------------------------------ */

constexpr int kBlock = 256;

struct NarrowRow {
  SQLINTEGER id;
  SQLBIGINT big;
  double val;
  std::string name;
  SQL_DATE_STRUCT day;
};

/* Days from 1970-01-01 of a civil date, and back. */
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}
SQL_DATE_STRUCT civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<SQLSMALLINT>(y + (m <= 2)), static_cast<SQLUSMALLINT>(m),
          static_cast<SQLUSMALLINT>(d)};
}

std::vector<NarrowRow> narrow_rows() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<NarrowRow> rows;
  const long epoch = days_from_civil(2000, 1, 1);
  for (int i = 0; i < kBlock; ++i) {
    NarrowRow r;
    r.id = i + 1;
    r.big = static_cast<SQLBIGINT>(i + 1) * 1000003;
    r.val = i * 0.5 + 0.25;
    for (int k = 0; k < 8 + i % 25; ++k) r.name += letters[(i * 7 + k) % 36];
    r.day = civil_from_days(epoch + i);
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::vector<std::string>> wide_rows() {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < kBlock; ++i) {
    std::vector<std::string> row;
    for (int k = 0; k < 10; ++k) {
      std::string v = std::to_string(i) + "-" + std::to_string(k) + "-" + std::string(200, 'x');
      row.push_back(v.substr(0, static_cast<size_t>(100 + (i * 13 + k * 7) % 101)));
    }
    rows.push_back(row);
  }
  return rows;
}

/* ------------------------------------------------------------------------
   The child: one workload
   ------------------------------------------------------------------------ */

enum class Shape { bound, getdata, wide_ansi, wide_unicode };

struct Workload {
  const char *name;
  const char *dsn;
  Shape shape;
  SQLUSMALLINT rowset;
  bool narrow;
  bool again = false;  // the result is read once before the measured read
};

/* The share of the wide rows that wide-again reads (twice). */
constexpr uint64_t kAgainShare = 5;

constexpr const char *kStored = "nvbench_stored", *kStream = "nvbench_stream",
                     *kPrefetch = "nvbench_prefetch";

const Workload kWorkloads[] = {
    {"bound-1", kStored, Shape::bound, 1, true},
    {"bound-1000", kStored, Shape::bound, 1000, true},
    {"stream-1000", kStream, Shape::bound, 1000, true},
    {"prefetch-1000", kPrefetch, Shape::bound, 1000, true},
    {"getdata", kStored, Shape::getdata, 1, true},
    {"wide-1000", kStored, Shape::wide_ansi, 1000, false},
    {"wide-w-1000", kStored, Shape::wide_unicode, 1000, false},
    {"wide-again", kStored, Shape::wide_ansi, 1000, false, true},
};

/* The stored workloads that another database's driver runs as well. */
const char *const kCompared[] = {"bound-1000", "wide-1000", "wide-w-1000"};

/* Ours in a comparison: the stored data source over the server's socket. */
constexpr const char *kStoredLocal = "nvbench_stored_local";

bool comparable(const Workload &w) { return std::strcmp(w.dsn, kStored) == 0 && !w.again; }

uint64_t rows_of(const Workload &w, uint64_t narrow_rows, uint64_t wide_rows) {
  if (w.narrow) return narrow_rows;
  return w.again ? wide_rows / kAgainShare : wide_rows;
}

const Workload *find_workload(const char *name) {
  for (const Workload &w : kWorkloads)
    if (std::strcmp(w.name, name) == 0) return &w;
  return nullptr;
}

void fail(const char *what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "%s: %s %s\n", what, state, message);
  std::exit(1);
}

/* The buffers of a narrow rowset, column-wise. */
struct NarrowBuffers {
  std::vector<SQLINTEGER> id;
  std::vector<SQLBIGINT> big;
  std::vector<double> val;
  std::vector<char> name;
  std::vector<SQL_DATE_STRUCT> day;
  std::vector<SQLLEN> name_length;
  static constexpr SQLLEN kName = 40;
  explicit NarrowBuffers(size_t n)
      : id(n), big(n), val(n), name(n * kName), day(n), name_length(n) {}
};

/* The wide rowset: ten text columns of 201 characters. */
struct WideBuffers {
  static constexpr size_t kChars = 201;
  std::vector<char> text;
  std::vector<SQLWCHAR> wtext;
  std::vector<SQLLEN> length;
  WideBuffers(size_t n, bool unicode)
      : text(unicode ? 0 : n * 10 * kChars), wtext(unicode ? n * 10 * kChars : 0),
        length(n * 10) {}
};

struct State {
  SQLHSTMT stmt;
  const Workload *w;
  uint64_t rows;
  const std::vector<NarrowRow> *narrow;
  const std::vector<std::vector<std::string>> *wide;
  NarrowBuffers *nb;
  WideBuffers *wb;
  uint64_t bad = 0;
  char *sql = nullptr;        // the query, for SQLExecDirect
  SQLWCHAR *wsql = nullptr;   // and for SQLExecDirectW
  // Rowsets through SQL_ATTR_ROW_ARRAY_SIZE and SQLFetch (ODBC 3), which
  // every driver has, in place of SQLSetScrollOptions and
  // SQLExtendedFetch: the rows fetched and their status.
  bool odbc3 = false;
  SQLULEN fetched = 0;
  SQLUSMALLINT status[1000] = {};
};

bool same_day(const SQL_DATE_STRUCT &a, const SQL_DATE_STRUCT &b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool narrow_ok(const NarrowRow &want, SQLINTEGER id, SQLBIGINT big, double val, const char *name,
               SQLLEN name_length, const SQL_DATE_STRUCT &day) {
  return id == want.id && big == want.big && val == want.val &&
         name_length == static_cast<SQLLEN>(want.name.size()) &&
         std::memcmp(name, want.name.data(), want.name.size() + 1) == 0 && same_day(day, want.day);
}

bool wide_ok(const std::string &want, const SQLWCHAR *got, SQLLEN length) {
  if (length != static_cast<SQLLEN>(want.size() * sizeof(SQLWCHAR))) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != static_cast<unsigned char>(want[i])) return false;
  return got[want.size()] == 0;
}

/* The fetch loop: fetch until `rows` rows were read, checking each one.
   Returns the rows read. */
uint64_t nvbench_fetch_loop(State *s) {
  const Workload &w = *s->w;
  uint64_t done = 0;
  SQLULEN fetched = 0;
  SQLUSMALLINT status[1000];
  while (done < s->rows) {
    SQLRETURN rc;
    if (w.rowset == 1) {
      rc = SQLFetch(s->stmt);
      fetched = 1;
    } else if (s->odbc3) {
      rc = SQLFetch(s->stmt);
      fetched = s->fetched;
    } else {
      rc = SQLExtendedFetch(s->stmt, SQL_FETCH_NEXT, 0, &fetched, status);
    }
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) fail("fetch", SQL_HANDLE_STMT, s->stmt);
    for (SQLULEN r = 0; r < fetched && done < s->rows; ++r, ++done) {
      const int k = static_cast<int>(done % kBlock);
      if (w.shape == Shape::bound) {
        const NarrowBuffers &b = *s->nb;
        if (!narrow_ok((*s->narrow)[k], b.id[r], b.big[r], b.val[r], &b.name[r * b.kName],
                       b.name_length[r], b.day[r]))
          ++s->bad;
      } else if (w.shape == Shape::getdata) {
        SQLINTEGER id;
        SQLBIGINT big;
        double val;
        char name[NarrowBuffers::kName];
        SQL_DATE_STRUCT day;
        SQLLEN length, ignored;
        SQLGetData(s->stmt, 1, SQL_C_SLONG, &id, 0, &ignored);
        SQLGetData(s->stmt, 2, SQL_C_SBIGINT, &big, 0, &ignored);
        SQLGetData(s->stmt, 3, SQL_C_DOUBLE, &val, 0, &ignored);
        SQLGetData(s->stmt, 4, SQL_C_CHAR, name, sizeof name, &length);
        SQLGetData(s->stmt, 5, SQL_C_TYPE_DATE, &day, 0, &ignored);
        if (!narrow_ok((*s->narrow)[k], id, big, val, name, length, day)) ++s->bad;
      } else {
        const WideBuffers &b = *s->wb;
        const size_t rowset = w.rowset;
        for (size_t c = 0; c < 10; ++c) {
          const std::string &want = (*s->wide)[k][c];
          const SQLLEN length = b.length[c * rowset + r];
          const size_t at = (c * rowset + r) * WideBuffers::kChars;
          const bool ok =
              w.shape == Shape::wide_unicode
                  ? wide_ok(want, &b.wtext[at], length)
                  : length == static_cast<SQLLEN>(want.size()) &&
                        std::memcmp(&b.text[at], want.data(), want.size() + 1) == 0;
          if (!ok) ++s->bad;
        }
      }
    }
  }
  return done;
}

/* One read: from executing the query to the last row, binding the
   columns in between as an application does.  Allocations are counted in
   the fetch loop only (reading a stored result may allocate its blocks). */
__attribute__((noinline)) uint64_t read_result(State *s) {
  const Workload *w = s->w;
  const bool unicode = w->shape == Shape::wide_unicode;
  SQLHSTMT stmt = s->stmt;
  const SQLRETURN rc = unicode ? SQLExecDirectW(stmt, s->wsql, SQL_NTS)
                               : SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(s->sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) fail("execute", SQL_HANDLE_STMT, stmt);

  NarrowBuffers &nb = *s->nb;
  WideBuffers &wb = *s->wb;
  if (w->shape == Shape::bound) {
    SQLBindCol(stmt, 1, SQL_C_SLONG, nb.id.data(), 0, nullptr);
    SQLBindCol(stmt, 2, SQL_C_SBIGINT, nb.big.data(), 0, nullptr);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, nb.val.data(), 0, nullptr);
    SQLBindCol(stmt, 4, SQL_C_CHAR, nb.name.data(), nb.kName, nb.name_length.data());
    SQLBindCol(stmt, 5, SQL_C_TYPE_DATE, nb.day.data(), 0, nullptr);
  } else if (w->shape != Shape::getdata) {
    for (SQLUSMALLINT c = 0; c < 10; ++c) {
      const size_t at = static_cast<size_t>(c) * w->rowset * WideBuffers::kChars;
      if (unicode)
        SQLBindCol(stmt, c + 1, SQL_C_WCHAR, &wb.wtext[at], WideBuffers::kChars * sizeof(SQLWCHAR),
                   &wb.length[static_cast<size_t>(c) * w->rowset]);
      else
        SQLBindCol(stmt, c + 1, SQL_C_CHAR, &wb.text[at], WideBuffers::kChars,
                   &wb.length[static_cast<size_t>(c) * w->rowset]);
    }
  }
  counting = true;
  const uint64_t done = nvbench_fetch_loop(s);
  counting = false;
  return done;
}

/* What is measured: one read, kept out of line so that callgrind can
   collect inside it alone. */
extern "C" __attribute__((noinline)) uint64_t nvbench_span(State *s) { return read_result(s); }

/* `connection` is a connection string for SQLDriverConnect; null: the
   workload's data source of the driver under test. */
int run_child(const char *workload, uint64_t rows, const char *connection) {
  const Workload *w = find_workload(workload);
  if (!w) return 2;
  const auto narrow = narrow_rows();
  const auto wide = wide_rows();
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}),
                0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const bool unicode = w->shape == Shape::wide_unicode;
  const std::string in = connection != nullptr ? connection : std::string("DSN=") + w->dsn;
  SQLRETURN rc;
  if (unicode) {
    std::basic_string<SQLWCHAR> text(in.begin(), in.end());
    rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT);
  } else {
    std::string text = in;
    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS,
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  if (!SQL_SUCCEEDED(rc)) fail("connect", SQL_HANDLE_DBC, dbc);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  NarrowBuffers nb(w->rowset);
  WideBuffers wb(w->rowset, unicode);
  State s{stmt, w, rows, &narrow, &wide, &nb, &wb};
  // A comparison's drivers all take their rowsets in the ODBC 3 form.
  s.odbc3 = connection != nullptr;
  if (w->rowset > 1 && s.odbc3) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                      reinterpret_cast<SQLPOINTER>(SQLULEN{w->rowset}), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &s.fetched, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, s.status, 0)))
      fail("rowset", SQL_HANDLE_STMT, stmt);
  } else if (w->rowset > 1 &&
             !SQL_SUCCEEDED(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 0, w->rowset))) {
    fail("rowset", SQL_HANDLE_STMT, stmt);
  }

  // The scroller appends its own LIMIT; the others ask for the rows.
  std::string sql = std::string("SELECT * FROM ") + (w->narrow ? "nvbench_narrow" : "nvbench_wide");
  if (std::strcmp(w->dsn, kPrefetch) != 0) sql += " LIMIT " + std::to_string(rows);
  std::basic_string<SQLWCHAR> wsql(sql.begin(), sql.end());

  s.sql = sql.data();
  s.wsql = wsql.data();
  if (w->again) {
    if (read_result(&s) != rows || s.bad) {
      std::fprintf(stderr, "%s: the first read went wrong\n", w->name);
      return 1;
    }
    if (!SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_CLOSE))) fail("close", SQL_HANDLE_STMT, stmt);
    allocations = 0;
  }
  // Present only when the parent preloaded the read counter.
  const auto read_calls = reinterpret_cast<unsigned long long (*)()>(
      dlsym(RTLD_DEFAULT, "nvbench_read_calls"));
  rusage before;
  getrusage(RUSAGE_SELF, &before);
  const unsigned long long reads_before = read_calls != nullptr ? read_calls() : 0;
  const auto start = std::chrono::steady_clock::now();
  const uint64_t done = nvbench_span(&s);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long reads =
      read_calls != nullptr ? static_cast<long long>(read_calls() - reads_before) : -1;
  rusage after;
  getrusage(RUSAGE_SELF, &after);
  const auto cpu = [](const rusage &u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  if (done != rows || s.bad) {
    std::fprintf(stderr, "%s: read %llu of %llu rows, %llu wrong\n", w->name,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(rows),
                 static_cast<unsigned long long>(s.bad));
    return 1;
  }
  std::printf("%llu %.6f %.6f %ld %llu %lld %ld\n", static_cast<unsigned long long>(done), seconds,
              cpu(after) - cpu(before), after.ru_maxrss,
              static_cast<unsigned long long>(allocations.load()), reads,
              after.ru_minflt - before.ru_minflt);
  return 0;
}

/* ------------------------------------------------------------------------
   The parent
   ------------------------------------------------------------------------ */

struct Run {
  bool ok = false;
  unsigned long long rows = 0, allocations = 0;
  long long reads = -1;  // read system calls, -1 when not counted
  double seconds = 0, cpu = 0;
  long peak_kb = 0, faults = 0;
};

Run measure(const std::string &self, const Workload &w, uint64_t rows,
            const std::string &connection = "") {
  Run run;
  std::string out;
  std::vector<std::string> env;
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime has to be the first library of a process, so its
  // builds count no reads.
  env.push_back(std::string("LD_PRELOAD=") + NV_CALL_COUNTER);
#endif
  std::vector<std::string> args = {self, "--run", w.name, std::to_string(rows)};
  if (!connection.empty()) args.push_back(connection);
  run.ok = nvbench::capture(args, &out, env) &&
           std::sscanf(out.c_str(), "%llu %lf %lf %ld %llu %lld %ld", &run.rows, &run.seconds,
                       &run.cpu, &run.peak_kb, &run.allocations, &run.reads, &run.faults) == 7;
  return run;
}

/* Instructions from the execute to the last row of one child under
   callgrind, or 0. */
uint64_t instructions(const std::string &self, const nvtest::TestServer &server,
                      const Workload &w, uint64_t rows, bool keep) {
  const std::string file =
      keep ? std::string("callgrind.") + w.name + ".out" : server.temp_dir() + "/callgrind.out";
  std::string out;
  if (!nvbench::capture({"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + file,
                "--toggle-collect=nvbench_span", self, "--run", w.name,
                std::to_string(rows)},
               &out))
    return 0;
  const uint64_t total = nvbench::callgrind_total(file);
  if (!keep) std::remove(file.c_str());
  return total;
}

/* ------------------------------------------------------------------------
   The comparison with other drivers
   ------------------------------------------------------------------------ */

struct Driver {
  std::string name, connection;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* Runs the compared workloads `rounds` times, each round every driver
   once after the other, and prints what each driver's client CPU per row
   came to.  Fails when a read failed or read a wrong value. */
int compare(const std::string &self, const std::vector<Driver> &drivers, const char *only,
            int rounds, uint64_t narrow_rows, uint64_t wide_rows) {
  std::vector<const Workload *> workloads;
  if (only)
    workloads.push_back(find_workload(only));
  else
    for (const char *name : kCompared) workloads.push_back(find_workload(name));
  // cpu[workload][driver]: microseconds per row, one for each good run.
  std::vector<std::vector<std::vector<double>>> cpu(
      workloads.size(), std::vector<std::vector<double>>(drivers.size()));
  int status = 0;
  std::printf("%-6s %-12s %-14s %11s %11s\n", "round", "workload", "driver", "CPU us/row",
              "faults/row");
  for (int round = 1; round <= rounds; ++round) {
    for (size_t i = 0; i < workloads.size(); ++i) {
      const Workload &w = *workloads[i];
      const uint64_t rows = rows_of(w, narrow_rows, wide_rows);
      for (size_t d = 0; d < drivers.size(); ++d) {
        const Run run = measure(self, w, rows, drivers[d].connection);
        if (!run.ok) {
          std::printf("%-6d %-12s %-14s   failed\n", round, w.name, drivers[d].name.c_str());
          status = 1;
          continue;
        }
        const double rows_read = static_cast<double>(run.rows);
        cpu[i][d].push_back(run.cpu * 1e6 / rows_read);
        std::printf("%-6d %-12s %-14s %11.3f %11.4f\n", round, w.name, drivers[d].name.c_str(),
                    cpu[i][d].back(), static_cast<double>(run.faults) / rows_read);
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nclient CPU per row (user and system), %d rounds\n", rounds);
  std::printf("%-12s %-14s %5s %11s %11s %15s\n", "workload", "driver", "runs", "min us",
              "median us", "ours/this med");
  for (size_t i = 0; i < workloads.size(); ++i) {
    const auto &ours = cpu[i][0];
    size_t fastest = 0;  // the peer of the lowest median
    for (size_t d = 0; d < drivers.size(); ++d) {
      const auto &runs = cpu[i][d];
      if (runs.empty()) {
        std::printf("%-12s %-14s %5d   failed\n", workloads[i]->name, drivers[d].name.c_str(), 0);
        continue;
      }
      char ratio[32] = "";
      if (d > 0 && !ours.empty()) {
        std::snprintf(ratio, sizeof ratio, "%.2fx", median(ours) / median(runs));
        if (fastest == 0 || median(runs) < median(cpu[i][fastest])) fastest = d;
      }
      std::printf("%-12s %-14s %5zu %11.3f %11.3f %15s\n", workloads[i]->name,
                  drivers[d].name.c_str(), runs.size(), *std::min_element(runs.begin(), runs.end()),
                  median(runs), ratio);
    }
    if (fastest > 0 && !ours.empty()) {
      const auto &peer = cpu[i][fastest];
      std::printf("%-12s ours against the fastest peer (%s): %.2fx of its median, %.2fx of its "
                  "lowest\n",
                  workloads[i]->name, drivers[fastest].name.c_str(), median(ours) / median(peer),
                  *std::min_element(ours.begin(), ours.end()) /
                      *std::min_element(peer.begin(), peer.end()));
    }
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--run") == 0)
    return run_child(argv[2], std::strtoull(argv[3], nullptr, 10), argc == 5 ? argv[4] : nullptr);

  uint64_t narrow_rows = 1000000, wide_rows = 100000, callgrind_rows = 100000;
  bool callgrind = true, check = false, keep = false;
  const char *only = nullptr;
  std::vector<Driver> peers;
  int rounds = 5;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      narrow_rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--wide-rows") == 0 && i + 1 < argc) {
      wide_rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-callgrind") == 0) {
      callgrind = false;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc && find_workload(argv[i + 1])) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--keep-callgrind") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
      callgrind = false;
    } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc &&
               std::strchr(argv[i + 1], '=') != nullptr) {
      const char *text = argv[++i];
      const char *equals = std::strchr(text, '=');
      peers.push_back({std::string(text, equals), equals + 1});
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: fetch_bench [--rows N] [--wide-rows N] [--no-callgrind] [--check]\n"
                   "                   [--only WORKLOAD] [--keep-callgrind]\n"
                   "       fetch_bench --peer NAME=CONNECTION [--peer ...] [--rounds N]\n"
                   "                   [--rows N] [--wide-rows N] [--only WORKLOAD]\n");
      return 2;
    }
  }

  if (!peers.empty() && only && !comparable(*find_workload(only))) {
    std::fprintf(stderr, "%s reads only from the test server\n", only);
    return 2;
  }

  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::TestServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "test server: %s\n", server.error().c_str());
    return 1;
  }
  nvtest::write_server_data_source(kStored, server);
  nvtest::write_server_data_source(kStream, server, {"NO_CACHE=1"});
  nvtest::write_server_data_source(kPrefetch, server, {"FETCH_SIZE=10000"});
  const std::string self = nvbench::self_path();
  if (!peers.empty()) {
    nvtest::write_data_source(kStoredLocal, {"SERVER=localhost", "SOCKET=" + server.socket_path(),
                                             "UID=root", "DATABASE=test"});
    peers.insert(peers.begin(), {"nvodbc", std::string("DSN=") + kStoredLocal});
    return compare(self, peers, only, rounds, narrow_rows, wide_rows);
  }

  int status = 0;
  std::printf("%-14s %9s %12s %9s %11s %10s %11s %10s %12s\n", "workload", "rows", "rows/s",
              "CPU s", "CPU us/row", "reads/row", "faults/row", "peak MiB", "allocs/row");
  for (const Workload &w : kWorkloads) {
    if (only && std::strcmp(only, w.name) != 0) continue;
    const uint64_t rows = rows_of(w, narrow_rows, wide_rows);
    const Run run = measure(self, w, rows);
    if (!run.ok) {
      std::printf("%-14s %9llu   failed\n", w.name, static_cast<unsigned long long>(rows));
      status = 1;
      continue;
    }
    const double per_row = static_cast<double>(run.allocations) / static_cast<double>(run.rows);
    char reads[32] = "-";
    if (run.reads >= 0)
      std::snprintf(reads, sizeof reads, "%.4f",
                    static_cast<double>(run.reads) / static_cast<double>(run.rows));
    const double rows_read = static_cast<double>(run.rows);
    std::printf("%-14s %9llu %12.0f %9.3f %11.3f %10s %11.4f %10.1f %12.4f\n", w.name, run.rows,
                rows_read / run.seconds, run.cpu, run.cpu * 1e6 / rows_read, reads,
                static_cast<double>(run.faults) / rows_read, run.peak_kb / 1024.0, per_row);
    // A few allocations for a whole result (a block of the scroller, the
    // first rowset's bindings) are fine; one for every hundred rows is not.
    if (kCountsAllocations && run.allocations * 100 >= run.rows) {
      std::printf("  %s allocates in its fetch loop: %llu allocations for %llu rows\n", w.name,
                  run.allocations, run.rows);
      status = 1;
    }
    // The second result writes into the pages the first one left.
    if (w.again && run.faults * 50 > static_cast<long>(run.rows)) {
      std::printf("  %s faults in %ld pages for %llu rows\n", w.name, run.faults, run.rows);
      status = 1;
    }
  }
  if (check || !callgrind) return status;
  if (!nvbench::have_valgrind()) {
    std::printf("\nvalgrind not found: no instruction counts\n");
    return status;
  }
  std::printf("\n%-14s %9s %18s\n", "workload", "rows", "instructions/row");
  for (const Workload &w : kWorkloads) {
    if (only && std::strcmp(only, w.name) != 0) continue;
    const uint64_t rows = rows_of(w, callgrind_rows, callgrind_rows / 10);
    const uint64_t total = instructions(self, server, w, rows, keep);
    if (total == 0) {
      std::printf("%-14s %9llu %18s\n", w.name, static_cast<unsigned long long>(rows), "failed");
      status = 1;
      continue;
    }
    std::printf("%-14s %9llu %18.0f\n", w.name, static_cast<unsigned long long>(rows),
                static_cast<double>(total) / static_cast<double>(rows));
  }
  return status;
}
