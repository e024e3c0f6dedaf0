#include <array>
#include <cmath>
#include <cstdint>

#include "game/car/car_body.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kBody = 0x3000000, kNormalAt = 0x3000200, kPlanePoint = 0x3000210;

using D3 = std::array<double, 3>;
D3 d3(const CarVec3& v) { return {fx_to_double(v.v[0]), fx_to_double(v.v[1]), fx_to_double(v.v[2])}; }
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 add(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 scale(const D3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

struct BodyState {
  CarMat3 axes;
  CarVec3 position, velocity, spin;
  int32_t inv_mass, inv_inertia;
  int32_t half[3];
};

void write_body(const BodyState& s) {
  for (uint32_t a = kBody; a < kBody + body::kBytes; a += 4) guest_w32(a, 0);
  car_write_mat3(kBody + body::kOrientation, s.axes);
  car_write_vec3(kBody + body::kPosition, s.position);
  car_write_vec3(kBody + body::kVelocity, s.velocity);
  car_write_vec3(kBody + body::kAngularVelocity, s.spin);
  guest_w32(kBody + body::kInverseMass, x86_u32(s.inv_mass));
  guest_w32(kBody + body::kInverseInertia, x86_u32(s.inv_inertia));
  car_write_vec3(kBody + body::kHalfExtents, {{s.half[0], s.half[1], s.half[2]}});
}

// The contact in double: deepest corner, push-out, normal impulse with the capped friction
// impulse, and the vertical speed correction.
struct Reference {
  double distance, impulse;
  D3 position, velocity, spin;
  bool impulse_applied;
  double before_lift;
  bool lifted;  // the vertical speed was corrected for the lift of the push-out
  bool wraps;   // an impulse or its moment near the 16.16 range, where the game's sums wrap
};
Reference reference(const BodyState& s, const D3& n, const D3& q, bool pushout, double impulse_factor,
                    double friction_factor) {
  Reference out{};
  D3 rows[3];
  for (int i = 0; i < 3; ++i)
    rows[i] = {fx_to_double(s.axes.m[3 * i]), fx_to_double(s.axes.m[3 * i + 1]), fx_to_double(s.axes.m[3 * i + 2])};
  D3 p = d3(s.position), v = d3(s.velocity), w = d3(s.spin);
  const double im = fx_to_double(s.inv_mass), ii = fx_to_double(s.inv_inertia);
  double g = dot(add(p, scale(q, -1)), n);
  double sign[3];
  for (int i = 0; i < 3; ++i) {
    const double proj = fx_to_double(s.half[i]) * dot(rows[i], n);
    sign[i] = proj >= 0 ? -1 : 1;
    g -= std::fabs(proj);
  }
  out.distance = g;
  out.position = p;
  out.velocity = v;
  out.spin = w;
  if (g >= 0) return out;
  D3 corner = p;
  for (int i = 0; i < 3; ++i) corner = add(corner, scale(rows[i], sign[i] * fx_to_double(s.half[i])));
  double y_push = 0;
  if (pushout) {
    p = add(p, scale(n, -g / 2));
    y_push = n[1] * -g / 2;
  }
  const D3 r = add(corner, scale(p, -1));
  const D3 u = add(v, cross(w, r));
  if (dot(u, n) < 0) {
    const D3 c = cross(r, n);
    const double vn = dot(v, n) + dot(c, w);
    const double e = (ii * dot(c, c) + im) / 2;
    const double j = -vn / e * impulse_factor;
    D3 t = add(u, scale(n, -dot(u, n)));
    const double sliding = std::sqrt(dot(t, t));
    D3 f = {0, 0, 0};
    if (sliding > 0) f = scale(t, -1 / sliding);
    double friction = friction_factor * j;
    // Velocity change along f for the trial friction impulse: linear plus angular, the angular
    // part formed in place from a = f x r, each component using those already replaced.
    const D3 a = cross(f, r);
    D3 b;
    b[0] = a[1] * r[2] - a[2] * r[1];
    b[1] = r[0] * a[2] - r[2] * b[0];
    b[2] = b[0] * r[1] - b[1] * r[0];
    const double k = dot(add(scale(f, im * friction), scale(b, ii * friction)), f);
    if (k > sliding) friction *= sliding / k;
    if (j > 0) {
      out.impulse = j;
      out.impulse_applied = true;
      const D3 total = add(scale(n, j), scale(f, friction));
      const D3 moment = cross(r, total);
      for (int k2 = 0; k2 < 3; ++k2) out.wraps |= std::fabs(moment[k2]) > 16000 || std::fabs(total[k2]) > 16000;
      v = add(v, scale(total, im));
      w = add(w, scale(cross(r, total), ii));
    }
  }
  if (pushout && y_push > 0) {
    out.lifted = true;
    const double vv = v[1] * v[1], lift = 2 * y_push * 9.80999755859375;
    out.before_lift = v[1];
    v[1] = vv < lift ? 0 : std::copysign(std::sqrt(vv - lift), v[1] > 0 ? 1.0 : -1.0);
  }
  out.position = p;
  out.velocity = v;
  out.spin = w;
  return out;
}

class CarPlaneContactTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    guest_w32(kPlanePushoutEnabled, 1);
    guest_w32(kContactImpulseFactor, 0x18000);   // 1.5
    guest_w32(kContactFrictionFactor, 0x8000);   // 0.5
    put_vec(kNormalAt, 0, 1, 0);
    put_vec(kPlanePoint, 3, 0, -7);
  }
  BodyState random_state(bool tilted) {
    BodyState s{};
    const double yaw = uniform(-kPi, kPi), pitch = tilted ? uniform(-0.6, 0.6) : 0.0,
                 roll = tilted ? uniform(-0.6, 0.6) : 0.0;
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
                 cr = std::cos(roll), sr = std::sin(roll);
    const double m[9] = {cy * cr + sy * sp * sr, cp * sr, -sy * cr + cy * sp * sr,
                         -cy * sr + sy * sp * cr, cp * cr, sy * sr + cy * sp * cr,
                         sy * cp, -sp, cy * cp};
    for (int i = 0; i < 9; ++i) s.axes.m[i] = double_to_fx(m[i]);
    s.half[0] = double_to_fx(uniform(0.8, 1.0));
    s.half[1] = double_to_fx(uniform(0.5, 0.7));
    s.half[2] = double_to_fx(uniform(1.8, 2.3));
    s.position = {{double_to_fx(uniform(-10, 10)), double_to_fx(uniform(0.3, 1.6)), double_to_fx(uniform(-10, 10))}};
    s.velocity = {{double_to_fx(uniform(-20, 20)), double_to_fx(uniform(-8, 2)), double_to_fx(uniform(-20, 20))}};
    s.spin = {{double_to_fx(uniform(-2, 2)), double_to_fx(uniform(-2, 2)), double_to_fx(uniform(-2, 2))}};
    s.inv_mass = double_to_fx(1 / uniform(800, 1600));
    s.inv_inertia = double_to_fx(1 / uniform(1000, 3000));
    return s;
  }
};

