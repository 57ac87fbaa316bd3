// The debug log: each entry is its header (thread and time) followed by
// its text, appended whole even when threads write at once; a file that
// cannot be opened drops the entry.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/log.h"
#include "tests/common/odbc_config.h"  // read_file

namespace {

// A directory of this test process's own under the build tree, removed
// with its files when the test ends.
std::string log_dir() {
  return std::string(NV_TEST_BINARY_DIR) + "/tests/debug_log." + std::to_string(getpid());
}

// A fresh file path in that directory.
std::string log_path(const std::string &name) {
  mkdir(log_dir().c_str(), 0700);
  const std::string path = log_dir() + "/" + name;
  unlink(path.c_str());
  return path;
}

std::string header_prefix() {
  return "threadId:" + std::to_string(static_cast<unsigned long>(pthread_self())) + ", ";
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override { debug_init(); }
  void TearDown() override {
    debug_free();
    std::error_code ignored;
    std::filesystem::remove_all(log_dir(), ignored);
  }
};

TEST_F(DebugLog, EntriesAreTheHeaderThenTheTextWithNothingAdded) {
  const std::string path = log_path("entries.log");
  dlog(path.c_str(), "first");
  dlog(path.c_str(), nullptr);
  dlogs(path.c_str(), "n=%d s=%s|", 42, "x");
  const std::string text = nvtest::read_file(path);

  // Each header ends in the line feed of the time text.
  const std::string prefix = header_prefix();
  std::vector<std::string> parts;
  for (size_t at = 0; at < text.size();) {
    ASSERT_EQ(text.compare(at, prefix.size(), prefix), 0) << text;
    const size_t feed = text.find('\n', at);
    ASSERT_NE(feed, std::string::npos);
    size_t next = text.find(prefix, feed + 1);
    if (next == std::string::npos) next = text.size();
    parts.push_back(text.substr(feed + 1, next - feed - 1));
    // The time as ctime writes it: "Www Mmm dd hh:mm:ss yyyy".
    EXPECT_EQ(feed - at - prefix.size(), 24u) << text.substr(at, feed - at);
    at = next;
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"first", "", "n=42 s=x|"}));
}

TEST_F(DebugLog, EntriesOfThreadsWritingAtOnceStayWhole) {
  const std::string path = log_path("threads.log");
  constexpr int kThreads = 4, kEntries = 50;
  const std::string body(300, 'b');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&path, &body, t] {
      for (int i = 0; i < kEntries; ++i)
        dlogs(path.c_str(), "<%d:%s>", t, body.c_str());
    });
  for (std::thread &thread : threads) thread.join();

  const std::string text = nvtest::read_file(path);
  size_t entries = 0;
  for (size_t at = 0; at < text.size(); ++entries) {
    ASSERT_EQ(text.compare(at, 9, "threadId:"), 0) << "entry " << entries;
    const size_t feed = text.find('\n', at);
    ASSERT_NE(feed, std::string::npos);
    ASSERT_EQ(text[feed + 1], '<');
    const size_t close = text.find('>', feed);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(text.substr(close - body.size(), body.size()), body);
    at = close + 1;
  }
  EXPECT_EQ(entries, static_cast<size_t>(kThreads * kEntries));
}

TEST_F(DebugLog, APathThatCannotBeOpenedWritesNothing) {
  const std::string dir = log_path("missing");
  dlog((dir + "/no/such/dir/file.log").c_str(), "lost");
  dlogs((dir + "/no/such/dir/file.log").c_str(), "%s", "lost");
  dlog(nullptr, "lost");
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0);
  // The lock was released: a later entry is written.
  const std::string path = log_path("after.log");
  dlog(path.c_str(), "kept");
  EXPECT_NE(nvtest::read_file(path).find("kept"), std::string::npos);
}

}  // namespace
