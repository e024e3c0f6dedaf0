/*
 * Stands in for the replay mode reset and for the lookup of the overlay panel's pictures. The
 * lookup answer makes real shape_find calls through the guest, stores each shape's address and
 * derives the button rectangles from the shapes' headers. Its cases therefore need a fake
 * shape_find, installed by the setup together with the name tables and the shapes it hands out.
 * The link's input-hold word chooses how button 1 is looked up.
 */
#include "tests/kit/contracts/race_vcr_contracts.h"

#include "game/lib/gfx/gfx_shape.h"
#include "game/link/session/link_session.h"
#include "game/race/race_misc_art.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/vcr.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

#include <vector>

void replay_reset_mode_answer(GuestCpuState&) { guest_w32(kReplayModeWord, 0); }

namespace {
uint32_t vcr_ct_find(GuestCpuState& c, uint32_t name) {
  // The bank is read again for each lookup, and the caller passed along is the panel routine, as
  // in the routine being stood in for.
  return call_args(c, kShapeFind, kOverlayPanelFindShapes, {guest_r32(kMiscShapeBank), name});
}
// Sign-extended, because a picture's position can be negative.
int32_t vcr_ct_half(uint32_t shape, uint32_t at) { return static_cast<int16_t>(guest_r16(shape + at)); }
}  // namespace

void overlay_panel_find_shapes_answer(GuestCpuState& c) {
  guest_w32(kOverlayBackground1, vcr_ct_find(c, kOverlayBackground1Name));
  guest_w32(kOverlayBackground2, vcr_ct_find(c, kOverlayBackground2Name));
  guest_w32(kOverlayNameBox, vcr_ct_find(c, kOverlayNameBoxName));
  const bool held = guest_r16(kLinkWatchOnly) != 0;
  // Buttons count from 1, so entry 0 of each table and rectangle 0 are left alone.
  for (uint32_t n = 1; n <= kOverlayButtons; ++n) {
    // While the hold word is 0, button 1's normal, selected and pressed lookups all use the same
    // name and so end up with the same picture; the other buttons always go through the tables.
    const bool one_picture = n == 1 && !held;
    auto name = [&](uint32_t table) { return one_picture ? kOverlayButton1HeldName : guest_r32(table + 4 * n); };
    guest_w32(kOverlayNormal + 4 * n, vcr_ct_find(c, name(kOverlayNormalNames)));
    guest_w32(kOverlaySelected + 4 * n, vcr_ct_find(c, name(kOverlaySelectedNames)));
    const uint32_t pressed = vcr_ct_find(c, name(kOverlayPressedNames));
    guest_w32(kOverlayPressedArt + 4 * n, pressed);
    // The shape header: width +4, height +6, x +12, y +14.
    const int32_t x = vcr_ct_half(pressed, 12), y = vcr_ct_half(pressed, 14);
    const uint32_t rect = kOverlayRects + 16 * n;
    // A rectangle is stored as left, top, right, bottom. A pressed picture at x 104, y -7, 14 wide
    // and 6 high gives 104, -7, 118, -1.
    guest_w32(rect, static_cast<uint32_t>(x));
    guest_w32(rect + 4, static_cast<uint32_t>(y));
    guest_w32(rect + 8, static_cast<uint32_t>(x + vcr_ct_half(pressed, 4)));
    guest_w32(rect + 12, static_cast<uint32_t>(y + vcr_ct_half(pressed, 6)));
  }
  for (uint32_t i = 1; i <= 5; ++i) {
    guest_w32(kOverlayCameraFaces + 4 * i, vcr_ct_find(c, guest_r32(kOverlayFaceNames + 4 * i)));
    guest_w32(kOverlayCameraFacesLit + 4 * i, vcr_ct_find(c, guest_r32(kOverlayFaceLitNames + 4 * i)));
  }
  // The glyphs have to be looked up last, since eax leaves the routine holding the last glyph's
  // answer.
  for (uint32_t j = 0; j < kOverlayGlyphCount; ++j)
    guest_w32(kOverlayGlyphs + 4 * j, vcr_ct_find(c, guest_r32(kOverlayGlyphNames + 4 * j)));
  guest_w32(kOverlayCameraFace, 1);
}

