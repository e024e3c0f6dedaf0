// The per-car dashboard shapes: the car's shape file from the dash folder, its pictures found
// into the HUD state, the HUD palette, and on the race's first load the dial rectangles, the point
// tables and the run lists.
#include <string>

#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// The loaded shape file and its bounds.
struct HudSetupFile {
  // `data` is the guest address of the loaded block and `size` its length in bytes, the bounds
  // hud_setup_need checks against. `name` is a copy of the path for messages, so it outlives the
  // reuse of the path buffer.
  uint32_t data, size;
  std::string name;
};

std::string hud_setup_text(uint32_t a, uint32_t limit) {
  std::string s;
  // Ends at the terminator or at the limit, whichever comes first, so a 4-character shape name
  // without a terminator reads correctly with a limit of 4.
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t ch = guest_r8(a + i);
    if (ch == 0) break;
    s += static_cast<char>(ch);
  }
  return s;
}

// Copies a text into a buffer of `room` bytes after `at` bytes already there; cut to fit.
uint32_t hud_setup_append(uint32_t buffer, uint32_t at, uint32_t text, uint32_t room) {
  // Keeps the last byte for the terminator and returns its offset, so the calls can be chained to
  // build folder, name and ending.
  for (uint32_t i = 0; at + 1 < room; ++i, ++at) {
    const uint8_t ch = guest_r8(text + i);
    if (ch == 0) break;
    guest_w8(buffer + at, ch);
  }
  guest_w8(buffer + at, 0);
  return at;
}

// Used for shapes whose address is stored without a test. It searches the bank in kHudShapeBank,
// so that word must be set before the first call.
uint32_t hud_setup_find(GuestCpuState& c, uint32_t name) {
  call_args(c, kShapeFind, kLoadCarHudShapes, {guest_r32(kHudShapeBank), name});
  return c.eax;
}

// For shapes that may be absent; callers test the result for 0.
uint32_t hud_setup_find_or_null(GuestCpuState& c, uint32_t name) {
  call_args(c, kShapeFindOrNull, kLoadCarHudShapes, {guest_r32(kHudShapeBank), name});
  return c.eax;
}

// A range of bytes that must lie inside the file; a damaged file is one logged stop.
void hud_setup_need(const HudSetupFile& f, uint32_t at, uint32_t bytes, const char* what) {
  // The sum is made in 64 bits so that a huge offset or length cannot wrap past the check. With
  // 100 bytes at 1000, a need for 8 bytes at 1096 gives 96 + 8 = 104 and stops.
  if (at < f.data || int64_t{at} - f.data + bytes > f.size) {
    host_fatal("race: dash file \"%s\" is damaged: %s outside the file", f.name.c_str(), what);
  }
}

// The first point record attached after a picture.
uint32_t hud_setup_point_record(const HudSetupFile& f, uint32_t shape, uint32_t name) {
  uint32_t at = shape;
  // Attached records form a chain, and no more headers than this fit in the file; the bound ends a
  // chain that loops back on itself.
  for (uint32_t steps = 0; steps <= f.size / kShapeHeaderBytes; ++steps) {
    // The upper 24 bits are the signed distance to the next record, 0 at the end, and the low byte
    // is the record's type. A word of 0x407C thus means type 0x7C with the next record 0x40 bytes
    // on.
    const int32_t next = guest_rs32(at) >> 8;
    if (next == 0) break;
    at += static_cast<uint32_t>(next);
    hud_setup_need(f, at, kShapeHeaderBytes, "an attached record");
    if (guest_r8(at) == kHudPointRecord) return at;
    guest_loop_tick();
  }
  host_fatal("race: dash file \"%s\" is damaged: shape \"%s\" has no point record", f.name.c_str(),
             hud_setup_text(name, 4).c_str());
}

// Points 0..count-1 of a picture's point record on the screen: the point plus the picture's own
// offsets and position.
void hud_setup_points(const HudSetupFile& f, uint32_t shape, uint32_t name, uint32_t count, uint32_t table) {
  const uint32_t record = hud_setup_point_record(f, shape, name);
  hud_setup_need(f, record + kHudPointList, 8 * count, "a point list");
  // With an offset of 3 and a position of 100, a point at 20 lands at 123. The signed sum is added
  // as unsigned, which wraps to the right result for negative values too.
  const int32_t dx = guest_rs16(shape + 8) + guest_rs16(shape + 12);
  const int32_t dy = guest_rs16(shape + 10) + guest_rs16(shape + 14);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t p = record + kHudPointList + 8 * k;
    guest_w32(table + 8 * k, guest_r32(p) + static_cast<uint32_t>(dx));
    guest_w32(table + 8 * k + 4, guest_r32(p + 4) + static_cast<uint32_t>(dy));
    guest_loop_tick();
  }
}

