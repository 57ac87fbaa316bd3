/*
  execute.cc - running statements.

  The select limit and the sending of a text with the taking of its
  result, the rows of a parameter array (a statement per row, one SELECT
  joined by UNION ALL, or one INSERT whose VALUES list holds every row)
  with their statuses, data supplied at execution, cancelling, the row
  count and further results.  The parameters are written into the text by
  render.cc; rows read from a result are converted elsewhere.
*/
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/execute.h"
#include "driver/internal_statements.h"
#include "driver/log.h"
#include "driver/positioned.h"
#include "driver/prepare.h"
#include "driver/proc_params.h"
#include "driver/render.h"
#include "driver/scroller.h"

namespace {

/* Dbc::last_select_limit: the limit that stands for none, and the marker
   of the 0 sent for a pre-execute. */
constexpr uint64_t kNoLimit = ~uint64_t{0};
constexpr uint64_t kPreExecuteLimit = ~uint64_t{0} - 1;

constexpr std::string_view kUnionAll = " UNION ALL ";

/* Makes the session's select limit the one Dbc::last_select_limit would
   remember for `wanted` (0: DEFAULT; kPreExecuteLimit: 0; any other: that
   many rows), sending it only when it differs from the last one sent.
   Under the connection's lock, which the request the limit is for holds
   from here on: another statement's request in between would leave the
   session with its own. */
SQLRETURN send_select_limit(Dbc *dbc, uint64_t wanted) {
  assert(dbc->lock.held_by_caller());
  if (wanted == dbc->last_select_limit) return SQL_SUCCESS;
  char text[64];
  if (wanted == 0)
    std::snprintf(text, sizeof text, "set @@sql_select_limit=DEFAULT");
  else
    std::snprintf(text, sizeof text, "set @@sql_select_limit=%llu",
                  static_cast<unsigned long long>(wanted == kPreExecuteLimit ? 0 : wanted));
  query_print(dbc, NVLOG_INFO, "%s", text);
  const SQLRETURN rc = odbc_stmt(dbc, text);
  if (rc == SQL_SUCCESS) dbc->last_select_limit = wanted;
  return rc;
}

/* The client's last error as the statement's record: the SQLSTATE given,
   or with translate the one its number maps to (the given one for
   numbers without a mapping).  The number is the call's own failure
   (Stmt::failed_request). */
SQLRETURN client_error(Stmt *stmt, const char *state, bool translate) {
  NorvikHandle *handle = &stmt->dbc->handle;
  const unsigned int number = norvik_errno(handle);
  stmt->failed_request = number;
  char mapped[NVODBC_SQLSTATE_SIZE];
  if (translate) {
    const int row = std::string_view(state) == "08S01" ? NVERR_08S01 : NVERR_HY000;
    translate_error(mapped, row, number);
    state = mapped;
  }
  return nvodbc_set_stmt_error(stmt, state, norvik_error(handle), static_cast<SQLINTEGER>(number));
}

/* A result the client could not take: "08S01" when the connection is
   lost, else the client's own SQLSTATE, with its message and number. */
SQLRETURN result_failed(Stmt *stmt) {
  NorvikHandle *handle = &stmt->dbc->handle;
  const unsigned int number = norvik_errno(handle);
  stmt->failed_request = number;
  const char *state = is_connection_lost(number) ? "08S01" : norvik_sqlstate(handle);
  return nvodbc_set_stmt_error(stmt, state && *state ? state : "HY000", norvik_error(handle),
                               static_cast<SQLINTEGER>(number));
}

/* Appends to a text the statement keeps for reuse; its room doubles when
   it must grow, so a text rebuilt for every row soon stops allocating.
   False when memory runs out. */
bool append_kept(dynamic_string *str, const char *bytes, size_t count) {
  if (!str->text && init_dynamic_string(str, "", 1024, 1024)) return false;
  if (str->length + count >= str->capacity &&
      dynstr_realloc(str, std::max<size_t>(count + 1, str->capacity)))
    return false;
  return !dynstr_append_mem(str, bytes, count);
}

/* Takes the result of the request just answered.  A result set becomes
   the statement's and fills the IRD; without one the statement counts the
   rows the request changed (added to the count with `add`, which the rows
   of one execution share) and the counts of a LOAD.  `load` says whether
   the request was a LOAD statement; null when that is not known (a
   further result), and the information text then decides alone. */
SQLRETURN take_result(Stmt *stmt, bool stream, bool add, const char *load) {
  assert(stmt->dbc->lock.held_by_caller());
  NorvikHandle *handle = &stmt->dbc->handle;
  NorvikResult *result = stream ? norvik_use_result(handle) : norvik_store_result(handle);
  if (result) {
    {
      std::lock_guard<HandleLock> guard(stmt->result_lock);
      stmt->result = result;
      stmt->built.owned = 0;
    }
    /* This statement's own count: another statement's request may be the
       connection's latest by the time the application asks. */
    stmt->affected_rows = norvik_affected_rows(handle);
    return fix_result_types(stmt) < 0 ? SQL_ERROR : SQL_SUCCESS;
  }
  /* The client ends a connection that fails while it reads the rows,
     which leaves no fields: its error, not the field count, tells a
     failure from a statement without a result. */
  if (norvik_errno(handle) != 0) return result_failed(stmt);
  if (norvik_field_count(handle) != 0) return client_error(stmt, "HY000", false);
  stmt->state = ST_EXECUTED;
  const uint64_t count = norvik_affected_rows(handle);
  if (count != ~uint64_t{0}) stmt->affected_rows = add ? stmt->affected_rows + count : count;
  const char *info = norvik_info(handle);
  if (info && std::strstr(info, "Task") && std::strstr(info, "Skipped") &&
      (load ? is_load_statment(load) : std::strstr(info, "Loaded") != nullptr)) {
    uint64_t numbers[3];
    if (extract_nums_from_str(info, numbers) == 3) {
      stmt->load_task = static_cast<int64_t>(numbers[0]);
      stmt->load_skipped = static_cast<int64_t>(numbers[2]);
    }
  }
  return SQL_SUCCESS;
}

/* The server's code of a value it cut to fit its column. */
constexpr unsigned kDataTruncated = 1265;

/* The warnings the server gave for the statement it has just answered,
   added after the statement's records, each as "01000" (a value the
   server cut to fit its column: "01004") with the server's code as its
   native number and its text; `row_number` is the parameter row they are
   about (0: none).  They are read only when the answer counted warnings,
   so a statement without any sends nothing more.  Not for a streamed
   result, whose count comes with its last row, nor while further results
   of the statement wait, before which the connection carries nothing
   else (the last of them reads them), nor for a pre-execute.  The caller
   holds the connection's lock from the statement's sending on: another
   request on the connection would replace the server's list.  The
   client's counts stay those of the statement.  SQL_SUCCESS_WITH_INFO
   when a record was added. */
SQLRETURN take_server_warnings(Stmt *stmt, SQLLEN row_number) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  NorvikHandle *handle = &dbc->handle;
  const unsigned int counted = norvik_warning_count(handle);
  if (counted == 0 || stmt->pre_execute || streamed_result_open(dbc) ||
      norvik_more_results(handle))
    return SQL_SUCCESS;
  const uint64_t affected = handle->affected_rows, insert_id = handle->insert_id;
  static constexpr std::string_view kShowWarnings = "SHOW WARNINGS";
  query_print(dbc, NVLOG_INFO, "%s", kShowWarnings.data());
  NorvikResult *list = norvik_real_query(handle, kShowWarnings.data(), kShowWarnings.size()) == 0
                           ? norvik_store_result(handle)
                           : nullptr;
  bool added = false;
  if (list && list->field_count >= 3) {
    /* Level, code and message, a row per warning. */
    while (NorvikRow row = norvik_fetch_row(list)) {
      const unsigned long code = row[1] ? std::strtoul(row[1], nullptr, 10) : 0;
      if (!add_warning_record(stmt, code == kDataTruncated ? "01004" : "01000",
                              row[2] ? row[2] : "", static_cast<SQLINTEGER>(code), row_number))
        break;
      added = true;
    }
  } else if (!list) {
    char text[NVODBC_MESSAGE_SIZE];
    std::snprintf(text, sizeof text,
                  "The server's warnings about the statement could not be read: %s",
                  norvik_error(handle));
    added = add_warning_record(stmt, "01000", text,
                               static_cast<SQLINTEGER>(norvik_errno(handle)), row_number);
  }
  norvik_free_result(list);
  handle->affected_rows = affected;
  handle->insert_id = insert_id;
  return added ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

/* A request that failed after SQLCancel marked the statement: the server
   stopped it for the cancel ("HY008"), unless the connection is gone. */
SQLRETURN cancelled_or(Stmt *stmt, SQLRETURN rc) {
  if (rc != SQL_ERROR || !cancel_marked(stmt) || is_connection_lost(stmt->failed_request))
    return rc;
  return operation_canceled(stmt);
}

/* After a statement that set the session's sql_mode (as far as its text
   tells): the mode is read again now, or, while results of the statement
   wait to be read, once they have been. */
void sql_mode_may_have_changed(Stmt *stmt) {
  Dbc *dbc = stmt->dbc;
  dbc->sql_mode_stale = 1;
  if (!norvik_more_results(&dbc->handle) && dbc->handle.status == NORVIK_STATUS_READY)
    reget_sql_mode(dbc);
}

/* Keeps the session's select limit as the statement's request needs it:
   0 for a pre-execute, else the statement's maximum rows.  In the hold of
   the request. */
SQLRETURN select_limit_for(Stmt *stmt) {
  return stmt->pre_execute ? send_select_limit(stmt->dbc, kPreExecuteLimit)
                           : set_sql_select_limit(stmt->dbc, stmt->options.max_rows);
}

/* Sends a text of the statement's and takes its result: the server's
   select limit made what the statement needs first, the query log, the
   alive check, and the prefetch scroller's text in place of a
   forward-only SELECT where it applies, and after the answer the
   server's warnings about the statement, which are about parameter row
   `row_number` (0: none).  The text (NUL-terminated at `length`) stays
   the caller's. */
SQLRETURN send_and_take(Stmt *stmt, const char *text, size_t length, SQLLEN row_number) {
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  /* The failed statement left its error in the client and on the
     connection; the statement that could not run reports it too. */
  if (select_limit_for(stmt) != SQL_SUCCESS) return client_error(stmt, "HY000", true);
  query_print(dbc, NVLOG_INFO, "%s", text);
  /* A cancel since the execution began: nothing goes to the server. */
  if (cancel_marked(stmt)) return operation_canceled(stmt);
  if (check_if_server_is_alive(dbc)) return client_error(stmt, "08S01", true);
  const char *send = text;
  size_t send_length = length;
  if (scroller_query(stmt, text, length, &send, &send_length))
    query_print(dbc, NVLOG_INFO, "%s", send);
  if (norvik_real_query(handle, send, send_length) != 0) {
    query_print(dbc, NVLOG_ERROR, "%s, %s", norvik_error(handle), text);
    return cancelled_or(stmt, client_error(stmt, "HY000", true));
  }
  query_print(dbc, NVLOG_INFO, "query has been executed");
  const bool stream = streams_result(stmt) && !stmt->pre_execute;
  SQLRETURN rc = take_result(stmt, stream, true, text);
  if (rc == SQL_SUCCESS) rc = take_server_warnings(stmt, row_number);
  if (stmt->text_kind.names_sql_mode) sql_mode_may_have_changed(stmt);
  return cancelled_or(stmt, rc);
}

/* run_query: send_and_take in the hold of the connection's lock that the
   caller took for the request (the rendering of its parameters included),
   so that the session's settings it is sent under are the ones it was
   made for.  A streamed result of another statement still open, or
   further results of another statement's, refuse it before anything is
   written or sent; the results it leaves to read are the statement's.
   A pre-execute puts the statement's own select limit back before the
   hold ends. */
SQLRETURN run_query(Stmt *stmt, const char *text, size_t length, SQLLEN row_number) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  if (!text) return SQL_ERROR;
  if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return refused;
  if (length == 0) length = std::strlen(text);
  dbc->results_owner = stmt;
  const SQLRETURN rc = send_and_take(stmt, text, length, row_number);
  if (stmt->pre_execute && dbc->last_select_limit == kPreExecuteLimit &&
      set_sql_select_limit(dbc, stmt->options.max_rows) != SQL_SUCCESS)
    return nvodbc_set_stmt_error(stmt, "08S01", "set @@sql_select_limit fail", 0);
  return rc;
}

