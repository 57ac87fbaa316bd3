// Prepared statements against a scripted peer, for what the test server
// never sends: malformed prepare replies and binary rows, the column types
// it has no use for, server-side cursors and further results; and the
// exact bytes of the parameter block.
#include <functional>
#include <optional>

#include "tests/client/result_peer.h"
#include "tests/client/stmt_check.h"
#include "tests/common/alloc_fault.h"

namespace {

using peer::Column;
using peer::le;
using peer::lenenc;
using peer::lstr;
using peer::Scripted;
using peer::Step;
using stmtcheck::Stmt;

// Statement id that every scripted prepare reply announces; the execute, fetch and close packets
// the client sends are expected to carry it back.
constexpr uint32_t kStmtId = 7;

/* The prepare reply: counts, parameter descriptions and column
   descriptions, each list ended by EOF. */
std::vector<std::string> prepare_reply(const std::vector<Column> &columns, unsigned params = 0,
                                       unsigned described_params = ~0u) {
  // The first packet holds a zero byte, the four-byte id, the column count and the parameter count
  // (two bytes each), then a zero byte and two zero bytes.
  std::vector<std::string> out{std::string(1, '\0') + le(kStmtId, 4) + le(columns.size(), 2) +
                               le(params, 2) + std::string(1, '\0') + le(0, 2)};
  // A parameter list, with its EOF, is written only when there are parameters, and the column list
  // likewise only when there are columns.
  if (params != 0) {
    // described_params defaults to all ones, so every parameter is described; a smaller value
    // leaves the reply short of descriptions while its count still claims them all, as
    // fewer_parameter_descriptions needs.
    for (unsigned i = 0; i < std::min(params, described_params); i++)
      out.push_back(peer::field41({"?"}));
    out.push_back(peer::eof());
  }
  if (!columns.empty()) {
    for (const Column &c : columns) out.push_back(peer::field41(c));
    out.push_back(peer::eof());
  }
  return out;
}

/* A binary row: 0, the null map (column k is bit k + 2), the encoded
   values of the columns that are not NULL. */
using Encoded = std::optional<std::string>;
std::string binary_row(const std::vector<Encoded> &values) {
  // The map needs one bit per column plus the two unused low bits, so its size is (n + 9) / 8
  // bytes: 1 column takes 1 byte, 7 columns take 2, 17 columns take 3.
  std::string map((values.size() + 9) / 8, '\0');
  std::string data;
  for (size_t k = 0; k < values.size(); k++) {
    if (!values[k]) {
      // Column k sets bit (k + 2) % 8 of byte (k + 2) / 8; for k = 6 that is bit 0 of byte 1.
      map[(k + 2) / 8] = static_cast<char>(map[(k + 2) / 8] | 1 << ((k + 2) % 8));
    } else {
      data += *values[k];
    }
  }
  // The leading zero byte marks a binary row; not_a_row builds its own packet starting with 1 to
  // break exactly this.
  return std::string(1, '\0') + map + data;
}

/* The reply to an execute: header, descriptions, rows, EOF. */
std::vector<std::string> execute_reply(const std::vector<Column> &columns,
                                       const std::vector<std::string> &rows,
                                       uint32_t status = SERVER_STATUS_AUTOCOMMIT,
                                       uint32_t end_status = SERVER_STATUS_AUTOCOMMIT) {
  // The rows are passed already encoded, so a case can drop raw, broken bytes among good rows.
  // status goes on the EOF after the descriptions and end_status on the last one, so a further
  // result can be announced on both.
  std::vector<std::string> out{lenenc(columns.size())};
  for (const Column &c : columns) out.push_back(peer::field41(c));
  out.push_back(peer::eof(status));
  out.insert(out.end(), rows.begin(), rows.end());
  out.push_back(peer::eof(end_status));
  return out;
}

// One LONG column named "id"; with() appends a second column to it.
const std::vector<Column> long_and = {{"id", NORVIK_TYPE_LONG, 11}};

// A broken reply case: a non-empty prepare is sent alone and must be refused at prepare; otherwise
// a good prepare of columns is followed by an execute whose bad_row sits between two good rows.
struct Malformed {
  const char *name;
  std::vector<std::string> prepare;  // empty: a well-formed one of `columns`
  std::vector<Column> columns;
  std::string bad_row;               // between two good rows
};

// Lets gtest print a case by its name.
void PrintTo(const Malformed &m, std::ostream *os) { *os << m.name; }

// The id column plus a column "v" of the given type, length 30.
std::vector<Column> with(unsigned type) {
  std::vector<Column> c = long_and;
  c.push_back({"v", type, 30});
  return c;
}

// Each case is run twice: rows read one by one with fetch (true) or all at once with store_result
// (false).
class MalformedStatementReply : public ::testing::TestWithParam<std::tuple<Malformed, bool>> {};

TEST_P(MalformedStatementReply, IsRefusedAndTheConnectionStaysInStep) {
  const Malformed &m = std::get<0>(GetParam());
  const bool row_by_row = std::get<1>(GetParam());
  Scripted s;
  // The good row holds id 1; with a second column that value is NULL, so the good row needs no
  // encoding for the second column's type whatever it is.
  std::vector<Encoded> good_values{le(1, 4)};
  if (m.columns.size() > 1) good_values.push_back(std::nullopt);
  const std::string good = binary_row(good_values);
  std::vector<Step> steps;
  if (!m.prepare.empty()) {
    // Only the broken prepare reply is scripted; no execute should follow it.
    steps.push_back({1, m.prepare});
  } else {
    steps.push_back({1, prepare_reply(m.columns)});
    steps.push_back({1, execute_reply(m.columns, {good, m.bad_row, good})});
  }
  // The ping reads exactly one packet and gets one OK; if the client left bytes of the broken
  // reply unread, the ping would read them in place of this OK and fail.
  steps.push_back({1, {peer::ok()}});  // the ping after it
  s.serve(steps);
  Stmt st(&s.h);
  if (!m.prepare.empty()) {
    EXPECT_EQ(1, norvik_stmt_prepare(st.s, "q", 1));
  } else {
    ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
    ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
    if (row_by_row) {
      // The first good row comes through; the next fetch reaches bad_row and fails with 1.
      EXPECT_EQ(0, norvik_stmt_fetch(st.s)) << norvik_stmt_error(st.s);
      EXPECT_EQ(1, norvik_stmt_fetch(st.s));
    } else {
      // Storing fails on bad_row and keeps no rows at all, not even the good row read before it.
      EXPECT_EQ(1, norvik_stmt_store_result(st.s));
      EXPECT_EQ(0u, norvik_stmt_num_rows(st.s));
    }
    // READY means the client read the rest of the reply, the third good row and the final EOF,
    // before reporting the error.
    EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
  }
  EXPECT_EQ(CR_MALFORMED_PACKET, norvik_stmt_errno(st.s)) << norvik_stmt_error(st.s);
  // The rest of the reply was read: the next command gets its own answer.
  EXPECT_EQ(0, norvik_ping(&s.h)) << norvik_error(&s.h);
  // Closed here while the handle is in step; st.s is cleared so the closed statement is not used
  // again.
  norvik_stmt_close(st.s);
  st.s = nullptr;
}

// In the with() cases the second value is not NULL, so the map is zero and the broken bytes are
// read as that column's value: a 10-byte length with 3 bytes after it, a 7-byte date with 3, and
// 0xfb, the NULL marker of text rows, where a binary row has a length.
const Malformed malformed[] = {
    {"short_prepare_reply", {std::string("\0\7\0\0", 4)}, {}, ""},
    {"fewer_parameter_descriptions", prepare_reply({}, 2, 1), {}, ""},
    {"row_without_its_null_map", {}, long_and, std::string(1, '\0')},
    {"fixed_value_cut", {}, long_and, binary_row({std::string("\1\2", 2)})},
    {"length_past_the_end", {}, with(NORVIK_TYPE_VAR_STRING),
     binary_row({le(2, 4), std::string("\x0a" "abc")})},
    {"date_length_past_the_end", {}, with(NORVIK_TYPE_DATETIME),
     binary_row({le(2, 4), std::string("\x07\xe8\x07\x01", 4)})},
    {"null_length_among_the_values", {}, with(NORVIK_TYPE_BLOB),
     binary_row({le(2, 4), std::string("\xfb")})},
    {"not_a_row", {}, long_and, std::string("\x01\x00", 2) + le(2, 4)},
};

// Case names get a suffix for the reading mode, such as short_prepare_reply_stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedStatementReply, ::testing::Combine(::testing::ValuesIn(malformed), ::testing::Bool()),
    [](const auto &param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) ? "_row_by_row" : "_stored");
    });

