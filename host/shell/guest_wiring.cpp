/*
 * Connects the guest-side modules to the host side by handing function pointers over, so that
 * neither has to call the other by name. One group registers the API bindings, another fills hook
 * structures for file access and race steps, and a third names the dialogs for stops. Each
 * function only stores pointers; the work happens later, when the emulated calls, the race step or
 * a crash run through them.
 */
#include "host/shell/guest_wiring.h"

#include "devices/ddraw/ddraw.h"
#include "devices/dsound/dsound.h"
#include "devices/input/ff_library.h"
#include "devices/input/input_guest_pump.h"
#include "devices/net/ipx_socket.h"
#include "devices/net/lan_transport.h"
#include "enhance/extra_track/extra_track_path.h"
#include "enhance/extra_track/extra_track_texture.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/render3d/race_frame.h"
#include "enhance/tools/autopilot.h"
#include "enhance/tools/race_step.h"
#include "host/runtime/crash_report.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/shell/dialogs.h"
#include "host/shell/fatal_dialog.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pump.h"
#include "host/win32/api_binding.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "host/win32/message_queue.h"
#include "host/win32/window_calls.h"

void host_imports_bind() {
  ddraw_register();
  dsound_register();
  emu_api_set_ipx_lookup(ipx_api_lookup);
  emu_api_set_ff_lookup(ff_api_lookup);
}

void host_crash_dialog(const char* text) {
  host_dialogs_set_no_pause(true);
  host_message_ok(host_dialog_owner(), kPlatformIconError, text);
}

void host_file_hooks_install() {
  // Value-initialised, so a hook that is not assigned below stays null.
  EmuFsHooks hooks{};
  hooks.path_redirect = extra_track_path_map;
  hooks.read_overlay_open = extra_track_texture_open;
  hooks.read_overlay = extra_track_texture_overlay;
  emu_fs_set_hooks(hooks);
}

void host_race_hooks_install() {
  RaceStepHooks step{};
  step.step_noted = host_race_step_note;
  step.net_game_active = ipx_game_active;
  step.autopilot_step = tool_autopilot_step;
  race_step_set_hooks(step);
  // The input pump pulls the step count and the autopilot's keys through these sources when it
  // needs them.
  input_race_steps_source_set(race_step_count);
  input_autopilot_keys_source_set(autopilot_keys);
  GameFixSources steering{};
  steering.analog_steer = analog_steer;
  // This source runs on guest threads, while the input pass writes the value on the main thread;
  // the value is atomic for that reason.
  steering.autopilot_stick = autopilot_stick;
  game_fix_set_sources(steering);
  race_frame_set_note(input_race_frame_note);
}

void host_guest_hooks_install() {
  host_file_hooks_install();
  host_race_hooks_install();
  emu_stop_dialog_set(host_stop_dialog);
  emu_host_pump_set(host_pump);
  guest_set_handle_source(emu_handle_new);
}

void host_stop_dialogs_install() {
  host_crash_set_dialog(host_crash_dialog);
  host_fatal_set_dialog(host_fatal_dialog);
}
