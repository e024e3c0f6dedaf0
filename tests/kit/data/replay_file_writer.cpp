/*
 * Builds a complete replay image in memory from a spec and returns its bytes. The buffer gets its
 * full fixed size and a filler pattern first, then known fields are written over it, so whatever
 * is not set keeps the pattern. Snapshot words and car records are filled slot by slot, as far as
 * the recording end reaches. The vector never grows, so every offset must lie inside the fixed
 * size.
 */
#include "tests/kit/data/replay_file_writer.h"

// Goes through at(), so an offset past the end throws std::out_of_range instead of enlarging the
// image.
void replay_file_put32(std::vector<uint8_t>& file, uint32_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) file.at(at + k) = static_cast<uint8_t>(value >> (8 * k));
}

namespace {
// Serves both the 420-byte player records and the 370-byte records of other cars, since its
// offsets all lie below 92.
void replay_writer_car(std::vector<uint8_t>& f, uint32_t at, const ReplayFileCar& car) {
  replay_file_put32(f, at + 0, car.input_kind);
  replay_file_put32(f, at + 4, car.motion_state);
  f[at + 11] = static_cast<uint8_t>(car.number);
  replay_file_put32(f, at + 84, car.node);
  replay_file_put32(f, at + 88, 1);  // on its first lap
}
}  // namespace

