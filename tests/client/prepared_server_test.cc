// Prepared statements against the test server: a typed table read back
// plainly, the conversion matrix, parameters of every type written and read
// back, long data in pieces, a table that changes between executes, calls
// made out of order, a connection dropped in the middle of an execute, and
// statements that outlive their connection.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/norvik.h"
#include "tests/client/stmt_check.h"
#include "tests/common/test_server.h"

namespace {

using stmtcheck::Stmt;
using stmtcheck::Target;

/* A connected handle, closed at the end; `heap` makes the library
   allocate it (norvik_close then frees it). */
class Connection {
 public:
  // With heap false, the handle lives in own; with heap true, norvik_init allocates it. A failed
  // init leaves h null and connected false. The reconnect option is set before connecting, and the
  // handle's reconnect flag is set again once the connection succeeds.
  explicit Connection(const nvtest::TestServer &server, bool heap = false, bool reconnect = false) {
    h = norvik_init(heap ? nullptr : &own);
    if (h == nullptr) return;
    if (reconnect) {
      const uint8_t on = 1;
      norvik_options(h, NORVIK_OPT_RECONNECT, &on);
    }
    connected = norvik_real_connect(h, "localhost", "root", "", "test", 0,
                                    server.socket_path().c_str(), 0) != nullptr;
    if (connected && reconnect) h->reconnect = 1;
  }
  ~Connection() { close(); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Clearing h means the destructor's later call passes null instead of the handle that was just
  // closed.
  void close() {
    norvik_close(h);
    h = nullptr;
  }
  // The explicit length lets text hold zero bytes; the result is 0 on success.
  int query(const std::string &text) { return norvik_real_query(h, text.data(), text.size()); }
  /* The first value of a text query, or "NULL". */
  std::string value(const std::string &text) {
    if (query(text) != 0) return "error " + std::to_string(norvik_errno(h));
    NorvikResult *r = norvik_store_result(h);
    if (r == nullptr) return "no result";
    NorvikRow row = norvik_fetch_row(r);
    std::string out = row == nullptr ? "no row" : row[0] ? std::string(row[0], norvik_fetch_lengths(r)[0]) : "NULL";
    norvik_free_result(r);
    return out;
  }

  // Storage for the handle when the library does not allocate it; h points here in that case.
  NorvikHandle own;
  NorvikHandle *h = nullptr;
  bool connected = false;
};

// One test server is started per suite and shared by all its tests, each of which creates its own
// tables. Every test gets a fresh Connection, and SetUp stops the test early if either the server
// or the connection failed.
class PreparedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new nvtest::TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    c_ = std::make_unique<Connection>(*server_);
    ASSERT_TRUE(c_->connected) << norvik_error(c_->h);
  }
  NorvikHandle *h() { return c_->h; }
  static nvtest::TestServer *server_;
  std::unique_ptr<Connection> c_;
};
nvtest::TestServer *PreparedTest::server_ = nullptr;

/* The result binds of a statement, one Target per column. */
struct Targets {
  std::vector<std::unique_ptr<Target>> t;
  // The copies point at the same buffers and flag fields as the Targets, so values fetched through
  // the array land in the Targets.
  std::vector<NorvikBind> binds() const {
    std::vector<NorvikBind> out;
    for (const auto &target : t) out.push_back(target->bind);
    return out;
  }
};

// Each column is bound as its own server type. The first fetched row holds the typed values; the
// second holds NULLs; then the result ends. Date and time values are compared in the form
// stmtcheck::render writes.
TEST_F(PreparedTest, TypedTableReadsPlainlyInEveryServerType) {
  struct Column {
    const char *decl;
    const char *value;
    enum_field_types type;
    std::string expected;
  };
  const Column columns[] = {
      {"TINYINT", "-100", NORVIK_TYPE_TINY, "-100"},
      {"SMALLINT", "-30000", NORVIK_TYPE_SHORT, "-30000"},
      {"MEDIUMINT", "-8000000", NORVIK_TYPE_INT24, "-8000000"},
      {"INT", "-2000000000", NORVIK_TYPE_LONG, "-2000000000"},
      {"BIGINT", "-9000000000000000000", NORVIK_TYPE_LONGLONG, "-9000000000000000000"},
      {"FLOAT", "1.5", NORVIK_TYPE_FLOAT, "1.5"},
      {"DOUBLE", "-2.25", NORVIK_TYPE_DOUBLE, "-2.25"},
      {"DECIMAL(10,2)", "12345.67", NORVIK_TYPE_NEWDECIMAL, "12345.67"},
      {"DATE", "'2024-02-29'", NORVIK_TYPE_DATE, "2024-02-29 00:00:00.000000/0"},
      {"TIME", "'26:00:00'", NORVIK_TYPE_TIME, "0000-00-00 26:00:00.000000/2"},
      {"DATETIME", "'2024-01-02 03:04:05'", NORVIK_TYPE_DATETIME, "2024-01-02 03:04:05.000000/1"},
      {"TIMESTAMP", "'2024-01-02 03:04:05'", NORVIK_TYPE_TIMESTAMP, "2024-01-02 03:04:05.000000/1"},
      {"YEAR", "2024", NORVIK_TYPE_YEAR, "2024"},
      {"CHAR(10)", "'abc'", NORVIK_TYPE_STRING, "abc"},
      {"VARCHAR(20)", "'hello'", NORVIK_TYPE_VAR_STRING, "hello"},
      {"BLOB", "x'00FF10'", NORVIK_TYPE_BLOB, std::string("\0\xff\x10", 3)},
      {"BIT(8)", "b'10100101'", NORVIK_TYPE_BIT, "\xa5"},
  };
  const size_t n = std::size(columns);
  // Builds three strings together: the column list, the row of values, and a row of NULLs of the
  // same width.
  std::string create = "CREATE TABLE typed (", values = "INSERT INTO typed VALUES (", nulls = "(";
  for (size_t i = 0; i < n; i++) {
    const std::string sep = i ? ", " : "";
    create += sep + "c" + std::to_string(i) + " " + columns[i].decl;
    values += sep + columns[i].value;
    nulls += sep + "NULL";
  }
  ASSERT_EQ(0, c_->query(create + ")")) << norvik_error(h());
  ASSERT_EQ(0, c_->query(values + "), " + nulls + ")")) << norvik_error(h());

  Stmt st(h());
  // The extra NULL column reports type NORVIK_TYPE_NULL, which makes n + 1 columns.
  ASSERT_EQ(0, st.prepare("SELECT *, NULL AS c_null FROM typed")) << st.error();
  ASSERT_EQ(n + 1, norvik_stmt_field_count(st.s));
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  ASSERT_EQ(0, norvik_stmt_store_result(st.s)) << st.error();
  EXPECT_EQ(2u, norvik_stmt_num_rows(st.s));

  NorvikResult *meta = norvik_stmt_result_metadata(st.s);
  ASSERT_NE(meta, nullptr);
  Targets targets;
  // The loop runs to i == n to include the extra column. Each Target gets a 32-byte buffer for the
  // variable-length types.
  for (size_t i = 0; i <= n; i++) {
    const enum_field_types type = i < n ? columns[i].type : NORVIK_TYPE_NULL;
    EXPECT_EQ(type, norvik_fetch_field_direct(meta, static_cast<unsigned>(i))->type) << i;
    targets.t.push_back(std::make_unique<Target>(type, false, 32));
  }
  std::vector<NorvikBind> binds = targets.binds();
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, binds.data())) << st.error();

  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << st.error();
  for (size_t i = 0; i < n; i++) {
    EXPECT_EQ(columns[i].expected, stmtcheck::render(st.s->bind[i])) << columns[i].decl;
    EXPECT_EQ(0, targets.t[i]->is_null) << columns[i].decl;
    EXPECT_EQ(0, targets.t[i]->error) << columns[i].decl;
  }
  // The extra column is NULL already in the first row.
  EXPECT_EQ(1, targets.t[n]->is_null);

  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << st.error();
  // Every column of the second row, the extra one included, must read as NULL.
  for (size_t i = 0; i <= n; i++) EXPECT_EQ(1, targets.t[i]->is_null) << i;
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
  norvik_free_result(meta);
}

