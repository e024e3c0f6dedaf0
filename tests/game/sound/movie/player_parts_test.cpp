// The player's clock and its restart, with the stream, reader and tick neighbours as fakes.
#include "game/flow/flow_main.h"
#include "game/lib/file/file_stream.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_stream.h"
#include "tests/game/sound/movie/movie_fixture.h"

TEST_F(MovieTest, TheMovieClockIsTheSoundtracksBlocksOrFifteenFramesASecondOfTicks) {
  FakeRoutine& state = fake_routine(kSndStreamState);
  state.eax = 7;
  guest_w32(kMovieHasSound, 1);
  EXPECT_EQ(call_routine(kTgvMovieClock), 7u);
  state.eax = 0xFFFFFFFFu;
  EXPECT_EQ(call_routine(kTgvMovieClock), 0xFFFFFFFFu) << "no stream: the state's -1";
  guest_w32(kMovieHasSound, 0);
  for (uint32_t t : {0u, 6u, 7u, 1000u, 1006u}) {
    ticks = t;
    EXPECT_EQ(call_routine(kTgvMovieClock), t * 15 / 100) << t;
  }
}

TEST_F(MovieTest, RestartEndsTheSoundQueuesAMarkerAndStartsTheClockAgain) {
  std::vector<std::string> order;
  auto note = [&](uint32_t address, const char* what) {
    fake_routine(address).body = [&order, what](GuestCpuState&) { order.push_back(what); };
  };
  note(kSndFadeVolume, "fade");
  note(kTickDelay, "delay");
  note(kTickSetDeadline, "deadline");
  fake_routine(kSndStreamActive).eax = 0;
  FakeRoutine& marker = fake_routine(kStreamQueueSeek);
  marker.body = [&](GuestCpuState&) { order.push_back("marker"); };
  FakeRoutine& reopen = fake_routine(kSndStreamOpenVolume);
  reopen.body = [&](GuestCpuState&) { order.push_back("open"); };
  fake_routine(kFeMovieVolume).eax = 99;
  fake_routine(kSndStreamState).eax = 12;
  guest_w32(kMovieHasSound, 1);
  guest_w32(kMovieReader, 0x6100000);
  guest_w32(kMovieAudioChannel, 0x6200000);
  guest_w32(kMovieAudioEnded, 0);
  for (uint32_t a : {kMovieFrameNumber, kMoviePicture, kMoviePalettePending, kMovieClockStarted, kMovieFramesShown}) {
    guest_w32(a, 5);
  }
  guest_w32(kMusicVoiceId, 17);
  call_routine(kTgvMovieRestart);
  EXPECT_EQ(order, (std::vector<std::string>{"fade", "delay", "deadline", "fade", "delay", "marker", "open"}));
  EXPECT_EQ(marker.calls[0].stack[0], 0x6100000u);
  EXPECT_EQ(marker.calls[0].stack[1], 0u);
  EXPECT_EQ(reopen.calls[0].regs.eax, 0x6200000u);
  EXPECT_EQ(reopen.calls[0].regs.edx, 99u);
  EXPECT_EQ(guest_r32(kMovieClockBase), 12u);
  for (uint32_t a : {kMovieFrameNumber, kMoviePicture, kMoviePalettePending, kMovieAudioEnded, kMovieClockStarted,
                     kMovieFramesShown}) {
    EXPECT_EQ(guest_r32(a), 0u) << std::hex << a;
  }
}
