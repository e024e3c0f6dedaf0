// The Direct3D 11 presenter device's cost per 8-bit frame: a 640x480 index frame and its palette
// uploaded, drawn 4:3 into a 1920x1080 back buffer through the palette shader, and presented.
// The Windows build has no Google Benchmark, so this is a program of its own (kvrpv_gpu_timing.exe):
// it presents frames for about two seconds after a warm-up and prints the time per frame.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/gpu.h"

namespace {

HWND bench_window() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KVRPV_GPU_BENCH";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"KVRPV_GPU_BENCH", L"gpu bench", WS_OVERLAPPEDWINDOW, 0, 0, 960, 540, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (w) ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
  }();
  return window;
}

}  // namespace

int main() {
  if (!bench_window() || !gpu_start(bench_window())) {
    std::printf("no Direct3D 11 device\n");
    return 1;
  }
  // The swap chain stretches to the window; its buffers can be any size.
  if (!gpu_resize(1920, 1080)) {
    gpu_release();
    std::printf("no 1920x1080 back buffer\n");
    return 1;
  }
  constexpr uint32_t kW = 640, kH = 480;
  std::vector<uint8_t> frame(kW * kH);
  for (uint32_t i = 0; i < kW * kH; ++i) frame[i] = static_cast<uint8_t>(i * 31 + i / kW);
  std::vector<uint8_t> palette(256 * 4);
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i * 4] = static_cast<uint8_t>(i);
    palette[i * 4 + 1] = static_cast<uint8_t>(255 - i);
    palette[i * 4 + 2] = static_cast<uint8_t>(i * 3);
    palette[i * 4 + 3] = 255;
  }
  GpuTexture* index = gpu_texture_create(kW, kH, kGpuFormatR8, true);
  GpuTexture* colours = gpu_texture_create(256, 1, kGpuFormatBgra8, true);
  const GpuVertex quad[6] = {{0, 0, 0, 0, {0, 1, 0, 0}}, {1, 0, 1, 0, {0, 1, 0, 0}}, {1, 1, 1, 1, {0, 1, 0, 0}},
                             {0, 0, 0, 0, {0, 1, 0, 0}}, {1, 1, 1, 1, {0, 1, 0, 0}}, {0, 1, 0, 1, {0, 1, 0, 0}}};
  const GpuConstants constants{{2, 2, 0, 0}, {kW, kH, 0, 0}};
  const GpuRect picture{240, 0, 1440, 1080};
  uint32_t lost = 0;
  auto frame_once = [&] {
    gpu_texture_upload(index, frame.data(), kW, kH, kW, 1);
    gpu_texture_upload(colours, palette.data(), 256, 1, 1024, 4);
    gpu_target_begin(picture, constants);
    gpu_draw(GpuDraw{kGpuPsSoft, {index, colours}, kGpuBlendOpaque, quad, 6});
    lost += gpu_present() == kGpuPresentLost ? 1 : 0;
    frame[0] = static_cast<uint8_t>(frame[0] + 1);
  };
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 10; ++i) frame_once();
  uint32_t frames = 0;
  Clock::time_point start = Clock::now();
  double seconds = 0;
  while (seconds < 2.0) {
    frame_once();
    ++frames;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  gpu_texture_release(index);
  gpu_texture_release(colours);
  gpu_release();
  std::printf("D3D11 640x480 8-bit frame into 1920x1080: %.3f ms a frame over %u frames%s\n",
              seconds * 1000.0 / frames, frames, lost ? " (the device was lost)" : "");
  return lost ? 1 : 0;
}
