// The decoders of compressed samples: 4-bit codes turned into 16-bit values by a predicted value
// and a step index per channel, through the game's difference and index adjustment tables.
#include <algorithm>

#include "game/sound/mixer/mix_internal.h"

namespace {

struct AdpcmChannel {
  int32_t predictor;
  int32_t index;  // byte offset of the step row, 0..5632
};

inline int16_t decode_code(AdpcmChannel& ch, uint32_t code) {
  ch.predictor = as_signed(as_word(ch.predictor) + guest_r32(kAdpcmDiffTable + as_word(ch.index) + 4 * code));
  ch.predictor = std::clamp(ch.predictor, -32768, 32767);
  ch.index += guest_rs32(kAdpcmIndexTable + 4 * (code & 7u));
  ch.index = std::clamp(ch.index, 0, static_cast<int32_t>(kAdpcmIndexMax));
  return static_cast<int16_t>(ch.predictor);
}

// A step index from the state words is kept inside the table (stream blocks carry it as data).
inline int32_t index_in_table(int32_t x) { return std::clamp(x, 0, static_cast<int32_t>(kAdpcmIndexMax)); }

}  // namespace

void mix_decode_adpcm_mono(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t parity = arg<0>(c);
  uint32_t src = arg<1>(c);
  uint32_t out = arg<2>(c);
  // A count of 0 still decodes one sample; one below 0 (taken unsigned it would run through the
  // address space) decodes nothing.
  if (as_signed(arg<3>(c)) < 0) {
    ret(c);
    return;
  }
  const uint32_t count = std::max<uint32_t>(arg<3>(c), 1);
  const uint32_t predictor_word = arg<4>(c);
  const uint32_t index_word = arg<5>(c);
  AdpcmChannel ch{guest_rs16(predictor_word), index_in_table(guest_rs32(index_word))};
  uint32_t j = parity;
  for (uint32_t i = 0; i < count; ++i, ++j) {
    const uint8_t b = guest_r8(src);
    const uint32_t code = (j & 1u) == 0 ? b >> 4 : b & 15u;
    guest_w16(out, static_cast<uint16_t>(decode_code(ch, code)));
    out += 2;
    if ((j & 1u) != 0) ++src;
    guest_loop_tick();
  }
  guest_w32(predictor_word, as_word(ch.predictor));
  guest_w32(index_word, as_word(ch.index));
  ret(c);
}

void mix_decode_adpcm_stereo(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t src = arg<1>(c);
  uint32_t out = arg<2>(c);
  if (as_signed(arg<3>(c)) < 0) {  // as in the mono decoder
    ret(c);
    return;
  }
  const uint32_t count = std::max<uint32_t>(arg<3>(c), 1);
  const uint32_t predictor_word = arg<4>(c);
  const uint32_t index_word = arg<5>(c);
  const uint32_t pw = guest_r32(predictor_word);
  const uint32_t iw = guest_r32(index_word);
  AdpcmChannel left{static_cast<int16_t>(pw & 0xFFFF), index_in_table(static_cast<int16_t>(iw & 0xFFFF))};
  AdpcmChannel right{as_signed(pw) >> 16, index_in_table(as_signed(iw) >> 16)};
  for (uint32_t f = 0; f < count; ++f) {
    const uint8_t b = guest_r8(src++);
    guest_w16(out, static_cast<uint16_t>(decode_code(left, b >> 4)));
    guest_w16(out + 2, static_cast<uint16_t>(decode_code(right, b & 15u)));
    out += 4;
    guest_loop_tick();
  }
  guest_w32(kAdpcmLeftPredictor, as_word(left.predictor));
  guest_w32(kAdpcmRightPredictor, as_word(right.predictor));
  guest_w32(kAdpcmLeftIndex, as_word(left.index));
  guest_w32(kAdpcmRightIndex, as_word(right.index));
  guest_w32(predictor_word, (as_word(left.predictor) & 0xFFFFu) + as_word(right.predictor) * 65536u);
  guest_w32(index_word, (as_word(left.index) & 0xFFFFu) + as_word(right.index) * 65536u);
  ret(c);
}
