// Moving through a result and filling the application's buffers, over a
// result built in memory (the type information): where each orientation
// lands, binding row-wise and column-wise with a bind offset, the status
// arrays, unbinding, SQLGetData's position, and the scroller's text
// routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/prepare.h"
#include "driver/results.h"
#include "driver/scroller.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::DriverHandles;

// Short names for the return codes keep each row of kOrientations on one line.
constexpr SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, NONE = SQL_NO_DATA,
                    FAIL = SQL_ERROR;

// A scrollable in-memory result of `rows` rows (the type information
// held to that many).
struct MemoryResult {
  DriverHandles h{SQL_OV_ODBC3};
  explicit MemoryResult(uint64_t rows, SQLULEN rowset = 1) {
    // SQLGetTypeInfo builds its result in memory on a statement that was never connected. The type
    // list needs at least `rows` rows for set_row_count to hold it to that many.
    EXPECT_EQ(SQLGetTypeInfo(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_GE(h.s()->result->row_count, rows);
    set_row_count(h.s(), rows);
    // A static cursor allows every orientation; the forward-only test turns this back.
    h.s()->options.cursor_type = SQL_CURSOR_STATIC;
    h.s()->ard->array_size = rowset;
  }
  Stmt *s() const { return h.s(); }
  // The type name of row r, as the fetch should deliver it.
  std::string name(uint64_t r) const {
    // built.rows is flat, with field_count cells per row, so the type name in column 1 of row r is
    // at index r * field_count. Row 2 is at index 2 * field_count.
    return s()->built.rows[r * s()->result->field_count];
  }
};

// One scroll case: where the rowset stands, the fetch made from there, and where it must land.
struct Orientation {
  const char *name;
  uint64_t rows;
  SQLULEN rowset;
  int64_t start;  // rowset_start before the fetch (-1: before the first)
  SQLUSMALLINT orientation;
  SQLLEN offset;
  SQLRETURN rc;
  int64_t first;  // rowset_start after it
  SQLULEN read;
  const char *state;  // of a warning, or ""
};

// Worked cases, each with 25 rows and a rowset of 10 unless the case says otherwise. "last" starts
// at 25 - 10 = 15. "absolute -3" starts at 22 and reads 3 rows. "relative back within a rowset"
// goes to 5 - 8 = -3, which is within one rowset of the start, so it clamps to 0 with 01S06. Going
// back 20 instead gives -15, past a rowset, so the cursor lands before the start with SQL_NO_DATA.
// From -1, "relative 3" lands at 2.
const Orientation kOrientations[] = {
    {"next before the first rowset", 25, 10, -1, SQL_FETCH_NEXT, 0, OK, 0, 10, ""},
    {"next over the last four rows", 25, 10, 10, SQL_FETCH_NEXT, 0, OK, 20, 5, ""},
    {"next after the end", 25, 10, 20, SQL_FETCH_NEXT, 0, NONE, 25, 0, ""},
    {"first", 25, 10, 20, SQL_FETCH_FIRST, 0, OK, 0, 10, ""},
    {"last", 25, 10, -1, SQL_FETCH_LAST, 0, OK, 15, 10, ""},
    // Fewer rows than the rowset: the one rowset holds them all.
    {"last of fewer rows than a rowset", 5, 10, -1, SQL_FETCH_LAST, 0, OK, 0, 5, ""},
    {"prior from a full rowset", 25, 10, 15, SQL_FETCH_PRIOR, 0, OK, 5, 10, ""},
    // Less than a rowset from the start: the first rowset, with 01S06.
    {"prior from row 3", 25, 5, 3, SQL_FETCH_PRIOR, 0, INFO, 0, 5, "01S06"},
    {"prior from the first rowset", 25, 5, 0, SQL_FETCH_PRIOR, 0, NONE, -1, 0, ""},
    {"absolute 0", 25, 10, -1, SQL_FETCH_ABSOLUTE, 0, NONE, -1, 0, ""},
    {"absolute 1", 25, 10, 20, SQL_FETCH_ABSOLUTE, 1, OK, 0, 10, ""},
    {"absolute -3", 25, 10, -1, SQL_FETCH_ABSOLUTE, -3, OK, 22, 3, ""},
    {"absolute -8 before the start, within a rowset", 5, 10, -1, SQL_FETCH_ABSOLUTE, -8, OK, 0, 5,
     ""},
    {"absolute -30 before the start", 25, 10, -1, SQL_FETCH_ABSOLUTE, -30, NONE, -1, 0, ""},
    {"absolute beyond the end", 25, 10, -1, SQL_FETCH_ABSOLUTE, 40, NONE, 25, 0, ""},
    {"relative forward", 25, 10, 5, SQL_FETCH_RELATIVE, 3, OK, 8, 10, ""},
    {"relative back within a rowset of the start", 25, 10, 5, SQL_FETCH_RELATIVE, -8, INFO, 0, 10,
     "01S06"},
    {"relative back too far", 25, 10, 5, SQL_FETCH_RELATIVE, -20, NONE, -1, 0, ""},
    {"relative before the first rowset", 25, 10, -1, SQL_FETCH_RELATIVE, 3, OK, 2, 10, ""},
};

class Orientations : public testing::TestWithParam<Orientation> {};

TEST_P(Orientations, LandOnTheirFirstRow) {
  const Orientation &c = GetParam();
  MemoryResult m(c.rows, c.rowset);
  Stmt *stmt = m.s();
  // Column 1 is bound column-wise, 64 bytes per row, so row i's name sits at names[i * 64].
  std::vector<char> names(c.rowset * 64, 0);
  std::vector<SQLLEN> lengths(c.rowset, 0);
  ASSERT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, names.data(), 64, lengths.data()), OK);
  // The cursor is placed by hand, as if an earlier fetch had landed there. Before the first rowset
  // it holds no rows.
  stmt->rowset.start = c.start;
  stmt->rowset.rows = c.start < 0 ? 0 : static_cast<uint32_t>(c.rowset);
  // The two cells past the rowset start at 0xEEEE, so a status written beyond the rowset shows at
  // the last check.
  std::vector<SQLUSMALLINT> status(c.rowset + 2, 0xEEEE);
  // 99 is no valid count for these cases, so a count left unwritten fails the check.
  SQLULEN read = 99;
  EXPECT_EQ(nv_SQLExtendedFetch(stmt, c.orientation, c.offset, &read, status.data(), false),
            c.rc);
  EXPECT_EQ(stmt->rowset.start, c.first);
  EXPECT_EQ(read, c.read);
  const nvtest::Diag d = nvtest::diag_of(SQL_HANDLE_STMT, m.h.stmt);
  // With no warning expected, the statement must carry no diagnostic record at all, and record 1
  // then answers SQL_NO_DATA.
  if (*c.state)
    EXPECT_EQ(d.state, c.state);
  else
    EXPECT_EQ(d.rc, SQL_NO_DATA) << d.state;
  // After SQL_NO_DATA, neither the buffers nor the status array are checked.
  if (c.rc == NONE) return;
  for (SQLULEN i = 0; i < c.rowset; ++i) {
    if (i < c.read) {
      EXPECT_EQ(status[i], SQL_ROW_SUCCESS) << i;
      // Row i of the rowset holds result row first + i. In "absolute -3", i = 0 is row 22.
      EXPECT_EQ(&names[i * 64], m.name(static_cast<uint64_t>(c.first) + i)) << i;
    } else {
      // Cells past the rows read stay in the rowset as no row. For "next over the last four rows",
      // rows 5 to 9 of the rowset are SQL_ROW_NOROW.
      EXPECT_EQ(status[i], SQL_ROW_NOROW) << i;
    }
  }
  // Nothing beyond the rowset.
  EXPECT_EQ(status[c.rowset], 0xEEEE);
}

