// Control Central's loaded pictures released, and a linked player removed on confirmation.
#include "game/flow/flow_calls.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_settings.h"
#include "host/runtime/routine.h"

namespace {
// Frees the picture blocks of Control Central and marks their keys as holding nothing, and
// separately asks before dropping a linked player. Each freed slot is zeroed and each key set to
// none, so that neither still refers to a picture that is gone.
constexpr uint32_t kReleaseSelf = kScrControlRelease;
constexpr uint32_t kDropSelf = kScrControlDropPlayer;

void release_block(GuestCpuState& c, uint32_t slot) {
  call_args(c, kMemFree, kReleaseSelf, {guest_r32(slot)});
  guest_w32(slot, 0);
}
void release_key(uint32_t key) { guest_w16(key, static_cast<uint16_t>(kPictureKeyNone)); }
}  // namespace

void scr_control_release(GuestCpuState& c) {
  KeepAllButEax keep(c);
  release_block(c, kBlockOpponentPicture);
  release_key(kPictureKeyOpponent);
  release_block(c, kBlockTrackPicture);
  // The track, mirrored and rally keys are reset together with the one track picture block.
  release_key(kPictureKeyTrack);
  release_key(kPictureKeyMirrored);
  release_key(kPictureKeyRally);
  release_block(c, kBlockRaceTypePicture);
  release_key(kPictureKeyRaceType);
  release_block(c, kBlockCarPicture);
  release_key(kPictureKeyCar);
  release_block(c, kBlockShapes);
  // The two extra blocks are freed only when their slots are filled; the blocks above are passed
  // on without a test.
  if (guest_r32(kBlockExtraA) != 0) release_block(c, kBlockExtraA);
  if (guest_r32(kBlockExtraB) != 0) release_block(c, kBlockExtraB);
  call(c, kPalFreeInverseCube, kReleaseSelf);
  ret(c);
}

void scr_control_drop_player(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Only the low 16 bits of eax count, taken as signed: 0xFFFF becomes -1.
  const uint32_t player = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.eax & 0xFFFF)));
  GuestFrame frame(c, kDropPlayerTextBytes);
  uint32_t question = kMsgDropPlayerFirst;
  if (guest_rs16(kLanguageFlag) != 0) {
    // The second language's question is formatted into the guest frame, which must therefore
    // outlive the popup.
    question = frame.at(0);
    call_args(c, kRtSprintf, kDropSelf, {question, kMsgDropPlayerPattern, kDropPlayerCharacter});
  }
  if (call_eax(c, kMenuPopupChoose, kDropSelf, question) != 0) call_eax(c, kLinkDropPlayer, kDropSelf, player);
  ret(c);
}