/* One conversion: a column of the declared type holding the value, read
   into a buffer of the target type. */
struct Conversion {
  const char *name;
  const char *decl;
  const char *value;
  enum_field_types target;
  bool is_unsigned;
  uint64_t buffer_length;  // for the variable-length targets
  std::string expected;    // as stmtcheck::render writes it
  // Whether the target's error flag must be set after the fetch.
  bool truncated;
  uint64_t full_length = 0;  // checked when not 0
};

// Integers narrow by wrapping: 300 into TINY gives 300 - 256 = 44, and -5 read as unsigned TINY
// gives 256 - 5 = 251, both flagged. 16777217 into FLOAT becomes 16777216, because a float cannot
// hold it exactly. A text target with buffer length 0 receives nothing but still reports the full
// length of 10.
const Conversion conversions[] = {
    // integer columns
    {"tiny_to_longlong", "TINYINT", "-5", NORVIK_TYPE_LONGLONG, false, 0, "-5", false},
    {"tiny_signedness_differs", "TINYINT", "-5", NORVIK_TYPE_TINY, true, 0, "251", true},
    {"int_minus_one_as_unsigned", "INT", "-1", NORVIK_TYPE_LONG, true, 0, "4294967295", true},
    {"int_beyond_tiny", "INT", "300", NORVIK_TYPE_TINY, false, 0, "44", true},
    {"int_fits_short", "INT", "-300", NORVIK_TYPE_SHORT, false, 0, "-300", false},
    {"unsigned_top_as_signed", "INT UNSIGNED", "4294967295", NORVIK_TYPE_LONG, false, 0, "-1",
     true},
    {"int_to_float_inexact", "INT", "16777217", NORVIK_TYPE_FLOAT, false, 0, "16777216", true},
    {"int_to_double", "INT", "123", NORVIK_TYPE_DOUBLE, false, 0, "123", false},
    {"int_as_date", "INT", "20240229", NORVIK_TYPE_DATE, false, 0,
     "2024-02-29 00:00:00.000000/0", false},
    {"int_not_a_date", "INT", "50", NORVIK_TYPE_DATETIME, false, 0,
     "0000-00-00 00:00:00.000000/0", true},
    {"zerofill_to_text", "INT(5) ZEROFILL", "42", NORVIK_TYPE_STRING, false, 16, "00042", false},
    {"int_text_cut", "INT", "12345", NORVIK_TYPE_STRING, false, 3, "123", true, 5},
    {"year_to_long", "YEAR", "2024", NORVIK_TYPE_LONG, false, 0, "2024", false},
    {"int24_read_as_long", "MEDIUMINT", "-8000000", NORVIK_TYPE_LONG, false, 0, "-8000000",
     false},
    // floating-point columns
    {"double_truncates_toward_zero", "DOUBLE", "-2.75", NORVIK_TYPE_LONG, false, 0, "-2", false},
    {"double_beyond_long", "DOUBLE", "-1e20", NORVIK_TYPE_LONG, false, 0, "-2147483648", true},
    {"negative_double_as_unsigned", "DOUBLE", "-1", NORVIK_TYPE_LONGLONG, true, 0, "0", true},
    {"double_to_float_changes", "DOUBLE", "0.1", NORVIK_TYPE_FLOAT, false, 0, "0.100000001",
     true},
    {"float_to_double", "FLOAT", "1.5", NORVIK_TYPE_DOUBLE, false, 0, "1.5", false},
    {"double_shortest_text", "DOUBLE", "3.14159", NORVIK_TYPE_STRING, false, 16, "3.14159", false},
    {"double_rounded_to_fit", "DOUBLE", "3.14159", NORVIK_TYPE_STRING, false, 4, "3.14", true, 7},
    {"double_fixed_decimals", "DOUBLE(10,2)", "2.5", NORVIK_TYPE_STRING, false, 16, "2.50", false},
    {"double_as_date_loses_its_fraction", "DOUBLE", "20240229.5", NORVIK_TYPE_DATE, false, 0,
     "2024-02-29 00:00:00.000000/0", true},
    // date and time columns
    {"date_to_datetime", "DATE", "'2024-02-29'", NORVIK_TYPE_DATETIME, false, 0,
     "2024-02-29 00:00:00.000000/0", false},
    {"date_to_time", "DATE", "'2024-02-29'", NORVIK_TYPE_TIME, false, 0,
     "2024-02-29 00:00:00.000000/0", true},
    {"datetime_to_date", "DATETIME", "'2024-01-02 03:04:05'", NORVIK_TYPE_DATE, false, 0,
     "2024-01-02 03:04:05.000000/1", true},
    {"timestamp_read_as_datetime", "TIMESTAMP", "'2024-01-02 03:04:05'", NORVIK_TYPE_DATETIME,
     false, 0, "2024-01-02 03:04:05.000000/1", false},
    {"datetime_to_longlong", "DATETIME", "'2024-01-02 03:04:05'", NORVIK_TYPE_LONGLONG, false, 0,
     "20240102030405", false},
    {"time_to_double", "TIME", "'26:00:00'", NORVIK_TYPE_DOUBLE, false, 0, "260000", false},
    {"date_to_year", "DATE", "'2024-02-29'", NORVIK_TYPE_YEAR, false, 0, "2024", true},
    {"datetime_to_text", "DATETIME", "'2024-01-02 03:04:05'", NORVIK_TYPE_STRING, false, 32,
     "2024-01-02 03:04:05", false},
    {"datetime_fraction_to_text", "DATETIME(6)", "'2024-01-02 03:04:05.25'", NORVIK_TYPE_STRING,
     false, 32, "2024-01-02 03:04:05.250000", false},
    {"negative_time_to_text", "TIME", "'-01:02:03'", NORVIK_TYPE_STRING, false, 32, "-01:02:03",
     false},
    // text columns
    {"text_to_long", "VARCHAR(20)", "'123'", NORVIK_TYPE_LONG, false, 0, "123", false},
    {"text_with_trailing_garbage", "VARCHAR(20)", "'12x'", NORVIK_TYPE_LONG, false, 0, "12", true},
    {"text_beyond_tiny", "VARCHAR(20)", "'300'", NORVIK_TYPE_TINY, false, 0, "44", true},
    {"negative_text_as_unsigned", "VARCHAR(20)", "'-1'", NORVIK_TYPE_LONGLONG, true, 0,
     "18446744073709551615", true},
    {"text_to_double", "VARCHAR(20)", "'2.5'", NORVIK_TYPE_DOUBLE, false, 0, "2.5", false},
    {"text_to_float_changes", "VARCHAR(20)", "'0.1'", NORVIK_TYPE_FLOAT, false, 0, "0.100000001",
     true},
    {"text_to_date", "VARCHAR(20)", "'2024-02-29'", NORVIK_TYPE_DATE, false, 0,
     "2024-02-29 00:00:00.000000/0", false},
    {"datetime_text_into_date", "VARCHAR(20)", "'2024-02-29 10:00:00'", NORVIK_TYPE_DATE, false,
     0, "2024-02-29 10:00:00.000000/1", true},
    {"text_that_is_no_date", "VARCHAR(20)", "'bad'", NORVIK_TYPE_DATETIME, false, 0,
     "0000-00-00 00:00:00.000000/-2", true},
    {"text_to_time_with_days", "VARCHAR(20)", "'1 10:00:00'", NORVIK_TYPE_TIME, false, 0,
     "0000-00-01 10:00:00.000000/2", false},
    {"text_cut_to_the_buffer", "VARCHAR(20)", "'abcdefghij'", NORVIK_TYPE_STRING, false, 4,
     "abcd", true, 10},
    {"text_exactly_filling_the_buffer", "VARCHAR(20)", "'abcd'", NORVIK_TYPE_STRING, false, 4,
     "abcd", false, 4},
    {"text_length_asked_for", "VARCHAR(20)", "'abcdefghij'", NORVIK_TYPE_STRING, false, 0, "",
     true, 10},
    {"blob_as_string", "BLOB", "x'00414243'", NORVIK_TYPE_STRING, false, 8,
     std::string("\0ABC", 4), false, 4},
    {"decimal_to_double", "DECIMAL(10,2)", "12.5", NORVIK_TYPE_DOUBLE, false, 0, "12.5", false},
    {"text_into_null", "VARCHAR(20)", "'abc'", NORVIK_TYPE_NULL, false, 0, "", false},
};

