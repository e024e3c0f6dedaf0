#pragma once
// Fixtures for the front end's sound services and cursor: the component's routines at their
// addresses, the tick counter routines of the system library over a counter the test drives,
// rt_sprintf of the run-time, the audio library's bank registration, and recording stand-ins for
// everything else they call (a log of the calls in order). FeSoundTest has the whole audio library
// underneath: the bank it loads is one the test placed as a file, the device's shutdown before
// each start is the library's own, and the music plays over the library's own stream, fed with
// blocks placed where the reader's ring would hold them. FeMusicStreamTest keeps the library's
// voice routines as well.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/game/sound/stream/stream_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/audio_contracts.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/snd_voice_contracts.h"
#include "tests/kit/contracts/sound_queue_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"

namespace fesound {

using Log = std::vector<std::string>;

constexpr uint32_t kReturn = 0x401FF0;
constexpr uint32_t kReader = 0x3A00000;      // the music reader's handle
constexpr uint32_t kPollRoutine = 0x4771F0;  // the routine placed in the mouse poll slot
constexpr uint32_t kFolders[] = {kFeSpeechFolder, kFeSoundBankFolder, kFeMusicFolder, kFeArtFolder};
constexpr const char* kFolderNames[] = {"SPEECH\\", "SOUND\\", "MUSIC\\", "ART\\"};

inline std::string guest_text(uint32_t a) {
  std::string s;
  for (uint32_t i = 0; a != 0 && i < 200 && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
  return s;
}

inline void put_text(uint32_t a, const std::string& s) { guest_write(a, s.c_str(), static_cast<uint32_t>(s.size() + 1)); }

}  // namespace fesound

template <class Base>
class FeSoundFixture : public Base {
 protected:
  // `audio_fakes` false keeps the audio library that the base installed.
  void set_up(bool audio_fakes) {
    log.clear();
    log_names.clear();
    fakes.clear();
    chunks.clear();
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_sound_routines, fe_sound_routine_count);
    // The bank's registration is the audio library's own, over the bank the test loads.
    install_routines(snd_bank_routines, snd_bank_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    guest_w32(kTickCounter, 0);
    guest_w16(kSoundOn, 1);
    guest_w16(kSoundFlagWord, 1);
    guest_w16(kRemoteFlag, 0);
    guest_w16(rs(kRsMusicOn), 1);
    guest_w16(rs(kRsVolume108), 70);
    guest_w16(rs(kRsMusicVolume), 100);
    guest_w16(rs(kRsVolume112), 90);
    guest_w16(rs(114), 1);
    for (int k = 0; k < 4; ++k) fesound::put_text(fesound::kFolders[k], fesound::kFolderNames[k]);
    fesound::put_text(kFeFormatFolderName, "%s%s");
    fesound::put_text(kFeFormatName, "%s");
    fesound::put_text(kFeFormatBank, "%sFRONT.BNK");
    guest_w32(kMouseSlotPoll, fesound::kPollRoutine);

    record(kTickService, "tick_service");
    record(kStreamStartReader, "stream_start_reader").eax = fesound::kReader;
    record(kStreamQueueFile, "stream_queue_file");
    record(kStreamCloseChannel, "stream_close_channel");
    record(kKeyFlush, "key_flush");
    record(kMemFree, "mem_free");
    record(kMemFreeHandle, "mem_free_handle");
    record(kFileTryLoad, "file_try_load");
    record(kFileLoadHandle, "file_load_handle");
    record(fesound::kPollRoutine, "poll");
    record(kStreamNextChunk, "stream_next_chunk");
    answer(kStreamNextChunk, [this](GuestCpuState& c) {
      c.eax = 0;
      if (!chunks.empty()) {
        c.eax = chunks.front();
        chunks.pop_front();
      }
    });
    if (audio_fakes) {
      for (auto [address, name] : std::initializer_list<std::pair<uint32_t, const char*>>{
               {kSndSetVolume, "snd_set_volume"},
               {kSndFadeVolume, "snd_fade_volume"},
               {kSndStop, "snd_stop"},
               {kSndCheckPlaying, "snd_check_playing"},
               {kSndPlayEffect, "snd_play_effect"},
               {kSoundInit, "sound_init"},
               {kSndQueueStart, "snd_queue_start"},
               {kSndQueueAdd, "snd_queue_add"},
               {kSndQueueClear, "snd_queue_clear"}}) {
        record(address, name);
      }
      guest_w32(kSndOnFlag, 1);
      contract_fake(kSndIsOnContract, snd_is_on_answer);
    }
  }

  // The stand-in at `address`, made (and logged under its address) when there is none yet; it
  // takes the place of whatever routine stood there.
  FakeRoutine& fake(uint32_t address) {
    auto it = fakes.find(address);
    if (it != fakes.end()) return *it->second;
    char name[16];
    std::snprintf(name, sizeof name, "%06x", address);
    return record(address, name);
  }

