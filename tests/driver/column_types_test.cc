// Server column types and the IRD: every server type under the settings
// that change its answers, the IRD fields that come from a column's names
// and flags, results built in memory, and the maps between type codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

// Character set numbers as they appear in a field's charsetnr. kUnknownSet is a number get_charset
// has no entry for; the first test asserts this before any case relies on it.
constexpr unsigned kUtf8 = 33, kLatin1 = 8, kBinary = 63, kUnknownSet = 1999;

// The settings a case runs under.
enum Setting : unsigned {
  // Each setting is its own bit, so a case can combine several, as kWide | kSizeS32 does.
  // Statement turns each bit into one field of the data source or connection.
  kNoBigint = 1,
  kSizeS32 = 2,
  kPadSpace = 4,
  kNoBinaryResult = 8,
  kOdbc2 = 16,
  kWide = 32,       // opened through a wide connect, latin1 application set
  kLatin1App = 64,  // an 8-bit connection whose application set is latin1
};

// A statement on a connection with the given settings; the application
// character set is utf8 unless a setting names latin1.
struct Statement {
  // The handles the statement and its connection live in. Statement only adjusts fields of the
  // connection record they already hold.
  DriverHandles h;
  explicit Statement(unsigned settings = 0) {
    Dbc *dbc = h.d();
    // A fresh data source, so every option no setting names keeps the value ds_new gives it.
    dbc->ds = ds_new();
    // The masked bit is stored as 0 or 1, not as its raw value: settings & kPadSpace gives 4, but
    // pad_space receives 1.
    dbc->ds->no_bigint = settings & kNoBigint ? 1 : 0;
    dbc->ds->column_size_s32 = settings & kSizeS32 ? 1 : 0;
    dbc->ds->pad_space = settings & kPadSpace ? 1 : 0;
    dbc->ds->no_binary_result = settings & kNoBinaryResult ? 1 : 0;
    // Set on the record alone: allocating an ODBC 2 connection would turn
    // the process's tables to their ODBC 2 form under the other tests.
    if (settings & kOdbc2) h.e()->odbc_version = SQL_OV_ODBC2;
    // Only kWide marks the connection as opened through a wide connect. kLatin1App leaves it
    // 8-bit.
    dbc->unicode = settings & kWide ? 1 : 0;
    // Both kWide and kLatin1App choose latin1 for the application side. The connection set stays
    // utf8 in every case, so cases differ only on the application side: the utf8 VARCHAR(10) case
    // under kLatin1App answers exactly as it does without it.
    dbc->ansi_charset = get_charset(settings & (kWide | kLatin1App) ? kLatin1 : kUtf8, 0);
    dbc->cxn_charset = get_charset(kUtf8, 0);
  }
  Stmt *s() const { return h.s(); }
  // A result built in memory with these columns, freed with the
  // statement.
  void set_result(NorvikField *fields, unsigned count) {
    // Zero-filled, so every counter and pointer of the result starts at zero before
    // norvik_link_fields fills in the fields.
    auto *result = static_cast<NorvikResult *>(nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL));
    ASSERT_NE(result, nullptr);
    s()->result = result;
    // Marking the result as built makes the statement free it with itself. The field array stays
    // the caller's: the tests check that the result and the IRD point at the caller's fields.
    s()->built.owned = 1;
    // Linking returns how many fields it took, and this must equal count. Because this is a void
    // function, a failing ASSERT returns from set_result and leaves the statement half filled.
    ASSERT_EQ(norvik_link_fields(s(), fields, count), static_cast<int>(count));
  }
};

// The server's description of one column, turned into a field by make_field. from_table decides
// whether the field carries the table name "t" or an empty table name, as an expression's field
// does.
struct Column {
  enum_field_types type;
  uint32_t flags;
  // length is in bytes, not characters. A utf8 VARCHAR(10) arrives with length 30 and answers
  // column size 10, while a latin1 VARCHAR(10) arrives with 10 and also answers 10.
  uint64_t length, max_length;
  uint32_t decimals, charsetnr;
  bool from_table;
};

// Every field is named "c" and has an empty db. The literals are cast to char * only because the
// field's members are not const.
NorvikField make_field(const Column &c) {
  NorvikField f{};
  f.name = const_cast<char *>("c");
  f.org_name = const_cast<char *>("c");
  f.table = const_cast<char *>(c.from_table ? "t" : "");
  // org_table mirrors table, so the base table name and the table name always agree for these
  // fields.
  f.org_table = f.table;
  f.db = const_cast<char *>("");
  f.type = c.type;
  f.flags = c.flags;
  f.length = c.length;
  f.max_length = c.max_length;
  f.decimals = c.decimals;
  f.charsetnr = c.charsetnr;
  return f;
}

// Short aliases keep each row of the table on two lines.
constexpr uint32_t N = NORVIK_FLAG_NUMERIC, U = NORVIK_FLAG_UNSIGNED, B = NORVIK_FLAG_BLOB;
// Stands for answers that have no value: the decimal digits of strings, floats and dates, and
// every answer for a type the table lacks.
constexpr SQLLEN NT = SQL_NO_TOTAL;

