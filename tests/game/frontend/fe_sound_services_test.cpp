// The front end's effects, speech, device opening and mute: each service's switch turns it off,
// the volumes it plays at, and the settings the mute key keeps and gives back.
#include "tests/game/frontend/fe_sound_fixture.h"
#include "tests/kit/contracts/file_load_contracts.h"

// Runs the front end's sound routines one at a time and checks the calls they make and the guest
// memory they leave. A test writes settings as guest words, scripts the answers of faked library,
// loader and memory routines, then calls run() with the argument in eax. The order of calls is
// read back from log, and their registers and stack words from calls_of. The routines share state
// in guest memory: the kept sound ids, the speech clip, the bank and the volume settings. Order
// therefore matters inside a test, since stopping, muting or freeing acts on what an earlier call
// stored there.
TEST_F(FeSoundTest, EachSwitchTurnsItsServicesOff) {
  struct Case {
    const char* what;
    uint32_t routine;
    uint32_t eax;
    uint32_t word;  // the switch turned off (the remote word by setting it, the others by clearing)
  };
  const uint32_t speech = rs(114);
  const Case cases[] = {
      {"effect, sound off", kFePlaySound, 5, kSoundOn},
      {"effect volume, sound off", kFeSoundSetVolume, 40, kSoundOn},
      {"held stop, sound off", kFeSoundStopHeld, 0, kSoundOn},
      {"bank load, sound off", kFeSoundsLoad, 0, kSoundOn},
      {"bank free, sound off", kFeSoundsFree, 0, kSoundOn},
      {"device, sound off", kFeSoundOpen, 0, kSoundOn},
      {"mute, sound off", kFeSoundMuteToggle, 0, kSoundOn},
      {"speech, sound off", kFeSpeechPlay, 0x3100000, kSoundOn},
      {"speech, speech off", kFeSpeechPlay, 0x3100000, speech},
      {"speech path, speech off", kFeSpeechPlayPath, 0x3100000, speech},
      {"speech stop, speech off", kFeSpeechStop, 0, speech},
      {"speech free, speech off", kFeSpeechFree, 0, speech},
      {"music start, remote", kFeMusicStart, 0x3100000, kRemoteFlag},
      {"music start, no music", kFeMusicStart, 0x3100000, rs(kRsMusicOn)},
      {"music start, sound off", kFeMusicStart, 0x3100000, kSoundOn},
      {"pump, remote", kFeMusicPump, 0, kRemoteFlag},
      {"pump, no music", kFeMusicPump, 0, rs(kRsMusicOn)},
      {"race pump, sound off", kFeMusicPumpRace, 0, kSoundOn},
      {"prebuffer, remote", kFeMusicPrebuffer, 0, kRemoteFlag},
      {"prebuffer, no music", kFeMusicPrebuffer, 0, rs(kRsMusicOn)},
      {"fade out, remote", kFeMusicFadeOut, 0, kRemoteFlag},
      {"stop now, no music", kFeMusicStopNow, 0, rs(kRsMusicOn)},
      {"fade to, remote", kFeMusicFadeTo, 50, kRemoteFlag},
      {"music volume, sound off", kFeMusicSetVolume, 50, kSoundOn},
      {"close, remote", kFeMusicClose, 0, kRemoteFlag},
  };
  fesound::put_text(0x3100000, "A");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    // Music is marked open, the pointer visible and a clip present so that the routines have
    // something to act on. Without this an empty log would prove little: closing music that isn't
    // open logs nothing even with the switches on.
    guest_w16(kFeMusicOpen, 1);
    guest_w16(kMenuPointerVisible, 1);
    guest_w32(kMenuSpeechClip, 0x3200000);
    // The remote word works the other way round from the rest: 1 turns the music services off,
    // while the other switches turn theirs off with 0. So "pump, remote" writes 1 and "pump, no
    // music" writes 0.
    guest_w16(k.word, k.word == kRemoteFlag ? 1 : 0);
    const uint32_t eax = run(k.routine, k.eax);
    EXPECT_EQ(log, fesound::Log{});
    if (k.routine == kFePlaySound) {
      EXPECT_EQ(eax, k.eax) << "eax comes back unchanged";
    }
    // With speech off the clip is neither freed nor forgotten. Clearing the pointer without the
    // mem_free call would lose the block.
    if (k.routine == kFeSpeechFree) {
      EXPECT_EQ(guest_r32(kMenuSpeechClip), 0x3200000u);
    }
    // The 32-bit read covers this capability word and the one after it, so neither may be set when
    // the device isn't started.
    if (k.routine == kFeSoundOpen) {
      EXPECT_EQ(guest_r32(kFeCapNoStereo), 0u);
    }
    TearDown();
  }
  // The framework calls TearDown once more after the test body, so the loop's last TearDown needs
  // this SetUp to pair with it.
  SetUp();
}

