/*
  desc.cc - descriptors: the field table behind every read and write of a
  descriptor field, the records with the defaults of each descriptor
  kind, the getter, the setter with its consistency rules, copying, the
  data-at-execution values that parameter records own, and the user list
  of an explicit descriptor.

  Filling the IRD from a result is in column_types.cc, with the server types;
  allocating explicit descriptors is handle code, and exchanging them
  through statement attributes is in options.cc.
*/
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "driver/column_types.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/driver.h"

// offsetof is only guaranteed for standard-layout classes, and every entry of the field table
// below takes its field's position with offsetof on Desc or DescRec.
static_assert(std::is_standard_layout_v<Desc> && std::is_standard_layout_v<DescRec>,
              "the field table addresses fields by offset");

/* ------------------------------------------------------------------------
   The field table
   ------------------------------------------------------------------------ */

namespace {

// Maps a field's C++ type to the tag the table stores. Any pointer becomes pointer, 2- and 4-byte
// integers split by signedness, and every other size takes a 64-bit tag. A SQLSMALLINT field gives
// s16; an unsigned 4-byte field gives u32.
template <class T>
constexpr DescValue value_of() {
  if constexpr (std::is_pointer_v<T>) return DescValue::pointer;
  else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? DescValue::s16 : DescValue::u16;
  else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? DescValue::s32 : DescValue::u32;
  else return std::is_signed_v<T> ? DescValue::s64 : DescValue::u64;
}

/* The entries take their offset and value type from the records
   themselves, so the table cannot drift from the structs. */
#define NV_HDR(id, field, perms)                                                              \
  DescField{id, DescLocation::header, offsetof(Desc, field),                                 \
            value_of<decltype(Desc::field)>(), perms, value_of<decltype(Desc::field)>()}
// Both macros use the stored width as the exchanged width too. Only the SQL_DESC_COUNT entry below
// is written out by hand, so callers exchange it as 16 bits whatever the type of Desc::count is.
#define NV_REC(id, field, perms)                                                              \
  DescField{id, DescLocation::record, offsetof(DescRec, field),                              \
            value_of<decltype(DescRec::field)>(), perms, value_of<decltype(DescRec::field)>()}

// Reading the permission bytes: 0xbd has low nibble 0xd (IRD read, ARD read and write) and high
// nibble 0xb (IPD read and write, APD write). 0x01 lets only an IRD read. 0x0c is read and write
// for application descriptors. 0x9c lets application descriptors read and write the pointers and
// lets an IPD read them. 0x30 exists only on an IPD. Header entries use only the low nibble, for
// every kind.
constexpr DescField kFields[] = {
    NV_REC(SQL_DESC_CONCISE_TYPE, concise_type, 0xbd),
    NV_REC(SQL_DESC_DISPLAY_SIZE, display_size, 0x01),
    NV_REC(SQL_DESC_UNSIGNED, is_unsigned, 0x11),
    NV_REC(SQL_DESC_FIXED_PREC_SCALE, fixed_prec_scale, 0x11),
    NV_REC(SQL_DESC_UPDATABLE, updatable, 0x01),
    NV_REC(SQL_DESC_AUTO_UNIQUE_VALUE, auto_unique_value, 0x01),
    NV_REC(SQL_DESC_CASE_SENSITIVE, case_sensitive, 0x11),
    NV_REC(SQL_DESC_SEARCHABLE, searchable, 0x01),
    NV_REC(SQL_DESC_TYPE_NAME, type_name, 0x11),
    NV_REC(SQL_DESC_TABLE_NAME, table_name, 0x01),
    NV_REC(SQL_DESC_SCHEMA_NAME, schema_name, 0x01),
    NV_REC(SQL_DESC_CATALOG_NAME, catalog_name, 0x01),
    NV_REC(SQL_DESC_LABEL, label, 0x01),
    NV_HDR(SQL_DESC_ARRAY_SIZE, array_size, 0x0c),
    NV_HDR(SQL_DESC_ARRAY_STATUS_PTR, array_status_ptr, 0x0f),
    NV_REC(SQL_DESC_BASE_COLUMN_NAME, base_column_name, 0x01),
    NV_REC(SQL_DESC_BASE_TABLE_NAME, base_table_name, 0x01),
    NV_HDR(SQL_DESC_BIND_OFFSET_PTR, bind_offset_ptr, 0x0c),
    NV_HDR(SQL_DESC_BIND_TYPE, bind_type, 0x0c),
    NV_REC(SQL_DESC_DATETIME_INTERVAL_PRECISION, datetime_interval_precision, 0xbd),
    NV_REC(SQL_DESC_LITERAL_PREFIX, literal_prefix, 0x01),
    NV_REC(SQL_DESC_LITERAL_SUFFIX, literal_suffix, 0x01),
    NV_REC(SQL_DESC_LOCAL_TYPE_NAME, local_type_name, 0x11),
    NV_REC(SQL_DESC_NUM_PREC_RADIX, num_prec_radix, 0xbd),
    NV_REC(SQL_DESC_PARAMETER_TYPE, parameter_type, 0x30),
    NV_HDR(SQL_DESC_ROWS_PROCESSED_PTR, rows_processed_ptr, 0x03),
    NV_REC(SQL_DESC_ROWVER, rowver, 0x11),
    /* ODBC defines the count as a SQLSMALLINT. */
    DescField{SQL_DESC_COUNT, DescLocation::header, offsetof(Desc, count),
              value_of<decltype(Desc::count)>(), 0x0f, DescValue::s16},
    NV_REC(SQL_DESC_TYPE, type, 0xbd),
    NV_REC(SQL_DESC_LENGTH, length, 0xbd),
    NV_REC(SQL_DESC_OCTET_LENGTH_PTR, octet_length_ptr, 0x9c),
    NV_REC(SQL_DESC_PRECISION, precision, 0xbd),
    NV_REC(SQL_DESC_SCALE, scale, 0xbd),
    NV_REC(SQL_DESC_DATETIME_INTERVAL_CODE, datetime_interval_code, 0xbd),
    NV_REC(SQL_DESC_NULLABLE, nullable, 0x11),
    NV_REC(SQL_DESC_INDICATOR_PTR, indicator_ptr, 0x9c),
    NV_REC(SQL_DESC_DATA_PTR, data_ptr, 0x9c),
    NV_REC(SQL_DESC_NAME, name, 0x31),
    NV_REC(SQL_DESC_UNNAMED, unnamed, 0x31),
    NV_REC(SQL_DESC_OCTET_LENGTH, octet_length, 0xbd),
    NV_HDR(SQL_DESC_ALLOC_TYPE, alloc_type, 0x05),
};

#undef NV_HDR
#undef NV_REC

/* Reads a number of any stored type, sign- or zero-extended. */
int64_t read_number(const void *at, DescValue type) {
  // memcpy reads the field without assuming its alignment. The cast to int64_t sign-extends signed
  // widths and zero-extends unsigned ones, so the bits 0xFFFF read as 65535 under u16 and as -1
  // under s16. The pointer tag falls to the default and reads 0; get_field copies pointer fields
  // before it reaches this.
  switch (type) {
#define NV_READ(tag, T) \
  case DescValue::tag: { T v; std::memcpy(&v, at, sizeof v); return static_cast<int64_t>(v); }
    NV_READ(s16, int16_t)
    NV_READ(u16, uint16_t)
    NV_READ(s32, int32_t)
    NV_READ(u32, uint32_t)
    NV_READ(s64, int64_t)
    NV_READ(u64, uint64_t)
#undef NV_READ
    default:
      return 0;
  }
}

/* Writes a number in the given width (the low bytes of the value). */
void write_number(void *at, DescValue type, int64_t value) {
  // The cast keeps only the low bytes: 70000 written as s16 stores 4464, and -1 written as u32
  // stores 4294967295. A pointer tag writes nothing.
  switch (type) {
#define NV_WRITE(tag, T) \
  case DescValue::tag: { T v = static_cast<T>(value); std::memcpy(at, &v, sizeof v); return; }
    NV_WRITE(s16, int16_t)
    NV_WRITE(u16, uint16_t)
    NV_WRITE(s32, int32_t)
    NV_WRITE(u32, uint32_t)
    NV_WRITE(s64, int64_t)
    NV_WRITE(u64, uint64_t)
#undef NV_WRITE
    default:
      return;
  }
}

/* The width a value-type code names; `fallback` for a code that names
   none. */
DescValue exchanged_width(SQLINTEGER value_type, DescValue fallback) {
  // Any code not listed, including 0, leaves the width to the field's table entry.
  switch (value_type) {
    case NVODBC_IS_LEN: return DescValue::s64;
    case NVODBC_IS_ULEN: return DescValue::u64;
    case SQL_IS_SMALLINT: return DescValue::s16;
    case SQL_IS_USMALLINT: return DescValue::u16;
    case SQL_IS_INTEGER: return DescValue::s32;
    case SQL_IS_UINTEGER: return DescValue::u32;
    case SQL_IS_POINTER: return DescValue::pointer;
    default: return fallback;
  }
}

// The kind is two independent flags: app_kind says application or implementation, ref_kind says
// row or parameter. An IPD is the remaining pairing, parameter and not application.
bool is_app(const Desc *desc) { return desc->app_kind == DESC_APP; }
bool is_param(const Desc *desc) { return desc->ref_kind == DESC_PARAM; }
bool is_ird(const Desc *desc) { return !is_app(desc) && desc->ref_kind == DESC_ROW; }
bool is_ard(const Desc *desc) { return is_app(desc) && desc->ref_kind == DESC_ROW; }
bool is_apd(const Desc *desc) { return is_app(desc) && is_param(desc); }

/* The bit a read needs.  A parameter descriptor's record fields are read
   by what the application may do with them: an APD's fields that it may
   set, and an IPD's fields marked readable (which include all it may
   set). */
uint8_t read_permission(const Desc *desc, const DescField &f) {
  // The table sets no 0x40 bit in any high nibble, so an APD's record read is granted by its write
  // bit 0x80, while an IPD looks for 0x10. With SQL_DESC_PARAMETER_TYPE (0x30), an IPD read passes
  // and an APD read fails with HY091.
  if (f.location == DescLocation::record && is_param(desc))
    return is_app(desc) ? DESC_PERM_APP_WRITE << DESC_PERM_PARAM_SHIFT
                        : DESC_PERM_IMP_READ << DESC_PERM_PARAM_SHIFT;
  return is_app(desc) ? DESC_PERM_APP_READ : DESC_PERM_IMP_READ;
}

// The write bit moves to the high nibble only for record fields of parameter descriptors. For
// example, SQL_DESC_NAME (0x31) is writable on an IPD through 0x20, but never on an IRD, which
// would need 0x02.
uint8_t write_permission(const Desc *desc, const DescField &f) {
  const uint8_t bit = is_app(desc) ? DESC_PERM_APP_WRITE : DESC_PERM_IMP_WRITE;
  if (f.location == DescLocation::record && is_param(desc))
    return static_cast<uint8_t>(bit << DESC_PERM_PARAM_SHIFT);
  return bit;
}

// For a header field the record pointer is ignored and may be null. For a record field it must
// point at a live record obtained through desc_get_rec.
char *field_address(Desc *desc, DescRec *rec, const DescField &f) {
  char *base = f.location == DescLocation::header ? reinterpret_cast<char *>(desc)
                                                  : reinterpret_cast<char *>(rec);
  return base + f.offset;
}

SQLRETURN desc_error(Desc *desc, const char *state, const char *message, SQLINTEGER native) {
  return set_desc_error(desc, state, message, native);
}
SQLRETURN invalid_field(Desc *desc) {
  return desc_error(desc, "HY091", "Invalid descriptor field identifier", NVERR_HY091);
}
SQLRETURN invalid_index(Desc *desc) {
  return desc_error(desc, "07009", "Invalid descriptor index", NVERR_07009);
}
SQLRETURN invalid_type(Desc *desc) {
  return desc_error(desc, "HY015", "Invalid parameter type", NVERR_HY015);
}
SQLRETURN out_of_memory(Desc *desc) {
  return desc_error(desc, "HY001", "Memory allocation error", NVERR_HY001);
}
SQLRETURN not_prepared(Desc *desc) {
  return desc_error(desc, "HY007", "Associated statement is not prepared", NVERR_HY007);
}
SQLRETURN read_only_ird(Desc *desc) {
  return desc_error(desc, "HY016", "Cannot modify an implementation row descriptor", NVERR_HY016);
}

// A descriptor with no statement, and any descriptor that is not an IRD, never counts as
// unprepared.
bool ird_unprepared(const Desc *desc) {
  return is_ird(desc) && desc->stmt && desc->stmt->state == ST_UNKNOWN;
}

// There is no bounds check; the index must be below the records made, which desc_get_rec and
// records.count keep track of.
DescRec *record_at(Desc *desc, uint32_t index) {
  return reinterpret_cast<DescRec *>(desc->records.buffer) + index;
}

/* A record's type name may point into its own buffer; when the record
   moves (the array grew, or the record was copied), the pointer follows
   it.  Compares addresses as numbers: the old place may be freed. */
void follow_own_text(DescRec *rec, uintptr_t old_record) {
  // Example: a type name at byte 3 of the old record's type_name_buffer is moved to byte 3 of the
  // new record's buffer. A pointer to a literal such as "VARCHAR" lies outside the range and is
  // left alone.
  auto text = reinterpret_cast<uintptr_t>(rec->type_name);
  uintptr_t buffer = old_record + offsetof(DescRec, row.type_name_buffer);
  if (text >= buffer && text < buffer + NVODBC_TYPE_NAME_SIZE)
    rec->type_name = rec->row.type_name_buffer + (text - buffer);
}

// Picks the defaults from the two kind flags. The whole record is overwritten, so anything it
// owned must be freed first.
void init_rec(const Desc *desc, DescRec *rec) {
  if (is_app(desc))
    is_param(desc) ? desc_rec_init_apd(rec) : desc_rec_init_ard(rec);
  else
    is_param(desc) ? desc_rec_init_ipd(rec) : desc_rec_init_ird(rec);
}

// Only values the record allocated are freed. Clearing the pointer and the flag makes a repeated
// call do nothing.
void free_owned_value(DescRec *rec) {
  if (!rec->par.alloced) return;
  nv_no_flags_free(rec->par.value);
  rec->par.value = nullptr;
  rec->par.alloced = 0;
}

}  // namespace

