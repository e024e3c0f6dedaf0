#pragma once
// The flat rasterizers: the polygon filler (filled or darkened), its line and reject helpers,
// solid rectangles and their row fills, shade tables, and the run-list blit.
//
// Stack arguments (removed by the caller) unless registers are named; ebx, esi, edi, ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Polygon filler entries.
constexpr uint32_t kRasterShadePolygon = 0x48274C;      // al merge mode; (colour, count, points)
constexpr uint32_t kRasterFillPolygon = 0x48434E;       // (colour, count, points)
constexpr uint32_t kRasterFillPolygonArgs = 0x484389;   // (colour, count, x0, y0, x1, y1, ...)
constexpr uint32_t kRasterShadePolygonList = 0x482794;  // (count, points)
constexpr uint32_t kRasterShadePolygonArgs = 0x4827CF;  // (count, x0, y0, ...)
constexpr uint32_t kRasterFillQuad = 0x487A88;          // (colour, four points)
constexpr uint32_t kRasterDrawLine = 0x484254;          // (x0, y0, x1, y1, colour) -> non-zero when outside
constexpr uint32_t kRasterPolyOutsideClip = 0x487B0E;   // (count, points) -> outcode bits all share
constexpr uint32_t kRasterEdgeFillOutside = 0x484596;   // esi edge record, ebp filler frame
constexpr uint32_t kRasterEdgeStoreBoth = 0x484654;     // esi edge record, ebp filler frame
constexpr uint32_t kRasterEdgeMerge = 0x484786;         // esi edge record, ebp filler frame
constexpr uint32_t kRasterShadeSpans = 0x49F13C;        // (left*, right*, first row, rows, colour)

// Rectangles, their row fills (edx first pixel, ebx count), shade tables.
constexpr uint32_t kRasterFillRect = 0x4829B0;          // (x, y, width, height, colour)
constexpr uint32_t kRasterFillClipRect = 0x482980;      // (colour)
constexpr uint32_t kRasterDrawRectOutline = 0x4827F0;   // (x0, y0, x1, y1, colour)
constexpr uint32_t kRasterBuildShadeTable = 0x482A36;   // eax red, edx green, ebx blue, ecx palette -> table
constexpr uint32_t kRasterSolidRow8 = 0x49F290;
constexpr uint32_t kRasterSolidRow16 = 0x49F2DC;
constexpr uint32_t kRasterSolidRow24 = 0x49F324;
constexpr uint32_t kRasterSolidRow32 = 0x49F344;
constexpr uint32_t kSolidDrawMode = 0x4C6918;           // game data: ShapeDrawMode of the solid rows
constexpr uint32_t kShadeTableName = 0x4B4154;          // game data: block name of a shade table
constexpr uint32_t kShadeTableBytes = 4100;              // target pixel, red, green, blue, 16 x 256 levels
constexpr uint32_t kShadeLevels = 4;                     // offset of level 0

// Run-list blit.
constexpr uint32_t kRasterDrawRunList = 0x483FA0;       // (source image, run list)
constexpr uint32_t kRunListGroups = 8;                  // u16
constexpr uint32_t kRunListPrepared = 10;               // u16: column offsets prepared
constexpr uint32_t kRunListStep = 12;                   // u32, 16.16 source pixels per pixel
constexpr uint32_t kRunListFirstGroup = 20;
constexpr uint32_t kRunRecordBytes = 8;                 // source index u32, destination u16, count u16

// Edge-walking line drawer (8-bit targets): a tapered band walked by rows or columns.
constexpr uint32_t kRasterDrawLineWalk = 0x48383B;      // (x1, y1, x2, y2, pen, w1, w2), 16.16
constexpr uint32_t kRasterDrawLineWalkSide = 0x483AF1;  // the same and a side flag
constexpr uint32_t kRasterLineClipRows = 0x482BAD;      // () -> 1 when something is to be drawn
constexpr uint32_t kRasterLineClipCols = 0x482E15;
constexpr uint32_t kRasterLineRowsClipped = 0x48307D;
constexpr uint32_t kRasterLineRows = 0x4832C2;
constexpr uint32_t kRasterLineColsClipped = 0x483458;
constexpr uint32_t kRasterLineCols = 0x48369D;

// LineWalkState, 84 bytes; 16.16 pixels.
constexpr uint32_t kLineWalkState = 0x52D354;
constexpr uint32_t kLwClipRight = 0;
constexpr uint32_t kLwDx = 4;            // then the x step
constexpr uint32_t kLwClipBottom = 8;
constexpr uint32_t kLwDy = 12;           // then the y step
constexpr uint32_t kLwColX = 16;
constexpr uint32_t kLwClippedStart = 20;
constexpr uint32_t kLwRight = 24;
constexpr uint32_t kLwBottom = 28;
constexpr uint32_t kLwTop = 32;
constexpr uint32_t kLwLeft = 36;
constexpr uint32_t kLwRowY = 40;
constexpr uint32_t kLwClipTop = 44;
constexpr uint32_t kLwClipLeft = 48;
constexpr uint32_t kLwLeftStep = 52;
constexpr uint32_t kLwBottomStep = 56;
constexpr uint32_t kLwRightStep = 60;
constexpr uint32_t kLwBlendTable = 64;
constexpr uint32_t kLwEndX = 68;
constexpr uint32_t kLwEndY = 72;
constexpr uint32_t kLwTopStep = 76;
constexpr uint32_t kLwColour = 80;       // byte
constexpr uint32_t kLinePenBlend = 4;    // 16 rows of 256: row c - 1 for c sixteenths covered

