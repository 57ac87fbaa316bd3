// What the driver says about itself and the server: every SQLGetInfo
// answer by server version and data source options, the keyword lists,
// the output rules of both forms at their boundaries, and the
// type-information result built on the statement.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/alloc_fault.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::diag_of;
using nvtest::DriverHandles;

/* ------------------------------------------------------------------------
   SQLGetInfo
   ------------------------------------------------------------------------ */

enum class Server { v83, v82, v71 };

// What a case changes about the connection.
constexpr unsigned kForward = 1;     // FORWARD_CURSOR
// Option bits for InfoCase::options. configure tests each one with &, so a case combines them with
// |, as in kForward | kNoDefault. The first five set the matching DataSource flag, and
// kServerNoTxn clears the client handle's transaction capability instead.
constexpr unsigned kDynamic = 2;     // DYNAMIC_CURSOR
constexpr unsigned kNoDefault = 4;   // NO_DEFAULT_CURSOR
constexpr unsigned kNoCatalog = 8;   // NO_CATALOG
constexpr unsigned kNoTxn = 16;      // NO_TRANSACTIONS
constexpr unsigned kServerNoTxn = 32;  // a server without transactions
// With kNoDs, configure returns before it builds a DataSource, so any cursor, catalog or
// transaction bit in the same case has no effect.
constexpr unsigned kNoDs = 64;       // no data source yet (before a connect)

// Width decides how a Want is checked. For text, the string and its strlen as the reported length
// are compared. For u16 the length must be 2 and for u32 it must be 4, and then number is
// compared.
enum class Width { text, u16, u32 };
// number is unused for a text answer and text is null for a numeric one; the three helpers below
// fill whichever field the width needs.
struct Want {
  Width width;
  uint32_t number;
  const char *text;
};
// These are shorthands for kInfoCases rows: T for a text answer, S for a 16-bit number and L for a
// 32-bit number.
constexpr Want T(const char *text) { return {Width::text, 0, text}; }
constexpr Want S(uint32_t n) { return {Width::u16, n, nullptr}; }
constexpr Want L(uint32_t n) { return {Width::u32, n, nullptr}; }

// One expected answer: the info type id, the server version and option bits that configure
// applies, and the Want. The three constructors default server to v83 and options to 0 where left
// out. So {2, kNoDs, T("")} takes the (int, unsigned, Want) form and {18, v82, 0, ...} takes the
// four-argument form.
struct InfoCase {
  int id;
  Server server;
  unsigned options;
  Want want;
  InfoCase(int i, Want w) : id(i), server(Server::v83), options(0), want(w) {}
  InfoCase(int i, Server s, unsigned o, Want w) : id(i), server(s), options(o), want(w) {}
  InfoCase(int i, unsigned o, Want w) : id(i), server(Server::v83), options(o), want(w) {}
};

// configure installs this as the client handle's host_info, so the expected text for info type 13
// is this same string.
constexpr const char *kHostInfo = "127.0.0.1 via TCP/IP";
// Expected text for info type 94, compared byte for byte, including its leading space and escaped
// quote and backslash.
constexpr const char *kSpecial = " !\"#%&'()*+,-.:;<=>?@[\\]^`{|}~";

// Expected keyword answers for info type 89, one per server version.
// KeywordListsHaveTheirWordCounts checks them by comma count: 120, 116 and 95 words.
constexpr const char *kKeywords83 =
    "ACCESSIBLE,ANALYZE,ASENSITIVE,BEFORE,BIGINT,BINARY,BLOB,CALL,CHANGE,CONDITION,"
    "DATABASE,DATABASES,DAY_HOUR,DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,"
    "DETERMINISTIC,DISTINCTROW,DIV,DUAL,EACH,ELSEIF,ENCLOSED,ESCAPED,EXIT,EXPLAIN,FLOAT4,"
    "FLOAT8,FORCE,FULLTEXT,HIGH_PRIORITY,HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,IF,"
    "IGNORE,INFILE,INOUT,INT1,INT2,INT3,INT4,INT8,ITERATE,KEYS,KILL,LEAVE,LIMIT,LINEAR,"
    "LINES,LOAD,LOCALTIME,LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,LONGTEXT,LOOP,LOW_PRIORITY,"
    "MASTER_SSL_VERIFY_SERVER_CERT,MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,MIDDLEINT,"
    "MINUTE_MICROSECOND,MINUTE_SECOND,MOD,MODIFIES,NO_WRITE_TO_BINLOG,OPTIMIZE,"
    "OPTIONALLY,OUT,OUTFILE,PURGE,RANGE,READ_ONLY,READS,READ_WRITE,REGEXP,RELEASE,RENAME,"
    "REPEAT,REPLACE,REQUIRE,RETURN,RLIKE,SCHEMAS,SECOND_MICROSECOND,SENSITIVE,SEPARATOR,"
    "SHOW,SPATIAL,SPECIFIC,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,SQLEXCEPTION,"
    "SQL_SMALL_RESULT,SSL,STARTING,STRAIGHT_JOIN,TERMINATED,TINYBLOB,TINYINT,TINYTEXT,"
    "TRIGGER,UNDO,UNLOCK,UNSIGNED,USE,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,VARBINARY,"
    "VARCHARACTER,WHILE,X509,XOR,YEAR_MONTH,ZEROFILL";
constexpr const char *kKeywords82 =
    "ANALYZE,ASENSITIVE,BEFORE,BIGINT,BINARY,BLOB,CALL,CHANGE,CONDITION,DATABASE,"
    "DATABASES,DAY_HOUR,DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DETERMINISTIC,"
    "DISTINCTROW,DIV,DUAL,EACH,ELSEIF,ENCLOSED,ESCAPED,EXIT,EXPLAIN,FLOAT4,FLOAT8,FORCE,"
    "FULLTEXT,HIGH_PRIORITY,HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,IF,IGNORE,INFILE,"
    "INOUT,INT1,INT2,INT3,INT4,INT8,ITERATE,KEYS,KILL,LEAVE,LIMIT,LINES,LOAD,LOCALTIME,"
    "LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,LONGTEXT,LOOP,LOW_PRIORITY,MEDIUMBLOB,MEDIUMINT,"
    "MEDIUMTEXT,MIDDLEINT,MINUTE_MICROSECOND,MINUTE_SECOND,MOD,MODIFIES,"
    "NO_WRITE_TO_BINLOG,OPTIMIZE,OPTIONALLY,OUT,OUTFILE,PURGE,RAID0,READS,REGEXP,RELEASE,"
    "RENAME,REPEAT,REPLACE,REQUIRE,RETURN,RLIKE,SCHEMAS,SECOND_MICROSECOND,SENSITIVE,"
    "SEPARATOR,SHOW,SONAME,SPATIAL,SPECIFIC,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,"
    "SQLEXCEPTION,SQL_SMALL_RESULT,SSL,STARTING,STRAIGHT_JOIN,TERMINATED,TINYBLOB,"
    "TINYINT,TINYTEXT,TRIGGER,UNDO,UNLOCK,UNSIGNED,USE,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,"
    "VARBINARY,VARCHARACTER,WHILE,X509,XOR,YEAR_MONTH,ZEROFILL";
