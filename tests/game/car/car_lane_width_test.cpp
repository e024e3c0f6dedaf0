// The lane width of a track node: one lookup in the lane width table for the drivers, the
// planner, the contact pass and the crash placement, held to the table's rows.
#include <gtest/gtest.h>

#include "game/car/car_driver.h"
#include "game/car/car_plan.h"
#include "game/car/car_plan_util.h"
#include "tests/game/car/car_driver_fixture.h"

namespace {

class LaneWidthLookupTest : public DriverFixture {};

struct LaneWidthLookupCase {
  uint8_t lanes;        // node byte +4: high nibble negative side, low nibble positive side
  uint8_t width_byte;   // node byte +1: the width class is its value / 8
  uint32_t row, column;  // the table entry the lookup reads
};

TEST_F(LaneWidthLookupTest, ReadsTheRowOfThePositiveLanesAndTheColumnOfTheWidthClass) {
  const LaneWidthLookupCase cases[] = {
      {0x22, 48, 2, 6},  {0x01, 8, 1, 1},   {0x13, 255, 3, 31}, {0x30, 100, 0, 12},
      {0xF3, 7, 3, 0},   {0x04, 48, 3, 6},  {0x0F, 80, 3, 10},  {0x2A, 255, 3, 31},
  };
  const uint32_t node = drv_node(5);
  for (const LaneWidthLookupCase& k : cases) {
    guest_w8(node + 4, k.lanes);
    guest_w8(node + 1, k.width_byte);
    const int32_t want = ref_lane_entry(k.row, k.column) << 8;
    EXPECT_EQ(ai_lane_width(node), want) << int{k.lanes} << "/" << int{k.width_byte};
    guest_w32(kAiLastLaneWidth, 0x55555555u);
    EXPECT_EQ(plan_lane_width(node), want) << int{k.lanes} << "/" << int{k.width_byte};
    EXPECT_EQ(guest_rs32(kAiLastLaneWidth), want);
  }
}

TEST_F(LaneWidthLookupTest, ALaneCountPastTheTableNeverReadsTheWordsAfterIt) {
  // The words after the table's four rows hold something else; a node with more lanes than the
  // table has rows reads the last row instead.
  for (uint32_t a = kLaneWidthTable + 2 * kLaneWidthRows * kLaneWidthColumns; a < kLaneWidthTable + 2 * 16 * kLaneWidthColumns; a += 2)
    guest_w16(a, 0x7777);
  const uint32_t node = drv_node(9);
  guest_w8(node + 1, 255);
  for (uint8_t lanes = 4; lanes < 16; ++lanes) {
    guest_w8(node + 4, lanes);
    EXPECT_EQ(ai_lane_width(node), ref_lane_entry(3, 31) << 8) << int{lanes};
  }
}

}  // namespace