TEST_F(CarPlaneContactTest, RandomContactsAgainstADoubleReference) {
  int impulses = 0;
  for (int i = 0; i < 3000; ++i) {
    const BodyState s = random_state(i % 2 == 1);
    write_body(s);
    car_write_vec3(kPlaneContactVelocity, {{0x1357, 0, 0}});
    reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint, 0xC0FFEE);
    EXPECT_EQ(cpu.ecx, 0xC0FFEEu);  // passed through
    const Reference want = reference(s, {0, 1, 0}, {3, 0, -7}, true, 1.5, 0.5);
    // Coarse products keep 8 fraction bits of each factor: a few thousandths of a metre.
    const double got_distance = fx_to_double(guest_rs32(kPlaneContactDistance));
    ASSERT_NEAR(got_distance, want.distance, 0.02) << i;
    if (std::fabs(want.distance) < 0.02) continue;  // too close to touching to call
    const D3 p = d3(car_read_vec3(kBody + body::kPosition)), v = d3(car_read_vec3(kBody + body::kVelocity)),
             w = d3(car_read_vec3(kBody + body::kAngularVelocity));
    const bool applied = guest_rs32(kPlaneContactImpulse) != 0;
    // An approach speed near 0 may fall either way.
    if (applied != want.impulse_applied || want.wraps) continue;
    if (applied) {
      ++impulses;
      EXPECT_NE(guest_r32(kPlaneContactVelocity), 0x1357u) << i;
      // A car's inverse mass and inertia are some 30..80 raw units, and the denominator halves
      // them: a unit of them is up to 3 percent; the coarse products of the approach speed keep
      // 8 fraction bits (some 0.1 m/s), which a car's mass of 800..1600 turns into up to 200.
      ASSERT_NEAR(fx_to_double(guest_rs32(kPlaneContactImpulse)), want.impulse, 0.06 * want.impulse + 200) << i;
    }
    for (int j = 0; j < 3; ++j) {
      ASSERT_NEAR(p[j], want.position[j], 0.01) << i << " " << j;
      if (j == 1 && want.lifted) {
        // sqrt(v^2 - 2 g h) magnifies the rounding near 0: compare squares, with the speed's
        // bound before the correction (6 percent + 0.15) carried into its square, plus the lift's.
        ASSERT_NEAR(v[1] * std::fabs(v[1]), want.velocity[1] * std::fabs(want.velocity[1]),
                    2 * std::fabs(want.before_lift) * (0.06 * std::fabs(want.before_lift) + 0.15) + 0.5) << i;
        continue;
      }
      ASSERT_NEAR(v[j], want.velocity[j], 0.06 * std::fabs(want.velocity[j]) + 0.15) << i << " " << j;
      ASSERT_NEAR(w[j], want.spin[j], 0.06 * std::fabs(want.spin[j]) + 0.15) << i << " " << j;
    }
  }
  EXPECT_GT(impulses, 500);
}

