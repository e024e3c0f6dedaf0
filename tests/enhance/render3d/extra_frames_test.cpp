// Extra frames and the race frame hook: the tracked words' classification and forward values seen
// by the frame routine (recorded at the race frame's body), their restoration, the service tick's
// rule, the verdict on the player's car, the view forcing, the draw-depth switch and the
// statistics lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/draw_stats.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/render3d/race_frame.h"
#include "enhance/tools/race_step.h"
#include "game/call_sites.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_format.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/config/host_switches.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

constexpr uint32_t kCamera = 0x4F801C;
// The tests reach the state arrays by offset from here: the word at kScene + 4 * i has index i, so
// kScene + 40 is cooldown[10] and kScene + 44 is average[11].
constexpr uint32_t kScene = 0x4E9800;
constexpr uint32_t kCar = 0x4100000;
constexpr uint32_t kCarTableWords = 0x509E1C;

// Runs the race frame hook and the extra frames against a faked race frame body. The forward
// values stand in guest memory only while a frame is being drawn, so the fake body copies the
// words of interest into seen_ and the tests compare those copies after the draw. Own frames are
// started by a call to kSceneDrawFrameEntry, extra ones by enh_extra_frame_draw or the service
// tick.
class ExtraFramesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    extra_frames_reset();
    race_frame_reset();
    race_step_reset();
    enh_capture_reset();
    options_ = host_options();
    // Default options with only Enhanced 3D switched on, so the options the test program was
    // started with cannot change a result; TearDown puts them back.
    host_options() = HostRunOptions{};
    host_options().enhanced = true;
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCarTableWords, kCar);
    guest_w32(0x4FB7E8, 1);  // one car
    RoutineTableView table = routine_table();  // the program's table, hooks included
    install_routines(table.rows, table.count);
    // The race frame's body: records the words it is asked about. (Beyond its contract: the
    // frame keeps none of its own words.)
    contract_fake(kDrawRaceFrameContract, [this](GuestCpuState&) {
      // Counts own and extra frames alike; a test that must tell them apart reads the hook's
      // statistics.
      ++frames_;
      // Only addresses entered in seen_ before the draw are recorded.
      for (auto& [address, value] : seen_) value = guest_r32(address);
      // Runs after the recording, so what a test's body writes does not show in seen_ for the same
      // frame.
      if (body_) body_();
    });
  }
  void TearDown() override {
    host_options() = options_;
    host_switches_set_environment(nullptr);
    enh_capture_reset();
    GuestTest::TearDown();
  }
  // One snapshot with `values` written first.
  void snapshot(const std::map<uint32_t, uint32_t>& values) {
    // A word left out of the map keeps its value from the snapshot before, which makes its change
    // 0.
    for (auto& [a, v] : values) guest_w32(a, v);
    tracked_words_snapshot();
  }
  // Throws when the address was never entered in seen_, so a forgotten entry cannot pass as a 0.
  uint32_t seen(uint32_t address) { return seen_.at(address); }

  std::map<uint32_t, uint32_t> seen_;
  std::function<void()> body_;
  int frames_ = 0;
  HostRunOptions options_{};
};

