/*
  entry.h - what every exported function goes through: the one prologue
  (the handle and kind check, clearing the diagnostic record where the
  entry point starts with a clean one, and the catch-all that turns an
  escaping C++ exception into "HY001" instead of ending the host
  application), the export marker, and the shared bodies of the exports
  whose two forms differ only in their text.

  Only the exports (ansi.cc, unicode.cc) include this: they are shims over
  these bodies and the workers of driver.h.  The handle check itself is in
  handle.h, the text rules are in text_rules.h and the diagnostic setters
  in diag.h, which the workers include for themselves.
*/
#ifndef NV_DRIVER_ENTRY_H
#define NV_DRIVER_ENTRY_H

#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "driver/catalog.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/handle.h"
#include "driver/process.h"
#include "driver/text_rules.h"

/* An exported ODBC function: the library is built with hidden
   visibility, and the version script names these. */
#define NVODBC_EXPORT extern "C" __attribute__((visibility("default")))

/* ------------------------------------------------------------------------
   Handle check and prologue
   ------------------------------------------------------------------------ */

enum class Diag { keep, clear };

/* Runs the body on a handle already checked, under the catch-all, in
   the form of the handle's environment. */
template <class Body>
SQLRETURN nvodbc_guarded(SQLSMALLINT type, void *handle, const Env *env, Body &&body) noexcept {
  const NvodbcFormScope form(env);
  try {
    return body();
  } catch (...) {
    /* std::bad_alloc from a container, or anything else a library threw:
       the application gets a diagnostic, never an exception. */
    return handle ? set_handle_error(type, handle, NVERR_HY001, nullptr, 0) : SQL_ERROR;
  }
}

/* A call on a statement, for as long as the body runs: the thread that
   SQLCancel finds holding the connection's lock for the statement's
   request (Stmt::call_thread).  The call starts without a failed request
   of its own, and the calling thread reads the statement's own
   diagnostics from now on, also when a cancel of its had failed. */
class StatementCall {
 public:
  explicit StatementCall(Stmt *stmt) : stmt_(stmt) {
    stmt_->call_thread.store(std::this_thread::get_id(), std::memory_order_release);
    stmt_->failed_request = 0;
    forget_cancel_error(stmt_);
  }
  ~StatementCall() { stmt_->call_thread.store(std::thread::id(), std::memory_order_release); }
  StatementCall(const StatementCall &) = delete;
  StatementCall &operator=(const StatementCall &) = delete;

 private:
  Stmt *stmt_;
};

/* The prologue of an entry point on one kind of handle: an invalid handle
   or one of another kind answers SQL_INVALID_HANDLE and is not touched;
   Diag::clear empties the record before the body runs. */
template <class H, class Body>
SQLRETURN nvodbc_entry(void *handle, Diag diag, Body &&body) noexcept {
  H *h = handle_as<H>(handle);
  if (!h) return SQL_INVALID_HANDLE;
  if (diag == Diag::clear) nvodbc_clear_error(&h->error);
  if constexpr (std::is_same_v<H, Stmt>) {
    const StatementCall call(h);
    return nvodbc_guarded(HandleTraits<H>::type, h, handle_env(h), [&] { return body(h); });
  } else {
    return nvodbc_guarded(HandleTraits<H>::type, h, handle_env(h), [&] { return body(h); });
  }
}

/* The prologue of the statement calls that are not a call of the
   statement's own (SQLCancel, which comes from any thread, mostly while
   the statement's thread is inside a call on it) or after which the
   statement is gone (SQLFreeStmt with SQL_DROP, SQLFreeHandle): as
   nvodbc_entry with the record kept, but no call is recorded. */