namespace {

const ContractCase kResetModeCases[] = {
    {"an automatic mode back to 0", [](GuestCpuState&) { guest_w32(kReplayModeWord, 3); }, replay_reset_mode_answer,
     {{kReplayModeWord}}},
};

constexpr uint32_t kVcrCtBank = 0x2480000;
constexpr uint32_t kVcrCtNames = 0x2490000;   // the pointed-to names, 16 bytes each
constexpr uint32_t kVcrCtShapes = 0x24A0000;  // the shapes, 32 bytes each

// The shape shape_find gives for a name: one per name address, its header's x, y, width and
// height taken from the address.
uint32_t vcr_ct_shape_of(uint32_t name) { return kVcrCtShapes + 32 * ((name >> 3) & 0x7FF); }

// The game image's names (the direct ones and the tables' pointers) and a bank in which shape_find
// finds each of them; `held`: the link's input-hold word.
void vcr_ct_find_case(GuestCpuState&, uint16_t held) {
  // The bank's address is only a token: the fake checks it but never reads a bank there.
  guest_w32(kMiscShapeBank, kVcrCtBank);
  guest_w16(kLinkWatchOnly, held);
  std::vector<uint32_t> names = {kOverlayBackground1Name, kOverlayBackground2Name, kOverlayNameBoxName,
                                 kOverlayButton1HeldName};
  uint32_t next = kVcrCtNames;
  // Gives a table slot its own name address and records it for the shapes below. Names lie 16
  // bytes apart, so neighbouring ones differ by 2 in the shape index.
  auto point = [&](uint32_t slot) {
    guest_w32(slot, next);
    names.push_back(next);
    next += 16;
  };
  for (uint32_t n = 1; n <= kOverlayButtons; ++n)
    for (uint32_t t : {kOverlayNormalNames, kOverlaySelectedNames, kOverlayPressedNames}) point(t + 4 * n);
  for (uint32_t i = 1; i <= 5; ++i)
    for (uint32_t t : {kOverlayFaceNames, kOverlayFaceLitNames}) point(t + 4 * i);
  for (uint32_t j = 0; j < kOverlayGlyphCount; ++j) point(kOverlayGlyphNames + 4 * j);
  for (uint32_t name : names) {
    // The text is the same everywhere because the fake tells names apart by address.
    guest_string_write(name, "pic");
    const uint32_t s = vcr_ct_shape_of(name);
    // The header values follow from the index, so a mixed-up picture also gives a different
    // rectangle. The third table name, at offset 32, has k = 4: width 14, height 6, x 104, y -7.
    const uint32_t k = (name >> 3) & 0x7FF;
    guest_w16(s + 4, static_cast<uint16_t>(10 + k % 7));
    guest_w16(s + 6, static_cast<uint16_t>(5 + k % 3));
    guest_w16(s + 12, static_cast<uint16_t>(100 + k));
    guest_w16(s + 14, static_cast<uint16_t>(-3 - static_cast<int32_t>(k)));
  }
  // Starts away from 1 so that the answer's final store can be seen.
  guest_w32(kOverlayCameraFace, 4);
  fake_routine(kShapeFind).body = [](GuestCpuState& k) {
    EXPECT_EQ(arg<0>(k), kVcrCtBank);
    k.eax = vcr_ct_shape_of(arg<1>(k));
  };
}
// The rectangle entries are a right and a bottom edge, the two values that need an addition.
#define VCR_CT_FIND_WORDS                                                                                  \
  {{kOverlayBackground1}, {kOverlayNormal + 4}, {kOverlaySelected + 4 * 12}, {kOverlayPressedArt + 4 * 5}, \
   {kOverlayRects + 16 * 1 + 8}, {kOverlayRects + 16 * 5 + 12}, {kOverlayCameraFacesLit + 4 * 5}, {kOverlayCameraFace}}

// The third case watches the ends of the tables, such as glyphs 0 and 35 and button 12, where a
// wrong loop bound would show.
const ContractCase kFindShapesCases[] = {
    {"the input not held: button 1 one picture", [](GuestCpuState& c) { vcr_ct_find_case(c, 0); },
     overlay_panel_find_shapes_answer, VCR_CT_FIND_WORDS},
    {"the input held: button 1 from the tables", [](GuestCpuState& c) { vcr_ct_find_case(c, 1); },
     overlay_panel_find_shapes_answer, VCR_CT_FIND_WORDS},
    {"the last glyph and the name box", [](GuestCpuState& c) { vcr_ct_find_case(c, 1); },
     overlay_panel_find_shapes_answer,
     {{kOverlayGlyphs + 4 * 35}, {kOverlayGlyphs}, {kOverlayNameBox}, {kOverlayBackground2}, {kOverlayCameraFaces + 4},
      {kOverlayRects + 16 * 12}, {kOverlayRects + 16 * 12 + 4}, {kOverlayRects + 16 * 1 + 12}}},
};

#define VCR_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kReplayResetModeContract = {kReplayResetMode, "replay_reset_mode", kCtAll, 0, 0,
                                                  VCR_CT(kResetModeCases)};
const RoutineContract kOverlayPanelFindShapesContract = {kOverlayPanelFindShapes, "overlay_panel_find_shapes",
                                                         kCtAllButEax, kCtEax, 0, VCR_CT(kFindShapesCases)};
