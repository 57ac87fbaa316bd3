/*
  Tests of the Japanese character sets sjis, cp932, ujis and eucjpms:
  decoding and encoding (with the exact results for illegal, truncated and
  unmapped sequences), byte structure, display cells, escaping, and the
  case-insensitive collations.
*/
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"
#include "tests/common/test_util.h"

namespace {

using charset_test::sign;

// Scans the null-terminated nv_compiled_named list for an exact name match; a name that is not
// there records a non-fatal gtest failure carrying the name and returns nullptr.
const charset_info *named(const char *name) {
  for (charset_info *const *p = nv_compiled_named; *p; p++)
    if (std::strcmp((*p)->name, name) == 0) return *p;
  ADD_FAILURE() << name;
  return nullptr;
}

/* Byte texts are written as hexadecimal digits; the ones under test are
   heap copies of exactly their bytes, so that a read past the end is
   caught by the sanitizer. */
constexpr auto hex = nvtest::unhex_bytes;
using Exact = nvtest::ExactBuffer;

// Each row feeds its exact bytes to mb_wc and checks the result. A positive result is the number
// of bytes consumed, and 0 is what the illegal rows expect. The rows pair -101 with empty input,
// -102 with a lone lead of a two-byte character and -103 with a cut three-byte one. -2 and -3
// follow complete unmapped sequences of two and three bytes. Example: "8740" is -2 in
// sjis_japanese_ci, but 2 with 0x2460 in cp932_japanese_ci.
TEST(JapaneseSets, DecodeExactResults) {
  struct Case {
    const char *cs;
    const char *bytes;
    int result;
    nv_wc_t wc;  // checked when result is positive or -2/-3
  } cases[] = {
      {"sjis_japanese_ci", "", -101, 0},         {"sjis_japanese_ci", "5C", 1, 0x5C},
      {"sjis_japanese_ci", "815F", 2, 0x5C},     {"sjis_japanese_ci", "A1", 1, 0xFF61},
      {"sjis_japanese_ci", "DF", 1, 0xFF9F},     {"sjis_japanese_ci", "8740", -2, 0},
      {"sjis_japanese_ci", "81", -102, 0},       {"sjis_japanese_ci", "8160", 2, 0x301C},
      {"sjis_japanese_ci", "817C", 2, 0x2212},   {"sjis_japanese_ci", "8191", 2, 0xA2},
      {"sjis_japanese_ci", "93FA", 2, 0x65E5},   {"sjis_japanese_ci", "FD40", -2, 0},
      {"sjis_japanese_ci", "8041", -2, 0},       {"sjis_bin", "F040", -2, 0},
      {"sjis_japanese_ci", "8180", 2, 0xF7},     {"cp932_japanese_ci", "8180", 2, 0xF7},
      {"cp932_japanese_ci", "8160", 2, 0xFF5E},  {"cp932_japanese_ci", "815F", 2, 0xFF3C},
      {"cp932_japanese_ci", "817C", 2, 0xFF0D},  {"cp932_japanese_ci", "8191", 2, 0xFFE0},
      {"cp932_japanese_ci", "8740", 2, 0x2460},  {"cp932_japanese_ci", "F040", 2, 0xE000},
      {"cp932_japanese_ci", "F9FC", 2, 0xE757},  {"cp932_japanese_ci", "FA5C", 2, 0x7E8A},
      {"cp932_japanese_ci", "ED40", 2, 0x7E8A},  {"cp932_japanese_ci", "A1", 1, 0xFF61},
      {"cp932_japanese_ci", "81", -102, 0},      {"cp932_japanese_ci", "FC4C", -2, 0},
      {"ujis_japanese_ci", "", -101, 0},         {"ujis_japanese_ci", "A1C1", 2, 0x301C},
      {"ujis_japanese_ci", "A1DD", 2, 0x2212},   {"ujis_japanese_ci", "A1C2", 2, 0x2016},
      {"ujis_japanese_ci", "8FA2B7", 3, 0x7E},   {"ujis_japanese_ci", "F9A1", 2, 0xE178},
      {"ujis_japanese_ci", "F5A1", 2, 0xE000},   {"ujis_japanese_ci", "8FF5A1", 3, 0xE3AC},
      {"ujis_japanese_ci", "8FFEFE", 3, 0xE757}, {"ujis_japanese_ci", "8EB6", 2, 0xFF76},
      {"ujis_japanese_ci", "8FB0A1", 3, 0x4E02}, {"ujis_japanese_ci", "ADA1", -2, 0},
      {"ujis_japanese_ci", "8FA2A1", -3, 0},     {"ujis_japanese_ci", "8FF3F3", -3, 0},
      {"ujis_japanese_ci", "8EA0", 0, 0},        {"ujis_japanese_ci", "8EE0", 0, 0},
      {"ujis_japanese_ci", "A1", -102, 0},       {"ujis_japanese_ci", "8E", -102, 0},
      {"ujis_japanese_ci", "8F", -103, 0},       {"ujis_japanese_ci", "8FA2", -103, 0},
      {"ujis_japanese_ci", "8F41", 0, 0},        {"ujis_japanese_ci", "8FA1A0", 0, 0},
      {"ujis_japanese_ci", "A141", 0, 0},        {"ujis_japanese_ci", "80", 0, 0},
      {"ujis_japanese_ci", "FF", 0, 0},          {"ujis_bin", "A2CC", 2, 0xAC},
      {"eucjpms_japanese_ci", "A1C1", 2, 0xFF5E}, {"eucjpms_japanese_ci", "8FA2B7", 3, 0xFF5E},
      {"eucjpms_japanese_ci", "A1DD", 2, 0xFF0D}, {"eucjpms_japanese_ci", "A1C2", 2, 0x2225},
      {"eucjpms_japanese_ci", "A2CC", 2, 0xFFE2}, {"eucjpms_japanese_ci", "ADA1", 2, 0x2460},
      {"eucjpms_japanese_ci", "8FF3F3", 3, 0x2170}, {"eucjpms_japanese_ci", "8FF4FE", 3, 0x9ED1},
      {"eucjpms_japanese_ci", "F9A1", 2, 0xE178}, {"eucjpms_japanese_ci", "8FF5A1", 3, 0xE3AC},
      {"eucjpms_japanese_ci", "8F", -103, 0},    {"eucjpms_bin", "8EA0", 0, 0},
  };
  // Each row resolves its set by name and decodes a fresh heap copy of just its bytes.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + c.bytes);
    const charset_info *cs = named(c.cs);
    Exact in(hex(c.bytes));
    // The rows for -2 and -3 expect 0, so starting from a value no row expects shows that mb_wc
    // cleared the output rather than leaving it alone.
    nv_wc_t wc = 0xDEAD;
    // The range spans exactly the heap copy, so a decoder that looks past the end of a truncated
    // row such as "8FA2" is caught by the sanitizer.
    int r = cs->cset->mb_wc(cs, &wc, in.begin(), in.end());
    EXPECT_EQ(r, c.result);
    // For 0 and the -10n results the output is left unchecked; those rows carry no code point.
    if (r > 0 || r == -2 || r == -3) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

// wc_mb gets a destination of exactly room bytes. A result of 0 means the set has no bytes for the
// code point; a negative result means the room is too small. Example: 0x5C in sjis_japanese_ci
// becomes the two bytes 815F, so room 1 gives -102 and room 0 gives -101. cp932_japanese_ci writes
// the single byte 5C instead.
TEST(JapaneseSets, EncodeExactResultsWithinRoom) {
  struct Case {
    const char *cs;
    nv_wc_t wc;
    size_t room;
    int result;
    const char *bytes;
  } cases[] = {
      {"sjis_japanese_ci", 0x5C, 2, 2, "815F"},     {"sjis_japanese_ci", 0x5C, 1, -102, ""},
      {"sjis_japanese_ci", 0x5C, 0, -101, ""},      {"sjis_japanese_ci", 0x41, 1, 1, "41"},
      {"sjis_japanese_ci", 0xFF61, 1, 1, "A1"},     {"sjis_japanese_ci", 0x65E5, 1, -102, ""},
      {"sjis_japanese_ci", 0x65E5, 2, 2, "93FA"},   {"sjis_japanese_ci", 0x301C, 2, 2, "8160"},
      {"sjis_japanese_ci", 0x2460, 2, 0, ""},       {"sjis_japanese_ci", 0xFF3C, 2, 0, ""},
      {"sjis_japanese_ci", 0xA5, 2, 0, ""},         {"sjis_japanese_ci", 0x1F600, 4, 0, ""},
      {"cp932_japanese_ci", 0x5C, 1, 1, "5C"},      {"cp932_japanese_ci", 0x7E8A, 2, 2, "FA5C"},
      {"cp932_japanese_ci", 0x4E00, 1, -102, ""},   {"cp932_japanese_ci", 0xE000, 2, 2, "F040"},
      {"cp932_japanese_ci", 0x2460, 2, 2, "8740"},  {"cp932_japanese_ci", 0xFF5E, 2, 2, "8160"},
      {"cp932_japanese_ci", 0x2170, 2, 2, "FA40"},  {"cp932_japanese_ci", 0xFFE2, 2, 2, "81CA"},
      {"cp932_japanese_ci", 0x2235, 2, 2, "81E6"},  {"cp932_japanese_ci", 0xFF9F, 1, 1, "DF"},
      {"ujis_japanese_ci", 0xE3AC, 3, 3, "8FF5A1"}, {"ujis_japanese_ci", 0xE3AC, 2, -103, ""},
      {"ujis_japanese_ci", 0xE757, 3, 3, "8FFEFE"}, {"ujis_japanese_ci", 0xE000, 2, 2, "F5A1"},
      {"ujis_japanese_ci", 0xE3AB, 1, -102, ""},    {"ujis_japanese_ci", 0xFF61, 2, 2, "8EA1"},
      {"ujis_japanese_ci", 0xFF61, 1, -102, ""},    {"ujis_japanese_ci", 0x301C, 2, 2, "A1C1"},
      {"ujis_japanese_ci", 0x4E02, 3, 3, "8FB0A1"}, {"ujis_japanese_ci", 0x4E02, 2, -103, ""},
      {"ujis_japanese_ci", 0xFF5E, 3, 0, ""},       {"ujis_japanese_ci", 0x7E, 0, -101, ""},
      {"eucjpms_japanese_ci", 0xFF5E, 2, 2, "A1C1"},
      {"eucjpms_japanese_ci", 0x2170, 3, 3, "8FF3F3"},
      {"eucjpms_japanese_ci", 0x2460, 2, 2, "ADA1"}, {"eucjpms_japanese_ci", 0x2160, 2, 2, "ADB5"},
      {"eucjpms_japanese_ci", 0x301C, 3, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + std::to_string(c.wc));
    const charset_info *cs = named(c.cs);
    // Only the first room bytes are filled with 0xEE and handed to wc_mb, so a failing call that
    // still wrote into its room is caught below.
    std::unique_ptr<uint8_t[]> out(new uint8_t[c.room + 1]);
    std::memset(out.get(), 0xEE, c.room);
    int r = cs->cset->wc_mb(cs, c.wc, out.get(), out.get() + c.room);
    EXPECT_EQ(r, c.result);
    std::vector<uint8_t> want = hex(c.bytes);
    // On success the bytes written must equal the row's bytes exactly, no more and no fewer.
    if (r > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out.get(), out.get() + r), want);
    } else {
      for (size_t i = 0; i < c.room; i++) EXPECT_EQ(out[i], 0xEE) << "wrote byte " << i;
    }
  }
}

