/*
  process.h - what the driver sets up once for the process (handle.cc):
  the count of live environments whose first and last start and end the
  driver, the per-thread connection count, the numeric locale texts, the
  ODBC form (2 or 3) of the SQLSTATE table and type numbers with the
  scope that gives a call its own environment's form, and the decimal
  texts of the type numbers.
*/
#ifndef NV_DRIVER_PROCESS_H
#define NV_DRIVER_PROCESS_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "driver/handle.h"

/* Live environments, under nvodbc_init_lock: the step from 0 to 1 starts
   the driver, the step from 1 to 0 ends it. */
extern unsigned int nvodbc_inited;
extern std::mutex nvodbc_init_lock;
extern pthread_once_t nvodbc_thread_key_inited;
/* Per thread: an nv_malloc'd uint64_t counting the connections allocated
   on that thread. */
extern pthread_key_t nvodbc_thread_counter_key;
/* Set while the driver is started; owned copies. */
extern char *default_locale;
extern char *decimal_point;
extern uint32_t decimal_point_length;
extern char *thousands_sep;
extern uint32_t thousands_sep_length;
extern const charset_info *utf8_charset_info;
/* Which form the process-wide SQLSTATE table and type numbers show:
   true for ODBC 2.  Readers load it once per use through
   nvodbc_odbc2_in_force() and nvodbc_error_table(). */
extern std::atomic<bool> nvodbc_ov2_inited;

void nvodbc_thread_key_create(void);
void nvodbc_init(void);
void nvodbc_end(void);
/* Selects the ODBC 2 form for version 2, the ODBC 3 form for any other. */
void nvodbc_ov_init(SQLINTEGER odbc_version);

/* The form of the call running on this thread: while an entry point runs
   on a handle, the version of that handle's environment decides, so that
   an ODBC 2 environment and an ODBC 3 one in the same process each get
   their own SQLSTATEs and date and time type numbers.  Outside a call
   (driver code run directly) the process-wide form applies. */
bool nvodbc_odbc2_in_force(void);
/* The form of the entry point running on this thread: 1 ODBC 2, 0 ODBC 3,
   -1 outside any. */
extern constinit thread_local int8_t nvodbc_call_form;
class NvodbcFormScope {
 public:
  /* env: that of the handle the call runs on; null keeps the form.  The
     thread's slot is found once, and the release writes through it. */
  explicit NvodbcFormScope(const Env *env) : slot_(&nvodbc_call_form), saved_(*slot_) {
    if (env) *slot_ = env->odbc_version == SQL_OV_ODBC2 ? 1 : 0;
  }
  ~NvodbcFormScope() { *slot_ = saved_; }
  NvodbcFormScope(const NvodbcFormScope &) = delete;
  NvodbcFormScope &operator=(const NvodbcFormScope &) = delete;

 private:
  /* Finding the slot is a call into the dynamic linker: volatile keeps
     the compiler from finding it again for the release. */
  int8_t *volatile slot_;
  int8_t saved_;
};
/* The environment of a handle of the given type, null when it has none
   (a statement or descriptor whose connection is gone). */
const Env *nvodbc_env_of(SQLSMALLINT type, const void *handle);

/* Decimal texts of the SQL type and attribute numbers that the type
   information and catalog rows point to.  There is one set per ODBC form;
   the sets differ only in the date, time and timestamp numbers. */
struct TypeNumberTexts {
  char sql_searchable[6], sql_unsearchable[6], sql_nullable[6], sql_no_nulls[6],
      sql_bit[6], sql_tinyint[6], sql_smallint[6], sql_integer[6], sql_bigint[6],
      sql_decimal[6], sql_numeric[6], sql_real[6], sql_float[6], sql_double[6],
      sql_char[6], sql_varchar[6], sql_longvarchar[6], sql_longvarbinary[6],
      sql_varbinary[6], sql_binary[6], sql_datetime[6], sql_timestamp[6],
      sql_date[6], sql_time[6];
};
/* Fills both sets; the texts never change afterwards. */
void init_getfunctions(void);
/* The set of one form. */
const TypeNumberTexts &nvodbc_type_numbers_for(bool odbc2);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* The set of the form in force (nvodbc_odbc2_in_force).  A caller that
   builds rows takes the reference once, so that every cell of its rows
   comes from one form; the type information takes its statement's own
   form through nvodbc_type_numbers_for. */
const TypeNumberTexts &nvodbc_type_numbers(void);

#endif /* NV_DRIVER_PROCESS_H */
