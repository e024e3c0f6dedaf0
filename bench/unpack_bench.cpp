// Decode speed of the packed-data decoders, in bytes of output per second, beside memcpy of the
// same output size and zlib's inflate of the same picture (level 6). The packed data comes from
// the test encoders over a picture-like input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "game/lib/file/file_unpack.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "tests/kit/data/packed_data.h"

#ifdef KVRPV_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

// Times the unpack routines on a 4 MiB picture. The decoder benchmarks encode that picture, write
// the packed bytes into guest memory at kPacked and call kUnpackData on an emulated CPU with kOut
// as the destination. Guest memory and the picture are made once and shared, so ensure_setup has
// to run before anything is written to a guest address. The zlib and memcpy baselines work on host
// vectors instead, and with zlib off only the decoders and memcpy remain.
constexpr uint32_t kPacked = 0x02000000;
constexpr uint32_t kOut = 0x06000000;
constexpr uint32_t kBytes = 4 << 20;

void ensure_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(file_unpack_routines, file_unpack_routine_count);
  // The order here fixes each handler's slot in the guest table: entry 0 lands at
  // kUnpackKindJHandlers, entry 3 at 12 bytes past it.
  const uint32_t handlers[] = {kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill,
                               kUnpackKindJNibbleRun};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kUnpackKindJHandlers + 4 * i, handlers[i]);
  made = true;
}

// A 256-colour picture: gradients, flat areas and some noise, as the game's art has.
const Bytes& picture() {
  // Built on first use from a fixed seed, so every benchmark and every run packs the same bytes.
  static Bytes data = [] {
    Bytes d(kBytes);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < kBytes; ++i) {
      uint32_t x = i % 640, y = i / 640;
      // Tiles of 40 by 30 pixels; those whose column and row numbers sum to a multiple of 8 are
      // flat 16, the rest a gradient within 32..95. Pixel (0, 0) gives 16, while (40, 0) is in
      // tile 1 and gives 8 + 32 = 40.
      uint32_t v = ((x / 40) + (y / 30)) % 8 == 0 ? 16 : (x / 5 + y / 7) % 64 + 32;
      if (rng() % 16 == 0) v = rng() & 0xFF;
      d[i] = static_cast<uint8_t>(v);
    }
    return d;
  }();
  return data;
}

// The caller has finished encoding by the time this runs, so the timed loop holds only the guest
// call.
void decode(benchmark::State& state, const Bytes& packed) {
  ensure_setup();
  guest_write(kPacked, packed.data(), static_cast<uint32_t>(packed.size()));
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    // Set again on every pass, so each call starts with the same budget.
    guest_slice_budget = 0x7FFFFFFF;
    call_args(c, kUnpackData, 0x401000, {kPacked, kOut, 1});
    benchmark::DoNotOptimize(c.eax);
  }
  // eax holds the output size the routine returned. Only the last call's value is checked, after
  // the loop, which keeps the test out of the timing.
  if (c.eax != kBytes) state.SkipWithError("the decoder did not give the whole output");
  // Counts unpacked bytes, so kinds with different packing ratios compare directly: 10 iterations
  // count as 41,943,040 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_unpack_backref(benchmark::State& state) { decode(state, encode_backref(picture())); }
BENCHMARK(BM_unpack_backref)->Unit(benchmark::kMillisecond);

// Kinds 0x30, 0x32 (running sum) and 0x34 (double running sum).
void BM_unpack_huffman(benchmark::State& state) {
  HuffmanOptions o;
  o.kind = static_cast<uint8_t>(state.range(0));
  decode(state, encode_huffman(picture(), o));
}
BENCHMARK(BM_unpack_huffman)->Arg(0x30)->Arg(0x32)->Arg(0x34)->Unit(benchmark::kMillisecond);

void BM_unpack_pairs(benchmark::State& state) { decode(state, encode_pairs(picture())); }
BENCHMARK(BM_unpack_pairs)->Unit(benchmark::kMillisecond);

