// result_bench - how fast the client reads result sets.
//
// Starts the test server and reads its bench tables (nvbench_narrow: five
// short columns; nvbench_wide: ten texts of 100-200 characters) with
// norvik_use_result and norvik_store_result.  Each measurement runs in a
// fresh process (this program started again with "--run"), so that its
// peak resident memory is its own.  With valgrind on PATH it also counts
// the instructions per row under callgrind, as the difference between two
// row counts, so that connecting and start-up drop out.
//
//   result_bench [--rows N] [--wide-rows N] [--no-callgrind]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "client/norvik.h"
#include "tests/common/test_server.h"

namespace {

// Outcome of one child as measure parses it; ok is set only when the child's whole output line
// parsed, and peak_kb is the child's ru_maxrss, which main divides by 1024 to print MiB.
struct Run {
  double seconds = 0;
  uint64_t rows = 0;
  long peak_kb = 0;
  bool ok = false;
};

/* The child: connects, reads `rows` rows of `table` one way, prints
   "rows seconds peak_kb". */
int run_child(const char *socket_path, const char *table, uint64_t rows, bool use) {
  NorvikHandle handle;
  if (norvik_init(&handle) == nullptr) return 1;
  if (norvik_real_connect(&handle, "localhost", "root", "", "test", 0, socket_path, 0) ==
      nullptr) {
    std::fprintf(stderr, "connect: %s\n", norvik_error(&handle));
    return 1;
  }
  // The table names passed in are short fixed literals, so the query fits in 128 bytes; snprintf
  // would cut a longer one rather than overrun.
  char query[128];
  std::snprintf(query, sizeof query, "SELECT * FROM %s LIMIT %llu", table,
                static_cast<unsigned long long>(rows));
  // Timing starts before the query is sent and ends after the result is freed, so with store it
  // includes norvik_store_result reading every row into memory, and with use the per-row reads
  // inside the loop.
  const auto start = std::chrono::steady_clock::now();
  if (norvik_query(&handle, query) != 0) {
    std::fprintf(stderr, "query: %s\n", norvik_error(&handle));
    return 1;
  }
  NorvikResult *result = use ? norvik_use_result(&handle) : norvik_store_result(&handle);
  if (result == nullptr) {
    std::fprintf(stderr, "result: %s\n", norvik_error(&handle));
    return 1;
  }
  uint64_t count = 0, bytes = 0;
  while (norvik_fetch_row(result) != nullptr) {
    // Only the first column's length is summed; the total is printed as the fourth output field.
    bytes += norvik_fetch_lengths(result)[0];
    count++;
  }
  // Read before the result is freed: the loop stops on a null row both at the end and on a read
  // error, and only this value tells the two apart.
  const unsigned int error = norvik_errno(&handle);
  norvik_free_result(result);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  norvik_close(&handle);
  // The count must equal rows exactly, so a table holding fewer rows than the LIMIT asks for fails
  // the run.
  if (error != 0 || count != rows) {
    std::fprintf(stderr, "read %llu of %llu rows: %u\n", static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(rows), error);
    return 1;
  }
  rusage usage;
  // ru_maxrss is the peak over the whole process, so it still covers a stored result after it has
  // been freed.
  getrusage(RUSAGE_SELF, &usage);
  // Prints "count seconds peak_kb bytes", the four fields measure reads back with sscanf.
  std::printf("%llu %.6f %ld %llu\n", static_cast<unsigned long long>(count), seconds,
              usage.ru_maxrss, static_cast<unsigned long long>(bytes));
  return 0;
}

std::vector<std::string> child_args(const std::string &self, const nvtest::TestServer &server,
                                    const char *table, uint64_t rows, bool use) {
  // Builds exactly the six arguments that main's argc == 6 check expects in child mode: self,
  // "--run", socket, table, rows, "use" or "store".
  return {self, "--run", server.socket_path(), table, std::to_string(rows), use ? "use" : "store"};
}

Run measure(const std::string &self, const nvtest::TestServer &server, const char *table,
            uint64_t rows, bool use) {
  Run run;
  std::string out;
  unsigned long long count = 0, bytes = 0;
  // The run counts as ok only when the child's output was captured and all four numbers parsed;
  // bytes is read but not kept.
  if (nvbench::capture(child_args(self, server, table, rows, use), &out) &&
      std::sscanf(out.c_str(), "%llu %lf %ld %llu", &count, &run.seconds, &run.peak_kb, &bytes) ==
          4) {
    run.rows = count;
    run.ok = true;
  }
  return run;
}

/* Instructions of one child under callgrind, or 0. */
uint64_t instructions(const std::string &self, const nvtest::TestServer &server,
                      const char *table, uint64_t rows, bool use) {
  return nvbench::instructions(child_args(self, server, table, rows, use),
                               server.temp_dir() + "/callgrind.out");
}

}  // namespace

