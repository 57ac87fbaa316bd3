// SQL escaping: string literals in both forms, LIKE patterns and
// backquoted names, checked by reading the output back the way a server
// does, once taking one byte after a backslash and once one whole
// character, in the sets whose trail bytes include a backslash and in
// others; the overflow result with terminated output; and the one-pass
// writer of value literals against the escaper.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "charsets/ctype-internal.h"
#include "tests/charsets/charset_test_util.h"
#include "tests/common/sql_literal.h"

namespace {

using charset_test::named;

using nvtest::AfterBackslash;
using nvtest::SqlEscapes;

std::string hex(const std::string &s) { return nvtest::sql_hex(s); }

size_t char_at(const charset_info *cs, const std::string &s, size_t p) {
  return nvtest::sql_char_length(cs, s, p);
}

// A LIKE pattern as the text it matches, or nothing when a wildcard is
// left in it.
std::optional<std::string> read_like(const charset_info *cs, const std::string &pattern) {
  std::string text;
  for (size_t p = 0; p < pattern.size();) {
    const size_t l = char_at(cs, pattern, p);
    if (l == 1 && pattern[p] == '\\' && p + 1 < pattern.size()) {
      const size_t e = char_at(cs, pattern, p + 1);
      text.append(pattern, p + 1, e);
      p += 1 + e;
    } else if (l == 1 && (pattern[p] == '%' || pattern[p] == '_')) {
      return std::nullopt;
    } else {
      text.append(pattern, p, l);
      p += l;
    }
  }
  return text;
}

// Reads a backquoted name body that ends at a backquote.
std::optional<std::pair<std::string, size_t>> read_name(const charset_info *cs,
                                                        const std::string &s) {
  std::string name;
  for (size_t p = 0; p < s.size();) {
    const size_t l = char_at(cs, s, p);
    if (l == 1 && s[p] == '`') {
      if (p + 1 < s.size() && s[p + 1] == '`') {
        name += '`';
        p += 2;
        continue;
      }
      return std::make_pair(name, p);
    }
    name.append(s, p, l);
    p += l;
  }
  return std::nullopt;
}

std::string run(const charset_info *cs, const std::string &in, NvEscapeMode mode, bool backslash,
                size_t *result = nullptr) {
  std::string out(4 * in.size() + 1, '#');
  size_t n = escape_for_norvik(cs, out.data(), out.size(), in.data(), in.size(), mode, backslash);
  if (result) *result = n;
  EXPECT_EQ(escape_for_norvik(cs, nullptr, 0, in.data(), in.size(), mode, backslash), n)
      << "the count without a destination";
  if (n >= NV_ESCAPE_ILL_FORMED) return {};
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

// The output followed by its closing quote and more SQL reads back as the
// input under both readers, and the literal ends where it should.
void expect_reads_back(const charset_info *cs, const std::string &in, NvEscapeMode mode,
                       SqlEscapes escape) {
  const std::string out = run(cs, in, mode, escape == SqlEscapes::backslash);
  const std::string tail = " OR 1=1";
  for (AfterBackslash after : {AfterBackslash::byte, AfterBackslash::character}) {
    SCOPED_TRACE(after == AfterBackslash::byte ? "one byte after a backslash"
                                               : "one character after it");
    if (mode == NvEscapeMode::identifier) {
      auto read = read_name(cs, out + "`" + tail);
      ASSERT_TRUE(read);
      EXPECT_EQ(hex(read->first), hex(in));
      EXPECT_EQ(read->second, out.size());
      continue;
    }
    auto read = nvtest::read_sql_string(cs, out + "'" + tail, escape, after);
    ASSERT_TRUE(read) << hex(out);
    EXPECT_EQ(read->second, out.size()) << "the literal ends early or late: " << hex(out);
    if (mode == NvEscapeMode::like) {
      auto text = read_like(cs, read->first);
      ASSERT_TRUE(text) << "a wildcard is left: " << hex(read->first);
      EXPECT_EQ(hex(*text), hex(in));
    } else {
      EXPECT_EQ(hex(read->first), hex(in));
    }
  }
}

struct Case {
  const char *collation;
  std::string in;
  // The string literal in both forms; empty: only read back.
  std::string backslash, quotes;
};

const Case kCases[] = {
    {"latin1_swedish_ci", "a'bc", "a\\'bc", "a''bc"},
    {"latin1_swedish_ci", std::string("\0\n\r\x1A\"\\", 6), "\\0\\n\\r\\Z\\\"\\\\",
     std::string("\0\n\r\x1A\"\\", 6)},
    {"latin1_swedish_ci", "x' OR 1=1 -- ", "x\\' OR 1=1 -- ", "x'' OR 1=1 -- "},
    {"latin1_swedish_ci", "a\\_b%", "a\\\\_b%", "a\\_b%"},
    {"utf8_general_ci", "\xC3\xA9'", "\xC3\xA9\\'", "\xC3\xA9''"},
    {"utf8_general_ci", "\xE2'", "\xE2\\'", "\xE2''"},  // a lead byte alone
    {"utf8_general_ci", "\x80" "a", "\x80" "a", "\x80" "a"},
    // Characters whose trail byte is a backslash or a backquote stay whole.
    {"gbk_chinese_ci", "\xBF\x5C'", "\xBF\x5C\\'", "\xBF\x5C''"},
    {"gbk_chinese_ci", "\x81\x60`", "\x81\x60`", "\x81\x60`"},
    {"gbk_chinese_ci", "\xD6\xD0' OR 1=1 -- ", "\xD6\xD0\\' OR 1=1 -- ", "\xD6\xD0'' OR 1=1 -- "},
    // A lead byte that starts no character: a backslash after it would
    // join it, so the quote is doubled.
    {"gbk_chinese_ci", "\xBF'x", "\xBF''x", "\xBF''x"},
    {"gbk_chinese_ci", std::string("\xBF\0", 2), std::string("\xBF\0", 2), std::string("\xBF\0", 2)},
    {"gbk_chinese_ci", "\xBF", "\xBF", "\xBF"},
    {"big5_chinese_ci", "\xA5\x5C\\", "\xA5\x5C\\\\", "\xA5\x5C\\"},
    {"big5_chinese_ci", "\xA4'", "\xA4''", "\xA4''"},
    {"sjis_japanese_ci", "\x83\x5C'", "\x83\x5C\\'", "\x83\x5C''"},
    {"sjis_japanese_ci", "\x83'\n", "\x83''\\n", "\x83''\n"},
    {"sjis_japanese_ci", "\xB1'", "\xB1\\'", "\xB1''"},  // a one-byte kana
    {"cp932_japanese_ci", "\x95\x5C%_", "\x95\x5C%_", "\x95\x5C%_"},
    {"cp932_japanese_ci", "\x95\"", "\x95\"", "\x95\""},
    {"gb18030_chinese_ci", "\x81\x30\x81\x30'", "\x81\x30\x81\x30\\'", "\x81\x30\x81\x30''"},
    {"gb18030_chinese_ci", "\x81'", "\x81''", "\x81''"},
    {"gb18030_chinese_ci", "\x81\x30'", "\x81\x30\\'", "\x81\x30''"},
    {"gb18030_chinese_ci", "\x81\x30\x81'", "\x81\x30\x81''", "\x81\x30\x81''"},
    {"ujis_japanese_ci", "\xB0\xA1\\", "\xB0\xA1\\\\", "\xB0\xA1\\"},
};

TEST(Escape, StringLiteralsReadBackBothWays) {
  for (const Case &c : kCases) {
    const charset_info *cs = named(c.collation);
    ASSERT_NE(cs, nullptr) << c.collation;
    SCOPED_TRACE(std::string(c.collation) + ": " + hex(c.in));
    EXPECT_EQ(hex(run(cs, c.in, NvEscapeMode::string, true)), hex(c.backslash));
    EXPECT_EQ(hex(run(cs, c.in, NvEscapeMode::string, false)), hex(c.quotes));
    char out[64];
    size_t n = escape_string_for_norvik(cs, out, sizeof out, c.in.data(), c.in.size());
    EXPECT_EQ(hex(std::string(out, n)), hex(c.backslash));
    n = escape_quotes_for_norvik(cs, out, sizeof out, c.in.data(), c.in.size());
    EXPECT_EQ(hex(std::string(out, n)), hex(c.quotes));
    expect_reads_back(cs, c.in, NvEscapeMode::string, SqlEscapes::backslash);
    expect_reads_back(cs, c.in, NvEscapeMode::string, SqlEscapes::quotes);
  }
}

TEST(Escape, PatternsAndNamesReadBackOrAreRefused) {
  for (const Case &c : kCases) {
    const charset_info *cs = named(c.collation);
    SCOPED_TRACE(std::string(c.collation) + ": " + hex(c.in));
    if (!nv_well_formed(cs, c.in.data(), c.in.size())) {
      for (NvEscapeMode mode : {NvEscapeMode::like, NvEscapeMode::identifier}) {
        size_t result = 0;
        char out[64] = "#";
        EXPECT_EQ(escape_for_norvik(cs, out, sizeof out, c.in.data(), c.in.size(), mode, true),
                  NV_ESCAPE_ILL_FORMED);
        EXPECT_EQ(out[0], '\0');
        run(cs, c.in, mode, false, &result);
        EXPECT_EQ(result, NV_ESCAPE_ILL_FORMED);
      }
      continue;
    }
    expect_reads_back(cs, c.in, NvEscapeMode::like, SqlEscapes::backslash);
    expect_reads_back(cs, c.in, NvEscapeMode::like, SqlEscapes::quotes);
    expect_reads_back(cs, c.in, NvEscapeMode::identifier, SqlEscapes::quotes);
  }
  // The exact forms: LIKE escapes first, then the string's.
  const charset_info *latin1 = &nv_charset_latin1;
  EXPECT_EQ(run(latin1, "a\\b_c%'", NvEscapeMode::like, true), "a\\\\\\\\b\\\\_c\\\\%\\'");
  EXPECT_EQ(run(latin1, "a\\b_c%'", NvEscapeMode::like, false), "a\\\\b\\_c\\%''");
  EXPECT_EQ(run(latin1, "a`b``", NvEscapeMode::identifier, true), "a``b````");
  EXPECT_EQ(run(named("sjis_japanese_ci"), "\x81\x60`", NvEscapeMode::identifier, true),
            "\x81\x60``");
}

TEST(Escape, OverflowKeepsTheOutputTerminated) {
  const charset_info *latin1 = &nv_charset_latin1;
  const charset_info *utf8 = &nv_charset_utf8mb3_general_ci;
  char out[8];
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 4, "abcd", 4), NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(escape_quotes_for_norvik(latin1, out, 4, "abcd", 4), NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "abc");
  // An escape that does not fit is not split.
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 3, "a'", 2), NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(escape_quotes_for_norvik(latin1, out, 3, "a'", 2), NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(escape_for_norvik(latin1, out, 4, "a\\", 2, NvEscapeMode::like, true),
            NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "a");
  // Nor is a multibyte character.
  EXPECT_EQ(escape_string_for_norvik(utf8, out, 3, "a\xE2\x82\xAC", 4), NV_ESCAPE_OVERFLOW);
  EXPECT_STREQ(out, "a");
  // Exactly full is not an overflow.
  EXPECT_EQ(escape_string_for_norvik(latin1, out, 5, "abcd", 4), 4u);
  EXPECT_STREQ(out, "abcd");
}

TEST(Escape, ZeroLengthDestinationPromisesTheLongestOutput) {
  std::string in(5, '\'');
  std::string out(2 * in.size() + 1, 'x');
  EXPECT_EQ(escape_string_for_norvik(&nv_charset_latin1, out.data(), 0, in.data(), in.size()),
            10u);
  EXPECT_EQ(out, std::string("\\'\\'\\'\\'\\'") + '\0');
  out.assign(2 * in.size() + 1, 'x');
  EXPECT_EQ(escape_quotes_for_norvik(&nv_charset_latin1, out.data(), 0, in.data(), in.size()),
            10u);
  EXPECT_EQ(out, std::string(10, '\'') + '\0');
  in.assign(3, '\\');
  out.assign(4 * in.size() + 1, 'x');
  EXPECT_EQ(escape_for_norvik(&nv_charset_latin1, out.data(), 0, in.data(), in.size(),
                              NvEscapeMode::like, true),
            12u);
}

// The output may be written over its own source when the source starts
// far enough ahead: the escaping never overtakes what it still reads.
TEST(Escape, SourceInsideTheDestination) {
  const charset_info *gbk = named("gbk_chinese_ci");
  const std::string in = "\xD6\xD0'\\x\xBF\x5C'";
  const size_t length = escape_for_norvik(gbk, nullptr, 0, in.data(), in.size(),
                                          NvEscapeMode::string, true);
  std::string buffer(length + 1, '#');
  buffer.replace(length - in.size(), in.size(), in);
  EXPECT_EQ(escape_for_norvik(gbk, buffer.data(), buffer.size(), buffer.data() + length - in.size(),
                              in.size(), NvEscapeMode::string, true),
            length);
  EXPECT_EQ(hex(buffer.substr(0, length)), hex(run(gbk, in, NvEscapeMode::string, true)));
}

}  // namespace