TEST_F(CarPlaneContactTest, TouchingAndSeparatingBoxes) {
  BodyState s{};
  s.axes = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
  s.half[0] = 0x10000;
  s.half[1] = 0x8000;
  s.half[2] = 0x20000;
  s.position = {{0, 0x8000, 0}};  // exactly resting on y = 0
  s.velocity = {{0x10000, -0x20000, 0}};
  s.inv_mass = 55;
  s.inv_inertia = 30;
  write_body(s);
  guest_w32(kPlaneContactImpulse, 0x999);
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_EQ(guest_r32(kPlaneContactDistance), 0u);
  EXPECT_EQ(guest_r32(kPlaneContactImpulse), 0u);
  EXPECT_EQ(car_read_vec3(kBody + body::kVelocity).v[1], -0x20000);  // untouched

  // 0.25 into the plane but rising: pushed out by half the depth, no impulse, the contact
  // velocity left as it was; the lift costs vertical speed (v^2 - 2 g h).
  s.position.v[1] = 0x4000;
  s.velocity = {{0, 0x40000, 0}};
  write_body(s);
  car_write_vec3(kPlaneContactVelocity, {{7, 8, 9}});
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_EQ(guest_rs32(kPlaneContactDistance), -0x4000);
  EXPECT_EQ(guest_r32(kPlaneContactImpulse), 0u);
  EXPECT_EQ(car_read_vec3(kPlaneContactVelocity).v[0], 7);
  EXPECT_EQ(car_read_vec3(kBody + body::kPosition).v[1], 0x6000);
  EXPECT_NEAR(fx_to_double(car_read_vec3(kBody + body::kVelocity).v[1]), std::sqrt(16 - 2 * 9.81 * 0.125), 2e-3);
  // Rising slower than the lift allows: the vertical speed ends at 0.
  s.velocity = {{0, 0x8000, 0}};
  write_body(s);
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_EQ(car_read_vec3(kBody + body::kVelocity).v[1], 0);
  // With the push-out off, nothing moves.
  guest_w32(kPlanePushoutEnabled, 0);
  write_body(s);
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_EQ(car_read_vec3(kBody + body::kPosition).v[1], 0x4000);
  EXPECT_EQ(car_read_vec3(kBody + body::kVelocity).v[1], 0x8000);
}

