// connect_bench - what a connect costs the client.
//
// Registers the built driver in a private ODBC configuration, writes its
// data sources into the private user odbc.ini, starts the test server and
// connects through unixODBC's driver manager, each workload in a fresh
// process (this program started again with "--run"):
//
//   socket    SQLDriverConnect("DSN=...") over the server's UNIX socket,
//             then SQLDisconnect
//   tcp       the same over TCP on 127.0.0.1
//   no-dsn    the same as socket with every setting in the connection
//             string (DRIVER=...), so that no data source is read
//   tls       the same as tcp with TLS asked for (a cipher list) and no CA
//             file, so that the server's certificate is not checked and
//             the client trusts the system's certificate store
//
// The private user odbc.ini holds ten data sources, as on a machine with
// several drivers: the three above and seven of other drivers.  Each
// connect allocates its connection handle, connects, disconnects and
// frees the handle; one connect before the measured ones loads what a
// process loads once.  It reports connects per second, client CPU (user
// and system) per connect, the system calls per connect that the
// children count: the writes to the server (write, writev, send, sendto
// and sendmsg, counted by the call_count library preloaded into them),
// the moves of the program break ("brk": every brk call the C library's
// heap makes, seen by this program's malloc, calloc, realloc and free,
// which stand in front of the C library's for every library of the
// process) and among them those made at a free the driver's library calls
// ("drv.brk": the heap given back to the system because the driver freed
// its top); and, with valgrind on PATH, the instructions per
// connect under callgrind collected over the same connects: in all; in the
// driver's library alone ("driver": its own code and what it links
// statically); everything the driver's functions run when the driver
// manager calls them ("drv.incl": the driver with the C library, installer
// and TLS calls it makes); the own instructions of the driver manager
// (libodbc), the installer library (libodbcinst), the C library, the
// dynamic loader and the rest (libssl, libcrypto, libstdc++, this
// program); and the installer calls the driver makes per connect, all of
// them ("inst.calls") and the profile reads (SQLGetPrivateProfileString)
// among them ("reads").
//
//   connect_bench [--connects N] [--callgrind-connects N] [--no-callgrind]
//                 [--only WORKLOAD] [--keep-callgrind]
//
// --keep-callgrind leaves each callgrind profile in the current directory
// (callgrind.connect-WORKLOAD.out) for callgrind_annotate.
#include <dlfcn.h>
#include <link.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"

/* ------------------------------------------------------------------------
   Watching the program break: this program's malloc, calloc, realloc and
   free (and operator delete, which would otherwise reach free from the C++
   library) stand in front of the C library's for every library of the
   process, the driver included, and note each call after which the break
   has moved; a move at a free whose caller lies in the driver's library
   is the driver's.  Not under the address sanitizer, which has its own.
   ------------------------------------------------------------------------ */

