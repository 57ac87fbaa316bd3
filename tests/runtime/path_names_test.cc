// File-name handling: directory parts, extensions, normalisation, "~"
// expansion, packing, and the limits of a path buffer.
#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <unistd.h>

#include "runtime/nvsys.h"
#include "tests/runtime/temp_dir.h"

namespace {

// Points home_dir at a text of the test's choosing (or nowhere) and puts
// it back afterwards.
class Home {
 public:
  // The previous pointer is saved before anything changes, so the destructor can put it back even
  // when it was null. A non-null text is copied into text_, and home_dir then points into that
  // copy, which stays alive as long as this object does. Passing null lets a test see how "~" is
  // handled when there is no home directory.
  explicit Home(const char *dir) : saved_(home_dir) {
    if (dir) {
      text_ = dir;
      home_dir = text_.data();
    } else {
      home_dir = nullptr;
    }
  }
  // The destructor body runs before text_ is destroyed, so home_dir is pointed away from the copy
  // before that memory is freed.
  ~Home() { home_dir = saved_; }

 private:
  char *saved_;
  std::string text_;
};

// Changes into a directory and back.
class InDir {
 public:
  explicit InDir(const std::string &dir) {
    // The current directory is saved before changing into the new one so the destructor can return
    // to it. The tests that use relative names ("./../x", pack_dirname, nv_load_path) are resolved
    // against the directory set here.
    nv_getwd(saved_, sizeof saved_, 0);
    nv_setwd(dir.c_str(), 0);
  }
  ~InDir() { nv_setwd(saved_, 0); }