// One row of the table: a column, the settings it runs under, the answers the get_* functions must
// return, and the IRD fields that only the linked result shows.
struct Case {
  const char *what;
  Column column;
  unsigned settings;
  // The answers.
  const char *name;
  SQLSMALLINT sql_type;
  // These follow get_column_size, get_decimal_digits, get_transfer_octet_length and
  // get_display_size, in that order. For example, unsigned TINYINT gives 3, 0, 1, 3: three digits,
  // no scale, one byte, three characters shown.
  SQLLEN size, digits, octets, display;
  // The IRD fields they do not give away.
  SQLSMALLINT type, code;
  // Equal to size in most rows. The wide LONGTEXT under COLUMN_SIZE_S32 is where they part: size
  // is capped at 2147483647 while length is 536870911.
  SQLULEN length;
  // For FLOAT and DOUBLE the precision is counted in bits (23 and 53) while size is counted in
  // decimal digits (7 and 15). Character types give 0.
  SQLSMALLINT precision;
  // 10 for exact numbers, 2 for FLOAT and DOUBLE, and 0 for strings, dates, YEAR and NULL.
  SQLINTEGER radix;
  // SQL_PRED_CHAR for the blob-flagged rows and SQL_SEARCHABLE for all the others, including the
  // unknown type.
  SQLSMALLINT searchable;
  // The test derives the expected suffix from this field: "'" when the prefix is "'", otherwise
  // empty, so a "0x" prefix has no suffix.
  const char *prefix;
};

