// The notice: a short white text on black in the picture's top right corner, drawn from a 5 x 7
// font at three times its size into a 262 x 30 image that scales with the picture.
#include <cstring>

#include "devices/present/present_internal.h"

namespace {

// The first row is the top one; 0x1F fills all five columns, 0x10 only the leftmost.
struct NoticeGlyph {
  char code;
  uint8_t rows[7];  // bits 4 (leftmost) to 0
};

// Lookup is by exact character, so upper and lower case are separate entries, and a text with
// other letters needs new glyphs here.
constexpr uint32_t kGlyphCount = 18;
constexpr NoticeGlyph kNoticeFont[kGlyphCount] = {
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}}, {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
};

// Under the premultiplied blend a texel of all zeros leaves the picture as it is.
constexpr uint32_t kTransparent = 0;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kCell = 18;  // columns a character takes: 15 of glyph, 3 of space

// Null for a character without a glyph, the space included; the caller then leaves that cell
// black.
const NoticeGlyph* glyph_of(char c) {
  for (const NoticeGlyph& g : kNoticeFont) {
    if (g.code == c) return &g;
  }
  return nullptr;
}

}  // namespace

// The old notice is switched off first, so a null or too long text removes it. A release also
// switches it off, so it has to be set again after a restart.
void present_notice_set(const char* text) {
  Presenter& s = present_state();
  s.notice_shown = 0;
  if (!text || !s.ready) return;
  size_t length = std::strlen(text);
  // Fourteen characters take 252 columns and start at x = 10. Fifteen would start at -8 and write
  // outside their row of the image.
  if (length > 14) return;  // it would not fit left of the margin
  int32_t n = static_cast<int32_t>(length);
  // The black begins three columns before the first glyph: for 14 characters left is 7 and the
  // first x0 is 10. The last glyph covers columns 244 to 258, which leaves three black columns at
  // the right edge.
  int32_t left = 259 - kCell * n;
  const int32_t w = static_cast<int32_t>(kPresentNoticeWidth), h = static_cast<int32_t>(kPresentNoticeHeight);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) s.notice_image[y * w + x] = x >= left ? kBlack : kTransparent;
  }
  for (int32_t i = 0; i < n; ++i) {
    const NoticeGlyph* g = glyph_of(text[i]);
    if (!g) continue;
    int32_t x0 = 262 - kCell * (n - i);
    for (int32_t j = 0; j < 7; ++j) {
      for (int32_t k = 0; k < 5; ++k) {
        // Bit 4 is tested for k = 0, so k counts columns from the left. Each set bit becomes a 3 x
        // 3 block.
        if (!(g->rows[j] & (0x10 >> k))) continue;
        for (int32_t dy = 0; dy < 3; ++dy) {
          for (int32_t dx = 0; dx < 3; ++dx) s.notice_image[(3 + 3 * j + dy) * w + x0 + 3 * k + dx] = kWhite;
        }
      }
    }
  }
  // The texture takes blue, green, red, alpha bytes.
  uint8_t bytes[kPresentNoticeWidth * kPresentNoticeHeight * 4];
  // Taking the bytes out by shifts gives the same order whatever the byte order of the host.
  for (uint32_t i = 0; i < kPresentNoticeWidth * kPresentNoticeHeight; ++i) {
    uint32_t p = s.notice_image[i];
    bytes[4 * i] = static_cast<uint8_t>(p);
    bytes[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    bytes[4 * i + 2] = static_cast<uint8_t>(p >> 16);
    bytes[4 * i + 3] = static_cast<uint8_t>(p >> 24);
  }
  present_texture_upload(&s.notice, bytes, kPresentNoticeWidth, kPresentNoticeHeight, kPresentNoticeWidth * 4, 4);
  s.notice_shown = 1;
}

// Call this after the picture's own draw, since it blends over it and takes its place and scale
// from s.picture.
void present_notice_draw() {
  Presenter& s = present_state();
  if (!s.notice_shown || !s.ready || s.picture.height <= 0) return;
  const PresentGpu& gpu = present_gpu();
  // The picture's width in units of which its height holds 480.
  float x = static_cast<float>(s.picture.width) * 480.0f / static_cast<float>(s.picture.height);
  // The picture is treated as 480 units high and x units wide, and the scales map that to a clip
  // range of 2 each way. A 1440 x 1080 picture gives x = 640, so the notice starts at 378 and each
  // unit covers 2.25 pixels.
  gpu.set_constants(GpuConstants{{2.0f / x, 1.0f / 240.0f, 0, 0}, {0, 0, 0, 0}});
  gpu.set_scissor(GpuRect{0, 0, s.width, s.height});
  GpuVertex v[6];
  present_quad(v, x - static_cast<float>(kPresentNoticeWidth), 0, x, static_cast<float>(kPresentNoticeHeight), 1, 1);
  GpuDraw d{kGpuPsRgba, {nullptr, nullptr, nullptr, s.notice.texture}, kGpuBlendPremultiplied, v, 6};
  gpu.draw(d);
}
