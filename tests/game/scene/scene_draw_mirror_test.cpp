// The rear-view mirror: its bitmap from the dashboard's rectangle, the rear view's points against
// a double reference with the 2.2 rule, the walk behind the camera through fakes of the reversed
// quad drawer and the mirror car drawer, the backdrop's fills and sky strip tiles, and the order of
// the begin and draw steps.
#include <algorithm>
#include <string>
#include <vector>

#include "game/race/hud/hud_state.h"
#include "tests/game/scene/scene_draw_walk_fixture.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_shape_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

using namespace walk_test;

// Fixture for the mirror tests. The fakes append one string per call to `order`, so a test can
// check which calls came and in what sequence, across several routines, by comparing one list.
class TrackDrawMirrorTest : public TrackDrawWalkFixture {
 protected:
  void SetUp() override {
    TrackDrawWalkFixture::SetUp();
    // Each texture word holds its own place, 16 * row + col above 0x07000000, in rows of eight
    // words (32 bytes). As col stays below 8, a fake gets the column back with % 16 whatever the
    // row was.
    for (uint32_t row = 0; row < 144; ++row)
      for (uint32_t col = 0; col < 8; ++col) guest_w32(kTrackTextures + 32 * row + 4 * col, 0x07000000 + 16 * row + col);
    // The variants become 0, 1, 2, 3, 0. The walk test counts on this pattern: its expected column
    // (n - 1 - j) % 4 is the entry at n - 1 - j.
    for (uint32_t j = 0; j < 5; ++j) guest_w32(kMirrorVariants + 4 * j, j % 4);
  }
  std::vector<std::string> order;
};

// Follows one bitmap through create, draw and free. The corners are inclusive, which is where the
// extra one comes from: 439 - 200 + 1 = 240 wide and 69 - 10 + 1 = 60 high.
TEST_F(TrackDrawMirrorTest, BitmapTakesTheDashboardsMirrorRectangleAndIsFreedOnce) {
  // The dashboard's mirror rectangle: points 0 and 1.
  const uint32_t corners[4] = {200, 10, 439, 69};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudDashPoints + 4 * i, corners[i]);
  contract_fake(kHudGetMirrorRectContract, hud_get_mirror_rect_answer);
  // The faked create answers with a fixed address in guest memory, so the test can fill in fields
  // of the bitmap there and recognise the address again when it is freed.
  FakeRoutine& create = contract_fake_eax(kBmpCreateContract, 0x05790000);
  call_routine(kViewMirrorCreate);
  EXPECT_EQ(guest_r32(kMirrorWidth), 240u);
  EXPECT_EQ(guest_r32(kMirrorHeight), 60u);
  ASSERT_EQ(create.calls.size(), 1u);
  EXPECT_EQ(create.calls[0].stack[0], 240u);
  EXPECT_EQ(create.calls[0].stack[1], 60u);
  EXPECT_EQ(create.calls[0].stack[2], 0u);
  EXPECT_EQ(guest_r32(kMirrorBitmap), 0x05790000u);
  // Drawn at x, y only while shown, and never without a bitmap.
  FakeRoutine& draw = contract_fake(kShapeDrawContract);
  // The drawer must be handed the image the bitmap points to, so the image gets an address of its
  // own, 0x1000 past the bitmap, to tell the two apart.
  guest_w32(0x05790000 + kBmpImage, 0x05791000);
  // 0 draws nothing while 1 and 3 both draw, which makes the two calls expected below: a non-zero
  // value other than 1 counts as shown too.
  for (uint32_t shown : {0u, 1u, 3u}) {
    guest_w32(kMirrorShown, shown);
    cpu.eax = 17;
    cpu.edx = 23;
    call_routine(kViewDrawMirror);
  }
  ASSERT_EQ(draw.calls.size(), 2u);
  EXPECT_EQ(draw.calls[0].stack[0], 0x05791000u);
  EXPECT_EQ(draw.calls[0].stack[1], 17u);
  EXPECT_EQ(draw.calls[0].stack[2], 23u);
  FakeRoutine& release = contract_fake(kMemFreeContract);
  call_routine(kViewMirrorFree);
  // The first call zeroes the bitmap pointer, and the second finds it zero and releases nothing.
  // Without that reset the same block would be handed to the release twice.
  call_routine(kViewMirrorFree);
  ASSERT_EQ(release.calls.size(), 1u);
  EXPECT_EQ(release.calls[0].stack[0], 0x05790000u);
  EXPECT_EQ(guest_r32(kMirrorBitmap), 0u);
  // The mirror is marked as shown, so the missing bitmap is the one thing left that can keep the
  // drawer from being called; the count stays at the two calls made before.
  guest_w32(kMirrorShown, 1);
  call_routine(kViewDrawMirror);
  EXPECT_EQ(draw.calls.size(), 2u) << "no bitmap";
}

