// A statement on a hand-made connection for the preparation and rendering
// tests: the connection has its two character sets, a server version, a
// data source record and a network buffer, as a connect would leave them,
// but no server behind it.
#ifndef NV_TESTS_DRIVER_STATEMENT_FIXTURE_H
#define NV_TESTS_DRIVER_STATEMENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/prepare.h"
#include "driver/render.h"
#include "tests/driver/driver_handles.h"

namespace nvtest {

class TestStatement {
 public:
  // Collation names; the connection's set defaults to the application's.
  explicit TestStatement(const char *ansi = "utf8_general_ci", const char *cxn = nullptr,
                         const char *server_version = "8.3.0-nvserver") {
    Dbc *dbc = h_.d();
    dbc->ansi_charset = get_charset_by_name(ansi, 0);
    dbc->cxn_charset = get_charset_by_name(cxn ? cxn : ansi, 0);
    EXPECT_NE(dbc->ansi_charset, nullptr) << ansi;
    EXPECT_NE(dbc->cxn_charset, nullptr) << (cxn ? cxn : ansi);
    dbc->handle.charset = dbc->cxn_charset;
    dbc->handle.server_version = nv_strdup(server_version, 0);
    EXPECT_FALSE(nv_net_init(&dbc->handle.net, nullptr));
    dbc->ds = ds_new();
    std::snprintf(dbc->error_prefix, sizeof dbc->error_prefix, "%s[norvikd-%s]",
                  nvodbc_error_prefix, server_version);
  }
  ~TestStatement() {
    net_end(&dbc()->handle.net);
    nv_no_flags_free(dbc()->handle.server_version);
  }
  TestStatement(const TestStatement &) = delete;
  TestStatement &operator=(const TestStatement &) = delete;

  Stmt *stmt() const { return h_.s(); }
  Dbc *dbc() const { return h_.d(); }
  DataSource *ds() const { return h_.d()->ds; }
  SQLHSTMT handle() const { return h_.stmt; }

  void set_server_version(const char *version) {
    nv_no_flags_free(dbc()->handle.server_version);
    dbc()->handle.server_version = nv_strdup(version, 0);
  }

  SQLRETURN prepare(const std::string &text) {
    return nv_SQLPrepare(stmt(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str())),
                         static_cast<SQLINTEGER>(text.size()), false);
  }
  std::string text() const {
    return stmt()->stmt_text ? std::string(stmt()->stmt_text, stmt()->stmt_text_end) : "<none>";
  }

  // Gives parameter `number` the value SQLPutData would have collected.
  DescRec *collect(SQLUSMALLINT number, const char *value) {
    DescRec *rec = desc_get_rec(stmt()->apd, number - 1, false);
    rec->par.value = dupp_str(value, SQL_NTS);
    rec->par.length = static_cast<int32_t>(std::strlen(value));
    rec->par.alloced = 1;
    return rec;
  }

  // The rendered text of parameter row `row`, or "!" and the SQLSTATE of
  // the failure.
  std::string render(SQLULEN row = 0) {
    char *out = nullptr;
    SQLULEN length = 0;
    SQLRETURN rc;
    {
      std::lock_guard<DbcMutex> lock(dbc()->lock);
      rc = insert_params(stmt(), row, &out, &length);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "!" + diag().state;
    std::string text(out, length);
    nv_no_flags_free(out);
    return text;
  }
  Diag diag() const { return diag_of(SQL_HANDLE_STMT, h_.stmt); }

 private:
  DriverHandles h_;
};

}  // namespace nvtest

#endif
