#pragma once
// What the Direct3D 11 tests share: a window to present into, sized by its client area, and the
// back buffer's pictures (32-bit pixels, rows top first) with the tolerance of a comparison.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gputest {

// Pixels may differ by this much per channel between the GPU and the reference pipeline.
constexpr int kTolerance = 2;

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  const uint8_t* at(int32_t x, int32_t y) const {
    return &bytes[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

inline HWND make_window(int32_t client_w, int32_t client_h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KVRPV_GPU_TEST";
    registered = RegisterClassW(&wc) != 0;
  }
  RECT r{0, 0, client_w, client_h};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowExW(0, L"KVRPV_GPU_TEST", L"gpu test", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w) ShowWindow(w, SW_SHOWNOACTIVATE);
  return w;
}

inline void set_client_size(HWND w, int32_t client_w, int32_t client_h) {
  RECT r{0, 0, client_w, client_h};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace gputest
