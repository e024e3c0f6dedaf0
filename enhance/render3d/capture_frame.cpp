// The capture's records and the life cycle of a captured race frame: the scope of a race frame,
// the start of a frame at its first primitive (with the fill of the game's back buffer with colour
// 255), closing into one of two slots, publication, the repairs of the fill, and the refresh of the
// published frame from the 8-bit frames the game presents afterwards.
#include <cstdlib>
#include <cstring>

#include "devices/ddraw/ddraw.h"
#include "devices/ddraw/frame_handoff.h"
#include "enhance/render3d/capture_state.h"
#include "enhance/widescreen/widescreen.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {


// The one record behind the capture calls. A frame grows in current, frame_close moves it into a
// slot, and latest names the slot that enh_capture_refresh may update. Five fields start at -1
// because 0 would already mean slot 0, row 0 or a switch read as off; enh_capture_reset puts the
// same five values back and has to be kept in step.
CaptureState g_capture = [] {
  CaptureState s{};
  s.latest = -1;
  s.nplog_enabled = -1;
  s.shadelog_enabled = -1;
  s.dirty_first = -1;
  s.dirty_last = -1;
  return s;
}();

// A negative value leaves the answer to the host option and the renderer; 0 forces the capture out
// of force, above 0 forces it in.
int32_t g_forced_in_force = -1;
bool g_in_extra_frame = false;
bool (*g_renderer_ready)() = nullptr;

// The visible primary surface's first byte of its full pitch (0 when there is none), with its pitch
// and height.
struct CapturePrimary {
  uint32_t address;
  int32_t pitch;
  int32_t height;
  bool exists;
};

CapturePrimary capture_primary() {
  uint32_t w = 0, h = 0, p = 0;
  uint32_t a = ddraw_primary_get(&w, &h, &p);
  if (a == 0) return {0, 0, 0, false};
  // The spare columns lie half on each side: with w = 640 and p = 848 the full row begins (848 -
  // 640) / 2 = 104 bytes before a.
  return {a - (p - w) / 2, static_cast<int32_t>(p), static_cast<int32_t>(h), true};
}

// Leaves frame_copy alone, which enh_capture_reset frees itself. The capacities go to 0 with the
// pointers, so the next reserve allocates again.
void frame_free_buffers(CaptureFrame& f) {
  std::free(f.snapshot);
  std::free(f.reference);
  std::free(f.pool);
  std::free(f.prims);
  f.snapshot = f.reference = f.pool = nullptr;
  f.prims = nullptr;
  f.pool_capacity = f.prim_capacity = 0;
}

// Gives a pixel its snapshot colour where the fill's 255 still stands; other colours were drawn
// since and stay. The source points into a frame's snapshot buffer, so this has to run while that
// buffer still holds the picture taken at the frame's start. Clearing the surface makes a second
// call do nothing.
void repair_apply() {
  CaptureRepair& r = g_capture.pending_repair;
  if (r.surface == 0) return;
  uint8_t* frame = guest_ptr(r.surface);
  for (int32_t i = 0; i < r.length; ++i) {
    if (frame[i] == 255) frame[i] = r.source[i];
  }
  r.surface = 0;
}

// Runs once when the capture goes out of force. Where the visible surface shows 255 and the
// surface filled last has another colour at the same offset, that colour is taken. The two must be
// different surfaces of equal pitch and height, since one offset serves both.
void off_repair() {
  CapturePrimary p = capture_primary();
  if (!p.exists) return;
  const CaptureFill& fill = g_capture.last_fill;
  if (p.address == 0 || fill.surface == 0 || p.address == fill.surface || p.pitch != fill.pitch ||
      p.height != fill.height) {
    return;
  }
  int64_t n = static_cast<int64_t>(p.pitch) * p.height;
  if (n <= 0) return;
  uint8_t* screen = guest_ptr(p.address);
  const uint8_t* filled = guest_ptr(fill.surface);
  long count = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (screen[i] == 255 && filled[i] != 255) {
      screen[i] = filled[i];
      ++count;
    }
  }
  if (count > 0) host_log("Enhanced off: %ld screen pixels of colour 255 given the picture's colours back", count);
}

