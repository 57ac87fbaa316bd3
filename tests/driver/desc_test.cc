// Descriptors: who may read and write each field of each kind of
// descriptor, the value widths, records made by the setter with their
// defaults, the consistency rules, copying, and the statement forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/desc.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::Diag;
using nvtest::diag_of;
using nvtest::DriverHandles;

// A numeric field value travels inside the SQLPOINTER argument itself, so an integer is cast into
// the pointer rather than pointed to.
SQLPOINTER int_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// KINDS doubles as the count of kinds. The order must match Descriptors::of, kKindNames and the
// five groups of each rights string.
enum Kind { ARD, APD, IRD, IPD, EXPLICIT, KINDS };
const char *const kKindNames[KINDS] = {"ARD", "APD", "IRD", "IPD", "explicit"};

// A statement with its four descriptors and an explicit one, each with one
// record; the statement counts as executed so that its IRD can be read.
struct Descriptors {
  DriverHandles h;
  SQLHDESC explicit_desc = nullptr;
  Descriptors() {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &explicit_desc), SQL_SUCCESS);
    // Without this state a read of the IRD is refused with HY007, as the fresh handles in Refusals
    // show.
    h.s()->state = ST_EXECUTED;
    // Index 0 of desc_get_rec is ODBC record 1, and passing true creates it. Every descriptor
    // therefore starts with a count of 1, and field calls on record 1 find a record.
    for (int k = 0; k < KINDS; ++k) EXPECT_NE(desc_get_rec(of(Kind(k)), 0, true), nullptr);
  }
  // Only the explicit descriptor is freed here; the statement's four go with the handles in h.
  ~Descriptors() { SQLFreeHandle(SQL_HANDLE_DESC, explicit_desc); }
  // Any kind past IPD, EXPLICIT included, maps to the explicit descriptor.
  Desc *of(Kind kind) const {
    switch (kind) {
      case ARD: return h.s()->ard;
      case APD: return h.s()->apd;
      case IRD: return h.s()->ird;
      case IPD: return h.s()->ipd;
      default: return static_cast<Desc *>(explicit_desc);
    }
  }
};

// A refusal is checked on the descriptor's own diagnostic record, never on the statement's.
void expect_error(SQLRETURN rc, Desc *desc, const char *state, SQLINTEGER native) {
  EXPECT_EQ(rc, SQL_ERROR);
  Diag d = diag_of(SQL_HANDLE_DESC, desc);
  EXPECT_EQ(d.state, state);
  EXPECT_EQ(d.native, native);
}

