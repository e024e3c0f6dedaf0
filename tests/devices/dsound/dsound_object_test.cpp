// DirectSoundCreate and the DirectSound object: method tables, default slots, making, duplicating
// and releasing sound buffers, the full table, caps and KVR_NOSOUND.
#include <string>
#include <vector>

#include "host/win32/api_binding.h"
#include "tests/devices/dsound/dsound_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Checks object creation from the guest's side: words in guest memory, answers in eax and the
// entries of the buffer table. The slot lists below give the names and word counts that
// expect_table compares with the stubs reached through an object's method table. The ownership
// tests go by heap behaviour: freed_at asks for a block of the same size and looks whether it
// comes back at the old address. A successful check takes that block again, so the order of these
// checks counts. SetUp has already made one DirectSound object, so a test of the state before that
// resets first.
struct SlotRow {
  uint32_t slot;
  const char* name;
  int32_t words;
};

// The word counts include the object itself, which is pushed as the first argument:
// CreateSoundBuffer has 4 words for the object and its three arguments, Release just 1. A wrong
// count would leave the guest's stack pointer off after the call.
const SlotRow kDirectSoundSlots[] = {
    {0, "QueryInterface", 3},      {1, "AddRef", 1},          {2, "Release", 1},
    {3, "CreateSoundBuffer", 4},   {4, "GetCaps", 2},         {5, "DuplicateSoundBuffer", 3},
    {6, "SetCooperativeLevel", 3}, {7, "Compact", 1},         {8, "GetSpeakerConfig", 2},
    {9, "SetSpeakerConfig", 2},    {10, "Initialize", 2},
};

// Counted in the same way, so Lock has 8 words: the object and the seven arguments the fixture's
// lock helper passes.
const SlotRow kBufferSlots[] = {
    {0, "QueryInterface", 3},     {1, "AddRef", 1},       {2, "Release", 1},
    {3, "GetCaps", 2},            {4, "GetCurrentPosition", 3}, {5, "GetFormat", 4},
    {6, "GetVolume", 2},          {7, "GetPan", 2},       {8, "GetFrequency", 2},
    {9, "GetStatus", 2},          {10, "Initialize", 3},  {11, "Lock", 8},
    {12, "Play", 4},              {13, "SetCurrentPosition", 2}, {14, "SetFormat", 2},
    {15, "SetVolume", 2},         {16, "SetPan", 2},      {17, "SetFrequency", 2},
    {18, "Stop", 1},              {19, "Unlock", 5},      {20, "Restore", 1},
};

class DsoundObjectTest : public DsoundTest {
 protected:
  void expect_table(uint32_t table, const SlotRow* rows, size_t count, const std::string& prefix) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(prefix + rows[i].name);
      // Each table slot is a 4-byte guest address of a stub, and the lookup turns that address
      // back into its record; slot 11, for example, is read at table + 44.
      const StubEntry* e = guest_stub_entry(guest_r32(table + 4 * rows[i].slot));
      // A fatal failure leaves only this helper, which keeps a null entry from being read; the
      // calling test goes on with its next check.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->name, prefix + rows[i].name);
      EXPECT_EQ(e->arg_count, rows[i].words);
      EXPECT_NE(e->function, nullptr);
    }
  }
  // A heap block of `bytes` lands at `address` exactly when a block of that size was freed there.
  bool freed_at(uint32_t address, uint32_t bytes) { return guest_heap_alloc(bytes) == address; }
};

TEST_F(DsoundObjectTest, MethodTablesHoldOneNamedStubPerSlotWithItsWordCount) {
  DsoundMethodTables m = dsound_method_tables();
  // The first word of an object points to its method table, and the calls made through com depend
  // on that. The remaining three words of the 16-byte object are expected to be zero.
  EXPECT_EQ(guest_r32(ds), m.direct_sound);
  for (uint32_t k = 4; k < 16; k += 4) EXPECT_EQ(guest_r32(ds + k), 0u) << "object word " << k;
  expect_table(m.direct_sound, kDirectSoundSlots, std::size(kDirectSoundSlots), "IDirectSound::");
  expect_table(m.buffer, kBufferSlots, std::size(kBufferSlots), "IDirectSoundBuffer::");
  uint32_t b = create_buffer(1, 22050, 8, 64);
  EXPECT_EQ(guest_r32(b), m.buffer);
  for (uint32_t k = 4; k < 16; k += 4) EXPECT_EQ(guest_r32(b + k), 0u) << "buffer object word " << k;
}

