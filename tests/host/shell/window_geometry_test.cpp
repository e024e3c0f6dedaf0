#include "host/shell/window_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowGeometry, FirstClientSizeIsTheLargest4By3WithinTheWorkArea) {
  struct Case {
    int32_t work_w, work_h, w, h;
  };
  const Case cases[] = {
      {1920, 1040, 1109, 832},  // the height limits: 4/3 * 832
      {1280, 1400, 1152, 864},  // the width limits: 0.9 * 1280
      {800, 600, 640, 480},
  };
  for (const Case& c : cases) {
    HostSize s = host_window_first_client(c.work_w, c.work_h);
    EXPECT_EQ(s.w, c.w) << c.work_w << "x" << c.work_h;
    EXPECT_EQ(s.h, c.h) << c.work_w << "x" << c.work_h;
  }
}

TEST(WindowGeometry, ClicksMapIntoTheGamesSpace) {
  struct Case {
    int32_t x, y, w, h;
    uint32_t gx, gy;
  };
  const Case cases[] = {
      {320, 240, 640, 480, 320, 240},
      {640, 300, 1280, 600, 320, 240},   // wide client: bars left and right
      {200, 400, 400, 800, 320, 240},    // tall client: bars above and below
      {10, 300, 1280, 600, 0, 240},      // on the left bar: clamped to the edge
      {1279, 599, 1280, 600, 639, 479},  // the last pixel
      {300, 10, 400, 800, 480, 0},       // on the bar above the picture: clamped to the top row
  };
  for (const Case& c : cases) {
    uint32_t packed = 0;
    ASSERT_TRUE(host_map_to_game(c.x, c.y, c.w, c.h, &packed));
    EXPECT_EQ(packed & 0xFFFF, c.gx) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    EXPECT_EQ(packed >> 16, c.gy) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
  }
  uint32_t packed = 7;
  EXPECT_FALSE(host_map_to_game(1, 1, 0, 480, &packed));
  EXPECT_FALSE(host_map_to_game(1, 1, 640, 0, &packed));
  EXPECT_EQ(packed, 7u);
}

TEST(WindowGeometry, PictureRectIsCentred) {
  HostRect r = host_picture_rect(1280, 600);
  EXPECT_EQ(r.w, 800);
  EXPECT_EQ(r.h, 600);
  EXPECT_EQ(r.x, 240);
  EXPECT_EQ(r.y, 0);
  EXPECT_TRUE(host_window_rect_usable(0, 101, 101));
  EXPECT_FALSE(host_window_rect_usable(-1, 800, 600));
  EXPECT_FALSE(host_window_rect_usable(5, 100, 600));
}

}  // namespace
