// Reading diagnostics: the record and field readers, SQLError's once-only
// hand-out, the 8-bit and wide copies with their length and truncation
// rules, that reading never changes a record, and that a record written
// on one thread is read whole on another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/diag.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

// Tests the driver's diagnostic readers: NorvikGetDiagRec, SQLGetDiagRec and SQLGetDiagField in
// both 8-bit and wide forms, and SQLError. DiagFixture's SetUp puts one record on each kind of
// handle (statement, connection, environment, and an explicitly allocated descriptor). Each test
// then reads those records through `of`, which maps a handle type to the fixture's handle. The two
// `wide` helpers turn a driver-filled SQLWCHAR buffer into a std::u16string so it can be compared
// with u"" literals. The thread test at the end builds its own handles and writes the connection's
// record from two threads while the main thread reads it.
std::u16string wide(const SQLWCHAR *s, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t *>(s), n);
}
// Counts units up to the first zero, so `s` must hold a terminator. That holds for buffers the
// driver filled and for ones a test seeds as {'x', 0}.
std::u16string wide(const SQLWCHAR *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return wide(s, n);
}

// A statement with a record, an explicit descriptor, and its connection.
struct DiagFixture : testing::Test {
  // Holds the environment, connection and statement handles, and the typed accessors s(), d() and
  // e() that the setters below take.
  DriverHandles h;
  // Stays null until SetUp allocates it on the fixture's connection; TearDown frees it.
  SQLHDESC desc = nullptr;
  // Gives every handle kind one known record. The statement gets HY000 with "boom" and native 42.
  // The connection is set with no message and native 0, yet FieldReader expects 517 as its native,
  // so that number comes from the setter. The environment gets HYC00, and the descriptor HY091
  // with the driver's default text.
  void SetUp() override {
    // A fatal failure here stops the test body from running, so no case reads through a null
    // descriptor.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
    set_error(h.s(), NVERR_HY000, "boom", 42);
    set_conn_error(h.d(), NVERR_HY000, nullptr, 0);
    set_env_error(h.e(), NVERR_HYC00, nullptr, 0);
    set_handle_error(SQL_HANDLE_DESC, desc, NVERR_HY091, nullptr, 0);
  }
  void TearDown() override { SQLFreeHandle(SQL_HANDLE_DESC, desc); }
  // Any type that is not environment, connection or statement returns the descriptor. An unknown
  // type such as 999 therefore still passes a real handle, and the type alone decides the result.
  SQLHANDLE of(SQLSMALLINT type) const {
    switch (type) {
      case SQL_HANDLE_ENV: return h.env;
      case SQL_HANDLE_DBC: return h.dbc;
      case SQL_HANDLE_STMT: return h.stmt;
      default: return desc;
    }
  }
};

