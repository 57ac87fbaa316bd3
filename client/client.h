/*
  client.h - what the units of the client library share among themselves
  beyond norvik.h: the pieces of the handle, its options and the connect
  (client.cc) that the text protocol (text_protocol.cc), the option files
  (option_files.cc) and the session calls (session.cc) work with, and the
  OK packet reader of the text protocol that the connect's own commands
  use.  Internal to client/: nothing outside the library includes it, and
  its names stay in a namespace of their own.
*/
#ifndef NV_CLIENT_CLIENT_H
#define NV_CLIENT_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

namespace client_internal {

/* The longest character-set directory that fits the directory buffer with
   its final "/". */
constexpr size_t CHARSET_DIR_MAX = NV_CHARSETS_DIR_SIZE - 2;

/* The handle and its options (client.cc). */
void copy_sqlstate(Net *net, const char *sqlstate);
/* Replaces *slot by a copy of text (null clears it); the old text is
   freed, wiped first when it is a secret.  False when the copy could not
   be made: the slot is then null. */
bool set_text(char **slot, const char *text, bool secret = false);
bool add_init_command(NorvikOptions *options, const char *text);
void set_flag(uint64_t *flags, uint64_t bit, bool on);
/* Makes `to` an options record of its own with the values of `from`
   (texts and init commands copied).  False when memory ran out: `to` is
   then cleared. */
bool copy_options(NorvikOptions *to, const NorvikOptions *from);

/* The commands the connect sends itself (client.cc), which go out without
   reconnecting.  connect_command sends a command, its argument after
   `head` when one is given; without skip_reply it reads its first reply
   into the read position (packet_length).  True on failure, with the
   error set. */
bool connect_command(NorvikHandle *handle, enum_server_command command, const void *arg,
                     size_t length, bool skip_reply, std::string_view head = {});
/* A statement (`head` followed by `text`) and all its results; true on
   success. */
bool connect_query(NorvikHandle *handle, const char *text, std::string_view head = {});

/* Connecting (client.cc). */
void out_of_memory(NorvikHandle *handle);
/* The number of the connection's character set as a server of an older
   line expects it: those know utf8mb4 (45) only by its three-byte
   sibling's number. */
unsigned int charset_number_for_server(NorvikHandle *handle);
/* Frees the texts of the connection made (host block, user, password,
   database, info). */
void free_connection_texts(NorvikHandle *handle);
/* One attempt; with keep_options the options survive a failure. */
NorvikHandle *connect_once(NorvikHandle *handle, const char *host, const char *user,
                           const char *passwd, const char *db, unsigned int port,
                           const char *unix_socket, uint64_t client_flag, bool keep_options);

/* The counters and status of an OK packet from `pos` (just after its first
   byte); missing trailing fields keep their values.  False when the packet
   ends before its status (text_protocol.cc). */
bool read_ok_packet(NorvikHandle *handle, const unsigned char *pos, const unsigned char *end,
                    bool counters);

}  // namespace client_internal

#endif /* NV_CLIENT_CLIENT_H */
