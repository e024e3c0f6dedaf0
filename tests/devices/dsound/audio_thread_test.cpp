// The audio thread on the scripted sink, step by step on a driven clock, and the real thread
// started and stopped on the backend's own device (none headless; whatever the system has on
// Windows).
#include "devices/dsound/audio_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "platform/audio.h"
#include "platform/thread.h"
#include "tests/kit/captured_log.h"

namespace {

const char kNoDeviceLine[] = "audio: no output device; the game runs without sound until one appears";

std::string open_line(uint32_t frames) {
  char text[96];
  std::snprintf(text, sizeof text, "audio: WASAPI device open, buffer %u frames", frames);
  return text;
}

// ---- the fakes the step-by-step tests run on ----

double g_now = 0;          // the thread's clock
double g_sleep_extra = 0;  // what a sleep takes beyond (or short of) what was asked
std::vector<uint32_t> g_sleeps;
std::vector<uint32_t> g_mix_calls;  // frames asked for per mixer call
uint64_t g_mixed = 0;               // frames mixed so far: the pattern's frame counter
float g_level = 0.5f;
uint32_t g_rate = 0;

double fake_now() { return g_now; }
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_now += std::max(0.0, ms + g_sleep_extra);
}

// Frame k of the mixer's output: left level * f(k) / 2, right -level * f(k + 1), f(k) = (k mod 4) / 3;
// its peak is |level|, reached on the side of the opposite sign.
float pattern(uint64_t k) { return static_cast<float>(k % 4) / 3.0f; }
void fake_mix(float* out, uint32_t frames) {
  g_mix_calls.push_back(frames);
  for (uint32_t j = 0; j < frames; ++j) {
    out[2 * j] = g_level * pattern(g_mixed + j) / 2;
    out[2 * j + 1] = -g_level * pattern(g_mixed + j + 1);
  }
  g_mixed += frames;
}
void fake_rate(uint32_t rate) { g_rate = rate; }

class AudioThreadSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    g_sleep_extra = 0;
    g_sleeps.clear();
    g_mix_calls.clear();
    g_mixed = 0;
    g_level = 0.5f;
    g_rate = 0;
    host_clock_pause(0);
    platform_audio_script_begin();
    audio_thread_set_hooks(AudioThreadHooks{fake_now, fake_sleep, fake_mix, fake_rate});
    audio_thread_peak_take();
  }
  void TearDown() override {
    audio_thread_end();
    host_clock_pause(0);
    platform_audio_script_end();
    audio_thread_set_hooks(AudioThreadHooks{});
    audio_thread_peak_take();
  }

  // Passes until the thread's clock reaches `ms` (at most `limit` passes).
  void run_until(double ms, uint32_t limit = 100000) {
    for (uint32_t i = 0; i < limit && g_now < ms; ++i) audio_thread_pass();
    ASSERT_GE(g_now, ms) << "the passes stopped moving the clock";
  }

  // Begins, plugs a device and runs the pass that opens it.
  void open_device(uint32_t buffer_frames) {
    platform_audio_script_plug(buffer_frames);
    audio_thread_begin();
    audio_thread_pass();
    ASSERT_TRUE(audio_thread_view().device_open);
    g_mix_calls.clear();
  }

  std::vector<float> written(uint64_t first, uint32_t frames) {
    std::vector<float> out(size_t{frames} * 2);
    out.resize(size_t{platform_audio_script_samples(first, frames, out.data())} * 2);
    return out;
  }

  CapturedLog log;
};

// ---- without a device ----

