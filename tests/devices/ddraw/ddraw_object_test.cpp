// The DirectDraw object: the method tables' slots as the game calls them, the shared answers,
// interfaces, caps, display modes, mode enumeration and vertical-blank pacing of fades.
#include <string>
#include <vector>

#include "tests/devices/ddraw/ddraw_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Drives the DirectDraw object through its guest method tables and checks the answers, the records
// written to guest memory and the emulation state left behind. The slot rows are the expected
// layout that the table test compares with the registered stubs; the other tests call slots by
// number through com and read the results back with guest_r32. The vertical-blank tests share a
// primary with an attached palette and a clock that the test moves by hand. There the order
// matters: a whole-palette change records the time from which the next WaitForVerticalBlank
// computes its deadline.
struct SlotRow {
  uint32_t slot;
  const char* name;
  // Counts the object pointer as well as the arguments, so a method without arguments has 1 and
  // GetCaps with its two pointers has 3.
  int32_t words;
};

// Serves for both DirectDraw tables, which have the same 24 slots; expect_table makes the one
// exception, for slot 21 of DirectDraw2.
const SlotRow kDirectDrawSlots[] = {
    {0, "QueryInterface", 3},      {1, "AddRef", 1},
    {2, "Release", 1},             {3, "Compact", 1},
    {4, "CreateClipper", 4},       {5, "CreatePalette", 5},
    {6, "CreateSurface", 4},       {7, "DuplicateSurface", 3},
    {8, "EnumDisplayModes", 5},    {9, "EnumSurfaces", 5},
    {10, "FlipToGDISurface", 1},   {11, "GetCaps", 3},
    {12, "GetDisplayMode", 2},     {13, "GetFourCCCodes", 3},
    {14, "GetGDISurface", 2},      {15, "GetMonitorFrequency", 2},
    {16, "GetScanLine", 2},        {17, "GetVerticalBlankStatus", 2},
    {18, "Initialize", 2},         {19, "RestoreDisplayMode", 1},
    {20, "SetCooperativeLevel", 3}, {21, "SetDisplayMode", 4},
    {22, "WaitForVerticalBlank", 3}, {23, "GetAvailableVidMem", 4},
};

// The 36 rows must stay complete, since the stub addresses expected for the palette and clipper
// tables count on 36 surface stubs before them.
const SlotRow kSurfaceSlots[] = {
    {0, "QueryInterface", 3},       {1, "AddRef", 1},
    {2, "Release", 1},              {3, "AddAttachedSurface", 2},
    {4, "AddOverlayDirtyRect", 2},  {5, "Blt", 6},
    {6, "BltBatch", 4},             {7, "BltFast", 6},
    {8, "DeleteAttachedSurface", 3}, {9, "EnumAttachedSurfaces", 3},
    {10, "EnumOverlayZOrders", 4},  {11, "Flip", 3},
    {12, "GetAttachedSurface", 3},  {13, "GetBltStatus", 2},
    {14, "GetCaps", 2},             {15, "GetClipper", 2},
    {16, "GetColorKey", 3},         {17, "GetDC", 2},
    {18, "GetFlipStatus", 2},       {19, "GetOverlayPosition", 3},
    {20, "GetPalette", 2},          {21, "GetPixelFormat", 2},
    {22, "GetSurfaceDesc", 2},      {23, "Initialize", 3},
    {24, "IsLost", 1},              {25, "Lock", 5},
    {26, "ReleaseDC", 2},           {27, "Restore", 1},
    {28, "SetClipper", 2},          {29, "SetColorKey", 3},
    {30, "SetOverlayPosition", 3},  {31, "SetPalette", 2},
    {32, "Unlock", 2},              {33, "UpdateOverlay", 6},
    {34, "UpdateOverlayDisplay", 2}, {35, "UpdateOverlayZOrder", 3},
};

const SlotRow kPaletteSlots[] = {
    {0, "QueryInterface", 3}, {1, "AddRef", 1},     {2, "Release", 1},    {3, "GetCaps", 2},
    {4, "GetEntries", 5},     {5, "Initialize", 4}, {6, "SetEntries", 5},
};

