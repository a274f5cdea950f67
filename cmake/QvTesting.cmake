# qv_add_test(NAME <target> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest one by one.
if(QV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Gives every case of test executable <name> the labels <labels>. Set once
# the discovered cases are read: gtest_discover_tests would split a list of
# labels into one label and stray property names.
function(qv_label_discovered_tests name labels)
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

function(qv_add_test)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(QT "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${QT_NAME} ${QT_SOURCES})
  target_link_libraries(${QT_NAME} PRIVATE ${QT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main qv_warnings)
  gtest_discover_tests(${QT_NAME} DISCOVERY_MODE PRE_TEST)
  if(QT_LABELS)
    qv_label_discovered_tests(${QT_NAME} "${QT_LABELS}")
  endif()
endfunction()

# qv_add_gui_test(NAME <target> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# A test executable of graphical code: qv_add_test with the GUI tests' main
# in place of GoogleTest's, labelled gui, run on Qt's offscreen platform
# with its screenshots in the build folder's screenshots/.
function(qv_add_gui_test)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(QT "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${QT_NAME} ${QT_SOURCES})
  target_link_libraries(${QT_NAME} PRIVATE ${QT_LIBS} qv_test_gui_main qv_test_gui GTest::gtest GTest::gmock qv_warnings)
  set(labels gui ${QT_LABELS})
  gtest_discover_tests(${QT_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS gui
    # One value per property: gtest_discover_tests splits a list value.
    ENVIRONMENT "QV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots"
    ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  if(QT_LABELS)
    qv_label_discovered_tests(${QT_NAME} "${labels}")
  endif()
endfunction()