// Closes the open frame into a slot and answers the slot's index.
int32_t frame_close() {
  CaptureState& s = g_capture;
  // The flush needs frame_open still set and current still on this frame; after the swap below the
  // reported rows would be lost.
  enh_capture_span_flush();
  int32_t slot = -1;
  // The slot that already holds this surface comes first, then an empty one, then slot 0. With
  // slots holding A and B, closing B reuses slot 1 and closing C takes slot 0.
  for (int32_t i = 0; i < 2 && slot < 0; ++i) {
    if (s.slots[i].surface == s.current.surface) slot = i;
  }
  for (int32_t i = 0; i < 2 && slot < 0; ++i) {
    if (s.slots[i].surface == 0) slot = i;
  }
  if (slot < 0) slot = 0;
  CaptureFrame& place = s.slots[slot];
  // The slot and the current record trade places, so the next frame_start can reuse the slot's
  // former buffers. Each side keeps its own frame_copy and capacity.
  CaptureFrame former = place;
  uint8_t* place_copy = place.frame_copy;
  uint64_t place_capacity = place.frame_copy_capacity;
  uint8_t* current_copy = s.current.frame_copy;
  uint64_t current_capacity = s.current.frame_copy_capacity;
  place = s.current;
  place.frame_copy = place_copy;
  place.frame_copy_capacity = place_capacity;
  s.current = former;
  s.current.frame_copy = current_copy;
  s.current.frame_copy_capacity = current_capacity;
  // The slot's former picture is gone, so it cannot stay the published one; enh_capture_frame_end
  // sets latest again on publication.
  if (s.latest == slot) s.latest = -1;
  s.current.surface = 0;
  s.current.prim_count = 0;
  s.frame_open = false;
  return slot;
}

// Chooses the columns to show. With pitch 848 and x_offset 104 the window starts at column 104 and
// is 848 - 2 * 104 = 640 wide; in the wide view, or without an offset, it is the full 848 from
// column 0.
void presentation_window(CaptureFrame& f) {
  if (f.x_offset == 0 || capture_wide_view_current()) {
    f.present_x_offset = 0;
    f.view_width = f.pitch;
  } else {
    f.present_x_offset = f.x_offset;
    f.view_width = f.pitch - 2 * f.x_offset;
  }
}

// Starts the current record on the frame at `frame`; false when its buffers cannot be had.
bool frame_start(const CaptureTarget& t) {
  CaptureFrame& f = g_capture.current;
  int64_t n = static_cast<int64_t>(t.pitch) * t.height;
  // The last frame's pitch times height stands for the size of the buffers, which are kept when it
  // covers the new frame.
  int64_t old = static_cast<int64_t>(f.pitch) * f.height;
  if (!(old >= n && f.snapshot != nullptr)) {
    std::free(f.snapshot);
    std::free(f.reference);
    f.snapshot = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    f.reference = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
  }
  if (!f.snapshot || !f.reference) {
    std::free(f.snapshot);
    std::free(f.reference);
    f.snapshot = f.reference = nullptr;
    f.pitch = f.height = 0;
    return false;
  }
  f.surface = t.frame;
  f.pitch = t.pitch;
  f.height = t.height;
  f.x_offset = t.x_offset;
  f.prim_count = 0;
  f.pool_used = 0;
  f.blend_table = 0;
  f.shade_count = 0;
  // Taken before any fill, so it holds the colours that repair_apply gives back.
  std::memcpy(f.snapshot, guest_ptr(t.frame), static_cast<size_t>(n));
  return true;
}

}  // namespace

CaptureState& capture_state() { return g_capture; }

bool capture_wide_view_current() { return wide_view_current(); }

bool enh_in_force() {
  if (g_forced_in_force >= 0) return g_forced_in_force != 0;
  return host_options().gpu_capture && g_renderer_ready != nullptr && g_renderer_ready();
}

void enh_capture_set_renderer(bool (*ready)()) { g_renderer_ready = ready; }

// While this is set, a closing frame is marked as extra and leaves last_own_count unchanged.
bool enh_in_extra_frame() { return g_in_extra_frame; }
void enh_set_in_extra_frame(bool on) { g_in_extra_frame = on; }

CaptureTarget capture_target() {
  int32_t w = guest_rs32(kDrawContext + kBmpWidth);
  uint32_t table = guest_r32(kDrawContext + kBmpRowTable);
  uint32_t base = guest_r32(kDrawContext + kBmpImage);
  int32_t row0 = guest_rs32(table);
  int32_t pitch = static_cast<int32_t>(static_cast<uint32_t>(guest_rs32(table + 4)) - static_cast<uint32_t>(row0));
  int32_t h = guest_rs32(kScreenHeader + kBmpHeight);
  // A bitmap narrower than its pitch is taken as centred in it: w = 640 in 848 gives x = 104, and
  // the frame address steps back by that to the start of the full row.
  int32_t x = (w > 0 && w < pitch) ? (pitch - w) / 2 : 0;
  uint32_t frame = base + static_cast<uint32_t>(row0) - static_cast<uint32_t>(x);
  // Later copies and fills run over pitch * h bytes without another check, so the whole frame has
  // to lie in guest memory. The sum is made in 64 bits so that it cannot wrap.
  bool ok = pitch >= 1 && pitch <= kCaptureMaxSide && h >= 1 && h <= kCaptureMaxSide && frame != 0 &&
            static_cast<uint64_t>(frame) + static_cast<uint64_t>(pitch) * static_cast<uint64_t>(h) <= kGuestMemorySize;
  if (!ok) return {0, pitch, h, x};
  return {frame, pitch, h, x};
}