/* The status of a parameter row from its code: SQL_PARAM_SUCCESS,
   SQL_PARAM_SUCCESS_WITH_INFO, or for any failure
   SQL_PARAM_DIAG_UNAVAILABLE (the row whose diagnostic the statement
   keeps becomes SQL_PARAM_ERROR at the end).  Nothing is written through
   a null cell.  True when the row failed. */
bool map_error_to_param_status(SQLUSMALLINT *status, SQLRETURN rc) {
  const SQLUSMALLINT value = rc == SQL_SUCCESS             ? SQL_PARAM_SUCCESS
                             : rc == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO
                                                           : SQL_PARAM_DIAG_UNAVAILABLE;
  if (status) *status = value;
  return value == SQL_PARAM_DIAG_UNAVAILABLE;
}

/* After a failed request: true when the connection is gone, as the
   call's own failure says (its record says "08S01" already).  Neither the
   record, which is the application's to read, nor the client's error,
   which another statement's request may have replaced since the lock was
   released, is read here. */
bool connection_lost(const Stmt *stmt) { return is_connection_lost(stmt->failed_request); }

/* The first record from `from` whose length of row `row` asks for data at
   execution; -1 when none does. */
int dae_record(Desc *apd, uint32_t from, uint32_t count, SQLULEN row) {
  for (uint32_t i = from; i < count; ++i) {
    const DescRec *rec = desc_get_rec(apd, static_cast<int>(i), false);
    if (!rec) break;
    const auto *cell = static_cast<const SQLLEN *>(ptr_offset_adjust(
        rec->octet_length_ptr, apd->bind_offset_ptr, apd->bind_type, sizeof(SQLLEN), row));
    if (!cell) continue;
    const SQLLEN length = read_cell<SQLLEN>(cell);
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET)
      return static_cast<int>(i);
  }
  return -1;
}

