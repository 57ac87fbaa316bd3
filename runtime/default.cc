/*
  default - option files: finding them, reading their groups and handing the
  wanted options on as an argument vector.

  A load looks for "<name>.cnf" in /etc/, /etc/norvik/, the directory named
  by DEFAULT_HOME_ENV and the home directory (there as the hidden
  "~/.<name>.cnf"), keeps the lines of the wanted groups as "--key=value"
  strings and puts them in front of the caller's own arguments, so that one
  command-line parser handles both.  Everything a load allocates lives in
  one memory root, whose record is kept right in front of the returned
  vector; free_defaults finds it there.

  Option values may hold passwords: no message of this unit quotes an
  option line, and the argument listing of --print-defaults masks them.
*/
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"

const char *nv_defaults_file;
const char *nv_defaults_extra_file;
const char *nv_defaults_group_suffix;
const char **default_directories;
const char *f_extensions[] = {".cnf", nullptr};
const char *const args_separator = "----args-separator----";

namespace {

/* Longest file name handed to a read: room is left in a path buffer for
   the "/" and "." that the reader may put between directory and name. */
constexpr size_t NAME_MAX_LENGTH = NV_PATH_SIZE - 4;
/* A line, its terminator included. */
constexpr size_t LINE_SIZE = 4096;
constexpr int MAX_INCLUDE_DEPTH = 10;
constexpr size_t ROOT_BLOCK_SIZE = 512;

const char *const no_extension[] = {"", nullptr};

const char FATAL_TEXT[] = "Fatal error in defaults handling. Program aborted\n";

/* Set by handle_default_option when it cannot store an option, so that the
   load can tell exhausted memory from a wrong file. */
thread_local bool option_store_failed;

[[noreturn]] void defaults_out_of_memory() {
  std::fputs(FATAL_TEXT, stderr);
  nv_exit(1);
}

bool is_space(char c) { return nv_latin1_isspace(static_cast<unsigned char>(c)); }

char *skip_space(char *p) {
  while (*p && is_space(*p)) p++;
  return p;
}

/* Cuts trailing white space in place and returns the new end. */
char *cut_trailing_space(char *start, char *end) {
  while (end > start && is_space(end[-1])) end--;
  *end = '\0';
  return end;
}

/* "word" followed by white space: returns what follows the word, else null. */
char *directive_argument(char *p, const char *word) {
  size_t length = std::strlen(word);
  if (std::strncmp(p, word, length) || !is_space(p[length])) return nullptr;
  char *arg = skip_space(p + length);
  cut_trailing_space(arg, arg + std::strlen(arg));
  return arg;
}

/* Cuts the line at the first "#" outside single or double quotes; inside
   quotes a backslash keeps the next character from closing the quote. */
void remove_end_comment(char *p) {
  char quote = 0;
  for (; *p; p++) {
    if (quote) {
      if (*p == '\\' && p[1])
        p++;
      else if (*p == quote)
        quote = 0;
    } else if (*p == '\'' || *p == '"') {
      quote = *p;
    } else if (*p == '#') {
      *p = '\0';
      return;
    }
  }
}

/* Writes "--key" or "--key=value" with the value's escapes resolved into
   `to`, which holds at least key + value + 4 bytes. */
void build_option(char *to, const char *key, const char *key_end, const char *value,
                  const char *value_end) {
  *to++ = '-';
  *to++ = '-';
  std::memcpy(to, key, static_cast<size_t>(key_end - key));
  to += key_end - key;
  if (value) {
    *to++ = '=';
    for (const char *v = value; v < value_end; v++) {
      if (*v != '\\' || v + 1 == value_end) {
        *to++ = *v;
        continue;
      }
      switch (*++v) {
        case '"':
        case '\'':
        case '\\': *to++ = *v; break;
        case 'b': *to++ = '\b'; break;
        case 'n': *to++ = '\n'; break;
        case 'r': *to++ = '\r'; break;
        case 't': *to++ = '\t'; break;
        case 's': *to++ = ' '; break;
        default:
          *to++ = '\\';
          *to++ = *v;
      }
    }
  }
  *to = '\0';
}

/* Reads every option file of a directory in name order; false when the
   directory cannot be listed (the listing reports why). */
bool read_included_dir(option_line_handler func, void *func_ctx, const char *dir,
                       int recursion_level) {
  dir_listing *listing = nv_dir(dir, NV_FLAG_REPORT);
  if (!listing) return false;
  const size_t dir_length = std::strlen(dir);
  const bool slash = dir_length && dir[dir_length - 1] == '/';
  for (uint32_t i = 0; i < listing->count; i++) {
    const char *entry = listing->entries[i].name;
    for (const char **ext = f_extensions; *ext; ext++) {
      if (std::strcmp(fn_ext(entry), *ext)) continue;
      const size_t length = dir_length + (slash ? 0 : 1) + std::strlen(entry);
      if (length > NAME_MAX_LENGTH) continue;
      char name[NV_PATH_SIZE];
      strxmov(name, dir, slash ? "" : "/", entry, static_cast<char *>(nullptr));
      search_default_file_with_ext(func, func_ctx, "", "", name, recursion_level + 1);
    }
  }
  nv_dirend(listing);
  return true;
}

/* "--password=...", in any case: the client's password option. */
bool is_password_option(const char *arg) {
  static const char word[] = "--password=";
  for (const char *w = word; *w; w++, arg++)
    if (to_lower_latin1[static_cast<unsigned char>(*arg)] != *w) return false;
  return true;
}

bool add_directory(mem_root *alloc, const char *dir, const char **dirs) {
  char buff[NV_PATH_SIZE];
  normalize_dirname(buff, dir);
  const char *copy = strdup_root(alloc, buff);
  if (!copy) return true;
  size_t count = 0;
  while (dirs[count]) count++;
  for (size_t i = 0; i < count; i++) {
    if (std::strcmp(dirs[i], copy)) continue;
    /* Present already: it moves to the end instead of being read twice. */
    std::memmove(dirs + i, dirs + i + 1, (count - i - 1) * sizeof *dirs);
    dirs[count - 1] = copy;
    return false;
  }
  if (count >= NV_DEFAULT_DIRS_SIZE - 1) return true;
  dirs[count] = copy;
  return false;
}

}  // namespace

