# Fuzz targets (clang with libFuzzer), built by scripts/fuzz, not by the test run. Each reader of
# the game's files has a target fed by a seeds program that writes stand-in files with the kit's
# writers (tests/kit/data/); scripts/fuzz pairs each target with its seed folder.

# kvrpv_fuzz_target(NAME SOURCE [DEFINE d] [SOURCES extra...]): the libFuzzer target fuzz_NAME.
function(kvrpv_fuzz_target name source)
  cmake_parse_arguments(F "" "DEFINE" "SOURCES" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${source} ${F_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(F_DEFINE)
    target_compile_definitions(fuzz_${name} PRIVATE ${F_DEFINE})
  endif()
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE kvrpv_core)
endfunction()

# kvrpv_fuzz_seeds(NAME SOURCE [extra sources...]): the plain program fuzz_NAME that writes seeds.
function(kvrpv_fuzz_seeds name source)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${source} ${ARGN})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

set(KVRPV_KIT_DATA ${CMAKE_SOURCE_DIR}/tests/kit/data)

# Packed data: the four decoders and the dispatcher.
foreach(pair backref:0x10 huffman:0x30 pairs:0x46 runs:0x4A dispatch:0)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 kind)
  kvrpv_fuzz_target(unpack_${name} unpack_fuzz.cpp DEFINE KVRPV_FUZZ_KIND=${kind})
endforeach()
kvrpv_fuzz_seeds(unpack_seeds unpack_seeds.cpp)

# 3D models: checked, prepared and drawn through the pipeline.
kvrpv_fuzz_target(model model_fuzz.cpp)
kvrpv_fuzz_seeds(model_seeds model_seeds.cpp ${KVRPV_KIT_DATA}/model_file_writer.cpp)

# Shape archives and images.
kvrpv_fuzz_target(shape shape_fuzz.cpp)
kvrpv_fuzz_seeds(shape_seeds shape_seeds.cpp ${KVRPV_KIT_DATA}/shape_archive_writer.cpp)

# The audio library: sound banks, songs and the two sample decoders.
foreach(pair bank:1 song:2 adpcm_mono:3 adpcm_stereo:4)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 kind)
  kvrpv_fuzz_target(sound_${name} sound_fuzz.cpp DEFINE KVRPV_FUZZ_SOUND=${kind})
endforeach()
kvrpv_fuzz_seeds(sound_seeds sound_seeds.cpp ${KVRPV_KIT_DATA}/sound_bank_writer.cpp)

# The car specification text reader.
kvrpv_fuzz_target(car_spec car_spec_fuzz.cpp SOURCES ${KVRPV_KIT_DATA}/car_spec_text.cpp)
kvrpv_fuzz_seeds(car_spec_seeds car_spec_seeds.cpp ${KVRPV_KIT_DATA}/car_spec_text.cpp)

# The session flow's and the controls' game files: settings, saves, text data, joystick files.
foreach(name flow_config flow_saves flow_text controls_joy)
  kvrpv_fuzz_target(${name} ${name}_fuzz.cpp)
endforeach()
kvrpv_fuzz_seeds(game_file_seeds game_file_seeds.cpp ${KVRPV_KIT_DATA}/game_saves.cpp
                 ${KVRPV_KIT_DATA}/joystick_files.cpp)

# Track files and the track module's unpacker.
foreach(name track_file track_qfs)
  kvrpv_fuzz_target(${name} ${name}_fuzz.cpp)
endforeach()
kvrpv_fuzz_seeds(track_seeds track_seeds.cpp ${KVRPV_KIT_DATA}/track_files.cpp ${KVRPV_KIT_DATA}/qfs_pack.cpp)