// A null handle gives SQL_ERROR here, while SQLGetDiagField answers SQL_INVALID_HANDLE for one.
// Record numbers below 1 are errors, and record 2 is SQL_NO_DATA because each handle holds a
// single record.
TEST_F(DiagFixture, RecordReader) {
  struct Case {
    SQLSMALLINT type;
    SQLSMALLINT record;
    // When true, nullptr is passed in place of the handle, to test the null case.
    bool null_handle;
    SQLRETURN rc;
    // Null for cases whose SQLSTATE is not checked.
    const char *state;
  } cases[] = {
      {SQL_HANDLE_STMT, 1, false, SQL_SUCCESS, "HY000"},
      {SQL_HANDLE_STMT, 0, false, SQL_ERROR, nullptr},
      {SQL_HANDLE_STMT, -1, false, SQL_ERROR, nullptr},
      {SQL_HANDLE_STMT, 2, false, SQL_NO_DATA, nullptr},
      {SQL_HANDLE_STMT, 1, true, SQL_ERROR, nullptr},
      {9, 1, false, SQL_INVALID_HANDLE, nullptr},
      {SQL_HANDLE_ENV, 1, false, SQL_SUCCESS, "HYC00"},
      {SQL_HANDLE_DESC, 1, false, SQL_SUCCESS, "HY091"},
  };
  for (const Case &c : cases) {
    char *state = nullptr, *message = nullptr;
    SQLINTEGER native = -7;
    // Type 9 is no handle kind, so the statement handle is passed with it. This shows that the
    // unknown type alone yields SQL_INVALID_HANDLE.
    SQLHANDLE handle = c.null_handle ? nullptr : of(c.type == 9 ? SQL_HANDLE_STMT : c.type);
    EXPECT_EQ(NorvikGetDiagRec(c.type, handle, c.record, &state, &native, &message), c.rc)
        << c.type << "/" << c.record;
    if (c.state) {
      EXPECT_STREQ(state, c.state);
    }
  }
  // A null native pointer is accepted; only the state and message are written.
  char *state, *message;
  EXPECT_EQ(NorvikGetDiagRec(SQL_HANDLE_STMT, h.stmt, 1, &state, nullptr, &message), SQL_SUCCESS);
  EXPECT_STREQ(message, "boom");

  // No record: "00000", an empty message and 0, answered with SQL_NO_DATA.
  nvodbc_clear_error(&h.s()->error);
  // Starts at -7 so the assertion below proves the reader writes 0 even when it answers
  // SQL_NO_DATA.
  SQLINTEGER native = -7;
  EXPECT_EQ(NorvikGetDiagRec(SQL_HANDLE_STMT, h.stmt, 1, &state, &native, &message), SQL_NO_DATA);
  EXPECT_STREQ(state, "00000");
  EXPECT_STREQ(message, "");
  EXPECT_EQ(native, 0);
}

