#pragma once
// The game's fixed-point 3D library: table trigonometry, 16.16 vectors and matrices, the
// perspective projection through a reciprocal table, 3D models, object instances and the object
// polygon pipeline (selection, depth sort, per-polygon drawing).
//
// Every routine takes its arguments on the guest stack (first argument at esp + 4, removed by the
// caller), answers in eax and keeps ebx, esi, edi and ebp, unless its line says "registers".
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---------------------------------------------------------------------------------------------
// Trigonometry. Angles: 65536 a turn for fx_sin, fx_cos, fx_atan2; 1024 a turn for the 10-bit forms.
constexpr uint32_t kFxSin = 0x472FC0;          // (angle) -> sine 16.16
constexpr uint32_t kFxCos = 0x473030;          // (angle) -> cosine 16.16
constexpr uint32_t kFxSin10 = 0x49B26C;        // (angle) -> table sine
constexpr uint32_t kFxCos10 = 0x49B28E;        // (angle) -> table cosine
constexpr uint32_t kFxAtan2 = 0x4890F0;        // (y, x) -> angle, 65536ths, interpolated
constexpr uint32_t kFxAtan2_10 = 0x484294;     // (y, x) -> angle, 1024ths, rounded index
constexpr uint32_t kFxSinCos10 = 0x4A4208;     // (angle, sine out, cosine out)

// Constant tables of the game's data image.
constexpr uint32_t kSineTable = 0x4C6B84;      // 257 int32: sine of k/256 of a quarter turn
constexpr uint32_t kAtanByteTable = 0x4F3E9C;  // 257 bytes: atan(k/256) in 1024ths
constexpr uint32_t kAtanTable = 0x4F4074;      // 257 int32: atan(k/256) in 65536ths

// ---------------------------------------------------------------------------------------------
// Vectors and matrices. Vec3: three int32 16.16 (12 bytes); Mat3: nine int32 row-major (36 bytes);
// points are row vectors, v x M.
constexpr uint32_t kMatMul = 0x475D4C;             // (A, B, C): C = A x B
constexpr uint32_t kVecMulMat = 0x475DA8;          // (v, M, out): eax = out z
constexpr uint32_t kVecTranslateArray = 0x48CEC0;  // (count, source, offset, destination)
constexpr uint32_t kVecShiftAddArray = 0x48CF08;   // (count, source, shift, offset, destination)
constexpr uint32_t kVecMulMatArray = 0x48CF60;     // (count, source, M, destination)
constexpr uint32_t kVecMulMatArrayAlt = 0x48CFD0;  // the same, second entry
constexpr uint32_t kMatFromAngle = 0x491E60;       // (M, angle): rotation about x; eax = cosine
constexpr uint32_t kMatFromYaw = 0x491EC8;         // (M, angle): rotation about y
constexpr uint32_t kMatFromRoll = 0x491F30;        // (M, angle): rotation about z
constexpr uint32_t kVecAdd = 0x4A2E60;             // (a, b, out): eax = out
constexpr uint32_t kVecSub = 0x4A2E98;             // (a, b, out): eax = out
constexpr uint32_t kVecScale = 0x4A2ED0;           // (v, s, out): rounded half up; eax = out
constexpr uint32_t kVecDistance = 0x4A2F14;        // (a, b) -> length of a - b
constexpr uint32_t kVecLengthByAngles = 0x4A9AC0;  // (v) -> length
constexpr uint32_t kFxHypot10 = 0x4AC214;          // (a, b) -> length of (a, b)
constexpr uint32_t kIdentityMatrix = 0x4F47D0;     // game data

constexpr uint32_t kVec3Bytes = 12;
constexpr uint32_t kMat3Bytes = 36;
constexpr uint32_t kScreenPointBytes = 8;
constexpr uint32_t kScreenPointBehind = 0x80000000u;  // both fields of an unprojected point

// ---------------------------------------------------------------------------------------------
// Projection.
constexpr uint32_t kFxProjSetTable = 0x475E30;       // (table) -> previous table; 0 only reads
constexpr uint32_t kFxProjBuildTable = 0x475E44;     // () fills the table in use
constexpr uint32_t kVecProject = 0x475EAC;           // (point, out) -> out y
constexpr uint32_t kFxProjSetOrigin = 0x475F68;      // (x, y) -> centre y
constexpr uint32_t kFxProjSetFovAngles = 0x475F93;   // (h, v in 1024ths, width, height)
constexpr uint32_t kFxProjSetFov = 0x475FAB;         // (h, v in degrees, width, height)
constexpr uint32_t kVecProjectDivide = 0x47609F;     // (point, out)
constexpr uint32_t kVecProjectArray = 0x48CDD0;      // (count, source, destination, base shift)
constexpr uint32_t kVecProjectLength = 0x4A2F55;     // (point, length) -> projected length
constexpr uint32_t kVecProjectSubpixel = 0x4A2FED;   // (point, out 16.16) -> out
constexpr uint32_t kVecProjectArraySubpixel = 0x4A30C6;  // (count, source, destination)

