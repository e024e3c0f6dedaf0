#pragma once
// A synthetic straight road for the chunk walk: a flat road ten units wide (cross-section points
// 5, 0 and 10 are its left edge, centre and right edge), two chunk kinds written as the game's
// data would hold them (a near kind of four cross-sections and a far kind of one, two road
// polygons per cross-section, walls on both sides), the level-of-detail table choosing the near
// kind for the first ten chunks, the texture tile, and the texture tables.
#include <cstdint>
#include <vector>

#include "tests/game/scene/scene_draw_fixture.h"

namespace walk_test {
using scene_test::Point;
constexpr uint32_t kNearKind = 1, kFarKind = 2;
constexpr uint32_t kNearFirstPolygon = 0, kFarFirstPolygon = 8;
constexpr uint32_t kTiles = 0x05750000;   // tile 0: the road; tile 1: a variant offset of 1
constexpr uint8_t kRoadRows[2] = {3, 4};  // texture rows of surfaces 0 and 1
constexpr uint8_t kWallBits = 2;          // wall texture row 32 + 2
constexpr uint32_t kObjectTypes = 3;

// A polygon of the kinds: corner point indices, surface, nodes spanned.
struct WalkPolygon {
  uint8_t corners[4];
  uint8_t surface, nodes;
};

// Near kind, cross-section r: left half (no node), then right half (one node); listed near to far.
inline std::vector<WalkPolygon> near_polygons() {
  std::vector<WalkPolygon> out;
  for (uint8_t r = 0; r < 4; ++r) {
    const uint8_t a = static_cast<uint8_t>(11 * r), b = static_cast<uint8_t>(11 * (r + 1));
    out.push_back({{static_cast<uint8_t>(b + 5), static_cast<uint8_t>(a + 5), a, b}, 0, 0});
    out.push_back({{b, a, static_cast<uint8_t>(a + 10), static_cast<uint8_t>(b + 10)}, 1, 1});
  }
  return out;
}
inline std::vector<WalkPolygon> far_polygons() { return {{{16, 5, 0, 11}, 0, 2}, {{11, 0, 10, 21}, 1, 2}}; }
// Side wall pairs (near point, far point) of each node position: first side the left edge.
inline uint8_t wall_pair(bool far_kind, bool second, uint32_t r, uint32_t end) {
  const uint32_t j = second ? 10 : 5;
  return static_cast<uint8_t>(far_kind ? (end == 0 ? j : 11 + j) : (end == 0 ? 11 * r + j : 11 * (r + 1) + j));
}
}  // namespace walk_test

class TrackDrawWalkFixture : public TrackDrawTest {
 protected:
  void SetUp() override {
    TrackDrawTest::SetUp();
    using namespace walk_test;
    track_tables_write();
    for (uint32_t k : {kNearKind, kFarKind}) {
      const uint32_t kind = kChunkKinds + 76 * k;
      const bool far = k == kFarKind;
      guest_w32(kind + kCkPoints, far ? 11 : 44);
      guest_w32(kind + kCkPolygons, far ? 2 : 8);
      guest_w32(kind + kCkFirstPolygon, far ? kFarFirstPolygon : kNearFirstPolygon);
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t e = 0; e < 2; ++e) {
          guest_w8(kind + kCkSideFirst + 2 * r + e, wall_pair(far, false, r, e));
          guest_w8(kind + kCkSideSecond + 2 * r + e, wall_pair(far, true, r, e));
        }
      uint32_t at = kind + 24;
      for (uint32_t r = 0; r < 4; ++r) {
        if (!far || r == 0)
          for (uint8_t j = 0; j <= 10; ++j) guest_w8(at++, j);
        guest_w8(at++, 255);
      }
    }
    const std::vector<WalkPolygon> polygons[2] = {near_polygons(), far_polygons()};
    uint32_t index = 0;
    for (const auto& list : polygons)
      for (const WalkPolygon& p : list) {
        const uint32_t a = kTrackPolygons + 11 * index++;
        for (uint32_t i = 0; i < 4; ++i) guest_w8(a + i, p.corners[i]);
        guest_w8(a + kTpSurface, p.surface);
        guest_w32(a + kTpTile, kTiles);
        guest_w8(a + kTpNodes, p.nodes);
      }
    for (uint32_t row = 0; row < kTrackKindRows; ++row)
      for (uint32_t col = 0; col < kTrackKindColumns; ++col)
        guest_w32(kTrackKindTable + 4 * (64 * row + col), col < 10 ? kNearKind : kFarKind);
    for (uint32_t row = 0; row < 20; ++row) guest_w32(kFarKindTable + 24 * row, kFarKind);
    guest_w32(kTiles + kTtUShift, 0);
    guest_w32(kTiles + kTtUIndex, 0);
    guest_w32(kTiles + kTtVariant, 0);
    guest_w32(kTiles + 12 + kTtUShift, 1);
    guest_w32(kTiles + 12 + kTtUIndex, 1);
    guest_w32(kTiles + 12 + kTtVariant, 1);
  }

  // A flat straight road: point 0 of each cross-section on the node, 1..5 a unit apart to the
  // left, 6..10 to the right; walls on both sides; the given objects.
  static TrackFileWriter road(uint32_t chunks, bool low_walls = false) {
    using namespace walk_test;
    TrackFileWriter w = TrackFileWriter::straight(chunks);
    for (TrackNodeSpec& n : w.nodes) {
      n.x = 0;
      n.y = 0;
    }
    for (TrackChunkSpec& k : w.chunks) {
      k.attributes[1] = static_cast<uint8_t>(kWallFirstSide | kWallSecondSide | kWallBits | (low_walls ? kWallLow : 0));
      k.attributes[2] = kRoadRows[0];
      k.attributes[3] = kRoadRows[1];
      for (auto& row : k.points)
        for (int j = 0; j < 11; ++j) {
          row[j][0] = static_cast<int16_t>(j == 0 ? 0 : (j <= 5 ? -128 : 128));
          row[j][1] = 0;
          row[j][2] = 0;
        }
    }
    w.types = {{0, 4, 1, 0, 0x20000, 0, 0x30000}, {0, 1, 0, 0, 0x10000, 0, 0x10000}, {0, 6, 2, 3, 0x20000, 0x20000, 0x20000}};
    w.objects.clear();
    return w;
  }

  // Streams the window to chunk `cc` and builds it for `d` chunks from the camera's node.
  void window(int32_t camera_node, uint32_t d) {
    guest_w32(kTsDrawn, d);
    guest_w32(kMainCamera + kCamNode, x86_u32(camera_node));
    cpu.eax = x86_u32(camera_node / 4);
    call_routine(kTrackStreamWindow);
    cpu.eax = x86_u32(camera_node);
    cpu.edx = x86_u32(camera_node / 4);
    cpu.ebx = d;
    call_routine(kTrackBuildWindow);
  }
};