// Replaces each step by a fake that logs itself, then runs begin and draw one after the other on
// the same log. The view is activated with edx 1 at the start and with edx 0 at the end, and the
// backdrop has to come before the chunks that are drawn over it.
TEST_F(TrackDrawMirrorTest, BeginAndDrawRunTheirStepsInOrder) {
  guest_w32(kMirrorBitmap, 0x05790000);
  guest_w32(0x05790000 + kBmpImage, 0x05791000);
  guest_w32(kTsMirrorDrawn, 4);
  // Builds a fake's body that logs a name, eax and the first stack argument, which lies at esp + 4
  // above the return address. `what` is captured as a pointer, which is fine for the string
  // literals passed here because they outlive the fakes.
  auto note = [this](const char* what) { return [this, what](GuestCpuState& c) {
      order.push_back(std::string(what) + " " + std::to_string(c.eax) + " " + std::to_string(guest_r32(c.esp + 4)));
    };
  };
  fake_routine(kViewActivate).body = [this](GuestCpuState& c) {
    order.push_back("activate " + std::to_string(c.eax == kMainCamera) + " " + std::to_string(c.edx));
  };
  fake_routine(kViewMirrorPreparePoints).body = note("prepare");
  contract_fake(kGfxBeginContract, note("begin"));
  fake_routine(kViewMirrorDrawBackdrop).body = note("backdrop");
  // The walk gets its chunk count in eax; the 4 put into kTsMirrorDrawn above must come out here
  // as "walk 4".
  fake_routine(kViewMirrorWalkChunks).body = [this](GuestCpuState& c) { order.push_back("walk " + std::to_string(c.eax)); };
  // The mirror's image: 4 x 2 pixels of an 8-bit format.
  guest_w8(kPixelFormatBits + 2, 8);
  guest_w8(0x05791000, 2);
  guest_w16(0x05791000 + kShapeWidth, 4);
  guest_w16(0x05791000 + kShapeHeight, 2);
  // Logs the call and then still runs the contract's own answer, so the mirroring step has its
  // normal effect on the image as well as an entry in the log.
  contract_fake(kShapeMirrorContract, [note](GuestCpuState& c) {
    note("mirror")(c);
    shape_mirror_answer(c);
  });
  call_routine(kViewMirrorBegin);
  call_routine(kViewMirrorDraw);
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[0], "activate 1 1");
  EXPECT_EQ(order[1].substr(0, 7), "prepare");
  // The log holds decimal numbers: 0x05790000 is 91815936, eight digits, so the last eight
  // characters are the first stack argument. The eax value in the middle of the entry is left out
  // of the check.
  EXPECT_EQ(order[2].substr(order[2].size() - 8), std::to_string(0x05790000)) << order[2];
  EXPECT_EQ(order[3].substr(0, 8), "backdrop");
  EXPECT_EQ(order[4], "walk 4");
  EXPECT_EQ(order[5].substr(order[5].size() - 8), std::to_string(0x05791000)) << order[5];
  EXPECT_EQ(order[6], "activate 1 0");
}

