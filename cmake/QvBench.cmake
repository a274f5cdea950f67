# qv_add_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
# One Google Benchmark executable, qv_bench_<name>, which bench.sh runs.
# The target qv_benchmarks builds every one of them.
find_package(benchmark REQUIRED)

if(NOT TARGET qv_benchmarks)
  add_custom_target(qv_benchmarks)
endif()

function(qv_add_bench)
  cmake_parse_arguments(QB "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(qv_bench_${QB_NAME} ${QB_SOURCES})
  target_link_libraries(qv_bench_${QB_NAME} PRIVATE ${QB_LIBS} benchmark::benchmark benchmark::benchmark_main qv_warnings)
  add_dependencies(qv_benchmarks qv_bench_${QB_NAME})
endfunction()
