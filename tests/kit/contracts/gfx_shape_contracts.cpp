#include "tests/kit/contracts/gfx_shape_contracts.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

int32_t gsh_ctx(uint32_t field) { return guest_rs32(kDrawContext + field); }
// The top bit of the format byte is masked off, so a format with and without it finds the same
// entry.
uint32_t gsh_bits(uint32_t type) { return guest_r8(kPixelFormatBits + (type & 0x7F)); }

}  // namespace

void shape_draw_image_answer(GuestCpuState& c) {
  // Taken before anything is drawn, because the row loop reuses eax, edx and ebx for the row
  // routine's arguments.
  const uint32_t image = c.eax, mode = c.ecx;
  int32_t x = static_cast<int32_t>(c.edx), y = static_cast<int32_t>(c.ebx);
  const uint32_t target = guest_r8(kDrawContext + kBmpFormat);
  uint32_t routine = guest_r32(mode + kDrawModeOverride);
  // An override routine or a conversion byte of 3 lets an image of another format through;
  // otherwise the image's format byte must equal the target's.
  if (routine == 0 && guest_r8(image) != target && guest_r8(mode + kDrawModeConversion) != 3) {
    // ADD_FAILURE marks the test as failed but does not stop it, so the return is needed to keep
    // the target unchanged.
    ADD_FAILURE() << "shape_draw_image's stand-in draws no image that needs converting";
    return;
  }
  if (guest_r32(kDrawContext + kBmpSurface) != 0) {
    ADD_FAILURE() << "shape_draw_image's stand-in draws on no display surface";
    return;
  }
  if (routine == 0) {
    const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
    // Each slot is the byte offset of a routine pointer in the mode record, chosen by the target's
    // depth and not the image's. A depth with no slot, 15 included, draws nothing and reports no
    // failure. An override skips this choice.
    const int32_t slot = bits == 4 ? 0 : bits == 8 ? 4 : bits == 16 ? 8 : bits == 24 ? 12 : bits == 32 ? 16 : -1;
    if (slot < 0) return;
    routine = guest_r32(mode + static_cast<uint32_t>(slot));
  }
  // Odd sizes are rounded up to even, so 15-bit pixels count as 16 while 8, 16, 24 and 32 stay as
  // they are.
  const int32_t sb = static_cast<int32_t>((gsh_bits(guest_r8(image)) + 1) & ~1u);
  int32_t w = guest_rs16(image + kShapeWidth), h = guest_rs16(image + kShapeHeight);
  // Rows are padded to whole bytes: a 4-bit row of 5 pixels is 20 bits and takes 3 bytes.
  const uint32_t row_bytes = static_cast<uint32_t>((int64_t{sb} * w + 7) >> 3);
  uint32_t source = image + kShapeHeaderBytes;
  // The right and bottom clip edges are exclusive, so an image at x = 20 is outside a clip ending
  // at 20. The sums are 64-bit so that a position near the integer limit can't wrap and pass the
  // test.
  if (int64_t{y} + h <= gsh_ctx(kBmpClipTop) || y >= gsh_ctx(kBmpClipBottom) || int64_t{x} + w <= gsh_ctx(kBmpClipLeft) ||
      x >= gsh_ctx(kBmpClipRight))
    return;
  // The top is cut before the bottom, since the bottom test needs the new y and h. For the 24 x 12
  // image at (1, 0) in the clip (4, 2)-(20, 10), two rows go: source moves 48 bytes and h becomes
  // 10, which the bottom then cuts to 8.
  if (gsh_ctx(kBmpClipTop) > y) {
    const int32_t d = gsh_ctx(kBmpClipTop) - y;
    source += row_bytes * static_cast<uint32_t>(d);
    h -= d;
    y += d;
  }
  if (y + h > gsh_ctx(kBmpClipBottom)) h = gsh_ctx(kBmpClipBottom) - y;
  // In the same example three columns go: w falls to 21, source moves 3 more bytes and x becomes
  // 4. The right edge then cuts w to 16.
  if (gsh_ctx(kBmpClipLeft) > x) {
    const int32_t d = gsh_ctx(kBmpClipLeft) - x;
    w -= d;
    // The step is counted in bits: a 16-bit image at x = 3 with the clip's left at 4 loses one
    // pixel, and source moves 16 / 8 = 2 bytes.
    source += static_cast<uint32_t>((sb * d) >> 3);
    x = gsh_ctx(kBmpClipLeft);
  }
  if (x + w > gsh_ctx(kBmpClipRight)) w = gsh_ctx(kBmpClipRight) - x;
  if (w < 1 || h < 1) return;
  // The tables are indexed only after clipping, so a negative x or y never reaches them as long as
  // the clip lies inside the bitmap. They give the first pixel's offset; later rows just add the
  // pitch.
  uint32_t offset = guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * static_cast<uint32_t>(y)) +
                    guest_r32(guest_r32(kDrawContext + kBmpColumnTable) + 4 * static_cast<uint32_t>(x));
  const uint32_t base = guest_r32(kDrawContext + kBmpImage), pitch = guest_r32(kDrawContext + kBmpRowLength);
  for (int32_t r = 0; r < h; ++r) {
    // All three registers are set again for every row, so a row routine may change them. ebx
    // counts pixels, not bytes.
    c.eax = source;
    c.edx = base + offset;
    c.ebx = static_cast<uint32_t>(w);
    call(c, routine, kShapeDrawImage);
    source += row_bytes;
    offset += pitch;
  }
}