TEST_F(AudioThreadSteps, NoDeviceAtStartIsLoggedOnceAndRetriedEveryTwoSeconds) {
  audio_thread_begin();
  EXPECT_EQ(g_rate, 48000u);
  audio_thread_pass();
  EXPECT_EQ(platform_audio_script_record().opens, 1u) << "the first attempt is at once";
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u);
  EXPECT_TRUE(log.has(kNoDeviceLine));
  EXPECT_EQ(g_mix_calls, std::vector<uint32_t>{480}) << "a failed attempt still mixes its 10 ms";
  EXPECT_EQ(g_sleeps, std::vector<uint32_t>{10});

  run_until(1999);
  EXPECT_EQ(platform_audio_script_record().opens, 1u);
  run_until(2001);
  EXPECT_EQ(platform_audio_script_record().opens, 2u);
  run_until(8001);
  EXPECT_EQ(platform_audio_script_record().opens, 5u) << "attempts at 0, 2, 4, 6 and 8 s";
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u) << "reported once until a device opens";
  EXPECT_EQ(log.count_containing("audio: WASAPI"), 0u);
}

// Whatever a sleep really takes, the silent passes mix 48 frames for every millisecond of the
// thread's clock: the silence clock runs with the frames mixed and never far from now.
TEST_F(AudioThreadSteps, SilentPassesKeepPaceWithTheClock) {
  struct Case {
    const char* name;
    double sleep_extra;
  } cases[] = {{"exact sleeps", 0.0}, {"oversleeping", 0.7}, {"undersleeping", -3.0},
                 {"coarse timer", 6.5}, {"very coarse timer", 9.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g_sleep_extra = c.sleep_extra;
    audio_thread_begin();
    for (uint32_t i = 0; i < 5000 && g_now < 5000; ++i) {
      audio_thread_pass();
      AudioThreadView v = audio_thread_view();
      ASSERT_EQ(static_cast<double>(g_mixed), 48.0 * v.silence_clock_ms) << "pass " << i;
      ASSERT_LT(std::fabs(v.silence_clock_ms - g_now), 25.0) << "pass " << i;
    }
    EXPECT_GE(g_now, 5000);
    EXPECT_NEAR(static_cast<double>(g_mixed), 48.0 * g_now, 48.0 * 25) << "48000 frames a second";
    for (uint32_t f : g_mix_calls) ASSERT_EQ(f, 480u);
    for (uint32_t ms : g_sleeps) ASSERT_GE(ms, 1u) << "a pass less than 1 ms ahead does not sleep";
    audio_thread_end();
  }
}

// A thread held up makes up lost time of up to 210 ms (the pass's own 10 ms and 200 more) by
// mixing pass after pass without sleeping; beyond that it drops the time and goes on from now.
TEST_F(AudioThreadSteps, HoldUpsOfMoreThan200MsAreNotCaughtUp) {
  struct Case {
    double hold_ms;
    double dropped_ms;
    uint32_t passes_without_sleep;
  } cases[] = {{50, 0, 5}, {150, 0, 15}, {210, 0, 21}, {211, 201, 1}, {250, 240, 1}, {1500, 1490, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("hold-up of " + std::to_string(c.hold_ms) + " ms");
    SetUp();
    audio_thread_begin();
    run_until(300);
    g_now += c.hold_ms;
    double held_until = g_now;
    size_t sleeps_before = g_sleeps.size();
    uint32_t passes = 0;
    while (g_sleeps.size() == sleeps_before && passes < 1000) {
      audio_thread_pass();
      ++passes;
      if (passes == 1 && c.dropped_ms > 0) {
        EXPECT_EQ(audio_thread_view().silence_clock_ms, held_until) << "the silence clock restarts at now";
      }
    }
    EXPECT_EQ(passes - 1, c.passes_without_sleep);
    EXPECT_EQ(g_now, held_until + 10) << "back in step after catching up";
    run_until(held_until + 100);
    EXPECT_EQ(static_cast<double>(g_mixed), 48.0 * (g_now - c.dropped_ms)) << "frames for all but the dropped time";
    audio_thread_end();
  }
}

// ---- with a device ----

TEST_F(AudioThreadSteps, DeviceThatAppearsIsOpenedAtTheNextAttempt) {
  audio_thread_begin();
  run_until(1000);
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u);
  platform_audio_script_plug(4800);
  run_until(1999);
  EXPECT_FALSE(audio_thread_view().device_open) << "no attempt before 2 s";
  size_t mixed_before = g_mix_calls.size();
  size_t sleeps_before = g_sleeps.size();
  audio_thread_pass();
  ASSERT_TRUE(audio_thread_view().device_open);
  EXPECT_EQ(audio_thread_view().buffer_frames, 4800u);
  EXPECT_FALSE(audio_thread_view().no_device_reported);
  EXPECT_TRUE(log.has(open_line(4800)));
  EXPECT_EQ(g_mix_calls.size(), mixed_before) << "the opening pass neither mixes nor sleeps";
  EXPECT_EQ(g_sleeps.size(), sleeps_before);
  PlatformAudioScriptRecord r = platform_audio_script_record();
  EXPECT_EQ(r.opens, 2u);
  EXPECT_EQ(r.opened, 1u);
  EXPECT_EQ(r.frames_written, 0u);
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u);
}