// Every case is a column of one row, so a single fetch converts them all. Because some cases cut
// their value, that fetch returns NORVIK_DATA_TRUNCATED for the row as a whole.
TEST_F(PreparedTest, ConversionMatrix) {
  /* One column per case, all read in one fetch. */
  std::string create = "CREATE TABLE conv (", values = "INSERT INTO conv VALUES (";
  for (size_t i = 0; i < std::size(conversions); i++) {
    const std::string sep = i ? ", " : "";
    create += sep + "c" + std::to_string(i) + " " + conversions[i].decl;
    values += sep + conversions[i].value;
  }
  ASSERT_EQ(0, c_->query(create + ")")) << norvik_error(h());
  ASSERT_EQ(0, c_->query(values + ")")) << norvik_error(h());

  Stmt st(h());
  ASSERT_EQ(0, st.prepare("SELECT * FROM conv")) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  Targets targets;
  for (const Conversion &c : conversions)
    targets.t.push_back(std::make_unique<Target>(c.target, c.is_unsigned, c.buffer_length));
  std::vector<NorvikBind> binds = targets.binds();
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, binds.data())) << st.error();
  EXPECT_EQ(NORVIK_DATA_TRUNCATED, norvik_stmt_fetch(st.s)) << st.error();
  for (size_t i = 0; i < std::size(conversions); i++) {
    const Conversion &c = conversions[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, stmtcheck::render(st.s->bind[i]));
    // The flag must match each case exactly, so a conversion that should be exact must leave it
    // clear.
    EXPECT_EQ(c.truncated, targets.t[i]->error != 0);
    // Target::guard_intact must hold after every conversion, cut ones included.
    EXPECT_TRUE(targets.t[i]->guard_intact());
    if (c.full_length != 0) {
      EXPECT_EQ(c.full_length, targets.t[i]->length);
    }
  }
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
}