  // A recording stand-in at `address`: every call is logged by name.
  // A routine with a contract answers through it: the tick service, the key flush and the loaders
  // as their routines do on the scripted eax (the loaded data or block record); a volume change,
  // fade or stop finds no voice record in the test's memory; a playing check answers by the
  // scripted eax; the speech queue keeps its entries as the queue does. The others answer the
  // scripted eax.
  FakeRoutine& record(uint32_t address, const std::string& name) {
    FakeRoutine& f = listed_fake(address, [this, address](GuestCpuState& c) {
      log.push_back(log_names[address]);
      if (address == kTickService) {
        tick_service_answer(c);
      } else if (address == kKeyFlush) {
        key_flush_answer(c);
      } else if (address == kFileTryLoad) {
        file_try_load_answer(c, fakes[address]->eax);
      } else if (address == kFileLoadHandle) {
        file_load_handle_answer(c, fakes[address]->eax);
      } else if (address == kSndSetVolume) {
        snd_set_volume_answer(c, 0);
      } else if (address == kSndFadeVolume) {
        snd_fade_volume_answer(c, 0);
      } else if (address == kSndStop) {
        snd_stop_answer(c, 0);
      } else if (address == kSndQueueClear) {
        snd_queue_clear_answer(c);
      } else if (address == kSndQueueStart) {
        snd_queue_start_answer(c);
      } else if (address == kSndQueueAdd) {
        snd_queue_add_answer(c);
      } else if (address == kSndCheckPlaying) {
        snd_check_playing_answer(c, fakes[address]->eax == 0);  // eax 0: still playing, -1: ended
      } else {
        c.eax = fakes[address]->eax;
      }
    });
    fakes[address] = &f;
    f.stack_words = 4;
    log_names[address] = name;
    return f;
  }

  // Replaces the body of a stand-in keeping its log entry (and its contract's kept registers).
  void answer(uint32_t address, std::function<void(GuestCpuState&)> body) {
    FakeRoutine& f = fake(address);
    auto logged = [this, address, body](GuestCpuState& c) {
      log.push_back(log_names[address]);
      body(c);
    };
    if (const RoutineContract* contract = kit_contract_at(address)) {
      contract_answer(f, *contract, logged);
    } else {
      f.body = logged;
    }
  }

  const std::vector<FakeCall>& calls_of(uint32_t address) { return fake(address).calls; }

  // Calls a routine with eax and edx as the game would; checks the registers it must keep.
  uint32_t run(uint32_t routine, uint32_t eax = 0, uint32_t edx = 0) {
    GuestCpuState& c = this->cpu;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0x1111;
    c.ecx = 0x2222;
    c.esi = 0x3333;
    c.edi = 0x4444;
    c.ebp = 0x5555;
    const uint32_t esp = c.esp;
    call(c, routine, fesound::kReturn);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, 0x1111u);
    EXPECT_EQ(c.ecx, 0x2222u);
    EXPECT_EQ(c.esi, 0x3333u);
    EXPECT_EQ(c.edi, 0x4444u);
    EXPECT_EQ(c.ebp, 0x5555u);
    return c.eax;
  }

  std::vector<std::string> log;
  std::map<uint32_t, std::string> log_names;
  std::map<uint32_t, FakeRoutine*> fakes;
  std::deque<uint32_t> chunks;  // what stream_next_chunk hands out, 0 once empty
};

class FeSoundTest : public FeSoundFixture<StreamTest> {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    set_up(true);
  }

  // A stream header block of a mono 8-bit file for voice 1, placed in the ring.
  uint32_t header_block() {
    SampleSpec spec;
    spec.stream_voice = 1;
    spec.volume = 127;
    spec.data = std::vector<uint8_t>(1000, 0x80);
    return put_block(stream_header_block(spec));
  }
  uint32_t data_block(uint32_t bytes) { return put_block(stream_data_block(std::vector<uint8_t>(bytes, 0x80))); }

  // Opens the library's stream on the reader's channel and feeds it a header and data until its
  // query answers `total` bytes queued (the last block of the list is not yet counted).
  void fill_stream(int32_t total) {
    open();
    ASSERT_EQ(feed(header_block()), 0);
    const int32_t header = sreg(kSndStreamQuery, 0);
    const int32_t block_head = static_cast<int32_t>(stream_data_block({}).size());  // counted with the data
    ASSERT_LE(header + block_head, total);
    ASSERT_EQ(feed(data_block(static_cast<uint32_t>(total - header - block_head))), 0);
    ASSERT_EQ(feed(data_block(16)), 0);
    ASSERT_EQ(sreg(kSndStreamQuery, 0), total);
  }
};

class FeMusicStreamTest : public FeSoundFixture<StreamTest> {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    set_up(false);
  }
};
