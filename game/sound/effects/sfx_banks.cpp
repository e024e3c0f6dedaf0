// The race's sound banks: the race-start reset, loading the four banks and starting the loops,
// and the race-end release.
#include <string>

#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_local.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kSfxFolder = 0x5245F8;      // path record 14: the race sound folder
constexpr uint32_t kSfxFolderBytes = 80;
constexpr uint32_t kSfxNameLimit = 260;        // longest bank name read from the program

std::string sfx_bank_text(uint32_t address, uint32_t limit) {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    const char ch = static_cast<char>(guest_r8(address + i));
    if (ch == 0) break;
    s.push_back(ch);
  }
  return s;
}

// The failure routine of the game (its address a data word), with eax = code.
void sfx_bank_failure(GuestCpuState& c, int32_t code) {
  KeepAllRegisters keep(c);
  c.eax = as_word(code);
  call(c, guest_r32(kFlowExitRoutineWord), kSfxLoadBank);
}

// Loads the bank named at `name`: the folder and the name joined in a local buffer that holds
// them whole, then sfx_load_bank.
void sfx_load_named_bank(GuestCpuState& c, uint32_t name) {
  const std::string path = sfx_bank_text(kSfxFolder, kSfxFolderBytes) + sfx_bank_text(name, kSfxNameLimit);
  const uint32_t bytes = (static_cast<uint32_t>(path.size()) + 1 + 3) & ~3u;
  KeepAllRegisters keep(c);
  GuestFrame frame(c, bytes < 100 ? 100 : bytes);
  guest_write(frame.at(0), path.c_str(), static_cast<uint32_t>(path.size()) + 1);
  c.eax = frame.at(0);
  call(c, kSfxLoadBank, kSfxLoadRaceBanks);
}

}  // namespace

void sfx_init_channels(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t setup = player_setup(sfx_viewed_player());
  if (guest_rs16(kRemoteFlag) != 0 && guest_rs16(kSoundFlagWord) == 0) guest_w32(setup + kPsVolume31, 0);
  if (sfx_effects_volume() != 0) {
    snd_call(c, kFeMusicFadeTo, kSfxInitChannels, as_word(sfx_music_volume()));
    for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sfx_channel_record(n, -1, -1);
  }
  ret(c);
}

void sfx_load_race_banks(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t viewed = sfx_viewed_player();
  if (guest_rs32(player_setup(viewed) + kPsSoundFlag) != 0) {
    const uint32_t other = viewed == 0 ? 1 : 0;
    const uint32_t own_model = guest_r32(player_setup(viewed) + kPsCar);
    const uint32_t other_model = guest_r32(player_setup(other) + kPsCar);
    // The name tables hold 12 models; a model outside them names no bank of the table.
    sfx_load_named_bank(c, own_model < kSfxCarModels ? guest_r32(kSfxOwnCarBankNames + 4 * own_model) : 0);
    sfx_load_named_bank(
        c, other_model < kSfxCarModels ? guest_r32(kSfxOtherCarBankNames + kSfxOtherCarBankNameBytes * other_model) : 0);
    const bool track7 = guest_rs32(rc(kRcTrack)) == 7;
    sfx_load_named_bank(c, guest_r32(track7 ? kSfxTrack7BankName : kSfxTrackBankName));
    sfx_load_named_bank(c, kSfxFixedBankName);
    call(c, kSfxStartLoops, kSfxLoadRaceBanks);
  }
  ret(c);
}

void sfx_load_bank(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t path = c.eax;
  const uint32_t n = guest_r32(kSfxBankCount);
  guest_w32(kSfxBankCount, n + 1);
  const uint32_t handle = snd_call_args(c, kFileLoadHandle, kSfxLoadBank, {path, 0});
  guest_w32(kSfxBankHandles + 4 * n, handle);
  // The loader stops the game itself for a missing file or a lack of memory; it answers no block
  // only for a file of no bytes. The failure routine would end the game as if it had ended well,
  // without a word: the empty bank is named instead.
  if (handle == 0) host_fatal("sound: bank file %s is damaged: it is empty", sfx_bank_text(path, kSfxNameLimit).c_str());
  const int32_t slot = as_signed(snd_call(c, kSndBankRegister, kSfxLoadBank, handle != 0 ? guest_r32(handle) : 0));
  guest_w32(kSfxBankSlots + 4 * n, as_word(slot));
  if (slot < 0) sfx_bank_failure(c, slot);
  c.eax = guest_r32(kSfxBankHandles + 4 * n);
  ret(c);
}

void sfx_free_race_banks(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sfx_stop_on(c, n, kSfxFreeRaceBanks);
  for (int32_t n = guest_rs32(kSfxBankCount) - 1; n >= 0; --n) {
    const uint32_t i = static_cast<uint32_t>(n);
    snd_call(c, kSndBankUnregister, kSfxFreeRaceBanks, guest_r32(kSfxBankSlots + 4 * i));
    snd_call_args(c, kMemFreeHandle, kSfxFreeRaceBanks, {guest_r32(kSfxBankHandles + 4 * i)});
  }
  guest_w32(kSfxBankCount, 0);
  ret(c);
}
