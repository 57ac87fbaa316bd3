// Node lists with their handles, against test servers on loopback
// addresses: what a list is made of, the probe of one node, and the probe
// of every bad node that runs when the last good node fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/cluster_nodes.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::cluster_keys;
using nvtest::kClosedNode;
using nvtest::kNodeA;
using nvtest::kOtherClosedNode;
using nvtest::kPasswordNode;
using nvtest::queue_of;
using Nodes = std::vector<std::string>;

// A list made the way the first balanced connect of a cluster makes it,
// outside the process-wide chain; freed while the caller's environment
// still lives.
struct MadeList {
  nvtest::DriverHandles caller{SQL_OV_ODBC3, false};
  CorvixNodeList *list = nullptr;
  MadeList(const std::string &servers, const std::string &name, uint32_t login_timeout = 0) {
    caller.d()->login_timeout = login_timeout;
    DataSourcePtr ds =
        nvtest::cluster_data_source(cluster_keys(servers, "CONNECTION_BALANCE=1;CORVIX_ID=" + name));
    list = nv_init_corvix(caller.d(), ds.get(), servers.c_str());
  }
  ~MadeList() {
    if (list) nv_free_corvix(list);
  }
};

TEST(MadeNodeList, HoldsItsNodesACopyOfTheDataSourceAndTheLoginTimeout) {
  MadeList made("127.0.0.1;;127.0.0.2;", "made", 7);
  CorvixNodeList *list = made.list;
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "made");
  EXPECT_EQ(queue_of(list, NV_QUEUE_GOOD), (Nodes{"127.0.0.1", "", "127.0.0.2"}));
  EXPECT_EQ(list->node_count, 3);
  EXPECT_EQ(list->template_dbc->login_timeout, 7u);
  EXPECT_EQ(list->env->odbc_version, SQL_OV_ODBC3);
  ASSERT_NE(list->ds, nullptr);
  EXPECT_EQ(list->ds->port, static_cast<uint32_t>(nvtest::cluster_port()));
  EXPECT_EQ(list->template_dbc->ds, nullptr);  // never connected
}

TEST(Probe, OnlyANodeThatAcceptsTheLoginIsAlive) {
  nvtest::cluster_node(kPasswordNode);
  MadeList made(kNodeA, "probe");
  ASSERT_NE(made.list, nullptr);
  struct Case {
    const char *node;
    int alive;
  } cases[] = {{kNodeA, 1}, {kClosedNode, 0}, {kPasswordNode, 0}};
  for (const Case &c : cases) EXPECT_EQ(check_ip(c.node, made.list), c.alive) << c.node;
  // The probes leave the list's queues alone.
  EXPECT_EQ(queue_of(made.list, NV_QUEUE_GOOD), Nodes{kNodeA});
}

TEST(EmptiedGoodQueue, ProbesEveryBadNodeBeforeTheMoveReturns) {
  nvtest::cluster_node(kNodeA);
  MadeList made(std::string(kNodeA) + ";" + kClosedNode, "emptied");
  CorvixNodeList *list = made.list;
  ASSERT_NE(list, nullptr);
  // A still-good node left: no probe, the live node A stays bad.
  ASSERT_EQ(nv_move_ip(list, kNodeA, NV_MOVE_TO_BAD), 0);
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), Nodes{kNodeA});
  // The last good node fails: A answers the probe and is the next pick.
  ASSERT_EQ(nv_move_ip(list, kClosedNode, NV_MOVE_TO_BAD), 0);
  EXPECT_EQ(queue_of(list, NV_QUEUE_GOOD), Nodes{kNodeA});
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), Nodes{kClosedNode});
  EXPECT_STREQ(nv_get_nice_ip(list), kNodeA);
  EXPECT_STREQ(nv_get_nice_ip(list), kNodeA);
}

TEST(EmptiedGoodQueue, StaysEmptyWhenNoBadNodeAnswers) {
  MadeList made(std::string(kClosedNode) + ";" + kOtherClosedNode, "all_dead");
  CorvixNodeList *list = made.list;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(nv_move_ip(list, kClosedNode, NV_MOVE_TO_BAD), 0);
  ASSERT_EQ(nv_move_ip(list, kOtherClosedNode, NV_MOVE_TO_BAD), 0);
  EXPECT_EQ(queue_of(list, NV_QUEUE_GOOD), Nodes{});
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), (Nodes{kClosedNode, kOtherClosedNode}));
  EXPECT_EQ(nv_get_nice_ip(list), nullptr);
  // A pass that finds nobody changes nothing either.
  EXPECT_EQ(check_bad_queue(list), 0);
  EXPECT_EQ(queue_of(list, NV_QUEUE_BAD), (Nodes{kClosedNode, kOtherClosedNode}));
}

}  // namespace
