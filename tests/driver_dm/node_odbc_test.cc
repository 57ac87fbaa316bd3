// A node application on the built driver through the odbc package of the
// npm registry (its addon calls the 8-bit functions), which scripts/clients
// installs in the build tree: tests/driver_dm/node_odbc_run.js run with the
// system's node against a test server through the test's private ODBC
// configuration; its transcript and the statements that reached the
// server are compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/driver_dsn.h"
#include "tests/common/odbc_config.h"
#include "tests/common/test_server.h"

namespace {

// Passed to node as NODE_PATH, so the script resolves the odbc package from the build tree rather
// than from any global install.
constexpr const char *kModules = NV_TEST_BINARY_DIR "/node-odbc/node_modules";

TEST(NodeOdbc, WhatNodeApplicationsDo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "node cannot load a library built with the address sanitizer";
#endif
  // A missing node or package skips the test instead of failing it, since neither is built here.
  if (access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "node is not installed";
  if (access((std::string(kModules) + "/odbc/package.json").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no odbc package in the build tree (scripts/clients installs it)";
  // Done before the data source and the connection string below name the driver, as both go
  // through the test's ODBC configuration.
  nvtest::register_test_driver(NV_DRIVER_LIBRARY);
  nvtest::TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string dsn = "nvnode";
  nvtest::write_server_data_source(dsn, server, {"CHARSET=utf8"});
  // The single quotes keep the braces and semicolons together as one shell argument; the script
  // gets both the data source name and this string and so can connect either way.
  const std::string connection_string = "'DRIVER={" + std::string(nvtest::kNorvikDriver) +
                                        "};SERVER=127.0.0.1;PORT=" +
                                        std::to_string(server.port()) +
                                        ";UID=root;DATABASE=test;CHARSET=utf8'";
  // The script's stderr goes to a file, so a failure can print it beside stdout, and a clean run
  // can require it to be empty.
  const std::string err = server.temp_dir() + "/stderr";
  // Stdin comes from /dev/null, so a script that tried to read input would get end of file rather
  // than wait.
  const std::string command = std::string("NODE_PATH=") + kModules +
                              " /usr/bin/node " NV_TEST_SOURCE_DIR
                              "/tests/driver_dm/node_odbc_run.js " +
                              dsn + " " + connection_string + " </dev/null 2>" + err;
  // popen captures only stdout, the transcript; stderr already goes to its file through the
  // command.
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose gives the shell's wait status, so 0 means node exited normally with code 0.
  const int status = pclose(p);
  ASSERT_EQ(status, 0) << out << nvtest::read_file(err);
  EXPECT_EQ(nvtest::read_file(err), "");
  // The whole transcript is compared at once, so a changed value, a missing line or lines in
  // another order all fail.
  EXPECT_EQ(out,
            "connected true true\n"
            "insert 1\n"
            "columns [[\"id\",4,10,0,false],[\"score\",8,15,0,true],[\"name\",12,40,0,true],"
            "[\"photo\",-3,16,0,true],[\"big\",-5,19,0,true],[\"seen\",93,19,0,true],"
            "[\"paid\",3,10,2,true],[\"note\",-1,196605,0,true]]\n"
            "row 1 2.5 \"it's a \\\\ test\" \"0x0001ff\" \"9007199254740993n\" "
            "\"2024-02-29 23:59:58\" 12.34 5\n"
            "row 2 -0.001 \"Grüße € ☃\" null \"-1n\" null -0.01 5000\n"
            "row 3 null \"\" \"0x\" null null null 0\n"
            "marks [{\"a\":\"?\",\"b\":\"x\",\"c\":\"it's\"}]\n"
            "prepared [{\"id\":1},{\"id\":3}]\n"
            "prepared [{\"id\":2}]\n"
            "cursor [{\"id\":1},{\"id\":2}] [{\"id\":3}] true\n"
            "update 1\n"
            "after [{\"id\":1,\"score\":2.5},{\"id\":2,\"score\":-0.001},{\"id\":3,\"score\":0}]\n"
            "error [[\"42S02\",1146,\"[Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]Table "
            "'test.missing_table' doesn't exist\"]]\n"
            "error [[\"23000\",1062,\"[Norvik][ODBC 8.3 Driver][norvikd-8.3.0-nvserver]Duplicate "
            "entry for key 'id'\"]]\n"
            "procedure [21,42,\"hé!\"]\n"
            "tables [{\"TABLE_CAT\":\"test\",\"TABLE_SCHEM\":\"\",\"TABLE_NAME\":\"people\","
            "\"TABLE_TYPE\":\"TABLE\",\"REMARKS\":\"\"}]\n"
            "columns [[\"id\",4,\"integer\",10,0],[\"score\",8,\"double\",15,1],"
            "[\"name\",12,\"varchar\",40,1],[\"photo\",-3,\"varbinary\",16,1],"
            "[\"big\",-5,\"bigint\",19,1],[\"seen\",93,\"datetime\",19,1],"
            "[\"paid\",3,\"decimal\",10,1],[\"note\",-1,\"text\",196605,1]]\n"
            "key [[\"people\",\"id\",1,\"PRIMARY\"]]\n"
            "string [{\"n\":\"3n\"}]\n"
            "streamed [{\"id\":1,\"name\":\"it's a \\\\ test\"},{\"id\":2,\"name\":"
            "\"Grüße € ☃\"}] [{\"id\":3,\"name\":\"\"}] true\n"
            "pool [{\"name\":\"Grüße € ☃\"}]\n"
            "login [[\"HY000\",1045,\"[Norvik][ODBC 8.3 Driver]Access denied for user "
            "'nobody'@'localhost' (using password: YES)\"]]\n"
            "done\n");

  // The values as they reached the server: numbers as the parameters'
  // described text type, doubles with every digit, the 64-bit one whole,
  // the binary one in hex, quotes and backslashes escaped.
  std::vector<std::string> inserts;
  // rfind with position 0 is a prefix test, so only INSERTs into people are kept, in the order the
  // server logged them.
  for (const nvtest::LoggedStatement &s : server.statements())
    if (s.kind == "query" && s.text.rfind("INSERT INTO people VALUES", 0) == 0) {
      std::string text = s.text;
      // Only the first run of 5000 'x' is shortened to "<5000 x>", so row 2's long note stays
      // readable in the expected text.
      const std::string long_text(5000, 'x');
      if (const size_t at = text.find(long_text); at != std::string::npos)
        text.replace(at, long_text.size(), "<5000 x>");
      inserts.push_back(text);
    }
  // Row 1 shows the double 2.5 sent with 17 digits after the point, as '2.50000000000000000e+00',
  // and the bytes 00 01 FF as X'0001FF'; row 3 shows NULL for unset values and '' for the empty
  // text and the empty binary.
  EXPECT_EQ(inserts,
            (std::vector<std::string>{
                "INSERT INTO people VALUES ('1', '2.50000000000000000e+00', 'it\\'s a \\\\ test', "
                "X'0001FF', '9007199254740993', '2024-02-29 23:59:58', '12.34', 'short')",
                "INSERT INTO people VALUES ('2', '-1.00000000000000002e-03', 'Grüße € ☃', NULL, "
                "'-1', NULL, '-0.01', '<5000 x>')",
                "INSERT INTO people VALUES ('3', NULL, '', '', NULL, NULL, NULL, '')",
            }));
}

}  // namespace
