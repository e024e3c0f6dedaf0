// Pixel and row helpers of the rasterizers: one clipped pixel at any supported depth (banked
// targets through a 4-byte buffer across a bank's end), the bytes of an image row, the texel
// offsets along a line through a texture, a rounded 16.16 interpolation and an absolute value.
#include <cstdint>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

constexpr uint32_t kBankBytes = 0x10000;

// Writes the pixel at `at` by the target's depth; 24-bit pixels through mem_put_le.
void write_pixel(GuestCpuState& c, uint32_t at, uint32_t bits, int32_t x, uint32_t colour) {
  switch (bits) {
    case 4: {
      const uint32_t old = guest_r8(at);
      guest_w8(at, (x & 1) != 0 ? (colour | (old & 0xF0u)) : ((colour << 4) | (old & 0x0Fu)));
      break;
    }
    case 8: guest_w8(at, colour); break;
    case 16: guest_w16(at, colour); break;
    case 24: call_args(c, kMemPutLe, kRasterPutPixel, {at, colour, 3}); break;
    case 32: guest_w32(at, colour); break;
    default: break;
  }
}

void select_bank(GuestCpuState& c, uint32_t bank) {
  c.eax = bank;
  call(c, kGfxSetBank, kRasterPutPixel);
}

}  // namespace

void raster_put_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const uint32_t colour = arg<2>(c);
  if (x < guest_rs32(kDrawContext + kBmpClipLeft) || x >= guest_rs32(kDrawContext + kBmpClipRight) ||
      y < guest_rs32(kDrawContext + kBmpClipTop) || y >= guest_rs32(kDrawContext + kBmpClipBottom)) {
    ret(c);
    return;
  }
  const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
  const uint32_t offset = guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * static_cast<uint32_t>(y)) +
                          static_cast<uint32_t>(sar(wrap_mul(x, static_cast<int32_t>(bits)), 3));
  const uint32_t image = guest_r32(kDrawContext + kBmpImage);
  if (guest_r32(kDrawContext + kBmpBanked) == 0) {
    write_pixel(c, image + offset, bits, x, colour);
    ret(c);
    return;
  }
  const uint32_t bank = offset >> 16, within = offset & 0xFFFFu;
  select_bank(c, bank);
  if (kBankBytes - within >= 4) {
    write_pixel(c, image + within, bits, x, colour);
    ret(c);
    return;
  }
  // The pixel straddles the bank's end: gather its four bytes, write it there, put them back.
  GuestFrame buffer(c, 4);
  const uint32_t in_first = kBankBytes - within;
  for (uint32_t i = 0; i < in_first; ++i) guest_w8(buffer.at(i), guest_r8(image + within + i));
  select_bank(c, bank + 1);
  for (uint32_t i = in_first; i < 4; ++i) guest_w8(buffer.at(i), guest_r8(image + i - in_first));
  write_pixel(c, buffer.at(0), bits, x, colour);
  select_bank(c, bank);
  for (uint32_t i = 0; i < in_first; ++i) guest_w8(image + within + i, guest_r8(buffer.at(i)));
  select_bank(c, bank + 1);
  for (uint32_t i = in_first; i < 4; ++i) guest_w8(image + i - in_first, guest_r8(buffer.at(i)));
  ret(c);
}

void raster_put_pixel_wrap(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kRasterPutPixel, kRasterPutPixelWrap, {arg<0>(c), arg<1>(c), arg<2>(c)});
  ret(c);
}

void raster_row_bytes(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  const uint32_t format = guest_r8(image + kShapeType);
  if ((format & 0x80u) != 0) call_args(c, kDiagFatal, kRasterRowBytes, {kRowBytesPackedMessage, format});
  uint32_t bits = guest_r8(kPixelFormatBits + (format & 0x7Fu));
  if (bits == 15) bits = 16;
  const int32_t width = guest_rs16(image + kShapeWidth);
  ret_eax(c, static_cast<uint32_t>(sar(wrap_add(wrap_mul(static_cast<int32_t>(bits), width), 7), 3)));
}

void raster_build_texel_offsets(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t table = arg<0>(c);
  int32_t column = arg<1, int32_t>(c), row = arg<2, int32_t>(c);
  const int32_t column_step = arg<3, int32_t>(c), row_step = arg<4, int32_t>(c);
  const uint32_t pitch = arg<5>(c);
  const int32_t count = arg<6, int32_t>(c);
  if (count <= 0) {
    ret(c);
    return;
  }
  // A power-of-two pitch is a shift, by 0 below 2: a pitch of 0 counts as 1.
  const uint32_t multiplier = pitch == 0 ? 1u : pitch;
  const uint32_t entries = 2u * ((static_cast<uint32_t>(count) + 1u) >> 1);
  for (uint32_t k = 0; k < entries; ++k) {
    guest_w32(table + 4 * k, static_cast<uint32_t>(sar(row, 16)) * multiplier + static_cast<uint32_t>(sar(column, 16)));
    row = wrap_add(row, row_step);
    column = wrap_add(column, column_step);
    if ((k & 1u) != 0) guest_loop_tick();
  }
  ret(c);
}

void raster_lerp(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t a = arg<0, int32_t>(c), b = arg<1, int32_t>(c), t = arg<2, int32_t>(c);
  const int64_t product = int64_t{wrap_sub(b, a)} * t;
  const uint32_t rounded = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 16) +
                           static_cast<uint32_t>((static_cast<uint64_t>(product) >> 15) & 1u);
  ret_eax(c, rounded + static_cast<uint32_t>(a));
}

// eax = |eax|; every other register kept.
void raster_abs(GuestCpuState& c) {
  const int32_t v = static_cast<int32_t>(c.eax);
  c.eax = v < 0 ? 0u - c.eax : c.eax;
  ret(c);
}
