// The event load of the saved-files list.
#include "game/screens/control/saves_event_load.h"

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/screens/control/control_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace saves_event {
// Makes a stored event the current one and shows a message about it. The file is first loaded into
// the event block; settings, names and unlock level are then copied or checked from there, so the
// load has to stay ahead of the rest. Fields the file must not decide, such as lap times and race
// type, are overwritten afterwards. The screen is put right after the message, and the return
// value tells whether the event has a result to go on with.
constexpr uint32_t kBandY = 210;
constexpr uint32_t kMessageTicks = 100;

void present(GuestCpuState& c, uint32_t caller, uint32_t screen) {
  call_args(c, kGfxBeginBack, caller, {});
  call_args(c, kGfxVblankSync, caller, {});
  call_args(c, kShapeDrawPlaced, caller, {guest_r32(screen + kControlBitmapImage)});
  call(c, kSysPrePresentNop, caller);
  call_args(c, kGfxPresent, caller, {});
  // The cursor is drawn last, after the picture has been presented.
  call(c, kFeCursorDraw, caller);
}

// Looks for a zero byte without reading beyond the field; a field of 0 bytes counts as
// unterminated.
bool terminated_within(uint32_t address, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    if (guest_r8(address + i) == 0) return true;
  return false;
}
}  // namespace saves_event

bool saved_files_load_event(GuestCpuState& c, uint32_t caller, uint32_t name, const SavedEventLoad& load) {
  const uint32_t band_image = guest_r32(load.band_bitmap + kControlBitmapImage);
  call_args(c, kGfxBegin, caller, {load.screen_bitmap});
  call_args(c, kShapeDrawAndPlace, caller, {band_image, 0, saves_event::kBandY});
  call_eax(c, kGameLoadEventFile, caller, name);
  for (uint32_t racer = 0; racer < kSavedEventRacers; ++racer) {
    // The cleared fields adjoin: 20 lap times of 4 bytes fill offsets 9 to 88, and the six words
    // carry on from 89 to 112.
    const uint32_t record = kEventSave + kRaceResultBytes * racer;
    for (uint32_t lap = 0; lap < kSavedEventLapCount; ++lap) guest_w32(record + kSavedEventLapTimes + 4 * lap, 0);
    for (uint32_t word : kSavedEventClearedWords) guest_w32(record + word, 0);
  }
  guest_w16(kEventWord, 1);
  // Copied before the names are checked and the volume is read, since both use the live settings.
  for (uint32_t i = 0; i < kSavedEventSettingsBytes; ++i) guest_w8(kRaceSettings + i, guest_r8(kEsRaceSettings + i));
  // The two names are taken as config.dat's are: one without its end within its field is cleared.
  const struct {
    const char* field;
    uint32_t offset;
  } names[] = {{"event name", kRsEventName}, {"replay name", kRsReplayName}};
  for (const auto& n : names) {
    // The whole field is zeroed if no end is found, so later readers of the name stop at its first
    // byte.
    if (saves_event::terminated_within(rs(n.offset), kRsNameBytes)) continue;
    host_log("saves: event file field \"%s\" has no end: cleared", n.field);
    for (uint32_t i = 0; i < kRsNameBytes; ++i) guest_w8(rs(n.offset) + i, 0);
  }
  for (uint32_t i = 0; i < kSavedEventControlBytes; ++i)
    guest_w8(kControlSettings + i, guest_r8(kEsControlSettings + i));
  guest_w32(kBonusTrackWord, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kSavedEventUnlock))));
  // Written after the settings copy, so the type stored in the file does not stand.
  guest_w16(rs(kRsRaceType), static_cast<uint16_t>(kSavedEventRaceType));
  call_eax(c, kFeMusicFadeTo, caller, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(rs(kRsMusicVolume)))));
  call_regs(c, kMenuPopupMessage, caller, load.message, saves_event::kMessageTicks);
  // After the message the band image is drawn at the same height again and the screen presented.
  call_args(c, kGfxBegin, caller, {load.screen_bitmap});
  call_args(c, kShapeDraw, caller, {band_image, 0, saves_event::kBandY});
  saves_event::present(c, caller, load.screen_bitmap);
  // Track 2 with segment 1 gives true; track 3, or segment 0, gives false.
  return guest_rs16(rs(kRsTrack)) < static_cast<int16_t>(kSavedEventTracksWithResult) && guest_rs16(rs(kRsSegment)) >= 1;
}
