#pragma once
// Declares every component table and hook table listed in routine_components.inc, so code that
// names one table (the routine table, tests installing one component) needs no declaration of its
// own.
#include <cstddef>

#include "host/runtime/dispatch.h"
#include "host/runtime/routine_table.h"

#define KVRPV_ROUTINES(x)                \
  extern const RoutineRow x##_routines[]; \
  extern const size_t x##_routine_count;
#define KVRPV_HOOKS(x) KVRPV_ROUTINES(x)
#include "host/runtime/routine_components.inc"
#undef KVRPV_ROUTINES
#undef KVRPV_HOOKS

// Puts the rows of one component table at their addresses in the dispatch table, as the program's
// routine table would (tests and benchmarks that run one component).
inline void install_routines(const RoutineRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
}
