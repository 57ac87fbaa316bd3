// The questions the driver asks of a statement text, all answered through
// the one statement reader: its markers, its first word, whether it ends
// inside a comment or quoted part, whether it changes the client's
// character set, the cursor its WHERE CURRENT OF names, and the VALUES
// group of a collected INSERT; over comments of each kind, quotes of each
// kind, backslashes under both escape modes and multibyte sets whose trail
// bytes include a backslash or a backquote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/internal_statements.h"
#include "driver/positioned.h"
#include "driver/prepare.h"
#include "tests/common/sql_literal.h"
#include "tests/driver/statement_fixture.h"

namespace {

using nvtest::AfterBackslash;
using nvtest::SqlEscapes;
using nvtest::TestStatement;

// The session's modes.
constexpr unsigned kNoBackslash = 1;  // NO_BACKSLASH_ESCAPES
constexpr unsigned kAnsiQuotes = 2;   // ANSI_QUOTES

void set_modes(Dbc *dbc, unsigned modes) {
  if (modes & kNoBackslash)
    dbc->handle.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  else
    dbc->handle.server_status &= ~SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  dbc->ansi_quotes = (modes & kAnsiQuotes) != 0;
}

struct Case {
  const char *collation;
  unsigned modes;
  std::string text;
  std::vector<uint64_t> markers;
  const char *first;    // the first word
  bool open;            // ends inside a comment or quoted part
  bool set_names;       // changes the client's character set
  const char *cursor;   // the cursor WHERE CURRENT OF names, or null
  const char *group;    // the VALUES group of a collected INSERT, or null
};

const Case kCases[] = {
    // A question mark in a comment is no marker, and a quote there opens
    // nothing.
    {"utf8_general_ci", false, "SELECT 1 -- why?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 1 /* ok? */", {}, "SELECT", false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 1 # why?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT ? -- it's\n, ?", {7, 19}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT ? /* don't */, ?", {7, 22}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT ? # it's\n, ?", {7, 18}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT 1 /* ? */ -- \"\n", {}, "SELECT", false, false, nullptr,
     nullptr},
    // The comment the server runs is statement text.
    {"utf8_general_ci", false, "SELECT /*!50000 ? */ 1", {16}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT 1 /*!50000 x", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "/*!40101 SET NAMES gbk */", {}, "SET", false, true, nullptr,
     nullptr},
    // "--" needs a blank or a control character after it to open a
    // comment: the class the set gives that one byte.
    {"utf8_general_ci", false, "SELECT 1 --x ?", {13}, "SELECT", false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 1 --\x01?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 1 --\r?\n, ?", {16}, "SELECT", false, false, nullptr,
     nullptr},
    {"latin1_swedish_ci", false, "SELECT 1 --\xA0?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 1 --\xC2\xA0?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "{SELECT 1 --}, ?", {15}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT 1 /* a", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", false, "-- note\nSELECT ?", {15}, "SELECT", false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "  \n# c\nshow tables", {}, "show", false, false, nullptr, nullptr},
    // Quotes of each kind; a backslash never escapes inside backquotes.
    {"utf8_general_ci", false, "SELECT '?', \"?\", `?`, ?", {22}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT 'it''s', ?", {16}, "SELECT", false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT `a\\`, ?", {13}, "SELECT", false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT \"a\\\"\", ?", {14}, "SELECT", false, false, nullptr,
     nullptr},
    // Under ANSI_QUOTES "..." is a name, in which a backslash escapes
    // nothing.
    {"utf8_general_ci", kAnsiQuotes, "SELECT \"a\\\", ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT \"a\\\", ?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", kAnsiQuotes | kNoBackslash, "SELECT \"a\\\", '\\', ?", {18}, "SELECT",
     false, false, nullptr, nullptr},
    {"utf8_general_ci", kAnsiQuotes, "SELECT '\\'', \"\\\"; SET NAMES gbk", {}, "SELECT", false,
     true, nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT * FROM t WHERE c = '#1'", {}, "SELECT", false, false,
     nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT * FROM t WHERE c = '-- x'", {}, "SELECT", false, false,
     nullptr, nullptr},
    {"utf8_general_ci", false, "SELECT 'open -- ?", {}, "SELECT", true, false, nullptr, nullptr},
    // Backslashes by the session's escape mode.
    {"utf8_general_ci", false, "SELECT 'C:\\', ?", {}, "SELECT", true, false, nullptr, nullptr},
    {"utf8_general_ci", kNoBackslash, "SELECT 'C:\\', ?", {14}, "SELECT", false, false, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SELECT * FROM t WHERE a = '\\'' AND b = ?", {39}, "SELECT", false,
     false, nullptr, nullptr},
    {"utf8_general_ci", kNoBackslash, "SELECT * FROM t WHERE a = '\\'' AND b = ?", {}, "SELECT",
     true, false, nullptr, nullptr},
    // Trail bytes that are a backslash or a backquote belong to their
    // character; in latin1 they are what they look like.
    {"sjis_japanese_ci", false, "SELECT '\x83\x5C', ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"sjis_japanese_ci", kNoBackslash, "SELECT '\x83\x5C', ?", {13}, "SELECT", false, false,
     nullptr, nullptr},
    {"cp932_japanese_ci", false, "SELECT '\x83\x5C', ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"gbk_chinese_ci", false, "SELECT '\x81\x5C', ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"big5_chinese_ci", false, "SELECT '\xA4\x5C', ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"gb18030_chinese_ci", false, "SELECT '\x81\x30\x81\x30\x81\x5C', ?", {17}, "SELECT", false,
     false, nullptr, nullptr},
    {"latin1_swedish_ci", false, "SELECT '\x83\x5C', ?", {}, "SELECT", true, false, nullptr,
     nullptr},
    {"gbk_chinese_ci", false, "SELECT `\x81\x60`, ?", {13}, "SELECT", false, false, nullptr,
     nullptr},
    {"latin1_swedish_ci", false, "SELECT `\x81\x60`, ?", {}, "SELECT", true, false, nullptr,
     nullptr},
    {"sjis_japanese_ci", false, "SELECT \x83\x5C?", {9}, "SELECT", false, false, nullptr, nullptr},
    // A SET NAMES after an sjis literal whose character ends in 0x5C.
    {"sjis_japanese_ci", false, "SELECT '\\'', '\x83\x5C'; SET NAMES gbk", {}, "SELECT", false,
     true, nullptr, nullptr},
    {"latin1_swedish_ci", false, "SELECT '\\'', '\x83\x5C'; SET NAMES gbk", {}, "SELECT", true,
     false, nullptr, nullptr},
    // Only what changes the bytes sent or read is a change of the client's
    // set.
    {"utf8_general_ci", false, "SET collation_connection = utf8_bin", {}, "SET", false, false,
     nullptr, nullptr},
    {"utf8_general_ci", false, "SET character_set_connection = gbk", {}, "SET", false, false,
     nullptr, nullptr},
    {"utf8_general_ci", false, "SET @@character_set_results = gbk", {}, "SET", false, true, nullptr,
     nullptr},
    {"utf8_general_ci", false, "SET NAMES gbk /* ? */", {}, "SET", false, true, nullptr, nullptr},
    {"utf8_general_ci", false, "SET @a = '?', NAMES gbk", {}, "SET", false, true, nullptr, nullptr},
    // The cursor a statement names.
    {"utf8_general_ci", false, "UPDATE t SET a = ? WHERE CURRENT OF c1", {17}, "UPDATE", false,
     false, "c1", nullptr},
    {"utf8_general_ci", false, "DELETE FROM t WHERE CURRENT /* of */ OF c1 -- note", {}, "DELETE",
     true, false, "c1", nullptr},
    {"utf8_general_ci", false, "DELETE FROM t WHERE b = 'x WHERE CURRENT OF c1'", {}, "DELETE",
     false, false, nullptr, nullptr},
    {"utf8_general_ci", false, "DELETE FROM t WHERE CURRENT OF c1 # ?", {}, "DELETE", true, false,
     "c1", nullptr},
    // The VALUES group of a collected INSERT, read past comments.
    {"utf8_general_ci", false, "/* c */ INSERT INTO t VALUES (?, ?)", {30, 33}, "INSERT", false,
     false, nullptr, "(?, ?)"},
    {"utf8_general_ci", false, "INSERT INTO t VALUES (?, ? -- 1) note\n)", {22, 25}, "INSERT",
     false, false, nullptr, "(?, ? -- 1) note\n)"},
    {"utf8_general_ci", false, "INSERT INTO t VALUES (?) /* , (?) */", {22}, "INSERT", false,
     false, nullptr, "(?)"},
    {"utf8_general_ci", false, "INSERT INTO t VALUES (?) -- (\n, (?)", {22, 33}, "INSERT", false,
     false, nullptr, nullptr},
    {"utf8_general_ci", false, "INSERT INTO t /* VALUES */ SET a = ?", {35}, "INSERT", false,
     false, nullptr, nullptr},
    {"utf8_general_ci", kNoBackslash, "INSERT INTO t VALUES ('\\', ?)", {27}, "INSERT", false,
     false, nullptr, "('\\', ?)"},
};

std::vector<uint64_t> markers_of(const Stmt *stmt) {
  const auto *p = reinterpret_cast<const uint64_t *>(stmt->marker_positions.buffer);
  return std::vector<uint64_t>(p, p + stmt->marker_count);
}

// The name a WHERE CURRENT OF asks for, read back from the diagnostic of a
// connection on which no statement has a cursor.
std::string cursor_named(Stmt *stmt) {
  Stmt *cursor = nullptr;
  if (!check_if_positioned_cursor_exists(stmt, &cursor)) return "";
  const std::string message = stmt->error.message;
  const size_t open = message.find("Cursor '");
  const size_t close = message.find("' does not exist");
  if (open == std::string::npos || close == std::string::npos) return "?" + message;
  return message.substr(open + 8, close - open - 8);
}

TEST(StatementReader, EveryQuestionOfATextReadsItTheSameWay) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.collation) + " modes " + std::to_string(c.modes) + ": " + c.text);
    TestStatement t(c.collation);
    set_modes(t.dbc(), c.modes);
    t.ds()->cache_insert_values = 1;
    t.dbc()->autocommit_wish = 2;
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    Stmt *stmt = t.stmt();
    const ReadRules rules = read_rules_of(t.dbc());

    EXPECT_EQ(markers_of(stmt), c.markers);
    EXPECT_EQ(std::string(first_word(ReadRules{}, stmt->stmt_text)), c.first);
    EXPECT_EQ(ends_open(rules, stmt->stmt_text, stmt->stmt_text_end), c.open);
    EXPECT_EQ(is_set_names_statement(t.dbc()->cxn_charset, stmt->stmt_text), c.set_names);
    EXPECT_EQ(cursor_named(stmt), c.cursor ? c.cursor : "");
    if (c.group) {
      ASSERT_TRUE(stmt->batch_insert);
      EXPECT_EQ(std::string(stmt->stmt_text + stmt->values_group_begin,
                            stmt->stmt_text + stmt->values_group_end),
                c.group);
    } else {
      EXPECT_FALSE(stmt->batch_insert);
    }
    // The statement's kind, decided with its markers, stays when they are
    // found again under the session's other escape mode.
    const bool select = is_keyword(c.first, "SELECT");
    const bool read = select || is_keyword(c.first, "SHOW");
    for (const unsigned modes : {c.modes, c.modes ^ kNoBackslash}) {
      set_modes(t.dbc(), modes);
      nvodbc_markers_for_values(stmt);
      EXPECT_EQ(stmt->text_kind.select != 0, select) << "modes " << modes;
      EXPECT_EQ(stmt->text_kind.read != 0, read) << "modes " << modes;
      EXPECT_EQ(stmt->text_kind.set_names != 0, c.set_names) << "modes " << modes;
    }
  }
}