// Sixteen parameters, one per kind of bind, are inserted twice through a single binding and then
// read back as text.
TEST_F(PreparedTest, ParametersOfEveryTypeArriveAsSent) {
  ASSERT_EQ(0, c_->query("CREATE TABLE params (t TINYINT, s SMALLINT, l INT, ll BIGINT, "
                         "u INT UNSIGNED, f FLOAT, d DOUBLE, dec DECIMAL(10,2), dt DATE, tm TIME, "
                         "dtm DATETIME(6), ts TIMESTAMP, v VARCHAR(20), b BLOB, n INT, z INT)"));
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("INSERT INTO params VALUES "
                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
      << st.error();
  ASSERT_EQ(16u, norvik_stmt_param_count(st.s));

  int8_t t = -7;
  int16_t s = -300;
  int32_t l = 70000;
  int64_t ll = -9000000000000000000;
  uint32_t u = 4294967295u;
  float f = 0.5f;
  double d = -1.25;
  char dec[] = "12.34";
  NorvikTime date{2024, 2, 29, 0, 0, 0, 0, 0, NORVIK_TIMESTAMP_DATE};
  // The eighth field, set to 1, makes the value come back negative, as -26:03:04.
  NorvikTime time{0, 0, 0, 26, 3, 4, 0, 1, NORVIK_TIMESTAMP_TIME};  // hours past a day
  NorvikTime datetime{2024, 1, 2, 3, 4, 5, 250000, 0, NORVIK_TIMESTAMP_DATETIME};
  NorvikTime midnight{2024, 1, 2, 0, 0, 0, 0, 0, NORVIK_TIMESTAMP_DATETIME};
  char text[] = "caf\xc3\xa9";
  const char blob[] = {'\0', 'x', '\xff', '\0'};
  // "caf\xc3\xa9" is five bytes, because the accented letter takes two. The blob's length of 4
  // counts its zero bytes, which a C-string length would stop at.
  uint64_t text_length = 5, blob_length = 4;
  // Makes parameter 14 NULL on the first execute.
  uint8_t null_flag = 1;

  NorvikBind p[16] = {};
  // Sets only type and buffer; every other field stays zero from p's initializer.
  auto set = [&](int i, enum_field_types type, void *buffer) {
    p[i].buffer_type = type;
    p[i].buffer = buffer;
  };
  set(0, NORVIK_TYPE_TINY, &t);
  set(1, NORVIK_TYPE_SHORT, &s);
  set(2, NORVIK_TYPE_LONG, &l);
  set(3, NORVIK_TYPE_LONGLONG, &ll);
  set(4, NORVIK_TYPE_LONG, &u);
  // Sent signed, 4294967295 would be -1; marked unsigned, it arrives unchanged.
  p[4].is_unsigned = 1;
  set(5, NORVIK_TYPE_FLOAT, &f);
  set(6, NORVIK_TYPE_DOUBLE, &d);
  set(7, NORVIK_TYPE_NEWDECIMAL, dec);
  p[7].buffer_length = 5;  // no length pointer: the buffer length counts
  set(8, NORVIK_TYPE_DATE, &date);
  set(9, NORVIK_TYPE_TIME, &time);
  set(10, NORVIK_TYPE_DATETIME, &datetime);
  set(11, NORVIK_TYPE_TIMESTAMP, &midnight);
  set(12, NORVIK_TYPE_VAR_STRING, text);
  p[12].length = &text_length;
  set(13, NORVIK_TYPE_BLOB, const_cast<char *>(blob));
  p[13].length = &blob_length;
  set(14, NORVIK_TYPE_LONG, &l);
  p[14].is_null = &null_flag;
  set(15, NORVIK_TYPE_NULL, nullptr);
  ASSERT_EQ(0, norvik_stmt_bind_param(st.s, p)) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  EXPECT_EQ(1u, norvik_stmt_affected_rows(st.s));

  // Again with new values and the same binding: the types are not sent
  // twice, the buffers are read anew.
  t = 9;
  // Only "caf" goes out this time, the first three bytes.
  text_length = 3;
  // Parameter 14 now sends l's 70000 instead of NULL.
  null_flag = 0;
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();

  ASSERT_EQ(0, c_->query("SELECT * FROM params"));
  NorvikResult *r = norvik_store_result(h());
  ASSERT_NE(r, nullptr);
  // The first row has the starting values; the second differs only in t, the cut text, and
  // parameter 14.
  const std::vector<std::vector<std::string>> expected = {
      {"-7", "-300", "70000", "-9000000000000000000", "4294967295", "0.5", "-1.25", "12.34",
       "2024-02-29", "-26:03:04", "2024-01-02 03:04:05.250000", "2024-01-02 00:00:00",
       "caf\xc3\xa9", std::string(blob, 4), "NULL", "NULL"},
      {"9", "-300", "70000", "-9000000000000000000", "4294967295", "0.5", "-1.25", "12.34",
       "2024-02-29", "-26:03:04", "2024-01-02 03:04:05.250000", "2024-01-02 00:00:00", "caf",
       std::string(blob, 4), "70000", "NULL"},
  };
  for (const auto &want : expected) {
    NorvikRow row = norvik_fetch_row(r);
    ASSERT_NE(row, nullptr);
    const uint64_t *len = norvik_fetch_lengths(r);
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_EQ(want[i], row[i] ? std::string(row[i], len[i]) : "NULL") << "column " << i;
  }
  norvik_free_result(r);
}

TEST_F(PreparedTest, BindingRefusals) {
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("SELECT ?"));
  // Executing before binding.
  EXPECT_EQ(1, norvik_stmt_execute(st.s));
  EXPECT_EQ(CR_PARAMS_NOT_BOUND, norvik_stmt_errno(st.s));
  NorvikBind p{};
  p.buffer_type = NORVIK_TYPE_GEOMETRY;
  EXPECT_EQ(1, norvik_stmt_bind_param(st.s, &p));
  EXPECT_EQ(CR_UNSUPPORTED_BUFFER_TYPE, norvik_stmt_errno(st.s));
  // The message names the raw type number and the parameter's index.
  EXPECT_STREQ("Using unsupported buffer type: 255  (parameter: 0)", st.error());
  // A statement without parameters accepts any binding once prepared.
  Stmt none(h());
  // Before prepare, even this binding is refused, with CR_STMT_NOT_PREPARED.
  EXPECT_EQ(1, norvik_stmt_bind_param(none.s, &p));
  EXPECT_EQ(CR_STMT_NOT_PREPARED, norvik_stmt_errno(none.s));
  ASSERT_EQ(0, none.prepare("SELECT 1"));
  EXPECT_EQ(0, norvik_stmt_bind_param(none.s, &p));

  // A result column bound as a type no column reads into; the binding
  // made before stays.
  int64_t one = 0;
  NorvikBind r{};
  r.buffer_type = NORVIK_TYPE_LONGLONG;
  r.buffer = &one;
  ASSERT_EQ(0, norvik_stmt_bind_result(none.s, &r));
  NorvikBind bad = r;
  bad.buffer_type = NORVIK_TYPE_ENUM;
  EXPECT_EQ(1, norvik_stmt_bind_result(none.s, &bad));
  EXPECT_EQ(CR_UNSUPPORTED_BUFFER_TYPE, norvik_stmt_errno(none.s));
  EXPECT_STREQ("Using unsupported buffer type: 247  (parameter: 1)", none.error());
  // The earlier LONGLONG binding is still in place, so this fetch writes 1 into one.
  ASSERT_EQ(0, norvik_stmt_execute(none.s)) << none.error();
  ASSERT_EQ(0, norvik_stmt_fetch(none.s)) << none.error();
  EXPECT_EQ(1, one);
}

