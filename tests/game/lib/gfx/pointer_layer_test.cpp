// The mouse pointer layer over real bitmaps, the real shape drawer and drawing context, with the
// mouse faked at its poll routine. The screen is compared, pixel for pixel, with a reference made
// here from the picture under the pointer and the pointer's rules (shape by buttons, hot spot at
// the shape's centre): after random moves the screen always shows the picture with the pointer
// over it, and after a hide exactly the picture again.
#include <random>

#include "tests/game/lib/gfx/sprite_fixture.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace {

using spritetest::u;

constexpr int32_t kSW = 64, kSH = 48;  // the screen

struct ShapeSpec {
  int16_t w, h, xc, yc;
};
const ShapeSpec kShapeSpecs[3] = {{13, 20, 3, 5}, {9, 7, 4, 3}, {6, 11, 0, 10}};

class PointerTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    guest_w32(kPoolSize, 4096);
    call_routine(kBmpPoolInit);
    guest_w32(kScreenWidth, kSW);
    guest_w32(kScreenHeight, kSH);
    guest_w32(kScreenDepth, 8);
    guest_w32(kPointerSpriteDrawer, kShapeDrawKeyed);
    // The mouse as the window's handlers leave it: the test's position and buttons.
    poll = &contract_fake(kMousePollPositionContract, [this](GuestCpuState& c) {
      mouse_state_put(mouse_x, mouse_y, buttons);
      mouse_poll_position_answer(c);
    });
    // The mouse layer's start-up installs its own hide, show and poll routines.
    contract_fake(kMouseHideContract, mouse_hide_answer);
    contract_fake(kMouseShowContract, mouse_show_answer);
    contract_fake(kMouseInitContract, mouse_init_answer);
    present_nop = &contract_fake(kSysPrePresentNopContract);
    screen = call_routine(kBmpCreateDepth, {kSW, kSH, 8, 0});
    for (int32_t y = 0; y < kSH; ++y) {
      for (int32_t x = 0; x < kSW; ++x) guest_w8(pixel(screen, x, y), static_cast<uint8_t>(x * 3 + y * 7 + 1));
    }
    call_routine(kGfxBegin, {screen});
    for (uint32_t i = 0; i < 3; ++i) {
      shapefile::Image im;
      im.format = kFormat8;
      im.width = kShapeSpecs[i].w;
      im.height = kShapeSpecs[i].h;
      im.x_centre = kShapeSpecs[i].xc;
      im.y_centre = kShapeSpecs[i].yc;
      for (int32_t k = 0; k < im.width * im.height; ++k) {
        im.pixels.push_back(k % 3 == 1 ? 255u : static_cast<uint32_t>(200 + 17 * i + k % 11));
      }
      images[i] = im;
      shapes[i] = place_image(im);
    }
  }

  // Address of pixel (x, y) of an 8-bit bitmap's image.
  static uint32_t pixel(uint32_t bitmap, int32_t x, int32_t y) {
    return guest_r32(bitmap + kBmpImage) + 16 + u(y) * guest_r32(bitmap + kBmpRowLength) + u(x);
  }

  // The screen's whole block, header, rows and the gap after it, as the fence.
  std::vector<uint8_t> screen_block() const {
    for (const auto& b : blocks) {
      if (b.data <= screen && screen < b.data + b.size) {
        std::vector<uint8_t> v(b.size + 64);
        guest_read(b.data, v.data(), static_cast<uint32_t>(v.size()));
        return v;
      }
    }
    ADD_FAILURE() << "no screen block";
    return {};
  }
  size_t row_start() const {
    for (const auto& b : blocks) {
      if (b.data <= screen && screen < b.data + b.size) return pixel(screen, 0, 0) - b.data;
    }
    return 0;
  }

  // Draws the picture into the screen again, as a screen redraws its frame.
  void redraw(const std::vector<uint8_t>& picture) {
    guest_write(pixel(screen, 0, 0), picture.data() + row_start(), u(kSW * kSH));
  }

  // Sets the layer up with no pointer file, then gives it the three shapes.
  void start_layer(uint32_t first = 0, uint32_t second = 0, uint32_t third = 0, bool given = false) {
    call_routine(kCursorInit);
    const uint32_t list = scratch(12);
    guest_w32(list, given ? first : shapes[0]);
    guest_w32(list + 4, given ? second : shapes[1]);
    guest_w32(list + 8, given ? third : shapes[2]);
    call_routine(kCursorSetShapes, {list});
  }

  // Calls the routine in a MouseRoutines slot as a screen does.
  uint32_t slot(uint32_t address) {
    push(cpu, kKitEntryAddress);
    guest_dispatch(cpu, guest_r32(address));
    return cpu.eax;
  }

  // The picture with the pointer of the current mouse values over it.
  std::vector<uint8_t> with_pointer(const std::vector<uint8_t>& picture) const {
    std::vector<uint8_t> v = picture;
    const uint32_t index = buttons == 0 ? 0 : (buttons & 5) != 0 ? 1 : 2;
    const shapefile::Image& im = images[index];
    const int32_t left = mouse_x - im.x_centre, top = mouse_y - im.y_centre;
    const size_t rows = row_start();
    for (int32_t j = 0; j < im.height; ++j) {
      for (int32_t i = 0; i < im.width; ++i) {
        const int32_t x = left + i, y = top + j;
        const uint32_t s = im.pixels[u(j * im.width + i)];
        if (x < 0 || x >= kSW || y < 0 || y >= kSH || s == 255) continue;
        v[rows + u(y) * guest_r32(screen + kBmpRowLength) + u(x)] = static_cast<uint8_t>(s);
      }
    }
    return v;
  }

  void expect_screen(const std::vector<uint8_t>& want, const std::string& what) {
    expect_picture(screen_block(), want, 16, what);
  }

  FakeRoutine* poll = nullptr;
  FakeRoutine* present_nop = nullptr;
  int32_t mouse_x = 30, mouse_y = 20;
  uint32_t buttons = 0;
  uint32_t screen = 0;
  uint32_t shapes[3] = {};
  shapefile::Image images[3];
};

