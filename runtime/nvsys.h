/*
  nvsys.h - the public interface of the runtime support library.

  Everything the other subsystems call in the runtime is declared here:
  the heap wrappers and memory roots, the error registry and its hook,
  the thread record, string and integer routines, the formatter and the
  floating-point conversions, and (in their own sections) the containers,
  start-up, files and paths, and the digest, random and compression
  helpers.  Unit-internal helpers stay in their units.

  The runtime keeps C-level names and records because every layer above
  it (character sets, the client library, the driver) shares them; the
  records are standard-layout so that their field order is the documented
  one.

  Every function here may be reached from the driver's exported ODBC
  functions, which are called from C: none lets a C++ exception out.
  Memory comes from the heap wrappers below, whose failure is a null
  result (or the function's documented error); no unit uses a container
  that allocates through operator new.
*/
#ifndef NV_RUNTIME_NVSYS_H
#define NV_RUNTIME_NVSYS_H

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>

/* ------------------------------------------------------------------------
   Flag words
   ------------------------------------------------------------------------ */

/* One unsigned 32-bit word passed to most runtime calls. */
typedef uint32_t nv_flags;

/* Bits 1, 2, 4, 512 and 1024 belong to the file calls (see "Files,
   directories and paths" below). */
/* Memory calls. */
constexpr nv_flags NV_FLAG_FATAL = 8;
constexpr nv_flags NV_FLAG_REPORT = 16;
constexpr nv_flags NV_FLAG_ZEROFILL = 32;
constexpr nv_flags NV_FLAG_ALLOW_NULL = 64;
constexpr nv_flags NV_FLAG_FREE_ON_ERROR = 128;
constexpr nv_flags NV_FLAG_KEEP_ON_ERROR = 256;

/* free_root */
constexpr nv_flags NV_FLAG_KEEP_PREALLOC = 1;
constexpr nv_flags NV_FLAG_MARK_BLOCKS_FREE = 2;

/* Message flags, the third argument of nv_error: only the bell bit is read.
   The runtime passes fixed words that all carry the bell: one for file,
   reallocation and one-time memory errors, one for heap allocation
   failures, one for the disk-full messages. */
constexpr uint32_t NV_MSG_BELL = 4;
constexpr uint32_t NV_MSG_ERROR = 36;
constexpr uint32_t NV_MSG_OUT_OF_MEMORY = 100;
constexpr uint32_t NV_MSG_DISK_FULL = 68;

/* ------------------------------------------------------------------------
   Process exit
   ------------------------------------------------------------------------ */

/* Every exit the runtime decides on (a fatal allocation, a fatal defaults
   error) goes through here, so that it is one place to observe. */
[[noreturn]] void nv_exit(int status);

/* ------------------------------------------------------------------------
   Memory: heap wrappers, memory roots, one-time memory, static settings
   ------------------------------------------------------------------------ */

void *nv_malloc(size_t size, nv_flags flags);
void *nv_realloc(void *block, size_t size, nv_flags flags);
void nv_no_flags_free(void *block);
void *nv_memdup(const void *from, size_t length, nv_flags flags);
char *nv_strdup(const char *from, nv_flags flags);
char *nv_strndup(const char *from, size_t length, nv_flags flags);
/* flags, then pairs (void **address, uint32_t length) ended by a null address */
void *nv_multi_malloc(nv_flags flags, ...);

/* The owner of one block from the wrappers above (not the memory roots),
   for C++ callers: the block goes back with nv_no_flags_free on every
   way out.  T[] for a block of several T (indexing with []). */
struct nv_heap_free {
  void operator()(void *block) const { nv_no_flags_free(block); }
};
template <class T>
using nv_heap_ptr = std::unique_ptr<T, nv_heap_free>;

struct root_block {
  root_block *next; /* next block in its list, null at the end */
  uint64_t left;    /* bytes still free at the end of the block */
  uint64_t size;    /* total size including this 24-byte header */
};
constexpr size_t ROOT_BLOCK_HEADER = sizeof(root_block);
static_assert(ROOT_BLOCK_HEADER == 24);

struct mem_root;

/* Where a root takes its blocks from, and gives them back to at free_root,
   in place of the heap: an owner that frees and refills roots of the same
   kind keeps their blocks (and their pages) for the next one. */
