// Long values read in pieces over repeated calls: what each call delivers
// and reports, and, for every copy function and random buffer lengths,
// the rules every piece keeps (tests/driver/piece_reader.h).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/driver/conv_handles.h"
#include "tests/driver/piece_reader.h"

namespace {

using nvtest::column;
using nvtest::ConvHandles;
using nvtest::CopyKind;

// One expected call: the buffer length offered, the return code, the text delivered and the length
// reported. In the first case, a 4-byte buffer takes three characters plus the terminator. The
// reported lengths of 10, 7, 4 and 1 are what is still left of the value before each call.
struct Call {
  // 0 makes a call that only reports a length, as in the case "a length-only call changes
  // nothing".
  SQLLEN buffer_length;
  SQLRETURN rc;
  std::string text; // what the piece holds before its terminator
  SQLLEN length;
};

// One value read by a run of calls. column_charset is the column's collation and application is
// the collation ConvHandles is made with, so the two differ where the case converts. max_length
// goes into the statement's max_length option, and 0 leaves the value uncut.
struct PieceCase {
  const char *name;
  CopyKind kind;
  const char *column_charset;
  const char *application;
  std::string value;
  uint64_t max_length;
  // Made in order on the same value with no reset between them, so each call expects only what the
  // earlier ones left. Every run ends with a SQL_NO_DATA call.
  std::vector<Call> calls;
};

// Short names keep each row of kPieceCases to a few lines.
constexpr SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, END = SQL_NO_DATA;

const std::string kTen = "0123456789";

// In the hexadecimal cases, each source byte becomes two digits. A 5-byte buffer holds four digits
// plus the terminator, so three bytes come out as 4 and then 2 digits, with lengths 6 and 2. The
// maximum length counts source bytes: 5 keeps 5 of the ten binary bytes, cuts the third 2-byte
// character, and a limit of 1 still gives one byte as two digits.
const PieceCase kPieceCases[] = {
    {"ten characters in 4-byte pieces, copied", CopyKind::ansi, "utf8_general_ci", "utf8_general_ci",
     kTen, 0,
     {{4, INFO, "012", 10}, {4, INFO, "345", 7}, {4, INFO, "678", 4}, {4, OK, "9", 1}, {4, END, "", 0}}},
    {"ten characters in 4-byte pieces, converted", CopyKind::ansi, "latin1_swedish_ci",
     "utf8_general_ci", kTen, 0,
     {{4, INFO, "012", 10}, {4, INFO, "345", 7}, {4, INFO, "678", 4}, {4, OK, "9", 1}, {4, END, "", 0}}},
    {"a supplementary character in room for 2 units", CopyKind::wide, "utf8mb4_general_ci",
     "utf8_general_ci", "\xF0\x9F\x98\x80", 0,
     {{4, INFO, "\x3D\xD8", 4}, {4, OK, std::string("\x00\xDE", 2), 2}, {4, END, "", 0}}},
    {"a multibyte character split at a piece end", CopyKind::ansi, "latin1_swedish_ci",
     "utf8_general_ci", "a\xE9", 0, {{3, INFO, "a\xC3", 3}, {3, OK, "\xA9", 1}, {3, END, "", 0}}},
    {"e acute for latin1 waits for a buffer with room", CopyKind::ansi, "utf8_general_ci",
     "latin1_swedish_ci", "\xC3\xA9", 0, {{1, INFO, "", 1}, {10, OK, "\xE9", 1}, {10, END, "", 0}}},
    {"a length-only call changes nothing", CopyKind::ansi, "utf8_general_ci", "latin1_swedish_ci",
     "abc", 0, {{0, INFO, "", 3}, {10, OK, "abc", 3}, {10, END, "", 0}}},
    {"the maximum length limits bytes", CopyKind::binary, "binary", "utf8_general_ci", kTen, 5,
     {{4, INFO, "0123", 5}, {4, OK, "4", 1}, {4, END, "", 0}}},
    {"the maximum length drops a character it cuts", CopyKind::ansi, "utf8_general_ci",
     "latin1_swedish_ci", "\xC3\xA9\xC3\xA9\xC3\xA9", 5, {{10, OK, "\xE9\xE9", 2}, {10, END, "", 0}}},
    {"hexadecimal pieces", CopyKind::binhex, "binary", "utf8_general_ci", "\x01\x02\xAB", 0,
     {{5, INFO, "0102", 6}, {5, OK, "AB", 2}, {5, END, "", 0}}},
    {"a maximum length of 1 still lets hexadecimal through", CopyKind::binhex, "binary",
     "utf8_general_ci", "\xAB\xCD", 1, {{10, OK, "AB", 2}, {10, END, "", 0}}},
    {"an empty value is read once", CopyKind::binhex, "binary", "utf8_general_ci", "", 0,
     {{0, OK, "", 0}, {10, OK, "", 0}, {10, END, "", 0}}},
};

class Pieces : public ::testing::TestWithParam<PieceCase> {};

// Builds handles for each case and makes its calls in order, checking each call's return code,
// length and text.
TEST_P(Pieces, EachCall) {
  const PieceCase &c = GetParam();
  // Handles in the application's collation, so a column in another collation is converted on the
  // way out.
  ConvHandles h(c.application);
  // Set before the first call, since it limits the whole run of pieces.
  h.s()->options.max_length = c.max_length;
  const NorvikField field = column(NORVIK_TYPE_VAR_STRING, c.column_charset, 0, 255);
  std::string value = c.value;
  // Clears the read position so the first call starts at the value's beginning; later calls carry
  // on from where the one before stopped.
  reset_getdata_position(h.s());
  for (size_t i = 0; i < c.calls.size(); ++i) {
    const Call &call = c.calls[i];
    const nvtest::Piece piece = nvtest::read_piece(h.s(), c.kind, field, value, call.buffer_length);
    EXPECT_EQ(piece.rc, call.rc) << "call " << i + 1;
    // A SQL_NO_DATA call delivers nothing, so its length and text are not compared.
    if (call.rc == SQL_NO_DATA) continue;
    EXPECT_EQ(piece.length, call.length) << "call " << i + 1;
    // Only the buffer's first call.text.size() bytes are compared, so whatever follows the
    // expected text is not checked, and an empty expected text checks nothing.
    EXPECT_EQ(piece.buffer.substr(0, call.text.size()), call.text) << "call " << i + 1;
  }
}

// Each case gets a test name made from its description by case_name.
INSTANTIATE_TEST_SUITE_P(Cases, Pieces, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase> &param_info) {
                           return nvtest::case_name(param_info.param.name);
                         });

