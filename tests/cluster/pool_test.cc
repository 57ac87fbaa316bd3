// The connection pool against the test server: making a pool from a
// connection string (node caches, quotas, initial connections), lending and
// taking back connections, the node choice, the checkout timeout, the
// manager's sweeps and retests on a clock the tests move, the pooled
// connect and disconnect with the pool attributes, and the session a
// borrower gets: reset from what the last one left, set up as its own
// connection string and attributes ask.
//
// The nodes of a pool are addresses of one test server: 127.0.0.1 and
// 127.1 over TCP, localhost over its UNIX socket; 127.0.0.2 refuses.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cluster/cluster.h"
#include "cluster/nvpool.h"
#include "driver/driver.h"
#include "tests/common/alloc_fault.h"
#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/session_servers.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::ServerKind;

std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }
const SQLWCHAR *w(const std::u16string &text) {
  return reinterpret_cast<const SQLWCHAR *>(text.c_str());
}

// Waits up to ten seconds for a condition that another thread brings
// about.
bool eventually(const std::function<bool()> &condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The pool's clocks run on, and a test can move them forward, or stop
// the ticks where a connection's lent time must not pass by itself.
std::atomic<uint64_t> tick_offset{0};
std::atomic<time_t> second_offset{0};
std::atomic<uint64_t> stopped_ticks{0};  // 0: the ticks run
uint64_t test_ticks() {
  const uint64_t stopped = stopped_ticks;
  return (stopped != 0 ? stopped : npool_monotonic_ticks()) + tick_offset;
}
time_t test_seconds() { return npool_monotonic_seconds() + second_offset; }

nvtest::TestServer &alice_server() { return nvtest::session_server(ServerKind::password); }

// A connection string for the password server's user over the given
// SERVER list, with further keys.
std::string keys(const std::string &servers, const std::string &extra) {
  const nvtest::TestServer &server = alice_server();
  return "SERVER={" + servers + "};PORT=" + std::to_string(server.port()) +
         ";SOCKET=" + server.socket_path() + ";UID=alice;PWD=" + nvtest::kAlicePassword +
         ";CORVIX_ID=corvix1;" + extra;
}

// A server of the test's own, with a script of faults, whose root has no
// password, and a connection string for it over the given SERVER list.
nvtest::TestServerOptions scripted(const char *file, const std::string &script) {
  nvtest::TestServerOptions options;
  options.script_file =
      nvtest::TestServer::write_file(nvtest::odbc_test_config().root, file, script);
  return options;
}
std::string root_keys(const nvtest::TestServer &server, const std::string &servers,
                      const std::string &extra) {
  return "SERVER={" + servers + "};PORT=" + std::to_string(server.port()) +
         ";UID=root;CORVIX_ID=corvix1;" + extra;
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    npool_ticks = test_ticks;
    npool_seconds = test_seconds;
  }
  void TearDown() override {
    for (PooledConnection *conn : lent_) npool_return_conn(conn);
    lent_.clear();
    npool_free(pool_);
    pool_ = nullptr;
    npool_ticks = npool_monotonic_ticks;
    npool_seconds = npool_monotonic_seconds;
    stopped_ticks = 0;
  }

  Pool *make(const std::string &servers, const std::string &extra) {
    return make_from(keys(servers, extra));
  }
  Pool *make_from(const std::string &keys) {
    const std::u16string text = wide(keys);
    pool_ = npool_init(handles_.d(), w(text));
    return pool_;
  }

  // Borrows a connection; null when none was lent.
  PooledConnection *borrow(Dbc *diagnostics = nullptr) {
    Dbc *dbc = npool_borrow_conn(pool_, diagnostics);
    if (dbc == nullptr) return nullptr;
    auto *conn = static_cast<PooledConnection *>(dbc->pool_link);
    lent_.push_back(conn);
    return conn;
  }
  void give_back(PooledConnection *conn) {
    std::erase(lent_, conn);
    npool_return_conn(conn);
  }

  // The table position of a connection's node.
  int index_of(const PooledConnection *conn) {
    for (uint32_t i = 0; i < pool_->node_count; ++i)
      if (get_nc_by_idx(pool_, i) == conn->node) return static_cast<int>(i);
    return -1;
  }

  nvtest::DriverHandles handles_{SQL_OV_ODBC3, false};
  Pool *pool_ = nullptr;
  std::vector<PooledConnection *> lent_;
};

TEST(PoolParameters, CountsServersAndChecksTheIdleLimits) {
  struct Count {
    const char *text;
    uint32_t count;
  } counts[] = {{"", 0}, {"a", 1}, {"a;b;c", 3}, {"a;b;", 2}, {"a;;b", 3}, {";", 1}};
  for (const Count &c : counts) EXPECT_EQ(ip_counter(c.text), c.count) << c.text;
  EXPECT_EQ(ip_counter(nullptr), 0u);

  const char *rest = nullptr;
  char *first = first_ip("10.0.0.1;10.0.0.2", &rest);
  EXPECT_STREQ(first, "10.0.0.1");
  EXPECT_STREQ(rest, "10.0.0.2");
  nv_no_flags_free(first);
  first = first_ip("last", &rest);
  EXPECT_STREQ(first, "last");
  EXPECT_STREQ(rest, "");
  nv_no_flags_free(first);

  struct Check {
    const char *keys;
    int result;
  } checks[] = {
      {"POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=4;POOL_MIN_IDLE=2;POOL_INIT_SIZE=4", 0},
      {"POOL_MAX_ACTIVE_SIZE=4", 0},
      {"POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=2;POOL_MIN_IDLE=3", -1},
      {"POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=5", -1},
      {"POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=2;POOL_INIT_SIZE=3", -1},
  };
  for (const Check &c : checks) {
    DataSourcePtr ds(ds_new());
    const std::u16string text = wide(c.keys);
    ASSERT_EQ(ds_from_kvpair(ds.get(), w(text), ';'), 0);
    EXPECT_EQ(check_pool_param(ds.get()), c.result) << c.keys;
  }
  EXPECT_EQ(check_pool_param(nullptr), -1);
}

