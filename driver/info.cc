/*
  info.cc - what the driver tells applications about itself: the ODBC
  functions it supports (SQLGetFunctions).

  The driver manager asks for the whole ODBC 3 set right after a connect
  and stops passing on every function the answer leaves out, so the list
  names each function the driver exports.
*/
#include <cstring>

#include "driver/driver.h"

/* SQLAllocConnect ... SQLTablePrivileges by their ODBC identifiers, in the
   order the driver has always listed them (SQLDescribeCol, 6, twice). */
const SQLUSMALLINT nvodbc3_functions[NVODBC3_FUNCTION_COUNT] = {
    1,    2,  1001, 3,  4,  5,    1003, 6,  40,   7,    1004, 57,   8,    9,    1005, 10,
    11,   12, 13,   1021, 14, 15, 1006, 16, 1007, 42,   17,   43,   1008, 1009, 1010, 1011,
    1012, 44, 45,   1014, 46, 47, 18,   48, 19,   49,   20,   1016, 50,   21,   1017, 1018,
    1019, 22, 1020, 51,   52, 53, 54,   23, 24,   72,   55,   6,    56,   58,   41,   71,
    59,   60, 61,   62,   63, 64, 65,   66, 67,   68,   69,   70,
};

SQLRETURN NorvikGetFunctions(SQLUSMALLINT function, SQLUSMALLINT *supported) {
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof *supported);
    for (SQLUSMALLINT id : nvodbc3_functions)
      supported[id >> 4] = static_cast<SQLUSMALLINT>(supported[id >> 4] | (1u << (id & 0xF)));
  } else if (function == SQL_API_ALL_FUNCTIONS) {
    constexpr size_t kOdbc2Functions = 100;
    std::memset(supported, 0, kOdbc2Functions * sizeof *supported);
    for (SQLUSMALLINT id : nvodbc3_functions)
      if (id < kOdbc2Functions) supported[id] = SQL_TRUE;
  } else {
    *supported = SQL_FALSE;
    for (SQLUSMALLINT id : nvodbc3_functions)
      if (id == function) *supported = SQL_TRUE;
  }
  return SQL_SUCCESS;
}
