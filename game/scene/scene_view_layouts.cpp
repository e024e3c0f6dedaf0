// View descriptors: giving a descriptor its layout and window, loading the projection for it,
// making one of a camera's views current, and the race-start set-up of the three descriptors.
#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_view.h"
#include "host/runtime/scheduler.h"

using namespace scene_camera;

namespace {

// A layout holds one window index per view set, as consecutive 32-bit words; the result is an
// index for window_at, not an address.
uint32_t layout_window(uint32_t layout, uint32_t view_set) { return guest_r32(layout + kVlWindows + 4 * view_set); }

// view_set_window_projection for window `w` and field of view `fov`.
void window_projection(GuestCpuState& c, uint32_t w, uint32_t fov, uint32_t caller) {
  push(c, fov);  // removed by the routine
  // The origin is the window's position plus its inner offset. The size is the full width and
  // height, not the drawn size that the walk clip uses.
  call_regs(c, kViewSetWindowProjection, caller, guest_r32(w + kVwX) + guest_r32(w + kVwLeft),
            guest_r32(w + kVwY) + guest_r32(w + kVwTop), guest_r32(w + kVwWidth), guest_r32(w + kVwHeight));
}

// The descriptor's current layout index and layout pointer.
void set_layout(uint32_t d, uint32_t index) {
  // Index and pointer must change together: view_reapply_layout goes by the index, while
  // view_next_layout and view_select_set follow the pointer.
  guest_w32(d + kVdLayout, index);
  guest_w32(d + kVdLayoutPtr, layout_at(index));
}

// The comparison is unsigned, so a negative number such as 0xFFFFFFFF also ends up as set 2.
uint32_t clamp_set(uint32_t n) { return n < 2 ? n : 2; }

}  // namespace

// Gives descriptor eax the window numbered edx, sets up the backdrop columns for it and rebuilds
// the projection table. The layout fields are left alone, so callers that change the layout call
// set_layout first.
void set_view_projection(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kSetViewProjection;
  const uint32_t d = c.eax, index = c.edx;
  const uint32_t w = window_at(index);
  guest_w32(d + kVdWindow, index);
  guest_w32(d + kVdWindowPtr, w);
  const int32_t fov = guest_rs32(d + kVdFov), width = guest_rs32(w + kVwWidth);
  // call_regs fills four registers, so the descriptor is put in esi separately, before the call.
  c.esi = d;
  // The division comes before the factor 5 and drops the fraction: a field of view of 60 gives
  // 15360 / 360 = 42 and a step of 210, not 213. The result is then cut to 16 bits and
  // sign-extended.
  const int32_t step = x86_i32(x86_sx16(x86_u32(mul(5, mul(fov, 256) / 360))));
  // The vertical scale is 16.16, so the last value is too: width 640 at scale 0x10000 gives
  // 131072, or 2.0.
  call_regs(c, kSceneSetupBackdropColumns, self, x86_u32(width), x86_u32(fov / 2), x86_u32(step),
            x86_u32(mul(width, guest_rs32(w + kVwVerticalScale)) / 320));
  window_projection(c, w, x86_u32(fov), self);
  // The table builder gets no arguments and works from the projection state, so origin and field
  // of view have to be set before it.
  call(c, kFxProjBuildTable, self);
  ret(c);
}

void view_set_window_projection(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewSetWindowProjection;
  const uint32_t x = c.eax, y = c.edx, width = c.ebx, height = c.ecx;
  // The field of view comes on the stack because the four registers are taken by the window.
  // Returning with 4 removes it, which is why window_projection does not adjust esp after its
  // push.
  const int32_t fov = arg<0, int32_t>(c);
  call_args(c, kFxProjSetOrigin, self, {x, y});
  // Half the angle is passed for both directions, rounded toward zero, so 65 gives 32.
  call_args(c, kFxProjSetFov, self, {x86_u32(fov / 2), x86_u32(fov / 2), width, height});
  ret(c, 4);
}

