/*
  driver_action.cc - listing, registering and removing drivers in the
  ODBC system information ("ODBCINST.INI").

  unixODBC's wide installer functions keep only the low byte of each
  UTF-16 unit, so a driver name or path outside ASCII would be written
  corrupted; registration and removal therefore hand the installer
  library UTF-8 through its 8-bit functions, as the configuration library
  does for every other call.
*/
#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tool/nvodbc_installer.h"

namespace {

using Utf8Ptr = nv_heap_ptr<SQLCHAR>;

constexpr WORD kDriverListSize = 50000;
constexpr size_t kKvpairUnits = 4096;

int list_drivers() {
  /* One byte more than announced and zero-filled: the walk below always
     meets a NUL inside the buffer. */
  std::vector<char> names(kDriverListSize + 1, '\0');
  WORD used = 0;
  if (!SQLGetInstalledDrivers(names.data(), kDriverListSize, &used)) {
    print_installer_error();
    return 1;
  }
  for (const char *p = names.data(); *p != '\0'; p += strlen(p) + 1) printf("%s\n", p);
  return 0;
}

const char *shown(const char *text) { return text != nullptr ? text : ""; }

int show_driver(Driver *driver, const SQLWCHAR *name) {
  int rc = driver_lookup(driver);
  if (rc == -1) {
    fprintf(stderr, "[ERROR] Driver not found '%s'\n", installer_utf8(name).c_str());
    return 1;
  }
  if (rc != 0) {
    print_installer_error();
    return 1;
  }
  printf("FriendlyName: %s\n", shown(ds_get_utf8attr(driver->name, &driver->name8)));
  printf("DRIVER      : %s\n", shown(ds_get_utf8attr(driver->lib, &driver->lib8)));
  printf("SETUP       : %s\n", shown(ds_get_utf8attr(driver->setup_lib, &driver->setup_lib8)));
  return 0;
}

/* Units of a NUL-separated list up to and including its closing NUL. */
SQLINTEGER list_units(const SQLWCHAR *list) {
  SQLINTEGER n = 0;
  while (list[n] != 0) n += static_cast<SQLINTEGER>(sqlwcharlen(list + n)) + 1;
  return n + 1;
}

int add_driver(Driver *driver, const SQLWCHAR *attrs) {
  if (attrs == nullptr) {
    fputs("[ERROR] Attribute string missing to add driver\n", stderr);
    return 1;
  }
  if (driver_from_kvpair_semicolon(driver, attrs) != 0) {
    fputs("[ERROR] Could not parse key-value pair attribute string\n", stderr);
    return 1;
  }
  std::vector<SQLWCHAR> list(kKvpairUnits, 0);
  if (driver_to_kvpair_null(driver, list.data(), list.size()) != 0) {
    fputs("[ERROR] Could not create new key-value pair attribute string\n", stderr);
    return 1;
  }
  SQLINTEGER len = list_units(list.data());
  Utf8Ptr list8(sqlwchar_as_utf8(list.data(), &len));
  if (!list8) {
    fputs("[ERROR] Could not create new key-value pair attribute string\n", stderr);
    return 1;
  }
  char path_out[256] = "";
  WORD path_len = 0;
  DWORD usage = 0;
  if (SQLInstallDriverEx(reinterpret_cast<const char *>(list8.get()), nullptr, path_out,
                         sizeof path_out, &path_len, ODBC_INSTALL_COMPLETE, &usage)) {
    printf("Success: Usage count is %d\n", static_cast<int>(usage));
    return 0;
  }
  print_installer_error();
  return 1;
}

int remove_driver(Driver *driver) {
  DWORD usage = 0;
  const char *name8 = ds_get_utf8attr(driver->name, &driver->name8);
  if (name8 != nullptr && SQLRemoveDriver(name8, false, &usage)) {
    printf("Success: Usage count is %d\n", static_cast<int>(usage));
    return 0;
  }
  print_installer_error();
  return 1;
}

}  // namespace

int handle_driver_action(const InstallerCommand &cmd) {
  ConfigModeScope mode(cmd.scope);
  DriverPtr driver(driver_new());
  if (!driver) {
    fputs("[ERROR] Out of memory\n", stderr);
    return 1;
  }
  if (cmd.action != ACTION_LIST && cmd.name == nullptr) {
    fputs("[ERROR] Name missing to add/remove driver\n", stderr);
    return 1;
  }
  if (cmd.name != nullptr) sqlwcharncpy(driver->name, cmd.name, DRIVER_FIELD_UNITS);

  switch (cmd.action) {
    case ACTION_LIST:
      return cmd.name == nullptr ? list_drivers() : show_driver(driver.get(), cmd.name);
    case ACTION_ADD:
      return add_driver(driver.get(), cmd.attrs);
    default:
      return remove_driver(driver.get());
  }
}