const char **init_default_directories(mem_root *alloc) {
  auto *dirs = static_cast<const char **>(
      alloc_root(alloc, NV_DEFAULT_DIRS_SIZE * sizeof(const char *)));
  if (!dirs) return nullptr;
  for (size_t i = 0; i < NV_DEFAULT_DIRS_SIZE; i++) dirs[i] = nullptr;
  bool errors = add_directory(alloc, "/etc/", dirs);
  errors |= add_directory(alloc, "/etc/norvik/", dirs);
  /* A value that does not fit a path buffer is left out: cut short it
     would name some other directory. */
  const char *env = std::getenv("DEFAULT_HOME_ENV");
  if (env && std::strlen(env) <= NV_PATH_SIZE - 2) errors |= add_directory(alloc, env, dirs);
  errors |= add_directory(alloc, "", dirs);
  errors |= add_directory(alloc, "~/", dirs);
  return errors ? nullptr : dirs;
}

int get_defaults_options(int argc, char **argv, const char **defaults,
                         const char **extra_defaults, const char **group_suffix) {
  if (argc <= 1 || !argv) return 0;
  static const char defaults_switch[] = "--defaults-file=";
  static const char extra_switch[] = "--defaults-extra-file=";
  static const char suffix_switch[] = "--defaults-group-suffix=";
  bool got_defaults = false, got_extra = false, got_suffix = false;
  int used = 0;
  for (int i = 1; i < argc && argv[i]; i++, used++) {
    const char *arg = argv[i];
    if (!got_defaults && is_prefix(arg, defaults_switch)) {
      *defaults = arg + sizeof defaults_switch - 1;
      got_defaults = true;
    } else if (!got_extra && is_prefix(arg, extra_switch)) {
      *extra_defaults = arg + sizeof extra_switch - 1;
      got_extra = true;
    } else if (!got_suffix && is_prefix(arg, suffix_switch)) {
      *group_suffix = arg + sizeof suffix_switch - 1;
      got_suffix = true;
    } else {
      break;
    }
  }
  return used;
}

int handle_default_option(void *context, const char *group_name, const char *option) {
  if (!option) return 0;
  auto *ctx = static_cast<option_file_context *>(context);
  /* Whole names only and no copy-back, so the group text is never
     written. */
  if (find_type(const_cast<char *>(group_name), ctx->group,
                FIND_TYPE_NO_PREFIX | FIND_TYPE_NO_OVERWRITE) <= 0)
    return 0;
  char *copy = strdup_root(ctx->alloc, option);
  if (!copy || insert_dynamic(ctx->args, &copy)) {
    option_store_failed = true;
    return 1;
  }
  return 0;
}