TEST_F(PointerTest, TheScreenShowsThePictureUnderThePointerAfterRandomMovesAndAHide) {
  start_layer();
  const auto picture = screen_block();
  slot(kMouseSlotPoll);  // a poll while hidden draws nothing
  EXPECT_EQ(screen_block(), picture);
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  expect_screen(with_pointer(picture), "first show");
  std::mt19937 rng(11);
  const uint32_t button_sets[] = {0, 0, 1, 2, 3, 4, 6};
  for (int step = 0; step < 400; ++step) {
    if (rng() % 3 == 0) {
      mouse_x += static_cast<int32_t>(rng() % 7) - 3;  // small moves, often inside one block
      mouse_y += static_cast<int32_t>(rng() % 7) - 3;
    } else {
      mouse_x = static_cast<int32_t>(rng() % (kSW + 40)) - 20;
      mouse_y = static_cast<int32_t>(rng() % (kSH + 40)) - 20;
    }
    if (rng() % 4 == 0) buttons = button_sets[rng() % 7];
    EXPECT_EQ(slot(kMouseSlotPoll), buttons);
    expect_screen(with_pointer(picture), "step " + std::to_string(step) + " mouse " + std::to_string(mouse_x) + "," +
                                             std::to_string(mouse_y) + " buttons " + std::to_string(buttons));
    if (HasFailure()) break;
  }
  slot(kMouseSlotHide2);
  expect_screen(picture, "after the hide");
}