// Header fields (RETURNCODE, NUMBER, ROW_COUNT, DYNAMIC_*, CURSOR_ROW_COUNT) answer with record 0.
// Record fields answer with 1 and fail with 0. Statement-only fields are errors on other handle
// kinds. An unknown field is SQL_ERROR, and NUMBER with record 2 is SQL_NO_DATA.
TEST_F(DiagFixture, FieldReader) {
  // What each field answers, with the width it writes (0 for text).
  struct Case {
    SQLSMALLINT field;
    SQLSMALLINT type;
    SQLSMALLINT record;
    SQLRETURN rc;
    // Bytes a numeric field writes: 2 for SQLSMALLINT, 4 for SQLINTEGER, 8 for SQLLEN. It is 0 for
    // text and for failing cases.
    size_t width;
    // Expected numeric value, compared after reading `width` bytes as a signed integer.
    long long number;
    // Expected text; an empty string means the field answers with an empty text. Null means no
    // text is checked.
    const char *text;
  } cases[] = {
      {SQL_DIAG_RETURNCODE, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 2, SQL_ERROR, nullptr},
      {SQL_DIAG_RETURNCODE, SQL_HANDLE_ENV, 1, SQL_SUCCESS, 2, SQL_ERROR, nullptr},
      {SQL_DIAG_NUMBER, SQL_HANDLE_DBC, 0, SQL_SUCCESS, 4, 1, nullptr},
      {SQL_DIAG_ROW_COUNT, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 8, 0, nullptr},
      {SQL_DIAG_ROW_COUNT, SQL_HANDLE_DBC, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_SQLSTATE, SQL_HANDLE_STMT, 1, SQL_SUCCESS, 0, 0, "HY000"},
      {SQL_DIAG_SQLSTATE, SQL_HANDLE_STMT, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_NATIVE, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 4, 42, nullptr},
      {SQL_DIAG_NATIVE, SQL_HANDLE_DBC, 1, SQL_SUCCESS, 4, 517, nullptr},
      {SQL_DIAG_MESSAGE_TEXT, SQL_HANDLE_STMT, 1, SQL_SUCCESS, 0, 0, "boom"},
      {SQL_DIAG_MESSAGE_TEXT, SQL_HANDLE_DESC, 1, SQL_SUCCESS, 0, 0,
       "Invalid descriptor field identifier"},
      {SQL_DIAG_MESSAGE_TEXT, SQL_HANDLE_ENV, -1, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_DYNAMIC_FUNCTION, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 0, 0, ""},
      {SQL_DIAG_DYNAMIC_FUNCTION, SQL_HANDLE_DBC, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_CLASS_ORIGIN, SQL_HANDLE_STMT, 1, SQL_SUCCESS, 0, 0, "ISO 9075"},
      {SQL_DIAG_SUBCLASS_ORIGIN, SQL_HANDLE_STMT, 1, SQL_SUCCESS, 0, 0, "ISO 9075"},
      {SQL_DIAG_CONNECTION_NAME, SQL_HANDLE_ENV, 1, SQL_SUCCESS, 0, 0, ""},
      {SQL_DIAG_SERVER_NAME, SQL_HANDLE_ENV, 1, SQL_SUCCESS, 0, 0, ""},
      {SQL_DIAG_DYNAMIC_FUNCTION_CODE, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 4, 0, nullptr},
      {SQL_DIAG_DYNAMIC_FUNCTION_CODE, SQL_HANDLE_DESC, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_CURSOR_ROW_COUNT, SQL_HANDLE_STMT, 0, SQL_SUCCESS, 8, 0, nullptr},
      {SQL_DIAG_CURSOR_ROW_COUNT, SQL_HANDLE_ENV, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_ROW_NUMBER, SQL_HANDLE_STMT, 1, SQL_SUCCESS, 8, -2, nullptr},
      {SQL_DIAG_ROW_NUMBER, SQL_HANDLE_STMT, 0, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_COLUMN_NUMBER, SQL_HANDLE_DBC, 1, SQL_SUCCESS, 4, -2, nullptr},
      {999, SQL_HANDLE_STMT, 1, SQL_ERROR, 0, 0, nullptr},
      {SQL_DIAG_NUMBER, SQL_HANDLE_STMT, 2, SQL_NO_DATA, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " type " << c.type << " record "
                                    << c.record);
    unsigned char value[64];
    // The 0xAA fill marks bytes the reader did not write. The checks below rely on it to see
    // exactly how many bytes each call wrote.
    std::memset(value, 0xAA, sizeof value);
    // Starts at -1 so a text case proves the reader sets it.
    SQLSMALLINT length = -1;
    SQLRETURN rc =
        SQLGetDiagField(c.type, of(c.type), c.record, c.field, value, sizeof value, &length);
    EXPECT_EQ(rc, c.rc);
    if (c.text) {
      EXPECT_STREQ(reinterpret_cast<char *>(value), c.text);
      // The reported length counts the text's bytes without the terminator. For "boom" that is 4.
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
    } else if (c.width) {
      long long got = 0;
      // Reads the buffer at the declared width. For example, RETURNCODE is read as int16_t and
      // must hold SQL_ERROR, the statement's stored return code.
      if (c.width == 2) got = *reinterpret_cast<int16_t *>(value);
      if (c.width == 4) got = *reinterpret_cast<int32_t *>(value);
      if (c.width == 8) got = *reinterpret_cast<int64_t *>(value);
      EXPECT_EQ(got, c.number);
      // Every byte past the width must still be 0xAA. With width 4 that means bytes 4 to 63 are
      // untouched, so the reader wrote exactly that many bytes.
      for (size_t i = c.width; i < sizeof value; ++i) EXPECT_EQ(value[i], 0xAA) << "byte " << i;
    } else {
      // Errors and SQL_NO_DATA must leave the whole buffer untouched.
      for (unsigned char b : value) EXPECT_EQ(b, 0xAA);
    }
  }

  // Without a record the count says none.
  nvodbc_clear_error(&h.s()->error);
  // Starts at -1 so the check proves 0 is written. Buffer length 0 and a null length pointer are
  // accepted for a numeric field.
  SQLINTEGER count = -1;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  // Invalid handles: null or of another kind; an unknown type.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, nullptr, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_INVALID_HANDLE);
  // A connection handle given as a statement is refused as an invalid handle, so the reader checks
  // the handle's kind.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_INVALID_HANDLE);
  // Type 7 with a real statement handle is SQL_ERROR, not SQL_INVALID_HANDLE.
  EXPECT_EQ(SQLGetDiagField(7, h.stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_ERROR);
}

TEST_F(DiagFixture, FieldsReadingTheStatementResultAndTheDataSource) {
  // A built result with 7 rows after a statement that affected 3.
  auto *result = static_cast<NorvikResult *>(nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL));
  // Rows in the result (7) and rows affected (3) differ on purpose, so each field shows which of
  // the two it reads.
  result->row_count = 7;
  h.s()->result = result;
  h.s()->built.owned = 1;
  h.s()->affected_rows = 3;
  SQLLEN number = 0;
  SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_ROW_COUNT, &number, 0, nullptr);
  // ROW_COUNT reads affected_rows, not the result.
  EXPECT_EQ(number, 3);
  SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &number, 0, nullptr);
  // CURSOR_ROW_COUNT reads the result's row_count.
  EXPECT_EQ(number, 7);

  // Connection and server names: empty texts without a data source, its
  // DSN and SERVER with one, through any handle of the connection.
  char text[32] = "untouched";
  SQLSMALLINT length = -1;
  for (SQLSMALLINT field : {SQL_DIAG_CONNECTION_NAME, SQL_DIAG_SERVER_NAME}) {
    std::strcpy(text, "untouched");
    length = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 1, field, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
    // Seeded with 'x' so that wide[0] == 0 proves an empty text was written. The buffer length is
    // passed in bytes, which is 16.
    SQLWCHAR wide[8] = {'x', 'x', 0};
    length = -1;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, field, wide, sizeof wide, &length),
              SQL_SUCCESS);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(length, 0);
  }
  DataSource *ds = ds_new();
  ds_setattr_from_utf8(&ds->dsn, reinterpret_cast<const SQLCHAR *>("mydsn"));
  ds_setattr_from_utf8(&ds->server, reinterpret_cast<const SQLCHAR *>("db.example"));
  // The forms the connect makes, which the readers hand out.
  ds_get_utf8attr(ds->dsn, &ds->dsn8);
  // The readers return these 8-bit forms, so both must be made before the readers run.
  ds_get_utf8attr(ds->server, &ds->server8);
  // Statement and descriptor handles reach the data source through their connection, which the
  // loop checks for each kind.
  h.d()->ds = ds;
  for (SQLSMALLINT type : {SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_HANDLE_DESC}) {
    SQLGetDiagField(type, of(type), 1, SQL_DIAG_CONNECTION_NAME, text, sizeof text, &length);
    EXPECT_STREQ(text, "mydsn") << type;
    SQLGetDiagField(type, of(type), 1, SQL_DIAG_SERVER_NAME, text, sizeof text, &length);
    EXPECT_STREQ(text, "db.example") << type;
  }
  // The statement's implicit row descriptor also reaches the connection's server name, not just
  // the explicitly allocated descriptor.
  SQLHDESC ard = h.s()->ard;
  SQLGetDiagField(SQL_HANDLE_DESC, ard, 1, SQL_DIAG_SERVER_NAME, text, sizeof text, &length);
  EXPECT_STREQ(text, "db.example");
}

