/*
  internal_statements.cc - the driver's own statements on a connection:
  running a statement that returns no rows (odbc_stmt) with the
  server-alive check before it, the re-reading of the connection's
  current database and of the session's sql_mode, and the two
  statement-text tests that the connect needs (the character-set changes
  the driver refuses, the server version).
*/
#include <cassert>
#include <cstring>
#include <ctime>
#include <string_view>

#include "driver/diag.h"
#include "driver/internal_statements.h"
#include "driver/statement_reader.h"

namespace {

time_t system_clock() { return time(nullptr); }

}  // namespace

time_t (*nvodbc_clock)(void) = system_clock;

bool check_if_server_is_alive(Dbc *dbc) {
  /* In the hold of the request it is for. */
  assert(dbc->lock.held_by_caller());
  const time_t now = nvodbc_clock();
  bool gone = false;
  if (now - dbc->last_alive_check >= NVODBC_ALIVE_CHECK_SECONDS)
    gone = norvik_ping(&dbc->handle) != 0 && norvik_errno(&dbc->handle) == CR_SERVER_LOST;
  dbc->last_alive_check = now;
  return gone;
}

bool streamed_result_open(const Dbc *dbc) {
  /* Asked in the hold of the request it may refuse: a stream opens and
     ends only under the lock. */
  assert(dbc->lock.held_by_caller());
  return dbc->handle.status == NORVIK_STATUS_USE_RESULT;
}

namespace {

constexpr const char kStreamStillOpen[] =
    "A streamed result is still open on the connection: read it to its end or close its cursor "
    "first";

}  // namespace

SQLRETURN refuse_while_streaming(SQLSMALLINT type, SQLHANDLE handle) {
  /* The client would refuse the request too, but its error would stay on
     the connection, where the streamed cursor takes it for a failure of
     its own when its rows end. */
  return set_handle_error(type, handle, NVERR_HY000, kStreamStillOpen, CR_COMMANDS_OUT_OF_SYNC);
}

namespace {

bool results_wait(const Dbc *dbc) {
  return (dbc->handle.server_status & SERVER_MORE_RESULTS_EXISTS) != 0;
}

}  // namespace

bool further_results_of(const Stmt *stmt) {
  const Dbc *dbc = stmt->dbc;
  assert(dbc->lock.held_by_caller());
  return results_wait(dbc) && dbc->results_owner == stmt;
}

bool connection_busy_for(const Stmt *stmt) {
  const Dbc *dbc = stmt->dbc;
  return streamed_result_open(dbc) || (results_wait(dbc) && dbc->results_owner != stmt);
}

SQLRETURN refuse_if_busy(Stmt *stmt) {
  if (streamed_result_open(stmt->dbc)) return refuse_while_streaming(SQL_HANDLE_STMT, stmt);
  if (!connection_busy_for(stmt)) return SQL_SUCCESS;
  /* The client would refuse as well, and leave its refusal on the
     connection for the statement whose results wait. */
  return set_handle_error(SQL_HANDLE_STMT, stmt, NVERR_HY000,
                          "Further results of another statement are still unread on the "
                          "connection: read them with SQLMoreResults or close its cursor first",
                          CR_COMMANDS_OUT_OF_SYNC);
}

SQLRETURN odbc_stmt(Dbc *dbc, const char *text, ErrorRecord *record) {
  LockUnlessHeld guard(dbc->lock);
  if (streamed_result_open(dbc))
    return copy_error(record, NVERR_HY000, kStreamStillOpen, CR_COMMANDS_OUT_OF_SYNC,
                      nvodbc_error_prefix);
  NorvikHandle *handle = &dbc->handle;
  if (check_if_server_is_alive(dbc) || norvik_real_query(handle, text, std::strlen(text)) != 0)
    return copy_error(record, NVERR_HY000, norvik_error(handle),
                      static_cast<SQLINTEGER>(norvik_errno(handle)), nvodbc_error_prefix);
  return SQL_SUCCESS;
}

SQLRETURN odbc_stmt(Dbc *dbc, const char *text) { return odbc_stmt(dbc, text, &dbc->error); }

namespace {

/* The next dot-separated number of a version text from *at (advanced
   past it and its dot); false when no digit is left.  A part too long
   for its type saturates. */
bool next_version_part(const char **at, uint64_t *part) {
  const char *p = *at;
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < UINT32_MAX) value = value * 10 + uint64_t(*p - '0');
  if (*p == '.') ++p;
  *at = p;
  *part = value;
  return true;
}

}  // namespace