// The counterpart of the remote rows in the switch table: those name music routines, and here the
// same word must leave an effect and a speech clip running their full course.
TEST_F(FeSoundTest, EffectsAndSpeechPlayWhileTheMusicIsSwitchedOffByTheRemoteWord) {
  guest_w16(kRemoteFlag, 1);
  fake(kSndPlayEffect).eax = 7;
  EXPECT_EQ(run(kFePlaySound, 3), 7u);
  // The load has to answer a non-zero clip, because a clip of 0 ends the speech service before it
  // queues anything.
  fake(kFileTryLoad).eax = 0x3300000;
  fesound::put_text(0x3100000, "HELLO.SPC");
  run(kFeSpeechPlay, 0x3100000);
  EXPECT_EQ(log, (fesound::Log{"snd_play_effect", "file_try_load", "snd_queue_start", "snd_queue_add"}));
}

// The effect plays at the player's effects volume (not at a fixed 64), centred, at its own pitch;
// the held effect's id is kept apart from the others'.
TEST_F(FeSoundTest, AnEffectPlaysCentredAtTheEffectsVolumeAndKeepsItsSoundId) {
  struct Case {
    uint32_t effect;
    uint32_t held, last;
  };
  FakeRoutine& play = fake(kSndPlayEffect);
  // Effect 74 is the held one, and its id goes to kMenuHeldSoundId; the others go to
  // kMenuLastSoundId. 0x10000 + 74 must act as 74, since the effect number is the low 16 bits of
  // eax. Effect 0 is an ordinary effect, not a "none" value.
  for (const Case& k : {Case{74, 21, 0}, Case{0x10000 + 74, 21, 0}, Case{12, 0, 21}, Case{0, 0, 21}}) {
    SCOPED_TRACE(k.effect);
    // Both ids start at 0 for each row, so an id left by the row before can't pass for a fresh
    // write, and a write to the wrong word shows.
    guest_w32(kMenuHeldSoundId, 0);
    guest_w32(kMenuLastSoundId, 0);
    play.calls.clear();
    play.eax = 21;
    EXPECT_EQ(run(kFePlaySound, k.effect), 21u);
    ASSERT_EQ(play.calls.size(), 1u);
    EXPECT_EQ(play.calls[0].regs.eax, k.effect & 0xFFFF);
    EXPECT_EQ(play.calls[0].regs.edx, 64u);
    // The volume 90 is what the effects rule gives for a setting of 60: 60 * 3 / 2.
    EXPECT_EQ(play.calls[0].regs.ebx, 90u);
    EXPECT_EQ(play.calls[0].regs.ecx, 0u);
    EXPECT_EQ(guest_r32(kMenuHeldSoundId), k.held);
    EXPECT_EQ(guest_r32(kMenuLastSoundId), k.last);
  }
  // An error code of the library is kept and answered like an id.
  play.eax = static_cast<uint32_t>(-12);
  EXPECT_EQ(run(kFePlaySound, 74), static_cast<uint32_t>(-12));
  EXPECT_EQ(guest_r32(kMenuHeldSoundId), static_cast<uint32_t>(-12));
}

// The answer is turned round from what the name suggests: 0 while the effect plays, 1 once it has
// ended or if it never started. The library's own check answers 0 for playing and -1 for ended.
TEST_F(FeSoundTest, TheHeldEffectReadsAsPlayingUntilItEnds) {
  fake(kSndPlayEffect).eax = 33;
  FakeRoutine& check = fake(kSndCheckPlaying);
  EXPECT_EQ(run(kFeSoundHeldPlaying), 1u) << "never started";
  // With no id kept the routine must answer by itself, without asking the library about sound 0.
  EXPECT_TRUE(check.calls.empty());
  run(kFePlaySound, 74);
  check.eax = 0;
  EXPECT_EQ(run(kFeSoundHeldPlaying), 0u);
  check.eax = static_cast<uint32_t>(-1);
  EXPECT_EQ(run(kFeSoundHeldPlaying), 1u);
  for (const FakeCall& call : check.calls) EXPECT_EQ(call.regs.eax, 33u);
  run(kFeSoundStopHeld);
  EXPECT_EQ(calls_of(kSndStop).back().regs.eax, 33u);
  guest_w16(kSoundOn, 0);
  EXPECT_EQ(run(kFeSoundHeldPlaying), 0u) << "sound off answers 0";
}

