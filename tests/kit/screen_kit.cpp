/*
 * Builds a drawing world in guest memory for screen tests, and beside it a plain C++ painter that
 * makes the pictures to compare with. PixelScreen lays out two bitmaps and puts fakes in place of
 * begin and present; a present copies the back bitmap into a Picture. The paint functions make the
 * expected Picture, and expect_picture reports where the two part. MenuText must be set up after
 * PixelScreen, whose set-up rewrites the whole shadow palette that the text inks are looked up in.
 * HostInput feeds scripted keys and mouse events through the host's queue to the guest's window
 * handlers.
 */
#include "tests/kit/screen_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "platform/pad.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"

namespace screenkit {

namespace {
constexpr uint32_t kFenceBytes = 256;
// The 256 offsets give 256 different values (0x5A, 0x5B, 0x58, ...), so a constant fill or a
// shifted copy over the fence shows.
uint8_t fence_byte(uint32_t i) { return static_cast<uint8_t>(0x5A ^ i); }

// The draw context receives a copy of the bitmap's header, so a later change to the record has no
// effect on the context until the next begin.
void begin_on(uint32_t record) {
  for (uint32_t a = 0; a < kBmpHeaderBytes; a += 4) guest_w32(kDrawContext + a, guest_r32(record + a));
}
}  // namespace

uint32_t script_value(const std::map<uint32_t, uint32_t>& script, uint32_t tick) {
  // upper_bound finds the first step after `tick`, so the step before it is the one in force. With
  // {10: 1, 20: 5}, tick 9 gives 0, ticks 10 to 19 give 1, and tick 20 gives 5.
  auto it = script.upper_bound(tick);
  return it == script.begin() ? 0 : std::prev(it)->second;
}

void install_shape_drawing() {
  install_routines(gfx_shape_routines, gfx_shape_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);  // the row copies move through mem_move
  const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
  const uint32_t grabs[] = {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32};
  // Just the clip setter and the row routines are taken from this table; its other addresses keep
  // whatever the dispatch table already holds.
  for (size_t i = 0; i < gfx_routine_count; ++i) {
    const uint32_t a = gfx_routines[i].address;
    if (a == kGfxSetClip || std::find(std::begin(copies), std::end(copies), a) != std::end(copies) ||
        std::find(std::begin(grabs), std::end(grabs), a) != std::end(grabs))
      dispatch_table_set(a, gfx_routines[i].routine);
  }
  // The exception unwinds out of the guest call, so a test can catch the stop and the drawing code
  // does not run on past it.
  contract_fake(kDiagFatalContract, [](GuestCpuState&) { throw FatalStop{"diag_fatal"}; });
  const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
  // Each draw mode starts with five routine addresses in the order 4, 8, 16, 24, 32 bits; the
  // three arrays above must keep that same order.
  for (uint32_t i = 0; i < 5; ++i) {
    guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
    guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
    guest_w32(kCaptureDrawMode + 4 * i, grabs[i]);
  }
  guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
  guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
  guest_w8(kCaptureDrawMode + kDrawModeConversion, 3);
  // The 8-bit code and its alias.
  guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F), 8);
  guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F) - 0x10, 8);
  // The multiplier is odd, so the 256 colours stay distinct after the cut to 24 bits; entry 1 is
  // 0x030507. The identity colour map lets a converted pixel keep its index, so drawn pixels can
  // be compared with the source art directly.
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w32(kShadowPalette + 4 * i, 0xFF000000u | (i * 0x030507u & 0xFFFFFF));
    guest_w8(kColourMap + i, static_cast<uint8_t>(i));
  }
}

