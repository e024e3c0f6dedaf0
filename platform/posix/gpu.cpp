// The headless GPU: the CPU reference pipeline. A GpuTexture here is a GpuRefTexture. The native
// window is the headless PlatformWindow (or none): its client size becomes the back buffer's.
#include "platform/gpu.h"

#include "platform/reference/gpu_reference.h"
#include "platform/window.h"

namespace {

// The window last given to gpu_start, borrowed and not freed here. Null means that there is no
// window to follow.
PlatformWindow* g_window = nullptr;

// GpuTexture is only the outward name for a GpuRefTexture, so the cast changes the type and not
// the address. It holds only for textures that came from gpu_texture_create.
GpuRefTexture* ref(GpuTexture* texture) { return reinterpret_cast<GpuRefTexture*>(texture); }

// Copies the window's present client size into the reference pipeline. Without a window the
// pipeline keeps the size it has.
void follow_window() {
  if (!g_window) return;
  int32_t w = 0, h = 0;
  platform_window_client(g_window, &w, &h);
  gpu_ref_set_window_size(w, h);
}

}  // namespace

bool gpu_start(void* native_window) {
  g_window = static_cast<PlatformWindow*>(native_window);
  // Comes before gpu_ref_start, so the pipeline already knows the window's size when it starts.
  follow_window();
  return gpu_ref_start(native_window);
}

void gpu_release() { gpu_ref_release(); }

void gpu_back_buffer_size(int32_t* width, int32_t* height) { gpu_ref_back_buffer_size(width, height); }

void gpu_window_client_size(int32_t* width, int32_t* height) {
  // Nothing here tells the pipeline when the window changes size, so the size is fetched again
  // before each answer.
  follow_window();
  gpu_ref_window_client_size(width, height);
}

// Takes the size from the caller and does not look at the window.
bool gpu_resize(int32_t width, int32_t height) { return gpu_ref_resize(width, height); }

GpuTexture* gpu_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic) {
  return reinterpret_cast<GpuTexture*>(gpu_ref_texture_create(width, height, format, dynamic));
}

void gpu_texture_release(GpuTexture* texture) { gpu_ref_texture_release(ref(texture)); }

bool gpu_texture_upload(GpuTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows, uint32_t pitch,
                        uint32_t bytes_per_texel) {
  return gpu_ref_texture_upload(ref(texture), source, width, rows, pitch, bytes_per_texel);
}

void gpu_target_begin(const GpuRect& viewport, const GpuConstants& constants) {
  gpu_ref_target_begin(viewport, constants);
}
void gpu_set_constants(const GpuConstants& constants) { gpu_ref_set_constants(constants); }
void gpu_set_viewport(const GpuRect& viewport) { gpu_ref_set_viewport(viewport); }
void gpu_set_scissor(const GpuRect& scissor) { gpu_ref_set_scissor(scissor); }

void gpu_draw(const GpuDraw& draw) {
  // The texture slots start empty and are filled one by one below, because each pointer needs its
  // type changed; the other fields pass through as they are.
  GpuRefDraw d{draw.shader, {}, draw.blend, draw.vertices, draw.count};
  for (uint32_t i = 0; i < kGpuTextureSlots; ++i) d.textures[i] = ref(draw.textures[i]);
  gpu_ref_draw(d);
}

bool gpu_copy_back_buffer(GpuTexture* copy) { return gpu_ref_copy_back_buffer(ref(copy)); }

bool gpu_read_back_buffer(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height) {
  return gpu_ref_read_back_buffer(out, capacity, width, height);
}

GpuPresentResult gpu_present() { return gpu_ref_present(); }

bool gpu_pixel_shader_ready(GpuPixelShader shader) { return gpu_ref_pixel_shader_ready(shader); }

void gpu_set_log_sink(GpuLogSink sink) { gpu_ref_set_log_sink(sink); }
const char* gpu_log_tag() { return kGpuRefLogTag; }
