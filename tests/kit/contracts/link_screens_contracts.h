#pragma once
// Contracts of the routines the network link screens' and the chat's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_send: eax = destination channel record or 0 for every channel, edx = message, ebx = its
// length; sends nothing while the link abort flag is set; no result; ebx, esi, edi and ebp kept.
extern const RoutineContract kLinkSendContract;