void BM_unpack_runs(benchmark::State& state) { decode(state, encode_runs(picture())); }
BENCHMARK(BM_unpack_runs)->Unit(benchmark::kMillisecond);

#ifdef KVRPV_WITH_ZLIB
// Each decoder against inflate in turn, one call of each per iteration, so that a machine whose
// speed drifts while the benchmarks run slows both alike. The counter is inflate's time over the
// decoder's: above 1, the decoder is the faster.
void BM_unpack_against_inflate(benchmark::State& state) {
  const Bytes& want = picture();
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  Bytes packed;
  if (kind == 0x10) {
    packed = encode_backref(want);
  } else if (kind == 0x46) {
    packed = encode_pairs(want);
  } else if (kind == 0x4A) {
    // Any other kind falls through to the Huffman encoder, which takes the number as it is.
    packed = encode_runs(want);
  } else {
    HuffmanOptions o;
    o.kind = static_cast<uint8_t>(kind);
    packed = encode_huffman(want, o);
  }
  // Starts as the worst-case buffer size; compress2 replaces it with the real length, which
  // uncompress later needs as its input size.
  uLongf deflated_size = compressBound(kBytes);
  std::vector<uint8_t> deflated(deflated_size), out(kBytes);
  if (compress2(deflated.data(), &deflated_size, want.data(), kBytes, 6) != Z_OK) {
    state.SkipWithError("deflate failed");
    return;
  }
  ensure_setup();
  guest_write(kPacked, packed.data(), static_cast<uint32_t>(packed.size()));
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  using Clock = std::chrono::steady_clock;
  Clock::duration decoding{}, inflating{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    guest_slice_budget = 0x7FFFFFFF;
    call_args(c, kUnpackData, 0x401000, {kPacked, kOut, 1});
    benchmark::DoNotOptimize(c.eax);
    // One reading both ends the decoder's span and starts inflate's, so no time falls between
    // them.
    const Clock::time_point decoded = Clock::now();
    // uncompress reads this as the room available and overwrites it with the bytes produced, so it
    // is set afresh each pass.
    uLongf out_size = kBytes;
    if (uncompress(out.data(), &out_size, deflated.data(), deflated_size) != Z_OK || out_size != kBytes) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    inflating += Clock::now() - decoded;
    decoding += decoded - start;
  }
  if (c.eax != kBytes) state.SkipWithError("the decoder did not give the whole output");
  // Totals over all passes: 30 ms of inflate against 20 ms of decoding gives 1.5. The benchmark's
  // own time per iteration covers both calls together.
  state.counters["inflate_over_decoder"] =
      std::chrono::duration<double>(inflating).count() / std::chrono::duration<double>(decoding).count();
}
BENCHMARK(BM_unpack_against_inflate)->Arg(0x10)->Arg(0x30)->Arg(0x32)->Arg(0x34)->Arg(0x46)->Arg(0x4A)->Unit(benchmark::kMillisecond);

void BM_zlib_inflate_same_output(benchmark::State& state) {
  const Bytes& want = picture();
  uLongf packed_size = compressBound(kBytes);
  std::vector<uint8_t> packed(packed_size), out(kBytes);
  if (compress2(packed.data(), &packed_size, want.data(), kBytes, 6) != Z_OK) {
    state.SkipWithError("deflate failed");
    return;
  }
  for (auto _ : state) {
    uLongf out_size = kBytes;
    if (uncompress(out.data(), &out_size, packed.data(), packed_size) != Z_OK || out_size != kBytes) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_zlib_inflate_same_output)->Unit(benchmark::kMillisecond);
#endif

void BM_memcpy_same_size(benchmark::State& state) {
  std::vector<uint8_t> from(picture()), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_memcpy_same_size)->Unit(benchmark::kMillisecond);

}  // namespace
