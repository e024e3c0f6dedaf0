#include "tests/kit/contracts/scene_contracts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/car/car_record.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_neighbours.h"
#include "game/race/replay/vcr.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_records.h"
#include "game/scene/scene_view.h"
#include "enhance/extra_track/extra_track_hooks.h"
#include "enhance/extra_track/extra_track_state.h"
#include "game/race/race_main.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
// gfx_set_clip stood in for: its four arguments land in these words.
constexpr uint32_t kSceneCtClip = 0x2100700;
void scene_ct_clip_recorder() {
  contract_fake(kGfxSetClipContract, [](GuestCpuState& g) {
    guest_w32(kSceneCtClip, arg<0>(g));
    guest_w32(kSceneCtClip + 4, arg<1>(g));
    guest_w32(kSceneCtClip + 8, arg<2>(g));
    guest_w32(kSceneCtClip + 12, arg<3>(g));
  });
  // A marker that no case passes as an argument, so a clip call that was not made differs from one
  // made with zeros.
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kSceneCtClip + 4 * i, 0xEEEEEEEEu);
}
#define SCENE_CT_CLIP_WORDS {{kSceneCtClip, 4}, {kSceneCtClip + 4, 4}, {kSceneCtClip + 8, 4}, {kSceneCtClip + 12, 4}}

// Takes signed coordinates because a rectangle may begin left of the screen: -8 goes into eax as
// 0xFFFFFFF8, and adding the width 40 wraps round to the right edge 32.
void scene_ct_rect(GuestCpuState& c, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  scene_ct_clip_recorder();
  c.eax = static_cast<uint32_t>(x);
  c.edx = static_cast<uint32_t>(y);
  c.ebx = w;
  c.ecx = h;
}
const ContractCase kViewClipRectCases[] = {
    {"an inset", [](GuestCpuState& c) { scene_ct_rect(c, 518, 292, 116, 155); }, view_clip_rect_answer,
     SCENE_CT_CLIP_WORDS},
    {"a left edge off the screen", [](GuestCpuState& c) { scene_ct_rect(c, -8, 0, 40, 20); }, view_clip_rect_answer,
     SCENE_CT_CLIP_WORDS},
};
const ContractCase kViewClipScreenCases[] = {
    {"640 x 480",
     [](GuestCpuState& c) {
       scene_ct_clip_recorder();
       guest_w32(kRaceScreenWidth, 640);
       guest_w32(kRaceScreenHeight, 480);
       c.eax = 0x11;
       c.ecx = 0x22;
     },
     view_clip_screen_answer, SCENE_CT_CLIP_WORDS},
};
#undef SCENE_CT_CLIP_WORDS
}  // namespace

void view_clip_rect_answer(GuestCpuState& c) {
  // Turns position and size into edges, with both x edges before both y edges. The inset (518,
  // 292, 116, 155) becomes left 518, right 634, top 292, bottom 447; passing x, y, right, bottom
  // would mix the axes.
  call_args(c, kGfxSetClip, kViewClipRect, {c.eax, c.eax + c.ebx, c.edx, c.edx + c.ecx});
}
void view_clip_screen_answer(GuestCpuState& c) {
  // The far edges are the width and height themselves, not one less, which agrees with the
  // position plus size used for a rectangle. 640 x 480 gives 0, 640, 0, 480.
  call_args(c, kGfxSetClip, kViewClipScreen, {0, guest_r32(kRaceScreenWidth), 0, guest_r32(kRaceScreenHeight)});
}

const RoutineContract kViewClipRectContract = {kViewClipRect, "view_clip_rect", kCtAll, 0, 0, kViewClipRectCases,
                                               sizeof kViewClipRectCases / sizeof kViewClipRectCases[0]};
// The count is written out as 1 here, so a second case needs it raised as well.
const RoutineContract kViewClipScreenContract = {kViewClipScreen, "view_clip_screen", kCtAll, 0, 0,
                                                 kViewClipScreenCases, 1};

namespace {
void scene_ct_depth(GuestCpuState& c, int32_t depth) {
  // Starts the request at -1, which draw_race_frame takes as no request, so the stored depth is
  // seen even when the clamp changes nothing.
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  c.eax = static_cast<uint32_t>(depth);
  c.edx = 0x12;
}
#define SCENE_CT_DEPTH(name, depth) \
  {name, [](GuestCpuState& c) { scene_ct_depth(c, depth); }, track_clamp_draw_depth_answer, {{kDrawDepthRequest, 4}}}
// Tries both limits and the first value beyond them: 8 and 60 stay, 7 and -3 become 8, 61 becomes
// 60.
const ContractCase kClampDepthCases[] = {
    SCENE_CT_DEPTH("within", 28), SCENE_CT_DEPTH("the least", 8),  SCENE_CT_DEPTH("below", 7),
    SCENE_CT_DEPTH("negative", -3), SCENE_CT_DEPTH("the most", 60), SCENE_CT_DEPTH("above", 61),
};
#undef SCENE_CT_DEPTH
}  // namespace

void track_clamp_draw_depth_answer(GuestCpuState& c) {
  // The comparison has to be signed; read as unsigned, -3 would be a huge depth and end at the
  // upper limit instead of the lower one.
  const int32_t v = static_cast<int32_t>(c.eax);
  const int32_t clamped = v > kDrawDepthMax ? kDrawDepthMax : (v < kDrawDepthMin ? kDrawDepthMin : v);
  // The clamped depth goes both to the request word, for a later frame to take up, and to eax for
  // the caller.
  guest_w32(kDrawDepthRequest, static_cast<uint32_t>(clamped));
  c.eax = static_cast<uint32_t>(clamped);
}

const RoutineContract kTrackClampDrawDepthContract = {kTrackClampDrawDepth, "track_clamp_draw_depth", kCtAllButEax,
                                                      kCtEax, 0, kClampDepthCases,
                                                      sizeof kClampDepthCases / sizeof kClampDepthCases[0]};

namespace {
constexpr uint32_t kSceneCtCar = 0x2101800, kSceneCtNodes = 0x2102000;
// A car on node 5 of a road whose node 5 heads 0x400000; the car's own heading, roll and pitch.
void scene_ct_usable(GuestCpuState& c, int32_t heading, int32_t roll, int32_t pitch, int32_t node_heading = 0x400000) {
  guest_w32(kTrackNodeTable, kSceneCtNodes);
  guest_w32(kTsNodeMask, 0xFF);
  // The node's angle word keeps the heading six bits up, so 0x400000 is stored as 0x10000000; the
  // answers that read it shift right by 6.
  guest_w32(kSceneCtNodes + kTrackNodeBytes * 5 + kTnAngleB, static_cast<uint32_t>(node_heading) << 6);
  guest_w32(kSceneCtCar + car::kNode, 5);
  guest_w32(kSceneCtCar + car::kHeading, static_cast<uint32_t>(heading));
  guest_w32(kSceneCtCar + car::kRoll, static_cast<uint32_t>(roll));
  guest_w32(kSceneCtCar + car::kPitch, static_cast<uint32_t>(pitch));
  c.eax = kSceneCtCar;
  c.edx = 0x13;
  c.ebx = 0x14;
}
void scene_ct_usable_yes(GuestCpuState& c) { cam_target_usable_answer(c, true); }
void scene_ct_usable_no(GuestCpuState& c) { cam_target_usable_answer(c, false); }
// Pins where the limits lie. A turn of 0x1DFFFF from the road passes and 0x1E0000 fails, while a
// roll or pitch of exactly 0x240000 still passes and 0x240001 fails. In the wrap case the headings
// 0xFFFC00 and 0x10000 look far apart but differ by 0x10400 on a circle of 0x1000000.
const ContractCase kCamTargetUsableCases[] = {
    {"along the road", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000, 0, 0); }, scene_ct_usable_yes, {}},
    {"turned just short of the limit", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000 + 0x1DFFFF, 0, 0); },
     scene_ct_usable_yes, {}},
    {"turned to the limit", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000 - 0x1E0000, 0, 0); },
     scene_ct_usable_no, {}},
    {"across the wrap of the circle",
     [](GuestCpuState& c) { scene_ct_usable(c, 0xFFFC00, 0, 0, 0x10000); }, scene_ct_usable_yes, {}},
    {"rolled to the limit", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000, -0x240000, 0x240000); },
     scene_ct_usable_yes, {}},
    {"rolled past it", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000, 0x240001, 0); }, scene_ct_usable_no, {}},
    {"pitched past it", [](GuestCpuState& c) { scene_ct_usable(c, 0x400000, 0, -0x240001); }, scene_ct_usable_no,
     {}},
};
}  // namespace

// Writes a verdict given by the caller and works nothing out, so a test that fakes this routine
// decides for itself whether the target can be followed.
void cam_target_usable_answer(GuestCpuState& c, bool usable) { c.eax = usable ? 1 : 0; }

const RoutineContract kCamTargetUsableContract = {kCamTargetUsable, "cam_target_usable", kCtAllButEax, kCtEax, 0,
                                                  kCamTargetUsableCases,
                                                  sizeof kCamTargetUsableCases / sizeof kCamTargetUsableCases[0]};

