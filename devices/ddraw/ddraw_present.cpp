// The present triggers of the DirectDraw methods: statistics, the palette and width of the picture,
// and its submission to the frame hand-off.
#include "devices/ddraw/ddraw_internal.h"
#include "devices/ddraw/frame_handoff.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/config/host_switches.h"

namespace {

// Turns each present trigger into statistics and a submission of the surface's pixels to the frame
// hand-off. ddraw_present counts the trigger first and then looks for a palette; without one
// nothing is submitted, though the count stands. For a surface with spare columns it also chooses
// between the plain and the widened picture, and remembers the choice for later palette presents.
constexpr double kReportPeriodMs = 2000.0;
constexpr double kGapBoundsMs[6] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};

PresentStats g_stats{};
bool g_wide_choice = false;  // the last submission of a surface with spare columns was wide

void stats_count(uint32_t kind, double now) {
  if (kind < 6) ++g_stats.kind[kind];
  double gap = now - g_stats.previous_ms;
  // The bounds are exclusive: a gap of exactly 1.0 ms lands in bucket 3, and 8 ms or more ends in
  // bucket 6.
  uint32_t bucket = 0;
  while (bucket < 6 && !(gap < kGapBoundsMs[bucket])) ++bucket;
  ++g_stats.gap[bucket];
  g_stats.previous_ms = now;
  if (now - g_stats.report_ms < kReportPeriodMs) return;
  // A report time of 0 means no period has begun, so the first pass only clears the counters and
  // starts one.
  if (g_stats.report_ms > 0 && host_switches().diag) {
    const uint32_t* k = g_stats.kind;
    const uint32_t* g = g_stats.gap;
    auto ul = [](uint32_t v) { return static_cast<unsigned long>(v); };
    host_log(
        "presents: flip %lu unlock %lu blt %lu bltfast %lu palette %lu other %lu | gaps <.25 %lu <.5 %lu <1 %lu <2 "
        "%lu <4 %lu <8 %lu >8 %lu",
        ul(k[kPresentFlip]), ul(k[kPresentUnlock]), ul(k[kPresentBlt]), ul(k[kPresentBltFast]),
        ul(k[kPresentPalette]), ul(k[kPresentOther]), ul(g[0]), ul(g[1]), ul(g[2]), ul(g[3]), ul(g[4]), ul(g[5]),
        ul(g[6]));
  }
  for (uint32_t& v : g_stats.kind) v = 0;
  for (uint32_t& v : g_stats.gap) v = 0;
  g_stats.report_ms = now;
}

// The surface's own palette, else the shown one; nullptr when neither is in the table.
const uint8_t* present_palette(const EmuSurface& surface) {
  if (const uint8_t* own = ddraw_palette_rgb(surface.palette)) return own;
  int32_t p = g_ddraw.state.primary;
  return p >= 0 ? ddraw_palette_rgb(g_ddraw.surfaces[p].palette) : nullptr;
}

bool wide_view_now(uint32_t kind) {
  // A change of colours alone keeps the width last chosen, so a fade does not switch the picture
  // between widths.
  if (kind == kPresentPalette) return g_wide_choice;
  return frame_handoff_wide_view_shown();
}

}  // namespace

void ddraw_present(const EmuSurface& surface, uint32_t kind) {
  stats_count(kind, host_clock_ms());
  const uint8_t* palette = present_palette(surface);
  if (!palette) return;
  uint32_t pixels = surface.pixels;
  uint32_t width = surface.width;
  if (surface.spare == 0) {
    g_wide_choice = false;
  } else {
    g_wide_choice = wide_view_now(kind);
    if (g_wide_choice) {
      // The surface's pixels start after the left spare columns. The wide picture steps back over
      // them and takes in both sides, while the pitch stays the same.
      pixels -= surface.spare;
      width += 2 * surface.spare;
    }
  }
  host_frame_submit(guest_ptr(pixels), width, surface.height, surface.pitch, palette, kind == kPresentPalette);
}

PresentStats present_stats() { return g_stats; }

void ddraw_present_reset() {
  g_stats = PresentStats{};
  g_wide_choice = false;
}
