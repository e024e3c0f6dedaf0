// The range check of a settings block read from the settings file. The file is outside input:
// every field that later becomes a table index, a copy length or a text is checked once here, and
// a bad one takes its default (one log line naming it), so no reader of the block meets it.
#include <cstdint>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
struct WordRange {
  const char* field;
  uint32_t offset;  // in RaceSettings
  int16_t low, high, fallback;
};

// RaceSettings words used as indexes: race type, the sound and music choices and switches of the
// audio settings (their picture tables), the race view words of the race options (their picture
// tables), cars (16-entry tables), segments (three per track), track (nine records), replay mode.
const WordRange kWordRanges[] = {
    {"race type", kRsRaceType, 0, 3, 1},
    {"sound mode", kRsSoundDevice, 0, 2, 0},
    {"music setting", kRsMusicOn, 0, 15, 1},
    {"speech switch", kRsSpeech114, 0, 1, 1},
    {"race sound option", kRsSound116, 0, 1, 1},
    {"race view resolution", kRsResolution, 0, 1, 0},
    {"race view layout", kRsLayout, 0, 2, 0},
    {"view set", kRsViewSet, 0, 3, 0},
    {"detail", kRsDetail, 0, 2, 0},
    {"car-drawing option", kRsOption126, 0, 1, 0},
    {"backdrop option", kRsPlainSky, 0, 1, 0},
    {"opponent car", kRsOpponentCar, 0, 15, 7},
    {"current segment", kRsSegment, 0, 2, 0},
    {"track", kRsTrack, 0, 8, 0},
    {"car choice", kRsCarChoice, 0, 15, 6},
    {"replay mode", kRsReplayMode, 0, 3, 0},
    {"segment choice", kRsSegmentChoice, 0, 2, 1},
};

bool terminated_within(uint32_t text, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    if (guest_r8(text + i) == 0) return true;
  return false;
}

void note(const char* file, const char* field, int32_t value, int32_t fallback) {
  host_log("config: %s field \"%s\" holds %d, out of range: %d used", file, field, value, fallback);
}

void note_text(const char* field) { host_log("config: config.dat field \"%s\" has no end: emptied", field); }
}  // namespace

uint32_t cfg_check_race_settings(uint32_t settings, const char* file) {
  uint32_t bad = 0;
  for (const WordRange& r : kWordRanges) {
    const int16_t v = guest_rs16(settings + r.offset);
    // Control Central offers a tenth track while the image's tenth-track word is set.
    const int16_t high = r.offset == kRsTrack && guest_r32(kTenthTrackWord) != 0 ? kTrackTenth : r.high;
    if (v >= r.low && v <= high) continue;
    note(file, r.field, v, r.fallback);
    guest_w16(settings + r.offset, static_cast<uint16_t>(r.fallback));
    ++bad;
  }
  return bad;
}

uint32_t cfg_check_control_kinds(uint32_t controls, const char* file) {
  static const char* const kFields[kControlKindCount] = {"steering device", "pedal device", "third device"};
  uint32_t bad = 0;
  for (uint32_t i = 0; i < kControlKindCount; ++i) {
    const int16_t v = guest_rs16(controls + 2 * i);
    if (v >= 0 && v < static_cast<int16_t>(kControlKindValues)) continue;
    note(file, kFields[i], v, 0);
    guest_w16(controls + 2 * i, 0);
    ++bad;
  }
  return bad;
}

uint32_t cfg_check_unlock_level(uint32_t word, const char* file) {
  const int16_t unlock = guest_rs16(word);
  if (unlock >= 0 && unlock <= 2) return 0;
  note(file, "unlock level", unlock, 0);
  guest_w16(word, 0);
  return 1;
}

