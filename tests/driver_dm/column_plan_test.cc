// What a fetch and SQLGetData resolve once per result (the bound columns,
// the conversion check of each column and C type) is dropped whenever a
// binding, a descriptor field, a statement attribute or the result that
// it came from changes between two fetches: each case changes one of them
// after the first row and expects the second row as the new setting
// gives it.  Then SQLGetData asks one column for another C type on each
// row, and a rowset cut short by the end of the result reads its current
// row with that row's own lengths.  Each body runs in the 8-bit and the wide form.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "tests/driver_dm/dm_client.h"
#include "tests/driver_dm/server_suite.h"

namespace {

using nvtest::Form;

// Rows of the test table, in id order: (id, name, amount, code).
constexpr const char *kRows[] = {"(1, 'one', 1.5, 'a1')", "(2, 'two', 2.5, 'b2')",
                                 "(3, 'three', 3.25, 'c3')", "(4, 'four', 4.75, 'd4')"};

// The application's buffers; the columns start bound column-wise to the
// first three of them.
struct Buffers {
  SQLINTEGER id[2] = {0, 0};
  char name[2][20] = {};
  SQLLEN name_length[2] = {0, 0};
  double amount[2] = {0, 0};
  char text[20] = {};
  SQLLEN text_length = 0;
  double real = 0;
  SQLINTEGER other = 0;
  struct Row {
    SQLINTEGER id;
    SQLLEN id_length;
  } rows[4] = {};
  SQLLEN offset = 0;
  SQLHDESC desc = nullptr;  // an explicit descriptor a case made
};

struct Case {
  const char *name;
  // Before the first fetch (may be empty), between the two fetches.
  std::function<void(SQLHSTMT, SQLHDBC, Buffers &)> before, change;
  // The second fetch's code and SQLSTATE, and what must hold after it.
  SQLRETURN rc;
  const char *state;
  std::function<void(const Buffers &)> check;
};

SQLHDESC ard_of(SQLHSTMT stmt) {
  SQLHDESC ard = nullptr;
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  return ard;
}

SQLPOINTER as_value(SQLLEN n) { return reinterpret_cast<SQLPOINTER>(n); }

// Column 1 alone bound to rows[0] of the row-wise array.
void bind_rows(SQLHSTMT stmt, Buffers &b) {
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLBindCol(stmt, 1, SQL_C_SLONG, &b.rows[0].id, 0, &b.rows[0].id_length);
}

// Column 1 as text into b.text, set field by field on a descriptor.
void text_record(SQLHDESC desc, Buffers &b) {
  SQLSetDescField(desc, 1, SQL_DESC_TYPE, as_value(SQL_C_CHAR), SQL_IS_SMALLINT);
  SQLSetDescField(desc, 1, SQL_DESC_OCTET_LENGTH, as_value(sizeof b.text), SQL_IS_INTEGER);
  SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, b.text, SQL_IS_POINTER);
  SQLSetDescField(desc, 1, SQL_DESC_OCTET_LENGTH_PTR, &b.text_length, SQL_IS_POINTER);
  SQLSetDescField(desc, 1, SQL_DESC_INDICATOR_PTR, &b.text_length, SQL_IS_POINTER);
}

SQLHDESC explicit_text_desc(SQLHDBC dbc, Buffers &b) {
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &b.desc), SQL_SUCCESS);
  text_record(b.desc, b);
  return b.desc;
}

