// The race frame hook and the race frame statistics.
#include "enhance/render3d/race_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/draw_stats.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "enhance/widescreen/widescreen.h"
#include "game/flow/flow_session.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

constexpr int32_t kDrawChunksLowest = 8, kDrawChunksHighest = 60;  // the game's own draw depths

// An np_log of -1 means the environment has not been asked yet, and a logged_mask of 1 makes the
// first other mask count as a change.
RaceFrameState start_state() {
  RaceFrameState s{};
  s.logged_mask = 1;
  s.np_log = -1;
  return s;
}

RaceFrameState g_frame = start_state();
void (*g_frame_note)(double) = nullptr;

// view_select_set as a host-to-guest call, the caller's registers kept.
void view_select(uint32_t set) {
  GuestCpuState saved = *guest_running;
  guest_running->eax = set;
  guest_call(kViewSelectSet, 0, nullptr);
  *guest_running = saved;
}

// Reads its environment switches once, on the first call; later calls apply the depth override
// and, when logging is on, report changes.
void draw_chunk_diagnostics() {
  RaceFrameState& s = g_frame;
  if (!s.log_env_read) {
    s.log_env_read = true;
    s.draw_log = host_environment("KVR_DRAW_LOG") != nullptr;
    if (const char* v = host_environment("KVR_DRAW_CHUNKS")) {
      // Text that is no number gives 0, and values of 0 or below mean no override. Positive ones
      // are held to the limits: 4 becomes 8 and 100 becomes 60.
      int32_t n = std::atoi(v);
      // The chunk walk reads only chunks the 62-chunk window decoded: keep to the game's own depths.
      if (n > 0 && (n < kDrawChunksLowest || n > kDrawChunksHighest)) {
        int32_t held = n < kDrawChunksLowest ? kDrawChunksLowest : kDrawChunksHighest;
        host_log("draw chunks: KVR_DRAW_CHUNKS=%d held to %d (the game draws %d to %d chunks)", n, held,
                 kDrawChunksLowest, kDrawChunksHighest);
        n = held;
      }
      s.chunks_override = n;
    }
  }
  int32_t drawn = guest_rs32(kTsDrawn);
  // Written only while the request word is -1, so a request already waiting is not replaced.
  if (s.chunks_override > 0 && drawn != s.chunks_override && guest_rs32(kDrawDepthRequest) == -1) {
    guest_w32(kDrawDepthRequest, static_cast<uint32_t>(s.chunks_override));
  }
  if (!s.draw_log) return;
  uint32_t mask = guest_r32(kTsChunkMask);
  if (mask != s.logged_mask) {
    s.logged_mask = mask;
    host_log("draw chunks: track of %d chunks, mask %08x (circuit unless ffffffff), ring %08x, window %d ahead, %d kept",
             guest_rs32(kTsChunkCount), mask, guest_r32(kTsRing), guest_rs32(kTsWindow), guest_rs32(kTsKept));
  }
  if (drawn != s.logged_chunks) {
    s.logged_chunks = drawn;
    // The maxima belong to one draw depth, so a new depth starts them again.
    s.largest[0] = s.largest[1] = s.largest[2] = 0;
  }
  const uint32_t words[3] = {kTrackPointTotal, kFarPointCount, kTsObjectPointCount};
  const char* names[3] = {"points", "objects", "second points"};
  for (int i = 0; i < 3; ++i) {
    uint32_t v = guest_r32(words[i]);
    if (v <= 99999 && v > s.largest[i]) {
      s.largest[i] = v;
      host_log("draw chunks %d: largest %s %u", drawn, names[i], v);
    }
  }
}

