#pragma once
// The widescreen tests' shared ground: a wide race view bitmap laid out as the race view set-up's
// 848-wide bitmap presented as 640 wide (row table, image, spare columns), the main screen view
// current with its layout and window records in the game image, and the drawing target as a
// fenced 640 x 480 screen surface with 104 spare columns on each side (pitch 848).
#include <cstdint>
#include <cstring>
#include <vector>

#include "enhance/render3d/race_frame.h"
#include "enhance/widescreen/wide_run_list.h"
#include "enhance/widescreen/widescreen.h"
#include "enhance/widescreen/widescreen_neighbours.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/guest_test.h"

namespace wide_test {

constexpr uint32_t kWtBitmap = 0x3000000;       // Bitmap header of the wide race view bitmap
constexpr uint32_t kWtRows = 0x3000100;         // its row offset table
constexpr uint32_t kWtImage = 0x3001000;        // its image (16-byte header, then 480 rows of 848)
constexpr uint32_t kWtScreenRows = 0x3200000;   // the screen surface's row table (offsets from its base)
constexpr uint32_t kWtScreenColumns = 0x3210000;  // its column table
constexpr uint32_t kWtScreenBlock = 0x3300000;  // the screen surface's block: fence, 480 rows of 848, fence
constexpr uint32_t kWtFence = 4096;
constexpr uint32_t kWtScreen = kWtScreenBlock + kWtFence;  // the surface's first row, its 104 spare columns
constexpr uint32_t kWtScreenBase = kWtScreen + 104;        // the surface's image base: column 0 of row 0
constexpr uint32_t kWtLayout = 0x4B7700;        // the main view's layout record (in the game image)
constexpr uint32_t kWtWindow = 0x4B7800;        // the main view's window record
constexpr uint32_t kWtCamera = 0x4F801C;
constexpr uint32_t kWtHeight = 480;
constexpr uint8_t kWtFenceByte = 0xFD;

class WideTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    race_frame_reset();
    host_options().widescreen = true;
    make_bitmap();
    make_screen();
    guest_w32(kCurrentViewDescriptor, kViewDescriptorScreen);
    guest_w32(kViewDescriptorScreen + kVdLayoutPtr, kWtLayout);
    guest_w32(kViewDescriptorScreen + kVdWindowPtr, kWtWindow);
    guest_w32(kWtWindow + kVwDrawnWidth, 640);
    set_view_rows(0, 400);
    guest_w32(kScreenHeader + kBmpHeight, kWtHeight);
    guest_w32(kRaceScreenWidthCopy, 640);
  }
  void TearDown() override {
    host_options().widescreen = false;
    GuestTest::TearDown();
  }

 public:
  // The race view bitmap as the widescreen bitmap hook leaves it: 640 wide, rows 104 columns in.
  static void make_bitmap() {
    guest_w32(kWtBitmap + kBmpWidth, 640);
    guest_w32(kWtBitmap + kBmpHeight, kWtHeight);
    guest_w32(kWtBitmap + kBmpClipRight, 640);
    guest_w32(kWtBitmap + kBmpClipBottom, kWtHeight);
    guest_w32(kWtBitmap + kBmpRowTable, kWtRows);
    guest_w32(kWtBitmap + kBmpImage, kWtImage);
    guest_w16(kWtImage + kShapeWidth, 848);
    guest_w16(kWtImage + kShapeHeight, kWtHeight);
    for (uint32_t r = 0; r < kWtHeight; ++r) guest_w32(kWtRows + 4 * r, 16 + 104 + 848 * r);
    guest_w32(kRaceViewBitmap, kWtBitmap);
    wide_state().wide_bitmap = kWtBitmap;
  }
  // Fills the wide bitmap's pixels with a pattern of row and column.
  static void paint_bitmap() {
    for (uint32_t r = 0; r < kWtHeight; ++r)
      for (uint32_t x = 0; x < 848; ++x) guest_w8(pixel(r, x), static_cast<uint8_t>(1 + (r * 7 + x * 3) % 250));
  }
  static uint32_t pixel(uint32_t r, uint32_t x) { return kWtImage + 16 + 848 * r + x; }

  // The screen surface as the drawing target, fenced before its first and after its last byte.
  static void make_screen() {
    std::memset(guest_ptr(kWtScreenBlock), kWtFenceByte, 2 * kWtFence + 848 * kWtHeight);
    std::memset(guest_ptr(kWtScreen), 0, 848 * kWtHeight);
    for (uint32_t r = 0; r < kWtHeight; ++r) guest_w32(kWtScreenRows + 4 * r, 848 * r);
    guest_w32(kDrawContext + kBmpWidth, 640);
    guest_w32(kDrawContext + kBmpHeight, kWtHeight);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, 640);
    guest_w32(kDrawContext + kBmpClipBottom, kWtHeight);
    guest_w32(kDrawContext + kBmpRowTable, kWtScreenRows);
    guest_w32(kDrawContext + kBmpImage, kWtScreenBase);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, 848);
    for (uint32_t x = 0; x < 640; ++x) guest_w32(kWtScreenColumns + 4 * x, x);
    guest_w32(kDrawContext + kBmpColumnTable, kWtScreenColumns);
  }
  static bool fences_intact() {
    for (uint32_t i = 0; i < kWtFence; ++i) {
      if (guest_r8(kWtScreenBlock + i) != kWtFenceByte) return false;
      if (guest_r8(kWtScreen + 848 * kWtHeight + i) != kWtFenceByte) return false;
    }
    return true;
  }
  // The screen's 848 bytes of row r (spare columns included).
  static std::vector<uint8_t> screen_row(uint32_t r) {
    const uint8_t* p = guest_ptr(kWtScreen + 848 * r);
    return std::vector<uint8_t>(p, p + 848);
  }
  static void set_view_rows(int32_t top, int32_t height) {
    guest_w32(kWtLayout + 40, static_cast<uint32_t>(top));
    guest_w32(kWtLayout + 48, static_cast<uint32_t>(height));
  }
};

}  // namespace wide_test
