#pragma once
// The audio library's software mixer: 16 voices (what plays, its sound id, volume, pan, pitch,
// priority and fade), one mixer channel per voice (where the frames are, the step, the loop, the
// decoder state, the routines that mix it), the mix loops that sum the channels into a block of
// output, and the decoders of compressed samples.
//
// Register arguments are eax, edx, ebx, ecx in that order; results in eax; every other general
// register is kept unless noted.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- error codes of the audio library ----
constexpr int32_t kSndErrNoVoiceRecord = -1;
constexpr int32_t kSndErrNoBank = -6;
constexpr int32_t kSndErrNoMagic = -10;
constexpr int32_t kSndErrVolumeRange = -12;
constexpr int32_t kSndErrInactive = -13;
constexpr int32_t kSndErrPanRange = -14;
constexpr int32_t kSndErrNotEffect = -15;
constexpr int32_t kSndErrPitchRange = -16;
constexpr int32_t kSndErrBankFull = -17;
constexpr int32_t kSndErrBadSlot = -18;
constexpr int32_t kSndErrBadEffect = -19;
constexpr int32_t kSndErrNoVoice = -20;

// ---- voices ----
constexpr uint32_t kSndVoices = 0x52F978;  // 16 VoiceRecords
constexpr uint32_t kSndVoiceBytes = 36;
constexpr uint32_t kSndVoiceCount = 16;
constexpr uint32_t kSndIdTable = 0x4C7D94;  // 100 int32: voice of each sound id, -1 free
constexpr uint32_t kSndIdCount = 100;
constexpr uint32_t kSndNextVoice = 0x4C7F24;
constexpr uint32_t kSndNextId = 0x4C7F28;

// VoiceRecord fields.
constexpr uint32_t kVoiceEntry = 0;       // dword BankEntry address
constexpr uint32_t kVoiceLife = 4;        // int32 ticks left, -1 no limit
constexpr uint32_t kVoiceBaseCents = 8;   // int32
constexpr uint32_t kVoiceEntryByte = 12;  // byte copied from the entry's +28
constexpr uint32_t kVoiceKind = 13;       // byte 1 effect, 2 stream, 3 direct
constexpr uint32_t kVoicePitch = 14;      // byte
constexpr uint32_t kVoiceRange = 15;      // byte
constexpr uint32_t kVoicePriority = 16;   // byte
constexpr uint32_t kVoiceId = 17;         // byte
constexpr uint32_t kVoiceActive = 18;     // byte
constexpr uint32_t kVoiceEffect = 19;     // byte
constexpr uint32_t kVoiceFadeStep = 20;   // int32 16.16
constexpr uint32_t kVoiceFadeNow = 24;    // int32 16.16
constexpr uint32_t kVoiceFadeTarget = 28; // int32 16.16
constexpr uint32_t kVoiceVolume = 32;     // byte
constexpr uint32_t kVoiceScale = 33;      // byte
constexpr uint32_t kVoiceEffective = 34;  // byte
constexpr uint32_t kVoicePan = 35;        // byte

constexpr uint8_t kVoiceKindEffect = 1;
constexpr uint8_t kVoiceKindStream = 2;
constexpr uint8_t kVoiceKindDirect = 3;

inline constexpr uint32_t snd_voice_at(uint32_t v) { return kSndVoices + kSndVoiceBytes * v; }

// Control interface.
constexpr uint32_t kSndFadeVolume = 0x473B00;     // eax id, edx steps, ebx target; ebx = record
constexpr uint32_t kSndSetVolume = 0x473B4C;      // eax id, edx volume; edx = record
constexpr uint32_t kSndSetPan = 0x473BB0;         // eax id, edx pan; edx = record
constexpr uint32_t kSndSetPitch = 0x473C08;       // eax id, edx pitch
constexpr uint32_t kSndStop = 0x473C68;           // eax id
constexpr uint32_t kSndStopAll = 0x473CA4;
constexpr uint32_t kSndGetRemaining = 0x473CF8;   // eax id
constexpr uint32_t kSndCheckPlaying = 0x473D20;   // eax id

