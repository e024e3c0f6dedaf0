#pragma once
// The cars of the race scene: tyre marks, the smoke and spark particles with their art and blend
// table, the tyre smoke and particle drawing, the car model drawing and the cars and track-side
// objects drawn by track node.
//
// Register arguments (eax, edx, ebx, ecx) unless a routine says stack; result in eax.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Tyre marks.
constexpr uint32_t kSceneResetSkidMarks = 0x457560;   // ebx, ecx, edx kept
constexpr uint32_t kSceneLayTyreMarks = 0x4596A8;     // eax = car; stack A, B, C (9 words, removed)
constexpr uint32_t kSceneDrawTyreMarks = 0x459EB8;    // eax = -999 or record, edx, ebx; stack P1, P2 (removed)
constexpr uint32_t kSceneBuildMarkNodes = 0x459C50;   // eax = the camera's node
constexpr uint32_t kSceneDrawMarkSegment = 0x459E1C;  // eax, edx, ebx, ecx = x1, y1, x2, y2; stack P1, P2, width

constexpr int32_t kTyreMarkWalkCall = -999;  // eax of the chunk walk's call

// The tyre-mark ring: 125 records of 160 bytes.
constexpr uint32_t kTyreMarkRing = 0x517620;
constexpr uint32_t kTyreMarkRecords = 125;
constexpr uint32_t kTyreMarkRecordBytes = 160;
constexpr uint32_t kTmWheelOffsets = 0;   // 4 x Vec3, view units, from the body centre
constexpr uint32_t kTmCentre = 48;        // Vec3, world
constexpr uint32_t kTmViewPoints = 60;    // 4 x Vec3, written when drawn
constexpr uint32_t kTmScreenPoints = 108; // 4 x {x, y}, written when drawn
constexpr uint32_t kTmNode = 140;
constexpr uint32_t kTmFrontFlag = 144;
constexpr uint32_t kTmRearFlag = 148;
constexpr uint32_t kTmStamp = 152;        // race clock
constexpr uint32_t kTmKind = 156;         // 1 smoke, 2 sparks
constexpr uint32_t kTmNodeAfterReset = 0x10000;
constexpr uint32_t tyre_mark_record(uint32_t n) { return kTyreMarkRing + kTyreMarkRecordBytes * n; }

constexpr uint32_t kTyreMarkHead = 0x4C565C;       // the record being written, 0..124
constexpr uint32_t kTyreMarkStart = 0x51C7FC;      // Vec3: the centre at which the head record began
constexpr uint32_t kTyreMarkPrevFront = 0x4C5824;  // skid of the previous laying call, 0 = not marking
constexpr uint32_t kTyreMarkPrevRear = 0x4C5828;
constexpr uint32_t kTyreMarkNodeTable = 0x51C7CF;  // 15 bytes from (camera node - 2)
constexpr uint32_t kTyreMarkNodeTableBytes = 15;

// Smoke and spark particles.
constexpr uint32_t kFxpLoadArt = 0x456A7C;          // eax = pool
constexpr uint32_t kFxpFreeArt = 0x456C84;
constexpr uint32_t kFxpBuildBlendTable = 0x456948;
constexpr uint32_t kFxpClearPool = 0x456A48;        // eax = pool
constexpr uint32_t kFxpEmit = 0x456CC4;             // eax = pool, edx = car, ebx = amount
constexpr uint32_t kFxpUpdate = 0x456E38;           // eax = pool, edx = step; eax = 1 when one is alive
constexpr uint32_t kFxpDrawSmokePuff = 0x456BD4;    // stack x, y, size (removed)
constexpr uint32_t kFxpDrawSparkPuff = 0x456C28;    // stack x, y, size (removed)