// Test names may hold only letters, digits and '_', so "absolute -3" becomes "absolute__3".
INSTANTIATE_TEST_SUITE_P(Cases, Orientations, testing::ValuesIn(kOrientations),
                         [](const auto &param_info) {
                           std::string n = param_info.param.name;
                           for (char &ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A new statement stands at -1, before its first rowset, so relative 3 lands at -1 + 3 = 2.
TEST(Fetch, AStatementStartsBeforeItsFirstRowset) {
  DriverHandles h(SQL_OV_ODBC3);
  EXPECT_EQ(h.s()->rowset.start, -1);
  MemoryResult m(25, 10);
  EXPECT_EQ(nv_SQLFetchScroll(m.s(), SQL_FETCH_RELATIVE, 3), OK);
  EXPECT_EQ(m.s()->rowset.start, 2);
}

// Forward-only allows only NEXT and refuses the other orientations with HY106, until the data
// source is marked safe. Once it is, LAST over 25 rows with a rowset of 5 lands at 20. An unknown
// fetch type is still HY106.
TEST(Fetch, ForwardOnlyRefusesScrollingUnlessSafe) {
  MemoryResult m(25, 5);
  m.s()->options.cursor_type = SQL_CURSOR_FORWARD_ONLY;
  EXPECT_EQ(nv_SQLFetchScroll(m.s(), SQL_FETCH_LAST, 0), FAIL);
  auto d = nvtest::diag_of(SQL_HANDLE_STMT, m.h.stmt);
  EXPECT_EQ(d.state, "HY106");
  EXPECT_NE(d.message.find("Wrong fetchtype with FORWARD ONLY cursor"), std::string::npos);
  EXPECT_EQ(nv_SQLFetchScroll(m.s(), SQL_FETCH_NEXT, 0), OK);
  // The test owns this data source; it is freed and the pointer cleared before the handles are
  // freed.
  m.s()->dbc->ds = ds_new();
  m.s()->dbc->ds->safe = 1;
  EXPECT_EQ(nv_SQLFetchScroll(m.s(), SQL_FETCH_LAST, 0), OK);
  EXPECT_EQ(m.s()->rowset.start, 20);
  EXPECT_EQ(nv_SQLFetchScroll(m.s(), 99, 0), FAIL);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, m.h.stmt).state, "HY106");
  ds_delete(m.s()->dbc->ds);
  m.s()->dbc->ds = nullptr;
}

// With no result, both SQLFetch and SQLGetData report 24000, and SQLGetData uses its own message.
TEST(Fetch, WithoutAResultIsAnInvalidCursorState) {
  DriverHandles h(SQL_OV_ODBC3);
  EXPECT_EQ(nv_SQLFetch(h.s()), FAIL);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, "24000");
  SQLCHAR buffer[8];
  EXPECT_EQ(nv_SQLGetData(h.s(), 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), FAIL);
  EXPECT_NE(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).message.find("SQLGetData without a preceding SELECT"),
            std::string::npos);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, h.stmt).state, "24000");
}

