/*
  prepared.cc - prepared statements: the NorvikStmt calls (norvik_stmt_*),
  the operation-table methods that read a prepare reply, send an execute
  with its parameter block and read binary rows, the binary layouts of
  parameter and column values, and the fetch that puts a column into the
  caller's buffer: plainly when buffer and column have the same layout,
  else through the conversions across signedness, integer widths,
  floating point, decimal text and dates.

  Every binary row is checked against its packet when it arrives (the null
  map and each value must lie inside the row), so the readers that run at
  fetch time touch only bytes that are there.  A variable-length target
  receives at most the buffer length the caller gave; whatever does not
  fit is reported as truncated, never dropped silently.

  The command layer underneath is in text_protocol.cc, the calls over the
  text result protocol in libnorvik.cc, date and time parsing in
  nv_time.cc.
*/
#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

static_assert(std::endian::native == std::endian::little,
              "binary values are copied between the wire and C buffers byte for byte");

/* ------------------------------------------------------------------------
   Statement errors
   ------------------------------------------------------------------------ */

void set_stmt_error(NorvikStmt *stmt, unsigned int code, const char *sqlstate) {
  stmt->last_errno = code;
  strmake(stmt->last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
  strmake(stmt->sqlstate, sqlstate != nullptr ? sqlstate : unknown_sqlstate, SQLSTATE_LENGTH);
}

void set_stmt_errmsg(NorvikStmt *stmt, const Net *net) {
  stmt->last_errno = net->last_errno;
  if (net->last_error[0] != 0) strmake(stmt->last_error, net->last_error, NET_ERRMSG_SIZE - 1);
  strmake(stmt->sqlstate, net->sqlstate, SQLSTATE_LENGTH);
}

namespace {

/* A client error whose text is a format. */
template <typename... Args>
void set_stmt_error_args(NorvikStmt *stmt, unsigned int code, Args... args) {
  stmt->last_errno = code;
  nv_snprintf(stmt->last_error, NET_ERRMSG_SIZE, client_error_text(code), args...);
  strmake(stmt->sqlstate, unknown_sqlstate, SQLSTATE_LENGTH);
}

void clear_stmt_error(NorvikStmt *stmt) {
  stmt->last_errno = 0;
  stmt->last_error[0] = 0;
  strmake(stmt->sqlstate, not_error_sqlstate, SQLSTATE_LENGTH);
}

/* The statement's connection, or null with 2013 when it has none (it was
   closed, or lost and not taken over by a reconnect). */
NorvikHandle *live_handle(NorvikStmt *stmt) {
  if (stmt->handle == nullptr) set_stmt_error(stmt, CR_SERVER_LOST, unknown_sqlstate);
  return stmt->handle;
}

/* Sends a statement command; true, with the connection's error copied
   into the statement, when that failed. */
bool stmt_command(NorvikStmt *stmt, NorvikHandle *handle, enum_server_command command,
                  const unsigned char *header, size_t header_length, const void *arg,
                  size_t arg_length, bool skip_reply) {
  if (!handle->methods->advanced_command(handle, command, header, header_length,
                                         static_cast<const unsigned char *>(arg), arg_length,
                                         skip_reply, stmt))
    return false;
  set_stmt_errmsg(stmt, &handle->net);
  return true;
}

/* Commands whose whole argument is the statement id. */
bool stmt_id_command(NorvikStmt *stmt, NorvikHandle *handle, enum_server_command command,
                     bool skip_reply) {
  unsigned char id[4];
  int4store(id, static_cast<uint32_t>(stmt->stmt_id));
  return stmt_command(stmt, handle, command, id, sizeof id, nullptr, 0, skip_reply);
}

/* A parameter block the packet layer could not grow: its number (1153 or
   1041) with the text of the matching client error. */
void set_block_error(NorvikStmt *stmt, const Net *net) {
  const unsigned int like =
      net->last_errno == ER_NET_PACKET_TOO_LARGE ? CR_NET_PACKET_TOO_LARGE : CR_OUT_OF_MEMORY;
  set_stmt_error(stmt, like, unknown_sqlstate);
  if (net->last_errno != 0) stmt->last_errno = net->last_errno;
}

/* ------------------------------------------------------------------------
   Binary layouts of values
   ------------------------------------------------------------------------ */

constexpr size_t STMT_ROOT_BLOCK = 2048;
constexpr size_t ROWS_ROOT_BLOCK = 4096;
constexpr uint64_t ROWS_MIN_REMAINDER = 24;
constexpr size_t EXECUTE_HEADER_SIZE = 9;   /* id (4), cursor type (1), iterations (4) */
constexpr size_t FETCH_HEADER_SIZE = 8;     /* id (4), rows (4) */
constexpr size_t LONG_DATA_HEADER_SIZE = 6; /* id (4), parameter (2) */
constexpr uint32_t ALL_ROWS = 0xFFFFFFFF;
constexpr uint32_t UNSIGNED_TYPE_BIT = 0x8000;
/* The smallest prepare reply: 0, id, column count, parameter count. */
constexpr size_t PREPARE_REPLY_MIN = 9;
constexpr size_t PREPARE_WARNINGS_FROM = 12;
/* bind_result_done bits */
constexpr uint8_t RESULT_BOUND = 1;
constexpr uint8_t REPORT_TRUNCATION = 2;
/* Room a temporal parameter takes at most: length byte and 12 bytes. */
constexpr size_t TEMPORAL_ROOM = 13;
/* Bytes after the length byte of the longest date and time layouts. */
constexpr size_t DATETIME_BYTES = 11;
constexpr size_t TIME_BYTES = 12;

bool is_temporal(uint32_t type) {
  return type == NORVIK_TYPE_DATE || type == NORVIK_TYPE_TIME || type == NORVIK_TYPE_DATETIME ||
         type == NORVIK_TYPE_TIMESTAMP;
}

/* Bytes of a fixed-size value of a column type; -1 for a value that
   carries its length (temporal values behind a length byte, everything
   else behind a length-encoded length). */
int fixed_size(uint32_t type) {
  switch (type) {
    case NORVIK_TYPE_NULL: return 0;
    case NORVIK_TYPE_TINY: return 1;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: return 2;
    case NORVIK_TYPE_INT24:
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_FLOAT: return 4;
    case NORVIK_TYPE_LONGLONG:
    case NORVIK_TYPE_DOUBLE: return 8;
    default: return -1;
  }
}

/* The bytes the value of a column type at `pos` takes, its length prefix
   included; false when it does not end before `end`. */
bool value_extent(uint32_t type, const unsigned char *pos, const unsigned char *end,
                  size_t *size) {
  const auto room = static_cast<size_t>(end - pos);
  if (const int fixed = fixed_size(type); fixed >= 0) {
    *size = static_cast<size_t>(fixed);
    return *size <= room;
  }
  if (is_temporal(type)) {
    if (room == 0) return false;
    *size = 1 + static_cast<size_t>(pos[0]);
    return *size <= room;
  }
  const unsigned char *p = pos;
  uint64_t length;
  /* A NULL is in the null map, never in the values. */
  if (!net_field_length_safe(&p, end, &length) || length == NULL_LENGTH) return false;
  const auto prefix = static_cast<size_t>(p - pos);
  if (length > room - prefix) return false;
  *size = prefix + static_cast<size_t>(length);
  return true;
}

/* Steps over a value that value_extent has accepted. */
void skip_value(uint32_t type, unsigned char **pos) {
  if (const int fixed = fixed_size(type); fixed >= 0) {
    *pos += fixed;
  } else if (is_temporal(type)) {
    *pos += 1 + **pos;
  } else {
    const uint64_t length = net_field_length_ll(pos);
    *pos += length;
  }
}

/* A row's null map: column k is bit k + 2. */
size_t null_map_size(unsigned int field_count) { return (field_count + 9) / 8; }

bool is_null_column(const unsigned char *null_map, unsigned int column) {
  const unsigned int bit = column + 2;
  return (null_map[bit / 8] & (1u << (bit % 8))) != 0;
}

/* A row (after its first byte) whose null map and values all lie within
   its `length` bytes. */
bool row_fits(const NorvikStmt *stmt, const unsigned char *row, size_t length) {
  const size_t map = null_map_size(stmt->field_count);
  if (length < map) return false;
  const unsigned char *pos = row + map;
  const unsigned char *end = row + length;
  for (unsigned int i = 0; i < stmt->field_count; i++) {
    if (is_null_column(row, i)) continue;
    size_t size;
    if (!value_extent(stmt->fields[i].type, pos, end, &size)) return false;
    pos += size;
  }
  return true;
}

/* ------------------------------------------------------------------------
   Reading column values
   ------------------------------------------------------------------------ */

/* An integer as a 64-bit pattern and its sign: the value is the pattern
   read as signed when negative, else as unsigned. */
struct Integer {
  uint64_t bits;
  bool negative;
};

struct Text {
  const unsigned char *data;
  uint64_t length;
};

bool is_unsigned_column(const NorvikField *field) {
  return (field->flags & NORVIK_FLAG_UNSIGNED) != 0;
}

uint64_t read_le(const unsigned char *pos, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | pos[i];
  return value;
}

Integer read_integer(const NorvikField *field, unsigned char **row) {
  const int bytes = fixed_size(field->type);
  uint64_t bits = read_le(*row, bytes);
  *row += bytes;
  const int shift = 64 - 8 * bytes;
  if (is_unsigned_column(field)) return {bits, false};
  /* Sign-extend the value's own width. */
  const auto value = static_cast<int64_t>(bits << shift) >> shift;
  return {static_cast<uint64_t>(value), value < 0};
}

double read_real(const NorvikField *field, unsigned char **row) {
  if (field->type == NORVIK_TYPE_FLOAT) {
    float value;
    std::memcpy(&value, *row, sizeof value);
    *row += sizeof value;
    return value;
  }
  double value;
  std::memcpy(&value, *row, sizeof value);
  *row += sizeof value;
  return value;
}

/* Date, datetime and timestamp: year (2), month, day, hour, minute,
   second, microseconds (4); time: negative flag, days (4), hour, minute,
   second, microseconds (4).  The length byte says how many of them are
   there; the others are 0.  A time counts its days into the hours. */
void read_temporal(const NorvikField *field, unsigned char **row, NorvikTime *tm) {
  const size_t length = **row;
  unsigned char v[TIME_BYTES] = {};
  std::memcpy(v, *row + 1, std::min(length, sizeof v));
  *row += 1 + length;
  std::memset(tm, 0, sizeof *tm);
  if (field->type == NORVIK_TYPE_TIME) {
    tm->time_type = NORVIK_TIMESTAMP_TIME;
    tm->neg = v[0] != 0;
    const uint64_t hours = v[5] + 24 * static_cast<uint64_t>(uint4korr(v + 1));
    tm->hour = static_cast<uint32_t>(std::min<uint64_t>(hours, UINT32_MAX));
    tm->minute = v[6];
    tm->second = v[7];
    tm->second_part = uint4korr(v + 8);
    return;
  }
  tm->year = uint2korr(v);
  tm->month = v[2];
  tm->day = v[3];
  if (field->type == NORVIK_TYPE_DATE) {
    tm->time_type = NORVIK_TIMESTAMP_DATE;
    return;
  }
  tm->time_type = NORVIK_TIMESTAMP_DATETIME;
  tm->hour = v[4];
  tm->minute = v[5];
  tm->second = v[6];
  tm->second_part = uint4korr(v + 7);
}

Text read_text(const NorvikField *field, unsigned char **row) {
  if (field->type == NORVIK_TYPE_NULL) return {*row, 0};
  const uint64_t length = net_field_length_ll(row);
  const Text text{*row, length};
  *row += length;
  return text;
}

/* ------------------------------------------------------------------------
   Writing into the caller's buffer
   ------------------------------------------------------------------------ */

/* The width of an integer buffer type, 0 for the others. */
int integer_width(uint32_t buffer_type) {
  switch (buffer_type) {
    case NORVIK_TYPE_TINY: return 1;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: return 2;
    case NORVIK_TYPE_INT24:
    case NORVIK_TYPE_LONG: return 4;
    case NORVIK_TYPE_LONGLONG: return 8;
    default: return 0;
  }
}

bool fits(Integer v, int width, bool to_unsigned) {
  if (width == 8) return to_unsigned ? !v.negative : v.negative || v.bits <= INT64_MAX;
  const uint64_t unsigned_max = (uint64_t{1} << (8 * width)) - 1;
  const auto signed_max = static_cast<int64_t>(unsigned_max >> 1);
  if (to_unsigned) return !v.negative && v.bits <= unsigned_max;
  return v.negative ? static_cast<int64_t>(v.bits) >= -signed_max - 1
                    : v.bits <= static_cast<uint64_t>(signed_max);
}

void put_bytes(NorvikBind *bind, const void *value, size_t size) {
  std::memcpy(bind->buffer, value, size);
  *bind->length = size;
}

/* Stores the low bytes of the value; *error when it does not fit the
   buffer's width and signedness (or when `inexact` says so already). */
void put_integer(NorvikBind *bind, Integer v, bool inexact = false) {
  const int width = integer_width(bind->buffer_type);
  put_bytes(bind, &v.bits, static_cast<size_t>(width));
  *bind->error = inexact || !fits(v, width, bind->is_unsigned != 0);
}

double integer_as_double(Integer v) {
  return v.negative ? static_cast<double>(static_cast<int64_t>(v.bits))
                    : static_cast<double>(v.bits);
}

/* True when `d` reads back as exactly the integer. */
bool same_integer(double d, Integer v) {
  if (v.negative)
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
           static_cast<int64_t>(d) == static_cast<int64_t>(v.bits);
  return d >= 0 && d < 18446744073709551616.0 && static_cast<uint64_t>(d) == v.bits;
}

/* A double as a float: *exact when nothing was lost (NaN and infinities
   stay what they are; a finite value beyond the float range does not). */
float narrow(double d, bool *exact) {
  if (std::isnan(d) || std::isinf(d)) {
    *exact = true;
    return static_cast<float>(d);
  }
  if (std::fabs(d) > FLT_MAX) {
    *exact = false;
    return d > 0 ? FLT_MAX : -FLT_MAX;
  }
  const auto f = static_cast<float>(d);
  *exact = static_cast<double>(f) == d;
  return f;
}

void put_float(NorvikBind *bind, double d, bool inexact) {
  bool exact;
  const float f = narrow(d, &exact);
  put_bytes(bind, &f, sizeof f);
  *bind->error = inexact || !exact;
}

void put_double(NorvikBind *bind, double d, bool inexact) {
  put_bytes(bind, &d, sizeof d);
  *bind->error = inexact;
}

/* A whole number held in a double (already truncated toward zero) in an
   integer buffer; *error when it lies outside the buffer's range (the
   nearest end of the range is stored then). */
void put_truncated(NorvikBind *bind, double t) {
  const int width = integer_width(bind->buffer_type);
  const bool to_unsigned = bind->is_unsigned != 0;
  const double span = std::ldexp(1.0, 8 * width);
  const double low = to_unsigned ? 0 : -span / 2;
  const double high = to_unsigned ? span : span / 2; /* first value beyond */
  Integer v;
  bool inexact = false;
  if (std::isnan(t)) {
    v = {0, false};
    inexact = true;
  } else if (t < low) {
    v = to_unsigned ? Integer{0, false} : Integer{static_cast<uint64_t>(static_cast<int64_t>(low)), true};
    inexact = true;
  } else if (t >= high) {
    const uint64_t unsigned_max = width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
    v = {to_unsigned ? unsigned_max : unsigned_max >> 1, false};
    inexact = true;
  } else if (t < 0) {
    v = {static_cast<uint64_t>(static_cast<int64_t>(t)), true};
  } else {
    v = {static_cast<uint64_t>(t), false};
  }
  put_integer(bind, v, inexact);
}

void put_time(NorvikBind *bind, const NorvikTime &tm, bool inexact) {
  put_bytes(bind, &tm, sizeof tm);
  *bind->error = inexact;
}

/* The copy of a text or binary value from the bind's offset: at most
   buffer_length bytes, a NUL after them when there is room and
   `terminate`; *length is the whole value's length and *error says that
   the rest did not fit. */
void put_text(NorvikBind *bind, const void *data, uint64_t length, bool terminate) {
  const uint64_t start = std::min(bind->offset, length);
  const uint64_t rest = length - start;
  const uint64_t copied = std::min(rest, bind->buffer_length);
  auto *to = static_cast<unsigned char *>(bind->buffer);
  if (copied != 0) std::memcpy(to, static_cast<const unsigned char *>(data) + start, copied);
  if (terminate && copied < bind->buffer_length) to[copied] = 0;
  *bind->length = length;
  *bind->error = rest > bind->buffer_length;
}

/* Left-pads a number's text with zeros to the column's display length
   when the column asks for it and that length is at most `limit`; the
   text has room for `limit` characters. */
size_t zero_fill(const NorvikField *field, char *text, size_t length, size_t limit) {
  if ((field->flags & NORVIK_FLAG_ZEROFILL) == 0 || field->length > limit ||
      length >= field->length)
    return length;
  const size_t pad = field->length - length;
  std::memmove(text + pad, text, length);
  std::memset(text, '0', pad);
  return field->length;
}

/* ------------------------------------------------------------------------
   Conversions, by the family of the column's value
   ------------------------------------------------------------------------ */

constexpr size_t INTEGER_TEXT_LIMIT = 20;
constexpr size_t REAL_TEXT_LIMIT = 329;
/* Decimals below this are printed in fixed notation. */
constexpr uint32_t FIXED_DECIMALS_LIMIT = 19;

void integer_to_text(NorvikBind *bind, const NorvikField *field, Integer v) {
  char text[INTEGER_TEXT_LIMIT + 8];
  const auto [end, ec] = v.negative
                             ? std::to_chars(text, text + sizeof text, static_cast<int64_t>(v.bits))
                             : std::to_chars(text, text + sizeof text, v.bits);
  (void)ec; /* 21 characters always fit */
  const size_t length =
      zero_fill(field, text, static_cast<size_t>(end - text), INTEGER_TEXT_LIMIT);
  put_text(bind, text, length, true);
}

/* A number read as a date or time, for the temporal buffers. */
void number_to_time(NorvikBind *bind, Integer v) {
  NorvikTime tm;
  int was_cut;
  const int64_t number =
      v.negative || v.bits <= INT64_MAX ? static_cast<int64_t>(v.bits) : -1;
  const bool invalid = number_to_datetime(number, &tm, NV_TIME_FUZZY_DATE, &was_cut) == -1;
  put_time(bind, tm, invalid);
}

/* What a conversion reads from a column type or writes to a buffer
   type. */
enum class Family { integer, real, temporal, none, text };

Family family(uint32_t type) {
  switch (type) {
    case NORVIK_TYPE_TINY:
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR:
    case NORVIK_TYPE_INT24:
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_LONGLONG: return Family::integer;
    case NORVIK_TYPE_FLOAT:
    case NORVIK_TYPE_DOUBLE: return Family::real;
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_TIME:
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: return Family::temporal;
    case NORVIK_TYPE_NULL: return Family::none;
    default: return Family::text;
  }
}

/* A float or double buffer; *error when `inexact`, or when a float cannot
   hold the value. */
void put_real(NorvikBind *bind, double d, bool inexact) {
  if (bind->buffer_type == NORVIK_TYPE_FLOAT)
    put_float(bind, d, inexact);
  else
    put_double(bind, d, inexact);
}

void put_nothing(NorvikBind *bind) { *bind->length = 0; }

void convert_integer(NorvikBind *bind, const NorvikField *field, Integer v) {
  switch (family(bind->buffer_type)) {
    case Family::integer: put_integer(bind, v); return;
    case Family::real: {
      /* Rounded once, to the buffer's own precision. */
      double d;
      if (bind->buffer_type == NORVIK_TYPE_FLOAT)
        d = v.negative ? static_cast<float>(static_cast<int64_t>(v.bits))
                       : static_cast<float>(v.bits);
      else
        d = integer_as_double(v);
      put_real(bind, d, !same_integer(d, v));
      return;
    }
    case Family::temporal: number_to_time(bind, v); return;
    case Family::none: put_nothing(bind); return;
    case Family::text: integer_to_text(bind, field, v); return;
  }
}

/* A double as text: fixed notation with the column's decimals, or the
   shortest form that reads back as the value.  When that form is longer
   than the buffer, the value rounded to the buffer's width is stored and
   reported as truncated. */
void real_to_text(NorvikBind *bind, const NorvikField *field, double d, bool from_float) {
  const nv_gcvt_arg_type type = from_float ? NV_GCVT_ARG_FLOAT : NV_GCVT_ARG_DOUBLE;
  char text[NV_FCVT_MAX_LEN(FIXED_DECIMALS_LIMIT)];
  static_assert(sizeof text > REAL_TEXT_LIMIT + 1);
  bool failed = false;
  size_t length;
  const bool fixed = field->decimals < FIXED_DECIMALS_LIMIT;
  if (fixed)
    length = nv_fcvt(d, static_cast<int>(field->decimals), text, &failed);
  else
    length = nv_gcvt(d, type, static_cast<int>(REAL_TEXT_LIMIT), text, &failed);
  length = zero_fill(field, text, length, REAL_TEXT_LIMIT);
  if (!fixed && length > bind->buffer_length) {
    const size_t width = static_cast<size_t>(bind->buffer_length);
    size_t rounded = 0;
    if (width > 0) rounded = nv_gcvt(d, type, static_cast<int>(width), text, nullptr);
    put_text(bind, text, rounded, true);
    *bind->length = length;
    *bind->error = 1;
    return;
  }
  put_text(bind, text, length, true);
  *bind->error = *bind->error || failed;
}

void convert_real(NorvikBind *bind, const NorvikField *field, double d) {
  switch (family(bind->buffer_type)) {
    case Family::integer: put_truncated(bind, std::trunc(d)); return;
    case Family::real: put_real(bind, d, false); return;
    case Family::temporal: {
      /* Read as a number like an integer column; a fraction is lost. */
      const double t = std::trunc(d);
      if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
        NorvikTime tm;
        set_zero_time(&tm, NORVIK_TIMESTAMP_ERROR);
        put_time(bind, tm, true);
        return;
      }
      const auto n = static_cast<int64_t>(t);
      number_to_time(bind, Integer{static_cast<uint64_t>(n), n < 0});
      if (t != d) *bind->error = 1;
      return;
    }
    case Family::none: put_nothing(bind); return;
    case Family::text: real_to_text(bind, field, d, field->type == NORVIK_TYPE_FLOAT); return;
  }
}

/* The text of a date or time, with its fraction when it has one. */
size_t temporal_text(const NorvikTime &tm, char *text) {
  size_t length = nv_TIME_to_str(&tm, text);
  if (tm.second_part != 0 && tm.time_type != NORVIK_TIMESTAMP_DATE)
    length += nv_snprintf(text + length, 8, ".%06u", static_cast<unsigned>(tm.second_part % 1000000));
  return length;
}

void convert_temporal(NorvikBind *bind, const NorvikField *field, const NorvikTime &tm) {
  if (bind->buffer_type == NORVIK_TYPE_YEAR) {
    /* Only the year is kept: always reported. */
    const auto year = static_cast<uint16_t>(tm.year);
    put_bytes(bind, &year, sizeof year);
    *bind->error = 1;
    return;
  }
  switch (family(bind->buffer_type)) {
    case Family::integer:
    case Family::real:
      /* YYYYMMDDhhmmss, or its date or time part. */
      convert_integer(bind, field, Integer{TIME_to_ulonglong(&tm), false});
      return;
    case Family::temporal: {
      bool inexact = false;
      if (bind->buffer_type == NORVIK_TYPE_DATE)
        inexact = tm.time_type != NORVIK_TIMESTAMP_DATE;
      else if (bind->buffer_type == NORVIK_TYPE_TIME)
        inexact = tm.time_type != NORVIK_TIMESTAMP_TIME;
      put_time(bind, tm, inexact);
      return;
    }
    case Family::none: put_nothing(bind); return;
    case Family::text: {
      char text[NV_TIME_STR_SIZE + 8];
      put_text(bind, text, temporal_text(tm, text), true);
      return;
    }
  }
}

/* A decimal integer filling the whole text; *error for anything else. */
Integer text_to_integer(Text t, bool *error) {
  const char *start = reinterpret_cast<const char *>(t.data);
  char *end = const_cast<char *>(start) + t.length;
  int status;
  const uint64_t bits = nv_strtoll10(start, &end, &status);
  *error = status > 0 || end != start + t.length;
  /* An overflow below the range gives the pattern of the smallest value. */
  const bool negative =
      status == -1 || (status == ERANGE && bits == static_cast<uint64_t>(INT64_MIN));
  return {bits, negative};
}

double text_to_double(Text t, bool *error) {
  const charset_info *cs = &nv_charset_latin1;
  const char *start = reinterpret_cast<const char *>(t.data);
  char *end;
  int status = 0;
  const double d = cs->cset->strntod(cs, start, static_cast<size_t>(t.length), &end, &status);
  *error = status != 0 || end != start + t.length || t.length == 0;
  return d;
}

void convert_text(NorvikBind *bind, Text t) {
  const auto *chars = reinterpret_cast<const char *>(t.data);
  const auto length = static_cast<size_t>(t.length);
  bool error;
  switch (family(bind->buffer_type)) {
    case Family::integer: {
      const Integer v = text_to_integer(t, &error);
      put_integer(bind, v, error);
      return;
    }
    case Family::real: {
      const double d = text_to_double(t, &error);
      put_real(bind, d, error);
      return;
    }
    case Family::temporal: {
      NorvikTime tm;
      if (bind->buffer_type == NORVIK_TYPE_TIME) {
        int warning = 0;
        const bool failed = str_to_time(chars, length, &tm, &warning);
        put_time(bind, tm, failed || warning != 0);
        return;
      }
      int was_cut = 0;
      const enum_norvik_timestamp_type found =
          str_to_datetime(chars, length, &tm, NV_TIME_FUZZY_DATE, &was_cut);
      const bool not_a_date = found == NORVIK_TIMESTAMP_ERROR || found == NORVIK_TIMESTAMP_NONE;
      put_time(bind, tm,
               not_a_date || was_cut != 0 ||
                   (bind->buffer_type == NORVIK_TYPE_DATE && found != NORVIK_TIMESTAMP_DATE));
      return;
    }
    case Family::none: put_nothing(bind); return;
    case Family::text: put_text(bind, t.data, t.length, true); return;
  }
}

/* ------------------------------------------------------------------------
   The fetch functions a result bind carries
   ------------------------------------------------------------------------ */

void fetch_converted(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  switch (family(field->type)) {
    case Family::integer: convert_integer(bind, field, read_integer(field, row)); return;
    case Family::real: convert_real(bind, field, read_real(field, row)); return;
    case Family::temporal: {
      NorvikTime tm;
      read_temporal(field, row, &tm);
      convert_temporal(bind, field, tm);
      return;
    }
    case Family::none:
    case Family::text: convert_text(bind, read_text(field, row)); return;
  }
}

/* An integer of the same width: copied as it is; *error when bind and
   column differ in signedness and the value's top bit is set. */
template <int Width>
void fetch_integer(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  const bool top_bit = ((*row)[Width - 1] & 0x80) != 0;
  put_bytes(bind, *row, Width);
  *bind->error = top_bit && (bind->is_unsigned != 0) != is_unsigned_column(field);
  *row += Width;
}

template <int Width>
void fetch_real(NorvikBind *bind, NorvikField *, unsigned char **row) {
  put_bytes(bind, *row, Width);
  *row += Width;
}

void fetch_temporal(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  NorvikTime tm;
  read_temporal(field, row, &tm);
  put_time(bind, tm, false);
}

void fetch_nothing(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  skip_value(field->type, row);
  *bind->length = 0;
}

void fetch_text(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  const Text t = read_text(field, row);
  put_text(bind, t.data, t.length, true);
}

void fetch_binary(NorvikBind *bind, NorvikField *field, unsigned char **row) {
  const Text t = read_text(field, row);
  put_text(bind, t.data, t.length, false);
}

using FetchFunction = void (*)(NorvikBind *, NorvikField *, unsigned char **);

/* The plain fetch of a buffer type, or null for a type a column cannot be
   bound as. */
FetchFunction plain_fetch(uint32_t buffer_type) {
  switch (buffer_type) {
    case NORVIK_TYPE_TINY: return fetch_integer<1>;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: return fetch_integer<2>;
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_INT24: return fetch_integer<4>;
    case NORVIK_TYPE_LONGLONG: return fetch_integer<8>;
    case NORVIK_TYPE_FLOAT: return fetch_real<4>;
    case NORVIK_TYPE_DOUBLE: return fetch_real<8>;
    case NORVIK_TYPE_TIME:
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: return fetch_temporal;
    case NORVIK_TYPE_NULL: return fetch_nothing;
    case NORVIK_TYPE_BIT:
    case NORVIK_TYPE_TINY_BLOB:
    case NORVIK_TYPE_MEDIUM_BLOB:
    case NORVIK_TYPE_LONG_BLOB:
    case NORVIK_TYPE_BLOB: return fetch_binary;
    case NORVIK_TYPE_DECIMAL:
    case NORVIK_TYPE_NEWDECIMAL:
    case NORVIK_TYPE_NEWDATE:
    case NORVIK_TYPE_VAR_STRING:
    case NORVIK_TYPE_STRING: return fetch_text;
    default: return nullptr;
  }
}

/* Types whose values have one layout: the plain fetch reads one as the
   other. */
uint32_t layout_group(uint32_t type) {
  switch (type) {
    case NORVIK_TYPE_YEAR: return NORVIK_TYPE_SHORT;
    case NORVIK_TYPE_INT24: return NORVIK_TYPE_LONG;
    case NORVIK_TYPE_TIMESTAMP: return NORVIK_TYPE_DATETIME;
    case NORVIK_TYPE_DECIMAL:
    case NORVIK_TYPE_ENUM:
    case NORVIK_TYPE_SET:
    case NORVIK_TYPE_TINY_BLOB:
    case NORVIK_TYPE_MEDIUM_BLOB:
    case NORVIK_TYPE_LONG_BLOB:
    case NORVIK_TYPE_BLOB:
    case NORVIK_TYPE_VAR_STRING:
    case NORVIK_TYPE_STRING:
    case NORVIK_TYPE_GEOMETRY: return NORVIK_TYPE_STRING;
    default: return type;
  }
}

template <int Width>
void skip_fixed(NorvikBind *, NorvikField *, unsigned char **row) {
  *row += Width;
}

void skip_temporal(NorvikBind *, NorvikField *, unsigned char **row) { *row += 1 + **row; }

void skip_text(NorvikBind *, NorvikField *field, unsigned char **row) {
  const uint64_t length = net_field_length_ll(row);
  *row += length;
  if (length > field->max_length) field->max_length = length;
}

/* The fetch and skip functions of a bound column; the buffer type was
   checked by plain_fetch. */
void set_up_result(NorvikBind *bind, NorvikField *field) {
  const FetchFunction plain = plain_fetch(bind->buffer_type);
  bind->fetch_result = layout_group(bind->buffer_type) == layout_group(field->type)
                           ? plain
                           : fetch_converted;
  struct Skip {
    FetchFunction skip;
    uint32_t pack_length;
    uint64_t max_length;
  };
  Skip s;
  switch (field->type) {
    case NORVIK_TYPE_TINY: s = {skip_fixed<1>, 1, 4}; break;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR: s = {skip_fixed<2>, 2, 6}; break;
    case NORVIK_TYPE_INT24: s = {skip_fixed<4>, 4, 9}; break;
    case NORVIK_TYPE_LONG: s = {skip_fixed<4>, 4, 11}; break;
    case NORVIK_TYPE_LONGLONG: s = {skip_fixed<8>, 8, 21}; break;
    case NORVIK_TYPE_FLOAT: s = {skip_fixed<4>, 4, 331}; break;
    case NORVIK_TYPE_DOUBLE: s = {skip_fixed<8>, 8, 331}; break;
    case NORVIK_TYPE_NULL: s = {skip_fixed<0>, 0, 0}; break;
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_TIME: s = {skip_temporal, 0, 10}; break;
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: s = {skip_temporal, 0, 30}; break;
    default: s = {skip_text, 0, field->max_length}; break;
  }
  bind->skip_result = s.skip;
  bind->pack_length = s.pack_length;
  field->max_length = s.max_length;
}

/* A bind record's missing pointers go to its own values. */
void point_at_own_values(NorvikBind *bind) {
  if (bind->length == nullptr) bind->length = &bind->length_value;
  if (bind->is_null == nullptr) bind->is_null = &bind->is_null_value;
  if (bind->error == nullptr) bind->error = &bind->error_value;
}

/* ------------------------------------------------------------------------
   Parameter values
   ------------------------------------------------------------------------ */

template <int Width>
void store_fixed(Net *net, NorvikBind *param) {
  std::memcpy(net->write_pos, param->buffer, Width);
  net->write_pos += Width;
}

/* Date, datetime and timestamp; a date is written without its time. */
void store_datetime_value(Net *net, const NorvikTime *t, bool date_only) {
  unsigned char *pos = net->write_pos;
  const uint32_t hour = date_only ? 0 : t->hour;
  const uint32_t minute = date_only ? 0 : t->minute;
  const uint32_t second = date_only ? 0 : t->second;
  const uint64_t micro = date_only ? 0 : t->second_part;
  unsigned char length = 0;
  if (micro != 0)
    length = DATETIME_BYTES;
  else if (hour != 0 || minute != 0 || second != 0)
    length = 7;
  else if (t->year != 0 || t->month != 0 || t->day != 0)
    length = 4;
  pos[0] = length;
  int2store(pos + 1, t->year);
  pos[3] = static_cast<unsigned char>(t->month);
  pos[4] = static_cast<unsigned char>(t->day);
  pos[5] = static_cast<unsigned char>(hour);
  pos[6] = static_cast<unsigned char>(minute);
  pos[7] = static_cast<unsigned char>(second);
  int4store(pos + 8, static_cast<uint32_t>(micro));
  net->write_pos += 1 + length;
}

void store_date(Net *net, NorvikBind *param) {
  store_datetime_value(net, static_cast<const NorvikTime *>(param->buffer), true);
}

void store_datetime(Net *net, NorvikBind *param) {
  store_datetime_value(net, static_cast<const NorvikTime *>(param->buffer), false);
}

/* A time; hours of a day or more go to the days, as the hour is one
   byte on the wire. */
void store_time(Net *net, NorvikBind *param) {
  const auto *t = static_cast<const NorvikTime *>(param->buffer);
  unsigned char *pos = net->write_pos;
  const uint64_t days = t->day + static_cast<uint64_t>(t->hour / 24);
  const uint32_t hour = t->hour % 24;
  unsigned char length = 0;
  if (t->second_part != 0)
    length = TIME_BYTES;
  else if (days != 0 || hour != 0 || t->minute != 0 || t->second != 0)
    length = 8;
  pos[0] = length;
  pos[1] = t->neg ? 1 : 0;
  int4store(pos + 2, static_cast<uint32_t>(std::min<uint64_t>(days, UINT32_MAX)));
  pos[6] = static_cast<unsigned char>(hour);
  pos[7] = static_cast<unsigned char>(t->minute);
  pos[8] = static_cast<unsigned char>(t->second);
  int4store(pos + 9, static_cast<uint32_t>(t->second_part));
  net->write_pos += 1 + length;
}

void store_string(Net *net, NorvikBind *param) {
  const uint64_t length = *param->length;
  net->write_pos = net_store_length(net->write_pos, length);
  if (length != 0) std::memcpy(net->write_pos, param->buffer, length);
  net->write_pos += length;
}

/* The bytes a parameter's value may take in the block. */
uint64_t parameter_room(const NorvikBind *param) {
  if (param->store_param_func == store_string) return 9 + *param->length;
  if (param->store_param_func == store_date || param->store_param_func == store_datetime ||
      param->store_param_func == store_time)
    return TEMPORAL_ROOM;
  return param->buffer_length;
}

/* Chooses a parameter's writer; false for a type that cannot be sent. */
bool set_up_parameter(NorvikBind *param) {
  auto fixed = [param](void (*store)(Net *, NorvikBind *), uint64_t size) {
    param->store_param_func = store;
    param->buffer_length = size;
    if (param->length == &param->length_value) param->length_value = size;
  };
  switch (param->buffer_type) {
    case NORVIK_TYPE_NULL:
      param->is_null_value = 1;
      param->is_null = &param->is_null_value;
      param->store_param_func = nullptr;
      return true;
    case NORVIK_TYPE_TINY: fixed(store_fixed<1>, 1); return true;
    case NORVIK_TYPE_SHORT: fixed(store_fixed<2>, 2); return true;
    case NORVIK_TYPE_LONG: fixed(store_fixed<4>, 4); return true;
    case NORVIK_TYPE_LONGLONG: fixed(store_fixed<8>, 8); return true;
    case NORVIK_TYPE_FLOAT: fixed(store_fixed<4>, 4); return true;
    case NORVIK_TYPE_DOUBLE: fixed(store_fixed<8>, 8); return true;
    case NORVIK_TYPE_TIME: param->store_param_func = store_time; return true;
    case NORVIK_TYPE_DATE: param->store_param_func = store_date; return true;
    case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_TIMESTAMP: param->store_param_func = store_datetime; return true;
    case NORVIK_TYPE_DECIMAL:
    case NORVIK_TYPE_NEWDECIMAL:
    case NORVIK_TYPE_VARCHAR:
    case NORVIK_TYPE_TINY_BLOB:
    case NORVIK_TYPE_MEDIUM_BLOB:
    case NORVIK_TYPE_LONG_BLOB:
    case NORVIK_TYPE_BLOB:
    case NORVIK_TYPE_VAR_STRING:
    case NORVIK_TYPE_STRING:
      if (param->length == &param->length_value) param->length_value = param->buffer_length;
      param->store_param_func = store_string;
      return true;
    default:
      return false;
  }
}

bool is_long_data_type(uint32_t type) {
  return type >= NORVIK_TYPE_TINY_BLOB && type <= NORVIK_TYPE_STRING;
}

/* Makes room for `extra` more bytes at write_pos. */
bool reserve(Net *net, uint64_t extra) {
  const auto used = static_cast<uint64_t>(net->write_pos - net->buff);
  if (static_cast<uint64_t>(net->buff_end - net->write_pos) >= extra) return true;
  if (extra > SIZE_MAX - used) {
    net->last_errno = ER_NET_PACKET_TOO_LARGE;
    return false;
  }
  return !net_realloc(net, static_cast<size_t>(used + extra));
}

/* The parameter block, built at the start of the connection's buffer:
   the null map, the types when they are due, then the values that are
   neither NULL nor sent as long data.  False when the buffer could not
   grow. */
bool build_parameter_block(NorvikStmt *stmt, Net *net, size_t *length) {
  net_clear(net, true);
  const size_t map_size = (stmt->param_count + 7) / 8;
  const size_t head = map_size + 1 + (stmt->send_types_to_server ? 2u * stmt->param_count : 0);
  if (!reserve(net, head)) return false;
  std::memset(net->write_pos, 0, map_size);
  net->write_pos[map_size] = stmt->send_types_to_server;
  if (stmt->send_types_to_server) {
    unsigned char *types = net->write_pos + map_size + 1;
    for (unsigned int i = 0; i < stmt->param_count; i++) {
      const NorvikBind *p = &stmt->params[i];
      int2store(types + 2 * i, p->buffer_type | (p->is_unsigned ? UNSIGNED_TYPE_BIT : 0));
    }
  }
  const size_t map_offset = static_cast<size_t>(net->write_pos - net->buff);
  net->write_pos += head;
  for (unsigned int i = 0; i < stmt->param_count; i++) {
    NorvikBind *p = &stmt->params[i];
    if (*p->is_null != 0 || p->store_param_func == nullptr) {
      net->buff[map_offset + i / 8] |= static_cast<unsigned char>(1u << (i % 8));
      continue;
    }
    if (p->long_data_used) continue;
    if (!reserve(net, parameter_room(p))) return false;
    p->store_param_func(net, p);
  }
  *length = static_cast<size_t>(net->write_pos - net->buff);
  return true;
}

/* ------------------------------------------------------------------------
   Descriptions and stored rows of a statement
   ------------------------------------------------------------------------ */

bool copy_text(mem_root *root, const char *from, uint32_t length, char **to) {
  *to = strmake_root(root, from != nullptr ? from : "", from != nullptr ? length : 0);
  return *to != nullptr;
}

/* The descriptions copied, texts included, into `root`; null when memory
   ran out (what was copied stays in the root). */
NorvikField *copy_fields(mem_root *root, const NorvikField *from, unsigned int count) {
  auto *fields =
      static_cast<NorvikField *>(alloc_root(root, sizeof(NorvikField) * static_cast<size_t>(count)));
  if (fields == nullptr) return nullptr;
  for (unsigned int i = 0; i < count; i++) {
    const NorvikField &f = from[i];
    NorvikField &to = fields[i];
    to = f;
    if (!copy_text(root, f.name, f.name_length, &to.name) ||
        !copy_text(root, f.org_name, f.org_name_length, &to.org_name) ||
        !copy_text(root, f.table, f.table_length, &to.table) ||
        !copy_text(root, f.org_table, f.org_table_length, &to.org_table) ||
        !copy_text(root, f.db, f.db_length, &to.db) ||
        !copy_text(root, f.catalog, f.catalog_length, &to.catalog))
      return nullptr;
    if (f.def != nullptr && !copy_text(root, f.def, f.def_length, &to.def)) return nullptr;
  }
  return fields;
}

NorvikBind *new_binds(NorvikStmt *stmt, size_t count) {
  auto *binds = static_cast<NorvikBind *>(alloc_root(&stmt->mem_root, sizeof(NorvikBind) * count));
  if (binds != nullptr) std::memset(binds, 0, sizeof(NorvikBind) * count);
  return binds;
}

void free_stored_rows(NorvikStmt *stmt) {
  free_root(&stmt->result.alloc, NV_FLAG_KEEP_PREALLOC);
  stmt->result.data = nullptr;
  stmt->result.rows = 0;
  stmt->data_cursor = nullptr;
}

unsigned char *row_bytes(NorvikRowData *row) { return reinterpret_cast<unsigned char *>(row->data); }

/* ------------------------------------------------------------------------
   Reading rows: the read_row_func choices
   ------------------------------------------------------------------------ */

int read_no_result(NorvikStmt *stmt, unsigned char **) {
  set_stmt_error(stmt, CR_NO_RESULT_SET, unknown_sqlstate);
  return 1;
}

int read_no_data(NorvikStmt *, unsigned char **) { return NORVIK_NO_DATA; }

int read_buffered(NorvikStmt *stmt, unsigned char **row) {
  NorvikRowData *next = stmt->data_cursor;
  if (next == nullptr) return NORVIK_NO_DATA;
  stmt->data_cursor = next->next;
  *row = row_bytes(next);
  return 0;
}

bool owns_pending_rows(const NorvikStmt *stmt, const NorvikHandle *handle) {
  return handle->unbuffered_fetch_owner == &stmt->unbuffered_fetch_cancelled;
}

/* The rows read row by row are over: the connection is free again. */
void end_unbuffered_rows(NorvikStmt *stmt, NorvikHandle *handle) {
  handle->status = NORVIK_STATUS_READY;
  if (owns_pending_rows(stmt, handle)) handle->unbuffered_fetch_owner = nullptr;
}

int read_unbuffered(NorvikStmt *stmt, unsigned char **row) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  if (handle->status != NORVIK_STATUS_GET_RESULT) {
    set_stmt_error(stmt,
                   stmt->unbuffered_fetch_cancelled ? CR_FETCH_CANCELLED : CR_COMMANDS_OUT_OF_SYNC,
                   unknown_sqlstate);
    return 1;
  }
  char *packet;
  if (handle->methods->unbuffered_fetch(handle, &packet)) {
    set_stmt_errmsg(stmt, &handle->net);
    end_unbuffered_rows(stmt, handle);
    return 1;
  }
  if (packet == nullptr) {
    end_unbuffered_rows(stmt, handle);
    return NORVIK_NO_DATA;
  }
  auto *bytes = reinterpret_cast<unsigned char *>(packet);
  const auto length = static_cast<size_t>(handle->packet_length);
  if (bytes[0] != 0 || !row_fits(stmt, bytes + 1, length - 1)) {
    /* The rest of the rows are read and dropped, so the connection stays
       in step. */
    handle->methods->flush_use_result(handle, false);
    end_unbuffered_rows(stmt, handle);
    set_stmt_error(stmt, CR_MALFORMED_PACKET, unknown_sqlstate);
    return 1;
  }
  *row = bytes + 1;
  return 0;
}