int search_default_file_with_ext(option_line_handler func, void *func_ctx, const char *dir,
                                 const char *ext, const char *config_file,
                                 int recursion_level) {
  const size_t dir_length = std::strlen(dir);
  const char *slash = dir_length && dir[dir_length - 1] != '/' ? "/" : "";
  /* In the home directory the file is hidden. */
  const char *dot = dir_length && dir[0] == '~' ? "." : "";
  const size_t length = dir_length + std::strlen(slash) + std::strlen(dot) +
                        std::strlen(config_file) + std::strlen(ext);
  /* A name that does not fit is not read: cut short it would be another
     file. */
  if (length >= NV_PATH_SIZE) return 1;
  char raw[NV_PATH_SIZE], name[NV_PATH_SIZE];
  strxmov(raw, dir, slash, dot, config_file, ext, static_cast<char *>(nullptr));
  unpack_filename(name, raw);
  /* Still "~": the home directory is unknown, and the name would be read
     relative to the current directory. */
  if (name[0] == '~') return 1;

  struct stat status;
  if (!nv_stat(name, &status, 0)) return 1;
  if (S_ISREG(status.st_mode) && (status.st_mode & S_IWOTH)) {
    std::fprintf(stderr, "Warning: World-writable config file '%s' is ignored\n", name);
    return 0;
  }
  FILE *fp = nv_fopen(name, O_RDONLY, 0);
  if (!fp) return 1;

  char buff[LINE_SIZE];
  char group[LINE_SIZE];
  /* Key, value, "--", "=" and the terminator. */
  char option[LINE_SIZE + 4];
  bool found_group = false;
  int line = 0;
  while (std::fgets(buff, sizeof buff, fp)) {
    line++;
    char *p = skip_space(buff);
    if (!*p || *p == '#' || *p == ';') continue;

    if (*p == '!') {
      if (recursion_level >= MAX_INCLUDE_DEPTH) {
        cut_trailing_space(p, p + std::strlen(p));
        std::fprintf(stderr,
                     "Warning: skipping '%s' directive as maximum includerecursion level "
                     "was reached in file %s at line %d\n",
                     p, name, line);
        continue;
      }
      p = skip_space(p + 1);
      if (char *arg = directive_argument(p, "includedir")) {
        if (!*arg) {
          std::fprintf(stderr, "error: Wrong '!%s' directive in config file: %s at line %d\n",
                       "includedir", name, line);
          goto err;
        }
        if (!read_included_dir(func, func_ctx, arg, recursion_level)) goto err;
      } else if (char *file = directive_argument(p, "include")) {
        if (!*file) {
          std::fprintf(stderr, "error: Wrong '!%s' directive in config file: %s at line %d\n",
                       "include", name, line);
          goto err;
        }
        if (std::strlen(file) <= NAME_MAX_LENGTH)
          search_default_file_with_ext(func, func_ctx, "", "", file, recursion_level + 1);
      }
      continue;
    }

    if (*p == '[') {
      char *end = std::strchr(p + 1, ']');
      if (!end) {
        std::fprintf(stderr, "error: Wrong group definition in config file: %s at line %d\n",
                     name, line);
        goto err;
      }
      /* White space after "[" stays part of the name. */
      end = cut_trailing_space(p + 1, end);
      std::memcpy(group, p + 1, static_cast<size_t>(end - p));
      found_group = true;
      if (func(func_ctx, group, nullptr)) goto err;
      continue;
    }

    if (!found_group) {
      std::fprintf(stderr,
                   "error: Found option without preceding group in config file: %s at line: %d\n",
                   name, line);
      goto err;
    }
    remove_end_comment(p);
    char *end = p + std::strlen(p);
    char *equal = std::strchr(p, '=');
    char *key_end = equal ? equal : end;
    while (key_end > p && is_space(key_end[-1])) key_end--;
    const char *value = nullptr, *value_end = nullptr;
    if (equal) {
      char *v = skip_space(equal + 1);
      char *v_end = end;
      while (v_end > v && is_space(v_end[-1])) v_end--;
      if (v_end - v >= 2 && (*v == '"' || *v == '\'') && v_end[-1] == *v) {
        v++;
        v_end--;
      }
      value = v;
      value_end = v_end;
    }
    build_option(option, p, key_end, value, value_end);
    if (func(func_ctx, group, option)) goto err;
  }
  nv_fclose(fp, 0);
  return 0;

err:
  nv_fclose(fp, 0);
  return -1;
}

