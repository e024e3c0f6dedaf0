/*
 * Expands one component list three times: into declarations, an array of writer functions and an
 * array of row tables. Loading runs the writers first, then checks each component's image-bound
 * rows and enters them in the dispatch table. The row addresses are read from guest memory, so the
 * image must be mapped and the dispatch table built beforehand.
 */
#include "host/runtime/placement.h"

#include "host/runtime/log.h"

#define KVRPV_STAND_IN(x) void x##_stand_in_write();
#define KVRPV_IMAGE_BOUND(x)              \
  extern const ImageBoundRow x##_image_bound[]; \
  extern const size_t x##_image_bound_count;
#include "host/runtime/placement_components.inc"
#undef KVRPV_STAND_IN
#undef KVRPV_IMAGE_BOUND

namespace {
struct ImageBoundSource {
  const ImageBoundRow* rows;
  size_t count;
};
using StandInWriter = void (*)();

// The closing nullptr ends the loop in placement_load and keeps the array valid even if the list
// names no writer.
const StandInWriter kStandInWriters[] = {
#define KVRPV_STAND_IN(x) x##_stand_in_write,
#define KVRPV_IMAGE_BOUND(x)
#include "host/runtime/placement_components.inc"
#undef KVRPV_STAND_IN
#undef KVRPV_IMAGE_BOUND
    nullptr};

const ImageBoundSource kImageBound[] = {
#define KVRPV_STAND_IN(x)
#define KVRPV_IMAGE_BOUND(x) {x##_image_bound, x##_image_bound_count},
#include "host/runtime/placement_components.inc"
#undef KVRPV_STAND_IN
#undef KVRPV_IMAGE_BOUND
    {nullptr, 0}};
}  // namespace

void placement_bind_image(const ImageBoundRow* rows, size_t count) {
  // Check every row before entering any, so a row cannot pass because an earlier row of the same
  // load already holds its address.
  for (size_t i = 0; i < count; ++i) {
    const ImageBoundRow& row = rows[i];
    // Entries are 4-byte words: entry 3 of a table at 0x401000 is read from 0x40100C.
    const uint32_t address = guest_r32(row.table + 4 * row.index);
    const char* wrong = nullptr;
    if (address < kGuestCodeStart || address >= kGuestCodeEnd) {
      wrong = "lies outside the game's code";
    } else if (GuestRoutine held = dispatch_table_get(address); held && held != row.routine) {
      wrong = "already holds another routine";
    } else {
      // Rows may share an address when they name the same routine. Looking back at earlier rows is
      // enough, since each pair is compared when its later row comes up.
      for (size_t j = 0; j < i; ++j) {
        if (guest_r32(rows[j].table + 4 * rows[j].index) == address && rows[j].routine != row.routine) {
          wrong = "is bound to another routine too";
          break;
        }
      }
    }
    if (wrong) {
      host_fatal("the program's table at %08x entry %u (%s) holds %08x, which %s", row.table, row.index, row.name,
                 address, wrong);
    }
  }
  for (size_t i = 0; i < count; ++i) dispatch_table_set(guest_r32(rows[i].table + 4 * rows[i].index), rows[i].routine);
}

void placement_load() {
  for (const StandInWriter* w = kStandInWriters; *w; ++w) (*w)();
  for (const ImageBoundSource* s = kImageBound; s->rows; ++s) placement_bind_image(s->rows, s->count);
}
