// The movie player: a movie streamed through the reader (video chunks in its own ring, the
// soundtrack in a second channel), its pictures shown centred in 320x200 when the soundtrack's
// clock reaches them, late pictures dropped, until the end, a key or the pointer's report.
#include <cstring>
#include <string>

#include "game/call_sites.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_keys.h"
#include "game/flow/flow_main.h"
#include "game/lib/file/file_stream.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/pending/frontend.h"
#include "game/link/session/link_session.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"

namespace {

// Streams a movie through guest memory, decodes its pictures and hands each one out when the movie
// clock reaches its frame number. tgv_movie_open starts the reader, the audio channel and the
// counters; tgv_play_movie then alternates tgv_movie_next_frame with drawing until that gives 0 or
// the viewer stops it, and closes the movie. The routines share their state as guest memory words
// such as the clock base, the frame number and the pending palette, so start_clock_and_counters
// has to run before the first picture of each run.
std::string g_movie_name;

uint32_t word(uint32_t a) { return guest_r32(a); }
void set(uint32_t a, uint32_t v) { guest_w32(a, v); }
bool has_sound() { return word(kMovieHasSound) != 0; }

// The time-slice point of the player's waits: the reader, the tick service and the sound output
// run in the meantime.
void wait_point() {
  guest_loop_tick();
  guest_yield_now();
}

uint32_t tick_now(GuestCpuState& c, uint32_t self) { return snd_call(c, kTickNow, self, 0); }

// The movie clock in frames: the soundtrack's blocks played, else 15 frames a second of ticks.
uint32_t movie_clock(GuestCpuState& c, uint32_t self) {
  // Both sources give a running count, not a time from the movie's start; users subtract
  // kMovieClockBase. Without sound, 200 ticks give 200 * 15 / 100 = 30 frames.
  if (has_sound()) return snd_call(c, kSndStreamState, self, 0);
  return as_word(as_signed(tick_now(c, self) * 15) / 100);
}

// Values outside the block range are statuses, not addresses, and must be neither read nor
// released.
bool is_chunk(uint32_t value) { return value >= kStreamBlockLowest && value <= kStreamBlockHighest; }

void fade_out_music(GuestCpuState& c, uint32_t self) {
  snd_call(c, kSndFadeVolume, self, word(kMusicVoiceId), 0, 0xFFFFFFFFu);
}

// Steps 5 and 6 of the open, also run by the restart.
void start_clock_and_counters(GuestCpuState& c, uint32_t self) {
  // The base is the clock's present reading, so movie time counts from 0: with a base of 40, a
  // clock of 43 is frame 3.
  if (has_sound()) {
    const uint32_t volume = snd_call(c, kFeMovieVolume, self, 0);
    snd_call(c, kSndStreamOpenVolume, self, word(kMovieAudioChannel), volume);
    set(kMovieClockBase, snd_call(c, kSndStreamState, self, 0));
  } else {
    set(kMovieClockBase, as_word(as_signed(tick_now(c, self) * 15) / 100));
  }
  snd_call(c, kTgvResetClock, self, 0);
  // Clearing kMovieClockStarted and kMovieAudioEnded is what lets take_audio accept blocks and
  // start the soundtrack again after a restart.
  for (uint32_t a : {kMovieFrameNumber, kMoviePicture, kMoviePalettePending, kMovieAudioEnded, kMovieClockStarted,
                     kMovieFramesShown}) {
    set(a, 0);
  }
}

// The sound part of the close: the soundtrack faded out and given up to 100 ticks to end.
void end_sound(GuestCpuState& c, uint32_t self) {
  if (!has_sound()) return;
  if (word(kMovieAudioEnded) == 0) {
    fade_out_music(c, self);
    snd_call_args(c, kTickDelay, self, {1});
  }
  // The deadline bounds the wait, so a stream that stays active cannot hold up the close or the
  // restart.
  snd_call_args(c, kTickSetDeadline, self, {100});
  while (snd_call(c, kSndStreamActive, self, 0) != 0 && snd_call(c, kTickDeadlinePassed, self, 0) == 0) wait_point();
  fade_out_music(c, self);
  snd_call_args(c, kTickDelay, self, {1});
}

// Takes one soundtrack block (unless its input has ended) and starts the clock when it may.
void take_audio(GuestCpuState& c, uint32_t self) {
  // Stays 0 once the input has ended, so nothing is fed and the clock is not started from here.
  uint32_t block = 0;
  if (word(kMovieAudioEnded) == 0) block = snd_call_args(c, kStreamNextChunk, self, {word(kMovieAudioChannel)});
  const bool taken = block != 0 && block != kChunkWrapMark;
  if (block == kChunkWrapMark) {
    set(kMovieAudioEnded, 1);
  } else if (taken) {
    set(kMovieAudioSeen, 1);
    // With sound on, the block goes to the sound stream and is not released here; with sound off
    // it is released unplayed, which keeps the audio channel moving.
    if (has_sound()) {
      snd_call(c, kSndStreamFeedBlock, self, block);
    } else if (is_chunk(block)) {
      snd_call_args(c, kStreamReleaseChunk, self, {word(kMovieAudioChannel), block});
    }
  }
  if (word(kMovieClockStarted) != 0 || !taken) return;
  if (has_sound()) {
    // Sound starts only when the stream's answer is above 0x30000; until then the clock stays
    // stopped, and a later block tries again. The base is read again after the start, so the time
    // spent buffering does not count as movie time.
    if (as_signed(snd_call(c, kSndStreamQuery, self, 2)) <= 0x30000) return;
    const uint32_t volume = snd_call(c, kFeMovieVolume, self, 0);
    set(kMusicVoiceId, snd_call(c, kSndStreamStart, self, 0));
    snd_call(c, kSndSetVolume, self, word(kMusicVoiceId), volume);
  }
  set(kMovieClockStarted, 1);
  set(kMovieClockBase, movie_clock(c, self));
}

}  // namespace

