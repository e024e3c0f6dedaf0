/*
 * Keeps the state of the guest's one window and turns its window calls into messages.
 * RegisterClassA stores the procedure, which CreateWindowExA calls directly with WM_CREATE, so
 * registration has to come first. ShowWindow and DestroyWindow only queue messages. A later
 * registration or creation replaces the stored procedure or record.
 */
#include "host/win32/guest_window.h"

#include <cstring>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/message_queue.h"
#include "host/win32/window_calls.h"

namespace {
uint32_t g_window_procedure = 0;
uint32_t g_window_record = 0;
uint8_t g_key_down[256] = {};

constexpr uint32_t kClassAtom = 0xC001;
constexpr uint32_t kWndClassProcedure = 4;  // offset of the procedure in WNDCLASSA
}  // namespace

// The order is that of the 32-bit CREATESTRUCTA: height comes before width and y before x.
// guest_window_read must list the fields in the same order.
void guest_window_write(uint32_t address, const GuestWindow& w) {
  const uint32_t words[12] = {w.create_param, w.instance, w.menu,  w.parent,      w.height,     w.width,
                              w.y,            w.x,        w.style, w.window_name, w.class_name, w.extended_style};
  for (uint32_t i = 0; i < 12; ++i) guest_w32(address + 4 * i, words[i]);
}

GuestWindow guest_window_read(uint32_t address) {
  GuestWindow w{};
  uint32_t* fields[12] = {&w.create_param, &w.instance, &w.menu,  &w.parent,      &w.height,     &w.width,
                          &w.y,            &w.x,        &w.style, &w.window_name, &w.class_name, &w.extended_style};
  for (uint32_t i = 0; i < 12; ++i) *fields[i] = guest_r32(address + 4 * i);
  return w;
}

uint32_t emu_window_procedure() { return g_window_procedure; }
uint32_t emu_window_record() { return g_window_record; }

// Only the low byte selects the entry, so 0x141 and 0x41 share one and no key value runs past the
// table.
void emu_key_dispatched_set(uint32_t key, bool down) { g_key_down[key & 0xFF] = down ? 1 : 0; }
bool emu_key_dispatched_down(uint32_t key) { return g_key_down[key & 0xFF] != 0; }

uint32_t RegisterClassA(uint32_t args) {
  g_window_procedure = guest_r32(emu_arg(args, 0) + kWndClassProcedure);
  host_log("RegisterClass wndproc %08x", g_window_procedure);
  return kClassAtom;
}

uint32_t CreateWindowExA(uint32_t args) {
  GuestWindow w{};
  w.extended_style = emu_arg(args, 0);
  w.class_name = emu_arg(args, 1);
  w.window_name = emu_arg(args, 2);
  w.style = emu_arg(args, 3);
  w.x = emu_arg(args, 4);
  w.y = emu_arg(args, 5);
  w.width = emu_arg(args, 6);
  w.height = emu_arg(args, 7);
  w.parent = emu_arg(args, 8);
  w.menu = emu_arg(args, 9);
  w.instance = emu_arg(args, 10);
  w.create_param = emu_arg(args, 11);
  uint32_t record = guest_misc_alloc(sizeof(GuestWindow));
  guest_window_write(record, w);
  // Stored before the procedure runs, so code called during WM_CREATE already finds this record.
  g_window_record = record;
  // WM_CREATE is the only creation message; a window without a registered procedure gets none.
  if (g_window_procedure != 0) {
    // The record's guest address travels as the last argument. The procedure's answer is not
    // looked at, and the handle is returned either way.
    const uint32_t words[4] = {kGuestWindowHandle, kWmCreate, 0, record};
    guest_call(g_window_procedure, 4, words);
  }
  return kGuestWindowHandle;
}

uint32_t DestroyWindow(uint32_t) {
  // The procedure is not called here, and the stored procedure and record stay until
  // emu_window_reset.
  emu_message_queue_push(kWmDestroy, 0, 0);
  return 1;
}

uint32_t ShowWindow(uint32_t) {
  // Each one queued while the ring has room; a full ring drops the rest.
  emu_message_queue_push(kWmActivateApp, 1, 0);
  emu_message_queue_push(kWmActivate, 1, 0);
  emu_message_queue_push(kWmSetFocus, 0, 0);
  return 0;
}

void emu_window_reset() {
  g_window_procedure = 0;
  g_window_record = 0;
  std::memset(g_key_down, 0, sizeof g_key_down);
}

// Also removes both pumps and the stop dialog, which have to be set again before they can work.
void emu_window_family_reset() {
  emu_window_reset();
  emu_message_queue_reset();
  emu_host_pump_set(nullptr);
  emu_input_pump_set(nullptr);
  emu_stop_dialog_set(nullptr);
  emu_winmm_reset();
}