TEST_F(ExtraFramesTest, WordsArePushedForwardByTheirKindAndPutBack) {
  const uint32_t angle = kCamera + 68, counter = kScene + 8, pointer = kScene + 12, code = kScene + 16,
                 value = kScene + 20, car_x = kCar + 0, car_plain = kCar + 12;
  for (uint32_t a : {angle, counter, pointer, code, value, car_x, car_plain}) seen_[a] = 0;
  // Three snapshots give each word two changes. The value word first grows by 50, which sets it
  // apart from the counter with its two steps of 10; the forward value then comes from the last
  // change alone.
  snapshot({{angle, 0xFFFFC0}, {counter, 10}, {pointer, 0x4100000}, {code, 0x410001}, {value, 950}, {car_x, 0}, {car_plain, 0}});
  snapshot({{angle, 0xFFFFF0}, {counter, 20}, {pointer, 0x4100008}, {code, 0x410102}, {value, 1000}, {car_x, 100}, {car_plain, 100}});
  snapshot({{angle, 0x000010}, {counter, 30}, {pointer, 0x4100000}, {code, 0x410203}, {value, 993}, {car_x, 300}, {car_plain, 300}});
  // The count stops at 2: it is the same here after three snapshots as after two.
  ASSERT_EQ(extra_frame_state().enhanced_frame_count, 2);
  enh_extra_frame_draw(0.5);
  EXPECT_EQ(frames_, 1);
  // Angles wrap at 24 bits: from 0xFFFFF0 to 0x10 is +0x20, half of it is 0x10, and 0x10 + 0x10
  // gives 0x20.
  EXPECT_EQ(seen(angle), 0x20u) << "the camera angle passes 0: +0x20, not -0xFFFFE0";
  EXPECT_EQ(seen(counter), 30u) << "a counter that never grew by more than 16 is not moved";
  EXPECT_EQ(seen(pointer), 0x4100000u) << "a word that may be a pointer is not moved";
  EXPECT_EQ(seen(code), 0x410203u) << "values in the game's code are never moved";
  // Half of -7 is -3.5, cut towards zero to -3, so 993 becomes 990 and not 989.
  EXPECT_EQ(seen(value), 990u) << "delta -7 at h 0.5: current - 3";
  // The last change is 300 - 100 = 200; half of it on top of 300 gives 400.
  EXPECT_EQ(seen(car_x), 400u);
  EXPECT_EQ(seen(car_plain), 300u) << "car word +12 is not among the moving ones";
  for (auto [a, v] : std::map<uint32_t, uint32_t>{{angle, 0x10}, {value, 993}, {car_x, 300}}) EXPECT_EQ(guest_r32(a), v);
  EXPECT_FALSE(enh_in_extra_frame());
}

TEST_F(ExtraFramesTest, AJumpHoldsAWordFor40Snapshots) {
  const uint32_t w = kScene + 40;
  seen_[w] = 0;
  int32_t v = 1000;
  snapshot({{w, static_cast<uint32_t>(v)}});
  for (int i = 0; i < 20; ++i) {
    // Steps of 104 and 100 in turn build a steady history near 100, against which the later change
    // of 500000 stands out.
    v += (i % 2) ? 100 : 104;
    snapshot({{w, static_cast<uint32_t>(v)}});
  }
  EXPECT_EQ(extra_frame_state().cooldown[10], 0);
  v += 500000;
  snapshot({{w, static_cast<uint32_t>(v)}});
  EXPECT_EQ(extra_frame_state().cooldown[10], 40);
  // These 39 ordinary changes leave one snapshot of the 40 to go, so the draw after them must
  // still show the word unmoved; the next snapshot ends the hold and half of its change of 100 is
  // added.
  for (int i = 0; i < 39; ++i) snapshot({{w, static_cast<uint32_t>(v += 100)}});
  enh_extra_frame_draw(0.5);
  EXPECT_EQ(seen(w), static_cast<uint32_t>(v)) << "held";
  snapshot({{w, static_cast<uint32_t>(v += 100)}});
  enh_extra_frame_draw(0.5);
  EXPECT_EQ(seen(w), static_cast<uint32_t>(v + 50)) << "moving again";
}

TEST_F(ExtraFramesTest, AFirstChangeOfHalfAMillionSetsNoCooldown) {
  const uint32_t w = kScene + 44;
  snapshot({{w, 1000}});
  // This is the word's first change, with no history to call it a jump. The average it leaves is
  // 65536, not the full 500000.
  snapshot({{w, 501000}});
  EXPECT_EQ(extra_frame_state().cooldown[11], 0);
  EXPECT_EQ(extra_frame_state().average[11], 65536u);
}

TEST_F(ExtraFramesTest, NewCarRecordsNeedTwoSnapshots) {
  snapshot({});
  snapshot({});
  EXPECT_EQ(extra_frame_state().enhanced_frame_count, 2);
  // Only the table entry is added while the car count stays 1, and the word count still takes in a
  // second record of 47 words. The frame count falls from 2 to 1, so one more snapshot is needed
  // before there is a change to work from.
  guest_w32(kCarTableWords + 4, kCar + 0x1000);  // a second car appears
  snapshot({});
  EXPECT_EQ(extra_frame_state().enhanced_frame_count, 1);
  EXPECT_EQ(extra_frame_state().word_count, 512u + 128u + 2u * 47u);
}

