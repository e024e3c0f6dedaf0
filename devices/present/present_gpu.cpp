// The presenter's choice of GPU: the platform's, or the CPU reference pipeline on any build.
#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"

namespace {

// The PresentGpu table speaks of GpuTexture while the reference pipeline has its own texture type.
// The cast only relabels the pointer, so a texture may go back only to the pipeline whose create
// function made it.
GpuRefTexture* ref(GpuTexture* texture) { return reinterpret_cast<GpuRefTexture*>(texture); }

GpuTexture* ref_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic) {
  return reinterpret_cast<GpuTexture*>(gpu_ref_texture_create(width, height, format, dynamic));
}
void ref_texture_release(GpuTexture* texture) { gpu_ref_texture_release(ref(texture)); }
bool ref_texture_upload(GpuTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows, uint32_t pitch,
                        uint32_t bytes_per_texel) {
  return gpu_ref_texture_upload(ref(texture), source, width, rows, pitch, bytes_per_texel);
}
void ref_draw(const GpuDraw& draw) {
  // The texture array starts empty and is filled slot by slot, because its pointers have another
  // type. The vertices are passed on by pointer, so the caller's array must live until
  // gpu_ref_draw returns.
  GpuRefDraw d{draw.shader, {}, draw.blend, draw.vertices, draw.count};
  for (uint32_t i = 0; i < kGpuTextureSlots; ++i) d.textures[i] = ref(draw.textures[i]);
  gpu_ref_draw(d);
}
bool ref_copy_back_buffer(GpuTexture* copy) { return gpu_ref_copy_back_buffer(ref(copy)); }

}  // namespace

// The entries are positional and must follow the member order of PresentGpu; two neighbours of the
// same function type could be swapped without a compile error.
PresentGpu present_gpu_platform() {
  return PresentGpu{gpu_start,           gpu_release,         gpu_back_buffer_size, gpu_window_client_size,
                    gpu_resize,          gpu_texture_create,  gpu_texture_release,  gpu_texture_upload,
                    gpu_target_begin,    gpu_set_constants,   gpu_set_viewport,     gpu_set_scissor,
                    gpu_draw,            gpu_copy_back_buffer, gpu_read_back_buffer, gpu_present,
                    gpu_log_tag(),
                    gpu_pixel_shader_ready};
}

// Functions whose parameters hold no texture go in directly, the others through the wrappers
// above.
PresentGpu present_gpu_reference() {
  return PresentGpu{gpu_ref_start,         gpu_ref_release,       gpu_ref_back_buffer_size, gpu_ref_window_client_size,
                    gpu_ref_resize,        ref_texture_create,    ref_texture_release,      ref_texture_upload,
                    gpu_ref_target_begin,  gpu_ref_set_constants, gpu_ref_set_viewport,     gpu_ref_set_scissor,
                    ref_draw,              ref_copy_back_buffer,  gpu_ref_read_back_buffer, gpu_ref_present,
                    kGpuRefLogTag,
                    gpu_ref_pixel_shader_ready};
}