struct root_block_source {
  /* A block of at least `minimum` bytes, header included, with its size
     in the header; null when none can be had (the failure reported). */
  root_block *(*take)(root_block_source *source, const mem_root *root, uint64_t minimum);
  /* The root's blocks, a chain linked through next, none referenced any
     more. */
  void (*give)(root_block_source *source, root_block *chain);
};

struct mem_root {
  root_block *free_blocks;
  root_block *used_blocks;
  root_block *prealloc_block;
  uint64_t min_remainder;
  uint64_t block_size;
  uint32_t block_count;
  uint32_t first_block_misses;
  void (*error_callback)(void);
  root_block_source *block_source; /* null: blocks come from the heap */
};

void init_alloc_root(mem_root *root, size_t block_size, size_t pre_alloc_size);
void *alloc_root(mem_root *root, size_t length);
/* root, then pairs (void **address, uint32_t length) ended by a null address */
void *multi_alloc_root(mem_root *root, ...);
char *strmake_root(mem_root *root, const char *from, size_t length);
char *strdup_root(mem_root *root, const char *from);
void *memdup_root(mem_root *root, const void *from, size_t length);
void free_root(mem_root *root, nv_flags flags);
void reset_root_defaults(mem_root *root, size_t block_size, size_t pre_alloc_size);
void set_prealloc_root(mem_root *root, char *ptr);

void *nv_once_alloc(size_t length, nv_flags flags);
char *nv_once_strdup(const char *from, nv_flags flags);
void *nv_once_memdup(const void *from, size_t length, nv_flags flags);
void nv_once_free(void);
extern root_block *nv_once_root_block;

/* Static settings. */
extern size_t nv_once_extra;         /* 4088 */
extern unsigned int nv_file_limit;   /* 64 */
extern int nv_umask;                 /* 0664, nv_init makes it 0660 */
extern int nv_umask_dir;             /* 0777, nv_init makes it 0700 */
extern unsigned int nv_thread_end_wait_time; /* 5 seconds */

/* ------------------------------------------------------------------------
   Error registry and message output
   ------------------------------------------------------------------------ */

typedef void (*nv_error_hook)(unsigned int code, const char *text, uint32_t msg_flags);
extern nv_error_hook error_handler_hook;       /* nv_message_no_curses */
extern nv_error_hook fatal_error_handler_hook; /* nv_message_no_curses */
extern const char *nv_progname;                /* never set by the library */

constexpr int NV_ERRMSG_SIZE = 512;

/* Codes of globerrs (code = position + 1). */
enum nv_glob_error {
  EE_CANTCREATEFILE = 1,
  EE_READ = 2,
  EE_WRITE = 3,
  EE_BADCLOSE = 4,
  EE_OUTOFMEMORY = 5,
  EE_DELETE = 6,
  EE_LINK = 7,
  EE_EOFERR = 9,
  EE_CANTLOCK = 10,
  EE_CANTUNLOCK = 11,
  EE_DIR = 12,
  EE_STAT = 13,
  EE_CANT_CHSIZE = 14,
  EE_CANT_OPEN_STREAM = 15,
  EE_GETWD = 16,
  EE_SETWD = 17,
  EE_LINK_WARNING = 18,
  EE_OPEN_WARNING = 19,
  EE_DISK_FULL = 20,
  EE_CANT_MKDIR = 21,
  EE_UNKNOWN_CHARSET = 22,
  EE_OUT_OF_FILERESOURCES = 23,
  EE_CANT_READLINK = 24,
  EE_CANT_SYMLINK = 25,
  EE_REALPATH = 26,
  EE_SYNC = 27,
  EE_UNKNOWN_COLLATION = 28,
  EE_FILENOTFOUND = 29,
  EE_FILE_NOT_CLOSED = 30,
  EE_CHANGE_PERMISSIONS = 31,
};
constexpr int EE_ERROR_FIRST = 1;
constexpr int EE_ERROR_LAST = 31;
extern const char *globerrs[EE_ERROR_LAST];

struct errmsgs_range {
  errmsgs_range *next;
  const char **formats;
  int first;
  int last;
};
extern errmsgs_range *nv_errmsgs_list;

void nv_error(int code, uint32_t msg_flags, ...);
void nv_printf_error(int code, const char *format, uint32_t msg_flags, ...);
void nv_printv_error(int code, const char *format, uint32_t msg_flags, va_list args);
void nv_message(int code, const char *text, uint32_t msg_flags);
int nv_error_register(const char **formats, int first, int last);
const char **nv_error_unregister(int first, int last);
void nv_error_unregister_all(void);
void nv_message_no_curses(unsigned int code, const char *text, uint32_t msg_flags);
void wait_for_free_space(const char *filename, int errors);
void init_glob_errs(void);

