// The network log: the record written for each call (against a record built from the log's
// rules), the ring's overwrite order, the echo's values, the start routine, and the dump's text
// file (against lines formatted by the host C library from the same formats) through the real
// buffered-file layer and C run-time streams.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/file_layer_fixture.h"

namespace {

constexpr uint32_t kNetLogBlocks = 0x06800000;  // what the mem_alloc fake hands out
constexpr uint32_t kNetLogText = 0x05600000;    // texts and data the tests hand in
constexpr uint32_t kNetLogDataIn = 0x05601000;
constexpr uint32_t kNetLogCodeIn = 0x05602000;

// One call to the log as a test describes it. Presence is kept apart from content, so a null text
// and an empty text are different cases, and so are null data and data whose length stores
// nothing.
struct NetLogCall {
  std::string text;  // "" with has_text false gives a null text
  bool has_text;
  bool has_code;
  uint32_t code;
  std::vector<uint8_t> data;  // none when empty and has_data false
  bool has_data;
  // Passed to the routine as given, not taken from data.size(), so a case can hand in five bytes
  // with a length of -3.
  int32_t length;
  uint32_t alert;
  uint32_t channel;
};

// The record the log's rules give for a call at `tick` (64 bytes; bytes the rules leave alone are
// zero, as in a fresh ring).
std::vector<uint8_t> netlog_expected_record(const NetLogCall& k, uint32_t tick) {
  std::vector<uint8_t> r(kNetLogRecordBytes, 0);
  std::memcpy(&r[0], &tick, 4);
  const uint32_t n = k.has_text ? static_cast<uint32_t>(k.text.size()) : 0;
  uint32_t stored = 0;
  if (k.has_data) {
    // Text has first claim on the 53 bytes left after the 11-byte header, and data gets the rest.
    // With 50 characters and 10 data bytes the room is 3. The test against 53 comes first because
    // the subtraction is unsigned: 53 - 60 would wrap to a huge room.
    const uint32_t room = n >= 53 ? 0 : 53 - n;
    // The sign is tested before the cast, since -3 as an unsigned value would exceed any room and
    // fill it.
    stored = k.length <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(k.length), room);
  }
  // Flag bits: 1 for a text, 2 for a code, 4 for stored data, 8 for an alert. Any nonzero alert
  // sets the last one, so 7 counts the same as 1.
  uint8_t flags = k.alert ? 8 : 0;
  if (k.has_code) {
    std::memcpy(&r[4], &k.code, 4);
    flags |= 2;
  }
  r[8] = static_cast<uint8_t>(stored);
  // Only the low byte is kept: channel 0x1FF is recorded as 0xFF.
  r[9] = static_cast<uint8_t>(k.channel);
  // The data bit stands for bytes really stored. A call with data but no room for it, or with a
  // negative length, leaves the bit clear and the count at 0.
  if (k.has_data && stored) {
    flags |= 4;
    std::memcpy(&r[11], k.data.data(), stored);
  }
  if (k.has_text) {
    flags |= 1;
    // The text starts right behind the stored data, so byte 8 of the record is also the offset at
    // which a reader finds the text.
    uint32_t at = stored;
    for (char ch : k.text) {
      if (at >= 53) break;
      r[11 + at++] = static_cast<uint8_t>(ch);
    }
    // The NUL is written only if a byte is left. A text of 53 characters, or 50 characters behind
    // 3 data bytes, ends at the record's edge without one.
    if (at < 53) r[11 + at] = 0;
  }
  r[10] = flags;
  return r;
}

std::string netlog_guest_text(uint32_t a) {
  char b[256];
  guest_string_read(a, b, sizeof b);
  return b;
}

// Formats with the host's snprintf but takes the format from guest memory. Callers must therefore
// pass arguments of the exact types the guest format names, which is why they cast to unsigned
// long and unsigned.
template <typename... V>
std::string netlog_format(uint32_t format, V... values) {
  char b[512];
  std::snprintf(b, sizeof b, netlog_guest_text(format).c_str(), values...);
  return b;
}