const SlotRow kClipperSlots[] = {
    {0, "QueryInterface", 3}, {1, "AddRef", 1},            {2, "Release", 1},
    {3, "GetClipList", 4},    {4, "GetHWnd", 2},           {5, "Initialize", 3},
    {6, "IsClipListChanged", 2}, {7, "SetClipList", 3},    {8, "SetHWnd", 3},
};

class DdrawObjectTest : public DdrawTest {
 protected:
  // Reads each table word as a stub address and looks that stub up, so a wrong slot order shows as
  // a wrong name and a wrong stack cleanup as a wrong word count. The ASSERT leaves this helper at
  // the first slot without a stub, but the calling test goes on to the next table.
  void expect_table(uint32_t table, const SlotRow* rows, size_t count, const char* what) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(what) + " slot " + std::to_string(rows[i].slot) + " " + rows[i].name);
      // A table entry is one 32-bit address, so slot 21 is read at table + 84.
      const StubEntry* e = guest_stub_entry(guest_r32(table + 4 * rows[i].slot));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->name, rows[i].name);
      int32_t words = rows[i].words;
      // The second interface's SetDisplayMode takes refresh rate and flags too: the object plus
      // five arguments makes 6 words instead of 4. With the wrong count the stack would be off by
      // 8 bytes after the call.
      if (std::string(what) == "DirectDraw2" && rows[i].slot == 21) words = 6;
      EXPECT_EQ(e->arg_count, words);
      EXPECT_NE(e->function, nullptr);
    }
  }
};

// Checks the contents of the tables first, then where their stubs lie. The address checks hold
// only while the tables are built in one fixed order with no other stub made in between.
TEST_F(DdrawObjectTest, MethodTablesHoldOneStubPerSlotWithItsWordCount) {
  DdrawMethodTables m = ddraw_method_tables();
  EXPECT_EQ(guest_r32(dd), m.direct_draw);
  expect_table(m.direct_draw, kDirectDrawSlots, std::size(kDirectDrawSlots), "DirectDraw");
  expect_table(m.direct_draw2, kDirectDrawSlots, std::size(kDirectDrawSlots), "DirectDraw2");
  expect_table(m.surface, kSurfaceSlots, std::size(kSurfaceSlots), "surface");
  expect_table(m.palette, kPaletteSlots, std::size(kPaletteSlots), "palette");
  expect_table(m.clipper, kClipperSlots, std::size(kClipperSlots), "clipper");
  // DirectDraw, DirectDraw2, surface, palette and clipper, in that order, right after the
  // DirectDrawCreate stub.
  EXPECT_EQ(guest_r32(m.direct_draw), create_stub + 4);
  // Stubs lie 4 bytes apart, so the 24 stubs of the first table put this one 96 bytes further on.
  EXPECT_EQ(guest_r32(m.direct_draw2), create_stub + 4 + 4 * 24);
  // 48 is the two DirectDraw tables of 24 stubs each.
  EXPECT_EQ(guest_r32(m.surface), create_stub + 4 + 4 * 48);
  // 84 is those 48 plus the 36 surface stubs.
  EXPECT_EQ(guest_r32(m.palette), create_stub + 4 + 4 * 84);
  // 91 is those 84 plus the 7 palette stubs.
  EXPECT_EQ(guest_r32(m.clipper), create_stub + 4 + 4 * 91);
}

TEST_F(DdrawObjectTest, LaterCreatesMakeNewObjectsOnTheSameTables) {
  // A probe stub marks the current end of the stub range. The second probe must land exactly 4
  // bytes later, which proves that the creation between them added no stub.
  uint32_t next_stub_before = guest_stub_create("probe", 0, nullptr);
  uint32_t second = direct_draw_create();
  EXPECT_NE(second, dd);
  EXPECT_EQ(guest_r32(second), guest_r32(dd));
  // An object is four words here: the table pointer at offset 0 and three words that start as
  // zero.
  for (uint32_t k = 4; k < 16; k += 4) EXPECT_EQ(guest_r32(second + k), 0u);
  // No stubs were made for the second object.
  EXPECT_EQ(guest_stub_create("probe", 0, nullptr), next_stub_before + 4);
}

