#pragma once
// Rudir Eredivo state the file redirections read: whether the current (or last started) race is
// the Rudir Eredivo race, and whether Control Central's track choice shows Rudir Eredivo.
// The race start and track-choice hooks set them.

bool springs_track_active();
void springs_set_track_active(bool active);

bool springs_backdrop_active();
void springs_set_backdrop_active(bool active);

// Tests: both off, and the lamp block forgotten.
void springs_reset();
