#pragma once
// Entry addresses of the link-play set-up screens, which the session flow and the play mode
// screen call, named here until their component defines them.
#include <cstdint>

#include "game/screens/link/link_screens.h"  // the network and modem link screens and the chat