const Case kCases[] = {
    {"rebinding a column to another C type", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLBindCol(s, 1, SQL_C_CHAR, b.text, sizeof b.text, &b.text_length);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_STREQ(b.text, "2");
       EXPECT_EQ(b.text_length, 1);
       EXPECT_EQ(b.id[0], 1);
     }},
    {"the ARD's type and data pointer", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLHDESC ard = ard_of(s);
       SQLSetDescField(ard, 1, SQL_DESC_TYPE, as_value(SQL_C_DOUBLE), SQL_IS_SMALLINT);
       SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &b.real, SQL_IS_POINTER);
     },
     SQL_SUCCESS, "00000", [](const Buffers &b) { EXPECT_EQ(b.real, 2.0); }},
    {"the ARD's octet length", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLHDESC ard = ard_of(s);
       SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, as_value(3), SQL_IS_INTEGER);
       SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, b.name[0], SQL_IS_POINTER);
     },
     SQL_SUCCESS_WITH_INFO, "01004",
     [](const Buffers &b) {
       EXPECT_STREQ(b.name[0], "tw");
       EXPECT_EQ(b.name_length[0], 3);
     }},
    {"the ARD's data pointer alone", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLSetDescField(ard_of(s), 1, SQL_DESC_DATA_PTR, &b.other, SQL_IS_POINTER);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.other, 2);
       EXPECT_EQ(b.id[0], 1);
     }},
    {"the row array size", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &) {
       SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, as_value(2), 0);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.id[0], 2);
       EXPECT_EQ(b.id[1], 3);
       EXPECT_STREQ(b.name[1], "three");
       EXPECT_EQ(b.name_length[1], 5);
       EXPECT_EQ(b.amount[1], 3.25);
     }},
    {"the bind type, column-wise to row-wise",
     [](SQLHSTMT s, SQLHDBC, Buffers &) {
       SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, as_value(2), 0);
     },
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       bind_rows(s, b);
       SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, as_value(sizeof(Buffers::Row)), 0);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.rows[0].id, 3);
       EXPECT_EQ(b.rows[1].id, 4);
       EXPECT_EQ(b.rows[1].id_length, 4);
     }},
    {"the bind offset pointer", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       bind_rows(s, b);
       b.offset = 2 * sizeof(Buffers::Row);
       SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &b.offset, 0);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.rows[2].id, 2);
       EXPECT_EQ(b.rows[0].id, 0);
     }},
    // The application changes the offset it points at, without a call.
    {"the bind offset's value",
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       bind_rows(s, b);
       SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &b.offset, 0);
     },
     [](SQLHSTMT, SQLHDBC, Buffers &b) { b.offset = 3 * sizeof(Buffers::Row); },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.rows[0].id, 1);
       EXPECT_EQ(b.rows[3].id, 2);
     }},
    {"unbinding every column", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLFreeStmt(s, SQL_UNBIND);
       b.id[0] = -7;
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.id[0], -7);
       EXPECT_STREQ(b.name[0], "one");
     }},
    {"unbinding one column", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &b) {
       SQLBindCol(s, 1, SQL_C_SLONG, nullptr, 0, nullptr);
       b.id[0] = -7;
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_EQ(b.id[0], -7);
       EXPECT_STREQ(b.name[0], "two");
     }},
    {"a descriptor copied into the ARD", {},
     [](SQLHSTMT s, SQLHDBC dbc, Buffers &b) {
       EXPECT_EQ(SQLCopyDesc(explicit_text_desc(dbc, b), ard_of(s)), SQL_SUCCESS);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_STREQ(b.text, "2");
       EXPECT_STREQ(b.name[0], "one");  // the copy binds column 1 alone
     }},
    {"an explicit ARD attached", {},
     [](SQLHSTMT s, SQLHDBC dbc, Buffers &b) {
       EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, explicit_text_desc(dbc, b), 0),
                 SQL_SUCCESS);
     },
     SQL_SUCCESS, "00000", [](const Buffers &b) { EXPECT_STREQ(b.text, "2"); }},
    {"an explicit ARD changed while attached",
     [](SQLHSTMT s, SQLHDBC dbc, Buffers &b) {
       SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, explicit_text_desc(dbc, b), 0);
     },
     [](SQLHSTMT, SQLHDBC, Buffers &b) {
       SQLSetDescField(b.desc, 1, SQL_DESC_TYPE, as_value(SQL_C_DOUBLE), SQL_IS_SMALLINT);
       SQLSetDescField(b.desc, 1, SQL_DESC_DATA_PTR, &b.real, SQL_IS_POINTER);
     },
     SQL_SUCCESS, "00000",
     [](const Buffers &b) {
       EXPECT_STREQ(b.text, "1");
       EXPECT_EQ(b.real, 2.0);
     }},
    // The same bindings over a new result whose first column is binary:
    // its conversion to a number is checked again.
    {"a new result", {},
     [](SQLHSTMT s, SQLHDBC, Buffers &) {
       SQLFreeStmt(s, SQL_CLOSE);
       std::string sql = "SELECT code, name, amount FROM plan_rows WHERE id > 1 ORDER BY id";
       EXPECT_TRUE(SQL_SUCCEEDED(
           SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS)));
     },
     SQL_ERROR, "07009", [](const Buffers &b) { EXPECT_EQ(b.id[0], 1); }},
};

class ColumnPlan : public nvtest::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server({{"nvplan_plain", {}}, {"nvplan_blocks", {"FETCH_SIZE=100"}}});
  }
  void SetUp() override {
    open("nvplan_plain");
    std::string insert = "INSERT INTO plan_rows VALUES ";
    for (size_t i = 0; i < std::size(kRows); ++i) insert += (i ? ", " : "") + std::string(kRows[i]);
    for (const std::string &sql :
         {std::string("DROP TABLE IF EXISTS plan_rows"),
          std::string("CREATE TABLE plan_rows (id INT, name VARCHAR(20), amount DOUBLE, "
                      "code BINARY(2))"),
          insert}) {
      ASSERT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << state();
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  }
  std::string state() const { return nvtest::diag(form(), SQL_HANDLE_STMT, stmt).state; }
};