/* ------------------------------------------------------------------------
   Library and thread start-up
   ------------------------------------------------------------------------ */

struct nv_thread_var {
  int error_number;
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  pthread_t thread;
  uint64_t id;
  uint8_t initialised;
  void *mutex_in_use;
};

/* Process-wide start-up state. */
extern bool nv_init_done;        /* set between nv_init and nv_end */
extern char *home_dir;           /* HOME in internal form, null without HOME */
constexpr size_t NV_HOME_DIR_SIZE = 512;
extern uint32_t THR_thread_count; /* registered threads, under THR_LOCK_threads */

/* The per-thread record lives under this key; it is created by
   nv_thread_global_init. */
extern pthread_key_t THR_KEY_nksys;

/* Global locks, created by nv_thread_global_init with default attributes. */
extern pthread_mutex_t THR_LOCK_threads, THR_LOCK_malloc, THR_LOCK_open,
    THR_LOCK_lock, THR_LOCK_isam, THR_LOCK_nvsys, THR_LOCK_nvsys_log,
    THR_LOCK_nvmem, THR_LOCK_net, THR_LOCK_charset, THR_LOCK_time;
extern pthread_cond_t THR_COND_threads;

/* nv_end flags */
constexpr nv_flags NV_END_CHECK_OPEN_FILES = 1; /* warn about files left open */
constexpr nv_flags NV_END_PRINT_USAGE = 2;      /* print resource usage */

/* Starts the runtime once per process: creation masks, global locks, the
   calling thread's record, the home directory and the UMASK / UMASK_DIR
   settings.  0 on success (also for every later call once it succeeded),
   1 when the thread machinery cannot be set up; a failed start leaves the
   runtime unstarted, so the next call tries again. */
int nv_init(void);
void nv_end(nv_flags flags);

int nv_thread_global_init(void);
void nv_thread_global_end(void);
void nv_thread_destroy_mutex(void);
/* Registers the calling thread: 0 (also when it already is), 1 when its
   record cannot be allocated. */
int nv_thread_init(void);
void nv_thread_end(void);
/* 1 when the registered-thread count fell to `remaining`, 0 after
   nv_thread_end_wait_time seconds. */
int nv_wait_for_other_threads_to_die(uint32_t remaining);
void **nv_thread_var_mutex_in_use(void);
uint64_t nv_thread_dbug_id(void);
const char *nv_thread_name(void);
void nv_threadattr_global_init(void);
int pthread_dummy(int value);

/* The calling thread's record, or null when it has none. */
nv_thread_var *_nv_thread_var(void);
/* Stores a C library error number in the calling thread's record, when it
   has one. */
void nv_set_errno(int error_number);
/* The calling thread's last runtime error number (0 without a record). */
int nv_errno(void);

/* ------------------------------------------------------------------------
   Dynamic arrays and dynamic strings
   ------------------------------------------------------------------------ */

/* Growable array of fixed-size elements stored by value.  A caller may hand
   it a first buffer of its own; that buffer must lie directly behind the
   record (the array heads a larger record), which is how the array knows
   never to free it. */
struct dynamic_array {
  uint8_t *buffer;
  uint32_t count;
  uint32_t capacity;
  uint32_t growth_step;
  uint32_t element_size;
};

/* Results of type bool are true on failure. */
bool init_dynamic_array2(dynamic_array *array, uint32_t element_size,
                         void *init_buffer, uint32_t init_capacity,
                         uint32_t growth_step);
bool init_dynamic_array(dynamic_array *array, uint32_t element_size,
                        uint32_t init_capacity, uint32_t growth_step);
void *alloc_dynamic(dynamic_array *array);
bool insert_dynamic(dynamic_array *array, const void *element);
void *pop_dynamic(dynamic_array *array);
bool allocate_dynamic(dynamic_array *array, uint32_t index);
bool set_dynamic(dynamic_array *array, const void *element, uint32_t index);
void get_dynamic(const dynamic_array *array, void *element, uint32_t index);
void delete_dynamic(dynamic_array *array);
void delete_dynamic_element(dynamic_array *array, uint32_t index);
void freeze_size(dynamic_array *array);
int get_index_dynamic(const dynamic_array *array, const void *element);

