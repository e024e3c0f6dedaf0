// Shape images: format classes, the attached palette search, the palette preparation of indexed
// sources, the whole-image converter that walks the game's step tables, and the one-step row
// converter the drawer asks for.
#include <cstring>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

uint32_t bits_of(uint32_t code) { return guest_r8(kPixelFormatBits + (code & 0x7F)); }
uint32_t even_bits(uint32_t code) { return (bits_of(code) + 1) & ~1u; }

// Codes 0x68 + k stand for 0x78 + k.
uint32_t normal_code(uint32_t code) {
  code &= 0xFF;
  return (code >= 0x68 && code <= 0x6F) ? code + 0x10 : code;
}

// Class of a code through the routine at its address; -1 for none.
int32_t class_of(GuestCpuState& c, uint32_t code, uint32_t routine) {
  c.eax = code;
  call(c, kShapeFormatClass, routine);
  return static_cast<int32_t>(c.eax);
}

// Converter call with the register arguments.
void run_converter(GuestCpuState& c, uint32_t converter, uint32_t source, uint32_t destination, uint32_t count,
                   uint32_t routine) {
  c.eax = source;
  c.edx = destination;
  c.ebx = count;
  push(c, routine);
  guest_dispatch(c, converter);
}

// The colour table an indexed source converts through, and for 15- and 16-bit targets the 256
// pixel values built from it in ConversionPalette.
void prepare_palette(GuestCpuState& c, uint32_t image, uint32_t target_bits, bool display_palette, uint32_t routine) {
  if (display_palette) {
    for (uint32_t i = 0; i < kPalEntryCount; ++i) {
      guest_w32(kConversionPalette + 4 * i, guest_r32(kShadowPalette + 4 * guest_r8(kColourMap + i)));
    }
    guest_w32(kConvertPalette, kConversionPalette);
  } else {
    c.eax = image;
    c.edx = kConversionPalette;
    call(c, kShapePaletteColours, routine);
    guest_w32(kConvertPalette, c.eax);
  }
  if (target_bits == 15) run_converter(c, kShapeConv32To15, guest_r32(kConvertPalette), kConversionPalette, 256, routine);
  if (target_bits == 16) run_converter(c, kShapeConv32To16, guest_r32(kConvertPalette), kConversionPalette, 256, routine);
}

uint32_t stop(GuestCpuState& c, std::initializer_list<uint32_t> args) {
  call_args(c, kDiagFatal, kShapeConvert, args);
  return 0;
}

// The conversion of shape_convert; 0 when it failed (a stop that returned, or no way to the
// target in its ten steps).
uint32_t convert(GuestCpuState& c, uint32_t image, uint32_t target, bool display_palette) {
  uint32_t source = image, previous = 0;
  for (uint32_t steps_left = kConvertSteps;; --steps_left) {
    const uint32_t type = guest_r8(source);
    const int32_t source_class = class_of(c, type, kShapeConvert);
    if (source_class < 0) return stop(c, {kConvertMsgSource, type});
    const int32_t target_class = class_of(c, target, kShapeConvert);
    if (target_class < 0) return stop(c, {kConvertMsgTarget, target});
    const uint32_t index = static_cast<uint32_t>(source_class) * kFormatClasses + static_cast<uint32_t>(target_class);
    const uint32_t step = guest_r8(kFormatStepTable + index);
    const uint32_t converter = guest_r32(kFormatConverterTable + 4 * index);
    if (step == 0) return stop(c, {kConvertMsgNoStep, type, target});

    const int32_t width = guest_rs16(source + kShapeWidth), height = guest_rs16(source + kShapeHeight);
    // An image without pixels converts none (the converters that always write one would run
    // over the end tag); a negative size is taken as none.
    const bool empty = width <= 0 || height <= 0;
    const uint32_t row_size = empty ? 0 : (even_bits(step) * static_cast<uint32_t>(width) + 6) >> 3;
    const uint32_t area = empty ? 0 : row_size * static_cast<uint32_t>(height);
    const uint32_t source_bits = bits_of(type), step_bits = bits_of(step);
    if (source_bits <= 8 && step_bits > 8) {
      prepare_palette(c, source, step_bits, display_palette, kShapeConvert);
      display_palette = false;
    }

    GuestFrame frame(c, 128);
    const uint32_t name = frame.at(0);
    call_args(c, kRtSprintf, kShapeConvert, {name, kConvertBlockName, source_bits, step_bits});
    const uint32_t block = call_args(c, kMemAlloc, kShapeConvert, {name, area + kShapeHeaderBytes + 4, 0});
    call_args(c, kMemPutBe, kShapeConvert, {block + kShapeHeaderBytes + area, kConvertEndTag, 4});
    guest_w32(block, step & 0xFF);
    guest_w16(block + kShapeWidth, static_cast<uint16_t>(width));
    guest_w16(block + kShapeHeight, static_cast<uint16_t>(height));
    guest_w64(block + kShapeXCentre, guest_r64(source + kShapeXCentre));
    if (!empty) {
      // Rows are whole bytes: a 4-bit image of odd width (source or result) is converted row by
      // row, so each row starts on its own byte as the drawer reads it; every other image's rows
      // follow each other without a gap and convert as one run.
      const uint32_t source_row = (even_bits(type) * static_cast<uint32_t>(width) + 7) >> 3;
      const bool padded = (width & 1) != 0 && (even_bits(type) == 4 || even_bits(step) == 4);
      if (padded) {
        for (int32_t r = 0; r < height; ++r) {
          run_converter(c, converter, source + kShapeHeaderBytes + source_row * static_cast<uint32_t>(r),
                        block + kShapeHeaderBytes + row_size * static_cast<uint32_t>(r), static_cast<uint32_t>(width),
                        kShapeConvert);
          guest_loop_tick();
        }
      } else {
        run_converter(c, converter, source + kShapeHeaderBytes, block + kShapeHeaderBytes,
                      static_cast<uint32_t>(width) * static_cast<uint32_t>(height), kShapeConvert);
      }
    }
    guest_w32(kConvertPalette, kShadowPalette);
    const uint32_t tag_at = block + kShapeHeaderBytes + area;
    const uint32_t tag = (uint32_t{guest_r8(tag_at)} << 24) | (uint32_t{guest_r8(tag_at + 1)} << 16) |
                         (uint32_t{guest_r8(tag_at + 2)} << 8) | guest_r8(tag_at + 3);
    if (tag != kConvertEndTag) return stop(c, {kConvertMsgTag, tag_at});
    if (previous != 0) call_args(c, kMemFree, kShapeConvert, {previous});
    previous = block;
    source = block;

    if ((step & 0xFF) == (target & 0xFF)) return block;
    if (steps_left == 1) {
      if (normal_code(step) == normal_code(target)) return block;
      host_log("gfx: no conversion from format %02X to %02X within %u steps", guest_r8(image), target & 0xFF,
               kConvertSteps);
      call_args(c, kMemFree, kShapeConvert, {block});
      return 0;
    }
    guest_loop_tick();
  }
}

}  // namespace