TEST_F(PointerTest, PositionShapeChoiceAndBlocks) {
  start_layer();
  struct Case {
    int32_t mx, my;
    uint32_t buttons;
    uint32_t shape;
    int32_t left, top, block_left, block_top;
  };
  // Hot spots are the centres: (3, 5), (4, 3), (0, 10).
  const Case cases[] = {
      {13, 21, 0, 0, 10, 16, 8, 16},  {0, 5, 0, 0, -3, 0, -8, 0},     {7, 3, 2, 2, 7, -7, 0, -8},
      {7, 3, 3, 1, 3, 0, 0, 0},        {7, 3, 4, 1, 3, 0, 0, 0},       {7, 3, 1, 1, 3, 0, 0, 0},
      {-1, -1, 0, 0, -4, -6, -8, -8}, {16, 16, 6, 1, 12, 13, 8, 8},
  };
  for (const Case& k : cases) {
    guest_w32(kCursorX, u(k.mx));
    guest_w32(kCursorY, u(k.my));
    guest_w32(kCursorButtons, k.buttons);
    EXPECT_EQ(call_routine(kCursorUpdatePosition), u(k.block_top));
    EXPECT_EQ(cpu.edx, k.shape);
    EXPECT_EQ(guest_r32(kPointerCurrent), k.shape);
    EXPECT_EQ(guest_r32(kPointerButtons), k.buttons);
    EXPECT_EQ(guest_rs32(kPointerLeft), k.left) << k.mx << "," << k.my;
    EXPECT_EQ(guest_rs32(kPointerTop), k.top);
    EXPECT_EQ(guest_rs32(kPointerBlockLeft), k.block_left);
    EXPECT_EQ(guest_rs32(kPointerBlockTop), k.block_top);
  }
}

TEST_F(PointerTest, TheShapeIsComposedAtItsOffsetInsideTheBlock) {
  start_layer();
  mouse_x = 13;
  mouse_y = 21;
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  EXPECT_EQ(guest_rs32(kPointerBlockLeft), 8);
  EXPECT_EQ(guest_rs32(kPointerBlockTop), 16);
  const uint32_t compose = guest_r32(kPointerCompose);
  for (int32_t j = 0; j < 20; ++j) {
    for (int32_t i = 0; i < 13; ++i) {
      const uint32_t s = images[0].pixels[u(j * 13 + i)];
      // The shape at (2, 0) of the compose image, the screen's own pixels where it is transparent.
      const uint8_t want = s != 255 ? static_cast<uint8_t>(s) : guest_r8(pixel(guest_r32(kPointerBackground), 2 + i, j));
      ASSERT_EQ(guest_r8(pixel(compose, 2 + i, j)), want) << i << "," << j;
    }
  }
}

TEST_F(PointerTest, SaveUnderImagesAndShapeLists) {
  start_layer();
  EXPECT_EQ(guest_r32(kPointerSaveWidth), 24u) << "13 wide rounded to 16, + 8";
  EXPECT_EQ(guest_r32(kPointerSaveHeight), 28u) << "20 tall + 8";
  for (uint32_t field : {kPointerBackground, kPointerCompose, kPointerSpare}) {
    const uint32_t b = guest_r32(field);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(guest_r32(b + kBmpWidth), 24u);
    EXPECT_EQ(guest_r32(b + kBmpHeight), 28u);
    EXPECT_EQ(guest_r8(b + kBmpBits), 8u);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(guest_rs32(kPointerHotX + 4 * i), kShapeSpecs[i].xc);
    EXPECT_EQ(guest_rs32(kPointerHotY + 4 * i), kShapeSpecs[i].yc);
  }
  // (A, 0, 0): every shape is A; the images are remade, the old ones destroyed.
  const size_t live = live_blocks();
  const uint32_t list = scratch(12);
  guest_w32(list, shapes[1]);
  call_routine(kCursorSetShapes, {list});
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(guest_r32(kPointerShapes + 4 * i), shapes[1]);
    EXPECT_EQ(guest_rs32(kPointerHotX + 4 * i), 4);
  }
  EXPECT_EQ(guest_r32(kPointerSaveWidth), 24u) << "9 wide rounded to 16, + 8";
  EXPECT_EQ(guest_r32(kPointerSaveHeight), 15u);
  EXPECT_EQ(live_blocks(), live) << "three images destroyed, three made";
  // (0, B, C): stored as given, nothing else changes.
  const auto before = std::vector<uint32_t>{guest_r32(kPointerSaveWidth), guest_r32(kPointerBackground),
                                            guest_r32(kPointerHotX), guest_r32(kPointerHotY + 8)};
  guest_w32(list, 0);
  guest_w32(list + 4, shapes[1]);
  guest_w32(list + 8, shapes[2]);
  call_routine(kCursorSetShapes, {list});
  EXPECT_EQ(guest_r32(kPointerShapes), 0u);
  EXPECT_EQ(guest_r32(kPointerShapes + 4), shapes[1]);
  EXPECT_EQ(guest_r32(kPointerShapes + 8), shapes[2]);
  EXPECT_EQ((std::vector<uint32_t>{guest_r32(kPointerSaveWidth), guest_r32(kPointerBackground), guest_r32(kPointerHotX),
                                   guest_r32(kPointerHotY + 8)}),
            before);
}