// A linear search over the table that returns the first entry with the identifier. An unknown
// identifier gives null, which the getter and setter turn into HY091.
const DescField *getfield(SQLSMALLINT id) {
  for (const DescField &f : kFields)
    if (f.id == id) return &f;
  return nullptr;
}

/* ------------------------------------------------------------------------
   Descriptors and records
   ------------------------------------------------------------------------ */

Desc *desc_alloc(Stmt *stmt, SQLSMALLINT alloc_type, int32_t app_kind, int32_t ref_kind) {
  // std::nothrow turns an allocation failure into a null return instead of an exception. An array
  // size of 1 means one row or parameter set per call until the application changes it.
  Desc *desc = new (std::nothrow) Desc();
  if (!desc) return nullptr;
  desc->alloc_type = alloc_type;
  desc->array_size = 1;
  desc->app_kind = app_kind;
  desc->ref_kind = ref_kind;
  desc->stmt = stmt;
  // The array holds whole DescRec values and starts empty; count stays 0 until a record is asked
  // for with extend.
  init_dynamic_array(&desc->records, sizeof(DescRec), 0, 0);
  return desc;
}

// Walks records.count, the slots ever made, rather than count. Values still held by records left
// beyond a lowered count are therefore freed as well.
void desc_free_paramdata(Desc *desc) {
  for (uint32_t i = 0; i < desc->records.count; ++i) free_owned_value(record_at(desc, i));
}

