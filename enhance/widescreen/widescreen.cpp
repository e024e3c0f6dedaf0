// The widescreen race view's state, its frame steps and its hooks.
#include "enhance/widescreen/widescreen.h"

#include <cmath>
#include <cstring>

#include "enhance/render3d/race_frame.h"
#include "enhance/widescreen/widescreen_neighbours.h"
#include "game/call_sites.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Draws the race view 848 columns wide while the game keeps working with a 640-wide bitmap.
// wide_frame_begin decides for each race frame whether it is wide, and the hooks read that
// decision from this one shared state. The clip hook then widens the bitmap, and the next
// gfx_begin or the end of the frame narrows it. The last main-view backdrop arguments are kept in
// their 640 form, so the columns can be rebuilt either way when the setting changes.
WideState g_wide{};

// Pointers read from guest words are followed only when they fall in this range, so an unset
// pointer is not dereferenced.
constexpr uint32_t kWideImageLow = 0x400000, kWideImageHigh = 0x600000;  // the game image's words
constexpr uint32_t kWideMainView = kViewDescriptorScreen;
constexpr uint32_t kWideMainLayoutPtr = kViewDescriptorScreen + kVdLayoutPtr;
constexpr uint32_t kWideMainWindowPtr = kViewDescriptorScreen + kVdWindowPtr;
constexpr uint32_t kWideWindowWidth = kVwDrawnWidth;  // the window record's view width
constexpr uint32_t kWideBackdropClipWidth = kRaceScreenWidthCopy;
constexpr uint32_t kWideRingYawStep = 0x100000;       // 1/16 of a turn
constexpr uint32_t kWideCentreColumn = 424;
constexpr uint8_t kWideUnfilled = 255;

bool wide_setting() { return host_options().widescreen; }
bool in_image(uint32_t a) { return a >= kWideImageLow && a < kWideImageHigh; }
bool bitmap_is_race_view(uint32_t b) { return b != 0 && b == guest_r32(kRaceViewBitmap); }
bool main_view_current() { return guest_r32(kCurrentViewDescriptor) == kWideMainView; }

uint32_t bitmap_image(uint32_t b) { return guest_r32(b + kBmpImage); }
uint32_t bitmap_height(uint32_t b) { return guest_r32(b + kBmpHeight); }
// Row r of the wide bitmap's image, column 0 of its 848.
uint32_t wide_row(uint32_t b, uint32_t r) { return bitmap_image(b) + kBmpImageHeaderBytes + r * kWideColumns; }

// The addition is modulo 2^32, so a delta of 0u - 104 moves the row starts back by 104 bytes.
void shift_rows(uint32_t b, uint32_t delta) {
  const GuestView m = guest_view();
  const uint32_t table = m.r32(b + kBmpRowTable), rows = m.r32(b + kBmpHeight);
  for (uint32_t r = 0; r < rows; ++r) m.w32(table + 4 * r, m.r32(table + 4 * r) + delta);
}

void set_width(uint32_t b, uint32_t w) {
  guest_w32(b + kBmpWidth, w);
  guest_w32(b + kBmpClipRight, w);
}

// The widened flag lets this run once per narrow(): a second shift would put row starts another
// 104 bytes back, outside their own rows.
void widen() {
  WideState& s = g_wide;
  if (s.wide_bitmap == 0 || s.widened) return;
  shift_rows(s.wide_bitmap, 0u - kWideSpare);
  set_width(s.wide_bitmap, kWideColumns);
  guest_w32(kWideBackdropClipWidth, kWideColumns);
  const uint32_t window = guest_r32(kWideMainWindowPtr);
  // The window's width is replaced only when it holds the full 640; another width is left alone,
  // and narrow() likewise reverts only 848.
  if (in_image(window) && guest_r32(window + kWideWindowWidth) == kWideVisible) guest_w32(window + kWideWindowWidth, kWideColumns);
  s.widened = true;
}

