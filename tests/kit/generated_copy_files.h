#pragma once
// The contents of the generated copy: the values its program image holds at the addresses the
// game reads, and the data files the game opens, each made by the kit's writer of its format.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/data/shape_archive_writer.h"

struct GeneratedImageValue {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

std::vector<GeneratedImageValue> generated_image_values(uint32_t seed);

// The fixed-point reciprocal's x87 instructions, which the routine runs from the image, with their
// two float constants at `constants`: the integer part times 65536, plus the fraction (on top once
// the integer part is off the stack), then 1 / sum times 2^32; the routine chops it and the last
// instruction stores it to [esp].
std::vector<GeneratedImageValue> generated_reciprocal_program(uint32_t constants);

// The race the copy's settings file starts: head-to-head (race type 1) on track 4, a circuit.
constexpr int16_t kGeneratedRaceType = 1;
constexpr int16_t kGeneratedRaceTrack = 4;
// The replay the settings name (the replay name field): the saved-files list pre-selects the
// replay folder's file of this name with ".RPL" (a search gives names in capitals).
constexpr const char* kGeneratedReplayName = "KITVIEW";

// The computer drivers' names the image holds, racers 1 to 7, and the series points its table gives
// each finishing place (0 the winner).
constexpr const char* kGeneratedDriverNames[7] = {"Aino", "Bruno", "Cedric", "Dora", "Eemil", "Frida", "Gunnar"};
constexpr uint32_t kGeneratedPlacePoints[8] = {10, 8, 6, 5, 4, 3, 2, 1};

// Files by their name relative to the game folder ('/' separators, the release list's case).
std::map<std::string, std::vector<uint8_t>> generated_copy_files(uint32_t seed);

// A screen's stand-in art as the copy's files hold it: the palette (256 entries of red, green and
// blue bytes, as the screen fades in to it) and its images in the file's order, the palette shape
// left out.
struct GeneratedScreenArt {
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<shapefile::Image> images;
  const shapefile::Image& named(const char* name) const;
};
// The title picture (FRONTEND/ART/TITLE.QFS): "pict".
GeneratedScreenArt generated_title_art(uint32_t seed);
// Control Central's main art (FRONTEND/ART/CONTROL/CENTRAL.QFS): "back" and the shapes the screen
// draws by name ("lonl", the items' highlights "c1hl", "r3hl", "i4hl" ...).
GeneratedScreenArt generated_control_central_art(uint32_t seed);
// One of Control Central's pictures, by its file's name without the ending ("coast", "5121",
// "headhead" ...): its one shape, placed where its kind stands.
shapefile::Image generated_control_central_picture(uint32_t seed, const std::string& name);
// Where Control Central puts the pointer on item `item` (the copy's image holds it).
std::array<int16_t, 2> generated_control_central_pointer(uint32_t item);
// The menus' mouse pointers (FRONTEND/ART/MOUSE.FSH): "ptr1" (the normal one), "ptr2", "ptr3".
GeneratedScreenArt generated_menu_pointer_art(uint32_t seed);
// The play mode screen (FRONTEND/ART/CONTROL/GAMEMODE.QFS): "back", then "h0", "n0" .. "h3", "n3".
GeneratedScreenArt generated_play_mode_art(uint32_t seed);
// The results pages after a race (FRONTEND/ART/STATS/): the summary page of an open-road segment
// (STANDSEG.QFS), the race results page of a circuit (STANDTRK.QFS) and the track records page
// (STANDBST.QFS), each "back", the leave button "btnl" (highlighted) and "btnp", every track's
// picture ("trk0".."trk8", by generated_results_track_picture), and on the race results page the
// lap times button "btrl" and "btrp".
enum class GeneratedResultsPage { kSummary, kRace, kRecords };
GeneratedScreenArt generated_results_page_art(uint32_t seed, GeneratedResultsPage page);
std::string generated_results_track_picture(uint32_t track);
// A race-break menu (FRONTEND/ART/CHECK/FINMENU.QFS, or CHKMENU.QFS for the checkpoint menu):
// "back", each item's highlighted "h0".."h6" and plain "n0".."n6" band (item 5's are "chat" and
// "lnk0"), and the linked game's overlays "lnk1", "lnk2".
GeneratedScreenArt generated_break_menu_art(uint32_t seed, bool checkpoint);

// The art of a screen Control Central, the options or the race open, by the copy's file name
// ("FRONTEND/SHOW/<car>.QFS", "FRONTEND/ART/TRACKSEL/<track>.QFS", "FRONTEND/ART/OPTION/OPTIONS.QFS",
// ".../AUDIO.QFS", ".../GRAPHICS.QFS", ".../CNTRLSET.QFS", ".../LOADSAVE.QFS", their CHECK/ forms
// and "FRONTEND/ART/CHECK/PAUSE.QFS"): "back" and the named shapes at their places.
GeneratedScreenArt generated_screens_art(uint32_t seed, const std::string& file);
// The in-race menu's map of a track (or segment), by its file's name ("FRONTEND/ART/CHECK/LOOP1.QFS"
// ...): its one shape "map".
shapefile::Image generated_pause_map(uint32_t seed, const std::string& file);

// The race's stand-in art as the copy's files hold it, for car model `model` (0..8) on the track
// whose file is `track_file` ("TR2" ...): the misc bank of the 640x480 layout in the first
// language (SIMDATA/MISC/MASKHI.FSH, its palette in 8-bit components as its type 0x24 record holds
// them), the palettes of the model's loading pictures (SIMDATA/SLIDES/, attached to "pict" in 6-bit
// components, the same for every picture of a model), of the model's 640x480 dashboard
// (SIMDATA/DASH/...DH.FSH, "!pal", 8-bit) and of the track's plain art (SIMDATA/NTRACKFM/..._R01.FAM,
// the road set's "!pal", 8-bit).
struct GeneratedRaceArt {
  GeneratedScreenArt misc;
  std::vector<std::array<uint8_t, 3>> loading_palette, hud_palette, track_palette;
};
GeneratedRaceArt generated_race_art(uint32_t seed, uint32_t model, const std::string& track_file);
// The colour filter every backdrop row of the copy's image gives each art variant: the red, green
// and blue factors, the pull toward the brightest channel and the level, as the rows hold them (in
// 1/256).
std::array<int32_t, 5> generated_backdrop_filter();

// The file each kind of damage applies to.
const char* generated_copy_track_file();
const char* generated_copy_shape_file();
const char* generated_copy_config_file();
const char* generated_copy_bank_file();
const char* generated_copy_menu_bank_file();