/* The same text in each set, as Python's codecs write it, converts to the
   same code points and back to the same bytes. */
TEST(JapaneseSets, SampleTextRoundTrips) {
  // These twelve code points are what each sample text decodes to, one character at a time.
  const std::vector<nv_wc_t> text = {0x61,   0x5A,   0x65E5, 0x672C, 0x8A9E, 0xFF76,
                                     0xFF85, 0x30FC, 0x3012, 0x6F22, 0x5B57, 0x9C2F};
  // The sample takes 20 bytes here, with its two half-width katakana at one byte each. The euc
  // text below writes each of those with an 8E prefix, so it takes 22 bytes for the same twelve
  // characters.
  const std::string sjis = "615a93fa967b8ceab6c5815b81a78abf8e9a88f1";
  const std::string euc = "615ac6fccbdcb8ec8eb68ec5a1bca2a9b4c1bbfab0f3";
  const std::pair<const char *, std::string> cases[] = {
      {"sjis_japanese_ci", sjis}, {"cp932_japanese_ci", sjis},
      {"ujis_japanese_ci", euc},  {"eucjpms_japanese_ci", euc}};
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const charset_info *cs = named(name);
    Exact in(hex(bytes));
    std::vector<nv_wc_t> got;
    // The loop steps by each result. ASSERT_GT leaves the test at the first result that is not
    // positive, since p would otherwise stand still.
    for (const uint8_t *p = in.begin(); p < in.end();) {
      nv_wc_t wc = 0;
      int r = cs->cset->mb_wc(cs, &wc, p, in.end());
      ASSERT_GT(r, 0);
      got.push_back(wc);
      p += r;
    }
    EXPECT_EQ(got, text);
    // back has exactly the input's size, and each wc_mb call gets only the room still left. The
    // re-encoding therefore has to fit byte for byte into the space the original used.
    std::vector<uint8_t> back(in.size());
    uint8_t *o = back.data();
    for (nv_wc_t wc : text) {
      int r = cs->cset->wc_mb(cs, wc, o, back.data() + back.size());
      ASSERT_GT(r, 0);
      o += r;
    }
    EXPECT_EQ(o, back.data() + back.size());
    EXPECT_EQ(back, hex(bytes));
    // numchars must count the same twelve characters over the raw bytes.
    EXPECT_EQ(cs->cset->numchars(cs, in.chars(), in.chars_end()), text.size());
  }
}