/* Asks the server's cursor for rows. */
bool send_fetch(NorvikStmt *stmt, NorvikHandle *handle, uint32_t rows) {
  unsigned char header[FETCH_HEADER_SIZE];
  int4store(header, static_cast<uint32_t>(stmt->stmt_id));
  int4store(header + 4, rows);
  return stmt_command(stmt, handle, NORVIK_COM_STMT_FETCH, header, sizeof header, nullptr, 0,
                      true);
}

int read_from_cursor(NorvikStmt *stmt, unsigned char **row) {
  if (stmt->data_cursor != nullptr) return read_buffered(stmt, row);
  if ((stmt->server_status & SERVER_STATUS_LAST_ROW_SENT) != 0) {
    stmt->server_status &= ~SERVER_STATUS_LAST_ROW_SENT;
    return NORVIK_NO_DATA;
  }
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr || send_fetch(stmt, handle, static_cast<uint32_t>(stmt->prefetch_rows)))
    return 1;
  free_stored_rows(stmt);
  if (handle->methods->read_rows_from_cursor(stmt)) return 1;
  stmt->server_status = handle->server_status;
  stmt->data_cursor = stmt->result.data;
  return read_buffered(stmt, row);
}

/* Converts a row into the result binds, or only notes where each column
   is when nothing is bound; the fetch result. */