/* Before a CALL runs, the session variable of each INPUT_OUTPUT parameter
   gets the value of row `row`, so that the procedure reads it. */
SQLRETURN assign_inout_parameters(Stmt *stmt, SQLULEN row) {
  for (uint32_t i = 0; i < stmt->marker_count; ++i) {
    const DescRec *iprec = desc_get_rec(stmt->ipd, static_cast<int>(i), false);
    if (!iprec || iprec->parameter_type != SQL_PARAM_INPUT_OUTPUT) continue;
    char *text = nullptr;
    SQLRETURN rc = render_inout_assignment(stmt, i, row, &text);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    query_print(stmt->dbc, NVLOG_INFO, "%s", text);
    rc = odbc_stmt(stmt->dbc, text);
    nv_no_flags_free(text);
    if (rc != SQL_SUCCESS) return client_error(stmt, "HY000", true);
  }
  return SQL_SUCCESS;
}

/* The parameters are written into the connection's network buffer, which
   goes with a lost connection: a data source that reconnects
   (AUTO_RECONNECT) makes the session again first, and a connection that
   stays lost is "08S01", as sending the statement would have found it.
   The connection's lock is held. */
SQLRETURN session_for_parameters(Stmt *stmt) {
  assert(stmt->dbc->lock.held_by_caller());
  NorvikHandle *handle = &stmt->dbc->handle;
  if (handle->net.vio || norvik_reconnect(handle) == 0) return SQL_SUCCESS;
  return client_error(stmt, "08S01", true);
}

/* After a CALL that answered with no result set and nothing after it:
   its output parameters, read back in the hold that sent it (an
   application that calls no SQLMoreResults, as nothing tells it to, reads
   them after SQLExecute).  `rc` is the CALL's code, which a failed
   read-back replaces. */
SQLRETURN read_outputs(Stmt *stmt, SQLRETURN rc) {
  assert(stmt->dbc->lock.held_by_caller());
  if (!SQL_SUCCEEDED(rc) || stmt->result || norvik_more_results(&stmt->dbc->handle)) return rc;
  const SQLRETURN read = save_proc_param(stmt);
  return read == SQL_SUCCESS ? rc : read;
}

/* Renders row `row` into the statement's kept row text and sends it, in
   one hold of the connection's lock: the values are written for the
   session's escape and quote modes, which only a request can change.
   With `outputs` the output parameters of a CALL are read back in the
   same hold.  *sent says whether a statement went to the server. */
SQLRETURN execute_row(Stmt *stmt, SQLULEN row, bool outputs, bool *sent) {
  Dbc *dbc = stmt->dbc;
  /* Held already for a statement the driver built (execute_in_hold). */
  LockUnlessHeld guard(dbc->lock);
  /* The network buffer holds another statement's streamed row, or
     another statement's results wait. */
  if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return refused;
  if (SQLRETURN rc = session_for_parameters(stmt); rc != SQL_SUCCESS) return rc;
  SQLULEN length = 0;
  const SQLRETURN rendered = insert_params(stmt, row, nullptr, &length);
  if (rendered != SQL_SUCCESS && rendered != SQL_SUCCESS_WITH_INFO) return rendered;
  stmt->row_text.length = 0;
  if (!append_kept(&stmt->row_text, reinterpret_cast<char *>(dbc->handle.net.buff), length))
    return out_of_memory(stmt);
  if (stmt->text_kind.call) {
    if (SQLRETURN rc = assign_inout_parameters(stmt, row); rc != SQL_SUCCESS) return rc;
  }
  *sent = true;
  /* The warnings of a row of an array name the row. */
  const SQLLEN row_number = stmt->apd->array_size > 1 ? static_cast<SQLLEN>(row + 1) : 0;
  SQLRETURN rc = run_query(stmt, stmt->row_text.text, length, row_number);
  rc = rc == SQL_SUCCESS ? rendered : rc;
  return outputs ? read_outputs(stmt, rc) : rc;
}

/* How a statement's text ends, for what is written after it: outside
   anything, in a comment that a line feed ends, or inside a quoted part
   or a slash-star comment, which would take in anything after it. */
enum class TextEnd { closed, line_comment, open };

TextEnd text_end(const Stmt *stmt) {
  TextReader reader(read_rules_of(stmt->dbc), stmt->stmt_text, stmt->stmt_text_end);
  TextPiece last;
  for (TextPiece piece; (piece = reader.next()).piece != Piece::end;) last = piece;
  if (reader.in_running_comment()) return TextEnd::open;
  if (!last.open) return TextEnd::closed;
  return last.piece == Piece::comment && (*last.begin == '#' || *last.begin == '-')
             ? TextEnd::line_comment
             : TextEnd::open;
}

/* One more row of a SELECT parameter array, rendered in parentheses after
   the rows so far (joined by UNION ALL) in the network buffer, whose first
   *length bytes they are, so that each row's ORDER BY and LIMIT stay its
   own; `close` ends the row (a line feed first after a line comment).  The
   connection's lock is held across the rows.  *length grows only when
   the row renders. */
SQLRETURN append_union_row(Stmt *stmt, SQLULEN row, bool first, std::string_view close,
                           SQLULEN *length) {
  assert(stmt->dbc->lock.held_by_caller());
  /* Nothing is sent between the rows, which the lock holds together. */
  if (first)
    if (SQLRETURN rc = session_for_parameters(stmt); rc != SQL_SUCCESS) return rc;
  Net *net = &stmt->dbc->handle.net;
  SQLULEN at = *length;
  const auto add = [&](std::string_view text) {
    if (!add_to_buffer(net, reinterpret_cast<char *>(net->buff) + at, text.data(), text.size()))
      return false;
    at += text.size();
    return true;
  };
  if ((!first && !add(kUnionAll)) || !add("(")) return buffer_failure(stmt);
  SQLRETURN rc = insert_params(stmt, row, nullptr, &at);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  if (!add(close)) return buffer_failure(stmt);
  *length = at;
  return rc;
}

/* One more row of a collected INSERT: the statement's VALUES group with
   the row's values, and a comma, after the rows so far in batch_text.
   The connection's lock is held across the rows, as for a SELECT array:
   every row is written for the session the INSERT is sent to. */
SQLRETURN append_batch_values(Stmt *stmt, SQLULEN row) {
  Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  if (SQLRETURN rc = session_for_parameters(stmt); rc != SQL_SUCCESS) return rc;
  Net *net = &dbc->handle.net;
  char *pos = reinterpret_cast<char *>(net->buff);
  SQLRETURN rc = render_span(stmt, row, stmt->values_group_begin, stmt->values_group_end, &pos);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  const char *start = reinterpret_cast<char *>(net->buff);
  if (!append_kept(&stmt->batch_text, start, static_cast<size_t>(pos - start)) ||
      !append_kept(&stmt->batch_text, ",", 1))
    return out_of_memory(stmt);
  return rc;
}

