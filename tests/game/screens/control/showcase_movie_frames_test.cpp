// The car showcase's movie seen and heard as the player meets it: the showcase over the real
// display layer on the emulated DirectDraw, its movie button pressed, the front end's own movie
// routine black out the pages and switch to the 320 x 200 movie mode, the game's movie player play
// the car's stand-in movie (the real streaming reader on its own guest thread, reading the file
// from a temporary game folder through the file layer's own routines and the emulated file calls;
// the real decoder), then the 640 x 480 mode come back and the showcase's picture
// return from black. Every frame the presents offer through the frame hand-off, and every palette
// change between them, is drawn by the presenter's CPU reference pipeline with the colours it was
// offered with and compared with a reference: the movie's pictures from a plain decoding of the
// stand-in file (not the game's decoder), centred on the cleared page, and the showcase's picture
// painted from its stand-in art. The soundtrack goes through the real audio stream, mixer and
// output into the emulated DirectSound, opened by the front end's own sound start, and the audio
// thread plays it to the scripted sink. A ticker thread stands for the tick service and moves the
// driven clock.
#include <algorithm>
#include <cmath>

#include "devices/dsound/audio_thread.h"
#include "devices/dsound/dsound.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "game/lib/sys/sys_fill.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/stream/snd_queue.h"
#include "host/runtime/import_slots.h"
#include "host/win32/api_binding.h"
#include "platform/audio.h"
#include "enhance/extra_track/extra_track_state.h"
#include "game/lib/file/file_layer.h"
#include "host/shell/guest_wiring.h"
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"
#include "host/win32/file_system.h"
#include "tests/kit/contracts/mem_contracts.h"
#include "tests/kit/temp_tree.h"

#include "game/flow/flow_main.h"
#include "game/frontend/fe_title.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_util.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_stream.h"
#include "game/lib/file/file_unpack.h"
#include "tests/game/lib/file/stream/stream_fixture.h"
#include "tests/game/screens/control/screen_frames_fixture.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/data/movie_writer.h"
#include "tests/kit/data/stream_audio_writer.h"

namespace {

constexpr uint32_t kSmfTicker = 0x401C00;    // the ticker thread's routine, the test's own
constexpr uint32_t kSmfChannels = 0x5D0000;  // the mixer's channel records
constexpr uint32_t kSmfDeviceFramesPerTick = 48;  // 1 ms of the scripted device, as a tick is of the clock

double g_smf_audio_now = 0;  // the audio thread's own clock, moved by its sleeps
double smf_audio_now() { return g_smf_audio_now; }
void smf_audio_sleep(uint32_t ms) { g_smf_audio_now += ms; }
constexpr uint32_t kSmfMovieW = 64, kSmfMovieH = 48;
constexpr uint32_t kSmfCar = 2;
constexpr uint32_t kSmfTickLimit = 20000;

// A picture of the stand-in movie: stripes that move and change from one picture to the next, so
// the delta frames carry moved, four-colour and raw blocks.
std::vector<uint8_t> smf_picture(uint32_t n) {
  std::vector<uint8_t> p(kSmfMovieW * kSmfMovieH);
  for (uint32_t y = 0; y < kSmfMovieH; ++y)
    for (uint32_t x = 0; x < kSmfMovieW; ++x) {
      const uint32_t i = y * kSmfMovieW + x;
      p[i] = y < 16 ? static_cast<uint8_t>(((x + 4 * n) / 8) % 4 + 10)            // stripes moving right
             : y < 32 ? static_cast<uint8_t>(1 + (x * 7 + y * 3 + n * 29) % 250)  // noise (raw blocks)
                      : static_cast<uint8_t>(40 + n);                            // one colour a picture
    }
  return p;
}

// The stand-in movie: sound first, long enough for the player to start its soundtrack clock, then
// a key frame and delta frames, each followed by one block of the soundtrack.
std::vector<uint8_t> smf_movie(uint32_t frames) {
  std::vector<uint8_t> bytes;
  auto add = [&bytes](const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); };
  uint32_t blocks = 0;
  auto audio = [&] {
    const std::vector<uint8_t> samples(147, static_cast<uint8_t>(blocks % 90 + 1));
    if (blocks++ == 0) {
      SampleSpec s;
      s.rate = 2205;
      s.stream_voice = 2;
      s.volume = 127;
      s.data = samples;
      add(stream_header_block(s));
    } else {
      add(stream_data_block(samples));
    }
  };
  for (uint32_t i = 0; i < 50; ++i) audio();
  for (uint32_t n = 0; n < frames; ++n) {
    if (n == 0) {
      TgvKeySpec k;
      k.width = kSmfMovieW;
      k.height = kSmfMovieH;
      for (uint32_t i = 0; i < 768; ++i) k.palette.push_back(static_cast<uint8_t>(i * 5));  // 256 distinct colours
      k.pixels = smf_picture(0);
      add(tgv_key_chunk(k));
    } else {
      add(tgv_delta_chunk(tgv_encode_delta(smf_picture(n - 1), smf_picture(n), kSmfMovieW, kSmfMovieH, {{4, 0}, {0, 0}})));
    }
    audio();
  }
  add(stream_end_block());
  return bytes;
}

