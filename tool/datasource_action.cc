/*
  datasource_action.cc - listing, adding (or replacing) and removing data
  sources in the ODBC system information ("ODBC.INI").

  The list of all data sources comes from the driver manager, which knows
  the user and system stores apart; one data source's details and every
  change go through the configuration library.  A password is never shown.
*/
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dsconfig/dsconfig.h"
#include "tool/nvodbc_installer.h"

namespace {

/* The detail lines after "Name:", in order.  A text line shows a set text
   attribute; "masked" stands for the password, whose value (and length)
   never leaves the record; a number line shows a number that is not 0;
   "flag" prints its fixed text when the number is not 0. */
enum class Show { text, masked, number, flag };

// One row of the detail table, pointing at fields of DataSource by member pointer. Text rows use
// text and shadow, which go together to ds_get_utf8attr. Masked rows use only text, and number and
// flag rows use only number; the unused pointers are null.
struct DetailLine {
  Show show;
  const char *format;
  SQLWCHAR *DataSource::*text;
  char *DataSource::*shadow;
  uint32_t DataSource::*number;
};

// The rows are printed in this order. The last two formats use tabs rather than spaces for
// alignment.
constexpr DetailLine kDetails[] = {
    {Show::text, "Driver:              %s\n", &DataSource::driver, &DataSource::driver8, nullptr},
    {Show::text, "Description:         %s\n", &DataSource::description, &DataSource::description8, nullptr},
    {Show::text, "Server:              %s\n", &DataSource::server, &DataSource::server8, nullptr},
    {Show::text, "Uid:                 %s\n", &DataSource::uid, &DataSource::uid8, nullptr},
    {Show::masked, "Pwd:                 ******\n", &DataSource::pwd, nullptr, nullptr},
    {Show::text, "Database:            %s\n", &DataSource::database, &DataSource::database8, nullptr},
    {Show::text, "Socket:              %s\n", &DataSource::socket, &DataSource::socket8, nullptr},
    {Show::text, "Initial statement:   %s\n", &DataSource::initstmt, &DataSource::initstmt8, nullptr},
    {Show::text, "Character set:       %s\n", &DataSource::charset, &DataSource::charset8, nullptr},
    {Show::text, "SSL key:             %s\n", &DataSource::sslkey, &DataSource::sslkey8, nullptr},
    {Show::text, "SSL cert:            %s\n", &DataSource::sslcert, &DataSource::sslcert8, nullptr},
    {Show::text, "SSL CA:              %s\n", &DataSource::sslca, &DataSource::sslca8, nullptr},
    {Show::text, "SSL CA path:         %s\n", &DataSource::sslcapath, &DataSource::sslcapath8, nullptr},
    {Show::text, "SSL cipher:          %s\n", &DataSource::sslcipher, &DataSource::sslcipher8, nullptr},
    {Show::flag, "Verify SSL cert      yes\n", nullptr, nullptr, &DataSource::sslverify},
    {Show::number, "Port:                %u\n", nullptr, nullptr, &DataSource::port},
    {Show::text, "corvix id:\t\t\t%s\n", &DataSource::corvix_id, &DataSource::corvix_id8, nullptr},
    {Show::number, "check_interval:\t\t%u\n", nullptr, nullptr, &DataSource::check_interval},
};

void print_details(DataSource *ds) {
  // The name line is always printed, empty when no name converts.
  const char *name = ds_get_utf8attr(ds->dsn, &ds->dsn8);
  printf("Name:                %s\n", name != nullptr ? name : "");
  for (const DetailLine &line : kDetails) {
    switch (line.show) {
      case Show::text:
        // A text line appears only when ds_get_utf8attr returns a value; otherwise the line is
        // skipped.
        if (const char *value = ds_get_utf8attr(ds->*line.text, &(ds->*line.shadow)))
          printf(line.format, value);
        break;
      case Show::masked:
        // Only the first unit is read, to tell set from empty; the fixed asterisks are written in
        // place of the value.
        if (ds->*line.text != nullptr && (ds->*line.text)[0] != 0) fputs(line.format, stdout);
        break;
      case Show::number:
        // A zero is taken as unset, so a port of 0 prints no line.
        if (ds->*line.number != 0) printf(line.format, ds->*line.number);
        break;
      case Show::flag:
        if (ds->*line.number != 0) fputs(line.format, stdout);
        break;
    }
  }
  /* Every boolean that is set, in the order of a section, except NO_I_S,
     which the listing has never shown. */
  fputs("Options:\n", stdout);
  // The lambda captures nothing, so it converts to the plain callback; no context is needed, hence
  // nullptr.
  ds_for_each_boolean(
      ds,
      [](const char *key, int32_t value, void *) {
        if (value != 0 && strcmp(key, "NO_I_S") != 0) printf("\t%s\n", key);
      },
      nullptr);
}

int list_datasources(unsigned int scope) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    fputs("[ERROR] Failed to allocate env handle\n", stderr);
    return 1;
  }
  int result = 1;
  // The driver manager needs the ODBC version set on the environment before it is used for
  // SQLDataSources.
  SQLRETURN rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (SQL_SUCCEEDED(rc)) {
    // Scope 1 lists user sources and scope 2 system sources; any other value, as from "-c0", lists
    // both.
    SQLUSMALLINT direction = scope == SCOPE_USER     ? SQL_FETCH_FIRST_USER
                             : scope == SCOPE_SYSTEM ? SQL_FETCH_FIRST_SYSTEM
                                                     : SQL_FETCH_FIRST;
    SQLCHAR name[256], description[256];
    SQLSMALLINT name_len = 0, description_len = 0;
    // Only SQL_SUCCESS continues the loop; any other return ends it. The first call uses the
    // scope's FIRST direction.
    while ((rc = SQLDataSources(env, direction, name, sizeof name, &name_len, description,
                                sizeof description, &description_len)) == SQL_SUCCESS) {
      // The name is left-justified in 20 columns before the description.
      printf("%-20s - %s\n", reinterpret_cast<const char *>(name),
             reinterpret_cast<const char *>(description));
      direction = SQL_FETCH_NEXT;
    }
    // SQL_NO_DATA marks the end of the list. An empty store returns it on the first call, so
    // nothing is printed and the status is 0.
    if (rc == SQL_NO_DATA) result = 0;
  }
  // This also covers a failed SQLSetEnvAttr, whose diagnostics sit on the same handle.
  if (result != 0) print_odbc_error(SQL_HANDLE_ENV, env);
  // The handle is freed on every path after allocation.
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return result;
}

