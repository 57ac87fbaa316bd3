// The text rules of the entry points: the output rule in its 8-bit and
// wide forms (lengths, cuts and the "01004" it records), the input
// holders that convert a caller's text for a worker, and the records of
// the functions that refuse wide text with an unpaired surrogate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "tests/driver/statement_fixture.h"
#include "tests/driver/test_connection.h"

namespace {

using nvtest::DriverHandles;

constexpr const char *kName = "libnvodbc8.so";  // 13 characters

TEST(TextRules, AnsiOutputRule) {
  DriverHandles h;
  struct Case {
    SQLLEN buffer_length;
    SQLRETURN rc;
    const char *copied;  // null: buffer untouched
  } cases[] = {{14, SQL_SUCCESS, "libnvodbc8.so"},
               {13, SQL_SUCCESS_WITH_INFO, "libnvodbc8.s"},
               {2, SQL_SUCCESS_WITH_INFO, "l"},
               {1, SQL_SUCCESS_WITH_INFO, nullptr},
               {0, SQL_SUCCESS_WITH_INFO, nullptr}};
  for (const Case &c : cases) {
    nvodbc_clear_error(&h.d()->error);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    SQLSMALLINT length = -1;
    EXPECT_EQ(ansi_output_rule(SQL_HANDLE_DBC, h.dbc, kName, buffer, c.buffer_length, &length,
                               SQLRETURN{SQL_SUCCESS}),
              c.rc)
        << c.buffer_length;
    EXPECT_EQ(length, 13);
    if (c.copied) {
      EXPECT_STREQ(buffer, c.copied);
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
    EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DBC, h.dbc).state,
              c.rc == SQL_SUCCESS ? "00000" : "01004");
  }
}

TEST(TextRules, WideOutputRuleInBytesAndInCharacters) {
  DriverHandles h;
  struct Case {
    WideUnits units;
    SQLLEN buffer_length;
    SQLRETURN rc;
    SQLINTEGER length;
    size_t copied;
  } cases[] = {
      {WideUnits::bytes, 28, SQL_SUCCESS, 26, 13},
      {WideUnits::bytes, 26, SQL_SUCCESS_WITH_INFO, 26, 12},
      {WideUnits::bytes, 3, SQL_SUCCESS_WITH_INFO, 26, 0},
      {WideUnits::characters, 14, SQL_SUCCESS, 13, 13},
      {WideUnits::characters, 13, SQL_SUCCESS_WITH_INFO, 13, 12},
      {WideUnits::characters, 0, SQL_SUCCESS_WITH_INFO, 13, SIZE_MAX},
  };
  for (const Case &c : cases) {
    SQLWCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), SQLWCHAR('#'));
    SQLINTEGER length = -1;
    EXPECT_EQ(wide_output_rule(SQL_HANDLE_STMT, h.stmt, kName, buffer, c.buffer_length, c.units,
                               &length, SQLRETURN{SQL_SUCCESS}),
              c.rc)
        << c.buffer_length;
    EXPECT_EQ(length, c.length);
    if (c.copied == SIZE_MAX) {
      EXPECT_EQ(buffer[0], '#');
    } else {
      std::u16string got(reinterpret_cast<char16_t *>(buffer));
      EXPECT_EQ(got, std::u16string(kName, kName + c.copied));
    }
  }
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, "01004");
}

TEST(TextRules, InputHolders) {
  DriverHandles h;
  // Same (or unknown) character sets: the caller's text passes through.
  SQLCHAR text[] = "caf\xE9";
  {
    AnsiTextIn in(h.d(), text, SQL_NTS);
    EXPECT_EQ(in.text(), text);
    EXPECT_EQ(in.length(), SQL_NTS);
    EXPECT_FALSE(in.converted());
  }
  // latin1 application text for a utf8 connection: a converted copy.
  h.d()->ansi_charset = get_charset(8, 0);
  h.d()->cxn_charset = get_charset(33, 0);
  {
    AnsiTextIn in(h.d(), text, SQL_NTS);
    ASSERT_TRUE(in.converted());
    EXPECT_STREQ(reinterpret_cast<char *>(in.text()), "caf\xC3\xA9");
    EXPECT_EQ(in.length(), 5);
    EXPECT_EQ(in.errors(), 0u);
    SQLCHAR *kept = in.release();
    EXPECT_EQ(in.release(), nullptr);
    nv_no_flags_free(kept);
    AnsiTextIn cut(h.d(), text, 2);
    EXPECT_STREQ(reinterpret_cast<char *>(cut.text()), "ca");
    AnsiTextIn none(h.d(), nullptr, 4);
    EXPECT_EQ(none.text(), nullptr);
  }
  // Wide text: converted to the connection's set, utf8 without one.
  const SQLWCHAR wide[] = {'c', 'a', 'f', 0xE9, 0};
  for (const Dbc *dbc : {static_cast<const Dbc *>(nullptr), static_cast<const Dbc *>(h.d())}) {
    WideTextIn in(dbc, wide, SQL_NTS);
    EXPECT_STREQ(reinterpret_cast<char *>(in.text()), "caf\xC3\xA9");
    EXPECT_EQ(in.length(), 5);
  }
  h.d()->cxn_charset = get_charset(8, 0);
  WideTextIn latin1(h.d(), wide, 3);
  EXPECT_STREQ(reinterpret_cast<char *>(latin1.text()), "caf");
  WideTextIn none(h.d(), nullptr, SQL_NTS);
  EXPECT_EQ(none.text(), nullptr);
  EXPECT_EQ(none.length(), 0);
}

