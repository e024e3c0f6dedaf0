#pragma once
// The presenter: shows the game's 8-bit frames (scaled and letterboxed), movie frames and the
// notice in the program's window through the GPU, with the optional scanline pass and frame
// dumps. Main thread only.
//
// It draws through a table of GPU operations, the platform's (platform/gpu.h) unless another is
// set: tests and the Direct3D comparison run it over the CPU reference pipeline on every build.
#include <cstdint>

#include "platform/gpu.h"

struct PresentGpu {
  bool (*start)(void* native_window);
  void (*release)();
  void (*back_buffer_size)(int32_t* width, int32_t* height);
  void (*window_client_size)(int32_t* width, int32_t* height);
  bool (*resize)(int32_t width, int32_t height);
  GpuTexture* (*texture_create)(uint32_t width, uint32_t height, GpuFormat format, bool dynamic);
  void (*texture_release)(GpuTexture* texture);
  bool (*texture_upload)(GpuTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows, uint32_t pitch,
                         uint32_t bytes_per_texel);
  void (*target_begin)(const GpuRect& viewport, const GpuConstants& constants);
  void (*set_constants)(const GpuConstants& constants);
  void (*set_viewport)(const GpuRect& viewport);
  void (*set_scissor)(const GpuRect& scissor);
  void (*draw)(const GpuDraw& draw);
  bool (*copy_back_buffer)(GpuTexture* copy);
  bool (*read_back_buffer)(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height);
  GpuPresentResult (*present)();
  const char* log_tag;  // how the presenter's log lines name this GPU
  bool (*pixel_shader_ready)(GpuPixelShader shader);  // nullptr: every shader is there
};
// The gpu_* operations of platform/gpu.h.
PresentGpu present_gpu_platform();
// The CPU reference pipeline (its textures stand in for GpuTexture).
PresentGpu present_gpu_reference();
// Chooses the GPU before present_init; the platform's when never set.
void present_set_gpu(const PresentGpu& gpu);

// A texture with its shader view, as the backend keeps them (nullptr: none).
struct PresentTexture {
  GpuTexture* texture;
  uint32_t width, height;
};

constexpr uint32_t kPresentNoticeWidth = 262;
constexpr uint32_t kPresentNoticeHeight = 30;
constexpr uint32_t kPresentDumpPathCapacity = 600;  // at most 599 characters and the terminator

struct Presenter {
  void* window;
  int32_t width, height;  // of the back buffer
  PresentTexture palette, blend_palette, index_frame, notice;
  PresentTexture scanline_copy, movie_luma, movie_chroma;
  uint32_t ready, lost;
  uint32_t restart_tried;  // a restart was attempted at restart_ms
  double restart_ms;
  GpuRect picture;         // from the last letterbox
  uint32_t frame_rows;     // source rows the scanline pass follows
  uint32_t drawn;          // a picture was drawn since the last present
  uint32_t movie;          // that picture is a movie frame
  int32_t last_width, last_height;  // of the last 8-bit frame (0 before the first)
  // The notice.
  uint32_t notice_shown;
  uint32_t notice_image[kPresentNoticeWidth * kPresentNoticeHeight];  // 0xAARRGGBB
  // Scanlines.
  uint32_t scanlines;
  // The last movie frame.
  uint32_t movie_width, movie_height, movie_display_width, movie_display_height;
  uint32_t movie_bt709;
  uint32_t movie_has_frame;
  // The pending frame dump ("" when none).
  char dump_path[kPresentDumpPathCapacity];
};

// ---- device and pictures ----

// Starts the presenter on the window; 1 when ready, 0 on failure (logged).
int32_t present_init(void* window);
// Follows the window's client size (only when ready).
void present_resize();
// Draws an 8-bit frame, or (pixels nullptr) the last one again with the given palette. The palette
// block is 256 entries of red, green, blue bytes.
void present_indexed_frame(const uint8_t* pixels, int32_t width, int32_t height, uint32_t pitch,
                           const uint8_t* palette);
// Clears the back buffer, letterboxes the content and sets the common state of one picture.
void present_target_begin(float scale_x, float scale_y, float tsize_x, float tsize_y, int32_t content_width,
                          int32_t content_height, float scale_z);
// Finishes the picture (scanline pass, pending dump) and shows it.
void present_frame_end();
// 1 when drawing may proceed; restarts a lost or failed presenter at most once a second.
int32_t present_restart_check();
// Releases every GPU object; ready becomes 0.
void present_release();

// Keeps the texture when it already has this size, else makes it anew (dynamic); false when the
// texture is empty afterwards.
bool present_texture_ensure(PresentTexture* texture, uint32_t width, uint32_t height, GpuFormat format);
bool present_texture_upload(PresentTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows,
                            uint32_t pitch, uint32_t bytes_per_texel);

// ---- overlays, scanlines, movies, dumps ----

// Builds and shows the notice (at most 14 characters), or clears it (nullptr).
void present_notice_set(const char* text);
// Draws the notice over the current picture when one is shown.
void present_notice_draw();
void present_scanlines_set(int32_t on);
// Draws a movie frame (NV12: luma rows, then interleaved chroma rows, `pitch` bytes apart), or
// without an image the last one again; width 0 without an image forgets the last frame.
void present_movie_frame(const uint8_t* image, uint32_t pitch, uint32_t width, uint32_t height, uint32_t display_width,
                         uint32_t display_height, bool bt709);
// The next present_frame_end writes the finished back buffer to this file as a 24-bit BMP. A path
// of 600 characters or more is refused (false) and leaves no dump pending.
bool present_dump_request(const char* path);

// ---- state, for the Enhanced 3D drawing and tests ----

Presenter& present_state();
// The operations of the chosen GPU.
const PresentGpu& present_gpu();
// Tests: the clock of the restart check in milliseconds (nullptr: the performance counter) and
// the sleep taken when the window is occluded (nullptr: the platform's).
void present_set_clock(double (*clock_ms)());
void present_set_sleep(void (*sleep_ms)(uint32_t ms));
// Tests: releases everything and forgets all state (the GPU choice and hooks included).
void present_reset();
