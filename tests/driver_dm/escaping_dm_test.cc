// Names and values that try to leave their literal, through unixODBC
// against the test server, each body in the 8-bit and the wide form where
// text is involved: on a gbk connection (a set whose trail bytes include
// the backslash) and under NO_BACKSLASH_ESCAPES every value is taken
// literally and matches the rows that hold it; names that cannot be
// written are refused with nothing sent; wide text with an unpaired
// surrogate is a conversion error and sends nothing.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/pyodbc_runner.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class EscapingDm : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvesc_gbk", {"CHARSET=gbk"}},
                  {"nvesc_gbk_show", {"CHARSET=gbk", "NO_I_S=1"}},
                  {"nvesc_utf8", {}},
                  {"nvesc_mb4", {"CHARSET=utf8mb4"}}});
  }
  std::string table(const char *base) const { return base + std::string(nvtest::form_name(form())); }

  // Binds parameter 1 to a value: 8-bit bytes as they are (SQL_C_CHAR),
  // or UTF-8 text as UTF-16 (SQL_C_WCHAR) in the wide form.
  void bind(const std::string &value) {
    length_ = 0;
    if (form() == Form::ansi) {
      narrow_ = value;
      length_ = static_cast<SQLLEN>(narrow_.size());
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                 narrow_.data(), length_, &length_),
                SQL_SUCCESS);
    } else {
      wide_ = nvtest::to_wide(value);
      length_ = static_cast<SQLLEN>(wide_.size() * sizeof(SQLWCHAR));
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0,
                                 wide_.data(), length_, &length_),
                SQL_SUCCESS);
    }
  }

  // The one number a statement with one parameter answers.
  long count(const std::string &sql, const std::string &value) {
    bind(value);
    if (HasFatalFailure()) return -1;
    const SQLRETURN rc = exec(sql);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << diag().message;
    SQLINTEGER n = -1;
    if (SQL_SUCCEEDED(rc) && SQLFetch(stmt) == SQL_SUCCESS)
      SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, nullptr);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return n;
  }

  // The rows SQLForeignKeys answers for a foreign-key table name (UTF-8,
  // or bytes in the 8-bit form).
  SQLRETURN foreign_keys(const std::string &fk_table, long *rows) {
    SQLRETURN rc;
    if (form() == Form::ansi) {
      std::string t = fk_table;
      rc = SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                          reinterpret_cast<SQLCHAR *>(t.data()), SQL_NTS);
    } else {
      auto t = nvtest::to_wide(fk_table);
      rc = SQLForeignKeysW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                           t.data(), SQL_NTS);
    }
    *rows = 0;
    last_state_ = diag().state;
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(stmt))) ++*rows;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rc;
  }

  // The statements the server received since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> texts;
    const auto all = server->statements();
    for (size_t i = mark_; i < all.size(); ++i)
      if (all[i].kind != "ping") texts.push_back(all[i].text);
    mark_ = all.size();
    return texts;
  }

  std::string last_state_;  // the SQLSTATE of the last foreign_keys call
  std::string narrow_;
  std::basic_string<SQLWCHAR> wide_;
  SQLLEN length_ = 0;
  size_t mark_ = 0;
};

// The value `中' OR 1=1 -- ` matched every row while it could end its
// literal: the gbk bytes of a wide value's UTF-8, or an 8-bit lead byte
// before the quote, joined the escaping backslash.
TEST_P(EscapingDm, ValuesAreTakenLiterallyOnAGbkConnection) {
  open("nvesc_gbk");
  const std::string tw = table("tw");
  run("DROP TABLE IF EXISTS " + tw);
  run("CREATE TABLE " + tw + " (a VARCHAR(40))");
  // In the 8-bit form the bytes are gbk: a character (AA 5C is one too).
  const std::vector<std::string> hostile =
      form() == Form::ansi
          ? std::vector<std::string>{"\xD6\xD0' OR 1=1 -- ", "\xAA\\' OR 1=1 -- "}
          : std::vector<std::string>{"\xE4\xB8\xAD' OR 1=1 -- ", "\xE4\xB8\xAD\\' OR 1=1 -- "};
  for (const std::string &value : {std::string("x"), std::string("y")}) {
    bind(value);
    run("INSERT INTO " + tw + " VALUES (?)");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
  for (const std::string &value : hostile) {
    SCOPED_TRACE(value);
    bind(value);
    run("INSERT INTO " + tw + " VALUES (?)");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + tw + " WHERE a = ?", value), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM " + tw + " WHERE a = ?", "x"), 1);
  // A lead byte that starts no character is no gbk text: the value, in
  // hexadecimal, matches no row (and the server would not store it).
  if (form() == Form::ansi) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + tw + " WHERE a = ?", "\xBF' OR 1=1 -- "), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + tw + " WHERE a = ?", "\xAA' OR 1=1 -- "), 0);
  }
}