// Undoes widen() step by step and does nothing when the bitmap is already narrow, so both
// gfx_begin and the frame end may call it.
void narrow() {
  WideState& s = g_wide;
  if (s.wide_bitmap == 0 || !s.widened) return;
  shift_rows(s.wide_bitmap, kWideSpare);
  set_width(s.wide_bitmap, kWideVisible);
  guest_w32(kWideBackdropClipWidth, kWideVisible);
  const uint32_t window = guest_r32(kWideMainWindowPtr);
  if (in_image(window) && guest_r32(window + kWideWindowWidth) == kWideColumns) guest_w32(window + kWideWindowWidth, kWideVisible);
  s.widened = false;
}

// A game routine run by the host itself (bypassing any hook at its address) with the given
// registers, the running thread's registers saved and restored around it.
void run_direct(void (*routine)(GuestCpuState&), uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx, uint32_t esi) {
  GuestCpuState& c = *guest_running;
  const GuestCpuState saved = c;
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  c.esi = esi;
  // The routine expects a return address on the guest stack. Restoring the saved registers
  // afterwards also takes this word off again and drops the routine's result; its changes to guest
  // memory stay.
  push(c, kSceneDrawFrameEntry);  // called from the race frame's start
  routine(c);
  c = saved;
}

bool wide_bitmap_current() { return g_wide.wide_bitmap != 0 && bitmap_is_race_view(g_wide.wide_bitmap); }
bool camera_mode_zero_shows_view_zero() { return guest_r32(kCameraModeRecords + kCmView) == 0; }

// The ten rows below the 3D view's bottom when the frame is not widened: their spare columns
// continue the visible row's middle.
void fill_rows_below_view() {
  const WideState& s = g_wide;
  const uint32_t layout = guest_r32(kWideMainLayoutPtr);
  if (!in_image(layout)) return;
  // The sum is taken in 64 bits and the ten rows are clamped to the bitmap: t = -4 gives rows 0 to
  // 5, and t = height - 3 gives the last three.
  const int64_t t = int64_t{guest_rs32(layout + 40)} + guest_rs32(layout + 48);
  const int64_t height = bitmap_height(s.wide_bitmap);
  const int64_t first = t > 0 ? t : 0, last = t + 10 < height ? t + 10 : height;
  uint8_t* base = guest_base;
  for (int64_t r = first; r < last; ++r) {
    const uint32_t row = wide_row(s.wide_bitmap, static_cast<uint32_t>(r));
    // The middle pixel stands for the row: if it still holds the unfilled value, there is nothing
    // to continue and the row is skipped.
    if (guest_r8(row + kWideCentreColumn) == kWideUnfilled) continue;
    // Columns 384..487 go to 0..103 and columns 360..463 to 744..847. Both sources lie inside the
    // visible columns 104..743.
    std::memmove(base + row, base + row + 384, kWideSpare);
    std::memmove(base + row + 744, base + row + 360, kWideSpare);
  }
}

}  // namespace

WideState& wide_state() { return g_wide; }
void wide_state_reset() { g_wide = WideState{}; }

// The tangent is scaled, not the angle, because width on the projection plane grows with the
// tangent. For f = 45, tan is 1, atan(1.325) is about 52.96 degrees, and adding 0.5 before the
// cast rounds it to 53.
int32_t wide_fov(int32_t f) {
  const double k = 3.14159265358979 / 180.0;
  return static_cast<int32_t>(std::atan(std::tan(f * k) * 848.0 / 640.0) / k + 0.5);
}

// The division truncates before the multiplication by 5, so results are multiples of 5: f = 53
// gives 75 and then 375.
int32_t wide_backdrop_derived(int32_t f) { return 5 * static_cast<int32_t>(static_cast<int64_t>(f) * 512 / 360); }

bool wide_view_current() {
  return wide_setting() && g_wide.wide_bitmap != 0 && bitmap_is_race_view(g_wide.wide_bitmap) &&
         race_frame_state().in_race_frame && guest_r32(kViewSet) == 0;
}