// The owned values are freed before the array that holds their pointers, and the kind is reset
// before the object goes.
void desc_free(Desc *desc) {
  desc_free_paramdata(desc);
  delete_dynamic(&desc->records);
  list_free(desc->stmts, false);
  nv_no_flags_free(desc->current_catalog);
  desc->kind = HandleKind::none;
  delete desc;
}

void desc_rec_init_apd(DescRec *rec) {
  *rec = DescRec{};
  // Both type fields start as SQL_C_DEFAULT, so a record made implicitly by the setter has a type
  // before the application sets one.
  rec->concise_type = rec->type = SQL_C_DEFAULT;
}

void desc_rec_init_ard(DescRec *rec) { desc_rec_init_apd(rec); }

// An IPD record defaults to an input parameter that is nullable and typed VARCHAR. Its strings are
// literals, which growth and copying leave pointing where they were.
void desc_rec_init_ipd(DescRec *rec) {
  *rec = DescRec{};
  rec->fixed_prec_scale = 1;
  rec->nullable = SQL_NULLABLE;
  rec->parameter_type = SQL_PARAM_INPUT;
  rec->local_type_name = "";
  rec->name = "";
  rec->type_name = "VARCHAR";
}

// An IRD record describes a 100-character VARCHAR column, case sensitive, unnamed and of unknown
// nullability, until the result's columns are filled in.
void desc_rec_init_ird(DescRec *rec) {
  *rec = DescRec{};
  rec->concise_type = rec->type = SQL_VARCHAR;
  rec->display_size = 100;
  rec->length = 100;
  rec->case_sensitive = 1;
  rec->fixed_prec_scale = 1;
  rec->nullable = SQL_NULLABLE_UNKNOWN;
  rec->type_name = "VARCHAR";
  rec->unnamed = SQL_UNNAMED;
}

