// Parameter lists of stored procedures: splitting a list into declarations,
// each declaration's direction, name, type text, type row, size and decimal
// digits, the column size and octet length they give, and the type that
// stands for a C type when an output parameter is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/column_types.h"
#include "driver/driver.h"
#include "driver/proc_params.h"
#include "tests/driver/statement_fixture.h"

namespace {

// Gathers the declarations of a list into strings. The list is taken by value because the
// tokenizer is handed a writable buffer, and each token is read as a terminated C string from that
// copy.
std::vector<std::string> tokens(std::string list) {
  std::vector<std::string> out;
  // Starting at -1 means a tokenizer that never sets the count runs no iterations, and the size
  // check below then fails.
  int count = -1;
  char *end = list.data() + list.size();
  char *token = proc_param_tokenize(list.data(), &count);
  // The walk stops at the counted number or at a null token, whichever comes first;
  // proc_param_next_token is bounded by the end of the copy.
  for (int i = 0; i < count && token; ++i, token = proc_param_next_token(token, end))
    out.emplace_back(token);
  // A null token before the count is reached leaves fewer strings than counted, which this
  // catches.
  EXPECT_EQ(static_cast<int>(out.size()), count) << "a declaration went missing";
  return out;
}

TEST(ProcParams, TokenizeSplitsAtCommasOutsideQuotesAndParentheses) {
  // Commas inside DECIMAL(10,2) and inside quoted ENUM values do not split, and later declarations
  // keep the spaces that follow the comma.
  EXPECT_EQ(tokens("IN a INT, OUT b DECIMAL(10,2), INOUT c ENUM('x','yy')"),
            (std::vector<std::string>{"IN a INT", " OUT b DECIMAL(10,2)", " INOUT c ENUM('x','yy')"}));
  EXPECT_EQ(tokens("a SET('p,q', \"r,s\"), b INT"),
            (std::vector<std::string>{"a SET('p,q', \"r,s\")", " b INT"}));
  // Parentheses are not counted in depth: the first ")" ends them.
  EXPECT_EQ(tokens("a DECIMAL((5),2), b INT"),
            (std::vector<std::string>{"a DECIMAL((5)", "2)", " b INT"}));
  // Whitespace before the first declaration is skipped.
  EXPECT_EQ(tokens("  \t x INT"), (std::vector<std::string>{"x INT"}));
  // A comma in a backquoted name is the name's; an escaped quote ends no
  // literal.
  EXPECT_EQ(tokens("`a,b` INT, c ENUM('\\')'), d INT"),
            (std::vector<std::string>{"`a,b` INT", " c ENUM('\\')')", " d INT"}));
  // Empty or blank text, and text that starts with ")" after blanks, gives no declarations at all.
  for (const char *empty : {"", "   ", ")", "  ) x"}) EXPECT_TRUE(tokens(empty).empty()) << empty;
}

// One parameter declaration and the values its parse should give: direction, unquoted name,
// lowercased type text, name of the type row, size and decimal digits.
struct Declaration {
  const char *text;
  SQLSMALLINT direction;
  const char *name;
  const char *type;
  const char *row; // name of the type row
  long size;
  SQLSMALLINT digits;
};

// Direction keywords match in any case. Backquotes and double quotes are stripped from names, and
// a trailing charset clause is not part of the type. An ENUM's size is its longest value ('yy'
// gives 2). A SET's size is its values plus separators ('a','bc','d' gives 1+2+1+2 = 6). REAL
// falls to the char row with size 0.
const Declaration kDeclarations[] = {
    {"IN a INT", SQL_PARAM_INPUT, "a", "int", "int", 10, 0},
    {" OUT b DECIMAL(10,2)", SQL_PARAM_OUTPUT, "b", "decimal(10,2)", "decimal", 10, 2},
    {" INOUT c ENUM('x','yy')", SQL_PARAM_INPUT_OUTPUT, "c", "enum('x','yy')", "enum", 2,
     SQL_NO_TOTAL},
    {"out d varchar(20) charset utf8  ", SQL_PARAM_OUTPUT, "d", "varchar(20)", "varchar", 20,
     SQL_NO_TOTAL},
    {"`e f` SET('a','bc','d')", SQL_PARAM_INPUT, "e f", "set('a','bc','d')", "set", 6, SQL_NO_TOTAL},
    {"inout \"g\" integer unsigned", SQL_PARAM_INPUT_OUTPUT, "g", "integer unsigned", "int", 10, 0},
    {"h DateTime", SQL_PARAM_INPUT, "h", "datetime", "datetime", 19, 0},
    {"i DATE", SQL_PARAM_INPUT, "i", "date", "date", 10, SQL_NO_TOTAL},
    {"j TIMESTAMP", SQL_PARAM_INPUT, "j", "timestamp", "timestamp", 19, SQL_NO_TOTAL},
    {"k YEAR(2)", SQL_PARAM_INPUT, "k", "year(2)", "year", 2, 0},
    {"l year", SQL_PARAM_INPUT, "l", "year", "year", 4, 0},
    {"m BINARY", SQL_PARAM_INPUT, "m", "binary", "binary", 1, SQL_NO_TOTAL},
    {"n CHAR", SQL_PARAM_INPUT, "n", "char", "char", 0, SQL_NO_TOTAL},
    {"o LONGTEXT", SQL_PARAM_INPUT, "o", "longtext", "longtext", -1, SQL_NO_TOTAL},
    {"p REAL", SQL_PARAM_INPUT, "p", "real", "char", 0, SQL_NO_TOTAL},
    {"q DECIMAL", SQL_PARAM_INPUT, "q", "decimal", "decimal", 10, SQL_NO_TOTAL},
    {"r BIGINT(5) UNSIGNED", SQL_PARAM_INPUT, "r", "bigint(5) unsigned", "bigint", 20, 0},
    {"s bool", SQL_PARAM_INPUT, "s", "bool", "bool", 1, 0},
    {"t mediumblob", SQL_PARAM_INPUT, "t", "mediumblob", "mediumblob", 16777215, SQL_NO_TOTAL},
    // Too short for the keyword: a parameter named "out" of direction IN.
    {"IN out INT", SQL_PARAM_INPUT, "out", "int", "int", 10, 0},
    {"INOUTx INT", SQL_PARAM_INPUT, "INOUTx", "int", "int", 10, 0},
};

class DeclarationParse : public testing::TestWithParam<Declaration> {};

// The three parse calls run in order. Each returns the position after what it consumed, and the
// next call gets the remaining length from there.
TEST_P(DeclarationParse, DirectionNameTypeAndSize) {
  const Declaration &d = GetParam();
  std::string text = d.text;
  char *p = text.data();
  char *const end = p + text.size();
  SQLSMALLINT direction = 0;
  p = proc_get_param_type(p, static_cast<size_t>(end - p), &direction);
  // Name and type buffers are one longer than the whole declaration, so either part with its
  // terminator always fits.
  std::string name(text.size() + 1, '\0');
  p = proc_get_param_name(p, static_cast<size_t>(end - p), name.data());
  std::string type(text.size() + 1, '\0');
  // The type parse must consume the whole rest of the text, including a trailing charset clause
  // and blanks.
  EXPECT_EQ(proc_get_param_dbtype(p, static_cast<size_t>(end - p), type.data()), end);
  EXPECT_EQ(direction, d.direction);
  EXPECT_STREQ(name.c_str(), d.name);
  EXPECT_STREQ(type.c_str(), d.type);

  // The row index is looked up from the type text the parse produced, not from the original
  // declaration.
  const unsigned index = proc_get_param_sql_type_index(type.c_str(), std::strlen(type.c_str()));
  const SqlTypeMap *row = proc_get_param_map_by_index(index);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, d.row);
  // Starting at 99, a value that matches neither 0 nor SQL_NO_TOTAL shows that proc_get_param_size
  // wrote the digits.
  SQLSMALLINT digits = 99;
  EXPECT_EQ(proc_get_param_size(type.c_str(), std::strlen(type.c_str()), index, &digits), d.size);
  EXPECT_EQ(digits, d.digits);
}

