// Descriptors and diagnostics as an application reads them through the
// driver manager, each body in the 8-bit and the wide form: every text
// field of an IRD record copied into exact-size and short buffers,
// SQLGetDescRec and SQLSetDescRec round trips, two threads reading the
// connection and server names of their own statements' records at once,
// and an ODBC 2 and an ODBC 3 environment in one process each getting
// their own type rows and SQLSTATEs.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class DescAndDiag : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server({{"nvdescdiag", {}}}); }

  std::string table() const { return std::string("dd_") + nvtest::form_name(form()); }
  nvtest::Diag diag(SQLSMALLINT type, SQLHANDLE handle) const {
    return nvtest::diag(form(), type, handle);
  }
  SQLHDESC descriptor(SQLINTEGER which) const {
    SQLHDESC desc = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, which, &desc, 0, nullptr), SQL_SUCCESS);
    return desc;
  }

  struct Text {
    SQLRETURN rc;
    std::string text;
    SQLINTEGER length;  // in bytes
  };
  // A text field into a buffer of exactly `bytes` bytes (a write past it
  // is seen by the sanitizer build).
  Text field(SQLHDESC desc, SQLSMALLINT id, SQLINTEGER bytes) const {
    Text t{SQL_ERROR, "", -1};
    std::vector<char> buffer(static_cast<size_t>(bytes), 'x');
    if (form() == Form::ansi) {
      t.rc = SQLGetDescField(desc, 1, id, buffer.data(), bytes, &t.length);
      if (SQL_SUCCEEDED(t.rc)) t.text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    } else {
      t.rc = SQLGetDescFieldW(desc, 1, id, buffer.data(), bytes, &t.length);
      std::vector<SQLWCHAR> wide(buffer.size() / sizeof(SQLWCHAR) + 1, 0);
      std::memcpy(wide.data(), buffer.data(), buffer.size() / sizeof(SQLWCHAR) * sizeof(SQLWCHAR));
      if (SQL_SUCCEEDED(t.rc)) t.text = nvtest::to_narrow(wide.data());
    }
    return t;
  }
};

TEST_P(DescAndDiag, EveryTextFieldOfARecordIntoExactAndShortBuffers) {
  open("nvdescdiag");
  ASSERT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE IF EXISTS " + table())));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + table() + " (id INT, name VARCHAR(20))")));
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec("SELECT name AS label_of_name FROM " + table()), SQL_SUCCESS);
  SQLHDESC ird = descriptor(SQL_ATTR_IMP_ROW_DESC);
  const SQLINTEGER unit = form() == Form::ansi ? 1 : sizeof(SQLWCHAR);
  const SQLSMALLINT fields[] = {SQL_DESC_TYPE_NAME,       SQL_DESC_TABLE_NAME,
                                SQL_DESC_SCHEMA_NAME,     SQL_DESC_CATALOG_NAME,
                                SQL_DESC_LABEL,           SQL_DESC_BASE_COLUMN_NAME,
                                SQL_DESC_BASE_TABLE_NAME, SQL_DESC_LITERAL_PREFIX,
                                SQL_DESC_LITERAL_SUFFIX,  SQL_DESC_LOCAL_TYPE_NAME,
                                SQL_DESC_NAME};
  for (SQLSMALLINT id : fields) {
    SCOPED_TRACE(id);
    const Text whole = field(ird, id, 256);
    ASSERT_EQ(whole.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DESC, ird).message;
    ASSERT_EQ(whole.length, static_cast<SQLINTEGER>(whole.text.size()) * unit);
    // Room for the text and its NUL: the whole text.  (The 8-bit output
    // rule writes nothing into a buffer of one byte.)
    const Text exact = field(ird, id, whole.length + unit);
    EXPECT_EQ(exact.rc, SQL_SUCCESS);
    if (whole.length + unit > 1) {
      EXPECT_EQ(exact.text, whole.text);
    }
    if (whole.text.empty()) continue;
    // One unit short: cut by a character, 01004, the full length.
    const Text shorter = field(ird, id, whole.length);
    EXPECT_EQ(shorter.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag(SQL_HANDLE_DESC, ird).state, "01004");
    if (whole.length > 1) {
      EXPECT_EQ(shorter.text, whole.text.substr(0, whole.text.size() - 1));
    }
    EXPECT_EQ(shorter.length, whole.length);
  }
  EXPECT_EQ(field(ird, SQL_DESC_NAME, 64).text, "label_of_name");
  EXPECT_EQ(field(ird, SQL_DESC_BASE_COLUMN_NAME, 64).text, "name");
  EXPECT_EQ(field(ird, SQL_DESC_TABLE_NAME, 64).text, table());
}