bool capture_prims_reserve(CaptureFrame& f) {
  if (f.prim_count < f.prim_capacity) return true;
  int32_t capacity = f.prims ? f.prim_capacity * 2 : kCapturePrimsFirst;
  // realloc may move the array, so a record pointer taken earlier is not valid after a growth. On
  // failure the old array stays as it was.
  void* grown = std::realloc(f.prims, sizeof(CapturePrimitive) * static_cast<size_t>(capacity));
  if (!grown) return false;
  f.prims = static_cast<CapturePrimitive*>(grown);
  f.prim_capacity = capacity;
  return true;
}

// Nested calls just count, and the matching number of ends closes the scope. Only the outermost
// begin looks for a change out of force, so a scope under way is not disturbed by it.
int32_t enh_capture_frame_begin() {
  CaptureState& s = g_capture;
  if (s.depth > 0) return ++s.depth;
  bool in_force = enh_in_force();
  if (s.was_in_force && !in_force) off_repair();
  s.was_in_force = in_force ? 1 : 0;
  s.depth = 1;
  return s.depth;
}

// Leaves one level of the scope; at the outermost the open frame is closed, copied and published.
// A dropped frame, or one without memory for its copy, has its surface repaired and sets fallback,
// which holds enh_capture_refresh back until the next publication.
void enh_capture_frame_end(bool drop) {
  CaptureState& s = g_capture;
  if (s.depth > 0) --s.depth;
  if (s.depth > 0) return;
  if (!s.frame_open) {
    if (!drop && enh_in_force()) host_gpu_frame_submit(nullptr);
    return;
  }
  // Read before frame_close, which swaps the record and sets its count to 0.
  if (!g_in_extra_frame) s.last_own_count = s.current.prim_count;
  int32_t slot = frame_close();
  CaptureFrame& f = s.slots[slot];
  if (drop) {
    repair_apply();
    s.fallback = true;
    return;
  }
  CapturePrimary p = capture_primary();
  uint32_t source = f.surface;
  // The address chosen here becomes latest_surface, by which enh_capture_refresh recognises later
  // pictures.
  if (p.exists && p.address != 0 && p.pitch == f.pitch && p.height == f.height) source = p.address;
  uint64_t size = static_cast<uint64_t>(f.pitch) * static_cast<uint64_t>(f.height);
  if (f.frame_copy_capacity < size) {
    std::free(f.frame_copy);
    f.frame_copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    f.frame_copy_capacity = f.frame_copy ? size : 0;
  }
  if (!f.frame_copy) {
    repair_apply();
    s.fallback = true;
    return;
  }
  // The copy precedes the repair: if the source is the frame's own surface, undrawn pixels are
  // still 255 in it.
  std::memcpy(f.frame_copy, guest_ptr(source), static_cast<size_t>(size));
  repair_apply();
  f.copy_source = source;
  presentation_window(f);
  f.extra_frame = g_in_extra_frame ? 1 : 0;
  f.sequence = ++s.sequence_counter;
  s.fallback = false;
  s.latest = slot;
  s.latest_surface = source;
  s.latest_pitch = f.pitch;
  s.latest_height = f.height;
  host_gpu_frame_submit(&f);
}

int32_t enh_capture_depth() { return g_capture.depth; }

int32_t enh_capture_primitive_count() { return g_capture.frame_open ? g_capture.current.prim_count : 0; }

int32_t enh_capture_last_own_count() { return g_capture.last_own_count; }

CaptureFrame* enh_capture_open_frame() { return g_capture.frame_open ? &g_capture.current : nullptr; }