TEST_F(PoolTest, SharesQuotasOverTheNodesAndOpensTheInitialConnections) {
  ASSERT_NE(make("127.0.0.1;127.1;localhost",
                 "POOL_INIT_SIZE=7;POOL_MAX_IDLE=5;POOL_MAX_ACTIVE_SIZE=10"),
            nullptr)
      << nvtest::diag_of(SQL_HANDLE_DBC, handles_.dbc).message;
  ASSERT_EQ(pool_->node_count, 3u);
  EXPECT_STREQ(pool_->name, "corvix1");
  struct Node {
    const char *address;
    uint32_t init_quota;
  } nodes[] = {{"127.0.0.1", 3}, {"127.1", 2}, {"localhost", 2}};
  for (const Node &n : nodes) {
    NodeCache *node = get_nc_from_pool(pool_, n.address);
    ASSERT_NE(node, nullptr) << n.address;
    EXPECT_EQ(node->init_quota, n.init_quota) << n.address;
    // The node's own string names only its address.
    EXPECT_NE(std::string(node->connection_string).find(std::string("SERVER=") + n.address),
              std::string::npos)
        << node->connection_string;
  }
  // The initial connections arrive in the background.
  EXPECT_TRUE(eventually([this] {
    std::lock_guard<std::mutex> guard(pool_->total_lock);
    return pool_->total == 7;
  }));
  for (const Node &n : nodes) {
    NodeCache *node = get_nc_from_pool(pool_, n.address);
    std::lock_guard<std::mutex> guard(node->lock);
    EXPECT_EQ(node->idle, n.init_quota);
    EXPECT_EQ(node->status, NODE_VALID);
  }

  // Max idle 5 over three valid nodes: 2, 2, 1 in table order; with the
  // first node invalid the other two get 3 and 2.
  std::vector<uint32_t> quotas;
  for (uint32_t i = 0; i < 3; ++i) quotas.push_back(get_nc_by_idx(pool_, i)->max_idle_quota);
  EXPECT_EQ(quotas, (std::vector<uint32_t>{2, 2, 1}));
  npool_set_nc_status(get_nc_by_idx(pool_, 0), NODE_INVALID);
  npool_reset_ncs_idle_num(pool_);
  quotas.clear();
  for (uint32_t i = 0; i < 3; ++i) quotas.push_back(get_nc_by_idx(pool_, i)->max_idle_quota);
  EXPECT_EQ(quotas, (std::vector<uint32_t>{0, 3, 2}));
}

TEST_F(PoolTest, IsNotMadeFromIncompleteOrUnusableSettingsAndSaysWhy) {
  const nvtest::TestServer &root_server = nvtest::session_server(ServerKind::standard);
  const std::string root = "SERVER=127.0.0.1;PORT=" + std::to_string(root_server.port()) +
                           ";POOL_MAX_ACTIVE_SIZE=2;";
  struct Case {
    std::string text;
    const char *message; /* part of the record's text; "" for any */
  } cases[] = {
      {root + "PWD=x;CORVIX_ID=c", "Access denied"},          // no UID: the login fails
      {keys("127.0.0.1", "CORVIX_ID="), "Corvix ID is Null!"},  // passes the test connect
      {"SERVER=127.0.0.2;PORT=" + std::to_string(alice_server().port()) +
           ";UID=alice;PWD=x;CORVIX_ID=c",
       ""},
  };
  for (const Case &c : cases) {
    nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
    const std::u16string text = wide(c.text);
    Pool *pool = npool_init(handles.d(), w(text));
    EXPECT_EQ(pool, nullptr) << c.text;
    npool_free(pool);
    const nvtest::Diag diag = nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc);
    EXPECT_EQ(diag.rc, SQL_SUCCESS) << c.text;
    EXPECT_NE(diag.message.find(c.message), std::string::npos) << c.text << ": " << diag.message;
    // The test connect is closed again either way.
    EXPECT_EQ(handles.d()->handle.net.vio, nullptr);
  }
  EXPECT_EQ(npool_init(handles_.d(), nullptr), nullptr);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, handles_.dbc).state, "HY009");
}

// The pool's record holds the password in its own copy and in the
// connection strings of the pool and of each node: each is wiped before
// its memory is freed (all three went as they were).
TEST_F(PoolTest, FreesNoCopyOfThePasswordUnwiped) {
  ASSERT_NE(make("127.0.0.1;localhost",
                 "POOL_INIT_SIZE=0;POOL_MIN_IDLE=0;POOL_MAX_IDLE=1;POOL_MAX_ACTIVE_SIZE=1"),
            nullptr)
      << nvtest::diag_of(SQL_HANDLE_DBC, handles_.dbc).message;
  ASSERT_NE(std::string(pool_->connection_string).find(nvtest::kAlicePassword),
            std::string::npos);
  {
    // No session of the pool's own, whose data source is the driver's.
    std::lock_guard<std::mutex> guard(pool_->total_lock);
    ASSERT_EQ(pool_->total, 0u);
  }
  nvtest::FreedTextWatch watch(nvtest::kAlicePassword);
  npool_free(pool_);
  pool_ = nullptr;
  EXPECT_EQ(watch.blocks_holding_it(), 0u);
}

TEST_F(PoolTest, ChoosesNodesInTurnOrByFewestLent) {
  struct Case {
    int lbs;
    std::vector<int> order;
  } cases[] = {{0, {1, 2, 0, 1}}, {1, {0, 1, 2, 0}}};
  for (const Case &c : cases) {
    ASSERT_NE(make("127.0.0.1;127.1;localhost",
                   "POOL_MAX_ACTIVE_SIZE=8;POOL_MAX_IDLE=8;POOL_LBS=" + std::to_string(c.lbs)),
              nullptr);
    std::vector<int> order;
    for (size_t i = 0; i < c.order.size(); ++i) {
      PooledConnection *conn = borrow();
      ASSERT_NE(conn, nullptr);
      order.push_back(index_of(conn));
    }
    EXPECT_EQ(order, c.order) << "POOL_LBS=" << c.lbs;
    TearDown();
    SetUp();
  }
}

TEST_F(PoolTest, KeepsReturnsWithinTheIdleQuotaAndClosesTheRest) {
  // A connection's used life passes only when the test says so, however
  // long a connect takes on a busy machine.
  stopped_ticks = npool_monotonic_ticks();
  ASSERT_NE(make("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=3;POOL_MAX_IDLE=1;POOL_USED_LIFE=5"), nullptr);
  NodeCache *node = get_nc_by_idx(pool_, 0);
  PooledConnection *a = borrow();
  PooledConnection *b = borrow();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(node->lent, 2u);
  const uint64_t a_thread = a->dbc->handle.thread_id;

  give_back(a);  // room for one idle connection
  EXPECT_EQ(node->idle, 1u);
  give_back(b);  // the node holds its quota: closed
  EXPECT_EQ(node->total, 1u);
  EXPECT_EQ(node->idle, 1u);
  EXPECT_EQ(node->lent, 0u);

  // The idle one is lent again; kept out beyond its used life it is
  // closed at its return although the node has room.
  PooledConnection *c = borrow();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->dbc->handle.thread_id, a_thread);
  tick_offset += 10;
  give_back(c);
  EXPECT_EQ(node->total, 0u);
  EXPECT_EQ(node->idle, 0u);
  std::lock_guard<std::mutex> guard(pool_->total_lock);
  EXPECT_EQ(pool_->total, 0u);
}