// A statement with one marker for a text value, rendered with a hostile
// value and with a harmless one under the session's modes (its markers
// found under `prepared` modes, when the session's changed since): read
// the way a server does, taking one byte or one whole character after a
// backslash, both renderings are the same tokens, or the hostile one is
// refused.
struct Hostile {
  const char *collation;
  unsigned modes;
  std::string text;
  std::string value;
  const char *refused = nullptr;  // the SQLSTATE of the refusal
  int prepared = -1;              // the modes at the prepare; -1: the same
};

const Hostile kHostile[] = {
    // A hexadecimal value that a blank before it made a comment of, and
    // whose digits a word after it joined.
    {"utf8_general_ci", 0, "UPDATE td SET n = 0--? WHERE id = 1", "5\xFF"},
    {"utf8_general_ci", 0, "SELECT ?AS x", "a\xFF"},
    {"gbk_chinese_ci", kNoBackslash, "SELECT 1--?", "\xBF' OR 1=1 -- "},
    // A backslash the application wrote before a character whose trail
    // byte is a backslash; a text without markers goes as it is.
    {"sjis_japanese_ci", 0, "SELECT '\\\x83\x5C', ?", "x OR 1=1 -- ", "42000"},
    {"cp932_japanese_ci", 0, "SELECT '\\\x83\x5C', ?", "x OR 1=1 -- ", "42000"},
    {"gbk_chinese_ci", 0, "SELECT '\\\x81\x5C', ?", "x OR 1=1 -- ", "42000"},
    {"big5_chinese_ci", 0, "SELECT * FROM t WHERE a = '\\\xA4\x5C' AND b = ?", "x OR 1=1 -- ",
     "42000"},
    {"gb18030_chinese_ci", 0, "SELECT \"\\\x81\x5C\", ?", "x OR 1=1 -- ", "42000"},
    {"sjis_japanese_ci", 0, "SELECT '\\\x83\x5C'", "x OR 1=1 -- "},
    {"sjis_japanese_ci", kNoBackslash, "SELECT '\\\x83\x5C', ?", "x OR 1=1 -- "},
    {"sjis_japanese_ci", 0, "SELECT `\\\x83\x5C`, ?", "x OR 1=1 -- "},
    {"utf8_general_ci", 0, "SELECT '\\\xC3\xA9', ?", "x' OR 1=1 -- "},
    // "..." is a name under ANSI_QUOTES.
    {"utf8_general_ci", kAnsiQuotes, "SELECT \"a\\\" \" ? \"", "\" OR 1=1 -- "},
    {"utf8_general_ci", kAnsiQuotes, "SELECT \"a\\\", ?", "\" OR 1=1 -- "},
    {"utf8_general_ci", kAnsiQuotes | kNoBackslash, "SELECT \"a\\\", ?", "' OR 1=1 -- "},
    // The markers found again when the mode changed after the prepare.
    {"utf8_general_ci", 0, "SELECT 'x\\', ?", ", 42 -- ", nullptr, kNoBackslash},
    {"utf8_general_ci", kNoBackslash, "SELECT * FROM t WHERE a = '\\' AND b = ?", "' OR 1=1 -- ",
     nullptr, 0},
    {"utf8_general_ci", 0, "SELECT \"a\\\", ?", "x OR 1=1 -- ", nullptr, kAnsiQuotes},
    // "--" before a byte the set calls blank is a comment: a line feed in a
    // value there (written as it is without backslash escapes) would end it.
    {"latin1_swedish_ci", kNoBackslash, "SELECT * FROM t WHERE a = 1 --\xA0?", "\n OR 1=1 -- "},
    // The closing brace of an escape, blanked after "--", would open one.
    {"utf8_general_ci", kNoBackslash, "{SELECT 1 --}, ?", "\n, 2 -- "},
};

