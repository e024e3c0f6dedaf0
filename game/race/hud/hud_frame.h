#pragma once
// The race HUD drawn every frame: the outside views' HUD (the scene copied through the view
// window, the border, the time and lap readouts, the small rev needle, the inset and the panel),
// the in-car dashboard (windscreen, mirror, wheel and hands, gauges with their needles or the
// digital speed readout, radar detector) and the road and position inset.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_speed_units.h"

// Per-frame HUD of the outside views.
constexpr uint32_t kHudDrawOverlay = 0x422598;          // eax = car, edx = view rebuilt
constexpr uint32_t kHudPresentView = 0x421C18;          // eax = nonzero for a full copy
constexpr uint32_t kHudDrawLapTimes = 0x421E40;         // eax = car
constexpr uint32_t kHudDrawOverlayRevNeedle = 0x42221C; // eax = car
constexpr uint32_t kHudDrawCentredShapes = 0x4218D0;

// In-car dashboard.
constexpr uint32_t kHudDrawDashboard = 0x42270C;        // eax = the local player's car, edi = 1
constexpr uint32_t kHudDrawDashPanel = 0x421160;
constexpr uint32_t kHudDrawGaugeNeedles = 0x420D0C;     // eax = car
constexpr uint32_t kHudDrawRadarDetector = 0x4212D4;
constexpr uint32_t kHudGetMirrorRect = 0x4212B4;        // eax, edx, ebx, ecx = addresses; eax = y1

// Road and position inset.
constexpr uint32_t kHudDrawRoadDisplay = 0x422CE0;
constexpr uint32_t kHudDrawInsetMarker = 0x423AEC;      // eax = x, edx = y, ebx = colour

// Words of the per-frame HUD.
constexpr uint32_t kHudNoticeRepaintPending = 0x4B9568;
constexpr uint32_t kHudRevNeedleTip = 0x4B9558;         // x, y
constexpr uint32_t kHudRevNeedleBase = 0x4B9560;        // x, y
constexpr uint32_t kHudPoliceBlink = 0x4F9B5C;          // the inset's police dot blink counter

// Names (4 characters) in the misc shape bank, by the address of the name in the game image.
constexpr uint32_t kHudTileName = 0x4ADDA4;
constexpr uint32_t kHudBorderTopName = 0x4ADE7C;
constexpr uint32_t kHudBorderLeftName = 0x4ADE84;
constexpr uint32_t kHudBorderBottomName = 0x4ADE8C;
constexpr uint32_t kHudBorderRightName = 0x4ADE94;
constexpr uint32_t kHudCornerBottomRightName = 0x4ADE9C;
constexpr uint32_t kHudCornerTopLeftName = 0x4ADF54;
constexpr uint32_t kHudCornerTopRightName = 0x4ADF5C;
constexpr uint32_t kHudCornerBottomLeftName = 0x4ADF64;
constexpr uint32_t kHudTileNameTable = 0x4B94E0;        // name addresses: 2k + (column & 1)
constexpr uint32_t kHudInsetBackgroundName = 0x4ADF6C;
constexpr uint32_t kHudInsetDotName = 0x4ADF84;
constexpr uint32_t kHudInsetDownLabelName = 0x4ADF74;
constexpr uint32_t kHudInsetUpLabelName = 0x4ADF7C;

// Game-image tables.
constexpr uint32_t kHudNeedleWidths = 0x4B91DC;         // 20 bytes a car model: +0 at the pivot, +4 at the tip
constexpr uint32_t kHudNeedleWidthRowBytes = 20;
constexpr uint32_t kHudInsetFirstStep = 0x4B9178;       // i16 + 4 track
constexpr uint32_t kHudInsetLastStep = 0x4B919C;        // i32 + 4 track
constexpr uint32_t kHudSegmentLastNode = 0x4B9574;      // i16 + 6 track + 2 segment, tracks 0..2

// The view window rectangle in the record named by the view descriptor's word +24.
constexpr uint32_t kHudViewRectX = 36, kHudViewRectY = 40, kHudViewRectWidth = 44, kHudViewRectHeight = 48;

// The car model whose right dial and speed digits are drawn keyed, and the one with its own
// digital readout position.
constexpr uint32_t kHudKeyedDialModel = 11;
constexpr uint32_t kHudCompactDigitsModel = 3;
constexpr uint32_t kHudSpecRedline = 172;               // CarSpec word


void hud_draw_overlay(GuestCpuState& c);
void hud_present_view(GuestCpuState& c);
void draw_lap_times(GuestCpuState& c);
void hud_draw_overlay_rev_needle(GuestCpuState& c);
void hud_draw_centred_shapes(GuestCpuState& c);
void hud_draw_dashboard(GuestCpuState& c);
void hud_draw_dash_panel(GuestCpuState& c);
void hud_draw_gauge_needles(GuestCpuState& c);
void hud_draw_radar_detector(GuestCpuState& c);
void hud_get_mirror_rect(GuestCpuState& c);
void hud_draw_road_display(GuestCpuState& c);
void hud_draw_inset_marker(GuestCpuState& c);

