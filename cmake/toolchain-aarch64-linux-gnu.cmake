# Cross-builds the Linux addon and providers for arm64 on an x64 machine
# with Debian's g++-aarch64-linux-gnu, whose glibc and libstdc++ for arm64
# live under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# nlohmann/json is header-only; the host's copy serves, through a package of
# our own (see there).
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/cross/nlohmann_json" CACHE PATH
    "nlohmann/json for a cross build" FORCE)
