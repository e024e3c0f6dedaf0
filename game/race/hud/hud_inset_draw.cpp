// The road and position inset: the road ahead of the watched car seen from above and turned so
// that it runs up the inset, the finish line, the other cars as dots on the road or arrows along
// the edges, and the blinking police dot of a pursuit, drawn into the inset bitmap every frame.
#include <algorithm>
#include <cstdlib>

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_internal.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "host/runtime/routine.h"

using namespace hud_frame;

namespace {

// Where the layout puts things: 640x480 (hires) or 320x200.
struct InsetLayout {
  // s is the margin inside the frame and shift turns track coordinates into pixels. The road and
  // dot pairs are where the watched car's node falls; the reach and police pairs limit how far
  // from it a dot may lie.
  int32_t s, shift, road_x, road_y, dot_x, dot_y, reach_x, reach_y, police_x, police_y;
};
// The values follow the field order of the struct. A shift of 20 instead of 19 halves the scale: a
// distance of 0x100000 is 2 pixels in high resolution and 1 in low.
InsetLayout inset_layout() {
  if (hf_hires()) return {2, 19, 58, 71, 58, 72, 55, 60, 55, 67};
  return {1, 20, 29, 29, 29, 26, 27, 22, 27, 28};
}

// Keeps the road off the frame lines. hud_draw_inset_marker restores these same bounds by its own
// numbers, so the two must change together.
void inset_map_clip(GuestCpuState& c, uint32_t from) {
  if (hf_hires()) hf_clip(c, 2, 114, 2, 140, from);
  else hf_clip(c, 1, 57, 1, 53, from);
}

// Node records are 36 bytes, and the mask wraps the index into the table, negative ones included.
uint32_t inset_node(int32_t n) { return guest_r32(kTrackNodeTable) + 36 * (hf_u(n) & guest_r32(kTsNodeMask)); }

struct InsetPoint {
  int32_t rx, ry;
};

// A node turned about the watched car's node, its road ahead pointing up.
InsetPoint inset_transform(int32_t node, uint32_t origin, int32_t shift) {
  const uint32_t p = inset_node(node);
  const uint32_t h = guest_r16(origin + 24) >> 4;
  const int32_t cs = r3d::table_sin10(h + 256), sn = r3d::table_sin10(h);
  // Both coordinates are scaled down before the subtraction, so the watched car's node itself
  // comes out at exactly 0, 0.
  const int32_t d8 = (hf_rd(p + 8) >> shift) - (hf_rd(origin + 8) >> shift);
  const int32_t d16 = (hf_rd(p + 16) >> shift) - (hf_rd(origin + 16) >> shift);
  int32_t rx = x86_fxmul_round(d8, cs) - x86_fxmul_round(d16, sn);
  // The flag mirrors the map left to right. ry grows up the inset, which is why callers subtract
  // it from their screen y.
  if (guest_r32(rc(kRcWord796)) != 0) rx = -rx;
  return {rx, x86_fxmul_round(d16, cs) + x86_fxmul_round(d8, sn)};
}

// These tracks have two ends, so node numbers are clamped; the others are circuits, where a
// negative number moves up by a lap.
bool inset_open_road(int32_t track) { return track <= 2; }

// The table has rows for tracks 0 to 2 only, so callers test inset_open_road first. Track 1,
// segment 2 is read at offset 6 + 4 = 10.
int32_t inset_segment_last_node(int32_t track) {
  return guest_rs16(kHudSegmentLastNode + 6 * hf_u(track) + 2 * hf_u(guest_rs16(rc(kRcSegment))));
}

// An edge arrow in the car's colour with its label, for a car out of the map's reach.
void inset_edge_arrow(GuestCpuState& c, uint32_t i, const InsetLayout& l, uint32_t colour) {
  constexpr uint32_t self = kHudDrawRoadDisplay;
  const bool h = hf_hires();
  const int32_t type = hf_rd(kRaceType);
  // Each car has its own column, counted from the right: in high resolution car 0 is at x 98 and
  // car 7 at x 7. Type 1 uses a single place instead.
  int32_t x = h ? l.s + 96 - 13 * static_cast<int32_t>(i) : l.s + 49 - 7 * static_cast<int32_t>(i);
  if (type == 1) x = h ? l.s + 91 : l.s + 46;
  // The arrow points down for a car placed behind: a position of 2 against a car's 5 gives down.
  const bool down = type == 1 ? hf_rd(kHudPosition) == 1 : hf_rd(kHudPosition) < static_cast<int32_t>(guest_r8(kHudCarPositionBytes + i));
  const int32_t wide = h ? 9 : 5, mid = h ? 5 : 3;
  if (down) {
    const int32_t y = l.s + (h ? 131 : 47);
    // The coloured triangle goes first, and the keyed label is drawn over it.
    call_args(c, kRasterFillPolygonArgs, self,
              {colour, 3, hf_u(x + 1), hf_u(y + 1), hf_u(x + wide), hf_u(y + 1), hf_u(x + mid), hf_u(y + (h ? 5 : 3))});
    call_args(c, kShapeDrawKeyed, self, {hf_misc_shape(c, kHudInsetDownLabelName, self), hf_u(x), hf_u(y)});
  } else {
    const int32_t t = l.s + 1, b = l.s + (h ? 5 : 3);
    call_args(c, kRasterFillPolygonArgs, self, {colour, 3, hf_u(x + 1), hf_u(b), hf_u(x + wide), hf_u(b), hf_u(x + mid), hf_u(t)});
    call_args(c, kShapeDrawKeyed, self, {hf_misc_shape(c, kHudInsetUpLabelName, self), hf_u(x), hf_u(h ? l.s : l.s - 1)});
  }
}

void inset_marker(GuestCpuState& c, int32_t x, int32_t y, uint32_t colour) {
  c.eax = hf_u(x), c.edx = hf_u(y), c.ebx = colour;
  call(c, kHudDrawInsetMarker, kHudDrawRoadDisplay);
}

}  // namespace