void shape_mirror_answer(GuestCpuState& c) {
  const uint32_t image = arg<0>(c), type = guest_r8(image), bits = gsh_bits(type);
  // Swapping works on whole bytes, which is why pixels smaller than 8 bits are refused.
  if ((type & kShapePacked) != 0 || bits < 8) {
    ADD_FAILURE() << "shape_mirror's stand-in mirrors no packed image and none below 8 bits";
    return;
  }
  // Bytes in a pixel: 1 for 8 bits, 2 for 15 or 16, 3 for 24 and 4 for 32.
  const uint32_t p = ((bits + 1) & ~1u) / 8;
  const int32_t width = guest_rs16(image + kShapeWidth), height = guest_rs16(image + kShapeHeight);
  const uint32_t row_bytes = (((bits == 15 ? 16 : bits) * static_cast<uint32_t>(width)) + 7) >> 3;
  uint32_t row = image + kShapeHeaderBytes;
  for (int32_t r = 0; r < height; ++r) {
    // Half the width, rounded down, leaves the middle pixel of an odd row in place: a width of 7
    // makes three swaps and pixel 3 stays.
    for (int32_t i = 0; i < width / 2; ++i) {
      const uint32_t left = row + p * static_cast<uint32_t>(i), right = row + p * static_cast<uint32_t>(width - 1 - i);
      // Bytes trade places with the same byte of the other pixel, so the order within a pixel is
      // kept.
      for (uint32_t k = 0; k < p; ++k) {
        const uint8_t a = guest_r8(left + k);
        guest_w8(left + k, guest_r8(right + k));
        guest_w8(right + k, a);
      }
    }
    row += row_bytes;
  }
  // The centre is mirrored too, or the image would shift when drawn about it: width 7 with centre
  // 2 gives 5. This happens even if the height is 0.
  const uint16_t centre = static_cast<uint16_t>(width - guest_rs16(image + kShapeXCentre));
  guest_w16(image + kShapeXCentre, centre);
  // Sign-extended to 32 bits: width 2 with centre 5 gives -3, stored as 0xFFFD and answered as
  // 0xFFFFFFFD.
  c.eax = static_cast<uint32_t>(int32_t{static_cast<int16_t>(centre)});
}

