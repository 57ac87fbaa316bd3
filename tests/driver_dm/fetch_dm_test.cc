// Describing and fetching results through unixODBC against the test
// server, each body in the 8-bit and the wide form: the pre-execute of a
// statement only prepared, the column descriptions and attributes, bound
// fetches of a typed table, the prefetch scroller's blocks as the server
// saw them, and a streamed result.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/test_server.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

class Fetch : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvfetch_plain", {}},
                  {"nvfetch_full", {"FULL_COLUMN_NAMES=1"}},
                  {"nvfetch_blocks", {"FETCH_SIZE=100"}},
                  {"nvfetch_stream", {"NO_CACHE=1"}},
                  {"nvfetch_stream_multi", {"NO_CACHE=1", "MULTI_STATEMENTS=1"}}});
  }

  std::string state(SQLHSTMT on = nullptr) const {
    return nvtest::diag(form(), SQL_HANDLE_STMT, on ? on : stmt).state;
  }

  // A column name from SQLDescribeCol(W) into a buffer of `room` units.
  struct Described {
    SQLRETURN rc;
    std::string name;
    SQLSMALLINT length, type, digits, nullable;
    SQLULEN size;
  };
  Described describe(SQLUSMALLINT column, SQLSMALLINT room = 64) {
    Described d{};
    if (form() == Form::ansi) {
      std::vector<SQLCHAR> name(static_cast<size_t>(room) + 1, 0);
      d.rc = SQLDescribeCol(stmt, column, name.data(), room, &d.length, &d.type, &d.size,
                            &d.digits, &d.nullable);
      d.name = reinterpret_cast<char *>(name.data());
    } else {
      std::vector<SQLWCHAR> name(static_cast<size_t>(room) + 1, 0);
      d.rc = SQLDescribeColW(stmt, column, name.data(), room, &d.length, &d.type, &d.size,
                             &d.digits, &d.nullable);
      d.name = nvtest::to_narrow(name.data());
    }
    return d;
  }
  // A text attribute from SQLColAttribute(W).
  std::string text_attribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLRETURN *rc = nullptr) {
    SQLSMALLINT length = 0;
    SQLRETURN r;
    std::string out;
    if (form() == Form::ansi) {
      SQLCHAR buffer[128] = {0};
      r = SQLColAttribute(stmt, column, field, buffer, sizeof buffer, &length, nullptr);
      out = reinterpret_cast<char *>(buffer);
    } else {
      SQLWCHAR buffer[128] = {0};
      r = SQLColAttributeW(stmt, column, field, buffer, sizeof buffer, &length, nullptr);
      out = nvtest::to_narrow(buffer);
      if (SQL_SUCCEEDED(r)) {
        EXPECT_EQ(length % 2, 0) << "the wide length counts bytes";
      }
    }
    if (rc) *rc = r;
    return out;
  }
  SQLLEN number_attribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLRETURN *rc = nullptr) {
    SQLLEN number = -12345;
    const SQLRETURN r = form() == Form::ansi
                            ? SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &number)
                            : SQLColAttributeW(stmt, column, field, nullptr, 0, nullptr, &number);
    if (rc) *rc = r;
    return number;
  }
  // The statements the server received that contain `part`.
  std::vector<std::string> sent_with(const std::string &part) const {
    std::vector<std::string> out;
    for (const auto &s : server->statements())
      if (s.text.find(part) != std::string::npos) out.push_back(s.text);
    return out;
  }
  // A table name of this test and form.
  std::string table(const char *base) const {
    return std::string(base) + "_" + nvtest::form_name(form());
  }
};

TEST_P(Fetch, APreparedSelectIsDescribedByAPreExecute) {
  open("nvfetch_plain");
  const std::string t = table("pre");
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20))",
       "INSERT INTO " + t + " VALUES (1, 'one')"});
  ASSERT_EQ(prepare("SELECT id, name, id + 1 FROM " + t + " WHERE name <> ?"), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS) << state();
  EXPECT_EQ(count, 3);
  // The unbound marker went as the text 'NULL', under the select limit 0.
  // (A wide connection sends 8-bit text with the introducer of its set.)
  const auto pre = sent_with(t + " WHERE name <> ");
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_NE(pre[0].find("'NULL'"), std::string::npos) << pre[0];
  EXPECT_FALSE(sent_with("sql_select_limit=0").empty());
  // The expression column is typed as the unlimited statement types it.
  const Described d = describe(3);
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_NE(d.type, SQL_UNKNOWN_TYPE);
  EXPECT_NE(d.type, SQL_VARCHAR);

  // A prepared INSERT is not run to be described.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(prepare("INSERT INTO " + t + " VALUES (2, ?)"), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(sent_with("VALUES (2,").empty());
  const Described none = describe(1);
  EXPECT_EQ(none.rc, SQL_ERROR);
  EXPECT_EQ(state(), "07005");
}