class ShowcaseMovieFramesTest : public ScreenFramesTest, protected stream_test::ReaderWorld {
 protected:
  // What one take from the frame hand-off held.
  struct Offer {
    Picture picture;
    std::vector<uint8_t> palette;  // the colours it was offered with
    bool palette_only;             // only the palette changed since the last take
    uint32_t from;                 // the routine whose present offered it (0: a palette change)
  };

  void SetUp() override {
    ScreenFramesTest::SetUp();
    menu_services();
    // The streaming reader's threads, events and mutexes (the display's lock mutex too).
    reset_reader_world();
    fake_threads();
    // The reader thread ended by the system library's own routine through the emulated calls.
    dispatch_table_set(kThreadTerminate, ::thread_terminate);
    for (const auto& [slot, call_name] : {std::pair<uint32_t, const char*>{kImportSlotTerminateThread, "TerminateThread"},
                                          {kImportSlotGetCurrentThread, "GetCurrentThread"}}) {
      const EmuExport* row = emu_api_lookup("KERNEL32.dll", call_name);
      ASSERT_NE(row, nullptr) << call_name;
      guest_w32(slot, guest_stub_create(row->name, row->arg_count, row->function));
    }
    install_routines(file_stream_routines, file_stream_routine_count);
    // The file layer's own routines over the emulated file calls, on a temporary game folder.
    emu_fs_reset();
    extra_track_reset();
    host_file_hooks_install();
    tree.folder("game");
    tree.folder("user");
    emu_fs_set_game_folder(tree.text("game").c_str());
    emu_fs_set_user_folder(tree.text("user").c_str());
    install_routines(file_layer_routines, file_layer_routine_count);
    const std::pair<uint32_t, const char*> slots[] = {
        {kSlotCloseHandle, "CloseHandle"},       {kSlotCreateFileA, "CreateFileA"},
        {kSlotGetDiskFreeSpaceA, "GetDiskFreeSpaceA"}, {kSlotGetFileSize, "GetFileSize"},
        {kSlotReadFile, "ReadFile"},             {kSlotSetFilePointer, "SetFilePointer"},
        {kSlotWriteFile, "WriteFile"},           {kSlotGetLastError, "GetLastError"},
        {kSlotGetCurrentDirectoryA, "GetCurrentDirectoryA"}, {kSlotSetCurrentDirectoryA, "SetCurrentDirectoryA"},
        {kSlotGetFileAttributesA, "GetFileAttributesA"}};
    for (const auto& [slot, call_name] : slots) {
      const EmuExport* row = nullptr;
      for (const EmuExport* r = emu_file_exports; r->name && !row; ++r)
        if (std::string(r->name) == call_name) row = r;
      for (const EmuExport* r = emu_kernel_object_exports; r->name && !row; ++r)
        if (std::string(r->name) == call_name) row = r;
      if (!row) row = emu_api_lookup("KERNEL32.dll", call_name);
      ASSERT_NE(row, nullptr) << call_name;
      guest_w32(slot, guest_stub_create(row->name, row->arg_count, row->function));
    }
    guest_w32(kFileSearchHandle, 0xFFFFFFFFu);
    guest_string_write(kFileRootTemplate, "A:\\");
    contract_fake(kMemSetContract, mem_set_answer);
    contract_fake(kDiagTakeOsErrorContract, [](GuestCpuState& c) { diag_take_os_error_answer(c, emu_last_error); });
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    for (uint32_t m : {kMsgStreamThreadFailed, kMsgStreamNoChannel, kMsgStreamBadBlock, kMsgStreamNoSlot})
      guest_string_write(m, "stream stop");
    // The movie player, the audio library and the unpacker; the front end's movie routine and
    // page clearing (with the rasterizer's fills); the library's empty hooks.
    const std::pair<const RoutineRow*, size_t> tables[] = {
        {snd_movie_routines, snd_movie_routine_count},   {snd_stream_routines, snd_stream_routine_count},
        {snd_mixer_routines, snd_mixer_routine_count},   {snd_output_routines, snd_output_routine_count},
        {file_unpack_routines, file_unpack_routine_count}, {sys_tick_routines, sys_tick_routine_count},
        {r3d_raster_routines, r3d_raster_routine_count}, {snd_bank_routines, snd_bank_routine_count},
        {snd_queue_routines, snd_queue_routine_count},   {sys_fill_routines, sys_fill_routine_count}};
    for (const auto& [rows, count] : tables) install_routines(rows, count);
    // The window routines but the window layer's start and end, which the display fixture stands in for.
    for (size_t i = 0; i < sys_wnd_routine_count; ++i)
      if (sys_wnd_routines[i].address != kWndStart && sys_wnd_routines[i].address != kWndShutdown)
        dispatch_table_set(sys_wnd_routines[i].address, sys_wnd_routines[i].routine);
    for (size_t i = 0; i < car_showcase_routine_count; ++i)
      dispatch_table_set(car_showcase_routines[i].address, car_showcase_routines[i].routine);
    dispatch_table_set(kFePlayMovie, fe_play_movie);
    dispatch_table_set(kFeClearScreens, fe_clear_screens);
    dispatch_table_set(kSysEmptyStub1, sys_empty_stub1);
    dispatch_table_set(kSysEmptyStub2, sys_empty_stub2);
    // The solid draw mode the fills draw with, as the game's data holds it.
    const uint32_t solid[] = {kGfxRowNop, kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32};
    for (uint32_t i = 0; i < 5; ++i) guest_w32(kSolidDrawMode + 4 * i, solid[i]);
    guest_w8(kSolidDrawMode + kDrawModeConversion, 3);
    for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, kSmfChannels + kChanRecordBytes * n);
    for (uint32_t k = 0; k < kMixCentsEntries; ++k)
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
    guest_w32(kSndOnFlag, 1);
    guest_w32(kMix16BitMode, 0);
    // The emulated DirectSound behind the game's import slot, opened by the front end's own sound
    // start once the display has its window; the scripted device and the audio thread, stepped by
    // the ticker.
    for (size_t i = 0; i < fe_sound_routine_count; ++i)
      if (fe_sound_routines[i].address == kFeSoundOpen) dispatch_table_set(kFeSoundOpen, fe_sound_routines[i].routine);
    dispatch_table_set(kTickSetPriorityHook, tick_set_priority_hook);
    dsound_reset();
    const EmuExport& create = emu_dsound_exports[0];
    import_slot_bind(kImportDirectSoundCreate, guest_stub_create(create.name, create.arg_count, create.function));
    const EmuExport* wave = emu_api_lookup("WINMM.dll", "waveOutGetNumDevs");
    ASSERT_NE(wave, nullptr);
    import_slot_bind(kImportWaveOutGetNumDevs, guest_stub_create(wave->name, wave->arg_count, wave->function));
    g_smf_audio_now = 0;
    platform_audio_script_begin();
    platform_audio_script_plug(4096);
    audio_thread_set_hooks({smf_audio_now, smf_audio_sleep, nullptr, nullptr});
    audio_thread_begin();
    audio_thread_pass();
    ASSERT_TRUE(audio_thread_view().device_open);
    guest_w16(kSoundOn, 1);
    guest_w16(kSoundCapability, 1);
    guest_w16(rs(kRsVolume112), 127);
    guest_w16(rs(kRsMusicOn), 0);
    guest_w16(kMuteFlag, 0);
    contract_fake_eax(kFeMovieVolumeContract, 127);
    contract_fake(kKeyFlushContract, key_flush_answer);
    contract_fake(kGfxVblankWaitContract, gfx_vblank_wait_answer);
    music_starts.clear();
    contract_fake(kFeMusicStartContract, [this](GuestCpuState& c) {
      music_starts.push_back(guest_c_string(c.eax) + " @" + std::to_string(guest_return_address(c)));
    });
    // The ticker: each turn one tick on and a millisecond of the driven clock (which the display's
    // waits for the vertical blank count on), the tick thread's sound service (the output mixing
    // into the DirectSound buffer) and 1 ms of the device, whose samples the sink heard are kept.
    // Busy loops (the tick routines' waits) see a millisecond pass at each used-up time slice.
    host_clock_set_driven(true);
    host_clock_set_busy_step(1.0);
    ticker_stop = false;
    heard.clear();
    fake_routine(kSmfTicker).body = [this](GuestCpuState& c) {
      while (!ticker_stop) {
        if (guest_r32(kTickCounter) > kSmfTickLimit) {
          ADD_FAILURE() << "the ticker ran " << kSmfTickLimit << " ticks";
          guest_scheduler_dump();
          break;
        }
        guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
        host_clock_advance(1.0);
        if (guest_r32(kTickPriorityHook) == kSndTickService) call_args(c, kSndTickService, kTickThread, {});
        platform_audio_script_play(kSmfDeviceFramesPerTick);
        audio_thread_pass();
        const uint64_t written = platform_audio_script_record().frames_written;
        const auto n = static_cast<uint32_t>(written - heard_frames);
        std::vector<float> got(2 * size_t{n});
        EXPECT_EQ(platform_audio_script_samples(heard_frames, n, got.data()), n);
        heard_frames = written;
        float peak = 0;
        for (float v : got) peak = std::max(peak, std::fabs(v));
        heard.push_back({offers.size(), peak});
        guest_yield_now();
      }
      c.eax = 0;
    };
    // The showcase's texts and tables: car 2's name part, the movie button's spot, movies on.
    guest_string_write(kFeMovieFolder, "frontend/movie/");
    guest_string_write(kFeFormatMoviePath, "%s%s");
    guest_string_write(path_entry(kCarShowFolderEntry), "frontend/show/");
    guest_string_write(kShowcaseFilePattern, "%s%s.fsh");
    guest_string_write(kShowcaseMoviePattern, "%s.tgv");
    guest_string_write(kShowcaseMusicAfterMovie, "SHOW.ASF");
    guest_string_write(kCarShapePalette, "pal_");
    guest_string_write(kCarShapeBackground, "back");
    guest_string_write(0x4AD4BC, "it1L");  // the movie button's lit and plain shapes
    guest_string_write(0x4AD4E4, "it1P");
    for (uint32_t car = 0; car < 8; ++car) guest_w32(kShowcaseNameParts + 4 * car, name("CAR" + std::to_string(car)));
    guest_w16(kShowcaseSpotX + 2, 376);
    guest_w16(kShowcaseSpotY + 2, 265);
    guest_w16(kMovieSetting, 1);
    guest_w16(rs(kRsCarChoice), kSmfCar);
    // The art: the background over the whole page and the movie button's shapes, keyed.
    art["back"] = screenkit::pattern_image("back", framestest::kW, framestest::kH, 0, 0, 3);
    shapefile::Image lit = screenkit::keyed_image("it1L", 120, 90, 21);
    lit.x_pos = 316;
    lit.y_pos = 220;
    art["it1L"] = lit;
    shapefile::Image plain = screenkit::keyed_image("it1P", 120, 90, 22);
    plain.x_pos = 316;
    plain.y_pos = 220;
    art["it1P"] = plain;
    std::vector<shapefile::Image> images;
    for (const auto& [n, im] : art) images.push_back(im);
    images.push_back(palette_shape("pal_"));
    lay_art(images, true);
    // The showcase reads Enter on the movie button, then nothing, then Esc; the player reads no key.
    showcase_reads = 0;
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) {
      c.eax = 0;
      if (guest_return_address(c) != kSiteShowcaseKey) return;
      ++showcase_reads;
      if (showcase_reads == 1) c.eax = kMenuKeyEnter;
      if (showcase_reads == 3) c.eax = kMenuKeyEsc;
      if (showcase_reads > 50) throw std::runtime_error("a showcase that never ends");
    });
    // The library's present, with the palette changes offered before it and its own frame.
    offers.clear();
    contract_fake(kGfxPresentContract, [this](GuestCpuState& c) {
      take(0);
      const uint32_t from = guest_return_address(c);
      call(c, framestest::kLibraryPresent, kGfxPresent);
      if (!take(from)) ADD_FAILURE() << "a present that offered no frame";
    });
  }
  void TearDown() override {
    audio_thread_end();
    audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
    platform_audio_script_end();
    dsound_reset();
    ScreenFramesTest::TearDown();
    emu_fs_reset();
    extra_track_reset();
    emu_handles_reset();
    host_clock_reset();
  }

  bool take(uint32_t from) {
    FrameHandoff f{};
    if (!frame_handoff_take(&f) || f.pixels == nullptr) return false;
    Picture p{static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), {}};
    for (uint32_t y = 0; y < f.height; ++y) p.px.insert(p.px.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
    offers.push_back({p, std::vector<uint8_t>(f.palette, f.palette + 768), f.palette_only != 0, from});
    return true;
  }

  uint32_t showcase() {
    uint32_t result = 0;
    run_on_display([&](GuestCpuState& c) {
      call(c, kFeSoundOpen, kKitEntryAddress);
      heard_frames = platform_audio_script_record().frames_written;
      const uint32_t zero = 0;
      guest_thread_create(kSmfTicker, 1, &zero, false, false);
      call(c, kScrCarShowcase, kKitEntryAddress);
      result = c.eax;
      reader_threads = threads.size();
      for (const auto& [record, t] : threads) reader_threads_ended += guest_thread_exited(t) ? 1 : 0;
      ticker_stop = true;
      guest_yield_now();
      take(0);
    });
    return result;
  }

  // The offer as the presenter shows it against `want` in the colours of `palette`; BMP files of
  // both on a mismatch.
  void expect_shown(const Offer& o, const Picture& want, const std::vector<uint8_t>& palette, const std::string& what) {
    bool known = false;
    const Picture s = presenter_view(o.picture, o.palette.data(), palette, &known);
    EXPECT_TRUE(known) << what << ": a colour outside the palette";
    if (s.w == want.w && s.h == want.h && s.px != want.px) {
      ADD_FAILURE() << what << ": shown " << screenkit::write_bmp(what + " shown", s, palette.data()) << ", wanted "
                    << screenkit::write_bmp(what + " wanted", want, palette.data());
    } else {
      screenkit::expect_picture(s, want, what);
    }
  }

  // The showcase's page: the background with the movie button lit.
  Picture showcase_page() const {
    Picture p{framestest::kW, framestest::kH, std::vector<uint8_t>(static_cast<size_t>(framestest::kW * framestest::kH), 0)};
    screenkit::paint_placed(p, art.at("back"));
    const shapefile::Image& lit = art.at("it1L");
    screenkit::paint(p, lit, lit.x_pos, lit.y_pos, {0, framestest::kW, 0, framestest::kH}, true);
    return p;
  }

  std::vector<size_t> offers_from(uint32_t from) const {
    std::vector<size_t> v;
    for (size_t i = 0; i < offers.size(); ++i)
      if (offers[i].from == from) v.push_back(i);
    return v;
  }

  TempTree tree{"showcase-movie"};
  std::map<std::string, shapefile::Image> art;
  std::vector<Offer> offers;
  struct Heard {
    size_t offers;  // what the hand-off had offered by the end of the tick
    float peak;     // the loudest sample the sink heard in the tick
  };
  std::vector<Heard> heard;
  uint64_t heard_frames = 0;
  std::vector<std::string> music_starts;
  uint32_t showcase_reads = 0;
  size_t reader_threads = 0, reader_threads_ended = 0;
  bool ticker_stop = false;
};

