/*
  column_types.h - server column types and the IRD (column_types.cc): the
  ODBC view of a result column (SQL type, name, sizes, digits), filling a
  statement's IRD from a result, the columns, row count and value lengths
  of results built in memory, and the small maps between concise types,
  type codes and C types.
*/
#ifndef NV_DRIVER_COLUMN_TYPES_H
#define NV_DRIVER_COLUMN_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/handle.h"

/* The ODBC view of a result column, from one table of the server types.
   The statement supplies the data source options (NO_BIGINT,
   COLUMN_SIZE_S32, PAD_SPACE, NO_BINARY_RESULT), the environment's ODBC
   version and whether the connection is wide. */

/* The concise SQL type; the type name goes into name when given (room
   for NVODBC_TYPE_NAME_SIZE bytes). */
SQLSMALLINT get_sql_data_type(const Stmt *stmt, const NorvikField *field, char *name);
/* SQL_NO_TOTAL (-4) when the type has none. */
SQLLEN get_column_size(const Stmt *stmt, const NorvikField *field);
SQLLEN get_decimal_digits(const Stmt *stmt, const NorvikField *field);
SQLLEN get_transfer_octet_length(const Stmt *stmt, const NorvikField *field);
/* The room of a 64-bit number as decimal text, with its sign and NUL. */
constexpr size_t NVODBC_NUMBER_TEXT_SIZE = 24;

/* Fills the IRD from the fields of the statement's result and sets the
   state executed.  The field count, or -1 with "HY001" on the statement
   when the records cannot be made. */
int fix_result_types(Stmt *stmt);
/* Installs a field array as the fields of the statement's in-memory
   result (count set, field cursor 0) under the connection's lock, then
   fills the IRD as fix_result_types does and returns what it returns. */
int norvik_link_fields(Stmt *stmt, NorvikField *fields, unsigned int count);
/* Row `row` of a built result's value lengths (count columns): for a map
   entry n > 0 the length of column n (from 1) of the row just fetched from
   the statement's server result, for n <= 0 the length -n. */
void fix_row_lengths(Stmt *stmt, const int *map, unsigned int row, unsigned int count);
/* The row count of the in-memory result and the connection's affected
   rows. */
void set_row_count(Stmt *stmt, uint64_t count);
/* Whether the column is a binary large object, which reads as character
   data as the hexadecimal digits of its bytes. */
constexpr bool binary_large_object(const NorvikField *field) {
  return (field->flags & (NORVIK_FLAG_BLOB | NORVIK_FLAG_BINARY)) ==
         (NORVIK_FLAG_BLOB | NORVIK_FLAG_BINARY);
}
/* A column description of a result built in memory: a variable string
   (utf8) or a number of the given server type, NOT NULL when asked. */
constexpr NorvikField nvodbc_memory_field(const char *name, enum_field_types type,
                                          uint64_t length, bool not_null) {
  NorvikField f{};
  f.name = const_cast<char *>(name);
  f.name_length = static_cast<uint32_t>(std::char_traits<char>::length(name));
  f.type = type;
  f.length = length;
  f.flags = not_null ? NORVIK_FLAG_NOT_NULL : 0;
  f.charsetnr = type == NORVIK_TYPE_VAR_STRING ? 33 : 0; /* utf8 */
  return f;
}

/* Small maps between type codes. */
SQLSMALLINT default_c_type(SQLSMALLINT sql_type);
SQLSMALLINT get_dticode_from_concise_type(SQLSMALLINT concise_type);
SQLSMALLINT get_concise_type_from_datetime_code(SQLSMALLINT code);
SQLSMALLINT get_concise_type_from_interval_code(SQLSMALLINT code);
SQLSMALLINT get_type_from_concise_type(SQLSMALLINT concise_type);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* The display size, SQL_NO_TOTAL (-4) when the type has none. */
SQLLEN get_display_size(const Stmt *stmt, const NorvikField *field);
/* The column size, transfer octet length and display size as decimal
   text for catalog rows; buffer holds at least NVODBC_NUMBER_TEXT_SIZE
   bytes.  Each returns the buffer. */
char *fill_column_size_buff(char *buffer, const Stmt *stmt, const NorvikField *field);
char *fill_transfer_oct_len_buff(char *buffer, const Stmt *stmt, const NorvikField *field);
char *fill_display_size_buff(char *buffer, const Stmt *stmt, const NorvikField *field);
/* An unsigned length as decimal text into the buffer; returns it. */
char *sqlulen_to_str(char *buffer, SQLULEN value);
/* The current row's value lengths into the IRD records (count values,
   which should be the IRD's count); a null array does nothing. */
void fill_ird_data_lengths(Desc *ird, const uint64_t *lengths, unsigned int count);

#endif /* NV_DRIVER_COLUMN_TYPES_H */
