/*
  main.cc - the nvodbc-installer program; everything it does lives in the
  nv_tool library.  Running out of memory where the tool builds its
  messages in std::string ends it with an error, not an abort.
*/
#include <cstdio>
#include <new>

#include "tool/nvodbc_installer.h"

int main(int argc, char **argv) {
  try {
    return nvodbc_installer_main(argc, argv);
  } catch (const std::bad_alloc &) {
    fputs("[ERROR] Out of memory\n", stderr);
    return 1;
  }
}
