// Allocating and freeing handles: the ODBC version rule, the environment
// attributes, handle kinds, the statement reset options, explicit
// descriptors and the per-thread connection count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/process.h"
#include "tests/driver/driver_handles.h"

namespace {

using nvtest::Diag;
using nvtest::diag_of;
using nvtest::DriverHandles;

// The integer environment attributes travel in the pointer argument itself, so the number is cast
// rather than pointed to.
SQLPOINTER int_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

TEST(Handles, ConnectionNeedsAnOdbcVersion) {
  // An environment with no ODBC version set, which refuses connections until one is.
  DriverHandles h(0);
  // Starting non-null is what lets the check after the failed call show that the driver wrote a
  // null handle.
  SQLHDBC dbc = &h;  // a failed allocation leaves a null handle
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &dbc), SQL_ERROR);
  EXPECT_EQ(dbc, nullptr);
  Diag d = diag_of(SQL_HANDLE_ENV, h.env);
  EXPECT_EQ(d.state, "HY010");
  EXPECT_EQ(d.message,
            "[Norvik][ODBC 8.3 Driver]Can't allocate connection until ODBC version specified.");
  EXPECT_EQ(d.native, 524);
  ASSERT_EQ(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, int_value(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &dbc), SQL_SUCCESS);
  // Stored in h alongside the handles h made itself.
  h.dbc = dbc;
  // The version is fixed once the environment holds a connection.
  EXPECT_EQ(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, int_value(SQL_OV_ODBC2), 0), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_ENV, h.env).state, "HY010");

  // SQLAllocEnv makes an ODBC 2 environment that takes a connection at once.
  SQLHENV env2;
  SQLHDBC dbc2;
  ASSERT_EQ(SQLAllocEnv(&env2), SQL_SUCCESS);
  SQLINTEGER version = 0;
  // The return code is not checked; version starts at 0, so a failed read shows up as a mismatch.
  SQLGetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
  EXPECT_EQ(version, SQL_OV_ODBC2);
  // Unlike the first allocation above, no SQLSetEnvAttr call is needed before this one.
  ASSERT_EQ(SQLAllocConnect(env2, &dbc2), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(dbc2), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(env2), SQL_SUCCESS);
}

// Every set goes to one environment in order, and the gets then read what the sets left behind.
TEST(Handles, EnvironmentAttributes) {
  DriverHandles h(0);
  struct Set {
    SQLINTEGER attribute;
    SQLLEN value;
    SQLRETURN rc;
  } sets[] = {
      {SQL_ATTR_ODBC_VERSION, 380, SQL_SUCCESS},  // stored as it is
      {SQL_ATTR_OUTPUT_NTS, SQL_TRUE, SQL_SUCCESS},
      {SQL_ATTR_OUTPUT_NTS, SQL_FALSE, SQL_ERROR},
      {SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_DRIVER, SQL_ERROR},
      {SQL_ATTR_CP_MATCH, SQL_CP_STRICT_MATCH, SQL_ERROR},
  };
  for (const Set &s : sets) {
    // SQL_OUTPUT_NTS only takes SQL_TRUE, and the pooling and match attributes take no setting at
    // all.
    EXPECT_EQ(SQLSetEnvAttr(h.env, s.attribute, int_value(s.value), 0), s.rc) << s.attribute;
    if (s.rc == SQL_ERROR) {
      // In the environment's own form (3.80 is an ODBC 3 version),
      // whatever other environments of the process chose.
      EXPECT_EQ(diag_of(SQL_HANDLE_ENV, h.env).state, "HYC00");
    }
  }
  // The gets read the state left by the sets. Pooling reads SQL_CP_OFF after its set was refused,
  // and SQL_ATTR_OUTPUT_NTS stays SQL_TRUE after the refused SQL_FALSE. The value -1 is expected
  // for SQL_ATTR_CP_MATCH, so its failed get must leave the output untouched.
  struct Get {
    SQLINTEGER attribute;
    SQLRETURN rc;
    SQLINTEGER value;
  } gets[] = {{SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 380},
              {SQL_ATTR_CONNECTION_POOLING, SQL_SUCCESS, SQL_CP_OFF},
              {SQL_ATTR_OUTPUT_NTS, SQL_SUCCESS, SQL_TRUE},
              {SQL_ATTR_CP_MATCH, SQL_ERROR, -1}};
  for (const Get &g : gets) {
    SQLINTEGER value = -1;
    EXPECT_EQ(SQLGetEnvAttr(h.env, g.attribute, &value, 0, nullptr), g.rc) << g.attribute;
    EXPECT_EQ(value, g.value) << g.attribute;
  }
}

