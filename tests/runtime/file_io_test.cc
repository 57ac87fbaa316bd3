// Descriptors, streams, the open-file registry, directory listings and
// links, on real files in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/nvsys.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"


namespace {

// Keeps only the codes, in the order they were raised, so a test can compare which reports
// happened without matching their texts.
std::vector<unsigned> codes(const MessageCapture &capture) {
  std::vector<unsigned> out;
  for (const CapturedMessage &m : capture.messages()) out.push_back(m.code);
  return out;
}

// Reads the whole file in binary mode, so the contents compare byte for byte.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(OpenFileRegistry, NamesOpenDescriptorsAndCountsThem) {
  TempDir dir;
  std::string path = dir.write("f", "data");
  // A descriptor the registry never saw (64 here) reads as "UNKNOWN", while -1 reads as
  // "UNOPENED".
  EXPECT_STREQ(nv_filename(-1), "UNOPENED");
  EXPECT_STREQ(nv_filename(64), "UNKNOWN");

  // Both counters are checked against their values on entry, because other tests in the same
  // binary may already have moved them. nv_file_opened falls again on close, and the total does
  // not.
  const uint32_t open_before = nv_file_opened, total_before = nv_file_total_opened;
  int fd = nv_open(path.c_str(), O_RDONLY, NV_FLAG_REPORT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(nv_filename(fd), path);
  EXPECT_EQ(nv_file_opened, open_before + 1);
  EXPECT_EQ(nv_file_total_opened, total_before + 1);

  EXPECT_EQ(nv_close(fd, NV_FLAG_REPORT), 0);
  // A closed descriptor gets the same name as -1, not the "UNKNOWN" name of one that was never
  // registered.
  EXPECT_STREQ(nv_filename(fd), "UNOPENED");
  EXPECT_EQ(nv_file_opened, open_before);
}

TEST(OpenFileRegistry, MissingFileIsReportedOnlyWhenAsked) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  TempDir dir;
  std::string missing = dir.file("absent");
  // Only REPORT_NOT_FOUND or REPORT produce a message for a missing file; ALL_OR_REPORT alone does
  // not. nv_errno is ENOENT in every case, whether or not it was reported.
  struct Case {
    nv_flags flags;
    bool reported;
  } cases[] = {{0, false}, {NV_FLAG_REPORT_NOT_FOUND, true}, {NV_FLAG_REPORT, true},
               {NV_FLAG_ALL_OR_REPORT, false}};
  for (const Case &c : cases) {
    // A new capture for each case, so each case's reports are counted on their own.
    MessageCapture reports;
    EXPECT_EQ(nv_open(missing.c_str(), O_RDONLY, c.flags), -1);
    EXPECT_EQ(nv_errno(), ENOENT);
    if (c.reported) {
      ASSERT_EQ(reports.messages().size(), 1u) << c.flags;
      EXPECT_EQ(reports.messages()[0].code, unsigned{EE_FILENOTFOUND});
      EXPECT_EQ(reports.messages()[0].text, "File '" + missing + "' not found (Errcode: 2)");
      EXPECT_EQ(reports.messages()[0].flags, 36u);
    } else {
      EXPECT_TRUE(reports.messages().empty()) << c.flags;
    }
  }
}

TEST(OpenFileRegistry, SecondCloseFailsAndIsReported) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  TempDir dir;
  int fd = nv_open(dir.write("f", "x").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(nv_close(fd, 0), 0);
  MessageCapture reports;
  // A second close of the same descriptor fails with EBADF and, with REPORT set, raises
  // EE_BADCLOSE.
  EXPECT_EQ(nv_close(fd, NV_FLAG_REPORT), -1);
  EXPECT_EQ(nv_errno(), EBADF);
  EXPECT_EQ(codes(reports), std::vector<unsigned>{EE_BADCLOSE});
  // Restoring the count keeps the relative counts in OpenFileRegistry correct when this test runs
  // first.
  nv_file_opened++;  // the failed close counted down a descriptor nobody had
}