TEST_F(ExtraFramesTest, TheServiceTickDrawsOnlyFromTheRaceLoop) {
  snapshot({});
  snapshot({});
  guest_w32(kRaceRunning, 1);
  guest_w32(kRacePhase, 1);
  guest_w32(kSimulatedTick, 10);
  guest_w32(kRaceTimerTick, 10);
  host_clock_advance(100);
  extra_frame_state().snapshot_ms = 85;  // h = 15 / 30
  // The game's service tick runs on the main thread, inside a pass already: it answers at once.
  contract_fake_eax(kThreadIsCurrentContract, 1);
  guest_w32(kServiceBusy, 1);
  GuestCpuState& c = *guest_running;
  // Calls the service tick as if from the given site: the site is pushed as the return address,
  // which is how the hook tells the race loop from a menu. The routine removes that address
  // itself, and the caller drops the one argument.
  auto tick_from = [&](uint32_t site) {
    c.eax = 0x5555;
    push(c, 0);
    push(c, site);
    guest_dispatch(c, kTickService);
    c.esp += 4;
  };
  tick_from(0x464BD0);
  EXPECT_EQ(frames_, 0) << "a menu's service tick";
  tick_from(kSiteRaceLoopTick);
  EXPECT_EQ(frames_, 1);
  EXPECT_EQ(race_frame_state().stats.extra_frames, 1u);
  // The simulated tick now lags the timer's tick, 9 against 10. The snapshot time is set just
  // behind the clock again, so the due step is what holds the frame back.
  guest_w32(kSimulatedTick, 9);
  host_clock_advance(20);
  extra_frame_state().snapshot_ms = 110;
  tick_from(kSiteRaceLoopTick);
  EXPECT_EQ(frames_, 1) << "a race step is due";
  guest_w32(kRaceRunning, 0);
  host_options().kmh = true;
  tick_from(0x464BD0);
  EXPECT_EQ(guest_r32(kSpeedUnitKmh), 1u) << "outside the race loop the km/h word follows the setting";
}

TEST_F(ExtraFramesTest, AnExtraFrameWithoutThePlayersCarIsDropped) {
  enh_capture_force_in_force(0);
  guest_w32(kLocalPlayerIndex, 0);
  // The hook puts a sentinel in this word of the player's car before the frame, and a changed word
  // afterwards means the car was drawn. The 77 lets the test see that the former value returns
  // when nothing overwrites the sentinel.
  guest_w32(kCar + 921, 77);
  bool draw_car = true;
  body_ = [&] {
    if (draw_car) guest_w32(kCar + 921, 5);
  };
  GuestCpuState& c = *guest_running;
  // An own frame that does draw the car comes first, so the later extra frame is judged against a
  // car known to be in view.
  call(c, kSceneDrawFrameEntry, kKitEntryAddress);
  EXPECT_TRUE(extra_frame_state().player_car_drawn);
  guest_w32(kCar + 921, 77);
  draw_car = false;
  snapshot({});
  snapshot({});
  enh_extra_frame_draw(0.5);
  EXPECT_EQ(race_frame_state().stats.dropped_no_car, 1u);
  EXPECT_EQ(guest_r32(kCar + 921), 77u) << "the sentinel is taken back";
}

TEST_F(ExtraFramesTest, TheViewSetIsForcedWhileInForceAndGivenBack) {
  enh_capture_force_in_force(1);
  std::vector<uint32_t> sets;
  // (Beyond its contract: the set is stored, the projection not re-applied.)
  contract_fake(kViewSelectSetContract, [&](GuestCpuState& c) {
    sets.push_back(c.eax);
    guest_w32(kViewSet, c.eax < 2 ? c.eax : 2);
  });
  // The two words differ on purpose: the set given back at the end is the 2 of the race's byte,
  // not the 1 that stood here.
  guest_w32(kViewSet, 1);
  guest_w8(kRaceViewSetByte, 2);
  // Neither 0 nor 2, so a body that never ran cannot pass for a forced set.
  uint8_t during = 9;
  body_ = [&] { during = guest_r8(kRaceViewSetByte); };
  GuestCpuState& c = *guest_running;
  call(c, kSceneDrawFrameEntry, kKitEntryAddress);
  EXPECT_EQ(sets, std::vector<uint32_t>{0});
  EXPECT_EQ(during, 0);
  EXPECT_EQ(guest_r8(kRaceViewSetByte), 2);
  // Out of force the next frame selects the race's own set again, once; the byte itself was
  // already restored at the end of the forced frame.
  enh_capture_force_in_force(0);
  call(c, kSceneDrawFrameEntry, kKitEntryAddress);
  EXPECT_EQ(sets, (std::vector<uint32_t>{0, 2}));
}

