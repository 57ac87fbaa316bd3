/*
  column_types.cc - server column types and the IRD: the one table that
  maps a server column type to its ODBC SQL type, type name, column size,
  decimal digits, transfer octet length, display size, radix and literal
  quotes; filling a statement's IRD from the columns of a result;
  installing the columns, row count and value lengths of results the
  driver builds in memory; and the small maps between concise types, type
  codes and C types.

  Reading rows and converting values are elsewhere; this unit only
  describes columns.
*/
#include <algorithm>
#include <climits>
#include <cstdio>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/statement_reader.h"

namespace {

/* ------------------------------------------------------------------------
   The server type table
   ------------------------------------------------------------------------ */

/* What chooses a row's alternative name, SQL type and fixed size. */
enum class Variant : uint8_t {
  none,
  not_numeric, /* the column lacks the numeric flag */
  binary,      /* the column counts as binary */
  no_bigint,   /* the data source sets NO_BIGINT */
  odbc2,       /* the environment is ODBC 2 */
  long_bits,   /* a BIT column of display length 2 or more */
};

/* Which names get " unsigned" for an unsigned column. */
enum class Suffix : uint8_t { none, main, both };

// Selects how column_size derives a size. Every rule but fixed and seconds starts from the larger
// of the column's length and max_length, capped by COLUMN_SIZE_S32; none gives SQL_NO_TOTAL.
enum class SizeRule : uint8_t {
  fixed,   /* the row's numbers */
  seconds, /* the row's numbers, and the point and digits of a fraction */
  decimal, /* the length less the sign and the point */
  chars,   /* the length in characters of the column's character set */
  bytes,   /* the length */
  bits,    /* bytes of the bits */
  none,
};
// Selects what decimal_digits answers: 0, the column's decimals, 0 or SQL_NO_TOTAL for BIT by its
// length, the digits of a second's fraction, or SQL_NO_TOTAL.
enum class DigitsRule : uint8_t { zero, decimals, bit, fraction, none };
// Selects octet_length's rule. fixed returns the row's octet_value and none returns SQL_NO_TOTAL.
enum class OctetRule : uint8_t {
  fixed,
  length,    /* the display length */
  bits,      /* bytes of the display length's bits */
  chars,     /* in the application character set */
  pad_chars, /* chars, from the longest value with PAD_SPACE */
  none,
};
// Selects display_size's rule. fixed and seconds read the row's display_value by sign only, never
// the variant's value.
enum class DisplayRule : uint8_t { fixed, seconds, length, chars, bit, none };
// How literal_quotes fills the prefix and suffix: nothing, single quotes, or for hex_or_quotes 0x
// with no suffix in the binary set and quotes otherwise.
enum class Literal : uint8_t { none, quotes, hex_or_quotes };

// Three values for one measure. fixed_value picks alt when the row's variant applies and the
// caller asks for it, else unsign or sign by the column's unsigned flag.
struct Fixed {
  SQLLEN sign, unsign, alt; /* signed, unsigned, the variant's (sizes only) */
};

// One row of kServerTypes, found by code in server_type. Each rule field says how the column
// answers one ODBC question from the field and the statement's settings.
struct ServerType {
  enum_field_types code;
  Variant variant;
  const char *name;
  const char *alt_name; /* null: the same name */
  Suffix suffix;
  SQLSMALLINT sql_type;
  SQLSMALLINT alt_sql_type; /* 0: the same type */
  SQLSMALLINT wide_sql_type; /* 0: never wide */
  SizeRule size;
  Fixed size_value;
  DigitsRule digits;
  OctetRule octet;
  SQLLEN octet_value;
  DisplayRule display;
  Fixed display_value;
  SQLINTEGER radix;
  Literal literal;
};

// The same value for signed, unsigned and variant.
constexpr Fixed F(SQLLEN v) { return {v, v, v}; }
// The variant's value defaults to the signed one. Display rows use this form, since fixed_value
// never reads alt for them.
constexpr Fixed F(SQLLEN sign, SQLLEN unsign) { return {sign, unsign, sign}; }
constexpr Fixed F(SQLLEN sign, SQLLEN unsign, SQLLEN alt) { return {sign, unsign, alt}; }
// All zero, for rows whose rules never read the fixed numbers.
constexpr Fixed kNone = F(0);

using V = Variant;
using S = SizeRule;
using D = DigitsRule;
using O = OctetRule;
using W = DisplayRule;
using L = Literal;

// Character and binary rows. The binary variant switches to the binary name and SQL type, and a
// wide connection in another set switches to the wide type. They take no unsigned suffix, no
// digits, display by characters, radix 0 and octet_value 0.
#define NV_TEXT(code, name, binary_name, sql, binary_sql, wide_sql, size, octet, literal)       \
  {code, V::binary, name, binary_name, Suffix::none, sql, binary_sql, wide_sql, size, kNone,     \
   D::none, octet, 0, W::chars, kNone, 0, literal}

// clang-format off
constexpr ServerType kServerTypes[] = {
    {NORVIK_TYPE_DECIMAL, V::none, "decimal", nullptr, Suffix::none, SQL_DECIMAL, 0, 0,
     S::decimal, kNone, D::decimals, O::length, 0, W::length, kNone, 10, L::none},
    {NORVIK_TYPE_TINY, V::not_numeric, "tinyint", "char", Suffix::main, SQL_TINYINT, SQL_CHAR, 0,
     S::fixed, F(3, 3, 1), D::zero, O::fixed, 1, W::fixed, F(4, 3), 10, L::none},
    {NORVIK_TYPE_SHORT, V::none, "smallint", nullptr, Suffix::main, SQL_SMALLINT, 0, 0,
     S::fixed, F(5), D::zero, O::fixed, 2, W::fixed, F(6, 5), 10, L::none},
    {NORVIK_TYPE_LONG, V::none, "integer", nullptr, Suffix::main, SQL_INTEGER, 0, 0,
     S::fixed, F(10), D::zero, O::fixed, 4, W::fixed, F(11, 10), 10, L::none},
    {NORVIK_TYPE_FLOAT, V::none, "float", nullptr, Suffix::main, SQL_REAL, 0, 0,
     S::fixed, F(7), D::none, O::fixed, 4, W::fixed, F(14), 2, L::none},
    {NORVIK_TYPE_DOUBLE, V::none, "double", nullptr, Suffix::main, SQL_DOUBLE, 0, 0,
     S::fixed, F(15), D::none, O::fixed, 8, W::fixed, F(24), 2, L::none},
    {NORVIK_TYPE_NULL, V::none, "null", nullptr, Suffix::none, SQL_VARCHAR, 0, 0,
     S::fixed, F(0), D::none, O::fixed, 1, W::fixed, F(1), 0, L::none},
    {NORVIK_TYPE_TIMESTAMP, V::odbc2, "timestamp", nullptr, Suffix::none, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, 0,
     S::seconds, F(19), D::fraction, O::fixed, 16, W::seconds, F(19), 0, L::quotes},
    {NORVIK_TYPE_LONGLONG, V::no_bigint, "bigint", "int", Suffix::both, SQL_BIGINT, SQL_INTEGER, 0,
     S::fixed, F(19, 20, 10), D::zero, O::fixed, 20, W::fixed, F(20), 10, L::none},
    {NORVIK_TYPE_INT24, V::none, "mediumint", nullptr, Suffix::main, SQL_INTEGER, 0, 0,
     S::fixed, F(8), D::zero, O::fixed, 3, W::fixed, F(9, 8), 10, L::none},
    {NORVIK_TYPE_DATE, V::odbc2, "date", nullptr, Suffix::none, SQL_TYPE_DATE, SQL_DATE, 0,
     S::fixed, F(10), D::none, O::fixed, 6, W::fixed, F(10), 0, L::quotes},
    {NORVIK_TYPE_TIME, V::odbc2, "time", nullptr, Suffix::none, SQL_TYPE_TIME, SQL_TIME, 0,
     S::seconds, F(8), D::fraction, O::fixed, 6, W::seconds, F(8), 0, L::quotes},
    {NORVIK_TYPE_DATETIME, V::odbc2, "datetime", nullptr, Suffix::none, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, 0,
     S::seconds, F(19), D::fraction, O::fixed, 16, W::seconds, F(19), 0, L::quotes},
    {NORVIK_TYPE_YEAR, V::none, "year", nullptr, Suffix::none, SQL_SMALLINT, 0, 0,
     S::fixed, F(4), D::zero, O::fixed, 1, W::fixed, F(4), 0, L::quotes},
    {NORVIK_TYPE_NEWDATE, V::odbc2, "date", nullptr, Suffix::none, SQL_TYPE_DATE, SQL_DATE, 0,
     S::fixed, F(19), D::none, O::fixed, 16, W::fixed, F(19), 0, L::quotes},
    NV_TEXT(NORVIK_TYPE_VARCHAR, "varchar", "varbinary", SQL_VARCHAR, SQL_VARBINARY, SQL_WVARCHAR,
            S::chars, O::chars, L::none),
    {NORVIK_TYPE_BIT, V::long_bits, "bit", nullptr, Suffix::none, SQL_BIT, SQL_BINARY, 0,
     S::bits, kNone, D::bit, O::bits, 0, W::bit, kNone, 0, L::none},
    {NORVIK_TYPE_NEWDECIMAL, V::none, "decimal", nullptr, Suffix::none, SQL_DECIMAL, 0, 0,
     S::decimal, kNone, D::decimals, O::length, 0, W::length, kNone, 10, L::none},
    {NORVIK_TYPE_ENUM, V::none, "enum", nullptr, Suffix::none, SQL_CHAR, 0, 0,
     S::chars, kNone, D::none, O::chars, 0, W::chars, kNone, 0, L::none},
    {NORVIK_TYPE_SET, V::none, "set", nullptr, Suffix::none, SQL_CHAR, 0, 0,
     S::chars, kNone, D::none, O::chars, 0, W::chars, kNone, 0, L::none},
    NV_TEXT(NORVIK_TYPE_TINY_BLOB, "tinytext", "tinyblob", SQL_LONGVARCHAR, SQL_LONGVARBINARY,
            SQL_WLONGVARCHAR, S::bytes, O::chars, L::hex_or_quotes),
    NV_TEXT(NORVIK_TYPE_MEDIUM_BLOB, "mediumtext", "mediumblob", SQL_LONGVARCHAR, SQL_LONGVARBINARY,
            SQL_WLONGVARCHAR, S::bytes, O::chars, L::hex_or_quotes),
    NV_TEXT(NORVIK_TYPE_LONG_BLOB, "longtext", "longblob", SQL_LONGVARCHAR, SQL_LONGVARBINARY,
            SQL_WLONGVARCHAR, S::bytes, O::chars, L::hex_or_quotes),
    NV_TEXT(NORVIK_TYPE_BLOB, "text", "blob", SQL_LONGVARCHAR, SQL_LONGVARBINARY, SQL_WLONGVARCHAR,
            S::bytes, O::chars, L::hex_or_quotes),
    NV_TEXT(NORVIK_TYPE_VAR_STRING, "varchar", "varbinary", SQL_VARCHAR, SQL_VARBINARY,
            SQL_WVARCHAR, S::chars, O::chars, L::hex_or_quotes),
    NV_TEXT(NORVIK_TYPE_STRING, "char", "binary", SQL_CHAR, SQL_BINARY, SQL_WCHAR,
            S::chars, O::pad_chars, L::hex_or_quotes),
    {NORVIK_TYPE_GEOMETRY, V::none, "geometry", nullptr, Suffix::none, SQL_LONGVARBINARY, 0, 0,
     S::bytes, kNone, D::none, O::chars, 0, W::chars, kNone, 0, L::none},
};
// clang-format on

#undef NV_TEXT

/* Any code the table lacks. */
constexpr ServerType kUnknownType = {
    NORVIK_TYPE_NULL, V::none, "", nullptr, Suffix::none, 0, 0, 0,
    S::none, kNone, D::none, O::none, 0, W::none, kNone, 0, L::none};

// Linear search where the first match wins. A code with no row gets kUnknownType, whose empty
// name, SQL type 0 and none rules make every measure SQL_NO_TOTAL.
const ServerType &server_type(enum_field_types code) {
  for (const ServerType &t : kServerTypes)
    if (t.code == code) return t;
  return kUnknownType;
}

// INT32_MAX as SQLLEN: the cap COLUMN_SIZE_S32 applies, and the ceiling of character byte counts
// before they are scaled.
constexpr SQLLEN kInt32Max = INT32_MAX;

/* ------------------------------------------------------------------------
   What a column's statement decides
   ------------------------------------------------------------------------ */

/* The settings of the column's statement that the rules read, and the
   column's own facts that depend on them. */
struct ColumnView {
  const NorvikField *field;
  const ServerType *type;
  // Copies of the data source options and of the ODBC 2 setting, so every rule reads one struct.
  bool no_bigint, size_s32, pad_space, no_binary_result, odbc2;
  bool is_unsigned;
  bool binary;   /* binary data, reported as such */
  bool wide;     /* a character column of a wide connection in another set */
  // Also what wide and the octet scaling compare charsetnr against. With no application set it is
  // 0, so a column's set differs from it unless its number is 0.
  unsigned app_number;  /* the application character set; 0 when none */
  unsigned app_mbmaxlen;
};

unsigned charset_mbmaxlen(unsigned number) {
  const charset_info *cs = get_charset(number, 0);
  /* A set the client does not have counts one byte a character. */
  return cs ? cs->mbmaxlen : 1;
}

// Gathers everything the rules read. Each public getter builds a fresh view, so a change in the
// statement's settings shows in the next answer.
ColumnView view_of(const Stmt *stmt, const NorvikField *field) {
  ColumnView v{};
  v.field = field;
  v.type = &server_type(field->type);
  const Dbc *dbc = stmt->dbc;
  // Without a data source the four options stay false from the value-initialized v.
  if (const DataSource *ds = dbc->ds) {
    v.no_bigint = ds->no_bigint;
    v.size_s32 = ds->column_size_s32;
    v.pad_space = ds->pad_space;
    v.no_binary_result = ds->no_binary_result;
  }
  // ODBC 2 only when an environment exists and asks for it; otherwise the ODBC 3 date and time
  // types are chosen.
  v.odbc2 = dbc->env && dbc->env->odbc_version == SQL_OV_ODBC2;
  v.is_unsigned = field->flags & NORVIK_FLAG_UNSIGNED;
  v.app_number = dbc->ansi_charset ? dbc->ansi_charset->number : 0;
  v.app_mbmaxlen = dbc->ansi_charset ? dbc->ansi_charset->mbmaxlen : 1;
  const bool binary_set = field->charsetnr == NORVIK_BINARY_CHARSET_NUMBER;
  // Binary needs the binary set and either a named base table or NO_BINARY_RESULT off. With that
  // option set, an expression column in the binary set reports as character data.
  v.binary = binary_set && ((field->org_table && field->org_table[0]) || !v.no_binary_result);
  // Wide only on a wide connection whose column set differs from the application set. sql_type_of
  // then picks the row's wide type, and column_size doubles character counts.
  v.wide = dbc->unicode && field->charsetnr != v.app_number;
  return v;
}

// Whether the row's variant applies. For example, a TINY column without the numeric flag reads as
// char with SQL_CHAR and size 1, and a BIGINT under NO_BIGINT reads as int with SQL_INTEGER and
// size 10.
bool uses_alternative(const ColumnView &v) {
  switch (v.type->variant) {
    case Variant::not_numeric: return !(v.field->flags & NORVIK_FLAG_NUMERIC);
    case Variant::binary: return v.binary;
    case Variant::no_bigint: return v.no_bigint;
    case Variant::odbc2: return v.odbc2;
    // BIT(1) stays SQL_BIT. BIT(2) and longer become SQL_BINARY but keep the name bit, since the
    // row has no alternative name.
    case Variant::long_bits: return v.field->length >= 2;
    default: return false;
  }
}

/* A fixed number by sign; sizes also take the variant's (displays have
   none: a TINY column shows its sign's width with or without the numeric
   flag). */
SQLLEN fixed_value(const ColumnView &v, const Fixed &f, bool variant) {
  // The variant wins over sign: an unsigned BIGINT under NO_BIGINT gets 10, not 20.
  if (variant && uses_alternative(v)) return f.alt;
  return v.is_unsigned ? f.unsign : f.sign;
}

// The alternative type is tried before the wide type, so a binary VARCHAR on a wide connection is
// still SQL_VARBINARY.
SQLSMALLINT sql_type_of(const ColumnView &v) {
  const ServerType &t = *v.type;
  if (uses_alternative(v) && t.alt_sql_type) return t.alt_sql_type;
  if (t.wide_sql_type && v.wide) return t.wide_sql_type;
  return t.sql_type;
}

// Writes at most NVODBC_TYPE_NAME_SIZE bytes, truncating. Suffix both keeps " unsigned" on the
// alternative name, while main adds it only to the main name. So an unsigned BIGINT under
// NO_BIGINT is "int unsigned", and an unsigned TINY without the numeric flag is just "char".
void name_of(const ColumnView &v, char *out) {
  const ServerType &t = *v.type;
  const bool alt = uses_alternative(v) && t.alt_name;
  const bool suffix = v.is_unsigned && (t.suffix == Suffix::both || (t.suffix == Suffix::main && !alt));
  std::snprintf(out, NVODBC_TYPE_NAME_SIZE, "%s%s", alt ? t.alt_name : t.name,
                suffix ? " unsigned" : "");
}

/* The column's larger length, capped with COLUMN_SIZE_S32. */
SQLLEN size_base(const ColumnView &v) {
  uint64_t value = std::max(v.field->length, v.field->max_length);
  if (v.size_s32 && value > uint64_t(kInt32Max)) value = kInt32Max;
  // The clamp keeps the conversion to the signed SQLLEN non-negative.
  return static_cast<SQLLEN>(std::min<uint64_t>(value, LLONG_MAX));
}

// Applies COLUMN_SIZE_S32 to an already derived value.
SQLLEN cap_s32(const ColumnView &v, SQLLEN value) {
  return v.size_s32 ? std::min(value, kInt32Max) : value;
}

/* The digits of a second that a DATETIME(n), TIMESTAMP(n) or TIME(n)
   column keeps: its decimals, 1 to 6; none for any other number (0, or
   the "not fixed" 31 of some expressions). */
SQLLEN fraction_digits(const ColumnView &v) {
  // DATETIME(3) gives 3; decimals of 0 or 31 give 0.
  const unsigned n = v.field->decimals;
  return n >= 1 && n <= 6 ? n : 0;
}

/* A fixed width with the point and the digits of its fraction, if any:
   19 + 1 + n for a timestamp, 8 + 1 + n for a time. */
SQLLEN with_fraction(const ColumnView &v, SQLLEN width) {
  // TIMESTAMP(6) gives 19 + 1 + 6 = 26; TIME with no fraction stays 8.
  const SQLLEN n = fraction_digits(v);
  return n ? width + 1 + n : width;
}

// Character columns count characters of their own set, binary ones count bytes and BIT columns
// count the bytes of their bits. Fixed rows may take the variant's value.
SQLLEN column_size(const ColumnView &v) {
  const NorvikField *f = v.field;
  SQLLEN value = size_base(v);
  switch (v.type->size) {
    case SizeRule::fixed:
      return fixed_value(v, v.type->size_value, true);
    case SizeRule::seconds:
      return with_fraction(v, fixed_value(v, v.type->size_value, true));
    case SizeRule::decimal:
      // Removes the sign's place unless the column is unsigned, and the point's place when there
      // are decimals. A signed DECIMAL(10,2) of length 12 gives 12 - 1 - 1 = 10, and the result
      // never goes below 0.
      value -= v.is_unsigned ? 0 : 1;
      value -= f->decimals ? 1 : 0;
      return std::max<SQLLEN>(value, 0);
    case SizeRule::chars: {
      // The binary set counts bytes. Other sets divide by their maximum bytes per character: 40
      // bytes of a 4-byte set give 10 characters, or 20 when wide. A set reporting 0 gives 0.
      if (f->charsetnr == NORVIK_BINARY_CHARSET_NUMBER) return value;
      unsigned mbmaxlen = charset_mbmaxlen(f->charsetnr);
      SQLLEN chars = mbmaxlen ? value / mbmaxlen : 0;
      return v.wide ? chars * 2 : chars;
    }
    case SizeRule::bytes:
      return value;
    case SizeRule::bits:
      // Rounded up to whole bytes: BIT(10) gives (10 + 7) / 8 = 2.
      return (value + 7) / 8;
    default:
      return SQL_NO_TOTAL;
  }
}

SQLLEN decimal_digits(const ColumnView &v) {
  switch (v.type->digits) {
    case DigitsRule::zero: return 0;
    case DigitsRule::decimals: return v.field->decimals;
    // BIT(1) has 0 digits; longer BIT columns, reported as binary, have none.
    case DigitsRule::bit: return v.field->length == 1 ? 0 : SQL_NO_TOTAL;
    case DigitsRule::fraction: return fraction_digits(v);
    default: return SQL_NO_TOTAL;
  }
}

SQLLEN octet_length(const ColumnView &v) {
  const NorvikField *f = v.field;
  const auto length = static_cast<SQLLEN>(std::min<uint64_t>(f->length, LLONG_MAX));
  switch (v.type->octet) {
    case OctetRule::fixed:
      return v.type->octet_value;
    case OctetRule::length:
      return length;
    case OctetRule::bits:
      return (length + 7) / 8;
    case OctetRule::chars:
    case OctetRule::pad_chars: {
      // A CHAR row with PAD_SPACE measures from max_length instead of the length. Every other
      // character row uses the length, capped at INT32_MAX before scaling.
      uint64_t from = v.type->octet == OctetRule::pad_chars && v.pad_space ? f->max_length : f->length;
      SQLLEN value = static_cast<SQLLEN>(std::min<uint64_t>(from, uint64_t(kInt32Max)));
      // A column in a non-binary set other than the application's is counted in the application
      // set's bytes: 10 with an application maximum of 3 bytes a character gives 30.
      if (f->charsetnr != v.app_number && f->charsetnr != NORVIK_BINARY_CHARSET_NUMBER)
        value *= v.app_mbmaxlen;
      // The product can pass INT32_MAX; COLUMN_SIZE_S32 caps it again.
      return cap_s32(v, value);
    }
    default:
      return SQL_NO_TOTAL;
  }
}

SQLLEN display_size(const ColumnView &v) {
  const NorvikField *f = v.field;
  // Clamped to half of LLONG_MAX so that doubling a binary length below stays in range.
  const auto length = static_cast<SQLLEN>(std::min<uint64_t>(f->length, LLONG_MAX / 2));
  switch (v.type->display) {
    case DisplayRule::fixed:
      // Signed widths keep a place for the minus sign: INTEGER shows 11 signed and 10 unsigned.
      return fixed_value(v, v.type->display_value, false);
    case DisplayRule::seconds:
      return with_fraction(v, fixed_value(v, v.type->display_value, false));
    case DisplayRule::length:
      return length;
    case DisplayRule::chars: {
      // Binary data shows two characters a byte, so 16 bytes give 32. Other sets show characters
      // by their maximum bytes per character.
      if (f->charsetnr == NORVIK_BINARY_CHARSET_NUMBER) return cap_s32(v, length * 2);
      unsigned mbmaxlen = charset_mbmaxlen(f->charsetnr);
      return cap_s32(v, mbmaxlen ? length / mbmaxlen : 0);
    }
    case DisplayRule::bit:
      // BIT(1) shows one character; longer BIT columns show two per byte, so BIT(10) gives 2 * 2 =
      // 4.
      return length == 1 ? 1 : 2 * ((length + 7) / 8);
    default:
      return SQL_NO_TOTAL;
  }
}

// The text an application puts around a literal of this type. Binary character sets take 0x with
// no suffix.
void literal_quotes(const ColumnView &v, const char **prefix, const char **suffix) {
  switch (v.type->literal) {
    case Literal::quotes:
      *prefix = *suffix = "'";
      return;
    case Literal::hex_or_quotes:
      if (v.field->charsetnr == NORVIK_BINARY_CHARSET_NUMBER) {
        *prefix = "0x";
        *suffix = "";
      } else {
        *prefix = *suffix = "'";
      }
      return;
    default:
      *prefix = *suffix = "";
  }
}

// Both the ODBC 2 and the ODBC 3 date and time codes, so either concise type gets the verbose type
// SQL_DATETIME.
bool is_datetime_code(SQLSMALLINT type) {
  switch (type) {
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP:
    case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

/* Types whose precision is not their length. */
bool has_no_precision(SQLSMALLINT type) {
  // In ODBC's numbering, the first range holds the wide character types and SQL_BIT, and the
  // second holds the binary types and SQL_LONGVARCHAR. All of these report precision 0.
  return type == SQL_CHAR || type == SQL_VARCHAR || (type >= SQL_WLONGVARCHAR && type <= SQL_BIT) ||
         (type >= SQL_LONGVARBINARY && type <= SQL_LONGVARCHAR);
}

// False for null as well as for empty text.
bool has_text(const char *text) { return text && text[0]; }

/* The IRD record of one column. */
void describe_column(Stmt *stmt, DescRec *rec, NorvikField *field, const char *catalog) {
  const ColumnView v = view_of(stmt, field);
  desc_rec_init_ird(rec);
  rec->row.field = field;
  // The name is written into the record's own buffer, and type_name points there.
  name_of(v, rec->row.type_name_buffer);
  rec->type_name = rec->row.type_name_buffer;
  rec->concise_type = sql_type_of(v);
  // SQL_TYPE_TIMESTAMP and SQL_TIMESTAMP alike give type SQL_DATETIME; other types keep the
  // concise type.
  rec->type = is_datetime_code(rec->concise_type) ? SQL_DATETIME : rec->concise_type;
  rec->datetime_interval_code = get_dticode_from_concise_type(rec->concise_type);

  SQLLEN size = column_size(v);
  // A wide long column whose size reached the COLUMN_SIZE_S32 cap reports this fixed size instead.
  if (v.size_s32 && size == kInt32Max && rec->concise_type == SQL_WLONGVARCHAR) size = 536870911;
  rec->length = static_cast<SQLULEN>(size);
  rec->octet_length = octet_length(v);
  rec->display_size = display_size(v);
  // FLOAT and DOUBLE have radix 2 in the table, so their precision is a count of bits and not the
  // column size.
  if (field->type == NORVIK_TYPE_FLOAT)
    rec->precision = 23;
  else if (field->type == NORVIK_TYPE_DOUBLE)
    rec->precision = 53;
  else
    rec->precision = has_no_precision(rec->concise_type) ? 0 : static_cast<SQLSMALLINT>(rec->length);
  SQLLEN digits = decimal_digits(v);
  // A type without digits reports scale 0 rather than SQL_NO_TOTAL.
  rec->scale = static_cast<SQLSMALLINT>(digits == SQL_NO_TOTAL ? 0 : digits);

  const uint32_t flags = field->flags;
  // Auto-increment and timestamp-flagged columns read as nullable even when they are NOT NULL.
  rec->nullable = (flags & NORVIK_FLAG_NOT_NULL) &&
                          !(flags & (NORVIK_FLAG_AUTO_INCREMENT | NORVIK_FLAG_TIMESTAMP))
                      ? SQL_NO_NULLS
                      : SQL_NULLABLE;
  rec->name = rec->label = field->name;
  rec->table_name = field->table;
  rec->base_column_name = field->org_name;
  rec->base_table_name = field->org_table;
  // The field's own database when it has text; else the connection's database, which
  // fix_result_types copies, or empty text.
  rec->catalog_name = has_text(field->db) ? field->db : catalog;
  rec->schema_name = "";
  rec->auto_unique_value = (flags & NORVIK_FLAG_AUTO_INCREMENT) ? 1 : 0;
  rec->case_sensitive = (flags & NORVIK_FLAG_BINARY) ? 1 : 0;
  rec->fixed_prec_scale = 0;
  literal_quotes(v, &rec->literal_prefix, &rec->literal_suffix);
  rec->num_prec_radix = v.type->radix;
  // Long character and binary columns are searchable only by LIKE (SQL_PRED_CHAR); every other
  // column takes any predicate.
  rec->searchable = rec->concise_type == SQL_WLONGVARCHAR || rec->concise_type == SQL_LONGVARBINARY ||
                            rec->concise_type == SQL_LONGVARCHAR
                        ? SQL_PRED_CHAR
                        : SQL_SEARCHABLE;
  rec->unnamed = SQL_NAMED;
  rec->is_unsigned = v.is_unsigned ? 1 : 0;
  // A column with a table name may be updatable; a column without one, such as an expression, is
  // read-only.
  rec->updatable = has_text(field->table) ? SQL_ATTR_READWRITE_UNKNOWN : SQL_ATTR_READONLY;
}

}  // namespace

/* ------------------------------------------------------------------------
   Column answers
   ------------------------------------------------------------------------ */

SQLSMALLINT get_sql_data_type(const Stmt *stmt, const NorvikField *field, char *name) {
  // Each getter builds a new view from the statement's current settings.
  const ColumnView v = view_of(stmt, field);
  // A null name asks for the type alone.
  if (name) name_of(v, name);
  return sql_type_of(v);
}

SQLLEN get_column_size(const Stmt *stmt, const NorvikField *field) {
  return column_size(view_of(stmt, field));
}

SQLLEN get_decimal_digits(const Stmt *stmt, const NorvikField *field) {
  return decimal_digits(view_of(stmt, field));
}

SQLLEN get_transfer_octet_length(const Stmt *stmt, const NorvikField *field) {
  return octet_length(view_of(stmt, field));
}

/* ------------------------------------------------------------------------
   The IRD and results built in memory
   ------------------------------------------------------------------------ */

int fix_result_types(Stmt *stmt) {
  // With no result the count is 0: the IRD is emptied, but the catalog and the state are still
  // set.
  NorvikResult *result = stmt->result;
  const unsigned count = result ? result->field_count : 0;
  Desc *ird = stmt->ird;
  /* Every record first, so that none moves while the others are
     filled. */
  if (count && !desc_get_rec(ird, static_cast<int>(count - 1), true)) {
    // The IRD is left unchanged when the last record cannot be made.
    nvodbc_set_stmt_error(stmt, "HY001", "Memory allocation error", NVERR_HY001);
    return -1;
  }
  // The copy from the previous result is freed before it is replaced.
  nv_no_flags_free(ird->current_catalog);
  // Copied, so the records' catalog stays as it was when the result was described.
  ird->current_catalog = stmt->dbc->database ? nv_strdup(stmt->dbc->database, 0) : nullptr;
  const char *catalog = ird->current_catalog ? ird->current_catalog : "";
  for (unsigned i = 0; i < count; ++i)
    describe_column(stmt, desc_get_rec(ird, static_cast<int>(i), false), &result->fields[i],
                    catalog);
  // The count is set only after every record is filled.
  ird->count = count;
  desc_changed(ird);
  // The statement counts as executed, even for a result built in memory.
  stmt->state = ST_EXECUTED;
  return static_cast<int>(count);
}

int norvik_link_fields(Stmt *stmt, NorvikField *fields, unsigned int count) {
  // The guard holds the connection's lock while the fields are installed and the IRD is filled.
  LockUnlessHeld guard(stmt->dbc->lock);
  // Without a result nothing is installed, and fix_result_types then returns 0.
  if (NorvikResult *result = stmt->result) {
    result->fields = fields;
    result->field_count = count;
    result->current_field = 0;
  }
  return fix_result_types(stmt);
}

// Does nothing without a built lengths array. The array holds count entries per row, so with 5
// columns, row 2 starts at entry 10.
void fix_row_lengths(Stmt *stmt, const int *map, unsigned int row, unsigned int count) {
  if (!stmt->built.lengths) return;
  NorvikResult *result = stmt->result;
  const uint64_t *lengths = result ? norvik_fetch_lengths(result) : nullptr;
  uint64_t *out = stmt->built.lengths + uint64_t{row} * count;
  for (unsigned i = 0; i < count; ++i) {
    const int n = map[i];
    // A non-positive entry is a constant length: -7 gives 7 and 0 gives 0.
    if (n <= 0)
      out[i] = static_cast<uint64_t>(-static_cast<int64_t>(n));
    else
      out[i] = lengths && unsigned(n) <= result->field_count ? lengths[n - 1] : 0;
  }
}

void set_row_count(Stmt *stmt, uint64_t count) {
  // The same count goes to the result when there is one, then to the connection and the statement.
  if (stmt->result) stmt->result->row_count = count;
  stmt->dbc->handle.affected_rows = count;
  stmt->affected_rows = count;
}

/* ------------------------------------------------------------------------
   Small maps
   ------------------------------------------------------------------------ */

SQLSMALLINT default_c_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_TINYINT;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY: return SQL_C_BINARY;
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_REAL: return SQL_C_FLOAT;
    /* ODBC's default for SQL_FLOAT is a double, as for SQL_DOUBLE: a
       buffer bound that way holds 8 bytes. */
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_DATE: case SQL_TYPE_DATE: return SQL_C_DATE;
    case SQL_TIME: case SQL_TYPE_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return SQL_C_TIMESTAMP;
    /* A buffer bound by default for a wide type holds UTF-16. */
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    // Everything else, decimal and character types included, binds as narrow text.
    default: return SQL_C_CHAR;
  }
}