// The image lies 0x100 bytes after the record: its header, w x h pixels, then the fence. `tables`
// needs 4 x (h + w) bytes, the row words first and the column words after them. The caller must
// keep these areas from overlapping.
void make_bitmap(uint32_t record, int32_t w, int32_t h, uint32_t tables, uint32_t seed) {
  const uint32_t image = record + 0x100;
  for (uint32_t a = 0; a < kBmpHeaderBytes; ++a) guest_w8(record + a, 0);
  guest_w32(record + kBmpWidth, static_cast<uint32_t>(w));
  guest_w32(record + kBmpHeight, static_cast<uint32_t>(h));
  guest_w32(record + kBmpClipRight, static_cast<uint32_t>(w));
  guest_w32(record + kBmpClipBottom, static_cast<uint32_t>(h));
  guest_w8(record + kBmpBits, 8);
  guest_w8(record + kBmpFormat, shapefile::kFormat8);
  guest_w32(record + kBmpRowLength, static_cast<uint32_t>(w));
  guest_w32(record + kBmpRowTable, tables);
  guest_w32(record + kBmpColumnTable, tables + 4 * static_cast<uint32_t>(h));
  guest_w32(record + kBmpImage, image);
  for (int32_t y = 0; y < h; ++y) {
    // Row offsets count from the start of the image, header included, while the column offsets
    // below are plain x. Row 2 of a 640-wide bitmap is the header size plus 1280.
    guest_w32(tables + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(kBmpImageHeaderBytes + y * w));
  }
  for (int32_t x = 0; x < w; ++x) guest_w32(tables + 4 * static_cast<uint32_t>(h + x), static_cast<uint32_t>(x));
  for (uint32_t a = 0; a < kBmpImageHeaderBytes; ++a) guest_w8(image + a, 0);
  guest_w8(image, shapefile::kFormat8);
  guest_w16(image + 4, static_cast<uint16_t>(w));
  guest_w16(image + 6, static_cast<uint16_t>(h));
  const auto n = static_cast<uint32_t>(w * h);
  for (uint32_t i = 0; i < n; ++i) {
    // The background holds values 3 to 202, and the seed shifts it: the first pixel is 34 for seed
    // 1 and 65 for seed 2. A pixel left undrawn therefore shows which bitmap it belongs to.
    guest_w8(image + kBmpImageHeaderBytes + i,
             static_cast<uint8_t>((i * 7 + i / static_cast<uint32_t>(w) + seed * 31) % 200 + 3));
  }
  for (uint32_t i = 0; i < kFenceBytes; ++i) guest_w8(image + kBmpImageHeaderBytes + n + i, fence_byte(i));
}

// Looks for writes past the last pixel and for damage to the image header. The fence is located
// from the record's width and height, so the record must still hold the size make_bitmap gave it.
bool fence_intact(uint32_t record) {
  const uint32_t image = guest_r32(record + kBmpImage);
  const uint32_t w = guest_r32(record + kBmpWidth), h = guest_r32(record + kBmpHeight);
  for (uint32_t i = 0; i < kFenceBytes; ++i) {
    if (guest_r8(image + kBmpImageHeaderBytes + w * h + i) != fence_byte(i)) return false;
  }
  return guest_r8(image) == shapefile::kFormat8 && guest_r16(image + 4) == w && guest_r16(image + 6) == h;
}

Picture picture_of(uint32_t record) {
  Picture p;
  p.w = guest_rs32(record + kBmpWidth);
  p.h = guest_rs32(record + kBmpHeight);
  // The pixels are read as one block, which relies on the row length being equal to the width, as
  // make_bitmap sets it.
  p.px.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
  guest_read(guest_r32(record + kBmpImage) + kBmpImageHeaderBytes, p.px.data(), static_cast<uint32_t>(p.px.size()));
  return p;
}

void stand_in_targets(uint32_t back, std::function<void(uint32_t bitmap)> on_begin,
                      std::function<void(const Picture&)> on_present) {
  contract_fake(kGfxBeginContract, [on_begin](GuestCpuState& c) {
    const uint32_t bitmap = arg<0>(c);
    // The hook runs before the header is copied, so a change it makes to the bitmap's record still
    // reaches the draw context.
    if (on_begin) on_begin(bitmap);
    begin_on(bitmap);
  });
  contract_fake(kGfxBeginBackContract, [back](GuestCpuState&) { begin_on(back); });
  // Presenting leaves the back bitmap as it is, so the next frame is drawn over this one.
  contract_fake(kGfxPresentContract, [back, on_present](GuestCpuState&) {
    if (on_present) on_present(picture_of(back));
  });
}

