// Statement preparation: the marker scan, the INSERT batching decision,
// the statement-kind tests and text routines, names and patterns escaped
// into the SQL the driver writes, the two prepare entry points with their
// conversion, and parameter binding with the small parameter functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/desc.h"
#include "driver/internal_statements.h"
#include "driver/positioned.h"
#include "driver/prepare.h"
#include "driver/sql_escape.h"
#include "driver/sql_text.h"
#include "tests/common/thread_state.h"
#include "tests/driver/statement_fixture.h"

namespace {

using nvtest::TestStatement;

std::vector<uint64_t> markers_of(const Stmt *stmt) {
  const auto *p = reinterpret_cast<const uint64_t *>(stmt->marker_positions.buffer);
  return std::vector<uint64_t>(p, p + stmt->marker_count);
}

TEST(MarkerScan, QuotesBracesAndMultibyteText) {
  struct Case {
    const char *collation;
    std::string text;
    std::string sent;  // the text as it goes, but for its values
    std::vector<uint64_t> markers;
  } cases[] = {
      {"utf8_general_ci", "SELECT '?', \"?\", `?`, ?", "SELECT '?', \"?\", `?`, ?", {22}},
      {"utf8_general_ci", "SELECT 'it''s', ?", "SELECT 'it''s', ?", {16}},
      {"utf8_general_ci", "SELECT \"a\"\"?\", `b``?`, ?", "SELECT \"a\"\"?\", `b``?`, ?", {23}},
      {"utf8_general_ci", "SELECT 'a\\'?', ?", "SELECT 'a\\'?', ?", {15}},
      // outside quoted parts a backslash is an ordinary character, as the
      // server reads it
      {"utf8_general_ci", "SELECT \\?, ?", "SELECT \\?, ?", {8, 11}},
      {"utf8_general_ci", "SELECT 'open ?", "SELECT 'open ?", {}},
      {"utf8_general_ci", "SELECT ?\\", "SELECT ?\\", {7}},
      {"utf8_general_ci", "SELECT 'é?', ?", "SELECT 'é?', ?", {14}},
      // the leading brace and the last closing brace outside quotes
      {"utf8_general_ci", "{call p(?, ?)}", " call p(?, ?) ", {8, 11}},
      {"utf8_general_ci", "\n\t {call p(?)}", "\n\t  call p(?) ", {11}},
      {"utf8_general_ci", "  {?}", "   ? ", {3}},
      {"utf8_general_ci", "{'?'}", " '?' ", {}},
      {"utf8_general_ci", "{call p('}')", " call p('}')", {}},
      {"utf8_general_ci", "{call p('}', ?)}", " call p('}', ?) ", {13}},
      {"utf8_general_ci", "{call p(?)} }", " call p(?)}  ", {8}},
      {"utf8_general_ci", "SELECT {fn now()}, ?", "SELECT {fn now()}, ?", {19}},
      // a 0x5C trail byte is no backslash in gbk and sjis, but is in latin1
      {"gbk_chinese_ci", "SELECT '\x81\x5C', ?", "SELECT '\x81\x5C', ?", {13}},
      {"gbk_chinese_ci", "SELECT \x81\x5C?", "SELECT \x81\x5C?", {9}},
      {"sjis_japanese_ci", "SELECT '\x95\x5C', ?", "SELECT '\x95\x5C', ?", {13}},
      {"latin1_swedish_ci", "SELECT '\x81\x5C', ?", "SELECT '\x81\x5C', ?", {}},
      {"gbk_chinese_ci", "{\x81\x5C?}", " \x81\x5C? ", {3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestStatement t(c.collation);
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    // The text stays as the application wrote it; the braces go as blanks.
    EXPECT_EQ(t.text(), c.text);
    std::string sent = t.text();
    blank_braces(t.stmt(), sent.data(), 0, sent.size());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(markers_of(t.stmt()), c.markers);
    EXPECT_EQ(t.stmt()->state, ST_PREPARED);
    EXPECT_EQ(t.stmt()->apd->count, static_cast<SQLLEN>(c.markers.size()));
    EXPECT_EQ(t.stmt()->ipd->count, static_cast<SQLLEN>(c.markers.size()));
  }
}

// The text keeps the braces of an ODBC escape around it; what the driver
// asks of it reads past them, as the server gets them: as blanks.
TEST(MarkerScan, QuestionsOfAnEscapedStatementLookPastItsBraces) {
  TestStatement t;
  ASSERT_EQ(t.prepare("{call p(?, ?)}"), SQL_SUCCESS);
  EXPECT_TRUE(is_call_statement(t.stmt()->stmt_text));
  EXPECT_TRUE(t.stmt()->text_kind.call);
  EXPECT_TRUE(is_select_statement("{SELECT 1}"));
  EXPECT_TRUE(is_set_names_statement(t.dbc()->cxn_charset, " {SET NAMES gbk}"));
  EXPECT_FALSE(is_set_names_statement(t.dbc()->cxn_charset, "SELECT 1; {SET NAMES gbk}"));
  // The cursor that WHERE CURRENT OF names ends before the closing brace.
  ASSERT_EQ(t.prepare("{UPDATE t SET a = ? WHERE CURRENT OF c1}"), SQL_SUCCESS);
  Stmt *cursor = nullptr;
  ASSERT_NE(check_if_positioned_cursor_exists(t.stmt(), &cursor), nullptr);
  EXPECT_NE(std::string(t.stmt()->error.message).find("Cursor 'c1' does not exist"),
            std::string::npos)
      << t.stmt()->error.message;
}

// A SET that may change the session's sql_mode is known at the prepare, so
// that the mode is read again after it runs: the mode named in any
// quoting or scope, or a target the reader cannot tell for a name.
TEST(MarkerScan, SetsThatMayChangeTheSqlMode) {
  struct Case {
    bool ansi_quotes;
    const char *text;
    bool names;
  } cases[] = {
      {true, "SET sql_mode = ''", true},
      {true, "set SQL_MODE = ''", true},
      {true, "SET `sql_mode` = ''", true},
      {true, "SET \"sql_mode\" = ''", true},
      {true, "SET @@sql_mode = ''", true},
      {true, "SET @@session.sql_mode = ''", true},
      {true, "SET @@SESSION.`sql_mode` = ''", true},
      {true, "SET SESSION sql_mode = ''", true},
      {true, "SET LOCAL \"sql_mode\" = ''", true},
      {true, "SET @a = 1, sql_mode = ''", true},
      {true, "SELECT 1; SET sql_mode = ''", true},
      {true, "/*!40101 SET sql_mode = '' */", true},
      {true, "{SET sql_mode = ''}", true},
      // Targets the reader cannot tell for a name.
      {false, "SET \"sql_mode\" = ''", true},
      {true, "SET 'sql_mode' = ''", true},
      {true, "SET @@`sql_mode", true},
      {true, "SET", true},
      // Assignments to anything else.
      {true, "SET @sql_mode = ''", false},
      {true, "SET @a = @@sql_mode", false},
      {true, "SET autocommit = 1, @b = 'sql_mode'", false},
      {true, "SET NAMES utf8", false},
      {true, "SET `sql_mode_x` = 1", false},
      {true, "UPDATE t SET sql_mode = 1", false},
      {true, "SELECT 'SET sql_mode = 1'", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestStatement t;
    t.dbc()->ansi_quotes = c.ansi_quotes;
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    EXPECT_EQ(t.stmt()->text_kind.names_sql_mode != 0, c.names);
  }
}

TEST(MarkerScan, BatchInsertConditions) {
  struct Case {
    int32_t cache_insert_values;
    uint32_t autocommit_wish;  // 0 none, 1 on, 2 off
    const char *text;
    bool batch;
  } cases[] = {
      {1, 2, "INSERT INTO t VALUES (?,?)", true},
      {1, 2, "  insert into t values (?)", true},
      {1, 1, "INSERT INTO t VALUES (?,?)", false},
      {1, 0, "INSERT INTO t VALUES (?,?)", false},
      {0, 2, "INSERT INTO t VALUES (?,?)", false},
      {1, 2, "INSERT INTO t VALUES (1,2)", false},
      {1, 2, "INSERT INTO t VALUES ('?')", false},
      {1, 2, "SELECT ?", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestStatement t;
    t.ds()->cache_insert_values = c.cache_insert_values;
    t.dbc()->autocommit_wish = c.autocommit_wish;
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    EXPECT_EQ(t.stmt()->batch_insert != 0, c.batch);
  }
}

// Rows are collected only where the collected INSERT inserts what the rows
// one by one would: every marker inside the one VALUES group, which is then
// repeated per row while the text around it stays once.
TEST(MarkerScan, BatchInsertNeedsEveryMarkerInTheOneValuesGroup) {
  struct Case {
    const char *text;
    const char *group;  // null: the rows run one by one
  } cases[] = {
      {"INSERT INTO t VALUES (?,?)", "(?,?)"},
      {"INSERT INTO t (a, b, c) VALUES (?, NOW(), ?)", "(?, NOW(), ?)"},
      {"INSERT INTO t VALUES (1, ?)", "(1, ?)"},
      {"INSERT INTO t VALUES (?) ON DUPLICATE KEY UPDATE a = VALUES(a)", "(?)"},
      {"insert into t value(?)", "(?)"},
      {"INSERT INTO t VALUES (')', \"(\", ?)", "(')', \"(\", ?)"},
      {"INSERT INTO `values` (`values`, values_x) VALUES (?, ?)", "(?, ?)"},
      {"INSERT INTO t VALUES (?), (?)", nullptr},
      {"INSERT INTO t VALUES (?, ?) , (1, 2)", nullptr},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = ?", nullptr},
      {"INSERT INTO t SET a = ?", nullptr},
      {"INSERT INTO t SELECT ? FROM u", nullptr},
      {"INSERT INTO t VALUES ROW(?)", nullptr},
      {"INSERT INTO t (a) VALUES", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestStatement t;
    t.ds()->cache_insert_values = 1;
    t.dbc()->autocommit_wish = 2;
    ASSERT_EQ(t.prepare(c.text), SQL_SUCCESS);
    ASSERT_EQ(t.stmt()->batch_insert != 0, c.group != nullptr);
    if (c.group) {
      EXPECT_EQ(std::string(t.stmt()->stmt_text + t.stmt()->values_group_begin,
                            t.stmt()->stmt_text + t.stmt()->values_group_end),
                c.group);
    }
  }
}

TEST(MarkerScan, PrepareAgainKeepsBindingsAndForgetsTheSavedText) {
  TestStatement t;
  ASSERT_EQ(t.prepare("SELECT ?, ?"), SQL_SUCCESS);
  SQLINTEGER value = 7;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &value, 0, nullptr),
            SQL_SUCCESS);
  t.stmt()->saved_text = dupp_str("SELECT 1", SQL_NTS);
  t.stmt()->state = ST_EXECUTED;
  std::string text = "SELECT ?";
  ASSERT_EQ(NorvikPrepare(t.stmt(), reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, false),
            SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->saved_text, nullptr);
  EXPECT_EQ(t.stmt()->state, ST_PREPARED);
  EXPECT_EQ(t.stmt()->marker_count, 1u);
  EXPECT_NE(t.stmt()->stmt_text, text.data());  // a copy
  ASSERT_EQ(t.stmt()->apd->count, 2);
  EXPECT_EQ(desc_get_rec(t.stmt()->apd, 1, false)->data_ptr, &value);
  EXPECT_TRUE(desc_get_rec(t.stmt()->apd, 1, false)->par.bound);
}

TEST(MarkerScan, HandOverAndBadLengths) {
  TestStatement t;
  char *given = dupp_str("SELECT ? FROM t", SQL_NTS);
  ASSERT_EQ(nv_SQLPrepare(t.stmt(), reinterpret_cast<SQLCHAR *>(given), 8, true), SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->stmt_text, given);  // the statement owns it now
  EXPECT_EQ(t.text(), "SELECT ?");
  EXPECT_EQ(nv_SQLPrepare(t.stmt(), nullptr, SQL_NTS, false), SQL_SUCCESS);
  EXPECT_EQ(t.text(), "");
  EXPECT_EQ(nv_SQLPrepare(t.stmt(), reinterpret_cast<SQLCHAR *>(const_cast<char *>("SELECT 1")),
                          -5, false),
            SQL_ERROR);
  EXPECT_EQ(t.diag().state, "HY090");
  EXPECT_EQ(t.text(), "");  // the earlier preparation stands
}

TEST(StatementText, KindTests) {
  struct Case {
    const char *text;
    bool select, insert, load, call;
  } cases[] = {
      {"SELECT 1", true, false, false, false},
      {" \t\nselect 1", true, false, false, false},
      {"SELECTED", true, false, false, false},
      {"insert into t", false, true, false, false},
      {"  Load data infile", false, false, true, false},
      {"call p()", false, false, false, true},
      {"CAL", false, false, false, false},
      {"", false, false, false, false},
      {nullptr, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(is_select_statement(c.text), c.select);
    EXPECT_EQ(is_insert_statment(c.text), c.insert);
    EXPECT_EQ(is_load_statment(c.text), c.load);
    EXPECT_EQ(is_call_statement(c.text), c.call);
  }
  EXPECT_EQ(nvodbc_strcasecmp("abc", "ABC"), 0);
  EXPECT_LT(nvodbc_strcasecmp("abc", "abd"), 0);
  EXPECT_LT(nvodbc_strcasecmp("ab", "abc"), 0);
  EXPECT_EQ(nvodbc_casecmp("abcx", "ABCy", 3), 0);
}

// Names and patterns in the SQL the driver writes (catalog queries, the
// statements of positioned operations) go through SqlText and so through
// the one escaper, in the connection's set and escape mode.  A pattern
// matches only the text itself: escaped for LIKE and then for the string;
// a name is backquoted.  A text that is not well formed in the set is
// refused.
TEST(DriverBuiltSql, NamesAndPatternsThroughTheEscaper) {
  struct Case {
    const char *collation;
    bool identifier;
    bool no_backslash;
    std::string from;
    const char *to;  // null: refused
  } cases[] = {
      {"gbk_chinese_ci", false, false, "a'b%_c\\\"", "a\\'b\\\\%\\\\_c\\\\\\\\\\\""},
      {"gbk_chinese_ci", false, true, "a'b%_c\\\"", "a''b\\%\\_c\\\\\""},
      {"gbk_chinese_ci", false, false, std::string("\0\n\r\x1a", 4), "\\0\\n\\r\\Z"},
      {"gbk_chinese_ci", false, false, "\x81\x5C'", "\x81\x5C\\'"},  // the gbk character stays whole
      {"gbk_chinese_ci", false, false, "\x81'", nullptr},                // not gbk text
      {"gbk_chinese_ci", true, false, "a`b'%", "`a``b'%`"},
      {"gbk_chinese_ci", true, false, "\x81\x60`", "`\x81\x60```"},
      {"gbk_chinese_ci", true, false, "a\x81", nullptr},
      {"gbk_chinese_ci", true, false, "a`b``", "`a``b`````"},
      {"gbk_chinese_ci", true, false, "", "``"},
      // The sjis character 81 60 keeps its trail byte, which is a
      // backquote; a lone lead byte would swallow the closing one.
      {"sjis_japanese_ci", true, false, "\x81\x60`", "`\x81\x60```"},
      {"sjis_japanese_ci", true, false, "a\x81", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.collation + (" " + c.from));
    TestStatement t(c.collation);
    t.dbc()->handle.server_status = c.no_backslash ? SERVER_STATUS_NO_BACKSLASH_ESCAPES : 0;
    SqlText sql(t.stmt());
    if (c.identifier)
      sql.name(c.from.data(), c.from.size());
    else
      sql.add_literal_pattern(c.from.data(), c.from.size());
    EXPECT_EQ(sql.ok(), c.to != nullptr);
    EXPECT_EQ(sql.refused(), c.to == nullptr);
    if (c.to) {
      EXPECT_EQ(std::string(sql.text(), sql.length()), c.to);
    }
  }
}

// The two escapers that nothing in the driver calls keep their own
// contracts: the bounded output of nvodbc_escape_string, and the set
// that dynstr_append_quoted_name is given (bytes when none).
TEST(StatementText, EscapersNothingCallsKeepTheirContracts) {
  struct Case {
    bool identifier;
    std::string from;
    size_t size;
    std::string to;
    SQLLEN result;
  } cases[] = {
      {false, "a'b%_c\\\"", 0, "a\\'b\\\\%\\\\_c\\\\\\\\\\\"", 17},
      {true, "a`b'%", 0, "a``b'%", 6},
      {false, "abcdef", 4, "abc", -1},
      {false, "ab'", 4, "ab", -1},
      {false, "ab'", 5, "ab\\'", 4},
      {false, "\x81'", 0, "", -1},  // not gbk text: refused
  };
  TestStatement t("gbk_chinese_ci");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    std::string out(4 * c.from.size() + 1, '#');
    EXPECT_EQ(nvodbc_escape_string(&t.dbc()->handle, out.data(), c.size, c.from.data(),
                                   c.from.size(), c.identifier),
              c.result);
    EXPECT_EQ(std::string(out.c_str()), c.to);
  }

  dynamic_string names;
  ASSERT_FALSE(init_dynamic_string(&names, "", 16, 16));
  EXPECT_EQ(dynstr_append_quoted_name(&names, "a`b``"), 0);
  EXPECT_EQ(dynstr_append_quoted_name(&names, ""), 0);
  EXPECT_EQ(dynstr_append_quoted_name(&names, "\x81`"), 0);  // no set: bytes
  EXPECT_STREQ(names.text, "`a``b`````"
                           "``"
                           "`\x81```");
  const charset_info *sjis = get_charset_by_name("sjis_japanese_ci", 0);
  dynstr_set(&names, "");
  EXPECT_EQ(dynstr_append_quoted_name(&names, "\x81\x60`", sjis), 0);
  EXPECT_STREQ(names.text, "`\x81\x60```");
  EXPECT_EQ(dynstr_append_quoted_name(&names, "a\x81", sjis), 2);
  dynstr_free(&names);
}

TEST(StatementText, Copies) {
  char *copy = dupp_str("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  nv_no_flags_free(copy);
  copy = dupp_str(nullptr, 10);
  EXPECT_STREQ(copy, "");
  nv_no_flags_free(copy);

  TestStatement t;
  struct Case {
    SQLSMALLINT size;
    SQLRETURN rc;
    const char *copied;
  } cases[] = {{SQL_NTS, SQL_SUCCESS, "catalog"}, {8, SQL_SUCCESS, "catalog"},
               {7, SQL_SUCCESS_WITH_INFO, "catalo"}, {1, SQL_SUCCESS_WITH_INFO, ""},
               {-2, SQL_ERROR, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    SQLCHAR target[16] = "########";
    SQLSMALLINT length = -1;
    EXPECT_EQ(copy_str_data(SQL_HANDLE_STMT, t.handle(), target, c.size, &length, "catalog"),
              c.rc);
    if (c.copied) {
      EXPECT_STREQ(reinterpret_cast<char *>(target), c.copied);
      EXPECT_EQ(length, 7);
    } else {
      EXPECT_EQ(t.diag().state, "HY090");
    }
  }
}

TEST(PrepareEntry, TextIsConvertedToTheConnectionCharacterSet) {
  {  // 8-bit text in latin1 on a utf8 connection
    TestStatement t("latin1_swedish_ci", "utf8_general_ci");
    SQLCHAR text[] = "SELECT '\xE9', ?";
    EXPECT_EQ(SQLPrepare(t.handle(), text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(t.text(), "SELECT '\xC3\xA9', ?");
    EXPECT_EQ(t.stmt()->marker_count, 1u);
  }
  {  // the same sets: the caller's text is copied as it is
    TestStatement t("latin1_swedish_ci");
    SQLCHAR text[] = "SELECT '\xE9', ? FROM t";
    EXPECT_EQ(SQLPrepare(t.handle(), text, 13), SQL_SUCCESS);
    EXPECT_EQ(t.text(), "SELECT '\xE9', ?");
    EXPECT_NE(t.stmt()->stmt_text, reinterpret_cast<char *>(text));
  }
  {  // wide text on a latin1 connection
    TestStatement t("latin1_swedish_ci");
    std::u16string text = u"SELECT '\u00E9', ?";
    EXPECT_EQ(SQLPrepareW(t.handle(), reinterpret_cast<SQLWCHAR *>(text.data()), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(t.text(), "SELECT '\xE9', ?");
  }
}

TEST(PrepareEntry, UnconvertibleCharactersAre22018) {
  TestStatement t("utf8_general_ci", "latin1_swedish_ci");
  ASSERT_EQ(t.prepare("SELECT 1"), SQL_SUCCESS);
  SQLCHAR text[] = "SELECT '\xE4\xB8\xAD', ?";  // not in latin1
  EXPECT_EQ(SQLPrepare(t.handle(), text, SQL_NTS), SQL_ERROR);
  nvtest::Diag d = t.diag();
  EXPECT_EQ(d.state, "22018");
  EXPECT_EQ(d.message, std::string(t.dbc()->error_prefix) +
                           "The statement text included characters that could not be converted "
                           "to the connection character set");
  std::u16string wide = u"SELECT '\u4E2D'";
  EXPECT_EQ(SQLPrepareW(t.handle(), reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(t.diag().state, "22018");
  EXPECT_EQ(t.text(), "SELECT 1");  // the earlier preparation stands
}

// The connection's status word (whether backslashes escape) changes with
// every reply the connection reads, on the thread that reads it: the
// preparation reads it under the connection's lock, so a status written
// under the lock is the one the markers are found by.
TEST(PrepareThreads, TheEscapeModeIsReadUnderTheConnectionLock) {
  TestStatement t;
  Dbc *dbc = t.dbc();
  dbc->handle.server_status = 0;  // backslashes escape
  dbc->lock.lock();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread preparing([&] {
    tid = nvtest::this_thread_tid();
    t.prepare("SELECT 'a\\'?', ?");
    done = true;
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Until it waits for the lock, or finishes without it.
  while (!done && nvtest::sleeping_in(tid.load()) != SYS_futex) std::this_thread::yield();
  const bool read_without_the_lock = done.load();
  dbc->handle.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  dbc->lock.unlock();
  preparing.join();
  EXPECT_FALSE(read_without_the_lock);
  EXPECT_EQ(markers_of(t.stmt()), std::vector<uint64_t>{11});
}

TEST(Binding, RecordsFilledByType) {
  struct Case {
    SQLSMALLINT c_type, sql_type;
    SQLULEN column_size;
    SQLSMALLINT digits;
    SQLSMALLINT bound_c_type;
    SQLULEN length;
    SQLSMALLINT precision, scale;
  } cases[] = {
      {SQL_C_CHAR, SQL_VARCHAR, 30, 2, SQL_C_CHAR, 30, 0, 0},
      {SQL_C_BINARY, SQL_LONGVARBINARY, 1000, 0, SQL_C_BINARY, 1000, 0, 0},
      {SQL_C_CHAR, SQL_DECIMAL, 12, 3, SQL_C_CHAR, 0, 12, 3},
      {SQL_C_DOUBLE, SQL_FLOAT, 53, 4, SQL_C_DOUBLE, 0, 53, 0},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, SQL_C_TYPE_TIMESTAMP, 0, 6, 0},
      {SQL_C_DEFAULT, SQL_INTEGER, 10, 0, SQL_C_LONG, 0, 0, 0},
      {SQL_C_DEFAULT, SQL_WVARCHAR, 10, 0, SQL_C_WCHAR, 0, 0, 0},
      {SQL_C_DEFAULT, SQL_BIGINT, 19, 0, SQL_C_SBIGINT, 0, 0, 0},
      {SQL_C_LONG, SQL_INTEGER, 10, 5, SQL_C_LONG, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql_type);
    TestStatement t;
    char buffer[8];
    SQLLEN length = 3;
    ASSERT_EQ(SQLBindParameter(t.handle(), 1, SQL_PARAM_INPUT, c.c_type, c.sql_type,
                               c.column_size, c.digits, buffer, sizeof buffer, &length),
              SQL_SUCCESS);
    const DescRec *a = desc_get_rec(t.stmt()->apd, 0, false);
    const DescRec *i = desc_get_rec(t.stmt()->ipd, 0, false);
    ASSERT_TRUE(a && i);
    EXPECT_EQ(a->concise_type, c.bound_c_type);
    EXPECT_EQ(a->octet_length, 8);
    EXPECT_EQ(a->data_ptr, buffer);
    EXPECT_EQ(a->octet_length_ptr, &length);
    EXPECT_EQ(a->indicator_ptr, &length);
    EXPECT_TRUE(a->par.bound);
    EXPECT_EQ(i->concise_type, c.sql_type);
    EXPECT_EQ(i->parameter_type, SQL_PARAM_INPUT);
    EXPECT_EQ(i->length, c.length);
    EXPECT_EQ(i->precision, c.precision);
    EXPECT_EQ(i->scale, c.scale);
  }
}

TEST(Binding, BigintAsTextAndSetParam) {
  TestStatement t;
  t.ds()->dflt_bigint_bind_str = 1;
  SQLLEN length = SQL_NTS;
  char buffer[24] = "12345678901234";
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_BIGINT, 19, 0,
                                buffer, 0, &length),
            SQL_SUCCESS);
  EXPECT_EQ(desc_get_rec(t.stmt()->apd, 0, false)->concise_type, SQL_C_CHAR);
  ASSERT_EQ(SQLSetParam(t.handle(), 2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, buffer, &length),
            SQL_SUCCESS);
  EXPECT_EQ(desc_get_rec(t.stmt()->apd, 1, false)->octet_length, SQL_SETPARAM_VALUE_MAX);
  EXPECT_EQ(desc_get_rec(t.stmt()->ipd, 1, false)->parameter_type, SQL_PARAM_INPUT_OUTPUT);
}

TEST(Binding, BindingAgainReleasesACollectedValue) {
  TestStatement t;
  SQLLEN length = SQL_DATA_AT_EXEC;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                nullptr, 0, &length),
            SQL_SUCCESS);
  t.collect(1, "collected");
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                nullptr, 0, &length),
            SQL_SUCCESS);
  const DescRec *a = desc_get_rec(t.stmt()->apd, 0, false);
  EXPECT_EQ(a->par.value, nullptr);
  EXPECT_FALSE(a->par.alloced);
}

TEST(Binding, ParameterZeroIsRefusedAndChangesNothing) {
  TestStatement t;
  ASSERT_EQ(t.prepare("SELECT ?"), SQL_SUCCESS);
  SQLINTEGER value = 1;
  ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                &value, 0, nullptr),
            SQL_SUCCESS);
  const DescRec apd_before = *desc_get_rec(t.stmt()->apd, 0, false);
  const DescRec ipd_before = *desc_get_rec(t.stmt()->ipd, 0, false);
  EXPECT_EQ(SQLBindParameter(t.handle(), 0, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0,
                             &value, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(t.diag().state, "HY093");
  EXPECT_EQ(t.stmt()->apd->count, 1);
  EXPECT_EQ(t.stmt()->ipd->count, 1);
  EXPECT_EQ(std::memcmp(&apd_before, desc_get_rec(t.stmt()->apd, 0, false), sizeof apd_before), 0);
  EXPECT_EQ(std::memcmp(&ipd_before, desc_get_rec(t.stmt()->ipd, 0, false), sizeof ipd_before), 0);
}

TEST(Binding, InputOutputParameterOfACallSendsNothingAtBinding) {
  // No server is behind this connection: a statement sent at binding time
  // would fail the call.
  TestStatement t;
  ASSERT_EQ(t.prepare("CALL p(?)"), SQL_SUCCESS);
  char buffer[8] = "abc";
  SQLLEN length = SQL_NTS;
  EXPECT_EQ(SQLBindParameter(t.handle(), 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0,
                             buffer, sizeof buffer, &length),
            SQL_SUCCESS);
  EXPECT_EQ(t.diag().state, "00000");
}

TEST(ParameterInfo, NumParamsDescribeParamAndArrayOptions) {
  TestStatement t;
  ASSERT_EQ(t.prepare("INSERT INTO t VALUES (?, ?, '?')"), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLNumParams(t.handle(), &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(SQLNumParams(t.handle(), nullptr), SQL_SUCCESS);

  for (int32_t big_packets : {0, 1}) {
    t.ds()->big_packets = big_packets;
    for (SQLUSMALLINT number : {1, 2}) {
      SQLSMALLINT type = 0, digits = -7, nullable = 0;
      SQLULEN size = 0;
      EXPECT_EQ(SQLDescribeParam(t.handle(), number, &type, &size, &digits, &nullable),
                SQL_SUCCESS);
      EXPECT_EQ(type, SQL_VARCHAR);
      EXPECT_EQ(size, big_packets ? 25165824u : 255u);
      EXPECT_EQ(digits, -7);
      EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    }
  }
  // A number that names no marker.
  for (SQLUSMALLINT number : {0, 3, 9}) {
    SQLSMALLINT type = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeParam(t.handle(), number, &type, &size, nullptr, &nullable), SQL_ERROR);
    EXPECT_EQ(t.diag().state, "07009");
    EXPECT_EQ(type, 0);
  }

  SQLULEN processed = 0;
  EXPECT_EQ(SQLParamOptions(t.handle(), 5, &processed), SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->apd->array_size, 5u);
  EXPECT_EQ(t.stmt()->ipd->rows_processed_ptr, &processed);
  EXPECT_EQ(SQLSetScrollOptions(t.handle(), SQL_CONCUR_READ_ONLY, 0, 20), SQL_SUCCESS);
  EXPECT_EQ(t.stmt()->ard->array_size, 20u);
}

}  // namespace
