// Collations from character-set description files: what the parser takes
// from a file, reading files, the collations the registry makes from the
// test character-set directory (tests/charsets/files), first lookups of
// loaded collations on many threads, and the ASCII and repertoire tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "charsets/charset-file.h"
#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace {

using charset_test::named;
using charset_test::sign;
using charset_test::u;

/* ------------------------------------------------------------- parsing */

// What the descriptor under construction held at the end of a collation
// element.
struct Seen {
  // Numbers and state as the parser left them; the strings and tables below are copies made in
  // record, so a later element reusing the same descriptor cannot change what an earlier record
  // shows.
  uint32_t number, primary_number, binary_number, state;
  std::string csname, name, comment, tailoring;
  std::vector<uint8_t> ctype, to_lower, sort_order;
  std::vector<uint16_t> tab_to_uni;
};

// Kept in a function-local static because record is handed to the parser as a plain function with
// no place for user data; parse clears it before every run.
std::vector<Seen> &seen() {
  static std::vector<Seen> list;
  return list;
}

// A field the element never set comes out as "", so tests compare it like any other text.
std::string text_or_empty(const char *s) { return s ? s : ""; }

template <typename T>
std::vector<T> table_or_empty(const T *t, size_t n) {
  // A null table becomes an empty vector; otherwise exactly n entries are copied, 257 for ctype
  // and 256 for the other tables, as record passes them.
  return t ? std::vector<T>(t, t + n) : std::vector<T>();
}

// Runs once per collation element with the descriptor under construction, records a snapshot and
// changes nothing in it, so flags and tables set by one element stay visible in the next.
int record(charset_info *cs) {
  seen().push_back({cs->number, cs->primary_number, cs->binary_number, cs->state,
                    text_or_empty(cs->csname), text_or_empty(cs->name),
                    text_or_empty(cs->comment), text_or_empty(cs->tailoring),
                    table_or_empty(cs->ctype, 257), table_or_empty(cs->to_lower, 256),
                    table_or_empty(cs->sort_order, 256), table_or_empty(cs->tab_to_uni, 256)});
  return 0;
}

// The parser's result is compared with expect_failure, so it is false for a complete document and
// true for malformed text; the list is returned by value so that the next parse's clear leaves it
// intact.
std::vector<Seen> parse(const std::string &xml, bool expect_failure = false) {
  seen().clear();
  EXPECT_EQ(nv_parse_charset_xml(xml.data(), xml.size(), record), expect_failure) << xml;
  return seen();
}

// Wraps a body in one charset "tx" and one collation "tx_ci", so each call yields at most one
// record.
std::string collation(const std::string &body) {
  return "<charsets><charset name=\"tx\"><collation name=\"tx_ci\">" + body +
         "</collation></charset></charsets>";
}

TEST(CharsetFileParse, ValuesOfElementsAndAttributes) {
  const std::string xml =
      "<?xml version='1.0'?>\n"
      "<charsets max-id='99'>\n"
      " <charset name='abcdefghijklmnopqrstuvwxyz0123456789'>\n"
      "  <primary-id>7</primary-id><binary-id>8x</binary-id>\n"
      "  <description>" + std::string(70, 'd') + "</description>\n"
      "  <collation name='one' id='7' flag='primary'/>\n"
      "  <collation id='8'><name>two</name><flag>bin</flag><flag>c</flag>"
      "<flag>other</flag></collation>\n"
      " </charset>\n"
      "</charsets>\n";
  auto got = parse(xml);
  ASSERT_EQ(got.size(), 2u);
  // Names are cut to 31 bytes, the description to 63.
  EXPECT_EQ(got[0].csname, "abcdefghijklmnopqrstuvwxyz01234");
  EXPECT_EQ(got[0].comment, std::string(63, 'd'));
  EXPECT_EQ(got[0].name, "one");
  // The collation's id and the charset's primary-id are both 7 here; the ids set at charset level
  // reach every collation record of that set.
  EXPECT_EQ(got[0].number, 7u);
  EXPECT_EQ(got[0].primary_number, 7u);
  EXPECT_EQ(got[0].binary_number, 8u);  // the leading number of "8x"
  EXPECT_EQ(got[0].state, CS_PRIMARY);
  // Flags may be abbreviated; unknown words add nothing.
  EXPECT_EQ(got[1].name, "two");
  EXPECT_EQ(got[1].number, 8u);
  // A recording callback clears nothing, so the second element also shows
  // the first one's flag (add_collation clears it: see the files below).
  EXPECT_EQ(got[1].state, CS_PRIMARY | CS_BINARY | CS_COMPILED);
  // csname belongs to the charset element, so both records carry the same cut name.
  EXPECT_EQ(got[1].csname, got[0].csname);
}