// The art is looked up by the guest address of its name, which is written as four bytes with no
// terminator; order_ keeps the order of the calls.
void MenuArt::add(uint32_t name_at, const shapefile::Image& image) {
  guest_write(name_at, image.name.data(), 4);
  images_[name_at] = image;
  order_.push_back(image);
}

void MenuArt::lay(uint32_t address) const {
  const std::string b = bytes();
  guest_write(address, b.data(), b.size());
}

shapefile::Image pattern_image(const std::string& name, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed) {
  shapefile::Image im;
  // Names are cut or padded to exactly four characters: "ab" becomes "ab__".
  for (size_t k = 0; k < 4; ++k) im.name[k] = k < name.size() ? name[k] : '_';
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  im.x_pos = x;
  im.y_pos = y;
  im.x_centre = static_cast<int16_t>(w / 2);
  im.y_centre = static_cast<int16_t>(h / 2);
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      // Values run from 2 to 241, so a key colour outside that range appears only where it is put
      // on purpose. Steps of 5 across and 11 down make a picture shifted by one pixel differ: seed
      // 1 starts 39, 44 and has 50 below the 39.
      im.pixels.push_back((seed * 37 + static_cast<uint32_t>(i) * 5 + static_cast<uint32_t>(j) * 11) % 240 + 2);
    }
  }
  return im;
}

shapefile::Image keyed_image(const std::string& name, int16_t w, int16_t h, uint32_t seed, uint8_t key) {
  shapefile::Image im = pattern_image(name, w, h, 0, 0, seed);
  im.pixels[0] = key;
  // In a one-pixel-wide image index 1 would be the next row, or past the end if there is just one
  // row.
  if (w > 1) im.pixels[1] = key;
  return im;
}

void paint(Picture& target, const shapefile::Image& image, int32_t x, int32_t y, const Clip& clip, bool keyed,
           uint8_t key) {
  // The clip is cut down to the target first, so positions that are negative or off the edge lose
  // pixels instead of writing outside. Right and bottom are exclusive.
  const int32_t left = std::max(clip.left, 0), right = std::min(clip.right, target.w);
  const int32_t top = std::max(clip.top, 0), bottom = std::min(clip.bottom, target.h);
  for (int32_t j = 0; j < image.height; ++j) {
    for (int32_t i = 0; i < image.width; ++i) {
      const int32_t tx = x + i, ty = y + j;
      const auto p = static_cast<uint8_t>(image.pixels[static_cast<size_t>(j * image.width + i)]);
      if (tx < left || tx >= right || ty < top || ty >= bottom || (keyed && p == key)) continue;
      target.px[static_cast<size_t>(ty * target.w + tx)] = p;
    }
  }
}

void paint_placed(Picture& target, const shapefile::Image& image) {
  paint(target, image, image.x_pos, image.y_pos, {0, target.w, 0, target.h});
}

void paint_keyed_centred(Picture& target, const shapefile::Image& image, int32_t x, int32_t y, uint8_t key) {
  paint(target, image, x - image.x_centre, y - image.y_centre, {0, target.w, 0, target.h}, true, key);
}

void paint_picture(Picture& target, const Picture& source, int32_t x, int32_t y) {
  shapefile::Image im;
  // Image sizes are 16-bit, so the source must be no more than 32767 pixels on a side.
  im.width = static_cast<int16_t>(source.w);
  im.height = static_cast<int16_t>(source.h);
  im.pixels.assign(source.px.begin(), source.px.end());
  paint(target, im, x, y, {0, target.w, 0, target.h});
}