int fetch_row(NorvikStmt *stmt, unsigned char *row) {
  const unsigned char *null_map = row;
  unsigned char *pos = row + null_map_size(stmt->field_count);
  const bool bound = stmt->bind_result_done != 0;
  unsigned int truncated = 0;
  for (unsigned int i = 0; i < stmt->field_count; i++) {
    NorvikBind *bind = &stmt->bind[i];
    NorvikField *field = &stmt->fields[i];
    if (bound) *bind->error = 0;
    if (is_null_column(null_map, i)) {
      bind->row_ptr = nullptr;
      if (bound) *bind->is_null = 1;
      continue;
    }
    bind->row_ptr = pos;
    if (!bound) {
      skip_value(field->type, &pos);
      continue;
    }
    *bind->is_null = 0;
    bind->fetch_result(bind, field, &pos);
    if (*bind->error != 0) truncated++;
  }
  return truncated != 0 && (stmt->bind_result_done & REPORT_TRUNCATION) != 0
             ? NORVIK_DATA_TRUNCATED
             : 0;
}

/* ------------------------------------------------------------------------
   Statement state
   ------------------------------------------------------------------------ */

/* Discards the rows of an execute still waiting on the connection; the
   result or statement that was reading them learns that it was
   cancelled. */
void discard_pending_rows(NorvikHandle *handle, bool all_results) {
  handle->methods->flush_use_result(handle, all_results);
  handle->status = NORVIK_STATUS_READY;
  if (handle->unbuffered_fetch_owner != nullptr) *handle->unbuffered_fetch_owner = 1;
}