TEST(CharsetFileParse, MapTokens) {
  struct Case {
    const char *tokens;
    unsigned want0, want1, want2;
  } cases[] = {
      {"41 0x42 0X43", 0x41, 0x42, 0x43},
      {"\t\r\n ff\n\nFE  0xfd\t", 0xFF, 0xFE, 0xFD},
      {"zz 4g 1234", 0, 4, 0x34},  // not hexadecimal: 0; read up to the first other character
  };
  // Tokens are hexadecimal with or without 0x and are split by any whitespace; "1234" in the third
  // case is read as 0x1234 and keeps only its low byte 0x34 in the byte-wide sort_order.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tokens);
    // A map inside a collation element goes to sort_order.
    auto got = parse(collation(std::string("<map>") + c.tokens + "</map>"));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].sort_order.size(), 256u);
    EXPECT_EQ(got[0].sort_order[0], c.want0);
    EXPECT_EQ(got[0].sort_order[1], c.want1);
    EXPECT_EQ(got[0].sort_order[2], c.want2);
  }
  // A map inside unicode goes to tab_to_uni, whose 16-bit entries keep 0x1234 and 0xFFFF whole.
  auto wide = parse(
      "<charsets><charset><unicode><map>0x20AC 1234 ffff</map></unicode>"
      "<collation name='x'/></charset></charsets>");
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].tab_to_uni[0], 0x20AC);
  EXPECT_EQ(wide[0].tab_to_uni[1], 0x1234);
  EXPECT_EQ(wide[0].tab_to_uni[2], 0xFFFF);
}

// 300 tokens fill each table and the rest are ignored (the class table
// takes 257).
TEST(CharsetFileParse, LongMapsFillTheirTables) {
  std::string tokens;
  // Tokens are the decimal text of i % 100 but are read as hexadecimal, so token "57" becomes 0x57
  // and "99" becomes 0x99.
  for (unsigned i = 0; i < 300; i++) tokens += std::to_string(i % 100) + " ";
  const std::string xml =
      "<charsets><charset>"
      "<ctype><map>" + tokens + "</map></ctype>"
      "<lower><map>" + tokens + "</map></lower>"
      "<unicode><map>" + tokens + "</map></unicode>"
      "<collation name='x'><map>" + tokens + "</map></collation>"
      "</charset></charsets>";
  auto got = parse(xml);
  ASSERT_EQ(got.size(), 1u);
  // Recomputes what the parser should store for token i: the same decimal text read in base 16.
  auto want = [](unsigned i) { return std::stoul(std::to_string(i % 100), nullptr, 16); };
  for (unsigned i = 0; i < 257; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[0].ctype[i], want(i) & 0xFF);
    // Entry 256 exists only in the class table, so the other three tables stop one entry earlier.
    if (i == 256) break;
    EXPECT_EQ(got[0].to_lower[i], want(i) & 0xFF);
    EXPECT_EQ(got[0].sort_order[i], want(i) & 0xFF);
    EXPECT_EQ(got[0].tab_to_uni[i], want(i));
  }
}