// Voice side.
constexpr uint32_t kSndAllocVoice = 0x497640;           // eax mask, edx priority
constexpr uint32_t kSndPitchToCents = 0x497724;         // eax pitch, edx range, ebx base
constexpr uint32_t kSndUpdateEffectiveVolume = 0x497750;  // eax voice
constexpr uint32_t kSndVoiceFinished = 0x497870;        // eax voice (and one stack word)
constexpr uint32_t kSndAssignId = 0x4978A0;             // eax voice
constexpr uint32_t kSndReleaseId = 0x497980;            // eax id
constexpr uint32_t kSndIdOfVoice = 0x4979E8;            // eax voice
constexpr uint32_t kSndVoiceOfId = 0x497A1C;            // eax id
constexpr uint32_t kSndCheckId = 0x497A34;              // eax id
constexpr uint32_t kSndVoiceValid = 0x497AB8;           // eax voice
constexpr uint32_t kSndVoiceAddress = 0x497ACC;         // eax voice
constexpr uint32_t kSndVoiceRecord = 0x497AF8;          // eax id
constexpr uint32_t kSndResetVoices = 0x497B34;

void snd_fade_volume(GuestCpuState& c);
void snd_set_volume(GuestCpuState& c);
void snd_set_pan(GuestCpuState& c);
void snd_set_pitch(GuestCpuState& c);
void snd_stop(GuestCpuState& c);
void snd_stop_all(GuestCpuState& c);
void snd_get_remaining(GuestCpuState& c);
void snd_check_playing(GuestCpuState& c);
void snd_alloc_voice(GuestCpuState& c);
void snd_pitch_to_cents(GuestCpuState& c);
void snd_update_effective_volume(GuestCpuState& c);
void snd_voice_finished(GuestCpuState& c);
void snd_assign_id(GuestCpuState& c);
void snd_release_id(GuestCpuState& c);
void snd_id_of_voice(GuestCpuState& c);
void snd_voice_of_id(GuestCpuState& c);
void snd_check_id(GuestCpuState& c);
void snd_voice_valid(GuestCpuState& c);
void snd_voice_address(GuestCpuState& c);
void snd_voice_record(GuestCpuState& c);
void snd_reset_voices(GuestCpuState& c);

// ---- channels ----
constexpr uint32_t kMixChannelTable = 0x4F38F0;  // 16 dword pointers to the MixChannel records (game data)
constexpr uint32_t kMixChannelCount = 16;

// MixChannel fields.
constexpr uint32_t kChanPlaying = 0;     // byte
constexpr uint32_t kChanLooping = 1;     // byte
constexpr uint32_t kChanCompression = 2; // byte 0 or 2
constexpr uint32_t kChanStreamed = 3;    // byte
constexpr uint32_t kChanFlags = 4;
constexpr uint32_t kChanShift = 8;
constexpr uint32_t kChanRate = 12;
constexpr uint32_t kChanEnd = 16;
constexpr uint32_t kChanPos = 20;
constexpr uint32_t kChanFrac = 24;
constexpr uint32_t kChanLoopStart = 28;
constexpr uint32_t kChanLoopEnd = 32;
constexpr uint32_t kChanStepWhole = 36;
constexpr uint32_t kChanStepFrac = 40;
constexpr uint32_t kChanStep824 = 44;
constexpr uint32_t kChanStateA = 48;
constexpr uint32_t kChanStateB = 52;
constexpr uint32_t kChanCPos = 56;
constexpr uint32_t kChanCFrac = 60;
constexpr uint32_t kChanCData = 64;
constexpr uint32_t kChanCLoopStart = 68;
constexpr uint32_t kChanCLoopEnd = 72;
constexpr uint32_t kChanCEnd = 76;
constexpr uint32_t kChanSavedB = 80;
constexpr uint32_t kChanSavedA = 84;
constexpr uint32_t kChanDecoder = 88;
constexpr uint32_t kChanMixer = 92;
constexpr uint32_t kChanEndHandler = 96;
constexpr uint32_t kChanGainLeft = 100;
constexpr uint32_t kChanGainRight = 104;
constexpr uint32_t kChanRecordBytes = 108;