// A 4-byte file read with every combination of the short-read flags.
TEST(NvRead, ShortReadMatrix) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  TempDir dir;
  std::string path = dir.write("four", "abcd");
  // NV_FILE_ERROR is what nv_read returns on failure.
  constexpr size_t FAIL = NV_FILE_ERROR;
  struct Case {
    size_t count;
    nv_flags flags;
    size_t result;
    std::vector<unsigned> reports;
  } cases[] = {
      {10, 0, 4, {}},
      {10, NV_FLAG_REPORT, 4, {}},
      {10, NV_FLAG_ALL_OR_REPORT, FAIL, {EE_EOFERR}},
      {10, NV_FLAG_ALL_OR_ERROR, FAIL, {}},
      {10, NV_FLAG_ALL_OR_ERROR | NV_FLAG_REPORT, FAIL, {EE_EOFERR}},
      {10, NV_FLAG_READ_FULL, 4, {}},
      {10, NV_FLAG_READ_FULL | NV_FLAG_ALL_OR_REPORT, FAIL, {EE_EOFERR}},
      {4, 0, 4, {}},
      {4, NV_FLAG_ALL_OR_ERROR, 0, {}},
      {4, NV_FLAG_ALL_OR_REPORT, 0, {}},
      {4, NV_FLAG_READ_FULL, 4, {}},
      {2, 0, 2, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " flags " << c.flags);
    int fd = nv_open(path.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    MessageCapture reports;
    EXPECT_EQ(nv_read(fd, buffer, c.count, c.flags), c.result);
    EXPECT_EQ(codes(reports), c.reports);
    // Only the bytes the file can supply are compared: the smaller of the count and 4.
    EXPECT_EQ(std::string(buffer, c.count < 4 ? c.count : 4), std::string("abcd", c.count < 4 ? c.count : 4));
    if (c.result == FAIL) {
      EXPECT_EQ(nv_errno(), 176);
    }
    // Each case opens its own descriptor, so every read starts at offset 0.
    nv_close(fd, 0);
  }
}

TEST(NvRead, FailedReadIsErrorTwoWithTheSystemError) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  TempDir dir;
  // A write-only descriptor makes the read itself fail. The error is then the system's EBADF,
  // reported as EE_READ rather than EE_EOFERR.
  int fd = nv_open(dir.write("f", "x").c_str(), O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  char buffer[4];
  MessageCapture reports;
  EXPECT_EQ(nv_read(fd, buffer, sizeof buffer, NV_FLAG_REPORT), NV_FILE_ERROR);
  EXPECT_EQ(nv_errno(), EBADF);
  EXPECT_EQ(codes(reports), std::vector<unsigned>{EE_READ});
  nv_close(fd, 0);
}

// A full read over a pipe gets its data in pieces; the pieces are not
// reported as an unexpected end of file.
TEST(NvRead, FullReadJoinsPiecesWithoutReportingThem) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pause between the two writes lets the reader see "abc" on its own, so nv_read has to go
  // back for the rest.
  std::thread writer([w = fds[1]] {
    ASSERT_EQ(write(w, "abc", 3), 3);
    nv_sleep(20000);
    ASSERT_EQ(write(w, "def", 3), 3);
    close(w);
  });
  // Seven bytes, so the six that are read are followed by a NUL for EXPECT_STREQ.
  char buffer[7] = {};
  MessageCapture reports;
  // READ_FULL keeps reading until all 6 bytes arrive. With ALL_OR_REPORT a complete read returns
  // 0, and the short first piece is not taken as end of file.
  EXPECT_EQ(nv_read(fds[0], buffer, 6, NV_FLAG_READ_FULL | NV_FLAG_ALL_OR_REPORT), 0u);
  // The join comes before the checks, so any ASSERT failing inside the writer has been recorded.
  writer.join();
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_TRUE(reports.messages().empty());
  close(fds[0]);
}

