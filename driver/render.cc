/*
  render.cc - parameters rendered into the statement text.

  Statements reach the server as SQL text: at execution every parameter
  marker of the prepared text is replaced by the value of its bound
  buffer written as an SQL literal.  This unit holds that rendering: the
  scratch text in the connection's network buffer, the literal form of
  every C type and SQL type, and the text of SQL_NUMERIC_STRUCT values.
  The address of a parameter array's row comes from the addressing that
  desc.cc keeps for every bound buffer; running the statements is in
  execute.cc.

  Numbers are written in the C form by the locale-free routines of
  numeric.h; the process's locale is never switched.
*/
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "driver/column_types.h"
#include "driver/datetime_text.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/internal_statements.h"
#include "driver/numeric.h"
#include "driver/prepare.h"
#include "driver/process.h"
#include "driver/render.h"
#include "driver/sql_escape.h"
#include "driver/statement_reader.h"

/* ------------------------------------------------------------------------
   Parameter rendering
   ------------------------------------------------------------------------ */

char *extend_buffer(Net *net, char *pos, size_t needed) {
  if (!pos || !net->buff) return nullptr;
  auto *buff = reinterpret_cast<char *>(net->buff);
  const size_t offset = static_cast<size_t>(pos - buff);
  constexpr size_t kSlack = 10;
  if (needed > SIZE_MAX - kSlack - offset) {
    net->last_errno = ER_NET_PACKET_TOO_LARGE;
    return nullptr;
  }
  const size_t size = static_cast<size_t>(net->max_packet);
  if (size < kSlack || offset + needed > size - kSlack) {
    /* The client refuses a buffer at or above its maximum packet size: a
       statement that large could not be sent anyway. */
    if (net_realloc(net, offset + needed)) return nullptr;
  }
  return reinterpret_cast<char *>(net->buff) + offset;
}

char *add_to_buffer(Net *net, char *pos, const char *bytes, size_t count) {
  pos = extend_buffer(net, pos, count);
  if (!pos) return nullptr;
  if (count) std::memcpy(pos, bytes, count);
  return pos + count;
}

char *add_literal(Dbc *dbc, char *pos, const ValueLiteral &literal, const char *text,
                  size_t length) {
  Net *net = &dbc->handle.net;
  if (!pos || !net->buff) return nullptr;
  const auto buff = reinterpret_cast<uintptr_t>(net->buff);
  const auto at = reinterpret_cast<uintptr_t>(text);
  const size_t offset = static_cast<size_t>(pos - reinterpret_cast<char *>(net->buff));
  /* A value in the buffer past pos (a wide value converted there) is
     found again by its offset once the buffer has grown, and moved out of
     the way of the literal. */
  const bool in_buffer = at >= buff + offset && at < buff + net->max_packet;
  const size_t text_offset = in_buffer ? static_cast<size_t>(at - buff) : 0;
  const auto text_at = [&] { return reinterpret_cast<char *>(net->buff) + text_offset; };
  /* What the buffer keeps past pos while the value is still there. */
  const size_t kept = in_buffer ? text_offset - offset + length : 0;
  /* Room for the longest form with the value past it: the literal is
     written in one pass. */
  if (length <= SIZE_MAX / 4 && offset < net->max_packet_size) {
    const size_t room = nvodbc_literal_room(literal, length);
    const size_t needed = std::max(room + (in_buffer ? length : 0), kept);
    if (needed < net->max_packet_size - offset) {
      char *p = extend_buffer(net, pos, needed);
      if (!p) return nullptr;
      if (in_buffer) {
        std::memmove(p + room, text_at(), length);
        text = p + room;
      }
      return nvodbc_write_literal(dbc, p, literal, text, length);
    }
  }
  /* A value whose longest form would reach the packet limit is counted
     first and given exactly the room it takes; one in the buffer then
     lies at the end of that room, where the writing reads each byte
     before the output reaches it. */
  ValueLiteral form;
  const size_t exact =
      nvodbc_literal_length(dbc, literal, in_buffer ? text_at() : text, length, &form);
  char *p = extend_buffer(net, pos, std::max(exact, kept));
  if (!p) return nullptr;
  if (in_buffer) {
    std::memmove(p + exact - length, text_at(), length);
    text = p + exact - length;
  }
  return nvodbc_write_literal(dbc, p, form, text, length);
}

unsigned int digit_runs(const char *text, const char *end, uint64_t runs[3]) {
  unsigned int count = 0;
  for (const char *p = text; p < end && count < 3;) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      const auto digit = static_cast<uint64_t>(*p - '0');
      value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    runs[count++] = value;
  }
  return count;
}

uint64_t str_to_time_as_long(const char *text, size_t length) {
  uint64_t runs[3] = {0, 0, 0};
  const unsigned int count = digit_runs(text, text + length, runs);
  if (count == 3 && runs[0] <= 10000) return runs[0] * 10000 + runs[1] * 100 + runs[2];
  return runs[0];
}

SQLRETURN buffer_failure(Stmt *stmt) {
  if (stmt->dbc->handle.net.last_errno != ER_NET_PACKET_TOO_LARGE) return out_of_memory(stmt);
  return nvodbc_set_stmt_error(stmt, "HY000",
                               "The statement is larger than the packet limit "
                               "(max_allowed_packet) of the connection",
                               static_cast<SQLINTEGER>(CR_NET_PACKET_TOO_LARGE));
}

