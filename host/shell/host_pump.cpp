/*
 * Runs the host's regular work from inside the game's calls: window messages, exit requests,
 * input, the picture and statistics. Control enters through host_pump, which does nothing until
 * host_pump_start has recorded the main thread. A picture comes from the movie, the GPU race or
 * the frame handoff, goes out through the presenter's callbacks and ends in finish_picture, which
 * counts it. The variables have no lock and belong to that thread. Timing uses the pump's own
 * clock, which keeps going while the host clock is paused.
 */
#include "host/shell/host_pump.h"

#include <atomic>
#include <string>
#include <thread>

#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/host_exit.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pads.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/win32/file_system.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

HostPresenter g_presenter{};
double (*g_clock_source)() = nullptr;
std::thread::id g_main_thread;
bool g_started = false;
uint64_t g_clock_start = 0;

// Far in the past, so the first pump is already due for input.
double g_last_input = -1e9;
bool g_run_limit = false;  // KVR_RUN_S set
double g_run_deadline = 0;
bool g_redraw = false;
double g_notice_expiry = 0;
double g_next_dump = 0;
uint32_t g_dump_counter = 0;

double g_period_start = 0;
bool g_first_period = true;
uint32_t g_period_pictures = 0, g_period_gpu = 0, g_period_steps_start = 0;
double g_period_rumble_low = 0, g_period_rumble_high = 0;
uint32_t g_pictures = 0;

constexpr double kInputEveryMs = 4;
constexpr double kStatsEveryMs = 2000;

bool presenter_works() { return g_presenter.works && g_presenter.works(); }

// Ends a picture: the frame dump when one is due, the presenter's end of frame, the counts.
void finish_picture(bool gpu) {
  std::string dump;
  double now = host_pump_clock_ms();
  if (host_switches().dump_ms > 0 && now >= g_next_dump) {
    // Counted from now, not from the missed due time, so a long gap gives one dump instead of a
    // burst.
    g_next_dump = now + host_switches().dump_ms;
    ++g_dump_counter;
    char name[64];
    std::snprintf(name, sizeof name, "w%04u_%07u.bmp", g_dump_counter, static_cast<uint32_t>(host_clock_ms()));
    dump = host_path_join(host_path_join(host_user_folder(), "frames"), name);
    emu_make_parent_folders(dump.c_str());
  }
  if (g_presenter.frame_end) g_presenter.frame_end(dump.empty() ? nullptr : dump.c_str());
  ++g_pictures;
  ++g_period_pictures;
  if (gpu) ++g_period_gpu;
}

// Shows at most one new picture, trying the movie, then the GPU race, then a software frame. A
// requested redraw is used up by whichever picture is shown, and repeats the last one only when
// nothing new is there.
void present() {
  double now = host_clock_ms();
  if (g_presenter.movie_playing && g_presenter.movie_playing()) {
    // A software frame waiting behind the movie is dropped, or it would appear late when the movie
    // ends.
    frame_handoff_drop();
    // The redraw request is cleared only after the movie has really presented, so it survives a
    // pass without a picture.
    if (g_presenter.movie_present && g_presenter.movie_present(g_redraw)) {
      g_redraw = false;
      finish_picture(false);
    }
    return;
  }
  FrameHandoff shown = frame_handoff_snapshot();
  if (shown.gpu_race_on_screen) {
    frame_handoff_drop();
    uint8_t palette[768];
    if (frame_handoff_take_gpu_redraw(palette)) {
      g_redraw = false;
      if (g_presenter.gpu_draw && g_presenter.gpu_draw(palette)) finish_picture(true);
    } else if (g_redraw) {
      g_redraw = false;
      present_frame();
    }
    return;
  }
  // A frame still young is left for a later pump; the pause state is passed in because the host
  // clock, and with it the frame's age, stands still then.
  if (shown.pixels && !frame_handoff_is_young(shown, now, host_clock_paused() != 0)) {
    FrameHandoff frame{};
    if (frame_handoff_take(&frame)) {
      g_redraw = false;
      if (g_presenter.present) g_presenter.present(frame);
      finish_picture(false);
      return;
    }
  }
  if (g_redraw) {
    g_redraw = false;
    present_frame();
  }
}

// The period's highest rumble levels: sampled on every pass, so a short kick between two lines
// still shows.
void rumble_peaks_sample() {
  FfRumbleLevels r = host_pads_rumble_levels();
  if (r.low > g_period_rumble_low) g_period_rumble_low = r.low;
  if (r.high > g_period_rumble_high) g_period_rumble_high = r.high;
}

