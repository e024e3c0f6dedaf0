#pragma once
// Fixture of the movie player: the real streaming reader on its own guest thread (over files held
// in memory), the real audio stream, mixer and per-tick sound service, the real decoder, and a
// ticker thread that stands for the tick service: each turn it advances the tick counter by one,
// runs the per-tick sound service and mixes one tick of output, which it keeps. The display, the
// palette, the keys and the pointer are recording fakes; time moves only by the ticker's turns.
#include <cmath>
#include <functional>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/pending/frontend.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/scheduler.h"
#include "tests/game/lib/file/stream/stream_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/movie_writer.h"
#include "tests/kit/data/stream_audio_writer.h"
#include "tests/kit/contracts/sys_tick_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"

class PlayerTest : public stream_test::StreamTest {
 protected:
  static constexpr uint32_t kChannelRecords = 0x5D0000;
  static constexpr uint32_t kMixOut = 0x3400000;
  static constexpr uint32_t kTicker = 0x401C00;  // the ticker thread's routine
  static constexpr uint32_t kPoll = 0x401D00;    // the pointer's poll routine
  static constexpr uint32_t kFramesPerTick = 220;

  struct Drawn {
    std::vector<uint8_t> picture;
    uint32_t width, height, x, y;
    uint32_t tick;
    int32_t clock;  // blocks the soundtrack had advanced
    int32_t stream_state;
  };

  void SetUp() override {
    StreamTest::SetUp();
    struct Table {
      const RoutineRow* rows;
      size_t count;
    };
    for (const Table& t : {Table{snd_movie_routines, snd_movie_routine_count},
                           Table{snd_stream_routines, snd_stream_routine_count},
                           Table{snd_mixer_routines, snd_mixer_routine_count},
                           Table{snd_output_routines, snd_output_routine_count},
                           Table{file_unpack_routines, file_unpack_routine_count}}) {
      for (size_t i = 0; i < t.count; ++i) dispatch_table_set(t.rows[i].address, t.rows[i].routine);
    }
    for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, kChannelRecords + kChanRecordBytes * n);
    for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    }
    for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
    guest_w32(kSndOnFlag, 1);
    guest_w32(kMix16BitMode, 0);
    call_routine(kMixInit, {kMixOut16 | kMixOutStereo, kSndOutputRate, kSndVoiceFinished});
    guest_w16(kSoundOn, 1);
    drawn.clear();
    mixed.clear();
    events.clear();
    ticker_stop = false;
    on_tick = nullptr;
    key_at_picture = 0;
    key = 0;

    tick_now = &contract_fake(kTickNowContract, tick_now_answer);
    contract_fake(kTickSetDeadlineContract, [this](GuestCpuState& c) {
      tick_set_deadline_answer(c);
      deadline = c.eax;
    });
    listed_fake(kTickDeadlinePassed, tick_deadline_passed_answer);
    tick_delay = &contract_fake(kTickDelayContract, tick_delay_answer);
    ticker = &fake_routine(kTicker);
    ticker->body = [this](GuestCpuState& c) {
      while (!ticker_stop) {
        guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
        if (on_tick) on_tick();
        call_args(c, kSndTickService, kTicker, {});
        std::memset(guest_ptr(kMixOut), 0, 4 * kFramesPerTick);
        call_args(c, kMixVoices, kTicker, {kMixOut, kFramesPerTick});
        for (uint32_t i = 0; i < kFramesPerTick; ++i) mixed.push_back(guest_rs16(kMixOut + 4 * i));
        guest_yield_now();
      }
      c.eax = 0;
    };

    contract_fake(kGfxFormatForBitsContract, gfx_format_for_bits_answer);
    listed_fake(kFeClearScreens, [this](GuestCpuState&) { events.push_back("clear"); });
    contract_fake_eax(kFeMovieVolumeContract, 127);  // the music volume at 107 or more
    contract_fake(kGfxBeginBackContract);
    clip = &contract_fake(kGfxSetClipContract);
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      const uint32_t w = guest_r16(image + 4), h = guest_r16(image + 6);
      drawn.push_back({std::vector<uint8_t>(guest_ptr(image + 16), guest_ptr(image + 16) + w * h), w, h, arg<1>(c),
                       arg<2>(c), guest_r32(kTickCounter), guest_rs32(kSndStreamAdvanced), guest_rs32(kSndStreamStateWord)});
      events.push_back("draw");
    });
    contract_fake(kSysEmptyStub1Contract, [this](GuestCpuState&) { events.push_back("stub1"); });
    contract_fake(kSysEmptyStub2Contract, [this](GuestCpuState&) { events.push_back("stub2"); });
    listed_fake(kGfxPresent, [this](GuestCpuState&) { events.push_back("present"); });
    listed_fake(kGfxVblankSync, [this](GuestCpuState&) { events.push_back("vblank"); });
    palette_set = &contract_fake(kPalSetEntriesContract, [this](GuestCpuState& c) {
      events.push_back("palette");
      palettes.emplace_back(guest_ptr(arg<2>(c)), guest_ptr(arg<2>(c)) + 3 * arg<1>(c));
    });
    guest_w32(kMouseSlotPoll, kPoll);
    poll = &fake_routine(kPoll);
    menu_key = &contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) {
      c.eax = key_at_picture != 0 && drawn.size() == key_at_picture ? key : 0;
    });
  }

  // Plays `name` as the game would, with the ticker running beside it; answers the player's result.
  uint32_t play(const std::string& name) {
    uint32_t result = 0;
    run([&](GuestCpuState& c) {
      const uint32_t zero = 0;
      guest_thread_create(kTicker, 1, &zero, false, false);
      const uint32_t at = text(name);
      c.eax = at;
      call(c, kTgvPlayMovie, 0x401FF0);
      result = c.eax;
      ticker_stop = true;
      guest_yield_now();
    });
    return result;
  }

  std::vector<Drawn> drawn;
  std::vector<int16_t> mixed;  // left samples of the output, one per frame
  std::vector<std::string> events;
  std::vector<std::vector<uint8_t>> palettes;
  FakeRoutine* tick_now = nullptr;
  FakeRoutine* tick_delay = nullptr;
  FakeRoutine* ticker = nullptr;
  FakeRoutine* clip = nullptr;
  FakeRoutine* palette_set = nullptr;
  FakeRoutine* poll = nullptr;
  FakeRoutine* menu_key = nullptr;
  bool ticker_stop = false;
  std::function<void()> on_tick;  // runs at every tick, after the counter moved
  size_t key_at_picture = 0;  // the menu key reader answers `key` once this many pictures are drawn
  uint32_t key = 0;
  uint32_t deadline = 0;
};
