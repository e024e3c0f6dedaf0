/*
 * Runs the modem screen routines against guest memory and turns what they do into two things a
 * test can compare: pixels in registered pictures and lines in one ordered log. SetUp lays out the
 * guest state and installs the fakes; a test then lays the archive, fills the scripts and queues
 * the answers it needs before it calls run(). The begin calls choose target_, which later painting
 * fakes read or write. The tick counter in guest memory is the shared clock: advance() moves it,
 * and script_at() reads it to find which scripted input is in force.
 */
#pragma once
// The modem screens over the real file layer (a temporary game folder), the real tick routines,
// run-time library, shape look-up, colour tables, hit test, text colours, pointer words and mouse
// area; the drawing routines, the front end's loaders, music, sounds and pointer, the memory
// manager, the entries and popups stand in through their contracts. Drawing is painted into
// 8-bit pixel images (a bitmap's image, the back buffer) or logged by shape name. Time passes one
// tick at each music pump: the menu keys, the mouse and its buttons follow scripts by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_queries.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/file_layer_fixture.h"

namespace modemtest {
constexpr uint32_t kArchive = 0x03000000;     // the stand-in shape archive
// The 4 MB up to kBlocks holds 13 full-screen bitmaps, since make_bitmap takes 0x4B100 bytes for
// one of 640x480.
constexpr uint32_t kBitmaps = 0x03400000;     // bitmaps bmp_create hands out
constexpr uint32_t kBlocks = 0x03800000;      // blocks mem_alloc hands out
constexpr uint32_t kCube = 0x03900000;        // the loaded colour cube
constexpr uint32_t kTexts = 0x03A00000;       // the stand-in image's texts
constexpr uint32_t kPollHook = 0x4ACF20;      // the MouseRoutines poll slot's routine
constexpr uint32_t kHideHook = 0x4ACF30;      // the hide slot's routine
constexpr uint32_t kScreenW = 640, kScreenH = 480;
// Bytes between the start of an image and its first pixel. The fakes use width at +4, height at +6
// and the signed placement at +12 and +14.
constexpr uint32_t kImageHeader = 16;
}  // namespace modemtest

class ModemScreensTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(link_screens_routines, link_screens_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(gfx_routines, gfx_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(fe_sound_routines, fe_sound_routine_count);
    // Both hand-out addresses must be set before the first make_bitmap call below, which places
    // its bitmap at next_bitmap_.
    next_bitmap_ = modemtest::kBitmaps;
    next_block_ = modemtest::kBlocks;
    screen = make_bitmap(modemtest::kScreenW, modemtest::kScreenH);
    back = make_bitmap(modemtest::kScreenW, modemtest::kScreenH);
    guest_w32(kMenuScreenBitmap, screen);
    // A background whose neighbouring pixels differ, so a copy shifted by a pixel shows up. Pixel
    // (100, 50) gets (700 + 150) % 251 = 97, and no value exceeds 250.
    for (uint32_t y = 0; y < modemtest::kScreenH; ++y)
      for (uint32_t x = 0; x < modemtest::kScreenW; ++x) guest_w8(pixel(image_of(screen), x, y), static_cast<uint8_t>((x * 7 + y * 3) % 251));
    // Letters serve as colour values so that text_line can end a logged line with the working
    // colour as a readable character.
    guest_w8(kTextColourGold, 'G');
    guest_w8(kTextColourBeige, 'B');
    guest_w8(kTextColourRed, 'R');
    guest_w8(kTextColourWhite, 'W');
    // Values stay within 0 to 63. Byte 0 is 0 but byte 5 is 25, so this table handed to the
    // palette fake is logged as "page" and not as "black".
    for (uint32_t i = 0; i < 768; ++i) guest_w8(kMenuPalette + i, static_cast<uint8_t>((i * 5) % 64));
    // The two slots hold addresses only; install_fakes puts routines behind them, so both must use
    // the same constants.
    guest_w32(kMouseSlotPoll, modemtest::kPollHook);
    guest_w32(kMouseSlotHide2, modemtest::kHideHook);
    guest_w16(kMenuPointerVisible, 1);
    // The pointer rests at the lower left until the first entry of the mouse script comes into
    // force.
    guest_w32(kCursorX, 5);
    guest_w32(kCursorY, 470);
    install_fakes();
  }

  // ---- pictures ----
  uint32_t make_bitmap(uint32_t w, uint32_t h) {
    // A bitmap is a 64-byte record, then the image header, then one byte per pixel. Only the
    // record and the header are cleared; the pixels keep whatever the memory held.
    const uint32_t b = next_bitmap_;
    const uint32_t image = b + 64;
    for (uint32_t i = 0; i < 64 + modemtest::kImageHeader; ++i) guest_w8(b + i, 0);
    // The record points to its image as image_of() expects, so the routines under test and the
    // fakes reach the same pixels.
    guest_w32(b + kLinkBitmapImageOffset, image);
    guest_w8(image, 0x7B);
    guest_w16(image + 4, static_cast<uint16_t>(w));
    guest_w16(image + 6, static_cast<uint16_t>(h));
    // Registering the size makes this image a picture: pixel() needs the width, and the drawing
    // fakes paint registered images but log the others by name.
    sizes_[image] = {w, h};
    // Rounds the end up to the next 256-byte boundary. A 640x480 bitmap at 0x03400000 ends at
    // 0x0344B050, so the next one starts at 0x0344B100.
    next_bitmap_ = (image + modemtest::kImageHeader + w * h + 0xFF) & ~0xFFu;
    return b;
  }
  static constexpr uint32_t kLinkBitmapImageOffset = 44;
  static uint32_t image_of(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImageOffset); }
  uint32_t pixel(uint32_t image, uint32_t x, uint32_t y) const {
    // Rows are packed without padding: (3, 2) in a 640-wide image is 16 + 1283 bytes past its
    // start. Coordinates are not checked, so callers must stay inside the picture; an unregistered
    // image makes at() throw.
    return image + modemtest::kImageHeader + y * sizes_.at(image).first + x;
  }
  bool is_picture(uint32_t image) const { return sizes_.count(image) != 0; }
  // Returns w * h bytes row by row, so snapshots of the same rectangle taken at different moments
  // can be compared directly.
  std::vector<uint8_t> area(uint32_t image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) const {
    std::vector<uint8_t> out;
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) out.push_back(guest_r8(pixel(image, x, y)));
    return out;
  }
  // Copies `from` (a picture) into the target at (x, y), clipped to the target.
  void paint(uint32_t from, int32_t x, int32_t y) {
    const auto [w, h] = sizes_.at(from);
    // A begin call must have set target_ first; while it is still 0 this lookup throws.
    const auto [tw, th] = sizes_.at(target_);
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        // Signed arithmetic lets a picture start left of or above the target: at x = -3 its first
        // three columns are skipped and column 3 lands at 0.
        const int32_t tx = x + static_cast<int32_t>(i), ty = y + static_cast<int32_t>(j);
        if (tx < 0 || ty < 0 || tx >= static_cast<int32_t>(tw) || ty >= static_cast<int32_t>(th)) continue;
        guest_w8(pixel(target_, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty)), guest_r8(pixel(from, i, j)));
      }
  }

  // ---- the stand-in shape archive ----
  void archive(const std::vector<std::string>& names) {
    using namespace modemtest;
    guest_write(kArchive, "SHPI", 4);
    guest_w32(kArchive + 8, static_cast<uint32_t>(names.size()));
    guest_write(kArchive + 12, "GIMX", 4);
    // Entries follow the 16-byte header and 8 directory bytes per name. For "!pal" and one other
    // shape the first starts at 32, the second at 32 + 16 + 768 = 816, and the total is 832.
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t e = kArchive + 16 + 8 * static_cast<uint32_t>(i);
      // The directory field is exactly four bytes: shorter names are padded with zeros and longer
      // ones cut. The log still uses the full name, kept in shape_names_.
      uint8_t name[4] = {};
      for (size_t k = 0; k < 4 && k < names[i].size(); ++k) name[k] = static_cast<uint8_t>(names[i][k]);
      guest_write(e, name, 4);
      // Directory offsets count from the start of the archive, while shape_names_ is keyed by the
      // full guest address the drawing fakes receive.
      guest_w32(e + 4, offset);
      const uint32_t h = kArchive + offset;
      shape_names_[h] = names[i];
      guest_w8(h, names[i] == "!pal" ? 0x24 : 0x7B);
      offset += 16 + (names[i] == "!pal" ? 768 : 0);
    }
    // The total size is known only after the last entry has been laid, so this header field is
    // written at the end.
    guest_w32(kArchive + 4, offset);
  }
  uint32_t next_text_ = modemtest::kTexts;
  // A text of the stand-in image at `at` (0: a fresh place).
  uint32_t text(uint32_t at, const std::string& s) {
    if (at == 0) {
      at = next_text_;
      // The extra byte keeps the terminator, so the next text cannot overwrite it. A text written
      // at a given address leaves this cursor alone.
      next_text_ += static_cast<uint32_t>(s.size()) + 1;
    }
    guest_string_write(at, s.c_str());
    return at;
  }
  std::string shape_name(uint32_t image) const {
    // Archive names are tried first, then the screen bitmap, then other registered pictures; "?"
    // in a log line means the address matched none of them.
    auto it = shape_names_.find(image);
    if (it != shape_names_.end()) return it->second;
    if (image == image_of(screen)) return "screen";
    return is_picture(image) ? "picture" : "?";
  }
  static std::string guest_text(uint32_t a) {
    // The limit of 200 characters ends the read even when the guest text has no terminator.
    std::string s;
    while (guest_r8(a) != 0 && s.size() < 200) s += static_cast<char>(guest_r8(a++));
    return s;
  }

  // ---- the scripts ----
  std::map<uint32_t, uint32_t> keys;                         // tick -> menu key from then on
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse;     // tick -> mouse position from then on
  std::map<uint32_t, uint32_t> buttons;                      // tick -> buttons from then on
  uint32_t tick_limit = 60000;
  static uint32_t now() { return guest_r32(kTickCounter); }
  // A key pressed at tick t for one tick.
  void tap(uint32_t t, uint32_t key) {
    keys[t] = key;
    // The release is added only if nothing is scripted for the next tick. Taps at 10 and 11
    // therefore keep both keys, in whichever order they are added.
    if (keys.count(t + 1) == 0) keys[t + 1] = 0;
  }
  void click(uint32_t t, uint32_t which = 1) {
    buttons[t] = which;
    // Same rule as tap(): a button entry already set for the next tick is not replaced by the
    // release.
    if (buttons.count(t + 1) == 0) buttons[t + 1] = 0;
  }
  template <typename T>
  static const T* script_at(const std::map<uint32_t, T>& script) {
    // upper_bound finds the first entry later than now, so the one before it is in force. With
    // entries at 10 and 11, tick 9 gives null, tick 10 the first and tick 15 the second.
    auto it = script.upper_bound(now());
    return it == script.begin() ? nullptr : &std::prev(it)->second;
  }
  void advance() {
    // The tick moves before the mouse script is read, so a position scripted for tick t is in
    // place as soon as the counter shows t. Keys and buttons need no step here, because their
    // fakes look them up when asked.
    guest_w32(kTickCounter, now() + 1);
    // Ends a screen loop that waits for input the script does not supply. The exception leaves
    // through the running routine, so the register checks in run() are not reached.
    if (now() > tick_limit) throw std::runtime_error("a screen that does not end");
    if (const auto* p = script_at(mouse)) {
      guest_w32(kCursorX, static_cast<uint32_t>(p->first));
      guest_w32(kCursorY, static_cast<uint32_t>(p->second));
    }
  }

  // Calls a routine as its caller does; checks the registers it keeps and esp.
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0xD0D0D0D0) {
    // Each register gets its own recognisable value, so a failed check shows which one was lost or
    // swapped. Only eax may change, since it carries the result.
    cpu.eax = eax;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = edx;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    // The arguments go in registers and none on the stack, so esp has to come back to exactly this
    // value.
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, edx);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
    return r;
  }

  size_t count(const std::string& line) const {
    size_t n = 0;
    // Counts whole-line matches only; use lines() to find entries by the start of their text.
    for (const std::string& s : log) n += s == line;
    return n;
  }
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }
  // The settings block as raw bytes, for comparing its state before and after a screen.
  std::string settings() const { return bytes_at(kLinkSettings, kModemSettingsCopyBytes); }

  // What the fakes saw.
  std::vector<std::string> log;
  // sound_ticks[i] is the tick at which sounds[i] was asked for; present_ticks gains an entry with
  // each "present" line in the log.
  std::vector<uint32_t> sounds, sound_ticks, present_ticks;
  // Address to requested size of the blocks not yet freed. Whatever is left after a screen returns
  // is a block it did not give back.
  std::map<uint32_t, uint32_t> live_blocks;
  uint32_t screen = 0, back = 0;
  // Returned unchanged as the answer to the disk space query; set it to 0 before run() to play a
  // full disk.
  uint32_t disk_room = 1;
  // The entries: each call takes the next answer (text typed, accepted); none left: left with Esc.
  struct Typed {
    std::string text;
    bool accepted;
  };
  std::vector<Typed> typed;
  // Called with the address of the edited text while an entry is open, before its answer is taken,
  // so a test can look at the screen's state at that moment.
  std::function<void(uint32_t edited)> during_entry;
  std::vector<uint32_t> choices;  // menu_popup_choose's answers in turn (none left: no)
  // Set by install_fakes so that tests can reach the individual fakes; they are null before SetUp.
  FakeRoutine* entry_run = nullptr;
  FakeRoutine* entry_modem = nullptr;
  FakeRoutine* entry_phone = nullptr;
  FakeRoutine* popup = nullptr;
  FakeRoutine* choose = nullptr;

 private:
  void entry(GuestCpuState& c, const char* which) {
    log.push_back(std::string("entry ") + which + " " + std::to_string(c.edx));
    // Running the hook before the queue is checked lets it push the very answer this entry then
    // takes.
    if (during_entry) during_entry(c.eax);
    if (typed.empty()) {
      // With no answer left the buffer is not touched, unlike a refused answer, which has already
      // changed it.
      c.eax = 0;
      return;
    }
    const Typed t = typed.front();
    typed.erase(typed.begin());
    // The text is written even when accepted is false, so a test can see whether the screen keeps
    // or discards what was typed before the entry was refused.
    guest_string_write(c.eax, t.text.c_str());
    c.eax = t.accepted ? 1 : 0;
  }

  void install_fakes() {
    contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      c.eax = make_bitmap(arg<0>(c), arg<1>(c));
      log.push_back("bitmap " + std::to_string(arg<0>(c)) + "x" + std::to_string(arg<1>(c)));
    });
    // Only logs. The size stays registered and the pixels stay in place, so a test can still read
    // a bitmap after it was destroyed.
    contract_fake(kBmpDestroyContract, [this](GuestCpuState&) { log.push_back("destroy"); });
    contract_fake(kGfxBeginContract, [this](GuestCpuState& c) { target_ = image_of(arg<0>(c)); });
    contract_fake(kGfxBeginBackContract, [this](GuestCpuState&) { target_ = image_of(back); });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) {
      log.push_back("present");
      present_ticks.push_back(now());
    });
    contract_fake(kShapeDrawContract, [this](GuestCpuState& c) {
      // Pictures carry real pixels and are painted; archive shapes are bare headers, so their name
      // and position go into the log.
      if (is_picture(arg<0>(c))) paint(arg<0>(c), arg<1, int32_t>(c), arg<2, int32_t>(c));
      else log.push_back("draw " + shape_name(arg<0>(c)) + " " + std::to_string(arg<1>(c)) + "," + std::to_string(arg<2>(c)));
    });
    contract_fake(kShapeDrawPlacedContract, [this](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      // The placement words are read as signed, so a picture placed partly off the target is
      // clipped by paint().
      if (is_picture(image)) paint(image, guest_rs16(image + 12), guest_rs16(image + 14));
      else log.push_back("placed " + shape_name(image));
    });
    contract_fake(kShapeDrawKeyedPlacedContract, [this](GuestCpuState& c) { log.push_back("keyed " + shape_name(arg<0>(c))); });
    contract_fake(kShapeDrawKeyedAtContract, [this](GuestCpuState& c) { log.push_back("keyed " + shape_name(arg<0>(c))); });
    contract_fake(kShapeDrawAndPlaceContract, [this](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      // The reverse of paint(): pixels go from the target into the image, which is how a screen
      // keeps a background to put back later. There is no clipping, so the rectangle must lie
      // inside the target.
      const auto [w, h] = sizes_.at(image);
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) guest_w8(pixel(image, i, j), guest_r8(pixel(target_, arg<1>(c) + i, arg<2>(c) + j)));
      shape_draw_and_place_answer(c);
    });
    // The shade passes the target's pixels inside the corners through the active remap table.
    contract_fake(kRasterShadePolygonArgsContract, [this](GuestCpuState& c) {
      // Only the far corner is taken from the arguments; the shade starts at (0, 0) and includes
      // x1 and y1. A pixel of value 40 becomes the byte at kRemapTable + 40.
      const uint32_t x1 = arg<3>(c), y1 = arg<6>(c);
      for (uint32_t y = 0; y <= y1; ++y)
        for (uint32_t x = 0; x <= x1; ++x) guest_w8(pixel(target_, x, y), guest_r8(kRemapTable + guest_r8(pixel(target_, x, y))));
    });
    contract_fake(kRasterDrawRectOutlineContract, [this](GuestCpuState& c) {
      const uint32_t x0 = arg<0>(c), y0 = arg<1>(c), x1 = arg<2>(c), y1 = arg<3>(c);
      const uint8_t v = static_cast<uint8_t>(arg<4>(c));
      // Both corners are inclusive, so an outline from 10 to 20 is 11 pixels wide. The four corner
      // pixels are written twice with the same value.
      for (uint32_t x = x0; x <= x1; ++x) guest_w8(pixel(target_, x, y0), v), guest_w8(pixel(target_, x, y1), v);
      for (uint32_t y = y0; y <= y1; ++y) guest_w8(pixel(target_, x0, y), v), guest_w8(pixel(target_, x1, y), v);
    });
    auto text_line = [this](const char* kind, GuestCpuState& c, bool width) {
      // Builds lines such as "fitted ATZ 195,104 w180 G": kind, text, position, the width for the
      // fitted kinds, and the colour letter in force at the time of the call.
      std::string s = std::string(kind) + " " + guest_text(c.eax) + " " + std::to_string(static_cast<int32_t>(c.edx)) + "," +
                      std::to_string(static_cast<int32_t>(c.ebx));
      if (width) s += " w" + std::to_string(static_cast<int32_t>(c.ecx));
      log.push_back(s + " " + static_cast<char>(guest_r8(kTextColourWorking)));
    };
    // The fakes outlive this function, so they capture text_line by value; a reference to the
    // local lambda would dangle once install_fakes returns.
    contract_fake(kTextDrawFittedContract, [text_line](GuestCpuState& c) { text_line("fitted", c, true); });
    contract_fake(kTextDrawShadowedContract, [text_line](GuestCpuState& c) { text_line("shadowed", c, false); });
    contract_fake(kTextDrawCentredContract, [text_line](GuestCpuState& c) { text_line("centred", c, false); });
    contract_fake(kTextDrawDirectFittedContract, [text_line](GuestCpuState& c) { text_line("direct", c, true); });
    contract_fake(kTextInitColoursContract, [this](GuestCpuState&) { log.push_back("colours"); });
    contract_fake(kPalSetEntriesContract, [this](GuestCpuState& c) {
      // Bytes 0 and 5 stand for the whole table: the entries count as black only when both are
      // zero.
      log.push_back(std::string("palette ") + (guest_r8(arg<2>(c)) == 0 && guest_r8(arg<2>(c) + 5) == 0 ? "black" : "page"));
    });
    contract_fake(kPalBuildInverseCubeContract, [this](GuestCpuState&) { log.push_back("cube build"); });
    contract_fake(kPalFreeInverseCubeContract, [this](GuestCpuState&) { log.push_back("cube free"); });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) {
      // Only the low 16 bits of eax are the sound number, so leftovers in the upper half do not
      // reach the log.
      sounds.push_back(c.eax & 0xFFFF);
      sound_ticks.push_back(now());
      log.push_back("sound " + std::to_string(c.eax & 0xFFFF));
    });
    contract_fake(kFeFadeInContract, [this](GuestCpuState& c) {
      log.push_back("fade in");
      fe_fade_in_answer(c);
    });
    // A fade out takes its vertical blanks: the clock moves on a tick (beyond the contract).
    contract_fake(kFeFadeOutContract, [this](GuestCpuState&) {
      log.push_back("fade out");
      // Without this step a fade would take no time and scripted input could not change during it.
      advance();
    });
    contract_fake(kFeClearScreensContract, [this](GuestCpuState&) { log.push_back("clear"); });
    contract_fake(kFeCursorDrawContract, [this](GuestCpuState& c) {
      fe_cursor_draw_answer(c);
      log.push_back("cursor");
    });
    contract_fake(kFeClickFeedbackContract, [this](GuestCpuState& c) {
      fe_click_feedback_answer(c);
      log.push_back("feedback");
    });
    contract_fake(kFePointerPollContract, fe_pointer_poll_answer);
    contract_fake(kFeMouseSetPositionContract, [this](GuestCpuState& c) {
      fe_mouse_set_position_answer(c);
      log.push_back("pointer " + std::to_string(static_cast<int16_t>(c.eax)) + "," + std::to_string(static_cast<int16_t>(c.edx)));
    });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      log.push_back("shapes " + guest_text(c.eax));
      // The same archive comes back whatever file is named, so the test must have laid it with
      // archive() before the screen looks up its shapes.
      c.eax = modemtest::kArchive;
    });
    contract_fake(kFeLoadFileContract, [this](GuestCpuState& c) {
      log.push_back("file " + guest_text(c.eax));
      c.eax = modemtest::kCube;
    });
    contract_fake(kFeDiskHasSpaceContract, [this](GuestCpuState& c) { c.eax = disk_room; });
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) { advance(); });
    contract_fake(kFeMusicPrebufferContract, [this](GuestCpuState&) { log.push_back("prebuffer"); });
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) {
      const uint32_t* k = script_at(keys);
      c.eax = k == nullptr ? 0 : *k;
    });
    contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      c.eax = next_block_;
      live_blocks[next_block_] = arg<1>(c);
      for (uint32_t i = 0; i < arg<1>(c); ++i) guest_w8(next_block_ + i, 0xA5);  // not cleared
      // Addresses go up in steps of 16: a request for 100 bytes moves the next block on by 112.
      // Freed space is not reused, so a stale address does not match a newer block.
      next_block_ += (arg<1>(c) + 15) & ~15u;
    });
    contract_fake(kMemBlockSizeContract, [this](GuestCpuState& c) {
      auto it = live_blocks.find(arg<0>(c));
      c.eax = it == live_blocks.end() ? 0 : it->second;
    });
    contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      // The archive was not handed out by the allocator fake, so its release is logged here and
      // kept away from the block check.
      if (arg<0>(c) == modemtest::kArchive) {
        log.push_back("free shapes");
        return;
      }
      // erase() returns 0 for an unknown or already freed address, so a double free fails the
      // test.
      EXPECT_EQ(live_blocks.erase(arg<0>(c)), 1u) << "freed a block that was not handed out";
    });
    entry_run = &contract_fake(kTextEntryRunContract, [this](GuestCpuState& c) { entry(c, "run"); });
    entry_modem = &contract_fake(kTextEntryModemFieldContract, [this](GuestCpuState& c) { entry(c, "modem"); });
    entry_phone = &contract_fake(kTextEntryPhoneNumberContract, [this](GuestCpuState& c) { entry(c, "phone"); });
    popup = &contract_fake(kMenuPopupMessageContract, [this](GuestCpuState& c) {
      log.push_back("popup " + guest_text(c.eax) + " " + std::to_string(static_cast<int32_t>(c.edx)));
      menu_popup_message_answer(c);
    });
    choose = &contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      log.push_back("choose " + guest_text(c.eax));
      // The answer is "no" unless one is queued, and answers are used up in the order they were
      // added.
      c.eax = 0;
      if (!choices.empty()) {
        c.eax = choices.front();
        choices.erase(choices.begin());
      }
    });
    // The MouseRoutines slots hold routines of the test: the poll reports the scripted buttons.
    fake_routine(modemtest::kPollHook).body = [this](GuestCpuState& c) {
      // Reads the script at the current tick, so a click of one tick is missed if the screen does
      // not poll during that tick.
      const uint32_t* b = script_at(buttons);
      c.eax = b == nullptr ? 0 : *b;
    };
    fake_routine(modemtest::kHideHook).body = [this](GuestCpuState&) { log.push_back("hide"); };
  }

  // Image address, not bitmap address, of the current drawing target; changed only by the two
  // begin fakes.
  uint32_t target_ = 0;
  uint32_t next_bitmap_ = 0, next_block_ = 0;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> sizes_;  // picture image -> width, height
  // Filled by archive() and keyed by guest address. Laying a second archive overwrites names at
  // the same addresses but leaves the others from the first.
  std::map<uint32_t, std::string> shape_names_;
};