/* Growable NUL-terminated text; capacities are multiples of growth_step. */
struct dynamic_string {
  char *text;
  uint64_t length;
  uint64_t capacity;
  uint64_t growth_step;
};

bool init_dynamic_string(dynamic_string *str, const char *init_text,
                         size_t init_size, size_t growth_step);
bool dynstr_set(dynamic_string *str, const char *text);
bool dynstr_realloc(dynamic_string *str, size_t extra);
bool dynstr_append_mem(dynamic_string *str, const char *bytes, size_t count);
bool dynstr_append(dynamic_string *str, const char *text);
bool dynstr_trunc(dynamic_string *str, size_t count);
/* Appends the texts (ended by a null pointer) as one single-quoted word
   for a POSIX shell. */
bool dynstr_append_os_quoted(dynamic_string *str, const char *text, ...);
void dynstr_free(dynamic_string *str);

/* ------------------------------------------------------------------------
   Lists, name lists and sorting
   ------------------------------------------------------------------------ */

/* Intrusive doubly linked list, named by its head node (null when empty). */
struct list_node {
  list_node *prev;
  list_node *next;
  void *data;
};

typedef int (*list_walk_action)(void *data, void *argument);

list_node *list_add(list_node *root, list_node *element);
list_node *list_delete(list_node *root, list_node *element);
list_node *list_cons(void *data, list_node *root);
void list_free(list_node *root, bool free_data);
list_node *list_reverse(list_node *root);
uint32_t list_length(const list_node *root);
int list_walk(list_node *root, list_walk_action action, void *argument);

/* Name list: names followed by a null pointer, lengths followed by 0. */
struct typelib {
  uint32_t count;
  const char *name;
  const char **names;
  uint32_t *name_lengths;
};

/* find_type flags */
constexpr uint32_t FIND_TYPE_NO_PREFIX = 1;   /* whole names only */
constexpr uint32_t FIND_TYPE_NO_OVERWRITE = 2; /* keep the caller's text */
constexpr uint32_t FIND_TYPE_ALLOW_NUMBER = 4; /* accept "#n#" */
constexpr uint32_t FIND_TYPE_COMMA_TERM = 8;   /* a comma ends the name */

/* Position + 1 of the name, 0 for none, -1 for an ambiguous prefix.  Unless
   FIND_TYPE_NO_OVERWRITE is given, a prefix or number match copies the full
   name over x, which must then hold the longest name. */
int find_type(char *x, const typelib *lib, uint32_t flags);
int find_type_or_exit(const char *x, const typelib *lib, const char *option);
uint64_t find_typeset(const char *x, const typelib *lib, int *error_position);
const char *get_type(const typelib *lib, uint32_t index);
void make_type(char *to, uint32_t position, const typelib *lib);
typelib *copy_typelib(mem_root *root, const typelib *from);

typedef int (*qsort_cmp)(const void *a, const void *b);
/* Sorts in place; not stable. */
void nv_qsort(void *base, size_t count, size_t size, qsort_cmp compare);

/* ------------------------------------------------------------------------
   Files, directories and paths
   ------------------------------------------------------------------------ */

/* The bits of the flag word that the file calls read. */
constexpr nv_flags NV_FLAG_REPORT_NOT_FOUND = 1; /* report a failed open */
constexpr nv_flags NV_FLAG_ALL_OR_REPORT = 2;    /* short transfer: error, reported */
constexpr nv_flags NV_FLAG_ALL_OR_ERROR = 4;     /* short transfer: error; success is 0 */
constexpr nv_flags NV_FLAG_READ_FULL = 512;      /* nv_read: go on after a short read;
                                                    nv_dir: do not sort */
constexpr nv_flags NV_FLAG_STAT_ENTRIES = 1024;  /* nv_dir: stat each entry and keep
                                                    the owner-readable ones */

/* A path buffer, terminator included, and the longest file part of it. */
constexpr size_t NV_PATH_SIZE = 512;
constexpr size_t NV_NAME_SIZE = 256;

/* The failure result of the transfer calls (nv_read, nv_fread, nv_fwrite). */
constexpr size_t NV_FILE_ERROR = static_cast<size_t>(-1);

