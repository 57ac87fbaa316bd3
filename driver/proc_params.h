/*
  proc_params.h - stored-procedure parameters (proc_params.cc): a procedure's
  parameter list parsed into direction, name, type text, size and
  decimal digits by the table from type names to SQL types, and the
  OUTPUT and INPUT_OUTPUT values of a CALL read back after its last
  result.

  Included by the execution, which reads the values back, and by the
  catalog unit that builds the rows of SQLProcedureColumns.
*/
#ifndef NV_DRIVER_PROC_PARAMS_H
#define NV_DRIVER_PROC_PARAMS_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

#include "driver/handle.h"
#include "driver/statement_reader.h"

/* A row of the table from the type names of parameter declarations to
   SQL types: the SQL type, the server type whose rules give the size, the
   size when the declaration gives none (-1: the longest blobs), and
   whether the type holds binary data rather than text. */
struct SqlTypeMap {
  const char *name;
  unsigned name_length;
  SQLSMALLINT sql_type;
  enum_field_types server_type;
  long size;
  bool binary;
};
constexpr unsigned SQL_TYPE_MAP_SIZE = 32;
extern const SqlTypeMap SQL_TYPE_MAP_values[SQL_TYPE_MAP_SIZE];

/* Splits a NUL-terminated parameter list in place into NUL-separated
   declarations: commas outside quoted parts ('...', "...", `...`, read
   by the rules given; a list holds no comments) and outside parentheses
   end one.  Returns the first declaration (past leading white space);
   *count is 0 for a list that is blank or starts with ")".  The next
   declaration after `token`, or null at `end` (the list's original
   end). */
constexpr ReadRules kParameterListRules{nullptr, true, false};
char *proc_param_tokenize(char *list, int *count, const ReadRules &rules = kParameterListRules);
char *proc_param_next_token(char *token, char *end);
/* Each reads [text, text + length) and returns the position after what it
   consumed.  The direction keyword (INOUT, OUT, IN, or none for INPUT);
   the name, quoted with " or ` or up to white space, into a zeroed buffer
   of at least length + 1 bytes; the rest as the type text, lower-cased,
   cut at " charset " and without trailing white space, into a buffer of
   at least length + 1 bytes. */
char *proc_get_param_type(char *text, size_t length, SQLSMALLINT *direction);
char *proc_get_param_name(char *text, size_t length, char *name);
char *proc_get_param_dbtype(char *text, size_t length, char *type);
/* The first row whose name begins the type text (any case); the "char"
   row when none does. */
unsigned proc_get_param_sql_type_index(const char *type, size_t length);
const SqlTypeMap *proc_get_param_map_by_index(unsigned index);

/* The size a type text declares, by its row's server type, and its
   decimal digits (SQL_NO_TOTAL when it has none). */
long proc_get_param_size(const char *type, size_t length, unsigned index, SQLSMALLINT *digits);

/* The column size and transfer octet length of a parameter of row
   `index`, described as a result column would be (flags: the column
   flags, such as NORVIK_FLAG_UNSIGNED); also written as decimal text into
   buffer (NVODBC_NUMBER_TEXT_SIZE bytes) when one is given. */
SQLLEN proc_get_param_col_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                              unsigned flags, char *buffer);
SQLLEN proc_get_param_octet_len(Stmt *stmt, unsigned index, long size, SQLSMALLINT digits,
                                unsigned flags, char *buffer);

/* The output and input-output parameters of a CALL, read back into the
   application's buffers after its last result, once an execution.
   SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO with a conversion's warning, or
   with what ended the read-back (the client's error, a value that does
   not convert) recorded on the statement: the call itself has run.
   Nothing is written anywhere else. */
SQLRETURN save_proc_param(Stmt *stmt);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The readers of a type text behind proc_get_param_size, from the "(":
   the first number (0 when none), the second into *decimals; the longest
   member of an enum, or what a set's members take together with their
   commas. */
long proc_parse_sizes(const char *text, size_t length, SQLSMALLINT *decimals);
long proc_parse_enum_set(const char *text, size_t length, bool is_enum);

/* The type name and SQL type that stand for a C type when an output
   parameter is read back. */
SQLSMALLINT get_local_data_type(SQLSMALLINT c_type, const char **name);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Unlinks a node from its list; the node that followed it, or the node
   itself when it was the last. */
list_node *list_delete_forward(list_node *node);

#endif /* NV_DRIVER_PROC_PARAMS_H */