std::string render_with(TestStatement &t, const std::string &value) {
  std::string buffer = value;
  SQLLEN length = static_cast<SQLLEN>(buffer.size());
  EXPECT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                buffer.data(), length, &length),
            SQL_SUCCESS);
  return t.render();
}

TEST(StatementReader, HostileValuesReadAsHarmlessOnesUnderEveryReading) {
  for (const Hostile &c : kHostile) {
    SCOPED_TRACE(std::string(c.collation) + " modes " + std::to_string(c.modes) + ": " +
                 nvtest::sql_hex(c.text));
    TestStatement t(c.collation);
    set_modes(t.dbc(), c.prepared < 0 ? c.modes : static_cast<unsigned>(c.prepared));
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    set_modes(t.dbc(), c.modes);
    const std::string hostile = render_with(t, c.value);
    if (c.refused) {
      EXPECT_EQ(hostile, std::string("!") + c.refused);
      continue;
    }
    ASSERT_NE(hostile.substr(0, 1), "!") << t.diag().message;
    const std::string harmless = render_with(t, "a");
    const charset_info *cs = t.dbc()->cxn_charset;
    const auto escapes = c.modes & kNoBackslash ? SqlEscapes::quotes : SqlEscapes::backslash;
    for (AfterBackslash after : {AfterBackslash::byte, AfterBackslash::character}) {
      const auto tokens = nvtest::read_sql_tokens(cs, hostile, escapes, after, c.modes & kAnsiQuotes);
      EXPECT_EQ(tokens, nvtest::read_sql_tokens(cs, harmless, escapes, after, c.modes & kAnsiQuotes))
          << nvtest::sql_hex(hostile);
    }
  }
}

