# Benchmarks (native build only): one program, run by hand or by scripts/bench.
find_package(benchmark REQUIRED)
file(GLOB KVRPV_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(KVRPV_BENCH_SOURCES)
  add_executable(kvrpv_bench ${KVRPV_BENCH_SOURCES})
  kvrpv_target_warnings(kvrpv_bench)
  target_link_libraries(kvrpv_bench PRIVATE kvrpv_core benchmark::benchmark benchmark::benchmark_main)
  # zlib's inflate of the same output is what the packed-data decoders are measured against.
  find_package(ZLIB)
  if(ZLIB_FOUND)
    target_link_libraries(kvrpv_bench PRIVATE ZLIB::ZLIB)
    target_compile_definitions(kvrpv_bench PRIVATE KVRPV_WITH_ZLIB)
  endif()
endif()
