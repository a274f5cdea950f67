# qv_add_fuzz_target(NAME <name> SOURCES <files...> LIBS <targets...> CORPUS <dir>
#                    [OPTIONS <libFuzzer options...>])
# The sources define LLVMFuzzerTestOneInput. With the tests, qv_fuzz_<name>_replay
# runs it over every file of the corpus dir and is registered with CTest, so
# every build checks the seed corpus. With QV_FUZZ=ON under Clang,
# qv_fuzz_<name> is the libFuzzer binary that fuzz.sh runs, with OPTIONS
# (such as -max_len=N) in front of the options given to fuzz.sh.
option(QV_FUZZ "Build libFuzzer binaries (Clang only); instruments everything" OFF)

set(QV_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../tests/support/FuzzReplayMain.cpp)
set(QV_FUZZ_ENABLED OFF)
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "QV_FUZZ needs Clang; building the corpus replays only")
  elseif(QV_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "QV_FUZZ runs with the address sanitizer, not QV_SANITIZE=thread")
  else()
    set(QV_FUZZ_ENABLED ON)
    # Coverage for libFuzzer and the sanitizers in every library the
    # targets link, not only in the targets themselves.
    add_compile_options(-fsanitize=fuzzer-no-link)
    if(NOT QV_SANITIZE STREQUAL "address")
      add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
      add_link_options(-fsanitize=address,undefined)
    endif()
  endif()
endif()

function(qv_add_fuzz_target)
  cmake_parse_arguments(QF "" "NAME;CORPUS" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT QF_NAME OR NOT QF_SOURCES OR NOT QF_CORPUS)
    message(FATAL_ERROR "qv_add_fuzz_target needs NAME, SOURCES and CORPUS")
  endif()
  cmake_path(ABSOLUTE_PATH QF_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)

  if(QV_BUILD_TESTS)
    add_executable(qv_fuzz_${QF_NAME}_replay ${QF_SOURCES} ${QV_FUZZ_REPLAY_MAIN})
    target_link_libraries(qv_fuzz_${QF_NAME}_replay PRIVATE ${QF_LIBS} qv_warnings)
    add_test(NAME qv_fuzz_${QF_NAME}_replay COMMAND qv_fuzz_${QF_NAME}_replay ${QF_CORPUS})
  endif()

  if(QV_FUZZ_ENABLED)
    add_executable(qv_fuzz_${QF_NAME} ${QF_SOURCES})
    target_compile_options(qv_fuzz_${QF_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(qv_fuzz_${QF_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(qv_fuzz_${QF_NAME} PRIVATE ${QF_LIBS} qv_warnings)
    # fuzz.sh finds every fuzzer, the path of its corpus and its options
    # (one a line) here.
    set_target_properties(qv_fuzz_${QF_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-bin/qv_fuzz_${QF_NAME}.corpus "${QF_CORPUS}\n")
    list(JOIN QF_OPTIONS "\n" options)
    if(options)
      string(APPEND options "\n")
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-bin/qv_fuzz_${QF_NAME}.options "${options}")
  endif()
endfunction()
