#pragma once
// The capture over the real emulated DirectDraw and frame hand-off: a primary surface of 640 x 480
// with its spare columns (pitch 848), the game's drawing target set up as the back buffer's view
// (a block of the same layout), and a presenter stand-in that records every captured frame it is
// handed.
#include <cstring>
#include <vector>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/capture_state.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "tests/devices/ddraw/ddraw_fixture.h"

namespace render3d_test {

constexpr uint32_t kBack = 0x3000000;       // the game's back buffer (frame address)
constexpr uint32_t kOther = 0x3200000;      // a second frame of the same layout
constexpr uint32_t kRowTable = 0x3400000;   // the target's row offset table
constexpr uint32_t kData = 0x3500000;       // points, images and tables of the tests
constexpr int32_t kPitch = 848;
constexpr int32_t kHeight = 480;
constexpr int32_t kView = 640;
constexpr int32_t kSpare = 104;

struct Upload {
  int32_t sequence, prim_count, present_x_offset, view_width, extra_frame, shade_count;
  uint32_t surface, blend_table;
  std::vector<uint8_t> frame_copy, snapshot;
  std::vector<CapturePrimitive> prims;
};

inline std::vector<Upload>& uploads() {
  static std::vector<Upload> u;
  return u;
}

class CaptureTest : public DdrawTest {
 protected:
  void SetUp() override {
    DdrawTest::SetUp();
    enh_capture_reset();
    enh_capture_force_in_force(1);
    uploads().clear();
    FrameHandoffHooks hooks{};
    hooks.enh_enabled = [] { return true; };
    hooks.presenter_started = [] { return true; };
    hooks.enh_capture_depth = enh_capture_depth;
    hooks.present_enhanced_upload = [](const CaptureFrame* f, const uint8_t*) {
      size_t n = static_cast<size_t>(f->pitch) * f->height;
      uploads().push_back({f->sequence, f->prim_count, f->present_x_offset, f->view_width, f->extra_frame,
                           f->shade_count, f->surface, f->blend_table,
                           std::vector<uint8_t>(f->frame_copy, f->frame_copy + n),
                           std::vector<uint8_t>(f->snapshot, f->snapshot + n),
                           std::vector<CapturePrimitive>(f->prims, f->prims + f->prim_count)});
      return true;
    };
    frame_handoff_set_hooks(hooks);
    primary = create_primary(true);
    uint8_t palette[768] = {};
    host_frame_submit(guest_ptr(surface_pixels()), kView, kHeight, kPitch, palette, true);  // a latest palette
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kPitch; ++x) {
        guest_w8(kBack + y * kPitch + x, picture(x, y));
        guest_w8(kOther + y * kPitch + x, picture(x + 1, y));
      }
    }
    target(kBack, kView);
  }
  void TearDown() override {
    enh_capture_reset();
    frame_handoff_reset();
    DdrawTest::TearDown();
  }

  // The start picture: no pixel of colour 255.
  static uint8_t picture(int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 3) % 250); }

  uint32_t surface_pixels() {
    uint32_t w, h, p;
    return ddraw_primary_get(&w, &h, &p);
  }
  uint32_t primary_frame() { return surface_pixels() - kSpare; }

  // The drawing target: `width` columns centred in a frame of kPitch at `frame`.
  void target(uint32_t frame, int32_t width, int32_t pitch = kPitch, int32_t height = kHeight) {
    int32_t x = (pitch - width) / 2;
    for (int32_t r = 0; r < height && r < 2048; ++r) guest_w32(kRowTable + 4 * r, static_cast<uint32_t>(r * pitch + x));
    guest_w32(kDrawContext + kBmpWidth, static_cast<uint32_t>(width));
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, frame);
    guest_w32(kScreenHeader + kBmpHeight, static_cast<uint32_t>(height));
    clip(0, 0, width, height);
  }
  void clip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(left));
    guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(top));
    guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(right));
    guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(bottom));
  }

  // An 8-bit image of the game's shape format at `at`: header (format code, width, height), texels.
  static void image(uint32_t at, uint16_t w, uint16_t h, uint8_t format = 0x7B) {
    std::memset(guest_ptr(at), 0, 16);
    guest_w8(at, format);
    guest_w16(at + 4, w);
    guest_w16(at + 6, h);
    for (uint32_t i = 0; i < static_cast<uint32_t>(w) * h && i < 4096; ++i) guest_w8(at + 16 + i, i & 0x7F);
  }
  // Pairs of words at `at`.
  static void pairs(uint32_t at, std::initializer_list<int32_t> words) {
    uint32_t a = at;
    for (int32_t w : words) {
      guest_w32(a, static_cast<uint32_t>(w));
      a += 4;
    }
  }
  // One captured textured triangle on the current target; returns the capture's answer.
  int32_t triangle() {
    image(kData, 8, 8);
    pairs(kData + 0x100, {0, 0, 8 << 16, 0, 0, 8 << 16});
    pairs(kData + 0x200, {10 << 16, 10 << 16, 50 << 16, 10 << 16, 10 << 16, 50 << 16});
    return enh_capture_tex_triangle(0, kData, kData + 0x100, kData + 0x200);
  }
  // What the game's flip does before its frame ends: the back buffer's picture onto the primary.
  void flip() { std::memcpy(guest_ptr(primary_frame()), guest_ptr(kBack), static_cast<size_t>(kPitch) * kHeight); }
  void draw_row(uint32_t frame, int32_t row, int32_t x0, int32_t x1, uint8_t colour) {
    for (int32_t x = x0; x < x1; ++x) guest_w8(frame + row * kPitch + x, colour);
  }

  uint32_t primary = 0;
};

}  // namespace render3d_test
