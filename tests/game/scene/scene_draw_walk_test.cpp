// The chunk walk's order of drawing for one frame, recorded through fakes at the track quad
// drawer, the polygon routine table's slots, the tyre marks, the cars and the model drawer, against
// a reference walk written from the rules by node and chunk. Screen point i of the window is
// (i, 200), so each recorded quad names the window points it was drawn on.
#include <algorithm>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "tests/game/scene/scene_draw_walk_fixture.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

namespace {

using namespace walk_test;

// Each slot of the polygon routine table gets its own fake address, so the fake that is entered
// tells which slot the walk chose.
constexpr uint32_t kWalkSlotFakes[4] = {0x4ACE40, 0x4ACE50, 0x4ACE60, 0x4ACE70};

// Packs a texture cell into one recognisable value: row 34, column 3 gives 0x07000223, and the
// fakes get the row back by dividing the offset by 16 and the column by the remainder. Columns
// must stay below 16 for this to be reversible.
uint32_t walk_texture_value(uint32_t row, uint32_t column) { return 0x07000000 + 16 * row + column; }

// SetUp puts recording fakes at the draw calls the walk makes, each appending one line of text to
// events. run_frame opens a track, builds the window and calls the real walk, while reference
// builds the lines the same track should give; walk_expect_same then compares the two lists. The
// fakes also check the arguments that the text leaves out, such as the near depth and the view
// point pointers.
class TrackDrawWalkTest : public TrackDrawWalkFixture {
 protected:
  void SetUp() override {
    TrackDrawWalkFixture::SetUp();
    // A row is 32 bytes, eight words, and every cell holds a different value, so a wrong row or
    // column shows in the recorded text.
    for (uint32_t row = 0; row < 144; ++row)
      for (uint32_t col = 0; col < 8; ++col) guest_w32(kTrackTextures + 32 * row + 4 * col, walk_texture_value(row, col));
    // These values stay below 0x07000000, which is how the slot fakes tell an object's polygon
    // from a far road polygon.
    for (uint32_t w = 0; w < 256; ++w) guest_w32(kObjectTextures + 4 * w, 0x06000000 + w);
    FakeRoutine& quad = fake_routine(kTrackDrawQuad);
    // The drawer removes its own four stack arguments, read below at esp + 4 to esp + 16; the
    // return address is at esp itself.
    quad.pop_bytes = 16;
    quad.body = [this](GuestCpuState& c) {
      // The third stack argument points at the screen quad, four corners of two words each.
      const uint32_t q = guest_r32(c.esp + 12);
      // Walls and road go through the same drawer, so the texture row is what separates them: row
      // 32 + kWallBits is a wall.
      const bool wall = (c.eax - 0x07000000) / 16 == 32 + kWallBits;
      events.push_back(std::string(wall ? "wall " : "road ") + quad_text(q, wall) + " col " +
                       std::to_string((c.eax - 0x07000000) % 16));
      EXPECT_EQ(guest_r32(c.esp + 16), x86_u32(kNear)) << "the near depth";
      EXPECT_EQ(c.edx, 2u) << "the tile's u shift";
      EXPECT_EQ(c.ecx, 1u) << "the tile's u index";
      EXPECT_EQ(c.ebx, 0u) << "the top level";
      EXPECT_EQ(guest_r32(c.esp + 4), 0u);
      // The second argument is an array of view point pointers. A corner's screen x is its window
      // index under synthetic_views, so the pointer must be that index times 12 into the view
      // points. A wall's corners 0 and 1 are its raised ends and are no window points, so the
      // check starts at corner 2.
      for (uint32_t i = wall ? 2 : 0; i < 4; ++i)
        EXPECT_EQ(guest_r32(guest_r32(c.esp + 8) + 4 * i), kTrackViewPoints + 12 * x86_u32(guest_rs32(q + 8 * i)));
    };
    for (uint32_t s = 0; s < 4; ++s) {
      guest_w32(kPolyRoutineTable + 4 * s, kWalkSlotFakes[s]);
      fake_routine(kWalkSlotFakes[s]).body = [this, s](GuestCpuState& c) {
        // Far road polygons and one-quad objects share the routine table; the texture value in eax
        // decides which of them is recorded.
        if (c.eax >= 0x07000000) {
          events.push_back("far " + quad_text(c.edx, false) + " col " + std::to_string((c.eax - 0x07000000) % 16) + " slot " +
                           std::to_string(s));
        } else {
          // An object is named by the cursor at the moment it is drawn, so the walk must have the
          // cursor on that object before the call. The reference uses the index into the writer's
          // object list for the same name.
          events.push_back("obj " + std::to_string(guest_r32(kTsObjectCursor)));
        }
      };
    }
    // Model objects arrive here and not through a table slot, but they record the same text, so
    // the reference needs no case for them.
    fake_routine(kSceneDrawTracksideObject).body = [this](GuestCpuState&) {
      events.push_back("obj " + std::to_string(guest_r32(kTsObjectCursor)));
    };
    FakeRoutine& marks = fake_routine(kSceneDrawTyreMarks);
    marks.pop_bytes = 8;  // the tyre-mark drawing removes its two stack arguments
    marks.body = [this](GuestCpuState& c) {
      // Only the node goes into the text; the other arguments are checked in place. The two stack
      // words point at corners 0 and 3 of one quad, 3 times 8 bytes apart.
      events.push_back("skid " + std::to_string(c.ebx));
      EXPECT_EQ(c.ecx, 0u);
      EXPECT_EQ(c.eax, static_cast<uint32_t>(kSkidMarksAllCars));
      EXPECT_EQ(c.edx, x86_u32(camera_node));
      EXPECT_EQ(guest_r32(c.esp + 8), guest_r32(c.esp + 4) + 24) << "the quad's corner 3";
    };
    fake_routine(kSceneDrawChunkCars).body = [this](GuestCpuState& c) { events.push_back("cars " + std::to_string(c.eax)); };
    // Both visibility tests answer yes by default, and a test that wants the road hidden sets them
    // to 0.
    fake_routine(kViewQuadVisible).eax = 1;
    fake_routine(kViewQuadVisibleClipped).eax = 1;
    // A clip rectangle no point lies beyond (the edges compare unsigned): the trivial reject keeps
    // every quad.
    guest_w32(kDrawContext + kBmpClipRight, 0xFFFFFFFFu);
    guest_w32(kDrawContext + kBmpClipBottom, 0xFFFFFFFFu);
    contract_fake(kRasterPolyOutsideClipContract, raster_poly_outside_clip_answer);
    // The same near depth has to reach the quad drawer as its fourth argument, which the fake
    // above checks.
    guest_w32(kViewDescriptors + kVdNearDepth, x86_u32(kNear));
    // The shift and the index differ, so passing them in each other's register would fail the
    // checks in the quad fake.
    guest_w32(kTiles + kTtUShift, 2);
    guest_w32(kTiles + kTtUIndex, 1);
  }
  // Names a quad by the x of its corners, which is the window point index under synthetic_views. A
  // road quad on points 44, 45, 56 and 55 reads "44 45 56 55"; a wall gives just its two lower
  // corners, 2 and 3, because the raised ones are computed.
  static std::string quad_text(uint32_t q, bool wall) {
    std::string s;
    for (uint32_t i = wall ? 2 : 0; i < 4; ++i) s += (s.empty() ? "" : " ") + std::to_string(guest_rs32(q + 8 * i));
    return s;
  }
  // Screen point i at (i, 200), every view point well ahead, every object point drawable.
  void synthetic_views() {
    // The point counts are read from the guest, so the window must be built and the object frame
    // begun before this runs.
    const uint32_t n = guest_r32(kTrackPointTotal);
    for (uint32_t i = 0; i < n; ++i) {
      guest_w32(kTrackScreenPoints + 8 * i, i);
      guest_w32(kTrackScreenPoints + 8 * i + 4, 200);
      write_point(kTrackViewPoints + 12 * i, {0, 0, 0x100000});
    }
    for (uint32_t i = 0; i < guest_r32(kTsObjectPointCount); ++i) {
      write_point(kObjectViewPoints + 12 * i, {0, 0, 0x100000});
      guest_w32(kObjectScreenPoints + 8 * i, 5);
      guest_w32(kObjectScreenPoints + 8 * i + 4, 5);
    }
  }

