/*
 * Sizes the window and maps client positions to the game through the same rectangle as the
 * picture.
 */
#include "host/shell/window_geometry.h"

#include <algorithm>

// A work area of 1920 x 1040 allows 1728 by width but 1109 by height, so the result is 1109 x 832.
HostSize host_window_first_client(int32_t work_w, int32_t work_h) {
  double by_width = 0.9 * work_w;
  double by_height = 4.0 / 3.0 * 0.8 * work_h;
  if (by_width <= by_height) {
    int32_t w = static_cast<int32_t>(by_width);
    return {w, static_cast<int32_t>(w * 3 / 4)};
  }
  return {static_cast<int32_t>(by_height), static_cast<int32_t>(0.8 * work_h)};
}

HostRect host_picture_rect(int32_t client_w, int32_t client_h) {
  // Whole-number forms of P = min(W, H * 4/3) and Q = W * 3/4 when W < H * 4/3, else H.
  bool width_limits = int64_t{client_w} * 3 < int64_t{client_h} * 4;
  int32_t p = width_limits ? client_w : static_cast<int32_t>(int64_t{client_h} * 4 / 3);
  int32_t q = width_limits ? static_cast<int32_t>(int64_t{client_w} * 3 / 4) : client_h;
  // A client of 1000 x 600 gives 800 x 600 at (100, 0).
  return {(client_w - p) / 2, (client_h - q) / 2, p, q};
}

bool host_map_to_game(int32_t x, int32_t y, int32_t client_w, int32_t client_h, uint32_t* packed) {
  if (client_w <= 0 || client_h <= 0) return false;
  HostRect r = host_picture_rect(client_w, client_h);
  // A client of 1 x 1 passes the first test but gives height 0, which would be a divisor below.
  if (r.w <= 0 || r.h <= 0) return false;
  int64_t gx = (int64_t{x} - r.x) * 640 / r.w;
  int64_t gy = (int64_t{y} - r.y) * 480 / r.h;
  // Positions on the borders snap to the nearest edge and still count as mapped.
  gx = std::clamp<int64_t>(gx, 0, 639);
  gy = std::clamp<int64_t>(gy, 0, 479);
  *packed = static_cast<uint32_t>(gy * 65536 + gx);
  return true;
}

bool host_window_rect_usable(int32_t x, int32_t w, int32_t h) { return x != -1 && w > 100 && h > 100; }