// Instances are named by table position because the declaration texts contain spaces and quotes.
INSTANTIATE_TEST_SUITE_P(ProcParams, DeclarationParse, testing::ValuesIn(kDeclarations),
                         [](const testing::TestParamInfo<Declaration> &param_info) {
                           return "decl" + std::to_string(param_info.index);
                         });

TEST(ProcParams, TypeRowsAndTheirOrder) {
  // The index one past the last row gives no row.
  EXPECT_EQ(proc_get_param_map_by_index(SQL_TYPE_MAP_SIZE), nullptr);
  struct Case {
    const char *type;
    SQLSMALLINT sql_type;
    enum_field_types server_type;
  } cases[] = {
      {"integer", SQL_INTEGER, NORVIK_TYPE_LONG},
      {"tinyint(1)", SQL_TINYINT, NORVIK_TYPE_TINY},
      {"long varbinary", SQL_LONGVARBINARY, NORVIK_TYPE_MEDIUM_BLOB},
      {"long varchar", SQL_LONGVARCHAR, NORVIK_TYPE_MEDIUM_BLOB},
      {"time", SQL_TYPE_TIME, NORVIK_TYPE_TIME},
      {"double precision", SQL_DOUBLE, NORVIK_TYPE_DOUBLE},
      {"float", SQL_REAL, NORVIK_TYPE_FLOAT},
      {"smallint", SQL_SMALLINT, NORVIK_TYPE_SHORT},
      {"mediumint", SQL_INTEGER, NORVIK_TYPE_INT24},
      {"numeric(5)", SQL_NUMERIC, NORVIK_TYPE_DECIMAL},
      {"varbinary(3)", SQL_VARBINARY, NORVIK_TYPE_VAR_STRING},
      {"geometry", SQL_CHAR, NORVIK_TYPE_STRING},
  };
  // The row is used without a null check, so every type text here must resolve to some row.
  for (const Case &c : cases) {
    const SqlTypeMap *row =
        proc_get_param_map_by_index(proc_get_param_sql_type_index(c.type, std::strlen(c.type)));
    EXPECT_EQ(row->sql_type, c.sql_type) << c.type;
    EXPECT_EQ(row->server_type, c.server_type) << c.type;
  }
  // A text shorter than a name never matches it.
  EXPECT_STREQ(proc_get_param_map_by_index(proc_get_param_sql_type_index("in", 2))->name, "char");
}

