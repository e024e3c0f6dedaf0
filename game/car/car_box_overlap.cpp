/*
 * Decides whether two oriented boxes touch, and where. The caller supplies the boxes' axes and
 * centre offset already expressed in each other's frame, so a test point is formed by additions
 * and compared with the half extents of the box it may lie in. box_overlap_test tries the twelve
 * face centres and then the sixteen corners, and the first point found inside ends the search. The
 * world-space normal and contact point are built just for that point. Normals point from B towards
 * A whichever box supplied the point.
 */
#include "game/car/car_body.h"
#include "game/car/car_keep.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

struct Box {
  CarMat3 axes;  // row i = axis i in world coordinates
  CarVec3 position, velocity;
  int32_t half[3];
};

Box read_box(uint32_t body_address) {
  Box b;
  b.axes = car_read_mat3(body_address + body::kOrientation);
  b.position = car_read_vec3(body_address + body::kPosition);
  b.velocity = car_read_vec3(body_address + body::kVelocity);
  const CarVec3 h = car_read_vec3(body_address + body::kHalfExtents);
  for (int i = 0; i < 3; ++i) b.half[i] = h.v[i];
  return b;
}

// Applies the sign of s to v, with s = 0 counting as positive.
int32_t signed_by(int32_t s, int32_t v) { return s < 0 ? car_wrap_neg(v) : v; }

// Inside when every coordinate lies within the half extents, bounds included (axis 2 first,
// then 0 and 1).
bool inside(const int32_t p[3], const int32_t e[3]) {
  for (int k : {2, 0, 1})
    if (p[k] < car_wrap_neg(e[k]) || p[k] > e[k]) return false;
  return true;
}

CarVec3 axis_row(const Box& b, int k, int32_t sign) {
  CarVec3 a;
  for (int j = 0; j < 3; ++j) a.v[j] = signed_by(sign, b.axes.m[3 * k + j]);
  return a;
}

struct Contact {
  CarVec3 normal, point;
};

// Holds references to the two boxes, so they must outlive it. mb_ has B's scaled axes as columns
// in A's frame, and ma_ has A's scaled axes as rows in B's frame. da_ and db_ are both the offset
// from A to B, in A's and in B's frame.
class OverlapTest {
 public:
  OverlapTest(const Box& a, const Box& b, uint32_t b_in_a, uint32_t a_in_b, uint32_t offsets)
      : a_(a), b_(b), mb_(car_read_mat3(b_in_a)), ma_(car_read_mat3(a_in_b)) {
    for (int i = 0; i < 3; ++i) {
      da_[i] = guest_rs32(offsets + 4 * i);
      db_[i] = guest_rs32(offsets + 12 + 4 * i);
    }
  }

  // Centre of B's face k on side s, in A's frame: the centre of B plus or minus B's scaled axis k.
  // That axis, pointing out of B, becomes the normal.
  bool face_of_b(int k, int32_t s, Contact& out) const {
    int32_t p[3];
    for (int i = 0; i < 3; ++i) p[i] = car_wrap_add(da_[i], signed_by(s, mb_.m[3 * i + k]));
    if (!inside(p, a_.half)) return false;
    out.normal = axis_row(b_, k, s);
    for (int j = 0; j < 3; ++j)
      out.point.v[j] = car_wrap_add(b_.position.v[j], signed_by(s, car_coarse_mul(b_.half[k], b_.axes.m[3 * k + j])));
    return true;
  }

  bool face_of_a(int k, int32_t s, Contact& out) const {
    int32_t p[3];
    // db_ runs from A to B, so its negative is the centre of A seen from B.
    for (int i = 0; i < 3; ++i) p[i] = car_wrap_add(car_wrap_neg(db_[i]), signed_by(s, ma_.m[3 * k + i]));
    if (!inside(p, b_.half)) return false;
    // The sign is turned because A's outward axis would point towards B.
    out.normal = axis_row(a_, k, -s);
    for (int j = 0; j < 3; ++j)
      out.point.v[j] = car_wrap_add(a_.position.v[j], signed_by(s, car_coarse_mul(a_.half[k], a_.axes.m[3 * k + j])));
    return true;
  }

  // A corner of B in A's axes (corner_of_a false) or of A in B's axes.
  bool corner(bool corner_of_a, const int32_t s[3], Contact& out) const {
    const Box& own = corner_of_a ? a_ : b_;
    const Box& other = corner_of_a ? b_ : a_;
    int32_t p[3];
    for (int i = 0; i < 3; ++i) {
      int32_t v = corner_of_a ? car_wrap_neg(db_[i]) : da_[i];
      for (int k = 0; k < 3; ++k) v = car_wrap_add(v, signed_by(s[k], corner_of_a ? ma_.m[3 * k + i] : mb_.m[3 * i + k]));
      p[i] = v;
    }
    if (!inside(p, other.half)) return false;
    out.normal = corner_normal(corner_of_a, p, own, other);
    for (int j = 0; j < 3; ++j) {
      int32_t v = own.position.v[j];
      for (int i = 0; i < 3; ++i) v = car_wrap_add(v, signed_by(s[i], car_coarse_mul(own.half[i], own.axes.m[3 * i + j])));
      out.point.v[j] = v;
    }
    return true;
  }