namespace {

/* "22018": a parameter text that cannot be written as its SQL type. */
SQLRETURN invalid_text(Stmt *stmt, const char *message) {
  return nvodbc_set_stmt_error(stmt, "22018", message, 0);
}

SQLRETURN out_of_range(Stmt *stmt) {
  return nvodbc_set_stmt_error(stmt, "22003", "Numeric value out of range", 0);
}

SQLRETURN datetime_overflow(Stmt *stmt) {
  return nvodbc_set_stmt_error(stmt, "22008", "Datetime field overflow", 0);
}

bool charsets_differ(const Dbc *dbc) {
  return dbc->ansi_charset && dbc->cxn_charset && dbc->ansi_charset->number != dbc->cxn_charset->number;
}

/* A value ready to be written: its text and whether it is character
   data.  The text of a wide value lives in the network buffer, past the
   room its literal needs, and is found again by its offset after the
   buffer grows. */
struct Value {
  const char *text;
  size_t length;
  bool character;
  bool in_buffer;
  size_t offset;
};

/* Bytes a value's literal may take besides its text: an introducer (no
   character set name comes near 40 bytes), the quotes and the NUL the
   escaping writes; a time literal with any packed number.  A wide
   value's converted text is kept this far after the literal's start. */
constexpr size_t kLiteralFrame = 64;

}  // namespace

size_t terminated_length(SQLSMALLINT c_type, const char *data, SQLLEN cap) {
  const size_t limit = cap > 0 ? static_cast<size_t>(cap) : SIZE_MAX;
  if (c_type == SQL_C_WCHAR) {
    size_t units = 0;
    while ((units + 1) * sizeof(SQLWCHAR) <= limit &&
           read_cell<SQLWCHAR>(data + units * sizeof(SQLWCHAR)) != 0)
      ++units;
    return units * sizeof(SQLWCHAR);
  }
  return strnlen(data, limit);
}

namespace {

/* The code point of the UTF-16 units at unit i of the value and how many
   units it takes; 0 for a lone surrogate. */
unsigned wide_char_at(const char *data, size_t units, size_t i, UTF32 *cp) {
  *cp = read_cell<SQLWCHAR>(data + i * sizeof(SQLWCHAR));
  if (*cp < 0xD800 || *cp > 0xDFFF) return 1;
  const UTF32 low = i + 1 < units ? read_cell<SQLWCHAR>(data + (i + 1) * sizeof(SQLWCHAR)) : 0;
  if (*cp > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return 0;
  *cp = 0x10000 + ((*cp - 0xD800) << 10) + (low - 0xDC00);
  return 2;
}

/* UTF-16 to UTF-8 in the scratch, a frame's length past the literal's
   start; the literal then moves it out of its own way.  A unit that
   is no character (a lone surrogate) is "22018": the value is never cut
   short. */
SQLRETURN wide_value(Stmt *stmt, char **pos, const char *data, size_t bytes, Value *value) {
  Net *net = &stmt->dbc->handle.net;
  const size_t units = bytes / sizeof(SQLWCHAR);
  *value = {"", 0, true, false, 0};
  if (units == 0) return SQL_SUCCESS;
  size_t n = 0;
  bool four_bytes = false;
  for (size_t i = 0; i < units;) {
    UTF32 cp;
    const unsigned used = wide_char_at(data, units, i, &cp);
    if (!used) return invalid_text(stmt, "Parameter text is not valid UTF-16");
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    four_bytes |= cp >= 0x10000;
    i += used;
  }
  if (four_bytes && !is_minimum_version(stmt->dbc->handle.server_version, "9.0.4", 5))
    return nvodbc_set_stmt_error(stmt, "HY000",
                                 "Server does not support 4-byte encoded UTF8 characters.", 0);
  char *base = extend_buffer(net, *pos, kLiteralFrame + n);
  if (!base) return buffer_failure(stmt);
  *pos = base;
  auto *out = reinterpret_cast<UTF8 *>(base + kLiteralFrame);
  size_t written = 0;
  for (size_t i = 0; i < units;) {
    UTF32 cp;
    i += wide_char_at(data, units, i, &cp);
    written += static_cast<size_t>(utf32toutf8(cp, out + written));
  }
  const size_t offset = static_cast<size_t>(reinterpret_cast<char *>(out) -
                                            reinterpret_cast<char *>(net->buff));
  *value = {nullptr, written, true, true, offset};
  return SQL_SUCCESS;
}

bool is_datetime_ctype(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME: case SQL_C_TYPE_TIME:
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

bool is_numeric_sql_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT:
    case SQL_BIGINT: case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_BIT:
      return true;
    default:
      return false;
  }
}

bool min_date_to_zero(const Stmt *stmt, SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
  const DataSource *ds = stmt->dbc->ds;
  return ds && ds->min_date_to_zero && year == 0 && month == 1 && day == 1;
}

/* A date structure's fields make a date, or the zero date 0000-00-00,
   which the server keeps as it is. */
bool date_fields(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
  if (year == 0 && month == 0 && day == 0) return true;
  return year >= 0 && valid_date(static_cast<unsigned>(year), month, day);
}

/* Whether a C integer fits the SQL integer type it is sent as, in the
   type's signed or unsigned range (the column may be either): TINYINT
   -128 to 255, SMALLINT -32768 to 65535, INTEGER -2^31 to 2^32 - 1;
   BIGINT and the other types take every value. */
template <class Int>
bool fits_sql_integer(SQLSMALLINT sql_type, Int value) {
  int bits;
  switch (sql_type) {
    case SQL_TINYINT: bits = 8; break;
    case SQL_SMALLINT: bits = 16; break;
    case SQL_INTEGER: bits = 32; break;
    default: return true;
  }
  if constexpr (std::is_signed_v<Int>) {
    if (value < 0) return static_cast<int64_t>(value) >= -(int64_t{1} << (bits - 1));
  }
  return static_cast<uint64_t>(value) <= (uint64_t{1} << bits) - 1;
}

/* The text of a date, time or timestamp structure for its SQL type, into
   `local` (NVODBC_SQLNUM_TEXT_SIZE bytes), its length in *n. */
SQLRETURN datetime_struct_text(Stmt *stmt, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                               const char *data, char *local, size_t *n) {
  constexpr size_t room = NVODBC_SQLNUM_TEXT_SIZE;
  switch (c_type) {
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      /* The server would store what no calendar has as the zero date, or
         move it to another day. */
      const auto date = read_cell<SQL_DATE_STRUCT>(data);
      if (!date_fields(date.year, date.month, date.day))
        return nvodbc_set_stmt_error(stmt, "22007", "Invalid datetime format", 0);
      *n = static_cast<size_t>(
          min_date_to_zero(stmt, date.year, date.month, date.day)
              ? std::snprintf(local, room, "0000-00-00")
              : std::snprintf(local, room, "%04d-%02d-%02d", date.year, date.month, date.day));
      break;
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
      const auto time = read_cell<SQL_TIME_STRUCT>(data);
      if (!valid_time(time.hour, time.minute, time.second)) return datetime_overflow(stmt);
      if (sql_type == SQL_TIMESTAMP || sql_type == SQL_TYPE_TIMESTAMP) {
        /* A time of day sent as a timestamp is one of today: the server
           would read the time alone as a date. */
        const time_t now = nvodbc_clock();
        struct tm today;
        localtime_r(&now, &today);
        *n = static_cast<size_t>(std::snprintf(local, room, "%04d-%02d-%02d %02d:%02d:%02d",
                                               today.tm_year + 1900, today.tm_mon + 1,
                                               today.tm_mday, time.hour, time.minute,
                                               time.second));
        break;
      }
      *n = static_cast<size_t>(
          std::snprintf(local, room, "%02d:%02d:%02d", time.hour, time.minute, time.second));
      break;
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      const auto ts = read_cell<SQL_TIMESTAMP_STRUCT>(data);
      /* Sent as a TIME, a timestamp gives its time of day alone. */
      const bool date_sent = sql_type != SQL_TIME && sql_type != SQL_TYPE_TIME;
      if ((date_sent && !date_fields(ts.year, ts.month, ts.day)) ||
          !valid_time(ts.hour, ts.minute, ts.second) || ts.fraction > 999999999)
        return datetime_overflow(stmt);
      const int at = min_date_to_zero(stmt, ts.year, ts.month, ts.day)
                         ? std::snprintf(local, room, "0000-00-00 %02d:%02d:%02d", ts.hour,
                                         ts.minute, ts.second)
                         : std::snprintf(local, room, "%04d-%02d-%02d %02d:%02d:%02d", ts.year,
                                         ts.month, ts.day, ts.hour, ts.minute, ts.second);
      *n = static_cast<size_t>(at);
      if (ts.fraction)
        *n += static_cast<size_t>(std::snprintf(local + *n, room - *n, ".%09u", ts.fraction));
      break;
    }
  }
  return SQL_SUCCESS;
}