TEST(CharsetFileParse, RulesKeepTwentyBytesToSpare) {
  auto got = parse(collation(
      "<rules><reset>a</reset><p>b</p><s>c</s><t>d</t><i>e</i>"
      "<p>0123456789abcdefXYZ</p></rules>"));
  ASSERT_EQ(got.size(), 1u);
  // reset, p, s, t and i become " & ", " < ", " << ", " <<< " and " = " before their text; the
  // last p's 19 bytes keep only their first 15.
  EXPECT_EQ(got[0].tailoring, " & a < b << c <<< d = e < 0123456789abcde");

  // Each rule below takes 19 bytes: 53 fit with 20 to spare, then even a
  // short one is dropped although its 5 bytes would still fit.
  std::string rules;
  // Each rule is " << " plus 15 equal letters, 19 bytes; letters cycle through A to Z, so rule 53
  // (i = 52, 52 % 26 = 0) repeats the A of rule 1.
  for (int i = 0; i < 60; i++) rules += "<s>" + std::string(15, char('A' + i % 26)) + "</s>";
  got = parse(collation("<rules>" + rules + "<i>z</i></rules>"));
  ASSERT_EQ(got.size(), 1u);
  const std::string &t = got[0].tailoring;
  // 53 × 19 = 1007 bytes; the 54th rule and the trailing "= z" are both absent.
  EXPECT_EQ(t.size(), 53u * 19);
  EXPECT_EQ(t.substr(0, 19), " << AAAAAAAAAAAAAAA");
  EXPECT_EQ(t.substr(19, 19), " << BBBBBBBBBBBBBBB");
  EXPECT_EQ(t.substr(52 * 19), " << AAAAAAAAAAAAAAA");  // the 53rd rule
  EXPECT_EQ(t.find('z'), std::string::npos);

  // The next collation element starts its rule text afresh.
  got = parse(
      "<charsets><charset>"
      "<collation name='x'><rules><reset>a</reset><p>b</p></rules></collation>"
      "<collation name='y'><rules><reset>c</reset></rules></collation>"
      "</charset></charsets>");
  ASSERT_EQ(got.size(), 2u);
  // Only collation y's own reset appears; nothing of x's " & a < b" is carried over.
  EXPECT_EQ(got[1].tailoring, " & c");
}

// Element paths are taken by the first table entry they begin, and a
// malformed text stops the parse after what came before it.
TEST(CharsetFileParse, AbbreviatedPathsAndMalformedText) {
  // "na" begins the name entry and "i" begins the id entry, so they fill those fields.
  auto got = parse("<charsets><charset><collation><na>short</na><i>5</i></collation>"
                   "</charset></charsets>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "short");
  EXPECT_EQ(got[0].number, 5u);

  // The third collation is never closed: the parse fails, yet a and b were already recorded.
  got = parse("<charsets><charset><collation name='a'/><collation name='b'/>"
              "<collation name='c'></charsets>",
              true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "b");
  // An unclosed charset with no collation fails and records nothing.
  EXPECT_TRUE(parse("<charsets><charset>", true).empty());
}

TEST(CharsetFileRead, SizeLimitAndMissingFiles) {
  TempDir dir;
  auto of_size = [](size_t size) {
    const std::string open = "<charsets><!--", close = "--></charsets>";
    // A valid document of exactly size bytes: a comment fills the middle, so size must be at least
    // the 28 bytes of the two ends.
    return open + std::string(size - open.size() - close.size(), 'x') + close;
  };
  struct Case {
    const char *what;
    std::string path;
    nv_flags flags;
    bool fails, reported;
  } cases[] = {
      {"at the limit", dir.write("limit.xml", of_size(NV_CHARSET_FILE_MAX)), 0, false, false},
      {"over the limit", dir.write("over.xml", of_size(NV_CHARSET_FILE_MAX + 1)), 0, true, false},
      {"empty", dir.write("empty.xml", ""), 0, false, false},
      {"missing", dir.file("none.xml"), 0, true, false},
      {"missing, reported", dir.file("none.xml"), NV_FLAG_REPORT, true, true},
      {"a directory", dir.path(), 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture capture;
    // nv_read_charset_file returns true on failure.
    EXPECT_EQ(nv_read_charset_file(c.path.c_str(), c.flags), c.fails);
    ASSERT_EQ(capture.messages().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      // The single reported message names the missing file's path.
      EXPECT_NE(capture.messages()[0].text.find(c.path), std::string::npos);
    }
  }
}

/* ---------------------------------------------- the test directory */

const char kFiles[] = NV_TEST_SOURCE_DIR "/tests/charsets/files/";
const char kNoFiles[] = NV_TEST_BINARY_DIR "/no-charset-files/";

// Points the registry at the test directory and builds it again from
// there; afterwards it is built again from a directory without files, so
// that no loaded collation stays registered for other tests.
class CharsetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so TearDown can give later tests their own directory back.
    saved_ = charsets_dir;
    use(kNoFiles);
    // Ready before any build reads the test index, which also describes it.
    ASSERT_NE(get_charset(43, 0), nullptr);
    charsets_dir = kFiles;
    // Only freed here; the first lookup inside the test builds the registry from kFiles.
    free_charsets();
  }
  void TearDown() override {
    // Rebuilt from the empty directory first and only then restored, so no collation loaded from
    // kFiles stays registered once the saved directory is back.
    use(kNoFiles);
    charsets_dir = saved_;
  }
  // Frees the registry and makes a lookup of id 8 at once, so it is built again from dir before
  // anything else runs.
  static void use(const char *dir) {
    charsets_dir = dir;
    free_charsets();
    get_charset(8, 0);
  }
  // Reads all_charsets directly, showing a slot as the index left it, without the loading a
  // by-name lookup brings.
  static const charset_info *slot(unsigned id) {
    get_charset_name(id);  // builds the registry
    return all_charsets[id];
  }

 private:
  const char *saved_ = nullptr;
};