// The device is filled to min(buffer, 1440) frames in blocks of at most 512, each mixed straight
// into the device's buffer; the pass waits for the device at most 20 ms first.
TEST_F(AudioThreadSteps, DeviceIsFilledToTheTargetInBlocks) {
  struct Case {
    uint32_t buffer;
    uint32_t played;  // frames the device plays before the second pass
    std::vector<uint32_t> first_blocks;
    std::vector<uint32_t> second_blocks;
  } cases[] = {
      {4800, 1000, {512, 512, 416}, {512, 488}},
      {1440, 1440, {512, 512, 416}, {512, 512, 416}},
      {1441, 30, {512, 512, 416}, {30}},
      {1000, 513, {512, 488}, {512, 1}},
      {512, 0, {512}, {}},
      {100, 100, {100}, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer));
    SetUp();
    open_device(c.buffer);
    EXPECT_TRUE(log.has(open_line(c.buffer)));
    audio_thread_pass();
    EXPECT_EQ(g_mix_calls, c.first_blocks);
    PlatformAudioScriptRecord r = platform_audio_script_record();
    EXPECT_EQ(r.waits, 1u);
    EXPECT_EQ(r.last_wait_ms, 20u);
    EXPECT_EQ(r.queued, std::min(c.buffer, 1440u));
    EXPECT_LE(r.largest_get, 512u);
    g_mix_calls.clear();
    platform_audio_script_play(c.played);
    audio_thread_pass();
    EXPECT_EQ(g_mix_calls, c.second_blocks);
    EXPECT_EQ(platform_audio_script_record().queued, std::min(c.buffer, 1440u));
    EXPECT_TRUE(g_sleeps.empty()) << "with a device the thread only waits for it";
    audio_thread_end();
  }
}

TEST_F(AudioThreadSteps, DeviceGetsTheMixerOutputFrameForFrame) {
  open_device(4800);
  audio_thread_pass();
  platform_audio_script_play(700);
  audio_thread_pass();
  ASSERT_EQ(platform_audio_script_record().frames_written, 2140u);
  std::vector<float> s = written(0, 2140);
  ASSERT_EQ(s.size(), 2140u * 2);
  for (uint64_t k = 0; k < 2140; ++k) {
    ASSERT_EQ(s[2 * k], 0.5f * pattern(k) / 2) << "frame " << k;
    ASSERT_EQ(s[2 * k + 1], -0.5f * pattern(k + 1)) << "frame " << k;
  }
}

TEST_F(AudioThreadSteps, PausedClockWritesSilenceAndMixesNothing) {
  struct Case {
    const char* name;
    bool device;
  } cases[] = {{"with a device", true}, {"without a device", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.device) {
      open_device(4800);
    } else {
      audio_thread_begin();
    }
    host_clock_pause(1);
    for (int i = 0; i < 5; ++i) audio_thread_pass();
    EXPECT_TRUE(g_mix_calls.empty());
    EXPECT_EQ(audio_thread_peak_take(), 0.0);
    if (c.device) {
      ASSERT_EQ(platform_audio_script_record().frames_written, 1440u);
      for (float v : written(0, 1440)) ASSERT_EQ(v, 0.0f);
    } else {
      EXPECT_EQ(g_sleeps, std::vector<uint32_t>(5, 10)) << "the silence clock still runs";
    }
    host_clock_pause(0);
    platform_audio_script_play(512);
    audio_thread_pass();
    EXPECT_EQ(g_mix_calls.size(), 1u) << "mixing resumes with the clock";
    audio_thread_end();
  }
}