int nv_search_option_files(const char *conf_file, int argc, char **argv, uint32_t *args_used,
                           option_line_handler func, void *func_ctx,
                           const char **directories) {
  const char *forced = nullptr, *extra = nullptr, *suffix = nullptr;
  const int skip = static_cast<int>(*args_used);
  if (argc > skip)
    *args_used += static_cast<uint32_t>(
        get_defaults_options(argc - skip, argv + skip, &forced, &extra, &suffix));
  if (!suffix) suffix = std::getenv("DEFAULT_GROUP_SUFFIX_ENV");
  /* The search works from what this call found; the settings only record
     it, so a switch of an earlier load never leaks into this one. */
  if (forced) nv_defaults_file = forced;
  if (extra) nv_defaults_extra_file = extra;
  if (suffix) nv_defaults_group_suffix = suffix;

  if (suffix && func == handle_default_option) {
    auto *ctx = static_cast<option_file_context *>(func_ctx);
    typelib *group = ctx->group;
    const uint32_t count = group->count;
    const size_t suffix_length = std::strlen(suffix);
    auto *names = static_cast<const char **>(
        alloc_root(ctx->alloc, (2 * size_t{count} + 1) * sizeof(const char *)));
    if (!names) return 2;
    for (uint32_t i = 0; i < count; i++) {
      const size_t length = std::strlen(group->names[i]);
      auto *name = static_cast<char *>(alloc_root(ctx->alloc, length + suffix_length + 1));
      if (!name) return 2;
      std::memcpy(name, group->names[i], length);
      std::memcpy(name + length, suffix, suffix_length + 1);
      names[i] = group->names[i];
      names[count + i] = name;
    }
    names[2 * count] = nullptr;
    group->count = 2 * count;
    group->names = names;
    group->name_lengths = nullptr;
  }

  const char *const *exts = *fn_ext(conf_file) ? no_extension : f_extensions;

  if (forced) {
    /* A forced file that cannot be named is as missing as one that cannot
       be opened: reading nothing must not pass for success. */
    const int error = std::strlen(forced) > NAME_MAX_LENGTH
                          ? 1
                          : search_default_file_with_ext(func, func_ctx, "", "", forced, 0);
    if (error < 0) goto err;
    if (error > 0) {
      std::fprintf(stderr, "Could not open required defaults file: %s\n", forced);
      goto err;
    }
    return 0;
  }

  if (dirname_length(conf_file)) {
    if (std::strlen(conf_file) <= NAME_MAX_LENGTH)
      for (const char *const *ext = exts; *ext; ext++)
        if (search_default_file_with_ext(func, func_ctx, "", *ext, conf_file, 0) < 0) goto err;
    return 0;
  }

  for (const char **dir = directories; *dir; dir++) {
    if (**dir) {
      if (std::strlen(*dir) + std::strlen(conf_file) > NAME_MAX_LENGTH) continue;
      for (const char *const *ext = exts; *ext; ext++)
        if (search_default_file_with_ext(func, func_ctx, *dir, *ext, conf_file, 0) < 0)
          goto err;
    } else if (extra) {
      const int error = std::strlen(extra) > NAME_MAX_LENGTH
                            ? 1
                            : search_default_file_with_ext(func, func_ctx, "", "", extra, 0);
      if (error < 0) goto err;
      if (error > 0) {
        std::fprintf(stderr, "Could not open required defaults file: %s\n", extra);
        goto err;
      }
    }
  }
  return 0;

err:
  std::fputs(FATAL_TEXT, stderr);
  return 1;
}