// ProjectionState (48 bytes).
constexpr uint32_t kProjTable = 0x4C6220;
constexpr uint32_t kProjHalfWidth = 0x4C6224;
constexpr uint32_t kProjHalfHeight = 0x4C6228;
constexpr uint32_t kProjOriginX = 0x4C622C;
constexpr uint32_t kProjOriginY = 0x4C6230;
constexpr uint32_t kProjCentreX = 0x4C6234;
constexpr uint32_t kProjCentreY = 0x4C6238;
constexpr uint32_t kProjFocalX = 0x4C623C;
constexpr uint32_t kProjFocalY = 0x4C6240;  // stored negated
constexpr uint32_t kProjAngleH = 0x4C6244;
constexpr uint32_t kProjAngleV = 0x4C6248;
constexpr uint32_t kProjBehind = 0x4C624C;  // bit 0: a point at or before the near limit was met
constexpr uint32_t kProjectionNearLimit = 0x4C6168;  // near depth - 1
constexpr uint32_t kProjTableEntries = 1024;

// ---------------------------------------------------------------------------------------------
// Models (ModelData, a block used in place; table fields hold offsets until preparation).
constexpr uint32_t kObj3dFindMaterial = 0x490B21;    // (obj, name) -> index or -1
constexpr uint32_t kObj3dSetModelFolder = 0x490E7B;  // (folder)
constexpr uint32_t kObj3dPrepareModel = 0x490EA8;    // (model, flags)
constexpr uint32_t kObj3dLoadModelFile = 0x490FC5;   // registers: eax name, edx flags -> model or 0
constexpr uint32_t kObj3dLoadModel = 0x491075;       // registers: the same
constexpr uint32_t kObj3dFreeModel = 0x4910B5;       // (model)
constexpr uint32_t kObj3dFindVertex = 0x4910FA;      // (obj, name) -> first name table value or -1
constexpr uint32_t kObj3dFindNamedValue = 0x491176;  // (obj, name) -> second name table value or -1
constexpr uint32_t kObj3dFindGroup = 0x4911F2;       // (obj, name) -> group index or -1
constexpr uint32_t kObj3dGetGroup = 0x49126B;        // (obj, n, count out, list out) -> list
constexpr uint32_t kObj3dFindNamedEntry = 0x4912D0;  // (obj, name) -> morph set index or -1

constexpr uint32_t kModelFolder = 0x52F0E0;       // 40 characters
constexpr uint32_t kModelFolderBytes = 40;
constexpr uint32_t kModelWorkName = 0x4B4A58;     // name of the working block (game data)
constexpr uint32_t kModelExtension = 0x4B4A61;    // model file extension (game data)
constexpr uint32_t kModelPathBytes = 80;

// ModelData fields.
constexpr uint32_t kModelInstances = 12;
constexpr uint32_t kModelVertexCount = 16;
constexpr uint32_t kModelVertices = 24;
constexpr uint32_t kModelTexCoords = 32;
constexpr uint32_t kModelPolygonCount = 36;
constexpr uint32_t kModelPolygons = 40;
constexpr uint32_t kModelMaterialCount = 56;
constexpr uint32_t kModelMaterials = 60;
constexpr uint32_t kModelMorphCount = 64;
constexpr uint32_t kModelMorphs = 68;
constexpr uint32_t kModelGroupCount = 72;
constexpr uint32_t kModelGroups = 76;
constexpr uint32_t kModelIndexList = 80;
constexpr uint32_t kModelNames1Count = 84;
constexpr uint32_t kModelNames1 = 88;
constexpr uint32_t kModelNames2Count = 92;
constexpr uint32_t kModelNames2 = 96;
constexpr uint32_t kModelExtraCount = 100;
constexpr uint32_t kModelExtra = 104;
constexpr uint32_t kModelWork = 108;
constexpr uint32_t kModelHeaderBytes = 112;

