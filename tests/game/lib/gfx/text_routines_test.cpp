// The text routines in the program's routine table, as the loader binds them, and the library's
// text start-up through the bound table: the default font white on black, then a string drawn.
#include "tests/game/lib/gfx/text_fixture.h"

namespace {

class TextRoutinesTest : public TextTest {};

TEST_F(TextRoutinesTest, TheTextStartUpThroughTheBoundTable) {
  target(32);
  // Every routine of the merged table bound at its address, as the loader does; the allocator,
  // the pixel writer and the pixel read keep their stand-ins (no heap here; not built yet).
  const RoutineTableView table = routine_table();
  for (size_t k = 0; k < table.count; ++k) {
    if (table.rows[k].address != kMemAllocChecked) dispatch_table_set(table.rows[k].address, table.rows[k].routine);
  }
  fontfile::Font f = fontfile::gap_free_font(32, 90, 3, 4, 1);
  const std::vector<uint8_t> bytes = fontfile::font_bytes(f);
  guest_write(kSysDefaultFont, bytes.data(), static_cast<uint32_t>(bytes.size()));
  call_routine(kFontInit);
  EXPECT_EQ(ts(kTsFont), kSysDefaultFont);
  EXPECT_EQ(ts(kTsForeground), 0xFFFFFFFFu);
  EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphMono);
  std::vector<uint8_t> want = area();
  const auto [cx, cy] =
      reference(want, f, "KV", 5, 6, [](int32_t, int32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  call_routine(kFontDrawStringAt, {text("KV"), 5, 6});
  EXPECT_EQ(area(), want);
  EXPECT_EQ(ts_s(kTsCursorX), cx);
  EXPECT_EQ(ts_s(kTsCursorY), cy);
  EXPECT_EQ(call_routine(kFontTextWidth, {text("KV")}), 8u);
}

}  // namespace