/* How the rows of a parameter array reach the server. */
enum class ArrayMode {
  rows,         /* a statement per row */
  select_union, /* one SELECT of all rows joined by UNION ALL */
  insert_batch, /* one INSERT whose VALUES list holds all rows */
};

/* The connection's lock across the rows of a SELECT array or of a
   collected INSERT, released once the statement they make is answered. */
class ArrayLock {
 public:
  explicit ArrayLock(DbcMutex &mutex) : mutex_(mutex) {}
  ~ArrayLock() { release(); }
  ArrayLock(const ArrayLock &) = delete;
  ArrayLock &operator=(const ArrayLock &) = delete;
  void take() {
    mutex_.lock();
    taken_ = true;
  }
  void release() {
    if (taken_) mutex_.unlock();
    taken_ = false;
  }

 private:
  DbcMutex &mutex_;
  bool taken_ = false;
};

/* Sends the rows of a SELECT array or of a collected INSERT as one
   statement, in the hold that rendered them: the union copied out of the
   network buffer, or batch_text finished with the text after the VALUES
   group.  *sent becomes true when it went. */
SQLRETURN send_collected(Stmt *stmt, ArrayMode mode, SQLULEN union_length, bool *sent) {
  assert(stmt->dbc->lock.held_by_caller());
  dynamic_string *text = &stmt->batch_text;
  bool copied;
  if (mode == ArrayMode::select_union) {
    text = &stmt->row_text;
    text->length = 0;
    copied = append_kept(text, reinterpret_cast<char *>(stmt->dbc->handle.net.buff), union_length);
  } else {
    dynstr_trunc(text, 1); /* the comma after the last group */
    const size_t text_length = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text);
    const size_t at = text->length;
    copied = append_kept(text, stmt->stmt_text + stmt->values_group_end,
                         text_length - stmt->values_group_end);
    if (copied) blank_braces(stmt, text->text + at, stmt->values_group_end, text_length);
  }
  if (!copied) return out_of_memory(stmt);
  *sent = true;
  return run_query(stmt, text->text, text->length, 0);
}

/* How the rows of an execution go, decided by its prologue. */
struct ExecutionPlan {
  ArrayMode mode = ArrayMode::rows;
  bool select = false; /* without markers, a SELECT's rows run once */
  bool markers = false;
  size_t text_length = 0;
  std::string_view union_close;   /* what ends a row of the union */
  const char *unmarked = nullptr; /* what a statement without markers sends */
};

/* What the rows of an execution came to, tallied row by row and read by
   its finish. */
struct RowTally {
  SQLRETURN rc = SQL_SUCCESS; /* the last row's code, then the collected statement's */
  SQLULEN handled = 0;        /* the rows handled, the ignored ones included */
  bool sent = false;          /* a statement went to the server */
  bool lost = false;          /* the connection is gone, which ends the array */
  /* Some row ended SQL_PARAM_SUCCESS or SQL_PARAM_SUCCESS_WITH_INFO: an
     array in which every row failed is a failure, not a warning. */
  bool any_success = false;
  bool any_failure = false;      /* a row's or the collected statement's code was not SQL_SUCCESS */
  bool collected_failed = false; /* the union or the batch failed as the one statement */
  uint64_t collected = 0;        /* rows in the union or the batch */
  SQLULEN union_length = 0;      /* bytes of the union in the network buffer */
  int64_t failed_row = -1;       /* the row whose diagnostic the statement keeps */
};

/* How the rows go: one statement per row, a SELECT's rows joined into one
   (unless its text ends inside a quoted part or comment, which would take
   the rows after it in), or a collected INSERT. */
ExecutionPlan plan_rows(const Stmt *stmt) {
  ExecutionPlan plan;
  plan.select = stmt->text_kind.select;
  plan.markers = stmt->marker_count > 0;
  plan.text_length = static_cast<size_t>(stmt->stmt_text_end - stmt->stmt_text);
  const TextEnd end = plan.markers && !stmt->batch_insert && plan.select &&
                              stmt->apd->array_size > 1
                          ? text_end(stmt)
                          : TextEnd::open;
  plan.mode = !plan.markers          ? ArrayMode::rows
              : stmt->batch_insert   ? ArrayMode::insert_batch
              : end != TextEnd::open ? ArrayMode::select_union
                                     : ArrayMode::rows;
  plan.union_close = end == TextEnd::line_comment ? "\n)" : ")";
  return plan;
}

/* The texts the rows are built on: a collected INSERT's text up to its
   VALUES group, and the text of a statement without markers, which goes
   as it is but for the braces of an ODBC escape around it. */
SQLRETURN start_texts(Stmt *stmt, ExecutionPlan *plan) {
  if (plan->mode == ArrayMode::insert_batch) {
    stmt->batch_text.length = 0;
    if (!append_kept(&stmt->batch_text, stmt->stmt_text, stmt->values_group_begin))
      return out_of_memory(stmt);
    blank_braces(stmt, stmt->batch_text.text, 0, stmt->values_group_begin);
  }
  plan->unmarked = stmt->stmt_text;
  if (!plan->markers && (stmt->open_brace || stmt->close_brace)) {
    stmt->row_text.length = 0;
    if (!append_kept(&stmt->row_text, stmt->stmt_text, plan->text_length))
      return out_of_memory(stmt);
    blank_braces(stmt, stmt->row_text.text, 0, plan->text_length);
    plan->unmarked = stmt->row_text.text;
  }
  return SQL_SUCCESS;
}

/* The prologue of an execution: its checks and refusals, the session's
   mode read again where a statement may have changed it, how the rows go
   (a union or a collected INSERT holds the connection's lock from here
   on) and the texts they are built on.  False, with the execution's code
   in *ended, when it ends here (a WHERE CURRENT OF statement has run in
   its place, or nothing may be sent). */
bool execution_prologue(Stmt *stmt, ExecutionPlan *plan, ArrayLock &lock, SQLRETURN *ended) {
  const auto end = [ended](SQLRETURN rc) {
    *ended = rc;
    return false;
  };
  nvodbc_clear_error(&stmt->error);
  stmt->outputs_read = 0;
  if (!stmt->stmt_text) return end(set_error(stmt, NVERR_HY010, "No previous SQLPrepare done", 0));
  if (stmt->text_kind.set_names)
    return end(set_error(stmt, NVERR_42000, "SET NAMES not allowed by driver", 0));
  if (run_positioned_statement(stmt, ended)) return false;

  nv_SQLFreeStmtExtended(stmt, FREE_STMT_CLOSE_RESULT, 1);
  Dbc *dbc = stmt->dbc;
  {
    std::lock_guard<DbcMutex> guard(dbc->lock);
    /* Another statement's stream or further results hold the connection:
       nothing is sent, not even the query of the session's mode below.
       Each request decides again in the hold that sends it. */
    if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return end(refused);
    /* How the session reads quotes decides where the markers are. */
    if (dbc->sql_mode_stale && reget_sql_mode(dbc) != 0)
      return end(client_error(stmt, "HY000", true));
    if (SQLRETURN rc = nvodbc_markers_for_values(stmt); rc != SQL_SUCCESS) return end(rc);
  }
  *plan = plan_rows(stmt);
  if (stmt->ipd->rows_processed_ptr) *stmt->ipd->rows_processed_ptr = 0;
  if (plan->mode != ArrayMode::rows) {
    lock.take();
    if (SQLRETURN refused = refuse_if_busy(stmt); refused != SQL_SUCCESS) return end(refused);
  }
  query_print(dbc, NVLOG_INFO,
              plan->mode == ArrayMode::insert_batch ? "use batch mode." : "not use batch mode.");
  if (SQLRETURN rc = start_texts(stmt, plan); rc != SQL_SUCCESS) return end(rc);
  return true;
}

