// What the track selection screen and the facts page share: the lap rule, the track steps, the
// bounded name formatting and the picture palette.
#include <string>

#include "game/lib/crt/crt_format.h"
#include "game/screens/track_select/track_select_neighbours.h"
#include "host/runtime/log.h"

namespace {
constexpr int16_t kTracksOrdinary = 8;
bool track_common_lower_laps(int16_t track) { return track >= 4 && track <= 7; }
}  // namespace

// A length choice other than 0 or 1 takes the longest race: choice 2 gives 12 laps on track 5 and
// 16 on track 3.
int16_t track_laps_for(int16_t length, int16_t track) {
  const bool lower = track_common_lower_laps(track);
  if (length == 0) return lower ? 2 : 4;
  if (length == 1) return lower ? 6 : 8;
  return lower ? 12 : 16;
}

int16_t track_step(int16_t track, bool forward) {
  // The bonus word is read afresh on each step, so the track count follows its present value.
  const bool bonus = guest_r32(kBonusTrackWord) != 0;
  if (forward) {
    const int32_t n = bonus ? kTracksOrdinary + 1 : kTracksOrdinary;
    // With the bonus track offered, 7 steps to 8 and 8 wraps to 0; without it, 8 % 8 takes track 7
    // straight to 0.
    return static_cast<int16_t>((track + 1) % n);
  }
  const int32_t back = track - 1;
  if (back < 0) return bonus ? kTrackBonus : kTracksOrdinary - 1;
  return static_cast<int16_t>(back);
}

int32_t track_art_index(int32_t variant) {
  return variant >= 0 && variant < kTrackArtVariantCount ? variant : kTrackArtStandard;
}

void track_format(GuestCpuState& c, uint32_t self, uint32_t buffer, uint32_t bytes, uint32_t pattern,
                  std::initializer_list<uint32_t> values) {
  // The same formatter as rt_sprintf, run first on the same argument words without a destination.
  const uint32_t esp = c.esp;
  const uint32_t* first = values.begin();
  // Pushed last to first, so the first value ends up at c.esp, where crt_format starts reading its
  // arguments.
  for (size_t i = values.size(); i-- > 0;) push(c, first[i]);
  CrtFormatSink measure;
  crt_format(measure, pattern, c.esp);
  // Drops the measuring pass's words; the real call below pushes its own.
  c.esp = esp;
  // A length equal to the buffer size is refused too, because the terminating zero needs a byte:
  // 80 bytes hold 79 characters.
  if (measure.length >= bytes) {
    host_fatal("track screens: \"%s\" does not fit its %u-byte buffer", measure.text.c_str(), bytes);
  }
  switch (values.size()) {
    case 1:
      call_args(c, kRtSprintf, self, {buffer, pattern, first[0]});
      break;
    case 2:
      call_args(c, kRtSprintf, self, {buffer, pattern, first[0], first[1]});
      break;
    default:
      call_args(c, kRtSprintf, self, {buffer, pattern});
      break;
  }
}

void track_set_with_laps(GuestCpuState& c, uint32_t self, int16_t track) {
  guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
  if (guest_rs16(rs(kRsRaceType)) == kTrackTypeCarFollowsTrack) {
    guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(kTrackOpponentOfRaceType3));
    // The table holds one 16-bit car per track, so track 5 reads at +10. Track, opponent and car
    // are all stored before kFeApplyCarOptions runs.
    guest_w16(rs(kRsCarChoice), guest_r16(kTrackDefaultCars + 2 * static_cast<uint32_t>(track)));
    call(c, kFeApplyCarOptions, self);
  }
  const int16_t laps = track_laps_for(guest_rs16(rs(kRsSegmentChoice)), track);
  guest_w16(rs(kRsLaps), static_cast<uint16_t>(laps));
}

void track_palette_from(GuestCpuState& c, uint32_t self, uint32_t archive, uint32_t palette) {
  const uint32_t shape = call_args(c, kShapeFind, self, {archive, kTrackPaletteShape});
  c.eax = palette;
  c.edx = 0;
  c.ebx = kFePaletteEntries;
  c.ecx = shape + kTrackShapeHeaderBytes;
  // The load must fill the palette buffer before kPalSetEntries is handed it below. The shape's
  // first byte, its kind, goes on the stack, while ecx points past the header to the colours.
  call_stdcall(c, kFePaletteLoad, self, {guest_r8(shape)});
  call(c, kFeClearScreens, self);
  call_args(c, kPalSetEntries, self, {0, kFePaletteEntries, palette});
  call_args(c, kPalBuildInverseCube, self, {});
  call(c, kTextInitColours, self);
}
