// Connection settings read from option files through the file option:
// every option name with its value rules, the groups that are read, and
// values that are refused without ending the process.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/norvik.h"
#include "tests/client/handle_fields.h"
#include "tests/runtime/temp_dir.h"

namespace {

// Each read writes my.cnf afresh in the temporary directory and applies it to the options of one
// initialized handle.
class OptionFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(handle_.ok);
    ASSERT_FALSE(dir_.path().empty());
  }

  // Writes the file and reads groups "client" and `group` from it.
  int read(const std::string &content, const char *group = "odbc") {
    const std::string file = dir_.write("my.cnf", content);
    // Cleared before each read, so a message from an earlier read cannot pass for this one.
    message_[0] = 0;
    return norvik_read_default_options(&handle_.handle.options, file.c_str(), group, message_,
                                       sizeof message_);
  }

  // Strings that were never set read as "(null)", and flag words read in hex.
  std::string field(const char *name) { return handle_field(handle_.handle, name); }

  TempDir dir_;
  InitHandle handle_;
  char message_[NET_ERRMSG_SIZE];
};

struct FileCase {
  const char *lines;  // of group [client]
  std::vector<std::pair<const char *, std::string>> expected;
  // The return value of the read: the error code of the first refused value. Later lines are still
  // applied after it.
  unsigned int error;  // first refused value, 0 for none
};

