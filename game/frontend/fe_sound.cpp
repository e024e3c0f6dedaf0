// The front end's music, effects, speech, sound device and mute key.
#include "game/frontend/fe_sound.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "game/sound/sound_call.h"
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kFeSoundSpeechOn = 114;  // RaceSettings: speech on

int32_t fe_sound_setting(uint32_t offset) { return guest_rs16(rs(offset)); }
bool fe_sound_is_on() { return guest_rs16(kSoundOn) != 0; }
bool fe_sound_music_allowed() { return guest_rs16(kRemoteFlag) == 0; }
// The full gate of the music services. The pumps and the prebuffer test its parts separately,
// because they may have to run the tick service even when the sound is off.
bool fe_sound_music_full() {
  return fe_sound_music_allowed() && fe_sound_setting(kRsMusicOn) != 0 && fe_sound_is_on();
}
bool fe_sound_music_open() { return guest_rs16(kFeMusicOpen) != 0; }
bool fe_sound_speech_on() { return fe_sound_is_on() && fe_sound_setting(kFeSoundSpeechOn) != 0; }
bool fe_sound_small_buffers() { return guest_rs16(kMusicSmallBuffers) == 1; }
// Both thresholds are four fifths of their ring: 81920 of 102400 bytes and 409600 of 512000.
int32_t fe_sound_start_threshold() { return fe_sound_small_buffers() ? kFeStartSmall : kFeStartLarge; }

// One and a half times the volume, rounded towards zero and capped at 127: 84 gives 126, 85 gives
// 127 and 86 would give 129, so it also answers 127. The product is taken in 64 bits so that it
// cannot overflow.
int32_t fe_sound_louder(int32_t volume) {
  const int32_t v = sdiv_trunc(static_cast<int64_t>(volume) * 3, 2);
  return v > 127 ? 127 : v;
}

void fe_sound_tick_service(GuestCpuState& c, uint32_t self) { call_args(c, kTickService, self, {0}); }

// Once the first word is 0, fe_sound_is_on answers false and the services that test it make no
// more calls into the sound library.
void fe_sound_switch_off() {
  guest_w16(kSoundOn, 0);
  guest_w16(kSoundFlagWord, 0);
}

// One pass of a music pump: takes the next block of the reader, starts the stream voice at
// `volume` once more than the start threshold is queued, and feeds the block.
void fe_sound_pump(GuestCpuState& c, uint32_t self, uint32_t volume_offset) {
  // Stands before the gate, so with a link mode set the ticks are serviced even when no music
  // plays.
  if (guest_rs16(kLinkModeWord) != 0) fe_sound_tick_service(c, self);
  if (fe_sound_setting(kRsMusicOn) == 0 || !fe_sound_is_on() || !fe_sound_music_open()) return;
  const uint32_t block = call_args(c, kStreamNextChunk, self, {guest_r32(kMenuMusicReader)});
  guest_w32(kMenuMusicBlock, block);
  // The amount is compared as signed, so an answer of -1 counts as less than the threshold. It
  // covers what earlier passes fed, since the block just taken is fed further down.
  if (guest_rs16(kFeMusicPlaying) == 0 &&
      as_signed(snd_call(c, kSndStreamQuery, self, 0)) > fe_sound_start_threshold()) {
    const uint32_t id = snd_call(c, kSndStreamStart, self, 0);
    // The id is kept because the volume, fade, stop and close services reach the voice through it.
    guest_w32(kMusicVoiceId, id);
    snd_call(c, kSndSetVolume, self, id, as_word(fe_sound_setting(volume_offset)));
    guest_w16(kFeMusicPlaying, 1);
  }
  // The reader's end value is not 0, so it is handed on to the stream like a block.
  if (block != 0) snd_call(c, kSndStreamFeedBlock, self, block);
}

// Loads a clip from `path` in place of the previous one and queues it on the speech voices.
void fe_sound_queue_clip(GuestCpuState& c, uint32_t self, uint32_t path) {
  const uint32_t old = guest_r32(kMenuSpeechClip);
  if (old != 0) call_args(c, kMemFree, self, {old});
  const uint32_t clip = call_args(c, kFileTryLoad, self, {path, 0});
  // Stored even when the load failed: the 0 replaces the address just freed, so neither the next
  // clip nor fe_speech_free can free it again.
  guest_w32(kMenuSpeechClip, clip);
  if (clip == 0) return;
  // A clip queued while muted starts silent; fe_sound_mute_toggle later gives the speech voice the
  // same raised volume as here.
  const int32_t volume = guest_rs16(kMuteFlag) != 0 ? 0 : fe_sound_louder(fe_sound_setting(kRsVolume112));
  snd_call(c, kSndQueueStart, self, kFeSpeechVoice, kFeSpeechVoice, as_word(volume));
  snd_call(c, kSndQueueAdd, self, clip, 0);
}

}  // namespace

