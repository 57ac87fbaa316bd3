// Two threads on one connection, through whichever ODBC functions the
// test program links (the driver's own exports, or unixODBC's with the
// driver under it and its threading off): what the direct tests and the
// driver-manager tests both run.  Each body runs its rounds and returns
// the faults its threads saw.  Nothing waits for a time: what the threads
// check holds whatever the interleaving, and the rounds are enough for
// the interleavings that matter to come up.
#ifndef NV_TESTS_COMMON_CONNECTION_THREADS_H
#define NV_TESTS_COMMON_CONNECTION_THREADS_H

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvtest::threads {

// The rows of the table the bodies read: ids 1 to kRows, each labelled
// "row" and its id.
inline constexpr int kRows = 10;

// The statements that make the table.
inline std::vector<std::string> table_statements(const std::string &table) {
  std::string insert = "INSERT INTO " + table + " VALUES ";
  for (int id = 1; id <= kRows; ++id)
    insert += (id > 1 ? ",(" : "(") + std::to_string(id) + ",'row" + std::to_string(id) + "')";
  return {"DROP TABLE IF EXISTS " + table,
          "CREATE TABLE " + table + " (id INT, label VARCHAR(20))", insert};
}

// What the threads saw go wrong (the first few).
struct Faults {
  std::mutex lock;
  std::vector<std::string> texts;
  void add(const std::string &text) {
    std::lock_guard<std::mutex> guard(lock);
    if (texts.size() < 20) texts.push_back(text);
  }
};

struct Record {
  std::string state, message;
  SQLINTEGER native = 0;
};

inline Record record_of(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLSMALLINT length = 0;
  Record r;
  if (SQL_SUCCEEDED(
          SQLGetDiagRec(type, handle, 1, state, &r.native, message, sizeof message, &length))) {
    r.state = reinterpret_cast<char *>(state);
    r.message = reinterpret_cast<char *>(message);
  }
  return r;
}

inline std::string describe(const std::string &what, SQLRETURN rc, SQLHSTMT stmt) {
  const Record r = record_of(SQL_HANDLE_STMT, stmt);
  return what + " answered " + std::to_string(rc) + ": " + r.state + " " +
         std::to_string(r.native) + " " + r.message;
}

inline SQLRETURN exec_text(SQLHSTMT stmt, const std::string &sql) {
  std::string text = sql;
  return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
}

inline SQLRETURN prepare_text(SQLHSTMT stmt, const std::string &sql) {
  std::string text = sql;
  return SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
}

// How a statement runs each round: executed directly, or prepared and
// described first (which runs it once for its columns alone).
enum class Road { direct, described_first };

// The rows one execution of the statement gives, read to their end; -1
// after a fault, which is recorded.
inline int rows_of(SQLHSTMT stmt, const std::string &sql, Road road, Faults &faults) {
  SQLRETURN rc;
  if (road == Road::direct) {
    rc = exec_text(stmt, sql);
  } else {
    SQLSMALLINT columns = 0;
    rc = prepare_text(stmt, sql);
    if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(stmt, &columns);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
  }
  if (!SQL_SUCCEEDED(rc)) {
    faults.add(describe("the execution", rc, stmt));
    return -1;
  }
  int rows = 0;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  if (rc != SQL_NO_DATA) {
    faults.add(describe("a fetch", rc, stmt));
    rows = -1;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return rows;
}

// Two threads, each with a statement of its own on the connection: one
// with SQL_ATTR_MAX_ROWS 3, one without a limit, each running the
// table's SELECT `rounds` times.  Every execution gives exactly its
// statement's count: another statement's limit never reaches it.
inline std::vector<std::string> counts_beside_a_limited_statement(SQLHDBC dbc,
                                                                  const std::string &table,
                                                                  Road road, int rounds) {
  Faults faults;
  std::vector<std::thread> threads;
  for (const SQLULEN limit : {SQLULEN{3}, SQLULEN{0}}) {
    SQLHSTMT stmt = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return {"no statement"};
    SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(limit), 0);
    threads.emplace_back([&faults, stmt, limit, road, rounds, table] {
      const int expected = limit ? static_cast<int>(limit) : kRows;
      const std::string sql = "SELECT id FROM " + table;
      for (int round = 0; round < rounds; ++round) {
        const int rows = rows_of(stmt, sql, road, faults);
        if (rows >= 0 && rows != expected)
          faults.add("a statement with MAX_ROWS " + std::to_string(limit) + " read " +
                     std::to_string(rows) + " rows in round " + std::to_string(round));
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    });
  }
  for (std::thread &t : threads) t.join();
  return faults.texts;
}

// The connection's current catalog as SQLGetConnectAttr answers it;
// none after a failure, which is recorded.
inline std::optional<std::string> current_catalog(SQLHDBC dbc, Faults &faults) {
  SQLCHAR name[128] = {0};
  SQLINTEGER length = 0;
  const SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length);
  if (SQL_SUCCEEDED(rc)) return std::string(reinterpret_cast<char *>(name));
  faults.add("reading the current catalog answered " + std::to_string(rc) + ": " +
             record_of(SQL_HANDLE_DBC, dbc).message);
  return std::nullopt;
}

// One thread prepares and describes the table's SELECT `rounds` times
// (each description runs it under the select limit 0), while the other
// reads the connection's current catalog, which the driver asks the
// server for with a SELECT of its own: every answer names `catalog`,
// however the two interleave.
inline std::vector<std::string> catalog_beside_descriptions(SQLHDBC dbc, const std::string &table,
                                                            const std::string &catalog,
                                                            int rounds) {
  Faults faults;
  SQLHSTMT described = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &described) != SQL_SUCCESS) return {"no statement"};
  std::atomic<bool> done{false};
  std::thread describer([&] {
    for (int round = 0; round < rounds; ++round) {
      SQLSMALLINT columns = 0;
      SQLRETURN rc = prepare_text(described, "SELECT id FROM " + table);
      if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(described, &columns);
      if (!SQL_SUCCEEDED(rc)) faults.add(describe("a description", rc, described));
    }
    done = true;
  });
  do {
    if (const auto read = current_catalog(dbc, faults); read && *read != catalog)
      faults.add("the current catalog read as " + *read);
  } while (!done.load());
  describer.join();
  SQLFreeHandle(SQL_HANDLE_STMT, described);
  return faults.texts;
}

