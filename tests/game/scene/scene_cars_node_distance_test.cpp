// The distance from a point to the x of a car's track node along the cosine of the node's
// heading: the node found through the node mask, the heading widened to the cosine table's angle,
// the 64-bit product rounded to 16.16, and the calling convention (stack word removed, registers
// kept).
#include "tests/game/scene/scene_cars_fixture.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace {
using namespace cars_test;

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
    cos_ = &contract_fake(kFxCosContract, fx_cos_answer);
    cos_->stack_words = 1;
  }
  FakeRoutine* cos_ = nullptr;
};

TEST_F(NodeDistanceTest, TheDistanceFollowsTheNodeAndItsHeading) {
  struct Row {
    const char* what;
    uint32_t nodes, car_node, at_node;  // node count, the car's node, the node record it selects
    int16_t heading;
    int32_t node_x, x;
  };
  const Row rows[] = {
      {"ahead along a straight", 64, 5, 5, 0, 0x50000, 0x10000},
      {"behind along a straight", 64, 5, 5, 0, 0x10000, 0x50000},
      {"nearly a quarter turn", 64, 9, 9, 0x0E00, 0x123456, -0x200000},
      {"a negative heading widens with its sign", 64, 12, 12, -0x0800, 0x7654321, 0x100},
      {"the car's node is masked", 64, 64 + 7, 7, 0x0123, -0x300000, 0x4000},
      {"a large node number is masked", 128, 0xFFFFFF80u + 3, 3, 0x2000, 0x10, 0x20},
      {"the product needs 64 bits", 64, 1, 1, 0, 0x40000000, 0},
      {"the difference wraps at 32 bits", 64, 2, 2, 0x0400, 0x7FFF0000, -0x7FFF0000},
      // At a sixteenth of a turn the cosine is 0xEC83, odd: these differences leave the product's
      // low half at 0x8000 and 0x7FFF.
      {"half a unit rounds up", 64, 3, 3, 0x0400, 0x8000, 0},
      {"just under half a unit rounds down", 64, 3, 3, 0x0400, 0xBDD5, 0},
      {"a negative half rounds towards plus", 64, 3, 3, 0x0400, -0x8000, 0},
      {"a negative value beyond half rounds down", 64, 3, 3, 0x0400, -16939, 0},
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
    EXPECT_EQ(got, node_distance_reference(r.node_x, r.x, fx_true_cos16(angle))) << r.what;
    EXPECT_EQ(cpu.ebx, 0x1111u) << r.what;
    EXPECT_EQ(cpu.ecx, 0x2222u) << r.what;
    EXPECT_EQ(cpu.edx, 0x3333u) << r.what;
    EXPECT_EQ(cpu.esi, 0x4444u) << r.what;
    EXPECT_EQ(cpu.edi, 0x5555u) << r.what;
  }
}

TEST_F(NodeDistanceTest, RoundedValuesMatchTheirHandWorkedResults) {
  // Worked by hand: (node x - x) * cos / 65536, rounded half up, with the cosine of the node's
  // heading: 1 at heading 0, -1 at a half turn (0x2000), 0xEC83 / 65536 at a sixteenth (0x400).
  struct Row {
    int32_t node_x, x;
    int16_t heading;
    uint32_t want;
  };
  const Row rows[] = {
      {0x50000, 0x10000, 0, 0x40000},                // 4.0 along at cos 1
      {0x10000, 0x50000, 0, 0xFFFC0000u},            // -4.0
      {0x7FFF0000, -0x7FFF0000, 0, 0xFFFE0000u},     // the difference wraps to -2.0
      {0x30000, 0x10000, 0x2000, 0xFFFE0000u},       // 2.0 at cos -1 = -2.0
      {0x10000, 0, 0x0400, 0xEC83},                  // 1.0 at a sixteenth: the cosine
      {0x8000, 0, 0x0400, 0x7642},                   // 0.5 x 0xEC83 = 0x7641.8 rounds up
      {-0x8000, 0, 0x0400, 0xFFFF89BFu},             // -0x7641.8 rounds up to -0x7641
      {static_cast<int32_t>(0x80000000u), 0, 0x2000, 0x80000000u},  // 2^31: only the low word kept
  };
  set_nodes(64);
  const uint32_t car = cars_car(0);
  guest_w32(car + car::kNode, 4);
  for (const Row& r : rows) {
    guest_w32(kCarsNodes + kTrackNodeBytes * 4 + kTnX, x86_u32(r.node_x));
    guest_w16(kCarsNodes + kTrackNodeBytes * 4 + kTnHeading, static_cast<uint16_t>(r.heading));
    cpu.eax = car;
    EXPECT_EQ(call_popping(kCarNodeDistance, {x86_u32(r.x)}), r.want) << std::hex << r.node_x << " " << r.x;
  }
}

}  // namespace