TEST_F(CharsetFiles, IndexCompletesBuiltInCollationsThatAreNotReady) {
  // Id 38 is built in but not ready, so the index fills its name, comment and set name.
  const charset_info *general = slot(38);
  ASSERT_NE(general, nullptr);
  EXPECT_STREQ(general->name, "macce_general_ci");
  EXPECT_STREQ(general->comment, "Mac Central European (from a file)");
  EXPECT_EQ(general->number, 38u);
  EXPECT_STREQ(general->csname, "macce");
  // Ready before the index was read: unchanged.
  EXPECT_STREQ(slot(43)->comment, "");
  EXPECT_EQ(get_collation_number("macce_nowhere_ci"), 0u);
}

TEST_F(CharsetFiles, SingleByteCollationsGetTheirTablesAtFirstLookup) {
  const charset_info *registered = slot(300);
  ASSERT_NE(registered, nullptr);
  // Until a by-name lookup, the slot has no tables and no CS_LOADED.
  EXPECT_EQ(registered->ctype, nullptr);  // the index names it only
  EXPECT_FALSE(registered->state & CS_LOADED);

  struct Case {
    const char *name;
    unsigned id;
    uint32_t set, clear;
    const collation_handler *coll;
    int a_vs_A;          // sign of comparing "a" with "A"
    nv_wc_t decoded_A;   // the code point of byte "A"
  } cases[] = {
      {"tsb_general_ci", 300, CS_PRIMARY, CS_BINARY | CS_CASE_SENSITIVE | CS_PURE_ASCII,
       &nv_collation_8bit_simple_ci_handler, 0, 'A'},
      {"tsb_bin", 301, CS_BINARY, CS_PRIMARY | CS_CASE_SENSITIVE,
       &nv_collation_8bit_bin_handler, 1, 'A'},
      {"tsb_cs", 302, CS_CASE_SENSITIVE, CS_BINARY | CS_PRIMARY,
       &nv_collation_8bit_simple_ci_handler, 1, 'A'},
      {"tsb_merged_bin", 303, CS_BINARY, CS_PRIMARY, &nv_collation_8bit_bin_handler, 1, 'A'},
      {"tascii_bin", 305, CS_BINARY | CS_PURE_ASCII, CS_NOT_ASCII_COMPATIBLE,
       &nv_collation_8bit_bin_handler, 1, 'A'},
      {"tswap_bin", 306, CS_BINARY | CS_NOT_ASCII_COMPATIBLE, CS_PURE_ASCII,
       &nv_collation_8bit_bin_handler, 1, 'a'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const charset_info *cs = get_charset_by_name(c.name, 0);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->number, c.id);
    // Each loaded collation must keep its own flag and gain CS_LOADED, CS_AVAILABLE and CS_READY.
    EXPECT_EQ(cs->state & (c.set | CS_LOADED | CS_AVAILABLE | CS_READY),
              c.set | CS_LOADED | CS_AVAILABLE | CS_READY);
    // None of the case's forbidden flags, nor CS_COMPILED or CS_UNICODE, may be set by loading
    // from a file.
    EXPECT_EQ(cs->state & (c.clear | CS_COMPILED | CS_UNICODE), 0u);
    EXPECT_EQ(cs->coll, c.coll);
    EXPECT_EQ(cs->cset, &nv_charset_8bit_handler);
    EXPECT_EQ(cs->mbmaxlen, 1u);
    ASSERT_NE(cs->state_map, nullptr);
    EXPECT_EQ(cs->state_map[static_cast<uint8_t>('a')], 2);
    EXPECT_EQ(std::memcmp(cs->ctype, ctype_latin1, 257), 0);
    EXPECT_EQ(std::memcmp(cs->to_upper, to_upper_latin1, 256), 0);
    // Collations on the binary handler carry no sort_order; the others need one.
    EXPECT_EQ(cs->sort_order == nullptr, c.coll == &nv_collation_8bit_bin_handler);
    // Only tsb_general_ci, the case-insensitive one, compares "a" and "A" equal; every other case
    // puts "a" after "A".
    EXPECT_EQ(sign(cs->coll->strnncoll(cs, u("a"), 1, u("A"), 1, false)), c.a_vs_A);
    nv_wc_t wc = 0;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, u("A"), u("A") + 1), 1);
    // tswap_bin's table swaps A and a, so byte "A" decodes to 'a', which is why that case expects
    // CS_NOT_ASCII_COMPATIBLE.
    EXPECT_EQ(wc, c.decoded_A);
  }
  EXPECT_STREQ(get_charset(300, 0)->comment, "Test single-byte");
  // The set name is matched regardless of case: "TSB" finds id 300.
  EXPECT_EQ(get_charset_by_csname("TSB", CS_PRIMARY, 0)->number, 300u);
  EXPECT_EQ(get_charset_by_csname("tsb", CS_BINARY, 0)->number, 301u);
  // The second element with id 303 renamed the first.
  EXPECT_EQ(get_collation_number("tsb_first"), 0u);
  EXPECT_STREQ(get_charset_name(303), "tsb_merged_bin");
}

