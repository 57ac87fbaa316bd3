// The ucs2, utf16 and utf32 sets: decoding and encoding with surrogates and
// truncated units, lengths, case mapping, fill and scan, the wide
// formatter, the general and binary collations, hashing and LIKE ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"
#include "tests/common/test_util.h"

namespace {

using charset_test::sign;
using charset_test::wide;

using bytes = std::string;

// Views the bytes of a std::string as the unsigned pointer that the charset and collation calls
// take, without copying, so the string must outlive the pointer.
const uint8_t *u(const bytes &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Looks a character set up by its numeric id through get_charset. An id that is not found is
// recorded as a non-fatal failure naming the id, and the null result is handed back to the caller
// as it is.
const charset_info *cs_of(unsigned id) {
  const charset_info *cs = get_charset(id, 0);
  EXPECT_NE(cs, nullptr) << id;
  return cs;
}
// These helpers fix the ids that the rest of the file uses for ucs2, utf16, utf32 and utf32_bin.
// The other ids in the tables, 90 and 55, are only reached through cs_of.
const charset_info *ucs2() { return cs_of(35); }
const charset_info *utf16() { return cs_of(54); }
const charset_info *utf32() { return cs_of(60); }
const charset_info *utf32_bin() { return cs_of(61); }


// Texts under test are heap copies of exactly their bytes, so that the
// sanitizer build catches any read past them.
using exact = nvtest::ExactBuffer;

// One row of the decoding table: the charset id and the input bytes. It also holds what mb_wc must
// return (a byte count, CS_ILLEGAL_SEQUENCE or one of the CS_NEED_MORE_INPUT codes) and the code
// point expected when the result is positive.
struct DecodeCase {
  unsigned id;
  bytes in;
  int result;
  nv_wc_t wc;
};

TEST(WideDecode, SurrogatesAndTruncatedUnits) {
  // Worked example: the utf16 pair D83D DE00 decodes as 0x10000 + ((0xD83D - 0xD800) << 10) +
  // (0xDE00 - 0xDC00) = 0x10000 + 0xF400 + 0x200 = 0x1F600, and DBFF DFFF decodes as 0x10000 +
  // 0xFFC00 + 0x3FF = 0x10FFFF. A low unit first is illegal, and so is a high unit followed by a
  // non-surrogate or by a unit at 0xE000 or above. A high unit with fewer than four bytes behind
  // it asks for four.
  const DecodeCase cases[] = {
      {35, bytes("\x00\x41", 2), 2, 0x41},
      {35, bytes("\xD8\x3D", 2), 2, 0xD83D},  // surrogates are plain ucs2 units
      {35, bytes("\x00", 1), CS_NEED_MORE_INPUT2, 0},
      {35, bytes(), CS_NEED_MORE_INPUT2, 0},
      {54, bytes("\xD8\x3D\xDE\x00", 4), 4, 0x1F600},
      {54, bytes("\xDB\xFF\xDF\xFF", 4), 4, 0x10FFFF},
      {54, bytes("\xDE\x00", 2), CS_ILLEGAL_SEQUENCE, 0},
      {54, bytes("\xD8\x3D\x00\x41", 4), CS_ILLEGAL_SEQUENCE, 0},
      {54, bytes("\xD8\x3D\xE0\x00", 4), CS_ILLEGAL_SEQUENCE, 0},  // a unit above the low range
      {54, bytes("\xD8\x3D", 2), CS_NEED_MORE_INPUT4, 0},
      {54, bytes("\xD8\x3D\xDE", 3), CS_NEED_MORE_INPUT4, 0},
      {54, bytes("\x00", 1), CS_NEED_MORE_INPUT2, 0},
      {54, bytes("\xFF\xFD", 2), 2, 0xFFFD},
      {60, bytes("\x00\x01\xF6\x00", 4), 4, 0x1F600},
      {60, bytes("\x00\x11\x00\x00", 4), 4, 0x110000},  // not range-checked
      {60, bytes("\x00\x00\x41", 3), CS_NEED_MORE_INPUT4, 0},
  };
  // Each row is run against an exact-size copy of its bytes, so a decoder that reads past in.end()
  // shows up under the sanitizer build instead of passing on stray memory.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " case of " << c.in.size() << " bytes");
    const charset_info *cs = cs_of(c.id);
    exact in(c.in);
    nv_wc_t wc = 0;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, in.begin(), in.end()), c.result);
    // wc is only compared on success. On an error or short input the rows carry 0, and whatever
    // the call may have written is not checked.
    if (c.result > 0) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

// One row of the encoding table: the charset id, the code point and the bytes of room given to
// wc_mb. It also holds the expected return and, for a positive return, the bytes that must be
// written.
struct EncodeCase {
  unsigned id;
  nv_wc_t wc;
  size_t room;
  int result;
  bytes out;
};

TEST(WideEncode, RangeRoomAndSurrogatePairs) {
  // Worked example: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + (0xF600 >> 10) =
  // 0xD83D and the low unit is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00; 0x10000 gives D800 DC00. Lone
  // surrogate values and anything from 0x110000 up are refused. Too little room is reported as the
  // size needed, not as a partial write.
  const EncodeCase cases[] = {
      {35, 0x41, 2, 2, bytes("\x00\x41", 2)},
      {35, 0x1F600, 4, CS_ILLEGAL_SEQUENCE, ""},
      {35, 0x41, 1, CS_NEED_MORE_INPUT2, ""},
      {54, 0x1F600, 4, 4, bytes("\xD8\x3D\xDE\x00", 4)},
      {54, 0x10000, 4, 4, bytes("\xD8\x00\xDC\x00", 4)},
      {54, 0xD800, 4, CS_ILLEGAL_SEQUENCE, ""},
      {54, 0xDFFF, 4, CS_ILLEGAL_SEQUENCE, ""},
      {54, 0x110000, 4, CS_ILLEGAL_SEQUENCE, ""},
      {54, 0x1F600, 3, CS_NEED_MORE_INPUT4, ""},
      {54, 0x41, 1, CS_NEED_MORE_INPUT2, ""},
      {60, 0x1F600, 4, 4, bytes("\x00\x01\xF6\x00", 4)},
      {60, 0x41, 3, CS_NEED_MORE_INPUT4, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " U+" << std::hex << c.wc << " room " << c.room);
    const charset_info *cs = cs_of(c.id);
    // The 0xEE fill lets the comparison catch bytes that were not written. The end pointer buf +
    // c.room limits the encoder to the room of the row, which is at most four bytes.
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(cs->cset->wc_mb(cs, c.wc, buf, buf + c.room), c.result);
    // Only the first out.size() bytes are checked, so rows with an error return make no claim
    // about what the buffer holds.
    if (c.result > 0) {
      EXPECT_EQ(bytes(reinterpret_cast<char *>(buf), c.out.size()), c.out);
    }
  }
}

TEST(WideLengths, CharacterLengthsCountsAndPositions) {
  // ismbchar reports a whole unit only when it is there.
  const bytes odd("\x00\x41\x00", 3);
  exact o(odd);
  EXPECT_EQ(ucs2()->cset->ismbchar(ucs2(), o.chars(), o.chars_end()), 2u);
  EXPECT_EQ(ucs2()->cset->ismbchar(ucs2(), o.chars() + 2, o.chars_end()), 0u);
  exact o32(bytes("\x00\x00\x00", 3));
  EXPECT_EQ(utf32()->cset->ismbchar(utf32(), o32.chars(), o32.chars_end()), 0u);

  // The eight bytes are three characters of 2, 4 and 2 bytes. So numchars is 3, charpos of 2
  // characters is 2 + 4 = 6, and asking for 4 characters from a text of 8 bytes gives 10.
  const bytes u16 = bytes("\x00\x61\xD8\x3D\xDE\x00\x00\x62", 8);  // a, U+1F600, b
  exact t(u16);
  const charset_info *cs = utf16();
  EXPECT_EQ(cs->cset->ismbchar(cs, t.chars() + 2, t.chars_end()), 4u);
  EXPECT_EQ(cs->cset->ismbchar(cs, t.chars() + 4, t.chars_end()), 0u);  // lone low surrogate
  // mbcharlen looks only at the first byte. A lead byte in the high-surrogate range (0xD8)
  // announces four bytes, and one in the low range (0xDC) announces a single two-byte unit.
  EXPECT_EQ(cs->cset->mbcharlen(cs, 0xD8), 4u);
  EXPECT_EQ(cs->cset->mbcharlen(cs, 0xDC), 2u);
  EXPECT_EQ(cs->cset->numchars(cs, t.chars(), t.chars_end()), 3u);
  EXPECT_EQ(cs->cset->charpos(cs, t.chars(), t.chars_end(), 2), 6u);
  EXPECT_EQ(cs->cset->charpos(cs, t.chars(), t.chars_end(), 4), 10u);  // beyond: length + 2

  // err starts at -1 so the checks show that well_formed_len writes it. 0 means the whole text was
  // well formed, and 1 means a broken sequence stopped the count.
  int err = -1;
  EXPECT_EQ(cs->cset->well_formed_len(cs, t.chars(), t.chars_end(), 10, &err), 8u);
  EXPECT_EQ(err, 0);
  // The high unit D83D is followed by 0041 instead of a low unit, so only the leading "a" (2
  // bytes) counts as well formed.
  exact broken(bytes("\x00\x61\xD8\x3D\x00\x41", 6));
  EXPECT_EQ(cs->cset->well_formed_len(cs, broken.chars(), broken.chars_end(), 10, &err), 2u);
  EXPECT_EQ(err, 1);

  // The ucs2 text o is 3 bytes: one whole unit and a stray byte. So numchars is 1 and charpos of 1
  // character is 2. charpos beyond the end gives 3 + 2 = 5, and well_formed_len stops at 2 without
  // flagging an error.
  EXPECT_EQ(ucs2()->cset->numchars(ucs2(), o.chars(), o.chars_end()), 1u);
  EXPECT_EQ(ucs2()->cset->charpos(ucs2(), o.chars(), o.chars_end(), 1), 2u);
  EXPECT_EQ(ucs2()->cset->charpos(ucs2(), o.chars(), o.chars_end(), 4), 5u);
  EXPECT_EQ(ucs2()->cset->well_formed_len(ucs2(), o.chars(), o.chars_end(), 5, &err), 2u);
  EXPECT_EQ(err, 0);

  // utf32: 0x110000 is decoded but not well formed; a partial unit is
  // never counted as a character.
  exact w(bytes("\x00\x00\x00\x61\x00\x11\x00\x00\x00\x00\x00\x62", 12));
  // With a limit of 3 characters, the count stops before the second unit (0x110000), after 4
  // bytes, and sets err to 1, although mb_wc decodes that value.
  EXPECT_EQ(utf32()->cset->well_formed_len(utf32(), w.chars(), w.chars_end(), 3, &err), 4u);
  EXPECT_EQ(err, 1);
  // Six bytes: one whole utf32 unit and two stray bytes. The partial unit ends the well-formed
  // length at 4 without an error, and charpos past the one character gives 6 + 4 = 10.
  exact part(bytes("\x00\x00\x00\x61\x00\x00", 6));
  EXPECT_EQ(utf32()->cset->well_formed_len(utf32(), part.chars(), part.chars_end(), 2, &err), 4u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(utf32()->cset->charpos(utf32(), part.chars(), part.chars_end(), 1), 4u);
  EXPECT_EQ(utf32()->cset->charpos(utf32(), part.chars(), part.chars_end(), 2), 10u);
  EXPECT_EQ(utf32()->cset->numchars(utf32(), part.chars(), part.chars_end()), 1u);
}

TEST(WideEscape, TrailingPartialUnitIsNotCopiedAsAWholeCharacter) {
  // A text that ends inside a unit: escaping stays inside it and treats the
  // stray bytes on their own (here a NUL and a quote, which are escaped).
  exact text(bytes("\x00\x41\x27", 3));
  // Sixteen bytes hold either escaped output, so the returned n alone marks what was written. A
  // NUL among the stray bytes comes out as backslash-zero, and a quote comes out behind a
  // backslash.
  char out[16];
  size_t n = escape_string_for_norvik(ucs2(), out, sizeof out, text.chars(), text.size());
  EXPECT_EQ(bytes(out, n), bytes("\x00\x41\\\x27", 4));
  exact text32(bytes("\x00\x00\x00\x41\x00\x27", 6));
  n = escape_string_for_norvik(utf32(), out, sizeof out, text32.chars(), text32.size());
  EXPECT_EQ(bytes(out, n), bytes("\x00\x00\x00\x41\\0\\\x27", 8));
}

TEST(WideSpaces, TrailingLengthScanAndFill) {
  const charset_info *cs = ucs2();
  // wide() widens ASCII into the charset's units, so "ab  " is 8 ucs2 bytes. lengthsp drops the
  // two trailing spaces and leaves 4. scan from byte 4 finds 4 bytes of spaces, while scan from
  // the start finds none because 'a' comes first.
  bytes t = wide(cs, "ab  ");
  EXPECT_EQ(cs->cset->lengthsp(cs, t.data(), t.size()), 4u);
  EXPECT_EQ(cs->cset->scan(cs, t.data() + 4, t.data() + t.size(), NV_SEQ_SPACES), 4u);
  EXPECT_EQ(cs->cset->scan(cs, t.data(), t.data() + t.size(), NV_SEQ_SPACES), 0u);
  // NV_SEQ_INTTAIL reports 0 over the same spaces that NV_SEQ_SPACES measured as 4 bytes.
  EXPECT_EQ(cs->cset->scan(cs, t.data() + 4, t.data() + t.size(), NV_SEQ_INTTAIL), 0u);

  // Five bytes take two whole ucs2 spaces. fill leaves the odd last byte as it was, which the 'x'
  // shows.
  char buf[5];
  memset(buf, 'x', sizeof buf);
  cs->cset->fill(cs, buf, 5, 0x20);
  EXPECT_EQ(bytes(buf, 5), bytes("\x00\x20\x00\x20x", 5));

  const charset_info *c32 = utf32();
  bytes t32 = wide(c32, "a  ");
  EXPECT_EQ(c32->cset->lengthsp(c32, t32.data(), t32.size()), 4u);
  // "a  " in utf32 is 12 bytes. The spaces start at byte 4 and run for 8 bytes.
  EXPECT_EQ(c32->cset->scan(c32, t32.data() + 4, t32.data() + t32.size(), NV_SEQ_SPACES), 8u);
  char b32[10];
  memset(b32, 'x', sizeof b32);
  // Ten bytes hold two four-byte units of 0x1F600 and two untouched bytes, so fill writes code
  // points beyond 0xFFFF as whole utf32 units.
  c32->cset->fill(c32, b32, 10, 0x1F600);
  EXPECT_EQ(bytes(b32, 10), bytes("\x00\x01\xF6\x00\x00\x01\xF6\x00xx", 10));
}

TEST(WideCase, MapsWholeUnitsInPlace) {
  const charset_info *cs = ucs2();
  // caseup and casedn work in place, with source and destination the same buffer of the same
  // length, and map each whole unit. The trailing half unit is not touched.
  bytes t = wide(cs, "aBc") + bytes("\x00", 1);  // and a half unit left alone
  cs->cset->caseup(cs, t.data(), t.size(), t.data(), t.size());
  EXPECT_EQ(t, wide(cs, "ABC") + bytes("\x00", 1));
  cs->cset->casedn(cs, t.data(), t.size(), t.data(), t.size());
  EXPECT_EQ(t, wide(cs, "abc") + bytes("\x00", 1));

  // utf16: the pair is kept, the broken tail stops the mapping.
  bytes s16 = bytes("\x00\x61\xD8\x3D\xDE\x00\x00\x62\xDC\x00\x00\x63", 12);
  // The bytes are a, the pair for U+1F600, b, a lone low unit DC00 and c. caseup returns all 12
  // bytes, yet only a and b change, and the c after the broken unit stays lower case.
  EXPECT_EQ(utf16()->cset->caseup(utf16(), s16.data(), s16.size(), s16.data(), s16.size()), 12u);
  EXPECT_EQ(s16, bytes("\x00\x41\xD8\x3D\xDE\x00\x00\x42\xDC\x00\x00\x63", 12));

  bytes s32 = wide(utf32(), "xY") + bytes("\x00\x01\xF6\x00", 4);
  utf32()->cset->caseup(utf32(), s32.data(), s32.size(), s32.data(), s32.size());
  EXPECT_EQ(s32, wide(utf32(), "XY") + bytes("\x00\x01\xF6\x00", 4));

  // caseup_str on the ucs2 charset returns 0 and leaves the narrow C string "abc" as it was.
  char str[] = "abc";
  EXPECT_EQ(cs->cset->caseup_str(cs, str), 0u);
  EXPECT_STREQ(str, "abc");
}

TEST(WideFormat, UnitsFitBeforeTheLastByte) {
  struct Case {
    unsigned id;
    size_t room;
    bytes expected;  // ASCII that should appear widened
  };
  // Every row formats the same template. The expected text shows no padding from the width in
  // %-5s, and the unknown %q conversion comes out as a bare %.
  const Case cases[] = {
      {35, 128, "x=42 s=hi u=4294967295 d=-7 %"},
      {35, 9, "x="},  // too little room left for a number: the output ends
      {60, 256, "x=42 s=hi u=4294967295 d=-7 %"},
      {60, 17, "x="},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " room " << c.room);
    const charset_info *cs = cs_of(c.id);
    // The buffer is filled with 'z' so that the check on buf[n] proves a terminator was written
    // right after the n bytes reported.
    std::vector<char> buf(c.room, 'z');
    size_t n = cs->cset->snprintf(cs, buf.data(), c.room, "x=%d s=%-5s u=%lu d=%ld %q", 42,
                                  "hi", 4294967295UL, -7L);
    bytes w = wide(cs, c.expected);
    EXPECT_EQ(bytes(buf.data(), n), w);
    EXPECT_EQ(buf[n], 0);
  }
  char buf[32];
  // A null %s argument prints "(null)", and a lone % at the end of the format is copied as it is.
  size_t n = ucs2()->cset->snprintf(ucs2(), buf, sizeof buf, "%s|%", static_cast<char *>(nullptr));
  EXPECT_EQ(bytes(buf, n), wide(ucs2(), "(null)|%"));
  // Only whole units before the last byte; the rest of the room is the
  // terminator's.
  memset(buf, 'z', sizeof buf);
  // Room 10 keeps the last byte for the terminator, which leaves 9. Four whole ucs2 units (8
  // bytes) of "abcdef" fit, and the two bytes after them are zero.
  n = ucs2()->cset->snprintf(ucs2(), buf, 10, "%s", "abcdef");
  EXPECT_EQ(bytes(buf, 10), wide(ucs2(), "abcd") + bytes(2, '\0'));
  // Room 11 leaves 10 bytes, which take two utf32 units ("ab", 8 bytes); "c" would need 12, and
  // the three bytes after the units are zero.
  n = utf32()->cset->snprintf(utf32(), buf, 11, "abc");
  EXPECT_EQ(bytes(buf, 11), wide(utf32(), "ab") + bytes(3, '\0'));
}

// One comparison row: the charset id, two texts, and the expected signs of strnncoll without
// prefix matching and of strnncollsp, which ignores trailing spaces. The loop also runs both calls
// with the texts swapped, so every expected sign must flip.
struct CollCase {
  unsigned id;
  bytes a, b;
  int coll;     // sign of strnncoll
  int collsp;   // sign of strnncollsp
};

TEST(WideCollations, GeneralAndBinaryComparisons) {
  // pair1 and pair2 are the utf16 units for U+1F600 and U+1F601.
  const bytes pair1("\xD8\x3D\xDE\x00", 4), pair2("\xD8\x3D\xDE\x01", 4);
  // Under strnncollsp the shorter text acts as if padded with spaces. So "a" against "a\t"
  // compares a space with a tab and comes out greater (1), while strnncoll puts the shorter text
  // first (-1); the same holds for "a\x01" under id 61.
  const CollCase cases[] = {
      {35, wide(ucs2(), "a"), wide(ucs2(), "A"), 0, 0},
      {90, wide(ucs2(), "a"), wide(ucs2(), "A"), 1, 1},
      {35, wide(ucs2(), "a "), wide(ucs2(), "a"), 1, 0},
      {90, wide(ucs2(), "a "), wide(ucs2(), "a"), 1, 0},
      {35, wide(ucs2(), "a"), wide(ucs2(), "a\t"), -1, 1},
      {35, wide(ucs2(), "a"), wide(ucs2(), "ab"), -1, -1},
      {35, bytes("\x00\x61\x01\x00", 4), wide(ucs2(), "a"), 1, 1},
      // a trailing half unit: the rest compares as bytes, never as equal
      {35, bytes("\x00\x61\x00", 3), bytes("\x00\x61\x00\x62", 4), -1, -1},
      {54, wide(utf16(), "abc"), wide(utf16(), "ABC"), 0, 0},
      {55, wide(utf16(), "abc"), wide(utf16(), "ABC"), 1, 1},
      {54, pair1, pair2, 0, 0},  // beyond the case table: both weigh U+FFFD
      {55, pair1, pair2, -1, -1},
      {54, wide(utf16(), "a") + pair1, wide(utf16(), "a"), 1, 1},
      {54, wide(utf16(), "a "), wide(utf16(), "a"), 1, 0},
      {54, bytes("\x00\x61\xDC\x00", 4), bytes("\x00\x61\xDC\x01", 4), -1, -1},
      {60, wide(utf32(), "ab"), wide(utf32(), "AB"), 0, 0},
      {61, wide(utf32(), "ab"), wide(utf32(), "AB"), 1, 1},
      {60, wide(utf32(), "a  "), wide(utf32(), "a"), 1, 0},
      {61, wide(utf32(), "a\x01"), wide(utf32(), "a"), 1, -1},
      // only whole units take part in the space-insensitive comparison
      {61, wide(utf32(), "a") + bytes("\x00", 1), wide(utf32(), "a "), -1, 0},
  };
  for (const auto &c : cases) {
    const charset_info *cs = cs_of(c.id);
    SCOPED_TRACE(testing::Message() << cs->name << " case of " << c.a.size() << "/" << c.b.size());
    // Exact copies of both texts put any read beyond a text's size within reach of the sanitizer.
    exact a(c.a), b(c.b);
    EXPECT_EQ(sign(cs->coll->strnncoll(cs, a.begin(), a.size(), b.begin(), b.size(), false)), c.coll);
    EXPECT_EQ(sign(cs->coll->strnncoll(cs, b.begin(), b.size(), a.begin(), a.size(), false)), -c.coll);
    EXPECT_EQ(sign(cs->coll->strnncollsp(cs, a.begin(), a.size(), b.begin(), b.size())), c.collsp);
    EXPECT_EQ(sign(cs->coll->strnncollsp(cs, b.begin(), b.size(), a.begin(), a.size())), -c.collsp);
  }
}

TEST(WideCollations, PrefixComparisonAndAnyStringsCaseCompareEqual) {
  // With the last argument true, strnncoll compares only as far as the second text. So "abc"
  // against its prefix "ab" gives 0, while "ab" against "abc" stays negative. strcasecmp returns 0
  // here even for "a" and "b".
  for (unsigned id : {35u, 90u, 54u, 55u, 60u, 61u}) {
    const charset_info *cs = cs_of(id);
    bytes abc = wide(cs, "abc"), ab = wide(cs, "ab");
    EXPECT_EQ(cs->coll->strnncoll(cs, u(abc), abc.size(), u(ab), ab.size(), true), 0) << id;
    EXPECT_LT(cs->coll->strnncoll(cs, u(ab), ab.size(), u(abc), abc.size(), true), 0) << id;
    EXPECT_EQ(cs->coll->strcasecmp(cs, "a", "b"), 0) << id;
  }
}

// Runs hash_sort from the fixed starting values 1 and 4 and keeps only the first of the two
// running values. Two keys count as hashing alike when that value matches.
uint64_t hash_of(const charset_info *cs, const bytes &key) {
  uint64_t n1 = 1, n2 = 4;
  cs->coll->hash_sort(cs, u(key), key.size(), &n1, &n2);
  return n1;
}

TEST(WideHashing, KeysEqualUnderTheCollationHashAlike) {
  struct Case {
    unsigned id;
    const char *a, *b;
    bool same;
  };
  // Case and trailing spaces both drop out of the hash for ids 35, 54 and 60. For 90 and 55
  // trailing spaces still drop out but case does not, and different letters must always hash
  // apart.
  const Case cases[] = {
      {35, "Abc", "aBC  ", true}, {90, "abc", "abc ", true}, {90, "abc", "ABC", false},
      {54, "Abc", "aBC ", true},  {55, "abc", "abc  ", true}, {55, "abc", "Abc", false},
      {60, "Abc", "aBC ", true},
      {61, "Abc", "abc", true},  // utf32_bin folds case in its hash
      {35, "abc", "abd", false},  {60, "abc", "abd", false},
  };
  for (const auto &c : cases) {
    const charset_info *cs = cs_of(c.id);
    SCOPED_TRACE(testing::Message() << cs->name << " " << c.a << "|" << c.b);
    bytes a = wide(cs, c.a), b = wide(cs, c.b);
    EXPECT_EQ(hash_of(cs, a) == hash_of(cs, b), c.same);
    // The id 61 row is left out of this check because its equal hashes come from texts that
    // compare unequal.
    if (c.same && c.id != 61) {
      EXPECT_EQ(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size()), 0);
    }
  }
  // utf32_bin keeps the two apart even though they hash alike.
  bytes a = wide(utf32_bin(), "Abc"), b = wide(utf32_bin(), "abc");
  EXPECT_NE(utf32_bin()->coll->strnncoll(utf32_bin(), u(a), a.size(), u(b), b.size(), false), 0);
}