std::string write_bmp(const std::string& name, const Picture& picture, const uint8_t* palette) {
  const std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto w = static_cast<uint32_t>(picture.w), h = static_cast<uint32_t>(picture.h);
  // BMP rows are padded to a multiple of four bytes: a width of 5 takes 8.
  const uint32_t row = (w + 3) & ~3u;
  out.write("BM", 2);
  u32(54 + 1024 + row * h);
  u32(0);
  u32(54 + 1024);
  u32(40);
  u32(w);
  u32(h);
  u16(1);
  u16(8);
  u32(0);
  u32(row * h);
  u32(2835);
  u32(2835);
  u32(256);
  u32(0);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* rgb = palette + 3 * i;
    // A little-endian host writes this word as blue, green, red, zero, the order of a BMP colour
    // table. With no palette, index i becomes the grey (i, i, i).
    u32(palette ? (uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]) : i * 0x010101u);
  }
  // A positive height in the header means the bottom row comes first. The test before the
  // decrement ends the unsigned count at row 0 and runs no pass for an empty picture.
  for (uint32_t y = h; y-- > 0;) {
    out.write(reinterpret_cast<const char*>(&picture.px[static_cast<size_t>(y) * w]), w);
    for (uint32_t k = w; k < row; ++k) out.put(0);
  }
  return path;
}

std::string write_bmp_bgra(const std::string& name, int32_t width, int32_t height, const uint8_t* bgra) {
  const std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // Negative sizes count as 0. Four bytes a pixel need no row padding and no colour table, so the
  // pixels start at byte 54.
  const auto w = static_cast<uint32_t>(width < 0 ? 0 : width), h = static_cast<uint32_t>(height < 0 ? 0 : height);
  out.write("BM", 2);
  u32(54 + w * h * 4);
  u32(0);
  u32(54);
  u32(40);
  u32(w);
  u32(h);
  u16(1);
  u16(32);
  u32(0);
  u32(w * h * 4);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (uint32_t y = h; y-- > 0;) out.write(reinterpret_cast<const char*>(bgra + static_cast<size_t>(y) * w * 4), w * 4);
  return path;
}

void expect_picture(const Picture& got, const Picture& want, const std::string& what) {
  if (got == want) return;
  std::string tag = what;
  // The tag becomes part of a file name, so "menu: page 2" turns into "menu__page_2".
  for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  // Pictures of different sizes are reported by size alone, because one index would mean different
  // points in each.
  if (got.w != want.w || got.h != want.h) {
    ADD_FAILURE() << what << ": a " << got.w << "x" << got.h << " picture where " << want.w << "x" << want.h
                  << " was expected";
    return;
  }
  size_t first = 0;
  while (first < got.px.size() && got.px[first] == want.px[first]) ++first;
  // The index is turned into a point by the width: at 640 wide, 1283 is (3, 2). The failure is not
  // fatal, so the test goes on after it.
  const auto w = static_cast<size_t>(got.w);
  ADD_FAILURE() << what << ": pictures differ first at (" << first % w << ", " << first / w << "); drawn "
                << write_bmp(tag + "_drawn", got) << ", expected " << write_bmp(tag + "_expected", want);
}

// ---- text ----

fontfile::Font block_font() {
  // Levels are either 0 or 15, with no partial cover, which lets paint_text stand for the drawn
  // text with a single ink. The advance is one more than the width, leaving a clear column between
  // letters.
  fontfile::Font f;
  f.depth = 4;
  f.line_step1 = 8;
  for (uint16_t code = 0x20; code <= 0x7E; ++code) {
    fontfile::Glyph g;
    g.code = code;
    g.width = 6;
    g.height = 8;
    g.advance = 7;
    for (uint32_t i = 0; i < 48; ++i) {
      // The second condition lights one whole column, so no visible glyph is blank and many can be
      // told apart: 'A' (65) has column 5 filled. The space stays empty but still advances.
      const bool on = code != ' ' && ((i * 5 + code * 3) % 7 < 3 || i % 6 == code % 6);
      g.levels.push_back(on ? 15 : 0);
    }
    f.glyphs.push_back(g);
  }
  return f;
}

namespace {
// An address that is not in the table is passed over without a report.
void install_from(const RoutineRow* rows, size_t count, std::initializer_list<uint32_t> addresses) {
  for (size_t i = 0; i < count; ++i) {
    for (uint32_t a : addresses)
      if (rows[i].address == a) dispatch_table_set(a, rows[i].routine);
  }
}
}  // namespace