  // The reference walk: from the far end of the window, node by node.
  std::vector<std::string> reference(const TrackFileWriter& w, int32_t n0, int32_t d) const {
    // A chunk has four nodes, and at most ten chunks are drawn in near detail. Node 14 with 14
    // chunks gives camera chunk 3, ten near chunks and four far ones.
    const int32_t t = d < 10 ? d : 10, cc = n0 / 4;
    std::vector<std::string> out;
    // The objects emitted with the window (chunks cc .. cc + d - 2), drawn from the last.
    std::vector<uint32_t> stack;
    // The last chunk emits no objects. For node 14 and d = 14 the range is nodes 12 to 63, so the
    // object at node 60 is in and the one at 66 is out. The list must be in node order, since the
    // walk takes objects from the back as the node falls.
    for (uint32_t i = 0; i < w.objects.size(); ++i)
      if (w.objects[i].node >= 4 * cc && w.objects[i].node < 4 * (cc + d - 1)) stack.push_back(i);
    const uint8_t* near_v = guest_ptr(kNearVariants);
    const uint8_t* far_v = guest_ptr(kFarVariants);
    // The far end of the window: for chunk 3 and 14 chunks, node 12 + 56 - 1 = 67.
    int32_t node = 4 * cc + 4 * d - 1;
    // Draws the objects at a node from the top of the stack. An early call stops at the first
    // object whose order is not 0, even with an order 0 object below it. At node 25 the later
    // object has order 0 and goes early, leaving the other; at node 14 the later one has order 1,
    // so both wait for the late call.
    auto objects_at = [&](int32_t at, bool early) {
      while (!stack.empty() && w.objects[stack.back()].node == at && (!early || w.objects[stack.back()].draw_order == 0)) {
        // A two-quad object draws two quads.
        for (uint32_t q = w.types[w.objects[stack.back()].type].form == 6 ? 2 : 1; q > 0; --q)
          out.push_back("obj " + std::to_string(stack.back()));
        stack.pop_back();
      }
    };
    // Polygon corners are stored relative to their chunk's first window point, so the chunk's
    // first index is added to each.
    auto corners = [](uint32_t first, const WalkPolygon& p) {
      std::string s;
      for (uint8_t k : p.corners) s += (s.empty() ? "" : " ") + std::to_string(first + k);
      return s;
    };
    auto walls = [&](uint32_t first, bool far, uint32_t column) {
      // The second side comes before the first, and each wall is named by the two window points at
      // its foot. The node's place in its chunk, its low two bits, selects the pair.
      for (bool second : {true, false})
        out.push_back("wall " + std::to_string(first + wall_pair(far, second, x86_u32(node) & 3, 0)) + " " +
                      std::to_string(first + wall_pair(far, second, x86_u32(node) & 3, 1)) + " col " + std::to_string(column));
    };
    for (int32_t k = d - 1; k >= t; --k) {
      // A near chunk takes 44 window points and a far one 11. With ten near chunks, the chunk at k
      // = 13 starts at 440 + 33 = 473.
      const uint32_t first = x86_u32(44 * t + 11 * (k - t));
      const std::vector<WalkPolygon> polygons = far_polygons();
      for (auto p = polygons.rbegin(); p != polygons.rend(); ++p) {
        // Far columns change once per chunk of distance from the camera node. Node 67 seen from
        // node 14 gives (67 - 14 + 4) / 4 = 14.
        const uint32_t col = far_v[(node - n0 + 4) / 4];
        out.push_back("far " + corners(first, *p) + " col " + std::to_string(col) + " slot 3");
        walls(first, true, col);
        // One far polygon can span several nodes, and each of them still gets its objects and its
        // cars call, so the node count stays in step with the road.
        for (uint32_t s = 0; s < p->nodes; ++s) {
          objects_at(node, false);
          out.push_back("cars " + std::to_string(node + 1));
          --node;
        }
      }
    }
    for (int32_t k = t - 1; k >= 0; --k) {
      const uint32_t first = x86_u32(44 * k);
      const std::vector<WalkPolygon> polygons = near_polygons();
      for (auto p = polygons.rbegin(); p != polygons.rend(); ++p) {
        // Near columns change with each node: node 51 seen from node 14 reads entry 41.
        const uint32_t col = near_v[node - n0 + 4];
        out.push_back("road " + corners(first, *p) + " col " + std::to_string(col));
        // A polygon that counts no nodes shares its node with the next one drawn. Walls, objects,
        // marks and cars wait for that one; stepping here would count the node twice.
        if (p->nodes == 0) continue;
        walls(first, false, col);
        objects_at(node, false);
        out.push_back("skid " + std::to_string(node));
        out.push_back("cars " + std::to_string(node + 1));
        --node;
        // Once the node has stepped, its order 0 objects are drawn before its own road, which
        // therefore covers them. The others follow after that road.
        objects_at(node, true);
      }
    }
    // The loop asks for the cars of node + 1, so the window's first node is still owed after the
    // last step. For camera node 14 this is "cars 12".
    out.push_back("cars " + std::to_string(node + 1));
    return out;
  }

