/*
  execute.cc - running statements and rendering their parameters.

  Statements reach the server as SQL text: at execution every parameter
  marker of the prepared text is replaced by the value of its bound
  buffer written as an SQL literal.  The first part of this unit holds
  that rendering: the scratch text in the connection's network buffer,
  the addressing of parameter arrays, the literal form of every C type
  and SQL type, and the text of SQL_NUMERIC_STRUCT values.

  The second part runs statements: the select limit and the sending of a
  text with the taking of its result, the rows of a parameter array (a
  statement per row, one SELECT joined by UNION ALL, or one INSERT whose
  VALUES list holds every row) with their statuses, data supplied at
  execution, cancelling, the row count and further results.  Rows read
  from a result are converted elsewhere.

  Numbers are written in the C form by the locale-free routines of
  numeric.h; the process's locale is never switched.
*/
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "driver/driver.h"
#include "driver/numeric.h"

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

namespace {

/* The size of a fixed-size C type, 0 for the others. */
SQLLEN fixed_size(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_LONG: case SQL_C_FLOAT: case SQL_C_ULONG: case SQL_C_SLONG: return 4;
    case SQL_C_SHORT: case SQL_C_USHORT: case SQL_C_SSHORT: return 2;
    case SQL_C_DOUBLE: case SQL_C_UBIGINT: case SQL_C_SBIGINT: return 8;
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_UTINYINT: case SQL_C_STINYINT: case SQL_C_BIT: case SQL_C_TINYINT: return 1;
    default: return 0;
  }
}

}  // namespace

SQLLEN bind_length(SQLSMALLINT c_type, SQLLEN octet_length) {
  const SQLLEN size = fixed_size(c_type);
  return size ? size : octet_length;
}

void *ptr_offset_adjust(void *ptr, const SQLLEN *bind_offset_ptr, SQLINTEGER bind_type,
                        SQLLEN element_size, SQLULEN row) {
  if (!ptr) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(ptr);
  if (bind_offset_ptr) {
    SQLLEN offset;
    std::memcpy(&offset, bind_offset_ptr, sizeof offset);
    address += static_cast<uintptr_t>(offset);
  }
  const SQLLEN stride = bind_type ? bind_type : element_size;
  address += static_cast<uintptr_t>(row) * static_cast<uintptr_t>(stride);
  return reinterpret_cast<void *>(address);
}

namespace {

/* The first three maximal runs of decimal digits in [text, end) as
   numbers (a run too long for 64 bits is held at the largest value); how
   many runs there were, at most three. */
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

}  // namespace

uint64_t str_to_time_as_long(const char *text, size_t length) {
  uint64_t runs[3] = {0, 0, 0};
  const unsigned int count = digit_runs(text, text + length, runs);
  if (count == 3 && runs[0] <= 10000) return runs[0] * 10000 + runs[1] * 100 + runs[2];
  return runs[0];
}