void view_load_projection(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Rebuilds the projection from what the descriptor already holds; window, layout and backdrop
  // columns stay as they are.
  const uint32_t d = c.eax;
  window_projection(c, guest_r32(d + kVdWindowPtr), guest_r32(d + kVdFov), kViewLoadProjection);
  call(c, kFxProjBuildTable, kViewLoadProjection);
  ret(c);
}

// Makes the primary view (edx 0) or the secondary view (any other value) of camera eax current. It
// selects the table stored in the descriptor instead of building one, so view_setup_all must have
// filled kVdTable beforehand.
void view_activate(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewActivate;
  const uint32_t cam = c.eax;
  const bool primary = c.edx == 0;
  const uint32_t d = guest_r32(cam + (primary ? kCamPrimaryView : kCamSecondaryView));
  guest_w32(kCurrentViewDescriptor, d);
  // The descriptor is a pointer read from the camera, but the matrix lies inside the camera
  // itself, so its address is computed. Later changes to that matrix show through this pointer at
  // once.
  guest_w32(kCurrentViewMatrix, cam + (primary ? kCamPrimaryMatrix : kCamSecondaryMatrix));
  const uint32_t w = guest_r32(d + kVdWindowPtr);
  call_args(c, kFxProjSetOrigin, self,
            {guest_r32(w + kVwX) + guest_r32(w + kVwLeft), guest_r32(w + kVwY) + guest_r32(w + kVwTop)});
  const uint32_t half = x86_u32(guest_rs32(d + kVdFov) / 2);
  call_args(c, kFxProjSetFov, self, {half, half, guest_r32(w + kVwWidth), guest_r32(w + kVwHeight)});
  call_args(c, kFxProjSetTable, self, {guest_r32(d + kVdTable)});
  // The centre is read, offset and written back shifted to the same two words. Repeating this step
  // without a fresh centre would shift it twice. The offset is added before the shift, so it is in
  // the centre's own units: centre 320 with shift 4 becomes 5120.
  uint32_t cx = guest_r32(kProjCentreX), cy = guest_r32(kProjCentreY);
  if (primary) {
    cx += guest_r32(kScreenCentreOffsetX);
    cy += guest_r32(kScreenCentreOffsetY);
  }
  const uint32_t shift = guest_r8(kScreenPointShift);
  guest_w32(kProjCentreX, x86_shl32(cx, shift));
  guest_w32(kProjCentreY, x86_shl32(cy, shift));
  ret(c);
}

void view_apply_layout(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // The index is used as it comes; callers that may hold a negative one test it first.
  const uint32_t d = c.eax, index = c.edx, view_set = c.ebx;
  set_layout(d, index);
  call_regs(c, kSetViewProjection, kViewApplyLayout, d, layout_window(layout_at(index), view_set));
  guest_w32(kViewChangedFlag, 1);
  ret(c);
}

void view_apply_layout_current(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const int32_t index = x86_i32(c.eax);
  const uint32_t view_set = c.edx;
  uint32_t result = 0;
  // A negative index changes nothing and returns 0; any other index is applied to the current
  // primary view and returns 1.
  if (index >= 0) {
    call_regs(c, kViewApplyLayout, kViewApplyLayoutCurrent, current_primary_view(), x86_u32(index), view_set);
    result = 1;
  }
  c.eax = result;
  ret(c);
}

void view_reapply_layout(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t d = current_primary_view();
  const int32_t index = guest_rs32(d + kVdLayout);
  // Runs the whole set-up again for the layout already in place, picking up a changed window or
  // view set. A negative stored index is skipped.
  if (index >= 0) call_regs(c, kViewApplyLayout, kViewReapplyLayout, d, x86_u32(index), guest_r32(kViewSet));
  ret(c);
}

void view_reset_layout(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Goes to layout 0 itself, not to the descriptor's kVdDefaultLayout.
  call_regs(c, kViewApplyLayout, kViewResetLayout, current_primary_view(), 0, guest_r32(kViewSet));
  ret(c);
}

