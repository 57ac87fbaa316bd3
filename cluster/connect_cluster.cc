/*
  connect_cluster.cc - connecting a data source that names several
  servers: balanced over the nodes of a cluster (CONNECTION_BALANCE),
  taking them in turn from the cluster's node list and moving failed
  ones to its bad queue, or in the order of its SERVER value (IP_ROUTE).

  Every server is tried with the single-server connect on the caller's
  connection and data source, whose SERVER is set to that one server.
  Both roads stop at the first success and at a server that refused the
  login or the database; when every server failed, one "HY000" lists
  each failure.  The node lists and the probes are in nv_queue.cc, the
  health-check thread in balance.cc.
*/
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "cluster/balance.h"
#include "cluster/cluster.h"
#include "driver/connect.h"
#include "driver/diag.h"

namespace {

/* Sets the data source's SERVER to one server; false (with "HY001" in the
   connection's record) when memory runs out, which would otherwise leave
   no SERVER and connect the default host. */
bool set_server(Dbc *dbc, DataSource *ds, const char *server) {
  if (ds_setattr_from_utf8(&ds->server, reinterpret_cast<const SQLCHAR *>(server)) == 0)
    return true;
  set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  return false;
}

/* One server's failure in a failure text: the server, "(errno:", the
   native error, ",message:", the message and the closing text. */
bool append_failure(dynamic_string *text, const char *server, size_t server_length,
                    SQLINTEGER native, const char *message, const char *close) {
  char number[24];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(native));
  return !dynstr_append_mem(text, server, server_length) && !dynstr_append(text, "(errno:") &&
         !dynstr_append(text, number) && !dynstr_append(text, ",message:") &&
         !dynstr_append(text, message) && !dynstr_append(text, close);
}

/* ------------------------------------------------------------------------
   The error table of the balanced road
   ------------------------------------------------------------------------ */

struct ErrorEntry {
  char *address;
  uint32_t length;
  SQLINTEGER native;
  char *message;
  uint64_t order; /* the table's slots do not keep the order of insertion */
};

const uint8_t *err_hash_get_key(const void *record, size_t *length, bool) {
  const auto *entry = static_cast<const ErrorEntry *>(record);
  *length = entry->length;
  return reinterpret_cast<const uint8_t *>(entry->address);
}

void err_hash_free(void *record) {
  auto *entry = static_cast<ErrorEntry *>(record);
  nv_no_flags_free(entry->message);
  nv_no_flags_free(entry->address);
  nv_no_flags_free(entry);
}

/* The failures of one balanced connect, in the order the nodes failed. */
class ErrorTable {
 public:
  explicit ErrorTable(int64_t node_count) {
    const auto size = static_cast<uint32_t>(std::clamp<int64_t>(node_count, 0, 1024));
    made_ = !_nv_hash_init(&hash_, 0, &nv_charset_bin, size, 0, 0, err_hash_get_key,
                           err_hash_free, 0);
  }
  ~ErrorTable() {
    if (made_) nv_hash_free(&hash_);
  }
  ErrorTable(const ErrorTable &) = delete;
  ErrorTable &operator=(const ErrorTable &) = delete;

  /* A failure that memory cannot hold is left out of the text. */
  void add(const char *address, SQLINTEGER native, const char *message) {
    if (!made_) return;
    auto *entry = static_cast<ErrorEntry *>(nv_malloc(sizeof(ErrorEntry), NV_FLAG_ZEROFILL));
    if (entry == nullptr) return;
    entry->address = nv_strdup(address, 0);
    entry->message = nv_strdup(message, 0);
    entry->length = entry->address ? static_cast<uint32_t>(std::strlen(entry->address)) : 0;
    entry->native = native;
    entry->order = added_++;
    if (entry->address == nullptr || entry->message == nullptr || nv_hash_insert(&hash_, entry))
      err_hash_free(entry);
  }

  /* The failure text: every failure in order, each closed by ")" alone;
     null when there is none or memory runs out. */
  char *err_format() const {
    const uint64_t count = made_ ? hash_.record_count : 0;
    if (count == 0) return nullptr;
    auto **entries = static_cast<ErrorEntry **>(nv_malloc(sizeof(ErrorEntry *) * count, 0));
    if (entries == nullptr) return nullptr;
    for (uint64_t i = 0; i < count; ++i)
      entries[i] = static_cast<ErrorEntry *>(nv_hash_element(&hash_, i));
    std::sort(entries, entries + count,
              [](const ErrorEntry *a, const ErrorEntry *b) { return a->order < b->order; });
    dynamic_string text;
    bool ok = !init_dynamic_string(&text, "", 512, 512);
    for (uint64_t i = 0; ok && i < count; ++i)
      ok = append_failure(&text, entries[i]->address, entries[i]->length, entries[i]->native,
                          entries[i]->message, ")");
    nv_no_flags_free(entries);
    if (ok) return text.text;
    if (text.text) dynstr_free(&text);
    return nullptr;
  }

 private:
  nv_hash hash_{};
  bool made_ = false;
  uint64_t added_ = 0;
};

/* ------------------------------------------------------------------------
   The balanced road
   ------------------------------------------------------------------------ */

CorvixNodeList *find_node_list(const char *id) {
  std::lock_guard<std::mutex> guard(g_corvix_head_lock);
  return nv_get_corvix(g_corvix_head, id);
}

/* The node list of the data source's cluster, made from its SERVER value
   by the first connect that names the cluster.

   A list is made outside the chain's lock: making one allocates an
   environment, whose count is guarded by the driver's start-up lock, and
   the driver's end holds that lock while it frees the chain, so taking
   it under the chain's lock would take the two in both orders.  Of two
   connects that make one cluster's list at once, the first to append it
   wins and the other frees its own. */
