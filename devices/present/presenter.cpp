// The presenter's lifetime (start, resize, loss and restart, release), the letterbox every picture
// shares, the 8-bit frame and the end of each picture.
#include "devices/present/presenter.h"

#include <algorithm>
#include <cstring>

#include "devices/present/present_enhanced.h"
#include "devices/present/present_internal.h"
#include "host/runtime/log.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

Presenter g_present{};
PresentGpu g_gpu{};
// The choice is made at first use, so a GPU given through present_set_gpu before that keeps the
// platform's from being chosen.
bool g_gpu_chosen = false;
// Null here and in g_sleep_ms means the platform's own clock and sleep.
double (*g_clock_ms)() = nullptr;
void (*g_sleep_ms)(uint32_t) = nullptr;

constexpr double kRestartEveryMs = 1000;
// Holds a loop that keeps presenting to a hidden window to at most about 66 rounds a second.
constexpr uint32_t kOccludedSleepMs = 15;

// Converting to double before the multiplication keeps the fraction and avoids integer overflow of
// a large counter.
double clock_now_ms() {
  if (g_clock_ms) return g_clock_ms();
  return static_cast<double>(platform_counter_now()) * 1000.0 / static_cast<double>(platform_counter_frequency());
}

// Only clears the record. It is for textures already gone with the GPU's release, which must not
// be released a second time.
void texture_forget(PresentTexture* t) { *t = PresentTexture{}; }

}  // namespace

Presenter& present_state() { return g_present; }

const PresentGpu& present_gpu() {
  if (!g_gpu_chosen) {
    g_gpu = present_gpu_platform();
    g_gpu_chosen = true;
  }
  return g_gpu;
}

// Set the GPU before present_init: textures are released through the current table, so those of an
// earlier GPU would reach the wrong one.
void present_set_gpu(const PresentGpu& gpu) {
  g_gpu = gpu;
  g_gpu_chosen = true;
}

void present_set_clock(double (*clock_ms)()) { g_clock_ms = clock_ms; }
void present_set_sleep(void (*sleep_ms)(uint32_t ms)) { g_sleep_ms = sleep_ms; }

void present_sleep(uint32_t ms) {
  if (g_sleep_ms) g_sleep_ms(ms);
  else platform_sleep_ms(ms);
}

void present_quad(GpuVertex out[6], float x0, float y0, float x1, float y1, float u1, float v1) {
  // Corners (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1).
  const float cx[6] = {0, 1, 1, 0, 1, 0};
  const float cy[6] = {0, 0, 1, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    out[i] = GpuVertex{x0 + (x1 - x0) * cx[i], y0 + (y1 - y0) * cy[i], cx[i] * u1, cy[i] * v1, {0, 1, 0, 0}};
  }
}