TEST_P(Fetch, DescriptionsAndAttributes) {
  open("nvfetch_full");
  const std::string t = table("attr");
  run({"DROP TABLE IF EXISTS " + t,
       "CREATE TABLE " + t + " (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))",
       "INSERT INTO " + t + " VALUES (1, 'one')"});
  ASSERT_EQ(exec("SELECT id, name FROM " + t), SQL_SUCCESS) << state();
  const Described id = describe(1);
  EXPECT_EQ(id.rc, SQL_SUCCESS);
  EXPECT_EQ(id.name, t + ".id");
  EXPECT_EQ(id.length, static_cast<SQLSMALLINT>(t.size() + 3));
  EXPECT_EQ(id.type, SQL_INTEGER);
  EXPECT_EQ(id.nullable, SQL_NO_NULLS);
  // A buffer of exactly the name's length cuts it by one.
  const Described cut = describe(2, static_cast<SQLSMALLINT>(t.size() + 5));
  EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cut.name, t + ".nam");
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(describe(3).rc, SQL_ERROR);
  EXPECT_EQ(state(), "07009");

  struct Number {
    SQLUSMALLINT column, field;
    SQLLEN value;
  } numbers[] = {
      {1, SQL_DESC_COUNT, 2},          {1, SQL_COLUMN_COUNT, 2},
      {1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER},
      {2, SQL_DESC_TYPE, describe(2).type}, {2, SQL_DESC_LENGTH, SQLLEN(describe(2).size)},
      {2, SQL_DESC_OCTET_LENGTH, 60}, {2, SQL_COLUMN_LENGTH, 60},
      {1, SQL_DESC_NULLABLE, SQL_NO_NULLS}, {2, SQL_COLUMN_NULLABLE, SQL_NULLABLE},
      {1, 1212, 1},                    {2, 1212, 0},
  };
  for (const Number &n : numbers) {
    SQLRETURN rc;
    EXPECT_EQ(number_attribute(n.column, n.field, &rc), n.value) << n.column << "/" << n.field;
    EXPECT_EQ(rc, SQL_SUCCESS) << n.column << "/" << n.field;
  }
  struct Text {
    SQLUSMALLINT column, field;
    std::string value;
  } texts[] = {
      {1, SQL_DESC_NAME, "id"},          {2, SQL_COLUMN_NAME, "name"},
      {2, SQL_DESC_LABEL, "name"},       {1, SQL_DESC_TABLE_NAME, t},
      {1, SQL_DESC_BASE_TABLE_NAME, t},  {2, SQL_DESC_BASE_COLUMN_NAME, "name"},
      {2, SQL_DESC_TYPE_NAME, "varchar"}, {2, SQL_DESC_LITERAL_PREFIX, "'"},
      {1, SQL_DESC_CATALOG_NAME, "test"},
  };
  for (const Text &x : texts) {
    SQLRETURN rc;
    EXPECT_EQ(text_attribute(x.column, x.field, &rc), x.value) << x.column << "/" << x.field;
    EXPECT_EQ(rc, SQL_SUCCESS) << x.column << "/" << x.field;
  }
  struct Refused {
    SQLUSMALLINT column, field;
    const char *state;
  } refused[] = {{1, 9999, "HY091"}, {0, SQL_DESC_NAME, "07009"}, {3, SQL_DESC_NAME, "07009"}};
  for (const Refused &r : refused) {
    SQLRETURN rc;
    number_attribute(r.column, r.field, &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state(), r.state) << r.column << "/" << r.field;
  }
}

