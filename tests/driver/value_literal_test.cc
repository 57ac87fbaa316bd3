// Value literals in the multibyte sets whose trail bytes include a
// backslash, and without backslash escapes: each rendered literal, read
// back the way the server scans the statement (in the connection's set,
// one byte or one whole character after a backslash), gives the value's
// bytes and nothing after them.  A value that is not text of the
// connection's set goes in hexadecimal (X'...').
#include <gtest/gtest.h>

#include <string>

#include "tests/common/sql_literal.h"
#include "tests/driver/statement_fixture.h"

namespace {

using nvtest::AfterBackslash;
using nvtest::SqlEscapes;
using nvtest::TestStatement;

std::string wide(std::u16string_view text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

struct Case {
  const char *collation;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  std::string value;   // the bound bytes (UTF-16 for SQL_C_WCHAR)
  std::string sent;    // the bytes the literal stands for
  std::string literal; // the rendered literal, or "!" and the SQLSTATE of its refusal
  bool no_backslash = false;
  const char *server_version = "8.3.0-nvserver";
};

TEST(ValueLiterals, ReadBackAsTheValueBothWays) {
  const std::string injection = "' OR 1=1 -- ";
  const Case cases[] = {
      // Well-formed text: escaped, its characters whole.
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xD6\xD0" + injection, "\xD6\xD0" + injection,
       "'\xD6\xD0\\' OR 1=1 -- '"},
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xBF\x5C'", "\xBF\x5C'", "'\xBF\x5C\\''"},
      {"big5_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xA4\x5C\\", "\xA4\x5C\\", "'\xA4\x5C\\\\'"},
      {"sjis_japanese_ci", SQL_C_CHAR, SQL_CHAR, "\x83\x5C'", "\x83\x5C'", "'\x83\x5C\\''"},
      {"cp932_japanese_ci", SQL_C_CHAR, SQL_LONGVARCHAR, "\x95\x5C\n", "\x95\x5C\n",
       "'\x95\x5C\\n'"},
      {"gb18030_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\x81\x30\x81\x30'", "\x81\x30\x81\x30'",
       "'\x81\x30\x81\x30\\''"},
      // Bytes that are not text of the set: hexadecimal.
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xBF" + injection, "\xBF" + injection,
       "X'BF27204F5220313D31202D2D20'"},
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xAA'", "\xAA'", "X'AA27'"},
      {"big5_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xA4'", "\xA4'", "X'A427'"},
      {"sjis_japanese_ci", SQL_C_CHAR, SQL_VARCHAR, "x\x83", "x\x83", "X'7883'"},
      {"gb18030_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\x81\x30'", "\x81\x30'", "X'813027'"},
      {"gbk_chinese_ci", SQL_C_BINARY, SQL_VARBINARY, "\xBF'", "\xBF'", "X'BF27'"},
      {"gbk_chinese_ci", SQL_C_BINARY, SQL_VARBINARY, "ab'", "ab'", "'ab\\''"},
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_GUID, "\xBF'", "\xBF'", "X'BF27'"},
      // A wide value is UTF-8, which the connection's set may not read.
      {"gbk_chinese_ci", SQL_C_WCHAR, SQL_WVARCHAR, wide(u"\u4E2D' OR 1=1 -- "),
       "\xE4\xB8\xAD" + injection, "_utf8 X'E4B8AD27204F5220313D31202D2D20'"},
      // C3 A9 happens to be a big5 character: read as one, it stays whole.
      {"big5_chinese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9'"), "\xC3\xA9'",
       "_utf8'\xC3\xA9\\''"},
      {"big5_chinese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u00E9\u00E9'"), "\xC3\xA9\xC3\xA9'",
       "_utf8'\xC3\xA9\xC3\xA9\\''"},
      {"big5_chinese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u4E2D'"), "\xE4\xB8\xAD'",
       "_utf8 X'E4B8AD27'"},
      {"sjis_japanese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u30BD'"), "\xE3\x82\xBD'",
       "_utf8'\xE3\x82\xBD\\''"},
      {"gbk_chinese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"ab'"), "ab'", "_utf8'ab\\''"},
      // Without backslash escapes quotes are doubled and backslashes stay.
      {"gbk_chinese_ci", SQL_C_CHAR, SQL_VARCHAR, "\xD6\xD0' \\", "\xD6\xD0' \\",
       "'\xD6\xD0'' \\'", true},
      {"latin1_swedish_ci", SQL_C_CHAR, SQL_VARCHAR, "C:\\'", "C:\\'", "'C:\\'''", true},
      {"sjis_japanese_ci", SQL_C_CHAR, SQL_VARCHAR, "\x83'", "\x83'", "X'8327'", true},
      {"gbk_chinese_ci", SQL_C_WCHAR, SQL_VARCHAR, wide(u"\u4E2D'"), "\xE4\xB8\xAD'",
       "_utf8 X'E4B8AD27'", true},
      // A character beyond a utf8 connection's three bytes is utf8mb4 text
      // for a server that reads it, and refused by an older one.
      {"utf8_general_ci", SQL_C_WCHAR, SQL_WVARCHAR, wide(u"a\U0001F600'b"),
       "a\xF0\x9F\x98\x80'b", "_utf8mb4'a\xF0\x9F\x98\x80\\'b'", false, "9.0.4"},
      {"utf8_general_ci", SQL_C_WCHAR, SQL_WVARCHAR, wide(u"a\U0001F600'b"),
       "a\xF0\x9F\x98\x80'b", "_utf8mb4'a\xF0\x9F\x98\x80''b'", true, "10.1.0"},
      {"utf8_general_ci", SQL_C_WCHAR, SQL_WVARCHAR, wide(u"a\U0001F600"), "", "!HY000"},
      {"gbk_chinese_ci", SQL_C_WCHAR, SQL_WVARCHAR, wide(u"\U0001F600'"), "\xF0\x9F\x98\x80'",
       "_utf8mb4'\xF0\x9F\x98\x80\\''", false, "9.0.4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.collation) + ": " + nvtest::sql_hex(c.value));
    TestStatement t(c.collation, nullptr, c.server_version);
    if (c.no_backslash) t.dbc()->handle.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
    ASSERT_EQ(t.prepare("?"), SQL_SUCCESS);
    std::string buffer = c.value;
    SQLLEN length = static_cast<SQLLEN>(buffer.size());
    ASSERT_EQ(nv_SQLBindParameter(t.stmt(), 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 0, 0,
                                  buffer.data(), length, &length),
              SQL_SUCCESS);
    const std::string rendered = t.render();
    EXPECT_EQ(nvtest::sql_hex(rendered), nvtest::sql_hex(c.literal));
    if (rendered[0] == '!') continue;
    const charset_info *cs = t.dbc()->cxn_charset;
    for (AfterBackslash after : {AfterBackslash::byte, AfterBackslash::character}) {
      auto read = nvtest::read_sql_literal(
          cs, rendered, c.no_backslash ? SqlEscapes::quotes : SqlEscapes::backslash, after);
      ASSERT_TRUE(read) << rendered;
      EXPECT_EQ(nvtest::sql_hex(read->bytes), nvtest::sql_hex(c.sent));
      EXPECT_EQ(read->end, rendered.size()) << "the literal ends early";
    }
  }
}

}  // namespace