// Covers slots of all four kinds of object with arbitrary arguments, because the answer must not
// depend on them. AddRef and Release of the DirectDraw object and the clipper give fixed answers
// rather than a running count, unlike those of surfaces and palettes.
TEST_F(DdrawObjectTest, SlotsWithoutBehaviourAnswerTheirSharedValue) {
  uint32_t clipper_out = scratch(4);
  ASSERT_EQ(com(dd, kDdCreateClipper, {0, clipper_out, 0}), kDdOk);
  uint32_t clipper = guest_r32(clipper_out);
  uint32_t surf = create_surface(8, 8);
  uint32_t pal = create_palette([](uint32_t) { return 0u; });
  struct Row {
    const char* what;
    uint32_t object;
    uint32_t slot;
    uint32_t words;
    uint32_t answer;
  };
  // The third number counts the arguments after the object, so it is one less than the word count
  // in the slot tables: SetCooperativeLevel has 2 here and 3 there.
  const Row rows[] = {
      {"dd AddRef", dd, 1, 0, 1},           {"dd Release", dd, 2, 0, 0},
      {"dd Compact", dd, 3, 0, 0},          {"dd SetCooperativeLevel", dd, 20, 2, 0},
      {"dd GetScanLine", dd, 16, 1, 0},     {"dd RestoreDisplayMode", dd, 19, 0, 0},
      {"surface QueryInterface", surf, 0, 2, 0}, {"surface IsLost", surf, 24, 0, 0},
      {"surface GetBltStatus", surf, 13, 1, 0}, {"surface Restore", surf, 27, 0, 0},
      {"surface UpdateOverlay", surf, 33, 5, 0}, {"palette GetCaps", pal, 3, 1, 0},
      {"palette Initialize", pal, 5, 3, 0}, {"clipper AddRef", clipper, 1, 0, 1},
      {"clipper Release", clipper, 2, 0, 1}, {"clipper SetHWnd", clipper, 8, 2, 0},
      {"clipper GetClipList", clipper, 3, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A value that no row expects, so a row whose argument count has no case below fails instead
    // of passing by accident.
    uint32_t answer = 0xDEAD;
    // The argument list is an initializer_list with its length fixed in the source, hence one case
    // per length. A new row with 4 arguments needs a case of its own.
    switch (row.words) {
      case 0: answer = com(row.object, row.slot); break;
      case 1: answer = com(row.object, row.slot, {0x11}); break;
      case 2: answer = com(row.object, row.slot, {0x11, 0x22}); break;
      case 3: answer = com(row.object, row.slot, {0x11, 0x22, 0x33}); break;
      case 5: answer = com(row.object, row.slot, {0x11, 0x22, 0x33, 0x44, 0x55}); break;
    }
    EXPECT_EQ(answer, row.answer);
  }
  // The clipper has been through a Release by now; its table pointer must still be there, so the
  // object remains usable.
  EXPECT_EQ(guest_r32(clipper), ddraw_method_tables().clipper);
}

// The interface id is passed as a bare number that is not a readable id address here, so the
// answer cannot depend on its contents. The test then changes the mode through the new object and
// finds it in the shared state, which shows that both interfaces act on one display mode.
TEST_F(DdrawObjectTest, QueryInterfaceAnswersADirectDraw2ObjectWhateverIsAsked) {
  uint32_t out = scratch(4);
  EXPECT_EQ(com(dd, kDdQueryInterface, {0x12345678, out}), kDdOk);
  uint32_t dd2 = guest_r32(out);
  ASSERT_NE(dd2, 0u);
  EXPECT_EQ(guest_r32(dd2), ddraw_method_tables().direct_draw2);
  // DirectDraw2's SetDisplayMode takes refresh rate and flags as well.
  CapturedLog log;
  EXPECT_EQ(com(dd2, kDdSetDisplayMode, {320, 200, 8, 70, 0}), kDdOk);
  EXPECT_TRUE(log.has("SetDisplayMode 320x200x8"));
  EXPECT_EQ(ddraw_state().display_width, 320u);
  EXPECT_EQ(ddraw_state().display_height, 200u);
}

TEST_F(DdrawObjectTest, DisplayModeStartsAt640x480AndFollowsSetDisplayMode) {
  uint32_t desc = scratch(kDdSurfaceDescBytes);
  // The fill makes the zero checks below meaningful: a field that GetDisplayMode failed to write
  // would read 0xABABABAB.
  std::memset(guest_ptr(desc), 0xAB, kDdSurfaceDescBytes);
  EXPECT_EQ(com(dd, kDdGetDisplayMode, {desc}), kDdOk);
  EXPECT_EQ(guest_r32(desc), 108u);
  EXPECT_EQ(guest_r32(desc + 4), 0x100Fu);
  EXPECT_EQ(guest_r32(desc + 8), 480u);
  EXPECT_EQ(guest_r32(desc + 12), 640u);
  // The pitch of the described mode equals its width, while a real 640-wide surface has a pitch of
  // 848 with its spare columns.
  EXPECT_EQ(guest_r32(desc + 16), 640u);
  EXPECT_EQ(guest_r32(desc + 20), 0u);
  EXPECT_EQ(guest_r32(desc + 36), 0u);
  EXPECT_EQ(guest_r32(desc + 72), 32u);
  EXPECT_EQ(guest_r32(desc + 76), 0x60u);
  EXPECT_EQ(guest_r32(desc + 80), 0u);
  EXPECT_EQ(guest_r32(desc + 84), 8u);
  EXPECT_EQ(guest_r32(desc + 104), 0u);

  CapturedLog log;
  // Only the height differs from the starting mode, so the 400 read back below must come from this
  // call.
  EXPECT_EQ(com(dd, kDdSetDisplayMode, {640, 400, 8}), kDdOk);
  EXPECT_TRUE(log.has("SetDisplayMode 640x400x8"));
  EXPECT_EQ(com(dd, kDdGetDisplayMode, {desc}), kDdOk);
  EXPECT_EQ(guest_r32(desc + 8), 400u);
  EXPECT_EQ(guest_r32(desc + 12), 640u);
}

TEST_F(DdrawObjectTest, GetCapsClearsEachGivenStructureAndSetsBlitAndPalette) {
  constexpr uint32_t kSize = 316;
  // Four bytes more than the declared size, kept as a guard word that shows a write running past
  // the structure.
  uint32_t driver = scratch(kSize + 4);
  uint32_t hel = scratch(kSize + 4);
  uint32_t tiny = scratch(8);
  for (uint32_t a : {driver, hel}) {
    std::memset(guest_ptr(a), 0xAA, kSize + 4);
    // The size word is the caller's input and must be set after the fill, because GetCaps clears
    // only as far as it says.
    guest_w32(a, kSize);
  }
  EXPECT_EQ(com(dd, kDdGetCaps, {driver, hel}), kDdOk);
  for (uint32_t a : {driver, hel}) {
    EXPECT_EQ(guest_r32(a), kSize);
    EXPECT_EQ(guest_r32(a + 4), 0x1040u);
    // Checked byte by byte from offset 8, since the first two words hold the size and the caps;
    // everything else up to byte 315 must have been cleared.
    for (uint32_t k = 8; k < kSize; ++k) ASSERT_EQ(guest_r8(a + k), 0u) << k;
    EXPECT_EQ(guest_r32(a + kSize), 0xAAAAAAAAu);  // beyond its size: untouched
  }
  // Either pointer may be 0; a structure too small for its caps word is left alone.
  std::memset(guest_ptr(tiny), 0xAA, 8);
  // A size of 4 ends right where the caps word would begin, so the word at offset 4 must keep its
  // fill.
  guest_w32(tiny, 4);
  EXPECT_EQ(com(dd, kDdGetCaps, {0, tiny}), kDdOk);
  EXPECT_EQ(guest_r32(tiny + 4), 0xAAAAAAAAu);
}

TEST_F(DdrawObjectTest, AvailableVideoMemoryIsFourMegabytes) {
  uint32_t total = scratch(4), free_bytes = scratch(4);
  EXPECT_EQ(com(dd, kDdGetAvailableVidMem, {0, total, free_bytes}), kDdOk);
  EXPECT_EQ(guest_r32(total), 0x400000u);
  EXPECT_EQ(guest_r32(free_bytes), 0x400000u);
  // All three pointers are 0 here: the call must succeed without writing through them.
  EXPECT_EQ(com(dd, kDdGetAvailableVidMem, {0, 0, 0}), kDdOk);
}

TEST_F(DdrawObjectTest, EnumDisplayModesOffersFourModesUntilTheCallbackSaysStop) {
  constexpr uint32_t kCallback = 0x404000;
  // The callback copies the values out at once because the description block is freed when the
  // enumeration ends; keeping its address would read freed memory later.
  struct Seen {
    uint32_t size, flags, width, height, pitch, surface, bits, context;
  };
  std::vector<Seen> seen;
  // Higher than the number of modes, so the first run is ended by the list and not by the
  // callback.
  uint32_t stop_after = 99;
  FakeRoutine& cb = fake_routine(kCallback);
  cb.pop_bytes = 8;  // stdcall (description, context)
  cb.body = [&](GuestCpuState& c) {
    uint32_t d = arg<0>(c);
    seen.push_back({guest_r32(d), guest_r32(d + 4), guest_r32(d + 12), guest_r32(d + 8), guest_r32(d + 16),
                    guest_r32(d + 36), guest_r32(d + 84), arg<1>(c)});
    // The entry has already been added when the answer is chosen: with stop_after 2 the first call
    // returns 1 (1 < 2) and the second returns 0, so two modes are seen.
    c.eax = seen.size() < stop_after ? 1 : 0;
  };
  // Taken before the call so that the difference shows a single free for the whole enumeration,
  // not one for each mode.
  GuestHeapStats before = guest_heap_stats();
  EXPECT_EQ(com(dd, kDdEnumDisplayModes, {0, 0, 0xC0FFEE, kCallback}), kDdOk);
  ASSERT_EQ(seen.size(), 4u);
  const uint32_t modes[4][2] = {{320, 200}, {320, 240}, {640, 400}, {640, 480}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].size, 108u);
    EXPECT_EQ(seen[i].flags, 0x100Fu);
    EXPECT_EQ(seen[i].width, modes[i][0]);
    EXPECT_EQ(seen[i].height, modes[i][1]);
    EXPECT_EQ(seen[i].pitch, modes[i][0]);
    EXPECT_EQ(seen[i].surface, 0u);
    EXPECT_EQ(seen[i].bits, 8u);
    EXPECT_EQ(seen[i].context, 0xC0FFEEu);
  }
  // The description block goes back to the heap.
  EXPECT_EQ(guest_heap_stats().free_count, before.free_count + 1);

  // The callback decides by the length of this list, so it must be empty before the second run;
  // with the four old entries it would stop at the first mode.
  seen.clear();
  stop_after = 2;
  EXPECT_EQ(com(dd, kDdEnumDisplayModes, {0, 0, 0, kCallback}), kDdOk);
  EXPECT_EQ(seen.size(), 2u);
  // Without a callback there is nothing to call.
  EXPECT_EQ(com(dd, kDdEnumDisplayModes, {0, 0, 0, 0}), kDdOk);
}