// ismbchar returns the length of a complete, valid multibyte character at the start, or 0.
// mbcharlen judges the first byte alone. So a lone sjis "81" gives 0 and 2, and "817F" is refused
// for its trail byte yet still reports 2. The ujis "8FA1" gives 0 and 3, and one-byte texts such
// as sjis "A1A1" give 0 and 1.
TEST(JapaneseSets, CharacterLengths) {
  struct Case {
    const char *cs;
    const char *bytes;
    unsigned ismbchar;
    unsigned mbcharlen;  // of the first byte
  } cases[] = {
      {"sjis_japanese_ci", "815C", 2, 2},   {"sjis_japanese_ci", "E040", 2, 2},
      {"sjis_japanese_ci", "FC7E", 2, 2},   {"sjis_japanese_ci", "817F", 0, 2},
      {"sjis_japanese_ci", "81", 0, 2},     {"sjis_japanese_ci", "A1A1", 0, 1},
      {"sjis_japanese_ci", "A040", 0, 1},   {"sjis_japanese_ci", "FD40", 0, 1},
      {"sjis_japanese_ci", "5C5C", 0, 1},   {"cp932_japanese_ci", "9F5C", 2, 2},
      {"sjis_japanese_ci", "8180", 2, 2},   {"cp932_japanese_ci", "8180", 2, 2},  // trail 0x80
      {"cp932_japanese_ci", "E03F", 0, 2},  {"ujis_japanese_ci", "A1A1", 2, 2},
      {"ujis_japanese_ci", "A1A0", 0, 2},   {"ujis_japanese_ci", "8EA1", 2, 2},
      {"ujis_japanese_ci", "8EE0", 0, 2},   {"ujis_japanese_ci", "8FA1A1", 3, 3},
      {"ujis_japanese_ci", "8FA1", 0, 3},   {"ujis_japanese_ci", "8FA15C", 0, 3},
      {"ujis_japanese_ci", "A1", 0, 2},     {"ujis_japanese_ci", "80A1", 0, 1},
      {"eucjpms_japanese_ci", "8FFEFE", 3, 3}, {"eucjpms_japanese_ci", "FEFE", 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + c.bytes);
    const charset_info *cs = named(c.cs);
    Exact in(hex(c.bytes));
    EXPECT_EQ(cs->cset->ismbchar(cs, in.chars(), in.chars_end()), c.ismbchar);
    EXPECT_EQ(cs->cset->mbcharlen(cs, in.begin()[0]), c.mbcharlen);
  }
}

