# The link of the prebuilt Linux binaries (npm run prebuild): the addon and
# the Linux provider need nothing but glibc 2.34 or newer. libstdc++ is
# linked in and its symbols hidden, so that another addon's copy in the same
# process cannot clash with ours. libgcc stays shared: its static unwinder
# needs glibc 2.35 (_dl_find_object), and libgcc_s.so.1 is on every glibc
# system. arc4random (glibc 2.36), which libstdc++ pulls in, is redirected to
# getrandom.
if(RIGWATCH_PORTABLE_LINUX)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "rigwatch: RIGWATCH_PORTABLE_LINUX needs GCC on Linux")
  endif()
  if(RIGWATCH_SANITIZE)
    message(FATAL_ERROR "rigwatch: RIGWATCH_PORTABLE_LINUX and RIGWATCH_SANITIZE exclude each other")
  endif()
  add_library(rigwatch_arc4random_over_getrandom OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/portable-linux/arc4random_over_getrandom.c)
  foreach(target addon rigwatch_linux)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:rigwatch_arc4random_over_getrandom>)
    target_link_options(${target} PRIVATE
      -static-libstdc++ -shared-libgcc -Wl,--wrap=arc4random -Wl,--exclude-libs,ALL)
  endforeach()
endif()