// clang-format off
const Case kCases[] = {
    {"DECIMAL(10,2)", {NORVIK_TYPE_NEWDECIMAL, N, 12, 0, 2, kBinary, true}, 0,
     "decimal", SQL_DECIMAL, 10, 2, 12, 12, SQL_DECIMAL, 0, 10, 10, 10, SQL_SEARCHABLE, ""},
    {"unsigned DECIMAL(10,0)", {NORVIK_TYPE_DECIMAL, N | U, 10, 0, 0, kBinary, true}, 0,
     "decimal", SQL_DECIMAL, 10, 0, 10, 10, SQL_DECIMAL, 0, 10, 10, 10, SQL_SEARCHABLE, ""},
    {"TINYINT", {NORVIK_TYPE_TINY, N, 4, 0, 0, kBinary, true}, 0,
     "tinyint", SQL_TINYINT, 3, 0, 1, 4, SQL_TINYINT, 0, 3, 3, 10, SQL_SEARCHABLE, ""},
    {"unsigned TINYINT", {NORVIK_TYPE_TINY, N | U, 3, 0, 0, kBinary, true}, 0,
     "tinyint unsigned", SQL_TINYINT, 3, 0, 1, 3, SQL_TINYINT, 0, 3, 3, 10, SQL_SEARCHABLE, ""},
    {"TINY without the numeric flag", {NORVIK_TYPE_TINY, U, 1, 0, 0, kBinary, true}, 0,
     "char", SQL_CHAR, 1, 0, 1, 3, SQL_CHAR, 0, 1, 0, 10, SQL_SEARCHABLE, ""},
    {"unsigned SMALLINT", {NORVIK_TYPE_SHORT, N | U, 5, 0, 0, kBinary, true}, 0,
     "smallint unsigned", SQL_SMALLINT, 5, 0, 2, 5, SQL_SMALLINT, 0, 5, 5, 10, SQL_SEARCHABLE, ""},
    {"INTEGER", {NORVIK_TYPE_LONG, N, 11, 0, 0, kBinary, true}, 0,
     "integer", SQL_INTEGER, 10, 0, 4, 11, SQL_INTEGER, 0, 10, 10, 10, SQL_SEARCHABLE, ""},
    {"FLOAT", {NORVIK_TYPE_FLOAT, N, 12, 0, 31, kBinary, true}, 0,
     "float", SQL_REAL, 7, NT, 4, 14, SQL_REAL, 0, 7, 23, 2, SQL_SEARCHABLE, ""},
    {"unsigned DOUBLE", {NORVIK_TYPE_DOUBLE, N | U, 22, 0, 31, kBinary, true}, 0,
     "double unsigned", SQL_DOUBLE, 15, NT, 8, 24, SQL_DOUBLE, 0, 15, 53, 2, SQL_SEARCHABLE, ""},
    {"NULL", {NORVIK_TYPE_NULL, 0, 0, 0, 0, kBinary, false}, 0,
     "null", SQL_VARCHAR, 0, NT, 1, 1, SQL_VARCHAR, 0, 0, 0, 0, SQL_SEARCHABLE, ""},
    {"TIMESTAMP", {NORVIK_TYPE_TIMESTAMP, 0, 19, 0, 0, kBinary, true}, 0,
     "timestamp", SQL_TYPE_TIMESTAMP, 19, 0, 16, 19, SQL_DATETIME, SQL_CODE_TIMESTAMP, 19, 19, 0, SQL_SEARCHABLE, "'"},
    {"TIMESTAMP in ODBC 2", {NORVIK_TYPE_TIMESTAMP, 0, 19, 0, 0, kBinary, true}, kOdbc2,
     "timestamp", SQL_TIMESTAMP, 19, 0, 16, 19, SQL_DATETIME, SQL_CODE_TIMESTAMP, 19, 19, 0, SQL_SEARCHABLE, "'"},
    {"unsigned BIGINT", {NORVIK_TYPE_LONGLONG, N | U, 20, 0, 0, kBinary, true}, 0,
     "bigint unsigned", SQL_BIGINT, 20, 0, 20, 20, SQL_BIGINT, 0, 20, 20, 10, SQL_SEARCHABLE, ""},
    {"unsigned BIGINT with NO_BIGINT", {NORVIK_TYPE_LONGLONG, N | U, 20, 0, 0, kBinary, true}, kNoBigint,
     "int unsigned", SQL_INTEGER, 10, 0, 20, 20, SQL_INTEGER, 0, 10, 10, 10, SQL_SEARCHABLE, ""},
    {"BIGINT", {NORVIK_TYPE_LONGLONG, N, 20, 0, 0, kBinary, true}, 0,
     "bigint", SQL_BIGINT, 19, 0, 20, 20, SQL_BIGINT, 0, 19, 19, 10, SQL_SEARCHABLE, ""},
    {"MEDIUMINT", {NORVIK_TYPE_INT24, N, 9, 0, 0, kBinary, true}, 0,
     "mediumint", SQL_INTEGER, 8, 0, 3, 9, SQL_INTEGER, 0, 8, 8, 10, SQL_SEARCHABLE, ""},
    {"DATE", {NORVIK_TYPE_DATE, 0, 10, 0, 0, kBinary, true}, 0,
     "date", SQL_TYPE_DATE, 10, NT, 6, 10, SQL_DATETIME, SQL_CODE_DATE, 10, 10, 0, SQL_SEARCHABLE, "'"},
    {"DATE in ODBC 2", {NORVIK_TYPE_DATE, 0, 10, 0, 0, kBinary, true}, kOdbc2,
     "date", SQL_DATE, 10, NT, 6, 10, SQL_DATETIME, 0, 10, 10, 0, SQL_SEARCHABLE, "'"},
    {"TIME", {NORVIK_TYPE_TIME, 0, 10, 0, 0, kBinary, true}, 0,
     "time", SQL_TYPE_TIME, 8, 0, 6, 8, SQL_DATETIME, SQL_CODE_TIME, 8, 8, 0, SQL_SEARCHABLE, "'"},
    {"DATETIME", {NORVIK_TYPE_DATETIME, 0, 19, 0, 0, kBinary, true}, 0,
     "datetime", SQL_TYPE_TIMESTAMP, 19, 0, 16, 19, SQL_DATETIME, SQL_CODE_TIMESTAMP, 19, 19, 0, SQL_SEARCHABLE, "'"},
    // With digits of a second: the point and the digits count.
    {"DATETIME(6)", {NORVIK_TYPE_DATETIME, 0, 26, 0, 6, kBinary, true}, 0,
     "datetime", SQL_TYPE_TIMESTAMP, 26, 6, 16, 26, SQL_DATETIME, SQL_CODE_TIMESTAMP, 26, 26, 0, SQL_SEARCHABLE, "'"},
    {"TIMESTAMP(3)", {NORVIK_TYPE_TIMESTAMP, 0, 23, 0, 3, kBinary, true}, 0,
     "timestamp", SQL_TYPE_TIMESTAMP, 23, 3, 16, 23, SQL_DATETIME, SQL_CODE_TIMESTAMP, 23, 23, 0, SQL_SEARCHABLE, "'"},
    {"TIME(3)", {NORVIK_TYPE_TIME, 0, 14, 0, 3, kBinary, true}, 0,
     "time", SQL_TYPE_TIME, 12, 3, 6, 12, SQL_DATETIME, SQL_CODE_TIME, 12, 12, 0, SQL_SEARCHABLE, "'"},
    {"DATETIME of an expression with decimals 31", {NORVIK_TYPE_DATETIME, 0, 19, 0, 31, kBinary, false}, 0,
     "datetime", SQL_TYPE_TIMESTAMP, 19, 0, 16, 19, SQL_DATETIME, SQL_CODE_TIMESTAMP, 19, 19, 0, SQL_SEARCHABLE, "'"},
    {"YEAR", {NORVIK_TYPE_YEAR, N, 4, 0, 0, kBinary, true}, 0,
     "year", SQL_SMALLINT, 4, 0, 1, 4, SQL_SMALLINT, 0, 4, 4, 0, SQL_SEARCHABLE, "'"},
    {"NEWDATE", {NORVIK_TYPE_NEWDATE, 0, 10, 0, 0, kBinary, true}, 0,
     "date", SQL_TYPE_DATE, 19, NT, 16, 19, SQL_DATETIME, SQL_CODE_DATE, 19, 19, 0, SQL_SEARCHABLE, "'"},
    {"utf8 VARCHAR(10)", {NORVIK_TYPE_VAR_STRING, 0, 30, 0, 0, kUtf8, true}, 0,
     "varchar", SQL_VARCHAR, 10, NT, 30, 10, SQL_VARCHAR, 0, 10, 0, 0, SQL_SEARCHABLE, "'"},
    {"utf8 VARCHAR(10), wide", {NORVIK_TYPE_VAR_STRING, 0, 30, 0, 0, kUtf8, true}, kWide,
     "varchar", SQL_WVARCHAR, 20, NT, 30, 10, SQL_WVARCHAR, 0, 20, 0, 0, SQL_SEARCHABLE, "'"},
    {"utf8 VARCHAR(10), latin1 application", {NORVIK_TYPE_VAR_STRING, 0, 30, 0, 0, kUtf8, true}, kLatin1App,
     "varchar", SQL_VARCHAR, 10, NT, 30, 10, SQL_VARCHAR, 0, 10, 0, 0, SQL_SEARCHABLE, "'"},
    {"latin1 VARCHAR(10), utf8 application", {NORVIK_TYPE_VAR_STRING, 0, 10, 0, 0, kLatin1, true}, 0,
     "varchar", SQL_VARCHAR, 10, NT, 30, 10, SQL_VARCHAR, 0, 10, 0, 0, SQL_SEARCHABLE, "'"},
    {"VARCHAR of a set the client lacks", {NORVIK_TYPE_VARCHAR, 0, 20, 0, 0, kUnknownSet, true}, 0,
     "varchar", SQL_VARCHAR, 20, NT, 60, 20, SQL_VARCHAR, 0, 20, 0, 0, SQL_SEARCHABLE, ""},
    {"VARBINARY(10) of a table", {NORVIK_TYPE_VAR_STRING, NORVIK_FLAG_BINARY, 10, 0, 0, kBinary, true}, kNoBinaryResult,
     "varbinary", SQL_VARBINARY, 10, NT, 10, 20, SQL_VARBINARY, 0, 10, 0, 0, SQL_SEARCHABLE, "0x"},
    {"derived binary, NO_BINARY_RESULT", {NORVIK_TYPE_VAR_STRING, NORVIK_FLAG_BINARY, 10, 0, 0, kBinary, false}, kNoBinaryResult,
     "varchar", SQL_VARCHAR, 10, NT, 10, 20, SQL_VARCHAR, 0, 10, 0, 0, SQL_SEARCHABLE, "0x"},
    {"derived binary", {NORVIK_TYPE_VAR_STRING, NORVIK_FLAG_BINARY, 10, 0, 0, kBinary, false}, 0,
     "varbinary", SQL_VARBINARY, 10, NT, 10, 20, SQL_VARBINARY, 0, 10, 0, 0, SQL_SEARCHABLE, "0x"},
    {"BIT(1)", {NORVIK_TYPE_BIT, U, 1, 0, 0, kBinary, true}, 0,
     "bit", SQL_BIT, 1, 0, 1, 1, SQL_BIT, 0, 1, 0, 0, SQL_SEARCHABLE, ""},
    {"BIT(16)", {NORVIK_TYPE_BIT, U, 16, 0, 0, kBinary, true}, 0,
     "bit", SQL_BINARY, 2, NT, 2, 4, SQL_BINARY, 0, 2, 0, 0, SQL_SEARCHABLE, ""},
    {"ENUM", {NORVIK_TYPE_ENUM, 0, 15, 0, 0, kUtf8, true}, 0,
     "enum", SQL_CHAR, 5, NT, 15, 5, SQL_CHAR, 0, 5, 0, 0, SQL_SEARCHABLE, ""},
    {"SET", {NORVIK_TYPE_SET, 0, 9, 0, 0, kUtf8, true}, 0,
     "set", SQL_CHAR, 3, NT, 9, 3, SQL_CHAR, 0, 3, 0, 0, SQL_SEARCHABLE, ""},
    {"TEXT", {NORVIK_TYPE_BLOB, B, 65535, 0, 0, kUtf8, true}, 0,
     "text", SQL_LONGVARCHAR, 65535, NT, 65535, 21845, SQL_LONGVARCHAR, 0, 65535, 0, 0, SQL_PRED_CHAR, "'"},
    {"BLOB", {NORVIK_TYPE_BLOB, B | NORVIK_FLAG_BINARY, 65535, 0, 0, kBinary, true}, 0,
     "blob", SQL_LONGVARBINARY, 65535, NT, 65535, 131070, SQL_LONGVARBINARY, 0, 65535, 0, 0, SQL_PRED_CHAR, "0x"},
    {"TINYBLOB", {NORVIK_TYPE_TINY_BLOB, B | NORVIK_FLAG_BINARY, 255, 0, 0, kBinary, true}, 0,
     "tinyblob", SQL_LONGVARBINARY, 255, NT, 255, 510, SQL_LONGVARBINARY, 0, 255, 0, 0, SQL_PRED_CHAR, "0x"},
    {"MEDIUMTEXT, latin1 application", {NORVIK_TYPE_MEDIUM_BLOB, B, 16777215, 0, 0, kUtf8, true}, kLatin1App,
     "mediumtext", SQL_LONGVARCHAR, 16777215, NT, 16777215, 5592405, SQL_LONGVARCHAR, 0, 16777215, 0, 0, SQL_PRED_CHAR, "'"},
    {"LONGTEXT", {NORVIK_TYPE_LONG_BLOB, B, 4294967295, 0, 0, kUtf8, true}, 0,
     "longtext", SQL_LONGVARCHAR, 4294967295, NT, 2147483647, 1431655765, SQL_LONGVARCHAR, 0, 4294967295, 0, 0, SQL_PRED_CHAR, "'"},
    {"LONGTEXT, wide, COLUMN_SIZE_S32", {NORVIK_TYPE_LONG_BLOB, B, 4294967295, 0, 0, kUtf8, true}, kWide | kSizeS32,
     "longtext", SQL_WLONGVARCHAR, 2147483647, NT, 2147483647, 1431655765, SQL_WLONGVARCHAR, 0, 536870911, 0, 0, SQL_PRED_CHAR, "'"},
    {"LONGBLOB, COLUMN_SIZE_S32", {NORVIK_TYPE_LONG_BLOB, B | NORVIK_FLAG_BINARY, 4294967295, 0, 0, kBinary, true}, kSizeS32,
     "longblob", SQL_LONGVARBINARY, 2147483647, NT, 2147483647, 2147483647, SQL_LONGVARBINARY, 0, 2147483647, 0, 0, SQL_PRED_CHAR, "0x"},
    {"CHAR(5) with PAD_SPACE", {NORVIK_TYPE_STRING, 0, 15, 6, 0, kLatin1, true}, kPadSpace,
     "char", SQL_CHAR, 15, NT, 18, 15, SQL_CHAR, 0, 15, 0, 0, SQL_SEARCHABLE, "'"},
    {"CHAR(5)", {NORVIK_TYPE_STRING, 0, 15, 6, 0, kUtf8, true}, 0,
     "char", SQL_CHAR, 5, NT, 15, 5, SQL_CHAR, 0, 5, 0, 0, SQL_SEARCHABLE, "'"},
    {"CHAR(5), wide", {NORVIK_TYPE_STRING, 0, 15, 0, 0, kUtf8, true}, kWide,
     "char", SQL_WCHAR, 10, NT, 15, 5, SQL_WCHAR, 0, 10, 0, 0, SQL_SEARCHABLE, "'"},
    {"BINARY(4)", {NORVIK_TYPE_STRING, NORVIK_FLAG_BINARY, 4, 0, 0, kBinary, true}, 0,
     "binary", SQL_BINARY, 4, NT, 4, 8, SQL_BINARY, 0, 4, 0, 0, SQL_SEARCHABLE, "0x"},
    {"GEOMETRY", {NORVIK_TYPE_GEOMETRY, B | NORVIK_FLAG_BINARY, 4294967295, 0, 0, kBinary, true}, 0,
     "geometry", SQL_LONGVARBINARY, 4294967295, NT, 2147483647, 8589934590, SQL_LONGVARBINARY, 0, 4294967295, 0, 0, SQL_PRED_CHAR, ""},
    {"a type the table lacks", {static_cast<enum_field_types>(200), 0, 8, 0, 0, kBinary, true}, 0,
     "", 0, NT, NT, NT, NT, 0, 0, static_cast<SQLULEN>(NT), NT, 0, SQL_SEARCHABLE, ""},
};
// clang-format on