// Trace: with count 2, asking for index 4 with extend grows the array if 4 reaches its capacity.
// Records 2 to 4 are reset to the kind's defaults, count becomes 5, and record 4 is returned. An
// index below count returns the existing record untouched.
DescRec *desc_get_rec(Desc *desc, int index, bool extend) {
  if (index < 0) return nullptr;
  if (index < desc->count) return record_at(desc, static_cast<uint32_t>(index));
  if (!extend) return nullptr;
  auto wanted = static_cast<uint32_t>(index);
  dynamic_array &records = desc->records;
  // Growth may move the buffer. Every made record, including those past count, then has its
  // own-text pointer rebased from its old address. A non-zero result from allocate_dynamic returns
  // null before count changes.
  if (wanted >= records.capacity) {
    auto old_base = reinterpret_cast<uintptr_t>(records.buffer);
    if (allocate_dynamic(&records, wanted)) return nullptr;
    auto new_base = reinterpret_cast<uintptr_t>(records.buffer);
    if (old_base && new_base != old_base)
      for (uint32_t i = 0; i < records.count; ++i)
        follow_own_text(record_at(desc, i), old_base + uintptr_t{i} * sizeof(DescRec));
  }
  // desc_changed runs before any record is reset.
  desc_changed(desc);
  for (auto i = static_cast<uint32_t>(desc->count); i <= wanted; ++i) {
    DescRec *rec = record_at(desc, i);
    /* A record past the count may still own a value from before the
       count shrank. */
    if (i < records.count) free_owned_value(rec);
    init_rec(desc, rec);
  }
  // records.count is a high-water mark. After the application lowers count it stays larger, and
  // those slots keep their contents until they are reset here or freed with the descriptor.
  if (records.count <= wanted) records.count = wanted + 1;
  desc->count = index + 1;
  return record_at(desc, wanted);
}

// Only row 0 is examined, with the bind offset applied but no stride. A length of SQL_DATA_AT_EXEC
// (-2), or of SQL_LEN_DATA_AT_EXEC(n), which is -100 - n, asks for data at execution. For example,
// -150 from SQL_LEN_DATA_AT_EXEC(50) matches and 10 does not. Records without a length pointer are
// skipped, and the lowest matching index is returned.
int desc_find_dae_rec(Desc *desc) {
  for (SQLLEN i = 0; i < desc->count; ++i) {
    const DescRec *rec = record_at(desc, static_cast<uint32_t>(i));
    if (!rec->octet_length_ptr) continue;
    const char *at = reinterpret_cast<const char *>(rec->octet_length_ptr);
    if (desc->bind_offset_ptr) at += *desc->bind_offset_ptr;
    SQLLEN length;
    std::memcpy(&length, at, sizeof length);
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET)
      return static_cast<int>(i);
  }
  return -1;
}

// The same test in any row. With column-wise binding (bind_type 0), row 2 reads 2 * sizeof(SQLLEN)
// bytes past the offset address; with row-wise binding of 64-byte rows it reads 128 bytes past.
int desc_find_dae_rec(Desc *desc, SQLULEN row) {
  for (SQLLEN i = 0; i < desc->count; ++i) {
    const DescRec *rec = record_at(desc, static_cast<uint32_t>(i));
    const auto *at = static_cast<const char *>(ptr_offset_adjust(
        rec->octet_length_ptr, desc->bind_offset_ptr, desc->bind_type, sizeof(SQLLEN), row));
    if (!at) continue;
    SQLLEN length;
    std::memcpy(&length, at, sizeof length);
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET)
      return static_cast<int>(i);
  }
  return -1;
}

bool desc_add_stmt(Desc *desc, Stmt *stmt) {
  // The node is allocated before the lock is taken, so a failure returns false without touching
  // the list.
  auto *node = static_cast<list_node *>(nv_malloc(sizeof(list_node), NV_FLAG_ZEROFILL));
  if (!node) return false;
  node->data = stmt;
  // The guard covers the list change until the function returns. desc->dbc must be set.
  LockUnlessHeld guard(desc->dbc->lock);
  desc->stmts = list_add(desc->stmts, node);
  return true;
}

