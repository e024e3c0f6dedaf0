#pragma once
// The routine table: every native game routine at its guest entry address, sorted.
//
// Each component keeps its rows in a table of its own and names it in routine_components.inc;
// host hooks name theirs as hook tables, whose rows take the place of the game routine at the
// same address.
#include <cstddef>
#include <vector>

#include "host/runtime/dispatch.h"

struct RoutineTableView {
  const RoutineRow* rows;
  size_t count;
};

// The merged table, built on first use: sorted by address, one row per address (a hook row
// replacing the game row). Two game rows at one address are a fatal stop.
RoutineTableView routine_table();

// Builds a merged table from given component and hook tables (the program's own use the lists
// in routine_components.inc). The result is owned by the caller's vector.
struct RoutineTableSource {
  const RoutineRow* rows;
  size_t count;
};
void routine_table_merge(const RoutineTableSource* components, size_t component_count,
                         const RoutineTableSource* hooks, size_t hook_count, std::vector<RoutineRow>& out);
