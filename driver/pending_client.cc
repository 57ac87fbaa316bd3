/*
  pending_client.cc - stand-ins for the client library's result calls that
  the driver already uses (freeing results, draining further results, the
  row count, the current row's value lengths), until the client library's own ones land; then this unit is
  deleted.

  They answer as the client library does on a handle that never reached a
  server: there is never a result, a request for one fails with a client
  error, and nothing waits to be drained.
*/
#include "client/norvik.h"

int norvik_more_results(NorvikHandle *handle) {
  return (handle->server_status & SERVER_MORE_RESULTS_EXISTS) != 0;
}

int norvik_next_result(NorvikHandle *handle) {
  if (!norvik_more_results(handle)) return -1;
  set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
  return 1;
}

NorvikResult *norvik_store_result(NorvikHandle *handle) {
  set_norvik_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
  return nullptr;
}

/* No result record can exist without the client library's result code. */
void norvik_free_result(NorvikResult *) {}

uint64_t norvik_num_rows(NorvikResult *result) { return result->row_count; }

/* The lengths that the result holds for its current row. */
uint64_t *norvik_fetch_lengths(NorvikResult *result) {
  return result->current_row ? result->lengths : nullptr;
}
