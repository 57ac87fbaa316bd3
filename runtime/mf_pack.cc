/*
  mf_pack - turning file names into the internal form and back: normalising
  ".", ".." and doubled slashes, expanding "~" and "~user", and shortening a
  directory with "~" or relative to the current directory.

  Every result is a path buffer of NV_PATH_SIZE bytes.  Expansions that
  would not fit are left undone, so no result ever outgrows its buffer.
*/
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "runtime/nvsys.h"

namespace {

constexpr size_t MAX_LENGTH = NV_PATH_SIZE - 1;

/* Writes text into a path buffer, cut to fit; returns its length. */
size_t put_path(char *to, std::string_view text) {
  size_t length = text.size() < MAX_LENGTH ? text.size() : MAX_LENGTH;
  std::memmove(to, text.data(), length);
  to[length] = '\0';
  return length;
}

std::string_view without_trailing_slash(std::string_view dir) {
  if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  return dir;
}

/* The home directory of a named user from the password database, or an
   empty text when there is none. */
std::string user_home(const std::string &user) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  for (;;) {
    struct passwd entry;
    struct passwd *found = nullptr;
    int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error || !found || !found->pw_dir) return {};
    return found->pw_dir;
  }
}

/* out ends with "/.." whose slash is at `slash`: take the ".." back with
   the component before it, where that can be done. */
void climb(std::string &out, size_t slash) {
  if (slash == 0) {  // nothing above the root
    out.resize(1);
    return;
  }
  size_t prev_slash = out.rfind('/', slash - 1);
  size_t prev_start = prev_slash == std::string::npos ? 0 : prev_slash + 1;
  std::string_view prev(out.data() + prev_start, slash - prev_start);
  if (prev_start == 0 && (prev == "~" || prev == ".")) {
    /* Climbing out of the home or the current directory needs its name. */
    std::string dir;
    bool known = false;
    if (prev == "~") {
      if (home_dir) {
        dir = without_trailing_slash(home_dir);
        known = true;
      }
    } else {
      char cwd[NV_PATH_SIZE];
      if (nv_getwd(cwd, sizeof cwd, 0) == 0) {
        dir = without_trailing_slash(cwd);
        known = true;
      }
    }
    if (known && dir != prev && out.size() - prev.size() + dir.size() <= MAX_LENGTH) {
      const size_t prev_length = prev.size();
      out.replace(0, prev_length, dir);
      climb(out, slash - prev_length + dir.size());
      return;
    }
    out.push_back('/');
    return;
  }
  if ((!prev.empty() && prev[0] == '~') || prev == "..") {
    out.push_back('/');  // a user's home or an earlier ".." stays
    return;
  }
  out.resize(prev_start);
}

}  // namespace

size_t cleanup_dirname(char *to, const char *from) {
  std::string_view in(from, strnlen(from, MAX_LENGTH));
  std::string out;
  out.reserve(NV_PATH_SIZE);
  size_t base = 0; /* the leading "../" parts, which ".." cannot remove */
  for (char c : in) {
    if (c != '/') {
      out.push_back(c);
      continue;
    }
    const size_t slash = out.rfind('/');
    const bool after_slash = slash != std::string::npos;
    const size_t start = after_slash ? slash + 1 : 0;
    const std::string_view component = std::string_view(out).substr(start);
    if (after_slash && component.empty()) continue;  // "//"
    if (after_slash && component == ".") {           // "/./"
      out.resize(start);
      continue;
    }
    if (after_slash && component == "~") {  // "/~/" starts again from home
      out = "~/";
      base = 0;
      continue;
    }
    if (component != "..") {
      out.push_back('/');
    } else if (start == base) {
      out.push_back('/');
      base = out.size();
    } else {
      climb(out, slash);
    }
  }
  return put_path(to, out);
}

char *intern_filename(char *to, const char *from) {
  char buff[NV_PATH_SIZE];
  put_path(buff, from);
  size_t to_length;
  size_t length = dirname_part(to, buff, &to_length);
  put_path(to + to_length, std::string_view(buff + length).substr(
                               0, MAX_LENGTH - to_length));
  return to;
}

size_t normalize_dirname(char *to, const char *from) {
  char buff[NV_PATH_SIZE];
  intern_filename(buff, from);
  size_t length = std::strlen(buff);
  if (length && length < MAX_LENGTH && buff[length - 1] != '/') {
    buff[length++] = '/';
    buff[length] = '\0';
  }
  return cleanup_dirname(to, buff);
}

size_t system_filename(char *to, const char *from) { return put_path(to, from); }

size_t unpack_dirname(char *to, const char *from) {
  char buff[NV_PATH_SIZE];
  size_t length = normalize_dirname(buff, from);
  if (buff[0] == '~') {
    std::string_view rest(buff + 1, length - 1);
    std::string home;
    bool known = false;
    if (!rest.empty() && rest[0] == '/') {
      if (home_dir) {
        home = home_dir;
        known = true;
      }
    } else {
      size_t user_end = rest.find('/');
      std::string user(rest.substr(0, user_end));
      rest.remove_prefix(user_end == std::string_view::npos ? rest.size() : user_end);
      home = user_home(user);
      known = !home.empty();
    }
    if (known) {
      std::string_view head = without_trailing_slash(home);
      if (head.size() + rest.size() <= MAX_LENGTH) {
        std::string joined(head);
        joined.append(rest);
        put_path(buff, joined);
      }
    }
  }
  return system_filename(to, buff);
}

size_t unpack_filename(char *to, const char *from) {
  char buff[NV_PATH_SIZE];
  size_t to_length;
  size_t length = dirname_part(buff, from, &to_length);
  size_t dir_length = unpack_dirname(buff, buff);
  size_t file_length = std::strlen(from + length);
  if (dir_length + file_length <= MAX_LENGTH) {
    std::memcpy(buff + dir_length, from + length, file_length + 1);
    return system_filename(to, buff);
  }
  return system_filename(to, from);
}

namespace {

/* Replaces a leading home directory by "~" (the home without its trailing
   "/" must be longer than one byte and shorter than the name). */
void shorten_home(std::string &name) {
  if (!home_dir) return;
  std::string_view home = without_trailing_slash(home_dir);
  if (home.size() > 1 && home.size() < name.size() && name.compare(0, home.size(), home) == 0 &&
      name[home.size()] == '/')
    name.replace(0, home.size(), "~");
}

}  // namespace

void pack_dirname(char *to, const char *from) {
  char buff[NV_PATH_SIZE];
  intern_filename(buff, from);
  char cwd[NV_PATH_SIZE];
  const bool cwd_known = nv_getwd(cwd, sizeof cwd, 0) == 0;
  if (cwd_known && !test_if_hard_path(buff)) {
    size_t cwd_length = std::strlen(cwd);
    size_t length = std::strlen(buff);
    if (cwd_length + length <= MAX_LENGTH) {
      std::memmove(buff + cwd_length, buff, length + 1);
      std::memcpy(buff, cwd, cwd_length);
    }
  }
  cleanup_dirname(buff, buff);
  std::string name(buff);
  if (!name.empty()) {
    shorten_home(name);
    if (cwd_known) {
      std::string here(cwd);
      shorten_home(here);
      if (name.compare(0, here.size(), here) == 0) {
        name.erase(0, here.size());
        if (name.empty()) name = "./";
      }
    }
  }
  put_path(to, name);
}