namespace {
void scene_ct_align(GuestCpuState& c, uint32_t node, int32_t heading) {
  guest_w32(kTrackNodeTable, kSceneCtNodes);
  guest_w32(kTsNodeMask, 0x3F);
  // The heading is written to the masked node while the camera keeps the unmasked number. For 70
  // that is node 6, so a routine that skips the mask reads a different entry.
  guest_w32(kSceneCtNodes + kTrackNodeBytes * (node & 0x3F) + kTnAngleB, static_cast<uint32_t>(heading) << 6);
  guest_w32(kMainCamera + kCamNode, node);
  // A heading that differs from both cases' results, so a missing write shows.
  guest_w32(kMainCamera + kCamHeading, 0x123456);
  c.eax = 0x21;
  c.edx = 0x22;
}
const ContractCase kCamAlignCases[] = {
    {"node 7", [](GuestCpuState& c) { scene_ct_align(c, 7, 0x3FFC00); }, cam_align_to_track_answer,
     {{kMainCamera + kCamHeading, 4}}},
    {"node 70 through the mask", [](GuestCpuState& c) { scene_ct_align(c, 70, 0xF00000); }, cam_align_to_track_answer,
     {{kMainCamera + kCamHeading, 4}}},
};
}  // namespace

void cam_align_to_track_answer(GuestCpuState&) {
  const uint32_t node = guest_r32(kTrackNodeTable) + kTrackNodeBytes * (guest_r32(kMainCamera + kCamNode) & guest_r32(kTsNodeMask));
  // The shift is done on a signed value so that the sign of the angle word carries into the
  // heading.
  const int32_t heading = static_cast<int32_t>(guest_r32(node + kTnAngleB)) >> 6;
  // Drops the low ten bits, leaving a multiple of 0x400: a node heading of 0x123456 would give
  // 0x123400.
  guest_w32(kMainCamera + kCamHeading, static_cast<uint32_t>(heading) & ~0x3FFu);
}

const RoutineContract kCamAlignToTrackContract = {kCamAlignToTrack, "cam_align_to_track", kCtAll, 0, 0, kCamAlignCases,
                                                  sizeof kCamAlignCases / sizeof kCamAlignCases[0]};

namespace {
constexpr uint32_t kSceneCtPosition = 0x2101C00, kSceneCtNodeWord = 0x2101C40;
// Nodes 16 apart along x on a circuit of 64 nodes; the position just past the middle of node
// `at`'s stretch; the index word at `start`.
void scene_ct_find(GuestCpuState& c, uint32_t start, uint32_t at) {
  guest_w32(kTrackNodeTable, kSceneCtNodes);
  guest_w32(kTsNodeMask, 63);
  guest_w32(kTsCircuit, 1);
  for (uint32_t i = 0; i < 64; ++i) {
    guest_w32(kSceneCtNodes + kTrackNodeBytes * i + kTnX, i * 0x1000);
    guest_w32(kSceneCtNodes + kTrackNodeBytes * i + kTnX + 4, 0x300);
    guest_w32(kSceneCtNodes + kTrackNodeBytes * i + kTnX + 8, 0x2000);
  }
  // For node 7 the position is 0x7900, which is 0x900 past node 7 and 0x700 short of node 8. The
  // expected node is therefore the one whose stretch holds the point, not the one at the smallest
  // distance along x.
  guest_w32(kSceneCtPosition, at * 0x1000 + 0x900);
  guest_w32(kSceneCtPosition + 4, 0);
  guest_w32(kSceneCtPosition + 8, 0x2100);
  guest_w32(kSceneCtNodeWord, start);
  c.eax = kSceneCtPosition;
  c.edx = kSceneCtNodeWord;
  c.ebx = 0x15;
}
#define SCENE_CT_FIND(name, start, at) \
  {name, [](GuestCpuState& c) { scene_ct_find(c, start, at); }, \
   [](GuestCpuState& c) { track_find_node_answer(c, at); }, {{kSceneCtNodeWord, 4}}}
const ContractCase kTrackFindNodeCases[] = {
    SCENE_CT_FIND("forward", 3, 7),
    SCENE_CT_FIND("on its node", 7, 7),
    SCENE_CT_FIND("backward", 20, 12),
};
#undef SCENE_CT_FIND
}  // namespace

// The caller passes the node that the search should end on; this function models the write-back
// and the answer in eax, not the search.
void track_find_node_answer(GuestCpuState& c, uint32_t nearest) {
  const uint32_t mask = guest_r32(kTsNodeMask);
  // Read before the word is overwritten, since the answer depends on whether the node changed.
  const uint32_t start = guest_r32(c.edx);
  guest_w32(c.edx, nearest & mask);
  // Answers 1 when the node moved or when the given index lay outside the mask. Going from 3 to 7
  // gives 1 and staying on 7 gives 0. With mask 63, a start and result of 64 store 0 and still
  // answer 1.
  c.eax = nearest != start || (nearest & ~mask) != 0 ? 1 : 0;
}

const RoutineContract kTrackFindNodeContract = {kTrackFindNode, "track_find_node", kCtAllButEax, kCtEax, 0,
                                                kTrackFindNodeCases,
                                                sizeof kTrackFindNodeCases / sizeof kTrackFindNodeCases[0]};

// ---- The camera's placement, mode and pick, and the view set and layout chain.

namespace {
// Words the cases' stand-ins for the routines' callees record their register arguments in.
constexpr uint32_t kSceneCtCalls = 0x2104000;
constexpr uint32_t kSceneCtCam = 0x2104400, kSceneCtTarget = 0x2104800;
// Registers a raw stand-in of a callee that notes eax, edx, ebx (and its stack word when it
// removes one) at `at`.
void scene_ct_note(uint32_t routine, uint32_t at, uint32_t pop = 0) {
  FakeRoutine& f = fake_routine(routine);
  f.pop_bytes = pop;
  f.body = [at, pop](GuestCpuState& g) {
    guest_w32(at, g.eax);
    guest_w32(at + 4, g.edx);
    guest_w32(at + 8, g.ebx);
    if (pop != 0) guest_w32(at + 12, arg<0>(g));
  };
  for (uint32_t i = 0; i < 4; ++i) guest_w32(at + 4 * i, 0xEEEEEEEEu);
}
}  // namespace

void cam_set_placement_answer(GuestCpuState& c) {
  // The inputs are copied first because the same registers are reloaded below as the callee's
  // arguments.
  const uint32_t cam = c.eax, car_record = c.edx, mode = c.ebx;
  // Without a car the routine does nothing, so no position or angle address is formed from a null
  // record.
  if (car_record == 0) return;
  // The mode is the callee's one stack argument and has to be pushed before the call; cam_attach
  // removes it, which is why its fake pops 4 bytes.
  push(c, mode);
  c.eax = cam;
  c.edx = car_record + car::kPosition;
  c.ebx = car_record + car::kAngles;
  c.ecx = car_record;
  call(c, kCamAttach, kCamSetPlacement);
}

namespace {
void scene_ct_placement(GuestCpuState& c, uint32_t car_record, uint32_t mode) {
  // Needs its own recorder because cam_attach takes five values: ecx comes on top of the four that
  // scene_ct_note can hold. The fifth lands at +16.
  FakeRoutine& attach = fake_routine(kCamAttach);
  attach.pop_bytes = 4;
  attach.body = [](GuestCpuState& g) {
    guest_w32(kSceneCtCalls, g.eax);
    guest_w32(kSceneCtCalls + 4, g.edx);
    guest_w32(kSceneCtCalls + 8, g.ebx);
    guest_w32(kSceneCtCalls + 12, arg<0>(g));
    guest_w32(kSceneCtCalls + 16, g.ecx);
  };
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kSceneCtCalls + 4 * i, 0xEEEEEEEEu);
  c.eax = kSceneCtCam;
  c.edx = car_record;
  c.ebx = mode;
  c.ecx = 0x5C;
}
#define SCENE_CT_CALL_WORDS(at) {{at}, {at + 4}, {at + 8}, {at + 12}, {at + 16}}
const ContractCase kCamSetPlacementCases[] = {
    {"a car", [](GuestCpuState& c) { scene_ct_placement(c, kSceneCtTarget, 4); }, cam_set_placement_answer,
     SCENE_CT_CALL_WORDS(kSceneCtCalls)},
    {"no car: nothing", [](GuestCpuState& c) { scene_ct_placement(c, 0, 10); }, cam_set_placement_answer,
     SCENE_CT_CALL_WORDS(kSceneCtCalls)},
};
}  // namespace

const RoutineContract kCamSetPlacementContract = {kCamSetPlacement, "cam_set_placement", kCtAll, 0, 0,
                                                  kCamSetPlacementCases,
                                                  sizeof kCamSetPlacementCases / sizeof kCamSetPlacementCases[0]};

