// Track quads drawn as texture tiles: a quad near the viewer is split in 3D into four sub-quads,
// each showing its share of the parent's tile, until it lies beyond the depth threshold of its
// level or the level limit is reached. Midpoints in front of the near depth are slid along the
// chunk direction onto it before they are projected.
#include <algorithm>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

struct QuadVec {
  int32_t x = 0, y = 0, z = 0;
};
QuadVec quad_read_vec(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}; }
void quad_write_vec(uint32_t a, const QuadVec& v) {
  guest_w32(a, x86_u32(v.x));
  guest_w32(a + 4, x86_u32(v.y));
  guest_w32(a + 8, x86_u32(v.z));
}
// The sum wraps in 32 bits and the signed division truncates toward zero: -5 and 2 give -3 / 2 =
// -1, where a right shift would give -2.
int32_t quad_half_sum(int32_t a, int32_t b) { return x86_i32(x86_u32(a) + x86_u32(b)) / 2; }
QuadVec quad_mid(const QuadVec& a, const QuadVec& b) {
  return {quad_half_sum(a.x, b.x), quad_half_sum(a.y, b.y), quad_half_sum(a.z, b.z)};
}

// The 16.16 quotient a / d truncated toward zero; one too large for 32 bits is held at the
// nearest value that fits (the point then lies far along the direction either way).
int32_t quad_fixed_quotient(int64_t a, int32_t d, uint32_t site) {
  // A direction without a z component can never reach the near depth, so a zero divisor is
  // reported under the drawer's own address before the division.
  if (d == 0) x86_divide_error(site);
  // The numerator is scaled in 64 bits: a = 40000 with d = 1 makes 2621440000, which the clamp
  // then holds at 2147483647.
  const int64_t q = (a * 65536) / d;
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// What one drawer call works on: its registers and stack arguments.
struct QuadCall {
  uint32_t shape, u_index, edx, ebx, v_index, vertices, points;
  int32_t near_depth;
  uint32_t u_shift() const { return edx & 0xFFu; }
  // track_draw_tile reads this same byte as its v shift, so each split both deepens the level and
  // halves the tile height.
  uint32_t level() const { return ebx & 0xFFu; }
};

QuadCall quad_call_of(const GuestCpuState& c) {
  return {c.eax, c.ecx, c.edx, c.ebx, arg<0>(c), arg<1>(c), arg<2>(c), arg<3, int32_t>(c)};
}

// Only the low byte counts up, with no carry: 0x1FF becomes 0x100. The upper 24 bits reach every
// sub-quad as the first caller set them.
uint32_t quad_inc_low_byte(uint32_t r) { return (r & 0xFFFFFF00u) | ((r + 1) & 0xFFu); }

// The midpoints of one subdivision step and their screen points, in the drawer's guest frame.
enum QuadMid : uint32_t { kMidM01, kMidM23, kMidM03, kMidC, kMidM12, kMidCount };
constexpr uint32_t kQuadMidVecs = 0;
// The frame holds the midpoint vectors, then their screen points, then one scratch vector for a
// pulled midpoint.
constexpr uint32_t kQuadMidPoints = kMidCount * kVec3Bytes;
constexpr uint32_t kQuadPulled = kQuadMidPoints + kMidCount * kScreenPointBytes;
constexpr uint32_t kQuadFrameBytes = kQuadPulled + kVec3Bytes;

// One subdivision step. It keeps its own copy of the call because draw overwrites the guest
// registers, and it must stay alive until the last draw returns, since the sub-quads are given
// addresses inside its frame.
class QuadStep {
 public:
  QuadStep(GuestCpuState& c, const QuadCall& q, uint32_t self) : c_(c), q_(q), self_(self), frame_(c, kQuadFrameBytes) {
    for (uint32_t i = 0; i < 4; ++i) corner_[i] = guest_r32(q.vertices + 4 * i);
  }
  QuadVec corner(uint32_t i) const { return quad_read_vec(corner_[i]); }
  uint32_t corner_vec(uint32_t i) const { return corner_[i]; }
  // Screen points lie side by side in one array, while the vertices are an array of addresses;
  // quad_gather rebuilds this layout for the next level.
  uint32_t corner_point(uint32_t i) const { return q_.points + kScreenPointBytes * i; }
  uint32_t mid_vec(QuadMid m) const { return frame_.at(kQuadMidVecs + kVec3Bytes * m); }
  uint32_t mid_point(QuadMid m) const { return frame_.at(kQuadMidPoints + kScreenPointBytes * m); }
  QuadVec mid(QuadMid m) const { return quad_read_vec(mid_vec(m)); }

  // Stores the midpoint and projects it, pulled onto the near depth when it lies in front of it.
  void make(QuadMid m, const QuadVec& v) {
    // The true midpoint is what gets stored; later midpoints and the near-depth tests read it, so
    // pulling a point for projection does not bend the geometry.
    quad_write_vec(mid_vec(m), v);
    uint32_t source = mid_vec(m);
    if (v.z < q_.near_depth) {
      const int32_t dx = guest_rs32(kChunkDirectionVector), dy = guest_rs32(kChunkDirectionVector + 4);
      const int32_t dz = guest_rs32(kChunkDirectionVector + 8);
      // t is the 16.16 distance along the chunk direction that makes up the missing depth. With
      // near depth 100, z 60 and dx = dz = 0x8000, t is 40 * 65536 / 32768 = 80, and x moves by
      // 40. z is set to the near depth directly, so rounding cannot leave it short.
      const int32_t t = quad_fixed_quotient(int64_t{q_.near_depth} - v.z, dz, self_);
      const QuadVec pulled{x86_i32(x86_u32(v.x) + x86_u32(x86_fxmul_round(dx, t))),
                           x86_i32(x86_u32(v.y) + x86_u32(x86_fxmul_round(dy, t))), q_.near_depth};
      // There is a single pulled slot, overwritten by each make that needs it; it only has to last
      // until the projection below.
      source = frame_.at(kQuadPulled);
      quad_write_vec(source, pulled);
    }
    call_args(c_, kVecProject, self_, {source, mid_point(m)});
  }

  // One sub-quad through the gathering wrapper; corners are (vector, screen point) addresses.
  void draw(uint32_t gather, const uint32_t (&vecs)[4], const uint32_t (&points)[4], uint32_t u_index, uint32_t v_index) {
    c_.eax = q_.shape;
    c_.ecx = u_index;
    // Counting starts from the parent's saved registers, so all four siblings get the parent's
    // level plus one.
    c_.edx = quad_inc_low_byte(q_.edx);
    c_.ebx = quad_inc_low_byte(q_.ebx);
    call_stdcall(c_, gather, self_,
                 {v_index, vecs[0], vecs[1], vecs[2], vecs[3], points[0], points[1], points[2], points[3],
                  x86_u32(q_.near_depth)});
  }

 private:
  GuestCpuState& c_;
  QuadCall q_;
  uint32_t self_;
  GuestFrame frame_;
  uint32_t corner_[4];
};

// Draws the quad whole with its share of the texture, reloading the registers from the saved call
// because calls made since may have changed them.
void quad_draw_tile(GuestCpuState& c, const QuadCall& q, uint32_t self) {
  c.eax = q.shape;
  c.ecx = q.u_index;
  c.edx = q.edx;
  c.ebx = q.ebx;
  call_stdcall(c, kTrackDrawTile, self, {q.v_index, q.points});
}

int32_t quad_threshold(uint32_t table, uint32_t level) {
  return x86_i32(x86_sar32(guest_r32(table + 4 * level), guest_r8(kDepthShift)));
}
// This also bounds the recursion: starting at level 0, a limit of 2 allows two splits, at most 16
// tiles, and a limit of 0 allows none.
bool quad_at_limit(uint32_t level) { return x86_i32(level) >= guest_rs32(kQuadLevelLimit); }

// A drawer's gathering wrapper: local copies of the corner pointers and screen points.
void quad_gather(GuestCpuState& c, uint32_t drawer, uint32_t self) {
  {
    KeepRegisters keep(c);
    const uint32_t v_index = arg<0>(c);
    uint32_t corners[4], points[4];
    for (uint32_t i = 0; i < 4; ++i) {
      // Above the return address lie the v index at 4, four vertex addresses from 8, four point
      // addresses from 24 and the near depth at 40, in the order QuadStep::draw pushes them.
      corners[i] = guest_r32(c.esp + 8 + 4 * i);
      points[i] = guest_r32(c.esp + 24 + 4 * i);
    }
    const uint32_t near_depth = guest_r32(c.esp + 40);
    GuestFrame frame(c, 16 + 4 * kScreenPointBytes);
    for (uint32_t i = 0; i < 4; ++i) {
      // Vertices stay shared by address with the parent's frame; only the screen points are
      // copied, because the drawer expects them in one run.
      guest_w32(frame.at(4 * i), corners[i]);
      guest_w32(frame.at(16 + 8 * i), guest_r32(points[i]));
      guest_w32(frame.at(16 + 8 * i + 4), guest_r32(points[i] + 4));
    }
    call_stdcall(c, drawer, self, {v_index, frame.at(0), frame.at(16), near_depth});
  }
  // Ten stack words are removed, matching the ten that draw passes.
  ret(c, 40);
}

}  // namespace