void tgv_movie_clock(GuestCpuState& c) {
  SndKeep keep(c);
  ret_eax(c, movie_clock(c, kTgvMovieClock));
}

void tgv_movie_open(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t name = c.eax;
  char text[144] = {};
  guest_string_read(name, text, sizeof text);
  g_movie_name = text;
  set(kMovieDecoder, snd_call(c, kTgvOpen, kTgvMovieOpen, 0));
  set(kMovieHasSound, as_word(guest_rs16(kSoundOn)));
  set(kMovieReader, snd_call_args(c, kStreamStartReader, kTgvMovieOpen, {kMovieRingBytes, kMovieReadBytes, 32}));
  c.eax = word(kMovieReader);
  set(kMovieAudioChannel, snd_call_args(c, kStreamOpenChannel, kTgvMovieOpen, {49, 255, kMovieAudioRingBytes, 0}));
  // The file is queued last, when the reader and the audio channel both exist.
  snd_call_args(c, kStreamQueueFile, kTgvMovieOpen, {word(kMovieReader), name});
  start_clock_and_counters(c, kTgvMovieOpen);
  ret_eax(c, 0);
}

void tgv_movie_close(GuestCpuState& c) {
  SndKeep keep(c);
  // The sound is ended while the reader is still open, because the wait inside lets the stream go
  // on running.
  end_sound(c, kTgvMovieClose);
  snd_call_args(c, kStreamCloseChannel, kTgvMovieClose, {word(kMovieReader)});
  snd_call_args(c, kTgvClose, kTgvMovieClose, {word(kMovieDecoder)});
  ret_eax(c, 0);
}

