/*
 * Holds two independent flags, off at start, that carry the hooks' decisions to the path and
 * texture code.
 */
#include "enhance/extra_track/extra_track_state.h"

#include "enhance/extra_track/extra_track_texture.h"

namespace {
bool g_extra_track_race = false;
bool g_extra_track_selected = false;
}  // namespace

bool extra_track_race() { return g_extra_track_race; }
void extra_track_set_race(bool on) { g_extra_track_race = on; }

bool extra_track_selected() { return g_extra_track_selected; }
void extra_track_set_selected(bool on) { g_extra_track_selected = on; }

// Also drops the composed image, so the next race open locates it afresh.
void extra_track_reset() {
  g_extra_track_race = false;
  g_extra_track_selected = false;
  extra_track_texture_reset();
}
