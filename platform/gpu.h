#pragma once
// The GPU the presenter draws with: one device with a swap chain on the program's window, one
// vertex shader and a fixed set of pixel shaders, dynamic textures, and draws of triangle lists
// into the back buffer. All calls come from the main thread.
//
// Windows: Direct3D 11 (hardware, else WARP). Elsewhere: the CPU reference pipeline
// (platform/reference/gpu_reference.h), which runs the same shaders as C++ functions into a back
// buffer in memory, so that what the presenter draws can be checked pixel by pixel; the Windows
// tests compare Direct3D's pictures with it.
#include <cstdint>

enum GpuFormat : uint32_t {
  kGpuFormatBgra8 = 0,  // 4 bytes a texel: blue, green, red, alpha
  kGpuFormatR8 = 1,     // 1 byte, read as 0..1
  kGpuFormatRg8 = 2,    // 2 bytes, read as two channels 0..1
};

// The pixel shaders, in the order they are compiled.
enum GpuPixelShader : uint32_t {
  kGpuPsTex = 0,
  kGpuPsShade,
  kGpuPsMask,
  kGpuPsBlend,
  kGpuPsOver,
  kGpuPsSoft,
  kGpuPsRgba,
  kGpuPsCrt,
  kGpuPsYuv,
  kGpuPixelShaderCount,
};
inline constexpr const char* kGpuPixelShaderNames[kGpuPixelShaderCount] = {
    "ps_tex", "ps_shade", "ps_mask", "ps_blend", "ps_over", "ps_soft", "ps_rgba", "ps_crt", "ps_yuv"};

enum GpuBlend : uint32_t {
  kGpuBlendOpaque = 0,         // source as it comes, all four channels
  kGpuBlendPremultiplied = 1,  // colour = source + destination x (1 - source alpha); alpha kept
};

enum GpuSampler : uint32_t {
  kGpuSamplerPoint = 0,   // s0
  kGpuSamplerLinear = 1,  // s1
};

constexpr uint32_t kGpuVertexCapacity = 49152;  // vertices of one draw (the dynamic vertex buffer)
constexpr uint32_t kGpuTextureSlots = 6;        // t0 tex, t1 pal, t2 aux, t3 rgba, t4 vy, t5 vuv

// 32 bytes: position, texture coordinate, four parameters.
struct GpuVertex {
  float x, y;
  float u, v;
  float p[4];
};

// The constant buffer b0 of both stages.
struct GpuConstants {
  float scale[4];
  float tsize[4];
};

struct GpuRect {
  int32_t x, y, width, height;
};

struct GpuTexture;  // a backend texture with its shader view; nullptr = none

enum GpuPresentResult : uint32_t {
  kGpuPresentOk = 0,
  kGpuPresentLost = 1,      // device removed or reset
  kGpuPresentOccluded = 2,  // the window cannot be seen; nothing was shown
};

// Creates the device, the swap chain for the window (its native handle), the back buffer's view,
// the shaders, the vertex and constant buffers, the blend, rasterizer and sampler states. Logs
// what it finds and why it fails; on failure everything is released and the answer is false.
// How log lines name this build's GPU: "d3d" for Direct3D 11, the reference pipeline's own name.
const char* gpu_log_tag();
bool gpu_start(void* native_window);
// Releases every object (textures made by gpu_texture_create included, which become invalid).
void gpu_release();

// The back buffer's size (0 x 0 when not started).
void gpu_back_buffer_size(int32_t* width, int32_t* height);
// The window's client size now.
void gpu_window_client_size(int32_t* width, int32_t* height);
// Resizes the swap chain's buffers to width x height and makes the new back buffer's view; false
// on failure (the caller then treats the device as lost).
bool gpu_resize(int32_t width, int32_t height);

// A texture of one level. Dynamic textures are CPU-writable (gpu_texture_upload); the others
// receive copies of the back buffer (gpu_copy_back_buffer). nullptr when it cannot be made.
GpuTexture* gpu_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic);
void gpu_texture_release(GpuTexture* texture);
// Replaces the contents (write-discard): min(rows, texture height) rows of
// bytes_per_texel x min(width, texture width) bytes, source rows `pitch` bytes apart.
bool gpu_texture_upload(GpuTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows,
                        uint32_t pitch, uint32_t bytes_per_texel);

// One picture's common state: the back buffer as the only target, cleared to opaque black; the
// viewport; the scissor over the whole back buffer; the rasterizer state; the constants; the input
// layout, triangle lists, the vertex buffer, the vertex shader, the samplers and the opaque blend.
void gpu_target_begin(const GpuRect& viewport, const GpuConstants& constants);
void gpu_set_constants(const GpuConstants& constants);
void gpu_set_viewport(const GpuRect& viewport);
void gpu_set_scissor(const GpuRect& scissor);

struct GpuDraw {
  GpuPixelShader shader;
  GpuTexture* textures[kGpuTextureSlots];  // bound to t0..t5 for this draw; nullptr = unbound
  GpuBlend blend;
  const GpuVertex* vertices;
  uint32_t count;  // at most kGpuVertexCapacity, a multiple of 3
};
// Draws a triangle list with the current viewport, scissor and constants. Both samplers stay bound
// (s0 point, s1 linear); each shader samples with the one it names. The textures are unbound
// again after the draw.
void gpu_draw(const GpuDraw& draw);

// Copies the back buffer into a non-dynamic BGRA texture of its size; false on failure.
bool gpu_copy_back_buffer(GpuTexture* copy);
// Reads the back buffer as rows of width x 4 bytes (blue, green, red, alpha), top row first,
// into out (capacity bytes). False when not started or it does not fit; *width and *height say
// the size either way.
bool gpu_read_back_buffer(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height);

// Shows the back buffer (sync interval 1).
GpuPresentResult gpu_present();

// Whether the shader was built (a compiler may refuse one; its draws then draw nothing); false
// when the device is not started.
bool gpu_pixel_shader_ready(GpuPixelShader shader);

// Receives each line the backend logs (what device it found, why a start failed), without a line
// end; nullptr (the start state) sends them to standard error.
using GpuLogSink = void (*)(const char* line);
void gpu_set_log_sink(GpuLogSink sink);