void desc_remove_stmt(Desc *desc, Stmt *stmt) {
  // Implicit descriptors keep no user list, so nothing is searched. Otherwise only the first node
  // for the statement is unlinked and freed, and a statement not on the list changes nothing.
  if (desc->alloc_type != SQL_DESC_ALLOC_USER) return;
  LockUnlessHeld guard(desc->dbc->lock);
  for (list_node *node = desc->stmts; node; node = node->next) {
    if (node->data == stmt) {
      desc->stmts = list_delete(desc->stmts, node);
      nv_no_flags_free(node);
      return;
    }
  }
}

/* ------------------------------------------------------------------------
   Addressing bound buffers
   ------------------------------------------------------------------------ */

SQLLEN fixed_size(SQLSMALLINT c_type) {
  // The date and time structures are three 16-bit fields each, hence 6. Any type not listed, such
  // as SQL_C_CHAR or SQL_C_BINARY, gives 0.
  switch (c_type) {
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_LONG: case SQL_C_FLOAT: case SQL_C_ULONG: case SQL_C_SLONG: return 4;
    case SQL_C_SHORT: case SQL_C_USHORT: case SQL_C_SSHORT: return 2;
    case SQL_C_DOUBLE: case SQL_C_UBIGINT: case SQL_C_SBIGINT: return 8;
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_UTINYINT: case SQL_C_STINYINT: case SQL_C_BIT: case SQL_C_TINYINT: return 1;
    case SQL_C_GUID: return sizeof(SQLGUID);
    default: return 0;
  }
}

// Example: SQL_C_LONG with octet length 100 gives 4, and SQL_C_CHAR with 100 gives 100.
SQLLEN bind_length(SQLSMALLINT c_type, SQLLEN octet_length) {
  const SQLLEN size = fixed_size(c_type);
  return size ? size : octet_length;
}

// The arithmetic is done in uintptr_t, which wraps, so a negative bind offset moves the address
// back. Example: ptr 0x1000, offset 16, bind_type 0, element size 4 and row 3 give 0x1000 + 16 +
// 12 = 0x101C.
void *ptr_offset_adjust(void *ptr, const SQLLEN *bind_offset_ptr, SQLINTEGER bind_type,
                        SQLLEN element_size, SQLULEN row) {
  if (!ptr) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(ptr);
  if (bind_offset_ptr) {
    SQLLEN offset;
    std::memcpy(&offset, bind_offset_ptr, sizeof offset);
    address += static_cast<uintptr_t>(offset);
  }
  const SQLLEN stride = bind_type ? bind_type : element_size;
  address += static_cast<uintptr_t>(row) * static_cast<uintptr_t>(stride);
  return reinterpret_cast<void *>(address);
}

/* ------------------------------------------------------------------------
   Getter and setter
   ------------------------------------------------------------------------ */

namespace {

// The checks run in a fixed order, each with its own diagnostic: an unknown or forbidden field
// gives HY091, a record field outside 1..count gives 07009, and a value type that disagrees with
// the field's pointer-ness gives HY015. Header fields ignore the record number.
SQLRETURN get_field(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                    SQLINTEGER value_type) {
  const DescField *f = getfield(field);
  if (!f || !(f->perms & read_permission(desc, *f))) return invalid_field(desc);
  DescRec *rec = nullptr;
  if (f->location == DescLocation::record) {
    if (record < 1 || record > desc->count) return invalid_index(desc);
    // This cannot be null, since record lies within 1..count.
    rec = desc_get_rec(desc, record - 1, false);
  }
  const char *at = field_address(desc, rec, *f);
  // Pointer fields must be read with SQL_IS_POINTER and numeric fields with any other code;
  // reading SQL_DESC_COUNT with SQL_IS_POINTER fails with HY015.
  if ((f->value == DescValue::pointer) != (value_type == SQL_IS_POINTER))
    return invalid_type(desc);
  // A null output buffer still goes through every check, then succeeds without writing.
  if (!value) return SQL_SUCCESS;
  if (f->value == DescValue::pointer) {
    std::memcpy(value, at, sizeof(void *));
    return SQL_SUCCESS;
  }
  // The stored number is widened to 64 bits, then narrowed to the caller's width. SQL_DESC_COUNT
  // read with code 0 comes back as 16 bits, and read with SQL_IS_INTEGER as 32 bits.
  write_number(value, exchanged_width(value_type, f->exchanged), read_number(at, f->value));
  return SQL_SUCCESS;
}

}  // namespace

// Earlier diagnostics are cleared first, so a failure leaves only its own record. An IRD of an
// unprepared statement answers HY007 for every field, header fields included.
SQLRETURN NorvikGetDescField(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLINTEGER value_type) {
  nvodbc_clear_error(&desc->error);
  if (ird_unprepared(desc)) return not_prepared(desc);
  return get_field(desc, record, field, value, value_type);
}

// Returns true for the listed string-valued fields; every other identifier, known or unknown,
// gives false.
bool desc_field_is_text(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_TYPE_NAME: case SQL_DESC_TABLE_NAME: case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_NAME:
      return true;
    default:
      return false;
  }
}

