// The shape routines in the program's routine table, as the loader binds them, and a draw that
// goes from the XOR rectangle of the library's core through the bound table into the drawer.
#include "tests/game/lib/gfx/shape_fixture.h"

namespace {

class ShapeRoutinesTest : public ShapeTest {};

TEST_F(ShapeRoutinesTest, TheXorRectangleIsClippedByTheBoundDrawer) {
  const uint32_t pixels = 0x3800000, rows = 0x3A00000, columns = 0x3A10000;
  for (uint32_t i = 0; i < 20 * 10; ++i) guest_w8(pixels + i, 0x0F);
  for (uint32_t y = 0; y < 10; ++y) guest_w32(rows + 4 * y, 20 * y);
  for (uint32_t x = 0; x < 20; ++x) guest_w32(columns + 4 * x, x);
  const uint32_t fields[][2] = {{kBmpClipLeft, 2}, {kBmpClipTop, 1}, {kBmpClipRight, 18}, {kBmpClipBottom, 9},
                                {kBmpRowLength, 20}, {kBmpRowTable, rows}, {kBmpImage, pixels}, {kBmpColumnTable, columns}};
  for (const auto& f : fields) guest_w32(kDrawContext + f[0], f[1]);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, 0x7B);
  const uint32_t xor_rows[] = {kGfxRowNop, kGfxRowXor8, kGfxRowXor16, kGfxRowXor24, kGfxRowXor32, 0};
  for (uint32_t i = 0; i < 6; ++i) guest_w32(kXorDrawMode + 4 * i, xor_rows[i]);
  guest_w8(kXorDrawMode + kDrawModeConversion, 3);
  call_routine(kGfxXorRect, {0, 5, 6, 10, 0xFF});  // x 0..5, y 5..14: cut to x 2..5, y 5..8
  for (uint32_t y = 0; y < 10; ++y) {
    for (uint32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 5 && y < 9;
      ASSERT_EQ(guest_r8(pixels + 20 * y + x), inside ? 0xF0 : 0x0F) << x << "," << y;
    }
  }
}

}  // namespace