// Guard bytes around the application's buffers show a write outside its
// cells.
constexpr unsigned char kGuard = 0xA5;
// True when every byte in [from, to) still holds kGuard; an empty range is true.
bool guarded(const std::vector<unsigned char> &buffer, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (buffer[i] != kGuard) return false;
  return true;
}

TEST(Fetch, RowWiseBindingWithAnOddBindOffset) {
  // A row of the application: a name, its length, the data type and its
  // indicator, packed without alignment.
  struct Row {
    // Packed, with an 8-byte SQLLEN, a Row is 33 + 8 + 2 + 8 = 51 bytes. With the 3-byte offset,
    // row r starts at 3 + 51r, so its SQLLEN cells are unaligned.
    char name[33];
    SQLLEN name_length;
    SQLSMALLINT type;
    SQLLEN type_indicator;
  } __attribute__((packed));
  constexpr SQLULEN kRowset = 4;
  constexpr SQLLEN kOffset = 3;
  MemoryResult m(6, kRowset);
  Stmt *stmt = m.s();
  // Room for the offset, four rows and 16 trailing guard bytes, all set to kGuard.
  std::vector<unsigned char> buffer(kOffset + sizeof(Row) * kRowset + 16, kGuard);
  // Bound at a base the offset moves into the buffer.
  unsigned char *base = buffer.data();
  // Each address is the member's place in row 0 without the offset. The driver adds
  // *bind_offset_ptr and r * bind_type to it.
  const auto at = [base](size_t member) { return base + member; };
  ASSERT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, at(offsetof(Row, name)), sizeof(Row::name),
                          reinterpret_cast<SQLLEN *>(at(offsetof(Row, name_length)))),
            OK);
  ASSERT_EQ(nv_SQLBindCol(stmt, 2, SQL_C_SSHORT, at(offsetof(Row, type)), 0,
                          reinterpret_cast<SQLLEN *>(at(offsetof(Row, type_indicator)))),
            OK);
  SQLLEN offset = kOffset;
  // A bind_type equal to the row size selects row-wise binding. The offset is read through its
  // pointer when the fetch runs.
  stmt->ard->bind_type = sizeof(Row);
  stmt->ard->bind_offset_ptr = &offset;
  SQLUSMALLINT status[kRowset];
  SQLULEN processed = 0;
  stmt->ird->array_status_ptr = status;
  stmt->ird->rows_processed_ptr = &processed;

  ASSERT_EQ(nv_SQLFetch(stmt), OK);
  EXPECT_EQ(processed, kRowset);
  for (SQLULEN r = 0; r < kRowset; ++r) {
    Row row;
    // The row is copied out at the same 3 + 51r the driver wrote to.
    std::memcpy(&row, buffer.data() + kOffset + r * sizeof(Row), sizeof row);
    EXPECT_EQ(std::string(row.name), m.name(r));
    EXPECT_EQ(row.name_length, static_cast<SQLLEN>(m.name(r).size()));
    // Column 2 arrives as an SQLSMALLINT, and its text cell in the built rows is that number in
    // decimal.
    EXPECT_EQ(std::to_string(row.type), stmt->built.rows[r * stmt->result->field_count + 1]);
    // A fixed-length type's indicator is its size, 2 bytes.
    EXPECT_EQ(row.type_indicator, static_cast<SQLLEN>(sizeof(SQLSMALLINT)));
    EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
  }
  EXPECT_TRUE(guarded(buffer, 0, kOffset));
  EXPECT_TRUE(guarded(buffer, kOffset + sizeof(Row) * kRowset, buffer.size()));

  // The second rowset holds two rows; the rest of the rowset is no row,
  // and its cells stay as they were.
  std::fill(buffer.begin(), buffer.end(), kGuard);
  // Six rows with a rowset of 4 leave rows 4 and 5 for this fetch, so 2 rows are processed.
  ASSERT_EQ(nv_SQLFetch(stmt), OK);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[2], SQL_ROW_NOROW);
  EXPECT_EQ(status[3], SQL_ROW_NOROW);
  // Rows 2 and 3 of the rowset, and everything after them, keep their guard bytes.
  EXPECT_TRUE(guarded(buffer, kOffset + 2 * sizeof(Row), buffer.size()));
  // A fetch past the end answers SQL_NO_DATA and sets the processed count back to 0.
  EXPECT_EQ(nv_SQLFetch(stmt), NONE);
  EXPECT_EQ(processed, 0u);
}

