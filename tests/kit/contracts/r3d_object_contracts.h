#pragma once
// Contracts of the 3D library's object routines that the scene's car tests record: the view
// position, an object's orientation, its transform into view space and projection, and its polygons'
// depth sort and drawing. Stack arguments the caller removes.
#include "tests/kit/contract_fake.h"

// obj3d_set_view_position (vector): the vector becomes the view position; every register kept.
extern const RoutineContract kObj3dSetViewPositionContract;
void obj3d_set_view_position_answer(GuestCpuState& c);
// obj3d_set_orientation (object, matrix): the matrix copied into the object, which is marked
// stale; answers the object in eax; every other register kept.
extern const RoutineContract kObj3dSetOrientationContract;
void obj3d_set_orientation_answer(GuestCpuState& c);
// obj3d_transform (object): a stale object (or any, after the view changed) gets its combined
// matrix and is no longer stale; its vertices go into view space through the vector routines;
// ebx, esi, edi and ebp kept, nothing answered. The answer clears the stale mark; the view-space
// vertices are the test's own (its case stands in for the vector routines).
extern const RoutineContract kObj3dTransformContract;
void obj3d_transform_answer(GuestCpuState& c);
// obj3d_project (object): the view-space vertices projected to the screen array through
// vec_project_array (or its sub-pixel form); ebx, esi, edi and ebp kept, nothing answered. The
// screen points are the test's own.
extern const RoutineContract kObj3dProjectContract;
// obj3d_depth_sort (object, count, list), obj3d_sort_polygons (object): the list ordered far to
// near; obj3d_draw_polygon_list (object, count, list) and obj3d_draw_polygons (object): the
// polygons drawn. ebx, esi, edi and ebp kept, nothing answered. The list's answer writes the words
// of the object being drawn that the polygon drawer reads.
extern const RoutineContract kObj3dDepthSortContract;
extern const RoutineContract kObj3dSortPolygonsContract;
extern const RoutineContract kObj3dDrawPolygonListContract;
extern const RoutineContract kObj3dDrawPolygonsContract;
void obj3d_draw_polygon_list_answer(GuestCpuState& c);