// Effects volume is the setting times 3 / 2, capped at 127: 84 gives 126, 85 gives 127, and 86
// would give 129 and is cut. There is no lower cap: -4 is stored as 0xFFFC, must be read as
// signed, and gives -6. Movie volume is the music setting times 12 / 10 below 107: 106 gives 127,
// while 107 would give 128 and takes the fixed 127.
TEST_F(FeSoundTest, EffectAndMovieVolumesFollowTheirRules) {
  for (int32_t v : {0, 1, 2, 3, 84, 85, 86, 127, -4}) {
    guest_w16(rs(kRsVolume112), static_cast<uint32_t>(v));
    const int32_t expected = std::min(127, (v * 3) / 2);
    EXPECT_EQ(static_cast<int32_t>(run(kFeEffectsVolume)), expected) << v;
  }
  for (int32_t v : {0, 1, 9, 100, 105, 106, 107, 127}) {
    guest_w16(rs(kRsMusicVolume), static_cast<uint32_t>(v));
    const int32_t expected = v < 107 ? (v * 12) / 10 : 127;
    EXPECT_EQ(static_cast<int32_t>(run(kFeMovieVolume)), expected) << v;
  }
  // These two are plain numbers worked by hand, so they hold even if the formula above is changed
  // along with the routine.
  guest_w16(rs(kRsMusicVolume), 106);
  EXPECT_EQ(run(kFeMovieVolume), 127u);
  guest_w16(rs(kRsMusicVolume), 100);
  EXPECT_EQ(run(kFeMovieVolume), 120u);
}

TEST_F(FeSoundTest, TheEffectVolumeServiceSetsBothKeptSounds) {
  guest_w32(kMenuLastSoundId, 5);
  guest_w32(kMenuHeldSoundId, 6);
  // The volume is the low half of eax, sign-extended: 0xABCDFFF0 must reach the library as
  // 0xFFFFFFF0, with nothing of 0xABCD left.
  run(kFeSoundSetVolume, 0xABCD0000u | 0xFFF0u);  // -16 in the low half
  const auto& calls = calls_of(kSndSetVolume);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].regs.eax, 5u);
  EXPECT_EQ(calls[1].regs.eax, 6u);
  for (const FakeCall& c : calls) EXPECT_EQ(c.regs.edx, static_cast<uint32_t>(-16));
}

