/*
  nv_rnd - the runtime's two-seed pseudo-random generator.

  The constants below are part of the wire contract, not a tuning choice:
  the older password scramble is produced and checked with this generator,
  so the login code and the project's test server must use exactly these:

    modulus (maximum)  0x3FFFFFFF  (1073741823)
    multiplier         3
    addend             33

    seed1 = (seed1 * 3 + seed2) % 0x3FFFFFFF
    seed2 = (seed1 + seed2 + 33) % 0x3FFFFFFF
    result = seed1 / (double) 0x3FFFFFFF      -- in [0, 1)

  This is not a source of secrets.
*/
#include "runtime/nvsys.h"

namespace {
constexpr uint64_t RND_MAX = 0x3FFFFFFF;
constexpr uint64_t RND_MULTIPLIER = 3;
constexpr uint64_t RND_ADDEND = 33;
}  // namespace

void nv_rnd_init(nv_rnd_state *state, uint64_t seed1, uint64_t seed2) {
  state->max_value = RND_MAX;
  state->max_value_dbl = static_cast<double>(RND_MAX);
  state->seed1 = seed1 % RND_MAX;
  state->seed2 = seed2 % RND_MAX;
}

double nv_rnd(nv_rnd_state *state) {
  /* Both seeds stay below the modulus, so the products cannot overflow. */
  state->seed1 = (state->seed1 * RND_MULTIPLIER + state->seed2) % state->max_value;
  state->seed2 = (state->seed1 + state->seed2 + RND_ADDEND) % state->max_value;
  return static_cast<double>(state->seed1) / state->max_value_dbl;
}