void view_next_layout(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t d = current_primary_view();
  // The order of layouts is data: each names its successor, and a negative one means the view
  // stays where it is.
  const int32_t next = guest_rs32(guest_r32(d + kVdLayoutPtr) + kVlNext);
  if (next >= 0) call_regs(c, kViewApplyLayout, kViewNextLayout, d, x86_u32(next), guest_r32(kViewSet));
  ret(c);
}

void view_select_set(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t v = clamp_set(c.eax);
  // The clamped number is compared, so asking for 5 while set 2 is active does nothing and spares
  // the table rebuild. On a change the layout stays and its window for the new set is used;
  // kViewChangedFlag is not raised.
  if (v != guest_r32(kViewSet)) {
    guest_w32(kViewSet, v);
    const uint32_t d = current_primary_view();
    call_regs(c, kSetViewProjection, kViewSelectSet, d, layout_window(guest_r32(d + kVdLayoutPtr), v));
  }
  ret(c);
}

void view_cycle_set(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Runs 0, 1, 2, 0; the result stays below 3, so no clamp is needed.
  const uint32_t v = (guest_r32(kViewSet) + 1) % 3;
  guest_w32(kViewSet, v);
  const uint32_t d = current_primary_view();
  call_regs(c, kSetViewProjection, kViewCycleSet, d, layout_window(guest_r32(d + kVdLayoutPtr), v));
  ret(c);
}

void view_set_screen_layout(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t d = kViewDescriptorScreen;
  // eax is an offset from the default layout, not a layout number: default 3 with offset 1 selects
  // 4. The screen descriptor is used whichever view is current.
  const uint32_t index = guest_r32(d + kVdDefaultLayout) + c.eax;
  set_layout(d, index);
  call_regs(c, kSetViewProjection, kViewSetScreenLayout, d, layout_window(layout_at(index), guest_r32(kViewSet)));
  guest_w32(kViewChangedFlag, 1);
  ret(c);
}

void view_setup_layouts(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewSetupLayouts;
  const uint32_t offset = c.eax;
  const uint32_t d = kViewDescriptors;
  const uint32_t index = guest_r32(d + kVdDefaultLayout);
  const uint32_t v = clamp_set(c.edx);
  // The set must be stored before view_set_screen_layout is called below, because that routine
  // reads kViewSet rather than being given it.
  guest_w32(kViewSet, v);
  set_layout(d, index);
  call_regs(c, kSetViewProjection, self, d, layout_window(layout_at(index), v));
  call_regs(c, kViewSetScreenLayout, self, offset);
  guest_w32(kViewChangedFlag, 1);
  ret(c);
}

void view_get_state(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t d = kViewDescriptorScreen;
  // eax and edx are addresses to write to. The layout goes out as its distance from the default,
  // the same form that view_set_screen_layout accepts, so a saved state can be passed back. eax is
  // overwritten last, after its use as an address.
  guest_w32(c.edx, guest_r32(kViewSet));
  const uint32_t diff = guest_r32(d + kVdLayout) - guest_r32(d + kVdDefaultLayout);
  guest_w32(c.eax, diff);
  c.eax = diff;
  ret(c);
}

void view_fit_window(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // The window chain is game data; a chain with no window narrow enough ends after visiting as
  // many windows as a layout set holds, at the last window it reached.
  for (uint32_t step = 0; step < kViewWindowsPerSet; ++step) {
    const uint32_t d = current_primary_view();
    // set_view_projection stores the new window index in the descriptor, so every pass goes on
    // from the window the last one reached. The width is tested after the move, so at least one
    // step is made even if the starting window was narrow enough.
    const uint32_t next = guest_r32(window_at(guest_r32(d + kVdWindow)) + kVwNext);
    call_regs(c, kSetViewProjection, kViewFitWindow, d, next);
    if (guest_rs32(guest_r32(d + kVdLayoutPtr) + kVlWidest) >= guest_rs32(window_at(next) + kVwWidth)) break;
    guest_loop_tick();
  }
  ret(c);
}

