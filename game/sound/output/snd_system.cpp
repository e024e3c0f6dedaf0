// The sound system's start-up and shut-down, the window activation hook, and the per-tick sound
// service that the tick service runs first at every tick.
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_seq.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_queue.h"

// Tries DirectSound first, and wave-out only when that probe answers 0; a negative answer from
// either ends start-up and is handed back. On success eax holds what the probe reported, not the
// format chosen, which stays in kSndOutputFormat.
void sound_init(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t request = c.eax;
  snd_call(c, kSndResetVoices, kSoundInit, 0);
  guest_w32(kSndOutputKind, 0);
  uint32_t caps;
  const uint32_t p = snd_call(c, kSndDsProbe, kSoundInit, 0);
  if (as_signed(p) < 0) {
    ret_eax(c, p);
    return;
  }
  if (p > 0) {
    guest_w32(kSndOutputKind, 1);
    caps = p;
  } else {
    const uint32_t q = snd_call(c, kSndWaveProbe, kSoundInit, 0);
    if (as_signed(q) < 0) {
      ret_eax(c, q);
      return;
    }
    if (q == 0) {
      ret_eax(c, as_word(-1));
      return;
    }
    guest_w32(kSndOutputKind, 2);
    caps = q;
  }
  const uint32_t r = request == 0xFFFFFFFFu ? 3 : request;
  // The format keeps only what the device can do. A request of -1 becomes 3; with caps 2, bit 0 is
  // dropped, e is 2, and the mixer gets 8 bits in stereo.
  uint32_t e = r;
  if ((caps & 1u) == 0) e &= ~1u;
  if ((caps & 2u) == 0) e &= ~2u;
  guest_w32(kSndOutputFormat, e);
  const bool wide = (caps & r & 1u) != 0;
  const bool stereo = (caps & r & 2u) != 0;
  const uint32_t flags = (wide ? kMixOut16 : kMixOut8) + (stereo ? kMixOutStereo : 0);
  c.eax = wide ? 16 : 8;
  c.ecx = stereo ? 2 : 1;
  c.edx = flags;
  c.ebx = e;
  // The mixer must be set up before the output starts, because both start routines call kMixVoices
  // to fill their buffers.
  call_args(c, kMixInit, kSoundInit, {flags, kSndOutputRate, kSndVoiceFinished});
  const uint32_t start = guest_r32(kSndOutputKind) == 1 ? kSndDsStart : kSndWaveStart;
  if (as_signed(snd_call(c, start, kSoundInit, e)) < 0) {
    ret_eax(c, as_word(-1));
    return;
  }
  if (guest_r32(kSndHookInstalled) == 0) {
    snd_call_args(c, kTickSetPriorityHook, kSoundInit, {kSndTickService});
    guest_w32(kSndHookInstalled, 1);
  }
  guest_w32(kSndOnFlag, 1);
  if (guest_r32(kSndActivationInstalled) == 0) {
    snd_call_args(c, kWndSetActivationHook, kSoundInit, {kSndOnActivate});
    guest_w32(kSndActivationInstalled, 1);
  }
  // sound_shutdown clears the other two flags but not this one, so a later sound_init does not
  // register the exit call twice.
  if (guest_r32(kSndExitRegistered) == 0) {
    snd_call_args(c, kSysOnExit, kSoundInit, {kSoundShutdown});
    guest_w32(kSndExitRegistered, 1);
  }
  ret_eax(c, caps);
}