// Class origin follows the class: IM gives "ODBC 3.0", others "ISO 9075". Subclass origin depends
// on the whole SQLSTATE: 42S02 is "ODBC 3.0" under an ISO class, and IM009 is "ISO 9075" under an
// ODBC class.
TEST_F(DiagFixture, Origins) {
  struct {
    const char *state, *class_origin, *subclass_origin;
  } cases[] = {{"IM008", "ODBC 3.0", "ODBC 3.0"},
               {"HY000", "ISO 9075", "ISO 9075"},
               {"42S02", "ISO 9075", "ODBC 3.0"},
               {"IM009", "ODBC 3.0", "ISO 9075"}};
  for (const auto &c : cases) {
    // Each case replaces the statement's record, so record 1 always holds that case's state.
    nvodbc_set_stmt_error(h.s(), c.state, "x", 0);
    // 16 bytes hold either 8-character origin plus its terminator.
    char text[16];
    SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 1, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, nullptr);
    EXPECT_STREQ(text, c.class_origin) << c.state;
    SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 1, SQL_DIAG_SUBCLASS_ORIGIN, text, sizeof text,
                    nullptr);
    EXPECT_STREQ(text, c.subclass_origin) << c.state;
  }
}

// SQLError reads the statement when one is given, even though the connection also has a record. A
// record it has handed out answers SQL_NO_DATA on the next call.
TEST_F(DiagFixture, SQLErrorHandsARecordOutOnce) {
  SQLCHAR state[6], message[100];
  SQLINTEGER native;
  SQLSMALLINT length;
  EXPECT_EQ(SQLError(h.env, h.dbc, h.stmt, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(message), "boom");
  EXPECT_EQ(native, 42);
  EXPECT_EQ(SQLError(h.env, h.dbc, h.stmt, state, &native, message, sizeof message, &length),
            SQL_NO_DATA);
  // Without a statement the connection is read, then the environment.
  SQLWCHAR wstate[6], wmessage[100];
  // With no statement the connection is read. Its buffer length of 100 is in characters.
  EXPECT_EQ(SQLErrorW(h.env, h.dbc, nullptr, wstate, &native, wmessage, 100, &length),
            SQL_SUCCESS);
  EXPECT_EQ(wide(wstate), u"HY000");
  EXPECT_EQ(SQLErrorW(h.env, h.dbc, nullptr, wstate, &native, wmessage, 100, &length),
            SQL_NO_DATA);
  // With no connection the environment's record is read.
  EXPECT_EQ(SQLError(h.env, nullptr, nullptr, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(state), "HYC00");
  // A record cleared by a later entry point is handed out again.
  nvodbc_clear_error(&h.s()->error);
  // A newly set record is not yet handed out, so SQLError returns it.
  set_error(h.s(), NVERR_HY010, nullptr, 0);
  EXPECT_EQ(SQLError(h.env, h.dbc, h.stmt, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(state), "HY010");
  // No handle, or one of another kind.
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, state, &native, message, 100, &length),
            SQL_INVALID_HANDLE);
  // A connection handle in the statement slot is refused.
  EXPECT_EQ(SQLError(nullptr, nullptr, h.dbc, state, &native, message, 100, &length),
            SQL_INVALID_HANDLE);
}

// The server's warnings about a statement are records after the
// statement's own: each is read by number in both forms, by field, and
// handed out in turn by SQLError; SQL_DIAG_NUMBER counts them; a driver's
// error replaces them all, and a copy takes them all.
TEST_F(DiagFixture, FurtherRecordsAreReadByNumber) {
  // add_warning_record takes a state, message, native number and row. It returns true when the
  // record was added.
  Stmt *s = h.s();
  // Row 0 is stored as SQL_ROW_NUMBER_UNKNOWN, as the expected table below shows.
  ASSERT_TRUE(add_warning_record(s, "01004", "Data truncated for column 'b' at row 1", 1265, 0));
  ASSERT_TRUE(add_warning_record(s, "01000", "Out of range value for column 'c' at row 2", 1264,
                                 3));
  // Records in the order they are read: the statement's own record first, then each warning in the
  // order added.
  struct Want {
    const char *state, *message;
    SQLINTEGER native;
    SQLLEN row;
  } const want[] = {{"HY000", "boom", 42, SQL_ROW_NUMBER_UNKNOWN},
                    {"01004", "Data truncated for column 'b' at row 1", 1265,
                     SQL_ROW_NUMBER_UNKNOWN},
                    {"01000", "Out of range value for column 'c' at row 2", 1264, 3}};
  SQLINTEGER count = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  // One own record plus two warnings.
  EXPECT_EQ(count, 3);
  for (SQLSMALLINT n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const Want &w = want[n - 1];
    SQLCHAR state[6], message[100];
    SQLINTEGER native = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h.stmt, n, state, &native, message, sizeof message,
                            nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), w.state);
    EXPECT_STREQ(reinterpret_cast<char *>(message), w.message);
    EXPECT_EQ(native, w.native);
    SQLWCHAR wstate[6], wmessage[100];
    native = 0;
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, h.stmt, n, wstate, &native, wmessage, 100, nullptr),
              SQL_SUCCESS);
    // Compares the message widened byte by byte, which is exact because every message here is
    // ASCII.
    EXPECT_EQ(wide(wmessage), std::u16string(w.message, w.message + std::strlen(w.message)));
    EXPECT_EQ(native, w.native);
    char text[100];
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, n, SQL_DIAG_SQLSTATE, text, sizeof text,
                              nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(text, w.state);
    SQLWCHAR wtext[100];
    // The wide field reader takes its buffer length in bytes, so sizeof is passed.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, h.stmt, n, SQL_DIAG_MESSAGE_TEXT, wtext,
                               sizeof wtext, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(wide(wtext), std::u16string(w.message, w.message + std::strlen(w.message)));
    SQLINTEGER field_native = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, n, SQL_DIAG_NATIVE, &field_native, 0, nullptr);
    EXPECT_EQ(field_native, w.native);
    SQLLEN row = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, n, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    EXPECT_EQ(row, w.row);
  }
  SQLCHAR state[6], message[100];
  // Record 4 is past the count in both the record and the field reader.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h.stmt, 4, state, nullptr, message, 100, nullptr),
            SQL_NO_DATA);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 4, SQL_DIAG_SQLSTATE, message, 100, nullptr),
            SQL_NO_DATA);

  // A copy takes every record; SQLError hands each out once, in order.
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &other), SQL_SUCCESS);
  // Copies every record of `s` onto the new statement. The order and the natives carry over, which
  // the loop below checks.
  copy_stmt_error(static_cast<Stmt *>(other), s);
  // Each SQLError call hands out the next record not yet reported, so three calls return the three
  // records in order.
  for (const Want &w : want) {
    SQLINTEGER native = 0;
    EXPECT_EQ(SQLError(h.env, h.dbc, other, state, &native, message, sizeof message, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), w.state);
    EXPECT_EQ(native, w.native);
  }
  // After all three are handed out the copy has nothing left.
  EXPECT_EQ(SQLError(h.env, h.dbc, other, state, nullptr, message, sizeof message, nullptr),
            SQL_NO_DATA);
  SQLFreeHandle(SQL_HANDLE_STMT, other);

  // A driver's error is the only record again.
  set_error(s, NVERR_HY010, nullptr, 0);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  // set_error dropped both warnings, leaving its record as the only one.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h.stmt, 2, state, nullptr, message, 100, nullptr),
            SQL_NO_DATA);
  // On a statement without a record, a warning is the first.
  nvodbc_clear_error(&s->error);
  // On a cleared record the warning becomes record 1 rather than following an empty own record.
  ASSERT_TRUE(add_warning_record(s, "01000", "w", 1264, 0));
  SQLSMALLINT retcode = 0;
  SQLGetDiagField(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_RETURNCODE, &retcode, 0, nullptr);
  // A statement holding only a warning reports SQL_SUCCESS_WITH_INFO as its return code.
  EXPECT_EQ(retcode, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(diag_record_count(s->error), 1u);
}