// well_formed_len stops after n characters or at the first bad or cut sequence, returns the bytes
// before that point, and sets error to 1 on a bad stop. numcells counts cells over the whole input
// whatever n is. Example: "41A193FA" with n 2 gives 2 bytes but still 4 cells. The ujis row's 6
// cells split as 1+2+1+2 over the letter, the two-byte character, the 8E kana and the three-byte
// character.
TEST(JapaneseSets, WellFormedPrefixAndCells) {
  struct Case {
    const char *cs;
    const char *bytes;
    size_t n;
    size_t length;
    int error;
    size_t cells;
  } cases[] = {
      {"sjis_japanese_ci", "41A193FA", 10, 4, 0, 4},
      {"sjis_japanese_ci", "41A193FA", 2, 2, 0, 4},
      {"sjis_japanese_ci", "4193", 10, 1, 1, 3},  // lead byte at the end
      {"sjis_japanese_ci", "41817F42", 10, 1, 1, 4},
      {"sjis_japanese_ci", "41A042", 10, 1, 1, 3},
      {"cp932_japanese_ci", "F040FD", 10, 2, 1, 4},
      {"ujis_japanese_ci", "41A1A18EB68FB0A1", 10, 8, 0, 6},
      {"ujis_japanese_ci", "8EA0", 10, 2, 0, 1},
      {"ujis_japanese_ci", "41A1", 10, 1, 1, 3},
      {"ujis_japanese_ci", "418FB0", 10, 1, 1, 3},
      {"ujis_japanese_ci", "41A141", 10, 1, 1, 3},
      {"ujis_japanese_ci", "4180", 10, 1, 1, 3},
      {"eucjpms_japanese_ci", "41A1", 10, 1, 1, 3},  // cut-off character: an error too
      {"eucjpms_japanese_ci", "418FB0", 10, 1, 1, 3},
      {"eucjpms_japanese_ci", "41A1A18EB6", 2, 3, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + c.bytes);
    const charset_info *cs = named(c.cs);
    Exact in(hex(c.bytes));
    // error starts at -1, so the check shows that well_formed_len stored a value, including a
    // plain 0.
    int error = -1;
    EXPECT_EQ(cs->cset->well_formed_len(cs, in.chars(), in.chars_end(), c.n, &error), c.length);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cs->cset->numcells(cs, in.chars(), in.chars_end()), c.cells);
  }
}

