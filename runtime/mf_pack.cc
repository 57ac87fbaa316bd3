/*
  mf_pack - turning file names into the internal form and back: normalising
  ".", ".." and doubled slashes, expanding "~" and "~user", and shortening a
  directory with "~" or relative to the current directory.

  Every result is a path buffer of NV_PATH_SIZE bytes.  Expansions that
  would not fit are left undone, so no result ever outgrows its buffer;
  the work is done in fixed buffers, so nothing here allocates but the
  password-database lookup of "~user", whose failure leaves the name as
  it is.
*/
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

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

/* A path being worked on, in a room of its own that holds every form it
   passes through: after an expansion it is at most MAX_LENGTH bytes, and
   until the next one it grows by at most the input still to come.  Text
   beyond the room (which those bounds never reach) is dropped. */
class PathText {
 public:
  PathText() = default;
  explicit PathText(std::string_view text) { assign(text); }
  void assign(std::string_view text) {
    size_ = 0;
    append(text);
  }
  void append(std::string_view text) {
    size_t n = std::min(text.size(), ROOM - size_);
    std::memmove(buf_ + size_, text.data(), n);
    size_ += n;
  }
  void push_back(char c) {
    if (size_ < ROOM) buf_[size_++] = c;
  }
  /* Shortens to n bytes (never lengthens). */
  void truncate(size_t n) { size_ = std::min(size_, n); }
  /* Replaces the first `count` bytes by `with`, which must not lie in
     this text. */
  void replace_front(size_t count, std::string_view with) {
    size_t keep = std::min(size_ - count, ROOM - std::min(with.size(), ROOM));
    std::memmove(buf_ + with.size(), buf_ + count, keep);
    if (!with.empty()) std::memcpy(buf_, with.data(), std::min(with.size(), ROOM));
    size_ = std::min(with.size(), ROOM) + keep;
  }
  void erase_front(size_t count) { replace_front(std::min(count, size_), {}); }
  std::string_view view() const { return {buf_, size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  static constexpr size_t ROOM = 2 * NV_PATH_SIZE;
  char buf_[ROOM];
  size_t size_ = 0;
};

/* The home directory of a named user from the password database, into
   `to` (a path buffer); false when there is none, it does not fit, or the
   lookup's buffer cannot be had. */
bool user_home(const char *user, char *to) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 16384;
  for (;;) {
    auto *buffer = static_cast<char *>(nv_malloc(size, 0));
    if (buffer == nullptr) return false;
    struct passwd entry;
    struct passwd *found = nullptr;
    int error = ::getpwnam_r(user, &entry, buffer, size, &found);
    bool ok = !error && found && found->pw_dir && std::strlen(found->pw_dir) <= MAX_LENGTH;
    if (ok) put_path(to, found->pw_dir);
    nv_no_flags_free(buffer);
    if (error == ERANGE && size < (1u << 20)) {
      size *= 2;
      continue;
    }
    return ok;
  }
}

/* out ends with "/.." whose slash is at `slash`: take the ".." back with
   the component before it, where that can be done. */
void climb(PathText &out, size_t slash) {
  if (slash == 0) {  // nothing above the root
    out.truncate(1);
    return;
  }
  size_t prev_slash = out.view().rfind('/', slash - 1);
  size_t prev_start = prev_slash == std::string_view::npos ? 0 : prev_slash + 1;
  std::string_view prev = out.view().substr(prev_start, slash - prev_start);
  if (prev_start == 0 && (prev == "~" || prev == ".")) {
    /* Climbing out of the home or the current directory needs its name. */
    std::string_view dir;
    bool known = false;
    char cwd[NV_PATH_SIZE];
    if (prev == "~") {
      if (home_dir) {
        dir = without_trailing_slash(home_dir);
        known = true;
      }
    } else if (nv_getwd(cwd, sizeof cwd, 0) == 0) {
      dir = without_trailing_slash(cwd);
      known = true;
    }
    if (known && dir != prev && out.size() - prev.size() + dir.size() <= MAX_LENGTH) {
      const size_t prev_length = prev.size();
      out.replace_front(prev_length, dir);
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
  out.truncate(prev_start);
}

}  // namespace

size_t cleanup_dirname(char *to, const char *from) {
  std::string_view in(from, strnlen(from, MAX_LENGTH));
  PathText out;
  size_t base = 0; /* the leading "../" parts, which ".." cannot remove */
  for (char c : in) {
    if (c != '/') {
      out.push_back(c);
      continue;
    }
    const size_t slash = out.view().rfind('/');
    const bool after_slash = slash != std::string_view::npos;
    const size_t start = after_slash ? slash + 1 : 0;
    const std::string_view component = out.view().substr(start);
    if (after_slash && component.empty()) continue;  // "//"
    if (after_slash && component == ".") {           // "/./"
      out.truncate(start);
      continue;
    }
    if (after_slash && component == "~") {  // "/~/" starts again from home
      out.assign("~/");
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
  return put_path(to, out.view());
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
    const char *home = nullptr;
    char user_dir[NV_PATH_SIZE];
    if (!rest.empty() && rest[0] == '/') {
      home = home_dir;
    } else {
      size_t user_end = rest.find('/');
      char user[NV_PATH_SIZE];
      put_path(user, rest.substr(0, user_end));
      rest.remove_prefix(user_end == std::string_view::npos ? rest.size() : user_end);
      if (user_home(user, user_dir) && user_dir[0] != '\0') home = user_dir;
    }
    if (home) {
      std::string_view head = without_trailing_slash(home);
      if (head.size() + rest.size() <= MAX_LENGTH) {
        PathText joined(head);
        joined.append(rest);
        put_path(buff, joined.view());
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
void shorten_home(PathText &name) {
  if (!home_dir) return;
  std::string_view home = without_trailing_slash(home_dir);
  if (home.size() > 1 && home.size() < name.size() && name.view().starts_with(home) &&
      name.view()[home.size()] == '/')
    name.replace_front(home.size(), "~");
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
  PathText name(buff);
  if (!name.empty()) {
    shorten_home(name);
    if (cwd_known) {
      PathText here(cwd);
      shorten_home(here);
      if (name.view().starts_with(here.view())) {
        name.erase_front(here.size());
        if (name.empty()) name.assign("./");
      }
    }
  }
  put_path(to, name.view());
}
