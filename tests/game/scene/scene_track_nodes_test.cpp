// The node search against a brute-force nearest midpoint, its edge cases, and the camera
// placement at a node against its formulas.
#include <cmath>
#include <random>

#include "host/runtime/arith.h"
#include "tests/game/scene/scene_track_fixture.h"
#include "tests/kit/contract_fake.h"

namespace {

// Checks how a position on the ground is matched to a stretch of road, and where the camera goes
// when it is placed at a node. The search tests write a position and an index into guest memory,
// pass their addresses in registers, call the routine and read the index back. Expected answers
// are worked out on the host from the writer's node list, so a track must be opened through the
// fixture before the node helpers are used. The camera tests put fakes in place of neighbouring
// routines and inspect the registers those received.
constexpr double kNodesPi = 3.14159265358979323846;

constexpr uint32_t kPos = 0x05420000;
constexpr uint32_t kIndex = 0x05420100;

class SceneNodeTest : public SceneTrackTest {
 protected:
  // The index goes in by address and is moved in place, so callers read the new one from kIndex;
  // the return value tells whether it changed. Height is written as 0, as the expected distances
  // use x and z alone.
  uint32_t find(int32_t x, int32_t z, uint32_t index) {
    guest_w32(kPos, static_cast<uint32_t>(x));
    guest_w32(kPos + 4, 0);
    guest_w32(kPos + 8, static_cast<uint32_t>(z));
    guest_w32(kIndex, index);
    cpu.eax = kPos;
    cpu.edx = kIndex;
    return call_routine(kTrackFindNode);
  }
  const TrackNodeSpec& node(uint32_t n) const { return writer.nodes.at(n); }
  // Exact squared distance to the midpoint of nodes a and b, in 64 bits.
  int64_t mid_dist(int32_t x, int32_t z, uint32_t a, uint32_t b) const {
    // The differences lose their low 8 bits before squaring, as in the routine: points 0x10000
    // apart give 256 * 256 = 65536.
    const int64_t mx = (int64_t{node(a).x} + node(b).x) >> 1, mz = (int64_t{node(a).z} + node(b).z) >> 1;
    const int64_t dx = (x - mx) >> 8, dz = (z - mz) >> 8;
    return dx * dx + dz * dz;
  }
  // The node g whose midpoint with g + 1 is nearest, over the whole road.
  uint32_t brute_force(int32_t x, int32_t z, bool circuit) const {
    const uint32_t count = static_cast<uint32_t>(writer.nodes.size());
    uint32_t best = 0;
    int64_t best_d = INT64_MAX;
    // An open road of n nodes has n - 1 midpoints, so g stops at n - 2. A circuit has one more,
    // from the last node back to node 0: with 512 nodes, g = 511 pairs with 512 % 512 = 0.
    for (uint32_t g = 0; g + (circuit ? 0 : 1) < count; ++g) {
      const int64_t d = mid_dist(x, z, g, (g + 1) % count);
      // The strict comparison keeps the lowest g on a tie, while the routine keeps its starting
      // index, so a sample lying exactly between two midpoints could make the two disagree.
      if (d < best_d) {
        best_d = d;
        best = g;
      }
    }
    return best;
  }
};

}  // namespace

TEST_F(SceneNodeTest, DistanceIsTheSumOfSquaredShiftedDifferences) {
  struct Case {
    int32_t ax, az, bx, bz;
  };
  // The third case shows the shift rounding down: 255 >> 8 is 0 and -305 >> 8 is -2, so the sum is
  // 4. In the last, the difference wraps in 32 bits to -0x20000, which shifts to -512 and squares
  // to 0x40000.
  const Case cases[] = {{0, 0, 0x10000, 0}, {0x30000, -0x20000, -0x10000, 0x50000}, {5, 5, 260, -300},
                        {-0x7FFF0000, 0, 0x7FFF0000, 0}};
  for (const Case& k : cases) {
    guest_w32(kPos, static_cast<uint32_t>(k.ax));
    guest_w32(kPos + 8, static_cast<uint32_t>(k.az));
    guest_w32(kPos + 16, static_cast<uint32_t>(k.bx));
    guest_w32(kPos + 24, static_cast<uint32_t>(k.bz));
    cpu.eax = kPos;
    cpu.edx = kPos + 16;
    // Subtracting as unsigned gives the 32-bit wrap the last case needs; signed overflow would be
    // undefined in C++.
    const uint32_t dx = x86_sar32(static_cast<uint32_t>(k.bx) - static_cast<uint32_t>(k.ax), 8);
    const uint32_t dz = x86_sar32(static_cast<uint32_t>(k.bz) - static_cast<uint32_t>(k.az), 8);
    EXPECT_EQ(call_routine(kTrackDistanceSqXz), dz * dz + dx * dx) << k.ax << "," << k.bx;
  }
}

