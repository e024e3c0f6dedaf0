// The program's routine table carries the positioned race sounds, and through it the angle of a
// source comes from the 3D library's own arctangent: a source to the right of the camera's
// heading pans right, one to the left pans left.
#include <numbers>
#include <cmath>
#include <string>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/routine_components.h"
#include "tests/game/sound/effects/sfx_pos_fixture.h"

namespace {

class SfxPosRoutineTableTest : public SfxPosFixture {};

TEST_F(SfxPosRoutineTableTest, AnglesThroughTheLibrarysArctangent) {
  const RoutineTableView table = routine_table();
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].address != kSfxPlayOnChannel) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
  }
  for (uint32_t k = 0; k <= 256; ++k) {
    guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 65536.0)));
    guest_w8(kAtanByteTable + k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 1024.0)));
  }
  struct Case {
    int32_t heading, x, z;
    int32_t pan;
  };
  const Case cases[] = {
      {0, 0, 0x100000, 64},          // straight ahead
      {0, 0x100000, 0, 127},         // to the right
      {0, -0x100000, 0, 0},          // to the left
      {0, 0, -0x100000, 64},         // behind
      {0x400000, 0x100000, 0, 64},   // turned a quarter to the right: now ahead
      {0x400000, 0, -0x100000, 127}, // and what was behind is to the right
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.z << " heading " << k.heading);
    camera(0x50000, 0, -0x20000, k.heading);
    plays.clear();
    place_car(0, 0x50000 + k.x, 0, -0x20000 + k.z);
    run(kSfxSourceAngleDistance, car_at(0), kScratch, kScratch + 4);
    run(kSfxPlayAtAngle, 4, 33, 64, 127, {guest_r32(kScratch)});
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].pan, k.pan);
    EXPECT_EQ(guest_r32(kScratch + 4), 0x100000u);
  }
}

}  // namespace