bool is_minimum_version(const char *server_version, const char *version, size_t) {
  if (server_version == nullptr) return false;
  /* Part by part as numbers, so that 10.0 is above 9.0 and 8.2.10 above
     8.2.2; the server's text may carry more parts and a suffix after
     them. */
  const char *have = server_version, *want = version;
  uint64_t wanted = 0;
  while (next_version_part(&want, &wanted)) {
    uint64_t had = 0;
    if (!next_version_part(&have, &had)) return false;
    if (had != wanted) return had > wanted;
  }
  return true;
}

namespace {

/* A name as a SET item gives it: a word, or a name in its quotes
   (backquotes, and double quotes under ANSI_QUOTES) without them; empty
   for anything else. */
std::string_view name_of(const TextPiece &piece, const ReadRules &rules) {
  const char quote = piece.quote();
  if ((quote == '`' || (quote == '"' && rules.ansi_quotes)) && !piece.open)
    return {piece.begin + 1, piece.text().size() - 2};
  return piece.piece == Piece::word ? piece.text() : std::string_view{};
}

bool is_scope(const TextPiece &piece) {
  for (const char *scope : {"GLOBAL", "SESSION", "LOCAL", "PERSIST", "PERSIST_ONLY"})
    if (piece.is_word(scope)) return true;
  return false;
}

/* Passes the rest of one item of a SET (or of one statement) up to the
   "," (or ";") that ends it outside parentheses, which is returned; an
   end piece when the text ends first. */
TextPiece rest_until(TextReader &reader, bool stop_at_comma) {
  int depth = 0;
  for (;;) {
    const TextPiece piece = reader.next_significant();
    if (piece.piece == Piece::end) return piece;
    if (piece.is('(')) {
      ++depth;
    } else if (piece.is(')')) {
      if (depth > 0) --depth;
    } else if (depth == 0 && (piece.is(';') || (stop_at_comma && piece.is(',')))) {
      return piece;
    }
  }
}

/* What an item of a SET assigns to: the piece after its scope words,
   "@@" and "@@scope.", and the name it gives (empty when the piece is no
   name: a user variable "@x", or what the reader cannot tell). */
struct SetTarget {
  TextPiece piece;
  bool user_variable = false;
  std::string_view name;
};

/* After the word SET, reads its items in turn: `each` sees the target of
   every item with the reader standing after it, until it answers true
   (true), or the statement ends (false, with *after the piece that ended
   it). */
template <class Each>
bool any_set_item(TextReader &reader, TextPiece *after, Each &&each) {
  for (;;) {
    SetTarget target;
    target.piece = reader.next_significant();
    while (is_scope(target.piece)) target.piece = reader.next_significant();
    if (target.piece.is('@')) {
      TextReader ahead = reader;
      if (!ahead.next().is('@')) {
        target.user_variable = true;
      } else {
        reader = ahead;
        target.piece = reader.next();
        /* @@scope.name */
        ahead = reader;
        if (is_scope(target.piece) && ahead.next().is('.')) {
          reader = ahead;
          target.piece = reader.next();
        }
      }
    }
    if (!target.user_variable) target.name = name_of(target.piece, reader.rules());
    if (each(target, reader)) return true;
    const TextPiece &piece = target.piece;
    if (piece.is(';') || piece.is(',') || piece.piece == Piece::end) {
      *after = piece;
    } else {
      *after = rest_until(reader, true);
    }
    if (!after->is(',')) return false;
  }
}

/* After the word SET: whether one of its items changes the character set
   of what the client sends or reads.  *after is the piece that ended the
   statement. */
bool set_changes_client_charset(TextReader &reader, TextPiece *after) {
  return any_set_item(reader, after, [](const SetTarget &target, const TextReader &at) {
    for (const char *changes :
         {"NAMES", "CHARSET", "character_set_client", "character_set_results"})
      if (is_keyword(target.name, changes)) return true;
    if (is_keyword(target.name, "CHARACTER")) {
      TextReader ahead = at;
      if (ahead.next_significant().is_word("SET")) return true;
    }
    return false;
  });
}

bool changes_client_charset(const ReadRules &rules, const char *text) {
  TextReader reader(rules, text, text + std::strlen(text));
  for (bool first = true;; first = false) {
    TextPiece piece = reader.next_significant();
    /* The brace of an ODBC escape around the statement goes as a blank. */
    if (first && piece.is('{')) piece = reader.next_significant();
    if (piece.piece == Piece::end) return false;
    if (piece.is(';')) continue;
    if (piece.is_word("SET")) {
      if (set_changes_client_charset(reader, &piece)) return true;
    } else {
      piece = rest_until(reader, false);
    }
    /* The rest of the statement, after the item that ended the SET. */
    if (piece.piece != Piece::end && !piece.is(';')) piece = rest_until(reader, false);
    if (piece.piece == Piece::end) return false;
  }
}

}  // namespace

