#include "tests/kit/contracts/transport_contracts.h"

#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kTransportCtName = 0x2100000;

const ContractCase kXportRegisterIpxCases[] = {
    {"already registered in this run",
     [](GuestCpuState& c) {
       guest_w32(kIpxRegistered, 1);
       guest_string_write(kTransportCtName, "IPX network");
       c.eax = kTransportCtName;
     },
     nullptr,
     {{kXportRegistryCount, 4}, {kIpxRegistered, 4}}},
};

}  // namespace

const RoutineContract kXportRegisterIpxContract = {
    kXportRegisterIpx, "xport_register_ipx", kCtCalleeSaved, 0, 0, kXportRegisterIpxCases,
    sizeof kXportRegisterIpxCases / sizeof kXportRegisterIpxCases[0]};
