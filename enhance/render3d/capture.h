#pragma once
// The Enhanced 3D capture: while a race frame is drawn with Enhanced 3D in force, the game's
// textured polygons, shading polygons and blended images become CapturePrimitive records of a
// CaptureFrame instead of software pixels; everything else the game draws stays in its 8-bit frame
// and is carried over as pixel blocks in drawing order. The outermost end of a race frame publishes
// the record to the frame hand-off (host_gpu_frame_submit), whose presenter copies it before the
// call returns.
//
// Everything here runs on the guest thread that draws, under the guest lock; no lock of its own.
#include <cstdint>

// One captured drawing operation.
enum CaptureKind : uint8_t {
  kCaptureTextured = 0,  // textured polygon
  kCaptureShaded = 1,    // shading polygon (a remap table drawn as a blend)
  kCapturePixels = 2,    // pixel block: software pixels between two primitives
  kCaptureBlended = 3,   // translucent scaled image through the blend table
  kCaptureSkipped = 255, // the presenter's own copy: a texture it could not make
};

struct CaptureVertex {
  float x, y;  // frame pixels, x_offset included
  float u, v;  // texels
};

struct CapturePrimitive {
  uint8_t kind;
  uint8_t variant;       // textured: 1 = texel 255 is transparent
  uint8_t vertex_count;  // 3 or 4; 0 for a pixel block
  uint8_t shade_slot;    // shaded: index of the frame's shade table
  uint32_t texels;       // guest address of the first texel; pixel block: byte offset in the pool
  uint16_t tex_width;    // pixel block: the frame's pitch
  uint16_t tex_height;   // pixel block: its rows
  int16_t clip_left;     // x_offset included
  int16_t clip_top;      // pixel block: the frame row of its first row
  int16_t clip_right;    // x_offset included
  int16_t clip_bottom;
  CaptureVertex vertices[4];
};
static_assert(sizeof(CapturePrimitive) == 84, "the presenter reads 84-byte primitives");

constexpr int32_t kCaptureMaxSide = 2048;     // largest pitch and height of a captured frame
constexpr int32_t kCaptureShadeTables = 8;
constexpr int32_t kCapturePrimsFirst = 1024;  // the primitive array's first allocation

// One race frame's capture. snapshot, reference, pool and prims belong to the record and travel with
// it between the places it is kept; frame_copy belongs to the place.
struct CaptureFrame {
  uint32_t surface;          // guest address of the frame's top-left pixel; 0: no frame
  int32_t pitch;             // bytes per row, also the frame's full width
  int32_t height;
  int32_t x_offset;          // columns between the frame's left edge and the game's view
  int32_t present_x_offset;  // first column shown
  int32_t view_width;        // columns shown
  uint8_t* snapshot;         // the frame as it was when the capture began (the background)
  uint8_t* reference;        // the frame as the capture has accounted for it
  uint8_t* pool;             // the pixel blocks' bytes: rows, then as many mask rows
  int32_t pool_used;
  int32_t pool_capacity;
  CapturePrimitive* prims;
  int32_t prim_count;
  int32_t prim_capacity;
  uint8_t shade_tables[kCaptureShadeTables][256];
  int32_t shade_count;
  uint32_t blend_table;      // guest address of the BlendTable of the blended images; 0: none
  uint8_t* frame_copy;       // the published 8-bit picture
  uint64_t frame_copy_capacity;
  uint32_t copy_source;      // guest address frame_copy was copied from
  int32_t sequence;          // new at every publication and refresh
  int32_t extra_frame;       // 1: drawn between two race steps
};

// ---- the race frame's scope (the race frame hook) ----
int32_t enh_capture_frame_begin();       // returns the new depth
void enh_capture_frame_end(bool drop);   // drop: the extra-frame verdict, not to be shown
int32_t enh_capture_depth();             // race frames open (nested)
int32_t enh_capture_primitive_count();   // primitives of the open frame; 0 when none is open
int32_t enh_capture_last_own_count();    // primitives of the last frame closed outside an extra frame

// ---- records (the capture routines) ----
// A cleared record at the open frame's end with its clip fields filled, opening a frame on the
// current drawing target when needed; nullptr when the target cannot be captured. prim_count is
// not raised: the caller raises it once the record is filled.
CapturePrimitive* enh_capture_primitive_new();
// The open frame, or nullptr.
CaptureFrame* enh_capture_open_frame();

// ---- the frame hand-off ----
// With each 8-bit frame presented while the GPU shows the race: the latest published record brought
// up to date, or nullptr; *stale set when the picture is no longer the captured race.
CaptureFrame* enh_capture_refresh(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                  bool* stale);
void enh_capture_forget();

// ---- capture by draw kind ----
int32_t enh_capture_tex_triangle(uint8_t variant, uint32_t image, uint32_t tex_points, uint32_t screen_points);
int32_t enh_capture_tex_quad(uint8_t variant, uint32_t image, uint32_t tex_points, uint32_t screen_points);
int32_t enh_capture_shade_polygon(int32_t count, uint32_t points);
int32_t enh_capture_scaled_image(int32_t width, int32_t height, uint32_t image, int32_t x, int32_t y);
void enh_capture_track_corner(uint32_t view_point, uint32_t screen_point);
void enh_capture_probe(const CapturePrimitive& prim);

// The odd-primitive probe counters (KVR_NPLOG); the race frame hook prints and zeroes them.
struct CaptureProbeCounts {
  uint32_t zero_area, off_screen, dot, flat_row, flat_column;
};
CaptureProbeCounts& enh_capture_probe_counts();
bool enh_capture_nplog_enabled();

// ---- software-drawn pixels ----
void enh_capture_span_end(int32_t first, int32_t last);  // rows first..last may have changed
void enh_capture_span_end_all();
void enh_capture_run_list_end();
void enh_capture_span_flush();

// ---- the host flags the capture follows ----
// Enhanced 3D in force: the setting on and the GPU renderer able to show it. Start-up connects the
// presenter's answer whether it can draw captured frames; until then (or while it answers no) the
// capture declines everything and the game draws in software.
bool enh_in_force();
void enh_capture_set_renderer(bool (*ready)());
// Set while an extra frame between race steps is drawn.
bool enh_in_extra_frame();
void enh_set_in_extra_frame(bool on);

// Tests: everything back to its start state (the renderer not connected), buffers freed; the
// in-force answer forced (1 on, 0 off) or taken from the run's options and the renderer again (-1).
void enh_capture_reset();
void enh_capture_force_in_force(int32_t forced);