TEST_F(PoolTest, AConnectionTakenBackKeepsNoResultMemory) {
  ASSERT_NE(make("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=1;POOL_MAX_IDLE=1"), nullptr);
  PooledConnection *conn = borrow();
  ASSERT_NE(conn, nullptr);
  // A stored result leaves its blocks with the connection for the next
  // one; an idle connection lets them go.
  ASSERT_EQ(npool_test_conn(conn), 0);
  EXPECT_GT(norvik_row_blocks_kept(&conn->dbc->handle), 0u);
  give_back(conn);
  EXPECT_EQ(get_nc_by_idx(pool_, 0)->idle, 1u);
  EXPECT_EQ(norvik_row_blocks_kept(&conn->dbc->handle), 0u);
}

TEST_F(PoolTest, ABorrowFailsWhenNothingCanBeLent) {
  ASSERT_NE(make("127.0.0.1;127.1", "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=2;"
                                    "POOL_CHECKOUT_TIMEOUT=20"),
            nullptr);
  ASSERT_NE(borrow(), nullptr);
  ASSERT_NE(borrow(), nullptr);

  nvtest::DriverHandles waiting(SQL_OV_ODBC3, false);
  const uint64_t start = npool_monotonic_ticks();
  EXPECT_EQ(borrow(waiting.d()), nullptr);
  EXPECT_GE(npool_monotonic_ticks() - start, 20u);
  nvtest::Diag diag = nvtest::diag_of(SQL_HANDLE_DBC, waiting.dbc);
  EXPECT_EQ(diag.state, "HY000");
  EXPECT_NE(diag.message.find("Get connection time out."), std::string::npos) << diag.message;
  {
    std::lock_guard<std::mutex> guard(pool_->active_lock);
    EXPECT_EQ(pool_->active, 2u);
  }

  give_back(lent_.back());
  for (uint32_t i = 0; i < pool_->node_count; ++i)
    npool_set_nc_status(get_nc_by_idx(pool_, i), NODE_INVALID);
  EXPECT_EQ(borrow(waiting.d()), nullptr);
  diag = nvtest::diag_of(SQL_HANDLE_DBC, waiting.dbc);
  EXPECT_NE(diag.message.find("All Corvix nodes are invalid"), std::string::npos) << diag.message;
  std::lock_guard<std::mutex> guard(pool_->active_lock);
  EXPECT_EQ(pool_->active, 1u);
}

TEST_F(PoolTest, AFailedTestAtBorrowMovesOnToAnotherNode) {
  // The first pooled session (the server's connection 2, after the test
  // connect) stays open but fails the test.
  nvtest::TestServer server(scripted(
      "pool_test_fails.json",
      R"([{"fault": "error", "code": 1105, "match": "^select 1$", "connection": 2}])"));
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_NE(make_from(root_keys(server, "127.0.0.1;127.1",
                                "POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=4;POOL_LBS=1;"
                                "POOL_TEST_BORROW=1")),
            nullptr);
  PooledConnection *first = borrow();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(index_of(first), 0);
  give_back(first);

  PooledConnection *next = borrow();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(index_of(next), 1);
  NodeCache *broken = get_nc_by_idx(pool_, 0);
  EXPECT_EQ(broken->status, NODE_INVALID);
  EXPECT_EQ(broken->total, 0u);
  EXPECT_EQ(npool_test_conn(next), 0);
}

// The clock reads of the thread that counts them: a borrower that reads
// it again and again is waiting.
thread_local bool counting_reads = false;
std::atomic<int> counted_reads{0};
uint64_t counting_ticks() {
  if (counting_reads) ++counted_reads;
  return test_ticks();
}

// A borrower waiting for an active slot held the pool's lock meanwhile,
// and one that held a slot and came back for another node, after its
// first choice could not lend, waited for that lock: it failed with a
// time-out although another node had an idle connection for it.
TEST_F(PoolTest, ABorrowerWaitingForASlotLetsOthersChooseAgain) {
  ASSERT_NE(make("127.0.0.1;127.1",
                 "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=2;POOL_CHECKOUT_TIMEOUT=1000"),
            nullptr);
  npool_ticks = counting_ticks;
  counted_reads = 0;
  PooledConnection *kept = borrow();
  PooledConnection *idle = borrow();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(idle, nullptr);
  ASSERT_EQ(index_of(kept), 1);
  ASSERT_EQ(index_of(idle), 0);
  give_back(idle);  // both connections the pool may open are open

  // The next choice, node 1, has nothing idle and may open nothing; its
  // lock holds the borrower there until the second one waits for a slot.
  NodeCache *full = get_nc_by_idx(pool_, 1);
  full->lock.lock();
  Dbc *first = nullptr, *second = nullptr;
  std::thread first_borrower([&] { first = npool_borrow_conn(pool_, nullptr); });
  ASSERT_TRUE(eventually([this] {
    std::lock_guard<std::mutex> guard(pool_->active_lock);
    return pool_->active == 2;
  }));
  ASSERT_TRUE(eventually([this] {
    if (!pool_->lock.try_lock()) return false;
    pool_->lock.unlock();
    return true;
  }));
  std::thread second_borrower([&] {
    counting_reads = true;
    second = npool_borrow_conn(pool_, nullptr);
  });
  ASSERT_TRUE(eventually([] { return counted_reads >= 3; }));
  full->lock.unlock();
  first_borrower.join();
  give_back(kept);  // a slot for the second
  second_borrower.join();
  for (Dbc *dbc : {first, second})
    if (dbc) lent_.push_back(static_cast<PooledConnection *>(dbc->pool_link));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(index_of(static_cast<PooledConnection *>(first->pool_link)), 0);
  EXPECT_NE(second, nullptr);
}

