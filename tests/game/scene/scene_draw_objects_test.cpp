// The object cursor and the drawing of track-side objects: the search against a lower-bound
// reference on sorted keys, the cursor placed on the window's last object, and each object form
// drawn through fakes of the polygon routine table's slots and of the model drawer, which record
// the texture and the corners they were given.
#include <algorithm>
#include <string>
#include <vector>

#include "game/scene/scene_track_internal.h"
#include "tests/game/scene/scene_draw_fixture.h"

namespace {

constexpr uint32_t kObjList = 0x05720000;  // the TrackObject list
constexpr uint32_t kObjTypes = 0x05728000;    // the TrackObjectType records
// Made-up routine addresses, one for each slot of the polygon routine table. The code calls
// through the table, so the fake that answers tells which slot was chosen.
constexpr uint32_t kObjSlotFakes[4] = {0x4ACE00, 0x4ACE10, 0x4ACE20, 0x4ACE30};

// One recorded polygon call. `xy` holds x and y in turn for the corners in the order they were
// passed, so a rotated corner order counts as a difference.
struct ObjDraw {
  uint32_t slot, texture;
  std::vector<int32_t> xy;  // the four corners
};

// Fixture for the object tests. It lays out an object list, type records and node headings in
// guest memory, and its helpers fill in single records. Objects are drawn from the end of the list
// towards its start, each one taking its points off the end of the point buffer, so tests set the
// cursor and the points left before each draw.
class TrackDrawObjectsTest : public TrackDrawTest {
 protected:
  void SetUp() override {
    TrackDrawTest::SetUp();
    track_tables_write();
    guest_w32(kTrackFirstObjectPtr, kObjList);
    guest_w32(kTsObjectTypes, kObjTypes);
    guest_w32(kTsNodeMask, 255);
    for (uint32_t s = 0; s < 4; ++s) {
      guest_w32(kPolyRoutineTable + 4 * s, kObjSlotFakes[s]);
      fake_routine(kObjSlotFakes[s]).body = [this, s](GuestCpuState& c) {
        ObjDraw d{s, c.eax, {}};
        // The corners are copied out at once, because edx points to memory that the next quad may
        // overwrite.
        for (uint32_t i = 0; i < 8; ++i) d.xy.push_back(guest_rs32(c.edx + 4 * i));
        draws.push_back(d);
        // Imitates a quad that turned out to be hidden: the flag is zeroed during the call, and
        // the caller then finds it zero.
        if (clear_seen) guest_w32(kVisSeen, 0);
      };
    }
    model = &fake_routine(kSceneDrawTracksideObject);
    model->body = [this](GuestCpuState& c) {
      model_points.push_back({guest_rs32(c.edx), guest_rs32(c.edx + 4), guest_rs32(c.edx + 8)});
    };
    // The word at index w is 0x06000000 + w, so a recorded texture gives back the index the code
    // worked out.
    for (uint32_t w = 0; w < 256; ++w) guest_w32(kObjectTextures + 4 * w, 0x06000000 + w);
    node_headings();
  }
  // The key is the first word of a 16-byte record. The list's end is marked twice, by a key of -1
  // after the last record and by the count.
  void keys(const std::vector<int32_t>& k, bool terminated = true) {
    for (uint32_t i = 0; i < k.size(); ++i) guest_w32(kObjList + 16 * i, x86_u32(k[i]));
    if (terminated) guest_w32(kObjList + 16 * static_cast<uint32_t>(k.size()), 0xFFFFFFFFu);
    guest_w32(kTsObjectCount, static_cast<uint32_t>(k.size()));
  }
  void node_headings() {
    guest_w32(kTrackNodeTable, 0x05730000);
    // Node n gets heading 64 * n, a different value for each of the 256 nodes, so a model's angle
    // shows which node it was taken from.
    for (uint32_t n = 0; n < 256; ++n) guest_w16(0x05730000 + 36 * n + kTnHeading, static_cast<uint16_t>(n * 64));
  }
  void type(uint32_t t, uint8_t form, uint8_t tex0, uint8_t tex1 = 0, uint8_t flags = 0, uint8_t frames = 0,
            uint8_t ticks = 0) {
    const uint32_t a = kObjTypes + 16 * t;
    guest_w8(a + kTotFlags, flags);
    guest_w8(a + kTotForm, form);
    guest_w8(a + kTotTexture, tex0);
    guest_w8(a + kTotTexture2, tex1);
    guest_w8(a + kTotFrames, frames);
    guest_w8(a + kTotFrameTicks, ticks);
  }
  // Fills in the type, order and turn of a record whose key was set by keys(). The order defaults
  // to 1, which picks the late variant table for one-quad objects.
  void object(uint32_t i, uint8_t t, uint8_t order = 1, uint8_t turn = 0) {
    guest_w8(kObjList + 16 * i + kToType, t);
    guest_w8(kObjList + 16 * i + kToDrawOrder, order);
    guest_w8(kObjList + 16 * i + kToTurn, turn);
  }
  // Object points h.. with view depth z and screen corners (x0 + 10 i, y0 + i).
  void points(uint32_t h, uint32_t count, int32_t z, int32_t x0 = 100, int32_t y0 = 50) {
    // Positions depend on the index in the whole buffer, not on the count from h: points(20, 4, z)
    // with x0 = 100 puts its first corner at x = 300. The world x is 1000 times the index, which
    // identifies a point handed to the model drawer.
    for (uint32_t i = 0; i < count; ++i) {
      write_point(kObjectViewPoints + 12 * (h + i), {0, 0, z});
      write_point(kObjectPointBuffer + 12 * (h + i), {static_cast<int32_t>(1000 * (h + i)), 7, 9});
      guest_w32(kObjectScreenPoints + 8 * (h + i), x86_u32(x0 + 10 * static_cast<int32_t>(h + i)));
      guest_w32(kObjectScreenPoints + 8 * (h + i) + 4, x86_u32(y0 + static_cast<int32_t>(h + i)));
    }
  }
  // eax carries the number that picks the texture variant, and edx whether quads are wanted at
  // all.
  void draw_object(uint32_t u, uint32_t flag = 1) {
    cpu.eax = u;
    cpu.edx = flag;
    call_routine(kTrackDrawObject);
  }
  // Reads the expected corners from the screen points, with `order` counted from the object's
  // first point h, in the layout of ObjDraw::xy.
  std::vector<int32_t> corners(uint32_t h, std::initializer_list<uint32_t> order) const {
    std::vector<int32_t> out;
    for (uint32_t i : order) {
      out.push_back(guest_rs32(kObjectScreenPoints + 8 * (h + i)));
      out.push_back(guest_rs32(kObjectScreenPoints + 8 * (h + i) + 4));
    }
    return out;
  }
  std::vector<ObjDraw> draws;
  std::vector<scene_test::Point> model_points;
  FakeRoutine* model = nullptr;
  // Read by the slot fakes at each call, so a test can change it between draws without installing
  // new fakes.
  bool clear_seen = false;
};

// The wanted object is the first with a key of at least 4 * chunk. Keys {4, 8, 8, 8, 12} with
// chunk 2 look for 8 and must give index 1, the first of the equal ones, which a plain binary
// search could miss.
TEST_F(TrackDrawObjectsTest, SearchFindsTheFirstObjectAtOrPastTheChunksFirstNode) {
  struct Case {
    std::vector<int32_t> keys;
    uint32_t chunk;
  };
  const Case cases[] = {{{4, 8, 8, 8, 12}, 2},       {{8, 12, 16}, 0},        {{8, 12, 16}, 25},
                        {{4, 4, 4, 4, 4, 8}, 2},     {{4, 6, 10, 12, 12, 12, 16}, 2}, {{5, 9, 9, 20, 20, 20, 20}, 3},
                        {{12}, 1},                   {{4, 8}, 2},            {{8, 8}, 2},
                        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 3}, {{9, 10, 11, 11, 11, 11}, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chunk);
    keys(k.keys);
    // The three counters start at 5 so that the zeros expected afterwards can only come from the
    // search.
    guest_w32(kTsObjectsHandled, 5);
    guest_w32(kTsObjectPointCount, 5);
    guest_w32(kTsObjectPointNext, 5);
    cpu.eax = k.chunk;
    const uint32_t key = call_routine(kTrackObjectsFindFirst);
    const auto it = std::lower_bound(k.keys.begin(), k.keys.end(), static_cast<int32_t>(4 * k.chunk));
    // When all keys are too small the last object is taken: {8, 12, 16} with chunk 25 looks for
    // 100 and gives index 2, key 16.
    const uint32_t want = it == k.keys.end() ? static_cast<uint32_t>(k.keys.size() - 1) : static_cast<uint32_t>(it - k.keys.begin());
    EXPECT_EQ(guest_r32(kTsObjectCursor), want);
    EXPECT_EQ(guest_r32(kTsObjectFirst), want);
    EXPECT_EQ(x86_i32(key), k.keys[want]);
    EXPECT_EQ(guest_rs32(kTsObjectKey), k.keys[want]);
    EXPECT_EQ(guest_r32(kTsObjectsHandled), 0u);
    EXPECT_EQ(guest_r32(kTsObjectPointCount), 0u);
    EXPECT_EQ(guest_r32(kTsObjectPointNext), 0u);
  }
  // The list now consists of its end mark alone. That -1 is returned as the key, and the stale
  // first index of 9 must still go back to 0.
  keys({});
  guest_w32(kTsObjectFirst, 9);
  cpu.eax = 3;
  EXPECT_EQ(call_routine(kTrackObjectsFindFirst), 0xFFFFFFFFu) << "an empty list";
  EXPECT_EQ(guest_r32(kTsObjectCursor), 0u);
  EXPECT_EQ(guest_r32(kTsObjectFirst), 0u);
}