namespace {
std::atomic<uint64_t> break_moves{0}, driver_break_moves{0};
uintptr_t driver_begin = 0, driver_end = 0;  // the driver's mapped segments
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
namespace {
/* After a call that began with the break at `before`; `at_free`: a call
   that gives memory back, which lowers the break when the C library trims
   the heap's top. */
void note_break(const void *before, const void *caller, bool at_free) {
  const void *now = sbrk(0);
  if (now == before) return;
  break_moves.fetch_add(1, std::memory_order_relaxed);
  const auto at = reinterpret_cast<uintptr_t>(caller);
  if (at_free && now < before && at >= driver_begin && at < driver_end)
    driver_break_moves.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *malloc(size_t size) {
  const void *before = sbrk(0);
  void *block = __libc_malloc(size);
  note_break(before, __builtin_return_address(0), false);
  return block;
}
void *calloc(size_t count, size_t size) {
  const void *before = sbrk(0);
  void *block = __libc_calloc(count, size);
  note_break(before, __builtin_return_address(0), false);
  return block;
}
void *realloc(void *block, size_t size) {
  const void *before = sbrk(0);
  void *moved = __libc_realloc(block, size);
  note_break(before, __builtin_return_address(0), true);
  return moved;
}
void free(void *block) {
  const void *before = sbrk(0);
  __libc_free(block);
  note_break(before, __builtin_return_address(0), true);
}
}
namespace {
void delete_from(void *block, const void *caller) {
  const void *before = sbrk(0);
  __libc_free(block);
  note_break(before, caller, true);
}
}  // namespace
void operator delete(void *block) noexcept { delete_from(block, __builtin_return_address(0)); }
void operator delete[](void *block) noexcept { delete_from(block, __builtin_return_address(0)); }
void operator delete(void *block, size_t) noexcept {
  delete_from(block, __builtin_return_address(0));
}
void operator delete[](void *block, size_t) noexcept {
  delete_from(block, __builtin_return_address(0));
}
constexpr bool kWatchesBreak = true;
#else
constexpr bool kWatchesBreak = false;
#endif

namespace {

/* The address range of the driver's loaded segments, once the driver
   manager has loaded it. */
void find_driver() {
  char real[4096];
  static std::string path;
  path = realpath(NV_DRIVER_LIBRARY, real) ? real : NV_DRIVER_LIBRARY;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *) {
        char name[4096];
        if (info->dlpi_name == nullptr || realpath(info->dlpi_name, name) == nullptr ||
            path != name)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr) &segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          if (driver_begin == 0 || begin < driver_begin) driver_begin = begin;
          if (begin + segment.p_memsz > driver_end) driver_end = begin + segment.p_memsz;
        }
        return 1;
      },
      nullptr);
}

struct Workload {
  const char *name;
  const char *dsn;  // null: the connection string names the driver
};

constexpr const char *kSocketDsn = "nvbench_connect_socket", *kTcpDsn = "nvbench_connect_tcp";
constexpr const char *kTlsDsn = "nvbench_connect_tls";

const Workload kWorkloads[] = {
    {"socket", kSocketDsn},
    {"tcp", kTcpDsn},
    {"no-dsn", nullptr},
    {"tls", kTlsDsn},
};

/* A self-signed certificate and its key for the test server's TLS, in a
   directory of their own that goes away with the object. */
struct ServerCertificate {
  std::string dir, cert, key;
  bool ok = false;
  ServerCertificate() {
    char tmpl[] = "/tmp/nvbench_tls_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    ok = std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                      "-nodes -subj /CN=localhost -days 2 -keyout " + key + " -out " + cert +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
  }
  ~ServerCertificate() {
    if (dir.empty()) return;
    [[maybe_unused]] const int removed = std::system(("rm -rf " + dir).c_str());
  }
};

const Workload *find_workload(const char *name) {
  for (const Workload &w : kWorkloads)
    if (std::strcmp(w.name, name) == 0) return &w;
  return nullptr;
}

/* ------------------------------------------------------------------------
   The child: N connects
   ------------------------------------------------------------------------ */

void fail(const char *what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "%s: %s %s\n", what, state, message);
  std::exit(1);
}

void connect_once(SQLHENV env, const std::string &in) {
  SQLHDBC dbc;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) fail("dbc", SQL_HANDLE_ENV, env);
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc =
      SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(in.c_str())),
                       SQL_NTS, out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) fail("connect", SQL_HANDLE_DBC, dbc);
  if (!SQL_SUCCEEDED(SQLDisconnect(dbc))) fail("disconnect", SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

/* What is measured; out of line so that callgrind collects inside it
   alone. */
extern "C" __attribute__((noinline)) void nvbench_connects(SQLHENV env, const std::string *in,
                                                           unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) connect_once(env, *in);
}