int main(int argc, char **argv) {
  // Child mode: any other argument count falls through to the parent's option parsing.
  if (argc == 6 && std::strcmp(argv[1], "--run") == 0)
    return run_child(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10),
                     std::strcmp(argv[5], "use") == 0);

  uint64_t narrow_rows = 1000000, wide_rows = 100000;
  bool callgrind = true;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      // strtoull yields 0 for text that is not a number, and a case with 0 rows expects 0 rows
      // back.
      narrow_rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--wide-rows") == 0 && i + 1 < argc) {
      wide_rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-callgrind") == 0) {
      callgrind = false;
    } else {
      std::fprintf(stderr, "usage: result_bench [--rows N] [--wide-rows N] [--no-callgrind]\n");
      return 2;
    }
  }

  const std::unique_ptr<nvtest::TestServer> owned = nvbench::socket_server();
  if (!owned) return 1;
  const nvtest::TestServer &server = *owned;
  const std::string self = nvbench::self_path();

  struct Case {
    const char *table;
    uint64_t rows;
    bool use;
  };
  // Each table is read with use at a tenth of its rows and at all of them, to show scaling, then
  // with store at all of them; with the defaults the narrow rows are 100000, 1000000 and 1000000.
  const Case cases[] = {
      {"nvbench_narrow", narrow_rows / 10, true}, {"nvbench_narrow", narrow_rows, true},
      {"nvbench_narrow", narrow_rows, false},     {"nvbench_wide", wide_rows / 10, true},
      {"nvbench_wide", wide_rows, true},          {"nvbench_wide", wide_rows, false},
  };
  int status = 0;
  std::printf("%-16s %-6s %10s %14s %14s\n", "table", "result", "rows", "rows/s", "peak RSS MiB");
  for (const Case &c : cases) {
    const Run run = measure(self, server, c.table, c.rows, c.use);
    if (!run.ok) {
      std::printf("%-16s %-6s %10llu   failed\n", c.table, c.use ? "use" : "store",
                  static_cast<unsigned long long>(c.rows));
      status = 1;
      continue;
    }
    std::printf("%-16s %-6s %10llu %14.0f %14.1f\n", c.table, c.use ? "use" : "store",
                static_cast<unsigned long long>(run.rows), run.rows / run.seconds,
                run.peak_kb / 1024.0);
  }

  if (!callgrind) return status;
  if (!nvbench::have_valgrind()) {
    std::printf("\nvalgrind not found: no instruction counts\n");
    return status;
  }
  std::printf("\n%-16s %-6s %18s\n", "table", "result", "instructions/row");
  // The rows field of these cases is not read; the counts come from small and large below.
  for (const Case &c : {Case{"nvbench_narrow", 0, true}, Case{"nvbench_narrow", 0, false},
                        Case{"nvbench_wide", 0, true}, Case{"nvbench_wide", 0, false}}) {
    const bool narrow = std::strcmp(c.table, "nvbench_narrow") == 0;
    // The narrow table differs by 100000 rows (120000 - 20000), the wide one by 10000, so each
    // difference spans many rows while staying quick under callgrind.
    const uint64_t small = narrow ? 20000 : 2000, large = narrow ? 120000 : 12000;
    const uint64_t a = instructions(self, server, c.table, small, c.use);
    const uint64_t b = instructions(self, server, c.table, large, c.use);
    // 0 is what instructions returns for a failed child; b <= a would give no positive difference.
    if (a == 0 || b <= a) {
      std::printf("%-16s %-6s %18s\n", c.table, c.use ? "use" : "store", "failed");
      status = 1;
      continue;
    }
    // Example: a = 500000000 and b = 1500000000 for the narrow table give 1000000000 / 100000 =
    // 10000 instructions per row, with connecting and start-up cancelled out.
    std::printf("%-16s %-6s %18.0f\n", c.table, c.use ? "use" : "store",
                static_cast<double>(b - a) / static_cast<double>(large - small));
  }
  return status;
}
