// The menu screen's frames as pixels: the menu's art and the track map laid as shape files, found
// and drawn by the graphics library's real shape routines into a fenced 640x480 8-bit race bitmap,
// and the frame the menu presents (its bitmap drawn into the back buffer) compared pixel for pixel
// with a picture painted here from the drawing rules: the background, the map, the panel, the car
// markers keyed and centred on their outline points (the viewed car's mark on top, the eighth car's
// last), the item's highlight. On a mismatch both pictures are written as BMP files.
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_util.h"
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace pause_menu_test {
namespace {

constexpr int32_t kPixW = 640, kPixH = 480;
constexpr uint32_t kPixFence = 512;
constexpr uint32_t kPixTrack = 3;                  // origin index 9 with segment 0
constexpr uint32_t kPixRaceTables = 0x3500000;     // the race bitmap's row and column tables
constexpr uint32_t kPixBack = 0x3600000;           // the back buffer's bitmap
constexpr uint32_t kPixBackTables = 0x3700000;
constexpr uint8_t kPixKey = 255;                   // the keyed draws' transparent index

std::string pix_name(const char* tag, uint32_t n) {
  std::string s = tag;
  s += static_cast<char>('0' + n);
  while (s.size() < 4) s += '_';
  return s;
}

// A picture whose size, place and every pixel tell which one it is; keyed pictures have a
// transparent corner.
shapefile::Image pix_image(const std::string& name, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed,
                           bool keyed = false) {
  shapefile::Image im;
  for (size_t k = 0; k < 4; ++k) im.name[k] = name[k];
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  im.x_pos = x;
  im.y_pos = y;
  im.x_centre = static_cast<int16_t>(w / 2);
  im.y_centre = static_cast<int16_t>(h / 2);
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      uint32_t p = (seed * 37 + static_cast<uint32_t>(i) * 5 + static_cast<uint32_t>(j) * 11) % 250 + 1;
      if (keyed && i + j < 2) p = kPixKey;
      im.pixels.push_back(p);
    }
  }
  return im;
}

// The 640x480 picture inside its fences as an 8-bit grey BMP in the test's temporary folder.
std::string pix_bmp(const std::string& name, const std::vector<uint8_t>& picture) {
  std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t size = kPixW * kPixH;
  out.write("BM", 2);
  u32(54 + 1024 + size);
  u32(0);
  u32(54 + 1024);
  u32(40);
  u32(kPixW);
  u32(kPixH);
  u16(1);
  u16(8);
  u32(0);
  u32(size);
  u32(2835);
  u32(2835);
  u32(256);
  u32(0);
  for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
  for (int32_t y = kPixH; y-- > 0;) out.write(reinterpret_cast<const char*>(&picture[static_cast<size_t>(y * kPixW)]), kPixW);
  return path;
}

class PauseMenuPixelTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    presented.clear();
    begun.clear();
    images.clear();
    // The shape library's look-up and drawing, with the row routines they draw through.
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    for (size_t i = 0; i < gfx_routine_count; ++i) {
      const uint32_t a = gfx_routines[i].address;
      if (a == kGfxRowCopy4 || a == kGfxRowCopy8 || a == kGfxRowCopy16 || a == kGfxRowCopy24 || a == kGfxRowCopy32)
        dispatch_table_set(a, gfx_routines[i].routine);
    }
    install_routines(sys_util_routines, sys_util_routine_count);  // the row copies move through mem_move
    fake_routine(kDiagFatal).body = [](GuestCpuState&) { throw FatalStop{"diag_fatal"}; };
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
    }
    // The game's pixel format table: 8 bits for the 8-bit code and its alias.
    guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F), 8);
    guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F) - 0x10, 8);
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, 0xFF000000u | (i * 0x030507u & 0xFFFFFF));
      guest_w8(kColourMap + i, static_cast<uint8_t>(i));
    }
    // Drawing targets: the race bitmap (the menu's own at 640x480) and the back buffer; the frame
    // handed off at each present is the back buffer's picture.
    make_bitmap(kRaceBitmap, kPixRaceTables);
    make_bitmap(kPixBack, kPixBackTables);
    contract_fake(kGfxBeginContract, [this](GuestCpuState& c) {
      begun.push_back(picture(kRaceBitmap));  // what the menu's bitmap held when drawing began
      begin(guest_r32(c.esp + 4));
    });
    contract_fake(kGfxBeginBackContract, [](GuestCpuState&) { begin(kPixBack); });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) { presented.push_back(picture(kPixBack)); });

    // The stand-in world of the outline: car c on outline point c, map position (c + 1, c + 1).
    guest_w16(kEsRaceSettings + kRsTrack, kPixTrack);
    guest_w16(kPauseOutlineCountB, 8);
    for (uint32_t c = 0; c < 8; ++c) {
      guest_w16(0x4C1250 + 4 * c, static_cast<uint16_t>(6 * (c + 1)));
      guest_w16(0x4C1250 + 4 * c + 2, static_cast<uint16_t>(-6 * static_cast<int32_t>(c + 1)));
      guest_w32(car(c) + car::kNode, 4 * c);
    }
    lay_art();
  }

  // A bitmap record at `b` as bmp_create makes one: its image (a shape header) at b + 0x100, the
  // pixels after it, fenced; the row offsets count from the image.
  static void make_bitmap(uint32_t b, uint32_t tables) {
    const uint32_t image = b + 0x100;
    for (uint32_t a = 0; a < kBmpHeaderBytes; ++a) guest_w8(b + a, 0);
    guest_w32(b + kBmpWidth, kPixW);
    guest_w32(b + kBmpHeight, kPixH);
    guest_w32(b + kBmpClipRight, kPixW);
    guest_w32(b + kBmpClipBottom, kPixH);
    guest_w8(b + kBmpBits, 8);
    guest_w8(b + kBmpFormat, shapefile::kFormat8);
    guest_w32(b + kBmpRowLength, kPixW);
    guest_w32(b + kBmpRowTable, tables);
    guest_w32(b + kBmpColumnTable, tables + 4 * kPixH);
    guest_w32(b + kBmpImage, image);
    for (int32_t y = 0; y < kPixH; ++y) guest_w32(tables + 4 * static_cast<uint32_t>(y), 16 + static_cast<uint32_t>(y * kPixW));
    for (int32_t x = 0; x < kPixW; ++x) guest_w32(tables + 4 * (kPixH + static_cast<uint32_t>(x)), static_cast<uint32_t>(x));
    for (uint32_t a = 0; a < 16; ++a) guest_w8(image + a, 0);
    guest_w8(image, shapefile::kFormat8);
    guest_w16(image + 4, kPixW);
    guest_w16(image + 6, kPixH);
    // The race's last frame under the menu, then the fence.
    for (uint32_t i = 0; i < kPixW * kPixH; ++i) guest_w8(image + 16 + i, static_cast<uint8_t>((i * 7 + i / kPixW) % 200 + 3));
    for (uint32_t i = 0; i < kPixFence; ++i) guest_w8(image + 16 + kPixW * kPixH + i, static_cast<uint8_t>(0xA5 ^ i));
  }
  static void begin(uint32_t bitmap) {
    for (uint32_t a = 0; a < kBmpHeaderBytes; a += 4) guest_w32(kDrawContext + a, guest_r32(bitmap + a));
  }
  static std::vector<uint8_t> picture(uint32_t bitmap) {
    std::vector<uint8_t> v(kPixW * kPixH);
    guest_read(guest_r32(bitmap + kBmpImage) + 16, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }
  static bool fence_intact(uint32_t bitmap) {
    const uint32_t image = guest_r32(bitmap + kBmpImage);
    for (uint32_t i = 0; i < kPixFence; ++i)
      if (guest_r8(image + 16 + kPixW * kPixH + i) != static_cast<uint8_t>(0xA5 ^ i)) return false;
    return guest_r16(image + 4) == kPixW && guest_r16(image + 6) == kPixH && guest_r8(image) == shapefile::kFormat8;
  }

  // The menu art and the track map as shape files where the loader hands them out.
  void lay_art() {
    std::vector<shapefile::Image> menu;
    auto add = [&](std::vector<shapefile::Image>& archive, uint32_t name_at, const shapefile::Image& im) {
      guest_write(name_at, im.name.data(), 4);
      archive.push_back(im);
      images[name_at] = im;
    };
    add(menu, kPausePaletteShape, pix_image("Ppal", 1, 1, 0, 0, 1));
    add(menu, kPauseBackgroundShape, pix_image("Pbkg", 600, 440, 20, 20, 2));
    add(menu, kPauseSoloPanelShape, pix_image("Psol", 180, 300, 430, 60, 3));
    add(menu, kPauseLinkedPanelShape, pix_image("Plnk", 180, 300, 430, 60, 4));
    add(menu, kPauseChatShape, pix_image("Pcht", 40, 20, 300, 400, 5));
    add(menu, kPauseViewedCarShape, pix_image("Pvwd", 9, 7, 0, 0, 6, true));
    add(menu, kPauseEighthCarShape, pix_image("Pe8t", 7, 9, 0, 0, 7, true));
    for (uint32_t k = 0; k < kPauseItemCount; ++k) {
      add(menu, kPauseHighlightShapes[k], pix_image(pix_name("Ph", k), 160, 30, 440, static_cast<int16_t>(70 + 50 * k), 10 + k));
      add(menu, kPausePlainShapes[k], pix_image(pix_name("Pp", k), 160, 30, 440, static_cast<int16_t>(70 + 50 * k), 20 + k));
    }
    for (uint32_t c = 0; c < 8; ++c) add(menu, kMarkerNames + 8 * c, pix_image(pix_name("Pm", c), 5, 5, 0, 0, 30 + c, true));
    std::vector<shapefile::Image> map;
    add(map, kPauseMapShape, pix_image("Pmap", 300, 200, 60, 150, 40));
    const std::string menu_bytes = shapefile::archive_bytes(menu), map_bytes = shapefile::archive_bytes(map);
    guest_write(kMenuArt, menu_bytes.data(), menu_bytes.size());
    guest_write(kMapArt, map_bytes.data(), map_bytes.size());
  }

  // ---- the reference painter ----
  void paint(const shapefile::Image& im, int32_t x, int32_t y, bool keyed) {
    for (int32_t j = 0; j < im.height; ++j) {
      for (int32_t i = 0; i < im.width; ++i) {
        const int32_t tx = x + i, ty = y + j;
        const auto p = static_cast<uint8_t>(im.pixels[static_cast<size_t>(j * im.width + i)]);
        if (tx < 0 || tx >= kPixW || ty < 0 || ty >= kPixH || (keyed && p == kPixKey)) continue;
        want[static_cast<size_t>(ty * kPixW + tx)] = p;
      }
    }
  }
  void placed(uint32_t name) {
    const shapefile::Image& im = images.at(name);
    paint(im, im.x_pos, im.y_pos, false);
  }
  // A marker keyed and centred on car c's map position.
  void marker(uint32_t name, int32_t c) {
    const shapefile::Image& im = images.at(name);
    const int32_t x = origin_x(3 * kPixTrack) + c + 1, y = origin_y(3 * kPixTrack) + c + 1;
    paint(im, x - im.x_centre, y - im.y_centre, true);
  }
  // The full redraw of the menu over the race's frame, as the drawing rules give it.
  void reference(int32_t type, int32_t viewed, int32_t eighth, uint32_t item) {
    want = picture(kRaceBitmap);
    placed(kPauseBackgroundShape);
    placed(kPauseMapShape);
    placed(kPauseSoloPanelShape);
    const auto name = [](int32_t c) { return kMarkerNames + 8 * static_cast<uint32_t>(c); };
    if (type == 2 || type == 3) {
      for (int32_t c = 0; c < 8; ++c) marker(name(c), c);
      marker(kPauseViewedCarShape, viewed);
      marker(kPauseEighthCarShape, eighth);
    } else if (type == 1) {
      marker(name(1 - viewed), 1 - viewed);
      marker(name(viewed), viewed);
      marker(kPauseViewedCarShape, viewed);
    } else {
      marker(name(viewed), viewed);
      marker(kPauseViewedCarShape, viewed);
    }
    placed(kPauseHighlightShapes[item]);
  }

  void expect_frame(const std::vector<uint8_t>& got, const std::string& what) {
    if (got == want) return;
    std::string tag = "pause_menu_" + what;
    for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    ADD_FAILURE() << what << ": frames differ first at (" << first % kPixW << ", " << first / kPixW << "); drawn "
                  << pix_bmp(tag + "_drawn", got) << ", expected " << pix_bmp(tag + "_expected", want);
  }

  std::map<uint32_t, shapefile::Image> images;
  std::vector<std::vector<uint8_t>> presented, begun;
  std::vector<uint8_t> want;
};

