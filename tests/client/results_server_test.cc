// Queries and results against the test server: stored and row-by-row
// results, NULL against the empty string, batches with an error inside,
// out-of-sync calls, escaping round trips, LOCAL INFILE, rows beyond
// 16 MiB with and without compression, a server that drops the connection
// in the middle of a result, warnings, the small commands and the cluster
// SHOWs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/norvik.h"
#include "tests/common/test_server.h"

namespace {

/* One connected handle, closed at the end. */
class Connection {
 public:
  // The options are set before norvik_real_connect so that compression and LOCAL INFILE apply to
  // the session being opened. A failed connect only leaves connected false, so each test checks
  // the flag itself and prints norvik_error.
  explicit Connection(const nvtest::TestServer &server, uint64_t flags = 0, bool compress = false,
                      bool local_infile = false) {
    norvik_init(&h);
    if (compress) norvik_options(&h, NORVIK_OPT_COMPRESS, nullptr);
    if (local_infile) norvik_options(&h, NORVIK_OPT_LOCAL_INFILE, nullptr);
    connected = norvik_real_connect(&h, "localhost", "root", "", "test", 0,
                                    server.socket_path().c_str(), flags) != nullptr;
  }
  ~Connection() { norvik_close(&h); }
  // Copying is deleted because the destructor closes h; two copies would close the same handle
  // twice.
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  int query(const std::string &text) { return norvik_real_query(&h, text.data(), text.size()); }

  /* The rows of a query, read one way; each value or "NULL". */
  std::vector<std::vector<std::string>> rows(const std::string &text, bool use = false) {
    std::vector<std::vector<std::string>> out;
    if (query(text) != 0) {
      ADD_FAILURE() << text << ": " << norvik_error(&h);
      return out;
    }
    // The use flag picks row-by-row reading with norvik_use_result; otherwise every row is stored
    // first with norvik_store_result. A null result means the statement returned no result set or
    // failed, and here either one counts as a test failure.
    NorvikResult *r = use ? norvik_use_result(&h) : norvik_store_result(&h);
    if (r == nullptr) {
      ADD_FAILURE() << text << ": no result: " << norvik_error(&h);
      return out;
    }
    while (NorvikRow row = norvik_fetch_row(r)) {
      const uint64_t *len = norvik_fetch_lengths(r);
      std::vector<std::string> values;
      for (unsigned i = 0; i < norvik_num_fields(r); i++)
        values.push_back(row[i] ? std::string(row[i], len[i]) : "NULL");
      out.push_back(values);
    }
    // norvik_fetch_row returns null both at the end of the rows and on an error, so errno is
    // checked after the loop to tell the two apart.
    EXPECT_EQ(0u, norvik_errno(&h)) << norvik_error(&h);
    norvik_free_result(r);
    return out;
  }

  NorvikHandle h;
  bool connected = false;
};

class ServerTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, so tables created by one test remain for the next. This is
  // why parameterised tests put their parameter into their table names.
  static void SetUpTestSuite() { server_ = new nvtest::TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // If the shared server failed to start, each test stops here with the server's own error instead
  // of failing later on a connect.
  void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }
  static nvtest::TestServer *server_;
};
nvtest::TestServer *ServerTest::server_ = nullptr;

using Rows = std::vector<std::vector<std::string>>;

class StoreUse : public ServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StoreUse, NullIsNotTheEmptyString) {
  Connection c(*server_);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  // The parameter in the name gives nulls_0 and nulls_1. Both instances run against the same
  // server, and a plain CREATE TABLE fails on a table that already exists.
  ASSERT_EQ(0, c.query("CREATE TABLE nulls_" + std::to_string(GetParam()) +
                       " (id INT PRIMARY KEY, v VARCHAR(20))"));
  const std::string table = "nulls_" + std::to_string(GetParam());
  ASSERT_EQ(0, c.query("INSERT INTO " + table + " VALUES (1, ''), (2, NULL), (3, 'x')"));
  EXPECT_EQ(3u, norvik_affected_rows(&c.h));
  EXPECT_EQ((Rows{{"1", ""}, {"2", "NULL"}, {"3", "x"}}),
            c.rows("SELECT id, v FROM " + table + " ORDER BY id", GetParam()));

  ASSERT_EQ(0, c.query("SELECT id, v FROM " + table));
  NorvikResult *r = GetParam() ? norvik_use_result(&c.h) : norvik_store_result(&c.h);
  ASSERT_NE(r, nullptr);
  // Column 0 of the described result is id. Its origin table must be the test table, its type
  // LONG, and it must carry the numeric flag.
  const NorvikField *id = norvik_fetch_field_direct(r, 0);
  EXPECT_STREQ("id", id->name);
  EXPECT_STREQ(table.c_str(), id->org_table);
  EXPECT_EQ(NORVIK_TYPE_LONG, id->type);
  EXPECT_NE(0u, id->flags & NORVIK_FLAG_NUMERIC);
  norvik_free_result(r);
}

