#pragma once
// The screen kit: what the screens' picture tests share. A screen's art is laid as shape files
// (the menu-art writer: named pictures at the name addresses of the game's data), the graphics
// library's real look-up and shape routines draw it into fenced 8-bit bitmap records made as
// bmp_create makes them, the drawing targets and the present stand in through their contracts so
// that every presented frame (the back buffer's picture) is handed to the test, and a reference
// painter written from the screen's drawing rules paints the picture the frame must be. A mismatch
// writes both pictures as BMP files into the test's temporary folder and names them. Text is drawn
// by the graphics library's font routines over a block font of the font writer (MenuText), and
// the player's keys and mouse can come the host's way in, tick by tick (HostInput).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/data/font_writer.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/guest_test.h"

namespace screenkit {

// An 8-bit picture, row by row.
struct Picture {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  bool operator==(const Picture& o) const { return w == o.w && h == o.h && px == o.px; }
};

// A clip rectangle: columns left..right-1, rows top..bottom-1.
struct Clip {
  int32_t left, right, top, bottom;
};

// A timed script: the value set at the last tick at or before `tick` (0 before the first).
uint32_t script_value(const std::map<uint32_t, uint32_t>& script, uint32_t tick);

// The graphics library's shape look-up, shape drawing, clip and row routines at their addresses,
// with the game data they read: the default, keyed and capture draw modes, the pixel format table's 8-bit
// entries, a shadow palette with no keyed entry and an identity colour map. The fatal-error
// routine throws FatalStop.
void install_shape_drawing();

// A bitmap record at `record` as bmp_create makes one: its image (a shape header) at record +
// 0x100, the pixels after it (a pattern of `seed`), then a fence; the row and column tables at
// `tables` (4 * (h + w) bytes), the row offsets counting from the image.
void make_bitmap(uint32_t record, int32_t w, int32_t h, uint32_t tables, uint32_t seed);
// The bitmap's fence and image header as make_bitmap left them.
bool fence_intact(uint32_t record);
// The bitmap's pixels.
Picture picture_of(uint32_t record);

// Stand-ins for gfx_begin, gfx_begin_back and gfx_present through their contracts: drawing goes
// to the bitmap begun (`back` for the back buffer); `on_begin` sees each bitmap begun before the
// target changes, `on_present` the back buffer's picture at each present.
void stand_in_targets(uint32_t back, std::function<void(uint32_t bitmap)> on_begin,
                      std::function<void(const Picture&)> on_present);

// The menu-art writer: pictures under the names of the game's data, laid as one shape file.
class MenuArt {
 public:
  // Writes the picture's name at `name_at` and keeps the picture.
  void add(uint32_t name_at, const shapefile::Image& image);
  const shapefile::Image& at(uint32_t name_at) const { return images_.at(name_at); }
  // The shape file of every picture added, in order.
  std::string bytes() const { return shapefile::archive_bytes(order_); }
  // Lays the shape file at `address`.
  void lay(uint32_t address) const;

 private:
  std::map<uint32_t, shapefile::Image> images_;
  std::vector<shapefile::Image> order_;
};

// An 8-bit picture named `name` whose every pixel tells which picture it is (never `key`).
shapefile::Image pattern_image(const std::string& name, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed);
// The same, its two top-left corner pixels the keyed draws' transparent index `key`.
shapefile::Image keyed_image(const std::string& name, int16_t w, int16_t h, uint32_t seed, uint8_t key = 255);

// The reference painter: the picture's pixels with its top left at (x, y), inside `clip` (and
// the target), leaving the `key` pixels out when `keyed`.
void paint(Picture& target, const shapefile::Image& image, int32_t x, int32_t y, const Clip& clip,
           bool keyed = false, uint8_t key = 255);
// At the picture's stored position (a placed draw).
void paint_placed(Picture& target, const shapefile::Image& image);
// Centred on (x, y) by the picture's centre, keyed (a keyed centred draw).
void paint_keyed_centred(Picture& target, const shapefile::Image& image, int32_t x, int32_t y, uint8_t key = 255);
// Another picture as an image at its top left (x, y) (a bitmap drawn into another).
void paint_picture(Picture& target, const Picture& source, int32_t x, int32_t y);

// The picture as an 8-bit BMP in the test's temporary folder, grey or through `palette` (256
// entries of red, green and blue bytes); answers its path.
std::string write_bmp(const std::string& name, const Picture& picture, const uint8_t* palette = nullptr);
// A true-colour picture (rows of width x 4 bytes: blue, green, red, alpha, top row first) as a
// 32-bit BMP in the test's temporary folder; answers its path.
std::string write_bmp_bgra(const std::string& name, int32_t width, int32_t height, const uint8_t* bgra);
// Adds a failure naming the first differing pixel and both pictures' BMP files when they differ.
void expect_picture(const Picture& got, const Picture& want, const std::string& what);

}  // namespace screenkit

