// Extra frames between race steps: the tracked words, their snapshot and classification, the
// service tick rule, the extra frame itself, the chunk cars' widening and the verdict.
#include "game/race/race_cars.h"
#include "enhance/render3d/extra_frames.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/race_frame.h"
#include "enhance/tools/race_step.h"
#include "game/call_sites.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_format.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_track.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"

namespace {

// These bounds fix the size of the word tables: 0x800 bytes give 512 words, 0x200 give 128 and 188
// bytes per car give 47, the terms of kTrackedWordsMax. Widening a block without raising it would
// overrun the per-word arrays.
constexpr uint32_t kSceneBlock = 0x4E9800, kSceneBlockEnd = 0x4EA000;
constexpr uint32_t kCameraBlock = 0x4F8000, kCameraBlockEnd = 0x4F8200;
constexpr uint32_t kCarHead = 188;
constexpr int32_t kCarStamp = 0x7FFFFFF1;
constexpr uint32_t kCarStampOffset = 921;
constexpr uint32_t kCarChunk = 833, kCarChunkNext = 837;
constexpr uint32_t kCameraChunk = 56;
constexpr uint32_t kAngleOffsets[5] = {64, 68, 76, 80, 96};
constexpr uint32_t kCameraWordsStart = 512;  // word index of range 1's first word

ExtraFrameState g_extra{};

bool in_range(int32_t v, uint32_t lo, uint32_t hi) {
  uint32_t u = static_cast<uint32_t>(v);
  return u >= lo && u < hi;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The two fixed blocks come first, so a range index of 2 or more means a car, which forward_value
// relies on. A car address outside the limits is skipped without leaving a gap.
uint32_t build_ranges(TrackedRange* out) {
  uint32_t n = 0;
  out[n++] = {kSceneBlock, kSceneBlockEnd};
  out[n++] = {kCameraBlock, kCameraBlockEnd};
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t a = guest_r32(kCarTable + 4 * i);
    if (a >= 0x4000000 && static_cast<uint64_t>(a) + kCarHead <= 0x10000000) out[n++] = {a, a + kCarHead};
  }
  return n;
}

// Compares the two latest snapshots and updates what forward_value asks about each word. is_value
// and moved are never cleared here; they last until the table is rebuilt or reset.
void classify() {
  ExtraFrameState& s = g_extra;
  const int32_t* cur = s.buffers[s.current_buffer];
  const int32_t* prev = s.buffers[s.current_buffer ^ 1];
  s.angle_count = 0;
  uint32_t camera = guest_r32(kCurrentCamera);
  for (uint32_t off : kAngleOffsets) {
    uint32_t a = camera + off;
    if (a >= kCameraBlock && a < kCameraBlockEnd && (a & 3) == 0) {
      uint32_t m = kCameraWordsStart + (a - kCameraBlock) / 4;
      s.is_value[m] = 1;
      s.angle_index[s.angle_count++] = m;
    }
  }
  for (uint32_t m = 0; m < s.word_count; ++m) {
    s.delta[m] = 0;
    if (cur[m] == prev[m]) {
      if (s.cooldown[m] > 0) --s.cooldown[m];
      continue;
    }
    int64_t d = static_cast<int64_t>(cur[m]) - prev[m];
    // A change proves a number when neither value lies in the address range, or when it is not a
    // multiple of 4: 0x500000 to 0x500010 proves nothing, 0x500000 to 0x500003 does.
    if ((!in_range(prev[m], 0x400000, 0x10000000) && !in_range(cur[m], 0x400000, 0x10000000)) || d % 4 != 0) {
      s.is_value[m] = 1;
    }
    if (abs64(d) > 16) s.moved[m] = 1;
    bool angle = false;
    for (uint32_t k = 0; k < s.angle_count; ++k) angle = angle || s.angle_index[k] == m;
    int64_t reference;
    if (angle) {
      // Angles nearly a full turn of 0x1000000 apart are taken the short way round: 0x80 to
      // 0xFFFF80 differs by 0xFFFF00 and becomes -0x100.
      if (abs64(d) >= 0xF00001 && abs64(d) <= 0x10FFFFF) d = d > 0 ? d - 0x1000000 : d + 0x1000000;
      reference = 0x1000040;
    } else {
      int64_t a = abs64(prev[m]), b = abs64(cur[m]);
      reference = (a > b ? a : b) + 64;
    }
    s.delta[m] = static_cast<int32_t>(static_cast<uint32_t>(d));
    int64_t mag = abs64(d);
    // Zero marks a word with no average yet, so its first change seeds it, capped at 65536. The +
    // 1 in the later update keeps the average from returning to zero.
    if (s.average[m] == 0) {
      s.average[m] = static_cast<uint32_t>(mag < 65536 ? mag : 65536);
      if (mag > 0x100000) s.cooldown[m] = 40;
    } else {
      int64_t avg = s.average[m];
      // A jump must be large against both the value and the usual change. From 100000 to 140000
      // with average 1000, 160000 exceeds 140064 and 40000 exceeds 8064, so the word is held until
      // the cooldown has run down.
      if (4 * mag > reference && mag > 8 * avg + 64) {
        s.cooldown[m] = 40;
      } else if (s.cooldown[m] > 0) {
        --s.cooldown[m];
      }
      int64_t capped = mag < 4 * avg + 256 ? mag : 4 * avg + 256;
      s.average[m] = static_cast<uint32_t>(avg + (capped - avg) / 8 + 1);
    }
  }
}

bool car_word_moves(uint32_t c) { return c <= 11 || (c >= 36 && c <= 71) || (c >= 140 && c <= 187); }

// The forward estimate of word m, or its snapshot value when it is not moved.
bool forward_value(uint32_t range, uint32_t m, uint32_t offset, double h, int64_t* out) {
  const ExtraFrameState& s = g_extra;
  int32_t cur = s.buffers[s.current_buffer][m];
  int32_t prev = s.buffers[s.current_buffer ^ 1][m];
  *out = cur;
  if (range >= 2 && !car_word_moves(offset)) return false;
  if (cur == prev || !s.is_value[m] || !s.moved[m] || s.cooldown[m] != 0) return false;
  if (in_range(prev, 0x401000, 0x4AD000) || in_range(cur, 0x401000, 0x4AD000)) return false;
  int64_t v = cur + static_cast<int64_t>(std::trunc(static_cast<double>(s.delta[m]) * h));
  if (static_cast<int64_t>(s.delta[m]) != static_cast<int64_t>(cur) - prev) {  // a wrapped angle
    auto low = [](int32_t x) { return x >= 0 && x < 0x1000000; };
    auto high = [](int32_t x) { return x >= -0xFFFFFF && x <= -1; };
    if (low(prev) && low(cur)) {
      if (v < 0) v += 0x1000000;
      else if (v >= 0x1000000) v -= 0x1000000;
    } else if (high(prev) && high(cur)) {
      if (v <= -0x1000000) v += 0x1000000;
      else if (v >= 0) v -= 0x1000000;
    }
  }
  *out = v;
  return true;
}

// Puts the recorded cars' chunk words in place (true) or back (false); a car table word that no
// longer names the recorded car cuts the list there.
void cars_swap(int32_t kept[16][2], bool in) {
  ExtraFrameState& s = g_extra;
  for (uint32_t i = 0; i < s.car_count; ++i) {
    const ExtraFrameCar& car = s.cars[i];
    // A cut made on the way in also shortens the call that puts words back, so that call stays
    // within the filled kept entries.
    if (guest_r32(kCarTable + 4 * i) != car.address) {
      s.car_count = i;
      return;
    }
    if (in) {
      kept[i][0] = guest_rs32(car.address + kCarChunk);
      kept[i][1] = guest_rs32(car.address + kCarChunkNext);
      guest_w32(car.address + kCarChunk, static_cast<uint32_t>(car.chunk));
      guest_w32(car.address + kCarChunkNext, static_cast<uint32_t>(car.after));
    } else {
      guest_w32(car.address + kCarChunk, static_cast<uint32_t>(kept[i][0]));
      guest_w32(car.address + kCarChunkNext, static_cast<uint32_t>(kept[i][1]));
    }
  }
}

}  // namespace