TEST(Streams, OpenModeFollowsTheOpenFlags) {
  TempDir dir;
  struct Case {
    int open_flags;
    const char *after;
  } cases[] = {
      {O_WRONLY, "X"},          {O_WRONLY | O_APPEND, "abcX"}, {O_RDWR, "Xbc"},
      {O_RDWR | O_TRUNC, "X"},  {O_RDWR | O_APPEND, "abcX"},
  };
  for (const Case &c : cases) {
    // The file is rewritten as "abc" for each case, so no case sees an earlier case's write.
    std::string path = dir.write("f", "abc");
    FILE *stream = nv_fopen(path.c_str(), c.open_flags, NV_FLAG_REPORT);
    ASSERT_NE(stream, nullptr) << c.open_flags;
    EXPECT_EQ(nv_filename(nv_fileno(stream)), path);
    // Under ALL_OR_ERROR a write that puts out every byte returns 0.
    EXPECT_EQ(nv_fwrite(stream, "X", 1, NV_FLAG_ALL_OR_ERROR), 0u);
    EXPECT_EQ(nv_fclose(stream, NV_FLAG_REPORT), 0);
    EXPECT_EQ(slurp(path), c.after) << c.open_flags;
  }
}

TEST(Streams, FailedOpenNamesTheRightError) {
  TempDir dir;
  std::string nowhere = dir.file("no/such");
  MessageCapture reports;
  EXPECT_EQ(nv_fopen(nowhere.c_str(), O_RDONLY, NV_FLAG_REPORT), nullptr);
  EXPECT_EQ(nv_fopen(nowhere.c_str(), O_WRONLY | O_CREAT, NV_FLAG_REPORT), nullptr);
  EXPECT_EQ(nv_fopen(nowhere.c_str(), O_RDONLY, 0), nullptr);
  // The parent directory is missing. A read open reports EE_FILENOTFOUND, a creating open reports
  // EE_CANTCREATEFILE, and the third open, without REPORT, adds nothing.
  EXPECT_EQ(codes(reports), (std::vector<unsigned>{EE_FILENOTFOUND, EE_CANTCREATEFILE}));
}

TEST(Streams, ShortReadFollowsTheFlags) {
  TempDir dir;
  std::string path = dir.write("f", "hello");
  struct Case {
    size_t count;
    nv_flags flags;
    size_t result;
    std::vector<unsigned> reports;
  } cases[] = {
      {10, 0, 5, {}},
      {10, NV_FLAG_ALL_OR_REPORT, NV_FILE_ERROR, {EE_EOFERR}},
      {5, NV_FLAG_ALL_OR_ERROR, 0, {}},
      {5, 0, 5, {}},
  };
  for (const Case &c : cases) {
    FILE *stream = nv_fopen(path.c_str(), O_RDONLY, 0);
    ASSERT_NE(stream, nullptr);
    char buffer[16];
    MessageCapture reports;
    EXPECT_EQ(nv_fread(stream, buffer, c.count, c.flags), c.result) << c.count << " " << c.flags;
    EXPECT_EQ(codes(reports), c.reports);
    nv_fclose(stream, 0);
  }
}

