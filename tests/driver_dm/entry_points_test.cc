// The text rules of the entry points, checked once across every function
// that has an 8-bit and a wide form, through unixODBC's driver manager
// against the test server: the same call in both forms on the same handle
// gives the same answer (lengths in each form's units), the cuts at the
// exact buffer boundaries, and texts given with an explicit length.  (On a
// connection opened through a wide function unixODBC turns 8-bit calls
// into wide ones itself, so the driver's own rules for that case are
// tested in tests/driver/text_rules_test.cc.)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"

namespace {

using nvtest::Form;
using nvtest::to_narrow;
using nvtest::to_wide;
using WString = std::basic_string<SQLWCHAR>;

// Each call gives a name not given before in this process (nventry_1, nventry_2, ...), so each
// connect writes and reads a data source entry of its own.
std::string fresh_dsn() {
  static int n = 0;
  return "nventry_" + std::to_string(++n);
}

// Points into the string's own buffer, so the string must be non-const and outlive the call;
// callers therefore copy their text into a local std::string first.
SQLCHAR *u8(std::string &s) { return reinterpret_cast<SQLCHAR *>(s.data()); }

// What one call answered: its result, the SQLSTATE of the record it left
// ("" for none), the text it wrote (UTF-8) and the length it reported, in
// characters for either form.
struct Answer {
  SQLRETURN rc;
  std::string state;
  std::string text;
  SQLLEN length;
  // Defaulted, so two answers are equal only when the result, SQLSTATE, text and length all match;
  // one differing field fails the comparison.
  bool operator==(const Answer &) const = default;
};

// Lets gtest print both answers in full when EXPECT_EQ on two of them fails.
std::ostream &operator<<(std::ostream &os, const Answer &a) {
  return os << "{rc " << a.rc << ", state '" << a.state << "', text '" << a.text << "', length "
            << a.length << "}";
}

class EntryPoints : public testing::Test {
 public:
  static void SetUpTestSuite() { nvtest::register_test_driver(NV_DRIVER_LIBRARY); }
  // The server is shared across tests, so the statement counts taken from it are read relative to
  // mark_ rather than from zero.
  void SetUp() override {
    server_ = &nvtest::session_server(nvtest::ServerKind::standard);
    connect(Form::ansi);
  }
  // Runs before c_'s destructor, so the statement is freed and the connection closed before
  // DmConnection frees the dbc and env handles.
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(c_.dbc);
  }
  // The default line asks for UTF-8; a caller may pass other lines for the data source written for
  // this connect.
  void connect(Form form, const std::vector<std::string> &lines = {"CHARSET=utf8"}) {
    const std::string dsn = fresh_dsn();
    nvtest::write_server_data_source(dsn, *server_, lines);
    ASSERT_TRUE(SQL_SUCCEEDED(nvtest::connect_dsn(form, c_.dbc, dsn)))
        << nvtest::diag(form, SQL_HANDLE_DBC, c_.dbc).message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c_.dbc, &stmt_), SQL_SUCCESS);
    // Statements the server saw before this point, including those of the connect itself, stay out
    // of what sent() reports later.
    mark_ = server_->statements().size();
  }
  // The SQLSTATE of the handle's record, "" for none.
  static std::string state(SQLSMALLINT type, SQLHANDLE handle) {
    // Read in the 8-bit form whatever the call's form, so both answers carry the SQLSTATE in the
    // same shape; any result but SQL_SUCCESS, such as SQL_NO_DATA when no record exists, gives "".
    nvtest::Diag d = nvtest::diag(Form::ansi, type, handle);
    return d.rc == SQL_SUCCESS ? d.state : "";
  }
  // Hands mark_ by address together with the server, so the list is measured from the mark kept by
  // this fixture.
  std::vector<std::string> sent() { return nvtest::statements_since(*server_, &mark_); }
  SQLRETURN exec(const std::string &text) {
    // Closing first lets the same handle run a new statement even when the previous one left a
    // result open.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    std::string t = text;
    return SQLExecDirect(stmt_, u8(t), SQL_NTS);
  }

  // Points at the shared session server; the fixture does not own it.
  nvtest::TestServer *server_ = nullptr;
  nvtest::DmConnection c_;
  SQLHSTMT stmt_ = nullptr;
  size_t mark_ = 0;
};

