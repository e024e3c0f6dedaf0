// Software-drawn pixels of a captured frame: the draw hooks report the rows a software routine may
// have changed; before the next primitive, and when the frame closes, the changed rows become one
// pixel block (the rows as drawn, then a mask of the pixels that differ from the reference).
#include <cstdlib>
#include <cstring>

#include "enhance/render3d/capture_state.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "host/runtime/guest_memory.h"

// Marks rows first to last, both included and cut to the frame's height, as possibly changed. No
// pixel is read here: enh_capture_span_flush compares the marked rows with the reference later, so
// a report that is too wide costs time but adds no false changes. An empty range, such as last =
// -1, marks nothing.
void enh_capture_span_end(int32_t first, int32_t last) {
  CaptureState& s = capture_state();
  if (!s.frame_open) return;
  int32_t lo = first > 0 ? first : 0;
  int32_t hi = last < s.current.height - 1 ? last : s.current.height - 1;
  if (hi < lo) return;
  if (s.dirty_first == -1 || s.dirty_first > lo) s.dirty_first = lo;
  if (hi > s.dirty_last) s.dirty_last = hi;
  std::memset(s.dirty_rows + lo, 1, static_cast<size_t>(hi - lo + 1));
}

void enh_capture_span_end_all() { enh_capture_span_end(0, 0x40000000); }

void enh_capture_run_list_end() {
  CaptureState& s = capture_state();
  if (!s.frame_open) return;
  // The run list may be drawing into another bitmap, whose rows say nothing about the captured
  // frame.
  if (capture_target().frame != s.current.surface) return;
  enh_capture_span_end_all();
}

void enh_capture_span_flush() {
  CaptureState& s = capture_state();
  if (!s.frame_open || s.dirty_first < 0) return;
  CaptureFrame& f = s.current;
  const size_t pitch = static_cast<size_t>(f.pitch);
  const uint8_t* frame = guest_ptr(f.surface);
  int32_t first = -1, last = -1;
  // Marked rows equal to the reference are trimmed from both ends. Rows between the first and the
  // last changed one stay in the block, where equal pixels get mask 0.
  for (int32_t r = s.dirty_first; r <= s.dirty_last; ++r) {
    if (!s.dirty_rows[r]) continue;
    s.dirty_rows[r] = 0;
    if (std::memcmp(frame + r * pitch, f.reference + r * pitch, pitch) != 0) {
      if (first < 0) first = r;
      last = r;
    }
  }
  s.dirty_first = -1;
  s.dirty_last = -1;
  if (first < 0) return;
  int32_t rows = last - first + 1;
  int64_t d = static_cast<int64_t>(rows) * f.pitch;
  // A block needs d bytes of colours and d of mask: 10 rows of 848 take 2 * 8480 = 16960. The pool
  // may move when it grows, so texels keeps an offset into it.
  if (f.pool_used + 2 * d > f.pool_capacity) {
    int64_t capacity = 2 * (f.pool_used + 2 * d);
    void* grown = std::realloc(f.pool, static_cast<size_t>(capacity));
    if (!grown) return;
    f.pool = static_cast<uint8_t*>(grown);
    f.pool_capacity = static_cast<int32_t>(capacity);
  }
  if (!capture_prims_reserve(f)) return;
  CapturePrimitive& p = f.prims[f.prim_count];
  p = CapturePrimitive{};
  p.kind = kCapturePixels;
  p.vertex_count = 0;
  p.texels = static_cast<uint32_t>(f.pool_used);
  p.tex_width = static_cast<uint16_t>(f.pitch);
  p.tex_height = static_cast<uint16_t>(rows);
  p.clip_left = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipLeft) + f.x_offset);
  p.clip_top = static_cast<int16_t>(first);
  p.clip_right = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipRight) + f.x_offset);
  p.clip_bottom = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipBottom));
  const uint8_t* src = frame + first * pitch;
  uint8_t* ref = f.reference + first * pitch;
  uint8_t* colours = f.pool + f.pool_used;
  uint8_t* mask = colours + d;
  std::memcpy(colours, src, static_cast<size_t>(d));
  for (int64_t i = 0; i < d; ++i) mask[i] = src[i] != ref[i] ? 1 : 0;
  // The reference takes over the rows just stored, so the next flush finds only what is drawn
  // after this block.
  std::memcpy(ref, src, static_cast<size_t>(d));
  f.pool_used += static_cast<int32_t>(2 * d);
  f.prim_count += 1;
}
