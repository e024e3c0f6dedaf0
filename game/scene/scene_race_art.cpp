// The track art buffer and its resource containers: the buffer allocated before the race, the
// art file read whole into it, the tree of containers tagged "wwww" relocated in place (every
// entry offset turned into an address), the accessors of container entries, and the loop that
// loads the track's object models.
//
// The relocation bounds every offset by the art file it came from (offsets wrap as the processor's
// addition does, so an item may lie before its container): an entry that points outside the file, a container whose entries run past it, a container reached a second time or nesting
// deeper than kArtMaxDepth end in one logged stop naming the file. So does a file whose top level
// is not a container of at least four entries or has no model container at entry 3.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "game/scene/scene_race.h"
#include "game/scene/scene_race_internal.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"


namespace {

constexpr uint32_t kArtMaxDepth = 32;
// The name is formatted into room of its own and refused when it does not fit the game's buffer.
constexpr uint32_t kArtNameRoom = 512;

TrackArtFile g_art_file;

std::string art_read_text(uint32_t at, uint32_t limit) {
  std::string s;
  for (uint32_t i = 0; i < limit && at + i < kGuestMemorySize; ++i) {
    const char ch = static_cast<char>(guest_r8(at + i));
    if (ch == 0) break;
    s += ch;
  }
  return s;
}

// The memory-manager block whose data holds `item`: its end and name (walked as the manager's own
// look-ups walk the heap chains).
bool art_find_block(uint32_t item, uint32_t* start, uint32_t* end, std::string* name) {
  for (uint32_t n = 0; n < kHeapCapacity; ++n) {
    const uint32_t entry = kHeapTable + kHeapEntryBytes * n;
    const uint32_t tail = guest_r32(entry + kHeapTail), head = guest_r32(entry + kHeapHead);
    if (tail == 0 || head == 0 || head >= kGuestMemorySize - kBlockRecordBytes) continue;
    uint32_t r = guest_r32(head + kBlockNext);
    for (uint32_t steps = 0; r != 0 && r != tail && steps < (1u << 20); ++steps) {
      if (r >= kGuestMemorySize - kBlockRecordBytes) break;
      const uint32_t data = guest_r32(r + kBlockData), size = guest_r32(r + kBlockSize);
      if ((guest_r32(r + kBlockFlags) & kMemFlagSentinel) == 0 && item >= data && item - data < size) {
        *start = data;
        *end = data + size;
        *name = art_read_text(r + kBlockName, kBlockNameBytes);
        return true;
      }
      r = guest_r32(r + kBlockNext);
    }
  }
  return false;
}

struct ArtWalk {
  uint32_t start, end;
  const std::string& name;
  std::set<uint32_t> seen;
};

uint32_t art_relocate(ArtWalk& w, uint32_t item, uint32_t depth) {
  // An item too short to hold a tag is leaf data.
  if (static_cast<uint64_t>(item) + 4 > w.end || guest_r32(item) != kContainerTag) return item;
  const uint32_t at = item - w.start;
  if (static_cast<uint64_t>(item) + 8 > w.end)
    scene_race::refuse_art_file(w.name, "the container at offset %u is cut short", at);
  const uint32_t count = guest_r32(item + 4);
  const uint32_t entries = count + 1;
  if (entries < 2) return item + 8;
  const uint64_t table_end = static_cast<uint64_t>(item) + 8 + 4ull * entries;
  if (table_end > w.end)
    scene_race::refuse_art_file(w.name, "the container at offset %u has %u entries, more than the file holds", at,
                                entries);
  if (depth >= kArtMaxDepth)
    scene_race::refuse_art_file(w.name, "containers nest deeper than %u at offset %u", kArtMaxDepth, at);
  // A container met again is either its own ancestor (a cycle) or shared with another entry,
  // whose words are no longer offsets.
  if (!w.seen.insert(item).second)
    scene_race::refuse_art_file(w.name, "the container at offset %u is reached a second time", at);
  uint32_t last = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t slot = item + 8 + 4 * i;
    const uint32_t off = guest_r32(slot);
    if (off != 0) {
      // Offsets wrap as the processor's addition does, so an item may lie before its container;
      // it must lie inside the file.
      const uint32_t target = item + off;
      if (target < w.start || target >= w.end)
        scene_race::refuse_art_file(w.name, "entry %u of the container at offset %u points outside the file", i, at);
      last = art_relocate(w, target, depth + 1);
    }
    guest_w32(slot, last);
    guest_loop_tick();
  }
  return item + 8;
}

}  // namespace

const TrackArtFile& track_art_file() { return g_art_file; }
void track_art_file_forget() { g_art_file = TrackArtFile{}; }