bool is_set_names_statement(const charset_info *cs, const char *text) {
  if (text == nullptr) return false;
  /* Whether backslashes escape and whether "..." is a name depend on the
     session's SQL mode, which the text itself may change: a change found
     any way counts.  A reading differs only where the text holds a
     backslash or a double quote. */
  const bool backslash = std::strchr(text, '\\') != nullptr;
  const bool double_quote = std::strchr(text, '"') != nullptr;
  ReadRules rules;
  rules.cs = cs;
  for (const bool escapes : {true, false}) {
    if (!escapes && !backslash) break;
    rules.backslash_escapes = escapes;
    for (const bool ansi : {false, true}) {
      if (ansi && !double_quote) break;
      rules.ansi_quotes = ansi;
      if (changes_client_charset(rules, text)) return true;
    }
  }
  return false;
}

bool set_names_sql_mode(TextReader reader) {
  TextPiece after;
  return any_set_item(reader, &after, [](const SetTarget &target, const TextReader &) {
    if (target.user_variable) return false;
    return target.name.empty() || is_keyword(target.name, "sql_mode");
  });
}

/* ------------------------------------------------------------------------
   The current database
   ------------------------------------------------------------------------ */

int reget_current_catalog(Dbc *dbc) {
  LockUnlessHeld guard(dbc->lock);
  if (odbc_stmt(dbc, "select database()") != SQL_SUCCESS) return 1;
  NorvikResult *result = norvik_store_result(&dbc->handle);
  if (!result) return 1;
  NorvikRow row = norvik_fetch_row(result);
  char *name = nv_strdup(row && row[0] ? row[0] : "null", 0);
  norvik_free_result(result);
  if (!name) return 1;
  nv_no_flags_free(dbc->database);
  dbc->database = name;
  return 0;
}

/* ------------------------------------------------------------------------
   The session's sql_mode
   ------------------------------------------------------------------------ */

/* The server reports NO_BACKSLASH_ESCAPES in the status of every answer;
   ANSI_QUOTES, which makes "..." a name, it reports nowhere, so the
   driver reads the mode at the connect, after a statement of its
   application that sets it, and on a new session after a reconnect. */

char *read_sql_mode(NorvikHandle *handle) {
  static constexpr std::string_view kQuery = "SELECT @@sql_mode";
  if (norvik_real_query(handle, kQuery.data(), kQuery.size()) != 0) return nullptr;
  NorvikResult *result = norvik_store_result(handle);
  if (!result) {
    if (norvik_errno(handle) == 0) set_norvik_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
    return nullptr;
  }
  NorvikRow row = norvik_fetch_row(result);
  char *mode = row ? nv_strdup(row[0] ? row[0] : "", 0) : nullptr;
  norvik_free_result(result);
  if (!mode) set_norvik_error(handle, row ? CR_OUT_OF_MEMORY : CR_UNKNOWN_ERROR, unknown_sqlstate);
  return mode;
}

int reget_sql_mode(Dbc *dbc) {
  LockUnlessHeld guard(dbc->lock);
  /* The mode stays to be read once the stream has ended. */
  if (streamed_result_open(dbc)) {
    refuse_while_streaming(SQL_HANDLE_DBC, dbc);
    return 1;
  }
  NorvikHandle *handle = &dbc->handle;
  char *mode = check_if_server_is_alive(dbc) ? nullptr : read_sql_mode(handle);
  if (!mode) {
    set_conn_error(dbc, NVERR_HY000, norvik_error(handle),
                   static_cast<SQLINTEGER>(norvik_errno(handle)));
    return 1;
  }
  nv_no_flags_free(dbc->sql_mode);
  dbc->sql_mode = mode;
  dbc->ansi_quotes = sql_mode_has(mode, "ANSI_QUOTES");
  dbc->sql_mode_stale = 0;
  return 0;
}

void forget_sql_mode(Dbc *dbc) {
  nv_no_flags_free(dbc->sql_mode);
  dbc->sql_mode = nullptr;
  dbc->ansi_quotes = 0;
  dbc->sql_mode_stale = 0;
}

bool sql_mode_has(const char *modes, const char *mode) {
  const std::string_view list = modes ? modes : "";
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    if (is_keyword(list.substr(at, end - at), mode)) return true;
    at = end + 1;
  }
  return false;
}
