// The drawable window against a reference emission written from the level-of-detail rules, the
// track-side objects' corner points against their formulas, the far list, and the bounds of the
// point buffers.
#include <cmath>

#include "tests/game/scene/scene_track_fixture.h"

namespace {

// Checks what the window, object, far-list and point-copy routines leave in guest memory against
// points worked out here. SetUp fills the kind lists, the level-of-detail table and the sine table
// with simple patterns, so that reference() can pick a chunk's expected points by the same rule
// and buffer() can read the emitted ones back. A test opens a track, which already streams the
// chunks around chunk 0, moves the ring if it needs others, and then builds a window or runs the
// camera update. The object search is a fake, and its call count also tells how often the window
// was rebuilt.
constexpr double kWindowPi = 3.14159265358979323846;

using scene_test::Point;

class SceneWindowTest : public SceneTrackTest {
 protected:
  void SetUp() override {
    SceneTrackTest::SetUp();
    dispatch_table_set(kTrackUpdateForCamera, track_update_for_camera);
    find_first = &fake_routine(kTrackObjectsFindFirst);
    // Nodes come four to a chunk, so chunk c.eax starts at node 4 * c.eax and the search takes the
    // first object at or after it. For chunk 2 and objects at nodes 4 and 9 it stops on index 1.
    // The loop relies on the objects being sorted by node.
    find_first->body = [](GuestCpuState& c) {  // the cursor on the chunk's first object
      const uint32_t first = guest_r32(kTrackFirstObjectPtr), count = guest_r32(kTsObjectCount);
      uint32_t m = 0;
      while (m < count && guest_rs32(first + 16 * m) < static_cast<int32_t>(4 * c.eax)) ++m;
      // No object at or after the chunk: the cursor wraps to object 0, as a circuit needs. With no
      // objects at all m is 0 as well, and the key of -1 set below tells the two apart.
      if (m == count) m = 0;
      guest_w32(kTsObjectCursor, m);
      guest_w32(kTsObjectKey, count == 0 ? 0xFFFFFFFFu : guest_r32(first + 16 * m));
      guest_w32(kTsObjectsHandled, 0);
      guest_w32(kTsObjectPointCount, 0);
      guest_w32(kTsObjectPointNext, 0);
      c.eax = guest_r32(kTsObjectKey);
    };
    // Kind k draws the points j of each cross-section r with (j + r) % (k % 3 + 1) == 0; kind 7's
    // third list is empty.
    for (uint32_t k = 0; k < 30; ++k) {
      // A kind's four lists start 24 bytes into its 76-byte record, each closed by 255. A kind
      // divisible by 3 lists all 11 points, so its lists take 4 * 12 = 48 bytes and end at byte
      // 72, still inside the record. Kind 4 has step 2: section 0 lists the even points, section 1
      // the odd ones. reference() repeats this rule, so the two must change together.
      uint32_t at = kChunkKinds + 76 * k + 24;
      for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t j = 0; j <= 10; ++j) {
          if (k == 7 && r == 2) break;
          if ((j + r) % (k % 3 + 1) == 0) guest_w8(at++, static_cast<uint8_t>(j));
        }
        guest_w8(at++, 255);
      }
    }
    // The level-of-detail table by its rows: near, middle and far kinds.
    const uint32_t rows[20][3] = {{5, 6, 7},   {13, 14, 15}, {8, 9, 10},   {0, 1, 2},    {4, 11, 12},
                                  {4, 11, 12}, {0, 1, 2},    {16, 17, 18}, {0, 22, 2},   {19, 20, 21},
                                  {0, 1, 2},   {4, 4, 2},    {23, 24, 25}, {26, 27, 28}, {13, 14, 15},
                                  {13, 14, 15}, {29, 29, 15}, {29, 29, 15}, {29, 29, 15}, {0, 1, 2}};
    // Each row has 64 columns, one per chunk of distance from the window's first: 0 to 8 take the
    // near kind, 9 the middle one, 10 and up the far one.
    for (uint32_t row = 0; row < 20; ++row)
      for (uint32_t col = 0; col < 64; ++col)
        guest_w32(kTrackKindTable + 4 * (64 * row + col), rows[row][col <= 8 ? 0 : (col == 9 ? 1 : 2)]);
    // A far-kind row is 24 bytes wide and only its first word is set. Multiplying by 7 gives
    // neighbouring road classes different kinds.
    for (uint32_t row = 0; row < 20; ++row) guest_w32(kFarKindTable + 24 * row, (row * 7) % 30);
    // A quarter wave in 256 steps, scaled so that 1.0 is 65536. It has 257 entries because
    // mirroring the second quarter reads entry 256 itself, the peak.
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * kWindowPi / 512.0) * 65536.0)));
  }

  uint32_t lod(uint32_t road_class, int32_t column) const {
    return guest_r32(kTrackKindTable + 4 * (64 * road_class + static_cast<uint32_t>(column)));
  }
  // The points chunk n emits in kind k for `rows` cross-sections, from the decoded points.
  std::vector<Point> reference(uint32_t n, uint32_t kind, uint32_t rows) const {
    // The points lie 11 to a cross-section, so point j of section r is all[11 * r + j]. The order
    // of out matters, since tests compare it element by element with the buffer: section by
    // section, j ascending.
    const std::vector<Point> all = expected_points(n % writer.chunks.size(), guest_r32(kTsNodeMask));
    std::vector<Point> out;
    for (uint32_t r = 0; r < rows; ++r) {
      if (kind == 7 && r == 2) continue;
      for (uint32_t j = 0; j <= 10; ++j)
        if ((j + r) % (kind % 3 + 1) == 0) out.push_back(all[11 * r + j]);
    }
    return out;
  }
  std::vector<Point> buffer(uint32_t base, uint32_t first, uint32_t count) const {
    std::vector<Point> out;
    for (uint32_t i = first; i < first + count; ++i)
      out.push_back({guest_rs32(base + 12 * i), guest_rs32(base + 12 * i + 4), guest_rs32(base + 12 * i + 8)});
    return out;
  }
  // Asks for n whole chunks from `first`. The routine adds one cross-section of the chunk after
  // them, so a check of the result has to cover n + 1 chunk entries.
  void build(int32_t node, uint32_t first, uint32_t n) {
    cpu.eax = static_cast<uint32_t>(node);
    cpu.edx = first;
    cpu.ebx = n;
    call_routine(kTrackBuildWindow);
  }
  FakeRoutine* find_first = nullptr;
};

}  // namespace

