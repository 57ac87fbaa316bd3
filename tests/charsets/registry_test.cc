// The registry: lookups by id, collation name and character-set name, their
// errors, the lexer maps, the character-set directory, and first lookups
// made by many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/runtime/message_capture.h"

namespace {

// Ids 0, 2048 and 56 name no collation and give null. A built-in collation is handed out as its
// own compiled descriptor, so id 33 yields the address of nv_charset_utf8mb3_general_ci itself.
TEST(RegistryLookups, ById) {
  EXPECT_EQ(get_charset(0, 0), nullptr);
  EXPECT_EQ(get_charset(2048, 0), nullptr);
  EXPECT_EQ(get_charset(56, 0), nullptr);  // names no collation
  EXPECT_EQ(get_charset(33, 0), &nv_charset_utf8mb3_general_ci);
  const charset_info *latin1 = get_charset(8, 0);
  ASSERT_EQ(latin1, &nv_charset_latin1);
  EXPECT_TRUE(latin1->state & CS_READY);
  EXPECT_TRUE(latin1->state & CS_AVAILABLE);
  const charset_info *mb4 = get_charset(45, 0);
  ASSERT_NE(mb4, nullptr);
  EXPECT_STREQ(mb4->name, "utf8mb4_general_ci");
  EXPECT_TRUE(mb4->state & CS_READY);
  // A collation whose init builds its tables is handed out after it.
  const charset_info *czech = get_charset(202, 0);
  ASSERT_NE(czech, nullptr);
  EXPECT_TRUE(czech->state & CS_READY);
  // Non-null contractions show its tables were built before it came back ready.
  EXPECT_NE(czech->contractions, nullptr);
}

// Collation names match regardless of case. By character-set name, the state picks the set's
// primary or binary collation, and a set lacking the one asked for, like filename with CS_BINARY,
// is not found. The number lookups must give the same id as the descriptor lookups, with 0 for a
// miss.
TEST(RegistryLookups, ByNameAndByCharacterSetName) {
  struct Case {
    const char *name;
    uint32_t state;  // 0: look up by collation name
    unsigned id;     // 0: not found
  } cases[] = {
      {"LaTiN1_SwEdIsH_cI", 0, 8},   {"utf8_bin", 0, 83},       {"FILENAME", 0, 17},
      {"utf8mb4_bin", 0, 46},        {"no_such_collation", 0, 0},
      {"UTF8", CS_PRIMARY, 33},      {"UTF8", CS_BINARY, 83},   {"utf8mb4", CS_PRIMARY, 45},
      {"utf8mb4", CS_BINARY, 46},    {"latin1", CS_BINARY, 47}, {"latin1", CS_PRIMARY, 8},
      {"filename", CS_BINARY, 0},    {"klingon", CS_PRIMARY, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const charset_info *cs = c.state ? get_charset_by_csname(c.name, c.state, 0)
                                     : get_charset_by_name(c.name, 0);
    if (c.id) {
      ASSERT_NE(cs, nullptr);
      EXPECT_EQ(cs->number, c.id);
      EXPECT_TRUE(cs->state & CS_READY);
    } else {
      EXPECT_EQ(cs, nullptr);
    }
    EXPECT_EQ(c.state ? get_charset_number(c.name, c.state) : get_collation_number(c.name),
              c.id);
  }
  // ucs2_unicode_ci is found by number and by an upper-case name, both giving id 128.
  EXPECT_EQ(get_collation_number("ucs2_unicode_ci"), 128u);
  const charset_info *ucs2 = get_charset_by_name("UCS2_UNICODE_CI", 0);
  ASSERT_NE(ucs2, nullptr);
  EXPECT_EQ(ucs2->number, 128u);
}

TEST(RegistryLookups, NamesResolveAndSameness) {
  // get_charset_name gives "?" for each id with no collation, in range or not.
  EXPECT_STREQ(get_charset_name(83), "utf8_bin");
  EXPECT_STREQ(get_charset_name(0), "?");
  EXPECT_STREQ(get_charset_name(2048), "?");
  EXPECT_STREQ(get_charset_name(56), "?");

  const charset_info *cs = nullptr;
  // The resolve calls return false when the name is found and store its descriptor; on a miss they
  // return true and store the default they were given.
  EXPECT_FALSE(resolve_charset("utf8mb4", &nv_charset_latin1, &cs));
  EXPECT_EQ(cs->number, 45u);
  EXPECT_TRUE(resolve_charset("nope", &nv_charset_latin1, &cs));
  EXPECT_EQ(cs, &nv_charset_latin1);
  EXPECT_FALSE(resolve_collation("UTF8_BIN", &nv_charset_latin1, &cs));
  EXPECT_EQ(cs->number, 83u);
  EXPECT_TRUE(resolve_collation("nope", &nv_charset_bin, &cs));
  EXPECT_EQ(cs, &nv_charset_bin);

  // nv_charset_same compares character sets, not collations: 33 and 83 share one, 33 and 45 do
  // not.
  EXPECT_TRUE(nv_charset_same(get_charset(33, 0), get_charset(83, 0)));
  EXPECT_FALSE(nv_charset_same(get_charset(33, 0), get_charset(45, 0)));
  EXPECT_TRUE(nv_charset_same(&nv_charset_latin1, &nv_charset_latin1));
}

// A failed lookup stays silent without NV_FLAG_REPORT; with it, exactly one message is sent, whose
// text starts with the given wording, names the Index.xml file of the character-set directory in
// quotes and carries NV_MSG_BELL. A failed id lookup shows the id as "#300".
TEST(RegistryErrors, ReportedOnlyWhenAsked) {
  struct Case {
    int kind;  // 0 id, 1 collation name, 2 set name
    const char *what;
    unsigned code;
    const char *text_start;
  } cases[] = {
      {0, "300", EE_UNKNOWN_CHARSET, "Character set '#300' is not a compiled character set"},
      {1, "nope_ci", EE_UNKNOWN_COLLATION, "Collation 'nope_ci' is not a compiled collation"},
      {2, "nope", EE_UNKNOWN_CHARSET, "Character set 'nope' is not a compiled character set"},
  };
  char dir[NV_CHARSETS_DIR_SIZE];
  get_charsets_dir(dir);
  // The path the message must quote: the directory as get_charsets_dir gives it, ending in a
  // slash, then Index.xml.
  const std::string index = std::string(dir) + "Index.xml";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (nv_flags flags : {nv_flags{0}, NV_FLAG_REPORT}) {
      // Captures only the messages sent during this one lookup, a fresh capture for each flag
      // value.
      MessageCapture capture;
      const charset_info *cs =
          c.kind == 0   ? get_charset(static_cast<unsigned>(std::stoi(c.what)), flags)
          : c.kind == 1 ? get_charset_by_name(c.what, flags)
                        : get_charset_by_csname(c.what, CS_PRIMARY, flags);
      EXPECT_EQ(cs, nullptr);
      if (!flags) {
        EXPECT_TRUE(capture.messages().empty());
        continue;
      }
      ASSERT_EQ(capture.messages().size(), 1u);
      const CapturedMessage &m = capture.messages()[0];
      EXPECT_EQ(m.code, c.code);
      // rfind with a start of 0 can only match at position 0, so this is a prefix test.
      EXPECT_EQ(m.text.rfind(c.text_start, 0), 0u) << m.text;
      EXPECT_NE(m.text.find("'" + index + "'"), std::string::npos) << m.text;
      EXPECT_TRUE(m.flags & NV_MSG_BELL);
    }
  }
}

// get_charsets_dir copies charsets_dir into the buffer, adds a slash only when none ends it, and
// returns the position of the terminating NUL.
TEST(RegistryDirectory, ConfiguredDirectoryEndsWithOneSlash) {
  struct Case {
    const char *set;
    std::string want;
  } cases[] = {
      {"/opt/nv/charsets", "/opt/nv/charsets/"},
      {"/opt/nv/charsets/", "/opt/nv/charsets/"},
  };
  // charsets_dir is shared program state, so it is saved here and put back before the default is
  // checked.
  const char *saved = charsets_dir;
  for (const Case &c : cases) {
    charsets_dir = c.set;
    char buf[NV_CHARSETS_DIR_SIZE];
    char *end = get_charsets_dir(buf);
    EXPECT_EQ(std::string(buf), c.want);
    EXPECT_EQ(end, buf + c.want.size());
  }
  // Longer than the room: cut, still terminated and ending in "/".
  std::string longdir(2000, 'd');
  charsets_dir = longdir.c_str();
  char buf[NV_CHARSETS_DIR_SIZE];
  char *end = get_charsets_dir(buf);
  // A 2000-character directory is cut to fit the buffer with room left for the slash and the NUL.
  EXPECT_LT(static_cast<size_t>(end - buf), sizeof buf);
  EXPECT_EQ(end[-1], '/');
  EXPECT_EQ(*end, 0);
  // A lookup whose description-file paths would not fit still works.
  EXPECT_NE(get_charset_by_name("latin1_bin", 0), nullptr);
  charsets_dir = saved;

  char def[NV_CHARSETS_DIR_SIZE];
  get_charsets_dir(def);
  // With the saved setting back, the default directory contains a charsets component.
  EXPECT_NE(std::string(def).find("/charsets/"), std::string::npos);
}

// state_map gives each byte its lexer class and ident_map marks bytes that may be in an
// identifier; the numbers are the classes the latin1 maps must hold. Letters, digits, '$' and '_'
// are identifier bytes; 'x', 'b' and 'n' get classes of their own, and 0xE9, a latin1 letter, is
// classed like 'a'.
TEST(RegistryLexerMaps, ClassesOfBytes) {
  const charset_info *cs = get_charset(8, 0);
  ASSERT_NE(cs, nullptr);
  ASSERT_NE(cs->state_map, nullptr);
  ASSERT_NE(cs->ident_map, nullptr);
  struct Case {
    unsigned char byte;
    uint8_t state, ident;
  } cases[] = {
      {'a', 2, 1},  {'Z', 2, 1},   {'5', 14, 1}, {' ', 26, 0},  {'\t', 26, 0}, {'!', 8, 0},
      {'=', 8, 0},  {'>', 8, 0},   {'<', 9, 0},  {'#', 11, 0},  {';', 22, 0},  {':', 23, 0},
      {0, 18, 0},   {'\\', 19, 0}, {'/', 20, 0}, {'*', 21, 0},  {'$', 2, 1},   {'_', 2, 1},
      {'@', 24, 0}, {'\'', 10, 0}, {'`', 27, 0}, {'"', 33, 0},  {'.', 16, 0},  {'|', 17, 0},
      {'&', 17, 0}, {'x', 30, 1},  {'X', 30, 1}, {'b', 31, 1},  {'B', 31, 1},  {'n', 32, 1},
      {'N', 32, 1}, {'(', 1, 0},   {0xE9, 2, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cs->state_map[c.byte], c.state) << int(c.byte);
    EXPECT_EQ(cs->ident_map[c.byte], c.ident) << int(c.byte);
  }
  // utf8's bytes 0x80 and above are letters, so they may be in identifiers.
  const charset_info *utf8 = get_charset_by_name("utf8_general_ci", 0);
  ASSERT_NE(utf8->state_map, nullptr);
  EXPECT_EQ(utf8->state_map[0xC3], 2);
  // 0xFF, a byte no UTF-8 text contains, gets class 1, as '(' does in latin1.
  EXPECT_EQ(utf8->state_map[0xFF], 1);
}

// Many threads make their first lookups at the same moment: every one gets
// the same ready descriptors, and the registry is built once.
TEST(RegistryThreads, ConcurrentFirstLookupsAgree) {
  // Drops the built registry so the lookups below are first lookups.
  free_charsets();
  constexpr int kThreads = 16;
  // Every thread spins until go is set, so their first lookups start as close together as
  // possible.
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  // Slot t*4+k holds thread t's result of lookup k.
  std::vector<const charset_info *> got(kThreads * 4);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      got[t * 4 + 0] = get_charset_by_csname("utf8", CS_PRIMARY, 0);
      got[t * 4 + 1] = get_charset(83, 0);
      got[t * 4 + 2] = get_charset_by_name("latin1_swedish_ci", 0);
      // Odd threads use the lower-case name and even ones the upper-case name; both must reach the
      // same descriptor.
      got[t * 4 + 3] = get_charset_by_name(t % 2 ? "utf8mb4_bin" : "UTF8MB4_BIN", 0);
    });
  }
  go.store(1);
  for (auto &th : threads) th.join();
  const unsigned want[4] = {33, 83, 8, 46};
  for (int t = 0; t < kThreads; t++) {
    for (int k = 0; k < 4; k++) {
      const charset_info *cs = got[t * 4 + k];
      ASSERT_NE(cs, nullptr) << t << " " << k;
      EXPECT_EQ(cs->number, want[k]);
      // Every thread must get the very pointer thread 0 got, not just the same id.
      EXPECT_EQ(cs, got[k]);
      EXPECT_TRUE(cs->state & CS_READY);
    }
  }
  // charset_initialized is 1: the registry was built once although 16 threads raced to build it.
  EXPECT_EQ(charset_initialized, 1u);
}