TEST_F(PreparedTest, LongDataInPieces) {
  // The id comes after the long values, so the server reads it right only
  // when the block leaves out what was sent as long data.
  ASSERT_EQ(0, c_->query("CREATE TABLE pieces (b BLOB, t TEXT, id INT)"));
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("INSERT INTO pieces VALUES (?, ?, ?)")) << st.error();
  int32_t id = 1;
  // This buffer is what parameters 0 and 1 would send without long data; the second execute shows
  // that it is used.
  char unused[] = "from the buffer";
  uint64_t unused_length = sizeof unused - 1;
  NorvikBind p[3] = {};
  for (int i : {0, 1}) {
    p[i].buffer_type = i == 0 ? NORVIK_TYPE_BLOB : NORVIK_TYPE_STRING;
    p[i].buffer = unused;
    p[i].length = &unused_length;
  }
  p[2].buffer_type = NORVIK_TYPE_LONG;
  p[2].buffer = &id;
  ASSERT_EQ(0, norvik_stmt_bind_param(st.s, p)) << st.error();

  std::string blob;
  // 3000 bytes of i * 7 wrapped to char, so the value contains zero bytes and high bytes. It is
  // sent in three pieces of 1000.
  for (int i = 0; i < 3000; i++) blob += static_cast<char>(i * 7);
  for (size_t at = 0; at < blob.size(); at += 1000)
    ASSERT_EQ(0, norvik_stmt_send_long_data(st.s, 0, blob.data() + at, 1000)) << st.error();
  ASSERT_EQ(0, norvik_stmt_send_long_data(st.s, 0, "", 0));  // nothing more to send
  // Pieces sent to the same parameter are joined in order: "first " and "second" become "first
  // second".
  ASSERT_EQ(0, norvik_stmt_send_long_data(st.s, 1, "first ", 6));
  ASSERT_EQ(0, norvik_stmt_send_long_data(st.s, 1, "second", 6));
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();

  // The next execute sends what the buffers hold: the long data was for
  // one execute only.
  id = 2;
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();

  // An empty first piece is an empty value, not the buffer's.
  id = 3;
  ASSERT_EQ(0, norvik_stmt_send_long_data(st.s, 1, "", 0));
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();

  // Compared with == so that a mismatch prints a short message instead of 3000 bytes.
  EXPECT_TRUE(c_->value("SELECT b FROM pieces WHERE id = 1") == blob) << "the long value differs";
  EXPECT_EQ("first second", c_->value("SELECT t FROM pieces WHERE id = 1"));
  EXPECT_EQ("from the buffer", c_->value("SELECT b FROM pieces WHERE id = 2"));
  EXPECT_EQ("", c_->value("SELECT t FROM pieces WHERE id = 3"));

  // Parameter 3 does not exist (only 0 to 2 do), and parameter 2 is bound as LONG, which takes no
  // long data.
  EXPECT_EQ(1, norvik_stmt_send_long_data(st.s, 3, "x", 1));
  EXPECT_EQ(CR_INVALID_PARAMETER_NUMBER, norvik_stmt_errno(st.s));
  EXPECT_EQ(1, norvik_stmt_send_long_data(st.s, 2, "x", 1));
  EXPECT_EQ(CR_LONG_DATA_TYPE, norvik_stmt_errno(st.s));
  EXPECT_STREQ("Can't send long data for non-string/non-binary data types (parameter: 2)",
               st.error());
}

TEST_F(PreparedTest, ColumnCountChangedAfterTheTableChanged) {
  ASSERT_EQ(0, c_->query("CREATE TABLE growing (a INT, b INT)"));
  ASSERT_EQ(0, c_->query("INSERT INTO growing VALUES (1, 2), (3, 4)"));
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("SELECT * FROM growing")) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  // The first result is stored in full, so nothing is left pending before the ALTER.
  ASSERT_EQ(0, norvik_stmt_store_result(st.s)) << st.error();

  ASSERT_EQ(0, c_->query("ALTER TABLE growing ADD COLUMN c VARCHAR(3)"));
  // The execute finds three columns where the prepared statement has two, and fails with
  // CR_COLUMN_COUNT_CHANGED.
  EXPECT_EQ(1, norvik_stmt_execute(st.s));
  EXPECT_EQ(CR_COLUMN_COUNT_CHANGED, norvik_stmt_errno(st.s));
  // The rows of that execute were dropped: the connection goes on.
  EXPECT_EQ("2", c_->value("SELECT COUNT(*) FROM growing"));
  // The failed execute left no result set to fetch from.
  EXPECT_EQ(1, norvik_stmt_fetch(st.s));
  EXPECT_EQ(CR_NO_RESULT_SET, norvik_stmt_errno(st.s));

  // Prepared again, it has three columns.
  ASSERT_EQ(0, st.prepare("SELECT * FROM growing")) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  EXPECT_EQ(3u, norvik_stmt_field_count(st.s));
  EXPECT_EQ(0, norvik_stmt_fetch(st.s)) << st.error();
}

