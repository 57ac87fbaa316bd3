// The command layer and the text result protocol against a scripted peer:
// stored and row-by-row results, malformed replies, the status machine,
// multiple results, LOCAL INFILE, large rows, a connection lost in the
// middle of a result, the small commands, escaping and the cluster SHOWs.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/client/result_peer.h"

namespace {

using peer::Column;
using peer::Row;
using peer::Scripted;
using peer::Step;

// Most scripted results use these three columns. id carries a type and a number; name and note
// give only a name.
const std::vector<Column> three = {{"id", NORVIK_TYPE_LONG, 11}, {"name"}, {"note"}};

/* Runs a query and takes its result in one of the two ways. */
NorvikResult *take(NorvikHandle *h, bool use) {
  // This is the only place where the two ways of taking a result differ, so each parameterised
  // test runs the same steps through it.
  return use ? norvik_use_result(h) : norvik_store_result(h);
}

// Each row is turned into optional values using the fetched lengths, so embedded NUL bytes are
// kept and NULL becomes nullopt. Per-row lengths are collected only when a vector is passed in.
std::vector<Row> read_all(NorvikResult *r, std::vector<std::vector<uint64_t>> *lengths) {
  std::vector<Row> out;
  const unsigned n = norvik_num_fields(r);
  while (NorvikRow row = norvik_fetch_row(r)) {
    const uint64_t *len = norvik_fetch_lengths(r);
    Row values;
    std::vector<uint64_t> l;
    for (unsigned i = 0; i < n; i++) {
      values.push_back(row[i] ? peer::Value(std::string(row[i], len[i])) : std::nullopt);
      l.push_back(len[i]);
      // Every value is NUL-terminated in place.
      if (row[i]) {
        // The byte after each value must be NUL, so callers may treat a value as a C string.
        EXPECT_EQ(row[i][len[i]], '\0');
      }
    }
    out.push_back(values);
    if (lengths) lengths->push_back(l);
  }
  return out;
}

class ResultWay : public ::testing::TestWithParam<bool> {};

TEST_P(ResultWay, RowsNullAndEmptyAndLongValues) {
  const bool use = GetParam();
  Scripted s;
  const std::string long_value(300, 'v');  // a 3-byte length
  const std::vector<Row> rows = {
      {"1", "", std::nullopt}, {"22", long_value, "x"}, {std::nullopt, std::nullopt, ""}};
  // The first reply is a three-row result whose EOF carries the status flags checked below. The
  // second reply answers the ping at the end.
  s.serve({{1, peer::result(three, rows, SERVER_STATUS_AUTOCOMMIT | 0x20)}, {1, {peer::ok()}}});
  ASSERT_EQ(0, norvik_query(&s.h, "select 3 columns")) << norvik_error(&s.h);
  EXPECT_EQ(3u, norvik_field_count(&s.h));
  NorvikResult *r = take(&s.h, use);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  // Row by row, the handle stays in USE_RESULT until every row is read. A stored result has
  // already read everything, so the handle is READY at once.
  EXPECT_EQ(use ? NORVIK_STATUS_USE_RESULT : NORVIK_STATUS_READY, s.h.status);

  const NorvikField *f = norvik_fetch_field_direct(r, 0);
  EXPECT_STREQ("id", f->name);
  EXPECT_STREQ("t", f->org_table);
  EXPECT_STREQ("test", f->db);
  EXPECT_EQ(NORVIK_TYPE_LONG, f->type);
  EXPECT_NE(0u, f->flags & NORVIK_FLAG_NUMERIC);
  EXPECT_EQ(0u, norvik_fetch_field_direct(r, 1)->flags & NORVIK_FLAG_NUMERIC);
  // Index 3 lies past the three columns, so null is returned.
  EXPECT_EQ(nullptr, norvik_fetch_field_direct(r, 3));

  std::vector<std::vector<uint64_t>> lengths;
  EXPECT_EQ(rows, read_all(r, &lengths));
  // Row 1 is "22", a 300-byte value and "x", so its lengths are 2, 300 and 1.
  EXPECT_EQ((std::vector<uint64_t>{2, 300, 1}), lengths[1]);
  EXPECT_EQ(3u, norvik_num_rows(r));
  EXPECT_EQ(0u, norvik_errno(&s.h));
  EXPECT_EQ(nullptr, norvik_fetch_lengths(r));  // no current row past the end
  EXPECT_EQ(1, norvik_eof(r));
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
  EXPECT_EQ(SERVER_STATUS_AUTOCOMMIT | 0x20u, s.h.server_status);
  // Stored results know the longest value; row-by-row ones do not.
  EXPECT_EQ(use ? 0u : 300u, norvik_fetch_field_direct(r, 1)->max_length);
  // A stored result sets affected rows to its row count, 3; row by row the value stays all ones.
  EXPECT_EQ(use ? ~uint64_t{0} : 3u, norvik_affected_rows(&s.h));
  norvik_free_result(r);
  // The ping meets the scripted OK, which shows that the exchange stayed in step after the free.
  EXPECT_EQ(0, norvik_ping(&s.h));
}

INSTANTIATE_TEST_SUITE_P(StoreUse, ResultWay, ::testing::Values(false, true),
                         [](const auto &param_info) { return param_info.param ? "use" : "store"; });

TEST(Results, StatementWithoutColumnsHasNoResultAndNoError) {
  Scripted s;
  s.serve({{1, {peer::ok(3, 7, 2, 1, "Rows matched: 3")}}});
  ASSERT_EQ(0, norvik_query(&s.h, "update t set a = 1"));
  // Both ways return null while errno stays 0: a statement without columns has no result, and this
  // is not a failure. field_count 0 tells the two cases apart.
  EXPECT_EQ(nullptr, norvik_store_result(&s.h));
  EXPECT_EQ(nullptr, norvik_use_result(&s.h));
  EXPECT_EQ(0u, norvik_errno(&s.h));
  EXPECT_EQ(0u, norvik_field_count(&s.h));
  EXPECT_EQ(3u, norvik_affected_rows(&s.h));
  EXPECT_EQ(7u, norvik_insert_id(&s.h));
  EXPECT_EQ(1u, norvik_warning_count(&s.h));
  EXPECT_STREQ("Rows matched: 3", norvik_info(&s.h));
}

/* A malformed row, stored or read row by row: the first row is good, the
   second is not. */
struct MalformedRowCase {
  const char *name;
  std::string bad_row;
};

class MalformedRow : public ::testing::TestWithParam<std::tuple<MalformedRowCase, bool>> {};

TEST_P(MalformedRow, Is2027WithoutReadingPastThePacket) {
  const auto &[c, use] = GetParam();
  Scripted s;
  auto reply = peer::result(three, {{"1", "a", "b"}});
  // The bad row goes in before the final EOF, so the order is description, good row, bad row, EOF.
  reply.insert(reply.end() - 1, c.bad_row);
  s.serve({{1, reply}});
  ASSERT_EQ(0, norvik_query(&s.h, "select")) << norvik_error(&s.h);
  NorvikResult *r = take(&s.h, use);
  if (use) {
    ASSERT_NE(r, nullptr);
    // Row by row, the good row is returned first. The bad one ends fetching with eof set and the
    // error recorded on the handle.
    EXPECT_NE(nullptr, norvik_fetch_row(r));
    EXPECT_EQ(nullptr, norvik_fetch_row(r));
    EXPECT_EQ(1, norvik_eof(r));
  } else {
    // A stored result with any bad row is discarded entirely.
    EXPECT_EQ(nullptr, r);
  }
  EXPECT_EQ(CR_MALFORMED_PACKET, norvik_errno(&s.h));
  // After the error the handle is READY, not stuck in the middle of a result.
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
  norvik_free_result(r);
}

// FewerValuesThanColumns sends two values for three columns. LengthPastTheEnd announces 5 bytes
// and has only "ab". LengthPrefixCut ends inside a length prefix. BytesAfterTheLastValue has extra
// bytes after the third value.
const MalformedRowCase malformed_rows[] = {
    {"FewerValuesThanColumns", peer::lstr("1") + peer::lstr("a")},
    {"LengthPastTheEnd", peer::lstr("1") + peer::lstr("a") + "\x05" "ab"},
    {"LengthPrefixCut", peer::lstr("1") + peer::lstr("a") + "\xfc\x01"},
    // Read row by row, the empty last value came back as the bytes after it.
    {"BytesAfterTheLastValue", peer::lstr("1") + peer::lstr("a") + peer::lstr("") + "xyz"},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRow,
    ::testing::Combine(::testing::ValuesIn(malformed_rows), ::testing::Bool()),
    [](const auto &param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) ? "_use" : "_store");
    });