SQLSMALLINT get_dticode_from_concise_type(SQLSMALLINT concise_type) {
  switch (concise_type) {
    // The ODBC 3 date and time types and ODBC 2's SQL_TIMESTAMP get a code; other non-interval
    // types get 0.
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return SQL_CODE_TIMESTAMP;
    case SQL_TYPE_DATE: return SQL_CODE_DATE;
    case SQL_TYPE_TIME: return SQL_CODE_TIME;
    default:
      // Interval types and their codes run in the same order, so the offset from SQL_INTERVAL_YEAR
      // maps each type to its code.
      if (concise_type >= SQL_INTERVAL_YEAR && concise_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return static_cast<SQLSMALLINT>(concise_type - SQL_INTERVAL_YEAR + SQL_CODE_YEAR);
      return 0;
  }
}

// Always gives the ODBC 3 types; any other code gives 0.
SQLSMALLINT get_concise_type_from_datetime_code(SQLSMALLINT code) {
  switch (code) {
    case SQL_CODE_DATE: return SQL_TYPE_DATE;
    case SQL_CODE_TIME: return SQL_TYPE_TIME;
    case SQL_CODE_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return 0;
  }
}

SQLSMALLINT get_concise_type_from_interval_code(SQLSMALLINT code) {
  // The inverse of get_dticode_from_concise_type's interval offset; codes outside the range give
  // 0.
  if (code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND)
    return static_cast<SQLSMALLINT>(code - SQL_CODE_YEAR + SQL_INTERVAL_YEAR);
  return 0;
}

// The verbose type: SQL_DATETIME for the ODBC 3 date and time types, SQL_INTERVAL for intervals,
// and otherwise the concise type itself.
SQLSMALLINT get_type_from_concise_type(SQLSMALLINT concise_type) {
  if (concise_type == SQL_TYPE_DATE || concise_type == SQL_TYPE_TIME ||
      concise_type == SQL_TYPE_TIMESTAMP)
    return SQL_DATETIME;
  if (concise_type >= SQL_INTERVAL_YEAR && concise_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
    return SQL_INTERVAL;
  return concise_type;
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

namespace {

char *number_text(char *buffer, SQLLEN value, bool as_unsigned) {
  // SQL_NO_TOTAL prints as a signed number, even where other values print unsigned.
  if (value == SQL_NO_TOTAL)
    std::snprintf(buffer, NVODBC_NUMBER_TEXT_SIZE, "%d", SQL_NO_TOTAL);
  else if (as_unsigned)
    sqlulen_to_str(buffer, static_cast<SQLULEN>(value));
  else
    std::snprintf(buffer, NVODBC_NUMBER_TEXT_SIZE, "%lld", static_cast<long long>(value));
  return buffer;
}

}  // namespace

// The same view and rule that describe_column uses for display_size.
SQLLEN get_display_size(const Stmt *stmt, const NorvikField *field) {
  return display_size(view_of(stmt, field));
}

// The column size is printed unsigned; the octet length and display size are printed signed.
char *fill_column_size_buff(char *buffer, const Stmt *stmt, const NorvikField *field) {
  return number_text(buffer, get_column_size(stmt, field), true);
}

char *fill_transfer_oct_len_buff(char *buffer, const Stmt *stmt, const NorvikField *field) {
  return number_text(buffer, get_transfer_octet_length(stmt, field), false);
}

char *fill_display_size_buff(char *buffer, const Stmt *stmt, const NorvikField *field) {
  return number_text(buffer, get_display_size(stmt, field), false);
}

char *sqlulen_to_str(char *buffer, SQLULEN value) {
  // Writes at most NVODBC_NUMBER_TEXT_SIZE bytes, truncating.
  std::snprintf(buffer, NVODBC_NUMBER_TEXT_SIZE, "%llu", static_cast<unsigned long long>(value));
  return buffer;
}

void fill_ird_data_lengths(Desc *ird, const uint64_t *lengths, unsigned int count) {
  if (!lengths) return;
  // Sets only as many records as both the array and the IRD have; extra lengths are ignored.
  const auto n = std::min<SQLLEN>(count, ird->count);
  for (SQLLEN i = 0; i < n; ++i)
    desc_get_rec(ird, static_cast<int>(i), false)->row.current_length = lengths[i];
}
