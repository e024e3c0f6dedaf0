#include <array>
#include <cmath>
#include <cstdint>

#include "game/car/car_body.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kBodyA = 0x3000000, kBodyB = 0x3000200;
constexpr uint32_t kNormal = 0x3000400, kPoint = 0x3000410;
constexpr uint32_t kBInA = 0x3000500, kAInB = 0x3000540, kOffsets = 0x3000580;

int32_t coarse(int32_t a, int32_t b) { return x86_i32(x86_u32(a >> 8) * x86_u32(b >> 8)); }

struct TestBox {
  CarMat3 axes;
  CarVec3 position, velocity;
  int32_t half[3];
};

void write_box(uint32_t at, const TestBox& b) {
  for (uint32_t a = at; a < at + body::kBytes; a += 4) guest_w32(a, 0);
  car_write_mat3(at + body::kOrientation, b.axes);
  car_write_vec3(at + body::kPosition, b.position);
  car_write_vec3(at + body::kVelocity, b.velocity);
  car_write_vec3(at + body::kHalfExtents, {{b.half[0], b.half[1], b.half[2]}});
}

// The relative pose blocks as the two-body collision builds them (coarse products).
void write_pose(const TestBox& a, const TestBox& b) {
  int32_t r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      uint32_t s = 0;
      for (int k = 0; k < 3; ++k) s += x86_u32(coarse(a.axes.m[3 * i + k], b.axes.m[3 * j + k]));
      r[3 * i + j] = x86_i32(s);
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      guest_w32(kBInA + 4 * (3 * i + j), x86_u32(coarse(r[3 * i + j], b.half[j])));
      guest_w32(kAInB + 4 * (3 * i + j), x86_u32(coarse(a.half[i], r[3 * i + j])));
    }
  int32_t d[3];
  for (int j = 0; j < 3; ++j) d[j] = b.position.v[j] - a.position.v[j];
  for (int i = 0; i < 3; ++i) {
    uint32_t sa = 0, sb = 0;
    for (int j = 0; j < 3; ++j) {
      sa += x86_u32(coarse(a.axes.m[3 * i + j], d[j]));
      sb += x86_u32(coarse(b.axes.m[3 * i + j], d[j]));
    }
    guest_w32(kOffsets + 4 * i, sa);
    guest_w32(kOffsets + 12 + 4 * i, sb);
  }
}

using D3 = std::array<double, 3>;
D3 row(const TestBox& b, int i) {
  return {fx_to_double(b.axes.m[3 * i]), fx_to_double(b.axes.m[3 * i + 1]), fx_to_double(b.axes.m[3 * i + 2])};
}
D3 pos(const TestBox& b) {
  return {fx_to_double(b.position.v[0]), fx_to_double(b.position.v[1]), fx_to_double(b.position.v[2])};
}
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A box from three random angles, built in double and rounded.
TestBox random_box(std::mt19937& rng, double spread) {
  std::uniform_real_distribution<double> u(-1, 1);
  const double yaw = u(rng) * kPi, pitch = u(rng) * kPi, roll = u(rng) * kPi;
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
               cr = std::cos(roll), sr = std::sin(roll);
  const double m[9] = {cy * cr + sy * sp * sr, cp * sr, -sy * cr + cy * sp * sr,
                       -cy * sr + sy * sp * cr, cp * cr, sy * sr + cy * sp * cr,
                       sy * cp, -sp, cy * cp};
  TestBox b{};
  for (int i = 0; i < 9; ++i) b.axes.m[i] = double_to_fx(m[i]);
  for (int i = 0; i < 3; ++i) {
    b.position.v[i] = double_to_fx(u(rng) * spread);
    b.velocity.v[i] = double_to_fx(u(rng) * 20);
    b.half[i] = double_to_fx(0.5 + 1.5 * (u(rng) + 1) / 2);
  }
  return b;
}

// Separating-axis test in double: 15 axes (3 + 3 faces, 9 edge pairs); the gap along the best
// separating axis, negative when the boxes overlap.
double sat_gap(const TestBox& a, const TestBox& b) {
  D3 axes[15];
  int n = 0;
  for (int i = 0; i < 3; ++i) axes[n++] = row(a, i);
  for (int i = 0; i < 3; ++i) axes[n++] = row(b, i);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const D3 p = row(a, i), q = row(b, j);
      axes[n++] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    }
  const D3 pa = pos(a), pb = pos(b);
  const D3 d = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  double best = -1e9;
  for (const D3& axis : axes) {
    const double len = std::sqrt(dot(axis, axis));
    if (len < 1e-6) continue;
    const D3 u = {axis[0] / len, axis[1] / len, axis[2] / len};
    double ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += fx_to_double(a.half[i]) * std::fabs(dot(row(a, i), u));
      rb += fx_to_double(b.half[i]) * std::fabs(dot(row(b, i), u));
    }
    best = std::max(best, std::fabs(dot(d, u)) - ra - rb);
  }
  return best;
}

class CarBoxOverlapTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    guest_w32(kBoxFaceOrder, 0);
    guest_w32(kCornerNormalByMotion, 0);
    guest_w32(kCornerNormalSpeedSwitch, 0);
  }
  uint32_t run(const TestBox& a, const TestBox& b) {
    write_box(kBodyA, a);
    write_box(kBodyB, b);
    write_pose(a, b);
    return reg_call(kBoxOverlapTest, kBodyA, kBodyB, kPoint, kNormal, {kBInA, kAInB, kOffsets});
  }

  // The fixed list of 28 points in double, walked in the order of the face-order switch; the
  // index of the first point clearly inside the other box, -1 for none, -2 when a point lies too
  // close to a boundary (or a corner normal too close to a tie) for the fixed point to decide.
  int reference(const TestBox& a, const TestBox& b, bool by_box, D3& normal, D3& point) {
    const int face_z_first[12][3] = {{1, 2, 1},  {1, 2, -1}, {0, 2, 1}, {0, 2, -1}, {1, 0, 1}, {1, 0, -1},
                                     {0, 0, 1},  {0, 0, -1}, {1, 1, 1}, {1, 1, -1}, {0, 1, 1}, {0, 1, -1}};
    const int face_by_box[12][3] = {{1, 0, 1},  {1, 1, 1},  {1, 2, 1},  {1, 0, -1}, {1, 1, -1}, {1, 2, -1},
                                    {0, 0, 1},  {0, 1, 1},  {0, 2, 1},  {0, 0, -1}, {0, 1, -1}, {0, 2, -1}};
    constexpr double kEps = 0.03;
    auto classify = [&](const D3& q, const TestBox& container, D3& local) {
      const D3 pc = pos(container);
      const D3 rel = {q[0] - pc[0], q[1] - pc[1], q[2] - pc[2]};
      int state = 1;  // 1 inside, 0 outside, -1 too close
      for (int k = 0; k < 3; ++k) {
        local[k] = dot(rel, row(container, k));
        const double margin = fx_to_double(container.half[k]) - std::fabs(local[k]);
        if (margin < -kEps) return 0;
        if (margin < kEps) state = -1;
      }
      return state;
    };
    for (int step = 0; step < 28; ++step) {
      const TestBox* own;
      const TestBox* container;
      D3 q = {0, 0, 0}, nrm = {0, 0, 0};
      bool corner = step >= 12, corner_of_a = step >= 20;
      if (!corner) {
        const int* f = by_box ? face_by_box[step] : face_z_first[step];
        own = f[0] ? &b : &a;
        container = f[0] ? &a : &b;
        const D3 axis = row(*own, f[1]);
        const D3 p = pos(*own);
        for (int j = 0; j < 3; ++j) {
          q[j] = p[j] + f[2] * fx_to_double(own->half[f[1]]) * axis[j];
          nrm[j] = (f[0] ? f[2] : -f[2]) * axis[j];
        }
      } else {
        own = corner_of_a ? &a : &b;
        container = corner_of_a ? &b : &a;
        const int n = (step - 12) % 8;
        const int s[3] = {(n & 4) ? -1 : 1, (n & 2) ? -1 : 1, (n & 1) ? -1 : 1};
        const D3 p = pos(*own);
        q = p;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q[j] += s[i] * fx_to_double(own->half[i]) * row(*own, i)[j];
      }
      D3 local;
      const int state = classify(q, *container, local);
      if (state == 0) continue;
      if (state < 0) return -2;
      if (corner) {
        double t[3];
        for (int k = 0; k < 3; ++k) t[k] = fx_to_double(container->half[k]) - std::fabs(local[k]);
        if (std::fabs(t[0] - t[1]) < kEps || std::fabs(t[0] - t[2]) < kEps || std::fabs(t[1] - t[2]) < kEps)
          return -2;
        const int k = (t[0] < t[1] && t[0] < t[2]) ? 0 : (t[2] <= t[1] ? 2 : 1);
        const double sign = corner_of_a ? (local[k] >= 0 ? 1 : -1) : (local[k] > 0 ? -1 : 1);
        for (int j = 0; j < 3; ++j) nrm[j] = sign * row(*container, k)[j];
      }
      normal = nrm;
      point = q;
      return step;
    }
    return -1;
  }
};