ExtraFrameState& extra_frame_state() { return g_extra; }

// Fills the older buffer and makes it the current one. If a range differs from last time, word
// numbers no longer mean the same addresses, so the whole history is dropped.
void tracked_words_snapshot() {
  ExtraFrameState& s = g_extra;
  TrackedRange ranges[kTrackedRangesMax];
  uint32_t n = build_ranges(ranges);
  bool same = n == s.range_count;
  for (uint32_t i = 0; same && i < n; ++i) same = ranges[i].start == s.ranges[i].start && ranges[i].end == s.ranges[i].end;
  if (!same) {
    std::memcpy(s.ranges, ranges, sizeof ranges);
    s.range_count = n;
    s.word_count = 0;
    for (uint32_t i = 0; i < n; ++i) s.word_count += (ranges[i].end - ranges[i].start) / 4;
    std::memset(s.buffers, 0, sizeof s.buffers);
    std::memset(s.delta, 0, sizeof s.delta);
    std::memset(s.average, 0, sizeof s.average);
    std::memset(s.cooldown, 0, sizeof s.cooldown);
    std::memset(s.is_value, 0, sizeof s.is_value);
    std::memset(s.moved, 0, sizeof s.moved);
    std::memset(s.saved, 0, sizeof s.saved);
    s.restore_count = 0;
    s.enhanced_frame_count = 0;
  }
  s.current_buffer ^= 1;
  int32_t* cur = s.buffers[s.current_buffer];
  uint32_t m = 0;
  for (uint32_t r = 0; r < s.range_count; ++r) {
    for (uint32_t a = s.ranges[r].start; a < s.ranges[r].end; a += 4) cur[m++] = guest_rs32(a);
  }
  // The count stops at 2. After a rebuild or a forget the first snapshot has no valid partner, so
  // classify starts with the second.
  if (s.enhanced_frame_count == 2) {
    classify();
  } else if (++s.enhanced_frame_count == 2) {
    classify();
  }
}