// Besides the 7.1 server, this list is also what the driver is expected to give when
// server_version is null, before a connect.
constexpr const char *kKeywordsOld =
    "ANALYZE,BEFORE,BIGINT,BINARY,BLOB,CHANGE,COLUMNS,DATABASE,DATABASES,DAY_HOUR,"
    "DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DISTINCTROW,DIV,DUAL,ENCLOSED,ESCAPED,"
    "EXPLAIN,FIELDS,FLOAT4,FLOAT8,FORCE,FULLTEXT,HIGH_PRIORITY,HOUR_MICROSECOND,"
    "HOUR_MINUTE,HOUR_SECOND,IF,IGNORE,INFILE,INT1,INT2,INT3,INT4,INT8,KEYS,KILL,LIMIT,"
    "LINES,LOAD,LOCALTIME,LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,LONGTEXT,LOW_PRIORITY,"
    "MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,MIDDLEINT,MINUTE_MICROSECOND,MINUTE_SECOND,MOD,"
    "NO_WRITE_TO_BINLOG,OPTIMIZE,OPTIONALLY,OUTFILE,PURGE,RAID0,REGEXP,RENAME,REPLACE,"
    "REQUIRE,RLIKE,SECOND_MICROSECOND,SEPARATOR,SHOW,SONAME,SPATIAL,SQL_BIG_RESULT,"
    "SQL_CALC_FOUND_ROWS,SQL_SMALL_RESULT,SSL,STARTING,STRAIGHT_JOIN,TABLES,TERMINATED,"
    "TINYBLOB,TINYINT,TINYTEXT,UNLOCK,UNSIGNED,USE,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,"
    "VARBINARY,VARCHARACTER,X509,XOR,YEAR_MONTH,ZEROFILL";

// Short aliases so table rows can read {18, v82, 0, ...}.
constexpr Server v82 = Server::v82, v71 = Server::v71;
// One expected 32-bit value shared by many info types in the table; changing it changes every case
// that names it.
constexpr uint32_t kConv = 14939135;

// Every info type the driver answers, with each condition its answer
// depends on.
const InfoCase kInfoCases[] = {
    {0, S(0)}, {1, S(0)},
    {2, T("mydsn")}, {2, kNoDs, T("")},
    {6, T("libnvodbc8.so")}, {7, T("08.4.0.0")},
    {8, L(63)}, {8, kNoDefault, L(55)}, {8, kForward, L(1)}, {8, kForward | kNoDefault, L(1)},
    {9, S(1)}, {11, T("N")}, {12, S(1)}, {13, T(kHostInfo)}, {14, T("\\")}, {15, S(1)},
    {16, T("test")}, {17, T("Dravon")},
    {18, T("8.3.12-test")}, {18, v82, 0, T("8.2.5")}, {18, v71, 0, T("7.1.20")},
    {19, T("N")}, {20, T("N")},
    {21, T("Y")}, {21, v82, 0, T("Y")}, {21, v71, 0, T("N")},
    {22, S(0)}, {23, S(2)}, {24, S(2)}, {25, T("N")}, {26, L(0)}, {27, T("Y")}, {28, S(4)},
    {29, T("`")}, {30, S(192)}, {31, S(18)}, {32, S(0)}, {33, S(192)}, {34, S(192)},
    {35, S(192)}, {36, T("Y")}, {37, T("Y")}, {38, T("Y")}, {39, T("")},
    {40, T("stored procedure")}, {40, v82, 0, T("stored procedure")}, {40, v71, 0, T("")},
    {41, T(".")}, {41, kNoCatalog, T("")},
    {42, T("database")}, {42, kNoCatalog, T("")},
    {43, L(7)},
    {44, L(17)}, {44, kDynamic, L(21)}, {44, kForward, L(1)}, {44, kForward | kDynamic, L(1)},
    {45, T("table")},
    {46, S(3)}, {46, kNoTxn, S(0)}, {46, kServerNoTxn, S(0)}, {46, kNoDs, S(3)},
    {46, kNoDs | kServerNoTxn, S(0)},
    {47, T("alice")}, {47, kNoDs, T("")},
    {48, L(0)}, {49, L(16777215)}, {50, L(14647295)}, {51, L(7)}, {52, L(2097151)},
    {53, L(kConv)}, {54, L(0)}, {55, L(kConv)}, {56, L(kConv)}, {57, L(kConv)},
    {58, L(kConv)}, {59, L(kConv)}, {60, L(kConv)}, {61, L(kConv)}, {62, L(kConv)},
    {63, L(kConv)}, {64, L(kConv)}, {65, L(kConv)}, {66, L(kConv)}, {67, L(kConv)},
    {68, L(kConv)}, {69, L(0)}, {70, L(kConv)}, {71, L(0)},
    {72, L(15)}, {72, kNoTxn, L(2)}, {72, kServerNoTxn, L(2)},
    {73, T("N")}, {74, S(1)}, {75, S(1)}, {77, T("03.51")}, {78, L(0)},
    {79, L(31)}, {79, kForward, L(0)}, {80, L(3)}, {80, kForward, L(0)},
    {81, L(15)}, {82, L(0)}, {83, L(7)}, {84, S(0)}, {85, S(1)}, {86, L(3)}, {87, T("Y")},
    {88, S(3)},
    {89, T(kKeywords83)}, {89, v82, 0, T(kKeywords82)}, {89, v71, 0, T(kKeywordsOld)},
    {90, T("N")}, {91, L(0)}, {92, L(31)}, {92, kNoCatalog, L(0)}, {93, S(3)},
    {94, T(kSpecial)}, {95, L(31)}, {96, L(3)}, {97, S(0)}, {98, S(32)}, {99, S(0)},
    {100, S(0)}, {101, S(0)},
    {102, S(3072)}, {102, v82, 0, S(3072)}, {102, v71, 0, S(1024)},
    {103, T("Y")}, {104, L(0)}, {105, L(8192)},
    {106, S(63)}, {106, v82, 0, S(63)}, {106, v71, 0, S(31)},
    {107, S(48)}, {108, L(0)}, {109, L(0)}, {110, L(0)}, {111, T("N")}, {112, L(0)},
    {113, T("Y")}, {114, S(1)}, {115, L(123)}, {116, S(0)}, {117, L(0)}, {118, L(4)},
    {119, L(7)}, {120, L(2)}, {121, L(15)}, {122, L(kConv)}, {123, L(0)}, {124, L(0)},
    {125, L(kConv)}, {126, L(kConv)}, {127, L(0)}, {128, L(0)}, {129, L(0)}, {130, L(0)},
    {131, L(0)}, {132, L(3093)}, {133, L(0)},
    {134, L(7)}, {134, v82, 0, L(7)}, {134, v71, 0, L(0)},
    {136, L(0)}, {137, L(0)}, {138, L(0)}, {139, L(0)}, {140, L(0)}, {141, L(7)},
    {142, L(0)},
    {143, L(7)}, {143, v82, 0, L(7)}, {143, v71, 0, L(0)},
    {144, L(0)}, {144, kDynamic, L(97863)}, {144, kDynamic | kForward, L(0)},
    {145, L(0)}, {145, kDynamic, L(38896)}, {145, kDynamic | kForward, L(0)},
    {146, L(97863)}, {146, kForward, L(1)}, {147, L(6016)}, {147, kForward, L(1920)},
    {148, L(3)},
    {149, L(4429930)}, {149, v82, 0, L(4425834)}, {149, v71, 0, L(0)},
    {150, L(0)}, {151, L(0)}, {152, L(2)}, {153, L(2)}, {154, L(2)}, {155, L(7)},
    {156, L(0)}, {157, L(0)}, {158, L(8176)}, {159, L(63)}, {160, L(15879)}, {161, L(466)},
    {162, L(32640)}, {163, L(15)}, {164, L(255)}, {165, L(15)}, {166, L(2)}, {167, L(97863)},
    {168, L(6016)}, {169, L(127)}, {170, L(3)}, {172, L(7)},
    {10000, T("1992")}, {10001, L(0)}, {10002, T("N")},
    {10003, T("Y")}, {10003, kNoCatalog, T("")},
    {10004, T("utf8_general_ci")}, {10005, S(192)}, {10021, L(0)}, {10022, L(0)},
};

