#pragma once
// The Rudir Eredivo path rule: its race takes its road textures from another track file of the
// copy, and Control Central shows the moon picture while it is chosen.
#include <cstddef>

// For a normalised guest path: writes the replacement path into `buffer` and returns 1, or leaves
// the buffer as it is and returns 0.
int extra_track_path_map(const char* path, char* buffer, size_t size);
