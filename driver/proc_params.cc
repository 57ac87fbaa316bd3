/*
  proc_params.cc - stored-procedure parameters: the parameter list of a procedure
  as the server keeps it (IN a INT, OUT b VARCHAR(20), ...) parsed into
  direction, name, type text, size and decimal digits for the
  procedure-columns catalog, with the table from type names to SQL and
  server types; and the read-back of a CALL's OUTPUT and INPUT_OUTPUT
  parameters from their session variables after its last result.

  A CALL carries each output parameter as the session variable "@_"
  followed by the address of the application's buffer (see insert_param).
  After the call the driver selects every such variable through the
  client's prepared-statement interface, whose binary result is bound on
  the application's buffer.  Where the client's layout of a value and the
  C type's differ (dates and times, SQL_NUMERIC_STRUCT, UTF-16 text), the
  value is taken as text and converted by the driver's own conversions
  instead, so that nothing is written past the buffer the application
  bound.
*/
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/column_types.h"
#include "driver/convert.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/log.h"
#include "driver/numeric.h"
#include "driver/prepare.h"
#include "driver/proc_params.h"
#include "driver/statement_reader.h"

/* ------------------------------------------------------------------------
   Type names
   ------------------------------------------------------------------------ */

namespace {

constexpr SqlTypeMap map_row(const char *name, SQLSMALLINT sql_type, enum_field_types server_type,
                             long size, bool binary) {
  return {name, static_cast<unsigned>(std::char_traits<char>::length(name)), sql_type, server_type,
          size, binary};
}

}  // namespace

/* Searched in order: the first name that begins the type text wins, so
   "datetime" comes before "date" and "timestamp" before "time". */
const SqlTypeMap SQL_TYPE_MAP_values[SQL_TYPE_MAP_SIZE] = {
    map_row("bit", SQL_BIT, NORVIK_TYPE_BIT, 1, true),
    map_row("bool", SQL_BIT, NORVIK_TYPE_BIT, 1, true),
    map_row("tinyint", SQL_TINYINT, NORVIK_TYPE_TINY, 1, true),
    map_row("bigint", SQL_BIGINT, NORVIK_TYPE_LONGLONG, 20, true),
    map_row("long varbinary", SQL_LONGVARBINARY, NORVIK_TYPE_MEDIUM_BLOB, 16777215, true),
    map_row("blob", SQL_LONGVARBINARY, NORVIK_TYPE_BLOB, 65535, true),
    map_row("longblob", SQL_LONGVARBINARY, NORVIK_TYPE_LONG_BLOB, -1, true),
    map_row("tinyblob", SQL_LONGVARBINARY, NORVIK_TYPE_TINY_BLOB, 255, true),
    map_row("mediumblob", SQL_LONGVARBINARY, NORVIK_TYPE_MEDIUM_BLOB, 16777215, true),
    map_row("varbinary", SQL_VARBINARY, NORVIK_TYPE_VAR_STRING, 0, true),
    map_row("binary", SQL_BINARY, NORVIK_TYPE_STRING, 0, true),
    map_row("long varchar", SQL_LONGVARCHAR, NORVIK_TYPE_MEDIUM_BLOB, 16777215, false),
    map_row("text", SQL_LONGVARCHAR, NORVIK_TYPE_BLOB, 65535, false),
    map_row("mediumtext", SQL_LONGVARCHAR, NORVIK_TYPE_MEDIUM_BLOB, 16777215, false),
    map_row("longtext", SQL_LONGVARCHAR, NORVIK_TYPE_LONG_BLOB, -1, false),
    map_row("tinytext", SQL_LONGVARCHAR, NORVIK_TYPE_TINY_BLOB, 255, false),
    map_row("char", SQL_CHAR, NORVIK_TYPE_STRING, 0, false),
    map_row("enum", SQL_CHAR, NORVIK_TYPE_STRING, 0, false),
    map_row("set", SQL_CHAR, NORVIK_TYPE_STRING, 0, false),
    map_row("numeric", SQL_NUMERIC, NORVIK_TYPE_DECIMAL, 0, true),
    map_row("decimal", SQL_DECIMAL, NORVIK_TYPE_DECIMAL, 0, true),
    map_row("int", SQL_INTEGER, NORVIK_TYPE_LONG, 10, true),
    map_row("mediumint", SQL_INTEGER, NORVIK_TYPE_INT24, 8, true),
    map_row("smallint", SQL_SMALLINT, NORVIK_TYPE_SHORT, 5, true),
    map_row("float", SQL_REAL, NORVIK_TYPE_FLOAT, 7, true),
    map_row("double", SQL_DOUBLE, NORVIK_TYPE_DOUBLE, 15, true),
    map_row("datetime", SQL_TYPE_TIMESTAMP, NORVIK_TYPE_DATETIME, 19, true),
    map_row("varchar", SQL_VARCHAR, NORVIK_TYPE_VARCHAR, 0, false),
    map_row("date", SQL_TYPE_DATE, NORVIK_TYPE_DATE, 10, true),
    map_row("year", SQL_SMALLINT, NORVIK_TYPE_YEAR, 2, true),
    map_row("timestamp", SQL_TYPE_TIMESTAMP, NORVIK_TYPE_TIMESTAMP, 19, true),
    map_row("time", SQL_TYPE_TIME, NORVIK_TYPE_TIME, 8, true),
};

