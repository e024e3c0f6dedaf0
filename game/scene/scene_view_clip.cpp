// The race screen's clip rectangles, the walk clip rectangle of the current view, the facing and
// bounds tests of projected track quads, the point projection to 16.16 screen coordinates, and
// the visibility tool's outline of the view's uncovered part.
#include <initializer_list>

#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_view.h"
#include "host/runtime/scheduler.h"

using namespace scene_camera;

namespace {

// Corners lie in guest memory as four x, y pairs of 32-bit words, so corner i starts at q + 8 * i
// and a quad takes 32 bytes.
struct Quad {
  int32_t x[4], y[4];
};
Quad read_quad(uint32_t q) {
  Quad r;
  for (uint32_t i = 0; i < 4; ++i) {
    r.x[i] = guest_rs32(q + 8 * i);
    r.y[i] = guest_rs32(q + 8 * i + 4);
  }
  return r;
}

struct WalkClip {
  int32_t left, top, right, bottom;
};
WalkClip walk_clip() {
  return {guest_rs32(kWalkClipLeft), guest_rs32(kWalkClipTop), guest_rs32(kWalkClipRight), guest_rs32(kWalkClipBottom)};
}

// Both side tests are strict and need all four corners outside: a quad with one corner exactly on
// the edge still counts as touching the clip.
bool all_right_of(const Quad& q, int32_t r) { return q.x[0] > r && q.x[1] > r && q.x[2] > r && q.x[3] > r; }
bool all_left_of(const Quad& q, int32_t l) { return q.x[0] < l && q.x[1] < l && q.x[2] < l && q.x[3] < l; }

// Goes through the guest routine view_face_area rather than straight to the area call, so that the
// corner swap for a mirrored track applies to every facing test here.
int32_t face_area(GuestCpuState& c, uint32_t quad, uint32_t triple, uint32_t caller) {
  return x86_i32(call_args(c, kViewFaceArea, caller, {quad, triple}));
}

// Facing by the OR of the areas: for kinds turned the other way the areas are negated first.
bool facing(std::initializer_list<int32_t> areas, bool reversed) {
  // The OR is negative as soon as one area has its sign bit set, and zero when all areas are zero;
  // both count as facing. Areas 5, -3, 0 pass; 5, 3, 0 give 7 and fail. With `reversed` the second
  // set becomes -5, -3, 0 and passes.
  uint32_t bits = 0;
  for (int32_t a : areas) bits |= x86_u32(reversed ? neg(a) : a);
  return x86_i32(bits) <= 0;
}

}  // namespace

void view_clip_screen(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // The clip call takes the two x bounds first and then the two y bounds, not corner by corner.
  call_args(c, kGfxSetClip, kViewClipScreen, {0, guest_r32(kRaceScreenWidth), 0, guest_r32(kRaceScreenHeight)});
  ret(c);
}

void view_clip_rect(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // All four inputs are read before the call. The caller gives a position and a size, which become
  // the bounds x, x + w, y, y + h.
  const uint32_t x = c.eax, y = c.edx, w = c.ebx, h = c.ecx;
  call_args(c, kGfxSetClip, kViewClipRect, {x, x + w, y, y + h});
  ret(c);
}

void view_set_walk_clip(GuestCpuState& c) {
  // The rectangle is relative to the window: kVwX and kVwY are left out here, though the
  // projection origin adds them. It must be set again when the current view changes, since the
  // quad tests read the stored four words and not the descriptor.
  const uint32_t w = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr);
  const uint32_t left = guest_r32(w + kVwLeft), top = guest_r32(w + kVwTop);
  guest_w32(kWalkClipLeft, left);
  guest_w32(kWalkClipTop, top);
  guest_w32(kWalkClipRight, left + guest_r32(w + kVwDrawnWidth));
  guest_w32(kWalkClipBottom, top + guest_r32(w + kVwDrawnHeight));
  ret(c);
}

// Takes its two arguments from the stack and returns the signed area in eax; the `false` form of
// KeepAllRegisters is the one used by the routines that leave a result there.
void view_face_area(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t points = arg<0>(c);
  uint32_t triple = arg<1>(c);
  GuestFrame frame(c, 12);
  // A mirrored picture turns every quad's winding round. Swapping the first and last corner index
  // flips the sign of the area back. The swap is made in a copy on the guest stack, because the
  // triple belongs to a table that later tests read again.
  if (guest_r32(kMirroredTrack) != 0) {
    const uint32_t t0 = guest_r32(triple), t1 = guest_r32(triple + 4), t2 = guest_r32(triple + 8);
    guest_w32(frame.at(0), t2);
    guest_w32(frame.at(4), t1);
    guest_w32(frame.at(8), t0);
    triple = frame.at(0);
  }
  c.eax = call_args(c, kGfxTriSignedArea, kViewFaceArea, {points, triple});
  ret(c);
}

