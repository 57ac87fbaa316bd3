// The read-back of a CALL's output parameters against a scripted peer (the
// test server runs no CALL): each failure of the client (prepare,
// execute, a connection lost while the value is stored) and a value that
// does not convert is a warning on the statement (the procedure has run),
// a cut text keeps its "01004", a value read whole lands in the
// application's buffer, the values are read once an execution, and
// nothing is written to standard output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "driver/prepare.h"
#include "driver/proc_params.h"
#include "tests/client/result_peer.h"
#include "tests/driver/driver_handles.h"

namespace {

using peer::Column;
using peer::le;
using peer::lenenc;
using peer::lstr;
using peer::Step;

constexpr uint32_t kStmtId = 3;

/* The prepare reply of a statement with one result column. */
std::vector<std::string> prepared_one_column(const Column &c) {
  return {std::string(1, '\0') + le(kStmtId, 4) + le(1, 2) + le(0, 2) + std::string(1, '\0') +
              le(0, 2),
          peer::field41(c), peer::eof()};
}

/* The execute reply: the column, then the rows as given. */
std::vector<std::string> executed(const Column &c, const std::vector<std::string> &rows,
                                  bool ended = true) {
  std::vector<std::string> out{lenenc(1), peer::field41(c), peer::eof()};
  out.insert(out.end(), rows.begin(), rows.end());
  if (ended) out.push_back(peer::eof());
  return out;
}

/* A binary row of one value that is not NULL. */
std::string binary_row(const std::string &value) {
  return std::string(1, '\0') + std::string(1, '\0') + value;
}

class ProcReadBack : public testing::Test {
 protected:
  void SetUp() override {
    Dbc *dbc = h_.d();
    dbc->ansi_charset = dbc->cxn_charset = get_charset_by_name("utf8_general_ci", 0);
    dbc->ds = ds_new();
    std::snprintf(dbc->error_prefix, sizeof dbc->error_prefix, "%s[norvikd-8.3.0]",
                  nvodbc_error_prefix);
  }

  // CALL p(?) with one OUTPUT parameter of the C type into `buffer`.
  void bind_output(SQLSMALLINT c_type, SQLPOINTER buffer, SQLLEN size) {
    std::string text = "CALL p(?)";
    ASSERT_EQ(nv_SQLPrepare(h_.s(), reinterpret_cast<SQLCHAR *>(text.data()),
                            static_cast<SQLINTEGER>(text.size()), false),
              SQL_SUCCESS);
    ASSERT_EQ(nv_SQLBindParameter(h_.s(), 1, SQL_PARAM_OUTPUT, c_type, SQL_VARCHAR, 0, 0, buffer,
                                  size, &indicator_),
              SQL_SUCCESS);
  }

  // Runs the read-back against the script; what it returned, with the
  // statement's record.  Nothing may reach standard output.
  nvtest::Diag read_back(std::vector<Step> steps) {
    peer::Scripted s(false, &h_.d()->handle);
    s.serve(std::move(steps));
    testing::internal::CaptureStdout();
    SQLRETURN rc;
    {
      std::lock_guard<DbcMutex> lock(h_.d()->lock);
      rc = save_proc_param(h_.s());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, h_.stmt);
    d.rc = rc;
    return d;
  }

