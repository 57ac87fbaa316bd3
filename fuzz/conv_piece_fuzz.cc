// libFuzzer target: reading a column value in pieces.
//
// The first 8 input bytes choose the reading: byte 0 the copy function
// (low 2 bits: bytes, application character set, UTF-16, hexadecimal),
// bytes 1 and 2 the column's and the application's character sets, byte
// 3 SQL_ATTR_MAX_LENGTH (0: none), byte 4 the server type of the column,
// bytes 5 to 7 the seed of the buffer lengths.  The rest is the value.
// Each input is read piece by piece and checked against the rules every
// piece keeps (tests/driver/piece_reader.h); then the value goes through
// every C type once, for the parsers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "tests/driver/piece_reader.h"

namespace {

struct Handles {
  Env *env = nullptr;
  Dbc *dbc = nullptr;
  Stmt *stmt = nullptr;
  std::vector<unsigned> charsets;
};

Handles &handles() {
  static Handles h = [] {
    Handles made;
    if (nv_SQLAllocEnv(&made.env) != SQL_SUCCESS) std::abort();
    made.env->odbc_version = SQL_OV_ODBC3;
    if (nv_SQLAllocConnect(made.env, &made.dbc) != SQL_SUCCESS) std::abort();
    if (nv_SQLAllocStmt(made.dbc, &made.stmt) != SQL_SUCCESS) std::abort();
    made.dbc->ds = ds_new();
    for (const char *name :
         {"utf8_general_ci", "utf8mb4_general_ci", "latin1_swedish_ci", "binary",
          "sjis_japanese_ci", "gb18030_chinese_ci", "big5_chinese_ci", "ujis_japanese_ci",
          "euckr_korean_ci", "cp1250_general_ci", "ucs2_general_ci", "utf16_general_ci"}) {
      if (const charset_info *cs = get_charset_by_name(name, 0))
        made.charsets.push_back(cs->number);
    }
    if (made.charsets.empty()) std::abort();
    return made;
  }();
  return h;
}

constexpr enum_field_types kTypes[] = {
    NORVIK_TYPE_VAR_STRING, NORVIK_TYPE_BLOB, NORVIK_TYPE_TIMESTAMP, NORVIK_TYPE_DATETIME,
    NORVIK_TYPE_DATE,       NORVIK_TYPE_TIME, NORVIK_TYPE_BIT,       NORVIK_TYPE_NEWDECIMAL,
};

constexpr SQLSMALLINT kCTypes[] = {
    SQL_C_CHAR,      SQL_C_WCHAR,     SQL_C_BINARY,         SQL_C_LONG,     SQL_C_SHORT,
    SQL_C_USHORT,    SQL_C_ULONG,     SQL_C_TINYINT,        SQL_C_UTINYINT, SQL_C_SBIGINT,
    SQL_C_UBIGINT,   SQL_C_BIT,       SQL_C_FLOAT,          SQL_C_DOUBLE,   SQL_C_NUMERIC,
    SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_DEFAULT,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 4096 + 8) return 0;
  Handles &h = handles();
  Stmt *stmt = h.stmt;
  const auto kind = static_cast<nvtest::CopyKind>(data[0] & 3);
  NorvikField field{};
  field.charsetnr = h.charsets[data[1] % h.charsets.size()];
  field.type = kTypes[data[4] % std::size(kTypes)];
  field.length = data[4] >> 3;
  if (field.type == NORVIK_TYPE_BLOB && (data[0] & 4))
    field.flags = NORVIK_FLAG_BLOB | NORVIK_FLAG_BINARY;
  h.dbc->ansi_charset = get_charset(h.charsets[data[2] % h.charsets.size()], 0);
  h.dbc->ds->zero_date_to_min = (data[0] >> 3) & 1;
  stmt->options.max_length = data[3] & 15;

  uint32_t seed = data[5] | data[6] << 8 | data[7] << 16 | 1u << 24;
  std::vector<SQLLEN> lengths(24);
  for (SQLLEN &length : lengths) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    length = static_cast<SQLLEN>(seed % 19);
  }
  const std::string value(reinterpret_cast<const char *>(data + 8), size - 8);
  const std::string problem = nvtest::check_pieces(stmt, kind, field, value, lengths);
  if (!problem.empty()) {
    std::fprintf(stderr, "piece rule broken: %s\n", problem.c_str());
    std::abort();
  }

  alignas(8) char target[64];
  SQLLEN length;
  std::string copy = value;
  for (SQLSMALLINT c_type : kCTypes) {
    reset_getdata_position(stmt);
    sql_get_data(stmt, c_type, &field, target, sizeof target, &length, copy.data(), copy.size(),
                 nullptr);
  }
  stmt->options.max_length = 0;
  return 0;
}