// The first of `catalogs` is made the connection's current catalog; then
// one thread makes each of them in turn the current catalog `rounds`
// times, while the other reads the current catalog: every answer names
// one of them, whichever name the connection held when it was asked.
inline std::vector<std::string> catalog_beside_catalog_changes(
    SQLHDBC dbc, const std::vector<std::string> &catalogs, int rounds) {
  Faults faults;
  const auto set = [&](int round) {
    std::string name = catalogs[static_cast<size_t>(round) % catalogs.size()];
    const SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name.data(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
      faults.add("setting the current catalog answered " + std::to_string(rc) + ": " +
                 record_of(SQL_HANDLE_DBC, dbc).message);
  };
  set(0);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int round = 1; round <= rounds; ++round) set(round);
    done = true;
  });
  do {
    if (const auto read = current_catalog(dbc, faults);
        read && std::find(catalogs.begin(), catalogs.end(), *read) == catalogs.end())
      faults.add("the current catalog read as " + *read);
  } while (!done.load());
  setter.join();
  return faults.texts;
}

// Two threads each run a SELECT of a parameter holding a quote and a
// backslash `rounds` times, while a third switches the session's
// sql_mode between NO_BACKSLASH_ESCAPES and none: the value comes back
// as it was bound every time, whichever mode it was sent under.
inline std::vector<std::string> parameters_beside_mode_changes(SQLHDBC dbc, int rounds) {
  Faults faults;
  const std::string value = "it\\'s \\ o'clock";
  std::atomic<int> selecting{2};
  std::vector<std::thread> selectors;
  for (int t = 0; t < 2; ++t) {
    SQLHSTMT stmt = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return {"no statement"};
    selectors.emplace_back([&faults, &selecting, &value, stmt, rounds] {
      std::string bound = value;
      SQLLEN bound_length = SQL_NTS;
      SQLRETURN rc = prepare_text(stmt, "SELECT ? AS v");
      if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, bound.size(), 0,
                              bound.data(), 0, &bound_length);
      for (int round = 0; round < rounds && SQL_SUCCEEDED(rc); ++round) {
        rc = SQLExecute(stmt);
        if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
        SQLCHAR back[64] = {0};
        SQLLEN length = 0;
        if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 1, SQL_C_CHAR, back, sizeof back, &length);
        if (!SQL_SUCCEEDED(rc)) {
          faults.add(describe("the SELECT of the parameter", rc, stmt));
          rc = SQL_SUCCESS;
        } else if (value != reinterpret_cast<char *>(back)) {
          faults.add("the parameter came back as " + std::string(reinterpret_cast<char *>(back)));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
      if (!SQL_SUCCEEDED(rc)) faults.add(describe("the set-up", rc, stmt));
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      selecting.fetch_sub(1);
    });
  }
  SQLHSTMT setting = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &setting) == SQL_SUCCESS) {
    for (bool escapes_off = true; selecting.load() > 0; escapes_off = !escapes_off) {
      const SQLRETURN rc = exec_text(
          setting, escapes_off ? "SET sql_mode = 'NO_BACKSLASH_ESCAPES'" : "SET sql_mode = ''");
      if (!SQL_SUCCEEDED(rc)) faults.add(describe("a SET of the mode", rc, setting));
      SQLFreeStmt(setting, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, setting);
  }
  for (std::thread &t : selectors) t.join();
  return faults.texts;
}