// The cursor is placed at (first + emitted - 1) modulo the number of objects. With five objects, 1
// and 3 give 3, while 3 and 4 give 6, which wraps to 1.
TEST_F(TrackDrawObjectsTest, FrameBeginsOnTheWindowsLastObject) {
  keys({4, 8, 12, 16, 20});
  struct Case {
    int32_t first, emitted;
    int32_t cursor, key;  // cursor -1: left as it was
  };
  // 800 emitted objects are still accepted: 2 + 800 - 1 = 801 wraps to 1. With 801 the count is
  // reset to 0 and the frame is treated like one without objects, key -1.
  const Case cases[] = {{1, 3, 3, 16}, {3, 4, 1, 8}, {0, 0, -1, -1}, {2, 801, -1, -1}, {2, 800, 1, 8}, {4, 11, 4, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.emitted);
    guest_w32(kTsObjectFirst, x86_u32(k.first));
    guest_w32(kTsObjectsHandled, x86_u32(k.emitted));
    // 77 is no index of this list, so finding it again proves that the cursor was not written. The
    // points left are filled from the point count when the cursor is placed.
    guest_w32(kTsObjectCursor, 77);
    guest_w32(kTsObjectPointCount, 33);
    guest_w32(kTsObjectPointsLeft, 0);
    EXPECT_EQ(x86_i32(call_routine(kTrackObjectsBeginFrame)), k.key);
    EXPECT_EQ(guest_rs32(kTsObjectKey), k.key);
    if (k.cursor >= 0) {
      EXPECT_EQ(guest_rs32(kTsObjectCursor), k.cursor);
      EXPECT_EQ(guest_r32(kTsObjectPointsLeft), 33u);
    } else {
      EXPECT_EQ(guest_r32(kTsObjectCursor), 77u);
    }
    EXPECT_EQ(guest_rs32(kTsObjectsHandled), k.emitted > 800 ? 0 : k.emitted);
  }
}

