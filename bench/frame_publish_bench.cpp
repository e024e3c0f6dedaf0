// The guest side's cost of offering an 8-bit frame to the main thread (the hand-off copies the
// palette's colours under its lock, never the pixels), and of the main thread taking it.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/ddraw/frame_handoff.h"

namespace {

void BM_FrameSubmit(benchmark::State& state) {
  frame_handoff_reset();
  std::vector<uint8_t> pixels(848 * 480, 7);
  std::vector<uint8_t> palette(768, 40);
  for (auto _ : state) {
    host_frame_submit(pixels.data(), 640, 480, 848, palette.data(), false);
  }
  frame_handoff_reset();
}
BENCHMARK(BM_FrameSubmit);

void BM_FrameSubmitAndTake(benchmark::State& state) {
  frame_handoff_reset();
  std::vector<uint8_t> pixels(848 * 480, 7);
  std::vector<uint8_t> palette(768, 40);
  FrameHandoff taken{};
  for (auto _ : state) {
    host_frame_submit(pixels.data(), 640, 480, 848, palette.data(), false);
    benchmark::DoNotOptimize(frame_handoff_take(&taken));
  }
  frame_handoff_reset();
}
BENCHMARK(BM_FrameSubmitAndTake);

}  // namespace