TEST_P(StoreUse, BenchRowsArriveWhole) {
  Connection c(*server_);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  const Rows rows = c.rows("SELECT * FROM nvbench_narrow LIMIT 1000", GetParam());
  ASSERT_EQ(1000u, rows.size());
  EXPECT_EQ("1", rows[0][0]);
  // Row 0 holds "1", so index 999 lies 999 % 256 = 231 places into the block and holds id 232.
  // Each row has five columns.
  EXPECT_EQ("232", rows[999][0]);  // row k is row k % 256 of the bench block
  EXPECT_EQ(5u, rows[999].size());
}

INSTANTIATE_TEST_SUITE_P(Ways, StoreUse, ::testing::Bool(),
                         [](const auto &param_info) { return param_info.param ? "use" : "store"; });

TEST_F(ServerTest, BatchWithAnErrorEndsAtTheError) {
  // Both flags are given so that the server runs the four statements as one batch and returns one
  // result per statement.
  Connection c(*server_, CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, c.query("SELECT 1; SELECT 2, 3; SELECT * FROM no_such_table; SELECT 4"));
  NorvikResult *r = norvik_store_result(&c.h);
  ASSERT_NE(r, nullptr);
  norvik_free_result(r);
  // The first result is freed, but the rest of the batch is still unread. more_results therefore
  // reports 1, and a new query is refused as out of sync.
  EXPECT_EQ(1, norvik_more_results(&c.h));
  EXPECT_EQ(1, c.query("SELECT 5"));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&c.h));
  ASSERT_EQ(0, norvik_next_result(&c.h)) << norvik_error(&c.h);
  r = norvik_use_result(&c.h);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(2u, norvik_num_fields(r));
  norvik_free_result(r);
  // The third statement fails: next_result returns 1 with the server's error 1146. more_results
  // then reports 0, so SELECT 4 produces nothing, and a further next_result returns -1.
  EXPECT_EQ(1, norvik_next_result(&c.h));
  EXPECT_EQ(1146u, norvik_errno(&c.h));
  EXPECT_EQ(0, norvik_more_results(&c.h));
  EXPECT_EQ(-1, norvik_next_result(&c.h));
  // Once the batch has ended at the error, the connection takes ordinary queries again.
  EXPECT_EQ((Rows{{"6"}}), c.rows("SELECT 6"));
}

TEST_F(ServerTest, RowByRowResultBlocksTheConnectionUntilFreed) {
  Connection c(*server_);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, c.query("SELECT * FROM nvbench_wide LIMIT 500"));
  NorvikResult *r = norvik_use_result(&c.h);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(nullptr, norvik_fetch_row(r));
  EXPECT_EQ(1, c.query("SELECT 1"));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&c.h));
  // A refused command does not clear the block: the same query is refused a second time while 499
  // rows are still unread.
  EXPECT_EQ(1, c.query("SELECT 1"));
  norvik_free_result(r);  // reads the other 499 rows
  EXPECT_EQ((Rows{{"1"}}), c.rows("SELECT 1"));
}

struct EscapeRoundTrip {
  const char *name;
  const char *names;  // SET NAMES
  bool no_backslash;
  std::string text;
};

class Escaping : public ServerTest, public ::testing::WithParamInterface<EscapeRoundTrip> {};

TEST_P(Escaping, RoundTripsThroughALiteral) {
  const EscapeRoundTrip &e = GetParam();
  Connection c(*server_);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, norvik_set_character_set(&c.h, e.names)) << norvik_error(&c.h);
  // NO_BACKSLASH_ESCAPES is switched on by the session, and the server must report it in
  // server_status. Escaping reads that status flag, and with it set it doubles quotes instead of
  // adding backslashes.
  if (e.no_backslash) {
    ASSERT_EQ(0, c.query("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"));
    ASSERT_NE(0u, c.h.server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
  }
  // Each input byte can escape to two bytes, plus one for the terminator. The 15-byte Backslash
  // case gets 31 bytes. The buffer is then resized to the length the call returns.
  std::string escaped(2 * e.text.size() + 1, '\0');
  escaped.resize(norvik_real_escape_string(&c.h, escaped.data(), e.text.data(), e.text.size()));
  // Sending the escaped text inside a quoted literal and reading it back checks the escaping
  // against the server's own parser, in the character set chosen above.
  EXPECT_EQ((Rows{{e.text}}), c.rows("SELECT '" + escaped + "' AS v"));
}

