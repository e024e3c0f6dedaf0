// The screens' colour-cube load: the loader's block is checked against the cube's 32768 cells
// before the data becomes the inverse colour cube; a short file is a stop naming it.
#include "game/frontend/fe_colour_cube.h"
#include "game/frontend/fe_loaders.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace {
constexpr uint32_t kCubeCaller = 0x401AB0;

class FeColourCubeTest : public memtest::MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(0x20000);
    guest_string_write(kCubeName, "menu.cub");
    loader = &fake_routine(kFeLoadFile);
    loader->body = [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kCubeName);
      c.eax = loaded;
    };
  }
  uint32_t load() { return fe_load_colour_cube(*guest_running, kCubeName, kCubeCaller); }
  static constexpr uint32_t kCubeName = 0x3400000;
  FakeRoutine* loader = nullptr;
  uint32_t loaded = 0;
};

TEST_F(FeColourCubeTest, AWholeCubeBecomesTheInverseColourCube) {
  for (uint32_t size : {32768u, 40000u}) {
    SCOPED_TRACE(size);
    loaded = call_routine(kMemAlloc, {text("cube"), size, 0});
    EXPECT_EQ(load(), loaded);
    EXPECT_EQ(guest_r32(kInverseCubePointer), loaded);
    EXPECT_EQ(loader->calls.back().return_address, kCubeCaller);
  }
}

TEST_F(FeColourCubeTest, AShortFileIsAStopNamingIt) {
  for (uint32_t size : {32767u, 1u}) {
    SCOPED_TRACE(size);
    guest_w32(kInverseCubePointer, 0x1234);
    loaded = call_routine(kMemAlloc, {text("cube"), size, 0});
    const std::string message = fatal_message_of([this] { load(); });
    EXPECT_NE(message.find("\"menu.cub\" holds " + std::to_string(size) + " bytes"), std::string::npos) << message;
    EXPECT_EQ(guest_r32(kInverseCubePointer), 0x1234u) << "the short data never becomes the cube";
  }
}

TEST_F(FeColourCubeTest, NoDataIsAStopAndDataOfNoBlockIsTakenAsItIs) {
  loaded = 0;
  EXPECT_NE(fatal_message_of([this] { load(); }).find("\"menu.cub\" was not loaded"), std::string::npos);
  loaded = 0x3500000;  // placed without the memory manager: no size to check
  EXPECT_EQ(load(), 0x3500000u);
  EXPECT_EQ(guest_r32(kInverseCubePointer), 0x3500000u);
}
}  // namespace
