#pragma once
// Fixture for the polygon dispatchers: their routines registered, an object's texture-coordinate
// table, screen points and index lists in ObjectDrawState, and recorders at the addresses of the
// rasterizers they call, which keep the arguments and the arrays they point at.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

namespace dispatch_test {

constexpr uint32_t kTexCoords = 0x06000000;    // 8-byte {u, v} entries
constexpr uint32_t kScreen = 0x06010000;       // 8-byte {x, y} entries
constexpr uint32_t kTexList = 0x06020000;      // texture-coordinate indices
constexpr uint32_t kVertexList = 0x06020100;   // vertex indices
constexpr uint32_t kImage = 0x06030000;

// What a rasterizer was called with: its arguments and the words its array arguments hold.
struct Call {
  uint32_t rasterizer;
  std::vector<uint32_t> args;
  std::vector<int32_t> tex, pts;  // the arrays, as int32 pairs
  bool operator==(const Call&) const = default;
};

// Array lengths (in int32 words) of each rasterizer's texture and point arguments.
struct Layout {
  uint32_t address;
  uint32_t arg_count;
  int tex_words, pts_words;  // 0: the argument is not an array of pairs
  int pts_arg;               // which argument holds the points
};

inline const std::vector<Layout>& layouts() {
  static const std::vector<Layout> l = {
      {kRasterTexTriangleInt, 3, 6, 6, 2},        {kRasterTexTriangleKeyedInt, 3, 6, 6, 2},
      {kRasterTexTriangleShadowInt, 3, 6, 6, 2},  {kRasterTexQuad, 3, 8, 8, 2},
      {kRasterTexQuadKeyed, 3, 8, 8, 2},          {kRasterTexQuadShadow, 3, 8, 8, 2},
      {kRasterDrawShapeTrisIndexed, 3, 0, 0, 0},  {kRasterDrawShapeTrisIndexedKeyed, 3, 0, 0, 0},
      {kRasterDrawShapeTrisShadowIdx, 3, 0, 0, 0}, {kRasterDrawShapeQuad, 2, 0, 8, 1},
      {kRasterDrawShapeQuadKeyed, 2, 0, 8, 1},    {kRasterDrawShapeQuadShadow, 2, 0, 8, 1},
  };
  return l;
}

}  // namespace dispatch_test

class DispatchTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    using namespace dispatch_test;
    install_routines(r3d_texture_routines, r3d_texture_routine_count);
    for (const Layout& l : layouts()) {
      FakeRoutine& f = fake_routine(l.address);
      f.body = [this, l](GuestCpuState& c) {
        Call call{l.address, {}, {}, {}};
        for (uint32_t i = 0; i < l.arg_count; ++i) call.args.push_back(guest_r32(c.esp + 4 + 4 * i));
        for (int i = 0; i < l.tex_words; ++i) call.tex.push_back(guest_rs32(call.args[1] + 4 * static_cast<uint32_t>(i)));
        for (int i = 0; i < l.pts_words; ++i)
          call.pts.push_back(guest_rs32(call.args[static_cast<size_t>(l.pts_arg)] + 4 * static_cast<uint32_t>(i)));
        calls.push_back(call);
        c.eax = 0x600D0000 + static_cast<uint32_t>(calls.size());
      };
    }
    // Entry j of the texture-coordinate table is (100 + j, 200 + j); screen point i is
    // (1000 + i, 2000 + i).
    for (uint32_t j = 0; j < 16; ++j) {
      guest_w32(kTexCoords + 8 * j, 100 + j);
      guest_w32(kTexCoords + 8 * j + 4, 200 + j);
      guest_w32(kScreen + 8 * j, 1000 + j);
      guest_w32(kScreen + 8 * j + 4, 2000 + j);
    }
    guest_w32(kDrawSourceTexCoords, kTexCoords);
    guest_w32(kDrawSourceScreen, kScreen);
    guest_w32(kDrawImage, kImage);
    set_lists({7, 2, 11, 5}, {9, 4, 14, 1});
  }
  // Writes the two index lists and points the cursors at them.
  static void set_lists(const std::vector<uint32_t>& tex, const std::vector<uint32_t>& vertices) {
    using namespace dispatch_test;
    for (size_t i = 0; i < tex.size(); ++i) guest_w32(kTexList + 4 * static_cast<uint32_t>(i), tex[i]);
    for (size_t i = 0; i < vertices.size(); ++i) guest_w32(kVertexList + 4 * static_cast<uint32_t>(i), vertices[i]);
    guest_w32(kDrawTextureList, kTexList);
    guest_w32(kDrawVertexList, kVertexList);
  }

 public:
  // The pair words of texture-coordinate entries and screen points, by entry number.
  static std::vector<int32_t> tex_of(const std::vector<uint32_t>& entries, int shift = 0) {
    std::vector<int32_t> out;
    for (uint32_t j : entries) {
      out.push_back(static_cast<int32_t>((100 + j) << shift));
      out.push_back(static_cast<int32_t>((200 + j) << shift));
    }
    return out;
  }
  static std::vector<int32_t> pts_of(const std::vector<uint32_t>& vertices) {
    std::vector<int32_t> out;
    for (uint32_t i : vertices) {
      out.push_back(static_cast<int32_t>(1000 + i));
      out.push_back(static_cast<int32_t>(2000 + i));
    }
    return out;
  }

 protected:
  std::vector<dispatch_test::Call> calls;
};