void install_text(uint32_t font_at, const fontfile::Font& font, uint32_t blend_at) {
  install_routines(gfx_text_routines, gfx_text_routine_count);
  install_from(gfx_routines, gfx_routine_count, {kGfxRgbToPixel, kGfxPixelToRgb});
  install_from(r3d_texture_routines, r3d_texture_routine_count, {kRasterPutPixel});
  install_from(sys_util_routines, sys_util_routine_count, {kSysCompareU16});
  static const char* const kTags[5] = {"FNTA", "FNTB", "FNTC", "FNTD", "FNTE"};
  for (uint32_t i = 0; i < 5; ++i) guest_write(kFontTags[i], kTags[i], 4);
  // Each byte maps to itself, so text bytes reach the font as their own codes.
  for (uint32_t b = 0; b < 256; ++b) guest_w16(kDoubleCodeTable + 2 * b, static_cast<uint16_t>(b));
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kUsableEntries + i, 1);
  // The glyph images' formats: 4 and 1 bits a pixel.
  guest_w8(kPixelFormatBits + (fontfile::kImage4bit & 0x7F), 4);
  guest_w8(kPixelFormatBits + (fontfile::kImage1bit & 0x7F), 1);
  guest_w32(kInverseCubePointer, 0);
  const std::vector<uint8_t> bytes = fontfile::font_bytes(font);
  guest_write(font_at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  guest_w32(kTextState + kTsBlendTable, blend_at);
  guest_w32(kTextState + kTsBlendBytes, kBlendTableBytes);
  GuestCpuState& c = *guest_running;
  // Putting esp back keeps the guest stack level, whatever the call leaves on it.
  const uint32_t esp = c.esp;
  call_args(c, kFontSet, kKitEntryAddress, {font_at});
  c.esp = esp;
}

// Searches all 256 shadow palette entries by squared distance, without regard to the usable flags;
// the lowest index wins a tie.
uint8_t nearest_entry(uint32_t rgb) {
  uint32_t best = 0;
  int64_t best_d = INT64_MAX;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t p = guest_r32(kShadowPalette + 4 * i);
    int64_t d = 0;
    for (uint32_t s = 0; s <= 16; s += 8) {
      const int64_t e = static_cast<int64_t>((rgb >> s) & 0xFF) - static_cast<int64_t>((p >> s) & 0xFF);
      d += e * e;
    }
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

void write_inverse_cube(uint32_t at) {
  // The palette is read once into a local table, since the search below makes over eight million
  // comparisons. The cube is a snapshot: a later palette change needs it written again.
  int32_t palette[256][3];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t p = guest_r32(kShadowPalette + 4 * i);
    palette[i][0] = static_cast<int32_t>((p >> 16) & 0xFF);
    palette[i][1] = static_cast<int32_t>((p >> 8) & 0xFF);
    palette[i][2] = static_cast<int32_t>(p & 0xFF);
  }
  std::vector<uint8_t> cube(32768);
  for (uint32_t cell = 0; cell < 32768; ++cell) {
    // Distances are taken from the cell's low corner, so red 200 to 207 all count as 200.
    const int32_t r = static_cast<int32_t>((cell >> 10) << 3), g = static_cast<int32_t>(((cell >> 5) & 31) << 3);
    const int32_t b = static_cast<int32_t>((cell & 31) << 3);
    int32_t best = INT32_MAX;
    for (uint32_t i = 0; i < 256; ++i) {
      const int32_t d = (r - palette[i][0]) * (r - palette[i][0]) + (g - palette[i][1]) * (g - palette[i][1]) +
                        (b - palette[i][2]) * (b - palette[i][2]);
      if (d < best) {
        best = d;
        cube[cell] = static_cast<uint8_t>(i);
      }
    }
  }
  guest_write(at, cube.data(), static_cast<uint32_t>(cube.size()));
}

