// The operations shared by the multibyte sets, exercised through the utf8
// descriptors (and copies of them shaped like the East Asian sets where a
// case depends on the maximum character length).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"

namespace {

using charset_test::u;
using charset_test::sign;
using charset_test::named;



const charset_info *utf8 = &nv_charset_utf8mb3_general_ci;

// The sample text mixes one-, two- and three-byte characters, so a byte offset and a character
// count only agree before the first multibyte one.
TEST(MultibyteCounting, NumcharsCharposAndWellFormedLength) {
  std::string s = "a\xC3\xA9\xE4\xB8\x80z";  // a, é, 一, z: 7 bytes, 4 characters
  const char *b = s.data(), *e = b + s.size();
  EXPECT_EQ(nv_numchars_mb(utf8, b, e), 4u);
  EXPECT_EQ(nv_charpos_mb(utf8, b, e, 0), 0u);
  EXPECT_EQ(nv_charpos_mb(utf8, b, e, 2), 3u);
  // Asking for exactly as many characters as the text holds gives its byte length, 7.
  EXPECT_EQ(nv_charpos_mb(utf8, b, e, 4), 7u);
  EXPECT_EQ(nv_charpos_mb(utf8, b, e, 5), 9u);  // beyond the text: length + 2
  // An invalid byte counts as one character.
  std::string bad = "a\xFF" "b";
  EXPECT_EQ(nv_numchars_mb(utf8, bad.data(), bad.data() + 3), 3u);

  // n caps the characters accepted, len is the expected byte length of the well-formed prefix, and
  // error says whether the scan stopped on a bad or cut sequence. For example, s with n = 2 takes
  // "a" and the two-byte é, so len is 3 and error is 0.
  struct Case {
    std::string text;
    size_t n, len;
    int error;
  } cases[] = {
      {s, 10, 7, 0},
      {s, 2, 3, 0},
      {"ab\xE4\xB8", 10, 2, 1},  // ends inside a character
      {"a\xFF" "b", 10, 1, 1},
      {"", 3, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starting error at -1 means a call that never writes it fails the check, even where 0 is
    // expected.
    int error = -1;
    EXPECT_EQ(nv_well_formed_len_mb(utf8, c.text.data(), c.text.data() + c.text.size(), c.n,
                                    &error),
              c.len);
    EXPECT_EQ(error, c.error);
  }
}

// Ideographs, fullwidth forms and Hangul choseong count two cells, the halfwidth stop one, and an
// invalid byte none. The last case is a(1) + 一(2) + FF(0) + b(1) = 4.
TEST(MultibyteCells, WideCharactersTakeTwoCellsAndBadBytesNone) {
  struct Case {
    std::string text;
    size_t cells;
  } cases[] = {
      {"a", 1},
      {"\xE4\xB8\x80", 2},            // U+4E00
      {"\xFF", 0},
      {"\xEF\xBC\xA1", 2},            // fullwidth A
      {"\xEF\xBD\xA1", 1},            // halfwidth ideographic full stop
      {"\xE1\x84\x80", 2},            // U+1100 Hangul choseong
      {"a\xE4\xB8\x80\xFF" "b", 4},
  };
  for (const Case &c : cases)
    EXPECT_EQ(nv_numcells_mb(utf8, c.text.data(), c.text.data() + c.text.size()), c.cells)
        << c.text;
  const charset_info *mb4 = &nv_charset_utf8mb4_general_ci;
  std::string emoji = "\xF0\x9F\x98\x80" "a";
  // The result of 1 for the emoji followed by "a" means the four-byte character counts no cells
  // here.
  EXPECT_EQ(nv_numcells_mb(mb4, emoji.data(), emoji.data() + emoji.size()), 1u);
}

// The call returns the byte length of the first character and writes its class from the Unicode
// table. An invalid lead byte returns 0, empty input returns -101, and both write class 0.
TEST(MultibyteCtype, ClassFromTheUnicodeTable) {
  struct Case {
    std::string text;
    int result, ctype;
  } cases[] = {
      {"A", 1, 0x81},
      {"\xC3\xA9", 2, CTYPE_LOWER},
      {"\xC3\x89", 2, CTYPE_UPPER},
      {"\xE4\xB8\x80", 3, CTYPE_UPPER | CTYPE_LOWER},
      {"\xD9\xA3", 2, CTYPE_DIGIT},   // Arabic-Indic digit three
      {"\xFF", 0, 0},
      {"", -101, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int ctype = -1;
    EXPECT_EQ(nv_mb_ctype_mb(utf8, &ctype, u(c.text), u(c.text) + c.text.size()), c.result);
    EXPECT_EQ(ctype, c.ctype);
  }
}

// Source and destination are the same buffer. Only the single-byte letters change, é keeps its
// bytes C3 A9, and the result is the byte length, 5.
TEST(MultibyteCase, SingleBytesMappedMultibyteKept) {
  std::string s = "ab\xC3\xA9z";
  EXPECT_EQ(nv_caseup_mb(utf8, s.data(), s.size(), s.data(), s.size()), 5u);
  EXPECT_EQ(s, "AB\xC3\xA9Z");
  std::string t = "AB\xC3\x89Z";
  EXPECT_EQ(nv_casedn_str_mb(utf8, t.data()), 5u);
  EXPECT_EQ(t, "ab\xC3\x89z");
  EXPECT_EQ(nv_strcasecmp_mb(utf8, "ab\xC3\xA9", "AB\xC3\xA9"), 0);
  // Multibyte characters are compared by their bytes, so é and É differ.
  EXPECT_EQ(nv_strcasecmp_mb(utf8, "ab\xC3\xA9", "AB\xC3\x89"), 1);
  EXPECT_EQ(nv_strcasecmp_mb(utf8, "ab", "abc"), 1);
  EXPECT_LT(nv_strcasecmp_mb_bin(utf8, "ab", "ac"), 0);
}

// coll is strnncoll, where a shorter prefix sorts first, so "a" < "a  ". sp is strnncollsp, which
// drops trailing spaces, but tab sorts below space, so "a" > "a\t". Both argument orders are
// checked so the sign flips exactly.
TEST(MultibyteBinary, ComparisonsWithAndWithoutTrailingSpaces) {
  struct Case {
    std::string a, b;
    int coll, sp;
  } cases[] = {
      {"a", "a  ", -1, 0},
      {"a", "a\t", -1, 1},
      {"a", "ab", -1, -1},
      {"b", "a ", 1, 1},
      {"\xC3\xA9", "e", 1, 1},
      {"", "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + "|" + c.b);
    EXPECT_EQ(sign(nv_strnncoll_mb_bin(utf8, u(c.a), c.a.size(), u(c.b), c.b.size(), false)),
              c.coll);
    EXPECT_EQ(sign(nv_strnncollsp_mb_bin(utf8, u(c.a), c.a.size(), u(c.b), c.b.size())), c.sp);
    EXPECT_EQ(sign(nv_strnncollsp_mb_bin(utf8, u(c.b), c.b.size(), u(c.a), c.a.size())), -c.sp);
  }
  // With the prefix flag, the first string is compared only up to the second's length, so "abc"
  // equals "ab".
  EXPECT_EQ(nv_strnncoll_mb_bin(utf8, u("abc"), 3, u("ab"), 2, true), 0);
  // The hash is seeded with 1 and 4 and only the first accumulator is returned. Trailing spaces
  // are skipped, including after a run of 30 bytes.
  auto hash = [](const std::string &s) {
    uint64_t n1 = 1, n2 = 4;
    nv_hash_sort_mb_bin(utf8, u(s), s.size(), &n1, &n2);
    return n1;
  };
  EXPECT_EQ(hash("abc"), hash("abc      "));
  EXPECT_NE(hash("abc"), hash("abd"));
  EXPECT_EQ(hash(std::string(30, 'x') + "   "), hash(std::string(30, 'x')));
}

// Single bytes go through the sort order and multibyte bytes are copied. Without the pad flag the
// key stops at 4 bytes, even with room for 8.
TEST(MultibyteSortKeys, FastAndCutPaths) {
  uint8_t key[8];
  // utf8_general_ci's sort order is its upper-case map.
  size_t n = nv_strnxfrm_mb(utf8, key, sizeof key, 8, u("a\xC3\xA9z"), 4, 0);
  EXPECT_EQ(std::string((char *)key, n), "A\xC3\xA9Z");
  // Short of room: a multibyte character is cut to the room left.
  n = nv_strnxfrm_mb(utf8, key, 2, 8, u("a\xE4\xB8\x80"), 4, 0);
  EXPECT_EQ(std::string((char *)key, n), "A\xE4");
  // NV_STRXFRM_PAD_WITH_SPACE fills the rest of the 6-byte room with spaces.
  n = nv_strnxfrm_mb(utf8, key, 6, 6, u("ab"), 2, NV_STRXFRM_PAD_WITH_SPACE);
  EXPECT_EQ(std::string((char *)key, n), "AB    ");
}

// folded maps single bytes through the case table and binary does not, so "ABC" LIKE "a%" matches
// only when folded. 0 is a match and both 1 and -1 mean no match; the cases pin which of the two
// each path returns.
TEST(MultibyteLike, MatchersWithAndWithoutFolding) {
  struct Case {
    std::string str, pattern;
    int folded, binary;
  } cases[] = {
      {"abc", "a_c", 0, 0},
      {"", "_", -1, -1},
      {"abc", "x_", 1, 1},
      {"a", "a%_", -1, -1},
      {"ABC", "a%", 0, 1},
      {"a%", "a\\%", 0, 0},
      {"x_y", "%\\_y", 0, 0},  // an escape right after % escapes
      {"xzy", "%\\_y", -1, -1},
      {"a\xC3\xA9" "b", "a_b", 0, 0},       // one character, two bytes
      {"x\xC3\xA9y", "%\xC3\xA9y", 0, 0},
      {"x\xC3\xA9y", "%\xC3\x89y", -1, -1},  // multibyte characters compare by bytes, folded or not
      {"abcabd", "%abd", 0, 0},
      {"abc", "%", 0, 0},
      {"abc", "abc", 0, 0},
      {"abc", "ab", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.str + " LIKE " + c.pattern);
    const char *s = c.str.data(), *se = s + c.str.size();
    const char *w = c.pattern.data(), *we = w + c.pattern.size();
    EXPECT_EQ(nv_wildcmp_mb(utf8, s, se, w, we, '\\', '_', '%'), c.folded);
    EXPECT_EQ(nv_wildcmp_mb_bin(utf8, s, se, w, we, '\\', '_', '%'), c.binary);
  }
}

// state and mbmaxlen overwrite a copy of the utf8 descriptor, room is the width of both keys, and
// min/max are the full expected buffers.
struct RangeCase {
  const char *what;
  uint32_t state;
  unsigned mbmaxlen;
  std::string pattern;
  size_t room;
  std::string min, max;
  size_t min_len, max_len;
};

TEST(MultibyteLikeRange, KeysForPatternsAndBudgets) {
  const std::string ff4(4, '\xFF');
  const std::string nul4(4, '\0');
  const RangeCase cases[] = {
      // A set with characters of at most two bytes: budget 3, the walk
      // reaches the wildcard.
      {"euckr-like", 0x21, 2, "ab%", 6, "ab" + nul4, "ab" + ff4, 6, 6},
      // At most three bytes: budget 2, the walk stops before the wildcard.
      {"ujis-like", 0x21, 3, "ab%", 6, "ab    ", "ab    ", 2, 2},
      // Binary: the minimum length is what was written.
      {"binary", 0x11, 2, "ab_", 6, "ab" + nul4, "ab" + ff4, 2, 6},
      // Unicode: the maximum is filled with encoded max_sort_char.
      {"unicode", 0xE1, 1, "ab%", 6, "ab" + nul4, "ab\xEF\xBF\xBF ", 6, 6},
      {"escape", 0x21, 1, "a\\%", 4, "a%  ", "a%  ", 2, 2},
      {"empty", 0x21, 1, "", 3, "   ", "   ", 0, 0},
  };
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Working on a copy lets each case change the flags and maximum length without altering the
    // shared descriptor.
    charset_info cs = nv_charset_utf8mb3_general_ci;
    cs.state = c.state;
    cs.mbmaxlen = c.mbmaxlen;
    char min[16], max[16];
    size_t min_len = 99, max_len = 99;
    // A false result is expected here, with both buffers written.
    EXPECT_FALSE(nv_like_range_mb(&cs, c.pattern.data(), c.pattern.size(), '\\', '_', '%',
                                  c.room, min, max, &min_len, &max_len));
    // All room bytes are compared, so the padding past the reported length is checked too.
    EXPECT_EQ(std::string(min, c.room), c.min);
    EXPECT_EQ(std::string(max, c.room), c.max);
    EXPECT_EQ(min_len, c.min_len);
    EXPECT_EQ(max_len, c.max_len);
  }
}

// m[0] covers the text before the needle: for "x" in "abxd" it runs from 0 to 2 and holds 2
// characters. m[1] starts at the needle's byte offset.
TEST(MultibyteInstr, FindsNeedlesByCharacters) {
  nv_match m[2];
  std::string text = "abxd";
  EXPECT_EQ(nv_instr_mb(utf8, text.data(), 4, "x", 1, m, 2), 2u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 2u);
  EXPECT_EQ(m[1].beg, 2u);
  EXPECT_EQ(m[1].end, 3u);
  EXPECT_EQ(m[1].mb_len, 0u);
  // The needle "x" is found at "X", so the search folds case. é takes two bytes, so end is 2 while
  // mb_len is 1.
  std::string wide = "\xC3\xA9X";  // é then X: found at byte 2, one character in
  EXPECT_EQ(nv_instr_mb(utf8, wide.data(), 3, "x", 1, m, 1), 2u);
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 1u);
  // An empty needle matches at offset 0.
  EXPECT_EQ(nv_instr_mb(utf8, text.data(), 4, "", 0, m, 1), 1u);
  EXPECT_EQ(m[0].end, 0u);
  // A needle absent from the text, or longer than it, gives 0.
  EXPECT_EQ(nv_instr_mb(utf8, text.data(), 4, "q", 1, m, 2), 0u);
  EXPECT_EQ(nv_instr_mb(utf8, "ab", 2, "abc", 3, m, 2), 0u);
}

// The binary collation shared by the multibyte sets has no init hook, takes its sort-key length
// from the simple sets, and its propagate slot returns true. ujis_bin is checked to point at it.
TEST(MultibyteBinaryTable, SlotsOfTheSharedBinaryCollation) {
  const collation_handler &h = nv_collation_mb_bin_handler;
  EXPECT_EQ(h.init, nullptr);
  EXPECT_EQ(h.strnncoll, nv_strnncoll_mb_bin);
  EXPECT_EQ(h.strnxfrm, nv_strnxfrm_mb);
  EXPECT_EQ(h.strnxfrmlen, nv_strnxfrmlen_simple);
  EXPECT_EQ(h.like_range, nv_like_range_mb);
  EXPECT_EQ(h.wildcmp, nv_wildcmp_mb_bin);
  EXPECT_EQ(h.hash_sort, nv_hash_sort_mb_bin);
  EXPECT_TRUE(h.propagate(utf8, nullptr, 0));
  EXPECT_EQ(named("ujis_bin")->coll, &h);
}

}  // namespace