TEST_F(CharsetFiles, CollationsWithoutTablesFailTheirLookupCleanly) {
  // Each name is registered by the index, so it has a number, yet loading its tables fails.
  for (const char *name : {"tmissing_ci", "tpartial_ci", "tnotables_ci", "tbig_after_ci"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(get_collation_number(name), 0u);
    EXPECT_EQ(get_charset_by_name(name, 0), nullptr);
    // A second lookup reads the file again and fails the same way.
    EXPECT_EQ(get_charset_by_name(name, 0), nullptr);
  }
  // No room for id 5000, and its binary flag did not pass to the next one.
  EXPECT_EQ(get_collation_number("tbig_ci"), 0u);
  EXPECT_FALSE(slot(313)->state & CS_BINARY);

  // With NV_FLAG_REPORT the failed lookup leaves two messages: a stat error naming the missing
  // file, then the unknown-set error.
  MessageCapture capture;
  EXPECT_EQ(get_charset_by_csname("tmissing", CS_PRIMARY, NV_FLAG_REPORT), nullptr);
  ASSERT_EQ(capture.messages().size(), 2u);
  EXPECT_EQ(capture.messages()[0].code, EE_STAT);
  EXPECT_NE(capture.messages()[0].text.find(std::string(kFiles) + "tmissing.xml"),
            std::string::npos);
  EXPECT_EQ(capture.messages()[1].code, EE_UNKNOWN_CHARSET);
}

// Loaded Unicode collations take the operations of their set's unicode_ci
// collation, so they are usable exactly when that one is.
TEST_F(CharsetFiles, UnicodeCollationsTakeTheirSetsUnicodeOperations) {
  struct Case {
    const char *name, *source, *rules;
    uint32_t mbminlen, mbmaxlen;
    bool ascii_compatible;
  } cases[] = {
      {"utf8_test_ci", "utf8mb4_unicode_ci", " & a < b << c <<< d = e", 1, 4, true},
      {"ucs2_test_ci", "ucs2_unicode_ci", " & \\u0061 < \\u00E4", 2, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Looked up by number through the slot, so the descriptor is inspected without a by-name
    // lookup.
    const charset_info *cs = slot(get_collation_number(c.name));
    // The compiled unicode_ci collation of the same set, found by name in nv_compiled_named.
    const charset_info *source = named(c.source);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->cset, source->cset);
    EXPECT_EQ(cs->coll, source->coll);
    EXPECT_EQ(cs->mbminlen, c.mbminlen);
    EXPECT_EQ(cs->mbmaxlen, c.mbmaxlen);
    EXPECT_EQ(cs->strxfrm_multiply, source->strxfrm_multiply);
    EXPECT_EQ(cs->max_sort_char, source->max_sort_char);
    // The rules are kept as text in tailoring, as read from the file.
    EXPECT_STREQ(cs->tailoring, c.rules);
    EXPECT_EQ(cs->caseinfo, nv_unicase_default);
    EXPECT_EQ(cs->ctype, ctype_utf8);
    const uint32_t want = CS_UNICODE | CS_LOADED | CS_AVAILABLE | CS_STRNXFRM;
    EXPECT_EQ(cs->state & want, want);
    // The ucs2 collation, with two-byte minimum length, is the only case not ASCII-compatible.
    EXPECT_EQ(!(cs->state & CS_NOT_ASCII_COMPATIBLE), c.ascii_compatible);
    EXPECT_EQ(get_charset_by_name(c.name, 0) != nullptr,
              get_charset_by_name(c.source, 0) != nullptr);
  }
}

// Many threads make the first lookups of loaded collations at once; each
// set's file is read once and every thread gets the same descriptors.
TEST_F(CharsetFiles, ConcurrentFirstLookupsOfLoadedCollations) {
  const char *names[] = {"tsb_general_ci", "tsb_bin", "tsb_cs", "tsb_merged_bin",
                         "tascii_bin", "tswap_bin", "tmissing_ci", "tpartial_ci"};
  constexpr size_t kNames = std::size(names);
  constexpr int kThreads = 12;
  std::vector<std::vector<const charset_info *>> got(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (size_t k = 0; k < kNames; k++)
        got[t].push_back(get_charset_by_name(names[(k + t) % kNames], 0));
    });
  }
  go.store(true);
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) {
    for (size_t k = 0; k < kNames; k++) {
      const size_t n = (k + t) % kNames;
      SCOPED_TRACE(names[n]);
      const charset_info *cs = got[t][k];
      // Names 6 and 7, tmissing_ci and tpartial_ci, must fail on every thread.
      if (n >= 6) {
        EXPECT_EQ(cs, nullptr);
        continue;
      }
      ASSERT_NE(cs, nullptr);
      // A later lookup must return the very same pointer, so no thread received a second
      // descriptor for the name.
      EXPECT_EQ(cs, get_charset_by_name(names[n], 0));
      EXPECT_TRUE(cs->state & CS_READY);
      EXPECT_STREQ(cs->name, names[n]);
    }
  }
}