// Column-wise, the offset moves both arrays. Row r's data is at names + 5 + 4r, and its length is
// at lengths + 5 + 8r when SQLLEN is 8 bytes.
TEST(Fetch, ColumnWiseBindingWithABindOffset) {
  constexpr SQLULEN kRowset = 3;
  constexpr SQLLEN kWidth = 4, kOffset = 5;
  MemoryResult m(kRowset, kRowset);
  Stmt *stmt = m.s();
  std::vector<unsigned char> names(kOffset + kWidth * kRowset + 8, kGuard);
  std::vector<unsigned char> lengths(kOffset + sizeof(SQLLEN) * kRowset + 8, kGuard);
  ASSERT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, names.data(), kWidth,
                          reinterpret_cast<SQLLEN *>(lengths.data())),
            OK);
  SQLLEN offset = kOffset;
  stmt->ard->bind_offset_ptr = &offset;
  // A 4-byte buffer takes 3 characters and a NUL, and the length still reports the whole name. A
  // 7-character name gives 3 characters and a length of 7.
  ASSERT_EQ(nv_SQLFetch(stmt), INFO) << "a type name longer than the buffer is cut";
  for (SQLULEN r = 0; r < kRowset; ++r) {
    const std::string want = m.name(r).substr(0, kWidth - 1);
    EXPECT_EQ(reinterpret_cast<char *>(names.data() + kOffset + r * kWidth), want);
    SQLLEN length;
    std::memcpy(&length, lengths.data() + kOffset + r * sizeof(SQLLEN), sizeof length);
    EXPECT_EQ(length, static_cast<SQLLEN>(m.name(r).size()));
  }
  EXPECT_TRUE(guarded(names, 0, kOffset));
  EXPECT_TRUE(guarded(names, kOffset + kWidth * kRowset, names.size()));
  EXPECT_TRUE(guarded(lengths, 0, kOffset));
  EXPECT_TRUE(guarded(lengths, kOffset + sizeof(SQLLEN) * kRowset, lengths.size()));
}

