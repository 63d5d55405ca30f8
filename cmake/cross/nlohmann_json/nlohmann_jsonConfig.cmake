# The host's nlohmann/json headers for a cross build (mingw-w64, aarch64).
# The host's own package would put /usr/include on the compiler's include
# path, where the host's glibc headers would shadow the target's; this one
# exposes a directory that holds nothing but the nlohmann headers.
include("${CMAKE_CURRENT_LIST_DIR}/host_package.cmake")

if(NOT TARGET nlohmann_json::nlohmann_json)
  set(rigwatchNlohmannInclude "${CMAKE_BINARY_DIR}/cross-include")
  file(MAKE_DIRECTORY "${rigwatchNlohmannInclude}")
  file(CREATE_LINK "${rigwatchHostNlohmannInclude}/nlohmann"
       "${rigwatchNlohmannInclude}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${rigwatchNlohmannInclude}")
endif()