namespace {

constexpr SQLINTEGER kMemoryNative = 4001;

SQLRETURN out_of_memory(Stmt *stmt) { return set_error(stmt, NVERR_HY001, nullptr, kMemoryNative); }

/* The scratch text could not grow: a statement that would reach the
   client's packet limit (the client refuses a buffer that large) says so;
   anything else is out of memory. */
SQLRETURN buffer_failure(Stmt *stmt) {
  if (stmt->dbc->handle.net.last_errno != ER_NET_PACKET_TOO_LARGE) return out_of_memory(stmt);
  return nvodbc_set_stmt_error(stmt, "HY000",
                               "The statement is larger than the packet limit "
                               "(max_allowed_packet) of the connection",
                               static_cast<SQLINTEGER>(CR_NET_PACKET_TOO_LARGE));
}

/* "22018": a parameter text that cannot be written as its SQL type. */
SQLRETURN invalid_text(Stmt *stmt, const char *message) {
  return nvodbc_set_stmt_error(stmt, "22018", message, 0);
}

template <class T>
T read_cell(const void *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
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

/* The length of a text given as NUL-terminated: wide text in bytes. With
   a positive cap (the octet length, when no length cell is bound) the
   buffer is never read past it. */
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
   start; the literal then makes exactly the room it takes.  A unit that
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

/* The text of a value of a C type that is not character data, into
   `local` (NVODBC_SQLNUM_TEXT_SIZE bytes). */
SQLRETURN number_or_date_text(Stmt *stmt, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                              const char *data, DescRec *iprec, char *local, Value *value) {
  constexpr size_t room = NVODBC_SQLNUM_TEXT_SIZE;
  size_t n = 0;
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
      if (truncated == 2)
        return nvodbc_set_stmt_error(stmt, "22003", "Numeric value out of range", 0);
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
      if (n == 0) return nvodbc_set_stmt_error(stmt, "22003", "Numeric value out of range", 0);
      break;
    }
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      const auto date = read_cell<SQL_DATE_STRUCT>(data);
      n = static_cast<size_t>(
          min_date_to_zero(stmt, date.year, date.month, date.day)
              ? std::snprintf(local, room, "0000-00-00")
              : std::snprintf(local, room, "%04d-%02d-%02d", date.year, date.month, date.day));
      break;
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
      const auto time = read_cell<SQL_TIME_STRUCT>(data);
      n = static_cast<size_t>(
          std::snprintf(local, room, "%02d:%02d:%02d", time.hour, time.minute, time.second));
      break;
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      const auto ts = read_cell<SQL_TIMESTAMP_STRUCT>(data);
      const int at = min_date_to_zero(stmt, ts.year, ts.month, ts.day)
                         ? std::snprintf(local, room, "0000-00-00 %02d:%02d:%02d", ts.hour,
                                         ts.minute, ts.second)
                         : std::snprintf(local, room, "%04d-%02d-%02d %02d:%02d:%02d", ts.year,
                                         ts.month, ts.day, ts.hour, ts.minute, ts.second);
      n = static_cast<size_t>(at);
      if (ts.fraction)
        n += static_cast<size_t>(std::snprintf(local + n, room - n, ".%09u", ts.fraction));
      break;
    }
    case SQL_C_LONG: case SQL_C_SLONG:
      n = nvodbc_integer_text(local, room, read_cell<int32_t>(data));
      break;
    case SQL_C_SHORT: case SQL_C_SSHORT:
      n = nvodbc_integer_text(local, room, read_cell<int16_t>(data));
      break;
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_BIT:
      n = nvodbc_integer_text(local, room, int{read_cell<int8_t>(data)});
      break;
    case SQL_C_SBIGINT:
      n = nvodbc_integer_text(local, room, read_cell<int64_t>(data));
      break;
    case SQL_C_UTINYINT:
      n = nvodbc_integer_text(local, room, unsigned{read_cell<uint8_t>(data)});
      break;
    case SQL_C_USHORT:
      n = nvodbc_integer_text(local, room, read_cell<uint16_t>(data));
      break;
    case SQL_C_ULONG:
      n = nvodbc_integer_text(local, room, read_cell<uint32_t>(data));
      break;
    case SQL_C_UBIGINT:
      n = nvodbc_integer_text(local, room, read_cell<uint64_t>(data));
      break;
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

/* Writes a value as a quoted or hexadecimal literal with its introducer,
   making exactly the room it takes at p.  `hex` asks for hexadecimal; a
   value that is not well formed in the connection's character set (the
   set the server reads the statement in) goes in hexadecimal anyway. */
SQLRETURN write_literal(Stmt *stmt, char **pos, const Value &v, std::string_view introducer,
                        bool hex, bool wide) {
  NorvikHandle *handle = &stmt->dbc->handle;
  Net *net = &handle->net;
  const char *text = v.in_buffer ? reinterpret_cast<char *>(net->buff) + v.offset : v.text;
  ValueLiteral literal = nvodbc_value_literal(handle, introducer, text, v.length, hex);
  if (wide) literal.introducer = wide_introducer(stmt->dbc, literal.hex);
  const size_t room = nvodbc_literal_length(handle, literal, text, v.length);
  char *p = extend_buffer(net, *pos, v.in_buffer ? std::max(room, kLiteralFrame + v.length) : room);
  if (!p) return buffer_failure(stmt);
  if (v.in_buffer) {
    /* The text moves to the end of the literal's room, where the escaping
       reads it ahead of what it writes. */
    char *at = p + room - v.length;
    std::memmove(at, reinterpret_cast<char *>(net->buff) + v.offset, v.length);
    text = at;
  }
  *pos = nvodbc_write_literal(handle, p, literal, text, v.length);
  return SQL_SUCCESS;
}

/* Writes the literal of a converted value by its SQL type. */
SQLRETURN write_value(Stmt *stmt, char **pos, Value v, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                      const char *data) {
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
  if (v.in_buffer) v.text = reinterpret_cast<char *>(handle->net.buff) + v.offset;
  switch (sql_type) {
    case SQL_DATE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP:
      if (v.length > 0 && v.text[0] == '{' && is_datetime_escape({v.text, v.length})) {
        p = put(p, {v.text, v.length});
      } else {
        return write_literal(stmt, pos, v, differ ? "_binary" : "", false, false);
      }
      break;
    case SQL_TIME: case SQL_TYPE_TIME: {
      uint64_t hms;
      bool negative = false;
      if (c_type == SQL_C_TIMESTAMP || c_type == SQL_C_TYPE_TIMESTAMP) {
        const auto ts = read_cell<SQL_TIMESTAMP_STRUCT>(data);
        hms = uint64_t{ts.hour} * 10000 + uint64_t{ts.minute} * 100 + ts.second;
      } else {
        hms = str_to_time_as_long(v.text, v.length);
        /* A TIME is a duration: "-01:00:00" keeps its sign, as
           "100:00:00" keeps its hours. */
        std::string_view text(v.text, v.length);
        const size_t first = text.find_first_not_of(" \t");
        negative = first != std::string_view::npos && text[first] == '-';
      }
      p += std::snprintf(p, kLiteralFrame, "'%s%02llu:%02llu:%02llu'", negative ? "-" : "",
                         static_cast<unsigned long long>(hms / 10000),
                         static_cast<unsigned long long>(hms / 100 % 100),
                         static_cast<unsigned long long>(hms % 100));
      break;
    }
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      if (v.character) {
        /* Numbers written in the application's conventions go in as
           numbers in the C form; any other text is refused, since it would
           go into the statement unquoted. */
        const std::string_view point = decimal_point ? decimal_point : ".";
        const std::string_view separator = thousands_sep ? thousands_sep : "";
        /* Blanks around the number are no part of it (space-padded buffers
           with an explicit length are common). */
        std::string_view text(v.text, v.length);
        text = text.substr(0, text.find('\0'));
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        size_t n = nvodbc_normalize_number(text.data(), text.size(), p, point, separator);
        if (n == 0) {
          *p = '0';
          n = 1;
        }
        if (!nvodbc_is_decimal_number({p, n}))
          return invalid_text(stmt, "Parameter text is not a number");
        p += n;
      } else {
        p = put(p, {v.text, v.length});
      }
      break;
    default:
      if (v.character) return write_literal(stmt, pos, v, "", false, false);
      p = put(p, {v.text, v.length});
      break;
  }
  *pos = p;
  return SQL_SUCCESS;
}

SQLRETURN write_word(Stmt *stmt, char **pos, std::string_view word) {
  char *p = add_to_buffer(&stmt->dbc->handle.net, *pos, word.data(), word.size());
  if (!p) return buffer_failure(stmt);
  *pos = p;
  return SQL_SUCCESS;
}

/* One parameter of one row.  With as_value, an INPUT_OUTPUT or OUTPUT
   parameter of a CALL renders its value too instead of its session
   variable. */
SQLRETURN render_param(Stmt *stmt, char **pos, Desc *apd, DescRec *aprec, DescRec *iprec,
                       SQLULEN row, bool as_value) {
  const SQLSMALLINT c_type = aprec->concise_type;
  const SQLSMALLINT sql_type = iprec->concise_type;
  const auto *length_cell = static_cast<const SQLLEN *>(ptr_offset_adjust(
      aprec->octet_length_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
  const auto *indicator = static_cast<const SQLLEN *>(ptr_offset_adjust(
      aprec->indicator_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
  const char *data = static_cast<const char *>(
      ptr_offset_adjust(aprec->data_ptr, apd->bind_offset_ptr, apd->bind_type,
                        bind_length(c_type, aprec->octet_length), row));

  if (indicator && read_cell<SQLLEN>(indicator) == SQL_NULL_DATA)
    return write_word(stmt, pos, "NULL");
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
      if (aprec->par.at_exec != 2)
        return nvodbc_set_stmt_error(stmt, "HY010", "A value for data at execution was not supplied",
                                     0);
      return write_word(stmt, pos, "NULL");
    }
    data = aprec->par.value;
    length = aprec->par.length;
    /* A fixed-size value sent in pieces must be whole to be read. */
    if (length < fixed_size(c_type)) return set_error(stmt, NVERR_HY090, nullptr, 0);
  } else if (length == SQL_NULL_DATA) {
    return write_word(stmt, pos, "NULL");
  } else if (length < 0) {
    return set_error(stmt, NVERR_HY090, nullptr, 0);
  }

  if (!as_value && is_call_statement(stmt->stmt_text) &&
      (iprec->parameter_type == SQL_PARAM_INPUT_OUTPUT || iprec->parameter_type == SQL_PARAM_OUTPUT)) {
    char name[32] = "@_";
    nvodbc_integer_text(name + 2, sizeof name - 2, reinterpret_cast<uintptr_t>(aprec->data_ptr));
    return write_word(stmt, pos, name);
  }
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
  return write_value(stmt, pos, value, c_type, sql_type, data);
}

/* The APD and IPD records of marker `index`, or "07001" when the
   application has not bound it. */
SQLRETURN bound_records(Stmt *stmt, uint32_t index, DescRec **aprec, DescRec **iprec) {
  *aprec = desc_get_rec(stmt->apd, static_cast<int>(index), false);
  *iprec = desc_get_rec(stmt->ipd, static_cast<int>(index), false);
  if (!*aprec || !*iprec || (stmt->dummy_bind_state != 1 && !(*aprec)->par.bound))
    return set_error(stmt, NVERR_07001, nullptr, 0);
  return SQL_SUCCESS;
}

/* The statement text from offset `begin` up to `end` with each marker in
   it replaced by the value of row `row`, at *pos (which it advances). */
SQLRETURN render_span(Stmt *stmt, SQLULEN row, size_t begin, size_t end, char **pos) {
  Net *net = &stmt->dbc->handle.net;
  const char *text = stmt->stmt_text;
  const auto *positions = reinterpret_cast<const uint64_t *>(stmt->marker_positions.buffer);
  size_t done = begin;
  SQLRETURN rc = SQL_SUCCESS;
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    if (positions[i] < begin || positions[i] >= end) continue;
    DescRec *aprec, *iprec;
    if (SQLRETURN bound = bound_records(stmt, i, &aprec, &iprec); bound != SQL_SUCCESS)
      return bound;
    *pos = add_to_buffer(net, *pos, text + done, positions[i] - done);
    if (!*pos) return buffer_failure(stmt);
    rc = insert_param(stmt, pos, stmt->apd, aprec, iprec, row);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    done = positions[i] + 1;
  }
  *pos = add_to_buffer(net, *pos, text + done, end - done);
  return *pos ? rc : buffer_failure(stmt);
}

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
                       SQLULEN row) {
  return render_param(stmt, pos, apd, aprec, iprec, row, false);
}

SQLRETURN insert_params(Stmt *stmt, SQLULEN row, char **final_text, SQLULEN *length) {
  Dbc *dbc = stmt->dbc;
  /* The scratch text is the connection's network buffer. */
  LockUnlessHeld guard(dbc->lock);
  Net *net = &dbc->handle.net;
  if (!stmt->stmt_text) return set_error(stmt, NVERR_HY010, "No previous SQLPrepare done", 0);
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
  SQLRETURN rc = render_param(stmt, &pos, stmt->apd, aprec, iprec, row, true);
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

/* ========================================================================
   Execution
   ======================================================================== */

namespace {

/* Dbc::last_select_limit: the limit that stands for none, and the marker
   of the 0 sent for a pre-execute. */
constexpr uint64_t kNoLimit = ~uint64_t{0};
constexpr uint64_t kPreExecuteLimit = ~uint64_t{0} - 1;

constexpr std::string_view kUnionAll = " UNION ALL ";

/* The client's last error as the statement's record: the SQLSTATE given,
   or with translate the one its number maps to (the given one for
   numbers without a mapping). */
SQLRETURN client_error(Stmt *stmt, const char *state, bool translate) {
  NorvikHandle *handle = &stmt->dbc->handle;
  const unsigned int number = norvik_errno(handle);
  nvodbc_set_stmt_error(stmt, state, norvik_error(handle), static_cast<SQLINTEGER>(number));
  if (translate) {
    const int row = std::string_view(state) == "08S01" ? NVERR_08S01 : NVERR_HY000;
    translate_error(stmt->error.sqlstate, row, number);
  }
  return SQL_ERROR;
}

/* A result the client could not take: "08S01" when the connection is
   lost, else the client's own SQLSTATE, with its message and number. */
SQLRETURN result_failed(Stmt *stmt) {
  NorvikHandle *handle = &stmt->dbc->handle;
  const unsigned int number = norvik_errno(handle);
  const char *state = is_connection_lost(number) ? "08S01" : norvik_sqlstate(handle);
  return nvodbc_set_stmt_error(stmt, state && *state ? state : "HY000", norvik_error(handle),
                               static_cast<SQLINTEGER>(number));
}

/* Appends to a text the statement keeps for reuse; its room doubles when
   it must grow, so a text rebuilt for every row soon stops allocating.
   False when memory runs out. */
bool append_kept(dynamic_string *str, const char *bytes, size_t count) {
  if (!str->text && init_dynamic_string(str, "", 1024, 1024)) return false;
  if (str->length + count >= str->capacity &&
      dynstr_realloc(str, std::max<size_t>(count + 1, str->capacity)))
    return false;
  return !dynstr_append_mem(str, bytes, count);
}

bool forward_only(const Stmt *stmt) { return stmt->options.cursor_type == SQL_CURSOR_FORWARD_ONLY; }

/* Takes the result of the request just answered.  A result set becomes
   the statement's and fills the IRD; without one the statement counts the
   rows the request changed (added to the count with `add`, which the rows
   of one execution share) and the counts of a LOAD.  `load` says whether
   the request was a LOAD statement; null when that is not known (a
   further result), and the information text then decides alone. */
SQLRETURN take_result(Stmt *stmt, bool stream, bool add, const char *load) {
  NorvikHandle *handle = &stmt->dbc->handle;
  NorvikResult *result = stream ? norvik_use_result(handle) : norvik_store_result(handle);
  if (result) {
    {
      std::lock_guard<std::mutex> guard(stmt->result_lock);
      stmt->result = result;
      stmt->built_result = 0;
    }
    /* This statement's own count: another statement's request may be the
       connection's latest by the time the application asks. */
    stmt->affected_rows = norvik_affected_rows(handle);
    return fix_result_types(stmt) < 0 ? SQL_ERROR : SQL_SUCCESS;
  }
  /* The client ends a connection that fails while it reads the rows,
     which leaves no fields: its error, not the field count, tells a
     failure from a statement without a result. */
  if (norvik_errno(handle) != 0) return result_failed(stmt);
  if (norvik_field_count(handle) != 0) return client_error(stmt, "HY000", false);
  stmt->state = ST_EXECUTED;
  const uint64_t count = norvik_affected_rows(handle);
  if (count != ~uint64_t{0}) stmt->affected_rows = add ? stmt->affected_rows + count : count;
  const char *info = norvik_info(handle);
  if (info && std::strstr(info, "Task") && std::strstr(info, "Skipped") &&
      (load ? is_load_statment(load) : std::strstr(info, "Loaded") != nullptr)) {
    uint64_t numbers[3];
    if (extract_nums_from_str(info, numbers) == 3) {
      stmt->load_task = static_cast<int64_t>(numbers[0]);
      stmt->load_skipped = static_cast<int64_t>(numbers[2]);
    }
  }
  return SQL_SUCCESS;
}

/* Sends a text of the statement's and takes its result: the server's
   select limit made the statement's maximum rows first, the query log,
   the alive check, and the prefetch scroller's text in place of a
   forward-only SELECT where it applies.  The text (NUL-terminated at
   `length`) stays the caller's. */
SQLRETURN run_query(Stmt *stmt, const char *text, size_t length) {
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  if (!text) return SQL_ERROR;
  if (length == 0) length = std::strlen(text);
  /* The failed statement left its error in the client and on the
     connection; the statement that could not run reports it too. */
  if (set_sql_select_limit(dbc, stmt->options.max_rows) != SQL_SUCCESS)
    return client_error(stmt, "HY000", true);
  query_print(dbc, NVLOG_INFO, "%s", text);
  LockUnlessHeld guard(dbc->lock);
  if (check_if_server_is_alive(dbc)) return client_error(stmt, "08S01", true);
  const char *send = text;
  size_t send_length = length;
  if (scroller_query(stmt, text, length, &send, &send_length))
    query_print(dbc, NVLOG_INFO, "%s", send);
  if (norvik_real_query(handle, send, send_length) != 0) {
    query_print(dbc, NVLOG_ERROR, "%s, %s", norvik_error(handle), text);
    return client_error(stmt, "HY000", true);
  }
  query_print(dbc, NVLOG_INFO, "query has been executed");
  const DataSource *ds = dbc->ds;
  const bool stream = forward_only(stmt) && ds && ds->no_cache && !dbc->pre_execute;
  return take_result(stmt, stream, true, text);
}

/* The status of a parameter row from its code: SQL_PARAM_SUCCESS,
   SQL_PARAM_SUCCESS_WITH_INFO, or for any failure
   SQL_PARAM_DIAG_UNAVAILABLE (the row whose diagnostic the statement
   keeps becomes SQL_PARAM_ERROR at the end).  Nothing is written through
   a null cell.  True when the row failed. */
bool map_error_to_param_status(SQLUSMALLINT *status, SQLRETURN rc) {
  const SQLUSMALLINT value = rc == SQL_SUCCESS             ? SQL_PARAM_SUCCESS
                             : rc == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO
                                                           : SQL_PARAM_DIAG_UNAVAILABLE;
  if (status) *status = value;
  return value == SQL_PARAM_DIAG_UNAVAILABLE;
}

/* After a failed request: true when the connection is gone, with the
   client's error recorded as such. */
bool connection_lost(Stmt *stmt) {
  if (!is_connection_lost(static_cast<unsigned int>(stmt->error.native))) return false;
  handle_connection_error(stmt);
  return true;
}

/* The first record from `from` whose length of row `row` asks for data at
   execution; -1 when none does. */
int dae_record(Desc *apd, uint32_t from, uint32_t count, SQLULEN row) {
  for (uint32_t i = from; i < count; ++i) {
    const DescRec *rec = desc_get_rec(apd, static_cast<int>(i), false);
    if (!rec) break;
    const auto *cell = static_cast<const SQLLEN *>(ptr_offset_adjust(
        rec->octet_length_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
    if (!cell) continue;
    const SQLLEN length = read_cell<SQLLEN>(cell);
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET)
      return static_cast<int>(i);
  }
  return -1;
}

/* Before a CALL runs, the session variable of each INPUT_OUTPUT parameter
   gets the value of row `row`, so that the procedure reads it. */
SQLRETURN assign_inout_parameters(Stmt *stmt, SQLULEN row) {
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    const DescRec *iprec = desc_get_rec(stmt->ipd, static_cast<int>(i), false);
    if (!iprec || iprec->parameter_type != SQL_PARAM_INPUT_OUTPUT) continue;
    char *text = nullptr;
    SQLRETURN rc = render_inout_assignment(stmt, i, row, &text);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    query_print(stmt->dbc, NVLOG_INFO, "%s", text);
    rc = odbc_stmt(stmt->dbc, text);
    nv_no_flags_free(text);
    if (rc != SQL_SUCCESS) return client_error(stmt, "HY000", true);
  }
  return SQL_SUCCESS;
}

/* Renders row `row` into the statement's kept row text and sends it;
   *sent says whether a statement went to the server. */
SQLRETURN execute_row(Stmt *stmt, SQLULEN row, bool *sent) {
  Dbc *dbc = stmt->dbc;
  SQLULEN length = 0;
  SQLRETURN rendered;
  {
    LockUnlessHeld guard(dbc->lock);
    rendered = insert_params(stmt, row, nullptr, &length);
    if (rendered != SQL_SUCCESS && rendered != SQL_SUCCESS_WITH_INFO) return rendered;
    stmt->row_text.length = 0;
    if (!append_kept(&stmt->row_text, reinterpret_cast<char *>(dbc->handle.net.buff), length))
      return out_of_memory(stmt);
  }
  if (is_call_statement(stmt->stmt_text)) {
    if (SQLRETURN rc = assign_inout_parameters(stmt, row); rc != SQL_SUCCESS) return rc;
  }
  *sent = true;
  SQLRETURN rc = run_query(stmt, stmt->row_text.text, length);
  return rc == SQL_SUCCESS ? rendered : rc;
}

/* One more row of a SELECT parameter array, rendered after the rows so far
   (joined by UNION ALL) in the network buffer, whose first *length bytes
   they are; the connection's lock is held across the rows.  *length grows
   only when the row renders. */
SQLRETURN append_union_row(Stmt *stmt, SQLULEN row, bool first, SQLULEN *length) {
  Net *net = &stmt->dbc->handle.net;
  SQLULEN at = *length;
  if (!first) {
    if (!add_to_buffer(net, reinterpret_cast<char *>(net->buff) + at, kUnionAll.data(),
                       kUnionAll.size()))
      return buffer_failure(stmt);
    at += kUnionAll.size();
  }
  SQLRETURN rc = insert_params(stmt, row, nullptr, &at);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) *length = at;
  return rc;
}

/* One more row of a collected INSERT: the statement's VALUES group with
   the row's values, and a comma, after the rows so far in batch_text. */
SQLRETURN append_batch_values(Stmt *stmt, SQLULEN row) {
  Dbc *dbc = stmt->dbc;
  LockUnlessHeld guard(dbc->lock);
  Net *net = &dbc->handle.net;
  char *pos = reinterpret_cast<char *>(net->buff);
  SQLRETURN rc = render_span(stmt, row, stmt->values_group_begin, stmt->values_group_end, &pos);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  const char *start = reinterpret_cast<char *>(net->buff);
  if (!append_kept(&stmt->batch_text, start, static_cast<size_t>(pos - start)) ||
      !append_kept(&stmt->batch_text, ",", 1))
    return out_of_memory(stmt);
  return rc;
}

/* How the rows of a parameter array reach the server. */
enum class ArrayMode {
  rows,         /* a statement per row */
  select_union, /* one SELECT of all rows joined by UNION ALL */
  insert_batch, /* one INSERT whose VALUES list holds all rows */
};

/* The connection's lock across the rows of a SELECT array, released once
   their text is copied out. */
class ArrayLock {
 public:
  explicit ArrayLock(DbcMutex &mutex) : mutex_(mutex) {}
  ~ArrayLock() { release(); }
  ArrayLock(const ArrayLock &) = delete;
  ArrayLock &operator=(const ArrayLock &) = delete;
  void take() {
    if (!mutex_.held_by_caller()) {
      mutex_.lock();
      taken_ = true;
    }
  }
  void release() {
    if (taken_) mutex_.unlock();
    taken_ = false;
  }

 private:
  DbcMutex &mutex_;
  bool taken_ = false;
};

/* Sends the rows of a SELECT array or of a collected INSERT as one
   statement: the union in the network buffer (under the lock, which is
   released once the text is copied out), or batch_text finished with the
   text after the VALUES group.  *sent becomes true when it went. */
SQLRETURN send_collected(Stmt *stmt, ArrayMode mode, SQLULEN union_length, ArrayLock &lock,
                         bool *sent) {
  dynamic_string *text = &stmt->batch_text;
  bool copied;
  if (mode == ArrayMode::select_union) {
    text = &stmt->row_text;
    text->length = 0;
    copied = append_kept(text, reinterpret_cast<char *>(stmt->dbc->handle.net.buff), union_length);
  } else {
    dynstr_trunc(text, 1); /* the comma after the last group */
    const size_t text_length = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text);
    copied = append_kept(text, stmt->stmt_text + stmt->values_group_end,
                         text_length - stmt->values_group_end);
  }
  lock.release();
  if (!copied) return out_of_memory(stmt);
  *sent = true;
  return run_query(stmt, text->text, text->length);
}

}  // namespace