TEST(ColumnTypes, EveryTypeAndSetting) {
  // Without this check, the case of a set the client lacks could silently take the utf8 path. On
  // the lacking path, length 20 gives size 20 and octets 60, three bytes for each counted
  // character.
  ASSERT_EQ(get_charset(kUnknownSet, 0), nullptr);
  // Each case gets fresh handles, so kOdbc2, which is written on the environment record, does not
  // carry into the next case.
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Statement st(c.settings);
    NorvikField field = make_field(c.column);
    // get_sql_data_type writes the type name here; the next call checks that a null buffer still
    // yields the same type.
    char name[NVODBC_TYPE_NAME_SIZE];
    EXPECT_EQ(get_sql_data_type(st.s(), &field, name), c.sql_type);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(get_sql_data_type(st.s(), &field, nullptr), c.sql_type);
    EXPECT_EQ(get_column_size(st.s(), &field), c.size);
    // Digits follow the fraction for dates and times: DATETIME(6) gives 6 and TIME(3) gives 3. An
    // expression's DATETIME with decimals 31 gives 0, and FLOAT with decimals 31 gives
    // SQL_NO_TOTAL.
    EXPECT_EQ(get_decimal_digits(st.s(), &field), c.digits);
    EXPECT_EQ(get_transfer_octet_length(st.s(), &field), c.octets);
    // Display size is character-based for text and two characters per byte for binary. TEXT: 65535
    // / 3 = 21845. BLOB: 2 × 65535 = 131070. GEOMETRY: 2 × 4294967295 = 8589934590, while its
    // octets stop at 2147483647.
    EXPECT_EQ(get_display_size(st.s(), &field), c.display);

    // The field is a local that outlives this call. The result built here is freed with st at the
    // end of the iteration.
    st.set_result(&field, 1);
    // Zero-based and without create, so a null return means linking made no record for the first
    // column.
    const DescRec *rec = desc_get_rec(st.s()->ird, 0, false);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->row.field, &field);
    EXPECT_EQ(rec->concise_type, c.sql_type);
    EXPECT_STREQ(rec->type_name, c.name);
    // The type name lives in the record's own buffer, not in the local name array above.
    EXPECT_EQ(rec->type_name, rec->row.type_name_buffer);
    EXPECT_EQ(rec->type, c.type);
    EXPECT_EQ(rec->datetime_interval_code, c.code);
    EXPECT_EQ(rec->length, c.length);
    EXPECT_EQ(rec->octet_length, c.octets);
    EXPECT_EQ(rec->display_size, c.display);
    EXPECT_EQ(rec->precision, c.precision);
    // Where a digits answer is SQL_NO_TOTAL, the IRD keeps a scale of 0 rather than the negative
    // value.
    EXPECT_EQ(rec->scale, c.digits == NT ? 0 : c.digits);
    EXPECT_EQ(rec->num_prec_radix, c.radix);
    EXPECT_EQ(rec->searchable, c.searchable);
    EXPECT_STREQ(rec->literal_prefix, c.prefix);
    EXPECT_STREQ(rec->literal_suffix, std::string(c.prefix) == "'" ? "'" : "");
    // Taken from the UNSIGNED flag alone. The TINY without the numeric flag answers as char yet is
    // still unsigned, and so is BIT with U.
    EXPECT_EQ(rec->is_unsigned, (c.column.flags & U) ? 1 : 0);
  }
}