/* Before the statement is used again: its stored rows go, and rows of its
   own that the connection still holds are discarded.  The long data sent
   for the next execute stays marked: the server keeps it until that
   execute (or a reset). */
void reset_for_reuse(NorvikStmt *stmt) {
  if (stmt->state > NORVIK_STMT_INIT_DONE) {
    free_stored_rows(stmt);
    stmt->read_row_func = read_no_result;
    if (stmt->state > NORVIK_STMT_PREPARE_DONE && stmt->handle != nullptr) {
      NorvikHandle *handle = stmt->handle;
      if (owns_pending_rows(stmt, handle)) handle->unbuffered_fetch_owner = nullptr;
      if (stmt->field_count != 0 && handle->status != NORVIK_STATUS_READY)
        discard_pending_rows(handle, false);
    }
    stmt->state = NORVIK_STMT_PREPARE_DONE;
  }
  clear_stmt_error(stmt);
}

void clear_long_data(NorvikStmt *stmt) {
  for (unsigned int i = 0; i < stmt->param_count; i++) stmt->params[i].long_data_used = 0;
}

/* The descriptions of the result the connection now holds.  A statement
   that has descriptions keeps them and takes the new types, lengths and
   flags, as long as the column count is the same; `replace` takes a
   result of another width whole (a further result of the same execute),
   dropping the result binding.  False with the error set. */
