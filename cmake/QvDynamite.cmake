# Dynamite::Dynamite, Debian's libdynamite (package libdynamite-dev), an
# independent decoder of the implode format, and qv_compression_testing: our
# wrapper around it (support/DynamiteOracle.h) and the sample inputs
# (support/CompressionSamples.h). For tests and benchmarks only; no library
# or program links them.
include_guard(GLOBAL)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QV_DYNAMITE_PC QUIET libdynamite)
endif()
find_path(QV_DYNAMITE_INCLUDE_DIR libdynamite.h HINTS ${QV_DYNAMITE_PC_INCLUDE_DIRS})
find_library(QV_DYNAMITE_LIBRARY dynamite HINTS ${QV_DYNAMITE_PC_LIBRARY_DIRS})
if(NOT QV_DYNAMITE_INCLUDE_DIR OR NOT QV_DYNAMITE_LIBRARY)
  message(FATAL_ERROR "libdynamite not found: install libdynamite-dev (scripts/setup.sh does)")
endif()

add_library(Dynamite::Dynamite UNKNOWN IMPORTED)
set_target_properties(Dynamite::Dynamite PROPERTIES
  IMPORTED_LOCATION "${QV_DYNAMITE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QV_DYNAMITE_INCLUDE_DIR}")

add_library(qv_compression_testing ${QV_LIBRARY_TYPE} ${PROJECT_SOURCE_DIR}/tests/support/DynamiteOracle.cpp)
target_include_directories(qv_compression_testing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(qv_compression_testing PRIVATE Dynamite::Dynamite qv_warnings)