// Gives the version text that configure copies into server_version, and labels failing cases in
// SCOPED_TRACE. The default branch covers v71, so any Server other than v83 and v82 maps to
// 7.1.20.
const char *version_text(Server s) {
  switch (s) {
    case Server::v83: return "8.3.12-test";
    case Server::v82: return "8.2.5";
    default: return "7.1.20";
  }
}

// A connection that looks connected to the driver's information code: the
// client handle's texts and capabilities, and a data source, set by hand.
class Info : public testing::Test {
 protected:
  // Every test starts on an 8.3.12-test server with no option bits, so table rows with options 0
  // describe the fixture's base state.
  void SetUp() override { configure(Server::v83, 0); }
  // Nulls the texts and charset that configure installed, before h_ is destroyed. server_version
  // points into this fixture's version_ buffer and host_info points at a string literal.
  void TearDown() override {
    NorvikHandle &h = h_.d()->handle;
    h.server_version = h.host_info = nullptr;
    h.charset = nullptr;
  }

  // Rebuilds the connection state for one case and is called once per table row on the same
  // connection. It overwrites the handle's texts and capabilities, replaces database and deletes
  // any previous DataSource before building a new one, so each case starts from the same base.
  void configure(Server server, unsigned options) {
    Dbc *dbc = h_.d();
    // strcpy into the 32-byte version_ buffer; each text that version_text returns fits with its
    // terminator.
    std::strcpy(version_, version_text(server));
    dbc->handle.server_version = version_;
    dbc->handle.host_info = const_cast<char *>(kHostInfo);
    dbc->handle.charset = get_charset_by_name("utf8_general_ci", 0);
    // Only kServerNoTxn drops CLIENT_TRANSACTIONS; every other case advertises transactions, which
    // the ids 46 and 72 rows depend on.
    dbc->handle.server_capabilities = options & kServerNoTxn ? 0 : CLIENT_TRANSACTIONS;
    // Frees the previous database text before replacing it, because configure runs repeatedly on
    // one Dbc.
    nv_no_flags_free(dbc->database);
    dbc->database = nv_strdup("test", 0);
    // The old DataSource is deleted and the pointer cleared first, so a kNoDs case returns with ds
    // null rather than the previous case's DataSource.
    ds_delete(dbc->ds);
    dbc->ds = nullptr;
    if (options & kNoDs) return;
    DataSource *ds = ds_new();
    // An ASSERT in a void method returns only from configure; the calling test goes on with no
    // DataSource installed.
    ASSERT_NE(ds, nullptr);
    ds_setattr_from_utf8(&ds->dsn, reinterpret_cast<const SQLCHAR *>("mydsn"));
    ds_setattr_from_utf8(&ds->uid, reinterpret_cast<const SQLCHAR *>("alice"));
    // No connect runs in this fixture, so the UTF-8 form of the name is derived by hand from dsn.
    ds_get_utf8attr(ds->dsn, &ds->dsn8);  // the form the connect makes
    // Each flag is a direct test of its own bit, so a bit missing from options leaves that flag
    // false.
    ds->forward_cursor = (options & kForward) != 0;
    ds->dynamic_cursor = (options & kDynamic) != 0;
    ds->no_default_cursor = (options & kNoDefault) != 0;
    ds->no_catalog = (options & kNoCatalog) != 0;
    ds->no_transactions = (options & kNoTxn) != 0;
    dbc->ds = ds;
  }

