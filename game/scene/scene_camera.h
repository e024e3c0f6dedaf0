#pragma once
// The race camera: the camera record, the camera mode table's rows, choosing and setting a mode,
// attaching the camera to a car, and the per-step update that places and aims it along the road.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every register a routine does not
// return is kept.
#include <cstdint>

#include "game/scene/scene_track.h"
#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kCamSetMode = 0x405B00;          // eax = camera, edx = mode (the host's hook takes it)
constexpr uint32_t kCamTargetUsable = 0x405DE8;     // eax = car; eax = 1 or 0
constexpr uint32_t kCamAttach = 0x404450;           // eax = camera, edx = position, ebx = angles, ecx = car; stack = mode
constexpr uint32_t kCamSetPlacement = 0x404530;     // eax = camera, edx = car or 0, ebx = mode
constexpr uint32_t kCamPickTarget = 0x40594C;       // eax = camera
constexpr uint32_t kCamAlignToTrack = 0x4043D4;
constexpr uint32_t kCamSetMainNode = 0x404610;      // eax = node
constexpr uint32_t kCamResetMainView = 0x404404;    // also known as cam_init_main_views
constexpr uint32_t kCamUpdate = 0x4046B0;           // eax = camera
constexpr uint32_t kCamHorizontalDistance = 0x404368;  // eax = A, edx = B; eax = distance
constexpr uint32_t kCamRotateOffset = 0x404544;     // eax = source, edx = destination, ebx = pitch, ecx = roll; stack = yaw
constexpr uint32_t kCamSetOffsetMotion = 0x404630;  // eax = camera, edx = target offset, ecx = n, ebx = glide kind
constexpr uint32_t kCamRoadHeight = 0x405C9C;       // eax = node, edx = point; eax = height

// cam_road_height's answer when the node's road plane gives no height at the point (a vertical
// plane normal, or a height that does not fit in 32 bits): the update then leaves the camera's
// height as it is.
constexpr uint32_t kRoadHeightNone = 0x7FFFFFFFu;

// CameraRecord fields (the anchor, rotated offset, node, refresh flags and angle offsets are named
// in scene_track.h).
constexpr uint32_t kCamMode = 0;
constexpr uint32_t kCamRequestedMode = 4;
constexpr uint32_t kCamCleared8 = 8;
constexpr uint32_t kCamTransition = 12;
constexpr uint32_t kCamViewPosition = 16;   // Vec3
constexpr uint32_t kCamPosition = 28;       // Vec3
constexpr uint32_t kCamViewAngles = 64;     // pitch, yaw, roll
constexpr uint32_t kCamAngles = 76;         // pitch, yaw, roll
constexpr uint32_t kCamAnchorAngles = 88;   // address of the anchor's pitch, yaw, roll
constexpr uint32_t kCamRowCopy = 104;
constexpr uint32_t kCamOffset = 108;        // Vec3, camera frame
constexpr uint32_t kCamHeading = 120;
constexpr uint32_t kCamVelocity = 124;      // Vec3
constexpr uint32_t kCamPrimaryView = 136;   // ViewDescriptor
constexpr uint32_t kCamSecondaryView = 140;
constexpr uint32_t kCamTarget = 144;        // CarRecord
constexpr uint32_t kCamPrimaryMatrix = 148;
constexpr uint32_t kCamSecondaryMatrix = 184;
constexpr uint32_t kCameraRecordBytes = 220;

// CameraModeTable: 14 rows of 88 bytes (game data, also written at run time).
constexpr uint32_t kCameraModeRecords = 0x4B6BB0;
constexpr uint32_t kCameraModeRecordBytes = 88;
constexpr uint32_t kCameraModes = 14;
constexpr uint32_t kCmView = 0;             // view descriptor index
constexpr uint32_t kCmOffset = 4;           // Vec3
constexpr uint32_t kCmTargetHeading = 16;   // address of the target heading
constexpr uint32_t kCmLookAhead = 20;
constexpr uint32_t kCmAimKind = 24;
constexpr uint32_t kCmNextRacing = 28;
constexpr uint32_t kCmNextIdle = 32;
constexpr uint32_t kCmNextRacingOwn = 36;
constexpr uint32_t kCmSmoothing = 44;
constexpr uint32_t kCmGlideKind = 48;
constexpr uint32_t kCmRowCopy = 56;
constexpr uint32_t kCmTransition = 60;
constexpr uint32_t kCmFollowUp = 64;
constexpr uint32_t kCmForwardLimit = 68;
constexpr uint32_t kCmAltOffset = 72;       // Vec3
constexpr uint32_t kCmAltAllowed = 84;
constexpr uint32_t camera_mode_row(uint32_t mode) { return kCameraModeRecords + kCameraModeRecordBytes * mode; }

// Camera modes the code treats apart.
constexpr int32_t kModeInCar = 0, kModeInCarHeld = 1, kModeRival = 6, kModePursuer = 7, kModeFixed = 9;
constexpr int32_t kModeChase = 10, kModeChaseHeld = 11, kModeFallback = 13, kModeWatchArm = 5;
constexpr int32_t kModeAltAny = 8;

// Words the camera owns.
constexpr uint32_t kWatchLatch = 0x4B7A28;
constexpr uint32_t kBodyMotionScale = 0x4B91CC;  // game data

void cam_set_mode(GuestCpuState& c);
void cam_target_usable(GuestCpuState& c);
void cam_attach(GuestCpuState& c);
void cam_set_placement(GuestCpuState& c);
void cam_pick_target(GuestCpuState& c);
void cam_align_to_track(GuestCpuState& c);
void cam_set_main_node(GuestCpuState& c);
void cam_reset_main_view(GuestCpuState& c);
void cam_update(GuestCpuState& c);
void cam_horizontal_distance(GuestCpuState& c);
void cam_rotate_offset(GuestCpuState& c);
void cam_set_offset_motion(GuestCpuState& c);
void cam_road_height(GuestCpuState& c);
