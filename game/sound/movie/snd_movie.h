#pragma once
// The game's movies: the decoder of their video chunks (key frames with a palette and the whole
// picture, raw or packed; delta frames of 4x4 blocks moved from the previous picture or taken
// from pattern blocks in the chunk) into 8-bit shape images, its frame clock and frame-rate
// meter, and the player that shows a movie full screen with its soundtrack as the clock.
//
// The decoder's routines take stack arguments (caller removes them), except
// tgv_unpack_signed_bits (eax, edx, ebx, ecx); the player's take eax. All keep every register but
// eax.
//
// Movie files are outside input: every count and size a chunk gives is checked against the
// chunk's length and the picture before use. A damaged chunk is not decoded: the decoder answers
// 0 (tgv_movie_damage() says why) and the player ends the movie with one log line.
#include <cstdint>
#include <string>

#include "game/link/session/link_session.h"  // the link words
#include "host/runtime/cpu_state.h"

// ---- decoder ----
constexpr uint32_t kTgvOpen = 0x48E888;                // eax = new MovieDecoder
constexpr uint32_t kTgvDecodeFrame = 0x48E8B4;         // decoder, chunk; eax = frame image, 0 damaged
constexpr uint32_t kTgvClose = 0x48E928;               // decoder
constexpr uint32_t kTgvResetClock = 0x48EAE0;          // eax = tick now
constexpr uint32_t kTgvFrameRateMeter = 0x48E990;      // output routine, period in seconds
constexpr uint32_t kTgvDecodeKey = 0x48E598;           // decoder, chunk; eax = 1, 0
constexpr uint32_t kTgvDecodeDelta = 0x48E308;         // decoder, chunk; eax = 1, 0 damaged
constexpr uint32_t kTgvUnpackSignedBits = 0x48E120;    // eax dest, edx source, ebx count, ecx width
constexpr uint32_t kTgvExpandColourBlocks = 0x48E1DC;  // source, destination, count
constexpr uint32_t kTgvUnpackBlockIndices = 0x4A2A2C;  // destination, source, count, width
constexpr uint32_t kTgvBuildFrame = 0x4A2AD0;          // nine stack arguments

// Chunk ids as little-endian dwords: "kVGT", "fVGT" and the reversed "TGVk", "TGVf".
constexpr uint32_t kTgvKeyId = 0x5447566B;
constexpr uint32_t kTgvDeltaId = 0x54475666;
constexpr uint32_t kTgvKeyIdReversed = 0x6B564754;
constexpr uint32_t kTgvDeltaIdReversed = 0x66564754;
constexpr uint32_t kTgvChunkHeaderBytes = 20;

// MovieDecoder (836 bytes).
constexpr uint32_t kTgvWidth = 0;
constexpr uint32_t kTgvHeight = 4;
constexpr uint32_t kTgvKeyField12 = 8;
constexpr uint32_t kTgvPaletteEntries = 12;
constexpr uint32_t kTgvVectors = 16;       // M
constexpr uint32_t kTgvRawBlocks = 20;     // R
constexpr uint32_t kTgvColourBlocks = 24;  // F
constexpr uint32_t kTgvIndexBits = 28;     // K
constexpr uint32_t kTgvWorkVectorsCapacity = 32;
constexpr uint32_t kTgvWorkBlocksCapacity = 36;
constexpr uint32_t kTgvFrameA = 40;
constexpr uint32_t kTgvFrameB = 44;
constexpr uint32_t kTgvIndexTable = 48;
constexpr uint32_t kTgvRowTable = 52;
constexpr uint32_t kTgvPatterns = 56;
constexpr uint32_t kTgvWorkTable = 60;
constexpr uint32_t kTgvMotionOffsets = 64;
constexpr uint32_t kTgvPalette = 68;
constexpr uint32_t kTgvDecoderBytes = 836;
constexpr uint32_t kTgvImageHeaderBytes = 16;