void sound_shutdown(GuestCpuState& c) {
  SndKeep keep(c);
  snd_call(c, kSndStopAll, kSoundShutdown, 0);
  snd_call(c, kSndBankUnregister, kSoundShutdown, 0xFFFFFFFFu);
  if (guest_r32(kSndHookInstalled) != 0) {
    guest_w32(kSndHookInstalled, 0);
    snd_call_args(c, kTickSetPriorityHook, kSoundShutdown, {0});
  }
  if (guest_r32(kSndActivationInstalled) != 0) {
    snd_call_args(c, kWndSetActivationHook, kSoundShutdown, {0});
    guest_w32(kSndActivationInstalled, 0);
  }
  const uint32_t kind = guest_r32(kSndOutputKind);
  if (kind == 2) {
    snd_call(c, kSndWaveStop, kSoundShutdown, 0);
  } else if (kind == 1) {
    snd_call(c, kSndDsStop, kSoundShutdown, 0);
  }
  guest_w32(kSndOnFlag, 0);
  ret_eax(c, 0);
}

void snd_is_on(GuestCpuState& c) { ret_eax(c, guest_r32(kSndOnFlag)); }

// A nonzero state starts the output in the format sound_init stored, and 0 stops it. With no
// output the state itself comes back in eax.
void snd_on_activate(GuestCpuState& c) {
  const uint32_t active = arg<0>(c);
  const uint32_t kind = guest_r32(kSndOutputKind);
  uint32_t target = 0;
  if (kind == 1) target = active != 0 ? kSndDsStart : kSndDsStop;
  if (kind == 2) target = active != 0 ? kSndWaveStart : kSndWaveStop;
  if (target == 0) {
    ret_eax(c, active);
    return;
  }
  // A tail call: the output routine answers the window.
  c.eax = guest_r32(kSndOutputFormat);
  guest_dispatch(c, target);
}

// The queue, music, fades and lifetimes are stepped before the DirectSound fill, so the frames
// mixed at the end already carry this tick's volumes and stops.
void snd_tick_service(GuestCpuState& c) {
  SndKeep keep(c);
  if (guest_r32(kSndQueueSetUp) != 0) snd_call(c, kSndQueueStep, kSndTickService, 0);
  if (guest_r32(kSeqState) != 0) snd_call(c, kSndSeqTick, kSndTickService, 0);
  for (uint32_t v = 0; v < kSndVoiceCount; ++v) {
    const uint32_t r = snd_voice_at(v);
    if (guest_r8(r + kVoiceActive) == 1) {
      const int32_t step = guest_rs32(r + kVoiceFadeStep);
      if (step != 0) {
        const int32_t target = guest_rs32(r + kVoiceFadeTarget);
        int32_t now = as_signed(guest_r32(r + kVoiceFadeNow) + as_word(step));
        // A step may pass the target, so the value is set to the target and the fade ends. Going
        // from 0x20000 by -0x18000 to 0 gives 0x8000, then -0x10000, which becomes 0.
        if ((step > 0 && now >= target) || (step < 0 && now <= target)) {
          now = target;
          guest_w32(r + kVoiceFadeStep, 0);
        }
        guest_w32(r + kVoiceFadeNow, as_word(now));
        const uint32_t id = snd_call(c, kSndIdOfVoice, kSndTickService, v);
        // The volume is the upper 16 bits: 0x48000 sets 4. A fade down to 0 leaves the voice
        // playing at volume 0; only a value below 0 stops it.
        if (now < 0) {
          snd_call(c, kSndStop, kSndTickService, id);
        } else {
          snd_call(c, kSndSetVolume, kSndTickService, id, as_word(now >> 16));
        }
      }
      const int32_t life = guest_rs32(r + kVoiceLife);
      // The lifetime counts ticks, and a negative one never runs out. A life of 2 goes to 1, then
      // 0, and the third tick stops the voice.
      if (life >= 0) {
        guest_w32(r + kVoiceLife, as_word(life - 1));
        if (life - 1 < 0) snd_call(c, kSndStop, kSndTickService, snd_call(c, kSndIdOfVoice, kSndTickService, v));
      }
    }
    guest_loop_tick();
  }
  // Wave-out needs no fill here, since its completion callback mixes each block.
  if (guest_r32(kSndOutputKind) == 1) snd_call(c, kSndDsFill, kSndTickService, 0);
  ret(c);
}