// Record sizes and fields.
constexpr uint32_t kModelPolygonBytes = 12;  // flags, vertex list, texture list
constexpr uint32_t kPolyFlags = 0, kPolyVertexList = 4, kPolyTextureList = 8;
constexpr uint32_t kMaterialBytes = 20;      // name[8], texture name[4], colour, -
constexpr uint32_t kMaterialTextureName = 8, kMaterialColour = 12;
constexpr uint32_t kMorphBytes = 20;         // name[8], count, index position, first displacement
constexpr uint32_t kMorphCount = 8, kMorphList = 12, kMorphFirst = 16;
constexpr uint32_t kGroupBytes = 28;         // name[8], -, -, index position, count, -
constexpr uint32_t kGroupList = 16, kGroupCount = 20;
constexpr uint32_t kNamedValueBytes = 12;    // name[8], value
constexpr uint32_t kNamedValue = 8;
constexpr uint32_t kExtraRecordBytes = 36;
constexpr uint32_t kTexturePointBytes = 8;
constexpr uint32_t kNameChars = 8;

// Polygon flags.
constexpr uint32_t kPolyCountMask = 0x7;
constexpr uint32_t kPolyTextured = 0x80;
constexpr uint32_t kPolyNoFacing = 0x100;
constexpr uint32_t kPolyReversed = 0x200;
constexpr uint32_t kPolyNoFacing2 = 0x400;
constexpr uint32_t kPolyLinked = 0x800;
constexpr uint32_t kPolySecondRows = 0x1000;
constexpr uint32_t kPolyFlatQuad = 0x2000;

// ---------------------------------------------------------------------------------------------
// Object instances (Object3D: 140-byte header, then its arrays in one block).
constexpr uint32_t kObj3dCreate = 0x48D798;            // registers: eax model, edx flags, ebx options
constexpr uint32_t kObj3dDestroy = 0x48DA33;           // (obj)
constexpr uint32_t kObj3dSetOrientation = 0x48DA62;    // (obj, matrix) -> obj
constexpr uint32_t kObj3dSetYaw = 0x48DA94;            // (obj, angle)
constexpr uint32_t kObj3dSetPosition = 0x48DAD1;       // (obj, vector)
constexpr uint32_t kObj3dBindTextures = 0x490B9A;      // (obj, archive) -> found
constexpr uint32_t kObj3dColourToPixel = 0x490C38;     // (colour) -> pixel
constexpr uint32_t kObj3dUpdateMaterialPixel = 0x490C7F;  // (obj, n)
constexpr uint32_t kObj3dMapMaterialColours = 0x490CC0;   // (obj) -> material count
constexpr uint32_t kObj3dSetMaterialColour = 0x490D45;    // (obj, n, colour)
constexpr uint32_t kObj3dSetMaterialIndex = 0x490D9D;     // (obj, n, palette index)
constexpr uint32_t kObj3dSetMaterialImage = 0x490DF3;     // (obj, n, image) -> image
constexpr uint32_t kObj3dSetMaterialHandler = 0x490E37;   // (obj, n, routine)
constexpr uint32_t kObj3dCopyVertices = 0x491349;      // (obj)
constexpr uint32_t kObj3dAddMorph = 0x491390;          // (obj, morph set, fraction)
constexpr uint32_t kObj3dTransformAnimated = 0x4914B8; // (obj, morph set, fraction)
constexpr uint32_t kObj3dSetViewMatrix = 0x49160A;     // (matrix)
constexpr uint32_t kObj3dSetViewPosition = 0x49163E;   // (vector)
constexpr uint32_t kObj3dSetNearDepth = 0x491664;      // (depth) -> depth - 1
constexpr uint32_t kObj3dProject = 0x491690;           // (obj)
constexpr uint32_t kObj3dTransform = 0x491737;         // (obj)
constexpr uint32_t kObj3dScreenBounds = 0x491D6B;      // (obj, min x, max x, min y, max y)

constexpr uint32_t kObjectBlockName = 0x4B47AC;   // game data
constexpr uint32_t kObjectStartPosition = 0x4F481C;  // game data: Vec3

// Object3D fields.
constexpr uint32_t kObjModel = 0, kObjVertexCount = 4, kObjListCount = 8, kObjMaterialCount = 12;
constexpr uint32_t kObjFlags = 16, kObjMaterials = 20, kObjSpare = 24, kObjPosition = 28;
constexpr uint32_t kObjOrientation = 40, kObjCombined = 76, kObjVertices = 112, kObjVertices2 = 116;
constexpr uint32_t kObjView = 120, kObjScreen = 124, kObjSubpixel = 128, kObjList = 132, kObjExtra = 136;
constexpr uint32_t kObjHeaderBytes = 140;