// The texture index is the type's base plus a variant plus four for each animation frame. The
// frame is clock / ticks modulo frames: with 3 frames of 4 ticks, clock 100 gives 25 % 3 = 1 and
// adds 4, clock 8 adds 8, and clock 12 is back at the first frame.
TEST_F(TrackDrawObjectsTest, OneQuadObjectsTakeTheirVariantByDrawOrderAndAnimate) {
  keys({10, 12, 14, 16, 18, 20});
  type(0, 4, 20);
  type(1, 4, 40, 0, kTotFlagAnimated, 3, 4);
  // Zero frames or zero ticks would mean a division by zero in that rule, so these types must stay
  // on the first frame.
  type(2, 4, 60, 0, kTotFlagAnimated, 0, 4);  // no frames: the first one
  type(3, 4, 80, 0, kTotFlagAnimated, 3, 0);  // no ticks per frame: the first one
  struct Case {
    uint8_t type, order;
    uint32_t u;
    int32_t clock;
    uint32_t word;
  };
  // The variants are read from the guest's tables and not written out here, so the test checks
  // which table and entry are used and does not depend on their contents.
  const uint8_t* late = guest_ptr(kObjectVariantsLate);
  const uint8_t* early = guest_ptr(kObjectVariantsEarly);
  const Case cases[] = {{0, 1, 10, 0, 20u + late[10]},   {0, 0, 10, 0, 20u + early[10]},
                        {0, 1, 40, 0, 20u + late[40]},   {0, 0, 60, 0, 20u + early[60]},
                        {1, 1, 5, 100, 40u + late[5] + 4}, {1, 1, 5, 8, 40u + late[5] + 8},
                        {1, 1, 5, 12, 40u + late[5]},    {2, 1, 5, 100, 60u + late[5]},
                        {3, 1, 5, 100, 80u + late[5]}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    draws.clear();
    object(3, k.type, k.order);
    guest_w32(kTsObjectCursor, 3);
    guest_w32(kTsObjectKey, 16);
    guest_w32(kTsObjectPointCount, 12);
    guest_w32(kTsObjectPointsLeft, 12);
    guest_w32(kRaceClock, x86_u32(k.clock));
    // Twelve points are left and a quad takes the last four, so the corners go to indices 8 to 11
    // and 8 points remain for the objects before it.
    points(8, 4, 134);
    draw_object(k.u);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].slot, kPolySlotShapeTris);
    EXPECT_EQ(draws[0].texture, 0x06000000 + k.word);
    EXPECT_EQ(draws[0].xy, corners(8, {0, 1, 2, 3}));
    EXPECT_EQ(guest_r32(kTsObjectPointsLeft), 8u);
    EXPECT_EQ(guest_r32(kTsObjectCursor), 2u);
    EXPECT_EQ(guest_r32(kTsObjectKey), 14u);
  }
}