TEST_F(DsoundObjectTest, CreateLogsAndLaterCreatesShareTheTables) {
  // The log is captured after SetUp made the first object, so the single line counted below
  // belongs to the second create.
  CapturedLog log;
  // Stub addresses are handed out 4 apart, so a probe before and one after reveal whether any
  // stubs were made in between: the second must be exactly 4 higher.
  uint32_t next_stub_before = guest_stub_create("probe", 0, nullptr);
  uint32_t second = direct_sound_create();
  EXPECT_NE(second, ds);
  EXPECT_EQ(guest_r32(second), guest_r32(ds));
  EXPECT_EQ(guest_stub_create("probe", 0, nullptr), next_stub_before + 4) << "no stubs made for the second object";
  EXPECT_EQ(log.count_containing("DirectSoundCreate"), 1u);
  EXPECT_TRUE(log.has("DirectSoundCreate"));
  EXPECT_TRUE(dsound_lock_made());
}

TEST_F(DsoundObjectTest, NoSoundSwitchAnswersNoDriverAndMakesNothing) {
  // SetUp created an object with sound on, so its tables and lock must go before the switch is
  // turned on; otherwise the checks below would find them.
  dsound_reset();
  g_test_nosound = true;
  CapturedLog log;
  uint32_t stub_before = guest_stub_create("probe", 0, nullptr);
  uint32_t answer = 0;
  // Passing the answer pointer also stops the helper from expecting success, which is its
  // behaviour without one.
  EXPECT_EQ(direct_sound_create(&answer), 0u) << "nothing stored through the out pointer";
  EXPECT_EQ(answer, kDsErrNoDriver);
  EXPECT_FALSE(dsound_lock_made());
  EXPECT_EQ(dsound_method_tables().direct_sound, 0u);
  EXPECT_EQ(guest_stub_create("probe", 0, nullptr), stub_before + 4) << "no method tables built";
  EXPECT_EQ(log.count_containing("DirectSound"), 0u);
  // The mixer then has nothing to do.
  std::vector<float> out = mix(16);
  // The vector starts out filled with 99, so zeros show that the mixer still writes silence when
  // no object was made.
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_F(DsoundObjectTest, ImportBindingFindsTheRegisteredCreate) {
  // Starting from an empty binding makes sure the row found below comes from the register calls in
  // this test.
  emu_api_binding_reset();
  dsound_register();
  dsound_register();  // registering again changes nothing
  const EmuExport* row = emu_api_lookup("DSOUND.dll", "DirectSoundCreate");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->function, DirectSoundCreate);
  // Three words match what the fixture pushes for DirectSoundCreate. It is a plain function, so no
  // object is counted.
  EXPECT_EQ(row->arg_count, 3);
  emu_api_binding_reset();
}