// The fields of the IRD that come from a column's names and flags, read
// through the descriptor getter as an application reads them.
TEST(ColumnTypes, IrdFromNamesAndFlags) {
  Statement st;
  // The expression column has an empty db, so its catalog is taken from this connection name.
  st.s()->dbc->database = nv_strdup("current", 0);
  struct Field {
    const char *name, *org_name, *table, *org_table, *db;
    uint32_t flags;
    // Expected per row: NOT_NULL alone gives SQL_NO_NULLS, but the auto-increment and
    // TIMESTAMP-flagged columns still report SQL_NULLABLE despite NOT_NULL.
    SQLSMALLINT nullable;
    // auto_unique follows AUTO_INCREMENT and case_sensitive follows the BINARY flag, each 1 or 0.
    SQLINTEGER auto_unique, case_sensitive;
    // Table columns report SQL_ATTR_READWRITE_UNKNOWN; the expression with an empty table reports
    // SQL_ATTR_READONLY.
    SQLSMALLINT updatable;
    const char *catalog;
  } fields[] = {
      {"id", "id", "t", "t", "db1", NORVIK_FLAG_NOT_NULL | NORVIK_FLAG_PRIMARY_KEY | NORVIK_FLAG_AUTO_INCREMENT,
       SQL_NULLABLE, 1, 0, SQL_ATTR_READWRITE_UNKNOWN, "db1"},
      {"alias", "name", "t", "t", "db1", NORVIK_FLAG_NOT_NULL | NORVIK_FLAG_BINARY, SQL_NO_NULLS, 0, 1,
       SQL_ATTR_READWRITE_UNKNOWN, "db1"},
      {"ts", "ts", "t", "t", "db1", NORVIK_FLAG_NOT_NULL | NORVIK_FLAG_TIMESTAMP, SQL_NULLABLE, 0, 0,
       SQL_ATTR_READWRITE_UNKNOWN, "db1"},
      {"1+1", "", "", "", "", 0, SQL_NULLABLE, 0, 0, SQL_ATTR_READONLY, "current"},
  };
  NorvikField columns[4];
  for (int i = 0; i < 4; ++i) {
    // All four columns are LONG, so every record's type name reads "integer". Only the names and
    // flags differ between rows.
    columns[i] = make_field({NORVIK_TYPE_LONG, 0, 11, 0, 0, kBinary, true});
    columns[i].name = const_cast<char *>(fields[i].name);
    columns[i].org_name = const_cast<char *>(fields[i].org_name);
    columns[i].table = const_cast<char *>(fields[i].table);
    columns[i].org_table = const_cast<char *>(fields[i].org_table);
    columns[i].db = const_cast<char *>(fields[i].db);
    columns[i].flags = fields[i].flags;
  }
  // A leftover record past the new count must not show.
  ASSERT_NE(desc_get_rec(st.s()->ird, 5, true), nullptr);
  st.set_result(columns, 4);
  Desc *ird = st.s()->ird;
  EXPECT_EQ(ird->count, 4);
  // Linking a built result moves the statement to ST_EXECUTED, as an executed query would.
  EXPECT_EQ(st.s()->state, ST_EXECUTED);

  // The connection's name may change; the IRD keeps the one it was
  // filled with.
  nv_no_flags_free(st.s()->dbc->database);
  // The old name is freed before being replaced; the rows still expect "current" as the
  // expression's catalog.
  st.s()->dbc->database = nv_strdup("changed", 0);

  // SQL_IS_POINTER returns a pointer into the descriptor. A null pointer becomes "(null)", so a
  // missing value fails the comparison readably instead of crashing.
  auto text = [&](SQLSMALLINT record, SQLSMALLINT field) {
    char *value = nullptr;
    EXPECT_EQ(SQLGetDescField(ird, record, field, &value, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    return std::string(value ? value : "(null)");
  };
  auto number = [&](SQLSMALLINT record, SQLSMALLINT field) {
    // Starts at -99, so a getter that writes nothing shows up in the failure message.
    SQLLEN value = -99;
    EXPECT_EQ(SQLGetDescField(ird, record, field, &value, NVODBC_IS_LEN, nullptr), SQL_SUCCESS);
    return value;
  };
  for (SQLSMALLINT i = 0; i < 4; ++i) {
    SCOPED_TRACE(fields[i].name);
    // The application's getter counts records from 1, while desc_get_rec counts from 0.
    const SQLSMALLINT r = i + 1;
    EXPECT_EQ(text(r, SQL_DESC_NAME), fields[i].name);
    EXPECT_EQ(text(r, SQL_DESC_LABEL), fields[i].name);
    EXPECT_EQ(text(r, SQL_DESC_BASE_COLUMN_NAME), fields[i].org_name);
    EXPECT_EQ(text(r, SQL_DESC_TABLE_NAME), fields[i].table);
    EXPECT_EQ(text(r, SQL_DESC_BASE_TABLE_NAME), fields[i].org_table);
    EXPECT_EQ(text(r, SQL_DESC_CATALOG_NAME), fields[i].catalog);
    EXPECT_EQ(text(r, SQL_DESC_SCHEMA_NAME), "");
    EXPECT_EQ(text(r, SQL_DESC_TYPE_NAME), "integer");
    EXPECT_EQ(number(r, SQL_DESC_NULLABLE), fields[i].nullable);
    EXPECT_EQ(number(r, SQL_DESC_AUTO_UNIQUE_VALUE), fields[i].auto_unique);
    EXPECT_EQ(number(r, SQL_DESC_CASE_SENSITIVE), fields[i].case_sensitive);
    EXPECT_EQ(number(r, SQL_DESC_UPDATABLE), fields[i].updatable);
    // Every column here has a non-empty name, so each is SQL_NAMED.
    EXPECT_EQ(number(r, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(number(r, SQL_DESC_FIXED_PREC_SCALE), 0);
  }
  SQLLEN out;
  // Past the count of 4 the getter refuses, whatever records were allocated before the result.
  EXPECT_EQ(SQLGetDescField(ird, 5, SQL_DESC_NAME, &out, SQL_IS_POINTER, nullptr), SQL_ERROR);

  // Closing the result leaves the IRD nothing to describe; a statement
  // that keeps its state (re-execution) reads no stale column.
  ASSERT_EQ(nv_SQLFreeStmtExtended(st.s(), FREE_STMT_CLOSE_RESULT, 0), SQL_SUCCESS);
  // Closing empties the IRD: asking for record 1 now fails with 07009, the state for an invalid
  // descriptor index.
  EXPECT_EQ(ird->count, 0);
  EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_NAME, &out, SQL_IS_POINTER, nullptr), SQL_ERROR);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_DESC, ird).state, "07009");
}