  nvtest::DriverHandles h_;
  SQLLEN indicator_ = 0;
};

// A failed read-back answered SQL_ERROR after the procedure had run (and
// committed), which invites running it again.
TEST_F(ProcReadBack, ClientFailuresWarnAfterTheCall) {
  const Column value{"@_x", NORVIK_TYPE_LONG, 11};
  struct Case {
    const char *what;
    std::vector<Step> steps;
    const char *message;
    SQLINTEGER native;
  } cases[] = {
      {"the prepare is refused",
       {{1, {peer::err(1146, "42S02", "Table 'x' doesn't exist")}}},
       "Table 'x' doesn't exist",
       1146},
      {"the execute fails",
       {{1, prepared_one_column(value)}, {1, {peer::err(1317, "70100", "Query execution was interrupted")}}},
       "Query execution was interrupted",
       1317},
      {"the connection is lost while the value is stored",
       {{1, prepared_one_column(value)}, {1, executed(value, {}, false), true}},
       "Lost connection",
       2013},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    SQLINTEGER out = -7;
    bind_output(SQL_C_LONG, &out, 0);
    const nvtest::Diag d = read_back(std::move(c.steps));
    EXPECT_EQ(d.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(d.state, "01000") << d.message;
    EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    EXPECT_EQ(d.native, c.native) << d.message;
    EXPECT_EQ(out, -7);  // the buffer keeps its value, and the caller knows why
  }
}

TEST_F(ProcReadBack, AValueLandsInTheBufferAndACutOrUnconvertibleOneWarns) {
  const Column number{"@_x", NORVIK_TYPE_LONG, 11};
  SQLINTEGER out = 0;
  bind_output(SQL_C_LONG, &out, 0);
  nvtest::Diag d = read_back({{1, prepared_one_column(number)},
                              {1, executed(number, {binary_row(le(42, 4))})}});
  EXPECT_EQ(d.rc, SQL_SUCCESS) << d.state << " " << d.message;
  EXPECT_EQ(out, 42);

  const Column text{"@_x", NORVIK_TYPE_VAR_STRING, 80};
  char small[4] = {0};
  bind_output(SQL_C_CHAR, small, sizeof small);
  d = read_back({{1, prepared_one_column(text)}, {1, executed(text, {binary_row(lstr("abcdef"))})}});
  EXPECT_EQ(d.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(d.state, "01004");
  EXPECT_STREQ(small, "abc");

  /* A value that does not convert says so, but the call did not fail. */
  SQL_TIME_STRUCT time{1, 2, 3};
  bind_output(SQL_C_TYPE_TIME, &time, sizeof time);
  d = read_back(
      {{1, prepared_one_column(text)}, {1, executed(text, {binary_row(lstr("25:00:00"))})}});
  EXPECT_EQ(d.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(d.state, "22008") << d.message;
}

// SQLExecute reads the values of a CALL without a result, and
// SQLMoreResults read them a second time over what the application had
// done with its buffer since (or ran the failed read-back again).
TEST_F(ProcReadBack, ValuesAreReadOnceAnExecution) {
  const Column number{"@_x", NORVIK_TYPE_LONG, 11};
  const struct {
    const char *what;
    std::vector<std::string> execute_reply;
    SQLRETURN executed;
    SQLINTEGER read;
  } cases[] = {
      {"read", executed(number, {binary_row(le(42, 4))}), SQL_SUCCESS, 42},
      {"failed", {peer::err(1317, "70100", "Query execution was interrupted")},
       SQL_SUCCESS_WITH_INFO, -7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SQLINTEGER out = -7;
    bind_output(SQL_C_LONG, &out, 0);
    /* The session has the default select limit: the CALL goes alone. */
    h_.d()->last_select_limit = 0;
    peer::Scripted s(false, &h_.d()->handle);
    /* The CALL, the read-back's prepare and execute, then whatever comes
       next (the read-back's close and the query below). */
    s.serve({{1, {peer::ok()}},
             {1, prepared_one_column(number)},
             {1, c.execute_reply},
             {2, {peer::err(1064, "42000", "next")}, true}});
    EXPECT_EQ(nv_SQLExecute(h_.s()), c.executed)
        << nvtest::diag_of(SQL_HANDLE_STMT, h_.stmt).message;
    EXPECT_EQ(out, c.read);
    out = 5;
    EXPECT_EQ(nv_SQLMoreResults(h_.s()), SQL_NO_DATA);
    EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h_.stmt).rc, SQL_NO_DATA);
    EXPECT_EQ(out, 5);
    norvik_real_query(&h_.d()->handle, "SELECT 1", 8);
    s.finish();
    ASSERT_EQ(s.received.size(), 5u);
    EXPECT_EQ(s.received[4], "\x03SELECT 1");
  }
}

}  // namespace