// Follows the routine in its order: replace a mode whose target cannot be followed, switch to the
// held form, then copy the mode's row into the camera. `usable` is what cam_target_usable would
// answer, so a caller has to pass the same value that its fake returns.
void cam_set_mode_answer(GuestCpuState& c, bool usable) {
  const uint32_t cam = c.eax;
  int32_t m = static_cast<int32_t>(c.edx);
  // The target matters for modes 0 to 3 and the two chase modes. Other modes pass unchecked, so
  // the case that asks for mode 4 with an unusable target still gets mode 4.
  if (((m >= 0 && m < 4) || m == kModeChase || m == kModeChaseHeld) && !usable) {
    const uint32_t target = guest_r32(cam + kCamTarget);
    const uint32_t node = guest_r32(kTrackNodeTable) + kTrackNodeBytes * (guest_r32(target + car::kNode) & guest_r32(kTsNodeMask));
    // Before falling back, the camera is turned along the road at the target's node, not its own,
    // with the same rounding to 0x400 as cam_align_to_track.
    guest_w32(cam + kCamHeading, (static_cast<uint32_t>(static_cast<int32_t>(guest_r32(node + kTnAngleB)) >> 6)) & ~0x3FFu);
    m = kModeFallback;
  }
  // Runs after the fallback, so it judges the mode that is really about to be set. A link that
  // only watches, or a moved view, swaps the in-car and chase modes for their held forms. This is
  // the one place here where the requested mode is rewritten too.
  if (guest_r16(kLinkWatchOnly) != 0 || guest_r32(kViewMovedWord) != 0) {
    if (m == kModeInCar || m == kModeChase) {
      m = m == kModeInCar ? kModeInCarHeld : kModeChaseHeld;
      guest_w32(cam + kCamRequestedMode, static_cast<uint32_t>(m));
    }
  }
  // Has to be read before the new mode is stored, because the check below compares the two.
  const int32_t old = static_cast<int32_t>(guest_r32(cam + kCamMode));
  const uint32_t row = camera_mode_row(static_cast<uint32_t>(m));
  // The routine can use another offset when the row allows it, the mode changes and no crash hold
  // is counting. This model does not cover that, so a test that gets there fails with a message
  // instead of comparing a wrong offset.
  EXPECT_TRUE(guest_r32(row + kCmAltAllowed) == 0 || m == old || guest_r32(kCrashViewTimer) != 0)
      << "cam_set_mode's stand-in takes no alternative offset";
  guest_w32(cam + kCamMode, static_cast<uint32_t>(m));
  guest_w32(cam + kCamCleared8, 0);
  guest_w32(kOverlayRedraw, 1);
  // The row holds a descriptor number, which is turned into an address here; the secondary view is
  // the rear descriptor whatever the mode.
  guest_w32(cam + kCamPrimaryView, kViewDescriptors + kViewDescriptorBytes * guest_r32(row + kCmView));
  guest_w32(cam + kCamSecondaryView, kViewDescriptorRear);
  guest_w32(cam + kCamRefresh, 1);
  guest_w32(cam + kCamRowCopy, guest_r32(row + kCmRowCopy));
  guest_w32(cam + kCamTransition, guest_r32(row + kCmTransition));
  // With no transition the new offset applies at once. With one, the old offset is left in place
  // as the starting point, so the case for mode 1 expects to find 0xAAAA still there.
  if (guest_r32(row + kCmTransition) == 0)
    for (uint32_t k = 0; k < 3; ++k) guest_w32(cam + kCamOffset + 4 * k, guest_r32(row + kCmOffset + 4 * k));
  guest_w32(cam + kCamAngle0, 0);
  guest_w32(cam + kCamAngle1, 0);
  guest_w32(cam + kCamAngle2, 0);
}

namespace {
// A camera in mode `old` following a car on node 9 (heading 0x500000), asked for `mode`; mode
// rows 0, 1, 10, 11, 13 with views 0..4, rows 1 and 13 with a transition; the controls held or
// not; the target usable or not.
void scene_ct_set_mode(GuestCpuState& c, int32_t old, int32_t mode, bool held, bool usable) {
  scene_ct_note(kCamUpdate, kSceneCtCalls);
  scene_ct_note(kViewApplyLayout, kSceneCtCalls + 16);
  // The fake's verdict and the one handed to the answer come from the same case argument; if they
  // differed, routine and model would take different branches.
  contract_fake_eax(kCamTargetUsableContract, usable ? 1 : 0);
  guest_w32(kTrackNodeTable, kSceneCtNodes);
  guest_w32(kTsNodeMask, 0x3F);
  guest_w32(kSceneCtNodes + kTrackNodeBytes * 9 + kTnAngleB, 0x500000u << 6);
  guest_w32(kSceneCtTarget + car::kNode, 9);
  const int32_t rows[] = {0, 1, 10, 11, 13, 4};
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t row = camera_mode_row(static_cast<uint32_t>(rows[i]));
    // Across the six rows the views run 0, 1, 2, 0, 1, 2, which keeps them within the three
    // descriptors prepared below.
    guest_w32(row + kCmView, i % 3);
    guest_w32(row + kCmRowCopy, 0x100 + i);
    guest_w32(row + kCmTransition, rows[i] == 1 || rows[i] == 13 ? 3 : 0);
    // The offset tells both row and axis: the third row, mode 10, gets 0x30000, 0x30001, 0x30002,
    // so a copy from the wrong row or in the wrong order is seen.
    for (uint32_t k = 0; k < 3; ++k) guest_w32(row + kCmOffset + 4 * k, 0x10000 * (i + 1) + k);
    guest_w32(row + kCmAltAllowed, 0);
  }
  for (uint32_t d = 0; d < 3; ++d) guest_w32(kViewDescriptors + kViewDescriptorBytes * d + kVdLayout, 0xFFFFFFFFu);
  guest_w32(kSceneCtCam + kCamMode, static_cast<uint32_t>(old));
  // Stays 0x77 unless the held form is chosen, which shows that an ordinary mode change leaves the
  // requested mode alone.
  guest_w32(kSceneCtCam + kCamRequestedMode, 0x77);
  guest_w32(kSceneCtCam + kCamCleared8, 5);
  guest_w32(kSceneCtCam + kCamTarget, kSceneCtTarget);
  guest_w32(kSceneCtCam + kCamHeading, 0x123400);
  for (uint32_t k = 0; k < 3; ++k) guest_w32(kSceneCtCam + kCamOffset + 4 * k, 0xAAAA);
  guest_w16(kLinkWatchOnly, 0);
  guest_w32(kViewMovedWord, held ? 1 : 0);
  guest_w32(kOverlayRedraw, 0);
  c.eax = kSceneCtCam;
  c.edx = static_cast<uint32_t>(mode);
  c.ecx = 0x5D;
}
#define SCENE_CT_MODE(name, old, mode, held, usable)                                                        \
  {name, [](GuestCpuState& c) { scene_ct_set_mode(c, old, mode, held, usable); },                           \
   [](GuestCpuState& c) { cam_set_mode_answer(c, usable); },                                                \
   {{kSceneCtCam + kCamMode}, {kSceneCtCam + kCamRequestedMode}, {kSceneCtCam + kCamCleared8}, {kOverlayRedraw}, \
    {kSceneCtCam + kCamPrimaryView}, {kSceneCtCam + kCamTransition}, {kSceneCtCam + kCamOffset},             \
    {kSceneCtCam + kCamHeading}}}
const ContractCase kCamSetModeCases[] = {
    SCENE_CT_MODE("in the car", 4, 0, false, true),
    SCENE_CT_MODE("a mode with a transition keeps the offset", 0, 1, false, true),
    SCENE_CT_MODE("the chase, the controls held: the held chase", 0, 10, true, true),
    SCENE_CT_MODE("in the car, the controls held: the held view", 10, 0, true, true),
    SCENE_CT_MODE("a target that may not be followed: the fallback", 0, 11, false, false),
    SCENE_CT_MODE("a watch mode is not checked", 0, 4, false, false),
};
#undef SCENE_CT_MODE
}  // namespace

const RoutineContract kCamSetModeContract = {kCamSetMode, "wide_cam_set_mode", kCtAll, 0, 0, kCamSetModeCases,
                                             sizeof kCamSetModeCases / sizeof kCamSetModeCases[0]};

// Picks the next mode from the row of the camera's present mode, has a camera placed on the
// watched car, and then has the mode set. The placement may go to the main camera, but the mode is
// set on the camera that was passed in.
void cam_pick_target_answer(GuestCpuState& c) {
  const uint32_t cam = c.eax;
  // Only the racing columns of the mode row are modelled, so use in another phase is reported.
  EXPECT_EQ(guest_rs32(kRacePhase), 1) << "cam_pick_target's stand-in picks while racing";
  // Kept so that the crash hold can undo the request written a few lines below.
  const uint32_t previous = guest_r32(cam + kCamRequestedMode);
  const uint32_t row = camera_mode_row(guest_r32(cam + kCamMode));
  // The player's own column counts only when the watched car is the local player's, the link is
  // not watch-only and the view has not been moved; if one of these fails, the general column is
  // used.
  const bool own = guest_r16(kLinkWatchOnly) == 0 && guest_r32(kWatchedCarIndex) == guest_r32(kLocalPlayerIndex) &&
                   guest_r32(kViewMovedWord) == 0;
  const int32_t cand = guest_rs32(row + (own ? kCmNextRacingOwn : kCmNextRacing));
  // These two modes need a watch camera placed by steps that this model does not have.
  EXPECT_TRUE(cand != kModeRival && cand != kModePursuer) << "cam_pick_target's stand-in places no watch camera";
  guest_w32(cam + kCamRequestedMode, static_cast<uint32_t>(cand));
  const uint32_t watched = race_car_at(guest_r32(kWatchedCarIndex));
  const auto place = [&c](uint32_t camera, uint32_t car_record, int32_t mode) {
    c.eax = camera;
    c.edx = car_record;
    c.ebx = static_cast<uint32_t>(mode);
    call(c, kCamSetPlacement, kCamPickTarget);
  };
  // Tested before the crash hold, so a fixed view goes ahead even while the hold counts. It is
  // placed on the main camera whichever camera was passed in: mode 9 asked on kSceneCtCam still
  // places kMainCamera.
  if (cand >= 4 && cand != kModeChase && cand != kModeChaseHeld) {
    place(kMainCamera, watched, cand);
  } else if (guest_r32(kCrashViewTimer) != 0) {
    // During the hold the camera stays as it was: the earlier request is put back, and neither the
    // placement nor the mode call is made.
    guest_w32(cam + kCamRequestedMode, previous);
    return;
  } else {
    place(cam, watched, cand);
  }
  if (cand == kModeWatchArm) guest_w32(kWatchLatch, 1);
  // The placement call used eax and edx for its own arguments, so both are loaded again here.
  c.eax = cam;
  c.edx = static_cast<uint32_t>(cand);
  call(c, kCamSetMode, kCamPickTarget);
}