// Opens the device once to learn what it can do, then settles the player's device setting against
// the answer and, for some settings, shuts down and opens again in another mode. Bit 15 of an
// opening's answer means failure, and either opening failing turns the sound off.
void fe_sound_open(GuestCpuState& c) {
  SndKeep keep(c);
  if (!fe_sound_is_on()) {
    ret(c);
    return;
  }
  // A 32-bit write over two 16-bit words: the one at this address becomes 0 and the one after it
  // 1.
  guest_w32(kFeCapNoStereo, 0x10000);
  snd_call(c, kSoundShutdown, kFeSoundOpen, 0);
  const uint32_t r = snd_call(c, kSoundInit, kFeSoundOpen, 0xFFFFFFFF);
  if ((r & 0x8000) != 0) {
    fe_sound_switch_off();
    ret(c);
    return;
  }
  guest_w16(kFeCapNoStereo, (r & 2) == 0 ? 1 : 0);
  guest_w16(kSoundCapability, r & 1);
  const int32_t kind = fe_sound_setting(kRsSoundDevice);
  bool second = false;
  uint32_t r2 = 0;
  // Bits 0 and 1 of the first answer choose the case. With neither set, the device setting is
  // forced to 2 and the first opening stays in use.
  switch (r & 3) {
    case 0:
      guest_w16(rs(kRsSoundDevice), 2);
      guest_w16(rs(kRsSound116), 0);
      break;
    case 1: break;
    case 2:
      // With bit 1 alone, kind 2 reopens with mode 0, kind 0 is rewritten to 1, and kind 1 keeps
      // both the setting and the first opening.
      if (kind == 2) {
        guest_w16(rs(kRsSound116), 0);
        snd_call(c, kSoundShutdown, kFeSoundOpen, 0);
        r2 = snd_call(c, kSoundInit, kFeSoundOpen, 0);
        second = true;
      } else if (kind == 0) {
        guest_w16(rs(kRsSoundDevice), 1);
      }
      break;
    default: {
      // A device kind outside 0..2 would index past the three-entry table: it is read as kind 0.
      const uint32_t index = (kind >= 0 && kind <= 2) ? static_cast<uint32_t>(kind) : 0;
      // The entries are two bytes wide, so kind 2 reads the word at offset 4.
      const int32_t mode = guest_rs16(kFeDeviceModes + 2 * index);
      snd_call(c, kSoundShutdown, kFeSoundOpen, 0);
      r2 = snd_call(c, kSoundInit, kFeSoundOpen, as_word(mode));
      second = true;
      break;
    }
  }
  // The second answer counts only if a second opening was made; otherwise r2 is still its initial
  // 0.
  if (second && (r2 & 0x8000) != 0) fe_sound_switch_off();
  ret(c);
}

void fe_sounds_load(GuestCpuState& c) {
  SndKeep keep(c);
  GuestFrame frame(c, 80);
  const uint32_t path = frame.at(0);
  call_args(c, kRtSprintf, kFeSoundsLoad, {path, kFeFormatBank, kFeSoundBankFolder});
  if (fe_sound_is_on()) {
    const uint32_t record = call_args(c, kFileLoadHandle, kFeSoundsLoad, {path, 0});
    // The loader stops the game itself for a missing file or a lack of memory; it answers no block
    // only for a file of no bytes, whose data address would be read from guest address 0 and
    // registered as a bank. The empty bank is named instead.
    if (record == 0) {
      host_fatal("sound: bank file %s is damaged: it is empty", crt_guest_text(path, 80).c_str());
    }
    // The record is kept besides the bank number because fe_sounds_free needs both. The record's
    // first word is the address of the file's data, and that is what gets registered.
    guest_w32(kMenuSoundBankBlock, record);
    guest_w32(kMenuSoundBank, snd_call(c, kSndBankRegister, kFeSoundsLoad, guest_r32(record)));
  }
  ret(c);
}

void fe_sounds_free(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_is_on()) {
    // The bank is unregistered before its memory goes, since it was registered at an address
    // inside that block.
    snd_call(c, kSndBankUnregister, kFeSoundsFree, guest_r32(kMenuSoundBank));
    call_args(c, kMemFreeHandle, kFeSoundsFree, {guest_r32(kMenuSoundBankBlock)});
  }
  ret(c);
}

