/*
  unicode.cc - the exported functions of the wide interface, whose text is
  UTF-16.

  Exports only, over the same workers as their 8-bit twins (ansi.cc),
  grouped by API family in the same order.
*/
#include "driver/entry.h"

/* ------------------------------------------------------------------------
   Attributes
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute,
                                                   SQLPOINTER value, SQLINTEGER buffer_length,
                                                   SQLINTEGER *length) {
  // Attribute reads and writes pass Diag::clear. This file makes the same choice for prepare,
  // execute and setting a cursor name, while the connect and diagnostic entries pass Diag::keep.
  // The lambda captures the caller's arguments by reference and receives a Dbc pointer, not the
  // raw SQLHDBC.
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return SQLGetConnectAttrWImpl(dbc, attribute, value, buffer_length, length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC handle, SQLUSMALLINT option,
                                                     SQLPOINTER value) {
  // The older option call uses the same wide attribute worker as SQLGetConnectAttrW, handed over
  // as a template argument, so option and attribute reads on one connection share one worker. No
  // buffer length is passed because the option form has none.
  return get_connect_option_entry<SQLGetConnectAttrWImpl>(handle, option, value);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute,
                                                   SQLPOINTER value, SQLINTEGER length) {
  // Mirrors the read above: the same Diag::clear choice, and length is passed untouched for the
  // worker to read together with attribute.
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return SQLSetConnectAttrWImpl(dbc, attribute, value, length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC handle, SQLUSMALLINT option,
                                                     SQLULEN value) {
  // Here value arrives as an SQLULEN rather than a pointer. set_connect_option_entry gets it as it
  // is, together with the same wide set worker that SQLSetConnectAttrW calls.
  return set_connect_option_entry<SQLSetConnectAttrWImpl>(handle, option, value);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute,
                                                SQLPOINTER value, SQLINTEGER buffer_length,
                                                SQLINTEGER *length) {
  // Unlike the connection attribute entries, no wide worker is named here: the statement attribute
  // helper gets only the caller's arguments.
  return get_stmt_attr_entry(handle, attribute, value, buffer_length, length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute,
                                                SQLPOINTER value, SQLINTEGER length) {
  return set_stmt_attr_entry(handle, attribute, value, length);
}

/* ------------------------------------------------------------------------
   Connecting
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR *dsn, SQLSMALLINT dsn_length,
                                            SQLWCHAR *uid, SQLSMALLINT uid_length, SQLWCHAR *pwd,
                                            SQLSMALLINT pwd_length) {
  // Connecting passes Diag::keep. All three texts are checked before anything else. Each length
  // may be SQL_NTS or a unit count, and a null text passes the check, so a call with no uid or pwd
  // is not refused here. A DSN holding a lone high surrogate such as 0xD800 fails the check, and
  // neither nvodbc_set_unicode nor NorvikConnect is reached.
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    if (!sqlwchar_well_formed(dsn, dsn_length) || !sqlwchar_well_formed(uid, uid_length) ||
        !sqlwchar_well_formed(pwd, pwd_length))
      return unconvertible_connect_text(dbc);
    // The unicode flag is set before NorvikConnect runs and is not undone whatever it returns, so
    // the flag stays set even when the connect itself fails.
    nvodbc_set_unicode(dbc, true);
    return NorvikConnect(dbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR *in,
                                                  SQLSMALLINT in_length, SQLWCHAR *out,
                                                  SQLSMALLINT out_max, SQLSMALLINT *out_length,
                                                  SQLUSMALLINT completion) {
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    // Only the input connection string is checked; out is a buffer the connect fills, so its
    // contents are not examined. The order matches SQLConnectW: check first, then the unicode
    // flag, then the connect.
    if (!sqlwchar_well_formed(in, in_length)) return unconvertible_connect_text(dbc);
    nvodbc_set_unicode(dbc, true);
    return NorvikDriverConnect(dbc, window, in, in_length, out, out_max, out_length, completion);
  });
}

/* ------------------------------------------------------------------------
   Diagnostics
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt,
                                          SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *message,
                                          SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
  // The older error call names its object by three handles. nvodbc_error_entry supplies the lambda
  // with a handle type, a handle and a record number. The lambda then reads through the same wide
  // record worker as SQLGetDiagRecW, with the caller's state, message and length arguments passed
  // unchanged.
  return nvodbc_error_entry(env, dbc, stmt, [&](SQLSMALLINT type, SQLHANDLE handle,
                                                SQLSMALLINT record) {
    return SQLGetDiagRecWImpl(type, handle, record, state, native, message, buffer_length,
                              text_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle,
                                               SQLSMALLINT record, SQLWCHAR *state,
                                               SQLINTEGER *native, SQLWCHAR *message,
                                               SQLSMALLINT buffer_length,
                                               SQLSMALLINT *text_length) {
  // The handle may be of any type, so the entry takes type with it instead of using the typed
  // nvodbc_entry. Diag::keep is passed, as for the other diagnostic reads.
  return nvodbc_typed_entry(type, handle, Diag::keep, [&] {
    return SQLGetDiagRecWImpl(type, handle, record, state, native, message, buffer_length,
                              text_length);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle,
                                                 SQLSMALLINT record, SQLSMALLINT field,
                                                 SQLPOINTER info, SQLSMALLINT buffer_length,
                                                 SQLSMALLINT *text_length) {
  return nvodbc_typed_entry(type, handle, Diag::keep, [&] {
    // The diagnostic field worker gets info, buffer_length and text_length exactly as the caller
    // gave them. No wide_output_rule lambda is involved, unlike the descriptor and info reads.
    return SQLGetDiagFieldWImpl(type, handle, record, field, info, buffer_length, text_length);
  });
}

/* ------------------------------------------------------------------------
   Descriptors
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC handle, SQLSMALLINT record,
                                                 SQLSMALLINT field, SQLPOINTER value,
                                                 SQLINTEGER buffer_length,
                                                 SQLINTEGER *string_length) {
  // get_desc_field_entry hands the lambda the text of a string field, and the lambda writes it
  // into value through wide_output_rule. WideUnits::bytes follows the ODBC definition of this
  // call's buffer length, which is in bytes. With the 2-byte SQLWCHAR, a buffer_length of 20
  // covers 10 units.
  return get_desc_field_entry(handle, record, field, value, buffer_length,
                              [&](Desc *desc, const char *text) {
                                return wide_output_rule(SQL_HANDLE_DESC, desc, text, value,
                                                        buffer_length, WideUnits::bytes,
                                                        string_length, SQL_SUCCESS);
                              });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC handle, SQLSMALLINT record,
                                                 SQLSMALLINT field, SQLPOINTER value,
                                                 SQLINTEGER buffer_length) {
  // Setting a field is forwarded with NorvikSetDescField itself as the worker. value and
  // buffer_length go through with no wide conversion at this level.
  return desc_field_entry(handle, NorvikSetDescField, record, field, value, buffer_length);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC handle, SQLSMALLINT record,
                                               SQLWCHAR *name, SQLSMALLINT buffer_length,
                                               SQLSMALLINT *string_length, SQLSMALLINT *type,
                                               SQLSMALLINT *subtype, SQLLEN *length,
                                               SQLSMALLINT *precision, SQLSMALLINT *scale,
                                               SQLSMALLINT *nullable) {
  // Here the name buffer counts characters (WideUnits::characters), as SQLGetDescRecW defines its
  // BufferLength. A buffer_length of 20 therefore stands for 20 SQLWCHAR units, or 40 bytes, not
  // 10 units. The numeric outputs go to get_desc_rec_entry directly; only the name passes through
  // the lambda.
  return get_desc_rec_entry(handle, record, buffer_length, type, subtype, length, precision,
                            scale, nullable, [&](Desc *desc, const char *text) {
                              return wide_output_rule(SQL_HANDLE_DESC, desc, text, name,
                                                      buffer_length, WideUnits::characters,
                                                      string_length, SQL_SUCCESS);
                            });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetDescRecW(SQLHDESC handle, SQLSMALLINT record,
                                               SQLSMALLINT type, SQLSMALLINT subtype,
                                               SQLLEN length, SQLSMALLINT precision,
                                               SQLSMALLINT scale, SQLPOINTER data,
                                               SQLLEN *length_ptr, SQLLEN *indicator_ptr) {
  // No argument carries text, so the record is set through the shared entry with the caller's
  // values unchanged.
  return set_desc_rec_entry(handle, record, type, subtype, length, precision, scale, data,
                            length_ptr, indicator_ptr);
}

/* ------------------------------------------------------------------------
   Preparation and parameters
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT handle, SQLWCHAR *text, SQLINTEGER length) {
  // The statement text reaches the wide prepare worker unconverted at this level; length is the
  // caller's, either SQL_NTS or a unit count.
  return nvodbc_entry<Stmt>(handle, Diag::clear,
                            [&](Stmt *stmt) { return SQLPrepareWImpl(stmt, text, length); });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC handle, SQLWCHAR *in, SQLINTEGER in_length,
                                              SQLWCHAR *out, SQLINTEGER out_max,
                                              SQLINTEGER *out_length) {
  // The input text and the output buffer both stay wide, and native_sql_entry receives the handle
  // and all lengths as given.
  return native_sql_entry(handle, in, in_length, out, out_max, out_length);
}

/* ------------------------------------------------------------------------
   Execution
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR *text, SQLINTEGER length) {
  // Prepare and execute run inside one entry call, under a single Diag::clear.
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    SQLRETURN rc = SQLPrepareWImpl(stmt, text, length);
    // Execution follows only when the prepare returns exactly SQL_SUCCESS. Any other code,
    // SQL_SUCCESS_WITH_INFO among them, becomes the result, and nv_SQLExecute is not called. For
    // example, a prepare returning SQL_SUCCESS_WITH_INFO gives the caller that code and no
    // execution.
    return rc == SQL_SUCCESS ? nv_SQLExecute(stmt) : rc;
  });
}

/* ------------------------------------------------------------------------
   Results
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column,
                                                SQLWCHAR *name, SQLSMALLINT buffer_length,
                                                SQLSMALLINT *name_length, SQLSMALLINT *type,
                                                SQLULEN *size, SQLSMALLINT *digits,
                                                SQLSMALLINT *nullable) {
  // describe_col_entry fills type, size, digits and nullable itself and passes the lambda its own
  // rc. That rc, not SQL_SUCCESS, is the last argument to wide_output_rule, so a result that is
  // already a warning reaches the name output step. Here buffer_length counts characters.
  return describe_col_entry(handle, column, type, size, digits, nullable,
                            [&](Stmt *stmt, const char *text, SQLRETURN rc) {
                              return wide_output_rule(SQL_HANDLE_STMT, stmt, text, name,
                                                      buffer_length, WideUnits::characters,
                                                      name_length, rc);
                            });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column,
                                                SQLUSMALLINT field, SQLPOINTER text,
                                                SQLSMALLINT buffer_length, SQLSMALLINT *length,
                                                SQLLEN *number) {
  // The current column-attribute call and the older one both go straight to SQLColAttributeWImpl
  // with the raw statement handle. No nvodbc_entry wrapper and no Diag choice appear here.
  return SQLColAttributeWImpl(handle, column, field, text, buffer_length, length, number);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT handle, SQLUSMALLINT column,
                                                 SQLUSMALLINT field, SQLPOINTER text,
                                                 SQLSMALLINT buffer_length, SQLSMALLINT *length,
                                                 SQLLEN *number) {
  // Same worker and the same arguments as SQLColAttributeW; field is passed on as the caller gave
  // it, with no mapping between the two calls' codes at this level.
  return SQLColAttributeWImpl(handle, column, field, text, buffer_length, length, number);
}

/* ------------------------------------------------------------------------
   Cursors
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT handle, SQLWCHAR *name,
                                                  SQLSMALLINT buffer_length, SQLSMALLINT *length) {
  // cursor_name_entry gets buffer_length and hands the lambda the name text. The lambda writes it
  // into name counting characters and passes SQL_SUCCESS on as the result.
  return cursor_name_entry(handle, buffer_length, [&](Stmt *stmt, const char *text) {
    return wide_output_rule(SQL_HANDLE_STMT, stmt, text, name, buffer_length,
                            WideUnits::characters, length, SQL_SUCCESS);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT handle, SQLWCHAR *name,
                                                  SQLSMALLINT length) {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    // The name is converted with the statement's connection, stmt->dbc. The checks run in a fixed
    // order: running out of memory first, then a malformed cut, and only after both is the name
    // set.
    WideTextIn in(stmt->dbc, name, length);
    if (in.out_of_memory()) return text_copy_out_of_memory(stmt);
    /* A name cut at an unpaired surrogate is not set. */
    if (in.malformed()) return unconvertible_cursor_name(stmt);
    // in.text() and in.length() are the converted name. When in.errors() is nonzero, rc is
    // dropped, and the caller sees the unconvertible-name result although the set went ahead.
    const SQLRETURN rc = NorvikSetCursorName(stmt, in.text(), in.length());
    /* The name is set, as far as it could be converted. */
    return in.errors() > 0 ? unconvertible_cursor_name(stmt) : rc;
  });
}