// A failing device call ends the device: the result is logged, the device is closed, and the
// next attempt comes 500 ms after the loss, then every 2 s.
TEST_F(AudioThreadSteps, DeviceLossIsLoggedAndReopenedAfter500Ms) {
  struct Case {
    PlatformAudioCall call;
    uint32_t code;
    const char* line;
    std::vector<uint32_t> blocks_before_loss;
  } cases[] = {
      {PlatformAudioCall::queued, kPlatformAudioDeviceInvalidated, "audio: device lost (88890004)", {}},
      {PlatformAudioCall::buffer_get, 0x8007001F, "audio: device lost (8007001f)", {}},
      {PlatformAudioCall::buffer_release, 0x00000005, "audio: device lost (00000005)", {512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    CapturedLog case_log;
    open_device(4800);
    g_now = 100;
    audio_thread_pass();
    platform_audio_script_play(1440);
    g_mix_calls.clear();
    g_now = 1000;
    platform_audio_script_fail(c.call, c.code);
    audio_thread_pass();
    EXPECT_EQ(case_log.count_containing(c.line), 1u);
    EXPECT_EQ(g_mix_calls, c.blocks_before_loss);
    AudioThreadView v = audio_thread_view();
    EXPECT_FALSE(v.device_open);
    EXPECT_EQ(v.silence_clock_ms, 1000);
    EXPECT_EQ(v.next_open_ms, 1500);
    PlatformAudioScriptRecord r = platform_audio_script_record();
    EXPECT_EQ(r.closes, 1u);
    EXPECT_FALSE(r.open);

    run_until(1499);
    EXPECT_EQ(platform_audio_script_record().opens, 1u);
    run_until(1500);
    audio_thread_pass();
    EXPECT_TRUE(audio_thread_view().device_open) << "reopened 500 ms after the loss";
    EXPECT_EQ(platform_audio_script_record().opens, 2u);
    EXPECT_EQ(case_log.count_containing(open_line(4800)), 2u);
    EXPECT_EQ(case_log.count_containing(kNoDeviceLine), 0u);
    audio_thread_end();
  }
}

TEST_F(AudioThreadSteps, DeviceGoneForGoodIsReportedAgainAfterTheSuccess) {
  open_device(4800);
  g_now = 100;
  platform_audio_script_unplug(kPlatformAudioNotFound);
  platform_audio_script_fail(PlatformAudioCall::queued, kPlatformAudioDeviceInvalidated);
  audio_thread_pass();
  EXPECT_TRUE(log.has("audio: device lost (88890004)"));
  run_until(600);
  audio_thread_pass();
  EXPECT_EQ(platform_audio_script_record().opens, 2u) << "the attempt 500 ms after the loss";
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u) << "the earlier success re-armed the report";
  run_until(2599);
  EXPECT_EQ(platform_audio_script_record().opens, 2u);
  run_until(2601);
  EXPECT_EQ(platform_audio_script_record().opens, 3u) << "then every 2 s";
  EXPECT_EQ(log.count_containing(kNoDeviceLine), 1u);
}

TEST_F(AudioThreadSteps, PeakIsTheLargestLevelSinceTheLastTake) {
  struct Case {
    const char* name;
    std::vector<float> levels;  // one device pass at each level
    double peak;
  } cases[] = {
      {"one level", {0.5f}, 0.5},
      {"the largest of several, either side", {0.25f, -0.75f, 0.5f}, 0.75},
      {"full scale", {1.0f}, 1.0},
      {"silence", {0.0f}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    open_device(4800);
    for (float level : c.levels) {
      g_level = level;
      audio_thread_pass();
      platform_audio_script_play(1440);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(audio_thread_peak_take()), static_cast<float>(c.peak));
    EXPECT_EQ(audio_thread_peak_take(), 0.0) << "the take resets it";
    g_level = 0.125f;
    audio_thread_pass();
    EXPECT_FLOAT_EQ(static_cast<float>(audio_thread_peak_take()), 0.125f) << "a new period starts from 0";
    audio_thread_end();
  }
}

TEST_F(AudioThreadSteps, SilentPassesUpdateThePeakToo) {
  audio_thread_begin();
  g_level = 0.3f;
  audio_thread_pass();
  EXPECT_FLOAT_EQ(static_cast<float>(audio_thread_peak_take()), 0.3f);
}

TEST_F(AudioThreadSteps, EndClosesAnOpenDevice) {
  open_device(4800);
  audio_thread_end();
  PlatformAudioScriptRecord r = platform_audio_script_record();
  EXPECT_EQ(r.closes, 1u);
  EXPECT_FALSE(r.open);
  EXPECT_FALSE(audio_thread_view().device_open);
}

// ---- the scripted sink itself ----

TEST(AudioScriptedSink, RefusesWhatARealDeviceRefuses) {
  platform_audio_script_begin();
  PlatformAudioEndpoint* e = nullptr;
  EXPECT_EQ(platform_audio_open(&e), kPlatformAudioNotFound);
  EXPECT_EQ(e, nullptr);
  platform_audio_script_plug(1000);
  ASSERT_EQ(platform_audio_open(&e), kPlatformAudioOk);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(platform_audio_buffer_frames(e), 1000u);
  float* p = nullptr;
  EXPECT_EQ(platform_audio_buffer_release(e, 1), kPlatformAudioWrongOrder) << "release without a get";
  EXPECT_EQ(platform_audio_buffer_get(e, 1001, &p), kPlatformAudioBufferTooLarge);
  ASSERT_EQ(platform_audio_buffer_get(e, 600, &p), kPlatformAudioOk);
  EXPECT_EQ(platform_audio_buffer_get(e, 1, &p), kPlatformAudioWrongOrder) << "two gets";
  EXPECT_EQ(platform_audio_buffer_release(e, 601), kPlatformAudioInvalidSize);
  EXPECT_EQ(platform_audio_buffer_release(e, 600), kPlatformAudioOk);
  EXPECT_EQ(platform_audio_buffer_get(e, 401, &p), kPlatformAudioBufferTooLarge) << "600 of 1000 queued";
  EXPECT_FALSE(platform_audio_wait(e, 20));
  platform_audio_script_play(100);
  EXPECT_TRUE(platform_audio_wait(e, 20)) << "playing signals the event";
  EXPECT_FALSE(platform_audio_wait(e, 20)) << "automatically reset";
  uint32_t q = 0;
  EXPECT_EQ(platform_audio_queued(e, &q), kPlatformAudioOk);
  EXPECT_EQ(q, 500u);
  // A new script makes the old endpoint a lost device.
  platform_audio_script_begin();
  EXPECT_EQ(platform_audio_queued(e, &q), kPlatformAudioDeviceInvalidated);
  platform_audio_close(e);
  platform_audio_script_end();
}

// ---- the real thread ----

std::atomic<uint32_t> g_thread_mixes{0};
void counting_mix(float* out, uint32_t frames) {
  for (uint32_t i = 0; i < frames * 2; ++i) out[i] = 0.0f;
  g_thread_mixes.fetch_add(1);
}
void ignore_rate(uint32_t) {}

// Polls until `done` (the thread's first steps need a moment; the bound only keeps a broken
// thread from hanging the test).
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    platform_sleep_ms(5);
  }
  return done();
}

class AudioThreadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_thread_mixes = 0;
    audio_thread_set_hooks(AudioThreadHooks{nullptr, nullptr, counting_mix, ignore_rate});
  }
  void TearDown() override {
    audio_thread_stop();
    platform_audio_script_end();
    audio_thread_set_hooks(AudioThreadHooks{});
  }
  CapturedLog log;
};

// Headless there is no device: the no-device line. Under Windows the system's device is tried:
// either it opens or the no-device line is the one logged. Either way the thread stops in time.
TEST_F(AudioThreadRun, StartsOnTheSystemDeviceAndStopsCleanly) {
  EXPECT_TRUE(audio_thread_stopped());
  audio_thread_start();
  EXPECT_FALSE(audio_thread_stopped());
  ASSERT_TRUE(eventually([&] {
    return log.count_containing(kNoDeviceLine) + log.count_containing("audio: WASAPI device open, buffer ") > 0;
  }));
  bool opened = log.count_containing("audio: WASAPI device open, buffer ") > 0;
#if !defined(_WIN32)
  EXPECT_FALSE(opened) << "the headless backend has no device";
#endif
  EXPECT_EQ(log.count_containing(kNoDeviceLine), opened ? 0u : 1u);
  EXPECT_TRUE(eventually([] { return g_thread_mixes.load() >= 3; })) << "the thread mixes";
  audio_thread_stop();
  EXPECT_TRUE(audio_thread_stopped());
  EXPECT_EQ(log.count_containing("audio: device lost"), 0u);
  RecordProperty("system_audio_device", opened ? "opened" : "none");
}