TEST_F(FeSoundTest, MuteSilencesEverySoundAndUnmuteGivesTheSettingsBack) {
  // The ids and the volumes below all differ, so a volume sent to the wrong sound or given back to
  // the wrong setting can't go unnoticed.
  guest_w32(kMenuLastSoundId, 11);
  guest_w32(kMenuHeldSoundId, 12);
  guest_w32(kMusicVoiceId, 13);
  guest_w16(rs(kRsVolume108), 71);
  guest_w16(rs(kRsMusicVolume), 102);
  guest_w16(rs(kRsVolume112), 88);
  guest_w16(kMenuPointerVisible, 1);
  // The pause pumps the music and polls the mouse; each pump is a tick here.
  int pumps = 0;
  FakeRoutine& pump = fake(kFeMusicPump);
  // The fake moves the tick counter itself so that the pause sees time pass: 33 pumps are 33
  // ticks.
  pump.body = [&](GuestCpuState&) {
    ++pumps;
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
  };
  struct Set {
    uint32_t id, volume;
  };
  // Takes the recorded volume calls and clears them, so each list holds the calls of one toggle
  // and can be compared from index 0.
  auto sets = [&] {
    std::vector<Set> out;
    for (const FakeCall& c : calls_of(kSndSetVolume)) out.push_back({c.regs.eax, c.regs.edx});
    fake(kSndSetVolume).calls.clear();
    return out;
  };

  run(kFeSoundMuteToggle);
  EXPECT_EQ(guest_r16(kMuteFlag), 1u);
  EXPECT_EQ(guest_r16(rs(kRsVolume108)), 0u);
  EXPECT_EQ(guest_r16(rs(kRsMusicVolume)), 0u);
  EXPECT_EQ(guest_r16(rs(kRsVolume112)), 0u);
  std::vector<Set> s = sets();
  ASSERT_EQ(s.size(), 4u);
  // The order is fixed: last effect, held effect, speech voice, music voice. The unmute below goes
  // through the same four.
  const uint32_t muted_ids[] = {11, 12, kFeSpeechVoice, 13};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].id, muted_ids[i]);
    EXPECT_EQ(s[i].volume, 0u);
  }
  EXPECT_EQ(pumps, 33);
  EXPECT_EQ(calls_of(fesound::kPollRoutine).size(), 33u);
  // The counter has already moved by the pause's ticks here, so the deadline must be counted from
  // the end of the pause and not from the key press.
  EXPECT_EQ(guest_r32(kTickDeadline), guest_r32(kTickCounter) + 12000);

  // Speech queued while muted is silent.
  fake(kFileTryLoad).eax = 0x3300000;
  fesound::put_text(0x3100000, "X.SPC");
  run(kFeSpeechPlay, 0x3100000);
  ASSERT_EQ(calls_of(kSndQueueStart).size(), 1u);
  // The speech volume follows the effects rule, and the muted setting of 0 gives 0 * 3 / 2 = 0.
  EXPECT_EQ(calls_of(kSndQueueStart)[0].regs.ebx, 0u);

  guest_w16(kMenuPointerVisible, 0);
  run(kFeSoundMuteToggle);
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
  EXPECT_EQ(guest_r16(rs(kRsVolume108)), 71u);
  EXPECT_EQ(guest_r16(rs(kRsMusicVolume)), 102u);
  EXPECT_EQ(guest_r16(rs(kRsVolume112)), 88u);
  s = sets();
  ASSERT_EQ(s.size(), 4u);
  // Both effects get the setting 88 as it stands. Speech gets the effects rule's value: 88 * 3 / 2
  // = 132, capped at 127. Music gets its own setting.
  const Set unmuted[] = {{11, 88}, {12, 88}, {kFeSpeechVoice, 127}, {13, 102}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].id, unmuted[i].id);
    EXPECT_EQ(s[i].volume, unmuted[i].volume);
  }
  // The count runs on from the first toggle, so 66 means the second pause took another 33 pumps.
  EXPECT_EQ(pumps, 66);
  EXPECT_EQ(calls_of(fesound::kPollRoutine).size(), 33u) << "no polls while the pointer is hidden";
}

TEST_F(FeSoundTest, SpeechLoadsOneClipAtATimeAndQueuesItOnTheSpeechVoices) {
  fesound::put_text(0x3100000, "HI.SPC");
  FakeRoutine& load = fake(kFileTryLoad);
  load.eax = 0x3300000;
  guest_w16(rs(kRsVolume112), 60);
  run(kFeSpeechPlay, 0x3100000);
  EXPECT_EQ(fesound::guest_text(calls_of(kFileTryLoad)[0].stack[0]), "SPEECH\\HI.SPC");
  EXPECT_EQ(calls_of(kFileTryLoad)[0].stack[1], 0u);
  EXPECT_EQ(guest_r32(kMenuSpeechClip), 0x3300000u);
  const FakeCall& start = calls_of(kSndQueueStart)[0];
  EXPECT_EQ(start.regs.eax, 4u);
  EXPECT_EQ(start.regs.edx, 4u);
  // A setting of 60 plays at 60 * 3 / 2 = 90.
  EXPECT_EQ(start.regs.ebx, 90u);
  EXPECT_EQ(calls_of(kSndQueueAdd)[0].regs.eax, 0x3300000u);
  EXPECT_EQ(calls_of(kSndQueueAdd)[0].regs.edx, 0u);

  // The path form names the file alone, frees the clip before and skips the prebuffer.
  log.clear();
  load.eax = 0x3400000;
  fesound::put_text(0x3100000, "RACE\\GO.SPC");
  run(kFeSpeechPlayPath, 0x3100000);
  // The old clip is freed before the new one is loaded, so two clips are never held at once.
  EXPECT_EQ(log, (fesound::Log{"mem_free", "file_try_load", "snd_queue_start", "snd_queue_add"}));
  EXPECT_EQ(calls_of(kMemFree)[0].stack[0], 0x3300000u);
  EXPECT_EQ(fesound::guest_text(calls_of(kFileTryLoad)[1].stack[0]), "RACE\\GO.SPC");

  // A missing clip queues nothing.
  log.clear();
  load.eax = 0;
  run(kFeSpeechPlayPath, 0x3100000);
  EXPECT_EQ(log, (fesound::Log{"mem_free", "file_try_load"}));
  // The pointer must become 0 after a failed load, because the block it named has just been freed.
  EXPECT_EQ(guest_r32(kMenuSpeechClip), 0u);

  // Queueing a clip and starting it are separate steps: the start only has to raise the queue's
  // play flag.
  run(kFeSpeechStart);
  EXPECT_EQ(guest_r32(kSndQueuePlay), 1u);
  // A queue that is set up with two known sound ids makes the stop show its whole work: both
  // sounds are stopped, then the queue is cleared.
  guest_w32(kSndQueueSetUp, 1);
  guest_w32(kSndQueuePrevId, 41);
  guest_w32(kSndQueueLastId, 42);
  log.clear();
  run(kFeSpeechStop);
  EXPECT_EQ(log, (fesound::Log{"snd_stop", "snd_stop", "snd_queue_clear"}));
  EXPECT_EQ(guest_r32(kSndQueuePlay), 0u);
  EXPECT_EQ(guest_r32(kSndQueueSetUp), 0u);
  // The failed load left no clip, so one is put in by hand for the free to release. It must clear
  // the pointer, or a second free would release the same block.
  guest_w32(kMenuSpeechClip, 0x3400000);
  run(kFeSpeechFree);
  EXPECT_EQ(calls_of(kMemFree).back().stack[0], 0x3400000u);
  EXPECT_EQ(guest_r32(kMenuSpeechClip), 0u);
}

