#pragma once
// The program window's geometry: its first size, and where the game's 4:3 picture lies in the
// client area, for mapping mouse positions into the game's 640 x 480 space.
#include <cstdint>

struct HostSize {
  int32_t w;
  int32_t h;
};

struct HostRect {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// The client size of a new window: the largest 4:3 rectangle within 9/10 of the work area's width
// and 4/5 of its height.
HostSize host_window_first_client(int32_t work_w, int32_t work_h);

// The picture's rectangle in a client area of w x h (the largest 4:3 rectangle, centred).
HostRect host_picture_rect(int32_t client_w, int32_t client_h);

// A client position in the game's space, packed as y * 65536 + x; false while the client area
// is empty.
bool host_map_to_game(int32_t x, int32_t y, int32_t client_w, int32_t client_h, uint32_t* packed);

// Whether a remembered window rectangle may be used: known (x not -1) and larger than 100 x 100.
// Whether it lies on a monitor is the window system's question.
bool host_window_rect_usable(int32_t x, int32_t w, int32_t h);
