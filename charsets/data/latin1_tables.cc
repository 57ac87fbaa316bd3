/* latin1 (latin1_swedish_ci) class, case and sort tables. */
#include "charsets/nv_ctype.h"

/* Filled in with the latin1 character set. */
const uint8_t ctype_latin1[257] = {};
const uint8_t to_lower_latin1[256] = {};
const uint8_t to_upper_latin1[256] = {};
const uint8_t sort_order_latin1[256] = {};