// With a depth shift of 1 the limit is 144179 >> 1 = 72089, about 1.1 in shifted units. Of the
// depths listed, 1.0 and -3.0 lie below it and are projected as if at 144178, about 2.2; the
// others keep their own depth.
TEST_F(TrackDrawMirrorTest, RearPointsNearerThanTwoPointTwoAreProjectedAtTwiceThat) {
  guest_w8(kDepthShift, 1);
  guest_w32(kNearDepthUnshifted, 0x10000);
  set_eye(camera_test::fx(1.0), camera_test::fx(2.0), camera_test::fx(3.0));
  set_yaw(0.25);
  const double depths[] = {2.0, 1.0, 4.4, 10.0, -3.0, 2.2, 50.0};
  std::vector<Point> in;
  for (double d : depths) {
    const double vx = 0.5 * d, vy = -0.25, vz = d;  // where it lies in the view before the shift
    // The yaw of 0.25 turned the other way, from view to world, so that the routine's own rotation
    // brings each point back to the chosen vx and vz.
    const double wx = vx * std::cos(0.25) + vz * std::sin(0.25), wz = vz * std::cos(0.25) - vx * std::sin(0.25);
    // The offsets from the eye are doubled because the routine halves them with its shift of 1. A
    // listed depth of 4.4 is laid 8.8 away and comes out as 4.4 in the stored view point.
    in.push_back({camera_test::fx(1.0 + 2 * wx), camera_test::fx(2.0 + 2 * vy), camera_test::fx(3.0 + 2 * wz)});
  }
  for (uint32_t i = 0; i < in.size(); ++i) write_point(kFarPointBuffer + 12 * i, in[i]);
  guest_w32(kFarPointCount, static_cast<uint32_t>(in.size()));
  call_routine(kViewMirrorPreparePoints);
  EXPECT_EQ(guest_rs32(kViewDescriptors + kVdNearDepth), 0x8000);
  const int32_t j = 144179 >> 1;
  for (uint32_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    double shifted[3], v[3];
    const int32_t w[3] = {in[i].x, in[i].y, in[i].z}, eye[3] = {camera_test::fx(1.0), camera_test::fx(2.0), camera_test::fx(3.0)};
    // The point and the negated eye are shifted separately, each rounding down. This can differ by
    // one unit from shifting the difference: for w = 3 and eye = 1 it gives 1 + (-1) = 0, while (3
    // - 1) >> 1 is 1.
    for (int a = 0; a < 3; ++a) shifted[a] = ((w[a] >> 1) + ((-eye[a]) >> 1)) / 65536.0;
    rotate(shifted, v);
    const Point got = read_point(kMirrorViewPoints + 12 * i);
    // The stored view point keeps its true depth even below the limit; the replaced depth goes
    // into the projection alone. The tolerance is four units of 16.16.
    EXPECT_NEAR(got.z / 65536.0, v[2], 4 / 65536.0);
    EXPECT_NEAR(got.x / 65536.0, v[0], 4 / 65536.0);
    // The reference projects the routine's own view point, not v, so the small rotation error
    // allowed above does not add to the one pixel allowed for the screen position.
    double at[3] = {got.x / 65536.0, got.y / 65536.0, got.z / 65536.0};
    if (got.z < j) at[2] = 2 * j / 65536.0;  // x and y unchanged
    double x, y;
    project(at, x, y);
    EXPECT_NEAR(guest_rs32(kMirrorScreenPoints + 8 * i), x, 1.0);
    EXPECT_NEAR(guest_rs32(kMirrorScreenPoints + 8 * i + 4), y, 1.0);
  }
}