// How a positioned operation changes the table: the cursor's bound row
// written back (SQLSetPos SQL_UPDATE), an UPDATE ... WHERE CURRENT OF
// the cursor with a parameter, or a bound row added (SQL_ADD).
enum class Positioned { update, update_where_current_of, add };

// On `table` (a text key and a text value), one thread changes the table
// `rounds` times through a static cursor on the row whose key holds a
// quote and backslashes, with a value that holds them too, while another
// switches the session's sql_mode between NO_BACKSLASH_ESCAPES and none:
// every change succeeds and stores the row as it was bound, whichever
// mode it was sent under.
inline std::vector<std::string> positioned_beside_mode_changes(SQLHDBC dbc,
                                                               const std::string &table,
                                                               Positioned how, int rounds) {
  Faults faults;
  const std::string key = "it\\'s \\ o'clock";
  SQLHSTMT cursor = nullptr, other = nullptr, setting = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursor) != SQL_SUCCESS ||
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other) != SQL_SUCCESS ||
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &setting) != SQL_SUCCESS)
    return {"no statement"};
  SQLSetStmtAttr(cursor, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC),
                 0);
  SQLCHAR cursor_name[] = "positioned_threads";
  SQLSetCursorName(cursor, cursor_name, SQL_NTS);
  // The statement `other` runs with the texts bound as its parameters.
  const auto run_with = [&](const std::string &sql, std::vector<std::string> texts) {
    SQLRETURN rc = prepare_text(other, sql);
    std::vector<SQLLEN> lengths(texts.size(), SQL_NTS);
    for (size_t i = 0; i < texts.size() && SQL_SUCCEEDED(rc); ++i)
      rc = SQLBindParameter(other, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                            SQL_VARCHAR, 60, 0, texts[i].data(), 0, &lengths[i]);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(other);
    std::string first;
    if (SQL_SUCCEEDED(rc) && SQLFetch(other) == SQL_SUCCESS) {
      SQLCHAR value[64] = {0};
      SQLLEN length = 0;
      if (SQL_SUCCEEDED(SQLGetData(other, 1, SQL_C_CHAR, value, sizeof value, &length)))
        first = reinterpret_cast<char *>(value);
    }
    if (!SQL_SUCCEEDED(rc)) faults.add(describe(sql, rc, other));
    SQLFreeStmt(other, SQL_CLOSE);
    SQLFreeStmt(other, SQL_RESET_PARAMS);
    return first;
  };
  run_with("DROP TABLE IF EXISTS " + table, {});
  run_with("CREATE TABLE " + table + " (k VARCHAR(60) PRIMARY KEY, v VARCHAR(60))", {});
  run_with("INSERT INTO " + table + " VALUES (?, 'start')", {key});
  if (!faults.texts.empty()) return faults.texts;

  std::atomic<bool> done{false};
  std::thread changer([&] {
    SQLCHAR k[64] = {0}, v[64] = {0};
    SQLLEN k_length = 0, v_length = 0;
    for (int round = 0; round < rounds; ++round) {
      const std::string value = key + std::to_string(round);
      SQLRETURN rc = exec_text(cursor, "SELECT k, v FROM " + table + " ORDER BY k LIMIT 1");
      if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(cursor, 1, SQL_C_CHAR, k, sizeof k, &k_length);
      if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &v_length);
      if (SQL_SUCCEEDED(rc)) rc = SQLFetch(cursor);
      if (!SQL_SUCCEEDED(rc) || key != reinterpret_cast<char *>(k)) {
        faults.add(describe("the cursor's row " + std::string(reinterpret_cast<char *>(k)), rc,
                            cursor));
        SQLFreeStmt(cursor, SQL_CLOSE);
        continue;
      }
      // The row that the change leaves: the cursor's, or the one added.
      std::string changed_key = key;
      std::memcpy(v, value.c_str(), value.size() + 1);
      v_length = SQL_NTS;
      switch (how) {
        case Positioned::update:
          rc = SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
          if (rc != SQL_SUCCESS) faults.add(describe("a positioned update", rc, cursor));
          break;
        case Positioned::update_where_current_of: {
          std::string parameter = value;
          SQLLEN length = SQL_NTS;
          rc = prepare_text(other, "UPDATE " + table + " SET v = ? WHERE CURRENT OF " +
                                       reinterpret_cast<char *>(cursor_name));
          if (SQL_SUCCEEDED(rc))
            rc = SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0,
                                  parameter.data(), 0, &length);
          if (SQL_SUCCEEDED(rc)) rc = SQLExecute(other);
          if (rc != SQL_SUCCESS) faults.add(describe("an update where current of", rc, other));
          SQLFreeStmt(other, SQL_CLOSE);
          SQLFreeStmt(other, SQL_RESET_PARAMS);
          break;
        }
        case Positioned::add:
          changed_key = value;
          std::memcpy(k, value.c_str(), value.size() + 1);
          k_length = SQL_NTS;
          rc = SQLSetPos(cursor, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
          if (rc != SQL_SUCCESS) faults.add(describe("a positioned add", rc, cursor));
          break;
      }
      SQLFreeStmt(cursor, SQL_CLOSE);
      SQLFreeStmt(cursor, SQL_UNBIND);
      if (rc != SQL_SUCCESS) continue;
      const std::string stored = run_with("SELECT v FROM " + table + " WHERE k = ?", {changed_key});
      if (stored != value) faults.add("round " + std::to_string(round) + " stored " + stored);
    }
    done = true;
  });
  for (bool escapes_off = true; !done.load(); escapes_off = !escapes_off) {
    const SQLRETURN rc = exec_text(
        setting, escapes_off ? "SET sql_mode = 'NO_BACKSLASH_ESCAPES'" : "SET sql_mode = ''");
    if (!SQL_SUCCEEDED(rc)) faults.add(describe("a SET of the mode", rc, setting));
    SQLFreeStmt(setting, SQL_CLOSE);
  }
  changer.join();
  for (SQLHSTMT stmt : {cursor, other, setting}) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return faults.texts;
}