// A tail that the space-padded comparison ignores (an odd last byte, or
// everything from a broken unit after the last compared character on) used
// to change the hash of texts that compare equal.
TEST(WideHashing, TailTheComparisonIgnoresLeavesTheHashAlone) {
  struct Case {
    unsigned id;
    bytes a, b;
  };
  // Example row: for id 54, "A", a space and one stray byte against "a". The odd last byte is
  // ignored, the space is trailing, and A folds to a, so both texts must compare and hash equal.
  const Case cases[] = {
      {55, bytes("\x00\x41\x00", 3), bytes("\x00\x41", 2)},
      {55, bytes("\x00\x41\x00\x20\xDC\x00\x00\x42", 8), bytes("\x00\x41", 2)},
      {54, bytes("\x00\x41\x00\x20\x00", 5), bytes("\x00\x61", 2)},
      {54, bytes("\x00\x41\xD8\x3D", 4), bytes("\x00\x41", 2)},
      {90, bytes("\x61", 1), bytes()},
      {90, bytes("\x00\x61\x00", 3), bytes("\x00\x61\x00\x20", 4)},
      {35, bytes("\x00\x20\xDC", 3), bytes("\x00\x20", 2)},
      /* utf32: a partial last unit is never compared, and the trailing
         spaces are whole units before it. */
      {60, bytes("\x00\x00\x00\x41\x00\x00\x00\x20\x00", 9), bytes("\x00\x00\x00\x61", 4)},
      {60, bytes("\x00\x00\x00\x41\x00\x00\x00\x00\x20", 9),
       bytes("\x00\x00\x00\x61\x00\x00\x00\x00", 8)},
      {61, bytes("\x00\x00\x00\x41\x00\x00\x00\x20\x00\x00\x00", 11),
       bytes("\x00\x00\x00\x41", 4)},
  };
  for (const auto &c : cases) {
    const charset_info *cs = cs_of(c.id);
    SCOPED_TRACE(testing::Message() << cs->name << " " << c.a.size() << " and " << c.b.size()
                                    << " bytes");
    exact a(c.a), b(c.b);
    // ASSERT ends the row at once if the texts are not equal both ways, because the hash check
    // only means something for texts that compare equal.
    ASSERT_EQ(cs->coll->strnncollsp(cs, a.data(), c.a.size(), b.data(), c.b.size()), 0);
    ASSERT_EQ(cs->coll->strnncollsp(cs, b.data(), c.b.size(), a.data(), c.a.size()), 0);
    EXPECT_EQ(hash_of(cs, c.a), hash_of(cs, c.b));
  }
}