/* The text of a value of a C type that is not character data, into
   `local` (NVODBC_SQLNUM_TEXT_SIZE bytes). */
SQLRETURN number_or_date_text(Stmt *stmt, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                              const char *data, DescRec *iprec, char *local, Value *value) {
  constexpr size_t room = NVODBC_SQLNUM_TEXT_SIZE;
  size_t n = 0;
  /* An integer beyond the SQL type's range would be stored as the
     column's largest value. */
  const auto integer = [&](auto number) {
    if (!fits_sql_integer(sql_type, number)) return out_of_range(stmt);
    *value = {local, nvodbc_integer_text(local, room, number), false, false, 0};
    return SQLRETURN{SQL_SUCCESS};
  };
  switch (c_type) {
    case SQL_C_NUMERIC: {
      /* A copy: the conversion writes the structure, and the application's
         buffer is input only. */
      auto number = read_cell<SQL_NUMERIC_STRUCT>(data);
      SQLCHAR *text;
      int truncated = 0;
      sqlnum_to_str(&number, reinterpret_cast<SQLCHAR *>(local + room), &text,
                    static_cast<SQLCHAR>(iprec->precision), static_cast<SQLSCHAR>(iprec->scale),
                    &truncated);
      if (truncated == 2) return out_of_range(stmt);
      *value = {reinterpret_cast<char *>(text), std::strlen(reinterpret_cast<char *>(text)), false,
                false, 0};
      return SQL_SUCCESS;
    }
    case SQL_C_FLOAT: case SQL_C_DOUBLE: {
      const double number = c_type == SQL_C_FLOAT ? double{read_cell<float>(data)}
                                                  : read_cell<double>(data);
      const int precision = sql_type == SQL_NUMERIC || sql_type == SQL_DECIMAL ? 15 : 17;
      /* Always ".": the server reads "0,5" as two values. */
      n = nvodbc_double_text(local, room, number, precision, ".");
      /* Infinity and NaN have no literal; they would read as names. */
      if (n == 0) return out_of_range(stmt);
      break;
    }
    case SQL_C_DATE: case SQL_C_TYPE_DATE:
    case SQL_C_TIME: case SQL_C_TYPE_TIME:
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP:
      if (SQLRETURN rc = datetime_struct_text(stmt, c_type, sql_type, data, local, &n);
          rc != SQL_SUCCESS)
        return rc;
      break;
    case SQL_C_LONG: case SQL_C_SLONG:
      return integer(read_cell<int32_t>(data));
    case SQL_C_SHORT: case SQL_C_SSHORT:
      return integer(read_cell<int16_t>(data));
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_BIT:
      return integer(int{read_cell<int8_t>(data)});
    case SQL_C_SBIGINT:
      return integer(read_cell<int64_t>(data));
    case SQL_C_UTINYINT:
      return integer(unsigned{read_cell<uint8_t>(data)});
    case SQL_C_USHORT:
      return integer(read_cell<uint16_t>(data));
    case SQL_C_ULONG:
      return integer(read_cell<uint32_t>(data));
    case SQL_C_UBIGINT:
      return integer(read_cell<uint64_t>(data));
    case SQL_C_GUID: {
      /* Its text form, which is what the server keeps and compares. */
      const auto guid = read_cell<SQLGUID>(data);
      const unsigned char *b = guid.Data4;
      n = static_cast<size_t>(std::snprintf(
          local, room, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
          static_cast<unsigned>(guid.Data1), unsigned{guid.Data2}, unsigned{guid.Data3}, b[0], b[1],
          b[2], b[3], b[4], b[5], b[6], b[7]));
      *value = {local, n, true, false, 0};
      return SQL_SUCCESS;
    }
    default:
      break;
  }
  *value = {local, n, false, false, 0};
  return SQL_SUCCESS;
}