namespace {

/* One field of a record for SQLGetDescRec: read through the getter when
   the descriptor's kind has it, else 0. */
template <class T>
SQLRETURN rec_field(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, T *out,
                    SQLINTEGER value_type) {
  // The output is zeroed before the permission check, so a field this kind lacks reads as 0 or
  // null without an error. Only get_field's own refusals stop SQLGetDescRec.
  if (!out) return SQL_SUCCESS;
  *out = 0;
  const DescField *f = getfield(field);
  if (!f || !(f->perms & read_permission(desc, *f))) return SQL_SUCCESS;
  return get_field(desc, record, field, out, value_type);
}

}  // namespace

// Each output may be null and is then skipped. The fields are read in order, and the first failure
// ends the call, leaving later outputs as the caller passed them.
SQLRETURN NorvikGetDescRec(Desc *desc, SQLSMALLINT record, const char **name, SQLSMALLINT *type,
                           SQLSMALLINT *subtype, SQLLEN *length, SQLSMALLINT *precision,
                           SQLSMALLINT *scale, SQLSMALLINT *nullable) {
  nvodbc_clear_error(&desc->error);
  if (ird_unprepared(desc)) return not_prepared(desc);
  /* Record 0 would be the bookmark column, which the driver has not. */
  if (record < 1) return invalid_index(desc);
  // A record past count is not an error but SQL_NO_DATA, and no output is written.
  if (record > desc->count) return SQL_NO_DATA;
  const char *text = nullptr;
  SQLRETURN rc = rec_field(desc, record, SQL_DESC_NAME, &text, SQL_IS_POINTER);
  // A non-null name output never receives null: an unreadable or unset name gives "".
  if (name) *name = text ? text : "";
  if (rc == SQL_SUCCESS) rc = rec_field(desc, record, SQL_DESC_TYPE, type, SQL_IS_SMALLINT);
  if (rc == SQL_SUCCESS)
    rc = rec_field(desc, record, SQL_DESC_DATETIME_INTERVAL_CODE, subtype, SQL_IS_SMALLINT);
  // The length goes out under the driver's 64-bit length code, so the whole SQLLEN is written.
  if (rc == SQL_SUCCESS) rc = rec_field(desc, record, SQL_DESC_OCTET_LENGTH, length, NVODBC_IS_LEN);
  if (rc == SQL_SUCCESS)
    rc = rec_field(desc, record, SQL_DESC_PRECISION, precision, SQL_IS_SMALLINT);
  if (rc == SQL_SUCCESS) rc = rec_field(desc, record, SQL_DESC_SCALE, scale, SQL_IS_SMALLINT);
  if (rc == SQL_SUCCESS)
    rc = rec_field(desc, record, SQL_DESC_NULLABLE, nullable, SQL_IS_SMALLINT);
  return rc;
}

namespace {

/* The number a setter's caller passed in the value itself, taken in the
   width its code names (or the field's own). */
int64_t number_argument(SQLPOINTER value, SQLINTEGER value_type, const DescField &f) {
  // Setter numbers arrive inside the pointer argument. Bits 0xFFFF give -1 under SQL_IS_SMALLINT
  // and 65535 under SQL_IS_USMALLINT. A code naming no width uses the field's exchanged width, and
  // a 64-bit width keeps the raw value.
  auto raw = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
  switch (exchanged_width(value_type, f.exchanged)) {
    case DescValue::s16: return static_cast<int16_t>(raw);
    case DescValue::u16: return static_cast<uint16_t>(raw);
    case DescValue::s32: return static_cast<int32_t>(raw);
    case DescValue::u32: return static_cast<uint32_t>(raw);
    default: return raw;
  }
}

// Returns true for every field except the three buffer pointers. The setter clears data_ptr
// whenever it sets such a field, so changing a type or length unbinds the record.
bool unbinds(SQLSMALLINT field) {
  return field != SQL_DESC_DATA_PTR && field != SQL_DESC_INDICATOR_PTR &&
         field != SQL_DESC_OCTET_LENGTH_PTR;
}

/* Keeps an application record's type fields in step with the one just
   set. */
void keep_types_consistent(const Desc *desc, DescRec *rec, SQLSMALLINT field) {
  // Only the three type fields trigger anything. Setting the concise type derives the verbose type
  // and the interval code. Setting the verbose type copies it to the concise one and clears the
  // code. Setting the code rebuilds the concise type, read as a datetime code when type is
  // SQL_DATETIME and as an interval code otherwise.
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      rec->type = get_type_from_concise_type(rec->concise_type);
      rec->datetime_interval_code = get_dticode_from_concise_type(rec->concise_type);
      break;
    case SQL_DESC_TYPE:
      rec->concise_type = rec->type;
      rec->datetime_interval_code = 0;
      break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      rec->concise_type = rec->type == SQL_DATETIME
                              ? get_concise_type_from_datetime_code(rec->datetime_interval_code)
                              : get_concise_type_from_interval_code(rec->datetime_interval_code);
      // This case returns before the numeric defaults below, so precision and scale stay as they
      // were.
      return;
    default:
      return;
  }
  // An ARD record that becomes SQL_C_NUMERIC gets precision 38 and scale 0, whether the type came
  // through the concise or the verbose field.
  if (is_ard(desc) && rec->type == SQL_C_NUMERIC) {
    rec->precision = 38;
    rec->scale = 0;
  }
}

/* Whether an application record's C type is one that a bound buffer can
   be read or written as, with the type it makes (the verbose type of a
   date, time or interval type, which the interval code completes). */