TEST(BuiltResults, FieldsLengthsAndRowCount) {
  Statement st;
  // None of the three fields comes from a table.
  NorvikField fields[3] = {make_field({NORVIK_TYPE_VAR_STRING, 0, 64, 0, 0, kUtf8, false}),
                           make_field({NORVIK_TYPE_LONG, N, 11, 0, 0, kBinary, false}),
                           make_field({NORVIK_TYPE_STRING, 0, 7, 0, 0, kUtf8, false})};
  Stmt *stmt = st.s();
  {
    // The caller may hold the connection's lock already.
    std::lock_guard<DbcMutex> held(stmt->dbc->lock);
    // Linking completes while this thread holds the connection's lock.
    st.set_result(fields, 3);
  }
  EXPECT_FALSE(stmt->dbc->lock.held_by_caller());
  // try_lock succeeds only if nothing still holds the lock, so linking left no extra hold behind.
  // The lock is released again at once.
  ASSERT_TRUE(stmt->dbc->lock.try_lock());  // released
  stmt->dbc->lock.unlock();
  // The result points at the caller's array rather than a copy, and reading starts at field 0.
  EXPECT_EQ(stmt->result->fields, fields);
  EXPECT_EQ(stmt->result->field_count, 3u);
  EXPECT_EQ(stmt->result->current_field, 0u);
  EXPECT_EQ(stmt->ird->count, 3);

  // One call sets both counts: the result's row count and the connection's affected rows.
  set_row_count(stmt, 42);
  EXPECT_EQ(stmt->result->row_count, 42u);
  EXPECT_EQ(stmt->dbc->handle.affected_rows, 42u);

  const uint64_t current[3] = {5, 2, 7};
  // Each record's current_length takes the matching entry, so record 1 gets 2.
  fill_ird_data_lengths(stmt->ird, current, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(desc_get_rec(stmt->ird, i, false)->row.current_length, current[i]);
  // A null array changes nothing: record 0 keeps the 5 from the call before.
  fill_ird_data_lengths(stmt->ird, nullptr, 3);
  EXPECT_EQ(desc_get_rec(stmt->ird, 0, false)->row.current_length, 5u);

  // Row 1 of six columns from a server row of five values.
  uint64_t server_lengths[5] = {3, 1, 7, 1, 4};
  // Six null values; only the lengths are read here.
  char *server_row[6] = {};
  stmt->result->lengths = server_lengths;
  stmt->result->current_row = server_row;
  // The server row has five values while the built row has six columns.
  stmt->result->field_count = 5;
  // Room for two rows of six. Row 1 fills positions 6 to 11, and row 0 stays zero.
  uint64_t lengths[12] = {};
  stmt->built.lengths = lengths;
  // In the expected lengths, entries 1, 5 and 4 take server values 1, 5 and 4 counted from one (3,
  // 4 and 1). Entries of 0 give length 0, and the -7 entry comes out as 7.
  const int map[6] = {0, 0, 1, 5, 4, -7};
  fix_row_lengths(stmt, map, 1, 6);
  const uint64_t expected[12] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 1, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(lengths[i], expected[i]) << i;
  // The borrowed stack arrays are detached so the statement holds no pointer to them when it is
  // freed.
  stmt->built.lengths = nullptr;
  stmt->result->lengths = nullptr;
  stmt->result->current_row = nullptr;
}

TEST(ColumnTypes, NumberTexts) {
  Statement st;
  char buffer[NVODBC_NUMBER_TEXT_SIZE];
  NorvikField blob = make_field({NORVIK_TYPE_LONG_BLOB, B, 4294967295, 0, 0, kUtf8, true});
  NorvikField unknown = make_field({static_cast<enum_field_types>(200), 0, 8, 0, 0, kBinary, true});
  // The same numbers as the LONGTEXT case, written as text into the buffer, which each filler
  // returns.
  EXPECT_STREQ(fill_column_size_buff(buffer, st.s(), &blob), "4294967295");
  EXPECT_STREQ(fill_transfer_oct_len_buff(buffer, st.s(), &blob), "2147483647");
  EXPECT_STREQ(fill_display_size_buff(buffer, st.s(), &blob), "1431655765");
  // For a type outside the table, each filler writes SQL_NO_TOTAL, which is -4, as signed text.
  for (auto fill : {fill_column_size_buff, fill_transfer_oct_len_buff, fill_display_size_buff})
    EXPECT_STREQ(fill(buffer, st.s(), &unknown), "-4");
  // All bits set print as the largest 64-bit unsigned value, so the conversion is unsigned and the
  // buffer holds all twenty digits.
  EXPECT_STREQ(sqlulen_to_str(buffer, ~SQLULEN{0}), "18446744073709551615");
}

TEST(TypeMaps, Table) {
  // Each row is a mapping function, an input code and its expected result. SQL_REAL maps to
  // SQL_C_FLOAT but SQL_FLOAT maps to SQL_C_DOUBLE. The bare numeric codes given here map to 0.
  struct Map {
    SQLSMALLINT (*map)(SQLSMALLINT);
    SQLSMALLINT in, out;
  } maps[] = {
      {default_c_type, SQL_BIT, SQL_C_BIT},
      {default_c_type, SQL_TINYINT, SQL_C_TINYINT},
      {default_c_type, SQL_BIGINT, SQL_C_SBIGINT},
      {default_c_type, SQL_VARBINARY, SQL_C_BINARY},
      {default_c_type, SQL_LONGVARBINARY, SQL_C_BINARY},
      {default_c_type, SQL_INTEGER, SQL_C_LONG},
      {default_c_type, SQL_SMALLINT, SQL_C_SHORT},
      {default_c_type, SQL_REAL, SQL_C_FLOAT},
      {default_c_type, SQL_FLOAT, SQL_C_DOUBLE},
      {default_c_type, SQL_DOUBLE, SQL_C_DOUBLE},
      {default_c_type, SQL_DATE, SQL_C_DATE},
      {default_c_type, SQL_TYPE_TIME, SQL_C_TIME},
      {default_c_type, SQL_TYPE_TIMESTAMP, SQL_C_TIMESTAMP},
      {default_c_type, SQL_WVARCHAR, SQL_C_WCHAR},
      {default_c_type, SQL_DECIMAL, SQL_C_CHAR},
      {default_c_type, SQL_VARCHAR, SQL_C_CHAR},
      {get_dticode_from_concise_type, SQL_TIMESTAMP, SQL_CODE_TIMESTAMP},
      {get_dticode_from_concise_type, SQL_TYPE_DATE, SQL_CODE_DATE},
      {get_dticode_from_concise_type, SQL_TYPE_TIME, SQL_CODE_TIME},
      {get_dticode_from_concise_type, SQL_INTERVAL_MINUTE_TO_SECOND, SQL_CODE_MINUTE_TO_SECOND},
      {get_dticode_from_concise_type, SQL_DATE, 0},
      {get_dticode_from_concise_type, SQL_CHAR, 0},
      {get_concise_type_from_datetime_code, SQL_CODE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {get_concise_type_from_datetime_code, 4, 0},
      {get_concise_type_from_interval_code, SQL_CODE_YEAR, SQL_INTERVAL_YEAR},
      {get_concise_type_from_interval_code, 14, 0},
      {get_type_from_concise_type, SQL_TYPE_DATE, SQL_DATETIME},
      {get_type_from_concise_type, SQL_INTERVAL_DAY_TO_HOUR, SQL_INTERVAL},
      {get_type_from_concise_type, SQL_TIMESTAMP, SQL_TIMESTAMP},
      {get_type_from_concise_type, SQL_C_LONG, SQL_C_LONG},
  };
  // The input code is printed on failure, since several rows share a function.
  for (const Map &m : maps) EXPECT_EQ(m.map(m.in), m.out) << m.in;
}

}  // namespace