// Compares the whole sequence of quad and car calls with a list built from the rules. The screen
// points carry their own index as x, so a logged quad shows exactly which points it was given.
TEST_F(TrackDrawMirrorTest, WalkDrawsTheChunksBehindFromTheFarthestWithTheirCars) {
  FakeRoutine& quad = fake_routine(kTrackDrawQuadReversed);
  // The routine takes four stack words and removes them itself, so the fake must pop 16 bytes or
  // the caller's stack would be off after each quad.
  quad.pop_bytes = 16;
  quad.body = [this](GuestCpuState& c) {
    std::string s = "quad";
    for (uint32_t i = 0; i < 4; ++i) s += " " + std::to_string(guest_rs32(guest_r32(c.esp + 12) + 8 * i));
    order.push_back(s + " col " + std::to_string((c.eax - 0x07000000) % 16));
    // The second argument points to view point addresses and the third to screen corners. For the
    // first corner the two must name the same point, index times 12 bytes into the view points.
    EXPECT_EQ(guest_r32(guest_r32(c.esp + 8)), kMirrorViewPoints + 12 * x86_u32(guest_rs32(guest_r32(c.esp + 12))));
  };
  fake_routine(kSceneDrawBehindCars).body = [this](GuestCpuState& c) { order.push_back("cars " + std::to_string(c.eax)); };
  // Each quad is reported as in bounds; otherwise the made-up screen points could make the walk
  // skip polygons.
  fake_routine(kViewQuadInBounds).eax = 1;
  // The far list's 55 points and the 11 the last chunk's far edge reaches past them.
  for (uint32_t i = 0; i < 66; ++i) {
    guest_w32(kMirrorScreenPoints + 8 * i, i);
    guest_w32(kMirrorScreenPoints + 8 * i + 4, 30);
  }
  struct Case {
    bool circuit;
    int32_t node;
    uint32_t asked;
    uint32_t first_chunk;
  };
  // With four nodes to a chunk, the walk starts three chunks behind the camera's. Nodes 30 and 29
  // lie in chunk 7 and give 4; node 0 on the open road is held at chunk 0; node 2 on the 32-chunk
  // circuit wraps from -3 to 29. The request for 9 chunks is cut to 5.
  for (const Case& k : {Case{false, 0, 3, 0}, Case{false, 30, 5, 4}, Case{false, 29, 9, 4}, Case{true, 2, 2, 29}}) {
    SCOPED_TRACE(k.node);
    TrackFileWriter w = k.circuit ? TrackFileWriter::closed(32, 300) : road(40);
    for (TrackChunkSpec& chunk : w.chunks) chunk.attributes[2] = chunk.attributes[3] = 3;
    open_writer(w);
    for (uint32_t n = 0; n < 40; ++n) guest_w8(kTrackChunks + 6 * n + kTcFarKind, kFarKind);
    guest_w32(kMainCamera + kCamNode, x86_u32(k.node));
    order.clear();
    cpu.eax = k.asked;
    call_routine(kViewMirrorWalkChunks);
    // Reference: n chunks from the first, each its two far polygons from the last, the second
    // spanning nodes: four car steps at max(N - 5, 0); then N - 2 and N - 1.
    const uint32_t n = k.asked > 5 ? 5 : k.asked, mask = guest_r32(kTsNodeMask);
    std::vector<std::string> want;
    int32_t node = static_cast<int32_t>(4 * k.first_chunk);
    for (uint32_t j = 0; j < n; ++j) {
      const std::vector<WalkPolygon> polygons = far_polygons();
      for (auto p = polygons.rbegin(); p != polygons.rend(); ++p) {
        std::string s = "quad";
        // A chunk owns 11 points, so chunk j's corners start at 11 * j. Corner numbers of 11 and
        // up reach into the next chunk's points, which joins the two chunks without a gap.
        for (uint8_t corner : p->corners) s += " " + std::to_string(11 * j + corner);
        want.push_back(s + " col " + std::to_string((n - 1 - j) % 4));
        for (uint32_t step = 0; p->nodes != 0 && step < 4; ++step) {
          // Cars are drawn five nodes behind the walk's node so that later, nearer quads do not
          // cover them. On the circuit the walk goes over nodes 116 to 123 and asks for cars 111
          // to 118; near the start of an open road the number is held at 0.
          want.push_back("cars " + std::to_string(std::max(node - 5, 0)));
          node = static_cast<int32_t>(static_cast<uint32_t>(node + 1) & mask);
        }
      }
    }
    // The walk's node now stands one past the last chunk. After three chunks from node 0 it is 12,
    // so the closing calls are for nodes 10 and 11.
    want.push_back("cars " + std::to_string(std::max(node - 2, 0)));
    want.push_back("cars " + std::to_string(std::max(node - 1, 0)));
    EXPECT_EQ(order, want);
  }
  // A non-zero value here switches off the car steps along with the quads, although five chunks
  // are asked for.
  guest_w32(kMirrorNoChunks, 1);
  order.clear();
  cpu.eax = 5;
  call_routine(kViewMirrorWalkChunks);
  EXPECT_TRUE(order.empty());
}

