// The registry's first lookups with their 1st, 2nd, ... allocation failing.
// A first lookup is one of a fresh process, so each run is a child
// process of this program that does nothing but the lookup (it does its
// work before the tests start and exits): building the registry and
// readying the collation must fail cleanly, and a second lookup must then
// find the collation unless the failure dropped it from the registry.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charsets/nv_ctype.h"
#include "tests/common/alloc_fault.h"

extern char **environ;

namespace {

constexpr const char kChildVariable[] = "NV_TEST_REGISTRY_FAILING_ALLOCATION";

/* How a child run ended (its exit status). */
enum ChildResult {
  RAN_THROUGH = 0,    // no allocation failed: the lookup is complete
  FAILED_CLEANLY = 1, // the chosen allocation failed and all was well
  WRONG_RESULT = 2,   // the lookup without a failure found nothing
  NOT_READY = 3,      // a descriptor handed out while not ready
  LOST = 4,           // the second lookup failed although the slot is there
};

/* "NAME name N" or "NAME csname N": looks NAME up as a collation or as a
   character set (its primary collation) with allocation N failing. */
int child_run(const char *request) {
  char name[64] = "", kind[16] = "";
  unsigned long nth = 0;
  if (std::sscanf(request, "%63[^ ] %15[^ ] %lu", name, kind, &nth) != 3) return 99;
  const bool by_csname = std::strcmp(kind, "csname") == 0;
  auto lookup = [&] {
    return by_csname ? get_charset_by_csname(name, CS_PRIMARY, 0) : get_charset_by_name(name, 0);
  };
  nvtest::fail_allocation(nth);
  const charset_info *cs = lookup();
  const bool hit = nvtest::allocation_failed();
  nvtest::fail_allocation(0);
  if (cs != nullptr && !(nv_cs_state(cs) & CS_READY)) return NOT_READY;
  if (!hit) return cs != nullptr ? RAN_THROUGH : WRONG_RESULT;
  const charset_info *again = lookup();
  /* Only a collation whose lexer maps could not be made is gone. */
  if (again == nullptr &&
      (by_csname ? get_charset_number(name, CS_PRIMARY) : get_collation_number(name)) != 0)
    return LOST;
  return FAILED_CLEANLY;
}

/* The child's work runs while the program starts, before any lookup of
   the tests could build the registry. */
[[maybe_unused]] const bool child_done = [] {
  if (const char *request = std::getenv(kChildVariable)) std::exit(child_run(request));
  return false;
}();

int run_child(const std::string &request) {
  const std::string variable = std::string(kChildVariable) + "=" + request;
  std::vector<char *> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.push_back(const_cast<char *>(variable.c_str()));
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char *argv[] = {self, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RegistryOutOfMemory, FirstLookupsFailCleanly) {
  const char *lookups[] = {
      "utf8 csname",               // the driver's start-up lookup
      "cp1251_general_ci name",    // tables built at first use
      "gbk_chinese_ci name",
  };
  for (const char *lookup : lookups) {
    SCOPED_TRACE(lookup);
    int result = FAILED_CLEANLY;
    unsigned n = 1;
    for (; n <= 500 && result == FAILED_CLEANLY; n++) {
      result = run_child(std::string(lookup) + " " + std::to_string(n));
      EXPECT_TRUE(result == FAILED_CLEANLY || result == RAN_THROUGH)
          << "allocation " << n << " failing: child ended with " << result;
    }
    EXPECT_EQ(result, RAN_THROUGH);
    EXPECT_GT(n, 2u) << "the first lookup made no allocation";
  }
}

}  // namespace