template <class Body>
SQLRETURN nvodbc_unrecorded_entry(void *handle, Body &&body) noexcept {
  Stmt *stmt = handle_as<Stmt>(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  return nvodbc_guarded(SQL_HANDLE_STMT, stmt, handle_env(stmt), [&] { return body(stmt); });
}

/* The same for entry points that name the handle type in an argument.  A
   type outside the four handle types goes to the body unchecked, which
   answers it by its own rules. */
template <class Body>
SQLRETURN nvodbc_typed_entry(SQLSMALLINT type, void *handle, Diag diag, Body &&body) noexcept {
  const bool known = type >= SQL_HANDLE_ENV && type <= SQL_HANDLE_DESC;
  if (known && !handle_is(type, handle)) return SQL_INVALID_HANDLE;
  if (known && diag == Diag::clear) {
    ErrorRecord *record = nullptr;
    switch (type) {
      case SQL_HANDLE_ENV: record = &static_cast<Env *>(handle)->error; break;
      case SQL_HANDLE_DBC: record = &static_cast<Dbc *>(handle)->error; break;
      case SQL_HANDLE_STMT: record = &static_cast<Stmt *>(handle)->error; break;
      default: record = &static_cast<Desc *>(handle)->error; break;
    }
    nvodbc_clear_error(record);
  }
  return nvodbc_guarded(known ? type : SQL_HANDLE_DBC, known ? handle : nullptr,
                        known ? nvodbc_env_of(type, handle) : nullptr,
                        [&] { return body(); });
}

/* The prologue of SQLError and SQLErrorW: the handle they read (the
   statement, else the connection, else the environment) is checked, and
   the reader gets the record number to ask for. */
template <class Read>
SQLRETURN nvodbc_error_entry(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, Read &&read) noexcept {
  SQLSMALLINT type;
  SQLHANDLE handle;
  if (!nvodbc_error_handle(env, dbc, stmt, &type, &handle)) return SQL_INVALID_HANDLE;
  return nvodbc_typed_entry(type, handle, Diag::keep,
                            [&] { return read(type, handle, nvodbc_error_record(type, handle)); });
}

/* ------------------------------------------------------------------------
   Descriptor exports
   ------------------------------------------------------------------------ */

/* SQLGetDescField and SQLSetDescField in both forms: they carry no text
   to convert, and the workers clear the descriptor's record. */
using DescFieldWorker = SQLRETURN (*)(Desc *, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
inline SQLRETURN desc_field_entry(SQLHDESC handle, DescFieldWorker worker, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER value_type) noexcept {
  return nvodbc_entry<Desc>(handle, Diag::keep, [&](Desc *desc) {
    return worker(desc, record, field, value, value_type);
  });
}

/* SQLGetDescField in both forms: a text field is copied into the
   caller's buffer (its length in bytes) by the form's output rule,
   out(desc, text); SQL_IS_POINTER still hands the record's text out as
   a pointer. */
template <class Out>
SQLRETURN get_desc_field_entry(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER buffer_length, Out &&out) noexcept {
  return nvodbc_entry<Desc>(handle, Diag::keep, [&](Desc *desc) -> SQLRETURN {
    if (!desc_field_is_text(field) || buffer_length == SQL_IS_POINTER)
      return NorvikGetDescField(desc, record, field, value, buffer_length);
    const char *text = nullptr;
    const SQLRETURN rc = NorvikGetDescField(desc, record, field, &text, SQL_IS_POINTER);
    if (rc != SQL_SUCCESS) return rc;
    if (buffer_length < 0)
      return set_desc_error(desc, "HY090", "Invalid string or buffer length", NVERR_HY090);
    return out(desc, text ? text : "");
  });
}

/* SQLGetDescRec in both forms, over the field getter; the name is copied
   by the form's output rule, out(desc, text). */
template <class Out>
SQLRETURN get_desc_rec_entry(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT buffer_length,
                             SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                             SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable,
                             Out &&out) noexcept {
  return nvodbc_entry<Desc>(handle, Diag::keep, [&](Desc *desc) -> SQLRETURN {
    if (buffer_length < 0)
      return set_desc_error(desc, "HY090", "Invalid string or buffer length", NVERR_HY090);
    const char *name = nullptr;
    const SQLRETURN rc =
        NorvikGetDescRec(desc, record, &name, type, subtype, length, precision, scale, nullable);
    if (rc != SQL_SUCCESS) return rc;
    return out(desc, name);
  });
}

/* SQLSetDescRec in both forms, over the field setter: no text. */
inline SQLRETURN set_desc_rec_entry(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type,
                                    SQLSMALLINT subtype, SQLLEN length, SQLSMALLINT precision,
                                    SQLSMALLINT scale, SQLPOINTER data, SQLLEN *length_ptr,
                                    SQLLEN *indicator_ptr) noexcept {
  return nvodbc_entry<Desc>(handle, Diag::keep, [&](Desc *desc) {
    return NorvikSetDescRec(desc, record, type, subtype, length, precision, scale, data,
                            length_ptr, indicator_ptr);
  });
}

/* ------------------------------------------------------------------------
   Information exports
   ------------------------------------------------------------------------ */

/* SQLGetInfo in both forms: a number goes straight into the caller's
   buffer; a text answer is copied by the form's output rule,
   out(dbc, text). */
template <class Out>
SQLRETURN info_entry(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT *length,
                     Out &&out) noexcept {
  return nvodbc_entry<Dbc>(handle, Diag::keep, [&](Dbc *dbc) {
    /* Some answers are rendered into the connection (its data source's
       name and user, the current database) and replaced by the next
       call: the text is copied out before another thread can free it. */
    std::lock_guard<DbcMutex> hold(dbc->lock);
    const char *text;
    SQLRETURN rc = NorvikGetInfo(dbc, type, &text, value, length);
    if (rc != SQL_SUCCESS || !text) return rc;
    return out(dbc, text);
  });
}

/* SQLNativeSql in both forms: the statement text comes back unchanged
   (the server reads the ODBC escapes itself).  Lengths count the form's
   units; a buffer receives at most buffer_length - 1 of them and a NUL,
   and a text that does not fit whole with its NUL records "01004". */
template <class Char>
SQLRETURN native_sql_entry(SQLHDBC handle, const Char *in, SQLINTEGER in_length, Char *out,
                           SQLINTEGER out_max, SQLINTEGER *out_length) noexcept {
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    if (!in) return set_conn_error(dbc, NVERR_HY009, nullptr, 0);
    if (in_length == SQL_NTS) {
      in_length = 0;
      while (in[in_length]) ++in_length;
    } else if (in_length < 0) {
      return set_conn_error(dbc, NVERR_HY090, nullptr, 0);
    }
    if (out_length) *out_length = in_length;
    if (out && out_max > 0) {
      const SQLINTEGER n = in_length < out_max - 1 ? in_length : out_max - 1;
      if (n > 0) std::memcpy(out, in, static_cast<size_t>(n) * sizeof(Char));
      out[n] = 0;
    }
    if (out_max <= in_length) return set_conn_error(dbc, NVERR_01004, nullptr, 0);
    return SQLRETURN{SQL_SUCCESS};
  });
}