// Covers both kinds of backdrop. The road class is read three nodes behind the camera, node 17 for
// a camera at 20. Classes 4, 7 and 9 give one grey fill and 8 a green one, while class 0 leads to
// the sky strip with a plain fill above and below it.
TEST_F(TrackDrawMirrorTest, BackdropFillsByRoadClassOrTilesTheSkyStrip) {
  open_writer(road(40));
  guest_w32(kMainCamera + kCamNode, 20);
  guest_w32(kMirrorFillGrey, 77);
  guest_w32(kMirrorFillGreen, 88);
  FakeRoutine& fill_clip = contract_fake(kRasterFillClipRectContract);
  for (uint8_t road_class : {4, 7, 9, 8}) {
    guest_w8(guest_r32(kTrackNodeTable) + 36 * 17 + kTnRoadClass, road_class);
    call_routine(kViewMirrorDrawBackdrop);
    EXPECT_EQ(fill_clip.calls.back().stack[0], road_class == 8 ? 88u : 77u);
  }
  EXPECT_EQ(fill_clip.calls.size(), 4u);
  // The sky strip: 64 x 16 with its y centre at 6.
  guest_w8(guest_r32(kTrackNodeTable) + 36 * 17 + kTnRoadClass, 0);
  constexpr uint32_t kStrip = 0x057A0000;
  guest_w16(kStrip + 4, 64);
  guest_w16(kStrip + 6, 16);
  guest_w16(kStrip + 10, 6);
  // The strip's first and last pixels get different colours, because the fill above must take its
  // colour from the first (11) and the fill below from the last (22).
  guest_w8(kStrip + 16, 11);
  guest_w8(kStrip + 16 + 64 * 16 - 1, 22);
  contract_fake_eax(kShapeFindContract, kStrip);
  FakeRoutine& fill = contract_fake(kRasterFillRectContract, raster_fill_rect_answer);
  fill.stack_words = 5;
  std::vector<std::vector<int32_t>> tiles;
  // The corners are copied during the call, since the memory behind the pointer may be reused for
  // the next tile.
  contract_fake(kRasterDrawShapeTrisContract, [&](GuestCpuState& c) {
    std::vector<int32_t> q;
    for (uint32_t i = 0; i < 8; ++i) q.push_back(guest_rs32(guest_r32(c.esp + 8) + 4 * i));
    tiles.push_back(q);
  });
  guest_w32(kMirrorWidth, 240);
  guest_w32(kMirrorHeight, 60);
  constexpr uint32_t kLayout = 0x057B0000;
  guest_w32(kViewDescriptors + kVdLayoutPtr, kLayout);
  guest_w32(kLayout + 32, 41);
  guest_w32(draw_test::kWindow + kVwY, 7);
  struct Case {
    uint32_t layout_set;
    int32_t yaw, pitch;
    uint16_t track;
    uint32_t alternate;
  };
  // The first case draws one 256-wide tile at 0. The second, at half scale, draws two 128-wide
  // tiles at 128 and 0. The third has the fixed top of track 5 and flips its second tile. The
  // fourth starts at 352, right of the mirror, so its first visible tile, at 96, is already a
  // flipped one.
  for (const Case& k : {Case{1, 0, 0, 2, 0}, Case{0, 0, 0, 2, 0}, Case{1, 0x400000, 0x20000, 5, 1}, Case{1, -0x300000, 0x7F0000, 1, 1}}) {
    SCOPED_TRACE(k.yaw);
    guest_w32(kLayoutSet, k.layout_set);
    guest_w32(kMainCamera + kCamViewAngles + 4, x86_u32(k.yaw));
    guest_w32(kMainCamera + kCamViewAngles, x86_u32(k.pitch));
    guest_w16(rs(kRsTrack), k.track);
    guest_w32(kPanelAlternation, k.alternate);
    tiles.clear();
    fill.calls.clear();
    call_routine(kViewMirrorDrawBackdrop);
    // Reference from the rules, in plain integers.
    int32_t x0 = (256 - (k.yaw >> 15)) & 511;
    int32_t p = static_cast<int16_t>(k.pitch >> 14);
    if (p > 512) p -= 1024;
    if (k.layout_set != 0) p = p * 480 / 200;
    const int32_t horizon = p + 7 + 41 / 2;
    // The scale makes the strip 256 wide whatever its own width: 0x1000000 / 64 is 4.0 in 16.16.
    // Without the layout set, the scale and the start are both halved.
    int32_t a = 0x1000000 / 64;
    if (k.layout_set == 0) a /= 2, x0 /= 2;
    auto round = [](int64_t v) { return static_cast<int32_t>(draw_test::floor_div(v + 0x8000, 0x10000)); };
    // The drawn height uses 15, one less than the strip's 16 rows, so at scale 4.0 it is 60 and
    // not 64.
    const int32_t strip = round(int64_t{a} * 15), width = round(int64_t{a} * 64);
    const int32_t top = k.track == 5 ? -17 : horizon - round(int64_t{a} * 6);
    if (k.yaw == 0) {
      EXPECT_EQ(x0, k.layout_set == 1 ? 256 : 128);
    }
    ASSERT_EQ(fill.calls.size(), 2u);
    EXPECT_EQ(fill.calls[0].stack, (std::vector<uint32_t>{0, 0, 240, x86_u32(top), 11}));
    EXPECT_EQ(fill.calls[1].stack, (std::vector<uint32_t>{0, x86_u32(top + strip), 240, x86_u32(60 - top + strip), 22}));
    std::vector<std::vector<int32_t>> want;
    int32_t x = x0, j = 0;
    while (x > 240) x -= width, j ^= 1;
    // The step before this loop skips tiles right of the mirror but still toggles j, so whether a
    // tile is flipped depends on its place in the row and not on which one is first seen. A
    // flipped tile has its left and right x exchanged.
    for (; x > -width; x -= width, j ^= 1) {
      const bool flip = k.alternate != 0 && j == 1;
      const int32_t l = flip ? x + width : x, r = flip ? x : x + width;
      want.push_back({l, top, r, top, r, top + strip, l, top + strip});
    }
    EXPECT_EQ(tiles, want);
  }
  // A strip without width draws nothing.
  guest_w16(kStrip + 4, 0);
  tiles.clear();
  fill.calls.clear();
  call_routine(kViewMirrorDrawBackdrop);
  EXPECT_TRUE(tiles.empty());
  EXPECT_TRUE(fill.calls.empty());
}

}  // namespace

namespace {

// Looks the routines up by address and compares the names. An address that is not in the table
// yields an empty string, which shows up as a failed comparison.
TEST(TrackDrawRoutineTable, TheTrackDrawingRoutinesAreInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  EXPECT_EQ(name_at(kTrackObjectsFindFirst), "track_objects_find_first") << "the window rebuild's search";
  EXPECT_EQ(name_at(kWalkChunkRing), "walk_chunk_ring");
}

}  // namespace