namespace {

constexpr unsigned kCharRow = 16;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

/* Past the white space at the start of [text, text + *length). */
char *skip_space(char *text, size_t *length) {
  while (*length > 0 && is_space(*text)) {
    ++text;
    --*length;
  }
  return text;
}

/* The keyword and a blank, in any case, at the start of the text. */
bool starts_with_keyword(const char *text, size_t length, const char *keyword) {
  const size_t n = std::strlen(keyword);
  return length >= n && nvodbc_casecmp(text, keyword, n) == 0;
}

}  // namespace

/* ------------------------------------------------------------------------
   Parameter lists
   ------------------------------------------------------------------------ */

char *proc_param_tokenize(char *list, int *count, const ReadRules &rules) {
  *count = 0;
  size_t length = std::strlen(list);
  list = skip_space(list, &length);
  if (*list == 0 || *list == ')') return list;
  *count = 1;
  /* Parentheses are not counted in depth: a ")" ends the parenthesised
     part. */
  bool in_parentheses = false;
  TextReader reader(rules, list, list + length);
  for (TextPiece piece; (piece = reader.next()).piece != Piece::end;) {
    if (piece.is('(')) {
      in_parentheses = true;
    } else if (piece.is(')')) {
      in_parentheses = false;
    } else if (piece.is(',') && !in_parentheses) {
      list[piece.begin - list] = 0;
      ++*count;
    }
  }
  return list;
}

char *proc_param_next_token(char *token, char *end) {
  char *next = token + std::strlen(token) + 1;
  return next < end ? next : nullptr;
}

char *proc_get_param_type(char *text, size_t length, SQLSMALLINT *direction) {
  text = skip_space(text, &length);
  if (starts_with_keyword(text, length, "INOUT ")) {
    *direction = SQL_PARAM_INPUT_OUTPUT;
    return text + 6;
  }
  if (starts_with_keyword(text, length, "OUT ")) {
    *direction = SQL_PARAM_OUTPUT;
    return text + 4;
  }
  *direction = SQL_PARAM_INPUT;
  return starts_with_keyword(text, length, "IN ") ? text + 3 : text;
}

char *proc_get_param_name(char *text, size_t length, char *name) {
  text = skip_space(text, &length);
  if (length > 0 && (*text == '"' || *text == '`')) {
    const char quote = *text;
    ++text;
    --length;
    while (length > 0 && *text != quote) {
      *name++ = *text++;
      --length;
    }
    return length > 0 ? text + 1 : text;
  }
  while (length > 0 && !is_space(*text)) {
    *name++ = *text++;
    --length;
  }
  return text;
}

char *proc_get_param_dbtype(char *text, size_t length, char *type) {
  text = skip_space(text, &length);
  char *out = type;
  for (size_t i = 0; i < length; ++i)
    *out++ = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  *out = 0;
  if (char *charset = std::strstr(type, " charset ")) {
    *charset = 0;
    out = charset;
  }
  while (out > type && is_space(out[-1])) *--out = 0;
  return text + length;
}