int show_datasource(DataSource *ds) {
  // ds_lookup returns -1 for a missing name and another nonzero value for an installer failure;
  // the two get different messages.
  int rc = ds_lookup(ds);
  if (rc == -1) {
    fprintf(stderr, "[ERROR] Data source not found '%s'\n", installer_utf8(ds->dsn).c_str());
    return 1;
  }
  if (rc != 0) {
    print_installer_error();
    return 1;
  }
  print_details(ds);
  return 0;
}

int add_datasource(DataSource *ds, const InstallerCommand &cmd) {
  // Scope is checked before attributes, so "-c0" is refused even when -t is given.
  if (cmd.scope == SCOPE_BOTH) {
    fputs("[ERROR] Adding data source must be either user or system scope (not both)\n", stderr);
    return 1;
  }
  if (cmd.attrs == nullptr) {
    fputs("[ERROR] Attribute string missing to add data source\n", stderr);
    return 1;
  }
  // The attributes are read as ';'-separated key=value pairs into the record that already holds
  // the name.
  if (ds_from_kvpair(ds, cmd.attrs, ';') != 0) {
    fputs("[ERROR] Could not parse key-value pair attribute string\n", stderr);
    return 1;
  }
  // Checked after parsing, so the driver must come from the attribute string itself.
  if (ds->driver == nullptr) {
    fputs("[ERROR] Driver must be specified for a data source\n", stderr);
    return 1;
  }
  // The installer's own errors are printed first, followed by this closing line.
  if (ds_add(ds) != 0) {
    print_installer_error();
    fputs("[ERROR] Data source entry failed, remove or try again\n", stderr);
    return 1;
  }
  fputs("Success\n", stdout);
  return 0;
}

int remove_datasource(DataSource *ds) {
  // A nonzero result means the name is not present. A missing source then gets this message
  // instead of an installer error.
  if (ds_exists(ds->dsn) != 0) {
    fputs("[ERROR] Data source doesn't exist\n", stderr);
    return 1;
  }
  if (!NorvikRemoveDSNFromIniW(ds->dsn)) {
    print_installer_error();
    return 1;
  }
  fputs("Success\n", stdout);
  return 0;
}

}  // namespace

int handle_datasource_action(const InstallerCommand &cmd) {
  // The mode object lives until the function returns, so it spans every action dispatched below.
  ConfigModeScope mode(cmd.scope);
  DataSourcePtr ds(ds_new());
  if (!ds) {
    fputs("[ERROR] Out of memory\n", stderr);
    return 1;
  }
  // Only listing works without a name; adding and removing need one.
  if (cmd.action != ACTION_LIST && cmd.name == nullptr) {
    fputs("[ERROR] Name missing to add/remove data source\n", stderr);
    return 1;
  }
  // The name goes into ds->dsn before dispatch, because showing, adding and removing all work from
  // that record.
  if (cmd.name != nullptr && !ds_set_strattr(&ds->dsn, cmd.name)) {
    fputs("[ERROR] Out of memory\n", stderr);
    return 1;
  }

  switch (cmd.action) {
    case ACTION_LIST:
      // A name turns listing into one source's details.
      return cmd.name == nullptr ? list_datasources(cmd.scope) : show_datasource(ds.get());
    case ACTION_ADD:
      return add_datasource(ds.get(), cmd);
    // The parser accepts only the add, list and remove actions and requires one, so this case is
    // removal.
    default:
      return remove_datasource(ds.get());
  }
}