// Draws into the inset's own bitmap, which hf_copy_inset later puts on the screen. That bitmap is
// still the target on return, so the next drawing has to select its own.
void hud_draw_road_display(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawRoadDisplay;
  if (guest_r32(kHudInsetShown) == 0) {
    ret(c);
    return;
  }
  const InsetLayout l = inset_layout();
  const bool h = hf_hires();
  call_args(c, kGfxBegin, self, {guest_r32(kRoadPanelBitmap2)});
  // 3. Background: the darkened dashboard picture in the car, the misc art's outside.
  if (guest_r32(guest_r32(kCurrentCamera)) == 0 && guest_r32(kHudOverlayShown) == 0) {
    if (guest_r32(kHudInsetBackgroundReady) != 0)
      call_args(c, kShapeDraw, self, {hf_bitmap_image(kRoadPanelBitmap1), hf_u(l.s), hf_u(l.s)});
  } else {
    call_args(c, kShapeDrawKeyed, self, {hf_misc_shape(c, kHudInsetBackgroundName, self), hf_u(l.s), hf_u(l.s)});
  }
  // 4. Frame.
  const uint32_t frame = guest_r32(kHudRaceColourGrey);
  if (h) {
    call_args(c, kRasterDrawRectOutline, self, {1, 1, 114, 140, frame});
    call_args(c, kRasterDrawRectOutline, self, {0, 0, 115, 141, frame});
  } else {
    call_args(c, kRasterDrawRectOutline, self, {0, 0, 57, 53, frame});
  }
  // 5, 6. The road line from behind the car to its reach ahead.
  const uint32_t watched = hf_car_of(kWatchedCarIndex);
  const int32_t n = static_cast<int32_t>(guest_r32(watched + car::kNode) & 0xFFFF);
  const uint32_t origin = inset_node(n);
  const int32_t track = guest_rs16(rc(kRcTrack));
  const int32_t lap_nodes = hf_rd(kTrackNodeCount);
  const int32_t reach = hf_rd(kHudTrackRoadWord);
  // The line starts reach nodes behind the car; on an open road it cannot start before node 0.
  int32_t m = n - reach;
  if (inset_open_road(track)) m = std::max(m, 0);
  else if (m < 0) m += lap_nodes;
  inset_map_clip(c, self);
  const uint32_t road = guest_r32(kFeRaceColours + 32);
  InsetPoint prev = inset_transform(m, origin, l.shift);
  const int32_t first = guest_rs16(kHudInsetFirstStep + 4 * hf_u(track));
  const int32_t last = hf_rd(kHudInsetLastStep + 4 * hf_u(track));
  for (int32_t step = first; step <= last; ++step) {
    // Track 3 steps by 13.5 nodes rounded down, so step 2 is 27 nodes ahead and step 3 is 40;
    // other tracks step by 16.
    int32_t node = track == 3 ? n + ((step * 108) >> 3) : n + 16 * step;
    // The road may run 60 nodes past the segment's last node, so it does not end at the finish
    // line. Steps beyond that repeat the same node and add no length.
    if (inset_open_road(track)) node = std::clamp(node, 0, inset_segment_last_node(track) + 60);
    else if (node < 0) node += lap_nodes;
    const InsetPoint p = inset_transform(node, origin, l.shift);
    call_args(c, kRasterDrawLine, self,
              {hf_u(l.road_x + prev.rx), hf_u(l.road_y - prev.ry), hf_u(l.road_x + p.rx), hf_u(l.road_y - p.ry), road});
    prev = p;
    guest_loop_tick();
  }
  // 7. The finish line: a short stroke across the road at the finish node.
  const uint32_t mask = guest_r32(kTsNodeMask);
  const int32_t f = static_cast<int32_t>(hf_u(inset_open_road(track) ? inset_segment_last_node(track) : 0) & mask);
  // A node eight further on gives the direction of the road at the finish.
  const int32_t g = static_cast<int32_t>(hf_u(f + 8) & mask);
  const InsetPoint pf = inset_transform(f, origin, l.shift), pg = inset_transform(g, origin, l.shift);
  const int32_t dx = pg.rx - pf.rx, dy = pg.ry - pf.ry;
  const uint32_t a = call_args(c, kFxAtan2_10, self, {hf_u(dy + (dy >> 2)), hf_u(dx)});
  const int32_t c16 = r3d::table_sin10(a + 256), s16 = r3d::table_sin10(a);
  // Scales and rounds to a few pixels: a 16.16 value of 1.0 becomes 4. The vertical part is then
  // reduced, 4 becoming 3.
  const int32_t fc = (c16 >> 14) + ((c16 >> 13) & 1);
  int32_t fs = (s16 >> 14) + ((s16 >> 13) & 1);
  fs = fs - (fs >> 2) + (fs >> 4);
  const int32_t fx = l.road_x + pf.rx, fy = l.road_y - pf.ry;
  // An odd length is split unevenly to keep its full size: 3 goes 2 to the left and 1 to the
  // right.
  call_args(c, kRasterDrawLine, self,
            {hf_u(fx - (fc - (fc >> 1))), hf_u(fy - (fs >> 1)), hf_u(fx + (fc >> 1)), hf_u(fy + (fs - (fs >> 1))),
             guest_r32(kFeRaceColours)});
  // 8. The cars, the last first; entries past the race's car count are left out.
  const int32_t type = hf_rd(kRaceType);
  const int32_t shown = type == 0 ? 1 : type == 1 ? 2 : 8;
  const int32_t cars = hf_rd(kCarsInRace);
  // Counting down leaves car 0 on top where dots overlap.
  for (int32_t i = shown - 1; i >= 0; --i) {
    const uint32_t car = guest_r32(kCarTable + 4 * hf_u(i));
    guest_loop_tick();
    if (car == 0 || i >= cars) continue;
    const int32_t node = static_cast<int32_t>(guest_r32(car + car::kNode) & 0xFFFF);
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(n - node));
    // The shortest way round a lap counts. With 1000 nodes, n = 5 and node = 990, d is -985 and
    // adding a lap gives 15.
    const int32_t e = std::min({std::abs(d), std::abs(d + lap_nodes), std::abs(d - lap_nodes)});
    const uint32_t colour = guest_r8(kFeRoadColourList + hf_u(i));
    // Both tests must pass for a dot; a car that fails either falls through to the edge arrow.
    if (e <= reach) {
      const InsetPoint p = inset_transform(node, origin, l.shift);
      if (std::abs(p.rx) <= l.reach_x && std::abs(p.ry) <= l.reach_y) {
        inset_marker(c, l.dot_x + p.rx, l.dot_y - p.ry, colour);
        continue;
      }
    }
    inset_edge_arrow(c, hf_u(i), l, colour);
  }
  // 9. The police car of a pursuit, blinking in a period of 11 frames.
  const uint32_t police = guest_r32(kCarTable + 8);
  // Entry 2 of the car table is not reached by the loop above in type 1, which stops at two cars,
  // so it is not drawn twice.
  if (police != 0 && (guest_r8(police + car::kActiveFlags) & 4) != 0 && guest_r32(kPursuitSwitch) != 0 && type == 1) {
    const int32_t node = static_cast<int32_t>(guest_r32(police + car::kNode) & 0xFFFF);
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(n - node));
    if (std::abs(d) <= 319) {
      const InsetPoint p = inset_transform(node, origin, l.shift);
      if (std::abs(p.rx) <= l.police_x && std::abs(p.ry) <= l.police_y) {
        const int32_t old = hf_rd(kHudPoliceBlink);
        // The count runs from 0 to 10: 0 to 5 take list entry 6 and 6 to 10 take entry 0. It
        // advances only when the dot is drawn.
        const int32_t count = old >= 10 ? 0 : old + 1;
        hf_wr(kHudPoliceBlink, count);
        const uint32_t colour = count >= 6 && count <= 10 ? guest_r8(kFeRoadColourList) : guest_r8(kFeRoadColourList + 6);
        inset_marker(c, l.dot_x + p.rx, l.dot_y - p.ry, colour);
      }
    }
  }
  ret(c);
}

