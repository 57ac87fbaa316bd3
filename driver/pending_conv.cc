/*
  pending_conv.cc - STAND-IN, to be deleted when the real ones land:
  the body of bind_length, which data conversion calls and the
  parameter-rendering unit owns.  Only what conversion needs of it is
  here.
*/
#include "driver/convert.h"
#include "driver/driver.h"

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
