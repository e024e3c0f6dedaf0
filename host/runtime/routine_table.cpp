/*
 * Joins the row tables of the single components into one vector sorted by guest address, then lays
 * the hook rows over it. The component list is expanded twice with opposite macro definitions, so
 * each entry lands in exactly one of the two arrays below. The first request for the table runs
 * the merge, and later ones return a view of the same static vector.
 */
#include "host/runtime/routine_table.h"

#include <algorithm>

#include "host/runtime/log.h"
#include "host/runtime/routine_components.h"

namespace {
// The closing empty entry keeps the array valid even with no component listed; routine_table()
// subtracts it from the count.
const RoutineTableSource kComponents[] = {
#define KVRPV_ROUTINES(x) {x##_routines, x##_routine_count},
#define KVRPV_HOOKS(x)
#include "host/runtime/routine_components.inc"
#undef KVRPV_ROUTINES
#undef KVRPV_HOOKS
    {nullptr, 0}};
const RoutineTableSource kHooks[] = {
#define KVRPV_ROUTINES(x)
#define KVRPV_HOOKS(x) {x##_routines, x##_routine_count},
#include "host/runtime/routine_components.inc"
#undef KVRPV_ROUTINES
#undef KVRPV_HOOKS
    {nullptr, 0}};

bool by_address(const RoutineRow& a, const RoutineRow& b) { return a.address < b.address; }
}  // namespace

void routine_table_merge(const RoutineTableSource* components, size_t component_count,
                         const RoutineTableSource* hooks, size_t hook_count, std::vector<RoutineRow>& out) {
  out.clear();
  for (size_t i = 0; i < component_count; ++i) out.insert(out.end(), components[i].rows, components[i].rows + components[i].count);
  // Sorting puts equal addresses side by side for the check below, and stability keeps them in
  // list order, so the message names the earlier component first.
  std::stable_sort(out.begin(), out.end(), by_address);
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].address == out[i - 1].address) {
      host_fatal("routine %08x defined twice (%s, %s)", out[i].address, out[i - 1].name, out[i].name);
    }
  }
  for (size_t h = 0; h < hook_count; ++h) {
    for (size_t i = 0; i < hooks[h].count; ++i) {
      const RoutineRow& row = hooks[h].rows[i];
      // The vector stays sorted after each hook row, so this search also finds rows added by
      // earlier hooks: of two hooks at one address, the later wins.
      auto it = std::lower_bound(out.begin(), out.end(), row, by_address);
      if (it != out.end() && it->address == row.address) {
        *it = row;
      } else {
        out.insert(it, row);
      }
    }
  }
}

RoutineTableView routine_table() {
  static std::vector<RoutineRow> table;
  static bool built = false;
  if (!built) {
    routine_table_merge(kComponents, sizeof kComponents / sizeof kComponents[0] - 1, kHooks,
                        sizeof kHooks / sizeof kHooks[0] - 1, table);
    built = true;
  }
  return {table.data(), table.size()};
}