// For each field: what each kind allows, as "<get><set>" for ARD, APD,
// IRD, IPD and an explicit descriptor: r read, w write, - refused, and
// 1 for a write that answers "01S01".  Parameter descriptors read the
// record fields an application may set on them.
struct Access {
  SQLSMALLINT id;
  // The rights string has five groups of three characters, so the code for kind k sits at 3*k and
  // 3*k+1. For example, IRD reads "r-" at positions 6 and 7.
  const char *rights;
};
// The last row, 9999, names no field, so getfield finds nothing and every kind refuses both
// directions.
const Access kAccess[] = {
    {SQL_DESC_CONCISE_TYPE, "rw rw r- rw rw"},
    {SQL_DESC_DISPLAY_SIZE, "-- -- r- -- --"},
    {SQL_DESC_UNSIGNED, "-- -- r- r- --"},
    {SQL_DESC_FIXED_PREC_SCALE, "-- -- r- r- --"},
    {SQL_DESC_UPDATABLE, "-- -- r- -- --"},
    {SQL_DESC_AUTO_UNIQUE_VALUE, "-- -- r- -- --"},
    {SQL_DESC_CASE_SENSITIVE, "-- -- r- r- --"},
    {SQL_DESC_SEARCHABLE, "-- -- r- -- --"},
    {SQL_DESC_TYPE_NAME, "-- -- r- r- --"},
    {SQL_DESC_TABLE_NAME, "-- -- r- -- --"},
    {SQL_DESC_SCHEMA_NAME, "-- -- r- -- --"},
    {SQL_DESC_CATALOG_NAME, "-- -- r- -- --"},
    {SQL_DESC_LABEL, "-- -- r- -- --"},
    {SQL_DESC_ARRAY_SIZE, "rw rw -- -- rw"},
    {SQL_DESC_ARRAY_STATUS_PTR, "rw rw rw rw rw"},
    {SQL_DESC_BASE_COLUMN_NAME, "-- -- r- -- --"},
    {SQL_DESC_BASE_TABLE_NAME, "-- -- r- -- --"},
    {SQL_DESC_BIND_OFFSET_PTR, "rw rw -- -- rw"},
    {SQL_DESC_BIND_TYPE, "rw rw -- -- rw"},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, "rw rw r- rw rw"},
    {SQL_DESC_LITERAL_PREFIX, "-- -- r- -- --"},
    {SQL_DESC_LITERAL_SUFFIX, "-- -- r- -- --"},
    {SQL_DESC_LOCAL_TYPE_NAME, "-- -- r- r- --"},
    {SQL_DESC_NUM_PREC_RADIX, "rw rw r- rw rw"},
    {SQL_DESC_PARAMETER_TYPE, "-- -- -- rw --"},
    {SQL_DESC_ROWS_PROCESSED_PTR, "-- -- rw rw --"},
    {SQL_DESC_ROWVER, "-- -- r- r- --"},
    {SQL_DESC_COUNT, "rw rw r- rw rw"},
    {SQL_DESC_TYPE, "rw rw r- rw rw"},
    {SQL_DESC_LENGTH, "rw rw r- rw rw"},
    {SQL_DESC_OCTET_LENGTH_PTR, "rw rw -- r- rw"},
    {SQL_DESC_PRECISION, "rw rw r- rw rw"},
    {SQL_DESC_SCALE, "rw rw r- rw rw"},
    {SQL_DESC_DATETIME_INTERVAL_CODE, "rw rw r- rw rw"},
    {SQL_DESC_NULLABLE, "-- -- r- r- --"},
    {SQL_DESC_INDICATOR_PTR, "rw rw -- r- rw"},
    {SQL_DESC_DATA_PTR, "rw rw -- r- rw"},
    {SQL_DESC_NAME, "-- -- r- r1 --"},
    {SQL_DESC_UNNAMED, "-- -- r- rw --"},
    {SQL_DESC_OCTET_LENGTH, "rw rw r- rw rw"},
    {SQL_DESC_ALLOC_TYPE, "r- r- r- r- r-"},
    {9999, "-- -- -- -- --"},
};

// Every read is of record 1, and a refused read gives HY091 with native 33. A refused write gives
// HY016 with native 29 on the IRD and HY091 elsewhere. The name write on the IPD still returns
// SQL_ERROR, but with state 01S01 and native 2.
TEST(DescFields, EveryFieldOnEveryKind) {
  Descriptors d;
  SQLLEN target = 0;
  for (const Access &a : kAccess) {
    // The field's value kind picks the code: pointer fields must be read and written as
    // SQL_IS_POINTER.
    const DescField *f = getfield(a.id);
    EXPECT_EQ(f != nullptr, a.id != 9999) << a.id;
    const bool pointer = f && f->value == DescValue::pointer;
    const SQLINTEGER code = pointer ? SQL_IS_POINTER : SQL_IS_INTEGER;
    for (int k = 0; k < KINDS; ++k) {
      SCOPED_TRACE(std::string(kKindNames[k]) + " field " + std::to_string(a.id));
      Desc *desc = d.of(Kind(k));
      const char get = a.rights[3 * k], set = a.rights[3 * k + 1];
      // The 16 zeroed bytes hold either a pointer or an integer, whichever code the field needs.
      char buffer[16] = {0};
      SQLRETURN rc = SQLGetDescField(desc, 1, a.id, buffer, code, nullptr);
      if (get == 'r')
        EXPECT_EQ(rc, SQL_SUCCESS);
      else
        expect_error(rc, desc, "HY091", 33);

      // A pointer field gets a real address to store; every other field gets the integer 1.
      SQLPOINTER value = pointer ? static_cast<SQLPOINTER>(&target) : int_value(1);
      // A buffer binds only to a record of a consistent type, which the
      // fields set before left without (an interval code on type 1).
      if (a.id == SQL_DESC_DATA_PTR && set == 'w') {
        ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, int_value(SQL_C_CHAR), 0),
                  SQL_SUCCESS);
      }
      // All rows write the same record in table order, so each write sees the values earlier rows
      // left behind.
      rc = SQLSetDescField(desc, 1, a.id, value, code);
      if (set == 'w')
        EXPECT_EQ(rc, SQL_SUCCESS);
      else if (set == '1')
        expect_error(rc, desc, "01S01", 2);
      else if (k == IRD)
        expect_error(rc, desc, "HY016", 29);
      else
        expect_error(rc, desc, "HY091", 33);
    }
  }
}