TEST_P(Fetch, BoundColumnsOfATypedTable) {
  open("nvfetch_plain");
  const std::string t = table("typed");
  run({"DROP TABLE IF EXISTS " + t,
       "CREATE TABLE " + t + " (id INT, name VARCHAR(20), day DATE, amount DECIMAL(10,2))",
       "INSERT INTO " + t +
           " VALUES (1, 'caf\xC3\xA9', '2024-02-29', 12.50), (2, NULL, NULL, -0.25)"});
  ASSERT_EQ(exec("SELECT id, name, day, amount FROM " + t + " ORDER BY id"), SQL_SUCCESS);
  SQLINTEGER id = 0;
  SQLLEN id_ind = 0, name_ind = 0, day_ind = 0, amount_ind = 0;
  SQLCHAR name[16] = {0};
  SQLWCHAR wname[16] = {0};
  SQL_DATE_STRUCT day{};
  double amount = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_ind), SQL_SUCCESS);
  if (form() == Form::ansi)
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &name_ind), SQL_SUCCESS);
  else
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_WCHAR, wname, sizeof wname, &name_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_TYPE_DATE, &day, 0, &day_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_DOUBLE, &amount, 0, &amount_ind), SQL_SUCCESS);

  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  EXPECT_EQ(id, 1);
  if (form() == Form::ansi) {
    EXPECT_STREQ(reinterpret_cast<char *>(name), "caf\xC3\xA9");
    EXPECT_EQ(name_ind, 5);
  } else {
    EXPECT_EQ(nvtest::to_narrow(wname), "caf\xC3\xA9");
    EXPECT_EQ(name_ind, 8);
  }
  EXPECT_EQ(day.year, 2024);
  EXPECT_EQ(day.month, 2);
  EXPECT_EQ(day.day, 29);
  EXPECT_DOUBLE_EQ(amount, 12.5);

  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  EXPECT_EQ(id, 2);
  EXPECT_EQ(name_ind, SQL_NULL_DATA);
  EXPECT_EQ(day_ind, SQL_NULL_DATA);
  EXPECT_DOUBLE_EQ(amount, -0.25);
  // Unbound, the value is still there for SQLGetData.
  char text[8];
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "-0.25");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLLEN rows = -1;
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);
}