// A connection opened through a wide function reads the text of 8-bit
// calls in its CHARSET, or in latin1 without one, and writes their output
// text in it; the server side stays utf8, and with CHARSET=utf8 nothing
// is converted.
TEST(TextRules, AWideConnectFollowedBy8BitStatements) {
  nvtest::TestServer &server = nvtest::session_server(nvtest::ServerKind::standard);
  struct Case {
    const char *charset;
    std::string text;  // the value as the application writes and reads it
  } cases[] = {{"", "Gr\xFC\xDF"}, {";CHARSET=utf8", "Gr\xC3\xBC\xC3\x9F"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.charset);
    DriverHandles h;
    ASSERT_EQ(nvtest::driver_connect(h.dbc, nvtest::connection_keys(server, c.charset),
                                     nvtest::Form::wide),
              SQL_SUCCESS);
    size_t mark = server.statements().size();
    ASSERT_EQ(nvtest::exec_direct(h.stmt, "SELECT '" + c.text + "' AS v"), SQL_SUCCESS);
    std::vector<std::string> sent = nvtest::statements_since(server, &mark);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "SELECT 'Gr\xC3\xBC\xC3\x9F' AS v");
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    char value[16] = {0};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(value), c.text);
    EXPECT_EQ(length, static_cast<SQLLEN>(c.text.size()));
    // Diagnostics read in the 8-bit form follow the same rule.
    SQLFreeStmt(h.stmt, SQL_CLOSE);
    EXPECT_EQ(nvtest::exec_direct(h.stmt, "SELECT * FROM `" + c.text + "`"), SQL_ERROR);
    const std::string message = nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).message;
    EXPECT_NE(message.find("'test." + c.text + "'"), std::string::npos) << message;
    /* The disconnect drops the connection's statements. */
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h.stmt), SQL_SUCCESS);
    h.stmt = nullptr;
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
  }
}

// Each function that refuses wide text with an unpaired surrogate records
// "22018" with a text that says why (the record had the prefix alone).
TEST(TextRules, AnUnpairedSurrogateIsRefusedWithAReason) {
  nvtest::TestStatement t;
  DriverHandles unconnected;
  const auto lone = [](const char *before) {
    std::vector<SQLWCHAR> text;
    for (const char *p = before; *p; ++p) text.push_back(static_cast<SQLWCHAR>(*p));
    text.push_back(0xD800);
    text.push_back(0);
    return text;
  };
  std::vector<SQLWCHAR> statement = lone("SELECT 1 -- "), name = lone("t"),
                        catalog = lone("db"), keys = lone("DSN=nowhere;DATABASE=te");
  struct Case {
    const char *call;
    SQLSMALLINT type;
    SQLHANDLE handle;
    std::function<SQLRETURN()> run;
    const char *reason;
  } cases[] = {
      {"SQLPrepareW", SQL_HANDLE_STMT, t.handle(),
       [&] { return SQLPrepareW(t.handle(), statement.data(), SQL_NTS); },
       "The statement text included characters that could not be converted to the connection "
       "character set"},
      {"SQLColumnsW", SQL_HANDLE_STMT, t.handle(),
       [&] {
         return SQLColumnsW(t.handle(), nullptr, 0, nullptr, 0, name.data(), SQL_NTS, nullptr, 0);
       },
       "The name is not well-formed UTF-16 (an unpaired surrogate)"},
      {"SQLSetConnectAttrW", SQL_HANDLE_DBC, t.dbc(),
       [&] {
         return SQLSetConnectAttrW(t.dbc(), SQL_ATTR_CURRENT_CATALOG, catalog.data(), SQL_NTS);
       },
       "The catalog name is not well-formed UTF-16 (an unpaired surrogate)"},
      {"SQLDriverConnectW", SQL_HANDLE_DBC, unconnected.dbc,
       [&] {
         return SQLDriverConnectW(unconnected.dbc, nullptr, keys.data(), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT);
       },
       "The connection text is not well-formed UTF-16 (an unpaired surrogate)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.run(), SQL_ERROR);
    const nvtest::Diag d = nvtest::diag_of(c.type, c.handle);
    EXPECT_EQ(d.state, "22018");
    const std::string reason = c.reason;
    EXPECT_TRUE(d.message.size() > reason.size() &&
                d.message.compare(d.message.size() - reason.size(), reason.size(), reason) == 0)
        << d.message;
  }
}

}  // namespace