// ParticlePool (2,412 bytes).
constexpr uint32_t kParticlePool = 0x5146AC;
constexpr uint32_t kParticleSlots = 100;
constexpr uint32_t kPpPositions = 0;      // 100 x Vec3
constexpr uint32_t kPpLife = 1200;        // 100 int32: negative free, else the age 0..0xFFFF
constexpr uint32_t kPpOrder = 1600;       // 100 int32: drawing order, far to near
constexpr uint32_t kPpDrift = 2000;       // 100 int32
constexpr uint32_t kPpRingIndex = 2400;
constexpr uint32_t kPpAccumulator = 2404;
constexpr uint32_t kPpThreshold = 2408;
constexpr uint32_t kParticlePoolBytes = 2412;

constexpr uint32_t kParticleRandom = 0x4C5608;       // the emitter's generator state (game data)
constexpr uint32_t kParticleArt = 0x4C55DC;          // shape archive, 0 = not loaded
constexpr uint32_t kParticleBaseShape = 0x4C55E0;
constexpr uint32_t kParticlePalette = 0x4C55E4;      // 256 RGB triplets
constexpr uint32_t kParticleSmokeNames = 0x4C55E8;   // 4 name pointers (game data)
constexpr uint32_t kParticleSparkNames = 0x4C55F8;   // 4 name pointers (game data)
constexpr uint32_t kParticleSmokeFrames = 0x513E88;  // 4 shape pointers
constexpr uint32_t kParticleSparkFrames = 0x514298;  // 4 shape pointers
constexpr uint32_t kParticleColours = 0x513E98;      // 256 x {blue, green, red, 0x80}
constexpr uint32_t kParticleBlendRows = 0x5142A8;    // 256 row pointers
constexpr uint32_t kParticleBlendTable = 0x5146A8;   // pointer to the 65,536-byte table
constexpr uint32_t kParticleArtFileName = 0x4B0FF4;  // game data
constexpr uint32_t kParticleBaseShapeName = 0x4B1000;
constexpr uint32_t kParticlePaletteShapeName = 0x4B1008;
constexpr uint32_t kParticleBlendBlockName = 0x4B0FF0;
constexpr uint32_t kParticleNameBytes = 104;

// Tyre smoke and particle drawing.
constexpr uint32_t kCarDrawTyreSmoke = 0x458988;    // eax = car, edx = pass (1 before the groups, 0 after)
constexpr uint32_t kCarDrawWheelPuffs = 0x4588AC;   // eax = wheel 0..3, edx = size step
constexpr uint32_t kSceneDrawParticles = 0x456F34;  // eax = pool, edx = screen offset {x, y}

// Car model drawing.
constexpr uint32_t kDrawCar = 0x4591D4;              // eax = car, edx = 0 main view, else mirror
constexpr uint32_t kDrawCarBody = 0x458D4C;          // eax = car, edx = matrix, ebx = view position, ecx = depth
constexpr uint32_t kCarSelectWheelImages = 0x458614; // eax = car; eax = speed state 0..3
constexpr uint32_t kCarViewAngle = 0x4587AC;         // eax = car; eax = signed 24-bit angle
constexpr uint32_t kCarTurnFrontWheels = 0x458818;   // eax = car
constexpr uint32_t kCarDrawMarker = 0x459064;        // eax = x, edx = tip y, ebx = car number, ecx = depth

constexpr uint32_t kCarViewMatrix = 0x51C774;        // Mat3: the drawn car's or object's orientation x view
constexpr uint32_t kWheelClock = 0x51C7F4;
constexpr uint32_t kWheelToggle = 0x4C5810;
constexpr uint32_t kWheelSlowToggle = 0x4C5814;
constexpr uint32_t kWheelLastPosition = 0x4C5818;    // x, y of the viewed car when last drawn
constexpr uint32_t kBeaconPhase = 0x4C5820;
constexpr uint32_t kBeaconClock = 0x51C7F8;
constexpr uint32_t kBeaconColoursOn = 0x4C5610;      // 4 six-bit triplets, phase 1 (game data)
constexpr uint32_t kBeaconColoursOff = 0x4C561C;     // phase 0
constexpr uint32_t kBrakeColoursOff = 0x4C578C;      // a triplet per car model, brake below 11
constexpr uint32_t kBrakeColoursOn = 0x4C57B3;       // 11 or more