// Three rows with a rowset of 4. The extended fetch fills both the caller's array and the IRD's
// array, and keeps the caller's array in rowset_status_ex.
TEST(Fetch, ExtendedFetchFillsItsOwnAndTheIrdArrays) {
  MemoryResult m(3, 4);
  Stmt *stmt = m.s();
  SQLUSMALLINT mine[4] = {9, 9, 9, 9}, ird[4] = {9, 9, 9, 9};
  SQLULEN processed = 99, count = 99;
  stmt->ird->array_status_ptr = ird;
  stmt->ird->rows_processed_ptr = &processed;
  ASSERT_EQ(nvodbc_extended_fetch(stmt, SQL_FETCH_NEXT, 0, &count, mine), OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(stmt->options.rowset_status_ex, mine);
  for (SQLUSMALLINT *s : {mine, ird}) {
    EXPECT_EQ(s[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(s[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(s[3], SQL_ROW_NOROW);
  }
  // SQLFetch forgets the SQLExtendedFetch array.
  EXPECT_EQ(nv_SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), OK);
  EXPECT_EQ(stmt->options.rowset_status_ex, nullptr);
}

// SQL_NO_DATA maps to SQL_ROW_ERROR, just as SQL_ERROR does.
TEST(Fetch, RowStatusOfEachCode) {
  EXPECT_EQ(sqlreturn2row_status(SQL_SUCCESS), SQL_ROW_SUCCESS);
  EXPECT_EQ(sqlreturn2row_status(SQL_SUCCESS_WITH_INFO), SQL_ROW_SUCCESS_WITH_INFO);
  EXPECT_EQ(sqlreturn2row_status(SQL_ERROR), SQL_ROW_ERROR);
  EXPECT_EQ(sqlreturn2row_status(SQL_NO_DATA), SQL_ROW_ERROR);
}

// ard->count follows the highest column still bound. Unbinding a middle column only clears its
// data_ptr, and record 0 is column 1. Unbinding the last column drops every unbound record at the
// top, so the count goes from 3 to 2, then to 0.
TEST(Bind, UnbindingTheLastOrAMiddleColumn) {
  MemoryResult m(2);
  Stmt *stmt = m.s();
  char a[8], b[8], c[8];
  SQLLEN la, lb, lc;
  ASSERT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, a, 8, &la), OK);
  ASSERT_EQ(nv_SQLBindCol(stmt, 2, SQL_C_CHAR, b, 8, &lb), OK);
  ASSERT_EQ(nv_SQLBindCol(stmt, 3, SQL_C_CHAR, c, 8, &lc), OK);
  EXPECT_EQ(stmt->ard->count, 3);
  // A middle column keeps its record.
  EXPECT_EQ(nv_SQLBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), OK);
  EXPECT_EQ(stmt->ard->count, 3);
  EXPECT_EQ(desc_get_rec(stmt->ard, 0, false)->data_ptr, nullptr);
  // The last one goes; column 2 is still bound, so the count stops there.
  EXPECT_EQ(nv_SQLBindCol(stmt, 3, SQL_C_CHAR, nullptr, 0, nullptr), OK);
  EXPECT_EQ(stmt->ard->count, 2);
  // Unbinding column 2 now drops column 1 with it.
  EXPECT_EQ(nv_SQLBindCol(stmt, 2, SQL_C_CHAR, nullptr, 0, nullptr), OK);
  EXPECT_EQ(stmt->ard->count, 0);
}

// Unbinding a column releases every buffer of it: no fetch after writes
// into any of them, in whatever order the columns are bound, unbound and
// bound again (the cell a column's indicator was bound to was once still
// written).  A column bound with a length cell and no data buffer gets its
// length alone.
TEST(Bind, AnUnboundColumnsBuffersAreNotWrittenInAnyOrder) {
  // All 3! = 6 unbind orders are tried. Each fetch reads one row, and 1 + 3 + 3 = 7 fetches reach
  // row index 6.
  constexpr unsigned kColumns = 3;
  constexpr unsigned char kUnwritten = 0xA5;
  struct Buffers {
    char data[64];
    SQLLEN length;
  };
  unsigned order[kColumns] = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << "unbound in the order " << order[0] << order[1] << order[2]);
    MemoryResult m(12);
    Buffers b[kColumns];
    bool bound[kColumns] = {};
    const auto untouched = [&](unsigned c) {
      const auto *bytes = reinterpret_cast<const unsigned char *>(&b[c]);
      // Every byte of a column's buffers, its length included, must still hold the fill for the
      // column to count as untouched.
      return std::all_of(bytes, bytes + sizeof b[c], [&](unsigned char x) { return x == kUnwritten; });
    };
    const auto fetch = [&] {
      // The buffers are refilled before each fetch, so only that fetch's writes show.
      std::memset(b, kUnwritten, sizeof b);
      // This ASSERT leaves only the lambda, so the loop keeps going after a failure.
      ASSERT_EQ(SQLFetchScroll(m.h.stmt, SQL_FETCH_NEXT, 0), OK);
      for (unsigned c = 0; c < kColumns; ++c) EXPECT_EQ(untouched(c), !bound[c]) << "column " << c;
    };
    const auto bind = [&](unsigned c, bool data) {
      ASSERT_EQ(SQLBindCol(m.h.stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR,
                           data ? b[c].data : nullptr, sizeof b[c].data, &b[c].length),
                OK);
      bound[c] = true;
    };
    for (unsigned c = 0; c < kColumns; ++c) bind(c, true);
    fetch();
    for (unsigned c : order) {
      ASSERT_EQ(SQLBindCol(m.h.stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, nullptr, 0,
                           nullptr),
                OK);
      bound[c] = false;
      fetch();
    }
    // Rebinds in reverse order, order[2] then order[1] with their data buffers, and order[0] last
    // with its length cell alone.
    for (unsigned i = kColumns; i-- > 0;) {
      bind(order[i], i != 0);
      fetch();
    }
    // The length alone (of the seventh row), its data buffer left as it was.
    const char *value = m.s()->built.rows[6 * m.s()->result->field_count + order[0]];
    // A null cell gives SQL_NULL_DATA; any other cell gives its text length.
    EXPECT_EQ(b[order[0]].length, value ? SQLLEN(std::strlen(value)) : SQL_NULL_DATA);
    EXPECT_EQ(static_cast<unsigned char>(b[order[0]].data[0]), kUnwritten);
  } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST(Bind, ColumnZeroOrBeyondTheResultIsAnInvalidIndex) {
  MemoryResult m(2);
  char a[8];
  for (SQLUSMALLINT column : {SQLUSMALLINT{0}, SQLUSMALLINT{20}}) {
    EXPECT_EQ(nv_SQLBindCol(m.s(), column, SQL_C_CHAR, a, 8, nullptr), FAIL) << column;
    auto d = nvtest::diag_of(SQL_HANDLE_STMT, m.h.stmt);
    EXPECT_EQ(d.state, "07009");
    EXPECT_EQ(d.native, 9);
  }
}