TEST_F(PreparedTest, CallsOutOfOrder) {
  ASSERT_EQ(0, c_->query("CREATE TABLE many (id INT)"));
  ASSERT_EQ(0, c_->query("INSERT INTO many VALUES (1), (2), (3)"));
  Stmt a(h());
  // Nothing prepared yet.
  NorvikBind b{};
  b.buffer_type = NORVIK_TYPE_LONG;
  EXPECT_EQ(1, norvik_stmt_bind_result(a.s, &b));
  EXPECT_EQ(CR_STMT_NOT_PREPARED, norvik_stmt_errno(a.s));
  EXPECT_EQ(1, norvik_stmt_execute(a.s));
  EXPECT_EQ(CR_STMT_NOT_PREPARED, norvik_stmt_errno(a.s));
  EXPECT_EQ(1, norvik_stmt_fetch(a.s));
  EXPECT_EQ(CR_NO_RESULT_SET, norvik_stmt_errno(a.s));

  ASSERT_EQ(0, a.prepare("SELECT id FROM many ORDER BY id")) << a.error();
  // Storing before any execute is out of sync.
  EXPECT_EQ(1, norvik_stmt_store_result(a.s));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_stmt_errno(a.s));
  int32_t id = 0;
  b.buffer = &id;
  // Fetching a column before any row has been fetched gives CR_NO_ROW_FETCHED.
  EXPECT_EQ(1, norvik_stmt_fetch_column(a.s, &b, 0, 0));
  EXPECT_EQ(CR_NO_ROW_FETCHED, norvik_stmt_errno(a.s));

  // Rows read row by row hold the connection until they are read or
  // discarded.
  Stmt other(h()), with_param(h());
  ASSERT_EQ(0, other.prepare("SELECT 2")) << other.error();
  ASSERT_EQ(0, with_param.prepare("SELECT ?")) << with_param.error();
  int32_t param = 7;
  NorvikBind p{};
  p.buffer_type = NORVIK_TYPE_LONG;
  p.buffer = &param;
  ASSERT_EQ(0, norvik_stmt_bind_param(with_param.s, &p));
  // a is executed without storing, so after its first fetch two rows are still pending on the
  // connection. While they wait, a text query, executes with and without parameters, and a new
  // prepare all fail with CR_COMMANDS_OUT_OF_SYNC.
  ASSERT_EQ(0, norvik_stmt_execute(a.s)) << a.error();
  ASSERT_EQ(0, norvik_stmt_bind_result(a.s, &b)) << a.error();
  ASSERT_EQ(0, norvik_stmt_fetch(a.s)) << a.error();
  EXPECT_EQ(1, id);
  EXPECT_EQ(1, c_->query("SELECT 1"));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(h()));
  EXPECT_EQ(1, norvik_stmt_execute(other.s));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_stmt_errno(other.s));
  EXPECT_EQ(1, norvik_stmt_execute(with_param.s));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_stmt_errno(with_param.s));
  Stmt third(h());
  EXPECT_EQ(1, third.prepare("SELECT 3"));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_stmt_errno(third.s));

  // Closing another statement takes the rows away from this one.
  norvik_stmt_close(other.s);
  other.s = nullptr;
  // a's remaining rows were discarded by that close, so its next fetch reports CR_FETCH_CANCELLED,
  // and the connection accepts queries again.
  EXPECT_EQ(1, norvik_stmt_fetch(a.s));
  EXPECT_EQ(CR_FETCH_CANCELLED, norvik_stmt_errno(a.s));
  EXPECT_EQ("1", c_->value("SELECT 1"));
  // The execute refused earlier now runs, because the connection is free.
  ASSERT_EQ(0, norvik_stmt_execute(with_param.s)) << with_param.error();
  ASSERT_EQ(0, norvik_stmt_store_result(with_param.s)) << with_param.error();

  // A statement without columns has no result to bind.
  Stmt insert(h());
  ASSERT_EQ(0, insert.prepare("INSERT INTO many VALUES (4)"));
  // An INSERT returns no columns, so there is nothing to bind and no metadata.
  EXPECT_EQ(1, norvik_stmt_bind_result(insert.s, &b));
  EXPECT_EQ(CR_NO_STMT_METADATA, norvik_stmt_errno(insert.s));
  EXPECT_EQ(nullptr, norvik_stmt_result_metadata(insert.s));
}