// ---- vertical-blank pacing ----

class VerticalBlankTest : public DdrawTest {
 protected:
  // A primary showing a palette, and a full entry array with a colour that differs every call.
  void SetUp() override {
    // The base set-up comes first, because it makes the DirectDraw object that the creations below
    // go through. Attaching the palette to the primary is what makes its changes count for pacing.
    DdrawTest::SetUp();
    primary = create_primary(false);
    palette = create_palette([](uint32_t) { return 0u; });
    ASSERT_EQ(com(primary, kSurfSetPalette, {palette}), kDdOk);
  }
  void whole_palette_change() {
    // The step goes into the red of all 256 entries, so each call differs from the one before. The
    // first call uses 1 because the palette starts black.
    ++step;
    uint32_t table = entries(256, [&](uint32_t i) { return pal_entry(static_cast<uint8_t>(step), 0, static_cast<uint8_t>(i)); });
    ASSERT_EQ(com(palette, kPalSetEntries, {0, 0, 256, table}), kDdOk);
  }
  // The scheduler's idle steps move a driven clock in whole milliseconds: a wait ends at its
  // deadline or within the millisecond after it.
  static void expect_woken_at(double deadline) {
    EXPECT_GE(host_clock_ms(), deadline);
    EXPECT_LT(host_clock_ms(), deadline + 1.0);
  }
  uint32_t primary = 0, palette = 0;
  uint32_t step = 0;
};