// Looks for a name of at least 6 characters, so that two 2-character pieces still leave more to
// read. SQL_FETCH_ABSOLUTE counts from 1, hence row + 1.
TEST(GetData, ContinuesOnOneColumnAndStartsAgainOnAnother) {
  MemoryResult m(20);
  Stmt *stmt = m.s();
  uint64_t row = 0;
  while (m.name(row).size() < 6) ++row;
  ASSERT_EQ(nv_SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row + 1)), OK);
  const std::string name = m.name(row);
  char piece[3];
  SQLLEN length;
  // A 3-byte piece holds 2 characters and a NUL. The length reports what was left before the read:
  // the whole name, then the name minus 2.
  EXPECT_EQ(nv_SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), INFO);
  EXPECT_EQ(std::string(piece), name.substr(0, 2));
  EXPECT_EQ(length, static_cast<SQLLEN>(name.size()));
  EXPECT_EQ(nv_SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), INFO);
  EXPECT_EQ(std::string(piece), name.substr(2, 2));
  EXPECT_EQ(length, static_cast<SQLLEN>(name.size() - 2));
  // Another column, then back: the value starts again.
  SQLSMALLINT type = 0;
  // Reading another column resets column 1's position, so the next read of column 1 starts at
  // character 0.
  EXPECT_EQ(nv_SQLGetData(stmt, 2, SQL_C_SSHORT, &type, 0, nullptr), OK);
  EXPECT_EQ(std::to_string(type), stmt->built.rows[row * stmt->result->field_count + 1]);
  EXPECT_EQ(nv_SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), INFO);
  EXPECT_EQ(std::string(piece), name.substr(0, 2));
  EXPECT_EQ(nv_SQLGetData(stmt, 0, SQL_C_CHAR, piece, sizeof piece, &length), FAIL);
  EXPECT_EQ(nvtest::diag_of(SQL_HANDLE_STMT, m.h.stmt).state, "07009");
}