// ctype is indexed by byte plus one, so its first 129 entries cover index 0 and the ASCII bytes
// and must equal latin1's. Above that, the three-byte sets mark 8E, 8F and A1..FE as punctuation.
// The other sets mark every byte up to FC, and every other byte is 0.
TEST(JapaneseSets, ByteTables) {
  for (const char *name : {"sjis_japanese_ci", "cp932_bin", "ujis_bin", "eucjpms_japanese_ci"}) {
    SCOPED_TRACE(name);
    const charset_info *cs = named(name);
    ASSERT_NE(cs->ctype, nullptr);
    EXPECT_EQ(std::memcmp(cs->ctype, ctype_latin1, 129), 0);
    bool euc = cs->mbmaxlen == 3;
    for (unsigned b = 0x80; b < 256; b++) {
      bool punct = euc ? (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) : b <= 0xFC;
      EXPECT_EQ(cs->ctype[b + 1], punct ? CTYPE_PUNCT : 0) << b;
    }
    // The case tables change ASCII letters but map the high byte 0xE0 to itself.
    EXPECT_EQ(cs->to_upper[uint8_t{'q'}], 'Q');
    EXPECT_EQ(cs->to_lower[uint8_t{'Q'}], 'q');
    EXPECT_EQ(cs->to_upper[0xE0], 0xE0);
  }
  // The ujis sort table folds 'a' onto 'A', while sjis sorts 0x5C as itself.
  EXPECT_EQ(named("ujis_japanese_ci")->sort_order[uint8_t{'a'}], 'A');
  EXPECT_EQ(named("sjis_japanese_ci")->sort_order[0x5C], 0x5C);
}

