// SQLGetData's test of whether the column's SQL type converts to the C type
// asked for (SQL_ARD_TYPE and SQL_C_DEFAULT included), over the type
// information result built in memory with two of its columns made
// BIT(16), read as binary: refused with 07009, except for a NULL value,
// which reports NULL whatever the C type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

constexpr SQLUSMALLINT kDataType = 2;
constexpr SQLUSMALLINT kMinimumScale = 14; // NULL for text types

struct TypeInfo {
  std::vector<NorvikField> fields; // the result's own copy, changed below
  DriverHandles h{SQL_OV_ODBC3};
  uint64_t null_scale_row = 0; // a row whose MINIMUM_SCALE is NULL
  TypeInfo() {
    EXPECT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    h.s()->options.cursor_type = SQL_CURSOR_STATIC;
    const unsigned width = h.s()->result->field_count;
    while (null_scale_row < h.s()->result->row_count &&
           h.s()->built.rows[null_scale_row * width + kMinimumScale - 1])
      ++null_scale_row;
    EXPECT_LT(null_scale_row, h.s()->result->row_count);
    fields.assign(h.s()->result->fields, h.s()->result->fields + fields_count());
    for (SQLUSMALLINT column : {kDataType, kMinimumScale}) {
      fields[column - 1].type = NORVIK_TYPE_BIT;
      fields[column - 1].length = 16;
    }
    EXPECT_GT(norvik_link_fields(h.s(), fields.data(), fields_count()), 0);
  }
  unsigned fields_count() const { return h.s()->result->field_count; }
  SQLRETURN fetch(uint64_t row) {
    return nv_SQLFetchScroll(h.s(), SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row + 1));
  }
  std::string state() const { return nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state; }
};

TEST(GetDataConversion, RefusedUnlessTheValueIsNull) {
  TypeInfo t;
  ASSERT_EQ(t.fetch(t.null_scale_row), SQL_SUCCESS);
  SQL_DATE_STRUCT date;
  SQLLEN length = 0;
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_C_TYPE_DATE, &date, sizeof date, &length),
            SQL_ERROR);
  EXPECT_EQ(t.state(), "07009");
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kMinimumScale, SQL_C_TYPE_DATE, &date, sizeof date, &length),
            SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);

  // The same answers on the next row: nothing of the first call is kept
  // that would let a refused conversion through.
  ASSERT_EQ(t.fetch(t.null_scale_row), SQL_SUCCESS);
  char bytes[16];
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_C_BINARY, bytes, sizeof bytes, &length),
            SQL_SUCCESS);
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_C_TYPE_DATE, &date, sizeof date, &length),
            SQL_ERROR);
  EXPECT_EQ(t.state(), "07009");
}

TEST(GetDataConversion, TheArdTypeIsTestedAsTheTypeItNames) {
  TypeInfo t;
  ASSERT_EQ(t.fetch(0), SQL_SUCCESS);
  Desc *ard = t.h.s()->ard;
  DescRec *rec = desc_get_rec(ard, kDataType - 1, true);
  ASSERT_NE(rec, nullptr);
  SQLLEN length = 0;
  rec->concise_type = rec->type = SQL_C_TYPE_DATE;
  SQL_DATE_STRUCT date;
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_ARD_TYPE, &date, sizeof date, &length),
            SQL_ERROR);
  EXPECT_EQ(t.state(), "07009");
  rec->concise_type = rec->type = SQL_C_BINARY;
  char bytes[16];
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_ARD_TYPE, bytes, sizeof bytes, &length),
            SQL_SUCCESS);
  const std::string value = t.h.s()->built.rows[kDataType - 1];
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), value);
  // A BIT column converts into numbers too, and SQL_C_DEFAULT reads it
  // as its own C type (each read of the row from its start).
  ASSERT_EQ(t.fetch(0), SQL_SUCCESS);
  SQLINTEGER number = -1;
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(t.fetch(0), SQL_SUCCESS);
  EXPECT_EQ(nv_SQLGetData(t.h.s(), kDataType, SQL_C_DEFAULT, bytes, sizeof bytes, &length),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), value);
}

}  // namespace