TEST_F(CarBoxOverlapTest, RandomBoxesAgainstTheFixedPointListAndTheSeparatingAxisTest) {
  int hits = 0, decided = 0, overlapping = 0;
  for (int i = 0; i < 4000; ++i) {
    const TestBox a = random_box(rng, 3.0), b = random_box(rng, 3.0);
    const bool by_box = (i & 1) != 0;
    guest_w32(kBoxFaceOrder, by_box ? 1 : 0);
    car_write_vec3(kNormal, {{0x7777, 0x7777, 0x7777}});
    const uint32_t got = run(a, b);
    D3 normal, point;
    const int want = reference(a, b, by_box, normal, point);
    const double gap = sat_gap(a, b);
    if (gap < -0.05) ++overlapping;
    if (got == 1) {
      ++hits;
      EXPECT_LT(gap, 0.05) << "case " << i << ": a hit between boxes the axis test separates";
    }
    if (gap > 0.05) {
      EXPECT_EQ(got, 0u) << "case " << i;
    }
    if (want == -2) continue;
    ++decided;
    ASSERT_EQ(got, want >= 0 ? 1u : 0u) << "case " << i << " reference step " << want;
    if (want < 0) {
      EXPECT_EQ(guest_r32(kNormal), 0x7777u);  // untouched
      continue;
    }
    const CarVec3 n = car_read_vec3(kNormal), q = car_read_vec3(kPoint);
    for (int j = 0; j < 3; ++j) {
      ASSERT_NEAR(fx_to_double(n.v[j]), normal[j], 1e-4) << "case " << i << " step " << want;
      ASSERT_NEAR(fx_to_double(q.v[j]), point[j], 0.02) << "case " << i << " step " << want;
    }
  }
  // Most overlapping pairs are found (edge crossings are not), and most cases are decided.
  EXPECT_GT(hits, overlapping / 2);
  EXPECT_GT(decided, 3000);
}

TEST_F(CarBoxOverlapTest, IdenticalBoxesHitTheFirstFaceOfTheOrder) {
  TestBox a{};
  a.axes = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
  a.position = {{0x50000, 0x10000, -0x30000}};
  a.half[0] = 0x10000;
  a.half[1] = 0xC000;
  a.half[2] = 0x20000;
  EXPECT_EQ(run(a, a), 1u);
  EXPECT_EQ(car_read_vec3(kNormal).v[2], 0x10000);  // B's axis 2
  EXPECT_EQ(car_read_vec3(kPoint).v[2], -0x30000 + 0x20000);  // its +z face centre
  guest_w32(kBoxFaceOrder, 1);
  EXPECT_EQ(run(a, a), 1u);
  EXPECT_EQ(car_read_vec3(kNormal).v[0], 0x10000);  // B's axis 0 first
  EXPECT_EQ(car_read_vec3(kPoint).v[0], 0x60000);
}

TEST_F(CarBoxOverlapTest, CornerNormalsByDepthAndByMotion) {
  // B a cube of half size 1 turned about y by 45 degrees, beside A on the +x side: only its
  // corner (-, -, -) reaches into A, at (1.7, 0.5, 1.5) in A's axes, 0.3 behind A's +x face,
  // 1.5 from the y face and 0.5 from the z face.
  TestBox a{}, b{};
  a.axes = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
  a.half[0] = a.half[1] = a.half[2] = 0x20000;
  const int32_t h = double_to_fx(std::sqrt(0.5));
  b.axes = {{h, 0, -h, 0, 0x10000, 0, h, 0, h}};
  b.half[0] = b.half[1] = b.half[2] = 0x10000;
  b.position = {{double_to_fx(2.0 + std::sqrt(2.0) - 0.3), double_to_fx(1.5), double_to_fx(1.5)}};
  b.velocity = {{0, -0x100000, 0}};  // falling fast
  EXPECT_EQ(run(a, b), 1u);
  // By depth the nearest face is x; the normal points from B (on the +x side) towards A.
  const CarVec3 by_depth = car_read_vec3(kNormal);
  EXPECT_EQ(by_depth.v[0], -0x10000);
  EXPECT_EQ(car_read_vec3(kPoint).v[1], double_to_fx(0.5));
  // By motion: the axis most aligned with B's velocity, signed by the corner's side (y > 0).
  guest_w32(kCornerNormalByMotion, 1);
  EXPECT_EQ(run(a, b), 1u);
  EXPECT_EQ(car_read_vec3(kNormal).v[1], -0x10000);
  // The speed switch takes the motion rule only when the relative speed passes 15.0.
  guest_w32(kCornerNormalByMotion, 0);
  guest_w32(kCornerNormalSpeedSwitch, 1);
  EXPECT_EQ(run(a, b), 1u);
  EXPECT_EQ(car_read_vec3(kNormal).v[1], -0x10000);
  b.velocity = {{0, -0xF0000, 0}};  // exactly 15.0: not more
  EXPECT_EQ(run(a, b), 1u);
  EXPECT_EQ(car_read_vec3(kNormal).v[0], by_depth.v[0]);
}

}  // namespace