// The other refusals: record numbers, value types, an IRD with nothing
// to describe.
TEST(DescFields, Refusals) {
  // Refusals cover three groups. Record numbers outside 1..count, or a negative count, give 07009
  // with native 9. A code that does not match the field's pointer kind gives HY015. Setting
  // SQL_DESC_UNNAMED to the zero value passed here gives HY092.
  Descriptors d;
  SQLLEN number = 0;
  SQLPOINTER pointer = nullptr;
  struct Case {
    const char *what;
    Kind kind;
    bool set;
    SQLSMALLINT record, field;
    SQLINTEGER code;
    const char *state;
    SQLINTEGER native;
  } cases[] = {
      {"record 0", ARD, false, 0, SQL_DESC_OCTET_LENGTH, 0, "07009", 9},
      {"past the count", IRD, false, 2, SQL_DESC_TYPE, 0, "07009", 9},
      {"past the count on a parameter", IPD, false, 2, SQL_DESC_PARAMETER_TYPE, 0, "07009", 9},
      {"set record 0", APD, true, 0, SQL_DESC_TYPE, 0, "07009", 9},
      {"set a negative record", IPD, true, -1, SQL_DESC_TYPE, 0, "07009", 9},
      {"set a negative count", ARD, true, 0, SQL_DESC_COUNT, 0, "07009", 9},
      {"a text with a negative buffer length", IRD, false, 1, SQL_DESC_TYPE_NAME, -1, "HY090",
       NVERR_HY090},
      {"a pointer with no code", ARD, false, 1, SQL_DESC_DATA_PTR, 0, "HY015", 28},
      {"a number as a pointer", ARD, false, 1, SQL_DESC_TYPE, SQL_IS_POINTER, "HY015", 28},
      {"set a pointer as a number", ARD, true, 1, SQL_DESC_DATA_PTR, SQL_IS_INTEGER, "HY015", 28},
      {"set a number as a pointer", APD, true, 5, SQL_DESC_SCALE, SQL_IS_POINTER, "HY015", 28},
      {"named", IPD, true, 1, SQL_DESC_UNNAMED, SQL_IS_SMALLINT, "HY092", 34},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Desc *desc = d.of(c.kind);
    // A pointer-coded read gets pointer-sized storage; every other read gets an SQLLEN.
    void *out = c.code == SQL_IS_POINTER ? static_cast<void *>(&pointer) : &number;
    // Only the count case needs a value, -1; every other set passes null.
    SQLPOINTER value = c.field == SQL_DESC_COUNT ? int_value(-1) : nullptr;
    SQLRETURN rc = c.set ? SQLSetDescField(desc, c.record, c.field, value, c.code)
                         : SQLGetDescField(desc, c.record, c.field, out, c.code, nullptr);
    expect_error(rc, desc, c.state, c.native);
  }
  // A refused set makes no record.
  EXPECT_EQ(d.of(APD)->count, 1);

  // These handles were never executed, so their IRD has nothing to describe and answers HY007 with
  // native 22.
  DriverHandles fresh;
  Desc *ird = fresh.s()->ird;
  expect_error(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &number, 0, nullptr), ird, "HY007", 22);
  // A connection that never connected has no prefix yet.
  EXPECT_EQ(diag_of(SQL_HANDLE_DESC, ird).message, "Associated statement is not prepared");
}

