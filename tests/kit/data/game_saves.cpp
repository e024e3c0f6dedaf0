/*
 * Builds the settings block, event record and replay head as zero-filled strings of fixed size,
 * which setters then patch in place. The setters return the writer so that calls can be chained,
 * and where two calls touch the same bytes the later one wins. Integers go through put_le and most
 * texts through put_text; neither checks bounds, so callers must keep offsets and indices inside
 * the block.
 */
#include "tests/kit/data/game_saves.h"

namespace {
// Stores the low n bytes of v, lowest first. Signed callers cast to unsigned first, so an int16_t
// of -2 is stored as FE FF.
void put_le(std::string& b, uint32_t at, uint32_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
// Writes the whole field: a short text is filled up with zeros, which wipes a longer earlier one,
// and a long text is cut without a terminator.
void put_text(std::string& b, uint32_t at, const std::string& text, uint32_t field) {
  for (uint32_t i = 0; i < field; ++i) b[at + i] = i < text.size() ? text[i] : '\0';
}
}  // namespace

ConfigDatWriter::ConfigDatWriter() : bytes_(kBytes, '\0') {}
void ConfigDatWriter::put16(uint32_t at, uint16_t v) { put_le(bytes_, at, v, 2); }
void ConfigDatWriter::put32(uint32_t at, uint32_t v) { put_le(bytes_, at, v, 4); }
ConfigDatWriter& ConfigDatWriter::player_name(const std::string& name) {
  // Cutting to 8 characters leaves the ninth byte for the NUL; the raw variant may use it for
  // text.
  put_text(bytes_, 0, name.substr(0, 8), 9);
  return *this;
}
ConfigDatWriter& ConfigDatWriter::player_name_raw(const std::string& nine_bytes) {
  put_text(bytes_, 0, nine_bytes, 9);
  return *this;
}
ConfigDatWriter& ConfigDatWriter::race_word(uint32_t offset, int16_t value) {
  put16(kRaceSettings + offset, static_cast<uint16_t>(value));
  return *this;
}
ConfigDatWriter& ConfigDatWriter::race_text(uint32_t offset, const std::string& text, uint32_t field_bytes) {
  put_text(bytes_, kRaceSettings + offset, text, field_bytes);
  return *this;
}
// Touches bytes 0..14 and 23..30 of the entry, while record_car_and_type writes 15..18 and 35..38,
// so the two can be called in either order. Track 1 with entry offset 0 starts at 181 + 2667 =
// 2848.
ConfigDatWriter& ConfigDatWriter::record(uint32_t track, uint32_t entry_offset, const std::string& name, int32_t time) {
  const uint32_t at = kTrackRecords + kTrackRecordBytes * track + entry_offset;
  put_text(bytes_, at, name.substr(0, 14), 15);
  put32(at + 23, 1);
  put32(at + 27, static_cast<uint32_t>(time));
  return *this;
}
ConfigDatWriter& ConfigDatWriter::record_name_raw(uint32_t track, uint32_t entry_offset, const std::string& fifteen_bytes) {
  put_text(bytes_, kTrackRecords + kTrackRecordBytes * track + entry_offset, fifteen_bytes, 15);
  return *this;
}
ConfigDatWriter& ConfigDatWriter::record_car_and_type(uint32_t track, uint32_t entry_offset, int32_t car,
                                                      int32_t race_type) {
  const uint32_t at = kTrackRecords + kTrackRecordBytes * track + entry_offset;
  put32(at + 15, static_cast<uint32_t>(car));
  put32(at + 35, static_cast<uint32_t>(race_type));
  return *this;
}
ConfigDatWriter& ConfigDatWriter::link_bytes(uint32_t offset, const std::string& bytes) {
  // at() throws std::out_of_range past the end of the whole block, not of the link settings: a
  // text that runs beyond their 190 bytes goes on into the control words.
  for (size_t i = 0; i < bytes.size(); ++i) bytes_.at(kLinkSettings + offset + i) = bytes[i];
  return *this;
}
ConfigDatWriter& ConfigDatWriter::control_word(uint32_t index, uint16_t value) {
  // Index 12 is the last that fits: it fills 24398 and 24399, directly before the unlock level at
  // 24400.
  put16(kControlSettings + 2 * index, value);
  return *this;
}
ConfigDatWriter& ConfigDatWriter::unlock_level(int16_t level) {
  put16(kUnlockLevel, static_cast<uint16_t>(level));
  return *this;
}
ConfigDatWriter& ConfigDatWriter::byte(uint32_t offset, uint8_t value) {
  bytes_[offset] = static_cast<char>(value);
  return *this;
}

EventSaveWriter::EventSaveWriter() : bytes_(kBytes, '\0') {}
// Slots run from 0 to 7, because eight results of 149 bytes end at 1192, where the race settings
// copy begins. Slot 1 has its total at 250.
EventSaveWriter& EventSaveWriter::result_total(uint32_t slot, int32_t total) {
  put_le(bytes_, kResultBytes * slot + 101, static_cast<uint32_t>(total), 4);
  return *this;
}
EventSaveWriter& EventSaveWriter::series_points(uint32_t slot, int16_t points) {
  put_le(bytes_, kSeriesPoints + 2 * slot, static_cast<uint16_t>(points), 2);
  return *this;
}
EventSaveWriter& EventSaveWriter::track_completed(uint32_t track, int16_t value) {
  put_le(bytes_, kTracksCompleted + 2 * track, static_cast<uint16_t>(value), 2);
  return *this;
}
EventSaveWriter& EventSaveWriter::bonus_track(int16_t value) {
  put_le(bytes_, kBonusTrack, static_cast<uint16_t>(value), 2);
  return *this;
}
EventSaveWriter& EventSaveWriter::result_word(uint32_t slot, uint32_t offset, uint32_t value) {
  put_le(bytes_, kResultBytes * slot + offset, value, 4);
  return *this;
}
EventSaveWriter& EventSaveWriter::race_word(uint32_t offset, int16_t value) {
  put_le(bytes_, kRaceSettingsCopy + offset, static_cast<uint16_t>(value), 2);
  return *this;
}
EventSaveWriter& EventSaveWriter::race_text(uint32_t offset, const std::string& text, uint32_t field_bytes) {
  for (uint32_t i = 0; i < field_bytes; ++i)
    bytes_[kRaceSettingsCopy + offset + i] = i < text.size() ? text[i] : '\0';
  return *this;
}
EventSaveWriter& EventSaveWriter::raw(uint32_t offset, const std::string& bytes) {
  // Bytes that would fall past the record's end are dropped, so the record keeps its size.
  for (size_t i = 0; i < bytes.size() && offset + i < kBytes; ++i) bytes_[offset + i] = bytes[i];
  return *this;
}

ReplayHeadWriter::ReplayHeadWriter() : bytes_(kBytes, '\0') {}
ReplayHeadWriter& ReplayHeadWriter::track_number(int32_t track) {
  put_le(bytes_, 6, static_cast<uint32_t>(track), 4);
  return *this;
}
// Ten characters fill the field with no terminator, and the race type follows directly at 20.
ReplayHeadWriter& ReplayHeadWriter::track_name_raw(const std::string& ten_bytes) {
  put_text(bytes_, 10, ten_bytes, 10);
  return *this;
}
ReplayHeadWriter& ReplayHeadWriter::race_type(int32_t type) {
  put_le(bytes_, 20, static_cast<uint32_t>(type), 4);
  return *this;
}
ReplayHeadWriter& ReplayHeadWriter::players(int32_t count) {
  put_le(bytes_, 36, static_cast<uint32_t>(count), 4);
  return *this;
}