TEST_F(PointerTest, ShowsAndHidesCount) {
  start_layer();
  const auto picture = screen_block();
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);  // placed at the mouse
  slot(kMouseSlotShow);
  EXPECT_EQ(guest_rs32(kPointerShowCount), 1) << "shows never count above 1";
  expect_screen(with_pointer(picture), "shown");
  slot(kMouseSlotHide2);
  expect_screen(picture, "two shows and one hide leave it hidden");
  slot(kMouseSlotHide2);
  EXPECT_EQ(guest_rs32(kPointerShowCount), -1);
  slot(kMouseSlotShow);
  expect_screen(picture, "one show after two hides");
  slot(kMouseSlotShow);
  expect_screen(with_pointer(picture), "the second show draws it");
}

TEST_F(PointerTest, PollsWhileHiddenOnlyRefreshTheMouse) {
  start_layer();
  const auto picture = screen_block();
  std::vector<uint8_t> layer(kPointerSpritesBytes);
  guest_read(kPointerSprites, layer.data(), kPointerSpritesBytes);
  mouse_x = 50;
  mouse_y = 40;
  buttons = 2;
  EXPECT_EQ(slot(kMouseSlotPoll), 2u);
  EXPECT_EQ(guest_r32(kCursorX), 50u);
  EXPECT_EQ(screen_block(), picture);
  std::vector<uint8_t> after(kPointerSpritesBytes);
  guest_read(kPointerSprites, after.data(), kPointerSpritesBytes);
  EXPECT_EQ(after, layer);
}

TEST_F(PointerTest, MovesInsideOneBlockRecomposeFromTheStoredBackground) {
  start_layer();
  const auto picture = screen_block();
  mouse_x = 17;  // pointer left 14, top 17: block (8, 16)
  mouse_y = 22;
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  const uint32_t background = guest_r32(kPointerBackground), spare = guest_r32(kPointerSpare);
  mouse_x = 18;  // pointer left 15, top 18: the same block
  mouse_y = 23;
  slot(kMouseSlotPoll);
  EXPECT_EQ(guest_r32(kPointerBackground), background) << "no capture: the images are not swapped";
  EXPECT_EQ(guest_r32(kPointerSpare), spare);
  expect_screen(with_pointer(picture), "moved inside the block");
  mouse_x = 30;
  slot(kMouseSlotPoll);
  EXPECT_EQ(guest_r32(kPointerBackground), spare) << "a new block swaps them";
  expect_screen(with_pointer(picture), "moved to a new block");
}

TEST_F(PointerTest, HideKeepLeavesThePointerAndHideRestores) {
  start_layer();
  const auto picture = screen_block();
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  slot(kMouseSlotHide);  // slot 0: hide without erasing
  expect_screen(with_pointer(picture), "kept");
  redraw(picture);
  slot(kMouseSlotShow);  // the screen redrawn, the pointer shown again
  expect_screen(with_pointer(picture), "shown again");
  slot(kMouseSlotHide2);
  expect_screen(picture, "erased");
}

