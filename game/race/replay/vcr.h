#pragma once
// The instant replay's commands and modes, the highlight choice, the VCR buttons and what they do,
// and the two panels of the bottom strip: the VCR panel during a replay and the overlay panel
// that chooses the watched car in the live race.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every other register is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/race/replay/replay.h"

// ---------------------------------------------------------------------------------------------
// Replay commands, modes and highlights.
constexpr uint32_t kReplayCommand = 0x44F9B8;
constexpr uint32_t kReplayStartMode = 0x44F188;        // eax = mode 1, 2 or 3
constexpr uint32_t kReplaySelectHighlights = 0x44D7D8;
constexpr uint32_t kReplayNextClip = 0x44FC74;
constexpr uint32_t kReplayPickCamera = 0x44EB34;       // eax = clip score, ecx = clip index
constexpr uint32_t kReplayReturnToRace = 0x44F090;

constexpr uint32_t kReplayVcrCode = 0x51373C;          // the VCR code of this step, 0 none
constexpr uint32_t kReplayLastVcrCode = 0x4C53D0;
constexpr uint32_t kReplayVcrRepeat = 0x4C53D4;        // steps the same code has come, less one
constexpr uint32_t kReplayPreviousSlow = 0x4C53D8;     // the previous clip was slow

// Pending replay command codes.
constexpr uint32_t kReplayCmdNone = 0;
constexpr uint32_t kReplayCmdLast10 = 1;
constexpr uint32_t kReplayCmdHighlights = 2;
constexpr uint32_t kReplayCmdLong = 3;
constexpr uint32_t kReplayCmdFileLong = 4;
constexpr uint32_t kReplayCmdFileHighlights = 5;
constexpr uint32_t kReplayCmdEndViewing = 6;
constexpr uint32_t kReplayCmdLeave = 7;
constexpr uint32_t kReplayCmdFileHighlightsOnce = 8;

// Race mode word values that end a replay viewing.
constexpr uint32_t kRaceModeViewingOver = 32;
constexpr uint32_t kRaceModeHighlightsOver = 64;

// Highlight choice.
constexpr uint32_t kHighlightEntries = 480;            // one per second of the 8-minute ring
constexpr uint32_t kHighlightMaxClips = 30;
constexpr uint32_t kHighlightClipBytes = 12;           // start, end, score
constexpr uint32_t kHighlightWholeScore = 200;         // the whole-recording clip's score

// ---------------------------------------------------------------------------------------------
// VCR controls.
constexpr uint32_t kReplayPanelUpdate = 0x44D640;
constexpr uint32_t kReplayPanelInput = 0x44F55C;       // eax = the button that fired
constexpr uint32_t kReplayVcrPosition = 0x44EF3C;      // eax = code 1..4, edx = repeat count
constexpr uint32_t kReplayVcrSpeed = 0x44F378;         // eax = code 5..9, edx = repeat count
constexpr uint32_t kReplayResetMode = 0x44F9AC;

constexpr uint32_t kVcrMouseY = 0x5137E8;              // mouse position at the previous step
constexpr uint32_t kVcrMouseX = 0x5137EC;
constexpr uint32_t kVcrPreviousKey = 0x4C53C4;
constexpr uint32_t kVcrPreviousFired = 0x4C53CC;
constexpr uint32_t kVcrPlayCodes = 0x4C5374;           // 4 VCR codes of the play button (game data)
constexpr uint32_t kVcrButtons = 8;
constexpr uint32_t kVcrEscScan = 0x4C693D;             // key state byte of Esc
constexpr uint32_t kVcrHudWord = 0x4B92CC;             // cleared when the VCR positions

// VCR codes.
constexpr uint32_t kVcrToStart = 1, kVcrToEnd = 2, kVcrRewind = 3, kVcrForward = 4, kVcrPause = 5;
constexpr uint32_t kVcrPlay = 6, kVcrSlow1 = 7, kVcrSlow2 = 8, kVcrSlow3 = 9, kVcrNextCar = 10;

// ---------------------------------------------------------------------------------------------
// VCR panel.
constexpr uint32_t kReplayPanelDraw = 0x450D60;
constexpr uint32_t kReplayPanelDrawButtons = 0x450AC4;
constexpr uint32_t kVcrLastDrawnClock = 0x513DAC;

// ---------------------------------------------------------------------------------------------
// Overlay panel.
constexpr uint32_t kOverlayPanelFindShapes = 0x471180;
constexpr uint32_t kOverlayPanelDraw = 0x471364;
constexpr uint32_t kOverlayPanelDrawButtons = 0x471628;
constexpr uint32_t kOverlayPanelDrawSwatches = 0x471DE8;
constexpr uint32_t kOverlayPanelDrawName = 0x471760;   // eax = watched car index
constexpr uint32_t kOverlayPanelInput = 0x471460;
constexpr uint32_t kOverlayPanelMouse = 0x4718C0;      // eax = 1 on an active button
constexpr uint32_t kOverlayPanelKeys = 0x471A38;       // eax = 1 when a key changed something
constexpr uint32_t kRoadNodeStepLength = 0x4710F8;     // eax = node index; eax = 16.16 length