bool consistent_c_type(const DescRec *rec) {
  // Types outside the list and outside the interval range fail at once. An accepted type also
  // needs the verbose type that get_type_from_concise_type derives from it.
  const SQLSMALLINT c_type = rec->concise_type;
  switch (c_type) {
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_BINARY: case SQL_C_BIT:
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT:
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT:
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG:
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_FLOAT: case SQL_C_DOUBLE:
    case SQL_C_NUMERIC: case SQL_C_GUID: case SQL_C_DEFAULT:
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: case SQL_C_TYPE_TIMESTAMP:
      break;
    default:
      if (c_type < SQL_C_INTERVAL_YEAR || c_type > SQL_C_INTERVAL_MINUTE_TO_SECOND) return false;
  }
  return rec->type == get_type_from_concise_type(c_type);
}

}  // namespace

SQLRETURN NorvikSetDescField(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLINTEGER value_type) {
  nvodbc_clear_error(&desc->error);
  // An IRD accepts only the two header pointers that report fetch status. Every other field fails
  // with HY016 before the table is consulted.
  if (is_ird(desc) && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR)
    return read_only_ird(desc);
  const DescField *f = getfield(field);
  if (!f || !(f->perms & write_permission(desc, *f))) return invalid_field(desc);
  const bool on_record = f->location == DescLocation::record;
  // A record field needs record 1 or above but has no upper bound; a record past count is made
  // further down with the kind's defaults.
  if (on_record && record < 1) return invalid_index(desc);
  // Code 0 means whatever the field is: SQL_IS_POINTER for a pointer field, the field's own width
  // for a number.
  if (value_type == 0) value_type = f->value == DescValue::pointer ? SQL_IS_POINTER : 0;
  if ((f->value == DescValue::pointer) != (value_type == SQL_IS_POINTER))
    return invalid_type(desc);

  /* Refusals come before anything is made, so a refused call changes
     nothing. */
  const int64_t number = f->value == DescValue::pointer ? 0 : number_argument(value, value_type, *f);
  // SQL_DESC_NAME passes the permission check on an IPD but is never stored; the call reports
  // 01S01 and changes nothing.
  if (field == SQL_DESC_NAME)
    return desc_error(desc, "01S01", "Option value changed", NVERR_01S02);
  // Only SQL_UNNAMED may be set; SQL_NAMED is refused with HY092.
  if (field == SQL_DESC_UNNAMED && number == SQL_NAMED)
    return desc_error(desc, "HY092", "Invalid attribute/option identifier", NVERR_HY092);
  /* A count names a record number, which ODBC keeps in 16 bits. */
  if (field == SQL_DESC_COUNT && (number < 0 || number > INT16_MAX)) return invalid_index(desc);
  /* A buffer is bound only to a record whose type says what it holds
     (a record made now has its kind's defaults): the fetch would fail
     on any other, long after the binding. */
  if (field == SQL_DESC_DATA_PTR && value && is_app(desc) && record <= desc->count &&
      !consistent_c_type(desc_get_rec(desc, record - 1, false)))
    return desc_error(desc, "HY021", "Inconsistent descriptor information", 0);

  desc_changed(desc);
  DescRec *rec = nullptr;
  if (on_record) {
    // Setting a record field beyond count extends the descriptor. With count 2, setting a field of
    // record 5 makes records 3 to 5 and sets count to 5.
    rec = desc_get_rec(desc, record - 1, true);
    if (!rec) return out_of_memory(desc);
    if (unbinds(field)) rec->data_ptr = nullptr;
  }
  // Raising count makes the missing records, and the count itself is written below. Lowering it
  // makes nothing: 0 is simply stored, and the records past it keep their slots and owned values.
  if (field == SQL_DESC_COUNT && number > 0 && !desc_get_rec(desc, static_cast<int>(number - 1), true))
    return out_of_memory(desc);

  char *at = field_address(desc, rec, *f);
  // A pointer field stores the caller's pointer itself and copies nothing it points at, so the
  // application must keep that memory alive while bound.
  if (f->value == DescValue::pointer)
    std::memcpy(at, &value, sizeof value);
  else
    write_number(at, f->value, number);

  // Only application descriptors have their type fields kept in step; an IPD's fields are stored
  // exactly as set.
  if (on_record && is_app(desc)) keep_types_consistent(desc, rec, field);
  // An APD record is marked bound when one of its buffer pointers is set non-null. Setting a null
  // pointer leaves the mark as it was.
  if (on_record && is_apd(desc) && !unbinds(field) && value) rec->par.bound = 1;
  return SQL_SUCCESS;
}

// Each field goes through the full setter, so all of its permission, type and consistency rules
// apply. A failure stops the sequence, with the fields before it already set.
SQLRETURN NorvikSetDescRec(Desc *desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype,
                           SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale,
                           SQLPOINTER data, SQLLEN *length_ptr, SQLLEN *indicator_ptr) {
  // The setter reads numbers from its pointer argument, so each number is packed into one.
  const auto number = [](SQLLEN v) { return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(v)); };
  struct Step {
    SQLSMALLINT field;
    SQLPOINTER value;
    SQLINTEGER value_type;
    bool wanted;
  };
  /* The pointers come last: setting any other field unbinds the
     record. */
  const bool app = is_app(desc);
  // The verbose type comes first and clears the interval code; the code is set afterwards only for
  // datetime and interval types. The buffer pointers come last and only on application
  // descriptors, so the data-pointer check sees the new type.
  const Step steps[] = {
      {SQL_DESC_TYPE, number(type), SQL_IS_SMALLINT, true},
      {SQL_DESC_DATETIME_INTERVAL_CODE, number(subtype), SQL_IS_SMALLINT,
       type == SQL_DATETIME || type == SQL_INTERVAL},
      {SQL_DESC_OCTET_LENGTH, number(length), NVODBC_IS_LEN, true},
      {SQL_DESC_PRECISION, number(precision), SQL_IS_SMALLINT, true},
      {SQL_DESC_SCALE, number(scale), SQL_IS_SMALLINT, true},
      {SQL_DESC_DATA_PTR, data, SQL_IS_POINTER, app},
      {SQL_DESC_OCTET_LENGTH_PTR, length_ptr, SQL_IS_POINTER, app},
      {SQL_DESC_INDICATOR_PTR, indicator_ptr, SQL_IS_POINTER, app},
  };
  for (const Step &step : steps) {
    if (!step.wanted) continue;
    const SQLRETURN rc = NorvikSetDescField(desc, record, step.field, step.value, step.value_type);
    if (rc != SQL_SUCCESS) return rc;
  }
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Copying
   ------------------------------------------------------------------------ */