unsigned int extract_nums_from_str(const char *text, uint64_t numbers[3]) {
  return text ? digit_runs(text, text + std::strlen(text), numbers) : 0;
}

SQLRETURN set_sql_select_limit(Dbc *dbc, uint64_t limit) {
  char text[64];
  uint64_t remembered;
  if (!dbc->pre_execute) {
    if (limit == dbc->last_select_limit || (limit == kNoLimit && dbc->last_select_limit == 0))
      return SQL_SUCCESS;
    if (limit == 0 || limit == kNoLimit) {
      std::snprintf(text, sizeof text, "set @@sql_select_limit=DEFAULT");
      remembered = 0;
    } else {
      std::snprintf(text, sizeof text, "set @@sql_select_limit=%llu",
                    static_cast<unsigned long long>(limit));
      remembered = limit;
    }
  } else {
    if (dbc->last_select_limit == kPreExecuteLimit) return SQL_SUCCESS;
    std::snprintf(text, sizeof text, "set @@sql_select_limit=0");
    remembered = kPreExecuteLimit;
  }
  query_print(dbc, NVLOG_INFO, "%s", text);
  SQLRETURN rc = odbc_stmt(dbc, text);
  if (rc == SQL_SUCCESS) dbc->last_select_limit = remembered;
  return rc;
}

