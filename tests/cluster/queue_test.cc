// The node queues and the node lists without a network: splitting a server
// list into nodes, the queue operations, the round-robin pick, moving
// nodes between the good and the bad queue (short of emptying the good
// one, which probes), and the chain of lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/cluster_nodes.h"

namespace {

using nvtest::queue_of;

std::vector<std::string> addresses(const NodeQueue *queue) {
  std::vector<std::string> out;
  for (const NodeQueueItem *item = queue->head; item; item = item->next) out.push_back(item->address);
  return out;
}

// A list made only of its two queues, for the operations that need no
// handles.
struct LocalList {
  CorvixNodeList list{};
  explicit LocalList(const char *servers, const char *name = "local") {
    EXPECT_EQ(mq_init(&list.good), 0);
    EXPECT_EQ(mq_init(&list.bad), 0);
    generate_queue_from_string(list.good, servers);
    std::snprintf(list.name, sizeof list.name, "%s", name);
  }
  ~LocalList() {
    mq_free(&list.good);
    mq_free(&list.bad);
  }
};

TEST(ServerList, SplitsAtEverySemicolonKeepingEmptyPiecesButNoTrailingOne) {
  const std::string long_name(300, 'h');
  struct Case {
    std::string text;
    std::vector<std::string> nodes;
  } cases[] = {
      {"a;b;c", {"a", "b", "c"}},
      {"a;;b", {"a", "", "b"}},
      {"a;b;", {"a", "b"}},
      {";a", {"", "a"}},
      {";", {""}},
      {"", {}},
      {"one", {"one"}},
      // Kept whole: a host name cut short would be another host.
      {long_name + ";b", {long_name, "b"}},
  };
  for (const Case &c : cases) {
    NodeQueue *queue = nullptr;
    ASSERT_EQ(mq_init(&queue), 0);
    generate_queue_from_string(queue, c.text.c_str());
    EXPECT_EQ(addresses(queue), c.nodes) << c.text;
    EXPECT_EQ(queue->count, static_cast<int64_t>(c.nodes.size())) << c.text;
    mq_free(&queue);
    EXPECT_EQ(queue, nullptr);
  }
  generate_queue_from_string(nullptr, "a");  // ignored
}

TEST(NodeQueue, PopPushAndDeleteKeepTheLinksAndTheCount) {
  NodeQueue *queue = nullptr;
  ASSERT_EQ(mq_init(&queue), 0);
  EXPECT_EQ(mq_pop(queue), nullptr);
  generate_queue_from_string(queue, "a;b;a;c");

  // The first match from the head goes; the queue closes over the gap.
  NodeQueueItem *a = mq_delete(queue, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(addresses(queue), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(mq_delete(queue, "x"), nullptr);
  mq_push(queue, a);
  mq_push(queue, nullptr);
  EXPECT_EQ(addresses(queue), (std::vector<std::string>{"b", "a", "c", "a"}));

  // Deleting the tail and then the head leaves both ends right.
  mq_free_TM(mq_delete(queue, "c"));
  NodeQueueItem *b = mq_pop(queue);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->address, "b");
  mq_free_TM(b);
  EXPECT_EQ(queue->count, 2);
  EXPECT_STREQ(queue->head->address, "a");
  EXPECT_EQ(queue->head->prev, nullptr);
  EXPECT_EQ(queue->tail->next, nullptr);
  EXPECT_EQ(queue->head->next, queue->tail);
  EXPECT_EQ(queue->tail->prev, queue->head);
  mq_free_TM(mq_pop(queue));
  mq_free_TM(mq_pop(queue));
  EXPECT_EQ(queue->head, nullptr);
  EXPECT_EQ(queue->tail, nullptr);
  EXPECT_EQ(queue->count, 0);
  mq_free_TM(nullptr);
  mq_free(&queue);
  mq_free(&queue);  // a null queue is ignored
}

TEST(NodeList, PicksRoundRobinAndAlwaysTheOnlyNode) {
  LocalList three("a;b;c");
  std::vector<std::string> picks;
  for (int i = 0; i < 4; ++i) picks.push_back(nv_get_nice_ip(&three.list));
  EXPECT_EQ(picks, (std::vector<std::string>{"a", "b", "c", "a"}));

  LocalList one("only");
  EXPECT_STREQ(nv_get_nice_ip(&one.list), "only");
  EXPECT_STREQ(nv_get_nice_ip(&one.list), "only");

  LocalList none("");
  EXPECT_EQ(nv_get_nice_ip(&none.list), nullptr);
}

TEST(NodeList, AFailedNodeWaitsInTheBadQueueAndComesBackFirst) {
  LocalList cluster("a;b;c");
  EXPECT_EQ(nv_move_ip(&cluster.list, "b", NV_MOVE_TO_BAD), 0);
  EXPECT_EQ(queue_of(&cluster.list, NV_QUEUE_GOOD), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(queue_of(&cluster.list, NV_QUEUE_BAD), (std::vector<std::string>{"b"}));
  EXPECT_STREQ(nv_get_nice_ip(&cluster.list), "a");

  // Back at the front: the very next pick, ahead of the nodes that stayed.
  EXPECT_EQ(nv_move_ip(&cluster.list, "b", NV_MOVE_TO_GOOD), 0);
  EXPECT_EQ(queue_of(&cluster.list, NV_QUEUE_BAD), std::vector<std::string>{});
  EXPECT_STREQ(nv_get_nice_ip(&cluster.list), "b");
  EXPECT_STREQ(nv_get_nice_ip(&cluster.list), "c");
  EXPECT_STREQ(nv_get_nice_ip(&cluster.list), "a");
}

TEST(NodeList, MovingANodeThatIsNotInTheSourceQueueChangesNothing) {
  LocalList cluster("a;b");
  EXPECT_EQ(nv_move_ip(&cluster.list, "x", NV_MOVE_TO_BAD), 1);
  EXPECT_EQ(nv_move_ip(&cluster.list, "a", NV_MOVE_TO_GOOD), 1);  // a is good
  EXPECT_EQ(queue_of(&cluster.list, NV_QUEUE_GOOD), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue_of(&cluster.list, NV_QUEUE_BAD), std::vector<std::string>{});
  EXPECT_EQ(cluster.list.good->count, 2);
  EXPECT_EQ(cluster.list.bad->count, 0);
}

TEST(NodeList, PickedAddressesStayValidWhileTheNodeMoves) {
  LocalList cluster("a;b");
  const char *picked = nv_get_nice_ip(&cluster.list);
  ASSERT_EQ(nv_move_ip(&cluster.list, picked, NV_MOVE_TO_BAD), 0);
  ASSERT_EQ(nv_move_ip(&cluster.list, picked, NV_MOVE_TO_GOOD), 0);
  EXPECT_STREQ(picked, "a");
}

TEST(NodeListChain, FindsByExactNameAndRefusesASecondListOfOneName) {
  LocalList first("a", "east"), second("b", "west"), again("c", "east");
  CorvixNodeList *head = nullptr;
  EXPECT_EQ(nv_add_corvix_to_list(&head, &first.list), 0);
  EXPECT_EQ(nv_add_corvix_to_list(&head, &second.list), 0);
  EXPECT_EQ(nv_add_corvix_to_list(&head, &again.list), 1);
  EXPECT_EQ(nv_add_corvix_to_list(&head, nullptr), 0);
  EXPECT_EQ(head, &first.list);
  EXPECT_EQ(first.list.next, &second.list);
  EXPECT_EQ(second.list.next, nullptr);
  EXPECT_EQ(nv_get_corvix(head, "west"), &second.list);
  EXPECT_EQ(nv_get_corvix(head, "EAST"), nullptr);
  EXPECT_EQ(nv_get_corvix(head, "eas"), nullptr);
  EXPECT_EQ(nv_corvix_exist(head, "east"), 1);
  EXPECT_EQ(nv_corvix_exist(head, "north"), 0);
}

TEST(NodeList, SnapshotOfAnEmptyQueueIsNull) {
  LocalList cluster("a");
  int64_t count = -1;
  EXPECT_EQ(generate_string_from_queue(&cluster.list, NV_QUEUE_BAD, &count), nullptr);
  EXPECT_EQ(count, 0);
  free_string(nullptr, 0);
}

}  // namespace