void view_quad_visible(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t quad = c.eax;
  const int32_t kind = x86_i32(c.edx);
  const Quad q = read_quad(quad);
  const WalkClip clip = walk_clip();
  uint32_t visible = 0;
  // The cheap bounds test comes first and saves three area calls for a quad off the clip. Below
  // the bottom edge, corners 0 and 3 alone decide; there is no test against the top.
  if (!all_right_of(q, clip.right) && !all_left_of(q, clip.left) && !(q.y[0] > clip.bottom && q.y[3] > clip.bottom)) {
    const int32_t a1 = face_area(c, quad, kNearTestTriples[0], kViewQuadVisible);
    const int32_t a2 = face_area(c, quad, kNearTestTriples[1], kViewQuadVisible);
    const int32_t a3 = face_area(c, quad, kNearTestTriples[2], kViewQuadVisible);
    visible = facing({a1, a2, a3}, kind > 4) ? 1 : 0;
  }
  c.eax = visible;
  ret(c);
}

void view_quad_visible_clipped(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t quad = c.eax;
  const int32_t kind = x86_i32(c.edx);
  uint32_t visible = 0;
  // Any nonzero answer rejects the quad before its areas are taken. The two triples come from the
  // far table, unlike the three near ones of view_quad_visible, but the kinds split at the same
  // place: 5 and up are reversed.
  if (call_args(c, kRasterPolyOutsideClip, kViewQuadVisibleClipped, {4, quad}) == 0) {
    const int32_t a1 = face_area(c, quad, kFarTestTriples[0], kViewQuadVisibleClipped);
    const int32_t a2 = face_area(c, quad, kFarTestTriples[1], kViewQuadVisibleClipped);
    visible = facing({a1, a2}, kind >= 5) ? 1 : 0;
  }
  c.eax = visible;
  ret(c);
}

void view_quad_in_bounds(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const Quad q = read_quad(c.eax);
  const WalkClip clip = walk_clip();
  // Here corners 1 and 2 decide the bottom test, the opposite pair to view_quad_visible, and
  // facing is not looked at.
  const bool out = all_left_of(q, clip.left) || all_right_of(q, clip.right) ||
                   (q.y[1] > clip.bottom && q.y[2] > clip.bottom);
  c.eax = out ? 0 : 1;
  ret(c);
}

void view_project_points_fine(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // The caller's three registers pass through unchanged; the added 16 is the number of fraction
  // bits of the result.
  call_args(c, kVecProjectArray, kViewProjectPointsFine, {c.eax, c.edx, c.ebx, 16});
  ret(c);
}

void vis_outline_uncovered(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kVisOutlineUncovered;
  const uint32_t w = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr);
  const int32_t width = guest_rs32(w + kVwWidth), height = guest_rs32(w + kVwHeight);
  const auto show_view = [&] {
    call(c, kGfxBeginScreen, self);
    const uint32_t bitmap = guest_r32(kRaceViewBitmap);
    const uint32_t image = guest_r32(bitmap + kBmpImage);
    // The image goes on the stack as well as in a register, and the called routine leaves it
    // there, so esp is moved back by hand. Dropping that step would unbalance the guest stack.
    push(c, image);
    call_regs(c, kShapeDrawPlacedCopy, self, bitmap, image);
    c.esp += 4;
  };
  const auto draw_on_view = [&] { call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)}); };
  const auto marked = [&](int32_t x, int32_t y) {
    return call_args(c, kGfxGetPixel, self, {x86_u32(x), x86_u32(y)}) == 255;
  };
  // show_view selects the screen for drawing, so the view bitmap has to be selected again before
  // the pixels are read.
  show_view();
  draw_on_view();
  // Each bound starts at the opposite edge so that the first marked pixel moves it outward. With
  // no pixel of value 255 they stay there, and the lines fall on the borders.
  int32_t bottom = 0, top = height - 1, right = 0, left = width - 1;
  for (int32_t x = 0; x < width; ++x) {
    // Each column is searched from both ends and stops at its first hit. With marks at y 50 to 80,
    // the upward search gives bottom 80 and the downward one top 50.
    for (int32_t y = height - 1; y >= 0; --y, guest_loop_tick())
      if (marked(x, y)) {
        if (y > bottom) bottom = y;
        break;
      }
    for (int32_t y = 0; y < height; ++y, guest_loop_tick())
      if (marked(x, y)) {
        if (y < top) top = y;
        break;
      }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = width - 1; x >= 0; --x, guest_loop_tick())
      if (marked(x, y)) {
        if (x > right) right = x;
        break;
      }
    for (int32_t x = 0; x < width; ++x, guest_loop_tick())
      if (marked(x, y)) {
        if (x < left) left = x;
        break;
      }
  }
  // Showing the view again makes the screen the target, so the lines do not end up in the view
  // bitmap; the last draw_on_view hands the bitmap back as the target.
  show_view();
  const auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    call_args(c, kRasterDrawLine, self, {x86_u32(x0), x86_u32(y0), x86_u32(x1), x86_u32(y1), 16});
  };
  line(right, 0, right, height - 1);
  line(left, 0, left, height - 1);
  line(0, bottom, width - 1, bottom);
  line(0, top, width - 1, top);
  draw_on_view();
  ret(c);
}