void statistics(double now) {
  rumble_peaks_sample();
  if (now - g_period_start < kStatsEveryMs) return;
  uint32_t steps = g_presenter.race_steps ? g_presenter.race_steps() : 0;
  // The first period only sets the baseline: its step count would start from 0 rather than from a
  // reading.
  if (host_switches().diag && !g_first_period) {
    double seconds = (now - g_period_start) / 1000.0;
    host_log("stats %.0fs: shown %.1f/s (race frames by the GPU %.1f/s) | steps %.1f/s | audio peak %.2f | rumble peak "
             "%.2f %.2f",
             host_clock_ms() / 1000.0, g_period_pictures / seconds, g_period_gpu / seconds,
             (steps - g_period_steps_start) / seconds, g_presenter.audio_peak ? g_presenter.audio_peak() : 0.0,
             g_period_rumble_low, g_period_rumble_high);
  }
  g_first_period = false;
  g_period_start = now;
  g_period_pictures = g_period_gpu = 0;
  g_period_steps_start = steps;
  g_period_rumble_low = g_period_rumble_high = 0;
}

}  // namespace

void host_pump_set_presenter(const HostPresenter& presenter) { g_presenter = presenter; }

double host_pump_clock_ms() {
  if (g_clock_source) return g_clock_source();
  uint64_t now = platform_counter_now();
  // The first call defines time 0. The subtraction comes before the conversion to double, which
  // keeps precision when the counter is large.
  if (g_clock_start == 0) g_clock_start = now;
  return static_cast<double>(now - g_clock_start) * 1000.0 / static_cast<double>(platform_counter_frequency());
}

void host_pump_start() {
  g_main_thread = std::this_thread::get_id();
  g_started = true;
  double now = host_pump_clock_ms();
  g_period_start = now;
}

void host_pump_run_limit_start(double seconds) {
  // A negative number of seconds means no limit; 0 ends the program at the next pump.
  g_run_limit = seconds >= 0;
  g_run_deadline = host_pump_clock_ms() + seconds * 1000.0;
}

void host_pump() {
  // Calls from other threads return at once, since the window's messages and all state here belong
  // to the main thread.
  if (!g_started || std::this_thread::get_id() != g_main_thread) return;
  if (host_process_stopping()) {
    // A fatal stop or a crash report shows its dialog on its own thread, owned by the window: the
    // dialog cannot open or close unless the window's thread answers its messages. Nothing else
    // runs; the stop's own exit code ends the process.
    platform_window_pump();
    return;
  }
  platform_window_pump();
  // host_exit does not return, so nothing below runs once the window is asked to close.
  if (host_window_close_requested()) host_exit();
  double now = host_pump_clock_ms();
  if (g_run_limit && now >= g_run_deadline) host_exit();
  if (now - g_last_input >= kInputEveryMs) {
    g_last_input = now;
    host_input_pump(now);
  }
  if (g_notice_expiry > 0 && now >= g_notice_expiry) {
    g_notice_expiry = 0;
    if (g_presenter.notice_clear) g_presenter.notice_clear();
    // The picture on screen still carries the notice, so it has to be drawn again without it.
    g_redraw = true;
  }
  // Comes after input and notice expiry, so a redraw requested above is shown in this same pump.
  if (presenter_works()) present();
  statistics(now);
}

void host_pump_set_clock(double (*clock_ms)()) { g_clock_source = clock_ms; }

void host_pump_request_redraw() { g_redraw = true; }

void host_pump_notice_expires(uint32_t ms) { g_notice_expiry = host_pump_clock_ms() + ms; }

// Repeats the current picture without taking a new frame. If the GPU cannot draw the race, it
// falls back to the last presented picture.
void present_frame() {
  if (!presenter_works()) return;
  if (g_presenter.movie_playing && g_presenter.movie_playing()) {
    if (g_presenter.movie_present && g_presenter.movie_present(true)) finish_picture(false);
    return;
  }
  FrameHandoff shown = frame_handoff_snapshot();
  if (shown.gpu_race_on_screen && g_presenter.gpu_draw && g_presenter.gpu_draw(shown.latest_palette)) {
    finish_picture(true);
    return;
  }
  if (g_presenter.present_last) g_presenter.present_last();
  finish_picture(false);
}

uint32_t host_pump_pictures() { return g_pictures; }

void host_pump_reset() {
  g_presenter = HostPresenter{};
  g_clock_source = nullptr;
  g_started = false;
  g_clock_start = 0;
  g_last_input = -1e9;
  g_run_limit = false;
  g_run_deadline = 0;
  g_redraw = false;
  g_notice_expiry = 0;
  g_next_dump = 0;
  g_dump_counter = 0;
  g_period_start = 0;
  g_first_period = true;
  g_period_pictures = g_period_gpu = g_period_steps_start = 0;
  g_period_rumble_low = g_period_rumble_high = 0;
  g_pictures = 0;
}