void hud_draw_inset_marker(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawInsetMarker;
  const int32_t x = static_cast<int32_t>(c.eax), y = static_cast<int32_t>(c.edx);
  const uint32_t colour = c.ebx;
  if (hf_hires()) {
    // The dot gets a shorter clip than the map, leaving the rows of the edge arrows free. The map
    // clip is put back afterwards because later arrows need those rows.
    hf_clip(c, 2, 114, 9, 133, self);
    call_args(c, kRasterFillRect, self, {hf_u(x - 3), hf_u(y - 3), 7, 5, colour});
    // Short lines above and below the rectangle round off the dot before its keyed shape is laid
    // over it.
    call_args(c, kRasterDrawLine, self, {hf_u(x - 1), hf_u(y - 4), hf_u(x + 1), hf_u(y - 4), colour});
    call_args(c, kRasterDrawLine, self, {hf_u(x - 1), hf_u(y + 2), hf_u(x + 1), hf_u(y + 2), colour});
    call_args(c, kShapeDrawKeyed, self, {hf_misc_shape(c, kHudInsetDotName, self), hf_u(x - 4), hf_u(y - 5)});
    hf_clip(c, 2, 114, 2, 140, self);
  } else {
    hf_clip(c, 1, 57, 6, 48, self);
    call_args(c, kRasterFillRect, self, {hf_u(x - 2), hf_u(y + 1), 4, 4, colour});
    call_args(c, kShapeDrawKeyed, self, {hf_misc_shape(c, kHudInsetDotName, self), hf_u(x - 3), hf_u(y)});
    hf_clip(c, 1, 57, 1, 53, self);
  }
  ret(c);
}