// Ends the sound as the close does, but keeps the reader, channel and decoder open and only queues
// a seek to 0 before resetting the counters.
void tgv_movie_restart(GuestCpuState& c) {
  SndKeep keep(c);
  end_sound(c, kTgvMovieRestart);
  snd_call_args(c, kStreamQueueSeek, kTgvMovieRestart, {word(kMovieReader), 0});
  start_clock_and_counters(c, kTgvMovieRestart);
  ret_eax(c, 0);
}

// Returns in eax the address of the next picture to show, or 0 at the end of the stream, on damage
// or on a timeout. The caller treats every 0 alike and closes the movie.
void tgv_movie_next_frame(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t self = kTgvMovieNextFrame;
  for (uint32_t skipped = 0;; ++skipped) {
    // 1. Take a picture.
    const uint32_t t0 = tick_now(c, self);
    uint32_t elapsed;
    for (;;) {
      set(kMoviePicture, 0);
      const uint32_t chunk = snd_call_args(c, kStreamNextChunk, self, {word(kMovieReader)});
      set(kMovieChunk, chunk);
      if (chunk == kChunkWrapMark) {
        fade_out_music(c, self);
        ret_eax(c, 0);
        return;
      }
      // 0 is nothing ready; the reader's end of stream (-2) addresses nothing either.
      if (is_chunk(chunk)) {
        const uint32_t id = word(chunk);
        set(kMovieLastId, id);
        // Stays set until tgv_play_movie has loaded the palette, so the palette of a dropped key
        // picture still arrives with the next one shown.
        if (id == kTgvKeyId) set(kMoviePalettePending, 1);
        if (id == kTgvKeyId || id == kTgvDeltaId) {
          const uint32_t picture = snd_call_args(c, kTgvDecodeFrame, self, {word(kMovieDecoder), chunk});
          if (picture == 0) {
            host_log("movie: %s is damaged (%s); the movie stops", g_movie_name.c_str(), tgv_movie_damage().c_str());
            // The chunk is given back on the damage path too, since the normal release below is
            // not reached.
            snd_call_args(c, kStreamReleaseChunk, self, {word(kMovieReader), chunk});
            fade_out_music(c, self);
            ret_eax(c, 0);
            return;
          }
          set(kMoviePicture, picture);
          if (word(kMoviePalettePending) != 0) {
            // 768 bytes are 256 entries of three. The copy keeps the palette apart from the
            // decoder until the picture is presented.
            std::memmove(guest_ptr(kMoviePalette), guest_ptr(word(kMovieDecoder) + kTgvPalette), 768);
          }
        }
        snd_call_args(c, kStreamReleaseChunk, self, {word(kMovieReader), chunk});
      }
      elapsed = tick_now(c, self) - t0;
      if (word(kMoviePicture) != 0 || elapsed >= kMovieWaitTicks) break;
      wait_point();
    }
    // Tested apart from the loop's exit: a picture that arrives only at the limit also ends the
    // movie.
    if (elapsed >= kMovieWaitTicks) {
      ret_eax(c, 0);
      return;
    }
    // 2. Place it: wait for its time on the movie clock, feeding the soundtrack meanwhile.
    set(kMoviePlacing, word(kMovieFrameNumber));
    set(kMovieDropLimit, word(kMovieFrameNumber) + 2);
    const uint32_t t1 = tick_now(c, self);
    for (;;) {
      take_audio(c, self);
      set(kMovieTime, movie_clock(c, self) - word(kMovieClockBase));
      // No soundtrack block has turned up by frame 16, about 107 ticks at 15 frames a second, so
      // the clock is started without one. Otherwise the wait below would run into its timeout.
      if (word(kMovieClockStarted) == 0 && word(kMovieAudioSeen) == 0 && as_signed(word(kMovieTime)) >= 16) {
        set(kMovieClockStarted, 1);
        set(kMovieClockBase, movie_clock(c, self));
      }
      const uint32_t waited = tick_now(c, self) - t1;
      if (as_signed(word(kMovieTime)) < as_signed(word(kMoviePlacing))) {
        if (waited > kMovieWaitTicks - 1) {
          ret_eax(c, 0);
          return;
        }
        wait_point();
        continue;
      }
      // The time may already have reached the picture while the soundtrack is still buffering; the
      // picture is held until the clock has started.
      if (word(kMovieClockStarted) == 0 && waited <= kMovieWaitTicks - 1) {
        wait_point();
        continue;
      }
      if (waited >= kMovieWaitTicks) {
        ret_eax(c, 0);
        return;
      }
      break;
    }
    // 3. Show it, or drop it when the clock is two frames past it (at most nine in a row).
    set(kMovieFrameNumber, word(kMovieFrameNumber) + 1);
    // Picture 10 has the limit 12, so it is shown at times 10 and 11 and dropped from 12 on. After
    // nine drops skipped is 9, and the tenth picture is shown however late it is. Dropped pictures
    // still advance kMovieFrameNumber, which keeps the numbering in step with the stream.
    if (as_signed(word(kMovieTime)) < as_signed(word(kMovieDropLimit)) || skipped + 1 > 9) {
      set(kMovieFramesShown, word(kMovieFramesShown) + 1);
      ret_eax(c, word(kMoviePicture));
      return;
    }
    wait_point();
  }
}