// ---- text ----
namespace screenkit {

// A font of the printable codes 0x20..0x7E, each glyph 6 x 8 pixels of full level (15) or none,
// its pattern telling the code; advance 7, pen and offsets 0.
fontfile::Font block_font();

// The graphics library's font routines and the pixel routines under them (rgb to pixel and back,
// the pixel writer, the u16 compare) at their addresses; the five font tags and the two-byte code
// table as the game's data holds them; `font` laid at `font_at` and made the current font, its
// blend table at `blend_at` (kBlendTableBytes). Every palette entry is usable and there is no
// inverse colour cube, so a colour is drawn as its nearest palette entry.
void install_text(uint32_t font_at, const fontfile::Font& font, uint32_t blend_at);

// A stand-in inverse colour cube (32768 bytes) at `at`: each cell the nearest entry of the shadow
// palette to the cell's lowest colour.
void write_inverse_cube(uint32_t at);
// The entry the cube at `cube` gives a colour (0xRRGGBB).
uint8_t cube_entry(uint32_t cube, uint32_t rgb);
// The entry text of a colour is drawn in through the cube: the front end's colour becomes an entry,
// the font takes that entry's palette colour as its ink, and each glyph pixel converts it again.
uint8_t cube_ink(uint32_t cube, uint32_t rgb);
// The nearest entry of the shadow palette to a colour (0xRRGGBB), the lowest on ties.
uint8_t nearest_entry(uint32_t rgb);
// Sets palette entry `index` to `rgb` (the shadow palette's word).
void set_palette_entry(uint32_t index, uint32_t rgb);

// The reference text painter: each glyph's full-level pixels in `ink` with the glyph's top left at
// (x, y), the pen moving on by each glyph's advance; codes the font lacks draw nothing.
void paint_text(Picture& target, const fontfile::Font& font, const std::string& text, int32_t x, int32_t y,
                uint8_t ink);
// The width the font gives a text: the sum of the advances.
int32_t text_width(const fontfile::Font& font, const std::string& text);

}  // namespace screenkit

// ---- a screen's picture world, its text and its input ----
namespace screenkit {

// The shape drawing installed, the page bitmap (the screen's off-screen picture) and the back
// buffer made as fenced 640 x 480 bitmaps, the drawing targets standing in, and every presented
// frame kept (with `on_present` called after each, e.g. to let the present's time pass).
class PixelScreen {
 public:
  // `tables`: room for both bitmaps' row and column tables (0x8000 bytes).
  void set_up(uint32_t page, uint32_t back, uint32_t tables, std::function<void(const Picture&)> on_present = nullptr);
  // The frames presented, each different picture once, in order.
  std::vector<Picture> distinct() const;
  // The page's and the back buffer's fences intact.
  bool fences_intact() const { return fence_intact(page_) && fence_intact(back_); }

  std::vector<Picture> presented;

 private:
  uint32_t page_ = 0, back_ = 0;
};

// The front end's text over the block font: its three colours (beige, gold and the shadow's
// black) given palette entries of their own (250, 251, 252), drawing begun on `page` as the
// calling screen leaves it, the font made current; optionally a stand-in colour cube at `cube`
// (written from the palette, for screens that load one), which the text then converts through.
// The inks are the entries each colour is drawn in.
struct MenuText {
  void set_up(uint32_t page, uint32_t font_at, uint32_t blend_at, uint32_t cube = 0);
  // The reference of a shadowed text: the shadow 2 pixels right and down, then the text.
  void paint_shadowed(Picture& target, const std::string& text, int32_t x, int32_t y, uint8_t ink) const;

  fontfile::Font font;
  uint8_t beige = 0, gold = 0, shadow = 0;
};

// The plain key table's codes of the keys the menu tests press: Esc, Enter, Space, Tab, the four
// arrows, F1..F4, Insert and Delete (the extended ones as 0x80 | scan).
void write_menu_key_layout();

// The player's keys and mouse on the host's way in: the key script's entries (host milliseconds)
// and scripted mouse events become host key and mouse events; at each tick of host time the
// host's input pass and the guest input pump turn them into window messages, which go to the
// window's key and mouse handlers (those routines must be installed) as its message loop would
// hand them.
class HostInput {
 public:
  void set_up();     // every host input stage reset, the scripted pads begun, the key ring's size
  void tear_down();  // the stages reset again
  // Reads a key script ("ms down|up vk" lines); fails the test unless `entries` were read.
  void script(const std::string& text, size_t entries);
  // The mouse at (x, y) from host time `ms`, with a button message (0: a move only).
  void mouse_at(double ms, uint32_t x, uint32_t y, uint32_t message = 0, uint32_t wparam = 0);
  // One host tick ending at host time `ms`: the mouse events due, the input pass, the pump and
  // the window messages.
  void tick(double ms);

 private:
  struct MouseEvent {
    double ms;
    uint32_t message, wparam, position;
  };
  std::vector<MouseEvent> mouse_;
  size_t next_ = 0;
  double last_ms_ = 0;
};

}  // namespace screenkit