// One pair: the call in the given form, its answer normalised.
struct Pair {
  // Shown by SCOPED_TRACE, so a failure names the pair it came from.
  const char *name;
  std::function<Answer(EntryPoints &, Form)> call;
};

// Every pair the driver builds, each once in each form on the same
// handles.  Texts are ASCII, so one byte is one character; the wide forms
// that measure in bytes report twice the characters.
TEST_F(EntryPoints, BothFormsGiveTheSameAnswer) {
  // Plain copies of the fixture's handles, so the lambdas below, which capture by reference, all
  // work on the one connection and statement.
  SQLHDBC dbc = c_.dbc;
  SQLHSTMT stmt = stmt_;
  auto answer = [](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, std::string text, SQLLEN length) {
    // The SQLSTATE is read only when rc is not plain SQL_SUCCESS: with info, an error or no data.
    return Answer{rc, SQL_SUCCEEDED(rc) && rc != SQL_SUCCESS_WITH_INFO ? "" : state(type, h),
                  std::move(text), length};
  };
  // Stops at the first NUL; every buffer passed here is zero-filled, so a cut text still ends.
  auto narrow = [](const SQLCHAR *s) { return std::string(reinterpret_cast<const char *>(s)); };
  // A result to describe: one column named "abc".
  auto with_result = [&] {
    std::string q = "SELECT 1 AS abc";
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, u8(q), SQL_NTS), SQL_SUCCESS);
  };
  // A record to read: a failing statement.
  auto with_error = [&] {
    std::string q = "SELECT * FROM no_such_table";
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, u8(q), SQL_NTS), SQL_ERROR);
  };
  // A catalog function not built yet: both forms refuse it alike.
  auto catalog = [&](std::function<SQLRETURN()> ansi, std::function<SQLRETURN()> wide) {
    // Text and length are fixed at "" and 0, so only the result and the SQLSTATE take part in the
    // comparison of the two forms.
    return [=](EntryPoints &, Form f) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLRETURN rc = f == Form::ansi ? ansi() : wide();
      return answer(rc, SQL_HANDLE_STMT, stmt, "", 0);
    };
  };
  // A one-character table name, passed with an explicit length of 1 in both forms.
  static SQLCHAR n8[] = "t";
  static SQLWCHAR nw[] = {'t', 0};
  const Pair pairs[] = {
      {"SQLColAttribute", [&](EntryPoints &, Form f) {
         with_result();
         SQLSMALLINT length = -1;
         if (f == Form::ansi) {
           SQLCHAR text[64] = {0};
           SQLRETURN rc = SQLColAttribute(stmt, 1, SQL_DESC_NAME, text, sizeof text, &length, nullptr);
           return answer(rc, SQL_HANDLE_STMT, stmt, narrow(text), length);
         }
         SQLWCHAR text[64] = {0};
         SQLRETURN rc = SQLColAttributeW(stmt, 1, SQL_DESC_NAME, text, sizeof text, &length, nullptr);
         // The wide form reports bytes; halving gives characters, e.g. "abc" reports 6 and
         // compares as 3, like the 8-bit form's 3.
         return answer(rc, SQL_HANDLE_STMT, stmt, to_narrow(text), length / 2);
       }},
      {"SQLColAttributes", [&](EntryPoints &, Form f) {
         with_result();
         SQLSMALLINT length = -1;
         SQLLEN number = 0;
         if (f == Form::ansi) {
           SQLCHAR text[2] = {0};  // cut to one character
           SQLRETURN rc = SQLColAttributes(stmt, 1, SQL_COLUMN_LABEL, text, sizeof text, &length, &number);
           return answer(rc, SQL_HANDLE_STMT, stmt, narrow(text), length);
         }
         // sizeof gives 4 bytes here, room for one wide character and its terminator, the same one
         // character as the 8-bit buffer of 2 bytes.
         SQLWCHAR text[2] = {0};
         SQLRETURN rc = SQLColAttributesW(stmt, 1, SQL_COLUMN_LABEL, text, sizeof text, &length,
                                          &number);
         return answer(rc, SQL_HANDLE_STMT, stmt, to_narrow(text), length / 2);
       }},
      {"SQLColumnPrivileges", catalog([&] { return SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, n8, 1, nullptr, 0); },
                                      [&] { return SQLColumnPrivilegesW(stmt, nullptr, 0, nullptr, 0, nw, 1, nullptr, 0); })},
      {"SQLColumns", catalog([&] { return SQLColumns(stmt, nullptr, 0, nullptr, 0, n8, 1, nullptr, 0); },
                             [&] { return SQLColumnsW(stmt, nullptr, 0, nullptr, 0, nw, 1, nullptr, 0); })},
      {"SQLForeignKeys", catalog([&] { return SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, n8, 1, nullptr, 0, nullptr, 0, nullptr, 0); },
                                 [&] { return SQLForeignKeysW(stmt, nullptr, 0, nullptr, 0, nw, 1, nullptr, 0, nullptr, 0, nullptr, 0); })},
      {"SQLPrimaryKeys", catalog([&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, n8, 1); },
                                 [&] { return SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0, nw, 1); })},
      {"SQLProcedureColumns", catalog([&] { return SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, n8, 1, nullptr, 0); },
                                      [&] { return SQLProcedureColumnsW(stmt, nullptr, 0, nullptr, 0, nw, 1, nullptr, 0); })},
      {"SQLProcedures", catalog([&] { return SQLProcedures(stmt, nullptr, 0, nullptr, 0, n8, 1); },
                                [&] { return SQLProceduresW(stmt, nullptr, 0, nullptr, 0, nw, 1); })},
      {"SQLSpecialColumns", catalog([&] { return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, n8, 1, 0, 0); },
                                    [&] { return SQLSpecialColumnsW(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, nw, 1, 0, 0); })},
      {"SQLStatistics", catalog([&] { return SQLStatistics(stmt, nullptr, 0, nullptr, 0, n8, 1, 0, 0); },
                                [&] { return SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, nw, 1, 0, 0); })},
      {"SQLTablePrivileges", catalog([&] { return SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, n8, 1); },
                                     [&] { return SQLTablePrivilegesW(stmt, nullptr, 0, nullptr, 0, nw, 1); })},
      {"SQLTables", catalog([&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, n8, 1, nullptr, 0); },
                            [&] { return SQLTablesW(stmt, nullptr, 0, nullptr, 0, nw, 1, nullptr, 0); })},
      {"SQLDescribeCol", [&](EntryPoints &, Form f) {
         with_result();
         SQLSMALLINT length = -1, type = 0, digits = 0, nullable = 0;
         SQLULEN size = 0;
         if (f == Form::ansi) {
           SQLCHAR text[3] = {0};  // "abc" cut to "ab"
           SQLRETURN rc = SQLDescribeCol(stmt, 1, text, 3, &length, &type, &size, &digits, &nullable);
           return answer(rc, SQL_HANDLE_STMT, stmt, narrow(text), length);
         }
         SQLWCHAR text[3] = {0};
         // The buffer length of 3 is in characters for the wide form too, and so is the reported
         // length, which is therefore not halved.
         SQLRETURN rc = SQLDescribeColW(stmt, 1, text, 3, &length, &type, &size, &digits, &nullable);
         return answer(rc, SQL_HANDLE_STMT, stmt, to_narrow(text), length);
       }},
      {"SQLGetConnectAttr", [&](EntryPoints &, Form f) {
         SQLINTEGER length = -1;
         if (f == Form::ansi) {
           SQLCHAR text[64] = {0};
           SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length);
           return answer(rc, SQL_HANDLE_DBC, dbc, narrow(text), length);
         }
         SQLWCHAR text[64] = {0};
         SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length);
         // Reported in bytes by the wide form, so halved to compare as characters.
         return answer(rc, SQL_HANDLE_DBC, dbc, to_narrow(text), length / 2);
       }},
      {"SQLGetConnectOption", [&](EntryPoints &, Form f) {
         if (f == Form::ansi) {
           // This call takes no buffer length, so the buffer has the largest option string's room;
           // the length field of the answer is fixed at 0.
           SQLCHAR text[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
           SQLRETURN rc = SQLGetConnectOption(dbc, SQL_CURRENT_QUALIFIER, text);
           return answer(rc, SQL_HANDLE_DBC, dbc, narrow(text), 0);
         }
         SQLWCHAR text[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
         SQLRETURN rc = SQLGetConnectOptionW(dbc, SQL_CURRENT_QUALIFIER, text);
         return answer(rc, SQL_HANDLE_DBC, dbc, to_narrow(text), 0);
       }},
      {"SQLSetConnectAttr", [&](EntryPoints &e, Form f) {
         SQLRETURN rc;
         // Made only for its effect on mark_; the list is thrown away, and the sent() after the
         // request gives what the 8-bit or wide set produced.
         e.sent();
         if (f == Form::ansi) {
           std::string name = "test";
           rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, u8(name), SQL_NTS);
         } else {
           WString name = to_wide("test");
           rc = SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, name.data(), SQL_NTS);
         }
         std::string texts;
         // Every statement sent is joined with ";", so both forms must send the same whole
         // sequence, not just the same last text.
         for (const std::string &t : e.sent()) texts += t + ";";
         return answer(rc, SQL_HANDLE_DBC, dbc, texts, 0);
       }},
      {"SQLSetConnectOption", [&](EntryPoints &e, Form f) {
         SQLRETURN rc;
         e.sent();
         if (f == Form::ansi) {
           std::string name = "test";
           // The string's address is passed as the option value; the string lives until the call
           // returns.
           rc = SQLSetConnectOption(dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(name.data()));
         } else {
           WString name = to_wide("test");
           rc = SQLSetConnectOptionW(dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(name.data()));
         }
         std::vector<std::string> s = e.sent();
         return answer(rc, SQL_HANDLE_DBC, dbc, s.empty() ? "" : s.back(), 0);
       }},
      {"SQLSetCursorName and SQLGetCursorName", [&](EntryPoints &, Form f) {
         SQLSMALLINT length = -1;
         SQLRETURN set;
         if (f == Form::ansi) {
           std::string name = "my_cursor";
           set = SQLSetCursorName(stmt, u8(name), SQL_NTS);
           // Six bytes hold five characters and a NUL: "my_cursor" (9) comes back as "my_cu" with
           // 01004, and the length still reports 9.
           SQLCHAR text[6] = {0};
           SQLRETURN rc = SQLGetCursorName(stmt, text, sizeof text, &length);
           // A failed set is reported instead of the get's result, so it cannot hide behind a get
           // that happens to agree.
           return answer(set == SQL_SUCCESS ? rc : set, SQL_HANDLE_STMT, stmt, narrow(text), length);
         }
         WString name = to_wide("my_cursor");
         set = SQLSetCursorNameW(stmt, name.data(), SQL_NTS);
         SQLWCHAR text[6] = {0};
         // The wide buffer length is in characters, 6, the same room as the 8-bit six bytes.
         SQLRETURN rc = SQLGetCursorNameW(stmt, text, 6, &length);
         return answer(set == SQL_SUCCESS ? rc : set, SQL_HANDLE_STMT, stmt, to_narrow(text), length);
       }},
      {"SQLGetDiagRec", [&](EntryPoints &, Form f) {
         with_error();
         nvtest::Diag d = nvtest::diag(f, SQL_HANDLE_STMT, stmt);
         // The native code goes into the length field, so both forms must also give the same
         // native error.
         return Answer{d.rc, d.state, d.message, d.native};
       }},
      {"SQLError", [&](EntryPoints &, Form f) {
         with_error();
         SQLINTEGER native = 0;
         SQLSMALLINT length = -1;
         if (f == Form::ansi) {
           SQLCHAR st[6] = {0}, text[16] = {0};  // cut
           // Passing all three handles reads the statement's record; the 16-unit message buffer
           // cuts the text, and the length reports the whole message's length.
           SQLRETURN rc = SQLError(c_.env, dbc, stmt, st, &native, text, sizeof text, &length);
           return Answer{rc, narrow(st), narrow(text), length};
         }
         SQLWCHAR st[6] = {0}, text[16] = {0};
         // The wide buffer length is 16 characters, so both forms cut the message at the same
         // point.
         SQLRETURN rc = SQLErrorW(c_.env, dbc, stmt, st, &native, text, 16, &length);
         return Answer{rc, to_narrow(st), to_narrow(text), length};
       }},
      {"SQLGetInfo", [&](EntryPoints &, Form f) {
         SQLSMALLINT length = -1;
         if (f == Form::ansi) {
           SQLCHAR text[64] = {0};
           SQLRETURN rc = SQLGetInfo(dbc, SQL_DBMS_NAME, text, sizeof text, &length);
           return answer(rc, SQL_HANDLE_DBC, dbc, narrow(text), length);
         }
         SQLWCHAR text[64] = {0};
         SQLRETURN rc = SQLGetInfoW(dbc, SQL_DBMS_NAME, text, sizeof text, &length);
         // Reported in bytes by the wide form, so halved.
         return answer(rc, SQL_HANDLE_DBC, dbc, to_narrow(text), length / 2);
       }},
      {"SQLSetStmtAttr and SQLGetStmtAttr", [&](EntryPoints &, Form f) {
         SQLULEN rows = 0;
         SQLRETURN set = f == Form::ansi
                             ? SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(7), 0)
                             : SQLSetStmtAttrW(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(7), 0);
         SQLRETURN rc = f == Form::ansi ? SQLGetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, &rows, 0, nullptr)
                                        : SQLGetStmtAttrW(stmt, SQL_ATTR_MAX_ROWS, &rows, 0, nullptr);
         // A null pointer value sets the limit back to 0, so the next form and the later pairs run
         // without a row limit.
         SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, nullptr, 0);
         // The read-back row count goes into the length field, so each form must answer 7.
         return answer(set == SQL_SUCCESS ? rc : set, SQL_HANDLE_STMT, stmt, "",
                       static_cast<SQLLEN>(rows));
       }},
      {"SQLGetTypeInfo", [&](EntryPoints &, Form f) {
         SQLFreeStmt(stmt, SQL_CLOSE);
         SQLRETURN rc = f == Form::ansi ? SQLGetTypeInfo(stmt, SQL_INTEGER) : SQLGetTypeInfoW(stmt, SQL_INTEGER);
         SQLSMALLINT columns = 0;
         SQLNumResultCols(stmt, &columns);
         // Only the result's column count is compared, not its rows.
         return answer(rc, SQL_HANDLE_STMT, stmt, "", columns);
       }},
      {"SQLNativeSql", [&](EntryPoints &, Form f) {
         SQLINTEGER length = -1;
         if (f == Form::ansi) {
           std::string in = "SELECT {fn NOW()}";
           SQLCHAR text[64] = {0};
           SQLRETURN rc = SQLNativeSql(dbc, u8(in), SQL_NTS, text, sizeof text, &length);
           return answer(rc, SQL_HANDLE_DBC, dbc, narrow(text), length);
         }
         WString in = to_wide("SELECT {fn NOW()}");
         SQLWCHAR text[64] = {0};
         // SQLNativeSqlW takes its buffer length and reports its length in characters, so neither
         // is converted.
         SQLRETURN rc = SQLNativeSqlW(dbc, in.data(), SQL_NTS, text, 64, &length);
         return answer(rc, SQL_HANDLE_DBC, dbc, to_narrow(text), length);
       }},
      {"SQLPrepare", [&](EntryPoints &, Form f) {
         SQLFreeStmt(stmt, SQL_CLOSE);
         std::string q = "SELECT ?, 'x'";
         WString w = to_wide(q);
         // An explicit length of 9 takes "SELECT ?," in both forms (characters for the wide one),
         // so the 'x' literal is never part of the prepared text.
         SQLRETURN rc = f == Form::ansi ? SQLPrepare(stmt, u8(q), 9) : SQLPrepareW(stmt, w.data(), 9);
         SQLSMALLINT params = -1;
         SQLNumParams(stmt, &params);
         return answer(rc, SQL_HANDLE_STMT, stmt, "", params);
       }},
      {"SQLExecDirect", [&](EntryPoints &e, Form f) {
         SQLFreeStmt(stmt, SQL_CLOSE);
         std::string q = "SELECT 'same text' AS t";
         WString w = to_wide(q);
         SQLRETURN rc = f == Form::ansi ? SQLExecDirect(stmt, u8(q), SQL_NTS)
                                        : SQLExecDirectW(stmt, w.data(), SQL_NTS);
         // The last statement the server saw must be the same text whichever form sent it.
         std::vector<std::string> s = e.sent();
         return answer(rc, SQL_HANDLE_STMT, stmt, s.empty() ? "" : s.back(), 0);
       }},
      {"SQLSetDescField and SQLGetDescField", [&](EntryPoints &, Form f) {
         SQLHDESC ard = nullptr;
         SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
         SQLLEN octets = 0;
         SQLRETURN set = f == Form::ansi
                             ? SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(40), 0)
                             : SQLSetDescFieldW(ard, 1, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(40), 0);
         SQLRETURN rc = f == Form::ansi
                            ? SQLGetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr)
                            : SQLGetDescFieldW(ard, 1, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr);
         // SQL_UNBIND sets the ARD's record count to 0, so the other form again starts without
         // record 1.
         SQLFreeStmt(stmt, SQL_UNBIND);
         return answer(set == SQL_SUCCESS ? rc : set, SQL_HANDLE_DESC, ard, "", octets);
       }},
      {"SQLGetDescRec and SQLSetDescRec", [&](EntryPoints &, Form f) {
         SQLHDESC ard = nullptr;
         SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
         SQLRETURN get, set;
         if (f == Form::ansi) {
           SQLCHAR name[8];
           get = SQLGetDescRec(ard, 1, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
           set = SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr);
         } else {
           SQLWCHAR name[8];
           get = SQLGetDescRecW(ard, 1, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
           // SQLSetDescRec takes no text, so the wide branch calls the one function as well.
           set = SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr);
         }
         // Each form starts from an ARD without records.
         SQLFreeStmt(stmt, SQL_UNBIND);
         // The set's result is carried as a string in the state field and the descriptor's
         // SQLSTATE in the text field, so all three must match between forms.
         return Answer{get, std::to_string(set), state(SQL_HANDLE_DESC, ard), 0};
       }},
  };
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.name);
    // The 8-bit form runs first and the wide form second on the same handles; each pair's call
    // leaves the handles ready for its next run.
    const Answer ansi = p.call(*this, Form::ansi);
    const Answer wide = p.call(*this, Form::wide);
    EXPECT_EQ(ansi, wide);
  }
}