TEST_F(PoolTest, TheManagerSweepsExpiredIdleConnectionsAndKeepsTheMinimum) {
  ASSERT_NE(make("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=2;POOL_MIN_IDLE=2;"
                              "POOL_IDLE_LIFE=50;POOL_MANAGER=1;POOL_KEEP_IDLE=1;"
                              "POOL_CLEAR_OVERDUE=1;POOL_KEEP_IDLE_PERIOD=1;"
                              "POOL_CLEAN_OVERDUE_PERIOD=1;POOL_TEST_INVALID_CONN_PERIOD=1000"),
            nullptr);
  NodeCache *node = get_nc_by_idx(pool_, 0);
  auto threads = [node] {
    std::lock_guard<std::mutex> guard(node->lock);
    std::set<uint64_t> ids;
    for (PooledConnection *c = node->connections; c; c = c->next) ids.insert(c->dbc->handle.thread_id);
    return ids;
  };
  ASSERT_TRUE(eventually([node] { return node->idle == 2; }));
  const std::set<uint64_t> before = threads();
  ASSERT_EQ(before.size(), 2u);

  // Past their idle life, both go at the next sweep; the next adjustment
  // opens two new ones.
  tick_offset += 100;
  second_offset += 2;
  ASSERT_TRUE(eventually([&] {
    const std::set<uint64_t> now = threads();
    if (now.size() != 2) return false;
    for (uint64_t id : now)
      if (before.count(id)) return false;
    return true;
  }));
  EXPECT_EQ(node->idle, 2u);
}

TEST_F(PoolTest, TheManagerRetestsNodes) {
  ASSERT_NE(make("127.0.0.1;127.0.0.2", "POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=2;POOL_MANAGER=1;"
                                        "POOL_TEST_INVALID_CONN_PERIOD=1"),
            nullptr);
  NodeCache *live = get_nc_from_pool(pool_, "127.0.0.1");
  NodeCache *refusing = get_nc_from_pool(pool_, "127.0.0.2");
  EXPECT_TRUE(eventually([refusing] { return refusing->status == NODE_INVALID; }));
  live->status = NODE_INVALID;
  second_offset += 2;
  EXPECT_TRUE(eventually([live] { return live->status == NODE_VALID; }));
  EXPECT_EQ(refusing->status, NODE_INVALID);
}

// ---------------------------------------------------------------------------
// Entry points

class PoolEntryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    npool_delete_pool("corvix1");
    npool_manager_end();
  }

  static SQLRETURN connect(nvtest::DriverHandles &handles, const std::string &text) {
    const std::u16string in = wide(text);
    return NorvikDriverConnectPool(handles.d(), nullptr, w(in), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
  }

  static bool registered(const char *name) {
    npool_manager_lock();
    const bool found = npool_get(name) != nullptr;
    npool_manager_unlock();
    return found;
  }
};

TEST_F(PoolEntryTest, PoolsOnlyWithAMaximumAndValidSettings) {
  struct Case {
    std::string extra;
    SQLRETURN rc;
    bool pooled;
    const char *message;
  } cases[] = {
      {"POOL_MAX_ACTIVE_SIZE=256", SQL_SUCCESS, true, ""},
      {"POOL_MAX_ACTIVE_SIZE=0", SQL_SUCCESS, false, ""},
      {"POOL_MAX_ACTIVE_SIZE=4;CORVIX_ID=", SQL_ERROR, false, "Corvix ID is Null!"},
      {"POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=1;POOL_MIN_IDLE=2", SQL_ERROR, false,
       "Norvik ODBC Pool's parameters are invalid!"},
  };
  for (const Case &c : cases) {
    nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
    EXPECT_EQ(connect(handles, keys("127.0.0.1", c.extra)), c.rc) << c.extra;
    EXPECT_EQ(handles.d()->pool_link != nullptr, c.pooled) << c.extra;
    if (c.rc == SQL_SUCCESS) {
      EXPECT_NE(handles.d()->handle.net.vio, nullptr);
      EXPECT_NE(handles.d()->ds, nullptr);
      EXPECT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
      EXPECT_EQ(handles.d()->handle.net.vio, nullptr);
      EXPECT_EQ(handles.d()->ds, nullptr);
    } else {
      const nvtest::Diag diag = nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc);
      EXPECT_EQ(diag.state, "HY000");
      EXPECT_NE(diag.message.find(c.message), std::string::npos) << diag.message;
    }
  }
  EXPECT_TRUE(registered("corvix1"));
}