TEST(PreparedTypes, ColumnTypesTheServerNeverSendsReadAsText) {
  // Seventeen columns: the null map takes three bytes, and a NULL in the
  // first column is bit 2 of the first byte.
  const unsigned rare[] = {NORVIK_TYPE_DECIMAL,   NORVIK_TYPE_NEWDATE,    NORVIK_TYPE_VARCHAR,
                           NORVIK_TYPE_ENUM,      NORVIK_TYPE_SET,        NORVIK_TYPE_TINY_BLOB,
                           NORVIK_TYPE_MEDIUM_BLOB, NORVIK_TYPE_LONG_BLOB, NORVIK_TYPE_GEOMETRY};
  std::vector<Column> columns;
  std::string values;
  for (unsigned i = 0; i < 17; i++) {
    // The nine types under test come first; the remaining eight columns are VAR_STRING, bringing
    // the count to 17.
    const unsigned type = i < std::size(rare) ? rare[i] : NORVIK_TYPE_VAR_STRING;
    columns.push_back({"c" + std::to_string(i), type, 30});
    // Column 0 is NULL, so only columns 1 to 16 carry a length-prefixed value "v1" to "v16".
    if (i > 0) values += lstr("v" + std::to_string(i));
  }
  // Built by hand: the zero row byte, then the three map bytes with only bit 2 of the first set.
  const std::string row = std::string("\0\x04\0\0", 4) + values;
  Scripted s;
  // The last step reads the close packet and sends nothing back.
  s.serve({{1, prepare_reply(columns)}, {1, execute_reply(columns, {row})}, {1, {}}});
  Stmt st(&s.h);
  ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
  std::vector<std::unique_ptr<stmtcheck::Target>> targets;
  std::vector<NorvikBind> binds;
  for (unsigned i = 0; i < 17; i++) {
    targets.push_back(std::make_unique<stmtcheck::Target>(NORVIK_TYPE_STRING, false, 8));
    binds.push_back(targets.back()->bind);
  }
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, binds.data())) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << norvik_stmt_error(st.s);
  EXPECT_EQ(1, targets[0]->is_null);
  for (unsigned i = 1; i < 17; i++) {
    // The column keeps the type the server described even though its value is read as text.
    EXPECT_EQ(columns[i].type, st.s->fields[i].type);
    EXPECT_EQ("v" + std::to_string(i), stmtcheck::render(st.s->bind[i])) << "column " << i;
    EXPECT_EQ(0, targets[i]->is_null);
  }
  // The only row has been read; the next fetch reports no data.
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
  EXPECT_EQ(0, norvik_stmt_close(st.s));
  st.s = nullptr;
}

