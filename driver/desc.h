/*
  desc.h - descriptors as the other units use them (desc.cc): the
  records with each kind's defaults, their allocation and release, the
  data-at-execution search, the user lists of explicit descriptors, the
  getter and setter in the form the statement code calls, and the
  value-type codes of 64-bit lengths.

  Included by the units that read or fill descriptor records.  The
  workers of SQLGetDescField, SQLSetDescField, SQLGetDescRec,
  SQLSetDescRec and SQLCopyDesc that the exports call are in driver.h.
*/
#ifndef NV_DRIVER_DESC_H
#define NV_DRIVER_DESC_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/handle.h"

/* Value-type codes of the descriptor getter and setter: ODBC's
   SQL_IS_POINTER (-4), SQL_IS_UINTEGER (-5), SQL_IS_INTEGER (-6),
   SQL_IS_USMALLINT (-7), SQL_IS_SMALLINT (-8), and the driver's own two
   for 64-bit lengths.  Any other code names no width: a numeric field is
   then read or written in its own width (SQL_DESC_COUNT as the 16-bit
   value ODBC defines), a pointer field refuses it. */
constexpr SQLINTEGER NVODBC_IS_ULEN = -9;
constexpr SQLINTEGER NVODBC_IS_LEN = -10;

/* A zeroed descriptor with no records and array size 1; null when memory
   runs out. */
Desc *desc_alloc(Stmt *stmt, SQLSMALLINT alloc_type, int32_t app_kind, int32_t ref_kind);
void desc_free(Desc *desc);
/* Frees the data-at-execution values the records own. */
void desc_free_paramdata(Desc *desc);
/* The record at the 0-based index, or null.  With extend, the records
   from count up to the index are (re)made with the defaults of the
   descriptor's kind and count follows; null then only when memory runs
   out.  Without it, an index at or beyond count gives null.  A record
   pointer stays valid until the descriptor's records grow again. */
DescRec *desc_get_rec(Desc *desc, int index, bool extend);
/* Reset a record to the defaults of its kind (nothing it owned is freed
   here). */
void desc_rec_init_apd(DescRec *rec);
void desc_rec_init_ipd(DescRec *rec);
void desc_rec_init_ard(DescRec *rec);
void desc_rec_init_ird(DescRec *rec);
/* Index of the first record whose length (at octet_length_ptr, row 0,
   bind offset applied) asks for data at execution; -1 when none. */
int desc_find_dae_rec(Desc *desc);
/* The same in array row `row` (the bind type's stride applied). */
int desc_find_dae_rec(Desc *desc, SQLULEN row);
/* Puts the statement at the front of an explicit descriptor's user list
   (false when memory runs out), or takes it off the list (nothing for an
   implicit descriptor).  Under the descriptor's connection's lock. */
bool desc_add_stmt(Desc *desc, Stmt *stmt);
void desc_remove_stmt(Desc *desc, Stmt *stmt);

/* NorvikGetDescField and NorvikSetDescField for the statement code: any
   result other than SQL_SUCCESS copies the descriptor's record into the
   statement's. */
SQLRETURN stmt_SQLGetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type);
SQLRETURN stmt_SQLSetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type);

/* A header field read for a statement attribute: as the getter, but an
   IRD answers also before its statement is prepared (the attributes it
   keeps belong to the statement at any time). */
SQLRETURN stmt_get_desc_header(Stmt *stmt, Desc *desc, SQLSMALLINT field, SQLPOINTER value,
                               SQLINTEGER value_type);

/* Addressing the buffers an application bound, for the fetch, the
   rendering and the read-back alike.  The size of a fixed-size C type, 0
   for the others. */
SQLLEN fixed_size(SQLSMALLINT c_type);
/* The size of one element of a parameter array of the C type: the
   type's own size for fixed-size types, else the octet length. */
SQLLEN bind_length(SQLSMALLINT c_type, SQLLEN octet_length);
/* The address of row `row` of a bound buffer: the bind offset (when its
   pointer is set) added, then the row times bind_type for row-wise
   binding (non-zero bind_type), else times the element size.  Null stays
   null. */
void *ptr_offset_adjust(void *ptr, const SQLLEN *bind_offset_ptr, SQLINTEGER bind_type,
                        SQLLEN element_size, SQLULEN row);

/* ------------------------------------------------------------------------
   For the tests
   ------------------------------------------------------------------------ */

/* The descriptor field table, through which desc.cc reads and writes
   every field: one entry per field identifier.  Where the
   field lives (header or record, at an offset into Desc or DescRec), its
   value type, and its permission bits: the low nibble for row descriptors
   and every header field, the high nibble for the record fields of
   parameter descriptors; within a nibble 1 read and 2 write an
   implementation descriptor, 4 read and 8 write an application one. */
enum class DescLocation : uint8_t { header, record };
enum class DescValue : uint8_t { s16, u16, s32, u32, s64, u64, pointer };

constexpr uint8_t DESC_PERM_IMP_READ = 0x1;
constexpr uint8_t DESC_PERM_IMP_WRITE = 0x2;
constexpr uint8_t DESC_PERM_APP_READ = 0x4;
constexpr uint8_t DESC_PERM_APP_WRITE = 0x8;
constexpr unsigned DESC_PERM_PARAM_SHIFT = 4;

struct DescField {
  SQLSMALLINT id;
  DescLocation location;
  uint16_t offset;
  DescValue value;
  uint8_t perms;
  /* The width a caller exchanges when its value-type code names none;
     the stored one unless ODBC defines another. */
  DescValue exchanged;
};

/* The entry of a field identifier; null for an unknown one. */
const DescField *getfield(SQLSMALLINT id);

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

/* NorvikCopyDesc in the statement form of stmt_SQLSetDescField: any
   result other than SQL_SUCCESS copies the target's record into the
   statement's. */
SQLRETURN stmt_SQLCopyDesc(Stmt *stmt, Desc *source, Desc *target);

#endif /* NV_DRIVER_DESC_H */
