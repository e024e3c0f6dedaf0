/*
 * Lays out sound banks and songs as byte vectors, both using the same 32-byte sample header. For a
 * bank, sound_bank_layout computes the offsets and sound_bank_bytes appends the parts in that
 * order, so a size or padding changed in one must change in the other. A song starts as a zeroed
 * head of fixed size, whose records are filled in while the sample data is appended behind it.
 */
#include "tests/kit/data/sound_bank_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// An offset past the end lengthens the vector with zeros rather than failing.
void bank_put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put8(std::vector<uint8_t>& b, size_t at, uint8_t v) {
  if (b.size() < at + 1) b.resize(at + 1);
  b[at] = v;
}
void append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
void bank_align4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) & ~size_t{3}); }

constexpr size_t kEntryPadded = 32;

}  // namespace

uint32_t sample_frames(const SampleSpec& s) {
  if (s.frames != 0) return s.frames;
  const bool stereo = s.channels == 2;
  // Compressed data counts as 4 bits per sample: 100 bytes are 200 mono frames or 100 stereo ones.
  if (s.compression == 2) return static_cast<uint32_t>(stereo ? s.data.size() : 2 * s.data.size());
  const size_t frame = (s.size == 2 ? 2 : 1) * (stereo ? 2 : 1);
  // At 4 bytes a frame, 400 bytes of 16-bit stereo give 100 frames; a partial frame at the end is
  // not counted.
  return static_cast<uint32_t>(s.data.size() / frame);
}

std::vector<uint8_t> sample_header_bytes(const SampleSpec& s, uint32_t data_offset) {
  std::vector<uint8_t> h(32, 0);
  std::memcpy(h.data(), "QXCS", 4);
  bank_put32(h, 4, s.rate);
  put8(h, 8, s.size);
  put8(h, 9, s.channels);
  put8(h, 10, s.compression);
  // The default of -1 is stored as 0xFF.
  put8(h, 11, static_cast<uint8_t>(s.stream_voice));
  bank_put32(h, 12, sample_frames(s));
  bank_put32(h, 16, s.loop_start);
  bank_put32(h, 20, s.loop_length);
  bank_put32(h, 24, data_offset);
  put8(h, 29, s.volume);
  return h;
}

BankLayout sound_bank_layout(const std::vector<BankEffectSpec>& effects, size_t index) {
  uint32_t at = 512;
  // The loop ends only at `index`, which must not exceed the number of effects. If the first
  // effect has 5 data bytes, its entry is at 512, header at 544 and data at 576, and the next
  // entry follows at 584.
  for (size_t i = 0;; ++i) {
    const BankLayout l{at, at + static_cast<uint32_t>(kEntryPadded), at + static_cast<uint32_t>(kEntryPadded) + 32};
    if (i == index) return l;
    at = l.data + ((static_cast<uint32_t>(effects[i].sample.data.size()) + 3) & ~3u);
  }
}

std::vector<uint8_t> sound_bank_bytes(const std::vector<BankEffectSpec>& effects) {
  std::vector<uint8_t> b(512, 0);
  for (size_t i = 0; i < effects.size(); ++i) {
    const BankEffectSpec& e = effects[i];
    const BankLayout l = sound_bank_layout(effects, i);
    // The id must be below 128 to stay inside the table. Ids not given keep offset 0; for a
    // repeated id the later effect's offset wins, while the earlier one's bytes remain in the
    // file.
    bank_put32(b, 4 * e.id, l.entry);
    std::vector<uint8_t> entry(kEntryPadded, 0);
    bank_put32(entry, 0, e.mask);
    bank_put32(entry, 4, l.header);
    bank_put32(entry, 8, static_cast<uint32_t>(e.duration));
    bank_put32(entry, 12, static_cast<uint32_t>(e.pitch_spread));
    bank_put32(entry, 16, static_cast<uint32_t>(e.base_cents));
    put8(entry, 20, e.priority);
    put8(entry, 23, e.range);
    put8(entry, 24, e.pan);
    put8(entry, 25, e.volume);
    put8(entry, 26, e.volume_spread);
    put8(entry, 28, e.entry_byte);
    put8(entry, 29, e.pan_spread);
    // Changes nothing as long as the layout and the appends below agree on every size.
    b.resize(l.entry);
    append(b, entry);
    append(b, sample_header_bytes(e.sample, l.data));
    append(b, e.sample.data);
    bank_align4(b);
  }
  return b;
}

