/*
  nvodbc_installer.h - the public interface of the installer tool.

  The command-line parser, the driver and data source actions and the
  printers of the nvodbc-installer program.  Everything but main() lives
  in the nv_tool library so that tests can reach the printers directly;
  the program itself is one call of nvodbc_installer_main().
*/
#ifndef NV_TOOL_NVODBC_INSTALLER_H
#define NV_TOOL_NVODBC_INSTALLER_H

#include <sql.h>
#include <sqltypes.h>

#include <string>

/* Objects and actions as the command line spells them. */
constexpr char OBJ_DRIVER = 'd';
constexpr char OBJ_DATASOURCE = 's';
constexpr char ACTION_LIST = 'l';
constexpr char ACTION_ADD = 'a';
constexpr char ACTION_REMOVE = 'r';

/* Scopes, which are also the installer library's configuration modes. */
constexpr unsigned int SCOPE_BOTH = 0;
constexpr unsigned int SCOPE_USER = 1;
constexpr unsigned int SCOPE_SYSTEM = 2;

/* One command after parsing: the object and action letters (0 when not
   given), the name and attribute string as wide text (null when not given)
   and the scope. */
struct InstallerCommand {
  char object;
  char action;
  const SQLWCHAR *name;
  const SQLWCHAR *attrs;
  unsigned int scope;
};

/* The whole program: parses argv, runs the action and returns the exit
   status (0 on success, 1 on any error). */
int nvodbc_installer_main(int argc, char **argv);

/* The actions; each sets the configuration mode to the command's scope for
   its whole run and restores the previous mode on every path.  Return the
   exit status. */
int handle_driver_action(const InstallerCommand &cmd);
int handle_datasource_action(const InstallerCommand &cmd);

/* Printers, all to standard error. */
void print_usage(void);
void print_object_usage(void);
void print_action_usage(void);
/* Every error the installer library holds, numbered 1 to 8. */
void print_installer_error(void);
/* The first diagnostic record of an ODBC handle. */
void print_odbc_error(SQLSMALLINT handle_type, SQLHANDLE handle);

/* Sets the installer library's configuration mode for the lifetime of the
   object and puts the previous mode back on every way out. */
class ConfigModeScope {
 public:
  explicit ConfigModeScope(unsigned int mode);
  ~ConfigModeScope();
  ConfigModeScope(const ConfigModeScope &) = delete;
  ConfigModeScope &operator=(const ConfigModeScope &) = delete;

 private:
  unsigned int previous_;
};

/* UTF-8 copy of a wide text for messages ("" for null). */
std::string installer_utf8(const SQLWCHAR *text);

#endif /* NV_TOOL_NVODBC_INSTALLER_H */
