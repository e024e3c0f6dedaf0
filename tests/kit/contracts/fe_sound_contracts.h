#pragma once
// Contracts of the front end's sound and music controls that the screens' tests stand in for: the
// device opening, the effects' and the music's volume, the held effect, the mute key and the two
// volume look-ups. Every one keeps every register but eax; each returns at once when its feature
// is off (the sound off, or the music held off or switched off in the settings).
#include "tests/kit/contract_fake.h"

// fe_sound_open: with the sound on, the device is shut and opened again from the settings; a
// refusal (an answer with 0x8000 set) switches the sound off. No register answered.
extern const RoutineContract kFeSoundOpenContract;
// The words fe_sound_open leaves for a device that answers `first` to the first opening and
// `second` to the opening again that a device with a single format needs (when it comes to one).
void fe_sound_open_answer(GuestCpuState& c, uint32_t first, uint32_t second);

// fe_sound_set_volume (ax = volume: the last effect and the held one), fe_sound_stop_held,
// fe_music_stop_now, fe_music_fade_to and fe_music_set_volume (ax = volume): calls of the audio
// library on the voices the front end keeps; no word of their own written, no register answered.
extern const RoutineContract kFeSoundSetVolumeContract;
extern const RoutineContract kFeSoundStopHeldContract;
extern const RoutineContract kFeMusicStopNowContract;
extern const RoutineContract kFeMusicFadeToContract;
extern const RoutineContract kFeMusicSetVolumeContract;

// fe_sound_held_playing: eax = 0 with the sound off; with it on, 1 when no held effect was started,
// else 1 when the audio library's check of its sound answers non-zero, 0 when it answers 0.
extern const RoutineContract kFeSoundHeldPlayingContract;
void fe_sound_held_playing_answer(GuestCpuState& c, uint32_t check_answer);

// fe_effects_volume: eax = the effects volume (+112) times 3/2, at most 127; fe_movie_volume:
// eax = the music volume (+110) times 12/10 below 107, else 127. Nothing else changed.
extern const RoutineContract kFeEffectsVolumeContract;
extern const RoutineContract kFeMovieVolumeContract;
void fe_effects_volume_answer(GuestCpuState& c);
void fe_movie_volume_answer(GuestCpuState& c);

// fe_sound_mute_toggle: with the sound on, mutes (volumes kept aside, set to 0, the mute flag 1)
// or unmutes (volumes back, the flag 0), then waits 33 ticks with the music pumped and leaves the
// idle deadline 12000 ticks on. No register answered.
extern const RoutineContract kFeSoundMuteToggleContract;
void fe_sound_mute_toggle_answer(GuestCpuState& c);  // the words of the toggle, the wait's deadline

// The race overlay's cursor, every register but eax kept (eax not answered). Each begins drawing
// on the overlay bitmap (low resolution) or the screen. fe_cursor_draw_race (eax = image) saves the
// background at the mouse position, draws the image centred on it, remembers the position in the
// menu state and stamps the race phase; fe_cursor_erase_race puts the saved background back at
// the remembered position when the stamp is the race phase's; fe_mouse_move (eax = x, edx = y)
// moves the device's cursor and takes the position as the mouse's. The answers write those words;
// the drawing is the shape routines', which a stand-in does not call.
extern const RoutineContract kFeCursorDrawRaceContract;
extern const RoutineContract kFeCursorEraseRaceContract;
extern const RoutineContract kFeMouseMoveContract;
void fe_cursor_draw_race_answer(GuestCpuState& c);
void fe_mouse_move_answer(GuestCpuState& c);

// fe_speech_play_path: eax = a clip name; the name is formatted into a path and, with the sound and
// the speech setting (RaceSettings +114) on, queued on the speech stream. Every register but eax
// kept. The answer is that of the speech off (nothing queued): it fails the test otherwise.
extern const RoutineContract kFeSpeechPlayPathContract;
void fe_speech_play_path_silent_answer(GuestCpuState& c);
