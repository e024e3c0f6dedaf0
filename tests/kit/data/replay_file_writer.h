#pragma once
// Writer of a replay file (100,374 bytes, little-endian, no header): the race configuration, the
// replay state block, the replay buffer, the snapshot area and the nine timing records, each the
// byte image of its block, in file order. The writer fills the fields a stand-in replay needs and
// leaves a recognisable pattern elsewhere; `kReplayFile...` offsets let tests damage one field.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kReplayFileSize = 100374;
// Blocks.
constexpr uint32_t kReplayFileConfig = 0, kReplayFileState = 840, kReplayFileBuffer = 3308,
                   kReplayFileSnapshots = 92908, kReplayFileTimings = 96180;
// Race configuration fields.
constexpr uint32_t kReplayFileSegment = 2, kReplayFileSegmentChoice = 792;
constexpr uint32_t kReplayFileTrack = 6, kReplayFileTrackName = 10, kReplayFilePlayers = 36, kReplayFileCars = 44,
                   kReplayFileLocal = 784, kReplayFileCarModels = 728, kReplayFilePlayerSetups = 60;
// Replay state block fields (from the file's start).
constexpr uint32_t kReplayFileClips = 840, kReplayFileChosen = 840 + 360, kReplayFileClipCount = 840 + 480,
                   kReplayFileCurrentClip = 840 + 484, kReplayFileLoopStart = 840 + 496,
                   kReplayFileHighlights = 840 + 512, kReplayFileLastHighlight = 840 + 2432,
                   kReplayFilePlaybackEnd = 840 + 2444, kReplayFileSeekTarget = 840 + 2448,
                   kReplayFileLitButton = 840 + 2460;
// Snapshot area fields.
constexpr uint32_t kReplayFileRecordingEnd = 92908 + 4, kReplayFileCountdown = 92908 + 16;
inline uint32_t replay_file_slot_snapshot(uint32_t s) { return 92908 + 20 + 162 * s; }
inline uint32_t replay_file_slot_other_count(uint32_t s) { return replay_file_slot_snapshot(s) + 80; }
// In a slot's snapshot: the road and race orders (9 dwords each), the planning countdown, the
// police scan node.
constexpr uint32_t kReplayFileNodeOrder = 0, kReplayFilePositionOrder = 36, kReplayFileAiPlan = 84,
                   kReplayFilePoliceScanNode = 128;
// In a player car's record: its gear + 2 (a byte).
constexpr uint32_t kReplayFileGearByte = 389;
inline uint32_t replay_file_player_car(uint32_t q, uint32_t s) { return 3308 + 28800 + 6720 * q + 420 * s; }
inline uint32_t replay_file_other_car(uint32_t s, uint32_t n) { return 3308 + 42240 + 2960 * s + 370 * n; }
inline uint32_t replay_file_position(uint32_t record) { return 96180 + 466 * record + 458; }

struct ReplayFileCar {
  int8_t number = 0;
  uint32_t input_kind = 1, motion_state = 2, node = 10;
};
struct ReplayFileClip {
  int32_t start, end, score;
};
struct ReplayFileSpec {
  int32_t players = 1, cars = 2, track = 0, local = 0;
  int32_t segment = 0, segment_choice = 1;
  std::string track_name;
  int32_t recording_end = 4000;
  int32_t current_clip = -1, loop_start = 0, playback_end = 4000, seek_target = 0, lit_button = 6;
  std::vector<ReplayFileClip> clips;
  std::vector<int32_t> highlights;  // entries from 0
  uint32_t seed = 1;                // the pattern in the fields the writer does not set
};

// The file: every snapshot slot up to the recording end holds the players' cars (numbers 0, 1)
// and the other cars (numbers from the player count up), on nodes below 40 on their first lap, in gears 0 to 3, and
// race-wide words a race gives.
std::vector<uint8_t> replay_file_bytes(const ReplayFileSpec& spec);
// Writes a little-endian dword into a file image.
void replay_file_put32(std::vector<uint8_t>& file, uint32_t at, uint32_t value);