bool take_result_columns(NorvikStmt *stmt, NorvikHandle *handle, bool replace) {
  const unsigned int count = handle->field_count;
  if (stmt->field_count != 0 && stmt->fields != nullptr &&
      (stmt->field_count == count || !replace)) {
    if (stmt->field_count != count) {
      /* The rows of this execute cannot be read; they are dropped so that
         the connection stays usable for the reset and execute again. */
      discard_pending_rows(handle, false);
      set_stmt_error(stmt, CR_COLUMN_COUNT_CHANGED, unknown_sqlstate);
      return false;
    }
    for (unsigned int i = 0; i < count; i++) {
      NorvikField &to = stmt->fields[i];
      const NorvikField &from = handle->fields[i];
      to.charsetnr = from.charsetnr;
      to.length = from.length;
      to.type = from.type;
      to.flags = from.flags;
      to.decimals = from.decimals;
      if (stmt->bind_result_done) set_up_result(&stmt->bind[i], &to);
    }
    return true;
  }
  NorvikField *fields = copy_fields(&stmt->mem_root, handle->fields, count);
  NorvikBind *binds = fields != nullptr ? new_binds(stmt, count) : nullptr;
  if (binds == nullptr) {
    discard_pending_rows(handle, false);
    set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return false;
  }
  stmt->fields = fields;
  stmt->bind = binds;
  stmt->field_count = count;
  stmt->bind_result_done = 0;
  stmt->result.fields = count;
  return true;
}

