/*
  desc.cc - descriptors: making and freeing them, the data-at-execution
  values their parameter records own, and the user list of an explicit
  descriptor.

  For now it holds what the handles need of a descriptor; the record
  fields, the field table and the get, set and copy operations come with
  the descriptor work.
*/
#include <new>

#include "driver/driver.h"

Desc *desc_alloc(Stmt *stmt, SQLSMALLINT alloc_type, int32_t app_kind, int32_t ref_kind) {
  Desc *desc = new (std::nothrow) Desc();
  if (!desc) return nullptr;
  desc->alloc_type = alloc_type;
  desc->array_size = 1;
  desc->app_kind = app_kind;
  desc->ref_kind = ref_kind;
  desc->stmt = stmt;
  init_dynamic_array(&desc->records, sizeof(DescRec), 0, 0);
  return desc;
}

void desc_free_paramdata(Desc *desc) {
  auto *records = reinterpret_cast<DescRec *>(desc->records.buffer);
  for (uint32_t i = 0; i < desc->records.count; ++i) {
    DescRec &rec = records[i];
    if (rec.par.alloced) {
      nv_no_flags_free(rec.par.value);
      rec.par.value = nullptr;
      rec.par.alloced = 0;
    }
  }
}

void desc_free(Desc *desc) {
  desc_free_paramdata(desc);
  delete_dynamic(&desc->records);
  list_free(desc->stmts, false);
  desc->kind = HandleKind::none;
  delete desc;
}

void desc_remove_stmt(Desc *desc, Stmt *stmt) {
  if (desc->alloc_type != SQL_DESC_ALLOC_USER) return;
  for (list_node *node = desc->stmts; node; node = node->next) {
    if (node->data == stmt) {
      desc->stmts = list_delete(desc->stmts, node);
      nv_no_flags_free(node);
      return;
    }
  }
}
