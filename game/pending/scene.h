#pragma once
// Words of the race scene (camera and track streaming) that more than one component reads, named
// here until the scene's own components define them (then they move there).
#include <cstdint>

constexpr uint32_t kMainCamera = 0x4F801C;     // CameraRecord: +0 mode, +12 a dword set to 8
constexpr uint32_t kTrackNodeMask = 0x504208;  // node index mask of the streamed track
constexpr uint32_t kTrackNodes = 0x505038;     // pointer to the TrackNode table