/* Registry of open descriptors and streams, indexed by descriptor. */
enum nv_file_type : uint32_t {
  NV_FILE_UNOPEN = 0,
  NV_FILE_BY_OPEN = 1,
  NV_STREAM_BY_FOPEN = 3,
  NV_STREAM_BY_FDOPEN = 4,
};
struct file_info_entry {
  char *name; /* owned heap copy, null when the slot is free */
  nv_file_type type;
};
constexpr unsigned int NV_FILE_INFO_SLOTS = 64; /* the array; nv_file_limit may only lower it */
extern file_info_entry nv_file_info[NV_FILE_INFO_SLOTS];
/* Under THR_LOCK_open: open descriptors, open streams, both opened in total. */
extern uint32_t nv_file_opened;
extern uint32_t nv_stream_opened;
extern uint32_t nv_file_total_opened;
/* True for a descriptor that has a named slot in the registry. */
bool nv_file_slot(int fd);
/* Under THR_LOCK_open: empties the slot of a closed descriptor and hands
   back its name for the caller to free (null when the slot was empty). */
char *nv_file_forget(int fd);

/* Cached current directory, ending with "/"; empty while unknown. */
extern char curr_dir[NV_PATH_SIZE];

int nv_open(const char *path, int open_flags, nv_flags flags);
int nv_register_filename(int fd, const char *name, nv_file_type type,
                         int error_code, nv_flags flags);
int nv_close(int fd, nv_flags flags);
size_t nv_read(int fd, void *buffer, size_t count, nv_flags flags);
const char *nv_filename(int fd);
int nv_sync(int fd, nv_flags flags);
int nv_sync_dir(const char *dir_name, nv_flags flags);
int nv_sync_dir_by_file(const char *file_name, nv_flags flags);

FILE *nv_fopen(const char *path, int open_flags, nv_flags flags);
int nv_fclose(FILE *stream, nv_flags flags);
FILE *nv_fdopen(int fd, const char *name, int open_flags, nv_flags flags);
size_t nv_fread(FILE *stream, void *buffer, size_t count, nv_flags flags);
size_t nv_fwrite(FILE *stream, const void *data, size_t count, nv_flags flags);
int64_t nv_fseek(FILE *stream, int64_t position, int whence);
int64_t nv_ftell(FILE *stream);
int nv_fileno(FILE *stream);

struct dir_entry {
  char *name;
  struct stat *status; /* null unless the listing was asked to stat */
};
struct dir_listing {
  dir_entry *entries;
  uint32_t count;
  dynamic_array array; /* holds the dir_entry records */
  mem_root root;       /* holds the names and status records */
};

struct stat *nv_stat(const char *path, struct stat *area, nv_flags flags);
int nv_fstat(int fd, struct stat *area);
dir_listing *nv_dir(const char *path, nv_flags flags);
void nv_dirend(dir_listing *listing);

int nv_getwd(char *buffer, size_t size, nv_flags flags);
int nv_setwd(const char *dir, nv_flags flags);
int nv_readlink(char *to, const char *path, nv_flags flags);
int nv_symlink(const char *target, const char *link_name, nv_flags flags);
bool nv_is_symlink(const char *path);
int nv_realpath(char *to, const char *path, nv_flags flags);

/* fn_format flags */
constexpr uint32_t NV_FN_REPLACE_DIR = 1;
constexpr uint32_t NV_FN_REPLACE_EXT = 2;
constexpr uint32_t NV_FN_UNPACK_DIR = 4;
constexpr uint32_t NV_FN_PACK_DIR = 8;
constexpr uint32_t NV_FN_RESOLVE_SYMLINKS = 16;
constexpr uint32_t NV_FN_RETURN_REAL_PATH = 32;
constexpr uint32_t NV_FN_SAFE_PATH = 64;       /* null when the result does not fit */
constexpr uint32_t NV_FN_RELATIVE_PATH = 128;
constexpr uint32_t NV_FN_APPEND_EXT = 256;

/* Destinations are path buffers of NV_PATH_SIZE bytes. */
size_t dirname_length(const char *name);
size_t dirname_part(char *to, const char *name, size_t *to_length);
char *convert_dirname(char *to, const char *from, const char *from_end);
const char *fn_ext(const char *name);
size_t strlength(const char *str);
size_t strip_sp(char *str);
char *fn_format(char *to, const char *name, const char *dir,
                const char *extension, uint32_t flags);