TEST_F(SceneWindowTest, WindowHoldsEachChunkInTheKindOfItsClassAndDistance) {
  TrackFileWriter w = TrackFileWriter::closed(128, 300);
  // Dividing by 4 gives the nodes of one chunk the same class, so chunk c has class c % 20 and the
  // 61 chunks of a window pass through every row of the table.
  for (uint32_t n = 0; n < w.nodes.size(); ++n) w.nodes[n].road_class = static_cast<uint8_t>((n / 4) % 20);
  w.objects.clear();
  open_writer(w);
  // From chunk 100 the window runs to 160, so it crosses the circuit's join: k = 28 is chunk 0
  // again and k = 60 is chunk 32.
  for (int32_t camera_chunk : {0, 3, 100}) {
    SCOPED_TRACE(camera_chunk);
    cpu.eax = static_cast<uint32_t>(camera_chunk);
    // The window is built from decoded points, so the ring has to be moved to the camera's chunk
    // before build() runs.
    call_routine(kTrackStreamWindow);
    build(4 * camera_chunk + 2, static_cast<uint32_t>(camera_chunk), 60);
    EXPECT_EQ(guest_r32(kTsCachedCameraNode), static_cast<uint32_t>(4 * camera_chunk + 2));
    EXPECT_EQ(guest_r32(kTsWindowFirstChunk), static_cast<uint32_t>(camera_chunk));
    // Running total of the points so far. Each chunk must start exactly where the one before it
    // ended, so a gap or an overlap shows at the first chunk it touches.
    uint32_t next = 0;
    for (uint32_t k = 0; k <= 60; ++k) {
      const uint32_t chunk = (static_cast<uint32_t>(camera_chunk) + k) % 128;
      // The column is the distance k from the window's first chunk, not the chunk number: with the
      // camera at chunk 100, chunk 0 is looked up in column 28, a far kind.
      const uint32_t kind = lod((chunk) % 20, static_cast<int32_t>(k));
      const std::vector<Point> want = reference(chunk, kind, k == 60 ? 1 : 4);
      const uint32_t entry = kTrackChunks + 6 * chunk;
      ASSERT_EQ(guest_r8(entry + kTcKind), kind) << "chunk " << chunk;
      ASSERT_EQ(guest_r16(entry + kTcFirst), next) << "chunk " << chunk;
      ASSERT_EQ(guest_r16(entry + kTcCount), want.size()) << "chunk " << chunk;
      EXPECT_EQ(buffer(kTrackPointBuffer, next, static_cast<uint32_t>(want.size())), want) << "chunk " << chunk;
      next += static_cast<uint32_t>(want.size());
    }
    EXPECT_EQ(guest_r32(kTrackPointNext), next);
    EXPECT_EQ(guest_r32(kTrackPointTotal), next);
  }
}

