// The movie player over the real streaming reader, audio stream, mixer and decoder, with the
// ticker standing for the tick service: pictures shown in order when the soundtrack's clock
// reaches them, the soundtrack played through the mixer, the palette applied after the first
// present of a key frame, a key that stops the movie, sound switched off, and a damaged movie.
#include "tests/game/sound/movie/player_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

constexpr uint32_t kW = 32, kH = 24;
constexpr uint32_t kAudioRate = 2205;
constexpr uint32_t kFramesPerBlock = 147;  // one movie frame at 15 a second

using Picture = std::vector<uint8_t>;

Picture picture(uint32_t n) {
  Picture p(kW * kH);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) p[y * kW + x] = static_cast<uint8_t>((x + 2 * n) * 5 + y * 3 + n);
  }
  // A moving square of one colour.
  for (uint32_t y = 4; y < 12; ++y) {
    for (uint32_t x = 0; x < 8; ++x) p[y * kW + (x + 4 * n) % kW] = 250;
  }
  return p;
}

struct Movie {
  std::vector<uint8_t> bytes;
  std::vector<Picture> pictures;
  std::vector<uint8_t> palette;
};

// Audio block j holds samples j % 90 + 1; the soundtrack leads the pictures by `lead` blocks and
// then has one block after each of the first `interleaved` pictures (all of them when -1).
// `damage_at` spoils that delta frame's indices (0: none).
Movie make_movie(uint32_t frames, uint32_t lead, uint32_t damage_at = 0, uint32_t interleaved = 0xFFFFFFFF) {
  Movie m;
  auto add = [&](const std::vector<uint8_t>& b) { m.bytes.insert(m.bytes.end(), b.begin(), b.end()); };
  uint32_t audio = 0;
  auto audio_block = [&] {
    const std::vector<uint8_t> samples(kFramesPerBlock, static_cast<uint8_t>(audio % 90 + 1));
    if (audio == 0) {
      SampleSpec s;
      s.rate = kAudioRate;
      s.stream_voice = 2;
      s.volume = 127;
      s.data = samples;
      add(stream_header_block(s));
    } else {
      add(stream_data_block(samples));
    }
    ++audio;
  };
  for (uint32_t i = 0; i < lead; ++i) audio_block();
  for (uint32_t n = 0; n < frames; ++n) {
    m.pictures.push_back(picture(n));
    if (n == 0) {
      TgvKeySpec k;
      k.width = kW;
      k.height = kH;
      for (uint32_t i = 0; i < 768; ++i) k.palette.push_back(static_cast<uint8_t>(i * 7));
      m.palette = k.palette;
      k.pixels = m.pictures[0];
      k.raw = false;
      add(tgv_key_chunk(k));
    } else {
      TgvDeltaSpec d = tgv_encode_delta(m.pictures[n - 1], m.pictures[n], kW, kH, {{-4, 0}, {0, 0}, {-2, 0}});
      if (n == damage_at) d.indices[3] = (1u << d.index_bits) - 1;
      add(tgv_delta_chunk(d));
    }
    if (n < interleaved) audio_block();
  }
  add(stream_end_block());
  return m;
}

// The sample values the output went through, each once, in order.
std::vector<int> heard(const std::vector<int16_t>& mixed) {
  std::vector<int> v;
  for (int16_t s : mixed) {
    if (s != 0 && (v.empty() || v.back() != s / 254)) v.push_back(s / 254);
  }
  return v;
}

}  // namespace