// The full height is tried first, then the full width if that is too wide. For 4 : 3, 1920 x 1080
// gives 1440 x 1080 at x = 240, and 1000 x 1000 gives 1000 x 750 at y = 125. An aspect part below
// 1 gives an empty rectangle, which also avoids dividing by zero.
GpuRect present_letterbox(int64_t aw, int64_t ah, int32_t width, int32_t height) {
  if (aw < 1 || ah < 1) return GpuRect{0, 0, 0, 0};
  int64_t ph = height;
  int64_t pw = ph * aw / ah;
  if (width < pw) {
    pw = width;
    ph = ah * width / aw;
  }
  return GpuRect{static_cast<int32_t>((width - pw) / 2), static_cast<int32_t>((height - ph) / 2),
                 static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
}

// Only the size is compared, so a PresentTexture must keep to one format and one kind of use. The
// record is cleared before the creation, so after a failure it is empty and the next call tries
// again. A new texture does not take over the old one's pixels.
bool present_texture_make(PresentTexture* t, uint32_t width, uint32_t height, GpuFormat format, bool dynamic) {
  if (t->texture && t->width == width && t->height == height) return true;
  if (t->texture) present_gpu().texture_release(t->texture);
  *t = PresentTexture{};
  GpuTexture* made = present_gpu().texture_create(width, height, format, dynamic);
  if (!made) return false;
  *t = PresentTexture{made, width, height};
  return true;
}

bool present_texture_ensure(PresentTexture* t, uint32_t width, uint32_t height, GpuFormat format) {
  return present_texture_make(t, width, height, format, true);
}

bool present_texture_upload(PresentTexture* t, const uint8_t* source, uint32_t width, uint32_t rows, uint32_t pitch,
                            uint32_t bytes_per_texel) {
  if (!t->texture) return false;
  return present_gpu().texture_upload(t->texture, source, width, rows, pitch, bytes_per_texel);
}

// Returns 1 when ready and 0 on failure. The window is stored before anything can fail, so
// present_restart_check can try again with it later.
int32_t present_init(void* window) {
  Presenter& s = g_present;
  if (s.ready) present_release();
  s.window = window;
  // The Enhanced 3D frame slots and texture cache bring their own locks with their drawing.
  const PresentGpu& gpu = present_gpu();
  if (!gpu.start(window)) {
    s.ready = 0;
    return 0;
  }
  gpu.back_buffer_size(&s.width, &s.height);
  bool ok = present_texture_ensure(&s.palette, 256, 1, kGpuFormatBgra8);
  // The call stands before "&& ok" so that it runs even when an earlier texture failed.
  ok = present_texture_ensure(&s.blend_palette, 256, 1, kGpuFormatBgra8) && ok;
  // Only a starting size; present_indexed_frame enlarges it for larger frames.
  ok = present_texture_ensure(&s.index_frame, 640, 480, kGpuFormatR8) && ok;
  ok = present_texture_ensure(&s.notice, kPresentNoticeWidth, kPresentNoticeHeight, kGpuFormatBgra8) && ok;
  if (ok) {
    s.ready = 1;
    s.lost = 0;
    host_log("%s: renderer ready, back buffer %dx%d", present_gpu().log_tag, s.width, s.height);
    return 1;
  }
  host_log("%s: renderer setup failed", present_gpu().log_tag);
  // Frees whatever was made before the failure and leaves the state not ready.
  present_release();
  return 0;
}

// The window, the time of the last restart attempt, the scanline switch and the lost flag survive,
// since present_restart_check goes through here and needs the first two afterwards.
void present_release() {
  Presenter& s = g_present;
  present_gpu().release();  // every texture it made goes with it
  present_enhanced_forget_textures();
  for (PresentTexture* t : {&s.palette, &s.blend_palette, &s.index_frame, &s.notice, &s.scanline_copy, &s.movie_luma,
                            &s.movie_chroma}) {
    texture_forget(t);
  }
  s.ready = 0;
  s.width = s.height = 0;
  s.drawn = 0;
  s.movie = 0;
  present_overlays_forget();
}

void present_resize() {
  Presenter& s = g_present;
  if (!s.ready) return;
  const PresentGpu& gpu = present_gpu();
  int32_t w = 0, h = 0;
  gpu.window_client_size(&w, &h);
  // A client area without size, as a minimised window has, keeps the old back buffer.
  if (w <= 0 || h <= 0 || (w == s.width && h == s.height)) return;
  if (!gpu.resize(w, h)) {
    host_log("%s: resize failed", present_gpu().log_tag);
    // A failed resize counts as a loss, so the next present_restart_check starts the renderer
    // anew.
    s.lost = 1;
    return;
  }
  gpu.back_buffer_size(&s.width, &s.height);
}

// Returns 1 when drawing is possible, if need be after a restart. The drawing calls begin with it,
// so a lost device comes back with the next picture and not in present_frame_end.
int32_t present_restart_check() {
  Presenter& s = g_present;
  if (s.ready && !s.lost) return 1;
  if (!s.window) return 0;
  double now = clock_now_ms();
  // Failed attempts are at least a second apart; restart_tried lets the first one through whatever
  // the clock reads.
  if (s.restart_tried && now - s.restart_ms < kRestartEveryMs) return 0;
  s.restart_tried = 1;
  s.restart_ms = now;
  host_log("%s: device lost, starting again", present_gpu().log_tag);
  present_release();
  // The new index texture does not hold the last frame, so a repeat without pixels must not draw
  // from it.
  s.last_width = s.last_height = 0;
  return present_init(s.window);
}

void present_target_begin(float scale_x, float scale_y, float tsize_x, float tsize_y, int32_t content_width,
                          int32_t content_height, float scale_z) {
  Presenter& s = g_present;
  if (!s.ready) return;
  // Content wider than 640 keeps its own aspect, such as 848 x 480; everything else is shown as 4
  // : 3, whatever its height.
  bool wide = content_width > 640 && content_height > 0;
  s.picture = present_letterbox(wide ? content_width : 4, wide ? content_height : 3, s.width, s.height);
  s.drawn = 1;
  GpuConstants k{{scale_x, scale_y, scale_z, 0}, {tsize_x, tsize_y, 0, 0}};
  present_gpu().target_begin(s.picture, k);
}

// Null pixels draw the last uploaded frame again, which lets a palette change show without a new
// upload. A null palette keeps the one uploaded before.
void present_indexed_frame(const uint8_t* pixels, int32_t width, int32_t height, uint32_t pitch,
                           const uint8_t* palette) {
  Presenter& s = g_present;
  if (!present_restart_check()) return;
  if (pixels) {
    if (width < 1 || height < 1) return;
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // The texture grows in each direction and does not shrink: after an 848 x 480 frame, a 640 x
    // 480 one fills only its top left part. That is why the frame's own size goes into the
    // constants below.
    if (!s.index_frame.texture || s.index_frame.width < w || s.index_frame.height < h) {
      if (!present_texture_ensure(&s.index_frame, std::max(w, s.index_frame.width), std::max(h, s.index_frame.height),
                                  kGpuFormatR8)) {
        return;
      }
    }
    present_texture_upload(&s.index_frame, pixels, w, h, pitch, 1);
    s.last_width = width;
    s.last_height = height;
    s.frame_rows = h;
  } else {
    // Set even when there is no frame to repeat, so the scanline pass has a row count to work
    // with.
    s.frame_rows = s.last_height > 0 ? static_cast<uint32_t>(s.last_height) : 480;
    if (s.last_width < 1 || s.last_height < 1) {
      present_target_begin(2, 2, 1, 1, 640, 480, 0);
      return;
    }
    width = s.last_width;
    height = s.last_height;
  }
  if (palette) {
    uint8_t bgra[256 * 4];
    for (uint32_t i = 0; i < 256; ++i) {
      // The palette comes as red, green, blue and the texture takes blue first: 255, 0, 0 becomes
      // 0, 0, 255, 255.
      bgra[4 * i] = palette[3 * i + 2];
      bgra[4 * i + 1] = palette[3 * i + 1];
      bgra[4 * i + 2] = palette[3 * i];
      bgra[4 * i + 3] = 0xFF;
    }
    present_texture_upload(&s.palette, bgra, 256, 1, sizeof bgra, 4);
  }
  present_target_begin(2, 2, static_cast<float>(width), static_cast<float>(height), width, height, 0);
  GpuVertex v[6];
  present_quad(v, 0, 0, 1, 1, 1, 1);
  GpuDraw d{kGpuPsSoft, {s.index_frame.texture, s.palette.texture}, kGpuBlendOpaque, v, 6};
  present_gpu().draw(d);
  present_notice_draw();
}

// The order matters: the scanlines go over the finished picture, and the dump is written before
// the back buffer is presented. Clearing drawn and movie makes the next picture announce itself
// again.
void present_frame_end() {
  Presenter& s = g_present;
  if (!s.ready || s.lost) return;
  if (s.scanlines && s.drawn && !s.movie && s.picture.height >= 2) present_scanline_pass();
  s.drawn = 0;
  s.movie = 0;
  if (s.dump_path[0]) present_dump_write();
  GpuPresentResult r = present_gpu().present();
  // The loss is only noted here; the restart is left to the next drawing call.
  if (r == kGpuPresentLost) s.lost = 1;
  else if (r == kGpuPresentOccluded) present_sleep(kOccludedSleepMs);
}

void present_reset() {
  // Without this test a reset before any use would choose the platform's GPU only to release it.
  // The release has to come before the table is cleared below.
  if (g_gpu_chosen || g_present.ready) present_gpu().release();
  present_enhanced_reset();
  g_present = Presenter{};
  g_gpu = PresentGpu{};
  g_gpu_chosen = false;
  g_clock_ms = nullptr;
  g_sleep_ms = nullptr;
}