TEST_F(SceneWindowTest, WindowOfOneChunkEmitsItWholeAndOneSectionOfTheNext) {
  open_writer(TrackFileWriter::straight(80));
  // Node 40 is the first of chunk 10. The chunk entries are 6 bytes each, hence offsets 60 and 66
  // for chunks 10 and 11. Both chunks are in the ring from opening the track.
  build(40, 10, 1);
  const uint32_t kind10 = guest_r8(kTrackChunks + 60 + kTcKind), kind11 = guest_r8(kTrackChunks + 66 + kTcKind);
  EXPECT_EQ(guest_r16(kTrackChunks + 60 + kTcCount), reference(10, kind10, 4).size());
  EXPECT_EQ(guest_r16(kTrackChunks + 66 + kTcCount), reference(11, kind11, 1).size());
  EXPECT_TRUE(coll_flags->calls.size() == 1);
  EXPECT_EQ(guest_r32(kTsObjectPointCount), 0u);  // no objects in a one-chunk window
}

TEST_F(SceneWindowTest, BuffersStopAtTheirRoom) {
  TrackFileWriter w = TrackFileWriter::straight(200);
  w.types.clear();
  // Form 6 gives an object six corner points, the largest count used in these tests. Four such
  // objects on every node ask for far more room than the point buffer has.
  w.types.push_back({0, 6, 0, 0, 0x20000, 0x10000, 0x30000});
  w.objects.clear();
  for (uint32_t i = 0; i < 1000; ++i) w.objects.push_back({static_cast<int32_t>(i / 4), 0, 0, 0, 0, 0, 0});
  for (TrackNodeSpec& node : w.nodes) node.road_class = 3;  // all 11 points near
  open_writer(w);
  for (uint32_t kind = 0; kind < 30; ++kind) {  // every kind draws every point
    uint32_t at = kChunkKinds + 76 * kind + 24;
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t j = 0; j <= 10; ++j) guest_w8(at++, static_cast<uint8_t>(j));
      guest_w8(at++, 255);
    }
  }
  // Marks the 256 bytes behind each buffer, so that even one point written past the last place
  // changes a byte checked at the end.
  std::memset(guest_ptr(kTrackPointBuffer + 12 * kTrackPointCapacity), 0x5A, 256);
  std::memset(guest_ptr(kObjectPointBuffer + 12 * kObjectPointCapacity), 0x5A, 256);
  // With all lists full, 120 chunks and one more section ask for 120 * 44 + 11 = 5291 points.
  build(0, 0, 120);  // more than the buffer holds
  EXPECT_EQ(guest_r32(kTrackPointNext), kTrackPointCapacity);
  EXPECT_LE(guest_r32(kTsObjectPointNext), kObjectPointCapacity);
  // Track points fill their buffer to the last place, while the object buffer may end up to five
  // places short: that is the most that can remain when a six-point object no longer fits.
  EXPECT_GT(guest_r32(kTsObjectPointNext), kObjectPointCapacity - 6);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(guest_r8(kTrackPointBuffer + 12 * kTrackPointCapacity + i), 0x5A);
    ASSERT_EQ(guest_r8(kObjectPointBuffer + 12 * kObjectPointCapacity + i), 0x5A);
  }
}

