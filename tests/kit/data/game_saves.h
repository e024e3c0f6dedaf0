#pragma once
// Writers of the game's settings file (config.dat), event files and the race configuration that
// opens a replay file, from their record layouts: packed little-endian fields at fixed offsets.
// Each writer starts from zero bytes and sets only the fields a test names.
#include <cstdint>
#include <string>

// config.dat: the 24402-byte settings block.
class ConfigDatWriter {
 public:
  static constexpr uint32_t kBytes = 24402;
  static constexpr uint32_t kRaceSettings = 9;      // 172 bytes
  static constexpr uint32_t kTrackRecords = 181;    // 9 x 2667 bytes
  static constexpr uint32_t kTrackRecordBytes = 2667;
  static constexpr uint32_t kLinkSettings = 24184;  // 190 bytes
  static constexpr uint32_t kControlSettings = 24374;  // 13 words
  static constexpr uint32_t kUnlockLevel = 24400;

  ConfigDatWriter();
  // The player name (up to 8 characters and a NUL in 9 bytes); raw bytes may fill all 9.
  ConfigDatWriter& player_name(const std::string& name);
  ConfigDatWriter& player_name_raw(const std::string& nine_bytes);
  // A 16-bit race setting at its offset in the race settings.
  ConfigDatWriter& race_word(uint32_t offset, int16_t value);
  // A text field of the race settings (event name at +0, replay name at +50; 50 bytes each).
  ConfigDatWriter& race_text(uint32_t offset, const std::string& text, uint32_t field_bytes = 50);
  // A record entry: track, offset of the entry in the track's records, its fields.
  ConfigDatWriter& record(uint32_t track, uint32_t entry_offset, const std::string& name, int32_t time);
  ConfigDatWriter& record_name_raw(uint32_t track, uint32_t entry_offset, const std::string& fifteen_bytes);
  // The car (+15) and race type (+35) of a record entry.
  ConfigDatWriter& record_car_and_type(uint32_t track, uint32_t entry_offset, int32_t car, int32_t race_type);
  // Raw bytes at an offset of the link settings (its texts at +0, +50, +110 and +150).
  ConfigDatWriter& link_bytes(uint32_t offset, const std::string& bytes);
  ConfigDatWriter& control_word(uint32_t index, uint16_t value);  // 0..12
  ConfigDatWriter& unlock_level(int16_t level);
  // Any byte, for patterns that cover the whole block.
  ConfigDatWriter& byte(uint32_t offset, uint8_t value);

  const std::string& bytes() const { return bytes_; }

 private:
  void put16(uint32_t at, uint16_t v);
  void put32(uint32_t at, uint32_t v);
  std::string bytes_;
};

// An event file: the 1462-byte event record.
class EventSaveWriter {
 public:
  static constexpr uint32_t kBytes = 1462;
  static constexpr uint32_t kResultBytes = 149;
  static constexpr uint32_t kRaceSettingsCopy = 1192;
  static constexpr uint32_t kControlSettingsCopy = 1364;
  static constexpr uint32_t kBonusTrack = 1390;
  static constexpr uint32_t kSeriesPoints = 1392;  // 8 words
  static constexpr uint32_t kTracksWon = 1408;     // 9 words
  static constexpr uint32_t kTracksCompleted = 1426;  // 9 words

  EventSaveWriter();
  EventSaveWriter& result_total(uint32_t slot, int32_t total);  // RaceResult +101
  EventSaveWriter& series_points(uint32_t slot, int16_t points);
  EventSaveWriter& track_completed(uint32_t track, int16_t value);
  EventSaveWriter& bonus_track(int16_t value);
  // A 32-bit word at an offset of a racer's result record (lap times at +9, 20 words).
  EventSaveWriter& result_word(uint32_t slot, uint32_t offset, uint32_t value);
  // The race settings copy: a 16-bit word, a text field (50 bytes; raw bytes may fill it).
  EventSaveWriter& race_word(uint32_t offset, int16_t value);
  EventSaveWriter& race_text(uint32_t offset, const std::string& text, uint32_t field_bytes = 50);
  // Any bytes at an offset of the record.
  EventSaveWriter& raw(uint32_t offset, const std::string& bytes);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The head of a replay file: the 840-byte race configuration, then the recording (any bytes).
class ReplayHeadWriter {
 public:
  static constexpr uint32_t kBytes = 840;
  ReplayHeadWriter();
  ReplayHeadWriter& track_number(int32_t track);                  // +6
  ReplayHeadWriter& track_name_raw(const std::string& ten_bytes);  // +10, 10 bytes
  ReplayHeadWriter& race_type(int32_t type);                      // +20
  ReplayHeadWriter& players(int32_t count);                       // +36
  std::string bytes(const std::string& recording = std::string(64, '\x5A')) const { return bytes_ + recording; }

 private:
  std::string bytes_;
};
