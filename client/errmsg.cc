/*
  errmsg.cc - the client error table (codes 2000 to 2059) and its
  registration with the runtime's error registry.
*/
#include "client/norvik.h"

// SQLSTATE for a general error with no more specific state; the client-side errors raised through
// set_norvik_error are reported with it.
const char unknown_sqlstate[] = "HY000";
// SQLSTATE of successful completion, in the standard five-character form.
const char not_error_sqlstate[] = "00000";

// Holds one message per client code, with index = code - CR_MIN_ERROR, plus one extra entry past
// the last code. For codes 2000 to 2059 that is 60 messages and 61 slots; for example, 2027 is
// index 27, "Malformed packet". Messages must stay in code order, and an entry may carry
// printf-style conversions that the caller's arguments have to match.
const char *client_errors[CR_MAX_ERROR - CR_MIN_ERROR + 2] = {
    "Unknown Norvik error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local Norvik server through socket '%-.100s' (%d)",
    "Can't connect to Norvik server on '%-.100s' (%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown Norvik server host '%-.100s' (%d)",
    "Norvik server has gone away",
    "Protocol mismatch; server version = %d, client version = %d",
    "Norvik client ran out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.100s via TCP/IP",
    "Error in server handshake",
    "Lost connection to Norvik server during query",
    "Commands out of sync; you can't run this command now",
    "Named pipe: %-.32s",
    "Can't wait for named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't open named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't set state of named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't initialize character set %-.32s (path: %-.100s)",
    "Got packet bigger than 'NK_max_allowed_packet' bytes",
    "Embedded server",
    "Error on SHOW SLAVE STATUS:",
    "Error on SHOW SLAVE HOSTS:",
    "Error connecting to slave:",
    "Error connecting to master:",
    "SSL connection error",
    "Malformed packet",
    "",
    "Invalid use of null pointer",
    "Statement not prepared",
    "No data supplied for parameters in prepared statement",
    "Data truncated",
    "No parameters exist in the statement",
    "Invalid parameter number",
    "Can't send long data for non-string/non-binary data types (parameter: %d)",
    "Using unsupported buffer type: %d  (parameter: %d)",
    "Shared memory: %-.100s",
    "Can't open shared memory; client could not create request event (%lu)",
    "Can't open shared memory; no answer event received from server (%lu)",
    "Can't open shared memory; server could not allocate file mapping (%lu)",
    "Can't open shared memory; server could not get pointer to file mapping (%lu)",
    "Can't open shared memory; client could not allocate file mapping (%lu)",
    "Can't open shared memory; client could not get pointer to file mapping (%lu)",
    "Can't open shared memory; client could not create %s event (%lu)",
    "Can't open shared memory; no answer from server (%lu)",
    "Can't open shared memory; cannot send request event to server (%lu)",
    "Wrong or unknown protocol",
    "Invalid connection handle",
    "Connection using old (pre-4.1.1) authentication protocol refused (client option 'secure_auth' enabled)",
    "Row retrieval was canceled by norvik_stmt_close() call",
    "Attempt to read column without prior row fetch",
    "Prepared statement contains no metadata",
    "Attempt to read a row while there is no result set associated with the statement",
    "This feature is not implemented yet",
    "Lost connection to Norvik server at '%s', system error: %d",
    "Statement closed indirectly because of a preceeding %s() call",
    ("The number of columns in the result set differs from the number of bound buffers. "
     "You must reset the statement, rebind the result set columns, and execute the statement again"),
    "This handle is already connected. Use a separate handle for each connection.",
    "Authentication plugin '%s' cannot be loaded: %s",
    "",
};

// Returns the message for a client code, falling back to the first entry for any code outside the
// table's range, so it never returns null.
const char *client_error_text(unsigned int code) {
  // The casts keep the comparison unsigned. A code below the range, such as 1999, or above it,
  // such as 2060, gets "Unknown Norvik error" rather than reading outside the array.
  if (code < static_cast<unsigned int>(CR_MIN_ERROR) || code > static_cast<unsigned int>(CR_MAX_ERROR))
    return client_errors[0];
  // After the range check, the subtraction cannot wrap: code 2059 gives index 59, so the trailing
  // extra entry is never returned.
  return client_errors[code - CR_MIN_ERROR];
}

// norvik_server_init calls this before plugin setup, and it must be paired with finish_client_errs
// over the same code range.
void init_client_errs(void) { nv_error_register(client_errors, CR_MIN_ERROR, CR_MAX_ERROR); }

// Removes the range registered above, both when plugin setup fails and when the library ends.
void finish_client_errs(void) { nv_error_unregister(CR_MIN_ERROR, CR_MAX_ERROR); }