/* How the rows of a result that was just announced are read. */
bool start_reading_rows(NorvikStmt *stmt, NorvikHandle *handle) {
  if ((handle->server_status & SERVER_STATUS_CURSOR_EXISTS) != 0) {
    handle->status = NORVIK_STATUS_READY;
    stmt->read_row_func = read_from_cursor;
    return true;
  }
  if (stmt->flags == NORVIK_CURSOR_TYPE_READ_ONLY) return norvik_stmt_store_result(stmt) == 0;
  handle->unbuffered_fetch_owner = &stmt->unbuffered_fetch_cancelled;
  stmt->unbuffered_fetch_cancelled = 0;
  stmt->read_row_func = read_unbuffered;
  return true;
}

void copy_counters(NorvikStmt *stmt, const NorvikHandle *handle) {
  stmt->affected_rows = handle->affected_rows;
  stmt->insert_id = handle->insert_id;
  stmt->server_status = handle->server_status;
}

bool has_pending_result(const NorvikHandle *handle) {
  return handle->status == NORVIK_STATUS_GET_RESULT && handle->field_count != 0 &&
         handle->fields != nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------
   The operation-table methods
   ------------------------------------------------------------------------ */

bool cli_read_prepare_result(NorvikHandle *handle, NorvikStmt *stmt) {
  const size_t len = cli_safe_read(handle);
  if (len == packet_error) return true;
  const unsigned char *pos = handle->net.read_pos;
  if (len < PREPARE_REPLY_MIN || pos[0] != 0) {
    set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return true;
  }
  const uint32_t id = uint4korr(pos + 1);
  const unsigned int field_count = uint2korr(pos + 5);
  const unsigned int param_count = uint2korr(pos + 7);
  if (len >= PREPARE_WARNINGS_FROM) handle->warning_count = uint2korr(pos + 10);
  const unsigned int values =
      (handle->server_capabilities & CLIENT_PROTOCOL_41) != 0 ? 7 : 5;
  if (param_count != 0) {
    /* The parameter descriptions say nothing the statement needs. */
    NorvikRowList *rows = handle->methods->read_rows(handle, nullptr, values);
    if (rows == nullptr) return true;
    const bool as_announced = rows->rows == param_count;
    free_rows(rows);
    if (!as_announced) {
      set_norvik_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return true;
    }
  }
  NorvikField *fields = nullptr;
  if (field_count != 0) {
    NorvikRowList *rows = handle->methods->read_rows(handle, nullptr, values);
    if (rows == nullptr) return true;
    fields = unpack_fields(handle, rows, &stmt->mem_root, field_count, false);
    free_rows(rows);
    if (fields == nullptr) return true;
    if ((handle->server_status & SERVER_STATUS_AUTOCOMMIT) == 0)
      handle->server_status |= SERVER_STATUS_IN_TRANS;
  }
  stmt->stmt_id = id;
  stmt->field_count = field_count;
  stmt->param_count = param_count;
  stmt->fields = fields;
  stmt->result.fields = field_count;
  return false;
}

int cli_stmt_execute(NorvikStmt *stmt) {
  NorvikHandle *handle = stmt->handle;
  unsigned char header[EXECUTE_HEADER_SIZE];
  int4store(header, static_cast<uint32_t>(stmt->stmt_id));
  header[4] = static_cast<unsigned char>(stmt->flags);
  int4store(header + 5, 1);
  bool failed;
  if (stmt->param_count == 0) {
    failed = handle->methods->advanced_command(handle, NORVIK_COM_STMT_EXECUTE, header,
                                               sizeof header, nullptr, 0, true, stmt);
  } else {
    if (!stmt->bind_param_done) {
      set_stmt_error(stmt, CR_PARAMS_NOT_BOUND, unknown_sqlstate);
      return 1;
    }
    /* The block is built in the connection's buffer, which a pending
       reply still occupies. */
    if (handle->status != NORVIK_STATUS_READY ||
        (handle->server_status & SERVER_MORE_RESULTS_EXISTS) != 0) {
      set_stmt_error(stmt, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
      return 1;
    }
    Net *net = &handle->net;
    size_t length;
    if (!build_parameter_block(stmt, net, &length)) {
      set_block_error(stmt, net);
      net_clear(net, false);
      return 1;
    }
    /* Sending writes through the same buffer: the block goes out from a
       copy, on the stack when it is small. */
    unsigned char small[1024];
    unsigned char *block = small;
    if (length > sizeof small) {
      block = static_cast<unsigned char *>(nv_malloc(length, 0));
      if (block == nullptr) {
        net_clear(net, false);
        set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
        return 1;
      }
    }
    std::memcpy(block, net->buff, length);
    net_clear(net, false);
    failed = handle->methods->advanced_command(handle, NORVIK_COM_STMT_EXECUTE, header,
                                               sizeof header, block, length, true, stmt);
    if (block != small) nv_no_flags_free(block);
    if (!failed) {
      /* The server keeps the types and forgets the long data. */
      stmt->send_types_to_server = 0;
      clear_long_data(stmt);
    }
  }
  if (!failed) failed = handle->methods->read_query_result(handle);
  copy_counters(stmt, handle);
  if (failed) {
    set_stmt_errmsg(stmt, &handle->net);
    return 1;
  }
  return 0;
}

int cli_read_binary_rows(NorvikStmt *stmt) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  NorvikRowList *rows = &stmt->result;
  NorvikRowData **link = &rows->data;
  while (*link != nullptr) link = &(*link)->next;
  for (;;) {
    const size_t len = cli_safe_read(handle);
    if (len == packet_error) {
      set_stmt_errmsg(stmt, &handle->net);
      break;
    }
    const unsigned char *packet = handle->net.read_pos;
    if (is_eof_packet(packet, len, EOF_LIMIT_STORE)) {
      read_eof_status(handle, packet, len);
      return 0;
    }
    if (packet[0] != 0 || !row_fits(stmt, packet + 1, len - 1)) {
      handle->methods->flush_use_result(handle, false);
      set_stmt_error(stmt, CR_MALFORMED_PACKET, unknown_sqlstate);
      break;
    }
    auto *row = static_cast<NorvikRowData *>(alloc_root(&rows->alloc, sizeof(NorvikRowData) + len - 1));
    if (row == nullptr) {
      handle->methods->flush_use_result(handle, false);
      set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
      break;
    }
    row->next = nullptr;
    row->data = reinterpret_cast<NorvikRow>(row + 1);
    row->length = len - 1;
    std::memcpy(row + 1, packet + 1, len - 1);
    *link = row;
    link = &row->next;
    rows->rows++;
  }
  free_stored_rows(stmt);
  return 1;
}

int cli_unbuffered_fetch(NorvikHandle *handle, char **row) {
  const size_t len = cli_safe_read(handle);
  if (len == packet_error) return 1;
  handle->packet_length = len;
  unsigned char *packet = handle->net.read_pos;
  if (packet[0] == 254) {
    read_eof_status(handle, packet, len);
    *row = nullptr;
  } else {
    *row = reinterpret_cast<char *>(packet);
  }
  return 0;
}

/* ------------------------------------------------------------------------
   The statement calls
   ------------------------------------------------------------------------ */

NorvikStmt *norvik_stmt_init(NorvikHandle *handle) {
  auto *stmt = static_cast<NorvikStmt *>(nv_malloc(sizeof(NorvikStmt), NV_FLAG_ZEROFILL));
  if (stmt == nullptr) {
    set_norvik_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  init_alloc_root(&stmt->mem_root, STMT_ROOT_BLOCK, STMT_ROOT_BLOCK);
  init_alloc_root(&stmt->result.alloc, ROWS_ROOT_BLOCK, ROWS_ROOT_BLOCK);
  stmt->result.alloc.min_remainder = ROWS_MIN_REMAINDER;
  stmt->list.data = stmt;
  handle->stmts = list_add(handle->stmts, &stmt->list);
  stmt->handle = handle;
  stmt->state = NORVIK_STMT_INIT_DONE;
  stmt->prefetch_rows = 1;
  stmt->read_row_func = read_no_result;
  clear_stmt_error(stmt);
  return stmt;
}

int norvik_stmt_prepare(NorvikStmt *stmt, const char *query, size_t length) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  clear_stmt_error(stmt);
  if (stmt->state > NORVIK_STMT_INIT_DONE) {
    reset_for_reuse(stmt);
    stmt->bind_param_done = 0;
    stmt->bind_result_done = 0;
    stmt->param_count = stmt->field_count = 0;
    stmt->params = stmt->bind = nullptr;
    stmt->fields = nullptr;
    free_root(&stmt->mem_root, NV_FLAG_KEEP_PREALLOC);
    if (stmt_id_command(stmt, handle, NORVIK_COM_STMT_CLOSE, true)) return 1;
    stmt->state = NORVIK_STMT_INIT_DONE;
  }
  stmt->param_count = stmt->field_count = 0;
  stmt->fields = nullptr;
  if (stmt_command(stmt, handle, NORVIK_COM_STMT_PREPARE, nullptr, 0, query, length, true))
    return 1;
  if (handle->methods->read_prepare_result(handle, stmt)) {
    set_stmt_errmsg(stmt, &handle->net);
    return 1;
  }
  NorvikBind *binds = new_binds(stmt, static_cast<size_t>(stmt->param_count) + stmt->field_count);
  if (binds == nullptr && stmt->param_count + stmt->field_count != 0) {
    set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  stmt->params = binds;
  stmt->bind = binds != nullptr ? binds + stmt->param_count : nullptr;
  stmt->state = NORVIK_STMT_PREPARE_DONE;
  return 0;
}

int norvik_stmt_execute(NorvikStmt *stmt) {
  NorvikHandle *handle = stmt->handle;
  if (handle == nullptr) return 1;
  if (stmt->state < NORVIK_STMT_PREPARE_DONE) {
    set_stmt_error(stmt, CR_STMT_NOT_PREPARED, unknown_sqlstate);
    return 1;
  }
  reset_for_reuse(stmt);
  const bool failed = handle->methods->stmt_execute(stmt) != 0;
  stmt->state = NORVIK_STMT_EXECUTE_DONE;
  /* A lost connection may have taken the statement off the handle. */
  if (failed || stmt->handle == nullptr) return 1;
  if (has_pending_result(handle) &&
      (!take_result_columns(stmt, handle, false) || !start_reading_rows(stmt, handle)))
    return 1;
  return stmt->last_errno != 0 ? 1 : 0;
}

int norvik_stmt_store_result(NorvikStmt *stmt) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  if (stmt->field_count == 0) return 0;
  if (stmt->state < NORVIK_STMT_EXECUTE_DONE) {
    set_stmt_error(stmt, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  if (stmt->last_errno != 0) return 1;
  if ((stmt->server_status & SERVER_STATUS_CURSOR_EXISTS) != 0 &&
      handle->status == NORVIK_STATUS_READY) {
    if (send_fetch(stmt, handle, ALL_ROWS)) return 1;
  } else if (handle->status != NORVIK_STATUS_GET_RESULT) {
    set_stmt_error(stmt, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  if (stmt->update_max_length && !stmt->bind_result_done) {
    for (unsigned int i = 0; i < stmt->field_count; i++) {
      stmt->bind[i] = NorvikBind{};
      stmt->bind[i].buffer_type = NORVIK_TYPE_NULL;
      stmt->bind[i].buffer_length = 1;
    }
    if (norvik_stmt_bind_result(stmt, stmt->bind)) return 1;
  }
  free_stored_rows(stmt);
  if (handle->methods->read_binary_rows(stmt)) {
    end_unbuffered_rows(stmt, handle);
    return 1;
  }
  if (stmt->update_max_length) {
    const size_t map = null_map_size(stmt->field_count);
    for (NorvikRowData *row = stmt->result.data; row != nullptr; row = row->next) {
      unsigned char *bytes = row_bytes(row);
      unsigned char *pos = bytes + map;
      for (unsigned int i = 0; i < stmt->field_count; i++) {
        if (is_null_column(bytes, i)) continue;
        stmt->bind[i].skip_result(&stmt->bind[i], &stmt->fields[i], &pos);
      }
    }
  }
  stmt->data_cursor = stmt->result.data;
  stmt->affected_rows = handle->affected_rows = stmt->result.rows;
  stmt->read_row_func = read_buffered;
  handle->unbuffered_fetch_owner = nullptr;
  handle->status = NORVIK_STATUS_READY;
  return 0;
}

int norvik_stmt_bind_param(NorvikStmt *stmt, NorvikBind *binds) {
  if (stmt->param_count == 0) {
    if (stmt->state >= NORVIK_STMT_PREPARE_DONE) return 0;
    set_stmt_error(stmt, CR_STMT_NOT_PREPARED, unknown_sqlstate);
    return 1;
  }
  /* Every type is checked first, so a refused binding leaves the previous
     one in place. */
  for (unsigned int i = 0; i < stmt->param_count; i++) {
    NorvikBind probe = binds[i];
    probe.length = &probe.length_value;
    if (!set_up_parameter(&probe)) {
      set_stmt_error_args(stmt, CR_UNSUPPORTED_BUFFER_TYPE, static_cast<int>(binds[i].buffer_type),
                          static_cast<int>(i));
      return 1;
    }
  }
  if (binds != stmt->params)
    std::memcpy(static_cast<void *>(stmt->params), binds, sizeof(NorvikBind) * stmt->param_count);
  for (unsigned int i = 0; i < stmt->param_count; i++) {
    NorvikBind *p = &stmt->params[i];
    p->param_number = i;
    p->long_data_used = 0;
    if (p->is_null == nullptr) {
      p->is_null_value = 0;
      p->is_null = &p->is_null_value;
    }
    if (p->length == nullptr) p->length = &p->length_value;
    if (p->error == nullptr) p->error = &p->error_value;
    set_up_parameter(p);
  }
  stmt->send_types_to_server = 1;
  stmt->bind_param_done = 1;
  return 0;
}

int norvik_stmt_bind_result(NorvikStmt *stmt, NorvikBind *binds) {
  if (stmt->field_count == 0) {
    set_stmt_error(stmt,
                   stmt->state < NORVIK_STMT_PREPARE_DONE ? CR_STMT_NOT_PREPARED
                                                          : CR_NO_STMT_METADATA,
                   unknown_sqlstate);
    return 1;
  }
  for (unsigned int i = 0; i < stmt->field_count; i++) {
    if (plain_fetch(binds[i].buffer_type) == nullptr) {
      set_stmt_error_args(stmt, CR_UNSUPPORTED_BUFFER_TYPE, static_cast<int>(binds[i].buffer_type),
                          static_cast<int>(i + 1));
      return 1;
    }
  }
  if (binds != stmt->bind)
    std::memcpy(static_cast<void *>(stmt->bind), binds, sizeof(NorvikBind) * stmt->field_count);
  for (unsigned int i = 0; i < stmt->field_count; i++) {
    NorvikBind *bind = &stmt->bind[i];
    point_at_own_values(bind);
    bind->param_number = i;
    bind->offset = 0;
    set_up_result(bind, &stmt->fields[i]);
  }
  const bool report =
      stmt->handle == nullptr || stmt->handle->options.report_data_truncation != 0;
  stmt->bind_result_done = RESULT_BOUND | (report ? REPORT_TRUNCATION : 0);
  return 0;
}

int norvik_stmt_fetch(NorvikStmt *stmt) {
  unsigned char *row = nullptr;
  const int result = stmt->read_row_func(stmt, &row);
  if (result != 0) {
    if (stmt->state > NORVIK_STMT_PREPARE_DONE) stmt->state = NORVIK_STMT_PREPARE_DONE;
    stmt->read_row_func = result == NORVIK_NO_DATA ? read_no_data : read_no_result;
    return result;
  }
  const int converted = fetch_row(stmt, row);
  stmt->state = NORVIK_STMT_FETCH_DONE;
  return converted;
}

int norvik_stmt_fetch_column(NorvikStmt *stmt, NorvikBind *bind, unsigned int column,
                             uint64_t offset) {
  if (stmt->state < NORVIK_STMT_FETCH_DONE) {
    set_stmt_error(stmt, CR_NO_ROW_FETCHED, unknown_sqlstate);
    return 1;
  }
  if (column >= stmt->field_count) {
    set_stmt_error(stmt, CR_INVALID_PARAMETER_NUMBER, unknown_sqlstate);
    return 1;
  }
  const FetchFunction plain = plain_fetch(bind->buffer_type);
  if (plain == nullptr) {
    set_stmt_error_args(stmt, CR_UNSUPPORTED_BUFFER_TYPE, static_cast<int>(bind->buffer_type),
                        static_cast<int>(column + 1));
    return 1;
  }
  point_at_own_values(bind);
  *bind->error = 0;
  unsigned char *value = stmt->bind[column].row_ptr;
  if (value == nullptr) {
    *bind->is_null = 1;
    return 0;
  }
  NorvikField *field = &stmt->fields[column];
  *bind->is_null = 0;
  bind->offset = offset;
  const FetchFunction fetch =
      layout_group(bind->buffer_type) == layout_group(field->type) ? plain : fetch_converted;
  fetch(bind, field, &value);
  return 0;
}

int norvik_stmt_send_long_data(NorvikStmt *stmt, unsigned int param_number, const char *data,
                               size_t length) {
  if (param_number >= stmt->param_count) {
    set_stmt_error(stmt, CR_INVALID_PARAMETER_NUMBER, unknown_sqlstate);
    return 1;
  }
  NorvikBind *param = &stmt->params[param_number];
  if (!is_long_data_type(param->buffer_type)) {
    set_stmt_error_args(stmt, CR_LONG_DATA_TYPE, static_cast<int>(param_number));
    return 1;
  }
  if (length == 0 && param->long_data_used) return 0;
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  param->long_data_used = 1;
  unsigned char header[LONG_DATA_HEADER_SIZE];
  int4store(header, static_cast<uint32_t>(stmt->stmt_id));
  int2store(header + 4, param_number);
  return stmt_command(stmt, handle, NORVIK_COM_STMT_SEND_LONG_DATA, header, sizeof header, data,
                      length, true)
             ? 1
             : 0;
}

int norvik_stmt_reset(NorvikStmt *stmt) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  if (stmt->state <= NORVIK_STMT_INIT_DONE) return 0;
  clear_long_data(stmt);
  reset_for_reuse(stmt);
  if (stmt_id_command(stmt, handle, NORVIK_COM_STMT_RESET, false)) {
    stmt->state = NORVIK_STMT_INIT_DONE;
    return 1;
  }
  clear_stmt_error(stmt);
  stmt->state = NORVIK_STMT_PREPARE_DONE;
  return 0;
}

int norvik_stmt_free_result(NorvikStmt *stmt) {
  reset_for_reuse(stmt);
  return 0;
}

int norvik_stmt_next_result(NorvikStmt *stmt) {
  NorvikHandle *handle = live_handle(stmt);
  if (handle == nullptr) return 1;
  if ((handle->server_status & SERVER_MORE_RESULTS_EXISTS) == 0) return -1;
  reset_for_reuse(stmt);
  const int next = norvik_next_result(handle);
  if (next > 0) {
    set_stmt_errmsg(stmt, &handle->net);
    return 1;
  }
  if (next < 0) return -1;
  stmt->state = NORVIK_STMT_EXECUTE_DONE;
  copy_counters(stmt, handle);
  if (has_pending_result(handle) &&
      (!take_result_columns(stmt, handle, true) || !start_reading_rows(stmt, handle)))
    return 1;
  return 0;
}

int norvik_stmt_close(NorvikStmt *stmt) {
  NorvikHandle *handle = stmt->handle;
  int result = 0;
  free_root(&stmt->result.alloc, 0);
  free_root(&stmt->mem_root, 0);
  if (handle != nullptr) {
    handle->stmts = list_delete(handle->stmts, &stmt->list);
    net_clear_error(&handle->net);
    if (stmt->state > NORVIK_STMT_INIT_DONE) {
      if (owns_pending_rows(stmt, handle)) handle->unbuffered_fetch_owner = nullptr;
      if (handle->status != NORVIK_STATUS_READY) discard_pending_rows(handle, true);
      if (stmt_id_command(stmt, handle, NORVIK_COM_STMT_CLOSE, true)) result = 1;
    }
  }
  nv_no_flags_free(stmt);
  return result;
}

unsigned int norvik_stmt_errno(NorvikStmt *stmt) { return stmt->last_errno; }

const char *norvik_stmt_error(NorvikStmt *stmt) { return stmt->last_error; }

const char *norvik_stmt_sqlstate(NorvikStmt *stmt) { return stmt->sqlstate; }

int norvik_stmt_attr_set(NorvikStmt *stmt, enum_stmt_attr_type attribute, const void *value) {
  switch (attribute) {
    case NORVIK_STMT_ATTR_UPDATE_MAX_LENGTH:
      stmt->update_max_length = value != nullptr && *static_cast<const uint8_t *>(value) != 0;
      return 0;
    case NORVIK_STMT_ATTR_CURSOR_TYPE: {
      const unsigned long type = value != nullptr ? *static_cast<const unsigned long *>(value) : 0;
      if (type > NORVIK_CURSOR_TYPE_READ_ONLY) break;
      stmt->flags = type;
      return 0;
    }
    case NORVIK_STMT_ATTR_PREFETCH_ROWS: {
      if (value == nullptr) break;
      const unsigned long rows = *static_cast<const unsigned long *>(value);
      if (rows == 0 || rows > ALL_ROWS) break;
      stmt->prefetch_rows = rows;
      return 0;
    }
    default: break;
  }
  set_stmt_error(stmt, CR_NOT_IMPLEMENTED, unknown_sqlstate);
  return 1;
}

int norvik_stmt_attr_get(NorvikStmt *stmt, enum_stmt_attr_type attribute, void *value) {
  if (value == nullptr) return 1;
  switch (attribute) {
    case NORVIK_STMT_ATTR_UPDATE_MAX_LENGTH:
      *static_cast<uint8_t *>(value) = stmt->update_max_length;
      return 0;
    case NORVIK_STMT_ATTR_CURSOR_TYPE:
      *static_cast<unsigned long *>(value) = static_cast<unsigned long>(stmt->flags);
      return 0;
    case NORVIK_STMT_ATTR_PREFETCH_ROWS:
      *static_cast<unsigned long *>(value) = static_cast<unsigned long>(stmt->prefetch_rows);
      return 0;
    default: return 1;
  }
}

NorvikResult *norvik_stmt_result_metadata(NorvikStmt *stmt) {
  if (stmt->field_count == 0) return nullptr;
  const size_t size = sizeof(NorvikResult) + stmt->field_count * sizeof(uint64_t);
  auto *result = static_cast<NorvikResult *>(nv_malloc(size, NV_FLAG_ZEROFILL));
  if (result == nullptr) {
    set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  /* The result keeps copies: it may outlive the statement. */
  init_alloc_root(&result->field_alloc, STMT_ROOT_BLOCK, 0);
  result->fields = copy_fields(&result->field_alloc, stmt->fields, stmt->field_count);
  if (result->fields == nullptr) {
    free_root(&result->field_alloc, 0);
    nv_no_flags_free(result);
    set_stmt_error(stmt, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  result->lengths = reinterpret_cast<uint64_t *>(result + 1);
  result->methods = stmt->handle != nullptr ? stmt->handle->methods : &client_methods;
  result->field_count = stmt->field_count;
  result->eof = 1;
  return result;
}

NorvikResult *norvik_stmt_param_metadata(NorvikStmt *) { return nullptr; }

namespace {

/* A cursor that lands on a stored row reads the stored rows again. */
void land_on_row(NorvikStmt *stmt, NorvikRowData *row) {
  stmt->data_cursor = row;
  if (row != nullptr) {
    stmt->read_row_func = read_buffered;
    stmt->state = NORVIK_STMT_EXECUTE_DONE;
  }
}

}  // namespace

void norvik_stmt_data_seek(NorvikStmt *stmt, uint64_t row) {
  NorvikRowData *data = stmt->result.data;
  for (; data != nullptr && row > 0; row--) data = data->next;
  land_on_row(stmt, data);
}

NorvikRowOffset norvik_stmt_row_seek(NorvikStmt *stmt, NorvikRowOffset row) {
  NorvikRowOffset previous = stmt->data_cursor;
  land_on_row(stmt, row);
  return previous;
}

NorvikRowOffset norvik_stmt_row_tell(NorvikStmt *stmt) { return stmt->data_cursor; }

uint64_t norvik_stmt_num_rows(NorvikStmt *stmt) { return stmt->result.rows; }

uint64_t norvik_stmt_affected_rows(NorvikStmt *stmt) { return stmt->affected_rows; }

uint64_t norvik_stmt_insert_id(NorvikStmt *stmt) { return stmt->insert_id; }

unsigned long norvik_stmt_param_count(NorvikStmt *stmt) { return stmt->param_count; }

unsigned int norvik_stmt_field_count(NorvikStmt *stmt) { return stmt->field_count; }