/* An error packet whose number is 0: callers read error number 0 as "no
   result" or "end of rows", so a query, a prepare or a result cut by it
   passed for a success with fewer rows. */
class ErrorWithoutNumber : public ::testing::TestWithParam<const char *> {};

TEST_P(ErrorWithoutNumber, IsA2027ThatKeepsTheServersText) {
  const std::string where = GetParam();
  Scripted s;
  const std::string zero = peer::err(0, "HY000", "it went wrong");
  auto rows = peer::result(three, {{"1", "a", "b"}, {"2", "c", "d"}});
  rows.back() = zero;  // in place of the EOF after two rows
  // For the query and prepare cases the zero-numbered error is the whole reply. For store and use
  // it arrives after two good rows.
  s.serve({{1, where == "query" || where == "prepare" ? std::vector<std::string>{zero} : rows}});
  if (where == "prepare") {
    NorvikStmt *stmt = norvik_stmt_init(&s.h);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(1, norvik_stmt_prepare(stmt, "select ?", 8));
    EXPECT_EQ(CR_MALFORMED_PACKET, norvik_stmt_errno(stmt));
    EXPECT_NE(nullptr, std::strstr(norvik_stmt_error(stmt), "it went wrong"));
    norvik_stmt_close(stmt);
  } else if (where == "query") {
    EXPECT_EQ(1, norvik_query(&s.h, "select"));
  } else {
    ASSERT_EQ(0, norvik_query(&s.h, "select")) << norvik_error(&s.h);
    NorvikResult *r = take(&s.h, where == "use");
    if (where == "use") {
      ASSERT_NE(r, nullptr);
      // Row by row, both good rows come back before the zero-numbered error ends the result.
      EXPECT_EQ(2u, read_all(r, nullptr).size());
    } else {
      EXPECT_EQ(nullptr, r);
    }
    norvik_free_result(r);
  }
  if (where != "prepare") {
    EXPECT_EQ(CR_MALFORMED_PACKET, norvik_errno(&s.h));
    // The error number is replaced by CR_MALFORMED_PACKET, but the server's text and SQLSTATE are
    // kept for the caller.
    EXPECT_NE(nullptr, std::strstr(norvik_error(&s.h), "it went wrong")) << norvik_error(&s.h);
    EXPECT_STREQ("HY000", norvik_sqlstate(&s.h));
  }
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
}