TEST_F(PointerTest, HidingRemembersTheClipAndShowingUsesIt) {
  start_layer();
  const auto picture = screen_block();
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  slot(kMouseSlotHide2);
  call_routine(kGfxSetClip, {0, 20, 0, 40});
  slot(kMouseSlotShow);  // drawn within the clip of the last hide: the whole screen
  expect_screen(with_pointer(picture), "shown within the whole screen");
  slot(kMouseSlotHide2);  // erased within the caller's clip only
  EXPECT_EQ(guest_r32(kPointerClipRight), 20u);
  EXPECT_EQ(guest_r32(kPointerClipBottom), 40u);
  const size_t rows = row_start();
  auto inside = [](int32_t x, int32_t y) { return x < 20 && y < 40; };
  const auto full = with_pointer(picture);
  auto check = [&](const std::vector<uint8_t>& shown, bool pointer_inside, const char* what) {
    for (int32_t y = 0; y < kSH; ++y) {
      for (int32_t x = 0; x < kSW; ++x) {
        const size_t at = rows + u(y) * u(kSW) + u(x);
        ASSERT_EQ(shown[at], inside(x, y) == pointer_inside ? full[at] : picture[at]) << what << " " << x << "," << y;
      }
    }
  };
  check(screen_block(), false, "erased inside the clip");
  redraw(picture);
  call_routine(kGfxResetClip);
  slot(kMouseSlotShow);
  check(screen_block(), true, "drawn inside the remembered clip");
  EXPECT_EQ(guest_r32(kDrawContext + kBmpClipRight), u(kSW)) << "the caller's clip is restored";
}

TEST_F(PointerTest, DrawsIntoItsTargetBitmapAndRestoresTheCallersContext) {
  start_layer();
  const auto picture = screen_block();
  const uint32_t other = call_routine(kBmpCreateDepth, {32, 32, 8, 0});
  call_routine(kGfxBegin, {other});
  guest_w32(kPointerTarget, screen);
  EXPECT_EQ(call_routine(kCursorTargetIsCurrent), 0u);
  EXPECT_EQ(cpu.edx, screen);
  slot(kMouseSlotShow);
  mouse_x = 40;
  slot(kMouseSlotPoll);
  expect_screen(with_pointer(picture), "drawn into the target");
  EXPECT_EQ(guest_r8(pixel(other, 0, 0)), 0xA5) << "nothing drawn into the caller's bitmap";
  EXPECT_EQ(guest_r32(kDrawContext + kBmpImage), guest_r32(other + kBmpImage)) << "the context is the caller's";
  EXPECT_EQ(call_routine(kCursorBeginTarget), 1u);  // a begin result of the fake lock
  EXPECT_EQ(call_routine(kCursorBeginTarget), 1u) << "already current";
  EXPECT_EQ(call_routine(kCursorTargetIsCurrent), 1u);
  guest_w32(kPointerTarget, 0);
  EXPECT_EQ(call_routine(kCursorBeginTarget), 0u) << "no target";
}

TEST_F(PointerTest, ShapesWithoutSaveUnderImagesDrawNothing) {
  // (0, B, C): no first shape, so no images; a held button selects B, which cannot be composed.
  start_layer(0, shapes[1], shapes[2], true);
  const auto picture = screen_block();
  EXPECT_EQ(guest_r32(kPointerBackground), 0u);
  buttons = 1;
  slot(kMouseSlotShow);
  EXPECT_EQ(slot(kMouseSlotPoll), 1u);
  call_routine(kCursorDraw);
  EXPECT_EQ(screen_block(), picture);
}