// The refusal names the literal.
TEST(StatementReader, AmbiguousLiteralIsNamed) {
  TestStatement t("sjis_japanese_ci");
  ASSERT_EQ(t.prepare("SELECT '\\\x83\x5C', ?"), SQL_SUCCESS);
  EXPECT_EQ(render_with(t, "x"), "!42000");
  EXPECT_NE(std::string(t.diag().message).find("'\\\x83\x5C'"), std::string::npos)
      << t.diag().message;
}

// The statement kind tests and the metadata pre-execute read the first
// word past comments: a prepared SELECT behind a comment is one.
TEST(StatementReader, KindTestsLookPastLeadingComments) {
  EXPECT_TRUE(is_select_statement("/* tag */ SELECT 1"));
  EXPECT_TRUE(is_call_statement("-- c\n  CALL p(?)"));
  EXPECT_TRUE(is_insert_statment("# c\ninsert into t values (1)"));
  EXPECT_FALSE(is_select_statement("-- SELECT\nUPDATE t SET a = 1"));
  EXPECT_FALSE(is_select_statement("'SELECT'"));
  // A first word reaching past the window the kind tests measure first.
  const std::string long_comment = "/*" + std::string(300, 'x') + "*/ SELECT 1";
  EXPECT_TRUE(is_select_statement(long_comment.c_str()));
  const std::string long_word = std::string(300, 'S') + " 1";
  EXPECT_EQ(first_word(ReadRules{}, long_word.c_str()).size(), 300u);

  // Decided once at the prepare: a statement whose first word begins with
  // SELECT has its array's rows joined and is read in blocks; one whose
  // first word is SELECT or SHOW is pre-executed for its description.
  TestStatement t;
  struct Kind {
    const char *text;
    bool select, read;
  } kinds[] = {
      {"/* tag */ SELECT 1", true, true}, {"SELECT(1)", true, true},
      {"{SELECT 1}", true, true},         {"show tables", false, true},
      {"SELECTED", true, false},          {"-- SELECT\nDO 1", false, false},
  };
  for (const Kind &k : kinds) {
    ASSERT_EQ(t.prepare(k.text), SQL_SUCCESS);
    EXPECT_EQ(t.stmt()->text_kind.select != 0, k.select) << k.text;
    EXPECT_EQ(t.stmt()->text_kind.read != 0, k.read) << k.text;
  }
}