// Channel format flags.
constexpr uint32_t kChanFlagCompressed = 2;
constexpr uint32_t kChanFlagStereo = 4;
constexpr uint32_t kChanFlag16 = 8;
constexpr uint32_t kChanFlagStreamed = 0x10;

// Output format flags given to mix_init.
constexpr uint32_t kMixOut8 = 1;
constexpr uint32_t kMixOutStereo = 4;
constexpr uint32_t kMixOut16 = 8;

// Mixer globals.
constexpr uint32_t kMixSetUp = 0x4F38AC;
constexpr uint32_t kMix16BitMode = 0x4F38B0;
constexpr uint32_t kMixOutputRate = 0x4F38B4;
constexpr uint32_t kMixBlockFrames = 0x4F38B8;
constexpr uint32_t kMixBlockAddress = 0x4F38BC;
constexpr uint32_t kMixChannelNow = 0x4F38C0;
constexpr uint32_t kMixStillToFill = 0x4F38C4;
constexpr uint32_t kMixDone = 0x4F38C8;
constexpr uint32_t kMixFramesNow = 0x4F38CC;
constexpr uint32_t kMixEndRoom = 0x4F38D4;
constexpr uint32_t kMixLoopLimit = 0x4F38D8;
constexpr uint32_t kMixDecodeFrames = 0x4F38DC;
constexpr uint32_t kMixStepFracNow = 0x4F38E0;
constexpr uint32_t kMixStepWholeNow = 0x4F38E4;
constexpr uint32_t kMixOutputRoutine = 0x4F38E8;
constexpr uint32_t kMixEndCallback = 0x4F38EC;

// Tables.
constexpr uint32_t kMixVolumeTable = 0x4C91EC;  // 128 rows of 256 int32
constexpr uint32_t kMixCentsTable = 0x4C7F2C;   // 1200 dwords, 2^(k/1200) in 16.16 (game data)
constexpr uint32_t kMixCentsEntries = 1200;
constexpr uint32_t kMixAccumulator = 0x4E98AC;  // 2048 int32
constexpr uint32_t kMixMaxFrames = 1024;
constexpr uint32_t kMixDecodeBuffer = 0x4EB8AC;
constexpr uint32_t kMixDecodeBufferBytes = 32768;

constexpr uint32_t kMixInit = 0x497BB5;             // stack: flags, rate, callback
constexpr uint32_t kMixBuildVolumeTable = 0x4984F6;
constexpr uint32_t kMixStartChannel = 0x497784;     // eax header
constexpr uint32_t kMixSetupChannel = 0x497D5B;     // eax channel; ten stack words
constexpr uint32_t kMixSetStep = 0x49847D;          // eax rate, ebx cents, esi record
constexpr uint32_t kMixSelectRoutines = 0x497F9E;   // stack: channel
constexpr uint32_t kMixSetGains = 0x497E8A;         // stack: channel, pan, effective volume
constexpr uint32_t kMixSetChannelCents = 0x497F05;  // stack: channel, cents
constexpr uint32_t kMixStopChannel = 0x497E6A;      // stack: channel
constexpr uint32_t kMixChannelRemaining = 0x497F4E; // stack: channel
constexpr uint32_t kMixChannelState = 0x497F29;     // stack: channel
constexpr uint32_t kMixSet16BitMode = 0x497BA8;     // stack: value