// Counts its frame as own; enh_extra_frame_draw afterwards moves an extra one to the other count.
// frame_end_ms is set even with the setting off or the period unfinished, and enh_tick_service
// spaces its frames by it.
void statistics(double t0) {
  RaceFrameState& s = g_frame;
  RaceFrameStats& st = s.stats;
  double t1 = host_clock_ms();
  st.draw_ms_sum += t1 - t0;
  st.own_frames += 1;
  st.frame_end_ms = t1;
  if (!host_options().enhanced || t1 - st.period_start_ms < 5000) return;
  bool diag = host_switches().diag;
  RaceStepState& step = race_step_state();
  // A period start of 0 marks the first pass, which reports nothing but still clears the sums so
  // that the next period starts from zero.
  if (st.period_start_ms > 0 && diag) {
    uint32_t frames = st.own_frames + st.extra_frames;
    host_log("enhanced: %lu own + %lu extra frames in %.1f s, draw %.1f ms, step %.1f ms (simulation %.1f ms), %u words "
             "tracked, extra frames dropped: %lu without the player's car, %lu short, %lu steps without one (no time "
             "before the next step)%s",
             static_cast<unsigned long>(st.own_frames), static_cast<unsigned long>(st.extra_frames),
             (t1 - st.period_start_ms) / 1000.0, frames ? st.draw_ms_sum / frames : 0.0, step.step_interval_ms,
             step.step_time_count ? step.step_time_sum_ms / step.step_time_count : 0.0, extra_frame_state().word_count,
             static_cast<unsigned long>(st.dropped_no_car), static_cast<unsigned long>(st.dropped_short),
             static_cast<unsigned long>(st.steps_no_time), "");
  }
  step.step_time_sum_ms = 0;
  step.step_time_count = 0;
  st.dropped_short = st.dropped_no_car = st.steps_no_time = 0;
  uint32_t n = st.own_frames + st.extra_frames;
  if (n == 0) n = 1;
  uint64_t* kinds = enh_draw_kind_time_us();
  double total = 0;
  char text[401] = "";
  size_t used = 0;
  for (uint32_t k = 0; k < kDrawKindSlots; ++k) {
    if (kinds[k] == 0) continue;
    // Microseconds over the period become milliseconds per frame: 90000 over 150 frames gives 0.6.
    // Shares below 0.05 stay out of the text but count in the total.
    double v = static_cast<double>(kinds[k]) / 1000.0 / n;
    total += v;
    if (v >= 0.05 && used < sizeof text - 1) {
      int w = std::snprintf(text + used, sizeof text - used, " k%u %.2f", k, v);
      // snprintf returns the length it wanted, so a cut entry would push used past the buffer; it
      // is held at 400 instead, which also ends further appending.
      if (w > 0) used += static_cast<size_t>(w) < sizeof text - used ? static_cast<size_t>(w) : sizeof text - 1 - used;
    }
  }
  if (st.period_start_ms > 0 && diag) host_log("draw routines (ms/frame): total %.2f |%s", total, text);
  enh_draw_kind_time_clear();
  st.own_frames = st.extra_frames = 0;
  st.draw_ms_sum = 0;
  st.period_start_ms = t1;
}

}  // namespace

RaceFrameState& race_frame_state() { return g_frame; }

void race_frame_set_note(void (*note)(double)) { g_frame_note = note; }

// Wraps the game's frame routine for own and extra frames alike. Snapshot and car record come
// before the stamp, and all three before the drawing; the verdict then tells the capture whether
// to drop the frame.
void enh_race_frame(GuestCpuState& c) {
  RaceFrameState& s = g_frame;
  bool own = !enh_in_extra_frame();
  bool setting = host_options().enhanced;
  double t0 = host_clock_ms();
  bool layout_zeroed = false;
  uint8_t layout = 0;
  if (guest_r32(kCurrentCamera) >= 0x400000) {
    // View set 0 is forced here, and view_set_forced remembers that across frames, so the set
    // named by the game's byte is selected again once when this no longer applies.
    if (enh_in_force()) {
      if (guest_r32(kViewSet) != 0) {
        view_select(0);
        s.view_set_forced = true;
      }
      layout = guest_r8(kRaceViewSetByte);
      if (layout != 0) {
        guest_w8(kRaceViewSetByte, 0);
        layout_zeroed = true;
      }
    } else if (s.view_set_forced) {
      s.view_set_forced = false;
      uint8_t b = guest_r8(kRaceViewSetByte);
      view_select(b < 2 ? b : 2);
    }
  }
  s.in_race_frame = true;
  wide_frame_begin();
  draw_chunk_diagnostics();
  s.last_race_frame_ms = t0;
  if (g_frame_note) g_frame_note(t0);
  RaceStepState& step = race_step_state();
  // step_ran is used up here, so a repeated frame without a new step keeps the old pair of
  // snapshots and their changes. snapshot_ms is the zero point of h.
  if (own && setting && step.step_ran) {
    step.step_ran = false;
    extra_frame_state().snapshot_ms = t0;
    tracked_words_snapshot();
  }
  if (own && setting) extra_frame_cars_record();
  if (setting) extra_frame_stamp_car();
  enh_capture_frame_begin();
  scene_draw_frame_entry(c);
  wide_frame_end();
  // Put back only if still zero, so a nonzero value written during the frame survives.
  if (layout_zeroed && guest_r8(kRaceViewSetByte) == 0) guest_w8(kRaceViewSetByte, layout);
  // Has to run before enh_capture_frame_end, which takes its answer, and before stamped_car is
  // cleared.
  bool drop = extra_frame_verdict();
  if (s.np_log == -1) s.np_log = host_environment("KVR_NPLOG") != nullptr ? 1 : 0;
  if (s.np_log == 1 && enh_in_force() && own) {
    CaptureProbeCounts& p = enh_capture_probe_counts();
    host_log("np %d %d %lu %lu %lu %lu %lu", s.np_line++, enh_capture_primitive_count(),
             static_cast<unsigned long>(p.zero_area), static_cast<unsigned long>(p.off_screen),
             static_cast<unsigned long>(p.dot), static_cast<unsigned long>(p.flat_row),
             static_cast<unsigned long>(p.flat_column));
    p = CaptureProbeCounts{};
  }
  enh_capture_frame_end(drop);
  s.in_race_frame = false;
  // Without this, a car stamped while the setting was on would still be checked in later frames
  // with it off.
  extra_frame_state().stamped_car = 0;
  statistics(t0);
}

void race_frame_reset() {
  g_frame = start_state();
  g_frame_note = nullptr;
}