/* ------------------------------------------------------------------------
   Catalog
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT handle, SQLWCHAR *catalog,
                                                     SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                                     SQLSMALLINT schema_length, SQLWCHAR *table,
                                                     SQLSMALLINT table_length, SQLWCHAR *column,
                                                     SQLSMALLINT column_length) {
  // Each catalog call packs its (text, length) pairs into a fixed array, in the worker's argument
  // order; the array's size is the third template argument. WideTextIn, the type SQLSetCursorNameW
  // uses directly, is the converter named to nvodbc_catalog_entry. The worker receives the
  // statement and a CatalogName pointer, as the lambdas below show. Here the count is 4: catalog,
  // schema, table and column.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {column, column_length}}},
      NorvikColumnPrivileges);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT handle, SQLWCHAR *catalog,
                                            SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                            SQLSMALLINT schema_length, SQLWCHAR *table,
                                            SQLSMALLINT table_length, SQLWCHAR *column,
                                            SQLSMALLINT column_length) {
  // Same four-name layout as above; the column pattern is the fourth entry.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {column, column_length}}},
      NorvikColumns);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT handle, SQLWCHAR *pk_catalog,
                                                SQLSMALLINT pk_catalog_length, SQLWCHAR *pk_schema,
                                                SQLSMALLINT pk_schema_length, SQLWCHAR *pk_table,
                                                SQLSMALLINT pk_table_length, SQLWCHAR *fk_catalog,
                                                SQLSMALLINT fk_catalog_length, SQLWCHAR *fk_schema,
                                                SQLSMALLINT fk_schema_length, SQLWCHAR *fk_table,
                                                SQLSMALLINT fk_table_length) {
  // Six names: the primary-key side first, then the foreign-key side, each as catalog, schema and
  // table.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 6>(
      handle,
      {{{pk_catalog, pk_catalog_length},
        {pk_schema, pk_schema_length},
        {pk_table, pk_table_length},
        {fk_catalog, fk_catalog_length},
        {fk_schema, fk_schema_length},
        {fk_table, fk_table_length}}},
      NorvikForeignKeys);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT handle, SQLWCHAR *catalog,
                                                SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                                SQLSMALLINT schema_length, SQLWCHAR *table,
                                                SQLSMALLINT table_length) {
  // Three names, so the count is 3.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      NorvikPrimaryKeys);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT handle, SQLWCHAR *catalog,
                                                     SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                                     SQLSMALLINT schema_length, SQLWCHAR *procedure,
                                                     SQLSMALLINT procedure_length, SQLWCHAR *column,
                                                     SQLSMALLINT column_length) {
  // procedure takes the place that table holds in the other catalog calls.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {procedure, procedure_length},
        {column, column_length}}},
      NorvikProcedureColumns);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT handle, SQLWCHAR *catalog,
                                               SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                               SQLSMALLINT schema_length, SQLWCHAR *procedure,
                                               SQLSMALLINT procedure_length) {
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {procedure, procedure_length}}},
      NorvikProcedures);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT handle, SQLUSMALLINT identifier_type,
                                                   SQLWCHAR *catalog, SQLSMALLINT catalog_length,
                                                   SQLWCHAR *schema, SQLSMALLINT schema_length,
                                                   SQLWCHAR *table, SQLSMALLINT table_length,
                                                   SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // Where the worker needs non-text arguments, a lambda replaces the plain worker. It captures
  // identifier_type, scope and nullable by reference and places them around n, the converted
  // names.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      [&](Stmt *stmt, const CatalogName *n) {
        return NorvikSpecialColumns(stmt, identifier_type, n, scope, nullable);
      });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT handle, SQLWCHAR *catalog,
                                               SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                               SQLSMALLINT schema_length, SQLWCHAR *table,
                                               SQLSMALLINT table_length, SQLUSMALLINT unique,
                                               SQLUSMALLINT reserved) {
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      [&](Stmt *stmt, const CatalogName *n) {
        // unique and reserved are passed through unchanged beside the converted catalog, schema
        // and table.
        return NorvikStatistics(stmt, n, unique, reserved);
      });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT handle, SQLWCHAR *catalog,
                                                    SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                                    SQLSMALLINT schema_length, SQLWCHAR *table,
                                                    SQLSMALLINT table_length) {
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 3>(
      handle, {{{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}},
      NorvikTablePrivileges);
}

NVODBC_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT handle, SQLWCHAR *catalog,
                                           SQLSMALLINT catalog_length, SQLWCHAR *schema,
                                           SQLSMALLINT schema_length, SQLWCHAR *table,
                                           SQLSMALLINT table_length, SQLWCHAR *types,
                                           SQLSMALLINT types_length) {
  // The table-types list is passed as a fourth name, in the same way as the catalog, schema and
  // table patterns.
  return nvodbc_catalog_entry<WideTextIn, SQLWCHAR, 4>(
      handle,
      {{{catalog, catalog_length},
        {schema, schema_length},
        {table, table_length},
        {types, types_length}}},
      NorvikTables);
}

/* ------------------------------------------------------------------------
   Information
   ------------------------------------------------------------------------ */

NVODBC_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value,
                                            SQLSMALLINT buffer_length, SQLSMALLINT *length) {
  // As with descriptor fields, SQLGetInfoW counts its buffer in bytes, so WideUnits::bytes is
  // chosen. info_entry gets value and length itself, and the lambda is the path for a text answer.
  return info_entry(handle, type, value, length, [&](Dbc *dbc, const char *text) {
    return wide_output_rule(SQL_HANDLE_DBC, dbc, text, value, buffer_length, WideUnits::bytes,
                            length, SQL_SUCCESS);
  });
}

NVODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT handle, SQLSMALLINT type) {
  // No text is passed, so the type request goes straight to the shared entry.
  return type_info_entry(handle, type);
}