TEST_F(PreparedTest, StoredRowsCursorTypeAndSeeking) {
  ASSERT_EQ(0, c_->query("CREATE TABLE names (id INT, name VARCHAR(40))"));
  ASSERT_EQ(0, c_->query("INSERT INTO names VALUES (1, 'a'), (2, 'a longer name'), (3, NULL)"));
  Stmt st(h());
  const unsigned long read_only = NORVIK_CURSOR_TYPE_READ_ONLY;
  const uint8_t on = 1;
  // Both attributes are set before prepare. With a read-only cursor the rows are stored at
  // execute, and UPDATE_MAX_LENGTH fills max_length: 13 is the length of 'a longer name'.
  ASSERT_EQ(0, norvik_stmt_attr_set(st.s, NORVIK_STMT_ATTR_CURSOR_TYPE, &read_only));
  ASSERT_EQ(0, norvik_stmt_attr_set(st.s, NORVIK_STMT_ATTR_UPDATE_MAX_LENGTH, &on));
  ASSERT_EQ(0, st.prepare("SELECT id, name FROM names ORDER BY id")) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  // Stored at once: the connection is free before the first fetch.
  EXPECT_EQ("3", c_->value("SELECT COUNT(*) FROM names"));
  EXPECT_EQ(3u, norvik_stmt_num_rows(st.s));
  EXPECT_EQ(13u, st.s->fields[1].max_length);

  int32_t id = 0;
  // Eight bytes hold "a" with its terminator, but cut 'a longer name' (13 bytes): that fetch
  // returns NORVIK_DATA_TRUNCATED, and name_length reports 13.
  char name[8];
  uint64_t name_length = 0;
  uint8_t name_null = 0, name_error = 0;
  NorvikBind b[2] = {};
  b[0].buffer_type = NORVIK_TYPE_LONG;
  b[0].buffer = &id;
  b[1].buffer_type = NORVIK_TYPE_STRING;
  b[1].buffer = name;
  b[1].buffer_length = sizeof name;
  b[1].length = &name_length;
  b[1].is_null = &name_null;
  b[1].error = &name_error;
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, b));
  ASSERT_EQ(0, norvik_stmt_fetch(st.s));
  EXPECT_STREQ("a", name);
  // Taken after the first fetch, this position marks the second row for the later seek.
  const NorvikRowOffset second = norvik_stmt_row_tell(st.s);
  EXPECT_EQ(NORVIK_DATA_TRUNCATED, norvik_stmt_fetch(st.s));
  EXPECT_EQ(13u, name_length);
  // The whole value again, in pieces from an offset.
  char piece[5] = {};
  uint64_t piece_length = 0;
  NorvikBind column{};
  column.buffer_type = NORVIK_TYPE_BLOB;
  column.buffer = piece;
  column.buffer_length = 4;
  column.length = &piece_length;
  // From offset 8 of 'a longer name', four bytes give " nam". piece_length still reports all 13
  // bytes, and error_value is 1 because more of the value follows. From offset 12 only "e"
  // remains, which fits, so error_value drops to 0.
  ASSERT_EQ(0, norvik_stmt_fetch_column(st.s, &column, 1, 8));
  EXPECT_EQ(std::string(" nam"), std::string(piece, 4));
  EXPECT_EQ(13u, piece_length);
  EXPECT_EQ(1, column.error_value);
  ASSERT_EQ(0, norvik_stmt_fetch_column(st.s, &column, 1, 12));
  EXPECT_EQ('e', piece[0]);
  EXPECT_EQ(0, column.error_value);
  // Column 2 does not exist in a two-column result.
  EXPECT_EQ(1, norvik_stmt_fetch_column(st.s, &column, 2, 0));
  EXPECT_EQ(CR_INVALID_PARAMETER_NUMBER, norvik_stmt_errno(st.s));

  ASSERT_EQ(0, norvik_stmt_fetch(st.s));
  EXPECT_EQ(3, id);
  EXPECT_EQ(1, name_null);
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
  // Fetching again past the end keeps returning NORVIK_NO_DATA.
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));

  // Seeking back to the second row cuts its name again; data_seek(0) then returns to the first
  // row.
  norvik_stmt_row_seek(st.s, second);
  ASSERT_EQ(NORVIK_DATA_TRUNCATED, norvik_stmt_fetch(st.s));
  EXPECT_EQ(2, id);
  norvik_stmt_data_seek(st.s, 0);
  ASSERT_EQ(0, norvik_stmt_fetch(st.s));
  EXPECT_EQ(1, id);

  unsigned long value = 0;
  EXPECT_EQ(0, norvik_stmt_attr_get(st.s, NORVIK_STMT_ATTR_CURSOR_TYPE, &value));
  EXPECT_EQ(read_only, value);
  // Reads back as 1, although only cursor type and max length were ever set.
  EXPECT_EQ(0, norvik_stmt_attr_get(st.s, NORVIK_STMT_ATTR_PREFETCH_ROWS, &value));
  EXPECT_EQ(1u, value);
  const unsigned long bad = 7;
  // Cursor type 7 is refused with CR_NOT_IMPLEMENTED, and getting attribute number 9 fails.
  EXPECT_EQ(1, norvik_stmt_attr_set(st.s, NORVIK_STMT_ATTR_CURSOR_TYPE, &bad));
  EXPECT_EQ(CR_NOT_IMPLEMENTED, norvik_stmt_errno(st.s));
  EXPECT_EQ(1, norvik_stmt_attr_get(st.s, static_cast<enum_stmt_attr_type>(9), &value));

  // The description survives the statement.
  NorvikResult *meta = norvik_stmt_result_metadata(st.s);
  ASSERT_NE(meta, nullptr);
  norvik_stmt_close(st.s);
  st.s = nullptr;
  EXPECT_STREQ("name", norvik_fetch_field_direct(meta, 1)->name);
  // The metadata result describes columns but holds no rows.
  EXPECT_EQ(nullptr, norvik_fetch_row(meta));
  norvik_free_result(meta);
}

TEST_F(PreparedTest, SessionVariableIntoACallersBuffer) {
  // How the driver reads an output parameter back: the variable's value
  // lands in the caller's buffer and its length in the caller's
  // indicator.
  ASSERT_EQ(0, c_->query("SET @_140737 = 'out value'"));
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("select @_140737")) << st.error();
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  ASSERT_EQ(0, norvik_stmt_store_result(st.s)) << st.error();
  char buffer[32];
  // The 'x' fill shows that a terminator is written after the nine bytes of "out value".
  std::memset(buffer, 'x', sizeof buffer);
  uint64_t indicator = 0;
  NorvikBind b{};
  b.buffer_type = NORVIK_TYPE_STRING;
  b.buffer = buffer;
  b.buffer_length = sizeof buffer;
  b.length = &indicator;
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, &b)) << st.error();
  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << st.error();
  EXPECT_STREQ("out value", buffer);
  EXPECT_EQ(9u, indicator);
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
}

TEST_F(PreparedTest, ResetKeepsThePreparedStatement) {
  Stmt st(h());
  ASSERT_EQ(0, st.prepare("SELECT 5")) << st.error();
  EXPECT_EQ(0, norvik_stmt_reset(st.s));  // nothing executed yet
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  // Rows left unread are dropped by the reset; the statement runs again.
  ASSERT_EQ(0, norvik_stmt_reset(st.s)) << st.error();
  EXPECT_EQ("1", c_->value("SELECT 1"));
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
  int64_t five = 0;
  NorvikBind b{};
  b.buffer_type = NORVIK_TYPE_LONGLONG;
  b.buffer = &five;
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, &b));
  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << st.error();
  EXPECT_EQ(5, five);
  // free_result drops what remains of the result, and the connection takes a text query
  // afterwards.
  ASSERT_EQ(0, norvik_stmt_free_result(st.s));
  EXPECT_EQ("1", c_->value("SELECT 1"));
}

/* A server that closes the connection after a given number of packets
   once a statement names "arm_drop": the next execute's reply is cut. */
