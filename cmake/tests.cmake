# One test program per folder of tests/ that holds test sources; tests/kit is the shared test kit.
if(WIN32 OR NOT EXISTS /usr/lib/x86_64-linux-gnu/libgtest.a)
  # The cross build compiles GoogleTest from the sources Debian ships.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(KVRPV_GTEST gtest gmock)
  set(KVRPV_GTEST_MAIN gtest_main)
else()
  find_package(GTest REQUIRED)
  set(KVRPV_GTEST GTest::gtest GTest::gmock)
  set(KVRPV_GTEST_MAIN GTest::gtest_main)
endif()

# Test code is most of what a build compiles, and most of that is the code the test framework's
# macros generate: there, debug information of line tables only and, in the optimised builds, -O1
# cut the compile time by about a third. The code under test keeps the build's own flags.
set(KVRPV_TEST_CODE_OPTIONS)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KVRPV_TEST_CODE_OPTIONS -g1 $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endif()

file(GLOB_RECURSE KVRPV_TESTKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kit/*.cpp)
add_library(kvrpv_testkit STATIC ${KVRPV_TESTKIT_SOURCES})
kvrpv_target_warnings(kvrpv_testkit)
target_compile_options(kvrpv_testkit PRIVATE ${KVRPV_TEST_CODE_OPTIONS})
target_link_libraries(kvrpv_testkit PUBLIC kvrpv_core ${KVRPV_GTEST})
# The wiring test reads the sources the program was built from.
target_compile_definitions(kvrpv_testkit PRIVATE KVRPV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
if(KVRPV_UNITY_BUILD)
  # The kit in units of several files each: most of a kit file's compile time is the headers every
  # kit file shares (the test framework, the guest runtime, the contract kit), read once per unit.
  # Names in anonymous namespaces must then differ between the kit's files.
  set_target_properties(kvrpv_testkit PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 16)
endif()

file(GLOB_RECURSE KVRPV_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
# The kit's own sources (guest_test.cpp) are not a test program.
list(REMOVE_ITEM KVRPV_TEST_FILES ${KVRPV_TESTKIT_SOURCES})
set(KVRPV_TEST_DIRS)
foreach(f ${KVRPV_TEST_FILES})
  get_filename_component(d ${f} DIRECTORY)
  list(APPEND KVRPV_TEST_DIRS ${d})
endforeach()
list(REMOVE_DUPLICATES KVRPV_TEST_DIRS)

# Starting a process costs tens of milliseconds on these machines, however many cores they have,
# so tests do not get a process each: a program runs its tests in a few shards (GoogleTest's own
# sharding), each shard one ctest entry and one process, about KVRPV_TESTS_PER_SHARD tests apiece.
# The kit gives every test a fresh guest memory, dispatch and stub tables and a driven clock at 0
# however many tests share the process. A failing shard's output names the failing tests.
set(KVRPV_TESTS_PER_SHARD 24 CACHE STRING "Tests per native ctest entry")

# Programs whose tests run whole programs on the real clock (the program on the generated copy
# for its full run time, linked races between forked programs that wait for the machine's LAN
# port range in turn) or whole races step by step (the race kit's scenarios of the race, the cars,
# the results pages and the autopilot, and the replay's recorded and viewed races, minutes long
# under the sanitizers): their entries get a longer limit than the presets' default.
set(KVRPV_LONG_TEST_PROGRAMS test_host_program test_game_link_net test_game_race_scenario test_game_race_replay
    test_game_race test_game_car test_enhance_tools test_game_screens_results)
set(KVRPV_LONG_TEST_TIMEOUT 1200)
# Programs whose tests each run the whole program, or a whole kit race, for minutes: under Wine too
# they are split into shards, so that one entry stays well inside the long limit (a process start
# is nothing beside such a test).
set(KVRPV_WINE_SHARDED_TEST_PROGRAMS test_host_program test_game_race_replay)
# Of those, the ones whose tests start the program in a window: their shards run one at a time.
set(KVRPV_WINE_DISPLAY_TEST_PROGRAMS test_host_program)

# Adds one ctest entry per shard of `program`, sized by the tests its sources declare.
function(kvrpv_add_test_shards program sources)
  set(count 0)
  foreach(src ${sources})
    file(STRINGS ${src} declared REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH declared n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + ${KVRPV_TESTS_PER_SHARD} - 1) / ${KVRPV_TESTS_PER_SHARD}")
  if(shards LESS_EQUAL 1)
    add_test(NAME ${program} COMMAND ${program})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    math(EXPR shown "${i} + 1")
    set(entry ${program}.${shown}of${shards})
    add_test(NAME ${entry} COMMAND ${program})
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# The options of a test program's own code.
function(kvrpv_test_program_options target)
  kvrpv_target_warnings(${target})
  target_compile_options(${target} PRIVATE ${KVRPV_TEST_CODE_OPTIONS})
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # The test programs' own code (the framework's macros, the tests' bodies) is not optimised:
    # that takes a quarter off its compile time, and under the sanitizers, where the test programs
    # are most of the build, 60% (they are still instrumented). The code under test and the kit,
    # where the tests spend their time, keep their options. (The Windows build keeps -O1: there
    # an unoptimised test file compiles a tenth faster, but in the big-object format it needs,
    # -Wa,-mbig-obj, its objects are three times the size and a test program takes three times
    # as long to link, which costs more than the compiling saves.)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(KVRPV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A fixture in a file's anonymous namespace is, inside a unit, one of an included file.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${target} PRIVATE kvrpv_testkit ${KVRPV_GTEST_MAIN})
endfunction()

# Reading the test framework's header is up to half of a test file's compile time. Every test file
# includes it (itself or through the kit's fixture headers), so the test programs share one
# precompiled copy of it, made once by a target of no other use with the programs' own options
# (the compiler refuses a precompiled header made with other options: -Winvalid-pch, an error
# here). It holds that header alone, so a test file still sees only what its own includes give it.
# ccache caches its users with the sloppiness the compiler launcher sets (CMakeLists.txt).
set(KVRPV_TEST_PCH_SOURCE ${CMAKE_BINARY_DIR}/kvrpv_test_pch.cpp)
if(NOT EXISTS ${KVRPV_TEST_PCH_SOURCE})
  file(WRITE ${KVRPV_TEST_PCH_SOURCE} "// The carrier of the test programs' precompiled header.\n")
endif()
add_library(kvrpv_test_pch OBJECT ${KVRPV_TEST_PCH_SOURCE})
kvrpv_test_program_options(kvrpv_test_pch)
target_precompile_headers(kvrpv_test_pch PRIVATE <gtest/gtest.h>)

foreach(d ${KVRPV_TEST_DIRS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${d}/*_test.cpp)
  add_executable(${name} ${sources})
  kvrpv_test_program_options(${name})
  target_precompile_headers(${name} REUSE_FROM kvrpv_test_pch)
  if(KVRPV_UNITY_BUILD)
    # A test program's sources in units of a few files each: the test framework's headers are
    # read once per unit, and the units still build in parallel.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 4)
  endif()
  if(WIN32 AND NOT name IN_LIST KVRPV_WINE_SHARDED_TEST_PROGRAMS)
    # Under Wine, where a process start costs far more, one ctest entry per program.
    add_test(NAME ${name} COMMAND ${name})
  else()
    kvrpv_add_test_shards(${name} "${sources}")
  endif()
  if(WIN32 AND name IN_LIST KVRPV_WINE_DISPLAY_TEST_PROGRAMS)
    # One at a time all the same: the programs they start share the one X display, where the game
    # in the window without the focus pauses.
    get_property(entries DIRECTORY PROPERTY TESTS)
    foreach(entry ${entries})
      if(entry MATCHES "^${name}\\.")
        set_tests_properties(${entry} PROPERTIES RESOURCE_LOCK wine_display)
      endif()
    endforeach()
  endif()
  if(name IN_LIST KVRPV_LONG_TEST_PROGRAMS)
    get_property(entries DIRECTORY PROPERTY TESTS)
    foreach(entry ${entries})
      if(entry STREQUAL name OR entry MATCHES "^${name}\\.")
        set_tests_properties(${entry} PROPERTIES TIMEOUT ${KVRPV_LONG_TEST_TIMEOUT})
      endif()
    endforeach()
  endif()
endforeach()

# zlib's crc32 is the oracle for the loader's checksum and the race step's network check (native
# build only).
if(NOT WIN32)
  find_package(ZLIB)
  foreach(program test_host_runtime test_enhance_tools)
    if(ZLIB_FOUND AND TARGET ${program})
      target_link_libraries(${program} PRIVATE ZLIB::ZLIB)
      target_compile_definitions(${program} PRIVATE KVRPV_WITH_ZLIB)
    endif()
  endforeach()
endif()

# The generated copy of the game, written by hand (scripts/make-copy FOLDER).
add_executable(kvrpv_make_copy ${CMAKE_SOURCE_DIR}/tests/tools/make_copy.cpp)
kvrpv_target_warnings(kvrpv_make_copy)
target_link_libraries(kvrpv_make_copy PRIVATE kvrpv_testkit)