TEST_F(AudioThreadRun, ThreadOnAScriptedDeviceClosesItOnStop) {
  platform_audio_script_begin();
  platform_audio_script_plug(4800);
  audio_thread_start();
  ASSERT_TRUE(eventually([] { return platform_audio_script_record().frames_written >= 1440; }));
  EXPECT_TRUE(log.has(open_line(4800)));
  audio_thread_stop();
  ASSERT_TRUE(audio_thread_stopped());
  PlatformAudioScriptRecord r = platform_audio_script_record();
  EXPECT_EQ(r.closes, 1u);
  EXPECT_FALSE(r.open);
  EXPECT_EQ(r.frames_written, 1440u) << "nothing played, so nothing more was written";
}

TEST_F(AudioThreadRun, StopWithoutAStartReturnsAtOnce) {
  audio_thread_stop();
  EXPECT_TRUE(audio_thread_stopped());
}

// A thread stuck in a sleep is waited for 100 x 5 ms only; a later stop joins it.
std::mutex g_stuck_lock;
std::condition_variable g_stuck_wake;
bool g_stuck = false;
bool g_stuck_entered = false;
void stuck_sleep(uint32_t) {
  std::unique_lock<std::mutex> hold(g_stuck_lock);
  g_stuck_entered = true;
  g_stuck_wake.notify_all();
  g_stuck_wake.wait(hold, [] { return !g_stuck; });
}

TEST_F(AudioThreadRun, StopGivesUpOnAStuckThreadAndJoinsItLater) {
  // Opens fail on the unplugged script, so the thread's first pass ends in its sleep.
  platform_audio_script_begin();
  g_stuck = true;
  g_stuck_entered = false;
  audio_thread_set_hooks(AudioThreadHooks{nullptr, stuck_sleep, counting_mix, ignore_rate});
  audio_thread_start();
  {
    std::unique_lock<std::mutex> hold(g_stuck_lock);
    g_stuck_wake.wait(hold, [] { return g_stuck_entered; });
  }
  audio_thread_stop();
  EXPECT_FALSE(audio_thread_stopped()) << "stop returned with the thread still stuck";
  {
    std::lock_guard<std::mutex> hold(g_stuck_lock);
    g_stuck = false;
  }
  g_stuck_wake.notify_all();
  ASSERT_TRUE(eventually([] { return audio_thread_stopped(); }));
  audio_thread_stop();
  audio_thread_set_hooks(AudioThreadHooks{nullptr, nullptr, counting_mix, ignore_rate});
  audio_thread_start();
  EXPECT_FALSE(audio_thread_stopped()) << "the joined thread can be started again";
  audio_thread_stop();
  EXPECT_TRUE(audio_thread_stopped());
}

}  // namespace
