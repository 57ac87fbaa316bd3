/*
  session.cc - a connection's session once it is made: its character set
  (chosen for the connect, changed with SET NAMES) and the server version
  that decides how, reconnecting in place, closing, and changing the
  user.  Connecting is in client.cc.
*/
#include <cstring>
#include <string_view>

#include "charsets/nv_ctype.h"
#include "client/client.h"

using namespace client_internal;

/* ------------------------------------------------------------------------
   Character sets of a connection
   ------------------------------------------------------------------------ */

namespace {

/* Lookups of this thread read the handle's character-set directory while
   the object lives; other threads keep theirs. */
class CharsetDirScope {
 public:
  // A null directory changes nothing and leaves nothing to restore; otherwise the value
  // nv_set_thread_charsets_dir returns is kept and put back by the destructor.
  explicit CharsetDirScope(const char *dir)
      : previous_(dir != nullptr ? nv_set_thread_charsets_dir(dir) : nullptr), set_(dir != nullptr) {}
  ~CharsetDirScope() {
    if (set_) nv_set_thread_charsets_dir(previous_);
  }
  // A copy would put the earlier directory back twice, once from each object.
  CharsetDirScope(const CharsetDirScope &) = delete;
  CharsetDirScope &operator=(const CharsetDirScope &) = delete;

 private:
  const char *previous_;
  bool set_;
};

// Longer names are refused before any lookup, and the limit sizes the SET NAMES text: "SET NAMES "
// (10) plus a 31-character name, ", " (2) and the terminator make 44 bytes, inside the 48 of head.
constexpr size_t CHARSET_NAME_LIMIT = 32;

// The error names the handle's own directory when one is set, and otherwise the one
// get_charsets_dir gives, so the message shows where the lookup actually went.
void set_charset_error(NorvikHandle *handle, const char *name) {
  char dir[NV_CHARSETS_DIR_SIZE];
  const char *shown = handle->options.charset_dir;
  if (shown == nullptr) {
    get_charsets_dir(dir);
    shown = dir;
  }
  set_norvik_extended_error(handle, CR_CANT_READ_CHARSET, unknown_sqlstate,
                            client_error_text(CR_CANT_READ_CHARSET), name, shown);
}

}  // namespace

// With no name set, a heap copy of "utf8" is stored in the options for later calls, and
// utf8_general_ci is asked for on that call only. On failure the error is set, 1 is returned and
// handle->charset keeps its old value.
int norvik_init_character_set(NorvikHandle *handle) {
  NorvikOptions &o = handle->options;
  const char *collation = nullptr;
  if (o.charset_name == nullptr) {
    if ((o.charset_name = nv_strdup("utf8", 0)) == nullptr) {
      out_of_memory(handle);
      return 1;
    }
    collation = "utf8_general_ci";
  }
  const charset_info *cs;
  {
    CharsetDirScope scope(o.charset_dir);
    cs = get_charset_by_csname(o.charset_name, CS_PRIMARY, 0);
    // A collation that belongs to another character set is reported and then fails the whole
    // lookup, so the read-charset error below is set on top of it.
    if (cs != nullptr && collation != nullptr) {
      const charset_info *named = get_charset_by_name(collation, 0);
      if (named != nullptr && std::strcmp(named->csname, cs->csname) == 0) {
        cs = named;
      } else {
        nv_printf_error(1105, "COLLATION %s is not valid for CHARACTER SET %s", 0, collation,
                        o.charset_name);
        cs = nullptr;
      }
    }
  }
  if (cs == nullptr) {
    set_charset_error(handle, o.charset_name);
    return 1;
  }
  handle->charset = cs;
  return 0;
}

int norvik_set_character_set(NorvikHandle *handle, const char *name) {
  return norvik_set_character_set_with(handle, name, nullptr);
}

