/*
  charset.cc - the registry of collations and its lookups.

  The registry is built by the first lookup of the process: the built-in
  collations are registered, their lexer maps built, and the character-set
  directory's index file is read.  A collation becomes usable at its first
  lookup, which reads its character set's description file when the
  collation still lacks its tables, runs its init operations once and
  marks it ready.  Lookups
  come from any thread; the registry lock is held only while the registry
  is built and while a collation is made ready, and the two flags that the
  lock-free fast paths read (charset_initialized and a descriptor's
  CS_READY) are published with release stores after the data behind them
  is complete, and read with acquire loads.
*/
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "charsets/charset-file.h"
#include "charsets/ctype-internal.h"

#ifndef NV_SHAREDIR
#define NV_SHAREDIR "/usr/local/share/nvodbc"
#endif

uint32_t charset_initialized = 0;
const char *charsets_dir = nullptr;
const charset_info *default_charset_info = &nv_charset_utf8mb3_general_ci;

namespace {

/* The registry and every first use of a collation are serialised by the
   runtime's charset lock (usable before start-up: it is statically
   initialised). */
struct lock_guard {
  lock_guard() { pthread_mutex_lock(&THR_LOCK_charset); }
  ~lock_guard() { pthread_mutex_unlock(&THR_LOCK_charset); }
  lock_guard(const lock_guard &) = delete;
  lock_guard &operator=(const lock_guard &) = delete;
};

constexpr const char kIndexFile[] = "Index.xml";
/* Room for a directory from get_charsets_dir plus a file name. */
constexpr size_t kPathSize = NV_CHARSETS_DIR_SIZE + 64;

inline uint32_t load_state(const charset_info *cs) {
  return std::atomic_ref<uint32_t>(const_cast<charset_info *>(cs)->state)
      .load(std::memory_order_acquire);
}

inline charset_info *load_slot(unsigned id) {
  return std::atomic_ref<charset_info *>(all_charsets[id]).load(std::memory_order_acquire);
}

/* Names of a collation being loaded from a file may be stored while other
   lookups scan them. */
inline const char *load_name(const char *const &field) {
  return std::atomic_ref<const char *>(const_cast<const char *&>(field))
      .load(std::memory_order_acquire);
}

inline bool registry_built() {
  return std::atomic_ref<uint32_t>(charset_initialized).load(std::memory_order_acquire) != 0;
}

int name_cmp(const char *a, const char *b) {
  return nv_charset_latin1.coll->strcasecmp(&nv_charset_latin1, a, b);
}

/* The directory followed by a file name, or false when that does not fit
   (a cut path would name another file). */
bool make_path(char *buf, const char *name, const char *ext) {
  char dir[NV_CHARSETS_DIR_SIZE];
  get_charsets_dir(dir);
  int n = std::snprintf(buf, kPathSize, "%s%s%s", dir, name, ext);
  return n >= 0 && static_cast<size_t>(n) < kPathSize;
}

/* Reads a description file (the index, or one character set's file),
   which registers or completes the collations it describes.  A missing or
   unreadable file adds nothing. */
bool read_description_file(const char *path, nv_flags flags) {
  return nv_read_charset_file(path, flags);
}

}  // namespace

/* One-time memory aligned to 16 bytes, for the lexer maps and for what the
   init operations build (one-time memory itself aligns to 8). */
void *nv_charset_once_alloc(size_t size) {
  constexpr uintptr_t kAlign = 16;
  if (size > SIZE_MAX - (kAlign - 1)) return nullptr;
  auto raw = reinterpret_cast<uintptr_t>(nv_once_alloc(size + kAlign - 1, 0));
  if (!raw) return nullptr;
  return reinterpret_cast<void *>((raw + kAlign - 1) & ~(kAlign - 1));
}

