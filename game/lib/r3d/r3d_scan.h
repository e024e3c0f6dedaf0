#pragma once
// The flat polygons' edge set-up and its consumers: the scan converter that turns one edge into an
// edge record (game/lib/r3d/r3d_raster.h, kEdge*), the either-side point-list and the edge-list
// filler entries, the edge drawer and the solid span routine.
//
// Stack arguments, removed by the caller; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "game/lib/r3d/r3d_raster.h"             // the edge record, the filler's frame
#include "game/lib/r3d/r3d_raster_neighbours.h"  // kScanConvert, kScanConvertClipped, kRasterDrawEdge, kRasterFillSpans
#include "host/runtime/cpu_state.h"

// Filler entries: (colour, count, points*), (colour, count, x0, y0, ...), (colour, count, edge*...).
constexpr uint32_t kRasterFillPolygonAny = 0x48433C;
constexpr uint32_t kRasterFillPolygonArgsAny = 0x484377;
constexpr uint32_t kRasterFillEdgesAny = 0x484C5D;
constexpr uint32_t kRasterFillEdges = 0x484C83;
constexpr uint32_t kRasterShadePolygonListAny = 0x482777;  // (count, points*)
constexpr uint32_t kRasterShadePolygonArgsAny = 0x4827B1;  // (count, x0, y0, ...)

// SlopeTable, game data: a signed count of major lengths, then one pointer per major length to a
// row of 16-bit fractions indexed by the minor length.
constexpr uint32_t kSlopeTableCount = 0x4F61F8;
constexpr uint32_t kSlopeTableRows = 0x4F61FC;

// Rejection codes of the clipping converter (eax and the record's +53).
constexpr uint32_t kScanRight = 1;
constexpr uint32_t kScanLeft = 2;
constexpr uint32_t kScanAbove = 4;
constexpr uint32_t kScanBelow = 8;

// Coordinates whose differences the converter can take directly lie within +-15999 after its
// pre-clip.
constexpr int32_t kScanRange = 15999;

void scan_convert(GuestCpuState& c);
void scan_convert_clip(GuestCpuState& c);
void raster_fill_polygon_any(GuestCpuState& c);
void raster_fill_polygon_args_any(GuestCpuState& c);
void raster_fill_edges_any(GuestCpuState& c);
void raster_fill_edges(GuestCpuState& c);
void raster_shade_polygon_list_any(GuestCpuState& c);
void raster_shade_polygon_args_any(GuestCpuState& c);
void raster_draw_edge(GuestCpuState& c);
void raster_span_fill(GuestCpuState& c);
