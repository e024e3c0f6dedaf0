// The frame hand-off: the latest 8-bit frame for the main thread, and the arbitration between it
// and the Enhanced 3D frame.
#include "devices/ddraw/frame_handoff.h"

#include <cstring>
#include <mutex>

#include "devices/ddraw/ddraw_internal.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"

namespace {

constexpr double kFrameSettleMs = 3.0;  // a frame younger than this may still change
constexpr double kFrameLatestMs = 12.0;  // a waiting frame is drawn this long after its first publication

std::mutex g_lock;  // guards g_handoff; never held while calling out
FrameHandoff g_handoff{};
// Read without the lock, so the hooks must be in place before the threads that offer or take
// frames run.
FrameHandoffHooks g_hooks{};

bool hook_true(bool (*fn)()) { return fn != nullptr && fn(); }

bool enh_on() { return hook_true(g_hooks.enh_enabled); }
bool presenter_started() { return hook_true(g_hooks.presenter_started); }
int32_t capture_depth() { return g_hooks.enh_capture_depth ? g_hooks.enh_capture_depth() : 0; }

bool upload(const CaptureFrame* frame, const uint8_t* palette) {
  return g_hooks.present_enhanced_upload != nullptr && g_hooks.present_enhanced_upload(frame, palette);
}

// Makes a frame the waiting one and replaces a frame not taken yet. first_ms is set only when none
// waits, so a run of replacements at 0, 2 and 4 ms keeps first_ms at 0 while published_ms moves to
// 4. That bounds how long the run can delay drawing.
void publish(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, const uint8_t* palette,
             bool palette_only) {
  // The clock is read before locking, because g_lock is not held across outside calls.
  double now = host_clock_ms();
  std::lock_guard<std::mutex> hold(g_lock);
  FrameHandoff& h = g_handoff;
  if (h.pixels == nullptr) {
    h.first_ms = now;
    h.palette_only = palette_only ? 1 : 0;
  } else if (!palette_only) {
    // One full picture since the last take is enough to clear the mark; a palette change after it
    // does not set the mark again.
    h.palette_only = 0;
  }
  h.width = width;
  h.height = height;
  h.pitch = pitch;
  if (palette) {
    std::memcpy(h.palette, palette, sizeof h.palette);
  } else {
    // Without a palette the colours become zero, so that those of the previous frame are not shown
    // with this picture.
    std::memset(h.palette, 0, sizeof h.palette);
  }
  h.published_ms = now;
  h.pixels = pixels;
}

// Reads one field of the record under the lock.
template <typename T>
T read_field(T FrameHandoff::*field) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_handoff.*field;
}

// Each call locks on its own; fields that must change together need one shared hold instead.
template <typename T>
void write_field(T FrameHandoff::*field, T value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_handoff.*field = value;
}

}  // namespace

void frame_handoff_set_hooks(const FrameHandoffHooks& hooks) { g_hooks = hooks; }

bool frame_handoff_wide_view_shown() { return hook_true(g_hooks.wide_view_shown); }

// Sends an 8-bit frame one of three ways: held in pending while a capture is open, used to refresh
// the race the GPU shows, or published for the main thread. A held frame waits for
// host_gpu_frame_submit to decide whether it is shown.
void host_frame_submit(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                       const uint8_t* palette, bool palette_only) {
  // Kept whatever way the frame then goes, since host_gpu_frame_submit and
  // frame_handoff_take_gpu_redraw use these colours later.
  if (palette) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::memcpy(g_handoff.latest_palette, palette, sizeof g_handoff.latest_palette);
    g_handoff.has_latest_palette = 1;
  }
  bool race_on_screen = read_field(&FrameHandoff::gpu_race_on_screen) != 0;
  bool enhanced = enh_on();
  // Enhanced 3D was switched off while the race was showing: the 8-bit picture takes over at once
  // and is published below.
  if (!enhanced && race_on_screen) {
    write_field(&FrameHandoff::gpu_race_on_screen, 0u);
  } else {
    if (enhanced && presenter_started() && capture_depth() > 0) {
      // A palette change alone leaves pending as it is; its colours are already in latest_palette,
      // which goes with the held frame when that is published.
      if (palette_only && race_on_screen) {
        write_field(&FrameHandoff::gpu_redraw, 1u);
      } else if (!palette_only) {
        // A later full frame in the same capture overwrites the earlier one, so the last one
        // counts.
        write_field(&FrameHandoff::pending, FrameHandoffPending{pixels, width, height, pitch});
      }
      return;
    }
    if (race_on_screen) {
      if (palette_only) {
        write_field(&FrameHandoff::gpu_redraw, 1u);
        return;
      }
      // Stays false without the overlay hook, and the frame then ends below unpublished with the
      // race still showing.
      bool off_screen = false;
      CaptureFrame* record =
          g_hooks.enh_overlay_update ? g_hooks.enh_overlay_update(pixels, width, height, pitch, &off_screen) : nullptr;
      if (record && upload(record, palette)) write_field(&FrameHandoff::gpu_redraw, 1u);
      if (!off_screen) return;
      // The picture is no longer the race, so control goes on and this same frame is published.
      write_field(&FrameHandoff::gpu_race_on_screen, 0u);
      host_log("GPU renderer: race off screen");
    }
  }
  if (hook_true(g_hooks.enh_extra_frame_active)) return;
  publish(pixels, width, height, pitch, palette, palette_only);
}