INSTANTIATE_TEST_SUITE_P(Where, ErrorWithoutNumber,
                         ::testing::Values("query", "prepare", "store", "use"),
                         [](const auto &param_info) { return std::string(param_info.param); });

/* A malformed result header or description: the query fails with 2027
   and leaves nothing pending. */
struct MalformedReplyCase {
  const char *name;
  std::vector<std::string> reply;
};

class MalformedReply : public ::testing::TestWithParam<MalformedReplyCase> {};

TEST_P(MalformedReply, FailsTheQuery) {
  Scripted s;
  s.serve({{1, GetParam().reply}});
  EXPECT_EQ(1, norvik_query(&s.h, "select"));
  EXPECT_EQ(CR_MALFORMED_PACKET, norvik_errno(&s.h));
  // A failed description leaves no field array on the handle, so nothing half-built is pending.
  EXPECT_EQ(nullptr, s.h.fields);
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
}

// FewerDescriptionsThanAnnounced announces three columns but sends two descriptions before the
// EOF. DescriptionWithoutFixedPart has the name strings but none of the bytes after them.
// HeaderCut is a column-count prefix with too few bytes after it.
const MalformedReplyCase malformed_replies[] = {
    {"FewerDescriptionsThanAnnounced",
     {peer::lenenc(3), peer::field41(three[0]), peer::field41(three[1]), peer::eof()}},
    {"DescriptionWithoutFixedPart",
     {peer::lenenc(1),
      peer::lstr("def") + peer::lstr("d") + peer::lstr("t") + peer::lstr("t") + peer::lstr("n") +
          peer::lstr("n") + peer::lstr("\x21"),
      peer::eof()}},
    {"HeaderCut", {"\xfc\x01"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MalformedReply, ::testing::ValuesIn(malformed_replies),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Results, CommandsOutOfSyncUntilTheResultIsFreed) {
  Scripted s;
  auto rows = std::vector<Row>(50, Row{"1", "a", "b"});
  s.serve({{1, peer::result(three, rows)}, {1, {peer::ok()}}});
  ASSERT_EQ(0, norvik_query(&s.h, "select"));
  // A pending result blocks commands, and storing it twice is refused.
  EXPECT_EQ(1, norvik_query(&s.h, "select 2"));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&s.h));
  NorvikResult *r = norvik_use_result(&s.h);
  ASSERT_NE(r, nullptr);
  // While a row-by-row result is open, a second store is refused.
  EXPECT_EQ(nullptr, norvik_store_result(&s.h));
  EXPECT_EQ(1, norvik_next_result(&s.h));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&s.h));
  ASSERT_NE(nullptr, norvik_fetch_row(r));
  // Even after a row has been fetched, the other rows are still pending, so the ping is refused
  // too.
  EXPECT_EQ(1, norvik_ping(&s.h));
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&s.h));
  // Freeing reads the other 49 rows, so the next command meets its own
  // answer.
  norvik_free_result(r);
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
  EXPECT_EQ(0, norvik_ping(&s.h)) << norvik_error(&s.h);
  s.finish();
  // Only the query and the final ping reach the peer; every refused command sent nothing.
  EXPECT_EQ(2u, s.received.size());
}