size_t cleanup_dirname(char *to, const char *from);
size_t normalize_dirname(char *to, const char *from);
size_t unpack_dirname(char *to, const char *from);
size_t unpack_filename(char *to, const char *from);
void pack_dirname(char *to, const char *from);
char *intern_filename(char *to, const char *from);
size_t system_filename(char *to, const char *from);
bool test_if_hard_path(const char *path);
bool has_path(const char *name);
char *nv_load_path(char *to, const char *path, const char *prefix);
char *directory_file_name(char *to, const char *dir);

/* ------------------------------------------------------------------------
   Option files
   ------------------------------------------------------------------------ */

/* Search settings of the last load that found them: the forced file (only
   it is read), the extra file (read at the empty entry of the directory
   list) and the group suffix (every wanted group is also wanted with it
   appended). */
extern const char *nv_defaults_file;
extern const char *nv_defaults_extra_file;
extern const char *nv_defaults_group_suffix;
/* The directory list of the last successful load_defaults; it lives in
   that load's root. */
extern const char **default_directories;
/* Option-file extensions, ended by a null pointer. */
extern const char *f_extensions[];
/* Placed between the options from files and the command-line arguments. */
extern const char *const args_separator;

/* Directory list: at most this many entries and a terminating null. */
constexpr size_t NV_DEFAULT_DIRS_SIZE = 7;

/* Called once per group header (option null) and once per option line. */
typedef int (*option_line_handler)(void *context, const char *group,
                                   const char *option);

/* The context of handle_default_option. */
struct option_file_context {
  mem_root *alloc;       /* the load's root: option copies live here */
  dynamic_array *args;   /* of char *: the collected option strings */
  typelib *group;        /* the wanted groups */
};

/* Replaces *argc / *argv by [program name, options from files,
   args_separator, remaining arguments, null]; the vector owns its memory
   and is released with free_defaults.  0, or 1 when a file was wrong or a
   required file missing (the vector is built all the same).  Running out
   of memory ends the process (status 1) through nv_exit. */
int nv_load_defaults(const char *conf_file, const char **groups, int *argc,
                     char ***argv, const char ***directories);
int load_defaults(const char *conf_file, const char **groups, int *argc,
                  char ***argv);
void free_defaults(char **argv);

/* 0, 1 on error, 2 when the suffixed group names cannot be allocated. */
int nv_search_option_files(const char *conf_file, int argc, char **argv,
                           uint32_t *args_used, option_line_handler func,
                           void *func_ctx, const char **directories);
/* 0 read (or ignored), 1 not found or unreadable, -1 error. */
int search_default_file_with_ext(option_line_handler func, void *func_ctx,
                                 const char *dir, const char *ext,
                                 const char *config_file, int recursion_level);
/* The number of leading --defaults-file=, --defaults-extra-file= and
   --defaults-group-suffix= switches after element 0; only the outputs of
   the switches found are written. */
int get_defaults_options(int argc, char **argv, const char **defaults,
                         const char **extra_defaults, const char **group_suffix);
int handle_default_option(void *context, const char *group_name,
                          const char *option);
void nv_print_default_files(const char *conf_file);
void print_defaults(const char *conf_file, const char **groups);
const char **init_default_directories(mem_root *alloc);

/* ------------------------------------------------------------------------
   SHA-1, random numbers, compression and clocks
   ------------------------------------------------------------------------ */

constexpr size_t SHA1_HASH_SIZE = 20;

struct sha1_context {
  uint64_t length_bits;
  uint32_t intermediate_hash[SHA1_HASH_SIZE / 4];
  int32_t computed;
  int32_t corrupted;
  int16_t block_index;
  uint8_t message_block[64];
};

int norvik_sha1_reset(sha1_context *context);
int norvik_sha1_input(sha1_context *context, const uint8_t *bytes, uint32_t count);
int norvik_sha1_result(sha1_context *context, uint8_t digest[SHA1_HASH_SIZE]);
void SHA1ProcessMessageBlock(sha1_context *context);

struct nv_rnd_state {
  uint64_t seed1;
  uint64_t seed2;
  uint64_t max_value;
  double max_value_dbl;
};

void nv_rnd_init(nv_rnd_state *state, uint64_t seed1, uint64_t seed2);
double nv_rnd(nv_rnd_state *state);

/* Packets shorter than this are never compressed. */
constexpr size_t NV_MIN_COMPRESS_LENGTH = 50;

/* On return *uncompressed_length is 0 when the packet stays as it was. */
bool nv_compress(uint8_t *packet, size_t *length, size_t *uncompressed_length);
uint8_t *nv_compress_alloc(const uint8_t *packet, size_t *length,
                           size_t *uncompressed_length);
