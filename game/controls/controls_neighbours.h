#pragma once
// Routines and words of other components that the controls call or read. Each constant is the
// guest entry (or data) address of the routine or word named beside it.
#include <cstdint>

#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_tick_neighbours.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_wnd_neighbours.h"

// Display and graphics library.
constexpr uint32_t kScreenPaletteReady = 0x4C6108;  // ScreenInfo: non-zero once the display is up
constexpr uint32_t kScreenWidth = 0x4C6128;         // ScreenInfo, int32
constexpr uint32_t kScreenHeight = 0x4C612C;
constexpr uint32_t kGfxBegin = 0x473680;            // gfx_begin(bitmap)
constexpr uint32_t kGfxBeginBack = 0x473604;        // gfx_begin_back()
constexpr uint32_t kGfxPresent = 0x4733EC;          // gfx_present()
constexpr uint32_t kGfxSetClip = 0x47383C;          // gfx_set_clip(left, right, top, bottom)
constexpr uint32_t kShapeFind = 0x4732DD;           // shape_find(archive, name) -> shape
constexpr uint32_t kShapeDraw = 0x4737D0;           // shape_draw(shape, x, y)
constexpr uint32_t kShapeDrawPlaced = 0x4737EC;     // shape_draw_placed(shape)
constexpr uint32_t kShapeDrawKeyed = 0x4739B0;      // shape_draw_keyed(shape, x, y)
constexpr uint32_t kPalSetEntries6bit = 0x476460;   // pal_set_entries_6bit(first, count, triplets)
constexpr uint32_t kPalFreeInverseCube = 0x474558;  // pal_free_inverse_cube()
constexpr uint32_t kInverseColourTable = 0x4C5FF4;  // pointer to the inverse colour cube
constexpr uint32_t kBitmapImage = 44;               // Bitmap: its image, a shape record

// The guest run-time's standard input stream record.
constexpr uint32_t kStdinStream = 0x4C6704;
constexpr uint32_t kStdinNext = 0;    // pointer to the next buffered character
constexpr uint32_t kStdinCount = 4;   // count of buffered characters
constexpr uint32_t kStdinFlags = 12;  // bit 2: end of stream or error

// Front-end toolkit.
constexpr uint32_t kMenuReadKey = 0x464BD0;        // menu_read_key() -> key or 0
constexpr uint32_t kFeMusicPump = 0x46417C;        // fe_music_pump()
constexpr uint32_t kFeMusicPrebuffer = 0x4640D0;   // fe_music_prebuffer()
constexpr uint32_t kFeDiskHasSpace = 0x46733C;     // eax = bytes -> 1 when there is room
constexpr uint32_t kFeLoadFile = 0x466C00;         // eax = name -> data
constexpr uint32_t kFeLoadShapeFile = 0x466C34;    // eax = name -> shape file
constexpr uint32_t kFePaletteClear = 0x463DF0;     // eax = 768-byte palette
constexpr uint32_t kFePaletteLoad = 0x463E08;      // copies palette entries; stack: kind
constexpr uint32_t kFeFadeIn = 0x463E7C;           // eax = first, edx = count, ebx = palette
constexpr uint32_t kFeFadeOut = 0x463EF0;          // ()
constexpr uint32_t kTextInitColours = 0x46376C;    // ()
constexpr uint32_t kTextSelectColour = 0x4638C0;   // eax = colour
constexpr uint32_t kFrontPicture = 0x524834;       // pointer to the front-end picture's Bitmap
constexpr uint32_t kEventRunning = 0x52B302;       // halfword

// Game start-up and session flow.
constexpr uint32_t kPathTable = 0x524198;          // entry 0: the config folder
constexpr uint32_t kFxAtan2Angle24 = 0x42EBBC;     // fx_atan2_24bit(eax, edx) -> 24-bit angle
constexpr uint32_t kTimerTickCounter = 0x4BB8E0;   // the game's timer tick counter

// 3D library.
constexpr uint32_t kFxSin = 0x472FC0;  // stack: 16-bit angle -> 16.16
constexpr uint32_t kFxCos = 0x473030;

// Race control.
constexpr uint32_t kRaceGetCarStage = 0x440AFC;   // eax = car -> 0 racing, 1 before start, 2 finished
constexpr uint32_t kRaceClock = 0x513E70;         // int32, +2 a step
constexpr uint32_t kReplayResetMode = 0x44F9AC;   // replay_reset_mode()
constexpr uint32_t kReplayStateWord = 0x4C5390;
constexpr uint32_t kVcrLitButton = 0x513730;
constexpr uint32_t kOverlayRedraw = 0x52B8F8;
constexpr uint32_t kViewMovedWord = 0x513E6C;
constexpr uint32_t kRaceTimerTick = 0x4BB8D8;     // the timer tick of the step pacing

// Race scene: cameras, views, track depth.
constexpr uint32_t kCamPickTarget = 0x40594C;      // eax = camera
constexpr uint32_t kCamSetPlacement = 0x404530;    // eax = camera, edx = placement, ebx = 4
constexpr uint32_t kViewNextLayout = 0x405324;     // ()
constexpr uint32_t kViewSelectSet = 0x405370;      // eax = set, ebx = 4 or 0
constexpr uint32_t kTrackClampDrawDepth = 0x44C1BC;  // eax = chunk count
constexpr uint32_t kMainCamera = 0x4F801C;         // CameraRecord: +0 mode, +12 a dword set to 8
constexpr uint32_t kCameraModeRecords = 0x4B6BB0;  // 88-byte records by camera mode
constexpr uint32_t kCameraModeRecordBytes = 88;
constexpr uint32_t kTrackNodes = 0x505038;         // pointer to the TrackNode table
constexpr uint32_t kTrackNodeMask = 0x504208;
constexpr uint32_t kTrackNodeBytes = 36;
constexpr uint32_t kTrackNodeX = 8, kTrackNodeZ = 16, kTrackNodeHeading = 24;  // heading: halfword
constexpr uint32_t kTrackNodeRoomLeft = 2, kTrackNodeRoomRight = 3;          // bytes, eighths

// Sound.
constexpr uint32_t kSfxMuteAll = 0x443768;
constexpr uint32_t kSfxUnmuteAll = 0x44379C;
constexpr uint32_t kSfxResumeLoops = 0x444394;

// Link-play session.
constexpr uint32_t kLinkRetirePlayer = 0x41019C;  // eax = player
constexpr uint32_t kLinkMode = 0x52B312;          // halfword
constexpr uint32_t kInputHoldFlag = 0x52B316;     // halfword
constexpr uint32_t kPlayerOutFlags = 0x4F82A0;    // halfword per player
constexpr uint32_t kLinkCounterA = 0x4FB78C;
constexpr uint32_t kLinkCounterB = 0x4FB790;
constexpr uint32_t kLinkGatherCounter = 0x4FB7A0;
constexpr uint32_t kLinkStepTarget = 0x4C5598;
