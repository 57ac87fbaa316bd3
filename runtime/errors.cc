/*
  errors - the message formats of the runtime's own error codes (globerrs);
  code n has its format at position n - 1.  An empty entry has no text and
  is reported as an unknown error.  Other libraries read these texts
  directly, so they stay exactly as they are.
*/
#include "runtime/nvsys.h"

const char *globerrs[EE_ERROR_LAST] = {
    "Can't create/write to file '%s' (Errcode: %d)",
    "Error reading file '%s' (Errcode: %d)",
    "Error writing file '%s' (Errcode: %d)",
    "Error on close of '%s' (Errcode: %d)",
    "Out of memory (Needed %u bytes)",
    "Error on delete of '%s' (Errcode: %d)",
    "Error on rename of '%s' to '%s' (Errcode: %d)",
    "",
    "Unexpected eof found when reading file '%s' (Errcode: %d)",
    "Can't lock file (Errcode: %d)",
    "Can't unlock file (Errcode: %d)",
    "Can't read dir of '%s' (Errcode: %d)",
    "Can't get stat of '%s' (Errcode: %d)",
    "Can't change size of file (Errcode: %d)",
    "Can't open stream from handle (Errcode: %d)",
    "Can't get working dirctory (Errcode: %d)",
    "Can't change dir to '%s' (Errcode: %d)",
    "Warning: '%s' had %d links",
    "Warning: %d files and %d streams is left open\n",
    "Disk is full writing '%s' (Errcode: %d). Waiting for someone to free space... "
    "(Expect up to %d secs delay for server to continue after freeing disk space)",
    "Can't create directory '%s' (Errcode: %d)",
    "Character set '%s' is not a compiled character set and is not specified in the "
    "'%s' file",
    "Out of resources when opening file '%s' (Errcode: %d)",
    "Can't read value for symlink '%s' (Error %d)",
    "Can't create symlink '%s' pointing at '%s' (Error %d)",
    "Error on realpath() on '%s' (Error %d)",
    "Can't sync file '%s' to disk (Errcode: %d)",
    "Collation '%s' is not a compiled collation and is not specified in the '%s' file",
    "File '%s' not found (Errcode: %d)",
    "File '%s' (fileno: %d) was not closed",
    "Can't change mode for file '%s' to 0x%lx (Error: %d)",
};

void init_glob_errs(void) {}