// Backslash is built with an explicit length of 15 so that its NUL byte is kept.
// SjisTrailBackslash has a backslash-valued byte inside multibyte characters, and Utf8 mixes two-
// and three-byte characters with a quote and a backslash.
const EscapeRoundTrip round_trips[] = {
    {"Backslash", "latin1", false, std::string("a'b\"c\\d\0e\nf\rg\x1a", 15)},
    {"Quotes", "latin1", true, "it's a \\ 'test'"},
    {"SjisTrailBackslash", "sjis", false, "\x95\x5c'\x95\x5c"},
    {"Utf8", "utf8", false, "\xc3\xa9'\xe2\x82\xac\\"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Escaping, ::testing::ValuesIn(round_trips),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(ServerTest, LocalInfileRefusedAndAllowed) {
  // The data file is written under the server's temporary directory, which the client also reads,
  // since LOCAL INFILE opens the path on the client side.
  const std::string file =
      nvtest::TestServer::write_file(server_->temp_dir(), "rows.txt", "1\tone\n2\ttwo\n3\tthree\n");
  const std::string load = "LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE infile_rows";
  {
    Connection c(*server_);
    ASSERT_TRUE(c.connected) << norvik_error(&c.h);
    // The table is created on the first connection and stays for the second, because both
    // connections use the shared server.
    ASSERT_EQ(0, c.query("CREATE TABLE infile_rows (id INT, name VARCHAR(10))"));
    // Not allowed by the application: the server refuses the statement.
    EXPECT_EQ(1, c.query(load));
    EXPECT_NE(0u, norvik_errno(&c.h));
    EXPECT_EQ((Rows{{"0"}}), c.rows("SELECT COUNT(*) FROM infile_rows"));
  }
  // The fourth argument sets NORVIK_OPT_LOCAL_INFILE before connecting, so this connection accepts
  // the server's request for the file.
  Connection c(*server_, 0, false, true);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, c.query(load)) << norvik_error(&c.h);
  EXPECT_EQ(3u, norvik_affected_rows(&c.h));
  EXPECT_EQ((Rows{{"3", "three"}}), c.rows("SELECT id, name FROM infile_rows WHERE id = 3"));
  // A missing file: the server gets an empty one, the client the reason.
  EXPECT_EQ(1, c.query("LOAD DATA LOCAL INFILE '" + file + ".gone' INTO TABLE infile_rows"));
  // Error 2 comes from the client failing to open the missing file. The count stays at 3, so the
  // empty load added no rows.
  EXPECT_EQ(2u, norvik_errno(&c.h));
  EXPECT_EQ((Rows{{"3"}}), c.rows("SELECT COUNT(*) FROM infile_rows"));
}

class LargeRows : public ServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeRows, BeyondSixteenMebibytes) {
  Connection c(*server_, 0, GetParam());
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  // The value is 4096 bytes longer than MAX_PACKET_LENGTH, so it cannot fit one packet. Every
  // 1021st byte is set to 'a' + i % 26; for example, byte 1021 becomes 'h' (1021 % 26 = 7). A
  // chunk that is lost or reordered therefore changes the comparison.
  std::string big(MAX_PACKET_LENGTH + 4096, 'x');
  for (size_t i = 0; i < big.size(); i += 1021) big[i] = static_cast<char>('a' + i % 26);
  // The statement is split on the way in, the row on the way out.
  const std::string table = GetParam() ? "large_z" : "large_p";
  ASSERT_EQ(0, c.query("CREATE TABLE " + table + " (id INT, v LONGTEXT)"));
  ASSERT_EQ(0, c.query("INSERT INTO " + table + " VALUES (1, '" + big + "')"))
      << norvik_error(&c.h);
  for (bool use : {false, true}) {
    const Rows rows = c.rows("SELECT id, v, 'end' FROM " + table, use);
    ASSERT_EQ(1u, rows.size());
    // The strings are compared with == inside EXPECT_TRUE, so a failure prints only the length and
    // not the whole multi-megabyte value.
    EXPECT_TRUE(rows[0][1] == big) << "use " << use << " length " << rows[0][1].size();
    // The 'end' column after the big value checks that reading picks up correctly once the split
    // value is complete.
    EXPECT_EQ("end", rows[0][2]);
  }
}

INSTANTIATE_TEST_SUITE_P(Framing, LargeRows, ::testing::Bool(),
                         [](const auto &param_info) { return param_info.param ? "compressed" : "plain"; });