/* SQLGetTypeInfo in both forms: no text to convert. */
inline SQLRETURN type_info_entry(SQLHSTMT handle, SQLSMALLINT type) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::keep,
                            [&](Stmt *stmt) { return NorvikGetTypeInfo(stmt, type); });
}

/* ------------------------------------------------------------------------
   Describe exports
   ------------------------------------------------------------------------ */
/* SQLColAttribute, SQLColAttributes and their wide twins: a numeric
   answer goes straight into the caller's cell; a text answer is copied by
   the form's output rule, out(stmt, text). */
template <class Out>
SQLRETURN col_attribute_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                              SQLLEN *number, Out &&out) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    const char *text = nullptr;
    const SQLRETURN rc = NorvikColAttribute(stmt, column, field, &text, number);
    if (!SQL_SUCCEEDED(rc) || !text) return rc;
    return out(stmt, text, rc);
  });
}
/* SQLColAttribute and SQLColAttributes, SQLColAttributeW and
   SQLColAttributesW: one body per form, the wide one measuring the text
   buffer and its length in bytes. */
inline SQLRETURN SQLColAttributeImpl(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                                     SQLPOINTER text, SQLSMALLINT buffer_length,
                                     SQLSMALLINT *length, SQLLEN *number) noexcept {
  return col_attribute_entry(handle, column, field, number,
                             [&](Stmt *stmt, const char *answer, SQLRETURN rc) {
                               return ansi_output_rule(SQL_HANDLE_STMT, stmt, answer, text,
                                                       buffer_length, length, rc);
                             });
}
inline SQLRETURN SQLColAttributeWImpl(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                                      SQLPOINTER text, SQLSMALLINT buffer_length,
                                      SQLSMALLINT *length, SQLLEN *number) noexcept {
  return col_attribute_entry(handle, column, field, number,
                             [&](Stmt *stmt, const char *answer, SQLRETURN rc) {
                               return wide_output_rule(SQL_HANDLE_STMT, stmt, answer, text,
                                                       buffer_length, WideUnits::bytes, length,
                                                       rc);
                             });
}
/* SQLDescribeCol in both forms: the numbers go straight into the caller's
   cells; the name is copied by the form's output rule, out(stmt, name, rc),
   and freed here when the worker made it.  A name the worker could not
   make is the client's out-of-memory error. */
template <class Out>
SQLRETURN describe_col_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT *type,
                             SQLULEN *size, SQLSMALLINT *digits, SQLSMALLINT *nullable,
                             Out &&out) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    char *name = nullptr;
    int allocated = 0;
    const SQLRETURN rc =
        NorvikDescribeCol(stmt, column, &name, &allocated, type, size, digits, nullable);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (allocated < 0) {
      set_mem_error(&stmt->dbc->handle);
      return handle_connection_error(stmt);
    }
    const nv_heap_ptr<char> owned(allocated > 0 ? name : nullptr);
    return out(stmt, name, rc);
  });
}

/* ------------------------------------------------------------------------
   Cursor-name exports
   ------------------------------------------------------------------------ */

/* SQLGetCursorName in both forms: a negative buffer length is "HY090";
   the name is copied by the form's output rule, out(stmt, name). */
template <class Out>
SQLRETURN cursor_name_entry(SQLHSTMT handle, SQLSMALLINT buffer_length, Out &&out) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    if (buffer_length < 0) return set_error(stmt, NVERR_HY090, nullptr, 0);
    const char *name = NorvikGetCursorName(stmt);
    if (!name) return set_error(stmt, NVERR_HY001, nullptr, 4001);
    return out(stmt, name);
  });
}

