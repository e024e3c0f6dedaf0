#pragma once
// The game's colour tables as blends: a remap table (or each row of a BlendTable) fitted over the
// palette as after = K x before + C, one factor for the three channels and one added colour; and
// the four factors with which a quadrilateral's texture coordinates are interpolated projectively.
// Pure functions; the presenter calls them on the main thread and on the guest thread.
#include <cstdint>

#include "enhance/render3d/capture.h"

// Bits 0-7 blue, 8-15 green, 16-23 red (the added colour C), 24-31 (1 - K) x 255.
using BlendColour = uint32_t;

BlendColour enh_shade_fit(const uint8_t table[256], const uint8_t palette[768]);
// out[i] = the fit of row i of the BlendTable at guest `blend_table`; 0 where a row is not there.
void enh_blend_table_fit(uint32_t blend_table, const uint8_t palette[768], BlendColour out[256]);
// 1 when q holds the factors of a four-vertex primitive; 0 when q was left at 1, 1, 1, 1.
int32_t enh_quad_factors(const CapturePrimitive& prim, float q[4]);