TEST(Streams, StreamOverRegisteredDescriptorTakesItsSlot) {
  TempDir dir;
  std::string path = dir.write("f", "abc");
  int fd = nv_open(path.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  const uint32_t files = nv_file_opened, streams = nv_stream_opened;
  // The descriptor already has a registry slot from nv_open. The stream takes that slot: it keeps
  // the first name, ignores "other name", changes the slot's type, and moves one count from files
  // to streams.
  FILE *stream = nv_fdopen(fd, "other name", O_RDONLY, NV_FLAG_REPORT);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(nv_filename(fd), path);
  EXPECT_EQ(nv_file_info[fd].type, NV_STREAM_BY_FDOPEN);
  EXPECT_EQ(nv_file_opened, files - 1);
  EXPECT_EQ(nv_stream_opened, streams + 1);
  // nv_fseek returns the new position.
  EXPECT_EQ(nv_fseek(stream, 1, SEEK_SET), 1);
  EXPECT_EQ(nv_ftell(stream), 1);
  EXPECT_EQ(nv_fclose(stream, 0), 0);
  // Closing the stream also releases the descriptor's slot.
  EXPECT_STREQ(nv_filename(fd), "UNOPENED");
  EXPECT_EQ(nv_stream_opened, streams);
}

TEST(NvSync, PipeErrorIsIgnoredOnlyWhenAsked) {
  TempDir dir;
  int fd = nv_open(dir.write("f", "x").c_str(), O_RDWR, 0);
  EXPECT_EQ(nv_sync(fd, NV_FLAG_REPORT), 0);
  nv_close(fd, 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  MessageCapture reports;
  // Syncing a pipe fails. With NV_FLAG_ZEROFILL that failure is ignored and 0 is returned with no
  // report; without it the call returns -1 and raises EE_SYNC.
  EXPECT_EQ(nv_sync(fds[0], NV_FLAG_ZEROFILL | NV_FLAG_REPORT), 0);
  EXPECT_EQ(nv_sync(fds[0], NV_FLAG_REPORT), -1);
  EXPECT_EQ(codes(reports), std::vector<unsigned>{EE_SYNC});
  close(fds[0]);
  close(fds[1]);
}

std::vector<std::string> names(const dir_listing *listing) {
  std::vector<std::string> out;
  // Names in the listing's own order.
  for (uint32_t i = 0; i < listing->count; i++) out.push_back(listing->entries[i].name);
  return out;
}

TEST(NvDir, ListsSortedUnlessAskedNotTo) {
  TempDir dir;
  for (const char *name : {"b", "a", "c"}) dir.write(name, "");
  dir_listing *sorted = nv_dir(dir.path().c_str(), NV_FLAG_REPORT);
  ASSERT_NE(sorted, nullptr);
  // Sorted by name, with "." and ".." first. Entries carry no stat data unless
  // NV_FLAG_STAT_ENTRIES is given.
  EXPECT_EQ(names(sorted), (std::vector<std::string>{".", "..", "a", "b", "c"}));
  EXPECT_EQ(sorted->entries[2].status, nullptr);
  nv_dirend(sorted);

  // With these flags the order is the directory's own, so the test sorts before comparing. The
  // trailing slash on the path is accepted.
  dir_listing *raw = nv_dir((dir.path() + "/").c_str(), NV_FLAG_READ_FULL);
  ASSERT_NE(raw, nullptr);
  std::vector<std::string> got = names(raw);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{".", "..", "a", "b", "c"}));
  nv_dirend(raw);
  // A null listing is accepted and does nothing.
  nv_dirend(nullptr);
}

TEST(NvDir, StatEntriesKeepsOwnerReadableOnly) {
  TempDir dir;
  dir.write("readable", "x");
  // With mode 0 the owner cannot read the file, so a listing with stat data leaves it out.
  chmod(dir.write("hidden", "x").c_str(), 0);
  dir_listing *listing = nv_dir(dir.path().c_str(), NV_FLAG_STAT_ENTRIES);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(names(listing), (std::vector<std::string>{".", "..", "readable"}));
  ASSERT_NE(listing->entries[2].status, nullptr);
  // "x" is one byte, so the status holds the real size.
  EXPECT_EQ(listing->entries[2].status->st_size, 1);
  nv_dirend(listing);
}

TEST(NvDir, MissingDirectoryIsErrorTwelve) {
  ASSERT_EQ(nv_init(), 0);  // the error number lives in the thread record
  TempDir dir;
  MessageCapture reports;
  EXPECT_EQ(nv_dir(dir.file("none").c_str(), NV_FLAG_REPORT), nullptr);
  EXPECT_EQ(nv_errno(), ENOENT);
  EXPECT_EQ(codes(reports), std::vector<unsigned>{EE_DIR});
  // A 600-byte name is refused with ENAMETOOLONG.
  std::string too_long(600, 'd');
  EXPECT_EQ(nv_dir(too_long.c_str(), 0), nullptr);
  EXPECT_EQ(nv_errno(), ENAMETOOLONG);
}

