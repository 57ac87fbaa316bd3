// The driver library loaded directly (dlopen), as the driver manager loads
// it, for what the driver manager would otherwise answer itself: its
// exports at their version node, the order in which handles must be made,
// ODBC 2 applications, invalid handles, and the entry points that are not
// built yet.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "tests/driver_dm/exported_functions.h"

namespace {

// Every lookup goes through dlvsym with this node, so a name that is exported only at another
// node, or without a version, comes back as null and counts as missing.
constexpr const char *kNode = "libnvodbc_8";

// The library and its exports, looked up at the version node.
class Library {
 public:
  // RTLD_NOW resolves all the library's undefined symbols at open, so a missing dependency fails
  // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope. A failed
  // open leaves handle_ null, which ok() reports.
  Library() : handle_(dlopen(NV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  // Each Library drops only its own reference. The library may stay mapped afterwards, which
  // StaysLoadedAfterItsLastClose relies on.
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  // Returns null when the name is not found at kNode.
  void *symbol(const char *name) const { return dlvsym(handle_, name, kNode); }
  template <class F>
  F *get(const char *name) const {
    // F is the type of the header's own declaration, so every call through the result is checked
    // against the ODBC prototype at compile time.
    return reinterpret_cast<F *>(symbol(name));
  }

 private:
  void *handle_;
};

// FN(SQLConnect) looks up the export of the same name and gives it the type of ::SQLConnect. It
// needs a variable named lib in scope, which is why Handles names its reference lib and diag takes
// one.
#define FN(name) lib.get<decltype(::name)>(#name)

// An ODBC 3 environment, a connection, a statement and an explicit
// descriptor, made through the library.
struct Handles {
  // Held by reference, so the Library must outlive the Handles; the destructor still calls through
  // it.
  const Library &lib;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLHDESC desc = nullptr;
  // The steps run in this order because the version must be set before a connection is allowed,
  // and the statement and descriptor need the connection. The checks are EXPECTs, so a failed step
  // leaves a later handle null and the test goes on.
  explicit Handles(const Library &l, SQLINTEGER version = SQL_OV_ODBC3) : lib(l) {
    EXPECT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(FN(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(version)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  }
  // Children are freed before their parents because the environment is refused while a connection
  // on it remains, as HandlesAreMadeInOrder shows.
  ~Handles() {
    FN(SQLFreeHandle)(SQL_HANDLE_DESC, desc);
    FN(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
    FN(SQLFreeHandle)(SQL_HANDLE_DBC, dbc);
    FN(SQLFreeHandle)(SQL_HANDLE_ENV, env);
  }
  // Any type other than the first three maps to the descriptor, not only SQL_HANDLE_DESC.
  SQLHANDLE of(SQLSMALLINT type) const {
    switch (type) {
      case SQL_HANDLE_ENV: return env;
      case SQL_HANDLE_DBC: return dbc;
      case SQL_HANDLE_STMT: return stmt;
      default: return desc;
    }
  }
};

struct Diag {
  SQLRETURN rc;
  std::string state, message;
  SQLINTEGER native;
};

Diag diag(const Library &lib, SQLSMALLINT type, SQLHANDLE handle) {
  // The buffers are zero-filled so that a call that writes nothing, such as SQL_NO_DATA, still
  // yields empty strings. state has room for five characters and a terminator.
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLRETURN rc =
      FN(SQLGetDiagRec)(type, handle, 1, state, &native, message, sizeof message, nullptr);
  return {rc, reinterpret_cast<char *>(state), reinterpret_cast<char *>(message), native};
}

class Loaded : public testing::Test {
 protected:
  // An ASSERT in SetUp keeps the test body from running when the open failed, and dlerror gives
  // the reason.
  void SetUp() override { ASSERT_TRUE(lib.ok()) << dlerror(); }
  Library lib;
};

TEST_F(Loaded, EveryExportIsFoundAtItsVersionNode) {
  std::ifstream map(NV_DRIVER_MAP);
  std::string line;
  // This matches the indented "SQLname;" lines of the map; every other line is skipped.
  std::regex entry(R"(^\s+(SQL\w+);)");
  std::set<std::string> names;
  while (std::getline(map, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) names.insert(m[1]);
  }
  // The set drops duplicates, so this counts distinct names. Any change to the map's list of
  // exports must change this number.
  EXPECT_EQ(names.size(), 109u);
  for (const std::string &name : names) EXPECT_NE(lib.symbol(name.c_str()), nullptr) << name;
  // A name the map does not list must not be reachable at the node.
  EXPECT_EQ(lib.symbol("nv_SQLAllocEnv"), nullptr);
}

TEST(LoadedOnce, StaysLoadedAfterItsLastClose) {
  // What the driver starts once per process is never finalised, so the
  // library is never unloaded under it.
  {
    Library lib;
    ASSERT_TRUE(lib.ok()) << dlerror();
    SQLHENV env;
    ASSERT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(FN(SQLFreeHandle)(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  }
  // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads it.
  // A non-null result shows the library stayed mapped after lib's dlclose.
  void *again = dlopen(NV_DRIVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(again, nullptr);
  // This drops the reference that the NOLOAD open added.
  dlclose(again);
}

TEST_F(Loaded, HandlesAreMadeInOrder) {
  Handles odbc3(lib);  // the process's states in their ODBC 3 form
  SQLHENV env;
  SQLHDBC dbc;
  ASSERT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  // No version has been set yet, so the connection is refused. The record goes on the environment,
  // because dbc was never made.
  EXPECT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc), SQL_ERROR);
  Diag d = diag(lib, SQL_HANDLE_ENV, env);
  EXPECT_EQ(d.state, "HY010");
  EXPECT_EQ(d.message,
            "[Norvik][ODBC 8.3 Driver]Can't allocate connection until ODBC version specified.");
  ASSERT_EQ(FN(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0),
            SQL_SUCCESS);
  ASSERT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // With a connection the version is fixed and the environment stays.
  EXPECT_EQ(FN(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC2}), 0),
            SQL_ERROR);
  EXPECT_EQ(diag(lib, SQL_HANDLE_ENV, env).state, "HY010");
  // The environment cannot be freed while its connection exists. Once the connection is freed, the
  // same call succeeds.
  EXPECT_EQ(FN(SQLFreeHandle)(SQL_HANDLE_ENV, env), SQL_ERROR);
  EXPECT_EQ(FN(SQLFreeHandle)(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLFreeHandle)(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(Loaded, Odbc2Application) {
  SQLHENV env;
  SQLHDBC dbc;
  // Unlike SQLAllocHandle in HandlesAreMadeInOrder, SQLAllocEnv lets a connection be made with no
  // version set.
  ASSERT_EQ(FN(SQLAllocEnv)(&env), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLAllocConnect)(env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLBrowseConnect)(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  SQLCHAR state[6], message[256];
  SQLINTEGER native;
  SQLSMALLINT length;
  EXPECT_EQ(FN(SQLError)(env, dbc, nullptr, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  // This is the same refusal that ConnectArgumentsTheDriverRefuses sees as HY000 on an ODBC 3
  // handle.
  EXPECT_STREQ(reinterpret_cast<char *>(state), "S1000");
  EXPECT_STREQ(reinterpret_cast<char *>(message),
               "[Norvik][ODBC 8.3 Driver]Driver does not support this API");
  EXPECT_EQ(native, 517);
  // SQLError removes the record it returns, so the second call finds none.
  EXPECT_EQ(FN(SQLError)(env, dbc, nullptr, state, &native, message, sizeof message, &length),
            SQL_NO_DATA);
  EXPECT_EQ(FN(SQLFreeConnect)(dbc), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLFreeEnv)(env), SQL_SUCCESS);
}

TEST_F(Loaded, InvalidHandlesAreRefused) {
  Handles h(lib);
  SQLHANDLE out = nullptr;
  SQLCHAR text[64];
  SQLINTEGER value;
  struct Case {
    const char *what;
    SQLRETURN rc;
  } cases[] = {
      {"SQLAllocHandle dbc on a statement", FN(SQLAllocHandle)(SQL_HANDLE_DBC, h.stmt, &out)},
      {"SQLAllocHandle stmt on null", FN(SQLAllocHandle)(SQL_HANDLE_STMT, nullptr, &out)},
      {"SQLAllocConnect on a connection", FN(SQLAllocConnect)(h.dbc, &out)},
      {"SQLAllocStmt on an environment", FN(SQLAllocStmt)(h.env, &out)},
      {"SQLFreeHandle desc on a statement", FN(SQLFreeHandle)(SQL_HANDLE_DESC, h.stmt)},
      {"SQLFreeStmt on a descriptor", FN(SQLFreeStmt)(h.desc, SQL_CLOSE)},
      {"SQLFreeEnv on null", FN(SQLFreeEnv)(nullptr)},
      {"SQLSetEnvAttr on a connection",
       FN(SQLSetEnvAttr)(h.dbc, SQL_ATTR_ODBC_VERSION, nullptr, 0)},
      {"SQLGetEnvAttr on null", FN(SQLGetEnvAttr)(nullptr, SQL_ATTR_ODBC_VERSION, &value, 0,
                                                  nullptr)},
      {"SQLGetDiagRec env on a statement",
       FN(SQLGetDiagRec)(SQL_HANDLE_ENV, h.stmt, 1, nullptr, nullptr, text, 64, nullptr)},
      {"SQLGetDiagField stmt on null",
       FN(SQLGetDiagField)(SQL_HANDLE_STMT, nullptr, 0, SQL_DIAG_NUMBER, &value, 0, nullptr)},
      {"SQLError without handles",
       FN(SQLError)(nullptr, nullptr, nullptr, nullptr, nullptr, text, 64, nullptr)},
      {"SQLErrorW with a connection as statement",
       FN(SQLErrorW)(nullptr, nullptr, h.dbc, nullptr, nullptr, nullptr, 0, nullptr)},
  };
  // Each call in the table was already made while the array was built, in order, before any of
  // these checks.
  for (const Case &c : cases) EXPECT_EQ(c.rc, SQL_INVALID_HANDLE) << c.what;
  // None of the refused allocations wrote through out.
  EXPECT_EQ(out, nullptr);
  // An invalid-handle return must post no record on any of the valid handles that were passed in
  // the wrong place.
  for (SQLSMALLINT type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_HANDLE_DESC})
    EXPECT_EQ(diag(lib, type, h.of(type)).rc, SQL_NO_DATA) << "record made on " << type;
}

// The library's answer to SQLGetFunctions: every export the map names,
// and the two functions the driver manager itself provides.
TEST_F(Loaded, GetFunctionsNamesEveryExport) {
  Handles h(lib);
  std::set<std::string> mapped;
  {
    std::ifstream map(NV_DRIVER_MAP);
    std::regex entry(R"(^\s+(SQL\w+);)");
    for (std::string line; std::getline(map, line);) {
      std::smatch m;
      if (std::regex_search(line, m, entry)) mapped.insert(m[1]);
    }
  }
  // The two functions the driver manager provides are expected in the bitmap, although the export
  // table lacks them.
  std::set<SQLUSMALLINT> expected = {SQL_API_SQLDATASOURCES, SQL_API_SQLDRIVERS};
  std::set<std::string> listed;
  for (const nvtest::ExportedFunction &f : nvtest::kExportedFunctions) {
    expected.insert(f.id);
    listed.insert(f.name);
  }
  // A name missing from the table is a wide twin of one in it.
  for (const std::string &name : mapped)
    EXPECT_TRUE(listed.count(name) || listed.count(name.substr(0, name.size() - 1))) << name;

  // One word past the bitmap is a sentinel. Filling with 0xFFFF also means any bit the driver
  // leaves alone reads as set and shows up as an extra id.
  SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
  std::fill(std::begin(bits), std::end(bits), 0xFFFF);
  ASSERT_EQ(FN(SQLGetFunctions)(h.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
  std::set<SQLUSMALLINT> reported;
  // All 16 bits of every word are scanned, so a stray bit anywhere makes reported differ from
  // expected.
  for (unsigned id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
    if (SQL_FUNC_EXISTS(bits, id)) reported.insert(static_cast<SQLUSMALLINT>(id));
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xFFFF) << "written past the bitmap";

  // The ODBC 2 form takes 100 entries, SQL_TRUE or SQL_FALSE for each id below 100. Entry 100 is
  // the sentinel.
  SQLUSMALLINT odbc2[101];
  std::fill(std::begin(odbc2), std::end(odbc2), 0xFFFF);
  ASSERT_EQ(FN(SQLGetFunctions)(h.dbc, SQL_API_ALL_FUNCTIONS, odbc2), SQL_SUCCESS);
  for (SQLUSMALLINT id = 0; id < 100; ++id)
    EXPECT_EQ(odbc2[id], expected.count(id) ? SQL_TRUE : SQL_FALSE) << id;
  EXPECT_EQ(odbc2[100], 0xFFFF) << "written past the array";

  struct Single {
    SQLUSMALLINT id;
    SQLUSMALLINT supported;
  } singles[] = {{SQL_API_SQLCOLATTRIBUTE, SQL_TRUE},   {SQL_API_SQLGETDESCREC, SQL_TRUE},
                 {SQL_API_SQLFETCHSCROLL, SQL_TRUE},    {SQL_API_SQLDRIVERS, SQL_TRUE},
                 {SQL_API_SQLALLOCHANDLESTD, SQL_FALSE}, {SQL_API_SQLBINDPARAM, SQL_FALSE},
                 {9999, SQL_FALSE}};
  for (const Single &c : singles) {
    SQLUSMALLINT answer = 0xFFFF;
    EXPECT_EQ(FN(SQLGetFunctions)(h.dbc, c.id, &answer), SQL_SUCCESS);
    EXPECT_EQ(answer, c.supported) << c.id;
  }
  // A null output pointer is refused, and HY009 is posted on the connection.
  EXPECT_EQ(FN(SQLGetFunctions)(h.dbc, SQL_API_SQLCONNECT, nullptr), SQL_ERROR);
  EXPECT_EQ(diag(lib, SQL_HANDLE_DBC, h.dbc).state, "HY009");
}

// What the driver refuses on a connection before it reaches a server
// (the driver manager refuses some of these itself).
TEST_F(Loaded, ConnectArgumentsTheDriverRefuses) {
  Handles h(lib);
  SQLCHAR empty[] = "";
  SQLWCHAR wide_empty[] = {0};
  // no_driver has pairs but no DRIVER key, with_driver has one, and no_pairs contains no key=value
  // pair at all.
  SQLCHAR no_driver[] = "SERVER=127.0.0.1;PORT=1";
  SQLCHAR with_driver[] = "DRIVER=x;SERVER=127.0.0.1;PORT=1";
  SQLWCHAR wide_with_driver[] = {'D', 'R', 'I', 'V', 'E', 'R', '=', 'x', 0};
  SQLCHAR no_pairs[] = "no pairs here";
  // Only the address of window is passed, as a non-null window handle, so that the prompt case
  // gets past the window check and reaches the lookup of a driver name.
  int window = 0;
  struct Case {
    const char *what;
    // Each call is wrapped in a lambda so that it runs inside the loop, and its record is read
    // straight after it.
    std::function<SQLRETURN()> call;
    const char *state, *message;
    SQLINTEGER native;
  } cases[] = {
      {"an empty DSN",
       [&] { return FN(SQLConnect)(h.dbc, empty, SQL_NTS, nullptr, 0, nullptr, 0); }, "HY000",
       "Invalid connection parameters", 517},
      {"an empty wide DSN",
       [&] { return FN(SQLConnectW)(h.dbc, wide_empty, 0, nullptr, 0, nullptr, 0); }, "HY000",
       "Invalid connection parameters", 517},
      {"a negative length",
       [&] { return FN(SQLConnect)(h.dbc, empty, -5, nullptr, 0, nullptr, 0); }, "HY090",
       "Invalid string or buffer length", 532},
      {"a negative output buffer length",
       [&] {
         return FN(SQLDriverConnect)(h.dbc, nullptr, with_driver, SQL_NTS, empty, -1, nullptr,
                                     SQL_DRIVER_NOPROMPT);
       },
       "HY090", "Invalid string or buffer length", 532},
      {"completion mode 4",
       [&] {
         // 4 is not one of the completion modes, so HY110 is expected.
         return FN(SQLDriverConnect)(h.dbc, nullptr, with_driver, SQL_NTS, nullptr, 0, nullptr, 4);
       },
       "HY110", "Invalid driver completion.", 0},
      {"a prompt without a window",
       [&] {
         return FN(SQLDriverConnect)(h.dbc, nullptr, with_driver, SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_PROMPT);
       },
       "IM008", "Invalid window handle", 0},
      {"a wide prompt without a window",
       [&] {
         return FN(SQLDriverConnectW)(h.dbc, nullptr, wide_with_driver, SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_COMPLETE_REQUIRED);
       },
       "IM008", "Invalid window handle", 0},
      {"a prompt without a driver",
       [&] {
         return FN(SQLDriverConnect)(h.dbc, reinterpret_cast<SQLHWND>(&window), no_driver,
                                     SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_PROMPT);
       },
       "HY000", "Could not determine the driver name; could not lookup setup library. DSN=()\n",
       0},
      {"no connection string",
       [&] {
         return FN(SQLDriverConnect)(h.dbc, nullptr, no_pairs, SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT);
       },
       "HY000", "Failed to parse the incoming connect string.", 0},
      {"browsing",
       [&] { return FN(SQLBrowseConnect)(h.dbc, no_driver, SQL_NTS, nullptr, 0, nullptr); },
       "HY000", "Driver does not support this API", 517},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Reading record 1 after each call relies on every ODBC call clearing the handle's earlier
    // records first.
    EXPECT_EQ(c.call(), SQL_ERROR);
    Diag d = diag(lib, SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, c.state);
    // Every message carries the same driver prefix.
    EXPECT_EQ(d.message, std::string("[Norvik][ODBC 8.3 Driver]") + c.message);
    EXPECT_EQ(d.native, c.native);
  }
}

TEST_F(Loaded, DisconnectingAConnectionThatNeverConnectedDoesNothing) {
  Handles h(lib);
  // A connection that never connected disconnects with SQL_SUCCESS and posts no record.
  EXPECT_EQ(FN(SQLDisconnect)(h.dbc), SQL_SUCCESS);
  EXPECT_EQ(diag(lib, SQL_HANDLE_DBC, h.dbc).rc, SQL_NO_DATA);
  // A statement passed as a connection is an invalid handle.
  EXPECT_EQ(FN(SQLDisconnect)(h.stmt), SQL_INVALID_HANDLE);
}

// The descriptor exports in both forms, on an explicit descriptor: the
// field calls reach the one getter and setter, a copy takes the records
// and header, and the record calls set and read a record's fields.
TEST_F(Loaded, DescriptorExports) {
  Handles h(lib);
  SQLHDESC copy = nullptr;
  ASSERT_EQ(FN(SQLAllocHandle)(SQL_HANDLE_DESC, h.dbc, &copy), SQL_SUCCESS);
  SQLLEN octets = 0;
  // Setting a field on record 2 raises the descriptor's count to 2, which the copy's
  // SQL_DESC_COUNT later shows.
  EXPECT_EQ(FN(SQLSetDescField)(h.desc, 2, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(SQLLEN{64}), 0),
            SQL_SUCCESS);
  EXPECT_EQ(FN(SQLSetDescFieldW)(h.desc, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLLEN{5}), 0),
            SQL_SUCCESS);
  // The copy is made after both sets, so it must carry the header's array size (5) and record 2's
  // octet length (64).
  EXPECT_EQ(FN(SQLCopyDesc)(h.desc, copy), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLGetDescFieldW)(copy, 2, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(octets, 64);
  SQLSMALLINT count = 0;
  EXPECT_EQ(FN(SQLGetDescField)(copy, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  SQLULEN rows = 0;
  EXPECT_EQ(FN(SQLGetDescField)(copy, 0, SQL_DESC_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 5u);
  // 9999 is not a field identifier, so the call gives HY091 on the copy.
  EXPECT_EQ(FN(SQLGetDescField)(copy, 1, 9999, &rows, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(diag(lib, SQL_HANDLE_DESC, copy).state, "HY091");
  // A statement on either side of the copy is refused as an invalid handle.
  EXPECT_EQ(FN(SQLCopyDesc)(h.desc, h.stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(FN(SQLCopyDesc)(h.stmt, copy), SQL_INVALID_HANDLE);

  // The record functions in both forms, over the field getter and setter.
  SQLCHAR name[16];
  SQLWCHAR wname[16];
  EXPECT_EQ(FN(SQLSetDescRec)(h.desc, 1, SQL_C_CHAR, 0, 20, 0, 0, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  // SQLSetDescRecW is typed with the 8-bit prototype. The record setter takes no character
  // arguments, so the two signatures match.
  EXPECT_EQ(lib.get<decltype(::SQLSetDescRec)>("SQLSetDescRecW")(h.desc, 2, SQL_C_LONG, 0, 4, 0, 0,
                                                                nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  SQLSMALLINT type = 0;
  octets = 0;
  // Record 1 reads back the type and the length of 20 set by SQLSetDescRec.
  EXPECT_EQ(FN(SQLGetDescRec)(h.desc, 1, name, 16, nullptr, &type, nullptr, &octets, nullptr,
                              nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_C_CHAR);
  EXPECT_EQ(octets, 20);
  EXPECT_EQ(FN(SQLGetDescRecW)(h.desc, 2, wname, 16, nullptr, &type, nullptr, &octets, nullptr,
                               nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_C_LONG);
  EXPECT_EQ(octets, 4);
  EXPECT_EQ(FN(SQLGetDescRec)(h.stmt, 1, name, 16, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            SQL_INVALID_HANDLE);
  // Handles frees only the handles it made itself, so the copy is freed here.
  FN(SQLFreeHandle)(SQL_HANDLE_DESC, copy);
}

}  // namespace