TEST_P(DescAndDiag, DescRecRoundTrips) {
  open("nvdescdiag");
  ASSERT_EQ(exec("SELECT 42 AS answer"), SQL_SUCCESS);
  SQLHDESC ard = descriptor(SQL_ATTR_APP_ROW_DESC);
  SQLHDESC ird = descriptor(SQL_ATTR_IMP_ROW_DESC);
  struct Rec {
    SQLRETURN rc;
    std::string name;
    SQLSMALLINT name_length, type, subtype, precision, scale, nullable;
    SQLLEN length;
  };
  const auto get = [&](SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT room) {
    Rec r{SQL_ERROR, "", -1, -1, -1, -1, -1, -1, -1};
    if (form() == Form::ansi) {
      std::vector<SQLCHAR> name(static_cast<size_t>(room) + 1, 0);
      r.rc = SQLGetDescRec(desc, record, name.data(), room, &r.name_length, &r.type, &r.subtype,
                           &r.length, &r.precision, &r.scale, &r.nullable);
      r.name = reinterpret_cast<char *>(name.data());
    } else {
      std::vector<SQLWCHAR> name(static_cast<size_t>(room) + 1, 0);
      r.rc = SQLGetDescRecW(desc, record, name.data(), room, &r.name_length, &r.type, &r.subtype,
                            &r.length, &r.precision, &r.scale, &r.nullable);
      r.name = nvtest::to_narrow(name.data());
    }
    return r;
  };

  char buffer[30];
  SQLLEN length = 0, indicator = 0;
  ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, sizeof buffer, 0, 0, buffer, &length, &indicator),
            SQL_SUCCESS)
      << diag(SQL_HANDLE_DESC, ard).message;
  Rec r = get(ard, 1, 16);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.type, SQL_C_CHAR);
  EXPECT_EQ(r.length, static_cast<SQLLEN>(sizeof buffer));
  SQLPOINTER data = nullptr, cell = nullptr;
  EXPECT_EQ(SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &data, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(data, static_cast<SQLPOINTER>(buffer));
  EXPECT_EQ(SQLGetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, &cell, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(cell, static_cast<SQLPOINTER>(&indicator));
  // The bound record serves a fetch.
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_STREQ(buffer, "42");
  EXPECT_EQ(length, 2);

  // A datetime type with its subtype; the concise type follows.
  SQL_DATE_STRUCT day{};
  ASSERT_EQ(SQLSetDescRec(ard, 2, SQL_DATETIME, SQL_CODE_DATE, sizeof day, 0, 0, &day, nullptr,
                          nullptr),
            SQL_SUCCESS);
  r = get(ard, 2, 16);
  EXPECT_EQ(r.type, SQL_DATETIME);
  EXPECT_EQ(r.subtype, SQL_CODE_DATE);
  SQLSMALLINT concise = 0;
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, &concise, SQL_IS_SMALLINT, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(concise, SQL_C_TYPE_DATE);

  // The IRD: its name and type; a short name buffer cuts with 01004;
  // past the last record there is no data; it cannot be set.
  r = get(ird, 1, 16);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.name, "answer");
  EXPECT_EQ(r.name_length, 6);
  r = get(ird, 1, 4);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(r.name, "ans");
  EXPECT_EQ(r.name_length, 6);
  EXPECT_EQ(diag(SQL_HANDLE_DESC, ird).state, "01004");
  EXPECT_EQ(get(ird, 2, 16).rc, SQL_NO_DATA);
  EXPECT_EQ(SQLSetDescRec(ird, 1, SQL_C_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(diag(SQL_HANDLE_DESC, ird).state, "HY016");
}

// Two threads read the connection name and the server name of their own
// statements' records on one connection: the texts are never freed under
// the other reader (a double free before).
TEST_P(DescAndDiag, TwoThreadsReadTheDataSourceNamesOfTheirRecords) {
  open("nvdescdiag");
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection->dbc, &second), SQL_SUCCESS);
  for (SQLHSTMT s : {stmt, second}) ASSERT_EQ(exec("SELEC 1", s), SQL_ERROR);
  std::atomic<int> wrong{0};
  const auto reader = [&](SQLHSTMT s) {
    for (int round = 0; round < 3000; ++round) {
      for (SQLSMALLINT id : {SQL_DIAG_CONNECTION_NAME, SQL_DIAG_SERVER_NAME}) {
        const std::string want = id == SQL_DIAG_CONNECTION_NAME ? "nvdescdiag" : "127.0.0.1";
        std::string got;
        if (form() == Form::ansi) {
          SQLCHAR text[64] = {0};
          SQLSMALLINT length = 0;
          if (SQLGetDiagField(SQL_HANDLE_STMT, s, 1, id, text, sizeof text, &length) == SQL_SUCCESS)
            got = reinterpret_cast<char *>(text);
        } else {
          SQLWCHAR text[64] = {0};
          SQLSMALLINT length = 0;
          if (SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, id, text, sizeof text, &length) == SQL_SUCCESS)
            got = nvtest::to_narrow(text);
        }
        if (got != want) ++wrong;
      }
    }
  };
  std::thread other(reader, second);
  reader(stmt);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

