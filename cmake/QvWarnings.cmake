# qv_warnings: the warning set every target of the project compiles with.
add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qv_warnings INTERFACE -Wthread-safety)
endif()
if(QV_WARNINGS_AS_ERRORS)
  target_compile_options(qv_warnings INTERFACE -Werror)
endif()