// Game data: the decoder's block name and its messages.
constexpr uint32_t kTgvBlockName = 0x4B47B8;
constexpr uint32_t kMsgTgvBadChunk = 0x4B47BC;   // the chunk id
constexpr uint32_t kMsgTgvNoTickRate = 0x4B47DC;
constexpr uint32_t kMsgTgvFrameRate = 0x4B47FC;  // whole, tenths, smoothed whole, tenths

// TgvFrameClock.
constexpr uint32_t kTgvFramesCounted = 0x4C798C;
constexpr uint32_t kTgvClockCleared = 0x4C7990;
constexpr uint32_t kTgvClockStart = 0x4C7994;
constexpr uint32_t kTgvFrameRate = 0x4C7998;
constexpr uint32_t kTgvSmoothedRate = 0x4C799C;

// The largest picture a movie frame may have (pixels); larger sizes are damage.
constexpr uint32_t kTgvMostPixels = 2048 * 2048;

void tgv_open(GuestCpuState& c);
void tgv_decode_frame(GuestCpuState& c);
void tgv_close(GuestCpuState& c);
void tgv_reset_clock(GuestCpuState& c);
void tgv_frame_rate_meter(GuestCpuState& c);
void tgv_decode_key(GuestCpuState& c);
void tgv_decode_delta(GuestCpuState& c);
void tgv_unpack_signed_bits(GuestCpuState& c);
void tgv_expand_colour_blocks(GuestCpuState& c);
void tgv_unpack_block_indices(GuestCpuState& c);
void tgv_build_frame(GuestCpuState& c);

// Why the decoder last refused a chunk ("" while none was refused since the last open).
const std::string& tgv_movie_damage();

// ---- player ----
constexpr uint32_t kTgvPlayMovie = 0x4423D4;       // eax = file name; eax = 1 stopped, 0 ended
constexpr uint32_t kTgvMovieOpen = 0x441E3C;       // eax = file name
constexpr uint32_t kTgvMovieNextFrame = 0x441F18;  // eax = frame image, 0 when over
constexpr uint32_t kTgvMovieClose = 0x442264;
constexpr uint32_t kTgvMovieRestart = 0x4422F0;
constexpr uint32_t kTgvMovieClock = 0x441E08;      // eax = movie clock in frames

// MoviePlayer.
constexpr uint32_t kMovieLastId = 0x50A21C;
constexpr uint32_t kMoviePlacing = 0x50A220;
constexpr uint32_t kMovieFramesShown = 0x50A224;
constexpr uint32_t kMoviePicture = 0x50A228;
constexpr uint32_t kMovieAudioSeen = 0x50A22C;
constexpr uint32_t kMovieChunk = 0x50A230;
constexpr uint32_t kMovieFrameNumber = 0x50A234;
constexpr uint32_t kMovieAudioEnded = 0x50A238;
constexpr uint32_t kMovieTime = 0x50A23C;
constexpr uint32_t kMovieClockStarted = 0x50A240;
constexpr uint32_t kMovieDropLimit = 0x50A244;
constexpr uint32_t kMovieClockBase = 0x50A248;
constexpr uint32_t kMoviePalettePending = 0x50A24C;
constexpr uint32_t kMovieHasSound = 0x50A250;
constexpr uint32_t kMovieReader = 0x50A254;
constexpr uint32_t kMovieDecoder = 0x50A258;
constexpr uint32_t kMovieAudioChannel = 0x50A25C;
constexpr uint32_t kMoviePalette = 0x509F1C;        // 768 bytes to apply
constexpr uint32_t kMusicVoiceId = 0x52480C;        // the music (here the movie's) stream voice

// The reader and channel the player sets up.
constexpr uint32_t kMovieRingBytes = 900000;
constexpr uint32_t kMovieReadBytes = 8192;
constexpr uint32_t kMovieAudioRingBytes = 500000;
constexpr uint32_t kMovieWaitTicks = 400;

void tgv_play_movie(GuestCpuState& c);
void tgv_movie_open(GuestCpuState& c);
void tgv_movie_next_frame(GuestCpuState& c);
void tgv_movie_close(GuestCpuState& c);
void tgv_movie_restart(GuestCpuState& c);
void tgv_movie_clock(GuestCpuState& c);