uint8_t cube_entry(uint32_t cube, uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Five bits of each channel form the index, red highest: 0xFFCE06 gives 31, 25, 0, which is cell
  // 32544.
  return guest_r8(cube + ((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
}

uint8_t cube_ink(uint32_t cube, uint32_t rgb) {
  // The entry found first has a colour of its own, and that colour may fall in a cell that answers
  // with a different entry. The second look-up follows this step.
  return cube_entry(cube, guest_r32(kShadowPalette + 4 * cube_entry(cube, rgb)) & 0xFFFFFF);
}

void set_palette_entry(uint32_t index, uint32_t rgb) { guest_w32(kShadowPalette + 4 * index, 0xFF000000u | rgb); }

void paint_text(Picture& target, const fontfile::Font& font, const std::string& text, int32_t x, int32_t y,
                uint8_t ink) {
  for (unsigned char ch : text) {
    const fontfile::Glyph* g = nullptr;
    for (const fontfile::Glyph& k : font.glyphs)
      if (k.code == ch) g = &k;
    // A character without a glyph draws nothing and does not advance; text_width leaves it out as
    // well.
    if (g == nullptr) continue;
    for (int32_t j = 0; j < g->height; ++j) {
      for (int32_t i = 0; i < g->width; ++i) {
        const int32_t tx = x + g->x_offset + i, ty = y + g->y_offset + j;
        // Any level above 0 is painted as solid ink, so the result fits fonts without partial
        // levels, such as block_font.
        if (g->levels[static_cast<size_t>(j * g->width + i)] == 0) continue;
        if (tx < 0 || ty < 0 || tx >= target.w || ty >= target.h) continue;
        target.px[static_cast<size_t>(ty * target.w + tx)] = ink;
      }
    }
    x += g->advance;
  }
}

// The last glyph's full advance is counted, so "AB" in block_font is 14 wide, including the clear
// column after the B.
int32_t text_width(const fontfile::Font& font, const std::string& text) {
  int32_t w = 0;
  for (unsigned char ch : text)
    for (const fontfile::Glyph& k : font.glyphs)
      if (k.code == ch) w += k.advance;
  return w;
}

// ---- a screen's picture world, its text and its input ----

void PixelScreen::set_up(uint32_t page, uint32_t back, uint32_t tables,
                         std::function<void(const Picture&)> on_present) {
  page_ = page;
  back_ = back;
  presented.clear();
  install_shape_drawing();
  make_bitmap(page, 640, 480, tables, 1);
  // One bitmap's tables take 4 x (480 + 640) = 4480 bytes, well inside the 0x4000 between the two
  // sets.
  make_bitmap(back, 640, 480, tables + 0x4000, 2);
  // The fake holds `this`, so the object must stay alive and in place while the fake can be
  // called. The frame is stored before the caller's hook runs.
  stand_in_targets(back, nullptr, [this, on_present](const Picture& f) {
    presented.push_back(f);
    if (on_present) on_present(f);
  });
}

std::vector<Picture> PixelScreen::distinct() const {
  std::vector<Picture> out;
  // Only neighbouring repeats are dropped: frames A, A, B, A give A, B, A.
  for (const Picture& f : presented)
    if (out.empty() || !(out.back() == f)) out.push_back(f);
  return out;
}

void MenuText::set_up(uint32_t page, uint32_t font_at, uint32_t blend_at, uint32_t cube) {
  constexpr uint32_t kBeige = 0xE8D3B7, kGold = 0xFFCE06;
  // These entries must be written before the cube and the inks are worked out below, as both read
  // the shadow palette.
  set_palette_entry(250, kBeige);
  set_palette_entry(251, kGold);
  set_palette_entry(252, 0x000000);
  font = block_font();
  GuestCpuState& c = *guest_running;
  const uint32_t esp = c.esp;
  call_args(c, kGfxBegin, kKitEntryAddress, {page});
  c.esp = esp;
  install_text(font_at, font, blend_at);
  if (cube != 0) {
    write_inverse_cube(cube);
    beige = cube_ink(cube, kBeige);
    gold = cube_ink(cube, kGold);
    shadow = cube_ink(cube, 0);
  } else {
    beige = nearest_entry(kBeige);
    gold = nearest_entry(kGold);
    // On the palette from install_shape_drawing this gives entry 0, not 252: both are black and
    // the lower index wins.
    shadow = nearest_entry(0);
  }
}

void MenuText::paint_shadowed(Picture& target, const std::string& text, int32_t x, int32_t y, uint8_t ink) const {
  // The shadow goes first so that the ink covers it where the two overlap.
  paint_text(target, font, text, x + 2, y + 2, shadow);
  paint_text(target, font, text, x, y, ink);
}

void write_menu_key_layout() {
  const std::pair<uint32_t, uint8_t> keys[] = {
      {0x01, 27},          {0x1C, 13},          {0x39, ' '},         {0x0F, 9},           {0x48, 0x80 | 0x48},
      {0x50, 0x80 | 0x50}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D}, {0x3B, 0x80 | 0x3B}, {0x3C, 0x80 | 0x3C},
      {0x3D, 0x80 | 0x3D}, {0x3E, 0x80 | 0x3E}, {0x52, 0x80 | 0x52}, {0x53, 0x80 | 0x53},
  };
  // Keys without a character get their scan code with the top bit set, such as 0x48 to 0xC8. Scan
  // codes not listed keep their table value.
  for (const auto& [scan, code] : keys) guest_w8(kKeyTables + scan, code);
}

void HostInput::set_up() {
  // Clears what an earlier run left; it has to come before the pad script begins, because it ends
  // any such script.
  tear_down();
  platform_pad_script_begin(PlatformPadLibrary{true, true});
  guest_w32(kKeyRingCapacity, 32);
}

void HostInput::tear_down() {
  platform_pad_script_end();
  host_pads_reset();
  key_script_reset();
  host_keys_reset();
  emu_message_queue_reset();
  input_guest_pump_reset();
  mouse_.clear();
  next_ = 0;
  last_ms_ = 0;
}

void HostInput::script(const std::string& text, size_t entries) {
  // The expected count makes a mistyped script fail here rather than as a missing key later.
  EXPECT_EQ(key_script_parse(text.data(), text.size(), "test keys", &key_script()), entries);
}

void HostInput::mouse_at(double ms, uint32_t x, uint32_t y, uint32_t message, uint32_t wparam) {
  // Events must be added in time order, since tick stops at the first one not yet due. The
  // position packs y above x: (300, 200) is 0x00C8012C.
  mouse_.push_back({ms, message, wparam, (y << 16) | (x & 0xFFFF)});
}

void HostInput::tick(double ms) {
  // `ms` is the time since the start, not a step, and must not go back: tick(16) then tick(33)
  // advances the clock by 16 and then 17.
  host_clock_advance(ms - last_ms_);
  last_ms_ = ms;
  while (next_ < mouse_.size() && mouse_[next_].ms <= ms) {
    const MouseEvent& e = mouse_[next_++];
    host_mouse_position_set(e.position);
    // A message of 0 moves the pointer without a button event.
    if (e.message != 0) host_mouse_button_push(e.message, e.wparam, e.position);
  }
  host_input_pass(ms);
  input_guest_pump();
  GuestMessage m{};
  // The queue is drained on each tick; messages with no handler chosen below are taken off and
  // dropped.
  while (emu_message_queue_take(&m)) {
    uint32_t handler = 0;
    if (m.message == kWmKeyDown) handler = kWndOnKeyDown;
    if (m.message == kWmKeyUp) handler = kWndOnKeyUp;
    if (m.message == kWmLButtonDown || m.message == kWmRButtonDown) handler = kWndOnButtonDown;
    if (m.message == kWmMouseMove || m.message == kWmLButtonUp || m.message == kWmRButtonUp) handler = kWndOnMouseUpMove;
    if (handler == 0) continue;
    GuestCpuState& c = *guest_running;
    // The message is passed in registers, so the whole guest state is saved and put back, and the
    // interrupted code sees no change to it.
    const GuestCpuState saved = c;
    c.eax = kDisplayObject;
    c.edx = m.message;
    c.ebx = m.wparam;
    c.ecx = m.lparam;
    call_stdcall(c, handler, kKitEntryAddress, {0});
    c = saved;
  }
}

}  // namespace screenkit