TEST(Links, ReadlinkSymlinkAndRealpath) {
  TempDir dir;
  std::string file = dir.write("file", "x");
  std::string link = dir.file("link");
  char buffer[NV_PATH_SIZE];

  // nv_readlink returns 1 for a path that is not a link and copies that path unchanged; for a link
  // it returns 0 with the target; on failure it returns -1.
  EXPECT_EQ(nv_readlink(buffer, file.c_str(), NV_FLAG_REPORT), 1);
  EXPECT_EQ(buffer, file);
  EXPECT_FALSE(nv_is_symlink(file.c_str()));

  ASSERT_EQ(nv_symlink(file.c_str(), link.c_str(), NV_FLAG_REPORT), 0);
  EXPECT_TRUE(nv_is_symlink(link.c_str()));
  EXPECT_EQ(nv_readlink(buffer, link.c_str(), NV_FLAG_REPORT), 0);
  EXPECT_EQ(buffer, file);

  MessageCapture reports;
  // The link already exists, so creating it again fails.
  EXPECT_EQ(nv_symlink(file.c_str(), link.c_str(), NV_FLAG_REPORT), -1);
  EXPECT_EQ(nv_readlink(buffer, dir.file("none").c_str(), NV_FLAG_REPORT), -1);
  EXPECT_EQ(codes(reports), (std::vector<unsigned>{EE_CANT_SYMLINK, EE_CANT_READLINK}));
  // These two reports carry flags 0, unlike the open reports, which carry 36.
  for (const CapturedMessage &m : reports.messages()) EXPECT_EQ(m.flags, 0u) << m.text;

  char real_file[NV_PATH_SIZE];
  // The link is compared with the file's real path, not its written path, because the temporary
  // directory's own path may pass through symlinks.
  ASSERT_EQ(nv_realpath(real_file, file.c_str(), 0), 0);
  ASSERT_EQ(nv_realpath(buffer, link.c_str(), 0), 0);
  EXPECT_STREQ(buffer, real_file);

  std::string missing = dir.file("none/x");
  EXPECT_EQ(nv_realpath(buffer, missing.c_str(), 0), -1);
  // Even when the call fails, the buffer gets the path it was given.
  EXPECT_EQ(buffer, missing);  // already absolute, kept as it is
}

TEST(WorkingDirectory, ChangeCachesHardPathsOnly) {
  TempDir dir;
  char saved[NV_PATH_SIZE];
  // nv_getwd ends the path with '/' and stores it in curr_dir as well.
  ASSERT_EQ(nv_getwd(saved, sizeof saved, NV_FLAG_REPORT), 0);
  EXPECT_EQ(saved[strlen(saved) - 1], '/');
  EXPECT_STREQ(curr_dir, saved);

  ASSERT_EQ(nv_setwd(dir.path().c_str(), NV_FLAG_REPORT), 0);
  EXPECT_EQ(curr_dir, dir.path() + "/");
  char now[NV_PATH_SIZE];
  // A size of 8 leaves room for 7 characters and the terminator, and the call still returns 0.
  ASSERT_EQ(nv_getwd(now, 8, 0), 0);
  EXPECT_EQ(std::string(now), (dir.path() + "/").substr(0, 7));

  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  // A relative path clears the cached curr_dir rather than caching "sub", so the next nv_getwd
  // asks the system.
  ASSERT_EQ(nv_setwd("sub", 0), 0);
  EXPECT_STREQ(curr_dir, "");
  ASSERT_EQ(nv_getwd(now, sizeof now, 0), 0);
  char real_sub[NV_PATH_SIZE];
  // Compared through nv_realpath, since the directory the system reports is the resolved path.
  ASSERT_EQ(nv_realpath(real_sub, dir.file("sub").c_str(), 0), 0);
  EXPECT_EQ(std::string(now), std::string(real_sub) + "/");

  MessageCapture reports;
  EXPECT_NE(nv_setwd(dir.file("none").c_str(), NV_FLAG_REPORT), 0);
  EXPECT_EQ(codes(reports), std::vector<unsigned>{EE_SETWD});
  // Restores the starting directory so other tests' relative paths still resolve.
  ASSERT_EQ(nv_setwd(saved, 0), 0);
}

}  // namespace