// The dump's line for one record, from the log's rules with the host's formatter.
std::string netlog_expected_line(const std::vector<uint8_t>& r) {
  uint32_t tick, code;
  std::memcpy(&tick, &r[0], 4);
  std::memcpy(&code, &r[4], 4);
  const uint8_t flags = r[10], channel = r[9], length = r[8];
  const std::string alert = netlog_guest_text(flags & 8 ? kNetLogAlertText : kNetLogQuietText);
  // Channel 0 counts as no channel: it takes a different head format, which gets no channel
  // argument.
  std::string line = channel ? netlog_format(kNetLogHeadChannel, static_cast<unsigned long>(tick), alert.c_str(),
                                             static_cast<unsigned>(channel))
                             : netlog_format(kNetLogHead, static_cast<unsigned long>(tick), alert.c_str());
  int ch[4];
  for (int i = 0; i < 4; ++i) {
    // The code's four bytes are shown as characters, highest byte first. The signed type matters:
    // bytes from 0x80 up become negative and so fall under 0x20 with the control characters.
    // 0xEA7F1F41 gives '_', 0x7F, '_', 'A'.
    const auto b = static_cast<int8_t>(code >> (24 - 8 * i));
    ch[i] = b < 0x20 ? '_' : b;
  }
  line += flags & 2 ? netlog_format(kNetLogCodeFormat, static_cast<unsigned long>(code), ch[0], ch[1], ch[2], ch[3])
                    : netlog_guest_text(kNetLogNoCode);
  if (flags & 1) {
    std::string t;
    // Starts behind the data and needs both stops, because a text that fills the record has no NUL
    // to end on.
    for (uint32_t i = length; i < 53 && r[11 + i] != 0; ++i) t.push_back(static_cast<char>(r[11 + i]));
    line += t;
  }
  line += netlog_guest_text(kNetLogSeparator).substr(0, 1);
  if (flags & 4) {
    for (uint32_t i = 0; i < length; ++i) line += netlog_format(kNetLogByteFormat, static_cast<unsigned>(r[11 + i])).substr(0, 3);
  }
  line += netlog_guest_text(kNetLogLineEnd).substr(0, 1);
  return line;
}

// Runs the log over the file layer's fixture. Memory allocation and release are faked here so that
// ring blocks can be tracked, while formatting and the tick go through the routines set in SetUp.
class NetLogTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(link_transport_routines, link_transport_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kMemPutBe, mem_put_be);
    dispatch_table_set(kTickNow, tick_now);
    link_transport_stand_in_write();
    guest_w32(kTickCounter, 1000);
    // The echo test compares eight stack words for each print, the format and its seven arguments,
    // so the fake has to record that many.
    text_printf->stack_words = 8;
    // Hands out blocks in rising order, sizes rounded up to 16, and never reuses an address. A
    // ring of 4 records takes 256 bytes, so the block after 0x06800000 is 0x06800100.
    mem_alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      c.eax = next_block;
      next_block += (arg<1>(c) + 15) & ~15u;
      live_blocks.insert(c.eax);
    });
    mem_free = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      // The erase yields 1 only for a block still live, so a second release of the same ring fails
      // here as well as a wrong address.
      EXPECT_EQ(live_blocks.erase(arg<0>(c)), 1u) << "freed a block that was not handed out";
    });
  }

  // Overwrites the shared text, data and code areas on each call, so anything else a test puts at
  // kNetLogText must be written after its last log call. Returns the routine's answer: 1 when a
  // record was written, 0 when the log is off.
  uint32_t log_call(const NetLogCall& k) {
    guest_string_write(kNetLogText, k.text.c_str());
    if (!k.data.empty()) guest_write(kNetLogDataIn, k.data.data(), static_cast<uint32_t>(k.data.size()));
    guest_w32(kNetLogCodeIn, k.code);
    return run(kXportLog, {k.has_text ? kNetLogText : 0, k.has_code ? kNetLogCodeIn : 0, k.has_data ? kNetLogDataIn : 0,
                           static_cast<uint32_t>(k.length), k.alert, k.channel});
  }
  // The slot is a position in the ring, not an age. The ring must be on, since the dump sets its
  // address to 0.
  std::vector<uint8_t> record(uint32_t slot) const {
    std::vector<uint8_t> r(kNetLogRecordBytes);
    guest_read(guest_r32(kNetLogRing) + slot * kNetLogRecordBytes, r.data(), kNetLogRecordBytes);
    return r;
  }
  void start(uint32_t capacity) { ASSERT_EQ(run(kXportLogStart, {capacity}), 1u); }

  FakeRoutine* mem_alloc = nullptr;
  FakeRoutine* mem_free = nullptr;
  uint32_t next_block = kNetLogBlocks;
  std::set<uint32_t> live_blocks;
};

// Steps of 7 modulo 256 do not repeat within 256 bytes, so a shifted or misplaced byte shows in
// the comparison. From 0xF0 the bytes run F0, F7, FE, 05.
std::vector<uint8_t> netlog_bytes(uint32_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + 7 * i);
  return v;
}

