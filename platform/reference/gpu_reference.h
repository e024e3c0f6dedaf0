#pragma once
// The CPU reference of the presenter's GPU pipeline: the operations of platform/gpu.h under the
// prefix gpu_ref_, drawing into a back buffer in memory. It rasterises as Direct3D 11 does
// (viewport transform, positions snapped to 1/256 pixel, pixel centres at +0.5, the top-left fill
// rule, scissor and viewport clipping), interpolates linearly (every w is 1), samples 8-bit UNORM
// texels with clamping (point: the nearest texel; linear: bilinear), blends, and stores 8-bit
// UNORM with round-to-nearest. The shaders are C++ functions (gpu_reference_shaders.cpp).
//
// The presenter's common draws (the index texture through the palette, the notice, the scanline
// pass) take fast paths that store exactly the pixels of the general path, which every other draw
// takes (gpu_reference_fast.cpp).
//
// It serves as the headless backend of the native build and as the picture the Direct3D backend
// is compared with; it is compiled into both builds, so its texture is a type of its own.
// Controls for tests (window size, failures, device loss, occlusion, counts) follow the pipeline.
#include <cstdint>

#include "platform/gpu.h"

struct GpuRefTexture {
  uint32_t width, height;
  GpuFormat format;
  bool dynamic;
  uint32_t bytes_per_texel;
  uint8_t* texels;  // width x bytes_per_texel bytes a row, rows top first
  GpuRefTexture* prev;  // every live texture is on one list, for gpu_ref_release
  GpuRefTexture* next;
};

struct GpuRefDraw {
  GpuPixelShader shader;
  GpuRefTexture* textures[kGpuTextureSlots];
  GpuBlend blend;
  const GpuVertex* vertices;
  uint32_t count;
};

// The largest texture and back buffer side (as Direct3D 11's).
constexpr uint32_t kGpuRefMaxSide = 16384;

bool gpu_ref_start(void* native_window);
void gpu_ref_release();
void gpu_ref_back_buffer_size(int32_t* width, int32_t* height);
void gpu_ref_window_client_size(int32_t* width, int32_t* height);
bool gpu_ref_resize(int32_t width, int32_t height);
GpuRefTexture* gpu_ref_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic);
void gpu_ref_texture_release(GpuRefTexture* texture);
bool gpu_ref_texture_upload(GpuRefTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows,
                            uint32_t pitch, uint32_t bytes_per_texel);
void gpu_ref_target_begin(const GpuRect& viewport, const GpuConstants& constants);
void gpu_ref_set_constants(const GpuConstants& constants);
void gpu_ref_set_viewport(const GpuRect& viewport);
void gpu_ref_set_scissor(const GpuRect& scissor);
void gpu_ref_draw(const GpuRefDraw& draw);
bool gpu_ref_copy_back_buffer(GpuRefTexture* copy);
bool gpu_ref_read_back_buffer(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height);
GpuPresentResult gpu_ref_present();
// Every shader is a C++ function here: ready whenever the pipeline is started.
bool gpu_ref_pixel_shader_ready(GpuPixelShader shader);
// Lines the pipeline logs (why a start failed) go to the sink; nullptr: standard error.
void gpu_ref_set_log_sink(GpuLogSink sink);
// How log lines name this pipeline.
inline constexpr const char kGpuRefLogTag[] = "gpu (CPU reference)";

// ---- the pipeline's pieces, for tests and the Direct3D comparison ----

// A colour as the shaders see it.
struct GpuRefColor {
  float r, g, b, a;
};

// What the pixel shaders read besides their textures.
struct GpuRefPixelInput {
  float x, y;     // the pixel's centre in the back buffer (SV_Position)
  float u, v;     // interpolated texture coordinate
  float p[4];     // interpolated parameters
};

// The vertex shader: the position in clip space (w is 1); texture coordinate and parameters pass.
void gpu_ref_vs(const GpuConstants& constants, const GpuVertex& vertex, float* clip_x, float* clip_y);
// Runs one pixel shader; false when it draws nothing here. The Enhanced 3D shaders (ps_tex,
// ps_mask, ps_over) answer colour 0 with alpha 0 where they leave the pixel alone, for the
// premultiplied blend.
bool gpu_ref_shade(GpuPixelShader shader, const GpuConstants& constants, GpuRefTexture* const* textures,
                   const GpuRefPixelInput& in, GpuRefColor* out);
// A texel as the shaders read it (missing channels 0, alpha 1); 0 outside the texture or without one.
GpuRefColor gpu_ref_load(const GpuRefTexture* texture, int32_t x, int32_t y);
// Sampling with clamping in both directions.
GpuRefColor gpu_ref_sample_point(const GpuRefTexture* texture, float u, float v);
GpuRefColor gpu_ref_sample_linear(const GpuRefTexture* texture, float u, float v);
// A shader's output channel stored as 8-bit UNORM (clamped, round to nearest).
uint8_t gpu_ref_unorm8(float value);

// ---- test controls ----

// The client size the "window" has (default 640 x 480); the back buffer takes it at start.
void gpu_ref_set_window_size(int32_t width, int32_t height);
void gpu_ref_fail_start(bool fail);
void gpu_ref_fail_resize(bool fail);
// Texture creation fails while set.
void gpu_ref_fail_textures(bool fail);
// The next present answers lost.
void gpu_ref_lose_device();
// While set, presents answer occluded and show nothing.
void gpu_ref_set_occluded(bool occluded);
// While set, every draw takes the general path (each covered pixel runs its shader), the yardstick
// the fast paths of the presenter's common draws are compared with. Off at start.
void gpu_ref_set_general_only(bool general_only);

struct GpuRefCounts {
  uint32_t starts;          // successful starts
  uint32_t presents;        // presents that showed the back buffer
  uint32_t target_begins;
  uint32_t draws;           // draws that reached the rasteriser
  uint32_t fast_triangles;  // triangles a fast path drew
  uint32_t live_textures;
};
GpuRefCounts gpu_ref_counts();
bool gpu_ref_started();
// The back buffer itself (blue, green, red, alpha rows, top first); nullptr when not started.
const uint8_t* gpu_ref_back_buffer();

// Releases everything and restores every control to its default.
void gpu_ref_reset();