unsigned proc_get_param_sql_type_index(const char *type, size_t length) {
  for (unsigned i = 0; i < SQL_TYPE_MAP_SIZE; ++i) {
    const SqlTypeMap &row = SQL_TYPE_MAP_values[i];
    if (length >= row.name_length && nvodbc_casecmp(type, row.name, row.name_length) == 0)
      return i;
  }
  return kCharRow;
}

const SqlTypeMap *proc_get_param_map_by_index(unsigned index) {
  return index < SQL_TYPE_MAP_SIZE ? &SQL_TYPE_MAP_values[index] : nullptr;
}

long proc_parse_sizes(const char *text, size_t length, SQLSMALLINT *decimals) {
  long numbers[2] = {0, 0};
  int found = 0;
  size_t i = 0;
  while (i < length && text[i] != ')' && found < 2) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    long value = 0;
    for (; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
      value = value > 100000000 ? value : value * 10 + (text[i] - '0');
    numbers[found++] = value;
  }
  if (found == 2) *decimals = static_cast<SQLSMALLINT>(numbers[1]);
  return numbers[0];
}

long proc_parse_enum_set(const char *text, size_t length, bool is_enum) {
  long longest = 0, total = 0, members = 0;
  size_t i = 0;
  while (i < length && text[i] != ')') {
    if (text[i] != '\'' && text[i] != '"') {
      ++i;
      continue;
    }
    const char quote = text[i++];
    long member = 0;
    while (i < length) {
      if (text[i] == quote) {
        /* A doubled quote is one character of the member. */
        if (i + 1 < length && text[i + 1] == quote) {
          i += 2;
          ++member;
          continue;
        }
        break;
      }
      i += text[i] == '\\' && i + 1 < length ? 2 : 1;
      ++member;
    }
    ++i;
    ++members;
    total += member;
    longest = std::max(longest, member);
  }
  if (is_enum) return longest;
  return members ? total + members - 1 : 0;
}

long proc_get_param_size(const char *type, size_t length, unsigned index, SQLSMALLINT *digits) {
  const SqlTypeMap &row = SQL_TYPE_MAP_values[index < SQL_TYPE_MAP_SIZE ? index : kCharRow];
  *digits = SQL_NO_TOTAL;
  const char *open = static_cast<const char *>(std::memchr(type, '(', length));
  const size_t rest = open ? length - static_cast<size_t>(open - type) : 0;
  SQLSMALLINT ignored;
  switch (row.server_type) {
    case NORVIK_TYPE_DECIMAL: {
      const long size = open ? proc_parse_sizes(open, rest, digits) : 0;
      return size ? size : 10;
    }
    case NORVIK_TYPE_TINY: case NORVIK_TYPE_SHORT: case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_LONGLONG: case NORVIK_TYPE_INT24: case NORVIK_TYPE_DATETIME:
    case NORVIK_TYPE_BIT:
      *digits = 0;
      return row.size;
    case NORVIK_TYPE_YEAR: {
      *digits = 0;
      const long size = open ? proc_parse_sizes(open, rest, &ignored) : 0;
      return size ? size : 4;
    }
    case NORVIK_TYPE_VARCHAR: case NORVIK_TYPE_VAR_STRING: case NORVIK_TYPE_STRING: {
      if (index == 17 || index == 18) return open ? proc_parse_enum_set(open, rest, index == 17) : 0;
      const long size = open ? proc_parse_sizes(open, rest, &ignored) : 0;
      if (size) return size;
      return row.sql_type == SQL_BINARY ? 1 : 0;
    }
    default:
      return row.size;
  }
}