void mix_init(GuestCpuState& c);
void mix_build_volume_table(GuestCpuState& c);
void mix_start_channel(GuestCpuState& c);
void mix_setup_channel(GuestCpuState& c);
void mix_set_step(GuestCpuState& c);
void mix_select_routines(GuestCpuState& c);
void mix_set_gains(GuestCpuState& c);
void mix_set_channel_cents(GuestCpuState& c);
void mix_stop_channel(GuestCpuState& c);
void mix_channel_remaining(GuestCpuState& c);
void mix_channel_state(GuestCpuState& c);
void mix_set_16bit_mode(GuestCpuState& c);

// ---- mix loops ----
constexpr uint32_t kMixVoices = 0x497CB2;            // stack: output address, frames
constexpr uint32_t kMixClearAccumulator = 0x499D13;

constexpr uint32_t kMixLoop8Mono = 0x498552;
constexpr uint32_t kMixLoop8Stereo = 0x498C44;
constexpr uint32_t kMixLoop16Mono = 0x498896;
constexpr uint32_t kMixLoop16MonoHi = 0x49945D;
constexpr uint32_t kMixLoop16Stereo = 0x499052;
constexpr uint32_t kMixLoop16StereoHi = 0x4997FB;

constexpr uint32_t kMixEndLoopAdpcm = 0x498198;
constexpr uint32_t kMixEndLoop = 0x4980D4;
constexpr uint32_t kMixEndPlain = 0x49808A;
constexpr uint32_t kMixEndAdpcm = 0x4983C5;
constexpr uint32_t kMixEndStream = 0x498119;
constexpr uint32_t kMixEndStreamAdpcm = 0x4982A5;

constexpr uint32_t kMixOut8Mono = 0x499CC6;
constexpr uint32_t kMixOut8Stereo = 0x499C69;
constexpr uint32_t kMixOut16Stereo = 0x499C08;
constexpr uint32_t kMixOutNone = 0x499D0E;  // five routines at +0..+4 that return at once
constexpr uint32_t kMixOutNoneCount = 5;

void mix_voices(GuestCpuState& c);
void mix_clear_accumulator(GuestCpuState& c);
void mix_loop_8_mono(GuestCpuState& c);
void mix_loop_8_stereo(GuestCpuState& c);
void mix_loop_16_mono(GuestCpuState& c);
void mix_loop_16_mono_hi(GuestCpuState& c);
void mix_loop_16_stereo(GuestCpuState& c);
void mix_loop_16_stereo_hi(GuestCpuState& c);
void mix_end_loop_adpcm(GuestCpuState& c);
void mix_end_loop(GuestCpuState& c);
void mix_end_plain(GuestCpuState& c);
void mix_end_adpcm(GuestCpuState& c);
void mix_end_stream(GuestCpuState& c);
void mix_end_stream_adpcm(GuestCpuState& c);
void mix_out_8_mono(GuestCpuState& c);
void mix_out_8_stereo(GuestCpuState& c);
void mix_out_16_stereo(GuestCpuState& c);
void mix_out_none(GuestCpuState& c);

// ---- compressed sample decoders ----
constexpr uint32_t kMixDecodeAdpcmMono = 0x4A553C;
constexpr uint32_t kMixDecodeAdpcmStereo = 0x4A55E4;
constexpr uint32_t kAdpcmDiffTable = 0x4F48A0;   // 89 rows of 16 int32 (game data)
constexpr uint32_t kAdpcmIndexTable = 0x4F5EE0;  // 8 int32, index changes times 64 (game data)
constexpr uint32_t kAdpcmIndexMax = 5632;        // row 88 * 64
constexpr uint32_t kAdpcmLeftPredictor = 0x4F5F00;
constexpr uint32_t kAdpcmRightPredictor = 0x4F5F04;
constexpr uint32_t kAdpcmLeftIndex = 0x4F5F08;
constexpr uint32_t kAdpcmRightIndex = 0x4F5F0C;

void mix_decode_adpcm_mono(GuestCpuState& c);
void mix_decode_adpcm_stereo(GuestCpuState& c);