/* One parameter and the value bytes its execute carries. */
struct ParameterBytes {
  const char *name;
  enum_field_types type;
  bool is_unsigned;
  // Fills the bind using storage and time, which the test owns so they outlive both executes.
  std::function<void(NorvikBind &, std::string &storage, NorvikTime &time)> set;
  // The type byte, then a byte whose high bit 0x80 marks an unsigned value: le(0x8003, 2) is 03
  // 80.
  std::string type_code;  // 2 bytes
  std::string value;      // after the types
  // Set for a parameter whose null-map bit must be on.
  bool null = false;
};

void PrintTo(const ParameterBytes &p, std::ostream *os) { *os << p.name; }

NorvikTime when(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
                uint64_t us, bool neg = false) {
  // The sign goes in as a byte, and every value is tagged as a datetime whatever the bind type.
  return NorvikTime{y, mo, d, h, mi, s, us, static_cast<uint8_t>(neg), NORVIK_TIMESTAMP_DATETIME};
}

auto time_value(NorvikTime value) {
  // Copies the captured value into the test's NorvikTime and points the bind there, so each run
  // starts from the same value.
  return [value](NorvikBind &b, std::string &, NorvikTime &t) {
    t = value;
    b.buffer = &t;
  };
}

// Each time value is a length byte and only the fields it needs: 2024-01-02 with no time is 4
// bytes (year e8 07, month, day), a time adds 3, microseconds add 4 more (length 11), and all zero
// is length 0 alone. TIME 26:03:04 negative gives sign 1, days 1 in four bytes, then 2, 3, 4; 2
// days 1 hour with 7 microseconds gives length 12.
const ParameterBytes parameter_bytes[] = {
    {"date_only_datetime", NORVIK_TYPE_DATETIME, false, time_value(when(2024, 1, 2, 0, 0, 0, 0)),
     le(12, 2), std::string("\x04\xe8\x07\x01\x02", 5)},
    {"zero_datetime", NORVIK_TYPE_DATETIME, false, time_value(when(0, 0, 0, 0, 0, 0, 0)),
     le(12, 2), std::string(1, '\0')},
    {"datetime_with_time", NORVIK_TYPE_DATETIME, false, time_value(when(2024, 1, 2, 3, 4, 5, 0)),
     le(12, 2), std::string("\x07\xe8\x07\x01\x02\x03\x04\x05", 8)},
    {"datetime_with_fraction", NORVIK_TYPE_TIMESTAMP, false,
     time_value(when(2024, 1, 2, 3, 4, 5, 6)), le(7, 2),
     std::string("\x0b\xe8\x07\x01\x02\x03\x04\x05\x06\0\0\0", 12)},
    {"date_drops_its_time", NORVIK_TYPE_DATE, false, time_value(when(2024, 1, 2, 3, 4, 5, 6)),
     le(10, 2), std::string("\x04\xe8\x07\x01\x02", 5)},
    {"time_past_a_day", NORVIK_TYPE_TIME, false, time_value(when(0, 0, 0, 26, 3, 4, 0, true)),
     le(11, 2), std::string("\x08\x01\x01\0\0\0\x02\x03\x04", 9)},
    {"time_with_fraction", NORVIK_TYPE_TIME, false, time_value(when(0, 0, 2, 1, 0, 0, 7)),
     le(11, 2), std::string("\x0c\x00\x02\0\0\0\x01\0\0\x07\0\0\0", 13)},
    {"zero_time", NORVIK_TYPE_TIME, false, time_value(when(0, 0, 0, 0, 0, 0, 0)), le(11, 2),
     std::string(1, '\0')},
    {"string_with_length", NORVIK_TYPE_STRING, false,
     [](NorvikBind &b, std::string &storage, NorvikTime &) {
       // The buffer holds six bytes, but the bind's length says 3, so only "abc" goes out, after
       // its one-byte length.
       storage = "abcdef";
       b.buffer = storage.data();
       b.length_value = 3;
       // length points into the bind itself, which lives as long as the execute.
       b.length = &b.length_value;
     },
     le(254, 2), "\x03" "abc"},
    {"unsigned_long", NORVIK_TYPE_LONG, true,
     [](NorvikBind &b, std::string &storage, NorvikTime &) {
       // Stored as its little-endian bytes, so the wire value must equal storage byte for byte.
       storage = le(0xfffffffe, 4);
       b.buffer = storage.data();
     },
     le(0x8003, 2), le(0xfffffffe, 4)},
    {"null_type", NORVIK_TYPE_NULL, false, [](NorvikBind &, std::string &, NorvikTime &) {},
     le(6, 2), "", true},
};