// PolyFillState: span routine, line routine, solid fill word.
constexpr uint32_t kPolyFillState = 0x4F3E6C;
constexpr uint32_t kPolyFillSpanRoutine = kPolyFillState + 0;
constexpr uint32_t kPolyFillLineRoutine = kPolyFillState + 4;
constexpr uint32_t kSolidFillWord = kPolyFillState + 8;

// EdgeRecord, 56 bytes, filled by the scan converters.
constexpr uint32_t kEdgeXFraction = 0;    // 0.32, kinds 5 and 6
constexpr uint32_t kEdgeX = 4;            // x of the first row or first pixel
constexpr uint32_t kEdgeRowFraction = 8;  // 0.32, kinds 7 and 8
constexpr uint32_t kEdgeFirstRow = 12;
constexpr uint32_t kEdgeEndX = 16;        // x of the last row or last pixel
constexpr uint32_t kEdgeLastRow = 20;
constexpr uint32_t kEdgeCount = 24;       // rows (kinds 2..6) or pixels (kinds 7, 8)
constexpr uint32_t kEdgeColour = 28;
constexpr uint32_t kEdgeAboveLeft = 32;
constexpr uint32_t kEdgeBelowLeft = 36;
constexpr uint32_t kEdgeAboveRight = 40;
constexpr uint32_t kEdgeBelowRight = 44;
constexpr uint32_t kEdgeStep = 48;        // 0.32
constexpr uint32_t kEdgeKind = 52;        // byte, EdgeKind; 255 until classified
constexpr uint32_t kEdgeRejection = 53;   // byte: 0 visible, else 1 right, 2 left, 4 above, 8 below
constexpr uint32_t kEdgeRecordBytes = 56;

enum EdgeKind : uint8_t {
  kEdgeHorizontalRight = 0,
  kEdgeHorizontalLeft = 1,
  kEdgeVertical = 2,
  kEdgeDiagonalLeft = 3,
  kEdgeDiagonalRight = 4,
  kEdgeSteepLeft = 5,
  kEdgeSteepRight = 6,
  kEdgeFlatLeft = 7,
  kEdgeFlatRight = 8,
  kEdgePoint = 9,
};

// The filler's frame, reached through ebp by the three steppers: the row arrays (indexed by
// absolute screen row, the right array 2,400 bytes after the left), the edge record and the
// per-polygon settings.
constexpr uint32_t kFillRows = 600;
constexpr uint32_t kFillLeft = 0;
constexpr uint32_t kFillRight = kFillLeft + 4 * kFillRows;
constexpr uint32_t kFillEdge = kFillRight + 4 * kFillRows;
constexpr uint32_t kFillMergeMode = kFillEdge + kEdgeRecordBytes;  // byte: 0 convex, else min-max
constexpr uint32_t kFillNeedsClip = kFillMergeMode + 1;            // byte
constexpr uint32_t kFillClipLeft = kFillMergeMode + 4;
constexpr uint32_t kFillClipRightLast = kFillMergeMode + 8;         // clip right - 1
constexpr uint32_t kFillFrameBytes = kFillMergeMode + 12;

// The body behind the point-list fill and shade entries: `entry` is the calling entry's address,
// `either_side` the merge mode byte of the frame.
void raster_fill_body(GuestCpuState& c, uint32_t entry, uint32_t span_routine, uint8_t either_side,
                      uint32_t colour, int32_t count, uint32_t points);

void raster_shade_polygon(GuestCpuState& c);
void raster_fill_polygon(GuestCpuState& c);
void raster_fill_polygon_args(GuestCpuState& c);
void raster_shade_polygon_list(GuestCpuState& c);
void raster_shade_polygon_args(GuestCpuState& c);
void raster_fill_quad(GuestCpuState& c);
void raster_draw_line(GuestCpuState& c);
void raster_poly_outside_clip(GuestCpuState& c);
void raster_edge_fill_outside(GuestCpuState& c);
void raster_edge_store_both(GuestCpuState& c);
void raster_edge_merge(GuestCpuState& c);
void raster_shade_spans(GuestCpuState& c);
void raster_fill_rect(GuestCpuState& c);
void raster_fill_clip_rect(GuestCpuState& c);
void raster_draw_rect_outline(GuestCpuState& c);
void raster_build_shade_table(GuestCpuState& c);
void raster_solid_row8(GuestCpuState& c);
void raster_solid_row16(GuestCpuState& c);
void raster_solid_row24(GuestCpuState& c);
void raster_solid_row32(GuestCpuState& c);
void raster_draw_run_list(GuestCpuState& c);
void raster_draw_line_walk(GuestCpuState& c);
void raster_draw_line_walk_side(GuestCpuState& c);
void raster_line_clip_rows(GuestCpuState& c);
void raster_line_clip_cols(GuestCpuState& c);
void raster_line_rows_clipped(GuestCpuState& c);
void raster_line_rows(GuestCpuState& c);
void raster_line_cols_clipped(GuestCpuState& c);
void raster_line_cols(GuestCpuState& c);
