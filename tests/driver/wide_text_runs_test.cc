// Character data read as UTF-16 where runs of ASCII are widened in one
// loop: for each character set, the whole conversion equals the one
// worked out character by character, and every piece length (so that a
// piece ends at every position, inside and between runs) keeps the piece
// rules of tests/driver/piece_reader.h, with and without a maximum length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/conv_handles.h"
#include "tests/driver/piece_reader.h"

namespace {

using nvtest::column;
using nvtest::ConvHandles;
using nvtest::CopyKind;

// UTF-8 text as the bytes of its UTF-16 units.
std::string utf16_bytes(const std::string &utf8) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    const SQLWCHAR w = static_cast<SQLWCHAR>(u);
    out.append(reinterpret_cast<const char *>(&w), sizeof w);
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

struct WideCase {
  const char *name;
  const char *column_charset;
  std::string value;    // in the column's character set
  std::string expected; // as UTF-8
  bool replaced;        // "?" stands in for something: 22018
};

const std::string kRun = "0123456789abcdefghij"; // longer than one 8-byte step

const WideCase kCases[] = {
    {"utf8mb4 runs broken by two, three and four byte characters", "utf8mb4_general_ci",
     kRun + "\xC3\xA9" + kRun + "\xE4\xB8\xAD" "x" "\xF0\x9F\x98\x80" + kRun + "\xC3\xA9",
     kRun + "\xC3\xA9" + kRun + "\xE4\xB8\xAD" "x" "\xF0\x9F\x98\x80" + kRun + "\xC3\xA9", false},
    {"utf8 with a character at each end", "utf8_general_ci", "\xE4\xB8\xAD" + kRun + "\xE6\x96\x87",
     "\xE4\xB8\xAD" + kRun + "\xE6\x96\x87", false},
    {"latin1", "latin1_swedish_ci", "caf\xE9 " + kRun + "\xFC" "ber",
     "caf\xC3\xA9 " + kRun + "\xC3\xBC" "ber", false},
    {"gbk with trail bytes in the ASCII range", "gbk_chinese_ci",
     kRun + "\xD6\xD0\x81\x40" "@" + kRun + "\xCE\xC4",
     kRun + "\xE4\xB8\xAD\xE4\xB8\x82" "@" + kRun + "\xE6\x96\x87", false},
    {"sjis with trail bytes in the ASCII range and half-width kana", "sjis_japanese_ci",
     "\x93\xFA\x96\x7B{" + kRun + "\xB1" "a\x82\xA0",
     "\xE6\x97\xA5\xE6\x9C\xAC{" + kRun + "\xEF\xBD\xB1" "a\xE3\x81\x82", false},
    {"swe7, whose bytes below 0x80 are not all ASCII", "swe7_swedish_ci", "@[\\]^`{|}~ab" + kRun,
     "\xC3\x89\xC3\x84\xC3\x96\xC3\x85\xC3\x9C\xC3\xA9\xC3\xA4\xC3\xB6\xC3\xA5\xC3\xBC" "ab" + kRun,
     false},
    {"ucs2, two bytes to every character", "ucs2_general_ci", std::string("\0A\0B\x00\xE9", 6),
     "AB\xC3\xA9", false},
    {"utf8 bytes that do not decode between runs", "utf8_general_ci",
     kRun + "\xFF" + kRun + "\xC3(" + kRun, kRun + "?" + kRun + "?(" + kRun, true},
    {"ASCII only", "utf8mb4_general_ci", kRun + kRun + "xyz", kRun + kRun + "xyz", false},
};

class WideRuns : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideRuns, WholeConversionMatchesCharacterByCharacter) {
  const WideCase &c = GetParam();
  ConvHandles h;
  const NorvikField field = column(NORVIK_TYPE_BLOB, c.column_charset, 0, 65535);
  std::string value = c.value;
  const std::string want = utf16_bytes(c.expected);
  reset_getdata_position(h.s());
  const SQLLEN size = static_cast<SQLLEN>(want.size() + 2);
  const nvtest::Piece whole = nvtest::read_piece(h.s(), CopyKind::wide, field, value, size);
  EXPECT_EQ(whole.rc, c.replaced ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
  EXPECT_EQ(whole.state, c.replaced ? "22018" : "");
  EXPECT_EQ(whole.length, static_cast<SQLLEN>(want.size()));
  EXPECT_EQ(whole.buffer.substr(0, want.size()), want);
  EXPECT_EQ(whole.buffer.substr(want.size(), 2), std::string(2, '\0'));

  // A length-only call first measures the same length.
  reset_getdata_position(h.s());
  const nvtest::Piece probe = nvtest::read_piece(h.s(), CopyKind::wide, field, value, 0);
  EXPECT_EQ(probe.length, static_cast<SQLLEN>(want.size()));
  EXPECT_EQ(probe.state, "01004");
}

TEST_P(WideRuns, EveryPieceLength) {
  const WideCase &c = GetParam();
  ConvHandles h;
  const NorvikField field = column(NORVIK_TYPE_BLOB, c.column_charset, 0, 65535);
  const SQLLEN most = static_cast<SQLLEN>(utf16_bytes(c.expected).size() + 4);
  for (uint64_t max_length = 0; max_length <= c.value.size(); max_length += 3) {
    h.s()->options.max_length = max_length;
    for (SQLLEN b = 4; b <= most; ++b) { // room for one unit and the terminator
      EXPECT_EQ(nvtest::check_pieces(h.s(), CopyKind::wide, field, c.value, {b}), "")
          << "buffer " << b << ", max length " << max_length;
      // A length-only call between pieces, and pieces of two sizes.
      EXPECT_EQ(nvtest::check_pieces(h.s(), CopyKind::wide, field, c.value, {b, 0, 5}), "")
          << "buffers " << b << ", 0, 5, max length " << max_length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideRuns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WideCase> &param_info) {
                           return nvtest::case_name(param_info.param.name);
                         });

}  // namespace