TEST_F(PlayerTest, AMovieShowsEveryPictureInStepWithItsSoundtrack) {
  const Movie movie = make_movie(12, 50);
  add_file("intro.tgv", movie.bytes, 512);
  EXPECT_EQ(play("intro.tgv"), 0u) << "the movie ended by itself";
  ASSERT_EQ(drawn.size(), movie.pictures.size());
  for (size_t k = 0; k < drawn.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(drawn[k].picture, movie.pictures[k]);
    EXPECT_EQ(drawn[k].x, 144u) << "((320 - 32) / 2 + 3) & ~3";
    EXPECT_EQ(drawn[k].y, 88u) << "((200 - 24) / 2 + 3) & ~3";
    EXPECT_GE(drawn[k].clock, static_cast<int32_t>(k)) << "shown once the soundtrack reached it";
    EXPECT_LE(drawn[k].clock, static_cast<int32_t>(k) + 1);
  }
  EXPECT_EQ(drawn[0].stream_state, kSndStreamPlaying) << "the first picture waited for the sound";
  EXPECT_EQ(clip->calls[0].stack, (std::vector<uint32_t>{0, 320, 0, 200}));
  // The soundtrack went through the mixer block after block, from its first.
  const std::vector<int> h = heard(mixed);
  ASSERT_GE(h.size(), 12u);
  for (size_t i = 0; i < h.size(); ++i) ASSERT_EQ(h[i], static_cast<int>(i % 90 + 1)) << i;
  // The key frame's palette is set after the first present of its picture, at a vertical blank.
  ASSERT_EQ(palettes.size(), 1u);
  EXPECT_EQ(palettes[0], movie.palette);
  const std::vector<std::string> first(events.begin(), events.begin() + 7);
  EXPECT_EQ(first, (std::vector<std::string>{"clear", "draw", "stub1", "present", "vblank", "palette", "stub2"}));
  EXPECT_EQ(events[7], "draw");
  EXPECT_EQ(events[8], "present");
  // Closed: the reader stopped and every block of the decoder given back.
  EXPECT_TRUE(fatals.empty());
  EXPECT_TRUE(guards_intact());
}

struct StopCase {
  uint32_t key;
  uint32_t pointer;
};
class PlayerStopTest : public PlayerTest, public testing::WithParamInterface<StopCase> {};

TEST_P(PlayerStopTest, EnterEscapeSpaceOrThePointerStopTheMovie) {
  const StopCase k = GetParam();
  add_file("intro.tgv", make_movie(10, 50).bytes, 512);
  key_at_picture = 3;
  key = k.key;
  poll->body = [&](GuestCpuState& c) { c.eax = k.pointer != 0 && drawn.size() == 3 ? 0x10001 : 0x10000; };
  EXPECT_EQ(play("intro.tgv"), 1u);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_GE(guest_r32(kTickCounter) - drawn[2].tick, 100u) << "the close still gives the sound 100 ticks";
  EXPECT_EQ(guest_r8(snd_voice_at(2) + kVoiceActive), 0) << "the soundtrack was faded out at once";
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayerStopTest,
                         testing::Values(StopCase{27, 0}, StopCase{13, 0}, StopCase{32, 0}, StopCase{0, 1}));

TEST_F(PlayerTest, WithoutSoundTheTicksAreTheClockAndTheSoundtrackIsLeftUnread) {
  guest_w16(kSoundOn, 0);
  const Movie movie = make_movie(8, 2);
  add_file("intro.tgv", movie.bytes, 512);
  EXPECT_EQ(play("intro.tgv"), 0u);
  ASSERT_EQ(drawn.size(), movie.pictures.size());
  const uint32_t start = drawn[0].tick;
  for (size_t k = 0; k < drawn.size(); ++k) {
    EXPECT_EQ(drawn[k].picture, movie.pictures[k]) << k;
    // 15 frames a second at 100 ticks a second.
    const uint32_t due = (start * 15 / 100 + static_cast<uint32_t>(k)) * 100 / 15;
    EXPECT_GE(drawn[k].tick + 1, due) << k;
  }
  EXPECT_TRUE(heard(mixed).empty()) << "nothing played";
  EXPECT_EQ(guest_r32(kSndStreamStateWord), 0u) << "the audio stream was never opened";
}

TEST_F(PlayerTest, ADamagedMovieStopsWithOneLogLineAndTheGameGoesOn) {
  CapturedLog log;
  const Movie movie = make_movie(8, 50, 4);
  add_file("broken.tgv", movie.bytes, 512);
  EXPECT_EQ(play("broken.tgv"), 0u);
  ASSERT_EQ(drawn.size(), 4u) << "the pictures before the damaged one";
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(drawn[k].picture, movie.pictures[k]) << k;
  EXPECT_EQ(log.count_containing("movie: broken.tgv is damaged ("), 1u) << log.text();
  EXPECT_TRUE(fatals.empty());
}