TEST_F(ShowcaseMovieFramesTest, TheMovieIsSeenInItsModeBetweenTheShowcasesPictures) {
  constexpr uint32_t kPictures = 6;
  const std::vector<uint8_t> file = smf_movie(kPictures);
  tree.write("game/frontend/movie/CAR" + std::to_string(kSmfCar) + ".tgv", std::string(file.begin(), file.end()));
  // The oracle: the stand-in file read plainly, which gives back the pictures it was made of.
  const TgvReferenceMovie ref = tgv_reference_decode(file);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ref.pictures.size(), kPictures);
  for (uint32_t n = 0; n < kPictures; ++n) ASSERT_EQ(ref.pictures[n], smf_picture(n)) << "reference picture " << n;

  EXPECT_EQ(showcase(), 1u);
  EXPECT_EQ(loaded, std::vector<std::string>{"frontend/show/CAR2.fsh"}) << "the picture stays loaded across the movie";
  EXPECT_EQ(music_starts, std::vector<std::string>{"SHOW.ASF @" + std::to_string(kSiteShowcaseMusic)});
  EXPECT_EQ(guest_r32(kDisplayObject + kDispWidth), 640u) << "the menu mode back after the movie";
  EXPECT_EQ(reader_threads, 1u) << "the movie's streaming reader";
  EXPECT_EQ(reader_threads_ended, 1u) << "the reader ended with the movie";

  // The order of what was offered: the showcase's page, the pages cleared in the movie mode, the
  // movie's pictures, the pages cleared in the menu mode again, the showcase's page.
  const std::vector<size_t> page = offers_from(kScrCarShowcase);
  const std::vector<size_t> movie = offers_from(kTgvPlayMovie);
  const std::vector<size_t> cleared = offers_from(kFeClearScreens);
  ASSERT_EQ(page.size(), 2u);
  ASSERT_EQ(movie.size(), kPictures);
  EXPECT_LT(page[0], movie.front());
  EXPECT_GT(page[1], movie.back());
  // The clears around the movie, by the sizes of the pages cleared: the movie routine blacks out
  // both pages in the menu mode, switches, blacks out both in the movie mode, the player clears
  // both; after the movie both again, the switch back, both in the menu mode.
  std::vector<int32_t> before_movie, after_movie;
  for (size_t i : cleared) {
    const Offer& o = offers[i];
    EXPECT_TRUE(std::all_of(o.picture.px.begin(), o.picture.px.end(), [](uint8_t v) { return v == 0; })) << "clear " << i;
    EXPECT_TRUE((o.picture.w == 640 && o.picture.h == 480) || (o.picture.w == 320 && o.picture.h == 200)) << "clear " << i;
    if (i > page[0] && i < movie.front()) before_movie.push_back(o.picture.w);
    if (i > movie.back() && i < page[1]) after_movie.push_back(o.picture.w);
  }
  EXPECT_EQ(before_movie, (std::vector<int32_t>{640, 640, 320, 320, 320, 320}));
  EXPECT_EQ(after_movie, (std::vector<int32_t>{320, 320, 640, 640}));

  // The movie's pictures at the centre of the 320 x 200 page, the rest of it cleared.
  for (uint32_t n = 0; n < kPictures; ++n) {
    const Offer& o = offers[movie[n]];
    ASSERT_EQ(o.picture.w, 320);
    ASSERT_EQ(o.picture.h, 200);
    Picture want{320, 200, std::vector<uint8_t>(320 * 200, 0)};
    screenkit::paint_picture(want, Picture{static_cast<int32_t>(kSmfMovieW), static_cast<int32_t>(kSmfMovieH), ref.pictures[n]},
                             (320 - kSmfMovieW) / 2, (200 - kSmfMovieH) / 2);
    EXPECT_EQ(o.picture.px, want.px) << "movie picture " << n << " in the hand-off";
    if (n == 0) {
      // The first picture comes on the black palette the movie routine set; the movie's own
      // colours follow as a palette change of the same picture.
      EXPECT_TRUE(std::all_of(o.palette.begin(), o.palette.end(), [](uint8_t v) { return v == 0; }));
      ASSERT_LT(movie[0] + 1, offers.size());
      const Offer& colours = offers[movie[0] + 1];
      EXPECT_TRUE(colours.palette_only);
      EXPECT_EQ(colours.palette, ref.palettes[0]);
      EXPECT_EQ(colours.picture.px, want.px);
      expect_shown(colours, want, ref.palettes[0], "movie picture 0 in its colours");
    } else {
      EXPECT_EQ(o.palette, ref.palettes[n]) << "movie picture " << n;
      expect_shown(o, want, ref.palettes[n], "movie picture " + std::to_string(n));
    }
  }

  // The showcase's page before and after, each offered on black and seen in the colours it faded
  // in to.
  ASSERT_EQ(fade_palettes.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const Offer& o = offers[page[k]];
    ASSERT_EQ(o.picture.w, framestest::kW);
    ASSERT_EQ(o.picture.h, framestest::kH);
    EXPECT_TRUE(std::all_of(o.palette.begin(), o.palette.end(), [](uint8_t v) { return v == 0; })) << "page " << k;
    EXPECT_EQ(fade_palettes[k], test_palette());
    Offer seen = o;
    seen.palette = fade_palettes[k];
    expect_shown(seen, showcase_page(), test_palette(), "showcase page " + std::to_string(k));
  }
  // The soundtrack heard on the sink while the movie played, nothing before the movie or once the
  // showcase's picture was back: its blocks in order, each of one level (block n's samples are
  // n + 1, heard as (n + 1) / 128 on the device's 8-bit output), each for the 66 or 67 ticks of a
  // millisecond its 147 samples at 2205 Hz last.
  struct Run {
    float level;
    size_t ticks;
  };
  std::vector<Run> runs;
  for (const Heard& h : heard) {
    if (h.peak == 0.0f) continue;
    EXPECT_GT(h.offers, page[0] + 1) << "heard before the movie";
    EXPECT_LE(h.offers, page[1]) << "heard after the movie";
    if (runs.empty() || runs.back().level != h.peak) runs.push_back({h.peak, 0});
    ++runs.back().ticks;
  }
  ASSERT_GE(runs.size(), 3u) << "the soundtrack heard";
  for (size_t n = 0; n < runs.size(); ++n) {
    EXPECT_NEAR(runs[n].level, static_cast<float>(n + 1) / 128.0f, 1e-6) << "block " << n;
    if (n + 1 < runs.size()) {
      EXPECT_NEAR(static_cast<double>(runs[n].ticks), 66.7, 1.0) << "block " << n;
    }
  }
}

}  // namespace
