#pragma once
// Places for the game's routines and data that the program image gives no address for.
//
// Routines: each such routine gets a fixed entry address in the placed-code range
// (kGuestPlacedCodeStart..End, guest_memory.h), 4 bytes apart, from a block given to its
// component below. It is registered in its component's routine table like any other routine, so
// every call reaches it through the dispatch table and a hook at its address takes its place. The
// addresses are constants: a list or record may hold them in guest memory, and they are the same
// in every run and every program.
//
// Data: the game data with no address (texts, identifiers, numbers) and the records and words no
// table of the game locates (registries, globals) lie in the stand-in block
// (kGuestStandInStart..End), one fixed area per component. Each component's writer fills its area
// once the image is loaded (the same bytes in every program); zeroed words need no writing.
//
// Routines the image reaches through one of its own tables of code addresses are bound at the
// address that table holds in the loaded image: an ImageBoundRow names the table, the entry and
// the routine. The address must lie in the image's code and belong to no other routine; otherwise
// the load ends in a logged stop.
//
// Blocks are never moved or reused once given out; a new component takes the next free block.
#include <cstddef>
#include <cstdint>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"

constexpr uint32_t kPlacedCodeBlockBytes = 0x1000;  // 1024 routines per component
constexpr uint32_t kPlacedCodeLinkTransport = kGuestPlacedCodeStart + 0 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeLinkSession = kGuestPlacedCodeStart + 1 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeLinkGame = kGuestPlacedCodeStart + 2 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeLinkIpx = kGuestPlacedCodeStart + 3 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeSessCore = kGuestPlacedCodeStart + 4 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeSessChannels = kGuestPlacedCodeStart + 5 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeLinkDplay = kGuestPlacedCodeStart + 6 * kPlacedCodeBlockBytes;
constexpr uint32_t kPlacedCodeLinkSerial = kGuestPlacedCodeStart + 7 * kPlacedCodeBlockBytes;

constexpr uint32_t kStandInBlockBytes = 0x8000;
constexpr uint32_t kStandInLinkTransport = kGuestStandInStart + 0 * kStandInBlockBytes;
constexpr uint32_t kStandInLinkSession = kGuestStandInStart + 1 * kStandInBlockBytes;
constexpr uint32_t kStandInLinkGame = kGuestStandInStart + 2 * kStandInBlockBytes;
constexpr uint32_t kStandInLinkIpx = kGuestStandInStart + 3 * kStandInBlockBytes;
constexpr uint32_t kStandInSessCore = kGuestStandInStart + 4 * kStandInBlockBytes;
constexpr uint32_t kStandInSessChannels = kGuestStandInStart + 5 * kStandInBlockBytes;
constexpr uint32_t kStandInLinkDplay = kGuestStandInStart + 6 * kStandInBlockBytes;
constexpr uint32_t kStandInLinkSerial = kGuestStandInStart + 7 * kStandInBlockBytes;

// Entry address of routine `index` of the placed-code block `block`.
consteval uint32_t placed_routine(uint32_t block, uint32_t index) {
  if (index >= kPlacedCodeBlockBytes / 4) throw "placed routine index beyond its block";
  return block + 4 * index;
}

// Address `offset` inside the stand-in block `block`, for an object of `bytes` bytes.
consteval uint32_t stand_in_at(uint32_t block, uint32_t offset, uint32_t bytes) {
  if (offset + bytes > kStandInBlockBytes) throw "stand-in object beyond its block";
  return block + offset;
}

// A routine bound at the code address that entry `index` of the image's table at `table` holds.
struct ImageBoundRow {
  uint32_t table;
  uint32_t index;
  GuestRoutine routine;
  const char* name;
};

// Reads every row's address from the loaded image, checks it and enters the routine in the
// dispatch table. A check that fails is a logged stop naming the table, entry and routine: an
// address outside the image's code, one a routine already holds (unless it is this very routine
// through another row), or a placed address.
void placement_bind_image(const ImageBoundRow* rows, size_t count);

// Runs every component's stand-in writer (placement_components.inc) and binds every component's
// image-bound rows; the program loader calls it once the image and the dispatch table are in.
void placement_load();