/* capacity: the bytes the packet buffer can hold; a stream that announces
   more is refused before it is inflated. */
bool nv_uncompress(uint8_t *packet, size_t length, size_t *uncompressed_length,
                   size_t capacity);
int packfrm(const uint8_t *data, size_t length, uint8_t **blob, size_t *blob_length);
int unpackfrm(uint8_t **data, size_t *length, const uint8_t *blob);

uint64_t nv_clock(void);
uint64_t nv_getsystime(void);
time_t nv_time(nv_flags flags);
uint64_t nv_micro_time(void);
uint64_t nv_micro_time_and_time(time_t *seconds);
time_t nv_time_possible_from_micro(uint64_t microseconds);
int nv_sleep(uint64_t microseconds);

void bchange(uint8_t *dst, size_t old_length, const uint8_t *src, size_t new_length,
             size_t total_length);
void bmove_upp(uint8_t *dst_end, const uint8_t *src_end, size_t count);

/* ------------------------------------------------------------------------
   String and integer routines
   ------------------------------------------------------------------------ */

/* 10 to the powers 0 to 19: every power of ten a 64-bit unsigned holds. */
inline constexpr std::array<uint64_t, 20> nv_pow10 = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t &p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();
static_assert(nv_pow10[19] == 10000000000000000000ULL);

char *int2str(int64_t value, char *dst, int radix, int upcase);
char *int10_to_str(int64_t value, char *dst, int radix);
uint64_t nv_strtoll10(const char *nptr, char **endptr, int *error);
const char *str2int(const char *src, int radix, int64_t lower, int64_t upper, int64_t *val);
int is_prefix(const char *s, const char *t);
char *strend(const char *s);
char *strcend(const char *s, char c);
char *strfill(char *s, size_t n, char fill);
char *strmake(char *dst, const char *src, size_t length);
char *strnmov(char *dst, const char *src, size_t n);
/* destination, then sources ended by a null pointer */
char *strxmov(char *dst, const char *src, ...);
char *strxnmov(char *dst, size_t len, const char *src, ...);

/* ------------------------------------------------------------------------
   Formatted output
   ------------------------------------------------------------------------ */

size_t nv_vsnprintf(char *to, size_t n, const char *fmt, va_list ap);
size_t nv_snprintf(char *to, size_t n, const char *fmt, ...);

/* ------------------------------------------------------------------------
   Floating-point conversion
   ------------------------------------------------------------------------ */

enum nv_gcvt_arg_type { NV_GCVT_ARG_FLOAT, NV_GCVT_ARG_DOUBLE };

/* Room a caller's buffer needs for nv_fcvt with precision p: sign, the
   integer part of the largest double (309 digits), point, p decimals and
   the terminating NUL.  A negative precision counts as 0. */
constexpr size_t NV_FCVT_MAX_LEN(size_t precision) { return 311 + precision + 1; }

/* The size of the conversion pool each conversion takes on the stack. */
constexpr size_t DTOA_BUFF_SIZE = 3360;

/* Digits of d without trailing zeros: mode 4 at most ndigits significant
   digits, mode 5 at most ndigits digits after the point, either way the
   shortest string that reads back as d when that is shorter.  *decpt is
   the number of digits before the point (9999 for infinity and NaN), *sign
   the sign bit, *rve the end of the digits.  The string is put in buf, or
   on the heap when it does not fit (null when that fails); release it with
   dtoa_free. */
char *dtoa(double d, int mode, int ndigits, int *decpt, int *sign, char **rve,
           char *buf, size_t buf_size);
void dtoa_free(char *gonna_die, char *buf, size_t buf_size);
/* to needs NV_FCVT_MAX_LEN(precision) bytes. */
size_t nv_fcvt(double x, int precision, char *to, bool *error);
/* to needs width + 1 bytes. */
size_t nv_gcvt(double x, nv_gcvt_arg_type type, int width, char *to, bool *error);
/* *end: in, the end of the text; out, the end of the number. */
double nv_strtod(const char *str, char **end, int *error);
double nv_atof(const char *src);

/* ------------------------------------------------------------------------
   Hash table
   ------------------------------------------------------------------------ */

struct charset_info;

/* Linear hashing: slot i is also the head of bucket i, records occupy
   slots 0 to record_count - 1, and each insert or delete splits or merges
   one bucket.  The table holds record pointers only; keys are read from
   the records. */