void shape_format_class(GuestCpuState& c) {
  // The game keeps the classes in a jump table of its code; each class's own code is the one its
  // same-class pairs step to, so the class is the diagonal of the step table that names the code.
  const uint32_t code = normal_code(c.eax);
  int32_t result = -1;
  if (code >= 0x78 && code <= 0x7F) {
    for (uint32_t k = 0; k < kFormatClasses; ++k) {
      if (normal_code(guest_r8(kFormatStepTable + k * kFormatClasses + k)) == code) {
        result = static_cast<int32_t>(k);
        break;
      }
    }
  }
  ret_eax(c, static_cast<uint32_t>(result));
}

void shape_find_palette(GuestCpuState& c) {
  uint32_t block = arg<0>(c);
  for (;;) {
    const uint8_t type = guest_r8(block);
    if (type == kShapePalette8bit || type == kShapePalette6bit) break;
    const int32_t next = guest_rs32(block) >> 8;
    if (next == 0) {
      block = 0;
      break;
    }
    block += static_cast<uint32_t>(next);
    guest_loop_tick();
  }
  ret_eax(c, block);
}

void shape_palette_colours(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = c.eax, buffer = c.edx;
  const uint32_t block = call_args(c, kShapeFindPalette, kShapePaletteColours, {image});
  if (block == 0) {
    ret_eax(c, kShadowPalette);
    return;
  }
  const uint32_t from = guest_r8(block) == kShapePalette8bit ? kPalColoursFrom8bit : kPalColoursFrom6bit;
  call_args(c, from, kShapePaletteColours, {kPalEntryCount, block + kShapeHeaderBytes, buffer});
  ret_eax(c, buffer);
}

void shape_convert(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), target = arg<1>(c), flag = arg<2>(c);
  const uint32_t result = convert(c, image, target, flag != 0);
  ret_eax(c, result);
}

void shape_get_texture(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kShapeConvert, kShapeGetTexture, {arg<0>(c), arg<1>(c), 0}));
}

void shape_convert_to_depth(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c);
  const uint32_t format = call_args(c, kGfxFormatForBits, kShapeConvertToDepth, {arg<1>(c)});
  ret_eax(c, call_args(c, kShapeConvert, kShapeConvertToDepth, {image, format, 0}));
}

void shape_pick_row_converter(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = c.eax, target = c.edx;
  const int32_t source_class = class_of(c, guest_r8(image), kShapePickRowConverter);
  const int32_t target_class = class_of(c, target, kShapePickRowConverter);
  if (source_class < 0 || target_class < 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t index = static_cast<uint32_t>(source_class) * kFormatClasses + static_cast<uint32_t>(target_class);
  if (guest_r8(kFormatStepTable + index) != (target & 0xFF)) {
    ret_eax(c, 0);
    return;
  }
  if (bits_of(guest_r8(image)) <= 8 && bits_of(target) > 8) {
    prepare_palette(c, image, bits_of(target), false, kShapePickRowConverter);
  }
  ret_eax(c, guest_r32(kFormatConverterTable + 4 * index));
}