TEST(Handles, KindsAreChecked) {
  DriverHandles h;
  SQLHANDLE out = nullptr;
  // A handle of another kind, or none, is invalid and left alone.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.dbc, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.env, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.stmt, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h.dbc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeStmt(h.env, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, h.stmt, 1, nullptr, nullptr, nullptr, 0, nullptr),
            SQL_INVALID_HANDLE);
  // After all the invalid calls, nothing has been written through out.
  EXPECT_EQ(out, nullptr);

  // An unknown handle type: recorded on a connection only.
  EXPECT_EQ(SQLAllocHandle(9, h.dbc, &out), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_DBC, h.dbc).state, "HYC00");
  set_env_error(h.e(), NVERR_HY000, "kept", 0);
  for (SQLHANDLE input : {SQLHANDLE(h.env), SQLHANDLE(h.stmt), SQLHANDLE(nullptr)})
    EXPECT_EQ(SQLAllocHandle(9, input, &out), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_ENV, h.env).message, "[Norvik][ODBC 8.3 Driver]kept");
  // The statement has no diagnostic record at all, so reading one returns SQL_NO_DATA.
  EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).rc, SQL_NO_DATA);
  EXPECT_EQ(SQLFreeHandle(9, h.stmt), SQL_ERROR);

  // No place for the new handle.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, nullptr), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_DBC, h.dbc).state, "HY009");
  // With no input handle and no output pointer, there is nowhere to record the error, and only
  // SQL_ERROR comes back.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);

  // An environment that still holds connections is not freed under them.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.env), SQL_ERROR);
  EXPECT_EQ(diag_of(SQL_HANDLE_ENV, h.env).state, "HY010");
}

TEST(Handles, StatementOnANeverConnectedConnection) {
  // A connection that never connects, so the statement can only take its settings from the
  // connection's own fields.
  DriverHandles h(SQL_OV_ODBC3, false);
  h.d()->stmt_options.max_rows = 5;
  h.d()->stmt_options.cursor_type = SQL_CURSOR_STATIC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.stmt), SQL_SUCCESS);
  Stmt *s = h.s();
  EXPECT_EQ(s->dbc, h.d());
  EXPECT_EQ(s->options.max_rows, 5u);
  EXPECT_EQ(s->options.cursor_type, uint32_t{SQL_CURSOR_STATIC});
  EXPECT_STREQ(s->error.sqlstate, "00000");
  EXPECT_EQ(s->batch_text.text, nullptr);
  // Until the application sets its own descriptors, a statement's ard and apd are its implicit
  // ones.
  EXPECT_EQ(s->ard, s->imp_ard);
  EXPECT_EQ(s->apd, s->imp_apd);
  EXPECT_EQ(s->ard->app_kind, DESC_APP);
  EXPECT_EQ(s->ird->app_kind, DESC_IMP);
  EXPECT_EQ(s->ipd->ref_kind, DESC_PARAM);
  EXPECT_EQ(s->ard->alloc_type, SQL_DESC_ALLOC_AUTO);
  // The new statement sits at the head of the connection's statement list.
  EXPECT_EQ(h.d()->statements->data, s);

  // A statement still on the connection when it is freed goes with it.
  SQLHSTMT second;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_SUCCESS);
  // Both handles are cleared so h does not free them again.
  h.dbc = nullptr;
  h.stmt = nullptr;
}

// A statement with something in every place a reset option empties.
struct Loaded {
  // status is given to all four descriptors and to rowset_status_ex, and processed is the
  // rows-processed count for the ARD and the APD.
  SQLUSMALLINT status[4];
  SQLULEN processed;
  Stmt *s;