void wide_frame_begin() {
  WideState& s = g_wide;
  // Leaves wide drawing and rebuilds the backdrop columns from the kept 640 arguments. If the main
  // view is not current, backdrop_wide stays set and a later frame tries again.
  auto off_path = [&] {
    s.wide_frame = false;
    if (wide_bitmap_current() && s.backdrop_args_valid && s.backdrop_wide && main_view_current()) {
      run_direct(scene_setup_backdrop_columns, s.backdrop_args[0], s.backdrop_args[1], s.backdrop_args[2],
                 s.backdrop_args[3], kWideMainView);
      s.backdrop_wide = false;
    }
  };
  if (!wide_setting()) {
    off_path();
  } else if (!wide_bitmap_current()) {
    s.wide_frame = false;
  } else {
    const uint32_t camera = guest_r32(kCurrentCamera);
    // wide_cam_set_mode changes only new requests for mode 0; this catches a current camera whose
    // first word is already 0.
    if (in_image(camera) && guest_r32(camera) == 0 && camera_mode_zero_shows_view_zero()) {
      run_direct(cam_set_mode, camera, 1, guest_running->ebx, guest_running->ecx, guest_running->esi);
      guest_w32(kViewChangedFlag, static_cast<uint32_t>(kViewChangeHold));
    }
    // The camera routine may have taken time: the setting and the bitmap are tested again.
    if (!wide_setting()) {
      off_path();
    } else if (!wide_bitmap_current()) {
      s.wide_frame = false;
    } else {
      s.wide_frame = true;
      if (s.backdrop_args_valid && !s.backdrop_wide && main_view_current()) {
        const int32_t f = wide_fov(static_cast<int32_t>(s.backdrop_args[1]));
        // Calling the game's routine directly, not the hook, keeps the widened values out of
        // backdrop_args, which would otherwise be widened a second time later.
        run_direct(scene_setup_backdrop_columns, kWideColumns, static_cast<uint32_t>(f),
                   static_cast<uint32_t>(wide_backdrop_derived(f)), s.backdrop_args[3], kWideMainView);
        s.backdrop_wide = true;
      }
    }
  }
  if (s.wide_frame && !s.widened && main_view_current() && in_image(guest_r32(kWideMainLayoutPtr))) fill_rows_below_view();
}

// Covers a frame in which no gfx_begin followed the widening clip, so the bitmap is 640 wide again
// once the frame is over.
void wide_frame_end() { narrow(); }

void wide_bmp_create(GuestCpuState& c) {
  const uint32_t width_at = c.esp + 4;
  if (guest_return_address(c) != kSiteRaceFrameBitmap || guest_r32(width_at) != kWideVisible) {
    bmp_create(c);
    return;
  }
  // The width argument is changed in place on the guest stack for the call, then put back so the
  // caller finds its own word.
  guest_w32(width_at, kWideColumns);
  bmp_create(c);
  guest_w32(width_at, kWideVisible);
  const uint32_t b = c.eax;
  if (b == 0) return;
  set_width(b, kWideVisible);
  // With the row starts moved by 104, the game's column 0 is column 104 of the image and its
  // column 639 is column 743.
  shift_rows(b, kWideSpare);
  const GuestView m = guest_view();
  const uint32_t rows = m.r32(b + kBmpHeight);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t row = wide_row(b, r);
    std::memset(m.ptr(row), 0, kWideSpare);
    std::memset(m.ptr(row + kWideSpare + kWideVisible), 0, kWideSpare);
  }
  g_wide.wide_bitmap = b;
  g_wide.widened = false;
}

void wide_gfx_set_clip(GuestCpuState& c) {
  // The return address and arguments are read first, since the routine may move the stack pointer
  // before it returns.
  const uint32_t return_address = guest_return_address(c);
  const int32_t left = guest_rs32(c.esp + 4), right = guest_rs32(c.esp + 8);
  gfx_set_clip(c);
  WideState& s = g_wide;
  if (!s.wide_frame || return_address != kSiteRaceFrameClip || !main_view_current() || left != 0 ||
      right != static_cast<int32_t>(kWideVisible) || s.wide_bitmap == 0 ||
      guest_r32(kDrawContext + kBmpImage) != bitmap_image(s.wide_bitmap))
    return;
  widen();
  // The drawing context has width and clip words of its own, which widen() does not touch, so they
  // are set here as well.
  guest_w32(kDrawContext + kBmpWidth, kWideColumns);
  guest_w32(kDrawContext + kBmpClipLeft, 0);
  guest_w32(kDrawContext + kBmpClipRight, kWideColumns);
}