TEST_P(Fetch, TheScrollerReadsBlocksWithoutLosingOrRepeatingARow) {
  open("nvfetch_blocks");
  const std::string t = table("blocks");
  std::string values;
  for (int i = 1; i <= 250; ++i) values += (i > 1 ? ",(" : "(") + std::to_string(i) + ")";
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT)",
       "INSERT INTO " + t + " VALUES " + values});
  struct Case {
    SQLUSMALLINT rowset;
    const char *count;  // the row count field
  } cases[] = {{1, "       100"}, {30, "       120"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rowset);
    ASSERT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 0, c.rowset), SQL_SUCCESS);
    const size_t before = server->statements().size();
    ASSERT_EQ(exec("SELECT id FROM " + t + " ORDER BY id"), SQL_SUCCESS) << state();
    std::vector<SQLINTEGER> ids(c.rowset);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, nullptr), SQL_SUCCESS);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(c.rowset);
    std::vector<SQLINTEGER> seen;
    SQLRETURN rc;
    while ((rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status.data())) ==
           SQL_SUCCESS)
      seen.insert(seen.end(), ids.begin(), ids.begin() + static_cast<long>(fetched));
    EXPECT_EQ(rc, SQL_NO_DATA) << state();
    ASSERT_EQ(seen.size(), 250u);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i + 1);

    // The blocks as the server saw them: the offset in 20 characters, the
    // count in 10, one NUL at the end.
    const auto all = server->statements();
    std::vector<std::string> blocks;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].text.find(" LIMIT ") != std::string::npos) blocks.push_back(all[i].text);
    ASSERT_GE(blocks.size(), 2u);
    const std::string head = "SELECT id FROM " + t + " ORDER BY id LIMIT ";
    for (size_t b = 0; b < blocks.size(); ++b) {
      const std::string offset = std::to_string(b * std::strtoul(c.count, nullptr, 10));
      EXPECT_EQ(blocks[b],
                head + std::string(20 - offset.size(), ' ') + offset + "," + c.count + '\0');
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
  // A pre-execute for the column count asks for no block.
  ASSERT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 0, 1), SQL_SUCCESS);
  const std::string where = "SELECT id FROM " + t + " WHERE id > 10";
  ASSERT_EQ(prepare(where), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS) << state();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sent_with(where), std::vector<std::string>{where});
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  SQLLEN rows = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 240);
  EXPECT_EQ(sent_with(where + " LIMIT ").size(), 3u);
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Statements the scroller leaves as written.
  for (const std::string &sql : {"SELECT id FROM " + t + " LIMIT 5", std::string("SELECT 1")}) {
    ASSERT_EQ(exec(sql), SQL_SUCCESS);
    EXPECT_EQ(server->statements().back().text, sql);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// While a streamed result is open the connection carries nothing else: a
// COMMIT, a ROLLBACK, another statement, a catalog function, a positioned
// update of another statement's stored row and the connection's current
// catalog and isolation level are refused before anything is sent or
// written, with a message that says why, and the streamed cursor reads on
// to its last row and ends with SQL_NO_DATA (a refused request once left
// its error on the connection, and the stream ended with SQL_ERROR; the
// positioned update wrote its values over the streamed row and was
// reported as a failure to build its WHERE clause; the reads of the
// connection answered with texts of their own).  Read to its end, the
// stream lets the connection go.
TEST_P(Fetch, AStreamedResultHoldsTheConnection) {
  open("nvfetch_stream");
  const std::string t = table("fetch_hold");
  const std::string long_name(60, 'n');
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT, name VARCHAR(80))",
       "INSERT INTO " + t + " VALUES (1, '" + long_name + "')"});
  SQLHSTMT positioned = statement();
  ASSERT_EQ(SQLSetStmtAttr(positioned, SQL_ATTR_CURSOR_TYPE,
                           reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT id, name FROM " + t, positioned), SQL_SUCCESS) << diag(positioned).message;
  SQLINTEGER positioned_id = 0;
  SQLCHAR positioned_name[81] = {0};
  SQLLEN id_length = 0, name_length = 0;
  ASSERT_EQ(SQLBindCol(positioned, 1, SQL_C_SLONG, &positioned_id, 0, &id_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(positioned, 2, SQL_C_CHAR, positioned_name, sizeof positioned_name,
                       &name_length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(positioned), SQL_SUCCESS);
  SQLUSMALLINT activities = 99;
  ASSERT_EQ(form() == Form::ansi ? SQLGetInfo(dbc(), SQL_MAX_CONCURRENT_ACTIVITIES, &activities,
                                              sizeof activities, nullptr)
                                 : SQLGetInfoW(dbc(), SQL_MAX_CONCURRENT_ACTIVITIES, &activities,
                                               sizeof activities, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(activities, 1);
  ASSERT_EQ(exec("SELECT * FROM nvbench_narrow LIMIT 1000"), SQL_SUCCESS) << state();
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  // Scrolling back is refused on the forward-only cursor.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
  EXPECT_EQ(state(), "HY106");
  sent();
  const auto refused = [&](const nvtest::Diag &d) {
    EXPECT_EQ(d.state, "HY000");
    EXPECT_EQ(d.native, 2014);
    EXPECT_NE(d.message.find("A streamed result is still open"), std::string::npos) << d.message;
  };
  for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc(), completion), SQL_ERROR);
    refused(connection_diag());
  }
  SQLHSTMT other = statement();
  EXPECT_EQ(exec("SELECT 1", other), SQL_ERROR);
  refused(diag(other));
  EXPECT_EQ(form() == Form::ansi
                ? SQLTables(other, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                : SQLTablesW(other, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            SQL_ERROR);
  refused(diag(other));
  EXPECT_EQ(SQLSetPos(positioned, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  refused(diag(positioned));
  SQLCHAR text[64];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc(), SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length),
            SQL_ERROR);
  refused(connection_diag());
  SQLUINTEGER isolation = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc(), SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr), SQL_ERROR);
  refused(connection_diag());
  SQLSMALLINT info_length = 0;
  EXPECT_EQ(SQLGetInfo(dbc(), SQL_DATABASE_NAME, text, sizeof text, &info_length), SQL_ERROR);
  refused(connection_diag());
  EXPECT_TRUE(sent().empty());
  // The streamed row is the server's still (bench row 1's name).
  SQLCHAR name[64] = {0};
  SQLLEN name_read = 0;
  EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &name_read), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "abcdefgh");
  // Row k of the bench table is row k % 256 of its block.
  int rows = 1;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
    ASSERT_EQ(id, rows % 256 + 1);
    ++rows;
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << state();
  EXPECT_EQ(rows, 1000);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_COMMIT), SQL_SUCCESS)
      << connection_diag().message;
  EXPECT_EQ(exec("SELECT 1", other), SQL_SUCCESS) << diag(other).message;
}