/* A conversion of a statement function's input text that ran out of
   memory: the client's out-of-memory error. */
inline SQLRETURN text_copy_out_of_memory(Stmt *stmt) {
  set_mem_error(&stmt->dbc->handle);
  return handle_connection_error(stmt);
}

/* "22018" for a connection text (a connection string, a data source
   name, user or password) that is not well-formed UTF-16: nothing of it
   is used. */
inline SQLRETURN unconvertible_connect_text(Dbc *dbc) {
  return set_dbc_error(dbc, "22018",
                       "The connection text is not well-formed UTF-16 (an unpaired surrogate)", 0);
}

/* The record of a cursor name with characters the connection character
   set cannot hold. */
inline SQLRETURN unconvertible_cursor_name(Stmt *stmt) {
  return set_error(stmt, NVERR_HY000,
                   "Cursor name included characters that could not be converted to connection "
                   "character set",
                   0);
}

/* ------------------------------------------------------------------------
   Attribute exports
   ------------------------------------------------------------------------ */

/* The buffer ODBC 2's SQLGetConnectOption writes a text option into. */
constexpr SQLINTEGER NVODBC_OPTION_TEXT_SIZE = SQL_MAX_OPTION_STRING_LENGTH;

/* SQLSetStmtAttr and SQLGetStmtAttr, whose forms do not differ: no
   attribute of a statement is text. */
inline SQLRETURN set_stmt_attr_entry(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER length) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::keep, [&](Stmt *stmt) {
    return NorvikSetStmtAttr(stmt, attribute, value, length);
  });
}

inline SQLRETURN get_stmt_attr_entry(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER buffer_length, SQLINTEGER *length) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::keep, [&](Stmt *stmt) {
    return NorvikGetStmtAttr(stmt, attribute, value, buffer_length, length);
  });
}

/* ODBC 2's SQLSetConnectOption and SQLGetConnectOption over the
   connection attribute function of their form: the current catalog as a
   NUL-terminated text (read into an option buffer of
   NVODBC_OPTION_TEXT_SIZE bytes), every other option a number. */
template <SQLRETURN (*Set)(Dbc *, SQLINTEGER, SQLPOINTER, SQLINTEGER)>
SQLRETURN set_connect_option_entry(SQLHDBC handle, SQLUSMALLINT option, SQLULEN value) noexcept {
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return Set(dbc, option, reinterpret_cast<SQLPOINTER>(value),
               option == SQL_CURRENT_QUALIFIER ? SQL_NTS : 0);
  });
}

template <SQLRETURN (*Get)(Dbc *, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *)>
SQLRETURN get_connect_option_entry(SQLHDBC handle, SQLUSMALLINT option, SQLPOINTER value) noexcept {
  return nvodbc_entry<Dbc>(handle, Diag::clear, [&](Dbc *dbc) {
    return Get(dbc, option, value, option == SQL_CURRENT_QUALIFIER ? NVODBC_OPTION_TEXT_SIZE : 0,
               nullptr);
  });
}

/* ------------------------------------------------------------------------
   Catalog exports
   ------------------------------------------------------------------------ */

/* The catalog-name input rule of the catalog functions: each name is
   converted by the input rule In (AnsiTextIn or WideTextIn) and the
   worker gets the texts and their lengths.  A name that was given stays
   given, also when it converts to nothing: an empty name asks for
   something else than a null one.  Characters that cannot be converted
   become "?" without a record; a wide name with an unpaired surrogate is
   "22018" and nothing is asked.  CatalogName is in catalog.h. */

template <class In, class Char, size_t N, class Worker>
SQLRETURN nvodbc_catalog_entry(SQLHSTMT handle,
                               const std::array<std::pair<Char *, SQLSMALLINT>, N> &names,
                               Worker &&worker) noexcept {
  return nvodbc_entry<Stmt>(handle, Diag::clear, [&](Stmt *stmt) {
    static SQLCHAR empty[] = "";
    std::optional<In> copies[N];
    std::array<CatalogName, N> args{};
    for (size_t i = 0; i < N; ++i) {
      In &copy = copies[i].emplace(stmt->dbc, names[i].first, names[i].second);
      if (copy.out_of_memory()) {
        set_mem_error(&stmt->dbc->handle);
        return handle_connection_error(stmt);
      }
      if (copy.malformed())
        return nvodbc_set_stmt_error(
            stmt, "22018", "The name is not well-formed UTF-16 (an unpaired surrogate)", 0);
      if (copy.length() > SHRT_MAX) return set_error(stmt, NVERR_HY090, nullptr, 0);
      args[i].text = names[i].first && !copy.text() ? empty : copy.text();
      args[i].length = static_cast<SQLSMALLINT>(copy.length());
    }
    return worker(stmt, args.data());
  });
}

#endif /* NV_DRIVER_ENTRY_H */