// A dial's point count and points, bounded by its table.
void hud_setup_dial_points(const HudSetupFile& f, uint32_t shape, uint32_t name, uint32_t count_word,
                           uint32_t table) {
  const uint32_t record = hud_setup_point_record(f, shape, name);
  uint32_t count = guest_r8(record + kHudPointCount);
  if (count > kHudDialPointCapacity) {
    host_log("race: dash file \"%s\": shape \"%s\" has %u points, %u used", f.name.c_str(),
             hud_setup_text(name, 4).c_str(), count, kHudDialPointCapacity);
    // The count is cut before it is stored, so readers of the count word never run past the points
    // written.
    count = kHudDialPointCapacity;
  }
  guest_w32(count_word, count);
  hud_setup_points(f, shape, name, count, table);
}

void hud_setup_rect(uint32_t shape, uint32_t rect) {
  // The rectangle holds the picture's position first, then its 16-bit words at +4 and +6, each
  // sign-extended to 32 bits.
  guest_w32(rect, static_cast<uint32_t>(guest_rs16(shape + 12)));
  guest_w32(rect + 4, static_cast<uint32_t>(guest_rs16(shape + 14)));
  guest_w32(rect + 8, static_cast<uint32_t>(guest_rs16(shape + 4)));
  guest_w32(rect + 12, static_cast<uint32_t>(guest_rs16(shape + 6)));
}

// The steering-wheel and hand frames, tables in the order of the HUD state.
constexpr uint32_t kHudSetupFrameTables[6] = {kHudWheelFramesA, kHudWheelFramesB, kHudHandFramesA1,
                                              kHudHandFramesA2, kHudHandFramesB1, kHudHandFramesB2};
// Tells which wheel table's last level a missing frame falls back on: tables 0, 2 and 3 follow
// side A, tables 1, 4 and 5 side B.
constexpr bool kHudSetupFrameSideB[6] = {false, true, false, false, true, true};

void hud_setup_frames(GuestCpuState& c, bool tall) {
  guest_w32(kHudLastFrameA, 0);
  guest_w32(kHudLastFrameB, 0);
  if (tall) {
    // The tall layout has six names per table against seven in the small one, hence one level
    // fewer.
    for (uint32_t i = 0; i + 1 < kHudSteerLevels; ++i) {
      // The wheel tables come first in each level, so the last-level words are up to date when the
      // hand tables use them. If wheel A has levels 0 to 3 only, its slot 4 gets the frame of
      // level 3, and a hand frame missing there takes its own table's level 3.
      for (uint32_t t = 0; t < 6; ++t) {
        const uint32_t names = kHudFrameNamesTall + kHudFrameNamesTallBytes * t;
        uint32_t frame = hud_setup_find_or_null(c, guest_r32(names + 4 * i));
        if (t == 0 && frame != 0) guest_w32(kHudLastFrameA, i);
        if (t == 1 && frame != 0) guest_w32(kHudLastFrameB, i);
        if (frame == 0) {
          // The last level found stands in; that one must be there.
          const uint32_t last = guest_r32(kHudSetupFrameSideB[t] ? kHudLastFrameB : kHudLastFrameA);
          frame = hud_setup_find(c, guest_r32(names + 4 * last));
        }
        guest_w32(kHudSetupFrameTables[t] + 4 * i, frame);
        guest_loop_tick();
      }
    }
  } else {
    for (uint32_t i = 0; i < kHudSteerLevels; ++i) {
      for (uint32_t t = 0; t < 6; ++t) {
        const uint32_t names = kHudFrameNamesSmall + kHudFrameNamesSmallBytes * t;
        guest_w32(kHudSetupFrameTables[t] + 4 * i, hud_setup_find(c, guest_r32(names + 4 * i)));
        guest_loop_tick();
      }
    }
  }
}

}  // namespace

