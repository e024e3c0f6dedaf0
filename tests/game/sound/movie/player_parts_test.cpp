// The player's clock and its restart, with the stream, reader and tick neighbours as fakes.
#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/lib/file/file_stream.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/link/session/link_session.h"
#include "game/pending/frontend.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_stream.h"
#include "tests/game/sound/movie/movie_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/audio_contracts.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/file_stream_contracts.h"
#include "tests/kit/contracts/snd_voice_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

// With sound on, the answer follows the stream's count of advanced blocks, here 7. With sound off,
// the answer is ticks * 15 / 100, rounded down, and the stream words left from before no longer
// matter.
TEST_F(MovieTest, TheMovieClockIsTheSoundtracksBlocksOrFifteenFramesASecondOfTicks) {
  contract_fake(kSndStreamStateContract, snd_stream_state_answer);
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamPlaying));
  guest_w32(kSndStreamAdvanced, 7);
  guest_w32(kMovieHasSound, 1);
  EXPECT_EQ(call_routine(kTgvMovieClock), 7u);
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamNone));
  EXPECT_EQ(call_routine(kTgvMovieClock), 0xFFFFFFFFu) << "no stream: the state's -1";
  guest_w32(kMovieHasSound, 0);
  // The values sit around a step: 6 ticks give 90 / 100 = 0 and 7 give 105 / 100 = 1, while 1000
  // and 1006 both give 150.
  for (uint32_t t : {0u, 6u, 7u, 1000u, 1006u}) {
    ticks = t;
    EXPECT_EQ(call_routine(kTgvMovieClock), t * 15 / 100) << t;
  }
}

TEST_F(MovieTest, RestartEndsTheSoundQueuesAMarkerAndStartsTheClockAgain) {
  // The fakes append to one shared list, which shows the order of calls across different routines;
  // each fake's own record can't.
  std::vector<std::string> order;
  // The music's voice has no record in the mixer here; the delays pass on the tick service's
  // ticks.
  contract_fake(kSndFadeVolumeContract, [&order](GuestCpuState& c) {
    order.push_back("fade");
    snd_fade_volume_answer(c, 0);
  });
  contract_fake(kTickDelayContract, [&order](GuestCpuState& c) {
    order.push_back("delay");
    tick_delay_filled_answer(c);
  });
  contract_fake(kTickSetDeadlineContract, [&order](GuestCpuState& c) {
    order.push_back("deadline");
    tick_set_deadline_answer(c);
  });
  // No stream is open (its header was refused), so the close waits for none.
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamNone));
  // This old block count and the old clock base of 5 below both differ from 0, so a restart that
  // kept the base or took it from the old count would fail the final check.
  guest_w32(kSndStreamAdvanced, 12);
  contract_fake(kSndStreamActiveContract, snd_stream_active_answer);
  FakeRoutine& marker = contract_fake(kStreamQueueSeekContract, [&](GuestCpuState&) { order.push_back("marker"); });
  FakeRoutine& reopen = contract_fake(kSndStreamOpenVolumeContract, [&](GuestCpuState& c) {
    order.push_back("open");
    snd_stream_open_volume_answer(c);
  });
  contract_fake_eax(kFeMovieVolumeContract, 99);  // the music volume at 83
  contract_fake(kSndStreamStateContract, snd_stream_state_answer);
  guest_w32(kMovieClockBase, 5);
  guest_w32(kMovieHasSound, 1);
  guest_w32(kMovieReader, 0x6100000);
  guest_w32(kMovieAudioChannel, 0x6200000);
  guest_w32(kMovieAudioEnded, 0);
  // These words start at 5, so the 0 expected later proves a write. kMovieAudioEnded is set apart:
  // it starts at 0 and must still be 0 afterwards.
  for (uint32_t a : {kMovieFrameNumber, kMoviePicture, kMoviePalettePending, kMovieClockStarted, kMovieFramesShown}) {
    guest_w32(a, 5);
  }
  guest_w32(kMusicVoiceId, 17);
  call_routine(kTgvMovieRestart);
  // The whole list is compared, so a missing, repeated or swapped call fails. The marker must
  // already be queued when the stream is opened again.
  EXPECT_EQ(order, (std::vector<std::string>{"fade", "delay", "deadline", "fade", "delay", "marker", "open"}));
  EXPECT_EQ(marker.calls[0].stack[0], 0x6100000u);
  EXPECT_EQ(marker.calls[0].stack[1], 0u);
  EXPECT_EQ(reopen.calls[0].regs.eax, 0x6200000u);
  EXPECT_EQ(reopen.calls[0].regs.edx, 99u);
  EXPECT_EQ(guest_r32(kMovieClockBase), 0u) << "the reopened stream has advanced no block";
  EXPECT_EQ(guest_r32(kSndStreamStateWord), static_cast<uint32_t>(kSndStreamOpened));
  for (uint32_t a : {kMovieFrameNumber, kMoviePicture, kMoviePalettePending, kMovieAudioEnded, kMovieClockStarted,
                     kMovieFramesShown}) {
    EXPECT_EQ(guest_r32(a), 0u) << std::hex << a;
  }
}

