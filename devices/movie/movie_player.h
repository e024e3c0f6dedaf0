#pragma once
// The MP4 movie player: VIDEO\<name>.mp4 beside the program, decoded on two threads of its own
// (picture and sound), the sound through the mixer's movie ring, the picture handed to the
// presenter on the main thread when its time has come, timed by the sound.
//
// movie_open, movie_running, movie_close and movie_exists are called by a guest thread;
// movie_is_playing and movie_frame_present by the main thread's pump.
#include <cstdint>
#include <string>

// What the player uses outside itself, set once at start-up (tests set fakes). A missing sound
// service makes every movie silent; a missing presenter shows nothing; the program path, clock
// and sleep fall back to the platform's own (the clock to the host clock, which stands still
// while the game is paused).
struct MoviePlayerServices {
  void (*movie_audio_open)(int32_t rate);
  void (*movie_audio_close)();
  uint32_t (*movie_audio_write)(const float* frames, uint32_t count);  // frames taken
  double (*movie_audio_clock)();                                      // seconds of sound mixed
  uint64_t (*movie_audio_queued)();                                   // frames not yet mixed
  void (*present_movie_frame)(const uint8_t* nv12, uint32_t pitch, uint32_t width, uint32_t height,
                              uint32_t display_width, uint32_t display_height, bool bt709);
  std::string (*program_path)();  // the program's own file
  double (*clock_ms)();
  void (*sleep_ms)(uint32_t ms);
};
void movie_player_set_services(const MoviePlayerServices& services);

// 1 when the movie plays, else 0 (the caller falls back to the game's own movie).
uint32_t movie_open(const char* name);
// 1 while the open movie has not ended; 0 when it has, or when none plays.
uint32_t movie_running();
// Stops the movie, waits for its threads and forgets it; nothing when none plays.
void movie_close();
// 1 when VIDEO\<name>.mp4 exists beside the program and is not a folder.
uint32_t movie_exists(const char* name);

bool movie_is_playing();
// Hands the newest due frame to the presenter: 1 when a picture was drawn. `advance` 0 draws the
// current picture again even when no new frame is due.
uint32_t movie_frame_present(uint32_t advance);

// The four operations handed to the port enhancements, in their slot order.
struct MovieOps {
  uint32_t (*movie_open)(const char* name);
  uint32_t (*movie_running)();
  void (*movie_close)();
  uint32_t (*movie_exists)(const char* name);
};
const MovieOps& movie_ops();

// Adapters in the shape of the pump's presenter table (HostPresenter).
bool movie_pump_playing();
bool movie_pump_present(bool redraw);

// The movie file for a name: the program's folder, "VIDEO", the name and ".mp4". Empty when the
// name is refused (see movie_name_acceptable), the program path is unknown or 260 characters or
// longer, or the result would exceed 323 characters.
std::string movie_path_for(const char* name, const std::string& program_path);
// A name the player turns into a path: 1 to 79 bytes, no separator, drive colon, "..", control
// character or character Windows forbids in file names, and not a reserved device name.
bool movie_name_acceptable(const char* name);

// Tests: the counts of the open (or last closed) movie, and a full reset of the player.
struct MovieStats {
  uint32_t shown;
  uint32_t late;
  uint32_t after_sound;
  uint32_t decoded;
  uint32_t taken;
  double first_frame_time;  // seconds, -1 until the first frame
};
MovieStats movie_player_stats();
void movie_player_reset();