void track_draw_tile(GuestCpuState& c) {
  {
    KeepRegisters keep(c);
    const uint32_t shape = c.eax, u_index = c.ecx, u_shift = c.edx & 0xFFu, v_shift = c.ebx & 0xFFu;
    const uint32_t v_index = arg<0>(c), points = arg<1>(c);
    const uint32_t tile_w = x86_shr32(guest_r16(shape + 4), u_shift);
    const uint32_t tile_h = x86_shr32(guest_r16(shape + 6), v_shift);
    // Tile indices run backwards through the texture. For a width of 64 and a shift of 1, tiles
    // are 32 wide: index 0 covers texels 32 to 63 and index 1 covers 0 to 31.
    const uint32_t a = (x86_shl32(1, u_shift) - 1 - u_index) * tile_w;
    const uint32_t b = (x86_shl32(1, v_shift) - 1 - v_index) * tile_h;
    const uint32_t u0 = a << 16, u1 = (a + tile_w - 1) << 16, v0 = b << 16, v1 = (b + tile_h - 1) << 16;
    GuestFrame frame(c, 32);
    const uint32_t corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(frame.at(8 * i), corners[i][0]);
      guest_w32(frame.at(8 * i + 4), corners[i][1]);
    }
    // The comparison must be signed: a tile shifted down to zero width has u1 = -1 in 16.16 and is
    // dropped. A tile one texel wide or high has equal ends and is dropped too.
    if (x86_i32(u0) < x86_i32(u1) && x86_i32(v0) < x86_i32(v1)) {
      c.eax = shape;
      c.edx = frame.at(0);
      c.ebx = points;
      call(c, guest_r32(kPolyRoutineTable + 4), kTrackDrawTile);
    }
  }
  ret(c, 8);
}

