#pragma once
// The numbering of the game's hooked draw routines. The host's draw statistics (one slot per
// kind) and the GPU capture tell primitives apart by these numbers; each hook counts its call
// under its kind before anything else.
#include <cstdint>

enum DrawKind : uint32_t {
  kDrawKindTexTriangle = 0,         // raster_tex_triangle            0x4859F8
  kDrawKindTexTriangleKeyed = 1,    // raster_tex_triangle_keyed      0x484EE8
  kDrawKindTexQuadKeyed = 2,        // raster_tex_quad_keyed          0x486950
  kDrawKindTexQuad = 3,             // raster_tex_quad                0x487180
  kDrawKindRunList = 4,             // raster_draw_run_list           0x483FA0
  kDrawKindFillPolygonArgs = 5,     // raster_fill_polygon_args       0x484389
  kDrawKindLine = 6,                // raster_draw_line               0x484254
  kDrawKindLineWalk = 7,            // raster_draw_line_walk          0x48383B
  kDrawKindFillEdges = 8,           // raster_fill_edges              0x484C83
  kDrawKindScaledBlend = 9,         // bmp_draw_scaled_blend          0x4900A8
  kDrawKindScaledKeyed = 10,        // bmp_draw_scaled_keyed          0x490638
  kDrawKindTexturedSpanPolygon = 11,  // textured_span_polygon        0x4A9B08
  kDrawKindBackdrop = 12,           // scene_draw_backdrop            0x43A18C
  kDrawKindShapeMirror = 13,        // shape_mirror                   0x48F7A0
  kDrawKindTrackQuad = 14,          // track_draw_quad                0x425718
  kDrawKindObject = 15,             // draw_object                    0x491A82
  kDrawKindGetPixel = 16,           // gfx_get_pixel                  0x48F5F0
  kDrawKindShadePolygon = 17,       // raster_shade_polygon           0x48274C
  kDrawKindFillPolygon = 18,        // raster_fill_polygon            0x48434E
  kDrawKindFillEdgesMinmax = 19,    // raster_fill_edges_minmax       0x484C5D
  kDrawKindFillPolygonMinmax = 20,  // raster_fill_polygon_minmax     0x48433C
  kDrawKindFillPolygonArgsMinmax = 21,  // raster_fill_polygon_args_minmax 0x484377
  kDrawKindDispRelock = 22,        // disp_relock                    0x477470
  kDrawKindGfxEnd = 23,             // gfx_end                        0x473614
};

constexpr uint32_t kDrawKindSlots = 32;  // slots per statistic

// The hooked routine behind each kind: its guest entry and name.
struct DrawKindRow {
  DrawKind kind;
  uint32_t address;
  const char* name;
};
inline constexpr DrawKindRow kDrawKindRows[] = {
    {kDrawKindTexTriangle, 0x4859F8, "raster_tex_triangle"},
    {kDrawKindTexTriangleKeyed, 0x484EE8, "raster_tex_triangle_keyed"},
    {kDrawKindTexQuadKeyed, 0x486950, "raster_tex_quad_keyed"},
    {kDrawKindTexQuad, 0x487180, "raster_tex_quad"},
    {kDrawKindRunList, 0x483FA0, "raster_draw_run_list"},
    {kDrawKindFillPolygonArgs, 0x484389, "raster_fill_polygon_args"},
    {kDrawKindLine, 0x484254, "raster_draw_line"},
    {kDrawKindLineWalk, 0x48383B, "raster_draw_line_walk"},
    {kDrawKindFillEdges, 0x484C83, "raster_fill_edges"},
    {kDrawKindScaledBlend, 0x4900A8, "bmp_draw_scaled_blend"},
    {kDrawKindScaledKeyed, 0x490638, "bmp_draw_scaled_keyed"},
    {kDrawKindTexturedSpanPolygon, 0x4A9B08, "textured_span_polygon"},
    {kDrawKindBackdrop, 0x43A18C, "scene_draw_backdrop"},
    {kDrawKindShapeMirror, 0x48F7A0, "shape_mirror"},
    {kDrawKindTrackQuad, 0x425718, "track_draw_quad"},
    {kDrawKindObject, 0x491A82, "draw_object"},
    {kDrawKindGetPixel, 0x48F5F0, "gfx_get_pixel"},
    {kDrawKindShadePolygon, 0x48274C, "raster_shade_polygon"},
    {kDrawKindFillPolygon, 0x48434E, "raster_fill_polygon"},
    {kDrawKindFillEdgesMinmax, 0x484C5D, "raster_fill_edges_minmax"},
    {kDrawKindFillPolygonMinmax, 0x48433C, "raster_fill_polygon_minmax"},
    {kDrawKindFillPolygonArgsMinmax, 0x484377, "raster_fill_polygon_args_minmax"},
    {kDrawKindDispRelock, 0x477470, "disp_relock"},
    {kDrawKindGfxEnd, 0x473614, "gfx_end"},
};
constexpr uint32_t kDrawKindRowCount = sizeof kDrawKindRows / sizeof kDrawKindRows[0];

// The kind of the hooked routine at `address`, or -1 when no kind names it.
constexpr int32_t draw_kind_of(uint32_t address) {
  for (const DrawKindRow& row : kDrawKindRows) {
    if (row.address == address) return static_cast<int32_t>(row.kind);
  }
  return -1;
}