int run_child(const char *workload, const char *in, unsigned long n) {
  if (!find_workload(workload)) return 2;
  SQLHENV env;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}),
                0);
  const std::string text = in;
  connect_once(env, text);
  find_driver();
  // Present only when the parent preloaded the call counter.
  const auto write_calls = reinterpret_cast<unsigned long long (*)()>(
      dlsym(RTLD_DEFAULT, "nvbench_write_calls"));
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const unsigned long long writes_before = write_calls != nullptr ? write_calls() : 0;
  const uint64_t moves_before = break_moves, driver_moves_before = driver_break_moves;
  const auto start = std::chrono::steady_clock::now();
  nvbench_connects(env, &text, n);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long writes =
      write_calls != nullptr ? static_cast<long long>(write_calls() - writes_before) : -1;
  const long long moves = kWatchesBreak ? static_cast<long long>(break_moves - moves_before) : -1;
  const long long driver_moves =
      kWatchesBreak ? static_cast<long long>(driver_break_moves - driver_moves_before) : -1;
  getrusage(RUSAGE_SELF, &after);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  const auto cpu = [](const rusage &u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const auto user = [](const rusage &u) { return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6; };
  std::printf("%lu %.6f %.6f %.6f %lld %lld %lld\n", n, seconds, cpu(after) - cpu(before),
              user(after) - user(before), writes, moves, driver_moves);
  return 0;
}

/* ------------------------------------------------------------------------
   Reading a callgrind profile: each object's own instructions, and the
   calls from the driver's library into the installer library
   ------------------------------------------------------------------------ */

struct Profile {
  uint64_t total = 0;
  std::map<std::string, uint64_t> by_object;         // self cost per object file
  std::map<std::string, uint64_t> installer_calls;   // by function, from the driver
  uint64_t driver_calls = 0;  // the driver manager's calls into the driver, inclusive
  // SQLDriverConnect calls.  Callgrind counts calls also where it collects
  // no cost, so the call counts include the connect before the measured
  // ones: they are per connect when divided by this.
  uint64_t connects = 0;
};

/* A name line's text after "xx=": "(id) name" defines an id, "(id)"
   refers to it, a plain name has none. */
std::string compressed_name(const std::string &text, std::map<std::string, std::string> *names) {
  if (text.empty() || text[0] != '(') return text;
  const size_t close = text.find(')');
  if (close == std::string::npos) return text;
  const std::string id = text.substr(0, close + 1);
  if (close + 1 < text.size()) {
    (*names)[id] = text.substr(close + 2);
    return (*names)[id];
  }
  return (*names)[id];
}

bool is_cost_line(const std::string &line) {
  const char c = line.empty() ? 0 : line[0];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*';
}

/* The instructions of a cost line (the second field). */
uint64_t cost_of(const std::string &line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? 0 : std::strtoull(line.c_str() + space + 1, nullptr, 10);
}

bool read_profile(const std::string &file, const std::string &driver_path, Profile *p) {
  std::ifstream in(file);
  if (!in) return false;
  std::map<std::string, std::string> objects, functions;
  std::string line, object, callee_object, callee_function;
  bool call_cost_next = false, driver_call = false;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0) {
      p->total = std::strtoull(line.c_str() + 8, nullptr, 10);
    } else if (line.rfind("ob=", 0) == 0) {
      object = compressed_name(line.substr(3), &objects);
    } else if (line.rfind("cob=", 0) == 0) {
      callee_object = compressed_name(line.substr(4), &objects);
    } else if (line.rfind("fn=", 0) == 0) {
      compressed_name(line.substr(3), &functions);
    } else if (line.rfind("cfn=", 0) == 0) {
      callee_function = compressed_name(line.substr(4), &functions);
    } else if (line.rfind("calls=", 0) == 0) {
      const std::string &target = callee_object.empty() ? object : callee_object;
      if (object == driver_path && target.find("libodbcinst") != std::string::npos)
        p->installer_calls[callee_function] += std::strtoull(line.c_str() + 6, nullptr, 10);
      driver_call = target == driver_path && object.find("/libodbc.so") != std::string::npos;
      if (driver_call && callee_function == "SQLDriverConnect")
        p->connects += std::strtoull(line.c_str() + 6, nullptr, 10);
      call_cost_next = true;
      callee_object.clear();
    } else if (is_cost_line(line)) {
      if (!call_cost_next)
        p->by_object[object] += cost_of(line);
      else if (driver_call)
        p->driver_calls += cost_of(line);
      call_cost_next = driver_call = false;
    }
  }
  return p->total != 0;
}

/* ------------------------------------------------------------------------
   The parent
   ------------------------------------------------------------------------ */