  // Runs one frame. The synthetic points go in after the window and the objects are set up,
  // replacing what those steps projected, and events is cleared last so that it holds the walk's
  // own draws. camera_node must be set before the walk, because the tyre mark fake compares
  // against it.
  void run_frame(const TrackFileWriter& w, int32_t node, uint32_t d) {
    open_writer(w);
    camera_node = node;
    window(node, d);
    call_routine(kTrackObjectsBeginFrame);
    synthetic_views();
    events.clear();
    cpu.eax = d;
    cpu.edx = x86_u32(node);
    // The fakes remove as many stack bytes as their pop_bytes says, so a call made with the wrong
    // number of stack arguments shows up as a shifted esp.
    const uint32_t esp = cpu.esp;
    call_routine(kWalkChunkRing);
    EXPECT_EQ(cpu.esp, esp) << "the walk leaves the stack as it found it";
  }

  static constexpr int32_t kNear = 0x4000;
  std::vector<std::string> events;
  int32_t camera_node = 0;
};

// Stops at the first difference, since one missing draw shifts all that follow. The shorter list
// is padded with "(nothing)", so a missing or an extra tail is reported too.
void walk_expect_same(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  const size_t n = std::max(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string g = i < got.size() ? got[i] : "(nothing)", x = i < want.size() ? want[i] : "(nothing)";
    if (g != x) {
      ADD_FAILURE() << "draw " << i << ": " << g << " instead of " << x;
      return;
    }
  }
}

TEST_F(TrackDrawWalkTest, FrameIsDrawnFarToNearWithWallsObjectsTyreMarksAndCarsBetweenThePolygons) {
  TrackFileWriter w = road(40);
  // Objects in node order: early (order 0) and late ones, one-quad, model and two-quad forms,
  // near and far, and one beyond the chunks whose objects are emitted.
  const int32_t nodes[] = {13, 14, 14, 20, 25, 25, 30, 40, 45, 46, 56, 60, 66};
  const uint8_t orders[] = {1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1};
  const uint8_t types[] = {0, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 2, 0};
  for (uint32_t i = 0; i < 13; ++i) w.objects.push_back({nodes[i], types[i], 0, orders[i], 0, 0, 0});
  struct Case {
    int32_t node;
    uint32_t d;
  };
  // The depths fall on both sides of the ten near chunks: 14 and 12 have far chunks, 10 sits on
  // the limit and 8 is below it. The camera nodes 12 to 15 cover each place within chunk 3.
  for (const Case& k : {Case{14, 14}, Case{12, 8}, Case{15, 10}, Case{13, 12}}) {
    SCOPED_TRACE(k.d);
    run_frame(w, k.node, k.d);
    walk_expect_same(events, reference(w, k.node, static_cast<int32_t>(k.d)));
  }
}

TEST_F(TrackDrawWalkTest, FarWalkNotesTheCameraSubPositionBitAndRejectsFarPolygonsBehindTheEye) {
  TrackFileWriter w = road(40);
  // Node 14 is place 2 in its chunk, so the bit is 1 << 2 = 4 in mode 0 and moves up four places
  // to 0x40 in mode 3.
  for (uint32_t mode : {0u, 3u}) {
    guest_w32(kMainCamera + kCamMode, mode);
    run_frame(w, 14, 12);
    EXPECT_EQ(guest_r8(kVisSelectedBit), (1u << 2) << (mode != 0 ? 4 : 0));
  }
  // Corner 3 of every far polygon at depth 0: none drawn; their walls and nodes still follow.
  open_writer(w);
  camera_node = 12;
  window(12, 12);
  call_routine(kTrackObjectsBeginFrame);
  synthetic_views();
  // Ten near chunks of 44 points end at 440, so these are the points of the two far chunks.
  for (uint32_t i = 440; i < guest_r32(kTrackPointTotal); ++i) write_point(kTrackViewPoints + 12 * i, {0, 0, 0});
  for (uint32_t i = 440; i < guest_r32(kTrackPointTotal); ++i) write_point(kTrackViewPoints + 12 * i, {0, 0, 0});
  events.clear();
  cpu.eax = 12;
  cpu.edx = 12;
  call_routine(kWalkChunkRing);
  size_t far = 0;
  for (const std::string& e : events) far += e.rfind("far ", 0) == 0;
  EXPECT_EQ(far, 0u);
  // Chunk 3 and 12 chunks end at node 59. Nothing is drawn at that node's polygon or walls, so its
  // cars call, for node + 1, comes first.
  EXPECT_EQ(events.front(), "cars 60") << "the far chunks' nodes still step";
}

TEST_F(TrackDrawWalkTest, VisibilityAndTexturesDecideOnlyTheRoadNotWhatFollowsItsNodes) {
  TrackFileWriter w = road(40);
  w.objects.push_back({13, 0, 0, 1, 0, 0, 0});
  fake_routine(kViewQuadVisible).eax = 0;
  fake_routine(kViewQuadVisibleClipped).eax = 0;
  run_frame(w, 12, 8);
  std::vector<std::string> want;
  // Eight chunks are all near, so dropping the "road " lines from the reference leaves exactly
  // what must survive when no quad is visible: walls, objects, marks and cars.
  for (const std::string& e : reference(w, 12, 8))
    if (e.rfind("road ", 0) != 0) want.push_back(e);
  walk_expect_same(events, want);
  // A texture entry of 0 draws no road either.
  fake_routine(kViewQuadVisible).eax = 1;
  for (uint32_t col = 0; col < 8; ++col) guest_w32(kTrackTextures + 32 * kRoadRows[0] + 4 * col, 0);
  events.clear();
  run_frame(w, 12, 8);
  size_t roads = 0;
  for (const std::string& e : events) roads += e.rfind("road ", 0) == 0;
  // Clearing one road row removes one of the two polygons at each node: 8 chunks of 4 nodes leave
  // 32.
  EXPECT_EQ(roads, 32u) << "only the right halves, surface 1";
}

TEST_F(TrackDrawWalkTest, SideWallsStandOnTheirEdgeAtTheirHeightAndSkipWhenTheirFarEndIsTooNear) {
  // One wall drawn alone: world points of the window, projected through the real routine.
  for (bool low : {false, true}) {
    SCOPED_TRACE(low);
    open_writer(road(40, low));
    camera_node = 12;
    window(12, 8);
    set_eye(0, 0x20000, -0x100000);
    guest_w8(kDepthShift, 0);
    guest_w32(kNearDepthUnshifted, kNear);
    guest_w32(kNearLateralLimit, 0x7FFFFFFF);
    guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
    call_routine(kTrackPrepareViewPoints);
    std::vector<std::vector<int32_t>> quads;
    FakeRoutine& quad = fake_routine(kTrackDrawQuad);
    // Replaces the recording body while the fake keeps popping 16 bytes. Each entry holds the
    // eight screen words first, then the view y of corners 0 and 1 at places 8 and 9.
    quad.body = [&](GuestCpuState& c) {
      std::vector<int32_t> q;
      for (uint32_t i = 0; i < 8; ++i) q.push_back(guest_rs32(guest_r32(c.esp + 12) + 4 * i));
      for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t v = guest_r32(guest_r32(c.esp + 8) + 4 * i);
        q.push_back(guest_rs32(v + 4));
      }
      quads.push_back(q);
    };
    // Each kind takes 76 bytes and each side wall two, so + 2 selects the wall of node 1. The
    // expected pair below is therefore asked for with node 1.
    const uint32_t pair = kChunkKinds + 76 * kNearKind + kCkSideFirst + 2;
    // Point 44 starts the second near chunk of the window.
    const uint32_t first = 44;
    cpu.eax = pair;
    cpu.ebx = first;
    cpu.ecx = kTiles;
    call_routine(kTrackDrawSide, {1, 32 + kWallBits, low ? 0u : 1u});
    ASSERT_EQ(quads.size(), 1u);
    const uint32_t g = first + wall_pair(false, false, 1, 0), k = first + wall_pair(false, false, 1, 1);
    const int32_t height = low ? 0xE666 : 0x20000;
    // The raised ends against the one-point projection of the world point lifted by the height.
    const uint32_t world = 0x05760000, view = 0x05760100, screen = 0x05760200;
    for (uint32_t e = 0; e < 2; ++e) {
      // Corner 0 stands above k and corner 1 above g, while the lower corners 2 and 3 are g and k,
      // so the four corners run round the wall's outline without crossing.
      Point p = read_point(kTrackPointBuffer + 12 * (e == 0 ? k : g));
      p.y += height;
      write_point(world, p);
      cpu.eax = world;
      cpu.edx = view;
      cpu.ebx = screen;
      call_routine(kTrackProjectPoint);
      EXPECT_EQ(quads[0][2 * e], guest_rs32(screen));
      EXPECT_EQ(quads[0][2 * e + 1], guest_rs32(screen + 4));
      EXPECT_EQ(quads[0][8 + e], guest_rs32(view + 4)) << "the raised view point";
    }
    EXPECT_EQ(quads[0][4], guest_rs32(kTrackScreenPoints + 8 * g));
    EXPECT_EQ(quads[0][6], guest_rs32(kTrackScreenPoints + 8 * k));
    // The far end nearer than the near depth: nothing.
    write_point(kTrackViewPoints + 12 * k, {0, 0, kNear - 1});
    // k now lies one unit nearer than the near depth while g keeps its own depth, so k alone must
    // be enough to drop the wall.
    quads.clear();
    cpu.eax = pair;
    cpu.ebx = first;
    cpu.ecx = kTiles;
    call_routine(kTrackDrawSide, {1, 32 + kWallBits, 1});
    EXPECT_TRUE(quads.empty());
  }
  // A tile with a variant offset draws the wall's whole texture through slot 0 at that variant.
  events.clear();
  cpu.eax = kChunkKinds + 76 * kNearKind + kCkSideSecond;
  cpu.ebx = 0;
  cpu.ecx = kTiles + 12;
  call_routine(kTrackDrawSide, {2, 32 + kWallBits, 1});
  ASSERT_EQ(events.size(), 1u);
  // The last 12 characters are the column and the slot. The call asked for column 2, and this
  // tile's variant offset makes it 3.
  EXPECT_EQ(events[0].substr(events[0].size() - 12), "col 3 slot 0");
}

TEST_F(TrackDrawWalkTest, TextureRowPastTheTableStopsTheRaceNamingTheTrack) {
  TrackFileWriter w = road(40);
  // The table has rows 0 to 143, so 144 is the first row outside it. Chunk 5 lies within the eight
  // chunks from chunk 3, so the walk's window does include it.
  w.chunks[5].attributes[3] = 144;
  const std::string message = fatal_message_of([&] { run_frame(w, 12, 8); });
  EXPECT_NE(message.find("simdata/misc/t1.trk"), std::string::npos) << message;
  EXPECT_NE(message.find("texture row 144"), std::string::npos) << message;
}

}  // namespace