 private:
  // Picks the container axis along which the corner is taken to have entered. By depth, that is
  // the axis with the least distance to a face; by motion, the axis along which the corner's own
  // box moves fastest.
  CarVec3 corner_normal(bool corner_of_a, const int32_t p[3], const Box& own, const Box& container) const {
    bool by_motion = guest_r32(kCornerNormalByMotion) != 0;
    // Without the forced switch, motion decides when a component of the relative velocity exceeds
    // 0xF0000.
    if (!by_motion && guest_r32(kCornerNormalSpeedSwitch) != 0) {
      int32_t fastest = 0;
      for (int j = 0; j < 3; ++j) {
        const int32_t d = x86_abs32(car_wrap_sub(b_.velocity.v[j], a_.velocity.v[j]));
        if (d > fastest) fastest = d;
      }
      by_motion = fastest > 0xF0000;
    }
    CarVec3 axes[3];
    int32_t t[3];
    for (int k = 0; k < 3; ++k) {
      // Both cases give a normal from B to A: out of the container when it is B, into it when it
      // is A. A coordinate of 0 takes the positive axis in both.
      const int32_t sign = corner_of_a ? (p[k] >= 0 ? 1 : -1) : (p[k] > 0 ? -1 : 1);
      axes[k] = axis_row(container, k, sign);
      if (by_motion) {
        int32_t dot = 0;
        for (int j = 0; j < 3; ++j) dot = car_wrap_add(dot, car_coarse_mul(axes[k].v[j], own.velocity.v[j]));
        // Negated so that the highest speed becomes the smallest value and one selection serves
        // both rules.
        t[k] = car_wrap_neg(x86_abs32(dot));
      } else {
        // With half extents 100, 50, 200 and a corner at 90, 20, -195 the depths are 10, 30 and 5,
        // so axis 2 is chosen.
        t[k] = car_wrap_sub(container.half[k], x86_abs32(p[k]));
      }
    }
    // On ties axis 2 goes before axis 1, and axis 0 wins only when strictly smallest.
    if (t[0] < t[1] && t[0] < t[2]) return axes[0];
    if (t[2] <= t[1]) return axes[2];
    return axes[1];
  }

  const Box& a_;
  const Box& b_;
  CarMat3 mb_, ma_;
  int32_t da_[3], db_[3];
};

struct FaceStep {
  bool of_b;
  int axis;
  int32_t sign;
};
// The two orders of the twelve face tests.
constexpr FaceStep kFacesZFirst[12] = {{true, 2, 1},  {true, 2, -1},  {false, 2, 1}, {false, 2, -1},
                                       {true, 0, 1},  {true, 0, -1},  {false, 0, 1}, {false, 0, -1},
                                       {true, 1, 1},  {true, 1, -1},  {false, 1, 1}, {false, 1, -1}};
constexpr FaceStep kFacesByBox[12] = {{true, 0, 1},  {true, 1, 1},  {true, 2, 1},  {true, 0, -1},
                                      {true, 1, -1}, {true, 2, -1}, {false, 0, 1}, {false, 1, 1},
                                      {false, 2, 1}, {false, 0, -1}, {false, 1, -1}, {false, 2, -1}};

}  // namespace

// Takes A in eax, B in edx, the output addresses for normal and point in ecx and ebx, and three
// block addresses on the stack, which the return removes. Answers 1 or 0 in eax. Without a hit the
// outputs keep their old contents, which collide_bodies relies on.
void box_overlap_test(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const Box a = read_box(c.eax);
  const Box b = read_box(c.edx);
  const uint32_t normal_out = c.ecx, point_out = c.ebx;
  const OverlapTest test(a, b, arg<0>(c), arg<1>(c), arg<2>(c));
  Contact hit{};
  bool found = false;
  // The order matters when several face centres lie inside, because the first one supplies the
  // normal and point.
  const FaceStep* faces = guest_r32(kBoxFaceOrder) == 0 ? kFacesZFirst : kFacesByBox;
  for (int i = 0; i < 12 && !found; ++i) {
    const FaceStep& f = faces[i];
    found = f.of_b ? test.face_of_b(f.axis, f.sign, hit) : test.face_of_a(f.axis, f.sign, hit);
  }
  for (int box = 0; box < 2 && !found; ++box)
    for (int n = 0; n < 8 && !found; ++n) {
      // The bits of n choose the signs, with bit 2 for axis 0: n = 5 gives -1, 1, -1.
      const int32_t s[3] = {(n & 4) ? -1 : 1, (n & 2) ? -1 : 1, (n & 1) ? -1 : 1};
      found = test.corner(box == 1, s, hit);
    }
  if (found) {
    car_write_vec3(normal_out, hit.normal);
    car_write_vec3(point_out, hit.point);
  }
  c.eax = found ? 1u : 0u;
  ret(c, 12);
}