namespace {

/* Copies one record.  A collected data-at-execution value is copied too,
   so that each descriptor owns (and frees) its own; false when memory
   runs out. */
bool copy_record(DescRec *to, const DescRec *from) {
  // The byte copy carries every field, including any pointer to an owned value, which is then
  // replaced by a duplicate so the two records never share it.
  std::memcpy(static_cast<void *>(to), from, sizeof *to);
  follow_own_text(to, reinterpret_cast<uintptr_t>(from));
  if (!from->par.alloced) return true;
  // A non-positive length duplicates one byte; a length of 10 duplicates 11.
  size_t bytes = from->par.length > 0 ? static_cast<size_t>(from->par.length) : 0;
  to->par.value = static_cast<char *>(nv_memdup(from->par.value, bytes + 1, 0));
  // Clearing the flag leaves the failed record owning nothing, so the rollback has nothing of the
  // source's to free.
  if (!to->par.value) {
    to->par.alloced = 0;
    return false;
  }
  return true;
}

}  // namespace

// A target IRD is refused with HY016. A source IRD of an unprepared statement is refused, with the
// error recorded on the target. Copying a descriptor onto itself succeeds without changing
// anything.
SQLRETURN NorvikCopyDesc(Desc *source, Desc *target) {
  nvodbc_clear_error(&target->error);
  if (is_ird(target)) return read_only_ird(target);
  if (ird_unprepared(source)) return not_prepared(target);
  if (source == target) return SQL_SUCCESS;

  /* The copies are made aside, so that running out of memory leaves the
     target as it was. */
  auto count = static_cast<uint32_t>(source->count);
  dynamic_array copies;
  if (init_dynamic_array(&copies, sizeof(DescRec), count, 0)) return out_of_memory(target);
  auto *to = reinterpret_cast<DescRec *>(copies.buffer);
  for (uint32_t i = 0; i < count; ++i) {
    if (!copy_record(&to[i], record_at(source, i))) {
      // The values already duplicated are freed, and the target has not been touched.
      for (uint32_t j = 0; j < i; ++j) free_owned_value(&to[j]);
      delete_dynamic(&copies);
      return out_of_memory(target);
    }
    // copies.count follows the records made, so the array handed over counts exactly source->count
    // records.
    copies.count = i + 1;
  }

  // Nothing can fail from here on: the target's owned values and array go, and the copies take
  // their place. The target's kind, allocation type, statement and user list are kept.
  desc_changed(target);
  desc_free_paramdata(target);
  delete_dynamic(&target->records);
  target->records = copies;
  target->array_size = source->array_size;
  target->array_status_ptr = source->array_status_ptr;
  target->bind_offset_ptr = source->bind_offset_ptr;
  target->bind_type = source->bind_type;
  target->count = source->count;
  target->rows_processed_ptr = source->rows_processed_ptr;
  copy_error_record(&target->error, &source->error);
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Statement forms
   ------------------------------------------------------------------------ */

namespace {

// Only a result other than SQL_SUCCESS carries the descriptor's diagnostics over to the statement.
SQLRETURN to_statement(Stmt *stmt, Desc *desc, SQLRETURN rc) {
  if (rc != SQL_SUCCESS) copy_error_record(&stmt->error, &desc->error);
  return rc;
}

}  // namespace

SQLRETURN stmt_SQLGetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type) {
  return to_statement(stmt, desc, NorvikGetDescField(desc, record, field, value, value_type));
}

// Passes record 0, so any header field works but a record field fails with 07009. It skips the
// preparation check that NorvikGetDescField makes.
SQLRETURN stmt_get_desc_header(Stmt *stmt, Desc *desc, SQLSMALLINT field, SQLPOINTER value,
                               SQLINTEGER value_type) {
  nvodbc_clear_error(&desc->error);
  return to_statement(stmt, desc, get_field(desc, 0, field, value, value_type));
}

SQLRETURN stmt_SQLSetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type) {
  return to_statement(stmt, desc, NorvikSetDescField(desc, record, field, value, value_type));
}

/* ------------------------------------------------------------------------
   Called by no road of the driver; kept because callers and the tests
   know the interface by these names
   ------------------------------------------------------------------------ */

SQLRETURN stmt_SQLCopyDesc(Stmt *stmt, Desc *source, Desc *target) {
  // The diagnostics come from the target, where NorvikCopyDesc records its errors.
  return to_statement(stmt, target, NorvikCopyDesc(source, target));
}
