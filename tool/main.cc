/*
  main.cc - the nvodbc-installer program; everything it does lives in the
  nv_tool library.
*/
#include "tool/nvodbc_installer.h"

int main(int argc, char **argv) { return nvodbc_installer_main(argc, argv); }
