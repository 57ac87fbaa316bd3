// insert_bench - how fast the driver inserts rows given as parameter
// arrays, through unixODBC's driver manager.
//
// Starts the test server and registers the built driver in a private
// ODBC configuration, then inserts rows of the narrow shape (int, bigint,
// double, a text of 8-32 characters, a date) into the server's
// nvbench_sink with INSERT INTO nvbench_sink VALUES (?, ?, ?, ?, ?), at
// array sizes 1 and 1,000, with the collecting of rows into one INSERT
// (CACHE_INSERT_VALUES with autocommit off) on and off.  Each measurement
// runs in a fresh process (this program started again with "--run"); the
// row count the driver reports is checked against the rows sent.  With
// valgrind on PATH it also counts the client's instructions per row under
// callgrind, as the difference between two row counts, so that
// connecting and start-up drop out.
//
//   insert_bench [--rows N] [--no-callgrind]
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/common/dm_attributes.h"
#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace {

constexpr SQLLEN kTextWidth = 33;

/* Parameter arrays of the narrow shape, column-wise, filled once. */
struct NarrowRows {
  std::vector<SQLINTEGER> ints;
  std::vector<SQLBIGINT> bigints;
  std::vector<double> doubles;
  std::vector<char> texts;
  std::vector<SQLLEN> text_lengths;
  std::vector<SQL_DATE_STRUCT> dates;

  explicit NarrowRows(size_t n)
      : ints(n), bigints(n), doubles(n), texts(n * kTextWidth), text_lengths(n), dates(n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = 0; i < n; i++) {
      ints[i] = static_cast<SQLINTEGER>(i + 1);
      bigints[i] = static_cast<SQLBIGINT>(i + 1) * 1000003;
      doubles[i] = static_cast<double>(i) * 0.5 + 0.25;
      const size_t length = 8 + i % 25;
      for (size_t k = 0; k < length; k++) texts[i * kTextWidth + k] = letters[(i * 7 + k) % 36];
      text_lengths[i] = static_cast<SQLLEN>(length);
      dates[i] = {static_cast<SQLSMALLINT>(2000 + i % 20), static_cast<SQLUSMALLINT>(1 + i % 12),
                  static_cast<SQLUSMALLINT>(1 + i % 28)};
    }
  }

  bool bind(SQLHSTMT stmt) {
    struct Binding {
      SQLSMALLINT c_type, sql_type;
      SQLPOINTER data;
      SQLLEN length;
      SQLLEN *lengths;
    } bindings[] = {
        {SQL_C_SLONG, SQL_INTEGER, ints.data(), 0, nullptr},
        {SQL_C_SBIGINT, SQL_BIGINT, bigints.data(), 0, nullptr},
        {SQL_C_DOUBLE, SQL_DOUBLE, doubles.data(), 0, nullptr},
        {SQL_C_CHAR, SQL_VARCHAR, texts.data(), kTextWidth, text_lengths.data()},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, dates.data(), 0, nullptr},
    };
    SQLUSMALLINT number = 0;
    for (const Binding &b : bindings)
      if (!SQL_SUCCEEDED(SQLBindParameter(stmt, ++number, SQL_PARAM_INPUT, b.c_type, b.sql_type,
                                          32, 0, b.data, b.length, b.lengths)))
        return false;
    return true;
  }
};

void report(const char *step, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "%s: %s %s\n", step, state, message);
}

/* The child: connects, inserts `rows` rows in arrays of `array` rows,
   prints "rows seconds". */