// A numeric field is written and stored in the width its code names, or
// in its own when the code names none; the rest of the caller's variable
// stays as it was.
TEST(DescFields, ValueWidths) {
  Descriptors d;
  Desc *ard = d.of(ARD);
  // SQL_C_WCHAR is -8, so its sign bits show how many bytes the getter wrote: 0xfff8 in 16 bits,
  // 0xfffffff8 in 32, all ones in 64.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, int_value(SQL_C_WCHAR), 0), SQL_SUCCESS);
  // 1000 is not a width code, so the array size is taken in the field's own width.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, int_value(7), 1000), SQL_SUCCESS);
  // The fill pattern exposes every byte the getter did not touch.
  const uint64_t fill = 0x5a5a5a5a5a5a5a5aull;
  struct Case {
    SQLSMALLINT record, field;
    SQLINTEGER code;
    uint64_t expected;
  } cases[] = {
      {1, SQL_DESC_CONCISE_TYPE, 0, (fill & ~0xffffull) | 0xfff8},  // own width, 16 bits
      {1, SQL_DESC_CONCISE_TYPE, 200, (fill & ~0xffffull) | 0xfff8},
      {1, SQL_DESC_CONCISE_TYPE, SQL_IS_SMALLINT, (fill & ~0xffffull) | 0xfff8},
      {1, SQL_DESC_CONCISE_TYPE, SQL_IS_INTEGER, (fill & ~0xffffffffull) | 0xfffffff8},
      {1, SQL_DESC_CONCISE_TYPE, NVODBC_IS_LEN, static_cast<uint64_t>(-8)},
      {0, SQL_DESC_COUNT, 0, (fill & ~0xffffull) | 1},  // ODBC's SQLSMALLINT
      {0, SQL_DESC_COUNT, NVODBC_IS_ULEN, 1},
      {0, SQL_DESC_ARRAY_SIZE, 0, 7},
      {0, SQL_DESC_ARRAY_SIZE, SQL_IS_USMALLINT, (fill & ~0xffffull) | 7},
  };
  // Codes 0 and 200 name no width and fall back to the field's own: 16 bits for the concise type
  // and the count, the full 64 for the array size. A named code widens or narrows the write.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " code " + std::to_string(c.code));
    uint64_t out = fill;
    EXPECT_EQ(SQLGetDescField(ard, c.record, c.field, &out, c.code, nullptr), SQL_SUCCESS);
    EXPECT_EQ(out, c.expected);
  }
  // The setter takes the value in the width named, or in the field's own.
  struct Set {
    SQLSMALLINT field;
    SQLLEN value;
    SQLINTEGER code;
    SQLLEN stored;
  } sets[] = {
      {SQL_DESC_OCTET_LENGTH, 0x123456789, 0, 0x123456789},
      {SQL_DESC_OCTET_LENGTH, 0x123456789, 64, 0x123456789},
      {SQL_DESC_OCTET_LENGTH, 0x123456789, SQL_IS_INTEGER, 0x23456789},
      {SQL_DESC_OCTET_LENGTH, 0xffff, SQL_IS_SMALLINT, -1},
      {SQL_DESC_OCTET_LENGTH, 0xffff, SQL_IS_USMALLINT, 0xffff},
      {SQL_DESC_PRECISION, 0x10005, SQL_IS_INTEGER, 5},
  };
  // With code 0 or 64 the whole SQLLEN is taken. SQL_IS_INTEGER keeps the low 32 bits of
  // 0x123456789, giving 0x23456789. SQL_IS_SMALLINT sign-extends 0xffff to -1, while
  // SQL_IS_USMALLINT keeps 0xffff. Precision stores 16 bits, so 0x10005 becomes 5.
  for (const Set &s : sets) {
    SCOPED_TRACE(std::to_string(s.field) + " code " + std::to_string(s.code));
    ASSERT_EQ(SQLSetDescField(ard, 1, s.field, int_value(s.value), s.code), SQL_SUCCESS);
    SQLLEN out = 0;
    // Reading back at NVODBC_IS_LEN shows the whole stored value with no width cut.
    EXPECT_EQ(SQLGetDescField(ard, 1, s.field, &out, NVODBC_IS_LEN, nullptr), SQL_SUCCESS);
    EXPECT_EQ(out, s.stored);
  }
  // Writing the count through the setter grows the record array to match.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, int_value(3), 0), SQL_SUCCESS);
  EXPECT_EQ(ard->count, 3);
}