void view_set_model_heights(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  // The row is chosen by the layout set and by the model number in eax. Windows 0 and 1 get the
  // full height and window 2 half, rounded toward zero: 133 gives 66, which is also returned.
  const int32_t v = guest_rs32(kModelViewHeights + kModelViewHeightsSetBytes * guest_r32(kLayoutSet) +
                               kModelViewHeightsRowBytes * c.eax);
  guest_w32(window_at(0) + kVwDrawnHeight, x86_u32(v));
  guest_w32(window_at(1) + kVwDrawnHeight, x86_u32(v));
  guest_w32(window_at(2) + kVwDrawnHeight, x86_u32(v / 2));
  c.eax = x86_u32(v / 2);
  ret(c);
}

void view_setup_all(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewSetupAll;
  // Each descriptor gets its default layout with the window of view set 0, whatever kViewSet
  // holds. The screen layout offset is added for the second descriptor alone.
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t d = kViewDescriptors + kViewDescriptorBytes * k;
    uint32_t index = guest_r32(d + kVdDefaultLayout);
    if (k == 1) index += guest_r32(kViewScreenLayoutOffset);
    set_layout(d, index);
    call_regs(c, kSetViewProjection, self, d, layout_window(layout_at(index), 0));
    guest_w32(kViewChangedFlag, 1);
  }
  const uint32_t d0 = kViewDescriptors, d1 = kViewDescriptorScreen, d2 = kViewDescriptorRear;
  // The loop ended with the third descriptor's projection, so the first one's is built again
  // before its table is put aside.
  window_projection(c, guest_r32(d0 + kVdWindowPtr), guest_r32(d0 + kVdFov), self);
  call(c, kFxProjBuildTable, self);
  // Selecting the rear table returns the one in use until then. The next build therefore fills the
  // rear table and leaves the saved one intact. Descriptors 0 and 1 share the saved table.
  guest_w32(kSavedProjectionTable, call_args(c, kFxProjSetTable, self, {kRearProjectionTable}));
  window_projection(c, guest_r32(d2 + kVdWindowPtr), guest_r32(d2 + kVdFov), self);
  call(c, kFxProjBuildTable, self);
  guest_w32(d0 + kVdTable, guest_r32(kSavedProjectionTable));
  guest_w32(d1 + kVdTable, guest_r32(kSavedProjectionTable));
  guest_w32(d2 + kVdTable, kRearProjectionTable);
  const uint32_t car = race_car_at(guest_r32(kLocalPlayerIndex));
  const uint32_t spec = guest_r32(car + car::kSpec);
  const uint32_t eye = guest_r32(spec + kCarSpecEyeHeight);
  // The car's eye height goes into the second word, y, of the offset of both camera modes.
  guest_w32(camera_mode_row(kModeInCar) + kCmOffset + 4, eye);
  guest_w32(camera_mode_row(kModeChase) + kCmOffset + 4, eye);
  call_regs(c, kViewSetModelHeights, self, guest_r32(car + car::kCarModel));
  // Window y is height * k / 200. A spec value of 128 gives k = 20, so a window 200 high moves to
  // y 20 and one 100 high to y 10. This comes after the projections above, so it takes effect when
  // an origin is next set, as in view_activate.
  const int32_t k = sub(guest_rs32(spec + kCarSpecViewWindow), 108);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = kViewWindows + kViewWindowBytes * guest_r32(kViewLayouts + kVlWindows + 4 * i);
    guest_w32(w + kVwY, x86_u32(idiv(mul(guest_rs32(w + kVwHeight), k), 200, self)));
  }
  // The second layout set is based on 480 lines: k = 20 becomes 48. The fraction is lost here,
  // before the height is multiplied in, so k = 21 gives 50.
  const int32_t k2 = mul(k, 480) / 200;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = kViewWindows + kViewWindowSetBytes +
                       kViewWindowBytes * guest_r32(kViewLayouts + kViewLayoutSetBytes + kVlWindows + 4 * i);
    guest_w32(w + kVwY, x86_u32(idiv(mul(guest_rs32(w + kVwHeight), k2), 480, self)));
  }
  ret(c);
}
