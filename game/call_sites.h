#pragma once
// Call sites that host hooks tell apart by the return address the call pushes. A hook that acts
// for one caller only compares the word at the callee's esp (guest_return_address) with one of
// these; the calling routine passes the same constant as the return address of its call, so the
// word is the one the machine code's call instruction pushed there. Every other call pushes the
// calling routine's own entry address.
#include <cstdint>

constexpr uint32_t kSiteRaceLoopTick = 0x455E92;       // race_main's service tick at the top of each loop pass
constexpr uint32_t kSiteTitlePictureKey = 0x43739C;    // fe_picture_wait's menu key read
constexpr uint32_t kSiteMovieKey = 0x4424B9;           // tgv_play_movie's menu key read
constexpr uint32_t kSiteRaceFrameBitmap = 0x44CAEF;    // the race view's frame bitmap (bmp_create)
constexpr uint32_t kSiteRaceFrameClip = 0x44CF2C;      // draw_race_frame's clip to the 3D view (gfx_set_clip)
constexpr uint32_t kSiteCreditsMusic = 0x445880;       // the options hub's credits music (fe_music_start)
constexpr uint32_t kSiteDemoRacePicture = 0x441B9B;    // the title sequence's demo race after the title picture
constexpr uint32_t kSiteDemoRaceMovies = 0x441D7C;     // the title sequence's demo race before the intro movies

// Each site with the entry it calls, for the check that the callers push them.
struct HookedCallSite {
  uint32_t return_address;
  uint32_t caller;  // entry of the calling routine
  uint32_t target;  // entry it calls
  const char* what;
};
inline constexpr HookedCallSite kHookedCallSites[] = {
    {kSiteRaceLoopTick, 0x455A5C, 0x475C14, "race_main -> tick_service"},
    {kSiteTitlePictureKey, 0x4372E4, 0x464BD0, "fe_picture_wait -> menu_read_key"},
    {kSiteMovieKey, 0x4423D4, 0x464BD0, "tgv_play_movie -> menu_read_key"},
    {kSiteRaceFrameBitmap, 0x44CA3C, 0x47310C, "view_create -> bmp_create"},
    {kSiteRaceFrameClip, 0x44CC74, 0x47383C, "draw_race_frame -> gfx_set_clip"},
    {kSiteCreditsMusic, 0x444BB0, 0x464428, "scr_options -> fe_music_start"},
    {kSiteDemoRacePicture, 0x441ABC, 0x4275F8, "fe_title_sequence (title picture) -> game_run_race"},
    {kSiteDemoRaceMovies, 0x441ABC, 0x4275F8, "fe_title_sequence (intro movies) -> game_run_race"},
};