int run_child(const char *socket_path, uint64_t rows, SQLULEN array, bool batch) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string in = std::string("DRIVER={") + nvtest::kNorvikDriver +
                   "};SERVER=localhost;UID=root;DATABASE=test;SOCKET=" + socket_path +
                   (batch ? ";CACHE_INSERT_VALUES=1" : "");
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()),
                                      SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    report("connect", SQL_HANDLE_DBC, dbc);
    return 1;
  }
  /* Rows are collected only outside autocommit; both runs use the same
     transaction mode, so that only the collecting differs. */
  if (!SQL_SUCCEEDED(nvtest::set_autocommit_off(dbc))) {
    report("autocommit", SQL_HANDLE_DBC, dbc);
    return 1;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  NarrowRows data(array);
  SQLCHAR text[] = "INSERT INTO nvbench_sink VALUES (?, ?, ?, ?, ?)";
  SQLULEN processed = 0;
  if (!SQL_SUCCEEDED(SQLPrepare(stmt, text, SQL_NTS)) || !data.bind(stmt) ||
      !SQL_SUCCEEDED(SQLParamOptions(stmt, array, &processed))) {
    report("prepare", SQL_HANDLE_STMT, stmt);
    return 1;
  }
  uint64_t inserted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t done = 0; done < rows; done += array) {
    SQLLEN count = 0;
    if (SQLExecute(stmt) != SQL_SUCCESS || SQLRowCount(stmt, &count) != SQL_SUCCESS) {
      report("execute", SQL_HANDLE_STMT, stmt);
      return 1;
    }
    inserted += static_cast<uint64_t>(count);
  }
  if (!SQL_SUCCEEDED(nvtest::end_transaction(dbc, SQL_COMMIT))) {
    report("commit", SQL_HANDLE_DBC, dbc);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  const uint64_t expected = (rows + array - 1) / array * array;
  if (inserted != expected) {
    std::fprintf(stderr, "inserted %llu of %llu rows\n", static_cast<unsigned long long>(inserted),
                 static_cast<unsigned long long>(expected));
    return 1;
  }
  std::printf("%llu %.6f\n", static_cast<unsigned long long>(inserted), seconds);
  return 0;
}

struct Case {
  SQLULEN array;
  bool batch;
};

std::vector<std::string> child_args(const std::string &self, const nvtest::TestServer &server,
                                    uint64_t rows, const Case &c) {
  return {self, "--run", server.socket_path(), std::to_string(rows), std::to_string(c.array),
          c.batch ? "batch" : "rows"};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 6 && std::strcmp(argv[1], "--run") == 0)
    return run_child(argv[2], std::strtoull(argv[3], nullptr, 10),
                     std::strtoull(argv[4], nullptr, 10), std::strcmp(argv[5], "batch") == 0);

  uint64_t rows = 100000;
  bool callgrind = true;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-callgrind") == 0) {
      callgrind = false;
    } else {
      std::fprintf(stderr, "usage: insert_bench [--rows N] [--no-callgrind]\n");
      return 2;
    }
  }

  /* The private configuration goes into the environment, which the
     children inherit. */
  nvtest::odbc_test_config();
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  const std::unique_ptr<nvtest::TestServer> owned = nvbench::socket_server();
  if (!owned) return 1;
  const nvtest::TestServer &server = *owned;
  const std::string self = nvbench::self_path();
  const Case cases[] = {{1, false}, {1, true}, {1000, false}, {1000, true}};
  int status = 0;
  std::printf("%6s %-8s %10s %12s\n", "array", "batching", "rows", "rows/s");
  for (const Case &c : cases) {
    std::string out;
    unsigned long long count = 0;
    double seconds = 0;
    if (!nvbench::capture(child_args(self, server, rows, c), &out) ||
        std::sscanf(out.c_str(), "%llu %lf", &count, &seconds) != 2) {
      std::printf("%6lu %-8s %10s\n", static_cast<unsigned long>(c.array), c.batch ? "on" : "off",
                  "failed");
      status = 1;
      continue;
    }
    std::printf("%6lu %-8s %10llu %12.0f\n", static_cast<unsigned long>(c.array),
                c.batch ? "on" : "off", count, static_cast<double>(count) / seconds);
  }

  if (!callgrind) return status;
  if (!nvbench::have_valgrind()) {
    std::printf("\nvalgrind not found: no instruction counts\n");
    return status;
  }
  std::printf("\n%6s %-8s %18s\n", "array", "batching", "instructions/row");
  const std::string file = server.temp_dir() + "/callgrind.out";
  for (const Case &c : cases) {
    const uint64_t small = 2000, large = 12000;
    const uint64_t a = nvbench::instructions(child_args(self, server, small, c), file);
    const uint64_t b = nvbench::instructions(child_args(self, server, large, c), file);
    if (a == 0 || b <= a) {
      std::printf("%6lu %-8s %18s\n", static_cast<unsigned long>(c.array), c.batch ? "on" : "off",
                  "failed");
      status = 1;
      continue;
    }
    std::printf("%6lu %-8s %18.0f\n", static_cast<unsigned long>(c.array), c.batch ? "on" : "off",
                static_cast<double>(b - a) / static_cast<double>(large - small));
  }
  return status;
}