TEST_F(VerticalBlankTest, AWaitRightAfterAWholePaletteChangeEndsOneSixtiethAfterIt) {
  host_clock_advance(100);
  run_guest([&](GuestCpuState&) {
    whole_palette_change();
    EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, 100.0);
    // Moves the clock between change and wait to tell their bases apart: counted from the change
    // the tick is at 116.67 ms, counted from the wait it would be at 117.67.
    host_clock_advance(1);
    EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    EXPECT_DOUBLE_EQ(ddraw_state().vblank_ms, 100.0 + 1000.0 / 60.0);
    expect_woken_at(100.0 + 1000.0 / 60.0);
  });
}

TEST_F(VerticalBlankTest, AWaitFiveMillisecondsOrMoreAfterTheChangeReturnsAtOnce) {
  host_clock_advance(100);
  run_guest([&](GuestCpuState&) {
    whole_palette_change();
    // Exactly the limit: at 5 ms the wait is no longer paced, while the test above waits after 1
    // ms.
    host_clock_advance(5);
    EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    EXPECT_DOUBLE_EQ(host_clock_ms(), 105.0);
    // The value from the reset is still there, so a wait that returns at once records no tick.
    EXPECT_DOUBLE_EQ(ddraw_state().vblank_ms, -1000.0);
  });
}