namespace {

void *cs_alloc(size_t size) { return nv_charset_once_alloc(size); }

void init_available_charsets() {
  if (registry_built()) return;
  lock_guard guard;
  if (registry_built()) return;
  for (auto &slot : all_charsets)
    std::atomic_ref<charset_info *>(slot).store(nullptr, std::memory_order_relaxed);
  init_compiled_charsets(0);
  for (unsigned id = 1; id < NV_ALL_CHARSETS_SIZE; id++) {
    charset_info *cs = all_charsets[id];
    if (cs && cs->ctype && !cs->state_map && init_state_maps(cs))
      std::atomic_ref<charset_info *>(all_charsets[id]).store(nullptr, std::memory_order_relaxed);
  }
  char path[kPathSize];
  if (make_path(path, kIndexFile, "")) read_description_file(path, 0);
  std::atomic_ref<uint32_t>(charset_initialized).store(1, std::memory_order_release);
}

/* The ready path shared by the lookups; cs is the registered slot. */
const charset_info *get_internal_charset(charset_info *cs, nv_flags flags) {
  if (!cs) return nullptr;
  if (load_state(cs) & CS_READY) return cs;
  lock_guard guard;
  uint32_t state = cs->state;
  if (!(state & (CS_COMPILED | CS_LOADED))) {
    char path[kPathSize];
    if (make_path(path, cs->csname ? cs->csname : "", ".xml"))
      read_description_file(path, flags);
    state = cs->state;
  }
  /* A collation from the files is usable only with every table its
     operations read: its own file may have lacked some. */
  if (!(state & CS_COMPILED) && !nv_charset_file_tables_complete(cs)) return nullptr;
  if (!(state & CS_AVAILABLE)) return nullptr;
  if (state & CS_READY) return cs;
  if (cs->cset->init && cs->cset->init(cs, cs_alloc)) return nullptr;
  if (cs->coll->init && cs->coll->init(cs, cs_alloc)) return nullptr;
  std::atomic_ref<uint32_t>(cs->state).fetch_or(CS_READY, std::memory_order_release);
  return cs;
}

void report(int code, const char *what) {
  char index[kPathSize];
  if (!make_path(index, kIndexFile, "")) index[0] = 0;
  nv_error(code, NV_MSG_BELL, what, index);
}

charset_info *find_by_name(const char *name) {
  for (unsigned id = 1; id < NV_ALL_CHARSETS_SIZE; id++) {
    charset_info *cs = load_slot(id);
    if (!cs) continue;
    const char *cs_name = load_name(cs->name);
    if (cs_name && name_cmp(cs_name, name) == 0) return cs;
  }
  return nullptr;
}

charset_info *find_by_csname(const char *csname, uint32_t state) {
  for (unsigned id = 1; id < NV_ALL_CHARSETS_SIZE; id++) {
    charset_info *cs = load_slot(id);
    if (!cs || !(load_state(cs) & state)) continue;
    const char *cs_csname = load_name(cs->csname);
    if (cs_csname && name_cmp(cs_csname, csname) == 0) return cs;
  }
  return nullptr;
}

}  // namespace

/* ------------------------------------------------------------- lexer maps */

bool init_state_maps(charset_info *cs) {
  /* Lexer classes of the SQL scanner (identifier, number, space, and one
     class per special character). */
  enum : uint8_t {
    LEX_CHAR = 1, LEX_IDENT = 2, LEX_CMP_OP = 8, LEX_LONG_CMP_OP = 9, LEX_STRING = 10,
    LEX_COMMENT = 11, LEX_NUMBER_IDENT = 14, LEX_REAL_OR_POINT = 16, LEX_BOOL = 17,
    LEX_EOL = 18, LEX_ESCAPE = 19, LEX_LONG_COMMENT = 20, LEX_END_LONG_COMMENT = 21,
    LEX_SEMICOLON = 22, LEX_SET_VAR = 23, LEX_USER_END = 24, LEX_SKIP = 26, LEX_STRING_OR_DELIMITER = 27,
    LEX_IDENT_OR_HEX = 30, LEX_IDENT_OR_BIN = 31, LEX_IDENT_OR_NCHAR = 32, LEX_STRING_DQ = 33,
  };
  auto *state_map = static_cast<uint8_t *>(nv_charset_once_alloc(256));
  if (!state_map) return true;
  auto *ident_map = static_cast<uint8_t *>(nv_charset_once_alloc(256));
  if (!ident_map) return true;
  for (unsigned b = 0; b < 256; b++) {
    uint8_t c = cs->ctype[b + 1];
    if (c & (CTYPE_UPPER | CTYPE_LOWER))
      state_map[b] = LEX_IDENT;
    else if (c & CTYPE_DIGIT)
      state_map[b] = LEX_NUMBER_IDENT;
    else if (c & CTYPE_SPACE)
      state_map[b] = LEX_SKIP;
    else
      state_map[b] = LEX_CHAR;
  }
  const struct {
    char c;
    uint8_t cls;
  } specials[] = {
      {'!', LEX_CMP_OP},    {'=', LEX_CMP_OP},        {'>', LEX_CMP_OP},
      {'<', LEX_LONG_CMP_OP}, {'#', LEX_COMMENT},     {';', LEX_SEMICOLON},
      {':', LEX_SET_VAR},   {'\\', LEX_ESCAPE},       {'/', LEX_LONG_COMMENT},
      {'*', LEX_END_LONG_COMMENT}, {'$', LEX_IDENT},  {'_', LEX_IDENT},
      {'@', LEX_USER_END},  {'\'', LEX_STRING},       {'`', LEX_STRING_OR_DELIMITER},
      {'"', LEX_STRING_DQ}, {'.', LEX_REAL_OR_POINT}, {'|', LEX_BOOL},
      {'&', LEX_BOOL},
  };
  for (const auto &s : specials) state_map[static_cast<uint8_t>(s.c)] = s.cls;
  state_map[0] = LEX_EOL;
  for (unsigned b = 0; b < 256; b++)
    ident_map[b] = state_map[b] == LEX_IDENT || state_map[b] == LEX_NUMBER_IDENT;
  state_map[uint8_t{'x'}] = state_map[uint8_t{'X'}] = LEX_IDENT_OR_HEX;
  state_map[uint8_t{'b'}] = state_map[uint8_t{'B'}] = LEX_IDENT_OR_BIN;
  state_map[uint8_t{'n'}] = state_map[uint8_t{'N'}] = LEX_IDENT_OR_NCHAR;
  cs->state_map = state_map;
  cs->ident_map = ident_map;
  return false;
}