/* A trail byte 0x5C inside a character is no backslash; a lone one is. */
TEST(JapaneseSets, EscapingKeepsBackslashTrailBytes) {
  struct Case {
    const char *cs;
    std::string in, out;
  } cases[] = {
      {"sjis_japanese_ci", "\x95\x5C'", "\x95\x5C\\'"},
      {"cp932_japanese_ci", "\x95\x5C\x5C", "\x95\x5C\\\\"},
      {"sjis_japanese_ci", "a\\", "a\\\\"},
      {"ujis_japanese_ci", "\xB0\xA1\\", "\xB0\xA1\\\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    const charset_info *cs = named(c.cs);
    // Each tested set either has escape_with_backslash_is_dangerous set or is a three-byte set.
    EXPECT_TRUE(cs->escape_with_backslash_is_dangerous || cs->mbmaxlen == 3);
    char out[32];
    // Example: for sjis "\x95\x5C'" the escaper keeps 95 5C whole and puts a backslash only before
    // the quote, while the lone backslash after "a" is doubled.
    size_t n = escape_string_for_norvik(cs, out, sizeof out, c.in.data(), c.in.size());
    EXPECT_EQ(std::string(out, n), c.out);
  }
}

/* Every character a set decodes encodes to bytes that decode to it again
   (duplicates may come back as the preferred code). */
TEST(JapaneseSets, EveryDecodedCharacterEncodes) {
  // check counts only inputs that decode to exactly n bytes. It re-encodes the code point into
  // three bytes of room and decodes that again. A failure is counted when any step fails or the
  // code point changes, and only the first five are reported.
  for (const char *name : {"sjis_bin", "cp932_bin", "ujis_bin", "eucjpms_bin"}) {
    SCOPED_TRACE(name);
    const charset_info *cs = named(name);
    size_t mapped = 0, failures = 0;
    auto check = [&](const uint8_t *in, size_t n) {
      nv_wc_t wc = 0, back = 0;
      // A two-byte input whose lead decodes on its own returns 1 and is skipped. A one-byte
      // character is therefore counted once, by the one-byte check, not once per trail byte.
      if (cs->cset->mb_wc(cs, &wc, in, in + n) != static_cast<int>(n)) return;
      mapped++;
      uint8_t out[3];
      int w = cs->cset->wc_mb(cs, wc, out, out + 3);
      if (w <= 0 || cs->cset->mb_wc(cs, &back, out, out + w) != w || back != wc) {
        if (failures++ < 5) ADD_FAILURE() << std::hex << wc << " from " << int(in[0]);
      }
    };
    for (unsigned b = 0x80; b < 0x100; b++) {
      uint8_t one[1] = {static_cast<uint8_t>(b)};
      check(one, 1);
      for (unsigned t = 0; t < 0x100; t++) {
        uint8_t two[2] = {static_cast<uint8_t>(b), static_cast<uint8_t>(t)};
        check(two, 2);
        // Only an 8F lead in a three-byte set takes a third byte, tried over A1..FE while the
        // second byte runs over all 256 values.
        if (b == 0x8F && cs->mbmaxlen == 3)
          for (unsigned u = 0xA1; u < 0xFF; u++) {
            uint8_t three[3] = {0x8F, static_cast<uint8_t>(t), static_cast<uint8_t>(u)};
            check(three, 3);
          }
      }
    }
    EXPECT_GE(mapped, 6942u);  // JIS X 0208 and the katakana at least
  }
}

/* Case mapping changes single letters only; a trail byte that looks like
   a letter stays, or the character would turn into another one. */
TEST(JapaneseSets, CaseMappingKeepsDoubleByteCharacters) {
  struct Case {
    const char *cs;
    std::string in, upper, lower;
  } cases[] = {
      {"sjis_japanese_ci", "a\x83\x41" "b\x83\x61", "A\x83\x41" "B\x83\x61",
       "a\x83\x41" "b\x83\x61"},
      {"cp932_japanese_ci", "Xy\x95\x5C\xB1", "XY\x95\x5C\xB1", "xy\x95\x5C\xB1"},
      {"ujis_japanese_ci", "aB\xA5\xA2\x8E\xB1", "AB\xA5\xA2\x8E\xB1", "ab\xA5\xA2\x8E\xB1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs);
    const charset_info *cs = named(c.cs);
    std::string up = c.in, down = c.in;
    // caseup and casedn work in place, with source and destination the same buffer, and must
    // report the full size as written.
    EXPECT_EQ(cs->cset->caseup(cs, up.data(), up.size(), up.data(), up.size()), up.size());
    EXPECT_EQ(cs->cset->casedn(cs, down.data(), down.size(), down.data(), down.size()),
              down.size());
    // Example: in the sjis row only a and b change; the trail bytes 41 and 61 of the two
    // double-byte characters stay as they are.
    EXPECT_EQ(up, c.upper);
    EXPECT_EQ(down, c.lower);
    std::string z = c.in;
    // caseup_str works on the NUL-terminated text behind data() and must agree with caseup.
    cs->cset->caseup_str(cs, z.data());
    EXPECT_EQ(z, c.upper);
    EXPECT_EQ(cs->coll->strcasecmp(cs, c.upper.c_str(), c.lower.c_str()), 0);
  }
  const charset_info *sjis = named("sjis_japanese_ci");
  // Two sjis characters that differ only in the trail byte 41 against 61 compare unequal, so
  // strcasecmp does not fold trail bytes either.
  EXPECT_NE(sjis->coll->strcasecmp(sjis, "\x83\x41", "\x83\x61"), 0);
}


// strnncoll compares the bytes as given, while strnncollsp compares as if the shorter side were
// padded with spaces. So "ab" against "ab  " is -1, then 0. "ab" against "ab\t" is -1, then 1,
// because the tab byte 0x09 sorts below the space padding. The ujis three-byte character sorts
// before the two-byte "\xB0\xA1".
TEST(JapaneseCollations, Order) {
  struct Case {
    const char *cs;
    std::string a, b;
    int coll;    // strnncoll
    int collsp;  // strnncollsp
  } cases[] = {
      {"sjis_japanese_ci", "abc", "ABC", 0, 0},
      {"sjis_japanese_ci", "\x81\x40", "\x88\x9F", -1, -1},
      {"sjis_japanese_ci", "\x88\x9F", "\x81\x40", 1, 1},
      {"sjis_japanese_ci", "\x93\xFA", "\x93\xFA", 0, 0},
      {"sjis_japanese_ci", "\xA1", "\x81\x40", 1, 1},  // a katakana byte against a lead byte
      {"sjis_japanese_ci", "ab", "ab  ", -1, 0},
      {"sjis_japanese_ci", "ab", "ab\t", -1, 1},
      {"sjis_japanese_ci", "ab x", "ab", 1, 1},
      {"sjis_japanese_ci", "\x93", "\x93\xFA", -1, -1},
      {"cp932_japanese_ci", "\xFA\x40", "\xED\x40", 1, 1},
      {"cp932_japanese_ci", "a\x81\x40", "A\x81\x40", 0, 0},
      {"ujis_japanese_ci", "abc", "ABC", 0, 0},
      {"ujis_japanese_ci", "\xA1\xA2", "\xA1\xA3", -1, -1},
      {"ujis_japanese_ci", "\x8F\xB0\xA1", "\xB0\xA1", -1, -1},
      {"ujis_japanese_ci", "x", "x   ", -1, 0},
      {"eucjpms_japanese_ci", "Zz", "zZ", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + c.a + " / " + c.b);
    const charset_info *cs = named(c.cs);
    // Both sides are exact heap copies, so neither comparison may read past either length.
    Exact a(std::vector<uint8_t>(c.a.begin(), c.a.end()));
    Exact b(std::vector<uint8_t>(c.b.begin(), c.b.end()));
    EXPECT_EQ(sign(cs->coll->strnncoll(cs, a.begin(), a.size(), b.begin(), b.size(), false)),
              c.coll);
    EXPECT_EQ(sign(cs->coll->strnncollsp(cs, a.begin(), a.size(), b.begin(), b.size())), c.collsp);
  }
  const charset_info *sjis = named("sjis_japanese_ci");
  // With the prefix flag true, "abcd" against "AB" gives 0: only b's length of a is compared, with
  // case folded.
  EXPECT_EQ(sjis->coll->strnncoll(sjis, (const uint8_t *)"abcd", 4, (const uint8_t *)"AB", 2,
                                  true),
            0);
  EXPECT_EQ(sjis->coll->strcasecmp(sjis, "Hello", "hELLO"), 0);
}

// like_range fills room bytes of both min and max. '_' becomes 0 in min and FF in max, '%' fills
// the rest that way, and room left after the pattern gets spaces. The escaped row shows that the
// escape takes the whole double-byte character, trail 5C included, giving 4 bytes. For "\x95\x5C%"
// min_length is 6 under sjis_japanese_ci but 2 under sjis_bin.
TEST(JapaneseCollations, LikeRanges) {
  struct Case {
    const char *cs;
    std::string pattern;
    size_t room;
    std::string min, max;
    size_t min_length, max_length;
  } cases[] = {
      {"sjis_japanese_ci", "a_b", 8, std::string("a\0b     ", 8), "a\xFF" "b     ", 3, 3},
      {"cp932_japanese_ci", "a_b", 8, std::string("a\0b     ", 8), "a\xFF" "b     ", 3, 3},
      // an escaped double-byte character whose trail byte is the escape
      {"sjis_japanese_ci", "a\\\x95\x5C" "b", 8, "a\x95\x5C" "b    ", "a\x95\x5C" "b    ", 4, 4},
      {"sjis_japanese_ci", "\x95\x5C%", 6, std::string("\x95\x5C\0\0\0\0", 6),
       "\x95\x5C\xFF\xFF\xFF\xFF", 6, 6},
      {"sjis_bin", "\x95\x5C%", 6, std::string("\x95\x5C\0\0\0\0", 6),
       "\x95\x5C\xFF\xFF\xFF\xFF", 2, 6},
      // at most room / 2 pattern characters
      {"sjis_japanese_ci", "abcdef", 4, "ab  ", "ab  ", 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " " + c.pattern);
    const charset_info *cs = named(c.cs);
    std::unique_ptr<char[]> mn(new char[c.room]), mx(new char[c.room]);
    // No row expects 99, so a like_range that leaves a length unset fails the checks.
    size_t min_length = 99, max_length = 99;
    Exact p(std::vector<uint8_t>(c.pattern.begin(), c.pattern.end()));
    // like_range must return false for every row.
    EXPECT_FALSE(cs->coll->like_range(cs, p.chars(), p.size(), '\\', '_', '%', c.room, mn.get(),
                                      mx.get(), &min_length, &max_length));
    EXPECT_EQ(std::string(mn.get(), c.room), c.min);
    EXPECT_EQ(std::string(mx.get(), c.room), c.max);
    EXPECT_EQ(min_length, c.min_length);
    EXPECT_EQ(max_length, c.max_length);
  }
}

// Looks each collation up with get_charset_by_name instead of the local scan. It checks that the
// collation points at its set's handler and at its own collation handler. Every _bin row expects
// the shared nv_collation_mb_bin_handler.
TEST(JapaneseCollations, DescriptorsUseTheirOwnTables) {
  struct Case {
    const char *name;
    const charset_handler *cset;
    const collation_handler *coll;
  } cases[] = {
      {"sjis_japanese_ci", &nv_charset_sjis_handler, &nv_collation_sjis_ci_handler},
      {"sjis_bin", &nv_charset_sjis_handler, &nv_collation_mb_bin_handler},
      {"cp932_japanese_ci", &nv_charset_cp932_handler, &nv_collation_cp932_ci_handler},
      {"cp932_bin", &nv_charset_cp932_handler, &nv_collation_mb_bin_handler},
      {"ujis_japanese_ci", &nv_charset_ujis_handler, &nv_collation_ujis_ci_handler},
      {"ujis_bin", &nv_charset_ujis_handler, &nv_collation_mb_bin_handler},
      {"eucjpms_japanese_ci", &nv_charset_eucjpms_handler, &nv_collation_eucjpms_ci_handler},
      {"eucjpms_bin", &nv_charset_eucjpms_handler, &nv_collation_mb_bin_handler},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const charset_info *cs = get_charset_by_name(c.name, 0);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->cset, c.cset);
    EXPECT_EQ(cs->coll, c.coll);
  }
}

}  // namespace