/* A row of a statement without markers: the same statement for every
   row, and a SELECT's rows are one. */
void run_unmarked_row(Stmt *stmt, const ExecutionPlan &plan, SQLULEN row, RowTally *tally) {
  const SQLULEN size = stmt->apd->array_size;
  if (plan.select && row + 1 < size) return;
  SQLRETURN rc;
  {
    std::lock_guard<DbcMutex> guard(stmt->dbc->lock);
    rc = run_query(stmt, plan.unmarked, plan.text_length,
                   size > 1 && !plan.select ? static_cast<SQLLEN>(row + 1) : 0);
    if (size <= 1) rc = read_outputs(stmt, rc);
  }
  tally->rc = rc;
  tally->sent = true;
  tally->any_failure |= rc != SQL_SUCCESS;
  tally->any_success |= SQL_SUCCEEDED(rc);
  tally->lost = rc == SQL_ERROR && connection_lost(stmt);
}

/* What comes after a row with markers. */
enum class RowStep { next, last, need_data };

/* A row whose value is supplied at execution: a single row asks for it;
   in an array it is refused, and the array ends with it. */
RowStep data_at_execution(Stmt *stmt, SQLULEN row, int dae, SQLUSMALLINT *status,
                          RowTally *tally) {
  Desc *apd = stmt->apd;
  if (apd->array_size == 1) {
    for (uint32_t i = 0; i < stmt->marker_count; ++i)
      desc_get_rec(apd, static_cast<int>(i), false)->par.at_exec = PAR_AT_EXEC_NONE;
    stmt->next_dae_param = static_cast<uint32_t>(dae);
    stmt->dae_type = DAE_EXECUTE;
    return RowStep::need_data;
  }
  tally->rc = set_error(stmt, NVERR_HYC00,
                        "Parameter arrays with data at execution are not supported", 0);
  map_error_to_param_status(status, tally->rc);
  tally->failed_row = static_cast<int64_t>(row);
  tally->any_failure = true;
  return RowStep::last;
}

/* A row with markers: counted as processed, then ignored, asking for data
   at execution, added to the union or the batch, or sent by itself. */
RowStep run_marked_row(Stmt *stmt, const ExecutionPlan &plan, SQLULEN row, RowTally *tally) {
  Desc *apd = stmt->apd, *ipd = stmt->ipd;
  if (ipd->rows_processed_ptr) ++*ipd->rows_processed_ptr;
  SQLUSMALLINT *status = ipd->array_status_ptr ? ipd->array_status_ptr + row : nullptr;
  if (apd->array_status_ptr && apd->array_status_ptr[row] == SQL_PARAM_IGNORE) {
    if (status) *status = SQL_PARAM_UNUSED;
    return RowStep::next;
  }
  if (const int dae = dae_record(apd, 0, stmt->marker_count, row); dae >= 0)
    return data_at_execution(stmt, row, dae, status, tally);
  bool row_sent = false;
  SQLRETURN rc = SQL_SUCCESS;
  switch (plan.mode) {
    case ArrayMode::select_union:
      rc = append_union_row(stmt, row, tally->collected == 0, plan.union_close,
                            &tally->union_length);
      break;
    case ArrayMode::insert_batch:
      rc = append_batch_values(stmt, row);
      break;
    case ArrayMode::rows:
      rc = execute_row(stmt, row, apd->array_size <= 1, &row_sent);
      break;
  }
  tally->rc = rc;
  tally->sent |= row_sent;
  if (map_error_to_param_status(status, rc)) {
    tally->failed_row = static_cast<int64_t>(row);
    /* Sent or not (the parameters need the session too), a lost
       connection ends the array. */
    tally->lost = connection_lost(stmt);
  } else if (plan.mode != ArrayMode::rows) {
    ++tally->collected;
  } else {
    tally->any_success = true;
  }
  tally->any_failure |= rc != SQL_SUCCESS;
  return RowStep::next;
}

/* The rows of an execution, until the last or a lost connection.  False
   when a single row waits for a value supplied at execution. */
bool execute_rows(Stmt *stmt, const ExecutionPlan &plan, RowTally *tally) {
  SQLULEN row = 0;
  for (; row < stmt->apd->array_size && !tally->lost; ++row) {
    if (!plan.markers) {
      run_unmarked_row(stmt, plan, row, tally);
      continue;
    }
    const RowStep step = run_marked_row(stmt, plan, row, tally);
    if (step == RowStep::need_data) return false;
    if (step == RowStep::last) {
      ++row;
      break;
    }
  }
  tally->handled = row;
  return true;
}

/* The rows collected so far go to the server, even when the last row was
   ignored or failed.  They go as one statement: when it fails, none of
   them was executed. */
void send_collected_rows(Stmt *stmt, const ExecutionPlan &plan, RowTally *tally) {
  if (tally->collected == 0) return;
  const SQLRETURN rc = send_collected(stmt, plan.mode, tally->union_length, &tally->sent);
  if (rc != SQL_SUCCESS || tally->rc == SQL_SUCCESS) tally->rc = rc;
  tally->any_failure |= rc != SQL_SUCCESS;
  tally->any_success |= SQL_SUCCEEDED(rc);
  if (rc != SQL_ERROR) return;
  tally->collected_failed = true;
  tally->lost = connection_lost(stmt);
  SQLUSMALLINT *statuses = stmt->ipd->array_status_ptr;
  for (SQLULEN r = 0; statuses && r < tally->handled; ++r) {
    if (statuses[r] == SQL_PARAM_SUCCESS || statuses[r] == SQL_PARAM_SUCCESS_WITH_INFO) {
      statuses[r] = SQL_PARAM_DIAG_UNAVAILABLE;
      tally->failed_row = static_cast<int64_t>(r);
    }
  }
}

/* The finish of an execution: the collected rows sent (the lock released
   once they are answered), the statuses of the failed row and of the rows
   never reached, and the execution's code: an array is a failure when no
   row of it was executed, else a warning when any row was not a plain
   success. */
SQLRETURN execution_finish(Stmt *stmt, const ExecutionPlan &plan, RowTally &tally,
                           ArrayLock &lock) {
  send_collected_rows(stmt, plan, &tally);
  lock.release();
  const SQLULEN size = stmt->apd->array_size;
  if (SQLUSMALLINT *statuses = stmt->ipd->array_status_ptr; plan.markers && statuses) {
    if (tally.failed_row >= 0) statuses[tally.failed_row] = SQL_PARAM_ERROR;
    for (SQLULEN r = tally.handled; r < size; ++r) statuses[r] = SQL_PARAM_UNUSED;
  }
  if (stmt->dummy_bind_state == DUMMY_BIND_BOUND) stmt->dummy_bind_state = DUMMY_BIND_EXECUTED;
  if (size <= 1) return tally.rc;
  if (tally.lost || !tally.sent || tally.collected_failed || !tally.any_success) {
    if (!stmt->error.message[0])
      set_error(stmt, NVERR_HY000, "No row of the parameter array was executed", 0);
    return SQL_ERROR;
  }
  return tally.any_failure ? SQL_SUCCESS_WITH_INFO : tally.rc;
}

}  // namespace