// The default collation is handed out before the registry is built; a
// thread using it while others build the registry and make it ready must
// see the same results throughout.
TEST(RegistryThreads, DefaultCollationUsableWhileTheRegistryIsBuilt) {
  // Resets the registry; the lookup of id 33 right after must still give the compiled descriptor
  // before any build.
  free_charsets();
  const charset_info *cs = get_charset(33, 0);
  ASSERT_EQ(cs, &nv_charset_utf8mb3_general_ci);
  std::atomic<bool> stop{false};
  std::thread user([&] {
    const uint8_t src[] = "abc";
    uint8_t key[8];
    char min[6], max[6];
    size_t lmin, lmax;
    // Keeps using the descriptor until the lookups finish; every call must give the same lengths
    // as when no build is running.
    while (!stop.load()) {
      EXPECT_EQ(cs->coll->strnxfrm(cs, key, sizeof key, 4, src, 3, 0), 6u);
      cs->coll->like_range(cs, "a%", 2, '\\', '_', '%', 6, min, max, &lmin, &lmax);
      EXPECT_EQ(lmin, 6u);
    }
  });
  std::vector<std::thread> lookups;
  for (int t = 0; t < 4; t++)
    lookups.emplace_back([] { EXPECT_NE(get_charset_by_name("utf8_general_ci", 0), nullptr); });
  for (auto &th : lookups) th.join();
  stop.store(true);
  user.join();
  EXPECT_TRUE(cs->state & CS_READY);
}

}  // namespace
