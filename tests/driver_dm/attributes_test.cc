// Connection and statement attributes and the ends of transactions,
// through unixODBC's driver manager against the test server, in the 8-bit
// and the wide form: each attribute's answer with its record and the value
// read back, the statements they send (read from the server's statement
// log), cursor-type coercions and connection defaults, explicit
// descriptors attached to statements and released, and COMMIT and
// ROLLBACK as each kind of server and data source takes them.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/session_servers.h"
#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;
using nvtest::ServerKind;

// All bits set, so it can stand apart from every attribute value in the tables below. In a case's
// value it means read instead of set; in read_back it means the value is not checked. As the
// starting value of a read variable, it makes a getter that writes nothing fail the comparison.
constexpr SQLULEN kUnset = ~SQLULEN{0};

// Integer attributes travel in the pointer argument itself, not behind it, so the number is cast
// to a pointer rather than having its address taken.
SQLPOINTER as_value(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// The size check comes first so that the compare offset cannot wrap below zero. An empty tail
// always matches, which is how a "" message in the tables goes unchecked.
bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each connection goes to a server of the given kind through a data
// source of its own with the extra lines; sent() reads what was sent
// since the connect.
class Attributes : public nvtest::ServerSuite {
 protected:
  // Calls the 8-bit or the wide entry point by the suite's form. The length is 0 because the value
  // is an integer, not a buffer.
  SQLRETURN set_connect(SQLINTEGER attribute, SQLULEN value) {
    return form() == Form::ansi ? SQLSetConnectAttr(dbc(), attribute, as_value(value), 0)
                                : SQLSetConnectAttrW(dbc(), attribute, as_value(value), 0);
  }
  // Reads into a 32-bit SQLUINTEGER. There is no buffer length and no length pointer, since only
  // integer attributes go through here.
  SQLRETURN get_connect(SQLINTEGER attribute, SQLUINTEGER *value) {
    return form() == Form::ansi ? SQLGetConnectAttr(dbc(), attribute, value, 0, nullptr)
                                : SQLGetConnectAttrW(dbc(), attribute, value, 0, nullptr);
  }
  // Takes a raw pointer so that descriptor handles and pointer attributes pass as they are.
  // Integer values come in through as_value.
  SQLRETURN set_stmt(SQLHSTMT on, SQLINTEGER attribute, SQLPOINTER value) const {
    return form() == Form::ansi ? SQLSetStmtAttr(on, attribute, value, 0)
                                : SQLSetStmtAttrW(on, attribute, value, 0);
  }
  // The caller's variable must be as wide as the attribute. A SQLULEN or a pointer is passed for
  // statement attributes.
  SQLRETURN get_stmt(SQLHSTMT on, SQLINTEGER attribute, SQLPOINTER value,
                     SQLINTEGER *length = nullptr) const {
    return form() == Form::ansi ? SQLGetStmtAttr(on, attribute, value, 0, length)
                                : SQLGetStmtAttrW(on, attribute, value, 0, length);
  }
};

// A connection attribute set (or only read) on a connected handle: its
// answer, record and the value read back, and what reached the server.
struct ConnectCase {
  // Shown by SCOPED_TRACE so that a failure names its case.
  const char *what;
  ServerKind server;
  // Added to the case's own data source, e.g. NO_TRANSACTIONS=1.
  std::vector<std::string> lines;  // extra data source lines
  SQLINTEGER attribute;
  SQLULEN value;  // kUnset: only read
  SQLRETURN rc;
  const char *state;    // "" for no record
  const char *message;  // the end of the record's text ("" not checked)
  SQLINTEGER native;  // -1: not checked (the error table's own number)
  SQLULEN read_back;  // kUnset: not read
  std::vector<std::string> sent;
};

// Each case goes to a fresh connection, so an attribute set by one case cannot leak into the next.
TEST_P(Attributes, ConnectionAttributesOfAConnectedHandle) {
  const ConnectCase cases[] = {
      {"login timeout", ServerKind::standard, {}, SQL_ATTR_LOGIN_TIMEOUT, 5, SQL_ERROR, "HY011", "", -1, kUnset, {}},
      {"translate option", ServerKind::standard, {}, SQL_ATTR_TRANSLATE_OPTION, 1, SQL_SUCCESS_WITH_INFO, "01S02",
       "Suppose to set this attribute '107' through driver manager, not by the driver", -1, kUnset, {}},
      {"isolation 3", ServerKind::standard, {}, SQL_ATTR_TXN_ISOLATION, 3, SQL_ERROR, "HY024",
       "Invalid attribute value", 0, kUnset, {}},
      {"isolation read committed", ServerKind::standard, {}, SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED,
       SQL_SUCCESS, "", "", 0, SQL_TXN_READ_COMMITTED,
       {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"}},
      {"isolation serializable", ServerKind::standard, {}, SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE,
       SQL_SUCCESS, "", "", 0, SQL_TXN_SERIALIZABLE, {"SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"}},
      {"isolation read from the server", ServerKind::standard, {}, SQL_ATTR_TXN_ISOLATION, kUnset, SQL_SUCCESS,
       "", "", 0, SQL_TXN_REPEATABLE_READ, {"SELECT @@tx_isolation"}},
      {"isolation without transactions is not kept", ServerKind::no_transactions, {}, SQL_ATTR_TXN_ISOLATION,
       SQL_TXN_SERIALIZABLE, SQL_SUCCESS, "", "", 0, SQL_TXN_REPEATABLE_READ, {"SELECT @@tx_isolation"}},
      {"autocommit off", ServerKind::standard, {}, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "", "",
       0, SQL_AUTOCOMMIT_OFF, {"SET AUTOCOMMIT=0"}},
      {"autocommit on while on", ServerKind::standard, {}, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_SUCCESS,
       "", "", 0, SQL_AUTOCOMMIT_ON, {}},
      {"autocommit on while off", ServerKind::autocommit_off, {}, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON,
       SQL_SUCCESS, "", "", 0, SQL_AUTOCOMMIT_ON, {"SET AUTOCOMMIT=1"}},
      {"autocommit off without transactions", ServerKind::no_transactions, {}, SQL_ATTR_AUTOCOMMIT,
       SQL_AUTOCOMMIT_OFF, SQL_SUCCESS_WITH_INFO, "HYC00", "Transactions are not enabled", 4000,
       SQL_AUTOCOMMIT_ON, {}},
      {"autocommit off with NO_TRANSACTIONS", ServerKind::standard, {"NO_TRANSACTIONS=1"}, SQL_ATTR_AUTOCOMMIT,
       SQL_AUTOCOMMIT_OFF, SQL_SUCCESS_WITH_INFO, "HYC00", "Transactions are not enabled", 4000,
       SQL_AUTOCOMMIT_ON, {}},
      {"enlist in DTC", ServerKind::standard, {}, SQL_ATTR_ENLIST_IN_DTC, 1, SQL_ERROR, "HYC00",
       "Optional feature not supported", 0, kUnset, {}},
      {"bookmarks as a statement default", ServerKind::standard, {}, SQL_ATTR_USE_BOOKMARKS, SQL_UB_ON,
       SQL_ERROR, "HYC00", "", -1, kUnset, {}},
      {"cursor type as a statement default", ServerKind::standard, {}, SQL_ATTR_CURSOR_TYPE,
       SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02", "Option value changed to default static cursor", -1,
       kUnset, {}},
      {"cursor simulation as a statement default", ServerKind::standard, {}, SQL_ATTR_SIMULATE_CURSOR,
       SQL_SC_NON_UNIQUE, SQL_SUCCESS_WITH_INFO, "01S02", "Option value changed to default cursor simulation",
       -1, kUnset, {}},
      {"connection alive", ServerKind::standard, {}, SQL_ATTR_CONNECTION_DEAD, kUnset, SQL_SUCCESS, "", "", 0,
       SQL_CD_FALSE, {}},
      {"an unknown attribute", ServerKind::standard, {}, 12345, kUnset, SQL_ERROR, "HY092", "", -1, kUnset, {}},
  };
  // open_source starts a new connection per case, so sent() holds only what this case's call sent.
  for (const ConnectCase &c : cases) {
    SCOPED_TRACE(c.what);
    open_source(nvtest::session_server(c.server), c.lines);
    // A fill pattern that no expected read_back equals, so a get that leaves the variable
    // untouched fails.
    SQLUINTEGER value = 0xA5A5A5A5;
    // kUnset picks a get over a set. For example, "isolation read from the server" only reads, and
    // expects SQL_TXN_REPEATABLE_READ after SELECT @@tx_isolation was sent.
    SQLRETURN rc = c.value == kUnset ? get_connect(c.attribute, &value) : set_connect(c.attribute, c.value);
    EXPECT_EQ(rc, c.rc);
    // The record is read after every call, including successful ones, so a stray record shows up
    // as well as a missing one.
    nvtest::Diag d = connection_diag();
    if (*c.state) {
      EXPECT_EQ(d.state, c.state);
      EXPECT_TRUE(ends_with(d.message, c.message)) << d.message;
      // A native of -1 skips the check, as in the HY011 login-timeout case.
      if (c.native >= 0) {
        EXPECT_EQ(d.native, c.native);
      }
    } else {
      // With no state expected, the connection must hold no record at all.
      EXPECT_EQ(d.rc, SQL_NO_DATA) << d.message;
    }
    // A set case is read back with a second get. A read-only case already filled value at the
    // first call.
    if (c.read_back != kUnset) {
      if (c.value != kUnset) {
        // In "isolation without transactions is not kept", the set succeeds, yet this get asks the
        // server and returns repeatable read.
        EXPECT_EQ(get_connect(c.attribute, &value), SQL_SUCCESS);
      }
      EXPECT_EQ(value, c.read_back);
    }
    // The whole list is compared in order. An empty list, as in "autocommit on while on", means
    // the call sent nothing.
    EXPECT_EQ(sent(), c.sent);
  }
}

// The catalog name is first fetched from the server, then set. A rejected name must leave the old
// one in place.
TEST_P(Attributes, CurrentCatalogIsReadFromTheServerAndSetWhole) {
  open_source(nvtest::session_server(ServerKind::standard));
  // Both forms check the returned length. In 8-bit form it counts bytes, equal to characters here.
  // In wide form it counts bytes of SQLWCHAR units, so "test" gives 8. The zeroed buffers keep the
  // text terminated.
  auto read = [&](std::string *name) {
    if (form() == Form::ansi) {
      SQLCHAR text[300] = {0};
      SQLINTEGER length = -1;
      SQLRETURN rc = SQLGetConnectAttr(dbc(), SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length);
      *name = reinterpret_cast<char *>(text);
      EXPECT_EQ(length, static_cast<SQLINTEGER>(name->size()));
      return rc;
    }
    SQLWCHAR text[300] = {0};
    SQLINTEGER length = -1;
    SQLRETURN rc = SQLGetConnectAttrW(dbc(), SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length);
    *name = nvtest::to_narrow(text);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(name->size() * sizeof(SQLWCHAR)));
    return rc;
  };
  // The 8-bit form passes SQL_NTS and lets the length be measured. The wide form gives an explicit
  // byte length.
  auto set = [&](const std::string &name) {
    if (form() == Form::ansi) {
      // A copy is made because the attribute call takes a non-const pointer and name is a const
      // reference.
      std::string text = name;
      return SQLSetConnectAttr(dbc(), SQL_ATTR_CURRENT_CATALOG, text.data(), SQL_NTS);
    }
    auto text = nvtest::to_wide(name);
    return SQLSetConnectAttrW(dbc(), SQL_ATTR_CURRENT_CATALOG, text.data(),
                              static_cast<SQLINTEGER>(text.size() * sizeof(SQLWCHAR)));
  };
  std::string name;
  EXPECT_EQ(read(&name), SQL_SUCCESS);
  EXPECT_EQ(name, "test");
  // The first read reached the server as this one statement.
  EXPECT_EQ(sent(), std::vector<std::string>{"select database()"});
  EXPECT_EQ(set("test"), SQL_SUCCESS);
  // A name longer than any the server keeps reaches it whole.
  const std::string long_name(240, 'd');
  // The server's 1049 "Unknown database" must quote the full name back, showing it was not cut
  // before sending.
  EXPECT_EQ(set(long_name), SQL_ERROR);
  nvtest::Diag d = connection_diag();
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 1049);
  EXPECT_TRUE(ends_with(d.message, "Unknown database '" + long_name + "'")) << d.message;
  // The failed set leaves the current catalog at "test".
  EXPECT_EQ(read(&name), SQL_SUCCESS);
  EXPECT_EQ(name, "test");
}

TEST_P(Attributes, ConnectionDeadAfterTheServerClosed) {
  // The scripted server closes the connection when it receives a statement starting with SET
  // SESSION TRANSACTION.
  nvtest::TestServer scripted(nvtest::fault_script(
      "close_on_isolation.json",
      R"([{"fault": "close", "match": "^SET SESSION TRANSACTION"}])"));
  ASSERT_TRUE(scripted.ok()) << scripted.error();
  open_source(scripted);
  SQLUINTEGER dead = 0xA5A5A5A5;
  // Before the fault, the connection reads as alive.
  ASSERT_EQ(get_connect(SQL_ATTR_CONNECTION_DEAD, &dead), SQL_SUCCESS);
  EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
  // Setting the isolation level sends the matching statement, so the connection is closed under
  // this very call.
  EXPECT_EQ(set_connect(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_ERROR);
  EXPECT_EQ(connection_diag().state, "HY000");
  // After the close, the same attribute must now report the connection dead.
  ASSERT_EQ(get_connect(SQL_ATTR_CONNECTION_DEAD, &dead), SQL_SUCCESS);
  EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
}

// A data source's cursor options against each asked-for cursor type.
TEST_P(Attributes, CursorTypesFollowTheDataSource) {
  // Each case gives the asked-for cursor type, the answer expected for it, and the type that is
  // kept.
  struct Case {
    const char *what;
    std::vector<std::string> lines;
    SQLULEN asked;
    SQLRETURN rc;
    const char *message;
    SQLULEN kept;
  } const cases[] = {
      {"plain, forward only", {}, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
      {"plain, static", {}, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
      {"plain, keyset", {}, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
       "Option value changed to default static cursor", SQL_CURSOR_STATIC},
      {"plain, dynamic", {}, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO,
       "Option value changed to default static cursor", SQL_CURSOR_STATIC},
      {"forward, forward only", {"FORWARD_CURSOR=1"}, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "",
       SQL_CURSOR_FORWARD_ONLY},
      {"forward, static", {"FORWARD_CURSOR=1"}, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO,
       "Forcing the use of forward-only cursor)", SQL_CURSOR_FORWARD_ONLY},
      {"forward, dynamic", {"FORWARD_CURSOR=1"}, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO,
       "Forcing the use of forward-only cursor)", SQL_CURSOR_FORWARD_ONLY},
      {"dynamic, dynamic", {"DYNAMIC_CURSOR=1"}, SQL_CURSOR_DYNAMIC, SQL_SUCCESS, "", SQL_CURSOR_DYNAMIC},
      {"dynamic, keyset", {"DYNAMIC_CURSOR=1"}, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
       "Option value changed to default static cursor", SQL_CURSOR_STATIC},
  };
  // Each case opens a new source, so the data source lines of one case do not carry into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open_source(nvtest::session_server(ServerKind::standard), c.lines);
    EXPECT_EQ(set_stmt(stmt, SQL_ATTR_CURSOR_TYPE, as_value(c.asked)), c.rc);
    // Every non-success answer in the table is SQL_SUCCESS_WITH_INFO, and each carries a 01S02
    // record.
    if (c.rc != SQL_SUCCESS) {
      nvtest::Diag d = diag();
      EXPECT_EQ(d.state, "01S02");
      EXPECT_TRUE(ends_with(d.message, c.message)) << d.message;
    }
    // It starts at kUnset, so a get that writes nothing cannot pass.
    SQLULEN kept = kUnset;
    EXPECT_EQ(get_stmt(stmt, SQL_ATTR_CURSOR_TYPE, &kept), SQL_SUCCESS);
    EXPECT_EQ(kept, c.kept);
    SQLULEN scrollable = kUnset;
    EXPECT_EQ(get_stmt(stmt, SQL_ATTR_CURSOR_SCROLLABLE, &scrollable), SQL_SUCCESS);
    // Scrollability follows the kept type, not the one asked for. "forward, static" asks for
    // static, keeps forward-only, and so reads nonscrollable.
    EXPECT_EQ(scrollable, c.kept == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE);
  }
}

// The three attributes are set on the connection before the statement exists. The new statement
// must start with them, not with the usual defaults.
TEST_P(Attributes, ConnectionDefaultsAreCopiedIntoNewStatements) {
  open_source(nvtest::session_server(ServerKind::standard));
  ASSERT_EQ(set_connect(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(set_connect(SQL_ATTR_MAX_ROWS, 7), SQL_SUCCESS);
  ASSERT_EQ(set_connect(SQL_ATTR_MAX_LENGTH, 300), SQL_SUCCESS);
  // This handle is taken only after the three sets, which is the order the test depends on.
  const SQLHSTMT made = statement();
  const std::pair<SQLINTEGER, SQLULEN> expected[] = {
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC}, {SQL_ATTR_MAX_ROWS, 7}, {SQL_ATTR_MAX_LENGTH, 300}};
  for (const auto &[attribute, value] : expected) {
    SQLULEN read = kUnset;
    EXPECT_EQ(get_stmt(made, attribute, &read), SQL_SUCCESS) << attribute;
    EXPECT_EQ(read, value) << attribute;
  }
}

// Every SQLULEN attribute set and read back into a variable of 0xFF bytes:
// the whole variable is written.
TEST_P(Attributes, StatementNumbersAreReadInTheirFullWidth) {
  // The suite's statement is used; a kUnset value only reads its default.
  open_source(nvtest::session_server(ServerKind::standard));
  const struct {
    SQLINTEGER attribute;
    SQLULEN value;  // kUnset: read only
    SQLULEN read;
  } cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, 5, 5},
      {SQL_ROWSET_SIZE, 6, 6},
      {SQL_ATTR_PARAMSET_SIZE, 3, 3},
      {SQL_ATTR_ROW_BIND_TYPE, 48, 48},
      {SQL_ATTR_PARAM_BIND_TYPE, 24, 24},
      {SQL_ATTR_MAX_ROWS, 9, 9},
      {SQL_ATTR_MAX_LENGTH, 1000, 1000},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
      {SQL_ATTR_CONCURRENCY, kUnset, SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_QUERY_TIMEOUT, kUnset, 0},
      {SQL_ATTR_KEYSET_SIZE, kUnset, 0},
      {SQL_ATTR_NOSCAN, kUnset, SQL_NOSCAN_ON},
      {SQL_ATTR_RETRIEVE_DATA, kUnset, SQL_RD_ON},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attribute);
    // Read-only rows check defaults, such as SQL_CONCUR_READ_ONLY for concurrency.
    if (c.value != kUnset) {
      EXPECT_EQ(set_stmt(stmt, c.attribute, as_value(c.value)), SQL_SUCCESS);
    }
    SQLULEN read;
    // Every byte starts at 0xFF. A getter that fills only part of the SQLULEN, say 4 bytes of an
    // 8-byte one, leaves a value that cannot equal c.read.
    std::memset(&read, 0xFF, sizeof read);
    EXPECT_EQ(get_stmt(stmt, c.attribute, &read), SQL_SUCCESS);
    EXPECT_EQ(read, c.read);
  }
}

// The pointers kept in the four descriptors, set and read back.
TEST_P(Attributes, StatementPointersAreKeptInTheDescriptors) {
  open_source(nvtest::session_server(ServerKind::standard));
  // Each attribute gets its own cell address, so a mix-up between two attributes shows on
  // read-back. Eight of the ten cells are used.
  SQLULEN cells[10];
  const SQLINTEGER attributes[] = {
      SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAM_STATUS_PTR,
      SQL_ATTR_PARAMS_PROCESSED_PTR,  SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_ATTR_ROW_OPERATION_PTR,
      SQL_ATTR_ROW_STATUS_PTR,        SQL_ATTR_ROWS_FETCHED_PTR};
  // All are set before any is read, so a later set that overwrites an earlier attribute's slot is
  // caught.
  for (size_t i = 0; i < std::size(attributes); ++i)
    EXPECT_EQ(set_stmt(stmt, attributes[i], &cells[i]), SQL_SUCCESS) << attributes[i];
  for (size_t i = 0; i < std::size(attributes); ++i) {
    SQLPOINTER read = nullptr;
    EXPECT_EQ(get_stmt(stmt, attributes[i], &read), SQL_SUCCESS) << attributes[i];
    EXPECT_EQ(read, &cells[i]) << attributes[i];
  }
}

// Each row must be refused, or changed with 01S02. The two successful rows must leave no record at
// all.
TEST_P(Attributes, StatementAttributesTheDriverRefusesOrChanges) {
  open_source(nvtest::session_server(ServerKind::standard));
  const struct {
    SQLINTEGER attribute;
    SQLULEN value;
    SQLRETURN rc;
    const char *state, *message;
  } cases[] = {
      {SQL_ATTR_USE_BOOKMARKS, SQL_UB_ON, SQL_ERROR, "HYC00", ""},
      {SQL_ATTR_ROW_NUMBER, 3, SQL_ERROR, "HY000", "Trying to set read-only attribute"},
      {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_ERROR, "HYC00", "Optional feature not implemented"},
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS_WITH_INFO, "01S02",
       "Option value changed to default cursor sensitivity(unspecified)"},
      {SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE, SQL_SUCCESS, "", ""},
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, SQL_SUCCESS, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attribute);
    // The record is checked after every set, so a success that still leaves a record fails.
    EXPECT_EQ(set_stmt(stmt, c.attribute, as_value(c.value)), c.rc);
    nvtest::Diag d = diag();
    if (*c.state) {
      EXPECT_EQ(d.state, c.state);
      EXPECT_TRUE(ends_with(d.message, c.message)) << d.message;
    } else {
      EXPECT_EQ(d.rc, SQL_NO_DATA) << d.message;
    }
  }
  // Reading bookmarks is refused with the same state as setting them.
  SQLULEN value = 0;
  EXPECT_EQ(get_stmt(stmt, SQL_ATTR_USE_BOOKMARKS, &value), SQL_ERROR);
  EXPECT_EQ(diag().state, "HYC00");
  // Asking for a scrollable cursor on a forward-only one makes it static,
  // and back.
  EXPECT_EQ(set_stmt(stmt, SQL_ATTR_CURSOR_SCROLLABLE, as_value(SQL_SCROLLABLE)), SQL_SUCCESS);
  // Setting SQL_SCROLLABLE alone moves the type from forward-only to static. Setting
  // SQL_NONSCROLLABLE moves it back.
  EXPECT_EQ(get_stmt(stmt, SQL_ATTR_CURSOR_TYPE, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQLULEN{SQL_CURSOR_STATIC});
  EXPECT_EQ(set_stmt(stmt, SQL_ATTR_CURSOR_SCROLLABLE, as_value(SQL_NONSCROLLABLE)), SQL_SUCCESS);
  EXPECT_EQ(get_stmt(stmt, SQL_ATTR_CURSOR_TYPE, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQLULEN{SQL_CURSOR_FORWARD_ONLY});
}

TEST_P(Attributes, ExplicitDescriptorsAreAttachedAndReleased) {
  // Both connections go to the same server, so only the owning connection separates the two
  // descriptors.
  const nvtest::TestServer &shared = nvtest::session_server(ServerKind::standard);
  open_source(shared);
  // A second connection, to the same server.
  nvtest::DmConnection other;
  ASSERT_TRUE(SQL_SUCCEEDED(
      nvtest::connect_dsn(form(), other.dbc, nvtest::fresh_server_data_source(shared))));
  // second is on the main connection, while foreign is allocated below on the other one.
  SQLHSTMT second = statement(), foreign;
  SQLHDESC desc, foreign_desc;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &foreign), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc(), &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other.dbc, &foreign_desc), SQL_SUCCESS);
  // The driver manager answers with handles of its own.
  auto handle_of = [&](SQLHSTMT s, SQLINTEGER attribute) {
    SQLHDESC h = nullptr;
    EXPECT_EQ(get_stmt(s, attribute, &h), SQL_SUCCESS);
    return h;
  };
  // The implicit ARD is noted before anything is attached, so each refusal can be shown to leave
  // it in place.
  SQLHDESC implicit_ard = handle_of(stmt, SQL_ATTR_APP_ROW_DESC);
  SQLHDESC second_ard = handle_of(second, SQL_ATTR_APP_ROW_DESC);
  ASSERT_NE(implicit_ard, nullptr);

  struct Refusal {
    const char *what;
    SQLINTEGER attribute;
    SQLHDESC desc;
    const char *state, *message;
  } const refusals[] = {
      {"another statement's implicit ARD", SQL_ATTR_APP_ROW_DESC, second_ard, "HY017",
       "Invalid use of an automatically allocated descriptor handle"},
      {"a descriptor of another connection", SQL_ATTR_APP_ROW_DESC, foreign_desc, "HY024",
       "Invalid attribute value"},
  };
  // A refused set must leave the statement on its implicit ARD.
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(set_stmt(stmt, r.attribute, r.desc), SQL_ERROR);
    nvtest::Diag d = diag();
    EXPECT_EQ(d.state, r.state);
    EXPECT_TRUE(ends_with(d.message, r.message)) << d.message;
    EXPECT_EQ(handle_of(stmt, SQL_ATTR_APP_ROW_DESC), implicit_ard);
  }

  // Attached as a row descriptor to two statements, it is no parameter
  // descriptor any more.
  EXPECT_EQ(set_stmt(stmt, SQL_ATTR_APP_ROW_DESC, desc), SQL_SUCCESS);
  // The same explicit descriptor is attached to both statements at once.
  EXPECT_EQ(set_stmt(second, SQL_ATTR_APP_ROW_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(handle_of(stmt, SQL_ATTR_APP_ROW_DESC), desc);
  // Once attached as a row descriptor, it is refused as a parameter descriptor with HY024.
  EXPECT_EQ(set_stmt(stmt, SQL_ATTR_APP_PARAM_DESC, desc), SQL_ERROR);
  nvtest::Diag d = diag();
  EXPECT_EQ(d.state, "HY024");
  EXPECT_TRUE(ends_with(d.message, "Descriptor type mismatch")) << d.message;
  // Attributes kept in the ARD go to the attached descriptor.
  EXPECT_EQ(set_stmt(second, SQL_ATTR_ROW_ARRAY_SIZE, as_value(4)), SQL_SUCCESS);
  SQLULEN size = 0;
  EXPECT_EQ(get_stmt(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size), SQL_SUCCESS);
  EXPECT_EQ(size, 4u);

  // A null handle returns the first statement to its implicit ARD (with
  // its own array size); freeing the descriptor returns the second.
  EXPECT_EQ(set_stmt(stmt, SQL_ATTR_APP_ROW_DESC, nullptr), SQL_SUCCESS);
  // The implicit ARD kept its own size of 1, untouched by the 4 set on the attached one.
  EXPECT_EQ(get_stmt(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size), SQL_SUCCESS);
  EXPECT_EQ(size, 1u);
  // Freeing the descriptor leaves second on its implicit ARD, whose size is again 1.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(get_stmt(second, SQL_ATTR_ROW_ARRAY_SIZE, &size), SQL_SUCCESS);
  EXPECT_EQ(size, 1u);

  // The other connection's handles are freed before it is disconnected.
  SQLFreeHandle(SQL_HANDLE_DESC, foreign_desc);
  SQLFreeHandle(SQL_HANDLE_STMT, foreign);
  SQLDisconnect(other.dbc);
}

// Ending a transaction on one connection, per kind of server and data
// source: the answer and what the server was sent.
TEST_P(Attributes, TransactionsEndAsTheServerAndDataSourceAllow) {
  // Each case gives the server kind, the extra data source lines, the completion type, the
  // expected answer and record, and what must be sent.
  struct Case {
    const char *what;
    ServerKind server;
    std::vector<std::string> lines;
    SQLSMALLINT completion;
    SQLRETURN rc;
    const char *state;
    std::vector<std::string> sent;
  } const cases[] = {
      {"commit", ServerKind::standard, {}, SQL_COMMIT, SQL_SUCCESS, "", {"COMMIT"}},
      {"rollback", ServerKind::standard, {}, SQL_ROLLBACK, SQL_SUCCESS, "", {"ROLLBACK"}},
      {"commit without transactions", ServerKind::no_transactions, {}, SQL_COMMIT, SQL_SUCCESS, "", {"COMMIT"}},
      {"rollback without transactions", ServerKind::no_transactions, {}, SQL_ROLLBACK, SQL_ERROR, "HYC00", {}},
      {"commit with NO_TRANSACTIONS", ServerKind::standard, {"NO_TRANSACTIONS=1"}, SQL_COMMIT, SQL_SUCCESS, "", {}},
      {"rollback with NO_TRANSACTIONS", ServerKind::standard, {"NO_TRANSACTIONS=1"}, SQL_ROLLBACK, SQL_SUCCESS,
       "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection per case, so sent() holds only this case's statements.
    open_source(nvtest::session_server(c.server), c.lines);
    // A server without transactions still gets COMMIT, but its ROLLBACK is refused with HYC00.
    // NO_TRANSACTIONS=1 makes both succeed with nothing sent.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc(), c.completion), c.rc);
    // Only the refused rollback has a state, and its message is checked in full at the end.
    if (*c.state) {
      nvtest::Diag d = connection_diag();
      EXPECT_EQ(d.state, c.state);
      EXPECT_TRUE(ends_with(d.message, "Underlying server does not support transactions, upgrade to "
                                       "version >= 3.23.38"))
          << d.message;
    }
    EXPECT_EQ(sent(), c.sent);
  }
}

TEST_P(Attributes, AFailedCommitIsReported) {
  // The scripted server answers any statement starting with COMMIT with error 1180.
  nvtest::TestServer scripted(nvtest::fault_script(
      "commit_fails.json",
      R"([{"fault": "error", "match": "^COMMIT", "code": 1180, "message": "Got error on commit"}])"));
  ASSERT_TRUE(scripted.ok()) << scripted.error();
  open_source(scripted);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_COMMIT), SQL_ERROR);
  nvtest::Diag d = connection_diag();
  // The server's error comes back as HY000, carrying its own number and text.
  EXPECT_EQ(d.state, "HY000");
  EXPECT_EQ(d.native, 1180);
  EXPECT_TRUE(ends_with(d.message, "Got error on commit")) << d.message;
  // After the failed commit, a rollback still succeeds and reaches the server.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(sent(), (std::vector<std::string>{"COMMIT", "ROLLBACK"}));
}

// Every test runs twice, once through the 8-bit entry points and once through the wide ones, named
// by form_name.
INSTANTIATE_TEST_SUITE_P(Forms, Attributes, testing::Values(Form::ansi, Form::wide),
                         [](const testing::TestParamInfo<Form> &param_info) {
                           return nvtest::form_name(param_info.param);
                         });

}  // namespace
