// Connecting a data source that names several servers, through the
// driver's own connect function, against test servers on loopback
// addresses that share one port: the ordered road (IP_ROUTE) and the
// balanced one (CONNECTION_BALANCE) with their failure texts, the
// cluster's node list shared by data sources of one CORVIX_ID, and the
// health-check thread: its users, and a failed node it brings back.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cluster/cluster_nodes.h"
#include "tests/driver/driver_handles.h"
#include "tests/driver/test_connection.h"

namespace {

using nvtest::cluster_keys;
using nvtest::cluster_node;
using nvtest::kClosedNode;
using nvtest::kNodeA;
using nvtest::kNodeB;
using nvtest::kOtherClosedNode;
using nvtest::kPasswordNode;
using nvtest::queue_of;
using Nodes = std::vector<std::string>;

constexpr const char *kPrefix = "[Norvik][ODBC 8.3 Driver]";

// Every balanced data source of the program asks for the shortest period:
// the first one that names a period fixes it for the process.
constexpr const char *kBalanced = "CONNECTION_BALANCE=1;CHECK_INTERVAL=1;";

std::string join(const Nodes &nodes) {
  std::string out;
  for (const std::string &node : nodes) out += (out.empty() ? "" : ";") + node;
  return out;
}

// One connection of the driver, connected by a connection string.
struct Connection {
  nvtest::DriverHandles handles{SQL_OV_ODBC3, false};
  SQLRETURN rc = SQL_ERROR;

  explicit Connection(const std::string &keys) : rc(nvtest::driver_connect(handles.dbc, keys)) {}
  ~Connection() { disconnect(); }
  void disconnect() {
    if (SQL_SUCCEEDED(rc)) {
      EXPECT_EQ(SQLDisconnect(handles.dbc), SQL_SUCCESS);
    }
    rc = SQL_ERROR;
  }
  // The one server the connection's data source holds after the connect.
  std::string server() const {
    const DataSource *ds = handles.d()->ds;
    std::string out;
    for (const SQLWCHAR *c = ds && ds->server ? ds->server : nullptr; c && *c; ++c)
      out += static_cast<char>(*c);
    return out;
  }
  nvtest::Diag diag() const { return nvtest::diag_of(SQL_HANDLE_DBC, handles.dbc); }
};

// The connections a server has accepted so far.
size_t connections_of(const nvtest::TestServer &server) {
  size_t count = 0;
  for (const auto &statement : server.statements())
    if (statement.text.rfind("SET NAMES utf8", 0) == 0) ++count;
  return count;
}

std::string escaped(const std::string &text) {
  return std::regex_replace(text, std::regex("[.()\\[\\]]"), "\\$&");
}

// The failure text of one node whose port is closed (the client's message
// names the node); the ordered road ends it with ") ", the balanced one
// with ")".
std::string refused(const std::string &node, const std::string &end) {
  return escaped(node) + "\\(errno:2003,message:" + escaped(kPrefix) + ".*" + escaped(node) +
         ".*" + escaped(end);
}

class ClusterConnect : public testing::Test {
 protected:
  void SetUp() override {
    cluster_node(kNodeA);
    cluster_node(kNodeB);
    cluster_node(kPasswordNode);
  }
  void TearDown() override { EXPECT_EQ(check_thread_flag.load(), 0) << "a thread user was kept"; }
};

TEST_F(ClusterConnect, OrderedRoadTriesTheServersInTurnUntilOneAnswers) {
  struct Case {
    Nodes servers;
    std::string answered;
  } cases[] = {
      {{kClosedNode, kNodeA, kNodeB}, kNodeA},
      {{kNodeB, kNodeA}, kNodeB},
      {{kClosedNode, kOtherClosedNode, kNodeB}, kNodeB},
  };
  for (const Case &c : cases) {
    Connection connection(cluster_keys(join(c.servers), "IP_ROUTE=1"));
    EXPECT_EQ(connection.rc, SQL_SUCCESS) << join(c.servers) << ": " << connection.diag().message;
    EXPECT_EQ(connection.server(), c.answered) << join(c.servers);
    EXPECT_EQ(check_thread_flag.load(), 0);  // the ordered road has no thread user
  }
}

TEST_F(ClusterConnect, OrderedRoadStopsAtARefusedLogin) {
  const size_t before = connections_of(cluster_node(kNodeA));
  Connection connection(cluster_keys(join({kPasswordNode, kNodeA}), "IP_ROUTE=1"));
  EXPECT_EQ(connection.rc, SQL_ERROR);
  nvtest::Diag d = connection.diag();
  EXPECT_EQ(d.native, 1045);
  EXPECT_NE(d.message.find("Access denied"), std::string::npos) << d.message;
  EXPECT_EQ(connections_of(cluster_node(kNodeA)), before) << "a server after the refusal was tried";
}

TEST_F(ClusterConnect, OrderedRoadListsEveryFailedServer) {
  Connection connection(cluster_keys(join({kClosedNode, kOtherClosedNode}), "IP_ROUTE=1"));
  EXPECT_EQ(connection.rc, SQL_ERROR);
  nvtest::Diag d = connection.diag();
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 2003);
  EXPECT_TRUE(std::regex_match(d.message,
                               std::regex(escaped(kPrefix) + refused(kClosedNode, ") ") +
                                          refused(kOtherClosedNode, ") "))))
      << d.message;
}