  explicit Loaded(Stmt *stmt) : s(stmt) {
    // A zero-filled result whose field_alloc root is given 100 bytes, so there is memory for a
    // close to release.
    auto *result = static_cast<NorvikResult *>(nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL));
    init_alloc_root(&result->field_alloc, 512, 0);
    alloc_root(&result->field_alloc, 100);
    s->result = result;
    // Marks the built rows as the statement's own, so a reset that drops the result frees them
    // too.
    s->built.owned = 1;
    s->built.values = static_cast<NorvikRow>(nv_malloc(16, 0));
    s->built.rows = static_cast<char **>(nv_malloc(16, 0));
    s->built.lengths = static_cast<uint64_t *>(nv_malloc(16, 0));
    s->affected_rows = 5;
    DescRec rec{};
    // Three empty ARD records, with the count kept in step, stand for three bound columns that
    // SQL_UNBIND must clear.
    for (int i = 0; i < 3; ++i) insert_dynamic(&s->ard->records, &rec);
    s->ard->count = 3;
    // The APD record gets an allocated value, and alloced = 1 is the flag that param_data_kept
    // reads.
    rec.par.value = nv_strdup("collected", 0);
    rec.par.alloced = 1;
    insert_dynamic(&s->apd->records, &rec);
    s->apd->count = 1;
    s->stmt_text = nv_strdup("SELECT ?", 0);
    // 8 is the length of "SELECT ?", so stmt_text_end points at its terminator.
    s->stmt_text_end = s->stmt_text + 8;
    s->saved_text = nv_strdup("SELECT 1", 0);
    s->marker_count = 1;
    s->state = ST_EXECUTED;
    s->table_name = nv_strdup("t", 0);
    s->cursor_name = nv_strdup("SQL_CUR0", 0);
    s->built.column_order = static_cast<uint32_t *>(nv_malloc(8, 0));
    s->dummy_bind_state = 1;
    s->unique_key.validated = 1;
    s->unique_key.count = 1;
    s->unique_key.parts[0].bound = 1;
    s->dae_type = 1;
    s->setpos_apd = desc_alloc(s, SQL_DESC_ALLOC_AUTO, DESC_APP, DESC_PARAM);
    s->scroller.text = nv_strdup("SELECT * FROM t LIMIT", 0);
    for (Desc *d : {s->ard, s->apd, s->ird, s->ipd}) d->array_status_ptr = status;
    s->ard->rows_processed_ptr = s->apd->rows_processed_ptr = &processed;
    s->options.rowset_status_ex = status;
  }
  bool param_data_kept() const {
    // True while the APD has at least one record and the first still marks its value as allocated.
    return s->apd->records.count && reinterpret_cast<DescRec *>(s->apd->records.buffer)->par.alloced;
  }
};

TEST(Handles, FreeStmtOptionsKeepWhatTheyShould) {
  // Each flag is true where that part must still be as Loaded left it after the option. dropped
  // means the statement itself is gone.
  struct Case {
    SQLUSMALLINT option;
    SQLRETURN rc;
    bool result, columns, params, param_data, text, cursor, pointers, dropped;
  } cases[] = {
      // option            rc         result columns params data  text  cursor ptrs  dropped
      {SQL_CLOSE,           SQL_SUCCESS, false, true,  true,  false, true,  false, true,  false},
      {SQL_DROP,            SQL_SUCCESS, false, false, false, false, false, false, false, true},
      {SQL_UNBIND,          SQL_SUCCESS, true,  false, true,  true,  true,  true,  true,  false},
      {SQL_RESET_PARAMS,    SQL_SUCCESS, true,  true,  false, false, true,  true,  true,  false},
      {1000,                SQL_SUCCESS, false, true,  true,  false, true,  true,  true,  false},
      {1001,                SQL_SUCCESS, false, true,  true,  false, false, false, false, false},
      {7,                   SQL_ERROR,   true,  true,  true,  true,  true,  true,  true,  false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option);
    // Fresh handles and a freshly loaded statement for each option, since each option empties a
    // different part.
    DriverHandles h;
    Loaded loaded(h.s());
    Stmt *s = h.s();
    EXPECT_EQ(SQLFreeStmt(h.stmt, c.option), c.rc);
    if (c.dropped) {
      // The dropped statement is gone from the connection's list, and h.stmt is cleared so h does
      // not free it again.
      EXPECT_EQ(h.d()->statements, nullptr);
      h.stmt = nullptr;
      continue;
    }
    EXPECT_EQ(s->result != nullptr, c.result);
    EXPECT_EQ(s->built.rows != nullptr, c.result);
    EXPECT_EQ(s->ard->count == 3 && s->ard->records.count == 3, c.columns);
    EXPECT_EQ(s->apd->count == 1, c.params);
    EXPECT_EQ(loaded.param_data_kept(), c.param_data);
    EXPECT_EQ(s->stmt_text != nullptr && s->saved_text != nullptr, c.text);
    EXPECT_EQ(s->state == ST_EXECUTED && s->table_name && s->unique_key.validated &&
                  s->setpos_apd && s->scroller.text,
              c.cursor);
    EXPECT_EQ(s->options.rowset_status_ex != nullptr, c.pointers);
    // The application's status and operation arrays hold whatever is
    // reset, until the statement goes.
    EXPECT_TRUE(s->ird->array_status_ptr && s->ard->array_status_ptr &&
                s->apd->array_status_ptr && s->ipd->array_status_ptr);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(diag_of(SQL_HANDLE_STMT, h.stmt).state, "HY092");
    }
    if (!c.result) {
      // Wherever the result is freed, the affected-row count goes back to 0.
      EXPECT_EQ(s->affected_rows, 0u);
    }
    if (!c.param_data) {
      // The data-at-execution type is cleared together with the parameter data.
      EXPECT_EQ(s->dae_type, 0);
    }
  }
}

