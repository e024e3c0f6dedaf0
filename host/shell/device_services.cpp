/*
 * Connects the presenter, movies, sound, input and exit code to the shell by filling tables of
 * function pointers and registering each with the part that calls through it. The install function
 * at the end only registers; the small adapters above it run later, when start-up, the pump or the
 * window uses its table. Adapters bridge differences in signature, such as a bool that the
 * presenter takes as 1 or 0. The window's table is filled in a second step, by a function that
 * start-up receives here.
 */
#include "host/shell/device_services.h"

#include "devices/ddraw/frame_handoff.h"
#include "devices/dsound/audio_thread.h"
#include "devices/dsound/dsound.h"
#include "devices/dsound/dsound_mixer.h"
#include "devices/input/dinput_devices.h"
#include "devices/input/ff_effects.h"
#include "devices/input/ff_library.h"
#include "devices/input/input_guest_pump.h"
#include "devices/movie/movie_player.h"
#include "devices/present/present_enhanced.h"
#include "devices/present/presenter.h"
#include "enhance/fixes/fix_config_save.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "enhance/fixes/fix_movies.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "enhance/widescreen/widescreen.h"
#include "host/runtime/log.h"
#include "host/shell/host_exit.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pump.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/shell/startup.h"
#include "host/win32/api_binding.h"
#include "platform/gpu.h"

namespace {

// The log sink goes in before present_init, so that lines the GPU layer reports while initialising
// can reach the log. Passing the line through "%s" keeps a percent sign in it from being read as a
// format. Only a result of 1 counts as started.
bool presenter_start(void* window) {
  gpu_set_log_sink([](const char* line) { host_log("%s", line); });
  return present_init(window) == 1;
}

void present_handoff_frame(const FrameHandoff& frame) {
  present_indexed_frame(frame.pixels, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height),
                        frame.pitch, frame.palette);
}

// Hands over no pixels and zero sizes, only the palette of the latest snapshot, or null while the
// snapshot has none.
void present_last_frame() {
  FrameHandoff shown = frame_handoff_snapshot();
  present_indexed_frame(nullptr, 0, 0, 0, shown.has_latest_palette ? shown.latest_palette : nullptr);
}

// A null path means no dump is wanted. The request comes first so that it is already pending when
// the frame ends.
void present_end(const char* dump_path) {
  if (dump_path) present_dump_request(dump_path);
  present_frame_end();
}

void movie_setup() {
  MoviePlayerServices services{};
  services.movie_audio_open = movie_audio_open;
  services.movie_audio_close = movie_audio_close;
  services.movie_audio_write = movie_audio_write;
  services.movie_audio_clock = movie_audio_clock;
  services.movie_audio_queued = movie_audio_queued;
  services.present_movie_frame = present_movie_frame;
  movie_player_set_services(services);
  fix_movie_set_ops(&movie_ops());
}

// The argument is ignored: the window comes from host_window(). Input is initialised before its
// poll and rumble functions are given to the pads.
void input_start(void*) {
  input_dinput_init(host_window(), input_dinput_settings_from(host_settings()));
  host_pads_set_dinput_poll(input_dinput_poll);
  host_pads_set_rumble_mix(ff_rumble_mix);
  input_guest_pump_install();
}

void window_services_add(HostWindowServices* services) {
  services->present_resize = [](int32_t, int32_t) { present_resize(); };
  services->present_scanlines_set = [](bool on) { present_scanlines_set(on ? 1 : 0); };
  // The text is set at once and the pump is told its duration; the pump's own table holds
  // notice_clear, which removes the text by setting null.
  services->notice = [](const char* text, uint32_t ms) {
    present_notice_set(text);
    host_pump_notice_expires(ms);
  };
  services->devices_rescan = input_dinput_rescan;
  services->gpu_counts = present_enhanced_counts;
}

}  // namespace

void host_device_services_install() {
  HostStartupServices startup{};
  startup.presenter_start = presenter_start;
  startup.movie_setup = movie_setup;
  startup.scanlines_set = [](bool on) { present_scanlines_set(on ? 1 : 0); };
  startup.input_start = input_start;
  startup.audio_start = audio_thread_start;
  startup.window_services_add = window_services_add;
  host_startup_set_services(startup);

  HostPresenter presenter{};
  // A function, not a stored result: the tables are installed before start-up, when the presenter
  // has not started, so the answer must be asked for at the time of use.
  presenter.works = host_startup_presenter_started;
  presenter.present = present_handoff_frame;
  presenter.present_last = present_last_frame;
  presenter.movie_playing = movie_pump_playing;
  presenter.movie_present = movie_pump_present;
  presenter.frame_end = present_end;
  presenter.notice_clear = [] { present_notice_set(nullptr); };
  presenter.audio_peak = audio_thread_peak_take;
  presenter.gpu_draw = present_enhanced_frame;
  presenter.race_steps = race_step_count;
  host_pump_set_presenter(presenter);

  // The Enhanced 3D capture hands its frames to the presenter's drawing of captured frames, which
  // makes the GPU renderer able to show them.
  FrameHandoffHooks hooks{};
  hooks.presenter_started = host_startup_presenter_started;
  hooks.enh_enabled = [] { return host_options().enhanced; };
  hooks.enh_capture_depth = enh_capture_depth;
  hooks.enh_overlay_update = enh_capture_refresh;
  hooks.enh_overlay_reset = enh_capture_forget;
  hooks.present_enhanced_upload = present_enhanced_upload;
  hooks.enh_extra_frame_active = extra_frame_car_missing;
  hooks.wide_view_shown = wide_view_current;
  frame_handoff_set_hooks(hooks);
  enh_capture_set_renderer(present_enhanced_ready);

  HostExitServices exit{};
  exit.game_reached_menu = fix_first_menu_reached;
  exit.game_config_save = fix_game_config_save;
  exit.input_release = input_dinput_release;
  exit.audio_stop = [] {
    movie_close();  // its sound thread feeds the mixer
    audio_thread_stop();
  };
  host_exit_set_services(exit);
}