// Object flags (byte +16) and creation options.
constexpr uint32_t kObjFlagPlaced = 0x01;
constexpr uint32_t kObjFlagNearReject = 0x02;
constexpr uint32_t kObjFlagStale = 0x04;
constexpr uint32_t kObjFlagOwnVertices2 = 0x08;
constexpr uint32_t kObjFlagOwnVertices = 0x10;
constexpr uint32_t kObjFlagSubpixel = 0x20;
constexpr uint32_t kObjFlagAltRows = 0x40;
constexpr uint32_t kObjOptionOwnVertices = 1, kObjOptionOwnVertices2 = 2, kObjOptionSubpixel = 4;

// ObjectMaterial (20 bytes per model material).
constexpr uint32_t kObjMatBytes = 20;
constexpr uint32_t kObjMatColour = 0, kObjMatPixel = 4, kObjMatImage = 12, kObjMatHandler = 16;

// ObjectView.
constexpr uint32_t kViewNearDepth = 0x4C7B1C;
constexpr uint32_t kViewMatrix = 0x4C7B20;
constexpr uint32_t kViewPosition = 0x4C7B44;
constexpr uint32_t kViewChanged = 0x52F128;

// ---------------------------------------------------------------------------------------------
// Object polygon drawing.
constexpr uint32_t kObj3dSelectPolygons = 0x4917F7;   // (obj, group or -1)
constexpr uint32_t kObj3dDepthSort = 0x4918E1;        // (obj, count, list)
constexpr uint32_t kObj3dSortPolygons = 0x4919B4;     // (obj)
constexpr uint32_t kObj3dMarkFlatQuads = 0x4919EA;    // (obj)
constexpr uint32_t kDrawObject = 0x491A82;            // (polygon index)
constexpr uint32_t kObj3dDrawPolygonList = 0x491C8A;  // (obj, count, list)
constexpr uint32_t kObj3dDrawPolygons = 0x491D35;     // (obj)
constexpr uint32_t kRasterShadeThickLine = 0x491FA0;  // (x0, y0, x1, y1, width)

// Support routines of the pipeline.
constexpr uint32_t kObj3dShellSort = 0x4A3110;      // (count, keys, values): descending
constexpr uint32_t kObj3dSetDrawArrays = 0x4A31AC;  // (view array, screen array, texture table)
constexpr uint32_t kObj3dPolyNearTest = 0x4A31DF;   // (count, index list) -> 1 when too near
constexpr uint32_t kObj3dQuadDepthFlat = 0x4A3236;  // (index list) -> 1 when flat enough
constexpr uint32_t kObj3dPolyFacing = 0x4A335B;     // (index list) -> twice the signed area
constexpr uint32_t kObj3dPolyFillFlat = 0x4A3390;   // (colour, count, index list)
constexpr uint32_t kObj3dPolyShade = 0x4A346E;      // (count, index list)

// ObjectDrawState.
constexpr uint32_t kDrawMaterials = 0x52F10C;
constexpr uint32_t kDrawPolygons = 0x52F110;
constexpr uint32_t kDrawModel = 0x52F114;
constexpr uint32_t kDrawTexCoords = 0x52F118;
constexpr uint32_t kDrawAltRows = 0x52F11C;
constexpr uint32_t kDrawObjectPtr = 0x52F120;
constexpr uint32_t kDrawTextureList = 0x52F124;
constexpr uint32_t kDrawVertexList = 0x52F12C;
constexpr uint32_t kDrawImage = 0x52F130;
constexpr uint32_t kDrawNearReject = 0x52F13C;
constexpr uint32_t kDrawSourceTexCoords = 0x53017C;
constexpr uint32_t kDrawSourceScreen = 0x530180;
constexpr uint32_t kDrawSourceView = 0x530184;

// Textured routine rows (game data): five rows of three routine addresses.
constexpr uint32_t kTexRowTriangle = 0x4F4828;
constexpr uint32_t kTexRowSecond = 0x4F4834;
constexpr uint32_t kTexRowSecondFlat = 0x4F4840;
constexpr uint32_t kTexRowFirst = 0x4F484C;
constexpr uint32_t kTexRowFirstFlat = 0x4F4858;

constexpr uint32_t kDepthSortMaxKeys = 1000;