TEST(Results, CommandOnAHandleThatNeverConnectedFails) {
  NorvikHandle h;
  ASSERT_NE(nullptr, norvik_init(&h));
  // A handle that was only initialised fails every command with CR_SERVER_GONE_ERROR. next_result
  // returns -1 and stat returns null.
  EXPECT_EQ(1, norvik_query(&h, "select 1"));
  EXPECT_EQ(CR_SERVER_GONE_ERROR, norvik_errno(&h));
  EXPECT_EQ(nullptr, norvik_store_result(&h));
  EXPECT_EQ(-1, norvik_next_result(&h));
  EXPECT_EQ(nullptr, norvik_stat(&h));
  norvik_close(&h);
}

TEST(Results, MultipleResultsAndAnErrorThatEndsTheBatch) {
  Scripted s;
  const uint32_t more = SERVER_STATUS_AUTOCOMMIT | SERVER_MORE_RESULTS_EXISTS;
  // The batch is a one-row result, an OK with 4 affected rows, a two-row result, and an error. The
  // first three carry SERVER_MORE_RESULTS_EXISTS, and the error ends the batch.
  s.serve({{1, peer::join({peer::result(three, {{"1", "a", "b"}}, more),
                            {peer::ok(4, 0, more)},
                            peer::result(three, {{"2", "c", "d"}, {"3", "e", "f"}}, more),
                            {peer::err(1146, "42S02", "no such table")}})}});
  ASSERT_EQ(0, norvik_query(&s.h, "select 1; update; select 2; select bad"));
  NorvikResult *r = norvik_store_result(&s.h);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(1u, norvik_num_rows(r));
  norvik_free_result(r);
  EXPECT_EQ(1, norvik_more_results(&s.h));
  EXPECT_EQ(1, norvik_query(&s.h, "select"));  // more results still announced
  EXPECT_EQ(CR_COMMANDS_OUT_OF_SYNC, norvik_errno(&s.h));

  // next_result moves to the OK packet: affected rows are 4, and store gives null because the
  // statement has no columns.
  EXPECT_EQ(0, norvik_next_result(&s.h));
  EXPECT_EQ(4u, norvik_affected_rows(&s.h));
  EXPECT_EQ(nullptr, norvik_store_result(&s.h));
  EXPECT_EQ(0, norvik_next_result(&s.h));
  r = norvik_use_result(&s.h);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(2u, read_all(r, nullptr).size());
  norvik_free_result(r);
  // The error ends the batch: next_result returns 1 with the error packet's number and SQLSTATE.
  // more_results then reports 0, and a further call returns -1.
  EXPECT_EQ(1, norvik_next_result(&s.h));
  EXPECT_EQ(1146u, norvik_errno(&s.h));
  EXPECT_STREQ("42S02", norvik_sqlstate(&s.h));
  EXPECT_EQ(0, norvik_more_results(&s.h));
  EXPECT_EQ(-1, norvik_next_result(&s.h));
}

/* A large value across packet splits, plain and compressed, stored and
   row by row. */
class LargeRow : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(LargeRow, CrossesPacketSplits) {
  const auto [compress, use] = GetParam();
  // The flag makes the scripted peer frame its replies compressed, so the split is checked in both
  // framings.
  Scripted s(compress);
  std::string big(MAX_PACKET_LENGTH + 1000, 'b');
  // Every 4093rd byte is set to a letter; for example, byte 4093 becomes 'l' (4093 % 26 = 11). A
  // lost or misplaced chunk therefore fails the comparison.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  // A second, small row with a NULL follows the big one, which checks that reading continues
  // correctly after the split value.
  s.serve({{1, peer::result(three, {{"1", big, "tail"}, {"2", "small", std::nullopt}})}});
  ASSERT_EQ(0, norvik_query(&s.h, "select big")) << norvik_error(&s.h);
  NorvikResult *r = take(&s.h, use);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  const auto rows = read_all(r, nullptr);
  ASSERT_EQ(2u, rows.size()) << norvik_error(&s.h);
  EXPECT_TRUE(rows[0][1] == big);
  EXPECT_EQ("tail", rows[0][2]);
  EXPECT_EQ("small", rows[1][1]);
  norvik_free_result(r);
}

INSTANTIATE_TEST_SUITE_P(Framing, LargeRow,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto &param_info) {
                           return std::string(std::get<0>(param_info.param) ? "compressed" : "plain") +
                                  (std::get<1>(param_info.param) ? "_use" : "_store");
                         });

class ConnectionLost : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectionLost, MidResultIsA2013) {
  const bool use = GetParam();
  Scripted s;
  auto reply = peer::result(three, std::vector<Row>(10, Row{"1", "a", "b"}));
  reply.resize(reply.size() - 4);  // the last rows and the EOF never come
  s.serve({{1, reply, true}});
  ASSERT_EQ(0, norvik_query(&s.h, "select"));
  NorvikResult *r = take(&s.h, use);
  if (use) {
    ASSERT_NE(r, nullptr);
    // Cutting the last four packets removes the closing EOF and three of the ten rows, so row by
    // row 10 - 3 = 7 rows arrive before the loss.
    EXPECT_EQ(7u, read_all(r, nullptr).size());
    EXPECT_EQ(7u, norvik_num_rows(r));
  } else {
    EXPECT_EQ(nullptr, r);
  }
  EXPECT_EQ(CR_SERVER_LOST, norvik_errno(&s.h));
  // On the loss the handle drops its vio, which is why the next command reports the server gone
  // rather than lost.
  EXPECT_EQ(nullptr, s.h.net.vio);
  norvik_free_result(r);
  // Without reconnecting, the next command finds the server gone.
  EXPECT_EQ(1, norvik_query(&s.h, "select"));
  EXPECT_EQ(CR_SERVER_GONE_ERROR, norvik_errno(&s.h));
}