// Each object must use up its four points and step the cursor even when nothing is drawn;
// otherwise the objects after it would be drawn with the wrong corners.
TEST_F(TrackDrawObjectsTest, ObjectsTooNearOrOffTheScreenOrNotAskedForOnlyStepTheCursor) {
  keys({10, 12, 14, 16});
  type(0, 4, 20);
  object(2, 0);
  struct Case {
    int32_t depth, x0;
    uint32_t flag;
    bool drawn;
  };
  // The points start at index 20, so the corners lie at x0 + 200 to x0 + 230. Subtracting 20 * 10
  // or 23 * 10 puts the outermost corner exactly on -2048 or 2048, which is still drawn, or one
  // pixel past it, which is not.
  for (const Case& k : {Case{134, 100, 1, true}, Case{133, 100, 1, false}, Case{134, -2048 - 20 * 10, 1, true},
                        Case{134, -2049 - 20 * 10, 1, false}, Case{134, 2048 - 23 * 10, 1, true},
                        Case{134, 2049 - 23 * 10, 1, false}, Case{5000, 0, 0, false}}) {
    SCOPED_TRACE(k.x0);
    draws.clear();
    guest_w32(kTsObjectCursor, 2);
    guest_w32(kTsObjectPointCount, 24);
    guest_w32(kTsObjectPointsLeft, 24);
    points(20, 4, k.depth, k.x0);
    if (k.depth == 133) write_point(kObjectViewPoints + 12 * 21, {0, 0, 133});
    // The first corner is moved back to 134, deep enough by itself, while the others stay at 133.
    // A test of the first corner alone would draw this object.
    if (k.depth == 133) write_point(kObjectViewPoints + 12 * 20, {0, 0, 134});
    draw_object(4, k.flag);
    EXPECT_EQ(draws.size(), k.drawn ? 1u : 0u);
    EXPECT_EQ(guest_r32(kTsObjectPointsLeft), 20u);
    EXPECT_EQ(guest_r32(kTsObjectCursor), 1u);
  }
}

