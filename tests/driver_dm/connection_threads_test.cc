// Two threads on one connection through unixODBC with its threading off
// (the test driver is registered with Threading=0), as a multi-threaded
// application meets the driver: the bodies of
// tests/common/connection_threads.h, a statement's maximum rows beside
// another's and a stream beside another statement's requests.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "tests/common/connection_threads.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
namespace threads = nvtest::threads;

class ConnectionThreads : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvthreads_plain", {}},
                  {"nvthreads_blocks", {"FETCH_SIZE=4"}},
                  {"nvthreads_stream", {"NO_CACHE=1"}}});
  }
  // Connects to the data source and makes the table.
  void open_with_table(const char *dsn, const std::string &table) {
    open(dsn);
    for (const std::string &sql : threads::table_statements(table)) run(sql);
  }
};

TEST_P(ConnectionThreads, AStatementsMaxRowsNeverLimitsAnothers) {
  const struct {
    const char *dsn;
    threads::Road road;
  } cases[] = {{"nvthreads_plain", threads::Road::direct},
               {"nvthreads_blocks", threads::Road::direct},
               {"nvthreads_plain", threads::Road::described_first}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.dsn) + (c.road == threads::Road::direct ? " direct" : " described"));
    open_with_table(c.dsn, "dm_limit_threads");
    for (const std::string &f :
         threads::counts_beside_a_limited_statement(dbc(), "dm_limit_threads", c.road, 500))
      ADD_FAILURE() << f;
  }
}

TEST_P(ConnectionThreads, AStreamEndsWholeBesideAnotherStatementsRequests) {
  using threads::Request;
  for (const Request request : {Request::execute, Request::execute_with_parameter,
                                Request::call_with_output, Request::positioned_update,
                                Request::more_results_of_a_call}) {
    SCOPED_TRACE(static_cast<int>(request));
    open_with_table("nvthreads_stream", "dm_stream_threads");
    for (const std::string &f :
         threads::stream_beside_requests(dbc(), "dm_stream_threads", request, 300))
      ADD_FAILURE() << f;
  }
}

// The bodies call the 8-bit functions whatever the connect's form: one
// form is enough.
INSTANTIATE_TEST_SUITE_P(Forms, ConnectionThreads, testing::Values(Form::ansi),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