TEST_F(SceneNodeTest, SearchFollowsAMovingPositionToTheNearestMidpoint) {
  struct Case {
    const char* name;
    TrackFileWriter w;
    bool circuit;
  };
  const Case cases[] = {{"circuit", TrackFileWriter::closed(128, 300), true},
                        {"curve", TrackFileWriter::curved(100, 20), false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    open_writer(k.w, k.name);
    std::mt19937 rng(3);
    const uint32_t count = static_cast<uint32_t>(writer.nodes.size());
    uint32_t index = 0;
    double along = 0.5;
    for (int step = 0; step < 600; ++step) {
      // A step lies between -0.7 and just under 1.8 nodes, so the index has to move both ways and
      // sometimes skip one.
      along += (rng() % 1000) / 400.0 - 0.7;  // mostly forward, sometimes back
      // On an open road the walk stays between the first midpoint, 0.5, and count - 2.5, so a and
      // b are always real neighbours.
      if (!k.circuit) along = std::clamp(along, 0.5, count - 2.5);
      // fmod keeps the sign of its first operand, so count is added and the remainder taken again:
      // -0.2 on 512 nodes becomes 511.8.
      const double wrapped = std::fmod(std::fmod(along, count) + count, count);
      const uint32_t a = static_cast<uint32_t>(wrapped) % count, b = (a + 1) % count;
      const double f = wrapped - std::floor(wrapped);
      const int32_t side = static_cast<int32_t>(rng() % 0x20000) - 0x10000;  // up to a unit off the line
      const int32_t x = static_cast<int32_t>(node(a).x + f * (node(b).x - node(a).x)) + side;
      const int32_t z = static_cast<int32_t>(node(a).z + f * (node(b).z - node(a).z)) - side;
      const uint32_t before = index;
      const uint32_t changed = find(x, z, index);
      index = guest_r32(kIndex);
      // This has to be an ASSERT: the index feeds the next search, and one wrong answer would
      // spread over the remaining steps.
      ASSERT_EQ(index, brute_force(x, z, k.circuit)) << "step " << step;
      EXPECT_EQ(changed, index != before ? 1u : 0u);
    }
  }
}

TEST_F(SceneNodeTest, SearchEdges) {
  // A circuit of 128 chunks: 511 moving forward wraps to 0 with result 1; -1 becomes the mask.
  open_writer(TrackFileWriter::closed(128, 300));
  // Each coordinate is halved before adding, so the sum cannot overflow 32 bits.
  EXPECT_EQ(find(node(0).x / 2 + node(1).x / 2, node(0).z / 2 + node(1).z / 2, 511), 1u);
  EXPECT_EQ(guest_r32(kIndex), 0u);
  EXPECT_EQ(find(0, 0, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(guest_r32(kIndex), 511u);
  // Equally far midpoints on both sides: the index stays (the comparisons are strict).
  TrackFileWriter line = TrackFileWriter::straight(64);
  open_writer(line, "line");
  // Node 11 lies halfway between midpoint 10 (nodes 10 and 11) and midpoint 11 (nodes 11 and 12),
  // so starting from either one must report no change.
  for (uint32_t start : {10u, 11u}) {  // at node 11: the midpoints on either side are as far
    EXPECT_EQ(find(0x30000, node(11).z, start), 0u);
    EXPECT_EQ(guest_r32(kIndex), start);
  }
  // Open road: node 0 never looks back; -1 stays -1 with result 0.
  EXPECT_EQ(find(0x30000, -0x400000, 0), 0u);
  EXPECT_EQ(guest_r32(kIndex), 0u);
  EXPECT_EQ(find(0, 0, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(guest_rs32(kIndex), -1);
  // Past the road's last node the table ends: a full-length road stops at its last midpoint.
  open_writer(TrackFileWriter::straight(600), "long");
  // 600 chunks give nodes 0 to 2399, whose last midpoint is 2398. One call moves from 2390 all the
  // way there, so the search is not limited to a single step.
  EXPECT_EQ(find(0x30000, node(2399).z + 0x400000, 2390), 1u);
  EXPECT_EQ(guest_r32(kIndex), 2398u);
  // A start beyond the node table is left as it is, with result 0.
  EXPECT_EQ(find(0x30000, 0, 5000), 0u);
  EXPECT_EQ(guest_r32(kIndex), 5000u);
}

TEST_F(SceneNodeTest, ChunkSearchMovesByWholeChunks) {
  open_writer(TrackFileWriter::closed(128, 300));
  // Four nodes make a chunk, so nodes 41 and 42 belong to chunk 41 / 4 = 10, one past the starting
  // index 9.
  const int32_t x = node(41).x / 2 + node(42).x / 2, z = node(41).z / 2 + node(42).z / 2;
  guest_w32(kPos, static_cast<uint32_t>(x));
  guest_w32(kPos + 8, static_cast<uint32_t>(z));
  guest_w32(kIndex, 9);
  cpu.eax = kPos;
  cpu.edx = kIndex;
  EXPECT_EQ(call_routine(kTrackFindChunk), 1u);
  EXPECT_EQ(guest_r32(kIndex), 10u);
  // Searching again from the answer must settle: same chunk, result 0.
  cpu.eax = kPos;
  cpu.edx = kIndex;
  EXPECT_EQ(call_routine(kTrackFindChunk), 0u);
  EXPECT_EQ(guest_r32(kIndex), 10u);
}

TEST_F(SceneNodeTest, PlacingTheCameraAtANode) {
  // Sine and cosine stand-ins: 16.16 values from the host's libm, as the fake's answer.
  auto fx = [](uint32_t angle, bool cosine) {
    const double a = static_cast<int16_t>(angle & 0xFFFF) * 2.0 * kNodesPi / 65536.0;
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround((cosine ? std::cos(a) : std::sin(a)) * 65536.0)));
  };
  listed_fake(kFxSin, [&](GuestCpuState& c) { c.eax = fx(arg<0>(c), false); });
  listed_fake(kFxCos, [&](GuestCpuState& c) { c.eax = fx(arg<0>(c), true); });
  TrackFileWriter w = TrackFileWriter::closed(128, 300);
  w.nodes[77].angle_a = 0x0123;
  w.nodes[77].angle_b = -0x0200;
  w.nodes[77].heading = 0x1400;
  w.nodes[77].left = 33;
  w.nodes[77].right = 44;
  // The odd height checks the halving: 0x50001 + 0x20000 halves to 0x38000. Less the anchor's
  // -0x10000 and with 0x18000 of height added, y is 0x60000 for side 0.
  w.nodes[77].y = 0x50001;
  w.nodes[78].y = 0x20000;
  open_writer(w);
  guest_w32(kMainCamera + kCamAnchor, scene_test::kAnchor);
  guest_w32(scene_test::kAnchor + 0, 0x10000);
  guest_w32(scene_test::kAnchor + 4, 0xFFFF0000u);
  guest_w32(scene_test::kAnchor + 8, 0x30000);
  guest_w32(kCurrentCamera, 0x4F8500);
  struct Case {
    uint32_t side;
    int32_t t;
  };
  // Side 1 shifts by the node's left value, negated, and side 2 by its right value, at 8192 (an
  // eighth of a unit) a step: 33 gives -4.125 units and 44 gives 5.5.
  const Case cases[] = {{0, 0}, {1, -33 * 8192}, {2, 44 * 8192}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.side);
    // The fakes gather calls across the loop, so they are emptied for the counts of one below to
    // hold per case.
    cam_update->calls.clear();
    update_for_camera->calls.clear();
    cpu.eax = 77 + 512;  // masked to 77
    cpu.edx = 0x18000;
    cpu.ebx = k.side;
    cpu.ecx = 0x40000;
    call_routine(kCamPlaceAtNode);
    const TrackNodeSpec &a = node(77), &b = node(78);
    // The base point is the midpoint of the two nodes relative to the anchor, so the stored offset
    // is no world position.
    int32_t x = (a.x + b.x) / 2 - 0x10000;
    int32_t y = (a.y + b.y) / 2 + 0x10000 + 0x18000;
    int32_t z = (a.z + b.z) / 2 - 0x30000;
    if (k.side != 0) {
      // Node angles are shifted left by 2 to fit the 16-bit turn: 0x1400 becomes 0x5000, or 112.5
      // degrees.
      const int32_t ch = static_cast<int32_t>(fx(0x1400 << 2, true)), sh = static_cast<int32_t>(fx(0x1400 << 2, false));
      const int32_t sb = static_cast<int32_t>(fx(static_cast<uint32_t>(-0x200 << 2), false));
      // The product of two 16.16 values is taken in 64 bits, and 0x8000 is added so that dropping
      // 16 bits rounds to nearest.
      x += static_cast<int32_t>((int64_t{k.t} * ch + 0x8000) >> 16);
      z -= static_cast<int32_t>((int64_t{k.t} * sh + 0x8000) >> 16);
      y -= static_cast<int32_t>((int64_t{k.t} * sb + 0x8000) >> 16);
    }
    EXPECT_EQ(guest_r32(kMainCamera + kCamNode), 77u);
    EXPECT_EQ(guest_r32(kMainCamera + kCamRefresh), 1u);
    EXPECT_EQ(guest_rs32(kMainCamera + kCamOffsetX), x);
    EXPECT_EQ(guest_rs32(kMainCamera + kCamOffsetY), y);
    EXPECT_EQ(guest_rs32(kMainCamera + kCamOffsetZ), z);
    EXPECT_EQ(guest_rs32(kPlacedOffset + 0), x);
    EXPECT_EQ(guest_rs32(kPlacedOffset + 4), y);
    EXPECT_EQ(guest_rs32(kPlacedOffset + 8), z);
    EXPECT_EQ(guest_r32(kMainCamera + kCamAngle0), 0u - (0x123u << 10));
    // The caller's ecx is added to the heading: 0x40000 + 0x500000 = 0x540000.
    EXPECT_EQ(guest_r32(kMainCamera + kCamAngle1), 0x40000u + (0x1400u << 10));
    EXPECT_EQ(guest_r32(kMainCamera + kCamAngle2), static_cast<uint32_t>(-0x200) << 10);
    ASSERT_EQ(cam_update->calls.size(), 1u);
    // Both neighbours must be handed the address held in kCurrentCamera, though the fields checked
    // above are those of kMainCamera.
    EXPECT_EQ(cam_update->calls[0].regs.eax, 0x4F8500u);
    ASSERT_EQ(update_for_camera->calls.size(), 1u);
    EXPECT_EQ(update_for_camera->calls[0].regs.eax, 0x4F8500u);
  }
}

TEST_F(SceneNodeTest, PendingPlacementIsAppliedOnceAtTwoUnitsUp) {
  FakeRoutine& place = fake_routine(kCamPlaceAtNode);
  // -1 means nothing is pending, so the placement must not be called.
  guest_w32(kPendingPlacement, 0xFFFFFFFFu);
  call_routine(kCamApplyPendingPlacement);
  EXPECT_TRUE(place.calls.empty());
  guest_w32(kPendingPlacement, 300);
  call_routine(kCamApplyPendingPlacement);
  ASSERT_EQ(place.calls.size(), 1u);
  EXPECT_EQ(place.calls[0].regs.eax, 300u);
  EXPECT_EQ(place.calls[0].regs.edx, 0x20000u);
  EXPECT_EQ(place.calls[0].regs.ebx, 0u);
  EXPECT_EQ(place.calls[0].regs.ecx, 0u);
  // Resetting the value to -1 is what keeps the placement from being repeated on the next call.
  EXPECT_EQ(guest_rs32(kPendingPlacement), -1);
}
