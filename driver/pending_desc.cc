/*
  pending_desc.cc - STAND-IN, to be deleted when the descriptor work and
  the connect work land: temporary bodies for the descriptor record
  functions, the statement-level descriptor setter, the default C type of
  an SQL type and the server version test, so that statement preparation
  and parameter rendering build and run before those units exist.

  Only what preparation, binding and rendering use is covered: records
  made with their kind's defaults, and the setter for the header and
  record fields that binding writes.  Every other field answers "HY091".
*/
#include <cstring>

#include "driver/driver.h"

namespace {

void init_for_kind(const Desc *desc, DescRec *rec) {
  if (desc->app_kind == DESC_APP)
    desc_rec_init_apd(rec);
  else if (desc->ref_kind == DESC_PARAM)
    desc_rec_init_ipd(rec);
  else
    desc_rec_init_ird(rec);
}

DescRec *record_at(Desc *desc, SQLLEN index) {
  return reinterpret_cast<DescRec *>(desc->records.buffer) + index;
}

bool is_datetime(SQLSMALLINT concise) {
  return (concise >= SQL_TYPE_DATE && concise <= SQL_TYPE_TIMESTAMP) ||
         (concise >= SQL_DATE && concise <= SQL_TIMESTAMP);
}

}  // namespace

void desc_rec_init_apd(DescRec *rec) {
  *rec = DescRec{};
  rec->concise_type = rec->type = SQL_C_DEFAULT;
}

void desc_rec_init_ard(DescRec *rec) { desc_rec_init_apd(rec); }

void desc_rec_init_ipd(DescRec *rec) {
  *rec = DescRec{};
  rec->fixed_prec_scale = 1;
  rec->nullable = SQL_NULLABLE;
  rec->parameter_type = SQL_PARAM_INPUT;
  rec->local_type_name = rec->name = "";
  rec->type_name = "VARCHAR";
}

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

DescRec *desc_get_rec(Desc *desc, int index, bool extend) {
  if (index < 0) return nullptr;
  if (index < desc->count) return record_at(desc, index);
  if (!extend) return nullptr;
  while (desc->records.count <= static_cast<uint32_t>(index))
    if (!alloc_dynamic(&desc->records)) return nullptr;
  for (SQLLEN i = desc->count; i <= index; ++i) init_for_kind(desc, record_at(desc, i));
  desc->count = index + 1;
  return record_at(desc, index);
}

SQLRETURN NorvikSetDescField(Desc *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLINTEGER) {
  nvodbc_clear_error(&desc->error);
  const auto number = reinterpret_cast<SQLLEN>(value);
  switch (field) {
    case SQL_DESC_ARRAY_SIZE: desc->array_size = static_cast<SQLULEN>(number); return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      desc->rows_processed_ptr = static_cast<SQLULEN *>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      desc->bind_offset_ptr = static_cast<SQLLEN *>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE: desc->bind_type = static_cast<SQLINTEGER>(number); return SQL_SUCCESS;
    default: break;
  }
  if (record <= 0) return set_desc_error(desc, "07009", "Invalid descriptor index", 9);
  DescRec *rec = desc_get_rec(desc, record - 1, true);
  if (!rec) return set_desc_error(desc, "HY001", "Memory allocation error", 18);
  if (field != SQL_DESC_DATA_PTR && field != SQL_DESC_INDICATOR_PTR &&
      field != SQL_DESC_OCTET_LENGTH_PTR)
    rec->data_ptr = nullptr;
  const auto small = static_cast<SQLSMALLINT>(number);
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      rec->concise_type = small;
      if (desc->app_kind == DESC_APP) {
        rec->type = is_datetime(small) ? SQL_DATETIME : small;
        rec->datetime_interval_code =
            is_datetime(small) ? static_cast<SQLSMALLINT>(small > SQL_TIMESTAMP ? small - 90 : small - 8)
                              : SQLSMALLINT{0};
      }
      break;
    case SQL_DESC_OCTET_LENGTH: rec->octet_length = number; break;
    case SQL_DESC_LENGTH: rec->length = static_cast<SQLULEN>(number); break;
    case SQL_DESC_PRECISION: rec->precision = small; break;
    case SQL_DESC_SCALE: rec->scale = small; break;
    case SQL_DESC_PARAMETER_TYPE: rec->parameter_type = small; break;
    case SQL_DESC_DATA_PTR: rec->data_ptr = value; break;
    case SQL_DESC_INDICATOR_PTR: rec->indicator_ptr = static_cast<SQLLEN *>(value); break;
    case SQL_DESC_OCTET_LENGTH_PTR: rec->octet_length_ptr = static_cast<SQLLEN *>(value); break;
    default: return set_desc_error(desc, "HY091", "Invalid descriptor field identifier", 33);
  }
  if (desc->app_kind == DESC_APP && desc->ref_kind == DESC_PARAM && value &&
      (field == SQL_DESC_DATA_PTR || field == SQL_DESC_INDICATOR_PTR ||
       field == SQL_DESC_OCTET_LENGTH_PTR))
    rec->par.bound = 1;
  return SQL_SUCCESS;
}

SQLRETURN stmt_SQLSetDescField(Stmt *stmt, Desc *desc, SQLSMALLINT record, SQLSMALLINT field,
                               SQLPOINTER value, SQLINTEGER value_type) {
  SQLRETURN rc = NorvikSetDescField(desc, record, field, value, value_type);
  if (rc != SQL_SUCCESS) {
    std::memcpy(&stmt->error, &desc->error, sizeof stmt->error);
  }
  return rc;
}

SQLSMALLINT default_c_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_STINYINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_DATE: return SQL_C_DATE;
    case SQL_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP: return SQL_C_TIMESTAMP;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    default: return SQL_C_CHAR;
  }
}

bool is_minimum_version(const char *server_version, const char *version, size_t count) {
  return server_version && std::strncmp(server_version, version, count) >= 0;
}