/* A well-formed ODBC date, time or timestamp escape: {d 'yyyy-mm-dd'},
   {t 'hh:mm:ss'}, {ts 'yyyy-mm-dd hh:mm:ss[.f...]'}, keyword in any
   case, blanks between the parts.  Nothing else may go into the statement
   unquoted. */
bool is_datetime_escape(std::string_view text) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto pattern = [&](std::string_view shape) {
    /* '9' stands for a digit, any other character for itself. */
    if (text.size() - i < shape.size()) return false;
    for (char s : shape) {
      const char c = text[i++];
      if (s == '9' ? c < '0' || c > '9' : c != s) return false;
    }
    return true;
  };
  if (text.empty() || text[i++] != '{') return false;
  blanks();
  std::string_view shape;
  auto keyword = [&](std::string_view word) {
    return text.size() - i >= word.size() &&
           nvodbc_casecmp(text.data() + i, word.data(), word.size()) == 0;
  };
  if (keyword("ts")) {
    i += 2;
    shape = "'9999-99-99 99:99:99";
  } else if (keyword("d")) {
    i += 1;
    shape = "'9999-99-99";
  } else if (keyword("t")) {
    i += 1;
    shape = "'99:99:99";
  } else {
    return false;
  }
  blanks();
  if (!pattern(shape)) return false;
  if (shape.size() > 12 && i < text.size() && text[i] == '.') {
    ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits == 0 || digits > 9) return false;
  }
  if (!pattern("'")) return false;
  blanks();
  return pattern("}") && i == text.size();
}

char *put(char *p, std::string_view text) {
  /* A wide value's text lies in the scratch ahead of where it goes. */
  std::memmove(p, text.data(), text.size());
  return p + text.size();
}

bool is_charset(const charset_info *cs, std::string_view name) {
  return cs && cs->csname && name == cs->csname;
}

/* The introducer of a wide value, which goes out as UTF-8: the
   connection's own set when it is a UTF-8 one (none for utf8_general_ci
   in the quoted form), else utf8mb4 where the server takes four-byte
   characters and utf8 where it does not. */
std::string_view wide_introducer(const Dbc *dbc, bool hex) {
  const charset_info *cs = dbc->cxn_charset;
  if (is_charset(cs, "utf8mb4")) return "_utf8mb4";
  if (is_charset(cs, "utf8") || is_charset(cs, "utf8mb3"))
    return cs->number == 33 && !hex ? "" : "_utf8";
  return is_minimum_version(dbc->handle.server_version, "9.0.4", 5) ? "_utf8mb4" : "_utf8";
}

/* The escaping rules of utf8mb4, for a wide value that a utf8
   connection's set cannot hold; null when the registry has no utf8mb4. */
const NvEscapeTable *utf8mb4_escapes() {
  static const NvEscapeTable *const escapes = []() -> const NvEscapeTable * {
    static NvEscapeTable table;
    const charset_info *mb4 = get_charset_by_csname("utf8mb4", CS_PRIMARY, 0);
    if (!mb4) return nullptr;
    nv_escape_table_init(&table, mb4);
    return &table;
  }();
  return escapes;
}

/* Writes a value as a quoted or hexadecimal literal with its introducer.
   `hex` asks for hexadecimal; a value that is not well formed in the
   connection's character set (the set the server reads the statement in)
   goes in hexadecimal anyway. */
SQLRETURN write_literal(Stmt *stmt, char **pos, const Value &v, std::string_view introducer,
                        bool hex, bool wide) {
  Dbc *dbc = stmt->dbc;
  ValueLiteral literal{introducer, hex};
  ValueLiteral beyond;
  if (wide) {
    literal.introducer = wide_introducer(dbc, false);
    /* A character beyond a utf8 connection's three bytes (wide_value let
       it through: the server reads utf8mb4): the value is utf8mb4 text,
       whose bytes beyond ASCII the connection's set reads as bytes of no
       meaning in a quoted part, so it is escaped as such. */
    const charset_info *cs = dbc->cxn_charset;
    if (is_charset(cs, "utf8") || is_charset(cs, "utf8mb3")) {
      const NvEscapeTable *mb4 = utf8mb4_escapes();
      beyond = mb4 ? ValueLiteral{"_utf8mb4", false, mb4}
                   : ValueLiteral{wide_introducer(dbc, true), true};
      literal.otherwise = &beyond;
    }
  }
  const char *text =
      v.in_buffer ? reinterpret_cast<char *>(dbc->handle.net.buff) + v.offset : v.text;
  char *p = add_literal(dbc, *pos, literal, text, v.length);
  if (!p) return buffer_failure(stmt);
  *pos = p;
  return SQL_SUCCESS;
}

/* The quoted literal of a value for a TIME, written at *pos (which has
   room for the value's text and a frame): a timestamp's time of day, or
   the hours, minutes and seconds of a text, with `time_digits` digits of
   its fraction of a second (none for 0).  False for a fraction beyond a
   second. */
