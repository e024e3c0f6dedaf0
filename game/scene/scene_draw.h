#pragma once
// The track drawing core: the view points of the drawable window moved into the current view,
// pulled onto the near depth and projected; the draw depth with its pending request and the
// frame-rate measurement; the track-side objects drawn from far to near under an object cursor;
// the chunk walk that paints road, side walls, objects, tyre marks and cars from far to near; and
// the chunk visibility tool that counts the pixels each far item still uncovers.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every register a routine does not
// return is kept. Stack arguments are removed by the caller unless a line says otherwise.
#include <cstdint>

#include "game/scene/scene_view.h"
#include "host/runtime/cpu_state.h"
#include "game/race/race_main.h"
#include "game/scene/scene_race.h"

// Entry addresses: view points and draw depth.
constexpr uint32_t kTrackPrepareViewPoints = 0x44AA94;
constexpr uint32_t kTrackProjectPoint = 0x44A1C4;       // eax = world point, edx = view point out, ebx = screen point out
constexpr uint32_t kTrackClampDrawDepth = 0x44C1BC;     // eax = depth; eax = the request
constexpr uint32_t kTrackAdjustDrawDepth = 0x44C0EC;    // eax = step; eax = depth + step
constexpr uint32_t kTrackApplyDrawDepth = 0x44C118;
constexpr uint32_t kTrackSetTargetRate = 0x44C140;      // eax = rate
constexpr uint32_t kTrackSetAutoDepth = 0x44C148;       // eax = flag
constexpr uint32_t kTrackMeasureFrameRate = 0x44C150;   // eax = ticks since the previous frame

// Entry addresses: track-side objects.
constexpr uint32_t kTrackObjectsFindFirst = 0x44A9B8;   // eax = the window's first chunk; eax = key
constexpr uint32_t kTrackObjectsBeginFrame = 0x44A804;  // eax = key
constexpr uint32_t kTrackDrawObject = 0x44A4B0;         // eax = distance index, edx = draw flag
constexpr uint32_t kTrackQuadXInRange = 0x44A450;       // eax = four screen points; eax = 1 or 0

// Entry addresses: the chunk walk.
constexpr uint32_t kWalkChunkRing = 0x44B510;           // eax = chunks drawn, edx = the camera's node
constexpr uint32_t kTrackDrawFarChunks = 0x44AD5C;      // eax = chunks drawn, edx = node, ebx = near chunks
constexpr uint32_t kTrackDrawSide = 0x44A2B4;           // eax = edge pair, ebx = first point, ecx = tile; stack = variant, row, tall (removed)

// Entry addresses: the chunk visibility tool.
constexpr uint32_t kVisCountUncovered = 0x449890;       // eax = four screen points; eax = count or -1
constexpr uint32_t kVisBeginCounting = 0x449B88;        // eax = run mode
constexpr uint32_t kVisStop = 0x449BE4;
constexpr uint32_t kVisReset = 0x449C2C;
constexpr uint32_t kVisSelectBit = 0x449C7C;            // eax = camera class flag
constexpr uint32_t kVisBeginPass = 0x449CA8;
constexpr uint32_t kVisRecordItem = 0x449CC8;
constexpr uint32_t kVisNextItem = 0x449CEC;
constexpr uint32_t kVisOpenOutput = 0x449D20;
constexpr uint32_t kVisCloseOutput = 0x449D84;
constexpr uint32_t kVisSelectBitForNode = 0x449D9C;     // eax = node, edx = camera class flag
constexpr uint32_t kVisToggle = 0x449DBC;
constexpr uint32_t kVisSkipObjectsBeyond = 0x44A87C;    // eax = node; eax = the last key distance
constexpr uint32_t kVisWalkFarChunks = 0x44B0C8;        // eax = chunks drawn, edx = node, ebx = near chunks

// Depth shift and near limits.
constexpr uint32_t kDepthShift = 0x4C52BC;          // byte: world coordinates shifted right by it
constexpr uint32_t kNearDepthUnshifted = 0x4C52C0;
constexpr uint32_t kNearLateralLimit = 0x4C52C8;    // quartered nearer than twice the near depth
constexpr uint32_t kNearVerticalLimit = 0x4C52CC;
constexpr int32_t kChunkDirectionMinZ = 6553;       // 0.1

