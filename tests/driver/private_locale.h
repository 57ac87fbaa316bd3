// A locale built at test time into a private directory with localedef, so
// that a test does not depend on the locales the machine has installed,
// and a scoped change of an environment variable to point the C library
// at it (LOCPATH).
#ifndef NV_TESTS_DRIVER_PRIVATE_LOCALE_H
#define NV_TESTS_DRIVER_PRIVATE_LOCALE_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace nvtest {

// Sets or unsets a variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// de_DE.UTF-8 ("," as the decimal point, "." between thousands) under a
// directory of its own, removed with the object.  ok() is false when
// localedef cannot build it here; the test should then skip.
class PrivateLocale {
 public:
  PrivateLocale()
      : dir_(std::filesystem::temp_directory_path() /
             ("nvodbc-locale-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir_ + "/" + name() +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // localedef answers 1 for warnings with a usable locale.
    ok_ = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  }
  ~PrivateLocale() { std::filesystem::remove_all(dir_); }
  PrivateLocale(const PrivateLocale &) = delete;
  PrivateLocale &operator=(const PrivateLocale &) = delete;

  bool ok() const { return ok_; }
  // The environment of a process whose numeric conventions come from this
  // locale, for the length of a scope.
  struct Environment {
    ScopedEnv path, all, numeric;
  };
  Environment environment() const {
    return {{"LOCPATH", dir_.c_str()}, {"LC_ALL", nullptr}, {"LC_NUMERIC", name()}};
  }
  const std::string &dir() const { return dir_; }
  static const char *name() { return "de_DE.UTF-8"; }

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace nvtest

#endif
