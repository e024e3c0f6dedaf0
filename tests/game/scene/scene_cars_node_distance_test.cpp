// The distance from a point to the x of a car's track node along the cosine of the node's
// heading: the node found through the node mask, the heading widened to the cosine table's angle,
// the 64-bit product rounded to 16.16, and the calling convention (stack word removed, registers
// kept).
#include <cmath>

#include "tests/game/scene/scene_cars_fixture.h"

namespace {
using namespace cars_test;

// A cosine table stand-in the routine cannot know: any 16.16 value per angle, recorded.
int32_t node_distance_cosine(uint32_t angle) {
  return static_cast<int32_t>(std::lround(65536.0 * std::cos(static_cast<double>(angle & 0xFFFF) * 6.283185307179586 / 65536.0))) ^
         static_cast<int32_t>(angle & 7);
}

// Reference from the rules: ((node x - x) * cos + 0x8000) >> 16 in 64 bits, the difference
// wrapping at 32 bits.
uint32_t node_distance_reference(int32_t node_x, int32_t x, int32_t cosine) {
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(node_x) - static_cast<uint32_t>(x));
  const int64_t p = static_cast<int64_t>(d) * cosine + 0x8000;
  return static_cast<uint32_t>(static_cast<uint64_t>(p >> 16));
}

class NodeDistanceTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    cos_ = &fake_routine(kFxCos);
    cos_->stack_words = 1;
    cos_->body = [](GuestCpuState& c) { c.eax = x86_u32(node_distance_cosine(arg<0>(c))); };
  }
  FakeRoutine* cos_ = nullptr;
};

TEST_F(NodeDistanceTest, TheDistanceFollowsTheNodeAndItsHeading) {
  struct Row {
    const char* what;
    uint32_t nodes, car_node, at_node;  // node count, the car's node, the node record it selects
    int16_t heading;
    int32_t node_x, x;
    int32_t cosine;  // 0: the stand-in table's value
  };
  const Row rows[] = {
      {"ahead along a straight", 64, 5, 5, 0, 0x50000, 0x10000, 0},
      {"behind along a straight", 64, 5, 5, 0, 0x10000, 0x50000, 0},
      {"nearly a quarter turn", 64, 9, 9, 0x0E00, 0x123456, -0x200000, 0},
      {"a negative heading widens with its sign", 64, 12, 12, -0x0800, 0x7654321, 0x100, 0},
      {"the car's node is masked", 64, 64 + 7, 7, 0x0123, -0x300000, 0x4000, 0},
      {"a large node number is masked", 128, 0xFFFFFF80u + 3, 3, 0x2000, 0x10, 0x20, 0},
      {"the product needs 64 bits", 64, 1, 1, 0, 0x7FFF0000, -0x7FFF0000, 0x10000},
      {"the difference wraps at 32 bits", 64, 2, 2, 0, 0x7FFF0000, -0x7FFF0000, 0x8000},
      {"half a unit rounds up", 64, 3, 3, 0, 1, 0, 0x8000},
      {"just under half a unit rounds down", 64, 3, 3, 0, 1, 0, 0x7FFF},
      {"a negative half rounds towards plus", 64, 3, 3, 0, -1, 0, 0x8000},
      {"a negative value beyond half rounds down", 64, 3, 3, 0, -1, 0, 0x8001},
  };
  for (const Row& r : rows) {
    set_nodes(r.nodes);
    // Every node holds a different x and heading, so a wrong node shows.
    for (uint32_t n = 0; n < r.nodes; ++n) {
      guest_w32(kCarsNodes + kTrackNodeBytes * n + kTnX, 0x1000 * n + 0x11);
      guest_w16(kCarsNodes + kTrackNodeBytes * n + kTnHeading, static_cast<uint16_t>(0x111 * n));
    }
    const uint32_t node = kCarsNodes + kTrackNodeBytes * r.at_node;
    guest_w32(node + kTnX, x86_u32(r.node_x));
    guest_w16(node + kTnHeading, static_cast<uint16_t>(r.heading));
    const uint32_t car = cars_car(2);
    guest_w32(car + car::kNode, r.car_node);
    const int32_t cosine = r.cosine;
    if (cosine != 0) {
      cos_->body = [cosine](GuestCpuState& c) { c.eax = x86_u32(cosine); };
    } else {
      cos_->body = [](GuestCpuState& c) { c.eax = x86_u32(node_distance_cosine(arg<0>(c))); };
    }
    cos_->calls.clear();
    cpu.eax = car;
    cpu.ebx = 0x1111;
    cpu.ecx = 0x2222;
    cpu.edx = 0x3333;
    cpu.esi = 0x4444;
    cpu.edi = 0x5555;
    const uint32_t got = call_popping(kCarNodeDistance, {x86_u32(r.x)});
    const uint32_t angle = static_cast<uint32_t>(static_cast<int32_t>(r.heading)) << 2;
    ASSERT_EQ(cos_->calls.size(), 1u) << r.what;
    EXPECT_EQ(cos_->calls[0].stack[0], angle) << r.what;
    const int32_t used = cosine != 0 ? cosine : node_distance_cosine(angle);
    EXPECT_EQ(got, node_distance_reference(r.node_x, r.x, used)) << r.what;
    EXPECT_EQ(cpu.ebx, 0x1111u) << r.what;
    EXPECT_EQ(cpu.ecx, 0x2222u) << r.what;
    EXPECT_EQ(cpu.edx, 0x3333u) << r.what;
    EXPECT_EQ(cpu.esi, 0x4444u) << r.what;
    EXPECT_EQ(cpu.edi, 0x5555u) << r.what;
  }
}

TEST_F(NodeDistanceTest, RoundedValuesMatchTheirHandWorkedResults) {
  // Worked by hand: (node x - x) * cos / 65536, rounded half up.
  struct Row {
    int32_t node_x, x, cosine;
    uint32_t want;
  };
  const Row rows[] = {
      {0x50000, 0x10000, 0x10000, 0x40000},          // 4.0 along at cos 1
      {0x10000, 0x50000, 0x10000, 0xFFFC0000u},      // -4.0
      {0x30000, 0x10000, 0x8000, 0x10000},           // 2.0 at cos 0.5 = 1.0
      {0x7FFF0000, -0x7FFF0000, 0x10000, 0xFFFE0000u},  // the difference wraps to -2.0
      {3, 0, 0x8000, 2},                             // 1.5 rounds to 2
      {-3, 0, 0x8000, 0xFFFFFFFFu},                  // -1.5 rounds to -1
      {0x40000000, 0, 0x40000, 0},                   // 2^32: only the low word is kept
  };
  set_nodes(64);
  const uint32_t car = cars_car(0);
  guest_w32(car + car::kNode, 4);
  for (const Row& r : rows) {
    guest_w32(kCarsNodes + kTrackNodeBytes * 4 + kTnX, x86_u32(r.node_x));
    const int32_t cosine = r.cosine;
    cos_->body = [cosine](GuestCpuState& c) { c.eax = x86_u32(cosine); };
    cpu.eax = car;
    EXPECT_EQ(call_popping(kCarNodeDistance, {x86_u32(r.x)}), r.want) << std::hex << r.node_x << " " << r.x;
  }
}

}  // namespace