int norvik_set_character_set_with(NorvikHandle *handle, const char *name,
                                  const char *assignments) {
  const charset_info *cs = nullptr;
  // A name of 32 characters or more gets the same error as an unknown one, which also keeps it
  // within head.
  if (std::strlen(name) < CHARSET_NAME_LIMIT) {
    CharsetDirScope scope(handle->options.charset_dir);
    cs = get_charset_by_csname(name, CS_PRIMARY, 0);
  }
  if (cs == nullptr) {
    set_charset_error(handle, name);
    return static_cast<int>(handle->net.last_errno);
  }
  const bool more = assignments != nullptr && *assignments != 0;
  /* A server without SET NAMES keeps its character set; the other
     assignments still go. */
  if (norvik_get_server_version(handle) <= 40099) {
    if (more) connect_query(handle, assignments, "SET ");
    return more ? static_cast<int>(handle->net.last_errno) : 0;
  }
  /* The name is one the registry knows, so it is safe in the text.  A
     SET that fails changes nothing, the character set included. */
  char head[CHARSET_NAME_LIMIT + 16];
  // For "latin1" with assignments "autocommit=1", head is "SET NAMES latin1, " and the statement
  // sent is "SET NAMES latin1, autocommit=1". Without assignments the body is "" and only "SET
  // NAMES latin1" goes.
  const size_t length =
      nv_snprintf(head, sizeof head, more ? "SET NAMES %s, " : "SET NAMES %s", name);
  // handle->charset changes only when connect_query returns true, so the client's view and the
  // server's change together.
  if (connect_query(handle, more ? assignments : "", std::string_view(head, length)))
    handle->charset = cs;
  return static_cast<int>(handle->net.last_errno);
}