TEST(ProcParams, EnumSetAndSizeHelpers) {
  SQLSMALLINT decimals = SQL_NO_TOTAL;
  // With one number the decimals are left as they were; with two, the second goes to decimals.
  // Reading stops at the first ")", so "(99)" is never seen.
  EXPECT_EQ(proc_parse_sizes("(12)", 4, &decimals), 12);
  EXPECT_EQ(decimals, SQL_NO_TOTAL);
  EXPECT_EQ(proc_parse_sizes("( 8 , 3 ) (99)", 14, &decimals), 8);
  EXPECT_EQ(decimals, 3);
  // The end of the given length ends the reading.
  EXPECT_EQ(proc_parse_sizes("(123)", 3, &decimals), 12);
  // With true the result is the longest value: 'it''s' counts its doubled quote once, giving 4.
  // With false it is the sum plus one per separator: 1+4+3+2 = 10.
  EXPECT_EQ(proc_parse_enum_set("('a','it''s','xyz')", 19, true), 4);
  EXPECT_EQ(proc_parse_enum_set("('a','it''s','xyz')", 19, false), 1 + 4 + 3 + 2);
  // A ")" inside quotes does not close the list. Text after the closing parenthesis is not read,
  // so the longest of ")" and "b" is 1.
  EXPECT_EQ(proc_parse_enum_set("(')',\"b\") , 'ignored'", 21, true), 1);
  EXPECT_EQ(proc_parse_enum_set("()", 2, false), 0);
}

