/*
 * Holds two independent flags, both off at first, behind plain getters and setters; the reset
 * clears them and also makes the lamp code forget its block.
 */
#include "enhance/springs/springs_state.h"

#include "enhance/springs/springs_lamp.h"

namespace {
bool g_track_active = false;
bool g_backdrop_active = false;
}  // namespace

bool springs_track_active() { return g_track_active; }
void springs_set_track_active(bool active) { g_track_active = active; }

bool springs_backdrop_active() { return g_backdrop_active; }
void springs_set_backdrop_active(bool active) { g_backdrop_active = active; }

void springs_reset() {
  g_track_active = false;
  g_backdrop_active = false;
  springs_lamp_reset();
}