int reapply_select_limit(Dbc *dbc, NorvikHandle *fresh) {
  const uint64_t limit = dbc->last_select_limit;
  dbc->last_select_limit = kNoLimit;
  if (limit == kNoLimit || limit == 0) return 0;
  char text[64];
  std::snprintf(text, sizeof text, "set @@sql_select_limit=%llu",
                static_cast<unsigned long long>(limit == kPreExecuteLimit ? 0 : limit));
  query_print(dbc, NVLOG_INFO, "%s", text);
  if (norvik_real_query(fresh, text, std::strlen(text)) != 0) return 1;
  dbc->last_select_limit = limit;
  return 0;
}

SQLRETURN do_query(Stmt *stmt, char *text, SQLULEN length) {
  SQLRETURN rc = run_query(stmt, text, length);
  if (text != stmt->stmt_text) nv_no_flags_free(text);
  restore_saved_text(stmt);
  return rc;
}

SQLRETURN nv_SQLExecute(Stmt *stmt) {
  nvodbc_clear_error(&stmt->error);
  if (!stmt->stmt_text) return set_error(stmt, NVERR_HY010, "No previous SQLPrepare done", 0);
  if (is_set_names_statement(stmt->dbc->cxn_charset, stmt->stmt_text))
    return set_error(stmt, NVERR_42000, "SET NAMES not allowed by driver", 0);
  if (SQLRETURN rc; run_positioned_statement(stmt, &rc)) return rc;

  nv_SQLFreeStmtExtended(stmt, FREE_STMT_CLOSE_RESULT, 1);
  Dbc *dbc = stmt->dbc;
  Desc *apd = stmt->apd, *ipd = stmt->ipd;
  const bool select = is_select_statement(stmt->stmt_text);
  const bool markers = stmt->marker_count > 0;
  const size_t text_length = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text);
  if (ipd->rows_processed_ptr) *ipd->rows_processed_ptr = 0;
  const ArrayMode mode = !markers                            ? ArrayMode::rows
                         : stmt->batch_insert                ? ArrayMode::insert_batch
                         : select && apd->array_size > 1 ? ArrayMode::select_union
                                                             : ArrayMode::rows;
  ArrayLock array_lock(dbc->lock);
  if (mode == ArrayMode::select_union) array_lock.take();
  query_print(dbc, NVLOG_INFO,
              mode == ArrayMode::insert_batch ? "use batch mode." : "not use batch mode.");
  if (mode == ArrayMode::insert_batch) {
    stmt->batch_text.length = 0;
    if (!append_kept(&stmt->batch_text, stmt->stmt_text, stmt->values_group_begin))
      return out_of_memory(stmt);
  }

  SQLRETURN rc = SQL_SUCCESS;
  bool sent = false, lost = false, any_not_success = false, collected_failed = false;
  /* Whether some row ended SQL_PARAM_SUCCESS or SQL_PARAM_SUCCESS_WITH_INFO:
     an array in which every row failed is a failure, not a warning. */
  bool any_row_done = false;
  int64_t failed_row = -1;
  uint64_t collected = 0;    /* rows in the union or the batch */
  SQLULEN union_length = 0;  /* bytes of the union in the network buffer */
  SQLULEN row = 0;
  for (; row < apd->array_size && !lost; ++row) {
    if (!markers) {
      /* The same statement for every row; a SELECT's rows are one. */
      if (select && row + 1 < apd->array_size) continue;
      rc = run_query(stmt, stmt->stmt_text, text_length);
      sent = true;
      any_not_success |= rc != SQL_SUCCESS;
      any_row_done |= SQL_SUCCEEDED(rc);
      lost = rc == SQL_ERROR && connection_lost(stmt);
      continue;
    }
    if (ipd->rows_processed_ptr) ++*ipd->rows_processed_ptr;
    SQLUSMALLINT *status = ipd->array_status_ptr ? ipd->array_status_ptr + row : nullptr;
    if (apd->array_status_ptr && apd->array_status_ptr[row] == SQL_PARAM_IGNORE) {
      if (status) *status = SQL_PARAM_UNUSED;
      continue;
    }
    if (const int dae = dae_record(apd, 0, stmt->marker_count, row); dae >= 0) {
      if (apd->array_size == 1) {
        for (uint32_t i = 0; i < stmt->marker_count; ++i)
          desc_get_rec(apd, static_cast<int>(i), false)->par.at_exec = 0;
        stmt->next_dae_param = static_cast<uint32_t>(dae);
        stmt->dae_type = 1;
        return SQL_NEED_DATA;
      }
      rc = set_error(stmt, NVERR_HYC00, "Parameter arrays with data at execution are not supported",
                     0);
      map_error_to_param_status(status, rc);
      failed_row = static_cast<int64_t>(row);
      any_not_success = true;
      ++row;
      break;
    }
    bool row_sent = false;
    switch (mode) {
      case ArrayMode::select_union:
        rc = append_union_row(stmt, row, collected == 0, &union_length);
        break;
      case ArrayMode::insert_batch:
        rc = append_batch_values(stmt, row);
        break;
      case ArrayMode::rows:
        rc = execute_row(stmt, row, &row_sent);
        break;
    }
    sent |= row_sent;
    if (map_error_to_param_status(status, rc)) {
      failed_row = static_cast<int64_t>(row);
      lost = row_sent && connection_lost(stmt);
    } else if (mode != ArrayMode::rows) {
      ++collected;
    } else {
      any_row_done = true;
    }
    any_not_success |= rc != SQL_SUCCESS;
  }
  const SQLULEN handled = row;

  /* The rows collected so far go to the server even when the last row was
     ignored or failed. */
  if (collected > 0) {
    const SQLRETURN sent_rc = send_collected(stmt, mode, union_length, array_lock, &sent);
    if (sent_rc != SQL_SUCCESS || rc == SQL_SUCCESS) rc = sent_rc;
    any_not_success |= sent_rc != SQL_SUCCESS;
    any_row_done |= SQL_SUCCEEDED(sent_rc);
    if (sent_rc == SQL_ERROR) {
      collected_failed = true;
      lost = connection_lost(stmt);
      /* The rows went as one statement: none of them was executed. */
      for (SQLULEN r = 0; ipd->array_status_ptr && r < handled; ++r) {
        SQLUSMALLINT &cell = ipd->array_status_ptr[r];
        if (cell == SQL_PARAM_SUCCESS || cell == SQL_PARAM_SUCCESS_WITH_INFO) {
          cell = SQL_PARAM_DIAG_UNAVAILABLE;
          failed_row = static_cast<int64_t>(r);
        }
      }
    }
  }
  array_lock.release();

  if (markers && ipd->array_status_ptr) {
    if (failed_row >= 0) ipd->array_status_ptr[failed_row] = SQL_PARAM_ERROR;
    for (SQLULEN r = handled; r < apd->array_size; ++r) ipd->array_status_ptr[r] = SQL_PARAM_UNUSED;
  }
  if (stmt->dummy_bind_state == 1) stmt->dummy_bind_state = 2;
  if (apd->array_size <= 1) return rc;
  /* The collected rows went as the one statement: when it failed, no row
     was executed. */
  if (lost || !sent || collected_failed || !any_row_done) {
    if (!stmt->error.message[0])
      set_error(stmt, NVERR_HY000, "No row of the parameter array was executed", 0);
    return SQL_ERROR;
  }
  return any_not_success ? SQL_SUCCESS_WITH_INFO : rc;
}