unsigned int extract_nums_from_str(const char *text, uint64_t numbers[3]) {
  return text ? digit_runs(text, text + std::strlen(text), numbers) : 0;
}

SQLRETURN set_sql_select_limit(Dbc *dbc, uint64_t limit) {
  assert(dbc->lock.held_by_caller());
  /* A session whose limit is not known yet has none. */
  if (limit == dbc->last_select_limit || (limit == kNoLimit && dbc->last_select_limit == 0))
    return SQL_SUCCESS;
  return send_select_limit(dbc, limit == kNoLimit ? 0 : limit);
}

SQLRETURN execute_in_hold(Stmt *stmt) {
  assert(stmt->dbc->lock.held_by_caller());
  nvodbc_clear_error(&stmt->error);
  stmt->outputs_read = 0;
  if (const int dae = dae_record(stmt->apd, 0, stmt->marker_count, 0); dae >= 0) {
    stmt->next_dae_param = static_cast<uint32_t>(dae);
    return SQL_NEED_DATA;
  }
  bool sent = false;
  return execute_row(stmt, 0, true, &sent);
}

int reapply_select_limit(Dbc *dbc, NorvikHandle *fresh) {
  /* The reconnect runs inside a request of the thread that holds the
     lock. */
  assert(dbc->lock.held_by_caller());
  const uint64_t limit = dbc->last_select_limit;
  dbc->last_select_limit = kNoLimit;
  if (limit == kNoLimit || limit == 0) return 0;
  char text[64];
  std::snprintf(text, sizeof text, "set @@sql_select_limit=%llu",
                static_cast<unsigned long long>(limit == kPreExecuteLimit ? 0 : limit));
  query_print(dbc, NVLOG_INFO, "%s", text);
  if (norvik_real_query(fresh, text, std::strlen(text)) != 0) return 1;
  dbc->last_select_limit = limit;
  return 0;
}

SQLRETURN nv_SQLExecute(Stmt *stmt) {
  ExecutionPlan plan;
  ArrayLock lock(stmt->dbc->lock);
  if (SQLRETURN ended; !execution_prologue(stmt, &plan, lock, &ended)) return ended;
  RowTally tally;
  if (!execute_rows(stmt, plan, &tally)) return SQL_NEED_DATA;
  return execution_finish(stmt, plan, tally, lock);
}

/* ------------------------------------------------------------------------
   Data at execution
   ------------------------------------------------------------------------ */

namespace {

constexpr const char kInvalidDaeState[] = "Invalid data at exec state";

/* The descriptor whose records the pending data-at-execution values
   belong to, with its record count; null when none is pending. */
Desc *dae_descriptor(Stmt *stmt, uint32_t *count) {
  switch (stmt->dae_type) {
    case DAE_EXECUTE:
      *count = stmt->marker_count;
      return stmt->apd;
    case DAE_SETPOS_ADD: case DAE_SETPOS_UPDATE:
      *count = stmt->setpos_apd ? static_cast<uint32_t>(stmt->setpos_apd->count) : 0;
      return stmt->setpos_apd;
    default:
      return nullptr;
  }
}

void forget_value(DescRec *rec) {
  if (rec->par.alloced) nv_no_flags_free(rec->par.value);
  rec->par.value = nullptr;
  rec->par.alloced = 0;
  rec->par.length = 0;
}

}  // namespace

SQLRETURN nv_SQLParamData(Stmt *stmt, SQLPOINTER *value) {
  uint32_t count = 0;
  Desc *desc = dae_descriptor(stmt, &count);
  if (!desc) return set_error(stmt, NVERR_HY010, kInvalidDaeState, 0);
  /* The value just supplied is complete. */
  if (stmt->next_dae_param > 0)
    if (DescRec *done = desc_get_rec(desc, static_cast<int>(stmt->next_dae_param - 1), false);
        done && done->par.at_exec == PAR_AT_EXEC_PENDING)
      done->par.at_exec = PAR_AT_EXEC_SUPPLIED;
  SQLULEN row = 0;
  const int next = stmt->dae_type == DAE_EXECUTE ? dae_record(desc, stmt->next_dae_param, count, 0)
                                       : setpos_next_dae(stmt, stmt->next_dae_param, &row);
  if (next >= 0) {
    DescRec *rec = desc_get_rec(desc, next, false);
    stmt->next_dae_param = static_cast<uint32_t>(next) + 1;
    if (value)
      *value = ptr_offset_adjust(rec->data_ptr, desc->bind_offset_ptr, desc->bind_type,
                                 row ? bind_length(rec->concise_type, rec->octet_length) : 0, row);
    rec->par.at_exec = PAR_AT_EXEC_PENDING;
    forget_value(rec);
    return SQL_NEED_DATA;
  }
  if (stmt->dae_type != DAE_EXECUTE) {
    const SQLRETURN rc = complete_setpos_data_at_exec(stmt);
    stmt->dae_type = DAE_NONE;
    return rc;
  }
  stmt->dae_type = DAE_NONE;
  bool sent = false;
  SQLRETURN rc = execute_row(stmt, 0, false, &sent);
  SQLUSMALLINT *status = stmt->ipd->array_status_ptr;
  if (map_error_to_param_status(status, rc) && status) *status = SQL_PARAM_ERROR;
  if (stmt->dummy_bind_state == DUMMY_BIND_BOUND) stmt->dummy_bind_state = DUMMY_BIND_EXECUTED;
  restore_saved_text(stmt);
  return rc;
}

