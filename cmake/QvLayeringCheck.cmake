# cmake -DSOURCE_DIR=<tree> [-DPROGRAMS=<path|...>] -P QvLayeringCheck.cmake
# Fails when a source file outside the Qt folders includes a Qt header, or
# when one of the programs (those that exist) links a Qt library. The Qt
# folders: platform/gui/, gui/ except gui/sort/, the graphical client's
# shell client/app/, its project browser client/browser/, its change-set
# views client/history/, its view
# libraries (client/textcompare/ except its model/,
# client/treeimagecompare/), the administrator program
# (administration/program/), tests/support/gui/, the integration tests of
# graphical code, tests/integration/gui/, and the benchmarks of graphical
# code, bench/gui/.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(qt_folders
  "platform/gui/"
  "client/app/"
  "client/browser/"
  "client/history/"
  "client/treeimagecompare/"
  "administration/program/"
  "tests/support/gui/"
  "tests/integration/gui/"
  "bench/gui/")

file(GLOB_RECURSE candidates RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.c")
set(offenders "")
foreach(file IN LISTS candidates)
  if(file MATCHES "^(build|\\.git)/")
    continue()
  endif()
  set(in_qt_folder FALSE)
  foreach(folder IN LISTS qt_folders)
    string(FIND "${file}" "${folder}" at)
    if(at EQUAL 0)
      set(in_qt_folder TRUE)
    endif()
  endforeach()
  if(file MATCHES "^gui/" AND NOT file MATCHES "^gui/sort/")
    set(in_qt_folder TRUE)
  endif()
  if(file MATCHES "^client/textcompare/" AND NOT file MATCHES "^client/textcompare/model/")
    set(in_qt_folder TRUE)
  endif()
  if(in_qt_folder)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>]*)>")
  if(includes)
    list(APPEND offenders "${file}")
  endif()
endforeach()

set(linked "")
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  if(NOT EXISTS "${program}")
    continue()
  endif()
  execute_process(COMMAND ldd "${program}" OUTPUT_VARIABLE libraries ERROR_QUIET RESULT_VARIABLE status)
  if(libraries MATCHES "libQt[0-9A-Za-z]*")
    list(APPEND linked "${program}")
  endif()
endforeach()

if(offenders OR linked)
  foreach(file IN LISTS offenders)
    message(STATUS "Qt header outside the Qt folders: ${file}")
  endforeach()
  foreach(program IN LISTS linked)
    message(STATUS "program links Qt: ${program}")
  endforeach()
  message(FATAL_ERROR "layering check failed")
endif()
message(STATUS "layering check passed")