// One LIKE row: the pattern and the room in bytes of each output key. It also holds the expected
// min and max keys over the whole room, and the two lengths like_range must report.
struct RangeCase {
  unsigned id;
  std::string pattern;  // ASCII, widened; '\\' escapes, '_' and '%' wild
  size_t room;
  bytes min, max;
  size_t min_len, max_len;
};

TEST(WideLikeRange, KeysOfPatterns) {
  // These are the padding units as they appear in the keys: space, the lowest unit and the
  // highest, in two-byte and four-byte form. The highest utf32 unit used is 0000FFFF.
  const bytes sp("\x00\x20", 2), zero("\x00\x00", 2), top("\xFF\xFF", 2);
  const bytes sp4("\x00\x00\x00\x20", 4), zero4("\x00\x00\x00\x00", 4),
      top4("\x00\x00\xFF\xFF", 4);
  auto w = [](unsigned id, const char *s) { return wide(cs_of(id), s); };
  // Worked example: ucs2 "a_b" with 8 bytes of room gives a, then the lowest or highest unit for
  // '_', then b, then a space to fill the last 2 bytes, with length 6 for both keys. The escaped
  // "a\%" keeps '%' as a literal and pads with spaces.
  const RangeCase cases[] = {
      {35, "ab%", 8, w(35, "ab") + zero + zero, w(35, "ab") + top + top, 8, 8},
      {90, "ab%", 8, w(90, "ab") + zero + zero, w(90, "ab") + top + top, 4, 8},
      {35, "a_b", 8, w(35, "a") + zero + w(35, "b") + sp, w(35, "a") + top + w(35, "b") + sp, 6, 6},
      {35, "a\\%", 8, w(35, "a%") + sp + sp, w(35, "a%") + sp + sp, 4, 4},
      {35, "abcdef", 6, w(35, "abc"), w(35, "abc"), 6, 6},
      // utf16: a budget of room / 4 characters
      {54, "abc", 8, w(54, "ab") + sp + sp, w(54, "ab") + sp + sp, 4, 4},
      {60, "a%", 12, w(60, "a") + zero4 + zero4, w(60, "a") + top4 + top4, 12, 12},
      {61, "a%", 12, w(61, "a") + zero4 + zero4, w(61, "a") + top4 + top4, 4, 12},
      {60, "a\\_", 12, w(60, "a_") + zero4, w(60, "a_") + top4, 8, 8},
      {60, "a_", 8, w(60, "a") + zero4, w(60, "a") + top4, 8, 8},
  };
  for (const auto &c : cases) {
    const charset_info *cs = cs_of(c.id);
    SCOPED_TRACE(testing::Message() << cs->name << " '" << c.pattern << "' room " << c.room);
    bytes pat = wide(cs, c.pattern);
    // Both keys start filled with 'x' and both lengths with 999, so like_range must write every
    // byte of the room and both lengths.
    std::vector<char> mn(c.room, 'x'), mx(c.room, 'x');
    size_t mnl = 999, mxl = 999;
    // like_range returns false for every row of this table.
    EXPECT_FALSE(cs->coll->like_range(cs, pat.data(), pat.size(), '\\', '_', '%', c.room, mn.data(),
                                      mx.data(), &mnl, &mxl));
    EXPECT_EQ(bytes(mn.data(), c.room), c.min);
    EXPECT_EQ(bytes(mx.data(), c.room), c.max);
    EXPECT_EQ(mnl, c.min_len);
    EXPECT_EQ(mxl, c.max_len);
  }
}