// What the calls on a connection record answer once it is disconnected:
// allocating a statement, running one, ending a transaction and asking
// the server's version.
std::vector<SQLRETURN> calls_after_disconnect(SQLHDBC dbc) {
  std::vector<SQLRETURN> answers;
  SQLHSTMT stmt = nullptr;
  answers.push_back(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
  if (SQL_SUCCEEDED(answers.back())) {
    SQLCHAR sql[] = "SELECT 1";
    answers.push_back(SQLExecDirect(stmt, sql, SQL_NTS));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  answers.push_back(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
  answers.push_back(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  SQLCHAR version[64] = {0};
  SQLSMALLINT length = 0;
  answers.push_back(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length));
  return answers;
}

TEST_F(PoolEntryTest, CallsAfterAPooledDisconnectAnswerAsAfterAPlainOne) {
  std::vector<SQLRETURN> plain, pooled;
  {
    nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(handles, keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=0")), SQL_SUCCESS);
    ASSERT_EQ(handles.d()->pool_link, nullptr);
    ASSERT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
    plain = calls_after_disconnect(handles.dbc);
  }
  nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
  const std::string text = keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=1");
  ASSERT_EQ(connect(handles, text), SQL_SUCCESS);
  ASSERT_NE(handles.d()->pool_link, nullptr);
  ASSERT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
  pooled = calls_after_disconnect(handles.dbc);
  EXPECT_EQ(pooled, plain);
  ASSERT_GE(pooled.size(), 2u);
  if (SQL_SUCCEEDED(pooled[0])) {
    EXPECT_EQ(pooled[1], SQL_ERROR);  // the statement cannot run
  }
  // The record connects through the pool again, to the session it gave back.
  ASSERT_EQ(connect(handles, text), SQL_SUCCESS);
  EXPECT_NE(handles.d()->handle.net.vio, nullptr);
  EXPECT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
}

TEST_F(PoolEntryTest, ReusesTheReturnedConnectionAndAnswersTheAttributes) {
  const std::string text = keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=1");
  nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
  SQLINTEGER value = -1;
  EXPECT_EQ(NorvikGetPooltAttr(handles.d(), NVPOOL_ATTR_ACTIVE, 0, &value), SQL_SUCCESS_WITH_INFO);
  EXPECT_NE(nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).message.find("Unable to find pool."),
            std::string::npos);
  EXPECT_EQ(NorvikSetPoolAttr(handles.d(), NVPOOL_ATTR_DELETE, 1), SQL_SUCCESS_WITH_INFO);

  ASSERT_EQ(connect(handles, text), SQL_SUCCESS)
      << nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).message;
  const uint64_t first_thread = handles.d()->handle.thread_id;
  Stmt *stmt = nullptr;
  ASSERT_EQ(nv_SQLAllocStmt(handles.d(), &stmt), SQL_SUCCESS);  // dropped by the disconnect
  ASSERT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
  EXPECT_EQ(handles.d()->statements, nullptr);

  ASSERT_EQ(connect(handles, text), SQL_SUCCESS);
  EXPECT_EQ(handles.d()->handle.thread_id, first_thread);
  struct Attribute {
    SQLINTEGER attribute;
    SQLINTEGER value;
  } attributes[] = {
      {NVPOOL_ATTR_INIT_SIZE, 0},   {NVPOOL_ATTR_MAX_ACTIVE, 2},       {NVPOOL_ATTR_ACTIVE, 1},
      {NVPOOL_ATTR_MAX_IDLE, 1},    {NVPOOL_ATTR_MIN_IDLE, 0},         {NVPOOL_ATTR_NODE_COUNT, 1},
      {NVPOOL_ATTR_NODE_INIT_QUOTA, 0}, {NVPOOL_ATTR_NODE_MAX_IDLE, 1}, {NVPOOL_ATTR_NODE_MIN_IDLE, 0},
      {NVPOOL_ATTR_NODE_TOTAL, 1},  {NVPOOL_ATTR_NODE_IDLE, 0},        {NVPOOL_ATTR_NODE_LENT, 1},
      {NVPOOL_ATTR_NODE_STATUS, 0},
  };
  for (const Attribute &a : attributes) {
    value = -1;
    EXPECT_EQ(NorvikGetPooltAttr(handles.d(), a.attribute, 0, &value), SQL_SUCCESS) << a.attribute;
    EXPECT_EQ(value, a.value) << a.attribute;
  }
  // An attribute outside the table fails with a record that says so.
  EXPECT_EQ(NorvikGetPooltAttr(handles.d(), -399, 0, &value), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).state, "HY092");
  EXPECT_EQ(NorvikSetPoolAttr(handles.d(), -414, 1), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).state, "HY092");

  // With the delete flag, the disconnect deletes the pool; the next pooled
  // connect makes a new one with a new connection.
  EXPECT_EQ(NorvikSetPoolAttr(handles.d(), NVPOOL_ATTR_DELETE, 1), SQL_SUCCESS);
  ASSERT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
  EXPECT_FALSE(registered("corvix1"));
  ASSERT_EQ(connect(handles, text), SQL_SUCCESS);
  EXPECT_TRUE(registered("corvix1"));
  EXPECT_NE(handles.d()->handle.thread_id, first_thread);
  EXPECT_EQ(NorvikFreeConnectPool(handles.d()), SQL_SUCCESS);
  handles.dbc = nullptr;
}

TEST_F(PoolEntryTest, APoolDeletedWhileConnectionsAreOutLivesUntilTheyReturn) {
  const std::string text = keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=2");
  nvtest::DriverHandles one(SQL_OV_ODBC3, false), two(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(one, text), SQL_SUCCESS);
  ASSERT_EQ(connect(two, text), SQL_SUCCESS);
  ASSERT_EQ(NorvikSetPoolAttr(one.d(), NVPOOL_ATTR_DELETE, 1), SQL_SUCCESS);
  ASSERT_EQ(NorvikDisconnectPool(one.d()), SQL_SUCCESS);
  EXPECT_FALSE(registered("corvix1"));

  // A new pool of the same name is not the one the other connection
  // returns to.
  nvtest::DriverHandles three(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(three, text), SQL_SUCCESS);
  EXPECT_NE(three.d()->pool_link, nullptr);
  ASSERT_EQ(NorvikDisconnectPool(two.d()), SQL_SUCCESS);
  EXPECT_TRUE(registered("corvix1"));
  ASSERT_EQ(NorvikDisconnectPool(three.d()), SQL_SUCCESS);
}

// Runs a statement on a new statement handle of the connection: the first
// value of its first row as text ("NULL" for a NULL, "" without a row), or
// "error: " and the record's text.
std::string answer(SQLHDBC dbc, const std::string &sql) {
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    return "error: " + nvtest::diag_of(SQL_HANDLE_DBC, dbc).message;
  std::string text, statement = sql;
  if (!SQL_SUCCEEDED(
          SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(statement.data()), SQL_NTS))) {
    text = "error: " + nvtest::diag_of(SQL_HANDLE_STMT, stmt).message;
  } else if (SQLFetch(stmt) == SQL_SUCCESS) {
    char value[256] = {0};
    SQLLEN length = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
    text = length == SQL_NULL_DATA ? "NULL" : value;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return text;
}

SQLULEN connect_attribute(SQLHDBC dbc, SQLINTEGER attribute) {
  SQLULEN value = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc, attribute, &value, 0, nullptr), SQL_SUCCESS) << attribute;
  return value;
}

// The session of a pool of one, over the password server's database
// "test", and what a borrower with the pool's own connection string finds
// on it: the session as a new connect gives it.
class PooledSessionTest : public PoolEntryTest {
 protected:
  static void SetUpTestSuite() {
    nvtest::DriverHandles plain(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(plain, keys("127.0.0.1", "DATABASE=test")), SQL_SUCCESS);
    for (const char *sql : {"CREATE DATABASE IF NOT EXISTS pool_other",
                            "DROP TABLE IF EXISTS pool_rows", "CREATE TABLE pool_rows (id INT)"})
      ASSERT_EQ(answer(plain.dbc, sql), "") << sql;
    NorvikDisconnectPool(plain.d());
  }

  // The pool's string: a pool of one in "test".
  const std::string pool_text_ =
      keys("127.0.0.1", "DATABASE=test;POOL_MAX_ACTIVE_SIZE=1;POOL_MAX_IDLE=1");

  // Checks on a borrower of the pool's own string that the session holds
  // nothing of an earlier borrower's: not its database, modes, variables
  // nor any row of its transaction, even once this one commits.
  static void expect_fresh_session(nvtest::DriverHandles &handles, const std::string &what) {
    struct Probe {
      const char *sql;
      const char *expected;
    } probes[] = {{"SELECT @@autocommit", "1"},
                  {"SELECT @@tx_isolation", "REPEATABLE-READ"},
                  {"SELECT DATABASE()", "test"},
                  {"SELECT @@sql_mode", ""},
                  {"SELECT @@sql_auto_is_null", "0"},
                  {"SELECT @pool_v", "NULL"}};
    for (const Probe &p : probes) EXPECT_EQ(answer(handles.dbc, p.sql), p.expected) << what;
    EXPECT_EQ(connect_attribute(handles.dbc, SQL_ATTR_AUTOCOMMIT), SQLULEN{SQL_AUTOCOMMIT_ON})
        << what;
    EXPECT_EQ(connect_attribute(handles.dbc, SQL_ATTR_TXN_ISOLATION),
              SQLULEN{SQL_TXN_REPEATABLE_READ})
        << what;
    EXPECT_EQ(handles.d()->ansi_quotes, 0) << what;
    EXPECT_EQ(answer(handles.dbc, "COMMIT"), "") << what;
    EXPECT_EQ(answer(handles.dbc, "SELECT COUNT(*) FROM test.pool_rows"), "0") << what;
  }
};

