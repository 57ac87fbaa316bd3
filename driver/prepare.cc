/*
  prepare.cc - statements prepared on the client: the statement text
  routines (copies, case-blind keyword tests, escaping for driver-built
  SQL), the marker scan that keeps a prepared text with the positions of
  its parameter markers, SQLPrepare behind its two entry points, and
  parameter binding with the small parameter functions around it.

  Preparing sends nothing to the server, and binding only fills
  descriptor records: values are read and written into the text as SQL
  literals when the statement executes (render.cc).
*/
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/internal_statements.h"
#include "driver/prepare.h"
#include "driver/statement_reader.h"
#include "driver/text_rules.h"

/* ------------------------------------------------------------------------
   Statement text routines
   ------------------------------------------------------------------------ */

namespace {

/* Case as the C locale has it, whatever locale the application set. */
int to_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

/* The first word of the text, after white space and comments, begins
   with the keyword. */
bool begins_with_keyword(const char *text, const char *keyword) {
  if (!text) return false;
  const std::string_view word = first_word(ReadRules{}, text);
  const size_t n = std::strlen(keyword);
  return word.size() >= n && nvodbc_casecmp(word.data(), keyword, n) == 0;
}

}  // namespace

char *dupp_str(const char *text, SQLINTEGER length) {
  if (!text) {
    text = "";
    length = 0;
  }
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  auto *copy = static_cast<char *>(nv_malloc(n + 1, NV_FLAG_REPORT));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

const char *fix_str(char *buffer, size_t buffer_size, const char *text, SQLINTEGER length) {
  if (!text) return "";
  if (length == SQL_NTS) return text;
  if (length < 0 || static_cast<size_t>(length) >= buffer_size) return nullptr;
  std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = 0;
  return buffer;
}

int nvodbc_casecmp(const char *a, const char *b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int x = to_upper(static_cast<unsigned char>(a[i]));
    int y = to_upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

int nvodbc_strcasecmp(const char *a, const char *b) { return nvodbc_casecmp(a, b, SIZE_MAX); }

bool is_select_statement(const char *text) { return begins_with_keyword(text, "SELECT"); }
bool is_insert_statment(const char *text) { return begins_with_keyword(text, "INSERT"); }
bool is_load_statment(const char *text) { return begins_with_keyword(text, "LOAD"); }
bool is_call_statement(const char *text) { return begins_with_keyword(text, "CALL"); }

/* ------------------------------------------------------------------------
   The marker scan
   ------------------------------------------------------------------------ */

bool nvodbc_scan_markers(const ReadRules &rules, const char *text, const char *end,
                         dynamic_array *positions, MarkerScan *found) {
  bool leading = true; /* nothing but white space and comments seen yet */
  bool statement_start = true;
  MarkerScan scan;
  TextReader reader(rules, text, end);
  for (TextPiece piece; (piece = reader.next()).piece != Piece::end;) {
    const char *p = piece.begin;
    if (leading) {
      if (piece.is_space()) continue;
      leading = false;
      if (piece.is('{')) {
        scan.open_brace = p;
        continue;
      }
    }
    if (!piece.is_space()) {
      if (statement_start && piece.is_word("SET") && !scan.names_sql_mode)
        scan.names_sql_mode = set_names_sql_mode(reader);
      statement_start = piece.is(';');
    }
    if (piece.ambiguous && !scan.ambiguous) {
      scan.ambiguous = piece.begin;
      scan.ambiguous_length = static_cast<size_t>(piece.end - piece.begin);
    }
    if (piece.is('}') && scan.open_brace) {
      /* Only outside quoted parts and comments: there a brace is data.  A
         brace right after "--" stays: as a blank it would open a comment
         that takes in the rest of its line. */
      const bool after_dashes = p - text >= 2 && p[-1] == '-' && p[-2] == '-';
      scan.close_brace = after_dashes ? nullptr : p;
    } else if (piece.is('?')) {
      const uint64_t offset = static_cast<uint64_t>(p - text);
      if (insert_dynamic(positions, &offset)) return false;
    }
  }
  if (found) *found = scan;
  return true;
}

bool nvodbc_values_group(const ReadRules &rules, const char *text, const char *end,
                         const uint64_t *markers, uint32_t count, uint64_t *begin,
                         uint64_t *group_end) {
  if (count == 0) return false;
  /* The first VALUES (or VALUE) outside parentheses, then its one group. */
  TextReader reader(rules, text, end);
  int depth = 0;
  for (TextPiece piece;;) {
    piece = reader.next_significant();
    if (piece.piece == Piece::end) return false;
    if (piece.is('(')) {
      ++depth;
    } else if (piece.is(')')) {
      --depth;
    } else if (depth == 0 && (piece.is_word("VALUES") || piece.is_word("VALUE"))) {
      break;
    }
  }
  const TextPiece open = reader.next_significant();
  if (!open.is('(')) return false; /* VALUES ROW(...), or no list at all */
  const char *close = nullptr;
  for (depth = 1; !close;) {
    const TextPiece piece = reader.next_significant();
    if (piece.piece == Piece::end) return false;
    if (piece.is('(')) {
      ++depth;
    } else if (piece.is(')') && --depth == 0) {
      close = piece.begin;
    }
  }
  /* A second group would be inserted once for every row. */
  if (reader.next_significant().is(',')) return false;
  const auto b = static_cast<uint64_t>(open.begin - text), e = static_cast<uint64_t>(close - text);
  if (markers[0] <= b || markers[count - 1] >= e) return false;
  *begin = b;
  *group_end = e + 1;
  return true;
}

/* ------------------------------------------------------------------------
   Preparing
   ------------------------------------------------------------------------ */

namespace {

/* The kind of the statement's text, with what its marker scan found.
   Only whether a SET changes sql_mode depends on how the session reads
   quoted parts. */
StatementKind kind_of(const Stmt *stmt, const MarkerScan &scan) {
  const char *text = stmt->stmt_text;
  const std::string_view first = first_word(ReadRules{}, text);
  StatementKind kind;
  kind.call = is_call_statement(text);
  kind.select = is_select_statement(text);
  kind.read = is_keyword(first, "SELECT") || is_keyword(first, "SHOW");
  kind.set_names = is_set_names_statement(stmt->dbc->cxn_charset, text);
  kind.names_sql_mode = scan.names_sql_mode;
  return kind;
}

/* Forgets the statement's text and markers: nothing is prepared. */
void forget_text(Stmt *stmt) {
  nv_no_flags_free(stmt->stmt_text);
  stmt->stmt_text = stmt->stmt_text_end = nullptr;
  stmt->marker_positions.count = 0;
  stmt->marker_count = 0;
  stmt->open_brace = stmt->close_brace = 0;
  stmt->text_kind = {};
  stmt->state = ST_UNKNOWN;
}

/* The reading a statement's markers were found under, as
   Stmt::markers_mode keeps it. */
uint8_t markers_mode_of(const ReadRules &rules) {
  return static_cast<uint8_t>((rules.backslash_escapes ? 0 : 1) | (rules.ansi_quotes ? 2 : 0));
}

/* Whether a value written at one of the markers may run into the text
   beside it: a byte before it that a word can hold (any byte from 0x40 on
   in a multibyte set, where it may end a character), a quote or another
   marker, or a quote or a word after it.  Rendering looks closer only
   then. */
bool markers_have_neighbours(const ReadRules &rules, const char *text, const uint64_t *markers,
                             uint32_t count) {
  const bool multibyte = rules.cs && rules.cs->cset->ismbchar;
  const auto quote = [](char c) { return c == '\'' || c == '"' || c == '`'; };
  for (uint32_t i = 0; i < count; ++i) {
    const char *marker = text + markers[i];
    if (quote(marker[1]) || is_word_byte(static_cast<unsigned char>(marker[1]))) return true;
    if (markers[i] == 0) continue;
    const auto before = static_cast<unsigned char>(marker[-1]);
    if (is_word_byte(before) || quote(marker[-1]) || before == '?' || (multibyte && before >= 0x40))
      return true;
  }
  return false;
}

/* Finds the markers of the statement's text by the rules, with one APD
   and one IPD record for each (records that exist keep their bindings,
   so a statement prepared again keeps the application's), and what else
   the scan tells; a collected INSERT keeps its collection only while its
   VALUES group still holds every marker.  False when memory runs out. */
bool find_markers(Stmt *stmt, const ReadRules &rules) {
  dynamic_array *positions = &stmt->marker_positions;
  positions->count = 0;
  const char *text = stmt->stmt_text, *end = stmt->stmt_text_end;
  MarkerScan scan;
  if (!nvodbc_scan_markers(rules, text, end, positions, &scan)) return false;
  const uint32_t count = positions->count;
  if (count > 0 && !(desc_get_rec(stmt->apd, static_cast<int>(count - 1), true) &&
                     desc_get_rec(stmt->ipd, static_cast<int>(count - 1), true)))
    return false;
  stmt->marker_count = count;
  stmt->markers_mode = markers_mode_of(rules);
  stmt->marker_neighbours = markers_have_neighbours(
      rules, text, reinterpret_cast<const uint64_t *>(positions->buffer), count);
  const auto brace = [text](const char *at) {
    return at ? static_cast<uint64_t>(at - text) + 1 : 0;
  };
  stmt->open_brace = brace(scan.open_brace);
  stmt->close_brace = brace(scan.close_brace);
  stmt->text_kind = kind_of(stmt, scan);
  stmt->ambiguous_at = scan.ambiguous ? static_cast<uint64_t>(scan.ambiguous - text) : 0;
  stmt->ambiguous_length = static_cast<uint32_t>(scan.ambiguous_length);
  /* Rows are collected only where the collected statement inserts what
     the rows one by one would: every marker inside the one VALUES group,
     which is repeated per row while the text around it stays once. */
  if (stmt->batch_insert)
    stmt->batch_insert = nvodbc_values_group(
        rules, text, end, reinterpret_cast<const uint64_t *>(positions->buffer), count,
        &stmt->values_group_begin, &stmt->values_group_end);
  return true;
}

/* "42000" naming the quoted part whose end depends on how a server reads
   a backslash: its first characters, never a character cut. */
SQLRETURN ambiguous_literal(Stmt *stmt) {
  const charset_info *cs = stmt->dbc->cxn_charset;
  const char *literal = stmt->stmt_text + stmt->ambiguous_at;
  const char *end = literal + stmt->ambiguous_length;
  constexpr size_t kShown = 40;
  const char *shown = literal;
  while (shown < end) {
    unsigned l = cs && cs->cset->ismbchar ? cs->cset->ismbchar(cs, shown, end) : 0;
    if (l < 1) l = 1;
    if (static_cast<size_t>(shown - literal) + l > kShown) break;
    shown += l;
  }
  char message[256];
  std::snprintf(message, sizeof message,
                "No parameter is put into a statement whose literal %.*s%s ends in one place "
                "for a server that takes one byte after a backslash and in another for one that "
                "takes the whole character",
                static_cast<int>(shown - literal), literal, shown < end ? "..." : "");
  return nvodbc_set_stmt_error(stmt, "42000", message, 0);
}

}  // namespace

SQLRETURN nvodbc_markers_for_values(Stmt *stmt) {
  const ReadRules rules = read_rules_of(stmt->dbc);
  if (markers_mode_of(rules) != stmt->markers_mode && !find_markers(stmt, rules)) {
    forget_text(stmt);
    return out_of_memory(stmt);
  }
  if (stmt->marker_count > 0 && stmt->ambiguous_length > 0) return ambiguous_literal(stmt);
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over) {
  nvodbc_clear_error(&stmt->error);
  char *kept = reinterpret_cast<char *>(text);
  const bool own = hand_over && text;
  if (length < 0 && length != SQL_NTS) {
    if (own) nv_no_flags_free(kept);
    return set_error(stmt, NVERR_HY090, nullptr, 0);
  }
  if (!own && !(kept = dupp_str(kept, length))) return out_of_memory(stmt);
  forget_text(stmt);
  stmt->stmt_text = kept;
  const size_t n = !text || length == SQL_NTS ? std::strlen(kept) : static_cast<size_t>(length);
  stmt->stmt_text_end = kept + n;

  const DataSource *ds = stmt->dbc->ds;
  stmt->batch_insert =
      ds && ds->cache_insert_values && stmt->dbc->autocommit_wish == 2 && is_insert_statment(kept);
  if (!find_markers(stmt, read_rules_of(stmt->dbc))) {
    forget_text(stmt);
    return out_of_memory(stmt);
  }
  stmt->next_dae_param = 0;
  stmt->outputs_read = 0;
  stmt->state = ST_PREPARED;
  return SQL_SUCCESS;
}

SQLRETURN NorvikPrepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length, bool hand_over) {
  nv_no_flags_free(stmt->saved_text);
  stmt->saved_text = stmt->saved_text_end = nullptr;
  return nv_SQLPrepare(stmt, text, length, hand_over);
}

namespace {

/* The end of both prepare entry points: a conversion out of memory
   reports the client's error, characters that could not be converted
   "22018"; otherwise the statement takes the converted copy (or, when
   nothing needed converting, copies the caller's text). */
SQLRETURN prepare_converted(Stmt *stmt, TextCopy &in, SQLCHAR *text, bool converted) {
  if (in.out_of_memory()) {
    set_mem_error(&stmt->dbc->handle);
    return handle_connection_error(stmt);
  }
  if (in.errors() > 0)
    return nvodbc_set_stmt_error(stmt, "22018",
                                 "The statement text included characters that could not be "
                                 "converted to the connection character set",
                                 0);
  const SQLINTEGER length = in.length();
  if (converted) in.release();
  return NorvikPrepare(stmt, text, length, converted);
}

}  // namespace

SQLRETURN SQLPrepareImpl(Stmt *stmt, SQLCHAR *text, SQLINTEGER length) {
  AnsiTextIn in(stmt->dbc, text, length);
  return prepare_converted(stmt, in, in.text(), in.converted());
}

SQLRETURN SQLPrepareWImpl(Stmt *stmt, SQLWCHAR *text, SQLINTEGER length) {
  WideTextIn in(stmt->dbc, text, length);
  return prepare_converted(stmt, in, in.text(), in.text() != nullptr);
}

/* ------------------------------------------------------------------------
   Binding
   ------------------------------------------------------------------------ */

namespace {

SQLPOINTER as_value(SQLLEN number) { return reinterpret_cast<SQLPOINTER>(number); }

bool failed(SQLRETURN rc) { return rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO; }

}  // namespace

SQLRETURN nv_SQLBindParameter(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT io_type,
                              SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                              SQLSMALLINT decimal_digits, SQLPOINTER value,
                              SQLLEN buffer_length, SQLLEN *length_ptr) {
  nvodbc_clear_error(&stmt->error);
  if (number == 0) return set_error(stmt, NVERR_HY093, nullptr, 0);
  const int index = number - 1;
  DescRec *aprec = desc_get_rec(stmt->apd, index, true);
  DescRec *iprec = aprec ? desc_get_rec(stmt->ipd, index, true) : nullptr;
  if (!aprec || !iprec) return out_of_memory(stmt);
  if (aprec->par.alloced) {
    nv_no_flags_free(aprec->par.value);
    aprec->par.value = nullptr;
    aprec->par.alloced = 0;
  }
  desc_rec_init_apd(aprec);
  desc_rec_init_ipd(iprec);

  if (c_type == SQL_C_DEFAULT) {
    const DataSource *ds = stmt->dbc->ds;
    c_type = sql_type == SQL_BIGINT && ds && ds->dflt_bigint_bind_str ? SQL_C_CHAR
                                                                       : default_c_type(sql_type);
  }

  /* The values of a call on one record, in order; the first failure
     ends the binding. */
  struct Field {
    Desc *desc;
    SQLSMALLINT id;
    SQLPOINTER value;
    SQLINTEGER type;
  };
  auto set_all = [&](std::initializer_list<Field> fields) {
    for (const Field &f : fields) {
      SQLRETURN rc = stmt_SQLSetDescField(stmt, f.desc, static_cast<SQLSMALLINT>(number), f.id,
                                          f.value, f.type);
      if (failed(rc)) return rc;
    }
    return SQLRETURN{SQL_SUCCESS};
  };
  Desc *apd = stmt->apd, *ipd = stmt->ipd;
  SQLRETURN rc = set_all({
      {apd, SQL_DESC_CONCISE_TYPE, as_value(c_type), SQL_IS_SMALLINT},
      {apd, SQL_DESC_OCTET_LENGTH, as_value(buffer_length), NVODBC_IS_LEN},
      {apd, SQL_DESC_DATA_PTR, value, SQL_IS_POINTER},
      {apd, SQL_DESC_OCTET_LENGTH_PTR, length_ptr, SQL_IS_POINTER},
      {apd, SQL_DESC_INDICATOR_PTR, length_ptr, SQL_IS_POINTER},
      {ipd, SQL_DESC_CONCISE_TYPE, as_value(sql_type), SQL_IS_SMALLINT},
      {ipd, SQL_DESC_PARAMETER_TYPE, as_value(io_type), SQL_IS_SMALLINT},
  });
  if (failed(rc)) return rc;

  /* An INPUT_OUTPUT parameter of a CALL sends nothing here: its session
     variable gets the value the buffer holds at execution
     (render_inout_assignment), not the one it holds now. */
  const SQLPOINTER size = as_value(static_cast<SQLLEN>(column_size));
  const SQLPOINTER digits = as_value(decimal_digits);
  switch (sql_type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      rc = set_all({{ipd, SQL_DESC_LENGTH, size, NVODBC_IS_ULEN}});
      break;
    case SQL_NUMERIC: case SQL_DECIMAL:
      rc = set_all({{ipd, SQL_DESC_SCALE, digits, SQL_IS_SMALLINT},
                    {ipd, SQL_DESC_PRECISION, size, SQL_IS_SMALLINT}});
      break;
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      rc = set_all({{ipd, SQL_DESC_PRECISION, size, SQL_IS_SMALLINT}});
      break;
    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND: case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
      rc = set_all({{ipd, SQL_DESC_PRECISION, digits, SQL_IS_SMALLINT}});
      break;
    default:
      break;
  }
  if (failed(rc)) return rc;
  /* The setter may have moved the records; the APD record of the
     parameter exists now. */
  desc_get_rec(apd, index, false)->par.bound = 1;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLNumParams(Stmt *stmt, SQLSMALLINT *count) {
  if (count) *count = static_cast<SQLSMALLINT>(stmt->marker_count);
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLDescribeParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT *type, SQLULEN *size,
                              SQLSMALLINT *nullable) {
  if (number == 0 || number > stmt->marker_count)
    return set_error(stmt, NVERR_07009, "Invalid descriptor index", 0);
  /* Parameters are rendered as literals; the server never describes them,
     so every parameter reads as text of the largest size a value may
     have. */
  const DataSource *ds = stmt->dbc->ds;
  if (type) *type = SQL_VARCHAR;
  if (size) *size = ds && ds->big_packets ? 24 * 1024 * 1024 : 255;
  if (nullable) *nullable = SQL_NULLABLE_UNKNOWN;
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLParamOptions(Stmt *stmt, SQLULEN rows, SQLULEN *rows_processed) {
  SQLRETURN rc = stmt_SQLSetDescField(stmt, stmt->apd, 0, SQL_DESC_ARRAY_SIZE,
                                      as_value(static_cast<SQLLEN>(rows)), NVODBC_IS_ULEN);
  if (failed(rc)) return rc;
  return stmt_SQLSetDescField(stmt, stmt->ipd, 0, SQL_DESC_ROWS_PROCESSED_PTR, rows_processed,
                              SQL_IS_POINTER);
}

SQLRETURN nv_SQLSetScrollOptions(Stmt *stmt, SQLUSMALLINT rowset_size) {
  return stmt_SQLSetDescField(stmt, stmt->ard, 0, SQL_DESC_ARRAY_SIZE, as_value(rowset_size),
                              SQL_IS_USMALLINT);
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

SQLRETURN copy_str_data(SQLSMALLINT handle_type, SQLHANDLE handle, SQLCHAR *target,
                        SQLSMALLINT target_size, SQLSMALLINT *length_out, const char *source) {
  if (!source) source = "";
  const size_t n = std::strlen(source);
  if (target_size < 0 && target_size != SQL_NTS)
    return set_handle_error(handle_type, handle, NVERR_HY090, nullptr, 0);
  if (length_out) *length_out = static_cast<SQLSMALLINT>(n);
  if (target_size == SQL_NTS) {
    if (target) std::memcpy(target, source, n + 1);
    return SQL_SUCCESS;
  }
  const auto size = static_cast<size_t>(target_size);
  if (target && size > 0) {
    const size_t copied = n < size - 1 ? n : size - 1;
    std::memcpy(target, source, copied);
    target[copied] = 0;
  }
  return n >= size ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