TEST_F(PointerTest, StartUpLoadsThePointerFileByItsSecondNameAndShutdownReleasesIt) {
  guest_w32(kShapeFileExtension, text(".QSH"));
  guest_write(kPointerNameFormat, "%s.FSH", 7);
  guest_write(kPointerShapeNames, "arrwhandbusy", 13);
  guest_w32(kPointerFileName, text("PTR"));
  shapefile::Image a = images[0], b = images[1];
  a.name = {'a', 'r', 'r', 'w'};
  b.name = {'b', 'u', 's', 'y'};
  files["PTR.FSH"] = shapefile::archive_bytes({a, b});  // no "hand": shape 1 takes shape 0
  const uint32_t present = call_routine(kCursorInit);
  EXPECT_EQ(present, 1u) << "ax: a mouse is present";
  EXPECT_EQ(guest_r32(kMousePresent), 1u);
  EXPECT_NE(guest_r32(kPointerArchive), 0u);
  const uint32_t s0 = guest_r32(kPointerShapes), s1 = guest_r32(kPointerShapes + 4), s2 = guest_r32(kPointerShapes + 8);
  ASSERT_NE(s0, 0u);
  EXPECT_EQ(s1, s0);
  EXPECT_EQ(guest_rs16(s2 + kShapeWidth), 9);
  EXPECT_EQ(guest_r32(kMouseSlotHide), kCursorHideKeep);
  EXPECT_EQ(guest_r32(kMouseSlotHide2), kCursorHide);
  EXPECT_EQ(guest_r32(kMouseSlotShow), kCursorShow);
  EXPECT_EQ(guest_r32(kMouseSlotPoll), kCursorPoll);
  EXPECT_EQ(guest_r32(kPointerReady), 1u);
  // Through the installed slots, as the screens reach it.
  const auto picture = screen_block();
  buttons = 4;
  slot(kMouseSlotShow);
  slot(kMouseSlotPoll);
  const auto shown = screen_block();
  EXPECT_NE(shown, picture);
  EXPECT_EQ(present_nop->calls.empty(), false);
  call_routine(kCursorShutdown);  // shown: hidden first, erasing
  EXPECT_EQ(screen_block(), picture);
  EXPECT_EQ(guest_r32(kPointerReady), 0u);
  EXPECT_EQ(guest_r32(kPointerArchive), 0u);
  EXPECT_EQ(guest_r32(kPointerBackground), 0u);
  for (const auto& blk : blocks) {
    if (!blk.freed && blk.name != "PagePool") {
      EXPECT_TRUE(blk.data <= screen && screen < blk.data + blk.size) << "left: " << blk.name;
    }
  }
}

TEST_F(PointerTest, AMissingPointerFileLeavesNoShapesAndShutdownFreesNothing) {
  guest_w32(kShapeFileExtension, text(".QSH"));
  guest_write(kPointerNameFormat, "%s.FSH", 7);
  guest_w32(kPointerFileName, text("NONE"));
  guest_w32(kMousePresent, 1);
  EXPECT_EQ(call_routine(kCursorInit), 1u);
  EXPECT_EQ(loader->calls.size(), 2u) << "both names tried";
  EXPECT_EQ(guest_r32(kPointerArchive), 0u);
  EXPECT_EQ(guest_r32(kPointerShapes), 0u);
  const auto picture = screen_block();
  slot(kMouseSlotShow);
  buttons = 1;
  EXPECT_EQ(slot(kMouseSlotPoll), 1u);
  EXPECT_EQ(screen_block(), picture);
  call_routine(kCursorShutdown);  // the memory fake fails the test on a free of no block
  EXPECT_EQ(guest_r32(kPointerReady), 0u);
}

}  // namespace

namespace {

// "The current shape is 0" is the shape of the current index being 0: index 0 (no button held)
// draws its shape, and an index whose shape is missing draws nothing.
TEST_F(PointerTest, TheCurrentShapeIsTheShapeAtTheCurrentIndex) {
  start_layer();
  const auto picture = screen_block();
  slot(kMouseSlotShow);
  buttons = 0;
  slot(kMouseSlotPoll);
  EXPECT_EQ(guest_r32(kPointerCurrent), 0u);
  expect_screen(with_pointer(picture), "index 0 is drawn");
  slot(kMouseSlotHide2);
  guest_w32(kPointerShapes + 8, 0);  // no shape for other buttons
  buttons = 2;
  slot(kMouseSlotPoll);  // hidden: the mouse copies only
  call_routine(kCursorUpdatePosition);
  EXPECT_EQ(guest_r32(kPointerCurrent), 2u);
  slot(kMouseSlotShow);
  expect_screen(picture, "index 2 has no shape");
  buttons = 1;
  slot(kMouseSlotPoll);
  expect_screen(with_pointer(picture), "index 1 is drawn again");
}

}  // namespace