TEST_F(DsoundObjectTest, DefaultAndFixedSlotsAnswerWithoutTouchingTheirArguments) {
  uint32_t b = create_buffer(2, 22050, 16, 256);
  // Every argument points at a word holding a sentinel; a slot that wrote through one would show.
  uint32_t words = scratch(16);
  for (uint32_t k = 0; k < 16; k += 4) guest_w32(words + k, 0x5A5A5A5A);
  struct Row {
    const char* name;
    bool buffer;
    uint32_t slot;
    uint32_t words;  // argument words after the object
    uint32_t answer;
  };
  // These answers are fixed. Release of a sound buffer is missing from the rows because it really
  // frees something and would take away the buffer that the later rows call.
  const Row rows[] = {
      {"IDirectSound::QueryInterface", false, kDsQueryInterface, 2, 0},
      {"IDirectSound::AddRef", false, kDsAddRef, 0, 1},
      {"IDirectSound::Release", false, kDsRelease, 0, 1},
      {"IDirectSound::SetCooperativeLevel", false, kDsSetCooperativeLevel, 2, 0},
      {"IDirectSound::Compact", false, kDsCompact, 0, 0},
      {"IDirectSound::SetSpeakerConfig", false, kDsSetSpeakerConfig, 1, 0},
      {"IDirectSound::Initialize", false, kDsInitialize, 1, 0},
      {"IDirectSoundBuffer::QueryInterface", true, kDsbQueryInterface, 2, 0},
      {"IDirectSoundBuffer::AddRef", true, kDsbAddRef, 0, 1},
      {"IDirectSoundBuffer::Initialize", true, kDsbInitialize, 2, 0},
      {"IDirectSoundBuffer::Unlock", true, kDsbUnlock, 4, 0},
      {"IDirectSoundBuffer::Restore", true, kDsbRestore, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t object = r.buffer ? b : ds;
    uint32_t answer = 0;
    // An initializer list has its length fixed in the source, so each argument count needs a call
    // of its own; the default case serves the four words of Unlock.
    switch (r.words) {
      case 0: answer = com(object, r.slot); break;
      case 1: answer = com(object, r.slot, {words}); break;
      case 2: answer = com(object, r.slot, {words, words + 4}); break;
      default: answer = com(object, r.slot, {words, words + 4, words + 8, words + 12}); break;
    }
    EXPECT_EQ(answer, r.answer);
    for (uint32_t k = 0; k < 16; k += 4) EXPECT_EQ(guest_r32(words + k), 0x5A5A5A5Au) << "word " << k;
  }
  EXPECT_EQ(dsound_buffers_in_use(), 1u) << "IDirectSound::Release frees nothing";
  // The value 4 is DirectSound's constant for stereo speakers.
  EXPECT_EQ(get_word(ds, kDsGetSpeakerConfig), 4u);
}

TEST_F(DsoundObjectTest, CreateSoundBufferTakesItsFormatFromTheDescription) {
  struct Row {
    const char* name;
    uint32_t flags;
    uint32_t bytes;
    bool has_format;
    uint32_t channels, rate, bits;  // of the format given
    uint32_t want_channels, want_rate, want_bits, want_size, want_primary;
  };
  // The want columns show how a format is adjusted: channels are limited to 1 or 2, the 12-bit
  // format becomes 16-bit, and the rate passes through untouched. Without a format the buffer is
  // 8-bit mono at 22050 Hz. A primary buffer gets its fixed size whatever number of bytes is asked
  // for, but still takes the given format.
  const Row rows[] = {
      {"no format", 0, 1000, false, 0, 0, 0, 1, 22050, 8, 1000, 0},
      {"stereo 16-bit", 0, 4096, true, 2, 44100, 16, 2, 44100, 16, 4096, 0},
      {"mono 8-bit", 0, 300, true, 1, 11025, 8, 1, 11025, 8, 300, 0},
      {"0 channels count as 1", 0, 64, true, 0, 22050, 16, 1, 22050, 16, 64, 0},
      {"6 channels become 2", 0, 64, true, 6, 22050, 8, 2, 22050, 8, 64, 0},
      {"12 bits become 16", 0, 64, true, 1, 8000, 12, 1, 8000, 16, 64, 0},
      {"rate kept unchanged, even 0", 0, 64, true, 1, 0, 8, 1, 0, 8, 64, 0},
      {"primary is 65536 bytes", kDsbCapsPrimaryBuffer, 0, false, 0, 0, 0, 1, 22050, 8, 65536, 1},
      {"primary ignores the bytes asked", kDsbCapsPrimaryBuffer | 0xE0, 128, true, 2, 44100, 16, 2, 44100, 16, 65536,
       1},
      {"empty secondary", 0, 0, true, 2, 22050, 16, 2, 22050, 16, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t format = r.has_format ? wave_format(r.channels, r.rate, r.bits) : 0;
    uint32_t b = create_buffer_desc(r.flags, r.bytes, format);
    ASSERT_NE(b, 0u);
    EmuSoundBuffer e = entry(b);
    EXPECT_EQ(e.in_use, 1u);
    EXPECT_EQ(e.primary, r.want_primary);
    EXPECT_EQ(e.playing, 0u);
    EXPECT_EQ(e.looping, 0u);
    EXPECT_EQ(e.object, b);
    EXPECT_EQ(e.size, r.want_size);
    EXPECT_EQ(e.channels, r.want_channels);
    EXPECT_EQ(e.frequency, r.want_rate);
    EXPECT_EQ(e.bits, r.want_bits);
    // The frame size must follow the adjusted format and not the one passed in: 6 channels of 8
    // bits become 2 channels, so a frame is 2 bytes and not 6.
    EXPECT_EQ(e.bytes_per_frame, r.want_channels * r.want_bits / 8);
    EXPECT_EQ(e.volume, 0);
    EXPECT_EQ(e.pan, 0);
    EXPECT_EQ(e.position, 0.0);
    EXPECT_EQ(e.left_gain, 1.0f);
    EXPECT_EQ(e.right_gain, 1.0f);
    // This holds for the empty buffer too: even with size 0 its data address must lie in the guest
    // heap and not be null.
    ASSERT_GE(e.data, kGuestHeapStart);
    // The data is silence of its format.
    uint8_t silence = r.want_bits == 8 ? 0x80 : 0;
    std::vector<uint8_t> data(e.size);
    // With size 0 the vector is empty and has no storage to read into, so the read is skipped.
    if (e.size) guest_read(e.data, data.data(), e.size);
    // Counting the wrong bytes gives one failure per row, where a check on each byte could print
    // 65536 of them.
    size_t wrong = 0;
    for (uint8_t v : data) wrong += v != silence ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(DsoundObjectTest, CreateSoundBufferWithoutDescriptionIsRefused) {
  uint32_t out = scratch(4);
  EXPECT_EQ(com(ds, kDsCreateSoundBuffer, {0, out, 0}), kDsErrInvalidArg);
  // The refusal must leave the out word as it was, and the buffer table must stay empty.
  EXPECT_EQ(guest_r32(out), 0u);
  EXPECT_EQ(dsound_buffers_in_use(), 0u);
}

TEST_F(DsoundObjectTest, The129thBufferIsRefusedWithTheLogLineAndLeavesNothingBehind) {
  std::vector<uint32_t> made;
  for (uint32_t i = 0; i < kDsBufferCapacity; ++i) made.push_back(create_buffer(1, 22050, 8, 100));
  EXPECT_EQ(dsound_buffers_in_use(), 128u);
  CapturedLog log;
  // The heap figures are taken right before the refused call. The description record lives in
  // scratch memory outside this heap, so only the emulation's own blocks can change the free
  // count.
  GuestHeapStats before = guest_heap_stats();
  uint32_t answer = 0;
  uint32_t refused = create_buffer_desc(0, 100, 0, &answer);
  EXPECT_EQ(answer, kDsErrOutOfMemory);
  EXPECT_EQ(refused, 0u) << "nothing stored through the out pointer";
  EXPECT_TRUE(log.has("DirectSound: buffer table full"));
  EXPECT_EQ(dsound_buffers_in_use(), 128u);
  // Its data and object went back to the heap: two small blocks now wait on the free list.
  GuestHeapStats after = guest_heap_stats();
  EXPECT_EQ(after.free_count, before.free_count + 2);
  // A DuplicateSoundBuffer finds no free entry either.
  uint32_t out = scratch(4);
  // With a full table DuplicateSoundBuffer answers invalid argument, while CreateSoundBuffer
  // answers out of memory; a change that unites the two error paths would fail here.
  EXPECT_EQ(com(ds, kDsDuplicateSoundBuffer, {made[0], out}), kDsErrInvalidArg);
  EXPECT_EQ(guest_r32(out), 0u);
  // Releasing one makes room again.
  EXPECT_EQ(com(made[5], kDsbRelease), kDsOk);
  uint32_t again = create_buffer(1, 22050, 8, 100);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(dsound_buffers_in_use(), 128u);
}

TEST_F(DsoundObjectTest, GetCapsClearsWithinTheSizeWordAndFillsTheRates) {
  struct Row {
    const char* name;
    uint32_t size;
    uint32_t cleared_end;  // offsets 16 .. cleared_end are cleared
  };
  // Clearing happens for sizes 5 to 255 and starts behind the size word. Offsets 4 to 15 are
  // filled with values afterwards in all rows, so only bytes from 16 on can show the clearing;
  // that is why size 5 has 16 as its end.
  const Row rows[] = {
      {"DSCAPS of 96 bytes", 96, 96},
      {"size 5 clears one byte", 5, 16},
      {"size 4 clears nothing", 4, 16},
      {"size 255 is the largest cleared", 255, 255},
      {"size 256 clears nothing", 256, 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t caps = scratch(300);
    // The pattern covers all 300 bytes, more than the largest size in the rows, so a write past
    // the stated size would be seen as well.
    std::memset(guest_ptr(caps), 0xAA, 300);
    guest_w32(caps, r.size);
    EXPECT_EQ(com(ds, kDsGetCaps, {caps}), kDsOk);
    EXPECT_EQ(guest_r32(caps), r.size) << "the size word is kept";
    // The flags and the lowest and highest rates are written even when the size word is 4, so the
    // caller's record needs room for at least 16 bytes.
    EXPECT_EQ(guest_r32(caps + 4), 0xF5Fu);
    EXPECT_EQ(guest_r32(caps + 8), 4000u);
    EXPECT_EQ(guest_r32(caps + 12), 48000u);
    for (uint32_t k = 16; k < 300; ++k) {
      uint8_t want = k < r.cleared_end ? 0 : 0xAA;
      ASSERT_EQ(guest_r8(caps + k), want) << "byte " << k;
    }
  }
  EXPECT_EQ(com(ds, kDsGetCaps, {0}), kDsOk) << "no caps record: nothing written";
}

TEST_F(DsoundObjectTest, DuplicateSharesTheDataUntilTheLastReleaseFreesIt) {
  constexpr uint32_t kBytes = 10000;
  uint32_t source = create_buffer(2, 22050, 16, kBytes);
  EXPECT_EQ(com(source, kDsbSetVolume, {static_cast<uint32_t>(-1200)}), kDsOk);
  EXPECT_EQ(com(source, kDsbSetPan, {800}), kDsOk);
  // The position is given in bytes, and a frame of 16-bit stereo has 4, so 400 becomes frame 100.
  EXPECT_EQ(com(source, kDsbSetCurrentPosition, {400}), kDsOk);
  // The source is playing and looping when it is duplicated, which lets the checks below tell what
  // is copied from what starts afresh: format, volume, pan and looping carry over, while playing
  // and position begin at 0.
  play(source, kDsbPlayLooping);
  uint32_t out = scratch(4);
  ASSERT_EQ(com(ds, kDsDuplicateSoundBuffer, {source, out}), kDsOk);
  uint32_t dup = guest_r32(out);
  ASSERT_NE(dup, 0u);
  EXPECT_NE(dup, source);
  EXPECT_EQ(guest_r32(dup), dsound_method_tables().buffer);

  EmuSoundBuffer s = entry(source);
  EmuSoundBuffer d = entry(dup);
  EXPECT_EQ(d.object, dup);
  EXPECT_EQ(d.data, s.data);
  EXPECT_EQ(d.size, s.size);
  EXPECT_EQ(d.frequency, s.frequency);
  EXPECT_EQ(d.bits, s.bits);
  EXPECT_EQ(d.channels, s.channels);
  EXPECT_EQ(d.bytes_per_frame, s.bytes_per_frame);
  EXPECT_EQ(d.looping, 1u);
  EXPECT_EQ(d.volume, -1200);
  EXPECT_EQ(d.pan, 800);
  EXPECT_EQ(d.left_gain, s.left_gain);
  EXPECT_EQ(d.right_gain, s.right_gain);
  EXPECT_EQ(d.playing, 0u);
  EXPECT_EQ(d.position, 0.0);
  EXPECT_EQ(s.position, 100.0);

  // The data address is saved now because the entry of the source is gone after its release.
  uint32_t data = s.data;
  EXPECT_EQ(com(source, kDsbRelease), kDsOk);
  // With a null second argument the lookup only tells whether the buffer is in the table.
  EXPECT_FALSE(dsound_buffer_get(source, nullptr));
  EXPECT_EQ(entry(dup).data, data);
  // This check takes a heap block of its own that lands elsewhere, which leaves the shared data in
  // place for the final check.
  EXPECT_FALSE(freed_at(data, kBytes)) << "the duplicate still holds the data";
  EXPECT_EQ(com(dup, kDsbRelease), kDsOk);
  EXPECT_EQ(dsound_buffers_in_use(), 0u);
  EXPECT_TRUE(freed_at(data, kBytes)) << "the last release frees the data";
}

TEST_F(DsoundObjectTest, ReleaseOfAnUnknownOrReleasedBufferDoesNothing) {
  constexpr uint32_t kBytes = 10000;
  uint32_t b = create_buffer(1, 22050, 16, kBytes);
  // The second buffer shows that the repeated release does not hit some other entry: it must be
  // the one buffer left in use and still be found at the end.
  uint32_t keep = create_buffer(1, 22050, 16, kBytes);
  uint32_t data = entry(b).data;
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  // The call still reaches the method because the released object keeps its table word in guest
  // memory; the method then finds no entry for it and answers 0.
  EXPECT_EQ(com(b, kDsbRelease), kDsOk) << "a second release answers 0";
  EXPECT_EQ(dsound_buffers_in_use(), 1u);
  EXPECT_TRUE(freed_at(data, kBytes));
  // The check before took the block again, so the same address could come back only if the data
  // had been put on the free list twice.
  EXPECT_FALSE(freed_at(data, kBytes)) << "freed once only";
  uint32_t out = scratch(4);
  // A released object still looks like a buffer in memory, so the refusal must come from the table
  // lookup and not from the object's words.
  EXPECT_EQ(com(ds, kDsDuplicateSoundBuffer, {b, out}), kDsErrInvalidArg) << "released source";
  EXPECT_EQ(guest_r32(out), 0u);
  EXPECT_EQ(guest_r32(b), dsound_method_tables().buffer) << "the object itself is not freed";
  EXPECT_TRUE(dsound_buffer_get(keep, nullptr));
}

}  // namespace
