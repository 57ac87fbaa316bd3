/*
  command_line.cc - the command line of nvodbc-installer: the parser, the
  usage text and the two parser messages, and the program's whole run
  (nvodbc_installer_main), which hands a parsed command to the driver or
  the data source action.

  Every option is one letter, with or without one leading "-"; "n" and "t"
  take the next argument.  Every parse error ends the program with 1.
*/
#include <sys/stat.h>

#include <cstdio>

#include "charsets/nv_ctype.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tool/nvodbc_installer.h"

namespace {

/* The usage text.  Rules and body lines are padded to 71 columns, the
   title to 60; example lines that carry a driver name or an attribute
   string are written as they are (pad 0). */
struct UsageLine {
  const char *text;
  int pad;
};

constexpr int kBody = 71;
constexpr int kTitle = 60;
constexpr int kAsIs = 0;

constexpr UsageLine kUsage[] = {
    {"+---", kBody},
    {"| nvodbc-installer v8.4.0.0", kTitle},
    {"+---", kBody},
    {"|", kBody},
    {"| Description", kBody},
    {"|", kBody},
    {"|    This program is for creating, editing or removing a DSN. It can", kBody},
    {"|    also be used to register or deregister a driver. In other words,", kBody},
    {"|    it can be used to manage the ODBC system information. It works", kBody},
    {"|    the same on every platform and was made for Norvik Tenlink.", kBody},
    {"|", kBody},
    {"| Syntax", kBody},
    {"|", kBody},
    {"|    nvodbc-installer <Object> <Action> [Options]", kBody},
    {"|", kBody},
    {"| Object", kBody},
    {"|", kBody},
    {"|     -d driver", kBody},
    {"|     -s datasource", kBody},
    {"|", kBody},
    {"| Action", kBody},
    {"|", kBody},
    {"|     -l list", kBody},
    {"|     -a add (add/update for data source)", kBody},
    {"|     -r remove", kBody},
    {"|", kBody},
    {"| Options", kBody},
    {"|", kBody},
    {"|     -n <name>", kBody},
    {"|     -t <attribute string>", kBody},
    {"|     -c0 both", kBody},
    {"|     -c1 user data source", kBody},
    {"|     -c2 system data source (default)", kBody},
    {"|", kBody},
    {"| Examples", kBody},
    {"|", kBody},
    {"|    List drivers", kBody},
    {"|", kBody},
    {"|      nvodbc-installer -d -l", kBody},
    {"|", kBody},
    {"|    Register a driver (UNIX example)", kBody},
    {"|", kBody},
    {"|      nvodbc-installer -d -a -n \"Norvik ODBC 8.3 Driver\" \\", kAsIs},
    {"|        -t \"DRIVER=/usr/lib/nvodbc8.so;SETUP=/usr/lib/nvodbc3S.so\"", kAsIs},
    {"|", kBody},
    {"|    Register a driver (Windows example)", kBody},
    {"|", kBody},
    {"|      nvodbc-installer -d -a -n \"Norvik ODBC 8.3 Driver\" \\", kAsIs},
    {"|        -t \"DRIVER=nvodbc8.dll;SETUP=nvodbc8S.dll\"", kAsIs},
    {"|", kBody},
    {"|    Add a new data source name", kBody},
    {"|", kBody},
    {"|      nvodbc-installer -s -a -c2 -n \"test\" \\", kBody},
    {"|        -t \"DRIVER=Norvik ODBC 8.3 Driver;SERVER=localhost;DATABASE=test;UID=myid;PWD=qelto\"",
     kAsIs},
    {"|", kBody},
    {"|    List data source name attributes for 'test'", kBody},
    {"|", kBody},
    {"|      nvodbc-installer -s -l -c2 -n \"test\"", kBody},
    {"|", kBody},
    {"+---", kBody},
};

/* The command as typed, before the name and attributes become wide. */
struct RawCommand {
  char object = 0;
  char action = 0;
  const char *name = nullptr;
  const char *attrs = nullptr;
  unsigned int scope = SCOPE_SYSTEM;
};

constexpr int kContinue = -1;

/* Fills cmd from argv; returns kContinue, or the exit status after a
   message. */
int parse_command_line(int argc, char **argv, RawCommand &cmd) {
  if (argc < 3) {
    fputs("[ERROR] Not enough arguments given\n", stderr);
    print_usage();
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const char *opt = argv[i];
    if (*opt == '-') ++opt;
    if (opt[0] == 'c') {
      /* "c" and one digit; a missing digit wraps to a huge scope. */
      unsigned int scope = static_cast<unsigned int>(static_cast<unsigned char>(opt[1])) -
                           static_cast<unsigned int>('0');
      if (scope > SCOPE_SYSTEM || opt[1] == '\0' || opt[2] != '\0') {
        fprintf(stderr, "[ERROR] Invalid scope: %s\n", opt + 1);
        return 1;
      }
      cmd.scope = scope;
      continue;
    }
    if (opt[0] != '\0' && opt[1] != '\0') {
      fprintf(stderr, "[ERROR] Invalid command line option: %s\n", opt);
      return 1;
    }
    switch (opt[0]) {
      case ACTION_ADD:
      case ACTION_LIST:
      case ACTION_REMOVE:
        if (cmd.action != 0) {
          print_action_usage();
          return 1;
        }
        cmd.action = opt[0];
        break;
      case OBJ_DRIVER:
      case OBJ_DATASOURCE:
        if (cmd.object != 0) {
          print_object_usage();
          return 1;
        }
        cmd.object = opt[0];
        break;
      case 'h':
        print_usage();
        return 1;
      case 'n':
      case 't': {
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          fputs(opt[0] == 'n' ? "[ERROR] Missing name\n" : "[ERROR] Missing attribute string\n",
                stderr);
          return 1;
        }
        (opt[0] == 'n' ? cmd.name : cmd.attrs) = argv[++i];
        break;
      }
      default:
        fprintf(stderr, "[ERROR] Invalid command line option: %s\n", opt);
        return 1;
    }
  }
  if (cmd.action == 0) {
    print_action_usage();
    return 1;
  }
  return kContinue;
}