void extra_frame_cars_record() {
  ExtraFrameState& s = g_extra;
  int32_t count = guest_rs32(kCarsInRace);
  uint32_t n = count <= 0 ? 0 : (count < 16 ? static_cast<uint32_t>(count) : 16);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t a = guest_r32(kCarTable + 4 * i);
    // Stopping, not skipping, keeps index i here equal to index i in the car table, which
    // cars_swap checks. The upper limit leaves 1024 bytes for the reads at +833 and +837.
    if (a < 0x400000 || a >= 0xFFFFC00) break;
    s.cars[kept++] = {a, guest_rs32(a + kCarChunk), guest_rs32(a + kCarChunkNext)};
  }
  s.car_count = kept;
}

void extra_frame_stamp_car() {
  ExtraFrameState& s = g_extra;
  s.stamped_car = 0;
  int32_t viewed = guest_rs32(kLocalPlayerIndex);
  if (viewed < 0 || viewed >= 16) return;  // outside the car table: no car to watch
  uint32_t a = guest_r32(kCarTable + 4 * static_cast<uint32_t>(viewed));
  if (a < 0x400000 || static_cast<uint64_t>(a) + 0x400 >= 0x10000000) return;
  s.stamp_saved = guest_rs32(a + kCarStampOffset);
  guest_w32(a + kCarStampOffset, static_cast<uint32_t>(kCarStamp));
  s.stamped_car = a;
}

// An own frame notes whether the viewed car was drawn; an extra frame is dropped when it lacks a
// car that the own frame had. An untouched stamp gives way to the saved word, while a newly
// written word is kept.
bool extra_frame_verdict() {
  ExtraFrameState& s = g_extra;
  RaceFrameStats& stats = race_frame_state().stats;
  bool extra = enh_in_extra_frame();
  bool drop = false;
  if (s.stamped_car != 0) {
    bool drawn = guest_rs32(s.stamped_car + kCarStampOffset) != kCarStamp;
    if (!drawn) guest_w32(s.stamped_car + kCarStampOffset, static_cast<uint32_t>(s.stamp_saved));
    if (!extra) {
      s.player_car_drawn = drawn;
    } else if (!drawn && s.player_car_drawn) {
      drop = true;
      stats.dropped_no_car += 1;
    }
  }
  // After 500 primitives in the last own frame, an extra frame with 479 is dropped and one with
  // 480 passes. A frame dropped above is not counted again.
  if (!drop && extra && enh_in_force() && enh_capture_primitive_count() < enh_capture_last_own_count() - 20) {
    drop = true;
    stats.dropped_short += 1;
  }
  return drop;
}

bool extra_frame_car_missing() {
  const ExtraFrameState& s = g_extra;
  return enh_in_extra_frame() && s.player_car_drawn && s.stamped_car != 0 &&
         guest_rs32(s.stamped_car + kCarStampOffset) == kCarStamp;
}

