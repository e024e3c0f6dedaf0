#pragma once
// The track's textured polygon routines and their routine table, the track quad drawers that
// split a road quad into texture tiles, the backdrop settings (file or built-in rows), the flat
// backdrop with its column and row tables, and the backdrop panel ring.
//
// Register arguments (eax, edx, ebx, ecx) unless a line says otherwise.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_race.h"
#include "game/race/race_misc_art.h"

// ---------------------------------------------------------------------------------------------
// Polygon routines: eax = texture shape; texture-corner form edx = four (u, v) 16.16 corners,
// ebx = four screen points; whole-image form edx = four screen points. ebx, esi, edi, ebp kept.
constexpr uint32_t kPolyShapeTrisRaw = 0x4251D0;
constexpr uint32_t kPolyTexQuadRaw = 0x425210;
constexpr uint32_t kPolyShapeQuadRaw = 0x425250;
constexpr uint32_t kPolyFlatQuadEntry = 0x425290;       // points in ebx
constexpr uint32_t kPolyTexQuad = 0x4252A8;
constexpr uint32_t kPolyTexTris = 0x4252EC;
constexpr uint32_t kPolyShapeQuad = 0x425460;
constexpr uint32_t kPolyShapeTris = 0x4254A4;
constexpr uint32_t kPolyCountTexQuad = 0x4254E8;
constexpr uint32_t kPolyCountTexTris = 0x425520;
constexpr uint32_t kPolyCountShapeQuad = 0x425558;
constexpr uint32_t kPolyCountShapeTris = 0x425590;
constexpr uint32_t kPolySkipCycle = 0x4255C8;

// The polygon routine table: four routine addresses (slot 0 whole image quad, 1 textured quad,
// 2 textured triangles, 3 whole image triangles).
constexpr uint32_t kPolyRoutineTable = 0x4F9E90;
constexpr uint32_t kPolyRoutineSlots = 4;
constexpr uint32_t kPolySkipCounter = 0x4B958C;    // poly_skip_cycle's counter
constexpr uint8_t kShapeType8Bit = 0x7B;           // the real type of a shape carrying the mark

// ---------------------------------------------------------------------------------------------
// Track quads. Drawers: eax = shape, ecx = u tile index, dl = u shift, bl = level (v shift);
// stack: v tile index, TrackQuadVertices, four screen points, near depth (removed, 16 bytes).
// Gathers: the same registers; stack: v tile index, four corner pointers, four screen point
// pointers, near depth (removed, 40 bytes). Tile: eax, ecx, dl, bl as above; stack: v tile
// index, four screen points (removed, 8 bytes). All keep ebp, esi and edi.
constexpr uint32_t kTrackDrawTile = 0x4255EC;
constexpr uint32_t kTrackDrawQuadGather = 0x4256AC;
constexpr uint32_t kTrackDrawQuad = 0x425718;
constexpr uint32_t kTrackDrawQuadReversedGather = 0x425E68;
constexpr uint32_t kTrackDrawQuadReversed = 0x425ED4;

constexpr uint32_t kQuadLevelLimit = 0x4B9590;
constexpr uint32_t kQuadDepthThresholds = 0x4B9594;          // int32 per level
constexpr uint32_t kQuadReversedDepthThresholds = 0x4B95A0;  // int32 per level

// ---------------------------------------------------------------------------------------------
// Backdrop settings.
constexpr uint32_t kSceneLoadBackdropSettings = 0x43A370;  // eax = track name
constexpr uint32_t kBackdropRows = 0x4BB094;               // 16 rows of 33 int32 (game data)
constexpr uint32_t kBackdropRowBytes = 132;
constexpr uint32_t kBackdropRowCount = 16;
constexpr uint32_t kBackdropValues = 33;
constexpr uint32_t kBackdropFileOption = 0x4BB090;
constexpr uint32_t kBackdropNameFormat = 0x4AFB38;         // folder, track name
constexpr uint32_t kBackdropOpenMode = 0x4AFB44;
constexpr uint32_t kBackdropRowNamePairs = 0x4AFB48;       // rows 0..8: two name pointers each
constexpr uint32_t kBackdropRowNames = 0x4AFB90;           // rows 9..15: one name pointer each
constexpr uint32_t kRaceTrackName = 0x4FB7C6;              // RaceConfig +10