// Words separated by white space and comments, a quoted part inside the
// word it stands in, read backwards and forwards.
TEST(StatementReader, SpacedWordsForwardsAndBackwards) {
  const ReadRules rules;
  const char text[] = "SELECT a='x y' /* z */FROM`t u` -- w";
  const char *end = text + sizeof text - 1;
  std::vector<std::string> forwards;
  TextReader reader(rules, text, end);
  for (std::string_view w; !(w = next_spaced_word(reader)).empty();) forwards.emplace_back(w);
  EXPECT_EQ(forwards, (std::vector<std::string>{"SELECT", "a='x y'", "FROM`t u`"}));
  std::string_view last[4];
  last_spaced_words(rules, text, end, last);
  EXPECT_EQ(last[0], "FROM`t u`");
  EXPECT_EQ(last[1], "a='x y'");
  EXPECT_EQ(last[2], "SELECT");
  EXPECT_TRUE(last[3].empty());
  EXPECT_EQ(spaced_word_before(rules, text, text + 14), "a='x y'");
  EXPECT_EQ(spaced_word_before(rules, text, text + 3), "SEL");
  EXPECT_TRUE(spaced_word_before(rules, text, text).empty());
  // Tabs and runs of blanks separate words as one blank does.
  const char blanks[] = "  SELECT a\tFROM  t ";
  std::string_view words[5];
  last_spaced_words(rules, blanks, blanks + sizeof blanks - 1, words);
  EXPECT_EQ(std::vector<std::string_view>(words, words + 5),
            (std::vector<std::string_view>{"t", "FROM", "a", "SELECT", ""}));
}

}  // namespace