namespace scene_race {

ArtBounds art_bounds_of(GuestCpuState& c, uint32_t item, uint32_t return_address) {
  ArtBounds b;
  // Anything in the buffer the art file was read into belongs to that file, however short it was.
  if (g_art_file.buffer != 0 && item >= g_art_file.buffer && item - g_art_file.buffer < kTrackArtBufferBytes) {
    b.start = g_art_file.buffer;
    b.end = g_art_file.buffer + g_art_file.bytes;
    b.name = g_art_file.name;
    return b;
  }
  const uint32_t lock = guest_r32(kMemHeapMutexPtr);
  if (lock != 0) call_args(c, kMemLockHeap, return_address, {lock});
  const bool found = art_find_block(item, &b.start, &b.end, &b.name);
  if (lock != 0) call_args(c, kMemUnlockHeap, return_address, {lock});
  if (!found) {
    char text[32];
    std::snprintf(text, sizeof text, "art at 0x%X", item);
    b.start = 0;
    b.end = item < kGuestMemorySize ? kGuestMemorySize : item;
    b.name = text;
  }
  return b;
}

void refuse_art_file(const std::string& name, const char* what_format, ...) {
  char what[256];
  va_list ap;
  va_start(ap, what_format);
  std::vsnprintf(what, sizeof what, what_format, ap);
  va_end(ap);
  host_fatal("scene: the track art file %s is refused: %s", name.c_str(), what);
}

}  // namespace scene_race

void track_alloc_art_buffer(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = call_args(c, kMemAlloc, kTrackAllocArtBuffer, {kTrackArtBlockName, kTrackArtBufferBytes, 0});
  guest_w32(kArtContainers, buffer);
  c.eax = buffer;
  ret(c);
}

void track_free_art_buffer(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = guest_r32(kArtContainers);
  if (buffer != 0) {
    call_args(c, kMemFree, kTrackFreeArtBuffer, {buffer});
    guest_w32(kArtContainers, 0);
    if (g_art_file.buffer == buffer) track_art_file_forget();
  }
  ret(c);
}

void track_read_art_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackReadArtFile;
  const uint32_t buffer = c.edx;
  uint32_t format = kArtFileFormat, folder = path_entry(11);
  if (guest_r32(kRaceTrackWord) == 1) {
    if (guest_r32(kMirroredTrack) != 0) {
      format = kArtFileFormatMirrored;
    } else if (guest_r32(kRaceRallyFlag) == 0 || guest_r32(kRaceTrack) == 3) {
      format = kArtFileFormatVariant;
      folder = path_entry(10);
    } else {
      format = kArtFileFormatRally;
    }
  }
  GuestFrame frame(c, kArtNameRoom + 8);
  const uint32_t name = frame.at(0), handle = frame.at(kArtNameRoom), size = frame.at(kArtNameRoom + 4);
  guest_w8(name + kArtFileNameBytes - 1, 0);
  call_args(c, kRtSprintf, self, {name, format, folder, kTrackName});
  const std::string file = art_read_text(name, kArtNameRoom);
  if (file.size() >= kArtFileNameBytes)
    scene_race::refuse_art_file(file, "its name is longer than %u characters", kArtFileNameBytes - 1);
  guest_w32(handle, 0);
  guest_w32(size, 0);
  call_args(c, kFileOpen, self, {name, handle, 0, size});
  // The read asks for the whole buffer; a file shorter than that (every art file) answers 0
  // bytes read, so the file's bounds come from the size the open reports.
  const uint32_t bytes = call_args(c, kFileRead, self, {guest_r32(handle), buffer, kTrackArtBufferBytes});
  call_args(c, kFileClose, self, {guest_r32(handle)});
  const uint32_t held = std::max(bytes, guest_r32(size));
  g_art_file = TrackArtFile{};
  g_art_file.buffer = buffer;
  g_art_file.bytes = held < kTrackArtBufferBytes ? held : kTrackArtBufferBytes;
  std::memcpy(g_art_file.name, file.c_str(), file.size() + 1);
  ret(c);
}

void track_relocate_container(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t item = c.eax;
  const scene_race::ArtBounds b = scene_race::art_bounds_of(c, item, kTrackRelocateContainer);
  ArtWalk w{b.start, b.end, b.name, {}};
  c.eax = art_relocate(w, item, 0);
  ret(c);
}