// Where each of the 33 values goes (value 9..11 and 12..14 are packed into one colour each).
constexpr uint32_t kBdValue1 = 0x4FCCF4, kBdRingCentreY = 0x4FCCF8, kBdValue3 = 0x4FCCFC;
constexpr uint32_t kBdRingCentreZ = 0x4FCD00, kBdValue5 = 0x4FCD08, kBdRingEnable = 0x4FCD10;
constexpr uint32_t kBdValue7 = 0x4FCD04, kBdRingRadius = 0x4FCD0C;
constexpr uint32_t kBdColourA = 0x4FCD14, kBdColourB = 0x4FCD18;
constexpr uint32_t kRingModeFlag = 0x4FCD1C;
constexpr uint32_t kPanelDrop = 0x4FCD20;        // e1, lines of a 480-line screen
constexpr uint32_t kPanelHalfHeight = 0x4FCD24;  // e2
constexpr uint32_t kBdFilterA = 0x4FCD28, kBdFilterB = 0x4FCD34, kBdFilterC = 0x4FCD40;
constexpr uint32_t kBdFilterD = 0x4FCD4C, kBdFilterE = 0x4FCD58;  // + 4 x art variant
constexpr uint32_t kBdAlternationValue = 0x4FCD64;
constexpr uint32_t kPanelAlternation = 0x4FCD74;
constexpr uint32_t kBackdropRing = 0x4FCCF0;     // BackdropRing pointer
constexpr uint32_t kBackdropLineBytes = 127;     // the reader's line limit

// ---------------------------------------------------------------------------------------------
// Flat backdrop.
constexpr uint32_t kSceneSetupBackdropColumns = 0x43A028;  // eax = w, edx = half fov, ebx = fov 1280ths, ecx = V
constexpr uint32_t kSceneDrawBackdrop = 0x43A18C;          // eax shape, edx centre, ebx row offset, ecx x; stack top (removed)
constexpr uint32_t kSceneDrawBackdropFlat = 0x43AE64;      // eax = horizon y
constexpr uint32_t kSceneDrawBackdropFrame = 0x43AF80;     // eax = camera
constexpr uint32_t kBackdropRowTable = 0x4FBB10;           // 480 bytes
constexpr uint32_t kBackdropRowTableEntries = 480;
constexpr uint32_t kBackdropColumnTable = 0x4FBCF0;        // (w + 1) int32
constexpr uint32_t kBackdropWidth = 0x4FCD6C;
constexpr uint32_t kBackdropScale = 0x4FCD70;
constexpr uint32_t kBackdropShapeName = 0x4AFBB4;          // game data
constexpr uint32_t kDrawClipTop = 0x4C78C0;                // DrawContext clip rectangle
constexpr uint32_t kDrawClipBottom = 0x4C78C8;
constexpr uint32_t kDrawRowTable = 0x4C78DC;               // DrawContext row start table pointer

// ---------------------------------------------------------------------------------------------
// Backdrop panel ring.
constexpr uint32_t kSceneBuildBackdropRing = 0x43ABFC;   // eax = value 6, edx = radius; eax = record
constexpr uint32_t kSceneFillRingSkyGround = 0x43B0C8;   // eax roll, edx horizon, ebx, ecx; stack sky, ground (removed)
constexpr uint32_t kSceneDrawBackdropRing = 0x43B298;    // eax record, edx offset, ebx horizon point
constexpr uint32_t kBackdropRingName = 0x4AFBAC;         // allocation name (game data)
constexpr uint32_t kRingScaleShift = 0x4BB8D4;           // byte (game data)
constexpr uint32_t kMainCameraViewYaw = 0x4F8060;

// BackdropRing (1096 bytes).
constexpr uint32_t kBackdropRingBytes = 1096;
constexpr uint32_t kBrEnable = 0, kBrCentre = 4, kBrRadius = 16, kBrFirstSector = 28, kBrPanelCount = 32;
constexpr uint32_t kBrPoints = 36, kBrPointCopies = 420, kBrPointSource = 548;
constexpr uint32_t kBrTextureSets = 580, kBrMirroredSets = 836, kBrTextureSetBytes = 32;
constexpr uint32_t kBrPointCount = 32;

void poly_shape_tris_raw(GuestCpuState& c);
void poly_tex_quad_raw(GuestCpuState& c);
void poly_shape_quad_raw(GuestCpuState& c);
void poly_flat_quad(GuestCpuState& c);
void poly_tex_quad(GuestCpuState& c);
void poly_tex_tris(GuestCpuState& c);
void poly_shape_quad(GuestCpuState& c);
void poly_shape_tris(GuestCpuState& c);
void poly_count_tex_quad(GuestCpuState& c);
void poly_count_tex_tris(GuestCpuState& c);
void poly_count_shape_quad(GuestCpuState& c);
void poly_count_shape_tris(GuestCpuState& c);
void poly_skip_cycle(GuestCpuState& c);

void track_draw_tile(GuestCpuState& c);
void track_draw_quad_gather(GuestCpuState& c);
void track_draw_quad(GuestCpuState& c);
void track_draw_quad_reversed_gather(GuestCpuState& c);
void track_draw_quad_reversed(GuestCpuState& c);

void scene_load_backdrop_settings(GuestCpuState& c);
void scene_setup_backdrop_columns(GuestCpuState& c);
void scene_draw_backdrop(GuestCpuState& c);
void scene_draw_backdrop_flat(GuestCpuState& c);
void scene_draw_backdrop_frame(GuestCpuState& c);
void scene_build_backdrop_ring(GuestCpuState& c);
void scene_fill_ring_sky_ground(GuestCpuState& c);
void scene_draw_backdrop_ring(GuestCpuState& c);