TEST_F(ClusterConnect, WithoutServersBothRoadsFailWithAnEmptyFailureText) {
  const std::string port = "PORT=" + std::to_string(nvtest::cluster_port()) + ";";
  for (const std::string &keys :
       {port + "IP_ROUTE=1", port + "SERVER=;IP_ROUTE=1",
        port + "SERVER=;" + kBalanced + "CORVIX_ID=no_servers"}) {
    Connection connection(keys);
    EXPECT_EQ(connection.rc, SQL_ERROR) << keys;
    EXPECT_EQ(connection.diag().state, "HY000") << keys;
    EXPECT_EQ(connection.diag().message, kPrefix) << keys;
  }
}

TEST_F(ClusterConnect, BalancedRoadTakesTheNodesInTurn) {
  // IP_ROUTE as well: the balanced road wins.
  const std::string keys =
      cluster_keys(join({kNodeA, kNodeB}), std::string(kBalanced) + "IP_ROUTE=1;CORVIX_ID=turns");
  Nodes answered;
  for (int i = 0; i < 4; ++i) {
    Connection connection(keys);
    ASSERT_EQ(connection.rc, SQL_SUCCESS) << connection.diag().message;
    EXPECT_EQ(check_thread_flag.load(), 1);
    answered.push_back(connection.server());
  }
  EXPECT_EQ(answered, (Nodes{kNodeA, kNodeB, kNodeA, kNodeB}));
  CorvixNodeList *list = nvtest::find_list("turns");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->node_count, 2);

  // Another data source of the cluster uses the list as the first made it.
  Connection other(cluster_keys(kOtherClosedNode, std::string(kBalanced) + "CORVIX_ID=turns"));
  EXPECT_EQ(other.rc, SQL_SUCCESS) << other.diag().message;
  EXPECT_EQ(other.server(), kNodeA);
  EXPECT_EQ(queue_of(list, NV_QUEUE_GOOD), (Nodes{kNodeB, kNodeA}));
}

TEST_F(ClusterConnect, BalancedRoadNeedsACorvixId) {
  for (const char *id : {"", "CORVIX_ID=;"}) {
    Connection connection(cluster_keys(kNodeA, std::string(kBalanced) + id));
    EXPECT_EQ(connection.rc, SQL_ERROR);
    nvtest::Diag d = connection.diag();
    EXPECT_EQ(d.state, "HY000");
    EXPECT_EQ(d.message, std::string(kPrefix) + "Corvix ID is null");
    EXPECT_EQ(d.native, 1);
    EXPECT_EQ(check_thread_flag.load(), 0);
  }
  Connection too_long(
      cluster_keys(kNodeA, std::string(kBalanced) + "CORVIX_ID=" + std::string(1024, 'x')));
  EXPECT_EQ(too_long.rc, SQL_ERROR);
  EXPECT_EQ(too_long.diag().state, "HY000");
  EXPECT_EQ(nvtest::find_list(std::string(1023, 'x')), nullptr);
}

TEST_F(ClusterConnect, BalancedRoadStopsAtARefusedLoginWithoutMovingTheNode) {
  Connection connection(
      cluster_keys(join({kPasswordNode, kNodeA}), std::string(kBalanced) + "CORVIX_ID=refusing"));
  EXPECT_EQ(connection.rc, SQL_ERROR);
  EXPECT_EQ(connection.diag().native, 1045);
  CorvixNodeList *list = nvtest::find_list("refusing");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), Nodes{});
}

TEST_F(ClusterConnect, BalancedRoadListsEveryFailedNodeThenFailsAtOnceWhileAllAreBad) {
  const std::string keys = cluster_keys(join({kClosedNode, kOtherClosedNode}),
                                        std::string(kBalanced) + "CORVIX_ID=all_bad");
  {
    Connection connection(keys);
    EXPECT_EQ(connection.rc, SQL_ERROR);
    nvtest::Diag d = connection.diag();
    EXPECT_EQ(d.state, "HY000");
    EXPECT_EQ(d.native, 2003);
    EXPECT_TRUE(std::regex_match(d.message, std::regex(escaped(kPrefix) +
                                                       refused(kClosedNode, ")") +
                                                       refused(kOtherClosedNode, ")"))))
        << d.message;
  }
  CorvixNodeList *list = nvtest::find_list("all_bad");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), (Nodes{kClosedNode, kOtherClosedNode}));

  Connection again(keys);
  EXPECT_EQ(again.rc, SQL_ERROR);
  EXPECT_EQ(again.diag().state, "HY000");
  EXPECT_EQ(again.diag().message, kPrefix);
}