TEST_F(NetLogTest, OffTheLogOnlyTakesAndReleasesItsMutex) {
  EXPECT_EQ(log_call({"text", true, true, 5, netlog_bytes(4, 1), true, 4, 1, 3}), 0u);
  ASSERT_EQ(lock->calls.size(), 1u);
  ASSERT_EQ(unlock->calls.size(), 1u);
  EXPECT_EQ(lock->calls[0].stack[0], 0u) << "the mutex word holds no mutex";
  EXPECT_EQ(text_printf->calls.size(), 0u);
  EXPECT_EQ(mem_alloc->calls.size(), 0u);
}

TEST_F(NetLogTest, EachCallWritesTheRecordItsArgumentsGive) {
  const std::string fifty(50, 'f'), long_text(60, 'L');
  const NetLogCall cases[] = {
      {long_text, true, false, 0, netlog_bytes(10, 1), true, 10, 0, 0},       // no room for data, no NUL
      {std::string(53, 'e'), true, false, 0, {}, false, 0, 0, 0},             // exactly fills the area
      {fifty, true, false, 0, netlog_bytes(10, 1), true, 10, 0, 0},           // 3 data bytes, 50 characters
      {"", false, true, 0xEA000001, {}, false, 0, 0, 0},                      // only a code
      {"hello", true, true, 0x41424344, netlog_bytes(4, 9), true, 4, 1, 0x1FF},  // channel's low byte
      {"short", true, false, 0, netlog_bytes(5, 2), true, -3, 0, 2},          // a negative length stores none
      {"", false, false, 0, netlog_bytes(60, 3), true, 60, 7, 0},             // data only: at most 53 bytes
      {"", true, false, 0, {}, false, 0, 0, 0},                               // an empty text
  };
  // One slot for each case, so nothing is overwritten, the slot number equals the case number and
  // the oldest record stays at 0.
  start(static_cast<uint32_t>(sizeof cases / sizeof cases[0]));
  uint32_t slot = 0;
  for (const NetLogCall& k : cases) {
    SCOPED_TRACE("case " + std::to_string(slot));
    guest_w32(kTickCounter, 2000 + slot);
    EXPECT_EQ(log_call(k), 1u);
    EXPECT_EQ(record(slot), netlog_expected_record(k, 2000 + slot));
    ++slot;
  }
  EXPECT_EQ(guest_r32(kNetLogHeld), slot);
  EXPECT_EQ(guest_r32(kNetLogOldest), 0u);
}

TEST_F(NetLogTest, AFullRingOverwritesItsOldestRecords) {
  start(4);
  for (uint32_t i = 1; i <= 6; ++i) {
    guest_w32(kTickCounter, i);
    log_call({"r" + std::to_string(i), true, true, i, {}, false, 0, 0, 0});
  }
  EXPECT_EQ(guest_r32(kNetLogHeld), 4u);
  EXPECT_EQ(guest_r32(kNetLogOldest), 2u);
  // Calls 5 and 6 wrap round onto slots 0 and 1, which held ticks 1 and 2. Slot 2 with tick 3 is
  // then the oldest.
  const uint32_t want_ticks[4] = {5, 6, 3, 4};  // slots 0..3
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(guest_r32(guest_r32(kNetLogRing) + 64 * s), want_ticks[s]) << s;
}

TEST_F(NetLogTest, TheEchoPrintsTheRecordAndTheCallersLength) {
  start(2);
  guest_w32(kNetLogEcho, 1);
  guest_w8(kNetLogTag, 'N');
  guest_w32(kTickCounter, 77);
  log_call({std::string(50, 'x'), true, true, 0x12345678, netlog_bytes(10, 0), true, 10, 1, 0x105});
  log_call({"", false, false, 0, {}, false, -1, 0, 0});
  ASSERT_EQ(text_printf->calls.size(), 2u);
  EXPECT_EQ(text_printf->calls[0].stack, (std::vector<uint32_t>{kNetLogEchoFormat, 77, 'N', 5, kNetLogAlertText,
                                                                0x12345678, kNetLogText, 10}))
      << "the caller's length, not the 3 bytes stored";
  EXPECT_EQ(text_printf->calls[1].stack,
            (std::vector<uint32_t>{kNetLogEchoFormat, 77, 'N', 0, kNetLogQuietText, 0, kNetLogNoText, 0xFFFFFFFF}));
}