  // The outcome of one ask: the return code, the length the driver reported, and the answer as
  // text and as number, filled as far as the length allows.
  struct Got {
    SQLRETURN rc;
    SQLSMALLINT length;
    std::string text;
    uint32_t number;
  };
  // One call of the 8-bit export with a large buffer.
  Got ask(int id) {
    // One buffer large enough for any answer, viewed as text or as a 16- or 32-bit number; its
    // sizeof, 2048, is passed as the buffer length.
    union {
      char text[2048];
      SQLUSMALLINT u16;
      SQLUINTEGER u32;
    } value;
    // The 0xAA fill means a text the driver never terminated has no NUL, and the memchr check
    // below then rejects it instead of reading past the buffer.
    std::memset(&value, 0xAA, sizeof value);
    // Starts at -1 so that a call that never writes the length yields neither a number nor a text.
    SQLSMALLINT length = -1;
    // The 8-bit export. The id is narrowed to SQLUSMALLINT, so ids above 65535 cannot be asked.
    SQLRETURN rc = SQLGetInfo(h_.dbc, static_cast<SQLUSMALLINT>(id), &value, sizeof value, &length);
    Got got{rc, length, "", 0};
    // The reported length picks the view: 2 reads u16, 4 reads u32, and anything else leaves
    // number at 0. A 2- or 4-byte text is also read as a number, but text cases compare only text
    // and length.
    if (length == 2) got.number = value.u16;
    else if (length == 4) got.number = value.u32;
    // Text is taken only when the length fits the buffer and a NUL exists somewhere in it. An
    // empty answer with a leading NUL, for example, gives an empty string.
    if (length >= 0 && length < static_cast<SQLSMALLINT>(sizeof value.text) &&
        std::memchr(value.text, 0, sizeof value.text))
      got.text = value.text;
    return got;
  }

  // Owns the environment, connection and statement handles; h_.d() gives the Dbc that configure
  // edits.
  DriverHandles h_;
  // Backing store for server_version, so the handle's pointer stays valid until TearDown clears
  // it.
  char version_[32];
};

// Runs every table row in order through configure and ask on one connection. SCOPED_TRACE reports
// the id, server and option bits of any failing row.
TEST_F(Info, EveryInfoTypeByServerVersionAndOptions) {
  for (const InfoCase &c : kInfoCases) {
    SCOPED_TRACE(testing::Message() << "info type " << c.id << ", server "
                                    << version_text(c.server) << ", options " << c.options);
    configure(c.server, c.options);
    Got got = ask(c.id);
    // ASSERT stops the loop at the first call that does not return SQL_SUCCESS, printing the
    // connection's diagnostic message.
    ASSERT_EQ(got.rc, SQL_SUCCESS) << diag_of(SQL_HANDLE_DBC, h_.dbc).message;
    switch (c.want.width) {
      case Width::text:
        EXPECT_EQ(got.text, c.want.text);
        // The reported length must equal strlen of the expected text, so an answer that counts its
        // terminator or comes back cut fails here.
        EXPECT_EQ(got.length, static_cast<SQLSMALLINT>(std::strlen(c.want.text)));
        break;
      case Width::u16:
        EXPECT_EQ(got.length, 2);
        EXPECT_EQ(got.number, c.want.number);
        break;
      case Width::u32:
        EXPECT_EQ(got.length, 4);
        EXPECT_EQ(got.number, c.want.number);
        break;
    }
  }
}

// Scans every 16-bit id through the internal NorvikGetInfo and requires the set of ids it answers
// to equal the ids listed in kInfoCases. An answered id with no table row fails, and so does a
// table row for an id that is not answered.
TEST_F(Info, AnswersNoOtherTypeAndRefusesThemWithTheirNumber) {
  std::set<int> listed;
  for (const InfoCase &c : kInfoCases) listed.insert(c.id);
  std::set<int> answered;
  for (int id = 0; id <= 0xFFFF; ++id) {
    const char *text;
    SQLUINTEGER value;
    // NorvikGetInfo gets a text slot and a number slot but no length pointer; only its return code
    // is used here.
    if (NorvikGetInfo(h_.d(), static_cast<SQLUSMALLINT>(id), &text, &value, nullptr) == SQL_SUCCESS)
      answered.insert(id);
  }
  EXPECT_EQ(answered, listed);

  // A sample of unanswered ids, including gaps between answered ones and the largest 16-bit id,
  // asked through the public export to check its diagnostic.
  for (int id : {3, 4, 5, 10, 76, 135, 171, 65535}) {
    EXPECT_EQ(ask(id).rc, SQL_ERROR);
    nvtest::Diag d = diag_of(SQL_HANDLE_DBC, h_.dbc);
    EXPECT_EQ(d.state, "HYC00");
    // The message embeds the id in decimal; asking 135, for example, must yield "...Unsupported
    // option: 135 to SQLGetInfo".
    EXPECT_EQ(d.message, "[Norvik][ODBC 8.3 Driver]Unsupported option: " + std::to_string(id) +
                             " to SQLGetInfo");
    EXPECT_EQ(d.native, 4000);
  }
}

// Each list has one more word than it has commas, so the 8.3 list needs 119 commas for its 120
// words; a doubled or missing comma changes the count.
TEST_F(Info, KeywordListsHaveTheirWordCounts) {
  const std::pair<Server, size_t> lists[] = {{Server::v83, 120}, {v82, 116}, {v71, 95}};
  for (auto [server, words] : lists) {
    // configure switches only the version text and base state, on the same connection, before each
    // list is read.
    configure(server, 0);
    std::string text = ask(SQL_KEYWORDS).text;
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1, words);
  }
}

// The answer is read from the process-wide NK_net_buffer_length when the call is made; setting
// 16384 and reading it back shows the value is not fixed earlier.
TEST_F(Info, TheStatementLengthIsTheCurrentNetworkBufferLength) {
  const uint64_t before = NK_net_buffer_length.load();
  NK_net_buffer_length = 16384;
  EXPECT_EQ(ask(SQL_MAX_STATEMENT_LEN).number, 16384u);
  // Restores the global for later tests. An earlier failing EXPECT does not skip this line,
  // because EXPECT does not return.
  NK_net_buffer_length = before;
}

// Before a connect the client handle has no texts yet and the data
// source's options count as unset.
TEST_F(Info, BeforeAConnectTextsAreEmptyAndOptionsUnset) {
  // kNoCatalog and kForward are passed, but configure returns at kNoDs before applying them. So
  // the expected catalog term and scroll options are the no-option answers, database and 17,
  // rather than an empty text and 1.
  configure(Server::v83, kNoDs | kNoCatalog | kForward);
  Dbc *dbc = h_.d();
  dbc->handle.server_version = dbc->handle.host_info = nullptr;
  dbc->handle.charset = nullptr;
  // With server_version null, the expected keyword list is kKeywordsOld and the procedures answer
  // is N, the same answers the 7.1 server gets in the table.
  const std::pair<int, const char *> texts[] = {
      {SQL_DATA_SOURCE_NAME, ""}, {SQL_USER_NAME, ""}, {SQL_SERVER_NAME, ""},
      {SQL_DBMS_VER, ""},         {SQL_COLLATION_SEQ, ""}, {SQL_PROCEDURES, "N"},
      {SQL_CATALOG_TERM, "database"}, {SQL_KEYWORDS, kKeywordsOld},
  };
  for (auto [id, want] : texts) {
    Got got = ask(id);
    EXPECT_EQ(got.rc, SQL_SUCCESS) << id;
    EXPECT_EQ(got.text, want) << id;
    EXPECT_EQ(got.length, static_cast<SQLSMALLINT>(std::strlen(want))) << id;
  }
  EXPECT_EQ(ask(SQL_SCROLL_OPTIONS).number, 17u);
}

