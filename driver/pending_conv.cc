/*
  pending_conv.cc - STAND-IN, to be deleted when the real ones land:
  bodies for functions that data conversion calls whose owners have not
  reached this branch yet (get_sql_data_type of the column-type unit and
  bind_length of the rendering unit).  Only what conversion needs of them
  is here.
*/
#include "driver/convert.h"
#include "driver/driver.h"

SQLSMALLINT get_sql_data_type(const Stmt *stmt, const NorvikField *field, char *name) {
  if (name) name[0] = 0;
  const bool binary_set =
      field->charsetnr == 63 && ((field->org_table && field->org_table[0]) || !stmt->dbc->ds ||
                                 !stmt->dbc->ds->no_binary_result);
  switch (field->type) {
    case NORVIK_TYPE_BIT:
      return field->length < 2 ? SQL_BIT : SQL_BINARY;
    case NORVIK_TYPE_STRING:
      return binary_set ? SQL_BINARY : SQL_CHAR;
    case NORVIK_TYPE_VARCHAR:
    case NORVIK_TYPE_VAR_STRING:
      return binary_set ? SQL_VARBINARY : SQL_VARCHAR;
    case NORVIK_TYPE_TINY_BLOB:
    case NORVIK_TYPE_MEDIUM_BLOB:
    case NORVIK_TYPE_LONG_BLOB:
    case NORVIK_TYPE_BLOB:
      return binary_set ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
    case NORVIK_TYPE_LONG:
      return SQL_INTEGER;
    case NORVIK_TYPE_DATE:
      return SQL_TYPE_DATE;
    case NORVIK_TYPE_TIME:
      return SQL_TYPE_TIME;
    case NORVIK_TYPE_TIMESTAMP:
    case NORVIK_TYPE_DATETIME:
      return SQL_TYPE_TIMESTAMP;
    default:
      return SQL_VARCHAR;
  }
}

SQLLEN bind_length(SQLSMALLINT c_type, SQLLEN octet_length) {
  switch (c_type) {
    case SQL_C_NUMERIC:
      return 19;
    case SQL_C_LONG:
    case SQL_C_FLOAT:
    case SQL_C_ULONG:
    case SQL_C_SLONG:
      return 4;
    case SQL_C_SHORT:
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
      return 2;
    case SQL_C_DOUBLE:
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
      return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
      return 6;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return 16;
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
      return 1;
    default:
      return octet_length;
  }
}
