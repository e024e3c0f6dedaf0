#pragma once
// What the presenter's files share.
#include "devices/present/presenter.h"

// Six vertices of the rectangle (x0, y0)-(x1, y1) as two triangles, texture coordinates from
// (0, 0) to (u1, v1), parameters (0, 1, 0, 0).
void present_quad(GpuVertex out[6], float x0, float y0, float x1, float y1, float u1, float v1);
// The largest centred rectangle of aspect aw : ah inside the back buffer (halves toward zero).
GpuRect present_letterbox(int64_t aw, int64_t ah, int32_t width, int32_t height);
// Makes the texture anew unless it already has this size; false when it is empty afterwards.
bool present_texture_make(PresentTexture* texture, uint32_t width, uint32_t height, GpuFormat format, bool dynamic);

// Pieces of present_frame_end.
void present_scanline_pass();
void present_dump_write();
// What a release forgets of the overlays and the movie.
void present_overlays_forget();

void present_sleep(uint32_t ms);
