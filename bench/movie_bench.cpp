// The movie decoder on 640x480 pictures: a raw key frame, and a delta frame in which nine blocks
// of ten are moved by one of four motion vectors and the rest come from 200 raw and 200 4-colour
// blocks, decoded again and again by tgv_decode_frame, in frames per second on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/sys/sys_mem.h"
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kKey = 0x02000000;
constexpr uint32_t kDelta = 0x02100000;
constexpr uint32_t kHeap = 0x03000000;
// Start of the next block; alloc only ever raises it.
uint32_t heap_top = kHeap;
uint32_t decoder = 0;

// The size is the second argument. The top moves past it with at least 49 spare bytes and stays a
// multiple of 16: from 0x03000000, 100 bytes move it to 0x030000A0.
void alloc(GuestCpuState& c) {
  const uint32_t at = heap_top;
  heap_top = (heap_top + arg<1>(c) + 64) & ~15u;
  ret_eax(c, at);
}
void free_nothing(GuestCpuState& c) { ret(c); }
// Answers 0x7B whatever depth is asked for.
void format_code(GuestCpuState& c) { ret_eax(c, 0x7B); }

// Appends the low bytes first: 640 in two bytes becomes 0x80, 0x02.
void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length field counts the 8 bytes of id and length as well as the contents.
void write_chunk(uint32_t at, const char* id, std::vector<uint8_t> contents) {
  std::vector<uint8_t> b(id, id + 4);
  put(b, static_cast<uint32_t>(8 + contents.size()), 4);
  b.insert(b.end(), contents.begin(), contents.end());
  guest_write(at, b.data(), static_cast<uint32_t>(b.size()));
}

// Packs values without gaps, lowest bit first, and rounds the whole up to a byte. With 10-bit
// values the second starts at bit 2 of byte 1.
void bits_into(std::vector<uint8_t>& out, const std::vector<uint32_t>& values, uint32_t bits) {
  std::vector<uint8_t> s((values.size() * bits + 7) / 8, 0);
  for (size_t k = 0; k < values.size(); ++k) {
    for (uint32_t i = 0; i < bits; ++i) {
      if ((values[k] >> i) & 1u) s[(k * bits + i) / 8] = static_cast<uint8_t>(s[(k * bits + i) / 8] | 1u << ((k * bits + i) % 8));
    }
  }
  out.insert(out.end(), s.begin(), s.end());
}

// Builds both chunks in guest memory and opens the decoder that the two benchmarks share.
void ensure_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(snd_movie_routines, snd_movie_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kMemAlloc, alloc);
  dispatch_table_set(kMemFree, free_nothing);
  dispatch_table_set(kGfxFormatForBits, format_code);
  // Key frame: raw pixels and a full palette.
  std::vector<uint8_t> key;
  // Twelve bytes of header, then 256 palette entries of 3 bytes, then one byte per pixel.
  put(key, kW, 2);
  put(key, kH, 2);
  put(key, 0, 2);
  put(key, 256, 2);
  put(key, 1, 4);
  for (uint32_t i = 0; i < 768; ++i) key.push_back(static_cast<uint8_t>(i));
  // The product wraps at 32 bits and its top byte is kept, giving uneven pixel values that are the
  // same on every run.
  for (uint32_t i = 0; i < kW * kH; ++i) key.push_back(static_cast<uint8_t>(i * 2654435761u >> 24));
  write_chunk(kKey, "kVGT", key);
  // Delta frame.
  const int32_t vx[] = {0, -4, 4, 0}, vy[] = {0, 0, 0, -4};
  // Four vectors, 200 raw and 200 4-colour blocks make 404 codes, which need 9 bits, as 8 reach
  // only 256.
  const uint32_t m = 4, r = 200, f = 200, k = 9;
  std::vector<uint8_t> delta;
  put(delta, m, 2);
  put(delta, r, 2);
  put(delta, f, 2);
  put(delta, k, 2);
  put(delta, 0, 4);
  std::vector<uint32_t> vectors;
  for (uint32_t i = 0; i < m; ++i) {
    // Negative steps are kept as 10-bit two's complement: -4 becomes 0x3FC.
    vectors.push_back(static_cast<uint32_t>(vx[i]) & 0x3FF);
    vectors.push_back(static_cast<uint32_t>(vy[i]) & 0x3FF);
  }
  const size_t vector_start = delta.size();
  bits_into(delta, vectors, 10);
  // The vectors end on a 32-bit boundary: 80 bits fill 10 bytes and are padded to 12.
  delta.resize(vector_start + (20 * m + 31) / 32 * 4, 0);
  for (uint32_t i = 0; i < 16 * r; ++i) delta.push_back(static_cast<uint8_t>(i * 31));
  // Each 4-colour block is four palette indices and 32 bits of choices, two bits for each of its
  // 16 pixels.
  for (uint32_t b = 0; b < f; ++b) {
    for (uint32_t i = 0; i < 4; ++i) delta.push_back(static_cast<uint8_t>(b + 60 * i));
    put(delta, b * 2654435761u, 4);
  }
  std::vector<uint32_t> indices;
  uint32_t n = 0;
  for (uint32_t by = 0; by < kH / 4; ++by) {
    for (uint32_t bx = 0; bx < kW / 4; ++bx, ++n) {
      uint32_t v = (n * 7) % 4;
      // These three tests replace a vector that would fetch from outside the picture, such as 4
      // pixels left in the first column, with the zero vector.
      if (v == 1 && bx == 0) v = 0;
      if (v == 2 && bx + 1 == kW / 4) v = 0;
      if (v == 3 && by == 0) v = 0;
      // Every tenth block takes a coded one, in turn: n 9 gives code 4, n 19 gives 5, and after
      // 403 it starts at 4 again.
      indices.push_back(n % 10 == 9 ? m + (n / 10) % (r + f) : v);
    }
  }
  bits_into(delta, indices, k);
  write_chunk(kDelta, "fVGT", delta);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  decoder = call_args(c, kTgvOpen, 0x401000, {});
  made = true;
}

// A non-zero first chunk is decoded once before timing, to give a delta frame a picture to move
// blocks from; 0 means none is needed.
void decode_frames(benchmark::State& state, uint32_t first, uint32_t chunk) {
  ensure_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  if (first != 0 && call_args(c, kTgvDecodeFrame, 0x401000, {decoder, first}) == 0) std::abort();
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    const uint32_t image = call_args(c, kTgvDecodeFrame, 0x401000, {decoder, chunk});
    // A zero image means the decode failed, and stopping keeps failed frames out of the rate.
    if (image == 0) std::abort();
    benchmark::DoNotOptimize(image);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_movie_key_frame_640x480(benchmark::State& state) { decode_frames(state, 0, kKey); }
// Each pass applies the same delta to the picture the last one left, so the image drifts while the
// mix of block kinds stays the same.
void BM_movie_delta_frame_640x480(benchmark::State& state) { decode_frames(state, kKey, kDelta); }

BENCHMARK(BM_movie_key_frame_640x480);
BENCHMARK(BM_movie_delta_frame_640x480);

}  // namespace