class ParameterBlock : public ::testing::TestWithParam<ParameterBytes> {};

TEST_P(ParameterBlock, CarriesTheBinaryLayout) {
  const ParameterBytes &c = GetParam();
  Scripted s;
  // Two executes are each answered with OK; the last step reads the close packet and answers
  // nothing.
  s.serve({{1, prepare_reply({}, 1)}, {1, {peer::ok()}}, {1, {peer::ok()}}, {1, {}}});
  Stmt st(&s.h);
  ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
  NorvikBind b{};
  b.buffer_type = c.type;
  b.is_unsigned = c.is_unsigned;
  std::string storage;
  NorvikTime t{};
  c.set(b, storage, t);
  ASSERT_EQ(0, norvik_stmt_bind_param(st.s, &b)) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
  // The second execute, with no new binding, must leave out the type list.
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
  norvik_stmt_close(st.s);
  st.s = nullptr;
  s.finish();
  // Packet 0 is the prepare, 1 and 2 the executes, 3 the close.
  ASSERT_EQ(4u, s.received.size());
  // Execute byte 0x17, the statement id, a zero flags byte and an iteration count of 1.
  const std::string header = std::string("\x17") + le(kStmtId, 4) + std::string(1, '\0') + le(1, 4);
  // One parameter means one map byte; a NULL parameter sets bit 0, since parameter bits start at
  // 0, unlike row maps.
  const std::string map(1, c.null ? '\1' : '\0');
  // The types go with the first execute after the binding only.
  EXPECT_EQ(header + map + "\1" + c.type_code + c.value, s.received[1]);
  // A flag byte of 0 means the server reuses the types sent before, so none follow.
  EXPECT_EQ(header + map + std::string(1, '\0') + c.value, s.received[2]);
  EXPECT_EQ(std::string("\x19") + le(kStmtId, 4), s.received[3]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterBlock, ::testing::ValuesIn(parameter_bytes),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(PreparedParameters, ABlockBeyondThePacketLimitIsNotSent) {
  Scripted s;
  // A limit of 4096 with a 10000-byte blob: the parameter block cannot fit in one packet.
  s.h.net.max_packet_size = 4096;
  s.serve({{1, prepare_reply({}, 1)}, {1, {peer::ok()}}, {1, {}}});
  Stmt st(&s.h);
  ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
  std::string big(10000, 'b');
  NorvikBind b{};
  b.buffer_type = NORVIK_TYPE_BLOB;
  b.buffer = big.data();
  b.buffer_length = big.size();
  ASSERT_EQ(0, norvik_stmt_bind_param(st.s, &b));
  EXPECT_EQ(1, norvik_stmt_execute(st.s));
  // The errno checked is the server-side code, while the text checked is that of the client code.
  EXPECT_EQ(ER_NET_PACKET_TOO_LARGE, norvik_stmt_errno(st.s));
  EXPECT_STREQ(client_error_text(CR_NET_PACKET_TOO_LARGE), norvik_stmt_error(st.s));
  // Nothing half-built went out: the next command is answered as usual.
  EXPECT_EQ(0, norvik_ping(&s.h)) << norvik_error(&s.h);
  norvik_stmt_close(st.s);
  st.s = nullptr;
  s.finish();
  // Only prepare, ping and close reached the peer: no execute packet, whole or partial, was
  // written.
  ASSERT_EQ(3u, s.received.size());
  EXPECT_EQ(std::string(1, NORVIK_COM_PING), s.received[1]);
}

TEST(PreparedCursor, RowsComeInBatchesUntilTheLastRow) {
  const std::vector<Column> one = long_and;
  auto row = [](uint32_t v) { return binary_row({le(v, 4)}); };
  // CURSOR_EXISTS in the header EOF means the rows stay on the server until fetched.
  const uint32_t cursor = SERVER_STATUS_AUTOCOMMIT | SERVER_STATUS_CURSOR_EXISTS;
  std::vector<std::string> header{lenenc(1), peer::field41(one[0]), peer::eof(cursor)};
  Scripted s;
  s.serve({{1, prepare_reply(one)},
           {1, header},
           {1, {row(1), row(2), peer::eof(cursor)}},
           {1, {row(3), peer::eof(cursor | SERVER_STATUS_LAST_ROW_SENT)}},
           {1, {}}});
  Stmt st(&s.h);
  const unsigned long two = 2;
  // Two rows per fetch, which becomes the last four bytes of each fetch packet.
  ASSERT_EQ(0, norvik_stmt_attr_set(st.s, NORVIK_STMT_ATTR_PREFETCH_ROWS, &two));
  ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
  // With a cursor open nothing is left to read after execute, so the handle is free at once.
  EXPECT_EQ(NORVIK_STATUS_READY, s.h.status);
  int32_t v = 0;
  NorvikBind b{};
  b.buffer_type = NORVIK_TYPE_LONG;
  b.buffer = &v;
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, &b));
  for (int32_t want = 1; want <= 3; want++) {
    ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << norvik_stmt_error(st.s);
    EXPECT_EQ(want, v);
  }
  // LAST_ROW_SENT on the second batch ends the cursor, so these fetches send nothing: the peer saw
  // exactly two fetch packets.
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));  // the last row was announced
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
  norvik_stmt_close(st.s);
  st.s = nullptr;
  s.finish();
  ASSERT_EQ(5u, s.received.size());
  // Fetch byte 0x1c, the statement id and the number of rows asked for.
  const std::string fetch = std::string("\x1c") + le(kStmtId, 4) + le(2, 4);
  EXPECT_EQ(fetch, s.received[2]);
  EXPECT_EQ(fetch, s.received[3]);
}

