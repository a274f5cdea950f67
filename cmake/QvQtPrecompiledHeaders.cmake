# Qt's headers are about a third of the compile time of every graphical
# source. One precompiled set of them (and of the standard library's most
# used headers), built once and reused by every target that links Qt,
# pays that cost once per build instead of once per source.
#
# Only system headers go in: a change to our own headers must not rebuild
# every graphical source.
#
# ccache caches sources compiled with it only when told to overlook the
# header's time stamps (the compile itself is the same).

option(QV_QT_PRECOMPILED_HEADERS "Precompile Qt's headers for the graphical targets" ON)

function(_qv_links_qt target result)
  get_property(known GLOBAL PROPERTY _QV_LINKS_QT_${target} SET)
  if(known)
    get_property(seen GLOBAL PROPERTY _QV_LINKS_QT_${target})
    set(${result} ${seen} PARENT_SCOPE)
    return()
  endif()
  set(found OFF)
  get_target_property(type ${target} TYPE)
  set(libraries "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libraries ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND libraries ${interface})
  endif()
  foreach(library IN LISTS libraries)
    if(library STREQUAL "Qt6::Widgets")
      set(found ON)
      break()
    endif()
    if(TARGET ${library} AND NOT library MATCHES "^Qt6::")
      _qv_links_qt(${library} child)
      if(child)
        set(found ON)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _QV_LINKS_QT_${target} ${found})
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(_qv_directory_targets directory result)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _qv_directory_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# Call once, after every target is defined.
function(qv_precompile_qt_headers)
  if(NOT QV_QT_PRECOMPILED_HEADERS OR NOT TARGET Qt6::Widgets)
    return()
  endif()
  add_library(qv_qt_precompiled OBJECT ${PROJECT_SOURCE_DIR}/cmake/QtPrecompiled.cpp)
  target_link_libraries(qv_qt_precompiled PRIVATE Qt6::Widgets qv_warnings)
  target_precompile_headers(qv_qt_precompiled PRIVATE
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>
    <algorithm> <functional> <map> <memory> <optional> <set> <string> <string_view>
    <utility> <vector>)
  _qv_directory_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target STREQUAL "qv_qt_precompiled")
      continue()
    endif()
    _qv_links_qt(${target} links)
    if(links)
      target_precompile_headers(${target} REUSE_FROM qv_qt_precompiled)
    endif()
  endforeach()
endfunction()
