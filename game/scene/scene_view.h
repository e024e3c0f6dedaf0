#pragma once
// The race views: view descriptors with their layouts and projection windows, making a camera's
// view current, the race-start view set-up; the axis rotations and the camera's view matrices;
// the race screen's clip rectangles, the track quad visibility tests and the point projection.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every register a routine does not
// return is kept. Stack arguments are removed by the caller unless a line says otherwise.
#include <cstdint>

#include "game/scene/scene_camera.h"
#include "host/runtime/cpu_state.h"

// Entry addresses: descriptors, layouts and projection.
constexpr uint32_t kSetViewProjection = 0x405154;     // eax = descriptor, edx = window index
constexpr uint32_t kViewSetWindowProjection = 0x405284;  // eax = x, edx = y, ebx = width, ecx = height; stack = fov (removed)
constexpr uint32_t kViewLoadProjection = 0x4052B4;    // eax = descriptor
constexpr uint32_t kViewActivate = 0x40586C;          // eax = camera, edx = 0 primary, else secondary (cam_select_view)
constexpr uint32_t kViewApplyLayout = 0x405210;       // eax = descriptor, edx = layout, ebx = view set
// eax = layout (negative: eax = 0), edx = view set; eax = 1. Some callers name this entry
// view_apply_layout; the routine at kViewApplyLayout is the one taking a descriptor.
constexpr uint32_t kViewApplyLayoutCurrent = 0x405568;
constexpr uint32_t kViewReapplyLayout = 0x405260;
constexpr uint32_t kViewResetLayout = 0x405304;
constexpr uint32_t kViewNextLayout = 0x405324;
constexpr uint32_t kViewSelectSet = 0x405370;         // eax = view set
constexpr uint32_t kViewCycleSet = 0x4054E8;
constexpr uint32_t kViewSetScreenLayout = 0x4053A8;   // eax = layout offset
constexpr uint32_t kViewSetupLayouts = 0x40540C;      // eax = layout offset, edx = view set
constexpr uint32_t kViewGetState = 0x4054CC;          // eax = layout offset out, edx = view set out; eax = offset
constexpr uint32_t kViewFitWindow = 0x405524;
constexpr uint32_t kViewSetModelHeights = 0x4055D0;   // eax = car model; eax = half height
constexpr uint32_t kViewSetupAll = 0x405630;          // also known as view_init_descriptors

// Entry addresses: rotations and view matrices.
constexpr uint32_t kBuildAxisRotation = 0x449520;     // eax = Mat3, edx = 24-bit angle: about X
constexpr uint32_t kBuildAxisRotationY = 0x44957C;
constexpr uint32_t kBuildAxisRotationZ = 0x4495D8;
constexpr uint32_t kMatScaleX = 0x449634;             // eax = Mat3, edx = value
constexpr uint32_t kMatScaleY = 0x449670;
constexpr uint32_t kCamBuildViewMatrices = 0x4496AC;
constexpr uint32_t kChunkDirection = 0x4497D8;        // eax = chunk; eax = |dz|

// Entry addresses: clip rectangles and visibility.
constexpr uint32_t kViewClipScreen = 0x44985C;
constexpr uint32_t kViewClipRect = 0x44987C;          // eax = x, edx = y, ebx = width, ecx = height
constexpr uint32_t kViewSetWalkClip = 0x449F50;
constexpr uint32_t kViewFaceArea = 0x449F0C;          // (points, index triple) -> twice the signed area
constexpr uint32_t kViewQuadVisible = 0x449F90;       // eax = quad, edx = surface kind
constexpr uint32_t kViewQuadVisibleClipped = 0x44A0D0;
constexpr uint32_t kViewQuadInBounds = 0x44A154;      // eax = quad
constexpr uint32_t kViewProjectPointsFine = 0x4497C8; // eax = count, edx = view points, ebx = screen points
constexpr uint32_t kVisOutlineUncovered = 0x4499F4;

// ViewDescriptor (32 bytes; three of them, game data with run-time fields).
constexpr uint32_t kViewDescriptors = 0x4B78A8;
constexpr uint32_t kViewDescriptorBytes = 32;
constexpr uint32_t kViewDescriptorScreen = kViewDescriptors + kViewDescriptorBytes;      // descriptor 1
constexpr uint32_t kViewDescriptorRear = kViewDescriptors + 2 * kViewDescriptorBytes;    // descriptor 2
constexpr uint32_t kVdFov = 0, kVdNearDepth = 4, kVdDefaultLayout = 8, kVdLayout = 12, kVdWindow = 16;
constexpr uint32_t kVdTable = 20, kVdLayoutPtr = 24, kVdWindowPtr = 28;