TEST(ProcParams, ColumnSizeAndOctetLengthAsAColumnWould) {
  // The statement's connection uses a three-byte character set, which is why octet lengths of
  // character types are three times their size (varchar(20) gives 60).
  nvtest::TestStatement t("utf8_general_ci");
  struct Case {
    const char *type;
    unsigned flags;
    SQLLEN column_size, octet_length;
  } cases[] = {
      {"varchar(20)", 0, 20, 60},
      {"char(3)", 0, 3, 9},
      {"int", 0, 10, 4},
      {"int", NORVIK_FLAG_UNSIGNED, 10, 4},
      {"bigint", 0, 19, 20},
      {"decimal(10,2)", 0, 10, 12},
      {"decimal(10,2)", NORVIK_FLAG_UNSIGNED, 10, 11},
      {"double", 0, 15, 8},
      {"date", 0, 10, 6},
      {"datetime", 0, 19, 16},
      {"blob", 0, 65535, 65535},
      {"varbinary(7)", 0, 7, 7},
  };
  // Each type goes through the same index, size and digits path as a parsed declaration. The
  // column size is also written as decimal text, while the octet length is asked for with no text
  // buffer.
  for (const Case &c : cases) {
    const size_t length = std::strlen(c.type);
    const unsigned index = proc_get_param_sql_type_index(c.type, length);
    SQLSMALLINT digits;
    const long size = proc_get_param_size(c.type, length, index, &digits);
    char text[NVODBC_NUMBER_TEXT_SIZE] = "";
    EXPECT_EQ(proc_get_param_col_len(t.stmt(), index, size, digits, c.flags, text), c.column_size)
        << c.type;
    EXPECT_EQ(std::string(text), std::to_string(c.column_size)) << c.type;
    EXPECT_EQ(proc_get_param_octet_len(t.stmt(), index, size, digits, c.flags, nullptr),
              c.octet_length)
        << c.type;
  }
}

// Several integer C types share the "integer" row, SQL_C_DOUBLE answers SQL_FLOAT, and binary and
// wide character buffers both answer varchar.
TEST(ProcParams, LocalTypesOfCTypes) {
  struct Case {
    SQLSMALLINT c_type;
    const char *name;
    SQLSMALLINT sql_type;
  } cases[] = {
      {SQL_C_CHAR, "char", SQL_CHAR},           {SQL_C_NUMERIC, "numeric", SQL_NUMERIC},
      {SQL_C_LONG, "integer", SQL_INTEGER},     {SQL_C_USHORT, "integer", SQL_INTEGER},
      {SQL_C_BIT, "integer", SQL_INTEGER},      {SQL_C_TINYINT, "integer", SQL_INTEGER},
      {SQL_C_FLOAT, "float", SQL_REAL},         {SQL_C_DOUBLE, "double", SQL_FLOAT},
      {SQL_C_DATE, "date", SQL_DATE},           {SQL_C_TYPE_TIME, "time", SQL_TIME},
      {SQL_C_TYPE_TIMESTAMP, "timestamp", SQL_TIMESTAMP},
      {SQL_C_UBIGINT, "bigint unsigned", SQL_BIGINT},
      {SQL_C_SBIGINT, "bigint", SQL_BIGINT},    {SQL_C_BINARY, "varchar", SQL_VARCHAR},
      {SQL_C_WCHAR, "varchar", SQL_VARCHAR},
  };
  for (const Case &c : cases) {
    // Starting null, a name that is never written fails the string comparison instead of reading
    // garbage.
    const char *name = nullptr;
    EXPECT_EQ(get_local_data_type(c.c_type, &name), c.sql_type) << c.c_type;
    EXPECT_STREQ(name, c.name) << c.c_type;
  }
}

// list_add puts each node at the head, so the list runs 2, 1, 0. Deleting a middle node relinks
// its neighbours, clears its own next and returns its successor. Deleting the tail returns the
// node itself and leaves the new tail with no next.
TEST(ProcParams, ListDeleteForward) {
  list_node nodes[3] = {};
  list_node *list = nullptr;
  for (list_node &n : nodes) list = list_add(list, &n);  // each goes in at the head
  ASSERT_EQ(list, &nodes[2]);
  EXPECT_EQ(list_delete_forward(&nodes[1]), &nodes[0]);
  EXPECT_EQ(nodes[2].next, &nodes[0]);
  EXPECT_EQ(nodes[0].prev, &nodes[2]);
  EXPECT_EQ(nodes[1].next, nullptr);
  EXPECT_EQ(list_delete_forward(&nodes[0]), &nodes[0]) << "the last node answers itself";
  EXPECT_EQ(nodes[2].next, nullptr);
}

}  // namespace
