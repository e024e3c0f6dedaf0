#include "tests/kit/contracts/scene_contracts.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/car/car_record.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_records.h"
#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/gfx_contracts.h"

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
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kSceneCtClip + 4 * i, 0xEEEEEEEEu);
}
#define SCENE_CT_CLIP_WORDS {{kSceneCtClip, 4}, {kSceneCtClip + 4, 4}, {kSceneCtClip + 8, 4}, {kSceneCtClip + 12, 4}}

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
  call_args(c, kGfxSetClip, kViewClipRect, {c.eax, c.eax + c.ebx, c.edx, c.edx + c.ecx});
}
void view_clip_screen_answer(GuestCpuState& c) {
  call_args(c, kGfxSetClip, kViewClipScreen, {0, guest_r32(kRaceScreenWidth), 0, guest_r32(kRaceScreenHeight)});
}

const RoutineContract kViewClipRectContract = {kViewClipRect, "view_clip_rect", kCtAll, 0, 0, kViewClipRectCases,
                                               sizeof kViewClipRectCases / sizeof kViewClipRectCases[0]};
const RoutineContract kViewClipScreenContract = {kViewClipScreen, "view_clip_screen", kCtAll, 0, 0,
                                                 kViewClipScreenCases, 1};

namespace {
void scene_ct_depth(GuestCpuState& c, int32_t depth) {
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  c.eax = static_cast<uint32_t>(depth);
  c.edx = 0x12;
}
#define SCENE_CT_DEPTH(name, depth) \
  {name, [](GuestCpuState& c) { scene_ct_depth(c, depth); }, track_clamp_draw_depth_answer, {{kDrawDepthRequest, 4}}}
const ContractCase kClampDepthCases[] = {
    SCENE_CT_DEPTH("within", 28), SCENE_CT_DEPTH("the least", 8),  SCENE_CT_DEPTH("below", 7),
    SCENE_CT_DEPTH("negative", -3), SCENE_CT_DEPTH("the most", 60), SCENE_CT_DEPTH("above", 61),
};
#undef SCENE_CT_DEPTH
}  // namespace

void track_clamp_draw_depth_answer(GuestCpuState& c) {
  const int32_t v = static_cast<int32_t>(c.eax);
  const int32_t clamped = v > kDrawDepthMax ? kDrawDepthMax : (v < kDrawDepthMin ? kDrawDepthMin : v);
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

void cam_target_usable_answer(GuestCpuState& c, bool usable) { c.eax = usable ? 1 : 0; }

const RoutineContract kCamTargetUsableContract = {kCamTargetUsable, "cam_target_usable", kCtAllButEax, kCtEax, 0,
                                                  kCamTargetUsableCases,
                                                  sizeof kCamTargetUsableCases / sizeof kCamTargetUsableCases[0]};

namespace {
void scene_ct_align(GuestCpuState& c, uint32_t node, int32_t heading) {
  guest_w32(kTrackNodeTable, kSceneCtNodes);
  guest_w32(kTsNodeMask, 0x3F);
  guest_w32(kSceneCtNodes + kTrackNodeBytes * (node & 0x3F) + kTnAngleB, static_cast<uint32_t>(heading) << 6);
  guest_w32(kMainCamera + kCamNode, node);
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
  const int32_t heading = static_cast<int32_t>(guest_r32(node + kTnAngleB)) >> 6;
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

void track_find_node_answer(GuestCpuState& c, uint32_t nearest) {
  const uint32_t mask = guest_r32(kTsNodeMask);
  const uint32_t start = guest_r32(c.edx);
  guest_w32(c.edx, nearest & mask);
  c.eax = nearest != start || (nearest & ~mask) != 0 ? 1 : 0;
}

const RoutineContract kTrackFindNodeContract = {kTrackFindNode, "track_find_node", kCtAllButEax, kCtEax, 0,
                                                kTrackFindNodeCases,
                                                sizeof kTrackFindNodeCases / sizeof kTrackFindNodeCases[0]};