struct Drop {
  const char *name;
  int packets;          // after the OK of the arming statement
  bool during_execute;  // else while fetching
};

// Lets gtest name each parameter by its case name.
void PrintTo(const Drop &drop, std::ostream *os) { *os << drop.name; }

// The fixture's shared server is used here only for its temporary directory; each case starts its
// own server with a fault script.
class DroppedMidExecute : public PreparedTest, public ::testing::WithParamInterface<Drop> {};

TEST_P(DroppedMidExecute, IsALostConnectionAndTheStatementStillCloses) {
  const Drop &drop = GetParam();
  nvtest::TestServerOptions options;
  // The script closes the connection after 1 + drop.packets packets; the extra one is the OK of
  // the statement that names arm_drop.
  options.script_file = nvtest::TestServer::write_file(
      server_->temp_dir(), std::string("drop_") + drop.name + ".json",
      R"([{"fault": "close_after", "match": "arm_drop", "packets": )" +
          std::to_string(1 + drop.packets) + "}]");
  nvtest::TestServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Connection c(server);
  ASSERT_TRUE(c.connected) << norvik_error(c.h);
  ASSERT_EQ(0, c.query("CREATE TABLE dropped (a INT, b INT)"));
  ASSERT_EQ(0, c.query("INSERT INTO dropped VALUES (1, 2), (3, 4), (5, 6), (7, 8)"));
  Stmt st(c.h);
  ASSERT_EQ(0, st.prepare("SELECT a, b FROM dropped")) << st.error();
  // Arms the fault; the execute that follows gets a cut reply.
  ASSERT_EQ(0, c.query("SET @arm_drop = 1"));
  if (drop.during_execute) {
    EXPECT_EQ(1, norvik_stmt_execute(st.s));
  } else {
    ASSERT_EQ(0, norvik_stmt_execute(st.s)) << st.error();
    // Rows are counted until a fetch fails; fewer than all 4 rows may arrive before the cut.
    int rows = 0, result;
    while ((result = norvik_stmt_fetch(st.s)) == 0) rows++;
    EXPECT_EQ(1, result);
    EXPECT_LT(rows, 4);
  }
  // In both places the statement reports CR_SERVER_LOST, the handle's status is back at
  // NORVIK_STATUS_READY, and a text query on the lost connection fails.
  EXPECT_EQ(CR_SERVER_LOST, norvik_stmt_errno(st.s)) << st.error();
  EXPECT_EQ(NORVIK_STATUS_READY, c.h->status);
  EXPECT_EQ(1, c.query("SELECT 1"));
  norvik_stmt_close(st.s);
  st.s = nullptr;
}

const Drop drops[] = {
    {"in_the_descriptions", 2, true},  // header and one of two descriptions
    {"in_the_rows", 6, false},         // header, descriptions, EOF, two rows
};

INSTANTIATE_TEST_SUITE_P(Where, DroppedMidExecute, ::testing::ValuesIn(drops),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(PreparedTest, StatementsOutliveAClosedConnection) {
  // The handle is the library's own allocation, so that any use of it
  // after the close is a use after free.
  Connection c(*server_, true);
  ASSERT_TRUE(c.connected) << norvik_error(c.h);
  // prepared is prepared and executed; fresh is never prepared. Both must survive the close.
  NorvikStmt *prepared = norvik_stmt_init(c.h);
  NorvikStmt *fresh = norvik_stmt_init(c.h);
  ASSERT_EQ(0, norvik_stmt_prepare(prepared, "SELECT 1", 8));
  ASSERT_EQ(0, norvik_stmt_execute(prepared));
  c.close();
  // Closing the connection marks its statements closed. After that, execute, prepare and fetch
  // fail, and close still returns 0 for both.
  EXPECT_EQ(CR_STMT_CLOSED, norvik_stmt_errno(prepared));
  EXPECT_STREQ("Statement closed indirectly because of a preceeding norvik_close() call",
               norvik_stmt_error(prepared));
  EXPECT_EQ(1, norvik_stmt_execute(prepared));
  EXPECT_EQ(1, norvik_stmt_prepare(fresh, "SELECT 1", 8));
  EXPECT_EQ(1, norvik_stmt_fetch(prepared));
  EXPECT_EQ(0, norvik_stmt_close(prepared));
  EXPECT_EQ(0, norvik_stmt_close(fresh));
}

TEST_F(PreparedTest, StatementsOfALostConnectionAfterAReconnect) {
  Connection c(*server_, true, true);
  ASSERT_TRUE(c.connected) << norvik_error(c.h);
  NorvikStmt *prepared = norvik_stmt_init(c.h);
  NorvikStmt *fresh = norvik_stmt_init(c.h);
  ASSERT_EQ(0, norvik_stmt_prepare(prepared, "SELECT 1", 8)) << norvik_stmt_error(prepared);
  // Another connection ends this one; a later command finds it gone and
  // connects again.
  ASSERT_EQ(0, norvik_kill(h(), norvik_thread_id(c.h))) << norvik_error(h());
  int pinged = 1;
  // Up to three pings, stopping at the first that succeeds.
  for (int i = 0; i < 3 && pinged != 0; i++) pinged = norvik_ping(c.h);
  ASSERT_EQ(0, pinged) << norvik_error(c.h);
  // The prepared statement died with the old connection; the one not yet
  // prepared moved to the new one.
  EXPECT_EQ(nullptr, prepared->handle);
  EXPECT_EQ(CR_SERVER_LOST, norvik_stmt_errno(prepared));
  EXPECT_EQ(1, norvik_stmt_execute(prepared));
  EXPECT_EQ(0, norvik_stmt_close(prepared));
  // fresh now prepares and runs on the new connection and yields exactly one row.
  ASSERT_EQ(0, norvik_stmt_prepare(fresh, "SELECT 2", 8)) << norvik_stmt_error(fresh);
  ASSERT_EQ(0, norvik_stmt_execute(fresh)) << norvik_stmt_error(fresh);
  ASSERT_EQ(0, norvik_stmt_store_result(fresh)) << norvik_stmt_error(fresh);
  EXPECT_EQ(1u, norvik_stmt_num_rows(fresh));
  EXPECT_EQ(0, norvik_stmt_close(fresh));
}

}  // namespace