/* ------------------------------------------------------------------------
   Data at execution
   ------------------------------------------------------------------------ */

namespace {

constexpr const char kInvalidDaeState[] = "Invalid data at exec state";

/* The descriptor whose records the pending data-at-execution values
   belong to, with its record count; null when none is pending. */
Desc *dae_descriptor(Stmt *stmt, uint32_t *count) {
  switch (stmt->dae_type) {
    case 1:
      *count = stmt->marker_count;
      return stmt->apd;
    case 2: case 3:
      *count = stmt->setpos_apd ? static_cast<uint32_t>(stmt->setpos_apd->count) : 0;
      return stmt->setpos_apd;
    default:
      return nullptr;
  }
}

void forget_value(DescRec *rec) {
  if (rec->par.alloced) nv_no_flags_free(rec->par.value);
  rec->par.value = nullptr;
  rec->par.alloced = 0;
  rec->par.length = 0;
}

}  // namespace

SQLRETURN nv_SQLParamData(Stmt *stmt, SQLPOINTER *value) {
  uint32_t count = 0;
  Desc *desc = dae_descriptor(stmt, &count);
  if (!desc) return set_error(stmt, NVERR_HY010, kInvalidDaeState, 0);
  /* The value just supplied is complete. */
  if (stmt->next_dae_param > 0)
    if (DescRec *done = desc_get_rec(desc, static_cast<int>(stmt->next_dae_param - 1), false);
        done && done->par.at_exec == 1)
      done->par.at_exec = 2;
  SQLULEN row = 0;
  const int next = stmt->dae_type == 1 ? dae_record(desc, stmt->next_dae_param, count, 0)
                                       : setpos_next_dae(stmt, stmt->next_dae_param, &row);
  if (next >= 0) {
    DescRec *rec = desc_get_rec(desc, next, false);
    stmt->next_dae_param = static_cast<uint32_t>(next) + 1;
    if (value)
      *value = ptr_offset_adjust(rec->data_ptr, desc->bind_offset_ptr, desc->bind_type,
                                 row ? bind_length(rec->concise_type, rec->octet_length) : 0, row);
    rec->par.at_exec = 1;
    forget_value(rec);
    return SQL_NEED_DATA;
  }
  if (stmt->dae_type != 1) {
    const SQLRETURN rc = complete_setpos_data_at_exec(stmt);
    stmt->dae_type = 0;
    return rc;
  }
  stmt->dae_type = 0;
  bool sent = false;
  SQLRETURN rc = execute_row(stmt, 0, &sent);
  SQLUSMALLINT *status = stmt->ipd->array_status_ptr;
  if (map_error_to_param_status(status, rc) && status) *status = SQL_PARAM_ERROR;
  if (rc == SQL_ERROR && sent) connection_lost(stmt);
  if (stmt->dummy_bind_state == 1) stmt->dummy_bind_state = 2;
  restore_saved_text(stmt);
  return rc;
}