TEST(DescRecords, SetMakesRecordsWithDefaults) {
  Descriptors d;
  Desc *ard = d.of(ARD);
  // The count is forced down so that writing record 3 must grow it. Records 2 and 3 are made with
  // SQL_C_DEFAULT, and the data pointer lands on index 2.
  ard->count = 1;
  SQLLEN buffer[4];
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_DATA_PTR, buffer, SQL_IS_POINTER), SQL_SUCCESS);
  EXPECT_EQ(ard->count, 3);
  for (int i : {1, 2}) {
    const DescRec *rec = desc_get_rec(ard, i, false);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->concise_type, SQL_C_DEFAULT);
    EXPECT_EQ(rec->type, SQL_C_DEFAULT);
  }
  EXPECT_EQ(desc_get_rec(ard, 1, false)->data_ptr, nullptr);
  EXPECT_EQ(desc_get_rec(ard, 2, false)->data_ptr, buffer);
  // With false, desc_get_rec makes nothing past the count and returns null.
  EXPECT_EQ(desc_get_rec(ard, 3, false), nullptr);

  // The count makes records and shrinks; growing again remakes them.
  Desc *ipd = d.of(IPD);
  // Growing an IPD by the count gives parameter defaults: input, nullable, fixed precision,
  // VARCHAR and empty names.
  ASSERT_EQ(SQLSetDescField(ipd, 0, SQL_DESC_COUNT, int_value(4), SQL_IS_SMALLINT), SQL_SUCCESS);
  ASSERT_EQ(ipd->count, 4);
  const DescRec *rec = desc_get_rec(ipd, 3, false);
  EXPECT_EQ(rec->parameter_type, SQL_PARAM_INPUT);
  EXPECT_EQ(rec->nullable, SQL_NULLABLE);
  EXPECT_EQ(rec->fixed_prec_scale, 1);
  EXPECT_STREQ(rec->type_name, "VARCHAR");
  EXPECT_STREQ(rec->name, "");
  EXPECT_STREQ(rec->local_type_name, "");
  ASSERT_EQ(SQLSetDescField(ipd, 4, SQL_DESC_PARAMETER_TYPE, int_value(SQL_PARAM_OUTPUT), 0),
            SQL_SUCCESS);
  // Shrinking drops records 3 and 4, so the OUTPUT type set on record 4 is lost. Regrowing with
  // true remakes index 3 with the INPUT default.
  ASSERT_EQ(SQLSetDescField(ipd, 0, SQL_DESC_COUNT, int_value(2), 0), SQL_SUCCESS);
  EXPECT_EQ(ipd->count, 2);
  EXPECT_EQ(desc_get_rec(ipd, 3, true)->parameter_type, SQL_PARAM_INPUT);

  // An IRD record starts as a nullable-unknown, unnamed VARCHAR of length 100.
  DescRec ird_rec;
  desc_rec_init_ird(&ird_rec);
  EXPECT_EQ(ird_rec.concise_type, SQL_VARCHAR);
  EXPECT_EQ(ird_rec.display_size, 100);
  EXPECT_EQ(ird_rec.length, 100u);
  EXPECT_EQ(ird_rec.case_sensitive, 1);
  EXPECT_EQ(ird_rec.nullable, SQL_NULLABLE_UNKNOWN);
  EXPECT_EQ(ird_rec.unnamed, SQL_UNNAMED);
}

