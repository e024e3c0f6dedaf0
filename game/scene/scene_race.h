#pragma once
// The race scene's own part: the track art buffer and its tree of resource containers, the
// track-side object models, the race view (screen size, frame and panel bitmaps, the view set-up
// and teardown), the race scene objects, and the drawing of one race frame.
//
// Register arguments (eax, edx, ebx, ecx), result in eax, except where a line says otherwise.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/scene/scene_draw.h"

// Track art buffer and resource containers.
constexpr uint32_t kTrackAllocArtBuffer = 0x451040;     // eax = buffer
constexpr uint32_t kTrackFreeArtBuffer = 0x45106C;
constexpr uint32_t kTrackReadArtFile = 0x4510E8;        // edx = destination buffer
constexpr uint32_t kTrackRelocateContainer = 0x4511A4;  // eax = item; eax = first entry word or the item
constexpr uint32_t kTrackContainerPrepare = 0x4511FC;   // track_load_art_container: edx = art slot
constexpr uint32_t kTrackContainerEntry = 0x45108C;     // art_slot_entry: eax = slot, edx = j; eax = entry, edx += 2
constexpr uint32_t kTrackSetFile = 0x451098;            // container_entry: eax = container, edx = i; eax = entry
constexpr uint32_t kTrackSetCount = 0x451314;           // container_count: eax = container; eax = count
constexpr uint32_t kSceneLoadObjectModels = 0x4585E4;   // eax = relocated model container
// Container entries of the art buffer's other users.
constexpr uint32_t kTrackArtModesReset = 0x451234;      // track_art_modes_reset: none
constexpr uint32_t kTrackArtAttachSlot = 0x45124C;      // eax = container buffer, edx = slot + 1; eax = 0
constexpr uint32_t kTrackLoadContainerFile = 0x45129C;  // eax = file name; eax = relocated block data or 0
constexpr uint32_t kTrackLoadContainerFileInto = 0x4512C0;  // eax = file name, edx = buffer or 0; eax = data or 0

constexpr uint32_t kArtContainers = 0x513E3C;      // art slots: one buffer address per slot
constexpr uint32_t kArtContainerSlot = 0x513E5C;   // the current slot number
constexpr uint32_t kArtSlotCount = 8;              // the slot words before the current slot number
constexpr uint32_t kArtModeWordA = 0x4C556C;       // set to 1 by track_art_modes_reset
constexpr uint32_t kArtModeWordB = 0x4C555C;       // set to 0 by track_art_modes_reset
constexpr uint32_t kArtAttachedFlag = 0x4C5560;    // set to 1 by track_art_attach_slot
constexpr uint32_t kArtAttachedBuffer = 0x513DBC;  // the last attached buffer (eax)
constexpr uint32_t kArtAttachedSlot = 0x513DC0;    // and its slot argument (edx)
constexpr uint32_t kViewArtAttachWord = 0x511FD4;  // ViewState word cleared by track_art_attach_slot
constexpr uint32_t kTrackArtBufferBytes = 1451008;
constexpr uint32_t kTrackArtBlockName = 0x4B0A54;  // game data
constexpr uint32_t kArtFileFormat = 0x4B0A60;          // folder, track name
constexpr uint32_t kArtFileFormatMirrored = 0x4B0A70;
constexpr uint32_t kArtFileFormatRally = 0x4B0A80;
constexpr uint32_t kArtFileFormatVariant = 0x4B0A90;   // with path record 10
constexpr uint32_t kArtFileNameBytes = 104;
constexpr uint32_t kContainerTag = 0x77777777;         // "wwww"
constexpr uint32_t kArtModelContainerEntry = 3;

// Object models.
constexpr uint32_t kLoadObjectModel = 0x4576F0;       // eax = relocated model container, edx = record number
constexpr uint32_t kTrackObjectModels = 0x5150F0;     // TrackObjectModel records
constexpr uint32_t kTrackObjectModelBytes = 312;
constexpr uint32_t kTrackObjectModelCount = 30;
constexpr uint32_t kTomArchive = 0, kTomPalette = 4, kTomModel = 12, kTomObject = 16;
constexpr uint32_t kObjectModelPaletteName = 0x4B1160;  // game data: 4 characters
constexpr uint32_t kPolygonFacingFlag = 0x200;

// Race scene objects.
constexpr uint32_t kSceneRaceObjectsInit = 0x457594;
constexpr uint32_t kSceneFreeObjectModels = 0x45AA04;
constexpr uint32_t kSceneRaceObjectsFree = 0x45AA34;
constexpr uint32_t kEffectsBuffer = 0x51C770;
constexpr uint32_t kEffectsBufferBytes = 2000;
constexpr uint32_t kEffectsBlockName = 0x4B1168;  // game data