// ---------------------------------------------------------------------------
// The scroller's text routines

TEST(Scroller, BlockSizes) {
  // Worked sizes: 100 rows with a rowset of 30 round up to whole rowsets, 4 × 30 = 120. A cap of
  // 50 cuts that to 50, while a cap of 500 has no effect. 10 rows with a rowset of 30 still give
  // one rowset of 30, and a rowset of 0 leaves 100.
  struct Case {
    uint32_t size;
    SQLULEN rowset, cap;
    uint32_t block;
  } cases[] = {
      {0, 10, 0, 0},    {100, 1, 0, 100}, {100, 30, 0, 120}, {100, 30, 50, 50},
      {10, 30, 0, 30},  {100, 0, 0, 100}, {100, 1, 500, 100},
  };
  for (const Case &c : cases)
    EXPECT_EQ(calc_prefetch_number(c.size, c.rowset, c.cap), c.block)
        << c.size << " " << c.rowset << " " << c.cap;
}

TEST(Scroller, WhichStatementsAreReadInBlocks) {
  struct Case {
    const char *text;
    bool scrollable;
  } cases[] = {
      {"SELECT * FROM t", true},
      {"  select a, b from t where a > 1 order by b", true},
      {"  SELECT a\tFROM  t ", true},
      {"SELECT * FROM t;", true},
      {"SELECT * FROM t FOR UPDATE", false},
      {"SELECT * FROM t LOCK IN SHARE MODE", false},
      {"SELECT * FROM t LIMIT 5", false},
      {"SELECT * FROM t limit 5, 10", false},
      {"SELECT 1", false},
      {"SELECT", false},
      {"SELECT * FROM t -- all of it", false},
      {"SELECT * FROM t /* all", false},
      // A "#" or "--" inside a literal opens no comment; a LIMIT there is
      // no clause, one in a comment is none either.
      {"SELECT * FROM t WHERE c = '#1'", true},
      {"SELECT * FROM t WHERE c = '-- x'", true},
      {"SELECT * FROM t WHERE c = 'a LIMIT 1'", true},
      {"SELECT * FROM t /* LIMIT 1 */", true},
      {"SELECT * FROM t /*! LIMIT 1 */", false},
      {"SELECT * FROM t WHERE c = 'open", false},
      {"SHOW TABLES FROM test", false},
  };
  for (const Case &c : cases) {
    nvtest::DriverHandles h(SQL_OV_ODBC3);
    Stmt *stmt = h.s();
    // The literal is only borrowed; the pointer is cleared again before the handles are freed.
    stmt->stmt_text = const_cast<char *>(c.text);
    // scrollable reads this flag, so it is set here as the prepare would set it.
    stmt->text_kind.select = is_select_statement(c.text);  // as the prepare decides
    EXPECT_EQ(scrollable(stmt, c.text, c.text + std::strlen(c.text)), c.scrollable) << c.text;
    stmt->stmt_text = nullptr;
  }
}

