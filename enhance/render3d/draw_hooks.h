#pragma once
// The hooks in place of the game's drawing routines: each times its routine under its DrawKind;
// the capture kinds first offer the routine's arguments to the Enhanced 3D capture and skip the
// software drawing when it takes the primitive; others report afterwards which frame rows the
// software drawing may have changed. The opaque span copy is replaced by a host copy for targets of
// up to 8 bits per pixel.
#include "host/runtime/cpu_state.h"

void enh_raster_tex_triangle(GuestCpuState& c);
void enh_raster_tex_triangle_keyed(GuestCpuState& c);
void enh_raster_tex_quad_keyed(GuestCpuState& c);
void enh_raster_tex_quad(GuestCpuState& c);
void enh_raster_draw_run_list(GuestCpuState& c);
void enh_raster_fill_polygon_args(GuestCpuState& c);
void enh_raster_draw_line(GuestCpuState& c);
void enh_raster_draw_line_walk(GuestCpuState& c);
void enh_poly_fill_k8(GuestCpuState& c);
void enh_bmp_draw_scaled_blend(GuestCpuState& c);
void enh_bmp_draw_scaled_keyed(GuestCpuState& c);
void enh_textured_span_poly(GuestCpuState& c);
void enh_scene_draw(GuestCpuState& c);
void enh_shape_mirror(GuestCpuState& c);
void enh_edge_poly_k14(GuestCpuState& c);
void enh_object_draw(GuestCpuState& c);
void enh_gfx_get_pixel(GuestCpuState& c);
void enh_raster_shade_polygon(GuestCpuState& c);
void enh_raster_fill_polygon(GuestCpuState& c);
void enh_poly_fill_k19(GuestCpuState& c);
void enh_poly_fill_k20(GuestCpuState& c);
void enh_poly_fill_k21(GuestCpuState& c);
void enh_disp_relock(GuestCpuState& c);
void enh_gfx_end(GuestCpuState& c);
void enh_bmp_span_opaque(GuestCpuState& c);