// Race view set-up and teardown.
constexpr uint32_t kViewSetScreenSize = 0x44C9A4;  // eax = 640x480 flag, ecx = camera mode request; one stack word (popped)
constexpr uint32_t kViewCreate = 0x44CA3C;
constexpr uint32_t kViewSetupRace = 0x44D2C4;      // eax = 1
constexpr uint32_t kViewSetup = 0x44D2A4;
constexpr uint32_t kViewTeardownRace = 0x44D2E4;
constexpr uint32_t kViewCopyFrameToScreen = 0x44C940;  // ebx = whole-screen flag

// ViewState words beyond those of the views (scene_view.h) and the track (scene_track.h).
constexpr uint32_t kViewKeptEbx = 0x511FFC;
constexpr uint32_t kViewCameraModeRequest = 0x512000;
constexpr uint32_t kViewSavedSubstituteMode = 0x512004;
constexpr uint32_t kViewFirstFrame = 0x512008;
constexpr uint32_t kViewKeptEdx = 0x51200C;
constexpr uint32_t kViewKeptStack = 0x512014;
constexpr uint32_t kRaceScreenWidthCopy = 0x512024;
constexpr uint32_t kRaceScreenHeightCopy = 0x512028;
constexpr uint32_t kViewBackdropWords = 0x51202C;    // two words zeroed with the screen size
constexpr uint32_t kCamSubstituteMode = 4;           // CameraRecord field
constexpr int32_t kCameraModeRequestLimit = 14;

// The race view bitmaps (the frame bitmap is kRaceViewBitmap, the full-screen HUD bitmap
// kRaceOverlayBitmap).
constexpr uint32_t kRoadPanelBitmap1 = 0x4C2D98;
constexpr uint32_t kRoadPanelBitmap2 = 0x4C2D9C;
constexpr int32_t kMirrorDrawDepth = 4;

// Race frame drawing.
constexpr uint32_t kSceneDrawFrameEntry = 0x44D26C;
constexpr uint32_t kDrawRaceFrame = 0x44CC74;
constexpr uint32_t kFrameLayoutRestore = 0x512050;
constexpr uint32_t kFrameDashboardShown = 0x512054;
constexpr uint32_t kFrameTicks = 0x512060;
constexpr uint32_t kFrameDisplayCount = 0x4C536C;
constexpr int32_t kViewChangeHold = 999;
constexpr int32_t kAutoDepthMin = 8;
constexpr int32_t kAutoDepthMax = 60;
constexpr uint32_t kCamMirrorWord = 104;             // CameraRecord fields the frame reads
constexpr uint32_t kCamMainView = 136;

void track_alloc_art_buffer(GuestCpuState& c);
void track_free_art_buffer(GuestCpuState& c);
void track_read_art_file(GuestCpuState& c);
void track_relocate_container(GuestCpuState& c);
void track_load_art_container(GuestCpuState& c);
void art_slot_entry(GuestCpuState& c);
void container_entry(GuestCpuState& c);
void container_count(GuestCpuState& c);
void scene_load_object_models(GuestCpuState& c);
void track_art_modes_reset(GuestCpuState& c);
void track_art_attach_slot(GuestCpuState& c);
void track_load_container_file(GuestCpuState& c);
void track_load_container_file_into(GuestCpuState& c);
void load_object_model(GuestCpuState& c);
void scene_race_objects_init(GuestCpuState& c);
void scene_free_object_models(GuestCpuState& c);
void scene_race_objects_free(GuestCpuState& c);
void view_set_screen_size(GuestCpuState& c);
void view_create(GuestCpuState& c);
void view_setup_race(GuestCpuState& c);
void view_setup(GuestCpuState& c);
void view_teardown_race(GuestCpuState& c);
void view_copy_frame_to_screen(GuestCpuState& c);
void scene_draw_frame_entry(GuestCpuState& c);
void draw_race_frame(GuestCpuState& c);

// The art file last read into a buffer: its name and the bytes the read gave. The relocation and
// the model loading bound every offset by these bytes and name the file when they refuse it.
struct TrackArtFile {
  uint32_t buffer = 0;
  uint32_t bytes = 0;
  char name[kArtFileNameBytes] = {};
};
const TrackArtFile& track_art_file();
// Forgets it (the buffer was freed, or a test starts afresh).
void track_art_file_forget();