INSTANTIATE_TEST_SUITE_P(StoreUse, ConnectionLost, ::testing::Values(false, true),
                         [](const auto &param_info) { return param_info.param ? "use" : "store"; });

/* LOCAL INFILE: what the server asks for, what the statement named, and
   whether the application allowed it. */
struct Infile {
  const char *name;
  bool allowed;
  std::string statement;  // with @ for the file's path
  std::string asked;      // with @ for the file's path
  bool sent;              // the file's content went to the server
  unsigned error;         // 0, or the client error of the statement
};

std::string with_path(std::string text, const std::string &path) {
  // Only the first @ is replaced with the path; text without @, such as "/etc/passwd", is returned
  // unchanged.
  const size_t at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, path);
  return text;
}

class LocalInfile : public ::testing::TestWithParam<Infile> {};

TEST_P(LocalInfile, SendsOnlyTheNamedFile) {
  const Infile &c = GetParam();
  char dir[] = "/tmp/nvinfileXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/data.txt";
  std::FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("1\tone\n2\ttwo\n", f);
  std::fclose(f);

  Scripted s;
  if (c.allowed) {
    ASSERT_EQ(0, norvik_options(&s.h, NORVIK_OPT_LOCAL_INFILE, nullptr));
  }
  // The first reply asks for the file named by asked, and the last OK answers the ping. The test
  // does not send the request itself as a query packet.
  s.serve({{1, {"\xfb" + with_path(c.asked, path)}}, {-1, {peer::ok(2)}}, {1, {peer::ok()}}});
  const std::string statement = with_path(c.statement, path);
  const int rc = norvik_query(&s.h, statement.c_str());
  EXPECT_EQ(c.error == 0 ? 0 : 1, rc) << norvik_error(&s.h);
  EXPECT_EQ(c.error, norvik_errno(&s.h)) << norvik_error(&s.h);
  if (c.error == 0) {
    EXPECT_EQ(2u, norvik_affected_rows(&s.h));
  }
  // Whatever happened, the exchange ended and the connection is in step.
  EXPECT_EQ(0, norvik_ping(&s.h)) << norvik_error(&s.h);
  s.finish();
  ASSERT_GE(s.received.size(), 3u);
  std::string content;
  // received holds the query, then any file packets, then an empty packet, then the ping. The loop
  // joins the packets between the query and the last two. The empty packet must be sent even on
  // refusal, so the server's side of the exchange ends.
  for (size_t i = 1; i + 2 < s.received.size(); i++) content += s.received[i];
  EXPECT_EQ(c.sent ? "1\tone\n2\ttwo\n" : "", content);
  EXPECT_EQ("", s.received[s.received.size() - 2]);
  std::remove(path.c_str());
  rmdir(dir);
}

