/*
  handle.h - the driver's records and the handle check: the environment,
  connection, statement and descriptor handles with the records they
  hold, the connection lock with its scoped holder, the statement option
  block, the diagnostic record and the rows of the driver's error table;
  and the check that a pointer from the caller is a live handle of a
  given kind, with the connection a handle belongs to.  The functions
  that work on the records are in driver.h and the headers of their
  areas.

  Every handle record begins with a kind tag, which the entry points and
  the workers that take a handle from the caller check before they read
  anything else (handle_is, handle_as at the end of this file): a handle
  of another kind, or one that was already freed, is refused as invalid
  instead of being written through.  After the tag the fields follow in
  their documented order.

  Handles are allocated with new (std::nothrow) and value-initialised, so
  every field starts at zero, null or false unless its initialiser says
  otherwise.  Texts and arrays that a record owns are runtime heap blocks
  (nv_malloc), freed with nv_no_flags_free.
*/
#ifndef NV_DRIVER_HANDLE_H
#define NV_DRIVER_HANDLE_H

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"

static_assert(sizeof(SQLLEN) == 8, "the driver is built for 64-bit SQLLEN");
static_assert(sizeof(SQLULEN) == 8, "the driver is built for 64-bit SQLULEN");

/* ------------------------------------------------------------------------
   Handle kinds
   ------------------------------------------------------------------------ */

/* The tag at the head of every handle record.  The values carry a marker
   in their high half so that a stray pointer or a freed record (whose tag
   is cleared before it is released) is unlikely to pass for a handle; the
   low half is the ODBC handle type. */
enum class HandleKind : uint32_t {
  none = 0,
  env = 0x4E560000u | SQL_HANDLE_ENV,
  dbc = 0x4E560000u | SQL_HANDLE_DBC,
  stmt = 0x4E560000u | SQL_HANDLE_STMT,
  desc = 0x4E560000u | SQL_HANDLE_DESC,
};

/* ------------------------------------------------------------------------
   Diagnostics
   ------------------------------------------------------------------------ */

constexpr size_t NVODBC_SQLSTATE_SIZE = 6;   /* five characters and NUL */
constexpr size_t NVODBC_MESSAGE_MAX = 512;   /* prefix and text together */
constexpr size_t NVODBC_MESSAGE_SIZE = 515;

/* One row of the driver's error table: the row index is the driver's
   error code. */
struct ErrorRow {
  char sqlstate[NVODBC_SQLSTATE_SIZE];
  char message[514];
  SQLSMALLINT retcode;
};

constexpr int NVODBC_ERROR_ROWS = 50;

/* The rows of the error table, named after their SQLSTATE in ODBC 3
   form. */
enum nvodbc_errid : int {
  NVERR_01000 = 0,
  NVERR_01004 = 1,
  NVERR_01S02 = 2,
  NVERR_01S03 = 3,
  NVERR_01S04 = 4,
  NVERR_01S06 = 5,
  NVERR_07001 = 6,
  NVERR_07005 = 7,
  NVERR_07006 = 8,
  NVERR_07009 = 9,
  NVERR_08002 = 10,
  NVERR_08003 = 11,
  NVERR_24000 = 12,
  NVERR_25000 = 13,
  NVERR_25S01 = 14,
  NVERR_34000 = 15,
  NVERR_HYT00 = 16,
  NVERR_HY000 = 17,
  NVERR_HY001 = 18,
  NVERR_HY002 = 19,
  NVERR_HY003 = 20,
  NVERR_HY004 = 21,
  NVERR_HY007 = 22,
  NVERR_HY009 = 23,
  NVERR_HY010 = 24,
  NVERR_HY011 = 25,
  NVERR_HY012 = 26,
  NVERR_HY013 = 27,
  NVERR_HY015 = 28,
  NVERR_HY016 = 29,
  NVERR_HY017 = 30,
  NVERR_HY024 = 31,
  NVERR_HY090 = 32,
  NVERR_HY091 = 33,
  NVERR_HY092 = 34,
  NVERR_HY093 = 35,
  NVERR_HY095 = 36,
  NVERR_HY106 = 37,
  NVERR_HY107 = 38,
  NVERR_HY109 = 39,
  NVERR_HYC00 = 40,
  NVERR_21S01 = 41,
  NVERR_23000 = 42,
  NVERR_42000 = 43,
  NVERR_42S01 = 44,
  NVERR_42S02 = 45,
  NVERR_42S12 = 46,
  NVERR_42S21 = 47,
  NVERR_42S22 = 48,
  NVERR_08S01 = 49,
};

/* ------------------------------------------------------------------------
   The connection lock
   ------------------------------------------------------------------------ */