// Without backslash escapes a backslash is an ordinary character and a
// quote is doubled.
TEST_P(EscapingDm, ValuesAreTakenLiterallyWithoutBackslashEscapes) {
  open("nvesc_utf8");
  const std::string tn = table("tn");
  run("DROP TABLE IF EXISTS " + tn);
  run("CREATE TABLE " + tn + " (a VARCHAR(40))");
  run("INSERT INTO " + tn + " VALUES ('x'), ('y')");
  run("SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
  for (const std::string value : {"x\\", "x\\' OR 1=1 -- ", "C:\\'"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + tn + " WHERE a = ?", value), 0);
    bind(value);
    run("INSERT INTO " + tn + " VALUES (?)");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + tn + " WHERE a = ?", value), 1);
  }
}

// SQLForeignKeys on the SHOW road finds the table by a LIKE pattern that
// must match the name alone.  A gbk name that is not gbk text cannot be
// written at all: refused, nothing sent.
TEST_P(EscapingDm, ForeignKeyTableNamesOnTheShowRoad) {
  open("nvesc_gbk_show");
  const std::string parent = table("fkparent"), ab = table("ab");
  run("DROP TABLE IF EXISTS " + ab);
  run("DROP TABLE IF EXISTS " + parent);
  run("CREATE TABLE " + parent + " (id INT PRIMARY KEY)");
  run("CREATE TABLE " + ab + " (p INT, FOREIGN KEY (p) REFERENCES " + parent + " (id))");
  long rows = -1;
  ASSERT_EQ(foreign_keys(ab, &rows), SQL_SUCCESS) << diag().message;
  EXPECT_EQ(rows, 1);
  // "a\b" is not "ab", "a_" is not "ab".
  const std::string a = ab.substr(0, 1), rest = ab.substr(2);
  for (const std::string &name : {a + "\\b" + rest, a + "_" + rest, a + "%"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(foreign_keys(name, &rows), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows, 0);
  }
  const std::string quote = "x' OR 1=1 -- ";
  for (bool no_backslash : {false, true}) {
    if (no_backslash) run("SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
    sent();
    ASSERT_EQ(foreign_keys(quote, &rows), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(sent(), std::vector<std::string>{no_backslash
                                                   ? "SHOW TABLE STATUS LIKE 'x'' OR 1=1 -- '"
                                                   : "SHOW TABLE STATUS LIKE 'x\\' OR 1=1 -- '"});
  }
  if (form() == Form::ansi) {
    sent();
    EXPECT_EQ(foreign_keys("\xBF' OR 1=1 -- ", &rows), SQL_ERROR);
    EXPECT_EQ(last_state_, "HY090");
    EXPECT_EQ(sent(), std::vector<std::string>{});
  } else {
    // The same characters in wide text are gbk text once converted.
    ASSERT_EQ(foreign_keys("\xE4\xB8\xAD' OR 1=1 -- ", &rows), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows, 0);
  }
}

// A wide value goes out as UTF-8 with the introducer of the connection's
// own set when that is a UTF-8 one.
TEST_P(EscapingDm, WideValuesCarryTheConnectionsUtf8Introducer) {
  if (form() == Form::ansi) GTEST_SKIP() << "8-bit values carry no introducer here";
  for (const char *dsn : {"nvesc_mb4", "nvesc_utf8"}) {
    SCOPED_TRACE(dsn);
    open(dsn);
    sent();
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT 1 AS n) AS t WHERE ? <> ''", "\xC3\xA9'"), 1);
    const std::string introducer = std::string(dsn) == "nvesc_mb4" ? "_utf8mb4" : "";
    const std::vector<std::string> texts = sent();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "SELECT COUNT(*) FROM (SELECT 1 AS n) AS t WHERE " + introducer +
                                "'\xC3\xA9\\'' <> ''");
  }
}

// Wide text with an unpaired surrogate anywhere in it: a conversion error,
// and nothing of it reaches the server.  The text is wide in both forms;
// the 8-bit one tries a high surrogate, the wide one a low one.
TEST_P(EscapingDm, UnpairedSurrogatesAreConversionErrorsAndSendNothing) {
  open("nvesc_utf8");
  run("DROP TABLE IF EXISTS w");
  run("CREATE TABLE w (id INT)");
  run("INSERT INTO w VALUES (1), (2), (3)");
  const SQLWCHAR lone = form() == Form::ansi ? 0xD800 : 0xDC00;
  auto with_lone = [&](const std::string &before, const std::string &after) {
    auto text = nvtest::to_wide(before);
    text += lone;
    text += nvtest::to_wide(after);
    return text;
  };
  sent();
  auto del = with_lone("DELETE FROM w -- note ", "\n WHERE id = 2");
  EXPECT_EQ(SQLExecDirectW(stmt, del.data(), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(nvtest::diag(Form::wide, SQL_HANDLE_STMT, stmt).state, "22018");
  EXPECT_EQ(SQLPrepareW(stmt, del.data(), static_cast<SQLINTEGER>(del.size())), SQL_ERROR);
  EXPECT_EQ(nvtest::diag(Form::wide, SQL_HANDLE_STMT, stmt).state, "22018");
  auto name = with_lone("w", "");
  EXPECT_EQ(SQLColumnsW(stmt, nullptr, 0, nullptr, 0, name.data(), SQL_NTS, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(nvtest::diag(Form::wide, SQL_HANDLE_STMT, stmt).state, "22018");
  EXPECT_EQ(sent(), std::vector<std::string>{});

  auto cursor = with_lone("c", "");
  EXPECT_EQ(SQLSetCursorNameW(stmt, cursor.data(), SQL_NTS), SQL_ERROR);
  const nvtest::Diag d = nvtest::diag(Form::wide, SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.state, "HY000");
  EXPECT_NE(d.message.find("Cursor name included characters that could not be converted to "
                           "connection character set"),
            std::string::npos)
      << d.message;

  auto keys = with_lone("DSN=nvesc_utf8;DATABASE=te", "st");
  nvtest::DmConnection other;
  EXPECT_EQ(SQLDriverConnectW(other.dbc, nullptr, keys.data(), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(nvtest::diag(Form::wide, SQL_HANDLE_DBC, other.dbc).state, "22018");

  run("SELECT COUNT(*) FROM w");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM w"), SQL_SUCCESS);
  SQLINTEGER n = 0;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, nullptr);
  EXPECT_EQ(n, 3);
}

INSTANTIATE_TEST_SUITE_P(Forms, EscapingDm, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

// pyodbc sends a str parameter as wide text: on a gbk data source the
// value `中' OR 1=1 -- ` counted every row of the table.
class PyodbcEscaping : public nvtest::PyodbcSuite {};

TEST_F(PyodbcEscaping, WideValueOnAGbkDataSourceIsTakenLiterally) {
  const nvtest::PyodbcRun run = script(
      "gbk_values", "nvpyodbc_gbk",
      "cur.execute('CREATE TABLE tw (a VARCHAR(40))')\n"
      "hostile = '\\u4e2d\\' OR 1=1 -- '\n"
      "for v in ('x', 'y', hostile):\n"
      "    cur.execute('INSERT INTO tw VALUES (?)', v)\n"
      "for v in ('x', hostile, '\\u4e2d\\\\\\' OR 1=1 -- '):\n"
      "    cur.execute('SELECT COUNT(*) FROM tw WHERE a = ?', v)\n"
      "    print(cur.fetchone()[0])\n"
      "cur.execute('SELECT a FROM tw WHERE a LIKE ?', '\\u4e2d%')\n"
      "print(cur.fetchone()[0] == hostile)\n"
      "c.close()\n",
      {"CHARSET=gbk"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "1\n1\n0\nTrue\n");
}

}  // namespace