// SQLNativeSql hands the text back unchanged.  Both forms copy at most
// buffer length - 1 units and a terminator, and a text that does not fit
// whole with its terminator is cut with "01004"; the length cell always
// holds the text's length.
TEST_F(EntryPoints, NativeSqlAtAndAroundTheTextsLength) {
  const std::string text = "SELECT 1";  // 8 units in either form
  struct Case {
    SQLINTEGER buffer_length;
    SQLRETURN rc;
    const char *copied;  // null: the buffer is left as it was
  } cases[] = {{9, SQL_SUCCESS, "SELECT 1"},           {8, SQL_SUCCESS_WITH_INFO, "SELECT "},
               {7, SQL_SUCCESS_WITH_INFO, "SELECT"},   {1, SQL_SUCCESS_WITH_INFO, ""},
               {0, SQL_SUCCESS_WITH_INFO, nullptr}};
  for (Form form : {Form::ansi, Form::wide}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(nvtest::form_name(form)) + " " + std::to_string(c.buffer_length));
      SQLINTEGER length = -1;
      SQLRETURN rc;
      std::string got;
      if (form == Form::ansi) {
        std::string in = text;
        // Sixteen '#' bytes and no terminator: when nothing is written (buffer length 0) find
        // gives npos and all 16 '#' remain.
        std::vector<SQLCHAR> out(16, '#');
        rc = SQLNativeSql(c_.dbc, u8(in), SQL_NTS, out.data(), c.buffer_length, &length);
        got.assign(reinterpret_cast<char *>(out.data()), 16);
        got = got.substr(0, got.find('\0'));
      } else {
        WString in = to_wide(text);
        std::vector<SQLWCHAR> out(16, '#');
        // The last unit is set to 0 so to_narrow stops there; an untouched buffer reads back as 15
        // '#', which is why the expected text differs by form.
        out.back() = 0;
        rc = SQLNativeSqlW(c_.dbc, in.data(), SQL_NTS, out.data(), c.buffer_length, &length);
        got = to_narrow(out.data());
      }
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(length, 8);
      // Traced for buffer length 8: seven units "SELECT " and a NUL are copied; for 1 only the
      // NUL, giving ""; for 0 nothing, leaving the '#' fill.
      EXPECT_EQ(got, c.copied ? c.copied : std::string(form == Form::ansi ? 16 : 15, '#'));
      // After a whole copy no record exists, and state() then gives "".
      EXPECT_EQ(state(SQL_HANDLE_DBC, c_.dbc), c.rc == SQL_SUCCESS ? "" : "01004");
    }
  }
  // An explicit length takes that much of the text.
  std::string in = "SELECT 12345";
  SQLCHAR out[32] = {0};
  SQLINTEGER length = -1;
  // Length 8 of "SELECT 12345" is "SELECT 1"; out is zero-filled, so it ends as a C string even
  // before the driver's own terminator.
  EXPECT_EQ(SQLNativeSql(c_.dbc, u8(in), 8, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(out), "SELECT 1");
  EXPECT_EQ(length, 8);
}