void track_load_art_container(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackContainerPrepare;
  const uint32_t buffer = guest_r32(kArtContainers + 4 * c.edx);
  scene_race::race_call(c, kTrackReadArtFile, self, c.eax, buffer);
  const uint32_t top = scene_race::race_call(c, kTrackRelocateContainer, self, buffer);
  // The top level: a container (inside the bytes read) of at least four entries whose entry 3 is
  // the model container.
  const scene_race::ArtBounds b = scene_race::art_bounds_of(c, buffer, self);
  if (top != buffer + 8) scene_race::refuse_art_file(b.name, "it is not a resource container");
  const uint32_t count = guest_r32(buffer + 4);
  if (count < kArtModelContainerEntry || count == 0xFFFFFFFFu)
    scene_race::refuse_art_file(b.name, "its top container has %u entries, fewer than four", count + 1);
  const uint32_t models = guest_r32(buffer + 8 + 4 * kArtModelContainerEntry);
  if (models < b.start + 8 || models >= b.end || guest_r32(models - 8) != kContainerTag ||
      guest_r32(models - 4) == 0xFFFFFFFFu)
    scene_race::refuse_art_file(b.name, "entry 3 is not the container of the object models");
  scene_race::race_call(c, kSceneLoadObjectModels, self, models);
  ret(c);
}

void art_slot_entry(GuestCpuState& c) {
  const uint32_t index = c.edx + 2;
  c.eax = guest_r32(guest_r32(kArtContainers + 4 * c.eax) + 4 * index);
  c.edx = index;
  ret(c);
}

void container_entry(GuestCpuState& c) {
  c.eax = guest_r32(c.eax + 4 * c.edx);
  ret(c);
}

void container_count(GuestCpuState& c) {
  c.eax = guest_r32(c.eax - 4);
  ret(c);
}

void scene_load_object_models(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t models = c.eax;
  const uint32_t n = guest_r32(models - 4);
  for (uint32_t i = 0; i < n; ++i) {
    c.ebx = i;
    scene_race::race_call(c, kLoadObjectModel, kSceneLoadObjectModels, guest_r32(models + 4 * i), i, i);
    guest_loop_tick();
  }
  ret(c);
}

void track_art_modes_reset(GuestCpuState& c) {
  guest_w32(kArtModeWordA, 1);
  guest_w32(kArtModeWordB, 0);
  ret(c);
}

// Attaches a container buffer to art slot edx - 1. A slot argument outside 1..kArtSlotCount
// would store into the words around the slots: the buffer is recorded but stored in no slot.
void track_art_attach_slot(GuestCpuState& c) {
  const uint32_t buffer = c.eax, slot = c.edx;
  guest_w32(kArtAttachedBuffer, buffer);
  guest_w32(kArtAttachedSlot, slot);
  if (slot >= 1 && slot <= kArtSlotCount) {
    guest_w32(kArtContainers + 4 * (slot - 1), buffer);
  } else {
    host_log("scene: container buffer 0x%X not attached: art slot argument %u is outside 1..%u", buffer, slot,
             kArtSlotCount);
  }
  guest_w32(kArtAttachedFlag, 1);
  guest_w32(kViewArtAttachWord, 0);
  c.eax = 0;
  ret(c);
}

namespace {

// Relocates a loaded container file in place; answers its data (0 when nothing was loaded).
uint32_t art_relocate_loaded(GuestCpuState& c, uint32_t data, uint32_t caller) {
  if (data == 0) return 0;
  // A buffer the track art file was read into earlier now holds this file: its bounds are the
  // buffer's block, no longer the earlier file's length.
  if (g_art_file.buffer != 0 && data >= g_art_file.buffer && data - g_art_file.buffer < kTrackArtBufferBytes)
    track_art_file_forget();
  scene_race::race_call(c, kTrackRelocateContainer, caller, data);
  return data;
}

uint32_t art_load_new_block(GuestCpuState& c, uint32_t name, uint32_t caller) {
  return art_relocate_loaded(c, call_args(c, kFileTryLoad, caller, {name, 0}), caller);
}

}  // namespace

void track_load_container_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t edx = c.edx, ecx = c.ecx;
  c.eax = art_load_new_block(c, c.eax, kTrackLoadContainerFile);
  c.edx = edx;
  c.ecx = ecx;
  ret(c);
}

void track_load_container_file_into(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackLoadContainerFileInto;
  const uint32_t name = c.eax, buffer = c.edx, ecx = c.ecx;
  uint32_t data;
  if (buffer != 0) {
    data = art_relocate_loaded(c, call_args(c, kFileTryLoadInto, self, {name, buffer}), self);
  } else {
    data = art_load_new_block(c, name, self);
  }
  c.eax = data;
  c.edx = buffer;
  c.ecx = ecx;
  ret(c);
}