SQLRETURN nv_SQLPutData(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  uint32_t count = 0;
  Desc *desc = dae_descriptor(stmt, &count);
  DescRec *rec = desc && stmt->next_dae_param > 0
                     ? desc_get_rec(desc, static_cast<int>(stmt->next_dae_param - 1), false)
                     : nullptr;
  /* Only the value SQLParamData asked for is being supplied. */
  if (!rec || rec->par.at_exec != PAR_AT_EXEC_PENDING)
    return set_error(stmt, NVERR_HY010, kInvalidDaeState, 0);
  if (length == SQL_NULL_DATA) {
    forget_value(rec);
    return SQL_SUCCESS;
  }
  const SQLSMALLINT c_type = rec->concise_type;
  if (const SQLLEN fixed = bind_length(c_type, 0); fixed > 0) {
    /* A fixed-size value is whole, whatever the length says: a second
       piece would make another value of it. */
    if (rec->par.alloced)
      return nvodbc_set_stmt_error(stmt, "HY019",
                                   "Non-character and non-binary data sent in pieces", 0);
    length = fixed;
  } else if (length == SQL_NTS) {
    const auto *text = static_cast<const char *>(data);
    length = text ? static_cast<SQLLEN>(terminated_length(c_type, text, 0)) : 0;
  }
  if (length < 0) return set_error(stmt, NVERR_HY090, nullptr, 0);
  if (length > 0 && !data) return set_error(stmt, NVERR_HY009, nullptr, 0);
  const size_t had = rec->par.alloced ? static_cast<size_t>(rec->par.length) : 0;
  const size_t total = had + static_cast<size_t>(length);
  if (total > INT32_MAX) return out_of_memory(stmt);
  /* Two NULs: the value ends as text in either width. */
  auto *value = static_cast<char *>(rec->par.alloced ? nv_realloc(rec->par.value, total + 2, 0)
                                                     : nv_malloc(total + 2, 0));
  if (!value) return out_of_memory(stmt);
  if (length > 0) std::memcpy(value + had, data, static_cast<size_t>(length));
  value[total] = value[total + 1] = 0;
  rec->par.value = value;
  rec->par.length = static_cast<int32_t>(total);
  rec->par.alloced = 1;
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Cancel, row count, further results
   ------------------------------------------------------------------------ */

namespace {

/* The driver's native number of memory that ran out. */
constexpr SQLINTEGER kMemoryNative = 4001;

/* A text of a cancel target; null when it was not given. */
const char *target_text(const CancelTarget &target, CancelText which) {
  return target.at[which] ? target.texts + target.at[which] - 1 : nullptr;
}

void exchange(CancelTarget &a, CancelTarget &b) {
  std::swap(a.texts, b.texts);
  std::swap(a.size, b.size);
  std::swap(a.at, b.at);
  std::swap(a.port, b.port);
  std::swap(a.login_timeout, b.login_timeout);
  std::swap(a.use_ssl, b.use_ssl);
  std::swap(a.verify_server_cert, b.verify_server_cert);
  std::swap(a.thread_id, b.thread_id);
  std::swap(a.session, b.session);
}

/* A copy of the connection's target, taken under its lock: what the
   cancel connects with, whatever the statement's thread records
   meanwhile.  False when there was no memory for the texts. */
bool copy_cancel_target(const Dbc *dbc, CancelTarget *copy) {
  std::lock_guard<HandleLock> guard(dbc->cancel_lock);
  const CancelTarget &target = dbc->cancel_target;
  if (target.texts) {
    copy->texts = static_cast<char *>(nv_malloc(target.size, 0));
    if (!copy->texts) return false;
    std::memcpy(copy->texts, target.texts, target.size);
    copy->size = target.size;
  }
  std::memcpy(copy->at, target.at, sizeof copy->at);
  copy->port = target.port;
  copy->login_timeout = target.login_timeout;
  copy->use_ssl = target.use_ssl;
  copy->verify_server_cert = target.verify_server_cert;
  copy->thread_id = target.thread_id;
  copy->session = target.session;
  return true;
}

/* Whether the connection's session is still the one of the target. */
bool same_session(const Dbc *dbc, const CancelTarget &target) {
  std::lock_guard<HandleLock> guard(dbc->cancel_lock);
  return dbc->cancel_target.session == target.session;
}

/* The client's error on a handle of the driver's own (the cancel's
   connection) as the cancel's record. */
SQLRETURN cancel_error(Stmt *stmt, NorvikHandle *handle) {
  const unsigned int number = norvik_errno(handle);
  char state[NVODBC_SQLSTATE_SIZE];
  translate_error(state, NVERR_HY000, number);
  return set_cancel_error(stmt, NVERR_HY000, state, norvik_error(handle),
                          static_cast<SQLINTEGER>(number));
}

/* Whether the thread inside a call on the statement holds the
   connection's lock: then a request of the statement's runs on the server
   (its text, its result, a block or the rows of its result), which only
   the server can stop.  The lock is looked at, never waited for: it may
   be held for as long as the statement runs. */
bool request_running(const Stmt *stmt) {
  return stmt->dbc->lock.held_by(stmt->call_thread.load(std::memory_order_acquire));
}

/* Stops the statement's request that another thread runs on the
   connection: a second connection to the server of the connection's
   session (its host and port, or its socket), with the data source's TLS
   settings and at least the session's TLS, asks the server to end the
   session's statement, if the request still runs on that session once
   it is connected.  All of it from the copy of the connection's target:
   the statement's thread may reconnect meanwhile.  What fails here is
   the cancel's own record. */
SQLRETURN kill_running_query(Stmt *stmt) {
  Dbc *dbc = stmt->dbc;
  CancelTarget target;
  if (!copy_cancel_target(dbc, &target))
    return set_cancel_error(stmt, NVERR_HY001, nullptr, nullptr, kMemoryNative);
  if (!target.texts) return set_cancel_error(stmt, NVERR_08003, nullptr, nullptr, 0);
  /* The second connection's start-up registers the calling thread with
     the client library; a thread that was not registered before (one
     that only cancels) is unregistered again once that connection is
     closed, or its record would outlive it. */
  struct ThreadRecord {
    bool had = _nv_thread_var() != nullptr;
    ~ThreadRecord() {
      if (!had) norvik_thread_end();
    }
  } thread_record;
  NorvikHandle *second = norvik_init(nullptr);
  if (!second)
    return set_cancel_error(stmt, NVERR_HY001, "HY001", norvik_server_last_error,
                            static_cast<SQLINTEGER>(norvik_server_last_errno));
  struct Closer {
    NorvikHandle *handle;
    ~Closer() { norvik_close(handle); }
  } closer{second};

  const char *socket = target_text(target, CANCEL_SOCKET);
  const uint32_t protocol = socket ? NORVIK_PROTOCOL_SOCKET : NORVIK_PROTOCOL_TCP;
  norvik_options(second, NORVIK_OPT_PROTOCOL, &protocol);
  if (target.login_timeout)
    norvik_options(second, NORVIK_OPT_CONNECT_TIMEOUT, &target.login_timeout);
  if (norvik_ssl_set(second, target_text(target, CANCEL_SSL_KEY),
                     target_text(target, CANCEL_SSL_CERT), target_text(target, CANCEL_SSL_CA),
                     target_text(target, CANCEL_SSL_CAPATH),
                     target_text(target, CANCEL_SSL_CIPHER)) != 0)
    return set_cancel_error(stmt, NVERR_HY001, nullptr, nullptr, kMemoryNative);
  second->options.use_ssl = target.use_ssl;
  if (target.verify_server_cert) {
    const uint8_t on = 1;
    norvik_options(second, NORVIK_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  if (!norvik_real_connect(second, target_text(target, CANCEL_HOST),
                           target_text(target, CANCEL_USER), target_text(target, CANCEL_PASSWORD),
                           nullptr, target.port, socket, 0))
    return cancel_error(stmt, second);
  /* The request may have ended while the second connection was made (the
     KILL would end whatever the session runs next), or the session it ran
     on may be gone and replaced by a reconnect (and the request with it):
     then nothing is sent. */
  if (!request_running(stmt) || !same_session(dbc, target)) return SQL_SUCCESS;
  char kill[64];
  const int n = std::snprintf(kill, sizeof kill, "KILL /*!50000 QUERY */ %llu",
                              static_cast<unsigned long long>(target.thread_id));
  if (norvik_real_query(second, kill, static_cast<size_t>(n)) != 0)
    return cancel_error(stmt, second);
  return SQL_SUCCESS;
}

}  // namespace

bool remember_cancel_target(Dbc *dbc, const NorvikHandle *session, const DataSource *ds) {
  const char *texts[CANCEL_TEXTS] = {};
  texts[CANCEL_HOST] = session->host;
  texts[CANCEL_USER] = session->user;
  texts[CANCEL_PASSWORD] = session->passwd;
  texts[CANCEL_SOCKET] = session->unix_socket;
  if (ds) {
    texts[CANCEL_SSL_KEY] = ds->sslkey8;
    texts[CANCEL_SSL_CERT] = ds->sslcert8;
    texts[CANCEL_SSL_CA] = ds->sslca8;
    texts[CANCEL_SSL_CAPATH] = ds->sslcapath8;
    texts[CANCEL_SSL_CIPHER] = ds->sslcipher8;
  }
  CancelTarget made;
  size_t size = 0;
  for (const char *text : texts)
    if (text) size += std::strlen(text) + 1;
  /* At least a byte: a session recorded has texts, even when none was
     given. */
  made.texts = static_cast<char *>(nv_malloc(size + 1, 0));
  if (!made.texts) return false;
  made.size = size + 1;
  size_t at = 0;
  for (uint32_t i = 0; i < CANCEL_TEXTS; ++i) {
    if (!texts[i]) continue;
    const size_t length = std::strlen(texts[i]) + 1;
    std::memcpy(made.texts + at, texts[i], length);
    made.at[i] = at + 1;
    at += length;
  }
  made.texts[at] = 0;
  made.port = session->port;
  made.login_timeout = dbc->login_timeout;
  made.use_ssl = session->options.use_ssl;
  made.verify_server_cert = (ds && ds->sslverify) ||
                            (session->client_flag & CLIENT_SSL_VERIFY_SERVER_CERT) != 0;
  made.thread_id = session->thread_id;
  {
    std::lock_guard<HandleLock> guard(dbc->cancel_lock);
    made.session = dbc->cancel_target.session + 1;
    exchange(made, dbc->cancel_target);
  }
  /* `made` holds the target replaced, wiped and freed as it goes. */
  return true;
}

void forget_cancel_target(Dbc *dbc) {
  CancelTarget none;
  std::lock_guard<HandleLock> guard(dbc->cancel_lock);
  none.session = dbc->cancel_target.session + 1;
  exchange(none, dbc->cancel_target);
}

void move_cancel_target(Dbc *to, Dbc *from) {
  CancelTarget moved;
  {
    std::lock_guard<HandleLock> guard(from->cancel_lock);
    const uint64_t next = from->cancel_target.session + 1;
    exchange(moved, from->cancel_target);
    from->cancel_target.session = next;
  }
  std::lock_guard<HandleLock> guard(to->cancel_lock);
  moved.session = to->cancel_target.session + 1;
  exchange(moved, to->cancel_target);
}

SQLRETURN nv_SQLCancel(Stmt *stmt) {
  /* This thread's view of the statement's diagnostics is the statement's
     own again, unless this cancel fails. */
  forget_cancel_error(stmt);
  /* The mark first: the statement's thread sends nothing more, and a
     fetch stops at its next row or block.  Nothing of the statement is
     closed or freed here: its own thread may be using any of it. */
  stmt->cancelled.store(true, std::memory_order_release);
  /* Between requests (or with the connection busy with another
     statement's) the mark is all: the statement's next step reports the
     cancel. */
  if (!request_running(stmt)) return SQL_SUCCESS;
  return kill_running_query(stmt);
}

SQLRETURN nv_SQLRowCount(Stmt *stmt, SQLLEN *count) {
  if (!count) return set_error(stmt, NVERR_HY009, nullptr, 0);
  *count = static_cast<SQLLEN>(stmt->affected_rows);
  return SQL_SUCCESS;
}

SQLRETURN nv_SQLMoreResults(Stmt *stmt) {
  nvodbc_clear_error(&stmt->error);
  Dbc *dbc = stmt->dbc;
  NorvikHandle *handle = &dbc->handle;
  std::lock_guard<DbcMutex> guard(dbc->lock);
  const bool executed = stmt->state == ST_EXECUTED;
  /* Whether another result follows is known once the statement's own
     streamed result is read to its end; its rest is discarded, as for any
     result left. */
  if (stmt->result && !stmt->built.owned && !stmt->result->data &&
      handle->status == NORVIK_STATUS_USE_RESULT)
    nv_SQLFreeStmtExtended(stmt, SQL_CLOSE, 0);
  /* Decided before anything reaches the client: while another
     statement's stream is open or its further results wait, the client
     would refuse, and its refusal would stay on the connection for that
     statement to take as its own.  This statement has no further result
     then; only a CALL's output parameters, read back after its last
     result, would need the connection, and that is refused. */
  const bool busy = connection_busy_for(stmt);
  /* After the last result, a CALL's output parameters are read back
     (unless SQLExecute did); what went wrong there stays on the statement
     as a warning. */
  const auto last_result = [stmt, dbc, busy]() -> SQLRETURN {
    if (busy) {
      if (stmt->text_kind.call && !stmt->outputs_read) return refuse_if_busy(stmt);
      return SQL_NO_DATA;
    }
    if (dbc->sql_mode_stale) reget_sql_mode(dbc);
    save_proc_param(stmt);
    return SQL_NO_DATA;
  };
  if (!further_results_of(stmt)) return last_result();
  if (!executed) return set_error(stmt, NVERR_HY010, nullptr, 0);
  const int next = norvik_next_result(handle);
  if (next < 0) return last_result();
  if (next > 0) {
    const unsigned int number = norvik_errno(handle);
    switch (number) {
      case CR_UNKNOWN_ERROR: case CR_COMMANDS_OUT_OF_SYNC:
        return client_error(stmt, "HY000", false);
      case CR_SERVER_GONE_ERROR: case CR_SERVER_LOST:
        return client_error(stmt, "08S01", false);
      default:
        return nvodbc_set_stmt_error(stmt, "HY000", "unhandled error from norvik_next_result()",
                                     static_cast<SQLINTEGER>(number));
    }
  }
  nv_SQLFreeStmtExtended(stmt, SQL_CLOSE, 0);
  const SQLRETURN rc = take_result(stmt, streams_result(stmt), false, nullptr);
  return rc == SQL_SUCCESS ? take_server_warnings(stmt, 0) : rc;
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* Execution sends through run_query; this thin wrapper over it, which
   also consumes the text, is called neither by the driver nor by the
   tests. */
SQLRETURN do_query(Stmt *stmt, char *text, SQLULEN length) {
  SQLRETURN rc;
  {
    LockUnlessHeld guard(stmt->dbc->lock);
    rc = run_query(stmt, text, length, 0);
  }
  if (text != stmt->stmt_text) nv_no_flags_free(text);
  restore_saved_text(stmt);
  return rc;
}
