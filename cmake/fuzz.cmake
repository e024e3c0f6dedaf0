# Fuzz targets (clang with libFuzzer), built by scripts/fuzz, not by the test run.
set(KVRPV_FUZZ_TARGETS backref:0x10 huffman:0x30 pairs:0x46 runs:0x4A dispatch:0)
foreach(pair ${KVRPV_FUZZ_TARGETS})
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 kind)
  add_executable(fuzz_unpack_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/unpack_fuzz.cpp)
  target_compile_definitions(fuzz_unpack_${name} PRIVATE KVRPV_FUZZ_KIND=${kind})
  target_compile_options(fuzz_unpack_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_unpack_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_unpack_${name} PRIVATE kvrpv_core)
endforeach()
add_executable(fuzz_unpack_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/unpack_seeds.cpp)
target_include_directories(fuzz_unpack_seeds PRIVATE ${CMAKE_SOURCE_DIR})
# The model reader (3D library): model files checked, prepared and drawn through the pipeline.
add_executable(fuzz_model ${CMAKE_SOURCE_DIR}/tests/fuzz/model_fuzz.cpp)
target_compile_options(fuzz_model PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_model PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_model PRIVATE kvrpv_core)
add_executable(fuzz_model_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/model_seeds.cpp
                                ${CMAKE_SOURCE_DIR}/tests/kit/data/model_file_writer.cpp)
target_include_directories(fuzz_model_seeds PRIVATE ${CMAKE_SOURCE_DIR})
# The audio library's readers: sound banks, CRDF songs and the two sample decoders.
set(KVRPV_SOUND_FUZZ_TARGETS bank:1 song:2 adpcm_mono:3 adpcm_stereo:4)
foreach(pair ${KVRPV_SOUND_FUZZ_TARGETS})
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 kind)
  add_executable(fuzz_sound_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/sound_fuzz.cpp)
  target_compile_definitions(fuzz_sound_${name} PRIVATE KVRPV_FUZZ_SOUND=${kind})
  target_compile_options(fuzz_sound_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_sound_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_sound_${name} PRIVATE kvrpv_core)
endforeach()
add_executable(fuzz_sound_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/sound_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/kit/data/sound_bank_writer.cpp)
target_include_directories(fuzz_sound_seeds PRIVATE ${CMAKE_SOURCE_DIR})

# The car specification text reader, fed texts; its seeds come from the stand-in writer.
add_executable(fuzz_car_spec ${CMAKE_SOURCE_DIR}/tests/fuzz/car_spec_fuzz.cpp
               ${CMAKE_SOURCE_DIR}/tests/kit/data/car_spec_text.cpp)
target_include_directories(fuzz_car_spec PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(fuzz_car_spec PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_car_spec PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_car_spec PRIVATE kvrpv_core)
add_executable(fuzz_car_spec_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/car_spec_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/kit/data/car_spec_text.cpp)
target_include_directories(fuzz_car_spec_seeds PRIVATE ${CMAKE_SOURCE_DIR})

# The game-file readers of the session flow and the controls: one target per source
# tests/fuzz/<name>_fuzz.cpp, and the program that writes their seeds from the stand-in writers.
function(kvrpv_file_reader_fuzz name)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_fuzz.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE kvrpv_core)
endfunction()
foreach(name flow_config flow_saves flow_text controls_joy)
  kvrpv_file_reader_fuzz(${name})
endforeach()
add_executable(fuzz_game_file_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/game_file_seeds.cpp
  ${CMAKE_SOURCE_DIR}/tests/kit/data/game_saves.cpp ${CMAKE_SOURCE_DIR}/tests/kit/data/joystick_files.cpp)
target_include_directories(fuzz_game_file_seeds PRIVATE ${CMAKE_SOURCE_DIR})