TEST_F(SceneWindowTest, ObjectCornersStandingAndHit) {
  struct Case {
    const char* name;
    uint8_t form, turn;
    bool hit;
  };
  // Turns 64 and 65 sit on either side of the point where a hit object falls the other way. The
  // two pairs check the extra points of form 6, standing and hit.
  const Case cases[] = {{"one point", 1, 0, false}, {"standing quad", 4, 30, false}, {"hit, turn 64", 4, 64, true},
                        {"hit, turn 65", 4, 65, true}, {"standing pair", 6, 200, false}, {"hit pair", 6, 10, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TrackFileWriter w = TrackFileWriter::straight(64);
    w.nodes[8].heading = 0x0900;
    w.types = {{0, k.form, 0, 0, 0x28000, 0x18000, 0x34000}};
    w.objects = {{8, 0, k.turn, 0, 12, -3, 7}};
    w.hit_objects = 1;
    open_writer(w, k.name);
    // The routine reads a pointer here and one byte per object behind it; byte 0 belongs to the
    // only object.
    guest_w32(kObjectHitFlags, 0x05700000);
    guest_w8(0x05700000, k.hit ? 1 : 0);
    build(8, 2, 2);
    // A full circle is 1024 steps. Bit 0x100 mirrors the index in the second and fourth quarters
    // and bit 0x200 negates the lower half, so the quarter-wave table is enough: 256 reads entry
    // 256 and gives 65536, 768 gives -65536.
    auto sine = [&](uint32_t a) {
      uint32_t i = a & 0xFF;
      if (a & 0x100) i = 256 - i;
      const int32_t v = guest_rs32(kSineTable + 4 * i);
      return (a & 0x200) ? -v : v;
    };
    auto cosine = [&](uint32_t a) { return sine(a + 256); };
    const TrackNodeSpec& n = writer.nodes[8];
    // The object's offsets count in units of 256 of the node's coordinates, so 12 moves it by
    // 3072.
    const int32_t px = n.x + 12 * 256, py = n.y - 3 * 256, pz = n.z + 7 * 256;
    std::vector<Point> want;
    if (k.form == 1) {
      want.push_back({px, py, pz});
    } else {
      // Turn and heading are brought to one scale before adding. After the shift by 14 a turn unit
      // is 4 steps of the 1024, so turn 64 is 256, a quarter circle, and heading 0x0900 is 144
      // steps. Turn 30 gives -(120 + 144) = -264.
      const int32_t a = -((k.turn << 16) + (0x0900 << 10));
      const uint32_t alpha = static_cast<uint32_t>(a >> 14);
      // Half the width with 8 fraction bits dropped: 0x28000 >> 9 = 320. The sine loses 8 bits
      // too, so the product is back at full scale: 256 * 320 = 81920, half of 0x28000. Shifting
      // after the multiplication instead would round differently.
      const int32_t hw = 0x28000 >> 9;
      const int32_t A = (sine(alpha) >> 8) * hw, B = (cosine(alpha) >> 8) * hw;
      int32_t H = 0x34000, dx = 0, dz = 0, lay = a;
      // A hit object lies flat: its height becomes 0 and its top edge moves along the ground by
      // the former height, a quarter circle (0x400000) from the object's angle, or three quarters
      // from turn 65 on.
      if (k.hit) {
        H = 0;
        lay = (k.turn >= 65 ? 0xC00000 : 0x400000) - ((k.turn << 16) + (0x0900 << 10));
        const uint32_t a2 = static_cast<uint32_t>(lay >> 14);
        dx = (cosine(a2) >> 8) * (0x34000 >> 8);
        dz = (sine(a2) >> 8) * (0x34000 >> 8);
      }
      // The order is part of the result: the two top corners, then the two bottom ones going back.
      want = {{px - B + dx, py + H, pz - A + dz}, {px + B + dx, py + H, pz + A + dz}, {px + B, py, pz + A}, {px - B, py, pz - A}};
      // The side's two points start from the right-hand corner and do not take dx and dz. For a
      // hit object H is 0, so both fall on the same place.
      if (k.form == 6) {
        const uint32_t a3 = static_cast<uint32_t>(lay >> 14) + 256;
        const int32_t U = (cosine(a3) >> 8) * (0x18000 >> 8), V = (sine(a3) >> 8) * (0x18000 >> 8);
        want.push_back({px + B + U, py + H, pz + A + V});
        want.push_back({px + B + U, py, pz + A + V});
      }
    }
    EXPECT_EQ(guest_r32(kTsObjectPointCount), want.size());
    EXPECT_EQ(buffer(kObjectPointBuffer, 0, static_cast<uint32_t>(want.size())), want);
    EXPECT_EQ(guest_r32(kTsObjectsHandled), 1u);
    EXPECT_EQ(guest_rs32(kTsObjectKey), -1);  // past the last object of an open road
  }
}

TEST_F(SceneWindowTest, CursorWrapsOnACircuitAndStopsAtTheNodeItStartedFrom) {
  TrackFileWriter w = TrackFileWriter::closed(128, 300);
  w.objects = {{4, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0}};
  open_writer(w);
  // Both objects sit on node 4. After the second the cursor wraps to the first, whose key equals
  // the one the walk began with, and that ends it; otherwise the same objects would be emitted
  // again.
  build(4, 1, 3);
  EXPECT_EQ(guest_r32(kTsObjectsHandled), 2u);  // both, once: then the key is -1
  EXPECT_EQ(guest_rs32(kTsObjectKey), -1);
  EXPECT_EQ(guest_r32(kTsObjectPointCount), 8u);
  w.objects = {{4, 0, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0, 0}};
  open_writer(w, "t2");
  build(8, 2, 3);  // starts at object 1 (node 9), wraps to object 0 whose key is another node
  EXPECT_EQ(guest_r32(kTsObjectsHandled), 1u);
  EXPECT_EQ(guest_r32(kTsObjectKey), 4u);
}

TEST_F(SceneWindowTest, CameraUpdateRebuildsOnANewChunkAndTheFarListOnRefresh) {
  TrackFileWriter w = TrackFileWriter::straight(100);
  for (uint32_t n = 0; n < w.nodes.size(); ++n) w.nodes[n].road_class = static_cast<uint8_t>(n % 20);
  open_writer(w);
  constexpr uint32_t cam = 0x4F9000;
  // Sets the far-list flag and the refresh word before each call and expects both to be 0
  // afterwards, whether or not anything was rebuilt.
  auto update = [&](int32_t node, uint32_t refresh) {
    guest_w32(cam + kCamNode, static_cast<uint32_t>(node));
    guest_w32(cam + kCamRefresh, refresh);
    guest_w32(kFarListFlag, 1);
    cpu.eax = cam;
    call_routine(kTrackUpdateForCamera);
    EXPECT_EQ(guest_r32(kFarListFlag), 0u);
    EXPECT_EQ(guest_r32(cam + kCamRefresh), 0u);
  };
  update(4, 1);  // chunk 1: the far list is chunks -3..-1 as 0, then 0 and 1
  EXPECT_EQ(find_first->calls.size(), 1u);
  EXPECT_EQ(guest_rs32(kTsCachedFarChunk), -3);
  std::vector<Point> want;
  // The list starts four chunks before the one after the camera's, so it has five entries, and
  // chunks before the road's start repeat chunk 0. Only the first cross-section counts: chunk 0
  // has kind 0 and gives 11 points, chunk 1 has class 4, kind 28, step 2 and gives 6, in total 4 *
  // 11 + 6 = 50.
  for (uint32_t chunk : {0u, 0u, 0u, 0u, 1u}) {
    const uint32_t kind = (((4 * chunk) % 20) * 7) % 30;
    const std::vector<Point> all = expected_points(chunk, 0xFFFFFFFFu);
    for (uint32_t j = 0; j <= 10; ++j)
      if (j % (kind % 3 + 1) == 0) want.push_back(all[j]);
  }
  EXPECT_EQ(guest_r32(kFarPointCount), want.size());
  EXPECT_EQ(buffer(kFarPointBuffer, 0, static_cast<uint32_t>(want.size())), want);
  EXPECT_EQ(guest_r8(kTrackChunks + 6 + kTcFarKind), ((4 % 20) * 7) % 30);
  update(7, 0);  // same chunk: no rebuild
  EXPECT_EQ(find_first->calls.size(), 1u);
  update(8, 0);  // next chunk: rebuild; the ring moved along
  EXPECT_EQ(find_first->calls.size(), 2u);
  EXPECT_EQ(guest_r32(kTsHead), 64u);
  EXPECT_EQ(guest_r32(kTsCachedCameraNode), 8u);
}

TEST_F(SceneWindowTest, KindRecordAndChunkPointCopy) {
  TrackFileWriter w = TrackFileWriter::straight(80);
  w.nodes[12].road_class = 9;
  open_writer(w);
  // Columns on both sides of the kind changes at 9 and 10: class 9 gives kind 19 for 0 and 8, 20
  // for 9, and 21 for 10 and 63.
  for (uint32_t column : {0u, 8u, 9u, 10u, 63u}) {
    cpu.eax = 12;
    cpu.edx = column;
    const uint32_t kind = lod(9, static_cast<int32_t>(column));
    EXPECT_EQ(call_routine(kTrackKindRecord), 0x4C49ECu + 76 * kind);
    EXPECT_EQ(cpu.edx, kind);
  }
  // Written before the copy and read back after it, so a copy that runs over into the name is
  // noticed.
  guest_string_write(kTrackName, "tracknameisintact");
  cpu.eax = 5;
  call_routine(kTrackCopyChunkPoints);
  const std::vector<Point> all = expected_points(5, 0xFFFFFFFFu);
  // Rows are 132 bytes, 11 points, apart, so a row's twelfth point is the first of the next row.
  // The last row has no next one and is checked for 11 only.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < (r == 3 ? 11u : 12u); ++k)
      EXPECT_EQ(buffer(kChunkPointCopy + 132 * r, k, 1)[0], all[11 * r + k]) << r << "," << k;
  char name[32];
  guest_string_read(kTrackName, name, sizeof name);
  EXPECT_STREQ(name, "tracknameisintact");
}

TEST_F(SceneWindowTest, AListThatIsNotAscendingEndsWhereItsIndexPassesTen) {
  open_writer(TrackFileWriter::straight(80));
  // The chunk's kind: lists {5, 3}, {}, {10}, then 7s with no end byte in the rest of the kind.
  const uint32_t kind = lod(writer.nodes[0].road_class, 0);
  // Section 0 takes 5, then looks for 3 among the higher indices and passes 10 without finding it.
  // The rest of that list must still be skipped up to its 255, or section 1 would start on the 3
  // instead of being empty. In section 3 the second 7 is never matched, which ends a list that has
  // no end byte.
  const uint32_t at = kChunkKinds + 76 * kind + 24;
  std::memset(guest_ptr(at), 7, 48);
  const uint8_t lists[] = {5, 3, 255, 255, 10, 255};
  std::memcpy(guest_ptr(at), lists, sizeof lists);
  cpu.eax = 0;
  cpu.edx = 0;
  cpu.ebx = 4;
  cpu.ecx = 0;
  EXPECT_EQ(call_routine(kTrackEmitChunkPoints), 3u);  // 5 of section 0, 10 of section 2, 7 of section 3
  const std::vector<Point> all = expected_points(0, 0xFFFFFFFFu);
  EXPECT_EQ(buffer(kTrackPointBuffer, 0, 3), (std::vector<Point>{all[5], all[22 + 10], all[33 + 7]}));
}
