// Option files: line syntax, groups, includes, the search order over the
// directories, and the argument vector a load hands back.  Every test reads
// files under temporary directories only: HOME and DEFAULT_HOME_ENV point
// there, and the configuration name is unique to the test, so whatever the
// machine keeps in /etc/ and /etc/norvik/ is never found.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/nvsys.h"
#include "tests/runtime/temp_dir.h"

namespace {

// Stands in for the library's separator entry when Load copies a vector to strings, so a whole
// result can be compared with one EXPECT_EQ and a test can show exactly where the separator sits.
const std::string SEP = "<sep>";
// Every failure that ends the whole search (rc 1) writes this line after its own message, so the
// expected stderr of such a load is the specific message followed by FATAL.
constexpr char FATAL[] = "Fatal error in defaults handling. Program aborted\n";

// Everything one call of Load observes: the return code of nv_load_defaults, the final vector
// copied out as strings, and all text written to stderr during the call.
struct Loaded {
  int rc = -1;
  std::vector<std::string> args;  // the separator shows as SEP
  std::string err;
};

// Takes a copy of one environment variable when constructed and puts it back when destroyed: the
// old text is set again, or the variable is removed if it did not exist, so a changed variable
// never leaks into later tests.
class SavedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the fixture passes
  // string literals.
  explicit SavedEnv(const char *name) : name_(name) {
    if (const char *v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  // Empty when the variable was unset at construction, which the destructor turns into unsetenv.
  std::optional<std::string> value_;
};

// Points every place a search reads that the test can steer at temporary directories: home_dir and
// HOME at home_, DEFAULT_HOME_ENV at env_dir_, while other_ holds files named directly. TearDown
// puts back the library globals that switches in a load can change; the SavedEnv members restore
// the variables when the fixture is destroyed.
class OptionFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nv_init(), 0);
    // Every test writes into these three directories, so an unusable one stops the test before
    // anything is written or loaded.
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(env_dir_.path().empty());
    ASSERT_FALSE(other_.path().empty());
    // Taken before home_dir is replaced, so TearDown can restore the library's own value.
    saved_home_dir_ = home_dir;
    home_text_ = home_.path();
    // home_dir is a plain char pointer read by the library; pointing it into the member home_text_
    // keeps the text alive for every load of the test.
    home_dir = home_text_.data();
    setenv("HOME", home_.path().c_str(), 1);
    setenv("DEFAULT_HOME_ENV", env_dir_.path().c_str(), 1);
    // A suffix left in the environment would add groups to every load; only
    // GroupSuffixFromTheEnvironmentAddsGroups sets it.
    unsetenv("DEFAULT_GROUP_SUFFIX_ENV");
    static int serial;
    // Process id plus a counter that rises with each test, e.g. "nvoptfiles1234x3" for the third
    // test in process 1234, so no file from another test or another run can match the name
    // searched for.
    name_ = "nvoptfiles" + std::to_string(getpid()) + "x" + std::to_string(++serial);
  }
  void TearDown() override {
    home_dir = saved_home_dir_;
    nv_defaults_file = saved_file_;
    nv_defaults_extra_file = saved_extra_;
    nv_defaults_group_suffix = saved_suffix_;
  }

  // The per-user file takes a leading "." ahead of the name, the form the search looks for under
  // "~/"; the returned path is what error messages quote.
  std::string HomeFile(const std::string &content) {
    return home_.write("." + name_ + ".cnf", content);
  }
  // The file in the DEFAULT_HOME_ENV directory has no leading ".".
  std::string EnvDirFile(const std::string &content) {
    return env_dir_.write(name_ + ".cnf", content);
  }

  // Builds null-terminated argv and group arrays, runs nv_load_defaults with stderr captured,
  // copies the vector it hands back into strings and then frees it; an empty conf means the test's
  // unique name.
  Loaded Load(std::vector<std::string> in, const std::string &conf = {},
              std::vector<const char *> groups = {"client", "odbc"}) {
    // Kept until the next load: the search settings point into the arguments.
    last_in_ = std::move(in);
    // The char pointers point into last_in_, which stays alive after the call returns.
    std::vector<char *> argv;
    for (auto &arg : last_in_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The group list, like argv, has to end with a null entry.
    groups.push_back(nullptr);
    int argc = static_cast<int>(last_in_.size());
    // nv_load_defaults replaces argc and this pointer with its own vector of file options,
    // separator and arguments, which is why free_defaults releases vector and not argv.
    char **vector = argv.data();
    Loaded result;
    testing::internal::CaptureStderr();
    // The last argument is null because no test using Load needs the directory list;
    // SuccessfulLoadHandsOutItsDirectoryList passes a pointer instead.
    result.rc = nv_load_defaults(conf.empty() ? name_.c_str() : conf.c_str(), groups.data(),
                                 &argc, &vector, nullptr);
    result.err = testing::internal::GetCapturedStderr();
    // The separator is recognised by pointer identity with args_separator, not by its text.
    for (int i = 0; i < argc; i++)
      result.args.push_back(vector[i] == args_separator ? SEP : std::string(vector[i]));
    // The vector handed back keeps a null entry at argc, just like an argv.
    EXPECT_EQ(vector[argc], nullptr);
    // Everything the result needs was copied above, because the strings belong to the vector freed
    // here.
    free_defaults(vector);
    return result;
  }

  TempDir home_, env_dir_, other_;
  std::string name_;
  std::vector<std::string> last_in_;

 private:
  // Built with the fixture, before SetUp changes the variables, so they hold the values from
  // outside the test; as members declared last they are destroyed first, after TearDown.
  SavedEnv env_home_{"HOME"}, env_dir_var_{"DEFAULT_HOME_ENV"},
      env_suffix_{"DEFAULT_GROUP_SUFFIX_ENV"};
  char *saved_home_dir_ = nullptr;
  std::string home_text_;
  // Read when the fixture is built, before any load in the test can set these globals from a
  // switch.
  const char *saved_file_ = nv_defaults_file, *saved_extra_ = nv_defaults_extra_file,
             *saved_suffix_ = nv_defaults_group_suffix;
};