// Cars and track-side objects by track node.
constexpr uint32_t kSceneBuildCarTables = 0x459D70;     // eax = the camera's node
constexpr uint32_t kSceneBuildBehindTable = 0x459CC4;   // esi = the camera's node
constexpr uint32_t kSceneDrawChunkCars = 0x45A848;      // eax = node; ebx, ecx, edx, esi, edi kept
constexpr uint32_t kSceneDrawBehindCars = 0x45A8FC;     // eax = node
constexpr uint32_t kSceneDrawCarShadow = 0x45A724;      // eax = car, edx = 0 main, 1 mirror; eax = drawn
constexpr uint32_t kSceneCarViewShadow = 0x45A3E8;      // eax = car, edx as above; eax = corners ready
constexpr uint32_t kSceneLayIncarMarks = 0x45A768;      // eax = car
constexpr uint32_t kSceneDrawTracksideObject = 0x458C04;  // eax = model record, edx = position, ebx = yaw
constexpr uint32_t kSceneDrawObjectAt = 0x458B7C;       // eax = model record, edx = matrix, ebx = view position
constexpr uint32_t kCarNodeAheadOfCamera = 0x4595E4;    // eax = car; eax = 1 or 0
constexpr uint32_t kCarNodeBehindCamera = 0x459648;     // eax = car; eax = 1 or 0
// eax = car, one stack word x (16.16, popped); eax = (node x - x) scaled by the cosine of the
// node's heading, 16.16 rounded.
constexpr uint32_t kCarNodeDistance = 0x459554;

constexpr uint32_t kCarsAheadTable = 0x51C7AC;   // 35 bytes
constexpr uint32_t kCarsAheadBytes = 35;
constexpr uint32_t kCarsBehindTable = 0x51C7A1;  // 11 bytes
constexpr uint32_t kCarsBehindBytes = 11;
constexpr uint32_t kShadowCorners = 0x515090;    // 4 x Vec3, view units

void scene_reset_skid_marks(GuestCpuState& c);
void scene_lay_tyre_marks(GuestCpuState& c);
void scene_draw_tyre_marks(GuestCpuState& c);
void scene_build_mark_nodes(GuestCpuState& c);
void scene_draw_mark_segment(GuestCpuState& c);

void fxp_load_art(GuestCpuState& c);
void fxp_free_art(GuestCpuState& c);
void fxp_build_blend_table(GuestCpuState& c);
void fxp_clear_pool(GuestCpuState& c);
void fxp_emit(GuestCpuState& c);
void fxp_update(GuestCpuState& c);
void fxp_draw_smoke_puff(GuestCpuState& c);
void fxp_draw_spark_puff(GuestCpuState& c);

void car_draw_tyre_smoke(GuestCpuState& c);
void car_draw_wheel_puffs(GuestCpuState& c);
void scene_draw_particles(GuestCpuState& c);

void draw_car(GuestCpuState& c);
void draw_car_body(GuestCpuState& c);
void car_select_wheel_images(GuestCpuState& c);
void car_view_angle(GuestCpuState& c);
void car_turn_front_wheels(GuestCpuState& c);
void car_draw_marker(GuestCpuState& c);

void scene_build_car_tables(GuestCpuState& c);
void scene_build_behind_table(GuestCpuState& c);
void scene_draw_chunk_cars(GuestCpuState& c);
void scene_draw_behind_cars(GuestCpuState& c);
void scene_draw_car_shadow(GuestCpuState& c);
void scene_car_view_shadow(GuestCpuState& c);
void scene_lay_incar_marks(GuestCpuState& c);
void scene_draw_trackside_object(GuestCpuState& c);
void scene_draw_object_at(GuestCpuState& c);
void car_node_ahead_of_camera(GuestCpuState& c);
void car_node_behind_camera(GuestCpuState& c);
void car_node_distance(GuestCpuState& c);