std::vector<uint8_t> replay_file_bytes(const ReplayFileSpec& spec) {
  std::vector<uint8_t> f(kReplayFileSize);
  // Must run before any field is written. The mask keeps each byte below 0x80; with seed 1 the
  // bytes begin 13, 20, 27.
  for (uint32_t i = 0; i < kReplayFileSize; ++i) f[i] = static_cast<uint8_t>((i * 7 + spec.seed * 13) & 0x7F);
  // Race configuration.
  for (uint32_t i = 0; i < 10; ++i) f[kReplayFileTrackName + i] = i < spec.track_name.size() ? spec.track_name[i] : 0;
  replay_file_put32(f, kReplayFileSegment, static_cast<uint32_t>(spec.segment));
  replay_file_put32(f, kReplayFileTrack, static_cast<uint32_t>(spec.track));
  replay_file_put32(f, kReplayFileSegmentChoice, static_cast<uint32_t>(spec.segment_choice));
  replay_file_put32(f, kReplayFilePlayers, static_cast<uint32_t>(spec.players));
  replay_file_put32(f, kReplayFileCars, static_cast<uint32_t>(spec.cars));
  replay_file_put32(f, kReplayFileLocal, static_cast<uint32_t>(spec.local));
  // Car i gets model 3 + i, and the set-ups below repeat that value for the first eight, so the
  // two places agree.
  for (uint32_t i = 0; i < 9; ++i) replay_file_put32(f, kReplayFileCarModels + 4 * i, 3 + i);
  // Each player's set-up names its car's model value.
  for (uint32_t p = 0; p < 8; ++p) replay_file_put32(f, kReplayFilePlayerSetups + 75 * p + 11, 3 + p);
  // Replay state block.
  for (uint32_t i = 0; i < 30; ++i) {
    const ReplayFileClip c = i < spec.clips.size() ? spec.clips[i] : ReplayFileClip{0, 0, 0};
    replay_file_put32(f, kReplayFileClips + 12 * i, static_cast<uint32_t>(c.start));
    replay_file_put32(f, kReplayFileClips + 12 * i + 4, static_cast<uint32_t>(c.end));
    replay_file_put32(f, kReplayFileClips + 12 * i + 8, static_cast<uint32_t>(c.score));
    replay_file_put32(f, kReplayFileChosen + 4 * i, 0);
  }
  replay_file_put32(f, kReplayFileClipCount, static_cast<uint32_t>(spec.clips.size()));
  replay_file_put32(f, kReplayFileCurrentClip, static_cast<uint32_t>(spec.current_clip));
  replay_file_put32(f, kReplayFileLoopStart, static_cast<uint32_t>(spec.loop_start));
  for (uint32_t i = 0; i < 480; ++i)
    replay_file_put32(f, kReplayFileHighlights + 4 * i,
                      i < spec.highlights.size() ? static_cast<uint32_t>(spec.highlights[i]) : 0);
  replay_file_put32(f, kReplayFileLastHighlight, 0);
  replay_file_put32(f, kReplayFilePlaybackEnd, static_cast<uint32_t>(spec.playback_end));
  replay_file_put32(f, kReplayFileSeekTarget, static_cast<uint32_t>(spec.seek_target));
  replay_file_put32(f, kReplayFileLitButton, static_cast<uint32_t>(spec.lit_button));
  // Snapshot area and the cars of every slot a playback reaches.
  replay_file_put32(f, kReplayFileRecordingEnd, static_cast<uint32_t>(spec.recording_end));
  replay_file_put32(f, kReplayFileCountdown, 100);
  // An end of 4000 gives 4000 / 1800 + 1 = 3 slots and 26999 gives 15; from 27000 on it stays at
  // 16, all the file has room for.
  const uint32_t slots = spec.recording_end >= 27000 ? 16 : static_cast<uint32_t>(spec.recording_end) / 1800 + 1;
  // Room exists for two player cars: 2 * 6720 bytes end exactly where the other cars' records
  // start. With three players, car 2 is therefore written among the others.
  const int32_t kept_players = spec.players < 2 ? spec.players : 2;
  // A count outside 1 to 9 becomes 0, which skips the order loop and so avoids both a modulo by
  // zero and a tenth entry.
  const uint32_t cars = spec.cars > 0 && spec.cars <= 9 ? static_cast<uint32_t>(spec.cars) : 0;
  for (uint32_t s = 0; s < 16; ++s) {
    uint32_t others = 0;
    if (s < slots) {
      // The race-wide words: the two car orders (turned by the slot), the planning countdown
      // (4 to 1) and the police scan node.
      const uint32_t snapshot = replay_file_slot_snapshot(s);
      for (uint32_t i = 0; i < cars; ++i) {
        // Three cars in slot 1 give 1, 2, 0 here and 0, 2, 1 in the position order.
        replay_file_put32(f, snapshot + kReplayFileNodeOrder + 4 * i, (i + s) % cars);
        replay_file_put32(f, snapshot + kReplayFilePositionOrder + 4 * i, (cars - 1 - i + s) % cars);
      }
      replay_file_put32(f, snapshot + kReplayFileAiPlan, 4 - s % 4);
      replay_file_put32(f, snapshot + kReplayFilePoliceScanNode, 3 * s);
      for (int32_t q = 0; q < kept_players; ++q) {
        const uint32_t at = replay_file_player_car(static_cast<uint32_t>(q), s);
        replay_writer_car(f, at, {static_cast<int8_t>(q), 1, 2, 10 + s});
        // Offset 389 exists in a player's record but lies beyond the 370 bytes of another car's.
        f[at + kReplayFileGearByte] = static_cast<uint8_t>(2 + (s + static_cast<uint32_t>(q)) % 4);  // gears 0 to 3
      }
      // Eight records of 370 bytes fill the slot's 2960; a ninth would run into what follows.
      for (int32_t n = kept_players; n < spec.cars && others < 8; ++n, ++others)
        replay_writer_car(f, replay_file_other_car(s, others), {static_cast<int8_t>(n), 2, 3, 20 + s});
    }
    // Written for all 16 slots, so a slot the recording does not reach says 0 although its car
    // records hold the pattern.
    replay_file_put32(f, replay_file_slot_other_count(s), others);
  }
  // Timing records: race positions.
  for (uint32_t i = 0; i < 9; ++i)
    replay_file_put32(f, replay_file_position(i), static_cast<int32_t>(i) < spec.cars ? i + 1 : 0);
  return f;
}