void track_draw_quad_gather(GuestCpuState& c) { quad_gather(c, kTrackDrawQuad, kTrackDrawQuadGather); }
void track_draw_quad_reversed_gather(GuestCpuState& c) {
  quad_gather(c, kTrackDrawQuadReversed, kTrackDrawQuadReversedGather);
}

// Here corners 0 and 3 form the far edge and 1 and 2 the near one. The quad is split only while a
// near corner is closer than the level's threshold and the level limit is not reached.
void track_draw_quad(GuestCpuState& c) {
  {
    KeepRegisters keep(c);
    const QuadCall q = quad_call_of(c);
    const uint32_t level = q.level();
    QuadStep s(c, q, kTrackDrawQuad);
    const QuadVec c0 = s.corner(0), c1 = s.corner(1), c2 = s.corner(2), c3 = s.corner(3);
    if (c3.z < q.near_depth && c0.z < q.near_depth) {
      // The far edge lies in front of the near depth: nothing of the quad is drawn.
    } else if (const int32_t t = quad_threshold(kQuadDepthThresholds, level);
               (t <= c1.z && t <= c2.z) || quad_at_limit(level)) {
      // Only this drawer tests the tile against the clip area; the reversed one draws it without
      // asking.
      const uint32_t outside = call_args(c, kRasterPolyOutsideClip, kTrackDrawQuad, {4, q.points});
      if ((outside & 7u) == 0) quad_draw_tile(c, q, kTrackDrawQuad);
    } else {
      s.make(kMidM01, quad_mid(c0, c1));
      s.make(kMidM23, quad_mid(c2, c3));
      s.make(kMidM03, quad_mid(c0, c3));
      // The centre comes from two stored midpoints, so both must be made first.
      s.make(kMidC, quad_mid(s.mid(kMidM01), s.mid(kMidM23)));
      // Each child index is twice the parent's, plus one on the side of corner 0, because
      // track_draw_tile counts backwards: parent index 0 gives child 1 at shift 1, which starts at
      // texel 0.
      const uint32_t u2 = q.u_index * 2, v2 = q.v_index * 2;
      const uint32_t g = kTrackDrawQuadGather;
      // The far pair goes first, so the nearer pair paints over it where they touch.
      s.draw(g, {s.corner_vec(0), s.mid_vec(kMidM01), s.mid_vec(kMidC), s.mid_vec(kMidM03)},
             {s.corner_point(0), s.mid_point(kMidM01), s.mid_point(kMidC), s.mid_point(kMidM03)}, u2 + 1, v2 + 1);
      s.draw(g, {s.mid_vec(kMidM03), s.mid_vec(kMidC), s.mid_vec(kMidM23), s.corner_vec(3)},
             {s.mid_point(kMidM03), s.mid_point(kMidC), s.mid_point(kMidM23), s.corner_point(3)}, u2 + 1, v2);
      // When both midpoints are in front of the near depth, the near pair would fail its own
      // far-edge test, so the last midpoint and two calls are saved.
      if (!(s.mid(kMidM01).z < q.near_depth && s.mid(kMidM23).z < q.near_depth)) {
        s.make(kMidM12, quad_mid(c1, c2));
        s.draw(g, {s.mid_vec(kMidM01), s.corner_vec(1), s.mid_vec(kMidM12), s.mid_vec(kMidC)},
               {s.mid_point(kMidM01), s.corner_point(1), s.mid_point(kMidM12), s.mid_point(kMidC)}, u2, v2 + 1);
        s.draw(g, {s.mid_vec(kMidC), s.mid_vec(kMidM12), s.corner_vec(2), s.mid_vec(kMidM23)},
               {s.mid_point(kMidC), s.mid_point(kMidM12), s.corner_point(2), s.mid_point(kMidM23)}, u2, v2);
      }
    }
  }
  ret(c, 16);
}