namespace {
// A camera in mode 3 (its row's next racing modes `next` for another's view and `own` for the
// player's own) while racing; car 1 watched, the local player `local`; the crash hold counting or
// not.
void scene_ct_pick(GuestCpuState& c, uint32_t cam, int32_t next, int32_t own, uint32_t local, bool hold) {
  scene_ct_note(kCamSetPlacement, kSceneCtCalls);
  // Placed 12 bytes after the first note, sharing its unused fourth word; both notes therefore
  // have to keep pop 0.
  scene_ct_note(kCamSetMode, kSceneCtCalls + 12);
  guest_w32(kRacePhase, 1);
  guest_w16(kLinkWatchOnly, 0);
  guest_w32(kViewMovedWord, 0);
  guest_w32(kWatchedCarIndex, 1);
  guest_w32(kLocalPlayerIndex, local);
  guest_w32(kCrashViewTimer, hold ? 60 : 0);
  guest_w32(kWatchLatch, 0);
  // Car 1 is the watched one, so the placement should name the second record, kSceneCtTarget +
  // 0x800, and not the first.
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kCarTable + 4 * i, kSceneCtTarget + 0x800 * i);
  guest_w32(camera_mode_row(3) + kCmNextRacing, static_cast<uint32_t>(next));
  guest_w32(camera_mode_row(3) + kCmNextRacingOwn, static_cast<uint32_t>(own));
  guest_w32(cam + kCamMode, 3);
  guest_w32(cam + kCamRequestedMode, 3);
  c.eax = cam;
  c.ebx = 0x5E;
}
#define SCENE_CT_PICK(name, cam, next, own, local, hold)                                           \
  {name, [](GuestCpuState& c) { scene_ct_pick(c, cam, next, own, local, hold); }, cam_pick_target_answer, \
   {{cam + kCamRequestedMode}, {kWatchLatch}, {kSceneCtCalls}, {kSceneCtCalls + 4}, {kSceneCtCalls + 8}, \
    {kSceneCtCalls + 12}, {kSceneCtCalls + 16}}}
// With car 1 watched, local player 1 selects the `own` column and local player 0 the `next`
// column. In the first case `next` is 9 and `own` is 2, so reading the wrong column gives a
// different mode. Under the crash hold, picking 2 leaves request 3 and both notes unwritten, while
// picking 9 goes through.
const ContractCase kCamPickTargetCases[] = {
    SCENE_CT_PICK("another's car: a fixed view on the main camera", kSceneCtCam, 9, 2, 0, false),
    SCENE_CT_PICK("the own car: the chase on this camera", kSceneCtCam, 9, 10, 1, false),
    SCENE_CT_PICK("the own car: in the car on the main camera", kMainCamera, 4, 0, 1, false),
    SCENE_CT_PICK("the watch arm mode arms the latch", kSceneCtCam, 5, 5, 0, false),
    SCENE_CT_PICK("the crash hold keeps the camera", kSceneCtCam, 2, 2, 0, true),
    SCENE_CT_PICK("the crash hold does not stop a fixed view", kSceneCtCam, 9, 9, 0, true),
};
#undef SCENE_CT_PICK
}  // namespace

const RoutineContract kCamPickTargetContract = {kCamPickTarget, "cam_pick_target", kCtAll, 0, 0, kCamPickTargetCases,
                                                sizeof kCamPickTargetCases / sizeof kCamPickTargetCases[0]};

void view_select_set_answer(GuestCpuState& c) {
  // Sets run from 0 to 2. The comparison is unsigned, so 7 becomes 2, and so would a negative
  // number.
  const uint32_t v = c.eax < 2 ? c.eax : 2;
  // Compared after the cut, so asking for set 7 while set 2 is shown does nothing.
  if (v == guest_r32(kViewSet)) return;
  guest_w32(kViewSet, v);
  const uint32_t d = guest_r32(guest_r32(kCurrentCamera) + kCamPrimaryView);
  c.eax = d;
  // The layout holds one window number per set; with the windows 21, 22 and 23 of the cases, set 1
  // passes 22 in edx.
  c.edx = guest_r32(guest_r32(d + kVdLayoutPtr) + kVlWindows + 4 * v);
  call(c, kSetViewProjection, kViewSelectSet);
}

void view_next_layout_answer(GuestCpuState& c) {
  const uint32_t d = guest_r32(guest_r32(kCurrentCamera) + kCamPrimaryView);
  // Read as signed because a negative number ends the chain; taken as unsigned, -1 would be passed
  // on as a layout.
  const int32_t next = guest_rs32(guest_r32(d + kVdLayoutPtr) + kVlNext);
  if (next < 0) return;
  c.eax = d;
  c.edx = static_cast<uint32_t>(next);
  c.ebx = guest_r32(kViewSet);
  call(c, kViewApplyLayout, kViewNextLayout);
}

namespace {
constexpr uint32_t kSceneCtLayout = 0x2104C00;
// The current camera's primary descriptor (descriptor 1) on a layout whose windows for the sets
// 0..2 are 21..23 and whose next layout is `next`; the view set `set`; eax the set asked.
void scene_ct_view(GuestCpuState& c, uint32_t set, uint32_t asked, int32_t next) {
  scene_ct_note(kSetViewProjection, kSceneCtCalls);
  scene_ct_note(kViewApplyLayout, kSceneCtCalls + 12);
  // Descriptor 1 rather than 0, so that a routine which takes the table's start instead of the
  // camera's own pointer is found out.
  const uint32_t d = kViewDescriptors + kViewDescriptorBytes;
  guest_w32(kCurrentCamera, kSceneCtCam);
  guest_w32(kSceneCtCam + kCamPrimaryView, d);
  guest_w32(d + kVdLayoutPtr, kSceneCtLayout);
  guest_w32(kSceneCtLayout + kVlNext, static_cast<uint32_t>(next));
  for (uint32_t v = 0; v < 3; ++v) guest_w32(kSceneCtLayout + kVlWindows + 4 * v, 21 + v);
  guest_w32(kViewSet, set);
  c.eax = asked;
  c.ebx = 0x5F;
}
// Leaves out the word at +8, where ebx of the projection call lands, because the model gives that
// call only eax and edx. The layout call takes three arguments, so its words +12 to +20 are all
// listed.
#define SCENE_CT_VIEW_WORDS \
  {{kViewSet}, {kSceneCtCalls}, {kSceneCtCalls + 4}, {kSceneCtCalls + 12}, {kSceneCtCalls + 16}, {kSceneCtCalls + 20}}
const ContractCase kViewSelectSetCases[] = {
    {"a new set", [](GuestCpuState& c) { scene_ct_view(c, 0, 1, -1); }, view_select_set_answer, SCENE_CT_VIEW_WORDS},
    {"the same set: nothing", [](GuestCpuState& c) { scene_ct_view(c, 1, 1, -1); }, view_select_set_answer,
     SCENE_CT_VIEW_WORDS},
    {"a set past the last: the last", [](GuestCpuState& c) { scene_ct_view(c, 0, 7, -1); }, view_select_set_answer,
     SCENE_CT_VIEW_WORDS},
};
const ContractCase kViewNextLayoutCases[] = {
    {"a next layout", [](GuestCpuState& c) { scene_ct_view(c, 2, 0x31, 4); }, view_next_layout_answer,
     SCENE_CT_VIEW_WORDS},
    {"the end of the chain: nothing", [](GuestCpuState& c) { scene_ct_view(c, 2, 0x31, -1); }, view_next_layout_answer,
     SCENE_CT_VIEW_WORDS},
};
#undef SCENE_CT_VIEW_WORDS
}  // namespace

const RoutineContract kViewSelectSetContract = {kViewSelectSet, "view_select_set", kCtAll, 0, 0, kViewSelectSetCases,
                                                sizeof kViewSelectSetCases / sizeof kViewSelectSetCases[0]};
const RoutineContract kViewNextLayoutContract = {kViewNextLayout, "view_next_layout", kCtAll, 0, 0,
                                                 kViewNextLayoutCases,
                                                 sizeof kViewNextLayoutCases / sizeof kViewNextLayoutCases[0]};