 private:
  char saved_[NV_PATH_SIZE];
};

// fn_format writes into a stack buffer of NV_PATH_SIZE bytes. A null result is turned into the
// text "<null>", so a failure can be compared with EXPECT_EQ like any other result.
std::string fmt(const std::string &name, const std::string &dir, const char *ext, uint32_t flags) {
  char to[NV_PATH_SIZE];
  const char *result = fn_format(to, name.c_str(), dir.c_str(), ext, flags);
  return result ? std::string(result) : std::string("<null>");
}

// Some worked cases from the table. With flags 0, a name that already has a directory or an
// extension keeps it. With REPLACE_DIR plus RELATIVE_PATH, a relative directory in the name is
// kept under the new one, but an absolute one is dropped. Trailing spaces in the name are cut. "~"
// is expanded only when UNPACK_DIR is set.
TEST(FnFormat, BuildsNamesFromDirectoryAndExtension) {
  Home home("/home/u");
  struct Case {
    const char *name, *dir, *ext;
    uint32_t flags;
    const char *result;
  } cases[] = {
      {"abc", "/dir", ".ext", 0, "/dir/abc.ext"},
      {"abc.txt", "/dir", ".ext", NV_FN_UNPACK_DIR, "/dir/abc.txt"},
      {"abc.txt", "/dir", ".ext", NV_FN_REPLACE_EXT, "/dir/abc.ext"},
      {"abc.txt", "/dir", ".ext", NV_FN_APPEND_EXT, "/dir/abc.txt.ext"},
      {"a.b.c", "", ".d", NV_FN_REPLACE_EXT, "a.d"},
      {"dir.d/file", "", ".e", 0, "dir.d/file.e"},
      {"/x/abc.txt", "/dir", ".ext", 0, "/x/abc.txt"},
      {"/x/abc", "/dir", ".ext", NV_FN_REPLACE_DIR, "/dir/abc.ext"},
      {"x/abc", "/dir", "", NV_FN_REPLACE_DIR | NV_FN_RELATIVE_PATH, "/dir/x/abc"},
      {"/x/abc", "/dir", "", NV_FN_REPLACE_DIR | NV_FN_RELATIVE_PATH, "/dir/abc"},
      {"abc   ", "/dir/", "", 0, "/dir/abc"},
      {"~/f.cnf", "", "", NV_FN_UNPACK_DIR, "/home/u/f.cnf"},
      {"f", "~/etc", ".cnf", NV_FN_UNPACK_DIR, "/home/u/etc/f.cnf"},
      {"/a//b/./f", "", "", NV_FN_UNPACK_DIR, "/a/b/f"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fmt(c.name, c.dir, c.ext, c.flags), c.result)
        << c.name << " " << c.dir << " " << c.ext << " " << c.flags;
}

TEST(FnFormat, NameMayBeTheDestination) {
  char buffer[NV_PATH_SIZE] = "abc.txt";
  EXPECT_STREQ(fn_format(buffer, buffer, "/d", ".e", NV_FN_REPLACE_EXT), "/d/abc.e");
}

// Without SAFE_PATH, a 600-byte name is cut to 511 bytes. With SAFE_PATH it is refused, and so is
// a 303-byte path whose file part alone is over 255 bytes.
TEST(FnFormat, OverLongResultIsNullOrTheNameCut) {
  const std::string long_name(600, 'n');
  const std::string long_file = "/d/" + std::string(300, 'f');
  const std::string long_dir(600, 'd');
  EXPECT_EQ(fmt(long_name, "", "", NV_FN_SAFE_PATH), "<null>");
  EXPECT_EQ(fmt(long_name, "", "", 0), std::string(511, 'n'));
  EXPECT_EQ(fmt(long_file, "", "", NV_FN_SAFE_PATH), "<null>");  // file part over 255
  EXPECT_EQ(fmt(long_file, "", "", 0), long_file);
  // A directory that does not fit is never silently cut down.
  EXPECT_EQ(fmt("abc", long_dir, "", NV_FN_REPLACE_DIR | NV_FN_SAFE_PATH), "<null>");
  // Without SAFE_PATH, a directory that cannot fit is dropped and the bare name is returned.
  EXPECT_EQ(fmt("abc", long_dir, "", NV_FN_REPLACE_DIR), "abc");
  // The directory is 509 bytes; adding "/rel/abc" goes past 511, so SAFE_PATH refuses it.
  EXPECT_EQ(fmt("rel/abc", "/" + std::string(508, 'd'), "",
                NV_FN_REPLACE_DIR | NV_FN_RELATIVE_PATH | NV_FN_SAFE_PATH),
            "<null>");
  // Just fits: 511 bytes.
  const std::string dir509 = "/" + std::string(507, 'd') + "/";
  // dir509 is "/" + 507 + "/" = 509 bytes. Adding "ab" gives exactly 511. Adding "abc" gives 512,
  // one byte too many, so the next line gets null.
  EXPECT_EQ(fmt("ab", dir509, "", 0).size(), 511u);
  EXPECT_EQ(fmt("abc", dir509, "", NV_FN_SAFE_PATH), "<null>");
}

TEST(FnFormat, ResolvesLinksAndRealPaths) {
  TempDir dir;
  std::string file = dir.write("file", "x");
  ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
  char real[NV_PATH_SIZE];
  ASSERT_EQ(nv_realpath(real, file.c_str(), 0), 0);
  // RESOLVE_SYMLINKS returns the link's target text as it was created. RETURN_REAL_PATH returns
  // nv_realpath's answer, which differs from it when the temporary directory's own path passes
  // through a link.
  EXPECT_EQ(fmt("link", dir.path(), "", NV_FN_RESOLVE_SYMLINKS), file);
  EXPECT_EQ(fmt("link", dir.path(), "", NV_FN_RETURN_REAL_PATH), real);
  EXPECT_EQ(fmt("file", dir.path(), "", NV_FN_RESOLVE_SYMLINKS), file);
}

std::string cleaned(const std::string &path) {
  char to[NV_PATH_SIZE];
  // Comparing the returned length with strlen checks the return value in every case, not just the
  // text.
  size_t length = cleanup_dirname(to, path.c_str());
  EXPECT_EQ(length, strlen(to));
  return to;
}

// In the table, a name can never climb above the root: "/../a" becomes "/a". Unmatched ".." is
// carried forward: "a/../../b" becomes "../b". A "~" component throws away everything before it.
// "~/" is expanded to the home directory only when ".." climbs past it: "~/../y" becomes
// "/home/y", while "~/a/../y" keeps "~". "~user" forms are never touched.
TEST(CleanupDirname, NormalisesComponents) {
  Home home("/home/u");
  struct Case {
    const char *path, *result;
  } cases[] = {
      {"/a//b/./c/../d", "/a/b/d"},
      {"/a/b/../", "/a/"},
      {"/a/b/..", "/a/b/.."},  // only components followed by "/" are looked at
      {"a/./b/", "a/b/"},
      {"./a", "./a"},
      {"//", "/"},
      {"", ""},
      {"/../a", "/a"},
      {"../a/../b", "../b"},
      {"../../a", "../../a"},
      {"a/../../b", "../b"},
      {"/x/~/y", "~/y"},
      {"~/../y", "/home/y"},
      {"~/a/../y", "~/y"},
      {"~user/../y", "~user/../y"},
      {"~user/../../y", "~user/../../y"},
  };
  for (const Case &c : cases) EXPECT_EQ(cleaned(c.path), c.result) << c.path;
}

TEST(CleanupDirname, ExpansionsThatCannotBeDoneStay) {
  {
    Home home(nullptr);
    EXPECT_EQ(cleaned("~/../y"), "~/../y");
  }
  {
    // With a 510-byte home directory, "/" plus the rest cannot fit in 511 bytes, so the text is
    // left as written.
    Home home(("/" + std::string(509, 'h')).c_str());  // 510 bytes: no room
    EXPECT_EQ(cleaned("~/../y"), "~/../y");
  }
  {
    Home home("/");
    // With home "/", going up from it gives "/y", not "//y".
    EXPECT_EQ(cleaned("~/../y"), "/y");
  }
  TempDir dir;
  // InDir is constructed after TempDir, so it is destroyed first and leaves the directory before
  // the directory is removed.
  InDir in(dir.path());
  std::string parent = dir.path().substr(0, dir.path().rfind('/'));
  // "./" is replaced by the current directory, and the ".." then removes its last component. The
  // expected parent is found with rfind.
  EXPECT_EQ(cleaned("./../x"), parent + "/x");
}

TEST(CleanupDirname, OverLongInputStaysInsideTheBuffer) {
  EXPECT_EQ(cleaned(std::string(700, 'a')).size(), 511u);
  // The leading "/" is kept, and 510 more bytes fill the 511-byte limit.
  EXPECT_EQ(cleaned("/" + std::string(700, 'a')), "/" + std::string(510, 'a'));
}

std::string unpacked(const std::string &dir) {
  char to[NV_PATH_SIZE];
  size_t length = unpack_dirname(to, dir.c_str());
  EXPECT_EQ(length, strlen(to));
  return to;
}

TEST(UnpackDirname, ExpandsHomeAndUsers) {
  {
    Home home(nullptr);
    EXPECT_EQ(unpacked("~/"), "~/");
  }
  Home home("/home/u/");
  EXPECT_EQ(unpacked("~/"), "/home/u/");
  // unpack_dirname treats its input as a directory and ends the result with "/". The home
  // directory's own trailing "/" is not doubled.
  EXPECT_EQ(unpacked("~/sub"), "/home/u/sub/");
  EXPECT_EQ(unpacked("/a//b"), "/a/b/");
  EXPECT_EQ(unpacked("~no-such-user-nv/x"), "~no-such-user-nv/x/");
  if (struct passwd *root = getpwnam("root")) {
    std::string dir = root->pw_dir;
    // getpwnam's home directory is normalised the same way the code under test is expected to do
    // it. A trailing "/" is trimmed, and a root home of "/" becomes an empty prefix, so "~root/x"
    // is expected to come back as "/x/".
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    EXPECT_EQ(unpacked("~root/x"), (dir == "/" ? "" : dir) + "/x/");
  }
  char to[NV_PATH_SIZE];
  // unpack_filename returns the length and adds no trailing "/" after the file part.
  EXPECT_EQ(unpack_filename(to, "~/f.cnf"), strlen("/home/u/f.cnf"));
  EXPECT_STREQ(to, "/home/u/f.cnf");
}

TEST(UnpackDirname, ExpansionThatDoesNotFitIsLeftUndone) {
  // The home directory is 506 bytes. "~/" + 20 + "/" would expand to 506 + 1 + 20 + 1 = 528 bytes,
  // so it stays unexpanded. Bare "~/" expands to 507 bytes, which fits.
  Home home(("/" + std::string(505, 'h')).c_str());
  std::string dir = "~/" + std::string(20, 's') + "/";
  EXPECT_EQ(unpacked(dir), dir);
  EXPECT_EQ(unpacked("~/"), "/" + std::string(505, 'h') + "/");
}

TEST(PackDirname, ShortensWithHomeAndCurrentDirectory) {
  // With no home directory, only the current-directory shortening can apply in the first cases. A
  // name that is exactly the current directory becomes "./".
  Home no_home(nullptr);
  TempDir dir;
  InDir in(dir.path());
  char to[NV_PATH_SIZE];
  const std::string here = dir.path() + "/";
  struct Case {
    std::string from, result;
  } cases[] = {
      {here + "sub/", "sub/"},
      {here, "./"},
      {"rel/", "rel/"},
      {"/elsewhere//x/", "/elsewhere/x/"},
  };
  for (const Case &c : cases) {
    pack_dirname(to, c.from.c_str());
    EXPECT_EQ(to, c.result) << c.from;
  }
  Home home("/home/u");
  pack_dirname(to, "/home/u/x/");
  EXPECT_STREQ(to, "~/x/");
  // "/home/user/" starts with the text "/home/u" but is not shortened, because the home directory
  // must match whole components.
  pack_dirname(to, "/home/user/");
  EXPECT_STREQ(to, "/home/user/");
}

// Absolute and "~" paths come back unchanged. "./" and "../" are put in front of the current
// directory ("../x" stays in the text as written). A bare name gets the prefix, or the current
// directory when the prefix is null.
TEST(LoadPath, MakesPathsAbsolute) {
  TempDir dir;
  InDir in(dir.path());
  const std::string here = dir.path() + "/";
  struct Case {
    const char *path, *prefix;
    std::string result;
  } cases[] = {
      {"/abs", "/p/", "/abs"},   {"~/x", nullptr, "~/x"},      {"./x", "/p/", here + "x"},
      {"../x", "/p/", here + "../x"}, {"x", "/p/", "/p/x"},   {"x", nullptr, here + "x"},
  };
  for (const Case &c : cases) {
    char to[NV_PATH_SIZE];
    EXPECT_EQ(nv_load_path(to, c.path, c.prefix), c.result) << c.path;
  }
  char to[NV_PATH_SIZE];
  std::string long_prefix(505, 'p');
  // A 505-byte prefix plus "/" plus the 9-byte name is more than 511 bytes, so the name is
  // returned as it was given.
  EXPECT_STREQ(nv_load_path(to, "some/name", long_prefix.c_str()), "some/name");
}

TEST(NameParts, DirectoryAndExtension) {
  struct Case {
    const char *name;
    size_t dir_length;
    const char *ext;
  } cases[] = {
      {"a/b/c", 4, ""}, {"abc", 0, ""}, {"/", 1, ""}, {"a/b.c.d", 2, ".c.d"}, {"a.b/c", 4, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dirname_length(c.name), c.dir_length) << c.name;
    EXPECT_STREQ(fn_ext(c.name), c.ext) << c.name;
  }
  char to[NV_PATH_SIZE];
  size_t converted;
  EXPECT_EQ(dirname_part(to, "x/y/z.e", &converted), 4u);
  EXPECT_STREQ(to, "x/y/");
  EXPECT_EQ(converted, 4u);

  struct Convert {
    std::string from, result;
  } converts[] = {{"a", "a/"}, {"", ""}, {"a/", "a/"}, {std::string(600, 'c'), std::string(510, 'c') + "/"}};
  for (const Convert &c : converts) {
    // convert_dirname adds a "/" unless the text is empty or already ends in one. 600 bytes are
    // cut to 510 so the "/" still fits. The returned pointer is the terminating NUL.
    char *end = convert_dirname(to, c.from.c_str(), nullptr);
    EXPECT_EQ(to, c.result);
    EXPECT_EQ(static_cast<size_t>(end - to), c.result.size());
  }
  // For an empty name, the returned text is "" while the buffer holds "./".
  EXPECT_STREQ(directory_file_name(to, ""), "");
  EXPECT_STREQ(to, "./");
  directory_file_name(to, "a");
  EXPECT_STREQ(to, "a/");
  // 511 bytes leave no room for the added "/", so the result is null.
  EXPECT_EQ(directory_file_name(to, std::string(511, 'a').c_str()), nullptr);
}

TEST(NameParts, InternalAndSystemFormsStayInTheBuffer) {
  char buffer[NV_PATH_SIZE] = "a/b/c.d";
  intern_filename(buffer, buffer);
  EXPECT_STREQ(buffer, "a/b/c.d");
  std::string long_name(700, 'x');
  char to[NV_PATH_SIZE];
  // Both routines cut a 700-byte name to 511 bytes. system_filename returns the length it wrote.
  EXPECT_EQ(strlen(intern_filename(to, long_name.c_str())), 511u);
  EXPECT_EQ(system_filename(to, long_name.c_str()), 511u);
  EXPECT_EQ(normalize_dirname(to, "a//b"), 4u);
  EXPECT_STREQ(to, "a/b/");

  char spaced[] = "name   ";
  // strlength ignores trailing spaces. strip_sp removes them in place and returns the new length.
  EXPECT_EQ(strlength(spaced), 4u);
  EXPECT_EQ(strip_sp(spaced), 4u);
  EXPECT_STREQ(spaced, "name");
  EXPECT_TRUE(has_path("a/b"));
  EXPECT_FALSE(has_path("ab"));
}

TEST(NameParts, HardPaths) {
  EXPECT_TRUE(test_if_hard_path("/x"));
  EXPECT_FALSE(test_if_hard_path("x"));
  {
    Home home(nullptr);
    EXPECT_FALSE(test_if_hard_path("~/x"));
  }
  Home home("/h");
  // "~/" counts as a hard path only while a home directory is set. "~x" never does.
  EXPECT_TRUE(test_if_hard_path("~/x"));
  EXPECT_FALSE(test_if_hard_path("~x"));
}

}  // namespace