std::vector<uint8_t> crdf_song_bytes(const CrdfSongSpec& song) {
  std::vector<uint8_t> b(908, 0);
  std::memcpy(b.data(), "CRDF", 4);
  const size_t tracks = std::min<size_t>(song.tracks.size(), 4);
  const size_t sections = std::min<size_t>(song.sections.size(), 16);
  bank_put32(b, 16, static_cast<uint32_t>(song.position_weight));
  bank_put32(b, 20, static_cast<uint32_t>(song.intensity_weight));
  bank_put32(b, 28, static_cast<uint32_t>(song.intensity));
  // A count given explicitly is written unchanged, so the head can claim a number other than that
  // of the records written.
  bank_put32(b, 36, static_cast<uint32_t>(song.track_count >= 0 ? song.track_count : static_cast<int32_t>(tracks)));
  bank_put32(b, 40, static_cast<uint32_t>(song.section_count >= 0 ? song.section_count : static_cast<int32_t>(sections)));
  bank_put32(b, 44, static_cast<uint32_t>(song.random_range));
  bank_put32(b, 48, static_cast<uint32_t>(song.wander_up));
  bank_put32(b, 52, static_cast<uint32_t>(song.wander_down));
  bank_put32(b, 56, static_cast<uint32_t>(song.first_section));
  for (size_t k = 0; k < 8; ++k) {
    bank_put32(b, 60 + 8 * k, static_cast<uint32_t>(song.times[k][0]));
    bank_put32(b, 64 + 8 * k, static_cast<uint32_t>(song.times[k][1]));
  }
  for (size_t i = 0; i < tracks; ++i) {
    const CrdfTrackSpec& t = song.tracks[i];
    const size_t r = 124 + 116 * i;
    bank_put32(b, r + 0, t.mask);
    put8(b, r + 23, t.range);
    put8(b, r + 24, t.pan);
    put8(b, r + 25, 127);
    // Taken before the append, so it is the file offset at which this track's data will start. It
    // is a multiple of 4, because 908 is one and each track's data is padded.
    const uint32_t data = static_cast<uint32_t>(b.size());
    const std::vector<uint8_t> header = sample_header_bytes(t.sample, data);
    std::copy(header.begin(), header.end(), b.begin() + static_cast<long>(r + 40));
    // A threshold of 10 is stored as 80.
    bank_put32(b, r + 92, static_cast<uint32_t>(t.threshold * 8));
    bank_put32(b, r + 100, static_cast<uint32_t>(t.low));
    bank_put32(b, r + 104, static_cast<uint32_t>(t.high));
    append(b, t.sample.data);
    bank_align4(b);
  }
  for (size_t n = 0; n < sections; ++n) {
    const CrdfSectionSpec& s = song.sections[n];
    // 124 + 4 * 116 = 588, so the sections start here even when the song has fewer than four
    // tracks, and 16 of them end at 908.
    const size_t r = 588 + 20 * n;
    bank_put32(b, r + 0, static_cast<uint32_t>(s.enabled));
    bank_put32(b, r + 4, static_cast<uint32_t>(s.length));
    bank_put32(b, r + 8, static_cast<uint32_t>(s.end));
    bank_put32(b, r + 12, static_cast<uint32_t>(s.times));
    bank_put32(b, r + 16, static_cast<uint32_t>(s.cue));
  }
  return b;
}