uint32_t cfg_check_loaded_fields(GuestCpuState& c) {
  uint32_t bad = cfg_check_race_settings(kRaceSettings, "config.dat");
  bad += cfg_check_control_kinds(kControlSettings, "config.dat");
  bad += cfg_check_unlock_level(kUnlockLevel, "config.dat");
  // The player name: its default is the game's default name.
  if (!terminated_within(kPlayerName, kPlayerNameBytes)) {
    host_log("config: config.dat field \"player name\" has no end: the default name used");
    const uint32_t format = guest_rs16(kLanguageFlag) != 0 ? kCfgPlayerNameSecond : kCfgPlayerNameFirst;
    for (uint32_t i = 0; i < kPlayerNameBytes; ++i) guest_w8(kPlayerName + i, 0);
    call_args(c, kRtSprintf, kCfgLoadConfig, {kPlayerName, format});
    guest_w8(kPlayerName + kPlayerNameBytes - 1, 0);
    ++bad;
  }
  struct TextField {
    const char* field;
    uint32_t address, bytes;
  };
  const TextField names[] = {
      {"event name", rs(kRsEventName), kRsNameBytes},
      {"replay name", rs(kRsReplayName), kRsNameBytes},
  };
  for (const TextField& t : names) {
    if (terminated_within(t.address, t.bytes)) continue;
    note_text(t.field);
    for (uint32_t i = 0; i < t.bytes; ++i) guest_w8(t.address + i, 0);
    ++bad;
  }
  // The link settings' texts: each ends inside the link settings (a text edited to its field's
  // full length has its end in the bytes after the field). A bad one takes its default text.
  struct LinkText {
    const char* field;
    uint32_t offset, bytes, format;  // format 0: no default text
  };
  const LinkText link_texts[] = {
      {"modem entry name", 0, 40, kCfgLinkText0},
      {"first modem text", 50, 60, kCfgLinkText50},
      {"second modem text", 110, 40, kCfgLinkText110},
      {"number to dial", 150, 40, 0},
  };
  for (const LinkText& t : link_texts) {
    const uint32_t text = kLinkSettings + t.offset;
    if (terminated_within(text, kLinkSettingsRecordBytes - t.offset)) continue;
    host_log("config: config.dat field \"%s\" has no end: its default used", t.field);
    for (uint32_t i = 0; i < t.bytes; ++i) guest_w8(text + i, 0);
    if (t.format != 0) {
      call_args(c, kRtSprintf, kCfgLoadConfig, {text, t.format});
      guest_w8(text + t.bytes - 1, 0);
    }
    ++bad;
  }
  // Record entries, every entry of every track: the name, and the car and race type that the
  // record screens look up in their tables.
  struct EntryRange {
    const char* field;
    uint32_t offset;
    int32_t low, high, fallback;
  };
  const EntryRange entry_ranges[] = {
      {"record car", kReCar, 0, 15, 0},
      {"record race type", kReRaceType, 0, 3, 0},
  };
  const uint32_t entries_per_track = (kTrSegmentA - kTrEntriesA) / kRecordEntryBytes;  // 37
  for (uint32_t t = 0; t < kTrackCount; ++t) {
    for (uint32_t e = 0; e < entries_per_track; ++e) {
      const uint32_t entry = track_record(t) + e * kRecordEntryBytes;
      const uint32_t name = entry + kReName;
      if (!terminated_within(name, kReNameBytes)) {
        host_log("config: config.dat field \"record name\" of track %u entry %u has no end: emptied", t, e);
        for (uint32_t i = 0; i < kReNameBytes; ++i) guest_w8(name + i, 0);
        ++bad;
      }
      for (const EntryRange& r : entry_ranges) {
        const int32_t v = guest_rs32(entry + r.offset);
        if (v >= r.low && v <= r.high) continue;
        host_log("config: config.dat field \"%s\" of track %u entry %u holds %d, out of range: %d used", r.field,
                 t, e, v, r.fallback);
        guest_w32(entry + r.offset, static_cast<uint32_t>(r.fallback));
        ++bad;
      }
      guest_loop_tick();
    }
  }
  return bad;
}