bool write_time(char **pos, const Value &v, SQLSMALLINT c_type, const char *data,
                SQLSMALLINT time_digits) {
  char *p = *pos;
  uint64_t hms;
  bool negative = false;
  SQLUINTEGER fraction = 0; /* nanoseconds */
  if (c_type == SQL_C_TIMESTAMP || c_type == SQL_C_TYPE_TIMESTAMP) {
    const auto ts = read_cell<SQL_TIMESTAMP_STRUCT>(data);
    hms = uint64_t{ts.hour} * 10000 + uint64_t{ts.minute} * 100 + ts.second;
    fraction = ts.fraction;
  } else {
    hms = str_to_time_as_long(v.text, v.length);
    /* A TIME is a duration: "-01:00:00" keeps its sign, as
       "100:00:00" keeps its hours. */
    std::string_view text(v.text, v.length);
    const size_t first = text.find_first_not_of(" \t");
    negative = first != std::string_view::npos && text[first] == '-';
    /* Only a text that is all "h:mm:ss.f" has a fraction to give. */
    TimeSpan span;
    if (v.character && time_digits > 0 && str_to_time_span(v.text, v.length, &span))
      fraction = span.fraction;
  }
  p += std::snprintf(p, kLiteralFrame, "'%s%02llu:%02llu:%02llu", negative ? "-" : "",
                     static_cast<unsigned long long>(hms / 10000),
                     static_cast<unsigned long long>(hms / 100 % 100),
                     static_cast<unsigned long long>(hms % 100));
  if (time_digits > 0 && fraction > 0) {
    if (fraction > 999999999)
      return false;
    const int digits = time_digits < 9 ? time_digits : 9;
    SQLUINTEGER kept = fraction;
    for (int i = digits; i < 9; ++i) kept /= 10;
    p += std::snprintf(p, kLiteralFrame, ".%0*u", digits, kept);
  }
  *p++ = '\'';
  *pos = p;
  return true;
}

/* Character data for an approximate number (FLOAT, REAL, DOUBLE), written
   at *pos (which has room for the text): numbers written in the
   application's conventions go in as numbers in the C form; false for any
   other text, which would go into the statement unquoted. */
bool write_float_text(char **pos, const Value &v) {
  char *p = *pos;
  const std::string_view point = decimal_point ? decimal_point : ".";
  const std::string_view separator = thousands_sep ? thousands_sep : "";
  /* White space around the number is no part of it (space-padded
     buffers with an explicit length are common), as for the exact
     types. */
  std::string_view text(v.text, v.length);
  text = nvodbc_trim_c_space(text.substr(0, text.find('\0')));
  size_t n = nvodbc_normalize_number(text.data(), text.size(), p, point, separator);
  if (n == 0) {
    *p = '0';
    n = 1;
  }
  if (!nvodbc_is_decimal_number({p, n})) return false;
  *pos = p + n;
  return true;
}

/* Character data for the exact numbers, BIT and the types without a form
   of their own, at *pos (which has room for the text).  Text for a number
   goes in quoted, and the server would store what holds none as 0; what
   goes is the text that was checked, up to its first NUL, not the bytes
   after it.  A BIT takes the number that a BIT(1) column reads as text
   ("0" or "1"), and any other text as bytes, which it may hold too. */
SQLRETURN write_number_text(Stmt *stmt, char **pos, Value v, SQLSMALLINT sql_type) {
  const std::string_view text(v.text, strnlen(v.text, v.length));
  const auto number = [&] { return nvodbc_is_number_text(text.data(), text.size()); };
  if (sql_type == SQL_BIT) {
    if (text.size() == v.length && number()) {
      *pos = put(*pos, nvodbc_trim_c_space(text));
      return SQL_SUCCESS;
    }
  } else if (is_numeric_sql_type(sql_type)) {
    if (!number()) return invalid_text(stmt, "Parameter text is not a number");
    v.length = text.size();
  }
  return write_literal(stmt, pos, v, "", false, false);
}

/* Writes the literal of a converted value by its SQL type; a TIME gets
   `time_digits` digits of its fraction of a second (none for 0). */
SQLRETURN write_value(Stmt *stmt, char **pos, Value v, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                      const char *data, SQLSMALLINT time_digits) {
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  const bool differ = charsets_differ(dbc);
  const bool wide = c_type == SQL_C_WCHAR;
  switch (sql_type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: {
      char introducer[40] = "";
      if (differ && !wide) std::snprintf(introducer, sizeof introducer, "_%s", dbc->ansi_charset->csname);
      return write_literal(stmt, pos, v, introducer, false, wide);
    }
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      return write_literal(stmt, pos, v, differ ? "_binary" : "", !nvodbc_backslash_escapes(handle),
                           false);
    default:
      break;
  }
  /* The other forms are never longer than the text and a frame. */
  char *p = extend_buffer(&handle->net, *pos, v.length + kLiteralFrame);
  if (!p) return buffer_failure(stmt);
  *pos = p; /* the buffer may have moved; the quoted forms start here too */
  if (v.in_buffer) v.text = reinterpret_cast<char *>(handle->net.buff) + v.offset;
  switch (sql_type) {
    case SQL_DATE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP:
      if (v.length > 0 && v.text[0] == '{' && is_datetime_escape({v.text, v.length})) {
        p = put(p, {v.text, v.length});
      } else {
        return write_literal(stmt, pos, v, differ ? "_binary" : "", false, false);
      }
      break;
    case SQL_TIME: case SQL_TYPE_TIME:
      if (!write_time(&p, v, c_type, data, time_digits)) return datetime_overflow(stmt);
      break;
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      if (!v.character)
        p = put(p, {v.text, v.length});
      else if (!write_float_text(&p, v))
        return invalid_text(stmt, "Parameter text is not a number");
      break;
    default:
      if (v.character) return write_number_text(stmt, pos, v, sql_type);
      p = put(p, {v.text, v.length});
      break;
  }
  *pos = p;
  return SQL_SUCCESS;
}