// Each call replaces the bank and the shape addresses taken from it and resets the drawing state;
// the screen geometry and run lists are built on the first load alone. The old bank is not freed
// here, so a caller must have released it, as hud_reload makes sure by going on only when the bank
// word is 0.
void load_car_hud_shapes(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Both arguments are read before any call, since calls return their results in eax.
  const uint32_t car_name = c.eax;
  const bool first = c.edx == 1;
  GuestFrame frame(c, kHudPathBytes);
  const uint32_t path = frame.at(0);

  // The track's records.
  const uint32_t track = guest_r32(kRaceTrack);
  guest_w32(rstate(kRsBestLap), guest_r32(kTrackRecords + 27 + kTrackRecordsBytes * track));
  guest_w32(rstate(kRsNewBestLap), 0);
  guest_w32(kHudTrackRoadWord, guest_r32(kHudTrackRoadWords + 4 * track));

  // The file: dash folder, car name, the layout's ending. The name is kept for the reloads.
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  const uint32_t dash_folder = kPathTable + kPathEntryBytes * 16;
  uint32_t at = hud_setup_append(path, 0, dash_folder, kHudPathBytes);
  at = hud_setup_append(path, at, car_name, kHudPathBytes);
  hud_setup_append(path, at, tall ? kHudFileEndingTall : kHudFileEndingSmall, kHudPathBytes);
  // hud_reload passes kHudCarName itself, and copying that buffer onto itself is left out.
  if (car_name != kHudCarName) hud_setup_append(kHudCarName, 0, car_name, kHudCarNameBytes);
  guest_w32(kRaceScreenWidth, tall ? 640 : 320);
  guest_w32(kRaceScreenHeight, tall ? 480 : 200);

  call_args(c, kFileLoad, kLoadCarHudShapes, {path, 0});
  const uint32_t bank = c.eax;
  guest_w32(kHudShapeBank, bank);
  call_args(c, kMemBlockSize, kLoadCarHudShapes, {bank});
  const HudSetupFile file{bank, c.eax, hud_setup_text(path, kHudPathBytes)};
  // The archive is checked as a whole before the first shape lookup walks it.
  if (const char* damage = shape_archive_damage(file.data, file.size)) {
    host_fatal("race: dash file \"%s\" is damaged: %s", file.name.c_str(), damage);
  }

  // The HUD palette: its own record (8-bit components made 6-bit), else the block attached after
  // the dashboard picture.
  const uint32_t palette_record = hud_setup_find_or_null(c, kHudPaletteName);
  if (palette_record != 0) {
    const uint32_t src = palette_record + kShapeHeaderBytes;
    hud_setup_need(file, src, kShapePaletteBytes, "the HUD palette");
    guest_w32(kHudPaletteSource, src);
    if (guest_r8(palette_record) == kShapePalette8bit) {
      // Turns 0..255 into 0..63, for example 255 into 63 and 128 into 32. It works in place on the
      // freshly loaded block, so each load converts once.
      for (uint32_t i = 0; i < kShapePaletteBytes; ++i) guest_w8(src + i, guest_r8(src + i) >> 2);
    }
  } else {
    const uint32_t dash = hud_setup_find(c, kHudDashImageName);
    // The dashboard picture's first word gives the distance to the attached block; its colours are
    // used as they are, without the 8-bit conversion.
    const uint32_t src = dash + static_cast<uint32_t>(guest_rs32(dash) >> 8) + kShapeHeaderBytes;
    hud_setup_need(file, src, kShapePaletteBytes, "the HUD palette");
    guest_w32(kHudPaletteSource, src);
  }

  guest_w32(kHudDashImage, hud_setup_find(c, kHudDashImageName));
  guest_w32(kHudLeftDial, hud_setup_find(c, kHudLeftDialName));
  guest_w32(kHudRightDial, hud_setup_find(c, kHudRightDialName));
  for (uint32_t k = 0; k < 4; ++k) guest_w32(kHudRadarShapes + 4 * k, hud_setup_find(c, kHudRadarNames + 8 * k));

  hud_setup_frames(c, tall);

  guest_w32(kHudGearGate, hud_setup_find(c, kHudGearGateName));
  guest_w32(kHudGearGateIdle, hud_setup_find(c, kHudGearGateIdleName));

  // Knob frames up to the first missing one; the count includes the slot that failed.
  for (uint32_t k = 0; k < kHudKnobCapacity; ++k) {
    // With knobs 0 and 1 present and 2 missing, the count ends at 3, slot 2 holds 0 and slot 3 is
    // not written. With all four present it is 4.
    guest_w32(kHudGearKnobCount, k + 1);
    const uint32_t knob = hud_setup_find_or_null(c, guest_r32(kHudKnobNames + 4 * k));
    guest_w32(kHudGearKnobFrames + 4 * k, knob);
    if (knob == 0) break;
    guest_loop_tick();
  }

  const uint32_t car = guest_r32(kCarTable + 4 * guest_r32(kLocalPlayerIndex));
  const uint32_t model = guest_r32(car + car::kCarModel);
  // These two models show their speed in digits and need the eleven digit shapes; for others only
  // the flag is cleared and the shapes are not looked up.
  if (model == 3 || model == 11) {
    guest_w32(kHudDigitalSpeedo, 1);
    for (uint32_t k = 0; k < 11; ++k) {
      guest_w32(kHudSpeedDigitShapes + 4 * k, hud_setup_find(c, guest_r32(kHudSpeedDigitNames + 4 * k)));
    }
  } else {
    guest_w32(kHudDigitalSpeedo, 0);
  }

  // The results live outside the shape bank, so they survive its release. Running this again on a
  // reload would also overwrite the run-list block's address without freeing the block.
  if (first) {
    const uint32_t left = guest_r32(kHudLeftDial), right = guest_r32(kHudRightDial);
    hud_setup_rect(left, kHudLeftDialRect);
    hud_setup_rect(right, kHudRightDialRect);
    hud_setup_points(file, guest_r32(kHudDashImage), kHudDashImageName, kHudDashPointCount, kHudDashPoints);
    // Points 8 and 9 become distances from points 2 and 3. If point 2 is (100, 60) and point 8 is
    // (112, 75), point 8 is stored as (12, 15).
    for (uint32_t k = 8; k < 10; ++k) {
      const uint32_t p = kHudDashPoints + 8 * k, base = kHudDashPoints + 8 * (k - 6);
      guest_w32(p, guest_r32(p) - guest_r32(base));
      guest_w32(p + 4, guest_r32(p + 4) - guest_r32(base + 4));
    }
    hud_setup_dial_points(file, left, kHudLeftDialName, kHudLeftDialPointCount, kHudLeftDialPoints);
    hud_setup_dial_points(file, right, kHudRightDialName, kHudRightDialPointCount, kHudRightDialPoints);
    // Point 12 is replaced by the midpoint, so this must follow the copy of the dial's points. The
    // halves are cut toward zero: x of 40 and 47 gives 43.
    const uint32_t p11 = kHudRightDialPoints + 8 * 11, p12 = p11 + 8, p13 = p11 + 16;
    guest_w32(p12, static_cast<uint32_t>((guest_rs32(p11) + guest_rs32(p13)) / 2));
    guest_w32(p12 + 4, static_cast<uint32_t>((guest_rs32(p11 + 4) + guest_rs32(p13 + 4)) / 2));
    hud_setup_points(file, guest_r32(kHudGearGate), kHudGearGateName, kHudGatePointCount, kHudGearGatePoints);

    // The run lists: without their file the slots stay empty.
    call_args(c, kRtSprintf, kLoadCarHudShapes,
              {path, tall ? kHudRunlistFormatTall : kHudRunlistFormatSmall, dash_folder, kHudCarName});
    c.eax = path;
    call(c, kContainerLoadFile, kLoadCarHudShapes);
    const uint32_t block = c.eax;
    guest_w32(kHudDashRunlistBlock, block);
    // All four slots are written even without a block, so none keeps an address from an earlier
    // race.
    for (uint32_t k = 0; k < kHudRunlistCount; ++k) {
      uint32_t item = 0;
      if (block != 0) {
        c.eax = block;
        c.edx = k;
        call(c, kContainerSlot, kLoadCarHudShapes);
        item = c.eax;
      }
      guest_w32(kHudDashRunlists + 4 * k, item);
    }
  }

  // From here on the state is reset on reloads as well, because what was on screen before the
  // release is gone.
  guest_w32(kHudImageWordsA, 0);
  guest_w32(kHudImageWordsA + 4, 0);
  guest_w32(kWarningBlink, 0);
  guest_w32(kHudStatusMode, 0);
  guest_w32(kHudExtraTimeShown, 0);
  guest_w32(kHudStatusStripShown, 1);
  // Clears each 32-bit word from the first address through the last, so it relies on how these
  // words lie in memory; a word moved into or out of the range changes what is reset.
  for (uint32_t a = kHudImageWordsB; a <= kSfxWarningLevel; a += 4) guest_w32(a, 0);
  guest_w32(kHudStripClearRequest, 1);
  guest_w32(kHudDashShakeOffset, 0);
  guest_w32(kHudDashShakeTrigger, 0);
  // Forgets what the test readouts drew last.
  for (uint32_t i = 0; i < kHudTestReadouts; ++i) guest_w32(kHudDrawnTest + 4 * i, 0);

  if (first) {
    guest_w32(kHudOverlayShown, 0);
    guest_w32(kCameraModeRecords, 0);
    // Another inclusive run over neighbouring words, cleared on the first load only, so measured
    // test results last through a menu or notice.
    for (uint32_t a = kHudTestTime60; a <= kHudTestBrake60; a += 4) guest_w32(a, 0);
  } else {
    // A reload keeps the overlay choice and sets the first camera mode record to agree with it.
    guest_w32(kCameraModeRecords, guest_r32(kHudOverlayShown) != 0 ? 1 : 0);
  }
  ret(c);
}
