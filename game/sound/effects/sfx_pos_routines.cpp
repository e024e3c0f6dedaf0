/*
 * Binds the guest address of each positioned and heard-car sound routine to the host function that
 * carries it out, with its name as text. The sound code calls these routines by address constant
 * rather than directly, so address and function have to match in every row. The table holds no
 * state and has no code of its own.
 */
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_pos.h"
#include "host/runtime/routine_table.h"

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const RoutineRow snd_race_pos_routines[] = {
    {kSfxPanFromAngle, sfx_pan_from_angle, "sfx_pan_from_angle"},
    {kSfxVolumeFromDistance, sfx_volume_from_distance, "sfx_volume_from_distance"},
    {kSfxVolumeNear, sfx_volume_near, "sfx_volume_near"},
    {kSfxSourceAngleDistance, sfx_source_angle_distance, "sfx_source_angle_distance"},
    {kSfxSourceAngle, sfx_source_angle, "sfx_source_angle"},
    {kSfxDopplerFactor, sfx_doppler_factor, "sfx_doppler_factor"},
    {kSfxCarSpeedLevel, sfx_car_speed_level, "sfx_car_speed_level"},
    {kSfxPlayPositioned, sfx_play_positioned, "sfx_play_positioned"},
    {kSfxPlayTyreEffect, sfx_play_tyre_effect, "sfx_play_tyre_effect"},
    {kSfxPlayCarEffect, sfx_play_car_effect, "sfx_play_car_effect"},
    {kSfxPlayContact, sfx_play_contact, "sfx_play_contact"},
    {kSfxPlayNearCarEffect, sfx_play_near_car_effect, "sfx_play_near_car_effect"},
    {kSfxContactEffect, sfx_contact_effect, "sfx_contact_effect"},
    {kSfxStrengthEffect, sfx_strength_effect, "sfx_strength_effect"},
    {kSfxChannelPitch, sfx_channel_pitch, "sfx_channel_pitch"},
    {kSfxPlayAtAngle, sfx_play_at_angle, "sfx_play_at_angle"},
    {kSfxUpdateTyreSounds, sfx_update_tyre_sounds, "sfx_update_tyre_sounds"},
    {kSfxHearCar, sfx_hear_car, "sfx_hear_car"},
    {kSfxPickHeardOpponent, sfx_pick_heard_opponent, "sfx_pick_heard_opponent"},
    {kSfxUpdateHeardCar, sfx_update_heard_car, "sfx_update_heard_car"},
    {kSfxHeardCarEffect, sfx_heard_car_effect, "sfx_heard_car_effect"},
    {kSfxHeardKindPitch, sfx_heard_kind_pitch, "sfx_heard_kind_pitch"},
    {kSfxUpdateNearbyCarSounds, sfx_update_nearby_car_sounds, "sfx_update_nearby_car_sounds"},
};
// Worked out from the array size, so a row added above is counted without further change.
extern const size_t snd_race_pos_routine_count = sizeof snd_race_pos_routines / sizeof snd_race_pos_routines[0];