namespace {

/* The parameter described as a result column, so that its column size and
   octet length follow the rules of every other column.  A size of -1
   (the longest blobs) is their 32-bit length.  Character types count
   their size in characters: the column's length is in bytes of the
   application's character set, as the server describes a column. */
NorvikField param_as_field(const Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                           unsigned flags) {
  const SqlTypeMap &row = SQL_TYPE_MAP_values[index < SQL_TYPE_MAP_SIZE ? index : kCharRow];
  const charset_info *app = stmt->dbc->ansi_charset;
  NorvikField field{};
  uint64_t length = size < 0 ? 4294967295u : static_cast<uint64_t>(size);
  if (row.server_type == NORVIK_TYPE_DECIMAL) length += (flags & NORVIK_FLAG_UNSIGNED) ? 1 : 2;
  field.type = row.server_type;
  field.flags = flags;
  field.decimals = digits < 0 ? 0 : static_cast<uint32_t>(digits);
  if (row.binary) {
    field.charsetnr = NORVIK_BINARY_CHARSET_NUMBER;
    field.flags |= NORVIK_FLAG_BINARY;
  } else {
    field.charsetnr = app ? app->number : 33;
    if (app && size >= 0) length *= app->mbmaxlen;
  }
  field.length = length;
  return field;
}

SQLLEN number_out(SQLLEN value, char *buffer) {
  if (buffer) std::snprintf(buffer, NVODBC_NUMBER_TEXT_SIZE, "%lld", static_cast<long long>(value));
  return value;
}

}  // namespace

SQLLEN proc_get_param_col_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                              unsigned flags, char *buffer) {
  const NorvikField field = param_as_field(stmt, index, size, digits, flags);
  return number_out(get_column_size(stmt, &field), buffer);
}

SQLLEN proc_get_param_octet_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                                unsigned flags, char *buffer) {
  const NorvikField field = param_as_field(stmt, index, size, digits, flags);
  return number_out(get_transfer_octet_length(stmt, &field), buffer);
}

/* ------------------------------------------------------------------------
   Output parameters of a CALL
   ------------------------------------------------------------------------ */

SQLSMALLINT get_local_data_type(SQLSMALLINT c_type, const char **name) {
  switch (c_type) {
    case SQL_C_CHAR: *name = "char"; return SQL_CHAR;
    case SQL_C_NUMERIC: *name = "numeric"; return SQL_NUMERIC;
    case SQL_C_LONG: case SQL_C_SHORT: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SSHORT:
    case SQL_C_USHORT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT:
    case SQL_C_TINYINT:
      *name = "integer";
      return SQL_INTEGER;
    case SQL_C_FLOAT: *name = "float"; return SQL_REAL;
    case SQL_C_DOUBLE: *name = "double"; return SQL_FLOAT;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: *name = "date"; return SQL_DATE;
    case SQL_C_TIME: case SQL_C_TYPE_TIME: *name = "time"; return SQL_TIME;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: *name = "timestamp"; return SQL_TIMESTAMP;
    case SQL_C_UBIGINT: *name = "bigint unsigned"; return SQL_BIGINT;
    case SQL_C_SBIGINT: *name = "bigint"; return SQL_BIGINT;
    default: *name = "varchar"; return SQL_VARCHAR;
  }
}

