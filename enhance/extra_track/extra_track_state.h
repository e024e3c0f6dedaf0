#pragma once
// Rudir Eredivo state the file redirections read: whether the current (or last started) race is
// the Rudir Eredivo race, and whether Control Central's track choice shows Rudir Eredivo.
// The race start and track-choice hooks set them; the unlock pass clears the selection when it is
// no longer allowed.

bool extra_track_race();
void extra_track_set_race(bool on);

bool extra_track_selected();
void extra_track_set_selected(bool on);

// Tests: both off, and the lamp image forgotten.
void extra_track_reset();