// The body of a value literal written in one pass from the table resolved
// for its set: for every text, in every compiled set and both forms, the
// escaper's own output when the text is well formed in the set and a
// refusal when it is not; the same without a destination and with the
// text at the end of its own output's room.  Every text of one and two
// bytes, each of those followed by a quote, a backslash or a NUL, and
// random texts of the bytes that matter to the sets.
TEST(Escape, OnePassWriterMatchesTheEscaper) {
  std::vector<std::string> texts;
  for (unsigned a = 0; a < 256; ++a) {
    texts.emplace_back(1, static_cast<char>(a));
    for (unsigned b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      texts.push_back(two);
      for (char c : {'\'', '\\', '\0'}) texts.push_back(two + c);
    }
  }
  static const unsigned char kBytes[] = {0x00, 0x0A, 0x0D, 0x1A, 0x22, 0x27, 0x30, 0x39, 0x40,
                                         0x41, 0x5C, 0x60, 0x7E, 0x7F, 0x80, 0x81, 0x8E, 0x8F,
                                         0xA1, 0xA4, 0xB0, 0xBF, 0xC3, 0xD6, 0xE2, 0xE4, 0xF0,
                                         0x9F, 0xFE, 0xFF};
  std::mt19937 random(20261216);
  for (int i = 0; i < 20000; ++i) {
    std::string text(1 + random() % 12, ' ');
    for (char &c : text)
      c = static_cast<char>(random() % 3 ? kBytes[random() % std::size(kBytes)] : random() % 256);
    texts.push_back(text);
  }

  std::set<std::string> seen;
  for (charset_info *const *set = nv_compiled_named; *set; ++set) {
    const charset_info *cs = *set;
    if (!seen.insert(cs->csname).second) continue;
    SCOPED_TRACE(cs->csname);
    NvEscapeTable table;
    nv_escape_table_init(&table, cs);
    for (bool backslash : {true, false}) {
      int failures = 0;
      for (const std::string &in : texts) {
        std::string expected(2 * in.size() + 1, '#');
        size_t n = NV_ESCAPE_ILL_FORMED;
        if (nv_well_formed(cs, in.data(), in.size()))
          n = escape_for_norvik(cs, expected.data(), 0, in.data(), in.size(),
                                NvEscapeMode::string, backslash);
        std::string out(2 * in.size(), '#');
        const size_t k = nv_escape_text(table, out.data(), in.data(), in.size(), backslash);
        bool same = k == n && nv_escape_text(table, nullptr, in.data(), in.size(), backslash) == n;
        if (same && n != NV_ESCAPE_ILL_FORMED) {
          same = out.compare(0, n, expected, 0, n) == 0;
          std::string room(n, '#');
          room.replace(n - in.size(), in.size(), in);
          same = same && nv_escape_text(table, room.data(), room.data() + n - in.size(),
                                        in.size(), backslash) == n &&
                 room == expected.substr(0, n);
        }
        if (!same) {
          ADD_FAILURE() << (backslash ? "backslash" : "quotes") << " form of " << hex(in)
                        << ": " << (k == NV_ESCAPE_ILL_FORMED ? "refused" : hex(out.substr(0, k)))
                        << ", the escaper "
                        << (n == NV_ESCAPE_ILL_FORMED ? "refused" : hex(expected.substr(0, n)));
          if (++failures == 5) break;
        }
      }
    }
  }
}