int nv_load_defaults(const char *conf_file, const char **groups, int *argc, char ***argv,
                     const char ***directories) {
  mem_root alloc;
  init_alloc_root(&alloc, ROOT_BLOCK_SIZE, 0);
  const char **dirs = init_default_directories(&alloc);
  if (!dirs) defaults_out_of_memory();
  const int in_count = *argc;
  char **in = *argv;

  if (in_count >= 2 && !std::strcmp(in[1], "--no-defaults")) {
    /* The separator takes the switch's place, so the count stays. */
    auto *block = static_cast<char *>(
        alloc_root(&alloc, sizeof(mem_root) + (size_t(in_count) + 1) * sizeof(char *)));
    if (!block) defaults_out_of_memory();
    auto **res = reinterpret_cast<char **>(block + sizeof(mem_root));
    res[0] = in[0];
    res[1] = const_cast<char *>(args_separator);
    for (int i = 2; i < in_count; i++) res[i] = in[i];
    res[in_count] = nullptr;
    std::memcpy(block, &alloc, sizeof alloc);
    *argv = res;
    if (directories) *directories = dirs;
    return 0;
  }

  uint32_t group_count = 0;
  while (groups[group_count]) group_count++;
  typelib group{group_count, "defaults", groups, nullptr};
  dynamic_array args;
  if (init_dynamic_array(&args, sizeof(char *), in_count > 0 ? uint32_t(in_count) : 0, 32))
    defaults_out_of_memory();
  option_file_context ctx{&alloc, &args, &group};
  uint32_t used = 0;
  option_store_failed = false;
  const int error = nv_search_option_files(conf_file, in_count, in, &used, handle_default_option,
                                           &ctx, dirs);
  if (error == 2) defaults_out_of_memory();
  if (option_store_failed) {
    /* A failure in a file the search read itself has printed the fatal
       text already; one in an included file has not. */
    if (error != 1) std::fputs(FATAL_TEXT, stderr);
    nv_exit(1);
  }

  const size_t collected = args.count;
  const size_t room = collected + (in_count > 0 ? size_t(in_count) : 0) + 2;
  auto *block =
      static_cast<char *>(alloc_root(&alloc, sizeof(mem_root) + room * sizeof(char *)));
  if (!block) defaults_out_of_memory();
  auto **res = reinterpret_cast<char **>(block + sizeof(mem_root));
  res[0] = in_count > 0 ? in[0] : nullptr;
  if (collected) std::memcpy(res + 1, args.buffer, collected * sizeof(char *));

  size_t next = collected + 1;
  bool print = false;
  if (in_count > 0) {
    char **rest = in + 1 + used;
    int rest_count = in_count - 1 - static_cast<int>(used);
    if (rest_count >= 1 && !std::strcmp(rest[0], "--print-defaults")) {
      print = true;
      rest++;
      rest_count--;
    }
    res[next++] = const_cast<char *>(args_separator);
    for (int i = 0; i < rest_count; i++) res[next++] = rest[i];
  }
  res[next] = nullptr;
  *argc = static_cast<int>(next);
  *argv = res;
  std::memcpy(block, &alloc, sizeof alloc);
  delete_dynamic(&args);

  if (print) {
    std::printf("%s would have been started with the following arguments:\n",
                res[0] ? res[0] : "");
    for (size_t i = 1; i < next; i++) {
      if (res[i] == args_separator) continue;
      if (is_password_option(res[i])) {
        const char *equal = std::strchr(res[i], '=');
        std::printf("%.*s=***** ", static_cast<int>(equal - res[i]), res[i]);
      } else {
        std::printf("%s ", res[i]);
      }
    }
    std::putchar('\n');
    std::fflush(stdout);
    nv_exit(0);
  }

  if (!error && directories) *directories = dirs;
  return error;
}

int load_defaults(const char *conf_file, const char **groups, int *argc, char ***argv) {
  return nv_load_defaults(conf_file, groups, argc, argv, &default_directories);
}

void free_defaults(char **argv) {
  if (!argv) return;
  /* The record lives inside the memory it describes: copy it out first. */
  mem_root alloc;
  std::memcpy(&alloc, reinterpret_cast<char *>(argv) - sizeof(mem_root), sizeof alloc);
  free_root(&alloc, 0);
}

void nv_print_default_files(const char *conf_file) {
  std::puts("\nDefault options are read from the following files in the given order:");
  if (dirname_length(conf_file)) {
    std::fputs(conf_file, stdout);
  } else {
    mem_root alloc;
    init_alloc_root(&alloc, ROOT_BLOCK_SIZE, 0);
    const char **dirs = init_default_directories(&alloc);
    if (!dirs) {
      std::fputs("Internal error initializing default directories list", stdout);
    } else {
      const char *const *exts = *fn_ext(conf_file) ? no_extension : f_extensions;
      for (const char **dir = dirs; *dir; dir++) {
        if (!**dir) {
          if (nv_defaults_extra_file) std::printf("%s ", nv_defaults_extra_file);
          continue;
        }
        for (const char *const *ext = exts; *ext; ext++)
          std::printf("%s%s%s%s ", *dir, **dir == '~' ? "." : "", conf_file, *ext);
      }
    }
    free_root(&alloc, 0);
  }
  std::puts("");
}

void print_defaults(const char *conf_file, const char **groups) {
  nv_print_default_files(conf_file);
  std::fputs("The following groups are read:", stdout);
  for (const char **group = groups; *group; group++) std::printf(" %s", *group);
  if (nv_defaults_group_suffix)
    for (const char **group = groups; *group; group++)
      std::printf(" %s%s", *group, nv_defaults_group_suffix);
  std::puts(
      "\nThe following options may be given as the first argument:\n"
      "--print-defaults        Print the program argument list and exit.\n"
      "--no-defaults           Don't read default options from any option file.\n"
      "--defaults-file=#       Only read default options from the given file #.\n"
      "--defaults-extra-file=# Read this file after the global files are read.");
}