void fe_play_sound(GuestCpuState& c) {
  SndKeep keep(c);
  if (!fe_sound_is_on()) {
    ret(c);
    return;
  }
  const uint32_t effect = c.eax & 0xFFFF;
  const uint32_t volume = as_word(fe_sound_setting(kRsVolume112));
  const uint32_t id = snd_call(c, kSndPlayEffect, kFePlaySound, effect, 64, volume, 0);
  // Effect 74 has its own slot, so starting another effect does not lose the id that
  // fe_sound_stop_held and fe_sound_held_playing need.
  guest_w32(effect == kFeHeldEffect ? kMenuHeldSoundId : kMenuLastSoundId, id);
  ret_eax(c, id);
}

// Changes the last sounds started in both slots and leaves the stored setting alone, so the next
// effect starts at the setting again.
void fe_sound_set_volume(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t volume = as_word(static_cast<int16_t>(c.eax & 0xFFFF));
  if (fe_sound_is_on()) {
    snd_call(c, kSndSetVolume, kFeSoundSetVolume, guest_r32(kMenuLastSoundId), volume);
    snd_call(c, kSndSetVolume, kFeSoundSetVolume, guest_r32(kMenuHeldSoundId), volume);
  }
  ret(c);
}

void fe_sound_stop_held(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_is_on()) snd_call(c, kSndStop, kFeSoundStopHeld, guest_r32(kMenuHeldSoundId));
  ret(c);
}

// Answers 1 once the held effect has finished or if none was ever started (id 0). With the sound
// off it answers 0, the same as while the effect plays.
void fe_sound_held_playing(GuestCpuState& c) {
  SndKeep keep(c);
  uint32_t answer = 0;
  if (fe_sound_is_on()) {
    const uint32_t id = guest_r32(kMenuHeldSoundId);
    answer = id == 0 ? 1 : (snd_call(c, kSndCheckPlaying, kFeSoundHeldPlaying, id) != 0 ? 1 : 0);
  }
  ret_eax(c, answer);
}

void fe_effects_volume(GuestCpuState& c) {
  ret_eax(c, as_word(fe_sound_louder(fe_sound_setting(kRsVolume112))));
}

void fe_movie_volume(GuestCpuState& c) {
  const int32_t music = fe_sound_setting(kRsMusicVolume);
  // Raises the volume by a fifth. 106 gives 127 after rounding down, so the limit of 107 is where
  // the scaled value would pass 127.
  ret_eax(c, music < 107 ? as_word(sdiv_trunc(static_cast<int64_t>(music) * 12, 10)) : 127);
}

// Muting zeroes the stored volumes, so that sounds started later are silent too, and then silences
// the voices already running. Unmuting puts the saved values back and gives the voices their
// volumes again.
void fe_sound_mute_toggle(GuestCpuState& c) {
  SndKeep keep(c);
  if (!fe_sound_is_on()) {
    ret(c);
    return;
  }
  constexpr uint32_t self = kFeSoundMuteToggle;
  if (guest_rs16(kMuteFlag) == 0) {
    // Saves 32 bits, the music volume and the word after it. Both saves must precede the zeroing
    // below, where the write at kRsVolume108 also clears two words.
    guest_w32(kMutedMusicVolume, guest_r32(rs(kRsMusicVolume)));
    guest_w16(rs(kRsVolume112), 0);
    guest_w16(kMutedVolume, guest_r16(rs(kRsVolume108)));
    guest_w32(rs(kRsVolume108), 0);
    snd_call(c, kSndSetVolume, self, guest_r32(kMenuLastSoundId), 0);
    snd_call(c, kSndSetVolume, self, guest_r32(kMenuHeldSoundId), 0);
    snd_call(c, kSndSetVolume, self, kFeSpeechVoice, 0);
    snd_call(c, kSndSetVolume, self, guest_r32(kMusicVoiceId), 0);
    guest_w16(kMuteFlag, 1);
  } else {
    guest_w32(rs(kRsMusicVolume), guest_r32(kMutedMusicVolume));
    guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
    // Read after the saved words are back, so the voices get the volume now in the settings.
    const int32_t effects = fe_sound_setting(kRsVolume112);
    snd_call(c, kSndSetVolume, self, guest_r32(kMenuLastSoundId), as_word(effects));
    snd_call(c, kSndSetVolume, self, guest_r32(kMenuHeldSoundId), as_word(effects));
    snd_call(c, kSndSetVolume, self, kFeSpeechVoice, as_word(fe_sound_louder(effects)));
    snd_call(c, kSndSetVolume, self, guest_r32(kMusicVoiceId), as_word(fe_sound_setting(kRsMusicVolume)));
    guest_w16(kMuteFlag, 0);
  }
  // Waits out a short deadline of 33 while still pumping the music, so the stream does not run
  // dry, and polling the mouse while the pointer is shown.
  call_args(c, kTickSetDeadline, self, {33});
  while (call(c, kTickDeadlinePassed, self), c.eax == 0) {
    call(c, kFeMusicPump, self);
    if (guest_rs16(kMenuPointerVisible) != 0) fe_sound_call_poll(c, self);
    guest_loop_tick();
  }
  // Replaces the deadline that has just passed with a fresh one of 12000.
  call_args(c, kTickSetDeadline, self, {12000});
  ret(c);
}