/* ---------------------------------------------------------------- lookups */

const charset_info *get_charset(unsigned id, nv_flags flags) {
  if (id == default_charset_info->number) return default_charset_info;
  const charset_info *cs = nullptr;
  if (id >= 1 && id < NV_ALL_CHARSETS_SIZE) {
    init_available_charsets();
    cs = get_internal_charset(load_slot(id), flags);
  }
  if (!cs && (flags & NV_FLAG_REPORT)) {
    char number[24] = "#";
    int10_to_str(static_cast<int64_t>(id), number + 1, 10);
    report(EE_UNKNOWN_CHARSET, number);
  }
  return cs;
}

const charset_info *get_charset_by_name(const char *name, nv_flags flags) {
  init_available_charsets();
  const charset_info *cs = get_internal_charset(find_by_name(name), flags);
  if (!cs && (flags & NV_FLAG_REPORT)) report(EE_UNKNOWN_COLLATION, name);
  return cs;
}

const charset_info *get_charset_by_csname(const char *csname, uint32_t state, nv_flags flags) {
  init_available_charsets();
  const charset_info *cs = get_internal_charset(find_by_csname(csname, state), flags);
  if (!cs && (flags & NV_FLAG_REPORT)) report(EE_UNKNOWN_CHARSET, csname);
  return cs;
}

unsigned get_collation_number(const char *name) {
  init_available_charsets();
  const charset_info *cs = find_by_name(name);
  return cs ? cs->number : 0;
}

unsigned get_charset_number(const char *csname, uint32_t state) {
  init_available_charsets();
  const charset_info *cs = find_by_csname(csname, state);
  return cs ? cs->number : 0;
}

const char *get_charset_name(unsigned id) {
  if (id < 1 || id >= NV_ALL_CHARSETS_SIZE) return "?";
  init_available_charsets();
  const charset_info *cs = load_slot(id);
  const char *name = cs ? load_name(cs->name) : nullptr;
  return cs && cs->number == id && name ? name : "?";
}

bool resolve_charset(const char *csname, const charset_info *fallback,
                     const charset_info **cs) {
  *cs = get_charset_by_csname(csname, CS_PRIMARY, 0);
  if (*cs) return false;
  *cs = fallback;
  return true;
}

bool resolve_collation(const char *name, const charset_info *fallback,
                       const charset_info **cs) {
  *cs = get_charset_by_name(name, 0);
  if (*cs) return false;
  *cs = fallback;
  return true;
}

bool nv_charset_same(const charset_info *a, const charset_info *b) {
  return a == b || std::strcmp(a->csname, b->csname) == 0;
}

namespace {
/* A directory that the calling thread's lookups use instead of
   charsets_dir, so that one connection's setting does not change what
   the lookups of other threads read. */
thread_local const char *thread_charsets_dir = nullptr;
}  // namespace

const char *nv_set_thread_charsets_dir(const char *dir) {
  const char *previous = thread_charsets_dir;
  thread_charsets_dir = dir;
  return previous;
}

char *get_charsets_dir(char *buf) {
  /* Leave room for the final slash and the NUL whatever the setting. */
  constexpr size_t kMax = NV_CHARSETS_DIR_SIZE - 2;
  if (thread_charsets_dir) {
    strmake(buf, thread_charsets_dir, kMax);
  } else if (charsets_dir) {
    strmake(buf, charsets_dir, kMax);
  } else {
    strmake(buf, NV_SHAREDIR "/charsets/", kMax);
  }
  size_t n = std::strlen(buf);
  if (n == 0 || buf[n - 1] != '/') {
    buf[n++] = '/';
    buf[n] = 0;
  }
  return buf + n;
}

void free_charsets(void) {
  std::atomic_ref<uint32_t>(charset_initialized).store(0, std::memory_order_release);
}