TEST_F(CarPlaneContactTest, StraightFallGivesANormalImpulseAndNoFriction) {
  BodyState s{};
  s.axes = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
  s.half[0] = 0x10000;
  s.half[1] = 0x8000;
  s.half[2] = 0x20000;
  s.position = {{0, 0x6000, 0}};
  s.velocity = {{0, -0x50000, 0}};
  s.inv_mass = 55;
  s.inv_inertia = 30;
  guest_w32(kPlanePushoutEnabled, 0);
  write_body(s);
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_GT(guest_rs32(kPlaneContactImpulse), 0);
  const CarVec3 v = car_read_vec3(kBody + body::kVelocity);
  EXPECT_EQ(v.v[0], 0);  // a corner velocity straight into the plane: no tangential part
  EXPECT_EQ(v.v[2], 0);
  EXPECT_GT(v.v[1], -0x50000);
  // A zero denominator (no mass, no inertia) applies nothing.
  s.inv_mass = 0;
  s.inv_inertia = 0;
  write_body(s);
  reg_call(kBoxPlaneTest, kBody, kNormalAt, kPlanePoint);
  EXPECT_EQ(guest_r32(kPlaneContactImpulse), 0u);
  EXPECT_EQ(car_read_vec3(kBody + body::kVelocity).v[1], -0x50000);
}

TEST_F(CarPlaneContactTest, IntegrationStepMovesDampsAndTurns) {
  BodyState s{};
  s.axes = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
  s.position = {{0x10000, 0x20000, 0x30000}};
  s.velocity = {{0x100000, 0x40000, -0x80000}};
  write_body(s);
  reg_call(kBodyIntegrate, kBody, 0, 0x12, 0x34);
  EXPECT_EQ(cpu.ebx, 0x12u);
  EXPECT_EQ(cpu.ecx, 0x34u);
  const CarVec3 p = car_read_vec3(kBody + body::kPosition), v = car_read_vec3(kBody + body::kVelocity);
  EXPECT_EQ(p.v[0], 0x10000 + ref_rmul(0x100000, 0x888));
  EXPECT_EQ(p.v[2], 0x30000 + ref_rmul(-0x80000, 0x888));
  EXPECT_EQ(v.v[0], 0x100000 - (0x100000 >> 6));
  EXPECT_EQ(v.v[1], 0x40000 - (0x40000 >> 6) - 0x53B6);
  EXPECT_EQ(v.v[2], -0x80000 - (-0x80000 >> 6));
  // No spin: the orientation stays the identity, within a unit: fx_atan2 gives the zero axis the
  // first diagonal, so the rotation about it runs there and back through an eighth of a turn.
  const CarMat3 m = car_read_mat3(kBody);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], k % 4 == 0 ? 0x10000 : 0, 1) << k;
  // A spin about y of 3 rad/s turns the body by 0.1 rad in one step.
  s.spin = {{0, 0x30000, 0}};
  write_body(s);
  reg_call(kBodyIntegrate, kBody);
  const CarMat3 turned = car_read_mat3(kBody);
  const double a = 3.0 * 0x888 / 65536.0;
  EXPECT_NEAR(fx_to_double(turned.m[0]), std::cos(a), 2e-3);
  EXPECT_NEAR(fx_to_double(turned.m[4]), 1.0, 2e-3);
  EXPECT_NEAR(std::fabs(fx_to_double(turned.m[2])), std::sin(a), 2e-3);
}

}  // namespace