CorvixNodeList *node_list_of(Dbc *dbc, DataSource *ds, const char *id) {
  if (CorvixNodeList *list = find_node_list(id)) return list;
  /* An empty value has no UTF-8 form either. */
  const char *servers = ds_get_utf8attr(ds->server, &ds->server8);
  if (servers == nullptr && ds->server && ds->server[0]) return nullptr;
  CorvixNodeList *made = nv_init_corvix(dbc, ds, servers);
  if (made == nullptr) return nullptr;
  CorvixNodeList *list;
  {
    std::lock_guard<std::mutex> guard(g_corvix_head_lock);
    list = nv_add_corvix_to_list(&g_corvix_head, made) == 0
               ? made
               : nv_get_corvix(g_corvix_head, made->name);
  }
  if (list != made) nv_free_corvix(made);
  return list;
}

/* The first balanced connect that names a period other than the default
   fixes it for the process. */
void take_check_interval(const DataSource *ds) {
  if (ds->check_interval == 0) return;
  int32_t expected = 60;
  const auto wanted = static_cast<int32_t>(std::min<uint32_t>(ds->check_interval, INT32_MAX));
  CHECK_INTERVAL.compare_exchange_strong(expected, wanted);
}

SQLRETURN balanced_connect(Dbc *dbc, DataSource *ds) {
  const char *id = ds_get_utf8attr(ds->corvix_id, &ds->corvix_id8);
  if (id == nullptr && ds->corvix_id && ds->corvix_id[0])
    return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  if (id == nullptr || *id == 0) return set_dbc_error(dbc, "HY000", "Corvix ID is null", 1);
  /* A list's name holds no more; a cut name could be another cluster's. */
  if (std::strlen(id) >= CORVIX_NAME_SIZE)
    return set_dbc_error(dbc, "HY000", "Corvix ID is longer than 1023 characters", 1);
  CorvixNodeList *list = node_list_of(dbc, ds, id);
  if (list == nullptr) return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  take_check_interval(ds);
  nv_start_daemo_thread();

  ErrorTable failures(list->node_count);
  /* A node that fails every connect yet answers every probe (a login
     setting of this data source that the cluster's own lacks, say) would
     come back each time the good queue runs empty: each node gets about
     two tries in one call. */
  const int64_t attempts = std::max<int64_t>(2 * list->node_count, 2);
  for (int64_t attempt = 0; attempt < attempts; ++attempt) {
    const char *node = nv_get_nice_ip(list);
    if (node == nullptr) break;
    if (!set_server(dbc, ds, node)) {
      nv_stop_daemo_thread();
      return SQL_ERROR;
    }
    const SQLRETURN rc = nvodbc_do_connect(dbc, ds);
    if (rc != SQL_ERROR) {
      /* The user stays with the connection until its disconnect. */
      dbc->holds_check_user = 1;
      return rc;
    }
    if (nv_server_is_ok(static_cast<unsigned int>(dbc->error.native))) {
      nv_stop_daemo_thread();
      return SQL_ERROR;
    }
    failures.add(node, dbc->error.native, dbc->error.message);
    nv_move_ip(list, node, NV_MOVE_TO_BAD);
  }
  char *text = failures.err_format();
  set_dbc_error(dbc, "HY000", text ? text : "", dbc->error.native);
  nv_no_flags_free(text);
  nv_stop_daemo_thread();
  return SQL_ERROR;
}

/* ------------------------------------------------------------------------
   The ordered road
   ------------------------------------------------------------------------ */

SQLRETURN ordered_connect(Dbc *dbc, DataSource *ds) {
  /* A missing or empty value has no UTF-8 form and no entry.  A copy:
     every attempt replaces SERVER and its UTF-8 form. */
  const char *servers = ds_get_utf8attr(ds->server, &ds->server8);
  char *copy = servers || !ds->server || !ds->server[0] ? nv_strdup(servers ? servers : "", 0)
                                                        : nullptr;
  dynamic_string failures{};
  if (copy == nullptr || init_dynamic_string(&failures, "", 512, 512)) {
    nv_no_flags_free(copy);
    return set_conn_error(dbc, NVERR_HY001, nullptr, 0);
  }
  SQLRETURN rc = SQL_ERROR;
  bool ended = false; /* by a success, a refusal or a lack of memory */
  SQLINTEGER last_native = 0;
  nv_for_each_server(copy, [&](const char *entry, size_t length) {
    /* An entry is tried whole, however long. */
    char *server = nv_strndup(entry, length, 0);
    if (server == nullptr || !set_server(dbc, ds, server)) {
      if (server == nullptr) set_conn_error(dbc, NVERR_HY001, nullptr, 0);
      nv_no_flags_free(server);
      ended = true;
      return false;
    }
    nv_no_flags_free(server);
    rc = nvodbc_do_connect(dbc, ds);
    if (rc != SQL_ERROR || nv_server_is_ok(static_cast<unsigned int>(dbc->error.native))) {
      ended = true;
      return false;
    }
    last_native = dbc->error.native;
    /* A failure memory cannot hold is left out of the text. */
    append_failure(&failures, entry, length, last_native, dbc->error.message, ") ");
    return true;
  });
  if (!ended) set_dbc_error(dbc, "HY000", failures.text, last_native);
  dynstr_free(&failures);
  nv_no_flags_free(copy);
  return rc;
}

}  // namespace

SQLRETURN nv_connect_cluster(Dbc *dbc, DataSource *ds) {
  return ds->connection_balance ? balanced_connect(dbc, ds) : ordered_connect(dbc, ds);
}