void track_reset_cached_chunks_answer(GuestCpuState&) {
  // Both cached numbers become -1, which matches no node or chunk, so the next comparison has to
  // miss.
  guest_w32(kTsCachedCameraNode, 0xFFFFFFFFu);
  guest_w32(kTsCachedFarChunk, 0xFFFFFFFFu);
  // Sets the lowest bit of one byte and keeps the others: 0x40 becomes 0x41, and 0x03 stays 0x03
  // because the bit was set already.
  guest_w8(kMainCameraRefresh, static_cast<uint8_t>(guest_r8(kMainCameraRefresh) | 1));
}

void fxp_clear_pool_answer(GuestCpuState& c) {
  // A life of -1 in a slot's word stands for an emptied slot; the loop writes directly what the
  // routine does through mem_fill_words.
  for (uint32_t k = 0; k < kParticleSlots; ++k) guest_w32(c.eax + kPpLife + 4 * k, 0xFFFFFFFFu);
  guest_w32(c.eax + kPpAccumulator, 0);
  guest_w32(c.eax + kPpThreshold, 0);
}

namespace {
void scene_ct_cached(GuestCpuState& c, uint8_t refresh) {
  guest_w32(kTsCachedCameraNode, 17);
  guest_w32(kTsCachedFarChunk, 4);
  guest_w8(kMainCameraRefresh, refresh);
  c.eax = 0x61;
  c.edx = 0x62;
}
const ContractCase kTrackResetCachedChunksCases[] = {
    {"no rebuild asked yet", [](GuestCpuState& c) { scene_ct_cached(c, 0x40); }, track_reset_cached_chunks_answer,
     {{kTsCachedCameraNode}, {kTsCachedFarChunk}, {kMainCameraRefresh, 1}}},
    {"a rebuild already asked", [](GuestCpuState& c) { scene_ct_cached(c, 0x03); }, track_reset_cached_chunks_answer,
     {{kTsCachedCameraNode}, {kTsCachedFarChunk}, {kMainCameraRefresh, 1}}},
};

constexpr uint32_t kSceneCtPool = 0x2106000;
const ContractCase kFxpClearPoolCases[] = {
    {"a pool in use",
     [](GuestCpuState& c) {
       contract_fake(kMemFillWordsContract, mem_fill_words_answer);
       // Fills two words more than the pool has slots. The case also lists the word just after the
       // last slot, so a fill that runs too far can be seen.
       for (uint32_t k = 0; k < kParticleSlots + 2; ++k) guest_w32(kSceneCtPool + kPpLife + 4 * k, 0x1234 + k);
       guest_w32(kSceneCtPool + kPpAccumulator, 0x8000);
       guest_w32(kSceneCtPool + kPpThreshold, 0x30000);
       c.eax = kSceneCtPool;
       c.ecx = 0x63;
       c.edx = 0x64;
     },
     fxp_clear_pool_answer,
     {{kSceneCtPool + kPpLife}, {kSceneCtPool + kPpLife + 4 * 57}, {kSceneCtPool + kPpLife + 4 * (kParticleSlots - 1)},
      {kSceneCtPool + kPpLife + 4 * kParticleSlots}, {kSceneCtPool + kPpAccumulator}, {kSceneCtPool + kPpThreshold}}},
};
}  // namespace

const RoutineContract kTrackResetCachedChunksContract = {kTrackResetCachedChunks, "track_reset_cached_chunks", kCtAll,
                                                         0, 0, kTrackResetCachedChunksCases,
                                                         sizeof kTrackResetCachedChunksCases /
                                                             sizeof kTrackResetCachedChunksCases[0]};
// eax is neither kept nor given as a result, so a caller cannot count on its value afterwards.
const RoutineContract kFxpClearPoolContract = {kFxpClearPool, "fxp_clear_pool", kCtAllButEax, 0, 0,
                                               kFxpClearPoolCases, 1};

// Builds two tables in order: the particle colours widened from the palette, then one pixel for
// every pair of source and destination colours. The second is computed from the first, so the
// colours have to be complete before the blend loop starts.
void fxp_build_blend_table_answer(GuestCpuState& c) {
  // 256 palette entries of three bytes each, kept in the guest's stack frame while the colours are
  // made.
  GuestFrame frame(c, 768);
  const uint32_t entries = frame.at(0);
  call_args(c, kPalGetEntries6bit, kFxpBuildBlendTable, {0, 256, entries});
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t at = kParticleColours + 4 * i;
    // Reverses the three components and widens them from 0..63 to 0..255, rounding down. Entry 37
    // of the test palette is (37, 47, 8), which is stored as 32, 190, 149.
    for (uint32_t k = 0; k < 3; ++k)
      guest_w8(at + k, static_cast<uint8_t>(guest_r8(entries + 3 * i + 2 - k) * 255u / 63u));
    // The last entry gets 0 in its fourth byte, unlike the 0x80 of the others; the blend below
    // reads three bytes and so does not use it.
    guest_w8(at + 3, i == 255 ? 0 : 0x80);
  }
  // An old table is given back before the new one is allocated, and the word is cleared so that it
  // does not point at freed memory in between.
  if (guest_r32(kParticleBlendTable) != 0) {
    call_args(c, kMemFree, kFxpBuildBlendTable, {guest_r32(kParticleBlendTable)});
    guest_w32(kParticleBlendTable, 0);
  }
  // 0x10000 bytes is one byte for each of the 256 x 256 colour pairs.
  const uint32_t table = call_args(c, kMemAlloc, kFxpBuildBlendTable, {kParticleBlendBlockName, 0x10000, 0});
  guest_w32(kParticleBlendTable, table);
  for (uint32_t s = 0; s < 256; ++s) {
    for (uint32_t d = 0; d < 256; ++d) {
      uint32_t rgb = 0;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t sv = guest_r8(kParticleColours + 4 * s + k), dv = guest_r8(kParticleColours + 4 * d + k);
        // Adds three quarters of the source to the destination and stops at 255. A source of 149
        // contributes 149 - 37 = 112, so a destination of 100 gives 212 and one of 200 gives 255.
        // Limiting each component before the shift keeps it from spilling into the next one.
        rgb |= std::min(dv + sv - sv / 4, 255u) << (8 * k);
      }
      // The source selects the row and the destination the column, so source 200 over destination
      // 100 lies at 256 * 200 + 100. Swapping them gives another table, since the source alone is
      // reduced.
      guest_w8(table + 256 * s + d, static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kFxpBuildBlendTable, {rgb})));
    }
  }
}

namespace {
// The block runs to 0x211FFFF and so covers the scratch addresses of the container and frame cases
// below; a blend case overwrites whatever they left there.
constexpr uint32_t kSceneCtBlend = 0x2110000, kSceneCtFreed = 0x2106800;
// A palette of entry i = (i % 64, (3 i) % 64, (7 i + 5) % 64); the block the allocator gives;
// pixels that tell colours apart; an old table or none.
void scene_ct_blend(GuestCpuState& c, uint32_t old) {
  // Honours the first index and the count it is given, so a routine asking for the wrong range
  // ends up with different colours.
  contract_fake(kPalGetEntries6bitContract, [](GuestCpuState& g) {
    for (uint32_t i = 0; i < arg<1>(g); ++i) {
      guest_w8(arg<2>(g) + 3 * i, static_cast<uint8_t>((arg<0>(g) + i) % 64));
      guest_w8(arg<2>(g) + 3 * i + 1, static_cast<uint8_t>(3 * (arg<0>(g) + i) % 64));
      guest_w8(arg<2>(g) + 3 * i + 2, static_cast<uint8_t>((7 * (arg<0>(g) + i) + 5) % 64));
    }
  });
  contract_fake_eax(kMemAllocContract, kSceneCtBlend);
  // Records which block was freed. The word is set to 0 below, so the first-table case shows that
  // nothing was freed.
  contract_fake(kMemFreeContract, [](GuestCpuState& g) { guest_w32(kSceneCtFreed, arg<0>(g)); });
  guest_w32(kSceneCtFreed, 0);
  FakeRoutine& pixel = fake_routine(kGfxRgbToPixel);
  // Multiplies and keeps the top byte, which spreads nearby colours over different pixels;
  // returning part of the colour itself would hide errors in the other components.
  pixel.body = [](GuestCpuState& g) { g.eax = (arg<0>(g) * 0x9E3779B1u) >> 24; };
  guest_w32(kParticleBlendTable, old);
  c.eax = 0x65;
  c.ebx = 0x66;
}
#define SCENE_CT_BLEND_WORDS                                                                                   \
  {{kParticleBlendTable}, {kSceneCtFreed}, {kParticleColours + 4 * 37}, {kParticleColours + 4 * 255},          \
   {kSceneCtBlend}, {kSceneCtBlend + 256 * 63 + 60}, {kSceneCtBlend + 256 * 200 + 100}, {kSceneCtBlend + 0xFFFC}}
const ContractCase kFxpBuildBlendTableCases[] = {
    {"the first table", [](GuestCpuState& c) { scene_ct_blend(c, 0); }, fxp_build_blend_table_answer,
     SCENE_CT_BLEND_WORDS},
    {"a table left from before", [](GuestCpuState& c) { scene_ct_blend(c, 0x2120000); }, fxp_build_blend_table_answer,
     SCENE_CT_BLEND_WORDS},
};
#undef SCENE_CT_BLEND_WORDS
}  // namespace

