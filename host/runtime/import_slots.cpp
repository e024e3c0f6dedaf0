/*
 * Maps import names to slots in a fixed table and calls functions through them. A slot is the
 * guest address of a word that holds the function's address, not the function itself. Slots have
 * to be recorded before a call by name can find them.
 */
#include "host/runtime/import_slots.h"

#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

constexpr size_t kImportNameBytes = 64;

struct ImportSlot {
  char name[kImportNameBytes];
  uint32_t slot;
};

ImportSlot g_slots[kImportSlotCapacity];
uint32_t g_count = 0;

// Linear, case-sensitive search of the entries in use.
ImportSlot* find(const char* name) {
  for (uint32_t i = 0; i < g_count; ++i) {
    if (std::strcmp(g_slots[i].name, name) == 0) return &g_slots[i];
  }
  return nullptr;
}

}  // namespace

void guest_import_slot_record(const char* name, uint32_t slot) {
  if (!name || !*name) return;
  if (ImportSlot* s = find(name)) {
    // Updating in place uses no new entry, so this works even with a full table.
    s->slot = slot;
    return;
  }
  if (g_count == kImportSlotCapacity) host_fatal("import slot table full (%u imports)", kImportSlotCapacity);
  ImportSlot& s = g_slots[g_count++];
  std::strncpy(s.name, name, sizeof s.name - 1);
  s.name[sizeof s.name - 1] = 0;
  s.slot = slot;
}

uint32_t guest_import_slot(const char* name) {
  const ImportSlot* s = find(name);
  return s ? s->slot : 0;
}

uint32_t guest_import_call(GuestCpuState& c, const char* name, uint32_t return_address,
                           std::initializer_list<uint32_t> args) {
  uint32_t slot = guest_import_slot(name);
  if (slot == 0) host_fatal("the game's program has no import %s", name);
  return guest_slot_call(c, slot, return_address, args);
}

uint32_t guest_slot_call(GuestCpuState& c, uint32_t slot, uint32_t return_address,
                         std::initializer_list<uint32_t> args) {
  // The target is read from guest memory at each call, so a rewritten slot takes effect at once.
  return call_stdcall(c, guest_r32(slot), return_address, args);
}

// Old entries stay in the array, but searches stop at the count.
void guest_import_slots_reset() { g_count = 0; }