// Two quads are made from six points. In the plain case corners 1 and 2 belong to both. The
// second-order flag lists the same second quad from another corner, and the rotate flag turns the
// first quad by one corner and joins the second along 2 and 3.
TEST_F(TrackDrawObjectsTest, TwoQuadObjectsShareAnEdgeAndCountAsSeenWhenEitherQuadIs) {
  keys({10, 12});
  type(0, 6, 8, 12);
  type(1, 6, 8, 12, kTotFlagSecondOrder);
  type(2, 6, 8, 12, kTotFlagRotateFirst);
  struct Case {
    uint8_t type;
    std::initializer_list<uint32_t> first, second;
  };
  const Case cases[] = {{0, {0, 1, 2, 3}, {1, 4, 5, 2}}, {1, {0, 1, 2, 3}, {4, 5, 2, 1}}, {2, {1, 2, 3, 0}, {2, 4, 5, 3}}};
  // The objects here have draw order 1, yet the early table is expected: for this form the order
  // does not pick the table. The same variant is added to both textures, 8 and 12.
  const uint32_t v = guest_r8(kObjectVariantsEarly + 30);
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.type));
    draws.clear();
    object(1, k.type);
    guest_w32(kTsObjectCursor, 1);
    guest_w32(kTsObjectPointCount, 6);
    guest_w32(kTsObjectPointsLeft, 6);
    points(0, 6, 0x10000);
    draw_object(30);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].slot, kPolySlotShapeQuad);
    EXPECT_EQ(draws[0].texture, 0x06000000 + 8 + v);
    EXPECT_EQ(draws[0].xy, corners(0, k.first));
    EXPECT_EQ(draws[1].texture, 0x06000000 + 12 + v);
    EXPECT_EQ(draws[1].xy, corners(0, k.second));
    EXPECT_EQ(guest_r32(kTsObjectPointsLeft), 0u);
  }
  // The seen flag: set while the second quad draws, the first quad's result ORed back.
  object(1, 0);
  // Both quads now clear the flag, so it must end at 0 whatever it was before the object. A 1 left
  // from an earlier polygon may not make this object count as seen.
  clear_seen = true;
  for (uint32_t before : {0u, 1u}) {
    guest_w32(kVisSeen, before);
    guest_w32(kTsObjectCursor, 1);
    guest_w32(kTsObjectPointsLeft, 6);
    draw_object(30);
    EXPECT_EQ(guest_r32(kVisSeen), 0u) << "both quads drew nothing new";
  }
  clear_seen = false;
  // The fakes leave the flag alone again. It starts at 0 and ends at 1, because the drawing code
  // itself sets it ahead of the second quad and nothing clears it.
  guest_w32(kVisSeen, 0);
  guest_w32(kTsObjectCursor, 1);
  guest_w32(kTsObjectPointsLeft, 6);
  draw_object(30);
  EXPECT_EQ(guest_r32(kVisSeen), 1u) << "the second quad counted";
}

// A model uses one point, not four, here the last of three, whose x is 2000. It is drawn at depth
// 50, where a quad object would be refused as too near.
TEST_F(TrackDrawObjectsTest, ModelObjectsAreDrawnAtTheirPointTurnedWithTheirNode) {
  keys({10, 13});
  type(0, 1, 7);
  object(1, 0, 1, 0x40);
  guest_w32(kTsObjectCursor, 1);
  guest_w32(kTsObjectKey, 13);
  guest_w32(kTsObjectPointCount, 3);
  guest_w32(kTsObjectPointsLeft, 3);
  points(0, 3, 50);
  draw_object(4, 0);  // the draw flag does not matter
  ASSERT_EQ(model->calls.size(), 1u);
  // For this form the type's texture byte is a model number: 7 selects the record 312 * 7 bytes
  // into the table.
  EXPECT_EQ(model->calls[0].regs.eax, kTrackObjectModels + 312 * 7);
  // The angle is the node's heading times 1024 plus the object's turn times 65536. Node 13 gives
  // 0xD0000 and the turn 0x40 gives 0x400000, together 0x4D0000.
  EXPECT_EQ(model->calls[0].regs.ebx, 13u * 64 * 1024 + 0x40u * 65536);
  EXPECT_EQ(model_points, (std::vector<scene_test::Point>{{2000, 7, 9}}));
  EXPECT_EQ(guest_r32(kTsObjectPointsLeft), 2u);
  EXPECT_EQ(guest_r32(kTsObjectCursor), 0u);
  EXPECT_EQ(guest_r32(kTsObjectKey), 10u);
}