const RoutineContract kFxpBuildBlendTableContract = {kFxpBuildBlendTable, "fxp_build_blend_table", kCtAllButEax, 0, 0,
                                                     kFxpBuildBlendTableCases,
                                                     sizeof kFxpBuildBlendTableCases /
                                                         sizeof kFxpBuildBlendTableCases[0]};

namespace {
// Turns the offsets in a container into addresses, going into nested containers first, and returns
// what a parent's slot has to hold: a leaf's own address, or for a container the address of its
// first slot. The tag stays in place, so a second pass would take finished addresses for offsets;
// a container may be relocated once.
uint32_t scene_ct_relocate(uint32_t item) {
  if (guest_r32(item) != kContainerTag) return item;
  // The stored count is one less than the number of slots: 3 means four slots.
  const uint32_t entries = guest_r32(item + 4) + 1;
  // A container of one slot keeps its offset as it is, yet the answer still points at that slot.
  if (entries < 2) return item + 8;
  uint32_t last = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t slot = item + 8 + 4 * i, off = guest_r32(slot);
    // Offsets count from the start of the container, not from the slot. The sum wraps, so
    // 0xFFFFFFF0 reaches an item 0x10 bytes before it. A zero offset repeats the last address
    // found, or gives 0 if none came before.
    if (off != 0) last = scene_ct_relocate(item + off);
    guest_w32(slot, last);
  }
  return item + 8;
}
}  // namespace

void track_relocate_container_answer(GuestCpuState& c) { c.eax = scene_ct_relocate(c.eax); }

namespace {
constexpr uint32_t kSceneCtArt = 0x2114000;
// A container of four slots: a leaf at +0x40, none, a nested container of two slots at +0x80
// (a leaf before the container, at -0x10 from it, and a leaf at +0x20), a leaf at +0x100.
void scene_ct_art(GuestCpuState& c, uint32_t item) {
  // Relocating the whole container should leave +0x40, +0x40, +0x88 and +0x100 from here in its
  // four slots, the second repeating the first. The nested slots become +0x70 and +0xA0, and eax
  // is the address at +8.
  const uint32_t a = kSceneCtArt;
  const uint32_t words[] = {kContainerTag, 3, 0x40, 0, 0x80, 0x100};
  for (uint32_t i = 0; i < 6; ++i) guest_w32(a + 4 * i, words[i]);
  guest_w32(a + 0x40, 0x1111);
  const uint32_t nested[] = {kContainerTag, 1, 0xFFFFFFF0u, 0x20};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(a + 0x80 + 4 * i, nested[i]);
  guest_w32(a + 0x100, 0x2222);
  const uint32_t single[] = {kContainerTag, 0, 0x40};
  for (uint32_t i = 0; i < 3; ++i) guest_w32(a + 0x200 + 4 * i, single[i]);
  // With no earlier address to repeat, the first slot stays 0 and the second becomes +0x320.
  const uint32_t leading_zero[] = {kContainerTag, 1, 0, 0x20};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(a + 0x300 + 4 * i, leading_zero[i]);
  c.eax = item;
  c.ecx = 0x67;
}
#define SCENE_CT_ART(name, item)                                                                            \
  {name, [](GuestCpuState& c) { scene_ct_art(c, item); }, track_relocate_container_answer,                 \
   {{kSceneCtArt + 8}, {kSceneCtArt + 12}, {kSceneCtArt + 16}, {kSceneCtArt + 20}, {kSceneCtArt + 0x88},      \
    {kSceneCtArt + 0x8C}, {kSceneCtArt + 0x208}, {kSceneCtArt + 0x308}}}
const ContractCase kTrackRelocateContainerCases[] = {
    SCENE_CT_ART("a container with a nested one and a zero slot", kSceneCtArt),
    SCENE_CT_ART("a leaf: itself", kSceneCtArt + 0x40),
    SCENE_CT_ART("a container of one slot: unchanged", kSceneCtArt + 0x200),
    SCENE_CT_ART("a zero first slot takes 0", kSceneCtArt + 0x300),
};
#undef SCENE_CT_ART
}  // namespace

// Promises just the callee-saved registers, so callers have to expect the others to change.
const RoutineContract kTrackRelocateContainerContract = {kTrackRelocateContainer, "track_relocate_container",
                                                         kCtCalleeSaved, kCtEax, 0, kTrackRelocateContainerCases,
                                                         sizeof kTrackRelocateContainerCases /
                                                             sizeof kTrackRelocateContainerCases[0]};

// Models the frame's bookkeeping and not its drawing: take over a pending depth, perhaps ask for a
// new one, set the dashboard and mirror words, and store the frame's time.
void draw_race_frame_answer(GuestCpuState& c) {
  // Each of these words would send the routine down a path that this model leaves out, so a
  // non-zero one is reported.
  EXPECT_TRUE(guest_r32(kWorldUpdateHold) == 0 && guest_r32(kViewFirstFrame) == 0 &&
              guest_r32(kFrameLayoutRestore) == 0 && guest_r32(kViewChangedFlag) == 0 &&
              guest_r32(guest_r32(kCurrentCamera) + kCamMirrorWord) == 0 && guest_r32(kAltMByte) == 0 &&
              guest_r32(kRaceLowResolution) == 0)
      << "draw_race_frame's stand-in keeps the words of a plain frame";
  const int32_t pending = guest_rs32(kDrawDepthRequest);
  // -1 means that nothing is pending. A pending depth becomes the drawn one, the cached chunks are
  // dropped because they belong to the old depth, and the request is cleared. A request of 14 ends
  // as drawn 14 and request -1.
  if (pending != -1) {
    guest_w32(kTsDrawn, static_cast<uint32_t>(pending));
    call(c, kTrackResetCachedChunks, kDrawRaceFrame);
    guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  }
  if (guest_r32(kAutoDepth) != 0) {
    // Steps the depth by one when the rate is at least 2 away from the target. With depth 30 and
    // target 20, a rate of 23 asks for 31, 18 asks for 29 and 21 asks for nothing, which keeps the
    // depth from swinging. The request is made after the pending one was taken, so it waits for
    // the next frame.
    const int32_t d = guest_rs32(kMeasuredFrameRate) - guest_rs32(kTargetFrameRate);
    const int32_t step = d >= 2 ? 1 : d <= -2 ? -1 : 0;
    if (step != 0)
      guest_w32(kDrawDepthRequest, static_cast<uint32_t>(std::clamp(guest_rs32(kTsDrawn) + step, kAutoDepthMin,
                                                                     kAutoDepthMax)));
  }
  guest_w32(kMirrorShown, 0);
  // The dashboard shows when the first word of the current camera is 0 and the overlay is hidden;
  // either condition alone is not enough.
  guest_w32(kFrameDashboardShown,
            guest_r32(guest_r32(kCurrentCamera)) == 0 && guest_r32(kHudOverlayShown) == 0 ? 1 : 0);
  guest_w32(kViewChangedFlag, 0);
  c.eax = 0;
  // eax is cleared first as tick_lap's argument and then holds the elapsed ticks, which are stored
  // as the frame's time; the cases see 33.
  call(c, kTickLap, kDrawRaceFrame);
  guest_w32(kFrameTicks, c.eax);
}