// Saves the live words, writes the estimates, runs the game's frame routine, then puts tracked
// words, chunk words and registers back. h is the fraction of a step since the snapshot.
void enh_extra_frame_draw(double h) {
  ExtraFrameState& s = g_extra;
  s.restore_count = 0;
  uint32_t m = 0;
  for (uint32_t r = 0; r < s.range_count; ++r) {
    for (uint32_t a = s.ranges[r].start; a < s.ranges[r].end; a += 4) s.saved[m++] = guest_rs32(a);
  }
  m = 0;
  for (uint32_t r = 0; r < s.range_count; ++r) {
    for (uint32_t a = s.ranges[r].start; a < s.ranges[r].end; a += 4, ++m) {
      int64_t v = 0;
      // When this returns false, v is the snapshot value, so unmoved words also go back to the
      // snapshot's moment for the drawing.
      if (forward_value(r, m, a - s.ranges[r].start, h, &v)) {
        s.restore_address[s.restore_count] = a;
        s.restore_value[s.restore_count++] = s.saved[m];
      }
      uint32_t word = static_cast<uint32_t>(v);
      if (guest_r32(a) != word) guest_w32(a, word);
    }
  }
  GuestCpuState saved_cpu = *guest_running;
  // The flag must cover the whole guest call: the race frame hook reads it to avoid taking a
  // snapshot or recording cars from estimated words.
  enh_set_in_extra_frame(true);
  int32_t kept[16][2] = {};
  cars_swap(kept, true);
  guest_call(kSceneDrawFrameEntry, 0, nullptr);
  cars_swap(kept, false);
  enh_set_in_extra_frame(false);
  *guest_running = saved_cpu;
  for (uint32_t i = 0; i < s.restore_count; ++i) guest_w32(s.restore_address[i], static_cast<uint32_t>(s.restore_value[i]));
  m = 0;
  for (uint32_t r = 0; r < s.range_count; ++r) {
    for (uint32_t a = s.ranges[r].start; a < s.ranges[r].end; a += 4) guest_w32(a, static_cast<uint32_t>(s.saved[m++]));
  }
  RaceFrameStats& stats = race_frame_state().stats;
  // The statistics of the race frame hook count this frame as own, so it is moved to the extra
  // count here.
  stats.own_frames -= 1;
  stats.extra_frames += 1;
}

void enh_extra_frames_forget_snapshots() { g_extra.enhanced_frame_count = 0; }

void enh_tick_service(GuestCpuState& c) {
  uint32_t return_address = guest_r32(c.esp);
  if (guest_r32(kRaceRunning) == 0) {
    uint32_t kmh = host_options().kmh ? 1 : 0;
    if (guest_r32(kSpeedUnitKmh) != kmh) guest_w32(kSpeedUnitKmh, kmh);
  }
  tick_service(c);
  // An extra frame needs the race loop's own tick call, two snapshots and a running race. The
  // simulated tick must not be behind the timer, so that due steps go first.
  if (return_address != kSiteRaceLoopTick || !host_options().enhanced || g_extra.enhanced_frame_count < 2 ||
      guest_r32(kRaceRunning) == 0 || guest_r32(kRacePhase) == 3 ||
      guest_rs32(kSimulatedTick) < guest_rs32(kRaceTimerTick)) {
    return;
  }
  double now = host_clock_ms();
  if (now - race_frame_state().stats.frame_end_ms < 14.0) return;
  double h = (now - g_extra.snapshot_ms) / race_step_state().step_interval_ms;
  // A snapshot 20 ms old with a 40 ms step gives h = 0.5. Written as a negated range, the test
  // also refuses the NaN that a zero interval can give.
  if (!(h > 0.05 && h < 1.0)) return;
  uint32_t eax = c.eax;
  enh_extra_frame_draw(h);
  c.eax = eax;
}

void enh_draw_chunk_cars(GuestCpuState& c) {
  uint32_t camera = guest_r32(kCurrentCamera);
  if (!enh_in_extra_frame() || camera < 0x400000 || camera >= 0x10000000) {
    scene_draw_chunk_cars(c);
    return;
  }
  uint32_t n = c.eax;
  int32_t k = guest_rs32(camera + kCameraChunk);
  // Matches when the camera is in the chunk after n, with wrapping: under a mask of 63, n = 63
  // pairs with chunk 0. The camera chunk and the first table byte are then changed for this one
  // call and put back.
  if (static_cast<int32_t>((n + 1) & guest_r32(kTsNodeMask)) != k) {
    scene_draw_chunk_cars(c);
    return;
  }
  uint8_t first = guest_r8(kCarsAheadTable);
  guest_w32(camera + kCameraChunk, n);
  guest_w8(kCarsAheadTable, 1);
  scene_draw_chunk_cars(c);
  guest_w32(camera + kCameraChunk, static_cast<uint32_t>(k));
  guest_w8(kCarsAheadTable, first);
}

void extra_frames_reset() { std::memset(&g_extra, 0, sizeof g_extra); }