// ---------------------------------------------------------------------------------------------
// Routines.
void fx_sin(GuestCpuState& c);
void fx_cos(GuestCpuState& c);
void fx_sin_10bit(GuestCpuState& c);
void fx_cos_10bit(GuestCpuState& c);
void fx_atan2(GuestCpuState& c);
void fx_atan2_10bit(GuestCpuState& c);
void fx_sincos_10bit(GuestCpuState& c);

void mat_mul(GuestCpuState& c);
void vec_mul_mat(GuestCpuState& c);
void vec_translate_array(GuestCpuState& c);
void vec_shift_add_array(GuestCpuState& c);
void vec_mul_mat_array(GuestCpuState& c);
void vec_mul_mat_array_alt(GuestCpuState& c);
void mat_from_angle(GuestCpuState& c);
void mat_from_yaw(GuestCpuState& c);
void mat_from_roll(GuestCpuState& c);
void vec_add(GuestCpuState& c);
void vec_sub(GuestCpuState& c);
void vec_scale(GuestCpuState& c);
void fx_hypot_10bit(GuestCpuState& c);
void vec_length_by_angles(GuestCpuState& c);
void vec_distance(GuestCpuState& c);

void fx_proj_set_table(GuestCpuState& c);
void fx_proj_build_table(GuestCpuState& c);
void vec_project(GuestCpuState& c);
void vec_project_array(GuestCpuState& c);
void fx_proj_set_origin(GuestCpuState& c);
void fx_proj_set_fov(GuestCpuState& c);
void fx_proj_set_fov_angles(GuestCpuState& c);
void vec_project_divide(GuestCpuState& c);
void vec_project_length(GuestCpuState& c);
void vec_project_subpixel(GuestCpuState& c);
void vec_project_array_subpixel(GuestCpuState& c);

void obj3d_prepare_model(GuestCpuState& c);
void obj3d_load_model_file(GuestCpuState& c);
void obj3d_load_model(GuestCpuState& c);
void obj3d_free_model(GuestCpuState& c);
void obj3d_set_model_folder(GuestCpuState& c);
void obj3d_find_material(GuestCpuState& c);
void obj3d_find_vertex(GuestCpuState& c);
void obj3d_find_named_value(GuestCpuState& c);
void obj3d_find_group(GuestCpuState& c);
void obj3d_find_named_entry(GuestCpuState& c);
void obj3d_get_group(GuestCpuState& c);

void obj3d_create(GuestCpuState& c);
void obj3d_destroy(GuestCpuState& c);
void obj3d_set_orientation(GuestCpuState& c);
void obj3d_set_position(GuestCpuState& c);
void obj3d_set_yaw(GuestCpuState& c);
void obj3d_copy_vertices(GuestCpuState& c);
void obj3d_set_view_matrix(GuestCpuState& c);
void obj3d_set_view_position(GuestCpuState& c);
void obj3d_set_near_depth(GuestCpuState& c);
void obj3d_transform(GuestCpuState& c);
void obj3d_project(GuestCpuState& c);
void obj3d_add_morph(GuestCpuState& c);
void obj3d_transform_animated(GuestCpuState& c);
void obj3d_screen_bounds(GuestCpuState& c);
void obj3d_map_material_colours(GuestCpuState& c);
void obj3d_colour_to_pixel(GuestCpuState& c);
void obj3d_update_material_pixel(GuestCpuState& c);
void obj3d_set_material_colour(GuestCpuState& c);
void obj3d_set_material_index(GuestCpuState& c);
void obj3d_set_material_image(GuestCpuState& c);
void obj3d_set_material_handler(GuestCpuState& c);
void obj3d_bind_textures(GuestCpuState& c);

void obj3d_select_polygons(GuestCpuState& c);
void obj3d_depth_sort(GuestCpuState& c);
void obj3d_sort_polygons(GuestCpuState& c);
void obj3d_mark_flat_quads(GuestCpuState& c);
void draw_object(GuestCpuState& c);
void obj3d_draw_polygon_list(GuestCpuState& c);
void obj3d_draw_polygons(GuestCpuState& c);
void raster_shade_thick_line(GuestCpuState& c);

void obj3d_shell_sort(GuestCpuState& c);
void obj3d_set_draw_arrays(GuestCpuState& c);
void obj3d_poly_near_test(GuestCpuState& c);
void obj3d_quad_depth_flat(GuestCpuState& c);
void obj3d_poly_facing(GuestCpuState& c);
void obj3d_poly_fill_flat(GuestCpuState& c);
void obj3d_poly_shade(GuestCpuState& c);