// The data source's name and user are rendered into the data source on
// every call, which frees the previous rendering: two threads asking on one
// connection each get a whole answer, never a copy out of freed memory (the
// sanitizer build sees one).
TEST_F(Info, ConcurrentCallsOnOneConnectionCopyStableTexts) {
  // Each of the four askers makes 2000 calls. Mismatches from every thread add to one counter,
  // which is why it is atomic.
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  // wide selects SQLGetInfoW. Its buffer length, sizeof text, is 32 bytes, room for 16 SQLWCHARs.
  auto asker = [&](SQLUSMALLINT id, const char *want, bool wide) {
    for (int i = 0; i < kRounds; ++i) {
      SQLSMALLINT length = -1;
      if (wide) {
        SQLWCHAR text[16] = {0};
        SQLGetInfoW(h_.dbc, id, text, sizeof text, &length);
        // Compares up to and including the terminator, so each byte of want must equal the
        // matching UTF-16 unit; mydsn is checked over 6 units, the last being 0.
        for (size_t k = 0; k <= std::strlen(want); ++k)
          if (text[k] != static_cast<unsigned char>(want[k])) ++wrong;
      } else {
        char text[16] = {0};
        // The zeroed 16-byte buffer holds either answer with its terminator, so any strcmp
        // difference counts as wrong.
        SQLGetInfo(h_.dbc, id, text, sizeof text, &length);
        if (std::strcmp(text, want) != 0) ++wrong;
      }
    }
  };
  // Two names times two widths: three threads plus the calling thread, all on the one h_.dbc.
  std::thread a(asker, SQL_DATA_SOURCE_NAME, "mydsn", false);
  std::thread b(asker, SQL_DATA_SOURCE_NAME, "mydsn", true);
  std::thread c(asker, SQL_USER_NAME, "alice", false);
  asker(SQL_USER_NAME, "alice", true);
  // All threads are joined before wrong is read, so every increment is counted.
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The output rules at their boundaries: the driver name has 13 bytes, 26
// in UTF-16; a numeric answer ignores the buffer length and a missing
// buffer or length cell.
TEST_F(Info, TextAnswersAreCutAtTheBufferInBytes) {
  // copied is what the buffer holds after the call. The 8-bit form is read up to the first NUL.
  // The wide form is read up to the first NUL or the first untouched 0x7F7F unit.
  struct Case {
    bool wide;
    SQLSMALLINT buffer;
    SQLRETURN rc;
    const char *copied;  // null: nothing written
  } cases[] = {
      {false, 13, SQL_SUCCESS_WITH_INFO, "libnvodbc8.s"}, {false, 14, SQL_SUCCESS, "libnvodbc8.so"},
      {false, 1, SQL_SUCCESS_WITH_INFO, nullptr},          {true, 26, SQL_SUCCESS_WITH_INFO, "libnvodbc8.s"},
      {true, 28, SQL_SUCCESS, "libnvodbc8.so"},           {true, 1, SQL_SUCCESS_WITH_INFO, nullptr},
  };
  // 8-bit: 13 bytes hold 12 characters plus the NUL, giving libnvodbc8.s and 01004, while 14 bytes
  // hold all 13. Wide: 26 bytes hold 13 units, 12 plus the NUL, while 28 bytes hold all. A 1-byte
  // buffer gets nothing written and still returns SQL_SUCCESS_WITH_INFO.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wide ? "wide, " : "8-bit, ") << c.buffer << " bytes");
    SQLWCHAR buffer[32];
    // The 0x7F fill marks untouched bytes; as SQLWCHARs these read 0x7F7F, which the wide loop
    // stops at.
    std::memset(buffer, 0x7F, sizeof buffer);
    SQLSMALLINT length = 0;
    SQLRETURN rc = c.wide ? SQLGetInfoW(h_.dbc, SQL_DRIVER_NAME, buffer, c.buffer, &length)
                          : SQLGetInfo(h_.dbc, SQL_DRIVER_NAME, buffer, c.buffer, &length);
    EXPECT_EQ(rc, c.rc);
    // The length is always the full answer's, in bytes, whatever the buffer size: 13 for the 8-bit
    // form and 26 for the wide form, even when the copy is cut.
    EXPECT_EQ(length, c.wide ? 26 : 13);
    std::string copied;
    // Each wide unit is narrowed to a char, which keeps every character of this ASCII name.
    if (c.wide)
      for (const SQLWCHAR *p = buffer; *p && *p != 0x7F7F; ++p) copied += static_cast<char>(*p);
    else
      copied = std::string(reinterpret_cast<char *>(buffer),
                           strnlen(reinterpret_cast<char *>(buffer), 20));
    if (c.copied) {
      EXPECT_EQ(copied, c.copied);
    } else {
      // With a 1-byte buffer the first byte keeps its 0x7F fill, so not even a terminator is
      // written.
      EXPECT_EQ(reinterpret_cast<unsigned char *>(buffer)[0], 0x7F);
    }
    if (rc == SQL_SUCCESS_WITH_INFO) {
      // Every cut answer must leave state 01004 on the connection.
      EXPECT_EQ(diag_of(SQL_HANDLE_DBC, h_.dbc).state, "01004");
    }
  }

  // A numeric answer is written even when the buffer length is 0 and the length pointer is null;
  // this id answers 7.
  SQLUINTEGER number = 0;
  EXPECT_EQ(SQLGetInfoW(h_.dbc, SQL_SCROLL_CONCURRENCY, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 7u);
  // A null value buffer is also accepted for a numeric id.
  EXPECT_EQ(SQLGetInfo(h_.dbc, SQL_MAX_COLUMN_NAME_LEN, nullptr, 0, nullptr), SQL_SUCCESS);
  // A null connection, and a statement handle passed where a connection is expected, both give
  // SQL_INVALID_HANDLE, whichever export is called.
  EXPECT_EQ(SQLGetInfo(nullptr, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetInfoW(h_.stmt, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

/* ------------------------------------------------------------------------
   SQLGetTypeInfo
   ------------------------------------------------------------------------ */

// The 52 type rows, a text each: TYPE_NAME, DATA_TYPE, COLUMN_SIZE, LITERAL_PREFIX,
// LITERAL_SUFFIX, CREATE_PARAMS, NULLABLE, SEARCHABLE, UNSIGNED_ATTRIBUTE,
// AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE,
// NUM_PREC_RADIX; "-" is a null cell, sql_date, sql_time and sql_timestamp
// the date and time numbers of the form in force.
const char *const kTypeRows[] = {
    "bit|-7|1|-|-|-|1|3|-|-|bit(1)|-|-|-",
    "tinyint|-6|3|-|-|-|1|3|0|0|tinyint|-|-|10",
    "tinyint unsigned|-6|3|-|-|-|1|3|1|0|tinyint unsigned|-|-|10",
    "tinyint auto_increment|-6|3|-|-|-|0|3|0|1|tinyint auto_increment|-|-|10",
    "tinyint unsigned auto_increment|-6|3|-|-|-|0|3|1|1|tinyint unsigned auto_increment|-|-|10",
    "bigint|-5|19|-|-|-|1|3|0|0|bigint|-|-|10",
    "bigint unsigned|-5|20|-|-|-|1|3|1|0|bigint unsigned|-|-|10",
    "bigint auto_increment|-5|19|-|-|-|0|3|0|1|bigint auto_increment|-|-|10",
    "bigint unsigned auto_increment|-5|20|-|-|-|0|3|1|1|bigint unsigned auto_increment|-|-|10",
    "long varbinary|-4|16777215|0x|-|-|1|3|-|-|mediumblob|-|-|-",
    "blob|-4|65535|'|'|-|1|3|-|-|binary large object (0-65535)|-|-|-",
    "longblob|-4|2147483647|'|'|-|1|3|-|-|binary large object, use mediumblob instead|-|-|-",
    "tinyblob|-4|255|'|'|-|1|3|-|-|binary large object (0-255)|-|-|-",
    "mediumblob|-4|16777215|'|'|-|1|3|-|-|binary large object|-|-|-",
    "varbinary|-3|255|'|'|length|1|3|-|-|varbinary|-|-|-",
    "binary|-2|255|'|'|length|1|3|-|-|binary|-|-|-",
    "long varchar|-1|16777215|'|'|-|1|3|-|-|mediumtext|-|-|-",
    "text|-1|65535|'|'|-|1|3|-|-|text(0-65535)|-|-|-",
    "mediumtext|-1|16777215|'|'|-|1|3|-|-|mediumtext|-|-|-",
    "longtext|-1|2147483647|'|'|-|1|3|-|-|longtext|-|-|-",
    "tinytext|-1|255|'|'|-|1|3|-|-|tinytext|-|-|-",
    "char|1|255|'|'|length|1|3|-|-|char|-|-|-",
    "numeric|2|19|-|-|precision,scale|1|3|0|0|numeric|0|19|10",
    "decimal|3|19|-|-|precision,scale|1|3|0|0|decimal|0|19|10",
    "integer|4|10|-|-|-|1|3|0|0|integer|-|-|10",
    "integer unsigned|4|10|-|-|-|1|3|1|0|integer unsigned|-|-|10",
    "int|4|10|-|-|-|1|3|0|0|integer|-|-|10",
    "int unsigned|4|10|-|-|-|1|3|1|0|integer unsigned|-|-|10",
    "mediumint|4|7|-|-|-|1|3|0|0|Medium integer|-|-|10",
    "mediumint unsigned|4|8|-|-|-|1|3|1|0|Medium integer unsigned|-|-|10",
    "integer auto_increment|4|10|-|-|-|0|3|0|1|integer auto_increment|-|-|10",
    "integer unsigned auto_increment|4|10|-|-|-|0|3|1|1|integer unsigned auto_increment|-|-|10",
    "int auto_increment|4|10|-|-|-|0|3|0|1|integer auto_increment|-|-|10",
    "int unsigned auto_increment|4|10|-|-|-|0|3|1|1|integer unsigned auto_increment|-|-|10",
    "mediumint auto_increment|4|7|-|-|-|0|3|0|1|Medium integer auto_increment|-|-|10",
    "mediumint unsigned auto_increment|4|8|-|-|-|0|3|1|1|Medium integer unsigned auto_increment|-|-|10",
    "smallint|5|5|-|-|-|1|3|0|0|smallint|-|-|10",
    "smallint unsigned|5|5|-|-|-|1|3|1|0|smallint unsigned|-|-|10",
    "smallint auto_increment|5|5|-|-|-|0|3|0|1|smallint auto_increment|-|-|10",
    "smallint unsigned auto_increment|5|5|-|-|-|0|3|1|1|smallint unsigned auto_increment|-|-|10",
    "double|6|15|-|-|-|1|3|0|0|double|0|4|10",
    "double auto_increment|6|15|-|-|-|0|3|0|1|double auto_increment|0|4|10",
    "float|7|7|-|-|-|1|0|0|0|float|0|2|10",
    "float auto_increment|7|7|-|-|-|0|0|0|1|float auto_increment|0|2|10",
    "double|8|15|-|-|-|1|3|0|0|double|0|4|10",
    "double auto_increment|8|15|-|-|-|0|3|0|1|double auto_increment|0|4|10",
    "date|sql_date|10|'|'|-|1|3|-|-|date|-|-|-",
    "time|sql_time|8|'|'|-|1|3|-|-|time|-|-|-",
    "year|5|4|-|-|-|1|3|0|0|year|-|-|10",
    "datetime|sql_timestamp|26|'|'|-|1|3|-|-|datetime|0|6|-",
    "timestamp|sql_timestamp|26|'|'|-|0|3|-|-|timestamp|0|6|-",
    "varchar|12|255|'|'|length|1|3|-|-|varchar|-|-|-",
};

// Splits one kTypeRows text at '|'. getline drops an empty last cell, but every row here ends with
// a non-empty cell, so each row yields 14 cells.
std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> cells;
  std::stringstream in(text);
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
  return cells;
}

// A built result's cells, "-" for null.
std::vector<std::vector<std::string>> rows_of(const Stmt *stmt) {
  // Reads the statement's built result row by row: row r, column c is cell r * field_count + c,
  // and a null cell becomes "-" to match kTypeRows.
  std::vector<std::vector<std::string>> rows;
  const unsigned columns = stmt->result->field_count;
  for (uint64_t r = 0; r < stmt->result->row_count; ++r) {
    std::vector<std::string> row;
    for (unsigned c = 0; c < columns; ++c) {
      const char *cell = stmt->built.rows[r * columns + c];
      row.push_back(cell ? cell : "-");
    }
    rows.push_back(row);
  }
  return rows;
}

// The TYPE_NAME of each row, in result order.
std::vector<std::string> names_of(const Stmt *stmt) {
  std::vector<std::string> names;
  for (const auto &row : rows_of(stmt)) names.push_back(row[0]);
  return names;
}

// The date and time numbers of one form.
const std::map<std::string, std::string> kOdbc3Numbers = {
    {"sql_date", "91"}, {"sql_time", "92"}, {"sql_timestamp", "93"}};
const std::map<std::string, std::string> kOdbc2Numbers = {
    {"sql_date", "9"}, {"sql_time", "10"}, {"sql_timestamp", "11"}};

// Compares all 52 rows of an ODBC 3 result with kTypeRows, in order and cell by cell.
TEST(TypeInfo, EveryRowAndCellOfTheTable) {
  DriverHandles h(SQL_OV_ODBC3);
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  const auto rows = rows_of(h.s());
  ASSERT_EQ(rows.size(), std::size(kTypeRows));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kTypeRows[i]);
    std::vector<std::string> w = split(kTypeRows[i]);
    ASSERT_EQ(w.size(), 14u);
    // A row is a date and time row when its DATA_TYPE cell holds one of the three placeholders;
    // the placeholder is then replaced by its ODBC 3 number.
    const bool datetime = kOdbc3Numbers.count(w[1]) != 0;
    if (datetime) w[1] = kOdbc3Numbers.at(w[1]);
    // Expands the 14 listed cells to the 19 result columns. CASE_SENSITIVE and FIXED_PREC_SCALE
    // are 0 in every row and INTERVAL_PRECISION is null. A date and time row has SQL_DATATYPE 9
    // and repeats its number as SQL_DATETIME_SUB, so the date row reads 91, 9, 91. Any other row
    // repeats DATA_TYPE as SQL_DATATYPE with a null sub.
    const std::vector<std::string> want = {
        w[0], w[1], w[2], w[3], w[4], w[5], w[6], "0", w[7], w[8], "0", w[9], w[10], w[11], w[12],
        datetime ? "9" : w[1], datetime ? w[1] : "-", w[13], "-"};
    EXPECT_EQ(rows[i], want);
  }
}

// Each case opens fresh handles of its ODBC version and asks for one type. Names must match in
// order and, where data_type is set, so must every row's DATA_TYPE.
TEST(TypeInfo, RowsOfOneType) {
  struct Case {
    SQLINTEGER version;
    SQLSMALLINT type;
    std::vector<std::string> names;
    const char *data_type;  // of every row, when one is expected
  } cases[] = {
      {SQL_OV_ODBC3, SQL_INTEGER,
       {"integer", "integer unsigned", "int", "int unsigned", "mediumint", "mediumint unsigned",
        "integer auto_increment", "integer unsigned auto_increment", "int auto_increment",
        "int unsigned auto_increment", "mediumint auto_increment",
        "mediumint unsigned auto_increment"},
       "4"},
      {SQL_OV_ODBC3, SQL_VARCHAR, {"varchar"}, "12"},
      {SQL_OV_ODBC3, SQL_WVARCHAR, {}, nullptr},
      {SQL_OV_ODBC3, 1234, {}, nullptr},
      {SQL_OV_ODBC3, SQL_TYPE_TIMESTAMP, {"datetime", "timestamp"}, "93"},
      {SQL_OV_ODBC3, SQL_DATETIME, {"date", "time", "datetime", "timestamp"}, nullptr},
      {SQL_OV_ODBC2, SQL_TYPE_TIMESTAMP, {"datetime", "timestamp"}, "11"},
      {SQL_OV_ODBC2, SQL_TIMESTAMP, {"datetime", "timestamp"}, "11"},
      // In ODBC 2, 9 is the date type, not every date and time type.
      {SQL_OV_ODBC2, SQL_DATE, {"date"}, "9"},
      {SQL_OV_ODBC2, SQL_TYPE_TIME, {"time"}, "10"},
  };
  // In ODBC 2, SQL_TYPE_TIMESTAMP and SQL_TIMESTAMP both give the two rows numbered 11. ODBC 3
  // SQL_DATETIME gives all four date and time rows with differing numbers, so it has no data_type.
  // SQL_WVARCHAR and the unknown 1234 succeed with no rows.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "ODBC " << c.version << ", type " << c.type);
    DriverHandles h(c.version);
    // An ASSERT in the loop returns from the whole test, so a failing call skips the later cases.
    ASSERT_EQ(SQLGetTypeInfo(h.stmt, c.type), SQL_SUCCESS);
    EXPECT_EQ(names_of(h.s()), c.names);
    if (c.data_type) {
      for (const auto &row : rows_of(h.s())) EXPECT_EQ(row[1], c.data_type) << row[0];
    }
    // An empty result still has its columns.
    EXPECT_EQ(h.s()->ird->count, 19);
  }
}

// Checks each of the 19 result fields' name, type, length, NOT NULL flag and charset number. It
// then reads the same column's name, concise type and nullability back from the IRD.
TEST(TypeInfo, ColumnDescriptionsFillTheIrd) {
  struct Column {
    const char *name;
    enum_field_types type;
    uint64_t length;
    bool not_null;
    SQLSMALLINT concise_type;
  } columns[] = {
      {"TYPE_NAME", NORVIK_TYPE_VAR_STRING, 99, true, SQL_VARCHAR},
      {"DATA_TYPE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"COLUMN_SIZE", NORVIK_TYPE_LONG, 11, false, SQL_INTEGER},
      {"LITERAL_PREFIX", NORVIK_TYPE_VAR_STRING, 6, false, SQL_VARCHAR},
      {"LITERAL_SUFFIX", NORVIK_TYPE_VAR_STRING, 3, false, SQL_VARCHAR},
      {"CREATE_PARAMS", NORVIK_TYPE_VAR_STRING, 45, false, SQL_VARCHAR},
      {"NULLABLE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"CASE_SENSITIVE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"SEARCHABLE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"UNSIGNED_ATTRIBUTE", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
      {"FIXED_PREC_SCALE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"AUTO_UNIQUE_VALUE", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
      {"LOCAL_TYPE_NAME", NORVIK_TYPE_VAR_STRING, 180, false, SQL_VARCHAR},
      {"MINIMUM_SCALE", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
      {"MAXIMUM_SCALE", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
      {"SQL_DATATYPE", NORVIK_TYPE_SHORT, 5, true, SQL_SMALLINT},
      {"SQL_DATETIME_SUB", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
      {"NUM_PREC_RADIX", NORVIK_TYPE_LONG, 11, false, SQL_INTEGER},
      {"INTERVAL_PRECISION", NORVIK_TYPE_SHORT, 5, false, SQL_SMALLINT},
  };
  DriverHandles h(SQL_OV_ODBC3);
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  const Stmt *stmt = h.s();
  ASSERT_TRUE(stmt->built.owned);
  ASSERT_EQ(stmt->result->field_count, std::size(columns));
  ASSERT_EQ(stmt->ird->count, static_cast<SQLLEN>(std::size(columns)));
  for (size_t i = 0; i < std::size(columns); ++i) {
    const Column &c = columns[i];
    SCOPED_TRACE(c.name);
    const NorvikField &f = stmt->result->fields[i];
    EXPECT_STREQ(f.name, c.name);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ((f.flags & NORVIK_FLAG_NOT_NULL) != 0, c.not_null);
    // Only the VAR_STRING columns are expected to carry charset number 33; the numeric columns
    // carry 0.
    EXPECT_EQ(f.charsetnr, c.type == NORVIK_TYPE_VAR_STRING ? 33u : 0u);

    // IRD records count from 1, so field i is record i + 1.
    const auto record = static_cast<SQLSMALLINT>(i + 1);
    SQLCHAR *name = nullptr;
    SQLSMALLINT concise = 0, nullable = 0;
    // As SQL_IS_POINTER requests, the name comes back as a pointer written into name, not as a
    // copied text.
    EXPECT_EQ(SQLGetDescField(stmt->ird, record, SQL_DESC_NAME, &name, SQL_IS_POINTER,
                              nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), c.name);
    EXPECT_EQ(SQLGetDescField(stmt->ird, record, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(concise, c.concise_type);
    EXPECT_EQ(SQLGetDescField(stmt->ird, record, SQL_DESC_NULLABLE, &nullable, 0, nullptr),
              SQL_SUCCESS);
    // A NOT NULL field must map to SQL_NO_NULLS and any other field to SQL_NULLABLE.
    EXPECT_EQ(nullable, c.not_null ? SQL_NO_NULLS : SQL_NULLABLE);
  }
}

// A new request resets the statement: its prepared text and the previous
// result go.
TEST(TypeInfo, ReplacesWhatTheStatementHeld) {
  DriverHandles h(SQL_OV_ODBC3);
  Stmt *stmt = h.s();
  // A prepared text is set by hand so the type request can be seen clearing it.
  stmt->stmt_text = nv_strdup("SELECT 1", 0);
  ASSERT_EQ(SQLGetTypeInfoW(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(stmt->stmt_text, nullptr);
  // A second request on the same statement replaces the 52-row result with the single char row.
  ASSERT_EQ(SQLGetTypeInfo(h.stmt, SQL_CHAR), SQL_SUCCESS);
  EXPECT_EQ(names_of(stmt), std::vector<std::string>{"char"});
  // Passing the connection handle where a statement is expected gives SQL_INVALID_HANDLE.
  EXPECT_EQ(SQLGetTypeInfo(h.dbc, SQL_CHAR), SQL_INVALID_HANDLE);
}

TEST(TypeInfo, OutOfMemoryIsReportedAndLeavesNoResult) {
  DriverHandles h(SQL_OV_ODBC3);
  // The body runs under nvtest::allocation_countdown, and each run is judged by whether
  // allocation_failed reports a failure.
  nvtest::allocation_countdown([&] {
    SQLRETURN rc = SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES);
    // An allocation failure must give SQL_ERROR with state HY001. Otherwise the full 52-row result
    // must be there.
    if (nvtest::allocation_failed()) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, "HY001");
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(h.s()->result->row_count, 52u);
    }
  });
}

// The date and time cells point at the process's texts of the form in
// force, which another thread may switch by allocating a connection of the
// other version: every result still shows one form in all its cells.
TEST(TypeInfo, NoResultShowsAHalfSwitchedForm) {
  // reader asks repeatedly while the switcher thread allocates and frees connections on env2 and
  // env3, whose environment handles are its only use here.
  DriverHandles reader(SQL_OV_ODBC3);
  DriverHandles env2(SQL_OV_ODBC2, false);
  DriverHandles env3(SQL_OV_ODBC3, false);
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int n = 0; !stop.load(); ++n) {
      SQLHDBC dbc;
      // n % 2 alternates the two environments: odd n uses the ODBC 2 one and even n the ODBC 3
      // one. Only a connection that was allocated is freed.
      if (SQLAllocHandle(SQL_HANDLE_DBC, n % 2 ? env2.env : env3.env, &dbc) == SQL_SUCCESS)
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
  });
  int mixed = 0, seen[2] = {0, 0};
  for (int n = 0; n < 400; ++n) {
    ASSERT_EQ(SQLGetTypeInfo(reader.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    std::set<std::string> forms;
    for (const auto &row : rows_of(reader.s())) {
      // A row counts as a date and time row when its SQL_DATATYPE or DATA_TYPE cell is 9; all
      // other rows are skipped.
      if (row[15] != "9" && row[1] != "9") continue;  // date and time rows
      const std::string &cell = row[16];
      // A sub-code of 91, 92 or 93 votes for the ODBC 3 form and anything else for 2. A sub-code
      // that differs from the row's DATA_TYPE also counts as mixed.
      forms.insert(cell == "91" || cell == "92" || cell == "93" ? "3" : "2");
      if (cell != row[1]) ++mixed;
    }
    // Two forms in one result count as mixed, and so does an empty set with no date and time rows
    // found. Otherwise seen[1] counts ODBC 2 results and seen[0] ODBC 3 ones.
    if (forms.size() != 1) ++mixed;
    else ++seen[*forms.begin() == "2"];
  }
  // stop is set only after all 400 reads, so the switcher keeps switching the whole time the reads
  // run.
  stop = true;
  switcher.join();
  EXPECT_EQ(mixed, 0);
  // Each of the 400 results must have shown exactly one form.
  EXPECT_EQ(seen[0] + seen[1], 400);
}

}  // namespace