void wide_gfx_begin(GuestCpuState& c) {
  // Must come before gfx_begin, so that drawing set up from the bitmap sees the 640 layout.
  narrow();
  gfx_begin(c);
}

void wide_fx_proj_set_fov(GuestCpuState& c) {
  const uint32_t h_at = c.esp + 4, width_at = c.esp + 12;
  const int32_t f = guest_rs32(h_at);
  // The range keeps the widened angle well below 90 degrees, where the tangent has no value: f =
  // 79 becomes 82.
  if (!g_wide.wide_frame || !main_view_current() || guest_r32(width_at) != kWideVisible || f < 1 || f > 79) {
    fx_proj_set_fov(c);
    return;
  }
  guest_w32(h_at, static_cast<uint32_t>(wide_fov(f)));
  guest_w32(width_at, kWideColumns);
  fx_proj_set_fov(c);
  guest_w32(h_at, static_cast<uint32_t>(f));
  guest_w32(width_at, kWideVisible);
}

void wide_backdrop_columns(GuestCpuState& c) {
  WideState& s = g_wide;
  if (c.esi != kWideMainView) {
    // Another view's set-up makes the kept arguments invalid, so wide_frame_begin does not rebuild
    // from them until the main view is set up again.
    s.backdrop_args_valid = false;
    scene_setup_backdrop_columns(c);
    return;
  }
  s.backdrop_args[0] = c.eax;
  s.backdrop_args[1] = c.edx;
  s.backdrop_args[2] = c.ebx;
  s.backdrop_args[3] = c.ecx;
  s.backdrop_args_valid = true;
  const bool wide = s.wide_frame;
  if (wide) {
    const uint32_t eax = c.eax, edx = c.edx, ebx = c.ebx;
    const int32_t f = wide_fov(static_cast<int32_t>(edx));
    c.eax = kWideColumns;
    c.edx = static_cast<uint32_t>(f);
    c.ebx = static_cast<uint32_t>(wide_backdrop_derived(f));
    scene_setup_backdrop_columns(c);
    // The routine keeps the caller's registers: they are the caller's own again.
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
  } else {
    scene_setup_backdrop_columns(c);
  }
  s.backdrop_wide = wide;
}

void wide_backdrop_ring(GuestCpuState& c) {
  const uint32_t ring = c.eax;
  const uint32_t n = ring != 0 ? guest_r32(ring + kBrPanelCount) : 0;
  // With at most 14 panels, the two added below bring the count to 16 at most, the number of
  // 1/16-turn steps in a full turn.
  if (ring == 0 || !g_wide.widened || n < 1 || n > 14) {
    scene_draw_backdrop_ring(c);
    return;
  }
  const uint32_t yaw = guest_r32(kMainCameraViewYaw);
  // Starting one step earlier and drawing two more panels extends the ring on both sides. Both
  // words are put back after the draw, so the change does not build up from frame to frame.
  guest_w32(kMainCameraViewYaw, yaw - kWideRingYawStep);
  guest_w32(ring + kBrPanelCount, n + 2);
  scene_draw_backdrop_ring(c);
  guest_w32(kMainCameraViewYaw, yaw);
  guest_w32(ring + kBrPanelCount, n);
}

void wide_cam_set_mode(GuestCpuState& c) {
  if (wide_setting() && wide_bitmap_current() && c.eax == guest_r32(kCurrentCamera) && c.edx == 0 &&
      camera_mode_zero_shows_view_zero()) {
    c.edx = 1;
    guest_w32(c.eax + kCamSubstituteMode, 1);
  }
  cam_set_mode(c);
}

