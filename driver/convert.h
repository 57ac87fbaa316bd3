/*
  convert.h - data conversion (convert.cc): result values into the application's C
  types, the piecewise copies behind repeated SQLGetData calls, and
  decimal text into SQL_NUMERIC_STRUCT.  The date, time and timestamp
  text readers it uses are in datetime_text.h.

  Included only by the units that convert.  Every function here works on
  the value text as it came from the server (or from a result built in
  memory), with its length: nothing reads past the length, and nothing
  allocates.  Numbers are read in the "C" form whatever the process
  locale is, so callers need not switch LC_NUMERIC around a conversion.

  Errors and warnings go to the statement's diagnostic record; the
  functions return SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or
  SQL_ERROR.
*/
#ifndef NV_DRIVER_CONVERT_H
#define NV_DRIVER_CONVERT_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "driver/handle.h"

/* ------------------------------------------------------------------------
   One value into a C type
   ------------------------------------------------------------------------ */

/* Converts one column value into `c_type` at `target`.  `value` is null
   for SQL NULL.  `buffer_length` is the target's size in bytes; `length`
   receives the length (or SQL_NULL_DATA) and may be null when the value
   cannot be NULL.  `ard` is the column's ARD record, or null: it resolves
   SQL_ARD_TYPE and supplies the precision and scale of SQL_C_NUMERIC.

   Character and binary values are read piece by piece through the
   statement's GetDataState; the caller resets it (reset_getdata_position)
   when it moves to another row or column.  A null target with a length
   pointer reports the length without writing anything. */
SQLRETURN sql_get_data(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field, SQLPOINTER target,
                       SQLLEN buffer_length, SQLLEN *length, char *value, SQLULEN value_length,
                       const DescRec *ard);

/* Whether a column converts to the C type (SQL_C_DEFAULT always does);
   sql_get_data answers "07009" for one that does not. */
bool conversion_possible(const Stmt *stmt, const NorvikField *field, SQLSMALLINT c_type);
/* conversion_possible for a described column (its IRD record): the SQL
   type was worked out once, when the result's IRD was filled, from the
   same settings. */
bool described_conversion_possible(const DescRec *ird, SQLSMALLINT c_type);
/* sql_get_data for a column and C type that conversion_possible accepted:
   the fetch tests each bound column once per rowset, not once per value. */
SQLRETURN sql_get_data_convertible(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field,
                                   SQLPOINTER target, SQLLEN buffer_length, SQLLEN *length,
                                   char *value, SQLULEN value_length, const DescRec *ard);

/* The quick conversion of a described column (its IRD record) into
   c_type, for a caller that found the conversion possible; none when
   there is no quick one.  QuickConversion::text, for SQL_C_CHAR, is
   copy_ansi_result (below) called straight for a value that is not NULL
   and was not read whole: sql_get_data calls it with the same arguments;
   QuickConversion::wide, for SQL_C_WCHAR, is copy_wchar_result so. */
QuickConversion quick_conversion(const DescRec *ird, SQLSMALLINT c_type);
/* Converts a value (not NULL) of the column the quick way into `target`
   (not null): the size written, or 0 when the value is not of the form
   the quick way reads (or does not fit the type), which sql_get_data
   then converts as it converts any value.  A value it converts comes out
   as sql_get_data gives it.  Neither the piecewise state nor the
   diagnostics change: a caller that reads the value through SQLGetData
   marks it read whole (GetDataState::fixed_read) itself. */
size_t quick_convert(QuickConversion how, const char *value, size_t length, void *target);

/* Forgets the piecewise position: the next read of any column starts at
   its first byte.  Every field starts again but the two buffers (the cut
   character and the timestamp text), which are written before they are
   read: a loop of SQLGetData over the columns does this on every call. */
inline void reset_getdata_position(Stmt *stmt) {
  GetDataState &gd = stmt->getdata;
  gd.column = ~uint32_t{0};
  gd.source = nullptr;
  gd.partial_bytes = gd.partial_used = 0;
  gd.hex_offset = gd.total_bytes = gd.delivered_bytes = ~uint64_t{0};
  gd.fixed_read = false;
}

