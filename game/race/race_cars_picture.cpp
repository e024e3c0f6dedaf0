// The race set-up's pictures and colours of the cars: the loading picture of the local player's
// car, the palette pieces that give every car its colours, and the car art remapped to the race
// palette.
#include "game/race/race_cars_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kPictureSelf = kRaceShowLoadingPicture;
constexpr uint32_t kPalettePieceSelf = kRaceBuildCarPalette;
// Draws after which a fair generator has long found one of the pictures not shown yet.
constexpr uint32_t kPictureDrawLimit = 10000;
// Room for the picture number and the closing NUL: a 32-bit number takes at most 11 characters
// with its sign.
constexpr uint32_t kPictureNumberDigits = 12;

bool picture_shown(uint32_t k) { return guest_r8(kLoadingPictureHistory + k) != 0; }

// The next picture not shown in this series; when all seven have been shown the series starts
// again.
uint32_t picture_choose(GuestCpuState& c) {
  bool any_left = false;
  for (uint32_t k = 0; k < kLoadingPictures; ++k) any_left = any_left || !picture_shown(k);
  // Clearing here leaves at least one picture free, which the draws and the search after them rely
  // on.
  if (!any_left) {
    host_log("race: every loading picture has been shown; the pictures start again");
    for (uint32_t k = 0; k < kLoadingPictures; ++k) guest_w8(kLoadingPictureHistory + k, 0);
  }
  for (uint32_t draws = 0; draws < kPictureDrawLimit; ++draws) {
    // eax carries both the limit and the answer, so it must be set again before each draw.
    c.eax = kLoadingPictures;
    call(c, kRandBelow, kPictureSelf);
    const uint32_t k = c.eax;
    // The range test comes first, so a number past the pictures never indexes the history.
    if (k < kLoadingPictures && !picture_shown(k)) return k;
    guest_loop_tick();
  }
  // The search in order ends the choice when the draws did not, so the race set-up cannot hang on
  // the generator.
  host_log("race: the random numbers found no loading picture left to show; the first one left is shown");
  for (uint32_t k = 0; k < kLoadingPictures; ++k)
    if (!picture_shown(k)) return k;
  return 0;
}

// The 768 colour bytes at `at` must lie in the loaded file.
void picture_check_palette(GuestCpuState& c, uint32_t file, uint32_t at, const char* kind, const std::string& name,
                           uint32_t self) {
  const uint32_t size = call_args(c, kMemBlockSize, self, {file});
  if (!race_cars_inside(file, size, at, car_model::kPaletteBytes))
    race_cars_file_stop(kind, name, "is damaged: its palette runs past its end");
}

// Adds `count` palette entries from entry `first` on to the palette list, with the colours at
// `data`, passed in eax, edx and ebx.
void picture_piece(GuestCpuState& c, uint32_t first, uint32_t count, uint32_t data) {
  c.eax = first;
  c.edx = count;
  c.ebx = data;
  call(c, kFePaletteListAdd, kPalettePieceSelf);
}

// The table holds three colour bytes per model: model 4 starts at byte 12. It needs the car
// record's model field.
uint32_t picture_model_colour(uint32_t car) { return kBrakeColoursOff + 3 * guest_r32(car + car::kCarModel); }

}  // namespace