void wide_shape_draw_image(GuestCpuState& c) {
  const WideState& s = g_wide;
  const uint32_t image = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx), y = static_cast<int32_t>(c.ebx);
  const GuestView m = guest_view();
  if (wide_bitmap_current() && image == bitmap_image(s.wide_bitmap)) {
    // The image data is 848 wide, so it is drawn 104 columns further left: its column 104 lands at
    // the x the game asked for.
    const uint32_t shifted = static_cast<uint32_t>(x) - kWideSpare;
    c.edx = shifted;
    const bool whole = s.wide_frame && x == 0 && m.rs32(kDrawContext + kBmpClipLeft) == 0 &&
                       m.rs32(kDrawContext + kBmpClipRight) == static_cast<int32_t>(kWideVisible);
    if (!whole) {
      shape_draw_image(c);
      // edx is put back only if the routine left it unchanged; a value it wrote there itself is
      // kept.
      if (c.edx == shifted) c.edx = static_cast<uint32_t>(x);
      return;
    }
    const int32_t top = m.rs32(kDrawContext + kBmpClipTop), bottom = m.rs32(kDrawContext + kBmpClipBottom);
    const uint32_t table = m.r32(kDrawContext + kBmpRowTable), base = m.r32(kDrawContext + kBmpImage);
    const uint32_t pitch = m.r32(table + 4) - m.r32(table);
    shape_draw_image(c);
    if (c.edx == shifted) c.edx = static_cast<uint32_t>(x);
    // Without an 848-byte pitch the target has no spare columns, and the copies below would
    // overwrite neighbouring rows.
    if (pitch != kWideColumns || bottom <= top) return;
    const int64_t height = bitmap_height(s.wide_bitmap);
    for (int32_t i = top; i < bottom; ++i) {
      // Target row i shows source row i - y: with y = 10, row 10 takes source row 0 and rows above
      // it are skipped.
      const int64_t src = int64_t{i} - y;
      if (src < 0 || src >= height) continue;
      const uint32_t from = wide_row(s.wide_bitmap, static_cast<uint32_t>(src));
      const uint32_t to = base + m.r32(table + 4 * static_cast<uint32_t>(i));
      std::memmove(m.ptr(to - kWideSpare), m.ptr(from), kWideSpare);
      std::memmove(m.ptr(to + kWideVisible), m.ptr(from + kWideSpare + kWideVisible), kWideSpare);
    }
    return;
  }
  shape_draw_image(c);
  // A 32 by 32 image at x = 608 ends exactly at column 640, the right edge of the game's layout,
  // so its rows are then continued into the spare columns.
  if (x != 608 || !wide_setting() || m.r16(image + kShapeWidth) != 32 || m.r16(image + kShapeHeight) != 32) return;
  if (m.rs32(kDrawContext + kBmpClipLeft) != 0 || m.rs32(kDrawContext + kBmpClipRight) != static_cast<int32_t>(kWideVisible))
    return;
  const uint32_t table = m.r32(kDrawContext + kBmpRowTable), base = m.r32(kDrawContext + kBmpImage);
  if (m.r32(table + 4) - m.r32(table) != kWideColumns) return;
  const int32_t top = m.rs32(kDrawContext + kBmpClipTop), bottom = m.rs32(kDrawContext + kBmpClipBottom);
  const int32_t first = top > y ? top : y;
  const int32_t last = y + 32 < bottom ? y + 32 : bottom;
  for (int32_t r = first; r < last; ++r) {
    const uint32_t row = base + m.r32(table + 4 * static_cast<uint32_t>(r));
    // Both copies move pixels by 128 columns, four image widths, so a pattern repeating every 32
    // columns stays in step. The right source, 512..615, includes the first 8 columns of the image
    // just drawn, so the draw has to come first.
    std::memmove(m.ptr(row - kWideSpare), m.ptr(row + 24), kWideSpare);
    std::memmove(m.ptr(row + kWideVisible), m.ptr(row + 512), kWideSpare);
  }
}