/* ------------------------------------------- ASCII tests, repertoire */

TEST(CharsetRepertoire, AsciiTestsOfDescriptors) {
  uint16_t identity[256], ascii_only[256], swapped[256], brace_moved[256];
  for (unsigned i = 0; i < 256; i++) {
    identity[i] = static_cast<uint16_t>(i);
    // Bytes from 128 up map to '?', so the table holds only ASCII code points.
    ascii_only[i] = static_cast<uint16_t>(i < 128 ? i : '?');
    swapped[i] = static_cast<uint16_t>(i);
    brace_moved[i] = static_cast<uint16_t>(i);
  }
  swapped['A'] = 'a';
  swapped['a'] = 'A';
  // Moving '{' to 0xE4 takes one ASCII character out of the table.
  brace_moved['{'] = 0xE4;
  // The descriptor gets only a table, unit lengths and state; every other field stays zero.
  auto make = [](const uint16_t *tab, uint32_t minlen, uint32_t maxlen, uint32_t state) {
    charset_info cs{};
    cs.tab_to_uni = tab;
    cs.mbminlen = minlen;
    cs.mbmaxlen = maxlen;
    cs.state = state;
    return cs;
  };
  struct Case {
    const char *what;
    charset_info cs;
    bool pure, compatible, based;
    uint32_t repertoire;
  } cases[] = {
      {"identity", make(identity, 1, 1, 0), false, true, true, NV_REPERTOIRE_UNICODE},
      {"ascii only", make(ascii_only, 1, 1, CS_PURE_ASCII), true, true, true,
       NV_REPERTOIRE_ASCII},
      {"letters swapped", make(swapped, 1, 1, 0), false, false, true, NV_REPERTOIRE_UNICODE},
      {"brace moved", make(brace_moved, 1, 1, 0), false, false, false, NV_REPERTOIRE_UNICODE},
      {"single-byte, no table", make(nullptr, 1, 1, 0), false, true, false,
       NV_REPERTOIRE_UNICODE},
      {"utf8-like", make(nullptr, 1, 3, 0), false, true, true, NV_REPERTOIRE_UNICODE},
      {"ucs2-like", make(nullptr, 2, 2, 0), false, true, false, NV_REPERTOIRE_UNICODE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nv_charset_is_8bit_pure_ascii(&c.cs), c.pure);
    EXPECT_EQ(nv_charset_is_ascii_compatible(&c.cs), c.compatible);
    EXPECT_EQ(nv_charset_is_ascii_based(&c.cs), c.based);
    // Of these cases, only the ASCII-only table with CS_PURE_ASCII has an ASCII repertoire.
    EXPECT_EQ(nv_charset_repertoire(&c.cs), c.repertoire);
  }
  EXPECT_EQ(nv_charset_repertoire(get_charset_by_name("ascii_general_ci", 0)),
            NV_REPERTOIRE_ASCII);
}