// OffByDefault leaves the option unset. Text inside a string literal or a plain comment names no
// file, but a versioned comment does. In EscapedNameIsUnescaped, the \0 escape makes the named
// path differ from the asked /etc/passwd. For MissingFile, error 2 is the failed open.
const Infile infile_cases[] = {
    {"OffByDefault", false, "LOAD DATA LOCAL INFILE '@' INTO TABLE t", "@", false,
     CR_MALFORMED_PACKET},
    {"NamedFileIsSent", true, "load data low_priority local infile '@' into table t", "@", true,
     0},
    {"OtherNameIsRefused", true, "LOAD DATA LOCAL INFILE '@' INTO TABLE t", "/etc/passwd", false,
     CR_UNKNOWN_ERROR},
    {"NameInAStringDoesNotCount", true,
     "SELECT 'LOAD DATA LOCAL INFILE ''@'' INTO TABLE t'", "@", false, CR_UNKNOWN_ERROR},
    {"NameInACommentDoesNotCount", true, "/* LOAD DATA LOCAL INFILE '@' */ SELECT 1", "@", false,
     CR_UNKNOWN_ERROR},
    {"VersionedCommentCounts", true, "/*!50000 LOAD DATA LOCAL INFILE '@' */ INTO TABLE t", "@",
     true, 0},
    {"EscapedNameIsUnescaped", true, "LOAD DATA LOCAL INFILE '@\\0/etc/passwd' INTO TABLE t",
     "/etc/passwd", false, CR_UNKNOWN_ERROR},
    {"MissingFile", true, "LOAD DATA LOCAL INFILE '@.missing' INTO TABLE t", "@.missing", false,
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocalInfile, ::testing::ValuesIn(infile_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(LocalInfile, RequestWhileDisabledSaysSo) {
  Scripted s;
  s.serve({{1, {"\xfb/etc/passwd"}}, {-1, {peer::ok()}}});
  EXPECT_EQ(1, norvik_query(&s.h, "LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t"));
  EXPECT_EQ(CR_MALFORMED_PACKET, norvik_errno(&s.h));
  // With the option unset, the request fails with CR_MALFORMED_PACKET and this exact message.
  EXPECT_STREQ("The server asked for a local file, but LOCAL INFILE is disabled on this connection",
               norvik_error(&s.h));
}

TEST(LocalInfile, MissingFileMessageNamesTheFile) {
  Scripted s;
  ASSERT_EQ(0, norvik_options(&s.h, NORVIK_OPT_LOCAL_INFILE, nullptr));
  s.serve({{1, {"\xfb/nonexistent/f.txt"}}, {-1, {peer::ok()}}});
  EXPECT_EQ(1, norvik_query(&s.h, "LOAD DATA LOCAL INFILE '/nonexistent/f.txt' INTO TABLE t"));
  // The message names the file the server asked for, along with error code 2, and the SQLSTATE is
  // HY000.
  EXPECT_STREQ("File '/nonexistent/f.txt' not found (Errcode: 2)", norvik_error(&s.h));
  EXPECT_STREQ("HY000", norvik_sqlstate(&s.h));
}

TEST(Commands, FieldListDescribesOnlyTheTableAskedFor) {
  Scripted s;
  s.serve({{1,
            {peer::field41(three[0], peer::Value("0")), peer::field41(three[1], peer::Value()),
             peer::eof()}},
           {1, {peer::eof()}}});
  NorvikResult *r = norvik_list_fields(&s.h, "t", "n%");
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  EXPECT_EQ(2u, norvik_num_fields(r));
  EXPECT_STREQ("0", norvik_fetch_field(r)->def);
  EXPECT_EQ(nullptr, norvik_fetch_field(r)->def);
  EXPECT_EQ(nullptr, norvik_fetch_field(r));
  EXPECT_EQ(nullptr, norvik_fetch_row(r));
  // field_seek returns the cursor it replaces, 2 after both fields were read, and moves back to
  // the first field.
  EXPECT_EQ(2u, norvik_field_seek(r, 0));
  EXPECT_STREQ("id", norvik_fetch_field(r)->name);
  norvik_free_result(r);

  // 128 characters are counted as characters, not bytes; a longer name is
  // refused before anything is sent.
  std::string name;
  // 128 copies of a two-byte character make 256 bytes. They are accepted because the limit counts
  // characters; one more character is refused before any packet is sent.
  for (int i = 0; i < 128; i++) name += "\xc3\xa9";
  r = norvik_list_fields(&s.h, name.c_str(), nullptr);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  EXPECT_EQ(0u, norvik_num_fields(r));
  norvik_free_result(r);
  EXPECT_EQ(nullptr, norvik_list_fields(&s.h, (name + "x").c_str(), nullptr));
  EXPECT_EQ(CR_UNKNOWN_ERROR, norvik_errno(&s.h));
  s.finish();
  ASSERT_EQ(2u, s.received.size());
  // The packet is the command byte, the table name, a NUL and the wildcard. Without a wildcard,
  // the NUL ends it.
  EXPECT_EQ(std::string("\x04t\0n%", 5), s.received[0]);
  EXPECT_EQ("\x04" + name + std::string(1, '\0'), s.received[1]);
}

struct SimpleCommand {
  const char *name;
  std::function<int(NorvikHandle *)> call;
  std::string sent;  // the command packet
};

class Simple : public ::testing::TestWithParam<SimpleCommand> {};

TEST_P(Simple, SendsItsCommandAndReadsTheAnswer) {
  const SimpleCommand &c = GetParam();
  Scripted s;
  s.serve({{1, {peer::ok()}}});
  // Each call must send exactly one packet equal to sent and read the single scripted OK.
  EXPECT_EQ(0, c.call(&s.h)) << norvik_error(&s.h);
  s.finish();
  ASSERT_EQ(1u, s.received.size());
  EXPECT_EQ(c.sent, s.received[0]);
}

// The explicit lengths keep the NUL bytes inside the Shutdown and SetOption packets. Kill's id
// 0x01020304 goes out as four bytes, lowest first.
const SimpleCommand simple_cases[] = {
    {"Ping", norvik_ping, "\x0e"},
    {"Kill", [](NorvikHandle *h) { return norvik_kill(h, 0x01020304); },
     "\x0c\x04\x03\x02\x01"},
    {"Refresh", [](NorvikHandle *h) { return norvik_refresh(h, 5); }, "\x07\x05"},
    {"Shutdown", [](NorvikHandle *h) { return norvik_shutdown(h, 0); }, std::string("\x08\0", 2)},
    {"SetOption", [](NorvikHandle *h) { return norvik_set_server_option(h, 1); },
     std::string("\x1b\x01\0", 3)},
    {"Debug", norvik_dump_debug_info, "\x0d"},
    {"SelectDb", [](NorvikHandle *h) { return norvik_select_db(h, "other"); }, "\x02other"},
    {"Autocommit", [](NorvikHandle *h) { return norvik_autocommit(h, false); },
     "\x03set autocommit=0"},
    {"Commit", norvik_commit, "\x03" "commit"},
    {"Rollback", norvik_rollback, "\x03rollback"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Simple, ::testing::ValuesIn(simple_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Commands, SelectDbKeepsTheNameAndKillRefusesALongId) {
  Scripted s;
  s.serve({{1, {peer::ok()}}});
  ASSERT_EQ(0, norvik_select_db(&s.h, "other"));
  // After the OK, the new database name is stored in h.db.
  EXPECT_STREQ("other", s.h.db);
  // An id that does not fit the four bytes would name another connection.
  EXPECT_EQ(1, norvik_kill(&s.h, uint64_t{1} << 32 | 5));
  // This is refused without a packet; only one OK was scripted, and the select_db above used it.
  EXPECT_EQ(CR_UNKNOWN_ERROR, norvik_errno(&s.h));
}

TEST(Commands, StatIsTheTextOrNull) {
  Scripted s;
  // The first reply is returned as the text. A reply of a single NUL byte gives null with
  // CR_WRONG_HOST_INFO.
  s.serve({{1, {"Uptime: 5  Threads: 1"}}, {1, {std::string("\0", 1)}}});
  const char *text = norvik_stat(&s.h);
  ASSERT_NE(text, nullptr) << norvik_error(&s.h);
  EXPECT_STREQ("Uptime: 5  Threads: 1", text);
  EXPECT_EQ(nullptr, norvik_stat(&s.h));
  EXPECT_EQ(CR_WRONG_HOST_INFO, norvik_errno(&s.h));
}

TEST(Commands, ProcessListIsAStoredResult) {
  Scripted s;
  s.serve({{1, peer::result({{"Id"}, {"User"}}, {{"1", "root"}, {"2", "alice"}})}});
  NorvikResult *r = norvik_list_processes(&s.h);
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  // The process list comes back as an ordinary result and is stored, so its row count, 2, is known
  // at once.
  EXPECT_EQ(2u, norvik_num_rows(r));
  norvik_free_result(r);
  s.finish();
  EXPECT_EQ("\x0a", s.received[0]);
}

struct ListCase {
  const char *name;
  bool no_backslash;
  std::string wild;
  std::string query;
};

class ListQuery : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListQuery, EscapesTheWildcardForTheSession) {
  const ListCase &c = GetParam();
  Scripted s;
  // The flag is set directly on the handle, as a server status would set it, and escaping of the
  // wildcard follows it.
  if (c.no_backslash) s.h.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  s.serve({{1, peer::result({{"Database"}}, {{"test"}})}});
  NorvikResult *r = norvik_list_dbs(&s.h, c.wild.c_str());
  ASSERT_NE(r, nullptr) << norvik_error(&s.h);
  norvik_free_result(r);
  s.finish();
  EXPECT_EQ("\x03" + c.query, s.received.at(0));
  // In LongIsCutAsAPrefix the packet is 1 + 21 + 226 + 2 = 250 bytes, inside this bound.
  EXPECT_LT(s.received[0].size(), 252u);
}

// QuoteWithBackslash escapes both the quote and the backslash; QuoteDoubled only doubles the
// quote. In CutNeverSplitsAnEscape, after 225 w only one byte of the 226 remains, and an escaped
// quote needs two, so the pattern stops at the w's and gets %.
const ListCase list_cases[] = {
    {"Plain", false, "te%", "show databases like 'te%'"},
    {"QuoteWithBackslash", false, "a'b\\", "show databases like 'a\\'b\\\\'"},
    {"QuoteDoubled", true, "a'b\\", "show databases like 'a''b\\'"},
    {"LongIsCutAsAPrefix", false, std::string(300, 'w'),
     "show databases like '" + std::string(226, 'w') + "%'"},
    {"CutNeverSplitsAnEscape", false, std::string(225, 'w') + "''''",
     "show databases like '" + std::string(225, 'w') + "%'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListQuery, ::testing::ValuesIn(list_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Commands, ClusterNodesAreNeverCut) {
  Scripted s;
  const std::string long_name(47, 'n');
  s.serve({{1, peer::result({{"entry"}}, {{"node-a:5258"}})},
           {1, peer::result({{"node"}, {"status"}}, {{"down-1", "offline"},
                                                      {long_name, "online"},
                                                      {"up-1", "online"}})},
           {1, peer::result({{"entry"}}, {{long_name}})}});
  char out[NORVIK_HOST_ENTRY_SIZE];
  ASSERT_EQ(0, get_corvix_entry(&s.h, out));
  EXPECT_STREQ("node-a:5258", out);
  ASSERT_EQ(0, get_corvix_online_node(&s.h, out));
  EXPECT_STREQ("up-1", out);  // the only online node whose name fits
  // The third reply's entry is the 47-byte name, which must be refused with -1 rather than cut to
  // fit out.
  EXPECT_EQ(-1, get_corvix_entry(&s.h, out));
}

TEST(Results, SeeksOverStoredRows) {
  Scripted s;
  s.serve({{1, peer::result(three, {{"1", "a", "b"}, {"2", "c", "d"}, {"3", "e", "f"}})}});
  ASSERT_EQ(0, norvik_query(&s.h, "select"));
  NorvikResult *r = norvik_store_result(&s.h);
  ASSERT_NE(r, nullptr);
  // data_seek counts rows from 0, so index 2 is the third row, "3".
  norvik_data_seek(r, 2);
  EXPECT_STREQ("3", norvik_fetch_row(r)[0]);
  norvik_data_seek(r, 1);
  const NorvikRowOffset second = norvik_row_tell(r);
  EXPECT_STREQ("2", norvik_fetch_row(r)[0]);
  // row_seek returns the cursor it replaces. After the second row was fetched, that cursor is
  // second->next.
  EXPECT_EQ(second->next, norvik_row_seek(r, second));
  EXPECT_STREQ("2", norvik_fetch_row(r)[0]);
  // The current row is "2", "c", "d", so column 1 has length 1.
  EXPECT_EQ(1u, norvik_fetch_lengths(r)[1]);
  norvik_data_seek(r, 3);  // past the last row: none
  EXPECT_EQ(nullptr, norvik_fetch_row(r));
  norvik_free_result(r);
}

/* Escaping: backslashes or doubled quotes, and multibyte characters kept
   whole. */
struct EscapeCase {
  const char *name;
  const char *collation;
  bool no_backslash;
  std::string from;
  std::string to;
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, FollowsTheSessionAndTheCharacterSet) {
  const EscapeCase &c = GetParam();
  Scripted s;
  s.h.charset = get_charset_by_name(c.collation, 0);
  ASSERT_NE(s.h.charset, nullptr);
  if (c.no_backslash) s.h.server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  // The buffer is 2n+1 bytes, the most escaping can need, and filled with 0x7f, so finding '\0' at
  // out[n] shows that the terminator was written.
  std::string out(2 * c.from.size() + 1, '\x7f');
  const size_t n = norvik_real_escape_string(&s.h, out.data(), c.from.data(), c.from.size());
  EXPECT_EQ(c.to, out.substr(0, n));
  EXPECT_EQ('\0', out[n]);
}

// Backslash is built with an explicit length of 10 so its NUL byte is kept; NUL becomes \0 and
// 0x1a becomes \Z. GbkTrailByte checks the same rule in gbk as SjisTrailByte does in sjis.
const EscapeCase escape_cases[] = {
    {"Backslash", "latin1_swedish_ci", false, std::string("a'b\"c\\\0\n\r\x1a", 10),
     "a\\'b\\\"c\\\\\\0\\n\\r\\Z"},
    {"Quotes", "latin1_swedish_ci", true, "it's a \\ test", "it''s a \\ test"},
    // 0x95 0x5C is one Shift-JIS character: its second byte is no
    // backslash.
    {"SjisTrailByte", "sjis_japanese_ci", false, "\x95\x5c'", "\x95\x5c\\'"},
    {"GbkTrailByte", "gbk_chinese_ci", false, "\x81\x5c'", "\x81\x5c\\'"},
    {"Utf8", "utf8_general_ci", false, "\xc3\xa9'", "\xc3\xa9\\'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Escape, ::testing::ValuesIn(escape_cases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Escape, HexAndRemovingEscapes) {
  char hex[16];
  // Three bytes give six uppercase hex digits; the count returned is 6.
  EXPECT_EQ(6u, norvik_hex_string(hex, "\x01\xab\xff", 3));
  EXPECT_STREQ("01ABFF", hex);

  Scripted s;
  s.h.charset = get_charset_by_name("sjis_japanese_ci", 0);
  char name[] = "a\\_b\x95\x5c_\\\\";
  // The escapes are removed in place: the backslash before _ is dropped, the 0x5C inside the sjis
  // character stays, and a doubled backslash becomes one.
  nvodbc_remove_escape(&s.h, name);
  EXPECT_STREQ("a_b\x95\x5c_\\", name);
}

}  // namespace