// A value other than 0 in eax starts a new series by clearing the history; with 0 the pictures
// shown before stay excluded.
void race_show_loading_picture(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (c.eax != 0)
    for (uint32_t k = 0; k < kLoadingPictureHistoryBytes; ++k) guest_w8(kLoadingPictureHistory + k, 0);
  const uint32_t k = picture_choose(c);
  // Marked before the file is loaded, so the next call picks another picture.
  guest_w8(kLoadingPictureHistory + k, 1);

  // The model comes from the player's setup, not from a car record, so no car has to be loaded
  // yet.
  const uint32_t model = guest_r32(player_setup(guest_r32(kLocalPlayerIndex)) + kPsCar);
  const uint32_t name = guest_r32(car_model::kNames + 4 * model);
  const uint32_t folder = path_entry(kPictureFolderEntry);
  // An upper bound for the finished path: the format and the three texts at full length plus room
  // for the number. The conversion marks in the format only add slack.
  const uint32_t bytes = static_cast<uint32_t>(race_cars_text(kPicturePathFormat).size() +
                                               race_cars_text(folder).size() + race_cars_text(name).size() +
                                               race_cars_text(kPicturePathText).size()) +
                         kPictureNumberDigits;
  // The frame size is rounded up to whole words: 61 bytes become 64.
  GuestFrame buffer(c, (bytes + 3) & ~3u);
  call_args(c, kRtSprintf, kPictureSelf, {buffer.at(0), kPicturePathFormat, folder, name, kPicturePathText, k});
  const std::string file_name = race_cars_text(buffer.at(0));

  call_args(c, kGfxClearScreens, kPictureSelf, {0});
  c.eax = buffer.at(0);
  const uint32_t file = call_args(c, kShapeLoad, kPictureSelf, {buffer.at(0), 0});
  if (file == 0) race_cars_file_stop("loading picture", file_name, "is missing or cannot be read");
  const uint32_t shape = call_args(c, kShapeFind, kPictureSelf, {file, kPictureShapeName});
  // The upper 24 bits of the shape's first word are the distance to the entry that follows it,
  // here the palette: 0x12002 gives 0x120. A distance of 0 means that nothing follows.
  const uint32_t next = guest_r32(shape) >> 8;
  if (next == 0) race_cars_file_stop("loading picture", file_name, "has no palette with its picture");
  const uint32_t palette = shape + next + kShapeHeaderBytes;
  // The colours must be known to lie in the file before 256 entries of three bytes are read from
  // it.
  picture_check_palette(c, file, palette, "loading picture", file_name, kPictureSelf);
  call_args(c, kPalSetEntries6bit, kPictureSelf, {0, 256, palette});
  call(c, kGfxBeginScreen, kPictureSelf);
  call_args(c, kShapeDrawPlacedCopy, kPictureSelf, {shape});
  call(c, kGfxEnd, kPictureSelf);
  // Freed only after drawing, because the shape and its palette lie in this block.
  call_args(c, kMemFree, kPictureSelf, {file});
  ret(c);
}