// The bank is the loader's block of SOUND\FRONT.BNK, registered by the audio library: its slot is
// kept, its effects become playable, and the free takes them out again and frees the block.
TEST_F(FeSoundTest, TheBankIsLoadedFromTheSoundFolderAndRegistered) {
  BankEffectSpec click;
  click.id = 74;
  click.sample.data = std::vector<uint8_t>(64, 0x80);
  const uint32_t bank = place_file(sound_bank_bytes({click}), "FRONT.BNK");
  const uint32_t record = placed_record(bank);
  // The loader answers a record, not the file's bytes. The record is what is kept and later handed
  // to mem_free_handle, while the bank's own address goes into the library's slot.
  fake(kFileLoadHandle).eax = record;
  run(kFeSoundsLoad);
  EXPECT_EQ(fesound::guest_text(calls_of(kFileLoadHandle)[0].stack[0]), "SOUND\\FRONT.BNK");
  EXPECT_EQ(guest_r32(kMenuSoundBankBlock), record);
  EXPECT_EQ(guest_r32(kMenuSoundBank), 0u) << "the first free slot";
  EXPECT_EQ(guest_r32(kSndBankSlots), bank);
  EXPECT_NE(guest_r32(kSndEffectTable + 4 * 74), 0u) << "the bank's effect is entered";
  run(kFeSoundsFree);
  EXPECT_EQ(guest_r32(kSndBankSlots), 0u);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 74), 0u);
  EXPECT_EQ(calls_of(kMemFreeHandle)[0].stack[0], record);
  // The free leaves this pointer as it was, so a non-zero value here doesn't mean that a bank is
  // loaded.
  EXPECT_EQ(guest_r32(kMenuSoundBankBlock), record);

  // With every slot taken the library's error is kept as answered, and the free passes it on.
  for (uint32_t s = 0; s < kSndBankSlotCount; ++s) guest_w32(kSndBankSlots + 4 * s, 0x3700000 + 0x1000 * s);
  run(kFeSoundsLoad);
  EXPECT_EQ(guest_rs32(kMenuSoundBank), kSndErrBankFull) << "kept as answered";
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 74), 0u);
  run(kFeSoundsFree);
  // kMenuSoundBank holds a negative error here. Used as a slot index it would reach outside the
  // table, so the free must leave the slots alone.
  EXPECT_EQ(guest_r32(kSndBankSlots), 0x3700000u) << "no slot is taken out for the error";
}

TEST_F(FeSoundTest, ABankFileOfNoBytesStopsTheGameNamingIt) {
  // The loader answers no block for a file of no bytes: one stop naming the file, nothing read at
  // address 0 and registered as a bank.
  contract_fake(kFileLoadHandleContract, [](GuestCpuState& c) { file_load_handle_answer(c, 0); });
  // The routine must stop before it registers anything; the message is compared whole, path
  // included.
  EXPECT_EQ(fatal_message_of([&] { run(kFeSoundsLoad); }), "sound: bank file SOUND\\FRONT.BNK is damaged: it is empty");
  EXPECT_EQ(guest_r32(kSndBankSlots), 0u) << "nothing registered";
}