/* Text of whole pairs of hexadecimal digits, as a BIT column longer than
   one bit or a binary large object reads as character data (convert.cc),
   written as the bytes they spell: X'0201'.  False, and nothing written,
   for any other text. */
bool write_hex_digits(Stmt *stmt, char **pos, const Value &v, SQLRETURN *rc) {
  Net *net = &stmt->dbc->handle.net;
  const auto text = [&] {
    return v.in_buffer ? reinterpret_cast<const char *>(net->buff) + v.offset : v.text;
  };
  const std::string_view digits(text(), v.length);
  if (digits.empty() || digits.size() % 2 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return false;
  char *p = extend_buffer(net, *pos, v.length + 3);
  if (!p) {
    *rc = buffer_failure(stmt);
    return true;
  }
  /* A wide value's text lies further on in the buffer, which may have
     moved: it is moved into place after the X'. */
  std::memmove(p + 2, text(), v.length);
  p[0] = 'X';
  p[1] = '\'';
  p[2 + v.length] = '\'';
  *pos = p + v.length + 3;
  *rc = SQL_SUCCESS;
  return true;
}

SQLRETURN write_word(Stmt *stmt, char **pos, std::string_view word) {
  char *p = add_to_buffer(&stmt->dbc->handle.net, *pos, word.data(), word.size());
  if (!p) return buffer_failure(stmt);
  *pos = p;
  return SQL_SUCCESS;
}

/* One parameter of one row.  With as_value, an INPUT_OUTPUT or OUTPUT
   parameter of a CALL renders its value too instead of its session
   variable; `column` as for insert_param. */
SQLRETURN render_param(Stmt *stmt, char **pos, Desc *apd, DescRec *aprec, DescRec *iprec,
                       SQLULEN row, bool as_value, const NorvikField *column) {
  const SQLSMALLINT c_type = aprec->concise_type;
  const SQLSMALLINT sql_type = iprec->concise_type;
  const auto *length_cell = static_cast<const SQLLEN *>(ptr_offset_adjust(
      aprec->octet_length_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
  const auto *indicator = static_cast<const SQLLEN *>(ptr_offset_adjust(
      aprec->indicator_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
  const char *data = static_cast<const char *>(
      ptr_offset_adjust(aprec->data_ptr, apd->bind_offset_ptr, apd->bind_type,
                        bind_length(c_type, aprec->octet_length), row));

  /* An INPUT_OUTPUT or OUTPUT parameter of a CALL is its session
     variable, a NULL one too: the server takes no NULL for an OUT
     argument, and the variable holds the input value (NULL as well) that
     binding set. */
  const bool variable =
      !as_value && stmt->text_kind.call &&
      (iprec->parameter_type == SQL_PARAM_INPUT_OUTPUT || iprec->parameter_type == SQL_PARAM_OUTPUT);
  const auto write_variable = [&] {
    char name[32] = "@_";
    nvodbc_integer_text(name + 2, sizeof name - 2, reinterpret_cast<uintptr_t>(aprec->data_ptr));
    return write_word(stmt, pos, name);
  };
  if (indicator && read_cell<SQLLEN>(indicator) == SQL_NULL_DATA)
    return variable ? write_variable() : write_word(stmt, pos, "NULL");
  const SQLLEN given = length_cell ? read_cell<SQLLEN>(length_cell) : SQL_NTS;
  SQLLEN length = given;
  if (given == SQL_NTS) {
    if (!data)
      length = 0;
    else if (fixed_size(c_type))
      length = fixed_size(c_type);
    else
      length = static_cast<SQLLEN>(
          terminated_length(c_type, data, length_cell ? 0 : aprec->octet_length));
  }
  if (length == SQL_COLUMN_IGNORE || (length == 0 && c_type == SQL_C_DEFAULT && !aprec->par.value))
    return write_word(stmt, pos, "DEFAULT");
  if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
    /* A value supplied as SQL_NULL_DATA is NULL; one never asked for has
       no value to write (NULL would pass for one). */
    if (!aprec->par.value) {
      if (aprec->par.at_exec != PAR_AT_EXEC_SUPPLIED)
        return nvodbc_set_stmt_error(stmt, "HY010", "A value for data at execution was not supplied",
                                     0);
      return write_word(stmt, pos, "NULL");
    }
    data = aprec->par.value;
    length = aprec->par.length;
    /* A fixed-size value sent in pieces must be whole to be read. */
    if (length < fixed_size(c_type)) return set_error(stmt, NVERR_HY090, nullptr, 0);
  } else if (length == SQL_NULL_DATA) {
    return variable ? write_variable() : write_word(stmt, pos, "NULL");
  } else if (length < 0) {
    return set_error(stmt, NVERR_HY090, nullptr, 0);
  }

  if (variable) return write_variable();
  if (!data && (length > 0 || fixed_size(c_type)))
    return set_error(stmt, NVERR_HY009, nullptr, 0);

  /* A date has no number: written unquoted, 2024-01-02 would be computed
     to 2021. */
  if (is_datetime_ctype(c_type) && is_numeric_sql_type(sql_type))
    return set_error(stmt, NVERR_07006, nullptr, 0);

  char local[NVODBC_SQLNUM_TEXT_SIZE];
  Value value{data ? data : "", static_cast<size_t>(length), true, false, 0};
  SQLRETURN rc = SQL_SUCCESS;
  if (c_type == SQL_C_WCHAR)
    rc = wide_value(stmt, pos, data, static_cast<size_t>(length), &value);
  else if (fixed_size(c_type))
    rc = number_or_date_text(stmt, c_type, sql_type, data, iprec, local, &value);
  /* SQL_C_CHAR, SQL_C_BINARY and every C type without a text form of its
     own are character data: written quoted where the SQL type takes text,
     never as raw bytes in the statement. */
  if (rc != SQL_SUCCESS) return rc;
  /* A value written back into a column of a result that the application
     read as the hexadecimal digits of its bytes: a longer BIT column, as
     8-bit or wide text, or a binary large object, as 8-bit text. */
  const bool read_as_hex =
      column && ((column->type == NORVIK_TYPE_BIT && column->length >= 2 &&
                  (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR)) ||
                 (binary_large_object(column) && c_type == SQL_C_CHAR));
  if (read_as_hex && write_hex_digits(stmt, pos, value, &rc)) return rc;
  return write_value(stmt, pos, value, c_type, sql_type, data, iprec->precision);
}

/* The APD and IPD records of marker `index`, or "07001" when the
   application has not bound it. */
SQLRETURN bound_records(Stmt *stmt, uint32_t index, DescRec **aprec, DescRec **iprec) {
  *aprec = desc_get_rec(stmt->apd, static_cast<int>(index), false);
  *iprec = desc_get_rec(stmt->ipd, static_cast<int>(index), false);
  if (!*aprec || !*iprec || (stmt->dummy_bind_state != DUMMY_BIND_BOUND && !(*aprec)->par.bound))
    return set_error(stmt, NVERR_07001, nullptr, 0);
  return SQL_SUCCESS;
}

}  // namespace

void blank_braces(const Stmt *stmt, char *copy, size_t begin, size_t end) {
  for (const uint64_t brace : {stmt->open_brace, stmt->close_brace})
    if (brace > begin && brace <= end) copy[brace - 1 - begin] = ' ';
}

namespace {

bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

/* Whether [from, to), from the start of a character, ends in a character
   of several bytes (whose last byte may look like anything). */
bool ends_in_multibyte(const charset_info *cs, const char *from, const char *to) {
  unsigned last = 1;
  for (const char *p = from; p < to; p += last) {
    const unsigned l = cs->cset->ismbchar(cs, p, to);
    last = l > 1 ? l : 1;
  }
  return last > 1;
}

/* Whether a value written at `at` would run together with what the
   buffer holds before it: a word (x? would read x'41' as a hexadecimal
   literal, LIKE? as the word LIKEX), or a quote that ends a quoted part
   or another value (?? would read 'a''b' as one literal).  The text
   [copied, marker) of the statement was copied last, ending at `at`. */
bool joins_before(const Stmt *stmt, const char *at, const char *copied, const char *marker) {
  const auto *buff = reinterpret_cast<const char *>(stmt->dbc->handle.net.buff);
  if (at <= buff) return false;
  const char before = at[-1];
  /* Most markers follow a blank, "(", "," or "=", which join nothing. */
  if (static_cast<unsigned char>(before) < '0') return before == '$' || is_quote(before);
  if (is_word_byte(static_cast<unsigned char>(before)) || before == '`') return true;
  /* A character of several bytes is a word character: in the sets whose
     last bytes may be ASCII, such a byte ends a character only when the
     text read from the last boundary says so. */
  const charset_info *cs = stmt->dbc->cxn_charset;
  return static_cast<unsigned char>(before) >= 0x40 && copied < marker && marker[-1] == before &&
         cs && cs->cset->ismbchar && ends_in_multibyte(cs, copied, marker);
}

}  // namespace

SQLRETURN render_span(Stmt *stmt, SQLULEN row, size_t begin, size_t end, char **pos) {
  assert(stmt->dbc->lock.held_by_caller());
  Net *net = &stmt->dbc->handle.net;
  const char *text = stmt->stmt_text;
  const auto *positions = reinterpret_cast<const uint64_t *>(stmt->marker_positions.buffer);
  size_t done = begin;
  const bool braces = stmt->open_brace || stmt->close_brace;
  /* The text from `done` up to `to`, its braces blanked. */
  const auto copy_text = [&](size_t to) {
    *pos = add_to_buffer(net, *pos, text + done, to - done);
    if (*pos && braces) blank_braces(stmt, *pos - (to - done), done, to);
    return *pos != nullptr;
  };
  /* One blank, in the room the buffer has or makes. */
  const auto blank = [&] { return (*pos = add_to_buffer(net, *pos, " ", 1)) != nullptr; };
  SQLRETURN rc = SQL_SUCCESS;
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    if (positions[i] < begin || positions[i] >= end) continue;
    DescRec *aprec, *iprec;
    if (SQLRETURN bound = bound_records(stmt, i, &aprec, &iprec); bound != SQL_SUCCESS)
      return bound;
    const char *marker = text + positions[i];
    if (!copy_text(positions[i])) return buffer_failure(stmt);
    const bool near = stmt->marker_neighbours;
    if (near && joins_before(stmt, *pos, text + done, marker) && !blank())
      return buffer_failure(stmt);
    rc = insert_param(stmt, pos, stmt->apd, aprec, iprec, row);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    /* A quote right after the marker would make one literal of two, and
       a word would run on from a number (?AS with 5 would read as the
       name 5AS). */
    if (near && (is_quote(marker[1]) || is_word_byte(static_cast<unsigned char>(marker[1]))) &&
        !blank())
      return buffer_failure(stmt);
    done = positions[i] + 1;
  }
  return copy_text(end) ? rc : buffer_failure(stmt);
}

namespace {

/* The buffer text up to pos, NUL included, as a new copy. */
SQLRETURN copy_out(Stmt *stmt, char *pos, char **text, SQLULEN *length) {
  Net *net = &stmt->dbc->handle.net;
  const size_t total = static_cast<size_t>(pos - reinterpret_cast<char *>(net->buff));
  if (length) *length = total - 1;
  if (!text) return SQL_SUCCESS;
  *text = static_cast<char *>(nv_memdup(net->buff, total, 0));
  return *text ? SQL_SUCCESS : out_of_memory(stmt);
}

}  // namespace

SQLRETURN insert_param(Stmt *stmt, char **pos, Desc *apd, DescRec *aprec, DescRec *iprec,
                       SQLULEN row, const NorvikField *column) {
  assert(stmt->dbc->lock.held_by_caller());
  return render_param(stmt, pos, apd, aprec, iprec, row, false, column);
}

SQLRETURN insert_params(Stmt *stmt, SQLULEN row, char **final_text, SQLULEN *length) {
  Dbc *dbc = stmt->dbc;
  /* The scratch text is the connection's network buffer: the execution
     takes the lock before it renders (a SELECT array holds it across its
     rows) and copies the text out under it. */
  assert(dbc->lock.held_by_caller());
  Net *net = &dbc->handle.net;
  if (!stmt->stmt_text) return set_error(stmt, NVERR_HY010, "No previous SQLPrepare done", 0);
  if (SQLRETURN rc = nvodbc_markers_for_values(stmt); rc != SQL_SUCCESS) return rc;
  char *pos = net->buff ? reinterpret_cast<char *>(net->buff) + (length ? *length : 0) : nullptr;
  /* The whole text with its NUL. */
  const size_t end = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text) + 1;
  SQLRETURN rc = render_span(stmt, row, 0, end, &pos);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  SQLRETURN copied = copy_out(stmt, pos, final_text, length);
  return copied == SQL_SUCCESS ? rc : copied;
}

SQLRETURN render_inout_assignment(Stmt *stmt, uint32_t index, SQLULEN row, char **text) {
  Dbc *dbc = stmt->dbc;
  /* The execution holds the lock from the CALL's rendering to its
     sending. */
  LockUnlessHeld guard(dbc->lock);
  Net *net = &dbc->handle.net;
  DescRec *aprec, *iprec;
  if (SQLRETURN bound = bound_records(stmt, index, &aprec, &iprec); bound != SQL_SUCCESS)
    return bound;
  char head[40] = "set @_";
  const size_t n = 6 + nvodbc_integer_text(head + 6, sizeof head - 7,
                                           reinterpret_cast<uintptr_t>(aprec->data_ptr));
  head[n] = '=';
  char *pos = net->buff ? add_to_buffer(net, reinterpret_cast<char *>(net->buff), head, n + 1)
                        : nullptr;
  if (!pos) return out_of_memory(stmt);
  SQLRETURN rc = render_param(stmt, &pos, stmt->apd, aprec, iprec, row, true, nullptr);
  if (rc != SQL_SUCCESS) return rc;
  pos = add_to_buffer(net, pos, "", 1);
  if (!pos) return out_of_memory(stmt);
  return copy_out(stmt, pos, text, nullptr);
}

/* ------------------------------------------------------------------------
   SQL_NUMERIC_STRUCT as text
   ------------------------------------------------------------------------ */

unsigned int sqlnum_unscale_le(unsigned int *words) {
  unsigned int remainder = 0;
  for (int i = 7; i >= 0; --i) {
    const unsigned int current = (remainder << 16) | words[i];
    words[i] = current / 10;
    remainder = current % 10;
  }
  return remainder;
}

void sqlnum_to_str(SQL_NUMERIC_STRUCT *sqlnum, SQLCHAR *end, SQLCHAR **text,
                   SQLCHAR precision, SQLSCHAR scale, int *truncated) {
  unsigned int words[8];
  for (int i = 0; i < 8; ++i) words[i] = sqlnum->val[2 * i] | (unsigned{sqlnum->val[2 * i + 1]} << 8);
  /* Decimal digits, least significant first; 2^128 has 39. */
  char digits[40];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + sqlnum_unscale_le(words));
  } while (count < 39 && (words[0] | words[1] | words[2] | words[3] | words[4] | words[5] |
                          words[6] | words[7]));
  const bool zero = count == 1 && digits[0] == '0';

  /* The whole part and the fraction, most significant first. */
  char whole[NVODBC_SQLNUM_TEXT_SIZE];
  char fraction[NVODBC_SQLNUM_TEXT_SIZE];
  size_t w = 0, f = 0;
  if (scale > 0) {
    const int in_fraction = count < scale ? count : scale;
    for (int i = 0; i < scale - count; ++i) fraction[f++] = '0';
    for (int i = in_fraction - 1; i >= 0; --i) fraction[f++] = digits[i];
    for (int i = count - 1; i >= in_fraction; --i) whole[w++] = digits[i];
  } else {
    for (int i = count - 1; i >= 0; --i) whole[w++] = digits[i];
    if (!zero)
      for (int i = 0; i < -scale; ++i) whole[w++] = '0';
  }
  /* A lone leading zero is not a digit of the whole part. */
  const size_t whole_digits = w == 1 && whole[0] == '0' ? 0 : w;
  if (w == 0) whole[w++] = '0';

  /* The whole part has the precision less the scale: 123.45 does not fit
     NUMERIC(4,2), and dropping fraction digits to make it fit would store
     another number (123.4). */
  *truncated = 0;
  if (precision > 0) {
    const int room = scale > 0 ? std::max(precision - scale, 0) : precision;
    if (whole_digits > static_cast<size_t>(room)) *truncated = 2;
  }

  SQLCHAR *p = end;
  *--p = 0;
  auto prepend = [&](const char *from, size_t n) {
    p -= n;
    std::memcpy(p, from, n);
  };
  if (f > 0) {
    prepend(fraction, f);
    prepend(".", 1);
  }
  prepend(whole, w);
  if (!sqlnum->sign && !zero) prepend("-", 1);
  *text = p;
  sqlnum->precision = static_cast<SQLCHAR>(count);
  sqlnum->scale = scale;
}