namespace {

/* How one output parameter is received. */
struct OutputBinding {
  enum_field_types buffer_type;
  bool is_unsigned;
  bool converted; /* taken as text and converted by the driver */
};

OutputBinding output_binding(SQLSMALLINT c_type) {
  const char *name;
  get_local_data_type(c_type, &name);
  const SqlTypeMap &row = SQL_TYPE_MAP_values[proc_get_param_sql_type_index(name, std::strlen(name))];
  OutputBinding b{row.server_type, false, false};
  /* The client writes the server type's own layout: the integer width
     follows the C type's, and what has no layout of its own in the client
     (dates and times, whose record is larger than ODBC's; the numeric
     structure; UTF-16) comes as text. */
  switch (c_type) {
    case SQL_C_ULONG: b.is_unsigned = true; break;
    case SQL_C_SHORT: case SQL_C_SSHORT: b.buffer_type = NORVIK_TYPE_SHORT; break;
    case SQL_C_USHORT: b = {NORVIK_TYPE_SHORT, true, false}; break;
    case SQL_C_TINYINT: case SQL_C_STINYINT: b.buffer_type = NORVIK_TYPE_TINY; break;
    case SQL_C_UTINYINT: case SQL_C_BIT: b = {NORVIK_TYPE_TINY, true, false}; break;
    case SQL_C_UBIGINT: b.is_unsigned = true; break;
    case SQL_C_NUMERIC: case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME:
    case SQL_C_TYPE_TIME: case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: case SQL_C_WCHAR:
      b = {NORVIK_TYPE_STRING, false, true};
      break;
    default: break;
  }
  return b;
}

/* A read-back the client could not finish.  The procedure has run by now
   (and under autocommit committed): the CALL did not fail, and an
   application told so might run it again.  So the client's error is a
   warning on the statement, with its message and number. */
SQLRETURN read_back_failed(Stmt *stmt, unsigned int number, const char *message) {
  return set_error(stmt, NVERR_01000, number ? message : nullptr,
                   static_cast<SQLINTEGER>(number));
}

SQLRETURN read_back_failed(Stmt *stmt, NorvikStmt *prepared) {
  return read_back_failed(stmt, norvik_stmt_errno(prepared), norvik_stmt_error(prepared));
}

/* The value fetched as text, converted into the application's buffer; a
   NULL value sets the indicator only.  False when the client failed; the
   conversion's code (a warning such as "01004" recorded on the
   statement) goes to *converted. */
bool convert_output(Stmt *stmt, NorvikStmt *prepared, const DescRec *aprec, void *target,
                    SQLLEN *indicator, SQLRETURN *converted) {
  uint64_t length = 0;
  uint8_t is_null = 0;
  NorvikBind bind{};
  bind.buffer_type = NORVIK_TYPE_STRING;
  bind.length = &length;
  bind.is_null = &is_null;
  if (prepared->field_count == 0 || norvik_stmt_bind_result(prepared, &bind) != 0) return false;
  const int fetched = norvik_stmt_fetch(prepared);
  if (fetched == 1) return false;
  if (fetched == NORVIK_NO_DATA) return true;
  if (is_null) {
    if (indicator) *indicator = SQL_NULL_DATA;
    return true;
  }
  char *text = static_cast<char *>(nv_malloc(length + 1, NV_FLAG_ZEROFILL));
  if (!text) return false;
  bind.buffer = text;
  bind.buffer_length = length + 1;
  bool ok = norvik_stmt_fetch_column(prepared, &bind, 0, 0) == 0;
  if (ok) {
    reset_getdata_position(stmt);
    *converted = sql_get_data(stmt, aprec->concise_type, &prepared->fields[0], target,
                              aprec->octet_length, indicator, text, length, aprec);
    reset_getdata_position(stmt);
  }
  nv_no_flags_free(text);
  return ok;
}

/* The value bound straight onto the application's buffer.  Text keeps
   room for its NUL, also when it is cut; *cut says whether it was. */
bool fetch_output(NorvikStmt *prepared, const OutputBinding &how, const DescRec *aprec,
                  void *target, SQLLEN *indicator, bool *cut) {
  const bool text = aprec->concise_type == SQL_C_CHAR;
  const uint64_t room = aprec->octet_length > 0 ? static_cast<uint64_t>(aprec->octet_length) : 0;
  uint64_t length = 0;
  uint8_t is_null = 0;
  NorvikBind bind{};
  bind.buffer_type = how.buffer_type;
  bind.is_unsigned = how.is_unsigned;
  bind.buffer = target;
  bind.buffer_length = text && room ? room - 1 : room;
  bind.length = &length;
  bind.is_null = &is_null;
  if (norvik_stmt_bind_result(prepared, &bind) != 0) return false;
  const int fetched = norvik_stmt_fetch(prepared);
  if (fetched == 1) return false;
  if (fetched == NORVIK_NO_DATA) return true;
  /* Only a value of variable length can be cut. */
  const bool variable = bind_length(aprec->concise_type, 0) == 0;
  if (!is_null && variable) *cut = fetched == NORVIK_DATA_TRUNCATED || length > bind.buffer_length;
  if (text && room && !is_null) static_cast<char *>(target)[std::min(length, room - 1)] = 0;
  if (indicator) *indicator = is_null ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
  return true;
}

bool is_output(const DescRec *iprec) {
  return iprec && (iprec->parameter_type == SQL_PARAM_INPUT_OUTPUT ||
                   iprec->parameter_type == SQL_PARAM_OUTPUT);
}

}  // namespace

