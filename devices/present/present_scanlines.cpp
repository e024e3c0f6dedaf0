// The CRT scanline pass over the finished picture, from a copy of the back buffer.
#include "devices/present/present_internal.h"

void present_scanlines_set(int32_t on) { present_state().scanlines = on ? 1 : 0; }

void present_scanline_pass() {
  Presenter& s = present_state();
  const PresentGpu& gpu = present_gpu();
  int32_t w = 0, h = 0;
  gpu.back_buffer_size(&w, &h);
  if (w < 1 || h < 1) return;
  if (!present_texture_make(&s.scanline_copy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), kGpuFormatBgra8,
                            false)) {
    return;
  }
  if (!gpu.copy_back_buffer(s.scanline_copy.texture)) return;
  // Smooth from 4.5 frame rows of height per row up, and from 2.8 up to below 3.5; else alternate.
  int64_t ph = s.picture.height;
  int64_t r2 = 2 * static_cast<int64_t>(s.frame_rows);
  bool smooth = 4 * ph >= 9 * r2 || (5 * ph >= 7 * r2 && 4 * ph < 7 * r2);
  gpu.set_constants(GpuConstants{{2, 2, 0, 0},
                                 {static_cast<float>(s.picture.y), static_cast<float>(r2), static_cast<float>(ph),
                                  smooth ? 0.0f : 1.0f}});
  gpu.set_viewport(s.picture);
  gpu.set_scissor(GpuRect{0, 0, w, h});
  GpuVertex v[6];
  present_quad(v, 0, 0, 1, 1, 1, 1);
  GpuDraw d{kGpuPsCrt, {nullptr, nullptr, nullptr, s.scanline_copy.texture}, kGpuBlendOpaque, v, 6};
  gpu.draw(d);  // the draw unbinds t3 afterwards
}