namespace {

constexpr uint32_t kGshTarget = 0x2480000, kGshRows = 0x2481000, kGshColumns = 0x2482000;
constexpr uint32_t kGshImage = 0x2483000, kGshMode = 0x2484000, kGshCopy = 0x2485000;
constexpr uint8_t kGshFormat8 = 2, kGshFormat16 = 5;
constexpr uint32_t kGshRow8 = 0x4ACF20, kGshRow16 = 0x4ACF24;  // the cases' row routines

// A 32 x 16 target of `bits` (format `format`) filled with 0x11, clip (4, 2)-(20, 10).
void gsh_target(uint32_t bits, uint8_t format) {
  const uint32_t bytes = bits / 8, pitch = 32 * bytes;
  guest_w8(kPixelFormatBits + kGshFormat8, 8);
  guest_w8(kPixelFormatBits + kGshFormat16, 16);
  guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
  guest_w8(kDrawContext + kBmpFormat, format);
  guest_w32(kDrawContext + kBmpImage, kGshTarget);
  guest_w32(kDrawContext + kBmpRowLength, pitch);
  guest_w32(kDrawContext + kBmpRowTable, kGshRows);
  guest_w32(kDrawContext + kBmpColumnTable, kGshColumns);
  guest_w32(kDrawContext + kBmpSurface, 0);
  guest_w32(kDrawContext + kBmpClipLeft, 4);
  guest_w32(kDrawContext + kBmpClipTop, 2);
  guest_w32(kDrawContext + kBmpClipRight, 20);
  guest_w32(kDrawContext + kBmpClipBottom, 10);
  // Both tables hold byte offsets, so the 16-bit target has row 2 at 128 and column 3 at 6.
  for (uint32_t i = 0; i < 16; ++i) guest_w32(kGshRows + 4 * i, i * pitch);
  for (uint32_t i = 0; i < 32; ++i) guest_w32(kGshColumns + 4 * i, i * bytes);
  for (uint32_t i = 0; i < 16 * pitch; ++i) guest_w8(kGshTarget + i, 0x11);
}
// An 8-bit (or 16-bit) image of w x h whose bytes count up, at (x, y) through a record of rows.
void gsh_draw(GuestCpuState& c, uint8_t format, int32_t w, int32_t h, int32_t x, int32_t y) {
  guest_w8(kGshImage, format);
  guest_w16(kGshImage + kShapeWidth, static_cast<uint16_t>(w));
  guest_w16(kGshImage + kShapeHeight, static_cast<uint16_t>(h));
  // 512 bytes cover the largest image drawn, 24 x 12 = 288 bytes. The values repeat after 256.
  for (uint32_t i = 0; i < 512; ++i) guest_w8(kGshImage + kShapeHeaderBytes + i, static_cast<uint8_t>(i + 1));
  // Cleared first, then given routines at +4 and +8, the slots for 8- and 16-bit targets.
  for (uint32_t i = 0; i < 28; i += 4) guest_w32(kGshMode + i, 0);
  // Row routines of the cases' own: each source pixel written plus one (so that a row drawn from
  // the wrong source or to the wrong place shows).
  guest_w32(kGshMode + 4, kGshRow8);
  guest_w32(kGshMode + 8, kGshRow16);
  fake_routine(kGshRow8).body = [](GuestCpuState& r) {
    for (uint32_t i = 0; i < r.ebx; ++i) guest_w8(r.edx + i, static_cast<uint8_t>(guest_r8(r.eax + i) + 1));
  };
  fake_routine(kGshRow16).body = [](GuestCpuState& r) {
    for (uint32_t i = 0; i < r.ebx; ++i) guest_w16(r.edx + 2 * i, static_cast<uint16_t>(guest_r16(r.eax + 2 * i) + 1));
  };
  c.eax = kGshImage;
  c.edx = static_cast<uint32_t>(x);
  c.ebx = static_cast<uint32_t>(y);
  c.ecx = kGshMode;
}
// Words of the 8-bit target about the clip's edges: rows 1, 2, 3, 9 and 10.
#define GSH_ROWS_8                                                                                     \
  {                                                                                                   \
    {kGshTarget + 32 * 2}, {kGshTarget + 32 * 2 + 4}, {kGshTarget + 32 * 2 + 8}, {kGshTarget + 32 * 3 + 4}, \
        {kGshTarget + 32 * 3 + 16}, {kGshTarget + 32 * 9 + 16}, {kGshTarget + 32 * 10 + 4},            \
        {kGshTarget + 32 * 1 + 4}                                                                     \
  }
// In the 8-bit cases the word at the start of row 2 lies left of the clip, and rows 1 and 10 lie
// above and below it, so these must keep the 0x11 fill.
const ContractCase kShapeDrawImageCases[] = {
    {"inside the clip", [](GuestCpuState& c) { gsh_target(8, kGshFormat8); gsh_draw(c, kGshFormat8, 6, 3, 5, 2); },
     shape_draw_image_answer, GSH_ROWS_8},
    {"cut at every edge of the clip",
     [](GuestCpuState& c) { gsh_target(8, kGshFormat8); gsh_draw(c, kGshFormat8, 24, 12, 1, 0); },
     shape_draw_image_answer, GSH_ROWS_8},
    {"wholly outside: nothing",
     [](GuestCpuState& c) { gsh_target(8, kGshFormat8); gsh_draw(c, kGshFormat8, 4, 4, 20, 3); },
     shape_draw_image_answer, GSH_ROWS_8},
    {"16-bit pixels",
     [](GuestCpuState& c) { gsh_target(16, kGshFormat16); gsh_draw(c, kGshFormat16, 5, 2, 3, 9); },
     shape_draw_image_answer,
     {{kGshTarget + 64 * 9 + 8}, {kGshTarget + 64 * 9 + 12}, {kGshTarget + 64 * 9 + 16}, {kGshTarget + 64 * 10 + 8}}},
};

// shape_convert is faked with a fixed result, and the cases check that eax passes it on, whether
// an image or 0.
const ContractCase kShapeGetTextureCases[] = {
    {"converted: the new image",
     [](GuestCpuState& c) {
       fake_routine(kShapeConvert).eax = kGshCopy;
       push(c, kGshFormat16);
       push(c, kGshImage);
     },
     [](GuestCpuState& c) { c.eax = kGshCopy; },
     {}},
    {"the conversion stopped: 0",
     [](GuestCpuState& c) {
       fake_routine(kShapeConvert).eax = 0;
       push(c, kGshFormat16);
       push(c, kGshImage);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};

// An image of `format` of w x 3 pixels whose bytes count up, its x centre 2.
void gsh_mirror(GuestCpuState& c, uint8_t format, int32_t w) {
  guest_w8(kPixelFormatBits + kGshFormat8, 8);
  guest_w8(kPixelFormatBits + kGshFormat16, 16);
  guest_w8(kGshImage, format);
  guest_w16(kGshImage + kShapeWidth, static_cast<uint16_t>(w));
  guest_w16(kGshImage + kShapeHeight, 3);
  guest_w16(kGshImage + kShapeXCentre, 2);
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kGshImage + kShapeHeaderBytes + i, static_cast<uint8_t>(i + 1));
  push(c, kGshImage);
}
#define GSH_MIRROR_WORDS                                                                                  \
  {                                                                                                       \
    {kGshImage + kShapeXCentre, 2}, {kGshImage + 16}, {kGshImage + 20}, {kGshImage + 24}, {kGshImage + 28}, \
        {kGshImage + 32}, {kGshImage + 36}, {kGshImage + 40}                                              \
  }
const ContractCase kShapeMirrorCases[] = {
    {"8-bit rows of an odd width", [](GuestCpuState& c) { gsh_mirror(c, kGshFormat8, 7); }, shape_mirror_answer,
     GSH_MIRROR_WORDS},
    {"16-bit rows", [](GuestCpuState& c) { gsh_mirror(c, kGshFormat16, 4); }, shape_mirror_answer, GSH_MIRROR_WORDS},
    {"a centre beyond the width: negative", [](GuestCpuState& c) {
       gsh_mirror(c, kGshFormat8, 2);
       // Must follow gsh_mirror, which sets the centre to 2.
       guest_w16(kGshImage + kShapeXCentre, 5);
     }, shape_mirror_answer, GSH_MIRROR_WORDS},
};

}  // namespace

// ebx is not among the kept registers, unlike in the other two contracts, because it carries y in
// and each row's pixel count afterwards.
const RoutineContract kShapeDrawImageContract = {kShapeDrawImage, "wide_shape_draw_image", kCtEsi | kCtEdi | kCtEbp, 0,
                                                 0, kShapeDrawImageCases,
                                                 sizeof kShapeDrawImageCases / sizeof kShapeDrawImageCases[0]};
const RoutineContract kShapeGetTextureContract = {kShapeGetTexture, "shape_get_texture", kCtCalleeSaved, kCtEax, 0,
                                                  kShapeGetTextureCases,
                                                  sizeof kShapeGetTextureCases / sizeof kShapeGetTextureCases[0]};
const RoutineContract kShapeMirrorContract = {kShapeMirror, "enh_shape_mirror", kCtCalleeSaved, kCtEax, 0,
                                              kShapeMirrorCases, sizeof kShapeMirrorCases / sizeof kShapeMirrorCases[0]};