// Point buffers of the drawable window (world points: kTrackPointBuffer, kObjectPointBuffer).
constexpr uint32_t kTrackViewPoints = kViewPointBuffer;  // 12-byte view-space points, unpulled
constexpr uint32_t kTrackScreenPoints = 0x578000;        // 8-byte screen points
constexpr uint32_t kTrackPulledPoints = 0x588000;        // shifted points, then pulled view points
constexpr uint32_t kObjectViewPoints = 0x5A0000;
constexpr uint32_t kObjectScreenPoints = 0x5AC000;
constexpr uint32_t kObjectShiftedPoints = 0x5B4000;
constexpr uint32_t kViewPointCapacity = 4096;

// Draw depth and frame rate.
constexpr uint32_t kDrawDepthRequest = 0x4C5360;    // -1 = none
constexpr uint32_t kFramesCounted = 0x4C5364;
constexpr uint32_t kTicksCounted = 0x4C5368;
constexpr uint32_t kMeasuredFrameRate = 0x5104C4;   // frames x 100 / ticks
constexpr uint32_t kTargetFrameRate = 0x5104C8;
constexpr uint32_t kAutoDepth = 0x5104CC;
constexpr int32_t kDrawDepthMin = 8, kDrawDepthMax = 60;

// The object cursor's words beside those of scene_track.h.
constexpr uint32_t kTsObjectPointsLeft = 0x5041BC;  // the cursor object's points end here
constexpr uint32_t kTsObjectFirst = 0x5041C0;       // the window's first object
constexpr int32_t kObjectsPerFrameMax = 800;
constexpr int32_t kObjectMinDepth = 134;

// TrackObjectType fields the drawing reads (beside the form of scene_track_records.h).
constexpr uint32_t kTotFlags = 0, kTotTexture = 2, kTotTexture2 = 3, kTotFrames = 8, kTotFrameTicks = 9;
constexpr uint8_t kTotFlagRotateFirst = 1, kTotFlagSecondOrder = 2, kTotFlagAnimated = 4;

// The object model records of one-point objects.
constexpr uint32_t kObjectModelBytes = 312;
constexpr uint32_t kObjectModelCount = 30;

// TrackPolygon: 11-byte road polygons of the chunk kinds (game data).
constexpr uint32_t kTrackPolygons = 0x4C3098;
constexpr uint32_t kTrackPolygonBytes = 11;
constexpr uint32_t kTpCorners = 0, kTpSurface = 4, kTpTile = 6, kTpNodes = 10;
// TextureTile fields and the ChunkKind fields the walk reads.
constexpr uint32_t kTtUShift = 0, kTtUIndex = 4, kTtVariant = 8;
constexpr uint32_t kCkPoints = 0, kCkPolygons = 4, kCkSideFirst = 8, kCkSideSecond = 16, kCkFirstPolygon = 72;
// ChunkSlot bytes the walk reads.
constexpr uint32_t kCsWallFlags = 1, kCsSurfaceRows = 2;
constexpr uint8_t kWallTextureBits = 31, kWallLow = 0x20, kWallFirstSide = 0x40, kWallSecondSide = 0x80;
constexpr uint32_t kWallTextureRowBase = 32;
constexpr int32_t kWallHeightTall = 0x20000, kWallHeightLow = 0xE666;
constexpr int32_t kNearChunks = 10;
constexpr uint32_t kFarSectionPoints = 11;

// The chunk visibility tool's words.
constexpr uint32_t kVisComparedA = 0x511F98;        // 6 when counting starts
constexpr uint32_t kVisSubPosition = 0x511F9C;      // 12 when counting starts; low two bits used
constexpr uint32_t kVisHidden = 0x511FA0;
constexpr uint32_t kVisOutput = 0x511FA4;
constexpr uint32_t kVisItems = 0x511FA8;
constexpr uint32_t kVisSeen = 0x511FAC;
constexpr uint32_t kVisItemByte = 0x511FB0;         // address of the current item's visibility byte
constexpr uint32_t kVisSingleSweep = 0x511FB4;
constexpr uint32_t kVisRunMode = 0x511FB8;
constexpr uint32_t kVisPassFlag = 0x511FBC;
constexpr uint32_t kVisSelectedBit = 0x51204C;      // byte
constexpr uint32_t kVisOutputOpen = 0x4C531C;
constexpr uint32_t kVisNameFormat = 0x4B0644;       // game data
constexpr uint32_t kVisOutputMode = 0x4B064C;       // game data
constexpr uint32_t kVisMarker = 255;
constexpr uint32_t kVisItemBufferBytes = 0x10000;   // the tool's visibility bytes, one per item