TEST_F(DiagFixture, NoRecordInBothForms) {
  nvodbc_clear_error(&h.s()->error);
  // The buffers are seeded so the checks show which outputs each form overwrites.
  SQLCHAR state[6] = "xxxxx", message[8] = "xxxxxxx";
  SQLINTEGER native = -1;
  SQLSMALLINT length = -1;
  // With buffer length 8, the 8-bit form writes "00000", an empty message, length 0 and native 0.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h.stmt, 1, state, &native, message, 8, &length),
            SQL_NO_DATA);
  EXPECT_STREQ(reinterpret_cast<char *>(state), "00000");
  EXPECT_STREQ(reinterpret_cast<char *>(message), "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(native, 0);
  // The wide form writes nothing at all.
  SQLWCHAR wstate[6] = {'x', 0}, wmessage[8] = {'x', 0};
  native = -1;
  length = -1;
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, h.stmt, 1, wstate, &native, wmessage, 8, &length),
            SQL_NO_DATA);
  EXPECT_EQ(wide(wstate), u"x");
  EXPECT_EQ(wide(wmessage), u"x");
  EXPECT_EQ(length, -1);
  EXPECT_EQ(native, -1);
}

// The record on the connection, whole, to compare before and after reads.
std::string snapshot(const ErrorRecord &r) {
  // Joins every field, including the reported flag. Any change a read makes, even marking the
  // record handed out, changes the string.
  return std::string(r.sqlstate) + "|" + r.message + "|" + std::to_string(r.native) + "|" +
         std::to_string(r.retcode) + "|" + std::to_string(r.reported);
}