// Needs the cars' second palettes, so car_load_model must have run for the cars read here. Types 0
// and 1 gather pieces from the cars themselves; from type 2 on, a shared palette file supplies the
// base and only the local player's car adds its own colours.
void race_build_car_palette(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t saved_eax = c.eax;
  const auto type = x86_i32(guest_r32(kRaceType));
  const uint32_t count = race_cars_count();
  if (type == 0 || type == 1) {
    const bool linked = guest_rs16(kLinkModeWord) != 0;
    // The first car's model supplies this colour for all cars in the loop, not each car's own.
    const uint32_t first_model = picture_model_colour(race_car_at(0));
    for (uint32_t a = 0; a < count; ++a) {
      const uint32_t car = race_car_at(a);
      // car_load_model stored no second palette for such a car, so there is nothing to add. Its
      // colour byte is left unchanged too.
      if ((guest_r8(car + car::kFlags372) & race_car::kFlagFurther) != 0) continue;
      if (type == 1 && linked && a == 2) continue;
      picture_piece(c, guest_r32(kCarPaletteFirst + 4 * a), guest_r32(kCarPaletteCount + 4 * a),
                    guest_r32(car + car::kSecondPalette));
      const uint8_t colour = guest_r8(kCarColourEntry + 4 * a);
      guest_w8(kCarColourBytes + a, colour);
      // An entry of 0 means that the car has no colour of its own to add; the 0 is still stored
      // above.
      if (colour != 0) picture_piece(c, colour, 1, first_model);
      guest_loop_tick();
    }
    // Covers entries 250 to 253 and is added once, after the cars' pieces.
    picture_piece(c, 250, 4, kBeaconColoursOn);
  } else if (type >= 2) {
    const uint32_t folder = path_entry(car_model::kFolderEntry);
    // The 1 added is for the closing NUL.
    const uint32_t bytes = static_cast<uint32_t>(race_cars_text(kCarPaletteFileFormat).size() +
                                                 race_cars_text(folder).size()) + 1;
    GuestFrame buffer(c, (bytes + 3) & ~3u);
    call_args(c, kRtSprintf, kPalettePieceSelf, {buffer.at(0), kCarPaletteFileFormat, folder});
    const std::string file_name = race_cars_text(buffer.at(0));
    c.eax = buffer.at(0);
    const uint32_t file = call_args(c, kShapeLoad, kPalettePieceSelf, {buffer.at(0), 0});
    if (file == 0) race_cars_file_stop("car palette file", file_name, "is missing or cannot be read");
    // The block is not freed here: its address is kept, and the piece added below points to
    // colours inside it.
    guest_w32(kCarPaletteFile, file);
    const uint32_t entry = call_args(c, kShapeFind, kPalettePieceSelf, {file, kObjectModelPaletteName});
    const uint32_t colours = entry + kShapeHeaderBytes;
    picture_check_palette(c, file, colours, "car palette file", file_name, kPalettePieceSelf);
    // A palette of 8-bit components is made 6-bit before its colours are used, as the car
    // models' palettes are.
    if (guest_r8(entry) == car_model::kPaletteType8Bit)
      for (uint32_t k = 0; k < car_model::kPaletteBytes; ++k)
        guest_w8(colours + k, static_cast<uint8_t>(guest_r8(colours + k) >> 2));
    // The filter runs over all 256 entries, after the reduction to 6 bits and before any piece is
    // added.
    c.eax = 0;
    c.edx = 256;
    c.ebx = colours;
    call(c, kFeColourFilterApply, kPalettePieceSelf);
    picture_piece(c, guest_r32(kCarPaletteFilePieceFirst), guest_r32(kCarPaletteFilePieceCount), colours);
    const uint32_t local_car = race_cars_local_car();
    // Covers entries 48 to 71, taken from the local player's car rather than from the file.
    picture_piece(c, 48, 24, guest_r32(local_car + car::kSecondPalette));
    const uint32_t local = guest_r32(kLocalPlayerIndex);
    for (uint32_t a = 0; a < count; ++a) {
      guest_w8(kCarColourBytes + a, a == local ? 71 : 0);
      // Entry 71 is also the last of the 24 entries added above, so this single colour has to
      // follow that range. The other cars get colour byte 0 and no piece.
      if (a == local) picture_piece(c, 71, 1, picture_model_colour(race_car_at(a)));
    }
  }
  c.eax = saved_eax;
  ret(c);
}

// Works on the archive and palette addresses that car_load_model stored, so each car in the race
// must have been loaded first.
void race_remap_car_art(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t count = race_cars_count();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t car = race_car_at(i);
    // Each archive goes with the palette found in it, and the second model's is
    // kSecondPaletteOfModel, not kSecondPalette.
    const uint32_t pairs[2][2] = {{car::kMainArchive, car::kMainPalette},
                                  {car::kSecondArchive, car::kSecondPaletteOfModel}};
    for (const auto& pair : pairs) {
      c.eax = guest_r32(car + pair[0]);
      c.edx = guest_r32(car + pair[1]);
      c.ebx = i;
      call(c, kFeCarArtRemap, kRaceRemapCarArt);
    }
    // Only cars 0 and 1 have the material colours of their detailed object mapped as well.
    if (i < 2) call_args(c, kObj3dMapMaterialColours, kRaceRemapCarArt, {guest_r32(car + car::kDetailedObject)});
    guest_loop_tick();
  }
  ret(c);
}