// The clause is " LIMIT " (7), the start right-aligned in 20 characters, "," and the count
// right-aligned in 10, that is 38 characters, plus a NUL. This makes the length original + 39: 15
// + 39 = 54 for the first case.
TEST(Scroller, TheTextCarriesItsLimitClause) {
  using namespace std::string_literals;
  // The clause goes before a final ";", past the spaces, comments and
  // NULs after it, else at the end.
  struct Case {
    std::string text;
    uint32_t block;
    std::string sent;
  } cases[] = {
      {"SELECT * FROM t", 100, "SELECT * FROM t LIMIT                    0,       100\0"s},
      {"SELECT * FROM t ; ", 120,
       "SELECT * FROM t  LIMIT                    0,       120; \0"s},
      {"SELECT * FROM t ;  \0\0"s, 7,
       "SELECT * FROM t  LIMIT                    0,         7;  \0\0\0"s},
      {"SELECT * FROM t; -- all\n", 7,
       "SELECT * FROM t LIMIT                    0,         7; -- all\n\0"s},
      {"SELECT * FROM t WHERE c = ';'", 7,
       "SELECT * FROM t WHERE c = ';' LIMIT                    0,         7\0"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    nvtest::DriverHandles h(SQL_OV_ODBC3);
    Stmt *stmt = h.s();
    stmt->scroller.block = c.block;
    ASSERT_EQ(scroller_create(stmt, c.text.data(), c.text.size()), OK);
    // scroller_move answers block after the first move and 2 × block after the second.
    EXPECT_EQ(scroller_move(stmt), c.block);
    EXPECT_EQ(std::string(stmt->scroller.text, stmt->scroller.text_length), c.sent);
    EXPECT_EQ(stmt->scroller.text_length, c.text.size() + 39);
    EXPECT_EQ(scroller_move(stmt), 2u * c.block);
    const std::string moved = std::string(stmt->scroller.text);
    // The second window starts at row `block`, right-aligned in the 20-character field: for a
    // block of 7, that is 19 spaces and then "7".
    EXPECT_NE(moved.find(" LIMIT " + std::string(20 - std::to_string(c.block).size(), ' ') +
                         std::to_string(c.block) + ","),
              std::string::npos)
        << moved;
    EXPECT_TRUE(scroller_exists(stmt));
    scroller_reset(stmt);
    EXPECT_FALSE(scroller_exists(stmt));
  }
}

// Skips spaces, tabs and newlines; text made only of those gives its end.
TEST(Scroller, SkipLeadingSpaces) {
  EXPECT_STREQ(skip_leading_spaces(" \t\nx "), "x ");
  EXPECT_STREQ(skip_leading_spaces(" \t"), "");
}

// The word routines that nothing in the driver calls keep their own
// contract: where each leaves the position, and what it answers at the
// ends of the text.  How words are read is the statement reader's, tested
// with it.
TEST(Scroller, WordRoutinesMoveTheirPosition) {
  // Positions: SELECT at 2 to 7, a at 9, FROM at 11 to 14, t at 17, and end at 19.
  const char text[] = "  SELECT a\tFROM  t ";
  const char *end = text + sizeof text - 1;
  const char *pos = end;
  std::vector<std::string> back;
  // Walks back from end, answering the start of each word and leaving pos on it. With no word
  // left, it answers null with pos at text.
  while (const char *w = nvstr_get_prev_token(nullptr, &pos, text)) {
    EXPECT_EQ(pos, w);
    const char *e = w;
    while (e < end && !nvodbc_isspace(nullptr, e, end)) ++e;
    back.emplace_back(w, e);
  }
  EXPECT_EQ(back, (std::vector<std::string>{"t", "FROM", "a", "SELECT"}));
  EXPECT_EQ(pos, text) << "no word left: the position stands at the start";
  pos = text;
  EXPECT_EQ(nvstr_get_next_token(nullptr, &pos, end), text + 2);
  EXPECT_EQ(pos, text + 8) << "past the word";
  pos = text + 15;
  EXPECT_EQ(nvstr_get_next_token(nullptr, &pos, end), text + 17);
  EXPECT_EQ(nvstr_get_next_token(nullptr, &pos, end), nullptr);
  EXPECT_EQ(pos, end);
  // At end there is nothing to read, so end itself is not a space.
  EXPECT_FALSE(nvodbc_isspace(nullptr, end, end));
  // The keyword is a prefix of the word, in any case.
  EXPECT_EQ(find_token(nullptr, text, end, "from"), text + 11);
  EXPECT_EQ(find_token(nullptr, text, end, "SEL"), text + 2);
  EXPECT_EQ(find_token(nullptr, text, end, "LIMIT"), nullptr);
}

}  // namespace