TEST_P(ColumnPlan, EachChangeBetweenFetchesGivesTheNewSettingsResult) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_value(1), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, as_value(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
    Buffers b;
    ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name, amount FROM plan_rows ORDER BY id")))
        << state();
    SQLBindCol(stmt, 1, SQL_C_SLONG, b.id, 0, nullptr);
    SQLBindCol(stmt, 2, SQL_C_CHAR, b.name, sizeof b.name[0], b.name_length);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, b.amount, 0, nullptr);
    if (c.before) c.before(stmt, connection->dbc, b);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << state();
    EXPECT_TRUE(b.id[0] == 1 || b.rows[0].id == 1 || std::string(b.text) == "1");
    c.change(stmt, connection->dbc, b);
    EXPECT_EQ(SQLFetch(stmt), c.rc) << state();
    EXPECT_EQ(state(), c.state);
    c.check(b);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0);
    if (b.desc) SQLFreeHandle(SQL_HANDLE_DESC, b.desc);
  }
}

// One column read as another C type on each row: each answer is the one
// for the type asked, also after a type that does not convert.
TEST_P(ColumnPlan, SQLGetDataAsksEachRowForAnotherType) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, code FROM plan_rows ORDER BY id"))) << state();
  struct Read {
    SQLUSMALLINT column;
    SQLSMALLINT c_type;
    SQLRETURN rc;
    const char *state;
    const char *value;  // as text
  };
  const Read reads[][2] = {
      {{1, SQL_C_SLONG, SQL_SUCCESS, "00000", "1"}, {2, SQL_C_SLONG, SQL_ERROR, "07009", ""}},
      {{1, SQL_C_CHAR, SQL_SUCCESS, "00000", "2"}, {2, SQL_C_CHAR, SQL_SUCCESS, "00000", "b2"}},
      {{1, SQL_C_DOUBLE, SQL_SUCCESS, "00000", "3"}, {2, SQL_C_SLONG, SQL_ERROR, "07009", ""}},
      {{1, SQL_C_SBIGINT, SQL_SUCCESS, "00000", "4"}, {2, SQL_C_BINARY, SQL_SUCCESS, "00000", "d4"}},
  };
  for (size_t row = 0; row < std::size(reads); ++row) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
    for (const Read &r : reads[row]) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + " column " + std::to_string(r.column) +
                   " type " + std::to_string(r.c_type));
      union {
        SQLINTEGER i32;
        SQLBIGINT i64;
        double d;
        char text[16];
      } v{};
      SQLLEN length = 0;
      EXPECT_EQ(SQLGetData(stmt, r.column, r.c_type, &v, sizeof v.text, &length), r.rc);
      EXPECT_EQ(state(), r.state);
      if (r.rc != SQL_SUCCESS) continue;
      std::string got;
      switch (r.c_type) {
        case SQL_C_SLONG: got = std::to_string(v.i32); break;
        case SQL_C_SBIGINT: got = std::to_string(v.i64); break;
        case SQL_C_DOUBLE: got = std::to_string(static_cast<int>(v.d)); break;
        case SQL_C_BINARY: got.assign(v.text, static_cast<size_t>(length)); break;
        default: got = v.text; break;
      }
      EXPECT_EQ(got, r.value);
    }
  }
}

// A rowset read in blocks that ends early: SQLGetData reads its current
// row with that row's lengths, not with those of the rowset before.
TEST_P(ColumnPlan, AShortRowsetKeepsItsLastRowsLengths) {
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  stmt = nullptr;
  SQLDisconnect(connection->dbc);
  open("nvplan_blocks");
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, as_value(3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id, name FROM plan_rows ORDER BY id"))) << state();
  SQLINTEGER id[3] = {};
  SQLULEN fetched = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLBindCol(stmt, 1, SQL_C_SLONG, id, 0, nullptr);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  ASSERT_EQ(fetched, 3u);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(id[0], 4);
  char name[20] = {};
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS) << state();
  EXPECT_STREQ(name, "four");
  EXPECT_EQ(length, 4);
}

INSTANTIATE_TEST_SUITE_P(Forms, ColumnPlan, testing::Values(Form::ansi, Form::wide),
                         [](const auto &param_info) { return nvtest::form_name(param_info.param); });

}  // namespace