// What the second thread asks of the connection while the first streams:
// a statement executed directly, a prepared statement whose parameter is
// written into the connection's buffer, a CALL whose output parameter is
// read back after it, a positioned update of a row of its own stored
// result (values and the row's WHERE clause written into the buffer too),
// or a CALL with a result set, whose further results are read with
// SQLMoreResults and its output parameter read back after the last.
enum class Request {
  execute,
  execute_with_parameter,
  call_with_output,
  positioned_update,
  more_results_of_a_call
};

// The texts of the driver's refusal of a request while another
// statement's streamed result is still open, and while its further
// results wait to be read.
inline constexpr const char *kStreamStillOpen =
    "A streamed result is still open on the connection: read it to its end or close its cursor "
    "first";
inline constexpr const char *kResultsStillUnread =
    "Further results of another statement are still unread on the connection";

// On a connection whose forward-only results stream (NO_CACHE), one
// thread streams the table `rounds` times, reading each row's values with
// SQLGetData, while the other asks for `request` over and over on a
// statement whose result is stored.  Every stream gives every row with its
// own values and ends in SQL_NO_DATA; the other thread's requests either
// succeed or are refused with the driver's own text ("HY000", native
// 2014), and so is a stream that would begin while the other statement's
// further results wait.
inline std::vector<std::string> stream_beside_requests(SQLHDBC dbc, const std::string &table,
                                                       Request request, int rounds) {
  Faults faults;
  SQLHSTMT streaming = nullptr, other = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &streaming) != SQL_SUCCESS ||
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other) != SQL_SUCCESS)
    return {"no statement"};
  SQLSetStmtAttr(other, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
  // The parameter is long enough to reach past the streamed row in the
  // connection's buffer.
  std::string parameter(300, 'p');
  SQLLEN parameter_length = SQL_NTS;
  SQLINTEGER in = 21, out = 0;
  SQLLEN in_length = 0, out_length = 0;
  SQLINTEGER id = 0;
  SQLCHAR label[32] = {0};
  SQLLEN id_length = 0, label_length = 0;
  const auto setup = [&]() -> SQLRETURN {
    switch (request) {
      case Request::execute:
        return SQL_SUCCESS;
      case Request::execute_with_parameter: {
        const SQLRETURN rc = prepare_text(other, "SELECT ? AS p");
        if (!SQL_SUCCEEDED(rc)) return rc;
        return SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                parameter.size(), 0, parameter.data(), 0, &parameter_length);
      }
      case Request::call_with_output:
      case Request::more_results_of_a_call: {
        const std::string procedure = table + "_double";
        // With a result set before its own answer, the outputs are read
        // back only after the last result.
        const char *select = request == Request::more_results_of_a_call ? "SELECT a; " : "";
        SQLRETURN rc = exec_text(other, "DROP PROCEDURE IF EXISTS " + procedure);
        if (SQL_SUCCEEDED(rc))
          rc = exec_text(other, "CREATE PROCEDURE " + procedure + "(IN a INT, OUT b INT) BEGIN " +
                                    select + "SET b = a * 2; END");
        if (SQL_SUCCEEDED(rc)) rc = prepare_text(other, "CALL " + procedure + "(?, ?)");
        if (SQL_SUCCEEDED(rc))
          rc = SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0,
                                &in_length);
        if (SQL_SUCCEEDED(rc))
          rc = SQLBindParameter(other, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out,
                                0, &out_length);
        return rc;
      }
      case Request::positioned_update: {
        SQLRETURN rc = exec_text(other, "SELECT id, label FROM " + table + " WHERE id = 1");
        if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(other, 1, SQL_C_SLONG, &id, 0, &id_length);
        if (SQL_SUCCEEDED(rc))
          rc = SQLBindCol(other, 2, SQL_C_CHAR, label, sizeof label, &label_length);
        if (SQL_SUCCEEDED(rc)) rc = SQLFetch(other);
        return rc;
      }
    }
    return SQL_ERROR;
  };
  if (const SQLRETURN rc = setup(); !SQL_SUCCEEDED(rc)) {
    faults.add(describe("the set-up", rc, other));
    return faults.texts;
  }
  std::atomic<bool> streams_done{false};
  std::thread streamer([&] {
    const std::string sql = "SELECT id, label FROM " + table + " ORDER BY id";
    for (int round = 0; round < rounds; ++round) {
      SQLRETURN rc = exec_text(streaming, sql);
      if (!SQL_SUCCEEDED(rc)) {
        const Record r = record_of(SQL_HANDLE_STMT, streaming);
        if (request != Request::more_results_of_a_call || r.state != "HY000" ||
            r.native != 2014 || r.message.find(kResultsStillUnread) == std::string::npos)
          faults.add(describe("the streamed execution", rc, streaming));
        continue;
      }
      int expected = 1;
      while ((rc = SQLFetch(streaming)) == SQL_SUCCESS) {
        SQLINTEGER value = 0;
        SQLCHAR text[32] = {0};
        SQLLEN length = 0;
        const bool read =
            SQL_SUCCEEDED(SQLGetData(streaming, 1, SQL_C_SLONG, &value, 0, &length)) &&
            SQL_SUCCEEDED(SQLGetData(streaming, 2, SQL_C_CHAR, text, sizeof text, &length));
        const std::string want = "row" + std::to_string(expected);
        if (!read || value != expected || want != reinterpret_cast<char *>(text))
          faults.add("streamed row " + std::to_string(expected) + " read as " +
                     std::to_string(value) + " " + reinterpret_cast<char *>(text));
        ++expected;
      }
      if (rc != SQL_NO_DATA)
        faults.add(describe("the stream's fetch after row " + std::to_string(expected - 1), rc,
                            streaming));
      else if (expected != kRows + 1)
        faults.add("the stream ended after row " + std::to_string(expected - 1));
      SQLFreeStmt(streaming, SQL_CLOSE);
    }
    streams_done = true;
  });
  // At least one request, however soon the streams are done.
  do {
    SQLRETURN rc = SQL_ERROR;
    switch (request) {
      case Request::execute: rc = exec_text(other, "SELECT 1"); break;
      case Request::execute_with_parameter: rc = SQLExecute(other); break;
      case Request::call_with_output:
        out = 0;
        rc = SQLExecute(other);
        /* The value is read back with the CALL, or the CALL is refused. */
        if (rc != SQL_ERROR && (rc != SQL_SUCCESS || out != 42))
          faults.add(describe("a CALL that gave " + std::to_string(out), rc, other));
        break;
      case Request::positioned_update: rc = SQLSetPos(other, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        break;
      case Request::more_results_of_a_call:
        out = 0;
        rc = SQLExecute(other);
        while (rc == SQL_SUCCESS) rc = SQLMoreResults(other);
        /* Every result read, and the value read back after the last. */
        if (rc == SQL_NO_DATA) {
          rc = SQL_SUCCESS;
          if (out != 42) faults.add("a CALL's results read, and its output " + std::to_string(out));
        }
        break;
    }
    if (SQL_SUCCEEDED(rc)) {
      if (request != Request::positioned_update) SQLFreeStmt(other, SQL_CLOSE);
      continue;
    }
    const Record r = record_of(SQL_HANDLE_STMT, other);
    if (r.state != "HY000" || r.native != 2014 ||
        r.message.find(kStreamStillOpen) == std::string::npos)
      faults.add(describe("a request beside the stream", rc, other));
  } while (!streams_done.load());
  streamer.join();
  SQLFreeHandle(SQL_HANDLE_STMT, streaming);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  return faults.texts;
}

}  // namespace nvtest::threads

#endif
