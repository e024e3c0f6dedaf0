// The block flags panel by cases: texts, positions and colours of everything it draws, and the key
// wait of the graphics output.
#include <string>
#include <vector>

#include "tests/game/dev/dev_heap_fixture.h"

namespace devheap {
namespace {

// Colours as the table names them. They go through pixel_of only when compared, whereas a line
// entry already holds its pixel value.
constexpr uint32_t kY = kHbPaleYellow, kK = kHbBlack, kW = kHbWhite, kR = kHbRed;

// One expected drawing: a text at (x, y) in colours, or a red line (text empty).
struct PanelItem {
  std::string text;
  uint32_t x, y, fg, bg;
  // Two end points and a pixel value. When this is filled, the position and colours above are
  // placeholders and are not compared.
  std::vector<uint32_t> line = {};
};

// One call of the panel: the flags go in through eax and the serial through edx.
struct PanelCase {
  const char* what;
  uint32_t flags, serial;
  std::vector<PanelItem> items;  // after the frame
};

class FlagsPanelTest : public DevHeapTest {
 protected:
  // What the panel drew after its frame, as items; every text must be followed by a shown frame.
  std::vector<PanelItem> drawn() {
    std::vector<PanelItem> out;
    // The first three draws are the frame, which the test checks separately, so the items start at
    // index 3.
    for (size_t i = 3; i < draws.size(); ++i) {
      const Draw& d = draws[i];
      if (d.what == "print") {
        out.push_back({d.text, d.v[0], d.v[1], d.fg, d.bg});
        EXPECT_TRUE(i + 1 < draws.size() && draws[i + 1].what == "show") << d.text << " not shown";
      } else if (d.what == "line") {
        out.push_back({"", 0, 0, 0, 0, d.v});
      }
    }
    return out;
  }
};

// A mark for bit n stands at x = 248 - 8 * (n + n / 4), a column per bit plus a gap after every
// four: bit 0 is at 248, bit 4 at 208 and bit 15 at 104. Marks are drawn from the lowest bit up.
// The white texts start at y 77 and step by 10. One red label moves their start to 93, and two
// move it to 101.
TEST_F(FlagsPanelTest, TextsMarksAndLinesAtThePanelsPositions) {
  const uint32_t red = pixel_of(kR);
  const PanelCase cases[] = {
      {"arena row", 0x8000, 0,
       {{"flags 8000", 56, 61, kY, kK}, {"bits 8000", 56, 69, kY, kK}, {"*", 104, 69, kY, kK},
        {"", 0, 0, 0, 0, {80, 76, 143, 76, red}}, {"FIXED", 80, 77, kK, kR},
        {"bottom", 80, 93, kW, kK}, {"always", 80, 103, kW, kK}, {"fixed place", 80, 113, kW, kK},
        {"serial 0", 80, 123, kW, kK}}},
      {"free-gap row", 0xA000, 0,
       {{"flags a000", 56, 61, kY, kK}, {"bits a000", 56, 69, kY, kK}, {"*", 120, 69, kY, kK},
        {"*", 104, 69, kY, kK}, {"", 0, 0, 0, 0, {80, 76, 143, 76, red}}, {"FIXED", 80, 77, kK, kR},
        {"", 0, 0, 0, 0, {80, 84, 135, 84, red}}, {"NOTE", 80, 85, kK, kR},
        {"bottom", 80, 101, kW, kK}, {"always", 80, 111, kW, kK}, {"fixed place", 80, 121, kW, kK},
        {"notify", 80, 131, kW, kK}, {"serial 0", 80, 141, kW, kK}}},
      {"purge level 5", 0x0005, 1234,
       {{"flags 0005", 56, 61, kY, kK}, {"bits 5", 56, 69, kY, kK}, {"*", 248, 69, kY, kK},
        {"*", 232, 69, kY, kK}, {"bottom", 80, 77, kW, kK}, {"always", 80, 87, kW, kK},
        {"fixed place", 80, 97, kW, kK}, {"level 5", 80, 107, kW, kK}, {"serial 1234", 80, 117, kW, kK}}},
      {"cached, level 0", 0x0008, 9,
       {{"flags 0008", 56, 61, kY, kK}, {"bits 8", 56, 69, kY, kK}, {"*", 224, 69, kY, kK},
        {"bottom", 80, 77, kW, kK}, {"always", 80, 87, kW, kK}, {"fixed place", 80, 97, kW, kK},
        {"level 0", 80, 107, kW, kK}, {"serial 9", 80, 117, kW, kK}, {"cached", 80, 127, kW, kK}}},
      {"guarded top movable aligned block", 0x4070, 3,
       {{"flags 4070", 56, 61, kY, kK}, {"bits 4070", 56, 69, kY, kK}, {"*", 208, 69, kY, kK},
        {"*", 200, 69, kY, kK}, {"*", 192, 69, kY, kK}, {"*", 112, 69, kY, kK},
        {"top", 80, 77, kW, kK}, {"always", 80, 87, kW, kK}, {"movable", 80, 97, kW, kK},
        {"guarded", 80, 107, kW, kK}, {"aligned", 80, 117, kW, kK}, {"serial 3", 80, 127, kW, kK}}},
  };
  for (const PanelCase& k : cases) {
    SCOPED_TRACE(k.what);
    draws.clear();
    cpu.eax = k.flags;
    cpu.edx = k.serial;
    cpu.ebx = kHbOutText;
    // These four registers carry markers that the panel must hand back unchanged.
    cpu.ecx = 0xC0C0;
    cpu.esi = 0x51;
    cpu.edi = 0xD1;
    cpu.ebp = 0xB9;
    call_routine(kHbFlagsPopup);
    EXPECT_EQ(cpu.ecx, 0xC0C0u);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(cpu.edi, 0xD1u);
    EXPECT_EQ(cpu.ebp, 0xB9u);
    // Guards the fixed indexes below and the loop in drawn(), both of which count on a complete
    // frame.
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws[0].v, (std::vector<uint32_t>{46, 55, 273, 164, pixel_of(kW)}));
    EXPECT_EQ(draws[1].v, (std::vector<uint32_t>{47, 56, 272, 163, pixel_of(kR)}));
    // The outlines are given by their corners, the fill by position and size: 48 + 224 = 272 and
    // 57 + 106 = 163, so it ends just inside the inner outline.
    EXPECT_EQ(draws[2].v, (std::vector<uint32_t>{48, 57, 224, 106, pixel_of(kK)}));
    EXPECT_EQ(draws[0].what + draws[1].what + draws[2].what, "outlineoutlinefill");
    const std::vector<PanelItem> got = drawn();
    // Stops here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(got.size(), k.items.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const PanelItem& e = k.items[i];
      EXPECT_EQ(got[i].text, e.text);
      EXPECT_EQ(got[i].line, e.line);
      if (e.line.empty()) {
        EXPECT_EQ(got[i].x, e.x);
        EXPECT_EQ(got[i].y, e.y);
        EXPECT_EQ(got[i].fg, pixel_of(e.fg));
        EXPECT_EQ(got[i].bg, pixel_of(e.bg));
      }
    }
    EXPECT_TRUE(keys_->calls.empty()) << "the text output does not wait";
  }
}

TEST_F(FlagsPanelTest, GraphicsOutputShowsTheFrameAndWaitsForAKey) {
  // A 0 means no key yet: the panel has to ask three times before it gets 'q'.
  key_script = {0, 0, 'q'};
  cpu.eax = 0x8000;
  cpu.edx = 0;
  cpu.ebx = kHbOutGraphics;
  call_routine(kHbFlagsPopup);
  EXPECT_EQ(keys_->calls.size(), 3u);
  EXPECT_TRUE(key_script.empty());
  std::vector<std::string> tail;
  // Only the context steps are collected, so the texts and lines drawn in between do not matter
  // here.
  for (const Draw& d : draws) {
    if (d.what == "save" || d.what == "end" || d.what == "restore") tail.push_back(d.what);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"save", "end", "restore"}));
  // Nothing may be drawn once the context has been restored.
  EXPECT_EQ(draws.back().what, "restore");
}

}  // namespace
}  // namespace devheap