TEST_F(PooledSessionTest, TheNextBorrowerFindsNothingTheLastOneLeft) {
  // What the first borrower leaves: an attribute it set (0: none) or a
  // statement it ran.
  struct GiveBack {
    const char *what;
    SQLINTEGER attribute;
    SQLULEN value;
    const char *sql;
  } cases[] = {
      {"an open transaction", 0, 0, nullptr},
      {"autocommit off", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, nullptr},
      {"another database", 0, 0, "USE pool_other"},
      {"sql_mode", 0, 0, "SET SESSION sql_mode = 'ANSI_QUOTES'"},
      {"isolation", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, nullptr},
      {"a user variable", 0, 0, "SET @pool_v = 7"},
  };
  for (const GiveBack &c : cases) {
    uint64_t session = 0;
    {
      nvtest::DriverHandles first(SQL_OV_ODBC3, false);
      ASSERT_EQ(connect(first, pool_text_), SQL_SUCCESS) << c.what;
      session = first.d()->handle.thread_id;
      if (c.attribute) {
        ASSERT_EQ(
            SQLSetConnectAttr(first.dbc, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0),
            SQL_SUCCESS)
            << c.what;
      }
      if (c.sql) {
        ASSERT_EQ(answer(first.dbc, c.sql), "") << c.what;
      }
      // The first borrower's row, never committed.
      ASSERT_EQ(answer(first.dbc, "START TRANSACTION"), "") << c.what;
      ASSERT_EQ(answer(first.dbc, "INSERT INTO test.pool_rows VALUES (1)"), "") << c.what;
      ASSERT_EQ(NorvikDisconnectPool(first.d()), SQL_SUCCESS);
    }
    nvtest::DriverHandles next(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(next, pool_text_), SQL_SUCCESS) << c.what;
    EXPECT_EQ(next.d()->handle.thread_id, session) << c.what << ": the session was not kept";
    expect_fresh_session(next, c.what);
    ASSERT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
  }
}

TEST_F(PooledSessionTest, ABorrowerGetsWhatItsOwnStringAndAttributesAsk) {
  struct Borrower {
    std::string extra;         // keys after the pool's own
    SQLINTEGER attribute;      // set before the connect (0: none)
    SQLULEN value;
    const char *sql;           // what the session answers
    const char *expected;
  } cases[] = {
      {"", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, "SELECT @@autocommit", "0"},
      {"", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, "SELECT @@tx_isolation", "SERIALIZABLE"},
      {";DATABASE=pool_other", 0, 0, "SELECT DATABASE()", "pool_other"},
      {";INITSTMT={SET @pool_v = 5}", 0, 0, "SELECT @pool_v", "5"},
      {";AUTO_IS_NULL=1", 0, 0, "SELECT @@sql_auto_is_null", "1"},
  };
  for (const Borrower &c : cases) {
    uint64_t session = 0;
    {
      nvtest::DriverHandles borrower(SQL_OV_ODBC3, false);
      if (c.attribute) {
        ASSERT_EQ(
            SQLSetConnectAttr(borrower.dbc, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0),
            SQL_SUCCESS);
      }
      ASSERT_EQ(connect(borrower, pool_text_ + c.extra), SQL_SUCCESS) << c.sql;
      session = borrower.d()->handle.thread_id;
      EXPECT_EQ(answer(borrower.dbc, c.sql), c.expected) << c.extra;
      if (c.attribute) {
        EXPECT_EQ(connect_attribute(borrower.dbc, c.attribute), c.value) << c.sql;
      }
      ASSERT_EQ(NorvikDisconnectPool(borrower.d()), SQL_SUCCESS);
    }
    // The pool's own string finds its own set-up again, on the same session.
    nvtest::DriverHandles next(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(next, pool_text_), SQL_SUCCESS);
    EXPECT_EQ(next.d()->handle.thread_id, session) << c.sql;
    expect_fresh_session(next, c.sql);
    ASSERT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
  }

  // The record's own flags come from its string too.
  nvtest::DriverHandles borrower(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(borrower, pool_text_ + ";FORWARD_CURSOR=1"), SQL_SUCCESS);
  EXPECT_EQ(connect_attribute(borrower.dbc, SQL_ATTR_ODBC_CURSORS), SQLULEN{SQL_CUR_USE_ODBC});
  ASSERT_EQ(NorvikDisconnectPool(borrower.d()), SQL_SUCCESS);
}

TEST_F(PooledSessionTest, ABorrowerWithAWrongPasswordGetsNoSession) {
  {
    nvtest::DriverHandles first(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(first, pool_text_), SQL_SUCCESS);  // the pool, with an idle session
    ASSERT_EQ(NorvikDisconnectPool(first.d()), SQL_SUCCESS);
  }
  nvtest::DriverHandles intruder(SQL_OV_ODBC3, false);
  EXPECT_EQ(connect(intruder, pool_text_ + ";PWD=wrong"), SQL_ERROR);
  const nvtest::Diag diag = nvtest::diag_of(SQL_HANDLE_DBC, intruder.dbc);
  EXPECT_EQ(diag.native, 1045) << diag.message;
  EXPECT_EQ(intruder.d()->pool_link, nullptr);
  EXPECT_EQ(intruder.d()->handle.net.vio, nullptr);
  // The pool still lends to its own login.
  nvtest::DriverHandles next(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(next, pool_text_), SQL_SUCCESS);
  expect_fresh_session(next, "after a refused login");
  ASSERT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
}