/* ------------------------------------------------------------------------
   Piecewise copies
   ------------------------------------------------------------------------ */

/* Each call delivers the next piece of the value and reports, through
   `length`, how much is still to come from this piece on (in bytes);
   SQL_NO_DATA once everything was delivered, "01004" while more
   remains.  SQL_ATTR_MAX_LENGTH limits the source bytes.  A call with no
   room (buffer length 0 or no target) only reports the length and
   changes nothing. */

/* The bytes as they are. */
SQLRETURN copy_binary_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                             const NorvikField *field, char *source, SQLULEN source_length);
/* Character data in the connection's application character set,
   NUL-terminated: a byte copy when the column has the same collation (or
   is binary), else re-encoded character by character ("?" for what
   cannot be converted, with "22018"). */
SQLRETURN copy_ansi_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                           const NorvikField *field, char *source, SQLULEN source_length);
/* Character data as UTF-16; `buffer_units` counts SQLWCHARs, lengths are
   reported in bytes.  A surrogate pair cut at a piece end continues in
   the next piece. */
SQLRETURN copy_wchar_result(Stmt *stmt, SQLWCHAR *target, SQLLEN buffer_units, SQLLEN *length,
                            const NorvikField *field, char *source, SQLULEN source_length);
/* Every byte as two upper-case hexadecimal digits, NUL-terminated. */
SQLRETURN copy_binhex_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                             const NorvikField *field, char *source, SQLULEN source_length);

/* "Today" for a TIME value read as a timestamp comes from nvodbc_clock
   (internal_statements.h), which tests replace. */

/* ------------------------------------------------------------------------
   SQL_NUMERIC_STRUCT
   ------------------------------------------------------------------------ */

/* The 128-bit value as eight 16-bit words, least significant first, each
   held in 32 bits so that a word can take a product or a carry before it
   is normalised. */
constexpr int SQLNUM_WORDS = 8;

/* Decimal text into the structure, at the precision and scale already in
   it (the scale may be negative).  Extra fraction digits are dropped;
   *overflow becomes 1 when the value does not fit 128 bits or the
   precision, or when a negative scale would drop a non-zero digit, else
   0.  Leading white space and a sign are read as strtod reads them ("-"
   makes the sign 0), and so is an exponent ("1.5e3"); what follows the
   number is ignored.  When `fraction_lost` is given it becomes 1 when a
   non-zero fraction digit was dropped, else 0. */
void sqlnum_from_str(const char *text, size_t length, SQL_NUMERIC_STRUCT *numeric, int *overflow,
                     int *fraction_lost = nullptr);
/* Multiplies every word by 10 to the power (0 to 4). */
void sqlnum_scale(uint32_t *words, int power);
/* Moves the high 16 bits of each word into the next; what the last word
   keeps above 16 bits is the overflow. */
void sqlnum_carry(uint32_t *words);

/* ------------------------------------------------------------------------
   Types
   ------------------------------------------------------------------------ */

/* Up to 8 bytes read as a big-endian unsigned number (BIT values). */
void binary2numeric(uint64_t *out, const char *bytes, size_t count);
/* SQL_C_BINARY, SQL_C_CHAR and SQL_C_WCHAR. */
bool is_binary_ctype(SQLSMALLINT c_type);
/* Whether a column of the SQL type may be read as the C type. */
bool odbc_supported_conversion(SQLSMALLINT sql_type, SQLSMALLINT c_type);
/* The conversions the driver adds: BIT columns into numbers. */
bool driver_supported_conversion(const NorvikField *field, SQLSMALLINT c_type);
/* The C type of SQL_C_DEFAULT for a column. */
SQLSMALLINT unireg_to_c_datatype(const NorvikField *field);

#endif /* NV_DRIVER_CONVERT_H */