TEST_F(DiagFixture, ShortBuffersCutTheTextAndRecordNothing) {
  const std::string full = h.d()->error.message;  // "[Norvik][ODBC 8.3 Driver]General ..."
  // n is the full message length, which the reported length must equal in every case, truncated or
  // not.
  const SQLSMALLINT n = static_cast<SQLSMALLINT>(full.size());
  const std::string before_dbc = snapshot(h.d()->error);
  const std::string before_stmt = snapshot(h.s()->error);
  struct Case {
    bool buffer;
    // The buffer length passed. With `buffer` false, a null message pointer goes with it.
    SQLSMALLINT length;
  } cases[] = {{true, 0},  {true, 1},      {true, 2},       {true, 10}, {true, n},
               {true, static_cast<SQLSMALLINT>(n + 1)}, {true, 200}, {false, 0},     {false, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.buffer ? "buffer " : "no buffer ") << c.length);
    // 8-bit: a buffer above one byte gets at most length - 1 bytes; the
    // result is 1 whenever the text does not fit.
    SQLCHAR message[256];
    std::memset(message, '#', sizeof message);
    SQLSMALLINT got = -1;
    SQLCHAR state[6];
    SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr,
                                 c.buffer ? message : nullptr, c.length, &got);
    // For the 8-bit form truncation is reported even when no buffer is given. With length 10 and a
    // longer text the result is SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(rc, n >= c.length ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(got, n);
    // Lengths 0 and 1 write nothing, not even a terminator, so the first byte stays '#'.
    if (c.buffer && c.length > 1)
      EXPECT_EQ(std::string(reinterpret_cast<char *>(message)),
                full.substr(0, std::min<size_t>(n, c.length - 1)));
    else
      EXPECT_EQ(message[0], '#');

    // Wide: a buffer with room gets at most length - 1 characters; the
    // result is 1 when a given buffer is too small.
    SQLWCHAR wmessage[256];
    std::fill(std::begin(wmessage), std::end(wmessage), SQLWCHAR('#'));
    SQLWCHAR wstate[6];
    got = -1;
    rc = SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, wstate, nullptr, c.buffer ? wmessage : nullptr,
                        c.length, &got);
    // The wide form reports truncation only when a buffer of positive length is given. A null
    // buffer or length 0 gives SQL_SUCCESS whatever the text's size.
    EXPECT_EQ(rc, c.buffer && c.length > 0 && n >= c.length ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(got, n);
    EXPECT_EQ(wide(wstate), u"HY000");
    if (c.buffer && c.length > 0) {
      // Length 1 gives an empty string. Length 10 gives the first 9 characters.
      std::u16string expect(full.begin(), full.begin() + std::min<int>(n, c.length - 1));
      EXPECT_EQ(wide(wmessage), expect);
    } else {
      EXPECT_EQ(wmessage[0], '#');
    }

    // Fields: the 8-bit buffer in bytes; the wide buffer in bytes too.
    rc = SQLGetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT,
                         c.buffer ? message : nullptr, c.length, &got);
    EXPECT_EQ(rc, n >= c.length ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(got, n);
    rc = SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT,
                          c.buffer ? wmessage : nullptr, c.length, &got);
    // The wide field counts bytes, so length 10 leaves room for 5 characters: 4 are copied plus a
    // terminator. The reported length is 2 * n bytes.
    EXPECT_EQ(rc, n >= c.length / 2 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(got, 2 * n);
    if (c.buffer && c.length > 1) {
      std::u16string expect(full.begin(), full.begin() + std::min<int>(n, c.length / 2 - 1));
      EXPECT_EQ(wide(wmessage), expect);
    }

    // Reading recorded nothing anywhere.
    EXPECT_EQ(snapshot(h.d()->error), before_dbc);
    EXPECT_EQ(snapshot(h.s()->error), before_stmt);
  }
  SQLCHAR message[8];
  // A negative buffer length is an error in both forms.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, nullptr, nullptr, message, -1, nullptr),
            SQL_ERROR);
  SQLWCHAR wmessage[8];
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, nullptr, nullptr, wmessage, -1, nullptr),
            SQL_ERROR);
}

