// TEMPORARY: the open-file lock, the home directory and nv_init belong to
// thread start-up, which is not on this branch yet; every test program that
// links the file routines needs them.  Goes away when start-up is on main.
#include "runtime/nvsys.h"

pthread_mutex_t THR_LOCK_open = PTHREAD_MUTEX_INITIALIZER;
char *home_dir = nullptr;

// The interim thread record exists on every thread already.
int nv_init(void) { return 0; }