constexpr uint32_t NV_HASH_UNIQUE = 1;
constexpr uint32_t NV_HASH_NO_SLOT = 0xFFFFFFFFu; /* ends a chain; empty search state */

struct nv_hash_slot {
  uint32_t next;
  void *record;
};

/* Key of a record and its length; first is true in the uniqueness check. */
typedef const uint8_t *(*nv_hash_get_key)(const void *record, size_t *length, bool first);
typedef void (*nv_hash_free_record)(void *record);
/* Non-zero stops nv_hash_iterate. */
typedef int (*nv_hash_walk_action)(void *record, void *argument);

struct nv_hash {
  uint64_t key_offset;
  uint64_t key_length;
  uint64_t mask_size;
  uint64_t record_count;
  uint32_t flags;
  dynamic_array slots; /* of nv_hash_slot */
  nv_hash_get_key get_key;
  nv_hash_free_record free_record;
  const charset_info *charset;
};

/* Results of type bool are true on failure.  A key length of 0 in a
   search or update means the table's key_length. */
bool _nv_hash_init(nv_hash *hash, uint32_t growth_step, const charset_info *charset,
                   uint32_t initial_size, size_t key_offset, size_t key_length,
                   nv_hash_get_key get_key, nv_hash_free_record free_record,
                   uint32_t flags);
bool nv_hash_insert(nv_hash *hash, void *record);
void *nv_hash_search(const nv_hash *hash, const uint8_t *key, size_t length);
void *nv_hash_first(const nv_hash *hash, const uint8_t *key, size_t length,
                    uint32_t *state);
void *nv_hash_next(const nv_hash *hash, const uint8_t *key, size_t length,
                   uint32_t *state);
bool nv_hash_delete(nv_hash *hash, void *record);
bool nv_hash_update(nv_hash *hash, void *record, const uint8_t *old_key,
                    size_t old_key_length);
void *nv_hash_element(const nv_hash *hash, uint64_t index);
void nv_hash_replace(nv_hash *hash, uint32_t state, void *new_record);
bool nv_hash_iterate(const nv_hash *hash, nv_hash_walk_action action, void *argument);
void nv_hash_reset(nv_hash *hash);
void nv_hash_free(nv_hash *hash);

/* ------------------------------------------------------------------------
   XML reader
   ------------------------------------------------------------------------ */

constexpr int NV_XML_FLAG_RELATIVE_NAMES = 1; /* callbacks get bare names */
constexpr int NV_XML_FLAG_SKIP_TEXT_NORMALIZATION = 2; /* keep surrounding white space */
constexpr int NV_XML_NODE_TAG = 0;
constexpr int NV_XML_NODE_ATTR = 1;

struct nv_xml_parser;
/* text is not NUL-terminated (a null name with length 0 when an element
   closes itself under relative names).  A non-zero result stops the parse;
   the result of a text's value call is ignored. */
typedef int (*nv_xml_callback)(nv_xml_parser *parser, const char *text, size_t length);

/* path_end points into path: the record must not be copied while in use. */
struct nv_xml_parser {
  int32_t flags;
  int32_t node_type;
  char error_text[128];
  char path[128];
  char *path_end;
  const char *input_begin;
  const char *input_current;
  const char *input_end;
  void *user_data;
  nv_xml_callback enter_callback;
  nv_xml_callback value_callback;
  nv_xml_callback leave_callback;
};

void nv_xml_parser_create(nv_xml_parser *parser);
void nv_xml_parser_free(nv_xml_parser *parser);
void nv_xml_set_enter_handler(nv_xml_parser *parser, nv_xml_callback callback);
void nv_xml_set_value_handler(nv_xml_parser *parser, nv_xml_callback callback);
void nv_xml_set_leave_handler(nv_xml_parser *parser, nv_xml_callback callback);
void nv_xml_set_user_data(nv_xml_parser *parser, void *user_data);
/* 0 on success; 1 with error_text set, or after a callback's failure. */
int nv_xml_parse(nv_xml_parser *parser, const char *document, size_t length);
const char *nv_xml_error_string(const nv_xml_parser *parser);
/* Column and line (both from 0) of the reading position. */
size_t nv_xml_error_pos(const nv_xml_parser *parser);
size_t nv_xml_error_lineno(const nv_xml_parser *parser);

#endif /* NV_RUNTIME_NVSYS_H */