// Stepping back from object 0 moves the cursor to the last object in all three cases; what differs
// is the key. An open road gets -1, which matches no node, and so does a circuit whose last key
// equals the key just handled.
TEST_F(TrackDrawObjectsTest, CursorWrapsFromTheFirstObjectOnlyOnACircuit) {
  type(0, 4, 0);
  struct Case {
    std::vector<int32_t> keys;
    uint32_t circuit;
    int32_t key;
  };
  for (const Case& k : {Case{{4, 8, 12}, 1, 12}, Case{{4, 8, 12}, 0, -1}, Case{{4, 8, 4}, 1, -1}}) {
    keys(k.keys);
    for (uint32_t i = 0; i < 3; ++i) object(i, 0);
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(kTsObjectCursor, 0);
    guest_w32(kTsObjectPointsLeft, 4);
    draw_object(4, 0);
    EXPECT_EQ(guest_r32(kTsObjectCursor), 2u);
    EXPECT_EQ(guest_rs32(kTsObjectKey), k.key) << k.circuit;
  }
}

// Indices taken from the track's data are checked before they are used to read a table, and the
// race stops with a message that names the file and the index.
TEST_F(TrackDrawObjectsTest, TextureOrModelNumbersPastTheirTablesStopTheRaceNamingTheTrack) {
  keys({10});
  scene_track::set_file_name("simdata/misc/bad.trk");
  guest_w32(kTsObjectPointCount, 4);
  points(0, 4, 1000);
  struct Case {
    uint8_t form, tex0, flags, frames, ticks;
    int32_t clock;
    const char* what;
  };
  // Base 255 goes past the 256 words once its variant is added. Frame 59 adds 236 to base 200. The
  // clock of -1 gives frame -1 and an index below the table. The last case is a model number past
  // the end of the models.
  for (const Case& k : {Case{4, 255, 0, 0, 0, 0, "texture word"}, Case{4, 200, kTotFlagAnimated, 60, 1, 59, "texture word"},
                        Case{4, 0, kTotFlagAnimated, 4, 1, -1, "texture word -1"}, Case{1, 30, 0, 0, 0, 0, "model 30"}}) {
    type(0, k.form, k.tex0, 0, k.flags, k.frames, k.ticks);
    object(0, 0, 1);
    guest_w32(kRaceClock, x86_u32(k.clock));
    // Cursor and points are set anew on each pass, so a case does not depend on how far the
    // stopped call before it got.
    guest_w32(kTsObjectCursor, 0);
    guest_w32(kTsObjectPointsLeft, 4);
    const std::string message = fatal_message_of([&] { draw_object(0); });
    EXPECT_NE(message.find("bad.trk"), std::string::npos) << message;
    EXPECT_NE(message.find(k.what), std::string::npos) << message;
  }
  EXPECT_TRUE(draws.empty());
}

// The limits of -2048 and 2048 are themselves in range, and one corner outside is enough to refuse
// the quad.
TEST_F(TrackDrawObjectsTest, QuadRangeTestTakesEveryCornersX) {
  constexpr uint32_t kQuad = 0x05740000;
  struct Case {
    int32_t x[4];
    uint32_t want;
  };
  for (const Case& k : {Case{{0, 0, 0, 0}, 1}, Case{{-2048, 2048, 5, -5}, 1}, Case{{0, 2049, 0, 0}, 0},
                        Case{{0, 0, 0, -2049}, 0}, Case{{40000, 0, 0, 0}, 0}}) {
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(kQuad + 8 * i, x86_u32(k.x[i]));
      // A y far outside any screen shows that the test looks at x alone.
      guest_w32(kQuad + 8 * i + 4, 999999);
    }
    cpu.eax = kQuad;
    EXPECT_EQ(call_routine(kTrackQuadXInRange), k.want) << k.x[1];
  }
}

}  // namespace
