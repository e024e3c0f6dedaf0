# Everything platform-neutral: guest runtime, emulated APIs, game routines, host logic.
set(KVRPV_CORE_DIRS host devices enhance game)
set(KVRPV_CORE_SOURCES)
foreach(dir ${KVRPV_CORE_DIRS})
  file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND KVRPV_CORE_SOURCES ${dir_sources})
endforeach()
list(REMOVE_ITEM KVRPV_CORE_SOURCES ${CMAKE_SOURCE_DIR}/host/main.cpp)
add_library(kvrpv_core STATIC ${KVRPV_CORE_SOURCES})
target_include_directories(kvrpv_core PUBLIC ${CMAKE_SOURCE_DIR})
kvrpv_target_warnings(kvrpv_core)
target_link_libraries(kvrpv_core PUBLIC kvrpv_platform)

# Unity build: the sources of one folder are compiled as one unit, so the headers they share are
# read once. Names in anonymous namespaces must then differ between the files of a folder.
if(KVRPV_UNITY_BUILD)
  set_target_properties(kvrpv_core PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(src ${KVRPV_CORE_SOURCES})
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR} ${dir})
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
  endforeach()
endif()