void fe_music_start(GuestCpuState& c) {
  SndKeep keep(c);
  constexpr uint32_t self = kFeMusicStart;
  // Taken at once, because the calls below overwrite eax.
  const uint32_t name = c.eax;
  if (!fe_sound_music_full()) {
    ret(c);
    return;
  }
  if (fe_sound_music_open()) {
    // The voice is stopped first because fe_music_close waits for it to fall silent, which would
    // otherwise last as long as the music does.
    snd_call(c, kSndStop, self, guest_r32(kMusicVoiceId));
    call(c, kFeMusicClose, self);
  }
  call(c, kKeyFlush, self);
  call_args(c, kRtSprintf, self, {kMenuMusicPath, kFeFormatFolderName, kFeMusicFolder, name});
  const uint32_t ring = fe_sound_small_buffers() ? kFeRingSmall : kFeRingLarge;
  const uint32_t reader = call_args(c, kStreamStartReader, self, {ring, kFeReaderBlock, kFeReaderFlags});
  guest_w32(kMenuMusicReader, reader);
  call_args(c, kStreamQueueFile, self, {reader, kMenuMusicPath});
  snd_call(c, kSndStreamOpen, self, reader);
  // Set last: from here on the pumps and the prebuffer take blocks from the reader, which must
  // already have its file and be attached to the stream.
  guest_w16(kFeMusicOpen, 1);
  ret(c);
}

namespace {
constexpr uint64_t kFePrebufferTicks = 100;  // the prebuffer's wait gives up past this
}  // namespace

// Fills the stream up to the start threshold but does not start the voice; a later pump does that
// once more than the threshold is queued.
void fe_music_prebuffer(GuestCpuState& c) {
  SndKeep keep(c);
  constexpr uint32_t self = kFeMusicPrebuffer;
  if (!fe_sound_music_allowed() || fe_sound_setting(kRsMusicOn) == 0) {
    ret(c);
    return;
  }
  fe_sound_tick_service(c, self);
  uint32_t answer = 0;
  if (fe_sound_is_on() && fe_sound_music_open()) {
    // This first lap is thrown away: it restarts the measure, so time spent before the call does
    // not count towards the wait.
    call(c, kTickLap, self);
    const int32_t threshold = fe_sound_start_threshold();
    int32_t q = as_signed(snd_call(c, kSndStreamQuery, self, 0));
    // Ticks waited, summed without wrapping: the wait ends once they pass its limit, whatever the
    // stream answers (a refused header answers -1 for ever; a looping file never ends).
    uint64_t t = 0;
    bool ended = false;
    while (q < threshold) {
      call(c, kTickLap, self);
      t += c.eax;
      const uint32_t block = call_args(c, kStreamNextChunk, self, {guest_r32(kMenuMusicReader)});
      guest_w32(kMenuMusicBlock, block);
      if (block == kFeStreamEnded) ended = true;
      if (block != 0) snd_call(c, kSndStreamFeedBlock, self, block);
      q = as_signed(snd_call(c, kSndStreamQuery, self, 0));
      // A file shorter than the threshold never fills it: once the reader has ended the wait
      // answers what is queued.
      if (t > kFePrebufferTicks) break;
      guest_loop_tick();
    }
    // With the small buffers, a 50000-byte file can never reach 81920: if its end was seen before
    // the time ran out, the answer is the amount queued. A wait that timed out without seeing the
    // end answers 0.
    answer = q >= threshold ? as_word(q) : (ended ? as_word(q) : 0);
  }
  ret_eax(c, answer);
}

void fe_music_pump(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_music_allowed()) fe_sound_pump(c, kFeMusicPump, kRsMusicVolume);
  ret(c);
}