// Every copy function over values in several character sets, with buffer
// lengths drawn at random (the seed is fixed, so a failure repeats).
TEST(Pieces, InvariantWithRandomBufferLengths) {
  // One value, the collations on both sides, and the copy function that reads it.
  struct Source {
    CopyKind kind;
    const char *column_charset;
    const char *application;
    std::string value;
  };
  const std::string utf8_text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z0123456789";
  const std::string gb18030_text = "\xD6\xD0\xCE\xC4\x94\x39\xFC\x36" "abc\xA8\xA6";
  const std::string sjis_text = "\x93\xFA\x96\x7B\xB1xyz\x82\xA0";
  const std::string bad_utf8 = "ab\xFF\xC3(\xE4\xB8";
  // Covers each copy kind, conversions in both directions between several character sets, and
  // empty values for the ansi and wide copies.
  const Source sources[] = {
      {CopyKind::binary, "binary", "utf8_general_ci", std::string("\x00\x01\xFF\xFE\x80zz", 7)},
      {CopyKind::binhex, "binary", "utf8_general_ci", std::string("\x00\x01\xFF\xFE\x80zz", 7)},
      {CopyKind::ansi, "utf8mb4_general_ci", "utf8mb4_general_ci", utf8_text},
      {CopyKind::ansi, "utf8mb4_general_ci", "latin1_swedish_ci", utf8_text},
      {CopyKind::ansi, "latin1_swedish_ci", "utf8_general_ci", "\xE9t\xE9 caf\xE9"},
      {CopyKind::ansi, "gb18030_chinese_ci", "utf8mb4_general_ci", gb18030_text},
      {CopyKind::ansi, "utf8mb4_general_ci", "gb18030_chinese_ci", utf8_text},
      {CopyKind::ansi, "sjis_japanese_ci", "utf8_general_ci", sjis_text},
      {CopyKind::ansi, "utf8_general_ci", "latin1_swedish_ci", bad_utf8},
      {CopyKind::wide, "utf8mb4_general_ci", "utf8_general_ci", utf8_text},
      {CopyKind::wide, "gb18030_chinese_ci", "utf8_general_ci", gb18030_text},
      {CopyKind::wide, "sjis_japanese_ci", "utf8_general_ci", sjis_text},
      {CopyKind::wide, "utf8_general_ci", "utf8_general_ci", bad_utf8},
      {CopyKind::ansi, "utf8_general_ci", "utf8_general_ci", ""},
      {CopyKind::wide, "utf8_general_ci", "utf8_general_ci", ""},
  };
  // One engine serves all sources in order, so adding or moving a source changes the lengths every
  // later source draws.
  std::mt19937 random(20240611);
  // Buffer lengths of 0 to 12 inclusive, so length-only calls come up, and so do buffers with too
  // little room for even one piece.
  std::uniform_int_distribution<int> draw(0, 12);
  for (const Source &source : sources) {
    ConvHandles h(source.application);
    const NorvikField field = column(NORVIK_TYPE_BLOB, source.column_charset, 0, 65535);
    // 0 leaves values uncut; 3 and 7 cut the longer ones, often inside a multibyte character.
    for (uint64_t max_length : {uint64_t{0}, uint64_t{3}, uint64_t{7}}) {
      h.s()->options.max_length = max_length;
      // 20 rounds for each of 15 sources and 3 maximum lengths: 900 sequences of 16 lengths.
      for (int round = 0; round < 20; ++round) {
        std::vector<SQLLEN> lengths(16);
        for (SQLLEN &length : lengths) length = draw(random);
        // check_pieces returns an empty string when the pieces keep the rules in piece_reader.h,
        // otherwise a description that the failure prints.
        EXPECT_EQ(nvtest::check_pieces(h.s(), source.kind, field, source.value, lengths), "")
            << source.column_charset << " into " << source.application << ", kind "
            << static_cast<int>(source.kind) << ", max length " << max_length;
      }
    }
  }
}

}  // namespace
