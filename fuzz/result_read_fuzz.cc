// libFuzzer target: the result-set reader over arbitrary server bytes.
//
// The first input byte chooses the mode: bit 0 compressed framing, bit 1
// the 4.1 protocol, bit 2 row-by-row reading (else stored rows), bit 3
// LOCAL INFILE allowed for the one file "/dev/null", bit 4 the long
// description flags, bit 5 a field list instead of a query.  The rest is
// what the server sends; the transport reads it instead of the socket and
// throws away what the client writes, so the readers of OK, EOF, result
// headers, descriptions, rows, multiple results and the LOCAL INFILE
// exchange all run without a peer.
#include "fuzz/fuzz_input.h"

namespace {

void read_result(NorvikHandle *handle, bool use) {
  NorvikResult *result = use ? norvik_use_result(handle) : norvik_store_result(handle);
  if (result == nullptr) return;
  for (int i = 0; i < 4096; i++) {
    NorvikRow row = norvik_fetch_row(result);
    if (row == nullptr) break;
    const uint64_t *lengths = norvik_fetch_lengths(result);
    for (unsigned c = 0; c < norvik_num_fields(result); c++) {
      // Touch every byte the row claims to have.
      if (row[c] != nullptr && lengths[c] > 0) {
        volatile char last = row[c][lengths[c] - 1];
        (void)last;
      }
    }
  }
  norvik_free_result(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static NorvikHandle handle;
  if (norvik_init(&handle) == nullptr) std::abort();
  fuzz_input::attach(&handle, data + 1, size - 1);
  init_alloc_root(&handle.field_alloc, 8192, 0);
  handle.methods = &client_methods;
  const uint8_t mode = data[0];
  handle.net.compress = mode & 1;
  handle.server_capabilities = CLIENT_TRANSACTIONS;
  if (mode & 2) handle.server_capabilities |= CLIENT_PROTOCOL_41;
  if (mode & 16) handle.server_capabilities |= CLIENT_LONG_FLAG;
  if (mode & 8) {
    handle.options.client_flag |= CLIENT_LOCAL_FILES;
    static const char names[] = "/dev/null\0";
    handle.local_infile_names = static_cast<char *>(nv_memdup(names, sizeof names, 0));
  }
  if (mode & 32) {
    if (cli_list_fields(&handle) != nullptr) free_old_query(&handle);
  } else if (!handle.methods->read_query_result(&handle)) {
    for (int i = 0; i < 16; i++) {
      if (handle.fields != nullptr) read_result(&handle, (mode & 4) != 0);
      if (norvik_next_result(&handle) != 0) break;
    }
  }
  end_server(&handle);
  norvik_close_free_options(&handle);
  return 0;
}