// A refused value leaves its field at its initial value. An ambiguous prefix such as "ssl-c" is
// ignored without error. Flags add up: multi-statements gives 0x30000, so it also sets
// multi-results' 0x20000. "pipe=3" sets protocol 3 and uses the 3 as the connect timeout.
// init-command values are joined with '|'. max-allowed-packet accepts 0 but refuses 512, 16M, -1
// and 2^32.
TEST_F(OptionFiles, EveryNameAndItsValue) {
  // 521 characters, too long for the field: the value must be refused whole rather than cut to
  // fit.
  const std::string long_dir = "/" + std::string(520, 'd');
  const std::string long_dir_line = "character-sets-dir=" + long_dir;
  const FileCase cases[] = {
      {"port=6001", {{"port", "6001"}}, 0},
      {"port=abc", {{"port", "0"}}, CR_UNKNOWN_ERROR},
      {"port=70000", {{"port", "0"}}, CR_UNKNOWN_ERROR},
      {"PORT=7", {{"port", "7"}}, 0},  // names ignore letter case
      {"socket=/tmp/s.sock", {{"unix_socket", "/tmp/s.sock"}}, 0},
      {"compress", {{"compress", "1"}, {"client_flag", "0x20"}}, 0},
      {"password=se cret", {{"password", "se cret"}}, 0},
      {"pipe=3", {{"protocol", "3"}, {"connect_timeout", "3"}}, 0},
      {"pipe", {{"protocol", "3"}, {"connect_timeout", "0"}}, 0},
      {"timeout=9", {{"connect_timeout", "9"}}, 0},
      {"connect-timeout=12", {{"connect_timeout", "12"}}, 0},
      {"connect-timeout=-1", {{"connect_timeout", "0"}}, CR_UNKNOWN_ERROR},
      {"user=a\nuser", {{"user", "a"}}, 0},  // no value: unchanged
      {"init-command=SET x=1\ninit_command=SET y=2", {{"init_commands", "SET x=1|SET y=2"}}, 0},
      {"host=h1\ndatab=d1", {{"host", "h1"}, {"db", "d1"}}, 0},  // a unique prefix
      {"debug=d:t\nshared-memory-base-name=x", {{"protocol", "0"}}, 0},
      {"return-found-rows", {{"client_flag", "0x2"}}, 0},
      {"ssl-key=/k\nssl-cert=/c\nssl-ca=/a\nssl-capath=/p\nssl-cipher=AES",
       {{"ssl_key", "/k"},
        {"ssl_cert", "/c"},
        {"ssl_ca", "/a"},
        {"ssl_capath", "/p"},
        {"ssl_cipher", "AES"}},
       0},
      {"ssl_ca=/ca", {{"ssl_ca", "/ca"}}, 0},
      {"ssl-c=/x", {{"ssl_cert", "(null)"}, {"ssl_ca", "(null)"}}, 0},  // ambiguous: ignored
      {"character-sets-dir=/cs\ndefault-character-set=latin1",
       {{"charset_dir", "/cs"}, {"charset_name", "latin1"}},
       0},
      {long_dir_line.c_str(), {{"charset_dir", "(null)"}}, CR_UNKNOWN_ERROR},  // never cut
      {"interactive-timeout", {{"client_flag", "0x400"}}, 0},
      {"local-infile", {{"client_flag", "0x80"}}, 0},
      {"local-infile=1\nlocal-infile=0", {{"client_flag", "0x0"}}, 0},
      {"local-infile=yes", {{"client_flag", "0x0"}}, CR_UNKNOWN_ERROR},
      {"local-infile\ndisable-local-infile", {{"client_flag", "0x0"}}, 0},
      {"max-allowed-packet=65536", {{"max_allowed_packet", "65536"}}, 0},
      {"max-allowed-packet=0", {{"max_allowed_packet", "0"}}, 0},
      {"max-allowed-packet=-1", {{"max_allowed_packet", "0"}}, CR_UNKNOWN_ERROR},
      {"max-allowed-packet=4294967296", {{"max_allowed_packet", "0"}}, CR_UNKNOWN_ERROR},
      {"max-allowed-packet=512", {{"max_allowed_packet", "0"}}, CR_UNKNOWN_ERROR},
      {"max-allowed-packet=16M", {{"max_allowed_packet", "0"}}, CR_UNKNOWN_ERROR},
      {"protocol=tcp", {{"protocol", "1"}}, 0},
      {"protocol=SOCK", {{"protocol", "2"}}, 0},
      {"protocol=Pipe", {{"protocol", "3"}}, 0},
      {"protocol=memory", {{"protocol", "4"}}, 0},
      {"protocol=udp", {{"protocol", std::to_string(NORVIK_PROTOCOL_INVALID)}}, CR_WRONG_PROTOCOL},
      {"protocol", {{"protocol", std::to_string(NORVIK_PROTOCOL_INVALID)}}, CR_WRONG_PROTOCOL},
      {"multi-results", {{"client_flag", "0x20000"}}, 0},
      {"multi-statements", {{"client_flag", "0x30000"}}, 0},
      {"multi-queries", {{"client_flag", "0x30000"}}, 0},
      {"secure-auth", {{"secure_auth", "1"}}, 0},
      {"report-data-truncation=0", {{"report_data_truncation", "0"}}, 0},
      {"report-data-truncation=0\nreport-data-truncation", {{"report_data_truncation", "1"}}, 0},
      {"no-such-option=1\nuser=u", {{"user", "u"}}, 0},
      // A refused value does not stop the lines after it.
      {"port=x\nprotocol=udp\nuser=after", {{"user", "after"}, {"port", "0"}}, CR_UNKNOWN_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    // Each case starts from a newly initialized handle, so values from earlier cases cannot carry
    // over.
    norvik_close_free_options(&handle_.handle);
    ASSERT_TRUE(norvik_init(&handle_.handle));
    EXPECT_EQ(read(std::string("[client]\n") + c.lines + "\n"), static_cast<int>(c.error))
        << message_;
    for (const auto &[name, value] : c.expected) EXPECT_EQ(field(name), value) << name;
    // Only a fully accepted file must leave the message empty.
    if (c.error == 0) {
      EXPECT_STREQ(message_, "");
    }
  }
}

// The message names the value as written. The prefix "max_allowed" is reported under the full name
// max-allowed-packet.
TEST_F(OptionFiles, RefusalsSayWhatWasWrong) {
  const std::pair<const char *, const char *> cases[] = {
      {"protocol=udp", "Unknown option to protocol: udp"},
      {"port=12x", "Invalid value '12x' for option 'port' in option file"},
      {"max_allowed=-5", "Invalid value '-5' for option 'max-allowed-packet' in option file"},
  };
  for (const auto &[line, message] : cases) {
    EXPECT_NE(read(std::string("[client]\n") + line + "\n"), 0);
    EXPECT_STREQ(message_, message);
  }
}

// Group names must match exactly: "[ odbc]" is a different group, so its port=1 is not read and
// port stays 0.
TEST_F(OptionFiles, ReadsClientAndTheGivenGroupOnly) {
  const std::string file =
      "[client]\nuser=from-client\n"
      "[odbc]\ndatabase=from-odbc\n"
      "[other]\nhost=from-other\n"
      "[ odbc]\nport=1\n";  // a space after the bracket names another group
  EXPECT_EQ(read(file), 0);
  EXPECT_EQ(field("user"), "from-client");
  EXPECT_EQ(field("db"), "from-odbc");
  EXPECT_EQ(field("host"), "(null)");
  EXPECT_EQ(field("port"), "0");

  norvik_close_free_options(&handle_.handle);
  ASSERT_TRUE(norvik_init(&handle_.handle));
  // With no group given, only [client] is read.
  EXPECT_EQ(read(file, nullptr), 0);
  EXPECT_EQ(field("user"), "from-client");
  EXPECT_EQ(field("db"), "(null)");
}

TEST_F(OptionFiles, LaterLinesReplaceEarlierValues) {
  // [odbc] comes after [client] in the file, so its values replace those set there.
  EXPECT_EQ(read("[client]\npassword=first\nhost=a\n[odbc]\npassword=second\nhost=b\n"), 0);
  EXPECT_EQ(field("password"), "second");
  EXPECT_EQ(field("host"), "b");
}

TEST_F(OptionFiles, AMissingFileReadsNothing) {
  message_[0] = 0;
  const std::string missing = dir_.file("absent.cnf");
  // A file that does not exist is not an error; it returns 0 and leaves every option unset.
  EXPECT_EQ(norvik_read_default_options(&handle_.handle.options, missing.c_str(), "odbc", message_,
                                        sizeof message_),
            0);
  EXPECT_EQ(field("user"), "(null)");
}

}  // namespace