// An ODBC 2 environment connected after an ODBC 3 one: each gets the date
// type row and the SQLSTATEs of its own version.
TEST_P(DescAndDiag, Odbc2AndOdbc3EnvironmentsEachGetTheirOwnTypeRows) {
  open("nvdescdiag");
  SQLHENV env2 = nullptr;
  SQLHDBC dbc2 = nullptr;
  SQLHSTMT stmt2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC2}), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(nvtest::connect_dsn(form(), dbc2, "nvdescdiag")));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &stmt2), SQL_SUCCESS);

  // The DATA_TYPE of the type rows a request for the date type answers.
  const auto date_rows = [&](SQLHSTMT s, SQLSMALLINT type) {
    std::vector<int> out;
    const SQLRETURN rc = form() == Form::ansi ? SQLGetTypeInfo(s, type) : SQLGetTypeInfoW(s, type);
    EXPECT_EQ(rc, SQL_SUCCESS);
    SQLSMALLINT data_type = 0;
    SQLBindCol(s, 2, SQL_C_SSHORT, &data_type, 0, nullptr);
    while (SQLFetch(s) == SQL_SUCCESS) out.push_back(data_type);
    SQLFreeStmt(s, SQL_CLOSE);
    SQLFreeStmt(s, SQL_UNBIND);
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(date_rows(stmt, SQL_TYPE_DATE), std::vector<int>{SQL_TYPE_DATE});
    EXPECT_EQ(date_rows(stmt2, SQL_DATE), std::vector<int>{SQL_DATE});
  }
  // A server syntax error in the ODBC 3 form on the ODBC 3 connection.
  EXPECT_EQ(exec("SELEC 1"), SQL_ERROR);
  EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt).state, "42000");

  SQLFreeHandle(SQL_HANDLE_STMT, stmt2);
  SQLDisconnect(dbc2);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc2);
  SQLFreeHandle(SQL_HANDLE_ENV, env2);
}

INSTANTIATE_TEST_SUITE_P(Forms, DescAndDiag, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
