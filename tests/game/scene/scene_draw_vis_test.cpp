// The chunk visibility tool: the count of uncovered pixels against a brute-force count of the box
// the rules give, the switching of modes, polygon routine sets and the output file, the item
// recording, the cursor search, and a far pass through fakes of the counting routines that hide
// the items a test chooses, against a reference list of items written from the rules.
#include <set>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "tests/game/scene/scene_draw_walk_fixture.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

namespace {

using namespace walk_test;

constexpr uint32_t kTdVisPixels = 0x06100000, kTdVisRows = 0x060F0000;
constexpr int32_t kTdVisWidth = 64, kTdVisHeight = 40;
constexpr uint32_t kTdVisQuad = 0x05780000;

class TrackDrawVisTest : public TrackDrawWalkFixture {
 protected:
  void SetUp() override {
    TrackDrawWalkFixture::SetUp();
    guest_w32(kRaceScreenWidth, kTdVisWidth);
    guest_w32(kRaceScreenHeight, kTdVisHeight);
    // Rows one byte wider than the screen: a count that ran past the screen's right edge would
    // see the 255 there.
    for (int32_t y = 0; y <= kTdVisHeight; ++y) {
      guest_w32(kTdVisRows + 4 * x86_u32(y), x86_u32(y) * (kTdVisWidth + 8));
      for (int32_t x = 0; x < kTdVisWidth + 8; ++x)
        guest_w8(kTdVisPixels + x86_u32(y) * (kTdVisWidth + 8) + x86_u32(x), marked(x, y) ? 255 : static_cast<uint8_t>(x + y));
    }
    guest_w32(kDrawContext + kBmpWidth, kTdVisWidth);
    guest_w32(kDrawContext + kBmpHeight, kTdVisHeight);
    guest_w32(kDrawContext + kBmpRowTable, kTdVisRows);
    guest_w32(kDrawContext + kBmpImage, kTdVisPixels);
  }
  static bool marked(int32_t x, int32_t y) { return x >= kTdVisWidth || y >= kTdVisHeight || (x * 7 + y * 3) % 5 == 0; }
  uint32_t count(std::initializer_list<std::pair<int32_t, int32_t>> points) {
    uint32_t i = 0;
    for (auto [x, y] : points) {
      guest_w32(kTdVisQuad + 8 * i, x86_u32(x));
      guest_w32(kTdVisQuad + 8 * i++ + 4, x86_u32(y));
    }
    cpu.eax = kTdVisQuad;
    return call_routine(kVisCountUncovered);
  }
};

TEST_F(TrackDrawVisTest, UncoveredPixelsAreCountedInTheBoxOneRowAndColumnPastItsCorners) {
  struct Case {
    int32_t x0, y0, x1, y1;  // the quad's box
  };
  // Brute force: the rules' box, with rows and columns past the screen's last left out.
  auto reference = [](Case k) -> int64_t {
    int32_t x0 = std::max(k.x0, 0), x1 = std::min(k.x1, kTdVisWidth), y0 = k.y0 < 1 ? 0 : k.y0, y1 = std::min(k.y1, kTdVisHeight);
    if (y1 - y0 < 2) return -1;
    y1 += 1, x1 += 1;
    if (y1 < 0 || x1 < 0 || x0 >= kTdVisWidth || y0 >= kTdVisHeight) return -1;
    int64_t n = 0;
    for (int32_t y = y0; y <= y1 && y < kTdVisHeight; ++y)
      for (int32_t x = x0; x <= x1 && x < kTdVisWidth; ++x) n += (x * 7 + y * 3) % 5 == 0;
    return n;
  };
  for (const Case& k : {Case{3, 4, 20, 30}, Case{0, 0, 63, 39}, Case{-10, -10, 100, 100}, Case{5, 5, 6, 6},
                        Case{5, 5, 9, 7}, Case{64, 5, 80, 20}, Case{10, 40, 20, 60}, Case{-20, 3, -2, 20},
                        Case{60, 35, 63, 39}, Case{10, 0, 12, 1}, Case{10, -5, 12, 0}}) {
    SCOPED_TRACE(std::to_string(k.x0) + "," + std::to_string(k.y0));
    const uint32_t got = count({{k.x0, k.y1}, {k.x1, k.y0}, {k.x1, k.y1}, {k.x0, k.y0}});
    EXPECT_EQ(x86_i32(got), reference(k));
  }
  EXPECT_EQ(x86_i32(count({{5, 5}, {9, 5}, {9, 6}, {5, 6}})), -1) << "one pixel high";
}

TEST_F(TrackDrawVisTest, ToggleSwitchesModesRoutineSetsAndTheOutputFile) {
  FakeRoutine& reset = fake_routine(kTrackResetCachedChunks);
  std::vector<std::string> names;
  uint32_t stream = 0;
  FakeRoutine& fopen = contract_fake(kRtFopenContract, [&](GuestCpuState& c) {
    char name[300], mode[8];
    guest_string_read(c.eax, name, sizeof name);
    guest_string_read(c.edx, mode, sizeof mode);
    names.push_back(std::string(name) + "|" + mode);
    rt_fopen_answer(c, true);
    stream = c.eax;
  });
  FakeRoutine& fclose = contract_fake(kRtFcloseContract, [&](GuestCpuState& c) { rt_fclose_answer(c, c.eax == stream); });
  guest_string_write(kVisNameFormat, "%s.vis");
  guest_string_write(kVisOutputMode, "wb");
  guest_string_write(kTrackName, "tr02");
  const uint32_t drawing[4] = {kPolyShapeQuad, kPolyTexQuad, kPolyTexTris, kPolyShapeTris};
  const uint32_t counting[4] = {kPolyCountShapeQuad, kPolyCountTexQuad, kPolyCountTexTris, kPolyCountShapeTris};
  auto table_is = [](const uint32_t (&set)[4]) {
    for (uint32_t s = 0; s < 4; ++s)
      if (guest_r32(kPolyRoutineTable + 4 * s) != set[s]) return false;
    return true;
  };
  for (uint32_t single : {0u, 1u}) {
    SCOPED_TRACE(single);
    guest_w32(kVisSingleSweep, single);
    names.clear();
    call_routine(kVisToggle);
    EXPECT_EQ(guest_r32(kVisRunMode), single != 0 ? 2u : 1u);
    EXPECT_EQ(guest_r32(kTimerHold), 1u);
    EXPECT_EQ(guest_r32(kVisComparedA), 6u);
    EXPECT_EQ(guest_r32(kVisSubPosition), 12u);
    EXPECT_TRUE(table_is(counting));
    EXPECT_EQ(names, (std::vector<std::string>{"tr02.vis|wb"}));
    EXPECT_NE(stream, 0u);
    EXPECT_EQ(guest_r32(kVisOutput), stream);
    EXPECT_EQ(guest_r32(kVisOutputOpen), 1u);
    EXPECT_NE(guest_r32(kVisItemByte), 0u) << "a buffer for the items";
    guest_w32(kVisPassFlag, 1);
    const size_t closes = fclose.calls.size();
    call_routine(kVisToggle);
    EXPECT_EQ(guest_r32(kVisRunMode), 0u);
    EXPECT_EQ(guest_r32(kVisPassFlag), 0u);
    EXPECT_EQ(guest_r32(kTimerHold), 0u);
    EXPECT_TRUE(table_is(drawing));
    ASSERT_EQ(fclose.calls.size(), closes + 1);
    EXPECT_EQ(fclose.calls.back().regs.eax, stream);
    EXPECT_EQ(guest_r32(kVisOutputOpen), 0u);
  }
  EXPECT_EQ(reset.calls.size(), 2u);
  // A stream that could not be opened is marked open but never closed; a name too long for the
  // buffer is not formatted at all.
  contract_answer(fopen, kRtFopenContract, [](GuestCpuState& c) { rt_fopen_answer(c, false); });
  call_routine(kVisOpenOutput);
  EXPECT_EQ(guest_r32(kVisOutputOpen), 1u);
  const size_t closes = fclose.calls.size();
  call_routine(kVisCloseOutput);
  EXPECT_EQ(fclose.calls.size(), closes);
  EXPECT_EQ(guest_r32(kVisOutputOpen), 0u);
  std::string long_name(300, 'x');
  guest_string_write(kTrackName, long_name.c_str());
  const size_t opens = fopen.calls.size();
  call_routine(kVisOpenOutput);
  EXPECT_EQ(fopen.calls.size(), opens);
  // Counting started directly, stopped and reset.
  cpu.eax = 7;
  call_routine(kVisBeginCounting);
  EXPECT_EQ(guest_r32(kVisRunMode), 7u);
  EXPECT_TRUE(table_is(counting));
  call_routine(kVisStop);
  EXPECT_EQ(guest_r32(kVisRunMode), 0u);
  EXPECT_TRUE(table_is(drawing));
  call_routine(kVisBeginCounting);
  guest_w32(kVisSingleSweep, 0);
  call_routine(kVisReset);
  EXPECT_EQ(guest_r32(kVisSingleSweep), 1u);
  EXPECT_TRUE(table_is(drawing));
}

TEST_F(TrackDrawVisTest, ItemsTakeTheSelectedBitWhenSeenAndCountHiddenOtherwise) {
  fake_routine(kTrackResetCachedChunks);
  cpu.eax = 1;
  call_routine(kVisBeginCounting);
  const uint32_t items = guest_r32(kVisItemByte);
  struct Bit {
    uint32_t sub, camera_class;
    uint8_t bit;
  };
  for (const Bit& b : {Bit{12, 0, 1}, Bit{13, 0, 2}, Bit{15, 1, 128}, Bit{2, 1, 64}}) {
    guest_w32(kVisSubPosition, b.sub);
    guest_w32(kVisSeen, 0);
    cpu.eax = b.camera_class;
    call_routine(kVisSelectBit);
    EXPECT_EQ(guest_r8(kVisSelectedBit), b.bit);
    EXPECT_EQ(guest_r32(kVisSeen), 1u);
  }
  for (const Bit& b : {Bit{5, 0, 2}, Bit{7, 1, 128}, Bit{8, 0, 1}}) {
    cpu.eax = b.sub;
    cpu.edx = b.camera_class;
    call_routine(kVisSelectBitForNode);
    EXPECT_EQ(guest_r8(kVisSelectedBit), b.bit);
  }
  // Two passes over three items from two sub-positions: the bytes gather both bits.
  const bool seen[2][3] = {{true, false, true}, {false, false, true}};
  for (uint32_t pass = 0; pass < 2; ++pass) {
    call_routine(kVisBeginPass);
    EXPECT_EQ(guest_r32(kVisItemByte), items);
    EXPECT_EQ(guest_r32(kVisPassFlag), 1u);
    cpu.eax = pass;
    cpu.edx = 0;
    call_routine(kVisSelectBitForNode);
    for (uint32_t i = 0; i < 3; ++i) {
      guest_w32(kVisSeen, seen[pass][i] ? 1 : 0);
      call_routine(kVisRecordItem);
      call_routine(kVisNextItem);
      EXPECT_EQ(guest_r32(kVisSeen), 1u);
    }
    EXPECT_EQ(guest_r32(kVisItems), 3u);
    EXPECT_EQ(guest_r32(kVisHidden), pass == 0 ? 1u : 2u);
  }
  EXPECT_EQ(guest_r8(items), 1);
  EXPECT_EQ(guest_r8(items + 1), 0);
  EXPECT_EQ(guest_r8(items + 2), 3);
  // Items past the buffer's end are counted but written nowhere.
  guest_w32(kVisItemByte, items + kVisItemBufferBytes);
  const uint8_t after = guest_r8(items + kVisItemBufferBytes);
  call_routine(kVisRecordItem);
  EXPECT_EQ(guest_r8(items + kVisItemBufferBytes), after);
  guest_w32(kVisItemByte, items + 3 * kVisItemBufferBytes);
  call_routine(kVisBeginPass);
  EXPECT_EQ(guest_r32(kVisItemByte), items) << "the next pass starts at the first byte again";
}

TEST_F(TrackDrawVisTest, FarPassRecordsObjectsWallsAndRoadsFromNearToFar) {
  // Far kind: the first polygon spans no node, the second the chunk's four.
  guest_w8(kTrackPolygons + 11 * kFarFirstPolygon + kTpNodes, 0);
  guest_w8(kTrackPolygons + 11 * (kFarFirstPolygon + 1) + kTpNodes, 4);
  TrackFileWriter w = road(40);
  w.objects = {{13, 0, 0, 1, 0, 0, 0}, {44, 0, 0, 1, 0, 0, 0}, {53, 0, 0, 1, 0, 0, 0}, {54, 0, 0, 1, 0, 0, 0}, {54, 0, 0, 1, 0, 0, 0}};
  open_writer(w);
  fake_routine(kTrackResetCachedChunks);
  fake_routine(kViewQuadVisible).eax = 1;
  fake_routine(kSceneDrawTyreMarks).pop_bytes = 8;  // it removes its two stack arguments
  fake_routine(kSceneDrawChunkCars);
  FakeRoutine& quad = fake_routine(kTrackDrawQuad);
  quad.pop_bytes = 16;
  // A clip rectangle no point lies beyond (the edges compare unsigned): the trivial reject keeps
  // every quad.
  guest_w32(kDrawContext + kBmpClipRight, 0xFFFFFFFFu);
  guest_w32(kDrawContext + kBmpClipBottom, 0xFFFFFFFFu);
  contract_fake(kRasterPolyOutsideClipContract, raster_poly_outside_clip_answer);
  for (uint32_t row = 0; row < 144; ++row)
    for (uint32_t col = 0; col < 8; ++col) guest_w32(kTrackTextures + 32 * row + 4 * col, 0x07000000 + 16 * row + col);
  for (uint32_t i = 0; i < 256; ++i) guest_w32(kObjectTextures + 4 * i, 0x06000000 + i);
  // The counting routines record what they were given and hide every item whose number is in
  // `hide` (numbering the items as the pass takes them).
  std::vector<std::string> drawn;
  std::set<uint32_t> hide = {3, 6, 9};
  auto counting = [&](const char* what) {
    return [&, what](GuestCpuState& c) {
      drawn.push_back(std::string(what) + " " + std::to_string(guest_rs32(c.edx)) + " item " +
                      std::to_string(guest_r32(kVisItems)));
      if (hide.count(guest_r32(kVisItems)) != 0) guest_w32(kVisSeen, 0);
    };
  };
  fake_routine(kPolyCountShapeTris).body = counting("road");
  fake_routine(kPolyCountShapeQuad).body = counting("wall");
  fake_routine(kPolyCountTexQuad).body = counting("tile");
  cpu.eax = 1;
  call_routine(kVisBeginCounting);
  const uint32_t items = guest_r32(kVisItemByte);
  constexpr int32_t kNode = 12;
  window(kNode, 12);
  call_routine(kTrackObjectsBeginFrame);
  call_routine(kTrackPrepareViewPoints);
  for (uint32_t i = 0; i < guest_r32(kTsObjectPointCount); ++i) {
    write_point(kObjectViewPoints + 12 * i, {0, 0, 0x100000});
    guest_w32(kObjectScreenPoints + 8 * i, 5);
  }
  // The tile variant 1 sends walls through slot 0 so they are counted too.
  guest_w32(kTiles + kTtVariant, 1);
  call_routine(kVisBeginPass);
  guest_w32(kVisSubPosition, 14);
  cpu.eax = 0;
  call_routine(kVisSelectBit);
  cpu.eax = 12;
  cpu.edx = kNode;
  call_routine(kWalkChunkRing);
  // Reference: chunks 13 and 14 (nodes 52..59) from near to far; per chunk the road polygon of no
  // node, then for the four-node polygon: one item per node (objects there or hidden), the two
  // walls, then the road.
  std::vector<bool> seen_ref;
  uint32_t hidden = 0;
  auto item = [&](bool seen) {
    seen_ref.push_back(seen);
    hidden += seen ? 0 : 1;
  };
  for (uint32_t chunk : {13u, 14u}) {
    item(hide.count(static_cast<uint32_t>(seen_ref.size())) == 0);  // the first polygon's road
    for (uint32_t n = 4 * chunk; n < 4 * chunk + 4; ++n) {
      bool any = false;
      for (const TrackObjectSpec& o : w.objects) any = any || o.node == static_cast<int32_t>(n);
      item(any && hide.count(static_cast<uint32_t>(seen_ref.size())) == 0);
    }
    for (int wall = 0; wall < 2; ++wall) item(hide.count(static_cast<uint32_t>(seen_ref.size())) == 0);
    item(hide.count(static_cast<uint32_t>(seen_ref.size())) == 0);
  }
  EXPECT_EQ(guest_r32(kVisItems), seen_ref.size());
  EXPECT_EQ(guest_r32(kVisHidden), hidden);
  std::string got, want;
  for (uint32_t i = 0; i < seen_ref.size(); ++i) {
    got += guest_r8(items + i) == 4 ? '1' : (guest_r8(items + i) == 0 ? '0' : '?');
    want += seen_ref[i] ? '1' : '0';
  }
  EXPECT_EQ(got, want);
  size_t objects = 0;
  for (const std::string& d : drawn) objects += d.find("road 5 ") == 0 && d.find("item 0 ") == std::string::npos;
  EXPECT_EQ(objects, 3u) << "the far chunk's objects, through the counting routines";
  // The near chunks were drawn first, with the drawing set's slots replaced by the counting set.
  EXPECT_FALSE(quad.calls.empty());
}

TEST_F(TrackDrawVisTest, CursorSearchStepsBackPastObjectsBeyondTheNode) {
  TrackFileWriter w = road(40);
  w.objects = {{13, 0, 0, 1, 0, 0, 0}, {20, 1, 0, 1, 0, 0, 0}, {30, 0, 0, 1, 0, 0, 0}, {33, 2, 0, 1, 0, 0, 0}, {40, 0, 0, 1, 0, 0, 0}};
  open_writer(w);
  window(12, 12);
  const uint32_t points = guest_r32(kTsObjectPointCount);
  struct Case {
    uint32_t node, cursor;
    int32_t distance;
    uint32_t points_left;
  };
  // From the last object (node 40) back to the first at or before the node; past the first on an
  // open road, to the end of the list with no key.
  for (const Case& k : {Case{41, 4, -1, points}, Case{40, 4, 0, points}, Case{35, 3, -2, points - 4},
                        Case{21, 1, -1, points - 4 - 6 - 4}, Case{10, 4, -11, 0}}) {
    cpu.eax = k.node;
    EXPECT_EQ(x86_i32(call_routine(kVisSkipObjectsBeyond)), k.distance) << k.node;
    EXPECT_EQ(guest_r32(kTsObjectCursor), k.cursor) << k.node;
    EXPECT_EQ(guest_r32(kTsObjectPointsLeft), k.points_left) << k.node;
  }
}

}  // namespace
