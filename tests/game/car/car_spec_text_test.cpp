/*
 * Runs the guest routines that read a car specification text and prepare its curve, then compares
 * the record they leave in guest memory with values worked out from a CarSpecDescription. The
 * fixture fakes the file calls, the number readers and the allocator. read() turns a description
 * into text lines, the number fakes hand them out one by one, and the reader fills the block at
 * kBlock. Words holding the fence pattern before a call show afterwards what was not written, so a
 * test that reads repeatedly and checks for gaps must refill the block.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "game/car/car_spec.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/car_data_file.h"
#include "tests/kit/data/car_spec_text.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/flow_text_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t kName = 0x3000000;
constexpr uint32_t kBlock = 0x3100000;  // what the memory manager hands out
// A word still holding this pattern counts as not written; the same pattern around the block
// reveals writes outside it.
constexpr uint32_t kFence = 0xA5A5A5A5;
// Must differ from 0, which the open fake returns when the file is missing.
constexpr uint32_t kHandle = 0x77;

// The text value readers and the memory manager, faked over one text.
class CarSpecTextTest : public CarTest {
 protected:
  // Puts the file name into guest memory, installs the five fakes and fences the block with 64
  // extra bytes on either side.
  void SetUp() override {
    CarTest::SetUp();
    const char* name = "carspec.txt";
    // The loop stops before the terminator, having copied the 11 characters at offsets 0 to 10, so
    // the next line writes the closing 0 at offset 11.
    for (uint32_t i = 0; name[i] != 0 || i == 0; ++i) guest_w8(kName + i, static_cast<uint8_t>(name[i]));
    guest_w8(kName + 11, 0);
    // exists_ is looked up when the fake is called, not here, so a test can flip it between two
    // reads.
    open_ = &contract_fake(kCfgOpenDataFileContract,
                           [this](GuestCpuState& c) { cfg_open_data_file_answer(c, exists_ ? kHandle : 0); });
    // Both number fakes draw from the same lines through next(), so the order of the reader's
    // calls decides which line supplies which item.
    contract_fake(kCfgReadFixedContract, [this](GuestCpuState& c) { cfg_read_number_answer(c, next(true, c.eax)); });
    contract_fake(kCfgReadIntContract, [this](GuestCpuState& c) { cfg_read_number_answer(c, next(false, c.eax)); });
    close_ = &contract_fake(kCfgCloseDataFileContract,
                            [](GuestCpuState& c) { cfg_close_data_file_answer(c, true); });
    alloc_ = &contract_fake_eax(kMemAllocContract, kBlock);
    for (uint32_t a = kBlock - 64; a < kBlock + kCarSpecBytes + 64; a += 4) guest_w32(a, kFence);
  }

  // Supplies one value to a number fake and checks that the reader passed the handle from the open
  // call. Once the lines run out it returns 0. lines_ must be set before the reader runs.
  int32_t next(bool fixed, uint32_t handle) {
    EXPECT_EQ(handle, kHandle);
    std::string line;
    if (!lines_->next(line)) return 0;
    return fixed ? TextValueLines::fixed_of(line) : TextValueLines::int_of(line);
  }

  // Runs the reader over the text of d, optionally cut short after cut_after, and returns its
  // result. Each call starts a new set of lines but leaves the block's contents alone.
  uint32_t read(const CarSpecDescription& d, size_t cut_after = SIZE_MAX) {
    lines_ = std::make_unique<TextValueLines>(car_spec_text(d, cut_after));
    // The three marker values travel in edx, ebx and ecx, and the reader has to leave these
    // registers as it found them.
    const uint32_t got = reg_call(kCarReadSpecText, kName, 0x1111, 0x2222, 0x3333);
    EXPECT_EQ(cpu.edx, 0x1111u);
    EXPECT_EQ(cpu.ebx, 0x2222u);
    EXPECT_EQ(cpu.ecx, 0x3333u);
    for (uint32_t a = kBlock - 64; a < kBlock; a += 4) EXPECT_EQ(guest_r32(a), kFence);
    for (uint32_t a = kBlock + kCarSpecBytes; a < kBlock + kCarSpecBytes + 64; a += 4) EXPECT_EQ(guest_r32(a), kFence);
    return got;
  }
  int32_t at(uint32_t offset) const { return guest_rs32(kBlock + offset); }

  bool exists_ = true;
  std::unique_ptr<TextValueLines> lines_;
  // These point at the fakes installed by SetUp. Tests use them to inspect recorded calls or, as
  // with alloc_->eax, to change an answer midway.
  FakeRoutine* open_ = nullptr;
  FakeRoutine* close_ = nullptr;
  FakeRoutine* alloc_ = nullptr;
};

// Quotient of two 16.16 numbers, truncated toward zero. The product is widened to 64 bits because
// 0x10000 * 65536 already exceeds 32 bits; q16(0x10000, 0x20000) gives 0x8000. b must not be 0.
int32_t q16(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} * 65536 / b); }

TEST_F(CarSpecTextTest, EveryItemAndDerivedFieldOfAnExampleCar) {
  const CarSpecDescription d = car_spec_example();
  ASSERT_EQ(read(d), kBlock);
  EXPECT_EQ(guest_r32(kCarSpecBeingRead), kBlock);
  ASSERT_EQ(alloc_->calls.size(), 1u);
  EXPECT_EQ(alloc_->calls[0].stack[0], kCarSpecBlockName);
  EXPECT_EQ(alloc_->calls[0].stack[1], kCarSpecBytes);
  EXPECT_EQ(alloc_->calls[0].stack[2], 0u);
  EXPECT_EQ(open_->calls[0].regs.edx, kCarSpecOpenMode);
  ASSERT_EQ(close_->calls.size(), 1u);
  EXPECT_EQ(close_->calls[0].regs.eax, kHandle);
  // Items are numbered from 1 in the text, while the array starts at 0.
  auto item = [&d](int k) { return d.fixed_items[k - 1]; };
  struct Field {
    uint32_t offset;
    int32_t want;
  };
  // Both divisions truncate toward zero, which matters for a negative item: -0x28180 / 256 is
  // -641, and -641 / 64 is -10. Arithmetic shifts would give -642 and -11.
  const int32_t s14 = item(14) / 256 / 64, s15 = item(15) / 256 / 64;
  // 0x71C7 and 0x4E07 are 0.44444 and 0.30479 in 16.16, the factors used again in the
  // floating-point check further down.
  const int32_t c1 = ref_rmul(item(36), 0x71C7), c2 = ref_rmul(item(37), 0x4E07);
  const int32_t q = q16(c2, c1);
  // Expected words by byte offset. Offsets 0 and 4 split item 1 so that their sum is exactly item
  // 1, which is why offset 0 is a difference and not a second product. Offset 48 divides c1 by
  // twice c2 / c1, then by 0x9CF5C, which is 9.81 in 16.16.
  const Field fields[] = {
      {8, item(1)}, {4, ref_rmul(item(1), 0x8000)}, {0, item(1) - ref_rmul(item(1), 0x8000)}, {80, 0x8000},
      {20, q16(0x10000, item(1))}, {740, item(2)}, {744, item(3)}, {64, item(4)}, {68, q16(0x10000, item(4))},
      {72, item(5)}, {76, q16(0x10000, item(5))}, {24, item(7)}, {28, item(8)}, {32, 0x10000 - item(8)},
      {720, item(9)}, {724, item(10)}, {728, item(11)}, {732, s14 * item(12) / 4}, {736, s15 * item(13) / 4},
      {800, item(14) / 256}, {804, 65536 / (item(14) / 256)}, {808, item(15) / 256},
      {812, 65536 / (item(15) / 256)}, {816, item(16) / 256}, {796, item(17)}, {820, item(18)}, {824, item(19)},
      {828, item(20) / 256}, {848, item(25) / 256}, {36, item(26)}, {148, item(27)}, {140, item(28)},
      {144, item(29)}, {152, q16(item(28), item(28) + item(29))}, {156, 0x10000 - q16(item(28), item(28) + item(29))},
      {160, item(26) - item(27)}, {52, item(30)}, {56, item(31)}, {92, item(32)}, {60, item(33)}, {96, item(34)},
      {100, q16(0x10000, item(34))}, {84, item(35)}, {48, q16(q16(c1, q + q), 0x9CF5C)},
      {40, s15 * item(38) / 4}, {44, s15 * item(39) / 4}, {164, item(40) - 0x1999}, {168, item(41)},
      {88, d.gears}, {172, d.engine_limit}, {176, d.idle}, {876, d.item48}, {880, d.item49}, {748, d.item50},
      {752, d.items51_57[0]}, {776, d.items51_57[6]}, {780, d.item58}, {784, d.item59}, {788, d.item60},
      {792, d.item61}, {852, d.items62_66[0]}, {868, d.items62_66[4]}, {872, d.item67}, {136, d.points},
  };
  for (const Field& f : fields) EXPECT_EQ(at(f.offset), f.want) << "+" << f.offset;
  EXPECT_EQ(at(808), -0x281);  // -0x28180 / 256 toward zero
  // The stopping deceleration c1^2 / (2 c2 g) in units of g.
  const double c1d = 30.0 * 0.44444, c2d = 50.0 * 0.30479;
  // An independent check of the formula in floating point; the tolerance absorbs the rounding of
  // the chained 16.16 steps.
  EXPECT_NEAR(fx_to_double(at(48)), c1d * c1d / (2 * c2d * 9.81), 2e-3);
  for (int i = 0; i < d.gears; ++i) {
    EXPECT_EQ(at(104 + 4 * i), d.ratios[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(at(688 + 4 * i), d.drives[static_cast<size_t>(i)]) << i;
  }
  // Upshift entries 2 .. N - 2 come from the engine speed limit; 0, 1 and N - 1 are not written.
  for (int i = 2; i <= d.gears - 2; ++i) EXPECT_EQ(at(652 + 4 * i), d.engine_limit - 100) << i;
  for (int i : {0, 1, d.gears - 1}) EXPECT_EQ(guest_r32(kBlock + 652 + 4 * static_cast<uint32_t>(i)), kFence) << i;
  for (int i = 0; i < d.points; ++i) {
    EXPECT_EQ(at(180 + 8 * i), d.curve[2 * static_cast<size_t>(i)]);
    EXPECT_EQ(at(184 + 8 * i), d.curve[2 * static_cast<size_t>(i) + 1]);
  }
  // Nothing from offset 884 to the end of the block belongs to the text reader, so the fence must
  // survive there.
  for (uint32_t offset = 884; offset < kCarSpecBytes; offset += 4) ASSERT_EQ(guest_r32(kBlock + offset), kFence) << offset;
}

// The kit's writer of car data from a specification (the generated copy's car data) lays out what
// the reader makes of the same text: every field the reader writes, with the same value, and 0
// where it writes nothing.
TEST_F(CarSpecTextTest, TheCarDataWriterLaysOutWhatTheReaderMakes) {
  for (const CarSpecDescription& d : {car_spec_example(), car_spec_drivable()}) {
    ASSERT_EQ(read(d), kBlock);
    const std::vector<uint8_t> image = car_data_file::spec_image(d);
    // The comparison stops where the grip curves start.
    for (uint32_t offset = 0; offset < car_data_file::kGripCurves; offset += 4) {
      const uint32_t got = guest_r32(kBlock + offset);
      const auto want = static_cast<uint32_t>(car_data_file::get32(image, offset));
      // The written image holds 0 where the reader leaves a gap, so an untouched fence word is
      // compared as 0.
      EXPECT_EQ(got == kFence ? 0u : got, want) << "+" << offset;
    }
    // Without this refill, a word the second description leaves unwritten would still show the
    // first one's value.
    for (uint32_t a = kBlock; a < kBlock + kCarSpecBytes; a += 4) guest_w32(a, kFence);
  }
}

TEST_F(CarSpecTextTest, TheRunsFollowTheCounts) {
  struct Case {
    int32_t gears, points;
  };
  // Eight gears and 59 points fill their space exactly: ratios run from 104 to 136, drive values
  // from 688 to 720, and curve points from 180 to 180 + 59 * 8 = 652, where the upshift entries
  // begin. Zero and negative counts test the short end.
  const Case cases[] = {{3, 1}, {1, 0}, {0, 2}, {4, 5}, {8, 59}, {-2, -1}};
  for (const Case& k : cases) {
    CarSpecDescription d = car_spec_example();
    d.gears = k.gears;
    d.points = k.points;
    car_spec_fit_runs(d);
    for (uint32_t a = kBlock; a < kBlock + kCarSpecBytes; a += 4) guest_w32(a, kFence);
    ASSERT_EQ(read(d), kBlock) << k.gears << " " << k.points;
    // Every value line was read: the last one is the last curve value.
    std::string rest;
    EXPECT_FALSE(lines_->next(rest)) << k.gears << " " << k.points;
    // The first ratio and the first curve point are read even when their count is 0 or negative.
    EXPECT_EQ(at(104), d.ratios[0]);
    EXPECT_EQ(at(176), d.idle) << k.gears;  // the runs before it had the right lengths
    EXPECT_EQ(at(184), d.curve[1]);
    // Unlike the ratios, the drive values are skipped entirely when there are no gears.
    EXPECT_EQ(guest_r32(kBlock + 688), k.gears >= 1 ? x86_u32(d.drives[0]) : kFence);
  }
}

TEST_F(CarSpecTextTest, ADamagedSpecificationIsRefusedNamingTheFile) {
  struct Case {
    const char* what;
    void (*damage)(CarSpecDescription&);
  };
  // The two counts are one above what the record holds. The other cases spoil a divisor: 0xFF /
  // 256 and -0xFF / 256 are both 0, items 28 and 29 cancel in their sum, and an item 1 of 1 gives
  // a reciprocal of 2^32, too large for 32 bits.
  const Case cases[] = {
      {"more gears", [](CarSpecDescription& d) { d.gears = 9; car_spec_fit_runs(d); }},
      {"more curve points", [](CarSpecDescription& d) { d.points = 60; car_spec_fit_runs(d); }},
      {"item 4 is 0", [](CarSpecDescription& d) { d.fixed_items[3] = 0; }},
      {"item 1 is 0", [](CarSpecDescription& d) { d.fixed_items[0] = 0; }},
      {"item 1 is too small", [](CarSpecDescription& d) { d.fixed_items[0] = 1; }},
      {"item 14 is below", [](CarSpecDescription& d) { d.fixed_items[13] = 0xFF; }},
      {"item 15 is below", [](CarSpecDescription& d) { d.fixed_items[14] = -0xFF; }},
      {"items 28 and 29", [](CarSpecDescription& d) { d.fixed_items[28] = -d.fixed_items[27]; }},
      {"item 34 is 0", [](CarSpecDescription& d) { d.fixed_items[33] = 0; }},
      {"item 36 is too small", [](CarSpecDescription& d) { d.fixed_items[35] = 0; }},
      {"item 37 is too small", [](CarSpecDescription& d) { d.fixed_items[36] = 0; }},
  };
  for (const Case& k : cases) {
    CarSpecDescription d = car_spec_example();
    k.damage(d);
    // Each case damages a fresh example, so only one fault is present; the fatal message must name
    // both the file and that fault.
    const std::string message = fatal_message_of([&] { read(d); });
    EXPECT_NE(message.find("\"carspec.txt\" is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(k.what), std::string::npos) << message;
  }
}

TEST_F(CarSpecTextTest, MissingFileAndTheEndOfTheText) {
  exists_ = false;
  // This part calls the reader directly instead of through read(), so it has to supply lines_
  // itself.
  lines_ = std::make_unique<TextValueLines>("");
  {
    CapturedLog log;
    EXPECT_EQ(reg_call(kCarReadSpecText, kName), 0u);
    EXPECT_EQ(log.count_containing("car spec: \"carspec.txt\" cannot be opened"), 1u);
  }
  // The file is opened before memory is requested, so a missing file costs no allocation.
  EXPECT_TRUE(alloc_->calls.empty());
  exists_ = true;
  // No block: 0.
  alloc_->eax = 0;
  EXPECT_EQ(read(car_spec_example()), 0u);
  EXPECT_EQ(guest_r32(kCarSpecBeingRead), 0u);
  // A text that ends after item 41: the rest reads as 0 and the record is still made.
  alloc_->eax = kBlock;
  // Item 41 is the last value left. The gear count, engine limit and point count that follow are
  // written as 0, not left as fence.
  EXPECT_EQ(read(car_spec_example(), 41), kBlock);
  EXPECT_EQ(at(88), 0);
  EXPECT_EQ(at(172), 0);
  EXPECT_EQ(at(136), 0);
  EXPECT_EQ(at(168), car_spec_example().fixed_items[40]);
}

TEST_F(CarSpecTextTest, CurvePreparationScalesTheDriveFactorAndTheCurveValues) {
  // A nonzero flag lowers the drive factor from 0x10000 to 0xF800, that is from 1.0 to 0.96875,
  // before it is applied to the curve.
  for (uint32_t flag : {0u, 1u}) {
    for (uint32_t a = kBlock; a < kBlock + kCarSpecBytes; a += 4) guest_w32(a, 0);
    guest_w32(kBlock + 60, 0x10000);
    guest_w32(kBlock + 92, 0x18000);
    guest_w32(kBlock + 100, 0x9000);
    guest_w32(kBlock + 20, 0x6000);
    guest_w32(kBlock + 136, 3);
    // Four points are stored although the count is 3, so the last one shows whether the loop runs
    // too far.
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(kBlock + 180 + 8 * i, 1000 + 200 * i);
      guest_w32(kBlock + 184 + 8 * i, 100 + 7 * i);
    }
    reg_call(kCarPrepareSpecCurve, kBlock, flag, 0x22, 0x33);
    EXPECT_EQ(cpu.ebx, 0x22u);
    EXPECT_EQ(cpu.ecx, 0x33u);
    const int32_t drive = flag ? 0xF800 : 0x10000;
    EXPECT_EQ(at(60), drive);
    for (int i = 0; i < 3; ++i) {
      const int32_t v = (100 + 7 * i) << 16;
      // With flag 0 the first value goes 100 * 1.5 = 150, then * 0.5625 = 84.375, then * 0.375 =
      // 31.640625. It starts as a whole number and ends in 16.16.
      EXPECT_EQ(at(184 + 8 * i), ref_rmul(ref_rmul(ref_rmul(v, 0x18000), ref_rmul(0x9000, drive)), 0x6000)) << i;
      EXPECT_EQ(at(180 + 8 * i), 1000 + 200 * i);
    }
    EXPECT_EQ(at(184 + 24), 100 + 21);  // past the count: untouched
  }
  // A count past the record's end is held to the record.
  for (uint32_t a = kBlock; a < kBlock + kCarSpecBytes + 64; a += 4) guest_w32(a, kFence);
  guest_w32(kBlock + 136, 100000);
  reg_call(kCarPrepareSpecCurve, kBlock, 0);
  for (uint32_t a = kBlock + kCarSpecBytes; a < kBlock + kCarSpecBytes + 64; a += 4) EXPECT_EQ(guest_r32(a), kFence);
}

}  // namespace