TEST_F(PauseMenuPixelTest, TheFirstFrameIsTheReferencePictureForEveryRaceType) {
  struct Row {
    int32_t type, viewed, eighth;
  };
  const Row rows[] = {{0, 3, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 7, 0}, {4, 1, 0}, {-1, 2, 0}};
  for (const Row& row : rows) {
    const std::string what = "race type " + std::to_string(row.type) + " viewed " + std::to_string(row.viewed);
    SCOPED_TRACE(what);
    guest_w32(kRaceType, static_cast<uint32_t>(row.type));
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(row.viewed));
    guest_w32(rstate(kRsPositionOrder) + 4 * 7, static_cast<uint32_t>(row.eighth));
    reference(row.type, row.viewed, row.eighth, 0);
    enter_at(3);
    run();
    ASSERT_FALSE(presented.empty());
    expect_frame(presented.front(), what);
    EXPECT_TRUE(fence_intact(kRaceBitmap)) << "nothing drawn outside the menu's bitmap";
    EXPECT_TRUE(fence_intact(kPixBack));
    restart();
  }
}

TEST_F(PauseMenuPixelTest, AHighlightMovedByTheArrowIsRepaintedPlainAndTheNextLit) {
  // Down at tick 5: item 0 goes back to its plain picture and item 1 is lit, over the frame in
  // the menu's bitmap; the next full redraw presents the menu with item 1 lit.
  guest_w32(kRaceType, 0);
  guest_w32(kLocalPlayerIndex, 0);
  keys[5] = kMenuKeyDown;
  keys[6] = 0;
  enter_at(60);
  reference(0, 0, 0, 0);
  const std::vector<uint8_t> first = want;
  placed(kPausePlainShapes[0]);
  placed(kPauseHighlightShapes[1]);
  const std::vector<uint8_t> moved = want;
  reference(0, 0, 0, 1);
  const std::vector<uint8_t> second = want;
  run();
  ASSERT_GE(presented.size(), 2u);
  want = first;
  expect_frame(presented.front(), "first frame");
  // The highlight update's drawing, seen in the bitmap when the next drawing begins.
  size_t at = 0;
  while (at < begun.size() && begun[at] != moved) ++at;
  if (at == begun.size()) {
    want = moved;
    expect_frame(begun.back(), "the highlight update");
  }
  want = second;
  expect_frame(presented.back(), "the frame after the move");
  EXPECT_TRUE(fence_intact(kRaceBitmap));
}

}  // namespace
}  // namespace pause_menu_test