// A result streamed after a SET of sql_mode in the same text: the mode is
// read again once the stream has ended, and another statement tried before
// that is refused like any other request (the driver's own query of the
// mode once went out first, the client refused it, and its error ended the
// stream with SQL_ERROR).
TEST_P(Fetch, TheSessionsModeIsNotReadWhileAResultStreams) {
  open("nvfetch_stream_multi");
  const std::string t = std::string("fetch_mode_") + nvtest::form_name(form());
  std::string rows_in = "INSERT INTO " + t + " VALUES (1)";
  for (int i = 2; i <= 20; ++i) rows_in += ",(" + std::to_string(i) + ")";
  run({"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (id INT)", rows_in});
  ASSERT_EQ(exec("SET sql_mode = ''; SELECT id FROM " + t + " ORDER BY id"), SQL_SUCCESS)
      << state();
  ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag().message;
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  SQLHSTMT other = statement();
  EXPECT_EQ(exec("SELECT 1", other), SQL_ERROR);
  const nvtest::Diag d = diag(other);
  EXPECT_NE(d.message.find("A streamed result is still open"), std::string::npos) << d.message;
  int rows = 1;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) EXPECT_EQ(id, ++rows);
  EXPECT_EQ(rc, SQL_NO_DATA) << state();
  EXPECT_EQ(rows, 20);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA) << state();
  EXPECT_EQ(exec("SELECT 1", other), SQL_SUCCESS) << diag(other).message;
}

TEST_P(Fetch, AStreamCutOffIsAFailureWithErrorStatuses) {
  // The server goes away after the descriptions and 43 rows.
  nvtest::TestServerOptions options;
  options.script_file = nvtest::TestServer::write_file(
      server->temp_dir(), "drop.json",
      R"([{"fault": "close_after", "packets": 50, "match": "nvbench_narrow"}])");
  nvtest::TestServer dropping(options);
  ASSERT_TRUE(dropping.ok()) << dropping.error();
  // A name of its own per form: the installer library may keep a file it
  // read within the same second.
  const std::string dsn = table("nvfetch_drop");
  nvtest::write_server_data_source(dsn, dropping, {"NO_CACHE=1"});
  open(dsn.c_str());
  ASSERT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 0, 10), SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT * FROM nvbench_narrow LIMIT 1000"), SQL_SUCCESS) << state();
  SQLULEN fetched = 0;
  SQLUSMALLINT status[10];
  SQLRETURN rc;
  SQLULEN rows = 0;
  while ((rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)) == SQL_SUCCESS)
    rows += fetched;
  ASSERT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(state(), "08S01");
  EXPECT_LT(rows + fetched, 1000u);
  for (SQLULEN i = 0; i < 10; ++i)
    EXPECT_EQ(status[i], i < fetched ? SQL_ROW_SUCCESS : SQL_ROW_ERROR) << i;
}

// The reader stops after 1000 rows of a stored result until the cancel
// from this thread has returned, so the cancel lands between two of its
// fetches: the next fetch fails, with HY008 from the driver (the
// statement is marked cancelled) or with HY010 from the driver manager,
// which takes a successful cancel between calls for the end of the
// cursor.  Either is right.
TEST_P(Fetch, ACancelBetweenTheFetchesOfAnotherThread) {
  open("nvfetch_plain");
  ASSERT_EQ(exec("SELECT * FROM nvbench_narrow LIMIT 200000"), SQL_SUCCESS) << state();
  SQLINTEGER id = 0;
  char name[40];
  SQLLEN length;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
  std::atomic<long> fetched{0};
  std::atomic<bool> cancelled{false};
  SQLRETURN last = SQL_SUCCESS;
  std::thread reader([&] {
    while ((last = SQLFetch(stmt)) == SQL_SUCCESS)
      if (fetched.fetch_add(1) + 1 == 1000)
        while (!cancelled.load()) std::this_thread::yield();
  });
  while (fetched.load() < 1000) std::this_thread::yield();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  cancelled = true;
  reader.join();
  EXPECT_EQ(fetched.load(), 1000);
  EXPECT_EQ(last, SQL_ERROR);
  const std::string why = state();
  EXPECT_TRUE(why == "HY008" || why == "HY010") << why;
}

INSTANTIATE_TEST_SUITE_P(Forms, Fetch, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