// Returns 0 in eax when the movie ran out or failed, and 1 when the viewer or the link state
// stopped it; both ways close the movie first.
void tgv_play_movie(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t self = kTgvPlayMovie;
  const uint32_t name = c.eax;
  snd_call(c, kTgvResetClock, self, 0);
  snd_call(c, kTgvMovieOpen, self, name);
  snd_call(c, kFeClearScreens, self, 0);
  for (;;) {
    const uint32_t image = snd_call(c, kTgvMovieNextFrame, self, 0);
    if (image == 0) {
      snd_call(c, kTgvMovieClose, self, 0);
      ret_eax(c, 0);
      return;
    }
    const int32_t width = guest_rs16(image + 4);
    const int32_t height = guest_rs16(image + 6);
    // Centres the picture and rounds up to a multiple of 4: a width of 250 gives 35, then 38 & ~3
    // = 36, and a width of 320 gives 0.
    const uint32_t x = as_word(((320 - width) / 2 + 3)) & ~3u;
    const uint32_t y = as_word(((200 - height) / 2 + 3)) & ~3u;
    snd_call(c, kGfxBeginBack, self, 0);
    snd_call_args(c, kGfxSetClip, self, {0, 320, 0, 200});
    snd_call_args(c, kShapeDraw, self, {image, x, y});
    const bool new_palette = word(kMoviePalettePending) != 0;
    if (new_palette) snd_call(c, kSysEmptyStub1, self, 0);
    snd_call(c, kGfxPresent, self, 0);
    if (new_palette) {
      // The palette is changed after the present and at the vertical blank, so the old picture is
      // not left on screen in the new colours.
      snd_call(c, kGfxVblankSync, self, 0);
      snd_call_args(c, kPalSetEntries, self, {0, 256, kMoviePalette});
      snd_call(c, kSysEmptyStub2, self, 0);
      set(kMoviePalettePending, 0);
    }
    // The poll routine is reached through a pointer in guest memory, so the return address has to
    // be pushed by hand before the dispatch.
    push(c, self);
    guest_dispatch(c, word(kMouseSlotPoll));
    const uint32_t report = c.eax;
    const uint32_t key = snd_call(c, kMenuReadKey, kSiteMovieKey, 0);
    const bool linked_chat = guest_r16(kLinkModeWord) != 0 && guest_r16(kLinkLocalInChat) != 0;
    // Enter, Escape and Space stop the movie, as does a nonzero low half of the pointer's report;
    // other keys are read and ignored.
    if (key == 13 || key == 27 || key == 32 || (report & 0xFFFF) != 0 || linked_chat) {
      snd_call(c, kTgvMovieClose, self, 0);
      ret_eax(c, 1);
      return;
    }
    wait_point();
  }
}