TEST_F(ClusterConnect, ConnectsOnSeveralThreadsShareOneList) {
  // The closed node fails one connect over and waits in the bad queue;
  // every connect succeeds on a live node.
  const std::string keys = cluster_keys(join({kNodeA, kClosedNode, kNodeB}),
                                        std::string(kBalanced) + "CORVIX_ID=threads");
  std::vector<std::thread> threads;
  std::atomic<int> connected{0};
  std::mutex failures_lock;
  std::string failures;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        Connection connection(keys);
        if (connection.rc == SQL_SUCCESS && connection.server() != kClosedNode) {
          ++connected;
        } else {
          std::lock_guard<std::mutex> guard(failures_lock);
          failures += connection.diag().message + "\n";
        }
      }
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(connected.load(), 12) << failures;
  CorvixNodeList *list = nvtest::find_list("threads");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->good->count + list->bad->count, 3);
}

TEST_F(ClusterConnect, ThePeriodIsTakenFromTheFirstBalancedConnectThatNamesOne) {
  const int32_t saved = CHECK_INTERVAL.exchange(60);
  struct Case {
    const char *interval;
    int32_t period;
  } cases[] = {{"0", 60}, {"30", 30}, {"45", 30}, {"60", 30}};
  for (const Case &c : cases) {
    // The connect itself fails: nothing listens on the node.
    Connection connection(cluster_keys(kClosedNode, std::string("CONNECTION_BALANCE=1;") +
                                                        "CORVIX_ID=period;CHECK_INTERVAL=" +
                                                        c.interval));
    EXPECT_EQ(connection.rc, SQL_ERROR);
    EXPECT_EQ(CHECK_INTERVAL.load(), c.period) << c.interval;
  }
  CHECK_INTERVAL.store(saved);
}

TEST_F(ClusterConnect, TheLastUserStopsTheHealthCheckThread) {
  const std::string keys = cluster_keys(kNodeA, std::string(kBalanced) + "CORVIX_ID=users");
  Connection first(keys), second(keys);
  ASSERT_EQ(first.rc, SQL_SUCCESS);
  ASSERT_EQ(second.rc, SQL_SUCCESS);
  EXPECT_EQ(check_thread_flag.load(), 2);
  first.disconnect();
  EXPECT_EQ(check_thread_flag.load(), 1);
  second.disconnect();
  EXPECT_EQ(check_thread_flag.load(), 0);
  // A new user starts a new thread.
  Connection third(keys);
  ASSERT_EQ(third.rc, SQL_SUCCESS);
  EXPECT_EQ(check_thread_flag.load(), 1);
}

TEST_F(ClusterConnect, HealthCheckBringsAFailedNodeBack) {
  const std::string keys =
      cluster_keys(join({kNodeA, kClosedNode}), std::string(kBalanced) + "CORVIX_ID=health");
  // A, then the closed node, which fails over to A and waits in the bad
  // queue; the open connections keep the thread running.
  Connection first(keys), second(keys);
  ASSERT_EQ(first.rc, SQL_SUCCESS);
  ASSERT_EQ(second.rc, SQL_SUCCESS) << second.diag().message;
  EXPECT_EQ(first.server(), kNodeA);
  EXPECT_EQ(second.server(), kNodeA);
  EXPECT_EQ(CHECK_INTERVAL.load(), 1);
  CorvixNodeList *list = nvtest::find_list("health");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), Nodes{kClosedNode});

  // The node comes up; the thread's next pass puts it first in line.
  auto revived = nvtest::start_node(kClosedNode, nvtest::cluster_port());
  ASSERT_TRUE(nvtest::eventually([list] { return queue_of(list, NV_QUEUE_BAD).empty(); }))
      << "the node was not brought back";
  EXPECT_EQ(queue_of(list, NV_QUEUE_GOOD).front(), kClosedNode);
  Connection third(keys);
  ASSERT_EQ(third.rc, SQL_SUCCESS) << third.diag().message;
  EXPECT_EQ(third.server(), kClosedNode);
  // The thread's probe and this connect (and the probes of any other
  // list that holds the node as bad).
  EXPECT_GE(connections_of(*revived), 2u) << revived->statement_log();
}

}  // namespace