using Args = std::vector<std::string>;

// With no option file found, the vector is the program name, the separator, then the command line
// arguments unchanged.
TEST_F(OptionFiles, WithoutFilesTheVectorIsProgramSeparatorAndArguments) {
  Loaded plain = Load({"prog"});
  EXPECT_EQ(plain.rc, 0);
  EXPECT_EQ(plain.args, (Args{"prog", SEP}));
  EXPECT_EQ(plain.err, "");

  Loaded more = Load({"prog", "-x", "y"});
  EXPECT_EQ(more.args, (Args{"prog", SEP, "-x", "y"}));
}

TEST_F(OptionFiles, LineForms) {
  struct Case {
    const char *line;
    std::vector<std::string> options;
  } cases[] = {
      {"key=value", {"--key=value"}},
      {"  key   =   value  ", {"--key=value"}},
      {"flag", {"--flag"}},
      {"flag   # trailing comment", {"--flag"}},
      {"key=a#b", {"--key=a"}},
      {"key=", {"--key="}},
      {"key=v\r", {"--key=v"}},
      {"# comment", {}},
      {"; comment", {}},
      {"   ", {}},
      {"ssl_ca=/x/ca.pem", {"--ssl_ca=/x/ca.pem"}},
      {"key=\"a # b\"", {"--key=a # b"}},
      {"key='a \"#\" b'  # c", {"--key=a \"#\" b"}},
      {"key=\"say \\\"hi\\\" # x\"", {"--key=say \"hi\" # x"}},
      {"key='it\\'s'", {"--key=it's"}},
      {"key=\"", {"--key=\""}},
      {"key=\"abc'", {"--key=\"abc'"}},
      {"key=\"\"", {"--key="}},
      {"key=a\\tb\\nc\\rd\\be\\sf", {"--key=a\tb\nc\rd\be f"}},
      {"key=back\\\\slash\\q", {"--key=back\\slash\\q"}},
      {"key=ends\\", {"--key=ends\\"}},
      {"key=a=b", {"--key=a=b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The same home file is rewritten for each case, so only that case's line is read.
    HomeFile(std::string("[client]\n") + c.line + "\n");
    Loaded r = Load({"prog"});
    Args want{"prog"};
    want.insert(want.end(), c.options.begin(), c.options.end());
    want.push_back(SEP);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.args, want);
    EXPECT_EQ(r.err, "");
  }
}

// Group names match regardless of case and of spaces outside the brackets or before "]", but
// "clientx" and "cli" do not match; options come out in file order, not in the order the groups
// are listed.
TEST_F(OptionFiles, OnlyWantedGroupsInFileOrder) {
  HomeFile(
      "[client]\na=1\n"
      "[other]\nb=2\n"
      "[ODBC]\nc=3\n"
      "[ client]\nd=4\n"   // the leading space is part of the name
      "[client  ]\ne=5\n"  // the trailing spaces are not
      "[clientx]\nf=6\n"
      "[cli]\ng=7\n"
      "  [odbc]  \nh=8\n");
  Loaded r = Load({"prog"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.args, (Args{"prog", "--a=1", "--c=3", "--e=5", "--h=8", SEP}));
}

// Files are read from the DEFAULT_HOME_ENV directory, then the extra file, then the home file.
// Switches are taken only from the leading arguments: "--defaults-file=/x" after "arg1" stays an
// ordinary argument and is never opened, or the load would fail.
TEST_F(OptionFiles, DirectoriesAreReadInOrderAndSwitchesAreConsumed) {
  EnvDirFile("[client]\nfrom=env-dir\n");
  HomeFile("[client]\nfrom=home\n");
  std::string extra = other_.write("extra.cnf", "[odbc]\nfrom=extra\n");
  Loaded r = Load({"prog", "--defaults-extra-file=" + extra, "arg1", "--defaults-file=/x"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.args, (Args{"prog", "--from=env-dir", "--from=extra", "--from=home", SEP, "arg1",
                          "--defaults-file=/x"}));
  // After the load the extra-file global names the file given on the command line.
  EXPECT_STREQ(nv_defaults_extra_file, extra.c_str());
}

// The list ends with a null entry. A DEFAULT_HOME_ENV directory gets a trailing "/", and "//./"
// collapses; for "~" the entry becomes "~/", which is already last, so moving it to the end leaves
// the list as with no variable.
TEST_F(OptionFiles, DirectoryList) {
  const std::string tmp = other_.path();
  const std::string too_long = "/" + std::string(600, 'd');
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> dirs;
  } cases[] = {
      {std::nullopt, {"/etc/", "/etc/norvik/", "", "~/"}},
      {tmp, {"/etc/", "/etc/norvik/", tmp + "/", "", "~/"}},
      {tmp + "//./", {"/etc/", "/etc/norvik/", tmp + "/", "", "~/"}},
      // Named twice, a directory moves to the end instead of being read first.
      {"/etc", {"/etc/norvik/", "/etc/", "", "~/"}},
      {"~", {"/etc/", "/etc/norvik/", "", "~/"}},
      // Too long for a path buffer: left out rather than cut into another name.
      {too_long, {"/etc/", "/etc/norvik/", "", "~/"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    if (c.env)
      setenv("DEFAULT_HOME_ENV", c.env->c_str(), 1);
    else
      unsetenv("DEFAULT_HOME_ENV");
    // A fresh memory root per case holds the list and is released at the end of the case.
    mem_root root;
    init_alloc_root(&root, 512, 0);
    const char **dirs = init_default_directories(&root);
    ASSERT_NE(dirs, nullptr);
    Args got;
    for (const char **d = dirs; *d; d++) got.push_back(*d);
    EXPECT_EQ(got, c.dirs);
    free_root(&root, 0);
  }
}

// The list from a successful load is the same as init_default_directories builds, so entry 2 is
// the DEFAULT_HOME_ENV directory with its trailing "/".
TEST_F(OptionFiles, SuccessfulLoadHandsOutItsDirectoryList) {
  char prog[] = "prog";
  char *in[] = {prog, nullptr};
  const char *groups[] = {"client", nullptr};
  int argc = 1;
  char **argv = in;
  const char **dirs = nullptr;
  ASSERT_EQ(nv_load_defaults(name_.c_str(), groups, &argc, &argv, &dirs), 0);
  ASSERT_NE(dirs, nullptr);
  EXPECT_STREQ(dirs[2], (env_dir_.path() + "/").c_str());
  free_defaults(argv);
}

// The DEFAULT_HOME_ENV file gives --a=1 first. A syntax error stops the home file at the bad line,
// keeps options before it, returns 1 and prints the file and line, counting comment lines too,
// followed by FATAL. An option before any group, an unclosed group, and a directive with no file
// or directory after it are all errors.
TEST_F(OptionFiles, SyntaxErrorsFailTheSearchButKeepEarlierOptions) {
  struct Case {
    const char *content;  // of the home file; the env-dir file holds a=1
    const char *message;  // %s is the file name
    std::vector<std::string> options;
  } cases[] = {
      {"x=1\n[client]\nb=2\n",
       "error: Found option without preceding group in config file: %s at line: 1\n",
       {"--a=1"}},
      {"[client]\nb=2\n[client\nc=3\n",
       "error: Wrong group definition in config file: %s at line 3\n",
       {"--a=1", "--b=2"}},
      {"[client]\nb=2\n# note\n!include   \nc=3\n",
       "error: Wrong '!include' directive in config file: %s at line 4\n",
       {"--a=1", "--b=2"}},
      {"[client]\n!includedir\t\nc=3\n",
       "error: Wrong '!includedir' directive in config file: %s at line 2\n",
       {"--a=1"}},
  };
  // Written once; only the home file changes between cases.
  EnvDirFile("[client]\na=1\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    std::string file = HomeFile(c.content);
    Loaded r = Load({"prog", "arg"});
    char message[1024];
    // The expected text needs the real path of the home file in place of %s.
    std::snprintf(message, sizeof message, c.message, file.c_str());
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, std::string(message) + FATAL);
    Args want{"prog"};
    want.insert(want.end(), c.options.begin(), c.options.end());
    want.insert(want.end(), {SEP, "arg"});
    EXPECT_EQ(r.args, want);
  }
}

// A named file that cannot be opened, whether it does not exist or its 600-character name is too
// long, fails the load with the name quoted as given.
TEST_F(OptionFiles, RequiredFilesThatCannotBeReadFailTheSearch) {
  HomeFile("[client]\nfrom=home\n");
  const std::string missing = other_.file("missing.cnf");
  const std::string too_long = other_.path() + "/" + std::string(600, 'f');
  for (const std::string &sw : {"--defaults-file=" + missing, "--defaults-extra-file=" + missing,
                                "--defaults-file=" + too_long}) {
    SCOPED_TRACE(sw);
    Loaded r = Load({"prog", sw});
    // The name is everything after the first "=" of the switch.
    const std::string name = sw.substr(sw.find('=') + 1);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Could not open required defaults file: " + name + "\n" + FATAL);
    // The extra file is read after the env dir, so nothing was collected yet.
    EXPECT_EQ(r.args, (Args{"prog", SEP}));
  }
}

// With --defaults-file, only the forced file is read; neither the home file nor the
// DEFAULT_HOME_ENV file is searched.
TEST_F(OptionFiles, ForcedFileIsTheOnlyFileRead) {
  HomeFile("[client]\nfrom=home\n");
  EnvDirFile("[client]\nfrom=env-dir\n");
  std::string forced = other_.write("forced", "[client]\nfrom=forced\n");
  Loaded r = Load({"prog", "--defaults-file=" + forced});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.args, (Args{"prog", "--from=forced", SEP}));
}

// A configuration name with a directory part is read on its own, without the search directories. A
// name with its own extension is read as given, while a name without one gets ".cnf": "plain"
// looks for plain.cnf, which does not exist, so nothing is read.
TEST_F(OptionFiles, NameWithADirectoryIsReadAloneWithItsExtension) {
  HomeFile("[client]\nfrom=home\n");
  other_.write("given.cnf", "[client]\nfrom=given\n");
  other_.write("plain", "[client]\nfrom=plain\n");
  other_.write("own.conf", "[client]\nfrom=own\n");
  EXPECT_EQ(Load({"prog"}, other_.file("given")).args, (Args{"prog", "--from=given", SEP}));
  EXPECT_EQ(Load({"prog"}, other_.file("given.cnf")).args, (Args{"prog", "--from=given", SEP}));
  EXPECT_EQ(Load({"prog"}, other_.file("own.conf")).args, (Args{"prog", "--from=own", SEP}));
  // Without an extension of its own the name gets ".cnf".
  EXPECT_EQ(Load({"prog"}, other_.file("plain")).args, (Args{"prog", SEP}));
}

TEST_F(OptionFiles, IncludesAreReadInPlace) {
  const std::string dir = other_.path() + "/conf.d";
  std::filesystem::create_directory(dir);
  other_.write("inc.cnf", "[client]\ninc=1\n[odbc]\ninc=odbc\n");
  other_.write("conf.d/2.cnf", "[client]\nd=2\n");
  other_.write("conf.d/1.cnf", "[client]\nd=1\n");
  other_.write("conf.d/3.conf", "[client]\nd=not-cnf\n");
  other_.write("conf.d/4.cnf.bak", "[client]\nd=not-cnf\n");
  // An error in an included file ends that file only.
  other_.write("conf.d/5.cnf", "[client]\nd=5\n[broken\nd=6\n");
  // !include reads a whole file at that point, all of its groups, and the including file's group
  // is back in force after it. !includedir reads only names ending in ".cnf", in name order, even
  // under the unwanted [other]. A missing include file, a 600-character include name and an
  // unknown directive are skipped silently; the error in 5.cnf is printed without FATAL and the
  // load still returns 0.
  HomeFile("[client]\na=1\n!include " + other_.file("inc.cnf") +
           "  \n"
           "b=2\n"  // still in this file's [client], not the included [odbc]
           "[other]\n"
           "!includedir " +
           dir +
           "\n"
           "c=3\n"
           "[client]\n"
           "!include " +
           other_.file("none.cnf") +
           "\n"
           "!include " + std::string(600, 'i') +
           "\n"
           "!unknown directive\n"
           "e=4\n");
  Loaded r = Load({"prog"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.args, (Args{"prog", "--a=1", "--inc=1", "--inc=odbc", "--b=2", "--d=1", "--d=2",
                          "--d=5", "--e=4", SEP}));
  EXPECT_EQ(r.err, "error: Wrong group definition in config file: " + dir +
                       "/5.cnf at line 3\n");
}

// A directory for !includedir that cannot be opened is an error of the including file: reading
// stops before b=2, the load returns 1 and FATAL is printed.
TEST_F(OptionFiles, MissingIncludeDirectoryFailsTheFile) {
  HomeFile("[client]\na=1\n!includedir " + other_.file("nowhere") + "\nb=2\n");
  Loaded r = Load({"prog"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.args, (Args{"prog", "--a=1", SEP}));
  EXPECT_NE(r.err.find(FATAL), std::string::npos);
}

TEST_F(OptionFiles, SelfIncludeStopsAtTheDepthLimit) {
  std::string self = other_.file("self.cnf");
  other_.write("self.cnf", "[client]\nx=1\n!include " + self + "\n");
  Loaded r = Load({"prog"}, self);
  EXPECT_EQ(r.rc, 0);
  Args want{"prog"};
  want.insert(want.end(), 11, "--x=1");  // the file itself and ten nested reads
  want.push_back(SEP);
  EXPECT_EQ(r.args, want);
  EXPECT_EQ(r.err, "Warning: skipping '!include " + self +
                       "' directive as maximum includerecursion level was reached in file " +
                       self + " at line 3\n");
}

TEST_F(OptionFiles, IncludeDirEntriesThatDoNotFitAreSkipped) {
  // A directory whose name leaves room for "/a.cnf" within the name limit
  // but not for "/abcdef.cnf".
  std::string dir = other_.path();
  // Starting below 499 leaves at least 3 characters to add, so the final step adds "/" plus at
  // least two characters.
  ASSERT_LT(dir.size(), 499u);
  // For a 40-character start: 461 left gives a 150-character step to 190, 311 left gives 150 to
  // 340, then 161 left is taken in one step to exactly 501.
  while (dir.size() < 501) {
    const size_t left = 501 - dir.size();
    const size_t step = left > 200 ? 150 : left;  // never leaves a lone "/"
    dir += "/" + std::string(step - 1, 'p');
    std::filesystem::create_directory(dir);
  }
  ASSERT_EQ(dir.size(), 501u);
  // 501 + "/a.cnf" gives 507 characters, 501 + "/abcdef.cnf" gives 512; only the shorter name
  // fits, and the longer one is passed over without an error.
  std::ofstream(dir + "/a.cnf") << "[client]\nshort=1\n";
  std::ofstream(dir + "/abcdef.cnf") << "[client]\nlong=1\n";
  HomeFile("[client]\n!includedir " + dir + "\n");
  Loaded r = Load({"prog"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.args, (Args{"prog", "--short=1", SEP}));
}

TEST_F(OptionFiles, FileNameThatDoesNotFitAPathIsNotRead) {
  // Directory and name within the name limit, but with the "/", the hiding
  // "." and the extension the full name is longer than a path buffer.
  const std::string dir = "~/" + std::string(298, 'd');
  const std::string name(208, 'n');
  int calls = 0;
  // The handler only counts its calls; a count of 0 proves no file was opened or read.
  auto count = [](void *ctx, const char *, const char *) {
    ++*static_cast<int *>(ctx);
    return 0;
  };
  // The return value is 1, the same as for a file that does not exist.
  EXPECT_EQ(search_default_file_with_ext(count, &calls, dir.c_str(), ".cnf", name.c_str(), 0), 1);
  EXPECT_EQ(calls, 0);
}

TEST_F(OptionFiles, HomeFileIsNotLookedUpRelativeToTheCurrentDirectoryWithoutAHome) {
  // With no home known, "~/.name.cnf" would otherwise name a file under a
  // directory called "~" in the current directory.
  const std::string cwd = std::filesystem::current_path().string();
  const std::string tilde = cwd + "/~";
  // Skips rather than touch an existing "~" entry the test did not make.
  if (std::filesystem::exists(tilde)) GTEST_SKIP() << "a '~' entry exists in " << cwd;
  std::filesystem::create_directory(tilde);
  std::ofstream(tilde + "/." + name_ + ".cnf") << "[client]\nfrom=cwd\n";
  // With no home, the "~/" directory must be passed over; TearDown restores home_dir.
  home_dir = nullptr;
  Loaded r = Load({"prog"});
  // Removed before the check so the directory is gone even when the expectation fails.
  std::filesystem::remove_all(tilde);
  EXPECT_EQ(r.args, (Args{"prog", SEP}));
}

// The suffix "_x" adds client_x and odbc_x (also matched as ODBC_X) to the wanted groups, while
// [x] and other suffixes stay out; the suffix is also left in nv_defaults_group_suffix.
TEST_F(OptionFiles, GroupSuffixFromTheEnvironmentAddsGroups) {
  HomeFile(
      "[client]\na=1\n[client_x]\nb=2\n[odbc_y]\nc=3\n[ODBC_X]\nd=4\n[x]\ne=5\n"
      "[client_y]\nf=6\n");
  setenv("DEFAULT_GROUP_SUFFIX_ENV", "_x", 1);
  EXPECT_EQ(Load({"prog"}).args, (Args{"prog", "--a=1", "--b=2", "--d=4", SEP}));
  EXPECT_STREQ(nv_defaults_group_suffix, "_x");
  // A suffix switch wins over the environment.
  EXPECT_EQ(Load({"prog", "--defaults-group-suffix=_y"}).args,
            (Args{"prog", "--a=1", "--c=3", "--f=6", SEP}));
}

// As the first argument --no-defaults stops all file reading and is removed, leaving program name,
// separator and the remaining arguments.
TEST_F(OptionFiles, NoDefaultsReadsNothingAndKeepsTheCount) {
  HomeFile("[client]\na=1\n");
  EXPECT_EQ(Load({"prog", "--no-defaults", "x"}).args, (Args{"prog", SEP, "x"}));
  // Only as the first argument.
  EXPECT_EQ(Load({"prog", "x", "--no-defaults"}).args,
            (Args{"prog", "--a=1", SEP, "x", "--no-defaults"}));
}

// A config file writable by everyone is skipped with a warning on stderr, not an error: the load
// still returns 0.
TEST_F(OptionFiles, WorldWritableFileIsIgnoredWithAWarning) {
  std::string file = HomeFile("[client]\na=1\n");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  Loaded r = Load({"prog"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.args, (Args{"prog", SEP}));
  EXPECT_EQ(r.err, "Warning: World-writable config file '" + file + "' is ignored\n");
}

// The handler is called with a null option at each group start and then once per option with "--"
// added. With empty directory and extension the name is used as given; a file that does not exist
// returns 1.
TEST_F(OptionFiles, HandlerSeesGroupStartsAndOptions) {
  std::string file = other_.write("h.cnf", "[one]\na\n[two]\nb=c\n");
  std::vector<std::string> seen;
  auto record = [](void *ctx, const char *group, const char *option) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(group) + "|" +
                                                            (option ? option : "(start)"));
    return 0;
  };
  EXPECT_EQ(search_default_file_with_ext(record, &seen, "", "", file.c_str(), 0), 0);
  EXPECT_EQ(seen, (Args{"one|(start)", "one|--a", "two|(start)", "two|--b=c"}));
  EXPECT_EQ(search_default_file_with_ext(record, &seen, "", "", other_.file("no").c_str(), 0),
            1);
  // A refusal of the handler is an error of the file.
  auto refuse = [](void *, const char *, const char *option) { return option ? 1 : 0; };
  // A nonzero return for an option turns into -1 for the whole file.
  EXPECT_EQ(search_default_file_with_ext(refuse, nullptr, "", "", file.c_str(), 0), -1);
}

// The printed list follows the same order as the directory list, each name followed by a space,
// including the "." of the home file.
TEST_F(OptionFiles, PrintedFileListFollowsTheSearchOrder) {
  testing::internal::CaptureStdout();
  nv_print_default_files(name_.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  const std::string n = name_ + ".cnf";
  EXPECT_EQ(out,
            "\nDefault options are read from the following files in the given order:\n"
            "/etc/" + n + " /etc/norvik/" + n + " " + env_dir_.path() + "/" + n + " ~/." + n +
                " \n");
}

using OptionFilesDeathTest = OptionFiles;

// --print-defaults makes the load print the vector and exit with code 0, so it runs in a
// death-test child with stdout sent to a file the parent reads afterwards. Any "password" option
// with a value, whatever its case or spacing, is printed as *****, while a bare "password" stays.
TEST_F(OptionFilesDeathTest, PrintDefaultsListsTheArgumentsWithoutPasswords) {
  HomeFile("[client]\nuser=bob\npassword=secret\nPassword = \"s e c\"\npassword\n");
  const std::string out = other_.file("out.txt");
  auto print_and_exit = [&] {
    // If the redirect fails the child aborts, so it never exits with code 0.
    if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
    char prog[] = "prog", print[] = "--print-defaults", x[] = "x";
    char *in[] = {prog, print, x, nullptr};
    const char *groups[] = {"client", nullptr};
    int argc = 3;
    char **argv = in;
    nv_load_defaults(name_.c_str(), groups, &argc, &argv, nullptr);
  };
  EXPECT_EXIT(print_and_exit(), testing::ExitedWithCode(0), "");
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "prog would have been started with the following arguments:\n"
            "--user=bob --password=***** --Password=***** --password x \n");
}

}  // namespace
