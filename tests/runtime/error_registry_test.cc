// The error registry: the runtime's texts formatted with their arguments, a
// code without a text, registering and unregistering ranges, long messages
// cut and terminated, messages passed unformatted, and the default message
// hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/nvsys.h"
#include "tests/runtime/message_capture.h"

namespace {

// Each test owns a MessageCapture whose messages() list holds the code, text and flags of every
// message raised while it lives, so the tests compare what reached the hook rather than stderr.
class ErrorRegistry : public testing::Test {
 protected:
  // Dropping every client range after each test keeps ranges registered by one test from colliding
  // with the next test's registrations; the runtime's own table survives this call, as
  // UnregisterAllLeavesOnlyRuntimeTable checks.
  void TearDown() override { nv_error_unregister_all(); }
  MessageCapture capture;
};

/* Other libraries print these texts directly, so they are golden. */
TEST_F(ErrorRegistry, RuntimeTextsAreFormattedWithTheirArguments) {
  // The second argument is the flags word, handed to the hook unchanged; the arguments after it
  // fill the text's conversions in order.
  nv_error(EE_CANTCREATEFILE, 36, "a.txt", 13);
  nv_error(EE_OUTOFMEMORY, 100, 77u);
  nv_error(EE_GETWD, 36, 2);
  nv_error(EE_OPEN_WARNING, 4, 3, 4);
  nv_error(EE_DISK_FULL, 68, "db", 28, 60);
  nv_error(EE_UNKNOWN_CHARSET, 4, "koi9", "Index.xml");
  nv_error(EE_CHANGE_PERMISSIONS, 36, "f", 0x1edL, 1);
  const struct {
    unsigned int code;
    const char *text;
    uint32_t flags;
  } expected[] = {
      {1, "Can't create/write to file 'a.txt' (Errcode: 13)", 36},
      {5, "Out of memory (Needed 77 bytes)", 100},
      {16, "Can't get working dirctory (Errcode: 2)", 36},
      {19, "Warning: 3 files and 4 streams is left open\n", 4},
      {20,
       "Disk is full writing 'db' (Errcode: 28). Waiting for someone to free space... "
       "(Expect up to 60 secs delay for server to continue after freeing disk space)",
       68},
      {22,
       "Character set 'koi9' is not a compiled character set and is not specified in the "
       "'Index.xml' file",
       4},
      {31, "Can't change mode for file 'f' to 0x1ed (Error: 1)", 36},
  };
  // Asserting the count first keeps the loop below from indexing past the captured messages when a
  // call produced nothing.
  ASSERT_EQ(capture.messages().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(capture.messages()[i].code, expected[i].code);
    EXPECT_EQ(capture.messages()[i].text, expected[i].text);
    EXPECT_EQ(capture.messages()[i].flags, expected[i].flags);
  }
}

TEST_F(ErrorRegistry, CodeWithoutTextIsUnknownError) {
  // None of these codes has a text: one is an empty slot inside the runtime's range 1..31, 0 and
  // 32 sit just outside that range, and -1 and 1999 lie far from it. The extra "ignored" argument
  // is never used, because the fallback text has only the code in it.
  const int codes[] = {EE_EOFERR - 1 /* empty entry */, 0, 32, -1, 1999};
  for (int code : codes) nv_error(code, 0, "ignored");
  ASSERT_EQ(capture.messages().size(), std::size(codes));
  for (size_t i = 0; i < std::size(codes); ++i)
    EXPECT_EQ(capture.messages()[i].text, "Unknown error " + std::to_string(codes[i]));
}

// Each array's size is its range's length: 2000..2058 holds 59 codes, 40..50 holds 11, and
// 2058..2070 holds 13. Entries with no initialiser are null, and a null entry reads as no text, as
// the lookups below show.
const char *client_texts[59] = {"client 2000"};
const char *low_texts[11] = {"low 40", nullptr, "low 42"};
const char *tail_texts[13] = {"tail 2058", "tail 2059"};

// nv_error_register returns 0 when it accepts a range and 1 when it refuses an overlap. For
// example, 2050..2070 shares 2050..2058 with the client range and is refused, while 2058..2070,
// which shares only 2058, is accepted.
TEST_F(ErrorRegistry, RegisterKeepsRangesSortedAndRefusesOverlap) {
  const struct {
    const char **formats;
    int first, last, result;
  } steps[] = {
      {client_texts, 2000, 2058, 0},
      {tail_texts, 2050, 2070, 1},  /* overlaps 2000..2058 */
      {low_texts, 40, 50, 0},       /* between the runtime's and the client's */
      {low_texts, 30, 40, 1},       /* reaches into 40..50 */
      {tail_texts, 2058, 2070, 0},  /* starts on the last code of the one before */
  };
  for (const auto &step : steps)
    EXPECT_EQ(nv_error_register(step.formats, step.first, step.last), step.result)
        << step.first << ".." << step.last;

  std::string ranges;
  // The registry is a singly linked list kept in order of first code, and the runtime's table
  // (globerrs) sits at its head.
  for (const errmsgs_range *range = nv_errmsgs_list; range; range = range->next)
    ranges += std::to_string(range->first) + ".." + std::to_string(range->last) + " ";
  EXPECT_EQ(ranges, "1..31 40..50 2000..2058 2058..2070 ");
  EXPECT_EQ(nv_errmsgs_list->formats, globerrs);

  const struct {
    int code;
    const char *text;
  } lookups[] = {{40, "low 40"}, {41, "Unknown error 41"}, {42, "low 42"},
                 {2000, "client 2000"}, {2058, "Unknown error 2058"}, /* earlier range wins */
                 {2059, "tail 2059"}, {2071, "Unknown error 2071"}};
  for (const auto &lookup : lookups) nv_error(lookup.code, 0);
  ASSERT_EQ(capture.messages().size(), std::size(lookups));
  for (size_t i = 0; i < std::size(lookups); ++i)
    EXPECT_EQ(capture.messages()[i].text, lookups[i].text) << lookups[i].code;
}

TEST_F(ErrorRegistry, UnregisterNeedsTheExactRange) {
  // Unregistering needs both ends of the range. On a match the call returns the formats array that
  // was registered, and otherwise it returns nullptr, so a second identical call also gets
  // nullptr.
  ASSERT_EQ(nv_error_register(low_texts, 40, 50), 0);
  EXPECT_EQ(nv_error_unregister(40, 49), nullptr);
  EXPECT_EQ(nv_error_unregister(40, 50), low_texts);
  EXPECT_EQ(nv_error_unregister(40, 50), nullptr);
  /* the runtime's own table is permanent */
  EXPECT_EQ(nv_error_unregister(EE_ERROR_FIRST, EE_ERROR_LAST), nullptr);
  // The refused attempt on the runtime's range left its texts in place, so they still resolve.
  nv_error(EE_GETWD, 0, 2);
  EXPECT_EQ(capture.messages().back().text, "Can't get working dirctory (Errcode: 2)");
}

TEST_F(ErrorRegistry, UnregisterAllLeavesOnlyRuntimeTable) {
  ASSERT_EQ(nv_error_register(client_texts, 2000, 2058), 0);
  // The range -10..0 goes in front of the runtime's range 1..31. Because the head is globerrs
  // again afterwards, unregister_all removed ranges on both sides of the runtime table.
  ASSERT_EQ(nv_error_register(low_texts, -10, 0), 0); /* in front of the runtime's */
  nv_error_unregister_all();
  ASSERT_EQ(nv_errmsgs_list->formats, globerrs);
  EXPECT_EQ(nv_errmsgs_list->next, nullptr);
  // The same range registers again without a refusal, which shows the earlier registration is
  // really gone.
  EXPECT_EQ(nv_error_register(client_texts, 2000, 2058), 0);
}

TEST_F(ErrorRegistry, LongMessageIsCutAndTerminated) {
  const std::string long_text(600, 'z');
  const char *formats[] = {"%s"};
  // A range may be a single code; its one format passes its argument through unchanged.
  ASSERT_EQ(nv_error_register(formats, 3000, 3000), 0);
  nv_error(3000, 0, long_text.c_str());
  // Code 3001 has no registered text. nv_printf_error takes its format directly, so it needs no
  // entry, and its flags come after the format.
  nv_printf_error(3001, "%s!", 4, long_text.c_str());
  ASSERT_EQ(capture.messages().size(), 2u);
  for (const CapturedMessage &message : capture.messages()) {
    // Whichever path formats them, both 600-character texts come out as the first 511 characters,
    // with a terminator after them.
    EXPECT_EQ(message.text.size(), 511u);
    EXPECT_EQ(message.text, long_text.substr(0, 511));
  }
  EXPECT_EQ(capture.messages()[1].code, 3001u);
  EXPECT_EQ(capture.messages()[1].flags, 4u);
}

TEST_F(ErrorRegistry, MessagePassesTextUnformatted) {
  // The "%" and "%s" arrive verbatim, because nv_message does no formatting; its flags argument is
  // the third one.
  nv_message(7, "100% done %s", 36);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].code, 7u);
  EXPECT_EQ(capture.messages()[0].text, "100% done %s");
  EXPECT_EQ(capture.messages()[0].flags, 36u);
}