// ViewLayout (52 bytes, 7 per layout set) and ViewWindow (40 bytes, 17 per layout set).
constexpr uint32_t kViewLayouts = 0x4B75D0;
constexpr uint32_t kViewLayoutBytes = 52;
constexpr uint32_t kViewLayoutSetBytes = 364;
constexpr uint32_t kVlNext = 0, kVlWindows = 4, kVlWidest = 28;
constexpr uint32_t kViewWindows = 0x4B7080;
constexpr uint32_t kViewWindowBytes = 40;
constexpr uint32_t kViewWindowSetBytes = 680;
constexpr uint32_t kViewWindowsPerSet = 17;
constexpr uint32_t kVwNext = 0, kVwVerticalScale = 4, kVwX = 8, kVwY = 12, kVwWidth = 16, kVwHeight = 20;
constexpr uint32_t kVwLeft = 24, kVwTop = 28, kVwDrawnWidth = 32, kVwDrawnHeight = 36;
constexpr uint32_t kModelViewHeights = 0x4B790C;      // 144 bytes per layout set, 12 per car model
constexpr uint32_t kModelViewHeightsSetBytes = 144;
constexpr uint32_t kModelViewHeightsRowBytes = 12;

// ViewState and the words around the views.
constexpr uint32_t kCurrentViewMatrix = 0x511FE4;
constexpr uint32_t kCurrentViewDescriptor = 0x511FE8;
constexpr uint32_t kViewChangedFlag = 0x511FEC;
constexpr uint32_t kViewSet = 0x511FF0;
constexpr uint32_t kLayoutSet = 0x512018;
constexpr uint32_t kRaceScreenWidth = 0x51201C;
constexpr uint32_t kRaceScreenHeight = 0x512020;
constexpr uint32_t kChunkDirectionVector = 0x512040;  // Vec3
constexpr uint32_t kScreenCentreOffsetX = 0x4F8010;
constexpr uint32_t kScreenCentreOffsetY = 0x4F8014;
constexpr uint32_t kSavedProjectionTable = 0x4F8018;
constexpr uint32_t kRearProjectionTable = 0x4F7010;   // 1024 entries
constexpr uint32_t kScreenPointShift = 0x4C2D84;      // byte
constexpr uint32_t kRaceViewBitmap = 0x4C2D90;
constexpr uint32_t kViewPointBuffer = 0x56C000;       // 12-byte view-space points

// The walk clip rectangle and the quad tests' index triples (game data).
constexpr uint32_t kWalkClipBottom = 0x511F88;
constexpr uint32_t kWalkClipRight = 0x511F8C;
constexpr uint32_t kWalkClipLeft = 0x511F90;
constexpr uint32_t kWalkClipTop = 0x511F94;
constexpr uint32_t kNearTestTriples[3] = {0x4C5320, 0x4C532C, 0x4C5338};
constexpr uint32_t kFarTestTriples[2] = {0x4C5344, 0x4C5350};

// Eye height and window placement read from the car data at race start.
constexpr uint32_t kCarSpecEyeHeight = 876;
constexpr uint32_t kCarSpecViewWindow = 880;

void set_view_projection(GuestCpuState& c);
void view_set_window_projection(GuestCpuState& c);
void view_load_projection(GuestCpuState& c);
void view_activate(GuestCpuState& c);
void view_apply_layout(GuestCpuState& c);
void view_apply_layout_current(GuestCpuState& c);
void view_reapply_layout(GuestCpuState& c);
void view_reset_layout(GuestCpuState& c);
void view_next_layout(GuestCpuState& c);
void view_select_set(GuestCpuState& c);
void view_cycle_set(GuestCpuState& c);
void view_set_screen_layout(GuestCpuState& c);
void view_setup_layouts(GuestCpuState& c);
void view_get_state(GuestCpuState& c);
void view_fit_window(GuestCpuState& c);
void view_set_model_heights(GuestCpuState& c);
void view_setup_all(GuestCpuState& c);
void build_axis_rotation(GuestCpuState& c);
void build_axis_rotation_y(GuestCpuState& c);
void build_axis_rotation_z(GuestCpuState& c);
void mat_scale_x(GuestCpuState& c);
void mat_scale_y(GuestCpuState& c);
void cam_build_view_matrices(GuestCpuState& c);
void chunk_direction(GuestCpuState& c);
void view_clip_screen(GuestCpuState& c);
void view_clip_rect(GuestCpuState& c);
void view_set_walk_clip(GuestCpuState& c);
void view_face_area(GuestCpuState& c);
void view_quad_visible(GuestCpuState& c);
void view_quad_visible_clipped(GuestCpuState& c);
void view_quad_in_bounds(GuestCpuState& c);
void view_project_points_fine(GuestCpuState& c);
void vis_outline_uncovered(GuestCpuState& c);