namespace {

// tgv_play_movie over fakes of its frame source and the display: answers where each picture
// was drawn and the player's result.
struct PlayRun {
  // Positions are kept as the raw unsigned arguments, so a coordinate of -4 appears as 0xFFFFFFFC.
  std::vector<std::pair<uint32_t, uint32_t>> at;
  uint32_t result;
  size_t closes;
};

}  // namespace

// Runs the real play loop with opening, frame fetching, closing and the display faked, which
// leaves the placing of pictures and the decision to stop under test.
class PlayLoopTest : public MovieTest {
 protected:
  PlayRun play_images(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, uint32_t link, uint32_t chat) {
    std::vector<uint32_t> images;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const uint32_t image = 0x4600000 + 0x100 * static_cast<uint32_t>(i);
      guest_w16(image + 4, sizes[i].first);
      guest_w16(image + 6, sizes[i].second);
      images.push_back(image);
    }
    size_t next = 0;
    // Hands out the images in order and then 0, which the loop takes as the end of the movie. The
    // body refers to local variables, so it must not run after play_images returns.
    fake_routine(kTgvMovieNextFrame).body = [&](GuestCpuState& c) { c.eax = next < images.size() ? images[next++] : 0; };
    fake_routine(kTgvMovieOpen);
    FakeRoutine& close = fake_routine(kTgvMovieClose);
    fake_routine(kTgvResetClock);
    contract_fake(kFeClearScreensContract);
    for (uint32_t a : {kGfxBeginBack, kGfxSetClip, kGfxPresent, kSysEmptyStub1, kSysEmptyStub2}) listed_fake(a);
    PlayRun run{};
    listed_fake(kShapeDraw, [&](GuestCpuState& c) { run.at.emplace_back(arg<1>(c), arg<2>(c)); });
    // The pointer is polled through an address held in guest memory, so the slot is aimed at a
    // spot where a fake routine answers.
    guest_w32(kMouseSlotPoll, 0x401D00);
    fake_routine(0x401D00).eax = 0xFFFF0000u;  // buttons only in the high half: not a report
    contract_fake_eax(kMenuReadKeyContract, 'a');
    guest_w16(kLinkModeWord, link);
    guest_w16(kLinkLocalInChat, chat);
    cpu.eax = 0x4B0000;
    call(cpu, kTgvPlayMovie, 0x401FF0);
    run.result = cpu.eax;
    run.closes = close.calls.size();
    return run;
  }
};

// Each coordinate is ((area - size) / 2 + 3) & ~3 in an area of 320 by 200. A width of 318 gives 1
// + 3 = 4; 330 gives -5 + 3 = -2, which the mask takes down to -4, so an oversized picture starts
// outside the area.
TEST_F(PlayLoopTest, PicturesAreCentredInTheMovieAreaOnWholeFourPixelSteps) {
  const PlayRun run = play_images({{320, 200}, {256, 176}, {32, 24}, {318, 198}, {321, 201}, {330, 210}}, 0, 1);
  EXPECT_EQ(run.result, 0u) << "an 'a', a high-half pointer answer and chat without a link do not stop it";
  EXPECT_EQ(run.closes, 1u);
  const std::vector<std::pair<uint32_t, uint32_t>> want{{0, 0},   {32, 12}, {144, 88},
                                                        {4, 4},   {0, 0},   {0xFFFFFFFCu, 0xFFFFFFFCu}};
  EXPECT_EQ(run.at, want);
}

// The key and pointer fakes answer as in the test above, so the link and chat words alone cause
// the stop. The first picture is still drawn, the second is not, and the movie is closed once all
// the same.
TEST_F(PlayLoopTest, ChatDuringALinkedGameStopsTheMovie) {
  const PlayRun run = play_images({{32, 24}, {32, 24}}, 1, 1);
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(run.at.size(), 1u);
  EXPECT_EQ(run.closes, 1u);
}