namespace {
constexpr uint32_t kSceneCtFrameCam = 0x2116000, kSceneCtFrameView = 0x2116100, kSceneCtFrameWindow = 0x2116200;
// A plain frame: every routine the frame calls stood in for (tick_lap answering 33 ticks), the
// main camera in mode `mode`, the overlay shown or not, the draw depth 30 with a pending request
// and the frame-rate following as the case asks.
void scene_ct_frame(GuestCpuState& c, uint32_t mode, uint32_t overlay, int32_t pending, uint32_t automatic,
                    int32_t measured) {
  const uint32_t callees[] = {kCamApplyPendingPlacement, kTrackResetCachedChunks, kTrackUpdateForCamera,
                              kViewActivate, kTickService, kGfxBegin, kCamBuildViewMatrices, kTrackPrepareViewPoints,
                              kSceneBuildMarkNodes, kSceneBuildCarTables, kTrackObjectsBeginFrame, kGfxSetClip,
                              kSceneDrawBackdropFrame, kWalkChunkRing, kHudDrawRoadDisplay, kHudRequestFullRedraw,
                              kHudDrawDashboard, kHudDrawOverlay, kGfxEnd, kTrackMeasureFrameRate,
                              kFeMusicPrebuffer};
  for (uint32_t routine : callees) fake_routine(routine);
  fake_routine(kTickLap).eax = 33;
  guest_w32(kCurrentCamera, kSceneCtFrameCam);
  guest_w32(kSceneCtFrameCam, mode);
  guest_w32(kSceneCtFrameCam + kCamMirrorWord, 0);
  guest_w32(kCurrentViewDescriptor, kSceneCtFrameView);
  guest_w32(kSceneCtFrameView + kVdWindowPtr, kSceneCtFrameWindow);
  guest_w32(kSceneCtFrameWindow + kVwDrawnWidth, 640);
  guest_w32(kSceneCtFrameWindow + kVwDrawnHeight, 480);
  guest_w32(kHudOverlayShown, overlay);
  // Starts at the opposite of what the mode alone would give, so the routine has to write the
  // word: 0 for the in-car view, which should end at 1, and 1 for the chase, which should end at
  // 0.
  guest_w32(kFrameDashboardShown, 1 - (mode == 0 ? 1 : 0));
  guest_w32(kMirrorShown, 2);
  guest_w32(kTsDrawn, 30);
  guest_w32(kDrawDepthRequest, static_cast<uint32_t>(pending));
  guest_w32(kAutoDepth, automatic);
  guest_w32(kMeasuredFrameRate, static_cast<uint32_t>(measured));
  guest_w32(kTargetFrameRate, 20);
  guest_w32(kFrameTicks, 0xEEEE);
  c.ecx = 0x68;
  c.esi = 0x69;
}
#define SCENE_CT_FRAME(name, mode, overlay, pending, automatic, measured)                                      \
  {name, [](GuestCpuState& c) { scene_ct_frame(c, mode, overlay, pending, automatic, measured); },            \
   draw_race_frame_answer,                                                                                    \
   {{kTsDrawn}, {kDrawDepthRequest}, {kMirrorShown}, {kFrameDashboardShown}, {kViewChangedFlag}, {kFrameTicks}, \
    {kTsCachedCameraNode}}}
const ContractCase kDrawRaceFrameCases[] = {
    SCENE_CT_FRAME("the chase view", 10, 0, -1, 0, 20),
    SCENE_CT_FRAME("in the car: the dashboard", 0, 0, -1, 0, 20),
    SCENE_CT_FRAME("in the car under the overlay", 0, 1, -1, 0, 20),
    SCENE_CT_FRAME("a pending draw depth", 10, 0, 14, 0, 20),
    SCENE_CT_FRAME("a fast frame rate draws deeper", 10, 0, -1, 1, 23),
    SCENE_CT_FRAME("a slow frame rate draws shallower", 10, 0, -1, 1, 18),
    SCENE_CT_FRAME("a rate near the target keeps the depth", 10, 0, -1, 1, 21),
};
#undef SCENE_CT_FRAME
}  // namespace

const RoutineContract kDrawRaceFrameContract = {kDrawRaceFrame, "draw_race_frame", kCtAllButEax, 0, 0,
                                                kDrawRaceFrameCases,
                                                sizeof kDrawRaceFrameCases / sizeof kDrawRaceFrameCases[0]};

void view_reapply_layout_answer(GuestCpuState& c) {
  const uint32_t d = guest_r32(guest_r32(kCurrentCamera) + kCamPrimaryView);
  // Signed, because a negative index means that no layout has been applied yet and there is
  // nothing to repeat.
  const int32_t index = guest_rs32(d + kVdLayout);
  if (index < 0) return;
  c.eax = d;
  c.edx = static_cast<uint32_t>(index);
  // Passes the same three arguments as view_next_layout, but with the present layout's index
  // instead of the following one.
  c.ebx = guest_r32(kViewSet);
  call(c, kViewApplyLayout, kViewReapplyLayout);
}

void view_draw_mirror_answer(GuestCpuState& c) {
  const uint32_t bitmap = guest_r32(kMirrorBitmap);
  // Both conditions are needed: the image address is read out of the bitmap, so a null bitmap has
  // to stop the call before that read. The image comes first, then the point from eax and edx.
  if (guest_r32(kMirrorShown) != 0 && bitmap != 0)
    call_args(c, kShapeDraw, kViewDrawMirror, {guest_r32(bitmap + kBmpImage), c.eax, c.edx});
}

namespace {
// The current camera's primary descriptor (descriptor 1) on layout `layout` (negative: none), the
// view set 1.
void scene_ct_reapply(GuestCpuState& c, int32_t layout) {
  scene_ct_note(kViewApplyLayout, kSceneCtCalls + 12);
  const uint32_t d = kViewDescriptors + kViewDescriptorBytes;
  guest_w32(kCurrentCamera, kSceneCtCam);
  guest_w32(kSceneCtCam + kCamPrimaryView, d);
  guest_w32(d + kVdLayout, static_cast<uint32_t>(layout));
  guest_w32(kViewSet, 1);
  c.eax = 0x71;
  c.edx = 0x72;
  c.ebx = 0x73;
}
#define SCENE_CT_REAPPLY_WORDS {{kSceneCtCalls + 12}, {kSceneCtCalls + 16}, {kSceneCtCalls + 20}}
const ContractCase kViewReapplyLayoutCases[] = {
    {"layout 3 applied again", [](GuestCpuState& c) { scene_ct_reapply(c, 3); }, view_reapply_layout_answer,
     SCENE_CT_REAPPLY_WORDS},
    {"no layout: nothing", [](GuestCpuState& c) { scene_ct_reapply(c, -1); }, view_reapply_layout_answer,
     SCENE_CT_REAPPLY_WORDS},
};
#undef SCENE_CT_REAPPLY_WORDS

constexpr uint32_t kSceneCtMirror = 0x2104C40;  // the mirror's stand-in bitmap
// The mirror shown (`shown`) with its bitmap (`bitmap`), drawn at (0x31, 0x42); shape_draw
// records its image and position.
void scene_ct_mirror(GuestCpuState& c, uint32_t shown, bool bitmap) {
  FakeRoutine& draw = fake_routine(kShapeDraw);
  draw.body = [](GuestCpuState& g) {
    // On entry esp points at the return address, so the three stack arguments begin 4 bytes above
    // it.
    for (uint32_t k = 0; k < 3; ++k) guest_w32(kSceneCtCalls + 4 * k, guest_r32(g.esp + 4 + 4 * k));
  };
  guest_w32(kMirrorShown, shown);
  guest_w32(kMirrorBitmap, bitmap ? kSceneCtMirror : 0);
  // The image word is written even when the bitmap pointer is null, so in that case it is the
  // pointer alone that prevents the drawing.
  guest_w32(kSceneCtMirror + kBmpImage, 0x2104D00);
  c.eax = 0x31;
  c.edx = 0x42;
  c.ecx = 0x53;
}
#define SCENE_CT_MIRROR_WORDS {{kSceneCtCalls}, {kSceneCtCalls + 4}, {kSceneCtCalls + 8}}
const ContractCase kViewDrawMirrorCases[] = {
    {"shown: its image drawn at the point", [](GuestCpuState& c) { scene_ct_mirror(c, 1, true); },
     view_draw_mirror_answer, SCENE_CT_MIRROR_WORDS},
    {"hidden: nothing", [](GuestCpuState& c) { scene_ct_mirror(c, 0, true); }, view_draw_mirror_answer,
     SCENE_CT_MIRROR_WORDS},
    {"shown without a bitmap: nothing", [](GuestCpuState& c) { scene_ct_mirror(c, 1, false); },
     view_draw_mirror_answer, SCENE_CT_MIRROR_WORDS},
};
#undef SCENE_CT_MIRROR_WORDS
}  // namespace

const RoutineContract kViewReapplyLayoutContract = {kViewReapplyLayout, "view_reapply_layout", kCtAll, 0, 0,
                                                    kViewReapplyLayoutCases,
                                                    sizeof kViewReapplyLayoutCases / sizeof kViewReapplyLayoutCases[0]};
const RoutineContract kViewDrawMirrorContract = {kViewDrawMirror, "view_draw_mirror", kCtAll, 0, 0,
                                                 kViewDrawMirrorCases,
                                                 sizeof kViewDrawMirrorCases / sizeof kViewDrawMirrorCases[0]};

void view_get_state_answer(GuestCpuState& c) {
  const uint32_t d = kViewDescriptorScreen;
  // Both output addresses arrive in registers, and eax is overwritten with the result at the end,
  // so the writes through them have to come first.
  guest_w32(c.edx, guest_r32(kViewSet));
  // The layout is reported relative to the default: 5 over 3 gives 2. The subtraction wraps, so 1
  // under a default of 4 gives 0xFFFFFFFD, which reads as -3.
  const uint32_t offset = guest_r32(d + kVdLayout) - guest_r32(d + kVdDefaultLayout);
  guest_w32(c.eax, offset);
  c.eax = offset;
}

namespace {
constexpr uint32_t kSceneCtStateOut = 0x2104E00;  // the two words view_get_state writes
void scene_ct_state(GuestCpuState& c, uint32_t layout, uint32_t default_layout, uint32_t set) {
  guest_w32(kViewDescriptorScreen + kVdLayout, layout);
  guest_w32(kViewDescriptorScreen + kVdDefaultLayout, default_layout);
  guest_w32(kViewSet, set);
  guest_w32(kSceneCtStateOut, 0xEEEE);
  guest_w32(kSceneCtStateOut + 4, 0xEEEE);
  c.eax = kSceneCtStateOut;
  c.edx = kSceneCtStateOut + 4;
  c.ecx = 0x81;
}
const ContractCase kViewGetStateCases[] = {
    {"layout 5 over default 3, set 2", [](GuestCpuState& c) { scene_ct_state(c, 5, 3, 2); }, view_get_state_answer,
     {{kSceneCtStateOut}, {kSceneCtStateOut + 4}}},
    {"the default layout, set 0", [](GuestCpuState& c) { scene_ct_state(c, 4, 4, 0); }, view_get_state_answer,
     {{kSceneCtStateOut}, {kSceneCtStateOut + 4}}},
    {"below the default: a negative offset", [](GuestCpuState& c) { scene_ct_state(c, 1, 4, 1); },
     view_get_state_answer, {{kSceneCtStateOut}, {kSceneCtStateOut + 4}}},
};
}  // namespace