// The button action table and the five actions it may name.
constexpr uint32_t kOverlayActionTable = 0x471430;     // 12 code addresses, button n at + 4(n - 1)
constexpr uint32_t kOverlayActAbort = 0x4714CD;
constexpr uint32_t kOverlayActPrevious = 0x4714DB;
constexpr uint32_t kOverlayActNext = 0x47152C;
constexpr uint32_t kOverlayActWatch = 0x47157C;
constexpr uint32_t kOverlayActPick = 0x4715B0;

// Art (shape pointers into the misc shape bank) and name strings of the game image.
constexpr uint32_t kOverlayButtons = 12;
constexpr uint32_t kOverlayBackground1 = 0x52B69C;
constexpr uint32_t kOverlayBackground2 = 0x52B6A0;
constexpr uint32_t kOverlayNameBox = 0x52B6A4;
constexpr uint32_t kOverlayNormal = 0x52B6A8;          // A[n] at + 4n, n = 1..12
constexpr uint32_t kOverlaySelected = 0x52B6DC;        // B[n]
constexpr uint32_t kOverlayPressedArt = 0x52B710;      // C[n]
constexpr uint32_t kOverlayCameraFaces = 0x52B744;     // + 4i, i = 1..5
constexpr uint32_t kOverlayCameraFacesLit = 0x52B75C;
constexpr uint32_t kOverlayGlyphs = 0x52B774;          // + 4j, j = 0..35
constexpr uint32_t kOverlayRects = 0x52B804;           // + 16n: left, top, right, bottom
constexpr uint32_t kOverlayBackground1Name = 0x4B1F00;
constexpr uint32_t kOverlayBackground2Name = 0x4B1F08;
constexpr uint32_t kOverlayNameBoxName = 0x4B1F10;
constexpr uint32_t kOverlayButton1HeldName = 0x4B1F18;  // button 1 while the input is not held
constexpr uint32_t kOverlayNormalNames = 0x4C5E34;     // name pointers, + 4n
constexpr uint32_t kOverlaySelectedNames = 0x4C5E9C;
constexpr uint32_t kOverlayPressedNames = 0x4C5E68;
constexpr uint32_t kOverlayFaceNames = 0x4C5ED0;       // + 4i
constexpr uint32_t kOverlayFaceLitNames = 0x4C5EE8;
constexpr uint32_t kOverlayGlyphNames = 0x4C5F00;      // + 4j
constexpr uint32_t kOverlayGlyphCount = 36;

// OverlayPanelState.
constexpr uint32_t kOverlayPressed = 0x52B8D4;
constexpr uint32_t kOverlaySelectedButton = 0x52B8D8;
constexpr uint32_t kOverlayCameraFace = 0x52B8DC;
constexpr uint32_t kOverlayNameShown = 0x52B8E0;
constexpr uint32_t kOverlaySpareA = 0x52B8E4;
constexpr uint32_t kOverlayActed = 0x52B8E8;
constexpr uint32_t kOverlayHighlighted = 0x52B8EC;
constexpr uint32_t kOverlaySpareB = 0x52B8F0;
constexpr uint32_t kOverlayRedrawRequest = 0x52B8F4;
constexpr uint32_t kOverlayRedraw = 0x52B8F8;          // full redraw request
constexpr uint32_t kOverlayPrevY = 0x52B8FC;
constexpr uint32_t kOverlayPrevX = 0x52B900;
constexpr uint32_t kOverlayMouseButtons = 0x4C5F90;    // copy of the mouse buttons, every input step
constexpr uint32_t kOverlayLastKey = 0x4C5F94;         // the last menu key

void replay_command(GuestCpuState& c);
void replay_start_mode(GuestCpuState& c);
void replay_select_highlights(GuestCpuState& c);
void replay_next_clip(GuestCpuState& c);
void replay_pick_camera(GuestCpuState& c);
void replay_return_to_race(GuestCpuState& c);

void replay_panel_update(GuestCpuState& c);
void replay_panel_input(GuestCpuState& c);
void replay_vcr_position(GuestCpuState& c);
void replay_vcr_speed(GuestCpuState& c);
void replay_reset_mode(GuestCpuState& c);

void replay_panel_draw(GuestCpuState& c);
void replay_panel_draw_buttons(GuestCpuState& c);

void overlay_panel_find_shapes(GuestCpuState& c);
void overlay_panel_draw(GuestCpuState& c);
void overlay_panel_draw_buttons(GuestCpuState& c);
void overlay_panel_draw_swatches(GuestCpuState& c);
void overlay_panel_draw_name(GuestCpuState& c);
void overlay_panel_input(GuestCpuState& c);
void overlay_panel_mouse(GuestCpuState& c);
void overlay_panel_keys(GuestCpuState& c);
void road_node_step_length(GuestCpuState& c);