/* The handles' lock: a mutex whose uncontended take and release are one
   atomic operation each (a pthread mutex costs some fifty instructions
   for the pair, and a fetch loop takes a statement's lock on every
   call).  A taker that finds it held spins a little (most holds are
   short), then sleeps in the lock's line, oldest first.  A release that
   finds a line leaves the lock free and wakes the first of it to try for
   it beside any newcomer, so that the lock goes on being taken while the
   woken thread gets to run: that is its throughput under short holds.
   A woken thread that finds the lock taken goes back to the front of the
   line (by its age, among others woken beside it), unless it has waited a millisecond (kHandleLockPatienceNs,
   handle_lock_clock.h) since it first lay down: then it stays awake as
   the heir, and the next release hands it the lock, still held, before
   any newcomer.  Sleepers are woken in the order they came, a few at a
   time, so nobody waits much longer than the patience and a turn of
   each of those ahead of it.  Not recursive.  Meets the standard
   Lockable requirements. */
class HandleLock {
 public:
  void lock() noexcept {
    uint32_t expected = 0;
    if (!state_.compare_exchange_strong(expected, held_, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      wait_for_it();
  }
  /* Takes it when it is free, past the line if there is one. */
  bool try_lock() noexcept { return take_if_free(0); }
  void unlock() noexcept {
    uint32_t expected = held_;
    if (!state_.compare_exchange_strong(expected, 0, std::memory_order_release,
                                        std::memory_order_relaxed))
      let_go();
  }

 private:
  struct Sleeper;
  /* held_: taken; line_locked_: a thread reads or changes the line;
     line_: the line has sleepers; heir_: a woken thread waits for the
     lock to be handed to it; and above them, in units of woken_, the
     threads a release woke from the line that have not yet taken the
     lock, gone back or become the heir. */
  static constexpr uint32_t held_ = 1, line_locked_ = 2, line_ = 4, heir_ = 8, woken_ = 16;
  /* `woken` is woken_ for a woken thread, which takes its count along. */
  bool take_if_free(uint32_t woken) noexcept {
    uint32_t state = state_.load(std::memory_order_relaxed);
    while (!(state & held_))
      if (state_.compare_exchange_weak(state, (state | held_) - woken, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return true;
    return false;
  }
  void wait_for_it() noexcept;
  bool spin_for_it(uint32_t woken) noexcept;
  bool join_line(Sleeper &me, bool woken) noexcept;
  bool wait_as_heir(Sleeper &me) noexcept;
  void let_go() noexcept;
  std::atomic<uint32_t> state_{0};
  /* The line, oldest first; read and changed under line_locked_. */
  Sleeper *first_ = nullptr;
  Sleeper *last_ = nullptr;
  /* The heir, claimed before heir_ is set and given up after the bit is
     cleared. */
  std::atomic<Sleeper *> heir_sleeper_{nullptr};
};

/* A mutex that knows which thread holds it, so that code reached both with
   and without the lock can take it only when the caller does not already
   hold it, and helpers can assert that it is held.  Meets the standard
   Lockable requirements (std::lock_guard, std::unique_lock).

   The connection's lock is taken once, where a request goes to the
   server: an execution's rendering of its parameters into the
   connection's scratch buffer, the session setting it needs (the select
   limit), its send and the taking of its result go in one hold (a
   parameter array sent as one statement holds it across its rows), and
   so do the driver's own statements, the statements of the positioned
   operations, the prefetch scroller's blocks with their select limit
   (for which a fetch takes it) and all of SQLMoreResults.  The session's
   settings are read and changed under it only, a request refused while
   another statement's stream is open or its further results wait is
   refused under it, and the
   statement and descriptor lists change under it.  The helpers below those points
   assert that it is held; the few reached both with it and without it
   say so and take it through LockUnlessHeld.  It comes before a
   statement's result_lock, never after.

   It is not recursive: a thread that takes it again would wait for
   itself, which a debug build stops at. */
class DbcMutex {
 public:
  void lock() {
    assert(!held_by_caller());
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() {
    assert(!held_by_caller());
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  /* True only for the thread that holds the lock: no other thread can
     store its own id here. */
  bool held_by_caller() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  /* Whether `thread` holds the lock right now; a look only, for a thread
     that must never wait for it (SQLCancel). */
  bool held_by(std::thread::id thread) const {
    return thread != std::thread::id() && owner_.load(std::memory_order_relaxed) == thread;
  }

 private:
  HandleLock mutex_;
  std::atomic<std::thread::id> owner_{};
};

/* Holds a connection's lock for a scope, unless the calling thread holds
   it already (then the outer holder releases it). */
class LockUnlessHeld {
 public:
  explicit LockUnlessHeld(DbcMutex &mutex) : mutex_(mutex), taken_(!mutex.held_by_caller()) {
    if (taken_) mutex_.lock();
  }
  ~LockUnlessHeld() {
    if (taken_) mutex_.unlock();
  }
  LockUnlessHeld(const LockUnlessHeld &) = delete;
  LockUnlessHeld &operator=(const LockUnlessHeld &) = delete;

 private:
  DbcMutex &mutex_;
  bool taken_;
};

/* A diagnostic record after a handle's first: the further warnings that
   the server gave for a statement. */
struct DiagRecord {
  char sqlstate[NVODBC_SQLSTATE_SIZE];
  char message[NVODBC_MESSAGE_SIZE];
  SQLINTEGER native;
  SQLLEN row_number; /* the parameter row it is about, from 1; 0 for none */
};

/* The records after the first, in an array kept from call to call (a
   statement that warns on every execution allocates nothing once it has
   room) and freed with the handle. */
struct MoreDiagRecords {
  DiagRecord *records = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  MoreDiagRecords() = default;
  ~MoreDiagRecords() { nv_no_flags_free(records); }
  MoreDiagRecords(const MoreDiagRecords &) = delete;
  MoreDiagRecords &operator=(const MoreDiagRecords &) = delete;
};

/* The diagnostic records of a handle (their size and the error table are
   above): the first in the fields below, any further ones in `more`.  An
   empty message means that the handle has no record; every setter of a
   driver's error replaces all of them with its one record, and only a
   statement's server warnings add records after the first. */
struct ErrorRecord {
  SQLSMALLINT retcode;
  /* The records SQLError handed out so far, from the first. */
  uint32_t reported;
  char sqlstate[NVODBC_SQLSTATE_SIZE];
  char message[NVODBC_MESSAGE_SIZE];
  SQLINTEGER native;
  SQLLEN row_number; /* the rowset or parameter row it is about, from 1; 0 for none */
  MoreDiagRecords more;
  /* A connection's record is written by the calls of all its statements,
     on any thread, while another thread may read it: the setters write
     the records whole under this lock, and the diagnostic readers copy
     them out under it.  A leaf lock. */
  mutable HandleLock lock;
};

/* ------------------------------------------------------------------------
   What SQLCancel connects with
   ------------------------------------------------------------------------ */

/* The texts of a CancelTarget, by their index in CancelTarget::at. */
enum CancelText : uint32_t {
  CANCEL_HOST,
  CANCEL_USER,
  CANCEL_PASSWORD,
  CANCEL_SOCKET,
  CANCEL_SSL_KEY,
  CANCEL_SSL_CERT,
  CANCEL_SSL_CA,
  CANCEL_SSL_CAPATH,
  CANCEL_SSL_CIPHER,
  CANCEL_TEXTS
};

/* What SQLCancel needs to reach the server of a connection's session and
   to name the session there: the address (host and port, or the socket),
   the login, the TLS settings and the session's server thread id.  Each
   session of the connection records its own when it is made, at the
   connect and at every reconnect, and SQLCancel works on a copy of it:
   it never reads the client handle, which the statement's thread closes
   and replaces in a reconnect while SQLCancel connects on another thread.
   A connection's target is read and written under Dbc::cancel_lock, not
   the connection's lock, which a running statement holds for as long as
   it runs.  The texts lie one after another in one block, the password
   among them, which is wiped before it is freed. */
struct CancelTarget {
  char *texts = nullptr; /* owned; null when no session is recorded */
  size_t size = 0;       /* bytes of `texts` */
  /* Where each text begins in `texts`, plus one; 0 for one not given. */
  size_t at[CANCEL_TEXTS] = {};
  uint32_t port = 0;
  uint32_t login_timeout = 0;
  uint8_t use_ssl = 0;
  uint8_t verify_server_cert = 0;
  uint64_t thread_id = 0;
  /* Which of the connection's sessions this is: every session recorded
     counts one more, so a reconnect tells itself apart from the session
     before it whatever thread ids the server gives. */
  uint64_t session = 0;
  CancelTarget() = default;
  ~CancelTarget() {
    if (texts) explicit_bzero(texts, size);
    nv_no_flags_free(texts);
  }
  CancelTarget(const CancelTarget &) = delete;
  CancelTarget &operator=(const CancelTarget &) = delete;
};

/* ------------------------------------------------------------------------
   Statement options
   ------------------------------------------------------------------------ */

struct StmtOptions {
  uint32_t cursor_type;      /* 0 forward only, 2 dynamic, 3 static */
  uint32_t simulate_cursor;  /* last value set for SQL_ATTR_SIMULATE_CURSOR */
  uint64_t max_length;       /* SQL_ATTR_MAX_LENGTH */
  uint64_t max_rows;         /* SQL_ATTR_MAX_ROWS, 0: no limit */
  SQLUSMALLINT *rowset_status_ex; /* row status array of SQLExtendedFetch */
};

/* ------------------------------------------------------------------------
   Handles
   ------------------------------------------------------------------------ */

struct Dbc;
struct Stmt;

struct Env {
  HandleKind kind = HandleKind::env;
  SQLINTEGER odbc_version; /* 0 until set; 2 from SQLAllocEnv; else SQL_ATTR_ODBC_VERSION */
  list_node *connections;  /* of Dbc, through Dbc::env_link */
  ErrorRecord error;
  /* Guards `connections`: connections of one environment may be
     allocated and freed on several threads at once. */
  std::mutex lock;
};

struct Dbc {
  HandleKind kind = HandleKind::dbc;
  Env *env;
  NorvikHandle handle;   /* connected while handle.net.vio is set */
  list_node *statements; /* of Stmt, under `lock` */
  list_node *descriptors; /* explicit descriptors, nodes owned */
  list_node env_link;    /* data = this Dbc */
  StmtOptions stmt_options;
  ErrorRecord error;
  FILE *query_log;
  char error_prefix[256]; /* prefix of statement and descriptor records */
  char *database;         /* owned */
  uint32_t login_timeout;
  time_t last_alive_check;
  uint32_t txn_isolation;
  int32_t cursor_counter;
  uint32_t autocommit_wish; /* 0 none, 1 on, 2 off */
  /* Client requests, the statement list, pending results; taken also by
     readers of what the requests change, however const. */
  mutable DbcMutex lock;
  std::mutex log_lock; /* query log writes */
  uint8_t unicode;   /* opened through a wide connect */
  /* The connection holds one user of the cluster health-check thread,
     which its disconnect releases. */
  uint8_t holds_check_user;
  const charset_info *ansi_charset;
  const charset_info *cxn_charset;
  DataSource *ds;    /* owned; null until a connect succeeds */
  /* The select limit the session has (execute.h), read and written under
     `lock` alone: the statement it is set for goes in the same hold, or
     another statement's request could change it in between. */
  uint64_t last_select_limit = ~uint64_t{0};
  void *pool_link;
  /* The session was lost inside a manual-commit transaction: no
     statement reconnects until the application ends the transaction,
     which is then reported lost. */
  uint8_t transaction_lost;
  /* The session's sql_mode as last read (owned; null when unknown), and
     whether it holds ANSI_QUOTES; stale after a statement that named
     sql_mode and left results to read, until it is read again. */
  char *sql_mode;
  uint8_t ansi_quotes;
  uint8_t sql_mode_stale;
  /* The escaping rules of the set value literals are written in, resolved
     for the set they name (sql_escape.cc); under `lock`. */
  NvEscapeTable value_escapes;
  /* The statement whose request the connection carried last, null for
     none: while the server holds further results of that request (its
     more-results status), they are that statement's own to read with
     SQLMoreResults, only its close drains them, and every other
     statement's request is refused.  Under `lock`; cleared when the
     statement is freed. */
  Stmt *results_owner;
  /* What SQLCancel connects with, under cancel_lock (a leaf lock). */
  CancelTarget cancel_target;
  mutable HandleLock cancel_lock;
};

/* State of piecewise SQLGetData (see driver/convert.h).  A value-initialised
   record is the reset state; reset_getdata_position (convert.h) starts
   each field again, so a field added here is added there. */
struct GetDataState {
  uint32_t column = ~uint32_t{0}; /* column the state belongs to; all ones: none */
  char *source;          /* where the next piece starts; null before the first */
  char partial[7];       /* output of one character cut at the end of a piece */
  uint32_t partial_bytes; /* bytes in partial; 0 when none waits */
  uint32_t partial_used;  /* how many of them were delivered */
  uint64_t hex_offset = ~uint64_t{0};      /* source bytes delivered as hexadecimal */
  uint64_t total_bytes = ~uint64_t{0};     /* converted length; all ones until known */
  uint64_t delivered_bytes = ~uint64_t{0}; /* converted bytes delivered so far */
  /* A compact TIMESTAMP value rewritten in its full 19-character form:
     the pieces of such a value are read from here, so that `source` stays
     valid from one call to the next. */
  char timestamp_text[20];
  /* The value was delivered whole as a fixed-size type (a number, a date):
     nothing of it is left for another read. */
  bool fixed_read;
};

/* The prefetch scroller: a forward-only SELECT read in blocks of rows. */
struct Scroller {
  char *text;          /* owned rewritten statement */
  char *offset_field;  /* null when no scroller is active */
  uint32_t block;      /* rows per block */
  uint64_t next_offset; /* offset of the next block to ask for */
  uint64_t row_cap;    /* the statement's maximum rows at creation, 0: none */
  uint64_t text_length; /* bytes sent, the trailing NUL included */
  /* Rows asked for in the block sent last: a block that brings fewer
     ends the result, so nothing more is asked for. */
  uint64_t requested;
};

struct Desc;
struct DescRec;

/* The conversions that a column plan may pick once for a column and a C
   type, which convert a value of the server's usual form without the
   general path (quick_convert, convert.h). */
enum class QuickConversion : uint8_t { none, int32, int64, real, date, text, wide };

/* One bound column of the result, resolved from the ARD by the column
   plan: the addresses of its cells in the rowset's first row (before the
   bind offset, which the application may change between fetches without
   telling) and the distance from one row to the next. */
struct BoundColumn {
  char *data;        /* null when only the length is bound */
  char *length;      /* SQLLEN cells of the value's length; null for none */
  char *indicator;   /* cells of SQL_NULL_DATA, when apart from the lengths */
  SQLLEN data_stride;
  SQLLEN cell_stride;
  SQLLEN buffer_length;
  const DescRec *ard;
  const DescRec *ird;
  uint32_t column;   /* from 0 */
  SQLSMALLINT c_type;
  bool convertible;  /* the column's type converts to c_type */
  QuickConversion quick;
};

/* One column of the result as SQLGetData and the fetch read it: its IRD
   and ARD records (the ARD's null when the ARD has none for it), and the
   answer for the C type that SQLGetData asked for last. */
struct PlannedColumn {
  DescRec *ird;
  const DescRec *ard;
  SQLSMALLINT asked_type;  /* 0: none asked yet */
  bool asked_convertible;
  QuickConversion asked_quick;
};

/* The column plan: what fetching and SQLGetData resolve from the ARD and
   the IRD once per result rather than on every call.  It holds while the
   statement uses the same ARD and neither descriptor changed (their
   versions, Desc::version); anything else makes it again on the next
   fetch or SQLGetData.  Its arrays are kept and reused, so that making
   it again allocates nothing once they have room. */
struct ColumnPlan {
  const Desc *ard;       /* the ARD it was made for; null: none made */
  uint64_t ard_version;
  uint64_t ird_version;
  BoundColumn *bound;    /* the bound columns, in column order */
  uint32_t bound_count;
  uint32_t bound_capacity;
  PlannedColumn *columns; /* every column of the IRD */
  uint32_t column_count;
  uint32_t column_capacity;
};

constexpr unsigned NVODBC_MAX_KEY_PARTS = 32;
constexpr size_t NVODBC_KEY_NAME_SIZE = 193; /* 192 characters and NUL */

/* The result's usable unique key, cached for positioned operations. */
struct UniqueKey {
  uint32_t count;
  uint8_t validated;
  struct Part {
    char name[NVODBC_KEY_NAME_SIZE];
    uint8_t bound;
  } parts[NVODBC_MAX_KEY_PARTS];
};

/* Stmt::state */
enum nvodbc_stmt_state : int32_t {
  ST_UNKNOWN = 0,
  ST_PREPARED = 1,
  ST_PRE_EXECUTED = 2,
  ST_EXECUTED = 3,
};

/* Stmt::dae_type: the operation whose values the application is
   supplying at execution (SQLParamData, SQLPutData). */
enum nvodbc_dae_type : uint8_t {
  DAE_NONE = 0,
  DAE_EXECUTE = 1,       /* the statement's own execution */
  DAE_SETPOS_ADD = 2,    /* a SQL_ADD of SQLSetPos or SQLBulkOperations */
  DAE_SETPOS_UPDATE = 3, /* a SQL_UPDATE of SQLSetPos */
  /* The waiting SQL_ADD or SQL_UPDATE runs with the values supplied. */
  DAE_SETPOS_COMPLETING = 10,
};

/* Stmt::dummy_bind_state: the markers the application left unbound,
   bound to a placeholder so that a pre-execution can describe the
   result. */
enum nvodbc_dummy_bind_state : int32_t {
  DUMMY_BIND_NONE = 0,
  DUMMY_BIND_BOUND = 1,    /* bound for the pre-execution: not 07001 */
  DUMMY_BIND_EXECUTED = 2, /* the statement executed since */
};

typedef NorvikRow (*nvodbc_row_transform)(Stmt *stmt, NorvikRow row);

/* What kind of statement a prepared text is, decided when its markers
   are found (and again whenever they are found again, so that it always
   matches the text) instead of read from the text at every execution or
   value. */
struct StatementKind {
  uint8_t call;           /* a CALL */
  uint8_t select;         /* the first word begins with SELECT: an array's
                             rows are joined into one SELECT, and the
                             prefetch scroller may read it in blocks */
  uint8_t read;           /* the first word is SELECT or SHOW: pre-executed
                             for its result's description */
  uint8_t set_names;      /* it would change the character set the client
                             sends or reads, which is refused */
  uint8_t names_sql_mode; /* a SET of it may change sql_mode, read again
                             after it runs */
};

/* The rows of a result that the driver built itself (the type
   information, catalog results) and frees itself, and the template row
   that shapes the rows of a catalog query into a catalog result. */
struct BuiltRows {
  uint8_t owned;     /* the statement's result was made by the driver */
  char **rows;       /* every row, one text pointer per column, row after row */
  uint64_t *lengths; /* the values' lengths, laid out as `rows`; null: measured */
  /* Each row fetched, built or from the server, is passed through
     `transform` when it is set, which places column i of it at
     column_order[i] of the template row `values` and gives that in its
     place. */
  nvodbc_row_transform transform;
  NorvikRow values;
  uint32_t *column_order;
  uint32_t column_order_count;
};

/* The rows of a rowset that its result cannot give again, copied before
   the memory they lie in is reused: each row of a stream's rowset before
   the next row is read over it (the last one of a rowset of several rows
   too, since SQLSetPos may position on any of them), and the rows of the
   prefetch scroller's block before the next block replaces it
   (results.cc).  Each value is copied with the NUL after it.  The arrays
   grow to the longest rowset kept and stay for the statement's life. */
struct KeptRows {
  char *bytes;
  size_t capacity, used;
  /* Per row field count + 1 entries: where each value lies in `bytes`
     plus 1 (0 for NULL), its length, and the row's values, which are
     made from the places when the row is asked for (`bytes` may move as
     rows are added). */
  uint64_t *places;
  uint64_t *lengths;
  NorvikRow values;
  size_t room;     /* entries of each of the three arrays */
  uint32_t count;  /* rows kept, from the rowset's first */
};

/* Where the statement's cursor stands in its result: the rowset the last
   fetch read, and its current row, which SQLGetData, WHERE CURRENT OF,
   SQL_ATTR_ROW_NUMBER and SQLSetPos read.  A fetch makes row 1 of its
   rowset the current row, SQLSetPos the row it names. */
struct Rowset {
  int64_t start = -1; /* the result row that begins the rowset; -1 before the first */
  uint32_t rows;      /* rows in the rowset */
  uint32_t current;   /* the current row, from 1; 0 when there is none */
  NorvikRow values;   /* the current row's values; null when there is none */
  /* A stored result's row positions: of the first row of the rowset that
     the result holds (the rows kept come before it), and just after the
     rowset, where the next rowset continues without walking the rows
     again. */
  NorvikRowOffset first;
  NorvikRowOffset end;
  KeptRows kept;
  /* A flag per row of the rowset that SQLSetPos or WHERE CURRENT OF
     deleted, from row 1; `deleted_rows` of them are set, and a fetch
     clears them. */
  uint8_t *deleted;
  uint32_t deleted_room;
  uint32_t deleted_rows;
};

struct Stmt {
  HandleKind kind = HandleKind::stmt;
  Dbc *dbc;
  NorvikResult *result;
  BuiltRows built;
  Rowset rowset;
  dynamic_array marker_positions; /* of 8-byte positions */
  list_node dbc_link;             /* data = this Stmt */
  char *cursor_name;
  UniqueKey unique_key;
  ErrorRecord error;
  StmtOptions options;
  char *table_name;
  char *stmt_text, *stmt_text_end;
  char *saved_text, *saved_text_end;
  dynamic_string batch_text; /* initialised only with CACHE_INSERT_VALUES */
  uint8_t batch_insert;
  /* With batch_insert: the parenthesised VALUES group that holds every
     marker, as offsets from stmt_text of its "(" and just past its ")". */
  uint64_t values_group_begin, values_group_end;
  /* The text of the last row sent, kept for reuse so that executing a
     row allocates nothing once it has grown; initialised on first use. */
  dynamic_string row_text;
  uint64_t affected_rows;
  int64_t load_skipped, load_task;
  uint8_t dae_type; /* nvodbc_dae_type */
  GetDataState getdata;
  uint32_t marker_count;
  /* How the markers were found: the session's escape and quote modes
     then (coded by prepare.cc), so that they are found again when the
     session's differ at execution; the first quoted part whose end
     depends on how a server reads a backslash (offset and length; length
     0: none); whether a marker stands right beside a character a word
     can hold, a quote or another marker (whose value rendering then keeps
     apart from it); and the statement's kind. */
  uint8_t markers_mode;
  uint8_t marker_neighbours;
  StatementKind text_kind;
  uint32_t ambiguous_length;
  uint64_t ambiguous_at;
  /* The braces of an ODBC escape around the statement, found with its
     markers: the text keeps them as the application wrote them, and what
     is sent has a blank in their place.  Offsets from stmt_text plus
     one; 0 for none. */
  uint64_t open_brace, close_brace;
  uint32_t next_dae_param;
  int32_t state;
  int32_t dummy_bind_state; /* nvodbc_dummy_bind_state */
  /* The output parameters of the CALL run last were read back (or the
     read-back failed): each execution reads them once. */
  uint8_t outputs_read;
  /* The statement runs only for its column descriptions (the pre-execute
     of results.cc): the session's select limit is 0 for its request, and
     its result is stored, whatever the cursor.  The statement's own, not
     the connection's, so that the statements of other threads run as
     they would. */
  uint8_t pre_execute;
  Desc *ard, *ird, *apd, *ipd;
  Desc *imp_ard, *imp_apd;
  Desc *setpos_apd;
  SQLULEN setpos_row;
  SQLUSMALLINT setpos_lock;
  Scroller scroller;
  ColumnPlan plan;
  /* Guards `result` and the row state read from it: a fetch of a stored
     result takes no connection lock, so the statement's close, fetch and
     get-data take this one.  It comes after the connection's lock, never
     before. */
  HandleLock result_lock;
  /* Set by SQLCancel, which touches nothing else of the statement but
     its own record (cancel_error): the execution sends nothing more, a
     fetch of another thread stops at its next row or block, and each
     answers "HY008"; every fetch does until the statement is closed or
     runs again. */
  std::atomic<bool> cancelled{false};
  /* The thread inside a call on the statement (none between calls):
     while it holds the connection's lock the statement's request runs on
     the server, which SQLCancel asks to stop it. */
  std::atomic<std::thread::id> call_thread{};
  /* The client's error number of the request that failed in the
     statement's current call (0: none), as the call took it from the
     client: whether the connection was lost is decided from it, the
     call's own result, never from the diagnostic record.  Reset as each
     call on the statement begins; SQLCancel never writes it.  Atomic:
     a call of another thread on the same statement begins beside it. */
  std::atomic<uint32_t> failed_request{0};
  /* What SQLCancel failed with: its own record, never the statement's,
     which the thread inside the statement's call writes and reads.  The
     diagnostic readers show it to the thread whose SQLCancel failed
     (cancel_error_owner, written under the record's lock) until that
     thread calls on the statement again. */
  ErrorRecord cancel_error;
  std::atomic<std::thread::id> cancel_error_owner{};
};

/* The statement's cursor reads forward only (the default cursor type). */
inline bool forward_only(const Stmt *stmt) {
  return stmt->options.cursor_type == SQL_CURSOR_FORWARD_ONLY;
}

/* The statement's results are streamed off the connection instead of
   stored: a forward-only cursor of a NO_CACHE data source. */
inline bool streams_result(const Stmt *stmt) {
  const DataSource *ds = stmt->dbc->ds;
  return forward_only(stmt) && ds && ds->no_cache;
}

/* ------------------------------------------------------------------------
   Descriptors
   ------------------------------------------------------------------------ */

/* Desc::ref_kind */
constexpr int32_t DESC_PARAM = 0;
constexpr int32_t DESC_ROW = 1;
constexpr int32_t DESC_UNKNOWN = 2;
/* Desc::app_kind */
constexpr int32_t DESC_IMP = 0;
constexpr int32_t DESC_APP = 1;

/* DescRec::par.at_exec: a parameter's value supplied at execution. */
enum nvodbc_par_at_exec : uint8_t {
  PAR_AT_EXEC_NONE = 0,     /* not asked for since the execution began */
  PAR_AT_EXEC_PENDING = 1,  /* asked for by SQLParamData: SQLPutData supplies it */
  PAR_AT_EXEC_SUPPLIED = 2, /* complete: the next SQLParamData call came */
};

/* Room of a record's own type-name text. */
constexpr size_t NVODBC_TYPE_NAME_SIZE = 40;

/* One descriptor record: column i + 1 or parameter i + 1 of its
   descriptor.  The fields named after descriptor fields come first, in
   the order of their names; every read or write that an application
   makes of them goes through the field table of desc.cc.

   Texts are not owned: they point into the fields of the statement's
   result, at constant strings, at the record's own type_name_buffer or at
   the IRD's copy of the current catalog, and are valid only while what
   they point into lives. */
struct DescRec {
  SQLINTEGER auto_unique_value;
  const char *base_column_name;
  const char *base_table_name;
  SQLINTEGER case_sensitive;
  const char *catalog_name;
  SQLSMALLINT concise_type;
  SQLPOINTER data_ptr;
  SQLSMALLINT datetime_interval_code;
  SQLINTEGER datetime_interval_precision;
  SQLLEN display_size;
  SQLSMALLINT fixed_prec_scale;
  SQLLEN *indicator_ptr;
  const char *label;
  SQLULEN length;
  const char *literal_prefix;
  const char *literal_suffix;
  const char *local_type_name;
  const char *name;
  SQLSMALLINT nullable;
  SQLINTEGER num_prec_radix;
  SQLLEN octet_length;
  SQLLEN *octet_length_ptr;
  SQLSMALLINT parameter_type;
  SQLSMALLINT precision;
  SQLSMALLINT rowver;
  SQLSMALLINT scale;
  const char *schema_name;
  SQLSMALLINT searchable;
  const char *table_name;
  SQLSMALLINT type;
  const char *type_name;
  SQLSMALLINT unnamed;
  SQLSMALLINT is_unsigned;
  SQLSMALLINT updatable;

  /* Parameter records. */
  struct {
    char *value;     /* data-at-execution value collected by SQLPutData */
    int32_t length;  /* its length */
    uint8_t at_exec; /* nvodbc_par_at_exec */
    uint8_t alloced; /* the record owns value */
    uint8_t bound;   /* the application bound the record */
  } par;

  /* Row records. */
  struct {
    NorvikField *field;      /* the column description of an IRD record */
    uint64_t current_length; /* length of the current row's value */
    char type_name_buffer[NVODBC_TYPE_NAME_SIZE];
  } row;
};

/* DescRec::row.current_length of a value whose row gives no lengths (a
   row the driver made): its text is measured. */
constexpr uint64_t NVODBC_LENGTH_UNKNOWN = ~uint64_t{0};

/* A new descriptor version, from one counter of the process: no two
   descriptors, alive or freed, ever have the same one, so a statement's
   column plan that names a descriptor and its version can tell any change
   of either (another descriptor at a freed one's address included). */
inline uint64_t desc_new_version() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct Desc {
  HandleKind kind = HandleKind::desc;
  /* Changes with every change of the records, their count or the header
     fields that a fetch reads (desc_changed). */
  uint64_t version = desc_new_version();
  /* Header fields. */
  SQLSMALLINT alloc_type; /* SQL_DESC_ALLOC_AUTO or SQL_DESC_ALLOC_USER */
  SQLULEN array_size = 1;
  SQLUSMALLINT *array_status_ptr;
  SQLLEN *bind_offset_ptr;
  SQLINTEGER bind_type; /* 0 column-wise, else the row size */
  SQLLEN count;         /* records in use */
  SQLULEN *rows_processed_ptr;
  /* Internal fields. */
  int32_t ref_kind; /* DESC_PARAM, DESC_ROW, DESC_UNKNOWN */
  int32_t app_kind; /* DESC_APP, DESC_IMP */
  dynamic_array records; /* of DescRec; may hold more than count */
  ErrorRecord error;
  Stmt *stmt;      /* owner of an implicit descriptor */
  list_node *stmts; /* statements using an explicit descriptor, nodes owned */
  Dbc *dbc;        /* owner of an explicit descriptor */
  /* An IRD's own copy of the connection's current database, taken when
     the IRD is filled: the catalog name of a column that names no
     database points here, and stays valid when the connection's name
     changes. */
  char *current_catalog;
};

/* Records a change of the descriptor: the column plans made from it are
   made again. */
inline void desc_changed(Desc *desc) { desc->version = desc_new_version(); }

/* ------------------------------------------------------------------------
   Handle check
   ------------------------------------------------------------------------ */

/* The kind tag and ODBC handle type of each handle record. */
template <class H>
struct HandleTraits;
template <>
struct HandleTraits<Env> {
  static constexpr HandleKind kind = HandleKind::env;
  static constexpr SQLSMALLINT type = SQL_HANDLE_ENV;
};
template <>
struct HandleTraits<Dbc> {
  static constexpr HandleKind kind = HandleKind::dbc;
  static constexpr SQLSMALLINT type = SQL_HANDLE_DBC;
};
template <>
struct HandleTraits<Stmt> {
  static constexpr HandleKind kind = HandleKind::stmt;
  static constexpr SQLSMALLINT type = SQL_HANDLE_STMT;
};
template <>
struct HandleTraits<Desc> {
  static constexpr HandleKind kind = HandleKind::desc;
  static constexpr SQLSMALLINT type = SQL_HANDLE_DESC;
};

/* The tag at the head of whatever the pointer points at. */
inline HandleKind handle_kind(const void *handle) {
  HandleKind kind;
  std::memcpy(&kind, handle, sizeof kind);
  return kind;
}

/* True when the handle is a live record of the given ODBC handle type. */
inline bool handle_is(SQLSMALLINT type, const void *handle) {
  if (!handle || type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return false;
  return handle_kind(handle) == static_cast<HandleKind>(0x4E560000u | unsigned(type));
}

/* The environment of a checked handle, null when it has none. */
inline const Env *handle_env(const Env *env) { return env; }
inline const Env *handle_env(const Dbc *dbc) { return dbc->env; }
inline const Env *handle_env(const Stmt *stmt) { return stmt->dbc ? stmt->dbc->env : nullptr; }
inline const Env *handle_env(const Desc *desc) {
  const Dbc *dbc = desc->stmt ? desc->stmt->dbc : desc->dbc;
  return dbc ? dbc->env : nullptr;
}

template <class H>
H *handle_as(void *handle) {
  return handle_is(HandleTraits<H>::type, handle) ? static_cast<H *>(handle) : nullptr;
}

/* The connection a handle's diagnostics and text conversions belong to:
   the connection itself, a statement's, a descriptor's (its statement's
   for an implicit one); null for an environment. */
Dbc *nvodbc_handle_dbc(SQLSMALLINT type, void *handle);

#endif /* NV_DRIVER_HANDLE_H */