TEST_F(VerticalBlankTest, APartialOrUnchangedPaletteChangeIsNotPaced) {
  host_clock_advance(100);
  run_guest([&](GuestCpuState&) {
    uint32_t part = entries(255, [](uint32_t) { return pal_entry(9, 9, 9); });
    ASSERT_EQ(com(palette, kPalSetEntries, {0, 0, 255, part}), kDdOk);  // 255 entries: not whole
    EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    EXPECT_DOUBLE_EQ(host_clock_ms(), 100.0);
    // Repeats what the palette already holds: entries 0 to 254 from the partial change and the
    // untouched black entry 255. The call is whole in range but changes nothing.
    uint32_t same = entries(256, [](uint32_t i) { return i < 255 ? pal_entry(9, 9, 9) : 0u; });
    ASSERT_EQ(com(palette, kPalSetEntries, {0, 0, 256, same}), kDdOk);  // nothing changed
    EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    EXPECT_DOUBLE_EQ(host_clock_ms(), 100.0);
  });
}

TEST_F(VerticalBlankTest, AFadeAdvancesAtSixtyStepsASecond) {
  host_clock_advance(200);
  run_guest([&](GuestCpuState&) {
    // Thirty rounds of 16.67 ms make 500 ms, so the last tick is due at 700. Each deadline builds
    // on the previous tick and not on the wake-up time, so the up to 1 ms of late waking does not
    // add up.
    for (int i = 0; i < 30; ++i) {
      whole_palette_change();
      EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    }
    // The first tick is 1/60 s after the first change; each later one 1/60 s after the previous.
    EXPECT_NEAR(ddraw_state().vblank_ms, 200.0 + 30 * 1000.0 / 60.0, 1e-6);
    expect_woken_at(ddraw_state().vblank_ms);
    // After a pause of more than 60 ms the pacing starts again from the change.
    host_clock_advance(100);
    // Read after the pause, since the new series must start from this change; the old tick at
    // about 700 ms lies some 100 ms back.
    double change_at = host_clock_ms();
    whole_palette_change();
    EXPECT_EQ(com(dd, kDdWaitForVerticalBlank, {1, 0}), kDdOk);
    EXPECT_NEAR(ddraw_state().vblank_ms, change_at + 1000.0 / 60.0, 1e-6);
    expect_woken_at(change_at + 1000.0 / 60.0);
  });
}

TEST_F(VerticalBlankTest, ATickStillAheadIsWaitedForEvenWithTheChangeLate) {
  // A change 10 ms after the previous tick (less than 60 ms): the next tick follows the previous
  // one, not the change.
  host_clock_advance(100);
  run_guest([&](GuestCpuState&) {
    whole_palette_change();
    com(dd, kDdWaitForVerticalBlank, {1, 0});
    double tick = ddraw_state().vblank_ms;
    // The first tick is at 116.67 ms and the wait ends at 117, so the second change comes at 127.
    // The next tick is due at 133.33; counted from the change it would be 143.67.
    host_clock_advance(10);
    whole_palette_change();
    com(dd, kDdWaitForVerticalBlank, {1, 0});
    EXPECT_NEAR(ddraw_state().vblank_ms, tick + 1000.0 / 60.0, 1e-6);
    expect_woken_at(tick + 1000.0 / 60.0);
  });
}

}  // namespace