TEST_F(PooledSessionTest, ASessionThatCannotBeResetIsClosedNotKept) {
  uint64_t session = 0;
  {
    nvtest::DriverHandles first(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(first, pool_text_), SQL_SUCCESS);
    session = first.d()->handle.thread_id;
    ASSERT_EQ(shutdown(vio_fd(first.d()->handle.net.vio), SHUT_RDWR), 0);
    ASSERT_EQ(NorvikDisconnectPool(first.d()), SQL_SUCCESS);
  }
  nvtest::DriverHandles next(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(next, pool_text_), SQL_SUCCESS);
  EXPECT_NE(next.d()->handle.thread_id, session);
  SQLINTEGER open = -1;
  ASSERT_EQ(NorvikGetPooltAttr(next.d(), NVPOOL_ATTR_NODE_TOTAL, 0, &open), SQL_SUCCESS);
  EXPECT_EQ(open, 1);
  expect_fresh_session(next, "after a session that was lost");
  ASSERT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
}

TEST_F(PoolEntryTest, AnAccountWithoutAPasswordMakesAPoolAndKeepsItsSessions) {
  const nvtest::TestServer &root_server = nvtest::session_server(ServerKind::standard);
  // PWD= and no PWD at all read the same: no password.
  for (const char *password : {";PWD=", ""}) {
    const std::string text = "SERVER=127.0.0.1;PORT=" + std::to_string(root_server.port()) +
                             ";UID=root" + password +
                             ";CORVIX_ID=corvix1;POOL_MAX_ACTIVE_SIZE=1;POOL_MAX_IDLE=1";
    uint64_t session = 0;
    for (int round = 0; round < 2; ++round) {
      nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
      ASSERT_EQ(connect(handles, text), SQL_SUCCESS)
          << text << ": " << nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).message;
      ASSERT_NE(handles.d()->pool_link, nullptr);
      // The second borrower has the session the first gave back, reset
      // with the same empty password.
      if (round == 0) session = handles.d()->handle.thread_id;
      EXPECT_EQ(handles.d()->handle.thread_id, session) << text;
      ASSERT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
    }
    npool_delete_pool("corvix1");
  }
}

TEST_F(PoolEntryTest, ConnectsADataSourceThroughThePool) {
  const nvtest::TestServer &server = alice_server();
  nvtest::write_data_source(
      "pooled", {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port()), "CORVIX_ID=corvix1",
                 "POOL_MAX_ACTIVE_SIZE=2", "POOL_MAX_IDLE=1"},
      nvtest::kTestDriver);
  const std::u16string dsn = wide("pooled"), uid = wide("alice"),
                       pwd = wide(nvtest::kAlicePassword);
  nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
  ASSERT_EQ(NorvikConnectPool(handles.d(), w(dsn), SQL_NTS, w(uid), SQL_NTS, w(pwd), SQL_NTS),
            SQL_SUCCESS)
      << nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc).message;
  EXPECT_NE(handles.d()->pool_link, nullptr);
  EXPECT_EQ(NorvikFreeConnectPool(handles.d()), SQL_SUCCESS);
  handles.dbc = nullptr;
}

// SQLCancel from another thread ends a statement on a lent session, as
// on any other: the cancel reaches the session that the pool's record
// made and the borrower's record now holds.
TEST_F(PoolEntryTest, CancelReachesTheLentSession) {
  nvtest::DriverHandles handles(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(handles, keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=1")), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, handles.dbc, &stmt), SQL_SUCCESS);
  const int session = static_cast<int>(handles.d()->handle.thread_id);
  SQLCHAR sleep[] = "SELECT SLEEP(30)";
  SQLRETURN slept = SQL_ERROR;
  std::thread runner([&] { slept = SQLExecDirect(stmt, sleep, SQL_NTS); });
  EXPECT_TRUE(eventually([&] {
    for (const nvtest::LoggedStatement &logged : alice_server().statements(session))
      if (logged.text == reinterpret_cast<char *>(sleep)) return true;
    return false;
  }));
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_STMT, stmt).message;
  runner.join();
  EXPECT_EQ(slept, SQL_SUCCESS);  // the SLEEP's 1, once killed
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(NorvikDisconnectPool(handles.d()), SQL_SUCCESS);
}

// The ids of the sessions the server holds open.
std::set<int> open_sessions(SQLHDBC dbc) {
  std::set<int> ids;
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return ids;
  SQLCHAR sql[] = "SHOW PROCESSLIST";
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, sql, SQL_NTS))) {
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLINTEGER id = 0;
      SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr);
      ids.insert(id);
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ids;
}

// A give-back runs the session's reset before it takes the node's lock.
// While one connection of a deleted pool was being reset, the return of
// the other, the last one counted as lent, freed the pool; the first then
// went on in its freed node.
TEST_F(PoolEntryTest, APoolDeletedMidReturnLivesUntilTheLastReturnEnds) {
  // The second matching statement of the pool's first session (the
  // server's connection 2, after the test connect) is its reset at the
  // give-back: it waits there until it is killed.
  nvtest::TestServer server(scripted(
      "pool_hold.json",
      R"([{"fault": "stall", "seconds": 600, "match": "pool_hold", "connection": 2, "count": 2}])"));
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string text = root_keys(server, "127.0.0.1",
                                     "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=2;"
                                     "INITSTMT={SELECT 'pool_hold'}");
  nvtest::DriverHandles one(SQL_OV_ODBC3, false), two(SQL_OV_ODBC3, false),
      watcher(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(one, text), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_DBC, one.dbc).message;
  ASSERT_EQ(connect(two, text), SQL_SUCCESS);
  const int held = static_cast<int>(one.d()->handle.thread_id);
  const int kept = static_cast<int>(two.d()->handle.thread_id);
  ASSERT_EQ(connect(watcher, root_keys(server, "127.0.0.1", "")), SQL_SUCCESS);

  std::thread returning([&] {
    EXPECT_EQ(NorvikDisconnectPool(one.d()), SQL_SUCCESS);
    norvik_thread_end();  // this thread made no ODBC call of its own
  });
  ASSERT_TRUE(eventually([&] {
    int seen = 0;
    for (const nvtest::LoggedStatement &logged : server.statements(held))
      seen += logged.text.find("pool_hold") != std::string::npos;
    return seen == 2;
  }));
  ASSERT_EQ(NorvikSetPoolAttr(two.d(), NVPOOL_ATTR_DELETE, 1), SQL_SUCCESS);
  ASSERT_EQ(NorvikDisconnectPool(two.d()), SQL_SUCCESS);
  EXPECT_FALSE(registered("corvix1"));
  // The pool still keeps the session given back, while the other return
  // goes on.
  EXPECT_EQ(open_sessions(watcher.dbc).count(kept), 1u);

  EXPECT_EQ(answer(watcher.dbc, "KILL QUERY " + std::to_string(held)), "");
  returning.join();
  // The last return freed the pool with its sessions.
  EXPECT_TRUE(eventually([&] {
    const std::set<int> open = open_sessions(watcher.dbc);
    return open.count(kept) == 0 && open.count(held) == 0;
  }));
  EXPECT_EQ(NorvikDisconnectPool(watcher.d()), SQL_SUCCESS);
}