TEST(PreparedResults, AFurtherResultOfAnotherWidth) {
  const std::vector<Column> one = long_and;
  const std::vector<Column> two = with(NORVIK_TYPE_VAR_STRING);
  const uint32_t more = SERVER_STATUS_AUTOCOMMIT | SERVER_MORE_RESULTS_EXISTS;
  Scripted s;
  s.serve({{1, prepare_reply(one)},
           {1, peer::join({execute_reply(one, {binary_row({le(5, 4)})}, more, more),
                           execute_reply(two, {binary_row({le(6, 4), lstr("six")})})})},
           {1, {}}});
  Stmt st(&s.h);
  ASSERT_EQ(0, norvik_stmt_prepare(st.s, "q", 1)) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_execute(st.s)) << norvik_stmt_error(st.s);
  ASSERT_EQ(0, norvik_stmt_store_result(st.s)) << norvik_stmt_error(st.s);
  EXPECT_EQ(1u, norvik_stmt_num_rows(st.s));
  // The second result has two columns, so the field count and the result binds must change to
  // match it.
  ASSERT_EQ(0, norvik_stmt_next_result(st.s)) << norvik_stmt_error(st.s);
  ASSERT_EQ(2u, norvik_stmt_field_count(st.s));
  stmtcheck::Target id(NORVIK_TYPE_LONG, false, 0), text(NORVIK_TYPE_STRING, false, 8);
  NorvikBind binds[2] = {id.bind, text.bind};
  ASSERT_EQ(0, norvik_stmt_bind_result(st.s, binds));
  ASSERT_EQ(0, norvik_stmt_fetch(st.s)) << norvik_stmt_error(st.s);
  EXPECT_EQ("6", stmtcheck::render(st.s->bind[0]));
  EXPECT_EQ("six", stmtcheck::render(st.s->bind[1]));
  EXPECT_EQ(NORVIK_NO_DATA, norvik_stmt_fetch(st.s));
  // The second result's EOF has no MORE_RESULTS_EXISTS, so there is no further result.
  EXPECT_EQ(-1, norvik_stmt_next_result(st.s));
}