// Ends a capture. With a frame, its upload puts the race on screen; with nullptr, the 8-bit frame
// held meanwhile is published instead.
void host_gpu_frame_submit(const CaptureFrame* frame) {
  FrameHandoffPending pending = read_field(&FrameHandoff::pending);
  // A copy, so that the upload can run without the lock.
  uint8_t latest_rgb[768];
  bool latest = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    latest = g_handoff.has_latest_palette != 0;
    std::memcpy(latest_rgb, g_handoff.latest_palette, sizeof latest_rgb);
  }
  // Cleared on both paths, so that a held frame cannot turn up after a later capture. Producers
  // hold the guest lock, so none writes pending between the read and this line.
  write_field(&FrameHandoff::pending, FrameHandoffPending{});
  bool race_on_screen = read_field(&FrameHandoff::gpu_race_on_screen) != 0;
  if (frame) {
    // The upload comes last because it has an effect; it must not run while Enhanced 3D is off,
    // before the presenter starts or without known colours.
    if (enh_on() && presenter_started() && latest && upload(frame, latest_rgb)) {
      if (!race_on_screen) host_log("GPU renderer: race on screen");
      // Both flags change in one hold, so the main thread cannot see the race on screen without
      // its redraw request.
      std::lock_guard<std::mutex> hold(g_lock);
      g_handoff.gpu_race_on_screen = 1;
      g_handoff.gpu_redraw = 1;
    }
    return;
  }
  // With nothing held there is no picture to switch to, so a race on screen stays there.
  if (!pending.pixels || !latest) return;
  if (race_on_screen) {
    write_field(&FrameHandoff::gpu_race_on_screen, 0u);
    if (g_hooks.enh_overlay_reset) g_hooks.enh_overlay_reset();
    host_log("GPU renderer: race off screen (a frame without polygons)");
  }
  // pending receives full pictures only, hence palette_only is false.
  publish(pending.pixels, pending.width, pending.height, pending.pitch, latest_rgb, false);
}

FrameHandoff frame_handoff_snapshot() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_handoff;
}

// Clearing pixels alone marks the record as taken; the next publish sees nullptr and starts
// first_ms and palette_only afresh.
bool frame_handoff_take(FrameHandoff* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_handoff.pixels) return false;
  if (out) *out = g_handoff;
  g_handoff.pixels = nullptr;
  return true;
}

// The type is named because nullptr alone would not deduce to the field's type.
void frame_handoff_drop() { write_field<const uint8_t*>(&FrameHandoff::pixels, nullptr); }

bool frame_handoff_take_gpu_redraw(uint8_t* palette) {
  std::lock_guard<std::mutex> hold(g_lock);
  // A request made before any palette is known stays set and is answered once one arrives.
  if (!g_handoff.gpu_redraw || !g_handoff.has_latest_palette) return false;
  g_handoff.gpu_redraw = 0;
  if (palette) std::memcpy(palette, g_handoff.latest_palette, sizeof g_handoff.latest_palette);
  return true;
}

// With first_ms 100 and published_ms 110, the frame is young at 111 (1 ms and 11 ms) but not at
// 112, when the 12 ms limit ends the wait. A paused clock would not age the frame, so the answer
// is then false.
bool frame_handoff_is_young(const FrameHandoff& frame, double now_ms, bool clock_paused) {
  if (clock_paused) return false;
  bool settling = frame.palette_only != 0 || now_ms - frame.published_ms < kFrameSettleMs;
  return settling && now_ms - frame.first_ms < kFrameLatestMs;
}

// The inner block releases g_lock before ddraw_present_reset is called.
void frame_handoff_reset() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_handoff = FrameHandoff{};
  }
  g_hooks = FrameHandoffHooks{};
  ddraw_present_reset();
}