// A session the server ended while it lay idle was lent as it was: the
// connect reported success and the borrower's first statement found the
// server gone.  It is closed instead, and the borrower gets a new one.
TEST_F(PoolEntryTest, ASessionLostWhileIdleIsNotLent) {
  const std::string text = keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=2;POOL_MAX_IDLE=1");
  nvtest::DriverHandles killer(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(killer, keys("127.0.0.1", "POOL_MAX_ACTIVE_SIZE=0")), SQL_SUCCESS);
  int lost = 0;
  {
    nvtest::DriverHandles first(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(first, text), SQL_SUCCESS);
    lost = static_cast<int>(first.d()->handle.thread_id);
    ASSERT_EQ(NorvikDisconnectPool(first.d()), SQL_SUCCESS);
  }
  EXPECT_EQ(answer(killer.dbc, "KILL " + std::to_string(lost)), "");
  ASSERT_TRUE(eventually([&] { return open_sessions(killer.dbc).count(lost) == 0; }));
  nvtest::DriverHandles next(SQL_OV_ODBC3, false);
  ASSERT_EQ(connect(next, text), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_DBC, next.dbc).message;
  EXPECT_NE(static_cast<int>(next.d()->handle.thread_id), lost);
  EXPECT_EQ(answer(next.dbc, "SELECT 7"), "7");
  EXPECT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
  EXPECT_EQ(NorvikDisconnectPool(killer.d()), SQL_SUCCESS);
}

// A borrower that gives its session back in the middle of a result, read
// as a stream or stored, leaves it clean for the next one.
TEST_F(PooledSessionTest, AGiveBackMidResultKeepsTheSessionClean) {
  for (const char *extra : {";NO_CACHE=1;FORWARD_CURSOR=1", ""}) {
    uint64_t session = 0;
    {
      nvtest::DriverHandles first(SQL_OV_ODBC3, false);
      ASSERT_EQ(connect(first, pool_text_ + extra), SQL_SUCCESS);
      session = first.d()->handle.thread_id;
      SQLHSTMT stmt = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, first.dbc, &stmt), SQL_SUCCESS);
      SQLCHAR sql[] = "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3";
      ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
      ASSERT_EQ(NorvikDisconnectPool(first.d()), SQL_SUCCESS);
    }
    nvtest::DriverHandles next(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(next, pool_text_), SQL_SUCCESS);
    EXPECT_EQ(next.d()->handle.thread_id, session) << extra;
    expect_fresh_session(next, extra);
    ASSERT_EQ(NorvikDisconnectPool(next.d()), SQL_SUCCESS);
  }
}

// Two nodes, each a server of its own on one port, and one of them stops:
// its idle sessions are not lent and its node is passed over, so every
// borrow is served by the other.
TEST_F(PoolEntryTest, BorrowsMoveToTheNodeThatStillRuns) {
  nvtest::TestServerOptions first_options;
  first_options.unix_socket = false;
  nvtest::TestServer first(first_options);
  ASSERT_TRUE(first.ok()) << first.error();
  nvtest::TestServerOptions second_options = first_options;
  second_options.tcp_host = "127.0.0.2";
  second_options.tcp_port = first.port();
  nvtest::TestServer second(second_options);
  ASSERT_TRUE(second.ok()) << second.error();
  const std::string text =
      root_keys(first, "127.0.0.1;127.0.0.2", "POOL_MAX_ACTIVE_SIZE=4;POOL_MAX_IDLE=4");
  {
    // A session on each node, given back idle.
    nvtest::DriverHandles a(SQL_OV_ODBC3, false), b(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(a, text), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_DBC, a.dbc).message;
    ASSERT_EQ(connect(b, text), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_DBC, b.dbc).message;
    ASSERT_EQ(NorvikDisconnectPool(a.d()), SQL_SUCCESS);
    ASSERT_EQ(NorvikDisconnectPool(b.d()), SQL_SUCCESS);
  }
  second.stop();
  for (int round = 0; round < 4; ++round) {
    nvtest::DriverHandles h(SQL_OV_ODBC3, false);
    ASSERT_EQ(connect(h, text), SQL_SUCCESS) << nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).message;
    EXPECT_EQ(answer(h.dbc, "SELECT 5"), "5") << round;
    SQLINTEGER status = -1;
    EXPECT_EQ(NorvikGetPooltAttr(h.d(), NVPOOL_ATTR_NODE_STATUS, 0, &status), SQL_SUCCESS);
    EXPECT_EQ(status, 0) << round;
    EXPECT_EQ(NorvikDisconnectPool(h.d()), SQL_SUCCESS);
  }
}

// More borrowers than the pool holds, over two nodes, with the manager
// sweeping, retesting and refilling alongside: each gets a working session
// that nobody else holds at the same time.
TEST_F(PoolEntryTest, ManyBorrowersShareASmallPool) {
  const std::string text = keys("127.0.0.1;127.1",
                                "POOL_MAX_ACTIVE_SIZE=3;POOL_MAX_IDLE=2;POOL_MIN_IDLE=1;"
                                "POOL_CHECKOUT_TIMEOUT=100000;POOL_MANAGER=1;POOL_KEEP_IDLE=1;"
                                "POOL_CLEAR_OVERDUE=1;POOL_IDLE_LIFE=1;POOL_KEEP_IDLE_PERIOD=1;"
                                "POOL_CLEAN_OVERDUE_PERIOD=1;POOL_TEST_INVALID_CONN_PERIOD=1");
  std::mutex lock;
  std::set<uint64_t> lent;
  std::atomic<int> failures{0}, doubles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 15; ++round) {
        nvtest::DriverHandles h(SQL_OV_ODBC3, false);
        if (connect(h, text) != SQL_SUCCESS) {
          ++failures;
          ADD_FAILURE() << nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).message;
          continue;
        }
        const uint64_t id = h.d()->handle.thread_id;
        {
          std::lock_guard<std::mutex> g(lock);
          if (!lent.insert(id).second) ++doubles;
        }
        if (answer(h.dbc, "SELECT 3") != "3") ++failures;
        {
          std::lock_guard<std::mutex> g(lock);
          lent.erase(id);
        }
        EXPECT_EQ(NorvikDisconnectPool(h.d()), SQL_SUCCESS);
      }
      nvodbc_thread_end();
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(doubles, 0);
}
}  // namespace