# Bitmap fonts: selected, drawn and measured.
kvrpv_fuzz_target(font font_fuzz.cpp)
kvrpv_fuzz_seeds(font_seeds font_seeds.cpp ${KVRPV_KIT_DATA}/font_writer.cpp)
# The shadow-keyed textured rasterizers on a fenced target.
kvrpv_fuzz_target(r3d_texture r3d_texture_fuzz.cpp)
kvrpv_fuzz_seeds(r3d_texture_seeds r3d_texture_seeds.cpp)
# The textured rasterizers: random triangles and quadrilaterals on a fenced target.
kvrpv_fuzz_target(texmap texmap_fuzz.cpp)
kvrpv_fuzz_seeds(texmap_seeds texmap_seeds.cpp)
# The flat polygon fillers and the scan converter, with points of any coordinates.
kvrpv_fuzz_target(r3d_scan r3d_scan_fuzz.cpp)
kvrpv_fuzz_seeds(r3d_scan_seeds r3d_scan_seeds.cpp)
# The movie decoder: runs of key and delta frames.
kvrpv_fuzz_target(movie movie_fuzz.cpp)
kvrpv_fuzz_seeds(movie_seeds movie_seeds.cpp ${KVRPV_KIT_DATA}/movie_writer.cpp ${KVRPV_KIT_DATA}/qfs_pack.cpp)
# The track's backdrop settings file.
kvrpv_fuzz_target(backdrop_settings backdrop_settings_fuzz.cpp)
kvrpv_fuzz_seeds(backdrop_settings_seeds backdrop_settings_seeds.cpp ${KVRPV_KIT_DATA}/backdrop_settings_text.cpp)
# The track art file: its resource containers relocated and its object models loaded; and one
# model's sub-container inside a sound art file.
foreach(pair track_art:1 track_art_model:2)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 kind)
  kvrpv_fuzz_target(${name} track_art_fuzz.cpp DEFINE KVRPV_FUZZ_ART=${kind})
endforeach()
kvrpv_fuzz_seeds(track_art_seeds track_art_seeds.cpp ${KVRPV_KIT_DATA}/art_container_writer.cpp
                 ${KVRPV_KIT_DATA}/model_file_writer.cpp ${KVRPV_KIT_DATA}/shape_archive_writer.cpp)

# Race control's car model files: containers of two models and their shape archives.
kvrpv_fuzz_target(race_cars_model race_cars_model_fuzz.cpp)
kvrpv_fuzz_seeds(race_cars_model_seeds race_cars_model_seeds.cpp ${KVRPV_KIT_DATA}/car_model_file.cpp
                 ${KVRPV_KIT_DATA}/model_file_writer.cpp ${KVRPV_KIT_DATA}/shape_archive_writer.cpp)
# The per-car dash shape file of the HUD.
kvrpv_fuzz_target(hud_dash hud_dash_fuzz.cpp)
kvrpv_fuzz_seeds(hud_dash_seeds hud_dash_seeds.cpp ${KVRPV_KIT_DATA}/shape_archive_writer.cpp)
# The replay file reader, with a playback of what it took.
kvrpv_fuzz_target(replay replay_fuzz.cpp)
kvrpv_fuzz_seeds(replay_seeds replay_seeds.cpp ${KVRPV_KIT_DATA}/replay_file_writer.cpp)
# The session message handler: the background pass and the state machine over received messages.
kvrpv_fuzz_target(sess_message sess_message_fuzz.cpp)
kvrpv_fuzz_seeds(sess_message_seeds sess_message_seeds.cpp)
# The session channel's frame parser and pump over what a peer sends.
kvrpv_fuzz_target(chan_frame chan_frame_fuzz.cpp)
kvrpv_fuzz_seeds(chan_frame_seeds chan_frame_seeds.cpp)
# The widescreen run-list re-cut over run lists as game files hold them.
kvrpv_fuzz_target(wide_run_list wide_run_list_fuzz.cpp)
kvrpv_fuzz_seeds(wide_run_list_seeds wide_run_list_seeds.cpp)
# The modem list file read at start-up.
kvrpv_fuzz_target(modem_list modem_list_fuzz.cpp)
kvrpv_fuzz_seeds(modem_list_seeds modem_list_seeds.cpp ${KVRPV_KIT_DATA}/modem_list_text.cpp)

# The modem folder's file loader.
kvrpv_fuzz_target(modem_file modem_file_fuzz.cpp)
kvrpv_fuzz_seeds(modem_file_seeds modem_file_seeds.cpp ${KVRPV_KIT_DATA}/modem_file_record.cpp)