TEST_F(FeSoundTest, TheDeviceOpensFromTheAnswerOfTheFirstStart) {
  // The table has one 16-bit entry for each device kind. The values are the kind plus one, so a
  // mask taken from the kind itself instead of the table would fail.
  guest_w16(kFeDeviceModes, 1);
  guest_w16(kFeDeviceModes + 2, 2);
  guest_w16(kFeDeviceModes + 4, 3);
  struct Case {
    uint32_t first, second;
    int32_t kind;
    std::vector<uint32_t> masks;  // format masks of the starts
    int32_t kind_after, word116;  // -1: 116 left alone
    bool sound_on;
    uint32_t no_stereo, sixteen;
  };
  // In an answer bit 15 means failure and turns sound off, bit 0 sets the sixteen word and a clear
  // bit 1 sets no_stereo. Answer 3 starts the device again with the table's mask: kind 2 gives 3.
  // Answer 2 starts it again with mask 0 only for kind 2; kinds 0 and 1 end as kind 1 without a
  // second start. Answer 0 changes the kind to 2.
  const Case cases[] = {
      {0x8000, 0, 1, {0xFFFFFFFF}, 1, -1, false, 0, 1},  // failure: the capability words as step 2 left them
      {0, 0, 1, {0xFFFFFFFF}, 2, 0, true, 1, 0},
      {1, 0, 0, {0xFFFFFFFF}, 0, -1, true, 1, 1},
      {2, 0, 2, {0xFFFFFFFF, 0}, 2, 0, true, 0, 0},
      {2, 0x8001, 2, {0xFFFFFFFF, 0}, 2, 0, false, 0, 0},
      {2, 0, 0, {0xFFFFFFFF}, 1, -1, true, 0, 0},
      {2, 0, 1, {0xFFFFFFFF}, 1, -1, true, 0, 0},
      {3, 1, 0, {0xFFFFFFFF, 1}, 0, -1, true, 0, 1},
      {3, 1, 2, {0xFFFFFFFF, 3}, 2, -1, true, 0, 1},
      {3, 0xFFFF, 1, {0xFFFFFFFF, 2}, 1, -1, false, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.first << " kind " << k.kind);
    // The rows share one fixture, and a failed start clears both sound words, so they are set
    // again for each row.
    guest_w16(kSoundOn, 1);
    guest_w16(kSoundFlagWord, 1);
    guest_w16(rs(kRsSoundDevice), static_cast<uint32_t>(k.kind));
    guest_w16(rs(kRsSound116), 9);
    FakeRoutine& init = fake(kSoundInit);
    init.calls.clear();
    int n = 0;
    init.body = [&](GuestCpuState& c) { c.eax = n++ == 0 ? k.first : k.second; };
    run(kFeSoundOpen);
    std::vector<uint32_t> masks;
    for (const FakeCall& c : init.calls) masks.push_back(c.regs.eax);
    // Comparing whole lists also catches a second start that should not happen.
    EXPECT_EQ(masks, k.masks);
    EXPECT_EQ(guest_rs16(rs(kRsSoundDevice)), k.kind_after);
    EXPECT_EQ(guest_rs16(rs(kRsSound116)), k.word116 < 0 ? 9 : k.word116);
    EXPECT_EQ(guest_r16(kSoundOn) != 0, k.sound_on);
    EXPECT_EQ(guest_r16(kSoundFlagWord) != 0, k.sound_on);
    EXPECT_EQ(guest_r16(kFeCapNoStereo), k.no_stereo);
    EXPECT_EQ(guest_r16(kSoundCapability), k.sixteen);
  }
}

// A device kind outside the three-entry table is read as kind 0 instead of reading past it.
TEST_F(FeSoundTest, ADeviceKindOutsideTheTableUsesTheFirstEntry) {
  guest_w16(kFeDeviceModes, 1);
  // The entries lie at offsets 0, 2 and 4. Kind 3 would read offset 6, where 0x7777 waits to show
  // up as the mask.
  guest_w16(kFeDeviceModes + 6, 0x7777);
  guest_w16(rs(kRsSoundDevice), 3);
  int n = 0;
  // The first answer is 3 because that is the one that leads to a second start with a mask from
  // the table.
  fake(kSoundInit).body = [&](GuestCpuState& c) { c.eax = n++ == 0 ? 3 : 1; };
  run(kFeSoundOpen);
  EXPECT_EQ(calls_of(kSoundInit).back().regs.eax, 1u);
}
