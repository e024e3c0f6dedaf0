#pragma once
// The Enhanced 3D frame drawing: a captured race frame taken over from the guest thread into one of
// three slots (its textures resolved through a cache keyed by the guest address of the game's
// texels), and drawn on the main thread: the background image, every captured primitive with its
// own texture in capture order, then the software pixels of the final 8-bit frame over them.
//
// The upload runs on the guest thread that captured the frame and copies what it needs before it
// returns; the drawing runs on the main thread. A frame lock guards the slot numbers, a texture
// lock the cache's table, list and frame number; neither is held while the other is taken.
#include <cstdint>

struct CaptureFrame;

constexpr uint32_t kEnhancedMaxPixels = 848 * 480;      // largest frame a slot holds
constexpr uint32_t kEnhancedStoreBytes = 2097152;       // largest texel store of a frame
constexpr uint32_t kEnhancedStoreSpare = 1024;          // the store's buffer holds this much more
constexpr uint32_t kEnhancedStoreRows = 4096;           // rows of the texel store's texture
constexpr uint32_t kEnhancedDrawEntries = 16392;
constexpr uint32_t kEnhancedVertexBytes = 1572864;      // the vertex staging (the presenter's vertex buffer)
constexpr uint32_t kEnhancedPrimitiveBytesLimit = 1572480;  // vertex bytes after which primitives stop

// Guest thread: copies the frame into a slot; true when it was taken. The palette block is 256
// entries of red, green, blue bytes.
bool present_enhanced_upload(const CaptureFrame* frame, const uint8_t* palette);
// Main thread: draws the newest slot (or the last drawn one again); true when drawn.
bool present_enhanced_frame(const uint8_t* palette);

// The presenter can draw captured frames: it is ready and the GPU has all five shaders of the
// Enhanced 3D drawing (a missing one is logged once; the capture then stays off).
bool present_enhanced_ready();

// Frames drawn, primitives drawn, textures made, since the start.
void present_enhanced_counts(unsigned long* frames, unsigned long* primitives, unsigned long* textures);

// The presenter's release: the GPU objects of the slots and the cache are gone.
void present_enhanced_forget_textures();
// Tests: everything freed and forgotten.
void present_enhanced_reset();
// Tests: the cache's valid nodes.
uint32_t present_enhanced_cache_nodes();