TEST(CharsetRepertoire, OfTexts) {
  struct Case {
    const char *collation;
    std::string text;
    uint32_t want;
  } cases[] = {
      {"latin1_swedish_ci", "plain", NV_REPERTOIRE_ASCII},
      {"latin1_swedish_ci", "caf\xE9", NV_REPERTOIRE_UNICODE},
      {"utf8_general_ci", "", NV_REPERTOIRE_ASCII},
      {"utf8_general_ci", "x\xC3\xA9", NV_REPERTOIRE_UNICODE},
      {"ucs2_general_ci", std::string("\0a\0b", 4), NV_REPERTOIRE_ASCII},
      {"ucs2_general_ci", std::string("\0a\0\xE9", 4), NV_REPERTOIRE_UNICODE},
      // Decoding stops at a part unit: what came before decides.
      {"ucs2_general_ci", std::string("\0a\0", 3), NV_REPERTOIRE_ASCII},
      {"utf16_general_ci", std::string("\0a\xDC\x00\0\xE9", 6), NV_REPERTOIRE_ASCII},
      {"utf32_general_ci", std::string("\0\0\0a\0\0\x01\0", 8), NV_REPERTOIRE_UNICODE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.collation) + " " + testing::PrintToString(c.text));
    const charset_info *cs = get_charset_by_name(c.collation, 0);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(nv_string_repertoire(cs, c.text.data(), c.text.size()), c.want);
  }
}

}  // namespace