// Each round resets precision to 5 and scale to 2. A numeric type then resets them to 38 and 0 on
// an ARD but keeps them on an APD. A concise type sets the verbose type and the code, a verbose
// type sets the concise type and clears the code, and a code under SQL_DATETIME or SQL_INTERVAL
// yields the concise type.
TEST(DescRecords, ConsistencyRules) {
  Descriptors d;
  Desc *ard = d.of(ARD), *apd = d.of(APD);
  struct Case {
    const char *what;
    Kind kind;
    SQLSMALLINT field, value;
    SQLSMALLINT concise, type, code, precision, scale;
  } cases[] = {
      {"timestamp", ARD, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP,
       SQL_DATETIME, SQL_CODE_TIMESTAMP, 0, 0},
      {"interval", APD, SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_DAY, SQL_INTERVAL,
       SQL_CODE_DAY, 0, 0},
      {"type", ARD, SQL_DESC_TYPE, SQL_C_LONG, SQL_C_LONG, SQL_C_LONG, 0, 0, 0},
      {"datetime code", ARD, SQL_DESC_TYPE, SQL_DATETIME, SQL_DATETIME, SQL_DATETIME, 0, 0, 0},
      {"then the code", ARD, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE, SQL_C_TYPE_DATE,
       SQL_DATETIME, SQL_CODE_DATE, 0, 0},
      {"interval code", APD, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_HOUR, SQL_C_INTERVAL_HOUR,
       SQL_INTERVAL, SQL_CODE_HOUR, 0, 0},
      {"numeric on an ARD", ARD, SQL_DESC_TYPE, SQL_C_NUMERIC, SQL_C_NUMERIC, SQL_C_NUMERIC, 0, 38, 0},
      {"numeric on an APD", APD, SQL_DESC_TYPE, SQL_C_NUMERIC, SQL_C_NUMERIC, SQL_C_NUMERIC, 0, 5, 2},
      {"concise numeric on an ARD", ARD, SQL_DESC_CONCISE_TYPE, SQL_C_NUMERIC, SQL_C_NUMERIC,
       SQL_C_NUMERIC, 0, 38, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Desc *desc = c.kind == ARD ? ard : apd;
    DescRec *rec = desc_get_rec(desc, 0, false);
    rec->precision = 5;
    rec->scale = 2;
    // A code row presets the verbose type, because the code is read against it to pick the concise
    // type.
    if (c.field == SQL_DESC_DATETIME_INTERVAL_CODE) rec->type = c.type;
    ASSERT_EQ(SQLSetDescField(desc, 1, c.field, int_value(c.value), SQL_IS_SMALLINT), SQL_SUCCESS);
    EXPECT_EQ(rec->concise_type, c.concise);
    EXPECT_EQ(rec->type, c.type);
    EXPECT_EQ(rec->datetime_interval_code, c.code);
    if (c.precision != 0) {
      EXPECT_EQ(rec->precision, c.precision);
      EXPECT_EQ(rec->scale, c.scale);
    }
  }
  // Implementation records keep what is set and nothing more.
  DescRec *ipd_rec = desc_get_rec(d.of(IPD), 0, false);
  // On the IPD the concise date type leaves the verbose type at 0, with no derived fields.
  ASSERT_EQ(SQLSetDescField(d.of(IPD), 1, SQL_DESC_CONCISE_TYPE, int_value(SQL_TYPE_DATE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(ipd_rec->type, 0);
}

// A null data pointer binds nothing. The indicator pointer keeps the data pointer, but only an APD
// record is marked bound. Setting any other field, here the octet length, drops the data pointer
// yet keeps the indicator.
TEST(DescRecords, BindingAndUnbinding) {
  Descriptors d;
  char data[8];
  SQLLEN length;
  for (Kind kind : {ARD, APD}) {
    SCOPED_TRACE(kKindNames[kind]);
    Desc *desc = d.of(kind);
    DescRec *rec = desc_get_rec(desc, 0, false);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, nullptr, SQL_IS_POINTER), SQL_SUCCESS);
    EXPECT_EQ(rec->par.bound, 0);  // a null pointer binds nothing
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, data, SQL_IS_POINTER), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_INDICATOR_PTR, &length, 0), SQL_SUCCESS);
    EXPECT_EQ(rec->data_ptr, data);  // the pointers keep each other
    EXPECT_EQ(rec->par.bound, kind == APD ? 1 : 0);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_OCTET_LENGTH, int_value(8), 0), SQL_SUCCESS);
    EXPECT_EQ(rec->data_ptr, nullptr);  // any other field unbinds
    EXPECT_EQ(rec->indicator_ptr, &length);
  }
}

// desc_find_dae_rec returns the index of the first record whose length value marks data at
// execution, or -1. Record 2 is created with no length pointer and is skipped.
TEST(DescRecords, DataAtExecutionRecord) {
  Descriptors d;
  Desc *apd = d.of(APD);
  SQLLEN lengths[2] = {5, SQL_LEN_DATA_AT_EXEC(10)};
  SQLLEN offset = 0;
  ASSERT_NE(desc_get_rec(apd, 2, true), nullptr);
  EXPECT_EQ(desc_find_dae_rec(apd), -1);
  desc_get_rec(apd, 0, false)->octet_length_ptr = &lengths[0];
  desc_get_rec(apd, 2, false)->octet_length_ptr = &lengths[1];
  // SQL_LEN_DATA_AT_EXEC(10) on index 2 counts as data at execution.
  EXPECT_EQ(desc_find_dae_rec(apd), 2);
  lengths[0] = SQL_DATA_AT_EXEC;
  EXPECT_EQ(desc_find_dae_rec(apd), 0);
  // The bind offset moves every length.
  offset = sizeof(SQLLEN);
  // The offset is added in bytes to each length pointer, so index 0 now reads lengths[1], which
  // still marks data at execution.
  apd->bind_offset_ptr = &offset;
  desc_get_rec(apd, 2, false)->octet_length_ptr = nullptr;
  EXPECT_EQ(desc_find_dae_rec(apd), 0);
  lengths[1] = 3;
  // Once lengths[1] is 3, no record marks data at execution.
  EXPECT_EQ(desc_find_dae_rec(apd), -1);
}

