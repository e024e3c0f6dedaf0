// What the program's load gives the session core: its routines at their placed addresses in the
// program's routine table, the default descriptor and the library's settings in its stand-in
// area, and an empty service table, so every operation runs over the registry's types.
#include <string>
#include <vector>

#include "game/link/session/sess_core.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/program_loader.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/process_calls.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/synthetic_pe.h"

namespace {

class SessLoadTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_process_reset();
    path = log.folder() + "/KVR_WIN.EXE";
  }
  void TearDown() override {
    emu_api_binding_reset();
    emu_process_reset();
    GuestTest::TearDown();
  }
  CapturedLog log;
  std::string path;
};

TEST_F(SessLoadTest, TheLoadPlacesTheCoreAndWritesItsStandIn) {
  synthetic_file_write(path, synthetic_pe_make().file);
  ASSERT_EQ(guest_program_load(path.c_str()), 0);
  for (uint32_t slot = 0; slot < kSessOpSlotCount; ++slot) {
    EXPECT_EQ(guest_r32(kSessTransportTable + 4 * slot), 0u) << "slot " << slot;
  }
  for (size_t i = 0; i < sess_core_routine_count; ++i) {
    const RoutineRow& r = sess_core_routines[i];
    EXPECT_EQ(dispatch_table_get(r.address), r.routine) << r.name;
    EXPECT_GE(r.address, kPlacedCodeSessCore) << r.name;
    EXPECT_LT(r.address, kPlacedCodeSessCore + kPlacedCodeBlockBytes) << r.name;
  }
  EXPECT_EQ(dispatch_table_get(kSessOpInit), sess_op_init);
  EXPECT_EQ(dispatch_table_get(kSessionStateMachine), session_state_machine);
  EXPECT_EQ(guest_r32(kSessDefaultDescriptor + kDescriptorRead), kSessDfltRead);
  EXPECT_EQ(guest_r32(kSessDefaultDescriptor + kDescriptorPacketSize), kSessDfltPacketSize);
  EXPECT_EQ(guest_r32(kSessPlayerTimeout), kSessDefaultPlayerTimeout);
  EXPECT_EQ(guest_r32(kSessPingInterval), kSessDefaultPingInterval);
  EXPECT_EQ(guest_r32(kSessLogLevel), 0u) << "the network log stays quiet";
  EXPECT_EQ(guest_r32(kSessStarted), 0u);
  for (uint32_t i = 0; i < kReqBytes; i += 4) EXPECT_EQ(guest_r32(kSessRequestConstant + i), 0u);
  char text[kSessTextBytes];
  guest_string_read(sess_text(12), text, sizeof text);
  EXPECT_EQ(std::string(text), "sess_op_init");
}

}  // namespace