// The counterpart of track_draw_quad for quads whose far edge is corners 1 and 2. The split
// decision looks at corner 3 alone.
void track_draw_quad_reversed(GuestCpuState& c) {
  {
    KeepRegisters keep(c);
    const QuadCall q = quad_call_of(c);
    const uint32_t level = q.level();
    QuadStep s(c, q, kTrackDrawQuadReversed);
    const QuadVec c0 = s.corner(0), c1 = s.corner(1), c2 = s.corner(2), c3 = s.corner(3);
    if (c2.z < q.near_depth && c1.z < q.near_depth) {
      // The far edge lies in front of the near depth: nothing of the quad is drawn.
    } else if (quad_threshold(kQuadReversedDepthThresholds, level) <= c3.z || quad_at_limit(level)) {
      quad_draw_tile(c, q, kTrackDrawQuadReversed);
    } else {
      s.make(kMidM01, quad_mid(c0, c1));
      s.make(kMidM23, quad_mid(c2, c3));
      s.make(kMidC, quad_mid(s.mid(kMidM01), s.mid(kMidM23)));
      s.make(kMidM12, quad_mid(c1, c2));
      const uint32_t u2 = q.u_index * 2, v2 = q.v_index * 2;
      const uint32_t g = kTrackDrawQuadReversedGather;
      // The far pair is now the one at corners 1 and 2, so it is drawn first. Each sub-quad keeps
      // the same texture indices as in track_draw_quad.
      s.draw(g, {s.mid_vec(kMidM01), s.corner_vec(1), s.mid_vec(kMidM12), s.mid_vec(kMidC)},
             {s.mid_point(kMidM01), s.corner_point(1), s.mid_point(kMidM12), s.mid_point(kMidC)}, u2, v2 + 1);
      s.draw(g, {s.mid_vec(kMidC), s.mid_vec(kMidM12), s.corner_vec(2), s.mid_vec(kMidM23)},
             {s.mid_point(kMidC), s.mid_point(kMidM12), s.corner_point(2), s.mid_point(kMidM23)}, u2, v2);
      // The near pair lies at corners 0 and 3 here, so its extra midpoint is the one made late.
      if (!(s.mid(kMidM23).z < q.near_depth && s.mid(kMidM01).z < q.near_depth)) {
        s.make(kMidM03, quad_mid(c0, c3));
        s.draw(g, {s.corner_vec(0), s.mid_vec(kMidM01), s.mid_vec(kMidC), s.mid_vec(kMidM03)},
               {s.corner_point(0), s.mid_point(kMidM01), s.mid_point(kMidC), s.mid_point(kMidM03)}, u2 + 1, v2 + 1);
        s.draw(g, {s.mid_vec(kMidM03), s.mid_vec(kMidC), s.mid_vec(kMidM23), s.corner_vec(3)},
               {s.mid_point(kMidM03), s.mid_point(kMidC), s.mid_point(kMidM23), s.corner_point(3)}, u2 + 1, v2);
      }
    }
  }
  ret(c, 16);
}