TEST(Handles, ExplicitDescriptors) {
  DriverHandles h;
  SQLHDESC desc;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
  auto *d = static_cast<Desc *>(desc);
  // Allocated on the connection, marked as the user's own, with no row or parameter use until a
  // statement takes it up.
  EXPECT_EQ(d->alloc_type, SQL_DESC_ALLOC_USER);
  EXPECT_EQ(d->ref_kind, DESC_UNKNOWN);
  EXPECT_EQ(d->dbc, h.d());
  EXPECT_EQ(h.d()->descriptors->data, d);

  // An implicit descriptor cannot be freed.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, h.s()->ard), SQL_ERROR);
  Diag diag = diag_of(SQL_HANDLE_DESC, h.s()->ard);
  EXPECT_EQ(diag.state, "HY017");
  EXPECT_EQ(diag.message, "Invalid use of an automatically allocated descriptor handle.");
  EXPECT_EQ(diag.native, 30);

  // Freeing one that statements use gives them back their own.
  SQLHSTMT other;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &other), SQL_SUCCESS);
  auto *o = static_cast<Stmt *>(other);
  // Both statements are pointed at d by hand, with d->stmts listing them, so that freeing d has
  // users to restore.
  h.s()->ard = d;
  o->apd = d;
  d->stmts = list_cons(h.s(), list_cons(o, nullptr));
  // Freeing d puts each user back on its implicit descriptor of the same place and takes d off the
  // connection's list.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(h.s()->ard, h.s()->imp_ard);
  EXPECT_EQ(o->apd, o->imp_apd);
  EXPECT_EQ(h.d()->descriptors, nullptr);

  // Dropping a statement takes it off an explicit descriptor's users, and
  // explicit descriptors left on a connection go with it.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
  d = static_cast<Desc *>(desc);
  o->ard = d;
  d->stmts = list_cons(o, nullptr);
  // Dropping the statement removes it from d->stmts and leaves the list empty. d itself stays on
  // the connection.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
  EXPECT_EQ(d->stmts, nullptr);
}

// The connection count for the calling thread, held under a pthread key; a thread with no cell
// counts 0.
uint64_t thread_count() {
  auto *cell = static_cast<uint64_t *>(pthread_getspecific(nvodbc_thread_counter_key));
  return cell ? *cell : 0;
}

TEST(Handles, ConnectionsAreCountedPerThread) {
  // A new thread starts with no counter cell, so the counts below start from zero whatever other
  // threads hold.
  std::thread([] {
    DriverHandles h(SQL_OV_ODBC3, false);
    EXPECT_EQ(thread_count(), 1u);
    EXPECT_NE(_nv_thread_var(), nullptr);  // the client's thread state started
    SQLHDBC second;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &second), SQL_SUCCESS);
    EXPECT_EQ(thread_count(), 2u);

    // A refused allocation is not counted.
    SQLHENV bare;
    SQLHDBC refused;
    // A bare environment with no ODBC version, so its connection allocation fails as in the first
    // test.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &bare), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, bare, &refused), SQL_ERROR);
    EXPECT_EQ(thread_count(), 2u);
    SQLFreeHandle(SQL_HANDLE_ENV, bare);

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);
    // Freeing one of two connections lowers the count but keeps the client's thread state.
    EXPECT_EQ(thread_count(), 1u);
    EXPECT_NE(_nv_thread_var(), nullptr);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_SUCCESS);
    h.dbc = nullptr;
    // The last one ended it, and released the cell.
    EXPECT_EQ(pthread_getspecific(nvodbc_thread_counter_key), nullptr);
    EXPECT_EQ(_nv_thread_var(), nullptr);
  }).join();
}

}  // namespace