TEST_F(DiagFixture, TextIsConvertedToTheApplicationCharacterSet) {
  // A connection whose application text is latin1 and whose server text
  // is utf8: the 8-bit reader converts, the wide one reads utf8.
  h.d()->ansi_charset = get_charset(8, 0);
  h.d()->cxn_charset = get_charset(33, 0);
  // Both lookups must succeed, or the conversion below would run without a character set.
  ASSERT_TRUE(h.d()->ansi_charset && h.d()->cxn_charset);
  // The message is stored as bytes in the server's character set.
  set_conn_error(h.d(), NVERR_HY000, "caf\xC3\xA9", 0);
  SQLCHAR message[64];
  SQLSMALLINT length;
  SQLCHAR state[6];
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, message, sizeof message,
                          &length),
            SQL_SUCCESS);
  // The reader prefixes the driver's error prefix and returns the text converted to the
  // application character set.
  const std::string expect = std::string(nvodbc_error_prefix) + "caf\xE9";
  EXPECT_EQ(std::string(reinterpret_cast<char *>(message)), expect);
  // The length is that of the converted text in bytes, which can differ from the stored byte
  // count.
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(expect.size()));
  SQLWCHAR wmessage[64];
  SQLWCHAR wstate[6];
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, h.dbc, 1, wstate, nullptr, wmessage, 64, &length),
            SQL_SUCCESS);
  // The wide length counts characters, so the last 4 characters are the message after the prefix.
  EXPECT_EQ(wide(wmessage).substr(length - 4), u"caf\u00e9");
}