// A name given with an explicit length shorter than its text is cut to
// that length, in bytes for the 8-bit form and in bytes of UTF-16 for the
// wide one: the server is asked for the shorter name.
TEST_F(EntryPoints, ACatalogNameWithAnExplicitLength) {
  for (Form form : {Form::ansi, Form::wide}) {
    SCOPED_TRACE(nvtest::form_name(form));
    std::string name = "nosuchdbXYZ";
    WString wide = to_wide(name);
    // Eight bytes for the 8-bit form and 8 * sizeof(SQLWCHAR) bytes for the wide one both cut the
    // name to "nosuchdb", dropping "XYZ".
    SQLRETURN rc = form == Form::ansi
                       ? SQLSetConnectAttr(c_.dbc, SQL_ATTR_CURRENT_CATALOG, u8(name), 8)
                       : SQLSetConnectAttrW(c_.dbc, SQL_ATTR_CURRENT_CATALOG, wide.data(),
                                            8 * sizeof(SQLWCHAR));
    EXPECT_EQ(rc, SQL_ERROR);
    nvtest::Diag d = nvtest::diag(form, SQL_HANDLE_DBC, c_.dbc);
    EXPECT_EQ(d.native, 1049);
    // The server's message names the database it was asked for, so 'nosuchdb' in it shows the cut
    // name, not the whole text, was sent.
    EXPECT_NE(d.message.find("Unknown database 'nosuchdb'"), std::string::npos) << d.message;
  }
}

}  // namespace
