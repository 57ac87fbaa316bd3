// Library start-up, its end, the thread calls and the environment that
// start-up reads.  Start-up happens once per process, so each case runs in
// a fresh process.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "client/norvik.h"
#include "tests/client/handle_fields.h"
#include "tests/common/fresh_process.h"
#include "tests/runtime/temp_dir.h"

namespace {

// Each case runs in its own child process, because start-up happens only once per process.
class StartupFreshProcessDeathTest : public FreshProcessDeathTest {};

// Starts the library in a fresh process with the variable set to the value
// (null: unset) and expects `report` to print `expected`.
void expect_after_start(const char *variable, const char *value, void (*report)(),
                        const std::string &expected) {
  // The child's stderr is matched against `expected` as a regular expression, and the exit code is
  // 0 only when the child reaches std::exit after `report`.
  EXPECT_EXIT(
      {
        set_or_unset(variable, value);
        NorvikHandle h;
        norvik_init(&h);
        report();
        std::exit(0);
      },
      testing::ExitedWithCode(0), expected)
      << variable << "=" << (value ? value : "(unset)");
}

// Counts the registered message ranges that begin at CR_MIN_ERROR; a started library is expected
// to leave exactly one, an ended one none.
int client_error_ranges() {
  int ranges = 0;
  for (errmsgs_range *r = nv_errmsgs_list; r; r = r->next) ranges += r->first == CR_MIN_ERROR;
  return ranges;
}

// 5258, or the port of the services entry when this machine has one.
unsigned int default_port() {
  // The reentrant lookup gives the port in network byte order, hence ntohs; a missing entry leaves
  // `found` null.
  servent entry, *found = nullptr;
  char buf[1024];
  if (getservbyname_r("norvik", "tcp", &entry, buf, sizeof buf, &found) == 0 && found)
    return ntohs(static_cast<uint16_t>(found->s_port));
  return 5258;
}

TEST_F(StartupFreshProcessDeathTest, FirstStartFromManyThreadsRunsOnce) {
  // The variable is cleared so that the port printed can only be the default.
  EXPECT_EXIT(
      {
        unsetenv("NORVIK_TCP_PORT");
        constexpr int threads = 8;
        std::latch go(threads);
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; i++)
          workers.emplace_back([&, i] {
            // The latch holds all eight threads until each has arrived, so their first calls to
            // norvik_init race.
            go.arrive_and_wait();
            NorvikHandle h;
            // Odd threads pass their own handle and even ones pass null, which makes the library
            // allocate one; `free_me` then says it must be freed here.
            NorvikHandle *handle = norvik_init(i % 2 ? &h : nullptr);
            // A thread fails if start-up, its thread set-up or its thread record is missing.
            if (!handle || norvik_thread_init() || !_nv_thread_var()) failures++;
            if (handle) {
              norvik_close_free_options(handle);
              if (handle->free_me) nv_no_flags_free(handle);
            }
            // Each thread ends its own thread record, which is why the thread count is expected to
            // be back at 0.
            norvik_thread_end();
          });
        for (auto &w : workers) w.join();
        std::fprintf(stderr, "failures %d ranges %d port %u threads %u\n", failures.load(),
                     client_error_ranges(), norvik_port, THR_thread_count);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "failures 0 ranges 1 port " + std::to_string(default_port()) + " threads 0\n");
}

TEST_F(StartupFreshProcessDeathTest, EndThenStartAgain) {
  // Whether the runtime was running before the library started it decides
  // what the end takes down with it.
  for (bool runtime_first : {false, true}) {
    // The expected output requires the end to drop the client error ranges and the thread record,
    // and to stop the runtime only when the library started it; the second start brings all of
    // them back.
    EXPECT_EXIT(
        {
          if (runtime_first) nv_init();
          NorvikHandle h;
          const bool first = norvik_init(&h) == &h;
          std::fprintf(stderr, "start %d ranges %d\n", first, client_error_ranges());
          norvik_server_end();
          std::fprintf(stderr, "end ranges %d runtime %d record %d\n", client_error_ranges(),
                       nv_init_done, _nv_thread_var() != nullptr);
          const bool again = norvik_init(&h) == &h;
          std::fprintf(stderr, "again %d ranges %d runtime %d record %d\n", again,
                       client_error_ranges(), nv_init_done, _nv_thread_var() != nullptr);
          std::exit(0);
        },
        testing::ExitedWithCode(0),
        std::string("start 1 ranges 1\nend ranges 0 runtime ") + (runtime_first ? "1" : "0") +
            " record 0\nagain 1 ranges 1 runtime 1 record 1\n");
  }
}

// Thread keys are created until they run out or 4096 are held, so the first start fails; deleting
// one key must be enough for the second start, and `ranges 1` shows the failed try left nothing
// registered.
TEST_F(StartupFreshProcessDeathTest, FailedStartIsTriedAgain) {
  EXPECT_EXIT(
      {
        // Use up the thread keys so that the runtime cannot start.
        std::vector<pthread_key_t> keys;
        pthread_key_t key;
        while (keys.size() < 4096 && pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
        NorvikHandle h;
        const bool failed = norvik_init(&h) == nullptr;
        pthread_key_delete(keys.back());
        const bool started = norvik_init(&h) == &h;
        std::fprintf(stderr, "failed %d started %d ranges %d\n", failed, started,
                     client_error_ranges());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "failed 1 started 1 ranges 1\n");
}

TEST_F(StartupFreshProcessDeathTest, TcpPortFromTheEnvironment) {
  const std::string fallback = std::to_string(default_port());
  // Each entry pairs the variable's value, where null means unset, with the port the child must
  // print.
  const std::pair<const char *, std::string> cases[] = {
      {nullptr, fallback},
      {"6123", "6123"},
      {"65535", "65535"},
      // Values that name no port leave the default rather than wrap or cut.
      {"0", fallback},
      {"70000", fallback},
      {"12x", fallback},
      {"", fallback},
  };
  // Each case runs in a child of its own, so every value meets a first start.
  for (const auto &[value, port] : cases)
    expect_after_start(
        "NORVIK_TCP_PORT", value, [] { std::fprintf(stderr, "port %u\n", norvik_port); },
        "port " + port + "\n");
}

// An empty value is expected to give the default path, just as an unset variable does.
TEST_F(StartupFreshProcessDeathTest, UnixSocketFromTheEnvironment) {
  const std::pair<const char *, const char *> cases[] = {{nullptr, "/tmp/norvik.sock"},
                                                         {"/run/nv/x.sock", "/run/nv/x.sock"},
                                                         {"", "/tmp/norvik.sock"}};
  for (const auto &[value, path] : cases)
    expect_after_start(
        "NORVIK_UNIX_PORT", value, [] { std::fprintf(stderr, "socket %s\n", norvik_unix_port); },
        std::string("socket ") + path + "\n");
}

TEST_F(StartupFreshProcessDeathTest, PluginsNamedInTheEnvironmentAreLoaded) {
  setenv("LD_LIBRARY_PATH", NV_TEST_PLUGIN_DIR, 1);  // read when the child starts
  // The list holds a missing name, a relative path, an empty entry and another plugin; the
  // expected output asks that only nvtest_plugin be found, its init run once with argc 0, and no
  // error be left on the handle.
  EXPECT_EXIT(
      {
        // Names that cannot be loaded are passed over without a word.
        setenv("LIBNORVIK_PLUGINS", "nvtest_absent;nvtest_plugin;../nvtest_plugin;;nvtest_empty",
               1);
        InitHandle h;
        ClientPlugin *plugin = norvik_client_find_plugin(&h.handle, "nvtest_plugin",
                                                         NORVIK_CLIENT_AUTHENTICATION_PLUGIN);
        std::fprintf(stderr, "found %d calls %d argc %d errno %u\n", plugin != nullptr,
                     plugin ? norvik_plugin_options(plugin, "init-calls", nullptr) : -1,
                     plugin ? norvik_plugin_options(plugin, "init-argc", nullptr) : -1,
                     norvik_errno(&h.handle));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "found 1 calls 1 argc 0 errno 0\n");
}

TEST_F(StartupFreshProcessDeathTest, CleartextPluginSwitchFromTheEnvironment) {
  // "1", "Yes" and "y" turn the switch on; "0", "no", an empty value and an unset variable leave
  // it off.
  const std::pair<const char *, int> cases[] = {{nullptr, 0}, {"1", 1},  {"Yes", 1}, {"y", 1},
                                                {"0", 0},     {"no", 0}, {"", 0}};
  for (const auto &[value, enabled] : cases)
    expect_after_start(
        "LIBNORVIK_ENABLE_CLEARTEXT_PLUGIN", value,
        [] { std::fprintf(stderr, "cleartext %d\n", norvik_cleartext_plugin_enabled); },
        "cleartext " + std::to_string(enabled) + "\n");
}

// Reads what the connect reads when only a group is set, from a home
// directory of its own, and reports it.
void report_home_option_file() {
  // The values are copied out before the block ends, because the handle and the temporary home go
  // at its close.
  std::string user, db, host;
  {
    TempDir home;
    home.write(".nv.cnf",
               "[client]\nuser=home-user\n[odbc]\ndatabase=home-db\n[other]\nhost=other-host\n");
    setenv("HOME", home.path().c_str(), 1);
    // Both are cleared so that nothing from the parent's environment changes which home or which
    // groups are read.
    unsetenv("DEFAULT_HOME_ENV");
    unsetenv("DEFAULT_GROUP_SUFFIX_ENV");
    InitHandle h;
    // The expected output shows [client] and the named [odbc] group being read, while [other] is
    // not.
    norvik_read_default_options(&h.handle.options, "nv", "odbc", nullptr, 0);
    user = handle_field(h.handle, "user");
    db = handle_field(h.handle, "db");
    host = handle_field(h.handle, "host");
  }
  std::fprintf(stderr, "user %s db %s host %s\n", user.c_str(), db.c_str(), host.c_str());
}

TEST_F(StartupFreshProcessDeathTest, OptionFileInTheHomeDirectory) {
  // Skips when a system-wide file exists, since its values would be read alongside the home file.
  for (const char *system_file : {"/etc/nv.cnf", "/etc/norvik/nv.cnf"})
    if (access(system_file, F_OK) == 0) GTEST_SKIP() << system_file << " would be read too";
  // The parentheses are escaped because the expected text is matched as a regular expression.
  EXPECT_EXIT(
      {
        report_home_option_file();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "user home-user db home-db host \\(null\\)\n");
}

}  // namespace
