// The DirectDraw object's methods: interfaces, caps, display modes and vertical-blank pacing.
#include <cstring>

#include "devices/ddraw/ddraw_internal.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kDdCapsBltAndPalette = 0x1040;
constexpr uint32_t kVideoMemoryBytes = 0x400000;
constexpr uint32_t kPixelFormatPalette8Rgb = 0x60;
constexpr double kVblankPeriodMs = 1000.0 / 60.0;
constexpr double kVblankWindowMs = 5.0;   // a wait this soon after a whole-palette change is paced
constexpr double kVblankStaleMs = 60.0;   // an older tick restarts the pacing at the change

struct DisplayMode {
  uint32_t width;
  uint32_t height;
};
constexpr DisplayMode kDisplayModes[] = {{320, 200}, {320, 240}, {640, 400}, {640, 480}};

bool never(void*) { return false; }

}  // namespace

void ddraw_fill_pixel_format(uint32_t format) {
  std::memset(guest_ptr(format), 0, kDdPixelFormatBytes);
  guest_w32(format, kDdPixelFormatBytes);
  guest_w32(format + 4, kPixelFormatPalette8Rgb);
  guest_w32(format + 12, 8);
}

void ddraw_fill_surface_desc(uint32_t desc, uint32_t width, uint32_t height, uint32_t pitch, uint32_t pixels,
                             uint32_t caps) {
  std::memset(guest_ptr(desc), 0, kDdSurfaceDescBytes);
  guest_w32(desc, kDdSurfaceDescBytes);
  guest_w32(desc + 4, kDdSurfaceDescFlagsFilled);
  guest_w32(desc + 8, height);
  guest_w32(desc + 12, width);
  guest_w32(desc + 16, pitch);
  guest_w32(desc + 36, pixels);
  ddraw_fill_pixel_format(desc + 72);
  guest_w32(desc + 104, caps);
}

uint32_t ddraw_query_interface(uint32_t args) {
  ddraw_store(ddraw_arg(args, 2), ddraw_object_new(g_ddraw.methods.direct_draw2));
  return kDdOk;
}

uint32_t ddraw_release(uint32_t) { return kDdOk; }

uint32_t ddraw_create_clipper(uint32_t args) {
  ddraw_store(ddraw_arg(args, 2), ddraw_object_new(g_ddraw.methods.clipper));
  return kDdOk;
}

uint32_t ddraw_get_caps(uint32_t args) {
  for (uint32_t n = 1; n <= 2; ++n) {
    uint32_t caps = ddraw_arg(args, n);
    if (caps == 0 || caps > kGuestMemorySize - 8) continue;
    uint32_t size = guest_r32(caps);
    // A size that would not even hold the caps word gets nothing beyond its size word; the clear
    // stays inside guest memory whatever the size claims.
    if (size < 8) continue;
    uint64_t limit = uint64_t{kGuestMemorySize} - caps;
    uint64_t clear = size > limit ? limit - 4 : uint64_t{size} - 4;
    std::memset(guest_ptr(caps + 4), 0, static_cast<size_t>(clear));
    guest_w32(caps + 4, kDdCapsBltAndPalette);
  }
  return kDdOk;
}

uint32_t ddraw_get_display_mode(uint32_t args) {
  uint32_t desc = ddraw_arg(args, 1);
  const DdrawState& s = g_ddraw.state;
  if (desc != 0) ddraw_fill_surface_desc(desc, s.display_width, s.display_height, s.display_width, 0, 0);
  return kDdOk;
}

uint32_t ddraw_set_display_mode(uint32_t args) {
  uint32_t width = ddraw_arg(args, 1);
  uint32_t height = ddraw_arg(args, 2);
  uint32_t bits = ddraw_arg(args, 3);
  g_ddraw.state.display_width = width;
  g_ddraw.state.display_height = height;
  host_log("SetDisplayMode %ux%ux%u", width, height, bits);
  return kDdOk;
}

uint32_t ddraw_wait_for_vertical_blank(uint32_t) {
  DdrawState& s = g_ddraw.state;
  double now = host_clock_ms();
  // Only a wait that follows a whole-palette change at once (a fade step) is paced: such steps
  // advance on ticks 1/60 s apart. Every other wait returns at once.
  if (!(now - s.whole_palette_ms < kVblankWindowMs)) return kDdOk;
  double previous = now - s.vblank_ms > kVblankStaleMs ? s.whole_palette_ms : s.vblank_ms;
  double next = previous + kVblankPeriodMs;
  s.vblank_ms = next;
  if (next > now) guest_wait(never, nullptr, next);
  return kDdOk;
}

uint32_t ddraw_enum_display_modes(uint32_t args) {
  uint32_t context = ddraw_arg(args, 3);
  uint32_t callback = ddraw_arg(args, 4);
  if (callback == 0) return kDdOk;  // nothing to call
  uint32_t desc = guest_heap_alloc(kDdSurfaceDescBytes);
  for (const DisplayMode& mode : kDisplayModes) {
    ddraw_fill_surface_desc(desc, mode.width, mode.height, mode.width, 0, 0);
    const uint32_t words[2] = {desc, context};
    if (guest_call(callback, 2, words) == 0) break;
  }
  guest_heap_free(desc);
  return kDdOk;
}

uint32_t ddraw_get_available_vid_mem(uint32_t args) {
  ddraw_store(ddraw_arg(args, 2), kVideoMemoryBytes);
  ddraw_store(ddraw_arg(args, 3), kVideoMemoryBytes);
  return kDdOk;
}