// The calls of a connection's statements write the connection's record on
// their threads while another thread reads it: each read is one record
// whole, never the SQLSTATE of one with the message or the number of
// another (a record written field by field was read half rewritten).
TEST(DiagThreads, AConnectionRecordIsReadWhole) {
  DriverHandles h;
  struct Written {
    const char *state, *message;
    SQLINTEGER native;
  };
  // The two records differ in state, native number and message length, so any mix of two records
  // fails the match below.
  static const Written records[] = {
      {"42S02", "Table 'test.nowhere' doesn't exist", 1146},
      {"08S01", "Lost connection to server during query, a longer text than the other", 2013},
  };
  constexpr int kWrites = 100000;
  // Each writer decrements this when done, and the reader loops until both have finished.
  std::atomic<int> writers{2};
  std::vector<std::thread> threads;
  for (const Written &w : records)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) set_dbc_error(h.d(), w.state, w.message, w.native);
      writers.fetch_sub(1);
    });
  int torn = 0, read = 0;
  std::string example;
  while (writers.load() > 0) {
    // 600 bytes hold either prefixed message whole, so a mismatch can't come from truncation.
    SQLCHAR state[6] = {0}, message[600] = {0};
    SQLINTEGER native = 0;
    // Any read that is not SQL_SUCCESS is skipped and not counted.
    if (SQLGetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, &native, message, sizeof message,
                      nullptr) != SQL_SUCCESS)
      continue;
    ++read;
    const std::string got = reinterpret_cast<char *>(message);
    bool whole = false;
    for (const Written &w : records)
      whole |= std::string(reinterpret_cast<char *>(state)) == w.state && native == w.native &&
               got == std::string(nvodbc_error_prefix) + w.message;
    // Only the first torn read is kept as the example, since torn++ == 0 holds just once.
    if (!whole && torn++ == 0)
      example = std::string(reinterpret_cast<char *>(state)) + " " + std::to_string(native) +
                " " + got;
  }
  for (std::thread &t : threads) t.join();
  // The failure message gives the number of reads and one torn example.
  EXPECT_EQ(torn, 0) << "of " << read << " reads, e.g. " << example;
}

}  // namespace
