// Checks of sound bank and song files before the library trusts their counts and offsets.
#include <cstdio>

#include "game/lib/sys/sys_mem_record.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"

uint64_t snd_sample_bytes(uint32_t header) {
  const uint64_t frames = guest_r32(header + kSampleFrames);
  const bool stereo = guest_r8(header + kSampleChannels) == 2;
  // Compression 2 packs two mono frames into a byte, rounded up: 1001 frames take 501 bytes in
  // mono and 1001 in stereo. The sample size field is not used for it.
  if (guest_r8(header + kSampleCompression) == 2) return stereo ? frames : (frames + 1) / 2;
  const uint64_t sample = guest_r8(header + kSampleSize) == 2 ? 2 : 1;
  // 1000 stereo frames with a sample size of 2 take 4000 bytes. The count is 64 bits wide, so a
  // huge frame count cannot wrap round to a small one.
  return frames * sample * (stereo ? 2 : 1);
}

std::string snd_sample_check(uint32_t header, uint64_t data_offset, uint32_t size) {
  char why[160];
  if (guest_r32(header + kSampleRate) == 0) return "a sample rate of 0";
  const uint64_t bytes = snd_sample_bytes(header);
  // The offset is compared first, so the subtraction cannot go below zero and pass as a huge
  // remainder.
  if (data_offset > size || bytes > size - data_offset) {
    std::snprintf(why, sizeof why, "sample data at +%llu of %llu bytes past the end",
                  static_cast<unsigned long long>(data_offset), static_cast<unsigned long long>(bytes));
    return why;
  }
  const uint64_t loop_start = guest_r32(header + kSampleLoopStart);
  const uint64_t loop_length = guest_r32(header + kSampleLoopLength);
  // A loop length of 0 means no loop, and its start is then not looked at. The sum is made in 64
  // bits, so a start near the 32-bit limit cannot wrap back into range.
  if (loop_length != 0 && loop_start + loop_length > guest_r32(header + kSampleFrames)) {
    return "a loop past the sample's frames";
  }
  return {};
}

std::string snd_bank_check(uint32_t base, uint32_t size) {
  char why[200];
  if (size < kBankHeadBytes) return "shorter than its table of effect offsets";
  // Registration writes into every entry and header: they must lie behind the offset table and
  // apart from one another, or the writes would change what was checked here.
  struct Extent {
    uint32_t at, bytes;
  };
  // Each effect claims at most one entry and one header, so two extents for each of the 128 ids
  // are enough.
  Extent extents[2 * kSndEffectCount];
  uint32_t extent_count = 0;
  auto claim = [&](uint32_t at, uint32_t bytes, const char* what, uint32_t k) -> bool {
    for (uint32_t i = 0; i < extent_count; ++i) {
      // The ends are exclusive, so neighbours may touch: an entry at 512 ends at 542, and a header
      // at 542 is accepted while one at 541 is not. Two ids that share one entry are refused as
      // well.
      if (at < extents[i].at + extents[i].bytes && extents[i].at < at + bytes) {
        std::snprintf(why, sizeof why, "%s of effect %u at +%u overlaps another entry or header", what, k, at);
        return false;
      }
    }
    extents[extent_count++] = Extent{at, bytes};
    return true;
  };
  for (uint32_t k = 0; k < kSndEffectCount; ++k) {
    const uint32_t o = guest_r32(base + 4 * k);
    if (o == 0) continue;
    // Testing o > size first keeps size - o from wrapping. Passing this test also means that the
    // sums in claim stay within the image size.
    if (o < kBankHeadBytes || o > size || size - o < kEntryBytes) {
      std::snprintf(why, sizeof why, "entry of effect %u at +%u outside the file", k, o);
      return why;
    }
    if (!claim(o, kEntryBytes, "entry", k)) return why;
    const uint32_t h = guest_r32(base + o + kEntryHeader);
    if (h < kBankHeadBytes || h > size || size - h < kSampleHeaderBytes) {
      std::snprintf(why, sizeof why, "sample header of effect %u at +%u outside the file", k, h);
      return why;
    }
    if (!claim(h, kSampleHeaderBytes, "sample header", k)) return why;
    const uint32_t header = base + h;
    if (guest_r32(header) != kSampleMagic) continue;  // refused when played
    // Read as a signed byte, the field must be negative: 0xFF passes, while 0 to 127 counts as
    // streamed.
    if (static_cast<int8_t>(guest_r8(header + kSampleStreamVoice)) >= 0) {
      std::snprintf(why, sizeof why, "sample of effect %u marked as streamed", k);
      return why;
    }
    // The data field is still an offset here, since registration has not yet turned it into an
    // address.
    const std::string sample = snd_sample_check(header, guest_r32(header + kSampleData), size);
    if (!sample.empty()) {
      std::snprintf(why, sizeof why, "effect %u: %s", k, sample.c_str());
      return why;
    }
    guest_loop_tick();
  }
  return {};
}

bool snd_file_block(GuestCpuState& c, uint32_t data, uint32_t return_address, SndFileBlock* out) {
  const uint32_t lock = mem_lock(c, return_address);
  const uint32_t record = snd_call_args(c, kMemFindBlock, return_address, {data});
  mem_unlock(c, lock, return_address);
  if (record == 0) return false;
  out->size = guest_r32(record + kBlockSize);
  // The extra zeroed byte ends the text even when the name fills all kBlockNameBytes.
  char name[kBlockNameBytes + 1] = {};
  for (uint32_t i = 0; i < kBlockNameBytes; ++i) {
    name[i] = static_cast<char>(guest_r8(record + kBlockName + i));
    if (name[i] == 0) break;
  }
  out->name = name;
  return true;
}