TEST(PreparedOutOfMemory, EveryStepFailsCleanly) {
  // Prepare, execute, store and fetch with the 1st, 2nd, ... allocation
  // failing; the rows are longer than the packet buffer, so reading them
  // grows it.
  const std::vector<Column> columns = with(NORVIK_TYPE_VAR_STRING);
  // A 20000-byte value bound to a 16-byte text target makes each fetch report truncation.
  const std::string row = binary_row({le(1, 4), lstr(std::string(20000, 'x'))});
  // Fails the 1st allocation, then the 2nd, and so on, until a run in which no allocation failed,
  // which shows every allocation point has been tried.
  for (uint64_t nth = 1;; nth++) {
    ASSERT_LT(nth, 1000u) << "still allocating";
    Scripted s;
    // No close step: the peer stops after the execute reply, and end_server below cuts the rest.
    s.serve({{1, prepare_reply(columns)}, {1, execute_reply(columns, {row, row})}});
    nvtest::fail_allocation(nth);
    NorvikStmt *st = norvik_stmt_init(&s.h);
    bool done = false;
    stmtcheck::Target id(NORVIK_TYPE_LONG, false, 0), text(NORVIK_TYPE_STRING, false, 16);
    NorvikBind binds[2] = {id.bind, text.bind};
    // The chain stops at the first failing call, leaving done false.
    if (st != nullptr && norvik_stmt_prepare(st, "q", 1) == 0 && norvik_stmt_execute(st) == 0 &&
        norvik_stmt_store_result(st) == 0 && norvik_stmt_bind_result(st, binds) == 0)
      done = norvik_stmt_fetch(st) == NORVIK_DATA_TRUNCATED &&
             norvik_stmt_fetch(st) == NORVIK_DATA_TRUNCATED &&
             norvik_stmt_fetch(st) == NORVIK_NO_DATA;
    // Read before the reset below clears the failure state.
    const bool failed = nvtest::allocation_failed();
    nvtest::fail_allocation(0);
    // No failure was injected, so the whole run must succeed, and the loop ends.
    if (!failed) {
      EXPECT_TRUE(done) << (st ? norvik_stmt_error(st) : "no statement");
    } else if (st == nullptr) {
      EXPECT_EQ(CR_OUT_OF_MEMORY, norvik_errno(&s.h));
    } else if (!done) {
      // Some step failed; the statement must report an error, not fail silently.
      EXPECT_NE(0u, norvik_stmt_errno(st)) << "step " << nth;
    }
    if (st != nullptr) norvik_stmt_close(st);
    /* Whatever the peer still has to send or read is cut off. */
    end_server(&s.h);
    if (!failed) break;
  }
}

}  // namespace