// Reads up to three dotted decimal parts and stops at the first other character. "5.7.31-log"
// gives 5*10000 + 7*100 + 31 = 50731; "8" gives 80000; a null version gives 0.
unsigned long norvik_get_server_version(NorvikHandle *handle) {
  const char *pos = handle->server_version;
  if (pos == nullptr) return 0;
  unsigned long parts[3] = {0, 0, 0};
  for (unsigned long &part : parts) {
    while (*pos >= '0' && *pos <= '9') {
      // Once a part reaches 100000, its further digits are skipped, so a long run of digits cannot
      // overflow the part.
      if (part < 100000) part = part * 10 + static_cast<unsigned long>(*pos - '0');
      pos++;
    }
    if (*pos != '.') break;
    pos++;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

/* ------------------------------------------------------------------------
   Reconnecting, closing and changing the user
   ------------------------------------------------------------------------ */

namespace {

/* The statement belongs to no usable connection any more. */
void statement_error(NorvikStmt *stmt, unsigned int code, const char *call) {
  // With a call name, the error text is used as a format that takes that name; without one, it is
  // copied as it stands.
  stmt->last_errno = code;
  if (call != nullptr)
    nv_snprintf(stmt->last_error, NET_ERRMSG_SIZE, client_error_text(code), call);
  else
    strmake(stmt->last_error, client_error_text(code), NET_ERRMSG_SIZE - 1);
  strmake(stmt->sqlstate, unknown_sqlstate, SQLSTATE_LENGTH);
}

/* Each node's data is its statement. */
NorvikStmt *statement_of(list_node *node) { return static_cast<NorvikStmt *>(node->data); }

// Copies the error of a failed fresh handle into the caller's handle, so the error survives
// norvik_close of the fresh one.
void copy_error(NorvikHandle *to, const NorvikHandle *from) {
  to->net.last_errno = from->net.last_errno;
  strmake(to->net.last_error, from->net.last_error, NET_ERRMSG_SIZE - 1);
  strmake(to->net.sqlstate, from->net.sqlstate, SQLSTATE_LENGTH);
}

/* The old answer after a change of user, for the password being changed
   to; sent only when the application allows the old scheme. */
int read_change_user_result(NorvikHandle *handle, const char *passwd) {
  size_t length = cli_safe_read(handle);
  if (length == packet_error) return 1;
  // An EOF-shaped reply from a server with secure connections asks for the old-scheme answer. A
  // password refused by secure_auth fails here; otherwise the answer is sent, or an empty packet
  // when there is no password, and a second reply is read.
  if (is_eof_packet(handle->net.read_pos, length, 2) &&
      (handle->server_capabilities & CLIENT_SECURE_CONNECTION) != 0) {
    const bool password = passwd != nullptr && *passwd != 0;
    if (password && handle->options.secure_auth) {
      set_norvik_error(handle, CR_SECURE_AUTH, unknown_sqlstate);
      return 1;
    }
    char answer[SCRAMBLE_LENGTH_323 + 1];
    scramble_323(answer, handle->scramble, passwd);
    // The old-scheme answer goes with its terminator, SCRAMBLE_LENGTH_323 + 1 bytes; with no
    // password the packet is empty.
    const size_t answer_length = password ? sizeof answer : 0;
    if (nv_net_write(&handle->net, reinterpret_cast<unsigned char *>(answer), answer_length) ||
        net_flush(&handle->net)) {
      set_norvik_error(handle, CR_SERVER_LOST, unknown_sqlstate);
      return 1;
    }
    length = cli_safe_read(handle);
    if (length == packet_error) return 1;
  }
  // Whatever reply is read last must start with 0; any other first byte fails as a handshake
  // error.
  if (handle->net.read_pos[0] != 0) {
    set_norvik_error(handle, CR_SERVER_HANDSHAKE_ERR, unknown_sqlstate);
    return 1;
  }
  return 0;
}

}  // namespace

// The hook is first called with no new handle, and a nonzero return refuses the reconnect. The
// fresh handle is then connected with copied options, given the old character set by name and
// offered to the hook. Only after all of that does it replace the old one in place.
int norvik_reconnect(NorvikHandle *handle) {
  if (handle->reconnect && handle->reconnect_hook != nullptr &&
      handle->reconnect_hook(handle, nullptr, handle->reconnect_arg) != 0) {
    set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return 1;
  }
  if (!handle->reconnect || (handle->server_status & SERVER_STATUS_IN_TRANS) != 0 ||
      handle->host_info == nullptr) {
    // The in-transaction flag is cleared even on refusal, so a later attempt is not refused for it
    // again.
    handle->server_status &= ~SERVER_STATUS_IN_TRANS;
    set_norvik_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
    return 1;
  }
  NorvikHandle fresh;
  if (norvik_init(&fresh) == nullptr) {
    out_of_memory(handle);
    return 1;
  }
  if (!copy_options(&fresh.options, &handle->options)) {
    out_of_memory(handle);
    return 1;
  }
  // The fresh handle carries no option-file name or group into connect_once.
  nv_no_flags_free(fresh.options.cnf_file);
  nv_no_flags_free(fresh.options.cnf_group);
  fresh.options.cnf_file = fresh.options.cnf_group = nullptr;
  if (connect_once(&fresh, handle->host, handle->user, handle->passwd, handle->db, handle->port,
                   handle->unix_socket, handle->client_flag | CLIENT_REMEMBER_OPTIONS,
                   true) == nullptr) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  if (norvik_set_character_set(&fresh, handle->charset->csname) != 0) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  fresh.reconnect_hook = handle->reconnect_hook;
  fresh.reconnect_arg = handle->reconnect_arg;
  // The hook now sees both handles, and a nonzero return discards the fresh one.
  if (fresh.reconnect_hook != nullptr && fresh.reconnect_hook(handle, &fresh, fresh.reconnect_arg)) {
    copy_error(handle, &fresh);
    norvik_close(&fresh);
    return 1;
  }
  fresh.reconnect = 1;
  // free_me moves to the fresh copy, which is copied over handle below, and is cleared on handle.
  // This stops norvik_close from freeing the struct that is about to receive the fresh one.
  fresh.free_me = handle->free_me;
  /* A statement not yet prepared on the server moves to the new
     connection; the others died with the old one. */
  for (list_node *node = handle->stmts, *next; node != nullptr; node = next) {
    next = node->next;
    NorvikStmt *stmt = statement_of(node);
    handle->stmts = list_delete(handle->stmts, node);
    if (stmt->state == NORVIK_STMT_INIT_DONE) {
      fresh.stmts = list_add(fresh.stmts, node);
    } else {
      stmt->handle = nullptr;
      statement_error(stmt, CR_SERVER_LOST, nullptr);
    }
  }
  handle->free_me = 0;
  // By now handle->stmts is empty, so the close marks no moved statement as closed.
  norvik_close(handle);
  // The fresh handle's fields, lists and buffers now belong to handle; fresh is not closed
  // afterwards.
  std::memcpy(static_cast<void *>(handle), &fresh, sizeof fresh);
  net_clear(&handle->net, true);
  // All bits set stands for an unknown affected-row count until the next statement.
  handle->affected_rows = ~uint64_t{0};
  return 0;
}

void disconnect(NorvikHandle *handle) {
  connect_command(handle, NORVIK_COM_QUIT, nullptr, 0, true);
  end_server(handle);
}

// A null handle is ignored. The QUIT goes only when a transport is open, and end_server and the
// frees run either way.
void norvik_close(NorvikHandle *handle) {
  if (handle == nullptr) return;
  if (handle->net.vio != nullptr) {
    free_old_query(handle);
    handle->status = NORVIK_STATUS_READY;
    // With reconnect cleared, norvik_reconnect refuses for this handle from here on.
    handle->reconnect = 0;
    disconnect(handle);
  }
  // Runs even after disconnect did, so a handle with no transport is still torn down.
  end_server(handle);
  free_root(&handle->field_alloc, 0);
  norvik_close_free_options(handle);
  free_connection_texts(handle);
  for (list_node *node = handle->stmts; node != nullptr; node = node->next) {
    NorvikStmt *stmt = statement_of(node);
    stmt->handle = nullptr;
    statement_error(stmt, CR_STMT_CLOSED, "norvik_close");
  }
  handle->stmts = nullptr;
  // Only a handle flagged free_me has its own struct freed; others stay with their owner.
  if (handle->free_me) nv_no_flags_free(handle);
}

// handle->charset is saved because norvik_init_character_set may replace it, and it is put back on
// every failure.
int norvik_change_user(NorvikHandle *handle, const char *user, const char *passwd,
                       const char *db) {
  const charset_info *saved = handle->charset;
  if (norvik_init_character_set(handle)) {
    handle->charset = saved;
    return 1;
  }
  if (user == nullptr) user = "";
  if (passwd == nullptr) passwd = "";
  // A secure server gets the SCRAMBLE_LENGTH answer, others the old-scheme answer with its
  // terminator, and an empty password gets none. The character-set number is sent only to a secure
  // server; -1 marks its absence.
  const bool secure = (handle->server_capabilities & CLIENT_SECURE_CONNECTION) != 0;
  bool sent = false;
  if (*passwd != 0 && !secure && handle->options.secure_auth) {
    set_norvik_error(handle, CR_SECURE_AUTH, unknown_sqlstate);
  } else {
    char answer[SCRAMBLE_LENGTH + 1];
    size_t answer_length = 0;
    if (*passwd != 0 && secure) {
      scramble(answer, handle->scramble, passwd);
      answer_length = SCRAMBLE_LENGTH;
    } else if (*passwd != 0) {
      scramble_323(answer, handle->scramble, passwd);
      answer_length = SCRAMBLE_LENGTH_323 + 1;
    }
    unsigned char packet[NORVIK_LOGIN_PACKET_SIZE];
    const int charset_number = secure ? static_cast<int>(charset_number_for_server(handle)) : -1;
    const size_t length =
        build_change_user_packet(handle, packet, user, reinterpret_cast<unsigned char *>(answer),
                                 answer_length, secure, db != nullptr ? db : "", charset_number,
                                 nullptr);
    // Success needs a built packet, a command that returns 0 and a result read that returns 0, in
    // that order, stopping at the first failure.
    sent = length != 0 &&
           !connect_command(handle, NORVIK_COM_CHANGE_USER, packet, length, true) &&
           read_change_user_result(handle, passwd) == 0;
  }
  // Every statement is marked closed, whether the change worked or not, and stays in the list.
  for (list_node *node = handle->stmts; node != nullptr; node = node->next)
    statement_error(statement_of(node), CR_STMT_CLOSED, "norvik_change_user");
  if (!sent) {
    handle->charset = saved;
    return 1;
  }
  char *new_user = nv_strdup(user, 0);
  char *new_passwd = nv_strdup(passwd, 0);
  char *new_db = db != nullptr ? nv_strdup(db, 0) : nullptr;
  // The stored user, password and database are replaced only when all three copies exist;
  // otherwise the old ones stay and 1 is returned.
  if (new_user == nullptr || new_passwd == nullptr || (db != nullptr && new_db == nullptr)) {
    nv_no_flags_free(new_user);
    free_secret(new_passwd);
    nv_no_flags_free(new_db);
    out_of_memory(handle);
    return 1;
  }
  nv_no_flags_free(handle->user);
  free_secret(handle->passwd);
  nv_no_flags_free(handle->db);
  handle->user = new_user;
  handle->passwd = new_passwd;
  handle->db = new_db;
  return 0;
}

// Checks against the password stored on the handle, where norvik_change_user passes the one being
// changed to.
int cli_read_change_user_result(NorvikHandle *handle) {
  return read_change_user_result(handle, handle->passwd);
}