// Answers a fresh record at prims[prim_count] without counting it. The caller fills it and raises
// prim_count, as common_end does; a record given up halfway is handed out again by the next call.
// A first primitive, or one on another surface, starts a new frame here. Null means that nothing
// was recorded.
CapturePrimitive* enh_capture_primitive_new() {
  CaptureState& s = g_capture;
  CaptureTarget t = capture_target();
  if (t.frame == 0) return nullptr;
  if (!(s.frame_open && s.current.surface == t.frame)) {
    CapturePrimary p = capture_primary();
    uint32_t primary = 0;
    if (p.exists) {
      primary = p.address;
      // Refused before anything changes, so an open frame on another surface stays open.
      if (p.pitch != t.pitch || p.height != t.height) return nullptr;
    }
    // The former surface must get its colours back now, because the single pending_repair is
    // replaced when the new surface is filled.
    repair_apply();
    if (s.frame_open) frame_close();
    if (!frame_start(t)) return nullptr;
    CaptureFrame& f = s.current;
    size_t n = static_cast<size_t>(t.pitch) * static_cast<size_t>(t.height);
    // With a separate visible surface, back buffer and reference both become 255, so software
    // drawing shows up as a difference from 255. Otherwise the target is left as it is and its
    // present picture is the reference.
    if (primary != 0 && primary != t.frame) {
      std::memset(guest_ptr(t.frame), 255, n);
      std::memset(f.reference, 255, n);
      s.pending_repair = {t.frame, f.snapshot, static_cast<int32_t>(n)};
      s.last_fill = {t.frame, t.pitch, t.height};
    } else {
      std::memcpy(f.reference, f.snapshot, n);
    }
    s.frame_open = true;
  }
  // Rows drawn by software so far become a record ahead of this one, which keeps the drawing
  // order. The flush may also move the array, so the place is taken after it.
  enh_capture_span_flush();
  CaptureFrame& f = s.current;
  if (!capture_prims_reserve(f)) return nullptr;
  CapturePrimitive* p = &f.prims[f.prim_count];
  *p = CapturePrimitive{};
  // Clip columns count from the bitmap's left edge; x_offset turns them into columns of the full
  // pitch. Rows need no shift.
  p->clip_left = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipLeft) + f.x_offset);
  p->clip_top = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipTop));
  p->clip_right = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipRight) + f.x_offset);
  p->clip_bottom = static_cast<int16_t>(guest_rs32(kDrawContext + kBmpClipBottom));
  return p;
}

// Answers the published frame, with its copy updated and a new sequence number, when the presented
// picture has changed but still resembles it. Null with stale false means there is nothing to
// update; null with stale true means the picture no longer belongs to the frame, which is then
// forgotten.
CaptureFrame* enh_capture_refresh(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                  bool* stale) {
  CaptureState& s = g_capture;
  *stale = false;
  if (width < pitch) {
    pixels -= (pitch - width) / 2;
    width = pitch;
  }
  uint32_t address = static_cast<uint32_t>(pixels - guest_base);
  if (s.latest_surface == 0 || width != pitch || address != s.latest_surface ||
      static_cast<int32_t>(pitch) != s.latest_pitch || static_cast<int32_t>(height) != s.latest_height) {
    *stale = true;
    enh_capture_forget();
    return nullptr;
  }
  if (s.latest < 0 || s.fallback || s.frame_open || s.depth > 0) return nullptr;
  CaptureFrame& f = s.slots[s.latest];
  size_t n = static_cast<size_t>(pitch) * height;
  if (std::memcmp(pixels, f.frame_copy, n) == 0) return nullptr;
  uint64_t samples = 0, differ = 0;
  for (uint32_t y = 0; y < height; y += 4) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    const uint8_t* ref = f.reference + static_cast<size_t>(y) * pitch;
    for (uint32_t x = 0; x < pitch; x += 4) {
      ++samples;
      if (row[x] != ref[x]) ++differ;
    }
  }
  // Stale above six tenths, in whole numbers: 848 by 480 pixels give 212 * 120 = 25440 samples, of
  // which 15264 may differ and 15265 may not.
  if (10 * differ > 6 * samples) {
    *stale = true;
    enh_capture_forget();
    return nullptr;
  }
  std::memcpy(f.frame_copy, pixels, n);
  presentation_window(f);
  f.sequence = ++s.sequence_counter;
  return &f;
}

// The slot keeps its contents; with latest_surface 0, enh_capture_refresh reports stale until the
// next publication.
void enh_capture_forget() {
  g_capture.latest = -1;
  g_capture.latest_surface = 0;
}

// The buffers are freed first, since overwriting the state loses their pointers. A pending repair
// is discarded without being applied, and the renderer has to be registered again.
void enh_capture_reset() {
  CaptureState& s = g_capture;
  frame_free_buffers(s.current);
  std::free(s.current.frame_copy);
  for (CaptureFrame& f : s.slots) {
    frame_free_buffers(f);
    std::free(f.frame_copy);
  }
  s = CaptureState{};
  s.latest = -1;
  s.nplog_enabled = -1;
  s.shadelog_enabled = -1;
  s.dirty_first = -1;
  s.dirty_last = -1;
  g_forced_in_force = -1;
  g_in_extra_frame = false;
  g_renderer_ready = nullptr;
}

void enh_capture_force_in_force(int32_t forced) { g_forced_in_force = forced; }