TEST(WideLikeRange, Utf32PartialUnitOpensTheRangeAndSetsBothLengths) {
  const charset_info *cs = utf32();
  // Both patterns end in a way the utf32 decoder cannot finish: two stray bytes, or an escape with
  // nothing after it. like_range then returns true and fills min with zero bytes and max with
  // 0000FFFF units after the "a", with both lengths at the full 12.
  for (const bytes &pat : {wide(cs, "a") + bytes("\x00\x00", 2), wide(cs, "a\\")}) {
    char mn[12], mx[12];
    size_t mnl = 999, mxl = 999;
    EXPECT_TRUE(cs->coll->like_range(cs, pat.data(), pat.size(), '\\', '_', '%', 12, mn, mx, &mnl,
                                     &mxl));
    EXPECT_EQ(bytes(mn, 12), wide(cs, "a") + bytes(8, '\0'));
    EXPECT_EQ(bytes(mx, 12), wide(cs, "a") + bytes("\x00\x00\xFF\xFF\x00\x00\xFF\xFF", 8));
    EXPECT_EQ(mnl, 12u);
    EXPECT_EQ(mxl, 12u);
  }
}

TEST(WideSortKeys, Utf32PaddingPairs) {
  const charset_info *cs = utf32();
  // key holds the unit 0061 in its first two bytes and 0xEE after it. The first call pads from
  // key+2 with one two-byte space unit and returns the new end offset 4, leaving bytes 4 and 5
  // untouched. The second call pads from key+4 to key+8 and returns 8.
  uint8_t key[8] = {0x00, 0x61, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(nv_strxfrm_pad_desc_and_reverse_utf32(cs, key, key + 2, key + 8, 1,
                                                  NV_STRXFRM_PAD_WITH_SPACE, 0),
            4u);
  EXPECT_EQ(bytes(reinterpret_cast<char *>(key), 6), bytes("\x00\x61\x00\x20\xEE\xEE", 6));
  EXPECT_EQ(nv_strxfrm_pad_desc_and_reverse_utf32(cs, key, key + 4, key + 8, 0,
                                                  NV_STRXFRM_PAD_TO_MAXLEN, 0),
            8u);
  EXPECT_EQ(bytes(reinterpret_cast<char *>(key), 8), bytes("\x00\x61\x00\x20\x00\x20\x00\x20", 8));
  // strnxfrmlen gives 8 for a length of 16.
  EXPECT_EQ(cs->coll->strnxfrmlen(cs, 16), 8u);
}

TEST(WideSortKeys, GeneralKeysFoldCaseBinaryKeysDoNot) {
  // For each of the four ids, the keys of "aB" and "Ab" are built with 8 bytes of room for 4
  // characters. The keys must be byte-equal exactly when the charset's state lacks CS_BINARY.
  for (unsigned id : {35u, 90u, 54u, 55u}) {
    const charset_info *cs = cs_of(id);
    bytes a = wide(cs, "aB"), b = wide(cs, "Ab");
    uint8_t ka[8], kb[8];
    size_t na = cs->coll->strnxfrm(cs, ka, sizeof ka, 4, u(a), a.size(), 0);
    size_t nb = cs->coll->strnxfrm(cs, kb, sizeof kb, 4, u(b), b.size(), 0);
    bool equal = na == nb && !memcmp(ka, kb, na);
    EXPECT_EQ(equal, !(cs->state & CS_BINARY)) << cs->name;
  }
}

TEST(WideWildcmp, GeneralFoldsCaseBinaryDoesNot) {
  struct Case {
    unsigned id;
    const char *str, *wild;
    int result;
  };
  // wildcmp returns 0 on a match. The rows show case deciding the result between the general and
  // binary ids, and the escaped "a\%" failing against "abc".
  const Case cases[] = {
      {35, "ABC", "a%", 0}, {90, "ABC", "a%", 1}, {54, "abc", "A_C", 0},
      {55, "abc", "A_C", 1}, {60, "abc", "%C", 0}, {61, "abc", "%C", -1},
      {61, "abc", "a\\%", 1},
  };
  for (const auto &c : cases) {
    const charset_info *cs = cs_of(c.id);
    SCOPED_TRACE(testing::Message() << cs->name << " " << c.str << " LIKE " << c.wild);
    bytes s = wide(cs, c.str), w = wide(cs, c.wild);
    EXPECT_EQ(cs->coll->wildcmp(cs, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(),
                                '\\', '_', '%'),
              c.result);
  }
}

}  // namespace