const RoutineContract kViewGetStateContract = {kViewGetState, "view_get_state", kCtAllButEax, kCtEax, 0,
                                               kViewGetStateCases,
                                               sizeof kViewGetStateCases / sizeof kViewGetStateCases[0]};

void view_set_screen_size_answer(GuestCpuState& c) {
  const uint32_t large = c.eax;
  // Any non-zero value selects 640 x 480, but the layout set below takes the value as it was
  // given, not cut to 1.
  const uint32_t width = large != 0 ? 640 : 320, height = large != 0 ? 480 : 200;
  guest_w32(kLayoutSet, large);
  guest_w32(kRaceScreenWidth, width);
  guest_w32(kRaceScreenHeight, height);
  guest_w32(kRaceScreenWidthCopy, width);
  guest_w32(kRaceScreenHeightCopy, height);
  guest_w32(kViewBackdropWords, 0);
  guest_w32(kViewBackdropWords + 4, 0);
  // The four remaining arguments are stored unchanged; the last comes from the stack because the
  // registers are used up.
  guest_w32(kViewCameraModeRequest, c.ecx);
  guest_w32(kViewKeptEdx, c.edx);
  guest_w32(kViewKeptEbx, c.ebx);
  guest_w32(kViewKeptStack, arg<0>(c));
  // Copies the main camera's substitute mode as it stands at this moment, so a later change to the
  // camera does not alter the saved one.
  guest_w32(kViewSavedSubstituteMode, guest_r32(kMainCamera + kCamSubstituteMode));
}

namespace {
void scene_ct_screen_size(GuestCpuState& c, uint32_t large) {
  guest_w32(kViewBackdropWords + 4, 0x99);
  guest_w32(kMainCamera + kCamSubstituteMode, 7);
  // Supplies the stack argument, which should turn up in kViewKeptStack.
  push(c, 0x4242);
  c.eax = large;
  c.ecx = 3;
  c.edx = 0x51;
  c.ebx = 0x52;
}
#define SCENE_CT_SIZE_WORDS                                                                                     \
  {{kLayoutSet}, {kRaceScreenWidth}, {kRaceScreenHeightCopy}, {kViewBackdropWords + 4}, {kViewCameraModeRequest}, \
   {kViewKeptEdx}, {kViewKeptStack}, {kViewSavedSubstituteMode}}
const ContractCase kViewSetScreenSizeCases[] = {
    {"640 x 480", [](GuestCpuState& c) { scene_ct_screen_size(c, 1); }, view_set_screen_size_answer,
     SCENE_CT_SIZE_WORDS},
    {"320 x 200", [](GuestCpuState& c) { scene_ct_screen_size(c, 0); }, view_set_screen_size_answer,
     SCENE_CT_SIZE_WORDS},
};
#undef SCENE_CT_SIZE_WORDS
}  // namespace

// The 4 stands for the one stack word that the routine removes on return, matching the word pushed
// in the setup.
const RoutineContract kViewSetScreenSizeContract = {kViewSetScreenSize, "view_set_screen_size", kCtAll, 0, 4,
                                                    kViewSetScreenSizeCases,
                                                    sizeof kViewSetScreenSizeCases / sizeof kViewSetScreenSizeCases[0]};

void track_set_name_answer(GuestCpuState& c) {
  // The hook at the routine's address: no extra track chosen and the arcade mode off, so it names
  // the special rule's track "tr6" and sets the name.
  const uint32_t name = c.eax;
  char start[4] = {};
  // Reads at most three characters and stops at a terminator, so a shorter name is not read past
  // its end; the array's fourth byte stays 0.
  for (uint32_t i = 0; i < 3 && (i == 0 || start[i - 1] != 0); ++i) start[i] = static_cast<char>(guest_r8(name + i));
  // The fourth byte has to end the name, so "tr5" matches and "tr5x" does not.
  const bool tr5 = std::strcmp(start, "tr5") == 0 && guest_r8(name + 3) == 0;
  // Two settings would make the hook do more than set names; this model does not cover them and
  // reports their use.
  EXPECT_FALSE(extra_track_selected() && guest_r32(kRallyFlag) != 0 && tr5) << "the extra track's race start";
  EXPECT_FALSE(host_options().arcade_mode && guest_r32(kRaceSpeedLevel) == 1) << "Arcade Mode's speed level";
  guest_write(kSpecialRuleTrackName, "tr6", 4);
  // Copies up to and including the terminator and leaves the rest of the buffer alone. A name that
  // is too long is cut so that the last byte is 0. The seven-letter case writes eight bytes, and
  // the marker 0xEE remains from +8 on.
  for (uint32_t i = 0; i < kTrackNameBytes; ++i) {
    const uint8_t ch = i == kTrackNameBytes - 1 ? 0 : guest_r8(c.eax + i);
    guest_w8(kTrackName + i, ch);
    if (ch == 0) break;
  }
}

void track_alloc_art_buffer_answer(GuestCpuState& c) {
  const uint32_t buffer = call_args(c, kMemAlloc, kTrackAllocArtBuffer, {kTrackArtBlockName, kTrackArtBufferBytes, 0});
  // The allocator's answer is both kept in kArtContainers and returned, so the two agree after the
  // call.
  guest_w32(kArtContainers, buffer);
  c.eax = buffer;
}

namespace {
constexpr uint32_t kSceneCtName = 0x2104F00;  // the name given (up to 120 bytes)
void scene_ct_name(GuestCpuState& c, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) guest_w8(kSceneCtName + i, static_cast<uint8_t>('a' + i % 26));
  guest_w8(kSceneCtName + length, 0);
  // Marks the buffer so that bytes beyond the copied name can be told from written ones.
  for (uint32_t i = 0; i < kTrackNameBytes; ++i) guest_w8(kTrackName + i, 0xEE);
  c.eax = kSceneCtName;
  c.edx = 0x71;
}
// Includes the buffer's last byte, which has to be 0 for a cut name, and the byte after it, which
// a copy one too long would change.
#define SCENE_CT_NAME_WORDS                                                                              \
  {{kTrackName}, {kTrackName + 4}, {kTrackName + 8}, {kTrackName + 12}, {kTrackName + 88},                  \
   {kTrackName + kTrackNameBytes - 1, 1}, {kTrackName + kTrackNameBytes, 1}, {kSpecialRuleTrackName}}
const ContractCase kTrackSetNameCases[] = {
    {"a short name", [](GuestCpuState& c) { scene_ct_name(c, 7); }, track_set_name_answer, SCENE_CT_NAME_WORDS},
    {"a name that fills the buffer", [](GuestCpuState& c) { scene_ct_name(c, kTrackNameBytes - 1); },
     track_set_name_answer, SCENE_CT_NAME_WORDS},
    {"a longer name: cut", [](GuestCpuState& c) { scene_ct_name(c, 110); }, track_set_name_answer, SCENE_CT_NAME_WORDS},
    {"tr5 with no extra track chosen", [](GuestCpuState& c) {
       // Length 0 still marks the buffer and loads the registers; the name itself is then written
       // over the empty one, with its terminator.
       scene_ct_name(c, 0);
       guest_write(kSceneCtName, "tr5", 4);
     },
     track_set_name_answer, SCENE_CT_NAME_WORDS},
};
#undef SCENE_CT_NAME_WORDS
constexpr uint32_t kSceneCtAlloc = 0x2104FC0;  // mem_alloc's arguments
const ContractCase kTrackAllocArtBufferCases[] = {
    {"the buffer made",
     [](GuestCpuState& c) {
       fake_routine(kMemAlloc).body = [](GuestCpuState& g) {
         // Records the block's name, its size and the zero third argument from above the return
         // address, then answers with a fixed address that should appear in kArtContainers.
         for (uint32_t k = 0; k < 3; ++k) guest_w32(kSceneCtAlloc + 4 * k, guest_r32(g.esp + 4 + 4 * k));
         g.eax = 0x2105000;
       };
       c.ecx = 0x72;
     },
     track_alloc_art_buffer_answer,
     {{kSceneCtAlloc}, {kSceneCtAlloc + 4}, {kSceneCtAlloc + 8}, {kArtContainers}}},
};
}  // namespace

const RoutineContract kTrackSetNameContract = {kTrackSetName, "extra_track_race_start", kCtAll, 0, 0, kTrackSetNameCases,
                                               sizeof kTrackSetNameCases / sizeof kTrackSetNameCases[0]};
const RoutineContract kTrackAllocArtBufferContract = {
    kTrackAllocArtBuffer, "track_alloc_art_buffer", kCtCalleeSaved, kCtEax, 0, kTrackAllocArtBufferCases,
    sizeof kTrackAllocArtBufferCases / sizeof kTrackAllocArtBufferCases[0]};
