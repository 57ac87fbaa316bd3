// Catalog functions from the driver's side, against the test server: the
// rows each function answers with on both roads (the information schema
// and SHOW), the statements it sends, and names that must not change what
// those statements do.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/catalog.h"
#include "tests/common/session_servers.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::ServerKind;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

constexpr const char *kNull = "(null)";

// The rows of the statement's result as an application reads them: rows
// built in memory, or server rows through the statement's row hook.
Rows result_rows(Stmt *s) {
  Rows rows;
  NorvikResult *r = s->result;
  if (!r) return rows;
  const unsigned n = r->field_count;
  auto take = [&](char **row) {
    Row out;
    for (unsigned i = 0; i < n; ++i) out.push_back(row[i] ? row[i] : kNull);
    rows.push_back(out);
  };
  if (s->row_array) {
    for (uint64_t i = 0; i < r->row_count; ++i) take(s->row_array + i * n);
  } else {
    norvik_data_seek(r, 0);
    while (NorvikRow row = norvik_fetch_row(r)) take(s->row_transform ? s->row_transform(s, row) : row);
    norvik_data_seek(r, 0);
  }
  return rows;
}

// Some columns of each row.
[[maybe_unused]] Rows columns(const Rows &rows, std::initializer_list<unsigned> which) {
  Rows out;
  for (const Row &row : rows) {
    Row picked;
    for (unsigned i : which) picked.push_back(row.at(i));
    out.push_back(picked);
  }
  return out;
}

SQLCHAR *text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// A connection of the unit-test build to a server of the given version,
// in a database of its own made afresh with a few tables.
struct Catalog {
  nvtest::TestServer &server;
  nvtest::DriverHandles h{SQL_OV_ODBC3, false};
  SQLHSTMT stmt = nullptr;
  size_t mark = 0;

  explicit Catalog(const std::string &version = {}, const std::string &extra = {})
      : server(nvtest::session_server(ServerKind::standard, version)) {
    std::string keys = nvtest::server_keys(server, nvtest::Transport::tcp) +
                       ";UID=root;DATABASE=test" + extra;
    EXPECT_EQ(SQLDriverConnect(h.dbc, nullptr, text(keys.c_str()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
    for (const char *sql : {
             "DROP DATABASE IF EXISTS nvcat",
             "DROP DATABASE IF EXISTS nvcat2",
             "CREATE DATABASE nvcat",
             "CREATE DATABASE nvcat2",
             "USE nvcat",
             "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, code VARCHAR(10) NOT NULL, "
             "note VARCHAR(30) DEFAULT 'none', UNIQUE KEY code_key (code), KEY note_idx (note)) "
             "COMMENT 'the parents'",
             "CREATE TABLE child (id INT NOT NULL, parent_id INT, amount DECIMAL(8,2) DEFAULT 0, "
             "changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
             "PRIMARY KEY (id), FOREIGN KEY (parent_id) REFERENCES parent(id))",
             "CREATE TABLE nokey (a INT, b_c VARCHAR(5))",
             "CREATE TABLE bxc (x INT)",
             "CREATE VIEW parent_view AS SELECT id, code FROM parent",
             "CREATE TABLE `odd``name` (`we``ird` INT PRIMARY KEY)",
             "CREATE TABLE nvcat2.other (z INT)",
         })
      EXPECT_EQ(exec(sql), SQL_SUCCESS) << sql << ": " << diag().message;
    mark = server.statements().size();
  }
  ~Catalog() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(h.dbc);
  }
  Stmt *s() const { return static_cast<Stmt *>(stmt); }
  SQLRETURN exec(const std::string &sql) {
    return SQLExecDirect(stmt, text(sql.c_str()), SQL_NTS);
  }
  nvtest::Diag diag() const { return nvtest::diag_of(SQL_HANDLE_STMT, stmt); }
  Rows rows() const { return result_rows(s()); }
  // The statements sent since the last call.
  std::vector<std::string> sent() { return nvtest::statements_since(server, &mark); }
};

TEST(CatalogSmoke, Tables) {
  Catalog c;
  ASSERT_EQ(SQLTables(c.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << c.diag().message;
  for (const Row &r : c.rows()) {
    for (const std::string &v : r) std::printf("%s|", v.c_str());
    std::printf("\n");
  }
  for (auto &t : c.sent()) std::printf("SENT %s\n", t.c_str());
}

}  // namespace