SQLRETURN nv_SQLPutData(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  uint32_t count = 0;
  Desc *desc = dae_descriptor(stmt, &count);
  DescRec *rec = desc && stmt->next_dae_param > 0
                     ? desc_get_rec(desc, static_cast<int>(stmt->next_dae_param - 1), false)
                     : nullptr;
  /* Only the value SQLParamData asked for is being supplied. */
  if (!rec || rec->par.at_exec != 1) return set_error(stmt, NVERR_HY010, kInvalidDaeState, 0);
  if (length == SQL_NULL_DATA) {
    forget_value(rec);
    return SQL_SUCCESS;
  }
  const SQLSMALLINT c_type = rec->concise_type;
  if (const SQLLEN fixed = bind_length(c_type, 0); fixed > 0) {
    length = fixed; /* a fixed-size value is whole, whatever the length says */
  } else if (length == SQL_NTS) {
    const auto *text = static_cast<const char *>(data);
    length = text ? static_cast<SQLLEN>(terminated_length(c_type, text, 0)) : 0;
  }
  if (length < 0) return set_error(stmt, NVERR_HY090, nullptr, 0);
  if (length > 0 && !data) return set_error(stmt, NVERR_HY009, nullptr, 0);
  const size_t had = rec->par.alloced ? static_cast<size_t>(rec->par.length) : 0;
  const size_t total = had + static_cast<size_t>(length);
  if (total > INT32_MAX) return out_of_memory(stmt);
  /* Two NULs: the value ends as text in either width. */
  auto *value = static_cast<char *>(rec->par.alloced ? nv_realloc(rec->par.value, total + 2, 0)
                                                     : nv_malloc(total + 2, 0));
  if (!value) return out_of_memory(stmt);
  if (length > 0) std::memcpy(value + had, data, static_cast<size_t>(length));
  value[total] = value[total + 1] = 0;
  rec->par.value = value;
  rec->par.length = static_cast<int32_t>(total);
  rec->par.alloced = 1;
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Cancel, row count, further results
   ------------------------------------------------------------------------ */

namespace {

/* The client's error on a handle of the driver's own (the cancel's
   connection) as the statement's record. */
SQLRETURN cancel_error(Stmt *stmt, NorvikHandle *handle) {
  const unsigned int number = norvik_errno(handle);
  nvodbc_set_stmt_error(stmt, "HY000", norvik_error(handle), static_cast<SQLINTEGER>(number));
  translate_error(stmt->error.sqlstate, NVERR_HY000, number);
  return SQL_ERROR;
}

/* Stops the statement that another thread runs on the connection: a
   second connection to the server the busy one is connected to (its host
   and port, or its socket), with the data source's TLS settings and at
   least the busy connection's TLS, asks the server to end the busy
   session's statement. */
SQLRETURN kill_running_query(Stmt *stmt) {
  Dbc *dbc = stmt->dbc;
  const NorvikHandle *busy = &dbc->handle;
  const DataSource *ds = dbc->ds;
  if (!ds || !busy->host) return set_error(stmt, NVERR_08003, nullptr, 0);
  /* The second connection's start-up registers the calling thread with
     the client library; a thread that was not registered before (one
     that only cancels) is unregistered again once that connection is
     closed, or its record would outlive it. */
  struct ThreadRecord {
    bool had = _nv_thread_var() != nullptr;
    ~ThreadRecord() {
      if (!had) norvik_thread_end();
    }
  } thread_record;
  NorvikHandle *second = norvik_init(nullptr);
  if (!second)
    return nvodbc_set_stmt_error(stmt, "HY001", norvik_server_last_error,
                                 static_cast<SQLINTEGER>(norvik_server_last_errno));
  struct Closer {
    NorvikHandle *handle;
    ~Closer() { norvik_close(handle); }
  } closer{second};

  const uint32_t protocol = busy->unix_socket ? NORVIK_PROTOCOL_SOCKET : NORVIK_PROTOCOL_TCP;
  norvik_options(second, NORVIK_OPT_PROTOCOL, &protocol);
  if (dbc->login_timeout) norvik_options(second, NORVIK_OPT_CONNECT_TIMEOUT, &dbc->login_timeout);
  if (norvik_ssl_set(second, ds->sslkey8, ds->sslcert8, ds->sslca8, ds->sslcapath8,
                     ds->sslcipher8) != 0)
    return out_of_memory(stmt);
  second->options.use_ssl = busy->options.use_ssl;
  if (ds->sslverify || (busy->client_flag & CLIENT_SSL_VERIFY_SERVER_CERT)) {
    const uint8_t on = 1;
    norvik_options(second, NORVIK_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  const uint64_t thread_id = norvik_thread_id(&dbc->handle);
  if (!norvik_real_connect(second, busy->host, busy->user, busy->passwd, nullptr, busy->port,
                           busy->unix_socket, 0))
    return cancel_error(stmt, second);
  char kill[64];
  const int n = std::snprintf(kill, sizeof kill, "KILL /*!50000 QUERY */ %llu",
                              static_cast<unsigned long long>(thread_id));
  if (norvik_real_query(second, kill, static_cast<size_t>(n)) != 0)
    return cancel_error(stmt, second);
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN nv_SQLCancel(Stmt *stmt) {
  /* The mark first: a fetch that another thread runs on the statement
     stops at its next row or block. */
  stmt->cancelled.store(true, std::memory_order_release);
  DbcMutex &lock = stmt->dbc->lock;
  if (!lock.held_by_caller()) {
    if (!lock.try_lock()) return kill_running_query(stmt);
    lock.unlock();
  }
  {
    std::unique_lock<std::mutex> reading(stmt->result_lock, std::try_to_lock);
    /* A fetch runs now: the mark ends it. */
    if (!reading.owns_lock()) return SQL_SUCCESS;
    /* The rest of a streamed result is read off the connection by the
       statement's own close: here it could take as long as the server
       takes to send every row. */
    const NorvikResult *result = stmt->result;
    if (result && !stmt->built_result && !result->data && !result->eof) return SQL_SUCCESS;
  }
  /* Nothing runs on the connection: only the cursor closes, and the mark
     stays for the statement's next fetch. */
  return nv_SQLFreeStmtExtended(stmt, FREE_STMT_CANCEL_CLOSE, 1);
}

SQLRETURN nv_SQLRowCount(Stmt *stmt, SQLLEN *count) {
  if (!count) return set_error(stmt, NVERR_HY009, nullptr, 0);
  *count = static_cast<SQLLEN>(stmt->affected_rows);
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLMoreResults(Stmt *stmt) {
  nvodbc_clear_error(&stmt->error);
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  LockUnlessHeld guard(dbc->lock);
  const bool executed = stmt->state == ST_EXECUTED;
  /* Whether another result follows is known once a streamed result is
     read to its end; its rest is discarded, as for any result left. */
  if (stmt->result && !stmt->built_result && handle->status == NORVIK_STATUS_USE_RESULT)
    nv_SQLFreeStmtExtended(stmt, SQL_CLOSE, 0);
  /* After the last result, a CALL's output parameters are read back: a
     failure there is the call's; a warning stays on the statement. */
  const auto last_result = [stmt] {
    return save_proc_param(stmt) == SQL_ERROR ? SQL_ERROR : SQL_NO_DATA;
  };
  if (!norvik_more_results(handle)) return last_result();
  if (!executed) return set_error(stmt, NVERR_HY010, nullptr, 0);
  const int next = norvik_next_result(handle);
  if (next < 0) return last_result();
  if (next > 0) {
    const unsigned int number = norvik_errno(handle);
    switch (number) {
      case CR_UNKNOWN_ERROR: case CR_COMMANDS_OUT_OF_SYNC:
        return client_error(stmt, "HY000", false);
      case CR_SERVER_GONE_ERROR: case CR_SERVER_LOST:
        return client_error(stmt, "08S01", false);
      default:
        return nvodbc_set_stmt_error(stmt, "HY000", "unhandled error from norvik_next_result()",
                                     static_cast<SQLINTEGER>(number));
    }
  }
  nv_SQLFreeStmtExtended(stmt, SQL_CLOSE, 0);
  const DataSource *ds = dbc->ds;
  return take_result(stmt, forward_only(stmt) && ds && ds->no_cache, false, nullptr);
}