TEST_F(NetLogTest, StartGivesARingOnceAndMakesTheMutex) {
  // Both capacities are refused before any memory is asked for, as the empty allocation list
  // shows.
  EXPECT_EQ(run(kXportLogStart, {0}), 0u);
  EXPECT_EQ(run(kXportLogStart, {0x10001}), 0u);
  EXPECT_EQ(mem_alloc->calls.size(), 0u);
  start(8);
  ASSERT_EQ(mem_alloc->calls.size(), 1u);
  EXPECT_EQ(mem_alloc->calls[0].stack[1], 8 * kNetLogRecordBytes);
  EXPECT_EQ(mem_alloc->calls[0].stack[2], 32u);
  EXPECT_EQ(guest_r32(kNetLogMutex), file_layer_test::kMutexHandle);
  EXPECT_EQ(guest_r32(kNetLogRing), kNetLogBlocks);
  EXPECT_EQ(guest_r32(kNetLogCapacity), 8u);
  EXPECT_EQ(run(kXportLogStart, {4}), 0u) << "a log already on keeps its ring";
  EXPECT_EQ(create_mutex->calls.size(), 1u);
}

TEST_F(NetLogTest, TheDumpWritesTheRingOldestFirstAndStopsTheLog) {
  start(4);
  // Keeps the expected records of all six calls, though only the last four survive in a ring of 4.
  // The comparison below starts at index 2.
  std::vector<std::vector<uint8_t>> written;
  const NetLogCall calls[] = {
      {"dropped", true, false, 0, {}, false, 0, 0, 0},
      {"dropped too", true, false, 0, {}, false, 0, 0, 0},
      {"", false, true, 0xEA7F1F41, {}, false, 0, 0, 0},          // code characters: _, 7F kept, _, A
      {"join", true, true, 0x6A6F696E, netlog_bytes(6, 0xF0), true, 6, 1, 4},
      {std::string(60, 'z'), true, false, 0, {}, false, 0, 0, 0},  // a text with no NUL in the record
      {"", false, false, 0, netlog_bytes(53, 0), true, 53, 0, 9},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    guest_w32(kTickCounter, 100 + i);
    log_call(calls[i]);
    written.push_back(netlog_expected_record(calls[i], 100 + i));
  }
  // Read before the dump, which clears this word; the address is needed afterwards to check which
  // block was freed.
  const uint32_t ring = guest_r32(kNetLogRing);
  guest_string_write(kNetLogText, "netlog.txt");
  EXPECT_EQ(run(kXportLogDump, {kNetLogText}), 1u);
  std::string want;
  for (uint32_t i = 2; i < 6; ++i) want += netlog_expected_line(written[i]);
  EXPECT_EQ(read_user_file("netlog.txt"), want);
  EXPECT_EQ(guest_r32(kNetLogRing), 0u);
  EXPECT_EQ(guest_r32(kNetLogHeld), 0u);
  ASSERT_EQ(mem_free->calls.size(), 1u);
  EXPECT_EQ(mem_free->calls[0].stack[0], ring);
  EXPECT_TRUE(live_checked.empty()) << "the buffered-file record is freed";
  EXPECT_EQ(log_call(calls[3]), 0u) << "the log is off after the dump";
}

TEST_F(NetLogTest, ADumpWithoutAFileStillStopsTheLogAndFreesTheRing) {
  struct Case {
    const char* name;
    uint32_t file_name;
  };
  guest_string_write(kNetLogText, "netlog.txt");
  // The buffered-file open answers 0 when it gets no record for the file.
  const Case cases[] = {{"no name", 0}, {"a file that cannot be opened", kNetLogText}};
  // The second pass can only start a log if the dump of the first one turned it off, because a
  // start is refused while a ring is present.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    start(2);
    log_call({"a", true, false, 0, {}, false, 0, 0, 0});
    // Fails the allocation behind the file open for the case with a name; the case without one
    // needs no help to fail.
    alloc_fails = k.file_name != 0;
    // The count of releases runs on over both passes, so each pass is measured against its own
    // starting value.
    const size_t frees = mem_free->calls.size();
    EXPECT_EQ(run(kXportLogDump, {k.file_name}), 0u);
    EXPECT_EQ(guest_r32(kNetLogRing), 0u);
    EXPECT_EQ(mem_free->calls.size(), frees + 1);
  }
  EXPECT_TRUE(live_blocks.empty());
  EXPECT_FALSE(user_file_exists("netlog.txt"));
  const size_t frees = mem_free->calls.size();
  EXPECT_EQ(run(kXportLogDump, {kNetLogText}), 0u) << "a dump of a log that is off";
  EXPECT_EQ(mem_free->calls.size(), frees);
}

}  // namespace
