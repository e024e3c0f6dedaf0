// Presenting a 640x480 8-bit frame into a 1920x1080 back buffer on the CPU reference pipeline:
// index upload, palette, letterbox and the full-picture draw, then the present; with and without
// the scanline pass; each on the fast paths and on the general path they are compared with.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"

namespace {

int g_window_token = 0;

void present_frames(benchmark::State& state, bool scanlines, bool general_only = false) {
  present_reset();
  gpu_ref_reset();
  present_set_gpu(present_gpu_reference());
  gpu_ref_set_general_only(general_only);
  gpu_ref_set_window_size(1920, 1080);
  if (!present_init(&g_window_token)) {
    state.SkipWithError("presenter did not start");
    return;
  }
  present_scanlines_set(scanlines ? 1 : 0);
  std::vector<uint8_t> palette(768);
  for (uint32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> frame(640 * 480);
  for (uint32_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i % 640 + i / 640);
  for (auto _ : state) {
    present_indexed_frame(frame.data(), 640, 480, 640, palette.data());
    present_frame_end();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["pixels/s"] =
      benchmark::Counter(1440.0 * 1080.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  present_reset();
  gpu_ref_reset();
}

void BM_PresentIndexedFrame1080p(benchmark::State& state) { present_frames(state, false); }
void BM_PresentIndexedFrame1080pScanlines(benchmark::State& state) { present_frames(state, true); }
void BM_PresentIndexedFrame1080pGeneralPath(benchmark::State& state) { present_frames(state, false, true); }
void BM_PresentIndexedFrame1080pScanlinesGeneralPath(benchmark::State& state) { present_frames(state, true, true); }

}  // namespace

BENCHMARK(BM_PresentIndexedFrame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentIndexedFrame1080pScanlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentIndexedFrame1080pGeneralPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentIndexedFrame1080pScanlinesGeneralPath)->Unit(benchmark::kMillisecond);