using WidePtr = nv_heap_ptr<SQLWCHAR>;

/* The runtime's default character set, in which the command line is
   read. */
const charset_info *utf8_charset_info = nullptr;

/* The wide form of a command-line text; null for an empty text and for
   one that is not valid in utf8.  Converting only up to a bad byte would
   silently register or remove a different, shorter name than the one
   typed, so such text is refused as a whole. */
WidePtr widen(const char *text) {
  SQLINTEGER len = SQL_NTS;
  uint32_t errors = 0;
  WidePtr wide(sqlchar_as_sqlwchar(utf8_charset_info, reinterpret_cast<const SQLCHAR *>(text),
                                   &len, &errors));
  if (errors != 0) return nullptr;
  return wide;
}

}  // namespace

void print_usage(void) {
  for (const UsageLine &line : kUsage) fprintf(stderr, "%-*s\n", line.pad, line.text);
}

void print_object_usage(void) {
  fputs("[ERROR] Object must be either driver (d) or data source (s)\n", stderr);
}

void print_action_usage(void) { fputs("[ERROR] One action must be specified\n", stderr); }

int nvodbc_installer_main(int argc, char **argv) {
  RawCommand raw;
  int status = parse_command_line(argc, argv, raw);
  if (status != kContinue) return status;

  if (nv_init() != 0) {
    fputs("[ERROR] Could not start the runtime\n", stderr);
    return 1;
  }
  utf8_charset_info = get_charset_by_csname("utf8", CS_PRIMARY, NV_FLAG_REPORT);
  if (utf8_charset_info == nullptr) return 1;

  WidePtr name, attrs;
  if (raw.name != nullptr) {
    name = widen(raw.name);
    if (!name) {
      fputs("[ERROR] Name is invalid\n", stderr);
      return 1;
    }
  }
  if (raw.attrs != nullptr) {
    attrs = widen(raw.attrs);
    if (!attrs) {
      fputs("[ERROR] Attribute string is invalid\n", stderr);
      return 1;
    }
  }

  InstallerCommand cmd{raw.object, raw.action, name.get(), attrs.get(), raw.scope};
  switch (cmd.object) {
    case OBJ_DRIVER:
      return handle_driver_action(cmd);
    case OBJ_DATASOURCE:
      /* A data source section may hold a password: whatever configuration
         file the installer library creates for it is for its owner only.
         Driver registrations hold none and must stay readable by every
         user's driver manager, so they keep the caller's mask. */
      umask(077);
      return handle_datasource_action(cmd);
    default:
      print_object_usage();
      return 1;
  }
}
