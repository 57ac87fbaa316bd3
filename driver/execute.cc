/*
  execute.cc - running statements and rendering their parameters.

  Statements reach the server as SQL text: at execution every parameter
  marker of the prepared text is replaced by the value of its bound
  buffer written as an SQL literal.  This unit holds that rendering: the
  scratch text in the connection's network buffer, the addressing of
  parameter arrays, the literal form of every C type and SQL type, and
  the text of SQL_NUMERIC_STRUCT values.

  Numbers are written in the C form by the locale-free routines of
  numeric.h; the process's locale is never switched.
*/
#include <cstdio>
#include <cstring>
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
  if (needed > SIZE_MAX - kSlack - offset) return nullptr;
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

uint64_t str_to_time_as_long(const char *text, size_t length) {
  uint64_t runs[3] = {0, 0, 0};
  int count = 0;
  const char *end = text + length;
  for (const char *p = text; p < end && count < 3;) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
      value = value > UINT64_MAX / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(*p - '0');
    runs[count++] = value;
  }
  if (count == 3 && runs[0] <= 10000) return runs[0] * 10000 + runs[1] * 100 + runs[2];
  return runs[0];
}

namespace {

constexpr SQLINTEGER kMemoryNative = 4001;

SQLRETURN out_of_memory(Stmt *stmt) { return set_error(stmt, NVERR_HY001, nullptr, kMemoryNative); }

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

/* Bytes a value's literal may take besides its escaped text: an
   introducer (no character set name comes near 40 bytes), the quotes and
   the NUL the escaping writes; a time literal with any packed number. */
constexpr size_t kLiteralFrame = 64;

size_t literal_room(size_t length) { return 2 * length + kLiteralFrame; }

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

/* UTF-16 to UTF-8 in the scratch past the literal's room.  A unit that is
   no character (a lone surrogate) is "22018": the value is never cut
   short. */
SQLRETURN wide_value(Stmt *stmt, char **pos, const char *data, size_t bytes, Value *value) {
  Net *net = &stmt->dbc->handle.net;
  const size_t units = bytes / sizeof(SQLWCHAR);
  *value = {"", 0, true, false, 0};
  if (units == 0) return SQL_SUCCESS;
  /* A unit gives at most 3 bytes (a surrogate pair 4 for 2 units). */
  const size_t most = 3 * units;
  if (units > (SIZE_MAX - kLiteralFrame) / 9) return out_of_memory(stmt);
  char *base = extend_buffer(net, *pos, literal_room(most) + most);
  if (!base) return out_of_memory(stmt);
  *pos = base;
  auto *out = reinterpret_cast<UTF8 *>(base + literal_room(most));
  size_t n = 0;
  bool four_bytes = false;
  for (size_t i = 0; i < units; ++i) {
    UTF32 cp = read_cell<SQLWCHAR>(data + i * sizeof(SQLWCHAR));
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      const UTF32 low = i + 1 < units ? read_cell<SQLWCHAR>(data + (i + 1) * sizeof(SQLWCHAR)) : 0;
      if (cp > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return invalid_text(stmt, "Parameter text is not valid UTF-16");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    const int l = utf32toutf8(cp, out + n);
    four_bytes |= l == 4;
    n += static_cast<size_t>(l);
  }
  if (four_bytes && !is_minimum_version(stmt->dbc->handle.server_version, "9.0.4", 5))
    return nvodbc_set_stmt_error(stmt, "HY000",
                                 "Server does not support 4-byte encoded UTF8 characters.", 0);
  const size_t offset = static_cast<size_t>(reinterpret_cast<char *>(out) -
                                            reinterpret_cast<char *>(net->buff));
  *value = {nullptr, n, true, true, offset};
  return SQL_SUCCESS;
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
      const DataSource *ds = stmt->dbc->ds;
      const NumericPoint point = nvodbc_numeric_point(ds && ds->no_locale);
      n = nvodbc_double_text(local, room, number, precision, point.view());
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
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

/* The quoted form: the text escaped by the client for the connection. */
char *quoted(NorvikHandle *handle, char *p, const Value &v) {
  *p++ = '\'';
  p += norvik_real_escape_string(handle, p, v.text, v.length);
  *p++ = '\'';
  return p;
}

/* Writes the literal of a converted value by its SQL type.  The room for
   the whole literal is made first, once. */
SQLRETURN write_value(Stmt *stmt, char **pos, Value v, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                      const char *data) {
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  char *p = extend_buffer(&handle->net, *pos, literal_room(v.length));
  if (!p) return out_of_memory(stmt);
  if (v.in_buffer) v.text = reinterpret_cast<char *>(handle->net.buff) + v.offset;
  const bool differ = charsets_differ(dbc);
  switch (sql_type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      if (c_type == SQL_C_WCHAR) {
        if (dbc->cxn_charset && dbc->cxn_charset->number != 33) p = put(p, "_utf8");
      } else if (differ) {
        p = put(p, "_");
        p = put(p, dbc->ansi_charset->csname);
      }
      p = quoted(handle, p, v);
      break;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      if (differ) p = put(p, "_binary");
      if ((handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) && v.length > 0) {
        p = put(p, " 0x");
        p += norvik_hex_string(p, v.text, v.length);
      } else if (handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) {
        p = put(p, "''"); /* "0x" alone is no literal */
      } else {
        p = quoted(handle, p, v);
      }
      break;
    case SQL_DATE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP:
      if (v.length > 0 && v.text[0] == '{' && is_datetime_escape({v.text, v.length})) {
        p = put(p, {v.text, v.length});
      } else {
        if (differ) p = put(p, "_binary");
        p = quoted(handle, p, v);
      }
      break;
    case SQL_TIME: case SQL_TYPE_TIME: {
      uint64_t hms;
      if (c_type == SQL_C_TIMESTAMP || c_type == SQL_C_TYPE_TIMESTAMP) {
        const auto ts = read_cell<SQL_TIMESTAMP_STRUCT>(data);
        hms = uint64_t{ts.hour} * 10000 + uint64_t{ts.minute} * 100 + ts.second;
      } else {
        hms = str_to_time_as_long(v.text, v.length);
      }
      p += std::snprintf(p, kLiteralFrame, "'%02llu:%02llu:%02llu'",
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
        size_t n = nvodbc_normalize_number(v.text, v.length, p, point, separator);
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
      p = v.character ? quoted(handle, p, v) : put(p, {v.text, v.length});
      break;
  }
  *pos = p;
  return SQL_SUCCESS;
}

SQLRETURN write_word(Stmt *stmt, char **pos, std::string_view word) {
  char *p = add_to_buffer(&stmt->dbc->handle.net, *pos, word.data(), word.size());
  if (!p) return out_of_memory(stmt);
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
    if (!aprec->par.value) return write_word(stmt, pos, "NULL");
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
  const char *text = stmt->stmt_text;
  const auto *positions = reinterpret_cast<const uint64_t *>(stmt->marker_positions.buffer);
  size_t done = 0;
  SQLRETURN rc = SQL_SUCCESS;
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    DescRec *aprec, *iprec;
    if (SQLRETURN bound = bound_records(stmt, i, &aprec, &iprec); bound != SQL_SUCCESS)
      return bound;
    pos = add_to_buffer(net, pos, text + done, positions[i] - done);
    if (!pos) return out_of_memory(stmt);
    rc = insert_param(stmt, &pos, stmt->apd, aprec, iprec, row);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    done = positions[i] + 1;
  }
  pos = add_to_buffer(net, pos, text + done,
                      static_cast<size_t>(stmt->stmt_text_end - text) - done + 1);
  if (!pos) return out_of_memory(stmt);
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

  *truncated = 0;
  if (precision > 0) {
    if (whole_digits > precision) {
      *truncated = 2;
    } else if (whole_digits + f > precision) {
      f = precision - whole_digits;
      *truncated = 1;
    }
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
