// Cluster nodes for the balancer's tests: test servers on several loopback
// addresses sharing one port (a data source names one PORT for all its
// servers), addresses on that port where nothing listens, the data source
// record of such a cluster, and reading a node list's queues.
#ifndef NV_TESTS_CLUSTER_CLUSTER_NODES_H
#define NV_TESTS_CLUSTER_CLUSTER_NODES_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cluster/balance.h"
#include "driver/driver.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace nvtest {

// Nodes 127.0.0.1 and 127.0.0.2 are live servers (root without a
// password); 127.0.0.4 accepts only "alice" (so root gets 1045); nothing
// listens on 127.0.0.3 and 127.0.0.5 unless a test starts a server there.
inline constexpr const char *kNodeA = "127.0.0.1";
inline constexpr const char *kNodeB = "127.0.0.2";
inline constexpr const char *kClosedNode = "127.0.0.3";
inline constexpr const char *kPasswordNode = "127.0.0.4";
inline constexpr const char *kOtherClosedNode = "127.0.0.5";

// Starts a test server on a loopback address and the cluster's port.
inline std::unique_ptr<TestServer> start_node(const std::string &address, int port,
                                              const std::string &users_line = {}) {
  TestServerOptions options;
  options.unix_socket = false;
  options.tcp_host = address;
  options.tcp_port = port;
  if (!users_line.empty())
    options.users_file = TestServer::write_file(odbc_test_config().root,
                                                "users_" + address, users_line + "\n");
  auto server = std::make_unique<TestServer>(options);
  if (!server->ok()) throw std::runtime_error("test server on " + address + ": " + server->error());
  return server;
}

// The live nodes of the program, started when first asked for: node A on
// a free port, which every other node then shares.
inline TestServer &cluster_node(const std::string &address) {
  static std::map<std::string, std::unique_ptr<TestServer>> nodes;
  std::unique_ptr<TestServer> &node = nodes[address];
  if (!node) {
    const int port = address == kNodeA ? 0 : cluster_node(kNodeA).port();
    node = start_node(address, port,
                      address == kPasswordNode ? TestServer::user_line("alice", "pw") : "");
  }
  return *node;
}

inline int cluster_port() { return cluster_node(kNodeA).port(); }

// The connection keys of a cluster data source over the given servers
// (";"-separated, so in braces), plus the extra keys.
inline std::string cluster_keys(const std::string &servers, const std::string &extra) {
  return "SERVER={" + servers + "};PORT=" + std::to_string(cluster_port()) +
         ";UID=root;DATABASE=test;" + extra;
}

inline DataSourcePtr cluster_data_source(const std::string &keys) {
  DataSourcePtr ds(ds_new());
  std::u16string wide(keys.begin(), keys.end());
  EXPECT_EQ(ds_from_kvpair(ds.get(), reinterpret_cast<const SQLWCHAR *>(wide.c_str()), ';'), 0);
  return ds;
}

// The addresses of one queue of a list, in queue order.
inline std::vector<std::string> queue_of(CorvixNodeList *list, int which) {
  int64_t count = 0;
  char **copies = generate_string_from_queue(list, which, &count);
  std::vector<std::string> out(copies, copies + count);
  free_string(copies, count);
  return out;
}

inline CorvixNodeList *find_list(const std::string &name) {
  std::lock_guard<std::mutex> guard(g_corvix_head_lock);
  return nv_get_corvix(g_corvix_head, name.c_str());
}

// Waits up to `limit` for the condition, looking every 20 milliseconds.
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace nvtest

#endif
