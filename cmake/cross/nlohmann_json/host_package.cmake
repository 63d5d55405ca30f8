# Where the host (Debian's nlohmann-json3-dev) keeps its package and headers.
find_path(rigwatchHostNlohmannPackage nlohmann_jsonConfigVersion.cmake
  PATHS /usr/share/cmake/nlohmann_json /usr/lib/cmake/nlohmann_json
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(rigwatchHostNlohmannInclude nlohmann/json.hpp
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