struct Run {
  bool ok = false;
  unsigned long connects = 0;
  double seconds = 0, cpu = 0, user = 0;
  long long writes = -1, moves = -1, driver_moves = -1;  // -1: not counted
};

Run measure(const std::string &self, const Workload &w, const std::string &in, unsigned long n) {
  Run run;
  std::string out;
  std::vector<std::string> env;
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime has to be the first library of a process, so its
  // builds count no writes.
  env.push_back(std::string("LD_PRELOAD=") + NV_CALL_COUNTER);
#endif
  run.ok = nvbench::capture({self, "--run", w.name, in, std::to_string(n)}, &out, env) &&
           std::sscanf(out.c_str(), "%lu %lf %lf %lf %lld %lld %lld", &run.connects, &run.seconds,
                       &run.cpu, &run.user, &run.writes, &run.moves, &run.driver_moves) == 7;
  return run;
}

/* A count per connect, "-" when it was not counted. */
std::string per_connect(long long count, unsigned long connects) {
  if (count < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f",
                static_cast<double>(count) / static_cast<double>(connects));
  return text;
}

bool profile(const std::string &self, const nvtest::TestServer &server, const Workload &w,
             const std::string &in, unsigned long n, bool keep, Profile *p) {
  const std::string file = keep ? std::string("callgrind.connect-") + w.name + ".out"
                                : server.temp_dir() + "/callgrind.out";
  std::string out;
  const bool ran = nvbench::capture({"valgrind", "-q", "--tool=callgrind",
                                     "--callgrind-out-file=" + file,
                                     "--toggle-collect=nvbench_connects", self, "--run", w.name,
                                     in, std::to_string(n)},
                                    &out);
  char real[4096];
  const std::string driver = realpath(NV_DRIVER_LIBRARY, real) ? real : NV_DRIVER_LIBRARY;
  const bool ok = ran && read_profile(file, driver, p) && p->connects != 0;
  if (!keep) std::remove(file.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
    return run_child(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));

  unsigned long connects = 2000, callgrind_connects = 100;
  bool callgrind = true, keep = false;
  const char *only = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--connects") == 0 && i + 1 < argc) {
      connects = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--callgrind-connects") == 0 && i + 1 < argc) {
      callgrind_connects = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-callgrind") == 0) {
      callgrind = false;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc && find_workload(argv[i + 1])) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--keep-callgrind") == 0) {
      keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: connect_bench [--connects N] [--callgrind-connects N] "
                   "[--no-callgrind]\n"
                   "                     [--only WORKLOAD] [--keep-callgrind]\n");
      return 2;
    }
  }
  if (connects == 0 || callgrind_connects == 0) return 2;

  const char *driver = nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  const ServerCertificate certificate;
  if (!certificate.ok) {
    std::fprintf(stderr, "could not make the server's certificate (openssl)\n");
    return 1;
  }
  nvtest::TestServerOptions options;
  options.tls_cert = certificate.cert;
  options.tls_key = certificate.key;
  nvtest::TestServer server(options);
  if (!server.ok()) {
    std::fprintf(stderr, "test server: %s\n", server.error().c_str());
    return 1;
  }
  // A data source as the installer tool writes one: a description, the
  // server and the account, a database.
  const std::vector<std::string> common = {"DESCRIPTION=connect benchmark", "UID=root",
                                           "DATABASE=test"};
  std::vector<std::string> socket_lines = common, tcp_lines = common;
  socket_lines.insert(socket_lines.end(), {"SERVER=localhost", "SOCKET=" + server.socket_path()});
  tcp_lines.insert(tcp_lines.end(),
                   {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port())});
  nvtest::write_data_source(kSocketDsn, socket_lines);
  nvtest::write_data_source(kTcpDsn, tcp_lines);
  std::vector<std::string> tls_lines = tcp_lines;
  tls_lines.push_back("SSLCIPHER=HIGH");
  nvtest::write_data_source(kTlsDsn, tls_lines);
  // The other drivers' data sources of a machine with several: sections
  // the installer library parses at every connect, and no connect reads.
  for (int i = 1; i <= 7; ++i) {
    const std::string n = std::to_string(i);
    nvtest::write_data_source("nvbench_other_" + n,
                              {"Description=another database " + n, "Servername=db" + n,
                               "Port=" + std::to_string(5431 + i), "Database=accounts" + n,
                               "Username=report", "ReadOnly=No", "Protocol=7.4"},
                              i % 2 ? "PostgreSQL Unicode" : "SQLite3");
  }
  const auto connection_string = [&](const Workload &w) {
    if (w.dsn != nullptr) return std::string("DSN=") + w.dsn;
    std::string in = std::string("DRIVER={") + driver + "}";
    for (const std::string &line : socket_lines) in += ";" + line;
    return in;
  };
  const std::string self = nvbench::self_path();

  int status = 0;
  std::printf("%-10s %9s %12s %9s %15s %15s %7s %7s %8s\n", "workload", "connects",
              "connects/s", "CPU s", "CPU us/connect", "user us/connect", "writes", "brk",
              "drv.brk");
  for (const Workload &w : kWorkloads) {
    if (only && std::strcmp(only, w.name) != 0) continue;
    const Run run = measure(self, w, connection_string(w), connects);
    if (!run.ok) {
      std::printf("%-10s %9lu   failed\n", w.name, connects);
      status = 1;
      continue;
    }
    const double n = static_cast<double>(run.connects);
    std::printf("%-10s %9lu %12.0f %9.3f %15.1f %15.1f %7s %7s %8s\n", w.name, run.connects,
                n / run.seconds, run.cpu, run.cpu * 1e6 / n, run.user * 1e6 / n,
                per_connect(run.writes, run.connects).c_str(),
                per_connect(run.moves, run.connects).c_str(),
                per_connect(run.driver_moves, run.connects).c_str());
  }
  if (!callgrind) return status;
  if (!nvbench::have_valgrind()) {
    std::printf("\nvalgrind not found: no instruction counts\n");
    return status;
  }
  std::printf("\ninstructions per connect (callgrind, %lu connects)\n", callgrind_connects);
  std::printf("%-10s %10s %10s %10s %10s %10s %10s %10s %10s %11s %9s\n", "workload", "total",
              "driver", "drv.incl", "libodbc", "odbcinst", "libc", "ld.so", "other",
              "inst.calls", "reads");
  char real[4096];
  const std::string driver_path = realpath(NV_DRIVER_LIBRARY, real) ? real : NV_DRIVER_LIBRARY;
  for (const Workload &w : kWorkloads) {
    if (only && std::strcmp(only, w.name) != 0) continue;
    Profile p;
    if (!profile(self, server, w, connection_string(w), callgrind_connects, keep, &p)) {
      std::printf("%-10s %10s\n", w.name, "failed");
      status = 1;
      continue;
    }
    uint64_t own = 0, dm = 0, installer = 0, libc = 0, loader = 0;
    for (const auto &[object, cost] : p.by_object) {
      if (object == driver_path)
        own += cost;
      else if (object.find("/libodbc.so") != std::string::npos)
        dm += cost;
      else if (object.find("/libodbcinst.so") != std::string::npos)
        installer += cost;
      else if (object.find("/libc.so") != std::string::npos)
        libc += cost;
      else if (object.find("/ld-linux") != std::string::npos)
        loader += cost;
    }
    uint64_t calls = 0;
    for (const auto &[function, count] : p.installer_calls) calls += count;
    const auto reads_it = p.installer_calls.find("SQLGetPrivateProfileString");
    const uint64_t reads = reads_it == p.installer_calls.end() ? 0 : reads_it->second;
    const double n = static_cast<double>(callgrind_connects);
    const auto per = [n](uint64_t v) { return static_cast<double>(v) / n; };
    const auto per_call = [&p](uint64_t v) {
      return static_cast<double>(v) / static_cast<double>(p.connects);
    };
    std::printf("%-10s %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %11.1f %9.1f\n",
                w.name, per(p.total), per(own), per(p.driver_calls), per(dm), per(installer),
                per(libc), per(loader),
                per(p.total - own - dm - installer - libc - loader), per_call(calls),
                per_call(reads));
  }
  return status;
}