// Differs from fe_music_pump only in the volume setting, which is applied when the voice starts; a
// voice already playing keeps its volume whichever pump feeds it.
void fe_music_pump_race(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_music_allowed()) fe_sound_pump(c, kFeMusicPumpRace, kRsVolume108);
  ret(c);
}

void fe_music_fade_out(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_music_full() && fe_sound_music_open())
    snd_call(c, kSndFadeVolume, kFeMusicFadeOut, guest_r32(kMusicVoiceId), 100, 0xFFFFFFFF);
  ret(c);
}

// Leaves the reader open and both music flags set, so fe_music_close is still needed before the
// reader is released.
void fe_music_stop_now(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_music_full() && fe_sound_music_open()) snd_call(c, kSndStop, kFeMusicStopNow, guest_r32(kMusicVoiceId));
  ret(c);
}

void fe_music_fade_to(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t volume = as_word(static_cast<int16_t>(c.eax & 0xFFFF));
  if (fe_sound_music_full()) snd_call(c, kSndFadeVolume, kFeMusicFadeTo, guest_r32(kMusicVoiceId), 50, volume);
  ret(c);
}

void fe_music_set_volume(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t volume = as_word(static_cast<int16_t>(c.eax & 0xFFFF));
  // A fade of length 0, where fe_music_fade_to uses 50.
  if (fe_sound_music_full()) snd_call(c, kSndFadeVolume, kFeMusicSetVolume, guest_r32(kMusicVoiceId), 0, volume);
  ret(c);
}

// Waits for the voice to end before closing the reader, without feeding the stream meanwhile. Stop
// or fade the music first to keep the wait short.
void fe_music_close(GuestCpuState& c) {
  SndKeep keep(c);
  constexpr uint32_t self = kFeMusicClose;
  if (!fe_sound_music_full() || !fe_sound_music_open()) {
    ret(c);
    return;
  }
  // A check answer of 0 means still playing. The second test skips the wait when the pump never
  // started the voice.
  while (snd_call(c, kSndCheckPlaying, self, guest_r32(kMusicVoiceId)) == 0 && guest_rs16(kFeMusicPlaying) == 1) {
    fe_sound_tick_service(c, self);
    guest_loop_tick();
  }
  call_args(c, kStreamCloseChannel, self, {guest_r32(kMenuMusicReader)});
  // The 32-bit write clears kFeMusicPlaying and also kFeMusicOpen, which lies two bytes after it,
  // so the pumps stop using the closed reader.
  guest_w32(kFeMusicPlaying, 0);
  ret_eax(c, 0);
}

void fe_speech_play(GuestCpuState& c) {
  SndKeep keep(c);
  constexpr uint32_t self = kFeSpeechPlay;
  const uint32_t name = c.eax;
  GuestFrame frame(c, 80);
  const uint32_t path = frame.at(0);
  call_args(c, kRtSprintf, self, {path, kFeFormatFolderName, kFeSpeechFolder, name});
  if (fe_sound_speech_on()) {
    // Tops up the music stream first, since no block is fed while the clip's file is being loaded.
    // fe_speech_play_path goes without this step.
    call(c, kFeMusicPrebuffer, self);
    fe_sound_queue_clip(c, self, path);
  }
  ret(c);
}

void fe_speech_play_path(GuestCpuState& c) {
  SndKeep keep(c);
  constexpr uint32_t self = kFeSpeechPlayPath;
  const uint32_t name = c.eax;
  GuestFrame frame(c, 80);
  const uint32_t path = frame.at(0);
  call_args(c, kRtSprintf, self, {path, kFeFormatName, name});
  if (fe_sound_speech_on()) fe_sound_queue_clip(c, self, path);
  ret(c);
}

// Sets the queue's play word, apart from the loading, so a clip can be made ready ahead and
// started at the right moment.
void fe_speech_start(GuestCpuState& c) {
  if (fe_sound_speech_on()) guest_w32(kSndQueuePlay, 1);
  ret(c);
}

// Closes the queue but keeps the clip in memory. Call it before fe_speech_free, because the queue
// was given the clip's address.
void fe_speech_stop(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_speech_on()) snd_queue_close_body(c, kFeSpeechStop);
  ret(c);
}

void fe_speech_free(GuestCpuState& c) {
  SndKeep keep(c);
  if (fe_sound_speech_on()) {
    const uint32_t clip = guest_r32(kMenuSpeechClip);
    if (clip != 0) call_args(c, kMemFree, kFeSpeechFree, {clip});
    // Marks the clip as gone, so that fe_sound_queue_clip does not free it a second time.
    guest_w32(kMenuSpeechClip, 0);
  }
  ret(c);
}