TEST_F(ExtraFramesTest, TheDrawDepthSwitchIsHeldToTheGamesDepths) {
  // Requests are held to 8 to 60 and a line is logged only when the number had to be changed: 61
  // becomes 60 with a line, 60 passes silently. With 0 or a text that is no number the request
  // stays at -1.
  struct Row {
    const char* value;
    int32_t want_request;
    bool logged;
  } rows[] = {{"20", 20, false}, {"0", -1, false}, {"chunks", -1, false}, {"75", 60, true}, {"3", 8, true},
              {"60", 60, false}, {"61", 60, true}, {"8", 8, false},        {"7", 8, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // Forgets the row before, so that the new value is read and its line can be logged again.
    race_frame_reset();
    // Static because the environment callback is a plain function pointer, and a lambda that
    // captures cannot become one.
    static const char* g_value;
    g_value = row.value;
    host_switches_set_environment([](const char* name) -> const char* {
      return std::string(name) == "KVR_DRAW_CHUNKS" ? g_value : nullptr;
    });
    guest_w32(kTsDrawn, 40);
    guest_w32(kDrawDepthRequest, static_cast<uint32_t>(-1));
    CapturedLog log;
    GuestCpuState& c = *guest_running;
    call(c, kSceneDrawFrameEntry, kKitEntryAddress);
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), row.want_request);
    // A second frame holds it alike without a second line.
    guest_w32(kDrawDepthRequest, static_cast<uint32_t>(-1));
    call(c, kSceneDrawFrameEntry, kKitEntryAddress);
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), row.want_request);
    const std::string text = log.text();
    // Counts mentions of the switch's name, so the logged line has to name it exactly once.
    size_t lines = 0;
    for (size_t at = text.find("KVR_DRAW_CHUNKS"); at != std::string::npos; at = text.find("KVR_DRAW_CHUNKS", at + 1)) ++lines;
    EXPECT_EQ(lines, row.logged ? 1u : 0u) << text;
  }
}

TEST_F(ExtraFramesTest, TheStatisticsLinesComeEveryFiveSeconds) {
  host_switches().diag = true;
  CapturedLog log;
  GuestCpuState& c = *guest_running;
  host_clock_advance(6000);
  call(c, kSceneDrawFrameEntry, kKitEntryAddress);  // the first period starts, silently
  EXPECT_EQ(log.text().find("enhanced:"), std::string::npos);
  body_ = [] { host_clock_advance(10); };
  // Ten frames of 10 ms here and one more after the 5 s wait make the 11 own frames and 5.11 s of
  // the line; the silent first frame is not among them, or the mean draw time would fall below
  // 10.0 ms.
  for (int i = 0; i < 10; ++i) call(c, kSceneDrawFrameEntry, kKitEntryAddress);
  enh_draw_kind_time_us()[3] = 2000;  // 2 ms of textured quads over the period's frames
  enh_draw_kind_time_us()[5] = 10;    // under 0.05 ms a frame: counted, not listed
  host_clock_advance(5000);
  call(c, kSceneDrawFrameEntry, kKitEntryAddress);
  std::string t = log.text();
  EXPECT_NE(t.find("enhanced: 11 own + 0 extra frames in 5.1 s, draw 10.0 ms"), std::string::npos) << t;
  // The total is 2010 us over 11 frames, about 0.183 ms, and kind 3 alone is 2000 / 11, about
  // 0.182 ms; both print as 0.18.
  EXPECT_NE(t.find("draw routines (ms/frame): total 0.18 | k3 0.18"), std::string::npos) << t;
  host_switches().diag = false;
}

}  // namespace