TEST_F(PlayerTest, ASoundtrackShorterThanThePicturesStopsTheClockAndTheMovieEndsAfter400Ticks) {
  // 50 blocks of sound for 60 pictures: the clock stops near picture 50.
  const Movie movie = make_movie(60, 46, 0, 4);
  add_file("short.tgv", movie.bytes, 512);
  EXPECT_EQ(play("short.tgv"), 0u);
  ASSERT_GE(drawn.size(), 48u);
  ASSERT_LE(drawn.size(), 51u) << "the pictures after the soundtrack's end wait for a clock that stopped";
  for (size_t k = 0; k < drawn.size(); ++k) EXPECT_EQ(drawn[k].picture, movie.pictures[k]) << k;
  EXPECT_EQ(guest_r32(kSndStreamStateWord), static_cast<uint32_t>(kSndStreamEnded));
  // The last wait: 400 ticks for the next picture's time, then the close's 100.
  EXPECT_GE(guest_r32(kTickCounter) - drawn.back().tick, 400u + 100u);
}

TEST_F(PlayerTest, TooLittleSoundForThreeSecondsShowsNothingAndEndsAfter400Ticks) {
  add_file("thin.tgv", make_movie(6, 4, 0, 0).bytes, 512);
  EXPECT_EQ(play("thin.tgv"), 0u);
  EXPECT_TRUE(drawn.empty());
  EXPECT_GE(guest_r32(kTickCounter), 400u);
  EXPECT_TRUE(heard(mixed).empty()) << "the soundtrack never started";
}

struct LateCase {
  uint32_t jump_ticks;  // how far the clock jumps once two pictures are shown
  size_t first_after_least, first_after_most;
  size_t step_after;    // the pictures between two shown ones from then on
};
class PlayerLateTest : public PlayerTest, public testing::WithParamInterface<LateCase> {};

TEST_P(PlayerLateTest, LatePicturesAreDroppedAtMostNineInARow) {
  const LateCase k = GetParam();
  // Without sound the ticks are the clock (15 frames a second).
  guest_w16(kSoundOn, 0);
  const Movie movie = make_movie(40, 2);
  add_file("late.tgv", movie.bytes, 512);
  bool jumped = false;
  on_tick = [&] {
    if (!jumped && drawn.size() == 2) {
      jumped = true;
      guest_w32(kTickCounter, guest_r32(kTickCounter) + k.jump_ticks);
    }
  };
  EXPECT_EQ(play("late.tgv"), 0u);
  std::vector<size_t> shown;
  for (const Drawn& d : drawn) {
    const auto it = std::find(movie.pictures.begin(), movie.pictures.end(), d.picture);
    ASSERT_NE(it, movie.pictures.end());
    shown.push_back(static_cast<size_t>(it - movie.pictures.begin()));
  }
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], 0u);
  EXPECT_EQ(shown[1], 1u);
  EXPECT_GE(shown[2], k.first_after_least);
  EXPECT_LE(shown[2], k.first_after_most);
  for (size_t i = 3; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + k.step_after) << i;
}

// Three frames ahead: the late pictures are dropped and the clock is caught up; 300 frames
// ahead: every picture is late, so nine are dropped and the tenth shown, again and again.
INSTANTIATE_TEST_SUITE_P(Jumps, PlayerLateTest,
                         testing::Values(LateCase{20, 3, 5, 1}, LateCase{2000, 11, 11, 10}));

TEST_F(PlayerTest, WithoutAnySoundtrackTheClockStartsAfterSixteenFramesOfTicks) {
  guest_w16(kSoundOn, 0);
  Movie movie = make_movie(5, 0, 0, 0);
  // No audio block at all: the writer's end block (the only one) becomes a chunk of another id,
  // which the player takes from its ring and gives back unread.
  std::memcpy(movie.bytes.data() + movie.bytes.size() - 8, "XTRA", 4);
  add_file("mute.tgv", movie.bytes, 512);
  EXPECT_EQ(play("mute.tgv"), 0u);
  // The movie time that started the clock (16 frames) is still the one the first picture is
  // judged by, so that picture counts as late and is dropped; the others follow the clock.
  ASSERT_EQ(drawn.size(), 4u);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(drawn[k].picture, movie.pictures[k + 1]) << k;
  EXPECT_GE(drawn[0].tick * 15 / 100, 16u) << "the clock started once 16 frames of ticks had passed";
  EXPECT_LE(drawn[0].tick * 15 / 100, 18u);
}