// Only the NV_MSG_BELL bit in the flags decides whether a leading BEL (\007) is written. A
// non-null nv_progname puts "name: " before the text, and each case's output ends in a newline.
TEST(DefaultMessageHook, WritesBellOnlyForBellFlagAndProgramPrefix) {
  const struct {
    uint32_t flags;
    const char *progname;
    const char *output;
  } cases[] = {
      {36, nullptr, "\007disk trouble\n"},
      {0, nullptr, "disk trouble\n"},
      {100, nullptr, "\007disk trouble\n"},
      {68 & ~NV_MSG_BELL, nullptr, "disk trouble\n"},
      {4, "tool", "\007tool: disk trouble\n"},
  };
  for (const auto &c : cases) {
    nv_progname = c.progname;
    testing::internal::CaptureStderr();
    nv_message_no_curses(20, "disk trouble", c.flags);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.output) << c.flags;
  }
  // Resetting the global keeps later output in this binary free of the prefix.
  nv_progname = nullptr;
}

TEST(DefaultMessageHook, IsInstalledForBothHooks) {
  // Both the error hook and the fatal hook default to the same writer, so messages reach stderr
  // even when nothing has been installed.
  EXPECT_EQ(error_handler_hook, &nv_message_no_curses);
  EXPECT_EQ(fatal_error_handler_hook, &nv_message_no_curses);
}

}  // namespace