SQLRETURN save_proc_param(Stmt *stmt) {
  if (!stmt->stmt_text || !stmt->text_kind.call) return SQL_SUCCESS;
  /* Once an execution: the buffers are the application's again after the
     read-back (SQLExecute's and SQLMoreResults' both come here), and a
     failed read-back is not tried twice either. */
  if (stmt->outputs_read) return SQL_SUCCESS;
  bool any = false;
  for (uint32_t i = 0; i < stmt->marker_count && !any; ++i)
    any = is_output(desc_get_rec(stmt->ipd, static_cast<int>(i), false));
  if (!any) return SQL_SUCCESS;
  stmt->outputs_read = 1;

  Dbc *dbc = stmt->dbc;
  /* Both SQLExecute and SQLMoreResults read the values back under the
     lock, as every request to the server goes. */
  assert(dbc->lock.held_by_caller());
  NorvikStmt *prepared = norvik_stmt_init(&dbc->handle);
  if (!prepared) {
    NorvikHandle *handle = &dbc->handle;
    const unsigned int number = norvik_errno(handle);
    return read_back_failed(stmt, number ? number : CR_OUT_OF_MEMORY,
                            number ? norvik_error(handle) : "Memory allocation error");
  }
  /* A failure ends the read-back with the client's error as a warning on
     the statement; a conversion's warning stays there too. */
  SQLRETURN rc = SQL_SUCCESS;
  const Desc *apd = stmt->apd;
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    if (!is_output(desc_get_rec(stmt->ipd, static_cast<int>(i), false))) continue;
    const DescRec *aprec = desc_get_rec(stmt->apd, static_cast<int>(i), false);
    if (!aprec) continue;
    char text[32] = "select @_";
    nvodbc_integer_text(text + 9, sizeof text - 9, reinterpret_cast<uintptr_t>(aprec->data_ptr));
    query_print(dbc, NVLOG_INFO, "%s", text);
    if (norvik_stmt_prepare(prepared, text, std::strlen(text)) != 0 ||
        norvik_stmt_execute(prepared) != 0 || norvik_stmt_store_result(prepared) != 0) {
      rc = read_back_failed(stmt, prepared);
      break;
    }
    /* The buffers of the first parameter row, where the application's
       bind offset puts them. */
    void *target = ptr_offset_adjust(aprec->data_ptr, apd->bind_offset_ptr, apd->bind_type, 0, 0);
    if (!target) continue;
    auto *indicator = static_cast<SQLLEN *>(
        ptr_offset_adjust(aprec->indicator_ptr, apd->bind_offset_ptr, apd->bind_type, 0, 0));
    const OutputBinding how = output_binding(aprec->concise_type);
    SQLRETURN converted = SQL_SUCCESS;
    bool cut = false;
    const bool ok = how.converted
                        ? convert_output(stmt, prepared, aprec, target, indicator, &converted)
                        : fetch_output(prepared, how, aprec, target, indicator, &cut);
    if (!ok) {
      rc = read_back_failed(stmt, prepared);
      break;
    }
    if (cut) converted = set_error(stmt, NVERR_01004, nullptr, 0);
    norvik_stmt_free_result(prepared);
    if (converted == SQL_ERROR) {
      /* A value that does not convert ends the read-back too; its record
         says what went wrong with it, but the call did not fail. */
      stmt->error.retcode = SQL_SUCCESS_WITH_INFO;
      rc = SQL_SUCCESS_WITH_INFO;
      break;
    }
    if (converted != SQL_SUCCESS) rc = converted;
  }
  norvik_stmt_close(prepared);
  return rc;
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

list_node *list_delete_forward(list_node *node) {
  list_node *next = node->next;
  if (node->prev) node->prev->next = next;
  if (next) next->prev = node->prev;
  node->prev = node->next = nullptr;
  return next ? next : node;
}