TEST(DescCopy, IntoAnExplicitDescriptorThenBindThrough) {
  Descriptors d;
  Desc *ard = d.of(ARD);
  Desc *copy = d.of(EXPLICIT);
  char buffers[3][8];
  SQLUSMALLINT status[4];
  for (SQLSMALLINT i = 1; i <= 3; ++i) {
    ASSERT_EQ(SQLSetDescField(ard, i, SQL_DESC_CONCISE_TYPE, int_value(SQL_C_CHAR), 0), SQL_SUCCESS);
    // The concise type is set first, since the data pointer binds only to a record with a
    // consistent type.
    ASSERT_EQ(SQLSetDescField(ard, i, SQL_DESC_DATA_PTR, buffers[i - 1], 0), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, int_value(4), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_BIND_TYPE, int_value(24), 0), SQL_SUCCESS);

  // The count and the array header fields are copied, while the target stays user-allocated and
  // loses its link to a statement. Binding record 5 then grows the copy to five records, leaving
  // record 4 at its defaults.
  ASSERT_EQ(NorvikCopyDesc(ard, copy), SQL_SUCCESS);
  EXPECT_EQ(copy->count, 3);
  EXPECT_EQ(copy->array_size, 4u);
  EXPECT_EQ(copy->array_status_ptr, status);
  EXPECT_EQ(copy->bind_type, 24);
  EXPECT_EQ(copy->alloc_type, SQL_DESC_ALLOC_USER);
  EXPECT_EQ(copy->ref_kind, DESC_UNKNOWN);
  // Column 5 bound through the copy.
  char fifth[8];
  ASSERT_EQ(SQLSetDescField(copy, 5, SQL_DESC_CONCISE_TYPE, int_value(SQL_C_LONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(copy, 5, SQL_DESC_DATA_PTR, fifth, 0), SQL_SUCCESS);
  EXPECT_EQ(copy->count, 5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(desc_get_rec(copy, i, false)->data_ptr, buffers[i]);
    EXPECT_EQ(desc_get_rec(copy, i, false)->concise_type, SQL_C_CHAR);
  }
  EXPECT_EQ(desc_get_rec(copy, 3, false)->concise_type, SQL_C_DEFAULT);
  EXPECT_EQ(desc_get_rec(copy, 4, false)->data_ptr, fifth);
  EXPECT_EQ(ard->count, 3);  // the source is untouched

  // The refusals land on the target.
  Desc *ird = d.of(IRD);
  // An IRD cannot be a copy target, and the refusal lands on it with HY016.
  expect_error(NorvikCopyDesc(ard, ird), ird, "HY016", 29);
  DriverHandles fresh;
  // An unexecuted statement's IRD cannot be a copy source, and the refusal lands on the target
  // with HY007.
  expect_error(NorvikCopyDesc(fresh.s()->ird, copy), copy, "HY007", 22);
}

// A value collected for data at execution is copied, not shared: both
// descriptors free their own (a shared one would be freed twice).
TEST(DescCopy, CollectedValueIsCopied) {
  Descriptors d;
  Desc *apd = d.of(APD), *copy = d.of(EXPLICIT);
  DescRec *rec = desc_get_rec(apd, 0, false);
  rec->par.value = nv_strdup("collected", 0);
  rec->par.length = 9;
  // alloced marks the value as the record's own, to be freed with it.
  rec->par.alloced = 1;
  ASSERT_EQ(NorvikCopyDesc(apd, copy), SQL_SUCCESS);
  const DescRec *copied = desc_get_rec(copy, 0, false);
  EXPECT_NE(copied->par.value, rec->par.value);
  EXPECT_STREQ(copied->par.value, "collected");
  EXPECT_EQ(copied->par.alloced, 1);
  // A second copy over the first frees what the first made, and so does
  // unbinding the copy's columns when it serves as the ARD.
  ASSERT_EQ(NorvikCopyDesc(apd, copy), SQL_SUCCESS);
  Stmt *stmt = d.h.s();
  // The copy is swapped in as the ARD so that SQL_UNBIND empties it. The implicit ARD is then put
  // back, and the statement never keeps the explicit one.
  stmt->ard = copy;
  ASSERT_EQ(nv_SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  stmt->ard = stmt->imp_ard;
  EXPECT_EQ(copy->records.count, 0u);
  ASSERT_EQ(NorvikCopyDesc(apd, copy), SQL_SUCCESS);
  // Freeing the APD's parameter data nulls the source value, while the copy keeps its own string.
  desc_free_paramdata(apd);
  EXPECT_EQ(rec->par.value, nullptr);
  EXPECT_STREQ(desc_get_rec(copy, 0, false)->par.value, "collected");
}

// A record's own type name follows the record when it is copied, and
// when the records move as the descriptor grows.
TEST(DescCopy, OwnTypeNameFollowsTheRecord) {
  Descriptors d;
  Desc *ird = d.of(IRD), *copy = d.of(EXPLICIT);
  DescRec *rec = desc_get_rec(ird, 0, false);
  std::strcpy(rec->row.type_name_buffer, "bigint unsigned");
  // type_name points into the record's own buffer, so the copy must repoint it at the copied
  // record's buffer.
  rec->type_name = rec->row.type_name_buffer;
  ASSERT_EQ(NorvikCopyDesc(ird, copy), SQL_SUCCESS);
  const DescRec *copied = desc_get_rec(copy, 0, false);
  EXPECT_EQ(copied->type_name, copied->row.type_name_buffer);
  // Growing to 501 records moves the array, and the name pointer must move with its record.
  ASSERT_NE(desc_get_rec(copy, 500, true), nullptr);  // the array moves
  copied = desc_get_rec(copy, 0, false);
  EXPECT_EQ(copied->type_name, copied->row.type_name_buffer);
  EXPECT_STREQ(copied->type_name, "bigint unsigned");
}

TEST(DescDiagnostics, PrefixAndStatementForms) {
  Descriptors d;
  // The connection's prefix is placed in front of every descriptor message, explicit or implicit.
  std::strcpy(d.h.d()->error_prefix, "[Norvik][ODBC 8.3 Driver][norvikd-8.4.1]");
  SQLLEN out;
  for (Kind kind : {EXPLICIT, ARD}) {
    Desc *desc = d.of(kind);
    EXPECT_EQ(SQLGetDescField(desc, 1, 9999, &out, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(diag_of(SQL_HANDLE_DESC, desc).message,
              "[Norvik][ODBC 8.3 Driver][norvikd-8.4.1]Invalid descriptor field identifier");
  }
  // The statement forms hand a descriptor's refusal to the statement, and
  // a success leaves its record alone.
  Stmt *stmt = d.h.s();
  // The statement form copies the IRD's HY016 refusal onto the statement.
  EXPECT_EQ(stmt_SQLSetDescField(stmt, stmt->ird, 1, SQL_DESC_TYPE, int_value(1), 0), SQL_ERROR);
  Diag s = diag_of(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(s.state, "HY016");
  EXPECT_EQ(s.native, 29);
  EXPECT_EQ(stmt_SQLSetDescField(stmt, stmt->ard, 0, SQL_DESC_ARRAY_SIZE, int_value(2), 0),
            SQL_SUCCESS);
  // These successes leave the statement's earlier HY016 record in place.
  EXPECT_EQ(stmt_SQLGetDescField(stmt, stmt->ard, 0, SQL_DESC_ARRAY_SIZE, &out, 0), SQL_SUCCESS);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "HY016");
  EXPECT_EQ(stmt_SQLCopyDesc(stmt, stmt->ard, stmt->ird), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "HY016");
  // A new call starts with an empty record.
  EXPECT_EQ(SQLGetDescField(d.of(ARD), 0, SQL_DESC_COUNT, &out, 0, nullptr), SQL_SUCCESS);
  // A plain descriptor call clears that descriptor's record, so a success leaves SQL_NO_DATA.
  EXPECT_EQ(diag_of(SQL_HANDLE_DESC, d.of(ARD)).rc, SQL_NO_DATA);
}

}  // namespace