class DroppedConnection : public ServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DroppedConnection, MidResultIsACleanLostConnection) {
  nvtest::TestServerOptions options;
  // The script for a second, private server names a close_after fault with a count of 100 for
  // queries matching nvbench_narrow.
  options.script_file = nvtest::TestServer::write_file(
      server_->temp_dir(), "drop.json",
      R"([{"fault": "close_after", "match": "nvbench_narrow", "packets": 100}])");
  // A separate server is started so that the dropped connection does not touch the suite's shared
  // server.
  nvtest::TestServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Connection c(server);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, c.query("SELECT * FROM nvbench_narrow LIMIT 1000")) << norvik_error(&c.h);
  NorvikResult *r = GetParam() ? norvik_use_result(&c.h) : norvik_store_result(&c.h);
  if (GetParam()) {
    ASSERT_NE(r, nullptr);
    uint64_t rows = 0;
    while (norvik_fetch_row(r) != nullptr) rows++;
    // Row by row, the rows that arrived before the drop are returned, and fetching stops with
    // fewer than 100.
    EXPECT_LT(rows, 100u);
  } else {
    // A stored result is returned whole or not at all, so no partial result is handed back.
    EXPECT_EQ(nullptr, r);
  }
  EXPECT_EQ(CR_SERVER_LOST, norvik_errno(&c.h));
  norvik_free_result(r);
  // The handle does not reconnect, so the next command fails.
  EXPECT_EQ(1, c.query("SELECT 1"));
}

INSTANTIATE_TEST_SUITE_P(Ways, DroppedConnection, ::testing::Bool(),
                         [](const auto &param_info) { return param_info.param ? "use" : "store"; });

TEST_F(ServerTest, WarningsFieldListAndTheSmallCommands) {
  Connection c(*server_);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  ASSERT_EQ(0, c.query("CREATE TABLE described (id INT NOT NULL DEFAULT 7, v VARCHAR(3))"));
  // 'toolong' does not fit VARCHAR(3), and the insert reports exactly one warning.
  ASSERT_EQ(0, c.query("INSERT INTO described VALUES (1, 'toolong')"));
  EXPECT_EQ(1u, norvik_warning_count(&c.h));

  NorvikResult *r = norvik_list_fields(&c.h, "described", nullptr);
  ASSERT_NE(r, nullptr) << norvik_error(&c.h);
  ASSERT_EQ(2u, norvik_num_fields(r));
  EXPECT_STREQ("id", norvik_fetch_field_direct(r, 0)->name);
  // def holds the column's default as text, here "7" from DEFAULT 7.
  EXPECT_STREQ("7", norvik_fetch_field_direct(r, 0)->def);
  norvik_free_result(r);

  const char *stat = norvik_stat(&c.h);
  ASSERT_NE(stat, nullptr) << norvik_error(&c.h);
  EXPECT_NE(nullptr, std::strstr(stat, "Uptime"));
  EXPECT_EQ(0, norvik_ping(&c.h));
  EXPECT_EQ(0, norvik_select_db(&c.h, "test"));
  EXPECT_STREQ("test", c.h.db);

  r = norvik_list_processes(&c.h);
  ASSERT_NE(r, nullptr) << norvik_error(&c.h);
  // The process list includes at least this connection.
  EXPECT_GE(norvik_num_rows(r), 1u);
  norvik_free_result(r);

  Connection victim(*server_);
  ASSERT_TRUE(victim.connected);
  // One connection kills the other by its thread id. The victim learns of it only through its next
  // query, which fails.
  EXPECT_EQ(0, norvik_kill(&c.h, norvik_thread_id(&victim.h))) << norvik_error(&c.h);
  EXPECT_EQ(1, victim.query("SELECT 1"));
}

// The test starts its own server with an entry, an offline n1 and an online n2. The online-node
// lookup must skip n1, and the shutdown at the end reaches only this private server.
TEST(ServerCommands, ClusterShowsAndShutdown) {
  nvtest::TestServerOptions options;
  options.extra_args = {"--cluster-entry", "entry-1:5258", "--cluster-node", "n1=offline",
                        "--cluster-node", "n2=online"};
  nvtest::TestServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Connection c(server);
  ASSERT_TRUE(c.connected) << norvik_error(&c.h);
  char out[NORVIK_HOST_ENTRY_SIZE];
  ASSERT_EQ(0, get_corvix_entry(&c.h, out)) << norvik_error(&c.h);
  EXPECT_STREQ("entry-1:5258", out);
  ASSERT_EQ(0, get_corvix_online_node(&c.h, out)) << norvik_error(&c.h);
  EXPECT_STREQ("n2", out);
  EXPECT_EQ(0, norvik_shutdown(&c.h, 0)) << norvik_error(&c.h);
}

}  // namespace
