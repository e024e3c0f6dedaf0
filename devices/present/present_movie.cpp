// Movie frames: NV12 pictures letterboxed by their display aspect and converted to colour by the
// pixel shader.
#include <cstddef>

#include "devices/present/present_internal.h"

// Clearing movie_has_frame makes a later call without an image draw an empty target until a new
// picture is uploaded.
void present_overlays_forget() {
  Presenter& s = present_state();
  s.notice_shown = 0;
  s.movie_has_frame = 0;
  s.movie_width = s.movie_height = s.movie_display_width = s.movie_display_height = 0;
  s.movie_bt709 = 0;
}

// A usable image replaces the stored picture, a null image with width 0 drops it, and a null image
// with another width draws the stored one again.
void present_movie_frame(const uint8_t* image, uint32_t pitch, uint32_t width, uint32_t height, uint32_t display_width,
                         uint32_t display_height, bool bt709) {
  Presenter& s = present_state();
  if (!present_restart_check()) return;
  if (image && width > 1 && height > 1) {
    uint32_t w = width, h = height;
    // The chroma plane has half the size each way: a 640 x 480 picture needs a 320 x 240 texture
    // of two-byte texels.
    if (!present_texture_ensure(&s.movie_luma, w, h, kGpuFormatR8) ||
        !present_texture_ensure(&s.movie_chroma, w / 2, h / 2, kGpuFormatRg8)) {
      return;
    }
    present_texture_upload(&s.movie_luma, image, w, h, pitch, 1);
    // The chroma rows follow h luma rows and share their pitch: with pitch 640 and 480 rows they
    // start at byte 307200.
    present_texture_upload(&s.movie_chroma, image + static_cast<size_t>(h) * pitch, w / 2, h / 2, pitch, 2);
    s.movie_width = width;
    s.movie_height = height;
    s.movie_display_width = display_width;
    s.movie_display_height = display_height;
    s.movie_bt709 = bt709 ? 1 : 0;
    s.movie_has_frame = 1;
  } else if (!image && width == 0) {
    s.movie_has_frame = 0;
  }
  // Tells present_frame_end to leave out the scanline pass.
  s.movie = 1;
  if (!s.movie_has_frame || s.movie_display_width == 0 || s.movie_display_height == 0) {
    present_target_begin(2, 2, 1, 1, 640, 480, 0);
    return;
  }
  s.picture = present_letterbox(s.movie_display_width, s.movie_display_height, s.width, s.height);
  s.drawn = 1;
  const PresentGpu& gpu = present_gpu();
  gpu.target_begin(s.picture, GpuConstants{{2, 2, 0, 0}, {s.movie_bt709 ? 1.0f : 0.0f, 0, 0, 0}});
  // The decoded frame may be larger than the area shown.
  float u = static_cast<float>(s.movie_display_width) / static_cast<float>(s.movie_width);
  // With 1088 decoded rows of which 1080 are shown, v is about 0.993, so the padding rows stay out
  // of the picture.
  float v = static_cast<float>(s.movie_display_height) / static_cast<float>(s.movie_height);
  GpuVertex q[6];
  present_quad(q, 0, 0, 1, 1, u, v);
  GpuDraw d{kGpuPsYuv, {nullptr, nullptr, nullptr, nullptr, s.movie_luma.texture, s.movie_chroma.texture},
            kGpuBlendOpaque, q, 6};
  gpu.draw(d);
  present_notice_draw();
}