void track_prepare_view_points(GuestCpuState& c);
void track_project_point(GuestCpuState& c);
void track_clamp_draw_depth(GuestCpuState& c);
void track_adjust_draw_depth(GuestCpuState& c);
void track_apply_draw_depth(GuestCpuState& c);
void track_set_target_rate(GuestCpuState& c);
void track_set_auto_depth(GuestCpuState& c);
void track_measure_frame_rate(GuestCpuState& c);
void track_objects_find_first(GuestCpuState& c);
void track_objects_begin_frame(GuestCpuState& c);
void track_draw_object(GuestCpuState& c);
void track_quad_x_in_range(GuestCpuState& c);
void walk_chunk_ring(GuestCpuState& c);
void track_draw_far_chunks(GuestCpuState& c);
void track_draw_side(GuestCpuState& c);
void vis_count_uncovered(GuestCpuState& c);
void vis_begin_counting(GuestCpuState& c);
void vis_stop(GuestCpuState& c);
void vis_reset(GuestCpuState& c);
void vis_select_bit(GuestCpuState& c);
void vis_begin_pass(GuestCpuState& c);
void vis_record_item(GuestCpuState& c);
void vis_next_item(GuestCpuState& c);
void vis_open_output(GuestCpuState& c);
void vis_close_output(GuestCpuState& c);
void vis_select_bit_for_node(GuestCpuState& c);
void vis_toggle(GuestCpuState& c);
void vis_skip_objects_beyond(GuestCpuState& c);
void vis_walk_far_chunks(GuestCpuState& c);

// Entry addresses: the rear-view mirror.
constexpr uint32_t kViewMirrorCreate = 0x44BD64;
constexpr uint32_t kViewMirrorFree = 0x44BDBC;
constexpr uint32_t kViewDrawMirror = 0x44C060;          // eax = x, edx = y
constexpr uint32_t kViewMirrorBegin = 0x44C080;
constexpr uint32_t kViewMirrorDraw = 0x44C098;
constexpr uint32_t kViewMirrorPreparePoints = 0x44B970;
constexpr uint32_t kViewMirrorWalkChunks = 0x44BAA4;    // eax = chunks
constexpr uint32_t kViewMirrorDrawBackdrop = 0x44BDDC;

// The mirror's bitmap, sizes, flags, point buffers and game data.
constexpr uint32_t kMirrorBitmap = 0x4C2D94;
constexpr uint32_t kMirrorWidth = 0x512034;
constexpr uint32_t kMirrorHeight = 0x512038;
constexpr uint32_t kMirrorShown = 0x511FF4;          // bit 0 shown, bit 1 skip this frame
constexpr uint32_t kMirrorNoChunks = 0x4C535C;       // game data
constexpr uint32_t kMirrorVariants = 0x4C2E94;       // game data: int32 per chunk of the walk
constexpr uint32_t kMirrorShiftedPoints = 0x5104D0;
constexpr uint32_t kMirrorViewPoints = 0x583000;
constexpr uint32_t kMirrorScreenPoints = 0x586000;
constexpr uint32_t kMirrorChunks = 5;                // the far list's chunks
constexpr uint32_t kMirrorPoints = kMirrorChunks * kFarSectionPoints;
constexpr int32_t kMirrorNearDepth = 144179;         // 2.2
constexpr uint32_t kMirrorStripName = 0x4B0650;      // game data: the sky strip's shape name
constexpr int32_t kMirrorStripTopTrack = 5;          // this track's strip starts at row -17
constexpr int32_t kMirrorStripTopFixed = -17;

void view_mirror_create(GuestCpuState& c);
void view_mirror_free(GuestCpuState& c);
void view_draw_mirror(GuestCpuState& c);
void view_mirror_begin(GuestCpuState& c);
void view_mirror_draw(GuestCpuState& c);
void view_mirror_prepare_points(GuestCpuState& c);
void view_mirror_walk_chunks(GuestCpuState& c);
void view_mirror_draw_backdrop(GuestCpuState& c);
